// Runs the first start-up hook before the application object exists, as the program's entry does,
// then prints what the application sees: "share-contexts=<0|1>".
#include "xplatform.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    XPlatform::initializePlatform(argc, argv);
    QGuiApplication application(argc, argv);
    QTextStream(stdout) << "share-contexts="
                        << int(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) << '\n';
    return 0;
}
