/*
 * Turns activations of the tray icon into an anchor point for the window and the screen side of
 * the panel. A click, an opening context menu or a direct call ends in activate, which picks the
 * best known place: the icon's geometry, else the panel beside the last click or at its far end,
 * else the click itself or the screen's centre. The side found is kept in m_side and serves as the
 * starting value next time. The current screen is the primary one at construction and is left only
 * when it is removed.
 */
#include "lvsystemtrayicon.h"

#include "lvplatformnotifications.h"
#include "lvtraypanel.h"
#include "xs.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

constexpr int BalloonMs = 10000;

// The anchor's x for the horizontal part of the alignment; truncated towards zero.
int anchorX(const QRect &icon, Qt::Alignment horizontal)
{
    if (horizontal & Qt::AlignLeft)
        return icon.x();
    // One past the last pixel: x 100 and width 25 give 125, where QRect::right() would give 124.
    if (horizontal & Qt::AlignRight)
        return icon.x() + icon.width();
    // The half is kept until the cast, so x 100 and width 25 give 112 from 112.5, and x -100 gives
    // -87 from -87.5.
    if (horizontal & Qt::AlignHCenter)
        return int(icon.x() + icon.width() / 2.0);
    return 0;
}

int anchorY(const QRect &icon, Qt::Alignment vertical)
{
    // Top and bottom both mean the icon's lower edge.
    if (vertical & (Qt::AlignTop | Qt::AlignBottom))
        return icon.y() + icon.height();
    if (vertical & Qt::AlignVCenter)
        return int(icon.y() + icon.height() / 2.0);
    return 0;
}

// A panel that reserves no space (a dock, an auto-hiding panel) leaves the work area as large as
// the screen: the screen edge nearest to the icon is then the panel's. An icon in a corner is
// taken to lie in a horizontal panel, the common kind.
LvSystemTrayIcon::DesktopSide nearestEdge(const QRect &icon, const QRect &screen)
{
    const int top = icon.top() - screen.top();
    const int bottom = screen.bottom() - icon.bottom();
    const int left = icon.left() - screen.left();
    const int right = screen.right() - icon.right();
    // On a 1920 by 1080 screen at the origin, a 24 by 24 icon at (1800, 1050) is 1050 from the
    // top, 6 from the bottom, 1800 from the left and 96 from the right, so the bottom wins.
    const int vertical = qMin(top, bottom);
    if (vertical <= qMin(left, right))
        return top <= bottom ? LvSystemTrayIcon::SideTop : LvSystemTrayIcon::SideBottom;
    return left <= right ? LvSystemTrayIcon::SideLeft : LvSystemTrayIcon::SideRight;
}

// The edge that the work area leaves out, by the first rule that holds: top, left, right, any
// other difference is the bottom; none when it is the whole screen.
LvSystemTrayIcon::DesktopSide reservedEdge(const QRect &available, const QRect &screen)
{
    if (available.top() > screen.top())
        return LvSystemTrayIcon::SideTop;
    if (available.left() > screen.left())
        return LvSystemTrayIcon::SideLeft;
    if (available.right() < screen.right())
        return LvSystemTrayIcon::SideRight;
    // A work area of 1920 by 1040 at the origin of a 1920 by 1080 screen passes the three tests
    // above and ends here.
    if (available != screen)
        return LvSystemTrayIcon::SideBottom;
    return LvSystemTrayIcon::SideUnknown;
}

} // namespace

