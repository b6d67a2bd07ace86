// Text, colour, time, URL and JSON helpers of XS.

#include "xs.h"

#include "logcapture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <limits>

namespace {

QJsonValue undefinedValue()
{
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace

class TestXUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bools_data();
    void bools();
    void formatColor_data();
    void formatColor();
    void toColor_data();
    void toColor();
    void blendColor();
    void dateTimes();
    void formatDuration_data();
    void formatDuration();
    void toDuration_data();
    void toDuration();
    void durationRoundTrip();
    void adjustUrl();
    void resolveUrl_data();
    void resolveUrl();
    void relativeUrl_data();
    void relativeUrl();
    void baseUrl_data();
    void baseUrl();
    void resolveLocalFile_data();
    void resolveLocalFile();
    void formatJsonValue_data();
    void formatJsonValue();
    void toJsonValue_data();
    void toJsonValue();
    void toJsonValueLogsNoText();
    void stringLiterals_data();
    void stringLiterals();
    void fromStringLiteral_data();
    void fromStringLiteral();
    void optString_data();
    void optString();
    void optInt_data();
    void optInt();
    void optInt64();
    void optDouble_data();
    void optDouble();
    void optBool_data();
    void optBool();
    void optColorDateTimeBinary();
};

void TestXUtils::bools_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("none");
    QTest::addColumn<bool>("boolean");

    QTest::newRow("empty") << QString() << true << false;
    QTest::newRow("NONE") << QStringLiteral("NONE") << true << false;
    QTest::newRow("nonexistent") << QStringLiteral("nonexistent") << false << false;
    QTest::newRow("1") << QStringLiteral("1") << false << true;
    QTest::newRow("blank then 1") << QStringLiteral(" 1") << false << false;
    QTest::newRow("Yes") << QStringLiteral("Yes") << false << true;
    QTest::newRow("TRUE") << QStringLiteral("TRUE") << false << true;
    QTest::newRow("on") << QStringLiteral("on") << false << false;
    QTest::newRow("0") << QStringLiteral("0") << false << false;
}

void TestXUtils::bools()
{
    QFETCH(QString, text);
    QFETCH(bool, none);
    QFETCH(bool, boolean);
    QCOMPARE(XS::isNone(text), none);
    QCOMPARE(XS::toBool(text), boolean);
    QCOMPARE(XS::toBool(XS::formatBool(true)), true);
    QCOMPARE(XS::formatBool(false), QStringLiteral("false"));
}

void TestXUtils::formatColor_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("text");

    QTest::newRow("opaque red") << QColor(255, 0, 0) << QStringLiteral("#FF0000");
    QTest::newRow("red, alpha 128") << QColor(255, 0, 0, 128) << QStringLiteral("#80FF0000");
    QTest::newRow("small hex digits") << QColor(1, 2, 10) << QStringLiteral("#01020A");
    // 0.5 * 255 = 127.5 rounds away from zero.
    QTest::newRow("half rounds up")
        << QColor::fromRgbF(0.5f, 0.0f, 0.0f, 0.5f) << QStringLiteral("#80800000");
    QTest::newRow("transparent") << QColor(Qt::transparent) << QStringLiteral("#00000000");
}

void TestXUtils::formatColor()
{
    QFETCH(QColor, color);
    QFETCH(QString, text);
    QCOMPARE(XS::formatColor(color), text);
}

void TestXUtils::toColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QColor>("color");

    QTest::newRow("empty is transparent") << QString() << true << QColor(Qt::transparent);
    QTest::newRow("#RGB") << QStringLiteral("#f00") << true << QColor(255, 0, 0);
    QTest::newRow("#AARRGGBB") << QStringLiteral("#80FF0000") << true << QColor(255, 0, 0, 128);
    QTest::newRow("SVG name") << QStringLiteral("steelblue") << true << QColor(70, 130, 180);
    QTest::newRow("unknown name") << QStringLiteral("notacolour") << false << QColor();
}

