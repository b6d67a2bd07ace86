/*
 * Checks the application context mostly through the one instance made in initTestCase, fed with
 * platform notifications, key events and windows, and judged by return values, signals and
 * captured log lines. Cases that depend on what is stored when a context is constructed run a
 * helper process in a sandbox and read its output instead. The slots share the one context, so a
 * test that lends it a window, model, keyboard feature or engine from its own stack takes it back
 * afterwards. Qt Test runs the slots in the order they are declared, and the tests depend on that
 * order at both ends.
 */
#include "lvcontext.h"

#include "apptesting.h"
#include "lvbrightnessikeyboard.h"
#include "logcapture.h"
#include "preferencetesting.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "lvstartup.h"
#include "lvvolumeikeyboard.h"
#include "testpulseserver.h"
#include "xdispatch.h"
#include "xenvironment.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;
using AppTesting::Child;
using AppTesting::Sandbox;
using AppTesting::UrlCatcher;

namespace {

// A module of the volume family whose one shortcut counts its runs.
class LvVolume : public LvModelModuleInterface
{
    Q_OBJECT

public:
    using LvModelModuleInterface::LvModelModuleInterface;
    // The module brings no schema, values or sync work, so a handled shortcut is the only thing
    // that can change its counter.
    void readSchemaExt(const QByteArray &) override { }
    void syncAtBeginning() override { }
    LvSyncTasks *syncPeriodically() override { return nullptr; }
    void loadSettings() override { }
    void applyValues() override { }
    void registerShortcutActions() override
    {
        // Returning true reports the key as used; the tests expect the same answer to come back
        // from handleFunctionKeys().
        registerShortcutAction(
            LvShortcutAction::Volume_LoopAllAudioMode, [this](const QKeyEvent &) {
                ++runs;
                return true;
            });
    }

    int runs = 0;
};

// The tests build their key events from these modifiers too, so a press matches the registered
// combination exactly.
const QKeyCombination ctrlAltM(Qt::ControlModifier | Qt::AltModifier, Qt::Key_M);

// The counting module on `model`, its shortcut active on Ctrl+Alt+M.
LvVolume *withLoopModeShortcut(LvMonitorModel &model)
{
    // The steps depend on each other: the module has to exist before its shortcuts are registered,
    // and the action has to be registered before it is given keys and switched on.
    auto *volume = new LvVolume(&model);
    model.registerModuleShortcuts();
    model.registerShortcutKeys(LvShortcutAction::Volume_LoopAllAudioMode, {ctrlAltM});
    // Takes the module's single action to be the first in the list. constFirst() must not be
    // called on an empty list, so this cannot move ahead of the registration.
    model.shortcutActions().constFirst()->setActive(true);
    return volume;
}

// A keyboard feature of the program that notes the keys the context hands it and uses them.
template <typename Feature>
class KeyNotingFeature : public Feature
{
public:
    bool handleKeyEvent(const QKeyEvent &event) override
    {
        // Notes whatever arrives, releases included, and does not call the base class. An empty
        // list in the release row therefore shows that the context held the event back, not that
        // the feature ignored it.
        keys << event.key();
        return true;
    }
    QList<int> keys;
};

} // namespace

class TestLvContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Stays ahead of the tests that show windows: a drawn frame would start the services as well,
    // and this test is about a host that draws none.
    void desktopServicesStartLater();
    void shippedSwitches();
    void construction_data();
    void construction();
    void ecoLockingFollowsTheSetting_data();
    void ecoLockingFollowsTheSetting();
    void screenGeometryBurstRunsOnce();
    void activeLost();
    void afterFirstFrame();
    void ecoLocking();
    void functionKeysReachShortcuts();
    void functionKeysRouting_data();
    void functionKeysRouting();
    void languageList();
    void translatedLanguages_data();
    void translatedLanguages();
    void urlSelect_data();
    void urlSelect();
    void userManualUrl_data();
    void userManualUrl();
    void openUserManualPage();
    // Last: it changes the stored preferences the tests above start from.
    void preferences_data();
    void preferences();

