/*
 * Runs the shortcuts module against simulated monitors and checks how key texts are parsed, stored
 * in QSettings, edited, switched on and off, and turned into actions. Tests of loaded shortcuts
 * call open(), which makes a series model, decides whether it is current and waits for its work to
 * finish, and then fetch the module from that model. Key presses enter through press(), and
 * results are read from the module, the settings, the colour mode, the clipboard and the analytics
 * events. Settings, the feature's environment variable and the event recorder outlive a model, so
 * init() and cleanup() bracket each test, and takeEvents() discards events that a later comparison
 * must not count.
 */
#include "lvshortcuts.h"

#include "eyecaretesting.h"
#include "kxmodeltesting.h"
#include "lvplatformnotifications.h"
#include "lvshortcutaction.h"
#include "xenvironment.h"
#include "xxmlinput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// Handlers capture the test function's locals by reference; each test waits for what they
// record before it returns, and its objects go with it.
// clazy:excludeall=lambda-in-connect

using Title = LvActionInterface::ActionTitle;
using Name = LvShortcutAction::ActionName;

namespace {

// Connector names; SimMonitors finds the information of each simulated monitor by them.
const QString kx53n = QStringLiteral("DP-2");
const QString kx57pw = QStringLiteral("DP-5");
const QString kx62p = QStringLiteral("HDMI-A-1");
// The same text that enumToString() builds for the loop action. It carries no serial number, so
// monitors share one stored value.
const QString loopKey = QStringLiteral("ColorMode/LoopAllColorMode");

// keyToValue() gives -1 for a text that is no enumerator, so a misspelt name becomes Name(-1)
// instead of stopping the test here.
Name nameOf(const char *key)
{
    return Name(QMetaEnum::fromType<LvShortcutAction::ActionName>().keyToValue(key));
}

// A key text as the program writes it once the rule has passed it; empty when it fails.
QString registered(const QString &text)
{
    // Modifiers and key are parsed apart and only then judged together: "Opt+Ctrl+C" gives Ctrl
    // and C and comes back as "Ctrl+C", while "Opt+Cmd+K" is left with no modifier, fails the rule
    // and comes back empty.
    const Qt::KeyboardModifiers modifiers = LvShortcuts::convertStringModifiers(text);
    const Qt::Key key = LvShortcuts::convertStringKey(text);
    QKeySequence sequence;
    return LvShortcuts::checkShortcutsRule(modifiers, key, sequence)
        ? LvShortcuts::convertKeyString(modifiers, key)
        : QString();
}

// A desktop key event as a platform that reports them delivers it.
void press(Qt::KeyboardModifiers modifiers, Qt::Key key, bool autoRepeat = false)
{
    // The tests check edits and stored keys straight after this call, so they rely on the module
    // handling the signal before the emit returns. What an action does to the monitor comes later,
    // on the monitor's queue.
    Q_EMIT LvPlatformNotifications::instance()->activeKeyEvent(modifiers, key, autoRepeat);
}

// The shortcut events, as "name|parameters".
QStringList shortcutEvents(AnalyticsEvents &analytics)
{
    // takeEvents() empties the recorder, so events of other modules are dropped here too and a
    // second call returns only what came since. Field 0 is the module, field 1 the event and field
    // 3 its parameters; a line of this module must have at least four fields.
    QStringList out;
    const QStringList all = takeEvents(analytics);
    for (const QString &line : all) {
        const QStringList parts = line.split(u'|');
        if (parts.first() == u"shortcuts")
            out << parts.at(1) + u'|' + parts.at(3);
    }
    return out;
}

// The keys of the colour-mode loop as the shortcuts page shows them.
QString loopKeys(const LvShortcuts *shortcuts)
{
    // Empty when the shortcut has no keys or, as on a monitor without the feature, no action.
    return shortcuts->shortcutCombo(
        LvActionInterface::ColorMode, LvShortcutAction::ColorMode_LoopAllColorMode);
}

// The shortcuts page's key button of the colour-mode loop clicked.
void editLoop(LvShortcuts *shortcuts)
{
    // From here on the next press() is taken as the new keys of the loop, not as a use of a
    // shortcut, until the edit ends.
    shortcuts->registerShortcuts(
        LvActionInterface::ColorMode, LvShortcutAction::ColorMode_LoopAllColorMode, true);
}

// Returns an empty array when the file cannot be opened, so callers must check for that before
// parsing; otherwise a missing file would look like one without entries.
QByteArray dataFile(const QString &name)
{
    QFile file(qEnvironmentVariable("LV_TEST_DATA_DIR") + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Key texts, the series defaults, and the shortcuts of the series' own model: loading, editing,
// activity and running, with the other modules' real actions.
class TestLvShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before every test function and again before every data row, so rows do
    // not inherit each other's settings or events.
    void init();
    void cleanup();
    void parseText_data();
    void parseText();
    void combination_data();
    void combination();
    void settingsKey_data();
    void settingsKey();
    void defaultFile_data();
    void defaultFile();
    void packageDefaults_data();
    void packageDefaults();
    void firstLoadStores();
    void storedTextWins();
    void notCurrent();
    void absentFeatures_data();
    void absentFeatures();
    void sharedBetweenMonitors();
    void customKeyOfAbsentFeature_data();
    void customKeyOfAbsentFeature();
    void editAccepted();
    void editRefused();
    void editShowsPressedKeys();
    void clearSetShortcutsName();
    void activity();
    void activeSharedWhileRunning_data();
    void activeSharedWhileRunning();
    void autoRepeat_data();
    void autoRepeat();
    void hdrColorMode();
    void colorModeLoop();
    void nextAvailableColorMode_data();
    void nextAvailableColorMode();
    void stringToColorMode_data();
    void stringToColorMode();
    void copyAndPaste();
    void modelKeyEvent();
    void resetToDefault();
    void launchAndExitEvents();
    void shippedSwitch();

private:
    // The series' model of `connector` with the feature switched on; current when asked.
    std::unique_ptr<LvMonitorModel> open(const QString &connector, bool current = true);
    // Finds the module through the model's "shortcuts" property, the same instance the model
    // itself works with.
    static LvShortcuts *module(const LvMonitorModel &model);

    // Passed to resetEyeCareTest() before each test and used by open(). Models made from it are
    // locals of the test functions, so they are gone before the next init().
    std::unique_ptr<SimMonitors> m_sims;
    // Collects events across a whole test until takeEvents() empties it; a test that compares
    // events must first drop those caused by its own preparation.
    AnalyticsEvents m_analytics;
};

// A failure here makes Qt Test skip all the test functions, so none runs without the prepared
// environment.
void TestLvShortcuts::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvShortcutsTest"), m_analytics));
}

void TestLvShortcuts::init()
{
    resetEyeCareTest(m_sims, m_analytics);
    // Set before a test makes its models. The shipped file has "false" for this variable, and a
    // module made under that reports shortcutsEnable() as false, as shippedSwitch() shows.
    XEnvironment::varRef(QStringLiteral("using.shortcuts")) = u"true"_qs;
}

void TestLvShortcuts::cleanup()
{
    // An invalid QVariant takes the value away again. This runs after a failed test as well, so
    // the switch never leaks into the next one.
    XEnvironment::varRef(QStringLiteral("using.shortcuts")) = QVariant();
}

// Returns null when the model cannot be made or its work does not settle, which is why each caller
// verifies the pointer before using it.
std::unique_ptr<LvMonitorModel> TestLvShortcuts::open(const QString &connector, bool current)
{
    std::unique_ptr<LvMonitorModel> model = openSeriesModel(*m_sims, connector);
    if (!model)
        return {};
    // Becoming current is what makes the module load its keys; with false they stay unloaded until
    // the test calls this itself.
    model->setCurrentModel(current);
    // Both the monitor's queue and the main thread must be quiet before the events are dropped, or
    // a late event of the start-up would be counted as the test's own.
    if (!settleQueue(*model) || !settleMainThread())
        return {};
    takeEvents(m_analytics);
    return model;
}

// The conversion gives null when the property is missing or holds another type.
LvShortcuts *TestLvShortcuts::module(const LvMonitorModel &model)
{
    return model.property("shortcuts").value<LvShortcuts *>();
}

// The rows carry the modifiers and key as plain ints, so that failures print as numbers and no
// metatype has to be declared for the flags.
void TestLvShortcuts::parseText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("written"); // empty: the rule refuses it

