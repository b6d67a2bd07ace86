// The baseline of bench_startup: a bare QML window (QQmlApplicationEngine with one Window) of
// the program's size and colours, so that its first frame is found the same way.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "import QtQuick.Window\n"
                    "Window {\n"
                    "    width: 340; height: 480; visible: true; title: \"Bare Window\"\n"
                    "    color: \"#f7f8fa\"\n"
                    "}\n");
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
