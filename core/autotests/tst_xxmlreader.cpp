// XXmlReader: the JSON value reading rules, and plain or sealed files by name and token.

#include "logcapture.h"
#include "xs.h"
#include "xsealreader.h"
#include "xxmlreader.h"
#include "xxmlwriter.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The start of the log line only; the count below does not depend on what follows the colon.
const QString parseWarning = QStringLiteral("[FAIL] json value parse error:");

// Makes <value> the root element. QXmlStreamWriter escapes the text, so a row may hold any quotes
// or markup, and an empty text gives an element with nothing in it.
QByteArray documentWithText(const QString &text)
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.writeStartDocument();
    writer.writeTextElement(QStringLiteral("value"), text);
    writer.writeEndDocument();
    return data;
}

} // namespace

// Two ways into the reader are tested. reading() gives it a device and looks at how the text of an
// element becomes a QJsonValue; files() and missingFile() give it a path and a token and look at
// whether it opens, what it says of the seal and what it logs.
class TestXXmlReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reading_data();
    void reading();
    void files_data();
    void files();
    void missingFile_data();
    void missingFile();
};

void TestXXmlReader::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonValue>("value");
    // Undefined is the answer both for no value and for text that does not parse. The warning is
    // what tells the two apart.
    QTest::addColumn<bool>("warned");

    const QJsonValue undefined(QJsonValue::Undefined);
    QTest::newRow("empty") << QString() << undefined << false;
    QTest::newRow("undefined") << QStringLiteral("undefined") << undefined << false;
    QTest::newRow("null") << QStringLiteral("null") << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("false") << QStringLiteral("false") << QJsonValue(false) << false;
    // JSON itself allows no plus sign, so this row fixes a rule of the reader's own.
    QTest::newRow("plus sign") << QStringLiteral("+5") << QJsonValue(5) << false;
    // A string without its closing quote gives an empty string, not the letters read so far, and
    // it is not warned about.
    QTest::newRow("unclosed literal") << QStringLiteral("'a") << QJsonValue(QString()) << false;
    QTest::newRow("lone quote") << QStringLiteral("'") << QJsonValue(QString()) << false;
    // With two digits in place of four the escape is left as it stands, backslash included. The
    // next row has all four and is turned into the letter.
    QTest::newRow("short \\u stays")
        << QStringLiteral("'\\u12'") << QJsonValue(QStringLiteral("\\u12")) << false;
    QTest::newRow("\\u with four digits")
        << QStringLiteral("'\\u00e4\\''") << QJsonValue(QStringLiteral("\u00e4'")) << false;
    QTest::newRow("double quotes")
        << QStringLiteral("\"x\"") << QJsonValue(QStringLiteral("x")) << false;
    QTest::newRow("object") << QStringLiteral("{\"a\": [1]}")
                            << QJsonValue(QJsonObject{{QStringLiteral("a"), QJsonArray{1}}})
                            << false;
    // A number has to be the whole text: the 5 is not taken with the rest dropped.
    QTest::newRow("number with letters") << QStringLiteral("5x") << undefined << true;
    QTest::newRow("plain letters") << QStringLiteral("abc") << undefined << true;
    QTest::newRow("cut array") << QStringLiteral("[1") << undefined << true;
}

void TestXXmlReader::reading()
{
    QFETCH(QString, text);
    QFETCH(QJsonValue, value);
    QFETCH(bool, warned);

    // QBuffer works on this very array, so the array has to outlive it.
    QByteArray data = documentWithText(text);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    LogCapture log;
    XXmlReader reader(&buffer);
    QVERIFY(reader.isValid());
    QVERIFY(!reader.isPrivate());
    QVERIFY(reader.readNextStartElement());
    const QJsonValue read = reader.readJsonElement();
    // The types are compared first, which shows null taken for undefined as just that.
    QCOMPARE(read.type(), value.type());
    QCOMPARE(read, value);
    QCOMPARE(log.count(parseWarning), warned ? 1 : 0);

    // readJson takes the current token's text.
    buffer.seek(0);
    // The first reader has used up the document, so a new one starts over from the rewound buffer.
    XXmlReader tokens(&buffer);
    QVERIFY(tokens.readNextStartElement());
    tokens.readNext();
    // The step above goes from the start tag to the text. An empty element has no text token, so
    // there would be nothing for readJson() to read.
    if (!text.isEmpty()) {
        QVERIFY(tokens.isCharacters());
        QCOMPARE(tokens.readJson(), value);
    }
}

