/*
 * Keeps an in-memory table of a folder's assets, filled from an XML catalogue, a JSON list or a
 * walk over the files, and answers lookups by relative path. Both loaders collect and check
 * entries before entering them, so a refused document adds nothing. Lookups go through get, which
 * also picks a variant by the current selectors; the resolve methods turn its result into a URL or
 * file name. Whatever changes the table is expected to empty the cached hash, which contentHash
 * rebuilds on demand. Saving moves the archive's base to its own folder, because the catalogue
 * then lies there.
 */
#include "xarchive.h"
#include "xinputfile.h"

#include "xenvironment.h"
#include "xlogger.h"
#include "xpolicy.h"
#include "xs.h"
#include "xsealreader.h"
#include "xxmlinput.h"
#include "xxmlreader.h"
#include "xxmlwriter.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QVersionNumber>
#include <QtEndian>

namespace {

const QLatin1String catalogueName("assets.xml");
const QLatin1String sealedCatalogueName("assets.xxml");
// A catalogue holds two levels; a document far beyond these costs seconds and memory to read.
constexpr int MaxCatalogueDepth = 64;
// Far above the attributes of an asset.
constexpr qsizetype MaxCatalogueAttributes = 256;

QUrl folderUrl(const QDir &folder)
{
    return XS::baseUrl(QUrl::fromLocalFile(folder.absolutePath()), true);
}

// An empty prefix stays empty, so it matches every path; "skin" becomes "skin/", which keeps it
// from matching "skin2/a.png".
QString withSlash(const QString &prefix)
{
    if (prefix.isEmpty() || prefix.endsWith(QLatin1Char('/')))
        return prefix;
    return prefix + QLatin1Char('/');
}

// An empty text passes because a digest is optional; otherwise exactly 32 hex digits in either
// case are required.
bool isMd5Text(const QString &md5)
{
    if (md5.isEmpty())
        return true;
    if (md5.size() != 32)
        return false;
    for (const QChar c : md5) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    return true;
}

// Why an entry of a catalogue document or list is refused; empty when it is acceptable.
QString entryFault(const XArchive::Asset &asset)
{
    if (!XArchive::isSafePath(asset.path))
        return QStringLiteral("unsafe path");
    if (!isMd5Text(asset.md5))
        return QStringLiteral("invalid md5");
    if (asset.size < 0)
        return QStringLiteral("negative size");
    return QString();
}

// The selector key of a variant path: its last segment starts with "{" and holds a "}".
bool variantKey(const QString &path, QString *key)
{
    // Without a slash lastIndexOf gives -1, so the segment starts at 0 and is the whole path. For
    // "img/{dpi}.png" the segment is "{dpi}.png" and the key is "dpi".
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!segment.startsWith(QLatin1Char('{')))
        return false;
    const qsizetype close = segment.indexOf(QLatin1Char('}'));
    if (close < 0)
        return false;
    *key = segment.mid(1, close - 1);
    return true;
}

void appendLittleEndian(QCryptographicHash &hash, qint64 value)
{
    char bytes[8];
    // The fixed byte order makes the hash independent of the host: 258 is fed as 02 01 00 00 00 00
    // 00 00.
    qToLittleEndian<qint64>(value, bytes);
    hash.addData(QByteArrayView(bytes, 8));
}

