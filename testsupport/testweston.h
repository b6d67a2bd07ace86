#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

/*
 * A weston compositor of the test's own on its headless backend: drawing with pixman into one
 * 1920x1080 output, with no seat (no keyboard, no pointer), weston's desktop shell, no weston.ini,
 * its socket in a private runtime folder. Main thread.
 */
class TestWeston
{
public:
    TestWeston();
    ~TestWeston(); // stops weston

    // Starts weston and returns once a client's round trip to it is answered; false, with the
    // reason and weston's output in errorString(), when it is not.
    bool start();
    bool isRunning() const;
    QString errorString() const;

    // The socket's absolute path, for WAYLAND_DISPLAY (any XDG_RUNTIME_DIR may go with it).
    QString socketPath() const;
    // What weston has printed so far.
    QString output() const;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_weston;
    QString m_error;
    mutable QString m_output;
};
