/*
 * Drives the static helpers of LvEyeCareFrame with a bare module on simulated monitors and
 * compares the keys, steps and events they produce with expected text. Each test slot is fed by
 * its _data twin, whose rows hold the inputs and the expected string. initTestCase has to succeed
 * first, since it creates the monitors and the event hub that the later slots share. Models and
 * modules are made anew for each row, while the hub keeps its events until they are taken, so the
 * event slots empty it just before the call they check.
 */
#include "lveyecareframe.h"

#include "eyecaretesting.h"
#include "lvvcpnode.h"
#include "xs.h"

#include <QStandardPaths>
#include <QRegularExpression>
#include <QTest>

namespace {

// The smallest module: a feature that is on or off, reported as the low-blue-light action.
class ProbeModule : public LvModelModuleInterface
{
public:
    explicit ProbeModule(LvMonitorModel *model) : LvModelModuleInterface(model) { }
    void readSchemaExt(const QByteArray &) override { }
    void syncAtBeginning() override { }
    // Null means there is no batch, so this module adds no reads or events of its own to what the
    // helpers do.
    LvSyncTasks *syncPeriodically() override { return nullptr; }
    void loadSettings() override { }
    void applyValues() override { }
};

} // namespace

// The shared steps of the eye-care modules against the series' simulated monitors and the
// analytics hub.
class TestLvEyeCareFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void colorModeSettingKey_data();
    void colorModeSettingKey();
    void postSetter_data();
    void postSetter();
    void syncEvents_data();
    void syncEvents();
    void exitEvent_data();
    void exitEvent();

private:
    // Filled once and kept for the whole run, so a row that depends on a colour mode selects it
    // itself.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvEyeCareFrame::initTestCase()
{
    // Comes before the reset because it sets the organisation and application names that QSettings
    // stores under; the clearing must act on this test's own settings.
    QVERIFY(startEyeCareTest(QStringLiteral("LvEyeCareFrameTest"), m_analytics));
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvEyeCareFrame::colorModeSettingKey_data()
{
    QTest::addColumn<QString>("connector"); // empty: a monitor without DDC/CI
    QTest::addColumn<QString>("colorMode"); // empty: none selected
    QTest::addColumn<QString>("key");

    QTest::newRow("colour mode Cinema") << QStringLiteral("DP-1") << "Cinema"
                                        << "Cinema/level";
    QTest::newRow("a colour mode with spaces") << QStringLiteral("DP-1") << "Coding - Dark Theme"
                                               << "Coding - Dark Theme/level";
    QTest::newRow("no DDC/CI") << QString() << QString() << "Unsupported/level";
}

void TestLvEyeCareFrame::colorModeSettingKey()
{
    QFETCH(QString, connector);
    QFETCH(QString, colorMode);
    QFETCH(QString, key);

    clearSettings();
    // A model made from a name alone has no monitor behind it, which gives the unsupported case;
    // the check after it confirms that premise before the key is looked at.
    std::unique_ptr<LvMonitorModel> model = connector.isEmpty()
        ? std::make_unique<LvMonitorModel>(QStringLiteral("KX53N"))
        : std::make_unique<LvMonitorModel>(nullptr, m_sims->info(connector));
    QCOMPARE(model->isModelSupported(), !connector.isEmpty());
    if (!colorMode.isEmpty()) {
        LvVCPNode *node = model->getColorModeByName(colorMode);
        QVERIFY(node);
        model->setColorMode(node);
        // The colour mode is written on the monitor's queue, so the empty task serves as a
        // barrier: without it the key could be built while the previous mode is still current.
        QVERIFY(model->dispatch()->sync(nullptr, {}));
        QCOMPARE(model->colorMode(), node);
    }
    QCOMPARE(LvEyeCareFrame::colorModeSettingKey(model.get(), QStringLiteral("level")), key);
}

// The setter's write gets the value; its commit also whether another function drove the module at
// the call, and only when the write landed; the change signal comes in both cases.
void TestLvEyeCareFrame::postSetter_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("otherFunction");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("ran"); // "write value|commit value,otherFunction|changed"

    // 3 equals the member's value and no write is waiting, so postSetter returns false and none of
    // its steps run.
    QTest::newRow("the held value: nothing queued") << 3 << false << false << "";
    QTest::newRow("a user's value") << 5 << false << false << "5|5,false|changed";
    QTest::newRow("while another function drives it") << 5 << true << false << "5|5,true|changed";
    // The middle part stays empty because commit is skipped after a refused write, while changed
    // still runs.
    QTest::newRow("refused: no commit, the signal all the same")
        << 5 << false << true << "5||changed";
}

