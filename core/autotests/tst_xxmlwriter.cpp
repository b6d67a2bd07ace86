// XXmlWriter: the JSON value text form, the save-file life cycle and the error texts.

#include "logcapture.h"
#include "xs.h"
#include "xxmlreader.h"
#include "xxmlwriter.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A device that takes nothing: every write fails, with the given error text (none when empty).
class RefusingDevice : public QIODevice
{
public:
    // Opened at once because the writer is given an open device; the failure is meant to come from
    // the writes.
    explicit RefusingDevice(const QString &error) : m_error(error) { open(QIODevice::WriteOnly); }

protected:
    // QIODevice leaves this function pure virtual, so it has to be there although the device is
    // open for writing only.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override
    {
        // Without a text of its own the device keeps QIODevice's default, which is what the first
        // row of errorText_data() is about.
        if (!m_error.isEmpty())
            setErrorString(m_error);
        return -1;
    }

private:
    QString m_error;
};

// The root puts <value> at depth 2. The calls have to come in this order, and neither commit nor
// cancel is among them: the ending is left to the caller.
void writeDocument(XXmlWriter &writer, const QString &text)
{
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("root"));
    writer.writeJsonElement(QStringLiteral("value"), QJsonValue(text));
    writer.writeEndElement();
    writer.writeEndDocument();
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// valueText() writes to a buffer and reads the result twice, with Qt's reader for the exact text
// and with XXmlReader for the value. The other tests are about the ending: when a file on disk is
// replaced, and what is reported when writing cannot work.
class TestXXmlWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueText_data();
    void valueText();
    void lifecycle_data();
    void lifecycle();
    void missingFolderIsMade();
    void unwritablePath();
    void errorText_data();
    void errorText();
};

void TestXXmlWriter::valueText_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");
    // A column of its own because two rows do not get back what they wrote: null, and the number
    // with more than 15 digits.
    QTest::addColumn<QJsonValue>("readBack");

    const QJsonValue undefined(QJsonValue::Undefined);
    QTest::newRow("true") << QJsonValue(true) << QStringLiteral("true") << QJsonValue(true);
    QTest::newRow("0.1 keeps its short form")
        << QJsonValue(0.1) << QStringLiteral("0.1") << QJsonValue(0.1);
    QTest::newRow("1e21 in exponent notation")
        << QJsonValue(1e21) << QStringLiteral("1e+21") << QJsonValue(1e21);
    QTest::newRow("1e-5 in exponent notation")
        << QJsonValue(1e-5) << QStringLiteral("1e-05") << QJsonValue(1e-5);
    // Six digits stand before the point, which leaves nine after it: .789012345678 is rounded to
    // .789012346.
    QTest::newRow("15 significant digits")
        << QJsonValue(123456.789012345678) << QStringLiteral("123456.789012346")
        << QJsonValue(123456.789012346);
    // U+0001 has to be written as an escape because XML 1.0 does not allow the character. The
    // markup shows unescaped in the expected text because that is compared after parsing.
    const QString tricky = QStringLiteral("it's\ta\\b\u0001<&>\u00e4\u20ac");
    QTest::newRow("string with escapes and markup")
        << QJsonValue(tricky) << QStringLiteral("'it\\'s\\ta\\\\b\\u0001<&>\u00e4\u20ac'")
        << QJsonValue(tricky);
    QTest::newRow("null: empty element, read back undefined")
        << QJsonValue(QJsonValue::Null) << QString() << undefined;
    // The element stands 4 spaces in and JSON indents by 4 more, so the member has 8 spaces and
    // the closing brace 4.
    QTest::newRow("object: three lines at the element's indent")
        << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}})
        << QStringLiteral("{\n        \"a\": 1\n    }")
        << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}});
    // A string inside an array or object keeps JSON's double quotes; a string that is the whole
    // value gets single ones.
    const QJsonArray array{1, QStringLiteral("x"), QJsonArray{true}};
    QTest::newRow("nested array")
        << QJsonValue(array)
        << QStringLiteral(
               "[\n        1,\n        \"x\",\n        [\n            true\n        ]\n    ]")
        << QJsonValue(array);
}

