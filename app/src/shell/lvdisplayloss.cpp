#include "lvdisplayloss.h"

#include "xenvironment.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

void pass(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (const QtMessageHandler previous = previousHandler.load()) {
        previous(type, context, message);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
}

// Qt and Xlib end the process as soon as their handler returns: nothing may return from here.
[[noreturn]] void endWithoutWindowSystem()
{
    if (ending.exchange(true)) {
        // Another thread ends the process, or the program's own shutdown is past the lock.
        for (;;)
            ::pause();
    }
    pass(QtInfoMsg, QMessageLogContext(),
        QStringLiteral("[Main] the window system is gone, ending without it"));
    const int code = finishWork ? std::exchange(finishWork, nullptr)() : 1;
    pass(QtInfoMsg, QMessageLogContext(), QStringLiteral("[Main] exit code %1").arg(code));
    XEnvironment::flushLog();
    std::fflush(nullptr);
    std::_Exit(code);
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    pass(type, context, message);
    if (type == QtWarningMsg && LvDisplayLoss::isLossMessage(message))
        endWithoutWindowSystem();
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

bool LvDisplayLoss::isLossMessage(const QString &message)
{
    // "The X11 connection broke (error %d). Did the X11 server die?" and its variants.
    return message.startsWith(QLatin1String("The X11 connection broke"));
}
