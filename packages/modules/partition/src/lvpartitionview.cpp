/*
 * Draws layout cells in one window with two modes: a small panel with a miniature of each screen,
 * shown while an application is dragged, and a maximized editor in which the lines between cells
 * are moved. m_isAdjusting selects the mode and updatePartitions rebuilds the cells for it.
 * Layouts are stored as fractions of a screen, so the same list serves panel, editor, target
 * geometry and pictures. A drop on a cell gives its global rectangle to the application; a
 * committed edit turns the cells back into fractions and signals them to the owner.
 */
#include "lvpartitionview.h"

#include "lvpackage.h"
#include "lvpartition.h"
#include "lvplatform.h"
#include "lvplatformprogram.h"
#include "torvellineshape.h"
#include "torvelrectshape.h"
#include "torvelsolidshapeborder.h"
#include "xs.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgGenerator>

#include <algorithm>

namespace {

constexpr double OneThird = 1.0 / 3.0;
constexpr double TwoThirds = 2.0 / 3.0;
// How far across a line the pointer may be to pick it up.
constexpr double LineReach = 50;
// The room a cell keeps beside a moved line.
constexpr double MinimumCellExtent = 100;

// The tolerance is relative, so thirds scaled to pixels still match after rounding, while a
// comparison with 0 accepts nothing but 0 itself.
bool fuzzyEqual(double a, double b)
{
    return qFuzzyCompare(a, b);
}

// A null line has equal y values and so counts as horizontal; the mouse handlers compare its end
// points first.
bool isVertical(const QLineF &line)
{
    return line.y1() != line.y2();
}

// A package image as a cursor whose hot spot is the image's centre.
QCursor packageCursor(const char *url, const QObject *context)
{
    const QUrl resolved = LvPackage::resolvedResourceUrl(QUrl(QLatin1String(url)), context);
    const QPixmap pixmap(XS::resolveLocalFile(resolved));
    // Without the package's image (no owning module) the default cursor stands in.
    if (pixmap.isNull())
        return QCursor();
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

QRectF itemRect(const QQuickItem *item)
{
    return QRectF(item->position(), item->size());
}

} // namespace

LvPartitionView::LvPartitionView(LvPartition *partition, QWindow *parent)
    : LvQuickWindow(parent), m_partition(partition), m_preview(std::make_unique<LvQuickWindow>())
{
    m_lineItem = new TorvelLineShape(contentItem());
    m_upDownCursor = packageCursor("qrc:/images/packages/C_R_UD.svg", m_partition);
    m_leftRightCursor = packageCursor("qrc:/images/packages/C_R_LR.svg", m_partition);
    setColor(Qt::transparent);
    setVisible(false);
    // Transparent for input, the panel gets no mouse events during a drag. Highlight and drop work
    // from the global points that LvPlatformNotifications delivers, and setAdjusting lifts the
    // flag for the editor.
    setWindowFlags(LvPlatform::windowFlags | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &LvPartitionView::updateWindowSize);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &LvPartitionView::updateWindowSize);
    updateWindowSize();
    m_preview->setWindowFlags(LvPlatform::windowFlags | Qt::FramelessWindowHint
        | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput);
    // An alpha of 0x8080 out of 0xffff is about one half, so what lies under the target area shows
    // through.
    m_preview->setColor(QColor::fromRgba64(0, 0, 0, 0x8080));
    m_lineItem->setVisible(false);
    // The loop goes by enumerator number and is meant to leave the custom types out:
    // finishCustomPartitions takes an entry for Custom_1 as the sign that this type is in use.
    for (int type = PartitionTypeNone; type <= PartitionTypeHorizontal_1_3; ++type)
        m_layouts.insert(PartitionType(type), builtInLayout(PartitionType(type)));
    connect(this, &QWindow::widthChanged, this, &LvPartitionView::updatePartitions);
    connect(this, &QWindow::heightChanged, this, &LvPartitionView::updatePartitions);
    // The resize above came before these connections and triggered no rebuild, so the first cells
    // are made here.
    updatePartitions();
    LvPlatformNotifications *notifications = LvPlatformNotifications::instance();
    connect(notifications, &LvPlatformNotifications::activeAppReleased, this,
        &LvPartitionView::onActiveAppReleased);
    connect(notifications, &LvPlatformNotifications::activeAppDragged, this,
        &LvPartitionView::onActiveAppDragged);
}

LvPartitionView::~LvPartitionView() = default;

