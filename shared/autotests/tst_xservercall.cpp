/*
 * Drives server calls against a local HTTP server that runs inside the test process, and checks
 * four things: how an address is built from the environment, which headers a call convention adds,
 * how a reply becomes a code and a message, and what the endpoint constructor presets. The
 * environment and the server are shared by the test functions, so both are reset before each
 * function and each data row. A call is run to its callback by a helper that spins the event loop,
 * which also lets the server answer on the same thread.
 */
#include "xenvironment.h"
#include "xkeymaterial.h"
#include "xs.h"
#include "xservercall.h"
#include "xserverurl.h"

#include "logcapture.h"
#include "servertesting.h"
#include "testserver.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {

// The flag tells a callback that reported code 0 from one that never came, since the code also
// starts at 0.
struct Result
{
    bool done = false;
    int code = 0;
    QString message;
    QJsonObject json;
};

// Starts the call and processes events until its callback has run or 20 seconds have passed. On a
// timeout the returned copy still has done set to false and the other members at their defaults.
Result run(const QSharedPointer<XServerCall> &call)
{
    // Shared ownership, because the lambda may outlive this function: a callback that arrives
    // after the timeout still writes to a live object.
    auto result = std::make_shared<Result>();
    call->execute(XNetworkCall::JsonCallback([result](int code, QString message, QJsonObject json) {
        *result = {true, code, message, json};
    }));
    (void)QTest::qWaitFor([result] { return result->done; }, 20000); // callers check done
    return *result;
}

// Keeps the order, the spelling and any repetition of the names, which a map or a lookup by name
// would lose.
QByteArrayList headerNames(const TestServer::Request &request)
{
    QByteArrayList names;
    for (const auto &[name, value] : request.headers)
        names.append(name);
    return names;
}

} // namespace

class TestXServerCall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void url_data();
    void url();
    void signedHeaders_data();
    void signedHeaders();
    void retryCarriesFreshSignature();
    void replyMapping_data();
    void replyMapping();
    void endpointConstructor();

private:
    TestServer m_server;
};

// Runs once before the first test. When the server can't start, the failed check makes Qt Test
// skip the test functions, which would have no address to call.
void TestXServerCall::initTestCase()
{
    ServerTesting::initialize();
    // A static setting, so it holds for the calls of the whole test process.
    XNetworkCall::setRetryDelay(10, 10);
    QVERIFY(m_server.start());
}

// Qt Test calls this before each test function and before each data row. Values that one row puts
// into the process-wide environment would otherwise choose the base address of the next.
void TestXServerCall::init()
{
    // An invalid QVariant stands for "not set" here; the row without a base relies on it.
    for (const char *key : {"login.api", "login.api.world", "login.api.china", "login.api.prefix",
             "server.location", "server.api"})
        XEnvironment::varRef(QString::fromLatin1(key)) = QVariant();
    m_server.clearResponses();
    // signedHeaders() expects exactly one recorded request, so the count has to start from zero.
    m_server.clearRequests();
}

// The expected address stops before "lang" because that value depends on the machine's locale;
// url() appends it.
void TestXServerCall::url_data()
{
    QTest::addColumn<QStringList>("environment"); // key=value pairs
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("expected"); // before "lang"
    QTest::addColumn<bool>("warns");

    // Both regions are configured together, so a row passes only if the location picks the right
    // one rather than the one that happens to exist.
    const QStringList regions{QStringLiteral("login.api.world=https://w.example/api/"),
        QStringLiteral("login.api.china=https://c.example/api/")};
    QTest::newRow("direct value wins over the region")
        << (regions
               + QStringList{QStringLiteral("login.api=https://direct.example/"),
                   QStringLiteral("server.location=world")})
        << QStringLiteral("member") << 0 << QStringLiteral("https://direct.example/member?")
        << false;
    QTest::newRow("region world") << (regions
        + QStringList{QStringLiteral("server.location=world")})
                                  << QStringLiteral("member") << 0
                                  << QStringLiteral("https://w.example/api/member?") << false;
    QTest::newRow("region china") << (regions
        + QStringList{QStringLiteral("server.location=china")})
                                  << QStringLiteral("member") << 0
                                  << QStringLiteral("https://c.example/api/member?") << false;
    QTest::newRow("prefix of the own key, then the version")
        << (regions
               + QStringList{QStringLiteral("server.location=world"),
                   QStringLiteral("login.api.prefix=prod/")})
        << QStringLiteral("backup/12") << 1
        << QStringLiteral("https://w.example/api/prod/v1/backup/12?") << false;
    QTest::newRow("version 0 adds no segment")
        << (regions + QStringList{QStringLiteral("server.location=world")})
        << QStringLiteral("backup") << 0 << QStringLiteral("https://w.example/api/backup?")
        << false;
    // The path already holds a "?", so the language is joined with "&" instead of a second "?".
    QTest::newRow("a path with its own query keeps it")
        << (regions + QStringList{QStringLiteral("server.location=world")})
        << QStringLiteral("log/upload/url?kind=zip") << 1
        << QStringLiteral("https://w.example/api/v1/log/upload/url?kind=zip&") << false;
    QTest::newRow("no base: warning, the path alone")
        << QStringList() << QStringLiteral("member") << 0 << QStringLiteral("member?") << true;
}

