// XArchiveUpload with a store of the test's own (answering from a thread of its own) and the
// loopback server as upload sink: runs, failures of every step, concurrency, stop and restart.

#include "archivetesting.h"
#include "downloadtesting.h"
#include "logcapture.h"
#include "testserver.h"
#include "xarchive.h"
#include "xarchiveupload.h"
#include "xarchiveuploaddelegate.h"
#include "xenvironment.h"
#include "xpolicy.h"

#include <QMutex>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace ArchiveTesting;

namespace {

// A remote store kept in memory. Answers come from its own thread after a delay; every call and
// the engine's final signal go into one log, in order.
class Store : public XArchiveUploadDelegate
{
public:
    // The int options for the steps are the codes that the matching calls answer with; 0 stands
    // for success. A test sets them before the run starts, because the calls read them without the
    // mutex.
    struct Options
    {
        int beginArchive = 0;
        int beginAsset = 0;
        int endAsset = 0;
        int remove = 0;
        int commit = 0;
        bool invalidUrls = false;
        int again = 0; // answers with again before a plain one; -1: always
        int delayMs = 10;
    };

    Store(TestServer &server, const QSharedPointer<XArchive> &remote)
        : m_server(server), m_remote(remote)
    {
        // With the worker living in m_thread, calls queued to it and the timers armed there run on
        // that thread, so the engine gets its answers from a thread that is neither its own nor
        // the test's.
        m_worker.moveToThread(&m_thread);
        m_thread.start();
    }
    ~Store() override
    {
        // quit() ends the event loop and wait() blocks until the thread is really gone. Answers
        // whose timer has not fired by then are dropped. Without the wait, an answer could still
        // use members that are being destroyed, and destroying a running QThread is fatal.
        m_thread.quit();
        m_thread.wait();
    }

    Options options;

    // The answers of beginUpdateAsset wait from now on, until releaseAssets().
    void holdAssets()
    {
        QMutexLocker locker(&m_mutex);
        m_holdAssets = true;
    }
    void releaseAssets()
    {
        // The waiting answers are taken out under the lock and scheduled after it. Since the flag
        // falls in the same locked section, a concurrent beginUpdateAsset either gets its answer
        // into m_held before the swap or finds the flag off and schedules it itself; none is left
        // behind.
        QList<std::function<void()>> held;
        {
            QMutexLocker locker(&m_mutex);
            m_holdAssets = false;
            held.swap(m_held);
        }
        for (const std::function<void()> &answer : std::as_const(held))
            later(answer);
    }

    void note(const QString &entry)
    {
        QMutexLocker locker(&m_mutex);
        m_log.append(entry);
    }
    QStringList log() const
    {
        QMutexLocker locker(&m_mutex);
        return m_log;
    }
    // The highest number of assets that were between their begin and end calls at the same time.
    int peakOpen() const
    {
        QMutexLocker locker(&m_mutex);
        return m_peakOpen;
    }
    // Calls naming this catalogue only.
    void tag(const QSharedPointer<XArchive> &local, const QString &name)
    {
        QMutexLocker locker(&m_mutex);
        // The address serves only as a key for the lookup in call(), which puts the name before
        // the entry, as in "first beginUpdateAsset s0.txt". Catalogues without a tag are logged by
        // the bare entry.
        m_tags.insert(local.data(), name);
    }

