#include "lvmediadevices.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "testpulseserver.h"
#include "xdispatch.h"
#include "xplatform.h"
#include "xplatformnotifications.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Set in a run of this program by itself, in which the daemon starts after the object.
const char laterServerVariable[] = "LV_TEST_LATER_SERVER";

bool isLaterServerRun()
{
    return qEnvironmentVariableIsSet(laterServerVariable);
}

// "id: name" of each output the object offers.
QStringList outputTexts(const LvMediaDevices *devices)
{
    QStringList texts;
    const QVariantList outputs = devices->property("outputs").toList();
    for (const QVariant &output : outputs) {
        const QVariantMap map = output.toMap();
        texts << map.value(QStringLiteral("id")).toString() + QStringLiteral(": ")
                + map.value(QStringLiteral("name")).toString();
    }
    return texts;
}

} // namespace

// The volume follows the desktop through a real amixer on a PulseAudio daemon of the test's own;
// a stand-in on PATH counts each amixer run before handing over to the real one, and, while the
// file "slow" is there, marks its start, takes a second and marks its end.
class TestLvMediaDevices : public QObject
{
    Q_OBJECT

    TestPulseServer m_server;
    QTemporaryDir m_stubs;
    QByteArray m_path;

    QString countPath() const { return m_stubs.filePath(QStringLiteral("runs")); }
    QString stubFile(const char *name) const { return m_stubs.filePath(QLatin1String(name)); }

    // amixer runs so far whose arguments start with the word ("sget" or "--quiet").
    int runs(const QString &word) const
    {
        QFile file(countPath());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines)
            count += line.startsWith(word) ? 1 : 0;
        return count;
    }

    // Every read due before now has run.
    static bool settle() { return LvMediaDevices::instance()->queue()->sync(nullptr, {}); }