    QTest::newRow("Opt names no modifier")
        << u"Opt+Ctrl+C"_qs << int(Qt::ControlModifier) << int(Qt::Key_C) << u"Ctrl+C"_qs;
    QTest::newRow("Cmd names no modifier")
        << u"Cmd+Shift+1"_qs << int(Qt::ShiftModifier) << int(Qt::Key_1) << u"Shift+1"_qs;
    // A letter needs at least one modifier. Both words here are ignored, so the modifiers are 0
    // and the rule refuses K.
    QTest::newRow("Opt and Cmd alone: no modifier remains")
        << u"Opt+Cmd+K"_qs << 0 << int(Qt::Key_K) << QString();
    QTest::newRow("modifier words in any case")
        << u"ctrl+shift+F4"_qs << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_F4)
        << u"Ctrl+Shift+F4"_qs;
    QTest::newRow("Meta ignored") << u"Meta+Alt+Space"_qs << int(Qt::AltModifier)
                                  << int(Qt::Key_Space) << u"Alt+Space"_qs;
    QTest::newRow("modifiers only: no key")
        << u"Ctrl+Alt"_qs << int(Qt::ControlModifier | Qt::AltModifier) << int(Qt::Key_unknown)
        << QString();
    // The text splits at "+" into "Shift" and an empty part. That part gives key 0, whereas a text
    // of modifier words only gives Qt::Key_unknown; the rule refuses both.
    QTest::newRow("an empty part is key 0")
        << u"Shift+"_qs << int(Qt::ShiftModifier) << 0 << QString();
}

// The two parsers are checked on their own first, so a failure in the written form can be told
// apart from a failure in reading the text.
void TestLvShortcuts::parseText()
{
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(int, key);
    QFETCH(QString, written);

    QCOMPARE(int(LvShortcuts::convertStringModifiers(text)), modifiers);
    QCOMPARE(int(LvShortcuts::convertStringKey(text)), key);
    QCOMPARE(registered(text), written);
}

// The text column serves twice: it is what convertKeyString() must write and what displayKeyList()
// is given. Rows that fail the rule have a text as well, because writing a combination does not
// apply the rule.
void TestLvShortcuts::combination_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QStringList>("display");

    // Modifiers are written as Ctrl, Alt, Shift whatever order the flags were joined in. The
    // stored text spells the arrow out as "Left"; only the display list uses the arrow sign.
    QTest::newRow("three modifiers and an arrow")
        << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier) << int(Qt::Key_Left)
        << u"Ctrl+Alt+Shift+Left"_qs << true
        << QStringList{u"Ctrl"_qs, u"Alt"_qs, u"Shift"_qs, u"←"_qs};
    QTest::newRow("Shift and Escape fail")
        << int(Qt::ShiftModifier) << int(Qt::Key_Escape) << u"Shift+Esc"_qs << false
        << QStringList{u"Shift"_qs, u"Esc"_qs};
    // The minus sign stays a part of its own after the separator: "Ctrl+-" is shown as "Ctrl" and
    // "-".
    QTest::newRow("Ctrl and minus fail")
        << int(Qt::ControlModifier) << int(Qt::Key_Minus) << u"Ctrl+-"_qs << false
        << QStringList{u"Ctrl"_qs, u"-"_qs};
    QTest::newRow("Alt and Space pass")
        << int(Qt::AltModifier) << int(Qt::Key_Space) << u"Alt+Space"_qs << true
        << QStringList{u"Alt"_qs, u"Space"_qs};
    // With no key the trailing "+" is left out too, giving "Shift". An edit shows exactly this
    // while only a modifier is held.
    QTest::newRow("Shift and no key: the word left out")
        << int(Qt::ShiftModifier) << int(Qt::Key_unknown) << u"Shift"_qs << false
        << QStringList{u"Shift"_qs};
    QTest::newRow("F12 without a modifier fails")
        << 0 << int(Qt::Key_F12) << u"F12"_qs << false << QStringList{u"F12"_qs};
    // Meta is dropped rather than refused: Alt remains, so the combination passes and is written
    // "Alt+Down".
    QTest::newRow("Meta held: not written")
        << int(Qt::MetaModifier | Qt::AltModifier) << int(Qt::Key_Down) << u"Alt+Down"_qs << true
        << QStringList{u"Alt"_qs, u"↓"_qs};
}

void TestLvShortcuts::combination()
{
    QFETCH(int, modifiers);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, passes);
    QFETCH(QStringList, display);

    const auto mods = Qt::KeyboardModifiers(modifiers);
    QCOMPARE(LvShortcuts::convertKeyString(mods, Qt::Key(key)), text);
    // F9 occurs in no row, so a sequence that still equals it proves the check left its output
    // argument untouched.
    const QKeySequence before(Qt::Key_F9);
    QKeySequence sequence = before;
    QCOMPARE(LvShortcuts::checkShortcutsRule(mods, Qt::Key(key), sequence), passes);
    // Set only on success.
    QCOMPARE(sequence, passes ? QKeySequence::fromString(text) : before);
    // displayKeyList() is a member function and needs a module, but only its text handling is
    // under test, so a model built directly is enough. The module is declared after the model and
    // is therefore destroyed before it.
    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    LvMonitorModel model(nullptr, sims.info(kx53n));
    LvShortcuts shortcuts(&model);
    QCOMPARE(shortcuts.displayKeyList(text), display);
}

