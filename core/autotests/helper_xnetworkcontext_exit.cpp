// Ends the application while the network thread still runs an abort that was queued before the
// network context began to go away; prints "ended" when the process got through its exit. With a
// link: ends it while a call to that link runs, once a line comes on the standard input.
#include "xdispatch.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <thread>

int main(int argc, char **argv)
{
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    if (argc > 1) {
        QSharedPointer<XNetworkCall>::create(QUrl(QString::fromLocal8Bit(argv[1])), nullptr)
            ->execute();
        // The test answers once the server has the request.
        std::thread reader([] {
            char line[16];
            if (!std::fgets(line, sizeof(line), stdin))
                line[0] = 0;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        });
        QCoreApplication::exec();
        reader.join();
        application.reset();
        std::printf("ended\n");
        std::fflush(stdout);
        return 0;
    }
    auto call = QSharedPointer<XNetworkCall>::create(
        QUrl(QStringLiteral("http://127.0.0.1:9/")), nullptr);

    QSharedPointer<XDispatch> dispatch = XNetworkContext::instance()->dispatch();
    QSemaphore holding;
    QSemaphore queued;
    QSemaphore settling;
    // Holds the network thread, so that the next two tasks are taken together after it.
    dispatch->post(nullptr, QString(), [&holding, &queued] {
        holding.release();
        queued.acquire();
    });
    holding.acquire();
    // Runs until the context has let go of its dispatch; the abort behind it runs after that.
    dispatch->post(nullptr, QString(), [&settling] {
        settling.release();
        const QDeadlineTimer deadline(5000);
        while (XNetworkContext::instance()->dispatch() && !deadline.hasExpired())
            QThread::msleep(1);
    });
    call->abort();
    dispatch.reset();
    queued.release();
    settling.acquire();

    // The context goes with the application's post routines.
    application.reset();
    std::printf("ended\n");
    std::fflush(stdout);
    return 0;
}