LvSystemTrayIcon::Placement LvSystemTrayIcon::place(const QRect &icon, const QRectF &screen,
    const QRect &available, double spacing, Qt::Alignment alignment, DesktopSide side)
{
    Placement out;
    out.side = side;
    if (icon.width() < 1 || icon.height() < 1) {
        // Without a screen the rectangle is null and its centre is (0, 0).
        const QPointF centre = screen.center();
        out.anchor = QPoint(int(std::round(centre.x())), int(std::round(centre.y())));
        return out;
    }
    if (!screen.isEmpty()) {
        const QRect whole = screen.toRect();
        out.side = reservedEdge(available, whole);
        // nearestEdge always names an edge, so with a screen the side is known from here on,
        // whatever the caller passed in.
        if (out.side == SideUnknown)
            out.side = nearestEdge(icon, whole);
    }
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    const Qt::Alignment vertical = alignment & Qt::AlignVertical_Mask;
    // Spacing moves the anchor away from the panel, and the alignment places it along the panel:
    // only the horizontal part counts at the top and bottom, only the vertical part at the left
    // and right. For an icon at y 1050 and spacing 8, a bottom panel gives y 1042.
    switch (out.side) {
    case SideTop:
        out.anchor = QPoint(anchorX(icon, horizontal), int(icon.y() + icon.height() + spacing));
        break;
    case SideBottom:
        out.anchor = QPoint(anchorX(icon, horizontal), int(icon.y() - spacing));
        break;
    case SideLeft:
        out.anchor = QPoint(int(icon.x() + icon.width() + spacing), anchorY(icon, vertical));
        break;
    case SideRight:
        out.anchor = QPoint(int(icon.x() - spacing), anchorY(icon, vertical));
        break;
    // Reached only without a screen and with an unknown side passed in. The comparisons take the
    // whole alignment, so a value for one axis sets that coordinate, while one for both axes, such
    // as AlignCenter, gives (0, 0).
    case SideUnknown:
        if (alignment == Qt::AlignTop || alignment == Qt::AlignBottom)
            out.anchor = QPoint(0, icon.y() + icon.height());
        else if (alignment == Qt::AlignVCenter)
            out.anchor = QPoint(0, int(icon.y() + icon.height() / 2.0));
        else if (horizontal && !vertical)
            out.anchor = QPoint(anchorX(icon, horizontal), 0);
        else
            out.anchor = QPoint(0, 0);
        break;
    }
    return out;
}

std::optional<LvSystemTrayIcon::Placement> LvSystemTrayIcon::placeByPanel(const QRect &panel,
    const QRectF &screen, const QRect &available, double spacing,
    const std::optional<QPoint> &click)
{
    const QRect whole = screen.toRect();
    if (whole.isEmpty())
        return std::nullopt;
    Placement out;
    QRect band = panel;
    if (!panel.isEmpty()) {
        // Its shape tells a horizontal panel from a vertical one, the nearer end of the screen
        // which edge it stands at.
        if (panel.width() >= panel.height()) {
            // A 1920 by 40 panel at y 1040 of a 1080 high screen is 1040 from the top and 0 from
            // the bottom, hence SideBottom. A tie goes to the top.
            out.side = panel.top() - whole.top() <= whole.bottom() - panel.bottom() ? SideTop
                                                                                    : SideBottom;
        } else {
            out.side = panel.left() - whole.left() <= whole.right() - panel.right() ? SideLeft
                                                                                    : SideRight;
        }
    } else {
        out.side = reservedEdge(available, whole);
        switch (out.side) {
        case SideTop:
            band = QRect(whole.left(), whole.top(), whole.width(), available.top() - whole.top());
            break;
        case SideBottom:
            // QRect::bottom() is the last row inside, hence the + 1: a work area ending at row
            // 1039 of a screen ending at row 1079 leaves a band from 1040, 40 high.
            band = QRect(whole.left(), available.bottom() + 1, whole.width(),
                whole.bottom() - available.bottom());
            break;
        case SideLeft:
            band
                = QRect(whole.left(), whole.top(), available.left() - whole.left(), whole.height());
            break;
        case SideRight:
            band = QRect(available.right() + 1, whole.top(), whole.right() - available.right(),
                whole.height());
            break;
        case SideUnknown:
            // The work area fills the screen, so no edge is known; activate then falls back on
            // place.
            return std::nullopt;
        }
    }
    // The click may be an older one that activate kept, and the panel may have moved since; a
    // point outside the band would put the anchor off the panel.
    const bool clickedInside = click && band.contains(*click);
    const int s = int(spacing);
    switch (out.side) {
    case SideTop:
    case SideBottom:
        // With a band of 1920 by 40 at (0, 1040) and spacing 8, no click gives (1920, 1032) and a
        // click at (1700, 1060) gives (1700, 1032).
        out.anchor.setX(clickedInside ? click->x() : band.x() + band.width());
        out.anchor.setY(out.side == SideTop ? band.y() + band.height() + s : band.y() - s);
        break;
    case SideLeft:
    case SideRight:
        out.anchor.setY(clickedInside ? click->y() : band.y() + band.height());
        out.anchor.setX(out.side == SideLeft ? band.x() + band.width() + s : band.x() - s);
        break;
    case SideUnknown:
        break;
    }
    return out;
}