// The title becomes the settings group and the name loses its title prefix. Users' keys are stored
// under these texts, so a changed result would no longer find what they have set.
void TestLvShortcuts::settingsKey_data()
{
    QTest::addColumn<int>("title");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");

    QTest::newRow("colour mode") << int(LvActionInterface::ColorMode)
                                 << u"ColorMode_SwitchtoFolia"_qs << u"ColorMode/SwitchtoFolia"_qs;
    QTest::newRow("input") << int(LvActionInterface::Input) << u"Input_SwitchtoUSBC"_qs
                           << u"Input/SwitchtoUSBC"_qs;
    // The title is "KvmSwitch" but the name starts with "Kvm_", so there is no matching prefix to
    // remove and the whole name follows the slash.
    QTest::newRow("a name without its title's prefix keeps it")
        << int(LvActionInterface::KvmSwitch) << u"Kvm_LoopAllKvmSwitch"_qs
        << u"KvmSwitch/Kvm_LoopAllKvmSwitch"_qs;
    QTest::newRow("extra paste") << int(LvActionInterface::ExtraCopyPaste)
                                 << u"ExtraCopyPaste_Paste"_qs << u"ExtraCopyPaste/Paste"_qs;
}

void TestLvShortcuts::settingsKey()
{
    QFETCH(int, title);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(LvShortcuts::enumToString(Title(title), nameOf(name.toLatin1().constData())), key);
}

// Entries are listed in the order of the enumerators' values, not in the file's order, so Input
// comes before ColorMode and an unknown name, read as -1, comes first.
void TestLvShortcuts::defaultFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("entries"); // "name=text", sorted by name's value

    QTest::newRow("unclosed entries: read up to the error, an empty MacKeys skipped")
        << u"shortcuts_unclosed_entries.xml"_qs
        << QStringList{
               u"Input_SwitchtoUSBC=Cmd+Shift+1"_qs, u"ColorMode_LoopAllColorMode=Opt+Ctrl+C"_qs};
    // Two rules in one row: a later text replaces an earlier one of the same name, and a name
    // without an enumerator is still kept, under the key -1.
    QTest::newRow("a repeated name: the second text; an unknown name under -1")
        << u"shortcuts_repeated_name.xml"_qs
        << QStringList{u"-1=Ctrl+Q"_qs, u"ExtraCopyPaste_Copy=Cmd+Shift+X"_qs};
    QTest::newRow("prefixes no declaration names do not stop the reading")
        << u"shortcuts_prefixed.xml"_qs << QStringList{u"ExtraCopyPaste_Copy=Cmd+Shift+C"_qs};
}

void TestLvShortcuts::defaultFile()
{
    QFETCH(QString, file);
    QFETCH(QStringList, entries);

    const QByteArray xml = dataFile(file);
    // Rules out an unreadable file, which would otherwise show up only as a confusing list
    // mismatch.
    QVERIFY(!xml.isEmpty());
    XXmlInput input(xml, XXmlInput::Bounds());
    const QHash<int, QString> texts = LvShortcuts::readDefaultShortcuts(input);
    // QHash has no fixed order, so the keys are sorted to make the comparison repeatable.
    QList<int> keys = texts.keys();
    std::sort(keys.begin(), keys.end());
    QStringList read;
    const QMetaEnum names = QMetaEnum::fromType<LvShortcutAction::ActionName>();
    for (int key : std::as_const(keys)) {
        // valueToKey() returns null for -1, which no enumerator has; the number itself is then
        // printed, as in "-1=Ctrl+Q".
        const char *name = names.valueToKey(key);
        read << (name ? QString::fromLatin1(name) : QString::number(key)) + u'=' + texts.value(key);
    }
    QCOMPARE(read, entries);
}

void TestLvShortcuts::packageDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // The texts are in registered form, after Opt and Cmd have been dropped: a file entry
    // "Cmd+Shift+1" appears as "Shift+1". An empty text means that nothing valid is assigned by
    // default.
    const QList<std::pair<const char *, const char *>> rows{{"Input_SwitchtoUSBC", "Shift+1"},
        {"Input_SwitchtoDisplayport", "Shift+2"}, {"Input_SwitchtoHDMI", "Shift+3"},
        {"Input_SwitchtoHDMI1", "Shift+4"}, {"Input_SwitchtoHDMI2", "Shift+5"},
        {"ColorMode_LoopAllColorMode", "Ctrl+C"}, {"ColorMode_SwitchtoCodingLightTheme", "Ctrl+1"},
        {"ColorMode_SwitchtoCodingDarkTheme", "Ctrl+2"}, {"ColorMode_SwitchtoStandard", "Ctrl+3"},
        {"ColorMode_SwitchtoFolia", "Ctrl+4"}, {"ColorMode_SwitchtoCinema", "Ctrl+5"},
        {"ColorMode_SwitchtoePaper", "Ctrl+6"}, {"ColorMode_SwitchtoUser", "Ctrl+7"},
        {"ColorMode_SwitchtosRGB", "Ctrl+8"}, {"ColorMode_SwitchtoGame", "Ctrl+9"},
        {"ColorMode_SwitchtoCodingPaperColor", "Ctrl+0"}, {"Brightness_Decrease", ""},
        {"Brightness_Increase", ""}, {"Volume_Decrease", ""}, {"Volume_Increase", ""},
        {"Volume_Mute", ""}, {"Volume_LoopAllSpeakerOutput", "Ctrl+Shift+O"},
        {"NightProtection_Decrease", "Ctrl+Left"}, {"NightProtection_Increase", "Ctrl+Right"},
        {"EcoPrivacy_TurnOnOff", "Ctrl+E"}, {"ExtraCopyPaste_Copy", "Shift+C"},
        {"ExtraCopyPaste_Paste", "Shift+V"}, {"Kvm_LoopAllKvmSwitch", ""}};
    // Guards the table itself, so a row lost or added while editing it does not go unnoticed.
    QCOMPARE(rows.size(), 28);
    for (const auto &[name, expected] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(expected);
}

// The package's own file, as the module of a series model reads it.
void TestLvShortcuts::packageDefaults()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    // The simulated monitors are declared before the model and so outlive it.
    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    // Calls openSeriesModel() directly instead of open(): the defaults can be read without making
    // the monitor current, and nothing needs to be stored.
    std::unique_ptr<LvMonitorModel> model = openSeriesModel(sims, kx53n);
    QVERIFY(model);
    QCOMPARE(registered(module(*model)->defaultShortcuts(nameOf(name.toLatin1().constData()))),
        expected);
}