private:
    // Comes from LvContext::instance() and is not deleted here.
    LvContext *m_context = nullptr;
    // A member, so that the server outlives initTestCase and is still running when the context
    // connects some seconds later.
    TestPulseServer m_pulse;
    // Created in initTestCase but read in a later slot, hence a pointer held by the class.
    std::unique_ptr<QSignalSpy> m_audioServerChanged;
    // This flag and the next start as true, the value the later test rejects, so that test passes
    // only if initTestCase really recorded false.
    bool m_servicesStartedAtConstruction = true;
    bool m_pulseConnectedAtConstruction = true;
};

void TestLvContext::initTestCase()
{
    LogCapture::install();
    LvContext::initialize();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    // Has to be stored before the context is made: ecoLocking() expects log lines that appear only
    // with this setting on, and with nothing stored it counts as off.
    QSettings().setValue(QStringLiteral("ecoLockingState"), true);
    // A sound server to connect to, there before the context.
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    // Points the PulseAudio client library at the test's server instead of the one of the user's
    // session. It must be set before anything connects.
    qputenv("PULSE_SERVER", m_pulse.serverAddress().toLocal8Bit());
    // A spy misses whatever was emitted before it existed, so it is in place before the context
    // can cause the first signal.
    m_audioServerChanged = std::make_unique<QSignalSpy>(
        LvPlatformNotifications::instance(), &LvPlatformNotifications::audioServerChanged);
    m_context = LvContext::instance();
    QVERIFY(m_context);
    // Both states are read straight after construction, with no event loop run in between. In the
    // next slot a delayed start could already have happened.
    m_servicesStartedAtConstruction = m_context->desktopServicesStarted();
    m_pulseConnectedAtConstruction = LvPlatform::isPulseAudioConnected();
}

// The sound server is not waited for while the context is made: a host that draws no frame (which
// would start it) has it a few seconds later, once, and hears that the server is there.
void TestLvContext::desktopServicesStartLater()
{
    QVERIFY(!m_servicesStartedAtConstruction);
    QVERIFY(!m_pulseConnectedAtConstruction);
    // The macro keeps processing events while it waits, which the delayed start needs. The 30
    // seconds are an upper limit, not a fixed pause.
    QTRY_VERIFY_WITH_TIMEOUT(m_context->desktopServicesStarted(), 30000);
    QVERIFY(LvPlatform::isPulseAudioConnected());
    QCOMPARE(m_audioServerChanged->count(), 1);

    // Starting a second time must have no effect: the count stays at 1 and the connection is still
    // up.
    m_context->startDesktopServices();
    QCOMPARE(m_audioServerChanged->count(), 1);
    QVERIFY(LvPlatform::isPulseAudioConnected());
}

// The program's own environment: flows run on Windows and macOS, not on this desktop.
void TestLvContext::shippedSwitches()
{
    QCOMPARE(XEnvironment::var(QStringLiteral("using.flow")), QVariant(QStringLiteral("false")));
    QCOMPARE(
        XEnvironment::var(QStringLiteral("using.flow.windows")), QVariant(QStringLiteral("true")));
    QCOMPARE(XEnvironment::var(QStringLiteral("using.flow.osx")), QVariant(QStringLiteral("true")));
    // var() gives the plain entry, while varDeviceChoice() also considers the platform's own
    // entry. With entries for windows and osx only, the plain "false" is left here, and
    // QVariant::toBool() reads that text as false.
    QVERIFY(!XEnvironment::varDeviceChoice(QStringLiteral("using.flow")).toBool());
}

