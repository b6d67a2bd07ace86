#include "lvquitsignals.h"

#include "monitormodel.h"
#include "xdispatch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe, read by the handler: a lock-free atomic is safe in a handler.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// The first signal's number, for the watch; and whether the main thread took it up (or the end,
// which has bounds of its own, is under way).
std::atomic<int> firstSignal{0};
std::atomic<bool> takenUp{false};
// When it was taken up (CLOCK_MONOTONIC, ns), for the end's bound.
std::atomic<long long> takenUpAt{0};
static_assert(std::atomic<long long>::is_always_lock_free);
// Ends the process once the end overran its bound; null: by the signal.
std::atomic<void (*)()> overrunAction{nullptr};
// Posted by the handler on the first signal (sem_post is async-signal-safe), once it is taken
// up, and once the end is over.
sem_t signalled;
sem_t taken;
sem_t ended;

long long monotonicNs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

timespec monotonicAt(long long ns)
{
    return {time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
}

// Says why on stderr (no lock, no allocation: the main thread may hold either) and ends the
// process by `signal`, as it would end without the handlers.
[[noreturn]] void endBySignal(int signal, const char *why)
{
    char text[200];
    const int length
        = std::snprintf(text, sizeof text, "ZendrelLumivane2: signal %d %s\n", signal, why);
    [[maybe_unused]] const ssize_t written
        = ::write(STDERR_FILENO, text, size_t(qBound(0, length, int(sizeof text) - 1)));
    ::signal(signal, SIG_DFL);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// Made once by install(), for the process: the pipe outlives every listener, so that a signal
// that comes between two of them (or before the first) waits in it.
struct Handlers
{
    int readFd = -1;
    int writeFd = -1;
    bool installed = false;
    struct sigaction previous[3] = {};
    bool replaced[3] = {};
    // Ignored when the program started (nohup): left ignored.
    bool ignored[3] = {};
    bool watched = false;
};

Handlers &handlers()
{
    static Handlers instance;
    return instance;
}

// Waits for the first signal, then for the main thread to take it up. A main thread stuck where
// the program cannot act on it (inside Qt's connection to a window system that never answers)
// would leave the process running for ever: past the bound it ends by the signal, as it would
// without a handler. Once taken up, the whole end gets a bound of its own: the window's teardown
// talks to the window system too, and one that stopped answering would hold it for ever.
void *watchTakeUp(void *)
{
    while (sem_wait(&signalled) != 0) { }
    timespec deadline = {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += LvQuitSignals::TakeUpBoundMs / 1000;
    while (!takenUp.load()) {
        if (sem_clockwait(&taken, CLOCK_MONOTONIC, &deadline) == 0 || errno != ETIMEDOUT)
            continue;
        if (takenUp.load())
            break;
        static_assert(LvQuitSignals::TakeUpBoundMs == 10000, "the message names the bound");
        endBySignal(firstSignal.load(), "could not be acted on within 10 s: ending at once");
    }
    const timespec endBy = monotonicAt(takenUpAt.load() + LvQuitSignals::EndBoundMs * 1000000LL);
    for (;;) {
        if (sem_clockwait(&ended, CLOCK_MONOTONIC, &endBy) == 0)
            return nullptr;
        if (errno == ETIMEDOUT)
            break;
    }
    if (void (*action)() = overrunAction.load())
        action();
    static_assert(LvQuitSignals::EndBoundMs == 10000, "the message names the bound");
    endBySignal(
        firstSignal.load(), "taken, but the end did not finish within 10 s: ending at once");
}

// Marks the signal as taken up; the watch goes on to the end's bound.
void markTakenUp()
{
    if (takenUp.load())
        return;
    // The end's bound counts from the first mark: set before the flag, which the watch reads.
    long long none = 0;
    takenUpAt.compare_exchange_strong(none, monotonicNs());
    if (!takenUp.exchange(true))
        sem_post(&taken);
}

} // namespace

void LvQuitSignals::handle(int signal)
{
    const int saved = errno;
    int none = 0;
    if (firstSignal.compare_exchange_strong(none, signal))
        sem_post(&signalled);
    // The main thread may be waiting for a monitor's reads (a model's constructor): they end
    // without its help.
    MonitorModel::cutForQuitSignal();
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a quit request; nothing else can be done here.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

bool LvQuitSignals::install()
{
    Handlers &h = handlers();
    if (h.readFd < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            qWarning("[Main] no pipe for the quit signals: %s", qPrintable(qt_error_string(errno)));
            return false;
        }
        h.readFd = fds[0];
        h.writeFd = fds[1];
        writeEnd.store(h.writeFd);
    }
    if (!h.watched) {
        sem_init(&signalled, 0, 0);
        sem_init(&taken, 0, 0);
        sem_init(&ended, 0, 0);
        // A thread of its own, made before the handlers are in place, outside Qt: it must run
        // while the main thread is stuck in Qt.
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        h.watched = ::pthread_create(&thread, &attributes, &watchTakeUp, nullptr) == 0;
        pthread_attr_destroy(&attributes);
        if (!h.watched)
            qWarning("[Main] no watch for the quit signals");
    }

    struct sigaction action = {};
    action.sa_handler = &LvQuitSignals::handle;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the main thread learns of the signal through the pipe.
    action.sa_flags = SA_RESTART;
    h.installed = true;
    for (int i = 0; i < 3; ++i) {
        if (h.replaced[i] || h.ignored[i])
            continue;
        struct sigaction current = {};
        if (::sigaction(quitSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            h.ignored[i] = true;
            continue;
        }
        h.replaced[i] = ::sigaction(quitSignals[i], &action, &h.previous[i]) == 0;
        if (!h.replaced[i]) {
            qWarning("[Main] signal %d not handled: %s", quitSignals[i],
                qPrintable(qt_error_string(errno)));
            h.installed = false;
        }
    }
    return h.installed;
}

void LvQuitSignals::uninstall()
{
    Handlers &h = handlers();
    for (int i = 0; i < 3; ++i) {
        if (h.replaced[i])
            ::sigaction(quitSignals[i], &h.previous[i], nullptr);
        h.replaced[i] = false;
    }
}

LvQuitSignals::LvQuitSignals(QObject *parent) : QObject(parent)
{
    install();
    const Handlers &h = handlers();
    if (h.readFd < 0)
        return;
    m_notifier = new QSocketNotifier(h.readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LvQuitSignals::onReadable);
    // The event loop is over by then: what came during the end is logged while the log is open.
    XDispatch::stopAtEnd(
        this, [this] { readPipe(); }, [this] { readPipe(); });
}

// The handlers stay: a signal from here to the process's end is the same request again, and the
// end runs to its own bounds.
LvQuitSignals::~LvQuitSignals()
{
    markTakenUp();
}

void LvQuitSignals::setOverrunAction(void (*action)())
{
    overrunAction.store(action);
}

void LvQuitSignals::endIsOver()
{
    if (handlers().watched)
        sem_post(&ended);
}

bool LvQuitSignals::isInstalled() const
{
    return handlers().installed;
}

bool LvQuitSignals::quitRequested() const
{
    return m_quitRequested;
}

bool LvQuitSignals::takePending()
{
    readPipe();
    return m_quitRequested;
}

bool LvQuitSignals::readPipe()
{
    const int fd = handlers().readFd;
    if (fd < 0)
        return false;
    bool read = false;
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(fd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (m_quitRequested)
                qInfo("[Main] signal %d received, already quitting", int(bytes[i]));
            else
                qInfo("[Main] signal %d received, quitting", int(bytes[i]));
            m_quitRequested = true;
            read = true;
            markTakenUp();
        }
    }
    return read;
}

void LvQuitSignals::onReadable()
{
    const bool first = !m_quitRequested;
    // A further signal asks for the same end, which has a bound of its own: it must not cut it.
    if (!readPipe())
        return;
    // The event loop ends after the events already due, among them a window's first frame: its
    // scene graph alone is seconds of work on a busy machine.
    if (first)
        QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::quit();
}

bool LvQuitSignals::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->isWindowType()
        && (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest))
        return true;
    return QObject::eventFilter(watched, event);
}
