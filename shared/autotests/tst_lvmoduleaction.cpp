/*
 * Drives LvModuleAction and its subclasses against simulated monitors and checks three things: the
 * title an action takes from its module, the section and group its settings are stored under, and
 * what trigger() does to the module. The tests are table-driven: a _data function fills the rows
 * and the function it is named after runs once per row. A row starts from new simulated monitors
 * and an emptied settings store, builds a model and usually a module on it, then wraps the module
 * in an action. Results are read back from the store, the log and the module's record of setter
 * calls.
 */
#include "lvmoduleaction.h"

#include "actiontesting.h"
#include "logcapture.h"
#include "monitortesting.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The modules whose families the action titles name, beside those of actiontesting.h.
class LvBrightness : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};
// These bodies are empty because only the class name matters. Q_OBJECT has to stay in them:
// without it metaObject()->className() would report a base class, and the name check in titles()
// would fail.
class LvVolume : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};
class LvEcoPrivacy : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};
class LvLXPlus : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};
class LvLowBlueLight : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};
class LvLXSetting : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};
class LvBackLight : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};
class LvFlow : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};
class LvKvmSwitch : public TestModule
{
    Q_OBJECT
public:
    using TestModule::TestModule;
};

// An action class without the prefix: no section, so no settings.
class PlainAction : public LvModuleAction
{
    Q_OBJECT
public:
    // Passes FocusType although the class is not a focus action, so the "plain" row of classes()
    // shows that an empty section follows from the class name and not from the type.
    explicit PlainAction(LvModelModuleInterface *module) : LvModuleAction(FocusType, module) { }
};

// Builds the module for a class name. Names outside the table go to makeModule(), among them
// LvNightProtection, NightGuard and the empty name, for which titles() expects a null result.
TestModule *makeTitledModule(const QString &className, LvMonitorModel *model)
{
    // The lambdas return different pointer types; the std::function signature converts them to
    // TestModule *, which lets them share one table. A new module class above needs an entry here
    // before a row can name it.
    static const QHash<QString, std::function<TestModule *(LvMonitorModel *)>> makers{
        {QStringLiteral("LvBrightness"), [](LvMonitorModel *m) { return new LvBrightness(m); }},
        {QStringLiteral("LvVolume"), [](LvMonitorModel *m) { return new LvVolume(m); }},
        {QStringLiteral("LvEcoPrivacy"), [](LvMonitorModel *m) { return new LvEcoPrivacy(m); }},
        {QStringLiteral("LvLXPlus"), [](LvMonitorModel *m) { return new LvLXPlus(m); }},
        {QStringLiteral("LvLowBlueLight"), [](LvMonitorModel *m) { return new LvLowBlueLight(m); }},
        {QStringLiteral("LvLXSetting"), [](LvMonitorModel *m) { return new LvLXSetting(m); }},
        {QStringLiteral("LvBackLight"), [](LvMonitorModel *m) { return new LvBackLight(m); }},
        {QStringLiteral("LvFlow"), [](LvMonitorModel *m) { return new LvFlow(m); }},
        {QStringLiteral("LvKvmSwitch"), [](LvMonitorModel *m) { return new LvKvmSwitch(m); }},
    };
    const auto maker = makers.constFind(className);
    return maker == makers.cend() ? makeModule(className, model) : (*maker)(model);
}

using Adds = QList<QPair<QString, QVariant>>;

} // namespace

class TestLvModuleAction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void titles_data();
    void titles();
    void classes_data();
    void classes();
    void trigger_data();
    void trigger();

private:
    // Replaced in init(), between rows, when the previous row's model, a local of the test
    // function, has already been destroyed.
    std::unique_ptr<SimMonitors> m_sims;
};

// The order matters: the environment variable is set before init() creates the first SimMonitors,
// and the test mode of QStandardPaths before the settings start, so a standard path looked up
// there is already the test one. If the check fails, Qt Test runs none of the test functions.
void TestLvModuleAction::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(SealedSettings::initialize());
}

// Qt Test calls this before each data row, not just once per function. The tests compare whole
// maps of stored keys, so an "active" left over from an earlier row would make the next one fail.
void TestLvModuleAction::init()
{
    m_sims = std::make_unique<SimMonitors>();
    SealedSettings::clear();
}

