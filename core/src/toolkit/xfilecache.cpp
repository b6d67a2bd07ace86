/*
 * Keeps byte arrays as files and finds them through an in-memory index from key to absolute path.
 * setCacheDirPath() picks the folder and has init() fill the index from the file names alone,
 * without opening a file. insert() writes a file and then indexes it, while loadData() goes
 * through getPath(), which drops an entry found expired. The index and the folder must change
 * together, so each method that deletes an indexed file erases its entry too.
 */
#include "xfilecache.h"

#include "xenvironment.h"
#include "xs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

// The key is stored in hex: any key is then a safe file name inside the cache folder (no "/",
// "..", or "_"), and the expiry after the last "_" reads back whatever the key holds.
QString fileNameOf(const QString &key, qint64 expiryMs)
{
    // The key "a/b" expiring at 1000 gives "612f62_1000".
    return QStringLiteral("%1_%2").arg(QString::fromLatin1(key.toUtf8().toHex())).arg(expiryMs);
}

struct Entry
{
    QString key;
    qint64 expiryMs = 0;
};

// Lower case only, as toHex() writes it, and an even length, since each byte takes two digits. An
// empty text passes: it is the hex of an empty key, whose file is named "_1000", for example.
bool isLowerHex(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return text.size() % 2 == 0;
}

// False for a name that is not one of ours (no "_", or a key part that is not hex).
bool parseFileName(const QString &fileName, Entry *entry)
{
    const qsizetype split = fileName.lastIndexOf(QLatin1Char('_'));
    if (split < 0)
        return false;
    const QStringView hex = QStringView(fileName).left(split);
    if (!isLowerHex(hex))
        return false;
    entry->key = QString::fromUtf8(QByteArray::fromHex(hex.toLatin1()));
    // A piece that is not a number reads as 0: long expired.
    entry->expiryMs = QStringView(fileName).mid(split + 1).toLongLong();
    return true;
}

} // namespace

class XFileCachePrivate
{
public:
    QString dirPath;
    bool dirSet = false;
    QDir dir;
    QMap<QString, QString> index;
};

XFileCache::XFileCache() : d(std::make_unique<XFileCachePrivate>())
{
    setCacheDirPath(XEnvironment::homeDirPath() + QStringLiteral("/cache/file"));
}

XFileCache::~XFileCache() = default;

XFileCache *XFileCache::shared()
{
    static XFileCache instance;
    return &instance;
}

QString XFileCache::cacheDirPath() const
{
    return d->dirPath;
}

void XFileCache::setCacheDirPath(const QString &path, bool force)
{
    if (d->dirSet && d->dirPath == path && !force)
        return;
    // Emptied before init() runs, which takes a file whose key is already indexed for a superseded
    // one and deletes it.
    d->index.clear();
    d->dirPath = path;
    d->dirSet = true;
    d->dir = QDir(path);
    XS::makePath(d->dir.absolutePath());
    init();
}

void XFileCache::init()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Reversed name order puts the later of two expiry times with equally many digits first: of
    // "61_2000" and "61_1000" the scan meets "61_2000" first and keeps it, then deletes the other.
    // Names that don't parse are left alone.
    const QStringList names = d->dir.entryList(QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString &name : names) {
        Entry entry;
        if (!parseFileName(name, &entry))
            continue;
        const QString path = d->dir.absoluteFilePath(name);
        if (entry.expiryMs < now || d->index.contains(entry.key))
            QFile::remove(path);
        else
            d->index.insert(entry.key, path);
    }
}

bool XFileCache::insert(const QString &key, const QByteArray &data, const QDateTime &expiry)
{
    // The new expiry usually gives another file name, so writing alone would leave the old file
    // behind.
    remove(key);
    const QString path = d->dir.absoluteFilePath(fileNameOf(key, expiry.toMSecsSinceEpoch()));
    if (!XS::saveData(path, data))
        return false;
    d->index.insert(key, path);
    return true;
}

bool XFileCache::insert(const QString &key, const QByteArray &data, qint64 lifetimeMs)
{
    return insert(key, data, QDateTime::currentDateTimeUtc().addMSecs(lifetimeMs));
}

bool XFileCache::remove(const QString &key)
{
    const auto it = d->index.constFind(key);
    if (it == d->index.cend())
        return false;
    const QString path = it.value();
    d->index.erase(it);
    QFile::remove(path);
    return true;
}

QString XFileCache::getPath(const QString &key)
{
    const auto it = d->index.constFind(key);
    if (it == d->index.cend())
        return QString();
    Entry entry;
    if (!parseFileName(QFileInfo(it.value()).fileName(), &entry))
        return QString();
    if (QDateTime::currentMSecsSinceEpoch() <= entry.expiryMs)
        return it.value();
    // The file goes first: erasing the entry invalidates the iterator that holds its path.
    QFile::remove(it.value());
    d->index.erase(it);
    return QString();
}

QByteArray XFileCache::loadData(const QString &key)
{
    const QString path = getPath(key);
    if (path.isEmpty())
        return QByteArray();
    return XS::loadData(path);
}