    void beginUpdateArchive(const QSharedPointer<XArchive> &local, BeginArchiveDone done) override
    {
        call(local, QStringLiteral("beginUpdateArchive"));
        // Code and catalogue are copied into the answer now, so the answer does not touch the
        // options when it fires later on the other thread.
        const int code = options.beginArchive;
        const QSharedPointer<XArchive> remote = m_remote;
        later([=] { done(code, remote); });
    }
    void beginUpdateAsset(const QSharedPointer<XArchive> &local, const XArchive::Asset &asset,
        BeginAssetDone done) override
    {
        call(local, QStringLiteral("beginUpdateAsset ") + asset.path);
        {
            QMutexLocker locker(&m_mutex);
            // An asset counts as open from the call on, not from the answer, so assets still
            // waiting for their URL are part of the peak as well.
            m_peakOpen = qMax(m_peakOpen, ++m_open);
        }
        const int code = options.beginAsset;
        // The path names the asset, which lets puts() count the requests for each one. The query
        // carries a marker that must not turn up in the log or in a failure text; the tests search
        // for it. An empty QUrl is an invalid one.
        const QUrl url = options.invalidUrls
            ? QUrl()
            : m_server.url(QStringLiteral("/up/") + asset.path + QStringLiteral("?sig=secret-sig"));
        const std::function<void()> answer
            = [=] { done(code, QStringLiteral("handle-") + asset.path, url); };
        {
            QMutexLocker locker(&m_mutex);
            // The flag is read under the same mutex that releaseAssets() holds when it clears the
            // flag and empties the list. The held answer is already complete, with its code,
            // handle and URL, and only its delay has yet to start.
            if (m_holdAssets) {
                m_held.append(answer);
                return;
            }
        }
        later(answer);
    }
    void endUpdateAsset(const QSharedPointer<XArchive> &local, const QString &id,
        const QString &handle, bool uploaded, EndAssetDone done) override
    {
        call(local, QStringLiteral("endUpdateAsset %1 %2 %3").arg(id, handle).arg(uploaded));
        bool again = false;
        {
            QMutexLocker locker(&m_mutex);
            --m_open;
            // Only a successful upload can be sent round again. With again at 1, the first end
            // answers true and takes the counter to 0, and the second answers false, which makes
            // two PUTs in all. A value of -1 is not counted down, so it never runs out.
            if (uploaded && options.again != 0) {
                again = true;
                if (options.again > 0)
                    --options.again;
            }
        }
        // The end of an upload that did not succeed is answered with 0 whatever the options say. A
        // run that fails in the PUT therefore reports the error of the PUT and not one from the
        // store.
        const int code = uploaded ? options.endAsset : 0;
        later([=] { done(code, again); });
    }
    void removeAsset(const QSharedPointer<XArchive> &local, const QString &id, Done done) override
    {
        call(local, QStringLiteral("removeAsset ") + id);
        const int code = options.remove;
        later([=] { done(code); });
    }
    void endUpdateArchive(const QSharedPointer<XArchive> &local, bool success, Done done) override
    {
        call(local, QStringLiteral("endUpdateArchive %1").arg(success));
        // The commit code applies to a successful close only; closing a failed run always answers
        // 0, so the first error remains the one reported.
        const int code = success ? options.commit : 0;
        later([=, this] {
            // Written just before done runs, so a final signal that this answer causes comes after
            // it in the log. The checks at the end of runs() rely on that order.
            note(QStringLiteral("answered endUpdateArchive"));
            done(code);
        });
    }

private:
    void call(const QSharedPointer<XArchive> &local, const QString &entry)
    {
        QMutexLocker locker(&m_mutex);
        const QString name = m_tags.value(local.data());
        m_log.append(name.isEmpty() ? entry : name + QLatin1Char(' ') + entry);
    }
    void later(std::function<void()> answer)
    {
        const int delay = options.delayMs;
        // The timer has to be armed on the worker's thread, whose event loop fires it; the queued
        // call gets there first. It also means that an answer never runs inside the call that
        // asked for it, however small the delay is.
        QMetaObject::invokeMethod(
            &m_worker, [this, delay, answer] { QTimer::singleShot(delay, &m_worker, answer); },
            Qt::QueuedConnection);
    }

    // Held by reference, so the server must outlive the store; here it is a member of the test
    // class and each store is a local of a test.
    TestServer &m_server;
    QSharedPointer<XArchive> m_remote;
    QThread m_thread;
    QObject m_worker;
    // Guards the log, the tags, the open counters and the held answers, which are reached from the
    // test's thread, the engine's and the worker's. It is mutable because log() and peakOpen() are
    // const and lock it too.
    mutable QMutex m_mutex;
    QStringList m_log;
    QHash<const XArchive *, QString> m_tags;
    int m_open = 0;
    int m_peakOpen = 0;
    bool m_holdAssets = false;
    QList<std::function<void()>> m_held;
};

} // namespace

