/*
 * Runs the I2C back end against a temporary DRM folder and emulated monitors, without touching
 * real hardware. init() builds the tree, puts monitors on the buses and hands both to the back
 * end; the tests then go through the manager, the models or the channel, and look at the emulator
 * to see what reached the bus. The emulator is shared with the back end, so a test can change a
 * monitor's behaviour midway. The chosen back end and the environment are process-wide, which is
 * why cleanup() resets them between tests.
 */
#include "ddcemulator.h"
#include "i2c/i2cbackend.h"
#include "monitorbackend.h"
#include "monitormanager.h"
#include "monitormodel.h"
#include "vcpchannel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// A Qt message handler is a plain function without user data, so the messages it collects need a
// place outside the test class.
QStringList captured;

void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg || type == QtInfoMsg)
        captured.append(message);
}

// A monitor that answers properly. 0xDF is the code enumeration probes, 0x10 the brightness, and
// 0xC9 holds 0x0104, which the model reads as firmware 1 and 4. 0x99 is refused, for the test of
// unsupported codes.
DdcEmulator::Monitor answering(int brightness)
{
    DdcEmulator::Monitor m;
    m.values.insert(0xDF, {0x0202, 0});
    m.values.insert(0x10, {brightness, 100});
    m.values.insert(0x62, {20, 100});
    m.values.insert(0xC9, {0x0104, 0xFFFF});
    m.unsupported.insert(0x99);
    return m;
}

} // namespace

class TestI2cBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void enumeration();
    void noPermission();
    void managerChoosesTheRealBackend_data();
    void managerChoosesTheRealBackend();
    void modelRoundTrip();
    void retries_data();
    void retries();
    void silentMonitorReleasesWaiters();

private:
    // A DRM folder: connectors DP-1 (bus 5 by link), DP-2 (bus 6 as a child), HDMI-A-1
    // (disconnected, bus 7), eDP-1 (no bus); the emulator also has bus 0 (not a monitor's).
    void makeTree();
    QString dev(int bus) const { return m_dir->filePath(QStringLiteral("dev/i2c-%1").arg(bus)); }
    QString data(const QString &name) const
    {
        return qEnvironmentVariable("LV_TEST_DATA_DIR") + u'/' + name;
    }

    // Owns the temporary tree and removes it when replaced or destroyed. init() makes a new one
    // for each test and each data row.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<DdcEmulator> m_emulator;
    QSharedPointer<I2cBackend> m_backend;
};

void TestI2cBackend::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_emulator = std::make_shared<DdcEmulator>();
    makeTree();
    m_emulator->addMonitor(dev(5), answering(70));
    m_emulator->addMonitor(dev(6), answering(40));
    // Buses 7 and 0 would answer if asked, so it takes the list of opened paths to show that the
    // back end left them alone.
    m_emulator->addMonitor(dev(7), answering(10));
    m_emulator->addMonitor(dev(0), answering(0));
    m_backend = QSharedPointer<I2cBackend>::create(
        m_dir->filePath(QStringLiteral("drm")), m_dir->filePath(QStringLiteral("dev")), m_emulator);
    // Scale 0 keeps the tests from sitting through the bus delays. The trace still counts them in
    // full, which retries() relies on.
    m_backend->setTimeScale(0);
}

void TestI2cBackend::cleanup()
{
    // Runs after a failed test as well, so the next one does not inherit this back end or the
    // choice of it.
    MonitorBackend::setReal({});
    qunsetenv("LUMIVANE_MONITOR_BACKEND");
}

