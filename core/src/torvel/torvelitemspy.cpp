/*
 * Drives the geometry of one item, the master, from the size of another, the source, and a
 * transform into the coordinates of the master's parent. The source is the spy's parent unless
 * setSource() names one. A new source, master or parent runs updateRelation(), which listens to
 * the items between the two and their common ancestor. Their moves run updateTransform(), which
 * calls applyToMaster() only when something changed. Scale ends up in the master's width and
 * height and in the two scale properties, not in the master's own scale.
 */
#include "torvelitemspy.h"

#include <QMatrix4x4>
#include <QQuickWindow>
#include <QPointer>
#include <QQuaternion>
#include <QTransform>
#include <QVector3D>

#include <cmath>

class TorvelItemSpyPrivate
{
public:
    // The spy owns none of these items; a QPointer turns null when its item is destroyed.
    QPointer<QQuickItem> source;
    QPointer<QQuickItem> master;
    QList<QPointer<QQuickItem>> relations;
    QTransform transform;
    qreal sourceWidth = 0;
    qreal sourceHeight = 0;
    float masterXScale = 1.0f;
    float masterYScale = 1.0f;
    bool sourceIsParent = true;
    // The stored transform and size describe what this master shows; another master still
    // needs them written, even when nothing has moved since.
    QPointer<QQuickItem> writtenMaster;
    bool written = false;
};

namespace {

bool sameTransform(const QTransform &a, const QTransform &b)
{
    const qreal left[]
        = {a.m11(), a.m12(), a.m13(), a.m21(), a.m22(), a.m23(), a.m31(), a.m32(), a.m33()};
    const qreal right[]
        = {b.m11(), b.m12(), b.m13(), b.m21(), b.m22(), b.m23(), b.m31(), b.m32(), b.m33()};
    for (int i = 0; i < 9; ++i) {
        // qFuzzyCompare() is relative, so 0 against any other value counts as different; at worst
        // that costs one more write.
        if (!qFuzzyCompare(left[i], right[i]))
            return false;
    }
    return true;
}

QPointF originPoint(QQuickItem::TransformOrigin origin, float w, float h)
{
    switch (origin) {
    case QQuickItem::TopLeft:
        return {0, 0};
    case QQuickItem::Top:
        return {w / 2, 0};
    case QQuickItem::TopRight:
        return {w, 0};
    case QQuickItem::Left:
        return {0, h / 2};
    case QQuickItem::Center:
        return {w / 2, h / 2};
    case QQuickItem::Right:
        return {w, h / 2};
    case QQuickItem::BottomLeft:
        return {0, h};
    case QQuickItem::Bottom:
        return {w / 2, h};
    case QQuickItem::BottomRight:
        return {w, h};
    }
    return {0, 0};
}

} // namespace

TorvelItemSpy::TorvelItemSpy(QQuickItem *parent)
    : QQuickItem(parent), d(std::make_unique<TorvelItemSpyPrivate>())
{
    connect(this, &QQuickItem::parentChanged, this, [this] {
        if (!d->sourceIsParent)
            return;
        updateRelation();
        Q_EMIT sourceChanged();
    });
}

TorvelItemSpy::~TorvelItemSpy()
{
    // Cut here because ~QObject would do it only after d is gone, and the slots use d.
    for (const QPointer<QQuickItem> &item : std::as_const(d->relations)) {
        if (item)
            disconnect(item, nullptr, this, nullptr);
    }
}

QQuickItem *TorvelItemSpy::source() const
{
    return d->sourceIsParent ? parentItem() : d->source.data();
}

void TorvelItemSpy::setSource(QQuickItem *source)
{
    // While a living item is set, null returns to following the parent; otherwise null changes
    // nothing.
    const bool explicitSource = !d->sourceIsParent && d->source;
    if (explicitSource ? source == d->source : !source)
        return;
    d->source = source;
    d->sourceIsParent = !source;
    updateRelation();
    Q_EMIT sourceChanged();
}

QQuickItem *TorvelItemSpy::master() const
{
    return d->master;
}

