/*
 * Drives the resolution module through its monitor model and checks size texts, the offered size
 * list, the upright flag, user writes and restores. A test plants its inputs before it makes a
 * model: the stored size, the computer's model identifier, the environment switch or the desktop's
 * size list. It then reads the outcome through Qt properties, signal spies, captured log lines and
 * recorded analytics events. These inputs and the event record outlive a single test, so init and
 * cleanup reset them around each data row.
 */
#include "lvresolution.h"

#include "kxmodeltesting.h"
#include "logcapture.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "platformtesting.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xplatform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The resolution module of the series' monitor model (from the package plug-in) on simulated
// monitors: DUMMY0 (KX53N, landscape), DUMMY1 (KX57P, upright screen), eDP-1 (the built-in
// panel) and DP-3 (a DDC/CI model whose schema extension has no "Resolution" category). This
// desktop gives no resolution list: the tests hand one in through the platform's seam.
namespace {

using Sizes = QList<QSize>;

// Relative key: storedPath puts a device prefix before it for QSettings, while
// LvMonitorModel::monitorSetting takes it bare.
const QString storedKey = QStringLiteral("Resolution/resolution");

QString storedPath(const QString &connector)
{
    // Any connector other than DUMMY0 gets DUMMY1's path, so a test that stores a size for eDP-1
    // or DP-3 needs a branch of its own here.
    if (connector == QLatin1String("DUMMY0"))
        return QStringLiteral("KX53N/KX53NSN0002/") + storedKey;
    return QStringLiteral("KX57P/KX57PSN0002/") + storedKey;
}

// w x h for each a in [first, last]: sizes of one shape, ascending.
Sizes sixteenByNine(int first, int last)
{
    // Both ends count: 80 to 90 gives eleven sizes, from 1280x720 to 1440x810. Their
    // width-to-height quotients are identical, so the shape filter drops none and a shorter result
    // can come only from thinning.
    Sizes sizes;
    for (int a = first; a <= last; ++a)
        sizes << QSize(16 * a, 9 * a);
    return sizes;
}

Sizes pick(const Sizes &sizes, const QList<int> &indexes)
{
    // Lets an expected list be written as the positions that survive thinning; each index must lie
    // inside `sizes`.
    Sizes out;
    for (int index : indexes)
        out << sizes.at(index);
    return out;
}

} // namespace

class TestLvResolution : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void textForms_data();
    void textForms();
    void resolutionList_data();
    void resolutionList();
    void upright_data();
    void upright();
    void userWrite();
    void applyValues();

private:
    std::unique_ptr<LvMonitorModel> make(const QString &connector)
    {
        return makeKXModel(m_package, connector);
    }
    std::unique_ptr<LvMonitorModel> open(const QString &connector)
    {
        return openKXModel(m_package, connector);
    }
    // The module is handled as a plain QObject, so the tests reach it by property names and
    // string-based signals; a renamed property shows up at run time, not when compiling.
    static QObject *module(LvMonitorModel *model)
    {
        return model->property("resolution").value<QObject *>();
    }
    // Hands over what was recorded since the last call, so calling it and dropping the result
    // clears the record.
    QStringList takeEvents() { return takeResolutionEvents(m_analytics); }

    LvPackage *m_package = nullptr;
    AnalyticsEvents m_analytics;
};

void TestLvResolution::initTestCase()
{
    // Both names decide where a default-constructed QSettings keeps its values, so they must be
    // set before init first clears that store.
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(QStringLiteral("LvResolutionTest"));
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_analytics.start());
    // Stops the run early if the four offscreen screens arranged in main did not come up; the
    // connector names used below depend on them.
    QCOMPARE(QGuiApplication::screens().size(), 4);
    QString error;
    m_package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(m_package, qPrintable(error));
}

void TestLvResolution::init()
{
    // Must come before a test stores its own size, since a leftover one would be loaded by the
    // next model.
    QSettings().clear();
    // applyValues leaves the switch off, and the module reads it once in its constructor, so it
    // has to be on again before a model is made.
    XEnvironment::varRef(QStringLiteral("using.resolution")) = true;
    takeEvents();
}

void TestLvResolution::cleanup()
{
    XPlatform::setDeviceModel(QString());
    // The source set by resolutionList refers to a local list of that function, so it must not
    // stay installed after the test returns. QtTest runs cleanup after a failed test too.
    LvPlatform::setAvailableMonitorResolutionsSource({});
    // Work still posted to the main thread runs out here instead of showing up in the next test's
    // log or events.
    QVERIFY(settleMainThread());
}

