// Runs the program's start-up with the main window file named by the first argument.
#include "lvstartup.h"

#include <QUrl>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 100;
    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    int count = 1;
    return LvStartup::run(count, argv, url);
}
