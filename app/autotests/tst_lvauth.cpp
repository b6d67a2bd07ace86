// The account login against a loopback HTTPS server that plays the login service and the three
// identity providers; Apple's identity tokens are signed with the openssl command line.
#include "lvauth.h"
#include "lvserverlocation.h"
#include "lvstartup.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"

#include "analyticstesting.h"
#include "apptesting.h"
#include "logcapture.h"
#include "processtesting.h"
#include "testcertificates.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <cstring>

namespace {

const QString ClientId = QStringLiteral("cid.test");
const QString ClientSecret = QStringLiteral("S3cr3t-client-value");
const QString Redirect = QStringLiteral("https://cb.example/auth/return");
const QString GoogleCode = QStringLiteral("C0de-google-4711");
const QString WeChatCode = QStringLiteral("C0de-wechat-0042");
const QString AccessToken = QStringLiteral("Acc3ss-token-0815");
const QString PublicIp = QStringLiteral("203.0.113.7");
const QString NetworkIp = QStringLiteral("10.9.8.7"); // the fake network's interface

// Request paths as the loopback server sees them, without the query. init() and the tests set
// answers under these names and requestsTo() compares whole paths with them.
const QString Preparation = QStringLiteral("/login/v1/oauth/preparation");
const QString Member = QStringLiteral("/login/v1/member");
const QString GoogleToken = QStringLiteral("/token");
const QString GoogleUserInfo = QStringLiteral("/oauth2/v1/userinfo");
const QString AppleKeys = QStringLiteral("/auth/keys");
const QString WeChatToken = QStringLiteral("/sns/oauth2/access_token");
const QString WeChatUserInfo = QStringLiteral("/sns/userinfo");

const char *const ProviderKeys[] = {"auth.google.authorize.api", "auth.google.token.api",
    "auth.google.userinfo.api", "auth.apple.api", "auth.wechat.connect.api", "auth.wechat.sns.api"};

// The encoding that JSON web tokens and key sets use: '-' and '_' instead of '+' and '/', and no
// '=' padding.
QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Text that is not a JSON object gives an empty object, so a malformed request body shows up as a
// missing value in the comparison that follows, not as a parse error.
QJsonObject jsonOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// JSON text with the test's values for $CID, $SECRET, $REDIRECT and $TOKEN.
QJsonObject json(const char *text)
{
    // The values are put in as plain text before the JSON is parsed, so they must not hold quotes
    // or backslashes. A mistyped literal gives an empty object without a warning.
    QString filled = QString::fromUtf8(text);
    filled.replace(QStringLiteral("$CID"), ClientId)
        .replace(QStringLiteral("$SECRET"), ClientSecret)
        .replace(QStringLiteral("$REDIRECT"), Redirect)
        .replace(QStringLiteral("$TOKEN"), AccessToken);
    return QJsonDocument::fromJson(filled.toUtf8()).object();
}

// The text goes through json(), so the placeholders work here too, and the body sent is the parsed
// object written out again: layout and key order of the literal are not kept.
TestServer::Response reply(const char *text, int status = 200)
{
    return TestServer::json(compact(json(text)), status);
}

TestServer::Response reply(const QJsonObject &object)
{
    return TestServer::json(compact(object));
}

QString settingsText()
{
    const QSettings settings;
    QStringList lines;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        lines << key + u'=' + settings.value(key).toString();
    return lines.join(u'\n');
}

} // namespace

class TestLvAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void memberIpFallsBackToNetworkAddress();
    void authUrl_data();
    void authUrl();
    void preparation_data();
    void preparation();
    void serverTextIsBoundedInTheLog_data();
    void serverTextIsBoundedInTheLog();
    void google_data();
    void google();
    void apple_data();
    void apple();
    void weChat_data();
    void weChat();
    void reasonEchoingTheRequestIsMasked_data();
    void reasonEchoingTheRequestIsMasked();
    void redirect_data();
    void redirect();
    void userInfoRedirectKeepsToken_data();
    void userInfoRedirectKeepsToken();
    void logOutWhileNotLogined();
    void logOutDropsLateMemberReply();
    void storedGroupReadAtStart();
    void singleton();
    // Last: over everything the test logged and stored.
    void noSecretLoggedOrStored();

private:
    // Sees only what m_server received since its last clearRequests(); requests to m_other have to
    // be counted separately.
    QList<TestServer::Request> requestsTo(const QString &path) const;
    // A preparation of that type answered with the test's client data; true once authUrlReady.
    bool prepare(LvAuth::LoginType type, QUrl *url = nullptr);
    // Waits for the login to leave Logining.
    bool settle();
    // Lets every request made so far reach the network thread (which logs it).
    static void networkBarrier();
    // Keeps what was logged so far for the last test, then starts an empty list.
    void clearLog();
    // Not undone afterwards: from the first call on, the process has a public address, and member
    // requests made later carry it instead of the network interface's.
    void useRegionLookup();
    QString appleHost() const;
    QString signedToken(const QJsonObject &header, const QJsonObject &payload,
        const QString &signer, const QString &shape);

    TestServer m_server;
    // init() does not clear its requests, so a test that counts them clears them itself.
    TestServer m_other; // another origin
    QTemporaryDir m_keys;
    // Served as Apple's public keys for the whole run, and also used as the HMAC key for the
    // forged HS256 token in signedToken().
    QJsonObject m_keySet;
    QStringList m_tokens; // every identity token handed over, for the log check
    QString m_log; // everything logged before the last clearLog()
};

