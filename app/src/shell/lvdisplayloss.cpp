#include "lvdisplayloss.h"

#include "xenvironment.h"
#include "xlogger.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

std::atomic<QtMessageHandler> previousHandler{nullptr};
// The Xlib handler ours replaced. Main thread.
XIOErrorHandler previousXlibHandler = nullptr;
std::function<int()> finishWork;
std::atomic<bool> installed{false};
// Taken by the first thread that ends the process, or by uninstall().
std::atomic<bool> ending{false};
// The exit code the program has decided; -1 while it has not.
std::atomic<int> decidedCode{-1};
// Taken by whoever says the exit code: it is said once.
std::atomic<bool> codeSaid{false};
// Whether the end's lines reach the terminal once the environment, whose console keeps them off
// a terminal that is not verbose, has ended.
std::atomic<bool> endOnTerminal{false};

// The log file that takes the end's lines once the environment, and with it the logger, is gone.
QMutex closedLogMutex;
QByteArray closedLogFile;

// A line appended to the log file as the logger writes it, within the logger's bound of a day's
// file.
void appendToClosedLog(const QString &message)
{
    QByteArray path;
    {
        QMutexLocker lock(&closedLogMutex);
        path = closedLogFile;
    }
    if (path.isEmpty())
        return;
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    const QByteArray line
        = XLogger::guardLine(XLogger::formatLine(QtInfoMsg, QMessageLogContext(), message) + '\n');
    struct stat status = {};
    if (::fstat(fd, &status) == 0 && status.st_size + line.size() <= XLogger::DefaultMaxFileBytes) {
        const char *data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, size_t(left));
            if (written <= 0)
                break;
            data += written;
            left -= written;
        }
    }
    ::close(fd);
}

void pass(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (const QtMessageHandler previous = previousHandler.load()) {
        previous(type, context, message);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
}

// One line of the end: into the log, also when the logger has ended already, and on to the
// handler that was in place, as information: the end of the window system is the end of the
// session, no fault.
void sayAtEnd(const QString &message, bool logClosed,
    const QMessageLogContext &context = QMessageLogContext())
{
    if (logClosed) {
        appendToClosedLog(message);
        if (!endOnTerminal.load())
            return;
    }
    pass(QtInfoMsg, context, message);
}

// Qt and Xlib end the process as soon as their handler returns: nothing may return from here.
[[noreturn]] void endWithoutWindowSystem(
    const QString &why = QStringLiteral("[Main] the window system is gone, ending without it"))
{
    if (ending.exchange(true)) {
        // Another thread ends the process, or the program's own shutdown is past the lock.
        for (;;)
            ::pause();
    }
    // After shutdown the environment's handler sends lines to the terminal alone.
    const bool logClosed = !XEnvironment::logConsole();
    sayAtEnd(why, logClosed);
    const int finished = finishWork ? std::exchange(finishWork, nullptr)() : 1;
    // Decided once: a code the program has decided already stands.
    const int decided = decidedCode.load();
    const int code = decided >= 0 ? decided : finished;
    if (!codeSaid.exchange(true))
        sayAtEnd(QStringLiteral("[Main] exit code %1").arg(code), logClosed);
    XEnvironment::flushLog();
    std::fflush(nullptr);
    std::_Exit(code);
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && LvDisplayLoss::isLossMessage(message)) {
        // Qt's words stay in the log; a terminal that shows warnings only does not get them.
        sayAtEnd(message, !XEnvironment::logConsole(), context);
        endWithoutWindowSystem();
    }
    pass(type, context, message);
}

int handleXlibLoss(Display *)
{
    endWithoutWindowSystem();
}

} // namespace

void LvDisplayLoss::install(std::function<int()> finish)
{
    if (installed.exchange(true))
        return;
    decidedCode.store(-1);
    codeSaid.store(false);
    finishWork = std::move(finish);
    previousHandler.store(qInstallMessageHandler(&handle));
    previousXlibHandler = XSetIOErrorHandler(&handleXlibLoss);
}

void LvDisplayLoss::uninstall()
{
    if (!installed.exchange(false))
        return;
    // A thread that already ends the process does so with the lock that is about to go.
    if (ending.exchange(true)) {
        for (;;)
            ::pause();
    }
    XSetIOErrorHandler(previousXlibHandler);
    previousXlibHandler = nullptr;
    qInstallMessageHandler(previousHandler.load());
    previousHandler.store(nullptr);
    finishWork = nullptr;
}

void LvDisplayLoss::endUnanswered()
{
    if (!installed.load())
        return;
    endWithoutWindowSystem(QStringLiteral(
        "[Main] the end did not finish in time, the window system does not answer: ending "
        "without it"));
}

void LvDisplayLoss::setExitCode(int code)
{
    decidedCode.store(qMax(0, code));
}

void LvDisplayLoss::sayExitCode(bool onTerminal)
{
    const int code = decidedCode.load();
    if (code < 0 || codeSaid.exchange(true))
        return;
    const QString line = QStringLiteral("[Main] exit code %1").arg(code);
    // The environment ended: its console, which shows info lines only when verbose, is gone.
    if (!XEnvironment::logConsole()) {
        appendToClosedLog(line);
        if (onTerminal)
            pass(QtInfoMsg, QMessageLogContext(), line);
        return;
    }
    qInfo("%s", qPrintable(line));
}

void LvDisplayLoss::keepLogFile(const QString &path, bool onTerminal)
{
    endOnTerminal.store(onTerminal);
    QMutexLocker lock(&closedLogMutex);
    closedLogFile = QFile::encodeName(path);
}

bool LvDisplayLoss::isLossMessage(const QString &message)
{
    // "The X11 connection broke (error %d). Did the X11 server die?" and its variants.
    return message.startsWith(QLatin1String("The X11 connection broke"));
}
