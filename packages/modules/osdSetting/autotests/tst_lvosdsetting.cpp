/*
 * Checks the on-screen-menu module from definition file to wire traffic. The reading tests put a
 * bare module on a fixture model and call readSchemaExt() directly, flattening the functions it
 * makes into strings. The other tests work through OsdRig or openSeriesModel() on the simulated
 * monitors in m_sims, and compare the text of the reads and writes or the analytics events. Those
 * tests depend on order: the monitor set is chosen first, stored values are written next, and only
 * then is the module built. Both shared members are reset before every data row.
 */
#include "lvosdsetting.h"

#include "hostilexml.h"
#include "logcapture.h"
#include "osdtesting.h"

#include <QMetaProperty>
#include <QResource>
#include <QTest>

namespace {

// Property names as the meta-object spells them, which is not always how the functions are named:
// the property "usbcAwake" belongs to the function "usbCAwake", and "zpr" to "zPR". withoutFile()
// looks each one up, so a misspelled entry fails there.
const char *const optionProperties[] = {"language", "resolutionNotice", "displayMode", "zpr",
    "autoPowerOff", "powerLedIndicator", "inputAutoSwitch", "quickInputAutoScan",
    "alwaysOnPowerCharging", "powerOnCharging", "standbyCharging", "powerOffCharging",
    "usbcConfiguration", "usbcAwake", "deepSleep", "rgbPcRange", "backlightControl", "freeSync"};

// Hints from a table row's literals.
QVariantMap hints(std::initializer_list<std::pair<const char *, const char *>> items)
{
    // Values stay strings even where they are numbers, so an expected width is "2560". A name
    // given twice keeps its last value, because insert() replaces.
    QVariantMap out;
    for (const auto &[name, value] : items)
        out.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return out;
}

QString hex(int value)
{
    // Lower case without padding: 32 gives "0x20" and 4 gives "0x4". Expected strings have to be
    // written the same way.
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

// "kind name on|off values": the values are offValue/onValue, the masks, or the entries.
QString describe(const LvOsdFunction *function)
{
    // Stays empty for a function that none of the three casts matches, so such a function shows up
    // in a comparison as a name and state with nothing behind them.
    QString values;
    if (const auto *onOff = qobject_cast<const LvOsdOnOffFunction *>(function)) {
        values = QStringLiteral("onoff %1/%2").arg(onOff->offValue()).arg(onOff->onValue());
    } else if (const auto *flag = qobject_cast<const LvOsdFlagOnOffFunction *>(function)) {
        values = QStringLiteral("flag ") + hex(flag->onFlag());
        // The off mask is shown only where the function has one: "flag 0x20/0x10" has separate on
        // and off masks, "flag 0x4" has the on mask alone.
        if (!flag->isOnFlagOnly())
            values += u'/' + hex(flag->offFlag());
    } else if (const auto *choice = qobject_cast<const LvOsdChoiceFunction *>(function)) {
        // Entries are printed in list order with decimal values, and repeated names are kept.
        // "Full=0,Limited=1,Auto=0,Full=2" therefore proves that the reader does not merge
        // duplicates.
        QStringList entries;
        for (const auto &[name, value] : choice->entries())
            entries << QStringLiteral("%1=%2").arg(name).arg(value);
        values = QStringLiteral("choice ") + entries.join(u',');
    }
    // The overload taking three strings fills all places in one pass, so a percent sign inside a
    // name or value is not taken for a further place marker.
    return QStringLiteral("%1 %2 %3")
        .arg(function->name(), function->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"),
            values);
}

QStringList describeAll(const LvOsdSetting *module)
{
    QStringList out;
    // A const copy keeps the range-based loop from detaching the list. The pointers remain the
    // module's and must not be deleted by the caller.
    const QList<LvOsdFunction *> functions = module->functions();
    for (const LvOsdFunction *function : functions)
        out << describe(function);
    return out;
}

// For shipped files, where shipped() checks the list order by name and picks out a few functions
// for their values.
QStringList names(const LvOsdSetting *module)
{
    QStringList out;
    const QList<LvOsdFunction *> functions = module->functions();
    for (const LvOsdFunction *function : functions)
        out << function->name();
    return out;
}

} // namespace

// The on-screen-menu module: its definition files (shipped and fixtures), the links between
// options, its analytics, and its place in the series' model.
class TestLvOsdSetting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest finds these slots by name. It runs initTestCase() once, init() before every test
    // function and every data row, and pairs each "_data" slot with the test of the same name.
    void initTestCase();
    void init();
    void reader_data();
    void reader();
    void refused_data();
    void refused();
    void fixtureSlots();
    void shipped_data();
    void shipped();
    void withoutFile();
    void links_data();
    void links();
    void backlightForcesPictureSync();
    void analytics_data();
    void analytics();
    void seriesModel();

private:
    // Set up afresh by init(). A test that needs the fixture monitor puts another set in its
    // place, and must do so before it stores values or builds a rig.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvOsdSetting::initTestCase()
{
    // A failure here makes QtTest skip all the test functions, so none of them runs against a
    // half-prepared environment.
    QVERIFY(startEyeCareTest(QStringLiteral("LvOsdSettingTest"), m_analytics));
}

void TestLvOsdSetting::init()
{
    resetEyeCareTest(m_sims, m_analytics);
}

// Fixture definition files of fixture models (no monitor behind them): every function read, in
// file order.
void TestLvOsdSetting::reader_data()
{
    // Each row must stream its values in the order and with the types of these columns.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("functions");

    // Besides the values this pins three rules. On/off values need not be 0 and 1 (inputAutoSwitch
    // uses 2/5), a function switched off in the file is still listed, and a repeated Name yields
    // two functions, as the two freeSync entries show. powerOnCharging is missing because it has
    // no Flag element, which fixtureSlots() covers.
    QTest::newRow("every rule of the file")
        << "OSDFIX"
        << strings({"powerLedIndicator on onoff 0/1", "inputAutoSwitch on onoff 2/5",
               "quickInputAutoScan on choice Fast=1,Slow=2", "alwaysOnPowerCharging on onoff 0/1",
               "standbyCharging on flag 0x4", "powerOffCharging on flag 0x8",
               "usbCAwake on onoff 0/1", "deepSleep on flag 0x20",
               "rgbPcRange on choice Full=0,Limited=1,Auto=0,Full=2",
               "language off choice English=2", "zPR on choice Off=8,High=30,Premium=0",
               "freeSync on onoff 0/1", "freeSync off onoff 0/1"});
    QTest::newRow("a Function right after the root tag, and one inside another element")
        << "OSDTIGHT" << strings({"zPR on choice Off=0", "freeSync on onoff 0/1"});
    QTest::newRow("prefixes no declaration names: namespaces are not processed")
        << "OSDPREFIX" << strings({"freeSync on onoff 0/1"});
    // This row and the next are the accepted side of the limits; the OSDDEEP and OSDWIDE rows in
    // refused_data() are the rejected side. A changed limit needs both sides changed.
    QTest::newRow("a Function at the deepest level read")
        << "OSDNESTED" << strings({"freeSync on onoff 0/1"});
    QTest::newRow("as many attributes on an element as the bound")
        << "OSDROOMY" << strings({"freeSync on onoff 0/1"});
    QTest::newRow("US-ASCII named") << "OSDASCII" << strings({"freeSync on onoff 0/1"});
    QTest::newRow("UTF-16BE with a byte order mark, UTF-16 named")
        << "OSDUTF16" << strings({"freeSync on onoff 0/1"});
}

void TestLvOsdSetting::reader()
{
    QFETCH(QString, model);
    QFETCH(QStringList, functions);

    LvMonitorModel monitor(model);
    // Not deleted here: the module is left to the model it is given.
    auto *module = new LvOsdSetting(&monitor);
    // Has to exist before the read to catch its warnings. They are not compared in this test,
    // since the OSDFIX row does log one.
    LogCapture log(QtWarningMsg);
    // The argument is empty because the definition is found by the model's name, as in
    // :/schema/osdSetting/OSDFIX_osd.xml.
    module->readSchemaExt(QByteArray());
    QCOMPARE(describeAll(module), functions);
    QVERIFY(module->isEnabled());
    QVERIFY(module->property("enabled").toBool());
}

// Definition files beyond the reader's bounds, or that the reader stops on, are refused whole,
// before any function is made: the reader recurses once per level, holds the whole file and
// checks each attribute of an element against the ones before it.
void TestLvOsdSetting::refused_data()
{
    // The last column is a qint64, and QtTest insists on the exact type, so rows write qint64(0)
    // rather than a plain 0.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<qint64>("packed"); // a definition registered in a pack that says it unpacks
                                        // to this many bytes; 0: the test's own resources

    QTest::newRow("one level deeper than the bound")
        << "OSDDEEP"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDDEEP_osd.xml nested "
           "deeper than 64"
        << qint64(0);
    // The limit is 1024 * 1024 = 1048576 bytes.
    QTest::newRow("one byte larger than the bound")
        << "OSDHUGE"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDHUGE_osd.xml larger "
           "than 1048576 bytes"
        << qint64(0);
    // The size limit alone would let this file through. Checking each attribute against those
    // before it would take about 7.4 billion comparisons for 121,680 attributes, but at most
    // 32,640 for the 256 allowed.
    QTest::newRow("121,680 attributes on one element within the size bound")
        << "OSDWIDE"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDWIDE_osd.xml more "
           "than 256 attributes on one element"
        << qint64(0);
    // The reader decodes the file in the encoding it names, where "=" may be "+AD0-".
    QTest::newRow("UTF-7, 257 attributes on one element")
        << "OSDUTF7"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDUTF7_osd.xml declares "
           "the encoding UTF-7, which is not read"
        << qint64(0);
    // The bounds are checked on the text that is parsed.
    QTest::newRow("UTF-7 spelled with a character reference, 300 attributes")
        << "OSDREF"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDREF_osd.xml declares "
           "its encoding in other than a plain name"
        << qint64(0);
    QTest::newRow("a UTF-16 declaration that never closes, as large as the bound")
        << "OSDOPEN16"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDOPEN16_osd.xml holds a "
           "malformed XML declaration"
        << qint64(0);
    // With no encoding named, the bytes are decoded as UTF-8, and a failure to decode refuses the
    // file instead of replacing characters.
    QTest::newRow("Latin-1 bytes without a name")
        << "OSDLATIN"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDLATIN_osd.xml does not "
           "decode as UTF-8"
        << qint64(0);
    // Its declarations would add attributes to every element they name.
    // A definition that breaks off would offer a part of the monitor's options as all of them.
    QTest::newRow("a file that breaks off")
        << "OSDCUT"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDCUT_osd.xml line 6, "
           "column 28: Premature end of document."
        << qint64(0);
    // The position and wording are the XML parser's own, so editing the fixture's lines means
    // updating the numbers expected here.
    QTest::newRow("a mismatched end tag")
        << "OSDBROKEN"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDBROKEN_osd.xml line "
           "6, column 12: Opening and ending tag mismatch."
        << qint64(0);
    // Opening a compressed resource unpacks it whole.
    QTest::newRow("a definition in a pack that unpacks to 512 MiB")
        << "OSDPACKED"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDPACKED_osd.xml larger "
           "than 1048576 bytes"
        << qint64(512) * 1024 * 1024;
    QTest::newRow("a document type declaration")
        << "OSDTYPE"
        << "[LvOsdSetting] definition file refused: :/schema/osdSetting/OSDTYPE_osd.xml holds a "
           "document type declaration"
        << qint64(0);
}

void TestLvOsdSetting::refused()
{
    QFETCH(QString, model);
    QFETCH(QString, warning);
    QFETCH(qint64, packed);

    // Lives to the end of the function because a registered resource is read in place from this
    // buffer, not from a copy.
    QByteArray pack;
    if (packed > 0) {
        // The content is a small valid definition, so only the size the pack claims can get it
        // refused. 512 MiB is 536870912, which fits the quint32.
        pack = HostileXml::resourcePack(model + QStringLiteral("_osd.xml"),
            "<OsdSetting><Function Name='FreeSync' Enabled='on'/></OsdSetting>", quint32(packed));
        // The root plus the file name in the pack gives the path the module looks for.
        // Unregistering must name the same data and the same root.
        QVERIFY(QResource::registerResource(reinterpret_cast<const uchar *>(pack.constData()),
            QStringLiteral("/schema/osdSetting")));
    }
    LvMonitorModel monitor(model);
    auto *module = new LvOsdSetting(&monitor);
    LogCapture log(QtWarningMsg);
    module->readSchemaExt(QByteArray());
    // Done ahead of the comparisons, because a failing QCOMPARE returns at once and would leave a
    // registration pointing at freed memory. It also succeeds only if nothing still holds the
    // resource open.
    if (!pack.isEmpty()) {
        QVERIFY(QResource::unregisterResource(reinterpret_cast<const uchar *>(pack.constData()),
            QStringLiteral("/schema/osdSetting")));
    }
    // The whole log is compared, so a second warning fails the test as surely as a missing one.
    QCOMPARE(log.messages(), QStringList{warning});
    // A refusal must leave no trace: no functions, an empty slot, a disabled module and no
    // periodic batch.
    QVERIFY(module->functions().isEmpty());
    QVERIFY(!module->freeSync());
    QVERIFY(!module->isEnabled());
    QVERIFY(!module->syncPeriodically());
}

// The fixture model's slots: a flag option without a Flag element is left out with a warning, a
// repeated Name is held by the later function, hints keep their last value.
void TestLvOsdSetting::fixtureSlots()
{
    LvMonitorModel monitor(QStringLiteral("OSDFIX"));
    auto *module = new LvOsdSetting(&monitor);
    LogCapture log(QtWarningMsg);
    module->readSchemaExt(QByteArray());

    // The slot is checked twice, through the C++ getter and through the property that QML reads.
    QVERIFY(!module->powerOnCharging());
    QVERIFY(!osdFunction(module, "powerOnCharging"));
    QCOMPARE(LogCapture::messages(),
        strings({"[LvOsdSetting] flag option without a Flag element skipped: PowerOnCharging"}));
    QVERIFY(module->powerOffCharging());
    // Both freeSync functions are in the list, but the slot points to the later one, which also
    // brings its own enabled state and hints.
    QCOMPARE(module->freeSync(), module->functions().last());
    QVERIFY(!module->freeSync()->isEnabled());
    QCOMPARE(module->freeSync()->extraHint(), hints({{"Note", "second"}}));
    QCOMPARE(module->language()->property("enabled"), QVariant(false));
    // Options the file does not mention have null slots, so callers must test for null before use.
    for (const char *property : {"resolutionNotice", "displayMode", "autoPowerOff",
             "usbcConfiguration", "backlightControl"})
        QVERIFY2(!osdFunction(module, property), property);
    // The module is the parent of every function, which is what frees them along with it.
    for (LvOsdFunction *function : module->functions())
        QCOMPARE(function->parent(), module);
}

void TestLvOsdSetting::shipped_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QStringList>("functions");
    QTest::addColumn<QStringList>("usbcValues");
    QTest::addColumn<QVariantMap>("usbcHints");

