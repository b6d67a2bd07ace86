/*
 * Exercises a flow record and its list of periods from C++ and through a QML engine: identity and
 * copying, property setters and their signals, and appending, replacing and removing periods.
 * Table-driven cases keep input and expected outcome in a row while the test body stays the same.
 * The periods of a test flow start at different hours, so a list of start hours shows both which
 * periods are left and in what order. Signal spies count the notifications an edit sends, and a
 * pinned clock makes the reference time of an edit comparable.
 */
#include "lvflowinfo.h"

#include "flowtesting.h"
#include "timeperiod.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using FlowTesting::at;
using FlowTesting::days;
using FlowTesting::PinnedClock;

namespace {

// A flow whose periods start at 08:00, 09:00, ... in the order added.
std::unique_ptr<LvFlowInfo> flowWithPeriods(int count)
{
    auto flow = std::make_unique<LvFlowInfo>(QStringLiteral("F1"), QStringLiteral("Work"));
    // The start hour doubles as the identity of a period in the checks below. The last start is 8
    // + count - 1, so count may be 16 at most: QTime(24, 0) would be invalid.
    for (int i = 0; i < count; ++i)
        flow->appendFlowTimePeriodList(QTime(8 + i, 0), QTime(8 + i, 30), days(u"0111110"_s));
    return flow;
}

QList<int> startHours(const LvFlowInfo &flow)
{
    QList<int> out;
    const QList<TimePeriod *> periods = flow.flowTimePeriodList();
    for (const TimePeriod *period : periods)
        out.append(period->startTime().hour());
    return out;
}

// deleteLater() only posts an event, and a test body does not return to an event loop by itself.
// Sending the DeferredDelete events by hand, for every receiver since the first argument is null,
// brings the deletion about at a point the test chooses.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The flow record and its periods, as QML and the flow module use them.
class TestLvFlowInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identity();
    void setters_data();
    void setters();
    void append_data();
    void append();
    void replace();
    void replaceRefused_data();
    void replaceRefused();
    void removeAt_data();
    void removeAt();
    void removeList_data();
    void removeList();
    void qml_data();
    void qml();
};

// makeNew() hands back records without a parent, hence the unique_ptr around them: the test owns
// them. Two records of the same name must still differ in id.
void TestLvFlowInfo::identity()
{
    const std::unique_ptr<LvFlowInfo> first(LvFlowInfo::makeNew(QStringLiteral("Work")));
    const std::unique_ptr<LvFlowInfo> second(LvFlowInfo::makeNew(QStringLiteral("Work")));
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QVERIFY2(uuid.match(first->id()).hasMatch(), qPrintable(first->id()));
    QVERIFY(first->id() != second->id());
    QCOMPARE(first->name(), QStringLiteral("Work"));
    QVERIFY(!first->parent());
    QVERIFY(first->flowTimePeriodList().isEmpty());

    // A copy has id and name but no periods; equality looks at id and name only.
    const std::unique_ptr<LvFlowInfo> original = flowWithPeriods(2);
    const LvFlowInfo copy(*original);
    QCOMPARE(copy.id(), QStringLiteral("F1"));
    QCOMPARE(copy.name(), QStringLiteral("Work"));
    QVERIFY(copy.flowTimePeriodList().isEmpty());
    QVERIFY(!copy.parent());
    QVERIFY(copy == *original);
    // One field differs at a time, so a comparison that looked at the id alone or the name alone
    // would fail here.
    QVERIFY(!(LvFlowInfo(QStringLiteral("F1"), QStringLiteral("Game")) == *original));
    QVERIFY(!(LvFlowInfo(QStringLiteral("F2"), QStringLiteral("Work")) == *original));
}