void TestLvResolution::textForms_data()
{
    // `written` is the text made from `size`, not from `text`: a refused text does not come back
    // as it was but as -1x-1.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("written");

    QTest::newRow("blanks around") << " 1920x1080\t" << QSize(1920, 1080) << "1920x1080";
    QTest::newRow("upper-case X") << "1920X1080" << QSize(-1, -1) << "-1x-1";
    // The split looks for the lower-case letter alone, so this text stays in one piece and is
    // refused as a whole.
    QTest::newRow("another separator") << "1920*1080" << QSize(-1, -1) << "-1x-1";
    QTest::newRow("a lone number") << "1920" << QSize(-1, -1) << "-1x-1";
    QTest::newRow("three parts") << "1x2x3" << QSize(-1, -1) << "-1x-1";
    // A split into two parts is enough to be accepted; each part that is no number then reads 0,
    // which differs from the refused -1x-1.
    QTest::newRow("two parts, no numbers") << "axb" << QSize(0, 0) << "0x0";
    QTest::newRow("empty part kept") << "1920x" << QSize(1920, 0) << "1920x0";
    // 4294967296 is 2 to the power of 32. QString::toInt gives 0 for a number out of range,
    // neither a wrapped nor a clamped one, and the other part is kept.
    QTest::newRow("beyond 32 bits") << "4294967296x1080" << QSize(0, 1080) << "0x1080";
    // The x of the prefix splits as well: "0", "780" and "438" make three parts.
    QTest::newRow("hexadecimal is no number") << "0x780x438" << QSize(-1, -1) << "-1x-1";
}

void TestLvResolution::textForms()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(QString, written);
    QCOMPARE(LvResolution::fromString(text), size);
    QCOMPARE(LvResolution::toString(size), written);
}

void TestLvResolution::resolutionList_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("computer"); // empty: this platform's "Unknown"
    QTest::addColumn<Sizes>("desktop");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Sizes>("list");
    QTest::addColumn<bool>("askedDesktop");

    const QString ddc = QStringLiteral("DUMMY0");
    const QString panel = QStringLiteral("eDP-1");
    const Sizes four{QSize(2560, 1440), QSize(1920, 1080), QSize(1280, 1024), QSize(1280, 720)};
    // The largest size sets the shape 16:9, which drops 1280x1024 (5:4). 1280 * 720 is 921600,
    // exactly the minimum, so the comparison has to include equality.
    QTest::newRow("DDC/CI: the largest's shape, 1280x720 has just enough pixels")
        << ddc << QString() << four << true
        << Sizes{QSize(1280, 720), QSize(1920, 1080), QSize(2560, 1440)} << true;
    // 1024x576 has the right shape but only 589824 pixels. 1279x719 has 919601, just under the
    // limit, and is not quite 16:9 either.
    QTest::newRow("DDC/CI: too few pixels")
        << ddc << QString() << Sizes{QSize(1920, 1080), QSize(1024, 576), QSize(1279, 719)} << true
        << Sizes{QSize(1920, 1080)} << true;
    // The step is (11 - 1) / 9 = 1, so the first nine positions are taken in a row and the last is
    // added; position 9 is the one left out.
    QTest::newRow("DDC/CI: eleven thin to 0-8 and 10")
        << ddc << QString() << sixteenByNine(80, 90) << true
        << pick(sixteenByNine(80, 90), {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) << true;
    // Here the step is 19 / 9 = 2 in whole numbers. Eight steps end at position 16, and the jump
    // to 19 keeps the largest size on offer.
    QTest::newRow("DDC/CI: twenty thin to every second and the last")
        << ddc << QString() << sixteenByNine(80, 99) << true
        << pick(sixteenByNine(80, 99), {0, 2, 4, 6, 8, 10, 12, 14, 16, 19}) << true;
    QTest::newRow("DDC/CI: ten stay")
        << ddc << QString() << sixteenByNine(80, 89) << true << sixteenByNine(80, 89) << true;
    // Guards the empty case: the shape is taken from the last size, which an empty list does not
    // have.
    QTest::newRow("DDC/CI: the desktop offers none")
        << ddc << QString() << Sizes() << true << Sizes() << true;
    // The module gives up before it builds a list, hence the desktop is not even asked.
    QTest::newRow("no Resolution category: off, no list")
        << QStringLiteral("DP-3") << QString() << four << false << Sizes() << false;
    // 1366x768 is not exactly 16:9, and the two smaller sizes would go if the panel's list went
    // through the DDC/CI shape filter.
    QTest::newRow("built-in panel of a listed computer: its row, the desktop's ignored")
        << panel << QStringLiteral("MacBookAir6,1") << four << true
        << Sizes{QSize(1280, 720), QSize(1344, 756), QSize(1366, 768)} << false;
    QTest::newRow("built-in panel: a row without blanks after a comma")
        << panel << QStringLiteral("MacBookPro16,4") << four << true
        << Sizes{QSize(1152, 720), QSize(1344, 840), QSize(1536, 960), QSize(1792, 1120),
               QSize(2048, 1280)}
        << false;
    // Order is by pixel count: 921600, 1310720, 2073600, 3686400. 1280x1024 stays because the
    // shape filter does not apply to the panel.
    QTest::newRow("built-in panel of an unknown computer: the desktop's, sorted, not thinned")
        << panel << QString() << four << true
        << Sizes{QSize(1280, 720), QSize(1280, 1024), QSize(1920, 1080), QSize(2560, 1440)} << true;
    // The lower-case identifier matches no row, so the list stays empty and the desktop's single
    // size steps in.
    QTest::newRow("built-in panel: identifiers compare case-sensitively")
        << panel << QStringLiteral("macbookair6,1") << Sizes{QSize(1440, 900)} << true
        << Sizes{QSize(1440, 900)} << true;
}

