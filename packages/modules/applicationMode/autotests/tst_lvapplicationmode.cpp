/*
 * Runs the per-application colour mode inside a complete monitor model, with simulated monitors on
 * one side and real X windows on the other. Each test builds its model through open(), which sets
 * the environment switch, waits for the start-up work and discards its events and wire trace. The
 * tests then change the module or activate one of two windows, the test's own or the helper
 * process's, and compare the colour mode, the traced writes, the stored settings and the analytics
 * events. Settings that a model should load must be stored before open(), and settle() has to run
 * before queue results are checked.
 */
#include "lvapplicationmode.h"

#include "eyecaretesting.h"
#include "kxmodeltesting.h"
#include "lvplatformprogram.h"
#include "lvplatformprogram_p.h"
#include "testwindowsprocess.h"
#include "xenvironment.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QRasterWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

// A KX57PW: its colour modes include HDR; it starts in "Coding - Light Theme" (0x31).
const QString kx57pw = QStringLiteral("DP-5");
// The plain key; shippedSwitch also reads it with the suffixes ".windows" and ".osx".
const QString modeSwitch = QStringLiteral("using.application-mode");
const QString helperId = QStringLiteral("lvtestwindows");

// True only for a normal exit with code 0 within 30 seconds. A program that cannot be started
// fails too, as waitForFinished then returns false.
bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Another application: lvtestwindows with one window.
struct Helper : TestWindowsProcess
{
    bool start() { return TestWindowsProcess::start(QStringLiteral(LV_TEST_WINDOWS)); }
};

// Global because a Qt message handler is a plain function without a context argument; stateOnce
// clears it before use.
QStringList s_messages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_messages.append(message);
}

// The events of the module, as "name|trigger|parameters".
QStringList modeEvents(AnalyticsEvents &analytics)
{
    QStringList out;
    const QStringList all = takeEvents(analytics);
    for (const QString &line : all) {
        // Events of the other modules are dropped, and the first field is cut off:
        // "app_color_mode|on|app_in_use|" becomes "on|app_in_use|".
        if (line.startsWith(u"app_color_mode|"))
            out << line.section(u'|', 1);
    }
    return out;
}

// Waits for every task the main thread and the monitor's queue hold now.
bool settle(const LvMonitorModel &model)
{
    // The queue is drained a second time because work on the main thread may post new tasks to it,
    // such as a colour-mode write following a notice.
    return settleQueue(model) && settleMainThread() && settleQueue(model);
}

} // namespace

// The colour mode per application inside the series' model: the active application followed on
// a real X desktop, the HDR gate, the list, its settings and its events.
class TestLvApplicationMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void followsListedApplication();
    void ownAndUnlistedApplications();
    void hdrGate();
    void stateOnce();
    void listEvents();
    void emptyIdRefused();
    void loadRecord();
    void longIdParameter();
    void stateBeforeLoad_data();
    void stateBeforeLoad();
    void switchedOff();
    void shippedSwitch();

private:
    // The series' model of the KX57PW with the feature switched on or off, made after the
    // settings of the test were stored.
    std::unique_ptr<LvMonitorModel> open(bool on = true);
    static LvApplicationMode *module(const LvMonitorModel &model);
    // Activates a window and waits until the tracker has seen it.
    void activate(quint32 xid);
    bool select(LvMonitorModel &model, const QString &name);
    QString modeSettingKey(const QString &key) const;

    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
    Helper m_helper;
    // A QWindow needs a QGuiApplication; QTEST_MAIN creates that before the test object and so
    // before this member.
    QRasterWindow m_own;
    QSharedPointer<VcpChannel> m_channel;
};

void TestLvApplicationMode::initTestCase()
{
    // Window ids are passed to xdotool as X ids, which they are only on the xcb platform.
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
    QVERIFY(startEyeCareTest(QStringLiteral("LvApplicationModeTest"), m_analytics));
    QVERIFY(m_helper.start());
    m_own.setGeometry(600, 400, 200, 150);
    m_own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_own, 30000));
    LvPlatformProgram::instance()->listenActiveApp();
}

