#pragma once

#include "torvel_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

class XFileCachePrivate;

/*
 * Byte arrays kept in files of a cache folder, each under a text key and with an expiry time.
 * The expiry time is part of each file's name, so the index is rebuilt from the folder alone;
 * expired entries are deleted when the folder is scanned and when they are looked up.
 *
 * Not locked: an instance, the shared one included, serves one thread at a time.
 */
class TORVEL_EXPORT XFileCache
{
public:
    // Uses the folder "cache/file" in the application's home folder.
    XFileCache();
    ~XFileCache();

    XFileCache(const XFileCache &) = delete;
    XFileCache &operator=(const XFileCache &) = delete;

    // The process-wide instance, made on first use.
    static XFileCache *shared();

    QString cacheDirPath() const;
    // Switches to the folder (creating it) and scans it; nothing happens when the folder is
    // the current one, unless forced.
    void setCacheDirPath(const QString &path, bool force = false);
    // Rebuilds the index from the folder, deleting expired and superseded files.
    void init();

    // Replaces the key's entry. False when the file cannot be written; the key is then absent.
    bool insert(const QString &key, const QByteArray &data, const QDateTime &expiry);
    bool insert(const QString &key, const QByteArray &data, qint64 lifetimeMs);
    // False when the key is not in the cache.
    bool remove(const QString &key);
    // The absolute path of the key's file while it has not expired, else an empty text.
    QString getPath(const QString &key);
    // The key's bytes while it has not expired, else empty.
    QByteArray loadData(const QString &key);

private:
    std::unique_ptr<XFileCachePrivate> const d;
};
