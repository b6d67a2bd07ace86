/*
 * Orders the view above its siblings with a high z and stores a flag that starts as true; changing
 * the flag only emits overlayedChanged and leaves z alone.
 */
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
