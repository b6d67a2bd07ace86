// The login windows on the test's X server: the login service and the identity provider's API
// on a loopback HTTPS server, the provider's sign-in page on a plain loopback server (the web
// engine keeps its own certificate store), shown in a real web engine.
#include "lvauth.h"
#include "lvserverlocation.h"

#include "logcapture.h"
#include "popuptesting.h"
#include "testcertificates.h"
#include "testserver.h"
#include "xnetworkcall.h"
#include "xplatform.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QUrlQuery>

using namespace PopupTesting;

namespace {

// Drives the login windows against two loopback servers and checks what they show, which requests
// go out and which state LvAuth ends in. initTestCase() stores an account, points the service
// addresses in XEnvironment at the servers and then builds the QML engine. init() puts replies,
// region, membership and captured messages back before each test, and cleanup() fails a test that
// left a QML warning. LvAuth, LvContext and LvServerLocation are reached through instance() and
// keep their state from one test to the next, so successView() has to run first and the tests that
// start a login also end it.
const QString Redirect = QStringLiteral("https://cb.example/auth/return");
const QString Code = QStringLiteral("C0de-page-0001");
// Preparation, Member, GoogleToken and GoogleUserInfo are paths on m_server; GooglePage is
// answered by m_pages, as the web engine opens it.
const QString Preparation = QStringLiteral("/login/v1/oauth/preparation");
const QString Member = QStringLiteral("/login/v1/member");
const QString GoogleToken = QStringLiteral("/token");
const QString GoogleUserInfo = QStringLiteral("/oauth2/v1/userinfo");
const QString GooglePage = QStringLiteral("/o/oauth2/v2/auth");
// The log message that marks a closed login window as given up. Tests look for it both ways:
// closing() expects it for one membership, the other tests expect it to be absent.
const QString ForfeitLogin = QStringLiteral("[UI] User forfeit login.");
// Upper limit, two minutes, for waits that depend on the web engine starting and loading. The
// waits return as soon as their condition holds, so a quick run does not pay for it.
constexpr int WebTimeoutMs = 120000;

// A page of the provider.
TestServer::Response page(const QByteArray &body)
{
    TestServer::Response response = TestServer::text(body);
    // The HTML type makes the web engine parse the body and run its script; authViewLogsIn()
    // depends on that script to leave the page.
    response.contentType = "text/html; charset=utf-8";
    return response;
}

TestServer::Response reply(const QJsonObject &object)
{
    return TestServer::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A consent component as the main window hands it.
class Consent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool gdprAgreed MEMBER gdprAgreed CONSTANT)
public:
    // The property is CONSTANT and has no change signal, so the answer is fixed before a window
    // binds to it. Another answer takes another object.
    explicit Consent(bool agreed) : gdprAgreed(agreed) { }
    bool gdprAgreed;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each data row. Moving a slot therefore changes the state its successors start from.
class TestLvPopupLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    // First: the account stored before the login object was made.
    void successView();
    void views_data();
    void views();
    void providerButtons_data();
    void providerButtons();
    void closing_data();
    void closing();
    void authViewLogsIn();
    void authViewForfeit();

private:
    QQuickWindow *loginWindow(bool agreed);
    int requestsTo(const QString &path) const;

    TestServer m_server; // login service and provider API, HTTPS
    TestServer m_pages; // the provider's sign-in page, plain HTTP
    std::unique_ptr<QQmlEngine> m_engine;
    // Holds a consent object followed by its window for each loginWindow() call. The order
    // matters: cleanup() empties it from the back.
    std::vector<std::unique_ptr<QObject>> m_owned;
    // Filled by the engine's warnings signal, emptied by init() and judged by cleanup().
    QList<QQmlError> m_warnings;
};

