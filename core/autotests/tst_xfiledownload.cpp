/*
 * Drives XFileDownload against a local test server and checks what it reports, what it writes and
 * what it asks the server for. Downloads are started in the test's thread, the transfer runs on
 * the network thread and the checksum on a background pool; the signals return to a Recorder while
 * the QTRY macros turn the test's event loop. Data gathers in a file named like the target with
 * ".download" added, and becomes the target when the download completes. The server, the network
 * state and the captured log are shared, so init() and the tests reset what they rely on.
 */
#include "xdispatch.h"
#include "xdownloadlimit.h"
#include "xenvironment.h"
#include "xfiledownload.h"
#include "xfiledownloadprotocol.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include "downloadtesting.h"
#include "expiredlinktesting.h"
#include "logcapture.h"
#include "testcertificates.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

using namespace DownloadTesting;

namespace {

// A failed check in here marks the test as failed but returns only from this helper; the calling
// test runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// A null array when the file does not exist.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray data = file.readAll();
    // An existing but empty file must not look like one that does not exist, so a null result is
    // turned into an empty array that is not null.
    return data.isNull() ? QByteArray("") : data;
}

// What one download reported, received in the test's thread.
class Recorder : public QObject
{
public:
    // The Recorder is the context object of the connections, so signals sent from another thread
    // are queued to the thread that made it. The lists therefore need no lock, but they fill only
    // while that thread turns its event loop. Make it before startDownload(), or early signals are
    // lost.
    explicit Recorder(XFileDownload *download)
    {
        connect(download, &XFileDownload::downloadCompleted, this,
            [this](const QString &path) { completed.append(path); });
        connect(download, &XFileDownload::downloadFailed, this,
            [this](int code, const QString &message) {
                failed.append({code, message});
            });
        connect(download, &XFileDownload::freeSpaceRequired, this,
            [this](qint64 bytes) { freeSpace.append(bytes); });
        connect(download, &XFileDownload::downloadProgress, this,
            [this](qint64 received, qint64 total, bool verbose) {
                // Verbose reports are left out, so the two numbers below hold the last ordinary
                // report.
                if (verbose)
                    return;
                this->received = received;
                this->total = total;
            });
    }

    // Counts successes and failures together: a wait for 1 ends either way, and a download that
    // reports its end twice shows up as 2.
    int ends() const { return int(completed.size() + failed.size()); }

    QStringList completed;
    QList<QPair<int, QString>> failed;
    QList<qint64> freeSpace;
    // Stays -1 until the first report, which tells "nothing reported" from "0 bytes received".
    qint64 received = -1;
    qint64 total = -1;
};

// A time of day that the test sets and that may run on from there.
class FakeClock
{
public:
    // The count of readings starts again with the new time, so reads() tells whether a download
    // has looked at the clock since the change. The lock is needed because downloads read the time
    // on the network thread while the test sets it.
    void set(const QTime &time, bool running)
    {
        QMutexLocker locker(&m_mutex);
        m_base = time.msecsSinceStartOfDay();
        m_running = running;
        m_reads = 0;
        m_timer.start();
    }
    XDownloadLimit::Clock clock()
    {
        // The function keeps a pointer to this clock, so the clock must outlive the limit that
        // uses it. The tests declare it before their TestLimit, which is then destroyed first.
        return [this] {
            QMutexLocker locker(&m_mutex);
            ++m_reads;
            // Milliseconds since midnight: 10:30 is 37800000. A clock that is not running gives
            // the same value until the next set().
            return m_base + (m_running ? int(m_timer.elapsed()) : 0);
        };
    }
    // How often the time was read since it was last set: only downloads read it here.
    int reads()
    {
        QMutexLocker locker(&m_mutex);
        return m_reads;
    }

private:
    QMutex m_mutex;
    int m_base = 0;
    bool m_running = false;
    int m_reads = 0;
    QElapsedTimer m_timer;
};

// A limit of its own on the network thread, where its timer lives.
class TestLimit
{
public:
    // The lambda captures by reference, so it has to have run before the constructor returns, and
    // the limit is ready for use from then on. The clock is set before the setting is loaded, so
    // that the time windows are judged by the test's time from the start.
    explicit TestLimit(const QJsonObject &setting, FakeClock *clock = nullptr)
    {
        onNetworkThread([&] {
            limit = new XDownloadLimit;
            if (clock)
                limit->setClock(clock->clock());
            limit->loadSetting(setting);
        });
    }
    // Deleted on the network thread as well, because a timer must be stopped in the thread it
    // lives in. Declare a TestLimit before the download that uses it, so that the download goes
    // first.
    ~TestLimit()
    {
        onNetworkThread([this] { delete limit; });
    }
    XDownloadLimit *limit = nullptr;
};

// A download window from 10:00 to 11:00.
QJsonObject tenToEleven()
{
    return QJsonObject{{QStringLiteral("download_timing_switch"), true},
        {QStringLiteral("download_timing_list"),
            QJsonArray{QJsonObject{{QStringLiteral("download_start"), QStringLiteral("10:00")},
                {QStringLiteral("download_end"), QStringLiteral("11:00")}}}}};
}

// The idle time-out of the time-out tests.
constexpr int TimeoutMs = 150;

// Delivers the body slowly, so that a test can act during the transfer.
TestServer::Response slowResource(const QByteArray &data)
{
    // 500 bytes every 20 ms: a body of 20000 bytes takes 40 pieces or about 0.8 s, one of 40000
    // bytes about 1.6 s.
    TestServer::Response response = TestServer::resource(data);
    response.chunkSize = 500;
    response.chunkDelayMs = 20;
    return response;
}

// Lets every report already on its way arrive: the checksums on the pool end, the network thread
// runs what they handed back (twice: a step may post one more), and queued signals are delivered.
bool settle()
{
    // The order follows the way of a report: pool, network thread, test thread. Turned round, a
    // step could still post to a thread that was already waited for. A false result means that the
    // network thread did not run the steps, so callers check it.
    XDispatch::backgroundPool()->waitForDone();
    if (!onNetworkThread([] {}) || !onNetworkThread([] {}))
        return false;
    // After this, a check such as ends() == 0 means that nothing was reported, not that a report
    // is still queued.
    QCoreApplication::sendPostedEvents();
    return true;
}

// Verifies slowly: the checksum runs until it is stopped.
class SlowVerifyDownload : public XFileDownload
{
public:
    using XFileDownload::XFileDownload;
    // Set by the thread that computes the checksum and read by the test's thread, hence atomic.
    std::atomic<bool> verifying{false};

    // Holds the verification open until the download sets `stop`, and then returns an empty string
    // in place of a checksum. The 5 s bound keeps a stop that never comes from hanging the test:
    // the real checksum is then computed.
    QString md5OfFile(const QString &path, qint64 size, std::atomic<bool> &stop,
        ProgressFunction progress) override
    {
        verifying.store(true);
        QElapsedTimer timer;
        timer.start();
        while (!stop.load() && timer.elapsed() < 5000)
            QThread::msleep(5);
        return stop.load() ? QString() : XFileDownload::md5OfFile(path, size, stop, progress);
    }
};

// A volume that does not tell its free space, as in a chroot whose mounts are not visible.
class UnknownSpaceDownload : public XFileDownload
{
public:
    using XFileDownload::XFileDownload;
    // Shows that the download did ask for the free space, so that its success is not due to a
    // check that was left out.
    std::atomic<int> asked{0};

    qint64 freeSpace(const QString &) override
    {
        ++asked;
        return -1;
    }
};

// Reports a file of `total` bytes and delivers `data`, then ends with code 0.
class ScriptedProtocol : public XFileDownloadProtocol
{
public:
    ScriptedProtocol(qint64 total, const QByteArray &data) : m_total(total), m_data(data) { }

