/*
 * Turns raw application events and platform notices into the state and signals that QML reads.
 * Input enters through an event filter on the application, is stored at once by the setters, and
 * is announced by delayed tasks on the main dispatcher whose tags begin with "events.". The same
 * filter raises the interaction signal, and that restarts the timer which hides the cursor. A
 * Responder switches the tracking off and drops the waiting tasks while it lives. When the context
 * is built off the main thread, instance() queues the steps that need that thread.
 */
#include "torvelcontext.h"

#include "torvelcontext_p.h"
#include "torvelfont.h"

#include "xdispatch.h"
#include "xenvironment.h"
#include "xnetworkcontext.h"
#include "xplatform.h"
#include "xplatformnotifications.h"

#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSelector>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QList>
#include <QMap>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlFileSelector>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <atomic>

XS_DEFINE_SINGLETON(TorvelContext)

// QML sees the platform's own feature values.
#define LV_SAME_FEATURE(name)                                                                      \
    static_assert(int(TorvelContext::Platform##name) == int(XPlatform::Platform##name));
LV_SAME_FEATURE(AutoStartupApp)
LV_SAME_FEATURE(QueryHardwareStatus)
LV_SAME_FEATURE(QueryHardwareUsage)
LV_SAME_FEATURE(ControlHardwareStatus)
LV_SAME_FEATURE(ControlOrientation)
LV_SAME_FEATURE(ControlAutoRecover)
LV_SAME_FEATURE(ExternalStorage)
LV_SAME_FEATURE(PersistentStorage)
LV_SAME_FEATURE(SelfUpdateApp)
LV_SAME_FEATURE(SelfRestartApp)
LV_SAME_FEATURE(KeyInput)
LV_SAME_FEATURE(PhysicalKeyboard)
LV_SAME_FEATURE(VirtualKeyboard)
LV_SAME_FEATURE(TouchInput)
LV_SAME_FEATURE(MultiTouchInput)
LV_SAME_FEATURE(GuidedAccess)
LV_SAME_FEATURE(UserLanguage)
LV_SAME_FEATURE(DualScreen)
LV_SAME_FEATURE(ExternalFilesDirs)
LV_SAME_FEATURE(AndroidEdla)
#undef LV_SAME_FEATURE
static_assert(int(TorvelContext::StatusUnknown) == int(XNetworkContext::StatusUnknown));
static_assert(int(TorvelContext::StatusNotAccessible) == int(XNetworkContext::StatusNotAccessible));
static_assert(int(TorvelContext::StatusAccessible) == int(XNetworkContext::StatusAccessible));

namespace {

constexpr int KeysDelayMs = 5;
constexpr int MouseDelayMs = 15;
constexpr int AwakeDelayMs = 30;
constexpr qint64 AwakeIntervalMs = 500;
constexpr int CursorHideDelayMs = 5000;
constexpr qint64 KeepResponsiveIntervalMs = 1000;

// Atomic because setFactory() and instance() may run on different threads, and instance() reads it
// before taking its lock.
std::atomic<TorvelContext::Factory> s_factory{nullptr};

// Touched on the main thread only.
bool s_keepResponsive = true;
// Shared by all responders, so a new one made soon after another does not call the platform again
// at once.
qint64 s_lastKeepResponsive = 0;

// Counts from the first call, not from program start, so only differences between two readings
// mean anything.
qint64 monotonicMs()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return true;
    default:
        return false;
    }
}

} // namespace

qint64 TorvelContextPrivate::now() const
{
    return clock ? clock() : monotonicMs();
}

