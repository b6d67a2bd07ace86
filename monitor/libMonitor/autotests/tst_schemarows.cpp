/*
 * Builds hostile and borderline XML documents and checks that the schema reader either returns the
 * right number of rows or refuses the whole document with a stated reason. The helpers make
 * documents that sit exactly on a bound or one step past it, in size, depth, rows or attributes,
 * and in several encodings. One table feeds them straight to the parser and then to the cached
 * path. The other wraps a small schema in a resource pack, or puts a FIFO in its place, and loads
 * it by path.
 */
#include "hostilexml.h"
#include "schemarows.h"

#include <QFile>
#include <QResource>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QByteArray withRows(qsizetype count)
{
    // Each row adds 23 bytes to 38 bytes of wrapping, so withRows(2) is 84 bytes long; the load
    // rows pick their claimed sizes around that number.
    return "<VCPTree><VCPList>" + QByteArray("<VCPcode Category=\"C\"/>").repeated(count)
        + "</VCPList></VCPTree>";
}

// One row, and elements nested below the root down to `depth` levels in all.
QByteArray nested(int depth)
{
    // The root is level one, so 64 levels take 63 wrappers. They stand beside the VCPList, not
    // around it, so that the row still counts. The row itself is on level three, hence a `depth`
    // under three does not lower the real depth.
    const int wrappers = depth - 1;
    return "<VCPTree><VCPList><VCPcode Category=\"C\"/></VCPList>"
        + QByteArray("<a>").repeated(wrappers) + QByteArray("</a>").repeated(wrappers)
        + "</VCPTree>";
}

