/*
 * Drives the facade and its platform layer together, with no driver file present, and checks what
 * each reports. Every test function builds a fresh Core, acts through the facade or straight on
 * the layer, and then reads results from either side: signals by spies, platform calls by the
 * layer's own list, log lines by a capture. The geometry tests turn every query into a function
 * from layer to double, so that one table covers borders, edge screens, ratios and screen lookup
 * on a fixed two-screen desktop.
 */
#include "lvkvm.h"
#include "lvkvmprivatebase.h"
#include "loopbackkvmplatform.h"

#include "logcapture.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using Geometry = std::function<double(const LvKvmPrivateBase &)>;
// Lets QVariant carry the function type; addColumn and QFETCH store each cell by its metatype and
// would not compile without this.
Q_DECLARE_METATYPE(Geometry)

namespace {

// One core on a facade of its own, never linked (the driver file does not exist).
struct Core
{
    Core()
    {
        // The layer is given the address of the facade, which is already constructed here because
        // members are built before the constructor body runs.
        layer = new LoopbackKvmPlatform(
            &facade, QStringLiteral("/nonexistent/liblvkvmdriver.so"), QStringLiteral("unused"), 0);
        facade.setPlatformObject(layer);
    }
    LvKvm facade;
    LoopbackKvmPlatform *layer;
};

} // namespace

// No member state is shared: each function and each data row starts from a Core of its own, so
// rows can be run singly or in another order.
class TestLvKvmPrivateBase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void activation_data();
    void activation();
    void settersSignalOnChange();
    void screenRectInclusiveEdges();
    void geometry_data();
    void geometry();
};

void TestLvKvmPrivateBase::activation_data()
{
    // Enum values are given as plain ints and cast in the test body, so a row shows the raw number
    // it exercises.
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("onActivate");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("onDeactivate");
    QTest::addColumn<int>("connectLogs");

    QTest::newRow("no type: only activated") << 0 << QStringList() << true << QStringList() << 0;
    QTest::newRow("basic: the platform starts and stops")
        << 2 << QStringList{QStringLiteral("startPlatform")} << true
        << QStringList{QStringLiteral("stopPlatform")} << 0;
    QTest::newRow("full, driver file missing: connect logged, no openLink")
        << 1 << QStringList() << false << QStringList() << 1;
}

void TestLvKvmPrivateBase::activation()
{
    QFETCH(int, type);
    QFETCH(QStringList, onActivate);
    QFETCH(bool, connected);
    QFETCH(QStringList, onDeactivate);
    QFETCH(int, connectLogs);

    Core core;
    QSignalSpy kvmChanged(&core.facade, &LvKvm::kvmChanged);
    QSignalSpy connectedChanged(&core.facade, &LvKvm::isConnectedChanged);
    core.facade.setKvmType(LvKvm::KvmType(type));
    // Type 0 is what a new facade already has, so setting it is no change and gives no signal;
    // types 1 and 2 give exactly one.
    QCOMPARE(kvmChanged.count(), type == 0 ? 0 : 1);
    QCOMPARE(core.facade.getKvmType(), LvKvm::KvmType(type));

    LogCapture log;
    core.facade.activate();
    QVERIFY(core.layer->activated);
    QCOMPARE(core.layer->calls(), onActivate);
    QCOMPARE(core.facade.isConnected(), connected);
    QCOMPARE(log.count(QStringLiteral("[LvKvm] connect")), connectLogs);
    QCOMPARE(core.facade.loadLibrary(), false);
    QCOMPARE(core.facade.isDriverInstalled(), false);

    // Drops the calls made by activate(), so that the next comparison holds just what deactivate()
    // causes.
    core.layer->clearCalls();
    core.facade.deactivate();
    QVERIFY(!core.layer->activated);
    QCOMPARE(core.layer->calls(), onDeactivate);
    QVERIFY(!core.facade.isConnected());
    // Covers the whole run: where isConnected() went from true back to false, it did so without
    // isConnectedChanged.
    QCOMPARE(connectedChanged.count(), 0);
}