// The server and the policy are shared by all tests, while the folder is renewed for each one.
// Each test builds its own store and engine, so no answer or signal is carried from one test to
// the next.
class TestXArchiveUpload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void runs_data();
    void runs();
    void concurrency_data();
    void concurrency();
    void equalContentOneAfterAnother();
    void stopThenStart();
    void stopBeforeTheStartRanEndsOnce();

private:
    // Local catalogue of the files (name -> content) in a folder of its own.
    QSharedPointer<XArchive> local(const QMap<QString, QByteArray> &files);
    QSharedPointer<XArchive> remote(const QMap<QString, QByteArray> &files);
    QString run(Store &store, const QSharedPointer<XArchive> &local, int limit = 8);
    int puts(const QString &id) const;
    // "completed" or "failed <code> <reason>" for each final signal, received by the receiver.
    static void recordFinals(XArchiveUpload *engine, QObject *receiver, QStringList *finals);

    TestServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<XPolicy> m_policy;
};

// The policy is created once and kept until the class goes, because the catalogues made in local()
// and remote() are given a plain pointer to it.
void TestXArchiveUpload::initTestCase()
{
    initialize(QStringLiteral("UploadTest"));
    QVERIFY(m_server.start());
    m_policy = std::make_unique<XPolicy>(QStringLiteral("plain"));
}

void TestXArchiveUpload::init()
{
    // init() runs before each data row as well. Clearing the canned responses keeps a failure
    // queued for one row out of the next, and clearing the requests makes puts() count from zero.
    // The new temporary folder replaces the old one, which is deleted with its files.
    m_server.clearResponses();
    m_server.clearRequests();
    m_dir = std::make_unique<QTemporaryDir>();
    LogCapture::clear();
}

QSharedPointer<XArchive> TestXArchiveUpload::local(const QMap<QString, QByteArray> &files)
{
    const QString folder = m_dir->filePath(QStringLiteral("local"));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(folder + QLatin1Char('/') + it.key(), it.value());
    auto archive = QSharedPointer<XArchive>::create(m_policy.get(), QDir(folder));
    // The files must be in the folder before this, since the catalogue learns of them by scanning.
    // A file changed or removed afterwards is still listed as it was; the "missing" row depends on
    // that.
    archive->scan(true);
    return archive;
}

QSharedPointer<XArchive> TestXArchiveUpload::remote(const QMap<QString, QByteArray> &files)
{
    auto archive = QSharedPointer<XArchive>::create(
        m_policy.get(), QDir(m_dir->filePath(QStringLiteral("remote"))));
    // No remote file is written. An entry is made of the name, the size and the MD5 of the
    // content, so the same bytes passed to local() and remote() describe equal assets, for which
    // the "equal" row expects no PUT.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        archive->update(it.key(), QStringLiteral("text/plain"),
            QUrl(QStringLiteral("https://store/") + it.key()), it.value().size(),
            QString::fromLatin1(XS::md5(it.value())), false);
    return archive;
}

void TestXArchiveUpload::recordFinals(
    XArchiveUpload *engine, QObject *receiver, QStringList *finals)
{
    // The receiver is the context object, so both slots run in its thread wherever the engine
    // emits, and the list needs no lock. The caller must keep the list alive as long as the
    // receiver.
    connect(engine, &XArchiveUpload::uploadCompleted, receiver,
        [finals](const QList<QString> &) { *finals << QStringLiteral("completed"); });
    connect(
        engine, &XArchiveUpload::uploadFailed, receiver, [finals](int code, const QString &reason) {
            *finals << QStringLiteral("failed %1 %2").arg(code).arg(reason);
        });
}

int TestXArchiveUpload::puts(const QString &id) const
{
    int count = 0;
    const QList<TestServer::Request> requests = m_server.requests();
    // Each comparison adds 0 or 1. The compared path has no query, so the sig parameter of the
    // store's URLs plays no part in the match.
    for (const TestServer::Request &request : requests)
        count += request.method == "PUT" && request.path == (QStringLiteral("/up/") + id).toUtf8();
    return count;
}

