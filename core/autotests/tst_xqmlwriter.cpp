/*
 * Checks the exact text XQmlWriter produces and what becomes of it on a device or in a file. A
 * golden row pairs a function that drives a writer on a buffer with the bytes expected from it,
 * indentation and line ends included. The other tests cover the hooks, a device that refuses to be
 * written, and writers made from a path, whose output replaces the target only on commit() or
 * destruction. Errors show in hasError(), in the result of commit() and in the log.
 */
#include "logcapture.h"
#include "xqmlwriter.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Script = std::function<void(XQmlWriter &)>;
// Lets a test table have a function as a column, since QTest stores its cells by meta type.
Q_DECLARE_METATYPE(Script)

namespace {

// The marker tells a file that can't be opened from an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A short write counts as a failure too. The file is closed when this returns, so the writer under
// test meets the finished contents.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

class TestXQmlWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void golden_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QByteArray>("expected");

        // The third argument puts "property var" in front of the name, and a string in double
        // braces is written as code without them. The comment starts at column 0 even inside the
        // item.
        QTest::newRow("example") << Script([](XQmlWriter &w) {
            w.writeStartItem(text("Item"));
            w.writeProperty(text("width"), 100);
            w.writeProperty(text("text"), text("Hi"), true);
            w.writeProperty(text("x"), text("{{parent.x + 2}}"));
            w.writeComment(text("note"));
            w.writeEndItem();
        })
                                 << QByteArray(
                                        "Item {\n    width: 100\n    property var text: \"Hi\"\n"
                                        "    x: parent.x + 2\n// note\n}\n");
        QTest::newRow("empty object property") << Script([](XQmlWriter &w) {
            w.writeStartItem(text("A"));
            w.writeProperty(text("p"), QJsonObject());
            w.writeEndItem();
        }) << QByteArray("A {\n    p: {\n    }\n}\n");
        // QJsonObject keeps its keys sorted, so b comes before "my key" although it was given
        // second. Keys are written without quotes even if they contain a blank.
        QTest::newRow("object keys unquoted, nested array")
            << Script([](XQmlWriter &w) {
                   w.writeStartItem(text("A"));
                   w.writeProperty(text("p"),
                       QJsonObject{
                           {text("my key"), 1}, {text("b"), QJsonArray{true, QJsonValue()}}});
                   w.writeEndItem(text(";"));
               })
            << QByteArray("A {\n    p: {\n        b: [\n            true,\n            null\n"
                          "        ],\n        my key: 1\n    }\n};\n");
        // Only a string with something between two complete pairs of braces is code; the empty
        // pair and the one with a missing brace are quoted as they are.
        QTest::newRow("{{}} is text, {{a}} is code") << Script([](XQmlWriter &w) {
            w.writeProperty(text("a"), text("{{}}"));
            w.writeProperty(text("b"), text("{{a}}"));
            w.writeProperty(text("c"), text("{{a}"));
        }) << QByteArray("a: \"{{}}\"\nb: a\nc: \"{{a}\"\n");
        // 0.30000000000000004 needs 17 digits to be told from 0.3 and comes out as 0.3, so the
        // last digits of a double are not kept.
        QTest::newRow("numbers") << Script([](XQmlWriter &w) {
            w.writeProperty(text("a"), 0.30000000000000004);
            w.writeProperty(text("b"), 0.1);
            w.writeProperty(text("c"), 1e20);
            w.writeProperty(text("d"), -7);
            w.writeProperty(text("e"), false);
            w.writeProperty(text("f"), QJsonValue());
        }) << QByteArray("a: 0.3\nb: 0.1\nc: 1e+20\nd: -7\ne: false\nf: null\n");
        // Each line after the first is indented to the current depth. The line feed at the end
        // opens one more line, which consists of the indentation alone.
        QTest::newRow("code ending in LF") << Script([](XQmlWriter &w) {
            w.writeStartItem(text("A"));
            w.writeCode(text("onClicked"), text("{\n    go()\n}\n"));
            w.writeEndItem();
        }) << QByteArray("A {\n    onClicked: {\n        go()\n    }\n    \n}\n");
        QTest::newRow("tabs, two deep") << Script([](XQmlWriter &w) {
            // -1 selects one tab for each level in place of blanks.
            w.setIndentWidth(-1);
            w.writeStartItem(text("A"));
            w.writeStartItem(text("B"));
            w.writeProperty(text("w"), 1);
            w.writeEndItem();
            w.writeEndItem();
        }) << QByteArray("A {\n\tB {\n\t\tw: 1\n\t}\n}\n");
        QTest::newRow("escapes") << Script([](XQmlWriter &w) {
            w.writeStringLiteral(text("q\"b\\ \b\t\n\v\f\r \x1b \xc3\xa9\xe2\x82\xac"));
        }) << QByteArray("\"q\\\"b\\\\ \\b\\t\\n\\u000b\\f\\r \\u001b \xc3\xa9\xe2\x82\xac\"");
        QTest::newRow("map, list, properties, comment lines")
            << Script([](XQmlWriter &w) {
                   w.setIndentWidth(2);
                   w.writeStartItem(text("A"));
                   w.writeKey(text("m"));
                   w.writeStartMap();
                   w.writeProperties(QJsonObject{{text("a"), 1}, {text("b"), text("t")}});
                   w.writeEndMap(text(","));
                   w.writeKey(text("l"), true);
                   w.writeStartList();
                   // writeValue() puts no indentation in front, so an entry of a list needs it
                   // written first.
                   w.writeIndent();
                   w.writeValue(QJsonArray{});
                   w.writeEndList();
                   w.writeLine();
                   // Both lines of the text get their own comment mark.
                   w.writeComment(text("one\ntwo"));
                   w.writeEndItem();
               })
            << QByteArray("A {\n  m: {\n    a: 1\n    b: \"t\"\n  },\n  property var l: [\n"
                          "    [\n    ]\n  ]\n\n// one\n// two\n}\n");
    }

    void golden()
    {
        QFETCH(Script, script);
        QFETCH(QByteArray, expected);

        // Declared before the writer, which still has the device when it is destroyed.
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        XQmlWriter writer(&buffer);
        script(writer);
        // Compared before commit(): on a device of the caller the bytes arrive as they are
        // written.
        QCOMPARE(buffer.data(), expected);
        QVERIFY(!writer.hasError());
        QVERIFY(writer.commit());
    }

    void hooks()
    {
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        XQmlWriter writer(&buffer);
        QStringList calls;
        // Stores the buffer as it is at the time of the call, which shows on which side of the
        // item's line the hook runs.
        writer.setStartItemHook([&](const QString &name) {
            calls.append(QLatin1String("start ") + name + QLatin1Char(' ')
                + QString::fromUtf8(buffer.data()));
        });
        // This hook gets the text that follows the closing brace, not the name of the item.
        writer.setEndItemHook([&](const QString &end) {
            calls.append(
                QLatin1String("end ") + end + QLatin1Char(' ') + QString::fromUtf8(buffer.data()));
        });
        writer.writeStartItem(text("A"));
        writer.writeEndItem(text(";"));
        // The start hook after the item's line, the end hook before its line.
        QCOMPARE(calls, QStringList({text("start A A {\n"), text("end ; A {\n")}));
    }

    void deviceErrors()
    {
        QBuffer readOnly;
        readOnly.setData("kept");
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        // Qt itself warns about writing to a read-only device; the capture takes that message.
        LogCapture quiet;
        XQmlWriter writer(&readOnly);
        // Construction alone reports nothing; the error shows with the first write and then makes
        // commit() fail.
        QVERIFY(!writer.hasError());
        writer.writeLine();
        QVERIFY(writer.hasError());
        QVERIFY(!writer.commit());
        QCOMPARE(readOnly.data(), QByteArray("kept"));
    }

    void fileWriter_data()
    {
        // "destroy" calls nothing and lets the writer go out of scope. committed is compared only
        // in the row that commits, as the first result of commit().
        QTest::addColumn<QString>("end"); // commit, cancel, destroy
        QTest::addColumn<bool>("committed");
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("commit") << "commit" << true << QByteArray("Item {\n}\n");
        QTest::newRow("cancel keeps the target") << "cancel" << false << QByteArray("old");
        QTest::newRow("destruction commits") << "destroy" << true << QByteArray("Item {\n}\n");
    }

    void fileWriter()
    {
        QFETCH(QString, end);
        QFETCH(bool, committed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("main.qml"));
        // The old contents show whether the target was replaced or left alone.
        QVERIFY(writeFile(path, "old"));
        {
            // Lives in a block of its own, so that its destructor has run before the file is read
            // below.
            XQmlWriter writer(path);
            writer.writeStartItem(text("Item"));
            writer.writeEndItem();
            QCOMPARE(readFile(path), QByteArray("old")); // nothing reaches the target before
            if (end == QLatin1String("commit"))
                QCOMPARE(writer.commit(), committed);
            else if (end == QLatin1String("cancel"))
                writer.cancelWriting();
            // Finished: a later commit does not touch the file again.
            if (end != QLatin1String("destroy"))
                QCOMPARE(writer.commit(), !writer.hasError());
        }
        QTEST(readFile(path), "content");
        // Hidden files are listed too, so a temporary file left beside the target would fail the
        // test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("main.qml")});
    }

    // Neither a nor a/b exists beforehand; the writer has to create both.
    void fileWriterMakesTheFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("a/b/main.qml"));
        XQmlWriter writer(path);
        writer.writeComment(text("made"));
        QVERIFY(writer.commit());
        QCOMPARE(readFile(path), QByteArray("// made\n"));
    }

    void fileWriterCannotOpen()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "plain"));
        // The parent of the folder is a regular file.
        const QString path = dir.filePath(QStringLiteral("file/sub/main.qml"));
        LogCapture capture(QtWarningMsg);
        XQmlWriter writer(path);
        // Writing after a failed open must do no harm; the error stays and commit() returns false.
        writer.writeStartItem(text("Item"));
        QVERIFY(writer.hasError());
        QVERIFY(!writer.commit());
        QVERIFY(!QFile::exists(path));
        // The last message is taken, as others may precede it. With none at all the index is -1
        // and value() gives an empty string.
        const QString warning = LogCapture::messages().value(LogCapture::messages().size() - 1);
        QVERIFY2(warning.startsWith(QLatin1String("[FAIL] can't open for writing: \"") + path
                     + QLatin1String("\" error: \"")),
            qPrintable(LogCapture::text()));
    }
};

// Buffers and files are all these tests use, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestXQmlWriter)

#include "tst_xqmlwriter.moc"