    // The order matters twice: it is the order of the functions in the list and the order in which
    // the batch reads them in shipped().
    const QStringList both = strings({"language", "inputAutoSwitch", "usbCConfiguration",
        "usbCAwake", "standbyCharging", "powerOnCharging", "powerOffCharging", "deepSleep", "zPR"});
    QTest::newRow("KX53N")
        << kx53n << both << strings({"USB3.2Gen1", "USB2.0"})
        << hints({{"USB3.2Gen1_Resolution_Width", "2560"}, {"USB3.2Gen1_Resolution_Height", "1440"},
               {"USB3.2Gen1_RefreshRate", "60"}, {"USB2.0_Resolution_Width", "2560"},
               {"USB2.0_Resolution_Height", "1440"}, {"USB2.0_RefreshRate", "144"}});
    QTest::newRow("KX57PW: back-light control last")
        << kx57pw << both + strings({"backlightControl"}) << strings({"USB3.1Gen2", "USB2.0"})
        << hints({{"USB3.1Gen2_Resolution_Width", "3840"}, {"USB3.1Gen2_Resolution_Height", "2560"},
               {"USB3.1Gen2_RefreshRate", "30"}, {"USB2.0_Resolution_Width", "3840"},
               {"USB2.0_Resolution_Height", "2560"}, {"USB2.0_RefreshRate", "120"}});
}