// Unreadable or missing numbers become 0, which save treats as unknown and leaves out.
int toInt(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

// State behind XArchive. The folder is set once by the constructor, while baseFolder and name move
// to wherever the catalogue in use was found or written.
class XArchivePrivate
{
public:
    QDir folder;
    QDir baseFolder;
    // Path from baseFolder to folder, used as the prefix of this archive's entries in the
    // catalogue; empty when both are the same folder.
    QString name;
    // Borrowed: the archive does not delete it, so it must outlive every load() and save() that
    // asks it for the token.
    XPolicy *policy = nullptr;
    // Empty means that contentHash must compute it again.
    QString cachedHash;
    // Maps a selector key to its suffixes, the preferred one first.
    QMap<QString, QStringList> selectors;
    // Owns the assets. Each key equals the path of its asset, and the sorted order is needed by
    // the variant lookup in get and gives save and contentHash a stable sequence.
    QMap<QString, XArchive::Asset *> assets;
};

XArchive::XArchive(XPolicy *policy, const QDir &baseFolder, const QString &name)
    : d(std::make_unique<XArchivePrivate>())
{
    d->baseFolder = baseFolder;
    d->name = name;
    d->policy = policy;
    // The name may span several levels; it is resolved against baseFolder here and the folder is
    // not recomputed later.
    d->folder = name.isEmpty() ? baseFolder : QDir(baseFolder.absoluteFilePath(name));
}

XArchive::~XArchive()
{
    clear();
}

QDir XArchive::folder() const
{
    return d->folder;
}

QDir XArchive::baseFolder() const
{
    return d->baseFolder;
}

QString XArchive::name() const
{
    return d->name;
}

XPolicy *XArchive::policy() const
{
    return d->policy;
}

// Gives the live table. The pointers in it stay owned by the archive and dangle after clear or
// after remove of their path.
const QMap<QString, XArchive::Asset *> &XArchive::assets() const
{
    return d->assets;
}

QMap<QString, QStringList> XArchive::selectors() const
{
    return d->selectors;
}

void XArchive::clear()
{
    // The map holds plain pointers, so the assets must be deleted before the map forgets them.
    // Folder, name and selectors are kept.
    qDeleteAll(d->assets);
    d->assets.clear();
    d->cachedHash.clear();
}

// Accepts a relative path whose segments are all real names. "a/../b", "a//b" and "a/" are
// refused, while "a..b" passes because dots count only as a whole segment.
bool XArchive::isSafePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // A scheme ("file:/etc/passwd") would resolve to a URL outside the folder.
    if (path.left(path.indexOf(QLatin1Char('/'))).contains(QLatin1Char(':')))
        return false;
    // Control characters and DEL are refused anywhere in the path.
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

// Finds or creates the entry for a path. Null comes back for an empty or refused path, so callers
// must check unless they have already tested the path.
XArchive::Asset *XArchive::assetRef(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    if (!isSafePath(path)) {
        qWarning().noquote() << "[FAIL] unsafe asset path:" << XLogger::excerpt(path);
        return nullptr;
    }
    // The reference is to the map's own slot: a missing key is inserted as null and filled at
    // once, so no null pointer stays in the table.
    Asset *&asset = d->assets[path];
    if (!asset) {
        asset = new Asset;
        asset->path = path;
    }
    return asset;
}

// Tries the exact path first, then the selector suffixes in order, then any stored variant. With
// suffixes "+2x" and "+1x" for "dpi", "{dpi}.png" finds "{dpi}.png+2x" before "{dpi}.png+1x".
XArchive::Asset *XArchive::get(const QString &path) const
{
    if (path.isEmpty())
        return nullptr;
    const auto exact = d->assets.constFind(path);
    if (exact != d->assets.constEnd())
        return exact.value();
    QString key;
    if (!variantKey(path, &key))
        return nullptr;
    const QStringList suffixes = d->selectors.value(key);
    // Suffixes are appended as they stand, so each must carry its own "+" to match a stored
    // variant.
    for (const QString &suffix : suffixes) {
        const auto found = d->assets.constFind(path + suffix);
        if (found != d->assets.constEnd())
            return found.value();
    }
    // No preferred variant exists. The keys are sorted, so lowerBound gives the first key not
    // below the path, and it counts if it continues the path with "+".
    const auto next = std::as_const(d->assets).lowerBound(path);
    if (next != d->assets.constEnd() && next.key().startsWith(path + QLatin1Char('+')))
        return next.value();
    return nullptr;
}

// Enters or refreshes one asset. With checkFile the file itself is consulted for size, digest and
// image dimensions; without it a given size and md5 are taken as they are.
XArchive::Asset *XArchive::update(const QString &path, const QString &type, const QUrl &url,
    qint64 size, const QString &md5, bool checkFile)
{
    Asset *asset = assetRef(path);
    if (!asset)
        return nullptr;
    bool changed = false;
    if (asset->path != path || asset->type != type) {
        asset->path = path;
        asset->type = type;
        changed = true;
    }
    // An asset without a usable URL is taken to lie in the archive folder under its own path.
    const QUrl location
        = url.isValid() ? url : QUrl::fromLocalFile(d->folder.absoluteFilePath(path));
    // The call stands before "|| changed" on purpose: the other way round, a change already noted
    // would skip the call.
    changed = updateFileInfo(asset, location, size, md5, checkFile) || changed;
    if (checkFile)
        changed = updateMetaData(asset) || changed;
    if (changed)
        d->cachedHash.clear();
    return asset;
}

XArchive::Asset *XArchive::update(const Asset *record, bool checkFile)
{
    if (!record)
        return nullptr;
    // The record may be this table's own entry. The copy keeps the arguments passed below from
    // changing while updateFileInfo clears fields of that entry.
    const Asset copy = *record;
    // Assigning the whole record first makes a valid URL equal to the stored one, so
    // updateFileInfo does not wipe the width, height, duration and preview just taken over.
    Asset *asset = assetRef(copy.path);
    if (!asset)
        return nullptr;
    *asset = copy;
    return update(copy.path, copy.type, copy.url, copy.size, copy.md5, checkFile);
}

// Deletes the asset, so pointers to it obtained earlier become invalid; an unknown path is
// ignored.
void XArchive::remove(const QString &path)
{
    const auto found = d->assets.constFind(path);
    if (found == d->assets.cend())
        return;
    delete found.value();
    d->assets.erase(found);
    // The hash named content that includes this asset.
    d->cachedHash.clear();
}

// Returns true when the content hash has to be dropped. A local file that does not exist keeps
// whatever the entry holds.
bool XArchive::updateFileInfo(
    Asset *asset, const QUrl &url, qint64 size, const QString &md5, bool checkFile)
{
    bool changed = false;
    // Size, digest, dimensions, preview and time describe the file at the old location, so a new
    // URL voids them all.
    if (asset->url != url) {
        asset->url = url;
        asset->md5.clear();
        asset->preview.clear();
        asset->size = 0;
        asset->width = 0;
        asset->height = 0;
        asset->duration = 0;
        asset->time = QDateTime();
        changed = true;
    }
    // Size and digest are both known, so the disk is not touched. True is returned even when the
    // values are unchanged, which costs a new hash at most.
    if (!checkFile && size > 0 && !md5.isEmpty()) {
        asset->md5 = md5;
        asset->size = size;
        return true;
    }
    if (!url.isLocalFile())
        return changed;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (info.exists()) {
        // An empty md5 differs from a stored one, so passing none discards the stored digest and
        // has it computed from the file below.
        if (info.size() != asset->size || md5 != asset->md5) {
            asset->size = info.size();
            asset->md5 = md5;
            changed = true;
        }
        asset->time = info.lastModified();
        if (asset->md5.isEmpty()) {
            asset->md5 = QString::fromLatin1(XS::md5OfFile(path));
            changed = true;
        }
    }
    return changed;
}

// Reads the dimensions of a local image. Other types are left alone, so their stored width, height
// and duration survive.
bool XArchive::updateMetaData(Asset *asset)
{
    if (!asset->url.isLocalFile())
        return false;
    const QString path = asset->url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (!((asset->width <= 0 && asset->duration <= 0) || info.lastModified() != asset->time))
        return false;
    if (!isImageType(asset->type))
        return false;
    // Asks for the size alone, without decoding the whole picture.
    QSize size = QImageReader(path).size();
    // The -1 values count as unknown: save omits them, and a later call tries to read the size
    // again.
    if (!size.isValid())
        size = QSize(-1, -1);
    asset->width = size.width();
    asset->height = size.height();
    asset->duration = 0;
    asset->preview.clear();
    return true;
}

// Copies the other archive's entries under a prefix: with "pkg", "a.png" is entered as
// "pkg/a.png". An entry already at that path is overwritten, and the URL is copied unchanged.
bool XArchive::merge(const QString &prefix, const QSharedPointer<XArchive> &other)
{
    if (!other || other->assets().isEmpty())
        return false;
    const QString head = withSlash(prefix);
    // A copy of the map, cheap through implicit sharing, keeps the loop valid if the other archive
    // is this one, whose table assetRef extends.
    const QMap<QString, Asset *> assets = other->assets();
    for (const Asset *source : assets) {
        // The copy is needed because with an empty prefix source and target can be the same
        // object.
        const Asset copy = *source;
        Asset *asset = assetRef(head + copy.path);
        if (!asset)
            continue;
        *asset = copy;
        asset->path = head + copy.path;
        if (!copy.preview.isEmpty())
            asset->preview = head + copy.preview;
    }
    d->cachedHash.clear();
    return true;
}

// Adds or refreshes an entry for each file found below the folder. Entries whose file has gone are
// not removed.
bool XArchive::scan(bool checkFile)
{
    static const QMimeDatabase mimeDatabase;
    const QString root = d->folder.absolutePath();
    QDirIterator it(
        root, QDir::Files | QDir::Readable | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        // The catalogues must be left out because save writes them into this same folder;
        // otherwise the archive would list its own catalogue and every save would alter its
        // content hash.
        if (name.startsWith(QLatin1Char('.')) || name == catalogueName
            || name == sealedCatalogueName || name.endsWith(QLatin1String(".qml"))
            || name.endsWith(QLatin1String(".qmlc")) || name.contains(QLatin1String(".qml.")))
            continue;
        const QString path = d->folder.relativeFilePath(file);
        QString type;
        // A type already known, for instance from a catalogue, wins over the guess of the MIME
        // database.
        if (const Asset *known = get(path))
            type = known->type;
        if (type.isEmpty())
            type = mimeDatabase.mimeTypeForFile(info).name();
        update(path, type, QUrl::fromLocalFile(file), info.size(), QString(), checkFile);
    }
    return true;
}

// Adds the listed assets to the present ones. One bad entry refuses the whole list, and nothing is
// entered until all have been checked.
bool XArchive::load(const QJsonArray &list)
{
    QList<Asset> entries;
    for (const QJsonValue &item : list) {
        const QJsonObject object = item.toObject();
        Asset asset;
        asset.path = object.value(QLatin1String("path")).toString();
        asset.url = QUrl(object.value(QLatin1String("download_url")).toString());
        asset.type = object.value(QLatin1String("type")).toString();
        const QJsonValue size = object.value(QLatin1String("size"));
        // The size may be a string or a number. A JSON number is read as a double, exact for whole
        // numbers up to 2^53, while a string keeps all 64 bits.
        asset.size = size.isString() ? size.toString().toLongLong() : qint64(size.toDouble());
        asset.md5 = object.value(QLatin1String("md5")).toString();
        asset.width = object.value(QLatin1String("width")).toInt();
        asset.height = object.value(QLatin1String("height")).toInt();
        asset.duration = object.value(QLatin1String("duration")).toInt();
        asset.preview = object.value(QLatin1String("thumbnail")).toString();
        // An entry without a path is skipped, not counted as a fault.
        if (asset.path.isEmpty())
            continue;
        const QString fault = entryFault(asset);
        if (!fault.isEmpty()) {
            qWarning().noquote() << "[FAIL] refused assets json," << fault << "in"
                                 << XLogger::excerpt(asset.path);
            return false;
        }
        entries.append(asset);
    }
    for (const Asset &asset : std::as_const(entries))
        update(&asset, false);
    return true;
}

// Adds the catalogue entries that lie under the prefix, with the prefix cut off. Existing entries
// are not cleared here; the callers in this class do that first.
bool XArchive::load(XXmlReader *source, const QUrl &baseUrl, const QString &prefix)
{
    // Read whole and looked over before parsing: QXmlStreamReader's work grows with the square
    // of one element's attributes.
    XXmlInput::Bounds bounds;
    bounds.bytes = MaxCatalogueBytes;
    bounds.depth = MaxCatalogueDepth;
    bounds.attributes = MaxCatalogueAttributes;
    XXmlInput input(source->device(), bounds);
    if (!input.isAccepted()) {
        qWarning().noquote() << "[FAIL] assets xml error:" << input.refusal();
        return false;
    }
    // A seal that broke off has given only what came before the damage.
    if (!source->isValid()) {
        qWarning().noquote() << "[FAIL] assets xml error: could not be read:"
                             << source->device()->errorString();
        return false;
    }
    // Parsing continues on the reader of input, since the source's device has already been read
    // through.
    QXmlStreamReader *reader = &input.reader();
    if (!reader->readNextStartElement()
        || (reader->name() != QLatin1String("assets")
            && reader->name() != QLatin1String("archive"))) {
        qWarning("[FAIL] assets xml does not contain assets or archive tag");
        return false;
    }
    const QVersionNumber version
        = QVersionNumber::fromString(reader->attributes().value(QLatin1String("version")));
    // The match is exact: a missing version gives a null number, and "2" or "2.0.1" is refused as
    // well.
    if (version != QVersionNumber(2, 0)) {
        qWarning("[FAIL] incompatible assets version (expect 2.0 ~ 2.0)");
        return false;
    }

    // Read whole before anything is entered: a refused document leaves the archive as it was.
    QList<Asset> entries;
    while (reader->readNextStartElement()) {
        if (reader->name() != QLatin1String("asset")) {
            reader->skipCurrentElement();
            continue;
        }
        // Copied before the element is skipped, because skipping moves the reader on and its
        // attributes are replaced.
        const QXmlStreamAttributes attributes = reader->attributes();
        reader->skipCurrentElement();
        if (reader->hasError())
            break;
        const QString written = attributes.value(QLatin1String("path")).toString();
        // With the prefix "skin/", "skin/a.png" becomes "a.png" and "other/b.png" is passed over
        // without being checked.
        if (!prefix.isEmpty() && !written.startsWith(prefix))
            continue;
        Asset asset;
        asset.path = written.mid(prefix.size());
        if (asset.path.isEmpty())
            continue;
        asset.type = attributes.value(QLatin1String("type")).toString();
        bool ok = false;
        asset.size = attributes.value(QLatin1String("size")).toLongLong(&ok, 10);
        if (!ok)
            asset.size = 0;
        asset.md5 = attributes.value(QLatin1String("md5")).toString();
        asset.width = toInt(attributes.value(QLatin1String("width")));
        asset.height = toInt(attributes.value(QLatin1String("height")));
        asset.duration = XS::toDuration(attributes.value(QLatin1String("duration")));
        asset.preview = attributes.value(QLatin1String("preview")).toString();
        if (attributes.hasAttribute(QLatin1String("source"))) {
            asset.url = XS::resolveUrl(
                QUrl(attributes.value(QLatin1String("source")).toString(), QUrl::TolerantMode),
                baseUrl);
        } else {
            // The uncut path is used because the base URL belongs to the catalogue's folder, not
            // to the folder the prefix leads to.
            asset.url = XS::resolveUrl(written, baseUrl);
        }
        const QString fault = entryFault(asset);
        if (!fault.isEmpty()) {
            qWarning().noquote() << "[FAIL] refused assets xml," << fault << "in"
                                 << XLogger::excerpt(written);
            return false;
        }
        entries.append(asset);
    }
    if (reader->hasError()) {
        // A cut or damaged catalogue would read as one that lacks assets.
        qWarning().noquote() << "[FAIL] assets xml error:" << input.readerError();
        return false;
    }

    for (const Asset &entry : std::as_const(entries)) {
        // Never null here: entryFault has put the path through the same test as assetRef. For a
        // path listed twice the later entry wins.
        Asset *asset = assetRef(entry.path);
        // The catalogue carries no time, so the known one is kept unless a local file supplies it
        // below.
        const QDateTime time = asset->time;
        *asset = entry;
        asset->time = time;
        if (entry.url.isLocalFile()) {
            const QString local = entry.url.toLocalFile();
            if (!local.endsWith(QLatin1String(".holder")))
                asset->time = QFileInfo(local).lastModified();
        }
    }
    if (!entries.isEmpty())
        d->cachedHash.clear();
    return true;
}

// Empty bytes with fault untouched mean that the unsealed file is absent; on a refusal fault holds
// the reason. The caller should therefore clear fault beforehand, and it must not be null.
QByteArray XArchive::readJsonCatalogue(
    const QString &path, const QString &token, bool sealed, QString *fault)
{
    constexpr qint64 Max = MaxCatalogueBytes;
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(Max);
    QByteArray bytes;
    if (sealed) {
        XSealReader reader(path, token, Max);
        // Asking for one byte beyond the limit makes an oversized document show itself in the size
        // test below instead of being cut silently.
        bytes = reader.read(Max + 1);
        if (reader.hasError()) {
            *fault = QStringLiteral("could not be read: ") + reader.errorString();
            return QByteArray();
        }
    } else {
        const XInputFile input = XInputFile::open(path, Max);
        if (input.status == XInputFile::Status::Absent)
            return QByteArray();
        if (input.status == XInputFile::Status::Refused) {
            *fault = QStringLiteral("could not be read: ") + input.reason;
            return QByteArray();
        }
        if (input.device->size() > Max) {
            *fault = tooLarge;
            return QByteArray();
        }
        bytes = input.device->read(Max + 1);
    }
    // Still needed after the size test above, as the sealed branch has no such test and a plain
    // file can grow before it is read.
    if (bytes.size() > Max) {
        *fault = tooLarge;
        return QByteArray();
    }
    return bytes;
}

bool XArchive::load(XXmlReader *reader, const QUrl &baseUrl)
{
    // The old entries go before the document is looked at, so a failed load leaves the archive
    // empty.
    clear();
    const QUrl base = baseUrl.isValid() ? baseUrl : folderUrl(d->baseFolder);
    return load(reader, base, withSlash(d->name));
}

// Looks for a catalogue in baseFolder and, if asked, in the two folders above it. For baseFolder
// "/a/b" and name "c" the prefixes are "c/" in "/a/b", "b/c/" in "/a" and "a/b/c/" in "/".
bool XArchive::load(bool searchParents)
{
    QDir candidate = d->baseFolder;
    QString prefix = d->name;
    const int candidates = searchParents ? 3 : 1;
    for (int i = 0; i < candidates; ++i) {
        // The sealed catalogue takes precedence; the plain one is considered when the sealed one
        // is absent and the policy allows it.
        QString file = candidate.absoluteFilePath(sealedCatalogueName);
        if (!QFileInfo::exists(file) && d->policy->allowUnencrypted())
            file = candidate.absoluteFilePath(catalogueName);
        if (QFileInfo::exists(file)) {
            XXmlReader reader(file, d->policy->privateToken(), MaxCatalogueBytes);
            // A catalogue that breaks the policy or cannot be opened ends the search and leaves
            // the present entries untouched; the parents are not tried in its place.
            if (d->policy->allowPrivateOnly() && !reader.isPrivate()) {
                qWarning() << "[FAIL] only accept private assets:" << file;
                return false;
            }
            if (!reader.isValid()) {
                qWarning() << "[FAIL] fail to load assets:" << file;
                return false;
            }
            clear();
            prefix = withSlash(prefix);
            // If the document is refused here, the search goes on in the parent with a table that
            // is already empty.
            if (load(&reader, folderUrl(candidate), prefix)) {
                d->baseFolder = candidate;
                d->name = prefix;
                return true;
            }
        }
        // At the root the parent is the folder itself, which ends the climb.
        const QString parent = QFileInfo(candidate.absolutePath()).absolutePath();
        if (parent == candidate.absolutePath())
            break;
        candidate = QDir(parent);
        // The prefix is measured from the fixed archive folder, so it grows by one level with each
        // step up.
        prefix = candidate.relativeFilePath(d->folder.absolutePath());
    }
    return false;
}

bool XArchive::save(XXmlWriter *writer, bool withoutSources)
{
    const QUrl base = folderUrl(d->folder);
    writer->writeStartElement(QStringLiteral("assets"));
    writer->writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    for (const Asset *asset : std::as_const(d->assets)) {
        writer->writeStartElement(QStringLiteral("asset"));
        writer->writeAttribute(QStringLiteral("path"), asset->path);
        writer->writeAttribute(QStringLiteral("type"), asset->type);
        // Unknown values are left out here and below; the loader reads a missing number as 0 and a
        // missing text as empty.
        if (asset->size > 0)
            writer->writeAttribute(QStringLiteral("size"), QString::number(asset->size));
        if (!asset->md5.isEmpty())
            writer->writeAttribute(QStringLiteral("md5"), asset->md5);
        if (asset->width > 0)
            writer->writeAttribute(QStringLiteral("width"), QString::number(asset->width));
        if (asset->height > 0)
            writer->writeAttribute(QStringLiteral("height"), QString::number(asset->height));
        if (asset->duration > 0)
            writer->writeAttribute(QStringLiteral("duration"), XS::formatDuration(asset->duration));
        if (!asset->preview.isEmpty())
            writer->writeAttribute(QStringLiteral("preview"), asset->preview);
        if (!withoutSources && asset->url.isValid()) {
            // The source is written when it differs from the path. Otherwise it would be
            // redundant, because the loader resolves the path itself when there is no source.
            const QString source = XS::relativeUrl(asset->url, base).toString();
            if (source != asset->path)
                writer->writeAttribute(QStringLiteral("source"), source);
        }
        writer->writeEndElement();
    }
    writer->writeEndElement();
    return true;
}

bool XArchive::save()
{
    // The policy decides the file name, and the loader looks for these same two names.
    const QString fileName = d->policy->encrypted() ? sealedCatalogueName : catalogueName;
    XXmlWriter writer(d->folder.absoluteFilePath(fileName), d->policy->privateToken());
    writer.writeStartDocument();
    save(&writer, false);
    writer.writeEndDocument();
    if (!writer.commit())
        return false;
    // The entries were written relative to folder, so after a successful commit the catalogue is
    // read from there without a prefix. A failed commit leaves both fields as they were.
    d->baseFolder = d->folder;
    d->name.clear();
    return true;
}

// Names the selected content by digest, size and file time, so touching a file can change the
// result even if its bytes stay the same.
QString XArchive::contentHash()
{
    if (!d->cachedHash.isEmpty())
        return d->cachedHash;
    // An empty archive is filled from disk first, and this writes a catalogue into the folder as a
    // side effect.
    if (d->assets.isEmpty()) {
        scan(false);
        save();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const Asset *asset : std::as_const(d->assets)) {
        // Variants that the current selectors pass over must not influence the hash.
        if (!isSelected(asset))
            continue;
        if (!asset->md5.isEmpty())
            hash.addData(asset->md5.toUtf8());
        appendLittleEndian(hash, asset->size);
        // An asset without a known time contributes -1, keeping every record at a fixed width
        // after the digest.
        appendLittleEndian(hash, asset->time.isValid() ? asset->time.toMSecsSinceEpoch() : -1);
    }
    d->cachedHash = XS::makeName(hash.result());
    return d->cachedHash;
}

void XArchive::setSelectors(const QMap<QString, QStringList> &selectors)
{
    d->selectors = selectors;
    // The selectors decide which variants are hashed, so the old hash no longer applies.
    d->cachedHash.clear();
}

QMap<QString, QStringList> XArchive::deviceSelectors()
{
    // Computed once per process, so later changes of the device settings are not seen. If
    // "asset.selectors" is "dpi lang", the suffix lists come from "asset.selector.dpi" and
    // "asset.selector.lang".
    static const QMap<QString, QStringList> selectors = [] {
        QMap<QString, QStringList> result;
        const QStringList keys = XEnvironment::varDeviceChoice(QStringLiteral("asset.selectors"))
                                     .toString()
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &key : keys) {
            result.insert(key,
                XEnvironment::varDeviceChoice(QLatin1String("asset.selector.") + key)
                    .toString()
                    .split(QLatin1Char(' '), Qt::SkipEmptyParts));
        }
        return result;
    }();
    return selectors;
}

