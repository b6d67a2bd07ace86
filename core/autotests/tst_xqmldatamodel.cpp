#include "logcapture.h"
#include "xqmldatamodel.h"
#include "xqmllistproperty.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QTest>

#include <memory>

namespace {

// A delegate over a plain list that writes down what it is asked.
class ListDelegate : public XQmlListPropertyDelegate
{
public:
    // The log is borrowed and must outlive the delegate. With takes set to false, every append is
    // turned down, which lets a test follow the refusal path.
    explicit ListDelegate(QStringList *log, const QString &name, bool takes = true)
        : m_log(log), m_name(name), m_takes(takes)
    { }
    // Whatever is still in items at this point is deleted here, so an object that a test owns
    // elsewhere must have left the list before then.
    ~ListDelegate() override { qDeleteAll(items); }

    // Counting is not logged, so a test may check the model's count without disturbing the
    // expected log.
    int onQmlListCount() const override { return int(items.size()); }
    QObject *onQmlListAt(int index) const override
    {
        // Logged before the lookup, so a call with an index outside the list still leaves a trace;
        // value() then yields null instead of asserting.
        m_log->append(m_name + QLatin1String(" at ") + QString::number(index));
        return items.value(index);
    }
    bool onQmlListAppend(QObject *object) override
    {
        if (m_takes)
            items.append(object);
        return m_takes;
    }
    // Drops the pointers without deleting the objects, so the caller has to keep hold of them.
    void onQmlListClear() override
    {
        m_log->append(m_name + QLatin1String(" clear"));
        items.clear();
    }

    QList<QObject *> items;

private:
    QStringList *m_log;
    QString m_name;
    bool m_takes;
};

QObject *named(const QString &name)
{
    auto *object = new QObject;
    object->setObjectName(name);
    return object;
}

// Runs pending deleteLater() calls for all receivers at once. The tests don't return to an event
// loop between their steps, so without this such objects would still be alive when checked.
void drainDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestXQmlDataModel : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;
    QStringList m_log;

    // The component belongs to the test object and so outlives the objects made from it. Faulty
    // QML isn't reported here; it shows up as a null root, which the QVERIFY after the cast
    // catches.
    QQmlComponent *component(const QByteArray &qml)
    {
        auto *made = new QQmlComponent(&m_engine, this);
        made->setData(qml, QUrl());
        return made;
    }

private Q_SLOTS:
    // Must run before any QML text is loaded, or the TorvelTest import fails.
    void initTestCase() { qmlRegisterType<XQmlDataModel>("TorvelTest", 1, 0, "DataModel"); }

    // Qt Test calls this before every test function and every data row, so a row sees only its own
    // log entries.
    void init() { m_log.clear(); }

    void declaredItemsAndDestruction()
    {
        std::unique_ptr<QObject> root(component(R"(import QtQuick
import TorvelTest
DataModel { Item { objectName: "a" } Item { objectName: "b" } })")
                                          ->create());
        auto *model = qobject_cast<XQmlDataModel *>(root.get());
        QVERIFY(model);
        QCOMPARE(model->onQmlListCount(), 2);
        QObject *a = model->onQmlListAt(0);
        QVERIFY(a);
        QCOMPARE(a->objectName(), QStringLiteral("a"));
        QCOMPARE(a->parent(), model);
        // With C++ ownership the QML garbage collector leaves the object alone, and its parent
        // decides its lifetime.
        QCOMPARE(QQmlEngine::objectOwnership(a), QQmlEngine::CppOwnership);
        // The cast works only if the model declares the interface to the meta-object system;
        // inheriting from it isn't enough.
        QCOMPARE(qobject_cast<XQmlListPropertyDelegate *>(model), model);
        delete a;
        QCOMPARE(model->onQmlListCount(), 1);
        QCOMPARE(model->onQmlListAt(0)->objectName(), QStringLiteral("b"));
        QCOMPARE(QQmlListReference(model, "contentData").count(), 1);
    }

    void delegateTakesAllAtCompletion()
    {
        QQmlComponent *made = component(R"(import QtQuick
import TorvelTest
DataModel { Item { objectName: "a" } Item { objectName: "b" } Item { objectName: "c" } })");
        // Creation is split in two so that the delegate can be attached after the three items are
        // declared but before completion hands them over.
        std::unique_ptr<QObject> root(made->beginCreate(m_engine.rootContext()));
        auto *model = qobject_cast<XQmlDataModel *>(root.get());
        QVERIFY(model);
        XQmlDataModel inner;
        model->withDelegate(&inner);
        made->completeCreate();
        // Three rather than six shows that the items moved: the model counts those of its delegate
        // and kept none itself.
        QCOMPARE(model->onQmlListCount(), 3);
        QCOMPARE(inner.onQmlListCount(), 3);
        QCOMPARE(inner.onQmlListAt(2)->objectName(), QStringLiteral("c"));
        QCOMPARE(inner.onQmlListAt(2)->parent(), &inner);
        // Destroying one taken object touches the model no more.
        delete inner.onQmlListAt(0);
        QCOMPARE(model->onQmlListCount(), 2);
    }

