/*
 * Checks that an item spy lays one item, the master, over another, the source, when the two sit
 * under different parents. Tests build a small QML scene through scene(), look up the spy and the
 * items by objectName, and then change the source, the master or its parent. The position (80, 30)
 * that recurs is the source's corner at (110, 70) in the root less the layer's offset (30, 40).
 * Other tests pin down when the master must keep its own geometry: without a parent, without a
 * common ancestor, or when the first mapping is the identity.
 */
#include "torvelitemspy.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// Expected result for one data row; the defaults stand for no turn and no scaling. Position is
// left out because it depends on the master's transform origin, so the test checks it through the
// mapped corners instead.
struct Placement
{
    double rotation = 0;
    float xScale = 1;
    float yScale = 1;
};

// The source (200 x 100) sits at (100, 50) + its own offset; the master's parent at (30, 40).
const char SceneTemplate[] = R"(
import QtQuick
import Lv.Test
Item {
    width: 800; height: 600
    Item { x: 100; y: 50
        Item { objectName: "source"; width: 200; height: 100; x: 10; y: 20
            transformOrigin: Item.TopLeft; scale: %1; rotation: %2
            transform: Scale { xScale: %3 }
            ItemSpy { objectName: "spy"; master: master } } }
    Item { objectName: "layer"; x: 30; y: 40
        Item { id: master; objectName: "master"; transformOrigin: Item.%4 } }
}
)";

} // namespace

// Lets Placement be a test data column. The macro specialises a template of the global namespace,
// so the unnamed namespace has to be closed before it and opened again after.
Q_DECLARE_METATYPE(Placement)

namespace {

// The tolerance is absolute because a coordinate may be 0 or close to it, where the relative
// comparison QCOMPARE uses for doubles would reject mere rounding. A NaN coordinate makes the
// result false.
bool near(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) < 1e-3 && std::abs(a.y() - b.y()) < 1e-3;
}

} // namespace

