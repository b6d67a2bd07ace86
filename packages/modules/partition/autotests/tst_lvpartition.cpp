/*
 * Runs the partition module against a simulated monitor and compares what it leaves behind:
 * settings, picture files, log lines, signals and analytics events. Values a test wants loaded go
 * through store() before a Rig is built, because building the Rig loads them. The tests then call
 * the module's setters or emit its view's signals as the editor would. init() empties the picture
 * folder and resets the monitors and events. takeEvents() drains what was recorded, so calls whose
 * result is dropped clear earlier events before the step under test.
 */
#include "lvpartition.h"

#include "eyecaretesting.h"
#include "logcapture.h"

#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Rig = EyeCareRig<LvPartition>;
using Type = LvPartitionView::PartitionType;

namespace {

const QString kx53n = QStringLiteral("DP-2");
// Cells as x,y,width,height in fractions of the screen: two side by side, the second starting at
// 0.5 and 0.5 wide.
const QStringList halves{QStringLiteral("0,0,0.5,1"), QStringLiteral("0.5,0,0.5,1")};

// The module's settings before the rig loads them: "<model>/<serial>/Partition/<key>".
void store(const SimMonitors &sims, const QString &key, const QVariant &value)
{
    const MonitorInfoPtr info = sims.info(kx53n);
    QSettings().setValue(
        QStringLiteral("%1/%2/Partition/%3").arg(info->modelName(), info->serialNumber(), key),
        value);
}

// In name order, as filesIn lists them.
QStringList pictureNames(const QString &name)
{
    // The plain .svg comes last: QDir::Name compares case-sensitively, so the O of the other three
    // sorts before the c of custom1. The lists are compared whole, order included.
    return {QStringLiteral("O_DP_%1_=active.svg").arg(name),
        QStringLiteral("O_DP_%1_=hover.svg").arg(name),
        QStringLiteral("O_DP_%1_=nor.svg").arg(name), name + QStringLiteral(".svg")};
}

QStringList filesIn(const QString &folder)
{
    // A folder that does not exist gives an empty list too, so a test that cares whether it was
    // made has to ask separately, as noSettings does.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QString snapshotFolder(const SimMonitors &sims)
{
    const MonitorInfoPtr info = sims.info(kx53n);
    // The trailing slash lets callers append a file name directly. Model and serial go in
    // unchanged, so this matches the module's folder only while the serial has no slash in it.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/images/partitions/%1/%2/").arg(info->modelName(), info->serialNumber());
}

} // namespace

// The partition module of a simulated KX53N: its settings, its pictures on disk, its events off
// the analytics hub.
class TestLvPartition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void noSettings();
    void serialCannotLeaveTheFolder();
    void missingPicturesMadeAgain();
    void saveAsSecondCustom();
    void deleteFirstCustom();
    // QTest pairs storedValues_data with storedValues by name: the first fills a table, the second
    // runs once for each row, with init() before each run.
    void storedValues_data();
    void storedValues();
    void setters_data();
    void setters();
    void typeChangeReportedAtClose();
    void exitWhileOn();
    void restore_data();
    void restore();
    void seriesModel();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvPartition::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvPartitionTest"), m_analytics));
}

void TestLvPartition::init()
{
    resetEyeCareTest(m_sims, m_analytics);
    // Pictures stay on disk after a test. Left there, custom1 pictures from one test would make
    // the empty folder checks of another fail.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .removeRecursively();
}