    bool requiresNetwork() const override { return false; }
    bool isRunning() const override { return m_running; }
    void setLimit(XDownloadLimit *) override { }
    // The signals are posted and not sent from within start(), so the caller has returned from
    // start() before the first one arrives, as with a real transfer.
    void start(const QUrl &, qint64) override
    {
        m_running = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The size is announced before the data, and m_running is cleared before
                // finished(), so whoever handles the end already finds the protocol idle.
                Q_EMIT started(0, m_total);
                Q_EMIT readyRead();
                m_running = false;
                Q_EMIT finished(0, QString());
            },
            Qt::QueuedConnection);
    }
    void abort() override
    {
        // The flag is read and cleared in one step: an abort when nothing runs sends no signal,
        // and a second abort sends no second end.
        if (std::exchange(m_running, false))
            Q_EMIT finished(int(XFileDownload::ErrorAborted), QStringLiteral("download aborted"));
    }
    // Completed once the data has been read out. readAll() hands it over a single time; a further
    // call gets an empty array.
    bool isCompleted() const override { return m_data.isEmpty(); }
    QByteArray readAll() override { return std::exchange(m_data, QByteArray()); }

private:
    bool m_running = false;
    qint64 m_total;
    QByteArray m_data;
};

} // namespace

class TestXFileDownload : public QObject
{
    Q_OBJECT

private:
    TestServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The 5000 bytes that many rows count on: a resume at 2000 leaves 3000 to come, and
    // "bytes=5000-" asks for what lies behind the end.
    const QByteArray m_file = content(5000);

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QUrl url(const QString &path = QStringLiteral("/file")) const { return m_server.url(path); }

    static void setAccessible(bool accessible) { DownloadTesting::setAccessible(accessible); }

private Q_SLOTS:
    void initTestCase()
    {
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
        QVERIFY(XNetworkContext::instance());
        LogCapture::install();
        // Whatever the machine's own network, downloads here talk to 127.0.0.1 only.
        setAccessible(true);
        QVERIFY(m_server.start());
    }

    // The request list starts empty for each test and row, so tests can compare requestCount()
    // with plain numbers such as 0 or 1.
    void init()
    {
        m_server.clearResponses();
        m_server.clearRequests();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void completes_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<bool>("resume");
        QTest::addColumn<QByteArray>("temporary"); // null: no temporary file beforehand
        QTest::addColumn<QByteArray>("target"); // null: no target file beforehand
        QTest::addColumn<QByteArray>("range"); // the request's "Range" header
        QTest::addColumn<QByteArray>("result");

        const QByteArray md5 = XS::md5(m_file);
        const TestServer::Response resource = TestServer::resource(m_file);
        // Without a length the download cannot know the size beforehand; the end of the answer is
        // the end of the file.
        TestServer::Response noLength = TestServer::text(m_file);
        noLength.contentLength = false;

        QTest::newRow("whole file without md5") << resource << QString() << true << QByteArray()
                                                << QByteArray() << QByteArray() << m_file;
        QTest::newRow("md5 matches") << resource << QString::fromLatin1(md5) << true << QByteArray()
                                     << QByteArray() << QByteArray() << m_file;
        QTest::newRow("md5 in upper case matches")
            << resource << QString::fromLatin1(md5.toUpper()) << true << QByteArray()
            << QByteArray() << QByteArray() << m_file;
        QTest::newRow("no content-length")
            << noLength << QString::fromLatin1(md5) << true << QByteArray() << QByteArray()
            << QByteArray() << m_file;
        // 2000 bytes are there already, so only the rest is requested. The checksum covers the
        // whole file and would fail if the two parts did not join exactly.
        QTest::newRow("resumes the temporary file")
            << resource << QString::fromLatin1(md5) << true << m_file.left(2000) << QByteArray()
            << QByteArray("bytes=2000-") << m_file;
        // The old bytes are all Z, which would show in the result if they were kept. No "Range"
        // header may be sent either.
        QTest::newRow("without resume the temporary file is discarded")
            << resource << QString() << false << QByteArray(2000, 'Z') << QByteArray()
            << QByteArray() << m_file;
        // The server answers with the whole file although it was asked to go on from byte 7000.
        // The old file is longer than the new one: if it were only overwritten, 2000 bytes of Z
        // would remain behind the 5000 good ones.
        QTest::newRow("range ignored by server: old bytes cut off")
            << TestServer::text(m_file) << QString::fromLatin1(md5) << true << QByteArray(7000, 'Z')
            << QByteArray() << QByteArray("bytes=7000-") << m_file;
        // The temporary file is whole, so the server has nothing to send from byte 5000 on and
        // answers 416. Since its length equals the size of the resource, this is a success, and
        // the checksum confirms it.
        QTest::newRow("already complete: 416 at the full length")
            << resource << QString::fromLatin1(md5) << true << m_file << QByteArray()
            << QByteArray("bytes=5000-") << m_file;
        QTest::newRow("existing target replaced")
            << resource << QString() << true << QByteArray() << QByteArray("old target")
            << QByteArray() << m_file;
        QTest::newRow("empty file")
            << TestServer::text(QByteArray()) << QString() << true << QByteArray() << QByteArray()
            << QByteArray() << QByteArray("");
    }