void TestLvAuth::initTestCase()
{
    // Installed first, so that lines logged while the environment is set up are captured too. The
    // first init() moves them into m_log, where the last test searches them.
    LogCapture::install();
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
    // Retries follow at once. Without this, the stalled row of preparation(), which expects four
    // attempts, would also spend the pauses between them out of settle()'s 10 seconds.
    XNetworkCall::setRetryDelay(0, 0);
    // Read when the network context is made: a stalled service times out at once.
    XEnvironment::varRef(QStringLiteral("network.transfer-timeout")) = 2000;
    // Body dumps too: they must stay masked.
    XNetworkCall::setVerbose(true);

    // The program's environment file names every provider host, over HTTPS.
    for (const char *key : ProviderKeys) {
        // This has to run before the hosts are replaced below, otherwise it would check the
        // loopback addresses and not the shipped ones. The key is the failure message, so a wrong
        // entry is named.
        const QString host = XEnvironment::var(QLatin1String(key)).toString();
        QVERIFY2(host.startsWith(u"https://"), key);
    }

    TestCertificates certificates;
    QVERIFY(certificates.isValid());
    certificates.trustByDefault();
    const TestCertificates::Identity identity = certificates.identity(TestCertificates::Valid);
    QVERIFY(m_server.startTls(identity.certificate, identity.key, identity.chain));
    // Both servers present the same certificate, so when the redirect to m_other is refused in
    // userInfoRedirectKeepsToken(), a TLS failure cannot be the cause.
    QVERIFY(m_other.startTls(identity.certificate, identity.key, identity.chain));

    // The login service and the providers' API hosts on the loopback server; the authorization
    // pages stay where the environment file puts them (no request goes there).
    XEnvironment::varRef(QStringLiteral("login.api"))
        = m_server.url(QStringLiteral("/login/")).toString();
    // The address without a path. As the value of auth.apple.api it is also the issuer that a
    // valid identity token has to name, see appleHost() in apple().
    const QString host = m_server.url(QString()).toString();
    for (const char *key : {"auth.google.token.api", "auth.google.userinfo.api", "auth.apple.api",
             "auth.wechat.sns.api"})
        XEnvironment::varRef(QLatin1String(key)) = host;
    XEnvironment::varRef(QStringLiteral("location.api"))
        = m_server.url(QStringLiteral("/json/")).toString();
    // The "query" value has to equal PublicIp: useRegionLookup() waits for exactly that address,
    // and google() expects it in the member request. init() leaves this answer in place.
    m_server.setResponse(QStringLiteral("/json/"),
        reply(R"({"countryCode": "US", "lat": 1.5, "lon": 2.5, "query": "203.0.113.7"})"));
    LvServerLocation::setUpdateDelay(0);
    AnalyticsTesting::FakeNetwork::install();
    QVERIFY(AnalyticsTesting::FakeNetwork::set(true));

    // The provider's signing key and another one, with a key set that names the first "k1"
    // and the other "k0".
    QVERIFY(m_keys.isValid());
    // The order is deliberate: k0 comes first, while the valid tokens are signed with k1. Code
    // that took the first key and ignored the token's "kid" would reject every valid token.
    QJsonArray keys;
    for (const char *name : {"k0", "k1"}) {
        const QString path = m_keys.filePath(QLatin1String(name) + u".pem");
        const auto made = ProcessTesting::run(QStringLiteral("openssl"),
            {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"),
                QStringLiteral("-out"), path});
        QCOMPARE(made.exitCode, 0);
        // openssl prints the modulus as one line, "Modulus=" followed by hex digits. The prefix is
        // cut off and the hex turned into bytes, then base64url. For a short example,
        // "Modulus=C5A1" gives the bytes C5 A1 and the value "xaE".
        const auto modulus = ProcessTesting::run(QStringLiteral("openssl"),
            {QStringLiteral("rsa"), QStringLiteral("-in"), path, QStringLiteral("-noout"),
                QStringLiteral("-modulus")});
        QCOMPARE(modulus.exitCode, 0);
        const QByteArray hex = modulus.output.trimmed().mid(qsizetype(strlen("Modulus=")));
        // Only "kid" and "n" differ between the two entries. genpkey is given no public exponent,
        // so both keys have its default one and "e" can be a constant.
        QJsonObject key = json(R"({"kty": "RSA", "use": "sig", "alg": "RS256", "e": "AQAB"})");
        key.insert(QStringLiteral("kid"), QLatin1String(name));
        key.insert(QStringLiteral("n"), QString::fromLatin1(base64Url(QByteArray::fromHex(hex))));
        keys.append(key);
    }
    m_keySet.insert(QStringLiteral("keys"), keys);
    // init() does not reset this path, so the key set is there for every row of apple().
    m_server.setResponse(AppleKeys, reply(m_keySet));
}

void TestLvAuth::init()
{
    // The servers, the settings and the LvAuth singleton outlive a single test, so each test and
    // each row starts by bringing them back to a known state.
    m_server.clearRequests();
    for (const QString &path :
        {Preparation, Member, GoogleToken, GoogleUserInfo, WeChatToken, WeChatUserInfo}) {
        // Drops what the previous test set up. A test that needs a provider's answer and forgets
        // to set one gets a 404 and a failed login, not a leftover success. Preparation and Member
        // get their good default answers right after the loop.
        m_server.setResponse(path, TestServer::echoed(404));
    }
    m_server.setResponse(Preparation,
        reply(R"({"result_code": 200, "message": "ok", "data": {"client": {"client_id": "$CID",
            "client_secret": "$SECRET", "redirect_uri": "$REDIRECT"}}})"));
    m_server.setResponse(Member, reply(R"({"result_code": 200, "message": "ok", "member_id": 7})"));
    // Brings the shared instance back to NotLogined and removes the stored "auth" group. It comes
    // before clearLog() because logging out writes a line itself, which would otherwise stand at
    // the start of the next test's log.
    LvAuth::instance()->authLogOut();
    clearLog();
}

void TestLvAuth::clearLog()
{
    m_log += LogCapture::text() + u'\n';
    LogCapture::clear();
}

QList<TestServer::Request> TestLvAuth::requestsTo(const QString &path) const
{
    QList<TestServer::Request> out;
    const QList<TestServer::Request> all = m_server.requests();
    for (const TestServer::Request &request : all) {
        // The server keeps the query apart from the path, so a GET with query items is found by
        // its bare path.
        if (request.path == path.toUtf8())
            out.append(request);
    }
    return out;
}

bool TestLvAuth::prepare(LvAuth::LoginType type, QUrl *url)
{
    LvAuth *auth = LvAuth::instance();
    // The spy is connected before the call so that the signal cannot be missed. If the preparation
    // fails, no signal comes and the wait uses its full 10 seconds before this returns false.
    QSignalSpy ready(auth, &LvAuth::authUrlReady);
    auth->authPreparation(type, QStringLiteral("en_US"));
    // The ready URL is only half of the login: the state has to stay Logining, since it is
    // parseCode() with the redirect that carries it on.
    if (!ready.wait(10000) || auth->loginState() != LvAuth::Logining)
        return false;
    if (url)
        *url = ready.constFirst().constFirst().toUrl();
    return true;
}

bool TestLvAuth::settle()
{
    // Returns at once when the state is not Logining, so it must follow a call that has already
    // started the login. It returns true for success and failure alike; the caller has to check
    // which one it was.
    return QTest::qWaitFor(
        [] { return LvAuth::instance()->loginState() != LvAuth::Logining; }, 10000);
}

void TestLvAuth::networkBarrier()
{
    // An empty function is run on the network thread and waited for, so work queued there earlier
    // is done when this returns. On failure QVERIFY leaves only this helper: the test is marked
    // failed, but its caller carries on.
    QVERIFY(XNetworkContext::instance()->dispatch()->sync(nullptr, {}));
}

void TestLvAuth::useRegionLookup()
{
    LvServerLocation *location = LvServerLocation::instance();
    location->setQueryWithIpEnabled(true);
    // The lookup is asynchronous, so the address is polled. Once it is known, later calls pass
    // immediately. As in networkBarrier(), a time-out fails the test without leaving the caller.
    QTRY_COMPARE_WITH_TIMEOUT(location->ipAddress(), PublicIp, 10000);
}

QString TestLvAuth::appleHost() const
{
    return m_server.url(QString()).toString();
}

