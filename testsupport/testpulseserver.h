#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/*
 * A PulseAudio daemon of the test's own with two null sinks: "alpha" (device.description "Alpha",
 * alsa.name "FakeAlsa") and "beta" (device.description "Beta"), listening on a socket in a
 * private folder. It runs with a private HOME and XDG_RUNTIME_DIR, also as root, and never as a
 * system daemon. Main thread; one object per test program.
 */
class TestPulseServer
{
public:
    TestPulseServer();
    ~TestPulseServer(); // stops the daemon

    // Starts the daemon and returns once "pactl info" answers; false, with the reason in
    // errorString(), when it does not. A restart reuses the same socket.
    bool start();
    // SIGKILL, as if the sound server crashed; returns once the process is gone.
    void kill();
    bool isRunning() const;
    QString errorString() const;

    // "unix:<folder>/native", for PULSE_SERVER.
    QString serverAddress() const;
    // Points this process and its children at the daemon: PULSE_SERVER, and HOME set to a folder
    // whose ".asoundrc" sends ALSA's default devices (and so "amixer") to PulseAudio.
    void useInThisProcess() const;

    // Runs pactl against the daemon; false when it fails. The output goes to *output.
    bool pactl(const QStringList &arguments, QString *output = nullptr) const;
    // The volume of the sink in percent of the normal volume, as pactl reports it (first
    // channel); -1 when unknown.
    int sinkVolumePercent(const QString &sink) const;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_daemon;
    QString m_error;
};
