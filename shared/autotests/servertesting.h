#pragma once

// What the server tests share: the environment of a test program and the server key slot the
// program registers at start-up.

#include "xenvironment.h"
#include "xkeymaterial.h"
#include "xs.h"

#include "analyticstesting.h"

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

// One usable interface, so that the network context counts as accessible (tests that let the
// server region ask its geolocation service). True once the context follows.
inline bool fakeUsableInterface()
{
    AnalyticsTesting::FakeNetwork::install();
    return AnalyticsTesting::FakeNetwork::set(true);
}

// A key of the generated server-key header, deciphered.
template <size_t N>
QByteArray decipher(const unsigned char (&enciphered)[N])
{
    return XS::decryptData(
        XS::Server, QByteArray(reinterpret_cast<const char *>(enciphered), qsizetype(N)));
}

} // namespace ServerTesting
