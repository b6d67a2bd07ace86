#pragma once

#include "lvplatformnotifications.h"
#include "lvquickwindow.h"

#include <QColor>
#include <QHashFunctions>
#include <QCursor>
#include <QLineF>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <limits>
#include <memory>

class LvPartition;
class QPainter;
class QScreen;
class TorvelLineShape;
class TorvelRectShape;

// Lines are kept in sets; equal lines have equal end points.
inline size_t qHash(const QLineF &line, size_t seed = 0) noexcept
{
    return qHashMulti(seed, line.x1(), line.y1(), line.x2(), line.y2());
}

/*
 * The overlay window of the desktop partitions of one monitor. As a drag panel it opens under the
 * pointer while an application window is dragged, shows one miniature per screen (the monitor's
 * own screen divided into the cells of the current layout) and, on release over a cell, moves the
 * dragged window there. As the editor it covers the monitor's screen with the current layout, whose
 * inner lines the user drags to make a custom layout.
 *
 * Main thread only.
 */
class LvPartitionView : public LvQuickWindow
{
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool containsMouse READ containsMouse NOTIFY containsMouseChanged)
    Q_PROPERTY(bool isAdjusting READ isAdjusting NOTIFY isAdjustingChanged)
    Q_PROPERTY(bool isAdjusted READ isAdjusted NOTIFY isAdjustedChanged)
    Q_PROPERTY(QList<PartitionType> availableTypes READ availableTypes NOTIFY availableTypesChanged)
    Q_PROPERTY(QColor themeColor READ themeColor WRITE setThemeColor NOTIFY themeColorChanged)

public:
    // Vertical: rows from top to bottom; Horizontal: columns from left to right; the digits give
    // the cells of each row or column.
    enum PartitionType {
        PartitionTypeNone = 0,
        PartitionTypeVertical_1_1 = 1,
        PartitionTypeHorizontal_1_1 = 2,
        PartitionTypeHorizontal_1_1_1 = 3,
        PartitionTypeHorizontal_2_2 = 4,
        PartitionTypeVertical_1_2 = 5,
        PartitionTypeVertical_2_1 = 6,
        PartitionTypeHorizontal_2_1 = 7,
        PartitionTypeHorizontal_1_2 = 8,
        PartitionTypeHorizontal_3_1 = 9,
        PartitionTypeHorizontal_1_3 = 10,
        PartitionTypeCustom_1 = 11,
        PartitionTypeCustom_2 = 12,
    };
    Q_ENUM(PartitionType)

    // The pictures of a custom layout.
    enum SnapshotType {
        SnapshotTypeLarge = 0, // the layout chooser's entry
        SnapshotTypeNormal = 1, // the widget's icon
        SnapshotTypeHovered = 2,
        SnapshotTypeActive = 3,
    };
    Q_ENUM(SnapshotType)

    static constexpr QSize LARGE_SNAPSHOT_SIZE{48, 48};
    static constexpr QSize LARGE_BORDER_SIZE{28, 20};
    static constexpr QSize NORMAL_SNAPSHOT_SIZE{40, 40};
    static constexpr QSize NORMAL_BORDER_SIZE{24, 18};

    // The bounds of a dragged line's coordinate (x of a vertical line, y of a horizontal one).
    struct AdjustRange
    {
        double lower = std::numeric_limits<double>::max();
        double upper = 0;
    };

    // The partition is the owning module (the context of the package's images); not owned.
    explicit LvPartitionView(LvPartition *partition, QWindow *parent = nullptr);
    ~LvPartitionView() override;

    // The cells of each built-in layout, in fractions of the area they divide.
    static QList<QRectF> builtInLayout(PartitionType type);

    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    bool containsMouse() const { return m_containsMouse; }
    void setContainsMouse(bool contains);
    bool isAdjusting() const { return m_isAdjusting; }
    void setAdjusting(bool adjusting);
    bool isAdjusted() const { return m_isAdjusted; }
    void setAdjusted(bool adjusted);
    QList<PartitionType> availableTypes() const { return m_layouts.keys(); }
    QColor themeColor() const { return m_themeColor; }
    void setThemeColor(const QColor &color);

    PartitionType type() const { return m_type; }
    void setType(PartitionType type);
    QScreen *targetScreen() const { return m_targetScreen; }
    void setTargetScreen(QScreen *screen);

    // The layout of a type; empty when the map has none (the map is left as it is).
    QList<QRectF> layout(PartitionType type) const { return m_layouts.value(type); }
    // A stored custom layout becomes the layout of its type (other types are ignored); no signal,
    // no rebuild. Refused, with a warning and false, when it has more than MaxCustomCells cells or
    // a number that is not a fraction from 0 to 1: such cells would be scaled to no real screen.
    bool importCustomPartitions(PartitionType type, const QStringList &strings);
    static constexpr qsizetype MaxCustomCells = 64;
    // One "x,y,width,height" text per cell, in fractions of the area.
    static QList<QRectF> stringListToFractions(const QStringList &strings);
    static QStringList fractionsToStringList(const QList<QRectF> &fractions);

    // Writes the picture of the type's layout (an empty one for a type without cells) to path.
    void generateSvg(const QString &path, PartitionType type, SnapshotType snapshot);
    // The frame and the cells scaled into it, unfilled.
    static void drawPartitions(QPainter *painter, const QList<QRectF> &cells, const QRectF &frame,
        double frameWidth, double lineWidth, const QColor &color);
    static void drawBackgroundCircle(QPainter *painter, const QRectF &bounds, const QColor &color);

    Q_INVOKABLE void adjustCustomPartitions();
    Q_INVOKABLE void finishCustomPartitions(bool commit);
    Q_INVOKABLE void resetCustomPartitions();
    Q_INVOKABLE void removeCustomPartitions(LvPartitionView::PartitionType type);
    Q_INVOKABLE void initView(const QList<QQuickItem *> &items);
    Q_INVOKABLE void resetView();

    // Rebuilds the cell items for the current face, type and screens.
    void updatePartitions();
    // The drag panel's size for the current number of screens.
    void updateWindowSize();
    // The screen rectangle that the drag panel's cell stands for; an empty rectangle, with a
    // warning, for an index that fits no cell.
    QRectF getGlobalGeometry(int index) const;

    // The editor's inner cell edges, each once.
    QSet<QLineF> segementsWithoutBoundary() const;
    // The merged run of inner edges within reach of the point; the null line when none is.
    QLineF nearestMovableLine(const QPointF &point) const;
    void updateAdjustRange(const QLineF &line, AdjustRange &range) const;

    // What the window shows, for its tests.
    const QList<TorvelRectShape *> &cellItems() const { return m_cells; }
    LvQuickWindow *previewWindow() const { return m_preview.get(); }
    TorvelLineShape *lineItem() const { return m_lineItem; }
    const QList<QQuickItem *> &overlayItems() const { return m_overlayItems; }
    const QCursor &upDownCursor() const { return m_upDownCursor; }
    const QCursor &leftRightCursor() const { return m_leftRightCursor; }