// The first load stores the texts of every shortcut with a valid default, in the written form.
void TestLvShortcuts::firstLoadStores()
{
    // This monitor has eco privacy, so the stored default of that feature can be checked along
    // with the others.
    std::unique_ptr<LvMonitorModel> model = open(kx57pw);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    QSettings settings;
    QCOMPARE(settings.value(loopKey).toString(), u"Ctrl+C"_qs);
    QCOMPARE(settings.value(u"ColorMode/SwitchtoFolia"_qs).toString(), u"Ctrl+4"_qs);
    QCOMPARE(settings.value(u"Volume/LoopAllSpeakerOutput"_qs).toString(), u"Ctrl+Shift+O"_qs);
    QCOMPARE(settings.value(u"EcoPrivacy/TurnOnOff"_qs).toString(), u"Ctrl+E"_qs);
    QCOMPARE(settings.value(u"ExtraCopyPaste/Paste"_qs).toString(), u"Shift+V"_qs);
    // Its default is empty and fails the rule, so the key is missing from the settings altogether
    // rather than stored as an empty text.
    QVERIFY(!settings.contains(u"KvmSwitch/Kvm_LoopAllKvmSwitch"_qs));
    QVERIFY(!settings.contains(u"ColorMode/SwitchtoStandard"_qs)); // no such mode here
    QCOMPARE(loopKeys(shortcuts), u"Ctrl+C"_qs);
    QCOMPARE(shortcuts->shortcutCombo(
                 LvActionInterface::KvmSwitch, LvShortcutAction::Kvm_LoopAllKvmSwitch),
        QString());
    // Top-level keys, not inside the monitor's group.
    QVERIFY(settings.allKeys().filter(model->serialNumber() + u"/ColorMode/"_qs).isEmpty());
}

// Stored texts are read when the monitor becomes current, so both are written before open().
void TestLvShortcuts::storedTextWins()
{
    QSettings().setValue(loopKey, u"alt+shift+p"_qs);
    QSettings().setValue(u"ExtraCopyPaste/Copy"_qs, u"Q"_qs); // fails the rule: nothing assigned
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    QCOMPARE(loopKeys(shortcuts), u"Alt+Shift+P"_qs);
    // Loading also writes the text back in the program's own form: "alt+shift+p" has become
    // "Alt+Shift+P".
    QCOMPARE(QSettings().value(loopKey).toString(), u"Alt+Shift+P"_qs);
    // A stored text that fails the rule does not fall back to the default Shift+C: the shortcut
    // stays without keys, and the text in the settings is left as it was.
    QCOMPARE(shortcuts->shortcutCombo(
                 LvActionInterface::ExtraCopyPaste, LvShortcutAction::ExtraCopyPaste_Copy),
        QString());
    QCOMPARE(QSettings().value(u"ExtraCopyPaste/Copy"_qs).toString(), u"Q"_qs);
}

// A monitor that is not current loads nothing and ignores key events until it becomes current.
void TestLvShortcuts::notCurrent()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n, false);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    // The switch is on, so what keeps the shortcut from running below can only be that the monitor
    // is not current.
    shortcuts->setActive(true);
    takeEvents(m_analytics);
    QCOMPARE(loopKeys(shortcuts), QString());
    QVERIFY(!QSettings().contains(loopKey));
    // Colour modes are compared by node pointer, which works because the model hands out its own
    // nodes.
    const LvVCPNode *before = model->colorMode();
    press(Qt::ControlModifier, Qt::Key_C);
    QVERIFY(settleQueue(*model));
    QCOMPARE(model->colorMode(), before);
    QCOMPARE(shortcutEvents(m_analytics), QStringList());

    // Loading happens within this call: the keys are checked without waiting for any queue.
    model->setCurrentModel(true);
    QCOMPARE(loopKeys(shortcuts), u"Ctrl+C"_qs);
    QCOMPARE(QSettings().value(loopKey).toString(), u"Ctrl+C"_qs);
}

// Shortcuts of another module's feature that the monitor lacks (inputs it does not have, no eco
// privacy) find no action: they stay without keys, quietly, on a load and on a reset alike. The
// features it has get their keys.
void TestLvShortcuts::absentFeatures_data()
{
    // Each absent list must follow the order of withDefaults in the test, because the two are
    // compared as ordered lists.
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QStringList>("absent");
    // As their schema extensions have them: DisplayPort, HDMI and USB-C each; eco privacy on the
    // KX57PW only.
    QTest::newRow("kx53n") << kx53n
                           << QStringList{u"Input_SwitchtoHDMI1"_qs, u"Input_SwitchtoHDMI2"_qs,
                                  u"EcoPrivacy_TurnOnOff"_qs};
    QTest::newRow("kx57pw") << kx57pw
                            << QStringList{u"Input_SwitchtoHDMI1"_qs, u"Input_SwitchtoHDMI2"_qs};
}

void TestLvShortcuts::absentFeatures()
{
    QFETCH(QString, connector);
    QFETCH(QStringList, absent);
    // Turns the module's warning into a test failure. It must be in place before open(), since the
    // first load is already one of the two occasions when the warning could appear.
    QTest::failOnWarning(QRegularExpression(u"update shortcut keys failed"_qs));
    std::unique_ptr<LvMonitorModel> model = open(connector);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    shortcuts->resetToDefaultSetting();

    const QStringList withDefaults{u"Input_SwitchtoUSBC"_qs, u"Input_SwitchtoDisplayport"_qs,
        u"Input_SwitchtoHDMI"_qs, u"Input_SwitchtoHDMI1"_qs, u"Input_SwitchtoHDMI2"_qs,
        u"NightProtection_Decrease"_qs, u"EcoPrivacy_TurnOnOff"_qs};
    QStringList missing;
    for (const QString &text : withDefaults) {
        const QByteArray key = text.toLatin1();
        const LvShortcutAction *action = nullptr;
        for (const LvShortcutAction *held : model->shortcutActions()) {
            if (held->name() == nameOf(key.constData()))
                action = held;
        }
        // Tells two cases apart: a shortcut without an action is noted as missing, while one that
        // has an action must also have received keys.
        if (!action)
            missing.append(text);
        else
            QVERIFY2(!action->keyCombinations().isEmpty(), key.constData());
    }
    QCOMPARE(missing, absent);
}