// `stored` becomes the helper's arguments: key=value, key:type=value where the type of the setting
// matters, and env: in front of a switch of the environment. `expected` lists lines that must be
// in the output; further lines are ignored.
void TestLvContext::construction_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("expected");

    const auto newer = QStringList{QStringLiteral("newVersion=1"),
        QStringLiteral("firstConnected=1"), QStringLiteral("lastVersion=1.1.4.0")};
    QTest::newRow("no version stored: first start of this one") << QStringList() << newer;
    QTest::newRow("empty version stored")
        << QStringList{QStringLiteral("ota/LastVersionNumber=")} << newer;
    QTest::newRow("older version stored")
        << QStringList{QStringLiteral("ota/LastVersionNumber=1.1.3.9")} << newer;
    QTest::newRow("same version: nothing changes")
        << QStringList{QStringLiteral("ota/LastVersionNumber=1.1.4.0")}
        << QStringList{QStringLiteral("newVersion=0"), QStringLiteral("firstConnected=0"),
               QStringLiteral("lastVersion=1.1.4.0")};
    QTest::newRow("newer version stored: kept")
        << QStringList{QStringLiteral("ota/LastVersionNumber=2.0")}
        << QStringList{QStringLiteral("newVersion=0"), QStringLiteral("firstConnected=0"),
               QStringLiteral("lastVersion=2.0")};

    // A stored true is converted into a count of 5 and its key removed. The count is checked both
    // as the context reports it and as it is stored.
    QTest::newRow("hidden flag true: five minimise hints, flag gone")
        << QStringList{QStringLiteral("hasBeenHidden:bool=true")}
        << QStringList{QStringLiteral("hasBeenHidden=<absent>"),
               QStringLiteral("hasBeenMinimizedCount=5"), QStringLiteral("storedMinimizedCount=5")};
    // Only a true flag is converted: here the count of 2 must not become 5.
    QTest::newRow("hidden flag false: kept, no effect")
        << QStringList{QStringLiteral("hasBeenHidden:bool=false"),
               QStringLiteral("hasBeenMinimizedCount:uint=2")}
        << QStringList{QStringLiteral("hasBeenHidden=false"),
               QStringLiteral("hasBeenMinimizedCount=2"), QStringLiteral("storedMinimizedCount=2")};
    QTest::newRow("no hidden flag: count as stored")
        << QStringList{QStringLiteral("hasBeenMinimizedCount:uint=3")}
        << QStringList{
               QStringLiteral("hasBeenHidden=<absent>"), QStringLiteral("hasBeenMinimizedCount=3")};

    QTest::newRow("colour scheme read with the switch on")
        << QStringList{QStringLiteral("env:using.customized-color-scheme=true"),
               QStringLiteral("userColorScheme:uint=2")}
        << QStringList{QStringLiteral("userColorScheme=2")};
    // The same stored 2 gives 1 without the switch. Only reading depends on the switch; a row of
    // preferences_data() shows that the value is still stored while it is off.
    QTest::newRow("colour scheme ignored with the switch off")
        << QStringList{QStringLiteral("userColorScheme:uint=2")}
        << QStringList{QStringLiteral("userColorScheme=1")};
}

void TestLvContext::construction()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);

    // Each row gets a process and settings of its own, because the context of this process is
    // already constructed. The sandbox is declared before the child and so is destroyed after it.
    Sandbox sandbox;
    Child child(sandbox);
    child.start(QStringLiteral(LV_CONTEXT_HELPER), stored);
    QCOMPARE(child.finish(), 0);
    // Whole lines are compared, so an expected lastVersion=2.0 is not met by a longer number that
    // merely begins the same way.
    const QStringList lines = child.standardOutput().split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : expected)
        QVERIFY2(lines.contains(line), qPrintable(line + u" not in:\n" + lines.join(u'\n')));
}

void TestLvContext::ecoLockingFollowsTheSetting_data()
{
    // `lines` holds for both directions: with 1, the backlight must be turned off once and on
    // again once.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("lines");

    QTest::newRow("eco locking on")
        << QStringList{QStringLiteral("ecoLockingState:bool=true")} << 1;
    QTest::newRow("eco locking off: nothing")
        << QStringList{QStringLiteral("ecoLockingState:bool=false")} << 0;
    QTest::newRow("nothing stored: off") << QStringList() << 0;
}

