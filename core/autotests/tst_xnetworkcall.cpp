/*
 * Drives XNetworkCall through real exchanges with in-process test servers, a local nginx and local
 * proxies, and checks what its callbacks get, what the servers saw and what the log says. A
 * typical case sets a response, builds a call in a QSharedPointer with the test object as owner,
 * passes execute() a collector that fills a shared Outcome, and spins the event loop until the
 * call count becomes 1. Small subclasses replace the call's hooks, and helpers hold the HTTP
 * thread, measure memory or swap the system proxy for one case. initTestCase() sets a short
 * time-out and short retry delays; init() empties the shared server and the captured log, so that
 * request and message counts belong to one row. Cases that change process-wide settings put them
 * back before the next case depends on them.
 */
#include "xdispatch.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include "downloadtesting.h"
#include "logcapture.h"
#include "nginxfixture.h"
#include "testcertificates.h"
#include "testproxy.h"
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

// The test holds the HTTP thread of a server's manager as a busy machine would.
#define signals Q_SIGNALS
// These three macros stand only around the private header and are undefined right after it, so the
// rest of the file has to write Q_SLOTS, Q_SIGNALS and Q_EMIT.
#define slots Q_SLOTS
#define emit Q_EMIT
#include <private/qnetworkaccessmanager_p.h>
#undef emit
#undef slots
#undef signals

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace {

// What the callbacks of one call received.
struct Outcome
{
    // Counts deliveries instead of noting that one came, so a second result for the same call
    // shows up as 2. Tests wait on this field first.
    int calls = 0;
    // The starting 0 is also the code for success, so it says nothing until calls has been seen to
    // rise.
    int code = 0;
    QString message;
    // Filled by collect() only; collectJson() fills json instead, and the other of the two stays
    // empty.
    QByteArray body;
    QJsonObject json;
    // The thread the callback ran in. Results belong in the owner's thread, and with the test
    // object as owner that is the thread running the test.
    QThread *thread = nullptr;
};

// The callback holds its own reference to the outcome. A QTRY macro that fails returns from the
// test at once, and a result that comes later still has a live object to write to. The fields are
// plain values: writer and reader are the same thread as long as the owner lives in the test's
// thread.
XNetworkCall::BodyCallback collect(const std::shared_ptr<Outcome> &outcome)
{
    return [outcome](int code, const QString &message, const QByteArray &body) {
        ++outcome->calls;
        outcome->code = code;
        outcome->message = message;
        outcome->body = body;
        outcome->thread = QThread::currentThread();
    };
}

// Twin of collect() for the JSON form of execute(), with the parsed object in place of the raw
// body. It is used where the parsing and the onJsonResponse() hook are under test, or just the
// object's fields.
XNetworkCall::JsonCallback collectJson(const std::shared_ptr<Outcome> &outcome)
{
    return [outcome](int code, const QString &message, const QJsonObject &json) {
        ++outcome->calls;
        outcome->code = code;
        outcome->message = message;
        outcome->json = json;
        outcome->thread = QThread::currentThread();
    };
}

// Replaces the code by the reply's own "result_code" field, as server calls do.
class ResultCodeCall : public XNetworkCall
{
public:
    using XNetworkCall::XNetworkCall;
    // Tells whether the hook was reached at all. jsonForm() expects 1 when the body parsed to an
    // object and 0 for an empty body, text, HTML or an array.
    int hookCalls = 0;

    // The result goes on only through the callback passed in, so an override has to call it.
    // toInt(code) falls back to the incoming code when the field is absent or no number:
    // {"result_code":7} turns 0 into 7, while {"error":"no"} with status 403 stays at -1403.
    void onJsonResponse(
        int code, const QString &message, const QJsonObject &json, JsonCallback callback) override
    {
        ++hookCalls;
        callback(json.value(QLatin1String("result_code")).toInt(code), message, json);
    }
};

// Sends a request of its own instead of the call's.
class OwnRequestCall : public XNetworkCall
{
public:
    using XNetworkCall::XNetworkCall;
    // Has to be set before execute(), because the hook reads it when the request is being made.
    QUrl target;

    // Returning a reply makes the call use this one in place of a request built from its declared
    // URL and method. ownRequestHook() sees the effect: the server gets /own and never /declared,
    // and no "[REQUEST]" line is logged.
    QNetworkReply *onNetworkRequest(
        QNetworkAccessManager *manager, QNetworkRequest *request) override
    {
        // Set before the base method runs, so that the header is among those the request carries
        // when it is sent two lines further down.
        setHeader(QStringLiteral("X-Attempt"), QStringLiteral("own"));
        // Called for what it does to the request, and its return value is dropped. The URL is set
        // afterwards, so the target given here is the one that counts.
        XNetworkCall::onNetworkRequest(manager, request);
        request->setUrl(target);
        return manager->get(*request);
    }
};

// Tells how much of its answer has come so far.
class ProgressCall : public XNetworkCall
{
public:
    using XNetworkCall::XNetworkCall;
    // Atomic because the reply's signal writes it in the reply's thread while the test polls it
    // from its own. It lets a test wait until a transfer is really under way, which the callback,
    // coming only at the end, can't tell.
    std::atomic<qint64> received{0};

    // Sends the same GET the call would, but keeps hold of the reply long enough to connect to its
    // progress signal before any byte can arrive.
    QNetworkReply *onNetworkRequest(
        QNetworkAccessManager *manager, QNetworkRequest *request) override
    {
        XNetworkCall::onNetworkRequest(manager, request);
        request->setUrl(url());
        QNetworkReply *reply = manager->get(*request);
        // The reply is also the context object, so the lambda runs in the reply's thread and the
        // connection goes away with the reply.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
            [this](qint64 bytes, qint64) { received.store(bytes); });
        return reply;
    }
};

// Stops the HTTP thread of the manager that serves the URL's server, from its next turn on, for
// that long: a thread late on a loaded machine. Network thread.
void holdHttpThread(const QUrl &url, int ms)
{
    // The manager is looked up by URL, so the URL has to lead to the server whose thread is to be
    // held; its path plays no part in the test that passes an empty name.
    QNetworkAccessManager *manager = XNetworkContext::instance()->networkManager(url);
    // Reaches into Qt's private class, since no public call hands out the thread a manager runs
    // its HTTP exchanges in. A change to this private member in another Qt release breaks the
    // build here and nowhere else.
    QThread *http
        = static_cast<QNetworkAccessManagerPrivate *>(QObjectPrivate::get(manager))->thread;
    // The manager has to have started its HTTP thread by now, so a request to that server should
    // already be running. A failed check marks the test as failed but returns only from this
    // function, and the caller goes on.
    QVERIFY(http);
    // Created without a parent, because moveToThread() refuses an object that has one.
    auto *context = new QObject;
    context->moveToThread(http);
    QMetaObject::invokeMethod(
        context,
        [context, ms] {
            // The semaphore starts with no permits and nobody releases one, so tryAcquire() blocks
            // the thread for the full time. The event loop doesn't turn meanwhile, and everything
            // queued for the thread piles up behind it.
            QSemaphore never;
            never.tryAcquire(1, ms);
            // Deleted inside the held thread, which owns the object since the move. By then the
            // wait is over, so the object lives exactly as long as the hold.
            delete context;
        },
        Qt::QueuedConnection);
}

// Also the unit other waits are built from: the retry test allows 5000 ms per attempt, the retry
// deadline is five times this, and paced or trickled answers keep their pauses far below it.
constexpr int TransferTimeoutMs = 2000;
// Waits end as soon as the awaited state comes; a long bound only helps a loaded machine.
constexpr int WaitMs = 15000;

// A body that keeps coming for ten seconds: only an abort ends the reply early.
TestServer::Response trickle()
{
    // 2000 bytes in chunks of 10 are 200 chunks, and at 50 ms each that makes the ten seconds. The
    // pauses stay well under the transfer time-out of 2000 ms, so that time-out never ends the
    // reply by itself.
    TestServer::Response slow = TestServer::text(QByteArray(2000, 'x'));
    slow.chunkSize = 10;
    slow.chunkDelayMs = 50;
    return slow;
}

