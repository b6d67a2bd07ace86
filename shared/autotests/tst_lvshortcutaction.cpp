/*
 * Checks three things about shortcut actions: which key text and title belong to an action number,
 * when two actions count as having the same shortcut, and how a monitor model passes a key event
 * to the actions it holds. Each test builds its model from a simulated monitor that init() renews,
 * and gives its actions to a night protection module. The key event rows describe every action in
 * a short text, which the test turns into a handler, key combinations and an active flag before it
 * sends one event.
 */
#include "lvshortcutaction.h"

#include "actiontesting.h"
#include "logcapture.h"
#include "monitortesting.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaEnum>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// "Ctrl+B;Ctrl+N" -> the set of both combinations; empty text -> empty set.
QSet<QKeyCombination> combinations(const QString &text)
{
    QSet<QKeyCombination> out;
    // Without SkipEmptyParts, empty text would split into one empty part and the set would hold an
    // entry. Only the first combination of a part is kept, so "Ctrl+K, Ctrl+B" would give Ctrl+K
    // alone.
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts))
        out.insert(QKeySequence::fromString(part)[0]);
    return out;
}

} // namespace

// Shortcut actions of a simulated monitor's modules and the model's key handling.
class TestLvShortcutAction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void names_data();
    void names();
    void firstCombination_data();
    void firstCombination();
    void noHandler();
    void handleKeyEvent_data();
    void handleKeyEvent();

private:
    // Replaced before each row. The models are local to the test functions, so they are gone
    // before the monitors they were made from.
    std::unique_ptr<SimMonitors> m_sims;
};

void TestLvShortcutAction::initTestCase()
{
    // Put into the environment ahead of the first SimMonitors, which init() builds.
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    // Test mode sends QStandardPaths to separate folders, so it is switched on before the settings
    // are initialized and could ask for a path.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(SealedSettings::initialize());
}

void TestLvShortcutAction::init()
{
    m_sims = std::make_unique<SimMonitors>();
    // names() expects nothing stored for its monitor, so entries from an earlier row have to go.
    SealedSettings::clear();
}

void TestLvShortcutAction::names_data()
{
    // Plain numbers and not enumerators, so a name inserted in the middle of the enum makes these
    // rows fail.
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("key"); // empty: no key text
    QTest::addColumn<LvActionInterface::ActionTitle>("title");

    QTest::newRow("first input") << 0 << QByteArray("Input_SwitchtoUSBC")
                                 << LvActionInterface::Input;
    QTest::newRow("loop colour modes")
        << 5 << QByteArray("ColorMode_LoopAllColorMode") << LvActionInterface::ColorMode;
    QTest::newRow("brightness up")
        << 16 << QByteArray("Brightness_Increase") << LvActionInterface::Brightness;
    QTest::newRow("loop speaker outputs")
        << 20 << QByteArray("Volume_LoopAllSpeakerOutput") << LvActionInterface::Volume;
    QTest::newRow("eco privacy") << 23 << QByteArray("EcoPrivacy_TurnOnOff")
                                 << LvActionInterface::EcoPrivacy;
    QTest::newRow("copy") << 24 << QByteArray("ExtraCopyPaste_Copy")
                          << LvActionInterface::ExtraCopyPaste;
    QTest::newRow("colour mode not supported: copy and paste, not colour mode")
        << 26 << QByteArray("ColorMode_NotSupported") << LvActionInterface::ExtraCopyPaste;
    QTest::newRow("families mixed from 27 on: HDMI 3")
        << 27 << QByteArray("Input_SwitchtoHDMI3") << LvActionInterface::Input;
    QTest::newRow("loop audio modes")
        << 36 << QByteArray("Volume_LoopAllAudioMode") << LvActionInterface::Volume;
    QTest::newRow("Thunderbolt 3")
        << 38 << QByteArray("Input_SwitchtoThunderbolt3") << LvActionInterface::Input;
    QTest::newRow("last: KVM switch")
        << 40 << QByteArray("Kvm_LoopAllKvmSwitch") << LvActionInterface::KvmSwitch;
    // No enumerator has the value 41, so valueToKey() returns null, which becomes an empty
    // QByteArray. The title still has a defined result.
    QTest::newRow("past the table: copy and paste")
        << 41 << QByteArray() << LvActionInterface::ExtraCopyPaste;
}

