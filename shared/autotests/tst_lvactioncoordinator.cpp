/*
 * Checks how a monitor model holds flow, focus, restore and shortcut actions, and how a module
 * creates, loads, stores and removes them. The tests start from the model and LvNightProtection
 * module that init() builds over cleared settings, then register actions either directly on the
 * model or through the module. Results are read back through the model's getters and signals,
 * through QPointers that turn null when an action is deleted, through the stored keys and through
 * captured warnings. Flow, focus and restore actions are deleted at once, while shortcut actions
 * wait for a deferred delete that the tests must flush themselves.
 */
#include "lvactioncoordinator.h"

#include "actiontesting.h"
#include "logcapture.h"
#include "monitortesting.h"

#include <QJsonObject>
#include <QKeySequence>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// Prefix of the DP-1 monitor's keys in the settings. It ends in a slash so that a group such as
// "NightProtection/FlowAction/X/" can be appended as it is. Tests use it both to plant keys and to
// read them back.
const QString monitorGroup = QStringLiteral("KXT1/T1-0001/");
constexpr auto Night = LvActionInterface::NightProtection;

// The group must end in a slash. Returned keys are relative to it: for
// "NightProtection/FlowAction/X/" the map holds "active" and "level", not full paths.
QVariantMap stored(const QString &group)
{
    return SealedSettings::stored(monitorGroup + group);
}

// Takes the first combination of the sequence only, so "Ctrl+B" gives a set of one. Empty text has
// to give an empty set, not a set holding one blank combination, because duplicateFlags() uses it
// to take the keys away from an action.
QSet<QKeyCombination> keys(const QString &text)
{
    QSet<QKeyCombination> out;
    if (!text.isEmpty())
        out.insert(QKeySequence::fromString(text)[0]);
    return out;
}

} // namespace

// The action registry of a simulated monitor's model and the module base's action operations;
// settings in the sealed settings file of the test's fresh home.
class TestLvActionCoordinator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void replaceFlowAction();
    void sameFlowActionTwice();
    void unregisterHeldByAnother();
    void clearEmpty();
    void restoreTables();
    void shortcutRegistry();
    void duplicateFlags_data();
    void duplicateFlags();
    void loadFocusModes();
    void registerFlowRefused_data();
    void registerFlowRefused();
    void unregisterRemovesGroup();
    void replacedFlowKeysDoNotReturn();
    void importClearsFocusActions();

private:
    // Declared before m_model so that it is destroyed after it: the model is built from a monitor
    // info that comes from here.
    std::unique_ptr<SimMonitors> m_sims;
    std::unique_ptr<LvMonitorModel> m_model;
    // Built on m_model and not deleted here. It dangles once the model is reset, so code that
    // replaces m_model must assign a new module as well.
    LvNightProtection *m_module = nullptr;
};

void TestLvActionCoordinator::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    // Test mode has to be on before initialize(), so that a path taken from QStandardPaths in
    // there is already a test location and not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(SealedSettings::initialize());
}

// The settings are cleared before the model is built. Clearing afterwards could drop the model's
// own panelName key, which registerFlowRefused() expects to be the one key left.
void TestLvActionCoordinator::init()
{
    m_sims = std::make_unique<SimMonitors>();
    SealedSettings::clear();
    m_model = std::make_unique<LvMonitorModel>(nullptr, m_sims->info(QStringLiteral("DP-1")));
    m_module = new LvNightProtection(m_model.get());
}

// The model must go here, before the next init(): that one replaces m_sims first, and a model
// still alive would outlast the simulated monitors it was built from.
void TestLvActionCoordinator::cleanup()
{
    m_model.reset();
}