private Q_SLOTS:
    void initTestCase()
    {
        if (isLaterServerRun()) {
            // Qt's backend and ours both look for the server first with none there.
            m_server.useInThisProcess();
            LvPlatform::setPulseAudioRetryDelay(20, 200);
            LvPlatform::startPulseAudio();
            QVERIFY(!LvPlatform::isPulseAudioConnected());
            QVERIFY(LvMediaDevices::instance()->property("outputs").toList().isEmpty());
            return;
        }
        const QString amixer = QStandardPaths::findExecutable(QStringLiteral("amixer"));
        QVERIFY2(!amixer.isEmpty(), "amixer (alsa-utils) is missing");
        QFile stub(m_stubs.filePath(QStringLiteral("amixer")));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        // Unless slow, the stand-in becomes amixer: a read that times out kills the process it
        // started, and an amixer left hanging (libpulse can spin when the server goes while it
        // connects) must not outlive the test.
        stub.write(QStringLiteral("#!/bin/sh\n"
                                  "echo \"$*\" >> '%1'\n"
                                  "cd '%3'\n"
                                  "[ -e slow ] || exec '%2' \"$@\"\n"
                                  "touch started && sleep 1\n"
                                  "'%2' \"$@\"\n"
                                  "status=$?\n"
                                  "touch finished\n"
                                  "exit $status\n")
                       .arg(countPath(), amixer, m_stubs.path())
                       .toUtf8());
        stub.close();
        QVERIFY(stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner));
        m_path = qgetenv("PATH");
        qputenv("PATH", m_stubs.path().toLocal8Bit() + ':' + m_path);

        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_server.useInThisProcess();
        QVERIFY(m_server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("alpha")}));
        QVERIFY(m_server.pactl(
            {QStringLiteral("set-sink-volume"), QStringLiteral("alpha"), QStringLiteral("35%")}));
        LvPlatform::startPulseAudio();
        QVERIFY(LvPlatform::isPulseAudioConnected());
    }

    // Made on first use, the object reads the desktop's volume once and publishes it.
    void firstRead()
    {
        LvMediaDevices *devices = LvMediaDevices::instance();
        QCOMPARE(devices->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(devices->metaObject()->className(), "LvMediaDevices");
        QSignalSpy spy(devices, &LvMediaDevices::systemVolumeChanged);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
        QCOMPARE(devices->systemVolume(), 35);
        QCOMPARE(devices->property("systemVolume").toInt(), 35);
        QVERIFY(settle());
        QCOMPARE(runs(QStringLiteral("sget")), 1);
        QCOMPARE(spy.count(), 1);
    }

    // Ten reports from the three sources within 50 ms cause one read; the same value, no signal.
    void burstCausesOneRead()
    {
        LvMediaDevices *devices = LvMediaDevices::instance();
        QSignalSpy spy(devices, &LvMediaDevices::systemVolumeChanged);
        const int before = runs(QStringLiteral("sget"));
        for (int i = 0; i < 10; ++i) {
            switch (i % 3) {
            case 0:
                Q_EMIT LvPlatformNotifications::instance()->systemVolumeChanged();
                break;
            case 1:
                Q_EMIT XPlatform::notifications()->systemVolumeChanged();
                break;
            default:
                Q_EMIT devices->audioOutputsChanged();
                break;
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(runs(QStringLiteral("sget")), before + 1, 30000);
        QVERIFY(settle());
        QCOMPARE(runs(QStringLiteral("sget")), before + 1);
        QCOMPARE(spy.count(), 0);
    }

    // The desktop changes the volume: the sound server's notice leads to one published change.
    void followsTheDesktop()
    {
        LvMediaDevices *devices = LvMediaDevices::instance();
        QSignalSpy spy(devices, &LvMediaDevices::systemVolumeChanged);
        QVERIFY(m_server.pactl(
            {QStringLiteral("set-sink-volume"), QStringLiteral("alpha"), QStringLiteral("55%")}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
        QCOMPARE(devices->systemVolume(), 55);
    }

    // Setting 40 twice sets once and signals once; the server's notice of it publishes nothing.
    void setTwice()
    {
        LvMediaDevices *devices = LvMediaDevices::instance();
        QSignalSpy spy(devices, &LvMediaDevices::systemVolumeChanged);
        const int reads = runs(QStringLiteral("sget"));
        devices->setSystemVolume(40);
        devices->setSystemVolume(40);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(devices->systemVolume(), 40);

        QTRY_COMPARE_WITH_TIMEOUT(m_server.sinkVolumePercent(QStringLiteral("alpha")), 40, 30000);
        // The notice of the change reaches the queue as a read, which finds 40 again.
        QTRY_COMPARE_WITH_TIMEOUT(runs(QStringLiteral("sget")), reads + 1, 30000);
        QVERIFY(settle());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(devices->systemVolume(), 40);
        QCOMPARE(runs(QStringLiteral("--quiet sset")), 1);
    }

    // The server's default output, also where Qt's own does not follow it: one change signal per
    // real change.
    void defaultOutputFollowsTheServer()
    {
        LvMediaDevices *devices = LvMediaDevices::instance();
        QSignalSpy spy(devices, &QMediaDevices::audioOutputsChanged);
        QVERIFY(m_server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("beta")}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 30000);
        QCOMPARE(devices->defaultAudioOutputDevice().id(), QByteArray("beta"));
        QVERIFY(m_server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("beta")}));
        QVERIFY(m_server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("alpha")}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 30000);
        QCOMPARE(devices->defaultAudioOutputDevice().id(), QByteArray("alpha"));
    }

    void outputsFollowTheServer_data()
    {
        QTest::addColumn<bool>("later");
        QTest::newRow("server before the object") << false;
        QTest::newRow("server after the object") << true;
    }

    // The outputs offered are the server's, with sinks that come and go, also where the server
    // started after the object; one is chosen by its id.
    void outputsFollowTheServer()
    {
        QFETCH(bool, later);
        if (later && !isLaterServerRun()) {
            // Qt's backend looks for the server once per process: a process of its own.
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(laterServerVariable), QStringLiteral("1"));
            environment.insert(QStringLiteral("PATH"), QString::fromLocal8Bit(m_path));
            environment.remove(QStringLiteral("PULSE_SERVER"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("outputsFollowTheServer:")
                    + QString::fromUtf8(QTest::currentDataTag())});
            QVERIFY(child.waitForFinished(120000));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                child.readAll().constData());
            return;
        }
        LvMediaDevices *devices = LvMediaDevices::instance();
        if (later) {
            QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
            QVERIFY(m_server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("alpha")}));
        }
        const QStringList two{
            QStringLiteral("alpha:  - Alpha (FakeAlsa)"), QStringLiteral("beta:  - Beta ()")};
        QTRY_COMPARE_WITH_TIMEOUT(outputTexts(devices), two, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(
            devices->property("defaultOutputId").toString(), QStringLiteral("alpha"), 30000);
        // What tells the monitor's speakers from other outputs.
        QCOMPARE(devices->defaultOutputDisplayName(), QStringLiteral(" - Alpha (FakeAlsa)"));

        QString module;
        QVERIFY(m_server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                   QStringLiteral("sink_name=gamma"),
                                   QStringLiteral("sink_properties=device.description=Gamma")},
            &module));
        QTRY_COMPARE_WITH_TIMEOUT(
            outputTexts(devices), two + QStringList{QStringLiteral("gamma:  - Gamma ()")}, 30000);
        QVERIFY(m_server.pactl({QStringLiteral("unload-module"), module.trimmed()}));
        QTRY_COMPARE_WITH_TIMEOUT(outputTexts(devices), two, 30000);

        devices->setDefaultAudioOutput("beta");
        QString current;
        QVERIFY(m_server.pactl({QStringLiteral("get-default-sink")}, &current));
        QCOMPARE(current.trimmed(), QStringLiteral("beta"));
        QTRY_COMPARE_WITH_TIMEOUT(
            devices->property("defaultOutputId").toString(), QStringLiteral("beta"), 30000);
        QCOMPARE(devices->defaultOutputDisplayName(), QStringLiteral(" - Beta ()"));
        devices->setDefaultAudioOutput("alpha");
        QTRY_COMPARE_WITH_TIMEOUT(
            devices->property("defaultOutputId").toString(), QStringLiteral("alpha"), 30000);
    }

    // An object that goes while its read runs amixer: the read ends first, so that nothing of it
    // outlives what it uses (the program's statics go right after the application object).
    void readInFlightEndsWithTheObject()
    {
        QFile slow(stubFile("slow"));
        QVERIFY(slow.open(QIODevice::WriteOnly));
        slow.close();
        auto *devices = new LvMediaDevices;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stubFile("started")), 30000);
        delete devices;
        QVERIFY(QFile::exists(stubFile("finished")));
        QVERIFY(QFile::remove(stubFile("slow")));
    }

    void cleanupTestCase()
    {
        LvPlatform::stopPulseAudio();
        qputenv("PATH", m_path);
    }
};

QTEST_GUILESS_MAIN(TestLvMediaDevices)

#include "tst_lvmediadevices.moc"
