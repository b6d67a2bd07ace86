/*
 * Splits a compact JWT into its JSON parts, checks its RS256 signature against a key set, and then
 * checks its claims. decode() comes first: it fills the state that the other methods read, and
 * both checks refuse an object it has not filled. verifySignature() picks a key by the header's
 * key id and has OpenSSL build it from the set's numbers, while checkClaims() looks at the payload
 * alone. Neither check records its result or calls the other, so a caller needs both to return
 * true.
 */
#include "lvidentitytoken.h"

#include "xs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace {

// The free function is a template argument, so the deleter holds no state and each early return
// below releases what was already made. unique_ptr skips the deleter for a null pointer.
template <typename T, void (*Free)(T *)>
struct OsslDeleter
{
    void operator()(T *object) const { Free(object); }
};
template <typename T, void (*Free)(T *)>
using OsslPtr = std::unique_ptr<T, OsslDeleter<T, Free>>;

using BigNum = OsslPtr<BIGNUM, BN_free>;
using ParamBuilder = OsslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = OsslPtr<OSSL_PARAM, OSSL_PARAM_free>;
using KeyContext = OsslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Key = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using DigestContext = OsslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;

bool fromBase64Url(const QByteArray &text, QByteArray *out)
{
    // Without the abort flag Qt skips characters outside the alphabet, and a damaged part would
    // still decode to some bytes.
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *out = std::move(*result);
    return true;
}

bool toJsonObject(const QByteArray &data, QJsonObject *out)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *out = document.object();
    return true;
}

// Null for a value that is no string, is not Base64url or is empty; otherwise the bytes are read
// as big-endian. "AQAB" decodes to 01 00 01, which gives 65537.
BigNum bigNum(const QJsonValue &value)
{
    QByteArray bytes;
    if (!value.isString() || !fromBase64Url(value.toString().toLatin1(), &bytes) || bytes.isEmpty())
        return {};
    return BigNum(BN_bin2bn(
        reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()), nullptr));
}

// The public key of a JWK of type RSA ("n" and "e", Base64url, big-endian).
Key rsaPublicKey(const QJsonObject &jwk)
{
    const BigNum modulus = bigNum(jwk.value(QLatin1String("n")));
    const BigNum exponent = bigNum(jwk.value(QLatin1String("e")));
    if (!modulus || !exponent)
        return {};
    // The builder keeps references to the pushed numbers until OSSL_PARAM_BLD_to_param() runs, so
    // modulus and exponent must live at least that long.
    const ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1
        || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1)
        return {};
    const Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return {};
    return Key(key);
}

// Returns false so that a check can set its text and leave in one statement. The error pointer may
// be null, and a check that passes leaves the text untouched.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool LvIdentityToken::decode(const QString &token)
{
    *this = LvIdentityToken();
    // toLatin1() turns characters outside Latin-1 into '?', which is not in the Base64url
    // alphabet, so such a token fails below.
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return false;
    QByteArray header;
    QByteArray payload;
    QByteArray signature;
    // The JSON goes straight into the members, so a bad payload after a good header would leave
    // the object half filled without the reset. An empty signature part gets through here and
    // fails in verifySignature().
    if (!fromBase64Url(parts.at(0), &header) || !fromBase64Url(parts.at(1), &payload)
        || !fromBase64Url(parts.at(2), &signature) || !toJsonObject(header, &m_header)
        || !toJsonObject(payload, &m_payload)) {
        *this = LvIdentityToken();
        return false;
    }
    // The signature covers the encoded text as received. Serialising the parsed JSON again could
    // change its bytes.
    m_signingInput = parts.at(0) + '.' + parts.at(1);
    m_signature = signature;
    m_decoded = true;
    return true;
}

bool LvIdentityToken::verifySignature(const QJsonObject &keySet, QString *error) const
{
    if (!m_decoded)
        return fail(error, QStringLiteral("not decoded"));
    // The algorithm is fixed here, whatever the token names: "none" and HMAC with a public key
    // as secret must never pass.
    if (m_header.value(QLatin1String("alg")) != QLatin1String("RS256"))
        return fail(error, QStringLiteral("algorithm is not RS256"));
    const QJsonValue kid = m_header.value(QLatin1String("kid"));
    if (!kid.isString() || kid.toString().isEmpty())
        return fail(error, QStringLiteral("no key id"));

    QJsonObject jwk;
    const QJsonArray keys = keySet.value(QLatin1String("keys")).toArray();
    // The first key with this id decides: if it turns out unsuitable below, no later key with the
    // same id is tried.
    for (const QJsonValue &value : keys) {
        const QJsonObject candidate = value.toObject();
        if (candidate.value(QLatin1String("kid")) == kid) {
            jwk = candidate;
            break;
        }
    }
    if (jwk.isEmpty())
        return fail(error, QStringLiteral("unknown key id"));
    // "alg" and "use" may be absent from a key, but when present they must match; a JSON null
    // counts as present and is refused.
    const QJsonValue alg = jwk.value(QLatin1String("alg"));
    const QJsonValue use = jwk.value(QLatin1String("use"));
    if (jwk.value(QLatin1String("kty")) != QLatin1String("RSA")
        || (!alg.isUndefined() && alg != QLatin1String("RS256"))
        || (!use.isUndefined() && use != QLatin1String("sig")))
        return fail(error, QStringLiteral("key is no RS256 signing key"));

    const Key key = rsaPublicKey(jwk);
    if (!key)
        return fail(error, QStringLiteral("key is unusable"));
    // No padding is set, so OpenSSL's RSA default applies. EVP_DigestVerify() can return a
    // negative value on an error, hence the comparison with 1 and not a plain truth test.
    const DigestContext context(EVP_MD_CTX_new());
    const bool verified = context
        && EVP_DigestVerifyInit_ex(
               context.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr)
            == 1
        && EVP_DigestVerify(context.get(),
               reinterpret_cast<const unsigned char *>(m_signature.constData()),
               size_t(m_signature.size()),
               reinterpret_cast<const unsigned char *>(m_signingInput.constData()),
               size_t(m_signingInput.size()))
            == 1;
    if (!verified)
        return fail(error, QStringLiteral("signature does not verify"));
    return true;
}

bool LvIdentityToken::checkClaims(
    const QString &issuer, const QString &audience, qint64 now, QString *error) const
{
    if (!m_decoded)
        return fail(error, QStringLiteral("not decoded"));
    const QJsonValue iss = m_payload.value(QLatin1String("iss"));
    if (issuer.isEmpty() || !iss.isString() || iss.toString() != issuer)
        return fail(error, QStringLiteral("wrong issuer"));

    const QJsonValue aud = m_payload.value(QLatin1String("aud"));
    bool audienceFound = aud.isString() && aud.toString() == audience;
    if (aud.isArray())
        audienceFound = aud.toArray().contains(QJsonValue(audience));
    // An empty expected audience is refused even when the token's "aud" is empty too.
    if (audience.isEmpty() || !audienceFound)
        return fail(error, QStringLiteral("wrong audience"));

    // There is no allowance for clock skew: with now at 1000, an "exp" of 1000 has expired and
    // 1001 passes. A missing "exp" or one written as a string also ends as "expired".
    const QJsonValue exp = m_payload.value(QLatin1String("exp"));
    if (!exp.isDouble() || exp.toDouble() <= double(now))
        return fail(error, QStringLiteral("expired"));
    return true;
}

QString LvIdentityToken::claimText(const QString &name) const
{
    // After a failed decode() the payload is empty, so every name yields "null". Nothing here asks
    // whether the checks have passed.
    const QJsonValue value = m_payload.value(name);
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    return XS::optString(value);
}
