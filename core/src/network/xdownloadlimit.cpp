/*
 * Decides when downloads may run and how fast, from daily time windows. loadSetting() parses the
 * JSON into two window maps (start to end) and a rate, and updateBytesPerSec() then works out the
 * rate in force. A single-shot timer repeats that step at each boundary of the limit windows. The
 * queries look up the current time of day under the same mutex, while the rate in force is an
 * atomic that bytesPerSec() reads without it.
 */
#include "xdownloadlimit.h"

#include "xenvironment.h"
#include "xs.h"

#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QTime>
#include <QTimer>

#include <atomic>

namespace {

constexpr int DayMs = 86400000;

const QString SettingKey = QStringLiteral("DownloadLimit/setting");

// "hh:mm" as ms since midnight, "24:00" as the end of the day; -1 when it does not parse.
int toTimeOfDay(const QString &text)
{
    if (text == QLatin1String("24:00"))
        return DayMs;
    const QTime time = QTime::fromString(text, QStringLiteral("hh:mm"));
    return time.isValid() ? time.msecsSinceStartOfDay() : -1;
}

// Adds the window [start, end) to the windows; one that ends before it starts runs past
// midnight and is kept as its evening and its morning part.
void addWindow(
    QMap<int, int> &windows, const QString &startText, const QString &endText, const char *what)
{
    const int start = toTimeOfDay(startText);
    const int end = toTimeOfDay(endText);
    // Refuses unreadable times and windows without length. "24:00" to "00:00" counts as one: both
    // of its halves would be empty.
    if (start < 0 || end < 0 || start == end || (start == DayMs && end == 0)) {
        qWarning().noquote() << "[XDownloadLimit] invalid" << what << "skipped:" << startText
                             << "to" << endText;
        return;
    }
    if (start < end) {
        windows.insert(start, end);
        return;
    }
    // 22:00 to 06:00 becomes [79200000, 86400000) and [0, 21600000). A window from "24:00" has no
    // evening part.
    if (start < DayMs)
        windows.insert(start, DayMs);
    // Several windows may leave a morning part under key 0; the one that ends later is kept.
    if (end > 0)
        windows.insert(0, qMax(end, windows.value(0, 0)));
}

// 0 when t is inside a window (or there are none), else the ms until the next window opens.
// `boundary` is the ms to the next start or end that changes the answer, -1 without windows.
qint64 lookup(const QMap<int, int> &windows, int t, qint64 *boundary = nullptr)
{
    qint64 result = 0;
    qint64 next = -1;
    if (!windows.isEmpty()) {
        // Finds the first window starting at or after t; the one before it is the only other
        // candidate. With 08:00 to 10:00 alone, 09:00 gives 0 with the boundary 3600000 ms away,
        // 07:00 gives 3600000, and 11:00 wraps to the next day: 28800000 + 86400000 - 39600000 =
        // 75600000 ms, or 21 hours.
        auto found = windows.lowerBound(t);
        if (found != windows.end() && found.key() == t) {
            next = found.value() - t;
        } else if (found == windows.begin()) {
            result = next = found.key() - t;
        } else {
            auto before = std::prev(found);
            if (t < before.value())
                next = before.value() - t;
            else if (found != windows.end())
                result = next = found.key() - t;
            else
                result = next = qint64(windows.firstKey()) + DayMs - t;
        }
    }
    if (boundary)
        *boundary = next;
    return result;
}

int systemTimeOfDay()
{
    const QTime now = QTime::currentTime();
    return now.isValid() ? now.msecsSinceStartOfDay() : 0;
}

} // namespace

class XDownloadLimitPrivate
{
public:
    mutable QMutex mutex;
    std::atomic<qint64> bytesPerSec{0};
    // The rate from the setting, kept apart from bytesPerSec, which drops to 0 outside the limit
    // windows.
    qint64 configuredRate = 0;
    QMap<int, int> downloadWindows;
    QMap<int, int> limitWindows;
    QTimer *timer = nullptr;
    XDownloadLimit::Clock clock;

    // Called with the mutex held, so a clock must not call back into methods that lock it.
    int now() const { return clock ? clock() : systemTimeOfDay(); }
};

XDownloadLimit::XDownloadLimit(QObject *parent) : QObject(parent), d(new XDownloadLimitPrivate)
{
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    connect(d->timer, &QTimer::timeout, this, &XDownloadLimit::updateBytesPerSec);
}

XDownloadLimit::~XDownloadLimit() = default;

