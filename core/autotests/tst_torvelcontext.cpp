/*
 * Drives the shared TorvelContext with synthetic input and checks what it lets through, stores and
 * signals. A test turns a short text into a Qt event and sends it to a throwaway receiver, whose
 * counter tells whether the event was consumed on the way. Stored state is read straight after
 * sending, while change signals come from delayed tasks on the context's dispatch and are counted
 * after draining it. Time comes from a clock variable that tests set by hand. The context is made
 * once, on a worker thread, and shared by the tests, so it is reset before each row. Further tests
 * cover QML file selectors, relayed platform and network notifications, and cursor hiding.
 */
#include "processtesting.h"
#include "torvelcontext.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xnetworkcontext.h"
#include "xplatform.h"
#include "xplatformnotifications.h"

#include <QCursor>
#include <QFile>
#include <QFileSelector>
#include <QGuiApplication>
#include <QHostAddress>
#include <QKeyEvent>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlFileSelector>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

namespace {

// The interaction clock the tests move by hand.
qint64 s_now = 0;
// Thread on which the factory ran. The worker writes it and the tests read it after that thread
// has been waited for, so it needs no lock.
QThread *s_madeOn = nullptr;

// Lets a row decide the answer of the back key hook. With consumeBack false the hook behaves as in
// the base class.
class TestContext : public TorvelContext
{
public:
    using TorvelContext::TorvelContext;

    bool consumeBack = false;

    bool onBackKeyEvent(QKeyEvent *event) override
    {
        // When consumeBack is set, the short circuit skips the base class, so the forced answer
        // does not depend on what the default hook does.
        return consumeBack || TorvelContext::onBackKeyEvent(event);
    }
};

// Factory handed to setFactory(). It notes the calling thread so that a test can prove the object
// was really made off the main thread.
TorvelContext *makeTestContext()
{
    s_madeOn = QThread::currentThread();
    return new TestContext;
}

// Counts what reaches it: an event the filter consumed never does.
class Receiver : public QObject
{
public:
    int received = 0;

