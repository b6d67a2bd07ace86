/*
 * Keeps one list of points behind a QObject and turns edits from QML or native code into signals.
 * Shape factories, simplify and writes to the data property build a complete polygon first and
 * hand it to setPolygon, which compares it with the current points and stays silent when nothing
 * differs. Smaller edits check their arguments, then change the list in place between the signals.
 * Methods that answer with a new polygon go through make and leave this one as it is. The static
 * functions hold the geometry for plain QPolygonF values and emit nothing; line and path hit tests
 * turn segments into band polygons and reuse the area test of QPolygonF.
 */
#include "torvelpolygon.h"

#include "xqml.h"

#include <QQuickItem>
#include <QtMath>

#include <cmath>

namespace {

// Runs during static initialisation, so the pointer type is known to the meta-type system by name
// before the first polygon exists.
void registerPolygonType()
{
    qRegisterMetaType<TorvelPolygon *>();
}
Q_CONSTRUCTOR_FUNCTION(registerPolygonType)

constexpr double DegreesToRadians = 0.017453292519943295;

} // namespace

class TorvelPolygonPrivate
{
public:
    QPolygonF points;
};

TorvelPolygon::TorvelPolygon(QObject *parent)
    : QObject(parent), d(std::make_unique<TorvelPolygonPrivate>())
{ }

// Delegating to the first constructor creates d before the body writes to it. No signals here:
// nothing can be connected to the object yet.
TorvelPolygon::TorvelPolygon(const QRectF &rect, QObject *parent) : TorvelPolygon(parent)
{
    d->points = QPolygonF(rect);
}

TorvelPolygon::TorvelPolygon(const QList<QPointF> &points, QObject *parent) : TorvelPolygon(parent)
{
    d->points = QPolygonF(points);
}

TorvelPolygon::TorvelPolygon(QList<QPointF> &&points, QObject *parent) : TorvelPolygon(parent)
{
    d->points = QPolygonF(std::move(points));
}

// Defaulted here and not in the header because unique_ptr needs the complete private class to
// delete it.
TorvelPolygon::~TorvelPolygon() = default;

int TorvelPolygon::count() const
{
    return int(d->points.size());
}

QVariant TorvelPolygon::data() const
{
    return QVariant::fromValue(d->points);
}

// A value that yields no points becomes an empty polygon, so writing one clears the points.
void TorvelPolygon::setData(const QVariant &value)
{
    setPolygon(polygonFromVariant(value));
}

const QPolygonF &TorvelPolygon::polygon() const
{
    return d->points;
}

QPolygonF &TorvelPolygon::points()
{
    return d->points;
}

void TorvelPolygon::setPolygon(const QPolygonF &points)
{
    // Different sizes prove a change without comparing points, and only this branch has to emit
    // countChanged.
    if (points.size() != d->points.size()) {
        Q_EMIT aboutToChange();
        d->points = points;
        Q_EMIT changed();
        Q_EMIT countChanged();
        return;
    }
    // The sharing test is a cheap pointer comparison that spares the point by point one. Since
    // points compare fuzzily, a polygon that differs only by rounding noise is not stored and
    // emits nothing.
    if (points.isSharedWith(d->points) || points == d->points)
        return;
    Q_EMIT aboutToChange();
    d->points = points;
    Q_EMIT changed();
}

QPointF TorvelPolygon::get(int index) const
{
    return at(index);
}

QPointF TorvelPolygon::at(int index) const
{
    // The (0, 0) for a bad index looks the same as a real point at the origin, so callers that
    // must tell them apart check count first.
    return (index >= 0 && index < d->points.size()) ? d->points.at(index) : QPointF();
}

QPointF TorvelPolygon::operator[](int index) const
{
    return at(index);
}

void TorvelPolygon::set(int index, const QPointF &pos)
{
    if (index < 0 || index >= d->points.size() || d->points.at(index) == pos)
        return;
    Q_EMIT aboutToChange();
    d->points[index] = pos;
    Q_EMIT changed();
}