void TestLvOsdSetting::shipped()
{
    QFETCH(QString, connector);
    QFETCH(QStringList, functions);
    QFETCH(QStringList, usbcValues);
    QFETCH(QVariantMap, usbcHints);

    OsdRig r(*m_sims, connector);
    QVERIFY(r.module->isEnabled());
    QCOMPARE(names(r.module), functions);
    for (const LvOsdFunction *function : r.module->functions())
        QVERIFY(function->isEnabled());

    QCOMPARE(r.module->language()->values(),
        strings({"English", "French", "German", "Italian", "Spanish", "Polish", "Czech",
            "Hungarian", "Romanian", "Dutch", "Russian", "Swedish", "Portuguese", "Japanese",
            "TraditionalChinese", "SimplifiedChinese", "Arabic", "Korean", "Ukrainian", "Bulgarian",
            "Greek"}));
    // The index counts from 0, so 5 is the sixth language. Its value 0x1E is 30, showing that
    // entry values do not follow list positions.
    QCOMPARE(r.module->language()->entries().at(5), qMakePair(QStringLiteral("Polish"), 0x1E));
    QCOMPARE(r.module->language()->property("values").toStringList().size(), 21);
    QCOMPARE(r.module->usbcConfiguration()->values(), usbcValues);
    QCOMPARE(r.module->usbcConfiguration()->property("extraHint").toMap(), usbcHints);
    QCOMPARE(r.module->usbcAwake()->extraHint(), hints({{"Ports", "USB-C"}}));
    QCOMPARE(describe(r.module->deepSleep()), QStringLiteral("deepSleep on flag 0x20/0x10"));
    QCOMPARE(describe(r.module->zpr()), QStringLiteral("zPR on choice Off=0,High=1,Premium=2"));
    QCOMPARE(describe(r.module->standbyCharging()), QStringLiteral("standbyCharging on flag 0x4"));

    // The batch reads every function in list order.
    std::unique_ptr<LvSyncTasks> batch(r.module->syncPeriodically());
    QVERIFY(batch);
    QCOMPARE(batch->name(), QStringLiteral("LvOsdSetting"));
    // The batch belongs to the caller. This one is only inspected and is dropped without being
    // run; the traffic compared below comes from r.sync().
    batch.reset();
    // Three options share code 68, so the expected text holds four reads of it: standby charging,
    // power-on charging, standby charging again because of the link, then power-off charging. The
    // value 2 has the power-on bit set and the standby bit 0x4 clear.
    QVERIFY(r.sync());
    // Power-on charging found on: standby charging is read once more right behind it.
    QString expected = QStringLiteral("rcc=2/255 rf6=1/255 r69=1/255 r6a=0/255 r68=2/255 "
                                      "r68=2/255 r68=2/255 r68=2/255 rd6=1/255 rf0=0/255");
    // Back-light control is the last function of this model, so its read comes at the very end.
    if (connector == kx57pw)
        expected += QStringLiteral(" r13=0/2");
    QCOMPARE(r.wire(), expected);
}