// One row whose attribute fills the document up to `size` bytes.
QByteArray ofSize(qsizetype size)
{
    const QByteArray head = "<VCPTree><VCPList><VCPcode Name=\"";
    const QByteArray tail = "\"/></VCPList></VCPTree>";
    // Head and tail take 56 bytes, so a document of 1048576 bytes gets 1048520 letters. `size`
    // must be at least those 56.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// One row with `count` attributes of eight bytes each (names "a0aa" on), `extra` first.
QByteArray withAttributes(qsizetype count, const QByteArray &extra = QByteArray())
{
    // `extra` is not part of `count`: a test that puts a Name in front passes MaxAttributes - 1 to
    // land on the bound.
    QByteArray row = "<VCPTree><VCPList><VCPcode" + extra;
    for (qsizetype i = 0; i < count; ++i) {
        // The index is written in mixed base, letter, digit, letter, letter, which gives 175760
        // different names; 27 becomes "a0bb". Names must differ because XML forbids the same
        // attribute twice on an element. The closing 0 ends the string for the append below.
        const char name[] = {' ', char('a' + i / 6760 % 26), char('0' + i / 676 % 10),
            char('a' + i / 26 % 26), char('a' + i % 26), '=', '\'', '\'', 0};
        row += name;
    }
    return row + "/></VCPList></VCPTree>";
}

// The document in UTF-16 with a byte order mark, little-endian.
QByteArray utf16(const QByteArray &xml)
{
    const QString text = QString::fromUtf8(xml);
    // The length is passed because ASCII letters carry a zero byte in UTF-16, at which a plain
    // string would end. size() counts 16-bit units, so the bytes are twice that.
    return QByteArray("\xFF\xFE")
        + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace

// The schema reader: which elements are rows, and the bounds past which a document is refused
// before its work grows with it.
class TestSchemaRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: it calls the _data slot once, then runs the other slot once
    // for each row.
    void parse_data();
    void parse();
    void load_data();
    void load();
};

void TestSchemaRows::parse_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("error"); // the end of the error text; empty for none

    // Only "a" and "b" count. The other three VCPcode elements sit directly under the root, inside
    // Other, and in a VCPList that is not a child of the root.
    QTest::newRow("rows only in a VCPList under the root") << QByteArray(
        "<VCPTree><VCPcode/><VCPList><VCPcode Name=\"a\"/><Other><VCPcode/></Other>"
        "<VCPcode Name=\"b\"/></VCPList><Skip><VCPList><VCPcode/></VCPList></Skip>"
        "</VCPTree>") << 2 << QString();
    // The literal 4096 pins the constant: changing MaxRows alone makes this row fail.
    QTest::newRow("as many rows as the bound")
        << withRows(SchemaRows::MaxRows) << 4096 << QString();
    // Past the bound the result is no rows at all, not the first 4096.
    QTest::newRow("a row more") << withRows(SchemaRows::MaxRows + 1) << 0
                                << QStringLiteral("more than 4096 rows");
    QTest::newRow("as deep as the bound") << nested(SchemaRows::MaxDepth) << 1 << QString();
    QTest::newRow("a level deeper")
        << nested(SchemaRows::MaxDepth + 1) << 0 << QStringLiteral("nested deeper than 64");
    // 139999 wrappers of seven bytes and the rest come to 980054 bytes. That is below the size
    // bound, so the depth check has to be what stops it.
    QTest::newRow("140,000 levels within the size bound")
        << nested(140000) << 0 << QStringLiteral("nested deeper than 64");
    QTest::newRow("as large as the bound") << ofSize(SchemaRows::MaxBytes) << 1 << QString();
    QTest::newRow("a byte larger")
        << ofSize(SchemaRows::MaxBytes + 1) << 0 << QStringLiteral("larger than 1048576 bytes");
    QTest::newRow("50 MB in one attribute")
        << ofSize(50 * 1024 * 1024) << 0 << QStringLiteral("larger than 1048576 bytes");
    QTest::newRow("as many attributes on a row as the bound")
        << withAttributes(SchemaRows::MaxAttributes) << 1 << QString();
    QTest::newRow("an attribute more") << withAttributes(SchemaRows::MaxAttributes + 1) << 0
                                       << QStringLiteral("more than 256 attributes on one element");
    // At eight bytes each the document is 1048048 bytes, 528 below the size bound, so only the
    // attribute count can refuse it.
    QTest::newRow("131,000 attributes on one row within the size bound")
        << withAttributes(131000) << 0 << QStringLiteral("more than 256 attributes on one element");
    // One more than the bound, so counting the equals signs of just one of the places below would
    // already refuse the document.
    const QByteArray equals = QByteArray(" a=1").repeated(SchemaRows::MaxAttributes + 1);
    // The Name value also holds a ">", which must not be taken for the end of the tag while the
    // quote is open.
    QTest::newRow("equals signs in values, comments, instructions and text do not count")
        << "<?xml version=\"1.0\"?><!--" + equals + " --><?pi" + equals + "?><VCPTree>" + equals
            + "<VCPList><![CDATA[" + equals + "]]><VCPcode Name=\"" + equals + ">\" Code='" + equals
            + "'/></VCPList></VCPTree>"
        << 1 << QString();
    // U+0122 is stored as the bytes 22 01, and 22 is also the ASCII quotation mark. A count by
    // bytes would see the value close too early and lose track of what is quoted.
    QTest::newRow("UTF-16: counted by character")
        << utf16(withAttributes(SchemaRows::MaxAttributes + 1, " Name=\"\u0122\"")) << 0
        << QStringLiteral("more than 256 attributes on one element");
    // 255 generated attributes and the Name make 256, exactly the bound.
    QTest::newRow("UTF-16 within the bound")
        << utf16(withAttributes(SchemaRows::MaxAttributes - 1, " Name=\"\u0122\"")) << 1
        << QString();
    // The reader decodes the whole document anew in the encoding its declaration names: one the
    // pass cannot read as the reader does is refused, whatever it holds.
    const QByteArray utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>"
        + withAttributes(SchemaRows::MaxAttributes + 1).replace("=", "+AD0-");
    QTest::newRow("UTF-7, its equals signs written +AD0-")
        << utf7 << 0 << QStringLiteral("declares the encoding UTF-7, which is not read");
    // A single attribute keeps the document far from the other bounds, so the mismatch between the
    // named encoding and the real bytes is the reason for the refusal. The next row does the same
    // the other way round.
    QTest::newRow("UTF-16 named on a document written in bytes")
        << "<?xml version='1.0' encoding='UTF-16LE'?>" + withAttributes(1) << 0
        << QStringLiteral("declares the encoding UTF-16LE, which is not read");
    QTest::newRow("UTF-8 named on a document in UTF-16")
        << utf16("<?xml version='1.0' encoding='UTF-8'?>" + withAttributes(1)) << 0
        << QStringLiteral("declares the encoding UTF-8, which is not read");
    // C4 A2 is U+0122 in UTF-8, so this is the same letter as in the UTF-16 rows.
    QTest::newRow("UTF-8 named") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            + withAttributes(SchemaRows::MaxAttributes - 1, " Name=\"\xC4\xA2\"")
                                 << 1 << QString();
    QTest::newRow("UTF-16 named, in any case") << utf16("<?xml version='1.0' encoding='utf-16'?>"
        + withAttributes(SchemaRows::MaxAttributes - 1, " Name=\"\u0122\""))
                                               << 1 << QString();
    // Naming an accepted encoding must not bypass the count: the error is about attributes, not
    // about the encoding.
    QTest::newRow("UTF-16 named, over the bound")
        << utf16("<?xml version='1.0' encoding='UTF-16'?>"
               + withAttributes(SchemaRows::MaxAttributes + 1))
        << 0 << QStringLiteral("more than 256 attributes on one element");
    // A lone E9 byte is a letter in Latin-1 but not valid UTF-8. The same byte without a
    // declaration is refused further down.
    QTest::newRow("Latin-1 named, with Latin-1 letters")
        << "<?xml version='1.0' encoding='ISO-8859-1'?>"
            + withAttributes(SchemaRows::MaxAttributes - 1, " Name=\"\xE9\"")
        << 1 << QString();
    QTest::newRow("Latin-1 named, over the bound")
        << "<?xml version='1.0' encoding='ISO-8859-1'?>"
            + withAttributes(SchemaRows::MaxAttributes + 1)
        << 0 << QStringLiteral("more than 256 attributes on one element");
    // The bounds are checked on the text that is parsed.
    QTest::newRow("UTF-7 spelled with a character reference, 20,000 attributes")
        << HostileXml::referencedUtf7(20000, "VCPTree") << 0
        << QStringLiteral("declares its encoding in other than a plain name");
    // "&#45;" stands for the hyphen. A reader that resolves it gets UTF-7 and turns the "+...-"
    // runs into a DOCTYPE that the raw text does not show. The refusal rests on the spelling of
    // the name, before any of that is decoded.
    QTest::newRow("a document type declaration hidden by the same trick")
        << QByteArray("<?xml version='1.0' encoding='UTF&#45;7'?>"
                      "+ADw-+ACE-DOCTYPE VCPTree +AFs-+ADw-+ACE-ATTLIST VCPcode Category CDATA "
                      "'C'+AD4-+AF0-+AD4-<VCPTree><VCPList><VCPcode/></VCPList></VCPTree>")
        << 0 << QStringLiteral("declares its encoding in other than a plain name");
    // The document stays within the size bound, so the error must come from the declaration.
    QTest::newRow("a UTF-16 declaration that never closes, as large as the bound")
        << HostileXml::openUtf16Declaration(SchemaRows::MaxBytes) << 0
        << QStringLiteral("holds a malformed XML declaration");
    QTest::newRow("EBCDIC named") << "<?xml version='1.0' encoding='IBM037'?>"
            + withRows(1) << 0 << QStringLiteral("declares the encoding IBM037, which is not read");
    QTest::newRow("bytes that are not UTF-8")
        << withAttributes(1, " Name=\"\xE9\"") << 0 << QStringLiteral("does not decode as UTF-8");
    QTest::newRow("US-ASCII named")
        << "<?xml version='1.0' encoding='US-ASCII'?>" + withAttributes(SchemaRows::MaxAttributes)
        << 1 << QString();
    QTest::newRow("UTF-8 with a byte order mark")
        << "\xEF\xBB\xBF" + withAttributes(SchemaRows::MaxAttributes) << 1 << QString();
    QTest::newRow("UTF-16BE with a byte order mark") << HostileXml::utf16be(
        QString::fromUtf8(withAttributes(SchemaRows::MaxAttributes - 1, " Name=\"\u0122\"")))
                                                     << 1 << QString();
    QTest::newRow("UTF-32 with a byte order mark") << HostileXml::utf32(
        QString::fromUtf8(withAttributes(SchemaRows::MaxAttributes - 1, " Name=\"\u0122\"")), true)
                                                   << 1 << QString();
    // Schemas use no namespaces: the reader does not process them.
    QTest::newRow("prefixes no declaration names")
        << QByteArray("<VCPTree><VCPList><x:Note/><VCPcode q:Name=\"a\"/></VCPList></VCPTree>") << 1
        << QString();
    // Both rows are complete before the text ends, yet none is returned: an error discards what
    // was read so far.
    QTest::newRow("a document cut short")
        << QByteArray("<VCPTree><VCPList><VCPcode Name=\"a\"/><VCPcode Name=\"b\"/>") << 0
        << QStringLiteral("Premature end of document.");
    // Its declarations would add attributes to every element they name.
    QTest::newRow("a document type declaration")
        << QByteArray("<!DOCTYPE VCPTree [<!ATTLIST VCPcode Category CDATA \"C\">]>"
                      "<VCPTree><VCPList><VCPcode/></VCPList></VCPTree>")
        << 0 << QStringLiteral("holds a document type declaration");
}