LvSystemTrayIcon::LvSystemTrayIcon(QObject *parent)
    : QSystemTrayIcon(parent), m_currentScreen(QGuiApplication::primaryScreen())
{
    // The cast holds because Reason takes these values from ActivationReason; a new reason there
    // needs its twin in Reason.
    connect(this, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { activate(Reason(reason)); });
    connect(qApp, &QGuiApplication::screenRemoved, this, &LvSystemTrayIcon::onScreenRemoved);
    // currentScreenGeometry is read from the screen on each call, so passing the notice on is
    // enough and nothing stored needs an update.
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::screenGeometryChanged,
        this, [this] {
            qInfo("[LvSystemTrayIcon] current screen geometry changed");
            Q_EMIT currentScreenGeometryChanged();
        });
}

LvSystemTrayIcon::~LvSystemTrayIcon()
{
    // The menu may outlive the icon; out of tray mode, its popup and hide open and close the
    // native menu themselves again.
    if (m_menu)
        m_menu->setTrayMode(false);
}

void LvSystemTrayIcon::setIconSource(const QUrl &source)
{
    if (source == m_iconSource)
        return;
    m_icon = QIcon(XS::resolveLocalFile(source));
    // The desktop may recolour a mask to its panel's colours.
    m_icon.setIsMask(true);
    // QIcon is a value class: a mask flag set on m_icon after this call would not reach the icon
    // given to the tray.
    setIcon(m_icon);
    m_iconSource = source;
    Q_EMIT iconSourceChanged();
}

QQuickWindow *LvSystemTrayIcon::window() const
{
    return m_window;
}

void LvSystemTrayIcon::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (window) {
        // A transient window is tied to its parent window on the desktop; cleared, this one can be
        // shown and placed on its own.
        window->setTransientParent(nullptr);
        // setCurrentScreen moves only the window it knows, so a window set after a screen change
        // has to catch up here.
        if (m_currentScreen)
            window->setScreen(m_currentScreen);
    }
    m_window = window;
    Q_EMIT windowChanged();
}

void LvSystemTrayIcon::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    // Starting from AlignCenter, a call with AlignRight gives AlignRight with AlignVCenter: the
    // horizontal bits are replaced and the vertical ones stay.
    Qt::Alignment merged = m_alignment;
    if (alignment & Qt::AlignHorizontal_Mask)
        merged = (merged & ~Qt::AlignHorizontal_Mask) | (alignment & Qt::AlignHorizontal_Mask);
    if (alignment & Qt::AlignVertical_Mask)
        merged = (merged & ~Qt::AlignVertical_Mask) | (alignment & Qt::AlignVertical_Mask);
    m_alignment = merged;
    Q_EMIT alignmentChanged();
}

void LvSystemTrayIcon::setSpacing(double spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
}

void LvSystemTrayIcon::setMenu(LvMenu *menu)
{
    if (menu == m_menu)
        return;
    if (m_menu) {
        m_menu->setTrayMode(false);
        // Drops both connections made below. Otherwise the old menu's later destruction would run
        // onMenuDestroyed and take the new menu off the icon.
        disconnect(m_menu, nullptr, this, nullptr);
    }
    if (menu) {
        setContextMenu(menu->popupMenu());
        menu->setTrayMode(true);
        // The desktop opens the menu by itself, so its show notice is what reports the activation
        // and renews the anchor.
        connect(menu, &LvMenu::aboutToShowContextMenu, this, [this] { activate(Context); });
        connect(menu, &QObject::destroyed, this, &LvSystemTrayIcon::onMenuDestroyed);
    } else {
        setContextMenu(nullptr);
    }
    m_menu = menu;
    Q_EMIT menuChanged();
}

void LvSystemTrayIcon::onMenuDestroyed()
{
    // Runs from the QObject destructor, when the LvMenu part and its QMenu are gone, so the menu
    // must not be called here. m_menu already reads null by then: setMenu(nullptr) would return
    // early and leave menuChanged unsent.
    setContextMenu(nullptr);
    m_menu = nullptr;
    Q_EMIT menuChanged();
}

QRectF LvSystemTrayIcon::currentScreenGeometry() const
{
    return m_currentScreen ? QRectF(m_currentScreen->geometry()) : QRectF();
}

void LvSystemTrayIcon::showMessage(const QString &message)
{
    qInfo().noquote() << "[LvSystemTrayIcon] show message" << message;
    QSystemTrayIcon::showMessage(QString(), message, QSystemTrayIcon::Warning, BalloonMs);
}

bool LvSystemTrayIcon::isShowable() const
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
        || QSystemTrayIcon::isSystemTrayAvailable();
}

bool LvSystemTrayIcon::checkTrayAvailable()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return true;
    // Only the warning is limited to once; the tray is asked for on every call, so one that comes
    // later is noticed.
    if (!m_noTrayLogged) {
        m_noTrayLogged = true;
        qWarning("[LvSystemTrayIcon] no system tray available: closing the window quits "
                 "Lumivane 2, starting Lumivane 2 again brings its window back");
    }
    return false;
}

