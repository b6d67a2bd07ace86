// A small application that restarts itself through XPlatform. Arguments: "app.slave" (start-up
// option: auto-recover on), "now" (restart immediately), "unlink" (delete its own executable
// first, so the new process cannot start). Started with no arguments, as a restart starts it, it
// writes its arguments and working folder to the file named by LV_RESTART_MARKER and ends.
#include "processtesting.h"
#include "xplatform.h"
#include "xplatform_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTimer>
#include <QVariant>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);

    if (arguments.isEmpty())
        return ProcessTesting::writeRestartRecord();

    QMap<QString, QVariant> options;
    if (arguments.contains(QLatin1String("app.slave")))
        options.insert(QStringLiteral("app.slave"), true);
    XPlatformPrivate::setAutoRecoverFlag(options.value(QStringLiteral("app.slave")).toBool());

    if (arguments.contains(QLatin1String("unlink")))
        QFile::remove(QCoreApplication::applicationFilePath());

    const bool immediately = arguments.contains(QLatin1String("now"));
    QTimer::singleShot(
        0, &application, [immediately] { XPlatform::restartApplication(immediately); });
    // Still running after the restart request: end with a code of our own.
    QTimer::singleShot(300, &application, [] { QCoreApplication::exit(3); });
    const int code = application.exec();
    // The process status keeps only the low eight bits; say what the event loop returned.
    std::printf("exec returned %d\n", code);
    return code;
}
