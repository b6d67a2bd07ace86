#pragma once

// What the asset-archive tests share: files on disk, md5sum as the digest oracle, policies.

#include "downloadtesting.h"
#include "environmenttesting.h"
#include "logcapture.h"
#include "processtesting.h"
#include "xenvironment.h"
#include "xs.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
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

// What every archive test starts with: private standard paths, the build's key for stored
// secrets, an environment of that name, collected log lines, and a network on 127.0.0.1 only.
inline void initialize(const QString &envName)
{
    QStandardPaths::setTestModeEnabled(true);
    registerCoreKey();
    XEnvironment::initialize(envName, envName.toLower(), QStringLiteral("1.0.0.0"));
    LogCapture::install();
    DownloadTesting::setAccessible(true);
}

} // namespace ArchiveTesting