void TestLvApplicationMode::init()
{
    resetEyeCareTest(m_sims, m_analytics);
    // Taken again for each test, after the reset that is given m_sims, so that the trace belongs
    // to the monitors in use.
    m_channel = m_sims->tracedChannel(kx57pw);
}

void TestLvApplicationMode::cleanup()
{
    // The variable outlives the model, so an invalid QVariant replaces it to keep one test's
    // switch from reaching the next.
    XEnvironment::varRef(modeSwitch) = QVariant();
}

std::unique_ptr<LvMonitorModel> TestLvApplicationMode::open(bool on)
{
    // Set before the model is built, so that the module already finds the switch during its
    // set-up.
    XEnvironment::varRef(modeSwitch) = on ? u"true"_qs : u"false"_qs;
    std::unique_ptr<LvMonitorModel> model = openSeriesModel(*m_sims, kx57pw);
    // A model that does not settle is returned as null, which the callers' QVERIFY(model) reports.
    if (model && !settle(*model))
        return {};
    // Start-up reports and the traffic of the initial sync would otherwise mix with what the test
    // itself causes.
    takeEvents(m_analytics);
    m_channel->clearTrace();
    return model;
}

LvApplicationMode *TestLvApplicationMode::module(const LvMonitorModel &model)
{
    // Null when the property is missing or holds another type.
    return model.property("applicationMode").value<LvApplicationMode *>();
}

void TestLvApplicationMode::activate(quint32 xid)
{
    // The active window again brings no notice.
    QProcess active;
    active.start(u"xdotool"_qs, {u"getactivewindow"_qs});
    QVERIFY(active.waitForFinished(30000));
    // Waiting for a notice here would run into the timeout. Output that is not a number gives 0,
    // which matches no real window, so the activation goes ahead.
    if (active.readAllStandardOutput().trimmed().toUInt() == xid)
        return;
    // Counted before the activation, so that a notice arriving while xdotool still runs is not
    // missed by the comparison below.
    const int notices = LvProgramTracking::state().activeNotices;
    QVERIFY(xdotool({u"windowactivate"_qs, u"--sync"_qs, QString::number(xid)}));
    QTRY_VERIFY_WITH_TIMEOUT(LvProgramTracking::state().activeNotices > notices, 30000);
}

bool TestLvApplicationMode::select(LvMonitorModel &model, const QString &name)
{
    LvVCPNode *node = model.getColorModeByName(name);
    if (!node)
        return false;
    model.setColorMode(node);
    // The mode is compared after settling, so a change that was refused or replaced in the
    // meantime gives false.
    return settle(model) && model.colorMode() == node;
}

QString TestLvApplicationMode::modeSettingKey(const QString &key) const
{
    const MonitorInfoPtr info = m_sims->info(kx57pw);
    return QStringLiteral("%1/%2/ApplicationMode/%3")
        .arg(info->modelName(), info->serialNumber(), key);
}

// Activating a listed application writes its colour mode.
void TestLvApplicationMode::followsListedApplication()
{
    std::unique_ptr<LvMonitorModel> model = open();
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    QVERIFY(mode && mode->appModeEnabled());
    QVERIFY(mode->enabled());
    mode->setState(true);
    mode->replaceMode(helperId, model->getColorModeByName(u"Cinema"_qs));
    // The own window goes first so that activating the helper is a real change of the active
    // window, whichever one the previous test left active.
    activate(quint32(m_own.winId()));
    m_channel->clearTrace();

    // Has to be announced before the activation; the test also fails if this message never comes.
    QTest::ignoreMessage(QtInfoMsg, "[LvApplicationMode] application mode: \"lvtestwindows\"");
    activate(m_helper.window);
    QVERIFY(settle(*model));
    QCOMPARE(model->colorMode()->name(), u"Cinema"_qs);
    QVERIFY2(SimMonitors::wire(m_channel->trace()).contains(u"wdc=50"_qs),
        qPrintable(SimMonitors::wire(m_channel->trace())));
}