// The order is part of the setup: the account is stored before the login object is used, and the
// addresses are replaced before the engine can load QML that reads them.
void TestLvPopupLogin::initTestCase()
{
    LogCapture::install();
    // Fixes the language that providerButtons() later expects in the Google address, whatever the
    // machine's own locale is.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    QVERIFY(startContext());
    XNetworkCall::setRetryDelay(0, 0);

    // A stored account: the login object reads it when it is made.
    QSettings settings;
    settings.setValue(QStringLiteral("auth/loginType"), int(LvAuth::Google));
    settings.setValue(QStringLiteral("auth/userId"), QStringLiteral("g-9"));
    // Left empty on purpose: successView() expects the window to show "User" where the name would
    // be.
    settings.setValue(QStringLiteral("auth/userName"), QString());
    settings.setValue(QStringLiteral("auth/userEmail"), QStringLiteral("bo@example.com"));
    settings.setValue(QStringLiteral("auth/memberId"), 9);
    settings.sync();

    TestCertificates certificates;
    QVERIFY(certificates.isValid());
    // Comes before any call to m_server, so that the HTTPS calls accept the certificate it
    // presents.
    certificates.trustByDefault();
    const TestCertificates::Identity identity = certificates.identity(TestCertificates::Valid);
    QVERIFY(m_server.startTls(identity.certificate, identity.key, identity.chain));
    QVERIFY(m_pages.start());
    // The base ends in "/login/", which is why the Preparation and Member paths begin with it.
    XEnvironment::varRef(QStringLiteral("login.api"))
        = m_server.url(QStringLiteral("/login/")).toString();
    for (const char *key : {"auth.google.token.api", "auth.google.userinfo.api"})
        XEnvironment::varRef(QLatin1String(key)) = m_server.url(QString()).toString();
    // All three sign-in pages go to the plain server, so no button in providerButtons() leads to a
    // real provider.
    for (const char *key :
        {"auth.google.authorize.api", "auth.apple.api", "auth.wechat.connect.api"})
        XEnvironment::varRef(QLatin1String(key)) = m_pages.url(QString()).toString();

    m_engine = makeEngine();
    // Warnings can come at any moment while QML runs, so they are gathered here and not checked
    // after single calls.
    connect(m_engine.get(), &QQmlEngine::warnings, this,
        [this](const QList<QQmlError> &warnings) { m_warnings += warnings; });
}

// Gives every row the same start: a service that answers each step of a Google login with success,
// the worldwide region, no region update running and unknown membership. A test that wants
// something else sets it afterwards.
void TestLvPopupLogin::init()
{
    m_server.clearRequests();
    // The client block is what a login needs before it can build the provider's address. Its
    // redirect_uri is the same address the page in authViewLogsIn() sends the browser to.
    m_server.setResponse(Preparation,
        reply(QJsonObject{{QStringLiteral("result_code"), 200},
            {QStringLiteral("message"), QStringLiteral("ok")},
            {QStringLiteral("data"),
                QJsonObject{{QStringLiteral("client"),
                    QJsonObject{{QStringLiteral("client_id"), QStringLiteral("cid.test")},
                        {QStringLiteral("client_secret"), QStringLiteral("S3cr3t")},
                        {QStringLiteral("redirect_uri"), Redirect}}}}}}));
    m_server.setResponse(GoogleToken,
        reply(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("Acc3ss")}}));
    // The name given here is the one authViewLogsIn() expects from userName() at the end.
    m_server.setResponse(GoogleUserInfo,
        reply(QJsonObject{{QStringLiteral("id"), QStringLiteral("g-1")},
            {QStringLiteral("name"), QStringLiteral("Ann")},
            {QStringLiteral("email"), QStringLiteral("ann@example.com")}}));
    m_server.setResponse(Member,
        reply(QJsonObject{{QStringLiteral("result_code"), 200},
            {QStringLiteral("message"), QStringLiteral("ok")}, {QStringLiteral("member_id"), 7}}));
    // views() and providerButtons() change these settings on shared objects. Without the reset, a
    // row run after "china: Wechat" would still be offered Wechat.
    LvServerLocation *location = LvServerLocation::instance();
    location->setUpdating(false);
    location->setWorldWide(true);
    LvContext::instance()->setMembership(LvContext::MemberUnknown);
    // Cleared last, so that nothing reported while the settings above change is counted against
    // the coming test.
    m_warnings.clear();
    LogCapture::clear();
}

