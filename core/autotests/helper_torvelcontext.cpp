// Child of the context's tests: a program whose context is made on the main thread.
//   <folder>   loads <folder>/Probe.qml through the context's file selector and prints
//              "<extra selectors>|<variant loaded>" (the screen scale comes from the
//              environment);
//   restart    restarts itself through the context, then prints what its event loop returned;
//   copy TEXT  puts the text on the clipboard as any other program would, prints "ready" and
//              serves it until its standard input closes;
//   (nothing)  as a restart starts it: writes its argument count and working folder to the
//              file named by LV_RESTART_MARKER.

#include "processtesting.h"
#include "torvelcontext.h"

#include <QDir>
#include <QFile>
#include <QFileSelector>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlFileSelector>
#include <QSocketNotifier>
#include <QClipboard>
#include <QTimer>

#include <cstdio>
#include <unistd.h>
#include <memory>

namespace {

int restart(QGuiApplication &application)
{
    QTimer::singleShot(0, &application, [] { TorvelContext::instance()->restartApplication(); });
    // Still running after the restart request: end with a code of our own.
    QTimer::singleShot(5000, &application, [] { QCoreApplication::exit(3); });
    const int code = application.exec();
    std::printf("exec returned %d\n", code);
    return code;
}

int copy(QGuiApplication &application, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    std::puts("ready");
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        char buffer[64];
        if (::read(0, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return application.exec();
}

int probeSelectors(const QString &folder)
{
    QQmlEngine engine;
    TorvelContext *context = TorvelContext::instance();
    context->setEngine(&engine);
    if (!context->fileSelector())
        return 3;
    QQmlComponent component(&engine, QUrl::fromLocalFile(folder + QStringLiteral("/Probe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    if (!probe)
        return 4;
    const QString line
        = context->fileSelector()->selector()->extraSelectors().join(QLatin1Char(' '))
        + QLatin1Char('|') + probe->property("variant").toString();
    std::fputs(line.toUtf8().constData(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return ProcessTesting::writeRestartRecord();
    if (arguments.at(0) == QLatin1String("restart"))
        return restart(application);
    if (arguments.at(0) == QLatin1String("copy") && arguments.size() == 2)
        return copy(application, arguments.at(1));
    return probeSelectors(arguments.at(0));
}
