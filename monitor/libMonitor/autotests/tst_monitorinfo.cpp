/*
 * Checks how raw monitor identity texts become usable names, with tables of input and expected
 * output. One table feeds single strings to the sanitizer; the other builds a list of monitors
 * from a compact text row, lets the finishing step fill in missing names and serials, and writes
 * the list back in the same notation. Both need no window system, so the test runs without a GUI.
 */
#include "monitorinfo.h"
#include "monitoridentity.h"

#include <QTest>

class TestMonitorInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sanitize_data();
    void sanitize();
    void finish_data();
    void finish();
};

void TestMonitorInfo::sanitize_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");

    QTest::newRow("series name unchanged") << QStringLiteral("KX57PW") << QStringLiteral("KX57PW");
    QTest::newRow("spaces inside kept, ends trimmed")
        << QStringLiteral("  LV 27 Q  ") << QStringLiteral("LV 27 Q");
    // Only the leading dot and the slash are replaced: the second dot is no longer first and
    // stays, giving "_._x".
    QTest::newRow("parent folder cannot be reached")
        << QStringLiteral("../x") << QStringLiteral("_._x");
    QTest::newRow("slash cannot nest a group") << QStringLiteral("a/b") << QStringLiteral("a_b");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("a_b");
    // The literal is split because a hex escape takes up all hex digits that follow: "\x1f53"
    // would be one character instead of three.
    QTest::newRow("control characters") << QStringLiteral("KX\x01\x1f"
                                                          "53\x7f")
                                        << QStringLiteral("KX__53_");
    QTest::newRow("hidden file name") << QStringLiteral(".hidden") << QStringLiteral("_hidden");
    QTest::newRow("non-ASCII") << QString::fromUtf8("K\u00e9X") << QStringLiteral("K_X");
    QTest::newRow("80 characters cut to 64") << QString(80, u'A') << QString(64, u'A');
    // The input has 65 characters; cutting at 64 leaves 63 letters and a space, so the end must be
    // trimmed after the cut too.
    QTest::newRow("cut leaves no trailing space")
        << QString(63, u'A') + QStringLiteral(" B") << QString(63, u'A');
    QTest::newRow("only blanks") << QStringLiteral(" \t ") << QString();
    QTest::newRow("none") << QString() << QString();
}

void TestMonitorInfo::sanitize()
{
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    QCOMPARE(MonitorIdentity::sanitize(raw), expected);
}

void TestMonitorInfo::finish_data()
{
    // Rows of "connector|model|serial", separated by ";".
    QTest::addColumn<QString>("monitors");
    QTest::addColumn<QString>("expected");

    // Numbers count nameless monitors, not list positions: eDP-1 is third in the list but becomes
    // "Device 2". Its empty serial is replaced by the connector.
    QTest::newRow("two nameless monitors are numbered")
        << QStringLiteral("DP-1||S1;DP-2|KX53N|S2;eDP-1||")
        << QStringLiteral("DP-1|Device 1|S1;DP-2|KX53N|S2;eDP-1|Device 2|eDP-1");
    QTest::newRow("serial-less monitors do not share a group") << QStringLiteral(
        "DP-1|KX53N|;DP-2|KX53N|") << QStringLiteral("DP-1|KX53N|DP-1;DP-2|KX53N|DP-2");
    QTest::newRow("equal real serials stay equal") << QStringLiteral(
        "DP-1|KX53N|0000;DP-2|KX53N|0000") << QStringLiteral("DP-1|KX53N|0000;DP-2|KX53N|0000");
    QTest::newRow("control-character name and slash serial")
        << QStringLiteral("DP-1|\x01\x02|/x") << QStringLiteral("DP-1|__|_x");
    QTest::newRow("blank name is none")
        << QStringLiteral("HDMI-A-1|   |  ") << QStringLiteral("HDMI-A-1|Device 1|HDMI-A-1");
}

void TestMonitorInfo::finish()
{
    QFETCH(QString, monitors);
    QFETCH(QString, expected);
    QList<MonitorInfoPtr> list;
    // Empty parts are kept by split(), so "DP-1||S1" still gives three fields. A row with fewer
    // than two bars would make at() go out of range.
    for (const QString &row : monitors.split(u';')) {
        const QStringList f = row.split(u'|');
        auto info = MonitorInfoPtr::create();
        info->setOsMonitorID(f.at(0));
        info->setModelName(f.at(1));
        info->setSerialNumber(f.at(2));
        list.append(info);
    }
    MonitorIdentity::finish(list);
    QStringList got;
    for (const MonitorInfoPtr &info : list)
        got.append(info->osMonitorID() + u'|' + info->modelName() + u'|' + info->serialNumber());
    QCOMPARE(got.join(u';'), expected);
}

QTEST_GUILESS_MAIN(TestMonitorInfo)
#include "tst_monitorinfo.moc"