TorvelContext::TorvelContext(QObject *parent)
    : QObject(parent), d(std::make_unique<TorvelContextPrivate>())
{
    d->dispatch = XDispatch::main();
    d->qmlDispatch = QSharedPointer<XDispatch>::create(d->dispatch);
    d->networkContext = XNetworkContext::instance();

    // The filter and the application's connections only work from the main thread.
    if (QCoreApplication::instance() && XDispatch::isMainThread())
        initializeInMainThread();
    else
        d->mainThreadStepsPending = true;

    // The preferred screen depends on which screens exist, so a change of the list also makes QML
    // read that property again.
    connect(this, &TorvelContext::screensChanged, this, &TorvelContext::preferredScreenChanged);

    XPlatformNotifications *notifications = XPlatform::notifications();
    connect(notifications, &XPlatformNotifications::volumeMounted, this,
        [this](const QString &path) { Q_EMIT volumeMounted(QUrl::fromLocalFile(path)); });
    connect(notifications, &XPlatformNotifications::volumeUnmounted, this,
        [this](const QString &path) { Q_EMIT volumeUnmounted(QUrl::fromLocalFile(path)); });
    connect(notifications, &XPlatformNotifications::deviceConnectivityChanged, this,
        &TorvelContext::deviceConnectivityChanged);
    connect(notifications, &XPlatformNotifications::systemTimeChanged, this,
        &TorvelContext::systemTimeChanged);

    if (d->networkContext) {
        connect(d->networkContext, &XNetworkContext::statusChanged, this,
            &TorvelContext::networkStatusChanged);
        connect(d->networkContext, &XNetworkContext::accessibleChanged, this,
            &TorvelContext::isNetworkAccessibleChanged);
    }

    // The clock starts now, so input in the first 500 ms after construction raises no interaction
    // signal.
    d->awakeArmed = true;
    d->restartInteractionClock();

    // A child moves to the main thread with the context.
    d->cursorTimer = new QTimer(this);
    d->cursorTimer->setInterval(CursorHideDelayMs);
    d->cursorTimer->setSingleShot(true);
    connect(d->cursorTimer, &QTimer::timeout, this, &TorvelContext::hideCursor);
}

TorvelContext::~TorvelContext()
{
    // The input tasks are posted without owner: they must not outlive the context.
    if (d->dispatch)
        d->dispatch->remove(nullptr, QStringLiteral("events."), true);
}

// Runs on the main thread, either from the constructor or from the task queued by instance(). The
// pending flag is cleared first, because a second run would connect the signals twice and deliver
// each notice twice.
void TorvelContext::initializeInMainThread()
{
    d->mainThreadStepsPending = false;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    application->installEventFilter(this);
    connect(application, &QCoreApplication::aboutToQuit, this,
        [this, application] { application->removeEventFilter(this); });
    // Under a plain QCoreApplication the cast gives null, and the screen and clipboard connections
    // are left out.
    if (auto *gui = qobject_cast<QGuiApplication *>(application)) {
        connect(gui, &QGuiApplication::primaryScreenChanged, this,
            &TorvelContext::preferredScreenChanged);
        connect(gui, &QGuiApplication::screenAdded, this, &TorvelContext::screensChanged);
        connect(gui, &QGuiApplication::screenRemoved, this, &TorvelContext::screensChanged);
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            connect(
                clipboard, &QClipboard::dataChanged, this, &TorvelContext::onClipboardDataChanged);
        }
    }
}

TorvelContext *TorvelContext::instance()
{
    using Data = XS::SingletonData<TorvelContext>;
    const Factory factory = s_factory.load();
    // Held while the factory runs, so threads racing for the first call get one object. If the
    // factory returns null nothing is kept, and the next call tries again.
    QMutexLocker locker(&Data::_mutex);
    if (!Data::_instance) {
        TorvelContext *context = factory ? factory() : new TorvelContext(nullptr);
        Data::_instance = context;
        if (context) {
            XS::initSingleton(context, &Data::cleanup);
            // Made on another thread: now that the context lives in the main thread, finish
            // there what only works there, so input is tracked however the instance was made.
            if (context->d->mainThreadStepsPending && QCoreApplication::instance()) {
                QPointer<TorvelContext> guard(context);
                XDispatch::runInContext(QCoreApplication::instance(), [guard] {
                    if (guard && guard->d->mainThreadStepsPending)
                        guard->initializeInMainThread();
                });
            }
        }
    }
    return Data::_instance;
}

void TorvelContext::setFactory(Factory factory)
{
    s_factory.store(factory);
}

QSharedPointer<XDispatch> TorvelContext::dispatch() const
{
    return d->dispatch;
}

XNetworkContext *TorvelContext::networkContext() const
{
    return d->networkContext;
}

QQmlEngine *TorvelContext::engine() const
{
    return d->engine;
}