// shape: "" three parts; "two parts"; "payload not json".
QString TestLvAuth::signedToken(const QJsonObject &header, const QJsonObject &payload,
    const QString &signer, const QString &shape)
{
    const QByteArray head = base64Url(compact(header));
    // The cut payload is still signed like any other, with a correct signature over the broken
    // text, so that token can be refused only for its content.
    const QByteArray body = shape == u"payload not json" ? base64Url("{\"sub\": ") // cut short
                                                         : base64Url(compact(payload));
    // What gets signed is the encoded text "head.body", dot included, not the JSON behind it.
    const QByteArray input = head + '.' + body;
    QByteArray signature;
    if (signer == u"hmac") {
        // The classic confusion: HMAC keyed with the provider's public key.
        signature = QMessageAuthenticationCode::hash(
            input, compact(m_keySet), QCryptographicHash::Sha256);
    } else if (!signer.isEmpty()) {
        // The input goes in on stdin and the raw binary signature comes back on stdout. For an RSA
        // key, dgst -sign uses PKCS #1 v1.5 padding, which with SHA-256 is what RS256 means.
        const auto run = ProcessTesting::run(QStringLiteral("openssl"),
            {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"),
                m_keys.filePath(signer + u".pem")},
            input);
        // An empty token tells apple() that signing failed; it checks for that before the login,
        // so a broken openssl is not mistaken for a rejected token.
        if (run.exitCode != 0)
            return QString();
        signature = run.output;
    }
    // Without a signer the signature is empty and the token ends in a dot, "head.body.", the form
    // of an unsigned token. "two parts" leaves out the last dot and the signature as well, even
    // though one was made.
    const QString token = shape == u"two parts"
        ? QString::fromLatin1(input)
        : QString::fromLatin1(input + '.' + base64Url(signature));
    // Rejected tokens are kept too: the last test demands that none of them was logged or stored,
    // whatever became of the login.
    m_tokens << token;
    return token;
}

void TestLvAuth::memberIpFallsBackToNetworkAddress()
{
    // Before any region lookup there is no public address: the member request takes the first
    // address of this machine.
    QVERIFY2(LvServerLocation::instance()->ipAddress().isEmpty(), "runs before useRegionLookup");
    // The full WeChat path is used because each step needs little: the token answer brings the
    // union id, the user info the nickname, and init() has already set a good member answer.
    m_server.setResponse(
        WeChatToken, reply(R"({"access_token": "$TOKEN", "openid": "o-1", "unionid": "u-1"})"));
    m_server.setResponse(WeChatUserInfo, reply(R"({"nickname": "Nick"})"));
    QVERIFY(prepare(LvAuth::WeChat));
    LvAuth::instance()->parseCode(QUrl(Redirect + u"?code=" + WeChatCode));
    QVERIFY(settle());
    QCOMPARE(LvAuth::instance()->loginState(), LvAuth::Logined);
    const QList<TestServer::Request> member = requestsTo(Member);
    // QCOMPARE returns from the test on a mismatch, so this check also guards constFirst() below
    // against an empty list. The same pattern is used throughout.
    QCOMPARE(member.size(), 1);
    QCOMPARE(jsonOf(member.constFirst().body).value(u"ip").toString(), NetworkIp);
}

void TestLvAuth::authUrl_data()
{
    // An int and not the enum, so that a row can pass 3, which is none of the three login types,
    // and see how it is refused.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected"); // "APPLE" stands for the configured Apple host

    const QString redirect = QStringLiteral("https%3A%2F%2Fcb.example%2Fauth%2Freturn");
    QTest::newRow("Google with a locale")
        << int(LvAuth::Google) << QStringLiteral("en_US")
        << u"https://accounts.google.com/o/oauth2/v2/auth?client_id=cid.test&redirect_uri="
            + redirect
            + u"&response_type=code&scope=openid%20profile%20email&access_type=offline&hl=en_US";
    QTest::newRow("Google without a locale: no hl")
        << int(LvAuth::Google) << QString()
        << u"https://accounts.google.com/o/oauth2/v2/auth?client_id=cid.test&redirect_uri="
            + redirect + u"&response_type=code&scope=openid%20profile%20email&access_type=offline";
    QTest::newRow("Apple: code and id_token in the fragment")
        << int(LvAuth::Apple) << QStringLiteral("de_DE")
        << u"APPLE/auth/authorize?client_id=cid.test&redirect_uri=" + redirect
            + u"&response_type=code%20id_token&response_mode=fragment&locale=de_DE";
    QTest::newRow("WeChat: appid and the wechat_redirect fragment")
        << int(LvAuth::WeChat) << QStringLiteral("zh_CN")
        << u"https://open.weixin.qq.com/connect/qrconnect?appid=cid.test&redirect_uri=" + redirect
            + u"&response_type=code&scope=snsapi_login&lang=zh_CN#wechat_redirect";
    QTest::newRow("another type: empty, warned") << 3 << QStringLiteral("en_US") << QString();
}

void TestLvAuth::authUrl()
{
    QFETCH(int, type);
    QFETCH(QString, locale);
    QFETCH(QString, expected);

    // authUrl() needs the client id and redirect address that a preparation brings. Preparing for
    // Google serves all rows, because the type given to authUrl() decides which page is built.
    QVERIFY(prepare(LvAuth::Google)); // the client data
    const QUrl url = LvAuth::instance()->authUrl(LvAuth::LoginType(type), locale);
    expected.replace(QStringLiteral("APPLE"), appleHost());
    // Compared fully encoded: QUrl's default text form shows "%20" as a space and would hide
    // whether the scope was encoded properly.
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    // Checks both directions in one go: the warning must be there for the unknown type and must be
    // absent for the three known ones.
    QCOMPARE(LogCapture::contains(QStringLiteral("[Login] authUrl input invalid type")),
        expected.isEmpty());
}

void TestLvAuth::preparation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("warning");

    QTest::newRow("200 with client: URL ready")
        << int(LvAuth::Apple)
        << reply(R"({"result_code": 200, "message": "ok", "data": {"client": {"client_id":
               "$CID", "client_secret": "$SECRET", "redirect_uri": "$REDIRECT"}}})")
        << true << QString();
    QTest::newRow("200 without client")
        << int(LvAuth::Google)
        << reply(R"({"result_code": 200, "message": "no client", "data": {}})") << false
        << QStringLiteral("Request login info fail: 200, no client");
    QTest::newRow("result 500 with client")
        << int(LvAuth::Google)
        << reply(R"({"result_code": 500, "message": "busy", "data": {"client": {"client_id":
               "$CID", "client_secret": "$SECRET", "redirect_uri": "$REDIRECT"}}})")
        << false << QStringLiteral("Request login info fail: 500, busy");
    // An HTTP error wins over a body that reports success. It is reported as minus (1000 +
    // status), so 500 becomes -1500; the same rule gives the -1404, -1503 and -1302 expected
    // further down.
    QTest::newRow("HTTP 500 whose body says 200 with client")
        << int(LvAuth::Google)
        << reply(R"({"result_code": 200, "message": "ok", "data": {"client": {"client_id":
               "$CID", "client_secret": "$SECRET", "redirect_uri": "$REDIRECT"}}})",
               500)
        << false << QStringLiteral("Request login info fail: -1500, Internal Server Error");
    // With a transfer time-out of 2000 ms and no pause between attempts, the first request and its
    // three retries take about 8 seconds, which still fits into settle()'s 10. Raising the
    // time-out or the number of retries means raising that limit too.
    QTest::newRow("stalled service: timed out")
        << int(LvAuth::Apple) << TestServer::stalled() << false
        << QStringLiteral("Request login info fail: -5, ");
    QTest::newRow("HTTP 500 without a JSON body")
        << int(LvAuth::WeChat) << TestServer::text("oops", 500) << false
        << QStringLiteral("Request login info fail: -1500, ");
    QTest::newRow("another type: no request at all")
        << 3 << TestServer::Response() << false
        << QStringLiteral("[Login] authPreparation input invalid type");
}