// Each cell is x, y, width and height as fractions of the whole area: Vertical_1_2 is one cell
// across the top half and two quarter cells below it. The order matters, since a cell's index is
// what getGlobalGeometry looks up. Horizontal_2_2, for instance, runs down the left column first.
// Custom types have no cells here; theirs come from importCustomPartitions or
// finishCustomPartitions.
QList<QRectF> LvPartitionView::builtInLayout(PartitionType type)
{
    switch (type) {
    case PartitionTypeNone:
        return {QRectF(0, 0, 1, 1)};
    case PartitionTypeVertical_1_1:
        return {QRectF(0, 0, 1, 0.5), QRectF(0, 0.5, 1, 0.5)};
    case PartitionTypeHorizontal_1_1:
        return {QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 1)};
    case PartitionTypeHorizontal_1_1_1:
        return {QRectF(0, 0, OneThird, 1), QRectF(OneThird, 0, OneThird, 1),
            QRectF(TwoThirds, 0, OneThird, 1)};
    case PartitionTypeHorizontal_2_2:
        return {QRectF(0, 0, 0.5, 0.5), QRectF(0, 0.5, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5),
            QRectF(0.5, 0.5, 0.5, 0.5)};
    case PartitionTypeVertical_1_2:
        return {QRectF(0, 0, 1, 0.5), QRectF(0, 0.5, 0.5, 0.5), QRectF(0.5, 0.5, 0.5, 0.5)};
    case PartitionTypeVertical_2_1:
        return {QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5), QRectF(0, 0.5, 1, 0.5)};
    case PartitionTypeHorizontal_2_1:
        return {QRectF(0, 0, 0.5, 0.5), QRectF(0, 0.5, 0.5, 0.5), QRectF(0.5, 0, 0.5, 1)};
    case PartitionTypeHorizontal_1_2:
        return {QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 0.5), QRectF(0.5, 0.5, 0.5, 0.5)};
    case PartitionTypeHorizontal_3_1:
        return {QRectF(0, 0, 0.5, OneThird), QRectF(0, OneThird, 0.5, OneThird),
            QRectF(0, TwoThirds, 0.5, OneThird), QRectF(0.5, 0, 0.5, 1)};
    case PartitionTypeHorizontal_1_3:
        return {QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, OneThird),
            QRectF(0.5, OneThird, 0.5, OneThird), QRectF(0.5, TwoThirds, 0.5, OneThird)};
    case PartitionTypeCustom_1:
    case PartitionTypeCustom_2:
        break;
    }
    return {};
}

void LvPartitionView::setActive(bool active)
{
    if (active == m_isActive)
        return;
    // Switching off leaves a shown panel to its release.
    m_isActive = active;
    Q_EMIT isActiveChanged();
}

void LvPartitionView::setContainsMouse(bool contains)
{
    if (contains == m_containsMouse)
        return;
    m_containsMouse = contains;
    Q_EMIT containsMouseChanged();
}

void LvPartitionView::setAdjusted(bool adjusted)
{
    if (adjusted == m_isAdjusted)
        return;
    m_isAdjusted = adjusted;
    Q_EMIT isAdjustedChanged();
}

void LvPartitionView::setThemeColor(const QColor &color)
{
    if (color == m_themeColor)
        return;
    // The editor's dragged line keeps its own colour; shown cells keep theirs until rebuilt.
    m_themeColor = color;
    m_hoveredFill = color;
    m_editorBorderColor = color;
    Q_EMIT themeColorChanged();
}

void LvPartitionView::setType(PartitionType type)
{
    if (type == m_type)
        return;
    m_type = type;
    // The rebuild takes the stored fractions, so line moves that were not committed are dropped,
    // and the adjusted flag is cleared to match.
    updatePartitions();
    if (m_isAdjusting && m_isAdjusted)
        setAdjusted(false);
}

void LvPartitionView::setTargetScreen(QScreen *screen)
{
    if (screen == m_targetScreen)
        return;
    if (isVisible())
        close();
    m_targetScreen = screen;
    setScreen(screen);
    // Which miniature is split into cells depends on the target screen, so the cells are rebuilt
    // even if the window size stays the same.
    updatePartitions();
    if (m_isAdjusting)
        enterMaximized();
}

void LvPartitionView::initView(const QList<QQuickItem *> &items)
{
    for (QQuickItem *item : items) {
        // Two separate parents: the QObject parent governs the item's lifetime, the parent item
        // makes it appear in this window. resetView gives the items up again.
        item->setParent(this);
        item->setParentItem(contentItem());
        m_overlayItems.append(item);
    }
}