void TestLvModuleAction::titles_data()
{
    QTest::addColumn<QString>("moduleClass"); // empty: no module
    QTest::addColumn<LvActionInterface::ActionTitle>("title");

    // Titles are looked up by their enum key, so the list below needs only the names. keyToValue()
    // returns -1 for a name that is not a key.
    const QMetaEnum titles = QMetaEnum::fromType<LvActionInterface::ActionTitle>();
    for (const char *name : {"Brightness", "Volume", "NightProtection", "EcoPrivacy", "LXPlus",
             "LowBlueLight", "LXSetting", "BackLight", "Flow", "KvmSwitch"}) {
        // The expected title is the class name without "Lv": "Flow" makes the row LvFlow, with
        // class LvFlow and title Flow. The + binds tighter than <<, so the prefix is joined on
        // before the column is streamed.
        QTest::addRow("Lv%s", name) << QStringLiteral("Lv") + QLatin1String(name)
                                    << LvActionInterface::ActionTitle(titles.keyToValue(name));
    }
    QTest::newRow("LvInputSource: no family of that name")
        << QStringLiteral("LvInputSource") << LvActionInterface::Unknown;
    QTest::newRow("a class without the prefix")
        << QStringLiteral("NightGuard") << LvActionInterface::Unknown;
    QTest::newRow("no module") << QString() << LvActionInterface::Unknown;
}

void TestLvModuleAction::titles()
{
    QFETCH(QString, moduleClass);
    QFETCH(LvActionInterface::ActionTitle, title);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    TestModule *module = makeTitledModule(moduleClass, &model);
    // Confirms that the factory built the class the row names, so that a wrong title below can't
    // come from a wrong module. In the "no module" row both sides are empty.
    QCOMPARE(
        module ? QString::fromLatin1(module->metaObject()->className()) : QString(), moduleClass);
    QCOMPARE(LvModuleAction::moduleToTitle(module), title);
    // The title must depend on the module alone, so the five kinds of action have to agree with
    // moduleToTitle(), also when the module is null. The action is deleted at the end of each
    // pass, while the model still exists.
    for (const char *kind : {"module", "flow", "focus", "flowRestore", "focusRestore"}) {
        std::unique_ptr<LvActionInterface> action(
            makeAction(QLatin1String(kind), module, QStringLiteral("X")));
        QCOMPARE(action->title(), title);
    }
}

// The section is the action's class name without "Lv". The group equals the section, except for
// flow and focus actions, which append a slash and the mode id.
void TestLvModuleAction::classes_data()
{
    QTest::addColumn<QString>("kind"); // "plain": a module action class without the prefix
    QTest::addColumn<QString>("modeId");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<LvActionInterface::ActionType>("type");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("group");

    // FlowType together with the section ModuleAction shows that the section comes from the class,
    // not from the type.
    QTest::newRow("module action: the type given")
        << QStringLiteral("module") << QString() << QByteArray("LvModuleAction")
        << LvActionInterface::FlowType << QStringLiteral("ModuleAction")
        << QStringLiteral("ModuleAction");
    QTest::newRow("flow action") << QStringLiteral("flow") << QStringLiteral("X")
                                 << QByteArray("LvFlowAction") << LvActionInterface::FlowType
                                 << QStringLiteral("FlowAction") << QStringLiteral("FlowAction/X");
    QTest::newRow("flow action without a mode id: the parent of every flow group")
        << QStringLiteral("flow") << QString() << QByteArray("LvFlowAction")
        << LvActionInterface::FlowType << QStringLiteral("FlowAction")
        << QStringLiteral("FlowAction/");
    QTest::newRow("focus action") << QStringLiteral("focus") << QStringLiteral("X")
                                  << QByteArray("LvFocusAction") << LvActionInterface::FocusType
                                  << QStringLiteral("FocusAction")
                                  << QStringLiteral("FocusAction/X");
    QTest::newRow("flow restore action")
        << QStringLiteral("flowRestore") << QString() << QByteArray("LvFlowRestoreAction")
        << LvActionInterface::FlowRestoreType << QStringLiteral("FlowRestoreAction")
        << QStringLiteral("FlowRestoreAction");
    QTest::newRow("focus restore action")
        << QStringLiteral("focusRestore") << QString() << QByteArray("LvFocusRestoreAction")
        << LvActionInterface::FocusRestoreType << QStringLiteral("FocusRestoreAction")
        << QStringLiteral("FocusRestoreAction");
    QTest::newRow("action class without the prefix: no section, no settings")
        << QStringLiteral("plain") << QString() << QByteArray("PlainAction")
        << LvActionInterface::FocusType << QString() << QString();
}