void TestXUtils::toColor()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QColor, color);
    const QColor result = XS::toColor(text);
    QCOMPARE(result.isValid(), valid);
    if (valid) {
        QCOMPARE(result.rgba(), color.rgba());
        QCOMPARE(XS::toColor(XS::formatColor(result)).rgba(), color.rgba());
    }
}

void TestXUtils::blendColor()
{
    const QColor white = QColor::fromRgbF(1, 1, 1, 1);
    const QColor clear = QColor::fromRgbF(0, 0, 0, 0);
    const QColor mixed = XS::blendColor(white, clear, 0.25, 0.5);
    // QColor keeps 16 bits per channel.
    const auto near = [](float actual, double expected) { return qAbs(actual - expected) < 1e-4; };
    QVERIFY(near(mixed.redF(), 0.25));
    QVERIFY(near(mixed.greenF(), 0.25));
    QVERIFY(near(mixed.blueF(), 0.25));
    QVERIFY(near(mixed.alphaF(), 0.125));

    const QColor faded = XS::blendColor(QColor(10, 20, 30, 200), 0.5);
    QCOMPARE(faded.red(), 10);
    QCOMPARE(faded.blue(), 30);
    QCOMPARE(faded.alpha(), 100);
}

void TestXUtils::dateTimes()
{
    const QDateTime epochPlus = QDateTime::fromMSecsSinceEpoch(1234, QTimeZone::utc());
    QCOMPARE(XS::formatDateTime(epochPlus, QTimeZone(3600)),
        QStringLiteral("1970-01-01T01:00:01.234+01:00"));
    QCOMPARE(XS::formatDateTime(epochPlus, QTimeZone::utc()),
        QStringLiteral("1970-01-01T00:00:01.234+00:00"));

    QVERIFY(!XS::toDateTime(QString()).isValid());
    QVERIFY(!XS::toDateTime(QStringLiteral("yesterday")).isValid());
    const QDateTime parsed = XS::toDateTime(QStringLiteral("2024-02-03T04:05:06.789+02:00"));
    QCOMPARE(parsed.timeSpec(), Qt::LocalTime);
    QCOMPARE(parsed.toMSecsSinceEpoch(),
        QDateTime(QDate(2024, 2, 3), QTime(2, 5, 6, 789), QTimeZone::utc()).toMSecsSinceEpoch());
}

void TestXUtils::formatDuration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<bool>("fixedHours");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << 0 << false << QStringLiteral("0:00");
    QTest::newRow("hours, ms") << qint64(3723004) << 0 << false << QStringLiteral("1:02:03.004");
    QTest::newRow("negative, trailing zeros cut")
        << qint64(-61500) << 0 << false << QStringLiteral("-1:01.5");
    QTest::newRow("fraction .05") << qint64(1050) << 0 << false << QStringLiteral("0:01.05");
    QTest::newRow("fixed hours, centiseconds")
        << qint64(61500) << 10 << true << QStringLiteral("00:01:01.50");
    QTest::newRow("minute resolution")
        << qint64(5400000) << 60000 << false << QStringLiteral("1:30");
    QTest::newRow("minute resolution forces hours")
        << qint64(300000) << 60000 << false << QStringLiteral("0:05");
    QTest::newRow("cut, not rounded") << qint64(59999) << 100 << false << QStringLiteral("0:59.9");
    QTest::newRow("25 hours") << qint64(90000000) << 1000 << false << QStringLiteral("25:00:00");
    QTest::newRow("resolution 1 keeps zeros")
        << qint64(2000) << 1 << false << QStringLiteral("0:02.000");
    QTest::newRow("negative resolution as 1")
        << qint64(2340) << -5 << false << QStringLiteral("0:02.340");
    QTest::newRow("second resolution") << qint64(2999) << 1000 << false << QStringLiteral("0:02");
    QTest::newRow("smallest value") << std::numeric_limits<qint64>::min() << 0 << false
                                    << QStringLiteral("-2562047788015:12:55.808");
}