void TestLvEyeCareFrame::postSetter()
{
    QFETCH(int, value);
    QFETCH(bool, otherFunction);
    QFETCH(bool, refused);
    QFETCH(QString, ran);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    auto *module = new ProbeModule(&model);
    // Stays at 3 throughout, as the commit below only records its arguments; a value of 5
    // therefore always counts as different.
    const LvModuleValue<int> member{3};
    module->setOtherFunctionTrigger(otherFunction);
    // One place for each of write, commit and changed, so a step that did not run shows as an
    // empty part: a refusal joins to "5||changed".
    QStringList seen{QString(), QString(), QString()};
    // Has to be announced before the write runs. QtTest fails the row if the warning never comes,
    // so this also checks that a refusal is logged.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("setLevel failed")));
    // The steps hold references to the local list, so the queue must be drained before this
    // function returns. The last one, keep, does nothing because no row reaches the program's end.
    const bool queued
        = LvEyeCareFrame::postSetter<int>(module, QStringLiteral("setLevel"), member, value,
            {[&seen, refused](int v) {
                 seen[0] = QString::number(v);
                 return !refused;
             },
                [&seen](int v, bool other) {
                    seen[1] = QStringLiteral("%1,%2").arg(v).arg(XS::formatBool(other));
                },
                [&seen] { seen[2] = QStringLiteral("changed"); }, [](int) {}});
    // Cleared before the task runs: the flag counts as it was at the call.
    module->setOtherFunctionTrigger(false);
    QVERIFY(model.dispatch()->sync(nullptr, {}));
    QCOMPARE(queued, !ran.isEmpty());
    // With nothing queued the untouched list would join to "||", so an empty string is compared
    // instead.
    QCOMPARE(ran.isEmpty() ? QString() : seen.join(u'|'), ran);
}

// The reader's report: the first launch wins for a feature found on; then transitions; then
// changed values.
void TestLvEyeCareFrame::syncEvents_data()
{
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<bool>("wasOn");
    QTest::addColumn<bool>("isOn");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("event");

    // wasOn and isOn are both true and nothing changed, yet an event is expected: the first
    // connection alone is enough for a feature found on.
    QTest::newRow("first connection, on")
        << true << true << true << false << "low_blue_light|on|first_launch|3";
    // Off does not count as a first launch, so this falls through to the transition, whose off
    // event carries no parameters and ends in a bare bar.
    QTest::newRow("first connection, switched off")
        << true << true << false << true << "low_blue_light|off|app_sync|";
    QTest::newRow("switched on") << false << false << true << true
                                 << "low_blue_light|on|app_sync|3";
    QTest::newRow("a value changed while on")
        << false << true << true << true << "low_blue_light|on_update_setting|app_sync|3";
    QTest::newRow("nothing changed") << false << true << true << false << "";
}

void TestLvEyeCareFrame::syncEvents()
{
    QFETCH(bool, firstTime);
    QFETCH(bool, wasOn);
    QFETCH(bool, isOn);
    QFETCH(bool, changed);
    QFETCH(QString, event);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    auto *module = new ProbeModule(&model);
    model.setFirstTimeConnected(firstTime);
    // Drops whatever is already in the hub, so that the comparison sees this call's events only.
    takeEvents(m_analytics);
    LvEyeCareFrame::fireSyncEvents(
        module, LvDataCollection::ACT_LOW_BLUE_LIGHT, wasOn, isOn, changed, {QStringLiteral("3")});
    // Joining with a slash makes a surplus event visible: two events would give "a/b" and fail the
    // row.
    QCOMPARE(takeEvents(m_analytics).join(u'/'), event);
}

void TestLvEyeCareFrame::exitEvent_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("event");

    // The exit event is sent without parameters, hence nothing after the last bar.
    QTest::newRow("on: reported off at exit") << true << "low_blue_light|off|app_exit|";
    QTest::newRow("off: nothing") << false << "";
}

void TestLvEyeCareFrame::exitEvent()
{
    QFETCH(bool, on);
    QFETCH(QString, event);

    LvMonitorModel model(nullptr, m_sims->info(QStringLiteral("DP-3")));
    auto *module = new ProbeModule(&model);
    takeEvents(m_analytics);
    LvEyeCareFrame::fireExitEvent(module, LvDataCollection::ACT_LOW_BLUE_LIGHT, on);
    QCOMPARE(takeEvents(m_analytics).join(u'/'), event);
}

// Runs under a QCoreApplication, as nothing here needs a window.
QTEST_GUILESS_MAIN(TestLvEyeCareFrame)
#include "tst_lveyecareframe.moc"