// Three screens take three miniatures with two gaps between them, plus the margins. Once the
// constructor has connected the size signals, a changed size leads on to updatePartitions.
void LvPartitionView::updateWindowSize()
{
    const qsizetype count = QGuiApplication::screens().size();
    const double width
        = m_leftMargin + m_rightMargin + count * m_miniatureSize.width() + (count - 1) * m_spacing;
    const double height = m_topMargin + m_bottomMargin + m_miniatureSize.height();
    resize(qRound(width), qRound(height));
}

// Colours and border follow the mode at the moment the cell is made, so a change of mode shows
// only after updatePartitions has replaced the cells.
TorvelRectShape *LvPartitionView::makeCell(const QRectF &rect)
{
    auto *cell = new TorvelRectShape(contentItem());
    cell->setJoinStyle(Qt::MiterJoin);
    cell->setPosition(rect.topLeft());
    cell->setSize(rect.size());
    cell->setColor(m_isAdjusting ? m_editorFill : m_panelFill);
    cell->border()->setColor(m_isAdjusting ? m_editorBorderColor : m_panelBorderColor);
    cell->border()->setWidth(m_isAdjusting ? m_editorBorderWidth : m_panelBorderWidth);
    return cell;
}

// Scales the stored fractions to the window or to a miniature. In an editor of 1920 x 1080 the
// second cell of Horizontal_1_1, (0.5, 0, 0.5, 1), becomes x 960, y 0, width 960, height 1080.
// Positions dragged but not committed are lost, as they exist only in the cells being replaced.
void LvPartitionView::updatePartitions()
{
    QList<TorvelRectShape *> cells;
    if (m_isAdjusting) {
        const double w = width();
        const double h = height();
        const QList<QRectF> layout = m_layouts[m_type];
        for (const QRectF &cell : layout)
            cells.append(
                makeCell(QRectF(w * cell.x(), h * cell.y(), w * cell.width(), h * cell.height())));
    } else {
        const double mw = m_miniatureSize.width();
        const double mh = m_miniatureSize.height();
        double x = m_leftMargin;
        const double y = m_topMargin;
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (QScreen *screen : screens) {
            // The target screen is split into its layout while any other screen is one undivided
            // cell. getGlobalGeometry turns a cell index back into an area by this same order, so
            // both must change together.
            if (screen == m_targetScreen) {
                const QList<QRectF> layout = m_layouts[m_type];
                for (const QRectF &cell : layout)
                    cells.append(makeCell(QRectF(x + mw * cell.x(), y + mh * cell.y(),
                        mw * cell.width(), mh * cell.height())));
            } else {
                cells.append(makeCell(QRectF(x, y, mw, mh)));
            }
            x += mw + m_spacing;
        }
    }
    // The old cells are deleted at once, not later, so a pointer taken from m_cells must not be
    // kept across a call of this method.
    qDeleteAll(m_cells);
    m_cells = cells;
}

// Translates an index into m_cells, as filled for the panel, into an area on a real screen. The
// target screen counts as its cells instead of as one entry: three screens with a target of two
// cells give 3 + 2 - 1 = 4 indexes. An index outside that range logs a warning and returns an
// empty rectangle.
QRectF LvPartitionView::getGlobalGeometry(int index) const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const qsizetype count = screens.size();
    const qsizetype target = m_targetScreen ? screens.indexOf(m_targetScreen.data()) : -1;
    if (target >= 0) {
        const QList<QRectF> layout = m_layouts.value(m_type);
        const qsizetype cells = layout.size();
        if (index >= 0 && index < count + cells - 1) {
            if (index < target)
                return QRectF(screens.at(index)->availableGeometry());
            if (index < target + cells) {
                // The available geometry leaves out room the desktop reserves, such as a task bar,
                // so a cell of height 1 ends where that begins.
                const QRectF area(screens.at(target)->availableGeometry());
                const QRectF &cell = layout.at(index - target);
                return QRectF(area.x() + cell.x() * area.width(),
                    area.y() + cell.y() * area.height(), cell.width() * area.width(),
                    cell.height() * area.height());
            }
            // Behind the target the index is ahead by the extra cells. With three screens, target
            // 1 and two cells, indexes 1 and 2 are the cells, and index 3 gives 3 - 2 + 1 = 2, the
            // last screen.
            return QRectF(screens.at(index - cells + 1)->availableGeometry());
        }
    } else if (index >= 0 && index < count) {
        return QRectF(screens.at(index)->availableGeometry());
    }
    qWarning() << "Unable to get geometry with incorrect partitionIndex:" << index;
    return QRectF();
}

