#include "lvdisplayloss.h"

#include "xenvironment.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

std::atomic<QtMessageHandler> previousHandler{nullptr};
std::function<int()> finishWork;
std::atomic<bool> installed{false};
std::atomic<bool> ending{false};

bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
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

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    pass(type, context, message);
    if (type != QtWarningMsg || !LvDisplayLoss::isLossMessage(message) || !onMainThread()
        || ending.exchange(true))
        return;
    // Qt calls exit() as soon as this returns: nothing of the program may run after it.
    pass(QtInfoMsg, QMessageLogContext(),
        QStringLiteral("[Main] the window system is gone, ending without it"));
    const int code = finishWork ? std::exchange(finishWork, nullptr)() : 1;
    pass(QtInfoMsg, QMessageLogContext(), QStringLiteral("[Main] exit code %1").arg(code));
    XEnvironment::flushLog();
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

void LvDisplayLoss::install(std::function<int()> finish)
{
    if (installed.exchange(true))
        return;
    finishWork = std::move(finish);
    previousHandler.store(qInstallMessageHandler(&handle));
}

void LvDisplayLoss::uninstall()
{
    if (!installed.exchange(false))
        return;
    qInstallMessageHandler(previousHandler.load());
    previousHandler.store(nullptr);
    finishWork = nullptr;
}

bool LvDisplayLoss::isLossMessage(const QString &message)
{
    // "The X11 connection broke (error %d). Did the X11 server die?" and its variants.
    return message.startsWith(QLatin1String("The X11 connection broke"));
}