// This program's own window is never reported; an application without an entry changes nothing.
void TestLvApplicationMode::ownAndUnlistedApplications()
{
    std::unique_ptr<LvMonitorModel> model = open();
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    mode->setState(true);
    // The kernel cuts this name to 15 characters and ends it with a newline, which trimmed()
    // removes below.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(QCoreApplication::applicationPid()));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QString ownId = QString::fromUtf8(comm.readAll()).trimmed();
    // The own id is listed on purpose: if the own window were reported, the mode would leave Game
    // for Folia and the write would show in the trace.
    mode->replaceMode(ownId, model->getColorModeByName(u"Folia"_qs));
    QVERIFY(select(*model, u"Game"_qs));
    m_channel->clearTrace();

    QSignalSpy reported(
        LvPlatformNotifications::instance(), &LvPlatformNotifications::activeAppChanged);
    activate(quint32(m_own.winId()));
    activate(m_helper.window);
    // Two activations but one report. Its process id, checked next, shows that it came from the
    // helper.
    QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, 30000);
    QCOMPARE(reported.at(0).at(0).toInt(), m_helper.pid);
    QVERIFY(settle(*model));
    QCOMPARE(model->colorMode()->name(), u"Game"_qs);
    QCOMPARE(SimMonitors::wire(m_channel->trace()), QString());
}

// An HDR colour mode holds the feature; a mode without HDR frees it again.
void TestLvApplicationMode::hdrGate()
{
    std::unique_ptr<LvMonitorModel> model = open();
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    mode->setState(true);
    mode->replaceMode(helperId, model->getColorModeByName(u"Cinema"_qs));
    QVERIFY(mode->active());
    // Made after the set-up, so that turning the state on above is not counted.
    QSignalSpy enabledChanged(mode, &LvApplicationMode::enabledChanged);
    QSignalSpy activeChanged(mode, &LvApplicationMode::activeChanged);

    QVERIFY(select(*model, u"HDR"_qs));
    QCOMPARE(enabledChanged.size(), 1);
    QCOMPARE(activeChanged.size(), 1);
    QVERIFY(!mode->enabled());
    QVERIFY(!mode->active());
    m_channel->clearTrace();
    // The helper is still listed with Cinema, so without the gate this activation would leave HDR
    // and put a write on the wire.
    activate(quint32(m_own.winId()));
    activate(m_helper.window);
    QVERIFY(settle(*model));
    QCOMPARE(model->colorMode()->name(), u"HDR"_qs);
    QCOMPARE(SimMonitors::wire(m_channel->trace()), QString());

    // The state was not touched in between, so active() returns together with enabled(); the
    // second signal of each spy is this return.
    QVERIFY(select(*model, u"sRGB"_qs));
    QCOMPARE(enabledChanged.size(), 2);
    QCOMPARE(activeChanged.size(), 2);
    QVERIFY(mode->enabled());
    QVERIFY(mode->active());
}

// Setting the switch to the value it has logs, stores and reports nothing.
void TestLvApplicationMode::stateOnce()
{
    std::unique_ptr<LvMonitorModel> model = open();
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    QSignalSpy stateChanged(mode, &LvApplicationMode::stateChanged);
    QSignalSpy activeChanged(mode, &LvApplicationMode::activeChanged);
    s_messages.clear();
    // No check stands between installing and restoring the handler, because a failing one would
    // return from the test and leave recordMessage in place.
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    mode->setState(true);
    mode->setState(true);
    qInstallMessageHandler(previous);
    // The handler catches messages of the whole process; the filter keeps the module's own.
    QCOMPARE(s_messages.filter(u"[LvApplicationMode]"_qs),
        QStringList{u"[LvApplicationMode] set state: true"_qs});
    QCOMPARE(stateChanged.size(), 1);
    QCOMPARE(activeChanged.size(), 1);
    QCOMPARE(QSettings().value(modeSettingKey(u"state"_qs)).toBool(), true);
    QCOMPARE(modeEvents(m_analytics), QStringList{u"on|app_in_use|"_qs});
}