void TestLvPartition::noSettings()
{
    Rig r(*m_sims, kx53n);
    QCOMPARE(r.module->state(), false);
    QCOMPARE(r.module->type(), LvPartitionView::PartitionTypeHorizontal_1_1);
    QVERIFY(r.module->view());
    QVERIFY(!r.module->view()->availableTypes().contains(LvPartitionView::PartitionTypeCustom_1));
    QVERIFY(!r.module->view()->availableTypes().contains(LvPartitionView::PartitionTypeCustom_2));
    const QString folder = snapshotFolder(*m_sims);
    QCOMPARE(r.module->customImageFolder(), QUrl::fromLocalFile(folder));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(filesIn(folder), QStringList());
    QCOMPARE(r.module->snapshotPath(
                 LvPartitionView::PartitionTypeCustom_2, LvPartitionView::SnapshotTypeHovered),
        folder + QStringLiteral("O_DP_custom2_=hover.svg"));
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

// The serial number comes from the monitor: it names one folder, never a way out of it.
void TestLvPartition::serialCannotLeaveTheFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The serial is changed in a copy of the fixture. The check before the replacement matters
    // because replace() does nothing when the text is absent, and the test would then run with the
    // ordinary serial.
    QByteArray fixture = XS::loadData(QStringLiteral(KX_SIM_FILE));
    QVERIFY(fixture.contains("KX53NSN0001"));
    fixture.replace("KX53NSN0001", "../../../..");
    const QString file = folder.filePath(u"sim.json"_qs);
    QVERIFY(XS::saveData(file, fixture));
    SimMonitors sims(file);
    Rig r(sims, kx53n);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + u"/images/partitions/KX53N/"_qs;
    const QString pictures = r.module->customImageFolder().toLocalFile();
    // The three slashes of ../../../.. became underscores, so the name .._.._.._.. is a single
    // folder below KX53N and not a path upwards.
    QCOMPARE(pictures, base + u".._.._.._../"_qs);
    // Emitting the view's signal runs the module's save without opening the editor. The pictures
    // are looked for right after, so they must be written before the emit returns.
    Q_EMIT r.module->view()->customPartitionsChanged(
        LvPartitionView::PartitionTypeCustom_1, halves);
    QCOMPARE(filesIn(pictures), pictureNames(u"custom1"_qs));
}

