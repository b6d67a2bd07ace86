#pragma once

#include "lvmenu.h"

#include <QPointer>
#include <QRectF>
#include <QSystemTrayIcon>
#include <QUrl>

#include <optional>

class QQuickWindow;
class QScreen;
Q_MOC_INCLUDE(<QQuickWindow>)

/*
 * The program's tray icon. It also works out where the icon sits and on which screen edge the
 * desktop's panel lies, so that the main window can be placed next to the icon: every activation
 * reports an anchor point beside the icon, `spacing` away from it on the panel's side. Desktops
 * that do not report the icon's geometry get an anchor beside the panel that holds the tray
 * (LvTrayPanel, or the edge that the work area leaves out), along it at the last click on the
 * icon or at its far end before any click; without a panel, the place of the pointer at the
 * last click on the icon (the icon is under it), or the centre of the current screen before any
 * click. Main thread.
 */
class LvSystemTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
    Q_PROPERTY(QUrl iconSource READ iconSource WRITE setIconSource NOTIFY iconSourceChanged FINAL)
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged FINAL)
    Q_PROPERTY(
        Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged FINAL)
    Q_PROPERTY(DesktopSide side READ side NOTIFY sideChanged FINAL)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged FINAL)
    Q_PROPERTY(LvMenu *menu READ menu WRITE setMenu NOTIFY menuChanged FINAL)
    Q_PROPERTY(QRectF currentScreenGeometry READ currentScreenGeometry NOTIFY
            currentScreenGeometryChanged FINAL)
    Q_PROPERTY(bool showable READ isShowable CONSTANT FINAL)

public:
    enum Reason {
        Unknown = QSystemTrayIcon::Unknown,
        Context = QSystemTrayIcon::Context,
        DoubleClick = QSystemTrayIcon::DoubleClick,
        Trigger = QSystemTrayIcon::Trigger,
        MiddleClick = QSystemTrayIcon::MiddleClick,
        Reposition = 5,
    };
    Q_ENUM(Reason)

    // The alignment flags' values, so that a side can be or-ed into an alignment.
    enum DesktopSide {
        SideUnknown = 0,
        SideTop = Qt::AlignTop,
        SideBottom = Qt::AlignBottom,
        SideLeft = Qt::AlignLeft,
        SideRight = Qt::AlignRight,
    };
    Q_ENUM(DesktopSide)

    struct Placement
    {
        DesktopSide side = SideUnknown;
        QPoint anchor;
    };
    // The panel's side and the anchor point for an icon at `icon` on a screen at `screen` whose
    // free area is `available`; when the free area is the whole screen (a panel that reserves no
    // space), the side is the screen edge nearest to the icon. An empty icon geometry keeps
    // `side` and anchors at the screen's centre; an empty screen geometry (no screen) keeps the
    // side as well.
    static Placement place(const QRect &icon, const QRectF &screen, const QRect &available,
        double spacing, Qt::Alignment alignment, DesktopSide side);
    // Where the icon's place is not known: beside the panel at `panel` (null when none was
    // found: then the strip of the screen that the work area `available` leaves out at one edge),
    // `spacing` beyond its inner edge; along it at `click` when that lies in it, else at its far
    // end (the right end of a horizontal panel, the lower end of a vertical one), where trays sit.
    // Nothing when neither a panel nor the work area tells an edge.
    static std::optional<Placement> placeByPanel(const QRect &panel, const QRectF &screen,
        const QRect &available, double spacing, const std::optional<QPoint> &click);

    explicit LvSystemTrayIcon(QObject *parent = nullptr);
    ~LvSystemTrayIcon() override;

    QUrl iconSource() const { return m_iconSource; }
    void setIconSource(const QUrl &source);
    QQuickWindow *window() const;
    void setWindow(QQuickWindow *window);
    Qt::Alignment alignment() const { return m_alignment; }
    // Per axis: an empty horizontal or vertical part keeps the old one.
    void setAlignment(Qt::Alignment alignment);
    DesktopSide side() const { return m_side; }
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    LvMenu *menu() const { return m_menu; }
    void setMenu(LvMenu *menu);
    QRectF currentScreenGeometry() const;
    QScreen *currentScreen() const { return m_currentScreen; }

    // Whether the icon can be shown: a tray is there, or the platform is X11, where Qt shows
    // it once one comes. Elsewhere Qt would wait for an X11 tray through a signal only X11's
    // platform has.
    bool isShowable() const;

    Q_INVOKABLE void showMessage(const QString &message);
    // Whether the desktop has a tray to show the icon in. Without one the program says once, in
    // the log and on the terminal, how its window comes back; the window then is the program.
    Q_INVOKABLE bool checkTrayAvailable();
    // True while a tray host is still taking the visible icon in: until it shows the icon there,
    // the icon's geometry is not its place in the panel. False without a tray, and for trays
    // that never tell the icon's place.
    Q_INVOKABLE bool isIconPending() const;
    // Reports trayIconActivated with the anchor for the icon's current place, as a click would.
    Q_INVOKABLE void activate(LvSystemTrayIcon::Reason reason);

Q_SIGNALS:
    void iconSourceChanged();
    void windowChanged();
    void alignmentChanged();
    void sideChanged();
    void spacingChanged();
    void menuChanged();
    void trayIconActivated(LvSystemTrayIcon::Reason reason, const QPoint &trayIconAnchorPos);
    void currentScreenChanged();
    void currentScreenGeometryChanged();

private:
    Q_DISABLE_COPY_MOVE(LvSystemTrayIcon)

    void setCurrentScreen(QScreen *screen);
    void onScreenRemoved(QScreen *screen);
    void onMenuDestroyed();

    QUrl m_iconSource;
    QPointer<QQuickWindow> m_window;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    DesktopSide m_side = SideUnknown;
    double m_spacing = 0;
    // Owned by the QML tree, which may destroy it first.
    QPointer<LvMenu> m_menu;
    QPointer<QScreen> m_currentScreen;
    QIcon m_icon;
    // Where the pointer was at the last click on an icon without geometry.
    std::optional<QPoint> m_clickPoint;
    bool m_clickPointLogged = false;
    bool m_panelLogged = false;
    bool m_noTrayLogged = false;
};