bool LvPartitionView::cellContains(TorvelRectShape *cell, const QPointF &globalPoint) const
{
    // The mapping depends on where the window stands, so the panel has to be placed before a cell
    // is asked about a global point.
    return cell->contains(cell->mapFromGlobal(globalPoint));
}

void LvPartitionView::onActiveAppDragged(AppHandler app, const QPointF &point)
{
    Q_UNUSED(app)
    if (!m_isActive || m_isAdjusting)
        return;
    // Placed once per drag, under the pointer; later events move only the highlight.
    if (!isVisible()) {
        // Centred under the pointer and 10 below it: a pointer at (500, 300) and a panel 200 wide
        // give the position (400, 310).
        setPosition(int(point.x() - width() / 2), int(point.y() + 10));
        showNormal();
    }
    setContainsMouse(geometry().contains(point.toPoint()));
    // Stays a null rectangle when no cell holds the pointer; it is then not valid, and the preview
    // closes.
    QRect target;
    for (int i = 0; i < m_cells.size(); ++i) {
        TorvelRectShape *cell = m_cells.at(i);
        if (cellContains(cell, point)) {
            cell->setColor(m_hoveredFill);
            target = getGlobalGeometry(i).toRect();
        } else {
            cell->setColor(m_panelFill);
        }
    }
    if (target.isValid()) {
        // Drag events keep coming while the pointer stays within one cell, so the preview is moved
        // only when the target area changes.
        if (m_preview->geometry() != target)
            m_preview->setGeometry(target);
        m_preview->show();
    } else {
        m_preview->close();
    }
}

void LvPartitionView::onActiveAppReleased(AppHandler app, const QPointF &point)
{
    if (!m_isActive || m_isAdjusting)
        return;
    for (int i = 0; i < m_cells.size(); ++i) {
        TorvelRectShape *cell = m_cells.at(i);
        if (cellContains(cell, point))
            LvPlatformProgram::instance()->setApplicationGeometry(app, getGlobalGeometry(i));
        // The fill is reset on all cells, hit or not, so that the next drag starts without a
        // leftover highlight.
        cell->setColor(m_panelFill);
    }
    setContainsMouse(false);
    m_preview->close();
    close();
}

void LvPartitionView::setAdjusting(bool adjusting)
{
    if (adjusting == m_isAdjusting)
        return;
    // Set before the window changes size: the size signals run updatePartitions, which reads this
    // flag to choose between full-window cells and miniatures.
    m_isAdjusting = adjusting;
    setWindowFlag(Qt::WindowTransparentForInput, !adjusting);
    if (adjusting) {
        setScreen(m_targetScreen);
        enterMaximized();
        setAdjusted(false);
    } else {
        // The panel's cells keep their border width after the editor.
        setWindowState(Qt::WindowNoState);
        close();
        // The maximized size is still in force here; going back to the panel size lets the size
        // signals rebuild the cells as miniatures.
        updateWindowSize();
    }
    Q_EMIT isAdjustingChanged();
}

void LvPartitionView::adjustCustomPartitions()
{
    // This type is a single cell over the whole area, so it has no inner line that could be moved.
    if (m_type == PartitionTypeNone)
        return;
    qInfo() << "[LvPartitionView] adjustCustomPartitions";
    if (!m_isAdjusting)
        setAdjusting(true);
    // Needed besides the size signals: an editor that is already open does not change size, yet
    // its cells must start again from the stored layout.
    updatePartitions();
}

void LvPartitionView::resetCustomPartitions()
{
    qInfo() << "[LvPartitionView] resetCustomPartitions";
    // Dragging changes the cells and leaves m_layouts alone, so a rebuild is enough to undo the
    // moves.
    updatePartitions();
    setAdjusted(false);
}

