// TorvelContext: clipboard, volumes, network, screens and windows, platform facts.

#include "torvelcontext.h"
#include "torvelcontext_p.h"

#include "xenvironment.h"
#include "xnetworkcontext.h"
#include "xplatform.h"
#include "xs.h"

#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStorageInfo>

namespace {

// Content set through this class carries a fresh UUID under this type. onClipboardDataChanged()
// compares it to tell a repeated signal for the same content from a real change.
const QString MarkerType = QStringLiteral("application/x-zendrel-clipboard-uuid");
// The name under which Qt exposes the Windows clipboard format "PNG". Its data are encoded PNG
// bytes, so they are decoded with QImage::fromData() and not read as an image variant.
const QString RawPngType = QStringLiteral("application/x-qt-windows-mime;value=\"PNG\"");

// QGuiApplication::clipboard() needs a GUI application. In a console program, or before the
// application object exists, this gives null, and the callers have to handle that.
QClipboard *systemClipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
}

// A new content with a new marker.
QMimeData *markedContent()
{
    // The object has no owner yet. It must be handed to QClipboard::setMimeData(), which takes
    // ownership, so callers create it after their early returns.
    auto *content = new QMimeData;
    content->setData(MarkerType, XS::makeUuid().toUtf8());
    return content;
}

// The image cut to the box of its pixels that are not fully transparent; the whole image when
// there are none.
QImage trimmed(const QImage &image)
{
    // The scan below reads each pixel as a QRgb, which is right just for a 32-bit format with
    // alpha in this layout. The result is still cut from the original image, so its own format is
    // kept.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The box starts inside out, with left and top past the far edge and right and bottom at -1,
    // so the first visible pixel sets all four sides. If right is still -1 after the scan, no
    // pixel was visible.
    int left = argb.width();
    int top = argb.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    if (right < 0)
        return image;
    // QRect takes both corners as part of the box. Visible pixels from x 2 to 5 and y 1 to 3 give
    // a box 4 wide and 3 high.
    const QRect box(QPoint(left, top), QPoint(right, bottom));
    return box == image.rect() ? image : image.copy(box);
}