// A model without a definition file: disabled, every option null; no batch, and loading,
// applying and a first connection do nothing.
void TestLvOsdSetting::withoutFile()
{
    // Written before the rig is built, so that there is a stored value to load, which the module
    // must then ignore.
    QSettings().setValue(
        QStringLiteral("KX51N/%1/OsdSetting/language").arg(m_sims->info(kx51n)->serialNumber()),
        QStringLiteral("German"));
    OsdRig r(*m_sims, kx51n);
    QVERIFY(!r.module->isEnabled());
    QVERIFY(r.module->functions().isEmpty());
    for (const char *property : optionProperties) {
        // The properties exist even when no option does. They are constant, so QML gets null once
        // and expects no change signal.
        const int index = r.module->metaObject()->indexOfProperty(property);
        QVERIFY2(index >= 0, property);
        QVERIFY(r.module->metaObject()->property(index).isConstant());
        QVERIFY2(!osdFunction(r.module, property), property);
    }
    QVERIFY(!r.module->syncPeriodically());
    QVERIFY(!r.sync(true));
    r.module->loadSettings();
    // The calls run through the model's dispatch, with the first-connection flag raised just
    // around them, so syncAtBeginning() is tried in the case where it would have work to do.
    QVERIFY(r.model->dispatch()->sync(nullptr, [&r] {
        r.model->setFirstTimeConnected(true);
        r.module->syncAtBeginning();
        r.module->applyValues();
        r.model->setFirstTimeConnected(false);
    }));
    QCOMPARE(r.wire(), QString());
    QCOMPARE(takeEvents(m_analytics), QStringList());
}

