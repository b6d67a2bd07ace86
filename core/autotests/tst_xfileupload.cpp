#include "xenvironment.h"
#include "xfiledownload.h"
#include "xfileupload.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"

#include "downloadtesting.h"
#include "expiredlinktesting.h"
#include "logcapture.h"
#include "testcertificates.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// What the callback of one static upload received.
struct Outcome
{
    int calls = 0;
    int code = 1;
    QString message;
    QThread *thread = nullptr;
};

XFileUpload::Callback collect(const std::shared_ptr<Outcome> &outcome)
{
    return [outcome](int code, const QString &message) {
        ++outcome->calls;
        outcome->code = code;
        outcome->message = message;
        outcome->thread = QThread::currentThread();
    };
}

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(QByteArray(key + ':')))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The peak resident memory starts again from what the process holds now.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A server that waits for the whole body and then never answers: the upload stays running.
TestServer::Response neverAnswered()
{
    return TestServer::stalled();
}

} // namespace

// XFileUpload signals from the network thread: spies attached to it would write their lists
// there while the test reads them here. They listen to this relay, which lives on the test's
// thread and takes the signals through the event queue.
class UploadSignals : public QObject
{
    Q_OBJECT

public:
    explicit UploadSignals(XFileUpload *upload)
    {
        connect(upload, &XFileUpload::uploadProgress, this, &UploadSignals::uploadProgress,
            Qt::QueuedConnection);
        connect(upload, &XFileUpload::uploadCompleted, this, &UploadSignals::uploadCompleted,
            Qt::QueuedConnection);
        connect(upload, &XFileUpload::uploadFailed, this, &UploadSignals::uploadFailed,
            Qt::QueuedConnection);
    }

Q_SIGNALS:
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void uploadCompleted();
    void uploadFailed(int err, const QString &reason);
};