    bool event(QEvent *event) override
    {
        // Counted before the base class handles the event, so an event that QObject ignores still
        // counts as delivered.
        ++received;
        return QObject::event(event);
    }
};

// "shift+ctrl+alt+meta+keypad+group"; "-" for none.
Qt::KeyboardModifiers modifiersFrom(const QString &text)
{
    static const QHash<QString, Qt::KeyboardModifier> names{
        {QStringLiteral("shift"), Qt::ShiftModifier},
        {QStringLiteral("ctrl"), Qt::ControlModifier},
        {QStringLiteral("alt"), Qt::AltModifier},
        {QStringLiteral("meta"), Qt::MetaModifier},
        {QStringLiteral("keypad"), Qt::KeypadModifier},
        {QStringLiteral("group"), Qt::GroupSwitchModifier},
    };
    Qt::KeyboardModifiers modifiers;
    // A "-" is not in the table and adds no modifier, which is how it comes to mean none. A
    // misspelt name is dropped in the same silent way.
    for (const QString &name : text.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        modifiers |= names.value(name, Qt::NoModifier);
    return modifiers;
}

const QPointingDevice *touchDevice()
{
    // Made on first use and then reused, so the touch rows do not register a new device per event.
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// MODS of a key event are the state before it, as window systems report it; for a modifier key
// QKeyEvent::modifiers() then flips that key's own modifier.
// "tablet-press", "tablet-release", "key-press KEY MODS", "key-release KEY MODS", "move X Y",
// "press", "wheel", "touch-begin", "state-change", "focus-in". KEY: Shift, Control, A, 5, Back,
// ModeSwitch.
std::unique_ptr<QEvent> eventFrom(const QString &text)
{
    static const QHash<QString, int> keys{
        {QStringLiteral("Shift"), Qt::Key_Shift},
        {QStringLiteral("Control"), Qt::Key_Control},
        {QStringLiteral("A"), Qt::Key_A},
        {QStringLiteral("5"), Qt::Key_5},
        {QStringLiteral("Back"), Qt::Key_Back},
        {QStringLiteral("ModeSwitch"), Qt::Key_Mode_switch},
    };
    // The words are positional: a key event needs three, so "key-press Back -" has to spell out
    // its empty modifiers. A missing word would make at() assert.
    const QStringList w = text.split(QLatin1Char(' '));
    const QString kind = w.at(0);
    // Local position for the pointer events. A move carries its tested coordinates as the global
    // position instead, so the positions expected by the rows are global ones.
    const QPointF origin(1, 1);
    if (kind == QLatin1String("tablet-press") || kind == QLatin1String("tablet-release")) {
        const QEvent::Type type
            = kind == QLatin1String("tablet-press") ? QEvent::TabletPress : QEvent::TabletRelease;
        return std::make_unique<QTabletEvent>(type, QPointingDevice::primaryPointingDevice(),
            origin, origin, 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
    }
    if (kind == QLatin1String("key-press") || kind == QLatin1String("key-release")) {
        const QEvent::Type type
            = kind == QLatin1String("key-press") ? QEvent::KeyPress : QEvent::KeyRelease;
        // For example, "key-release Control ctrl" is built with ctrl set, and modifiers() then
        // reports none because the released key's own modifier is flipped. An unknown key name
        // gives key code 0.
        return std::make_unique<QKeyEvent>(type, keys.value(w.at(1)), modifiersFrom(w.at(2)));
    }
    if (kind == QLatin1String("move")) {
        const QPointF global(w.at(1).toDouble(), w.at(2).toDouble());
        return std::make_unique<QMouseEvent>(
            QEvent::MouseMove, origin, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    }
    if (kind == QLatin1String("press")) {
        return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, origin, origin,
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    }
    if (kind == QLatin1String("wheel")) {
        // Qt gives wheel angles in eighths of a degree, so 120 is 15 degrees, one step of a common
        // mouse wheel.
        return std::make_unique<QWheelEvent>(origin, origin, QPoint(), QPoint(0, 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
    }
    if (kind == QLatin1String("touch-begin"))
        return std::make_unique<QTouchEvent>(QEvent::TouchBegin, touchDevice());
    if (kind == QLatin1String("state-change"))
        return std::make_unique<QApplicationStateChangeEvent>(Qt::ApplicationInactive);
    if (kind == QLatin1String("focus-in"))
        return std::make_unique<QFocusEvent>(QEvent::FocusIn);
    // An unknown kind yields null, which send() turns into a fatal error so that a typing mistake
    // in a row cannot pass as a consumed event.
    return nullptr;
}

// Names of the input signals seen, in a fixed order: "keys mouse awake".
class InputSignals
{
public:
    // The spies count from construction on. Create this after draining, or signals still owed to
    // the setup are counted too.
    explicit InputSignals(TorvelContext *context)
        : keys(context, &TorvelContext::keyboardModifiersChanged)
        , mouse(context, &TorvelContext::mousePositionChanged)
        , awake(context, &TorvelContext::userInteration)
    { }

    QString seen() const
    {
        // A signal is named once however often it came, so a caller that cares about repeats has
        // to look at the spies' counts as well.
        QStringList names;
        if (keys.count())
            names << QStringLiteral("keys");
        if (mouse.count())
            names << QStringLiteral("mouse");
        if (awake.count())
            names << QStringLiteral("awake");
        return names.join(QLatin1Char(' '));
    }

    QSignalSpy keys;
    QSignalSpy mouse;
    QSignalSpy awake;
};

// Position that init() stores before each row. Rows that expect no move, or a return to the start,
// rely on these numbers.
const QPointF StartPosition(100, 200);

} // namespace

// Qt Test calls the slots in declaration order and feeds a test the rows of the slot with the same
// name plus "_data". The context outlives the single tests, so a test that changes more than
// init() resets has to undo it itself.
class TestTorvelContext : public QObject
{
    Q_OBJECT

private:
    // Set in initTestCase() from the shared instance; the other slots rely on it being non-null.
    TestContext *m_context = nullptr;
    QTemporaryDir m_qmlDir;

    bool pending(const char *name) const
    {
        return m_context->dispatch()->has(nullptr, QString::fromLatin1(name));
    }
    // Runs the pending input tasks now instead of waiting out their delays.
    void drain() { QVERIFY(m_context->dispatch()->wait(nullptr, 1000)); }
    bool send(const QString &event)
    {
        // A new receiver per call keeps the count at 0 or 1. It lives in the main thread, which
        // matters because Qt runs application event filters only for objects of that thread.
        Receiver receiver;
        std::unique_ptr<QEvent> e = eventFrom(event);
        if (!e)
            qFatal("bad event text");
        // The return value is ignored because false may just mean that the receiver did not handle
        // the event. Delivery is synchronous, so the event can be freed on return.
        QCoreApplication::sendEvent(&receiver, e.get());
        return receiver.received == 0;
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    // Loads Probe.qml through the engine and tells which variant the selector picked.
    QString loadProbe(QQmlEngine *engine)
    {
        QQmlComponent component(
            engine, QUrl::fromLocalFile(m_qmlDir.filePath(QStringLiteral("Probe.qml"))));
        // An object created without a parent belongs to the caller, hence the owning pointer.
        std::unique_ptr<QObject> probe(component.create());
        // Returning the error text in place of a variant makes the failed comparison show why
        // loading failed.
        if (!probe)
            return component.errorString();
        return probe->property("variant").toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt wants the graphics API chosen before the first QQuickWindow is constructed;
        // cursorAutoHide() makes one.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));

        // A Probe.qml with variants for three selectors.
        QVERIFY(m_qmlDir.isValid());
        // Template for the files: replace() works in place, so each use below copies it first and
        // the placeholder survives for the next variant.
        const QByteArray probe = "import QtQml\nQtObject { property string variant: \"%1\" }\n";
        writeFile(m_qmlDir.filePath(QStringLiteral("Probe.qml")),
            QByteArray(probe).replace("%1", "base"));
        // QFileSelector looks for variants in folders named "+selector" beside the base file. No
        // "+beta" folder is made, so a selector list starting with beta must fall through to the
        // next match.
        for (const char *selector : {"qt6", "alpha", "xhdpi"}) {
            const QString folder = m_qmlDir.filePath(QStringLiteral("+") + QLatin1String(selector));
            QVERIFY(QDir().mkpath(folder));
            writeFile(
                folder + QStringLiteral("/Probe.qml"), QByteArray(probe).replace("%1", selector));
        }

        // The program's subclass, first asked for on a worker thread.
        TorvelContext::setFactory(&makeTestContext);
        TorvelContext *made = nullptr;
        // The lambda writes to a local of this function, which holds because the thread is waited
        // for before the variable is read.
        std::unique_ptr<QThread> worker(
            QThread::create([&made] { made = TorvelContext::instance(); }));
        worker->start();
        QVERIFY(worker->wait(30000));
        // The cast gives null if the instance is not the factory's subclass, so the check below
        // also proves that the factory was used.
        m_context = dynamic_cast<TestContext *>(made);
        QVERIFY(m_context);
        // One turn of the event loop, for what the construction left to the main thread.
        QCoreApplication::processEvents();
    }

    // Runs before each test function and each data row. The clock goes back to 0 first, then the
    // stored input state, and the drain comes last so that tasks left by the setters or by the
    // previous test cannot reach the next test's spies.
    void init()
    {
        m_context->consumeBack = false;
        s_now = 0;
        m_context->setClock([] { return s_now; });
        m_context->setKeyboardModifiers(Qt::NoModifier);
        m_context->setMousePosition(StartPosition);
        drain();
    }

    // The instance is the factory's, lives in the main thread and tracks input there, though
    // it was made on a worker thread.
    void instanceFromWorkerThread()
    {
        // Non-null shows that the factory ran; the next check shows that it ran away from the main
        // thread.
        QVERIFY(s_madeOn);
        QVERIFY(s_madeOn != QCoreApplication::instance()->thread());
        QCOMPARE(TorvelContext::instance(), m_context);
        QCOMPARE(m_context->thread(), QCoreApplication::instance()->thread());
        // QObject::moveToThread() refuses an object with a parent, so an instance that changes
        // threads has to be without one.
        QVERIFY(!m_context->parent());

        // The new modifiers can be read at once, while the task "events.keys" is still waiting.
        // State comes first, its signal later.
        QVERIFY(!send(QStringLiteral("key-press Shift -")));
        QCOMPARE(m_context->keyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier));
        QVERIFY(pending("events.keys"));
    }

    // The inputs of a row are the event, the modifiers stored before it, whether a responder is
    // alive, the back hook's answer and whether the clock stands at 1000. The outcomes are whether
    // the event was consumed, the modifiers stored after it and the signals seen.
    void filterEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("responder");
        QTest::addColumn<bool>("backHook");
        QTest::addColumn<bool>("idle");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("seen");

        auto row
            = [](const char *name, const char *event, const char *start, bool responder,
                  bool backHook, bool idle, bool consumed, const char *after, const char *seen) {
                  // The streaming order must match the order of the columns added above, as Qt
                  // Test assigns values by position.
                  QTest::newRow(name) << QString::fromLatin1(event) << QString::fromLatin1(start)
                                      << responder << backHook << idle << consumed
                                      << QString::fromLatin1(after) << QString::fromLatin1(seen);
              };
        // clang-format off
        //  row name                                                event                        start         resp   back   idle   consumed after            seen
        row("tablet press: consumed",                            "tablet-press",              "-",          false, false, true,  true,  "-",             "");
        row("tablet release: consumed",                          "tablet-release",            "-",          false, false, true,  true,  "-",             "");
        row("tablet press under a responder: consumed",          "tablet-press",              "-",          true,  false, true,  true,  "-",             "");
        row("tablet release under a responder: consumed",        "tablet-release",            "-",          true,  false, true,  true,  "-",             "");
        // The event carries shift, yet none is stored: a live responder suspends tracking but lets
        // the event through.
        row("key under a responder: passes, not tracked",        "key-press A shift",         "-",          true,  false, true,  false, "-",             "");
        row("move under a responder: passes, not tracked",       "move 5 5",                  "-",          true,  false, true,  false, "-",             "");
        // The hook is set to consume, so the event getting through shows that it was not asked.
        row("back under a responder: passes, hook not asked",    "key-press Back -",          "ctrl",       true,  true,  false, false, "ctrl",          "");
        row("shift press: shift stored",                         "key-press Shift -",         "-",          false, false, false, false, "shift",         "keys");
        row("ctrl+alt+meta: all three kept",                     "key-press A ctrl+alt+meta", "-",          false, false, false, false, "ctrl+alt+meta", "keys");
        // Keypad, like the group switch in the next row, is left out of the stored modifiers.
        // Stored state stays none, so no change is signalled.
        row("keypad modifier alone: no change",                  "key-press 5 keypad",        "-",          false, false, false, false, "-",             "");
        row("group switch modifier alone: no change",            "key-press ModeSwitch group", "-",         false, false, false, false, "-",             "");
        row("keypad with shift: shift kept",                     "key-press 5 shift+keypad",  "-",          false, false, false, false, "shift",         "keys");
        row("control released: none stored",                     "key-release Control ctrl",  "ctrl",       false, false, false, false, "-",             "keys");
        // The event itself carries no modifiers. Had it been tracked, ctrl would have been
        // cleared, as happens in the default hook row below; a consumed back key stops before
        // that.
        row("back press consumed by the hook: modifiers kept",   "key-press Back -",          "ctrl",       false, true,  false, true,  "ctrl",          "");
        row("back release consumed by the hook: modifiers kept", "key-release Back -",        "shift",      false, true,  false, true,  "shift",         "");
        row("back press, default hook: like any key",            "key-press Back -",          "ctrl",       false, false, false, false, "-",             "keys");
        row("application state change: modifiers reset",         "state-change",              "shift+ctrl", false, false, false, false, "-",             "keys");
        row("application state change without modifiers",        "state-change",              "-",          false, false, false, false, "-",             "");
        row("mouse move: position published",                    "move 12.5 40",              "-",          false, false, false, false, "-",             "mouse");
        row("move to the stored position: nothing posted",       "move 100 200",              "-",          false, false, false, false, "-",             "");
        // The text parses to the next double above 100, about 1.4e-14 away. The row expects such a
        // difference to count as no move.
        row("move within rounding of the stored position",       "move 100.00000000000001 200", "-",        false, false, false, false, "-",             "");
        row("mouse press after idle: interaction",               "press",                     "-",          false, false, true,  false, "-",             "awake");
        // Position and interaction are separate signals, so one event can cause both.
        row("mouse move after idle: position and interaction",   "move 1 2",                  "-",          false, false, true,  false, "-",             "mouse awake");
        row("key press after idle: interaction",                 "key-press A -",             "-",          false, false, true,  false, "-",             "awake");
        row("wheel after idle: interaction",                     "wheel",                     "-",          false, false, true,  false, "-",             "awake");
        row("touch begin after idle: interaction",               "touch-begin",               "-",          false, false, true,  false, "-",             "awake");
        row("focus in after idle: not input",                    "focus-in",                  "-",          false, false, true,  false, "-",             "");
        // The clock stays at 0, where init() put it, so no idle time has passed.
        row("mouse press within 500 ms: no interaction",         "press",                     "-",          false, false, false, false, "-",             "");
        row("mouse press after idle under a responder",          "press",                     "-",          true,  false, true,  false, "-",             "");
        // clang-format on
    }

    void filterEvents()
    {
        QFETCH(QString, event);
        QFETCH(QString, start);
        QFETCH(bool, responder);
        QFETCH(bool, backHook);
        QFETCH(bool, idle);

        // The start modifiers are a change of their own. Draining here keeps their signal out of
        // the spies created below.
        m_context->setKeyboardModifiers(modifiersFrom(start));
        drain();
        m_context->consumeBack = backHook;
        // Well over the 500 ms that have to pass before input counts as a new interaction.
        if (idle)
            s_now = 1000;
        InputSignals input(m_context);
        // The optional creates a responder just for the rows that ask for one and keeps it alive
        // until the function ends, so it covers the sending as well as the drain.
        std::optional<TorvelContext::Responder> guard;
        if (responder)
            guard.emplace(false);

        QFETCH(QString, after);
        QTEST(send(event), "consumed");
        // Checked before the drain on purpose: the stored modifiers must be right without waiting
        // for the delayed task.
        QCOMPARE(m_context->keyboardModifiers(), modifiersFrom(after));
        drain();
        QTEST(input.seen(), "seen");
        // Proves that no signal came twice. For "mouse awake" the text has two words, so the three
        // counts must add up to 2.
        QCOMPARE(input.keys.count() + input.mouse.count() + input.awake.count(),
            input.seen().split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    }

    // Input scripts: event texts as in filterEvents, "clock MS" sets the interaction clock,
    // "drain" runs the pending input tasks; the script ends with a drain.
    void debounce_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("mouse");
        QTest::addColumn<int>("awake");
        QTest::addColumn<QString>("modifiers");
        QTest::addColumn<QPointF>("position");

        auto row = [](const char *name, const char *script, int keys, int mouse, int awake,
                       const char *modifiers, QPointF position) {
            // Steps are separated by a comma and a space, which leaves plain spaces free for use
            // inside a step.
            QTest::newRow(name) << QString::fromLatin1(script).split(QLatin1String(", ")) << keys
                                << mouse << awake << QString::fromLatin1(modifiers) << position;
        };
        // The state ends where it began, but a change was posted in between, so one signal is
        // still expected.
        row("shift on then off within 5 ms: one change, none stored",
            "key-press Shift -, key-release Shift shift", 1, 0, 0, "-", StartPosition);
        row("shift held down: one change",
            "key-press Shift -, key-press A shift, key-press A shift", 1, 0, 0, "shift",
            StartPosition);
        // Four moves share one pending task; the position read afterwards is that of the last
        // move, (4, 5).
        row("burst of moves: one change at the last position",
            "move 1 1, move 2 2, move 3 3, move 4 5", 0, 1, 0, "-", QPointF(4, 5));
        row("moves back to the start before the task: still one change", "move 1 1, move 100 200",
            0, 1, 0, "-", StartPosition);
        // The press at 600 is more than 500 ms after the start and counts. The one at 900 is just
        // 300 ms later, so the total stays at 1.
        row("steady input: one interaction",
            "clock 600, press, key-press A -, move 7 7, press, clock 900, press", 0, 1, 1, "-",
            QPointF(7, 7));
        // 1100 is exactly 500 ms after 600, and the limit itself does not yet count as idle.
        row("no interaction within 500 ms of the last one",
            "clock 600, press, drain, clock 1100, press", 0, 0, 1, "-", StartPosition);
        // 1101 is 501 ms after 600 and counts. It also shows that the suppressed press at 1100 did
        // not restart the wait, or just 1 ms would have passed.
        row("next interaction after more than 500 ms",
            "clock 600, press, drain, clock 1100, press, drain, clock 1101, press", 0, 0, 2, "-",
            StartPosition);
        // The wait is measured from clock 0 at the start of the row, so input at exactly 500 is
        // still too early.
        row("no interaction within 500 ms of the start", "clock 500, press, key-press A -", 0, 0, 0,
            "-", StartPosition);
    }

    void debounce()
    {
        QFETCH(QStringList, script);
        InputSignals input(m_context);
        for (const QString &step : script) {
            if (step == QLatin1String("drain"))
                drain();
            else if (step.startsWith(QLatin1String("clock ")))
                s_now = step.mid(6).toLongLong();
            else
                QVERIFY(!send(step));
        }
        drain();
        QVERIFY(!pending("events."));
        // QTEST compares values of the same type, so the count is cast to the column's int.
        QTEST(int(input.keys.count()), "keys");
        QTEST(int(input.mouse.count()), "mouse");
        QTEST(int(input.awake.count()), "awake");
        QFETCH(QString, modifiers);
        QCOMPARE(m_context->keyboardModifiers(), modifiersFrom(modifiers));
        QTEST(m_context->mousePosition(), "position");
    }

    // A responder drops the pending input tasks; nested ones restore tracking in reverse order.
    void responderNesting()
    {
        QVERIFY(!send(QStringLiteral("key-press Shift -")));
        QVERIFY(pending("events.keys"));
        // Created while the shift change is still waiting. The empty result further down shows
        // that the change was dropped for good, not postponed.
        InputSignals input(m_context);
        {
            // Opening the responder removes the task posted by the shift press; the stored shift
            // itself stays.
            TorvelContext::Responder outer(true);
            QVERIFY(!pending("events.keys"));
            {
                TorvelContext::Responder inner(false);
                inner.process();
            }
            // With the clock at 1000 this key press would store ctrl and count as an interaction
            // if tracking were on. The inner responder has ended by now, so this proves that the
            // outer one still holds it off.
            s_now = 1000;
            QVERIFY(!send(QStringLiteral("key-press A ctrl")));
            QVERIFY(!pending("events."));
            outer.process();
        }
        drain();
        QCOMPARE(input.seen(), QString());
        QCOMPARE(m_context->keyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier));

        // Tracking and the interaction signal are back.
        QVERIFY(!send(QStringLiteral("key-press A ctrl")));
        drain();
        QCOMPARE(m_context->keyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier));
        // The interaction is reported although the clock still reads 1000. The press blocked by
        // the responder therefore did not count as the last interaction.
        QCOMPARE(input.seen(), QStringLiteral("keys awake"));
    }

    void selectors_data()
    {
        QTest::addColumn<QString>("features");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("selectors");
        QTest::addColumn<QString>("variant");

        QTest::newRow("no features configured: qt6 alone")
            << QString() << QString() << QStringLiteral("qt6") << QStringLiteral("qt6");
        // The second beta is dropped and the configured qt6 is not added again. As there is no
        // beta variant, the file loaded is the alpha one, which comes before qt6.
        QTest::newRow("configured words first, duplicates dropped")
            << QStringLiteral(" beta  alpha\tbeta qt6 ") << QString()
            << QStringLiteral("beta alpha qt6") << QStringLiteral("alpha");
        // A non-empty scale sends the row to a child process.
        QTest::newRow("child, scale 1: qt6 alone")
            << QString() << QStringLiteral("1") << QStringLiteral("qt6") << QStringLiteral("qt6");
        // Both variants exist here, so the order of the selectors decides and xhdpi wins.
        QTest::newRow("child, scale 2: xhdpi then qt6")
            << QString() << QStringLiteral("2") << QStringLiteral("xhdpi qt6")
            << QStringLiteral("xhdpi");
    }

    void selectors()
    {
        QFETCH(QString, features);
        QFETCH(QString, scale);

        // Qt reads QT_SCALE_FACTOR while the application starts, so a scale cannot be tried in
        // this running process. The helper gets the folder with the Probe files and a copy of the
        // environment with the factor set.
        if (!scale.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
            const ProcessTesting::Run run = ProcessTesting::run(
                QStringLiteral(LV_CONTEXT_HELPER), {m_qmlDir.path()}, {}, environment);
            QCOMPARE(run.exitCode, 0);
            // The helper's output has to be the selector list and the loaded variant, joined by
            // one '|'.
            const QStringList parts = QString::fromUtf8(run.output).split(QLatin1Char('|'));
            QCOMPARE(parts.size(), 2);
            QTEST(parts.at(0), "selectors");
            QTEST(parts.at(1), "variant");
            return;
        }

        // Set before setEngine(), because the file selector is examined straight after that call.
        XEnvironment::varRef(QStringLiteral("qml.features")) = features;
        QQmlEngine engine;
        m_context->setEngine(&engine);
        QCOMPARE(m_context->engine(), &engine);
        QQmlFileSelector *selector = m_context->fileSelector();
        QVERIFY(selector);
        // As a child of the engine the selector is deleted with it, so it must not be used after
        // this function.
        QCOMPARE(selector->parent(), &engine);
        QTEST(selector->selector()->extraSelectors().join(QLatin1Char(' ')), "selectors");
        QTEST(loadProbe(&engine), "variant");

        // The same engine again builds nothing new.
        m_context->setEngine(&engine);
        // An unchanged pointer shows that a repeated call keeps the existing selector.
        QCOMPARE(m_context->fileSelector(), selector);
        // Clears the setting so that later rows and tests do not inherit this row's words.
        XEnvironment::varRef(QStringLiteral("qml.features")) = QVariant();
    }

    void relays_data()
    {
        QTest::addColumn<QString>("notification");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QByteArray>("relayed");
        QTest::addColumn<QVariant>("expected");

        // The signal is kept as SIGNAL() text so that one test body can spy on a different signal
        // per row.
        QTest::newRow("volume mounted: a local-file url")
            << QStringLiteral("mounted") << QStringLiteral("/media/usb stick")
            << QByteArray(SIGNAL(volumeMounted(QUrl)))
            << QVariant(QUrl(QStringLiteral("file:///media/usb%20stick")));
        // In a parsed URL '#' starts a fragment and '?' a query. The expected %23 and %3F show
        // that both characters are treated as part of the path.
        QTest::newRow("volume unmounted: '#' and '?' stay in the path")
            << QStringLiteral("unmounted") << QStringLiteral("/media/a#b?c")
            << QByteArray(SIGNAL(volumeUnmounted(QUrl)))
            << QVariant(QUrl(QStringLiteral("file:///media/a%23b%3Fc")));
        QTest::newRow("device connectivity: text unchanged")
            << QStringLiteral("device") << QStringLiteral("bluetooth")
            << QByteArray(SIGNAL(deviceConnectivityChanged(QString)))
            << QVariant(QStringLiteral("bluetooth"));
        // The signal has no argument; the invalid QVariant tells the test to skip the argument
        // check.
        QTest::newRow("system time") << QStringLiteral("time") << QString()
                                     << QByteArray(SIGNAL(systemTimeChanged())) << QVariant();
    }

    void relays()
    {
        QFETCH(QString, notification);
        QFETCH(QString, argument);
        QFETCH(QByteArray, relayed);
        QFETCH(QVariant, expected);

        QSignalSpy spy(m_context, relayed.constData());
        XPlatformNotifications *n = XPlatform::notifications();
        if (notification == QLatin1String("mounted"))
            Q_EMIT n->volumeMounted(argument);
        else if (notification == QLatin1String("unmounted"))
            Q_EMIT n->volumeUnmounted(argument);
        else if (notification == QLatin1String("device"))
            Q_EMIT n->deviceConnectivityChanged(argument);
        else
            Q_EMIT n->systemTimeChanged();

        // Checked without running the event loop, so the relay has to happen during the emit
        // itself.
        QCOMPARE(spy.count(), 1);
        if (expected.isValid()) {
            QCOMPARE(spy.at(0).at(0), expected);
            // Converting back must return the original path, which would not hold if part of it
            // had ended up as a fragment or query.
            if (expected.typeId() == QMetaType::QUrl)
                QCOMPARE(spy.at(0).at(0).toUrl().toLocalFile(), argument);
        }
    }

    // Status changes of the network context, made through its interface seam, arrive here.
    void networkStatusRelay()
    {
        XNetworkContext *network = m_context->networkContext();
        QCOMPARE(network, XNetworkContext::instance());
        // Guards the interface list, so the source may be called from another thread while the
        // test replaces the list.
        QMutex mutex;
        QList<XNetworkContext::InterfaceInfo> interfaces;
        // The lambda refers to locals of this function, which is why the source is cleared at the
        // end.
        network->setInterfaceSource([&] {
            QMutexLocker locker(&mutex);
            return interfaces;
        });
        // Usable means one interface that is up, running and has an address; unusable means an
        // empty list.
        auto setUsable = [&](bool usable) {
            XNetworkContext::InterfaceInfo info;
            info.name = QStringLiteral("eth0");
            info.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
            info.addresses = {QHostAddress(QStringLiteral("192.0.2.7"))};
            QMutexLocker locker(&mutex);
            interfaces = usable ? QList<XNetworkContext::InterfaceInfo>{info}
                                : QList<XNetworkContext::InterfaceInfo>{};
        };

        // Brings the network to a known accessible state and flushes what that causes before the
        // spies exist. The counts below then start from a settled state.
        setUsable(true);
        network->updateStatusLater(0);
        QTRY_COMPARE(network->status(), XNetworkContext::StatusAccessible);
        QVERIFY(network->dispatch()->sync(nullptr, {}));
        QCoreApplication::processEvents();

        QSignalSpy status(m_context, &TorvelContext::networkStatusChanged);
        QSignalSpy accessible(m_context, &TorvelContext::isNetworkAccessibleChanged);
        setUsable(false);
        network->updateStatusLater(0);
        QTRY_COMPARE(status.count(), 1);
        QTRY_COMPARE(accessible.count(), 1);
        QCOMPARE(network->status(), XNetworkContext::StatusNotAccessible);

        setUsable(true);
        network->updateStatusLater(0);
        // The counts add up over both changes, so 2 means one signal for going down and one for
        // coming back.
        QTRY_COMPARE(status.count(), 2);
        QTRY_COMPARE(accessible.count(), 2);
        QVERIFY(network->isAccessible());
        // Must come before the function returns, as the source refers to the mutex and the list on
        // its stack.
        network->setInterfaceSource({});
    }

    void cursorAutoHide()
    {
        QQuickWindow window;
        QSignalSpy windowChanged(m_context, &TorvelContext::windowChanged);
        m_context->setWindow(&window);
        // Setting the same window again must not emit, hence the single signal expected below.
        m_context->setWindow(&window);
        QCOMPARE(windowChanged.count(), 1);
        QCOMPARE(m_context->window(), &window);

        // A hidden window keeps its cursor.
        m_context->hideCursor();
        QVERIFY(!QGuiApplication::overrideCursor());

        window.show();
        // A short delay keeps the wait for the blank cursor brief.
        m_context->setCursorHideDelay(20);
        m_context->setAutoHideCursorEnabled(true);
        QTRY_VERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

        // Input shows it, and it hides again the delay after that interaction.
        s_now = 1000;
        QVERIFY(!send(QStringLiteral("press")));
        // The interaction is handled by a pending task, so the cursor is checked after the drain.
        drain();
        QVERIFY(!QGuiApplication::overrideCursor());
        QTRY_VERIFY(QGuiApplication::overrideCursor());

        // Turning the feature off has to bring back a cursor that is hidden at that moment.
        m_context->setAutoHideCursorEnabled(false);
        QVERIFY(!QGuiApplication::overrideCursor());
        m_context->setCursorHideDelay(5000);
        // The window is a local object, so the shared context lets go of it before it is
        // destroyed. Going to null counts as a change, which makes the second signal.
        m_context->setWindow(nullptr);
        QCOMPARE(windowChanged.count(), 2);
    }
};

// Creates the application object before the test object, so the main thread the tests compare
// against is the one running this. The moc include below is needed because a Q_OBJECT class is
// defined in a source file.
QTEST_MAIN(TestTorvelContext)

#include "tst_torvelcontext.moc"