// One option changed through QML; the wire shows the other options it touches. Each row: the
// fixture model or KX53N, the values stored and on the monitor, the option set.
void TestLvOsdSetting::links_data()
{
    QTest::addColumn<bool>("fixture");
    QTest::addColumn<QStringList>("stored"); // name=value
    QTest::addColumn<QList<int>>("monitor"); // code, value pairs
    QTest::addColumn<QString>("property");
    QTest::addColumn<bool>("state");
    QTest::addColumn<QString>("wire");

    // Always-on charging is stored as on and the monitor reports 1, its on value in the fixture,
    // so after the two re-reads it is switched off with w68=0.
    QTest::newRow("USB-C awake off while always-on charging is on: charging re-read, then off")
        << true << strings({"usbCAwake=true", "alwaysOnPowerCharging=true"})
        << QList<int>{0x6A, 1, 0x68, 1} << "usbcAwake" << false
        << "w6a=0 r68=1/255 r68=1/255 w68=0";
    // 12 is 0x4 + 0x8, the fixture's standby and power-off masks. The code is not zero, yet
    // always-on charging is off, so no write follows.
    QTest::newRow("USB-C awake off while always-on charging is off: only the re-reads")
        << true << strings({"usbCAwake=true", "alwaysOnPowerCharging=false"})
        << QList<int>{0x6A, 1, 0x68, 0x0C} << "usbcAwake" << false << "w6a=0 r68=12/255 r68=12/255";
    QTest::newRow("USB-C awake on: the re-reads, always-on charging left alone")
        << true << strings({"usbCAwake=false", "alwaysOnPowerCharging=true"})
        << QList<int>{0x6A, 0, 0x68, 1} << "usbcAwake" << true << "w6a=1 r68=1/255 r68=1/255";
    // A flag option reads its code before writing, since other options keep their bits there: 0
    // with the power-on bit added is 2. The last read is standby charging following the change.
    QTest::newRow("power-on charging changed: standby charging re-read")
        << false << strings({"powerOnCharging=false"}) << QList<int>{0x68, 0} << "powerOnCharging"
        << true << "r68=0/255 w68=2 r68=2/255";
    // A monitor value of -1 makes the read fail, shown as "r68!". Without the current bits there
    // is nothing to combine the flag with, so the write is left out.
    QTest::newRow("a failed read before the write: nothing changed, no re-read")
        << false << strings({"powerOnCharging=false"}) << QList<int>{0x68, -1} << "powerOnCharging"
        << true << "r68!";
}