// The process's peak resident memory so far, in bytes.
qint64 peakResidentBytes()
{
    // The peak only rises while the process runs, so callers compare two readings and look at the
    // difference. On a system without this file the result is -1 for both readings, and the
    // difference is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The prefix is six characters long, hence mid(6). From "VmHWM:   12345 kB" the trimmed
        // rest is "12345 kB", its first word 12345, and times 1024 that gives 12641280 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Until the guard goes, Qt takes the proxy (an empty URL: the settings as they are) from the
// environment, as the program's use of the system configuration does.
auto useSystemProxy(const QUrl &proxy)
{
    // The guard returned at the end owns the undo. The caller has to keep it in a named variable,
    // because a dropped temporary would restore the environment at once, before any request is
    // made.
    static constexpr std::array names{"http_proxy", "https_proxy", "no_proxy", "NO_PROXY"};
    // An optional per name keeps "was not set" apart from "was set to an empty value". The guard
    // needs the difference: the first is unset again, the second is put back as an empty variable.
    std::array<std::optional<QByteArray>, names.size()> saved;
    for (size_t i = 0; i < names.size(); ++i) {
        if (qEnvironmentVariableIsSet(names[i]))
            saved[i] = qgetenv(names[i]);
    }
    // Read before anything changes, and restored even when the URL is empty. With an empty URL
    // nothing is altered, and the guard just writes the same values back.
    const bool wasSystem = QNetworkProxyFactory::usesSystemConfiguration();
    if (!proxy.isEmpty()) {
        // Both variables get the same proxy, so plain requests and TLS tunnels go through it
        // alike.
        qputenv("http_proxy", proxy.toEncoded());
        qputenv("https_proxy", proxy.toEncoded());
        // Nothing left out of it.
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        // Comes after the variables are in place, so that the first lookup under the system
        // configuration already finds the proxy.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }
    // Captures copies of the saved values, since the locals are gone when the guard runs. The
    // system switch goes back first, then each variable.
    return qScopeGuard([saved, wasSystem] {
        QNetworkProxyFactory::setUseSystemConfiguration(wasSystem);
        for (size_t i = 0; i < names.size(); ++i) {
            if (saved[i])
                qputenv(names[i], *saved[i]);
            else
                qunsetenv(names[i]);
        }
    });
}

// Sends every message to a logger as well, the way the program's log does, while it lives.
class LoggerTap
{
public:
    // The pointer is stored before the handler goes in, so the first message handled already finds
    // its logger. Pointer and previous handler are static, so only one tap may exist at a time; a
    // second one would take the first as its previous handler.
    explicit LoggerTap(XLogger *logger)
    {
        s_logger = logger;
        s_previous = qInstallMessageHandler(&LoggerTap::handle);
    }
    // Undoes the constructor in reverse: the old handler comes back first, then the pointer is
    // cleared. The tap must be destroyed before the logger it points to, which declaring it after
    // the logger ensures.
    ~LoggerTap()
    {
        qInstallMessageHandler(s_previous);
        s_logger = nullptr;
    }
    LoggerTap(const LoggerTap &) = delete;
    LoggerTap &operator=(const LoggerTap &) = delete;

private:
    // Static because qInstallMessageHandler() takes a plain function. That is also why the logger
    // and the previous handler can't be ordinary members.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // The pointer is loaded once and the copy is used for test and call, so that clearing it
        // in between can't turn the call into one on null.
        if (XLogger *logger = s_logger.load())
            logger->write(
                XLogger::formatLine(type, context, XLogger::decorate(type, context, message)),
                false, false);
        // Passed on so that handlers installed earlier still see the message. The log folder test
        // counts lines in LogCapture while a tap is active and would wait in vain without this.
        if (s_previous)
            s_previous(type, context, message);
    }

    // Atomic because log messages come from whichever thread writes them, the network thread
    // included, while the tap is set up and taken down in the test's thread.
    static inline std::atomic<XLogger *> s_logger{nullptr};
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

// Each test slot may have a partner with the suffix _data that supplies its rows, and Qt Test runs
// the slot once per row with init() before it. The object itself serves as owner of the calls, so
// results arrive while a QTRY macro spins this thread's event loop.
class TestXNetworkCall : public QObject
{
    Q_OBJECT

private:
    // Shared by the cases; init() clears its responses and requests between rows. Cases whose
    // server may still be writing when they end, or that need TLS or a port of their own, start
    // separate servers.
    TestServer m_server;
    // Null until a TLS case asks for it, and kept from then on, so the certificates are made once
    // for the whole run.
    std::unique_ptr<TestCertificates> m_certificates;

    // The test's CA, made at the first TLS case and trusted by default from then on.
    bool trustTestCertificates()
    {
        // Trust is set only after a successful creation, and a failed one is dropped again. The
        // next TLS case therefore tries anew instead of finding a half-made object.
        if (!m_certificates) {
            m_certificates = std::make_unique<TestCertificates>();
            if (!m_certificates->isValid()) {
                m_certificates.reset();
                return false;
            }
            m_certificates->trustByDefault();
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, ahead of the settings below, which are stored in the environment's
        // variables.
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
        LogCapture::install();
        // Has to be set before the first request: the time-out is read when a server's manager is
        // made, so a later change reaches only managers made after it.
        XEnvironment::varRef(QStringLiteral("network.transfer-timeout")) = TransferTimeoutMs;
        // Makes a transfer time-out count as a reason to retry; stallTimesOutAndRetries() and
        // retrySucceedsAfterAStall() rest on it.
        XEnvironment::varRef(QStringLiteral("network.transfer-timeout.retry"))
            = QStringLiteral("true");
        // A process-wide setting with tiny values, so that retries add next to nothing to the
        // stalls they follow. deadlineCoversRetries() raises it for its own length and returns to
        // these two numbers.
        XNetworkCall::setRetryDelay(10, 20);
        QVERIFY(XNetworkContext::instance());
        QVERIFY(m_server.start());
    }

    // Qt Test calls this before each data row, not just before each test function. Exact counts
    // such as one "[RETRY]" line or one request hold only because of it.
    void init()
    {
        m_server.clearResponses();
        m_server.clearRequests();
        LogCapture::clear();
    }

    // The columns from "method" to "data" describe the call, the last three what the server must
    // have received. Each row starts from a URL with own=1%2B1, which has to reach the server with
    // its encoding unchanged.
    void requestForms_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("sentType");
        QTest::addColumn<QByteArray>("body");

        // Covers each JSON type as a query value: a string is percent-encoded, true becomes
        // "true", 1.5 stays 1.5, null gives an empty value, and arrays and objects become compact
        // JSON that is then encoded. The space in "ä & =" turns into %20, and the keys come out in
        // sorted order whatever order they were written in.
        QTest::newRow("get: own query kept, options sorted and encoded")
            << QStringLiteral("GET")
            << QByteArray(R"({"t":"ä & =","b":"x+y/z:w","a":true,"n":1.5,"arr":[1,2],
                                  "obj":{"k":"v"},"nul":null})")
            << QString() << QByteArray()
            << QByteArray("/p?own=1%2B1&a=true&arr=%5B1%2C2%5D&b=x%2By%2Fz%3Aw&n=1.5&nul="
                          "&obj=%7B%22k%22%3A%22v%22%7D&t=%C3%A4%20%26%20%3D")
            << QByteArray() << QByteArray();
        QTest::newRow("delete with an option")
            << QStringLiteral("DELETE") << QByteArray(R"({"id":"a/b"})") << QString()
            << QByteArray() << QByteArray("/p?own=1%2B1&id=a%2Fb") << QByteArray() << QByteArray();
        // A POST with options but no data or type sends them as a form, and the URL's own query
        // stays alone. The large integer shows the number format: 12345678901234567 comes out with
        // 15 significant digits as 1.23456789012346e+16, whose plus sign has to be sent as %2B or
        // a form reader would take it for a blank.
        QTest::newRow("post: options as a form")
            << QStringLiteral("POST")
            << QByteArray(R"({"sig":"ab+c/d==","name":"Zoë","big":12345678901234567})") << QString()
            << QByteArray() << QByteArray("/p?own=1%2B1")
            << QByteArray("application/x-www-form-urlencoded")
            << QByteArray("big=1.23456789012346e%2B16&name=Zo%C3%AB&sig=ab%2Bc%2Fd%3D%3D");
        // With the JSON type the same options become an indented document with sorted keys and a
        // final line break, compared byte for byte here.
        QTest::newRow("post: options as json")
            << QStringLiteral("POST") << QByteArray(R"({"s":"x+y","a":1})")
            << QStringLiteral("application/json") << QByteArray() << QByteArray("/p?own=1%2B1")
            << QByteArray("application/json")
            << QByteArray("{\n    \"a\": 1,\n    \"s\": \"x+y\"\n}\n");
        // The explicit length 9 matters: the data has a zero byte after "raw", and without the
        // length the literal would end there. Once data is set it is the body, so the options go
        // to the query, and a type left empty is sent as application/x-binary.
        QTest::newRow("post: data, options move to the query")
            << QStringLiteral("POST") << QByteArray(R"({"k":"v+1"})") << QString()
            << QByteArray("raw\0bytes", 9) << QByteArray("/p?own=1%2B1&k=v%2B1")
            << QByteArray("application/x-binary") << QByteArray("raw\0bytes", 9);
        QTest::newRow("put: data with its type")
            << QStringLiteral("PUT") << QByteArray("{}") << QStringLiteral("text/plain")
            << QByteArray("hello") << QByteArray("/p?own=1%2B1") << QByteArray("text/plain")
            << QByteArray("hello");
        // A type that is neither form nor JSON leaves the options no place in the body. They go to
        // the query and the body is empty, and because a type was given the call isn't refused as
        // one with nothing to post.
        QTest::newRow("post: other type, options, no data")
            << QStringLiteral("POST") << QByteArray(R"({"q":"1 2"})")
            << QStringLiteral("text/plain") << QByteArray() << QByteArray("/p?own=1%2B1&q=1%202")
            << QByteArray("text/plain") << QByteArray();
    }

    void requestForms()
    {
        QFETCH(QString, method);
        QFETCH(QByteArray, options);
        QFETCH(QString, contentType);
        QFETCH(QByteArray, data);

        // Shared with the callback and therefore on the heap; it outlives this function if a check
        // fails before the result has come.
        auto outcome = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(
            m_server.url(QStringLiteral("/p?own=1%2B1")), method, this);
        call->setOptions(QJsonDocument::fromJson(options).object());
        call->setContentType(contentType);
        call->setContentData(data);
        call->setHeader(QStringLiteral("X-First"), QStringLiteral("1"));
        call->setHeader(QStringLiteral("X-Second"), QStringLiteral("2"));
        // Sets the first header a second time. The value is replaced and the place is kept, so the
        // server must see "one" and still find X-First ahead of X-Second.
        call->setHeader(QStringLiteral("X-First"), QStringLiteral("one"));
        call->execute(collect(outcome));
        // Drops the test's only reference while the request is running. The call has to keep
        // itself alive until its result is delivered, or the wait below would run out.
        call.reset();
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QCOMPARE(outcome->code, 0);

        const TestServer::Request request = m_server.lastRequest();
        QCOMPARE(QString::fromLatin1(request.method), method);
        QTEST(request.target, "target");
        QTEST(request.header("Content-Type"), "sentType");
        QTEST(request.body, "body");
        // Only methods with a body are checked. This holds for the empty body of the text/plain
        // row too, which must announce a length of 0.
        if (method == QLatin1String("POST") || method == QLatin1String("PUT"))
            QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));
        QCOMPARE(request.header("X-First"), QByteArray("one"));
        QStringList names;
        // Collected in the order they were received, since the check is about order. If X-Second
        // were missing, its index would be -1 and the comparison would fail as well.
        for (const auto &header : request.headers)
            names.append(QString::fromLatin1(header.first));
        QVERIFY(
            names.indexOf(QStringLiteral("X-First")) < names.indexOf(QStringLiteral("X-Second")));
    }

    // Only status 200 gives code 0. Any other status listed here becomes -(1000 + status), so 201
    // is -1201 and 404 is -1404, with the reason phrase as message and the body still handed over.
    void resultCodes_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("200") << TestServer::json("{\"a\":1}") << 0 << QStringLiteral("OK")
                             << QByteArray("{\"a\":1}");
        QTest::newRow("201 is no success") << TestServer::text("made", 201) << -1201
                                           << QStringLiteral("Created") << QByteArray("made");
        QTest::newRow("204 is no success")
            << TestServer::text({}, 204) << -1204 << QStringLiteral("No Content") << QByteArray();
        QTest::newRow("404 keeps its body")
            << TestServer::text("<html>gone</html>", 404) << -1404 << QStringLiteral("Not Found")
            << QByteArray("<html>gone</html>");
        QTest::newRow("500") << TestServer::text("broken", 500) << -1500
                             << QStringLiteral("Internal Server Error") << QByteArray("broken");
    }

    void resultCodes()
    {
        QFETCH(TestServer::Response, response);
        m_server.setResponse(QStringLiteral("/r"), response);
        auto outcome = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/r")), this);
        // The test keeps its reference here, though it isn't needed for the result to arrive.
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QTEST(outcome->code, "code");
        QTEST(outcome->message, "message");
        QTEST(outcome->body, "body");
        QCOMPARE(outcome->thread, QThread::currentThread());
        QCOMPARE(m_server.requestCount(), 1); // HTTP statuses are never retried
        // toHttpStatus() reverses the code: -1404 gives 404 again. Success has no status to give
        // back, so 0 stays 0 and not 200.
        QCOMPARE(
            XNetworkCall::toHttpStatus(outcome->code), outcome->code == 0 ? 0 : response.status);
    }

    // A 200 whose body is cut short is a failure, not a success with half a body.
    void brokenOffBodyIsAFailure_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("code");

        TestServer::Response dropped = TestServer::text("0123456789");
        // Four of the ten announced bytes are sent and then the connection closes. The result is
        // the network error RemoteHostClosedError, negated to -2, even though the status line said
        // 200.
        dropped.dropAfter = 4;
        QTest::newRow("connection closed inside the body")
            << dropped << -int(QNetworkReply::RemoteHostClosedError);
        TestServer::Response stalled = TestServer::text("0123456789");
        // Here the server goes silent after four bytes with the connection open. The transfer
        // time-out ends the reply after about 2000 ms, which Qt reports as OperationCanceledError,
        // so the code is -5.
        stalled.stallAfter = 4;
        QTest::newRow("stall inside the body")
            << stalled << -int(QNetworkReply::OperationCanceledError);
    }

    void brokenOffBodyIsAFailure()
    {
        QFETCH(TestServer::Response, response);
        m_server.setResponse(QStringLiteral("/cut"), response);
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/cut")), this);
        // One attempt is enough. With retries allowed the stall would be repeated and only the
        // last failure delivered, several time-outs later.
        call->setMaxRetries(0);
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QTEST(outcome->code, "code");
        // The four bytes that did arrive are withheld, so a caller can't take the fragment for an
        // answer.
        QCOMPARE(outcome->body, QByteArray());
    }

    // Covers the steps between body and callback: an empty body counts as an empty object, a body
    // that doesn't parse or isn't an object is an error, and only a parsed object reaches the
    // hook.
    void jsonForm_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("hookCalls");

        QTest::newRow("object") << TestServer::json(R"({"a":1})") << 0 << QStringLiteral("OK")
                                << QByteArray(R"({"a":1})") << 1;
        // The hook has the last word on the code. The exchange itself succeeded with 0, and the
        // caller still gets 7.
        QTest::newRow("object replaces the code")
            << TestServer::json(R"({"result_code":7})") << 7 << QStringLiteral("OK")
            << QByteArray(R"({"result_code":7})") << 1;
        QTest::newRow("error status with a json body")
            << TestServer::json(R"({"error":"no"})", 403) << -1403 << QStringLiteral("Forbidden")
            << QByteArray(R"({"error":"no"})") << 1;
        QTest::newRow("empty body")
            << TestServer::json({}) << 0 << QStringLiteral("OK") << QByteArray("{}") << 0;
        // A successful status with an unreadable body gets ErrorNotJsonObject, because code 0
        // would promise an object that isn't there. The message is the JSON parser's own text.
        QTest::newRow("not json") << TestServer::text("hello")
                                  << int(XNetworkCall::ErrorNotJsonObject)
                                  << QStringLiteral("illegal value") << QByteArray("{}") << 0;
        QTest::newRow("array") << TestServer::json("[1,2]") << int(XNetworkCall::ErrorNotJsonObject)
                               << QStringLiteral("json is not an object") << QByteArray("{}") << 0;
        // The HTTP failure takes precedence: the code remains -1500, which tells the caller more
        // than a parse error would, while the message still comes from the parser.
        QTest::newRow("html error page keeps its code")
            << TestServer::text("<html>oops</html>", 500) << -1500
            << QStringLiteral("illegal value") << QByteArray("{}") << 0;
    }

    void jsonForm()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(QByteArray, json);
        m_server.setResponse(QStringLiteral("/j"), response);
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<ResultCodeCall>::create(m_server.url(QStringLiteral("/j")), this);
        call->execute(collectJson(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QTEST(outcome->code, "code");
        QTEST(outcome->message, "message");
        // The expected text is parsed as well, so the comparison is between objects, and spacing
        // or key order in the row doesn't matter.
        QCOMPARE(outcome->json, QJsonDocument::fromJson(json).object());
        // The count can be read here only because the test still holds the call.
        QTEST(call->hookCalls, "hookCalls");
        // Bodies may hold secrets: a failed parse logs their size, not their text.
        QVERIFY(!LogCapture::contains(QStringLiteral("<html>oops")));
        QVERIFY(!LogCapture::contains(QStringLiteral("hello")));
    }

    void replyWithoutHttpStatus()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("local.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local text");
        file.close();
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<XNetworkCall>::create(QUrl::fromLocalFile(file.fileName()), this);
        // A file URL goes through the same manager but has no HTTP status line. The call reports
        // that with a code of its own and still hands over the content it read.
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QCOMPARE(outcome->code, int(XNetworkCall::ErrorNoStatus));
        QCOMPARE(outcome->body, QByteArray("local text"));
    }

    // These calls are refused before a request is made. Methods are compared exactly, so "get" is
    // as invalid as "PATCH", and POST or PUT without data, options and type has no body to
    // describe.
    void localFailures_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("message");

        QTest::newRow("lower-case method")
            << QStringLiteral("get") << QStringLiteral("invalid http method");
        QTest::newRow("unknown method")
            << QStringLiteral("PATCH") << QStringLiteral("invalid http method");
        QTest::newRow("nothing to post")
            << QStringLiteral("POST") << QStringLiteral("empty content-type");
        QTest::newRow("nothing to put")
            << QStringLiteral("PUT") << QStringLiteral("empty content-type");
    }

    void localFailures()
    {
        QFETCH(QString, method);
        auto outcome = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(
            m_server.url(QStringLiteral("/l")), method, this);
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QCOMPARE(outcome->code, int(XNetworkCall::ErrorLocal));
        QTEST(outcome->message, "message");
        // Delivered in the owner's thread like every other result, and never retried.
        QCOMPARE(outcome->thread, QThread::currentThread());
        // The local server is the witness that the refusal came first: not one request may have
        // reached it.
        QCOMPARE(m_server.requestCount(), 0);

        // Without an owner nothing is delivered.
        auto orphan = std::make_shared<Outcome>();
        // The owner is the object through which results are delivered, so null leaves the callback
        // nowhere to run. The skipped delivery is logged, which also gives the test something to
        // wait for.
        auto unowned = QSharedPointer<XNetworkCall>::create(
            m_server.url(QStringLiteral("/l")), method, nullptr);
        unowned->execute(collect(orphan));
        QTRY_VERIFY_WITH_TIMEOUT(
            LogCapture::contains(QStringLiteral("[SKIP] network call")), WaitMs);
        QCOMPARE(orphan->calls, 0);
    }

    void callWithoutSharedPointerIsRefused()
    {
        auto outcome = std::make_shared<Outcome>();
        {
            // Built on the stack, so no QSharedPointer controls its lifetime and the call can't
            // keep itself alive until a result comes. It has to be refused, and the refusal has to
            // be delivered without touching the call, which is destroyed at the end of this block.
            XNetworkCall call(m_server.url(QStringLiteral("/n")), this);
            call.execute(collect(outcome));
        } // the call is gone before anything runs
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QCOMPARE(outcome->code, int(XNetworkCall::ErrorLocal));
        QCOMPARE(outcome->thread, QThread::currentThread());
        QCOMPARE(m_server.requestCount(), 0);
    }

    void stallTimesOutAndRetries_data()
    {
        QTest::addColumn<int>("maxRetries");
        QTest::addColumn<int>("attempts");

        // Retries come on top of the first attempt, so 3 gives 4 requests. The wait allows 4 *
        // (2000 + 3000) = 20000 ms, of which the stalls alone take about 8000.
        QTest::newRow("three retries") << 3 << 4;
        QTest::newRow("no retries") << 0 << 1;
    }

    void stallTimesOutAndRetries()
    {
        QFETCH(int, maxRetries);
        QFETCH(int, attempts);
        m_server.setResponse(QStringLiteral("/stall"), TestServer::stalled());
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/stall")), this);
        call->setMaxRetries(maxRetries);
        call->execute(collect(outcome));
        // Gives up the test's reference before the first time-out, so the retries too depend on
        // the call holding itself.
        call.reset();
        // Every attempt waits out the whole time-out; a loaded machine adds to each.
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, attempts * (TransferTimeoutMs + 3000));
        // The code is that of the last attempt. A time-out and an abort() give the same value, -5;
        // the "[RETRY]" lines and the number of requests tell them apart.
        QCOMPARE(outcome->code, -int(QNetworkReply::OperationCanceledError));
        QCOMPARE(m_server.requestCount(), attempts);
        // Checks that each retry was announced once with its own number, "(1/3)", "(2/3)",
        // "(3/3)". Without retries the loop doesn't run, and the total below has to be 0.
        for (int i = 1; i <= maxRetries; ++i) {
            QCOMPARE(LogCapture::count(
                         QStringLiteral("[RETRY] (%1/%2) retry call").arg(i).arg(maxRetries)),
                1);
        }
        QCOMPARE(LogCapture::count(QStringLiteral("[RETRY]")), maxRetries);
        // The one final result stays the only one.
        QTest::qWait(TransferTimeoutMs + 200);
        // The 2200 ms before this are longer than one stall, so an attempt still under way would
        // have ended by now and delivered a second result.
        QCOMPARE(outcome->calls, 1);
        QCOMPARE(m_server.requestCount(), attempts);
    }

    void retrySucceedsAfterAStall()
    {
        // The queued stall is meant for the first request and the set response for those after it,
        // so the first attempt times out and the retry succeeds.
        m_server.queueResponse(QStringLiteral("/flaky"), TestServer::stalled());
        m_server.setResponse(QStringLiteral("/flaky"), TestServer::json("{\"ok\":true}"));
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/flaky")), this);
        call->execute(collectJson(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 2 * (TransferTimeoutMs + 3000));
        QCOMPARE(outcome->code, 0);
        QCOMPARE(outcome->json.value(QLatin1String("ok")).toBool(), true);
        QCOMPARE(m_server.requestCount(), 2);
        // The "3" is the number of retries a call has when setMaxRetries() was never called on it.
        QCOMPARE(LogCapture::count(QStringLiteral("[RETRY] (1/3)")), 1);
        // Stays readable after the call has ended, provided a reference is kept as here. The flood
        // test relies on the same counter to show that no attempt was repeated.
        QCOMPARE(call->retryCount(), 1);
    }

    void abortDeliversCancelledWithoutRetry()
    {
        m_server.setResponse(QStringLiteral("/slow"), trickle());
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/slow")), this);
        call->execute(collect(outcome));
        // Waiting until the server has the request makes sure that abort() meets a running
        // exchange, not one still waiting to start.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(), 1, WaitMs);
        call->abort();
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        // The same code as a transfer time-out, which may be retried in this setup. An abort asked
        // for by the caller must not be, and the checks below tell the two apart by counts.
        QCOMPARE(outcome->code, -int(QNetworkReply::OperationCanceledError));
        QCOMPARE(outcome->message, QStringLiteral("Operation canceled"));
        // Retry delays are tens of milliseconds here, so 200 ms would be ample for a second
        // request to appear.
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("[RETRY]")), 0);
    }

    void ownerDestroyedMidRequest()
    {
        m_server.setResponse(QStringLiteral("/owned"), trickle());
        auto outcome = std::make_shared<Outcome>();
        // On the heap, so that the test chooses the moment of its destruction. It lives in the
        // test's thread, and no result can be on its way in while the delete runs there.
        auto *owner = new QObject;
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/owned")), owner);
        call->execute(collect(outcome));
        // A weak pointer watches the call without keeping it. It turns null only when the last
        // strong reference, the one the call keeps for itself, is gone.
        const QWeakPointer<XNetworkCall> weak = call;
        call.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(), 1, WaitMs);
        delete owner;
        QTRY_VERIFY_WITH_TIMEOUT(
            LogCapture::contains(QStringLiteral("has been cancelled due to owner destruction")),
            WaitMs);
        // The call is released once its reply is gone, and nothing was delivered.
        QTRY_VERIFY_WITH_TIMEOUT(weak.isNull(), WaitMs);
        QCOMPARE(outcome->calls, 0);
        QCOMPARE(m_server.requestCount(), 1);
    }

    // Owners that live and die in a thread of their own while the network thread hands results
    // to them: a result reaches only a living owner, in its thread; the survivors get them all.
    void ownersDieInTheirThreadWhileResultsArrive()
    {
        m_server.setResponse(QStringLiteral("/quick"), TestServer::text("ok"));
        QThread ownerThread;
        ownerThread.start();
        // Declared straight after the thread starts, so each early return from a failed check
        // still stops it. A QThread must not be destroyed while it is running.
        const auto stopThread = qScopeGuard([&ownerThread] {
            ownerThread.quit();
            ownerThread.wait();
        });
        // Shared with the callbacks through a shared_ptr, because some may still run after a
        // failed check has ended this function. The counters are atomic: the owner thread raises
        // them and the test thread reads them.
        struct State
        {
            std::atomic_int delivered{0};
            std::atomic_int survivorsDelivered{0};
            std::atomic_int wrongThread{0};
            std::atomic_int afterDeath{0};
        };
        class Owner : public QObject
        {
        public:
            // The flag lives apart from its owner, so a callback can ask whether the owner is dead
            // without touching the owner. The destructor clears it before the QObject part goes.
            std::shared_ptr<std::atomic_bool> alive = std::make_shared<std::atomic_bool>(true);
            ~Owner() override { alive->store(false); }
        };
        auto state = std::make_shared<State>();
        constexpr int Calls = 600;
        QList<Owner *> survivors;
        // Even numbers survive, which splits the 600 calls into 300 owners that must get their
        // result and 300 that may lose it in a race.
        for (int i = 0; i < Calls; ++i) {
            auto *owner = new Owner;
            // Moved before the call is made, so the call sees its owner in the final thread. From
            // here on the owner may be deleted only in that thread.
            owner->moveToThread(&ownerThread);
            const bool survives = i % 2 == 0;
            if (survives)
                survivors.append(owner);
            auto call = QSharedPointer<XNetworkCall>::create(
                m_server.url(QStringLiteral("/quick")), owner);
            call->execute(
                XNetworkCall::StatusCallback([state, alive = owner->alive, thread = &ownerThread,
                                                 survives](int, const QString &) {
                    // The two checks are counted and not asserted on the spot, since this runs in
                    // the owner thread, where a QVERIFY couldn't end the test function. The totals
                    // are compared after the wait.
                    if (QThread::currentThread() != thread)
                        ++state->wrongThread;
                    if (!alive->load())
                        ++state->afterDeath;
                    ++state->delivered;
                    if (survives)
                        ++state->survivorsDelivered;
                }));
            if (!survives) {
                // Dies after a few turns of its thread's event loop, when its reply may be in.
                auto turns = std::make_shared<std::function<void(int)>>();
                *turns = [owner, turns](int left) {
                    if (left == 0) {
                        delete owner;
                        *turns = nullptr;
                        return;
                    }
                    QMetaObject::invokeMethod(
                        owner, [turns, left] { (*turns)(left - 1); }, Qt::QueuedConnection);
                };
                // A random number of turns from 0 to 199 spreads the deaths over the time before,
                // during and after the arrival of the results, so the narrow overlap is hit in
                // some of the 300 cases.
                const int left = int(QRandomGenerator::global()->bounded(200));
                QMetaObject::invokeMethod(
                    owner, [turns, left] { (*turns)(left); }, Qt::QueuedConnection);
            }
        }
        // Only the survivors are waited for. How many of the others got a result before dying is
        // chance, so no exact total can be expected.
        QTRY_COMPARE_WITH_TIMEOUT(state->survivorsDelivered.load(), Calls / 2, 60000);
        // Each survivor is deleted in the thread it lives in, and the blocking call returns only
        // after that. It has to happen while the thread's event loop still turns, before the guard
        // stops it.
        for (Owner *owner : std::as_const(survivors))
            QMetaObject::invokeMethod(
                owner, [owner] { delete owner; }, Qt::BlockingQueuedConnection);
        QCOMPARE(state->wrongThread.load(), 0);
        QCOMPARE(state->afterDeath.load(), 0);
        // An upper limit only: more than 600 would mean that some call delivered twice.
        QVERIFY(state->delivered.load() <= Calls);
    }

    void creatorMayDropTheCall()
    {
        auto outcome = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/d")), this);
        // After the reset below, the call's own reference is the last one. The test then requires
        // a result and, after it, the release, so a call that kept itself for ever would fail
        // here.
        const QWeakPointer<XNetworkCall> weak = call;
        call->execute(collect(outcome));
        call.reset();
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QCOMPARE(outcome->code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(weak.isNull(), WaitMs);
    }

    void statusFormAndNoCallbackForm()
    {
        m_server.setResponse(QStringLiteral("/gone"), TestServer::text("gone", 404));
        // Starts at a value this call can't deliver, so the wait for -1404 can't pass on an
        // untouched variable.
        int code = 1;
        QString message;
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/gone")), this);
        call->execute([&](int c, const QString &m) {
            code = c;
            message = m;
        });
        QTRY_COMPARE_WITH_TIMEOUT(code, -1404, WaitMs);
        QCOMPARE(message, QStringLiteral("Not Found"));

        // With no callback there is nobody to handle the failure, so the call logs it as "[FAIL]"
        // with code and reason. The log is the only place where the outcome can be seen.
        call = QSharedPointer<XNetworkCall>::create(
            m_server.url(QStringLiteral("/gone?token=abc")), this);
        call->execute();
        QTRY_VERIFY_WITH_TIMEOUT(
            LogCapture::contains(QStringLiteral("[FAIL] (-1404) Not Found:")), WaitMs);
    }

    void ownRequestHook()
    {
        auto outcome = std::make_shared<Outcome>();
        auto call = QSharedPointer<OwnRequestCall>::create(
            m_server.url(QStringLiteral("/declared")), this);
        // Both paths lie on the same server, so only the path it recorded tells which of the two
        // requests was sent.
        call->target = m_server.url(QStringLiteral("/own"));
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QCOMPARE(outcome->code, 0);
        QCOMPARE(m_server.lastRequest().path, QByteArray("/own"));
        QCOMPARE(m_server.lastRequest().header("X-Attempt"), QByteArray("own"));
        // The hook made the request itself, so the call has no line to write about one of its own.
        QVERIFY(!LogCapture::contains(QStringLiteral("[REQUEST]")));
    }

    void logsHideSecrets()
    {
        m_server.setResponse(
            QStringLiteral("/login"), TestServer::json(R"({"token":"reply-secret","count":3})"));
        // A process-wide switch, needed here because the bodies, the places where masking matters,
        // are logged only in this mode. It is turned off again before the checks on the collected
        // text.
        XNetworkCall::setVerbose(true);
        auto outcome = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(
            m_server.url(QStringLiteral("/login?key=url-secret")), QStringLiteral("POST"), this);
        call->setContentType(QStringLiteral("application/json"));
        call->setOption(QStringLiteral("password"), QStringLiteral("body-secret"));
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);

        // The second call covers the form body, which is masked on another path than the JSON body
        // of the first. Its result goes to the same outcome, hence the wait for a count of 2.
        auto form = QSharedPointer<XNetworkCall>::create(
            m_server.url(QStringLiteral("/login")), QStringLiteral("POST"), this);
        form->setOption(QStringLiteral("pin"), QStringLiteral("form-secret"));
        form->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 2, WaitMs);
        XNetworkCall::setVerbose(false);

        const QString all = LogCapture::messages().join(QLatin1Char('\n'));
        // The positive checks come first and matter as much as the last one: a log with nothing in
        // it would hide each secret too. Names such as key and pin and the plain count have to
        // remain readable.
        QVERIFY2(all.contains(QLatin1String("[REQUEST] POST")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("/login?key=***")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("[REQUEST] application/json :")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("\"count\": 3")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("pin=***")), qPrintable(all));
        for (const char *secret : {"url-secret", "body-secret", "reply-secret", "form-secret"})
            QVERIFY2(!all.contains(QLatin1String(secret)), secret);
    }

    // A reply above the bound is refused without being read whole, whatever its size claims.
    void replySizeBound_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<qint64>("bound"); // 0: the default
        QTest::addColumn<int>("code");

        // 200 MiB are 209715200 bytes; the cast keeps the shift in 64 bits. The announced length
        // alone is enough to refuse the reply.
        QTest::newRow("200 MiB announced") << TestServer::huge(qint64(200) << 20) << qint64(0)
                                           << int(XNetworkCall::ErrorReplyTooLarge);
        QTest::newRow("endless body")
            << TestServer::endless() << qint64(0) << int(XNetworkCall::ErrorReplyTooLarge);
        // Without an announced length the call can notice the size only by counting what arrives,
        // as with the endless body. The row also shows that the default bound lies below 5 MiB.
        TestServer::Response unannounced = TestServer::huge(5 << 20);
        unannounced.contentLength = false;
        QTest::newRow("5 MiB without a length")
            << unannounced << qint64(0) << int(XNetworkCall::ErrorReplyTooLarge);
        QTest::newRow("error status with a huge body") << TestServer::huge(qint64(200) << 20,
            "text/html", 500) << qint64(0) << int(XNetworkCall::ErrorReplyTooLarge);
        // This row and the next fix the limit as inclusive: 1000 bytes against a bound of 1000 are
        // taken, 1001 are refused.
        QTest::newRow("at the bound: taken") << TestServer::huge(1000) << qint64(1000) << 0;
        QTest::newRow("one byte above a bound of its own")
            << TestServer::huge(1001) << qint64(1000) << int(XNetworkCall::ErrorReplyTooLarge);
    }

    void replySizeBound()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(qint64, bound);
        QFETCH(int, code);
        // A server of its own: the filler of a refused body may still be writing after the row.
        TestServer server;
        QVERIFY(server.start());
        server.setResponse(QStringLiteral("/big"), response);
        auto outcome = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(server.url(QStringLiteral("/big")), this);
        // Must be set before execute(). The rows with 0 skip it, and the check below proves that
        // the default is then in force.
        if (bound > 0)
            call->setMaxReplySize(bound);
        QCOMPARE(call->maxReplySize(), bound > 0 ? bound : XNetworkCall::DefaultMaxReplySize);
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 10000);
        QCOMPARE(outcome->code, code);
        // A refused reply hands over nothing, not even the part read before the bound was reached.
        QCOMPARE(outcome->body.size(), code == 0 ? response.fillerSize : 0);
        // Refused once and never retried (a slow first attempt under load may time out first).
        QCOMPARE(LogCapture::count(QStringLiteral("[FAIL] network reply larger than")),
            code != 0 ? 1 : 0);
    }

    // Qt reads header lines and chunks without turning its HTTP thread's event loop while a
    // plain server keeps sending, and over TLS buffers header lines without bound: such a server,
    // reached directly or through the system proxy, holds no call to another server, and its own
    // call ends by its deadline (over TLS, header lines end it at their bound), its connection
    // with it.
    void floodHoldsNoOtherCall_data()
    {
        // Five columns cross the two kinds of flood with TLS, a redirect in front and the proxy.
        // "codes" is a list because one row may end in either of two ways depending on timing.
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("redirected");
        QTest::addColumn<bool>("proxied"); // both calls through the system proxy
        QTest::addColumn<QList<int>>("codes"); // the flooded call's, either

        // The two ways a flooded call can end: its own deadline gives TimeoutError, code -4, and
        // reaching the bound on header lines closes the connection and gives
        // RemoteHostClosedError, code -2.
        const QList<int> timedOut{-int(QNetworkReply::TimeoutError)};
        const QList<int> cut{-int(QNetworkReply::RemoteHostClosedError)};
        QTest::newRow("header lines without end")
            << TestServer::headerFlood() << false << false << false << timedOut;
        QTest::newRow("1-byte chunks without end")
            << TestServer::chunkFlood() << false << false << false << timedOut;
        QTest::newRow("header lines without end over TLS")
            << TestServer::headerFlood() << true << false << false << cut;
        QTest::newRow("1-byte chunks without end over TLS")
            << TestServer::chunkFlood() << true << false << false << timedOut;
        QTest::newRow("header lines without end behind a redirect")
            << TestServer::headerFlood() << false << true << false << timedOut;
        QTest::newRow("header lines without end over TLS behind a redirect")
            << TestServer::headerFlood() << true << true << false << cut;
        // The proxy passes the flood on in bursts: Qt's HTTP thread may turn its event loop
        // between them, and the header bound end the call before its deadline.
        QTest::newRow("header lines without end through the system proxy")
            << TestServer::headerFlood() << false << false << true << timedOut + cut;
        QTest::newRow("header lines without end over TLS through the system proxy")
            << TestServer::headerFlood() << true << false << true << cut;
        QTest::newRow("1-byte chunks without end through the system proxy")
            << TestServer::chunkFlood() << false << false << true << timedOut;
        QTest::newRow("1-byte chunks without end over TLS through the system proxy")
            << TestServer::chunkFlood() << true << false << true << timedOut;
    }

    void floodHoldsNoOtherCall()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(bool, tls);
        QFETCH(bool, redirected);
        QFETCH(bool, proxied);
        QFETCH(QList<int>, codes);
        // Below Qt's transfer time-out: the deadline ends the flooded call.
        constexpr qint64 FloodDeadlineMs = 1500;
        TestServer hostile;
        if (tls) {
            // TLS needs a backend that may be absent on the machine, which is no failure of the
            // call, so the row is skipped before a server is started.
            if (!QSslSocket::supportsSsl())
                QSKIP("no TLS backend");
            QVERIFY(trustTestCertificates());
            const TestCertificates::Identity identity
                = m_certificates->identity(TestCertificates::Valid);
            QVERIFY(hostile.startTls(identity.certificate, identity.key));
        } else {
            QVERIFY(hostile.start());
        }
        // Both calls through the system proxy, by a name it takes to 127.0.0.1 (Qt sends nothing
        // for a loopback address through it).
        TestProxy proxy;
        // Declared before the guard below, so it is destroyed after it. The settings stop pointing
        // at the proxy before the proxy itself is gone.
        if (proxied)
            QVERIFY(proxy.start());
        const auto restoreProxy = useSystemProxy(proxied ? proxy.url() : QUrl());
        // An empty host leaves the server's usual address in the URLs. The name is used for both
        // servers, so the flooded call and the healthy one take the same way.
        const QString host = proxied ? QStringLiteral("proxied.test") : QString();
        hostile.setResponse(QStringLiteral("/flood"), response);
        hostile.setResponse(QStringLiteral("/start"),
            TestServer::redirect(hostile.url(QStringLiteral("/flood?token=T"), host)));
        // A redirect costs one request before the flood begins, so the flood is on only when the
        // server has seen the second one.
        const int floodRequest = redirected ? 2 : 1;
        // Read before the flood starts. Peaks left by earlier tests are contained in both readings
        // and drop out of the difference.
        const qint64 peakBefore = peakResidentBytes();

        auto flooded = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(
            hostile.url(
                redirected ? QStringLiteral("/start?token=T") : QStringLiteral("/flood?token=T"),
                host),
            this);
        // Where the header bound ends the call, neither the deadline nor Qt's transfer time-out
        // (read as the server's manager is made) may come first on a slow machine.
        const bool bounded = codes == QList<int>{-int(QNetworkReply::RemoteHostClosedError)};
        // 120000 ms where the header bound should end the call, and 1500 ms otherwise. The second
        // lies under the transfer time-out of 2000, so the result is the deadline's TimeoutError
        // and not OperationCanceledError.
        call->setDeadline(bounded ? 120000 : FloodDeadlineMs);
        // Zero switches Qt's transfer time-out off. The variable is global, so the guard below
        // puts the usual value back even if a check fails.
        XEnvironment::varRef(QStringLiteral("network.transfer-timeout"))
            = bounded ? 0 : TransferTimeoutMs;
        const auto restore = qScopeGuard([] {
            XEnvironment::varRef(QStringLiteral("network.transfer-timeout")) = TransferTimeoutMs;
        });
        // A retry would bring a second flood and blur both the code and the request counts.
        call->setMaxRetries(0);
        call->execute(collect(flooded));
        // Qt sends a request again on a new connection when the last one broke off in the header.
        QTRY_VERIFY_WITH_TIMEOUT(hostile.requestCount() >= floodRequest, WaitMs);
        // Makes sure that the proxy was really used. TLS reaches it as a CONNECT tunnel and plain
        // HTTP as an ordinary request, and these are counted separately.
        if (proxied)
            QVERIFY((tls ? proxy.tunnelCount() : proxy.requestCount()) >= 1);

        // Far past anything the flood could cost it: only a held or failed exchange misses.
        auto other = std::make_shared<Outcome>();
        auto otherCall = QSharedPointer<XNetworkCall>::create(
            m_server.url(QStringLiteral("/echo"), host), this);
        // Started while the flood is running. The long limits here let a slow machine pass, so
        // that a miss means the exchange was blocked or failed and not just delayed.
        otherCall->setDeadline(120000);
        otherCall->execute(collect(other));
        QTRY_COMPARE_WITH_TIMEOUT(other->calls, 1, 120000);
        QCOMPARE(other->code, 0);
        // Taken at the first attempt: no transfer time-out while the flood ran.
        QCOMPARE(otherCall->retryCount(), 0);
        // This call is plain HTTP in each row, so the proxy can add its Via line. Its presence or
        // absence shows which way the request went.
        QCOMPARE(m_server.lastRequest().header("Via"),
            proxied ? QByteArray("1.1 TestProxy") : QByteArray());

        QTRY_COMPARE_WITH_TIMEOUT(flooded->calls, 1, WaitMs);
        // Prints the code it got, since a list of two can't be compared with the usual macro that
        // shows both sides.
        QVERIFY2(codes.contains(flooded->code), qPrintable(QString::number(flooded->code)));
        // The flood's connection went with its call, and what the HTTP thread buffered with it.
        QTRY_COMPARE_WITH_TIMEOUT(hostile.activeRequests(), 0, WaitMs);
        QVERIFY(!LogCapture::text().contains(QStringLiteral("token=T")));
        // 256 MiB are 268435456 bytes. The check is coarse on purpose: it should catch buffering
        // without bound, not ordinary growth of a test process that runs several servers.
        QVERIFY2(peakResidentBytes() - peakBefore < (qint64(256) << 20),
            qPrintable(QString::number(peakResidentBytes() - peakBefore)));
    }

    // Over HTTP/2 every call to a server shares one connection: one ended while Qt's HTTP
    // thread is late, right after another request was made, takes neither the running call nor
    // the new one with it.
    void endedCallLeavesASharedConnectionWhole()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QVERIFY(trustTestCertificates());
        // Past the 500 ms after which an ended transfer's connection counts as held.
        constexpr int HeldMs = 700;
        constexpr int LongWaitMs = 30000;
        const TestCertificates::Identity identity
            = m_certificates->identity(TestCertificates::Valid);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        QVERIFY(XS::makePath(root + QStringLiteral("/www")));
        QVERIFY(XS::saveData(root + QStringLiteral("/server.pem"), identity.certificate.toPem()));
        QVERIFY(XS::saveData(root + QStringLiteral("/server.key"), identity.key.toPem()));
        // Two files of 4 MiB and one of 1 MiB. At the rate limit set below, 2 MiB a second for
        // each request, the large ones take about two seconds and so span the 700 ms hold.
        const QByteArray running = DownloadTesting::content(4 * 1024 * 1024);
        const QByteArray later = DownloadTesting::content(1024 * 1024);
        QVERIFY(XS::saveData(root + QStringLiteral("/www/running.bin"), running));
        QVERIFY(XS::saveData(root + QStringLiteral("/www/ended.bin"), running));
        QVERIFY(XS::saveData(root + QStringLiteral("/www/later.bin"), later));
        NginxFixture::NginxOptions options;
        options.certificatePath = root + QStringLiteral("/server.pem");
        options.keyPath = root + QStringLiteral("/server.key");
        // Paced, so that every transfer still runs as the late thread comes back.
        options.serverDirectives
            = QStringLiteral("limit_rate 2m; access_log %1/access.log;").arg(root);
        // Declared before the guard that stops it, so that the guard still finds a live process
        // object when this function ends, by success or by a failed check.
        QProcess nginx;
        quint16 port = 0;
        if (!NginxFixture::startNginx(nginx, root, &port, options))
            QSKIP("nginx could not start");
        const auto stop = qScopeGuard([&nginx] { NginxFixture::stopNginx(nginx); });
        const auto link = [port](const QString &name) {
            return QUrl(QStringLiteral("https://127.0.0.1:%1/%2").arg(port).arg(name));
        };
        const auto makeCall = [this](const QUrl &url) {
            auto call = QSharedPointer<ProgressCall>::create(url, this);
            // 8 MiB leave room for the 4 MiB files, which have to be taken whole for the
            // comparison of bodies at the end.
            call->setMaxReplySize(8 * 1024 * 1024);
            call->setDeadline(120000);
            // A retry would repair a transfer that broke together with the shared connection and
            // hide exactly the damage this test looks for.
            call->setMaxRetries(0);
            return call;
        };

        auto first = makeCall(link(QStringLiteral("running.bin")));
        auto firstOutcome = std::make_shared<Outcome>();
        first->execute(collect(firstOutcome));
        // Each transfer must have received bytes before the next step. Only then are both streams
        // known to be open on the shared connection when the thread is held.
        QTRY_VERIFY_WITH_TIMEOUT(first->received.load() > 0, LongWaitMs);
        auto ended = makeCall(link(QStringLiteral("ended.bin")));
        auto endedOutcome = std::make_shared<Outcome>();
        ended->execute(collect(endedOutcome));
        QTRY_VERIFY_WITH_TIMEOUT(ended->received.load() > 0, LongWaitMs);

        auto third = makeCall(link(QStringLiteral("later.bin")));
        auto thirdOutcome = std::make_shared<Outcome>();
        // The three steps run in one go on the network thread, so no other work there gets between
        // them. Their order is the scenario: the HTTP thread goes to sleep, the new request is
        // queued for it, and then the running one is ended.
        QVERIFY(DownloadTesting::onNetworkThread([&] {
            holdHttpThread(link(QString()), HeldMs);
            third->execute(collect(thirdOutcome));
            ended->abort();
        }));
        QTRY_COMPARE_WITH_TIMEOUT(endedOutcome->calls, 1, LongWaitMs);
        // Any failure code will do for the ended call. What counts is that the other two are
        // unharmed.
        QVERIFY(endedOutcome->code != 0);
        // The sum of both counts is awaited because either may finish first. Each has to
        // contribute one delivery for the codes and bodies below to mean something.
        QTRY_COMPARE_WITH_TIMEOUT(firstOutcome->calls + thirdOutcome->calls, 2, LongWaitMs);
        QVERIFY2(firstOutcome->code == 0, qPrintable(firstOutcome->message));
        QVERIFY2(thirdOutcome->code == 0, qPrintable(thirdOutcome->message));
        // Compared with plain equality, as a failing QCOMPARE would try to print megabytes of
        // data.
        QVERIFY(firstOutcome->body == running);
        QVERIFY(thirdOutcome->body == later);
        // Both whole transfers went over HTTP/2 (nginx logs the ended one once it has noticed).
        const QList<QByteArray> log
            = XS::loadData(root + QStringLiteral("/access.log")).split('\n');
        // The protocol is read from the server's access log, where the quoted request line ends in
        // HTTP/2.0. Without this check the test could pass over separate HTTP/1.1 connections and
        // prove nothing about a shared one.
        for (const char *name : {"/running.bin HTTP/2.0\"", "/later.bin HTTP/2.0\""}) {
            QVERIFY2(std::any_of(log.begin(), log.end(),
                         [name](const QByteArray &line) { return line.contains(name); }),
                name);
        }
    }

    // A proxy's answer to CONNECT is bounded like a server's answer: one of header lines without
    // end is cut at the bound, and nothing of it outlives the call.
    void proxyConnectFloodEndsWithItsCall()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QVERIFY(trustTestCertificates());
        constexpr qint64 DeadlineMs = 3000;
        // 100 MiB, that is 104857600 bytes. It is tighter than in the other flood test because the
        // peak mark is reset first.
        constexpr qint64 PeakBound = qint64(100) << 20;
        // The flooding proxy: every CONNECT to that server gets header lines without end.
        TestServer proxy;
        QVERIFY(proxy.start());
        // A CONNECT request names host and port instead of a path, so the response is registered
        // under that text without a leading slash.
        proxy.setResponse(QStringLiteral("proxied.test:4443"), TestServer::headerFlood());
        // Has to be read before the next statement: setting an application proxy in Qt also ends
        // the use of the system configuration, so the old state couldn't be found out later.
        const bool wasSystem = QNetworkProxyFactory::usesSystemConfiguration();
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        const auto restoreProxy = qScopeGuard([wasSystem] {
            // Removed first and the system switch restored second. The other way round, setting
            // NoProxy would turn the system configuration off again.
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
            QNetworkProxyFactory::setUseSystemConfiguration(wasSystem);
        });
        // On Linux, writing 5 to this file resets the process's peak resident mark to its current
        // size, so memory used by earlier tests can't hide growth caused here. Where it can't be
        // opened, the test goes on with the old peak.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 peakBefore = peakResidentBytes();

        auto flooded = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(
            QUrl(QStringLiteral("https://proxied.test:4443/data?token=T")), this);
        // Short enough to end the call in good time if the bound on the answer didn't, and long
        // enough for the healthy transfer below to start beside it.
        call->setDeadline(DeadlineMs);
        call->setMaxRetries(0);
        call->execute(collect(flooded));
        QTRY_COMPARE_WITH_TIMEOUT(proxy.requestCount(), 1, WaitMs);
        // The https URL makes Qt ask the proxy for a tunnel before any TLS is spoken, so the flood
        // arrives as the answer to CONNECT and not from the target server.
        QCOMPARE(proxy.lastRequest().method, QByteArray("CONNECT"));

        // A healthy transfer beside it, from a TLS server on a loopback address (which Qt reaches
        // without the proxy), comes whole while the proxy floods.
        TestServer healthy;
        const TestCertificates::Identity identity
            = m_certificates->identity(TestCertificates::Valid);
        QVERIFY(healthy.startTls(identity.certificate, identity.key));
        const QByteArray payload = DownloadTesting::binaryContent(2 * 1024 * 1024);
        healthy.setResponse(QStringLiteral("/data"), TestServer::resource(payload));
        auto whole = std::make_shared<Outcome>();
        auto other
            = QSharedPointer<XNetworkCall>::create(healthy.url(QStringLiteral("/data")), this);
        other->setDeadline(60000);
        other->setMaxRetries(0);
        other->execute(collect(whole));

        QTRY_COMPARE_WITH_TIMEOUT(flooded->calls, 1, 120000);
        // Either the bound or the deadline may come first, so only the sign is checked: failures
        // of the exchange are negative, success is 0.
        QVERIFY2(flooded->code < 0, qPrintable(QString::number(flooded->code)));
        // The proxy's connection went with the call, and what the HTTP thread buffered with it.
        QTRY_COMPARE_WITH_TIMEOUT(proxy.activeRequests(), 0, WaitMs);
        // Measured after the connection is gone, and the peak keeps the highest point reached on
        // the way. The shift by 20 in the message turns bytes into MiB.
        QVERIFY2(peakResidentBytes() - peakBefore < PeakBound,
            qPrintable(
                QStringLiteral("peak +%1 MB").arg((peakResidentBytes() - peakBefore) >> 20)));
        QVERIFY(!LogCapture::text().contains(QStringLiteral("token=T")));
        QTRY_COMPARE_WITH_TIMEOUT(whole->calls, 1, 60000);
        QVERIFY2(whole->code == 0, qPrintable(whole->message));
        QCOMPARE(whole->body, payload);
        // One request means that the healthy transfer came through at the first go, without a
        // reconnect caused by the cut beside it.
        QCOMPARE(healthy.requestCount(), 1);
    }

    // Cutting a flood's connection touches no other transfer: not one from another address on
    // the same port, whose socket looks alike from outside, nor one by host name, while the cut
    // comes.
    void floodCutsNoOtherTransfer_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<bool>("byName"); // the other server as "localhost", the flood's elsewhere

        QTest::newRow("header lines without end") << TestServer::headerFlood() << false;
        QTest::newRow("1-byte chunks without end") << TestServer::chunkFlood() << false;
        QTest::newRow("header lines without end, the other by host name, same port")
            << TestServer::headerFlood() << true;
    }

    void floodCutsNoOtherTransfer()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(bool, byName);
        TestServer hostile;
        TestServer healthy;
        QString healthyHost = QStringLiteral("127.0.0.2");
        if (byName) {
            if (!QHostInfo::fromName(QStringLiteral("localhost"))
                     .addresses()
                     .contains(QHostAddress(QHostAddress::LocalHost)))
                QSKIP("localhost is not 127.0.0.1");
            // Another port where the flood's is taken on 127.0.0.1.
            for (int attempt = 0; attempt < 10 && !healthy.isListening(); ++attempt) {
                // Port 0 lets the system choose a free port on one address, and the healthy server
                // then tries the same number on the other. If it is taken there, the next round
                // gets a new number, ten rounds at most.
                if (!hostile.startOn(QStringLiteral("127.0.0.2"), 0))
                    QSKIP("no second loopback address");
                healthy.startOn(QStringLiteral("127.0.0.1"), hostile.port());
            }
            QVERIFY(healthy.isListening());
            healthyHost = QStringLiteral("localhost");
        } else {
            QVERIFY(hostile.start());
            if (!healthy.startOn(healthyHost, hostile.port()))
                QSKIP("no second loopback address");
        }
        hostile.setResponse(QStringLiteral("/flood"), response);
        // Paced over seconds, past Qt's transfer time-out that ends a header flood and the cut
        // after.
        TestServer::Response paced = TestServer::text(QByteArray(4000, 'p'));
        // 4000 bytes in chunks of 40 are 100 chunks, and with 50 ms each the transfer takes about
        // five seconds. That is more than twice the transfer time-out of 2000 ms, so it is still
        // running when a flood is cut.
        paced.chunkSize = 40;
        paced.chunkDelayMs = 50;
        healthy.setResponse(QStringLiteral("/paced"), paced);

        auto flooded = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(
            hostile.url(QStringLiteral("/flood"),
                byName ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.1")),
            this);
        call->setMaxRetries(0);
        call->execute(collect(flooded));
        // The healthy transfer starts only after the flood has its connection, so that both are
        // open side by side.
        QTRY_COMPARE_WITH_TIMEOUT(hostile.requestCount(), 1, WaitMs);

        auto other = std::make_shared<Outcome>();
        auto otherCall = QSharedPointer<XNetworkCall>::create(
            healthy.url(QStringLiteral("/paced"), healthyHost), this);
        otherCall->setDeadline(120000);
        otherCall->setMaxRetries(0);
        otherCall->execute(collect(other));
        QTRY_COMPARE_WITH_TIMEOUT(other->calls, 1, 120000);
        QCOMPARE(other->code, 0);
        // The full body shows that the connection was left alone; a transfer cut along with the
        // flood would fail or come short.
        QCOMPARE(other->body, QByteArray(4000, 'p'));

        // A flood that still comes ends here; its connection goes with it.
        call->abort();
        QTRY_COMPARE_WITH_TIMEOUT(flooded->calls, 1, WaitMs);
        QVERIFY(flooded->code < 0);
        QTRY_COMPARE_WITH_TIMEOUT(hostile.activeRequests(), 0, WaitMs);
    }

    // The call's headers (tokens, signatures) stay with the origin they were set for.
    void redirects_data()
    {
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<int>("status");

        QTest::newRow("302 within the origin: followed") << true << 302;
        QTest::newRow("307 within the origin: followed") << true << 307;
        QTest::newRow("302 to another origin: refused") << false << 302;
        QTest::newRow("301 to another origin: refused") << false << 301;
    }

    void redirects()
    {
        QFETCH(bool, sameOrigin);
        QFETCH(int, status);
        TestServer other;
        QVERIFY(other.start());
        // The two servers differ in port, which is enough to make another origin, though both run
        // on the same machine.
        const QUrl target = sameOrigin ? m_server.url(QStringLiteral("/moved"))
                                       : other.url(QStringLiteral("/moved"));
        m_server.setResponse(QStringLiteral("/from"), TestServer::redirect(target, status));
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/from")), this);
        // Stand for the values that must not reach another server. For the redirect within the
        // origin, the Authorization value is checked on the second request.
        call->setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer token-1"));
        call->setHeader(QStringLiteral("signature"), QStringLiteral("sig-1"));
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);

        // The server's connections may record their requests in either order, and a request
        // on a keep-alive connection the server just closed is sent again.
        const QList<TestServer::Request> requests = m_server.requests();
        QByteArrayList paths;
        for (const TestServer::Request &request : requests)
            paths.append(request.path);
        const QByteArray seen = paths.join(' ');
        // Searched for instead of taken by index, since neither the order nor the number of
        // recorded requests is fixed.
        const auto moved = std::find_if(requests.cbegin(), requests.cend(),
            [](const TestServer::Request &request) { return request.path == "/moved"; });
        if (sameOrigin) {
            QCOMPARE(outcome->code, 0);
            QVERIFY2(paths.contains("/from"), seen.constData());
            QVERIFY2(moved != requests.cend(), seen.constData());
            QCOMPARE(moved->header("Authorization"), QByteArray("Bearer token-1"));
        } else {
            // A refused redirect is reported through its own status: 302 gives -(1000 + 302) =
            // -1302, so the caller can tell it from a network error.
            QCOMPARE(outcome->code, -(1000 + status));
            QVERIFY2(paths.contains("/from"), seen.constData());
            QVERIFY2(moved == requests.cend(), seen.constData());
        }
        // Holds in both cases. For the refused one it is the core of the test: the other server
        // never sees a request, and so no header either.
        QCOMPARE(other.requestCount(), 0);
    }

    void tlsCertificates_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");

        // Kinds are passed as int because that column type needs no registration with Qt's
        // metatype system. Each of the four faulty kinds must end in the handshake error, code -6.
        QTest::newRow("valid") << int(TestCertificates::Valid) << 0;
        QTest::newRow("expired") << int(TestCertificates::Expired)
                                 << -int(QNetworkReply::SslHandshakeFailedError);
        QTest::newRow("not yet valid")
            << int(TestCertificates::NotYetValid) << -int(QNetworkReply::SslHandshakeFailedError);
        QTest::newRow("self-signed")
            << int(TestCertificates::SelfSigned) << -int(QNetworkReply::SslHandshakeFailedError);
        QTest::newRow("wrong host")
            << int(TestCertificates::WrongHost) << -int(QNetworkReply::SslHandshakeFailedError);
    }

    void tlsCertificates()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QFETCH(int, kind);
        QFETCH(int, code);
        QVERIFY(trustTestCertificates());
        const TestCertificates::Identity identity
            = m_certificates->identity(TestCertificates::Kind(kind));
        TestServer server;
        QVERIFY(server.startTls(identity.certificate, identity.key));
        auto outcome = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(server.url(QStringLiteral("/tls")), this);
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QCOMPARE(outcome->code, code);
        if (code == 0) {
            QVERIFY(server.requestCount() >= 1); // more when a slow attempt timed out
        } else {
            // The handshake fails before a request is sent, so path and headers of the call don't
            // leave the process.
            QCOMPARE(server.requestCount(), 0);
            QVERIFY(LogCapture::contains(QStringLiteral("[FAIL] network request")));
        }
    }

    // Qt's transfer time-out starts again at every byte: a server that trickles its answer would
    // hold the call for ever. The deadline ends it, and no retry follows.
    void deadlineEndsATrickledExchange_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<TestServer::Response>("response");

        // Far longer than any wait of this test; each pause well within the transfer time-out.
        TestServer::Response oneByte = TestServer::json(QByteArray(100000, ' ') + "{}");
        oneByte.chunkSize = 1;
        oneByte.chunkDelayMs = 20;
        TestServer::Response error = TestServer::json(QByteArray(100000, ' ') + "{}", 503);
        error.chunkSize = 1;
        error.chunkDelayMs = 20;
        QTest::newRow("GET, one byte at a time") << QStringLiteral("GET") << oneByte;
        QTest::newRow("POST, one byte at a time") << QStringLiteral("POST") << oneByte;
        QTest::newRow("error status, one byte at a time") << QStringLiteral("GET") << error;
    }

    void deadlineEndsATrickledExchange()
    {
        QFETCH(QString, method);
        QFETCH(TestServer::Response, response);
        m_server.setResponse(QStringLiteral("/trickle"), response);
        auto outcome = std::make_shared<Outcome>();
        auto call = QSharedPointer<XNetworkCall>::create(
            m_server.url(QStringLiteral("/trickle")), method, this);
        // Gives the POST row a form body. Without an option it would be refused with "empty
        // content-type" and never reach the server; for the GET rows the option just joins the
        // query.
        call->setOption(QStringLiteral("k"), QStringLiteral("v"));
        // Checked before the deadline is changed, so the default is covered as well.
        QCOMPARE(call->deadline(), XNetworkCall::DefaultDeadlineMs);
        call->setDeadline(500);
        call->execute(collectJson(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        // A code of its own, -4, where the transfer time-out gives -5. The difference matters,
        // because the second may lead to a retry and this one may not.
        QCOMPARE(outcome->code, -int(QNetworkReply::TimeoutError));
        QCOMPARE(outcome->message, QStringLiteral("network call deadline passed"));
        QVERIFY2(LogCapture::contains(QStringLiteral("[FAIL] network call passed its deadline of "
                                                     "500 ms:")),
            qPrintable(LogCapture::text()));
        QTest::qWait(200);
        QCOMPARE(outcome->calls, 1);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("[RETRY]")), 0);
    }

    // Retries run within the call's deadline: one that would be due after it is not waited for.
    void deadlineCoversRetries()
    {
        m_server.setResponse(QStringLiteral("/down"), TestServer::stalled());
        // The first attempt stalls for about 2000 ms and the retry would be due 60000 ms after
        // that, far beyond the deadline of 5 * 2000 = 10000 ms. The wait of 15000 ms shows that
        // the call ends without sitting out the delay.
        XNetworkCall::setRetryDelay(60000, 0);
        const auto restore = qScopeGuard([] { XNetworkCall::setRetryDelay(10, 20); });
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/down")), this);
        call->setDeadline(TransferTimeoutMs * 5);
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QCOMPARE(outcome->code, -int(QNetworkReply::TimeoutError));
        QCOMPARE(outcome->message, QStringLiteral("network call deadline passed"));
        // Retries were allowed and the failure was one that may be retried; only the deadline kept
        // the second request from being sent.
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("[RETRY]")), 0);
    }

    // The reason phrase is the server's text: the log and the caller get a bounded, escaped
    // excerpt of it.
    void reasonPhraseIsBoundedInTheLog_data()
    {
        // "logged" is the text expected both in the log and in the caller's message. A long phrase
        // is cut to ExcerptChars characters followed by its full length, and control characters
        // appear as visible escapes, so they can't act on a terminal.
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QString>("logged");
        // Qt reads a status line a byte at a time: a larger one outlasts the test's time-out.
        QTest::newRow("64 KiB") << QByteArray(64 * 1024,
            'r') << QString(XLogger::ExcerptChars, u'r') + QStringLiteral("... (65536 characters)");
        QTest::newRow("control characters, a tab as a blank")
            << QByteArray("Bad\x1b[2J\x7f\tGateway") << QStringLiteral("Bad\\x1b[2J\\x7f Gateway");
    }

    void reasonPhraseIsBoundedInTheLog()
    {
        QFETCH(QByteArray, reason);
        QFETCH(QString, logged);
        TestServer::Response response = TestServer::text("down", 502);
        response.reason = reason;
        m_server.setResponse(QStringLiteral("/reason"), response);
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/reason")), this);
        // Runs without a callback, because only that form writes a "[FAIL]" line. The second run
        // delivers the message to the test, so two "[REPLY]" lines and one "[FAIL]" line are
        // expected.
        call->execute();
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        QCOMPARE(outcome->code, -1502);
        QCOMPARE(outcome->message, logged);
        QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(QStringLiteral("[FAIL] (-1502)")), 1, WaitMs);
        const QStringList messages = LogCapture::messages();
        int replies = 0;
        for (const QString &message : messages) {
            // Applies to each captured message, so the 65536 characters can't slip into the log
            // through some other line. Only 200 characters are printed on failure, for the same
            // reason.
            QVERIFY2(message.size() < 1000, qPrintable(message.left(200)));
            if (message.startsWith(u"[REPLY]")) {
                ++replies;
                // The line has the form "[REPLY] status : reason : ...", so the section with index
                // 1 is the reason phrase.
                QCOMPARE(message.section(QStringLiteral(" : "), 1, 1), logged);
            } else if (message.startsWith(u"[FAIL] (-1502)")) {
                QVERIFY2(message.contains(logged), qPrintable(message));
            }
        }
        QCOMPARE(replies, 2);
    }

    // A server may echo the request target in its reason phrase, query and all: what the
    // "[REQUEST]" line masks stays masked in the "[REPLY]" line and in the caller's message.
    void reasonEchoingTheRequestIsMasked_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QString>("shown");
        // The options appear in key order, with capitals before small letters, and each value is
        // replaced by ***, harmless numbers included. {target} in the rows marks the place of the
        // request target as the server received it.
        const QString target = QStringLiteral("/echo/?APPID=***&cnt=***&key=***&lat=***&lon=***");
        QTest::newRow("Cannot GET target")
            << 404 << QByteArray("Cannot GET {target}") << QStringLiteral("Cannot GET ") + target;
        QTest::newRow("status 200") << 200 << QByteArray("OK {target}") << u"OK " + target;
        QTest::newRow("network-path reference")
            << 404 << QByteArray("no //cdn.example.com{target} here")
            << u"no //cdn.example.com" + target + u" here";
        QTest::newRow("host and port without a scheme")
            << 404 << QByteArray("127.0.0.1:48580{target}") << u"127.0.0.1:48580" + target;
        QTest::newRow("in single quotes")
            << 404 << QByteArray("Not Found: '{target}'") << u"Not Found: '" + target + u'\'';
        // The call's own values, however the server spells the text around them.
        QTest::newRow("percent-encoded target")
            << 404 << QByteArray("Cannot GET /echo/%3FAPPID%3DSECRET-APPID%26key%3DSECRET-KEY")
            << QStringLiteral("Cannot GET /echo/?APPID=***&key=***");
        QTest::newRow("values without a query")
            << 401 << QByteArray("invalid key SECRET-KEY for SECRET-APPID")
            << QStringLiteral("invalid key *** for ***");
        // A link without a scheme may still carry a user name and password. The name stays and the
        // part after the colon is masked.
        QTest::newRow("user information without a scheme")
            << 404 << QByteArray("no //u:SECRET-KEY@host/p") << QStringLiteral("no //u:***@host/p");
        // Here the phrase is shown only up to the opening quote: what follows it, the link and the
        // words after it, is left out.
        QTest::newRow("link in double quotes: the text ends there")
            << 403 << QByteArray("Denied \"https://other.example.com{target}\" x")
            << QStringLiteral("Denied \"");
    }

    void reasonEchoingTheRequestIsMasked()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QString, shown);
        TestServer::Response response = TestServer::json("{}", status);
        response.reason = reason;
        m_server.setResponse(QStringLiteral("/echo/"), response);
        auto outcome = std::make_shared<Outcome>();
        auto call
            = QSharedPointer<XNetworkCall>::create(m_server.url(QStringLiteral("/echo/")), this);
        call->setOption(QStringLiteral("key"), QStringLiteral("SECRET-KEY"));
        call->setOption(QStringLiteral("APPID"), QStringLiteral("SECRET-APPID"));
        // Number options are included to show that masking doesn't depend on the value being text.
        call->setOption(QStringLiteral("cnt"), 16);
        call->setOption(QStringLiteral("lat"), 48.1);
        call->setOption(QStringLiteral("lon"), 11.5);
        call->execute(collect(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, WaitMs);
        // Proves that the real value was sent. If the options had been masked before sending, the
        // checks on the log would pass for the wrong reason.
        QVERIFY(m_server.lastRequest().target.contains("SECRET-APPID"));
        QCOMPARE(outcome->code, status == 200 ? 0 : -(1000 + status));
        QCOMPARE(outcome->message, shown);
        // The exact line has to occur once, status, masked phrase and separators included, so the
        // log and the caller are shown the same text.
        QCOMPARE(
            LogCapture::count(u"[REPLY] " + QString::number(status) + u" : " + shown + u" :"), 1);
        const QString log = LogCapture::text();
        QVERIFY2(!log.contains(u"SECRET") && !log.contains(u"48.1"), qPrintable(log));
    }

    // A server that keeps failing with a long reason phrase, day after day: the log folder stays
    // within its bound.
    void logFolderStaysBoundedWhileAServerKeepsFailing()
    {
        TestServer::Response response = TestServer::text("down", 500);
        response.reason = QByteArray(32 * 1024, 'r');
        m_server.setResponse(QStringLiteral("/failing"), response);
        constexpr qint64 Bound = 1024;
        constexpr int Days = 10;
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("log"));
        // Atomic because the logger's clock reads it whenever a line is written, and lines may
        // come from other threads than this one.
        std::atomic<int> day{0};
        {
            // Logger first, tap second, in a block of their own. The tap is destroyed first, and
            // both are gone before the files are measured.
            XLogger logger(folder, QStringLiteral("LvTest"));
            // The clock is replaced so that ten days pass within the loop. Each step of the day
            // counter makes the logger see a new date at eight in the morning.
            logger.setClock(
                [&day] { return QDateTime(QDate(2021, 5, 1).addDays(day.load()), QTime(8, 0)); });
            logger.setMaxFileBytes(Bound);
            LoggerTap tap(&logger);
            for (; day.load() < Days; ++day) {
                for (int i = 0; i < 2; ++i) {
                    // Cleared before each call, so the wait for a count of 1 refers to this call
                    // and not to the one before it.
                    LogCapture::clear();
                    auto call = QSharedPointer<XNetworkCall>::create(
                        m_server.url(QStringLiteral("/failing")), this);
                    call->execute();
                    QTRY_COMPARE_WITH_TIMEOUT(
                        LogCapture::count(QStringLiteral("[FAIL] (-1500)")), 1, WaitMs);
                }
                // Done before the counter moves on, so that lines still waiting to be written are
                // not carried over into the next day.
                logger.flush();
            }
        }
        qint64 total = 0;
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
        for (const QFileInfo &file : files) {
            QVERIFY2(file.size() <= Bound, qPrintable(file.fileName()));
            total += file.size();
        }
        // Ten days would make ten files without a limit. What remains are KeepFiles older ones and
        // the current one, each of at most 1024 bytes, which bounds the folder as a whole.
        QCOMPARE(files.size(), XLogger::KeepFiles + 1);
        QVERIFY2(total <= (XLogger::KeepFiles + 1) * Bound, qPrintable(QString::number(total)));
        // QDir lists by name unless told otherwise, so this is the last file by name. It must hold
        // the note about the bound, which shows that logging stopped there by intent and not by
        // accident.
        QFile last(files.constLast().absoluteFilePath());
        QVERIFY(last.open(QIODevice::ReadOnly));
        QVERIFY(last.readAll().contains("[FAIL] log file reached its bound of 1024 bytes"));
    }

    void bodyExcerpt_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("excerpt");

        QTest::newRow("short body whole")
            << QByteArray("{\"cod\":500}") << 300 << QStringLiteral("{\"cod\":500}");
        // The size after the cut is that of the whole body in bytes: 1000 bytes with a limit of 5
        // give five letters and "... (1000 bytes)".
        QTest::newRow("cut with its size")
            << QByteArray(1000, 'a') << 5 << QStringLiteral("aaaaa... (1000 bytes)");
        // 200 << 20 is 209715200, the number expected in the text. The row asks for just three
        // characters out of a very large body.
        QTest::newRow("200 MiB cut")
            << QByteArray(200 << 20, 'b') << 3 << QStringLiteral("bbb... (209715200 bytes)");
        // Four characters of two bytes each make eight bytes. Counted in bytes the text would
        // exceed the limit of 4 and be cut, perhaps inside a character; counted in characters it
        // fits whole.
        QTest::newRow("multi-byte text counted in characters")
            << QStringLiteral("\u00e9\u00e9\u00e9\u00e9").toUtf8() << 4
            << QStringLiteral("\u00e9\u00e9\u00e9\u00e9");
    }

    void bodyExcerpt()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, maxChars);
        QTEST(XNetworkCall::bodyExcerpt(body, maxChars), "excerpt");
    }

    // One int carries several kinds of result, and each reader picks its own range. -1 to -899 are
    // network errors with the sign removed, and codes below -1000 are HTTP statuses, as in -1404
    // to 404. The rows from -900 to -1000, zero and positive codes give 0 in both readers.
    void codeReaders_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("networkError");
        QTest::addColumn<int>("httpStatus");

        QTest::newRow("success") << 0 << 0 << 0;
        QTest::newRow("-1") << -1 << 1 << 0;
        // This row and the next mark the edge: -899 is still read as network error 899, while -900
        // belongs to neither reader.
        QTest::newRow("-899") << -899 << 899 << 0;
        QTest::newRow("-900") << -900 << 0 << 0;
        QTest::newRow("-901") << -901 << 0 << 0;
        QTest::newRow("-902") << -902 << 0 << 0;
        QTest::newRow("-999") << -999 << 0 << 0;
        // -1000 would be status 0, which is none, so both readers give 0.
        QTest::newRow("-1000") << -1000 << 0 << 0;
        QTest::newRow("-1404") << -1404 << 0 << 404;
        QTest::newRow("positive") << 5 << 0 << 0;
    }

    void codeReaders()
    {
        QFETCH(int, code);
        QTEST(XNetworkCall::toNetworkError(code), "networkError");
        QTEST(XNetworkCall::toHttpStatus(code), "httpStatus");
    }
};

// Starts a QCoreApplication without a GUI, which is enough for event loops, timers and networking.
// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestXNetworkCall)

#include "tst_xnetworkcall.moc"