void TestLvPartition::missingPicturesMadeAgain()
{
    store(*m_sims, QStringLiteral("custom1"), halves);
    const QString folder = snapshotFolder(*m_sims);
    QVERIFY(QDir().mkpath(folder));
    // Two of the four are there and stay as they are.
    for (const QString &name : {u"custom1.svg"_qs, u"O_DP_custom1_=nor.svg"_qs}) {
        QFile file(folder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    LogCapture log(QtInfoMsg);
    Rig r(*m_sims, kx53n);
    QCOMPARE(filesIn(folder), pictureNames(u"custom1"_qs));
    for (const QString &name : {u"custom1.svg"_qs, u"O_DP_custom1_=nor.svg"_qs})
        QCOMPARE(XS::loadData(folder + name), QByteArray("kept"));
    QVERIFY(XS::loadData(folder + u"O_DP_custom1_=hover.svg"_qs).contains("<svg"));
    QCOMPARE(log.messages().filter(u"missing snapshot"_qs),
        QStringList(
            2, u"[LvPartition] missing snapshot: LvPartitionView::PartitionTypeCustom_1"_qs));
    QCOMPARE(r.module->view()->layout(LvPartitionView::PartitionTypeCustom_1),
        (QList<QRectF>{{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}));
}

void TestLvPartition::saveAsSecondCustom()
{
    Rig r(*m_sims, kx53n);
    QSignalSpy typeSpy(r.module, &LvPartition::typeChanged);
    Q_EMIT r.module->view()->customPartitionsChanged(
        LvPartitionView::PartitionTypeCustom_2, halves);
    const QString folder = snapshotFolder(*m_sims);
    QCOMPARE(filesIn(folder), pictureNames(u"custom2"_qs));
    // Pictures and layout are saved by the time the emit returns; the type change waits for the
    // event loop, which the QTRY check below runs.
    QCOMPARE(QSettings().value(r.settingKey(u"custom2"_qs)).toStringList(), halves);
    // The type follows a moment later.
    QCOMPARE(typeSpy.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(r.module->type(), LvPartitionView::PartitionTypeCustom_2, 30000);
    QCOMPARE(typeSpy.size(), 1);
    // A literal number: settings already saved hold it, so renumbering the enum would give them
    // another meaning, and this check would fail.
    QCOMPARE(QSettings().value(r.settingKey(u"type"_qs)).toInt(), 12);
    // An event reads feature|action|trigger|layout, and a field without a value stays empty. The
    // module is off here, so the choice of a type counts as off_edit.
    QCOMPARE(takeEvents(m_analytics), strings({"desktop_partition|off_edit||"}));
}

void TestLvPartition::deleteFirstCustom()
{
    store(*m_sims, QStringLiteral("custom1"), halves);
    // The type in use is a built-in one, not the layout about to be removed; removing that layout
    // still puts the type back to halves.
    store(*m_sims, QStringLiteral("type"), int(LvPartitionView::PartitionTypeVertical_1_1));
    {
        Rig r(*m_sims, kx53n);
        QCOMPARE(r.module->type(), LvPartitionView::PartitionTypeVertical_1_1);
        QCOMPARE(filesIn(snapshotFolder(*m_sims)), pictureNames(u"custom1"_qs));
        r.module->view()->removeCustomPartitions(LvPartitionView::PartitionTypeCustom_1);
        QCOMPARE(r.module->type(), LvPartitionView::PartitionTypeHorizontal_1_1);
        QCOMPARE(filesIn(snapshotFolder(*m_sims)), QStringList());
        QCOMPARE(r.module->moduleSetting(u"custom1"_qs).toStringList(), QStringList());
    }
    // Loaded again: no layout.
    Rig again(*m_sims, kx53n);
    QVERIFY(
        !again.module->view()->availableTypes().contains(LvPartitionView::PartitionTypeCustom_1));
    QCOMPARE(again.module->type(), LvPartitionView::PartitionTypeHorizontal_1_1);
    QCOMPARE(filesIn(snapshotFolder(*m_sims)), QStringList());
}

void TestLvPartition::storedValues_data()
{
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<QStringList>("custom1");
    QTest::addColumn<int>("loaded"); // the type after loading
    QTest::addColumn<QStringList>("refused"); // the warnings

    // The stream operator of QTestData wants the exact type of the column, so enum values are
    // turned into int or QVariant first.
    const QVariant custom1 = int(LvPartitionView::PartitionTypeCustom_1);
    const int fallback = LvPartitionView::PartitionTypeHorizontal_1_1;
    // A restored backup brings every number as a double.
    QTest::newRow("type as a restored double")
        << QVariant(7.0) << QStringList() << 7 << QStringList();
    QTest::newRow("custom layout whole")
        << custom1 << halves << int(custom1.toInt()) << QStringList();
    QTest::newRow("type 999") << QVariant(999) << QStringList() << fallback
                              << QStringList{u"[LvPartition] stored type refused: 999"_qs};
    QTest::newRow("type -1") << QVariant(-1) << QStringList() << fallback
                             << QStringList{u"[LvPartition] stored type refused: -1"_qs};
    // 1e300 does not fit an int. Like 2.5, which is no whole number, and the text below, for which
    // toInt() gives 0, it has to be judged before it is converted.
    QTest::newRow("type 1e300") << QVariant(1e300) << QStringList() << fallback
                                << QStringList{u"[LvPartition] stored type refused: 1e+300"_qs};
    QTest::newRow("type 2.5") << QVariant(2.5) << QStringList() << fallback
                              << QStringList{u"[LvPartition] stored type refused: 2.5"_qs};
    QTest::newRow("type as text") << QVariant(u"fourths"_qs) << QStringList() << fallback
                                  << QStringList{u"[LvPartition] stored type refused: fourths"_qs};
    // 11 is a type the enum knows, but with no custom1 stored the view has no layout for it, so it
    // is refused like an unknown number.
    QTest::newRow("custom type without its layout")
        << custom1 << QStringList() << fallback
        << QStringList{u"[LvPartition] stored type refused: 11"_qs};
    // A refused layout gives two warnings in this order: first the view turns down the cell, then
    // the stored type 11 has no layout left to show.
    const QString typeRefused = u"[LvPartition] stored type refused: 11"_qs;
    const QString layoutRefused = u"[LvPartitionView] custom layout refused: "
                                  u"LvPartitionView::PartitionTypeCustom_1 cell "_qs;
    QTest::newRow("cell width 1e300")
        << custom1 << QStringList{u"0,0,1e300,1"_qs} << fallback
        << QStringList{layoutRefused + u"0,0,1e300,1"_qs, typeRefused};
    QTest::newRow("cell height infinite")
        << custom1 << QStringList{u"0,0,1,inf"_qs} << fallback
        << QStringList{layoutRefused + u"0,0,1,inf"_qs, typeRefused};
    QTest::newRow("cell x not a number")
        << custom1 << QStringList{u"nan,0,1,1"_qs} << fallback
        << QStringList{layoutRefused + u"nan,0,1,1"_qs, typeRefused};
    QTest::newRow("cell y negative") << custom1 << QStringList{u"0,-0.5,1,1"_qs} << fallback
                                     << QStringList{layoutRefused + u"0,-0.5,1,1"_qs, typeRefused};
    QTest::newRow("cell x beyond the screen")
        << custom1 << QStringList{u"0,0,1,1"_qs, u"2,0,1,1"_qs} << fallback
        << QStringList{layoutRefused + u"2,0,1,1"_qs, typeRefused};
    // Every cell here is valid by itself; it is the number that is refused. The limit is 64, so 65
    // is the smallest count over it, and the warning gives the count instead of a cell.
    QTest::newRow("more cells than any layout")
        << custom1 << QStringList(LvPartitionView::MaxCustomCells + 1, u"0,0,1,1"_qs) << fallback
        << QStringList{u"[LvPartitionView] custom layout refused: "
                       u"LvPartitionView::PartitionTypeCustom_1 65 cells"_qs,
               typeRefused};
}

// Stored values come back from a backup too: a type the view does not have and cells that no
// screen holds are refused where they are read; the module keeps its defaults.
void TestLvPartition::storedValues()
{
    QFETCH(QVariant, type);
    QFETCH(QStringList, custom1);
    QFETCH(int, loaded);
    QFETCH(QStringList, refused);

    store(*m_sims, QStringLiteral("type"), type);
    if (!custom1.isEmpty())
        store(*m_sims, QStringLiteral("custom1"), custom1);
    LogCapture log(QtWarningMsg);
    Rig r(*m_sims, kx53n);
    QCOMPARE(int(r.module->type()), loaded);
    QCOMPARE(int(r.module->view()->type()), loaded);
    QCOMPARE(log.messages().filter(u"refused"_qs), refused);
    // True for the one row with a layout and no warning. In the others there are no pictures
    // either, as a refused layout must not leave files behind.
    const bool layoutKept = refused.isEmpty() && !custom1.isEmpty();
    QCOMPARE(r.module->view()->availableTypes().contains(LvPartitionView::PartitionTypeCustom_1),
        layoutKept);
    QCOMPARE(
        filesIn(snapshotFolder(*m_sims)), layoutKept ? pictureNames(u"custom1"_qs) : QStringList());
}

void TestLvPartition::setters_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QStringList>("events");

    // The analytics layer sends this action's custom events without a trigger.
    QTest::newRow("the current type while off: nothing")
        << false << int(LvPartitionView::PartitionTypeHorizontal_1_1) << QStringList()
        << QStringList();
    QTest::newRow("another type while off: edited off")
        << false << int(LvPartitionView::PartitionTypeHorizontal_2_2)
        << strings({"[LvPartition] setType: LvPartitionView::PartitionTypeHorizontal_2_2"})
        << strings({"desktop_partition|off_edit||"});
    // Switching on reports the layout in use at that moment, h_half. The change of type that
    // follows adds no event here; typeChangeReportedAtClose covers how it gets reported.
    QTest::newRow("switched on, another type: no type event")
        << true << int(LvPartitionView::PartitionTypeHorizontal_1_1_1)
        << strings({"[LvPartition] setState: true",
               "[LvPartition] setType: LvPartitionView::PartitionTypeHorizontal_1_1_1"})
        << strings({"desktop_partition|on|app_in_use|h_half"});
}

void TestLvPartition::setters()
{
    QFETCH(bool, on);
    QFETCH(int, type);
    QFETCH(QStringList, logs);
    QFETCH(QStringList, events);

    Rig r(*m_sims, kx53n);
    QSignalSpy stateSpy(r.module, &LvPartition::stateChanged);
    LogCapture log(QtInfoMsg);
    r.module->setState(on);
    r.module->setType(Type(type));
    QCOMPARE(log.messages().filter(u"[LvPartition]"_qs), logs);
    QCOMPARE(takeEvents(m_analytics), events);
    QCOMPARE(stateSpy.size(), on ? 1 : 0);
    QCOMPARE(r.module->view()->type(), Type(type));
    QCOMPARE(QSettings().value(r.settingKey(u"state"_qs), false).toBool(), on);
    // The first row changes nothing, so its type may never have been stored, and toInt() of a
    // missing value would give 0.
    if (!logs.isEmpty())
        QCOMPARE(QSettings().value(r.settingKey(u"type"_qs)).toInt(), type);
}

void TestLvPartition::typeChangeReportedAtClose()
{
    Rig r(*m_sims, kx53n);
    r.module->setState(true);
    // The snapshot keeps the values from before the change. The report compares it with the values
    // at the time of the call, so taking it after setType would report nothing, as the second half
    // shows.
    r.module->takePropertySnapshot();
    r.module->setType(LvPartitionView::PartitionTypeHorizontal_2_2);
    takeEvents(m_analytics);
    r.module->onFireUpdateSettingEventRequested(
        r.module->propertySnapshot(), LvDataCollection::SOURCE_USER);
    QCOMPARE(takeEvents(m_analytics), strings({"desktop_partition|on_update_setting||fourths"}));
    // The same type again reports nothing.
    r.module->takePropertySnapshot();
    r.module->onFireUpdateSettingEventRequested(
        r.module->propertySnapshot(), LvDataCollection::SOURCE_USER);
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

void TestLvPartition::exitWhileOn()
{
    Rig r(*m_sims, kx53n);
    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics), QStringList());
    r.module->setState(true);
    takeEvents(m_analytics);
    r.module->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics), strings({"desktop_partition|off|app_exit|"}));
}