// Qt Test calls this after a failed row too, so windows left behind by an early return from a
// QVERIFY are destroyed here as well.
void TestLvPopupLogin::cleanup()
{
    // Windows before the consent objects they read.
    while (!m_owned.empty())
        m_owned.pop_back();
    // Lets work still queued by the destroyed windows run now, so that a late warning counts for
    // this test and is not wiped by the next init().
    QCoreApplication::processEvents();
    // Each warning is printed first, because the check below only reports that the list was not
    // empty.
    for (const QQmlError &warning : std::as_const(m_warnings))
        qWarning("%s", qPrintable(warning.toString()));
    QVERIFY(m_warnings.isEmpty());
}

void TestLvPopupLogin::cleanupTestCase()
{
    // The engine goes before the servers stop, so no QML object is left that could still call
    // them.
    m_engine.reset();
    m_server.stop();
    m_pages.stop();
}

// Makes the consent object first, passes it to the window as gdprContext and then stores the
// window behind it. m_owned keeps both, so callers must not delete the result. A null window is
// stored harmlessly and returned, which is why callers check it.
QQuickWindow *TestLvPopupLogin::loginWindow(bool agreed)
{
    m_owned.push_back(std::make_unique<Consent>(agreed));
    // back() is still the consent object here, as the window is added afterwards. The pointer
    // stays valid when the vector grows, because only the unique_ptr moves and not the object.
    QQuickWindow *window = makeWindow(m_engine.get(), "LvPopupLogin",
        {{QStringLiteral("gdprContext"), QVariant::fromValue(m_owned.back().get())}});
    m_owned.emplace_back(window);
    return window;
}

// Counts the requests to m_server since init() whose path equals the given one exactly. Visits to
// the sign-in page are not included, since they reach m_pages.
int TestLvPopupLogin::requestsTo(const QString &path) const
{
    int count = 0;
    const QList<TestServer::Request> requests = m_server.requests();
    for (const TestServer::Request &request : requests)
        count += request.path == path.toUtf8() ? 1 : 0;
    return count;
}

// Covers a window opened while an account is already logged in: it shows the account, offers no
// button and closes by itself.
void TestLvPopupLogin::successView()
{
    LvAuth *auth = LvAuth::instance();
    QCOMPARE(auth->loginState(), LvAuth::Logined);
    QQuickWindow *window = loginWindow(true);
    QVERIFY(window);
    // The signal is declared in QML and has no C++ member to point to, so only the string form
    // SIGNAL() can name it. The spy exists before open() because the signal may come while the
    // window opens.
    QSignalSpy finished(window, SIGNAL(loginFinished()));
    QVERIFY(open(window));
    const QStringList texts = visibleTexts(window);
    for (const char *text : {"Successfully", "User", "bo@example.com", "Let's get started!"})
        QVERIFY2(texts.contains(QLatin1String(text)), text);
    QCOMPARE(buttonTexts(window), QStringList());
    QCOMPARE(window->property("showCloseButton").toBool(), false);
    // Shown a moment, then reported and closed.
    // Opening and clicking run the event loop: the signal may already be in.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QTRY_VERIFY(!window->isVisible());
    // A window that closes by itself after a success must not be taken for a user who gave up.
    QVERIFY(!LogCapture::contains(ForfeitLogin));
    // Ends the stored login, since the later tests expect the sign-in choice and not this success
    // view.
    auth->authLogOut();
}

// Each row combines consent, failure, membership and region, and names the heading, the buttons in
// order and whether the close button shows.
void TestLvPopupLogin::views_data()
{
    QTest::addColumn<bool>("agreed");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("membership");
    QTest::addColumn<bool>("world");
    QTest::addColumn<bool>("updating");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("closeButton");

    const int unknown = LvContext::MemberUnknown;
    const int guest = LvContext::MemberGuest;
    const QString apple = QStringLiteral("Sign in with Apple");
    QTest::newRow("no consent: guest view")
        << false << false << unknown << true << false << "Account"
        << QStringList{QStringLiteral("Sign up"), QStringLiteral("Continue as guest")} << true;
    // The failure flag is set too, yet the heading stays "Account": missing consent takes
    // precedence over a failed login. A guest is offered "Cancel" in place of "Continue as guest".
    QTest::newRow("no consent, already a guest: cancel")
        << false << true << guest << true << false << "Account"
        << QStringList{QStringLiteral("Sign up"), QStringLiteral("Cancel")} << true;
    QTest::newRow("failed login") << true << true << unknown << true << false << "Failed"
                                  << QStringList{QStringLiteral("Retry"),
                                         QStringLiteral("Continue as guest")}
                                  << false;
    QTest::newRow("world: Google")
        << true << false << unknown << true << false << "Account"
        << QStringList{apple, QStringLiteral("Sign in with Google")} << true;
    // The region only swaps the second provider: Apple is offered in both, Google in the world and
    // Wechat in China.
    QTest::newRow("china: Wechat")
        << true << false << guest << false << false << "Account"
        << QStringList{apple, QStringLiteral("Sign in with Wechat")} << true;
    // While the region is being updated it is not settled which providers to offer, so no button
    // shows, but the window can still be closed.
    QTest::newRow("region updating: busy")
        << true << false << unknown << true << true << "Account" << QStringList() << true;
}

