#pragma once

#include "lvshared_export.h"
#include "xs.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class LvServerLocationPrivate;
class QJSEngine;
class QQmlEngine;

/*
 * The server region, "world" or "china", kept in the environment value "server.location": from
 * the system locale, or, with the user's consent and a network, from an IP-geolocation service
 * ("location.api"), which also gives latitude, longitude and the public address.
 *
 * Lives on the main thread. Updates are scheduled on the queue "LvServerLocation" (the unique
 * task "tryUpdate", updateDelay() ms after the last request) and carried out on the object's
 * thread, so every field changes there; the readers may be called from any thread. A request for
 * an update while one runs is kept and runs once the current one has ended.
 */
class LVSHARED_EXPORT LvServerLocation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool queryWithIpEnabled READ queryWithIpEnabled WRITE setQueryWithIpEnabled NOTIFY
            queryWithIpEnabledChanged)
    Q_PROPERTY(bool isWorldWide READ isWorldWide NOTIFY isWorldWideChanged)
    Q_PROPERTY(bool isUpdating READ isUpdating NOTIFY isUpdatingChanged)

public:
    enum LocationStatus {
        NoLocation = 0,
        LatandLon = 1,
    };
    Q_ENUM(LocationStatus)

    explicit LvServerLocation(QObject *parent = nullptr);
    ~LvServerLocation() override;

    static LvServerLocation *instance();
    static LvServerLocation *create(QQmlEngine *, QJSEngine *) { return instance(); }

    bool queryWithIpEnabled() const;
    void setQueryWithIpEnabled(bool enabled);
    bool isWorldWide() const;
    bool isUpdating() const;
    double lat() const;
    double lon() const;
    LocationStatus locationStatus() const;
    QString ipAddress() const;

    // Schedules an update; requests within the delay collapse into one. Any thread.
    void tryUpdate();
    // The delay of tryUpdate (1000 ms); tests shorten it.
    static void setUpdateDelay(int ms);
    static int updateDelay();

    void updateServerLocation();
    void updateWithLocale();
    void updateWithApi();

    void setWorldWide(bool world);
    void setUpdating(bool updating);
    void setLocationStatus(LocationStatus status);

Q_SIGNALS:
    void queryWithIpEnabledChanged();
    void isWorldWideChanged();
    void isUpdatingChanged();
    void locationStatusChanged();

private:
    void finishUpdate();

    Q_DISABLE_COPY_MOVE(LvServerLocation)
    std::unique_ptr<LvServerLocationPrivate> const d;
};

XS_DECLARE_SINGLETON(LvServerLocation)