// Setting the same engine again returns early, so no second selector is built for it. A null
// engine is stored, but applyQmlFeatures() then does nothing.
void TorvelContext::setEngine(QQmlEngine *engine)
{
    if (d->engine == engine)
        return;
    d->engine = engine;
    applyQmlFeatures();
}

void TorvelContext::applyQmlFeatures()
{
    if (!d->engine)
        return;
    // The second argument is the parent: the engine owns the selector and deletes it.
    auto *selector = new QQmlFileSelector(d->engine, d->engine);
    QStringList features = selector->selector()->extraSelectors();
    features += XEnvironment::var(QStringLiteral("qml.features"))
                    .toString()
                    .simplified()
                    .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    onQmlFeatures(features);
    // Keeps the first of equal words, and earlier selectors win when files are chosen, so
    // "qml.features" outranks the hook. With "qt6 dark" and the base hook on a 1x screen, "qt6
    // dark qt6" becomes "qt6 dark".
    features.removeDuplicates();
    qInfo().noquote() << "apply qml features:" << features.join(QLatin1Char(' '));
    selector->setExtraSelectors(features);
    d->fileSelector = selector;
}

QQmlFileSelector *TorvelContext::fileSelector() const
{
    return d->fileSelector;
}

QQuickWindow *TorvelContext::window() const
{
    return d->window;
}

void TorvelContext::setWindow(QQuickWindow *window)
{
    if (d->window == window)
        return;
    d->window = window;
    // Done before the signal, so that receivers of windowChanged() find the fonts already set up.
    if (window)
        TorvelFont::initialize();
    Q_EMIT windowChanged();
}

Qt::KeyboardModifiers TorvelContext::keyboardModifiers() const
{
    return d->keyboardModifiers;
}

void TorvelContext::setKeyboardModifiers(Qt::KeyboardModifiers modifiers)
{
    // Drops flags such as the keypad's, which would otherwise count as a change on a keypad press.
    modifiers &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (modifiers == d->keyboardModifiers)
        return;
    d->keyboardModifiers = modifiers;
    // Only the signal waits; the getter already returns the new value. A key pressed and released
    // within the delay can therefore be announced with the value it had before.
    d->dispatch->postUniqueLater(nullptr, QStringLiteral("events.keys"), KeysDelayMs,
        [this] { Q_EMIT keyboardModifiersChanged(); });
}

QPointF TorvelContext::mousePosition() const
{
    return d->mousePosition;
}

void TorvelContext::setMousePosition(const QPointF &position)
{
    // QPointF's equality is the fuzzy compare, per coordinate.
    if (position == d->mousePosition)
        return;
    d->mousePosition = position;
    d->dispatch->postUniqueLater(nullptr, QStringLiteral("events.mouse"), MouseDelayMs,
        [this] { Q_EMIT mousePositionChanged(); });
}

bool TorvelContext::isAutoHideCursorEnabled() const
{
    return d->autoHideCursor;
}

void TorvelContext::setAutoHideCursorEnabled(bool enabled)
{
    if (d->autoHideCursor == enabled)
        return;
    d->autoHideCursor = enabled;
    if (!enabled) {
        d->cursorTimer->stop();
        showCursor();
        return;
    }
    // The destructor removes only "events." tasks, and this one has no tag, so it needs the guard.
    // The flag is read again because auto-hide may have been switched off before the task runs.
    QPointer<TorvelContext> guard(this);
    d->dispatch->post(nullptr, QString(), [guard] {
        if (guard && guard->d->autoHideCursor)
            guard->d->cursorTimer->start();
    });
}

