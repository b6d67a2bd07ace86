/*
 * Checks where an action keeps its settings and when it writes them. A key's path is made of
 * module section, action kind and, for flow and focus actions, the mode id, as in
 * "NightProtection/FlowAction/X/level". The tests build a model, a module and actions on it,
 * change settings through the action and compare the whole stored group, so that a stray key fails
 * the test as surely as a lacking one.
 */
#include "lvactioninterface.h"

#include "actiontesting.h"
#include "monitortesting.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

const QString monitorGroup = QStringLiteral("KXT1/T1-0001/");

// What the actions wrote into the monitor's group: all of it but the model's own panel name.
QVariantMap written()
{
    QVariantMap keys = SealedSettings::stored(monitorGroup);
    keys.remove(QStringLiteral("panelName"));
    return keys;
}

} // namespace

// Action settings of the simulated monitor DP-1, read back from the sealed settings file.
class TestLvActionInterface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void settings_data();
    void settings();
    void activeWrittenOnce();
    void groupRemovedAndListed();

private:
    // Replaced by each init(). The models are locals of the test functions, so they are gone by
    // then.
    std::unique_ptr<SimMonitors> m_sims;
};

void TestLvActionInterface::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(SealedSettings::initialize());
}

void TestLvActionInterface::init()
{
    m_sims = std::make_unique<SimMonitors>();
    SealedSettings::clear();
}

void TestLvActionInterface::settings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("moduleClass"); // empty: no module
    // Keys of the monitor's group after setActive(true) twice and the setting "level" = 7
    QTest::addColumn<QVariantMap>("stored");

    // Joins group and key with a slash: "NightProtection/FlowAction/X" gives the two keys ending
    // in "X/active" and "X/level".
    const auto keys = [](const QString &group) {
        return QVariantMap{
            {group + QStringLiteral("/active"), true}, {group + QStringLiteral("/level"), 7}};
    };
    QTest::newRow("flow action of flow X")
        << QStringLiteral("flow") << QStringLiteral("LvNightProtection")
        << keys(QStringLiteral("NightProtection/FlowAction/X"));
    QTest::newRow("focus action of focus mode X: apart from the flow action")
        << QStringLiteral("focus") << QStringLiteral("LvNightProtection")
        << keys(QStringLiteral("NightProtection/FocusAction/X"));
    QTest::newRow("flow restore action")
        << QStringLiteral("flowRestore") << QStringLiteral("LvNightProtection")
        << keys(QStringLiteral("NightProtection/FlowRestoreAction"));
    QTest::newRow("focus restore action")
        << QStringLiteral("focusRestore") << QStringLiteral("LvNightProtection")
        << keys(QStringLiteral("NightProtection/FocusRestoreAction"));
    QTest::newRow("module action")
        << QStringLiteral("module") << QStringLiteral("LvNightProtection")
        << keys(QStringLiteral("NightProtection/ModuleAction"));
    // The expected keys start directly with "FlowAction/X", without a leading slash or an empty
    // path level.
    QTest::newRow("module without the prefix: its empty section adds no level") << QStringLiteral(
        "flow") << QStringLiteral("NightGuard") << keys(QStringLiteral("FlowAction/X"));
    QTest::newRow("base class: empty group, only the flag changes")
        << QStringLiteral("base") << QStringLiteral("LvNightProtection") << QVariantMap();
    QTest::newRow("no module: the default comes back, nothing written")
        << QStringLiteral("flow") << QString() << QVariantMap();
}

// Runs one sequence of calls on an action of each kind. An empty expected map also tells that the
// row has nowhere to store: its flag and signal must still work, but a read gives back the passed
// default.
void TestLvActionInterface::settings()
{
    QFETCH(QString, kind);
    QFETCH(QString, moduleClass);
    QFETCH(QVariantMap, stored);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    TestModule *module = makeModule(moduleClass, &model);
    // The module is the action's parent, yet the unique_ptr owns it too. That works because locals
    // are destroyed in reverse order: the action goes first and detaches from its parent before
    // the model is destroyed.
    std::unique_ptr<LvActionInterface> action(makeAction(kind, module, QStringLiteral("X")));
    QCOMPARE(action->module(), module);
    QCOMPARE(action->parent(), module);
    QVERIFY(!action->isActive());

    QSignalSpy changed(action.get(), &LvActionInterface::activeChanged);
    action->setActive(true);
    action->setActive(true);
    action->setActionSetting(QStringLiteral("level"), 7);
    QCOMPARE(changed.count(), 1);
    QVERIFY(action->isActive());
    QCOMPARE(written(), stored);

    // Selects the expectations for the rest: with a stored group "level" reads 7, without one it
    // reads the default -1 and no keys are listed.
    const bool kept = !stored.isEmpty();
    QCOMPARE(action->hasActionSetting(QStringLiteral("level")), kept);
    QCOMPARE(action->actionSetting(QStringLiteral("level"), -1), QVariant(kept ? 7 : -1));
    QCOMPARE(action->actionSettingChildKeys(QString()),
        kept ? QStringList({QStringLiteral("active"), QStringLiteral("level")}) : QStringList());
    action->removeActionSetting(QStringLiteral("level"));
    QVERIFY(!action->hasActionSetting(QStringLiteral("level")));
    // Only "active" is left after "level" has been removed.
    QCOMPARE(written().size(), kept ? 1 : 0);
}

