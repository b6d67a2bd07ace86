#pragma once

#include "torvel_export.h"

#include <QObject>
#include <QPointer>
#include <QSet>

class QQuickWindow;
class QScreen;
class XUISpec;
class XUISpecLayout;

/*
 * Conversion factors between the virtual units of an XUISpec and real pixels for that XUISpec's
 * layout where it currently is: virtual units per logical pixel (dp), per physical pixel (px),
 * and per percent of the available width or height. Follows the layout into its window and the
 * window onto its screen; under FollowParent it watches the parent item's size, inside a popup
 * the window's size. Whenever the factors change, and until the layout is first placed, the
 * layout is polished again.
 * Main thread only.
 */
class TORVEL_EXPORT XUnit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal dp READ dp NOTIFY dpChanged)
    Q_PROPERTY(qreal px READ px NOTIFY pxChanged)
    Q_PROPERTY(qreal percentWidth READ percentWidth NOTIFY percentWidthChanged)
    Q_PROPERTY(qreal percentHeight READ percentHeight NOTIFY percentHeightChanged)

public:
    explicit XUnit(XUISpec *spec);
    ~XUnit() override;

    qreal dp() const { return m_dp; }
    qreal px() const { return m_px; }
    qreal percentWidth() const { return m_percentWidth; }
    qreal percentHeight() const { return m_percentHeight; }

    Q_INVOKABLE void update();

public Q_SLOTS:
    // (Re)connects to the item, its parent, window and screen: exactly one connection of each
    // kind afterwards, whatever was held before.
    void bind();
    void unbind();
    void bindRelated(QObject *object);
    void unbindRelated(QObject *object);
    void onWindowChanged(QQuickWindow *window);
    void onScreenChanged(QScreen *screen);
    void onParentRelatedChanges();
    void onPopupRelatedChanges();

Q_SIGNALS:
    void dpChanged();
    void pxChanged();
    void percentWidthChanged();
    void percentHeightChanged();

private:
    Q_DISABLE_COPY_MOVE(XUnit)
    XUISpec *m_spec;
    XUISpecLayout *m_item;
    QPointer<QQuickWindow> m_window;
    QPointer<QScreen> m_screen;
    QSet<QObject *> m_related;
    qreal m_dp = 1;
    qreal m_px = 1;
    qreal m_percentWidth = 19.2;
    qreal m_percentHeight = 10.8;
};