void TestLvContext::ecoLockingFollowsTheSetting()
{
    QFETCH(QStringList, stored);
    QFETCH(int, lines);

    Sandbox sandbox;
    Child child(sandbox);
    // The extra word is appended to the fetched copy, after the settings of the row.
    child.start(QStringLiteral(LV_CONTEXT_HELPER), stored << QStringLiteral("lock"));
    QCOMPARE(child.finish(), 0);
    QCOMPARE(
        child.countInError(QStringLiteral("[LvEcoLocking] turn off monitor backlight")), lines);
    QCOMPARE(child.countInError(QStringLiteral("[LvEcoLocking] turn on monitor backlight")), lines);
}

void TestLvContext::screenGeometryBurstRunsOnce()
{
    const auto line = QStringLiteral("[LvContext] screenGeometryChanged");
    LogCapture::clear();
    // A task behind the job on the same queue tells when the job has had its turn.
    auto drain = [this] {
        bool done = false;
        m_context->dispatch()->post(
            m_context, QStringLiteral("test.drain"), [&done] { done = true; });
        QTRY_VERIFY(done);
    };

    // No event loop runs between the three signals, so all of them are in before the job gets its
    // turn. They must end as one log line, and the single signal further down brings the total to
    // 2.
    for (int i = 0; i < 3; ++i)
        Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    drain();
    QCOMPARE(LogCapture::count(line), 1);

    // A later notification runs the job again.
    Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    drain();
    QCOMPARE(LogCapture::count(line), 2);
}

void TestLvContext::activeLost()
{
    // The count is followed through the whole test: 0 while the focus stays within the
    // application's windows, 1 after a foreign window takes it, 2 after the platform reports
    // another application.
    QSignalSpy lost(m_context, &LvContext::activeLost);

    // Without a main window nothing is lost.
    Q_EMIT LvPlatformNotifications::instance()->activeAppChanged(4242);
    QCOMPARE(int(lost.count()), 0);

    QQuickWindow main;
    main.show();
    m_context->setWindow(&main);
    main.requestActivate();
    // The window system grants focus asynchronously, so each change of focus is waited for before
    // the count is compared.
    QTRY_COMPARE(QGuiApplication::focusWindow(), &main);
    QCOMPARE(int(lost.count()), 0);

    // A dialog of the main window, and a dialog of that dialog, belong to the application.
    QQuickWindow dialog;
    dialog.setTransientParent(&main);
    dialog.show();
    dialog.requestActivate();
    QTRY_COMPARE(QGuiApplication::focusWindow(), &dialog);
    QQuickWindow inner;
    // The parent is the dialog, not the main window, so the context has to follow the chain from
    // inner to dialog to main to recognise it.
    inner.setTransientParent(&dialog);
    inner.show();
    inner.requestActivate();
    QTRY_COMPARE(QGuiApplication::focusWindow(), &inner);
    QCOMPARE(int(lost.count()), 0);

    // It has no transient parent. Although it lives in the same process, focus moving to it counts
    // as a loss.
    QQuickWindow other;
    other.show();
    other.requestActivate();
    QTRY_COMPARE(QGuiApplication::focusWindow(), &other);
    QCOMPARE(int(lost.count()), 1);

    LogCapture::clear();
    // The focus is already lost at this point, yet the count rises from 1 to 2: the signal follows
    // each such report, not just the first change of state.
    Q_EMIT LvPlatformNotifications::instance()->activeAppChanged(4242);
    QCOMPARE(int(lost.count()), 2);
    // The line names the application as the platform does, never by its raw handle.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvContext] active app changed to:")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("4242")), 0);

    // The windows live on this stack, so the context is left without one before they are
    // destroyed.
    m_context->setWindow(nullptr);
}