// registerMode over a listed id still adds; replaceMode of an unlisted id updates; both store the
// record as a JSON object.
void TestLvApplicationMode::listEvents()
{
    std::unique_ptr<LvMonitorModel> model = open();
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    QSignalSpy mapChanged(mode, &LvApplicationMode::modeMapChanged);
    mode->replaceMode(u"editor"_qs, model->getColorModeByName(u"Folia"_qs));
    mode->removeMode(u"nobody"_qs);
    mode->removeMode(u"editor"_qs);
    // Three calls but two signals: removing the unlisted "nobody" changes nothing, and it is also
    // absent from the events below.
    QCOMPARE(mapChanged.size(), 2);
    QCOMPARE(mode->modeMap(), QVariantMap());
    mode->replaceMode(u"editor"_qs, model->getColorModeByName(u"Game"_qs));
    // An empty trigger stands between the two bars, and the parameters start with an empty one,
    // hence ",editor,Folia". The removal names the mode the entry had.
    QCOMPARE(modeEvents(m_analytics),
        QStringList({u"update_setting||,editor,Folia"_qs, u"remove_setting||,editor,Folia"_qs,
            u"update_setting||,editor,Game"_qs}));
    const QVariant record = QSettings().value(modeSettingKey(u"record"_qs));
    QCOMPARE(record.metaType(), QMetaType::fromType<QJsonObject>());
    QCOMPARE(record.toJsonObject(), QJsonObject({{u"editor"_qs, u"Game"_qs}}));
}

// The platform names no application from its file here: nothing is listed, stored or reported.
void TestLvApplicationMode::emptyIdRefused()
{
    std::unique_ptr<LvMonitorModel> model = open();
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    QSignalSpy mapChanged(mode, &LvApplicationMode::modeMapChanged);
    const QUrl app = QUrl::fromLocalFile(QStringLiteral(LV_TEST_WINDOWS));
    // Matched by its beginning only, since the path that follows depends on the build directory.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(u"^\\[LvApplicationMode\\] register mode: no application for"_qs));
    mode->registerMode(app, model->getColorModeByName(u"Cinema"_qs));
    QCOMPARE(mapChanged.size(), 0);
    QCOMPARE(mode->modeMap(), QVariantMap());
    QVERIFY(!QSettings().contains(modeSettingKey(u"record"_qs)));
    QCOMPARE(modeEvents(m_analytics), QStringList());
}

// A stored record naming one mode the monitor has and one it has not: one entry.
void TestLvApplicationMode::loadRecord()
{
    // Stored before open() because the module loads its record while the model is set up. "viewer"
    // holds a number where a mode name is expected and is left out of the map as well, so "editor"
    // alone remains.
    QSettings().setValue(modeSettingKey(u"record"_qs),
        QVariant::fromValue(QJsonObject({{u"editor"_qs, u"Cinema"_qs},
            {u"player"_qs, u"Cinema Lumex"_qs}, {u"viewer"_qs, 3}})));
    QSettings().setValue(modeSettingKey(u"state"_qs), true);
    std::unique_ptr<LvMonitorModel> model = open();
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    QVERIFY(mode->state());
    QCOMPARE(mode->modeMap().keys(), QStringList{u"editor"_qs});
    QCOMPARE(mode->modeMap().value(u"editor"_qs).value<LvVCPNode *>(),
        model->getColorModeByName(u"Cinema"_qs));
    // The entry the monitor cannot show stays stored until the list is written again.
    QVERIFY(QSettings().value(modeSettingKey(u"record"_qs)).toJsonObject().contains(u"player"_qs));
}

void TestLvApplicationMode::longIdParameter()
{
    // The character at index 45 is "!", directly behind the 45 that are kept. A cut even one
    // character later would let it show in the parameter or the event.
    const QString id = QString(60, u'x').replace(45, 1, u'!');
    std::unique_ptr<LvMonitorModel> model = open();
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    QCOMPARE(mode->appToParameters(id), QStringList({QString(), id.left(45)}));
    mode->replaceMode(id, model->getColorModeByName(u"Game"_qs));
    QCOMPARE(modeEvents(m_analytics),
        QStringList{u"update_setting||,"_qs + QString(45, u'x') + u",Game"_qs});
}

void TestLvApplicationMode::stateBeforeLoad_data()
{
    // "before" is the state set live, "loaded" the one stored for loadSettings, and "skip" the
    // model's launch-time flag expected after applyValues.
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("skip");

    QTest::newRow("off after off: no launch-time duration") << false << false << true;
    QTest::newRow("off after on: counted from the launch") << true << false << false;
    QTest::newRow("on after off") << false << true << false;
}