void TestLvKvmPrivateBase::settersSignalOnChange()
{
    Core core;
    QSignalSpy connected(&core.facade, &LvKvm::isConnectedChanged);
    QSignalSpy usb(&core.facade, &LvKvm::isChangingUsbSpeedChanged);
    QSignalSpy location(&core.facade, &LvKvm::deviceLocationChanged);
    QSignalSpy kvm(&core.facade, &LvKvm::kvmChanged);

    // The first pass changes all four values and the second repeats them; a setter that signalled
    // without comparing would bring its count to 2.
    for (int i = 0; i < 2; ++i) {
        core.layer->setConnected(true);
        core.layer->setChangingUsbSpeed(true);
        core.facade.setKvmDeviceLocation(LvKvm::TopLocation);
        core.facade.setKvmType(LvKvm::SmartKvmBasic);
    }
    QCOMPARE(connected.count(), 1);
    QCOMPARE(usb.count(), 1);
    QCOMPARE(location.count(), 1);
    QCOMPARE(kvm.count(), 1);
    QCOMPARE(core.facade.getKvmDeviceLocation(), LvKvm::TopLocation);
    QVERIFY(core.facade.isChangingUsbSpeed());
    // Going back to false is a real change again, hence the second signal in total.
    core.layer->setConnected(false);
    QCOMPARE(connected.count(), 2);
}

void TestLvKvmPrivateBase::screenRectInclusiveEdges()
{
    Core core;
    // A QRect built from two points includes both corners: the width is 1379 - 100 + 1 = 1280 and
    // the height 769 - 50 + 1 = 720. Subtracting the corners alone would lose one pixel each way.
    core.facade.setScreenRect(QRect(QPoint(100, 50), QPoint(1379, 769)));
    QCOMPARE(core.layer->screenRect, QRectF(100, 50, 1280, 720));
}

