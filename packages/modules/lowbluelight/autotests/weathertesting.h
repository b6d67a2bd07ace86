#pragma once

// What the schedule's tests share: a clock of the test's own for the weather objects, the
// application-wide circadian settings stored before an object is made, and lists of texts.

#include "lvweather.h"
#include "teststrings.h"

#include <QDateTime>
#include <QMutex>
#include <QSettings>
#include <QStringList>

#include <initializer_list>

// Set by the test, read on the weather objects' threads.
struct TestClock
{
    void set(const QDateTime &time)
    {
        QMutexLocker locker(&mutex);
        current = time;
    }
    QDateTime get()
    {
        QMutexLocker locker(&mutex);
        return current;
    }
    QMutex mutex;
    QDateTime current;
};

inline TestClock &testClock()
{
    static TestClock clock;
    return clock;
}

// A local date-time from its ISO text ("2024-06-21T12:00:00").
inline QDateTime local(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

inline QDateTime local(const char *text)
{
    return local(QString::fromLatin1(text));
}

inline void storeCircadian(bool on, LvWeather::Circadian mode)
{
    QSettings settings;
    settings.setValue(QStringLiteral("weather/circadianState"), on);
    settings.setValue(QStringLiteral("weather/circadianMode"), int(mode));
}

inline void storeManual(const QDateTime &sunrise, const QDateTime &sunset)
{
    QSettings settings;
    settings.setValue(QStringLiteral("weather/manualSunrise"), sunrise);
    settings.setValue(QStringLiteral("weather/manualSunset"), sunset);
}
