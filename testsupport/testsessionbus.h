#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

/*
 * A private session bus for one test program: a dbus-daemon of its own, with an optional folder
 * of ".service" files for activation. Start it in main() before the application object, so that
 * QDBusConnection::sessionBus() finds it through DBUS_SESSION_BUS_ADDRESS. Main thread.
 */
class TestSessionBus
{
public:
    TestSessionBus();
    ~TestSessionBus(); // stops the daemon

    // Starts the daemon and exports its address; false, with the reason on stderr, on failure.
    bool start();
    QString address() const;
    // The folder the daemon reads ".service" files from; files written before a call that
    // names them are found (the daemon reloads on a miss).
    QString serviceFolder() const;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
};