class TestXFileUpload : public QObject
{
    Q_OBJECT

private:
    TestServer m_server;
    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(data) != data.size())
            return QString();
        return path;
    }

    // Waits until the upload has ended once, then gives late signals a chance to show up.
    static void waitForEnd(QSignalSpy &completed, QSignalSpy &failed)
    {
        // Generous: the first request of the process also loads the network stack.
        QTRY_COMPARE_WITH_TIMEOUT(completed.count() + failed.count(), 1, 20000);
        QTest::qWait(100);
        QCOMPARE(completed.count() + failed.count(), 1);
    }

    // Starts an upload of the file to "/put" and deletes it once it has sent a first part.
    void deleteWhileSending(const QString &path)
    {
        auto upload = std::make_unique<XFileUpload>();
        UploadSignals relay(upload.get());
        QSignalSpy progress(&relay, &UploadSignals::uploadProgress);
        upload->startUpload(path, m_server.url(QStringLiteral("/put")));
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
        LogCapture::install();
        QVERIFY(XNetworkContext::instance());
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
    }

    void init()
    {
        m_server.clearResponses();
        m_server.clearRequests();
    }

    // Must stay the first upload of the process: the network context reports its first status
    // while this request is still unanswered, and that must not strand it.
    void requestInFlightAtFirstNetworkStatus()
    {
        const QString path = writeFile(QStringLiteral("first.txt"), "first");
        QVERIFY(!path.isEmpty());
        m_server.setResponse(QStringLiteral("/slow"), TestServer::held(TestServer::text("stored")));

        XFileUpload upload;
        UploadSignals relay(&upload);
        QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
        QSignalSpy failed(&relay, &UploadSignals::uploadFailed);
        upload.startUpload(path, m_server.url(QStringLiteral("/slow")));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(), 1, 20000);
        QTRY_VERIFY(XNetworkContext::instance()->status() != XNetworkContext::StatusUnknown);
        QCOMPARE(m_server.releaseHeld(), 1);
        waitForEnd(completed, failed);
        QCOMPARE(completed.count(), 1);
    }

    void sendsTheFileWithItsTypeAndLength_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("contentType");

        QByteArray binary(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        QRandomGenerator generator(42);
        for (char &c : binary)
            c = char(generator.bounded(256));
        binary[0] = '\0';

        QTest::newRow("text") << QStringLiteral("notes.txt") << QByteArray("first line\nsecond\n")
                              << QByteArray("text/plain");
        QTest::newRow("json") << QStringLiteral("report.json") << QByteArray(R"({"a": [1, 2]})")
                              << QByteArray("application/json");
        QTest::newRow("binary of several MB, no extension")
            << QStringLiteral("blob") << binary << QByteArray("application/octet-stream");
        QTest::newRow("empty file")
            << QStringLiteral("empty.txt") << QByteArray() << QByteArray("text/plain");
    }

    void sendsTheFileWithItsTypeAndLength()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, contentType);
        const QString path = writeFile(name, data);
        QVERIFY(!path.isEmpty());
        m_server.setResponse(QStringLiteral("/put"), TestServer::text("stored"));

        XFileUpload upload;
        UploadSignals relay(&upload);
        QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
        QSignalSpy failed(&relay, &UploadSignals::uploadFailed);
        QSignalSpy progress(&relay, &UploadSignals::uploadProgress);
        upload.startUpload(path, m_server.url(QStringLiteral("/put")));
        waitForEnd(completed, failed);
        QCOMPARE(completed.count(), 1);

        QCOMPARE(m_server.requestCount(), 1);
        const TestServer::Request request = m_server.lastRequest();
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.header("Content-Type"), contentType);
        QCOMPARE(request.header("Content-Length"), QByteArray::number(data.size()));
        QCOMPARE(request.body, data);
        if (!data.isEmpty()) {
            QVERIFY(!progress.isEmpty());
            // The total is always the file's size, and the last report has every byte (the
            // reply's closing (0, 0) is not passed on as a fall back to nothing sent).
            for (const QList<QVariant> &report : std::as_const(progress))
                QCOMPARE(report.at(1).toLongLong(), qint64(data.size()));
            QCOMPARE(progress.constLast().at(0).toLongLong(), qint64(data.size()));
        }
    }

    void endsWithTheServersFailure_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");

        QTest::newRow("201 Created is no success")
            << TestServer::text("made", 201) << 201 << QStringLiteral("Created");
        QTest::newRow("204 No Content is no success")
            << TestServer::text({}, 204) << 204 << QStringLiteral("No Content");
        QTest::newRow("500") << TestServer::text("broken", 500)
                             << -int(QNetworkReply::InternalServerError) << QString();
        QTest::newRow("403") << TestServer::text("no", 403)
                             << -int(QNetworkReply::ContentAccessDenied) << QString();
        TestServer::Response cut = TestServer::text("0123456789");
        cut.dropAfter = 2;
        QTest::newRow("connection cut")
            << cut << -int(QNetworkReply::RemoteHostClosedError) << QString();
        // The answer is never used: one without end is not buffered for ever.
        QTest::newRow("endless answer")
            << TestServer::endless("text/plain") << int(XFileUpload::ErrorAnswerTooLarge)
            << QStringLiteral("answer too large");
        // Qt reads these without turning its thread's event loop: the deadline ends them, and an
        // answer cut short is no success.
        QTest::newRow("header lines without end")
            << TestServer::headerFlood() << int(XFileUpload::ErrorTimeout)
            << QStringLiteral("upload deadline passed");
        QTest::newRow("1-byte chunks without end")
            << TestServer::chunkFlood("text/plain") << int(XFileUpload::ErrorTimeout)
            << QStringLiteral("upload deadline passed");
    }

    void endsWithTheServersFailure()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString path = writeFile(QStringLiteral("fail.txt"), "payload");
        m_server.setResponse(QStringLiteral("/put"), response);
        // Far below the wait for the end, far above a small upload on two busy cores.
        const qint64 shippedDeadline = XNetworkCall::defaultDeadline();
        XNetworkCall::setDefaultDeadline(5000);
        const auto restore
            = qScopeGuard([shippedDeadline] { XNetworkCall::setDefaultDeadline(shippedDeadline); });

        XFileUpload upload;
        UploadSignals relay(&upload);
        QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
        QSignalSpy failed(&relay, &UploadSignals::uploadFailed);
        upload.startUpload(path, m_server.url(QStringLiteral("/put")));
        waitForEnd(completed, failed);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), code);
        if (!message.isEmpty())
            QCOMPARE(failed.at(0).at(1).toString(), message);
        else
            QVERIFY(!failed.at(0).at(1).toString().isEmpty());
        QCOMPARE(m_server.lastRequest().body, QByteArray("payload"));
        // The answer's connection went with the upload.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.activeRequests(), 0, 20000);
    }

    // Qt's HTTP thread stays in its read loop for as long as such an answer comes, and ending its
    // manager waits for that thread: ending the upload must not, nor must uploads started
    // meanwhile, whether the upload is deleted or started again. The end frees the thread by
    // cutting the flood's connection, which the server never ends; one left open would hold the
    // thread, and whoever deletes its manager, for as long as the server sends.
    void endDuringAFloodWaitsForNothing_data()
    {
        QTest::addColumn<TestServer::Response>("answer");
        QTest::addColumn<bool>("restart");

        QTest::newRow("deleted during header lines without end")
            << TestServer::headerFlood() << false;
        QTest::newRow("deleted during 1-byte chunks without end")
            << TestServer::chunkFlood("text/plain") << false;
        QTest::newRow("started again during header lines without end")
            << TestServer::headerFlood() << true;
        QTest::newRow("started again during 1-byte chunks without end")
            << TestServer::chunkFlood("text/plain") << true;
    }

    void endDuringAFloodWaitsForNothing()
    {
        QFETCH(TestServer::Response, answer);
        QFETCH(bool, restart);
        // The flood comes from a server of its own: the watch that cuts it aborts the other
        // transfers to the same server too.
        TestServer flooding;
        QVERIFY(flooding.start());
        flooding.setResponse(QStringLiteral("/flood"), answer);
        m_server.setResponse(QStringLiteral("/put"), TestServer::text("stored"));
        const QString path = writeFile(QStringLiteral("flooded.txt"), "payload");

        auto upload = std::make_unique<XFileUpload>();
        UploadSignals relay(upload.get());
        QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
        upload->startUpload(path, flooding.url(QStringLiteral("/flood")));
        QTRY_COMPARE_WITH_TIMEOUT(flooding.requestCount(), 1, 20000);
        QCOMPARE(flooding.activeRequests(), 1);

        XFileUpload other;
        UploadSignals otherRelay(&other);
        QSignalSpy otherCompleted(&otherRelay, &UploadSignals::uploadCompleted);
        QSignalSpy otherFailed(&otherRelay, &UploadSignals::uploadFailed);
        other.startUpload(path, m_server.url(QStringLiteral("/put")));
        if (restart)
            upload->startUpload(path, m_server.url(QStringLiteral("/put")));
        else
            upload.reset();

        QTRY_COMPARE_WITH_TIMEOUT(otherCompleted.count(), 1, 20000);
        if (restart)
            QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 20000);
        QCOMPARE(otherFailed.count(), 0);
        QCOMPARE(m_server.requestCount(), restart ? 2 : 1);
        QTRY_COMPARE_WITH_TIMEOUT(flooding.activeRequests(), 0, 20000);
    }

    // The connection that carried an endless answer is not left to later uploads to the server.
    void endlessAnswerLeavesLaterUploadsWhole_data()
    {
        QTest::addColumn<QByteArray>("data");

        QTest::newRow("short text") << QByteArray("next file\n");
        QTest::newRow("several MB") << DownloadTesting::binaryContent(3 * 1024 * 1024);
    }

    void endlessAnswerLeavesLaterUploadsWhole()
    {
        QFETCH(QByteArray, data);
        m_server.setResponse(QStringLiteral("/endless"), TestServer::endless("text/plain"));
        m_server.setResponse(QStringLiteral("/put"), TestServer::text("stored"));
        const QString first = writeFile(QStringLiteral("first-of-two.txt"), "payload");
        const QString next = writeFile(QStringLiteral("next.bin"), data);

        XFileUpload upload;
        UploadSignals relay(&upload);
        QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
        QSignalSpy failed(&relay, &UploadSignals::uploadFailed);
        upload.startUpload(first, m_server.url(QStringLiteral("/endless")));
        waitForEnd(completed, failed);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), int(XFileUpload::ErrorAnswerTooLarge));

        XFileUpload later;
        UploadSignals laterRelay(&later);
        QSignalSpy laterCompleted(&laterRelay, &UploadSignals::uploadCompleted);
        QSignalSpy laterFailed(&laterRelay, &UploadSignals::uploadFailed);
        later.startUpload(next, m_server.url(QStringLiteral("/put")));
        waitForEnd(laterCompleted, laterFailed);
        QCOMPARE(laterFailed.count(), 0);
        QCOMPARE(laterCompleted.count(), 1);
        QCOMPARE(m_server.lastRequest().path, QByteArray("/put"));
        QCOMPARE(m_server.lastRequest().body, data);
    }

    // An answer of 1-byte chunks without end is read through a bounded buffer, as a call reads
    // its body: Qt's HTTP thread takes no more than this side has read, so four uploads answered
    // so at once hold no memory to speak of, and the network thread stays free for other calls.
    void chunkFloodedAnswersStayBounded()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        constexpr int Uploads = 4;
        constexpr qint64 DeadlineMs = 3000;
        constexpr qint64 PeakBound = qint64(100) << 20;
        // Over TLS: Qt's HTTP thread reads such an answer fastest there.
        TestCertificates certificates;
        QVERIFY(certificates.isValid());
        certificates.trustByDefault();
        const TestCertificates::Identity identity = certificates.identity(TestCertificates::Valid);
        TestServer flooding;
        QVERIFY(flooding.startTls(identity.certificate, identity.key));
        flooding.setResponse(QStringLiteral("/flood"), TestServer::chunkFlood("text/plain"));
        m_server.setResponse(QStringLiteral("/ping"), TestServer::text("pong"));
        // A healthy upload to another TLS server beside them: several MB sent, an answer well
        // past the read buffer but within the answer's bound.
        TestServer healthy;
        QVERIFY(healthy.startTls(identity.certificate, identity.key));
        healthy.setResponse(QStringLiteral("/put"), TestServer::text(QByteArray(600 * 1024, 'a')));
        const QByteArray healthyData = DownloadTesting::binaryContent(3 * 1024 * 1024);
        const QString healthyPath = writeFile(QStringLiteral("healthy-beside.bin"), healthyData);
        const QString path = writeFile(QStringLiteral("flooded-answer.txt"), "payload");
        const qint64 shippedDeadline = XNetworkCall::defaultDeadline();
        XNetworkCall::setDefaultDeadline(DeadlineMs);
        XFileDownload::setDefaultMinimumPace(0, 0);
        const auto restore = qScopeGuard([shippedDeadline] {
            XNetworkCall::setDefaultDeadline(shippedDeadline);
            XFileDownload::setDefaultMinimumPace(
                XFileDownload::DefaultMinimumBytesPerSecond, XFileDownload::DefaultPaceWindowMs);
        });

        resetPeakResident();
        const qint64 residentBefore = statusBytes("VmRSS");
        std::vector<std::unique_ptr<XFileUpload>> uploads;
        std::vector<std::unique_ptr<UploadSignals>> relays;
        std::vector<std::unique_ptr<QSignalSpy>> failures;
        for (int i = 0; i < Uploads; ++i) {
            uploads.push_back(std::make_unique<XFileUpload>());
            relays.push_back(std::make_unique<UploadSignals>(uploads.back().get()));
            failures.push_back(
                std::make_unique<QSignalSpy>(relays.back().get(), &UploadSignals::uploadFailed));
            uploads.back()->startUpload(path, flooding.url(QStringLiteral("/flood")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(flooding.requestCount(), Uploads, 20000);
        // The floods took the short deadline as they started; the healthy upload takes the
        // shipped one, so that only the bounds can fail it.
        XNetworkCall::setDefaultDeadline(shippedDeadline);
        XFileUpload healthyUpload;
        UploadSignals healthyRelay(&healthyUpload);
        QSignalSpy healthyCompleted(&healthyRelay, &UploadSignals::uploadCompleted);
        QSignalSpy healthyFailed(&healthyRelay, &UploadSignals::uploadFailed);
        healthyUpload.startUpload(healthyPath, healthy.url(QStringLiteral("/put")));
        const auto ended = [&failures] {
            return int(std::count_if(failures.begin(), failures.end(),
                [](const std::unique_ptr<QSignalSpy> &spy) { return !spy->isEmpty(); }));
        };

        // A call to another server goes through the network thread while the answers come.
        auto answered = std::make_shared<std::atomic<int>>(0);
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/ping")), this);
        call->setDeadline(120000);
        call->execute([answered](int code, const QString &, const QByteArray &body) {
            answered->store(code == 0 && body == "pong" ? 1 : -1);
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered->load() != 0, 120000);
        QCOMPARE(answered->load(), 1);
        const int endedAtAnswer = ended();

        QTRY_COMPARE_WITH_TIMEOUT(ended(), Uploads, 120000);
        const qint64 growth = statusBytes("VmHWM") - residentBefore;
        for (const std::unique_ptr<QSignalSpy> &failed : failures) {
            QCOMPARE(failed->count(), 1);
            const int code = failed->at(0).at(0).toInt();
            QVERIFY2(code == int(XFileUpload::ErrorTimeout)
                    || code == int(XFileUpload::ErrorAnswerTooLarge),
                qPrintable(QString::number(code)));
        }
        // Not held behind the floods' pieces until their deadline.
        QCOMPARE(endedAtAnswer, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!healthyCompleted.isEmpty() || !healthyFailed.isEmpty(), 60000);
        QVERIFY2(healthyFailed.isEmpty(),
            qPrintable(healthyFailed.isEmpty() ? QString() : healthyFailed.at(0).at(1).toString()));
        QCOMPARE(healthy.lastRequest().body, healthyData);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // AddressSanitizer keeps freed memory in its quarantine and ThreadSanitizer keeps shadow
        // memory beside every byte used: the peak would measure them, not the uploads.
        QSKIP(qPrintable(QStringLiteral("peak +%1 MB not bounded under a sanitizer, which holds "
                                        "memory of its own")
                             .arg(growth >> 20)));
#endif
        QVERIFY2(growth < PeakBound, qPrintable(QStringLiteral("peak +%1 MB").arg(growth >> 20)));
    }

    // Qt's transfer time-out starts again at every byte: a server that takes the file and then
    // trickles its answer is ended by the lowest pace, or by the deadline where no pace is
    // kept, instead of holding the upload for as long as its answer lasts. A fair answer is not.
    void trickledAnswerEnds_data()
    {
        QTest::addColumn<qint64>("bytesPerSecond");
        QTest::addColumn<qint64>("windowMs");
        QTest::addColumn<qint64>("deadlineMs");
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");

        const int timeout = int(XFileUpload::ErrorTimeout);
        // 5000 bytes one at a time: 100 s of answer at 50 bytes a second.
        QTest::newRow("one byte at a time, below the lowest pace")
            << qint64(2000) << qint64(1000) << qint64(60000) << 1 << timeout
            << QStringLiteral("upload too slow");
        QTest::newRow("one byte at a time, no pace kept: the deadline")
            << qint64(0) << qint64(0) << qint64(800) << 1 << timeout
            << QStringLiteral("upload deadline passed");
        QTest::newRow("steady pace far above the lowest")
            << qint64(2000) << qint64(1000) << qint64(60000) << 1000 << 0 << QString();
    }

    void trickledAnswerEnds()
    {
        QFETCH(qint64, bytesPerSecond);
        QFETCH(qint64, windowMs);
        QFETCH(qint64, deadlineMs);
        QFETCH(int, chunkSize);
        QFETCH(int, code);
        QFETCH(QString, message);
        const qint64 shippedDeadline = XNetworkCall::defaultDeadline();
        XNetworkCall::setDefaultDeadline(deadlineMs);
        XFileDownload::setDefaultMinimumPace(bytesPerSecond, windowMs);
        const auto restore = qScopeGuard([shippedDeadline] {
            XNetworkCall::setDefaultDeadline(shippedDeadline);
            XFileDownload::setDefaultMinimumPace(
                XFileDownload::DefaultMinimumBytesPerSecond, XFileDownload::DefaultPaceWindowMs);
        });
        TestServer::Response trickled = TestServer::text(QByteArray(5000, 'x'));
        trickled.chunkSize = chunkSize;
        trickled.chunkDelayMs = 20;
        m_server.setResponse(QStringLiteral("/trickle"), trickled);
        const QString path = writeFile(QStringLiteral("trickle.txt"), "payload");

        XFileUpload upload;
        UploadSignals relay(&upload);
        QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
        QSignalSpy failed(&relay, &UploadSignals::uploadFailed);
        upload.startUpload(path, m_server.url(QStringLiteral("/trickle")));
        waitForEnd(completed, failed);
        QCOMPARE(m_server.lastRequest().body, QByteArray("payload"));
        if (code == 0) {
            QCOMPARE(completed.count(), 1);
            return;
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), code);
        QCOMPARE(failed.at(0).at(1).toString(), message);

        // The object takes the next upload.
        m_server.setResponse(QStringLiteral("/put"), TestServer::text("stored"));
        upload.startUpload(path, m_server.url(QStringLiteral("/put")));
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 20000);
        QCOMPARE(failed.count(), 1);
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");

        const QUrl good = m_server.url(QStringLiteral("/put"));
        const QString missing = m_dir.filePath(QStringLiteral("missing.txt"));
        // A path below a regular file cannot be opened, also for root.
        const QString blocker = writeFile(QStringLiteral("blocker"), "x");
        const QString belowFile = blocker + QStringLiteral("/inner.txt");
        QTest::newRow("empty path") << QString() << good << int(XFileUpload::ErrorInvalid)
                                    << QStringLiteral("source path is empty");
        QTest::newRow("invalid url")
            << writeFile(QStringLiteral("a.txt"), "a") << QUrl() << int(XFileUpload::ErrorInvalid)
            << QStringLiteral("target url is invalid: ");
        QTest::newRow("missing file") << missing << good << int(XFileUpload::ErrorFile)
                                      << (QStringLiteral("can't open source file: ") + missing);
        QTest::newRow("parent is a file")
            << belowFile << good << int(XFileUpload::ErrorFile)
            << (QStringLiteral("can't open source file: ") + belowFile);
    }

    void refusesBadArguments()
    {
        QFETCH(QString, path);
        QFETCH(QUrl, url);
        QFETCH(int, code);
        QFETCH(QString, message);

        XFileUpload upload;
        UploadSignals relay(&upload);
        QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
        QSignalSpy failed(&relay, &UploadSignals::uploadFailed);
        upload.startUpload(path, url);
        waitForEnd(completed, failed);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), code);
        QCOMPARE(failed.at(0).at(1).toString(), message);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void stopEndsARunningUploadOnce()
    {
        const QString path = writeFile(QStringLiteral("stop.txt"), "stop me");
        m_server.setResponse(QStringLiteral("/hold"), neverAnswered());

        XFileUpload upload;
        UploadSignals relay(&upload);
        QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
        QSignalSpy failed(&relay, &UploadSignals::uploadFailed);
        upload.stopUpload(); // idle: nothing to report
        upload.startUpload(path, m_server.url(QStringLiteral("/hold")));
        QTRY_COMPARE(m_server.requestCount(), 1);
        upload.stopUpload();
        waitForEnd(completed, failed);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), int(XFileUpload::ErrorAborted));
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("upload aborted"));

        upload.stopUpload(); // already stopped: still nothing more
        QTest::qWait(50);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(completed.count(), 0);
    }

    // However soon it is stopped, every start ends with exactly one end signal: also one still
    // queued behind a busy network thread, which never ran.
    void everyStartEndsOnce_data()
    {
        DownloadTesting::addStopRows();
    }

    void everyStartEndsOnce()
    {
        QFETCH(int, starts);
        QFETCH(bool, requested);
        const QString path = writeFile(QStringLiteral("ends.txt"), "ends once");
        m_server.setResponse(QStringLiteral("/hold"), neverAnswered());
        for (int round = 0; round < 3; ++round) {
            XFileUpload upload;
            UploadSignals relay(&upload);
            QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
            QSignalSpy failed(&relay, &UploadSignals::uploadFailed);
            const int before = m_server.requestCount();
            DownloadTesting::NetworkThreadBlock block;
            for (int i = 0; i < starts; ++i)
                upload.startUpload(path, m_server.url(QStringLiteral("/hold")));
            if (requested) {
                block.release();
                QTRY_COMPARE(m_server.requestCount(), before + 1);
            }
            upload.stopUpload();
            block.release();
            QTRY_COMPARE(failed.count(), starts);
            // Whatever else the network thread had for the relay has arrived.
            QVERIFY(DownloadTesting::onNetworkThread([] {}));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(failed.count(), starts);
            QCOMPARE(completed.count(), 0);
            for (const QList<QVariant> &end : std::as_const(failed)) {
                QCOMPARE(end.at(0).toInt(), int(XFileUpload::ErrorAborted));
                QCOMPARE(end.at(1).toString(), QStringLiteral("upload aborted"));
            }
        }
    }

    void startDuringAnUploadAbortsTheFirst()
    {
        const QString first = writeFile(QStringLiteral("first.txt"), "first");
        const QString second = writeFile(QStringLiteral("second.txt"), "second");
        m_server.setResponse(QStringLiteral("/hold"), neverAnswered());

        XFileUpload upload;
        UploadSignals relay(&upload);
        QSignalSpy completed(&relay, &UploadSignals::uploadCompleted);
        QSignalSpy failed(&relay, &UploadSignals::uploadFailed);
        upload.startUpload(first, m_server.url(QStringLiteral("/hold")));
        QTRY_COMPARE(m_server.requestCount(), 1);
        upload.startUpload(second, m_server.url(QStringLiteral("/put")));
        QTRY_COMPARE(completed.count(), 1);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), int(XFileUpload::ErrorAborted));
        QCOMPARE(m_server.lastRequest().path, QByteArray("/put"));
        QCOMPARE(m_server.lastRequest().body, QByteArray("second"));
    }

    // Upload URLs carry credentials in their query; neither the log nor the reported message
    // may show them.
    void credentialsInTheQueryStayOutOfLogAndMessage_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("code");

        QTest::newRow("success") << TestServer::text("ok") << 0;
        QTest::newRow("server error")
            << TestServer::text("no", 500) << -int(QNetworkReply::InternalServerError);
    }

    void credentialsInTheQueryStayOutOfLogAndMessage()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(int, code);
        const QString path = writeFile(QStringLiteral("log.zip"), "zipped log");
        m_server.setResponse(QStringLiteral("/logs/upload"), response);
        const QString secret = QStringLiteral("Sig0123456789Secret");

        auto outcome = std::make_shared<Outcome>();
        XFileUpload::upload(path,
            m_server.url(QStringLiteral("/logs/upload?X-Signature=") + secret
                + QStringLiteral("&Expires=99")),
            false, this, collect(outcome));
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->code, code);
        QCOMPARE(m_server.lastRequest().query,
            QByteArray("X-Signature=") + secret.toLatin1() + QByteArray("&Expires=99"));
        const QString log = LogCapture::text();
        QVERIFY(log.contains(QStringLiteral("/logs/upload")));
        QVERIFY(!log.contains(secret));
        QVERIFY(!outcome->message.contains(secret));
    }

    void expiredLinkStaysMasked_data()
    {
        ExpiredLinkTesting::addRows();
    }

    // Qt's error text quotes the link the file went to: neither its decoded blanks, nor a
    // redirect target, nor a bare token let the signature through to the log or the message.
    void expiredLinkStaysMasked()
    {
        QFETCH(QString, link);
        const QString path = writeFile(QStringLiteral("log.zip"), "zipped log");
        const QUrl target = ExpiredLinkTesting::serve(m_server, link, QStringLiteral("/up"));
        LogCapture::clear();
        auto outcome = std::make_shared<Outcome>();
        XFileUpload::upload(path, target, false, this, collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20000);

        const TestServer::Request last = m_server.lastRequest();
        QCOMPARE(last.method, QByteArray("PUT"));
        QCOMPARE(last.path, ExpiredLinkTesting::filePath(QStringLiteral("/up")).toLatin1());
        QCOMPARE(last.body, QByteArray("zipped log"));
        // Qt ends an upload it sent on after a redirect with the target's refusal or, at times,
        // with an error of its own.
        const int refused = -int(QNetworkReply::ContentAccessDenied);
        if (link == u"redirect")
            QVERIFY2(outcome->code == refused
                    || outcome->code == -int(QNetworkReply::UnknownNetworkError),
                qPrintable(QString::number(outcome->code)));
        else
            QCOMPARE(outcome->code, refused);
        QCOMPARE(LogCapture::count(QStringLiteral("[FAIL] upload failed")), 1);
        ExpiredLinkTesting::verifyMasked(m_server, link, QStringLiteral("/up"), outcome->message);
    }

    // The upload URL comes from a server: however long, the log holds it cut (twice in a
    // failure: in its own place and quoted in the reply's error text).
    void longTargetIsCutInTheLog()
    {
        const QString path = writeFile(QStringLiteral("long.txt"), "long");
        const QString target = QStringLiteral("/logs/") + QString(3 * 1024 * 1024, u'p');
        m_server.setResponse(target, TestServer::text("no", 500));

        LogCapture capture;
        auto outcome = std::make_shared<Outcome>();
        XFileUpload::upload(path, m_server.url(target), false, this, collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20000);
        QVERIFY(outcome->code != 0);
        const QStringList messages = LogCapture::messages();
        QVERIFY(!messages.filter(QStringLiteral("[FAIL] upload failed")).isEmpty());
        for (const QString &message : messages)
            QVERIFY2(message.size() <= 3 * XLogger::ExcerptChars + path.size(),
                qPrintable(
                    message.left(80) + QStringLiteral("... ") + QString::number(message.size())));
    }

    void staticUploadCallsBackOnceAndCleansUp_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");

        QTest::newRow("success") << TestServer::text("ok") << 0 << QString();
        QTest::newRow("201") << TestServer::text("made", 201) << 201 << QStringLiteral("Created");
    }

    void staticUploadCallsBackOnceAndCleansUp()
    {
        QFETCH(TestServer::Response, response);
        const QString path = writeFile(QStringLiteral("static.txt"), "static");
        m_server.setResponse(QStringLiteral("/put"), response);

        QObject owner;
        auto outcome = std::make_shared<Outcome>();
        XFileUpload::upload(
            path, m_server.url(QStringLiteral("/put")), false, &owner, collect(outcome));
        QCOMPARE(owner.findChildren<XFileUpload *>().size(), 1);
        QTRY_COMPARE(outcome->calls, 1);
        QTEST(outcome->code, "code");
        QTEST(outcome->message, "message");
        QCOMPARE(outcome->thread, QThread::currentThread());
        QTRY_COMPARE(owner.findChildren<XFileUpload *>().size(), 0);
        QTest::qWait(50);
        QCOMPARE(outcome->calls, 1);
    }

    void staticUploadWithoutOwnerDeletesItself()
    {
        const QString path = writeFile(QStringLiteral("orphan.txt"), "orphan");
        auto outcome = std::make_shared<Outcome>();
        XFileUpload::upload(
            path, m_server.url(QStringLiteral("/put")), false, nullptr, collect(outcome));
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->code, 0);
        QCOMPARE(outcome->thread, QThread::currentThread());
    }

    // An owner destroyed during the upload takes the upload with it; the callback never runs.
    // Deleted while the file is still going out: Qt reads it from events already queued on the
    // network thread, which must not find it gone; the next upload then goes through.
    void deletedWhileSendingLeavesTheFileToQt()
    {
        m_server.setResponse(QStringLiteral("/put"), TestServer::text("stored"));
        const QString path = writeFile(QStringLiteral("sent-when-deleted.bin"),
            DownloadTesting::binaryContent(64 * 1024 * 1024));
        const QString small = writeFile(QStringLiteral("after-deleted.txt"), "after");
        for (int round = 0; round < 10; ++round) {
            deleteWhileSending(path);
            if (QTest::currentTestFailed())
                return;

            // Behind the events the deleted upload left on the network thread.
            auto outcome = std::make_shared<Outcome>();
            XFileUpload::upload(
                small, m_server.url(QStringLiteral("/put")), false, this, collect(outcome));
            QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20000);
            QCOMPARE(outcome->code, 0);
        }
    }

    // Qt reads the file of an upload from events queued on the network thread until the reply
    // goes: an upload deleted while it sends leaves no read of a file closed under Qt.
    void deletedWhileSendingReadsNoClosedFile()
    {
        m_server.setResponse(QStringLiteral("/put"), TestServer::text("stored"));
        const QString path = writeFile(QStringLiteral("read-when-deleted.bin"),
            DownloadTesting::binaryContent(16 * 1024 * 1024));
        // One deletion in a few leaves such a read queued.
        constexpr int Rounds = 40;
        LogCapture::clear();
        for (int round = 0; round < Rounds; ++round) {
            deleteWhileSending(path);
            if (QTest::currentTestFailed())
                return;
        }
        // Behind every event the deleted uploads left on the network thread.
        auto outcome = std::make_shared<Outcome>();
        XFileUpload::upload(writeFile(QStringLiteral("after-read.txt"), "after"),
            m_server.url(QStringLiteral("/put")), false, this, collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20000);
        QCOMPARE(outcome->code, 0);
        QVERIFY(DownloadTesting::onNetworkThread([] {}));
        QCOMPARE(LogCapture::count(QStringLiteral("device not open")), 0);
    }

    void ownerGoneDuringUploadCallsNothing()
    {
        const QString path = writeFile(QStringLiteral("gone.txt"), "gone");
        m_server.setResponse(QStringLiteral("/hold"), neverAnswered());
        auto outcome = std::make_shared<Outcome>();
        auto *owner = new QObject;
        XFileUpload::upload(
            path, m_server.url(QStringLiteral("/hold")), false, owner, collect(outcome));
        QTRY_COMPARE(m_server.requestCount(), 1);
        delete owner;
        QTest::qWait(100);
        QCOMPARE(outcome->calls, 0);

        // The network thread is still in order: the next upload goes through.
        XFileUpload::upload(
            path, m_server.url(QStringLiteral("/put")), false, this, collect(outcome));
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->code, 0);
    }
};

QTEST_GUILESS_MAIN(TestXFileUpload)

#include "tst_xfileupload.moc"
