/*
 * Parses EDID blocks from fixture files and compares the resulting identity, flattened into one
 * string, with the expected text. Each row names a file, which parse() loads, shortens if asked
 * to, and hands to EdidIdentity::parse.
 */
#include "i2c/edid.h"

#include <QFile>
#include <QTest>

class TestEdid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestEdid::parse_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("identity"); // manufacturer, product code, name, serial

    // Reads as manufacturer ZDR, product code 0x5335, then name and serial between bars, so that
    // spaces or empty fields show up in a comparison.
    QTest::newRow("name and serial descriptors") << QStringLiteral(
        "edid_name_serial.bin") << true << QStringLiteral("ZDR 5335 |KX53N| |KX53N0A1B2C3|");
    QTest::newRow("extension block after the base") << QStringLiteral(
        "edid_with_extension.bin") << true << QStringLiteral("ZDR 5737 |KX57PW| |KX57PW9Z8Y7X|");
    QTest::newRow("numeric serial without a serial descriptor") << QStringLiteral(
        "edid_numeric_serial.bin") << true << QStringLiteral("ZDR 5335 |LV 27 Q| |987654|");
    QTest::newRow("no descriptors, no serial")
        << QStringLiteral("edid_no_descriptors.bin") << true << QStringLiteral("ZDR a2b || ||");
    // A rejected block must leave no partial identity: the product code is 0 and the texts are
    // empty.
    QTest::newRow("bad checksum gives nothing")
        << QStringLiteral("edid_bad_checksum.bin") << false << QStringLiteral(" 0 || ||");
    // The suffix ":64" cuts the file to 64 bytes, half of the 128-byte base block.
    QTest::newRow("short block") << QStringLiteral("edid_name_serial.bin:64") << false
                                 << QStringLiteral(" 0 || ||");
    QTest::newRow("no EDID") << QString() << false << QStringLiteral(" 0 || ||");
}

void TestEdid::parse()
{
    QFETCH(QString, fixture);
    QFETCH(bool, valid);
    QFETCH(QString, identity);
    QByteArray edid;
    if (!fixture.isEmpty()) {
        const QStringList parts = fixture.split(u':');
        // LV_TEST_DATA_DIR has to name the test data folder, or the file does not open and the row
        // fails.
        QFile file(qEnvironmentVariable("LV_TEST_DATA_DIR") + u"/edid/" + parts.at(0));
        QVERIFY(file.open(QIODevice::ReadOnly));
        edid = file.readAll();
        if (parts.size() > 1)
            edid.truncate(parts.at(1).toInt());
    }
    const EdidIdentity id = EdidIdentity::parse(edid);
    QCOMPARE(id.valid, valid);
    // The product code is printed in hex without padding, hence "a2b" and "0" in the rows.
    QCOMPARE(QStringLiteral("%1 %2 |%3| |%4|")
                 .arg(id.manufacturer)
                 .arg(id.productCode, 0, 16)
                 .arg(id.name, id.serial),
        identity);
}

QTEST_GUILESS_MAIN(TestEdid)
#include "tst_edid.moc"