void TestSchemaRows::parse()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, rows);
    QFETCH(QString, error);

    QString got;
    const QList<SchemaRow> read = SchemaRows::parse(xml, &got);
    // With no error expected the text itself must be empty, since endsWith() is true for an empty
    // string whatever `got` holds. Otherwise only the end is compared, which leaves the start of
    // the message free.
    QVERIFY2(error.isEmpty() ? got.isEmpty() : got.endsWith(error), qPrintable(got));
    QCOMPARE(read.size(), rows);
    // A refused document warns once and reads as no rows for the modules too.
    if (!error.isEmpty()) {
        // This has to come before the call, as it applies to messages still to come. The test
        // fails if the warning does not appear with exactly this text, so cached() must give the
        // same reason as parse().
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(QStringLiteral("[MonitorModel] schema extension does not parse: ") + got));
        QVERIFY(SchemaRows::cached(xml).isEmpty());
    }
}

// Schemas come from resource packs: a pack's file that unpacks to more than the bound is refused
// before it is unpacked (lvmonctl --resources and the program's packages read them); one whose
// header claims another size is read at the size it really unpacks to.
void TestSchemaRows::load_data()
{
    QTest::addColumn<QString>("kind"); // pack, fifo, none
    QTest::addColumn<qint64>("claimed"); // the file's unpacked size as the pack says; -1: its own
    QTest::addColumn<qsizetype>("cut"); // bytes cut off the packed stream
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("error");

    const QString pack = QStringLiteral("pack");
    QTest::newRow("a schema in a pack")
        << pack << qint64(-1) << qsizetype(0) << true << 2 << QString();
    // Only the claim is large; the packed schema is still the 84-byte one. The claim alone is
    // enough for the refusal.
    QTest::newRow("a schema that unpacks to 512 MiB")
        << pack << qint64(512) * 1024 * 1024 << qsizetype(0) << true << 0
        << QStringLiteral("larger than 1048576 bytes");
    // 4000 is more than the real 84 bytes and the next row's 5 is less. Both are within the bound,
    // so both rows are still read in full.
    QTest::newRow("a pack that claims more than the schema holds")
        << pack << qint64(4000) << qsizetype(0) << true << 2 << QString();
    QTest::newRow("a pack that claims less than the schema holds")
        << pack << qint64(5) << qsizetype(0) << true << 2 << QString();
    // The claim is true here, but the last six bytes of the stream are missing.
    QTest::newRow("a schema that does not unpack")
        << pack << qint64(-1) << qsizetype(6) << true << 0 << QStringLiteral("does not unpack");
    // `exists` is true: a file that is there but refused is still reported as found.
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << qint64(0) << qsizetype(0) << true << 0
                            << QStringLiteral("is not a regular file");
    // A missing schema is no error: found is false and the text stays empty.
    QTest::newRow("no schema") << QStringLiteral("none") << qint64(0) << qsizetype(0) << false << 0
                               << QString();
}