void TestLvOsdSetting::links()
{
    QFETCH(bool, fixture);
    QFETCH(QStringList, stored);
    QFETCH(QList<int>, monitor);
    QFETCH(QString, property);
    QFETCH(bool, state);
    QFETCH(QString, wire);

    // The fixture monitor exists only in this set, so it replaces the one from init() before
    // anything is stored or opened.
    if (fixture)
        m_sims = std::make_unique<SimMonitors>(osdSimFile());
    const QString connector = fixture ? osdFix : kx53n;
    for (const QString &pair : std::as_const(stored)) {
        // "usbCAwake=true" splits into the name "usbCAwake" and the boolean true; any other text
        // after the sign counts as false.
        storeOsd(*m_sims, connector, pair.section(u'=', 0, 0),
            pair.section(u'=', 1) == QLatin1String("true"));
    }
    OsdRig r(*m_sims, connector);
    // Steps through code and value pairs, after the rig is built, so the monitor's side is set
    // separately from the stored side.
    for (qsizetype i = 0; i + 1 < monitor.size(); i += 2)
        setOnMonitor(r.sim, {monitor.at(i)}, {monitor.at(i + 1)});
    // Goes through the meta-object by name, as a QML binding would, instead of calling the typed
    // setter.
    osdFunction(r.module, property.toLatin1().constData())->setProperty("state", state);
    // The change is carried out through a queue, so the wire text is complete only once that has
    // settled.
    r.settle();
    QCOMPARE(r.wire(), wire);
}

