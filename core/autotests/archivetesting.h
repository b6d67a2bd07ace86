#pragma once

// What the asset-archive tests share: files on disk, md5sum as the digest oracle, policies.

#include "environmenttesting.h"
#include "processtesting.h"
#include "xnetworkcontext.h"
#include "xutils.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTest>

namespace ArchiveTesting {

// The MD5 that md5sum computes for the file; empty when it cannot.
inline QString md5sum(const QString &path)
{
    const ProcessTesting::Run run
        = ProcessTesting::run(QStringLiteral("md5sum"), {QStringLiteral("--"), path});
    if (run.exitCode != 0)
        return QString();
    return QString::fromLatin1(run.output.left(32));
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return XS::saveData(path, data);
}

inline bool writePng(const QString &path, int width, int height, QRgb colour = 0xff3366cc)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// Stored secrets (policies) decipher with the build's key.
inline void registerCoreKey()
{
    XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
}

// The network context sees one running interface, or none: downloads go to 127.0.0.1 only,
// whatever the machine's own network.
inline void setAccessible(bool accessible)
{
    XNetworkContext *context = XNetworkContext::instance();
    context->setInterfaceSource([accessible] {
        QList<XNetworkContext::InterfaceInfo> list;
        if (accessible) {
            XNetworkContext::InterfaceInfo info;
            info.name = QStringLiteral("test0");
            info.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
            info.addresses.append(QHostAddress(QStringLiteral("192.0.2.10")));
            list.append(info);
        }
        return list;
    });
    context->updateStatusLater(0);
    QTRY_COMPARE(context->isAccessible(), accessible);
}

} // namespace ArchiveTesting
