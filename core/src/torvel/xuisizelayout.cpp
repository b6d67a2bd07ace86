/*
 * Places a layout and its content in one of three hosts: the parent item, the enclosing popup or
 * the window. Polish requests lead to updatePolish(), which picks the host; the host's method then
 * has the spec measure and applies the result. The content item gets its size in virtual units and
 * is scaled to the frame, so its children work in virtual units. The placed flag carries over
 * between passes and lets later ones leave movable axes alone.
 */
#include "xuisizelayout.h"

#include "xuisize.h"
#include "xunit.h"

#include <QQuickWindow>
#include <QScreen>

#include <cmath>

class XUISpecLayoutPrivate
{
public:
    XUISpec *spec = nullptr;
    QQuickItem *contentItem = nullptr;
    bool placed = false;
    // A placement skipped for a content without size waits for the content to get one.
    bool waitingForContent = false;

    bool measure(QRectF *frame, QRectF *content, qreal *scale)
    {
        // The spec fails both when inactive and when the content has no size; only the second sets
        // the flag, so an inactive layout does not wait for its children.
        waitingForContent = !spec->measure(frame, content, scale) && spec->isActive();
        return !waitingForContent && spec->isActive();
    }
};

namespace {

int roundAway(qreal value)
{
    return int(std::lround(value));
}

// Which axes a placement may set: all on the first one or without movable bits, otherwise only
// the axis that is not movable.
void placeableAxes(int policy, bool placed, bool *horizontal, bool *vertical)
{
    const bool hBits = policy & XUISpec::HorizontalMask;
    const bool vBits = policy & XUISpec::VerticalMask;
    const bool movableX = policy & XUISpec::MovableX;
    const bool movableY = policy & XUISpec::MovableY;
    // AlignCenter with MovableX sets x and y the first time and only y after that, so an x changed
    // in between survives later polishes.
    if (!placed || (!movableX && !movableY)) {
        *horizontal = hBits;
        *vertical = vBits;
    } else {
        *horizontal = hBits && !movableX;
        *vertical = vBits && !movableY;
    }
}

void placeContent(QQuickItem *content, const QRectF &rect, qreal scale)
{
    // Scaling about the centre keeps the rectangle's middle where measure() put it, on the middle
    // of the frame; another origin would shift the scaled content.
    content->setTransformOrigin(QQuickItem::Center);
    content->setPosition(rect.topLeft());
    content->setSize(rect.size());
    content->setScale(scale);
}

} // namespace

XUISpecLayout::XUISpecLayout(QQuickItem *parent)
    : QQuickItem(parent), d(std::make_unique<XUISpecLayoutPrivate>())
{
    d->spec = new XUISpec(this);
    d->contentItem = new QQuickItem(this);
    connect(d->contentItem, &QQuickItem::childrenRectChanged, this, [this] {
        // Placing resizes the content item, which can change its children's rectangle again;
        // without the flag that could cause polish after polish.
        if (d->waitingForContent)
            polish();
    });
}

XUISpecLayout::~XUISpecLayout()
{
    // Leaving the parent during destruction must not re-bind a unit that is about to go.
    disconnect(this, nullptr, d->spec->unit(), nullptr);
    d->spec->unit()->unbind();
}

XUISpec *XUISpecLayout::spec() const
{
    return d->spec;
}

XUnit *XUISpecLayout::unit() const
{
    return d->spec->unit();
}

QQuickItem *XUISpecLayout::contentItem() const
{
    return d->contentItem;
}

bool XUISpecLayout::isPlaced() const
{
    return d->placed;
}

QQmlListProperty<QObject> XUISpecLayout::contentData()
{
    // Objects added through this list become children of the content item, whose children
    // rectangle measure() reads.
    return d->contentItem->property("data").value<QQmlListProperty<QObject>>();
}

bool XUISpecLayout::isPopup(const QObject *object)
{
    // Matching by class name also covers types derived from QQuickPopup and needs no private Qt
    // header.
    return object && object->inherits("QQuickPopup");
}

QObject *XUISpecLayout::enclosingPopup(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        // A popup is not an item, so parentItem() never returns it; it shows up as the QObject
        // parent of an item on the way.
        if (isPopup(item->parent()))
            return item->parent();
    }
    return nullptr;
}

QQuickItem *XUISpecLayout::popupParentItem(const QObject *popup)
{
    return popup ? popup->property("parent").value<QQuickItem *>() : nullptr;
}

