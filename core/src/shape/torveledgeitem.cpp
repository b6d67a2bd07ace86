/*
 * Keeps one item attached to an end of a shape: set() swaps the item together with its two size
 * connections, and place() centres and turns it.
 */
#include "torveledgeitem_p.h"

#include <QQuickItem>

#include <cmath>

bool TorvelEdgeItem::set(QQuickItem *owner, QQuickItem *item, const std::function<void()> &place)
{
    if (item == m_item)
        return false;
    if (m_item) {
        // Otherwise a detached item that lives on would still call `place` when resized.
        QObject::disconnect(m_width);
        QObject::disconnect(m_height);
        m_item->setParentItem(nullptr);
        if (m_item->parent() == owner)
            m_item->deleteLater();
    }
    m_item = item;
    if (item) {
        item->setParentItem(owner);
        m_width = QObject::connect(item, &QQuickItem::widthChanged, owner, place);
        m_height = QObject::connect(item, &QQuickItem::heightChanged, owner, place);
    }
    return true;
}

void TorvelEdgeItem::place(const QPointF &point, const QPointF &direction) const
{
    if (!m_item)
        return;
    m_item->setVisible(true);
    m_item->setPosition(point - QPointF(m_item->width(), m_item->height()) / 2);
    // Radians to degrees; direction (0, 1) gives 90 - 90 = 0, (1, 0) gives -90.
    m_item->setRotation(std::atan2(direction.y(), direction.x()) * 57.29577951308232 - 90);
}
