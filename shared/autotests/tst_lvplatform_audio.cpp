/*
 * Tests the sound side of LvPlatform against a PulseAudio server run for the test, and against
 * stub programs that note how they were called. The connection opened in initTestCase() is shared
 * by the tests that follow, so their order matters: the two that kill the server come last, and
 * each brings it back. Sinks named alpha and beta are the fixed devices. As the desktop is read
 * once per process, openAudioSettings() runs this executable again with a special argument, which
 * main() handles before any test starts.
 */
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "platformtesting.h"
#include "testpulseserver.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// Handlers capture the test function's locals by reference; each test waits for what they
// record before it returns, and its objects go with it.
// clazy:excludeall=lambda-in-connect

using namespace PlatformTesting;

namespace {

const char openSettingsChild[] = "--open-audio-settings";

// Guards logLines, as messages can also come from the PulseAudio thread.
QMutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;

// The lock is released before the message is passed on, so a slow handler, or one that logs
// something itself, does not meet a held mutex. Passing it on is required: the previous handler is
// the one of Qt Test, which needs to see the messages announced with ignoreMessage().
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&logMutex);
        logLines << message;
    }
    previousHandler(type, context, message);
}

// Counts entries equal to the whole line; a longer message containing it is not counted.
int logCount(const QString &line)
{
    QMutexLocker locker(&logMutex);
    return int(logLines.count(line));
}

const QString reconnectLine = QStringLiteral("[LvPlatform] pa_context failed, try to reconnect.");
const QString initedLine = QStringLiteral("[LvPlatform] pa_context inited");

// Gives a null device if the sink is not listed. Qt learns of sinks with some delay, so callers
// repeat the call until the result is not null.
QAudioDevice outputById(const QByteArray &id)
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    for (const QAudioDevice &device : outputs) {
        if (device.id() == id)
            return device;
    }
    return {};
}

} // namespace

class TestLvPlatformAudio : public QObject
{
    Q_OBJECT

    TestPulseServer m_server;
    // Holds the stub programs, the record they write and the prepared amixer output. Put first in
    // PATH, it hides the real programs.
    QTemporaryDir m_stubs;
    // As the only entry in PATH it makes every program unavailable.
    QTemporaryDir m_empty;
    QByteArray m_path;

    // The file exists only after a stub has run, so its absence shows that no program was started.
    QString recordPath() const { return m_stubs.filePath(QStringLiteral("record")); }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed inside the test run and not in main(), so that the handler it replaces and
        // calls is that of Qt Test.
        previousHandler = qInstallMessageHandler(recordMessage);
        m_path = qgetenv("PATH");
        QVERIFY(writeStub(m_stubs.path(), QStringLiteral("amixer")));
        QVERIFY(writeStub(m_stubs.path(), QStringLiteral("gnome-control-center")));
        QVERIFY(writeStub(m_stubs.path(), QStringLiteral("systemsettings")));

