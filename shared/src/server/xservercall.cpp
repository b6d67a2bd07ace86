/*
 * Signs requests and reads their replies by the call convention that each call holds. For every
 * attempt onNetworkRequest sets the convention's headers and then lets the base class send; the
 * reply comes back through onJsonResponse, which puts the server's own result in place of the
 * transport code. Both read the convention anew from an atomic, so it may be set from another
 * thread, and a plain call goes straight on to the base class in both.
 */
#include "xservercall.h"

#include "lvserverkeys.h"
#include "xlogger.h"
#include "xs.h"

#include <QDateTime>

namespace {

// The size is passed separately because the bytes may include zeros; callers must give sizeof of
// the array itself, not of a pointer.
QByteArray decipher(const unsigned char *data, size_t size)
{
    return XS::decryptData(
        XS::Server, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
}

} // namespace

XServerCall::XServerCall(const QUrl &url, QObject *owner)
    : XNetworkCall(url, owner), m_convention(ConventionPlain)
{ }

XServerCall::XServerCall(const QUrl &url, const QString &method, QObject *owner)
    : XNetworkCall(url, method, owner), m_convention(ConventionPlain)
{ }

XServerCall::XServerCall(const XServerUrl &endpoint, QObject *owner)
    : XNetworkCall(endpoint.url(), endpoint.method(), owner), m_convention(ConventionAppKey)
{
    setContentType(endpoint.contentType());
}

XServerCall::~XServerCall() = default;

void XServerCall::setCallConvention(CallConvention convention)
{
    m_convention = convention;
}

XServerCall::CallConvention XServerCall::callConvention() const
{
    return CallConvention(m_convention.load());
}

QByteArray XServerCall::conventionKey(CallConvention convention)
{
    // Each deciphered on its convention's first use; static initialisation is thread-safe.
    switch (convention) {
    case ConventionSha1: {
        static const QByteArray key = decipher(LvServerKeys::sha1, sizeof(LvServerKeys::sha1));
        return key;
    }
    case ConventionSha256: {
        static const QByteArray key = decipher(LvServerKeys::sha256, sizeof(LvServerKeys::sha256));
        return key;
    }
    case ConventionSha1Upper: {
        static const QByteArray key
            = decipher(LvServerKeys::sha1Upper, sizeof(LvServerKeys::sha1Upper));
        return key;
    }
    case ConventionAppKey: {
        static const QByteArray key
            = decipher(LvServerKeys::appKeySigning, sizeof(LvServerKeys::appKeySigning));
        return key;
    }
    case ConventionPlain:
        break;
    }
    // Reached for plain and for numbers outside the enumeration.
    return QByteArray();
}

QNetworkReply *XServerCall::onNetworkRequest(
    QNetworkAccessManager *manager, QNetworkRequest *request)
{
    // Read once, so the range test, the key and the headers agree even if the convention changes
    // meanwhile. The range relies on the signed conventions being numbered 1 to 4; a new one must
    // widen it here and in onJsonResponse.
    const CallConvention convention = callConvention();
    if (convention >= ConventionSha1 && convention <= ConventionAppKey) {
        const QByteArray key = conventionKey(convention);
        // T and S from one reading of the clock.
        const QByteArray time = QByteArray::number(QDateTime::currentSecsSinceEpoch());
        // The digits that are signed are also the ones sent, so the server can compute the same
        // HMAC from the header.
        const QString t = QString::fromLatin1(time);
        const QString json = QStringLiteral("application/json");
        switch (convention) {
        case ConventionSha1:
            setHeader(QStringLiteral("content-type"), json);
            setHeader(QStringLiteral("accept"), json);
            setHeader(QStringLiteral("signature"), QString::fromLatin1(XS::hmacSha1(time, key)));
            setHeader(QStringLiteral("signature-time"), t);
            break;
        case ConventionSha256:
            setHeader(QStringLiteral("Signature-Time"), t);
            setHeader(QStringLiteral("Signature"), QString::fromLatin1(XS::hmacSha256(time, key)));
            break;
        case ConventionSha1Upper:
            setHeader(QStringLiteral("Accept"), json);
            setHeader(QStringLiteral("Signature-Time"), t);
            setHeader(QStringLiteral("Signature"), QString::fromLatin1(XS::hmacSha1(time, key)));
            break;
        case ConventionAppKey:
            setHeader(QStringLiteral("action"), QStringLiteral("CheckAndroidVerInfo"));
            setHeader(QStringLiteral("apiversion"), QStringLiteral("2.0"));
            setHeader(QStringLiteral("Accept"), json);
            // Every byte of the array goes into the header; its size, not a terminating zero,
            // marks the end.
            setHeader(QStringLiteral("appkey"),
                QString::fromLatin1(reinterpret_cast<const char *>(LvServerKeys::appKey),
                    qsizetype(sizeof(LvServerKeys::appKey))));
            setHeader(QStringLiteral("signature"), QString::fromLatin1(XS::hmacSha1(time, key)));
            setHeader(QStringLiteral("signaturetime"), t);
            break;
        case ConventionPlain:
            break;
        }
    }
    // Comes last because the base makes the reply: headers set after it would miss this attempt.
    return XNetworkCall::onNetworkRequest(manager, request);
}

void XServerCall::onJsonResponse(
    int code, const QString &message, const QJsonObject &json, JsonCallback callback)
{
    const CallConvention convention = callConvention();
    if (convention < ConventionSha1 || convention > ConventionAppKey) {
        XNetworkCall::onJsonResponse(code, message, json, std::move(callback));
        return;
    }
    // An HTTP error stays one whatever its body claims: only a 2xx reply speaks through its
    // fields.
    const int status = code == 0 ? 200 : toHttpStatus(code);
    // A code of -1404 gives status 404 and is passed on unchanged, while code 0 counts as 200 and
    // goes on to the fields.
    if (status != 0 && (status < 200 || status > 299)) {
        callback(code, message, json);
        return;
    }
    // Stays 1 when the reply has neither field; a field that holds no integer falls back to -1.
    // "result_code" wins when both are present.
    int result = 1;
    if (json.contains(QLatin1String("result_code")))
        result = XS::optInt(json.value(QLatin1String("result_code")), -1);
    else if (json.contains(QLatin1String("ResultCode")))
        result = XS::optInt(json.value(QLatin1String("ResultCode")), -1);
    // The server's own text goes wherever the reason phrase goes: filtered the same way.
    const QJsonValue text = json.value(QLatin1String("message"));
    // A message that is not text becomes an empty string; the transport's own message is not used
    // here.
    callback(result,
        text.isString() ? XLogger::failureText(text.toString(), {requestUrl()}) : QString(), json);
}