// Runs one upload to its end and returns its outcome as text, such as "completed a.txt" or "failed
// 7 Can't get the assets". If no final signal came, or more than one, the text starts with
// "finals: " instead and matches no expected result.
QString TestXArchiveUpload::run(Store &store, const QSharedPointer<XArchive> &catalogue, int limit)
{
    QStringList finals;
    auto engine = std::make_unique<XArchiveUpload>(&store);
    engine->setMaxConcurrentUploads(limit);
    QObject receiver;
    connect(
        engine.get(), &XArchiveUpload::uploadCompleted, &receiver, [&](const QList<QString> &ids) {
            finals << QStringLiteral("completed ") + QStringList(ids).join(u',');
        });
    connect(engine.get(), &XArchiveUpload::uploadFailed, &receiver,
        [&](int code, const QString &reason) {
            finals << QStringLiteral("failed %1 %2").arg(code).arg(reason);
        });
    // A direct connection writes the entry at the moment of the signal and on the emitting thread,
    // so its place among the store's calls is the true one. The slots above are tied to the
    // receiver and may run later, which would prove nothing about order.
    connect(
        engine.get(), &XArchiveUpload::uploadCompleted, engine.get(),
        [&store] { store.note(QStringLiteral("final")); }, Qt::DirectConnection);
    connect(
        engine.get(), &XArchiveUpload::uploadFailed, engine.get(),
        [&store] { store.note(QStringLiteral("final")); }, Qt::DirectConnection);
    engine->startUpload(catalogue);
    // QTRY_VERIFY_WITH_TIMEOUT leaves the enclosing function by a bare return when it fails, which
    // does not compile in a function returning QString. The lambda gives it a void function to
    // leave.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!finals.isEmpty(), 30000); }();
    engine.reset();
    // A second final may already be queued for the receiver when the engine is destroyed.
    // Processing the events delivers it, so that the size check below can see it.
    QCoreApplication::processEvents();
    return finals.size() == 1 ? finals.first() : QStringLiteral("finals: ") + finals.join(u'|');
}

void TestXArchiveUpload::runs_data()
{
    // The setup is a word that runs() turns into store options or server responses, with a number
    // after it where one is needed. In the result, %1 becomes the server's port and * stands for
    // text that is not compared.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("putsOfA");
    QTest::addColumn<QString>("closing"); // the endUpdateArchive call, empty when none

    QTest::newRow("equal catalogues") << QStringLiteral("equal") << QStringLiteral("completed ")
                                      << 0 << QStringLiteral("endUpdateArchive 1");
    QTest::newRow("every URL invalid")
        << QStringLiteral("invalid urls") << QStringLiteral("completed ") << 0
        << QStringLiteral("endUpdateArchive 1");
    // Three queued 500 responses use up three attempts and the fourth gets the server's ordinary
    // answer, hence four PUTs. The next row queues a fourth failure and the run gives up after the
    // same number of attempts.
    QTest::newRow("three failures, then success")
        << QStringLiteral("fail 3") << QStringLiteral("completed ") << 4
        << QStringLiteral("endUpdateArchive 1");
    QTest::newRow("four failures")
        << QStringLiteral("fail 4")
        << QStringLiteral("failed -401 * (from: a.txt to: http://127.0.0.1:%1/up/a.txt)") << 4
        << QStringLiteral("endUpdateArchive 0");
    // The only row that expects a.txt in the completed list; uploads that were merely retried
    // after a server error, as in "fail 3", leave the list empty.
    QTest::newRow("again once") << QStringLiteral("again 1") << QStringLiteral("completed a.txt")
                                << 2 << QStringLiteral("endUpdateArchive 1");
    QTest::newRow("again always: four attempts")
        << QStringLiteral("again -1")
        << QStringLiteral("failed -901 Cannot end to upload the asset: a.txt") << 4
        << QStringLiteral("endUpdateArchive 0");
    QTest::newRow("remote-only asset removed")
        << QStringLiteral("remove") << QStringLiteral("completed ") << 1
        << QStringLiteral("endUpdateArchive 1");
    // The update was never opened, so there is nothing to close and the closing column is empty.
    // The failures of later steps do expect a closing call with 0.
    QTest::newRow("beginUpdateArchive fails")
        << QStringLiteral("beginArchive 7") << QStringLiteral("failed 7 Can't get the assets") << 0
        << QString();
    QTest::newRow("beginUpdateAsset fails")
        << QStringLiteral("beginAsset 8")
        << QStringLiteral("failed 8 Cannot update the asset: a.txt") << 0
        << QStringLiteral("endUpdateArchive 0");
    QTest::newRow("endUpdateAsset fails")
        << QStringLiteral("endAsset 9")
        << QStringLiteral("failed 9 Cannot end to upload the asset: a.txt") << 1
        << QStringLiteral("endUpdateArchive 0");
    QTest::newRow("removeAsset fails") << QStringLiteral("removeFail 10")
                                       << QStringLiteral("failed 10 Cannot remove the asset: r.txt")
                                       << 1 << QStringLiteral("endUpdateArchive 0");
    // The closing call still says 1, because every asset went up and it is the answer to this very
    // call that carries the 11.
    QTest::newRow("commit fails") << QStringLiteral("commit 11")
                                  << QStringLiteral("failed 11 Cannot finish to update the file")
                                  << 1 << QStringLiteral("endUpdateArchive 1");
    QTest::newRow("local file missing")
        << QStringLiteral("missing")
        << QStringLiteral("failed -902 The asset doesn't exist: a.txt file: *") << 0
        << QStringLiteral("endUpdateArchive 0");
    QTest::newRow("network lost") << QStringLiteral(
        "offline") << QStringLiteral("failed -905 Upload aborted due to lost internet connection")
                                  << 1 << QStringLiteral("endUpdateArchive 0");
}

