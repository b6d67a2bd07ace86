/*
 * Checks which monitors the manager reports for each choice of back end, and what it logs and
 * gives as reasons when real monitors do not answer. The choice comes from environment variables,
 * while the real back end is replaced by one that looks in a temporary folder, so the hardware of
 * the machine plays no part. Each table row sets both up, updates a fresh manager twice and
 * compares log, list and reasons. A second test reads the list from one thread while another keeps
 * updating it, then checks that separate managers share a monitor's channel.
 */
#include "monitormanager.h"
#include "i2c/i2cbackend.h"
#include "monitorbackend.h"
#include "sim/simbackend.h"

#include <QFile>
#include <QTemporaryDir>

#include <QThread>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {

QStringList captured;

void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Message types other than warning and info get "? ", which no expected line starts with, so
    // an unexpected debug or critical message makes the row fail.
    captured.append((type == QtWarningMsg ? u"W " : type == QtInfoMsg ? u"I " : u"? ") + message);
}

} // namespace

class TestMonitorManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void backend_data();
    void backend();
    void enumerationWhileReading();

private:
    QString fixture(const QString &name) const
    {
        return qEnvironmentVariable("LV_TEST_DATA_DIR") + u'/' + name;
    }
};

void TestMonitorManager::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
}

// Runs after every table row, also a failed one. Without it the variables of one row would still
// be set in the next, and the row for the default back end needs them unset.
void TestMonitorManager::cleanup()
{
    qunsetenv("LUMIVANE_MONITOR_BACKEND");
    qunsetenv("LUMIVANE_MONITOR_SIM");
    MonitorBackend::setReal({});
}

void TestMonitorManager::backend_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("simFile");
    // An "i2c-3" device in the device folder, which has no connector in the DRM folder.
    QTest::addColumn<bool>("device");
    // Each line logged, "W " or "I " and its start; %1 is the sim file.
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("expected");
    // Why no monitor answered over DDC/CI, and why none was found; %1 is the sim file, %2 the
    // device folder.
    QTest::addColumn<QString>("unanswered");
    QTest::addColumn<QString>("none");

    const QString shipped = QStringLiteral("DP-1 KX53N;DP-2 KX57PW;eDP-1 Device 1");
    const QString fixture
        = QStringLiteral("DP-1 KX53N;DP-2 KX57PW;DP-3 KX57PW;DP-4 KX53N;HDMI-A-1 KX53N");
    // The marker %1 stays open here: rows with a sim file of their own have it filled in
    // backend(), once the full path is known.
    const QString fallback = QStringLiteral(
        "I [MonitorManager] no DDC/CI monitor answered, using simulated monitors from %1");
    const QString noDevice = QStringLiteral(
        "there is no I2C device (%2/i2c-*): the kernel module i2c-dev is not loaded");
    // The system supplies the error text, so it is built at run time with the same call instead of
    // being written out.
    const QString missing
        = QStringLiteral("the sim file %1 cannot be used: file: ") + qt_error_string(ENOENT);
    // The shipped file's path is filled in here because simFile is empty in this row and could not
    // fill the marker later.
    QTest::newRow("default is auto: falls back to the shipped monitors")
        << QString() << QString() << false
        << QStringList{fallback.arg(QStringLiteral(":/libMonitor/sim/default.json"))} << shipped
        << noDevice << QString();
    QTest::newRow("auto names the sim file it falls back to")
        << QStringLiteral("auto") << QStringLiteral("sim_behaviours.json") << false
        << QStringList{fallback} << fixture << noDevice << QString();
    QTest::newRow("sim, shipped file") << QStringLiteral("sim") << QString() << false
                                       << QStringList() << shipped << QString() << QString();
    QTest::newRow("sim, named file")
        << QStringLiteral("SIM") << QStringLiteral("sim_behaviours.json") << false << QStringList()
        << fixture << QString() << QString();
    // Two lines in a fixed order: the warning about the unknown name comes first, then the
    // fallback that auto leads to.
    QTest::newRow("unknown back end: auto")
        << QStringLiteral("usb") << QString() << false
        << QStringList{QStringLiteral(
                           "W [MonitorManager] unknown LUMIVANE_MONITOR_BACKEND usb - using auto"),
               fallback.arg(QStringLiteral(":/libMonitor/sim/default.json"))}
        << shipped << noDevice << QString();
    QTest::newRow("i2c without DRM connectors: none, the kernel module named") << QStringLiteral(
        "i2c") << QString() << false << QStringList() << QString() << noDevice << noDevice;
    QTest::newRow("i2c with a device but no connector: none, no monitor listed")
        << QStringLiteral("i2c") << QString() << true << QStringList() << QString()
        << QStringLiteral("the kernel lists no connected monitor")
        << QStringLiteral("the kernel lists no connected monitor");
    QTest::newRow("sim file missing: none, the file and why named")
        << QStringLiteral("sim") << QStringLiteral("no-such-file.json") << false
        << QStringList{QStringLiteral("I [SimBackend] %1: file: ")} << QString() << QString()
        << missing;
    QTest::newRow("sim file without monitors: none, the file named")
        << QStringLiteral("sim") << QStringLiteral("sim_no_monitors.json") << false << QStringList()
        << QString() << QString() << QStringLiteral("the sim file %1 has no plugged monitor");
    // The two-argument arg() replaces both markers in one pass, so the %2 inside noDevice and the
    // %1 inside missing survive for backend() to fill. Two chained calls would fill the inner
    // markers with the wrong text.
    QTest::newRow("auto, sim file missing: none, both reasons")
        << QStringLiteral("auto") << QStringLiteral("no-such-file-either.json") << false
        << QStringList{fallback, QStringLiteral("I [SimBackend] %1: file: ")} << QString()
        << noDevice
        << QStringLiteral("no monitor answered over DDC/CI (%1), and %2").arg(noDevice, missing);
}