void TorvelPolygon::set(int index, double x, double y)
{
    set(index, QPointF(x, y));
}

// Asks whether pos is one of the stored points, not whether it lies inside the outline;
// intersectsPoint answers that.
bool TorvelPolygon::contains(const QPointF &pos) const
{
    return d->points.contains(pos);
}

bool TorvelPolygon::contains(double x, double y) const
{
    return contains(QPointF(x, y));
}

// A negative from counts back from the end of the list, and -1 is the answer when no point
// matches.
int TorvelPolygon::indexOf(const QPointF &pos, int from) const
{
    return int(d->points.indexOf(pos, from));
}

int TorvelPolygon::indexOf(double x, double y, int from) const
{
    return indexOf(QPointF(x, y), from);
}

int TorvelPolygon::lastIndexOf(const QPointF &pos, int from) const
{
    return int(d->points.lastIndexOf(pos, from));
}

int TorvelPolygon::lastIndexOf(double x, double y, int from) const
{
    return lastIndexOf(QPointF(x, y), from);
}

QRectF TorvelPolygon::boundingRect() const
{
    return d->points.boundingRect();
}

QPointF TorvelPolygon::takeAt(int index)
{
    if (index < 0 || index >= d->points.size())
        return QPointF();
    Q_EMIT aboutToChange();
    const QPointF p = d->points.takeAt(index);
    Q_EMIT changed();
    Q_EMIT countChanged();
    return p;
}

void TorvelPolygon::append(const QPointF &pos)
{
    Q_EMIT aboutToChange();
    d->points.append(pos);
    Q_EMIT changed();
    Q_EMIT countChanged();
}

void TorvelPolygon::append(double x, double y)
{
    append(QPointF(x, y));
}

bool TorvelPolygon::insert(int index, const QPointF &pos)
{
    // An index equal to the size is allowed and appends.
    if (index < 0 || index > d->points.size())
        return false;
    Q_EMIT aboutToChange();
    d->points.insert(index, pos);
    Q_EMIT changed();
    Q_EMIT countChanged();
    return true;
}

bool TorvelPolygon::insert(int index, double x, double y)
{
    return insert(index, QPointF(x, y));
}

bool TorvelPolygon::removeAt(int index)
{
    if (index < 0 || index >= d->points.size())
        return false;
    Q_EMIT aboutToChange();
    d->points.removeAt(index);
    Q_EMIT changed();
    Q_EMIT countChanged();
    return true;
}

bool TorvelPolygon::removeOne(const QPointF &pos)
{
    // Of several equal points only the first goes; a point that is not found gives -1 and leaves
    // the list alone.
    const int index = indexOf(pos);
    return index >= 0 && removeAt(index);
}

bool TorvelPolygon::removeOne(double x, double y)
{
    return removeOne(QPointF(x, y));
}

bool TorvelPolygon::move(int from, int to)
{
    const int n = count();
    if (from < 0 || from >= n || to < 0 || to >= n)
        return false;
    Q_EMIT aboutToChange();
    // The points in between close up: move(0, 2) turns a, b, c into b, c, a. The count stays, so
    // countChanged is not emitted.
    d->points.move(from, to);
    Q_EMIT changed();
    return true;
}

void TorvelPolygon::simplify(double threshold)
{
    const QPolygonF simple = simplifyPolygon(d->points, threshold);
    // simplifyPolygon only drops points and never moves them, so an equal size means an identical
    // polygon.
    if (simple.size() != d->points.size())
        setPolygon(simple);
}

void TorvelPolygon::clear()
{
    if (d->points.isEmpty())
        return;
    Q_EMIT aboutToChange();
    d->points.clear();
    Q_EMIT changed();
    Q_EMIT countChanged();
}

bool TorvelPolygon::isClosed() const
{
    // A single point counts as closed, being both first and last; an empty polygon does not.
    return !d->points.isEmpty() && d->points.first() == d->points.last();
}

