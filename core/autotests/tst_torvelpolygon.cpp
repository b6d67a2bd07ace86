/*
 * Checks a polygon object that holds a list of points and reports its changes by signals. Most
 * edits are rows of a table: operations builds a polygon, attaches a SignalLog, runs the row's
 * function and compares the letters and the points. The pattern throughout is AC when points
 * change but their number does not, ACN when the number changes too, and nothing when the edit has
 * no effect. The other tests cover lookups, the static shape builders, hit tests, null arguments,
 * use from JavaScript and mapping between items.
 */
#include "torvelpolygon.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <cmath>

using Operation = std::function<void(TorvelPolygon &)>;
// Lets the table store functions as a column. They return void, so QVERIFY and QCOMPARE can be
// used inside them; a failure there leaves the lambda only, and operations still goes on to its
// own checks although the row is already marked as failed.
Q_DECLARE_METATYPE(Operation)

namespace {

// Records the polygon's signals as letters: A aboutToChange, C changed, N countChanged.
struct SignalLog
{
    // The lambdas hold this, so the log must stay where it is and must outlive the last signal of
    // the polygon.
    explicit SignalLog(TorvelPolygon *p)
    {
        QObject::connect(p, &TorvelPolygon::aboutToChange, p, [this] { text += QLatin1Char('A'); });
        QObject::connect(p, &TorvelPolygon::changed, p, [this] { text += QLatin1Char('C'); });
        QObject::connect(p, &TorvelPolygon::countChanged, p, [this] { text += QLatin1Char('N'); });
    }
    QString text;
};

QPolygonF abc()
{
    return QPolygonF(QList<QPointF>{{1, 1}, {2, 2}, {3, 3}});
}

} // namespace

class TestTorvelPolygon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void operations();
    void queries();
    void factories_data();
    void factories();
    void lineBand();
    void intersections();
    void nullArguments();
    void scripts();
    void itemMappings();
};

