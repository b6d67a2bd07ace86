#pragma once

#include "torvel_export.h"
#include "xuisizelayout.h"

#include <QObject>
#include <QPointer>
#include <QSet>

/*
 * The attached object of XUISpec: the nearest layout's spec and unit for any QML object, and the
 * factors an image (1 / dp) or a popup (undoing the scales of the items above it) needs. Re-binds
 * on every parent change along its chain. Main thread only.
 */
class TORVEL_EXPORT XUISpecAttached : public QObject
{
    Q_OBJECT
    Q_PROPERTY(XUISpecLayout *layout READ layout NOTIFY specChanged)
    Q_PROPERTY(XUISpec *spec READ spec NOTIFY specChanged)
    Q_PROPERTY(XUnit *unit READ unit NOTIFY specChanged)
    Q_PROPERTY(qreal imageScale READ imageScale NOTIFY imageScaleChanged)
    Q_PROPERTY(qreal popupScale READ popupScale NOTIFY popupScaleChanged)

public:
    explicit XUISpecAttached(QObject *object);
    ~XUISpecAttached() override;

    XUISpecLayout *layout() const;
    XUISpec *spec() const;
    XUnit *unit() const;
    qreal imageScale() const;
    qreal popupScale() const { return m_popupScale; }

public Q_SLOTS:
    void bind();
    void bindSpec(XUISpec *spec);

Q_SIGNALS:
    void specChanged();
    void imageScaleChanged();
    void popupScaleChanged();

private:
    void watch(QObject *object);

    Q_DISABLE_COPY_MOVE(XUISpecAttached)
    XUISpec *m_spec = nullptr;
    qreal m_popupScale = 1;
    QSet<QObject *> m_related;
};