void TestLvKvmPrivateBase::geometry_data()
{
    // The layer is set from this number directly, so a row can also use one that stands for no
    // direction, such as 7.
    QTest::addColumn<int>("location");
    QTest::addColumn<Geometry>("function");
    QTest::addColumn<double>("expected");

    // Desktop (0, 0, 3200, 1080): screen 1 (0, 0, 1920, 1080), the shared monitor; screen 2
    // (1920, 0, 1280, 1024) to its right.
    const auto atBorder = [](double x, double y) {
        return Geometry([x, y](const LvKvmPrivateBase &c) { return double(c.isAtBorder({x, y})); });
    };
    // Picks one number out of the edge screen: 0 gives x, 1 gives y, and any other value gives the
    // width.
    const auto edge = [](int coordinate) {
        return Geometry([coordinate](const LvKvmPrivateBase &c) {
            const QRectF e = c.edgeScreen();
            return coordinate == 0 ? e.x() : coordinate == 1 ? e.y() : e.width();
        });
    };
    const auto edgeX = [](double p) {
        return Geometry([p](const LvKvmPrivateBase &c) { return double(c.edgeX(p)); });
    };
    const auto edgeY = [](double p) {
        return Geometry([p](const LvKvmPrivateBase &c) { return double(c.edgeY(p)); });
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // The far edge is compared after rounding: 3199.5 becomes 3200 and counts, while 3199.4
    // becomes 3199 and does not.
    QTest::newRow("left: right edge reached when x rounds to 3200")
        << 0 << atBorder(3199.5, 500) << 1.0;
    QTest::newRow("left: 3199.4 is not the edge") << 0 << atBorder(3199.4, 500) << 0.0;
    QTest::newRow("left: edge screen is screen 2") << 0 << edge(0) << 1920.0;
    QTest::newRow("left: edgeY(0.5) on the 1024 screen") << 0 << edgeY(0.5) << 512.0;
    // 1/2048 of 1024 is exactly 0.5, which has to come out as 1; rounding halves to even would
    // give 0.
    QTest::newRow("left: a half rounds away from zero") << 0 << edgeY(1.0 / 2048) << 1.0;
    // The screen's own offset is added to its share: 1920 + 0.5 * 1280 = 2560.
    QTest::newRow("left: edgeX(0.5) on screen 2") << 0 << edgeX(0.5) << 2560.0;
    QTest::newRow("right: x at 0 is the edge") << 1 << atBorder(0, 500) << 1.0;
    QTest::newRow("right: 0.5 is not") << 1 << atBorder(0.5, 500) << 0.0;
    // The width tells the two screens apart, 1920 for the shared one against 1280 for screen 2.
    QTest::newRow("right: edge screen is the shared one") << 1 << edge(2) << 1920.0;
    QTest::newRow("right: edgeY(0.5)") << 1 << edgeY(0.5) << 540.0;
    QTest::newRow("right: edgeY(1.7) limited to 1") << 1 << edgeY(1.7) << 1080.0;
    QTest::newRow("right: edgeY(-0.2) limited to 0") << 1 << edgeY(-0.2) << 0.0;
    // NaN fails every ordered comparison, so limiting to 0..1 does not by itself settle the
    // result; the row fixes it at 0.
    QTest::newRow("right: edgeY(NaN) is 0") << 1 << edgeY(nan) << 0.0;
    QTest::newRow("top: bottom edge when y rounds to 1080") << 2 << atBorder(100, 1079.5) << 1.0;
    QTest::newRow("top: 1079.4 is not") << 2 << atBorder(100, 1079.4) << 0.0;
    QTest::newRow("top: edgeX(0.25) on the shared screen") << 2 << edgeX(0.25) << 480.0;
    QTest::newRow("bottom: y at 0 is the edge") << 3 << atBorder(100, 0) << 1.0;
    // Near edges are not rounded: 0.1 would round to 0 and count as the border if they were
    // treated like the far ones.
    QTest::newRow("bottom: 0.1 is not") << 3 << atBorder(100, 0.1) << 0.0;
    QTest::newRow("bottom: edgeX(1)") << 3 << edgeX(1) << 1920.0;
    // The point (0, 0) would be at the border for both right and bottom, so the result depends on
    // the location alone.
    QTest::newRow("unknown location: never at a border") << 7 << atBorder(0, 0) << 0.0;
    QTest::newRow("unknown location: no edge screen") << 7 << edge(2) << 0.0;
    // The point lies inside the desktop rectangle, but screen 2 ends at 1024, so y = 1050 falls in
    // the gap under it and yields an empty rectangle.
    QTest::newRow("screenAt: below screen 2 is no screen")
        << 0 << Geometry([](const LvKvmPrivateBase &c) { return c.screenAt(2000, 1050).width(); })
        << 0.0;
    QTest::newRow("screenAt: screen 2")
        << 0 << Geometry([](const LvKvmPrivateBase &c) { return c.screenAt(2000, 10).x(); })
        << 1920.0;
    QTest::newRow("horizontalRatio: middle of the shared screen")
        << 0 << Geometry([](const LvKvmPrivateBase &c) { return c.horizontalRatio(960, 10); })
        << 0.5;
    // A y of 1024 equals the screen's height and still belongs to the screen: 1024 / 1024 = 1, not
    // the 0 given outside all screens.
    QTest::newRow("verticalRatio: bottom row of screen 2 is 1")
        << 0 << Geometry([](const LvKvmPrivateBase &c) { return c.verticalRatio(2560, 1024); })
        << 1.0;
    QTest::newRow("verticalRatio: outside every screen is 0")
        << 0 << Geometry([](const LvKvmPrivateBase &c) { return c.verticalRatio(2000, 1050); })
        << 0.0;
}

void TestLvKvmPrivateBase::geometry()
{
    QFETCH(int, location);
    QFETCH(Geometry, function);
    QFETCH(double, expected);

    Core core;
    core.layer->setScreenLayout({QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)});
    core.facade.setScreenRect(QRect(0, 0, 1920, 1080));
    // The desktop is the bounding box of both screens: 1920 + 1280 = 3200 wide and as high as the
    // taller one, 1080. The far-edge rows depend on these numbers.
    QCOMPARE(core.layer->desktopRect, QRectF(0, 0, 3200, 1080));
    core.layer->deviceLocation = LvKvm::KvmDeviceLocation(location);
    // QCOMPARE compares doubles with a relative tolerance, so an expected 0.0 is met only by zero
    // itself.
    QCOMPARE(function(*core.layer), expected);
}

QTEST_GUILESS_MAIN(TestLvKvmPrivateBase)
#include "tst_lvkvmprivatebase.moc"
