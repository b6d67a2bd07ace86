/*
 * Checks that XQmlObjectModelFilter shows the objects of an ObjectModel filtered and sorted, and
 * that it announces changes with the right change sets. The filter does its work in a posted
 * update, so a test first changes settings or objects, then calls runDeferred(), and only then
 * looks at the visible order and at the change sets that build() has been recording as text.
 * Expected change sets are written as short operations and replayed through QQmlChangeSet, which
 * puts both sides of the comparison in the same form. Further tests cover merged updates,
 * acquiring and releasing objects, string lookup of values, predicates that define no proper
 * order, and use without an engine.
 */
#include "xqmlobjectmodelfilter.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QTest>

#include <private/qqmlchangeset_p.h>

#include <memory>

namespace {

// The aliases make both models reachable from C++, where an id alone can't be read through
// property(). v rises in source order, so a sort by descending v is an exact reversal.
const auto fixture = QByteArrayLiteral(R"(import QtQuick
import TorvelTest
Item {
    property alias source: source
    property alias filter: filter
    ObjectModel {
        id: source
        QtObject { objectName: "a"; property bool on: true; property int v: 1 }
        QtObject { objectName: "b"; property bool on: true; property int v: 2 }
        QtObject { objectName: "c"; property bool on: true; property int v: 3 }
        QtObject { objectName: "d"; property bool on: true; property int v: 4 }
        QtObject { objectName: "e"; property bool on: true; property int v: 5 }
    }
    ObjectModelFilter { id: filter; model: source }
})");

// The dispatcher's tasks, and what they post in turn.
void runDeferred()
{
    // No event loop runs in these tests; posted events are delivered by hand, and a round with
    // nothing pending does nothing. Timers would not fire this way.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
}

// "r2", "i0x5", "m2>0#1" joined by ";" from a change set, in QQmlChangeSet's own terms.
QString describe(const QQmlChangeSet &changes)
{
    QStringList parts;
    const auto add = [&parts](const char *kind, const QQmlChangeSet::Change &change) {
        QString part = QLatin1String(kind) + QString::number(change.index);
        // A count of one is left out: "r2" is one object removed at 2, "i0x5" five inserted at 0.
        if (change.count != 1)
            part += QLatin1Char('x') + QString::number(change.count);
        // Only the parts of a move carry an id. A move is a remove and an insert sharing it, so
        // "m2>0#0" comes out as "r2#0;i0#0".
        if (change.moveId >= 0)
            part += QLatin1Char('#') + QString::number(change.moveId);
        parts.append(part);
    };
    // Removes come before inserts because the insert positions refer to the list after the
    // removes.
    for (const QQmlChangeSet::Change &change : changes.removes())
        add("r", change);
    for (const QQmlChangeSet::Change &change : changes.inserts())
        add("i", change);
    return parts.join(QLatin1Char(';'));
}

// The change set of the given operations ("r2", "i0x5", "m2>0#0"), as the oracle.
QString expected(const QString &operations)
{
    // The operations go in one after the other, and QQmlChangeSet itself shifts and joins the
    // indexes. A row can therefore state each step in terms of the list as the previous step left
    // it.
    QQmlChangeSet changes;
    const QStringList parts = operations.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString body = part.mid(1);
        // For "m2>0#1" this reads from 2, to 0 and id 1. The moves of one set need different ids,
        // or a remove could not be paired with its insert.
        if (part.startsWith(QLatin1Char('m'))) {
            const int from = body.section(QLatin1Char('>'), 0, 0).toInt();
            const int to
                = body.section(QLatin1Char('>'), 1).section(QLatin1Char('#'), 0, 0).toInt();
            changes.move(from, to, 1, body.section(QLatin1Char('#'), 1).toInt());
            continue;
        }
        // "0x5" is index 0 and count 5, not a hexadecimal number; without an x the whole body is
        // the index and the count is 1.
        const int index = body.section(QLatin1Char('x'), 0, 0).toInt();
        const int count
            = body.contains(QLatin1Char('x')) ? body.section(QLatin1Char('x'), 1).toInt() : 1;
        if (part.startsWith(QLatin1Char('r')))
            changes.remove(index, count);
        else
            changes.insert(index, count);
    }
    return describe(changes);
}

} // namespace