void TestXUtils::formatDuration()
{
    QFETCH(qint64, ms);
    QFETCH(int, resolution);
    QFETCH(bool, fixedHours);
    QFETCH(QString, text);
    QCOMPARE(XS::formatDuration(ms, resolution, fixedHours), text);
}

void TestXUtils::toDuration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms");

    QTest::newRow("negative") << QStringLiteral("-1:01.5") << qint64(-61500);
    QTest::newRow("hours") << QStringLiteral("1:02:03.004") << qint64(3723004);
    QTest::newRow("extra parts ignored")
        << QStringLiteral("1:2:3:4") << qint64(2 * 3600000 + 3 * 60000 + 4000);
    QTest::newRow("garbage") << QStringLiteral("abc") << qint64(0);
    QTest::newRow("seconds only") << QStringLiteral("12.25") << qint64(12250);
    QTest::newRow("inner minus ignored")
        << QStringLiteral("1:-2:03") << qint64(3600000 + 120000 + 3000);
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("minutes overflow adds nothing")
        << QStringLiteral("99999999999:01") << qint64(1000);
}

void TestXUtils::toDuration()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    QCOMPARE(XS::toDuration(text), ms);
}

void TestXUtils::durationRoundTrip()
{
    for (const qint64 ms : {qint64(0), qint64(999), qint64(-1), qint64(59999), qint64(3599999),
             qint64(86400001), qint64(-987654321)}) {
        QCOMPARE(XS::toDuration(XS::formatDuration(ms)), ms);
        QCOMPARE(XS::toDuration(XS::formatDuration(ms, 1, true)), ms);
    }
}

void TestXUtils::adjustUrl()
{
    const QUrl url(QStringLiteral("https://h/p?q=1#f"));
    QCOMPARE(XS::adjustUrl(url, true, true), QUrl(QStringLiteral("https://h/p")));
    QCOMPARE(XS::adjustUrl(url, true, false), QUrl(QStringLiteral("https://h/p#f")));
    QCOMPARE(XS::adjustUrl(url, false, true), QUrl(QStringLiteral("https://h/p?q=1")));
    QCOMPARE(XS::adjustUrl(url, false, false), url);
}

void TestXUtils::resolveUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QUrl>("result");

    QTest::newRow("'#' stays in a file name")
        << QStringLiteral("my#1.txt") << QUrl(QStringLiteral("file:///data/"))
        << QUrl(QStringLiteral("file:///data/my%231.txt"));
    QTest::newRow("'?' stays in a file name")
        << QStringLiteral("a?b") << QUrl(QStringLiteral("file:///data/x.txt"))
        << QUrl(QStringLiteral("file:///data/a%3Fb"));
    QTest::newRow("web base parses query")
        << QStringLiteral("../x?y=1#z") << QUrl(QStringLiteral("https://h/a/b/c"))
        << QUrl(QStringLiteral("https://h/a/x?y=1#z"));
    QTest::newRow("absolute text")
        << QStringLiteral("https://other/p") << QUrl(QStringLiteral("file:///data/"))
        << QUrl(QStringLiteral("https://other/p"));
}

void TestXUtils::resolveUrl()
{
    QFETCH(QString, text);
    QFETCH(QUrl, base);
    QFETCH(QUrl, result);
    QCOMPARE(XS::resolveUrl(text, base), result);
    if (!base.isLocalFile())
        QCOMPARE(XS::resolveUrl(QUrl(text), base), result);
}

