/*
 * Tests LvTimePeriod as a weekly time window, as JSON and as a source of change signals. The
 * window rows give a moment, whether it lies inside and when that next changes; the test then
 * checks both sides of that instant. The JSON tests write a period and read it back, and feed the
 * reader with other spellings and with values that are no day or time. Dates are in January 2024,
 * so the day numbers in the rows fix the weekdays.
 */
#include "lvtimeperiod.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using Days = QList<Qt::DayOfWeek>;

namespace {

// 15 January 2024 is a Monday.
QDateTime at(int dayOfMonth, const char *time)
{
    return QDateTime(QDate(2024, 1, dayOfMonth), QTime::fromString(QLatin1String(time)));
}

QTime time(const char *text)
{
    return QTime::fromString(QLatin1String(text));
}

QJsonObject parse(const QByteArray &text)
{
    // Text that does not parse gives a null document, whose object() is empty, so a typing error
    // in a row shows up as missing members and not as a parse failure.
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Qt Test calls the slot ending in _data first and then runs the slot of the same name once for
// each row.
class TestLvTimePeriod : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void window_data();
    void window();
    void toJson_data();
    void toJson();
    void fromJson_data();
    void fromJson();
    void dayOutOfRange_data();
    void dayOutOfRange();
    void changeSignals();
};

void TestLvTimePeriod::window_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<Days>("days");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QDateTime>("next");

    // A listed day is the day on which a window opens. With 22:00 to 02:00 and Monday listed, the
    // window runs from Monday 22:00 into Tuesday, though Tuesday is not in the list.
    const Days monday{Qt::Monday};
    QTest::newRow("Monday 22-02: Monday 23:00 in, closes Tuesday 02:00")
        << time("22:00") << time("02:00") << monday << at(15, "23:00") << true << at(16, "02:00");
    QTest::newRow("Monday 22-02: Tuesday 01:00 in, closes 02:00")
        << time("22:00") << time("02:00") << monday << at(16, "01:00") << true << at(16, "02:00");
    // Monday's window closed at 02:00 and Tuesday opens none, so the next opening is a full week
    // after the 15th, on the 22nd.
    QTest::newRow("Monday 22-02: Tuesday 03:00 out, opens next Monday")
        << time("22:00") << time("02:00") << monday << at(16, "03:00") << false << at(22, "22:00");
    // Before 02:00 the moment could only belong to a window opened the day before. That is Sunday,
    // which is not listed, so Monday's own opening comes next.
    QTest::newRow("Monday 22-02: Monday 01:00 out (Sunday not listed), opens at 22:00")
        << time("22:00") << time("02:00") << monday << at(15, "01:00") << false << at(15, "22:00");

    const Days mondayTuesday{Qt::Monday, Qt::Tuesday};
    // Two windows touch this Tuesday: Monday's, still open until 02:00, and Tuesday's, which opens
    // at 22:00. The next change must come from the first.
    QTest::newRow("Monday and Tuesday 22-02: Tuesday 01:00 in Monday's window, closes 02:00")
        << time("22:00") << time("02:00") << mondayTuesday << at(16, "01:00") << true
        << at(16, "02:00");
    QTest::newRow("Monday and Tuesday 22-02: Tuesday 03:00 out, opens 22:00") << time(
        "22:00") << time("02:00") << mondayTuesday << at(16, "03:00") << false << at(16, "22:00");
    QTest::newRow("Monday and Tuesday 22-02: Tuesday 23:00 in, closes Wednesday 02:00") << time(
        "22:00") << time("02:00") << mondayTuesday << at(16, "23:00") << true << at(17, "02:00");

