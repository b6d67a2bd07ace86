/*
 * Reads and sets the rotation of a monitor. setMonitorPivot records the screen's geometry, the
 * wanted rotation and the shifts for its neighbours in a Change, then hands it to one backend:
 * RandR on X11, otherwise the GNOME or the KDE helper. Each backend finds the rotated output by
 * its top-left corner, leaves that corner in place and moves the outputs right of or below it. The
 * pivots() table translates between degrees, Qt orientations and the backends' own values.
 */
#include "linuxutils.h"
#include "lvgnomedbushelper.h"
#include "lvkdeplasmadbushelper.h"
#include "lvplatform.h"
#include "lvplatform_p.h"
#include "lvplatformrandr.h"

#include <QDebug>
#include <QScreen>

#include <array>
#include <cmath>

namespace {

// One rotation in the notation of each backend: 90 degrees is 2 for RandR and KDE but 1 for GNOME,
// so the values must not be mixed.
struct Pivot
{
    int degrees;
    Qt::ScreenOrientation orientation;
    quint16 randrRotation;
    uint gnomeTransform;
    int kdeRotation;
};

const std::array<Pivot, 4> &pivots()
{
    static const std::array<Pivot, 4> table{{
        {0, Qt::LandscapeOrientation, 1, 0, 1},
        {90, Qt::PortraitOrientation, 2, 1, 2},
        {180, Qt::InvertedLandscapeOrientation, 4, 2, 4},
        {270, Qt::InvertedPortraitOrientation, 8, 3, 8},
    }};
    return table;
}

// Another angle writes 0 everywhere.
Pivot pivotOf(int degrees)
{
    for (const Pivot &pivot : pivots()) {
        if (pivot.degrees == degrees)
            return pivot;
    }
    return {degrees, Qt::PrimaryOrientation, 0, 0, 0};
}

Qt::ScreenOrientation orientationOf(const QScreen *screen)
{
    const Qt::ScreenOrientation orientation = screen->orientation();
    // Qt::PrimaryOrientation names no direction and has no row in pivots(), so the screen's
    // primary orientation is used in its place.
    return orientation == Qt::PrimaryOrientation ? screen->primaryOrientation() : orientation;
}

struct Change
{
    QRect geometry; // of the rotated screen, device-independent
    qreal ratio = 1;
    Pivot pivot;
    bool reshaped = false; // turns between landscape and portrait
    int xShift = 0; // for outputs right of it
    int yShift = 0; // for outputs below it
};

// Pixels per millimetre of the root; a root without a usable ratio counts as 96 dpi.
quint32 millimeters(int pixels, const LvPlatformRandr::Root &root)
{
    // Whole pixels per millimetre: a root of 1080 pixels and 286 mm gives 3, so 1920 pixels become
    // 640 mm.
    const int ratio
        = root.heightInMillimeters > 0 ? root.heightInPixels / root.heightInMillimeters : 0;
    // Reached for a missing height or less than one pixel per millimetre; 25.4 mm per 96 pixels
    // turns 1920 pixels into 508 mm.
    if (ratio < 1)
        return quint32(pixels * 254 / 960);
    return quint32(pixels / ratio);
}

// False when the server refused the turned output, or no root held it.
bool rotateWithRandr(const Change &change)
{
    bool turned = false;
    LvPlatformRandr *randr = LvPlatformRandr::instance();
    // The shifts are device-independent while CRTC positions are in pixels: -840 at ratio 2 moves
    // an output by -1680.
    const long dx = std::lround(change.xShift * change.ratio);
    const long dy = std::lround(change.yShift * change.ratio);
    const QList<LvPlatformRandr::Root> roots = randr->roots();
    for (const LvPlatformRandr::Root &root : roots) {
        const std::optional<QList<quint32>> crtcs = randr->crtcs(root.window);
        if (!crtcs)
            continue;
        QList<LvPlatformRandr::Crtc> rotated;
        QList<LvPlatformRandr::Crtc> others;
        QRect united;
        for (quint32 id : *crtcs) {
            std::optional<LvPlatformRandr::Crtc> crtc = randr->crtcInfo(id);
            if (!crtc)
                continue;
            const bool atScreen = crtc->x == change.geometry.x() && crtc->y == change.geometry.y();
            // Mode 0 marks a disabled CRTC. It can share the corner, often 0,0, with the screen,
            // so position alone is not enough to choose what to rotate.
            if (atScreen && crtc->mode != 0) {
                crtc->rotation = change.pivot.randrRotation;
                // A quarter turn exchanges the sides, and the union below must cover the output as
                // it will stand after the turn.
                if (change.reshaped)
                    std::swap(crtc->width, crtc->height);
            } else {
                if (crtc->x > change.geometry.x())
                    crtc->x = qint16(crtc->x + dx);
                if (crtc->y > change.geometry.y())
                    crtc->y = qint16(crtc->y + dy);
            }
            united |= QRect(crtc->x, crtc->y, crtc->width, crtc->height);
            (atScreen && crtc->mode != 0 ? rotated : others) << *crtc;
        }
        // The rotated CRTC goes first: when the server refuses it, moving the others and
        // resizing the screen would leave outputs overlapping.
        for (const LvPlatformRandr::Crtc &crtc : std::as_const(rotated)) {
            if (!randr->setCrtcConfig(crtc)) {
                qWarning("[LvPlatform] set crtc config failed");
                // Leaves before any other output of this root is moved or the root is resized.
                return false;
            }
            turned = true;
        }
        for (const LvPlatformRandr::Crtc &crtc : std::as_const(others)) {
            // A refused move is only logged: the rotation has already happened, so the remaining
            // outputs and the screen size still have to follow.
            if (!randr->setCrtcConfig(crtc))
                qWarning("[LvPlatform] set crtc config failed");
        }
        randr->setScreenSize(root.window, quint16(united.width()), quint16(united.height()),
            millimeters(united.width(), root), millimeters(united.height(), root));
    }
    return turned;
}

void rotateWithGnome(LvGnomeDBusHelper *gnome, const Change &change)
{
    // The shifts are added without the ratio here, unlike in the RandR and KDE paths. The callback
    // borrows change by reference and must run before this function returns.
    gnome->applyMonitorsConfig([&change](QList<ApplyMonitorsConfig::LogicalMonitor> &layout,
                                   QVariantMap &, const QList<GetCurrentState::Monitor> &) {
        for (ApplyMonitorsConfig::LogicalMonitor &logical : layout) {
            if (logical.x == change.geometry.x() && logical.y == change.geometry.y()) {
                logical.transform = change.pivot.gnomeTransform;
                // The rotated monitor keeps its corner, so it takes no shift.
                continue;
            }
            if (logical.x > change.geometry.x())
                logical.x += change.xShift;
            if (logical.y > change.geometry.y())
                logical.y += change.yShift;
        }
    });
}

void rotateWithKde(LvKdePlasmaDBusHelper *kde, const Change &change)
{
    kde->setOutputRotation([&change](QVariantHash &config) {
        // This is a copy, as are the maps taken from it: every edit must be inserted back into its
        // parent, up to config itself, or it is lost.
        const QVariantList outputs = config.value(QStringLiteral("outputs")).toList();
        QVariantList changed;
        QRect united;
        for (const QVariant &entry : outputs) {
            QVariantMap output = entry.toMap();
            if (!output.value(QStringLiteral("connected")).toBool()) {
                // A disconnected output stays in the list unchanged but does not count towards the
                // screen size.
                changed << entry;
                continue;
            }
            QVariantMap position = output.value(QStringLiteral("pos")).toMap();
            int x = position.value(QStringLiteral("x")).toInt();
            int y = position.value(QStringLiteral("y")).toInt();
            if (x == change.geometry.x() && y == change.geometry.y()) {
                output.insert(QStringLiteral("rotation"), change.pivot.kdeRotation);
            } else {
                if (x > change.geometry.x()) {
                    x = int(x + change.xShift * change.ratio);
                    position.insert(QStringLiteral("x"), x);
                }
                if (y > change.geometry.y()) {
                    y = int(y + change.yShift * change.ratio);
                    position.insert(QStringLiteral("y"), y);
                }
                output.insert(QStringLiteral("pos"), position);
            }
            const QVariantMap size = output.value(QStringLiteral("size")).toMap();
            int width = size.value(QStringLiteral("width")).toInt();
            int height = size.value(QStringLiteral("height")).toInt();
            // Read after the insert above, so the rotated output already shows its new value. The
            // size is kept unrotated, and 2 and 8 are the quarter turns in pivots(): 1920x1080 at
            // rotation 2 covers 1080x1920.
            const int rotation = output.value(QStringLiteral("rotation")).toInt();
            if (rotation == 2 || rotation == 8)
                std::swap(width, height);
            united |= QRect(x, y, width, height);
            changed << output;
        }
        config.insert(QStringLiteral("outputs"), changed);
        QVariantMap screen = config.value(QStringLiteral("screen")).toMap();
        // The screen must span all connected outputs at their new places, so this comes after the
        // loop.
        screen.insert(QStringLiteral("currentSize"),
            QVariantMap{{QStringLiteral("width"), united.width()},
                {QStringLiteral("height"), united.height()}});
        config.insert(QStringLiteral("screen"), screen);
    });
}

} // namespace

