/*
 * Stores the map of a QSettings file as a sealed, digest-checked stream. read() unseals the
 * device, decodes the stream and gives the map only when both steps succeed; write() encodes first
 * and seals after. Both start with the token, which is cached with the paths of unreadable files
 * in one process-wide state under a mutex. That state links the two: a failed read copies the raw
 * file aside or, when it can't, records its path, and write() refuses a recorded path.
 */
#include "xsettingsformat.h"

#include "xkeymaterial.h"
#include "xs.h"
#include "xsealreader.h"
#include "xsealwriter.h"

#include <QDataStream>
#include <QDebug>
#include <QFileDevice>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <openssl/evp.h>

namespace {

constexpr auto streamVersion = QDataStream::Qt_5_12;
constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

struct FormatState
{
    QMutex mutex;
    QString token;
    bool tokenReported = false;
    // Damaged files that could not be kept aside: they must not be replaced.
    QSet<QString> protectedPaths;
};

// QSettings calls write() on the thread that syncs.
thread_local quint64 writes = 0;

FormatState &state()
{
    static FormatState instance;
    return instance;
}

// Deciphered on first use; tried again later while the XS::Core key is not registered yet.
QString settingsToken()
{
    FormatState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.token.isEmpty()) {
        const QByteArray sealed(reinterpret_cast<const char *>(XKeyMaterial::settingsToken),
            qsizetype(sizeof(XKeyMaterial::settingsToken)));
        s.token = QString::fromUtf8(XS::decryptData(XS::Core, sealed));
        if (s.token.isEmpty() && !s.tokenReported) {
            s.tokenReported = true;
            qWarning("[FAIL] settings token is not available");
        }
    }
    return s.token;
}

// SHA-256 of the content, which finds damage that still deciphers and parses. OpenSSL's is
// several times faster than Qt's here.
QByteArray digest(QByteArrayView data)
{
    unsigned char result[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(data.data(), size_t(data.size()), result, &size, EVP_sha256(), nullptr))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(result), qsizetype(size));
}

QString filePath(QIODevice &device)
{
    const auto *file = qobject_cast<QFileDevice *>(&device);
    return file ? file->fileName() : QString();
}

// An empty result means failure, because even an empty map gives 40 bytes: a count of 4, the
// digest's length of 4 and its 32 bytes.
QByteArray encode(const QSettings::SettingsMap &map)
{
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setVersion(streamVersion);
        out << quint32(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out << it.key() << it.value();
            if (out.status() != QDataStream::Ok) {
                qWarning() << "[FAIL] settings value can't be stored:" << it.key();
                return QByteArray();
            }
        }
    }
    // Append makes this stream start behind the map bytes instead of over them. The digest is
    // taken before it writes, so it covers the map alone.
    QDataStream out(&data, QIODevice::WriteOnly | QIODevice::Append);
    out.setVersion(streamVersion);
    const QByteArray sum = digest(data);
    if (sum.isEmpty())
        return QByteArray();
    out << sum;
    return data;
}

bool decode(const QByteArray &data, QSettings::SettingsMap &map)
{
    map.clear();
    QDataStream in(data);
    in.setVersion(streamVersion);
    quint32 count = 0;
    in >> count;
    // The count comes from the file, so the loop also stops at the first failed read; a damaged
    // count can't make it run on.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        QVariant value;
        in >> key >> value;
        if (in.status() == QDataStream::Ok)
            map.insert(map.cend(), key, value);
    }
    if (in.status() != QDataStream::Ok) {
        map.clear();
        return false;
    }
    // A file that ends right after the map was written without the digest: it still opens.
    if (in.atEnd())
        return true;
    // Bytes the map took, which are what encode() had digested: 4 for an empty map.
    const qint64 mapSize = in.device()->pos();
    QByteArray sum;
    in >> sum;
    // Bytes after the digest are refused too. An empty sum is tested on its own, since digest()
    // returns an empty array when it fails and the two would compare equal.
    if (in.status() != QDataStream::Ok || !in.atEnd() || sum.isEmpty()
        || sum != digest(QByteArrayView(data).first(mapSize))) {
        map.clear();
        return false;
    }
    return true;
}

// Puts a copy of a file that did not read whole beside it, before QSettings' next write can
// replace it. A copy that is already there is not made (nor reported) again.
void keepDamagedFile(QIODevice &device)
{
    const QString path = filePath(device);
    if (path.isEmpty()) {
        qWarning("[FAIL] settings can't be read");
        return;
    }
    QByteArray content;
    // The reader has moved the position; the copy needs the raw file from its first byte.
    if (device.seek(0))
        content = device.readAll();
    const QString keptPath = path + QLatin1String(".bad");

    FormatState &s = state();
    QMutexLocker lock(&s.mutex);
    if (!content.isEmpty() && XS::loadData(keptPath) == content) {
        s.protectedPaths.remove(path);
        return;
    }
    QSaveFile kept(keptPath);
    bool ok = !content.isEmpty() && kept.open(QIODevice::WriteOnly);
    if (ok) {
        kept.setPermissions(privateFile);
        ok = kept.write(content) == content.size() && kept.commit();
    }
    if (ok) {
        s.protectedPaths.remove(path);
        qWarning() << "[FAIL] settings file can't be read, kept as:" << keptPath;
    } else {
        s.protectedPaths.insert(path);
        qWarning() << "[FAIL] settings file can't be read nor kept aside, it won't be replaced:"
                   << path;
    }
}

bool isProtected(const QString &path)
{
    FormatState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.protectedPaths.contains(path);
}

} // namespace

QString XSettingsFormat::extension()
{
    return QStringLiteral("xsettings");
}

QSettings::Format XSettingsFormat::format()
{
    static const QSettings::Format registered
        = QSettings::registerFormat(extension(), &read, &write, Qt::CaseSensitive);
    return registered;
}

bool XSettingsFormat::read(QIODevice &device, QSettings::SettingsMap &map)
{
    map.clear();
    const QString token = settingsToken();
    // Leaves before the file is touched: a missing key says nothing about the file, which must not
    // be kept aside as damaged.
    if (token.isEmpty())
        return false;
    XSealReader reader(&device, token);
    bool ok = reader.isValid();
    if (ok) {
        const QByteArray data = reader.readAll();
        // Asked after readAll(), because a cut or damaged payload shows only while it is read, and
        // readAll() still returns the bytes before it.
        ok = !reader.hasError() && decode(data, map);
    }
    if (!ok)
        keepDamagedFile(device);
    return ok;
}

bool XSettingsFormat::write(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QString token = settingsToken();
    if (token.isEmpty())
        return false;
    // QSaveFile names the final file, not its temporary one, so this path matches the one that
    // read() recorded.
    const QString path = filePath(device);
    if (!path.isEmpty() && isProtected(path)) {
        qWarning() << "[FAIL] damaged settings file is not replaced:" << path;
        return false;
    }
    const QByteArray data = encode(map);
    if (data.isEmpty())
        return false;
    // Narrowed before the seal's bytes go in, so that they don't sit in a file with wider
    // permissions meanwhile.
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        file->setPermissions(privateFile);
    XSealWriter writer(&device, token);
    if (!writer.isValid() || writer.write(data) != data.size())
        return false;
    writer.close();
    // close() writes the last block and can fail itself, so the first check is not enough.
    if (!writer.isValid())
        return false;
    ++writes;
    return true;
}

quint64 XSettingsFormat::writeCount()
{
    return writes;
}
