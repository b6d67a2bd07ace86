/*
 * Checks a download limiter that is driven by JSON rules, by feeding it settings together with a
 * replaceable clock and comparing the delays and rates it answers with. The clock gives
 * milliseconds since midnight, so a row can place itself at an exact time of day without waiting
 * for it. Rules reach the limiter either directly as an object or through the persistent settings,
 * which are emptied before each test so that nothing stored carries over. Signal spies tell a
 * loaded setting apart from a changed rate. The boundary test alone lets time run and needs the
 * event loop.
 */
#include "xdownloadlimit.h"
#include "xenvironment.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTime>

namespace {

// Text that is not valid JSON yields an empty object instead of a failure, so a typo in a rule
// here behaves like "no rules".
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The text must match the format down to the milliseconds, as in "08:00:00.000", which gives
// 28800000. A text that doesn't match gives an invalid time, which counts as 0 and so passes for
// midnight.
int at(const char *time)
{
    return QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss.zzz"))
        .msecsSinceStartOfDay();
}

// Typed qint64 so that products such as 20 * Hour have the type of the "delay" column; test data
// of another type than its column is rejected at run time.
constexpr qint64 Hour = 3600000;

} // namespace

class TestXDownloadLimit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
        // Fixes the value that reservedStorageSpace() builds on, so that the last test can expect
        // an exact number.
        XEnvironment::varRef(QStringLiteral("warning.storage")) = QStringLiteral("1000000000");
    }

    // Runs before each test function and again before each data row. Without it the setting saved
    // by one test would be found by the next one that calls loadSetting() without an argument.
    void init() { QSettings().clear(); }

    void delayToStart_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<int>("time");
        QTest::addColumn<qint64>("delay");

        const QByteArray morning = R"({"download_timing_switch":true,"download_timing_list":[
                {"download_start":"08:00","download_end":"12:00"}]})";
        const QByteArray night = R"({"download_timing_switch":true,"download_timing_list":[
                {"download_start":"22:00","download_end":"06:00"}]})";

        QTest::newRow("no rules") << QByteArray("{}") << at("10:00:00.000") << qint64(0);
        QTest::newRow("switch on, no list")
            << QByteArray(R"({"download_timing_switch":true})") << at("10:00:00.000") << qint64(0);
        QTest::newRow("switch off ignores the list")
            << QByteArray(R"({"download_timing_switch":false,"download_timing_list":[
                        {"download_start":"08:00","download_end":"12:00"}]})")
            << at("23:00:00.000") << qint64(0);
        // The delay is the distance to the next start: 08:00 less 07:00 is one hour, 3600000.
        QTest::newRow("before the window") << morning << at("07:00:00.000") << 1 * Hour;
        QTest::newRow("inside the window") << morning << at("10:00:00.000") << qint64(0);
        // A window includes its start but not its end. At 08:00 the delay is 0, while at 12:00 the
        // window is over and the next start is 20 hours away.
        QTest::newRow("at its start") << morning << at("08:00:00.000") << qint64(0);
        QTest::newRow("at its end, next day") << morning << at("12:00:00.000") << 20 * Hour;
        QTest::newRow("late evening, next day") << morning << at("23:00:00.000") << 9 * Hour;
        // "24:00" is no time of day that QTime can represent, yet it has to work as an end. The
        // last millisecond of the day shows that the window reaches right up to midnight.
        QTest::newRow("until 24:00")
            << QByteArray(R"({"download_timing_switch":true,"download_timing_list":[
                        {"download_start":"22:00","download_end":"24:00"}]})")
            << at("23:59:59.999") << qint64(0);
        // An end earlier than the start means that the window runs over midnight. 23:00 and 03:00
        // both lie inside 22:00 to 06:00, and from 06:00 it is 16 hours to the next start.
        QTest::newRow("night window, evening") << night << at("23:00:00.000") << qint64(0);
        QTest::newRow("night window, after midnight") << night << at("03:00:00.000") << qint64(0);
        QTest::newRow("night window, at its end") << night << at("06:00:00.000") << 16 * Hour;
        QTest::newRow("night window, afternoon") << night << at("21:00:00.000") << 1 * Hour;
        // The nearest start ahead counts, not the first or last in the list: from 05:00 it is 3
        // hours to 08:00 but 20 hours to 01:00. The windows are deliberately out of order.
        QTest::newRow("two windows, between them")
            << QByteArray(R"({"download_timing_switch":true,"download_timing_list":[
                        {"download_start":"08:00","download_end":"12:00"},
                        {"download_start":"01:00","download_end":"02:00"}]})")
            << at("05:00:00.000") << 3 * Hour;
        // Four entries are unusable: an empty object, a number, a start that can't be read, and a
        // window of no length. They must not disturb the valid one after them, which gives 9 hours
        // from 23:00 to 08:00.
        QTest::newRow("invalid windows skipped")
            << QByteArray(R"({"download_timing_switch":true,"download_timing_list":[
                        {}, 7, {"download_start":"8am","download_end":"12:00"},
                        {"download_start":"09:00","download_end":"09:00"},
                        {"download_start":"08:00","download_end":"12:00"}]})")
            << at("23:00:00.000") << 9 * Hour;
        // With no usable window left the list counts as absent. Treating it as "never open" would
        // hold downloads back for good.
        QTest::newRow("only invalid windows")
            << QByteArray(R"({"download_timing_switch":true,"download_timing_list":[{}]})")
            << at("23:00:00.000") << qint64(0);
    }

    void delayToStart()
    {
        QFETCH(QByteArray, setting);
        QFETCH(int, time);
        XDownloadLimit limit;
        // The clock goes in before the setting is loaded, so that the windows are judged by the
        // row's time from the beginning.
        limit.setClock([time] { return time; });
        limit.loadSetting(QJsonDocument::fromJson(setting).object());
        QTEST(limit.delayToStart(), "delay");
        // Outside the windows reads are held back altogether, with or without a rate.
        QCOMPARE(limit.delayToRead(1000, 1000), limit.delayToStart() == 0 ? 0 : -1);
    }

    void rateInForce_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<int>("time");
        QTest::addColumn<qint64>("rate");

        QTest::newRow("rate switched off")
            << QByteArray(R"({"download_max_switch":false,"download_max":1000})")
            << at("10:00:00.000") << qint64(0);
        QTest::newRow("rate all day")
            << QByteArray(R"({"download_max_switch":true,"download_max":1000})")
            << at("03:00:00.000") << qint64(1000);
        const QByteArray office = R"({"download_max_switch":true,"download_max":500,
                "download_limit_timing_switch":true,
                "download_limit_start":"09:00","download_limit_end":"17:00"})";
        QTest::newRow("inside the limit window") << office << at("10:00:00.000") << qint64(500);
        QTest::newRow("outside the limit window") << office << at("18:00:00.000") << qint64(0);
        QTest::newRow("limit window over midnight")
            << QByteArray(R"({"download_max_switch":true,"download_max":500,
                        "download_limit_timing_switch":true,
                        "download_limit_start":"22:00","download_limit_end":"06:00"})")
            << at("02:00:00.000") << qint64(500);
        // The start can't be read and the end is missing. The rate then holds all day; an unusable
        // window must not lift the limit.
        QTest::newRow("invalid limit window: all day")
            << QByteArray(R"({"download_max_switch":true,"download_max":500,
                        "download_limit_timing_switch":true,"download_limit_start":"soon"})")
            << at("02:00:00.000") << qint64(500);
        // The switch may arrive as the text "true" instead of a JSON boolean and still counts as
        // on.
        QTest::newRow("switch as text")
            << QByteArray(R"({"download_max_switch":"true","download_max":700})")
            << at("02:00:00.000") << qint64(700);
    }

    void rateInForce()
    {
        QFETCH(QByteArray, setting);
        QFETCH(int, time);
        QFETCH(qint64, rate);
        XDownloadLimit limit;
        limit.setClock([time] { return time; });
        // Both spies exist before the load, because the signals are expected during that call.
        QSignalSpy changed(&limit, &XDownloadLimit::bytesPerSecChanged);
        QSignalSpy loaded(&limit, &XDownloadLimit::settingChanged);
        limit.loadSetting(QJsonDocument::fromJson(setting).object());
        QCOMPARE(limit.bytesPerSec(), rate);
        QCOMPARE(loaded.count(), 1);
        // The rate begins at 0, so loading a setting that leaves it at 0 reports a loaded setting
        // but no changed rate.
        QCOMPARE(changed.count(), rate == 0 ? 0 : 1);
    }

    void delayToRead_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("delay");

        // A rate of 1000 allows 1000 bytes per unit of elapsed time. The delay is the time the
        // bytes should have taken less the time they took: 2000000 / 1000 - 1000 = 1000.
        QTest::newRow("twice the rate") << qint64(1000) << qint64(2000000) << qint64(1000);
        // The plain result would be 9000 - 1000 = 8000, which is cut to the upper bound of 1000.
        QTest::newRow("far above, capped") << qint64(1000) << qint64(9000000) << qint64(1000);
        QTest::newRow("half above") << qint64(1000) << qint64(1500000) << qint64(500);
        // The plain result would be 1005 - 1000 = 5, which is raised to the lower bound of 10.
        // Exactly at the rate the answer stays 0, so the lower bound applies to real delays alone.
        QTest::newRow("just above, raised to 10") << qint64(1000) << qint64(1005000) << qint64(10);
        QTest::newRow("at the rate") << qint64(1000) << qint64(1000000) << qint64(0);
        QTest::newRow("below the rate") << qint64(1000) << qint64(10) << qint64(0);
        // With no time elapsed the answer is 0, however many bytes have come in.
        QTest::newRow("nothing elapsed") << qint64(0) << qint64(5000000) << qint64(0);
    }

    void delayToRead()
    {
        QFETCH(qint64, elapsed);
        QFETCH(qint64, bytes);
        XDownloadLimit limit;
        limit.loadSetting(parse(R"({"download_max_switch":true,"download_max":1000})"));
        QCOMPARE(limit.bytesPerSec(), qint64(1000));
        QTEST(limit.delayToRead(elapsed, bytes), "delay");
    }

    void nothingStored()
    {
        XDownloadLimit limit;
        QSignalSpy loaded(&limit, &XDownloadLimit::settingChanged);
        QSignalSpy changed(&limit, &XDownloadLimit::bytesPerSecChanged);
        limit.loadSetting();
        QCOMPARE(limit.delayToStart(), qint64(0));
        // The byte count is far above what a rate would plausibly allow, so a delay of 0 shows
        // that no rate is in force.
        QCOMPARE(limit.delayToRead(10, 100000000), qint64(0));
        QCOMPARE(limit.bytesPerSec(), qint64(0));
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void savedSettingAppliesOnlyWhenLoaded()
    {
        const QJsonObject setting = parse(R"({"download_max_switch":true,"download_max":1000})");
        XDownloadLimit limit;
        QSignalSpy loaded(&limit, &XDownloadLimit::settingChanged);
        limit.saveSetting(setting);
        QCOMPARE(limit.bytesPerSec(), qint64(0));
        QCOMPARE(loaded.count(), 0);
        // Saving writes compact JSON text with its keys in sorted order, which is how QJsonObject
        // keeps them, so the comparison can be exact.
        QCOMPARE(QSettings().value(QStringLiteral("DownloadLimit/setting")).toString(),
            QStringLiteral("{\"download_max\":1000,\"download_max_switch\":true}"));

        limit.loadSetting();
        QCOMPARE(limit.bytesPerSec(), qint64(1000));
        QCOMPARE(loaded.count(), 1);

        // A reload replaces every rule.
        limit.loadSetting(parse(R"({"download_timing_switch":false})"));
        // The new object has no rate keys, and the rate drops to 0. Rules are not merged with
        // those loaded earlier.
        QCOMPARE(limit.bytesPerSec(), qint64(0));
        QCOMPARE(loaded.count(), 2);
    }

    void storedTextThatIsNoObjectIsIgnored()
    {
        // The text is valid JSON but an array. It must be ignored without a signal, just as if
        // nothing were stored.
        QSettings().setValue(QStringLiteral("DownloadLimit/setting"), QStringLiteral("[1,2]"));
        XDownloadLimit limit;
        QSignalSpy loaded(&limit, &XDownloadLimit::settingChanged);
        limit.loadSetting();
        QCOMPARE(loaded.count(), 0);
    }

    // The clock runs on from a chosen time, so the boundary timer fires within milliseconds.
    void boundaryTimerFollowsTheLimitWindow_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");

        // Both rows start 100 ms before a boundary: 09:00 opens the window and 10:01 closes it.
        QTest::newRow("window opens") << at("08:59:59.900") << qint64(0) << qint64(800);
        QTest::newRow("window closes") << at("10:00:59.900") << qint64(800) << qint64(0);
    }

    void boundaryTimerFollowsTheLimitWindow()
    {
        QFETCH(int, start);
        QFETCH(qint64, after);
        XDownloadLimit limit;
        QElapsedTimer elapsed;
        elapsed.start();
        // The running timer is copied into the lambda, so it has to be started first; the copy
        // goes on counting from the same moment.
        limit.setClock([start, elapsed] { return start + int(elapsed.elapsed()); });
        limit.loadSetting(parse(R"({"download_max_switch":true,"download_max":800,
                "download_limit_timing_switch":true,
                "download_limit_start":"09:00","download_limit_end":"10:01"})"));
        QTEST(limit.bytesPerSec(), "before");
        // Created after the load, so that the change made by loading isn't counted and the single
        // signal expected below is the one from the boundary.
        QSignalSpy changed(&limit, &XDownloadLimit::bytesPerSecChanged);
        // Runs the event loop until the signal comes. The 5000 ms are only an upper bound for a
        // slow machine; the boundary is due after about 100 ms.
        QVERIFY(changed.wait(5000));
        QCOMPARE(limit.bytesPerSec(), after);
        QCOMPARE(changed.count(), 1);
    }

    void reservedStorageSpace()
    {
        // The result is the variable set in initTestCase() plus 33554432, which is 32 * 1024 *
        // 1024.
        QCOMPARE(XDownloadLimit::reservedStorageSpace(), qint64(1033554432));
    }
};

QTEST_GUILESS_MAIN(TestXDownloadLimit)

#include "tst_xdownloadlimit.moc"
