#pragma once

#include "testsessionbus.h"

#include <QGuiApplication>
#include <QTest>

// Runs the test object as a GNOME session on a private session bus, where a test's fake desktop
// services answer; the program's sound client finds no server and gives up at once.
template <typename Test>
int execOnGnomeSessionBus(int argc, char *argv[])
{
    TestSessionBus bus;
    if (!bus.start())
        return 1;
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    QGuiApplication application(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