void TestLvShortcutAction::names()
{
    QFETCH(int, value);
    QFETCH(QByteArray, key);
    QFETCH(LvActionInterface::ActionTitle, title);

    const auto name = LvShortcutAction::ActionName(value);
    QCOMPARE(
        QByteArray(QMetaEnum::fromType<LvShortcutAction::ActionName>().valueToKey(value)), key);
    QCOMPARE(LvShortcutAction::getTitleOfName(name), title);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    // The title follows the name and not the module: a night protection module carries input or
    // volume actions here and still reports their titles.
    LvShortcutAction action(new LvNightProtection(&model), name, {});
    QCOMPARE(action.name(), name);
    QCOMPARE(action.title(), title);
    QCOMPARE(action.actionType(), LvActionInterface::ShortcutType);
    QVERIFY(!action.isShortcutDuplicated());
    QVERIFY(action.keyCombinations().isEmpty());
    // No settings: the flag changes in memory only.
    action.setActive(true);
    QVERIFY(action.isActive());
    QCOMPARE(SealedSettings::stored(QStringLiteral("KXT1/T1-0001/NightProtection")), QVariantMap());
}

void TestLvShortcutAction::firstCombination_data()
{
    QTest::addColumn<QString>("mine");
    QTest::addColumn<QString>("theirs");
    // The key and modifiers expected of the first action only; the second action matters just for
    // the match.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("match");

    // Two actions without a shortcut match, as both report the unknown key and no modifiers. A
    // true result therefore means equal, not that a shortcut exists.
    QTest::newRow("both empty: unknown key, no modifiers, matching")
        << QString() << QString() << int(Qt::Key_unknown) << 0 << true;
    QTest::newRow("same combination") << QStringLiteral("Ctrl+B") << QStringLiteral("Ctrl+B")
                                      << int(Qt::Key_B) << int(Qt::ControlModifier) << true;
    // Both sides have the key B, so only the comparison of modifiers can tell them apart.
    QTest::newRow("a modifier more: no match")
        << QStringLiteral("Ctrl+B") << QStringLiteral("Ctrl+Shift+B") << int(Qt::Key_B)
        << int(Qt::ControlModifier) << false;
    QTest::newRow("one empty: no match")
        << QStringLiteral("Alt+M") << QString() << int(Qt::Key_M) << int(Qt::AltModifier) << false;
}

void TestLvShortcutAction::firstCombination()
{
    QFETCH(QString, mine);
    QFETCH(QString, theirs);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, match);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *module = new LvNightProtection(&model);
    LvShortcutAction a(module, LvShortcutAction::NightProtection_Increase, {});
    LvShortcutAction b(module, LvShortcutAction::NightProtection_Decrease, {});
    // A QSet has no fixed order, so the rows give each action at most one combination and leave no
    // doubt about which is first.
    a.setKeyCombinations(combinations(mine));
    b.setKeyCombinations(combinations(theirs));
    QCOMPARE(int(a.key()), key);
    QCOMPARE(int(a.modifiers()), modifiers);
    QCOMPARE(a.matchShortcut(&b), match);
    // Asked from both sides, because the result must not depend on which action does the
    // comparing.
    QCOMPARE(b.matchShortcut(&a), match);
    // Setting the same set again must neither lose nor add a combination.
    a.setKeyCombinations(combinations(mine));
    QCOMPARE(a.keyCombinations(), combinations(mine));
}

void TestLvShortcutAction::noHandler()
{
    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    LvShortcutAction action(new LvNightProtection(&model), LvShortcutAction::Volume_Mute, {});
    // Made active so that the missing handler is the only reason left for trigger() to answer
    // false.
    action.setActive(true);
    QVERIFY(!action.trigger(QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier)));
}