void TestXServerCall::url()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, path);
    QFETCH(int, version);
    QFETCH(QString, expected);
    QFETCH(bool, warns);

    for (const QString &pair : std::as_const(environment)) {
        const qsizetype at = pair.indexOf(QLatin1Char('='));
        XEnvironment::varRef(pair.left(at)) = pair.mid(at + 1);
    }
    // Has to exist before the endpoint is built, so that a warning from the constructor is caught
    // as well as one from url().
    LogCapture log(QtWarningMsg);
    const XServerUrl endpoint(QStringLiteral("login.api"), path, QStringLiteral("POST"), version,
        QStringLiteral("application/json"));
    const QString lang = QLocale::system().bcp47Name();
    QCOMPARE(endpoint.url().toString(), expected + QStringLiteral("lang=") + lang);
    // An exact count: a warning given twice fails the row just as a missing one does.
    QCOMPARE(log.count(QStringLiteral("[FAIL] server location is unknown")), warns ? 1 : 0);
}

// The lengths follow from Base64, which turns each started group of 3 bytes into 4 characters: a
// 20-byte SHA-1 result gives 7 groups and 28 characters, a 32-byte SHA-256 result 11 groups and
// 44.
void TestXServerCall::signedHeaders_data()
{
    QTest::addColumn<int>("convention");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QByteArray>("timeHeader");
    QTest::addColumn<QByteArray>("signatureHeader");
    QTest::addColumn<int>("signatureLength");

    QTest::newRow("0: plain") << 0 << QByteArrayList() << QByteArray() << QByteArray() << 0;
    QTest::newRow("1: sha1") << 1
                             << QByteArrayList{"content-type", "accept", "signature",
                                    "signature-time"}
                             << QByteArray("signature-time") << QByteArray("signature") << 28;
    QTest::newRow("2: sha256") << 2 << QByteArrayList{"Signature-Time", "Signature"}
                               << QByteArray("Signature-Time") << QByteArray("Signature") << 44;
    QTest::newRow("3: sha1, capitalised")
        << 3 << QByteArrayList{"Accept", "Signature-Time", "Signature"}
        << QByteArray("Signature-Time") << QByteArray("Signature") << 28;
    QTest::newRow("4: application key")
        << 4
        << QByteArrayList{"action", "apiversion", "Accept", "appkey", "signature", "signaturetime"}
        << QByteArray("signaturetime") << QByteArray("signature") << 28;
    QTest::newRow("9 acts as plain") << 9 << QByteArrayList() << QByteArray() << QByteArray() << 0;
}

// Sends one real request per convention, then recomputes the signature from the time header that
// the server received and compares the two.
void TestXServerCall::signedHeaders()
{
    QFETCH(int, convention);
    QFETCH(QByteArrayList, names);
    QFETCH(QByteArray, timeHeader);
    QFETCH(QByteArray, signatureHeader);
    QFETCH(int, signatureLength);

    LogCapture log;
    m_server.setResponse(QStringLiteral("/sign"), TestServer::json("{}"));
    auto call = QSharedPointer<XServerCall>::create(m_server.url(QStringLiteral("/sign")), this);
    call->setCallConvention(XServerCall::CallConvention(convention));
    // The clock is read on both sides of the call, so the header's time can be checked against a
    // range however long the call takes.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const Result result = run(call);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY(result.done);
    QCOMPARE(m_server.requestCount(), 1);
    const TestServer::Request request = m_server.lastRequest();

    // The call's own headers, in order and with their spelling, among the transport's.
    QByteArrayList ours;
    for (const QByteArray &name : headerNames(request)) {
        // The comparison is exact to the byte. A name with other capitals is left out and a header
        // sent twice is added twice, so either one fails the check below.
        if (names.contains(name))
            ours.append(name);
    }
    QCOMPARE(ours, names);
    // With an empty name list the comparison above passes whatever was sent, so the absence of
    // signing headers is checked on its own. The "{}" body gives code 0 here, while
    // replyMapping_data() expects 1 for it under a signed convention.
    if (convention == 0 || convention == 9) {
        QVERIFY(!request.hasHeader("signature") && !request.hasHeader("signaturetime"));
        QCOMPARE(result.code, 0);
        return;
    }

    const QByteArray time = request.header(timeHeader);
    // Text that is no number converts to 0, which lies before the range and fails the next check.
    const qint64 seconds = time.toLongLong();
    QVERIFY2(seconds >= before && seconds <= after, time.constData());
    // Converting back rejects spellings that parse to the same number, such as a leading "+" or
    // leading zeros.
    QCOMPARE(time, QByteArray::number(seconds)); // plain decimal digits
    const QByteArray signature = request.header(signatureHeader);
    QCOMPARE(signature.size(), signatureLength);
    const QByteArray key = XServerCall::conventionKey(XServerCall::CallConvention(convention));
    // HMAC also accepts an empty key, so without this check the signature could match without
    // having been keyed at all.
    QVERIFY(!key.isEmpty());
    const auto algorithm = convention == 2 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1;
    // The signed message is the text of the time header alone; neither the address nor the body
    // enters it.
    QCOMPARE(signature, QMessageAuthenticationCode::hash(time, key, algorithm).toBase64());
    if (convention == 4) {
        QCOMPARE(request.header("appkey"), QByteArray("RXtoven"));
        QCOMPARE(request.header("action"), QByteArray("CheckAndroidVerInfo"));
        QCOMPARE(request.header("apiversion"), QByteArray("2.0"));
    }
    // Neither the key nor the signature reaches the log.
    QVERIFY(!log.text().contains(QString::fromLatin1(signature)));
    QVERIFY(!log.text().contains(QString::fromLatin1(key)));
}

