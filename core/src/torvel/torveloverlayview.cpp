#include "torveloverlayview.h"

class TorvelOverlayViewPrivate
{
public:
    bool overlayed = true;
};

TorvelOverlayView::TorvelOverlayView(QQuickItem *parent)
    : QQuickItem(parent), d(std::make_unique<TorvelOverlayViewPrivate>())
{
    setZ(10000);
}

TorvelOverlayView::~TorvelOverlayView() = default;

bool TorvelOverlayView::isOverlayed() const
{
    return d->overlayed;
}

void TorvelOverlayView::setOverlayed(bool overlayed)
{
    if (d->overlayed == overlayed)
        return;
    d->overlayed = overlayed;
    Q_EMIT overlayedChanged();
}

void TorvelOverlayView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
}

void TorvelOverlayView::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
}