void TestXArchiveUpload::runs()
{
    QFETCH(QString, setup);
    QFETCH(QString, result);
    QFETCH(int, putsOfA);
    QFETCH(QString, closing);

    const QByteArray a = "alpha content";
    const QByteArray b = "beta content";
    QSharedPointer<XArchive> localArchive
        = local({{QStringLiteral("a.txt"), a}, {QStringLiteral("b.txt"), b}});
    QMap<QString, QByteArray> remoteFiles{{QStringLiteral("b.txt"), b}};
    if (setup == QLatin1String("equal"))
        remoteFiles.insert(QStringLiteral("a.txt"), a);
    // Matches both "remove" and "removeFail 10": each needs an asset that exists only remotely.
    if (setup.startsWith(QLatin1String("remove")))
        remoteFiles.insert(QStringLiteral("r.txt"), "gone locally");
    Store store(m_server, remote(remoteFiles));
    const QStringList words = setup.split(u' ');
    // A setup without a number gives an empty word and so 0.
    const int value = words.value(1).toInt();
    if (setup == QLatin1String("invalid urls"))
        store.options.invalidUrls = true;
    if (words.at(0) == QLatin1String("fail")) {
        for (int i = 0; i < value; ++i)
            m_server.queueResponse(QStringLiteral("/up/a.txt"), TestServer::text("broken", 500));
    }
    if (words.at(0) == QLatin1String("again"))
        store.options.again = value;
    if (words.at(0) == QLatin1String("beginArchive"))
        store.options.beginArchive = value;
    if (words.at(0) == QLatin1String("beginAsset"))
        store.options.beginAsset = value;
    if (words.at(0) == QLatin1String("endAsset"))
        store.options.endAsset = value;
    if (words.at(0) == QLatin1String("removeFail"))
        store.options.remove = value;
    if (words.at(0) == QLatin1String("commit"))
        store.options.commit = value;
    // Deleted after the scan, so the catalogue still lists a file that is no longer there when its
    // upload is due.
    if (setup == QLatin1String("missing"))
        QVERIFY(QFile::remove(localArchive->resolveLocalFile(QStringLiteral("a.txt"))));

    std::unique_ptr<QMetaObject::Connection> offline;
    if (setup == QLatin1String("offline")) {
        // The stalled response keeps the PUT open, so the network is lost in the middle of an
        // upload. That is why the row expects one PUT: the request reached the server before the
        // switch.
        m_server.setResponse(QStringLiteral("/up/a.txt"), TestServer::stalled());
        offline = std::make_unique<QMetaObject::Connection>(connect(
            &m_server, &TestServer::requestReceived, this,
            [] { DownloadTesting::setAccessible(false); }, Qt::QueuedConnection));
    }
    const QString outcome = run(store, localArchive);
    // Restored before the first comparison, because a failing one returns from the function and
    // the following rows would then run offline. The slot is disconnected so that requests of
    // later rows do not switch the network off again.
    if (offline) {
        disconnect(*offline);
        DownloadTesting::setAccessible(true);
    }

    const QString expected
        = result.contains(QLatin1String("%1")) ? result.arg(m_server.port()) : result;
    if (expected.contains(u'*')) {
        // The outcome has to begin with the text before the star and end with the text after it.
        // For the missing file the star is last, the second part is empty and each path is
        // accepted.
        const QStringList parts = expected.split(u'*');
        QVERIFY2(outcome.startsWith(parts.first()) && outcome.endsWith(parts.last()),
            qPrintable(outcome));
    } else {
        QCOMPARE(outcome, expected);
    }
    QCOMPARE(puts(QStringLiteral("a.txt")), putsOfA);
    QCOMPARE(puts(QStringLiteral("b.txt")), 0);

    // One final, after the store closed the update and answered.
    const QStringList log = store.log();
    QCOMPARE(log.count(QStringLiteral("final")), 1);
    QCOMPARE(log.last(), QStringLiteral("final"));
    if (closing.isEmpty()) {
        QVERIFY(!log.join(u'|').contains(QLatin1String("endUpdateArchive")));
    } else {
        QCOMPARE(log.count(closing), 1);
        // The log has to end with the closing call, its answer and the final, in this order, so
        // the engine reports an end only once the store has answered the close.
        QCOMPARE(log.at(log.size() - 3), closing);
        QCOMPARE(log.at(log.size() - 2), QStringLiteral("answered endUpdateArchive"));
    }
    if (setup == QLatin1String("remove")) {
        // Removed only after every upload ended.
        QVERIFY(log.indexOf(QStringLiteral("removeAsset r.txt"))
            > log.indexOf(QStringLiteral("endUpdateAsset a.txt handle-a.txt 1")));
    }
    QVERIFY(!LogCapture::contains(QStringLiteral("secret-sig")));
    QVERIFY(!outcome.contains(QLatin1String("secret-sig")));
}