void TestLvAuth::preparation()
{
    QFETCH(int, type);
    QFETCH(TestServer::Response, response);
    QFETCH(bool, ready);
    QFETCH(QString, warning);

    m_server.setResponse(Preparation, response);
    LvAuth *auth = LvAuth::instance();
    QSignalSpy urls(auth, &LvAuth::authUrlReady);
    auth->authPreparation(LvAuth::LoginType(type), QStringLiteral("en_US"));
    QCOMPARE(auth->loginType(), LvAuth::LoginType(type));
    // An unknown type fails inside the call itself, so there is nothing to wait for. The barrier
    // gives a request made by mistake the time to be logged before the counts are compared with
    // zero.
    if (type == 3) {
        QCOMPARE(auth->loginState(), LvAuth::LoginFailed);
        networkBarrier();
        QCOMPARE(LogCapture::count(QStringLiteral("[REQUEST]")), 0);
        QCOMPARE(m_server.requestCount(), 0);
    } else if (ready) {
        QVERIFY(urls.wait(10000));
        QCOMPARE(auth->loginState(), LvAuth::Logining);
        QCOMPARE(auth->redirectUrl(), Redirect);
        // The type is spelled out because the only row with ready set is the Apple one; another
        // such row needs its own text here.
        QVERIFY(LogCapture::contains(
            QStringLiteral("[Login] auth preparation url ready for type: Apple")));
    } else {
        QVERIFY(settle());
        QCOMPARE(auth->loginState(), LvAuth::LoginFailed);
        QCOMPARE(urls.count(), 0);
    }
    // On failure the whole captured log becomes the message, which shows what was logged instead.
    if (!warning.isEmpty())
        QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));
    if (type == 3)
        return;

    // One signed POST with the login type (a stalled one and its three retries).
    const QList<TestServer::Request> sent = requestsTo(Preparation);
    // Only the stalled row is repeated. The rows with HTTP 500 also expect exactly one request, so
    // an error status must not cause a retry.
    QCOMPARE(sent.size(), response.stall ? 4 : 1);
    const TestServer::Request &request = sent.constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.hasHeader("Signature"));
    QVERIFY(request.hasHeader("Signature-Time"));
    const QString name = type == LvAuth::Google ? QStringLiteral("google")
        : type == LvAuth::Apple                 ? QStringLiteral("apple")
                                                : QStringLiteral("wechat");
    // The whole object is compared, so an extra field in the request fails the test as well.
    QCOMPARE(jsonOf(request.body), (QJsonObject{{QStringLiteral("type"), name}}));
}

// What the service says goes into the log cut and escaped, and a service that trickles its
// answer ends the login by the call's deadline.
void TestLvAuth::serverTextIsBoundedInTheLog_data()
{
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<QString>("warning");

    // The answer carries complete client data, so it is the result code 500 alone that makes the
    // login fail, and the message can be varied freely.
    QJsonObject answer = json(R"({"result_code": 500, "data": {"client": {"client_id": "$CID",
        "client_secret": "$SECRET", "redirect_uri": "$REDIRECT"}}})");
    // 3 << 20 is 3145728 characters, the number the log line has to give after the excerpt of
    // ExcerptChars characters.
    answer.insert(QStringLiteral("message"), QString(3 << 20, u'm'));
    QTest::newRow("3 MiB message") << reply(answer)
                                   << QStringLiteral("Request login info fail: 500, ")
            + QString(XLogger::ExcerptChars, u'm') + QStringLiteral("... (3145728 characters)");
    // The line feed must come out as a space. Left as it is, the text after it would stand in the
    // log like a genuine line from [LvAppUpdate].
    answer.insert(QStringLiteral("message"),
        QStringLiteral("busy\nW 01:02:03.004 [LvAppUpdate] package verified"));
    QTest::newRow("message with a line of its own")
        << reply(answer)
        << QStringLiteral("Request login info fail: 500, busy W 01:02:03.004 [LvAppUpdate] "
                          "package verified");
    TestServer::Response reason = TestServer::json("{}", 500);
    // Qt reads a status line a byte at a time: a larger one outlasts the test's time-out.
    reason.reason = QByteArray(64 * 1024, 'r');
    QTest::newRow("64 KiB reason phrase") << reason
                                          << QStringLiteral("Request login info fail: -1500, ")
            + QString(XLogger::ExcerptChars, u'r') + QStringLiteral("... (65536 characters)");
    // 100000 leading spaces, which JSON permits, sent at one byte every 20 ms would take over 2000
    // seconds. Data keeps arriving, so the 2000 ms transfer time-out does not strike, and only the
    // call's overall deadline can end it.
    TestServer::Response trickled = reply(answer);
    trickled.body.prepend(QByteArray(100000, ' '));
    trickled.chunkSize = 1;
    trickled.chunkDelayMs = 20;
    QTest::newRow("answer one byte at a time")
        << trickled << QStringLiteral("Request login info fail: -4, network call deadline passed");
}

void TestLvAuth::serverTextIsBoundedInTheLog()
{
    QFETCH(TestServer::Response, response);
    QFETCH(QString, warning);
    const qint64 shipped = XNetworkCall::defaultDeadline();
    // 5 seconds are enough for the large answers and still let the trickling one end before
    // settle() gives up after 10. The guard puts the old deadline back even when a check returns
    // early.
    XNetworkCall::setDefaultDeadline(5000);
    const auto restore = qScopeGuard([shipped] { XNetworkCall::setDefaultDeadline(shipped); });

    m_server.setResponse(Preparation, response);
    LvAuth *auth = LvAuth::instance();
    auth->authPreparation(LvAuth::Google, QStringLiteral("en_US"));
    QVERIFY(settle());
    QCOMPARE(auth->loginState(), LvAuth::LoginFailed);
    // Reaching the deadline must not start another attempt.
    QCOMPARE(requestsTo(Preparation).size(), 1);

    // Matches the reply lines that go on with a digit, the status. Other lines, such as body
    // dumps, are not held to the 1000 characters but count towards the total below, so a 3 MiB
    // body cannot be dumped whole either.
    static const QRegularExpression replyLine(QStringLiteral("^\\[REPLY\\] \\d"));
    const QStringList messages = LogCapture::messages();
    QStringList failures;
    qsizetype total = 0;
    for (const QString &message : messages) {
        total += message.size();
        if (message.contains(u"Request login info fail"))
            failures << message;
        if (message.contains(u"Request login info fail") || replyLine.match(message).hasMatch()) {
            QVERIFY2(message.size() < 1000, qPrintable(message.left(200)));
            QVERIFY2(!message.contains(u'\n') && !message.contains(u'\r'), qPrintable(message));
        }
    }
    // The warning must come exactly once. The " (" demanded after the expected text ends the
    // message there, so nothing can follow the excerpt unnoticed before the source location.
    QCOMPARE(failures.size(), 1);
    // The warning's location follows it.
    QVERIFY2(failures.constFirst().startsWith(warning + u" ("), qPrintable(failures.constFirst()));
    QVERIFY2(total < 64 * 1024, qPrintable(QString::number(total)));
}