// Re-assigned on one monitor, loaded with the new keys by the other when it becomes current.
void TestLvShortcuts::sharedBetweenMonitors()
{
    std::unique_ptr<LvMonitorModel> first = open(kx53n);
    // Opened as not current, so its module has loaded nothing yet and must read the settings when
    // its turn comes, after the edit.
    std::unique_ptr<LvMonitorModel> second = open(kx57pw, false);
    QVERIFY(first && second);
    LvShortcuts *one = module(*first);
    one->setActive(true);
    editLoop(one);
    press(Qt::AltModifier, Qt::Key_L);
    // The new keys are stored as soon as the press is accepted, not when the monitor stops being
    // current.
    QCOMPARE(QSettings().value(loopKey).toString(), u"Alt+L"_qs);

    // One monitor is released before the other takes over, so the two are never current together.
    first->setCurrentModel(false);
    second->setCurrentModel(true);
    // The second module picks up the stored "Alt+L" and not its default "Ctrl+C", because both
    // monitors use the same top-level key.
    QCOMPARE(loopKeys(module(*second)), u"Alt+L"_qs);
}

// A key the user gave a feature of one monitor stays stored, and comes back, while a monitor
// without that feature is current in between.
void TestLvShortcuts::customKeyOfAbsentFeature_data()
{
    QTest::addColumn<QString>("with"); // the monitor with the feature
    QTest::addColumn<QString>("without");
    QTest::addColumn<int>("title");
    QTest::addColumn<QString>("name");

    QTest::newRow("eco privacy, the KX57PW's")
        << kx57pw << kx53n << int(LvActionInterface::EcoPrivacy) << u"EcoPrivacy_TurnOnOff"_qs;
    QTest::newRow("HDMI1, the KX62P's input")
        << kx62p << kx53n << int(LvActionInterface::Input) << u"Input_SwitchtoHDMI1"_qs;
    QTest::newRow("HDMI2, the KX62P's input, the KX57PW between")
        << kx62p << kx57pw << int(LvActionInterface::Input) << u"Input_SwitchtoHDMI2"_qs;
}

void TestLvShortcuts::customKeyOfAbsentFeature()
{
    QFETCH(QString, with);
    QFETCH(QString, without);
    QFETCH(int, title);
    QFETCH(QString, name);
    const Name action = nameOf(name.toLatin1().constData());
    // For the eco privacy row this gives "EcoPrivacy/TurnOnOff", the entry that must survive the
    // other monitor's turn.
    const QString key = LvShortcuts::enumToString(Title(title), action);

    std::unique_ptr<LvMonitorModel> having = open(with);
    std::unique_ptr<LvMonitorModel> lacking = open(without, false);
    QVERIFY(having && lacking);
    LvShortcuts *own = module(*having);
    own->setActive(true);
    own->registerShortcuts(Title(title), action, true);
    QVERIFY(own->modifyShortcuts());
    // No default uses Alt, so this combination cannot be refused as already taken.
    press(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_J);
    QCOMPARE(own->shortcutCombo(Title(title), action), u"Alt+Shift+J"_qs);
    QCOMPARE(QSettings().value(key).toString(), u"Alt+Shift+J"_qs);

    // The second round starts from keys that were loaded from the settings rather than from the
    // edit, so a loss that happens only after a reload would show too.
    for (int round = 0; round < 2; ++round) {
        having->setCurrentModel(false);
        lacking->setCurrentModel(true);
        // The monitor without the feature shows no keys for it, and the next check proves that its
        // load did not clear or overwrite the stored text.
        QCOMPARE(module(*lacking)->shortcutCombo(Title(title), action), QString());
        QCOMPARE(QSettings().value(key).toString(), u"Alt+Shift+J"_qs);

        lacking->setCurrentModel(false);
        having->setCurrentModel(true);
        QCOMPARE(own->shortcutCombo(Title(title), action), u"Alt+Shift+J"_qs);
        QCOMPARE(QSettings().value(key).toString(), u"Alt+Shift+J"_qs);
    }
}

void TestLvShortcuts::editAccepted()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    shortcuts->setActive(true);
    // Drops the "on" event of setActive(), so the comparison at the end sees only what the edit
    // reports.
    takeEvents(m_analytics);
    QSignalSpy modifyChanged(shortcuts, &LvShortcuts::modifyShortcutsChanged);
    editLoop(shortcuts);
    QVERIFY(shortcuts->modifyShortcuts());
    QVERIFY(shortcuts->checkModifyShortcuts(
        LvActionInterface::ColorMode, LvShortcutAction::ColorMode_LoopAllColorMode));
    // Only the shortcut being edited answers true, not every shortcut while an edit is open.
    QVERIFY(!shortcuts->checkModifyShortcuts(
        LvActionInterface::ColorMode, LvShortcutAction::ColorMode_SwitchtoGame));

    press(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_L);
    QVERIFY(!shortcuts->modifyShortcuts());
    // One signal for the start of the edit and one for its end.
    QCOMPARE(modifyChanged.size(), 2);
    QCOMPARE(shortcuts->pressKeyName(), QString());
    QVERIFY(!shortcuts->repeatShortcuts());
    QCOMPARE(loopKeys(shortcuts), u"Alt+Shift+L"_qs);
    QCOMPARE(QSettings().value(loopKey).toString(), u"Alt+Shift+L"_qs);
    // The list holds no "use_hotkey" event: the press that assigns the keys does not run the
    // shortcut as well.
    QCOMPARE(shortcutEvents(m_analytics), QStringList{u"customize_hotkey|colorMode_loop"_qs});
}

// The edited shortcut's own combination is taken already: refused.
void TestLvShortcuts::editRefused()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    shortcuts->setActive(true);
    takeEvents(m_analytics);
    QSignalSpy repeatChanged(shortcuts, &LvShortcuts::repeatShortcutsChanged);
    editLoop(shortcuts);
    // Ctrl+C is the loop's present combination. Pressing it again counts as taken although it
    // belongs to the very shortcut being edited.
    press(Qt::ControlModifier, Qt::Key_C);
    QVERIFY(shortcuts->repeatShortcuts());
    QCOMPARE(repeatChanged.size(), 1);
    // After a refusal the keys stay on show beside the warning, whereas an accepted edit clears
    // them. The edit is over in both cases.
    QCOMPARE(shortcuts->pressKeyName(), u"Ctrl+C"_qs);
    QVERIFY(!shortcuts->modifyShortcuts());
    QCOMPARE(loopKeys(shortcuts), u"Ctrl+C"_qs);
    QCOMPARE(shortcutEvents(m_analytics), QStringList());
    // Starting the next edit clears the warning.
    shortcuts->registerShortcuts(
        LvActionInterface::ExtraCopyPaste, LvShortcutAction::ExtraCopyPaste_Copy, true);
    QVERIFY(!shortcuts->repeatShortcuts());
    // The second signal reports the warning going away.
    QCOMPARE(repeatChanged.size(), 2);
}