void TestXXmlWriter::valueText()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    QFETCH(QJsonValue, readBack);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The block ends the writer before the buffer is read and reopened.
        XXmlWriter writer(&buffer);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("root"));
        writer.writeJsonElement(QStringLiteral("value"), value);
        writer.writeEndElement();
        writer.writeEndDocument();
        QVERIFY(writer.commit());
        QVERIFY(writer.isValid());
        QVERIFY(!writer.isPrivate());
    }
    const QByteArray document = buffer.data();
    // The element at depth 2 starts 4 spaces in; JSON lines after the first line up with it.
    QVERIFY2(document.contains("\n    <value"), document.constData());

    // Qt's own reader as the oracle for the element text.
    QXmlStreamReader plain(document);
    // Called twice, first for <root> and then for <value>.
    QVERIFY(plain.readNextStartElement());
    QVERIFY(plain.readNextStartElement());
    QCOMPARE(plain.readElementText(), text);

    // The mode changes from writing to reading, so the buffer is closed first; it keeps its bytes
    // and starts again at position 0.
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    XXmlReader reader(&buffer);
    QVERIFY(reader.isValid());
    QVERIFY(reader.readNextStartElement());
    QVERIFY(reader.readNextStartElement());
    const QJsonValue back = reader.readJsonElement();
    QCOMPARE(back.type(), readBack.type());
    QCOMPARE(back, readBack);
}

void TestXXmlWriter::lifecycle_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("commit") << QStringLiteral("commit") << true;
    QTest::newRow("cancel keeps the old bytes") << QStringLiteral("cancel") << false;
    QTest::newRow("destroyed unfinished commits") << QStringLiteral("destroy") << true;
    QTest::newRow("commit after cancel does nothing") << QStringLiteral("cancel+commit") << false;
}

void TestXXmlWriter::lifecycle()
{
    QFETCH(QString, ending);
    QFETCH(bool, replaced);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.xml"));
    QVERIFY(XS::saveData(path, "old bytes"));
    {
        XXmlWriter writer(path, QString());
        QVERIFY(writer.isValid());
        writeDocument(writer, QStringLiteral("new"));
        // Nothing may reach the path before the ending: until then a reader of the file gets the
        // old content.
        QCOMPARE(fileContent(path), QByteArray("old bytes"));
        if (ending == QLatin1String("commit"))
            QVERIFY(writer.commit());
        // Matches both "cancel" and "cancel+commit"; the latter goes on to commit below. "destroy"
        // matches none of the three tests, so the end of the block does the work.
        if (ending.startsWith(QLatin1String("cancel")))
            writer.cancelWriting();
        if (ending.endsWith(QLatin1String("+commit")))
            writer.commit();
    }
    const QByteArray content = fileContent(path);
    QCOMPARE(content.contains("<value>'new'</value>"), replaced);
    // The check above looks for the new value, and this one wants the old bytes back exactly, so a
    // half-written file fails in either case.
    QCOMPARE(content == "old bytes", !replaced);
    // Hidden files are listed too, so a temporary file left behind would show up whatever the
    // ending.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("values.xml")});
}

void TestXXmlWriter::missingFolderIsMade()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/values.xml"));
    // Neither a nor a/b exists yet, and no step here makes them.
    XXmlWriter writer(path, QString());
    writeDocument(writer, QStringLiteral("deep"));
    QVERIFY(writer.commit());
    QVERIFY(fileContent(path).contains("'deep'"));
}

void TestXXmlWriter::unwritablePath()
{
    QTemporaryDir dir;
    // A plain file where the path needs a folder: the folder cannot be made, so the open has to
    // fail.
    QVERIFY(XS::saveData(dir.filePath(QStringLiteral("plain")), "x"));
    const QString path = dir.filePath(QStringLiteral("plain/values.xml"));
    LogCapture log;
    XXmlWriter writer(path, QString());
    QVERIFY(log.contains(QStringLiteral("[FAIL] can't open for writing: \"") + path));
    QVERIFY(!writer.isValid());
    // Writing to an invalid writer must do no harm. The loss is reported by commit(), and the file
    // standing in the way keeps its content.
    writeDocument(writer, QStringLiteral("lost"));
    QVERIFY(!writer.commit());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(fileContent(dir.filePath(QStringLiteral("plain"))), QByteArray("x"));
}

void TestXXmlWriter::errorText_data()
{
    QTest::addColumn<QString>("deviceError");
    QTest::addColumn<QString>("expected");
    // The device's default text says nothing useful, so the writer is expected to give its own.
    QTest::newRow("device without a text") << QString() << QStringLiteral("XML error");
    QTest::newRow("device text wins") << QStringLiteral("disk full") << QStringLiteral("disk full");
}

void TestXXmlWriter::errorText()
{
    QFETCH(QString, deviceError);
    QFETCH(QString, expected);

    // Declared before the writer so that it is destroyed after it, since the writer is given a
    // pointer to it.
    RefusingDevice device(deviceError);
    XXmlWriter writer(&device);
    // No error before the first write, although the device, asked directly, would already give a
    // text.
    QCOMPARE(writer.errorString(), QString());
    writeDocument(writer, QStringLiteral("x"));
    QVERIFY(writer.hasError());
    QCOMPARE(writer.errorString(), expected);
    QVERIFY(!writer.commit());
}

// Runs without a display; the moc file below belongs to the test class defined in this source
// file.
QTEST_GUILESS_MAIN(TestXXmlWriter)
#include "tst_xxmlwriter.moc"
