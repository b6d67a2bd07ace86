/*
 * Checks how a network context turns a list of interfaces into a status, into signals and into
 * answers about addresses, and how a process that owns such a context ends. Most tests feed it a
 * FakeInterfaces list: they hold the first read, build the context, attach signal spies, release
 * the read, then change the list and force another update. The context reads the list on its own
 * network thread while the test runs on the main one, so the list is locked and waits are
 * explicit. The tests of ending run a helper process and judge it by its exit status and output.
 */
#include "xdispatch.h"
#include "xdownloadlimit.h"
#include "xenvironment.h"
#include "xnetworkcontext.h"
#include "xplatform.h"
#include "xplatformnotifications.h"

#include "testserver.h"

#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

using InterfaceInfo = XNetworkContext::InterfaceInfo;

// "name flags address..." with flags "up" (up and running), "down" or "loop" (a loopback).
InterfaceInfo interfaceFrom(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    InterfaceInfo info;
    info.name = words.value(0);
    info.humanReadableName = info.name + QStringLiteral(" (fake)");
    const QString flags = words.value(1);
    if (flags == QLatin1String("up") || flags == QLatin1String("loop"))
        info.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    // A loopback is also up and running, so a test that expects it to be left out proves that the
    // loopback flag itself is looked at.
    if (flags == QLatin1String("loop"))
        info.flags |= QNetworkInterface::IsLoopBack;
    for (int i = 2; i < words.size(); ++i)
        info.addresses.append(QHostAddress(words.at(i)));
    return info;
}

// An interface list that the test changes while the context reads it on its thread.
class FakeInterfaces
{
public:
    // Replaces the whole list under the lock, so a read sees either the old list or the new one.
    // It does not tell the context: a test calls updateNow() afterwards to have the change
    // noticed.
    void set(const QStringList &interfaces)
    {
        QMutexLocker locker(&m_mutex);
        m_list.clear();
        for (const QString &text : interfaces)
            m_list.append(interfaceFrom(text));
    }
    XNetworkContext::InterfaceSource source()
    {
        // The function captures this, so the fake must outlive the contexts that read from it. The
        // tests declare the fake before the context, which destroys it after the context.
        return [this] {
            // exchange() clears the flag as it reads it, so one hold() delays a single read. The
            // wait comes before the lock is taken, so set() is not blocked meanwhile, and it ends
            // after 30 seconds if a test fails before it calls release().
            if (m_held.exchange(false))
                m_gate.tryAcquire(1, 30000);
            QMutexLocker locker(&m_mutex);
            return m_list;
        };
    }
    // The next read waits for release(): the context's first update comes once the test's spies
    // are in place, however late the test thread gets to run.
    void hold() { m_held = true; }
    // The semaphore keeps the permit, so it does not matter whether release() comes before or
    // after the read begins to wait.
    void release() { m_gate.release(); }

private:
    QMutex m_mutex;
    QList<InterfaceInfo> m_list;
    std::atomic_bool m_held{false};
    QSemaphore m_gate;
};

// Runs the queued status update now and waits for it.
void updateNow(XNetworkContext &context)
{
    // The empty function goes through the same dispatch as the update, so its return shows that
    // the update queued with no delay has run. A failing QVERIFY leaves only this helper; the
    // calling test goes on.
    context.updateStatusLater(0);
    QVERIFY(context.dispatch()->sync(nullptr, [] {}));
}

} // namespace

class TestXNetworkContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
    }

    void singletonOnItsThread()
    {
        // The context object belongs to the application's thread, while its dispatch, network
        // manager and download limit share the network thread. This split is why other tests reach
        // the manager through sync().
        XNetworkContext *context = XNetworkContext::instance();
        QVERIFY(context);
        QCOMPARE(XNetworkContext::instance(), context);
        QCOMPARE(context->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(context->dispatch()->thread()->objectName(), QStringLiteral("XNetworkContext"));
        QCOMPARE(context->networkManager()->thread(), context->dispatch()->thread());
        QCOMPARE(context->downloadLimit()->thread(), context->dispatch()->thread());
    }

    void managerSettings_data()
    {
        QTest::addColumn<QVariant>("timeout");
        QTest::addColumn<int>("expected");

        // The setting arrives as text and has to come out as a number of milliseconds. Zero and an
        // absent value both give 0, which Qt takes as no time-out.
        QTest::newRow("time-out set") << QVariant(QStringLiteral("60000")) << 60000;
        QTest::newRow("zero") << QVariant(QStringLiteral("0")) << 0;
        QTest::newRow("absent") << QVariant() << 0;
    }

    void managerSettings()
    {
        QFETCH(QVariant, timeout);
        // Set before the context is built, since nothing afterwards tells the context of a change.
        // Each row overwrites the value of the row before, and the last one leaves it unset for
        // the tests that follow.
        XEnvironment::varRef(QStringLiteral("network.transfer-timeout")) = timeout;
        XNetworkContext context;
        // Both starting values differ from the expected results, so the checks cannot pass unless
        // the function below has filled them in.
        int transferTimeout = -1;
        QNetworkRequest::RedirectPolicy policy = QNetworkRequest::ManualRedirectPolicy;
        // The manager lives on the network thread, so it is read there. sync() waits for the
        // function, which keeps the captured locals alive while it runs.
        QVERIFY(context.dispatch()->sync(nullptr, [&] {
            transferTimeout = context.networkManager()->transferTimeout();
            policy = context.networkManager()->redirectPolicy();
        }));
        QTEST(transferTimeout, "expected");
        QCOMPARE(policy, QNetworkRequest::NoLessSafeRedirectPolicy);
    }

    void firstUpdateWithoutNetwork()
    {
        FakeInterfaces fake;
        fake.set({QStringLiteral("lo loop 127.0.0.1 ::1")});
        // Must come before the context is built, because the context may read the list as soon as
        // it exists. With the read held, the status is still unknown when it is checked below.
        fake.hold();
        XNetworkContext context(fake.source());
        QSignalSpy status(&context, &XNetworkContext::statusChanged);
        QSignalSpy accessible(&context, &XNetworkContext::accessibleChanged);
        QCOMPARE(context.status(), XNetworkContext::StatusUnknown);
        fake.release();
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 10000);
        QCOMPARE(context.status(), XNetworkContext::StatusNotAccessible);
        QCOMPARE(context.isAccessible(), false);
        // Going from unknown to not accessible is a change of status but not of accessibility,
        // which was never reported as present.
        QCOMPARE(accessible.count(), 0);

        // Every further update without a network says so again.
        updateNow(context);
        QTRY_COMPARE(status.count(), 2);
        QCOMPARE(accessible.count(), 0);
    }

    void statusFollowsInterfaces_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("accessibleSignals");
        QTest::addColumn<int>("statusSignals");
        QTest::addColumn<int>("status");

        const QString a = QStringLiteral("eth0 up 192.168.1.5 fe80::1");
        const QString b = QStringLiteral("wlan0 up 10.0.0.7");
        // The two numbers count accessibleChanged and statusChanged during the update from the
        // first list to the second; signals of the initial update are not included.
        QTest::newRow("gains its first address")
            << QStringList() << QStringList{a} << 1 << 1 << int(XNetworkContext::StatusAccessible);
        QTest::newRow("same addresses")
            << QStringList{a} << QStringList{a} << 0 << 0 << int(XNetworkContext::StatusAccessible);
        // The context is accessible before and after, yet both signals are expected: a change of
        // addresses is reported as well, not just a gain or loss of access.
        QTest::newRow("switches networks")
            << QStringList{a} << QStringList{b} << 1 << 1 << int(XNetworkContext::StatusAccessible);
        QTest::newRow("gains a second address") << QStringList{a} << QStringList{a, b} << 1 << 1
                                                << int(XNetworkContext::StatusAccessible);
        QTest::newRow("loses its network") << QStringList{a} << QStringList() << 1 << 1
                                           << int(XNetworkContext::StatusNotAccessible);
        QTest::newRow("only loopback and link-local left")
            << QStringList{a}
            << QStringList{QStringLiteral("lo loop 127.0.0.1"),
                   QStringLiteral("eth0 up 169.254.1.1 fe80::1")}
            << 1 << 1 << int(XNetworkContext::StatusNotAccessible);
        QTest::newRow("interface goes down")
            << QStringList{a} << QStringList{QStringLiteral("eth0 down 192.168.1.5")} << 1 << 1
            << int(XNetworkContext::StatusNotAccessible);
        // Unlike an unchanged online list, which emits nothing, an unchanged offline list emits
        // statusChanged again.
        QTest::newRow("stays offline") << QStringList() << QStringList() << 0 << 1
                                       << int(XNetworkContext::StatusNotAccessible);
    }

    void statusFollowsInterfaces()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        FakeInterfaces fake;
        fake.set(before);
        fake.hold();
        XNetworkContext context(fake.source());
        QSignalSpy first(&context, &XNetworkContext::statusChanged);
        fake.release();
        // The first update must be over before the list changes, so that the "before" list is what
        // the second update compares with. The counting spies are created only after it.
        QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 10000);

        QSignalSpy status(&context, &XNetworkContext::statusChanged);
        QSignalSpy accessible(&context, &XNetworkContext::accessibleChanged);
        fake.set(after);
        updateNow(context);
        // The spies record on the network thread, where the signals are emitted; the update has
        // run when updateNow() returns.
        QTEST(int(accessible.count()), "accessibleSignals");
        QTEST(int(status.count()), "statusSignals");
        QTEST(int(context.status()), "status");
        QCOMPARE(context.isAccessible(), context.status() == XNetworkContext::StatusAccessible);
    }

    void addressesAndInterfaces()
    {
        FakeInterfaces fake;
        fake.set({QStringLiteral("lo loop 127.0.0.1 ::1"),
            QStringLiteral("eth0 up 192.168.1.5 fe80::1 2001:db8::5"),
            QStringLiteral("wlan0 down 10.0.0.2"), QStringLiteral("tun0 up 169.254.3.3"),
            QStringLiteral("six up 2001:db8::9")});
        XNetworkContext context;
        // The context starts with its default source and gets the fake one later. No update is
        // awaited in between, so the queries have to use the new source at once.
        context.setInterfaceSource(fake.source());
        // Of eth0's three addresses fe80::1 is dropped as link-local, and 2001:db8::5 appears only
        // when IPv6 is asked for. The loopback, the interface that is down and the link-local tun0
        // contribute nothing to either list.
        QCOMPARE(context.networkAddresses(false), QStringList{QStringLiteral("192.168.1.5")});
        QCOMPARE(context.networkAddresses(true),
            (QStringList{QStringLiteral("192.168.1.5"), QStringLiteral("2001:db8::5"),
                QStringLiteral("2001:db8::9")}));
        QCOMPARE(context.networkName(QStringLiteral("192.168.1.5")), QStringLiteral("eth0 (fake)"));
        QCOMPARE(context.networkName(QStringLiteral("2001:db8::9")), QStringLiteral("six (fake)"));
        // An empty address stands for the first usable interface: lo is listed earlier but is
        // passed over.
        QCOMPARE(context.networkName(QString()), QStringLiteral("eth0 (fake)"));
        QCOMPARE(context.networkName(QStringLiteral("10.0.0.2")), QString());
        QCOMPARE(context.networkName(QStringLiteral("203.0.113.1")), QString());
    }

    void shouldMigrate()
    {
        FakeInterfaces fake;
        fake.set({});
        fake.hold();
        XNetworkContext context(fake.source());
        QSignalSpy first(&context, &XNetworkContext::statusChanged);
        fake.release();
        QTRY_COMPARE_WITH_TIMEOUT(first.count(), 1, 10000);
        QCOMPARE(context.shouldMigrate(QString()), false); // not accessible

        fake.set({QStringLiteral("eth0 up 192.168.1.5")});
        updateNow(context);
        QVERIFY(context.isAccessible());
        // Once online, an empty address asks for migration, as does one that no interface holds;
        // an address still present does not.
        QCOMPARE(context.shouldMigrate(QString()), true);
        QCOMPARE(context.shouldMigrate(QStringLiteral("10.9.9.9")), true); // the address is gone
        QCOMPARE(context.shouldMigrate(QStringLiteral("192.168.1.5")), false);
    }

    // The real interfaces of this computer, whatever they are.
    void systemInterfaces()
    {
        XNetworkContext context;
        const QStringList v4 = context.networkAddresses(false);
        const QStringList all = context.networkAddresses(true);
        for (const QString &text : v4)
            QCOMPARE(QHostAddress(text).protocol(), QAbstractSocket::IPv4Protocol);
        for (const QString &text : all) {
            const QHostAddress address(text);
            QVERIFY2(!address.isLoopback() && !address.isLinkLocal(), qPrintable(text));
        }
        QVERIFY(all.size() >= v4.size());
        // An empty address gives a valid interface exactly when there is an IPv4 address, so the
        // test also holds on a computer without a network.
        const QNetworkInterface first = context.networkInterface(QString());
        QCOMPARE(first.isValid(), !v4.isEmpty());
        if (!v4.isEmpty())
            QCOMPARE(context.networkInterface(v4.first()).name(), first.name());
        QVERIFY(!context.networkInterface(QStringLiteral("203.0.113.77")).isValid());
        QCOMPARE(context.networkName(QStringLiteral("203.0.113.77")), QString());
        const QList<QNetworkInterface> interfaces = context.networkInterfaces(true);
        for (const QNetworkInterface &interface : interfaces) {
            QVERIFY(interface.isValid());
            QVERIFY(!interface.flags().testFlag(QNetworkInterface::IsLoopBack));
        }
    }

    void connectivityNotificationsAreDebounced()
    {
        FakeInterfaces fake;
        fake.set({});
        fake.hold();
        XNetworkContext context(fake.source());
        QSignalSpy status(&context, &XNetworkContext::statusChanged);
        fake.release();
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 10000);
        // Drops the signal of the first update. The list stays empty because each offline update
        // emits statusChanged, so five updates that were not merged into one would show in the
        // count.
        status.clear();
        for (int i = 0; i < 5; ++i)
            Q_EMIT XPlatform::notifications()->networkConnectivityChanged();
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 6000);
        // Leaves time for a late second update, which the wait above would miss because it stops
        // at the first signal.
        QTest::qWait(300);
        QCOMPARE(status.count(), 1);
    }

    // An abort queued before the application ends, run by the network thread after the context
    // has let go of its dispatch.
    void abortRunningWhileTheContextEnds()
    {
        // Ending the application needs a process of its own. The exit status tells a crash from a
        // normal end, and the exact output shows that the helper reached its last step.
        QProcess helper;
        helper.start(QStringLiteral(LV_NETWORK_EXIT_HELPER), QStringList());
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("ended\n"));
    }

    // The managers and their HTTP threads go with the context, on their own thread: neither a
    // server that floods nor one that keeps the answer holds the end up, and no end warns.
    void endWithACallRunning_data()
    {
        QTest::addColumn<TestServer::Response>("response");

        QTest::newRow("answer held") << TestServer::stalled();
        QTest::newRow("header lines without end") << TestServer::headerFlood();
        QTest::newRow("1-byte chunks without end") << TestServer::chunkFlood();
    }

    void endWithACallRunning()
    {
        QFETCH(TestServer::Response, response);
        TestServer server;
        QVERIFY(server.start());
        server.setResponse(QStringLiteral("/run"), response);
        QProcess helper;
        helper.start(QStringLiteral(LV_NETWORK_EXIT_HELPER),
            {server.url(QStringLiteral("/run")).toString()});
        QVERIFY(helper.waitForStarted(30000));
        // The request has reached the server, so the call is running when the helper is told to
        // end. Without this wait the helper could end before there was anything to interrupt.
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 30000);
        helper.write("end\n");
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("ended\n"));
        // Qt's own warnings about objects and timers used from the wrong thread begin with this
        // prefix, so it reveals a teardown on the wrong thread even when the exit code is 0.
        const QByteArray errors = helper.readAllStandardError();
        QVERIFY2(!errors.contains("QObject::"), errors.constData());
    }
};

QTEST_GUILESS_MAIN(TestXNetworkContext)

#include "tst_xnetworkcontext.moc"