void TestLvPartition::restore_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("skipLaunchTime");
    QTest::addColumn<QStringList>("events");
    // The state stays off and an event is still expected. It is also the one row where the launch
    // time is skipped; a state of on before or after makes that false.
    QTest::newRow("off and off: skipped launch time")
        << false << false << true << strings({"desktop_partition|off|restore_backup|"});
    QTest::newRow("off, restored on")
        << false << true << false << strings({"desktop_partition|on|restore_backup|h_half"});
    QTest::newRow("on, restored off")
        << true << false << false << strings({"desktop_partition|off|restore_backup|"});
}

void TestLvPartition::restore()
{
    QFETCH(bool, before);
    QFETCH(bool, restored);
    QFETCH(bool, skipLaunchTime);
    QFETCH(QStringList, events);

    // The first store is the state the module starts with; the second one, made while the Rig
    // lives, plays the restored backup, which loadSettings then reads.
    store(*m_sims, QStringLiteral("state"), before);
    Rig r(*m_sims, kx53n);
    store(*m_sims, QStringLiteral("state"), restored);
    r.module->loadSettings();
    takeEvents(m_analytics);
    QSignalSpy stateSpy(r.module, &LvPartition::stateChanged);
    QSignalSpy typeSpy(r.module, &LvPartition::typeChanged);
    LogCapture log(QtInfoMsg);
    // The lambda holds r by reference, so it has to run before r goes away; settle() stands
    // between the post and the checks for that.
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    QCOMPARE(r.module->state(), restored);
    // One signal in each row, including off to off: applying announces the state whether or not it
    // changed.
    QTRY_COMPARE_WITH_TIMEOUT(stateSpy.size(), 1, 30000);
    QCOMPARE(typeSpy.size(), 1);
    QCOMPARE(r.model->skipApplyValuesWithLaunchTime(r.module), skipLaunchTime);
    QCOMPARE(takeEvents(m_analytics), events);
    QCOMPARE(log.messages().filter(u"[LvPartition]"_qs), strings({"[LvPartition] apply values"}));
}

