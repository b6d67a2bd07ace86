/*
 * Checks that XS::singleton<T>() hands out one shared instance per type, whichever thread, factory
 * or library asks for it. An instance outlives the test function that made it, so each class
 * defined here is requested in one test only, and a test about first use relies on being the first
 * user of its type. Cleanup at application exit cannot be observed from inside the running test,
 * so a helper process prints its steps and the last test compares that output line by line.
 */
#include "xplatform.h"
#include "xplatformnotifications.h"
#include "xs.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class Slow : public QObject
{
    Q_OBJECT

public:
    explicit Slow(QObject *parent) : QObject(parent)
    {
        ++made;
        // Widens the window in which a second thread could slip past the check.
        QThread::msleep(50);
    }
    static inline std::atomic<int> made{0};
};

class Base : public QObject
{
    Q_OBJECT

public:
    explicit Base(QObject *parent) : QObject(parent) { }
    virtual QString kind() const { return QStringLiteral("base"); }
};

class Derived : public Base
{
    Q_OBJECT

public:
    Derived() : Base(nullptr) { }
    QString kind() const override { return QStringLiteral("derived"); }
};

class Exposed : public QObject
{
    Q_OBJECT

public:
    explicit Exposed(QObject *parent) : QObject(parent) { }
};

class Counter
{
public:
    int value = 0;
};

XS_DEFINE_SINGLETON(Slow)
XS_DEFINE_SINGLETON(Base)
XS_DEFINE_SINGLETON(Exposed)
XS_DEFINE_SINGLETON(Counter)

namespace {

Base *makeDerived()
{
    return new Derived;
}

Base *makeBase()
{
    return new Base(nullptr);
}

} // namespace

class TestXSingleton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void concurrentFirstUseMakesOneInstanceInMainThread()
    {
        constexpr int threads = 8;
        QSemaphore go;
        // Sized before any thread starts, so the elements never move and each worker writes its
        // own slot without a lock.
        std::vector<Slow *> seen(threads, nullptr);
        std::vector<std::unique_ptr<QThread>> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back(QThread::create([&go, &seen, i] {
                go.acquire();
                seen[i] = XS::singleton<Slow>();
            }));
            workers.back()->start();
        }
        go.release(threads);
        // wait() blocks the main thread without running its event loop, so a creation that needed
        // a queued call to that thread would time out here. The slots of `seen` are read only
        // after all workers have ended.
        for (auto &worker : workers)
            QVERIFY(worker->wait(10000));

        QVERIFY(seen[0]);
        for (Slow *instance : seen)
            QCOMPARE(instance, seen[0]);
        QCOMPARE(Slow::made.load(), 1);
        QCOMPARE(seen[0]->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(XS::singleton<Slow>(), seen[0]);
    }

    void factoryChosenAtFirstUseOnly()
    {
        // The kind "derived" shows that the factory of the first request was used. The later
        // request with makeBase must return the same pointer, so its factory has no effect.
        Base *instance = XS::singleton<Base>(&makeDerived);
        QCOMPARE(instance->kind(), QStringLiteral("derived"));
        QCOMPARE(XS::singleton<Base>(&makeBase), instance);
        QCOMPARE(XS::singleton<Base>(), instance);
    }

    void scriptNeverOwnsInstance()
    {
        QPointer<Exposed> instance = XS::singleton<Exposed>();
        QCOMPARE(QJSEngine::objectOwnership(instance), QJSEngine::CppOwnership);
        {
            QJSEngine engine;
            engine.globalObject().setProperty(
                QStringLiteral("service"), engine.newQObject(instance));
            // With the property gone the script no longer refers to the wrapper, so it can be
            // collected. An engine that owned the object would post a deferred delete for it, so
            // those events are sent before the QPointer is checked.
            engine.globalObject().deleteProperty(QStringLiteral("service"));
            engine.collectGarbage();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(instance);
    }

    void plainClassIsSingletonToo()
    {
        Counter *counter = XS::singleton<Counter>();
        QVERIFY(counter);
        // A fresh Counter holds 0, so reading 7 through a second call proves that both calls
        // reached the same object.
        counter->value = 7;
        QCOMPARE(XS::singleton<Counter>()->value, 7);
    }

    // The platform notifications' storage lives in the framework library: this program's own
    // instantiation of the template finds the same object.
    void instanceSharedAcrossLibraries()
    {
        QCOMPARE(XS::singleton<XPlatformNotifications>(), XPlatform::notifications());
    }

    void cleanupAtApplicationExitLastMadeFirst()
    {
        QProcess helper;
        helper.start(QStringLiteral(LV_SINGLETON_EXIT_HELPER), QStringList());
        QVERIFY2(helper.waitForFinished(10000), qPrintable(helper.errorString()));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(helper.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList expected{
            QStringLiteral("made"),
            QStringLiteral("deleted Second"),
            QStringLiteral("deleted Plain"),
            QStringLiteral("deleted First"),
            QStringLiteral("application destroyed"),
            QStringLiteral("pointers reset"),
            QStringLiteral("made anew"),
            QStringLiteral("deleted First"),
        };
        QCOMPARE(lines, expected);
    }
};

QTEST_GUILESS_MAIN(TestXSingleton)

#include "tst_xsingleton.moc"
