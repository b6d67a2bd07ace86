#pragma once

// What the server tests share: the environment of a test program and the server key slot the
// program registers at start-up.

#include "xenvironment.h"
#include "xkeymaterial.h"
#include "xnetworkcontext.h"
#include "xutils.h"

#include <QHostAddress>
#include <QNetworkInterface>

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
// server region ask its geolocation service).
inline void fakeUsableInterface()
{
    XNetworkContext::instance()->setInterfaceSource([] {
        XNetworkContext::InterfaceInfo eth;
        eth.name = QStringLiteral("eth0");
        eth.humanReadableName = QStringLiteral("eth0");
        eth.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
        eth.addresses = {QHostAddress(QStringLiteral("192.0.2.10"))};
        return QList<XNetworkContext::InterfaceInfo>{eth};
    });
    XNetworkContext::instance()->updateStatusLater(0);
}

// A key of the generated server-key header, deciphered.
template <size_t N>
QByteArray decipher(const unsigned char (&enciphered)[N])
{
    return XS::decryptData(
        XS::Server, QByteArray(reinterpret_cast<const char *>(enciphered), qsizetype(N)));
}

} // namespace ServerTesting