Q_SIGNALS:
    void isActiveChanged();
    void containsMouseChanged();
    void isAdjustingChanged();
    void isAdjustedChanged();
    void availableTypesChanged();
    void themeColorChanged();
    void customPartitionsChanged(LvPartitionView::PartitionType type, QStringList fractionsStrList);
    void customPartitionsRemoved(LvPartitionView::PartitionType type);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(LvPartitionView)

    void onActiveAppDragged(AppHandler app, const QPointF &point);
    void onActiveAppReleased(AppHandler app, const QPointF &point);
    TorvelRectShape *makeCell(const QRectF &rect);
    // Whether the cell's own hit test holds the global point.
    bool cellContains(TorvelRectShape *cell, const QPointF &globalPoint) const;

    LvPartition *const m_partition;
    bool m_isActive = false;
    PartitionType m_type = PartitionTypeHorizontal_1_1;
    QList<TorvelRectShape *> m_cells;
    QMap<PartitionType, QList<QRectF>> m_layouts;
    QPointer<QScreen> m_targetScreen;
    std::unique_ptr<LvQuickWindow> m_preview;
    bool m_containsMouse = false;
    QList<QQuickItem *> m_overlayItems;
    bool m_isAdjusting = false;
    QLineF m_adjustingLine;
    TorvelLineShape *m_lineItem = nullptr;
    AdjustRange m_adjustRange;
    bool m_isAdjusted = false;

    QSizeF m_miniatureSize{80, 60};
    double m_spacing = 24;
    double m_leftMargin = 24;
    double m_rightMargin = 24;
    double m_topMargin = 25;
    double m_bottomMargin = 16;
    double m_panelBorderWidth = 2;
    QColor m_panelBorderColor = QColor::fromRgba64(0, 0, 0, 0xd9d9);
    QColor m_panelFill = Qt::transparent;
    QColor m_hoveredFill = QColor(9, 123, 248);
    double m_editorBorderWidth = 3;
    QColor m_editorFill = QColor::fromRgba64(0xffff, 0xffff, 0xffff, 0x9999);
    QColor m_editorBorderColor = Qt::black;
    QColor m_editorLineColor = QColor(9, 123, 248);

    QCursor m_upDownCursor;
    QCursor m_leftRightCursor;
    QColor m_themeColor = QColor(9, 123, 248);
};