class TestXQmlObjectModelFilter : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;
    // Owns the filter and the source model. Declared after the engine, so it is destroyed before
    // it.
    std::unique_ptr<QObject> m_root;
    XQmlObjectModelFilter *m_filter = nullptr;
    // Guarded, because a script may delete the source while the root lives on; source() then finds
    // nothing instead of following a dead pointer.
    QPointer<QQmlObjectModel> m_source;
    // One entry for each modelUpdated() since build(), in order of arrival.
    QStringList m_changes;

    // Creates a fresh fixture and starts recording. The filter is still to be filled when this
    // returns, so a handler connected after create() catches even the first change set, and
    // settings made before the first runDeferred() shape it.
    bool build()
    {
        QQmlComponent component(&m_engine);
        component.setData(fixture, QUrl());
        m_root.reset(component.create());
        if (!m_root) {
            qWarning() << component.errorString();
            return false;
        }
        m_filter = m_root->property("filter").value<XQmlObjectModelFilter *>();
        m_source = m_root->property("source").value<QQmlObjectModel *>();
        m_changes.clear();
        connect(m_filter, &QQmlInstanceModel::modelUpdated, this,
            [this](const QQmlChangeSet &changes, bool reset) {
                // A reset is marked in the text. No expected text has that mark, so a reset in
                // place of a precise change set fails the test.
                m_changes.append(describe(changes) + (reset ? QLatin1String(" reset") : QString()));
            });
        return m_filter && m_source;
    }

    // Searches the source and not the filter, so that objects hidden at the moment are found as
    // well. Null for an unknown name or once the source is gone.
    QObject *source(const QString &name) const
    {
        for (int index = 0; m_source && index < m_source->count(); ++index) {
            if (m_source->get(index)->objectName() == name)
                return m_source->get(index);
        }
        return nullptr;
    }

    // Evaluates the text in the context of the root. An arrow function arrives as a callable
    // value; a plain string such as 'v' ends up as one that can't be called, which one of the rows
    // relies on.
    QJSValue script(const QString &text)
    {
        QQmlExpression expression(qmlContext(m_root.get()), m_root.get(), text);
        return expression.evaluate().value<QJSValue>();
    }

    QString visibleNames() const
    {
        QStringList names;
        for (int index = 0; index < m_filter->count(); ++index)
            names.append(m_filter->get(index)->objectName());
        return names.join(QLatin1Char(','));
    }

    // Plays one operation of a row. False for an unknown verb, an object the source doesn't have
    // or a property the object doesn't declare, so that a typing error in a row fails instead of
    // passing as a change without effect.
    bool run(const QString &operation)
    {
        const QString verb = operation.section(QLatin1Char(' '), 0, 0);
        const QString argument = operation.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("filter")) {
            m_filter->setFilterBy(argument);
        } else if (verb == QLatin1String("sort")) {
            m_filter->setSortBy(script(argument));
        } else if (verb == QLatin1String("live")) {
            m_filter->setLive(argument == QLatin1String("true"));
        } else if (verb == QLatin1String("update")) {
            m_filter->update();
        } else if (verb == QLatin1String("set")) {
            // "set b v 7" splits into object, property and value. The words true and false become
            // a bool, anything else an int.
            QObject *object = source(argument.section(QLatin1Char(' '), 0, 0));
            const QString value = argument.section(QLatin1Char(' '), 2);
            const QVariant converted
                = value == QLatin1String("true") || value == QLatin1String("false")
                ? QVariant(value == QLatin1String("true"))
                : QVariant(value.toInt());
            return object
                && object->setProperty(
                    argument.section(QLatin1Char(' '), 1, 1).toLatin1().constData(), converted);
        } else if (verb == QLatin1String("model")) {
            // The argument is not read: null is the one model a script can set.
            m_filter->setModel(nullptr);
        } else if (verb == QLatin1String("destroy")) {
            delete m_source.data();
        } else {
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qmlRegisterType<XQmlObjectModelFilter>("TorvelTest", 1, 0, "ObjectModelFilter");
    }

    // Runs after each row too, also after a failed one. The filter belongs to the root, so its
    // pointer is cleared along with it; m_source clears itself.
    void cleanup()
    {
        m_root.reset();
        m_filter = nullptr;
    }

    void changes_data()
    {
        // setup is played before the first deferred update and change after it, so setup shows in
        // the first change set and change in a later one.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QStringList>("changeSets"); // since creation
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("modelChanged");

        // Operations are separated by semicolons, as the sort predicates contain commas.
        const auto list = [](const char *text) {
            return QString::fromUtf8(text).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        };
        // Each part between bars stands for one emission of modelUpdated().
        const auto sets = [](const char *text) {
            QStringList described;
            const QStringList parts = QString::fromUtf8(text).split(QLatin1Char('|'));
            for (const QString &part : parts)
                described.append(expected(part));
            return described;
        };

        QTest::newRow("source order")
            << QStringList() << QStringList() << sets("i0x5") << "a,b,c,d,e" << 0;
        QTest::newRow("third of five hidden")
            << list("filter on;live false") << list("set c on false;update") << sets("i0x5|r2")
            << "a,b,d,e" << 0;
        // c is hidden before the first update, so only four objects are inserted at first. It
        // comes back at 2, its place in the source, and not at the end.
        QTest::newRow("third of five shown again")
            << list("filter on;live false;set c on false") << list("set c on true;update")
            << sets("i0x4|i2") << "a,b,c,d,e" << 0;
        // The filter keeps a,b,c. Moving 2 to 0 gives c,a,b and moving 2 to 1 gives c,b,a; a then
        // needs no move of its own.
        QTest::newRow("a, b, c reversed")
            << list("filter v < 4") << list("sort (a, b) => a.v > b.v")
            << sets("i0x3|m2>0#0;m2>1#1") << "c,b,a" << 0;
        // v is 1, 3 and 5 for the visible ones. Sorting is part of the first update, so they are
        // inserted in their final order and no move follows.
        QTest::newRow("predicate orders the visible ones")
            << list("filter v % 2 === 1;sort (a, b) => a.v > b.v") << QStringList() << sets("i0x3")
            << "e,c,a" << 0;
        // From e,d,c,b,a the last object is moved forward four times: a to 0, b to 1, c to 2, d to
        // 3. e is then in place.
        QTest::newRow("sortBy not callable: source order")
            << list("sort (a, b) => a.v > b.v") << list("sort 'v'")
            << sets("i0x5|m4>0#0;m4>1#1;m4>2#2;m4>3#3") << "a,b,c,d,e" << 0;
        QTest::newRow("live: hidden after the event loop")
            << list("filter on") << list("set b on false") << sets("i0x5|r1") << "a,c,d,e" << 0;
        QTest::newRow("live off: stays until update")
            << list("filter on;live false") << list("set b on false") << sets("i0x5") << "a,b,c,d,e"
            << 0;
        // The filter reads only the property on, so a new v brings no second change set.
        QTest::newRow("live, a value the filter did not read")
            << list("filter on") << list("set b v 7") << sets("i0x5") << "a,b,c,d,e" << 0;
        QTest::newRow("model none")
            << QStringList() << list("model none") << sets("i0x5|r0x5") << "" << 1;
        // Deleting the source has to look just like setting no model: all rows removed in one set,
        // and one modelChanged().
        QTest::newRow("model destroyed")
            << QStringList() << list("destroy model") << sets("i0x5|r0x5") << "" << 1;
    }

    void changes()
    {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, change);
        QFETCH(int, modelChanged);

        QVERIFY(build());
        // Created after build(), so assigning the model in QML is not counted.
        QSignalSpy modelSpy(m_filter, &XQmlObjectModelFilter::modelChanged);
        for (const QString &operation : std::as_const(setup))
            QVERIFY2(run(operation), qPrintable(operation));
        // Applies the setup by itself. Without this the two groups of operations would merge into
        // one update, and the change sets could not be told apart.
        runDeferred();
        for (const QString &operation : std::as_const(change))
            QVERIFY2(run(operation), qPrintable(operation));
        runDeferred();

        QTEST(m_changes, "changeSets");
        QTEST(visibleNames(), "order");
        QCOMPARE(modelSpy.count(), modelChanged);
        if (modelChanged)
            QCOMPARE(m_filter->model(), nullptr);
    }

    // Several setters in a row must lead to one update, and nothing may be visible of them before
    // it runs.
    void settersMergeIntoOneUpdate()
    {
        QVERIFY(build());
        runDeferred();
        QCOMPARE(m_filter->count(), 5);
        QSignalSpy countSpy(m_filter, &QQmlInstanceModel::countChanged);
        // Drops the initial fill, so that only what the setters cause is counted.
        m_changes.clear();
        m_filter->setFilterBy(QStringLiteral("v > 3"));
        m_filter->setSortBy(script(QStringLiteral("(a, b) => a.v > b.v")));
        m_filter->setLive(false);
        m_filter->setSortBy(m_filter->sortBy()); // the same value: nothing
        QCOMPARE(m_filter->count(), 5);
        QCOMPARE(m_changes, QStringList());
        runDeferred();
        QCOMPARE(m_changes.size(), 1);
        // v > 3 leaves d with 4 and e with 5, and the predicate puts the larger one first. The
        // count goes from 5 to 2 in one step, hence a single countChanged().
        QCOMPARE(visibleNames(), QStringLiteral("e,d"));
        QCOMPARE(countSpy.count(), 1);
    }

    void acquisition()
    {
        QVERIFY(build());
        // Hides b, which gives the end of the test an object that the source has and the filter
        // doesn't show.
        m_filter->setFilterBy(QStringLiteral("v !== 2"));
        runDeferred();
        QSignalSpy initSpy(m_filter, &QQmlInstanceModel::initItem);
        QSignalSpy createdSpy(m_filter, &QQmlInstanceModel::createdItem);
        QObject *a = m_filter->object(0);
        QCOMPARE(a, source(QStringLiteral("a")));
        // Another acquisition of the same object adds a reference but announces nothing, so both
        // spies stay at 1.
        QCOMPARE(m_filter->object(0), a);
        QCOMPARE(initSpy.count(), 1);
        QCOMPARE(createdSpy.count(), 1);
        QCOMPARE(createdSpy.at(0).at(0).toInt(), 0);
        QCOMPARE(createdSpy.at(0).at(1).value<QObject *>(), a);
        // Two acquisitions need two releases. The first one answers that the object is still
        // referenced, the second one with no flags at all, so a view is not told that the object
        // was destroyed.
        QCOMPARE(
            m_filter->release(a), QQmlInstanceModel::ReleaseFlags(QQmlInstanceModel::Referenced));
        QCOMPARE(m_filter->release(a), QQmlInstanceModel::ReleaseFlags());
        // Once the references are down to zero, the next acquisition announces the object anew.
        m_filter->object(0);
        QCOMPARE(initSpy.count(), 2);
        QCOMPARE(createdSpy.count(), 2);

        QCOMPARE(m_filter->get(-1), nullptr);
        QCOMPARE(m_filter->get(m_filter->count()), nullptr);
        QObject *hidden = source(QStringLiteral("b"));
        QCOMPARE(m_filter->indexOf(hidden, nullptr), -1);
        QCOMPARE(m_filter->release(hidden), QQmlInstanceModel::ReleaseFlags());
        QCOMPARE(m_filter->incubationStatus(0), QQmlIncubator::Ready);
        QVERIFY(m_filter->isValid());
    }

    void variantValue()
    {
        QVERIFY(build());
        QQmlContext context(m_engine.rootContext());
        // Only the object created below sees this name, and only through its context; it is no
        // property of the object.
        context.setContextProperty(QStringLiteral("tag"), QStringLiteral("from the context"));
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nQtObject { property int v: 9 }", QUrl());
        QObject *withContext = component.create(&context);
        QVERIFY(withContext);
        m_source->append(withContext);
        runDeferred();
        QCOMPARE(m_filter->count(), 6);
        // The int 2 comes back as a string. A name that isn't a property is then looked up in the
        // object's context, an unknown one gives a valid empty string, and only an index past the
        // end gives an invalid variant.
        QCOMPARE(m_filter->variantValue(1, QStringLiteral("v")), QVariant(QStringLiteral("2")));
        QCOMPARE(m_filter->variantValue(5, QStringLiteral("tag")),
            QVariant(QStringLiteral("from the context")));
        QCOMPARE(m_filter->variantValue(1, QStringLiteral("tag")), QVariant(QString()));
        QVERIFY(!m_filter->variantValue(6, QStringLiteral("v")).isValid());
        m_root.reset(); // before the context goes
        // The object was never given a parent, so it outlives the root and has to be deleted by
        // hand.
        delete withContext;
    }

    void sortingWithBadPredicates_data()
    {
        QTest::addColumn<QString>("predicate");
        QTest::addColumn<bool>("equalKeys");
        QTest::addColumn<bool>("ascending"); // checked order

        // With equal keys a <= b and b <= a both hold, so each of two objects claims to come
        // first.
        QTest::newRow("less or equal over equal keys") << "(a, b) => a.v <= b.v" << true << false;
        // 5 - 3 is 2 and 3 - 5 is -2. Both count as true, so here too the predicate contradicts
        // itself.
        QTest::newRow("three-way comparator") << "(a, b) => a.v - b.v" << false << false;
        QTest::newRow("proper less than") << "(a, b) => a.v < b.v" << false << true;
    }

    // A predicate that contradicts itself leaves the order open, but no object may get lost or
    // appear twice. The order is compared only for the proper predicate.
    void sortingWithBadPredicates()
    {
        QFETCH(QString, predicate);
        QFETCH(bool, equalKeys);
        QFETCH(bool, ascending);

        QVERIFY(build());
        runDeferred();
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nQtObject { property bool on; property int v }", QUrl());
        QList<QObject *> made;
        for (int n = 0; n < 200; ++n) {
            QObject *object = component.create();
            QVERIFY(object);
            // The root takes the objects with it at cleanup.
            object->setParent(m_root.get());
            // Distinct keys in a scrambled order.
            object->setProperty("v", equalKeys ? 7 : (n * 37) % 200);
            m_source->append(object);
            made.append(object);
        }
        m_filter->setFilterBy(QStringLiteral("!on")); // the 200 new ones
        m_filter->setSortBy(script(predicate));
        runDeferred();
        QCOMPARE(m_filter->count(), 200);
        QSet<QObject *> seen;
        for (int index = 0; index < m_filter->count(); ++index)
            seen.insert(m_filter->get(index));
        // 200 rows with 200 different pointers rule out duplicates; the comparison with the
        // created objects rules out losses and strangers.
        QCOMPARE(seen.size(), 200);
        QCOMPARE(seen, QSet<QObject *>(made.cbegin(), made.cend()));
        if (ascending) {
            // 37 and 200 have no common factor, so n * 37 % 200 takes each value from 0 to 199
            // once: n = 6 gives 222 and thus 22. Sorted, the key equals the index.
            for (int index = 0; index < 200; ++index)
                QCOMPARE(m_filter->get(index)->property("v").toInt(), index);
        }
    }

    void outsideAnyEngine()
    {
        QQmlObjectModel source;
        QObject a;
        QObject b;
        source.append(&a);
        source.append(&b);
        // Declared last and so destroyed first, before the source and the objects it shows.
        XQmlObjectModelFilter filter;
        filter.setModel(&source);
        runDeferred();
        QCOMPARE(filter.count(), 2);
        QCOMPARE(filter.get(1), &b);
        filter.setSortBy(QJSValue(QStringLiteral("not a function")));
        filter.setFilterBy(QStringLiteral("true"));
        runDeferred();
        // Even the constant true lets nothing through, as there is no engine to evaluate it. The
        // sort value that isn't a function, by contrast, is simply accepted.
        QCOMPARE(filter.count(), 0);
        filter.setModel(nullptr);
    }
};

QTEST_MAIN(TestXQmlObjectModelFilter)

#include "tst_xqmlobjectmodelfilter.moc"
