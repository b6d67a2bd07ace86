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

    // Visible, centred on `point`, turned to atan2(direction) in degrees - 90.
    void place(const QPointF &point, const QPointF &direction) const;

private:
    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_width;
    QMetaObject::Connection m_height;
};
