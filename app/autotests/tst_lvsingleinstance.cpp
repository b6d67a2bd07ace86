/*
 * Drives an LvSingleInstance through real local sockets and watches its received, triggered and
 * rejected signals. Clients live in the test process or in a helper process, and the listener
 * answers them only while the test runs the event loop, so the checks wait through signal spies or
 * retried comparisons. The spies are attached before a client connects, so no emission is missed.
 * The cases cover which bytes wake the program up, how listen() deals with a dead or an overlong
 * path, and which user may knock.
 */
#include "lvsingleinstance.h"

#include "logcapture.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Binds a socket file at the path and closes it without removing it, as a killed program leaves
// it behind.
bool makeStaleSocket(const QString &path)
{
    // sun_path takes the encoded bytes, so the length is checked on these and not on the QString.
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A name as long as the array is refused too: one byte must remain for the terminating zero,
    // which the zeroed address already supplies.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0
        && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::listen(fd, 1) == 0;
    // Closing a Unix socket leaves its file in place, which gives the stale state: the path exists
    // but connecting to it is refused.
    if (fd >= 0)
        close(fd);
    return bound && QFile::exists(path);
}

} // namespace

class TestLvSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wakeUpMessage_data();
    void wakeUpMessage();
    void staleSocketIsReplaced();
    void socketThatCannotBeMade();
    void otherUserClosedUnread();

private:
    // Short and under /tmp, so that paths such as /tmp/lvsi-XXXXXX/wake, 21 bytes, fit into a
    // socket address. It lasts for the whole run, so each test that uses it takes a file name of
    // its own.
    QTemporaryDir m_dir{QStringLiteral("/tmp/lvsi-XXXXXX")};
};

void TestLvSingleInstance::wakeUpMessage_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<int>("triggered");

    QTest::newRow("the message") << QList<QByteArray>{"Triggered"} << 1;
    QTest::newRow("the message and a newline: ignored") << QList<QByteArray>{"Triggered\n"} << 0;
    QTest::newRow("split over two reads: ignored") << QList<QByteArray>{"Trig", "gered"} << 0;
    QTest::newRow("other bytes: ignored") << QList<QByteArray>{"Open please"} << 0;
    QTest::newRow("the message twice in one read: ignored")
        << QList<QByteArray>{"TriggeredTriggered"} << 0;
}

void TestLvSingleInstance::wakeUpMessage()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(int, triggered);

    const QString path = m_dir.filePath(QStringLiteral("wake"));
    LvSingleInstance instance;
    QVERIFY(instance.listen(path));
    QSignalSpy received(&instance, &LvSingleInstance::received);
    QSignalSpy wakeUps(&instance, &LvSingleInstance::triggered);

    QLocalSocket client;
    client.connectToServer(path, QIODevice::WriteOnly);
    // The kernel completes the connection from the listen queue, so this succeeds although the
    // listener in this same thread has not accepted it yet.
    QVERIFY(client.waitForConnected(30000));
    QByteArray all;
    for (const QByteArray &bytes : writes) {
        // Each write is read on its own before the next one goes out.
        const int before = int(received.count());
        client.write(bytes);
        QVERIFY(client.waitForBytesWritten(30000));
        // Runs the event loop until exactly one more read is reported. Without this wait "Trig"
        // and "gered" could arrive as one read and count as the message.
        QTRY_COMPARE_WITH_TIMEOUT(int(received.count()), before + 1, 30000);
        all += received.last().first().toByteArray();
    }
    // Ignored bytes are still reported through received, so the reads together must give back all
    // that was written.
    QCOMPARE(all, writes.join());
    QCOMPARE(int(wakeUps.count()), triggered);
}