    const Days everyDay{
        Qt::Monday, Qt::Tuesday, Qt::Wednesday, Qt::Thursday, Qt::Friday, Qt::Saturday, Qt::Sunday};
    // The 17th is a Wednesday, and 00:30 lies in the window opened on Tuesday evening, so the end
    // falls on the moment's own date and not on the day after.
    QTest::newRow("every day 22-06: 00:30 in, closes 06:00")
        << time("22:00") << time("06:00") << everyDay << at(17, "00:30") << true << at(17, "06:00");
    // The end does not belong to the window: at exactly 06:00 the period is already out, and the
    // next change is the opening that evening.
    QTest::newRow("every day 22-06: 06:00 out, opens 22:00")
        << time("22:00") << time("06:00") << everyDay << at(17, "06:00") << false
        << at(17, "22:00");

    QTest::newRow("Monday 08-17: 07:00 out, opens 08:00")
        << time("08:00") << time("17:00") << monday << at(15, "07:00") << false << at(15, "08:00");
    // The start belongs to the window, so at 08:00 the next change is the end and not this same
    // instant.
    QTest::newRow("Monday 08-17: 08:00 in, closes 17:00")
        << time("08:00") << time("17:00") << monday << at(15, "08:00") << true << at(15, "17:00");
    QTest::newRow("Monday 08-17: 12:00 in, closes 17:00")
        << time("08:00") << time("17:00") << monday << at(15, "12:00") << true << at(15, "17:00");
    // At the end itself today's start has passed, which leaves the start one week later.
    QTest::newRow("Monday 08-17: 17:00 out, opens next Monday")
        << time("08:00") << time("17:00") << monday << at(15, "17:00") << false << at(22, "08:00");
    QTest::newRow("Monday 08-17: 18:00 out, opens next Monday")
        << time("08:00") << time("17:00") << monday << at(15, "18:00") << false << at(22, "08:00");
    QTest::newRow("Monday 08-17: Sunday 12:00 out, opens Monday")
        << time("08:00") << time("17:00") << monday << at(21, "12:00") << false << at(22, "08:00");
    // The 16th is a Tuesday, so Friday the 19th comes before the next Monday. The nearest date
    // decides, not the place in the list, and the 0 matches no weekday.
    QTest::newRow("listed in any order, unknown days ignored")
        << time("08:00") << time("17:00") << Days{Qt::DayOfWeek(0), Qt::Friday, Qt::Monday}
        << at(16, "12:00") << false << at(19, "08:00");

    // Equal times do not mean a whole day. No moment is inside, yet the start still counts as the
    // next time to check.
    QTest::newRow("start equal to end: empty, the start today while ahead")
        << time("08:00") << time("08:00") << monday << at(15, "07:00") << false << at(15, "08:00");
    // The next time lies strictly after the moment: asked at 08:00 on the 15th, the answer is
    // 08:00 on the 22nd. Returning the moment itself would make a caller that waits for it wake
    // again at once.
    QTest::newRow("start equal to end: empty at the start too, next week's start")
        << time("08:00") << time("08:00") << monday << at(15, "08:00") << false << at(22, "08:00");
    QTest::newRow("no days: never in, no next time")
        << time("08:00") << time("17:00") << Days() << at(15, "12:00") << false << QDateTime();
    QTest::newRow("invalid moment: out, no next time")
        << time("08:00") << time("17:00") << monday << QDateTime() << false << QDateTime();
}

void TestLvTimePeriod::window()
{
    QFETCH(QTime, start);
    QFETCH(QTime, end);
    QFETCH(Days, days);
    QFETCH(QDateTime, moment);
    QFETCH(bool, inside);
    QFETCH(QDateTime, next);

    LvTimePeriod period;
    period.modify(start, end, days);
    QCOMPARE(period.inPeriod(moment), inside);
    QCOMPARE(period.nextCheckTime(moment), next);
    // A caller that follows both sees the change exactly there (an empty window never changes).
    if (next.isValid() && start != end) {
        // For Monday 07:00 with 08:00 to 17:00, the period is still out at 07:59:59.999 and in at
        // 08:00. A next time that is too early or too late by a millisecond fails here.
        QCOMPARE(period.inPeriod(next.addMSecs(-1)), inside);
        QCOMPARE(period.inPeriod(next), !inside);
    }
}

