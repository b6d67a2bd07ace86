// TorvelContext: URL, file, folder-listing, colour, value and object helpers for QML.

#include "torvelcontext.h"
#include "torvelcontext_p.h"

#include "xplatform.h"
#include "xqml.h"
#include "xs.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSelector>
#include <QPointF>
#include <QQmlComponent>
#include <QRectF>
#include <QRegularExpression>
#include <QSizeF>
#include <QStorageInfo>
#include <QUrlQuery>

namespace {

// A loosely typed pair: a value of type T, else the first two parts of its text.
template <typename T>
QVariant asPair(const QVariant &v, QChar separator)
{
    // A value that QVariant can convert by itself, a QPoint to a QPointF for instance, skips the
    // text route below.
    if (v.canConvert<T>())
        return QVariant::fromValue(v.value<T>());
    const QStringList parts = v.toString().split(separator);
    // Parts after the second are ignored, so "1,2,3" gives the pair 1 and 2. With fewer than two
    // parts the result is an invalid QVariant, which QML sees as undefined.
    if (parts.size() < 2)
        return {};
    return QVariant::fromValue(T(parts.at(0).toDouble(), parts.at(1).toDouble()));
}

} // namespace

QString TorvelContext::urlPath(const QUrl &url) const
{
    return url.path(QUrl::FullyDecoded);
}

// Cuts the decoded path at its last slash and drops that slash: "/a/b/c.txt" gives "/a/b". A path
// that ends in a slash loses just that slash, so "/a/b/" gives "/a/b" as well.
QString TorvelContext::urlParentPath(const QUrl &url) const
{
    const QString path = urlPath(url);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("/") : path.left(slash);
}