void TorvelPolygon::makeClosed()
{
    // Below three points there is no area to close, and the comparison keeps a second call from
    // adding another closing point.
    if (d->points.size() < 3 || d->points.first() == d->points.last())
        return;
    append(d->points.first());
}

bool TorvelPolygon::intersectsPoint(const QPointF &pos) const
{
    // The outline is taken as closed even when the last point differs from the first. With the
    // winding rule, regions that a self-crossing outline goes round twice in the same direction
    // still count as inside.
    return d->points.containsPoint(pos, Qt::WindingFill);
}

bool TorvelPolygon::intersectsPoint(double x, double y) const
{
    return intersectsPoint(QPointF(x, y));
}

bool TorvelPolygon::intersectsLine(
    const QPointF &lineStart, const QPointF &lineEnd, double lineWidth) const
{
    // QPolygonF compares areas, so a line lying wholly inside the polygon also counts as a hit,
    // without crossing its outline.
    return d->points.intersects(polygonFromLine(lineStart, lineEnd, lineWidth));
}

bool TorvelPolygon::intersectsRect(const QRectF &rect) const
{
    return d->points.intersects(QPolygonF(rect));
}

bool TorvelPolygon::intersectsPolygon(TorvelPolygon *poly) const
{
    return poly && d->points.intersects(poly->polygon());
}

bool TorvelPolygon::intersectsPath(TorvelPolygon *path, double lineWidth) const
{
    if (!path)
        return false;
    // Tests the path band by band and stops at the first hit. The path is taken as open: no band
    // joins its last point to its first.
    return pathIntersects(path->polygon(), lineWidth,
        [this](const QPolygonF &band) { return d->points.intersects(band); });
}

void TorvelPolygon::translate(const QPointF &offset)
{
    // The comparison is fuzzy, so an offset within rounding distance of zero counts as none and
    // emits nothing.
    if (d->points.isEmpty() || offset == QPointF(0, 0))
        return;
    Q_EMIT aboutToChange();
    d->points.translate(offset);
    Q_EMIT changed();
}

void TorvelPolygon::translate(double dx, double dy)
{
    translate(QPointF(dx, dy));
}

void TorvelPolygon::scale(double sx, double sy, double oldPadding, double newPadding)
{
    if (d->points.isEmpty())
        return;
    // Factors of 1 alone are not enough to skip the work: with a padding going from 0 to 5 each
    // point still moves by 5 on both axes.
    if (qFuzzyCompare(sx, 1.0) && qFuzzyCompare(sy, 1.0)
        && (oldPadding == newPadding || qFuzzyCompare(oldPadding, newPadding)))
        return;
    Q_EMIT aboutToChange();
    scale(d->points, sx, sy, oldPadding, newPadding);
    Q_EMIT changed();
}

TorvelPolygon *TorvelPolygon::make(const QPolygonF &points, QObject *parent) const
{
    // The temporary list selects the constructor that takes over its storage. The points stay
    // implicitly shared with their source until one side is edited.
    return new TorvelPolygon(QList<QPointF>(points), parent);
}

TorvelPolygon *TorvelPolygon::translated(const QPointF &offset, QObject *parent) const
{
    return make(d->points.translated(offset), parent);
}

TorvelPolygon *TorvelPolygon::translated(double dx, double dy, QObject *parent) const
{
    return translated(QPointF(dx, dy), parent);
}

TorvelPolygon *TorvelPolygon::scaled(
    double sx, double sy, double oldPadding, double newPadding, QObject *parent) const
{
    return make(scaled(d->points, sx, sy, oldPadding, newPadding), parent);
}

TorvelPolygon *TorvelPolygon::united(TorvelPolygon *poly, QObject *parent) const
{
    return poly ? make(d->points.united(poly->polygon()), parent) : nullptr;
}

TorvelPolygon *TorvelPolygon::intersected(TorvelPolygon *poly, QObject *parent) const
{
    // Null comes only from a null poly; areas that do not overlap give a polygon object without
    // points.
    return poly ? make(d->points.intersected(poly->polygon()), parent) : nullptr;
}

