#pragma once

#include "torvel_export.h"

#include <QQuickItem>

#include <memory>

class TorvelOverlayViewPrivate;

/*
 * A container for content drawn above everything else in its window: on Linux it raises itself
 * (z 10000) and carries the `overlayed` switch for QML to bind to. Main thread only.
 */
class TORVEL_EXPORT TorvelOverlayView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool overlayed READ isOverlayed WRITE setOverlayed NOTIFY overlayedChanged)

public:
    explicit TorvelOverlayView(QQuickItem *parent = nullptr);
    ~TorvelOverlayView() override;

    bool isOverlayed() const;
    void setOverlayed(bool overlayed);

Q_SIGNALS:
    void overlayedChanged();

private:
    Q_DISABLE_COPY_MOVE(TorvelOverlayView)
    const std::unique_ptr<TorvelOverlayViewPrivate> d;
};
