// Shows N windows (the first argument, default 1) and prints "pid <id>" and one "window <x id>"
// line per window, then runs until killed. Tests use it as another application on the desktop.
#include <QGuiApplication>
#include <QRasterWindow>
#include <QTextStream>

#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1;
    QTextStream out(stdout);
    out << "pid " << QCoreApplication::applicationPid() << Qt::endl;
    std::vector<std::unique_ptr<QRasterWindow>> windows;
    for (int i = 0; i < count; ++i) {
        auto window = std::make_unique<QRasterWindow>();
        window->setTitle(QStringLiteral("window %1").arg(i));
        window->setGeometry(100 + 50 * i, 100 + 50 * i, 300, 200);
        window->show();
        out << "window " << window->winId() << Qt::endl;
        windows.push_back(std::move(window));
    }
    return app.exec();
}