void TestXUtils::relativeUrl_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QUrl>("result");

    const QUrl png(QStringLiteral("file:///a/b/c.png"));
    QTest::newRow("base without slash")
        << png << QUrl(QStringLiteral("file:///a/b")) << QUrl(QStringLiteral("c.png"));
    QTest::newRow("base with slash")
        << png << QUrl(QStringLiteral("file:///a/b/")) << QUrl(QStringLiteral("c.png"));
    QTest::newRow("match inside a segment")
        << QUrl(QStringLiteral("file:///a/bc.png")) << QUrl(QStringLiteral("file:///a/b"))
        << QUrl(QStringLiteral("file:///a/bc.png"));
    QTest::newRow("other scheme") << QUrl(QStringLiteral("https://h/a/b/c"))
                                  << QUrl(QStringLiteral("http://h/a/b"))
                                  << QUrl(QStringLiteral("https://h/a/b/c"));
    QTest::newRow("other host") << QUrl(QStringLiteral("https://x/a/b/c"))
                                << QUrl(QStringLiteral("https://h/a/b"))
                                << QUrl(QStringLiteral("https://x/a/b/c"));
    QTest::newRow("query and fragment stay")
        << QUrl(QStringLiteral("https://h/a/b/c?q#f")) << QUrl(QStringLiteral("https://h/a/"))
        << QUrl(QStringLiteral("b/c?q#f"));
    QTest::newRow("equal paths") << QUrl(QStringLiteral("https://h/a"))
                                 << QUrl(QStringLiteral("https://h/a"))
                                 << QUrl(QStringLiteral("https://h/a"));
}

void TestXUtils::relativeUrl()
{
    QFETCH(QUrl, url);
    QFETCH(QUrl, base);
    QFETCH(QUrl, result);
    QCOMPARE(XS::relativeUrl(url, base), result);
}

void TestXUtils::baseUrl_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<QUrl>("result");

    const QUrl file(QStringLiteral("file:///a/b.txt?x#y"));
    QTest::newRow("file") << file << false << QUrl(QStringLiteral("file:///a/"));
    QTest::newRow("as folder") << file << true << QUrl(QStringLiteral("file:///a/b.txt/"));
    QTest::newRow("folder already")
        << QUrl(QStringLiteral("https://h/a/?q")) << true << QUrl(QStringLiteral("https://h/a/"));
    QTest::newRow("no path") << QUrl(QStringLiteral("https://h")) << false
                             << QUrl(QStringLiteral("https://h/"));
}

void TestXUtils::baseUrl()
{
    QFETCH(QUrl, url);
    QFETCH(bool, asFolder);
    QFETCH(QUrl, result);
    QCOMPARE(XS::baseUrl(url, asFolder), result);
}

void TestXUtils::resolveLocalFile_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("inFolder");

    QTest::newRow("qrc") << QUrl(QStringLiteral("qrc:/img/x.png")) << QStringLiteral(":/img/x.png")
                         << QStringLiteral(":/img/x.png");
    QTest::newRow("file") << QUrl(QStringLiteral("file:///tmp/a%20b")) << QStringLiteral("/tmp/a b")
                          << QStringLiteral("/tmp/a b");
    QTest::newRow("other scheme") << QUrl(QStringLiteral("https://h/x")) << QString() << QString();
    QTest::newRow("invalid") << QUrl() << QString() << QString();
    QTest::newRow("relative") << QUrl(QStringLiteral("sub/a%23b.png")) << QString()
                              << QStringLiteral("/base/sub/a#b.png");
}

void TestXUtils::resolveLocalFile()
{
    QFETCH(QUrl, url);
    QFETCH(QString, path);
    QFETCH(QString, inFolder);
    QCOMPARE(XS::resolveLocalFile(url), path);
    QCOMPARE(XS::resolveLocalFile(url, QDir(QStringLiteral("/base"))), inFolder);
}

void TestXUtils::formatJsonValue_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("indented");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readsBack");

    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false << QByteArray("null") << true;
    QTest::newRow("undefined") << undefinedValue() << false << QByteArray("undefined") << true;
    QTest::newRow("true") << QJsonValue(true) << false << QByteArray("true") << true;
    QTest::newRow("0.1") << QJsonValue(0.1) << false << QByteArray("0.1") << true;
    QTest::newRow("3.0") << QJsonValue(3.0) << false << QByteArray("3") << true;
    QTest::newRow("15 digits") << QJsonValue(1.0 / 3.0) << false << QByteArray("0.333333333333333")
                               << false;
    QTest::newRow("large") << QJsonValue(1e20) << false << QByteArray("1e+20") << true;
    QTest::newRow("string escapes") << QJsonValue(QStringLiteral("a\"b\\\n\u00e9")) << false
                                    << QByteArray("\"a\\\"b\\\\\\n\xc3\xa9\"") << true;
    QTest::newRow("array compact") << QJsonValue(QJsonArray{1, QStringLiteral("x")}) << false
                                   << QByteArray("[1,\"x\"]") << true;
    QTest::newRow("object indented") << QJsonValue(QJsonObject{{QStringLiteral("k"), 1}}) << true
                                     << QByteArray("{\n    \"k\": 1\n}\n") << true;
}