void TestXServerCall::retryCarriesFreshSignature()
{
    // Every attempt prepares its request again: T and S are set anew, in their first places.
    auto call = QSharedPointer<XServerCall>::create(
        m_server.url(QStringLiteral("/retry")), QStringLiteral("GET"), this);
    call->setHeader(QStringLiteral("X-Before"), QStringLiteral("1"));
    call->setCallConvention(XServerCall::ConventionSha256);
    const QByteArray key = XServerCall::conventionKey(XServerCall::ConventionSha256);
    // The hook is called directly, without any network traffic. The name list must stay at three
    // entries after each pass, so setting a header again has to replace it in place rather than
    // append. Passes may fall within the same second, so each signature is checked against its own
    // time and not against the previous pass.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QNetworkRequest request;
        QVERIFY(!call->onNetworkRequest(nullptr, &request));
        QCOMPARE(call->headerNames(),
            (QStringList{QStringLiteral("X-Before"), QStringLiteral("Signature-Time"),
                QStringLiteral("Signature")}));
        const QByteArray time = request.rawHeader("Signature-Time");
        // The header stored in the call and the one copied to the request must agree.
        QCOMPARE(time, call->header(QStringLiteral("Signature-Time")).toLatin1());
        QCOMPARE(request.rawHeader("Signature"),
            QMessageAuthenticationCode::hash(time, key, QCryptographicHash::Sha256).toBase64());
    }
}

// Covers where the code comes from. In a signed call that succeeds over HTTP it is read from the
// body, with 1 for a missing member and -1 for one that is no number. An HTTP error gives -1000
// minus the status, so 404 becomes -1404.
void TestXServerCall::replyMapping_data()
{
    QTest::addColumn<int>("convention");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("text code 0 and a message")
        << 2 << 200 << QByteArray(R"({"ResultCode": "0", "message": "ok"})") << 0
        << QStringLiteral("ok");
    QTest::newRow("result_code before ResultCode")
        << 2 << 200 << QByteArray(R"({"result_code": 5, "ResultCode": 0})") << 5 << QString();
    QTest::newRow("no code member: 1") << 3 << 200 << QByteArray("{}") << 1 << QString();
    QTest::newRow("code not a number: -1")
        << 4 << 200 << QByteArray(R"({"result_code": "x"})") << -1 << QString();
    QTest::newRow("code true: 1") << 1 << 200 << QByteArray(R"({"result_code": true})") << 1
                                  << QString();
    // The server's own text is filtered like its reason phrase.
    QTest::newRow("message echoing a target: its query masked")
        << 2 << 200
        << QByteArray(R"({"result_code": 9, "message": "bad /api?sign=SECRET&t=1\nW forged"})") << 9
        << QStringLiteral("bad /api?sign=***&t=*** W forged");
    // The escapes %3F and %3D appear decoded in the expected text as "?" and "=", and the value is
    // the option that replyMapping() sets on the call.
    QTest::newRow("message echoing the call's own value, encoded")
        << 2 << 200
        << QByteArray(R"({"result_code": 9, "message": "bad /api%3Ftoken%3DOwn0Token"})") << 9
        << QStringLiteral("bad /api?token=***");
    // The line break becomes a space, and the query after it must be masked although it no longer
    // touches its path.
    QTest::newRow("message with a line break before the query")
        << 2 << 200 << QByteArray(R"({"result_code": 9, "message": "bad /api\n?sign=SECRET"})") << 9
        << QStringLiteral("bad /api ?sign=***");
    QTest::newRow("message not a string: empty")
        << 2 << 200 << QByteArray(R"({"result_code": 0, "message": 5})") << 0 << QString();
    // An HTTP error is a failure whatever the body says.
    QTest::newRow("404 with a JSON body, signed: the transport's code")
        << 2 << 404 << QByteArray(R"({"result_code": 7, "message": "gone"})") << -1404
        << QStringLiteral("Not Found");
    QTest::newRow("500 whose body claims 200, signed: the transport's code")
        << 2 << 500 << QByteArray(R"({"result_code": 200, "message": "ok"})") << -1500
        << QStringLiteral("Internal Server Error");
    QTest::newRow("302 refused, body claims 200, signed: the transport's code")
        << 4 << 302 << QByteArray(R"({"result_code": 200})") << -1302 << QStringLiteral("Found");
    // Any success status counts, not just 200, so the code is taken from the body.
    QTest::newRow("201 with a JSON body, signed: the body's code")
        << 2 << 201 << QByteArray(R"({"result_code": 7, "message": "made"})") << 7
        << QStringLiteral("made");
    // The empty message is a placeholder: replyMapping() doesn't compare messages for the plain
    // convention.
    QTest::newRow("404 with a JSON body, plain: the transport's code")
        << 0 << 404 << QByteArray(R"({"result_code": 7, "message": "gone"})") << -1404 << QString();
    QTest::newRow("a body that is no JSON: the base's code, never mapped")
        << 2 << 200 << QByteArray("not json") << -901 << QString();
}