bool isImageFileName(const QString &name)
{
    for (const char *suffix : {".png", ".jpg", ".jpeg", ".bmp", ".gif"}) {
        if (name.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

// "clipboard/yyyyMMdd-hhmmss.png" below the folder; a second image within the same second
// gets a numbered name, so that a file already handed out keeps its pixels.
QString clipboardImagePath(const QUrl &tempFolder, const QDir &fallback)
{
    // An empty tempFolder is not a local file, so calls without a folder use the fallback.
    const QString folder = (tempFolder.isLocalFile() ? tempFolder.toLocalFile() : fallback.path())
        + QStringLiteral("/clipboard");
    XS::makePath(folder);
    const QString base = folder + QLatin1Char('/')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString path = base + QStringLiteral(".png");
    // Numbering starts at 2, so names in one second end in ".png", "-2.png", "-3.png" and so on.
    // The path is only chosen here; the caller writes the file.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".png");
    return path;
}

} // namespace

void TorvelContext::onClipboardDataChanged()
{
    QClipboard *clipboard = systemClipboard();
    const QMimeData *content = clipboard ? clipboard->mimeData() : nullptr;
    const QByteArray marker = content ? content->data(MarkerType) : QByteArray();
    // The clipboard can signal more than once for the same content. The first signal for a new
    // marker stores it and emits, and a repeat with the same marker ends here. Content of other
    // programs normally has no marker, so each of its signals is passed on.
    if (!marker.isEmpty() && marker == d->clipboardMarker)
        return;
    // Stored before the signal goes out, so that a slot which changes the clipboard again is
    // compared with the current marker.
    d->clipboardMarker = marker;
    Q_EMIT clipboardChanged();
}

bool TorvelContext::hasClipboardContent() const
{
    return hasClipboardText() || hasClipboardImages();
}

bool TorvelContext::hasClipboardText() const
{
    return !clipboardText().isEmpty();
}

bool TorvelContext::hasClipboardImages() const
{
    // The null list asks for a test alone: the search stops at its first hit and writes no image
    // file.
    return processClipboardImages(QUrl(), nullptr);
}

QString TorvelContext::clipboardText() const
{
    QClipboard *clipboard = systemClipboard();
    // QClipboard::text() takes the subtype by reference and may write to it, so a variable is
    // needed and not a literal. "plain" limits the answer to plain text.
    QString subtype = QStringLiteral("plain");
    return clipboard ? clipboard->text(subtype) : QString();
}

void TorvelContext::setClipboardText(const QString &text)
{
    QClipboard *clipboard = systemClipboard();
    // Empty text means clearing, so the clipboard does not end up with marked content that holds
    // nothing.
    if (text.isEmpty() || !clipboard) {
        clearClipboard();
        return;
    }
    QMimeData *content = markedContent();
    content->setText(text);
    clipboard->setMimeData(content);
}

void TorvelContext::setClipboardImages(const QList<QUrl> &imageUrls)
{
    QClipboard *clipboard = systemClipboard();
    if (imageUrls.isEmpty() || !clipboard) {
        clearClipboard();
        return;
    }
    QMimeData *content = markedContent();
    // The images go out as file URLs and not as pixels, so the files must stay in place for as
    // long as someone may paste them.
    content->setUrls(imageUrls);
    clipboard->setMimeData(content);
}

// Turns its argument into one local file URL and hands that to setClipboardImages(). Text is read
// as a URL; an image is first trimmed and saved as a PNG file. False means that the clipboard was
// left as it was, true that it was set or cleared.
bool TorvelContext::setClipboardImage(const QVariant &imageOrUrl, const QUrl &tempFolder)
{
    QUrl url;
    if (imageOrUrl.typeId() == QMetaType::QUrl || imageOrUrl.typeId() == QMetaType::QString) {
        url = imageOrUrl.toUrl();
    } else if (imageOrUrl.canConvert<QImage>()) {
        const QImage image = imageOrUrl.value<QImage>();
        if (!image.isNull()) {
            const QString path = clipboardImagePath(tempFolder, tempDir());
            if (!trimmed(image).save(path, "PNG")) {
                // The clipboard keeps what it holds: reporting success here would lose it.
                qWarning().noquote() << "[FAIL] can not save image to path:" << path;
                return false;
            }
            url = QUrl::fromLocalFile(path);
        }
    }
    // A null image, an empty URL and a value of an unsuitable type all arrive here with an empty
    // URL. They clear the clipboard, and that counts as success.
    if (url.isEmpty()) {
        clearClipboard();
        return true;
    }
    // Besides remote URLs this refuses a bare path: "/tmp/a.png" has no "file" scheme and so is
    // not a local file to QUrl.
    if (!url.isLocalFile()) {
        qWarning().noquote() << "[FAIL] can not set clipbaord image data to:" << imageOrUrl;
        return false;
    }
    setClipboardImages({url});
    return true;
}

QList<QUrl> TorvelContext::clipboardImages(const QUrl &tempFolder) const
{
    QList<QUrl> images;
    processClipboardImages(tempFolder, &images);
    return images;
}

void TorvelContext::clearClipboard()
{
    // Forgotten before the clipboard is cleared, so content that carried this marker counts as new
    // if it turns up again.
    d->clipboardMarker.clear();
    if (QClipboard *clipboard = systemClipboard())
        clipboard->clear();
}

// Serves both the test and the collection. With a null list it returns true at the first usable
// image and saves nothing. With a list it saves the image data as a PNG file and then adds the
// URLs of image files. The list must start empty, because the result is read from whether it holds
// anything at the end.
bool TorvelContext::processClipboardImages(const QUrl &tempFolder, QList<QUrl> *list) const
{
    QClipboard *clipboard = systemClipboard();
    const QMimeData *content = clipboard ? clipboard->mimeData() : nullptr;
    if (!content)
        return false;
    if (content->hasImage()) {
        if (!list)
            return true;
        const QImage image = content->hasFormat(RawPngType)
            ? QImage::fromData(content->data(RawPngType))
            : qvariant_cast<QImage>(content->imageData());
        const QString path = clipboardImagePath(tempFolder, tempDir());
        if (image.save(path, "PNG"))
            list->append(QUrl::fromLocalFile(path));
        else
            qWarning().noquote() << "[FAIL] can not save image to path:" << path;
        // With URLs present the search goes on even after a failed save, since the files they name
        // may still supply images.
        if (!content->hasUrls())
            return !list->isEmpty();
    }
    if (content->hasUrls()) {
        const QList<QUrl> urls = content->urls();
        for (const QUrl &url : urls) {
            // toLocalFile() is empty for a URL that is not local, so web addresses fail the
            // isFile() test even when their names end in ".png". The tests on the text come first
            // and spare a disk access for names that do not fit.
            if (!url.isValid() || url.scheme().isEmpty()
                || !isImageFileName(url.fileName(QUrl::FullyDecoded))
                || !QFileInfo(url.toLocalFile()).isFile())
                continue;
            if (!list)
                return true;
            list->append(url);
        }
    }
    // A null list that gets this far found no image, since a hit would have returned earlier.
    return list && !list->isEmpty();
}

QList<QUrl> TorvelContext::mountedVolumes() const
{
    QList<QUrl> volumes;
    const QList<QStorageInfo> storages = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &storage : storages) {
        // isReady() is tested besides isValid() because a drive can be known to the system with no
        // usable medium in it.
        if (storage.isValid() && storage.isReady() && XPlatform::isUserStorage(storage))
            volumes.append(QUrl::fromLocalFile(storage.rootPath()));
    }
    return volumes;
}

QString TorvelContext::networkName(const QString &localAddress) const
{
    return d->networkContext ? d->networkContext->networkName(localAddress) : QString();
}

QStringList TorvelContext::networkAddresses() const
{
    return d->networkContext ? d->networkContext->networkAddresses(false) : QStringList();
}

TorvelContext::NetworkStatus TorvelContext::networkStatus() const
{
    // The number is taken over by a cast, so the values of NetworkStatus must match those of the
    // network context's status. A change to one needs the same change to the other.
    return d->networkContext ? NetworkStatus(d->networkContext->status()) : StatusUnknown;
}

bool TorvelContext::isNetworkAccessible() const
{
    return d->networkContext && d->networkContext->isAccessible();
}

QStringList TorvelContext::screens() const
{
    return XPlatform::screenNames();
}

QString TorvelContext::preferredScreen() const
{
    return XPlatform::preferredScreenName();
}

void TorvelContext::setPreferredScreen(const QString &name)
{
    if (name == XPlatform::preferredScreenName())
        return;
    XPlatform::setPreferredScreen(name);
    // This follows the storing of the preference, so the platform code already sees the new screen
    // name. The signal comes last, when preferredScreen() gives the new value to its listeners.
    // The window pointer is guarded and reads as null once the window is gone.
    if (d->window)
        XPlatform::enterFullScreen(d->window);
    Q_EMIT preferredScreenChanged();
}

void TorvelContext::requestActivate(QQuickWindow *win)
{
    if (win)
        XPlatform::requestActivate(win);
}

void TorvelContext::enterFullScreen(QQuickWindow *win)
{
    if (win)
        XPlatform::enterFullScreen(win);
}

void TorvelContext::exitFullScreen(QQuickWindow *win, int visibility)
{
    if (win)
        XPlatform::exitFullScreen(win, QWindow::Visibility(visibility));
}

bool TorvelContext::requestOrientation(const QString &screenName, int orientation)
{
    return XPlatform::requestOrientation(screenName, Qt::ScreenOrientation(orientation));
}

bool TorvelContext::isSupported(PlatformFeature feature) const
{
    // As with the network status, the two feature enums must keep the same numbers.
    return XPlatform::isSupported(XPlatform::Feature(feature));
}

bool TorvelContext::isDesktopPlatform() const
{
    return XPlatform::isSupported(XPlatform::PlatformDesktop);
}

bool TorvelContext::isDebugBuild() const
{
    return false;
}

bool TorvelContext::isQt6() const
{
    return true;
}

QString TorvelContext::deviceModel() const
{
    return XPlatform::deviceModel();
}

QString TorvelContext::deviceManufacturer() const
{
    return XPlatform::deviceManufacturer();
}

QString TorvelContext::deviceIdentifier() const
{
    return XPlatform::deviceIdentifier(-1);
}

bool TorvelContext::isAutoStartEnabled() const
{
    return XPlatform::isAutoStartEnabled();
}

void TorvelContext::setAutoStartEnabled(bool enabled)
{
    // Compared with what the platform reports now and not with a stored flag, so a change made
    // outside the application is taken into account.
    if (enabled == isAutoStartEnabled())
        return;
    XPlatform::setAutoStartEnabled(enabled);
    Q_EMIT isAutoStartEnabledChanged();
}

bool TorvelContext::isAutoRecoverEnabled() const
{
    return XPlatform::isAutoRecoverEnabled();
}

void TorvelContext::setAutoRecoverEnabled(bool enabled)
{
    if (enabled == isAutoRecoverEnabled())
        return;
    XPlatform::setAutoRecoverEnabled(enabled);
    Q_EMIT isAutoRecoverEnabledChanged();
}

QString TorvelContext::version() const
{
    return XEnvironment::versionName();
}

QString TorvelContext::versionNumber() const
{
    return XEnvironment::versionNumber().toString();
}

QString TorvelContext::uiLanguage() const
{
    return XEnvironment::uiLanguage();
}

// Lists the language names to try, from the most specific to the most general, by cutting one part
// at a time from the end: "zh_Hans_CN" gives "zh_Hans_CN", "zh_Hans" and "zh".
QStringList TorvelContext::uiLanguages(const QString &locale) const
{
    QString name = locale.isEmpty() ? XEnvironment::uiLanguage() : locale;
    QStringList languages{name};
    // The two traditional Chinese locales leave before the cutting, so that plain "zh" does not
    // enter their list. "zh_HK" falls back to "zh_TW" instead.
    if (name == QLatin1String("zh_TW"))
        return languages;
    if (name == QLatin1String("zh_HK")) {
        languages.append(QStringLiteral("zh_TW"));
        return languages;
    }
    // Ends when no underscore is left, and also at one in first place, which would leave an empty
    // name.
    for (qsizetype cut = name.lastIndexOf(QLatin1Char('_')); cut > 0;
         cut = name.lastIndexOf(QLatin1Char('_'))) {
        name.truncate(cut);
        languages.append(name);
    }
    return languages;
}

QUrl TorvelContext::applicationFolder() const
{
    return QUrl::fromLocalFile(XEnvironment::applicationDirPath());
}

QUrl TorvelContext::applicationResourceFolder() const
{
    return QUrl::fromLocalFile(XPlatform::applicationResPath(QString()));
}

void TorvelContext::restartApplication()
{
    XPlatform::restartApplication(false);
}

void TorvelContext::exportAppLog(const QString &name, const QString &folder)
{
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside a folder name
    // is not replaced in turn.
    const QString zipPath = QStringLiteral("%1/%2.zip").arg(XEnvironment::dataDirPath(), name);
    const QString target = QStringLiteral("%1/%2.zip").arg(folder, name);
    // The archive is written where the data folder is, which a fresh home may not have yet.
    XS::makePath(XEnvironment::dataDirPath());
    // The callback holds copies of its strings and not the context, so it works even if it runs
    // after this call has returned or the context is gone.
    XPlatform::takeLog(zipPath, [zipPath, folder, target](bool done) {
        if (!done) {
            QFile::remove(zipPath);
            qWarning().noquote() << "[FAIL] fail to dump log file to" << zipPath;
            return;
        }
        XS::makePath(folder);
        // A file of an earlier export would make the move fail and stay in its place.
        if (QFileInfo(target).isFile())
            QFile::remove(target);
        if (!QFile::rename(zipPath, target)) {
            // The archive is removed on this path too, so a failed export leaves no copy in the
            // data folder.
            QFile::remove(zipPath);
            qWarning().noquote() << "[FAIL] fail to rename log file to" << target;
        }
    });
}