// An action's place in the registry is the pair of mode id and module kind, here "X" and Night.
// Registering a second action for the same place deletes the first and signals again, so two calls
// give two signals.
void TestLvActionCoordinator::replaceFlowAction()
{
    QSignalSpy registered(m_model.get(), &LvMonitorModel::flowActionRegistered);
    QPointer<LvFlowAction> first = new LvFlowAction(m_module, QStringLiteral("X"));
    auto *second = new LvFlowAction(m_module, QStringLiteral("X"));
    m_model->registerFlowAction(first);
    m_model->registerFlowAction(second);
    // No event loop has run since the registration, so this holds only if the replaced action is
    // deleted directly.
    QVERIFY(first.isNull());
    QCOMPARE(m_model->flowAction(QStringLiteral("X"), Night), second);
    QCOMPARE(m_model->flowActions(QStringLiteral("X")), QList<LvFlowAction *>{second});
    QCOMPARE(registered.count(), 2);
    QVERIFY(m_model->flowActions(QStringLiteral("never")).isEmpty());
    // Flow and focus actions live in separate tables, so a flow action "X" must not turn up as
    // focus action "X".
    QVERIFY(!m_model->focusAction(QStringLiteral("X"), Night));
}

// Registering the held object again must not treat it as its own predecessor and delete it. Three
// calls give two signals: the repeated object is announced again, the null pointer is ignored.
void TestLvActionCoordinator::sameFlowActionTwice()
{
    QSignalSpy registered(m_model.get(), &LvMonitorModel::flowActionRegistered);
    QPointer<LvFlowAction> action = new LvFlowAction(m_module, QStringLiteral("X"));
    m_model->registerFlowAction(action);
    m_model->registerFlowAction(action);
    m_model->registerFlowAction(nullptr);
    QVERIFY(!action.isNull());
    QCOMPARE(m_model->flowActions(), QList<LvFlowAction *>{action.data()});
    QCOMPARE(registered.count(), 2);
}

// Unregistering looks up mode id and module kind, not the pointer. Passing a different action for
// "X" empties that place and deletes the passed object, while the one that was held leaves the
// registry alive.
void TestLvActionCoordinator::unregisterHeldByAnother()
{
    QSignalSpy unregistered(m_model.get(), &LvMonitorModel::flowActionUnregistered);
    QPointer<LvFlowAction> held = new LvFlowAction(m_module, QStringLiteral("X"));
    QPointer<LvFlowAction> passed = new LvFlowAction(m_module, QStringLiteral("X"));
    m_model->registerFlowAction(held);
    m_model->unregisterFlowAction(passed);
    QVERIFY(passed.isNull());
    QVERIFY(!held.isNull());
    QVERIFY(!m_model->flowAction(QStringLiteral("X"), Night));
    QVERIFY(m_model->flowActions().isEmpty());
    QCOMPARE(unregistered.count(), 1);
}

// Clearing emits its signal even when the table is empty, so listeners can't take the signal as
// proof that something was removed.
void TestLvActionCoordinator::clearEmpty()
{
    QSignalSpy flowCleared(m_model.get(), &LvMonitorModel::flowActionCleared);
    QSignalSpy focusCleared(m_model.get(), &LvMonitorModel::focusActionCleared);
    m_model->clearFlowActions();
    QCOMPARE(flowCleared.count(), 1);

    QPointer<LvFocusAction> focus = new LvFocusAction(m_module, QStringLiteral("X"));
    auto *restore = new LvFocusRestoreAction(m_module);
    m_model->registerFocusAction(focus);
    m_model->registerFocusRestoreAction(restore);
    m_model->clearFocusActions();
    QVERIFY(focus.isNull());
    QVERIFY(m_model->focusActions().isEmpty());
    // The restore action has a table of its own, which clearing the focus actions leaves alone.
    QCOMPARE(m_model->focusRestoreAction(Night), restore);
    QCOMPARE(focusCleared.count(), 1);
}