void TestLvFlowInfo::setters_data()
{
    // Each row starts from a flow "Work" with one period 08:00-08:30 on weekdays, and sets one
    // value; the signal is the one the property names.
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("signals");

    QTest::newRow("name: same text") << u"name"_s << QVariant(u"Work"_s) << false;
    QTest::newRow("name: other text") << u"name"_s << QVariant(u"Game"_s) << true;
    QTest::newRow("name: other case") << u"name"_s << QVariant(u"work"_s) << true;
    QTest::newRow("start: same time") << u"startTime"_s << QVariant(QTime(8, 0)) << false;
    QTest::newRow("start: a second later") << u"startTime"_s << QVariant(QTime(8, 0, 1)) << true;
    QTest::newRow("end: same time") << u"endTime"_s << QVariant(QTime(8, 30)) << false;
    // An end before the start is accepted as it is: such a period runs past midnight.
    QTest::newRow("end: earlier than start") << u"endTime"_s << QVariant(QTime(7, 0)) << true;
    QTest::newRow("days: same entries") << u"repeatDays"_s << QVariant(days(u"0111110"_s)) << false;
    QTest::newRow("days: one entry differs")
        << u"repeatDays"_s << QVariant(days(u"0111111"_s)) << true;
    // The added eighth entry is false and selects no further day, yet the lists differ in length
    // and that alone counts as a change.
    QTest::newRow("days: one entry more")
        << u"repeatDays"_s << QVariant(days(u"01111100"_s)) << true;
    QTest::newRow("days: emptied") << u"repeatDays"_s << QVariant(QVariantList()) << true;
}

// Works through the meta-object, so one body covers the flow and its period: the property name
// picks the target, and the property's own NOTIFY signal is the one watched.
void TestLvFlowInfo::setters()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(bool, signals);

    const std::unique_ptr<LvFlowInfo> flow = flowWithPeriods(1);
    QObject *target = property == QLatin1String("name") ? static_cast<QObject *>(flow.get())
                                                        : flow->flowTimePeriodList().constFirst();
    const QMetaProperty meta = target->metaObject()->property(
        target->metaObject()->indexOfProperty(qPrintable(property)));
    QSignalSpy changed(target, meta.notifySignal());
    QSignalSpy listChanged(flow.get(), &LvFlowInfo::flowTimePeriodListChanged);

    // setProperty() returns false for a name that is not a declared property, so a typing mistake
    // in a row fails here instead of creating a dynamic property unnoticed.
    QVERIFY(target->setProperty(qPrintable(property), value));
    QCOMPARE(target->property(qPrintable(property)), value);
    QCOMPARE(changed.count(), signals ? 1 : 0);
    // A period written directly is not an edit of its flow.
    QCOMPARE(listChanged.count(), 0);
}

// A period repeats when at least one entry is true, whatever its index; a list without a true
// entry, be it full of false or empty, makes a one-off.
void TestLvFlowInfo::append_data()
{
    QTest::addColumn<QVariantList>("repeat");
    QTest::addColumn<bool>("repeating");

    QTest::newRow("weekdays: repeating") << days(u"0111110"_s) << true;
    QTest::newRow("seven false days: one-off") << days(u"0000000"_s) << false;
    QTest::newRow("empty list: one-off") << QVariantList() << false;
    QTest::newRow("next Sunday only (index 7): repeating") << days(u"00000001"_s) << true;
}

void TestLvFlowInfo::append()
{
    QFETCH(QVariantList, repeat);
    QFETCH(bool, repeating);

    // Pinned before the flow is built, so the reference time of the appended period is exactly
    // 08:15 and not the moment of the test run.
    PinnedClock clock(at(u"2024-03-04 08:15"_s));
    const std::unique_ptr<LvFlowInfo> flow = flowWithPeriods(1);
    QSignalSpy listChanged(flow.get(), &LvFlowInfo::flowTimePeriodListChanged);

    flow->appendFlowTimePeriodList(QTime(20, 0), QTime(6, 0), repeat);

    QCOMPARE(listChanged.count(), 1);
    QCOMPARE(startHours(*flow), (QList<int>{8, 20}));
    const TimePeriod *period = flow->flowTimePeriodList().constLast();
    QCOMPARE(period->parent(), flow.get());
    QCOMPARE(period->endTime(), QTime(6, 0));
    QCOMPARE(period->repeatDays(), repeat);
    QCOMPARE(period->isRepeating(), repeating);
    QCOMPARE(period->referenceTime(), at(u"2024-03-04 08:15"_s));
}

