#include "lvplatformnotifications.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

// Handlers capture the test function's locals by reference; each test waits for what they
// record before it returns, and its objects go with it.
// clazy:excludeall=lambda-in-connect

class TestLvPlatformNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first, before anything made the instance.
    void concurrentFirstCallsGetOneObject()
    {
        constexpr int threads = 2;
        QSemaphore go;
        std::vector<LvPlatformNotifications *> seen(threads, nullptr);
        std::vector<std::unique_ptr<QThread>> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back(QThread::create([&go, &seen, i] {
                go.acquire();
                seen[i] = LvPlatformNotifications::instance();
            }));
            workers.back()->start();
        }
        go.release(threads);
        for (auto &worker : workers)
            QVERIFY(worker->wait(60000));

        QVERIFY(seen[0]);
        QCOMPARE(seen[1], seen[0]);
        QCOMPARE(LvPlatformNotifications::instance(), seen[0]);
        QCOMPARE(seen[0]->thread(), QCoreApplication::instance()->thread());
        QVERIFY(!seen[0]->parent());
    }

    // The PulseAudio thread emits; a main-thread receiver runs on the main thread.
    void volumeChangeFromWorkerRunsReceiverOnMainThread()
    {
        LvPlatformNotifications *notifications = LvPlatformNotifications::instance();
        QObject receiver;
        int calls = 0;
        QThread *ranOn = nullptr;
        connect(notifications, &LvPlatformNotifications::systemVolumeChanged, &receiver, [&] {
            ++calls;
            ranOn = QThread::currentThread();
        });
        std::unique_ptr<QThread> worker(
            QThread::create([notifications] { Q_EMIT notifications->systemVolumeChanged(); }));
        worker->start();
        QVERIFY(worker->wait(60000));
        // Queued: nothing ran while the worker emitted.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QCOMPARE(ranOn, QThread::currentThread());
    }

    // Application handles cross threads with their values; the type is known by its name too.
    void applicationHandleIsQueued()
    {
        LvPlatformNotifications *notifications = LvPlatformNotifications::instance();
        QCOMPARE(QMetaType::fromName("AppHandler"), QMetaType::fromType<int>());
        AppHandler received = 0;
        QPointF point;
        QThread *ranOn = nullptr;
        connect(notifications, &LvPlatformNotifications::activeAppDragged, this,
            [&](AppHandler app, QPointF touchPoint) {
                received = app;
                point = touchPoint;
                ranOn = QThread::currentThread();
            });
        std::unique_ptr<QThread> worker(QThread::create(
            [notifications] { Q_EMIT notifications->activeAppDragged(4242, QPointF(12.5, 7)); }));
        worker->start();
        QVERIFY(worker->wait(60000));
        QTRY_COMPARE(received, 4242);
        QCOMPARE(point, QPointF(12.5, 7));
        QCOMPARE(ranOn, QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(TestLvPlatformNotifications)

#include "tst_lvplatformnotifications.moc"