void TestLvAuth::google_data()
{
    QTest::addColumn<TestServer::Response>("token");
    QTest::addColumn<TestServer::Response>("userInfo");
    QTest::addColumn<TestServer::Response>("member");
    QTest::addColumn<QStringList>("sent"); // the paths asked after the redirect, in order
    QTest::addColumn<int>("memberId"); // -1: the login fails
    QTest::addColumn<QString>("log");

    const TestServer::Response token = reply(R"({"access_token": "$TOKEN", "expires_in": 3599})");
    const TestServer::Response userInfo
        = reply(R"({"id": "g-1", "name": "Ann", "email": "ann@example.com"})");
    const TestServer::Response member = reply(R"({"result_code": 200, "member_id": 7})");
    const QStringList all{GoogleToken, GoogleUserInfo, Member};
    // Neither missing value stops the login: a member reply without member_id counts as 0 and the
    // user ends up Logined.
    QTest::newRow("user info without name, member reply without member_id")
        << token << reply(R"({"id": "g-1", "email": "ann@example.com"})")
        << reply(R"({"result_code": 200, "message": "ok"})") << all << 0
        << QStringLiteral("[Login] get member id: 0");
    QTest::newRow("member_id as decimal text")
        << token << userInfo << reply(R"({"result_code": 200, "member_id": "42"})") << all << 42
        << QStringLiteral("[Login] get member id: 42");
    QTest::newRow("token refused")
        << TestServer::json(R"({"error":"invalid_grant"})", 400) << userInfo << member
        << QStringList{GoogleToken} << -1 << QStringLiteral("Google token failed");
    QTest::newRow("token reply without access_token")
        << reply(R"({"token_type": "Bearer"})") << userInfo << member << QStringList{GoogleToken}
        << -1 << QStringLiteral("[Login] get empty goole token");
    QTest::newRow("user info refused") << token << TestServer::json("{}", 401) << member
                                       << QStringList{GoogleToken, GoogleUserInfo} << -1
                                       << QStringLiteral("Google userinfo failed");
    // Without an id every such user would be sent to the member service with the same empty
    // "unionid" and share one account, so the login has to stop before that request.
    QTest::newRow("user info without id: no shared empty account")
        << token << reply(R"({"name": "Ann"})") << member
        << QStringList{GoogleToken, GoogleUserInfo} << -1
        << QStringLiteral("[Login] no user id to ask a member id for");
    QTest::newRow("member reply not 200")
        << token << userInfo << reply(R"({"result_code": 500, "message": "busy"})") << all << -1
        << QStringLiteral("Get member id fail: 500, busy");
}

void TestLvAuth::google()
{
    QFETCH(TestServer::Response, token);
    QFETCH(TestServer::Response, userInfo);
    QFETCH(TestServer::Response, member);
    QFETCH(QStringList, sent);
    QFETCH(int, memberId);
    QFETCH(QString, log);

    // Must be done before the requests are cleared below: the member body is expected to carry the
    // public address, and the lookup's own request to this server must not appear among the paths
    // in asked.
    useRegionLookup();
    m_server.setResponse(GoogleToken, token);
    m_server.setResponse(GoogleUserInfo, userInfo);
    m_server.setResponse(Member, member);
    QVERIFY(prepare(LvAuth::Google));
    // Drops the preparation request, so that the list compared with sent begins at the redirect.
    m_server.clearRequests();

    LvAuth *auth = LvAuth::instance();
    auth->parseCode(QUrl(Redirect + u"?code=" + GoogleCode + u"&scope=email"));
    QVERIFY(settle());
    QVERIFY2(LogCapture::contains(log), qPrintable(LogCapture::text()));
    QStringList asked;
    const QList<TestServer::Request> requests = m_server.requests();
    for (const TestServer::Request &request : requests)
        asked << QString::fromUtf8(request.path);
    // Order and number both count: a step asked twice, or one asked after a failure, breaks the
    // comparison.
    QCOMPARE(asked, sent);

    // The token request: a form with the client data and the code.
    const TestServer::Request tokenRequest = requestsTo(GoogleToken).constFirst();
    QCOMPARE(tokenRequest.method, QByteArray("POST"));
    QVERIFY(tokenRequest.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    const QUrlQuery form(QString::fromUtf8(tokenRequest.body));
    const QList<QPair<const char *, QString>> fields{{"client_id", ClientId},
        {"client_secret", ClientSecret}, {"code", GoogleCode},
        {"grant_type", QStringLiteral("authorization_code")}, {"redirect_uri", Redirect}};
    // Values are compared decoded, since the redirect address travels percent-encoded in the form.
    // The size check after the loop rules out additional fields.
    for (const auto &[key, value] : fields)
        QCOMPARE(form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded), value);
    QCOMPARE(form.queryItems().size(), fields.size());
    if (sent.size() > 1) {
        const TestServer::Request info = requestsTo(GoogleUserInfo).constFirst();
        QCOMPARE(info.method, QByteArray("GET"));
        QCOMPARE(info.header("Authorization"), "OAuth " + AccessToken.toUtf8());
    }

    const QSettings settings;
    // A failed login must leave nothing behind: a stored "auth" group would be read back at the
    // next start as a logged-in user.
    if (memberId < 0) {
        QCOMPARE(auth->loginState(), LvAuth::LoginFailed);
        QVERIFY(!settings.childGroups().contains(u"auth"));
        return;
    }
    QCOMPARE(auth->loginState(), LvAuth::Logined);
    QCOMPARE(auth->memberId(), memberId);
    const QJsonObject body = jsonOf(requestsTo(Member).constFirst().body);
    QJsonObject expected = json(R"({"type": "google", "unionid": "g-1", "ip": "203.0.113.7",
        "email": "ann@example.com"})");
    // The name is taken from LvAuth because one row has user info without it. What matters is that
    // the member request, userName() and the stored setting agree.
    expected.insert(QStringLiteral("name"), auth->userName());
    QCOMPARE(body, expected);
    QCOMPARE(settings.value(QStringLiteral("auth/loginType")).toInt(), int(LvAuth::Google));
    QCOMPARE(settings.value(QStringLiteral("auth/userId")).toString(), QStringLiteral("g-1"));
    QCOMPARE(settings.value(QStringLiteral("auth/userName")).toString(), auth->userName());
    QCOMPARE(settings.value(QStringLiteral("auth/userEmail")).toString(),
        QStringLiteral("ann@example.com"));
    // The five keys checked here are the ones storedGroupReadAtStart() writes by hand; a renamed
    // key has to be changed in both tests.
    QCOMPARE(settings.value(QStringLiteral("auth/memberId")).toInt(), memberId);
}