        // Without a main loop the context routines refuse.
        QTest::ignoreMessage(QtWarningMsg,
            "[LvPlatform] pa_context must be inited when pa_mainloop set and not in event thread");
        LvPlatform::initPulseAudioContext();
        QTest::ignoreMessage(QtWarningMsg,
            "[LvPlatform] pa_context must be cleared when pa_mainloop set and not in event thread");
        LvPlatform::clearPulseAudioContext();
        QVERIFY(!LvPlatform::isPulseAudioConnected());

        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.useInThisProcess();
        // Short delays, in place before the first start, keep the reconnection tests quick.
        LvPlatform::setPulseAudioRetryDelay(20, 200);
        LvPlatform::startPulseAudio();
        // Checked without waiting: with a server running, the start returns only when connected.
        QVERIFY(LvPlatform::isPulseAudioConnected());
        QCOMPARE(logCount(initedLine), 1);
    }

    // Qt Test calls this before every row. It undoes the changes to the environment made by the
    // row before, also when that row failed halfway, and removes its record.
    void init()
    {
        QFile::remove(recordPath());
        qputenv("PATH", m_path);
        qunsetenv("LV_STUB_RECORD");
        qunsetenv("LV_STUB_OUTPUT");
    }

    // Sink changes arrive on the PulseAudio thread; only a new average volume is reported.
    void sinkVolumeChanges()
    {
        LvPlatformNotifications *notifications = LvPlatformNotifications::instance();
        int signals = 0;
        bool offMainThread = true;
        // A direct connection runs the handler on the emitting thread. A queued one would move it
        // to the main thread, and the thread check would fail.
        connect(
            notifications, &LvPlatformNotifications::systemVolumeChanged, this,
            [&] {
                ++signals;
                offMainThread = offMainThread && QThread::currentThread() != thread();
            },
            Qt::DirectConnection);

        // signalsAfter is the running total, not the number for the step. Volumes of 20000 and
        // 40000 average 30000, as before, so the total stays at 1. The last step sets alpha to
        // 30000 again and still counts, because the value in between came from beta: one stored
        // average serves all sinks.
        struct Step
        {
            const char *what;
            QStringList volumes;
            int signalsAfter;
        };
        // A step that emits ends the wait for the steps before it, which arrive first.
        const Step steps[] = {
            {"first change to 0: the stored value starts at 0",
                {QStringLiteral("alpha"), QStringLiteral("0")}, 0},
            {"new average",
                {QStringLiteral("alpha"), QStringLiteral("30000"), QStringLiteral("30000")}, 1},
            {"same average, other balance",
                {QStringLiteral("alpha"), QStringLiteral("20000"), QStringLiteral("40000")}, 1},
            {"any sink counts", {QStringLiteral("beta"), QStringLiteral("12345")}, 2},
            {"back to the first average", {QStringLiteral("alpha"), QStringLiteral("30000")}, 3},
        };
        for (const Step &step : steps) {
            QVERIFY2(m_server.pactl(QStringList{QStringLiteral("set-sink-volume")} + step.volumes),
                step.what);
            // A total of 0 holds from the start, so waiting for it would prove nothing.
            if (step.signalsAfter > 0)
                QTRY_COMPARE_WITH_TIMEOUT(signals, step.signalsAfter, 30000);
        }
        // Catches a signal too many from a step that should have been silent.
        QCOMPARE(signals, 3);
        QVERIFY(offMainThread);
        // The handler refers to locals of this function and must not be called after it returns.
        disconnect(notifications, nullptr, this, nullptr);
    }

    // Two different sinks in turn, so that at least the second row has to change the default.
    void defaultOutput_data()
    {
        QTest::addColumn<QByteArray>("sink");
        QTest::newRow("beta") << QByteArrayLiteral("beta");
        QTest::newRow("alpha") << QByteArrayLiteral("alpha");
    }

    void defaultOutput()
    {
        QFETCH(QByteArray, sink);
        QTRY_VERIFY_WITH_TIMEOUT(!outputById(sink).isNull(), 30000);
        // The server is asked right afterwards, without a wait, so the change must be complete
        // when this returns.
        LvPlatform::setDefaultAudioOutputDevice(outputById(sink));
        QString current;
        QVERIFY(m_server.pactl({QStringLiteral("get-default-sink")}, &current));
        QCOMPARE(current.trimmed(), QString::fromLatin1(sink));

        // A null device changes nothing.
        LvPlatform::setDefaultAudioOutputDevice(QAudioDevice());
        QVERIFY(m_server.pactl({QStringLiteral("get-default-sink")}, &current));
        QCOMPARE(current.trimmed(), QString::fromLatin1(sink));
    }

    // The text is made of port, description and ALSA name. Missing parts leave their punctuation
    // behind: without a port it starts with a space and a dash, without an ALSA name it ends in
    // empty brackets.
    void displayName_data()
    {
        QTest::addColumn<QByteArray>("sink");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no port, both properties")
            << QByteArrayLiteral("alpha") << QStringLiteral(" - Alpha (FakeAlsa)");
        QTest::newRow("no ALSA name") << QByteArrayLiteral("beta") << QStringLiteral(" - Beta ()");
    }

    void displayName()
    {
        QFETCH(QByteArray, sink);
        QFETCH(QString, expected);
        QTRY_VERIFY_WITH_TIMEOUT(!outputById(sink).isNull(), 30000);
        QCOMPARE(LvPlatform::audioDeviceDisplayName(outputById(sink)), expected);
    }

    void displayNameEdges()
    {
        QCOMPARE(LvPlatform::audioDeviceDisplayName(QAudioDevice()), QString());

        // A sink that goes away between the listing and the request: the wait still ends.
        QString module;
        // The command prints the number of the new module, which is needed to unload it.
        QVERIFY(m_server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                   QStringLiteral("sink_name=gamma"),
                                   QStringLiteral("sink_properties=device.description=Gamma")},
            &module));
        QTRY_VERIFY_WITH_TIMEOUT(!outputById("gamma").isNull(), 30000);
        // A copy taken while the sink exists; it keeps its id and description after the sink has
        // gone.
        const QAudioDevice gamma = outputById("gamma");
        QVERIFY(m_server.pactl({QStringLiteral("unload-module"), module.trimmed()}));
        // With no answer from the server, the device's own description is the fallback. The next
        // check makes sure that two empty strings were not compared.
        QCOMPARE(LvPlatform::audioDeviceDisplayName(gamma), gamma.description());
        QVERIFY(!gamma.description().isEmpty());
    }

    // The second column lists the last arguments for amixer, separated by commas. Volumes above
    // 100 are cut to 100; 0 and below become mute without a percentage, and any other value also
    // unmutes.
    void setSystemVolume_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("value");
        QTest::newRow("above 100") << 150 << QStringLiteral("100%,unmute");
        QTest::newRow("35") << 35 << QStringLiteral("35%,unmute");
        QTest::newRow("0 mutes") << 0 << QStringLiteral("mute");
        QTest::newRow("below 0 mutes") << -5 << QStringLiteral("mute");
    }

    void setSystemVolume()
    {
        QFETCH(int, volume);
        QFETCH(QString, value);
        qputenv("PATH", m_stubs.path().toLocal8Bit() + ':' + m_path);
        qputenv("LV_STUB_RECORD", recordPath().toLocal8Bit());
        LvPlatform::setSystemVolume(volume);
        // setSystemVolume() does not wait for the program, so the record may appear later.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath()), 30000);
        // For 35 the full call is amixer --quiet sset Master playback 35% unmute.
        QCOMPARE(readLines(recordPath()),
            QStringList({QStringLiteral("amixer"), QStringLiteral("--quiet"),
                QStringLiteral("sset"), QStringLiteral("Master"), QStringLiteral("playback")})
                + value.split(QLatin1Char(',')));
    }

    void getSystemVolume_data()
    {
        QTest::addColumn<QByteArray>("output"); // null: no amixer at all
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("volume");
        // The Limits line contains the word Playback but no percentage, so the reader must pass
        // over it.
        const QByteArray head = "Simple mixer control 'Master',0\n  Limits: Playback 0 - 65536\n";
        QTest::newRow("on") << head + "  Front Left: Playback 45 [70%] [on]\n" << true << 70;
        QTest::newRow("off reads 0") << head + "  Front Left: Playback 45 [70%] [off]\n"
                                     << true << 0;
        // The state is compared with regard to letter case, so this spelling leaves the volume at
        // 70.
        QTest::newRow("OFF is not off") << head + "  Front Left: Playback 45 [70%] [OFF]\n"
                                        << true << 70;
        QTest::newRow("first line wins") << head
                + "  Front Left: Playback 45 [70%] [on]\n  Front Right: Playback 9 [20%] [off]\n"
                                         << true << 70;
        QTest::newRow("no playback line: untouched") << head << false << -1;
        QTest::newRow("no amixer: untouched") << QByteArray() << false << -1;
    }

    void getSystemVolume()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, ok);
        QFETCH(int, volume);
        // Asks for null and not for empty, since only the null row stands for a missing program.
        if (output.isNull()) {
            qputenv("PATH", m_empty.path().toLocal8Bit());
        } else {
            const QString canned = m_stubs.filePath(QStringLiteral("canned"));
            QFile file(canned);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(output);
            file.close();
            qputenv("PATH", m_stubs.path().toLocal8Bit() + ':' + m_path);
            qputenv("LV_STUB_OUTPUT", canned.toLocal8Bit());
        }
        // A value that no reading can give, so a failed call can be seen to have left the variable
        // alone.
        int read = -1;
        QCOMPARE(LvPlatform::getSystemVolume(read), ok);
        QCOMPARE(read, volume);
    }

    // The real amixer reaches the sound server through ALSA's PulseAudio plug-in.
    void realAmixer()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("amixer")).isEmpty(),
            "amixer (alsa-utils) is missing");
        QString sink;
        // The volume is changed on whichever sink is the default at this point, so its name is
        // asked for and not assumed.
        QVERIFY(m_server.pactl({QStringLiteral("get-default-sink")}, &sink));
        LvPlatform::setSystemVolume(35);
        // The wait must come before the reading: setSystemVolume() returns early, and amixer could
        // still report the old volume.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.sinkVolumePercent(sink.trimmed()), 35, 30000);
        int volume = -1;
        QVERIFY(LvPlatform::getSystemVolume(volume));
        QCOMPARE(volume, 35);
    }

    // Either started or warning is filled, never both, and this decides which half of
    // openAudioSettings() checks the row.
    void openAudioSettings_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("withPrograms");
        QTest::addColumn<QString>("started"); // program and arguments, comma-separated
        QTest::addColumn<QString>("warning");
        QTest::newRow("GNOME") << QStringLiteral("ubuntu:GNOME") << true
                               << QStringLiteral("gnome-control-center,sound") << QString();
        QTest::newRow("KDE") << QStringLiteral("KDE") << true
                             << QStringLiteral("systemsettings,kcm_pulseaudio") << QString();
        QTest::newRow("other desktop")
            << QStringLiteral("X-Cinnamon") << true << QString()
            << QStringLiteral("[LvPlatform] open audio settings not supported yet");
        QTest::newRow("GNOME without its program")
            << QStringLiteral("GNOME") << false << QString()
            << QStringLiteral("[LvPlatform] gnome-control-center not available");
        QTest::newRow("KDE without its program")
            << QStringLiteral("KDE") << false << QString()
            << QStringLiteral("[LvPlatform] system settings not available");
    }

    // A child process per row: the desktop session is read once per process.
    void openAudioSettings()
    {
        QFETCH(QString, desktop);
        QFETCH(bool, withPrograms);
        QFETCH(QString, started);
        QFETCH(QString, warning);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        environment.insert(QStringLiteral("PATH"),
            withPrograms ? m_stubs.path() + QLatin1Char(':') + QString::fromLocal8Bit(m_path)
                         : m_empty.path());
        environment.insert(QStringLiteral("LV_STUB_RECORD"), recordPath());
        // A pattern inherited from the caller could change the form of the child's messages, which
        // are searched for below.
        environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(
            QCoreApplication::applicationFilePath(), {QString::fromLatin1(openSettingsChild)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QString log = QString::fromUtf8(child.readAllStandardError());
        if (started.isEmpty()) {
            QVERIFY2(log.contains(warning), qPrintable(log));
            QVERIFY(!QFile::exists(recordPath()));
        } else {
            // A successful start says nothing on behalf of the platform.
            QVERIFY2(!log.contains(QLatin1String("[LvPlatform]")), qPrintable(log));
            // The settings program may still be starting when the child has already ended, so its
            // record is waited for.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath()), 30000);
            QCOMPARE(readLines(recordPath()), started.split(QLatin1Char(',')));
        }
    }

    // The delay is 500 doubled once per attempt: attempt 5 gives 500 * 32 = 16000, attempt 6 would
    // give 32000 and is held at 30000. Attempt 1000 checks that the doubling cannot overflow.
    void retryDelay_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("first") << 0 << qint64(500);
        QTest::newRow("second doubles") << 1 << qint64(1000);
        QTest::newRow("sixth") << 5 << qint64(16000);
        QTest::newRow("capped") << 6 << qint64(30000);
        QTest::newRow("far on") << 1000 << qint64(30000);
    }

    void retryDelay()
    {
        QFETCH(int, attempt);
        QFETCH(qint64, delay);
        LvPlatform::setPulseAudioRetryDelay(500, 30000);
        QCOMPARE(LvPlatform::pulseAudioRetryDelay(attempt), delay);
        // The delays are shared by the whole process; the short ones are put back for the
        // reconnection tests below.
        LvPlatform::setPulseAudioRetryDelay(20, 200);
    }

    // The sound server dies and comes back on its socket: the client connects again.
    void reconnectsAfterServerCrash()
    {
        QVERIFY(LvPlatform::isPulseAudioConnected());
        // Taken as the starting point, so that exactly one new connection can be checked whatever
        // came before.
        const int inited = logCount(initedLine);
        QCOMPARE(logCount(reconnectLine), 0);
        m_server.kill();
        // The line comes from the task that also makes the first, failing, attempt.
        QTRY_COMPARE_WITH_TIMEOUT(logCount(reconnectLine), 1, 30000);
        QVERIFY(!LvPlatform::isPulseAudioConnected());

        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(LvPlatform::isPulseAudioConnected(), 30000);
        QCOMPARE(logCount(initedLine), inited + 1);

        // A new connection has to subscribe to sink changes again; without that it would be up but
        // this signal would not come. The volume is one not used before, since an unchanged
        // average is not reported.
        QSignalSpy spy(
            LvPlatformNotifications::instance(), &LvPlatformNotifications::systemVolumeChanged);
        QVERIFY(m_server.pactl(
            {QStringLiteral("set-sink-volume"), QStringLiteral("alpha"), QStringLiteral("41000")}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
        // Still one line, although several attempts may have failed in the meantime: the loss is
        // reported once, not per attempt.
        QCOMPARE(logCount(reconnectLine), 1);
    }

    // No sound server when the program starts: one that starts later is noticed and reported.
    void serverStartedLater()
    {
        // Stopped before the server is killed, so this counts as a fresh start without a server
        // and not as a lost connection.
        LvPlatform::stopPulseAudio();
        m_server.kill();
        // Returns without a connection and keeps trying in the background.
        LvPlatform::startPulseAudio();
        QVERIFY(!LvPlatform::isPulseAudioConnected());
        // Created before the server starts, so that the signal cannot be missed.
        QSignalSpy changed(
            LvPlatformNotifications::instance(), &LvPlatformNotifications::audioServerChanged);

        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(LvPlatform::isPulseAudioConnected(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 30000);
    }

    void cleanupTestCase()
    {
        // Ends the connection while the application object still exists; the server member goes
        // later, with the test object.
        LvPlatform::stopPulseAudio();
        QVERIFY(!LvPlatform::isPulseAudioConnected());
        qputenv("PATH", m_path);
    }
};

int main(int argc, char *argv[])
{
    // The child creates no application object, so openAudioSettings() has to work without one.
    if (argc == 2 && qstrcmp(argv[1], openSettingsChild) == 0) {
        LvPlatform::openAudioSettings();
        return 0;
    }
    QCoreApplication application(argc, argv);
    TestLvPlatformAudio test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvplatform_audio.moc"