// Work waits for the window's first frame, which comes from the render thread, and runs once on
// the context's thread; a window that is not shown runs it at once, and so does QML's form.
void TestLvContext::afterFirstFrame()
{
    int runs = 0;
    QQuickWindow hidden;
    LvContext::afterFirstFrame(&hidden, m_context, [&runs] { ++runs; });
    QCOMPARE(runs, 1);

    QJSEngine engine;
    // The parentheses make the function the value of the script, so evaluate() returns it
    // uncalled. It sets a global variable, which lets the test see from outside that it ran.
    m_context->callAfterFirstFrame(
        &hidden, engine.evaluate(u"var calls = 0; (function () { calls = 1 })"_s));
    QCOMPARE(engine.globalObject().property(u"calls"_s).toInt(), 1);

    QQuickWindow window;
    window.resize(64, 64);
    // Atomic because the direct connection below runs the counter on the thread that emits
    // frameSwapped, which may be the render thread, while this thread reads it.
    std::atomic<int> frames{0};
    connect(
        &window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; },
        Qt::DirectConnection);
    window.show();
    // Stays at -1 if the work never runs, and the check for at least one frame then fails.
    int framesAtRun = -1;
    QThread *runThread = nullptr;
    LvContext::afterFirstFrame(&window, m_context, [&] {
        framesAtRun = frames;
        runThread = QThread::currentThread();
        ++runs;
    });
    // The window is shown but no events have been processed since, so the work must still be
    // pending. The next line lets the frame arrive.
    QCOMPARE(runs, 1);
    QTRY_COMPARE(runs, 2);
    QVERIFY2(framesAtRun >= 1, "ran before any frame");
    QCOMPARE(runThread, m_context->thread());

    // Later frames run it no more.
    const int seen = frames;
    window.update();
    QTRY_VERIFY(frames > seen);
    // A run queued to this thread by the later frame would be delivered here, so the unchanged
    // count afterwards does prove that nothing was repeated.
    QCoreApplication::processEvents();
    QCOMPARE(runs, 2);
}

void TestLvContext::ecoLocking()
{
    LogCapture::clear();
    Q_EMIT LvPlatformNotifications::instance()->systemLocked();
    // The count is read right after the signal without running the event loop, so the context has
    // to react within the emission.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvEcoLocking] turn off monitor backlight")), 1);
    Q_EMIT LvPlatformNotifications::instance()->systemUnLocked();
    QCOMPARE(LogCapture::count(QStringLiteral("[LvEcoLocking] turn on monitor backlight")), 1);
}

// No keyboard feature takes keys here: a press goes to the current monitor's shortcuts.
void TestLvContext::functionKeysReachShortcuts()
{
    LvMonitorModel model(QStringLiteral("KT9"));
    LvVolume *volume = withLoopModeShortcut(model);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_M, ctrlAltM.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_M, ctrlAltM.keyboardModifiers());
    // The shortcut is registered and active, but its model is not the current one yet, so the
    // press finds no taker.
    QVERIFY(!m_context->handleFunctionKeys(&press));
    QCOMPARE(volume->runs, 0);

    LvMonitorModel *before = m_context->currentMonitorModel();
    m_context->setCurrentMonitorModel(&model);
    QVERIFY(m_context->handleFunctionKeys(&press));
    QCOMPARE(volume->runs, 1);
    // If the release were used as well, one keystroke would run the action twice.
    QVERIFY(!m_context->handleFunctionKeys(&release));
    QCOMPARE(volume->runs, 1);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_N, ctrlAltM.keyboardModifiers());
    QVERIFY(!m_context->handleFunctionKeys(&other));
    m_context->setCurrentMonitorModel(before);
}

void TestLvContext::functionKeysRouting_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("release");
    QTest::addColumn<bool>("brightnessOn");
    // "brightness", "volume", "shortcut" or empty: who took the key
    QTest::addColumn<QString>("route");

    const int loopModeKey = int(Qt::Key_M);
    QTest::newRow("brightness key: the brightness feature")
        << int(Qt::Key_MonBrightnessUp) << false << true << QStringLiteral("brightness");
    QTest::newRow("alternate brightness key: the brightness feature")
        << int(Qt::Key_F14) << false << true << QStringLiteral("brightness");
    QTest::newRow("volume key: the volume feature")
        << int(Qt::Key_VolumeMute) << false << true << QStringLiteral("volume");
    QTest::newRow("another key: the monitor's shortcut")
        << loopModeKey << false << true << QStringLiteral("shortcut");
    // With the feature off, the key reaches the monitor, whose only shortcut here is Ctrl+Alt+M.
    // Nobody uses it, so the route is empty and the result false.
    QTest::newRow("brightness feature off: its key passes on to the monitor")
        << int(Qt::Key_MonBrightnessUp) << false << false << QString();
    // Uses the key whose press the volume feature takes in an earlier row, so the release is the
    // only difference.
    QTest::newRow("a release: nobody") << int(Qt::Key_VolumeMute) << true << true << QString();
}