void LvPartitionView::finishCustomPartitions(bool commit)
{
    qInfo() << "[LvPartitionView] finishCustomPartitions:" << commit;
    if (commit) {
        const double w = width();
        const double h = height();
        QList<QRectF> fractions;
        // Read before the updatePartitions below, which replaces the dragged cells. In a window
        // 1920 wide, a cell at x 1200 with width 720 is stored as 0.625 and 0.375.
        for (const TorvelRectShape *cell : std::as_const(m_cells)) {
            const QRectF r = itemRect(cell);
            fractions.append(QRectF(r.x() / w, r.y() / h, r.width() / w, r.height() / h));
        }
        // While Custom_1 exists, the result goes to Custom_2 and replaces what that held. Custom_1
        // is chosen again only after it has been removed.
        const PartitionType target = m_layouts.contains(PartitionTypeCustom_1)
            ? PartitionTypeCustom_2
            : PartitionTypeCustom_1;
        // Stored before the signals: the owner's handler has the pictures drawn by generateSvg,
        // which takes the layout from this map.
        m_layouts[target] = fractions;
        Q_EMIT availableTypesChanged();
        Q_EMIT customPartitionsChanged(target, fractionsToStringList(fractions));
    }
    updatePartitions();
    if (m_isAdjusting)
        setAdjusting(false);
}

void LvPartitionView::removeCustomPartitions(PartitionType type)
{
    if (type != PartitionTypeCustom_1 && type != PartitionTypeCustom_2)
        return;
    qInfo() << "[LvPartitionView] removeCustomPartition:" << type;
    m_layouts.remove(type);
    // Sent while m_type still has its old value. The owner's handler calls setType with
    // Horizontal_1_1, and because the old type is still visible there, the change is saved and
    // signalled. The fallback below then finds the type already switched and acts only if no
    // handler did so.
    Q_EMIT customPartitionsRemoved(type);
    Q_EMIT availableTypesChanged();
    if (m_type != PartitionTypeHorizontal_1_1) {
        m_type = PartitionTypeHorizontal_1_1;
        updatePartitions();
        if (m_isAdjusting && m_isAdjusted)
            setAdjusted(false);
    }
}

void LvPartitionView::resetView()
{
    resetCustomPartitions();
    finishCustomPartitions(false);
    for (QQuickItem *item : std::as_const(m_overlayItems)) {
        item->setVisible(false);
        item->setParent(nullptr);
        // Deferred deletion keeps an item alive until control returns to the event loop, which
        // matters if one of its own handlers led here. It is hidden first so that it does not show
        // until then.
        item->deleteLater();
    }
    m_overlayItems.clear();
}

bool LvPartitionView::importCustomPartitions(PartitionType type, const QStringList &strings)
{
    if (type != PartitionTypeCustom_1 && type != PartitionTypeCustom_2)
        return false;
    // The checks come before the insert, so a refused list leaves any layout already held for the
    // type as it was. An empty list would be kept as a layout without cells; loadSettings sorts
    // that case out beforehand.
    if (strings.size() > MaxCustomCells) {
        qWarning() << "[LvPartitionView] custom layout refused:" << type << strings.size()
                   << "cells";
        return false;
    }
    const QList<QRectF> fractions = stringListToFractions(strings);
    // The editor writes fractions of the screen; the tolerance takes its rounding.
    const auto fraction = [](double value) { return value >= -1e-6 && value <= 1 + 1e-6; };
    for (qsizetype i = 0; i < fractions.size(); ++i) {
        const QRectF &cell = fractions.at(i);
        // 1.0000005 passes as rounding and 1.01 is refused. NaN is refused as well, since a
        // comparison with NaN is false. Each text gives exactly one rectangle, so index i also
        // finds the text for the log.
        if (!fraction(cell.x()) || !fraction(cell.y()) || !fraction(cell.width())
            || !fraction(cell.height())) {
            qWarning().noquote() << "[LvPartitionView] custom layout refused:" << type << "cell"
                                 << strings.at(i);
            return false;
        }
    }
    m_layouts.insert(type, fractions);
    return true;
}

QList<QRectF> LvPartitionView::stringListToFractions(const QStringList &strings)
{
    QList<QRectF> fractions;
    fractions.reserve(strings.size());
    for (const QString &text : strings) {
        // Short texts are filled up with zeros and parts after the fourth are ignored: "0.5,0"
        // reads as x 0.5 with y, width and height 0.
        QStringList parts = text.split(u',');
        while (parts.size() < 4)
            parts.append(QStringLiteral("0"));
        // A part that is no number reads as 0.
        fractions.append(QRectF(parts.at(0).toDouble(), parts.at(1).toDouble(),
            parts.at(2).toDouble(), parts.at(3).toDouble()));
    }
    return fractions;
}

QStringList LvPartitionView::fractionsToStringList(const QList<QRectF> &fractions)
{
    // The shortest text that reads back to the same double.
    const auto number
        = [](double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); };
    // QString::number writes a decimal point whatever the locale, so the comma is free to separate
    // the four values. A cell of one third width becomes "0,0,0.3333333333333333,1".
    QStringList strings;
    strings.reserve(fractions.size());
    for (const QRectF &cell : fractions)
        strings.append(number(cell.x()) + u',' + number(cell.y()) + u',' + number(cell.width())
            + u',' + number(cell.height()));
    return strings;
}