void TestLvModuleAction::classes()
{
    QFETCH(QString, kind);
    QFETCH(QString, modeId);
    QFETCH(QByteArray, className);
    QFETCH(LvActionInterface::ActionType, type);
    QFETCH(QString, section);
    QFETCH(QString, group);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *module = new LvNightProtection(&model);
    LvActionInterface *made = kind == QLatin1String("plain") ? new PlainAction(module)
                                                             : makeAction(kind, module, modeId);
    // The cast gives null for an object of another class, and the check then leaves the test
    // before the pointer is used.
    auto *action = qobject_cast<LvModuleAction *>(made);
    QVERIFY(action);
    QCOMPARE(action->metaObject()->className(), className);
    QCOMPARE(action->actionType(), type);
    QCOMPARE(action->title(), LvActionInterface::NightProtection);
    QCOMPARE(action->settingSection(), section);
    QCOMPARE(action->settingGroup(), group);
    // Called through the base, the group is still the class's own.
    QCOMPARE(static_cast<LvActionInterface *>(action)->settingGroup(), group);
    // property() returns an invalid QVariant for a name the object lacks. A flow action with an
    // empty mode id must still return a valid one holding an empty string, so the two cases stay
    // distinct.
    QCOMPARE(action->property("modeId"),
        kind == QLatin1String("flow") || kind == QLatin1String("focus") ? QVariant(modeId)
                                                                        : QVariant());

    action->setActive(true);
    // The store collapses the doubled slash of an empty mode id.
    const QString key = QString(group + QStringLiteral("/active"))
                            .replace(QStringLiteral("//"), QStringLiteral("/"));
    // For the group FocusAction/X the key is FocusAction/X/active; for FlowAction/ the joined
    // FlowAction//active becomes FlowAction/active. The whole map under the module's prefix is
    // compared, so a stray extra key fails too.
    const QVariantMap stored = group.isEmpty() ? QVariantMap() : QVariantMap{{key, true}};
    QCOMPARE(SealedSettings::stored(QStringLiteral("KXT1/T1-0001/NightProtection/")), stored);
}

void TestLvModuleAction::trigger_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<Adds>("adds"); // addActionProperty calls, in order
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("writes"); // the module's setter calls, sorted
    QTest::addColumn<QVariantMap>("stored"); // the action's keys besides "active"

    const QString level = QStringLiteral("level");
    const QString mode = QStringLiteral("mode");
    // Adding a property stores it whether or not the action is active; only the write to the
    // module depends on that.
    QTest::newRow("inactive: false, nothing written to the module")
        << false << Adds{{level, 40}} << false << QStringList() << QVariantMap{{level, 40}};
    QTest::newRow("active without properties: true")
        << true << Adds() << true << QStringList() << QVariantMap();
    QTest::newRow("two properties, both written as another function's change")
        << true << Adds{{level, 40}, {mode, QStringLiteral("Music")}} << true
        << QStringList{QStringLiteral("level=40:other"), QStringLiteral("mode=Music:other")}
        << QVariantMap{{level, 40}, {mode, QStringLiteral("Music")}};
    // In this row and the next the failing name comes first, both in the order added and
    // alphabetically, and the other property must still reach the module.
    QTest::newRow("a property the module lacks: false, the other still written")
        << true << Adds{{QStringLiteral("colorModeName"), QStringLiteral("Movie")}, {level, 40}}
        << false << QStringList{QStringLiteral("level=40:other")}
        << QVariantMap{{QStringLiteral("colorModeName"), QStringLiteral("Movie")}, {level, 40}};
    // The refused value is nevertheless expected in the store: it is turned down when the action
    // triggers, not when it is added.
    QTest::newRow("a value the property refuses: false, the other still written")
        << true << Adds{{level, QStringLiteral("loud")}, {mode, QStringLiteral("Music")}} << false
        << QStringList{QStringLiteral("mode=Music:other")}
        << QVariantMap{{level, QStringLiteral("loud")}, {mode, QStringLiteral("Music")}};
    QTest::newRow("empty name: nothing stored or written")
        << true << Adds{{QString(), 40}} << true << QStringList() << QVariantMap();
    QTest::newRow("null value: nothing stored or written")
        << true << Adds{{level, QVariant()}} << true << QStringList() << QVariantMap();
    // Both adds are accepted and logged, so trigger() counts two log lines here but a single
    // stored property.
    QTest::newRow("the same name twice: the last value, the setting rewritten")
        << true << Adds{{level, 10}, {level, 40}} << true
        << QStringList{QStringLiteral("level=40:other")} << QVariantMap{{level, 40}};
}