void TestLvSingleInstance::staleSocketIsReplaced()
{
    const QString path = m_dir.filePath(QStringLiteral("stale"));
    QVERIFY(makeStaleSocket(path));
    QLocalSocket probe;
    probe.connectToServer(path);
    // Shows that the file exists but nobody answers, so listen() below really has a dead socket to
    // replace.
    QVERIFY(!probe.waitForConnected(1000));

    LvSingleInstance instance;
    QVERIFY(instance.listen(path));
    QSignalSpy wakeUps(&instance, &LvSingleInstance::triggered);
    QLocalSocket client;
    client.connectToServer(path, QIODevice::WriteOnly);
    QVERIFY(client.waitForConnected(30000));
    client.write(LvSingleInstance::wakeUpMessage());
    QVERIFY(wakeUps.wait(30000));
}

void TestLvSingleInstance::socketThatCannotBeMade()
{
    // A socket path holds at most 107 bytes.
    const QString path = m_dir.filePath(QString(120, QLatin1Char('s')));
    LogCapture log;
    LvSingleInstance instance;
    QVERIFY(!instance.listen(path));
    QVERIFY(!instance.isListening());
    // The failure must be logged exactly once and, as checked next, with the reason that
    // errorString() gives.
    QCOMPARE(LogCapture::count(QStringLiteral("[Main] failed to create local server")), 1);
    QVERIFY(LogCapture::text().contains(instance.errorString()));
}

void TestLvSingleInstance::otherUserClosedUnread()
{
    if (geteuid() != 0)
        QSKIP("needs root to run the client as another user");
    const QString setpriv = QStringLiteral("/usr/bin/setpriv");
    if (!QFile::exists(setpriv))
        QSKIP("setpriv is not installed");

    // Reachable for everybody, so that the peer check alone stands between the other user and
    // the wake-up.
    QTemporaryDir open(QStringLiteral("/tmp/lvsi-open-XXXXXX"));
    // QTemporaryDir grants access to its owner only. Without the search right for others the
    // client would fail at the directory and the peer check would never run.
    QVERIFY(QFile::setPermissions(open.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
            | QFile::ReadGroup | QFile::ExeGroup));
    const QString path = open.filePath(QStringLiteral("peer"));
    LvSingleInstance instance;
    QVERIFY(instance.listen(path, QLocalServer::WorldAccessOption));
    QSignalSpy received(&instance, &LvSingleInstance::received);
    QSignalSpy wakeUps(&instance, &LvSingleInstance::triggered);
    QSignalSpy rejected(&instance, &LvSingleInstance::rejected);

    QProcess client;
    // setpriv replaces itself with the helper, so the exit code read below is the helper's.
    // Clearing the groups keeps root's supplementary groups from staying with the client.
    client.start(setpriv,
        {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            QStringLiteral("--clear-groups"), QStringLiteral(LV_KNOCK_HELPER), path,
            QStringLiteral("Triggered")});
    QVERIFY(client.waitForStarted(30000));
    // The rejection cannot slip by before this wait, because waitForStarted() does not run the
    // event loop in which the listener accepts.
    QVERIFY(rejected.wait(30000));
    QVERIFY(client.waitForFinished(30000));
    QCOMPARE(client.exitCode(), 0); // the connection was closed by the program
    QCOMPARE(int(received.count()), 0);
    QCOMPARE(int(wakeUps.count()), 0);

    // The same client as this user wakes the program up.
    QProcess own;
    // The control for the zero counts above: helper, socket and message are the same, only the
    // user differs.
    own.start(QStringLiteral(LV_KNOCK_HELPER), {path, QStringLiteral("Triggered")});
    QVERIFY(own.waitForStarted(30000));
    QTRY_COMPARE_WITH_TIMEOUT(int(wakeUps.count()), 1, 30000);
    // The wake-up is all that is needed from this client, so it is ended here and waited for
    // before its QProcess goes out of scope.
    own.kill();
    own.waitForFinished();
}

QTEST_GUILESS_MAIN(TestLvSingleInstance)
#include "tst_lvsingleinstance.moc"