// Gathers the cell edges that lie inside the window, since those on its border cannot be moved.
// Neighbours may describe one visible line in different pieces: for Horizontal_2_1 in 800 x 600
// the left cells give x 400 from 0 to 300 and from 300 to 600, the right cell gives it from 0 to
// 600. nearestMovableLine joins them.
QSet<QLineF> LvPartitionView::segementsWithoutBoundary() const
{
    const double w = geometry().width();
    const double h = geometry().height();
    QSet<QLineF> segments;
    for (const TorvelRectShape *cell : m_cells) {
        const QRectF r = itemRect(cell);
        const double right = r.x() + r.width();
        const double bottom = r.y() + r.height();
        if (!fuzzyEqual(r.x(), 0))
            segments.insert(QLineF(r.x(), r.y(), r.x(), bottom));
        if (!fuzzyEqual(right, w))
            segments.insert(QLineF(right, r.y(), right, bottom));
        if (!fuzzyEqual(r.y(), 0))
            segments.insert(QLineF(r.x(), r.y(), right, r.y()));
        if (!fuzzyEqual(bottom, h))
            segments.insert(QLineF(r.x(), bottom, right, bottom));
    }
    return segments;
}

// Finds the line to pick up at a point and returns it at full length, or a null line if none is in
// reach. A segment near the pointer fixes the line's position, then the segments at that position
// are joined into a run. For Horizontal_2_2 in 800 x 600, a pointer at (410, 100) hits x 400 from
// 0 to 300; the piece from 300 to 600 touches it, so the result runs from 0 to 600 and all four
// cells follow the drag.
QLineF LvPartitionView::nearestMovableLine(const QPointF &point) const
{
    const QSet<QLineF> segments = segementsWithoutBoundary();
    QList<QLineF> vertical;
    QList<QLineF> horizontal;
    for (const QLineF &segment : segments)
        (isVertical(segment) ? vertical : horizontal).append(segment);
    // Sorted by where they start, because the sweep below extends its run in one pass and would
    // see false gaps in any other order.
    std::sort(vertical.begin(), vertical.end(),
        [](const QLineF &a, const QLineF &b) { return a.y1() < b.y1(); });
    std::sort(horizontal.begin(), horizontal.end(),
        [](const QLineF &a, const QLineF &b) { return a.x1() < b.x1(); });

    for (const QLineF &segment : segments) {
        const bool along = isVertical(segment);
        // Along: the coordinate on the line; across: the line's own position.
        const double across = along ? segment.x1() : segment.y1();
        const double pointAlong = along ? point.y() : point.x();
        const double pointAcross = along ? point.x() : point.y();
        const double from = along ? segment.y1() : segment.x1();
        const double to = along ? segment.y2() : segment.x2();
        // The pointer must lie beside the segment, not past its ends, and at most LineReach away
        // from it: for a line at x 400 that is x from 350 to 450.
        if (pointAlong < from || pointAlong > to || std::abs(pointAcross - across) > LineReach)
            continue;
        // The run of touching segments on this line that holds the pointer.
        double start = 0;
        double end = 0;
        bool found = false;
        for (const QLineF &other : along ? std::as_const(vertical) : std::as_const(horizontal)) {
            if (!fuzzyEqual(along ? other.x1() : other.y1(), across))
                continue;
            const double otherFrom = along ? other.y1() : other.x1();
            const double otherTo = along ? other.y2() : other.x2();
            // Touching or overlapping pieces extend the run; a piece that lies wholly inside it
            // changes nothing. The run starts out empty at 0, so a line from the window's edge
            // needs no special case.
            if (otherFrom <= end || fuzzyEqual(otherFrom, end)) {
                if (otherTo > end && !fuzzyEqual(otherTo, end))
                    end = otherTo;
            } else {
                // A gap ends the run. If it already held the pointer it is the answer; otherwise a
                // new run starts behind the gap. For Vertical_1_2 in 800 x 600 the line at x 400
                // starts at 300, so the run becomes 300 to 600.
                if (found)
                    break;
                start = otherFrom;
                end = otherTo;
            }
            if (start <= pointAlong && pointAlong <= end)
                found = true;
        }
        if (found)
            return along ? QLineF(across, start, across, end) : QLineF(start, across, end, across);
    }
    return QLineF();
}

