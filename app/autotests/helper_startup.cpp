// Runs the program's start-up with the main window file named by the first argument. With the
// second argument "loss-at-end" the connection to the window system breaks as the program ends,
// once it has decided its exit code.
#include "lvstartup.h"
#include "xdispatch.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstring>

namespace {

bool lossAtEnd = false;

void armLossAtEnd()
{
    if (!lossAtEnd)
        return;
    // Runs as the application object goes, after the program logged its exit code.
    XDispatch::stopAtEnd(QCoreApplication::instance(),
        [] { qWarning("The X11 connection broke (error 1). Did the X11 server die?"); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(armLossAtEnd)

int main(int argc, char **argv)
{
    if (argc < 2)
        return 100;
    lossAtEnd = argc > 2 && std::strcmp(argv[2], "loss-at-end") == 0;
    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    int count = 1;
    return LvStartup::run(count, argv, url);
}
