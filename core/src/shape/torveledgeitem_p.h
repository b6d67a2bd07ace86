#pragma once

// An item placed on one end of a line, curve or path (an arrow head, for example).

#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>

#include <functional>

class TorvelEdgeItem
{
public:
    TorvelEdgeItem() = default;
    TorvelEdgeItem(const TorvelEdgeItem &) = delete;
    TorvelEdgeItem &operator=(const TorvelEdgeItem &) = delete;

    QQuickItem *item() const { return m_item; }

    // Takes `item` (visual parent `owner`, size changes calling `place`); the previous item is
    // detached and, when `owner` is its QObject parent, deleted later. False when unchanged.
    bool set(QQuickItem *owner, QQuickItem *item, const std::function<void()> &place);

    // set() for an owner's property: on a change emits `changed`, then places the item.
    template <typename Owner>
    void setFor(Owner *owner, QQuickItem *item, void (Owner::*place)(), void (Owner::*changed)())
    {
        if (!set(owner, item, [owner, place] { (owner->*place)(); }))
            return;
        Q_EMIT(owner->*changed)();
        (owner->*place)();
    }

    // Visible, centred on `point`, turned to atan2(direction) in degrees - 90.
    void place(const QPointF &point, const QPointF &direction) const;

private:
    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_width;
    QMetaObject::Connection m_height;
};

// The out-of-line accessors of the edge-item property `name` of `Class`, held as d-><name> and
// placed by `place`.
#define TORVEL_SHAPE_EDGE_ITEM_ACCESSOR(Class, name, setName, place)                               \
    QQuickItem *Class::name() const                                                                \
    {                                                                                              \
        return d->name.item();                                                                     \
    }                                                                                              \
    void Class::setName(QQuickItem *item)                                                          \
    {                                                                                              \
        d->name.setFor(this, item, &Class::place, &Class::name##Changed);                          \
    }

// The startItem and endItem accessors, placed by updateStartItem() and updateEndItem().
#define TORVEL_SHAPE_EDGE_ITEM_ACCESSORS(Class)                                                    \
    TORVEL_SHAPE_EDGE_ITEM_ACCESSOR(Class, startItem, setStartItem, updateStartItem)               \
    TORVEL_SHAPE_EDGE_ITEM_ACCESSOR(Class, endItem, setEndItem, updateEndItem)