void TestLvPopupLogin::views()
{
    QFETCH(bool, agreed);
    QFETCH(bool, failed);
    QFETCH(int, membership);
    QFETCH(bool, world);
    QFETCH(bool, updating);
    QFETCH(QString, heading);
    QFETCH(QStringList, buttons);
    QFETCH(bool, closeButton);

    // Membership and region are set before the window is made, so its first view already reflects
    // them.
    LvContext::instance()->setMembership(LvContext::Membership(membership));
    LvServerLocation::instance()->setWorldWide(world);
    LvServerLocation::instance()->setUpdating(updating);
    QQuickWindow *window = loginWindow(agreed);
    QVERIFY(window);
    QVERIFY(open(window, {{QStringLiteral("loginFailed"), failed}}));
    // The window list names it in every view.
    QCOMPARE(window->title(), QStringLiteral("Account"));
    QVERIFY(visibleTexts(window).contains(heading));
    QCOMPARE(buttonTexts(window), buttons);
    QCOMPARE(window->property("showCloseButton").toBool(), closeButton);
    // QML appends a generated suffix to the class name of a type written in QML, so the name is
    // matched by its beginning.
    const QList<QQuickItem *> busy = visibleItems(window->contentItem(), [](QQuickItem *item) {
        return QByteArray(item->metaObject()->className()).startsWith("LvBusyIndicator");
    });
    QCOMPARE(busy.size(), updating ? 1 : 0);

    // Of the rows, only "failed login" comes in here; the guest row has failed set as well but no
    // consent, and so no Retry button.
    if (agreed && failed) {
        // Retry goes back to the sign-in choice.
        click(button(window, QStringLiteral("Retry")));
        QTRY_COMPARE(buttonTexts(window),
            (QStringList{
                QStringLiteral("Sign in with Apple"), QStringLiteral("Sign in with Google")}));
        QVERIFY(window->property("showCloseButton").toBool());
    }
    // Looking at a view, or going back from a failure, must not contact the service; only choosing
    // a provider does.
    QCOMPARE(m_server.requestCount(), 0);
}

// The page column is the path each provider's sign-in address must have. Apple appears for both
// regions with the same expectations, so the region must not change its address.
void TestLvPopupLogin::providerButtons_data()
{
    QTest::addColumn<bool>("world");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("type");
    QTest::addColumn<LvAuth::LoginType>("loginType");
    QTest::addColumn<QString>("page");

    QTest::newRow("Google") << true << "Sign in with Google"
                            << "google" << LvAuth::Google << GooglePage;
    QTest::newRow("Apple in the world") << true << "Sign in with Apple"
                                        << "apple" << LvAuth::Apple << "/auth/authorize";
    QTest::newRow("Apple in china") << false << "Sign in with Apple"
                                    << "apple" << LvAuth::Apple << "/auth/authorize";
    QTest::newRow("Wechat") << false << "Sign in with Wechat"
                            << "wechat" << LvAuth::WeChat << "/connect/qrconnect";
}