// Takes the last part of what urlParentPath() returns: "/a/b/c.txt" has the parent "/a/b" and so
// the name "b".
QString TorvelContext::urlParentName(const QUrl &url) const
{
    if (!urlPath(url).contains(QLatin1Char('/')))
        return QString();
    const QString parent = urlParentPath(url);
    return parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TorvelContext::urlFileName(const QUrl &url, bool withSuffix) const
{
    const QString name = url.fileName(QUrl::FullyDecoded);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 starts a hidden file's name and not a suffix, so ".profile" stays whole.
    // The cut is at the last dot: "archive.tar.gz" becomes "archive.tar".
    return withSuffix || dot <= 0 ? name : name.left(dot);
}

QString TorvelContext::urlFileSuffix(const QUrl &url) const
{
    const QString name = url.fileName(QUrl::FullyDecoded);
    return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
}

QString TorvelContext::urlScheme(const QUrl &url) const
{
    return url.scheme();
}

// Parts that the URL lacks get no key, so a caller tests for the key and not for an empty value.
// The path is the exception: it is present even when empty.
QVariantMap TorvelContext::urlParse(const QUrl &url) const
{
    QVariantMap parts;
    auto add = [&parts](const char *key, const QString &value) {
        if (!value.isEmpty())
            parts.insert(QLatin1String(key), value);
    };
    add("scheme", url.scheme());
    add("host", url.host(QUrl::FullyDecoded));
    add("username", url.userName(QUrl::FullyDecoded));
    add("password", url.password(QUrl::FullyDecoded));
    add("fragment", url.fragment());
    // QUrl reports -1 when the URL names no port. The usual port of the scheme is not filled in.
    if (url.port() != -1)
        parts.insert(QStringLiteral("port"), url.port());
    parts.insert(QStringLiteral("path"), url.path(QUrl::FullyDecoded));
    // A bare "?" counts as a query too and gives an empty map here.
    if (url.hasQuery())
        parts.insert(QStringLiteral("query"), urlQuery(url));
    return parts;
}

QVariantMap TorvelContext::urlQuery(const QUrl &url) const
{
    QVariantMap items;
    const auto pairs = QUrlQuery(url).queryItems(QUrl::PrettyDecoded);
    // The map holds one value per key, so a repeated key keeps its last value: "a=1&a=2" gives 2
    // for "a".
    for (const auto &[key, value] : pairs)
        items.insert(key, value);
    return items;
}

// A URL that is not a local file comes back as its full text instead of an empty string, so the
// result is not in every case a path.
QString TorvelContext::urlToLocalFile(const QUrl &url, bool withNativeSeparator) const
{
    if (!url.isLocalFile())
        return url.toString();
    return withNativeSeparator ? QDir::toNativeSeparators(url.toLocalFile()) : url.toLocalFile();
}

QUrl TorvelContext::urlFromLocalFile(const QString &path) const
{
    return QUrl::fromLocalFile(path);
}

QUrl TorvelContext::urlFromUserInput(const QString &input) const
{
    return QUrl::fromUserInput(input);
}

QUrl TorvelContext::urlResolved(const QUrl &url, const QString &relativePath) const
{
    return XS::resolveUrl(relativePath, url);
}

QUrl TorvelContext::urlSelect(const QUrl &url) const
{
    // The selector is held by a guarded pointer: one that was not set, or has been destroyed,
    // leaves the URL unchanged.
    return d->fileSelector ? d->fileSelector->selector()->select(url) : url;
}

QString TorvelContext::urlVolumeName(const QUrl &url) const
{
    return url.isLocalFile() ? QStorageInfo(url.toLocalFile()).displayName() : url.host();
}

QString TorvelContext::urlMimeType(const QUrl &url) const
{
    return d->mimeDatabase.mimeTypeForUrl(url).name();
}

qint64 TorvelContext::urlFileSize(const QUrl &url) const
{
    const QString path = XS::resolveLocalFile(url);
    // -1 means that the URL led to no local path. For a path without a file QFileInfo reports 0,
    // so 0 alone does not prove that an empty file is there.
    return path.isEmpty() ? -1 : QFileInfo(path).size();
}

bool TorvelContext::urlFileExists(const QUrl &url) const
{
    const QString path = XS::resolveLocalFile(url);
    // A folder counts as existing too, since the test does not ask for the kind of entry.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool TorvelContext::urlFileCopy(const QUrl &oldUrl, const QUrl &newUrl) const
{
    const QString from = XS::resolveLocalFile(oldUrl);
    const QString to = XS::resolveLocalFile(newUrl);
    // QFile::copy() does not overwrite, so an existing target makes this return false. Both URLs
    // must resolve to local paths before the disk is touched.
    return !from.isEmpty() && !to.isEmpty() && QFile::copy(from, to);
}

bool TorvelContext::urlFileRename(const QUrl &oldUrl, const QUrl &newUrl) const
{
    const QString from = XS::resolveLocalFile(oldUrl);
    const QString to = XS::resolveLocalFile(newUrl);
    // As with copying, an existing target is kept and makes the call return false.
    return !from.isEmpty() && !to.isEmpty() && QFile::rename(from, to);
}

bool TorvelContext::urlFileDelete(const QUrl &url) const
{
    const QString path = XS::resolveLocalFile(url);
    return !path.isEmpty() && QFile::remove(path);
}

QString TorvelContext::urlFileContent(const QUrl &url) const
{
    const QString path = XS::resolveLocalFile(url);
    if (path.isEmpty())
        return QString();
    const QByteArray data = XS::loadData(path);
    // An unresolved URL gives a null string and empty data gives an empty but non-null one, so C++
    // callers can tell the two apart with isNull().
    return data.isEmpty() ? QStringLiteral("") : QString::fromUtf8(data);
}

QUrl TorvelContext::urlAdjusted(const QUrl &url, bool removeQuery, bool removeFragment) const
{
    return XS::adjustUrl(url, removeQuery, removeFragment);
}

QUrl TorvelContext::urlFolder(const QUrl &url, bool isDir) const
{
    return XS::baseUrl(url, isDir);
}

QUrl TorvelContext::urlFolderResolved(const QUrl &folderUrl, const QString &relativePath) const
{
    // The base is built with isDir set, because folderUrl names the folder itself and not a file
    // in it.
    return urlResolved(XS::baseUrl(folderUrl, true), relativePath);
}

QStringList TorvelContext::listDirs(const QUrl &parentPath, const QStringList &nameFilters) const
{
    return listEntries(parentPath, nameFilters, QDir::Dirs);
}

QStringList TorvelContext::listFiles(const QUrl &parentPath, const QStringList &nameFilters) const
{
    return listEntries(parentPath, nameFilters, QDir::Files);
}

QStringList TorvelContext::listEntries(
    const QUrl &parentPath, const QStringList &nameFilters, QDir::Filters filters) const
{
    QStringList entries;
    const QString folder = XS::resolveLocalFile(parentPath);
    if (folder.isEmpty())
        return entries;
    // Without iterator flags the walk stays in this one folder and does not enter subfolders.
    // Entries come in the order of the file system, so a caller that needs sorting must sort them.
    QDirIterator it(folder, nameFilters, filters);
    while (it.hasNext())
        entries.append(QUrl::fromLocalFile(it.next()).toString());
    return entries;
}

QUrl TorvelContext::lastModifiedFile(const QUrl &parentPath, const QStringList &nameFilters) const
{
    const QString folder = XS::resolveLocalFile(parentPath);
    if (folder.isEmpty())
        return QUrl();
    // A default QFileInfo refers to no file, so exists() is false until the first candidate is
    // taken.
    QFileInfo newest;
    QDirIterator it(folder, nameFilters, QDir::Files);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The comparison is strict, so among files with equal times the first one met stays. With
        // times 10, 30 and 30 the second file is the result.
        if (!newest.exists() || info.lastModified() > newest.lastModified())
            newest = info;
    }
    return newest.exists() ? QUrl::fromLocalFile(newest.absoluteFilePath()) : QUrl();
}

QStringList TorvelContext::listExternalFilesDirs() const
{
    QStringList urls;
    const QStringList folders = XPlatform::externalFilesDirs();
    for (const QString &folder : folders)
        urls.append(QUrl::fromLocalFile(folder).toString());
    return urls;
}

double TorvelContext::colorBlackness(const QColor &color) const
{
    // The black part of CMYK is one minus the largest of red, green and blue, here scaled by
    // opacity. Opaque black gives 1, black at half opacity about 0.5, and white 0.
    return color.toCmyk().blackF() * color.alphaF();
}

QString TorvelContext::colorHex(const QColor &color) const
{
    return XS::formatColor(color);
}

QColor TorvelContext::colorBlend(const QColor &fg, const QColor &bg, double f, double a) const
{
    return XS::blendColor(fg, bg, f, a);
}

QColor TorvelContext::colorBlend(const QColor &color, double a) const
{
    return XS::blendColor(color, a);
}

QVariant TorvelContext::asColor(const QVariant &v) const
{
    if (v.canConvert<QColor>())
        return QVariant::fromValue(v.value<QColor>());
    const QColor color = QColor::fromString(v.toString());
    return color.isValid() ? QVariant::fromValue(color) : QVariant();
}

QVariant TorvelContext::asPoint(const QVariant &v) const
{
    return asPair<QPointF>(v, QLatin1Char(','));
}

// Text is split at a lowercase "x": "640x480" gives a width of 640 and a height of 480.
QVariant TorvelContext::asSize(const QVariant &v) const
{
    return asPair<QSizeF>(v, QLatin1Char('x'));
}

QVariant TorvelContext::asRect(const QVariant &v) const
{
    if (v.canConvert<QRectF>())
        return v.toRectF();
    // The text form is "x,y,widthxheight": "10,20,100x50" gives a rectangle at 10,20 that is 100
    // wide and 50 high. The expression is static so that it is compiled once and not on each call.
    static const QRegularExpression pattern(QStringLiteral("([^,]+),([^,]+),([^x]+)x(.+)"));
    const QRegularExpressionMatch match = pattern.match(v.toString());
    if (!match.hasMatch())
        return {};
    return QRectF(match.captured(1).toDouble(), match.captured(2).toDouble(),
        match.captured(3).toDouble(), match.captured(4).toDouble());
}

QVariant TorvelContext::asValue(const QVariant &v) const
{
    return v;
}

qint64 TorvelContext::parseDuration(const QString &text) const
{
    return XS::toDuration(text);
}

QString TorvelContext::formatDuration(qint64 duration, int step_ms, bool fixedFormat) const
{
    return XS::formatDuration(duration, step_ms, fixedFormat);
}

QString TorvelContext::makeUniqueName(bool universal) const
{
    return XS::makeUniqueName(universal);
}

QString TorvelContext::makeUuid() const
{
    return XS::makeUuid();
}

QString TorvelContext::localeFontName(const QString &font)
{
    const QString cached = d->fontNames.value(font);
    // value() gives an empty string for an unknown font as well, so an unknown font and an empty
    // answer both go on to the platform.
    if (!cached.isEmpty())
        return cached;
    // An empty answer is kept too, and asked again next time.
    const QString name = XPlatform::localeFontName(font);
    d->fontNames.insert(font, name);
    return name;
}

QObject *TorvelContext::findObject(QObject *parent, const QString &name, bool deep) const
{
    if (!parent)
        return nullptr;
    // The shallow search looks at direct children and leaves out the parent itself, while the deep
    // search below tests the parent's own name first.
    if (!deep)
        return parent->findChild<QObject *>(name, Qt::FindDirectChildrenOnly);
    if (parent->objectName() == name)
        return parent;
    return parent->findChild<QObject *>(name, Qt::FindChildrenRecursively);
}

QQmlComponent *TorvelContext::createComponent(const QString &qmlName, QObject *parent)
{
    QQmlComponent *component = d->engine ? XQml::createComponent(d->engine, qmlName) : nullptr;
    // The parent then owns the component and deletes it with itself. Without an engine the result
    // is null, which callers must check.
    if (component && parent)
        component->setParent(parent);
    return component;
}

bool TorvelContext::hasQmlProperty(QObject *obj, const QString &path) const
{
    return XQml::hasQmlProperty(obj, path);
}

QVariant TorvelContext::qmlProperty(QObject *obj, const QString &path) const
{
    return XQml::qmlProperty(obj, path);
}

bool TorvelContext::setQmlProperty(QObject *obj, const QString &path, const QJSValue &value)
{
    return XQml::setQmlProperty(obj, path, value);
}
