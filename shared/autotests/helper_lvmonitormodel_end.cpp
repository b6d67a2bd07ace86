// A program that ends while a monitor's queue task is inside a bus read that ignores the end's
// cut, as a transfer in the kernel does until its own time-out: the read returns half a second
// after the end's bound, into the monitor model, which a singleton owns. main() waits for that
// task before it returns. Each line the task logs starts with "[T]".
#include "lvmonitormodel.h"
#include "monitortesting.h"
#include "xenvironment.h"
#include "xs.h"

#include <QGuiApplication>
#include <QSemaphore>
#include <QThread>

#include <cstdio>

namespace {

QSemaphore inRead;
QSemaphore resumed;
// Half a second past the end's bound (1 s).
constexpr unsigned long ReadMs = 1500;

} // namespace

// Owns the model, as the program's context does.
class ModelOwner : public QObject
{
public:
    explicit ModelOwner(QObject *parent) : QObject(parent) { }
};

XS_DEFINE_SINGLETON(ModelOwner)

namespace {

int run(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    // The monitors outlive the process's end: the read is still in one of them. Reachable to the
    // end, so that leak checkers do not count what is kept on purpose.
    static SimMonitors *const sims = new SimMonitors;
    const QString connector = QStringLiteral("DP-3");
    auto *model = new LvMonitorModel(XS::singleton<ModelOwner>(), sims->info(connector));
    model->dispatch()->sync(nullptr, {});
    sims->monitor(connector)->setAccessHook(0x10, [](bool write, int, bool) {
        if (write)
            return;
        qInfo("[T] in a bus read that ignores the cut");
        inRead.release();
        QThread::msleep(ReadMs);
    });
    model->dispatch()->post(nullptr, QStringLiteral("late"), [model] {
        int value = 0;
        model->getVCP(0x10, value);
        // The model's own state, after the bound.
        std::fprintf(stderr, "[T] read returned to %s\n", qPrintable(model->serialNumber()));
        resumed.release();
    });
    inRead.acquire();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int code = run(argc, argv);
    resumed.tryAcquire(1, 10000);
    return code;
}