void TestXUtils::formatJsonValue()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, indented);
    QFETCH(QByteArray, text);
    QFETCH(bool, readsBack);
    QCOMPARE(XS::formatJsonValue(value, indented), text);
    if (readsBack)
        QCOMPARE(XS::toJsonValue(text), value);
}

void TestXUtils::toJsonValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("warns");

    QTest::newRow("empty") << QString() << undefinedValue() << false;
    QTest::newRow("undefined") << QStringLiteral("undefined") << undefinedValue() << false;
    QTest::newRow("null") << QStringLiteral("null") << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("false") << QStringLiteral("false") << QJsonValue(false) << false;
    QTest::newRow("single-quoted literal")
        << QStringLiteral("'it\\'s'") << QJsonValue(QStringLiteral("it's")) << false;
    QTest::newRow("double-quoted, unicode escape")
        << QStringLiteral("\"\\u00e9\\n\"") << QJsonValue(QStringLiteral("\u00e9\n")) << false;
    QTest::newRow("malformed literal") << QStringLiteral("\"abc") << QJsonValue(QString()) << false;
    QTest::newRow("negative number") << QStringLiteral("-2.5e3") << QJsonValue(-2500.0) << false;
    QTest::newRow("plus number") << QStringLiteral("+7") << QJsonValue(7.0) << false;
    QTest::newRow("array") << QStringLiteral("[1,2]") << QJsonValue(QJsonArray{1, 2}) << false;
    QTest::newRow("object") << QStringLiteral(" {\"a\": [true]} ")
                            << QJsonValue(QJsonObject{{QStringLiteral("a"), QJsonArray{true}}})
                            << false;
    QTest::newRow("12abc") << QStringLiteral("12abc") << undefinedValue() << true;
    QTest::newRow("lone minus") << QStringLiteral("-") << undefinedValue() << true;
    QTest::newRow("bare word") << QStringLiteral("oops") << undefinedValue() << true;
    QTest::newRow("True is no keyword") << QStringLiteral("True") << undefinedValue() << true;
}

void TestXUtils::toJsonValue()
{
    QFETCH(QString, text);
    QFETCH(QJsonValue, value);
    QFETCH(bool, warns);

    const QRegularExpression warning(
        QStringLiteral("^\\[FAIL\\] json value parse error: \".*\" at offset \\d+ of \\d+ bytes$"));
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, warning);
    QCOMPARE(XS::toJsonValue(text), value);
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, warning);
    QCOMPARE(XS::toJsonValue(text.toUtf8()), value);
}

void TestXUtils::toJsonValueLogsNoText()
{
    const QString secret = QStringLiteral("{\"password\": \"hunter2\", ");
    LogCapture log;
    QCOMPARE(XS::toJsonValue(secret), undefinedValue());
    QCOMPARE(log.messages().size(), 1);
    QVERIFY(log.messages().first().startsWith(QLatin1String("[FAIL] json value parse error:")));
    QVERIFY(log.messages().first().contains(QLatin1String("of 24 bytes")));
    QVERIFY(!log.messages().first().contains(QLatin1String("hunter2")));
}