// Inside KX57PW's own model: a change of back-light control makes the picture module re-read.
void TestLvOsdSetting::backlightForcesPictureSync()
{
    const std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx57pw);
    QVERIFY(monitor);
    auto *module = monitor->property("osdSetting").value<LvOsdSetting *>();
    // The order of the conditions keeps a null module from being dereferenced.
    QVERIFY(module && module->backlightControl() && plainPicture(*monitor));
    const QSharedPointer<VcpChannel> channel = m_sims->tracedChannel(kx57pw);
    // Inverting the current state guarantees a real change whatever value the monitor starts with.
    module->backlightControl()->setState(!module->backlightControl()->state());
    QVERIFY(settleQueue(*monitor));
    const QString traffic = SimMonitors::wire(channel, monitor.get());
    QVERIFY2(traffic.startsWith(QStringLiteral("w13=")), qPrintable(traffic));
    // The leading space ties the match to an entry after the first, so the picture read is known
    // to follow the back-light write.
    QVERIFY2(traffic.contains(QLatin1String(" r10=")), qPrintable(traffic));
    // The result is dropped: this test makes no claim about events.
    takeEvents(m_analytics);
}

// The four reported options of the fixture model (power LED, input auto-scan, its interval,
// always-on charging), stored as below, the monitor holding other values. Each row: what runs,
// the events fired.
void TestLvOsdSetting::analytics_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QStringList>("events");

    // The events carry the stored values, not the monitor's, in the order in which the options are
    // applied.
    QTest::newRow("apply: no user events, then one restore event per option")
        << "apply"
        << strings({"power_led_indicator|on|restore_backup|", "input_auto_scan|off|restore_backup|",
               "auto_scan_interval|slow|restore_backup|",
               "always_on_power_charging|off|restore_backup|"});
    // Input auto-scan and always-on charging are stored as off and so go unreported. The interval
    // is a choice without an off state, so it is reported whatever its value.
    QTest::newRow("first connection: the stored values, on/off ones only while on")
        << "first"
        << strings(
               {"power_led_indicator|on|first_launch|", "auto_scan_interval|slow|first_launch|"});
    // The events carry what the monitor holds: 0x67 is 0, so the LED is off; 0xF6 is 5, the
    // fixture's on value for input auto-scan; 0xBE is 1, which is Fast; 0x68 is 1, so always-on
    // charging is on.
    QTest::newRow("a sync finding changes: reported as the user's")
        << "sync"
        << strings({"power_led_indicator|off|app_in_use|", "input_auto_scan|on|app_in_use|",
               "auto_scan_interval|fast|app_in_use|", "always_on_power_charging|on|app_in_use|"});
    QTest::newRow("the user's change") << "set" << strings({"auto_scan_interval|fast|app_in_use|"});
    QTest::newRow("a refused write: no event") << "refused" << QStringList();
}

