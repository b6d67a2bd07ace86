#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QJsonObject;
class LvIdentityToken;

/*
 * The user's account: a login through an identity provider (Google, Apple or WeChat) in four
 * legs (preparation at the maker's login service, the provider's authorization page, the
 * provider's answer, the member id from the login service), and the account it yields, kept in
 * the settings group "auth".
 *
 * A completed login is written to the group; every log-out removes it. At construction a stored
 * group means Logined, before any request. Every failure ends in LoginFailed with a warning;
 * nothing is retried here. An Apple identity token is used only once its signature (RS256, the
 * provider's key set) and its issuer, audience and expiry have been checked. Neither the client
 * secret, a code, an access token nor an identity token reaches a log line or the settings.
 *
 * The provider hosts are environment values: "auth.google.authorize.api", "auth.google.token.api",
 * "auth.google.userinfo.api", "auth.apple.api" (also the issuer of Apple's tokens),
 * "auth.wechat.connect.api", "auth.wechat.sns.api"; the login service is "login.api".
 *
 * Main thread only: calls, replies and signals. Replies of a login that a log-out or a new
 * preparation has replaced are dropped.
 */
class LvAuth : public QObject
{
    Q_OBJECT
    Q_PROPERTY(LoginType loginType READ loginType NOTIFY loginTypeChanged FINAL)
    Q_PROPERTY(LoginState loginState READ loginState NOTIFY loginStateChanged FINAL)
    Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged FINAL)
    Q_PROPERTY(QString userName READ userName NOTIFY userNameChanged FINAL)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged FINAL)
    Q_PROPERTY(QString redirectUrl READ redirectUrl NOTIFY redirectUrlChanged FINAL)

public:
    enum LoginType {
        Google = 0,
        Apple = 1,
        WeChat = 2,
    };
    Q_ENUM(LoginType)

    enum LoginState {
        NotLogined = 0,
        Logining = 1,
        Logined = 2,
        LoginFailed = 3,
    };
    Q_ENUM(LoginState)

    // The process's object, made without parent on first use; destroying it clears the pointer,
    // so the next call makes a new one that reads the settings again.
    static LvAuth *instance();
    ~LvAuth() override;

    LoginType loginType() const { return m_loginType; }
    LoginState loginState() const { return m_loginState; }
    QString userId() const { return m_userId; }
    QString userName() const { return m_userName; }
    QString userEmail() const { return m_userEmail; }
    QString redirectUrl() const { return m_redirectUrl; }
    int memberId() const { return m_memberId; }

    // Starts a login: the login service's preparation, then authUrlReady.
    Q_INVOKABLE void authPreparation(LvAuth::LoginType type, const QString &locale = QString());
    // A navigation target of the authorization page; only the redirect URI is taken.
    Q_INVOKABLE void parseCode(const QUrl &url);
    Q_INVOKABLE void authLogOut();

    // The provider's authorization URL for the client data of the last preparation; empty (and
    // a warning) for an unknown type.
    QUrl authUrl(LoginType type, const QString &locale) const;
    void getGoogleToken(const QString &code);
    void getGoogleUserInfo(const QString &accessToken);
    void getWeChatUserInfo(const QString &code);
    void getMemberIdFromServer();

Q_SIGNALS:
    void loginTypeChanged();
    void loginStateChanged();
    void userIdChanged();
    void userNameChanged();
    void userEmailChanged();
    void redirectUrlChanged();
    void authUrlReady(const QUrl &url);

private:
    LvAuth();

    void setLoginType(LoginType type);
    void setLoginState(LoginState state);
    void setUserId(const QString &id);
    void setUserName(const QString &name);
    void setUserEmail(const QString &email);
    void setRedirectUrl(const QString &url);

    void onPreparation(int code, const QString &message, const QJsonObject &json, LoginType type,
        const QString &locale);
    void verifyAppleToken(const QString &token);
    void onAppleKeySet(const LvIdentityToken &token, const QJsonObject &keySet);
    void fail();
    void persist();
    // True while the login that `attempt` names is still the current one.
    bool isCurrent(quint64 attempt) const { return attempt == m_attempt; }

    LoginType m_loginType = Google;
    LoginState m_loginState = NotLogined;
    QString m_userId;
    QString m_userName;
    QString m_userEmail;
    int m_memberId = 0;
    QString m_clientId;
    QString m_clientSecret; // from the preparation's reply; in memory only
    QString m_redirectUrl;
    quint64 m_attempt = 0;
};
