#include "kxtesting.h"
#include "lvbrightness.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "monitorbackend.h"
#include "vcpchannel.h"
#include "xdispatch.h"

#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <algorithm>

// Software dimming as a client of weston (testsupport/run-with-weston.sh): a window there takes
// the pointer's input whatever its flags, and can't be put on one output by its place, so the
// mask would lock the user out. Dimming is not offered there, and the monitor keeps its whole
// hardware range.
class TestLvSoftwareDimmingWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void notOffered_data();
    void notOffered();

private:
    LvPackage *m_package = nullptr;
};

void TestLvSoftwareDimmingWayland::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
        qPrintable(QGuiApplication::platformName()));
    useSimulatedMonitors(KX_SIM_FILE);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QSettings().clear();
    QString error;
    m_package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(m_package, qPrintable(error));
}

void TestLvSoftwareDimmingWayland::notOffered_data()
{
    QTest::addColumn<int>("display");
    QTest::addColumn<QString>("wire");
    // Hardware 0 and a mask of 0.7 on the dimming scale.
    QTest::newRow("10, in the dimming range") << 10 << QStringLiteral("w10=10");
    // Hardware 50 on the dimming scale.
    QTest::newRow("65, above it") << 65 << QStringLiteral("w10=65");
}

void TestLvSoftwareDimmingWayland::notOffered()
{
    QFETCH(int, display);
    QFETCH(QString, wire);
    const MonitorInfoPtr info = simulatedMonitor(QStringLiteral("KX53N"));
    QVERIFY(info);
    QSharedPointer<VcpChannel> channel = info->handle()->channel;
    QVERIFY(channel);
    std::unique_ptr<LvMonitorModel> monitor(m_package->modelConstructor()(nullptr, info));
    auto *brightness = monitor->property("brightness").value<LvBrightness *>();
    QVERIFY(brightness);
    QTRY_COMPARE_WITH_TIMEOUT(
        monitor->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted, 30000);
    do {
        monitor->dispatch()->remove(monitor.get(), QStringLiteral("syncMonitorPeriodically"));
        monitor->dispatch()->sync(nullptr, {});
    } while (monitor->dispatch()->has(monitor.get(), QString()));
    LvSoftwareDimming *dimming = brightness->softwareDimming();
    // The user's choice stays as stored; dimming is not allowed, from the start.
    QVERIFY(dimming->state());
    QVERIFY(!dimming->enabled());
    QVERIFY(!dimming->active());
    QVERIFY(!dimming->property("available").toBool());
    // A widget's binding that ends with its default allows it: still not.
    dimming->setEnabled(true);
    QVERIFY(!dimming->enabled());
    QVERIFY(!dimming->active());

    channel->setTraceEnabled(true);
    channel->clearTrace();
    brightness->setDisplayBrightness(display, false, true, true);
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    QStringList written;
    const QList<VcpChannel::TraceEntry> trace = channel->trace();
    for (const VcpChannel::TraceEntry &e : trace) {
        if (e.write)
            written.append(
                QStringLiteral("w%1=%2").arg(e.code, 2, 16, QLatin1Char('0')).arg(e.value));
    }
    channel->setTraceEnabled(false);
    QCOMPARE(written, QStringList{wire});
    QCOMPARE(brightness->displayBrightness(), display);
    // Whatever the main thread had queued for a mask has run: no window of ours is shown.
    QVERIFY(XDispatch::main()->sync(dimming, {}));
    QCoreApplication::processEvents();
    const QWindowList windows = QGuiApplication::topLevelWindows();
    QVERIFY(std::none_of(
        windows.cbegin(), windows.cend(), [](const QWindow *w) { return w->isVisible(); }));
}

QTEST_MAIN(TestLvSoftwareDimmingWayland)
#include "tst_lvsoftwaredimming_wayland.moc"