// Tells whether an asset is the variant that lookups would return. Without selectors, and for
// paths without a "{" segment or a "+", the answer is yes.
bool XArchive::isSelected(const Asset *asset) const
{
    if (d->selectors.isEmpty())
        return true;
    const QString &path = asset->path;
    if (!path.startsWith(QLatin1Char('{')) && !path.contains(QLatin1String("/{")))
        return true;
    const qsizetype plus = path.lastIndexOf(QLatin1Char('+'));
    if (plus < 0)
        return true;
    // For "{dpi}.png+1x" the lookup of "{dpi}.png" must lead back to this very object; if it gives
    // the "+2x" variant, this one is not selected.
    return get(path.left(plus)) == asset;
}

// An unknown path still yields a file URL in the folder; whether the file exists is not checked.
QUrl XArchive::resolveUrl(const QString &path) const
{
    if (path.isEmpty())
        return QUrl();
    const Asset *asset = get(path);
    if (asset && asset->url.isValid()) {
        if (!asset->url.isRelative())
            return asset->url;
        // The path is fully decoded because it serves as a file name: "a%20b.png" must become "a
        // b.png".
        return QUrl::fromLocalFile(d->folder.absoluteFilePath(asset->url.path(QUrl::FullyDecoded)));
    }
    return QUrl::fromLocalFile(d->folder.absoluteFilePath(path));
}