void TestTorvelPolygon::operations_data()
{
    QTest::addColumn<QPolygonF>("initial");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("signals");
    QTest::addColumn<QPolygonF>("result");

    const QPolygonF two(QList<QPointF>{{0, 0}, {1, 1}});
    // One coordinate is at 0 and one at 1 on purpose: a purely relative comparison accepts 1 and 1
    // + 1e-13 but calls 0 and 1e-13 different.
    QTest::newRow("setPolygon equal within the fuzzy rule")
        << two << Operation([](TorvelPolygon &p) {
               p.setPolygon(QPolygonF(QList<QPointF>{{0, 1e-13}, {1, 1 + 1e-13}}));
           })
        << "" << two;
    QTest::newRow("setPolygon one point moved") << two << Operation([](TorvelPolygon &p) {
        p.setPolygon(QPolygonF(QList<QPointF>{{0, 0}, {1, 2}}));
    }) << "AC" << QPolygonF(QList<QPointF>{{0, 0}, {1, 2}});
    QTest::newRow("setPolygon new length")
        << two << Operation([](TorvelPolygon &p) { p.setPolygon(abc()); }) << "ACN" << abc();
    // The argument comes from the polygon itself, so this also covers assigning a list to its own
    // holder.
    QTest::newRow("setPolygon with the stored list")
        << two << Operation([](TorvelPolygon &p) { p.setPolygon(p.polygon()); }) << "" << two;
    QTest::newRow("translate (0, 0): nothing")
        << two << Operation([](TorvelPolygon &p) { p.translate(0, 0); }) << "" << two;
    QTest::newRow("translate (0, 1)")
        << two << Operation([](TorvelPolygon &p) { p.translate(QPointF(0, 1)); }) << "AC"
        << QPolygonF(QList<QPointF>{{0, 1}, {1, 2}});
    QTest::newRow("translate empty: nothing")
        << QPolygonF() << Operation([](TorvelPolygon &p) { p.translate(3, 3); }) << ""
        << QPolygonF();
    QTest::newRow("scale (2, 2)") << abc() << Operation([](TorvelPolygon &p) { p.scale(2, 2); })
                                  << "AC" << QPolygonF(QList<QPointF>{{2, 2}, {4, 4}, {6, 6}});
    // With factor 1, this row and the next show what the last two arguments do: the third is taken
    // off both coordinates and the fourth is added to both. Here 1 - 5 + 5 = 1, below 1 - 0 + 3 =
    // 4. They are not an x, y pair.
    QTest::newRow("scale (1, 1, 5, 5): nothing")
        << abc() << Operation([](TorvelPolygon &p) { p.scale(1, 1, 5, 5); }) << "" << abc();
    QTest::newRow("scale (1, 1, 0, 3): moved by 3")
        << abc() << Operation([](TorvelPolygon &p) { p.scale(1, 1, 0, 3); }) << "AC"
        << QPolygonF(QList<QPointF>{{4, 4}, {5, 5}, {6, 6}});
    QTest::newRow("makeClosed on a triangle")
        << abc() << Operation([](TorvelPolygon &p) { p.makeClosed(); }) << "ACN"
        << QPolygonF(QList<QPointF>{{1, 1}, {2, 2}, {3, 3}, {1, 1}});
    // The second call finds the last point equal to the first and adds nothing, hence a single
    // ACN.
    QTest::newRow("makeClosed twice: once") << abc() << Operation([](TorvelPolygon &p) {
        p.makeClosed();
        p.makeClosed();
    }) << "ACN" << QPolygonF(QList<QPointF>{{1, 1}, {2, 2}, {3, 3}, {1, 1}});
    // Closing needs at least three points.
    QTest::newRow("makeClosed with two points: nothing")
        << two << Operation([](TorvelPolygon &p) { p.makeClosed(); }) << "" << two;
    // The second index is the place in the finished list: a ends up at index 2, and b and c move
    // down. The number of points stays the same, so there is no N.
    QTest::newRow("move(0, 2): (b, c, a)")
        << abc() << Operation([](TorvelPolygon &p) { QVERIFY(p.move(0, 2)); }) << "AC"
        << QPolygonF(QList<QPointF>{{2, 2}, {3, 3}, {1, 1}});
    // The last valid target is 2, the last index. This differs from insert, which accepts the
    // count itself.
    QTest::newRow("move out of range: nothing")
        << abc() << Operation([](TorvelPolygon &p) { QVERIFY(!p.move(0, 3)); }) << "" << abc();
    QTest::newRow("takeAt(1)") << abc() << Operation([](TorvelPolygon &p) {
        QCOMPARE(p.takeAt(1), QPointF(2, 2));
    }) << "ACN" << QPolygonF(QList<QPointF>{{1, 1}, {3, 3}});
    // The (0, 0) returned cannot be told from a real point at the origin, so a caller has to check
    // the index first.
    QTest::newRow("takeAt out of range: (0, 0), nothing")
        << abc() << Operation([](TorvelPolygon &p) { QCOMPARE(p.takeAt(3), QPointF()); }) << ""
        << abc();
    QTest::newRow("insert at count: appended")
        << two << Operation([](TorvelPolygon &p) { QVERIFY(p.insert(2, 5, 5)); }) << "ACN"
        << QPolygonF(QList<QPointF>{{0, 0}, {1, 1}, {5, 5}});
    QTest::newRow("insert before 0: false, nothing")
        << two << Operation([](TorvelPolygon &p) { QVERIFY(!p.insert(-1, QPointF(5, 5))); }) << ""
        << two;
    QTest::newRow("insert past count: false, nothing")
        << two << Operation([](TorvelPolygon &p) { QVERIFY(!p.insert(3, QPointF(5, 5))); }) << ""
        << two;
    QTest::newRow("set an equal point: nothing")
        << two << Operation([](TorvelPolygon &p) { p.set(1, 1, 1 + 1e-14); }) << "" << two;
    QTest::newRow("set a point") << two
                                 << Operation([](TorvelPolygon &p) { p.set(1, QPointF(7, 7)); })
                                 << "AC" << QPolygonF(QList<QPointF>{{0, 0}, {7, 7}});
    QTest::newRow("removeOne missing: false")
        << two << Operation([](TorvelPolygon &p) { QVERIFY(!p.removeOne(9, 9)); }) << "" << two;
    QTest::newRow("removeAt(0)") << two
                                 << Operation([](TorvelPolygon &p) { QVERIFY(p.removeAt(0)); })
                                 << "ACN" << QPolygonF(QList<QPointF>{{1, 1}});
    QTest::newRow("clear empty: nothing")
        << QPolygonF() << Operation([](TorvelPolygon &p) { p.clear(); }) << "" << QPolygonF();
    QTest::newRow("clear") << two << Operation([](TorvelPolygon &p) { p.clear(); }) << "ACN"
                           << QPolygonF();
    // The middle point lies on the line between its neighbours and can go without changing the
    // outline; in the next row the middle point is a corner and stays.
    QTest::newRow("simplify three collinear points: the ends")
        << QPolygonF(QList<QPointF>{{0, 0}, {1, 0}, {2, 0}})
        << Operation([](TorvelPolygon &p) { p.simplify(); }) << "ACN"
        << QPolygonF(QList<QPointF>{{0, 0}, {2, 0}});
    QTest::newRow("simplify a corner: nothing")
        << QPolygonF(QList<QPointF>{{0, 0}, {1, 0}, {1, 1}})
        << Operation([](TorvelPolygon &p) { p.simplify(); }) << ""
        << QPolygonF(QList<QPointF>{{0, 0}, {1, 0}, {1, 1}});
    // Set through the property system, as a script or binding would do it. The numbers are taken
    // in pairs, and the last 5 has no partner and is dropped.
    QTest::newRow("data from numbers 0, 0, 10, 0, 10, 10, 5: three points")
        << QPolygonF() << Operation([](TorvelPolygon &p) {
               p.setProperty("data", QVariantList{0, 0, 10, 0, 10, 10, 5});
           })
        << "ACN" << QPolygonF(QList<QPointF>{{0, 0}, {10, 0}, {10, 10}});
    QTest::newRow("data from an empty list")
        << two << Operation([](TorvelPolygon &p) { p.setProperty("data", QVariantList()); })
        << "ACN" << QPolygonF();
    QTest::newRow("data from a list of points") << QPolygonF() << Operation([](TorvelPolygon &p) {
        p.setProperty("data", QVariantList{QPointF(1, 2), QPointF(3, 4)});
    }) << "ACN" << QPolygonF(QList<QPointF>{{1, 2}, {3, 4}});
    // The other polygon is gone when the lambda ends, so its points must have been copied.
    QTest::newRow("data from another polygon") << QPolygonF() << Operation([](TorvelPolygon &p) {
        TorvelPolygon other(QList<QPointF>{{5, 6}});
        p.setProperty("data", QVariant::fromValue(&other));
    }) << "ACN" << QPolygonF(QList<QPointF>{{5, 6}});
    // Silent on an empty polygon, unlike the script version of mapEach, which scripts expects to
    // signal AC.
    QTest::newRow("native mapEach on empty: nothing")
        << QPolygonF() << Operation([](TorvelPolygon &p) { p.mapEach([](QPointF &, int) {}); })
        << "" << QPolygonF();
    // The callback changes the point in place: at index 1, (1, 1) + (1, 0) gives (2, 1).
    QTest::newRow("native mapEach") << two << Operation([](TorvelPolygon &p) {
        p.mapEach([](QPointF &pt, int i) { pt += QPointF(i, 0); });
    }) << "AC" << QPolygonF(QList<QPointF>{{0, 0}, {2, 1}});
    // A count below 3 is raised to 3. The expected points come from the class's own builder, so
    // this row proves only that the two agree; the geometry itself is checked in factories.
    QTest::newRow("makeConvex with 2 points: a triangle")
        << QPolygonF() << Operation([](TorvelPolygon &p) { p.makeConvex(QRectF(0, 0, 10, 10), 2); })
        << "ACN" << TorvelPolygon::polygonFromRegular(QRectF(0, 0, 10, 10), 3);
}