// Restore actions carry no mode id, so there is one place per module kind in the flow table and
// one in the focus table. The second action replaces and deletes the first, as with flow actions.
void TestLvActionCoordinator::restoreTables()
{
    QPointer<LvFlowRestoreAction> first = new LvFlowRestoreAction(m_module);
    auto *second = new LvFlowRestoreAction(m_module);
    m_model->registerFlowRestoreAction(first);
    m_model->registerFlowRestoreAction(second);
    QVERIFY(first.isNull());
    QVERIFY(m_model->hasFlowRestoreAction(Night));
    QVERIFY(!m_model->hasFocusRestoreAction(Night));
    QVERIFY(!m_model->hasFlowRestoreAction(LvActionInterface::Volume));
    QCOMPARE(m_model->flowRestoreActions(), QList<LvFlowRestoreAction *>{second});

    // Unregistering deletes the object and leaves the raw pointer dangling, so a QPointer has to
    // be taken beforehand to observe it.
    QPointer<LvFlowRestoreAction> held = second;
    m_model->unregisterFlowRestoreAction(second);
    QVERIFY(held.isNull());
    QVERIFY(!m_model->hasFlowRestoreAction(Night));
}

void TestLvActionCoordinator::shortcutRegistry()
{
    // Keys for a name without an action: a warning, nothing held.
    {
        LogCapture log(QtWarningMsg);
        m_model->registerShortcutKeys(
            LvShortcutAction::Volume_Mute, keys(QStringLiteral("Ctrl+B")));
        QCOMPARE(log.messages(),
            QStringList{QStringLiteral("[LvActionCoordinator] update shortcut keys failed, "
                                       "callback not registered: Volume_Mute")});
    }
    QVERIFY(m_model->shortcutActions().isEmpty());

    // The same object twice stays alive and held.
    QPointer<LvShortcutAction> action = new LvShortcutAction(
        m_module, LvShortcutAction::Volume_Mute, [](const QKeyEvent &) { return true; });
    m_model->registerShortcutAction(action);
    m_model->registerShortcutAction(action);
    m_model->registerShortcutAction(nullptr);
    // No event loop runs in the tests, so a deleteLater() takes effect only when its event is sent
    // by hand. Without this flush the next check would pass even if the repeated registration had
    // scheduled the action for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!action.isNull());
    QCOMPARE(m_model->shortcutActions(), QList<LvShortcutAction *>{action.data()});

    // Through the module: a new handler replaces the action (deleted later), an empty one
    // unregisters the name.
    m_module->registerShortcutAction(
        LvShortcutAction::Volume_Mute, [](const QKeyEvent &) { return false; });
    QCOMPARE(m_model->shortcutActions().size(), 1);
    // Compared while the old action is still waiting for its deferred delete. After the flush the
    // QPointer would be null and the comparison would hold for whatever action is registered.
    QVERIFY(m_model->shortcutActions().constFirst() != action);
    QCOMPARE(m_model->shortcutActions().constFirst()->parent(), m_module);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(action.isNull());
    // Points the guard at the replacement, so that the second half can watch that one being
    // deleted too.
    action = m_model->shortcutActions().constFirst();
    m_module->registerShortcutAction(LvShortcutAction::Volume_Mute, {});
    QVERIFY(m_model->shortcutActions().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(action.isNull());
}

void TestLvActionCoordinator::duplicateFlags_data()
{
    // Steps "A=Ctrl+B" give action A those keys ("A=" empties them); A, B and C are held.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("flagged");
    // Total over all steps, not the state at the end: moving B away clears the flags, but the
    // warning from the earlier collision still counts.
    QTest::addColumn<int>("warnings");

    QTest::newRow("A and B on Ctrl+B: both flagged, one warning")
        << QStringList{QStringLiteral("A=Ctrl+B"), QStringLiteral("B=Ctrl+B")}
        << QStringLiteral("AB") << 1;
    QTest::newRow("B moved to Ctrl+N: both cleared") << QStringList{QStringLiteral("A=Ctrl+B"),
        QStringLiteral("B=Ctrl+B"), QStringLiteral("B=Ctrl+N")}
                                                     << QString() << 1;
    QTest::newRow("the same keys again: nothing changes, no warning") << QStringList{
        QStringLiteral("A=Ctrl+B"), QStringLiteral("B=Ctrl+B"),
        QStringLiteral("B=Ctrl+B")} << QStringLiteral("AB") << 1;
    // One warning per colliding pair: B meets A (1), then C meets A and B (2 more), which makes 3.
    QTest::newRow("three on Ctrl+B: C pairs with A and with B") << QStringList{
        QStringLiteral("A=Ctrl+B"), QStringLiteral("B=Ctrl+B"),
        QStringLiteral("C=Ctrl+B")} << QStringLiteral("ABC") << 3;
    QTest::newRow("three on Ctrl+B, C moves: its pairs clear A and B though they still collide")
        << QStringList{QStringLiteral("A=Ctrl+B"), QStringLiteral("B=Ctrl+B"),
               QStringLiteral("C=Ctrl+B"), QStringLiteral("C=Ctrl+N")}
        << QString() << 3;
    QTest::newRow("an emptied set clears and sets nothing")
        << QStringList{QStringLiteral("A=Ctrl+B"), QStringLiteral("B=Ctrl+B"), QStringLiteral("B=")}
        << QString() << 1;
    QTest::newRow("two emptied sets: no flags, although both are unknown keys")
        << QStringList{QStringLiteral("A=Ctrl+B"), QStringLiteral("A="), QStringLiteral("B=")}
        << QString() << 0;
}

void TestLvActionCoordinator::duplicateFlags()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, flagged);
    QFETCH(int, warnings);

    const QHash<QChar, LvShortcutAction::ActionName> names{
        {u'A', LvShortcutAction::NightProtection_Increase},
        {u'B', LvShortcutAction::NightProtection_Decrease},
        {u'C', LvShortcutAction::EcoPrivacy_TurnOnOff}};
    // The three actions must exist before keys arrive, because keys for a name without an action
    // give a different warning and are dropped.
    for (const LvShortcutAction::ActionName name : names)
        m_module->registerShortcutAction(name, [](const QKeyEvent &) { return true; });

    LogCapture log(QtWarningMsg);
    // The first character selects the action and mid(2) skips the letter and the equals sign:
    // "B=Ctrl+N" gives B and "Ctrl+N", while "B=" gives B and an empty set.
    for (const QString &step : std::as_const(steps))
        m_module->registerShortcutKeys(names.value(step.at(0)), keys(step.mid(2)));

    QString actual;
    // Walks the letters in fixed order, since QHash has no defined one. The result can then be
    // compared with strings such as "AB".
    for (const QChar letter : {u'A', u'B', u'C'}) {
        const QList<LvShortcutAction *> actions = m_model->shortcutActions();
        for (LvShortcutAction *action : actions) {
            if (action->name() == names.value(letter) && action->isShortcutDuplicated())
                actual += letter;
        }
    }
    QCOMPARE(actual, flagged);
    QCOMPARE(log.count(QStringLiteral("[LvActionCoordinator] find the duplicate shortcut keys: ")),
        warnings);
    // Equal to the number of duplicate warnings, so no other warning may have slipped in.
    QCOMPARE(log.messages().size(), warnings);
}