void TestLvTimePeriod::toJson_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<Days>("days");
    QTest::addColumn<QByteArray>("json");

    // Sunday stays ahead of Monday although its Qt number is 7, so the list is not sorted. The
    // time 08:30 gains its seconds in the text. The members stand in alphabetical order because
    // QJsonObject keeps its keys sorted.
    QTest::newRow("times with seconds, days by name in list order")
        << time("08:30") << time("17:05:09") << Days{Qt::Sunday, Qt::Monday}
        << QByteArray(
               R"({"days":["Sunday","Monday"],"endTime":"17:05:09","startTime":"08:30:00"})");
    QTest::newRow("invalid times empty, no days")
        << QTime() << QTime() << Days() << QByteArray(R"({"days":[],"endTime":"","startTime":""})");
}

void TestLvTimePeriod::toJson()
{
    QFETCH(QTime, start);
    QFETCH(QTime, end);
    QFETCH(Days, days);
    QFETCH(QByteArray, json);

    LvTimePeriod period;
    period.modify(start, end, days);
    const QJsonObject object = period.toJsonObject();
    QCOMPARE(QJsonDocument(object).toJson(QJsonDocument::Compact), json);

    // Read back: the same period.
    std::unique_ptr<LvTimePeriod> back(LvTimePeriod::fromJsonObject(object, nullptr));
    // In the row with invalid times this compares two invalid QTime values, which are equal, so
    // the empty text has to read back as invalid and not as midnight.
    QCOMPARE(back->startTime(), start);
    QCOMPARE(back->endTime(), end);
    QCOMPARE(back->days(), days);
}

void TestLvTimePeriod::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<Days>("days");

    QTest::newRow("hours and minutes alone")
        << QByteArray(R"({"startTime":"08:30","endTime":"22:00","days":["Monday"]})")
        << time("08:30") << time("22:00") << Days{Qt::Monday};
    QTest::newRow("with seconds") << QByteArray(
        R"({"startTime":"08:30:00","endTime":"22:00:00","days":["Monday"]})")
                                  << time("08:30") << time("22:00") << Days{Qt::Monday};
    // The numbers are those of Qt::DayOfWeek, from 1 for Monday to 7 for Sunday, so 7, 1, 3 reads
    // as Sunday, Monday, Wednesday.
    QTest::newRow("days by number, order kept")
        << QByteArray(R"({"startTime":"08:30","endTime":"22:00","days":[7,1,3]})") << time("08:30")
        << time("22:00") << Days{Qt::Sunday, Qt::Monday, Qt::Wednesday};
    // An unknown name and an object each leave a 0 in their place, so the list keeps its length
    // and the Friday after them still counts.
    QTest::newRow("an element that is no day becomes 0")
        << QByteArray(R"({"startTime":"08:30","endTime":"22:00","days":["Funday",{},"Friday"]})")
        << time("08:30") << time("22:00") << Days{Qt::DayOfWeek(0), Qt::DayOfWeek(0), Qt::Friday};
    // 25:00 is no time of day, the end is a number where text is expected, and the days are
    // absent. None of these stops the reader from returning a period.
    QTest::newRow("unreadable and missing members: invalid times, no days")
        << QByteArray(R"({"startTime":"25:00","endTime":7})") << QTime() << QTime() << Days();
}

void TestLvTimePeriod::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QTime, start);
    QFETCH(QTime, end);
    QFETCH(Days, days);

    // Owns the period as its parent, so the period is deleted even when a failing comparison
    // leaves the test early.
    QObject owner;
    LvTimePeriod *period = LvTimePeriod::fromJsonObject(parse(json), &owner);
    QCOMPARE(period->parent(), &owner);
    QCOMPARE(period->startTime(), start);
    QCOMPARE(period->endTime(), end);
    QCOMPARE(period->days(), days);
}