void TestXArchiveUpload::concurrency_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("default limit") << 8;
    QTest::newRow("one at a time") << 1;
}

void TestXArchiveUpload::concurrency()
{
    QFETCH(int, limit);
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 20; ++i) {
        const QString id = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        files.insert(id, "content of " + id.toUtf8());
        TestServer::Response slow = TestServer::text("ok");
        // The delay keeps uploads overlapping long enough for the peak to reach the limit.
        slow.delayMs = 100;
        m_server.setResponse(QStringLiteral("/up/") + id, slow);
    }
    Store store(m_server, remote({}));
    QCOMPARE(run(store, local(files), limit), QStringLiteral("completed "));
    // Tested for equality, so it shows both that the limit is not exceeded and that it is used to
    // the full. The contents differ from file to file because equal ones go up one after another
    // and would hold the peak down.
    QCOMPARE(store.peakOpen(), limit);
    QCOMPARE(m_server.requestCount(), 20);
}

void TestXArchiveUpload::equalContentOneAfterAnother()
{
    const QByteArray same = "the same bytes";
    Store store(m_server, remote({}));
    QCOMPARE(run(store,
                 local({{QStringLiteral("x1.txt"), same}, {QStringLiteral("x2.txt"), same},
                     {QStringLiteral("x3.txt"), same}, {QStringLiteral("y.txt"), "other"}})),
        QStringLiteral("completed "));
    // Never two of them between begin and end: each begins after the one before ended.
    const QStringList log = store.log();
    QStringList order;
    for (const QString &entry : log) {
        // Keeps only the entries of the three equal files and cuts them to call and id, without
        // handle and flag. The file y.txt has other content and may come in between at any point,
        // so it is left out.
        if (entry.contains(QLatin1String(" x")))
            order << entry.section(u' ', 0, 1);
    }
    QCOMPARE(order,
        (QStringList{QStringLiteral("beginUpdateAsset x1.txt"),
            QStringLiteral("endUpdateAsset x1.txt"), QStringLiteral("beginUpdateAsset x2.txt"),
            QStringLiteral("endUpdateAsset x2.txt"), QStringLiteral("beginUpdateAsset x3.txt"),
            QStringLiteral("endUpdateAsset x3.txt")}));
}

