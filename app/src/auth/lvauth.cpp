/*
 * Signs a user in through Google, Apple or WeChat and exchanges the provider's identity for a
 * member id from the login server. authPreparation fetches the client data and announces an
 * authorization URL; parseCode then takes the redirect and starts the branch of the chosen
 * provider. Google and WeChat trade a code for a token and then for user details, while Apple's
 * identity token is checked here against the provider's key set. The branches meet in
 * getMemberIdFromServer, which ends in Logined and stores the account in QSettings. The steps are
 * asynchronous and hand data on through members, so each relies on what the one before it has
 * stored, and m_attempt tells replies of an abandoned login from current ones.
 */
#include "lvauth.h"

#include "lvidentitytoken.h"
#include "lvserverlocation.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xservercall.h"
#include "xserverurl.h"
#include "xsingleton.h"
#include "xs.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSettings>
#include <QSharedPointer>
#include <QUrlQuery>

namespace {

// Set by instance() and cleared by the destructor, so it never points at a deleted object.
LvAuth *s_instance = nullptr;

// Must stay equal to the "auth/" prefix of the settings keys below: the constructor looks for this
// group and persist() removes it as a whole.
const QString Group = QStringLiteral("auth");
const QString LoginApi = QStringLiteral("login.api");
const QString Json = QStringLiteral("application/json");

// The text the login server receives as "type", both for the preparation and for the member id. A
// value outside the enumerators gives an empty string, which authPreparation treats as an invalid
// type.
QString typeName(LvAuth::LoginType type)
{
    switch (type) {
    case LvAuth::Google:
        return QStringLiteral("google");
    case LvAuth::Apple:
        return QStringLiteral("apple");
    case LvAuth::WeChat:
        return QStringLiteral("wechat");
    }
    return QString();
}

// A provider's configured base URL, without a trailing slash.
QString providerHost(const QString &key)
{
    QString host = XEnvironment::var(key).toString();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    if (host.isEmpty())
        qWarning().noquote() << "[Login] no host configured for" << key;
    return host;
}

// Without a configured host the result is an empty QUrl, not a relative URL made of the path
// alone.
QUrl providerUrl(const QString &key, const QString &path)
{
    const QString host = providerHost(key);
    return host.isEmpty() ? QUrl() : QUrl(host + path);
}

// Whether a provider's reply failed: any outcome but an HTTP status of 2xx, whatever its body.
bool replyFailed(int code)
{
    // Code 0 is the network layer's success and counts as 200; other codes are first mapped to an
    // HTTP status. So 0 and 204 pass, while 302 and 404 fail.
    const int status = code == 0 ? 200 : XNetworkCall::toHttpStatus(code);
    return status < 200 || status > 299;
}

// The address part of a URL: what a redirect must match beyond its text prefix.
QUrl address(const QUrl &url)
{
    // What remains to compare is scheme, user info, host, port and path. The query and fragment
    // have to go because they carry the code or token, which the configured redirect URI does not
    // have.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

// Creates the object on first use and registers a cleanup function with XSingleton. That function
// leaves the object alive if keptAtEnd says so.
LvAuth *LvAuth::instance()
{
    if (!s_instance) {
        s_instance = new LvAuth();
        XSingleton::initSingleton(s_instance, [] {
            if (!XSingleton::keptAtEnd(s_instance))
                delete s_instance;
        });
    }
    return s_instance;
}

// Restores the last stored login. persist() removes the whole group unless the state is Logined,
// so finding the group is enough to know that a user was logged in. Members are set directly
// because nothing can be connected to the signals yet.
LvAuth::LvAuth() : QObject(nullptr)
{
    const QSettings settings;
    if (settings.childGroups().contains(Group)) {
        // Stored as the enumerator's number, so renumbering LoginType would change the meaning of
        // settings already saved.
        m_loginType = LoginType(settings.value(QStringLiteral("auth/loginType")).toInt());
        m_userId = settings.value(QStringLiteral("auth/userId")).toString();
        m_userName = settings.value(QStringLiteral("auth/userName")).toString();
        m_userEmail = settings.value(QStringLiteral("auth/userEmail")).toString();
        m_memberId = settings.value(QStringLiteral("auth/memberId")).toInt();
        m_loginState = Logined;
    }
}

LvAuth::~LvAuth()
{
    // After this, a later instance() call builds a new object instead of returning a dangling
    // pointer.
    if (s_instance == this)
        s_instance = nullptr;
}

// Starts a login with the given provider; the result arrives through authUrlReady or a change to
// LoginFailed. The locale is only carried along for the authorization URL, and an empty one leaves
// the language parameter out.
void LvAuth::authPreparation(LoginType type, const QString &locale)
{
    // Makes replies still under way for an earlier login stale before any state changes.
    ++m_attempt;
    // Comes before the type check so that each failure is a visible change. setLoginState ignores
    // an unchanged state, so a second invalid attempt in a row would otherwise go from LoginFailed
    // to LoginFailed and emit nothing.
    setLoginState(Logining);
    setLoginType(type);
    const QString name = typeName(type);
    if (name.isEmpty()) {
        qWarning().noquote() << "[Login] authPreparation input invalid type";
        fail();
        return;
    }
    auto call = QSharedPointer<XServerCall>::create(
        XServerUrl(LoginApi, QStringLiteral("oauth/preparation"), QStringLiteral("POST"), 1, Json),
        this);
    call->setCallConvention(XServerCall::ConventionSha256);
    call->setOption(QStringLiteral("type"), name);
    // Copied into the callback so the reply can be matched to the login that asked for it. If this
    // is attempt 3 and the user logs out, m_attempt becomes 4 and the reply carrying 3 is dropped.
    // The other requests use the same pattern.
    const quint64 attempt = m_attempt;
    call->execute(XNetworkCall::JsonCallback(
        [this, attempt, type, locale](int code, const QString &message, const QJsonObject &json) {
            if (isCurrent(attempt))
                onPreparation(code, message, json, type, locale);
        }));
}

void LvAuth::onPreparation(int code, const QString &message, const QJsonObject &json,
    LoginType type, const QString &locale)
{
    const QJsonObject client
        = json.value(QLatin1String("data")).toObject().value(QLatin1String("client")).toObject();
    // The login server reports success as 200, unlike the direct provider calls below, where it is
    // 0. A 200 without a filled data.client object is a failure too, since no authorization URL
    // can be built from it.
    if (code != 200 || client.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Request login info fail: %1, %2")
                                    .arg(code)
                                    .arg(XLogger::excerpt(message));
        fail();
        return;
    }
    // These three are stored before authUrl is called because it reads the client id and redirect
    // URI from the members. The secret does not go into that URL; it is used later in the token
    // requests.
    m_clientId = XS::optString(client.value(QLatin1String("client_id")));
    m_clientSecret = XS::optString(client.value(QLatin1String("client_secret")));
    setRedirectUrl(XS::optString(client.value(QLatin1String("redirect_uri"))));
    const QUrl url = authUrl(type, locale);
    if (url.isEmpty()) {
        qWarning().noquote() << "[Login] authPreparation input invalid type";
        fail();
        return;
    }
    qDebug().noquote() << "[Login] auth preparation url ready for type:"
                       << QMetaEnum::fromType<LoginType>().valueToKey(type);
    Q_EMIT authUrlReady(url);
}

// Builds the page address where the user signs in. Parameter names differ by provider: WeChat says
// "appid" where the others say "client_id", and the language goes in "hl", "locale" or "lang".
QUrl LvAuth::authUrl(LoginType type, const QString &locale) const
{
    // "pct" values are encoded in full beforehand; QUrlQuery keeps an encoding it is given.
    const auto pct
        = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QUrl url;
    QUrlQuery query;
    switch (type) {
    case Google:
        url = providerUrl(
            QStringLiteral("auth.google.authorize.api"), QStringLiteral("/o/oauth2/v2/auth"));
        query.addQueryItem(QStringLiteral("client_id"), m_clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), pct(m_redirectUrl));
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        // The spaces become %20, giving "openid%20profile%20email".
        query.addQueryItem(QStringLiteral("scope"), pct(QStringLiteral("openid profile email")));
        query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
        if (!locale.isEmpty())
            query.addQueryItem(QStringLiteral("hl"), locale);
        break;
    case Apple:
        url = providerUrl(QStringLiteral("auth.apple.api"), QStringLiteral("/auth/authorize"));
        query.addQueryItem(QStringLiteral("client_id"), m_clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), pct(m_redirectUrl));
        query.addQueryItem(QStringLiteral("response_type"), pct(QStringLiteral("code id_token")));
        // Makes Apple return its answer after the "#" of the redirect, which is why parseCode
        // reads the fragment for Apple and the query for the others. The two places must change
        // together.
        query.addQueryItem(QStringLiteral("response_mode"), QStringLiteral("fragment"));
        if (!locale.isEmpty())
            query.addQueryItem(QStringLiteral("locale"), locale);
        break;
    case WeChat:
        url = providerUrl(
            QStringLiteral("auth.wechat.connect.api"), QStringLiteral("/connect/qrconnect"));
        query.addQueryItem(QStringLiteral("appid"), m_clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), pct(m_redirectUrl));
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("scope"), QStringLiteral("snsapi_login"));
        if (!locale.isEmpty())
            query.addQueryItem(QStringLiteral("lang"), locale);
        // The later setQuery call replaces only the query, so this fragment stays at the end of
        // the URL.
        url.setFragment(QStringLiteral("wechat_redirect"));
        break;
    default:
        qWarning().noquote() << "[Login] authUrl input invalid type";
        return QUrl();
    }
    if (url.isEmpty())
        return QUrl();
    url.setQuery(query);
    return url;
}

