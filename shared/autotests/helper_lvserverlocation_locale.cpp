// Prints the region the server location takes from this process's locale, and the environment
// value "server.location" after it.

#include "lvserverlocation.h"
#include "xenvironment.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    XEnvironment::initialize(
        QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0"));
    XEnvironment::varRef(QStringLiteral("server.location")) = QStringLiteral("world.staging");
    LvServerLocation location;
    std::printf("%s %s\n", location.isWorldWide() ? "world" : "china",
        qPrintable(XEnvironment::var(QStringLiteral("server.location")).toString()));
    return 0;
}