void TestXArchiveUpload::stopThenStart()
{
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 6; ++i)
        files.insert(QStringLiteral("s%1.txt").arg(i), QByteArray::number(i) + " content");
    QSharedPointer<XArchive> first = local(files);
    // A second catalogue over the same folder. The files are the same, but the object differs, so
    // the store can tag the calls of the two runs apart.
    auto second = QSharedPointer<XArchive>::create(m_policy.get(), first->folder());
    second->scan(true);
    Store store(m_server, remote({}));
    store.options.delayMs = 150;
    store.tag(first, QStringLiteral("first"));
    store.tag(second, QStringLiteral("second"));

    QStringList finals;
    auto engine = std::make_unique<XArchiveUpload>(&store);
    QObject receiver;
    recordFinals(engine.get(), &receiver, &finals);
    // The first run's asset answers come only after the stop, however slowly this thread runs.
    store.holdAssets();
    engine->startUpload(first);
    // Once the first asset has been asked for, the run is past the opening of the archive and is
    // waiting for held answers, which is the state that the stop has to end.
    QTRY_VERIFY(store.log().contains(QStringLiteral("first beginUpdateAsset s0.txt")));
    engine->stopUpload();
    engine->startUpload(second);
    store.releaseAssets();
    QTRY_COMPARE_WITH_TIMEOUT(finals.size(), 2, 30000);
    // Late answers of the first run have had their time.
    QTRY_VERIFY(store.log().count(QStringLiteral("answered endUpdateArchive")) == 2);
    engine.reset();
    QCoreApplication::processEvents();

    QCOMPARE(finals,
        (QStringList{QStringLiteral("failed -901 Upload aborted"), QStringLiteral("completed")}));
    const QStringList log = store.log();
    const qsizetype closed = log.indexOf(QStringLiteral("first endUpdateArchive 0"));
    QVERIFY(closed >= 0);
    // Once the store was told that the first run is closed, no further call may name its
    // catalogue, even though its held answers arrive after that.
    for (qsizetype i = closed + 1; i < log.size(); ++i)
        QVERIFY2(!log.at(i).startsWith(QLatin1String("first ")), qPrintable(log.at(i)));
    QVERIFY(!log.join(u'|').contains(QLatin1String("first endUpdateAsset")));
    // Each asset went up once, in the second run: no late answer of the first started an upload.
    for (int i = 0; i < 6; ++i) {
        const QString id = QStringLiteral("s%1.txt").arg(i);
        QVERIFY(log.contains(QStringLiteral("second endUpdateAsset %1 handle-%1 1").arg(id)));
        // The filter finds the entries of both runs, so a size of 1 rules out an end call from the
        // first run as well as a repeated one from the second.
        QCOMPARE(log.filter(QStringLiteral("endUpdateAsset ") + id).size(), 1);
        QCOMPARE(puts(id), 1);
    }
    QVERIFY(!LogCapture::contains(QStringLiteral("secret-sig")));
}

// A run whose start still waits behind a busy network thread when it is stopped never ran; it
// ends all the same, once, and the store hears nothing of it.
void TestXArchiveUpload::stopBeforeTheStartRanEndsOnce()
{
    const QSharedPointer<XArchive> files = local({{QStringLiteral("q.txt"), "queued"}});
    Store store(m_server, remote({}));
    QStringList finals;
    auto engine = std::make_unique<XArchiveUpload>(&store);
    QObject receiver;
    recordFinals(engine.get(), &receiver, &finals);
    {
        // Start and stop are both issued inside the block, so the network thread comes to them
        // only when the scope ends and finds the run already stopped.
        DownloadTesting::NetworkThreadBlock block;
        engine->startUpload(files);
        engine->stopUpload();
    }
    QTRY_COMPARE(finals, QStringList{QStringLiteral("failed -901 Upload aborted")});
    engine.reset();
    QCoreApplication::processEvents();
    // Compared again after the engine is gone and the queued events are delivered, which would
    // bring a second final to light.
    QCOMPARE(finals, QStringList{QStringLiteral("failed -901 Upload aborted")});
    QCOMPARE(store.log(), QStringList());
}

QTEST_GUILESS_MAIN(TestXArchiveUpload)
#include "tst_xarchiveupload.moc"