void TestTorvelPolygon::operations()
{
    QFETCH(QPolygonF, initial);
    QFETCH(Operation, operation);
    QFETCH(QString, signals);
    QFETCH(QPolygonF, result);
    // The braces matter: with parentheses the line would declare a function called polygon. The
    // points are passed in here, before the log exists, so they leave no letters in it.
    TorvelPolygon polygon{QList<QPointF>(initial)};
    SignalLog log(&polygon);
    operation(polygon);
    QCOMPARE(log.text, signals);
    QCOMPARE(polygon.polygon(), result);
    QCOMPARE(polygon.count(), int(result.size()));
}

void TestTorvelPolygon::queries()
{
    // The first and last points are equal, so that searches from either end, or from a later
    // start, give different answers: 0, 3, and 3 when starting at index 1.
    TorvelPolygon p(QList<QPointF>{{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    QCOMPARE(p.get(-1), QPointF());
    QCOMPARE(p.get(4), QPointF());
    QCOMPARE(p.at(2), QPointF(10, 10));
    QCOMPARE(p[1], QPointF(10, 0));
    // Lookups use the same fuzzy comparison as the setters, with 1e-13 counting as 0.
    QVERIFY(p.contains(10, 1e-13));
    QCOMPARE(p.indexOf(QPointF(0, 0)), 0);
    QCOMPARE(p.lastIndexOf(0, 0), 3);
    QCOMPARE(p.indexOf(0, 0, 1), 3);
    QVERIFY(p.isClosed());
    QVERIFY(!TorvelPolygon().isClosed());
    QCOMPARE(p.boundingRect(), QRectF(0, 0, 10, 10));
    QCOMPARE(p.data().value<QPolygonF>(), p.polygon());
    // A rectangle gives a closed outline: four corners and the first one again.
    QCOMPARE(TorvelPolygon(QRectF(1, 2, 3, 4)).count(), 5);

    // Looks the pointer type up by its name, which works only if it has been registered under
    // exactly this text.
    const QMetaType type = QMetaType::fromName("TorvelPolygon*");
    QVERIFY(type.isValid());
    QVERIFY(QVariant::fromValue(&p).canConvert<TorvelPolygon *>());
}

void TestTorvelPolygon::factories_data()
{
    QTest::addColumn<QPolygonF>("polygon");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<double>>("radii"); // distance of each point from the centre (50, 50)

    const QRectF r(0, 0, 100, 100);
    // As with makeConvex, 2 is raised to 3.
    QTest::newRow("regular, 2 points: a triangle")
        << TorvelPolygon::polygonFromRegular(r, 2) << 3 << QList<double>{50, 50, 50};
    // The number of steps is not the number of points: 3 steps give 8 points.
    QTest::newRow("oval, 3 steps: 8 points")
        << TorvelPolygon::polygonFromOval(r, 3) << 8 << QList<double>(8, 50);
    // Each of the 5 tips is followed by an inner corner, 10 points in all. The outer radius is 50,
    // the inner one 50 * 0.5 = 25.
    QTest::newRow("star, ratio 0.5") << TorvelPolygon::polygonFromStar(r, 5, 0.5) << 10
                                     << QList<double>{50, 25, 50, 25, 50, 25, 50, 25, 50, 25};
    QTest::newRow("star, ratio 1: a regular polygon of 2n corners")
        << TorvelPolygon::polygonFromStar(r, 4, 1) << 8 << QList<double>(8, 50);
    QTest::newRow("star, ratio 0: spikes to the centre")
        << TorvelPolygon::polygonFromStar(r, 3, 0) << 6 << QList<double>{50, 0, 50, 0, 50, 0};
}

void TestTorvelPolygon::factories()
{
    QFETCH(QPolygonF, polygon);
    QFETCH(int, count);
    QFETCH(QList<double>, radii);
    // Guards the loop below, which reads polygon and radii up to count.
    QCOMPARE(polygon.size(), count);
    for (int i = 0; i < count; i++) {
        const QPointF d = polygon.at(i) - QPointF(50, 50);
        // The message is the index of the point that is off.
        QVERIFY2(
            std::fabs(std::hypot(d.x(), d.y()) - radii[i]) < 0.01, qPrintable(QString::number(i)));
    }
    // the first point at the top centre, the next clockwise on screen (to the right)
    QVERIFY(std::fabs(polygon.at(0).x() - 50) < 0.01);
    QVERIFY(std::fabs(polygon.at(0).y()) < 0.01);
    // Equality has to be allowed: in the star with ratio 0 the second point is the centre, at x
    // 50.
    QVERIFY(polygon.at(1).x() >= 50);
}

void TestTorvelPolygon::lineBand()
{
    // A line without length has no direction, yet it still gives a square: half the width, 2, to
    // each side of (5, 5).
    QCOMPARE(TorvelPolygon::polygonFromLine(QPointF(5, 5), QPointF(5, 5), 4),
        QPolygonF(QList<QPointF>{{3, 3}, {7, 3}, {7, 7}, {3, 7}}));
    // The band also reaches half its width beyond both ends, so x runs from -1 to 11 and y from -1
    // to 1. The order of the corners is part of the check.
    QCOMPARE(TorvelPolygon::polygonFromLine(QPointF(0, 0), QPointF(10, 0), 2),
        QPolygonF(QList<QPointF>{{-1, 1}, {-1, -1}, {11, -1}, {11, 1}}));
}

void TestTorvelPolygon::intersections()
{
    TorvelPolygon square(QRectF(0, 0, 10, 10));
    QVERIFY(square.intersectsPoint(5, 5));
    QVERIFY(!square.intersectsPoint(QPointF(15, 5)));
    QVERIFY(square.intersectsRect(QRectF(8, 8, 5, 5)));
    QVERIFY(!square.intersectsRect(QRectF(11, 11, 5, 5)));
    // a line passing 1 beside the square, 3 wide: its band reaches in
    QVERIFY(square.intersectsLine(QPointF(-5, 11), QPointF(15, 11), 3));
    // Half of width 1 reaches up to y 10.5 only, short of the edge at 10; width 3 reaches 9.5.
    QVERIFY(!square.intersectsLine(QPointF(-5, 11), QPointF(15, 11), 1));
    TorvelPolygon path(QList<QPointF>{{20, 20}, {20, 12}, {12, 12}});
    // The path ends at (12, 12). Half of 5 is 2.5, so the squared-off end of the band reaches
    // (9.5, 9.5) and covers the corner (10, 10). A rounded end would miss it, as the corner is
    // about 2.83 away. Width 2 gets to 11 only.
    QVERIFY(square.intersectsPath(&path, 5));
    QVERIFY(!square.intersectsPath(&path, 2));
    TorvelPolygon one(QList<QPointF>{{5, 5}});
    QVERIFY(!square.intersectsPath(&one, 100)); // fewer than 2 points: no segment
    TorvelPolygon inner(QRectF(2, 2, 2, 2));
    QVERIFY(square.intersectsPolygon(&inner));

    // The calls below return new polygons that have no parent here, so the test takes ownership of
    // each.
    std::unique_ptr<TorvelPolygon> united(square.united(&inner));
    QCOMPARE(united->boundingRect(), QRectF(0, 0, 10, 10));
    std::unique_ptr<TorvelPolygon> cut(square.intersected(&inner));
    QCOMPARE(cut->boundingRect(), QRectF(2, 2, 2, 2));
    std::unique_ptr<TorvelPolygon> moved(square.translated(1, 2));
    QCOMPARE(moved->boundingRect(), QRectF(1, 2, 10, 10));
    std::unique_ptr<TorvelPolygon> big(square.scaled(2, 3));
    // Scaling without further arguments is about the origin, so the corner at (0, 0) stays.
    QCOMPARE(big->boundingRect(), QRectF(0, 0, 20, 30));
    QObject owner;
    // This copy has a parent that will delete it, so it must not go into a unique_ptr as well.
    TorvelPolygon *copy = square.clone(&owner);
    QCOMPARE(copy->parent(), &owner);
    QCOMPARE(copy->polygon(), square.polygon());
}

void TestTorvelPolygon::nullArguments()
{
    TorvelPolygon p(QRectF(0, 0, 10, 10));
    // One log for all calls: a single letter from any mapping with a null item fails the test.
    SignalLog log(&p);
    QVERIFY(!p.intersectsPolygon(nullptr));
    QVERIFY(!p.intersectsPath(nullptr, 5));
    QCOMPARE(p.united(nullptr), nullptr);
    QCOMPARE(p.intersected(nullptr), nullptr);
    QCOMPARE(p.subtracted(nullptr), nullptr);
    QQuickItem item;
    p.mapFromItemToItem(nullptr, &item);
    p.mapFromItemToItem(&item, nullptr);
    p.mapFromItemToScene(nullptr);
    p.mapFromSceneToItem(nullptr);
    QCOMPARE(log.text, QString());
    QCOMPARE(p.count(), 5);
}

void TestTorvelPolygon::scripts()
{
    // A QQmlEngine rather than a plain QJSEngine, since the scripts below use Qt.point.
    QQmlEngine engine;
    auto *p = new TorvelPolygon(QList<QPointF>{{1, 2}, {3, 4}});
    // Without this the engine may collect the parentless object, while the test goes on using p
    // and deletes it at the end.
    QJSEngine::setObjectOwnership(p, QJSEngine::CppOwnership);
    SignalLog log(p);
    engine.globalObject().setProperty(QStringLiteral("poly"), engine.newQObject(p));

    QJSValue seen = engine.evaluate(QStringLiteral(
        "var seen = []; poly.forEach(function(x, y, i) { seen.push(x + ':' + y + ':' + i) }); "
        "seen.join(' ')"));
    QCOMPARE(seen.toString(), QStringLiteral("1:2:0 3:4:1"));

    // The callback returns the new point: (1, 2) at index 0 becomes (10, 2), and (3, 4) at index 1
    // becomes (30, 4 + 1).
    engine.evaluate(
        QStringLiteral("poly.mapEach(function(x, y, i) { return Qt.point(x * 10, y + i) })"));
    QCOMPARE(p->polygon(), QPolygonF(QList<QPointF>{{10, 2}, {30, 5}}));
    QCOMPARE(log.text, QStringLiteral("AC"));

    // A result that is not a point is stored as (0, 0); the point is not skipped and the count
    // stays at 2.
    engine.evaluate(QStringLiteral("poly.mapEach(function(x, y, i) { return 'no point' })"));
    QCOMPARE(p->polygon(), QPolygonF(QList<QPointF>{{0, 0}, {0, 0}}));

    log.text.clear();
    // The text must match exactly. QtTest also fails the test when an announced message does not
    // arrive, so this checks the warning as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] forEach callback is not callable");
    engine.evaluate(QStringLiteral("poly.forEach(42)"));
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] mapEach callback is not callable");
    engine.evaluate(QStringLiteral("poly.mapEach('x')"));
    QCOMPARE(log.text, QString());

    // The data property from a script array of numbers; a polygon made in script belongs to it.
    engine.evaluate(QStringLiteral("poly.data = [0, 0, 10, 0, 10, 10, 5]"));
    QCOMPARE(p->polygon(), QPolygonF(QList<QPointF>{{0, 0}, {10, 0}, {10, 10}}));
    QJSValue clone = engine.evaluate(QStringLiteral("poly.clone()"));
    // The engine owns this object; the clone value above keeps it from being collected while c is
    // in use.
    auto *c = qobject_cast<TorvelPolygon *>(clone.toQObject());
    QVERIFY(c);
    QCOMPARE(c->count(), 3);
    QCOMPARE(QJSEngine::objectOwnership(c), QJSEngine::JavaScriptOwnership);
    // An empty polygon's mapEach still signals around the (absent) calls.
    p->clear();
    // Drops the letters that clear has just added, leaving those of mapEach.
    log.text.clear();
    engine.evaluate(QStringLiteral("poly.mapEach(function(x, y) { return Qt.point(x, y) })"));
    QCOMPARE(log.text, QStringLiteral("AC"));
    delete p;
}

void TestTorvelPolygon::itemMappings()
{
    QQuickItem root;
    QQuickItem a(&root);
    a.setPosition(QPointF(10, 20));
    QQuickItem b(&root);
    b.setPosition(QPointF(100, 0));
    TorvelPolygon p(QList<QPointF>{{0, 0}, {1, 1}});
    SignalLog log(&p);
    // Each mapping works on the result of the one before. First (0, 0) in a is (10, 20) in root,
    // and less the (100, 0) of b that is (-90, 20).
    p.mapFromItemToItem(&a, &b);
    QCOMPARE(p.polygon(), QPolygonF(QList<QPointF>{{-90, 20}, {-89, 21}}));
    // The numbers are now read as scene coordinates, so the position of a is taken off: (-90 - 10,
    // 20 - 20) = (-100, 0).
    p.mapFromSceneToItem(&a);
    QCOMPARE(p.polygon(), QPolygonF(QList<QPointF>{{-100, 0}, {-99, 1}}));
    // Adding the position of b undoes the last remaining offset, which brings back the starting
    // points.
    p.mapFromItemToScene(&b);
    QCOMPARE(p.polygon(), QPolygonF(QList<QPointF>{{0, 0}, {1, 1}}));
    QCOMPARE(log.text, QStringLiteral("ACACAC"));
}

QTEST_MAIN(TestTorvelPolygon)
#include "tst_torvelpolygon.moc"