void LvPartitionView::updateAdjustRange(const QLineF &line, AdjustRange &range) const
{
    const bool along = isVertical(line);
    const double position = along ? line.x1() : line.y1();
    for (const TorvelRectShape *cell : m_cells) {
        const QRectF r = itemRect(cell);
        const double first = along ? r.x() : r.y();
        const double extent = along ? r.width() : r.height();
        // A cell that begins at the line offers an upper bound, one that ends there a lower bound.
        // With two halves of a 1920 wide window and the line at 960, the right cell offers 960 +
        // 960 - 100 = 1820 and the left one 0 + 100 = 100.
        if (fuzzyEqual(first, position))
            range.upper = std::max(range.upper, first + extent - MinimumCellExtent);
        else if (fuzzyEqual(first + extent, position))
            range.lower = std::min(range.lower, first + MinimumCellExtent);
    }
}

void LvPartitionView::mousePressEvent(QMouseEvent *event)
{
    const QLineF line = nearestMovableLine(event->position());
    // Equal end points mean that no line is in reach, and the press starts nothing.
    if (line.p1() != line.p2()) {
        AdjustRange range;
        updateAdjustRange(line, range);
        // Crossing bounds leave no room for the cells on both sides: the line stays.
        if (range.lower <= range.upper) {
            m_lineItem->setStartPoint(line.p1());
            m_lineItem->setEndPoint(line.p2());
            m_lineItem->setStrokeColor(m_editorLineColor);
            m_lineItem->setStrokeWidth(2 * m_editorBorderWidth);
            // Visibility is also the drag flag: the move and release handlers ask the item whether
            // a drag is under way.
            m_lineItem->setVisible(true);
            // The original line is kept because the item moves with the pointer, and the release
            // needs the old position to find the cells that border on it.
            m_adjustingLine = line;
            m_adjustRange = range;
        } else {
            qInfo() << "[LvPartitionView] no room to move the line" << line;
        }
    }
    // The overlay items (the editor's buttons) get every event too.
    LvQuickWindow::mousePressEvent(event);
}

void LvPartitionView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    const bool dragging = m_lineItem->isVisible();
    // During a drag the line comes from the item, not from a search: the cells stay put until the
    // release, so a search at the pointer would lose the line or find another one.
    const QLineF line = dragging ? QLineF(m_lineItem->startPoint(), m_lineItem->endPoint())
                                 : nearestMovableLine(point);
    if (line.p1() == line.p2()) {
        unsetCursor();
    } else if (isVertical(line)) {
        setCursor(m_leftRightCursor);
        if (dragging) {
            // Clamped so that the line stops at its bounds while the pointer goes on: with a range
            // of 100 to 1820, a pointer at 1900 gives 1820 and one at 40 gives 100.
            const double x
                = std::max(std::min(point.x(), m_adjustRange.upper), m_adjustRange.lower);
            m_lineItem->setStartPoint(QPointF(x, line.y1()));
            m_lineItem->setEndPoint(QPointF(x, line.y2()));
        }
    } else {
        setCursor(m_upDownCursor);
        if (dragging) {
            const double y
                = std::max(std::min(point.y(), m_adjustRange.upper), m_adjustRange.lower);
            m_lineItem->setStartPoint(QPointF(line.x1(), y));
            m_lineItem->setEndPoint(QPointF(line.x2(), y));
        }
    }
    LvQuickWindow::mouseMoveEvent(event);
}

void LvPartitionView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_lineItem->isVisible()) {
        // Hiding ends the drag; the item keeps its end points, so the final position can still be
        // read from it below.
        m_lineItem->setVisible(false);
        setAdjusted(true);
        const QLineF &line = m_adjustingLine;
        const bool along = isVertical(line);
        const double oldPosition = along ? line.x1() : line.y1();
        const double newPosition
            = along ? m_lineItem->startPoint().x() : m_lineItem->startPoint().y();
        const double spanFrom = along ? line.y1() : line.x1();
        const double spanTo = along ? line.y2() : line.x2();
        for (TorvelRectShape *cell : std::as_const(m_cells)) {
            const QRectF r = itemRect(cell);
            const double from = along ? r.y() : r.x();
            const double length = along ? r.height() : r.width();
            // An edge at the same position is not enough. A cell outside the line's span belongs
            // to another row or column that merely lines up with it, and it must not move.
            if (from < spanFrom || from + length > spanTo)
                continue;
            const double first = along ? r.x() : r.y();
            const double extent = along ? r.width() : r.height();
            double newFirst = first;
            double newExtent = extent;
            if (fuzzyEqual(first, oldPosition)) {
                newFirst = newPosition;
                // The far edge stays where it is. For a line moved from 400 to 500 in a window 800
                // wide, the right cell starts at 500 with 400 + 400 - 500 = 300 and still ends at
                // 800. The left cell keeps its start and grows to 500 + 400 - 400 = 500, so the
                // two still meet.
                newExtent = extent + oldPosition - newPosition;
            } else if (fuzzyEqual(first + extent, oldPosition)) {
                newExtent = newPosition + extent - oldPosition;
            } else {
                continue;
            }
            if (along) {
                cell->setX(newFirst);
                cell->setWidth(newExtent);
            } else {
                cell->setY(newFirst);
                cell->setHeight(newExtent);
            }
        }
    }
    LvQuickWindow::mouseReleaseEvent(event);
}