QString XArchive::resolveLocalFile(const QString &path) const
{
    if (path.isEmpty())
        return QString();
    const Asset *asset = get(path);
    if (asset && asset->url.isValid()) {
        if (asset->url.isRelative())
            return d->folder.absoluteFilePath(asset->url.path(QUrl::FullyDecoded));
        if (asset->url.isLocalFile())
            return asset->url.toLocalFile();
        // A remote asset has no local file, so the answer is empty instead of a guess inside the
        // folder.
        return QString();
    }
    return d->folder.absoluteFilePath(path);
}

QString XArchive::resolveQml(const QJsonValue &value) const
{
    const QString text = XS::optString(value);
    if (text.isEmpty())
        return QString();
    const Asset *asset = get(text);
    if (asset && asset->url.isValid())
        return asset->url.toString();
    // Text with a scheme, such as "qrc:/Main.qml", is already complete and passes through
    // unchanged.
    if (!QUrl(text).isRelative())
        return text;
    return QUrl::fromLocalFile(d->folder.absoluteFilePath(text)).toString();
}

bool XArchive::isImageType(const QString &type)
{
    // MNG is an animated image format despite its video type; isVideoType excludes it, so no type
    // counts as both.
    return type.startsWith(QLatin1String("image/")) || type == QLatin1String("video/x-mng");
}

bool XArchive::isAudioType(const QString &type)
{
    return type.startsWith(QLatin1String("audio/"));
}

bool XArchive::isVideoType(const QString &type)
{
    return (type.startsWith(QLatin1String("video/")) && type != QLatin1String("video/x-mng"))
        || type.startsWith(QLatin1String("application/vnd.rn-realmedia"));
}

bool XArchive::isFontType(const QString &type)
{
    return type.startsWith(QLatin1String("application/x-font-"))
        || type.startsWith(QLatin1String("application/font-"))
        || type.startsWith(QLatin1String("font/"));
}

bool XArchive::isSharableAsset(const QString &path, const QString &type)
{
    // Preview pictures are excluded whatever their type. The slash in the comparison means
    // "a/preview.png" is excluded but "a/mypreview.png" is not.
    for (const QLatin1String name :
        {QLatin1String("preview.png"), QLatin1String("preview_s.png")}) {
        if (path == name || path.endsWith(QLatin1Char('/') + name))
            return false;
    }
    return isImageType(type) || isVideoType(type) || isAudioType(type) || isFontType(type);
}