void XDownloadLimit::loadSetting()
{
    const QString text = QSettings().value(SettingKey).toString();
    if (text.isEmpty())
        return;
    const QJsonValue value = XS::toJsonValue(QStringView(text));
    if (value.isObject() && !value.toObject().isEmpty())
        loadSetting(value.toObject());
}

void XDownloadLimit::loadSetting(const QJsonObject &setting)
{
    {
        QMutexLocker locker(&d->mutex);
        d->downloadWindows.clear();
        d->limitWindows.clear();
        d->configuredRate = 0;
        // With the switch off the list is ignored and no window remains, which lets downloads run
        // at any time.
        if (XS::optBool(setting.value(QLatin1String("download_timing_switch")), false)) {
            const QJsonArray list = setting.value(QLatin1String("download_timing_list")).toArray();
            for (const QJsonValue &item : list) {
                const QJsonObject window = item.toObject();
                addWindow(d->downloadWindows,
                    window.value(QLatin1String("download_start")).toString(),
                    window.value(QLatin1String("download_end")).toString(), "download window");
            }
        }
        if (XS::optBool(setting.value(QLatin1String("download_max_switch")), false)) {
            if (XS::optBool(setting.value(QLatin1String("download_limit_timing_switch")), false)) {
                // Without a usable window the rate applies all day.
                addWindow(d->limitWindows,
                    setting.value(QLatin1String("download_limit_start")).toString(),
                    setting.value(QLatin1String("download_limit_end")).toString(), "limit window");
            }
            d->configuredRate = setting.value(QLatin1String("download_max")).toInteger(0);
        }
    }
    // Outside the block above because it locks the same non-recursive mutex. It precedes
    // settingChanged(), so listeners find the new rate in force.
    updateBytesPerSec();
    Q_EMIT settingChanged();
}

void XDownloadLimit::saveSetting(const QJsonObject &setting)
{
    QSettings settings;
    settings.setValue(SettingKey, QString::fromUtf8(XS::toByteArray(setting, false)));
    XEnvironment::saveSettings(settings);
}

void XDownloadLimit::updateBytesPerSec()
{
    bool changed = false;
    {
        QMutexLocker locker(&d->mutex);
        qint64 boundary = -1;
        const qint64 wait = lookup(d->limitWindows, d->now(), &boundary);
        const qint64 rate = wait == 0 ? d->configuredRate : 0;
        // The distance is at most one day in ms and fits an int. Should the timer fire a little
        // early, this method finds the rest still to wait and arms it again.
        if (boundary >= 1)
            d->timer->start(int(boundary));
        else
            d->timer->stop();
        // Compares with the previous rate, so a boundary that leaves it unchanged, such as
        // midnight inside a night window, emits nothing.
        changed = d->bytesPerSec.exchange(rate) != rate;
    }
    if (changed)
        Q_EMIT bytesPerSecChanged();
}

qint64 XDownloadLimit::delayToStart() const
{
    QMutexLocker locker(&d->mutex);
    return lookup(d->downloadWindows, d->now());
}

qint64 XDownloadLimit::delayToRead(qint64 elapsedMs, qint64 bytes) const
{
    QMutexLocker locker(&d->mutex);
    if (!d->downloadWindows.isEmpty() && lookup(d->downloadWindows, d->now()) != 0)
        return -1;
    const qint64 rate = d->bytesPerSec.load();
    if (rate > 0 && elapsedMs > 0 && bytes > 0) {
        // The excess over the rate becomes a pause. 3000000 bytes in 1000 ms are 3000 per ms; at a
        // rate of 2000 that gives 3000 * 1000 / 2000 - 1000 = 500 ms. An average of 2001 would
        // give 0 and is raised to 10, and 5000 would give 1500 and is cut to 1000.
        const qint64 perMs = bytes / elapsedMs;
        if (perMs > rate)
            return qBound(qint64(10), perMs * 1000 / rate - 1000, qint64(1000));
    }
    return 0;
}

qint64 XDownloadLimit::bytesPerSec() const
{
    return d->bytesPerSec.load();
}

qint64 XDownloadLimit::reservedStorageSpace()
{
    // Evaluated once, on the first call; later changes of the variable have no effect. Unset,
    // unreadable or non-positive values give 500 MiB, others get 32 MiB on top.
    static const qint64 reserved = [] {
        const qint64 warning = XEnvironment::var(QStringLiteral("warning.storage")).toLongLong();
        return warning <= 0 ? qint64(524288000) : warning + qint64(33554432);
    }();
    return reserved;
}

void XDownloadLimit::setClock(Clock clock)
{
    QMutexLocker locker(&d->mutex);
    d->clock = std::move(clock);
}