// Plants keys as an earlier run would have left them and lets the module build its actions from
// them. Three actions result: focus modes "one" and "two" and the focus restore action.
void TestLvActionCoordinator::loadFocusModes()
{
    QSettings settings;
    settings.setValue(
        monitorGroup + QStringLiteral("NightProtection/FocusAction/one/active"), true);
    settings.setValue(monitorGroup + QStringLiteral("NightProtection/FocusAction/one/level"), 3);
    settings.setValue(
        monitorGroup + QStringLiteral("NightProtection/FocusAction/two/mode"), QStringLiteral("x"));
    settings.setValue(monitorGroup + QStringLiteral("NightProtection/FocusRestoreAction/level"), 1);
    // A mode with only its flag holds no action.
    settings.setValue(
        monitorGroup + QStringLiteral("NightProtection/FocusAction/bare/active"), true);
    // Writes the pending keys out before loading, so that a reader that opens the file itself
    // finds them as well.
    settings.sync();

    m_module->loadFocusActions();
    m_module->loadFlowActions();

    LvFocusAction *one = m_model->focusAction(QStringLiteral("one"), Night);
    LvFocusAction *two = m_model->focusAction(QStringLiteral("two"), Night);
    QVERIFY(one && two);
    // The "active" key becomes the flag and is not listed among the properties. Mode "two" has no
    // such key and therefore loads as inactive.
    QCOMPARE(one->actionProperties(), QSet<QString>{QStringLiteral("level")});
    QCOMPARE(one->actionProperty(QStringLiteral("level")).toInt(), 3);
    QVERIFY(one->isActive());
    QCOMPARE(two->actionProperties(), QSet<QString>{QStringLiteral("mode")});
    QVERIFY(!two->isActive());
    QVERIFY(!m_model->focusAction(QStringLiteral("bare"), Night));
    QCOMPARE(m_model->focusActions().size(), 2);
    QVERIFY(m_model->hasFocusRestoreAction(Night));
    QVERIFY(!m_model->hasFlowRestoreAction(Night));
    QVERIFY(m_model->flowActions().isEmpty());
    // Only the registered actions remain children of the module.
    QCOMPARE(m_module->findChildren<LvModuleAction *>().size(), 3);
}

