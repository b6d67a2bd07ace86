/*
 * Turns the area a layout gets, in logical pixels, into four conversion factors and has the layout
 * polished when they change. bind() works outward from the item to its parent, window and screen,
 * and enters each object it connects to in m_related, which is how unbind() finds what to
 * disconnect. Size and geometry signals lead to update(), some through a handler that first checks
 * the policy. update() does nothing until item, parent, window and screen are all known.
 */
#include "xunit.h"

#include "xuisize.h"
#include "xuisizelayout.h"

#include <QQuickWindow>
#include <QScreen>

// Connects nothing yet: that is left to bind(), and until then the factors keep their defaults.
XUnit::XUnit(XUISpec *spec) : QObject(spec), m_spec(spec), m_item(spec->layout()) { }

XUnit::~XUnit() = default;

void XUnit::bind()
{
    unbind();
    // Re-binding in the same window must connect to it and its screen again.
    m_window = nullptr;
    m_screen = nullptr;
    if (!m_item)
        return;
    if (QQuickItem *parent = m_item->parentItem()) {
        connect(parent, &QQuickItem::widthChanged, this, &XUnit::onParentRelatedChanges);
        connect(parent, &QQuickItem::heightChanged, this, &XUnit::onParentRelatedChanges);
        // Without this entry unbind() would miss the old parent, whose size changes would still
        // arrive here after the item has moved.
        bindRelated(parent);
    }
    connect(m_item, &QQuickItem::parentChanged, this, &XUnit::bind);
    connect(m_item, &QQuickItem::windowChanged, this, &XUnit::onWindowChanged);
    onWindowChanged(m_item->window());
    bindRelated(m_item);
}

void XUnit::unbind()
{
    for (QObject *object : std::as_const(m_related))
        disconnect(object, nullptr, this, nullptr);
    m_related.clear();
}

void XUnit::bindRelated(QObject *object)
{
    if (!object || m_related.contains(object))
        return;
    m_related.insert(object);
    // Drops the entry of a dying object, so that m_related keeps no dangling pointer for unbind()
    // to disconnect.
    connect(object, &QObject::destroyed, this, [this, object] { unbindRelated(object); });
}

void XUnit::unbindRelated(QObject *object)
{
    if (!object || m_related.isEmpty())
        return;
    if (m_related.remove(object))
        disconnect(object, nullptr, this, nullptr);
}

void XUnit::onWindowChanged(QQuickWindow *window)
{
    if (window == m_window)
        return;
    unbindRelated(m_window);
    if (!window) {
        m_window = nullptr;
        return;
    }
    // Stored before the screen: onScreenChanged() calls update(), which returns at once while
    // m_window is null.
    m_window = window;
    onScreenChanged(window->screen());
    connect(window, &QWindow::screenChanged, this, &XUnit::onScreenChanged);
    connect(window, &QWindow::widthChanged, this, &XUnit::onPopupRelatedChanges);
    connect(window, &QWindow::heightChanged, this, &XUnit::onPopupRelatedChanges);
    bindRelated(window);
}

void XUnit::onScreenChanged(QScreen *screen)
{
    if (screen == m_screen)
        return;
    unbindRelated(m_screen);
    if (!screen) {
        m_screen = nullptr;
        return;
    }
    m_screen = screen;
    update();
    connect(screen, &QScreen::geometryChanged, this, &XUnit::update);
    bindRelated(screen);
}

void XUnit::onParentRelatedChanges()
{
    if (m_item && m_item->parentItem() && (m_spec->policy() & XUISpec::FollowParent))
        update();
}

// The window's size is connected whatever the policy; policy and popup are looked up at each
// change, so a switch needs no new bind().
void XUnit::onPopupRelatedChanges()
{
    if (m_window && m_item && m_item->parentItem() && !(m_spec->policy() & XUISpec::FollowParent)
        && XUISpecLayout::enclosingPopup(m_item))
        update();
}

void XUnit::update()
{
    if (!m_screen || !m_window || !m_item || !m_item->parentItem())
        return;
    QObject *popup = XUISpecLayout::enclosingPopup(m_item);
    const QSize screenSize = m_screen->size();
    qreal w = screenSize.width();
    qreal h = screenSize.height();
    if (m_spec->policy() & XUISpec::FollowParent) {
        w = qMin(w, m_item->parentItem()->width());
        h = qMin(h, m_item->parentItem()->height());
    } else if (popup) {
        w = qMin<qreal>(w, m_window->width());
        h = qMin<qreal>(h, m_window->height());
    }
    if (w <= 0 || h <= 0)
        return;

    const qreal ratio = m_screen->devicePixelRatio();
    qreal dp, px, percentWidth, percentHeight;
    if (m_spec->isActive()) {
        // The smaller ratio keeps the area within the virtual size both ways: for 1920 x 1080
        // virtual and 1280 x 1080 real, dp is min(1.5, 1) = 1 and percentWidth 1280 * 1 / 100 =
        // 12.8.
        dp = qMin(m_spec->virtualWidth() / w, m_spec->virtualHeight() / h);
        px = dp / ratio;
        percentWidth = w * dp / 100;
        percentHeight = h * dp / 100;
    } else {
        dp = 1;
        px = 1 / ratio;
        percentWidth = w / 100;
        percentHeight = h / 100;
    }
    const bool dpChange = !qFuzzyCompare(m_dp, dp);
    const bool pxChange = !qFuzzyCompare(m_px, px);
    const bool widthChange = !qFuzzyCompare(m_percentWidth, percentWidth);
    const bool heightChange = !qFuzzyCompare(m_percentHeight, percentHeight);
    if (dpChange)
        m_dp = dp;
    if (pxChange)
        m_px = px;
    if (widthChange)
        m_percentWidth = percentWidth;
    if (heightChange)
        m_percentHeight = percentHeight;
    // Emitted only once all new values are stored, so a slot on dpChanged reads the matching px
    // too.
    if (dpChange)
        Q_EMIT dpChanged();
    if (pxChange)
        Q_EMIT pxChanged();
    if (widthChange)
        Q_EMIT percentWidthChanged();
    if (heightChange)
        Q_EMIT percentHeightChanged();
    m_spec->setFrameWidth(w);
    m_spec->setFrameHeight(h);
    // A layout not placed yet needs its first placement even when the area found matches the
    // defaults (a 1920 x 1080 screen at the default virtual size changes nothing).
    if (dpChange || pxChange || widthChange || heightChange || !m_item->isPlaced())
        m_item->polish();
}