// Keys pressed while editing are shown as they are, an incomplete combination too.
void TestLvShortcuts::editShowsPressedKeys()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    shortcuts->setActive(true);
    editLoop(shortcuts);
    // Created after the edit has begun, so the one signal counted below belongs to the key press.
    QSignalSpy nameChanged(shortcuts, &LvShortcuts::pressKeyNameChanged);
    press(Qt::ShiftModifier, Qt::Key_unknown);
    QCOMPARE(shortcuts->pressKeyName(), u"Shift"_qs);
    QCOMPARE(nameChanged.size(), 1);
    // A modifier alone neither completes nor cancels the edit: it stays open and the old keys
    // remain in force.
    QVERIFY(shortcuts->modifyShortcuts());
    QCOMPARE(loopKeys(shortcuts), u"Ctrl+C"_qs);
}

void TestLvShortcuts::clearSetShortcutsName()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    QSignalSpy nameChanged(shortcuts, &LvShortcuts::pressKeyNameChanged);
    QCOMPARE(shortcuts->pressKeyName(), QString());
    // The signal comes even though the name was empty already, so receivers must not take it as
    // proof of a changed value.
    shortcuts->clearSetShortcutsName();
    QCOMPARE(nameChanged.size(), 1);
}

// Off: every action of the monitor inactive at once. On during an edit: inactive until the edit
// ends (the update posted to the monitor's queue).
void TestLvShortcuts::activity()
{
    // This monitor has eco privacy, which the list of titles below needs.
    std::unique_ptr<LvMonitorModel> model = open(kx57pw);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    const auto allActive = [&model](bool active) {
        const QList<LvShortcutAction *> actions = model->shortcutActions();
        // std::all_of() is true for an empty range, so a model without any actions is ruled out
        // first.
        return !actions.isEmpty()
            && std::all_of(actions.cbegin(), actions.cend(),
                [active](const LvShortcutAction *a) { return a->isActive() == active; });
    };
    QVERIFY(allActive(false));
    shortcuts->setActive(true);
    QVERIFY(allActive(true));
    QCOMPARE(QSettings().value(u"Shortcuts/active"_qs), QVariant(true));
    // Actions of the input, KVM-switch, audio, night-protection and presence modules too.
    QStringList titles;
    const QList<LvShortcutAction *> actions = model->shortcutActions();
    for (const LvShortcutAction *action : actions)
        titles << QString::fromLatin1(
            QMetaEnum::fromType<LvActionInterface::ActionTitle>().valueToKey(action->title()));
    titles.removeDuplicates();
    // The module switches actions that other modules own, so each of their titles must appear
    // among the actions just found active.
    for (const QString &title : {u"Input"_qs, u"ColorMode"_qs, u"Volume"_qs, u"NightProtection"_qs,
             u"EcoPrivacy"_qs, u"ExtraCopyPaste"_qs, u"KvmSwitch"_qs})
        QVERIFY2(titles.contains(title), qPrintable(titles.join(u' ')));

    shortcuts->setActive(false);
    QVERIFY(allActive(false));

    // The edit begins while the switch is off, and the switch is turned on in the middle of it;
    // the open edit takes precedence and the actions stay inactive.
    editLoop(shortcuts);
    shortcuts->setActive(true);
    QVERIFY(allActive(false));
    // The edit's own update has run on the monitor's queue: still inactive.
    const QString update = u"setModifyShortcuts"_qs;
    // First the edit's own named task must leave the queue, then the whole queue must settle.
    // Checking sooner could pass merely because the update had not run yet.
    QTRY_VERIFY_WITH_TIMEOUT(!model->dispatch()->has(nullptr, update), 30000);
    QVERIFY(settleQueue(*model));
    QVERIFY(allActive(false));
    // Ends the edit without new keys. The actions become active through a posted update, so the
    // next line waits instead of checking at once.
    shortcuts->setModifyShortcuts(false);
    QTRY_VERIFY_WITH_TIMEOUT(allActive(true), 30000);
    // Starting an edit and ending it without keys add no event; only the three changes of the
    // switch are reported.
    QCOMPARE(shortcutEvents(m_analytics), QStringList({u"on|"_qs, u"off|"_qs, u"on|"_qs}));
}

void TestLvShortcuts::activeSharedWhileRunning_data()
{
    QTest::addColumn<bool>("stored"); // before the modules are made
    QTest::addColumn<int>("through"); // the module set: 0 the current KX53N's, 1 KX57PW's
    QTest::addColumn<bool>("value");

    // In every row the stored value is the opposite of the one set, so the setter always has a
    // real change to make.
    QTest::newRow("on through the current monitor's") << false << 0 << true;
    QTest::newRow("on through the other monitor's") << false << 1 << true;
    QTest::newRow("off through the other monitor's") << true << 1 << false;
}

