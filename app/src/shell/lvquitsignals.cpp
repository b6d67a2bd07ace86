#include "lvquitsignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe, read by the handler: a lock-free atomic is safe in a handler.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// Set by the handler, for a thread that must know without reading the pipe.
std::atomic<bool> arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

void LvQuitSignals::handle(int signal)
{
    const int saved = errno;
    arrived.store(true);
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a quit request; nothing else can be done here.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

LvQuitSignals::LvQuitSignals(QObject *parent) : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("[Main] no pipe for the quit signals: %s", qPrintable(qt_error_string(errno)));
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    writeEnd.store(m_writeFd);
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LvQuitSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = &LvQuitSignals::handle;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the main thread learns of the signal through the pipe.
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (int i = 0; i < 3; ++i) {
        m_replaced[i] = ::sigaction(quitSignals[i], &action, &m_previous[i]) == 0;
        if (!m_replaced[i]) {
            qWarning("[Main] signal %d not handled: %s", quitSignals[i],
                qPrintable(qt_error_string(errno)));
            m_installed = false;
        }
    }
}

LvQuitSignals::~LvQuitSignals()
{
    if (m_readFd < 0)
        return;
    restoreHandlers();
    writeEnd.store(-1);
    delete m_notifier;
    ::close(m_readFd);
    ::close(m_writeFd);
}

bool LvQuitSignals::isInstalled() const
{
    return m_installed;
}

bool LvQuitSignals::quitRequested() const
{
    return m_quitRequested;
}

bool LvQuitSignals::signalArrived()
{
    if (arrived.load())
        return true;
    // A signal sent to the process shows as pending only to a thread that blocks it: sent with
    // the end of the session, it may not have reached a thread yet.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : quitSignals)
        sigaddset(&blocked, signal);
    sigset_t pending;
    sigemptyset(&pending);
    if (::pthread_sigmask(SIG_BLOCK, &blocked, nullptr) != 0 || ::sigpending(&pending) != 0)
        return arrived.load();
    for (const int signal : quitSignals) {
        if (sigismember(&pending, signal) == 1)
            return true;
    }
    return arrived.load();
}

void LvQuitSignals::onReadable()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(m_readFd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            qInfo("[Main] signal %d received, quitting", int(bytes[i]));
            m_quitRequested = true;
        }
    }
    if (!m_quitRequested)
        return;
    // A second signal during a shutdown that hangs ends the process as it would have without us.
    restoreHandlers();
    QCoreApplication::quit();
}

void LvQuitSignals::restoreHandlers()
{
    for (int i = 0; i < 3; ++i) {
        if (m_replaced[i])
            ::sigaction(quitSignals[i], &m_previous[i], nullptr);
        m_replaced[i] = false;
    }
}