void TestLvApplicationMode::stateBeforeLoad()
{
    QFETCH(bool, before);
    QFETCH(bool, loaded);
    QFETCH(bool, skip);

    std::unique_ptr<LvMonitorModel> model = open();
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    // Cleared first, so that a true found at the end can only have been set by the steps below.
    model->setSkipApplyValuesWithLaunchTime(mode, false);
    mode->setState(before);
    // Written after setState, which stores its own value and would overwrite this one.
    QSettings().setValue(modeSettingKey(u"state"_qs), loaded);
    takeEvents(m_analytics);
    QSignalSpy stateChanged(mode, &LvApplicationMode::stateChanged);
    mode->loadSettings();
    // Loading is silent; the one signal comes with applyValues, even in the first row, where the
    // state stays off.
    QCOMPARE(stateChanged.size(), 0);
    mode->applyValues();
    QCOMPARE(stateChanged.size(), 1);
    QCOMPARE(mode->state(), loaded);
    QCOMPARE(model->skipApplyValuesWithLaunchTime(mode), skip);
    const QStringList events = modeEvents(m_analytics);
    QCOMPARE(events.size(), 1);
    // Compared up to the trigger only, which leaves the parameters behind it open.
    QVERIFY2(events.first().startsWith(loaded ? u"on|restore_backup"_qs : u"off|restore_backup"_qs),
        qPrintable(events.first()));
}

// Without the switch the active application is never followed and a first connection reports
// nothing.
void TestLvApplicationMode::switchedOff()
{
    // The state and the entry are both valid, so an off state and an empty map after open(false)
    // show that neither was taken over.
    QSettings().setValue(modeSettingKey(u"state"_qs), true);
    QSettings().setValue(
        modeSettingKey(u"record"_qs), QVariant::fromValue(QJsonObject({{helperId, u"Cinema"_qs}})));
    std::unique_ptr<LvMonitorModel> model = open(false);
    QVERIFY(model);
    LvApplicationMode *mode = module(*model);
    QVERIFY(!mode->appModeEnabled());
    QVERIFY(!mode->state());
    QCOMPARE(mode->modeMap(), QVariantMap());
    // The same is then tried with live calls: even with the state set and the helper listed, its
    // activation must write nothing.
    mode->setState(true);
    mode->replaceMode(helperId, model->getColorModeByName(u"Cinema"_qs));
    takeEvents(m_analytics);
    activate(quint32(m_own.winId()));
    activate(m_helper.window);
    QVERIFY(settle(*model));
    QCOMPARE(SimMonitors::wire(m_channel->trace()), QString());

    // Marks the monitor as newly connected for this one call, the case in which a first-connection
    // report would be made, and puts the flag back before the events are checked.
    model->setFirstTimeConnected(true);
    QCOMPARE(mode->syncPeriodically(), nullptr);
    model->setFirstTimeConnected(false);
    QCOMPARE(modeEvents(m_analytics), QStringList());
}

// The program's environment file leaves the feature off here.
void TestLvApplicationMode::shippedSwitch()
{
    // Replaces the value the other tests inject with the one from the program's real environment
    // file.
    XEnvironment::loadVars(QStringLiteral(APP_ENV_FILE));
    QCOMPARE(XEnvironment::var(modeSwitch), QVariant(u"false"_qs));
    QCOMPARE(XEnvironment::var(modeSwitch + u".windows"_qs), QVariant(u"true"_qs));
    QCOMPARE(XEnvironment::var(modeSwitch + u".osx"_qs), QVariant(u"true"_qs));
    // The platform-dependent lookup finds neither suffix fitting here and falls back to the plain
    // key. Its value is the string "false", which QVariant::toBool turns into false.
    QCOMPARE(XEnvironment::varDeviceChoice(modeSwitch).toBool(), false);
}

// Not the guiless variant, because the test shows a window of its own.
QTEST_MAIN(TestLvApplicationMode)
#include "tst_lvapplicationmode.moc"