void TestLvActionCoordinator::registerFlowRefused_data()
{
    QTest::addColumn<QString>("moduleClass");
    QTest::addColumn<QVariantMap>("props");
    QTest::addColumn<QString>("warning"); // empty: none

    QTest::newRow("no properties, as QML calls it without any")
        << QStringLiteral("LvNightProtection") << QVariantMap() << QString();
    // Passes a property on purpose, so that the refusal comes from the kind of module and not from
    // an empty map as in the row above.
    QTest::newRow("a module of no action family")
        << QStringLiteral("LvInputSource") << QVariantMap{{QStringLiteral("level"), 4}}
        << QStringLiteral("[FAIL] register unknown flow action for module LvInputSource");
}

void TestLvActionCoordinator::registerFlowRefused()
{
    QFETCH(QString, moduleClass);
    QFETCH(QVariantMap, props);
    QFETCH(QString, warning);

    TestModule *module = makeModule(moduleClass, m_model.get());
    QSignalSpy registered(m_model.get(), &LvMonitorModel::flowActionRegistered);
    LogCapture log(QtWarningMsg);
    // Called by name, as QML would do it. The returned bool only tells that a matching invokable
    // method was found and called; whether an action was registered is checked below.
    QVERIFY(QMetaObject::invokeMethod(module, "registerFlowAction", Q_ARG(bool, true),
        Q_ARG(QString, QStringLiteral("X")), Q_ARG(QVariantMap, props)));
    QCOMPARE(log.messages(), warning.isEmpty() ? QStringList() : QStringList{warning});
    // Lets an action that was created and then discarded with deleteLater() go before the children
    // are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_model->flowActions().isEmpty());
    QCOMPARE(registered.count(), 0);
    QVERIFY(module->findChildren<LvFlowAction *>().isEmpty());
    // The call passed true for the active flag, yet no "active" key may have been written for a
    // refused action.
    QCOMPARE(SealedSettings::stored(monitorGroup).keys(), QStringList{QStringLiteral("panelName")});
}

// Unregistering through the module takes away the action and its stored group as well, but leaves
// the keys of flow "Y" alone: its "active" and "level" are still there.
void TestLvActionCoordinator::unregisterRemovesGroup()
{
    m_module->registerFlowAction(true, QStringLiteral("X"), {{QStringLiteral("level"), 4}});
    m_module->registerFlowAction(true, QStringLiteral("Y"), {{QStringLiteral("level"), 5}});
    QPointer<LvFlowAction> x = m_model->flowAction(QStringLiteral("X"), Night);
    QVERIFY(x);
    QCOMPARE(stored(QStringLiteral("NightProtection/FlowAction/X/")),
        (QVariantMap{{QStringLiteral("active"), true}, {QStringLiteral("level"), 4}}));

    QSignalSpy unregistered(m_model.get(), &LvMonitorModel::flowActionUnregistered);
    QVERIFY(QMetaObject::invokeMethod(
        m_module, "unregisterFlowAction", Q_ARG(QString, QStringLiteral("X"))));
    QVERIFY(x.isNull());
    QCOMPARE(unregistered.count(), 1);
    QCOMPARE(stored(QStringLiteral("NightProtection/FlowAction/X/")), QVariantMap());
    QCOMPARE(stored(QStringLiteral("NightProtection/FlowAction/Y/")).size(), 2);
    // Nothing held for the mode: nothing happens.
    m_module->unregisterFlowAction(QStringLiteral("X"));
    QCOMPARE(unregistered.count(), 1);
}