TorvelPolygon *TorvelPolygon::subtracted(TorvelPolygon *poly, QObject *parent) const
{
    return poly ? make(d->points.subtracted(poly->polygon()), parent) : nullptr;
}

void TorvelPolygon::makeRect(const QRectF &rect)
{
    // Going through setPolygon means that repeating the call with the same rectangle emits
    // nothing; the other make functions for outlines work the same way.
    setPolygon(QPolygonF(rect));
}

void TorvelPolygon::makeConvex(const QRectF &rect, int points)
{
    setPolygon(polygonFromRegular(rect, points));
}

void TorvelPolygon::makeStar(const QRectF &rect, int points, double radiusRatio)
{
    setPolygon(polygonFromStar(rect, points, radiusRatio));
}

void TorvelPolygon::makeOval(const QRectF &rect, int steps)
{
    setPolygon(polygonFromOval(rect, steps));
}

void TorvelPolygon::makeLine(const QPointF &lineStart, const QPointF &lineEnd, double lineWidth)
{
    setPolygon(polygonFromLine(lineStart, lineEnd, lineWidth));
}

TorvelPolygon *TorvelPolygon::clone(QObject *parent) const
{
    return make(d->points, parent);
}

void TorvelPolygon::forEach(const QJSValue &callback) const
{
    if (!callback.isCallable()) {
        qWarning("[FAIL] forEach callback is not callable");
        return;
    }
    for (int i = 0; i < d->points.size(); i++) {
        const QPointF p = d->points.at(i);
        QJSValue(callback).call({QJSValue(p.x()), QJSValue(p.y()), QJSValue(i)});
    }
}

void TorvelPolygon::mapEach(const QJSValue &callback)
{
    if (!callback.isCallable()) {
        qWarning("[FAIL] mapEach callback is not callable");
        return;
    }
    // One pair of signals spans the whole pass, so listeners see a single change. Each result is
    // written back before the next call, so a callback that reads this polygon finds the earlier
    // points already mapped.
    Q_EMIT aboutToChange();
    for (int i = 0; i < d->points.size(); i++) {
        const QPointF p = d->points.at(i);
        const QJSValue result
            = QJSValue(callback).call({QJSValue(p.x()), QJSValue(p.y()), QJSValue(i)});
        d->points[i] = result.toVariant().toPointF();
    }
    Q_EMIT changed();
}

void TorvelPolygon::replaceAll(const std::function<QPointF(const QPointF &)> &map)
{
    mapEach([&map](QPointF &p, int) { p = map(p); });
}

void TorvelPolygon::mapFromItemToItem(QQuickItem *from, QQuickItem *to)
{
    // QQuickItem takes a null item in mapFromItem to mean the scene; the check makes null a no-op
    // instead. The mapping uses the items' positions at the time of the call, and later moves do
    // not update the points.
    if (!from || !to)
        return;
    replaceAll([from, to](const QPointF &p) { return to->mapFromItem(from, p); });
}

void TorvelPolygon::mapFromItemToScene(QQuickItem *from)
{
    if (!from)
        return;
    replaceAll([from](const QPointF &p) { return from->mapToScene(p); });
}

void TorvelPolygon::mapFromSceneToItem(QQuickItem *to)
{
    if (!to)
        return;
    replaceAll([to](const QPointF &p) { return to->mapFromScene(p); });
}

void TorvelPolygon::forEach(const std::function<void(QPointF, int)> &function) const
{
    for (int i = 0; i < d->points.size(); i++)
        function(d->points.at(i), i);
}

void TorvelPolygon::mapEach(const std::function<void(QPointF &, int)> &function)
{
    if (d->points.isEmpty())
        return;
    Q_EMIT aboutToChange();
    // The function edits the stored point through a reference that holds only for that call, so it
    // must not add or remove points. Non-const access detaches the list first, so copies handed
    // out earlier keep their values.
    for (int i = 0; i < d->points.size(); i++)
        function(d->points[i], i);
    Q_EMIT changed();
}