class TestTorvelItemSpy : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests. The scenes are locals of the test methods, so they are gone before the
    // engine is.
    QQmlEngine m_engine;

    // Builds an item tree from QML text and hands its ownership to the caller. The result is null
    // when the text does not compile or its root is no QQuickItem, so callers verify it before
    // searching for children.
    std::unique_ptr<QQuickItem> scene(const QByteArray &qml)
    {
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("file:///spy.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        if (!root)
            qWarning().noquote() << component.errorString();
        return root;
    }

private Q_SLOTS:
    // Has to run before the first scene() call, because the scenes import Lv.Test; Qt Test calls
    // this slot once ahead of the test methods.
    void initTestCase() { qmlRegisterType<TorvelItemSpy>("Lv.Test", 1, 0, "ItemSpy"); }

    void masterCoversSource_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("xScale");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<Placement>("expected");

        QTest::newRow("translation only") << 1.0 << 0.0 << 1.0 << "Center" << Placement{0, 1, 1};
        QTest::newRow("scale 2") << 2.0 << 0.0 << 1.0 << "Center" << Placement{0, 2, 2};
        const char *origins[] = {"TopLeft", "Top", "TopRight", "Left", "Center", "Right",
            "BottomLeft", "Bottom", "BottomRight"};
        // The nine origins share one expected rotation and scale: the origin may change the x and
        // y the master needs, but not the area it covers.
        for (const char *origin : origins) {
            QTest::addRow("rotation 30, master origin %s", origin)
                << 1.0 << 30.0 << 1.0 << QString::fromLatin1(origin) << Placement{30, 1, 1};
        }
        QTest::newRow("scaled to 0 on one axis: size and scale 0, no NaN")
            << 1.0 << 0.0 << 0.0 << "Center" << Placement{0, 0, 1};
    }

    void masterCoversSource()
    {
        QFETCH(double, scale);
        QFETCH(double, rotation);
        QFETCH(double, xScale);
        QFETCH(QString, origin);
        QFETCH(Placement, expected);

        // Each arg() fills the lowest numbered marker left, so the order must stay scale,
        // rotation, xScale, origin.
        auto root = scene(QString::fromLatin1(SceneTemplate)
                              .arg(scale)
                              .arg(rotation)
                              .arg(xScale)
                              .arg(origin)
                              .toUtf8());
        QVERIFY(root);
        auto *source = root->findChild<QQuickItem *>(u"source"_qs);
        auto *master = root->findChild<QQuickItem *>(u"master"_qs);
        auto *spy = root->findChild<TorvelItemSpy *>(u"spy"_qs);

        // The row with xScale 0 flattens the source to no width, where a division by the scale
        // would give NaN or infinity.
        for (const qreal value :
            {master->x(), master->y(), master->width(), master->height(), master->rotation()})
            QVERIFY(std::isfinite(value));
        // Worked out in single precision.
        QCOMPARE(float(master->rotation()), float(expected.rotation));
        QCOMPARE(spy->masterXScale(), expected.xScale);
        QCOMPARE(spy->masterYScale(), expected.yScale);
        // The scale ends up in the master's size: with scale 2 the master is 400 x 200. With
        // xScale 0 the width is 0 while the height stays 100.
        QCOMPARE(master->width(), 200 * scale * xScale);
        QCOMPARE(master->height(), 100 * scale);
        // The master covers the source: its corners land on the source's corners.
        for (const auto &[u, v] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            // u and v are 0 or 1 and pick a corner. The master is measured by its actual size, the
            // source by its unscaled 200 x 100, since mapToItem applies the source's own scale,
            // rotation and transform.
            const QPointF onMaster
                = master->mapToItem(root.get(), QPointF(u * master->width(), v * master->height()));
            const QPointF onSource = source->mapToItem(root.get(), QPointF(u * 200, v * 100));
            QVERIFY2(near(onMaster, onSource),
                qPrintable(QStringLiteral("corner %1,%2: %3,%4 against %5,%6")
                               .arg(u)
                               .arg(v)
                               .arg(onMaster.x())
                               .arg(onMaster.y())
                               .arg(onSource.x())
                               .arg(onSource.y())));
        }
        // The source turns about its top left corner, which therefore stays at (110, 70) in the
        // root even at 30 degrees. A master with the same origin must sit right there: (80, 30) in
        // the layer. Other origins need another position once rotated.
        if (origin == QLatin1String("TopLeft"))
            QCOMPARE(master->position(), QPointF(100 + 10 - 30, 50 + 20 - 40));

        // A move of the source is followed at once.
        source->setX(source->x() + 5);
        // No event loop runs between the move and this check, so the master must be updated within
        // setX() itself.
        QVERIFY(near(
            master->mapToItem(root.get(), QPointF()), source->mapToItem(root.get(), QPointF())));
    }

    void masterPlacedOnceParented()
    {
        // Removing the binding after the markers are filled leaves the spy without a master, so
        // the test can supply its own.
        auto root = scene(QString::fromLatin1(SceneTemplate)
                              .arg(1)
                              .arg(0)
                              .arg(1)
                              .arg(u"TopLeft"_qs)
                              .replace(u"master: master"_qs, QString())
                              .toUtf8());
        QVERIFY(root);
        auto *spy = root->findChild<TorvelItemSpy *>(u"spy"_qs);
        QQuickItem master;
        // 7 is a marker: it must survive setMaster() while the master has no parent to be placed
        // in, and give way to 80 once the layer becomes the parent.
        master.setX(7);
        spy->setMaster(&master);
        QCOMPARE(master.x(), 7.0);
        master.setParentItem(root->findChild<QQuickItem *>(u"layer"_qs));
        QCOMPARE(master.position(), QPointF(80, 30));
        QCOMPARE(master.size(), QSizeF(200, 100));
        // The master is destroyed before the scene, as the later local, so it leaves the layer
        // first.
        master.setParentItem(nullptr);
    }

    // A new master under the same parent sees the same mapping as the old one: it must still be
    // placed at once, not only after the source next moves.
    void newMasterPlacedAtOnce_data()
    {
        QTest::addColumn<bool>("dropOldMaster");

        QTest::newRow("old master replaced") << false;
        QTest::newRow("old master destroyed first") << true;
    }

    void newMasterPlacedAtOnce()
    {
        QFETCH(bool, dropOldMaster);

        auto root = scene(
            QString::fromLatin1(SceneTemplate).arg(1).arg(0).arg(1).arg(u"TopLeft"_qs).toUtf8());
        QVERIFY(root);
        auto *spy = root->findChild<TorvelItemSpy *>(u"spy"_qs);
        auto *master = root->findChild<QQuickItem *>(u"master"_qs);
        QCOMPARE(master->position(), QPointF(80, 30));
        if (dropOldMaster)
            delete master;

        // The constructor makes the layer both visual and object parent of this stack item. It
        // must therefore be declared after root, so that it is destroyed first and the layer does
        // not delete it.
        QQuickItem next(root->findChild<QQuickItem *>(u"layer"_qs));
        // Moves the new master off (80, 30), so that a skipped placement shows.
        next.setX(7);
        QSignalSpy masterChanged(spy, &TorvelItemSpy::masterChanged);
        spy->setMaster(&next);
        QCOMPARE(masterChanged.count(), 1);
        QCOMPARE(next.position(), QPointF(80, 30));
        QCOMPARE(next.size(), QSizeF(200, 100));

        // Back to a master that still shows the placement: nothing to correct.
        if (!dropOldMaster) {
            spy->setMaster(master);
            QCOMPARE(master->position(), QPointF(80, 30));
            QCOMPARE(master->size(), QSizeF(200, 100));
        }
        // The spy outlives next, so it lets go of it before next is destroyed.
        spy->setMaster(nullptr);
        next.setParentItem(nullptr);
    }

    // The two scenes are separate trees, so no mapping leads from the source to the master's
    // parent. The master must keep its x of 7 and its width of 0.
    void noCommonAncestorWritesNothing()
    {
        auto root = scene(
            QString::fromLatin1(SceneTemplate).arg(1).arg(0).arg(1).arg(u"TopLeft"_qs).toUtf8());
        auto other = scene("import QtQuick\nItem { Item { objectName: \"master\"; x: 7 } }");
        QVERIFY(root && other);
        auto *spy = root->findChild<TorvelItemSpy *>(u"spy"_qs);
        auto *master = other->findChild<QQuickItem *>(u"master"_qs);
        spy->setMaster(master);
        QCOMPARE(master->x(), 7.0);
        QCOMPARE(master->width(), 0.0);
    }

    // The holder is the spy's parent, hence its source, and also the master's parent, so the
    // mapping between them is the identity. The first update must leave x at 5 and width at 7,
    // although the holder itself has no size.
    void identityFirstUpdateWritesNothing()
    {
        auto root = scene("import QtQuick\nimport Lv.Test\n"
                          "Item { Item { objectName: \"holder\"\n"
                          "  ItemSpy { objectName: \"spy\" }\n"
                          "  Item { objectName: \"master\"; x: 5; width: 7 } } }");
        QVERIFY(root);
        auto *spy = root->findChild<TorvelItemSpy *>(u"spy"_qs);
        auto *master = root->findChild<QQuickItem *>(u"master"_qs);
        spy->setMaster(master);
        QCOMPARE(master->x(), 5.0);
        QCOMPARE(master->width(), 7.0);
    }

    void nullSourceReturnsToParent()
    {
        auto root = scene(
            QString::fromLatin1(SceneTemplate).arg(1).arg(0).arg(1).arg(u"TopLeft"_qs).toUtf8());
        QVERIFY(root);
        auto *spy = root->findChild<TorvelItemSpy *>(u"spy"_qs);
        auto *master = root->findChild<QQuickItem *>(u"master"_qs);
        QSignalSpy sourceChanged(spy, &TorvelItemSpy::sourceChanged);
        // The source is already the spy's parent, so a null changes nothing and no signal may
        // follow.
        spy->setSource(nullptr);
        QCOMPARE(sourceChanged.count(), 0);

        auto *layer = root->findChild<QQuickItem *>(u"layer"_qs);
        spy->setSource(layer);
        QCOMPARE(sourceChanged.count(), 1);
        QCOMPARE(spy->source(), layer);
        spy->setSource(layer);
        QCOMPARE(sourceChanged.count(), 1);

        // Null stands for the spy's parent, not for no source: source() returns the parent again
        // and the master goes back to (80, 30). The signal counts once for this change, and a
        // second null adds nothing.
        spy->setSource(nullptr);
        QCOMPARE(sourceChanged.count(), 2);
        QCOMPARE(spy->source(), spy->parentItem());
        QCOMPARE(master->position(), QPointF(80, 30));
        spy->setSource(nullptr);
        QCOMPARE(sourceChanged.count(), 2);
    }
};

QTEST_MAIN(TestTorvelItemSpy)
#include "tst_torvelitemspy.moc"