void TestLvAuth::apple_data()
{
    QTest::addColumn<QJsonObject>("header");
    QTest::addColumn<QJsonObject>("claims"); // over the valid ones; null removes a claim
    QTest::addColumn<QString>("signer"); // key file, "hmac" or "" for none
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("userId"); // empty: the login fails without a member request
    QTest::addColumn<QString>("email");

    // Each rejected row departs from a valid token in a single point, so its failure can be put
    // down to that point.
    const QJsonObject rs256 = json(R"({"alg": "RS256", "kid": "k1", "typ": "JWT"})");
    const QString k1 = QStringLiteral("k1");
    QJsonObject expired;
    // The time is taken when the rows are built, before the test runs, so the token is at least 60
    // seconds past its end by then.
    expired.insert(QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() - 60);
    QTest::newRow("valid, no email")
        << rs256 << QJsonObject() << k1 << QString() << QStringLiteral("001234.abcd") << QString();
    // A number as "sub" is accepted and turned into text: 4711 has to appear as "4711" in userId()
    // and as "unionid" in the member request.
    QTest::newRow("valid with email, numeric sub as text")
        << rs256 << json(R"({"sub": 4711, "email": "ann@privaterelay.example"})") << k1 << QString()
        << QStringLiteral("4711") << QStringLiteral("ann@privaterelay.example");
    // The header names k1, but k0 signed. Since k0 is in the key set too, trying every key until
    // one fits would accept this token; only the named key may be used.
    QTest::newRow("signed by another key")
        << rs256 << QJsonObject() << QStringLiteral("k0") << QString() << QString() << QString();
    QTest::newRow("alg none") << json(R"({"alg": "none", "kid": "k1"})") << QJsonObject()
                              << QString() << QString() << QString() << QString();
    QTest::newRow("HS256 keyed with the public key set")
        << json(R"({"alg": "HS256", "kid": "k1"})") << QJsonObject() << QStringLiteral("hmac")
        << QString() << QString() << QString();
    QTest::newRow("expired") << rs256 << expired << k1 << QString() << QString() << QString();
    QTest::newRow("wrong audience") << rs256 << json(R"({"aud": "com.other.app"})") << k1
                                    << QString() << QString() << QString();
    // The issuer has to equal the configured Apple host, which is the loopback server in this
    // test, so even Apple's real address is wrong here.
    QTest::newRow("wrong issuer") << rs256 << json(R"({"iss": "https://appleid.apple.com"})") << k1
                                  << QString() << QString() << QString();
    // The signature is a good one by k1, but no entry of the key set is called k9, and the
    // verifier must not fall back to another key.
    QTest::newRow("unknown kid") << json(R"({"alg": "RS256", "kid": "k9"})") << QJsonObject() << k1
                                 << QString() << QString() << QString();
    QTest::newRow("no sub: no shared \"null\" account")
        << rs256 << json(R"({"sub": null})") << k1 << QString() << QString() << QString();
    QTest::newRow("two parts") << rs256 << QJsonObject() << k1 << QStringLiteral("two parts")
                               << QString() << QString();
    QTest::newRow("payload not JSON")
        << rs256 << QJsonObject() << k1 << QStringLiteral("payload not json") << QString()
        << QString();
}

void TestLvAuth::apple()
{
    QFETCH(QJsonObject, header);
    QFETCH(QJsonObject, claims);
    QFETCH(QString, signer);
    QFETCH(QString, shape);
    QFETCH(QString, userId);
    QFETCH(QString, email);

    // The claims of a valid token, with audience and issuer matching the client id and the
    // configured host. The row's claims are laid over them next.
    QJsonObject payload = json(R"({"aud": "$CID", "sub": "001234.abcd"})");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    payload.insert(QStringLiteral("iss"), appleHost());
    payload.insert(QStringLiteral("iat"), now);
    payload.insert(QStringLiteral("exp"), now + 3600);
    // A null removes the claim instead of sending a null: {"sub": null} gives a payload without
    // any "sub". Other values replace or add.
    for (auto it = claims.constBegin(); it != claims.constEnd(); ++it) {
        if (it.value().isNull())
            payload.remove(it.key());
        else
            payload.insert(it.key(), it.value());
    }
    const QString token = signedToken(header, payload, signer, shape);
    QVERIFY(!token.isEmpty());

    QVERIFY(prepare(LvAuth::Apple));
    LvAuth *auth = LvAuth::instance();
    // Apple's answer comes in the fragment, as the response_mode=fragment in the authorization URL
    // asks. The token needs no escaping, as it consists only of base64url characters and dots.
    auth->parseCode(QUrl(Redirect + u"#code=c-apple&id_token=" + token));
    QVERIFY(settle());
    networkBarrier();
    // A rejected token must stop the login before the member service hears of it. This is checked
    // at the server and in the log, where the barrier above makes sure that a request already made
    // would show.
    if (userId.isEmpty()) {
        QCOMPARE(auth->loginState(), LvAuth::LoginFailed);
        QCOMPARE(requestsTo(Member).size(), 0);
        QCOMPARE(LogCapture::count(QStringLiteral("/login/v1/member")), 0);
        QVERIFY(LogCapture::contains(QStringLiteral("[Login] apple identity token rejected: ")));
        return;
    }
    QCOMPARE(auth->loginState(), LvAuth::Logined);
    QCOMPARE(auth->userId(), userId);
    QCOMPARE(auth->userEmail(), email);
    // The identity token carries no name, so the user name stays empty for Apple.
    QCOMPARE(auth->userName(), QString());
    const QList<TestServer::Request> member = requestsTo(Member);
    QCOMPARE(member.size(), 1);
    const QJsonObject body = jsonOf(member.constFirst().body);
    QCOMPARE(body.value(u"type").toString(), QStringLiteral("apple"));
    QCOMPARE(body.value(u"unionid").toString(), userId);
    QCOMPARE(body.value(u"email").toString(), email);
}

void TestLvAuth::weChat_data()
{
    QTest::addColumn<QJsonObject>("token");
    QTest::addColumn<QJsonObject>("userInfo");
    QTest::addColumn<QString>("name"); // "-": the login fails without a member request
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("tokenStatus");
    QTest::addColumn<int>("userInfoStatus");

    const QJsonObject token
        = json(R"({"access_token": "$TOKEN", "openid": "o-1", "unionid": "u-1"})");
    const QJsonObject nick = json(R"({"nickname": "Nick"})");
    QTest::newRow("union id and nickname")
        << token << nick << QStringLiteral("Nick") << QString() << 200 << 200;
    QTest::newRow("empty union id: no member request")
        << json(R"({"access_token": "$TOKEN", "openid": "o-1", "unionid": "", "message":
               "no union"})")
        << nick << QStringLiteral("-") << QStringLiteral("[Login] Request weixin id fail: no union")
        << 200 << 200;
    // A missing nickname is only warned about; the login goes on with an empty name. That is why
    // failing rows are marked "-" and not by an empty name.
    QTest::newRow("empty nickname: the member request still goes out")
        << token << json(R"({"message": "no nick"})") << QString()
        << QStringLiteral("[Login] Request weixin nickname fail: no nick") << 200 << 200;
    // An HTTP error is a failure whatever its body holds.
    QTest::newRow("token answer with HTTP 500: no member request")
        << token << nick << QStringLiteral("-")
        << QStringLiteral("[Login] Request weixin id fail: -1500") << 500 << 200;
    // The bodies in this row are good ones, so the login can fail only because of the status.
    QTest::newRow("user info with HTTP 503: no member request")
        << token << nick << QStringLiteral("-")
        << QStringLiteral("[Login] Request weixin user info fail: -1503") << 200 << 503;
}

