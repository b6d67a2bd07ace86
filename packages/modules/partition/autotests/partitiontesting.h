#pragma once

// What the partition view's tests read of its window.

#include "lvpartitionview.h"
#include "torvelrectshape.h"

#include <QList>
#include <QRectF>

// The cell items' rectangles in the window, in cell order.
inline QList<QRectF> cellRects(const LvPartitionView &view)
{
    QList<QRectF> rects;
    for (const TorvelRectShape *cell : view.cellItems())
        rects.append(QRectF(cell->position(), cell->size()));
    return rects;
}