void TorvelItemSpy::setMaster(QQuickItem *master)
{
    if (d->master ? master == d->master : !master)
        return;
    d->master = master;
    updateRelation();
    Q_EMIT masterChanged();
}

float TorvelItemSpy::masterXScale() const
{
    return d->masterXScale;
}

float TorvelItemSpy::masterYScale() const
{
    return d->masterYScale;
}

void TorvelItemSpy::connectRelation(QQuickItem *item)
{
    // A second connection would run the slots twice per change. The spy itself stays out because
    // the disconnect in updateRelation() would also cut the parentChanged handler made in the
    // constructor.
    if (!item || item == this || d->relations.contains(item))
        return;
    d->relations.append(item);
    connect(item, &QQuickItem::parentChanged, this, &TorvelItemSpy::updateRelation);
    connect(item, &QQuickItem::windowChanged, this, &TorvelItemSpy::updateRelation);
    // The master's geometry is written by applyToMaster(); listening to it would feed the spy its
    // own writes.
    if (item == d->master)
        return;
    connect(item, &QQuickItem::xChanged, this, &TorvelItemSpy::updateTransform);
    connect(item, &QQuickItem::yChanged, this, &TorvelItemSpy::updateTransform);
    connect(item, &QQuickItem::widthChanged, this, &TorvelItemSpy::updateTransform);
    connect(item, &QQuickItem::heightChanged, this, &TorvelItemSpy::updateTransform);
    connect(item, &QQuickItem::scaleChanged, this, &TorvelItemSpy::updateTransform);
    connect(item, &QQuickItem::rotationChanged, this, &TorvelItemSpy::updateTransform);
    connect(item, &QQuickItem::transformOriginChanged, this, &TorvelItemSpy::updateTransform);
}

void TorvelItemSpy::updateRelation()
{
    for (const QPointer<QQuickItem> &item : std::as_const(d->relations)) {
        if (item)
            disconnect(item, nullptr, this, nullptr);
    }
    d->relations.clear();
    QQuickItem *source = this->source();
    connectRelation(d->master);
    connectRelation(source);
    if (!d->master || !d->master->parentItem() || !source)
        return;

    QQuickItem *ancestor = d->master;
    // isAncestorOf() is strict: an item is not its own ancestor. When the source contains the
    // master, the search therefore climbs past the source to its parent.
    while (ancestor && !ancestor->isAncestorOf(source))
        ancestor = ancestor->parentItem();
    // Without a common ancestor the master keeps its geometry; the parent and window signals of
    // both items stay connected and try again.
    if (!ancestor)
        return;
    connectRelation(ancestor);
    for (QQuickItem *item = d->master->parentItem(); item && item != ancestor;
         item = item->parentItem())
        connectRelation(item);
    for (QQuickItem *item = source->parentItem(); item && item != ancestor;
         item = item->parentItem())
        connectRelation(item);
    updateTransform();
}

void TorvelItemSpy::updateTransform()
{
    QQuickItem *source = this->source();
    if (!d->master || !d->master->parentItem() || !source)
        return;
    bool ok = false;
    const QTransform transform = itemTransform(d->master->parentItem(), &ok);
    if (!ok)
        return;
    // Before the first write the stored state is identity and 0 by 0, so a source still matching
    // it leaves the master alone. Afterwards a changed master forces a write.
    const bool masterUpToDate = !d->written || d->writtenMaster == d->master;
    if (masterUpToDate && source->width() == d->sourceWidth && source->height() == d->sourceHeight
        && sameTransform(transform, d->transform))
        return;
    d->transform = transform;
    d->sourceWidth = source->width();
    d->sourceHeight = source->height();
    applyToMaster();
}