void TestI2cBackend::makeTree()
{
    QDir root(m_dir->path());
    // QVERIFY returns from the lambda only; makeTree() goes on, with the failure recorded.
    const auto write = [&](const QString &path, const QByteArray &bytes) {
        QFile file(root.filePath(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // A fixture that can't be read gives an empty EDID, which then shows as a wrong name or serial
    // in enumeration().
    const auto edid = [&](const QString &name) {
        QFile file(data(QStringLiteral("edid/") + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The plain card0 folder is the card itself, not a connector, and must not be listed as a
    // monitor.
    for (const char *folder : {"drm/card0", "drm/card0-DP-1", "drm/card0-DP-2/i2c-6",
             "drm/card0-HDMI-A-1", "drm/card0-eDP-1", "devices/i2c-5", "devices/i2c-7", "dev"}) {
        QVERIFY(root.mkpath(QString::fromLatin1(folder)));
    }
    write(QStringLiteral("drm/card0-DP-1/status"), "connected\n");
    write(QStringLiteral("drm/card0-DP-1/edid"), edid(QStringLiteral("edid_name_serial.bin")));
    // The bus number is in the name of the link's target, i2c-5. DP-2 has no such link, just an
    // i2c-6 folder inside it, so both ways to find a bus are covered.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("devices/i2c-5")),
        root.filePath(QStringLiteral("drm/card0-DP-1/ddc"))));
    write(QStringLiteral("drm/card0-DP-2/status"), "connected\n");
    write(QStringLiteral("drm/card0-DP-2/edid"), edid(QStringLiteral("edid_with_extension.bin")));
    write(QStringLiteral("drm/card0-HDMI-A-1/status"), "disconnected\n");
    QVERIFY(QFile::link(root.filePath(QStringLiteral("devices/i2c-7")),
        root.filePath(QStringLiteral("drm/card0-HDMI-A-1/ddc"))));
    // Connected but without a bus: it has to be listed, with DDC reported as unsupported.
    write(QStringLiteral("drm/card0-eDP-1/status"), "connected\n");
    write(QStringLiteral("drm/card0-eDP-1/edid"), edid(QStringLiteral("edid_no_descriptors.bin")));
}

void TestI2cBackend::enumeration()
{
    // The back end and the environment variable are set before the manager exists, so that its
    // first update already uses them.
    MonitorBackend::setReal(m_backend);
    qputenv("LUMIVANE_MONITOR_BACKEND", "i2c");
    MonitorManager manager;
    manager.updateMonitorModel();
    QStringList got;
    for (const MonitorInfoPtr &info : manager.getMonitorHandlers()) {
        got.append(QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(info->osMonitorID(), info->modelName(), info->serialNumber(),
                           info->isDdcSupported() ? QStringLiteral("ddc") : QStringLiteral("-"))
                       .arg(info->edid().size()));
    }
    // The fields are connector, name, serial, DDC support and EDID size. 256 bytes are the base
    // block plus one extension. The EDID of eDP-1 has no name or serial, so what stands there is a
    // fallback.
    QCOMPARE(got,
        (QStringList{QStringLiteral("DP-1 KX53N KX53N0A1B2C3 ddc 128"),
            QStringLiteral("DP-2 KX57PW KX57PW9Z8Y7X ddc 256"),
            QStringLiteral("eDP-1 Device 1 eDP-1 - 128")}));
    // The connected connectors' buses only, address 0x37 only, and only the probe went out.
    QCOMPARE(m_emulator->opened(), (QStringList{dev(5), dev(6)}));
    QCOMPARE(m_emulator->addresses(), QSet<int>{0x37});
    QCOMPARE(m_emulator->written(),
        (QStringList{QStringLiteral("518201df63"), QStringLiteral("518201df63")}));

    // Again: the same channel for the same bus, no bus opened anew.
    const QSharedPointer<VcpChannel> first
        = MonitorBackend::channelOf(manager.getMonitorHandlers().constFirst().data());
    manager.updateMonitorModel();
    // The pointer held in first keeps the old channel alive, so a newly made channel could not get
    // the same address and pass for it.
    QCOMPARE(MonitorBackend::channelOf(manager.getMonitorHandlers().constFirst().data()), first);
    QCOMPARE(m_emulator->opened().size(), 2);
}

void TestI2cBackend::noPermission()
{
    m_emulator->change(dev(6), [](DdcEmulator::Monitor &m) { m.denied = true; });
    captured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    QList<MonitorInfoPtr> monitors = m_backend->enumerate();
    // The second pass must not repeat the message: exactly one is expected below.
    monitors = m_backend->enumerate();
    // Put back before the first check, because a failing check returns and would leave the handler
    // installed.
    qInstallMessageHandler(previous);
    QCOMPARE(captured,
        QStringList{QStringLiteral("[MonitorManager] no permission to %1: add "
                                   "your user to the i2c group")
                        .arg(dev(6))});
    // The monitor that may not be opened stays in the list, in its place, but without DDC and
    // without a channel.
    QCOMPARE(monitors.size(), 3);
    QVERIFY(monitors.at(0)->isDdcSupported());
    QCOMPARE(monitors.at(1)->osMonitorID(), QStringLiteral("DP-2"));
    QVERIFY(!monitors.at(1)->isDdcSupported());
    QVERIFY(!MonitorBackend::channelOf(monitors.at(1).data()));
}

void TestI2cBackend::managerChoosesTheRealBackend_data()
{
    QTest::addColumn<QString>("backend");
    // What the monitors on buses 5 and 6 do: "answer", "silent", "denied" (EACCES) or
    // "vanished" (ENOENT).
    QTest::addColumn<QString>("buses");
    // The back end's name, a space, then the connectors joined by commas.
    QTest::addColumn<QString>("expected");
    // Why none answered; %1 is the folder of the devices.
    QTest::addColumn<QString>("unanswered");

    const QString silent = QStringLiteral("no connected monitor answered on its I2C bus");
    QTest::newRow("auto: real monitors answer")
        << QStringLiteral("auto") << QStringLiteral("answer")
        << QStringLiteral("i2c DP-1,DP-2,eDP-1") << QString();
    // With "auto" the simulation takes over when no monitor answers, but under the names of the
    // real connectors. With "i2c" the next row expects the real ones to stay.
    QTest::newRow("auto: none answers, simulated")
        << QStringLiteral("auto") << QStringLiteral("silent")
        << QStringLiteral("sim DP-1,DP-2,eDP-1") << silent;
    QTest::newRow("i2c: none answers, listed all the same")
        << QStringLiteral("i2c") << QStringLiteral("silent")
        << QStringLiteral("i2c DP-1,DP-2,eDP-1") << silent;
    // Both buses are denied; the reason names the first of them, i2c-5.
    QTest::newRow("auto: buses the user may not open, the group named")
        << QStringLiteral("auto") << QStringLiteral("denied")
        << QStringLiteral("sim DP-1,DP-2,eDP-1")
        << QStringLiteral("this user may not open %1/i2c-5: it is not in the i2c group");
    QTest::newRow("i2c: bus devices missing, the kernel module named")
        << QStringLiteral("i2c") << QStringLiteral("vanished")
        << QStringLiteral("i2c DP-1,DP-2,eDP-1")
        << QStringLiteral(
               "there is no I2C device (%1/i2c-*): the kernel module i2c-dev is not loaded");
}

void TestI2cBackend::managerChoosesTheRealBackend()
{
    QFETCH(QString, backend);
    QFETCH(QString, buses);
    QFETCH(QString, expected);
    QFETCH(QString, unanswered);
    for (const int bus : {5, 6}) {
        // All three flags are assigned from the row's word, so "answer" clears each of them.
        m_emulator->change(dev(bus), [&buses](DdcEmulator::Monitor &m) {
            m.silent = buses == QLatin1String("silent");
            m.denied = buses == QLatin1String("denied");
            m.vanished = buses == QLatin1String("vanished");
        });
    }
    MonitorBackend::setReal(m_backend);
    qputenv("LUMIVANE_MONITOR_BACKEND", backend.toLatin1());
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    // The messages are not compared here; the handler keeps the expected ones out of the test
    // output.
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    MonitorManager manager;
    manager.updateMonitorModel();
    qInstallMessageHandler(previous);
    QStringList connectors;
    QString kind;
    for (const MonitorInfoPtr &info : manager.getMonitorHandlers()) {
        connectors.append(info->osMonitorID());
        kind = info->backendName();
    }
    QCOMPARE(kind + u' ' + connectors.join(u','), expected);
    // The folder is known only at run time, so the rows carry %1 for it. Rows without a reason are
    // unaffected.
    unanswered.replace(QLatin1String("%1"), m_dir->filePath(QStringLiteral("dev")));
    QCOMPARE(manager.unansweredReason(), unanswered);
    // Monitors were found: the window lists them.
    QCOMPARE(manager.noMonitorReason(), QString());
}

void TestI2cBackend::modelRoundTrip()
{
    // The first monitor is DP-1 on bus 5, the one the emulator is asked about below.
    const MonitorInfoPtr info = m_backend->enumerate().constFirst();
    MonitorModel model(nullptr, info);
    QVERIFY(model.isModelSupported());
    QCOMPARE(model.colorModeList().size(), 5);
    int value = 0;
    QVERIFY(model.getBrightness(value));
    QCOMPARE(value, 70);
    QVERIFY(model.setBrightness(40));
    // Asked of the emulator itself, so a model that merely remembered the new value would not
    // pass.
    QCOMPARE(m_emulator->value(dev(5), 0x10), 40);
    QVERIFY(model.getBrightness(value));
    QCOMPARE(value, 40);
    int first = 0;
    int second = 0;
    QVERIFY(model.getFirmwareVersion(first, second));
    // The current value 0x0104 splits into high byte 1 and low byte 4: 1 * 100 + 4 = 104.
    QCOMPARE(first * 100 + second, 104);
    // An unsupported code is a definite answer: asked once, not retried.
    const int before = m_emulator->written().size();
    QVERIFY(!model.getVCP(0x99, value));
    QCOMPARE(m_emulator->written().size(), before + 1);
    // Locks and HDR have no standard code.
    bool locked = true;
    QVERIFY(!model.getOsdLock(locked));
    QVERIFY(!model.isHDREnable());
}

// A get has three tries and a set has two. Each try costs its full pacing whether it succeeds or
// not, 45 ms for a get and 50 ms for a set, so three tries of a get take 135 ms of bus time.
void TestI2cBackend::retries_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("busy");
    QTest::addColumn<int>("garbled");
    QTest::addColumn<int>("nacks");
    QTest::addColumn<bool>("ok");
    // Counts messages that were not acknowledged too, since the emulator logs a message before
    // refusing it.
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("busMs");

    QTest::newRow("busy twice, third try answers")
        << QStringLiteral("get") << 2 << 0 << 0 << true << 3 << 3 * 45;
    QTest::newRow("busy three times: failed, not a value")
        << QStringLiteral("get") << 3 << 0 << 0 << false << 3 << 3 * 45;
    QTest::newRow("bad checksum once, then the value")
        << QStringLiteral("get") << 0 << 1 << 0 << true << 2 << 2 * 45;
    QTest::newRow("bad checksums throughout: failed, not a value")
        << QStringLiteral("get") << 0 << 3 << 0 << false << 3 << 3 * 45;
    // The emulator uses up busy replies first: the first try gets the null message, the second a
    // wrong checksum, the third the value. Both kinds of failure draw on the same three tries.
    QTest::newRow("busy, then a bad checksum, then the value")
        << QStringLiteral("get") << 1 << 1 << 0 << true << 3 << 3 * 45;
    QTest::newRow("request not acknowledged, asked again")
        << QStringLiteral("get") << 0 << 0 << 1 << true << 2 << 2 * 45;
    QTest::newRow("write not acknowledged: one more try")
        << QStringLiteral("set") << 0 << 0 << 1 << true << 2 << 2 * 50;
    // The emulator would take a third message, so the count of 2 shows that the channel itself
    // stopped.
    QTest::newRow("write not acknowledged twice: no third try")
        << QStringLiteral("set") << 0 << 0 << 2 << false << 2 << 2 * 50;
}

void TestI2cBackend::retries()
{
    QFETCH(QString, operation);
    QFETCH(int, busy);
    QFETCH(int, garbled);
    QFETCH(int, nacks);
    QFETCH(bool, ok);
    QFETCH(int, messages);
    QFETCH(int, busMs);
    const MonitorInfoPtr info = m_backend->enumerate().constFirst();
    MonitorModel model(nullptr, info);
    QVERIFY(model.isModelSupported());
    // Set only after enumeration and the support check, whose own messages would otherwise use up
    // the faults meant for the operation under test.
    m_emulator->change(dev(5), [&](DdcEmulator::Monitor &m) {
        m.busyReplies = busy;
        m.badReplies = garbled;
        m.nacks = nacks;
    });
    const QSharedPointer<VcpChannel> channel = MonitorBackend::channelOf(info.data());
    // Tracing starts here, so the single entry expected below belongs to the operation and not to
    // the probe.
    channel->setTraceEnabled(true);
    const int before = m_emulator->written().size();
    if (operation == QLatin1String("get")) {
        int value = -1;
        QCOMPARE(model.getBrightness(value), ok);
        // On failure the caller's variable keeps its -1: neither a null message nor a garbled
        // reply may pass as a brightness.
        QCOMPARE(value, ok ? 70 : -1);
    } else {
        QCOMPARE(model.setVCP(0x10, 33), ok);
        // A message that was not acknowledged must not have changed the monitor, which stays at
        // its initial 70.
        QCOMPARE(m_emulator->value(dev(5), 0x10), ok ? 33 : 70);
    }
    QCOMPARE(m_emulator->written().size() - before, messages);
    // One transaction on the bus, however many tries; each try kept its pacing.
    QCOMPARE(channel->trace().size(), 1);
    const VcpChannel::TraceEntry e = channel->trace().constFirst();
    // The trace is in microseconds: 2 * 45 ms gives 90000.
    QCOMPARE(e.endUs - e.startUs, qint64(busMs) * 1000);
}

// Two models share one channel. One thread holds the bus in the delay after a write while another
// waits to read; interrupting each model must release its own thread and leave the other alone.
void TestI2cBackend::silentMonitorReleasesWaiters()
{
    // Above zero, unlike in init(), because the delay after the write has to really keep the bus
    // busy while the reader queues up.
    m_backend->setTimeScale(0.2);
    const MonitorInfoPtr dp1 = m_backend->enumerate().constFirst();
    MonitorModel leaving(nullptr, dp1);
    MonitorModel reading(nullptr, dp1);
    QVERIFY(reading.isModelSupported());
    m_emulator->change(dev(5), [](DdcEmulator::Monitor &m) { m.silent = true; });

    // A long extra delay after a write keeps the bus; the silent monitor fails each read.
    const QSharedPointer<VcpChannel> channel = MonitorBackend::channelOf(dp1.data());
    reading.registerVcpExtraDelay(0xDC, 600000);
    std::atomic_int writeDone{0};
    std::unique_ptr<QThread> writer(QThread::create([&] {
        reading.setColorMode(3, 1);
        writeDone = 1;
    }));
    writer->start();
    // Waits until the write is counted, so the writer has the bus before the reader starts.
    // Otherwise the reader could go first and never have to wait.
    QTRY_COMPARE(channel->counters().writes, 1);
    // -1 means not finished, so the 0 expected later is a read that returned and failed.
    std::atomic_int readResult{-1};
    std::unique_ptr<QThread> waiter(QThread::create([&] {
        int value = 0;
        readResult = leaving.getBrightness(value);
    }));
    waiter->start();
    // The interrupt must meet a caller that is already queued, not one that has yet to ask for the
    // bus.
    QTRY_COMPARE(channel->waitingCallers(), 1);
    leaving.setInterrupt(true);
    // The limit turns a waiter that is never released into a failed check instead of a hanging
    // test.
    QVERIFY(waiter->wait(10000));
    QCOMPARE(readResult.load(), 0);
    // The writer is still in its delay, so the reader was released by its interrupt and not
    // because the bus came free.
    QCOMPARE(writeDone.load(), 0);
    reading.setInterrupt(true);
    QVERIFY(writer->wait(10000));
    // The same model reads again below, so its interrupt has to be cleared first.
    reading.setInterrupt(false);

    // Reads of the silent monitor fail after their tries instead of hanging.
    int value = -1;
    QVERIFY(!reading.getBrightness(value));
    QCOMPARE(value, -1);
    // The channel has to survive the failures: once the monitor replies again, the same model
    // reads 70 without a new enumeration.
    m_emulator->change(dev(5), [](DdcEmulator::Monitor &m) { m.silent = false; });
    QVERIFY(reading.getBrightness(value));
    QCOMPARE(value, 70);
}

QTEST_GUILESS_MAIN(TestI2cBackend)
#include "tst_i2cbackend.moc"