void TestXXmlReader::files_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("writerToken");
    QTest::addColumn<QString>("readerToken");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<bool>("isPrivate");
    QTest::addColumn<bool>("valid");

    const QString token = QStringLiteral("token-1");
    const QString other = QStringLiteral("token-2");
    QTest::newRow(".xml is plain")
        << QStringLiteral("v.xml") << QString() << QString() << false << false << true;
    QTest::newRow(".xml ignores the token")
        << QStringLiteral("v.xml") << token << token << false << false << true;
    // The name decides, and upper and lower case count: this file is plain although a token is
    // given, while .xxml below is sealed.
    QTest::newRow(".XXML is plain")
        << QStringLiteral("v.XXML") << token << token << false << false << true;
    QTest::newRow("public seal, no token")
        << QStringLiteral("v.xxml") << QString() << QString() << true << false << true;
    // Without a token at writing the seal is public, and a token given by the reader does no harm.
    QTest::newRow("public seal, any token")
        << QStringLiteral("v.xxml") << QString() << other << true << false << true;
    QTest::newRow("private seal, same token")
        << QStringLiteral("v.xxml") << token << token << true << true << true;
    // The file is still known to be private although it cannot be read, so a caller can tell a
    // missing token from a public file.
    QTest::newRow("private seal, no token")
        << QStringLiteral("v.xxml") << token << QString() << true << true << false;
    QTest::newRow("private seal, other token")
        << QStringLiteral("v.xxml") << token << other << true << true << false;
}

void TestXXmlReader::files()
{
    QFETCH(QString, name);
    QFETCH(QString, writerToken);
    QFETCH(QString, readerToken);
    QFETCH(bool, sealed);
    QFETCH(bool, isPrivate);
    QFETCH(bool, valid);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    {
        // The block ends the writer before the file is looked at.
        XXmlWriter writer(path, writerToken);
        QVERIFY(writer.isValid());
        QCOMPARE(writer.isPrivate(), isPrivate);
        writer.writeStartDocument();
        writer.writeJsonElement(QStringLiteral("value"), QJsonValue(QStringLiteral("content")));
        writer.writeEndDocument();
        QVERIFY(writer.commit());
    }

    // The landed seal reader says what the file is.
    const QByteArray raw = XS::loadData(path);
    // A plain file starts with the XML declaration as it is; a sealed one must not show it.
    QCOMPARE(raw.startsWith("<?xml"), !sealed);
    QCOMPARE(XSealReader::isPrivate(path), isPrivate);
    if (sealed) {
        // Opened with the writer's token and not the reader's, so the content is checked in the
        // rows where the reader under test has to fail as well.
        XSealReader oracle(path, writerToken);
        QVERIFY(oracle.isValid());
        QVERIFY(oracle.readAll().contains("<value>'content'</value>"));
    }

    LogCapture log;
    XXmlReader reader(path, readerToken);
    QCOMPARE(reader.isValid(), valid);
    QCOMPARE(reader.isPrivate(), isPrivate);
    // An invalid reader finds no element, so a loop over the elements ends at once.
    QCOMPARE(reader.readNextStartElement(), valid);
    if (valid)
        QCOMPARE(reader.readJsonElement(), QJsonValue(QStringLiteral("content")));
    // A wrong token is not a file that cannot be opened and must not be logged as one.
    QVERIFY(!log.contains(QStringLiteral("can't open file")));
}

void TestXXmlReader::missingFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("missing.xml");
    QTest::newRow("sealed") << QStringLiteral("missing.xxml");
}

void TestXXmlReader::missingFile()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    LogCapture log;
    XXmlReader reader(path, QStringLiteral("t"));
    // Both kinds of file must log the failure exactly once, with the path in quotes.
    QCOMPARE(log.count(QStringLiteral("[FAIL] can't open file for reading: \"") + path
                 + QStringLiteral("\" error:")),
        1);
    QVERIFY(!reader.isValid());
    // With no file there is no seal to ask about, so the answer is no even for the .xxml name.
    QVERIFY(!reader.isPrivate());
    QVERIFY(!reader.readNextStartElement());
}

// Runs without a display; the moc file below belongs to the test class defined in this source
// file.
QTEST_GUILESS_MAIN(TestXXmlReader)
#include "tst_xxmlreader.moc"