    void refusingDelegateLeavesTheObject()
    {
        XQmlDataModel model;
        ListDelegate refusing(&m_log, QStringLiteral("refusing"), false);
        model.withDelegate(&refusing);
        // The append succeeds although the delegate refuses, since the model takes the object
        // itself; completion then offers it in vain and it stays.
        QVERIFY(model.onQmlListAppend(named(QStringLiteral("a"))));
        model.componentComplete();
        QCOMPARE(model.onQmlListCount(), 1);
        QCOMPARE(model.onQmlListAt(0)->parent(), &model);

        // Appending through a list property whose delegate refuses.
        QObject holder;
        XQmlListProperty<QObject> list(&holder, &refusing);
        LogCapture capture(QtWarningMsg);
        // The refused object gets no new owner, so the test keeps it and frees it.
        std::unique_ptr<QObject> lost(named(QStringLiteral("lost")));
        list.append(&list, lost.get());
        QCOMPARE(LogCapture::messages(),
            QStringList{QStringLiteral("[FAIL] unable to add item to list property")});
        QCOMPARE(refusing.onQmlListCount(), 0);
    }

    // The combined list is d0, d1, e0, e1, e2, own, at indexes 0 to 5. Index 4 skips the first
    // delegate's two items and becomes 2 in the second; index 6 is past everything, so no delegate
    // is asked. A negative index goes unchanged to the first delegate, which answers null.
    void index_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name"); // empty: null
        QTest::addColumn<QString>("asked"); // the delegate call

        QTest::newRow("first delegate") << 1 << "d1"
                                        << "first at 1";
        QTest::newRow("second delegate, start") << 2 << "e0"
                                                << "second at 0";
        QTest::newRow("second delegate, its index 2") << 4 << "e2"
                                                      << "second at 2";
        QTest::newRow("own object") << 5 << "own"
                                    << "";
        QTest::newRow("past the end") << 6 << ""
                                      << "";
        QTest::newRow("negative: first delegate") << -1 << ""
                                                  << "first at -1";
    }

    void index()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, asked);

        XQmlDataModel model;
        ListDelegate first(&m_log, QStringLiteral("first"));
        ListDelegate second(&m_log, QStringLiteral("second"));
        first.items = {named(QStringLiteral("d0")), named(QStringLiteral("d1"))};
        second.items = {
            named(QStringLiteral("e0")), named(QStringLiteral("e1")), named(QStringLiteral("e2"))};
        // Appended before the delegates are attached, yet found at index 5, because delegates'
        // items come first whatever the order of calls.
        model.onQmlListAppend(named(QStringLiteral("own")));
        model.withDelegate(&first);
        model.withDelegate(&second);

        QCOMPARE(model.onQmlListCount(), 6);
        QObject *found = model.onQmlListAt(index);
        QCOMPARE(found ? found->objectName() : QString(), name);
        QCOMPARE(m_log, asked.isEmpty() ? QStringList() : QStringList{asked});
    }

    void clearOrder()
    {
        XQmlDataModel model;
        ListDelegate first(&m_log, QStringLiteral("first"));
        first.items = {named(QStringLiteral("d0"))};
        // Takes over d0, which the delegate's clear will drop without deleting.
        std::unique_ptr<QObject> taken(first.items.first());
        model.withDelegate(&first);
        QPointer<QObject> own = named(QStringLiteral("own"));
        model.onQmlListAppend(own);
        // The delegate is cleared while the model still holds its own object.
        model.onQmlListClear();
        QCOMPARE(m_log, QStringList{QStringLiteral("first clear")});
        QCOMPARE(model.onQmlListCount(), 0);
        QVERIFY(own); // deleted later
        drainDeletes();
        QVERIFY(!own);
    }

    void replaceAndRemoveLastKeepTheOthers()
    {
        XQmlDataModel model;
        QPointer<QObject> a = named(QStringLiteral("a"));
        QPointer<QObject> b = named(QStringLiteral("b"));
        QPointer<QObject> c = named(QStringLiteral("c"));
        for (QObject *object : {a.data(), b.data(), c.data()})
            model.onQmlListAppend(object);
        QQmlListReference list(&model, "contentData");
        QVERIFY(list.canReplace());
        QVERIFY(list.canRemoveLast());

        // Replacing index 1 turns a, b, c into a, x, c, and removing the last leaves a, x. Both b
        // and c, which left the list, must be gone once deferred deletes have run.
        QPointer<QObject> x = named(QStringLiteral("x"));
        QVERIFY(list.replace(1, x));
        QVERIFY(list.removeLast());
        drainDeletes();
        QVERIFY(a);
        QVERIFY(x);
        QVERIFY(!b);
        QVERIFY(!c);
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.at(0), a.data());
        QCOMPARE(list.at(1), x.data());
        QCOMPARE(x->parent(), &model);
        delete x.data(); // forgotten when destroyed
        QCOMPARE(list.count(), 1);
    }

    void replaceAndRemoveLastLeaveDelegatesAlone()
    {
        XQmlDataModel model;
        ListDelegate first(&m_log, QStringLiteral("first"));
        first.items = {named(QStringLiteral("d0"))};
        model.withDelegate(&first);
        QQmlListReference list(&model, "contentData");
        std::unique_ptr<QObject> x(named(QStringLiteral("x")));
        LogCapture capture(QtWarningMsg);
        // The only entry belongs to the delegate, so both calls must warn, in this order, and
        // change nothing. The rejected x keeps no parent and remains the test's to free.
        list.replace(0, x.get());
        list.removeLast();
        QCOMPARE(LogCapture::messages(),
            QStringList({QStringLiteral("[FAIL] unable to replace item of list property"),
                QStringLiteral("[FAIL] unable to remove item from list property")}));
        QCOMPARE(first.items.size(), 1);
        QCOMPARE(first.items.first()->objectName(), QStringLiteral("d0"));
        QVERIFY(!x->parent());
    }
};

QTEST_MAIN(TestXQmlDataModel)

#include "tst_xqmldatamodel.moc"
