/*
 * Holds a border's colour and width and signals a change only after storing it, so a listening
 * shape reads the new value.
 */
#include "torvelsolidshapeborder.h"

#include "torvelshape_p.h"

TorvelSolidShapeBorder::TorvelSolidShapeBorder(QObject *parent) : QObject(parent) { }

void TorvelSolidShapeBorder::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
}

void TorvelSolidShapeBorder::setWidth(qreal width)
{
    if (TorvelShape::relativeEqual(m_width, width))
        return;
    m_width = width;
    Q_EMIT widthChanged();
}