// Takes a URL the sign-in page has moved to and continues the login if it is the redirect. Other
// URLs are ignored without touching the state. The empty test is needed because every text starts
// with an empty string.
void LvAuth::parseCode(const QUrl &url)
{
    // Only the redirect URI itself: its exact text first, and the same address, so that
    // "https://a.example" does not take "https://a.example.other/" or "https://a.example@other/".
    if (m_redirectUrl.isEmpty() || !url.toString().startsWith(m_redirectUrl, Qt::CaseSensitive)
        || address(url) != address(QUrl(m_redirectUrl)))
        return;
    const bool apple = m_loginType == Apple;
    // The part is split while still encoded and only the chosen value is decoded afterwards. With
    // "code=4%2Fab%26c" this yields "4/ab&c"; decoding first would cut the value at the "&".
    const QUrlQuery items(apple ? url.fragment(QUrl::FullyEncoded) : url.query(QUrl::FullyEncoded));
    const QString value = items.queryItemValue(
        apple ? QStringLiteral("id_token") : QStringLiteral("code"), QUrl::FullyDecoded);
    // A redirect that reports an error or a refusal instead of a result also ends here.
    if (value.isEmpty()) {
        qWarning().noquote() << "[Login] redirect carries no" << (apple ? "id_token" : "code");
        fail();
        return;
    }
    // Apple's value is already the identity token, so it is verified directly; the other two are
    // short-lived codes that must first be exchanged.
    switch (m_loginType) {
    case Apple:
        verifyAppleToken(value);
        break;
    case Google:
        getGoogleToken(value);
        break;
    case WeChat:
        getWeChatUserInfo(value);
        break;
    }
}