QPolygonF TorvelPolygon::polygonFromLine(const QPointF &p1, const QPointF &p2, double width)
{
    const double hw = width / 2;
    // Equal ends have no direction, and dividing by their zero distance below would give invalid
    // corners. For (5, 5) and width 4 the square runs from (3, 3) to (7, 7).
    if (p1 == p2) {
        return QPolygonF({{p1.x() - hw, p1.y() - hw}, {p1.x() + hw, p1.y() - hw},
            {p1.x() + hw, p1.y() + hw}, {p1.x() - hw, p1.y() + hw}});
    }
    const QPointF delta = p2 - p1;
    // t points along the segment and n across it, both half the width long. From (0, 0) to (10, 0)
    // with width 4, t is (2, 0) and n is (0, 2), which gives the corners (-2, 2), (-2, -2), (12,
    // -2) and (12, 2).
    const QPointF t = delta * (hw / std::hypot(delta.x(), delta.y()));
    const QPointF n(-t.y(), t.x());
    return QPolygonF({p1 - t + n, p1 - t - n, p2 + t - n, p2 + t + n});
}

QPolygonF TorvelPolygon::polygonFromRegular(const QRectF &rect, int points)
{
    const int n = std::max(points, 3);
    const QPointF c = rect.topLeft() + QPointF(rect.width() / 2, rect.height() / 2);
    const double rx = rect.width() / 2;
    const double ry = rect.height() / 2;
    QPolygonF polygon;
    polygon.reserve(n);
    for (int i = 0; i < n; i++) {
        // Subtracting 90 degrees starts at the top, because y grows downwards. Four points in a
        // 100 by 50 rectangle at the origin come out at about (50, 0), (100, 25), (50, 50) and (0,
        // 25); the fast sine and cosine are table approximations.
        const double a = (i * 360.0 / n - 90) * DegreesToRadians;
        polygon.append(c + QPointF(rx * qFastCos(a), ry * qFastSin(a)));
    }
    return polygon;
}

QPolygonF TorvelPolygon::polygonFromOval(const QRectF &rect, int steps)
{
    // The higher minimum keeps a small step count from turning the oval into a triangle or square;
    // 24 steps put the corners 15 degrees apart.
    return polygonFromRegular(rect, std::max(steps, 8));
}

QPolygonF TorvelPolygon::polygonFromStar(const QRectF &rect, int points, double radiusRatio)
{
    const int n = std::max(points, 3);
    const QPointF c = rect.topLeft() + QPointF(rect.width() / 2, rect.height() / 2);
    const double rx = rect.width() / 2;
    const double ry = rect.height() / 2;
    QPolygonF polygon;
    polygon.reserve(2 * n);
    for (int i = 0; i < n; i++) {
        const double a = (i * 360.0 / n - 90) * DegreesToRadians;
        polygon.append(c + QPointF(rx * qFastCos(a), ry * qFastSin(a)));
        // The inner corner sits half a step after the outer one. With 5 points the outer corners
        // are 72 degrees apart, so the first inner one is at -54 degrees; in a 100 by 100
        // rectangle at the origin with ratio 0.5 it lands near (64.7, 29.8).
        const double b = a + (360.0 / (2 * n)) * DegreesToRadians;
        polygon.append(c + QPointF(radiusRatio * rx * qFastCos(b), radiusRatio * ry * qFastSin(b)));
    }
    return polygon;
}

void TorvelPolygon::scale(
    QPolygonF &polygon, double sx, double sy, double oldPadding, double newPadding)
{
    for (QPointF &p : polygon) {
        // The old padding comes off before scaling and the new one goes on after, so the padding
        // itself is never scaled: x = 12 with paddings 2 and 3 and factor 2 becomes (12 - 2) * 2 +
        // 3 = 23.
        p = QPointF((p.x() - oldPadding) * sx + newPadding, (p.y() - oldPadding) * sy + newPadding);
    }
}

