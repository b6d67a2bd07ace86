#pragma once

#include "weatherlowbluelight.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class LvServerLocation;
class XDispatch;

/*
 * The sunrise and sunset schedule of the low-blue-light circadian mode: from a pair of sunrise
 * and sunset times (the user's own in the manual mode; in the automatic mode those of the user's
 * position, from the daily forecast service "openweather.api" or, without a service key, from a
 * solar computation of our own) it builds fourteen points of a level 0 to 5 and, on its queue
 * "LvWeather", announces the level of the current period and plans the next change.
 *
 * The circadian state and mode, the manual pair and the forecast days are application-wide
 * settings "weather/..."; a state, mode or manual pair set through one monitor's object reaches
 * the objects of all.
 *
 * Threads: the object lives on the main thread (construction, QML, the setters, the forecast
 * reply, the rate-limit retry on the main dispatcher); checkTime and what it calls run on the
 * "LvWeather" thread. The schedule, the held pairs, the manual values and the texts are kept
 * under one lock; the circadian state and mode, the status and the scheduled level are atomic, so
 * the module may read them from the monitor's queue. Signals are emitted on the thread that made
 * the change.
 */
class LvWeather : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString autoSunRise READ autoSunRise NOTIFY autoSunRiseChanged)
    Q_PROPERTY(QString autoSunSet READ autoSunSet NOTIFY autoSunSetChanged)
    Q_PROPERTY(int manualSunRiseHour READ manualSunRiseHour WRITE setManualSunRiseHour NOTIFY
            manualSunRiseHourChanged)
    Q_PROPERTY(int manualSunRiseMinute READ manualSunRiseMinute WRITE setManualSunRiseMinute NOTIFY
            manualSunRiseMinuteChanged)
    Q_PROPERTY(int manualSunSetHour READ manualSunSetHour WRITE setManualSunSetHour NOTIFY
            manualSunSetHourChanged)
    Q_PROPERTY(int manualSunSetMinute READ manualSunSetMinute WRITE setManualSunSetMinute NOTIFY
            manualSunSetMinuteChanged)
    Q_PROPERTY(InformationStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool circadianState READ circadianState WRITE setCircadianState NOTIFY
            circadianStateChanged)
    Q_PROPERTY(Circadian circadianMode READ circadianMode WRITE setCircadianMode NOTIFY
            circadianModeChanged)