void TestLvShortcutAction::handleKeyEvent_data()
{
    // Each action: "keys|active|answer", answer "none" for no handler; the actions take the
    // names Volume_Mute, Volume_Increase, ... in list order.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("handled");
    // Counted apart from "handled", because a handler that answers false has run all the same:
    // such a row expects false and 1.
    QTest::addColumn<int>("handlersRun");

    const int ctrl = Qt::ControlModifier;
    QTest::newRow("no shortcut actions") << QStringList() << int(Qt::Key_B) << ctrl << false << 0;
    QTest::newRow("only an inactive holder: nothing runs")
        << QStringList{QStringLiteral("Ctrl+B|off|true")} << int(Qt::Key_B) << ctrl << false << 0;
    QTest::newRow("inactive holder skipped, the active one runs")
        << QStringList{QStringLiteral("Ctrl+B|off|true"), QStringLiteral("Ctrl+B|on|true")}
        << int(Qt::Key_B) << ctrl << true << 1;
    QTest::newRow("a handler answering false ends the walk: the second holder never runs")
        << QStringList{QStringLiteral("Ctrl+B|on|false"), QStringLiteral("Ctrl+B|on|false")}
        << int(Qt::Key_B) << ctrl << false << 1;
    QTest::newRow("Ctrl+Shift+B does not reach Ctrl+B")
        << QStringList{QStringLiteral("Ctrl+B|on|true")} << int(Qt::Key_B)
        << int(Qt::ControlModifier | Qt::ShiftModifier) << false << 0;
    // The event has the same key code but also the keypad modifier, which "5" lacks, so the exact
    // comparison fails.
    QTest::newRow("the keypad's 5 does not reach 5")
        << QStringList{QStringLiteral("5|on|true")} << int(Qt::Key_5) << int(Qt::KeypadModifier)
        << false << 0;
    QTest::newRow("the main keyboard's 5 reaches 5")
        << QStringList{QStringLiteral("5|on|true")} << int(Qt::Key_5) << 0 << true << 1;
    // Ctrl+N is the second combination in the text. Unlike matchShortcut(), which compares one per
    // action, key handling has to search the whole set.
    QTest::newRow("every combination of the set counts, not only the first")
        << QStringList{QStringLiteral("Ctrl+B;Ctrl+N|on|true")} << int(Qt::Key_N) << ctrl << true
        << 1;
    QTest::newRow("no handler: not handled")
        << QStringList{QStringLiteral("Ctrl+B|on|none")} << int(Qt::Key_B) << ctrl << false << 0;
}

void TestLvShortcutAction::handleKeyEvent()
{
    QFETCH(QStringList, actions);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, handled);
    QFETCH(int, handlersRun);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-1")));
    auto *module = new LvNightProtection(&model);
    int run = 0;
    // Counts up so that every action gets its own name; keys are registered by name and the loop
    // below finds the action by name, so a shared one would mix up two specs.
    int value = LvShortcutAction::Volume_Mute;
    for (const QString &spec : std::as_const(actions)) {
        const QStringList parts = spec.split(u'|');
        const auto name = LvShortcutAction::ActionName(value++);
        const bool answer = parts.at(2) == QLatin1String("true");
        LvShortcutAction::Handler handler;
        // The handlers share one counter by reference but copy their answer, which belongs to a
        // single turn of the loop. For "none" the handler stays empty.
        if (parts.at(2) != QLatin1String("none"))
            handler = [&run, answer](const QKeyEvent &) {
                ++run;
                return answer;
            };
        // An empty handler through the module would unregister the name: hand it over directly.
        model.registerShortcutAction(new LvShortcutAction(module, name, handler));
        module->registerShortcutKeys(name, combinations(parts.at(0)));
        // The flag is set on the instances the model itself holds, since those are the ones
        // handleKeyEvent() walks.
        const QList<LvShortcutAction *> held = model.shortcutActions();
        for (LvShortcutAction *action : held) {
            if (action->name() == name)
                action->setActive(parts.at(1) == QLatin1String("on"));
        }
    }
    // Without this, a row that expects nothing to run would also pass if no action had reached the
    // model.
    QCOMPARE(model.shortcutActions().size(), actions.size());

    LogCapture log(QtInfoMsg);
    const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(model.handleKeyEvent(event), handled);
    QCOMPARE(run, handlersRun);
    const QStringList lines
        = log.messages().filter(QStringLiteral("[LvMonitorModel] shortcut action triggered: "));
    // The line stands for a handled event, not for a handler that ran: one that answers false
    // raises the counter and leaves no line.
    QCOMPARE(lines.size(), handled ? 1 : 0);
}

// Key events and sequences are only built and compared here, so an application object without
// windows is enough.
QTEST_GUILESS_MAIN(TestLvShortcutAction)
#include "tst_lvshortcutaction.moc"