QPolygonF TorvelPolygon::scaled(
    const QPolygonF &polygon, double sx, double sy, double oldPadding, double newPadding)
{
    QPolygonF copy = polygon;
    scale(copy, sx, sy, oldPadding, newPadding);
    return copy;
}

// Drops inner points that hardly bend the line; the first and last point stay, and up to two
// points come back unchanged.
QPolygonF TorvelPolygon::simplifyPolygon(const QPolygonF &polygon, double threshold)
{
    if (polygon.size() <= 2)
        return polygon;
    QPolygonF result;
    result.append(polygon.first());
    QPointF kept = polygon.first();
    for (qsizetype i = 1; i < polygon.size() - 1; i++) {
        const QPointF p = polygon.at(i);
        const QPointF next = polygon.at(i + 1);
        const double a = std::hypot(p.x() - kept.x(), p.y() - kept.y());
        const double b = std::hypot(next.x() - p.x(), next.y() - p.y());
        const double c = std::hypot(next.x() - kept.x(), next.y() - kept.y());
        // a + b - c is the detour made by going through p. For (0, 0), (1, 0), (2, 0), (2, 2) the
        // second point gives 1 + 1 - 2 = 0 and is dropped; the third, measured from (0, 0), gives
        // 2 + 2 - 2.83 = 1.17 and stays. A repeat of the kept point has no detour either, so it
        // goes too.
        if (threshold < a + b - c) {
            result.append(p);
            kept = p;
        }
    }
    result.append(polygon.last());
    return result;
}

QPolygonF &TorvelPolygon::makeClosed(QPolygonF &polygon)
{
    // Edits the caller's polygon in place and returns the same reference, so no signals are
    // involved.
    if (polygon.size() > 2 && polygon.first() != polygon.last())
        polygon.append(polygon.first());
    return polygon;
}

QPolygonF TorvelPolygon::mapPolygon(
    const QPolygonF &polygon, const std::function<QPointF(const QPointF &, int)> &function)
{
    QPolygonF result;
    result.reserve(polygon.size());
    for (int i = 0; i < polygon.size(); i++)
        result.append(function(polygon.at(i), i));
    return result;
}

bool TorvelPolygon::pathIntersects(
    const QPolygonF &path, double lineWidth, const std::function<bool(const QPolygonF &)> &accept)
{
    // Starting at 1 pairs each point with the one before it: four points give three bands, and one
    // point gives none.
    for (qsizetype i = 1; i < path.size(); i++) {
        if (accept(polygonFromLine(path.at(i - 1), path.at(i), lineWidth)))
            return true;
    }
    return false;
}

QPolygonF TorvelPolygon::polygonFromVariant(const QVariant &input)
{
    // Unwrapping comes first because the checks below compare exact meta-types.
    const QVariant value = XQml::unwrapValue(input);
    // The flag shows that the value holds a QObject pointer before it is read as one; null or
    // another class falls through to the later forms.
    if (value.metaType().flags() & QMetaType::PointerToQObject) {
        if (auto *polygon = qobject_cast<TorvelPolygon *>(value.value<QObject *>()))
            return polygon->polygon();
    }
    if (value.metaType() == QMetaType::fromType<QPolygonF>())
        return value.value<QPolygonF>();
    if (value.metaType() == QMetaType::fromType<QList<QPointF>>())
        return QPolygonF(value.value<QList<QPointF>>());

    const QVariantList list = value.toList();
    QPolygonF polygon;
    if (list.isEmpty())
        return polygon;
    // The first element decides how the whole list is read. In a list of points, a later element
    // that is no point becomes (0, 0).
    if (list.first().metaType() == QMetaType::fromType<QPointF>()) {
        for (const QVariant &v : list)
            polygon.append(v.toPointF());
        return polygon;
    }
    // Numbers are read in pairs and an odd one at the end is ignored: 0, 0, 10, 0, 5 gives (0, 0)
    // and (10, 0).
    for (qsizetype i = 0; i + 1 < list.size(); i += 2)
        polygon.append(QPointF(list.at(i).toDouble(), list.at(i + 1).toDouble()));
    return polygon;
}