void TestLvActionInterface::activeWrittenOnce()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    // Declared after the model, so that it is destroyed before the model and the module that is
    // its parent.
    LvFlowAction action(new LvNightProtection(&model), QStringLiteral("X"));
    const QString key = QStringLiteral("NightProtection/FlowAction/X/active");
    QSignalSpy changed(&action, &LvActionInterface::activeChanged);

    action.setActive(true);
    QCOMPARE(written(), (QVariantMap{{key, true}}));
    // Taken away behind the action's back: an unchanged flag must not write it again.
    QSettings().remove(monitorGroup + key);
    action.setActive(true);
    QCOMPARE(written(), QVariantMap());
    QCOMPARE(changed.count(), 1);

    // Switching off stores an explicit false instead of removing the key. A real change is written
    // again although the key had been taken away.
    action.setActive(false);
    QCOMPARE(written(), (QVariantMap{{key, false}}));
    QCOMPARE(changed.count(), 2);
}

void TestLvActionInterface::groupRemovedAndListed()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *module = new LvNightProtection(&model);
    auto *other = new LvInputSource(&model);
    // Stores three keys per action and returns the action, so that the caller can keep a pointer
    // to it.
    const auto store = [](LvActionInterface *action) {
        action->setActive(true);
        action->setActionSetting(QStringLiteral("level"), 4);
        action->setActionSetting(QStringLiteral("mode"), QStringLiteral("Auto"));
        return action;
    };
    LvActionInterface *flowX = store(new LvFlowAction(module, QStringLiteral("X")));
    store(new LvFlowAction(module, QStringLiteral("Y")));
    store(new LvFocusAction(module, QStringLiteral("X")));
    store(new LvFlowAction(other, QStringLiteral("X")));
    const QVariantMap before = written();
    // Four actions with three keys each. They differ from flow "X" of the first module in mode id,
    // action kind or module, so a removal that reaches too far shows up.
    QCOMPARE(before.size(), 12);

    // An empty mode id addresses the parent of every flow group of the module.
    LvFlowAction flows(module, QString());
    QCOMPARE(flows.settingGroup(), QStringLiteral("FlowAction/"));
    QCOMPARE(flows.actionSettingChildGroups(QString()),
        QStringList({QStringLiteral("X"), QStringLiteral("Y")}));
    QCOMPARE(flows.actionSettingChildKeys(QString()), QStringList());
    QCOMPARE(flowX->actionSettingChildKeys(QString()),
        QStringList({QStringLiteral("active"), QStringLiteral("level"), QStringLiteral("mode")}));
    QCOMPARE(flowX->actionSettingChildGroups(QString()), QStringList());

    // Removing the group itself: every key of flow X of this module, nothing of flow Y, of
    // focus mode X or of the other module's flow X.
    flowX->removeActionSetting(QString());
    // Starts from the snapshot and takes out the three keys of flow "X", so the other nine must be
    // unchanged in name and value.
    QVariantMap expected = before;
    for (const char *key : {"active", "level", "mode"})
        expected.remove(QStringLiteral("NightProtection/FlowAction/X/") + QLatin1String(key));
    QCOMPARE(written(), expected);
    QVERIFY(!flowX->hasActionSetting(QStringLiteral("active")));
    // A group exists only through its keys, so "X" drops out of the list along with its last one.
    QCOMPARE(flows.actionSettingChildGroups(QString()), QStringList({QStringLiteral("Y")}));
}

QTEST_GUILESS_MAIN(TestLvActionInterface)
#include "tst_lvactioninterface.moc"