void TestLvPopupLogin::providerButtons()
{
    QFETCH(bool, world);
    QFETCH(QString, press);
    QFETCH(QString, type);
    QFETCH(LvAuth::LoginType, loginType);
    QFETCH(QString, page);

    LvAuth *auth = LvAuth::instance();
    // A row that failed halfway leaves its login pending, so each row starts by ending it.
    auth->authLogOut();
    LvServerLocation::instance()->setWorldWide(world);
    QQuickWindow *window = loginWindow(true);
    QVERIFY(window);
    QSignalSpy ready(auth, &LvAuth::authUrlReady);
    QVERIFY(open(window));
    QQuickItem *pressed = button(window, press);
    QVERIFY(pressed);
    click(pressed);
    // The click sends the preparation request, and the signal follows once its answer is in. The
    // spy was made before the click so that it cannot miss it.
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
    QTRY_VERIFY(!window->isVisible());

    QCOMPARE(auth->loginType(), loginType);
    // Nothing here opens the address that was announced, so the login stays pending after the
    // window has closed.
    QCOMPARE(auth->loginState(), LvAuth::Logining);
    QCOMPARE(requestsTo(Preparation), 1);
    const QJsonObject body = QJsonDocument::fromJson(m_server.lastRequest().body).object();
    QCOMPARE(body.value(QStringLiteral("type")).toString(), type);
    // The first emission and its first argument. For the Google row the path is
    // "/o/oauth2/v2/auth" and hl in the query is "en_US", the default locale.
    const QUrl url = ready.constFirst().constFirst().toUrl();
    QCOMPARE(url.path(), page);
    if (loginType == LvAuth::Google)
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("hl")), QStringLiteral("en_US"));
    // Leaving through a provider is no forfeit.
    QVERIFY(!LogCapture::contains(ForfeitLogin));
    // Drops the pending login, which would otherwise still be running when the next test starts.
    auth->authLogOut();
}

void TestLvPopupLogin::closing_data()
{
    QTest::addColumn<int>("membership");
    QTest::addColumn<bool>("forfeit");

    QTest::newRow("membership unknown: a guest") << int(LvContext::MemberUnknown) << true;
    QTest::newRow("already a guest") << int(LvContext::MemberGuest) << false;
}

// Opens the window as failed, goes through Retry to the view with a close button, then closes it.
// With unknown membership this logs the forfeit and emits guestChosen() once; for someone already
// a guest neither happens.
void TestLvPopupLogin::closing()
{
    QFETCH(int, membership);
    QFETCH(bool, forfeit);

    LvContext::instance()->setMembership(LvContext::Membership(membership));
    QQuickWindow *window = loginWindow(true);
    QVERIFY(window);
    QSignalSpy guest(window, SIGNAL(guestChosen()));
    QVERIFY(open(window, {{QStringLiteral("loginFailed"), true}}));
    QCOMPARE(buttonTexts(window).value(0), QStringLiteral("Retry"));
    click(button(window, QStringLiteral("Retry")));
    // The failure view has no close button, so its appearance shows that the window has changed
    // views.
    QTRY_VERIFY(window->property("showCloseButton").toBool());
    window->close();
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(LogCapture::contains(ForfeitLogin), forfeit);
    QCOMPARE(guest.size(), forfeit ? 1 : 0);
    // Closing forgets the failure: the next opening starts at the sign-in choice.
    QVERIFY(open(window));
    QCOMPARE(buttonTexts(window).value(0), QStringLiteral("Sign in with Apple"));
    QCOMPARE(m_server.requestCount(), 0);
}

