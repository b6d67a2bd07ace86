#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

/*
 * An identity token of a sign-in provider: a JSON Web Token of three Base64url parts (header,
 * payload, signature), signed with RS256 by a key of the provider's published key set.
 *
 * Nothing of the token is trusted before verifySignature() and checkClaims() have both passed.
 * Error texts name the failed check only, never a part of the token. A plain value; any thread.
 */
class LvIdentityToken
{
public:
    // False (and an empty token) unless the text is three Base64url parts whose first two are
    // JSON objects.
    bool decode(const QString &token);
    bool isDecoded() const { return m_decoded; }

    QJsonObject header() const { return m_header; }
    QJsonObject payload() const { return m_payload; }

    // The header's "alg" must be "RS256" and its "kid" must name an RSA key of the set (a JWKS:
    // {"keys": [{"kty": "RSA", "kid", "n", "e"}, ...]}); the signature over the first two parts
    // is then checked with SHA-256 and PKCS #1 v1.5.
    bool verifySignature(const QJsonObject &keySet, QString *error) const;
    // "iss" equals the issuer, "aud" is the audience (or a list holding it), "exp" is a number
    // of seconds since the epoch after `now`.
    bool checkClaims(
        const QString &issuer, const QString &audience, qint64 now, QString *error) const;

    // A claim written as text: a string as it is, a number in its shortest form, true or false,
    // "null" for null or a missing claim, arrays and objects as compact JSON.
    QString claimText(const QString &name) const;

private:
    bool m_decoded = false;
    QJsonObject m_header;
    QJsonObject m_payload;
    QByteArray m_signingInput;
    QByteArray m_signature;
};