// The period is edited in place: the same pointer is checked after both calls, and it keeps its
// position, so the start hours go from {8, 9} to {8, 13}.
void TestLvFlowInfo::replace()
{
    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    const std::unique_ptr<LvFlowInfo> flow = flowWithPeriods(2);
    TimePeriod *period = flow->flowTimePeriodList().at(1);
    QSignalSpy listChanged(flow.get(), &LvFlowInfo::flowTimePeriodListChanged);
    QSignalSpy startChanged(period, &TimePeriod::startTimeChanged);

    // Identical values: the flow still signals, and the reference time moves to the edit.
    clock.set(at(u"2024-03-05 12:00"_s));
    flow->replaceFlowTimePeriodList(period, QTime(9, 0), QTime(9, 30), days(u"0111110"_s));
    QCOMPARE(listChanged.count(), 1);
    QCOMPARE(startChanged.count(), 0);
    QCOMPARE(period->referenceTime(), at(u"2024-03-05 12:00"_s));

    // New values go through the period's setters.
    flow->replaceFlowTimePeriodList(period, QTime(13, 0), QTime(1, 0), days(u"0000000"_s));
    QCOMPARE(listChanged.count(), 2);
    QCOMPARE(startChanged.count(), 1);
    QCOMPARE(period->endTime(), QTime(1, 0));
    QVERIFY(!period->isRepeating());
    QCOMPARE(startHours(*flow), (QList<int>{8, 13}));
}

void TestLvFlowInfo::replaceRefused_data()
{
    QTest::addColumn<bool>("null");
    QTest::newRow("null period") << true;
    QTest::newRow("period of another flow") << false;
}

void TestLvFlowInfo::replaceRefused()
{
    QFETCH(bool, null);
    const std::unique_ptr<LvFlowInfo> flow = flowWithPeriods(1);
    const std::unique_ptr<LvFlowInfo> other = flowWithPeriods(1);
    TimePeriod *foreign = null ? nullptr : other->flowTimePeriodList().constFirst();
    // Read before the call: had the refused edit touched the period, its reference time would have
    // moved on from this value.
    const QDateTime reference = other->flowTimePeriodList().constFirst()->referenceTime();
    QSignalSpy listChanged(flow.get(), &LvFlowInfo::flowTimePeriodListChanged);
    QSignalSpy otherChanged(other.get(), &LvFlowInfo::flowTimePeriodListChanged);

    // Must come before the call that logs. It keeps the expected warning out of the output and
    // also fails the test if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("\\[LvFlowInfo\\] replace a period not in flow")));
    flow->replaceFlowTimePeriodList(foreign, QTime(20, 0), QTime(21, 0), days(u"1000000"_s));

    QCOMPARE(listChanged.count(), 0);
    QCOMPARE(otherChanged.count(), 0);
    QCOMPARE(startHours(*other), QList<int>{8});
    QCOMPARE(other->flowTimePeriodList().constFirst()->referenceTime(), reference);
}

// Three periods start at 8, 9 and 10, so index 2 is the last valid one; -1 and 3 lie just outside
// on either side.
void TestLvFlowInfo::removeAt_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("left");

    QTest::newRow("first") << 0 << QList<int>{9, 10};
    QTest::newRow("last") << 2 << QList<int>{8, 9};
    QTest::newRow("-1: nothing") << -1 << QList<int>{8, 9, 10};
    QTest::newRow("n: nothing") << 3 << QList<int>{8, 9, 10};
}

void TestLvFlowInfo::removeAt()
{
    QFETCH(int, index);
    QFETCH(QList<int>, left);

    const std::unique_ptr<LvFlowInfo> flow = flowWithPeriods(3);
    const bool valid = index >= 0 && index < 3;
    // The QPointer turns null when the period is destroyed, which is how the test tells a pending
    // deletion from a finished one.
    const QPointer<TimePeriod> removed = valid ? flow->flowTimePeriodList().at(index) : nullptr;
    QSignalSpy listChanged(flow.get(), &LvFlowInfo::flowTimePeriodListChanged);

    flow->removeFlowTimePeriodList(index);

    QCOMPARE(startHours(*flow), left);
    QCOMPARE(listChanged.count(), valid ? 1 : 0);
    if (valid) {
        // Deleted later: a view may still read it in this turn.
        QVERIFY(removed);
        processDeferredDeletes();
        QVERIFY(!removed);
    }
}