// Runs a Google login from end to end: preparation gives the address, the page is loaded in the
// window and jumps to the redirect URI, the code found there is exchanged for a token, then user
// info and member are asked for.
void TestLvPopupLogin::authViewLogsIn()
{
    // The provider's page sends the browser on to the redirect URI with a code.
    const QString target = Redirect + QStringLiteral("?code=") + Code;
    m_pages.setResponse(GooglePage,
        page("<html><body>sign in<script>window.location.href = '" + target.toUtf8()
            + "';</script></body></html>"));
    // init() only clears m_server, so visits from earlier tests are dropped here; the count of one
    // further down depends on it.
    m_pages.clearRequests();
    LvAuth *auth = LvAuth::instance();
    QSignalSpy ready(auth, &LvAuth::authUrlReady);
    auth->authPreparation(LvAuth::Google, QStringLiteral("en_US"));
    QVERIFY(ready.wait(10000));
    const QUrl url = ready.constFirst().constFirst().toUrl();

    // Owned locally and not through m_owned. The spies are declared later and so are destroyed
    // before the window they watch.
    std::unique_ptr<QQuickWindow> window(makeWindow(m_engine.get(), "LvPopupAuthView"));
    QVERIFY(window);
    QSignalSpy succeeded(window.get(), SIGNAL(succeeded()));
    QSignalSpy failed(window.get(), SIGNAL(failed()));
    QVERIFY(open(window.get(), {{QStringLiteral("url"), url}}));
    auto *view = window->property("content").value<QQuickItem *>();
    QVERIFY(view);
    QCOMPARE(view->size(), QSizeF(500, 780));
    QCOMPARE(view->property("url").toUrl(), url);

    // Two waits, so that a failure tells whether the page was never requested or the login got
    // stuck after it. The second also ends on a failed login, hence the check for Logined that
    // follows.
    QVERIFY(QTest::qWaitFor([this] { return m_pages.requestCount() > 0; }, WebTimeoutMs));
    QVERIFY(
        QTest::qWaitFor([auth] { return auth->loginState() != LvAuth::Logining; }, WebTimeoutMs));
    QCOMPARE(auth->loginState(), LvAuth::Logined);
    QCOMPARE(m_pages.requestCount(), 1);
    QTRY_COMPARE(succeeded.size(), 1);
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(failed.size(), 0);
    // The code went to the provider's token service; the redirect URI itself was never asked.
    const QList<TestServer::Request> requests = m_server.requests();
    bool codeSent = false;
    for (const TestServer::Request &request : requests) {
        // The token request carries its fields as a form body, which reads like a URL query:
        // code=C0de-page-0001 among them yields Code.
        if (request.path == GoogleToken.toUtf8())
            codeSent
                = QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(QStringLiteral("code"))
                == Code;
    }
    QVERIFY(codeSent);
    QCOMPARE(requestsTo(Member), 1);
    QCOMPARE(auth->userName(), QStringLiteral("Ann"));
    QVERIFY(!LogCapture::contains(QStringLiteral("[UI] User forfeit auth.")));
    auth->authLogOut();
}

// The counterpart of authViewLogsIn(): the page has no script, so no code ever arrives and closing
// the window has to end the login.
void TestLvPopupLogin::authViewForfeit()
{
    // A page that stays: the user gives up.
    m_pages.setResponse(GooglePage, page("<html><body>sign in</body></html>"));
    LvAuth *auth = LvAuth::instance();
    QSignalSpy ready(auth, &LvAuth::authUrlReady);
    auth->authPreparation(LvAuth::Google, QStringLiteral("en_US"));
    QVERIFY(ready.wait(10000));

    std::unique_ptr<QQuickWindow> window(makeWindow(m_engine.get(), "LvPopupAuthView"));
    QVERIFY(window);
    QSignalSpy failed(window.get(), SIGNAL(failed()));
    QVERIFY(open(window.get(), {{QStringLiteral("url"), ready.constFirst().constFirst()}}));
    auto *view = window->property("content").value<QQuickItem *>();
    QVERIFY(view);
    // Waits until the page is fully loaded, so that the window is closed over a finished page and
    // not in the middle of a load.
    QTRY_VERIFY_WITH_TIMEOUT(
        view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool(),
        WebTimeoutMs);
    // Loading the page alone decides nothing; the change to NotLogined below is thus caused by the
    // closing.
    QCOMPARE(auth->loginState(), LvAuth::Logining);
    window->close();
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(auth->loginState(), LvAuth::NotLogined);
    QVERIFY(LogCapture::contains(QStringLiteral("[UI] User forfeit auth.")));
    // Without a code there is nothing to exchange, so the token service must not have been asked.
    QCOMPARE(requestsTo(GoogleToken), 0);
}

// Written out because the environment variable and initializePlatform() have to come before the
// application object is built.
int main(int argc, char **argv)
{
    // Chromium refuses to run as root (CI) inside its sandbox.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    XPlatform::initializePlatform(argc, argv);
    QGuiApplication application(argc, argv);
    TestLvPopupLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvpopuplogin.moc"