// The first action stores "active", "level" and "mode", its replacement only "level". The old
// group must be emptied on replacement, or "mode" and the active flag would come back with the
// next load.
void TestLvActionCoordinator::replacedFlowKeysDoNotReturn()
{
    m_module->registerFlowAction(true, QStringLiteral("X"),
        {{QStringLiteral("level"), 4}, {QStringLiteral("mode"), QStringLiteral("warm")}});
    QPointer<LvFlowAction> old = m_model->flowAction(QStringLiteral("X"), Night);
    m_module->registerFlowAction(false, QStringLiteral("X"), {{QStringLiteral("level"), 6}});
    QVERIFY(old.isNull());
    // There is no "active" key: a new action starts inactive, and setting the flag to the value it
    // already has writes nothing.
    QCOMPARE(stored(QStringLiteral("NightProtection/FlowAction/X/")),
        (QVariantMap{{QStringLiteral("level"), 6}}));

    // The monitor connects again: only the new action's keys load.
    m_model = std::make_unique<LvMonitorModel>(nullptr, m_sims->info(QStringLiteral("DP-1")));
    // The old module went with the old model. The new one has to exist before
    // loadModuleSettings(), which loads the actions into it.
    m_module = new LvNightProtection(m_model.get());
    m_model->loadModuleSettings();
    LvFlowAction *loaded = m_model->flowAction(QStringLiteral("X"), Night);
    QVERIFY(loaded);
    QCOMPARE(loaded->actionProperties(), QSet<QString>{QStringLiteral("level")});
    QCOMPARE(loaded->actionProperty(QStringLiteral("level")).toInt(), 6);
    QVERIFY(!loaded->isActive());
}

// An import replaces the focus actions in memory: "mem", which is not in the data, is deleted, and
// "kept" is created from the imported keys.
void TestLvActionCoordinator::importClearsFocusActions()
{
    QPointer<LvFocusAction> inMemory = new LvFocusAction(m_module, QStringLiteral("mem"));
    m_model->registerFocusAction(inMemory);
    QSignalSpy cleared(m_model.get(), &LvMonitorModel::focusActionCleared);

    // Keys are relative to the monitor, without the prefix in monitorGroup.
    QJsonObject data{{QStringLiteral("NightProtection/FocusAction/kept/level"), 4},
        {QStringLiteral("NightProtection/FocusAction/kept/active"), true}};
    m_model->importMonitorSettings(data);
    // The outcome may be checked only after the dispatcher has been synchronized, as the import
    // need not be finished when the call returns.
    QVERIFY(m_model->dispatch()->sync(nullptr, {}));

    QVERIFY(inMemory.isNull());
    QCOMPARE(cleared.count(), 1);
    LvFocusAction *kept = m_model->focusAction(QStringLiteral("kept"), Night);
    QVERIFY(kept);
    QVERIFY(kept->isActive());
    QCOMPARE(kept->actionProperty(QStringLiteral("level")).toInt(), 4);
    QCOMPARE(m_model->focusActions(), QList<LvFocusAction *>{kept});
}

// The class with Q_OBJECT is defined in this .cpp file, so its generated moc code has to be
// included after the definition.
QTEST_GUILESS_MAIN(TestLvActionCoordinator)
#include "tst_lvactioncoordinator.moc"