QQuickWindow *XUISpecLayout::popupWindow(const QObject *popup)
{
    QQuickItem *parent = popupParentItem(popup);
    return parent ? parent->window() : nullptr;
}

void XUISpecLayout::componentComplete()
{
    QQuickItem::componentComplete();
    // Bound only now, when the properties set in QML have their values.
    d->spec->unit()->bind();
}

void XUISpecLayout::updatePolish()
{
    if (!d->spec->isActive())
        return;
    // Tested first, so FollowParent wins even inside a popup.
    if (d->spec->policy() & XUISpec::FollowParent) {
        polishForParentItem(parentItem());
        return;
    }
    if (QObject *popup = enclosingPopup(this)) {
        polishForPopup(popup);
        return;
    }
    polishForWindow(window());
}

void XUISpecLayout::polishForWindow(QQuickWindow *window)
{
    if (!window || !window->screen())
        return;
    QRectF frame, content;
    qreal scale = 1;
    if (!d->measure(&frame, &content, &scale))
        return;
    const QSize size(roundAway(frame.width()), roundAway(frame.height()));
    bool horizontal, vertical;
    placeableAxes(d->spec->policy(), d->placed, &horizontal, &vertical);
    if (horizontal && vertical) {
        const int x = roundAway(frame.x());
        const int y = roundAway(frame.y());
        // The size takes up half of the shift made by rounding the position: x 10.6 becomes 11, so
        // a width of 100.6 turns into 100.4 and is rounded to 100, not 101.
        window->setGeometry(x, y, roundAway(frame.width() + (frame.x() - x) / 2),
            roundAway(frame.height() + (frame.y() - y) / 2));
    } else {
        if (horizontal)
            window->setX(int(frame.x()));
        if (vertical)
            window->setY(int(frame.y()));
        window->resize(size);
    }
    // The window carries the position, so the layout sits at its origin, with the unrounded size.
    setPosition(QPointF(0, 0));
    setSize(frame.size());
    placeContent(d->contentItem, content, scale);
    d->placed = true;
}

void XUISpecLayout::polishForPopup(QObject *popup)
{
    if (!popup || !popupWindow(popup))
        return;
    QRectF frame, content;
    qreal scale = 1;
    if (!d->measure(&frame, &content, &scale))
        return;
    const int policy = d->spec->policy();
    if (policy & XUISpec::ClearInset) {
        for (const char *name : {"leftInset", "topInset", "rightInset", "bottomInset"})
            popup->setProperty(name, 0.0);
    }
    // Has to come before the paddings are read, so that cleared ones count as 0 below.
    if (policy & XUISpec::ClearPadding) {
        for (const char *name : {"leftPadding", "topPadding", "rightPadding", "bottomPadding"})
            popup->setProperty(name, 0.0);
    }
    const qreal leftPadding = popup->property("leftPadding").toReal();
    const qreal topPadding = popup->property("topPadding").toReal();
    const qreal rightPadding = popup->property("rightPadding").toReal();
    const qreal bottomPadding = popup->property("bottomPadding").toReal();
    bool horizontal, vertical;
    placeableAxes(policy, d->placed, &horizontal, &vertical);
    // The frame is meant for the content, so the popup is moved out and enlarged by its padding:
    // frame x 50 and width 200 with paddings of 12 give margin 38 and width 224.
    if (horizontal)
        popup->setProperty("leftMargin", frame.x() - leftPadding);
    if (vertical)
        popup->setProperty("topMargin", frame.y() - topPadding);
    popup->setProperty("width", frame.width() + leftPadding + rightPadding);
    popup->setProperty("height", frame.height() + topPadding + bottomPadding);
    setPosition(QPointF(0, 0));
    setSize(frame.size());
    placeContent(d->contentItem, content, scale);
    d->placed = true;
}

void XUISpecLayout::polishForParentItem(QQuickItem *parent)
{
    if (!parent)
        return;
    QRectF frame, content;
    qreal scale = 1;
    if (!d->measure(&frame, &content, &scale))
        return;
    bool horizontal, vertical;
    placeableAxes(d->spec->policy(), d->placed, &horizontal, &vertical);
    // Here the layout itself moves within its parent; with neither axis placeable it keeps its
    // position but still takes the size.
    if (horizontal && vertical)
        setPosition(frame.topLeft());
    else if (horizontal)
        setX(frame.x());
    else if (vertical)
        setY(frame.y());
    setSize(frame.size());
    placeContent(d->contentItem, content, scale);
    d->placed = true;
}