// The switch set through one monitor's module is what the other monitor's module, already made,
// shows and, once its monitor is current, acts by, as at the next start; one event, the setter's.
void TestLvShortcuts::activeSharedWhileRunning()
{
    QFETCH(bool, stored);
    QFETCH(int, through);
    QFETCH(bool, value);

    // Written before the models are opened, so both modules start out with this value.
    QSettings().setValue(u"Shortcuts/active"_qs, stored);
    std::unique_ptr<LvMonitorModel> first = open(kx53n);
    std::unique_ptr<LvMonitorModel> second = open(kx57pw, false);
    QVERIFY(first && second);
    LvShortcuts *const modules[] = {module(*first), module(*second)};
    QSignalSpy firstChanged(modules[0], &LvShortcuts::activeChanged);
    QSignalSpy secondChanged(modules[1], &LvShortcuts::activeChanged);

    // Through the property, as the page sets it: the package's code of the module runs, which
    // knows every module the package made (this test holds a copy of that code of its own).
    QVERIFY(modules[through]->setProperty("active", value));
    QCOMPARE(modules[0]->active(), value);
    QCOMPARE(modules[1]->active(), value);
    // Each module signals once, including the one that was not set directly, while the event list
    // below still holds a single entry.
    QCOMPARE(firstChanged.count(), 1);
    QCOMPARE(secondChanged.count(), 1);
    QCOMPARE(QSettings().value(u"Shortcuts/active"_qs), QVariant(value));
    QCOMPARE(shortcutEvents(m_analytics), QStringList{value ? u"on|"_qs : u"off|"_qs});

    // The same switch again through the other module: nothing.
    QVERIFY(modules[1 - through]->setProperty("active", value));
    QCOMPARE(firstChanged.count(), 1);
    QCOMPARE(secondChanged.count(), 1);
    QCOMPARE(shortcutEvents(m_analytics), QStringList());

    // KX57PW current: its colour-mode loop runs by the keys exactly when the switch is on.
    first->setCurrentModel(false);
    second->setCurrentModel(true);
    QVERIFY(settleQueue(*second) && settleMainThread());
    // Keys are loaded whether the switch is on or off; the switch only decides whether pressing
    // them does anything.
    QCOMPARE(loopKeys(modules[1]), u"Ctrl+C"_qs);
    const QKeyEvent loop(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // The desktop press must come first, because handleKeyEvent() answers according to the last
    // one reported.
    press(Qt::ControlModifier, Qt::Key_C);
    QCOMPARE(second->handleKeyEvent(loop), value);
}

void TestLvShortcuts::autoRepeat_data()
{
    QTest::addColumn<int>("title"); // the monitor's first shortcut of this title is pressed
    QTest::addColumn<bool>("reported"); // each of two auto-repeated presses

    QTest::newRow("volume: reported each time") << int(LvActionInterface::Volume) << true;
    QTest::newRow("input: reported each time") << int(LvActionInterface::Input) << true;
    QTest::newRow("colour mode: nothing") << int(LvActionInterface::ColorMode) << false;
    QTest::newRow("extra copy: nothing") << int(LvActionInterface::ExtraCopyPaste) << false;
}

void TestLvShortcuts::autoRepeat()
{
    QFETCH(int, title);
    QFETCH(bool, reported);

    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    shortcuts->setActive(true);
    const LvShortcutAction *pressed = nullptr;
    const QList<LvShortcutAction *> actions = model->shortcutActions();
    for (const LvShortcutAction *action : actions) {
        // Takes the first action that has keys: Volume_Decrease, Volume_Increase and Volume_Mute
        // ship without any and could not be pressed.
        if (action->title() == title && !action->keyCombinations().isEmpty()) {
            pressed = action;
            break;
        }
    }
    QVERIFY(pressed);
    const QString name = LvShortcuts::toDataCollectionString(pressed->name());
    // An empty name would turn the expected event into a bare "use_hotkey|", which would check
    // nothing about the action.
    QVERIFY(!name.isEmpty());
    const LvVCPNode *before = model->colorMode();
    QSignalSpy clipboardChanged(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    takeEvents(m_analytics);
    // Both presses are auto-repeats with no ordinary press before them, so a reporting shortcut
    // gives two events and any other gives none.
    for (int i = 0; i < 2; ++i)
        press(pressed->modifiers(), pressed->key(), true);
    QVERIFY(settleQueue(*model));
    QCOMPARE(shortcutEvents(m_analytics),
        reported ? QStringList(2, u"use_hotkey|"_qs + name) : QStringList());
    QCOMPARE(model->colorMode(), before);
    QVERIFY(settleMainThread());
    // Matters for the extra copy row: a held key must not touch the desktop clipboard.
    QCOMPARE(clipboardChanged.size(), 0);
}

// An HDR colour mode: a colour-mode shortcut does nothing and reports nothing.
void TestLvShortcuts::hdrColorMode()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvVCPNode *hdr = model->getColorModeByName(u"HDR"_qs);
    model->setColorMode(hdr);
    // The colour mode is set by way of the monitor's queue, so the test waits before relying on
    // the HDR mode.
    QVERIFY(settleQueue(*model));
    QCOMPARE(model->colorMode(), hdr);
    LvShortcuts *shortcuts = module(*model);
    shortcuts->setActive(true);
    takeEvents(m_analytics);
    press(Qt::ControlModifier, Qt::Key_C);
    // Ctrl+4 is the default for Folia, so both kinds of colour-mode shortcut are tried, the loop
    // and the direct choice.
    press(Qt::ControlModifier, Qt::Key_4);
    QVERIFY(settleQueue(*model));
    QCOMPARE(model->colorMode(), hdr);
    QCOMPARE(shortcutEvents(m_analytics), QStringList());
}

// The loop skips the HDR mode (last in this monitor's list) and wraps around; a named mode is
// selected by its name.
void TestLvShortcuts::colorModeLoop()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    // After User only HDR is left in the list, so a single press has to skip a mode and wrap
    // around to the first one.
    model->setColorMode(model->getColorModeByName(u"User"_qs));
    QVERIFY(settleQueue(*model));
    LvShortcuts *shortcuts = module(*model);
    shortcuts->setActive(true);
    takeEvents(m_analytics);
    press(Qt::ControlModifier, Qt::Key_C);
    // The press only starts the change; the new mode can be read once the monitor's queue has
    // settled.
    QVERIFY(settleQueue(*model));
    QCOMPARE(model->colorMode(), model->colorModes().first());
    press(Qt::ControlModifier, Qt::Key_4);
    QVERIFY(settleQueue(*model));
    QCOMPARE(model->colorMode()->name(), u"Folia"_qs);
    QCOMPARE(shortcutEvents(m_analytics),
        QStringList({u"use_hotkey|colorMode_loop"_qs, u"use_hotkey|colorMode_Folia"_qs}));
}

void TestLvShortcuts::nextAvailableColorMode_data()
{
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("next");

    // From index 0 the search reaches 1, which is HDR, moves on to 2, Game, and stops there.
    QTest::newRow("the second HDR: the third")
        << QStringList{u"sRGB"_qs, u"HDR"_qs, u"Game"_qs} << 0 << 2;
    // From 0 the search skips 1 as HDR and wraps back to 0, the mode it started from.
    QTest::newRow("every other HDR: the current again")
        << QStringList{u"sRGB"_qs, u"HDR"_qs} << 0 << 0;
    // From 2, the last of three, the next index is 3, which wraps to 0.
    QTest::newRow("wraps around") << QStringList{u"sRGB"_qs, u"Game"_qs, u"Folia"_qs} << 2 << 0;
}

void TestLvShortcuts::nextAvailableColorMode()
{
    QFETCH(QStringList, modes);
    QFETCH(int, from);
    QFETCH(int, next);

    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    LvMonitorModel model(nullptr, sims.info(kx53n));
    QList<LvVCPNode *> nodes;
    for (const QString &mode : std::as_const(modes))
        nodes << model.getColorModeByName(mode);
    // getColorModeByName() gives null for a mode the monitor does not have, so a misspelt row
    // fails here instead of crashing in the search.
    QVERIFY(!nodes.contains(nullptr));
    QVERIFY(nodes.at(1)->isHdr() == (modes.at(1) == u"HDR"));
    // The index goes in as the current position and comes out as the chosen one.
    int index = from;
    // The result is true even in the row where the search ends on the current mode, so callers
    // cannot read it as "the mode changed".
    QVERIFY(LvShortcuts::getNextAvailableColorMode(index, nodes));
    QCOMPARE(index, next);
}

void TestLvShortcuts::stringToColorMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("name");

    QTest::newRow("Standard") << u"Standard"_qs
                              << int(LvShortcutAction::ColorMode_SwitchtoStandard);
    // Mode names are matched with regard to case: "standard" finds nothing and gives
    // ColorMode_NotSupported, not the Standard action.
    QTest::newRow("standard in lower case")
        << u"standard"_qs << int(LvShortcutAction::ColorMode_NotSupported);
    QTest::newRow("User2") << u"User2"_qs << int(LvShortcutAction::ColorMode_SwitchtoUser2);
    // The spaces and the hyphen of the displayed name have no counterpart in the enumerator's
    // name.
    QTest::newRow("Coding - Paper Color")
        << u"Coding - Paper Color"_qs << int(LvShortcutAction::ColorMode_SwitchtoCodingPaperColor);
}

