#pragma once

#include "lvshared_export.h"
#include "xnetworkcall.h"
#include "xserverurl.h"

#include <atomic>

/*
 * A call to the maker's servers: the base call plus the signed headers of a call convention
 * (a time stamp T in epoch seconds and S, the Base64 HMAC of T under the convention's key), and
 * the servers' reply codes ("result_code" or "ResultCode") in place of the transport's, and their
 * "message" filtered as the transport's reason phrase is. A reply with an HTTP status outside 2xx
 * keeps the transport's code (-(1000 + status)) whatever its body says.
 *
 * The headers are made afresh for every attempt, on the network thread; each convention's key is
 * deciphered once per process, on its first use. Keys and signatures never reach the log.
 */
class LVSHARED_EXPORT XServerCall : public XNetworkCall
{
public:
    enum CallConvention : qint32 {
        ConventionPlain = 0,
        ConventionSha1 = 1,
        ConventionSha256 = 2,
        ConventionSha1Upper = 3,
        ConventionAppKey = 4,
    };

    XServerCall(const QUrl &url, QObject *owner);
    XServerCall(const QUrl &url, const QString &method, QObject *owner);
    // The endpoint's URL (composed now), method and content type; ConventionAppKey.
    XServerCall(const XServerUrl &endpoint, QObject *owner);
    ~XServerCall() override;

    // Takes effect when the request is next prepared. Values outside 0-4 act as plain.
    void setCallConvention(CallConvention convention);
    CallConvention callConvention() const;

    QNetworkReply *onNetworkRequest(
        QNetworkAccessManager *manager, QNetworkRequest *request) override;
    void onJsonResponse(
        int code, const QString &message, const QJsonObject &json, JsonCallback callback) override;

    // The deciphered signing key of a convention (empty for plain); for tests of the signature.
    static QByteArray conventionKey(CallConvention convention);

private:
    std::atomic<qint32> m_convention;
};
