#include "xdispatch.h"
#include "xenvironment.h"
#include "xfiledownload.h"
#include "xhttpdownloadprotocol.h"
#include "xnetworkcontext.h"

#include "downloadtesting.h"
#include "testserver.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QTest>

#include <memory>

using namespace DownloadTesting;

namespace {

// One protocol on the network thread and everything it reports; the test thread reads the
// record under the mutex.
class Probe
{
public:
    Probe()
    {
        QVERIFY(onNetworkThread([this] {
            m_protocol = new XHttpDownloadProtocol;
            QObject::connect(m_protocol, &XFileDownloadProtocol::started, m_protocol,
                [this](qint64 offset, qint64 total) {
                    QMutexLocker locker(&m_mutex);
                    m_started.append({offset, total});
                });
            QObject::connect(m_protocol, &XFileDownloadProtocol::readyRead, m_protocol, [this] {
                const QByteArray data = m_protocol->readAll();
                QMutexLocker locker(&m_mutex);
                ++m_readyReads;
                m_data += data;
            });
            QObject::connect(m_protocol, &XFileDownloadProtocol::finished, m_protocol,
                [this](int code, const QString &reason) {
                    QMutexLocker locker(&m_mutex);
                    m_finished.append({code, reason});
                    m_completed = m_protocol->isCompleted();
                    m_runningAtEnd = m_protocol->isRunning();
                });
        }));
    }
    ~Probe()
    {
        QVERIFY(onNetworkThread([this] { delete m_protocol; }));
    }

    void start(const QUrl &url, qint64 offset)
    {
        QVERIFY(onNetworkThread([&] { m_protocol->start(url, offset); }));
    }
    void abort()
    {
        QVERIFY(onNetworkThread([&] { m_protocol->abort(); }));
    }

    QList<QPair<qint64, qint64>> started() const
    {
        QMutexLocker locker(&m_mutex);
        return m_started;
    }
    QList<QPair<int, QString>> finished() const
    {
        QMutexLocker locker(&m_mutex);
        return m_finished;
    }
    int finishedCount() const { return finished().size(); }
    int readyReads() const
    {
        QMutexLocker locker(&m_mutex);
        return m_readyReads;
    }
    QByteArray data() const
    {
        QMutexLocker locker(&m_mutex);
        return m_data;
    }
    bool completedAtEnd() const
    {
        QMutexLocker locker(&m_mutex);
        return m_completed;
    }
    bool runningAtEnd() const
    {
        QMutexLocker locker(&m_mutex);
        return m_runningAtEnd;
    }

private:
    XHttpDownloadProtocol *m_protocol = nullptr;
    mutable QMutex m_mutex;
    QList<QPair<qint64, qint64>> m_started;
    QList<QPair<int, QString>> m_finished;
    QByteArray m_data;
    int m_readyReads = 0;
    bool m_completed = false;
    bool m_runningAtEnd = true;
};

TestServer::Response withHeader(
    TestServer::Response response, const QByteArray &name, const QByteArray &value)
{
    response.headers.append({name, value});
    return response;
}

} // namespace

class TestXHttpDownloadProtocol : public QObject
{
    Q_OBJECT

private:
    TestServer m_server;
    const QByteArray m_file = content(5000);

private Q_SLOTS:
    void initTestCase()
    {
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
        QVERIFY(XNetworkContext::instance());
        QVERIFY(m_server.start());
    }

    void init()
    {
        m_server.clearResponses();
        m_server.clearRequests();
    }

    void replies_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<bool>("redirected");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("range"); // the request's "Range" header
        QTest::addColumn<QList<qint64>>("started"); // offset and total, or empty
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");

        const TestServer::Response resource = TestServer::resource(m_file);
        TestServer::Response noLength = TestServer::text(m_file);
        noLength.contentLength = false;