// Keyboard features made by the test take their keys before the monitor's shortcuts.
void TestLvContext::functionKeysRouting()
{
    QFETCH(int, key);
    QFETCH(bool, release);
    QFETCH(bool, brightnessOn);
    QFETCH(QString, route);

    // Each row begins with nothing stored under this key, whatever ran before it.
    QSettings().remove(QStringLiteral("brightnessIKeyboard"));
    LvMonitorModel model(QStringLiteral("KT9"));
    LvVolume *volume = withLoopModeShortcut(model);
    KeyNotingFeature<LvBrightnessIKeyboard> brightness;
    brightness.setState(brightnessOn);
    KeyNotingFeature<LvVolumeIKeyboard> volumeKeys;

    LvMonitorModel *before = m_context->currentMonitorModel();
    m_context->setCurrentMonitorModel(&model);
    m_context->setIKeyboards(&brightness, &volumeKeys);
    QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, key,
        key == Qt::Key_M ? ctrlAltM.keyboardModifiers() : Qt::NoModifier);
    const bool used = m_context->handleFunctionKeys(&event);
    // Features and model are taken back before the first check, because a failing QCOMPARE returns
    // at once and would leave the context with objects of this stack.
    m_context->setIKeyboards(nullptr, nullptr);
    m_context->setCurrentMonitorModel(before);

    // The four checks exclude each other: for route "volume" the event is used, the volume feature
    // has noted the key once, the brightness feature nothing, and the shortcut has not run.
    QCOMPARE(used, !route.isEmpty());
    QCOMPARE(brightness.keys, route == u"brightness" ? QList<int>{key} : QList<int>());
    QCOMPARE(volumeKeys.keys, route == u"volume" ? QList<int>{key} : QList<int>());
    QCOMPARE(volume->runs, route == u"shortcut" ? 1 : 0);
}

// The languages of the program, in their order, each offered only when its texts are translated.
void TestLvContext::languageList()
{
    const QStringList all
        = QString::fromLatin1("cs de en es fr hr it hu nl pl pt ru ro sv zh zh_TW ja ko")
              .split(u' ');
    // The expectation comes from the same function, which has its own test against fixtures. What
    // is checked here is ids and order; requiring "en" keeps two empty lists from passing as
    // equal.
    const QStringList translated
        = LvContext::translatedLanguages(all, QStringLiteral(":/translations"));
    QVERIFY(translated.contains(QStringLiteral("en")));
    const QVariantList languages = m_context->appLanguageList();
    QStringList ids;
    for (const QVariant &language : languages)
        ids.append(language.toMap().value(QStringLiteral("id")).toString());
    QCOMPARE(ids, translated);
    // The search cannot end at cend(): the ids equal the translated list, which was shown to
    // contain "en".
    const auto english = std::find_if(languages.cbegin(), languages.cend(),
        [](const QVariant &language) { return language.toMap().value(u"id"_s) == u"en"_s; });
    QCOMPARE(english->toMap().value(QStringLiteral("name")).toString(), QStringLiteral("English"));
}

