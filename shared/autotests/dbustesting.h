#pragma once

// Shared by the session-bus tests: a private bus for the whole program, and a recorder of the
// desktop signals that the helpers turn bus signals into.

#include "lvplatformnotifications.h"
#include "testsessionbus.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

// The program's own session bus, started before the application object and stopped after it.
#define LV_SESSION_BUS_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestSessionBus bus;                                                                        \
        if (!bus.start())                                                                          \
            return 1;                                                                              \
        QCoreApplication application(argc, argv);                                                  \
        TestClass test(&bus);                                                                      \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

// Names of the LvPlatformNotifications signals emitted while it lives, in order.
class NotificationRecorder : public QObject
{
public:
    NotificationRecorder()
    {
        LvPlatformNotifications *notifications = LvPlatformNotifications::instance();
        record(notifications, &LvPlatformNotifications::systemLocked, "systemLocked");
        record(notifications, &LvPlatformNotifications::systemUnLocked, "systemUnLocked");
        record(notifications, &LvPlatformNotifications::systemBrightnessChanged,
            "systemBrightnessChanged");
        record(notifications, &LvPlatformNotifications::screenGeometryChanged,
            "screenGeometryChanged");
        record(notifications, &LvPlatformNotifications::monitorCountChanged, "monitorCountChanged");
    }

    QStringList names;

private:
    template <typename Signal>
    void record(LvPlatformNotifications *notifications, Signal signal, const char *name)
    {
        connect(notifications, signal, this, [this, name] { names << QString::fromLatin1(name); });
    }
};