void LvPartitionView::generateSvg(const QString &path, PartitionType type, SnapshotType snapshot)
{
    // The normal sizes hold for every kind except the large picture, which replaces both.
    QSize canvas = NORMAL_SNAPSHOT_SIZE;
    QSize border = NORMAL_BORDER_SIZE;
    QColor line;
    QColor circle;
    switch (snapshot) {
    case SnapshotTypeLarge:
        canvas = LARGE_SNAPSHOT_SIZE;
        border = LARGE_BORDER_SIZE;
        line = m_themeColor;
        break;
    case SnapshotTypeNormal:
        // 0x1a1a of 0xffff is about 10% black for the disc, and 0x8080 below is about 50% for the
        // lines. The hovered picture keeps the disc and draws its lines in full black.
        circle = QColor::fromRgba64(0, 0, 0, 0x1a1a);
        line = QColor::fromRgba64(0, 0, 0, 0x8080);
        break;
    case SnapshotTypeHovered:
        circle = QColor::fromRgba64(0, 0, 0, 0x1a1a);
        line = Qt::black;
        break;
    case SnapshotTypeActive:
        line = Qt::white;
        break;
    }
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(canvas);
    generator.setViewBox(QRect(QPoint(0, 0), canvas));
    QPainter painter(&generator);
    if (!line.isValid())
        return;
    if (circle.isValid()) {
        // A disc colour is set only for kinds that use the normal canvas, so canvas and square are
        // equal and both offsets come to 0.
        const QSize square = NORMAL_SNAPSHOT_SIZE;
        drawBackgroundCircle(&painter,
            QRectF(QPointF((canvas.width() - square.width()) / 2.0,
                       (canvas.height() - square.height()) / 2.0),
                QSizeF(square)),
            circle);
    }
    // Sizes are whole numbers and so is this division: a remainder of 5 puts the frame at 2, not
    // 2.5, which keeps its corner on whole coordinates.
    const QRectF frame(
        QPointF((canvas.width() - border.width()) / 2, (canvas.height() - border.height()) / 2),
        QSizeF(border));
    // The layout must be in m_layouts by now, which is why import and commit store it before any
    // picture is drawn.
    drawPartitions(&painter, m_layouts[type], frame, 2, 0.75, line);
}

void LvPartitionView::drawPartitions(QPainter *painter, const QList<QRectF> &cells,
    const QRectF &frame, double frameWidth, double lineWidth, const QColor &color)
{
    painter->setPen(QPen(color, frameWidth));
    // drawRect fills with the current brush, so a transparent one leaves the outlines alone and
    // lets a disc drawn earlier show through.
    painter->setBrush(QBrush(Qt::transparent, Qt::SolidPattern));
    painter->drawRect(frame);
    painter->setPen(QPen(color, lineWidth));
    for (const QRectF &cell : cells) {
        // Fractions are scaled into the frame and then shifted by its corner: in a frame at (10,
        // 10) of 40 x 20, the cell (0.5, 0, 0.5, 1) is drawn at (30, 10) with 20 x 20.
        painter->drawRect(
            QRectF(frame.x() + cell.x() * frame.width(), frame.y() + cell.y() * frame.height(),
                cell.width() * frame.width(), cell.height() * frame.height()));
    }
}

void LvPartitionView::drawBackgroundCircle(
    QPainter *painter, const QRectF &bounds, const QColor &color)
{
    // The transparent pen keeps an outline from the painter's current pen off the disc.
    painter->setPen(QPen(Qt::transparent));
    painter->setBrush(QBrush(color, Qt::SolidPattern));
    painter->drawEllipse(bounds);
}