    void completes()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(QString, md5);
        QFETCH(bool, resume);
        QFETCH(QByteArray, temporary);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, result);

        m_server.setResponse(QStringLiteral("/file"), response);
        const QString targetPath = path(QStringLiteral("sub/file.bin"));
        const QString temporaryPath = targetPath + QStringLiteral(".download");
        QVERIFY(XS::makePath(path(QStringLiteral("sub"))));
        // Null means that there is no such file; an empty array that is not null would ask for an
        // empty one.
        if (!temporary.isNull())
            writeFile(temporaryPath, temporary);
        if (!target.isNull())
            writeFile(targetPath, target);

        XFileDownload download;
        Recorder recorder(&download);
        download.startDownload(url(), targetPath, md5, resume);
        QTRY_COMPARE(recorder.ends(), 1);

        QCOMPARE(recorder.failed, (QList<QPair<int, QString>>()));
        QCOMPARE(recorder.completed, QStringList{targetPath});
        QCOMPARE(readFile(targetPath), result);
        QVERIFY(!QFile::exists(temporaryPath));
        // A request without the header gives an empty value, which is what the rows without a
        // resume expect.
        QTEST(m_server.lastRequest().header("Range"), "range");
        // Compared only where the whole body came in one answer and is not empty; a resumed
        // download receives less than the file's size.
        if (!result.isEmpty() && !m_server.lastRequest().hasHeader("Range")) {
            QCOMPARE(recorder.received, qint64(result.size()));
        }
    }

    // A server that floods one transfer, a call or a download, still serves another to it whole:
    // Qt's HTTP thread reads such an answer without turning its event loop, and every download
    // has a thread of its own. Over TLS, where header lines end the flood at their bound, the
    // flood may end first, never as a success.
    void floodHoldsNoOtherTransferOfItsServer_data()
    {
        QTest::addColumn<TestServer::Response>("flood");
        QTest::addColumn<bool>("floodIsDownload"); // else a call
        QTest::addColumn<bool>("otherIsDownload"); // else a call
        QTest::addColumn<bool>("tls");

        // Five pairings, once plain and once over TLS: ten rows. The flags tell which side is a
        // download and which is a call.
        for (const bool tls : {false, true}) {
            const char *over = tls ? ", over TLS" : "";
            QTest::addRow("a download beside a call answered by header lines without end%s", over)
                << TestServer::headerFlood() << false << true << tls;
            QTest::addRow("a download beside a call answered by 1-byte chunks%s", over)
                << TestServer::chunkFlood() << false << true << tls;
            QTest::addRow("a call beside a download answered by header lines without end%s", over)
                << TestServer::headerFlood() << true << false << tls;
            QTest::addRow("a call beside a download answered by 1-byte chunks%s", over)
                << TestServer::chunkFlood() << true << false << tls;
            QTest::addRow("a download beside a download answered by 1-byte chunks%s", over)
                << TestServer::chunkFlood() << true << true << tls;
        }
    }

    void floodHoldsNoOtherTransferOfItsServer()
    {
        QFETCH(TestServer::Response, flood);
        QFETCH(bool, floodIsDownload);
        QFETCH(bool, otherIsDownload);
        QFETCH(bool, tls);
        // Made in each row but started only for TLS; `server` points to the one in use, so the
        // rest of the test need not know which it is.
        TestServer tlsServer;
        TestServer *server = &m_server;
        // Held outside the block below, so the certificates last until the end of the test and not
        // only while the server starts.
        std::unique_ptr<TestCertificates> certificates;
        if (tls) {
            if (!QSslSocket::supportsSsl())
                QSKIP("no TLS backend");
            certificates = std::make_unique<TestCertificates>();
            QVERIFY(certificates->isValid());
            certificates->trustByDefault();
            const TestCertificates::Identity identity
                = certificates->identity(TestCertificates::Valid);
            QVERIFY(tlsServer.startTls(identity.certificate, identity.key));
            server = &tlsServer;
        }
        // Far past anything the other transfer needs: the flood only ends when the test ends it.
        constexpr int FloodMs = 120000;
        constexpr int WaitMs = 60000;
        server->setResponse(QStringLiteral("/flood"), flood);
        // With slowResource() these 20000 bytes take about 0.8 s, so the flood and the other
        // transfer really run side by side.
        const QByteArray data = content(20000);
        server->setResponse(QStringLiteral("/file"), slowResource(data));

        XFileDownload floodDownload;
        floodDownload.setTimeout(FloodMs);
        Recorder floodRecorder(&floodDownload);
        auto floodCall
            = QSharedPointer<XNetworkCall>::create(server->url(QStringLiteral("/flood")), this);
        floodCall->setDeadline(FloodMs);
        // No retries: a flood that ends must stay ended and not come back as a second request,
        // since the active requests are counted.
        floodCall->setMaxRetries(0);
        std::atomic<int> floodCallEnds{0};
        std::atomic<int> floodCallCode{0};
        if (floodIsDownload) {
            floodDownload.startDownload(
                server->url(QStringLiteral("/flood")), path(QStringLiteral("flood")));
        } else {
            // The callback writes to local variables, so the test may not finish while the call
            // can still run it; the wait for its end further down sees to that.
            floodCall->execute([&](int code, const QString &, const QByteArray &) {
                floodCallCode.store(code);
                ++floodCallEnds;
            });
        }
        // The other transfer starts only when the flood has reached the server, or it might be
        // served before there is anything to hold it up.
        QTRY_COMPARE_WITH_TIMEOUT(server->activeRequests(), 1, WaitMs);

        // The Recorder holds -1 before the first report; the maximum turns this into 0 bytes.
        const qint64 floodBefore = qMax<qint64>(0, floodRecorder.received);
        if (otherIsDownload) {
            XFileDownload other;
            // Qt's transfer time-out is not what the row is about.
            other.setTimeout(WaitMs);
            Recorder recorder(&other);
            other.startDownload(server->url(QStringLiteral("/file")), path(QStringLiteral("file")));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, WaitMs);
            QCOMPARE(recorder.failed, (QList<QPair<int, QString>>()));
            QCOMPARE(readFile(path(QStringLiteral("file"))), data);
        } else {
            // Starts with code 1, so an outcome that was never written cannot pass for success,
            // which is 0.
            auto outcome = std::make_shared<std::pair<int, QByteArray>>(1, QByteArray());
            auto call
                = QSharedPointer<XNetworkCall>::create(server->url(QStringLiteral("/echo")), this);
            call->setDeadline(WaitMs);
            call->setMaxRetries(0);
            bool ended = false;
            call->execute([outcome, &ended](int code, const QString &, const QByteArray &body) {
                *outcome = {code, body};
                ended = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(ended, WaitMs);
            QCOMPARE(outcome->first, 0);
            QVERIFY(outcome->second.contains("/echo"));
        }
        // Served while the flood still ran, and with the flood's pace as the clock, at once: a
        // transfer held behind it waits while Qt's HTTP thread fills the flood's read buffer,
        // 384 KiB at a time, twice or more.
        if (!tls)
            QCOMPARE(floodRecorder.ends() + floodCallEnds.load(), 0);
        // How much the flood received while the other transfer ran. If that one had waited for two
        // fills of the read buffer, this would be 768 KiB, above the bound of 512 KiB; a single
        // fill of 384 KiB stays below it. With a call as the flood the Recorder reports nothing
        // and the value is 0.
        const qint64 floodDuring = qMax<qint64>(0, floodRecorder.received) - floodBefore;
        QVERIFY2(floodDuring < 512 * 1024, qPrintable(QString::number(floodDuring)));

        if (floodIsDownload)
            floodDownload.stopDownload();
        else
            floodCall->abort();
        // Only one of the two floods was started, so the sum is 1 whether it ended by the stop
        // just made or, over TLS, before it.
        QTRY_COMPARE_WITH_TIMEOUT(floodRecorder.ends() + floodCallEnds.load(), 1, WaitMs);
        QCOMPARE(floodRecorder.completed, QStringList());
        if (!floodIsDownload)
            QVERIFY(floodCallCode.load() != 0);
        // Its connection went with it.
        QTRY_COMPARE_WITH_TIMEOUT(server->activeRequests(), 0, WaitMs);
    }

    void failures_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<QString>("source"); // a path of the server, or a URL that is not valid
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QByteArray>("temporary"); // null: none beforehand
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // "*": any text
        QTest::addColumn<QByteArray>("left"); // the temporary file afterwards, null: gone

        const TestServer::Response resource = TestServer::resource(m_file);
        const QString target = QStringLiteral("file.bin");
        TestServer::Response dropped = TestServer::resource(m_file);
        // 1000 of the 5000 announced bytes arrive before the connection closes.
        dropped.dropAfter = 1000;

        // All bytes arrive but do not match. The temporary file goes, because a resume would only
        // continue a file that is already wrong.
        QTest::newRow("md5 mismatch: temporary file removed")
            << resource << QStringLiteral("/file") << target
            << QString::fromLatin1(XS::md5(QByteArray("other"))) << QByteArray()
            << int(XFileDownload::ErrorInvalid) << QStringLiteral("invalid md5") << QByteArray();
        // Errors of Qt's network layer are reported as their negated number, so 404 comes as -203.
        // What was downloaded before is kept for another try.
        QTest::newRow("404: temporary file kept")
            << TestServer::text("missing", 404) << QStringLiteral("/file") << target << QString()
            << m_file.left(1000) << -int(QNetworkReply::ContentNotFoundError) << QStringLiteral("*")
            << m_file.left(1000);
        // The old file has 6000 bytes, the resource 5000. Again the answer is 416, but here the
        // lengths differ, so the file cannot be the complete one and is removed. The code is the
        // plain HTTP status and not a negated one.
        QTest::newRow("416 with another length: temporary file removed")
            << resource << QStringLiteral("/file") << target << QString() << QByteArray(6000, 'Z')
            << 416 << QStringLiteral("Range Not Satisfiable") << QByteArray();
        QTest::newRow("connection dropped: received bytes kept")
            << dropped << QStringLiteral("/file") << target << QString() << QByteArray()
            << -int(QNetworkReply::RemoteHostClosedError) << QStringLiteral("*")
            << m_file.left(1000);
        QTest::newRow("invalid url")
            << resource << QStringLiteral("http://exa mple/") << target << QString() << QByteArray()
            << int(XFileDownload::ErrorInvalid) << QStringLiteral("source url is invalid: *")
            << QByteArray();
        QTest::newRow("empty target")
            << resource << QStringLiteral("/file") << QString() << QString() << QByteArray()
            << int(XFileDownload::ErrorInvalid) << QStringLiteral("target path is empty")
            << QByteArray();
        // "plain" is a regular file that the test writes first, so no folder can be made below it.
        QTest::newRow("folder cannot be made: parent is a file")
            << resource << QStringLiteral("/file") << QStringLiteral("plain/sub/file.bin")
            << QString() << QByteArray() << int(XFileDownload::ErrorFile)
            << QStringLiteral("can't open file") << QByteArray();
    }

    void failures()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, md5);
        QFETCH(QByteArray, temporary);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QByteArray, left);

        m_server.setResponse(QStringLiteral("/file"), response);
        writeFile(path(QStringLiteral("plain")), "a regular file");
        const QString targetPath = target.isEmpty() ? QString() : path(target);
        const QString temporaryPath = path(target) + QStringLiteral(".download");
        if (!temporary.isNull())
            writeFile(temporaryPath, temporary);
        // A source that starts with a slash is a path on the test server. Anything else is parsed
        // strictly, so that Qt rejects the bad address instead of repairing it.
        const QUrl sourceUrl
            = source.startsWith(QLatin1Char('/')) ? url(source) : QUrl(source, QUrl::StrictMode);

        XFileDownload download;
        Recorder recorder(&download);
        download.startDownload(sourceUrl, targetPath, md5, true);
        QTRY_COMPARE(recorder.ends(), 1);

        QCOMPARE(recorder.completed, QStringList());
        QCOMPARE(recorder.failed.constFirst().first, code);
        const QString text = recorder.failed.constFirst().second;
        // A trailing asterisk stands for any ending: "source url is invalid: *" compares only the
        // part before it, and "*" alone accepts every text.
        if (message.endsWith(QLatin1Char('*')))
            QVERIFY2(text.startsWith(message.chopped(1)), qPrintable(text));
        else
            QCOMPARE(text, message);
        QCOMPARE(readFile(temporaryPath), left);
        if (!targetPath.isEmpty())
            QVERIFY(!QFile::exists(targetPath));
        // None of these failures is about space, so none may ask the user to free some.
        QVERIFY(recorder.freeSpace.isEmpty());
    }

    void failureLogMasksQuery()
    {
        m_server.setResponse(QStringLiteral("/file"), TestServer::text("missing", 404));
        // Cleared right before the download, so that the count of failure lines below covers this
        // download alone.
        LogCapture::clear();
        XFileDownload download;
        Recorder recorder(&download);
        download.startDownload(url(QStringLiteral("/file?token=s3cr3t")),
            path(QStringLiteral("file.bin")), QString(), true);
        QTRY_COMPARE(recorder.ends(), 1);
        QCOMPARE(recorder.failed.constFirst().first, -int(QNetworkReply::ContentNotFoundError));

        const QStringList messages = LogCapture::messages();
        // Exactly one failure line must be there. Without this check a download that logs nothing
        // would also pass the search for the token.
        QCOMPARE(messages.filter(QStringLiteral("[FAIL] download failed")).size(), 1);
        QVERIFY2(messages.filter(QStringLiteral("s3cr3t")).isEmpty(),
            qPrintable(messages.join(QLatin1Char('\n'))));
    }

    void expiredLinkStaysMasked_data() { ExpiredLinkTesting::addRows(); }

    // Qt's error text quotes the link as it fetched it: neither its decoded blanks nor a
    // redirect let the signature through to the log or the message the window logs again.
    void expiredLinkStaysMasked()
    {
        QFETCH(QString, link);
        const QUrl source = ExpiredLinkTesting::serve(m_server, link, QStringLiteral("/dl"));
        LogCapture::clear();
        XFileDownload download;
        Recorder recorder(&download);
        download.startDownload(source, path(QStringLiteral("setup.so")), QString(), true);
        QTRY_COMPARE(recorder.ends(), 1);

        // Shows first that the request got as far as the file that refuses it. An earlier failure
        // would have another error text and would leave the masking untested.
        QCOMPARE(m_server.lastRequest().path,
            ExpiredLinkTesting::filePath(QStringLiteral("/dl")).toLatin1());
        QCOMPARE(recorder.failed.constFirst().first, -int(QNetworkReply::ContentAccessDenied));
        QCOMPARE(LogCapture::count(QStringLiteral("[FAIL] download failed")), 1);
        ExpiredLinkTesting::verifyMasked(
            m_server, link, QStringLiteral("/dl"), recorder.failed.constFirst().second);
    }

    void longLinkIsCutInLogAndMessage_data()
    {
        // Three ways to end: completed (code 0), refused by the server, and stopped by the size
        // bound. Each writes a different line, and each line holds the link.
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<qint64>("maxSize"); // 0: no bound
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");

        QTest::newRow("downloaded") << TestServer::resource(m_file) << qint64(0) << 0
                                    << QStringLiteral("[DOWNLOADED] http://127.0.0.1:");
        QTest::newRow("server error") << TestServer::text("missing", 404) << qint64(0)
                                      << -int(QNetworkReply::ContentNotFoundError)
                                      << QStringLiteral("[FAIL] download failed, error:");
        QTest::newRow("larger than the bound")
            << TestServer::resource(m_file) << qint64(1000) << int(XFileDownload::ErrorTooLarge)
            << QStringLiteral("[FAIL] download larger than 1000 bytes, stopped: http://127.0.0.1:");
    }

    // Download links come from servers: however long, the log and the failure message (which the
    // window logs again) hold them cut, without the query's values.
    void longLinkIsCutInLogAndMessage()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(qint64, maxSize);
        QFETCH(int, code);
        QFETCH(QString, line);

        // 50004 characters of path. The server has to know the whole of it, since the request
        // itself is sent uncut; only the texts are shortened.
        const QString route = QStringLiteral("/dl/") + QString(50000, u'p');
        m_server.setResponse(route, response);
        const QString secret = QStringLiteral("Sig0123456789Secret");
        const QString target = path(QStringLiteral("file.bin"));
        LogCapture::clear();
        XFileDownload download;
        if (maxSize > 0)
            download.setMaxSize(maxSize);
        Recorder recorder(&download);
        download.startDownload(
            url(route + QStringLiteral("?token=") + secret), target, QString(), true);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 20000);

        QCOMPARE(m_server.lastRequest().path, route.toLatin1());
        if (code == 0) {
            QCOMPARE(recorder.completed, QStringList{target});
        } else {
            QCOMPARE(recorder.failed.constFirst().first, code);
            const QString message = recorder.failed.constFirst().second;
            // The bound leaves room for words around the excerpt, while a link left whole would
            // add its 50004 characters.
            QVERIFY2(message.size() <= 3 * XLogger::ExcerptChars,
                qPrintable(
                    message.left(80) + QStringLiteral("... ") + QString::number(message.size())));
            QVERIFY2(!message.contains(secret), qPrintable(message));
        }
        const QStringList messages = LogCapture::messages();
        QCOMPARE(messages.filter(line).size(), 1);
        // All captured lines are checked, not only the expected one, because the link could slip
        // out through another. The target's length is allowed on top, as a line may name the
        // target too.
        for (const QString &message : messages) {
            QVERIFY2(message.size() <= 3 * XLogger::ExcerptChars + target.size(),
                qPrintable(
                    message.left(80) + QStringLiteral("... ") + QString::number(message.size())));
            QVERIFY2(!message.contains(secret), qPrintable(message.left(200)));
        }
    }

    // The target's file name comes from a server too: a long path is cut in the failure line
    // like any server text.
    void longTargetPathIsCutInTheLog()
    {
        m_server.setResponse(QStringLiteral("/missing"), TestServer::text("missing", 404));
        // Long as a whole, but each part stays below the usual limit of 255 for one name: the file
        // name has 243 characters, and 252 with ".download".
        const QString folder = path(QString(100, u'f'));
        QVERIFY(QDir().mkpath(folder));
        const QString name = QString(240, u'n') + QStringLiteral(".so");
        const QString target = folder + u'/' + name;
        // Keeps the test meaningful: if the excerpt length grew past this path, nothing would be
        // cut and the checks below would not fit.
        QVERIFY(target.size() > XLogger::ExcerptChars);
        LogCapture::clear();
        XFileDownload download;
        Recorder recorder(&download);
        download.startDownload(url(QStringLiteral("/missing")), target, QString(), true);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 20000);
        const QStringList failed
            = LogCapture::messages().filter(QStringLiteral("[FAIL] download failed"));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(!failed.constFirst().contains(name), qPrintable(failed.constFirst()));
        // The cut path keeps its first ExcerptChars characters, followed by three dots and its
        // full length, so a reader can see that something was left out.
        QVERIFY2(failed.constFirst().contains(QStringLiteral("-> %1... (%2 characters)")
                                                  .arg(target.left(XLogger::ExcerptChars))
                                                  .arg(target.size())),
            qPrintable(failed.constFirst()));
    }

    // A transfer that ends well but short of the size it announced is no complete file.
    void shortTransferFails()
    {
        const QString target = path(QStringLiteral("file.bin"));
        // The protocol announces 5000 bytes, delivers 3000 and still ends with code 0. No checksum
        // is given, so only the comparison of the sizes can catch it.
        XFileDownload download(
            [this](XFileDownload *) { return new ScriptedProtocol(5000, m_file.left(3000)); });
        Recorder recorder(&download);
        download.startDownload(QUrl(QStringLiteral("scripted:file")), target, QString(), true);
        QTRY_COMPARE(recorder.ends(), 1);
        QCOMPARE(recorder.failed.constFirst(),
            qMakePair(int(XFileDownload::ErrorInvalid),
                QStringLiteral("incomplete download: 3000 of 5000 bytes")));
        QVERIFY(!QFile::exists(target));
        // Kept, so that a resume continues it.
        QCOMPARE(readFile(target + QStringLiteral(".download")), m_file.left(3000));
    }

    // The stop of a download, or the end of its object as when the program ends, keeps what
    // arrived; the next download continues from there.
    void resumesAfterStop_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stopped") << false;
        QTest::newRow("object destroyed mid-transfer") << true;
    }

    void resumesAfterStop()
    {
        QFETCH(bool, destroy);
        const QByteArray data = content(40000);
        m_server.setResponse(QStringLiteral("/file"), slowResource(data));
        const QString target = path(QStringLiteral("file.bin"));
        const QString md5 = QString::fromLatin1(XS::md5(data));

        auto first = std::make_unique<XFileDownload>();
        Recorder stopped(first.get());
        first->startDownload(url(), target, md5, true);
        // Waits until something worth keeping has arrived. At 500 bytes every 20 ms most of the
        // 40000 bytes are then still to come, so the stop falls into the middle of the transfer.
        QTRY_VERIFY(stopped.received >= 3000);
        if (destroy) {
            // The file is read straight after this without waiting, so the destructor must not
            // return before what arrived is in the file. No end signal is awaited here.
            first.reset();
        } else {
            first->stopDownload();
            QTRY_COMPARE(stopped.ends(), 1);
            QCOMPARE(stopped.failed.constFirst(),
                qMakePair(int(XFileDownload::ErrorAborted), QStringLiteral("download aborted")));
        }
        QVERIFY(stopped.completed.isEmpty());
        const QByteArray kept = readFile(target + QStringLiteral(".download"));
        // Only a range can be checked, because more data may arrive between the last report and
        // the stop. It must be an unbroken beginning of the file, or the resume would join the
        // wrong parts.
        QVERIFY(kept.size() >= 3000 && kept.size() < data.size());
        QCOMPARE(kept, data.left(kept.size()));

        m_server.setResponse(QStringLiteral("/file"), TestServer::resource(data));
        XFileDownload second;
        Recorder resumed(&second);
        second.startDownload(url(), target, md5, true);
        QTRY_COMPARE(resumed.ends(), 1);
        QCOMPARE(resumed.completed, QStringList{target});
        // The second download asks for exactly the byte after the kept ones; a smaller number
        // would repeat data, a larger one would leave a gap.
        QCOMPARE(m_server.lastRequest().header("Range"),
            "bytes=" + QByteArray::number(kept.size()) + '-');
        QCOMPARE(readFile(target), data);
    }

    void idleTimeout_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("atLeastMs"); // before the failure
        QTest::addColumn<QByteArray>("left");

        // Sends 1000 bytes and then keeps the connection open without a word, so that only the
        // time-out can end the download.
        TestServer::Response silent = TestServer::resource(m_file);
        silent.stallAfter = 1000;
        // The first wait for data is twice the time-out.
        QTest::newRow("no answer at all") << TestServer::stalled() << 2 * TimeoutMs << QByteArray();
        QTest::newRow("silent after some data") << silent << TimeoutMs << m_file.left(1000);
    }

    void idleTimeout()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(int, atLeastMs);
        m_server.setResponse(QStringLiteral("/file"), response);
        const QString target = path(QStringLiteral("file.bin"));

        XFileDownload download;
        Recorder recorder(&download);
        download.setTimeout(TimeoutMs);
        // Started before the download, so the measured time cannot be shorter than the wait
        // itself. There is no upper bound, since a busy machine may take longer.
        QElapsedTimer timer;
        timer.start();
        download.startDownload(url(), target, QString(), true);
        QTRY_COMPARE(recorder.ends(), 1);

        QVERIFY(timer.elapsed() >= atLeastMs);
        QCOMPARE(recorder.failed.constFirst(),
            qMakePair(int(XFileDownload::ErrorTimeout), QStringLiteral("download timeouted")));
        QTEST(readFile(target + QStringLiteral(".download")), "left");
    }

    // A file larger than the bound stops there and leaves nothing behind; the bound's own size
    // is taken.
    void maxSize_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<qint64>("bound"); // -1: the default
        QTest::addColumn<bool>("taken");

        // 1 MiB, or 1048576 bytes.
        constexpr qint64 Bound = 1 << 20;
        QTest::newRow("announced above the bound")
            << TestServer::huge(qint64(1) << 30) << Bound << false;
        QTest::newRow("endless body") << TestServer::endless() << Bound << false;
        // 1048577 bytes with no length announced: the download can notice the excess only by
        // counting what arrives.
        TestServer::Response unannounced = TestServer::huge(Bound + 1);
        unannounced.contentLength = false;
        QTest::newRow("one byte above, no length") << unannounced << Bound << false;
        QTest::newRow("exactly the bound") << TestServer::huge(Bound) << Bound << true;
        // No bound is set in this row, so the default one has to be in force without any call. The
        // size is announced, so the download need not receive all of it to fail.
        QTest::newRow("announced above the default bound")
            << TestServer::huge(XFileDownload::DefaultMaxSize + 1) << qint64(-1) << false;
        // Zero switches the bound off, rather than forbidding each byte.
        QTest::newRow("no bound when set to 0") << TestServer::huge(Bound + 1) << qint64(0) << true;
    }

    void maxSize()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(qint64, bound);
        QFETCH(bool, taken);
        m_server.setResponse(QStringLiteral("/file"), response);
        const QString target = path(QStringLiteral("file.bin"));

        XFileDownload download;
        QCOMPARE(download.maxSize(), XFileDownload::DefaultMaxSize);
        if (bound >= 0)
            download.setMaxSize(bound);
        // The bound that applies, used for the getter and again for the number in the log line.
        const qint64 inForce = bound >= 0 ? bound : XFileDownload::DefaultMaxSize;
        QCOMPARE(download.maxSize(), inForce);
        Recorder recorder(&download);
        download.startDownload(url(), target, QString(), true);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 10000);
        if (taken) {
            QCOMPARE(recorder.completed, QStringList{target});
            QCOMPARE(QFileInfo(target).size(), response.fillerSize);
            return;
        }
        QCOMPARE(recorder.completed, QStringList());
        QCOMPARE(recorder.failed.constFirst().first, int(XFileDownload::ErrorTooLarge));
        QVERIFY(!QFileInfo::exists(target));
        // Unlike after a broken connection, nothing is kept: a resume would only run into the same
        // bound again.
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".download")));
        QVERIFY(LogCapture::contains(
            QStringLiteral("[FAIL] download larger than %1 bytes").arg(inForce)));
    }

    // Switched off after a short time-out: the stall outlasts that time-out many times over.
    void noTimeoutWhenSwitchedOff()
    {
        m_server.setResponse(QStringLiteral("/file"), TestServer::stalled());
        XFileDownload download;
        Recorder recorder(&download);
        // Two calls on purpose: the 0 must take back the time-out set just before it.
        download.setTimeout(TimeoutMs);
        download.setTimeout(0);
        download.startDownload(url(), path(QStringLiteral("file.bin")), QString(), true);
        QTRY_COMPARE(m_server.requestCount(), 1);
        // 900 ms, three times the 300 ms after which the first wait would have ended the download.
        QTest::qWait(6 * TimeoutMs); // the first wait for data is twice the time-out
        QVERIFY(settle());
        QCOMPARE(recorder.ends(), 0);
        download.stopDownload();
        QTRY_COMPARE(recorder.ends(), 1);
        QCOMPARE(recorder.failed.constFirst().first, int(XFileDownload::ErrorAborted));
    }

    // The idle time-out starts again at every byte: a server that trickles is ended by the
    // lowest pace instead, with what came kept for a resume; a fair pace is not.
    void lowestPace_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ends");

        // 50 bytes a second, each pause well within the idle time-out.
        TestServer::Response trickled = TestServer::resource(m_file);
        // One byte every 20 ms: all 5000 would take 100 s, and no pause comes near the idle
        // time-out of 150 ms.
        trickled.chunkSize = 1;
        trickled.chunkDelayMs = 20;
        QTest::newRow("one byte at a time") << trickled << m_file << true;
        const QByteArray larger = content(200000);
        TestServer::Response paced = TestServer::resource(larger);
        // 4096 bytes every 20 ms is about 200000 bytes a second. The body takes about 1 s, so the
        // pace is measured over several spans of 300 ms before the file is complete.
        paced.chunkSize = 4096;
        paced.chunkDelayMs = 20;
        QTest::newRow("steady pace far above the lowest") << paced << larger << false;
    }

    void lowestPace()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(QByteArray, data);
        QFETCH(bool, ends);
        m_server.setResponse(QStringLiteral("/file"), response);
        const QString target = path(QStringLiteral("file.bin"));

        XFileDownload download;
        Recorder recorder(&download);
        download.setTimeout(TimeoutMs);
        // At least 2000 bytes a second over 300 ms, that is 600 bytes in each span. The trickle
        // brings about 15, the steady sender about 60000.
        download.setMinimumPace(2000, 300);
        download.startDownload(url(), target, QString(), true);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 10000);
        if (!ends) {
            QCOMPARE(recorder.completed, QStringList{target});
            QCOMPARE(readFile(target), data);
            return;
        }
        QCOMPARE(recorder.failed.constFirst(),
            qMakePair(int(XFileDownload::ErrorTimeout), QStringLiteral("download too slow")));
        QVERIFY(LogCapture::contains(
            QStringLiteral("[FAIL] download slower than 2000 bytes/s over 300 ms, stopped:")));
        // What came before the stop must be the beginning of the file, so that a resume can go on
        // from there.
        const QByteArray left = readFile(target + QStringLiteral(".download"));
        QVERIFY(left.size() < data.size());
        QCOMPARE(left, data.left(left.size()));
        QVERIFY(!QFileInfo::exists(target));
    }

    // The rate is held by deferring reads, and the last bytes are not lost to a deferred save.
    void rateLimit_data()
    {
        QTest::addColumn<bool>("contentLength");
        QTest::newRow("with content-length") << true;
        QTest::newRow("without content-length") << false;
    }

    void rateLimit()
    {
        QFETCH(bool, contentLength);
        // 600000 bytes at 1000 per ms need 600 ms.
        constexpr qint64 Rate = 1000; // bytes per ms
        // Above 128 KiB: smaller replies are read whole by the access manager.
        const QByteArray data = content(600000);
        TestServer::Response response = TestServer::text(data);
        response.contentLength = contentLength;
        // Sent 16 times faster than the rate, but spread out: a body that arrives whole before
        // the access manager applies the receive buffer could not be held back at all.
        response.chunkSize = 32768;
        // 32768 bytes every 2 ms, against the 2000 that the rate allows in that time.
        response.chunkDelayMs = 2;
        m_server.setResponse(QStringLiteral("/file"), response);
        const QString target = path(QStringLiteral("file.bin"));

        TestLimit limit(QJsonObject{
            {QStringLiteral("download_max_switch"), true}, {QStringLiteral("download_max"), Rate}});
        XFileDownload download;
        Recorder recorder(&download);
        download.setLimit(limit.limit, false);
        QElapsedTimer timer;
        timer.start();
        // The checksum shows that holding back reads neither lost nor repeated any bytes.
        download.startDownload(url(), target, QString::fromLatin1(XS::md5(data)), true);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 10000);
        const qint64 elapsed = timer.elapsed();

        QCOMPARE(recorder.completed, QStringList{target});
        QCOMPARE(readFile(target), data);
        // Without a length the access manager reads what is left at once when the server
        // closes: only the bytes count there.
        if (!contentLength)
            return;
        // Only the lower bound is the limit's: a loaded machine may take longer.
        const qint64 expected = data.size() / Rate;
        // 80 percent of the 600 ms: a download quicker than 480 ms was not held back. The margin
        // allows for bytes that pass before the limit takes hold.
        QVERIFY2(elapsed >= expected * 8 / 10,
            qPrintable(QStringLiteral("%1 ms for %2 ms at the rate").arg(elapsed).arg(expected)));
    }

    void windowClosesMidTransfer_data()
    {
        QTest::addColumn<bool>("autoReschedule");
        QTest::newRow("auto reschedule: waits and resumes") << true;
        QTest::newRow("no auto reschedule: fails") << false;
    }

    void windowClosesMidTransfer()
    {
        QFETCH(bool, autoReschedule);
        const QByteArray data = content(20000);
        m_server.setResponse(QStringLiteral("/file"), slowResource(data));
        const QString target = path(QStringLiteral("file.bin"));

        FakeClock clock;
        // Inside the window, and the clock stands still, so the window cannot close before the
        // test closes it.
        clock.set(QTime(10, 30), false);
        TestLimit limit(tenToEleven(), &clock);

        XFileDownload download;
        Recorder recorder(&download);
        download.setLimit(limit.limit, autoReschedule);
        download.startDownload(url(), target, QString::fromLatin1(XS::md5(data)), true);
        // At least 4000 of 20000 bytes are there, so a later resume has something to build on and
        // the body is far from its end.
        QTRY_VERIFY(recorder.received >= 4000);
        // The window closes, and stays closed until the download has seen it: it read the time
        // when data came (and, when it waits, again for the delay to the next window).
        clock.set(QTime(9, 59, 59, 700), false);
        // Setting the time put the count back to 0, so these readings were made with the window
        // closed. One is enough to fail; waiting takes a second one.
        QTRY_VERIFY(clock.reads() >= (autoReschedule ? 2 : 1));

        if (!autoReschedule) {
            QTRY_COMPARE(recorder.ends(), 1);
            QCOMPARE(recorder.failed.constFirst(),
                qMakePair(int(XFileDownload::ErrorDownloadLimit),
                    QStringLiteral("violate download limit")));
            QVERIFY(readFile(target + QStringLiteral(".download")).size() >= 4000);
            return;
        }
        QVERIFY(settle());
        // The clock stands 300 ms before the opening, so however often the download looks again,
        // it finds the window closed and keeps waiting.
        QCOMPARE(recorder.ends(), 0);
        // Taken while the window is still closed and compared further down: 1 means that the
        // waiting download did not ask the server again too early.
        const int before = m_server.requestCount();
        // Exactly 10:00 already counts as open.
        clock.set(QTime(10, 0), false);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 10000);
        QCOMPARE(before, 1);
        QCOMPARE(recorder.failed, (QList<QPair<int, QString>>()));
        QCOMPARE(recorder.completed, QStringList{target});
        QCOMPARE(readFile(target), data);
        const QList<TestServer::Request> requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests.at(0).hasHeader("Range"));
        // The second request goes on behind the bytes already saved; "bytes=0-" would mean that
        // they were thrown away.
        QVERIFY(requests.at(1).header("Range").startsWith("bytes="));
        QVERIFY(requests.at(1).header("Range") != "bytes=0-");
    }

    void closedWindowDefersStart()
    {
        m_server.setResponse(QStringLiteral("/file"), TestServer::resource(m_file));
        const QString target = path(QStringLiteral("file.bin"));
        FakeClock clock;
        // 300 ms before the window opens, and standing still until the test moves the time.
        clock.set(QTime(9, 59, 59, 700), false);
        TestLimit limit(tenToEleven(), &clock);

        XFileDownload download;
        Recorder recorder(&download);
        download.setLimit(limit.limit, true);
        download.startDownload(url(), target, QString(), true);
        // It looked at the time, found the window closed and waits for it.
        QTRY_VERIFY(clock.reads() >= 2);
        QVERIFY(settle());
        // While it waits it neither contacts the server nor reports an end.
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(recorder.ends(), 0);
        clock.set(QTime(10, 0), false);
        QTRY_COMPARE(recorder.ends(), 1);
        QCOMPARE(recorder.completed, QStringList{target});
        QCOMPARE(m_server.requestCount(), 1);
    }

    void freeSpaceShort()
    {
        m_server.setResponse(QStringLiteral("/file"), TestServer::resource(m_file));
        const QString target = path(QStringLiteral("file.bin"));
        writeFile(target + QStringLiteral(".download"), m_file.left(1000));
        // 2 to the power of 60 bytes, more than the test's volume has free, so the shortage is
        // certain on each machine.
        const qint64 reserve = qint64(1) << 60;

        XFileDownload download;
        Recorder recorder(&download);
        download.setReservedFreeSpace(reserve);
        download.startDownload(url(), target, QString(), true);
        QTRY_COMPARE(recorder.ends(), 1);

        // Only the 4000 bytes still to come need room, besides the reserve.
        const qint64 required = 4000 + reserve;
        QCOMPARE(recorder.freeSpace, QList<qint64>{required});
        QCOMPARE(recorder.failed.constFirst().first, int(XFileDownload::ErrorFreeSpace));
        QVERIFY(recorder.failed.constFirst().second.startsWith(
            QStringLiteral("free space required: %1, available: ").arg(required)));
        // The 1000 bytes from before stay, so the download can go on once there is room.
        QCOMPARE(readFile(target + QStringLiteral(".download")), m_file.left(1000));
    }

    void freeSpaceUnknownIsNotShort()
    {
        m_server.setResponse(QStringLiteral("/file"), TestServer::resource(m_file));
        const QString target = path(QStringLiteral("file.bin"));
        LogCapture::clear();

        UnknownSpaceDownload download;
        Recorder recorder(&download);
        // With this reserve, any real amount of space would be too little, and so would -1 if it
        // were taken as a number of bytes. The download succeeds only if -1 is treated as
        // "unknown".
        download.setReservedFreeSpace(qint64(1) << 60);
        download.startDownload(url(), target, QString::fromLatin1(XS::md5(m_file)), true);
        QTRY_COMPARE(recorder.ends(), 1);

        QCOMPARE(recorder.failed, (QList<QPair<int, QString>>()));
        QCOMPARE(recorder.completed, QStringList{target});
        QCOMPARE(readFile(target), m_file);
        QVERIFY(download.asked.load() >= 1);
        QVERIFY(recorder.freeSpace.isEmpty());
        QCOMPARE(
            LogCapture::messages().filter(QStringLiteral("[SKIP] free space unknown")).size(), 1);
    }

    // A folder that cannot be made fails the download at once: the network thread never sleeps
    // through the retries, so other transfers go on.
    void folderFailureDoesNotBlock()
    {
        m_server.setResponse(QStringLiteral("/file"), TestServer::resource(m_file));
        writeFile(path(QStringLiteral("plain")), "a regular file");
        // With 60 s between the tries, a network thread that slept through even one of them would
        // run far past the 5 s that QTRY_COMPARE waits by default.
        XS::setMakePathRetryDelay(60000);
        // Failed checks leave the test early, so the delay is put back by a guard that runs on
        // every way out. Later tests would otherwise wait 60 s between tries.
        const auto restore = qScopeGuard([] { XS::setMakePathRetryDelay(500); });

        XFileDownload blocked;
        Recorder blockedRecorder(&blocked);
        XFileDownload other;
        Recorder otherRecorder(&other);
        // Started first, so that the good download is queued behind it and would have to wait if
        // this one blocked the thread.
        blocked.startDownload(url(), path(QStringLiteral("plain/sub/file.bin")), QString(), true);
        other.startDownload(url(), path(QStringLiteral("file.bin")), QString(), true);

        QTRY_COMPARE(blockedRecorder.ends(), 1);
        QCOMPARE(blockedRecorder.failed.constFirst(),
            qMakePair(int(XFileDownload::ErrorFile), QStringLiteral("can't open file")));
        QTRY_COMPARE(otherRecorder.ends(), 1);
        QCOMPARE(otherRecorder.completed, QStringList{path(QStringLiteral("file.bin"))});
    }

    void networkNotAccessible()
    {
        setAccessible(false);
        XFileDownload download;
        Recorder recorder(&download);
        download.startDownload(url(), path(QStringLiteral("file.bin")), QString(), true);
        QTRY_COMPARE(recorder.ends(), 1);
        // Put back before the comparisons below: one that fails leaves the test at once, and later
        // downloads would then find no network.
        setAccessible(true);
        QCOMPARE(recorder.failed.constFirst(),
            qMakePair(
                int(XFileDownload::ErrorNoNetwork), QStringLiteral("network is not accessable")));
        QCOMPARE(m_server.requestCount(), 0);
    }

    void stopWhileIdleReportsNothing()
    {
        XFileDownload download;
        Recorder recorder(&download);
        // There is no start for this stop to end, so no end signal may come. settle() makes sure
        // that a wrong one would have arrived before the check.
        download.stopDownload();
        QVERIFY(settle());
        QCOMPARE(recorder.ends(), 0);
    }

    // However soon it is stopped, every start ends with exactly one end signal: also one still
    // queued behind a busy network thread, which never ran.
    void everyStartEndsOnce_data() { DownloadTesting::addStopRows(); }

    void everyStartEndsOnce()
    {
        QFETCH(int, starts);
        QFETCH(bool, requested);
        // This answer never comes, so no start can end on its own and each end below is due to the
        // stop or to a later start.
        m_server.setResponse(QStringLiteral("/hold"), TestServer::stalled());
        for (int round = 0; round < 3; ++round) {
            XFileDownload download;
            Recorder recorder(&download);
            const int before = m_server.requestCount();
            // Holds the network thread, so the starts pile up in its queue without running.
            // Declared last and therefore destroyed first: the thread is free again before the
            // download goes, even when a check fails.
            NetworkThreadBlock block;
            for (int i = 0; i < starts; ++i)
                download.startDownload(url(QStringLiteral("/hold")), path(QStringLiteral("held")));
            // In these rows the thread runs on first, and the stop meets a request the server
            // already has. Of several starts only the last gets that far, hence one request more
            // and not one for each start.
            if (requested) {
                block.release();
                QTRY_COMPARE(m_server.requestCount(), before + 1);
            }
            download.stopDownload();
            // A second release in the rows that have already let the thread go on; it must do no
            // harm there.
            block.release();
            QTRY_COMPARE(recorder.ends(), starts);
            QVERIFY(settle());
            // One "aborted" for each start, compared as a whole list, so that neither a lost end
            // nor an extra one passes.
            QCOMPARE(recorder.failed,
                (QList<QPair<int, QString>>(starts,
                    {int(XFileDownload::ErrorAborted), QStringLiteral("download aborted")})));
            QVERIFY(recorder.completed.isEmpty());
        }
    }

    // A download that waits for its time window to open is under way: a stop ends it.
    void stopWhileWaitingForTheWindowEndsOnce()
    {
        m_server.setResponse(QStringLiteral("/file"), TestServer::resource(m_file));
        FakeClock clock;
        // One hour before the window opens, and the clock does not move: without the stop this
        // download would not end.
        clock.set(QTime(9, 0), false);
        TestLimit limit(tenToEleven(), &clock);

        XFileDownload download;
        Recorder recorder(&download);
        download.setLimit(limit.limit, true);
        download.startDownload(url(), path(QStringLiteral("file.bin")), QString(), true);
        // It looked at the time, found the window closed and waits for it.
        QTRY_VERIFY(clock.reads() >= 2);
        download.stopDownload();
        QTRY_COMPARE(recorder.ends(), 1);
        QCOMPARE(recorder.failed.constFirst(),
            qMakePair(int(XFileDownload::ErrorAborted), QStringLiteral("download aborted")));
        // Gives a second end signal time to arrive before the count is checked again.
        QVERIFY(settle());
        QCOMPARE(recorder.ends(), 1);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void secondStartReplacesQueuedFirst()
    {
        m_server.setResponse(QStringLiteral("/first"), TestServer::resource("first"));
        m_server.setResponse(QStringLiteral("/second"), TestServer::resource("second"));
        XFileDownload download;
        Recorder recorder(&download);
        {
            // The thread is held until this block closes, so both starts are queued before either
            // can run.
            NetworkThreadBlock block;
            download.startDownload(url(QStringLiteral("/first")), path(QStringLiteral("1")));
            download.startDownload(url(QStringLiteral("/second")), path(QStringLiteral("2")));
        }
        // The first start never ran: it ends as aborted.
        QTRY_COMPARE(recorder.ends(), 2);
        QCOMPARE(recorder.failed,
            (QList<QPair<int, QString>>{
                {int(XFileDownload::ErrorAborted), QStringLiteral("download aborted")}}));
        QCOMPARE(recorder.completed, QStringList{path(QStringLiteral("2"))});
        // Only the second start may reach the server; a request for "/first" would mean that the
        // replaced one ran after all.
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().path, QByteArray("/second"));
        QVERIFY(!QFile::exists(path(QStringLiteral("1"))));
    }

    // A verification interrupted by a new download reports -901 once and leaves the new
    // download alone.
    void interruptedVerification()
    {
        m_server.setResponse(QStringLiteral("/file"), TestServer::resource(m_file));
        m_server.setResponse(QStringLiteral("/next"), TestServer::resource("next"));
        SlowVerifyDownload download;
        Recorder recorder(&download);
        download.startDownload(
            url(), path(QStringLiteral("file.bin")), QString::fromLatin1(XS::md5(m_file)), true);
        // Waits until the checksum is being computed: the transfer is over by then, and the new
        // start has to interrupt the verification and not the download.
        QTRY_VERIFY(download.verifying.load());
        download.startDownload(url(QStringLiteral("/next")), path(QStringLiteral("next.bin")));
        QTRY_COMPARE(recorder.ends(), 2);

        QCOMPARE(recorder.failed,
            (QList<QPair<int, QString>>{
                {int(XFileDownload::ErrorAborted), QStringLiteral("download aborted")}}));
        QCOMPARE(recorder.completed, QStringList{path(QStringLiteral("next.bin"))});
        QCOMPARE(readFile(path(QStringLiteral("next.bin"))), QByteArray("next"));
        // The interrupted file stays for a later resume.
        QCOMPARE(readFile(path(QStringLiteral("file.bin.download"))), m_file);
        // The stopped checksum may still hand back its result. After settling, the count must be
        // unchanged, so that late result was dropped.
        QVERIFY(settle());
        QCOMPARE(recorder.ends(), 2);
    }

    void staticDownload_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        QTest::newRow("completed") << QStringLiteral("/file") << 0;
        QTest::newRow("failed") << QStringLiteral("/missing")
                                << -int(QNetworkReply::ContentNotFoundError);
    }

    void staticDownload()
    {
        QFETCH(QString, source);
        m_server.setResponse(QStringLiteral("/file"), TestServer::resource(m_file));
        m_server.setResponse(QStringLiteral("/missing"), TestServer::text("no", 404));
        const QString target = path(QStringLiteral("file.bin"));

        // The download object is made as a child of this owner, which lets the test see it come
        // and go.
        QObject owner;
        int calls = 0;
        // Neither 0 nor a negated network error, so it cannot match a row before the callback has
        // set it.
        int result = 1;
        QThread *thread = nullptr;
        XFileDownload::download(
            url(source), target, QString(), true, &owner, [&](int code, const QString &) {
                ++calls;
                result = code;
                thread = QThread::currentThread();
            });
        // The child exists as soon as the call returns, before any result is there.
        QCOMPARE(owner.findChildren<XFileDownload *>().size(), 1);
        QTRY_COMPARE(calls, 1);
        QTEST(result, "code");
        // The callback has to run in the thread that started the download, because it touches the
        // test's local variables without a lock.
        QCOMPARE(thread, QThread::currentThread());
        // The object goes by itself after the callback. Its deletion may wait for the event loop,
        // so the check is repeated until it is gone.
        QTRY_VERIFY(owner.findChildren<XFileDownload *>().isEmpty());
        QCOMPARE(calls, 1);
        // The target exists exactly when the result is 0; a failure leaves no file under the final
        // name.
        QCOMPARE(QFile::exists(target), result == 0);
    }
};

QTEST_GUILESS_MAIN(TestXFileDownload)

#include "tst_xfiledownload.moc"