void TestLvTimePeriod::dayOutOfRange_data()
{
    // Holds raw JSON that is pasted into the list of days, which is why the digit text row brings
    // its own quotation marks.
    QTest::addColumn<QByteArray>("day");

    QTest::newRow("8") << QByteArray("8");
    QTest::newRow("9") << QByteArray("9");
    QTest::newRow("-4") << QByteArray("-4");
    QTest::newRow("digit text 9") << QByteArray(R"("9")");
    // Far beyond the range of int, where a plain conversion from double is undefined in C++. The
    // expected day is 0 here too.
    QTest::newRow("1e300") << QByteArray("1e300");
    QTest::newRow("-1e300") << QByteArray("-1e300");
}

void TestLvTimePeriod::dayOutOfRange()
{
    QFETCH(QByteArray, day);

    // Never a Qt::DayOfWeek outside the enumeration: 0, which matches no day, with a warning.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^\\[LvTimePeriod\\] day out of range: ")));
    // The expected warning must be announced before this call, and the test also fails if the
    // warning never comes. With no parent given, the unique_ptr has to delete the period.
    std::unique_ptr<LvTimePeriod> period(LvTimePeriod::fromJsonObject(
        parse(R"({"startTime":"08:00","endTime":"17:00","days":[)" + day + R"(,"Friday"]})"),
        nullptr));
    // The inner parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    QCOMPARE(period->days(), (Days{Qt::DayOfWeek(0), Qt::Friday}));
    // The 15th is a Monday and the 19th a Friday, both at noon within the hours, so only the day
    // decides: the 0 opens no window and leaves Friday's in place.
    QVERIFY(!period->inPeriod(at(15, "12:00")));
    QVERIFY(period->inPeriod(at(19, "12:00")));
}

void TestLvTimePeriod::changeSignals()
{
    LvTimePeriod period;
    QStringList emitted;
    // Sender and receiver live in the same thread, so the slots run inside the setters and the
    // list shows the exact order of the signals.
    connect(&period, &LvTimePeriod::startTimeChanged, this,
        [&] { emitted << QStringLiteral("start"); });
    connect(
        &period, &LvTimePeriod::endTimeChanged, this, [&] { emitted << QStringLiteral("end"); });
    connect(&period, &LvTimePeriod::daysChanged, this, [&] { emitted << QStringLiteral("days"); });
    connect(&period, &LvTimePeriod::modified, this, [&] { emitted << QStringLiteral("modified"); });

    // From invalid to valid times: changes.
    period.setStartTime(time("08:00"));
    period.setEndTime(time("17:00"));
    period.setDays({Qt::Monday, Qt::Friday});
    // The single setters do not emit modified(), which would otherwise appear in this list.
    QCOMPARE(emitted,
        QStringList({QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("days")}));

    emitted.clear();
    // Setting the values already held emits nothing.
    period.setStartTime(time("08:00"));
    period.setEndTime(time("17:00"));
    period.setDays({Qt::Monday, Qt::Friday});
    QCOMPARE(emitted, QStringList());

    // The same days in another order are another list; back to invalid is a change.
    period.setDays({Qt::Friday, Qt::Monday});
    period.setEndTime(QTime());
    QCOMPARE(emitted, QStringList({QStringLiteral("days"), QStringLiteral("end")}));
    QVERIFY(!period.endTime().isValid());

    emitted.clear();
    // Unlike the setters, modify() signals all three properties even when handed the current
    // values, here with an invalid end, and emits modified() last, when the others have been
    // announced.
    period.modify(period.startTime(), period.endTime(), period.days());
    QCOMPARE(emitted,
        QStringList({QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("days"),
            QStringLiteral("modified")}));
}

QTEST_GUILESS_MAIN(TestLvTimePeriod)
#include "tst_lvtimeperiod.moc"