bool LvSystemTrayIcon::isIconPending() const
{
    if (!isVisible() || !QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // An X tray (XEmbed) takes in the icon's own small window; its geometry is the icon's.
    // Before the host shows it, that window stands unshown at the screen's origin.
    const QRect icon = geometry();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (const QWidget *widget : widgets) {
        if (widget->objectName() != QLatin1String("QSystemTrayIconSys"))
            continue;
        // The program may have several windows of this name; the one whose global rectangle equals
        // the icon's geometry belongs to this icon.
        if (QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) != icon)
            continue;
        const QWindow *window = widget->windowHandle();
        return !window || !window->isExposed() || icon.topLeft() == QPoint(0, 0);
    }
    // No window matches when the tray shows the icon by other means, and then there is nothing to
    // wait for.
    return false;
}

void LvSystemTrayIcon::activate(Reason reason)
{
    QRect available;
    if (m_currentScreen)
        available = m_currentScreen->availableGeometry();
    QRect icon = geometry();
    bool usable = icon.width() >= 1 && icon.height() >= 1;
    // A click lands on the icon: geometry that does not hold the pointer is not the icon's.
    if (reason != Reposition && reason != Unknown) {
        const QPoint pointer = QCursor::pos();
        // The margin of 2 allows for a pointer just off the edge: an icon at x 100, 24 wide,
        // accepts x from 98 to 125.
        usable = usable && icon.adjusted(-2, -2, 2, 2).contains(pointer);
        // Each click judges the geometry anew, and a usable one forgets the earlier point.
        // Reposition and Unknown skip this block, so they go on using the last click.
        m_clickPoint.reset();
        if (!usable) {
            m_clickPoint = pointer;
            if (!m_clickPointLogged) {
                qInfo() << "[LvSystemTrayIcon] the tray host reports no usable icon geometry, "
                           "anchoring at the click:"
                        << pointer << "icon geometry:" << icon;
                m_clickPointLogged = true;
            }
        }
    }
    // Without a click the geometry is judged by its size alone and may look usable; a point kept
    // from the last click tells that it was not the icon's, and so outweighs it.
    const bool atClick = m_clickPoint.has_value();
    // Where the icon's place is not known, the panel that holds the tray is: beside it, where
    // the icon was clicked or at its far end, from the first activation on.
    std::optional<Placement> byPanel;
    if (!usable || atClick) {
        const QRect panel = LvTrayPanel::find(m_currentScreen);
        byPanel = placeByPanel(panel, currentScreenGeometry(), available, m_spacing, m_clickPoint);
        if (byPanel && !m_panelLogged) {
            qInfo() << "[LvSystemTrayIcon] the tray host reports no usable icon geometry, placing "
                       "beside the panel:"
                    << panel << "work area:" << available;
            m_panelLogged = true;
        }
    }
    // A size of 1 by 1 passes as an icon in place, which can then find the screen edge nearest to
    // the pointer.
    if (atClick)
        icon = QRect(*m_clickPoint, QSize(1, 1));
    Placement placement = byPanel
        ? *byPanel
        : place(icon, currentScreenGeometry(), available, m_spacing, m_alignment, m_side);
    // The pointer stands for the icon: the window's corner goes right there.
    if (atClick && !byPanel)
        placement.anchor = *m_clickPoint;
    // Set and announced before trayIconActivated, so that a handler placing the window already
    // reads the side that belongs to the anchor.
    if (placement.side != m_side) {
        m_side = placement.side;
        Q_EMIT sideChanged();
    }
    Q_EMIT trayIconActivated(reason, placement.anchor);
}

void LvSystemTrayIcon::setCurrentScreen(QScreen *screen)
{
    // When the last screen goes, primaryScreen() is null and nothing is changed here; the QPointer
    // clears itself once the old screen is deleted.
    if (!screen || screen == m_currentScreen)
        return;
    m_currentScreen = screen;
    qInfo("[LvSystemTrayIcon] current screen changed");
    if (m_window)
        m_window->setScreen(screen);
    Q_EMIT currentScreenChanged();
    Q_EMIT currentScreenGeometryChanged();
}

void LvSystemTrayIcon::onScreenRemoved(QScreen *screen)
{
    if (screen != m_currentScreen)
        return;
    qDebug("[LvSystemTrayIcon] monitored screen removed, fall back to primary screen");
    setCurrentScreen(QGuiApplication::primaryScreen());
}
