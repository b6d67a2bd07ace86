// Child of tst_torvelcontext: a program whose context is made on the main thread and whose
// screen scale comes from its environment. Loads <folder>/Probe.qml through the context's file
// selector and prints "<extra selectors>|<variant loaded>".

#include "torvelcontext.h"

#include <QFileSelector>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlFileSelector>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 2;

    QQmlEngine engine;
    TorvelContext *context = TorvelContext::instance();
    context->setEngine(&engine);
    if (!context->fileSelector())
        return 3;
    QQmlComponent component(
        &engine, QUrl::fromLocalFile(arguments.at(1) + QStringLiteral("/Probe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    if (!probe)
        return 4;
    const QString line
        = context->fileSelector()->selector()->extraSelectors().join(QLatin1Char(' '))
        + QLatin1Char('|') + probe->property("variant").toString();
    std::fputs(line.toUtf8().constData(), stdout);
    return 0;
}