// The indexes refer to the list as it was before the call. With starts {8, 9, 10, 11}, taking {0,
// 2} one after the other would drop 8 and then, from the shortened list, 11; the expected {9, 11}
// rules that out. The whole batch brings one signal, or none if nothing was taken.
void TestLvFlowInfo::removeList_data()
{
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QList<int>>("left");
    QTest::addColumn<int>("signalCount");

    QTest::newRow("ascending order given") << QList<int>{0, 2} << QList<int>{9, 11} << 1;
    QTest::newRow("descending order given") << QList<int>{3, 1} << QList<int>{8, 10} << 1;
    QTest::newRow("all") << QList<int>{1, 3, 0, 2} << QList<int>() << 1;
    QTest::newRow("repeated index once") << QList<int>{1, 1} << QList<int>{8, 10, 11} << 1;
    QTest::newRow("out of range skipped") << QList<int>{-1, 4, 2} << QList<int>{8, 9, 11} << 1;
    QTest::newRow("nothing to take") << QList<int>{4} << QList<int>{8, 9, 10, 11} << 0;
}

void TestLvFlowInfo::removeList()
{
    QFETCH(QList<int>, indexes);
    QFETCH(QList<int>, left);
    QFETCH(int, signalCount);

    const std::unique_ptr<LvFlowInfo> flow = flowWithPeriods(4);
    const QList<TimePeriod *> periods = flow->flowTimePeriodList();
    const QList<QPointer<TimePeriod>> before(periods.cbegin(), periods.cend());
    QSignalSpy listChanged(flow.get(), &LvFlowInfo::flowTimePeriodListChanged);

    flow->removeFlowTimePeriodList(indexes);

    QCOMPARE(startHours(*flow), left);
    QCOMPARE(listChanged.count(), signalCount);
    // Taken out, not deleted: they stay with their parent.
    processDeferredDeletes();
    for (const QPointer<TimePeriod> &period : before) {
        QVERIFY(period);
        QCOMPARE(period->parent(), flow.get());
    }
}

void TestLvFlowInfo::qml_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("id") << u"flow.id"_s << QVariant(u"F1"_s);
    QTest::newRow("name") << u"flow.name"_s << QVariant(u"Work"_s);
    // The assignment may throw or be ignored, depending on the mode the expression runs in; the
    // catch makes both cases end in reading the id, which must be unchanged.
    QTest::newRow("id read-only")
        << u"(function() { try { flow.id = 'X'; } catch (e) { } return flow.id; })()"_s
        << QVariant(u"F1"_s);
    QTest::newRow("periods") << u"flow.flowTimePeriodList.length"_s << QVariant(2);
    QTest::newRow("period start") << u"flow.flowTimePeriodList[1].startTime.getHours()"_s
                                  << QVariant(9);
    QTest::newRow("period days") << u"flow.flowTimePeriodList[0].repeatDays[1]"_s << QVariant(true);
    QTest::newRow("reference time hidden")
        << u"flow.flowTimePeriodList[0].referenceTime === undefined"_s << QVariant(true);
    QTest::newRow("remove by index")
        << u"(flow.removeFlowTimePeriodList(0), flow.flowTimePeriodList.length)"_s << QVariant(1);
    QTest::newRow("remove out of range")
        << u"(flow.removeFlowTimePeriodList(5), flow.flowTimePeriodList.length)"_s << QVariant(2);
    QTest::newRow("rename") << u"(flow.name = 'Game', flow.name)"_s << QVariant(u"Game"_s);
}

void TestLvFlowInfo::qml()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, expected);

    // A fresh flow for each row, as some expressions remove periods or rename it. It is declared
    // before the engine and therefore destroyed after it, so the engine does not outlive the
    // object its context refers to.
    const std::unique_ptr<LvFlowInfo> flow = flowWithPeriods(2);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("flow"), flow.get());
    QQmlExpression qml(engine.rootContext(), nullptr, expression);
    const QVariant result = qml.evaluate();
    QVERIFY2(!qml.hasError(), qPrintable(qml.error().toString()));
    QCOMPARE(result, expected);
}

QTEST_MAIN(TestLvFlowInfo)
#include "tst_lvflowinfo.moc"
