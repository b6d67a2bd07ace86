#pragma once

#include "xcipher.h"

#include <memory>

class XAesCipher;
class XAesCipherPrivate;
using XAesCipherPtr = QSharedPointer<XAesCipher>;

/*
 * AES in CBC mode with PKCS#7 padding, 128 or 256-bit key.
 *
 * Keys and IVs given shorter or longer than needed are repeated cyclically and cut to size, so any
 * text can serve as a key. Immutable: every method may be called from any thread.
 */
class TORVEL_EXPORT XAesCipher : public XCipher
{
public:
    enum Type {
        Aes128 = 128,
        Aes256 = 256,
    };

    XAesCipher(const QByteArray &key, const QByteArray &iv, Type type);
    // Uses the build's default IV.
    XAesCipher(const QByteArray &key, Type type);
    ~XAesCipher() override;

    // A new AES-256 cipher with a random key and IV (no zero byte in either).
    static XAesCipherPtr generate();

    int blockSize() const override;
    int paddingSize() const override;
    // A session from a cipher not held by a QSharedPointer runs on a copy of it.
    QSharedPointer<XCipherSession> createEncryptSession() const override;
    QSharedPointer<XCipherSession> createDecryptSession() const override;
    QByteArray encrypt(const QByteArray &data) const override;
    QByteArray decrypt(const QByteArray &data) const override;

    Type type() const;

    // The key record (bit count, key, IV) enciphered with the wrapping cipher.
    QByteArray toArchivedKey(QSharedPointer<XCipher> wrapping) const;
    // Null when the data does not decipher to a valid key record.
    static XAesCipherPtr fromArchivedKey(const QByteArray &data, QSharedPointer<XCipher> wrapping);

private:
    friend class XAesCipherSession;
    std::unique_ptr<XAesCipherPrivate> const d;
};