        QTest::newRow("offset 0: whole file, no Range header")
            << resource << false << qint64(0) << QByteArray() << QList<qint64>{0, 5000} << m_file
            << 0 << QString();
        QTest::newRow("offset 1000 honoured: 206")
            << resource << false << qint64(1000) << QByteArray("bytes=1000-")
            << QList<qint64>{1000, 5000} << m_file.mid(1000) << 0 << QString();
        QTest::newRow("range ignored by server: 200 from the start")
            << TestServer::text(m_file) << false << qint64(1000) << QByteArray("bytes=1000-")
            << QList<qint64>{0, 5000} << m_file << 0 << QString();
        QTest::newRow("no content-length: total 0")
            << noLength << false << qint64(0) << QByteArray() << QList<qint64>{0, 0} << m_file << 0
            << QString();
        QTest::newRow("redirect followed")
            << resource << true << qint64(1000) << QByteArray("bytes=1000-")
            << QList<qint64>{1000, 5000} << m_file.mid(1000) << 0 << QString();
        QTest::newRow("416 at the complete length: already complete")
            << resource << false << qint64(5000) << QByteArray("bytes=5000-") << QList<qint64>{}
            << QByteArray() << 0 << QString();
        QTest::newRow("416 with another length")
            << resource << false << qint64(6000) << QByteArray("bytes=6000-") << QList<qint64>{}
            << QByteArray() << 416 << QStringLiteral("Range Not Satisfiable");
        QTest::newRow("206 without the complete length")
            << withHeader(
                   TestServer::text(m_file.mid(1000), 206), "Content-Range", "bytes 1000-4999/*")
            << false << qint64(1000) << QByteArray("bytes=1000-") << QList<qint64>{} << QByteArray()
            << int(XFileDownload::ErrorInvalid)
            << QStringLiteral("invalid content-range: bytes 1000-4999/*");
        QTest::newRow("206 starting elsewhere than asked")
            << withHeader(
                   TestServer::text(m_file.mid(500), 206), "Content-Range", "bytes 500-4999/5000")
            << false << qint64(1000) << QByteArray("bytes=1000-") << QList<qint64>{} << QByteArray()
            << int(XFileDownload::ErrorInvalid)
            << QStringLiteral("invalid content-range: bytes 500-4999/5000");
        QTest::newRow("404: negated network error")
            << TestServer::text("missing", 404) << false << qint64(0) << QByteArray()
            << QList<qint64>{} << QByteArray() << -int(QNetworkReply::ContentNotFoundError)
            << QStringLiteral("*");
        QTest::newRow("201 refused at the first data")
            << TestServer::text("made", 201) << false << qint64(0) << QByteArray()
            << QList<qint64>{} << QByteArray() << 201 << QStringLiteral("Created");
    }

    void replies()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(bool, redirected);
        QFETCH(qint64, offset);
        QFETCH(QList<qint64>, started);
        QFETCH(QByteArray, data);
        QFETCH(int, code);
        QFETCH(QString, reason);

        m_server.setResponse(QStringLiteral("/file"), response);
        QString path = QStringLiteral("/file");
        if (redirected) {
            TestServer::Response moved = TestServer::text({}, 302);
            moved.headers.append({"Location", m_server.url(QStringLiteral("/file")).toEncoded()});
            m_server.setResponse(QStringLiteral("/moved"), moved);
            path = QStringLiteral("/moved");
        }

        Probe probe;
        probe.start(m_server.url(path), offset);
        QTRY_COMPARE(probe.finishedCount(), 1);

        const QPair<int, QString> end = probe.finished().constFirst();
        QCOMPARE(end.first, code);
        if (reason != QLatin1String("*"))
            QCOMPARE(end.second, reason);
        else
            QVERIFY(!end.second.isEmpty());
        QVERIFY(!probe.runningAtEnd());

        if (started.isEmpty()) {
            QVERIFY(probe.started().isEmpty());
        } else {
            QCOMPARE(probe.started().size(), 1);
            QCOMPARE(probe.started().constFirst().first, started.at(0));
            QCOMPARE(probe.started().constFirst().second, started.at(1));
            QVERIFY(probe.completedAtEnd());
        }
        QCOMPARE(probe.data(), data);

        const TestServer::Request request = m_server.lastRequest();
        QCOMPARE(request.path, QByteArray("/file"));
        QTEST(request.header("Range"), "range");
        QCOMPARE(request.hasHeader("Range"), offset > 0);
    }

    void tooManyRedirects()
    {
        TestServer::Response loop = TestServer::text({}, 302);
        loop.headers.append({"Location", m_server.url(QStringLiteral("/loop")).toEncoded()});
        m_server.setResponse(QStringLiteral("/loop"), loop);

        Probe probe;
        probe.start(m_server.url(QStringLiteral("/loop")), 0);
        QTRY_COMPARE(probe.finishedCount(), 1);
        QCOMPARE(probe.finished().constFirst().first, -int(QNetworkReply::TooManyRedirectsError));
    }

    void abortDuringTransferReportsOnce()
    {
        TestServer::Response slow = TestServer::resource(m_file);
        slow.chunkSize = 100;
        slow.chunkDelayMs = 50;
        m_server.setResponse(QStringLiteral("/slow"), slow);

        Probe probe;
        probe.start(m_server.url(QStringLiteral("/slow")), 0);
        QTRY_VERIFY(probe.readyReads() > 0);
        probe.abort();
        QCOMPARE(probe.finishedCount(), 1);
        QCOMPARE(probe.finished().constFirst().first, int(XFileDownload::ErrorAborted));
        QCOMPARE(probe.finished().constFirst().second, QStringLiteral("download aborted"));

        // Neither the aborted reply's end nor a second abort reports again.
        probe.abort();
        QTest::qWait(200);
        QCOMPARE(probe.finishedCount(), 1);
        QVERIFY(probe.data().size() < m_file.size());
    }

    void abortAfterFinishDoesNothing()
    {
        m_server.setResponse(QStringLiteral("/file"), TestServer::resource(m_file));
        Probe probe;
        probe.start(m_server.url(QStringLiteral("/file")), 0);
        QTRY_COMPARE(probe.finishedCount(), 1);
        probe.abort();
        QCOMPARE(probe.finishedCount(), 1);
        QCOMPARE(probe.finished().constFirst().first, 0);
    }

    void readBufferSize_data()
    {
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("size");

        QTest::newRow("no rate: 384 KiB") << qint64(0) << qint64(393216);
        QTest::newRow("1 byte per ms: floor, never 0") << qint64(1) << qint64(4096);
        QTest::newRow("29 bytes per ms: floor, never 0") << qint64(29) << qint64(4096);
        QTest::newRow("120 bytes per ms: floor") << qint64(120) << qint64(4096);
        QTest::newRow("300 bytes per ms: 1/30 s") << qint64(300) << qint64(10240);
        QTest::newRow("3000 bytes per ms: 1/30 s") << qint64(3000) << qint64(102400);
    }

    void readBufferSize()
    {
        QFETCH(qint64, rate);
        QTEST(XHttpDownloadProtocol::readBufferSize(rate), "size");
    }
};

QTEST_GUILESS_MAIN(TestXHttpDownloadProtocol)

#include "tst_xhttpdownloadprotocol.moc"