void LvAuth::getGoogleToken(const QString &code)
{
    auto call = QSharedPointer<XNetworkCall>::create(
        providerUrl(QStringLiteral("auth.google.token.api"), QStringLiteral("/token")),
        QStringLiteral("POST"), this);
    call->setContentType(QStringLiteral("application/x-www-form-urlencoded"));
    call->setOption(QStringLiteral("client_id"), m_clientId);
    call->setOption(QStringLiteral("client_secret"), m_clientSecret);
    call->setOption(QStringLiteral("code"), code);
    call->setOption(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    // OAuth requires the same redirect URI here as in the authorization request, so both take it
    // from m_redirectUrl.
    call->setOption(QStringLiteral("redirect_uri"), m_redirectUrl);
    const quint64 attempt = m_attempt;
    call->execute(XNetworkCall::JsonCallback(
        [this, attempt](int code, const QString &message, const QJsonObject &json) {
            if (!isCurrent(attempt))
                return;
            qInfo().noquote() << "Google token result =" << code
                              << ", error =" << XLogger::excerpt(message);
            if (code != 0) {
                qWarning().noquote() << "Google token failed";
                fail();
                return;
            }
            const QString token = XS::optString(json.value(QLatin1String("access_token")));
            // A successful reply can still lack the token, and without it the user info request
            // could not be authorized.
            if (token.isEmpty()) {
                qWarning().noquote() << "[Login] get empty goole token";
                fail();
                return;
            }
            getGoogleUserInfo(token);
        }));
}

void LvAuth::getGoogleUserInfo(const QString &accessToken)
{
    auto call = QSharedPointer<XNetworkCall>::create(
        providerUrl(
            QStringLiteral("auth.google.userinfo.api"), QStringLiteral("/oauth2/v1/userinfo")),
        QStringLiteral("GET"), this);
    call->setHeader(QStringLiteral("Authorization"), QStringLiteral("OAuth ") + accessToken);
    const quint64 attempt = m_attempt;
    call->execute(XNetworkCall::JsonCallback(
        [this, attempt](int code, const QString &message, const QJsonObject &json) {
            if (!isCurrent(attempt))
                return;
            qInfo().noquote() << "Google userinfo result =" << code
                              << ", error =" << XLogger::excerpt(message);
            if (code != 0) {
                qWarning().noquote() << "Google userinfo failed";
                fail();
                return;
            }
            // The id is not tested here; getMemberIdFromServer rejects an empty one. All three
            // values must be set before that call, which reads them from the members.
            setUserId(XS::optString(json.value(QLatin1String("id"))));
            setUserName(XS::optString(json.value(QLatin1String("name"))));
            setUserEmail(XS::optString(json.value(QLatin1String("email"))));
            getMemberIdFromServer();
        }));
}

// Works in two requests: the code gives an access token, an openid and a unionid, then token and
// openid give the nickname. The unionid becomes the user id.
void LvAuth::getWeChatUserInfo(const QString &code)
{
    const QString sns = QStringLiteral("auth.wechat.sns.api");
    auto call = QSharedPointer<XServerCall>::create(
        providerUrl(sns, QStringLiteral("/sns/oauth2/access_token")), QStringLiteral("GET"), this);
    call->setOption(QStringLiteral("appid"), m_clientId);
    call->setOption(QStringLiteral("secret"), m_clientSecret);
    call->setOption(QStringLiteral("code"), code);
    call->setOption(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    const quint64 attempt = m_attempt;
    // The provider's own text is filtered like a reason phrase.
    const QUrl sent = call->requestUrl();
    // Picks the text for the log: the reply's own "message" if it has one, otherwise the network
    // layer's. It holds copies only, because both callbacks run after this method has returned.
    const auto messageOf = [sent](const QJsonObject &json, const QString &message) {
        return json.contains(QLatin1String("message"))
            ? XLogger::failureText(XS::optString(json.value(QLatin1String("message"))), {sent})
            : message;
    };
    call->execute(XNetworkCall::JsonCallback([this, attempt, sns, messageOf](int code,
                                                 const QString &message, const QJsonObject &json) {
        if (!isCurrent(attempt))
            return;
        // Looks at the HTTP status alone. An error the provider describes in the body of a 2xx
        // reply is caught below by the missing unionid.
        if (replyFailed(code)) {
            qWarning().noquote() << "[Login] Request weixin id fail:" << code
                                 << XLogger::excerpt(message);
            fail();
            return;
        }
        const QString token = XS::optString(json.value(QLatin1String("access_token")));
        const QString openId = XS::optString(json.value(QLatin1String("openid")));
        const QString unionId = XS::optString(json.value(QLatin1String("unionid")));
        if (unionId.isEmpty()) {
            // Without it every such user would share one member account.
            qWarning().noquote() << "[Login] Request weixin id fail:"
                                 << XLogger::excerpt(messageOf(json, message));
            fail();
            return;
        }
        setUserId(unionId);
        auto info = QSharedPointer<XServerCall>::create(
            providerUrl(sns, QStringLiteral("/sns/userinfo")), QStringLiteral("GET"), this);
        info->setOption(QStringLiteral("access_token"), token);
        info->setOption(QStringLiteral("openid"), openId);
        info->execute(XNetworkCall::JsonCallback(
            [this, attempt, messageOf](int code, const QString &message, const QJsonObject &json) {
                if (!isCurrent(attempt))
                    return;
                if (replyFailed(code)) {
                    qWarning().noquote() << "[Login] Request weixin user info fail:" << code
                                         << XLogger::excerpt(message);
                    fail();
                    return;
                }
                const QString nickname = XS::optString(json.value(QLatin1String("nickname")));
                // Only logged, not a failure: the account is identified by the unionid, so the
                // login goes on with an empty name.
                if (nickname.isEmpty()) {
                    qWarning().noquote() << "[Login] Request weixin nickname fail:"
                                         << XLogger::excerpt(messageOf(json, message));
                }
                setUserName(nickname);
                // No email is taken from WeChat, so one left from an earlier account must be
                // cleared before it is sent with the member request.
                setUserEmail(QString());
                getMemberIdFromServer();
            }));
    }));
}

void LvAuth::verifyAppleToken(const QString &token)
{
    // Decoded before any request, so a malformed token fails without fetching the keys. The
    // decoded object is then copied into the callback.
    LvIdentityToken identity;
    if (!identity.decode(token)) {
        qWarning().noquote() << "[Login] apple identity token rejected: malformed";
        fail();
        return;
    }
    // The signing keys are fetched for every login: the provider rotates them.
    auto call = QSharedPointer<XNetworkCall>::create(
        providerUrl(QStringLiteral("auth.apple.api"), QStringLiteral("/auth/keys")),
        QStringLiteral("GET"), this);
    const quint64 attempt = m_attempt;
    call->execute(XNetworkCall::JsonCallback(
        [this, attempt, identity](int code, const QString &message, const QJsonObject &json) {
            if (!isCurrent(attempt))
                return;
            if (code != 0) {
                qWarning().noquote()
                    << "[Login] apple key set unavailable:" << code << XLogger::excerpt(message);
                fail();
                return;
            }
            onAppleKeySet(identity, json);
        }));
}

void LvAuth::onAppleKeySet(const LvIdentityToken &token, const QJsonObject &keySet)
{
    QString error;
    // The order matters: claims are checked only once the signature has been verified, and the
    // payload is read only after both succeed. The error text comes from whichever check failed.
    if (!token.verifySignature(keySet, &error)
        || !token.checkClaims(providerHost(QStringLiteral("auth.apple.api")), m_clientId,
            QDateTime::currentSecsSinceEpoch(), &error)) {
        qWarning().noquote() << "[Login] apple identity token rejected:" << error;
        fail();
        return;
    }
    const QJsonObject claims = token.payload();
    const QJsonValue sub = claims.value(QLatin1String("sub"));
    if (sub.isNull() || sub.isUndefined()) {
        // Its text "null" would make every such user one member account.
        qWarning().noquote() << "[Login] apple identity token rejected: no subject";
        fail();
        return;
    }
    setUserId(token.claimText(QStringLiteral("sub")));
    // The email is optional. An absent or null claim becomes an empty string here instead of going
    // through claimText.
    const QJsonValue email = claims.value(QLatin1String("email"));
    setUserEmail(email.isNull() || email.isUndefined() ? QString()
                                                       : token.claimText(QStringLiteral("email")));
    // No name is read from the token, so one left from an earlier account is cleared.
    setUserName(QString());
    getMemberIdFromServer();
}

// Last step for all three providers. Expects m_loginType and the user fields to be set, and asks
// the login server for the matching member id.
void LvAuth::getMemberIdFromServer()
{
    // Catches an empty id from any provider, so that no request is sent without an identity.
    if (m_userId.isEmpty()) {
        qWarning().noquote() << "[Login] no user id to ask a member id for";
        fail();
        return;
    }
    // Prefers the address known to LvServerLocation and falls back to the first local one.
    // value(0) returns an empty string if the list is empty, where indexing would be out of range.
    QString ip = LvServerLocation::instance()->ipAddress();
    if (ip.isEmpty())
        ip = XNetworkContext::instance()->networkAddresses(false).value(0);

    auto call = QSharedPointer<XServerCall>::create(
        XServerUrl(LoginApi, QStringLiteral("member"), QStringLiteral("POST"), 1, Json), this);
    call->setCallConvention(XServerCall::ConventionSha256);
    call->setOption(QStringLiteral("type"), typeName(m_loginType));
    call->setOption(QStringLiteral("unionid"), m_userId);
    call->setOption(QStringLiteral("name"), m_userName);
    call->setOption(QStringLiteral("ip"), ip);
    call->setOption(QStringLiteral("email"), m_userEmail);
    const quint64 attempt = m_attempt;
    call->execute(XNetworkCall::JsonCallback(
        [this, attempt](int code, const QString &message, const QJsonObject &json) {
            if (!isCurrent(attempt))
                return;
            if (code != 200) {
                qWarning().noquote() << QStringLiteral("Get member id fail: %1, %2")
                                            .arg(code)
                                            .arg(XLogger::excerpt(message));
                fail();
                return;
            }
            // Set before the state change because it has no signal of its own: a slot reacting to
            // loginStateChanged already finds the new id.
            m_memberId = XS::optInt(json.value(QLatin1String("member_id")));
            qDebug().noquote() << "[Login] get member id:" << m_memberId;
            // Must precede persist(), which removes the stored account unless the state is
            // Logined.
            setLoginState(Logined);
            persist();
        }));
}

void LvAuth::authLogOut()
{
    // A login still under way must not complete after the logout, so its pending replies are made
    // stale first.
    ++m_attempt;
    setLoginState(NotLogined);
    setUserId(QString());
    setUserEmail(QString());
    setUserName(QString());
    m_memberId = 0;
    // The state is NotLogined by now, so this deletes the stored group and the next start restores
    // nothing. m_loginType keeps its value.
    persist();
    qDebug().noquote() << "[Login] auth log out";
}

// Common end of the failing paths; each caller returns right after it. It changes only the state:
// the user fields and the stored settings stay as they are.
void LvAuth::fail()
{
    setLoginState(LoginFailed);
}

// Brings QSettings in line with the current state, so callers must set the state and the user
// fields first. The keys must match those the constructor reads.
void LvAuth::persist()
{
    QSettings settings;
    if (m_loginState != Logined) {
        settings.remove(Group);
    } else {
        settings.setValue(QStringLiteral("auth/loginType"), int(m_loginType));
        settings.setValue(QStringLiteral("auth/userId"), m_userId);
        settings.setValue(QStringLiteral("auth/userName"), m_userName);
        settings.setValue(QStringLiteral("auth/userEmail"), m_userEmail);
        settings.setValue(QStringLiteral("auth/memberId"), m_memberId);
    }
    XEnvironment::saveSettings(settings);
}

// Like the setters below, it stores the value before emitting, so slots read the new one, and
// stays silent when nothing changes.
void LvAuth::setLoginType(LoginType type)
{
    if (m_loginType == type)
        return;
    m_loginType = type;
    Q_EMIT loginTypeChanged();
}

// Repeating a state emits nothing, which is why authPreparation passes through Logining before it
// can fail.
void LvAuth::setLoginState(LoginState state)
{
    if (m_loginState == state)
        return;
    m_loginState = state;
    Q_EMIT loginStateChanged();
}

void LvAuth::setUserId(const QString &id)
{
    if (m_userId == id)
        return;
    m_userId = id;
    Q_EMIT userIdChanged();
}

void LvAuth::setUserName(const QString &name)
{
    if (m_userName == name)
        return;
    m_userName = name;
    Q_EMIT userNameChanged();
}

// A null and an empty QString compare equal, so clearing an email that is already empty emits no
// signal.
void LvAuth::setUserEmail(const QString &email)
{
    if (m_userEmail == email)
        return;
    m_userEmail = email;
    Q_EMIT userEmailChanged();
}

// Also defines what parseCode accepts. A later login that is given the same URI emits no signal.
void LvAuth::setRedirectUrl(const QString &url)
{
    if (m_redirectUrl == url)
        return;
    m_redirectUrl = url;
    Q_EMIT redirectUrlChanged();
}