void TestLvAuth::weChat()
{
    QFETCH(QJsonObject, token);
    QFETCH(QJsonObject, userInfo);
    QFETCH(QString, name);
    QFETCH(QString, warning);
    QFETCH(int, tokenStatus);
    QFETCH(int, userInfoStatus);

    m_server.setResponse(WeChatToken, TestServer::json(compact(token), tokenStatus));
    m_server.setResponse(WeChatUserInfo, TestServer::json(compact(userInfo), userInfoStatus));
    QVERIFY(prepare(LvAuth::WeChat));
    LvAuth *auth = LvAuth::instance();
    auth->parseCode(QUrl(Redirect + u"?code=" + WeChatCode + u"&state="));
    QVERIFY(settle());
    if (!warning.isEmpty())
        QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));

    // The token request: the client data and the code as query items.
    const QList<TestServer::Request> tokenRequests = requestsTo(WeChatToken);
    QCOMPARE(tokenRequests.size(), 1);
    QCOMPARE(tokenRequests.constFirst().method, QByteArray("GET"));
    const QUrlQuery query(QString::fromUtf8(tokenRequests.constFirst().query));
    const QList<QPair<const char *, QString>> items{{"appid", ClientId}, {"secret", ClientSecret},
        {"code", WeChatCode}, {"grant_type", QStringLiteral("authorization_code")}};
    for (const auto &[key, value] : items)
        QCOMPARE(query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded), value);

    // Of the failing rows, just the one with user info status 503 gets as far as asking for user
    // info. The others stop at the token answer and keep 200 in that column, which is how the
    // expected count below is chosen.
    if (name == u"-") {
        QCOMPARE(auth->loginState(), LvAuth::LoginFailed);
        networkBarrier();
        QCOMPARE(requestsTo(Member).size(), 0);
        // The user information is asked only after a good token answer.
        QCOMPARE(requestsTo(WeChatUserInfo).size(), userInfoStatus == 200 ? 0 : 1);
        return;
    }
    const QList<TestServer::Request> info = requestsTo(WeChatUserInfo);
    QCOMPARE(info.size(), 1);
    const QUrlQuery infoQuery(QString::fromUtf8(info.constFirst().query));
    QCOMPARE(
        infoQuery.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded), AccessToken);
    QCOMPARE(infoQuery.queryItemValue(QStringLiteral("openid"), QUrl::FullyDecoded),
        QStringLiteral("o-1"));

    QCOMPARE(auth->loginState(), LvAuth::Logined);
    // The user is known by the union id "u-1"; the "openid" value "o-1" serves only to ask for the
    // user info.
    QCOMPARE(auth->userId(), QStringLiteral("u-1"));
    QCOMPARE(auth->userName(), name);
    const QJsonObject body = jsonOf(requestsTo(Member).constFirst().body);
    QCOMPARE(body.value(u"type").toString(), QStringLiteral("wechat"));
    QCOMPARE(body.value(u"unionid").toString(), QStringLiteral("u-1"));
    QCOMPARE(body.value(u"name").toString(), name);
    QCOMPARE(body.value(u"email").toString(), QString());
}

// A provider may echo the request target in its reason phrase: the client secret, the code and
// the access token stay masked in every line and message.
void TestLvAuth::reasonEchoingTheRequestIsMasked_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("warning");
    // Every value in the echoed query is masked, harmless ones like grant_type included, while the
    // names stay readable.
    QTest::newRow("token request") << WeChatToken
                                   << u"[Login] Request weixin id fail: -1404 Cannot GET "
            + WeChatToken + u"?appid=***&code=***&grant_type=***&secret=***";
    QTest::newRow("user info request")
        << WeChatUserInfo
        << u"[Login] Request weixin user info fail: -1404 Cannot GET " + WeChatUserInfo
            + u"?access_token=***&openid=***";
}

void TestLvAuth::reasonEchoingTheRequestIsMasked()
{
    QFETCH(QString, path);
    QFETCH(QString, warning);
    // Both steps are set to succeed first, then the one named by the row is replaced with the
    // echoing 404, so the login reaches that step and fails there.
    m_server.setResponse(
        WeChatToken, reply(R"({"access_token": "$TOKEN", "openid": "o-1", "unionid": "u-1"})"));
    m_server.setResponse(WeChatUserInfo, reply(R"({"nickname": "Nick"})"));
    TestServer::Response echo = TestServer::json("{}", 404);
    echo.reason = "Cannot GET {target}";
    m_server.setResponse(path, echo);
    QVERIFY(prepare(LvAuth::WeChat));
    LvAuth *auth = LvAuth::instance();
    auth->parseCode(QUrl(Redirect + u"?code=" + WeChatCode + u"&state="));
    QVERIFY(settle());
    QCOMPARE(auth->loginState(), LvAuth::LoginFailed);
    // Makes sure that the request did carry the secret, and with it the echo. Otherwise the search
    // for it in the log below would pass without proving anything.
    QVERIFY(requestsTo(path).constFirst().query.contains(
        (path == WeChatToken ? ClientSecret : AccessToken).toUtf8()));
    const QString log = LogCapture::text();
    QVERIFY2(LogCapture::contains(warning), qPrintable(log));
    for (const QString &secret : {ClientSecret, WeChatCode, AccessToken})
        QVERIFY2(!log.contains(secret), qPrintable(log));
}

// The access token goes to the user-info host only: a redirect elsewhere is not followed.
void TestLvAuth::userInfoRedirectKeepsToken_data()
{
    QTest::addColumn<bool>("sameOrigin");
    QTest::newRow("another host: refused, the login fails") << false;
    QTest::newRow("the same host: followed") << true;
}

void TestLvAuth::userInfoRedirectKeepsToken()
{
    QFETCH(bool, sameOrigin);
    const QString moved = QStringLiteral("/moved/userinfo");
    // Only the redirect's target changes between the rows. For the other host the answer is a
    // complete, valid user info, so if the redirect were followed the login would succeed and the
    // test would notice.
    TestServer &target = sameOrigin ? m_server : m_other;
    target.setResponse(moved, reply(R"({"id": "g-1", "name": "G", "email": "g@example.org"})"));
    m_other.clearRequests();
    m_server.setResponse(GoogleToken, reply(R"({"access_token": "$TOKEN"})"));
    m_server.setResponse(GoogleUserInfo, TestServer::redirect(target.url(moved)));
    QVERIFY(prepare(LvAuth::Google));
    LvAuth *auth = LvAuth::instance();
    auth->parseCode(QUrl(Redirect + u"?code=" + GoogleCode + u"&scope=email"));
    QVERIFY(settle());

    QCOMPARE(m_other.requestCount(), 0);
    if (!sameOrigin) {
        QCOMPARE(auth->loginState(), LvAuth::LoginFailed);
        // The refused redirect surfaces as an ordinary HTTP failure: status 302 becomes -1302.
        QVERIFY2(LogCapture::contains(QStringLiteral("Google userinfo result = -1302")),
            qPrintable(LogCapture::text()));
        QCOMPARE(requestsTo(Member).size(), 0);
        return;
    }
    QCOMPARE(auth->loginState(), LvAuth::Logined);
    QCOMPARE(auth->userId(), QStringLiteral("g-1"));
    const QList<TestServer::Request> followed = requestsTo(moved);
    QCOMPARE(followed.size(), 1);
    // Following within the same origin has to send the token along again, or the user info request
    // at the new path would be unauthorized.
    QCOMPARE(followed.constFirst().header("Authorization"), "OAuth " + AccessToken.toUtf8());
}

void TestLvAuth::redirect_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("fails"); // else ignored: still Logining

    // The rows not marked as failing are pages the user may pass through on the way. They must not
    // be taken for the redirect, even though each has a code in its query; host and whole path
    // have to match, letter case included.
    QTest::newRow("redirect URI in other letter case")
        << QStringLiteral("https://cb.example/AUTH/return?code=x") << false;
    QTest::newRow("text prefix of a longer path")
        << QStringLiteral("https://cb.example/auth/returned?code=x") << false;
    QTest::newRow("the provider's own page")
        << QStringLiteral("https://accounts.google.com/?code=x") << false;
    // This is the right address, so the login is decided here. For Google the code is looked for
    // in the query only, and without one the login fails.
    QTest::newRow("the code in the fragment, not the query")
        << QStringLiteral("https://cb.example/auth/return#code=x") << true;
    QTest::newRow("denied: an error, no code")
        << QStringLiteral("https://cb.example/auth/return?error=access_denied") << true;
}

