#pragma once

// What the server tests share: the environment of a test program and the server key slot the
// program registers at start-up.

#include "xenvironment.h"
#include "xkeymaterial.h"
#include "xutils.h"

#include <QByteArray>
#include <QString>

namespace ServerTesting {

inline void initialize()
{
    XEnvironment::initialize(
        QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0"));
    XS::setSecurityCode(XS::Server,
        QString::fromUtf8(reinterpret_cast<const char *>(XKeyMaterial::serverKey),
            qsizetype(sizeof(XKeyMaterial::serverKey))));
}

// A key of the generated server-key header, deciphered.
template <size_t N>
QByteArray decipher(const unsigned char (&enciphered)[N])
{
    return XS::decryptData(
        XS::Server, QByteArray(reinterpret_cast<const char *>(enciphered), qsizetype(N)));
}

} // namespace ServerTesting
