#pragma once

#include "torvel_export.h"

#include <QByteArray>
#include <QEnableSharedFromThis>
#include <QSharedPointer>
#include <QString>

/*
 * A streaming cipher run: data goes in piece by piece, output gathers until taken.
 *
 * Order of use: any number of pushData() calls, each optionally followed by takeOutput(), then
 * finalize() and a last takeOutput(). The concatenated outputs equal the cipher's one-shot result
 * of the concatenated input. A session serves one thread at a time.
 */
class TORVEL_EXPORT XCipherSession : public QEnableSharedFromThis<XCipherSession>
{
public:
    XCipherSession() = default;
    virtual ~XCipherSession();

    XCipherSession(const XCipherSession &) = delete;
    XCipherSession &operator=(const XCipherSession &) = delete;

    // Whether the session still takes data.
    virtual bool isValid() const = 0;
    virtual void pushData(const void *data, int size) = 0;
    virtual void pushData(const QByteArray &data);
    // Ends the stream and produces the last output.
    virtual void finalize() = 0;
    // The output produced since the previous call.
    virtual QByteArray takeOutput() = 0;
    // Whether the library rejected data (bad padding, a truncated stream, a wrong key): the
    // output is then incomplete, though what was produced before the failure stays takeable.
    virtual bool hasError() const = 0;
};

/*
 * A cipher: one-shot encryption of whole byte arrays and streaming sessions.
 *
 * Ciphers are immutable and travel as QSharedPointer; every method may be called from any thread
 * at the same time.
 */
class TORVEL_EXPORT XCipher : public QEnableSharedFromThis<XCipher>
{
public:
    XCipher() = default;
    virtual ~XCipher();

    XCipher(const XCipher &) = delete;
    XCipher &operator=(const XCipher &) = delete;

    // Block length in bytes.
    virtual int blockSize() const = 0;
    // The least number of bytes padding adds to a block.
    virtual int paddingSize() const = 0;
    virtual QSharedPointer<XCipherSession> createEncryptSession() const = 0;
    virtual QSharedPointer<XCipherSession> createDecryptSession() const = 0;
    // A null array on failure.
    virtual QByteArray encrypt(const QByteArray &data) const = 0;
    virtual QByteArray decrypt(const QByteArray &data) const = 0;

    // Base64 of the encrypted UTF-8 bytes of the text.
    virtual QString encryptString(const QString &text) const;
    // The reverse of encryptString(); an empty text when the data does not decipher.
    virtual QString decryptString(const QString &text) const;
};
