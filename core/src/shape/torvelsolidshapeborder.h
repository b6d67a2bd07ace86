#pragma once

#include "torvel_export.h"

#include <QColor>
#include <QObject>

// The grouped property `border` of a solid shape: stroke colour and width (0: no stroke). It
// repaints nothing itself; the shape that made it listens to its signals. GUI thread.
class TORVEL_EXPORT TorvelSolidShapeBorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)

public:
    explicit TorvelSolidShapeBorder(QObject *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal width() const { return m_width; }
    void setWidth(qreal width);

Q_SIGNALS:
    void colorChanged();
    void widthChanged();

private:
    QColor m_color = Qt::black;
    qreal m_width = 0;
};
