/*
 * Packs the log directory into a zip and saves pictures of a screen, a window or a window's
 * content item, handing the outcome to a callback as a bool. Grabbing happens in the application
 * object's thread; zipping, and the scaling and saving of screen and window grabs, go to the pool
 * through XDispatch. The content item grab differs: it is rendered at its final size and saved
 * when its ready signal arrives. Callers must therefore expect the callback on a pool thread, on
 * the main thread or, for a window of the wrong kind, directly inside the call.
 */
#include "xplatform.h"

#include "xdispatch.h"
#include "xenvironment.h"
#include "xzipwriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QScreen>

namespace {

using Callback = std::function<void(bool)>;

// Calling an empty std::function throws, so results pass through this check.
void report(const Callback &callback, bool result)
{
    if (callback)
        callback(result);
}

bool shrinks(double scale)
{
    return scale > 0.0 && scale < 1.0;
}

// Keeps the aspect ratio: a 1920x1080 image at 0.5 becomes 960x540. A scale of 1 or more, zero or
// less, or NaN returns the image as it is. The width is truncated, so a product below 1 yields a
// null image, which then fails to save.
QImage applyScale(const QImage &image, double scale)
{
    if (!shrinks(scale))
        return image;
    return image.scaledToWidth(int(image.width() * scale), Qt::SmoothTransformation);
}

// Pool side of the screen and window grabs.
void saveInBackground(
    const QImage &image, const QString &path, double scale, const Callback &callback)
{
    XDispatch::runInBackground(QCoreApplication::instance(), [image, path, scale, callback] {
        if (callback)
            callback(applyScale(image, scale).save(path));
    });
}

} // namespace

void XPlatform::takeLog(const QString &path, const std::function<void(bool)> &callback)
{
    takeQtLog(path, callback);
}

void XPlatform::takeQtLog(const QString &path, const std::function<void(bool)> &callback)
{
    // Path and callback are captured by value because the job can outlive the caller's references.
    XDispatch::runInBackground(QCoreApplication::instance(), [path, callback] {
        qInfo().noquote() << "take log:" << path;
        XZipWriter zip(path);
        if (!zip.open()) {
            qWarning().noquote() << "[FAIL] can't open log zip file" << path;
            report(callback, false);
            return;
        }
        if (!zip.addLocalDirectory(XEnvironment::homeDirPath() + u"/log", QString())) {
            qWarning().noquote() << "[FAIL] can't add common logs to" << path;
            report(callback, false);
            return;
        }
        // Closed explicitly because success may be reported only after the archive has been
        // finished without an error.
        if (!zip.close()) {
            qWarning().noquote() << "[FAIL] can't close log zip" << path;
            report(callback, false);
            return;
        }
        report(callback, true);
    });
}

void XPlatform::takeScreenshot(
    const QString &path, double scale, const std::function<void(bool)> &callback)
{
    takeScreenshotByScreen(path, scale, callback);
}

void XPlatform::takeScreenshotByScreen(
    const QString &path, double scale, const std::function<void(bool)> &callback)
{
    QObject *app = QCoreApplication::instance();
    // Qt grabs screens on the main thread only; scaling and saving go to the pool.
    XDispatch::runInContext(app, [app, path, scale, callback] {
        QScreen *screen = preferredScreen();
        QImage image;
        // Converted to QImage here because a QPixmap belongs to the GUI thread, while a QImage may
        // be handed to the pool.
        if (screen)
            image = screen->grabWindow(0).toImage();
        if (image.isNull()) {
            // The failure takes the way through the pool too, so the callback runs there whichever
            // way the grab ends.
            XDispatch::runInBackground(app, [callback] {
                qWarning("[FAIL] can not take screen shot for preferred screen");
                report(callback, false);
            });
            return;
        }
        saveInBackground(image, path, scale, callback);
    });
}

void XPlatform::takeScreenshotByWindow(
    QWindow *window, const QString &path, double scale, const std::function<void(bool)> &callback)
{
    // The cast gives null both for a null window and for a window that is not a Qt Quick one.
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (!quick) {
        qWarning("[FAIL] can not take screen shot because no main window available");
        report(callback, false);
        return;
    }
    XDispatch::runInContext(QCoreApplication::instance(),
        [guard = QPointer<QQuickWindow>(quick), path, scale, callback] {
            // The QPointer turns null if the window is destroyed before this runs; that case then
            // joins the failed grab below.
            const QImage image = guard ? guard->grabWindow() : QImage();
            if (image.isNull()) {
                qWarning("[FAIL] can not take screen shot from app window");
                report(callback, false);
                return;
            }
            saveInBackground(image, path, scale, callback);
        });
}

void XPlatform::takeScreenshotByContentItem(
    QWindow *window, const QString &path, double scale, const std::function<void(bool)> &callback)
{
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (!quick) {
        qWarning("[FAIL] can not take screen shot because no main window available");
        report(callback, false);
        return;
    }
    QObject *app = QCoreApplication::instance();
    XDispatch::runInContext(
        app, [app, guard = QPointer<QQuickWindow>(quick), path, scale, callback] {
            QQuickItem *item = guard ? guard->contentItem() : nullptr;
            if (!item) {
                qWarning("[FAIL] can not take screen shot from app window content, item not found");
                report(callback, false);
                return;
            }
            // The scale goes into the requested size, so no later scaling is needed: an 800x600
            // item at 0.5 is grabbed as 400x300.
            const double factor = shrinks(scale) ? scale : 1.0;
            const QSize size(int(item->width() * factor), int(item->height() * factor));
            const QSharedPointer<QQuickItemGrabResult> result = item->grabToImage(size);
            // Qt hands back a null result when it can't start the grab, for example when the
            // window isn't visible.
            if (!result) {
                qWarning(
                    "[FAIL] can not take screen shot from app window content, grap not allowed");
                report(callback, false);
                return;
            }
            // The grab finishes asynchronously. The lambda's copy of the shared pointer keeps the
            // result alive until ready is emitted.
            QObject::connect(
                result.data(), &QQuickItemGrabResult::ready, app, [app, result, path, callback] {
                    report(callback, result->image().save(path));
                    // The result's own connection holds a reference to it; without this disconnect
                    // that cycle would never let it be freed.
                    QObject::disconnect(result.data(), nullptr, nullptr, nullptr);
                    // Released on the next turn, not inside its own signal.
                    XDispatch::runInContextLater(app, 0, [result] {});
                });
        });
}