void TestLvShortcuts::stringToColorMode()
{
    QFETCH(QString, mode);
    QFETCH(int, name);
    SimMonitors sims(QStringLiteral(KX_SIM_FILE));
    LvMonitorModel model(nullptr, sims.info(kx53n));
    LvShortcuts shortcuts(&model);
    QCOMPARE(int(shortcuts.stringToColorMode(mode)), name);
    // The reported name is not simply the mode's name: User2 is written "user2" in lower case,
    // while Folia keeps its capital in "colorMode_Folia".
    QCOMPARE(LvShortcuts::toDataCollectionString(LvShortcutAction::ColorMode_SwitchtoUser2),
        u"colorMode_user2"_qs);
}

// The copy and paste keys reach the second clipboard.
void TestLvShortcuts::copyAndPaste()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    shortcuts->setActive(true);
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Gives the desktop clipboard known content, which both the copy and the paste must bring back
    // afterwards.
    clipboard->setText(u"before"_qs);
    takeEvents(m_analytics);

    // Only prepares the copy; the setText() that follows plays the application that answers it.
    // The new text goes to the second clipboard and "before" returns.
    press(Qt::ShiftModifier, Qt::Key_C);
    clipboard->setText(u"copied"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), u"before"_qs, 30000);

    QStringList seen;
    // The module is the context object, so the connection ends with it. The clipboard lives on
    // after this test and must not call a lambda that refers to the local list.
    connect(clipboard, &QClipboard::dataChanged, shortcuts,
        [&seen, clipboard] { seen << clipboard->text(); });
    press(Qt::ShiftModifier, Qt::Key_V);
    // The paste puts the copied text on the desktop clipboard before press() returns, while the
    // old text comes back later and has to be waited for.
    QCOMPARE(seen, QStringList{u"copied"_qs});
    QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList({u"copied"_qs, u"before"_qs}), 30000);
    QCOMPARE(shortcutEvents(m_analytics),
        QStringList({u"use_hotkey|extra_copy"_qs, u"use_hotkey|extra_paste"_qs}));
}

// The model's own key handling asks the module's handler about the last desktop key event.
void TestLvShortcuts::modelKeyEvent()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    shortcuts->setActive(true);
    // The same event is passed in all three times, so the different answers come only from the
    // last desktop press and the switch.
    const QKeyEvent loop(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    press(Qt::ControlModifier, Qt::Key_C);
    QVERIFY(model->handleKeyEvent(loop));
    // An auto-repeated press of the loop is not handled, so the model declines the event although
    // the keys match.
    press(Qt::ControlModifier, Qt::Key_C, true);
    QVERIFY(!model->handleKeyEvent(loop));
    shortcuts->setActive(false);
    press(Qt::ControlModifier, Qt::Key_C);
    QVERIFY(!model->handleKeyEvent(loop));
}

void TestLvShortcuts::resetToDefault()
{
    // Must be stored before open(), so that the module starts with a key that differs from the
    // default.
    QSettings().setValue(loopKey, u"Alt+P"_qs);
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    QCOMPARE(loopKeys(shortcuts), u"Alt+P"_qs);
    QSignalSpy modifyChanged(shortcuts, &LvShortcuts::modifyShortcutsChanged);
    shortcuts->resetToDefaultSetting();
    // The signal comes although no edit was under way.
    QCOMPARE(modifyChanged.size(), 1);
    QCOMPARE(loopKeys(shortcuts), u"Ctrl+C"_qs);
    // The reset overwrites the user's stored text; it does more than change the keys in memory.
    QCOMPARE(QSettings().value(loopKey).toString(), u"Ctrl+C"_qs);
}

// The switch is reported on a first connection and at exit, only while on; no sync batch.
void TestLvShortcuts::launchAndExitEvents()
{
    std::unique_ptr<LvMonitorModel> model = open(kx53n);
    QVERIFY(model);
    LvShortcuts *shortcuts = module(*model);
    // The switch is still off here, so neither the first connection nor the exit may report
    // anything.
    model->setFirstTimeConnected(true);
    QCOMPARE(shortcuts->syncPeriodically(), nullptr);
    shortcuts->fireExitEvent();
    QCOMPARE(takeEvents(m_analytics).filter(u"shortcuts|"_qs), QStringList());

    shortcuts->setActive(true);
    // Drops the "on" event that setActive() itself reports, which would otherwise be counted with
    // the two expected below.
    takeEvents(m_analytics);
    QCOMPARE(shortcuts->syncPeriodically(), nullptr);
    model->setFirstTimeConnected(false);
    // No longer a first connection, so this call adds no event; together with the exit the total
    // stays at two.
    QCOMPARE(shortcuts->syncPeriodically(), nullptr);
    shortcuts->fireExitEvent();
    const QStringList events = takeEvents(m_analytics).filter(u"shortcuts|"_qs);
    QCOMPARE(events.size(), 2);
    QVERIFY2(events.at(0).startsWith(u"shortcuts|on|first_launch"_qs), qPrintable(events.at(0)));
    // The exit is reported as "off" with the reason app_exit, although nobody turned the switch
    // off.
    QVERIFY2(events.at(1).startsWith(u"shortcuts|off|app_exit"_qs), qPrintable(events.at(1)));
}

// The program's environment file leaves the feature off here.
void TestLvShortcuts::shippedSwitch()
{
    // Removes the "true" that init() has set, so that the value checked next can only come from
    // the file.
    XEnvironment::varRef(QStringLiteral("using.shortcuts")) = QVariant();
    XEnvironment::loadVars(QStringLiteral(APP_ENV_FILE));
    QCOMPARE(XEnvironment::var(u"using.shortcuts"_qs), QVariant(u"false"_qs));
    // The entries with a platform suffix are on, yet they do not enable the module here, as the
    // last check confirms.
    QCOMPARE(XEnvironment::var(u"using.shortcuts.windows"_qs), QVariant(u"true"_qs));
    QCOMPARE(XEnvironment::var(u"using.shortcuts.osx"_qs), QVariant(u"true"_qs));
    std::unique_ptr<LvMonitorModel> model = openSeriesModel(*m_sims, kx53n);
    QVERIFY(model);
    QVERIFY(!module(*model)->shortcutsEnable());
}

// Creates the application object before the test object; the clipboard tests need it.
QTEST_MAIN(TestLvShortcuts)
#include "tst_lvshortcuts.moc"
