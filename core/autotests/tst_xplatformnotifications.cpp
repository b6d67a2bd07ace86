/*
 * Checks how XPlatform::notifications() creates and hands out its one object, and how that
 * object's signals reach listeners. The instance kept in XS::SingletonData is shared by the cases,
 * which run in the order of declaration. The concurrent case has to stay first, because calls can
 * race to create the object only while none exists. The last case destroys the instance and leaves
 * a fresh one behind.
 */
#include "xplatform.h"
#include "xplatformnotifications.h"
#include "xs.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

class TestXPlatformNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void concurrentCallsGetOneObjectInMainThread()
    {
        constexpr int threads = 6;
        // Holds the workers back until they have been started, so that their calls overlap as far
        // as possible.
        QSemaphore go;
        // Each worker writes its own slot and the vector is not resized, so no lock is needed; the
        // slots are read after the workers have ended.
        std::vector<XPlatformNotifications *> seen(threads, nullptr);
        std::vector<std::unique_ptr<QThread>> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back(QThread::create([&go, &seen, i] {
                go.acquire();
                seen[i] = XPlatform::notifications();
            }));
            workers.back()->start();
        }
        // From here the main thread blocks in wait() without running its event loop, so creating
        // the object must not depend on that loop.
        go.release(threads);
        for (auto &worker : workers)
            QVERIFY(worker->wait(10000));

        QVERIFY(seen[0]);
        for (XPlatformNotifications *notifications : seen)
            QCOMPARE(notifications, seen[0]);
        QCOMPARE(XPlatform::notifications(), seen[0]);
        // Whichever worker came first, the object has to live in the main thread and not in a
        // thread that has ended.
        QCOMPARE(seen[0]->thread(), QCoreApplication::instance()->thread());
        // No parent owns the object; cleanup() is what deletes it.
        QVERIFY(!seen[0]->parent());
    }

    // Listeners in other threads are reached by queued delivery.
    void signalReachesListenerInOtherThread()
    {
        QThread thread;
        thread.start();
        QObject listener;
        listener.moveToThread(&thread);
        QString received;
        QThread *receivedOn = nullptr;
        // Both are written on the listener's thread: read them once it has released.
        QSemaphore delivered;
        connect(XPlatform::notifications(), &XPlatformNotifications::deviceConnectivityChanged,
            &listener, [&](const QString &deviceType) {
                received = deviceType;
                receivedOn = QThread::currentThread();
                delivered.release();
            });
        // The spy lives in the emitting thread and is called directly, so it has counted 1 when
        // the emit returns, while the listener's call may still be queued.
        QSignalSpy spy(
            XPlatform::notifications(), &XPlatformNotifications::deviceConnectivityChanged);
        Q_EMIT XPlatform::notifications()->deviceConnectivityChanged(QStringLiteral("usb"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(delivered.tryAcquire(1, 10000));
        QCOMPARE(received, QStringLiteral("usb"));
        QCOMPARE(receivedOn, &thread);
        // The thread has to end before the locals go out of scope: destroying a running QThread
        // aborts the program.
        thread.quit();
        QVERIFY(thread.wait(5000));
    }

    void signalsInDeclarationOrder()
    {
        const QMetaObject &meta = XPlatformNotifications::staticMetaObject;
        const QList<QByteArray> expected{
            "volumeMounted(QString)",
            "volumeUnmounted(QString)",
            "customUrlIntent(QUrl)",
            "systemTimeChanged()",
            "networkConnectivityChanged()",
            "deviceConnectivityChanged(QString)",
            "applicationUpdateFinished(bool)",
            "systemVolumeChanged()",
        };
        QList<QByteArray> signatures;
        // methodOffset() skips what QObject declares itself, such as destroyed().
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Signal)
                signatures.append(method.methodSignature());
        }
        QCOMPARE(signatures, expected);
        // The offset is the number of inherited properties, so equality means that the class
        // declares none of its own.
        QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    }

    void cleanupResetsAndNextCallMakesFreshObject()
    {
        // A QPointer turns null when its object is destroyed, which is how the deletion shows
        // below.
        QPointer<XPlatformNotifications> first = XPlatform::notifications();
        QVERIFY(first);
        XS::SingletonData<XPlatformNotifications>::cleanup();
        QVERIFY(!first);
        // If this pointer were kept, the next call would hand out a deleted object.
        QVERIFY(!XS::SingletonData<XPlatformNotifications>::_instance);

        QPointer<XPlatformNotifications> second = XPlatform::notifications();
        QVERIFY(second);
        QCOMPARE(XS::SingletonData<XPlatformNotifications>::_instance, second.data());
    }
};

QTEST_GUILESS_MAIN(TestXPlatformNotifications)

#include "tst_xplatformnotifications.moc"