void TestLvAuth::redirect()
{
    QFETCH(QString, url);
    QFETCH(bool, fails);

    QVERIFY(prepare(LvAuth::Google));
    // The traffic and log lines of the preparation are dropped, so that the zero counts below
    // speak for parseCode() alone.
    m_server.clearRequests();
    clearLog();
    LvAuth *auth = LvAuth::instance();
    auth->parseCode(QUrl(url));
    networkBarrier();
    // There is no settle() here: a failing URL must be decided within parseCode(), and an ignored
    // one leaves the state at Logining, where waiting would only run into the time-out.
    QCOMPARE(auth->loginState(), fails ? LvAuth::LoginFailed : LvAuth::Logining);
    QCOMPARE(LogCapture::count(QStringLiteral("[REQUEST]")), 0);
    QCOMPARE(m_server.requestCount(), 0);
}

void TestLvAuth::logOutWhileNotLogined()
{
    LvAuth *auth = LvAuth::instance();
    QCOMPARE(auth->loginState(), LvAuth::NotLogined);
    {
        QSettings settings;
        // Plants a stored group without any login. Logging out has to remove it even though there
        // is no state to change, and without emitting a signal.
        settings.setValue(QStringLiteral("auth/userId"), QStringLiteral("stale"));
    }
    QSignalSpy state(auth, &LvAuth::loginStateChanged);
    QSignalSpy id(auth, &LvAuth::userIdChanged);
    auth->authLogOut();
    QCOMPARE(state.count(), 0);
    QCOMPARE(id.count(), 0);
    QVERIFY(!QSettings().childGroups().contains(u"auth"));
    QVERIFY(LogCapture::contains(QStringLiteral("[Login] auth log out")));
}

void TestLvAuth::logOutDropsLateMemberReply()
{
    // The user closes the login while the member request is under way: its late answer must
    // not log the user back in.
    m_server.setResponse(GoogleToken, reply(R"({"access_token": "$TOKEN"})"));
    m_server.setResponse(GoogleUserInfo, reply(R"({"id": "g-2", "name": "Bo"})"));
    // The server takes the request but keeps back its answer until releaseHeld(), which holds the
    // login at the point where only the member id is missing.
    m_server.setResponse(
        Member, TestServer::held(reply(R"({"result_code": 200, "member_id": 9})")));
    QVERIFY(prepare(LvAuth::Google));
    LvAuth *auth = LvAuth::instance();
    auth->parseCode(QUrl(Redirect + u"?code=" + GoogleCode));
    // The member request must have arrived before the log out, otherwise there would be no late
    // answer to drop.
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(Member).size(), 1, 10000);

    auth->authLogOut();
    QCOMPARE(m_server.releaseHeld(), 1);
    // Nothing visible may change in LvAuth, so there is no signal or state to wait for. The reply
    // line in the log is the sign that the answer has come in.
    const auto memberReplied = [] {
        const QStringList messages = LogCapture::messages();
        return std::any_of(messages.cbegin(), messages.cend(), [](const QString &message) {
            return message.startsWith(u"[REPLY] 200") && message.contains(Member);
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(memberReplied(), 10000);
    networkBarrier(); // the reply has been handed to this thread
    // Runs whatever the reply has queued for this thread. Without it the checks below could pass
    // merely because the handler had not run yet.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(auth->loginState(), LvAuth::NotLogined);
    QCOMPARE(auth->memberId(), 0);
    QVERIFY(!LogCapture::contains(QStringLiteral("[Login] get member id:")));
    QVERIFY(!QSettings().childGroups().contains(u"auth"));
}

void TestLvAuth::storedGroupReadAtStart()
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("auth/loginType"), int(LvAuth::WeChat));
        settings.setValue(QStringLiteral("auth/userId"), QStringLiteral("u-stored"));
        settings.setValue(QStringLiteral("auth/userName"), QStringLiteral("Stored Name"));
        settings.setValue(QStringLiteral("auth/userEmail"), QStringLiteral("s@example.com"));
        settings.setValue(QStringLiteral("auth/memberId"), 1234);
        // Written out to storage now, because another process is about to read it.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    // A separate program is needed because LvAuth reads the group when it is created, and the
    // instance in this process already exists. "requests=0" shows that restoring the login needs
    // no network.
    const auto run = ProcessTesting::run(QStringLiteral(LV_AUTH_HELPER), {});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.output),
        QStringLiteral("state=Logined\ntype=WeChat\nuserId=u-stored\nuserName=Stored Name\n"
                       "userEmail=s@example.com\nmemberId=1234\nrequests=0\n"));
    QSettings().remove(QStringLiteral("auth"));
}

void TestLvAuth::singleton()
{
    // QPointer turns null when the object is deleted, which is how the check further down tells
    // that the first instance is gone. No parent may own it, or the delete here would interfere
    // with that owner.
    QPointer<LvAuth> first = LvAuth::instance();
    QCOMPARE(LvAuth::instance(), first.data());
    QVERIFY(!first->parent());
    delete first.data();
    // A new one comes, reading the settings afresh.
    LvAuth *second = LvAuth::instance();
    QVERIFY(second);
    QVERIFY(!first);
    // init() has logged out and so removed the stored group, which leaves the new instance nothing
    // to restore.
    QCOMPARE(second->loginState(), LvAuth::NotLogined);
}

void TestLvAuth::noSecretLoggedOrStored()
{
    // Everything every earlier test logged, with verbose body dumps, and the settings kept.
    QVERIFY(!m_tokens.isEmpty());
    // m_log holds everything up to the last init(), and the captured text adds what came after it.
    const QString log = m_log + LogCapture::text();
    const QString stored = settingsText();
    QList<QPair<QString, QString>> secrets{{QStringLiteral("client secret"), ClientSecret},
        {QStringLiteral("Google code"), GoogleCode}, {QStringLiteral("WeChat code"), WeChatCode},
        {QStringLiteral("access token"), AccessToken}};
    // The tokens differ from row to row, so they are added one by one, numbered in the order in
    // which apple() made them.
    for (qsizetype i = 0; i < m_tokens.size(); ++i)
        secrets.append({QStringLiteral("identity token %1").arg(i), m_tokens.at(i)});
    for (const auto &[name, secret] : std::as_const(secrets)) {
        // A failure names the kind of secret and does not print the value, so the test's own
        // output does not give it away.
        QVERIFY2(!log.contains(secret), qPrintable(name + u" logged"));
        QVERIFY2(!stored.contains(secret), qPrintable(name + u" stored"));
    }
    // The log did see the traffic: the check above looked at real lines.
    QVERIFY(log.contains(u"[REQUEST] POST"));
    // With the line checked just before, this shows that the searched log really holds requests
    // and a Google login; an empty log would pass the loop above trivially.
    QVERIFY(log.contains(u"Google token result ="));
}

// The guiless main creates a QCoreApplication, which gives the event loop that the waits need
// without a display. The moc include after it is required because the Q_OBJECT class is defined in
// a .cpp file.
QTEST_GUILESS_MAIN(TestLvAuth)
#include "tst_lvauth.moc"