void TestMonitorManager::backend()
{
    QFETCH(QString, backend);
    QFETCH(QString, simFile);
    QFETCH(bool, device);
    QFETCH(QStringList, logs);
    QFETCH(QString, expected);
    QFETCH(QString, unanswered);
    QFETCH(QString, none);

    if (!backend.isEmpty())
        qputenv("LUMIVANE_MONITOR_BACKEND", backend.toUtf8());
    if (!simFile.isEmpty()) {
        simFile = fixture(simFile);
        qputenv("LUMIVANE_MONITOR_SIM", simFile.toUtf8());
    }
    // The real back end over an empty DRM folder, whatever this machine has.
    QTemporaryDir empty;
    // The same temporary folder serves as DRM folder and as device folder, so this empty file is
    // enough to make a device appear without any connector.
    if (device) {
        QFile node(empty.filePath(QStringLiteral("i2c-3")));
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    MonitorBackend::setReal(QSharedPointer<I2cBackend>::create(empty.path(), empty.path()));
    MonitorManager manager;
    // Creating a manager does not enumerate; the list stays empty until the first update.
    QVERIFY(manager.getMonitorHandlers().isEmpty());
    captured.clear();
    // The handler is swapped for the two updates only. No check stands between here and the
    // restore, as a failing one would return and leave the capture installed for later tests.
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    manager.updateMonitorModel();
    // Logged once per manager, not on every update.
    manager.updateMonitorModel();
    qInstallMessageHandler(previous);
    QCOMPARE(captured.size(), logs.size());
    for (qsizetype i = 0; i < logs.size(); ++i) {
        // Lines without a marker are compared as they are, since arg() on them would log a warning
        // of its own. Only the start is compared, which leaves out the system's error text.
        const QString line = logs.at(i).contains(u'%') ? logs.at(i).arg(simFile) : logs.at(i);
        QVERIFY2(captured.at(i).startsWith(line), qPrintable(captured.at(i)));
    }
    QStringList got;
    for (const MonitorInfoPtr &info : manager.getMonitorHandlers())
        got.append(info->osMonitorID() + u' ' + info->modelName());
    QCOMPARE(got.join(u';'), expected);
    const QString shownFile = simFile.isEmpty() ? SimBackend::defaultFile() : simFile;
    // Markers are replaced by name because arg() fills the lowest number present: noDevice holds
    // only %2, so a first arg() with the sim file would land where the device folder belongs.
    const auto filled = [&](const QString &text) {
        QString result = text;
        result.replace(QLatin1String("%1"), shownFile);
        result.replace(QLatin1String("%2"), empty.path());
        return result;
    };
    QCOMPARE(manager.unansweredReason(), filled(unanswered));
    QCOMPARE(manager.noMonitorReason(), filled(none));
}

// Readers may ask for the list while another thread enumerates. The shipped sim file is used,
// which has three monitors, and the list must show none or all of them.
void TestMonitorManager::enumerationWhileReading()
{
    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    MonitorManager manager;
    std::atomic_bool done{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 200; ++i)
            manager.updateMonitorModel();
        done = true;
    }));
    worker->start();
    int reads = 0;
    while (!done) {
        // The local copy holds shared pointers, so the monitors looked at below stay alive even
        // when the worker replaces the manager's list meanwhile.
        const QList<MonitorInfoPtr> monitors = manager.getMonitorHandlers();
        // Before the first result nothing, afterwards always the whole list, never part of it.
        QVERIFY(monitors.isEmpty() || monitors.size() == 3);
        for (const MonitorInfoPtr &info : monitors)
            QVERIFY(!info->modelName().isEmpty() && !info->serialNumber().isEmpty());
        ++reads;
    }
    QVERIFY(worker->wait(60000));
    QVERIFY(reads > 0);
    QCOMPARE(manager.getMonitorHandlers().size(), 3);

    // One channel per physical monitor, whichever manager or enumeration found it.
    MonitorManager second;
    second.updateMonitorModel();
    const auto first = manager.getMonitorHandlers().constFirst();
    const auto again = second.getMonitorHandlers().constFirst();
    // Each enumeration makes new info objects, so equality of the channels below cannot come from
    // comparing one object with itself.
    QVERIFY(first != again);
    QVERIFY(MonitorBackend::channelOf(first.data()));
    QCOMPARE(MonitorBackend::channelOf(first.data()), MonitorBackend::channelOf(again.data()));
    // The last monitor of the shipped file is eDP-1, which has no channel.
    QVERIFY(!MonitorBackend::channelOf(manager.getMonitorHandlers().constLast().data()));
}

QTEST_GUILESS_MAIN(TestMonitorManager)
#include "tst_monitormanager.moc"