void TestXServerCall::replyMapping()
{
    QFETCH(int, convention);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, message);

    LogCapture log;
    m_server.setResponse(QStringLiteral("/reply"), TestServer::json(body, status));
    auto call = QSharedPointer<XServerCall>::create(m_server.url(QStringLiteral("/reply")), this);
    call->setCallConvention(XServerCall::CallConvention(convention));
    // Gives the call a value of its own for the row whose message echoes it.
    call->setOption(QStringLiteral("token"), QStringLiteral("Own0Token"));
    // No further attempts, so an error status is reported after the first reply.
    call->setMaxRetries(0);
    const Result result = run(call);
    QVERIFY(result.done);
    QCOMPARE(result.code, code);
    // Messages are compared only where the mapping applies, which leaves out the plain convention
    // and bodies that are no JSON.
    if (convention != 0 && code != -901)
        QCOMPARE(result.message, message);
    // The mapping reads the body without changing it: the callback must get the whole object,
    // including the code and message members.
    if (code >= 0 && convention != 0)
        QCOMPARE(result.json, QJsonDocument::fromJson(body).object());
}

// Checks that naming an endpoint is enough to set the convention, the method and the content type,
// and that its address is built from the endpoint's own environment key.
void TestXServerCall::endpointConstructor()
{
    // Points the endpoint at the local server. The base ends in "/", and the endpoint's path
    // follows it directly, as the response registered below shows.
    XEnvironment::varRef(QStringLiteral("ota.api"))
        = m_server.url(QStringLiteral("/ota/")).toString();
    m_server.setResponse(QStringLiteral("/ota/tvservice_api/api/response.php"),
        TestServer::json(R"({"result_code": 0, "version": "2"})"));
    auto call = QSharedPointer<XServerCall>::create(XServerUrl::CheckAppUpdate, this);
    QCOMPARE(call->callConvention(), XServerCall::ConventionAppKey);
    QCOMPARE(call->method(), QStringLiteral("GET"));
    QCOMPARE(call->contentType(), QStringLiteral("application/json"));
    call->setOption(QStringLiteral("packageName"), QStringLiteral("lumivane"));
    const Result result = run(call);
    QCOMPARE(result.code, 0);
    // A call that timed out would also leave code 0; this value shows that the reply really
    // arrived.
    QCOMPARE(result.json.value(QLatin1String("version")).toString(), QStringLiteral("2"));
    // The method is GET, so the option travels in the query, next to the language.
    const QUrlQuery query(QString::fromLatin1(m_server.lastRequest().query));
    QCOMPARE(query.queryItemValue(QStringLiteral("packageName")), QStringLiteral("lumivane"));
    QCOMPARE(query.queryItemValue(QStringLiteral("lang")), QLocale::system().bcp47Name());
    XEnvironment::varRef(QStringLiteral("ota.api")) = QVariant();
}

// Needs an event loop for the network but no GUI, so it runs on a QCoreApplication. The moc
// include below is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestXServerCall)
#include "tst_xservercall.moc"