public:
    enum InformationStatus {
        Process = 0,
        Success = 1,
        NoInternet = 2,
        EternalCycle = 3, // the day has no sunrise and sunset
        APILimit = 4,
    };
    Q_ENUM(InformationStatus)

    enum Circadian {
        Auto = 0,
        Manual = 1,
    };
    Q_ENUM(Circadian)

    // The forecast service's reply codes; 200 and 429 are acted on.
    enum APIError {
        DefaultError = -1,
        NoError = 200,
        Unauthorized = 401,
        WrongCity = 404,
        MinuteLimit = 429,
        OutOfSubscriptionLevel = 400000,
    };
    Q_ENUM(APIError)

    explicit LvWeather(QObject *parent = nullptr);
    ~LvWeather() override;

    // The local time the schedule follows (the current time unless a test set a clock). Any
    // thread; set it before any object is made.
    using Clock = std::function<QDateTime()>;
    static QDateTime now();
    static void setClock(const Clock &clock);
    // The draw 0 to 9 that spreads the retry after the service's rate limit over 1 to 10
    // minutes (uniform by default); tests choose it.
    static void setRetryDraw(const std::function<int()> &draw);
    // Replaces the service key of the build configuration (tests); empty: none.
    static void setServiceKey(const QString &key);

    QString autoSunRise() const;
    QString autoSunSet() const;
    int manualSunRiseHour() const;
    int manualSunRiseMinute() const;
    int manualSunSetHour() const;
    int manualSunSetMinute() const;
    // Main thread; take effect with startCircadianFunction.
    void setManualSunRiseHour(int hour);
    void setManualSunRiseMinute(int minute);
    void setManualSunSetHour(int hour);
    void setManualSunSetMinute(int minute);

    InformationStatus status() const { return m_status; }
    void setStatus(InformationStatus status);
    bool circadianState() const { return m_circadianState; }
    void setCircadianState(bool on);
    Circadian circadianMode() const { return m_circadianMode; }
    void setCircadianMode(Circadian mode);
    // The level of the current period; -1 before the first. Any thread.
    int lowBlueLightLevel() const { return m_lowBlueLightLevel; }
    void setLowBlueLightLevel(int level);

    // Any thread: copies of the schedule, of the position last requested or loaded, and of what
    // is planned (the clock time of the queued "checkTime", invalid without one; the delay of the
    // last rate-limit retry).
    QList<WeatherLowBlueLight> schedule() const;
    double latitude() const;
    double longitude() const;
    QDateTime plannedCheckTime() const;
    qint64 plannedRetryDelay() const;
    QSharedPointer<XDispatch> dispatch() const { return m_dispatch; }

    // Circadian off: the planned check removed; on: the schedule of the mode made and checked.
    Q_INVOKABLE void startCircadianFunction();
    // Loads today's entry of the stored days; false when a request is needed.
    bool loadSunInformation();
    // Load, else (with the circadian state on) the forecast request.
    void getSunInformation();
    // Status Process, then the request (or, without a service key, our own computation).
    void requestSunInformation();
    void handleReply(int code, const QString &message, const QJsonObject &reply);
    // Stores the reply's days; false without usable data. The first day's pair comes out.
    bool recordSunInformation(const QJsonObject &reply, qint64 &sunrise, qint64 &sunset);

    void setAutoSunTime(const QDateTime &sunrise, const QDateTime &sunset,
        const QDateTime &previousSunrise, const QDateTime &previousSunset);
    // Stores the pair, unless stored already, and every monitor's object holds it (the others
    // on their own thread); a pair of equal times does nothing.
    void setManualSunTime(const QDateTime &sunrise, const QDateTime &sunset);
    void setLowBlueLightSunTime(const QDateTime &sunrise, const QDateTime &sunset,
        const QDateTime &previousSunrise, const QDateTime &previousSunset);
    // A schedule given as it is, with no pair held (tests of the schedule's edges).
    void setSchedule(const QList<WeatherLowBlueLight> &schedule);
    void dispatchCheckTime();
    // "LvWeather" thread.
    void checkTime();

Q_SIGNALS:
    void autoSunRiseChanged();
    void autoSunSetChanged();
    void manualSunRiseHourChanged();
    void manualSunRiseMinuteChanged();
    void manualSunSetHourChanged();
    void manualSunSetMinuteChanged();
    void statusChanged();
    void circadianStateChanged();
    void circadianModeChanged();
    void lowBlueLightLevelChanged();

private:
    Q_DISABLE_COPY_MOVE(LvWeather)

    // Hold the state or mode stored through any monitor's object: its schedule follows, and
    // its change signal.
    void takeCircadianState(bool on);
    void takeCircadianMode(Circadian mode);
    // Holds the manual pair stored through any monitor's object: its hours and minutes, in the
    // manual mode its schedule and the level of the current period.
    void takeManualSunTime(const QDateTime &sunrise, const QDateTime &sunset);
    void sendForecastRequest(double lat, double lon, const QString &key);
    void computeSunInformation(double lat, double lon);
    void postCheckTime(const QDateTime &at);
    static QString serviceKey();

    QSharedPointer<XDispatch> m_dispatch;
    LvServerLocation *m_location = nullptr;

    // A standard mutex: ThreadSanitizer sees its ordering even when it is contended.
    mutable std::recursive_mutex m_lock;
    double m_lat = 0;
    double m_lon = 0;
    QList<WeatherLowBlueLight> m_schedule;
    QDateTime m_scheduleSunrise;
    QDateTime m_scheduleSunset;
    QDateTime m_autoSunrise;
    QDateTime m_autoSunset;
    QString m_autoSunRiseText;
    QString m_autoSunSetText;
    QDateTime m_manualSunrise;
    QDateTime m_manualSunset;
    int m_manualSunRiseHour = 6;
    int m_manualSunRiseMinute = 0;
    int m_manualSunSetHour = 18;
    int m_manualSunSetMinute = 0;
    QDateTime m_plannedCheck;
    qint64 m_plannedRetryDelay = 0;

    std::atomic<InformationStatus> m_status{NoInternet};
    std::atomic<bool> m_circadianState{false};
    std::atomic<Circadian> m_circadianMode{Auto};
    std::atomic<int> m_lowBlueLightLevel{-1};
};