void TestXUtils::stringLiterals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("quote");
    QTest::addColumn<QString>("literal");

    QTest::newRow("escapes") << QStringLiteral("\"\\\n") + QChar(31) << QChar(u'"')
                             << QStringLiteral("\"\\\"\\\\\\n\\u001f\"");
    QTest::newRow("control characters")
        << QString(QChar(8)) + QChar(9) + QChar(12) + QChar(13) + QChar(0) + QChar(11)
        << QChar(u'"') << QStringLiteral("\"\\b\\t\\f\\r\\u0000\\u000b\"");
    QTest::newRow("other quote not escaped")
        << QStringLiteral("it's \"x\"") << QChar(u'\'') << QStringLiteral("'it\\'s \"x\"'");
    QTest::newRow("non-ASCII and DEL kept")
        << QStringLiteral("\u00e9\u4e2d") + QChar(127) << QChar(u'"')
        << QStringLiteral("\"\u00e9\u4e2d") + QChar(127) + QLatin1Char('"');
    QTest::newRow("empty") << QString() << QChar(u'"') << QStringLiteral("\"\"");
}

void TestXUtils::stringLiterals()
{
    QFETCH(QString, text);
    QFETCH(QChar, quote);
    QFETCH(QString, literal);
    QCOMPARE(XS::toStringLiteral(text, quote), literal);
    QCOMPARE(XS::fromStringLiteral(literal), text);
}

void TestXUtils::fromStringLiteral_data()
{
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("text");

    QTest::newRow("any equal ends quote") << QStringLiteral("abca") << QStringLiteral("bc");
    QTest::newRow("ends differ") << QStringLiteral("\"abc'") << QString();
    QTest::newRow("one character") << QStringLiteral("\"") << QString();
    QTest::newRow("trailing backslash dropped")
        << QStringLiteral("\"ab\\\"") << QStringLiteral("ab");
    QTest::newRow("short \\u kept") << QStringLiteral("\"\\u12\"") << QStringLiteral("\\u12");
    QTest::newRow("bad hex \\u kept") << QStringLiteral("\"\\u12g4\"") << QStringLiteral("\\u12g4");
    QTest::newRow("slash escape") << QStringLiteral("\"a\\/b\"") << QStringLiteral("a/b");
    QTest::newRow("upper-case hex") << QStringLiteral("\"\\u00C9\"") << QStringLiteral("\u00c9");
}

void TestXUtils::fromStringLiteral()
{
    QFETCH(QString, literal);
    QFETCH(QString, text);
    QCOMPARE(XS::fromStringLiteral(literal), text);
}

void TestXUtils::optString_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("result");

    QTest::newRow("0.1") << QJsonValue(0.1) << QStringLiteral("0.1");
    QTest::newRow("3.0") << QJsonValue(3.0) << QStringLiteral("3");
    QTest::newRow("bool") << QJsonValue(true) << QStringLiteral("true");
    QTest::newRow("string") << QJsonValue(QStringLiteral("s")) << QStringLiteral("s");
    QTest::newRow("array") << QJsonValue(QJsonArray{1, 2}) << QStringLiteral("[1,2]");
    QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}})
                            << QStringLiteral("{\"a\":1}");
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringLiteral("dflt");
    QTest::newRow("undefined") << undefinedValue() << QStringLiteral("dflt");
}

void TestXUtils::optString()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, result);
    QCOMPARE(XS::optString(value, QStringLiteral("dflt")), result);
}

void TestXUtils::optInt_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("result");

    QTest::newRow("3.9") << QJsonValue(3.9) << 3;
    QTest::newRow("-3.9") << QJsonValue(-3.9) << -3;
    QTest::newRow("true") << QJsonValue(true) << 1;
    QTest::newRow("false") << QJsonValue(false) << 0;
    QTest::newRow("string 42") << QJsonValue(QStringLiteral("42")) << 42;
    QTest::newRow("string 12abc") << QJsonValue(QStringLiteral("12abc")) << -7;
    QTest::newRow("string 3000000000") << QJsonValue(QStringLiteral("3000000000")) << -7;
    QTest::newRow("number 3e9") << QJsonValue(3e9) << -7;
    QTest::newRow("smallest int") << QJsonValue(-2147483648.0) << std::numeric_limits<int>::min();
    QTest::newRow("array") << QJsonValue(QJsonArray{1}) << -7;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << -7;
}

