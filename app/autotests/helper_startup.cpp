// Runs the program's start-up with the main window file named by the first argument, or by
// LV_STARTUP_WINDOW when there is none (a restart passes no arguments). With the second argument
// "loss-at-end" the connection to the window system breaks as the program ends, once it has
// decided its exit code. With LV_STARTUP_RESTART set the program restarts itself once its event
// loop runs; with LV_STARTUP_HOLD_END naming a file its end, before the lock is given up, waits
// for that file to exist (at most a minute), as an end that takes its time on a busy machine.
// Both are taken out of the environment first: the new process neither restarts nor is held.
#include "lvstartup.h"
#include "xdispatch.h"
#include "xplatform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstring>

namespace {

bool lossAtEnd = false;
QString holdUntil;

void holdEnd()
{
    const QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(holdUntil) && !deadline.hasExpired())
        QThread::msleep(20);
}

void armAtStart()
{
    if (lossAtEnd) {
        // Runs as the application object goes, after the program logged its exit code.
        XDispatch::stopAtEnd(QCoreApplication::instance(),
            [] { qWarning("The X11 connection broke (error 1). Did the X11 server die?"); });
    }
    holdUntil = qEnvironmentVariable("LV_STARTUP_HOLD_END");
    qunsetenv("LV_STARTUP_HOLD_END");
    if (!holdUntil.isEmpty())
        qAddPostRoutine(&holdEnd);
    if (qEnvironmentVariableIsSet("LV_STARTUP_RESTART")) {
        qunsetenv("LV_STARTUP_RESTART");
        QTimer::singleShot(
            0, QCoreApplication::instance(), [] { XPlatform::restartApplication(false); });
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(armAtStart)

int main(int argc, char **argv)
{
    QString window = qEnvironmentVariable("LV_STARTUP_WINDOW");
    if (argc >= 2)
        window = QString::fromLocal8Bit(argv[1]);
    if (window.isEmpty())
        return 100;
    lossAtEnd = argc > 2 && std::strcmp(argv[2], "loss-at-end") == 0;
    const QUrl url = QUrl::fromLocalFile(window);
    int count = 1;
    return LvStartup::run(count, argv, url);
}
