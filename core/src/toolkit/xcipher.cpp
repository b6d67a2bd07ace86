/*
 * Builds the array and text conveniences on the virtual primitives: arrays reach a session in
 * int-sized pieces, and text passes through UTF-8, the cipher and Base64.
 */
#include "xcipher.h"

XCipherSession::~XCipherSession() = default;

void XCipherSession::pushData(const QByteArray &data)
{
    // The primitive takes an int; larger arrays go in pieces.
    constexpr qsizetype piece = qsizetype(1) << 30;
    qsizetype offset = 0;
    // An empty array still makes one call, with size 0. An array of 2.5 GiB makes three: 1, 1 and
    // 0.5 GiB.
    do {
        const int size = int(qMin(piece, data.size() - offset));
        pushData(data.constData() + offset, size);
        offset += size;
    } while (offset < data.size());
}

XCipher::~XCipher() = default;

QString XCipher::encryptString(const QString &text) const
{
    return QString::fromLatin1(encrypt(text.toUtf8()).toBase64());
}

QString XCipher::decryptString(const QString &text) const
{
    const QByteArray plain = decrypt(QByteArray::fromBase64(text.toUtf8()));
    if (plain.isNull())
        return QString();
    return QString::fromUtf8(plain);
}