void TestLvResolution::resolutionList()
{
    QFETCH(QString, connector);
    QFETCH(QString, computer);
    QFETCH(Sizes, desktop);
    QFETCH(bool, enabled);
    QFETCH(Sizes, list);
    QFETCH(bool, askedDesktop);

    // Must precede make: the identifier and the desktop's list are read while the model is set up,
    // and the list is not rebuilt later.
    XPlatform::setDeviceModel(computer);
    QStringList asked;
    LvPlatform::setAvailableMonitorResolutionsSource(
        [&asked, desktop](const MonitorInfoPtr &monitor, int) {
            asked << monitor->osMonitorID();
            return desktop;
        });
    std::unique_ptr<LvMonitorModel> model = make(connector);
    QVERIFY(model);
    QObject *resolution = module(model.get());
    QVERIFY(resolution);
    QCOMPARE(resolution->metaObject()->className(), "LvResolution");
    QCOMPARE(resolution->property("resolutionEnable").toBool(), enabled);
    QCOMPARE(resolution->property("resolutionList").value<Sizes>(), list);

    // Only a switched-on module follows geometry changes.
    LogCapture capture(QtInfoMsg);
    // The slot runs directly within this emit. The initial sync is still waiting for the event
    // loop, so the one counted line belongs to the geometry change.
    Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    QCOMPARE(LogCapture::messages().filter(QStringLiteral("[LvResolution] sync:")).size(),
        enabled ? 1 : 0);
    // Compares the whole list, so asking the desktop twice would fail as well as asking for the
    // wrong monitor.
    QCOMPARE(asked, askedDesktop ? QStringList{connector} : QStringList());
}

void TestLvResolution::upright_data()
{
    // Two sources decide the flag in turn: loading derives it from the stored size's shape, the
    // first sync replaces it with the screen's pivot.
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QSize>("loaded");
    QTest::addColumn<bool>("loadedUpright"); // before the first sync
    QTest::addColumn<bool>("upright"); // after it

    const QString landscape = QStringLiteral("DUMMY0");
    const QString portrait = QStringLiteral("DUMMY1");
    QTest::newRow("nothing stored: -1x-1 tells no shape, landscape screen")
        << landscape << QVariant() << QSize(-1, -1) << false << false;
    QTest::newRow("unreadable size stored: no shape either")
        << landscape << QVariant(QStringLiteral("wide")) << QSize(-1, -1) << false << false;
    QTest::newRow("a landscape size stored") << landscape << QVariant(QStringLiteral("2560x1440"))
                                             << QSize(2560, 1440) << false << false;
    QTest::newRow("an upright size stored, the screen stands upright")
        << portrait << QVariant(QStringLiteral("1080x1920")) << QSize(1080, 1920) << true << true;
    QTest::newRow("a landscape size stored, the screen was turned upright since")
        << portrait << QVariant(QStringLiteral("1920x1080")) << QSize(1920, 1080) << false << true;
    QTest::newRow("an upright size stored, the screen was turned back")
        << landscape << QVariant(QStringLiteral("1080x1920")) << QSize(1080, 1920) << true << false;
}

void TestLvResolution::upright()
{
    QFETCH(QString, connector);
    QFETCH(QVariant, stored);
    QFETCH(QSize, loaded);
    QFETCH(bool, loadedUpright);
    QFETCH(bool, upright);

    // An invalid variant means nothing stored. Writing it would create the key, and the row would
    // no longer test a missing setting.
    if (stored.isValid())
        QSettings().setValue(storedPath(connector), stored);
    LogCapture capture(QtInfoMsg);
    // The first sync reaches the main thread only when this test returns to the event loop.
    std::unique_ptr<LvMonitorModel> model = make(connector);
    QVERIFY(model);
    QObject *resolution = module(model.get());
    QCOMPARE(resolution->property("currentResolution").toSize(), loaded);
    QCOMPARE(resolution->property("isVertical").toBool(), loadedUpright);

    // Waiting here runs the event loop, which lets the posted sync through; settling afterwards
    // covers a sync posted just before the status changed.
    QTRY_COMPARE_WITH_TIMEOUT(
        model->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted, 60000);
    QVERIFY(settleMainThread());
    QCOMPARE(resolution->property("isVertical").toBool(), upright);
    // A flag that already matches the screen must stay silent, so rows with equal columns expect
    // no line at all.
    QCOMPARE(LogCapture::messages().filter(QStringLiteral("sync isVertical changed")),
        upright == loadedUpright
            ? QStringList()
            : QStringList{QStringLiteral("[LvResolution] sync isVertical changed: ")
                + (upright ? QStringLiteral("true") : QStringLiteral("false"))});
    // This desktop cannot tell the size: no reading, the stored one stays, nothing reported.
    QCOMPARE(resolution->property("currentResolution").toSize(), loaded);
    QCOMPARE(model->monitorSetting(storedKey), stored);
    QCOMPARE(takeEvents(), QStringList());
}

