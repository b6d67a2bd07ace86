#pragma once

#include "torvel_export.h"

#include <QQuickItem>

#include <memory>

class TorvelItemSpyPrivate;

/*
 * An invisible item that makes another item (the master) cover the on-screen placement of the
 * source (by default the spy's parent), although the two live in different parts of the tree:
 * position, size and rotation are written into the master; scale is published as masterXScale
 * and masterYScale. Follows every move, resize, scale or rotation of the items between the two
 * and their common ancestor, at once, in the signal handlers. Main thread only.
 */
class TORVEL_EXPORT TorvelItemSpy : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QQuickItem *master READ master WRITE setMaster NOTIFY masterChanged FINAL)
    Q_PROPERTY(float masterXScale READ masterXScale NOTIFY masterXScaleChanged FINAL)
    Q_PROPERTY(float masterYScale READ masterYScale NOTIFY masterYScaleChanged FINAL)

public:
    explicit TorvelItemSpy(QQuickItem *parent = nullptr);
    ~TorvelItemSpy() override;

    // The effective source: the parent item unless a source was set.
    QQuickItem *source() const;
    // Null returns to spying on the parent.
    void setSource(QQuickItem *source);
    QQuickItem *master() const;
    void setMaster(QQuickItem *master);
    float masterXScale() const;
    float masterYScale() const;

    void connectRelation(QQuickItem *item);
    void applyToMaster();

public Q_SLOTS:
    void updateRelation();
    void updateTransform();

Q_SIGNALS:
    void sourceChanged();
    void masterChanged();
    void masterXScaleChanged();
    void masterYScaleChanged();

private:
    Q_DISABLE_COPY_MOVE(TorvelItemSpy)
    const std::unique_ptr<TorvelItemSpyPrivate> d;
};