void TestSchemaRows::load()
{
    QFETCH(QString, kind);
    QFETCH(qint64, claimed);
    QFETCH(qsizetype, cut);
    QFETCH(bool, exists);
    QFETCH(int, rows);
    QFETCH(QString, error);

    const QByteArray schema = withRows(2);
    const QByteArray pack = HostileXml::resourcePack(
        QStringLiteral("KXP.xml"), schema, quint32(claimed < 0 ? schema.size() : claimed), cut);
    const auto *data = reinterpret_cast<const uchar *>(pack.constData());
    // Qt uses the registered bytes in place and does not copy them, so `pack` must live until it
    // is unregistered with the same pointer and root.
    QVERIFY(QResource::registerResource(data, QStringLiteral("/packed")));
    QTemporaryDir dir;
    QString path = kind == QLatin1String("none") ? QStringLiteral(":/packed/none.xml")
                                                 : QStringLiteral(":/packed/KXP.xml");
    if (kind == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("KXP.xml"));
        // Nothing ever writes to this FIFO, so an ordinary open for reading would block and the
        // test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // Starts as the opposite of the expected value, so the comparison passes only if load() sets
    // it.
    bool found = !exists;
    QString got;
    const QList<SchemaRow> read = SchemaRows::load(path, &found, &got);
    // Done before the comparisons, because a failing one returns at once and would free `pack`
    // while it is still registered.
    QVERIFY(QResource::unregisterResource(data, QStringLiteral("/packed")));
    QCOMPARE(found, exists);
    QCOMPARE(read.size(), rows);
    // The whole text is compared here, unlike in parse().
    QCOMPARE(got, error);
}

// Runs without a GUI, so no display is needed. The moc include below is required because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSchemaRows)
#include "tst_schemarows.moc"