void TestLvContext::translatedLanguages_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("the program's file translates a text")
        << QStringList{u"de"_s} << QStringList{u"de"_s};
    QTest::newRow("the shared library's file translates a text")
        << QStringList{u"zh"_s} << QStringList{u"zh"_s};
    QTest::newRow("only unfinished texts") << QStringList{u"fr"_s} << QStringList();
    QTest::newRow("no file at all") << QStringList{u"cs"_s} << QStringList();
    // zh has a translated text according to the row above, but loading zh_TW must not fall back to
    // it, or the variant would be offered in the wrong texts.
    QTest::newRow("a language's file does not serve its variant")
        << QStringList{u"zh_TW"_s} << QStringList();
    QTest::newRow("English without a file: the source texts")
        << QStringList{u"en"_s} << QStringList{u"en"_s};
    // fr drops out for lack of finished texts, and the rest keep the order they were passed in.
    QTest::newRow("order kept") << QStringList{u"zh"_s, u"fr"_s, u"en"_s, u"de"_s}
                                << QStringList{u"zh"_s, u"en"_s, u"de"_s};
}

void TestLvContext::translatedLanguages()
{
    QFETCH(QStringList, ids);
    QFETCH(QStringList, expected);
    QCOMPARE(
        LvContext::translatedLanguages(ids, QStringLiteral(LV_TRANSLATION_FIXTURES)), expected);
}

void TestLvContext::urlSelect_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QStringList>("selectors");
    QTest::addColumn<QUrl>("expected");

    const QUrl eula(QStringLiteral("qrc:/eula/eula.html"));
    // The program's own licence texts share these paths and have most languages, not Italian.
    const QStringList frDe{QStringLiteral("it"), QStringLiteral("de")};
    QTest::newRow("only the second selector has a variant")
        << eula << frDe << QUrl(QStringLiteral("qrc:/eula/+de/eula.html"));
    QTest::newRow("no variant: unchanged") << QUrl(QStringLiteral("qrc:/eula/privacy.html")) << frDe
                                           << QUrl(QStringLiteral("qrc:/eula/privacy.html"));
    // The path is first placed under qrc:/ and then goes through the selectors like the absolute
    // form.
    QTest::newRow("relative URL taken from the resources")
        << QUrl(QStringLiteral("eula/eula.html")) << frDe
        << QUrl(QStringLiteral("qrc:/eula/+de/eula.html"));
    const QString data = qEnvironmentVariable("LV_TEST_DATA_DIR");
    QTest::newRow("local file") << QUrl::fromLocalFile(data + u"/eula/eula.html") << frDe
                                << QUrl::fromLocalFile(data + u"/eula/+de/eula.html");
    QTest::newRow("not a file: unchanged")
        << QUrl(QStringLiteral("https://example.com/eula.html")) << frDe
        << QUrl(QStringLiteral("https://example.com/eula.html"));
    // Without selectors the engine's own file selection applies. Qt's built-in selectors include
    // the platform, which gives +linux, so this row holds on Linux only.
    QTest::newRow("no selectors: the engine's choice")
        << QUrl(QStringLiteral("qrc:/eula/notice.html")) << QStringList()
        << QUrl(QStringLiteral("qrc:/eula/+linux/notice.html"));
}

void TestLvContext::urlSelect()
{
    QFETCH(QUrl, url);
    QFETCH(QStringList, selectors);
    QFETCH(QUrl, expected);

    QQmlEngine engine;
    m_context->setEngine(&engine);
    QCOMPARE(m_context->urlSelect(url, selectors), expected);
    // Leaving out the second argument must give the same result as an empty list.
    if (selectors.isEmpty())
        QCOMPARE(m_context->urlSelect(url), expected);
    m_context->setEngine(nullptr);
}

void TestLvContext::userManualUrl_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<bool>("withGeneralPage");
    QTest::addColumn<QString>("expectedKey");

    QTest::newRow("first language without a page, second with one") << QStringList{
        QStringLiteral("en"), QStringLiteral("de")} << true << QStringLiteral("user.manual.url.de");
    QTest::newRow("traditional Chinese")
        << QStringList{QStringLiteral("zh_TW")} << true << QStringLiteral("user.manual.url.zh_TW");
    QTest::newRow("no language has a page: the general one") << QStringList{
        QStringLiteral("en"), QStringLiteral("xx")} << true << QStringLiteral("user.manual.url");
    QTest::newRow("no page at all: empty")
        << QStringList{QStringLiteral("xx")} << false << QString();
}