void TorvelItemSpy::applyToMaster()
{
    QQuickItem *source = this->source();
    QQuickItem *master = d->master;
    if (!source || !master)
        return;
    const QTransform &t = d->transform;
    // a and b are where the unit vectors of x and y land. For example, a = (0, 2) and b = (-3, 0)
    // is a quarter turn with scales 2 and 3.
    const QVector3D a(float(t.m11()), float(t.m12()), 0);
    const QVector3D b(float(t.m21()), float(t.m22()), 0);
    const QVector3D c(0, 0, 1);
    QMatrix3x3 rotation;
    rotation.setToIdentity();
    float sx = 1;
    float sy = 1;
    if (t.type() > QTransform::TxTranslate) {
        // A source scaled to 0 on an axis (where scale animations start) has no direction on
        // it: that axis takes the one perpendicular to the other, and size and scale 0.
        QVector3D r1 = a.length() > 0 ? a.normalized() : QVector3D();
        QVector3D r2 = b - QVector3D::dotProduct(b, r1) * r1;
        r2 = r2.length() > 0 ? r2.normalized() : QVector3D();
        if (r1.isNull() && r2.isNull()) {
            r1 = QVector3D(1, 0, 0);
            r2 = QVector3D(0, 1, 0);
        } else if (r1.isNull()) {
            r1 = QVector3D(r2.y(), -r2.x(), 0);
        } else if (r2.isNull()) {
            r2 = QVector3D(-r1.y(), r1.x(), 0);
        }
        QVector3D r3 = c - QVector3D::dotProduct(c, r1) * r1 - QVector3D::dotProduct(c, r2) * r2;
        r3.normalize();
        const QVector3D columns[] = {r1, r2, r3};
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row)
                rotation(row, column) = columns[column][row];
        }
        // A reflection gives -1, and a quaternion can hold only a proper rotation; negating all
        // three columns turns the sign positive.
        const float determinant = QVector3D::dotProduct(r1, QVector3D::crossProduct(r2, r3));
        if (determinant < 0) {
            for (int column = 0; column < 3; ++column) {
                for (int row = 0; row < 3; ++row)
                    rotation(row, column) = -rotation(row, column);
            }
        }
        // Read back from the matrix so that the scales are measured along the axes the rotation
        // uses. In the example sx is 2 and sy is 3.
        const QVector3D signedR1(rotation(0, 0), rotation(1, 0), rotation(2, 0));
        const QVector3D signedR2(rotation(0, 1), rotation(1, 1), rotation(2, 1));
        sx = QVector3D::dotProduct(a, signedR1);
        sy = QVector3D::dotProduct(b, signedR2);
    }
    float pitch = 0, yaw = 0, roll = 0;
    QQuaternion::fromRotationMatrix(rotation).getEulerAngles(&pitch, &yaw, &roll);

    // Continuing the example, a source of 100 by 50 makes the master 200 by 150, with roll 90.
    const float w = sx * float(source->width());
    const float h = sy * float(source->height());
    const float tx = float(t.dx());
    const float ty = float(t.dy());
    float x = tx;
    float y = ty;
    const QQuickItem::TransformOrigin originKind = master->transformOrigin();
    // The master turns about its origin, so x and y are shifted until the rotated top left corner
    // lands on (tx, ty). For 200 by 150 turned 90 degrees about the centre, the origin is (100,
    // 75), x is tx - 75 - 100 and y is ty + 100 - 75.
    if (originKind != QQuickItem::TopLeft) {
        const QPointF origin = originPoint(originKind, w, h);
        const float radians = roll * float(M_PI) / 180.0f;
        const float cosine = std::cos(radians);
        const float sine = std::sin(radians);
        const float ox = float(origin.x());
        const float oy = float(origin.y());
        x = tx + (ox * cosine - oy * sine - ox);
        y = ty + (oy * cosine + ox * sine - oy);
    }
    master->setX(x);
    master->setY(y);
    master->setWidth(w);
    master->setHeight(h);
    master->setRotation(roll);
    d->writtenMaster = master;
    d->written = true;
    // The scale signals come after the geometry, so a handler finds the master already placed.
    if (!qFuzzyCompare(sx, d->masterXScale)) {
        d->masterXScale = sx;
        Q_EMIT masterXScaleChanged();
    }
    if (!qFuzzyCompare(sy, d->masterYScale)) {
        d->masterYScale = sy;
        Q_EMIT masterYScaleChanged();
    }
}
