#pragma once

// Layout shared by XSealWriter and XSealReader:
//   2 bytes  version (1), big-endian
//   2 bytes  key-part length L, big-endian: 0 for a private seal
//   L bytes  key part: the content key archived with the built-in RSA sealing key
//   16 bytes header block: 15 plain bytes with "XSeal" spread over fixed offsets, enciphered
//   payload  the content as one AES-CBC stream, PKCS#7 padded

#include "xaescipher.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

namespace XSeal {

constexpr int version = 1;
constexpr int blockSize = 16;
constexpr int letterOffsets[] = {1, 3, 5, 7, 11};
constexpr char letters[] = {'X', 'S', 'e', 'a', 'l'};

// Content cipher of a private seal: the token's bytes with the default IV.
inline XAesCipherPtr tokenCipher(const QString &token)
{
    return XAesCipherPtr::create(token.toUtf8(), XAesCipher::Aes256);
}

// The plain header block: random filler with the letters in place.
inline QByteArray makeHeaderBlock(int size)
{
    QByteArray plain(size, Qt::Uninitialized);
    for (char &byte : plain)
        byte = char(QRandomGenerator::global()->generate() >> 24);
    for (std::size_t i = 0; i < std::size(letters); ++i)
        plain[letterOffsets[i]] = letters[i];
    return plain;
}

inline bool isHeaderBlock(const QByteArray &plain, int size)
{
    if (plain.size() != size)
        return false;
    for (std::size_t i = 0; i < std::size(letters); ++i) {
        if (plain.at(letterOffsets[i]) != letters[i])
            return false;
    }
    return true;
}

inline QByteArray bigEndian16(int value)
{
    const char bytes[2] = {char((value >> 8) & 0xff), char(value & 0xff)};
    return QByteArray(bytes, 2);
}

inline int fromBigEndian16(const char *bytes)
{
    return (uchar(bytes[0]) << 8) | uchar(bytes[1]);
}

} // namespace XSeal