void TestLvContext::userManualUrl()
{
    QFETCH(QStringList, languages);
    QFETCH(bool, withGeneralPage);
    QFETCH(QString, expectedKey);

    const auto general = QStringLiteral("user.manual.url");
    // The entry is shared by the whole process. It is put back before any result is checked, since
    // a failing check returns early and openUserManualPage() looks pages up again.
    const QVariant kept = XEnvironment::var(general);
    QVERIFY(kept.toString().startsWith(u"https://"));
    if (!withGeneralPage)
        XEnvironment::varRef(general) = QVariant();
    const QUrl url = m_context->userManualUrl(languages);
    XEnvironment::varRef(general) = kept;

    if (expectedKey.isEmpty()) {
        QVERIFY(url.isEmpty());
    } else {
        // A missing entry would make both sides of the comparison below an empty URL, and they
        // would match; this check rules that out.
        QVERIFY(!url.isEmpty());
        QCOMPARE(url, QUrl(XEnvironment::var(expectedKey).toString()));
    }
}

void TestLvContext::openUserManualPage()
{
    UrlCatcher catcher;
    // Takes https links away from the desktop, so no browser opens and the address can be
    // compared. The handler is removed before the checks because the catcher is local.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    LogCapture::clear();
    m_context->openUserManualPage();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    const QUrl expected = m_context->userManualUrl(m_context->uiLanguages());
    QVERIFY(expected.isValid());
    QCOMPARE(catcher.urls, QList<QUrl>{expected});
    QCOMPARE(LogCapture::count(
                 QStringLiteral("[LvContext] Open user manual page ") + expected.toString()),
        1);
}

void TestLvContext::preferences_data()
{
    // Each row names the property, the value to set, the settings key, the value expected under
    // that key and the log line. An invalid QVariant stands for nothing stored.
    PreferenceTesting::addColumns();

    QTest::newRow("hasBeenInitialized")
        << QByteArray("hasBeenInitialized") << QVariant(true)
        << QStringLiteral("hasBeenInitialized") << QVariant(true) << QString();
    QTest::newRow("hasBeenMinimizedCount")
        << QByteArray("hasBeenMinimizedCount") << QVariant(3u)
        << QStringLiteral("hasBeenMinimizedCount") << QVariant(3u) << QString();
    // The enumeration value Dark is stored as the number 2, the form in which construction_data()
    // feeds it back.
    QTest::newRow("userColorScheme: stored with the switch off")
        << QByteArray("userColorScheme") << QVariant::fromValue(XCompat::ColorScheme::Dark)
        << QStringLiteral("userColorScheme") << QVariant(2)
        << QStringLiteral("[LvContext] set user color scheme: Dark");
    QTest::newRow("autoCheckUpdate")
        << QByteArray("autoCheckUpdate") << QVariant(false) << QStringLiteral("ota/AutoCheckUpdate")
        << QVariant(false) << QStringLiteral("[LvContext] setAutoCheckUpdate: false");
    QTest::newRow("membership guest")
        << QByteArray("membership") << QVariant::fromValue(LvContext::MemberGuest)
        << QStringLiteral("membership") << QVariant(1) << QString();
    QTest::newRow("ecoLockingState off")
        << QByteArray("ecoLockingState") << QVariant(false) << QStringLiteral("ecoLockingState")
        << QVariant(false) << QStringLiteral("[LvContext] setEcoLockingState: false");
    QTest::newRow("toolTip: not stored")
        << QByteArray("toolTip") << QVariant(QStringLiteral("Lumivane 2: 2 monitors"))
        << QStringLiteral("toolTip") << QVariant() << QString();
}

void TestLvContext::preferences()
{
    PreferenceTesting::check(m_context, QStringLiteral("[LvContext] set"));
}

QTEST_MAIN(TestLvContext)
#include "tst_lvcontext.moc"
