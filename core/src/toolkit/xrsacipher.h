#pragma once

#include "xcipher.h"

#include <memory>

struct evp_pkey_st;
class XRsaCipherPrivate;

/*
 * RSA with PKCS#1 v1.5 blocks, over an OpenSSL key.
 *
 * A private cipher enciphers and deciphers with the private key, a public one with the public
 * key: data enciphered by a private cipher is deciphered by its public counterpart and the other
 * way round. Input is cut into chunks of blockSize() - paddingSize() bytes when enciphering and of
 * blockSize() bytes when deciphering. Immutable: every method may be called from any thread.
 */
class TORVEL_EXPORT XRsaCipher : public XCipher
{
public:
    // Takes ownership of the key. A null key, or one without the parts that its direction needs,
    // gives a cipher whose operations all fail.
    XRsaCipher(evp_pkey_st *key, bool isPrivate);
    ~XRsaCipher() override;

    // A new private cipher over a new key of that many bits (public exponent 65537); null when
    // the key cannot be made.
    static QSharedPointer<XRsaCipher> generate(int bits);
    // Reads a private key (plain, traditional RSA or encrypted PKCS#8; the pass phrase opens it)
    // or a SubjectPublicKeyInfo public key. Null when the text holds neither or does not read.
    static QSharedPointer<XRsaCipher> fromPEM(const QByteArray &pem, const QString &passPhrase);

    bool isPrivate() const;

    // The modulus length in bytes.
    int blockSize() const override;
    // The PKCS#1 v1.5 overhead: 11.
    int paddingSize() const override;
    // A session from a cipher not held by a QSharedPointer runs on a copy of it.
    QSharedPointer<XCipherSession> createEncryptSession() const override;
    QSharedPointer<XCipherSession> createDecryptSession() const override;
    // A null array when the library rejects any chunk.
    QByteArray encrypt(const QByteArray &data) const override;
    QByteArray decrypt(const QByteArray &data) const override;

    // The public counterpart: a new cipher for a private one, this one for a public one.
    QSharedPointer<XRsaCipher> toPublicCipher() const;
    // PEM text: encrypted PKCS#8 (AES-256-CBC under the pass phrase) for a private cipher, which
    // refuses an empty pass phrase; SubjectPublicKeyInfo for a public one. Empty on failure.
    QByteArray toPEM(const QString &passPhrase) const;

private:
    friend class XRsaCipherSession;
    std::unique_ptr<XRsaCipherPrivate> const d;
};
