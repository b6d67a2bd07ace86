#include "kxtesting.h"
#include "lvbrightness.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvquickwindow.h"
#include "xdispatch.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// The dimming mask on an X server without a compositing manager, where a translucent window
// would show as opaque black.
class TestLvSoftwareDimmingX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void maskStaysClosed();
};

void TestLvSoftwareDimmingX11::maskStaysClosed()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    useSimulatedMonitors(KX_SIM_FILE);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QSettings().clear();
    QString error;
    auto *package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(package, qPrintable(error));
    const MonitorInfoPtr info = simulatedMonitor(QStringLiteral("KX53N"));
    QVERIFY(info);
    std::unique_ptr<LvMonitorModel> monitor(package->modelConstructor()(nullptr, info));
    auto *brightness = monitor->property("brightness").value<LvBrightness *>();
    QVERIFY(brightness);
    QTRY_COMPARE(monitor->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
    LvSoftwareDimming *dimming = brightness->softwareDimming();
    // Not offered from the start: the monitor's own value is shown and kept, not its place on
    // the dimming scale.
    QVERIFY(dimming->state());
    QVERIFY(!dimming->enabled());
    QVERIFY(!dimming->active());
    // The sim file's KX53N holds 70, which the dimming scale would show as 79.
    QCOMPARE(brightness->displayBrightness(), 70);

    // Allowed anyway (a widget's binding ends with its default): the mask still never shows.
    dimming->setEnabled(true);
    QVERIFY(dimming->active());

    QTest::ignoreMessage(
        QtWarningMsg, "[LvSoftwareDimming] no compositing manager: the mask stays closed");
    QSignalSpy changed(brightness, &LvBrightness::displayBrightnessChanged);
    brightness->setDisplayBrightness(20, false, true, true);
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    QCOMPARE(changed.count(), 1);
    // The mask took the opacity of 20, and stays closed.
    QTRY_VERIFY(qAbs(dimming->maskWindow()->color().alphaF() - 0.35) < 1e-3);
    QVERIFY(!dimming->maskWindow()->isVisible());
    QVERIFY(dimming->active());
}

QTEST_MAIN(TestLvSoftwareDimmingX11)
#include "tst_lvsoftwaredimming_x11.moc"