void TestXUtils::optInt()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, result);
    QCOMPARE(XS::optInt(value, -7), result);
}

void TestXUtils::optInt64()
{
    QCOMPARE(XS::optInt64(QJsonValue(QStringLiteral("3000000000")), -1), qint64(3000000000));
    QCOMPARE(XS::optInt64(QJsonValue(-3.9), -1), qint64(-3));
    QCOMPARE(XS::optInt64(QJsonValue(1e19), -1), qint64(-1));
    QCOMPARE(XS::optInt64(QJsonValue(QStringLiteral("1x")), -1), qint64(-1));
    QCOMPARE(XS::optInt64(QJsonValue(true), -1), qint64(1));
    QCOMPARE(XS::optInt64(QJsonValue(QJsonObject()), -1), qint64(-1));
}

void TestXUtils::optDouble_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<double>("result");

    QTest::newRow("number") << QJsonValue(2.5) << 2.5;
    QTest::newRow("true") << QJsonValue(true) << 1.0;
    QTest::newRow("string") << QJsonValue(QStringLiteral("-1.25e2")) << -125.0;
    QTest::newRow("bad string") << QJsonValue(QStringLiteral("x1")) << 9.0;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 9.0;
}

void TestXUtils::optDouble()
{
    QFETCH(QJsonValue, value);
    QFETCH(double, result);
    QCOMPARE(XS::optDouble(value, 9.0), result);
}

void TestXUtils::optBool_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("result");

    QTest::newRow("1e-13") << QJsonValue(1e-13) << true << false;
    QTest::newRow("-0.5") << QJsonValue(-0.5) << false << true;
    QTest::newRow("empty array") << QJsonValue(QJsonArray()) << true << false;
    QTest::newRow("array") << QJsonValue(QJsonArray{0}) << false << true;
    QTest::newRow("empty object") << QJsonValue(QJsonObject()) << true << false;
    QTest::newRow("string TRUE") << QJsonValue(QStringLiteral("TRUE")) << false << true;
    QTest::newRow("string on") << QJsonValue(QStringLiteral("on")) << true << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << true << true;
    QTest::newRow("undefined") << undefinedValue() << true << true;
}

void TestXUtils::optBool()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, defaultValue);
    QFETCH(bool, result);
    QCOMPARE(XS::optBool(value, defaultValue), result);
}

void TestXUtils::optColorDateTimeBinary()
{
    const QColor fallback(1, 2, 3);
    QCOMPARE(XS::optColor(QJsonValue(QStringLiteral("#00ff00")), fallback), QColor(0, 255, 0));
    QCOMPARE(XS::optColor(QJsonValue(QStringLiteral("nope")), fallback), fallback);
    QCOMPARE(XS::optColor(QJsonValue(7), fallback), fallback);

    const QDateTime fallbackTime = QDateTime::fromMSecsSinceEpoch(1);
    const QDateTime fromNumber = XS::optDateTime(QJsonValue(86400000.9), fallbackTime);
    QCOMPARE(fromNumber.toMSecsSinceEpoch(), qint64(86400000));
    QCOMPARE(fromNumber.timeSpec(), Qt::LocalTime);
    const QDateTime fromText
        = XS::optDateTime(QJsonValue(QStringLiteral("1970-01-02T00:00:00Z")), fallbackTime);
    QCOMPARE(fromText.toMSecsSinceEpoch(), qint64(86400000));
    QCOMPARE(fromText.timeSpec(), Qt::LocalTime);
    QCOMPARE(XS::optDateTime(QJsonValue(QStringLiteral("soon")), fallbackTime), fallbackTime);
    QCOMPARE(XS::optDateTime(QJsonValue(true), fallbackTime), fallbackTime);

    QCOMPARE(
        XS::optBinary(QJsonValue(QStringLiteral("AAEC/w=="))), QByteArray("\x00\x01\x02\xff", 4));
    QCOMPARE(XS::optBinary(QJsonValue(12)), QByteArray());
}

QTEST_GUILESS_MAIN(TestXUtils)

#include "tst_xs.moc"