// The series' model makes the module as a typed property, with its overlay on the monitor.
void TestLvPartition::seriesModel()
{
    const std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx53n);
    QVERIFY(monitor);
    auto *module = monitor->property("partition").value<LvPartition *>();
    QVERIFY(module);
    QVERIFY(module->view());
    // The editor's cursors are the package's images, pointing from their centre.
    for (const QCursor &cursor :
        {module->view()->upDownCursor(), module->view()->leftRightCursor()}) {
        const QPixmap image = cursor.pixmap();
        // Without this check a null pixmap of size 0 would put the expected centre at 0,0.
        QVERIFY(!image.isNull());
        QCOMPARE(cursor.hotSpot(), QPoint(image.width() / 2, image.height() / 2));
    }
    QCOMPARE(module->parametersStrings(), strings({"h_half"}));
    // The first connection reports a feature that is on.
    module->setState(true);
    takeEvents(m_analytics);
    monitor->setFirstTimeConnected(true);
    QCOMPARE(module->syncPeriodically(), nullptr);
    monitor->setFirstTimeConnected(false);
    QCOMPARE(takeEvents(m_analytics), strings({"desktop_partition|on|first_launch|h_half"}));
}

int main(int argc, char *argv[])
{
    // Qt Quick chooses its renderer when the first window needs one, so the variable is set before
    // anything else. The software renderer needs no OpenGL.
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    TestLvPartition test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvpartition.moc"