void TestLvResolution::userWrite()
{
    // Stored before the model opens, so the write below starts from a known size that differs from
    // it.
    QSettings().setValue(storedPath(QStringLiteral("DUMMY0")), QStringLiteral("2560x1440"));
    std::unique_ptr<LvMonitorModel> model = open(QStringLiteral("DUMMY0"));
    QVERIFY(model);
    QObject *resolution = module(model.get());
    QSignalSpy changed(resolution, SIGNAL(currentResolutionChanged()));
    QSignalSpy turned(resolution, SIGNAL(isVerticalChanged()));

    QVERIFY(resolution->setProperty("currentResolution", QSize(1080, 1920)));
    QCOMPARE(resolution->property("currentResolution").toSize(), QSize(1080, 1920));
    QCOMPARE(model->monitorSetting(storedKey), QVariant(QStringLiteral("1080x1920")));
    QCOMPARE(changed.count(), 1);
    // The write leaves the screen's shape to the next sync.
    QCOMPARE(resolution->property("isVertical").toBool(), false);
    QCOMPARE(turned.count(), 0);
    QCOMPARE(takeEvents(), QStringList{QStringLiteral("1080x1920|app_in_use")});

    // Writing the size already in use returns at once: no second signal and no second event.
    QVERIFY(resolution->setProperty("currentResolution", QSize(1080, 1920)));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(takeEvents(), QStringList());
}

void TestLvResolution::applyValues()
{
    QSettings().setValue(storedPath(QStringLiteral("DUMMY1")), QStringLiteral("1440x2560"));
    std::unique_ptr<LvMonitorModel> model = open(QStringLiteral("DUMMY1"));
    QVERIFY(model);
    QObject *resolution = module(model.get());
    QSignalSpy changed(resolution, SIGNAL(currentResolutionChanged()));
    QSignalSpy turned(resolution, SIGNAL(isVerticalChanged()));
    takeEvents();

    model->applyModuleValues();
    // The values are pushed on the monitor's queue; this empty synchronous task waits its turn
    // there, so the counts below are final.
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    // Both signals are expected although neither the size nor the flag changes: a restore
    // announces them regardless.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(turned.count(), 1);
    QCOMPARE(takeEvents(), QStringList{QStringLiteral("1440x2560|restore_backup")});

    // Switched off: a restore pushes nothing.
    XEnvironment::varRef(QStringLiteral("using.resolution")) = false;
    // A new model is needed, because the first one took the switch at its construction and would
    // not notice the change.
    std::unique_ptr<LvMonitorModel> off = open(QStringLiteral("DUMMY0"));
    QVERIFY(off);
    QVERIFY(!module(off.get())->property("resolutionEnable").toBool());
    QSignalSpy offChanged(module(off.get()), SIGNAL(currentResolutionChanged()));
    off->applyModuleValues();
    QVERIFY(off->dispatch()->sync(nullptr, {}));
    QCOMPARE(offChanged.count(), 0);
    QCOMPARE(takeEvents(), QStringList());
}

int main(int argc, char *argv[])
{
    // Offscreen screens with the connectors' names; DUMMY1 stands upright.
    QTemporaryDir folder;
    // The numbers are left edge, width and height. The screens stand side by side: DUMMY1 starts
    // at 1920, eDP-1 at 1920 + 1080 = 3000 and DP-3 at 3000 + 1440 = 4440. This has to come before
    // the application object, which picks its platform and screens when constructed.
    if (!PlatformTesting::useOffscreenScreens(folder.filePath(QStringLiteral("screens.json")),
            {{"DUMMY0", 0, 1920, 1080}, {"DUMMY1", 1920, 1080, 1920}, {"eDP-1", 3000, 1440, 900},
                {"DP-3", 4440, 1920, 1080}})) {
        return 1;
    }
    useSimulatedMonitors(RESOLUTION_SIM_FILE);
    QGuiApplication application(argc, argv);
    TestLvResolution test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvresolution.moc"