void TestLvOsdSetting::analytics()
{
    QFETCH(QString, run);
    QFETCH(QStringList, events);

    m_sims = std::make_unique<SimMonitors>(osdSimFile());
    storeOsd(*m_sims, osdFix, QStringLiteral("powerLedIndicator"), true);
    storeOsd(*m_sims, osdFix, QStringLiteral("inputAutoSwitch"), false);
    storeOsd(*m_sims, osdFix, QStringLiteral("quickInputAutoScan"), QStringLiteral("Slow"));
    storeOsd(*m_sims, osdFix, QStringLiteral("alwaysOnPowerCharging"), false);
    OsdRig r(*m_sims, osdFix);
    // Every option differs from what is stored.
    setOnMonitor(r.sim, {0x67, 0xF6, 0xBE, 0x68}, {0, 5, 1, 1});

    if (run == QLatin1String("apply")) {
        QVERIFY(r.model->dispatch()->sync(nullptr, [&r] { r.module->applyValues(); }));
        // The applying state must have ended by the time the call returns.
        QVERIFY(!r.module->isApplying());
    } else if (run == QLatin1String("first")) {
        // The first-connection flag is not lowered again here, so it is still up for the batch
        // that follows.
        QVERIFY(r.model->dispatch()->sync(nullptr, [&r] {
            r.model->setFirstTimeConnected(true);
            r.module->syncAtBeginning();
        }));
        // Its first batch finds every option changed and reports none of it.
        QVERIFY(r.sync(true));
    } else if (run == QLatin1String("sync")) {
        QVERIFY(r.sync(false));
    } else {
        // "set" and "refused" share this path. The second has the next write of 0xBE fail, and an
        // event must follow only a write that succeeded.
        if (run == QLatin1String("refused"))
            r.sim->failNext(0xBE, true, 1);
        r.module->quickInputAutoScan()->setCurrentValue(QStringLiteral("Fast"));
        r.settle();
    }
    // Compares the complete list, so order counts and an extra event fails the row.
    QCOMPARE(takeEvents(m_analytics), events);
}

// The series' model makes the module in its slot and shows it typed; the package registers it
// for QML, uncreatable; on the first connection KX53N's options report no change.
void TestLvOsdSetting::seriesModel()
{
    std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx53n);
    QVERIFY(monitor);
    const QMetaObject *meta = monitor->metaObject();
    // The declared type is the module's own class rather than a plain QObject, so QML can reach
    // its options without a cast.
    QCOMPARE(meta->property(meta->indexOfProperty("osdSetting")).typeName(), "LvOsdSetting*");
    auto *module = monitor->property("osdSetting").value<LvOsdSetting *>();
    QVERIFY(module);
    QCOMPARE(module->parent(), monitor.get());
    // Nine are the options shared by both shipped files; this model has no back-light control.
    QCOMPARE(module->functions().size(), 9);
    // The first sync brought the monitor's values in.
    QCOMPARE(module->inputAutoSwitch()->state(), true);
    QCOMPARE(module->language()->currentValue(), QStringLiteral("English"));

    const QStringList order = moduleClassNames(*monitor);
    // If the class is missing, the index is -1 and value() returns an empty string for positions
    // outside the list, so the next check fails cleanly instead of reading out of range.
    const qsizetype index = order.indexOf(QStringLiteral("LvOsdSetting"));
    QCOMPARE(order.value(index - 1), QStringLiteral("LvMultiMonitorSync"));
    QCOMPARE(order.value(index + 1), QStringLiteral("LvFlow"));

    // Only input auto-scan events are ruled out, so events from the model's other modules do not
    // disturb the test.
    const QStringList events = takeEvents(m_analytics);
    for (const QString &event : events)
        QVERIFY2(!event.startsWith(QLatin1String("input_auto_scan|")), qPrintable(event));

    QVERIFY(isInternalQmlType("LvOsdSetting"));
}

// Supplies main() with the application object. The moc output is included below because the
// Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TestLvOsdSetting)
#include "tst_lvosdsetting.moc"