// Gives 0 for a null monitor or one without a matching screen, the same value as for plain
// landscape.
int LvPlatform::getMonitorPivot(const MonitorInfoPtr &monitor)
{
    const QScreen *screen = monitor ? LinuxUtils::mapToScreen(monitor->osMonitorID()) : nullptr;
    if (!screen)
        return 0;
    const Qt::ScreenOrientation orientation = orientationOf(screen);
    for (const Pivot &pivot : pivots()) {
        if (pivot.orientation == orientation)
            return pivot.degrees;
    }
    return 0;
}

bool LvPlatform::setMonitorPivot(const MonitorInfoPtr &monitor, int degrees)
{
    const QScreen *screen = monitor ? LinuxUtils::mapToScreen(monitor->osMonitorID()) : nullptr;
    if (!screen)
        return false;
    Change change;
    // Taken before anything is applied, because the backends compare against the old corner and
    // the screen's own geometry changes with the rotation.
    change.geometry = screen->geometry();
    change.ratio = screen->devicePixelRatio();
    change.pivot = pivotOf(degrees);
    const Qt::ScreenOrientation now = orientationOf(screen);
    // Compares the shape of now with the wanted one: landscape to 180 keeps it and needs no
    // shifts, landscape to 90 does not.
    const bool keepsShape = (screen->isLandscape(now) && (degrees == 0 || degrees == 180))
        || (screen->isPortrait(now) && (degrees == 90 || degrees == 270));
    if (!keepsShape) {
        change.reshaped = true;
        // Change in width and height once the sides are exchanged: for 1920x1080, outputs to the
        // right move by 1080 - 1920 = -840 and those below by 840.
        change.xShift = change.geometry.height() - change.geometry.width();
        change.yShift = change.geometry.width() - change.geometry.height();
    }

    // Checked before the helpers, so an X11 session uses RandR even on GNOME or KDE. Only this
    // path reports whether the turn succeeded; on the other two, true means that the request was
    // handed to the helper.
    if (LinuxUtils::isX11())
        return rotateWithRandr(change);
    if (LvGnomeDBusHelper *gnome = LvPlatformPrivate::gnomeHelper()) {
        rotateWithGnome(gnome, change);
        return true;
    }
    if (LvKdePlasmaDBusHelper *kde = LvPlatformPrivate::kdeHelper()) {
        rotateWithKde(kde, change);
        return true;
    }
    return false;
}