// Works in two stages: first what the adds leave in the store and in the action, then what
// trigger() does to the module. The store is compared again at the end, since triggering must not
// change it, even after a failed write.
void TestLvModuleAction::trigger()
{
    QFETCH(bool, active);
    QFETCH(Adds, adds);
    QFETCH(bool, result);
    QFETCH(QStringList, writes);
    QFETCH(QVariantMap, stored);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *module = new LvNightProtection(&model);
    LvFlowAction action(module, QStringLiteral("X"));
    action.setActive(active);
    LogCapture log(QtInfoMsg);
    for (const auto &[name, value] : std::as_const(adds))
        action.addActionProperty(name, value);
    // One log line is expected per accepted add, and an add with an empty name or a null value is
    // not accepted. For level 10 followed by level 40 that makes 2.
    const auto taken = std::count_if(adds.cbegin(), adds.cend(),
        [](const auto &add) { return !add.first.isEmpty() && !add.second.isNull(); });
    QCOMPARE(log.count(QStringLiteral("[LvModuleAction] addActionProperty:")), int(taken));

    // An inactive action has no "active" key at all: setActive(false) on a new action is expected
    // to store nothing, not a false.
    QVariantMap expected = stored;
    if (active)
        expected.insert(QStringLiteral("active"), true);
    const QString group = QStringLiteral("KXT1/T1-0001/NightProtection/FlowAction/X/");
    QCOMPARE(SealedSettings::stored(group), expected);
    // A QVariantMap returns its keys in ascending order, so only the action's own list needs
    // sorting before the two are compared.
    QStringList names = stored.keys();
    const auto properties = action.actionProperties();
    QStringList held(properties.cbegin(), properties.cend());
    held.sort();
    QCOMPARE(held, names);
    for (const QString &name : std::as_const(names))
        QCOMPARE(action.actionProperty(name), stored.value(name));
    QVERIFY(!action.actionProperty(QStringLiteral("absent")).isValid());

    // A second capture, so that the count below covers only what trigger() logs and not the
    // earlier adds.
    LogCapture triggerLog(QtInfoMsg);
    QCOMPARE(action.trigger(), result);
    QStringList seen = module->writes;
    seen.sort();
    QCOMPARE(seen, writes);
    // The mark is gone after the action; nothing undeclared was added to the module.
    QVERIFY(!model.isOtherFunctionTrigger(module));
    // QObject::setProperty() with an undeclared name creates a dynamic property on the object. The
    // colorModeName row would show it here if trigger() let that happen.
    QVERIFY(module->dynamicPropertyNames().isEmpty());
    // The line depends on the action being active, not on success: the rows where a write fails
    // expect it once as well.
    QCOMPARE(triggerLog.count(QStringLiteral(
                 "[LvModuleAction] trigger an active action LvActionInterface::NightProtection")),
        active ? 1 : 0);
    QCOMPARE(SealedSettings::stored(group), expected);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestLvModuleAction)
#include "tst_lvmoduleaction.moc"
