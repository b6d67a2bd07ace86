#pragma once

#include "torvel_export.h"

#include <QDateTime>
#include <QDir>
#include <QEnableSharedFromThis>
#include <QJsonArray>
#include <QJsonValue>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>
#include <QUrl>

#include <memory>

class XPolicy;
class XXmlReader;
class XXmlWriter;
class XArchivePrivate;

/*
 * The catalogue of an asset folder: one record per file, keyed by its path relative to folder().
 * Stored in the folder as "assets.xml", or sealed as "assets.xxml" when the policy encrypts.
 *
 * Asset paths decide where files are written and deleted, and catalogues come from servers: a
 * path that is absolute, has a scheme (a ":" before the first "/"), has an empty, "." or ".."
 * segment or holds a control character is refused wherever it would enter the catalogue, and a
 * catalogue document or list holding such a path, a malformed md5 or a negative size is refused
 * whole. So is a catalogue document or JSON list over MaxCatalogueBytes (16 MiB, before it is
 * parsed), a document nested deeper than 64 elements or one whose reading broke off.
 *
 * A variant path ends in a segment "{key}..."; its variants are stored under the path followed
 * by a suffix, and the selectors choose among them.
 *
 * Used by one thread at a time; takes no locks.
 */
class TORVEL_EXPORT XArchive : public QEnableSharedFromThis<XArchive>
{
public:
    struct Asset
    {
        QString path; // relative to folder(), "/"-separated
        QString type; // MIME type name
        qint64 size = 0;
        QString md5; // lower-case hexadecimal, or empty
        int width = 0;
        int height = 0;
        qint64 duration = 0; // ms
        QString preview;
        QUrl url; // a local file, or where to download the content
        QDateTime time; // modification time of the local file when last examined
    };

    // A catalogue far beyond this costs seconds and memory to read, as XML or as JSON.
    static constexpr qint64 MaxCatalogueBytes = 16 * 1024 * 1024;

    // folder() is baseFolder joined with name, or baseFolder for an empty name. The policy is
    // not owned and must outlive the archive.
    XArchive(XPolicy *policy, const QDir &baseFolder, const QString &name = QString());
    ~XArchive();

    XArchive(const XArchive &) = delete;
    XArchive &operator=(const XArchive &) = delete;

    QDir folder() const;
    QDir baseFolder() const;
    QString name() const;
    XPolicy *policy() const;
    // Path -> asset, in path order; owned by the archive.
    const QMap<QString, Asset *> &assets() const;
    QMap<QString, QStringList> selectors() const;

    void clear();
    // The asset of the path, made when missing; null for an empty or unsafe path.
    Asset *assetRef(const QString &path);
    // The asset of the path, or the chosen variant of a variant path; null when none.
    Asset *get(const QString &path) const;
    Asset *update(const QString &path, const QString &type, const QUrl &url, qint64 size,
        const QString &md5, bool checkFile);
    // Copies every field of the record, then refreshes it like the form above.
    Asset *update(const Asset *asset, bool checkFile);
    void remove(const QString &path);
    // Copies the other archive's assets under prefix + "/"; false when it has none.
    bool merge(const QString &prefix, const QSharedPointer<XArchive> &other);
    // Enters every file below folder() (hidden names, catalogue and QML files left out).
    bool scan(bool checkFile);

    // A JSON asset list; false, with nothing entered, when an entry is unsafe.
    bool load(const QJsonArray &list);
    // A catalogue document; only assets under prefix, with the prefix cut off. False, with
    // nothing entered, for a wrong root or version, an unreadable document or an unsafe entry.
    // The reader's device is read first, from where it stands to its end (XXmlInput); a document
    // over 16 MiB, nested deeper than 64 elements, with more than 256 attributes on one element,
    // a document type declaration or an encoding XXmlInput does not read is refused before it is
    // parsed, and so is one whose device failed part-way (a damaged seal) or a reader that is
    // not valid.
    bool load(XXmlReader *reader, const QUrl &baseUrl, const QString &prefix);
    bool load(XXmlReader *reader, const QUrl &baseUrl);
    // Finds the catalogue file in baseFolder() (with searchParents, also in its parent and the
    // parent's parent) and reads it.
    bool load(bool searchParents);

    // The bytes of a JSON catalogue's local copy, through the seal when `sealed`; empty with
    // `fault` set when there are more than MaxCatalogueBytes, the seal broke off or the path is
    // not a file that can be read (a FIFO, a resource that does not unpack). A file that is not
    // there reads as empty, without a fault.
    static QByteArray readJsonCatalogue(
        const QString &path, const QString &token, bool sealed, QString *fault);

    bool save(XXmlWriter *writer, bool withoutSources);
    // Writes the catalogue file into folder().
    bool save();

    // A short name that changes when the chosen content changes.
    QString contentHash();
    void setSelectors(const QMap<QString, QStringList> &selectors);
    // From "asset.selectors" and "asset.selector.<key>" of the environment; computed once.
    static QMap<QString, QStringList> deviceSelectors();
    bool isSelected(const Asset *asset) const;

    QUrl resolveUrl(const QString &path) const;
    QString resolveLocalFile(const QString &path) const;
    QString resolveQml(const QJsonValue &value) const;

    static bool isImageType(const QString &type);
    static bool isAudioType(const QString &type);
    static bool isVideoType(const QString &type);
    static bool isFontType(const QString &type);
    static bool isSharableAsset(const QString &path, const QString &type);
    // Whether a path may name a file below a folder (see above).
    static bool isSafePath(const QString &path);

    bool updateMetaData(Asset *asset);
    bool updateFileInfo(
        Asset *asset, const QUrl &url, qint64 size, const QString &md5, bool checkFile);

private:
    std::unique_ptr<XArchivePrivate> const d;
};

using XArchivePtr = QSharedPointer<XArchive>;
