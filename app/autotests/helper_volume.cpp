// Sets the system volume twice, as moving the volume slider does, with the program's terminal,
// and ends once amixer has ended.
#include "lvplatform.h"
#include "lvstartup.h"
#include "xdispatch.h"
#include "xenvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

int main(int argc, char **argv)
{
    const bool verbose = LvStartup::takeVerbose(argc, argv);
    QCoreApplication application(argc, argv);
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::configureTerminal(verbose);
    LvPlatform::setSystemVolume(35);
    LvPlatform::setSystemVolume(40);
    // After the runs started: each amixer is a child of the application until it has ended.
    XDispatch::main()->post(nullptr, QString(), [&application] {
        auto *watch = new QTimer(&application);
        QObject::connect(watch, &QTimer::timeout, &application, [&application] {
            if (application.findChildren<QProcess *>().isEmpty())
                QCoreApplication::quit();
        });
        watch->start(20);
    });
    return QCoreApplication::exec();
}