// Qt keeps override cursors on a stack, so the flag allows one push for each later restore.
// Without a visible window nothing happens, and the single-shot timer tries again only after the
// next interaction signal.
void TorvelContext::hideCursor()
{
    if (d->cursorHidden || !d->window || !d->window->isVisible())
        return;
    d->cursorHidden = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

void TorvelContext::showCursor()
{
    if (!d->cursorHidden)
        return;
    d->cursorHidden = false;
    QGuiApplication::restoreOverrideCursor();
}

void TorvelContext::setClock(const Clock &clock)
{
    d->clock = clock;
    // Readings of two different clocks cannot be compared, so the interval starts afresh with the
    // new one.
    d->restartInteractionClock();
}

void TorvelContext::setCursorHideDelay(int ms)
{
    d->cursorTimer->setInterval(ms);
}

bool TorvelContext::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::TabletPress || type == QEvent::TabletRelease)
        return true;
    const bool result = QObject::eventFilter(watched, event);
    // While a Responder lives, events still reach their receivers, but modifiers, position, the
    // Back hook and the interaction signal are all skipped.
    if (!d->inputTracking || result)
        return result;

    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        // Asked for the press and the release alike. A consumed event updates no modifiers and
        // does not count as interaction.
        if (keyEvent->key() == Qt::Key_Back && onBackKeyEvent(keyEvent))
            return true;
        setKeyboardModifiers(keyEvent->modifiers());
        break;
    }
    case QEvent::MouseMove:
        setMousePosition(static_cast<QMouseEvent *>(event)->globalPosition());
        break;
    case QEvent::ApplicationStateChange:
        // The release of a held key may go to another application after a switch, which would
        // leave the modifier stuck here.
        setKeyboardModifiers(Qt::NoModifier);
        return result;
    default:
        break;
    }

    // With the clock restarted at 0, input at 500 is ignored and input at 501 posts the task,
    // which runs at about 531. That restarts the clock, so the next input to count comes after
    // 1031. Input in between is dropped, not postponed.
    if (d->awakeArmed && isUserInput(type) && d->interactionElapsed() > AwakeIntervalMs) {
        d->awakeArmed = false;
        d->dispatch->postUniqueLater(nullptr, QStringLiteral("events.awake"), AwakeDelayMs, [this] {
            Q_EMIT userInteration();
            d->restartInteractionClock();
            d->awakeArmed = true;
            if (d->autoHideCursor) {
                // Starting a running timer begins its delay again, so the cursor hides 5000 ms
                // after this signal, not after the very last event.
                d->cursorTimer->start();
                showCursor();
            }
        });
    }
    return result;
}

bool TorvelContext::onBackKeyEvent(QKeyEvent *event)
{
    Q_UNUSED(event)
    return false;
}

QDir TorvelContext::tempDir() const
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

void TorvelContext::onQmlFeatures(QStringList &features)
{
    const QScreen *screen = XPlatform::preferredScreen();
    // A ratio of 1.25 already counts as high density; without a screen only "qt6" is added.
    if (screen && screen->devicePixelRatio() > 1)
        features.append(QStringLiteral("xhdpi"));
    features.append(QStringLiteral("qt6"));
}

bool TorvelContext::isIntentBlocked(QObject *intent, QObject *target)
{
    Q_UNUSED(intent)
    Q_UNUSED(target)
    return false;
}

// Saves both flags for the destructor, then silences tracking. Removing the "events." tasks also
// removes a waiting awake task, the one that would have armed the signal again, so the destructor
// has to do that.
TorvelContext::Responder::Responder(bool keepResponsive)
    : m_keepResponsive(s_keepResponsive), m_inputTracking(true)
{
    if (TorvelContext *context = instance()) {
        m_inputTracking = context->d->inputTracking;
        context->d->inputTracking = false;
        context->d->awakeArmed = false;
        context->d->dispatch->remove(nullptr, QStringLiteral("events."), true);
    }
    // An inner responder can only narrow the permission: inside one made with false, another made
    // with true still stays silent.
    s_keepResponsive = m_keepResponsive && keepResponsive;
    process();
}

// Each responder restores what it found, hence the reverse order. If the outer one ended first,
// the inner one would later put back its saved false and input would stay untracked. Arming here
// is harmless when nested, since the filter stops at the restored tracking flag first.
TorvelContext::Responder::~Responder()
{
    if (TorvelContext *context = instance()) {
        context->d->awakeArmed = true;
        context->d->inputTracking = m_inputTracking;
    }
    s_keepResponsive = m_keepResponsive;
}

void TorvelContext::Responder::process()
{
    if (!s_keepResponsive)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - s_lastKeepResponsive <= KeepResponsiveIntervalMs)
        return;
    // Stamped before the platform call, so a process() entered again from within that call returns
    // early.
    s_lastKeepResponsive = now;
    XPlatform::keepResponsive();
}
