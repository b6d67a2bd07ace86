// XXmlInput: the encodings it decodes and the ones it refuses, the bounds of one pass over the
// text, a device read whole however it delivers (and refused when it fails or takes too long),
// files and resources looked at before they are opened, and the reader it hands out.

#include "chunkeddevice.h"
#include "hostilexml.h"
#include "logcapture.h"
#include "xxmlinput.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <sys/stat.h>

using namespace HostileXml;

namespace {

// A qint64, so that products such as 16 * MiB are worked out in 64 bits.
constexpr qint64 MiB = 1024 * 1024;

// Sets the byte bound and nothing else: 16 * 1024 * 1024 is the 16777216 quoted in the refusals.
// The bounds of 256 attributes and 64 levels that the rows below expect come from the defaults of
// XXmlInput::Bounds, so a change of those defaults breaks these tests.
XXmlInput::Bounds bounds()
{
    XXmlInput::Bounds b;
    b.bytes = 16 * MiB;
    return b;
}

// An element with `count` attributes, the first one v='<value>'.
QString withAttributes(int count, const QString &value = QStringLiteral("v"))
{
    // The value goes in unescaped between single quotes, so it must not hold a single quote, '<'
    // or '&'.
    QString element = QStringLiteral("<a v='") + value + u'\'';
    // Counting starts at 1 because v is the first attribute: a count of 3 gives <a v='v' x1=''
    // x2=''/>. The names are numbered because XML allows no name twice on one element.
    for (int i = 1; i < count; ++i)
        element += QStringLiteral(" x%1=''").arg(i);
    return element + QStringLiteral("/>");
}

// The outer <a> is level 1, hence depth - 1 inner elements: a depth of 3 gives <a
// v='v'><b><b></b></b></a>. The depth must be at least 1, as <a> is there in any case.
QString nested(int depth)
{
    return QStringLiteral("<a v='v'>") + QStringLiteral("<b>").repeated(depth - 1)
        + QStringLiteral("</b>").repeated(depth - 1) + QStringLiteral("</a>");
}

} // namespace

// Qt Test runs a slot ending in _data first and then calls the slot it is named for once per row;
// the two slots without a table run once. The same rules are tested through three ways in: bytes
// (accepted, refused), an open device (device, deviceTakesTooLong) and a path (file,
// resourceThatDoesNotUnpack). What is accepted is then read to its end through the reader handed
// out.
class TestXXmlInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void device_data();
    void device();
    void deviceTakesTooLong();
    void file_data();
    void file();
    void resourceThatDoesNotUnpack();
};

namespace {

// The first element's attribute "v" as the handed-out reader reads it, and the reader's error
// after the whole document ("" without one).
QString readWhole(XXmlInput &input, QString *error)
{
    // A reference to the reader that the input hands out, so the input has to outlive its use
    // here.
    QXmlStreamReader &reader = input.reader();
    QString value;
    // A refused or absent input has no start element, so the value stays a null string.
    if (reader.readNextStartElement())
        value = reader.attributes().value(QLatin1String("v")).toString();
    // Reading on past the first element is what brings out an error further down. atEnd() also
    // turns true on an error, so a malformed document ends the loop too.
    while (!reader.atEnd())
        reader.readNext();
    *error = reader.errorString();
    return value;
}

} // namespace

void TestXXmlInput::accepted_data()
{
    // The names and types here must match the QFETCH lines of accepted(), and the values in a row
    // follow the order of the columns.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("value"); // of the first element's attribute "v", as parsed

    // This letter exists in Latin-1, while U+0122 below does not. The Latin-1 rows therefore use
    // the first and the Unicode rows the second.
    const QString e = QStringLiteral("\u00e9");
    const QString g = QStringLiteral("\u0122");
    QTest::newRow("UTF-8 without a declaration") << withAttributes(3, g).toUtf8() << g;
    QTest::newRow("UTF-8 with a byte order mark")
        << "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>" + withAttributes(3, g).toUtf8()
        << g;
    QTest::newRow("UTF-8 named, in any case, spaces around '='")
        << "<?xml version = \"1.0\" encoding = \"utf-8\" standalone=\"yes\" ?>"
            + withAttributes(3, g).toUtf8()
        << g;
    QTest::newRow("US-ASCII named")
        << "<?xml version='1.0' encoding='US-ASCII'?>" + withAttributes(3).toUtf8()
        << QStringLiteral("v");
    // In Latin-1 the letter is the single byte E9, which is not valid UTF-8 before a quote. The
    // row passes only if the declared name is followed.
    QTest::newRow("Latin-1 named, with a Latin-1 letter")
        << "<?xml version='1.0' encoding='ISO-8859-1'?>" + withAttributes(3, e).toLatin1() << e;
    QTest::newRow("Latin1 named") << "<?xml version='1.0' encoding='Latin1'?>"
            + withAttributes(3, e).toLatin1()
                                  << e;
    // The reader takes no encoding from a declaration in text it is given as a QString.
    QTest::newRow("UTF-16LE with a byte order mark, UTF-16 named")
        << utf16(QStringLiteral("<?xml version='1.0' encoding='UTF-16'?>") + withAttributes(3, g))
        << g;
    QTest::newRow("UTF-16BE with a byte order mark") << utf16be(
        QStringLiteral("<?xml version='1.0' encoding='UTF-16BE'?>") + withAttributes(3, g))
                                                     << g;
    // utf16() puts a byte order mark of two bytes in front; slicing it off leaves the zero byte
    // after '<' as the sign of the encoding.
    QTest::newRow("UTF-16LE without a byte order mark")
        << utf16(withAttributes(3, g)).sliced(2) << g;
    // The last argument of utf32() picks the byte order: false for little-endian, true for
    // big-endian.
    QTest::newRow("UTF-32LE") << utf32(
        QStringLiteral("<?xml version='1.0' encoding='UTF-32'?>") + withAttributes(3, g), false)
                              << g;
    QTest::newRow("UTF-32BE") << utf32(
        QStringLiteral("<?xml version='1.0' encoding='UTF-32BE'?>") + withAttributes(3, g), true)
                              << g;
    // The highest count that passes; refused_data() has the same document with 257.
    QTest::newRow("256 attributes") << withAttributes(256).toUtf8() << QStringLiteral("v");
    QTest::newRow("256 attributes in UTF-16") << utf16(withAttributes(256)) << QStringLiteral("v");
    // The deepest nesting that passes; refused_data() has 65 levels.
    QTest::newRow("64 levels") << nested(64).toUtf8() << QStringLiteral("v");
    const QByteArray equals = QByteArray(" x=1").repeated(300);
    // Each run holds 300 '=' signs, more than the 256 attributes allowed, so counting them
    // anywhere but after an attribute name would refuse the document. The value also ends in '>',
    // which must not end the tag inside quotes, and the <!DOCTYPE in the CDATA section is mere
    // text.
    QTest::newRow("'=' in values, comments, instructions and text do not count")
        << "<?xml version='1.0'?><!--" + equals + "--><?pi" + equals + "?><a v=\"" + equals + ">\">"
            + equals + "<![CDATA[" + equals + "<!DOCTYPE]]></a>"
        << QString::fromLatin1(equals + ">");
    // The target starts with the same five characters as a declaration. Taken for one, it would be
    // held to the rules for declarations, and its '&' might count against it.
    QTest::newRow("a processing instruction named like the declaration")
        << QByteArray("<?xml-stylesheet href='&#45;'?><a v='v'/>") << QStringLiteral("v");
    // Namespaces are not processed: an undeclared prefix is part of a name, and the declarations
    // in scope cost nothing per start tag.
    QTest::newRow("a prefix no declaration names")
        << QByteArray("<p:a v='v' q:x='1'><p:b/></p:a>") << QStringLiteral("v");
    // The mark at the start is dropped and the one inside the value is kept as a character. What
    // is refused is a second mark directly after the first.
    QTest::newRow("a byte order mark in the text, after the start")
        << QByteArray("\xEF\xBB\xBF<a v='\xEF\xBB\xBF'/>") << QStringLiteral("\uFEFF");
    // White space may follow the root element, so spaces can fill the document up to the bound.
    // The element is 10 characters, all ASCII and so 10 bytes, which leaves 16777206 spaces.
    QTest::newRow("exactly 16 MiB")
        << withAttributes(1).toUtf8() + QByteArray(16 * MiB - withAttributes(1).size(), ' ')
        << QStringLiteral("v");
}

void TestXXmlInput::accepted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, value);

    // The table's bytes go straight to the constructor, with no device or file between.
    XXmlInput input(bytes, bounds());
    QVERIFY2(input.isAccepted(), qPrintable(input.refusal()));
    QVERIFY(input.refusal().isEmpty());
    QVERIFY(!input.isAbsent());
    QString error;
    // The value shows that the text was decoded rightly, and the empty error that the reader got
    // through the whole document. readerError() has to agree with the reader afterwards.
    QCOMPARE(readWhole(input, &error), value);
    QCOMPARE(error, QString());
    QCOMPARE(input.readerError(), QString());
}

void TestXXmlInput::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");

    // The refusals are compared word for word, so a change of wording in XXmlInput has to be made
    // here as well.
    const QString notPlain = QStringLiteral("declares its encoding in other than a plain name");
    const QString tooMany = QStringLiteral("more than 256 attributes on one element");
    const QString malformed = QStringLiteral("holds a malformed XML declaration");
    const QString type = QStringLiteral("holds a document type declaration");
    // Builds the refusal for an encoding that is named plainly but not taken, with the name as the
    // document spells it.
    const auto notRead = [](const char *name) {
        return QStringLiteral("declares the encoding %1, which is not read")
            .arg(QLatin1String(name));
    };

    // The refusal expected is the one for the encoding and not the one for too many attributes, so
    // the declaration has to be judged first.
    QTest::newRow("UTF-7 spelled with a character reference, 20,000 attributes")
        << referencedUtf7(20000, "a") << notPlain;
    // "&#45;" is the character reference for '-', so a reader that resolves it ends up with the
    // name UTF-7. A check of the raw text sees no such name and no document type declaration,
    // which is why the reference itself is refused.
    QTest::newRow("a document type declaration hidden by the same trick") << QByteArray(
        "<?xml version='1.0' encoding='UTF&#45;7'?>"
        "+ADw-+ACE-DOCTYPE a +AFs-+ADw-+ACE-ATTLIST a x CDATA 'y'+AD4-+AF0-+AD4-"
        "<a/>") << notPlain;
    // The rule is about the '&' and not about what it stands for: this reference does not lead to
    // another encoding and is refused all the same.
    QTest::newRow("any '&' in the encoding")
        << QByteArray("<?xml version='1.0' encoding='UTF-8&amp;'?><a/>") << notPlain;
    QTest::newRow("an encoding name of spaces")
        << QByteArray("<?xml version='1.0' encoding=' UTF-8'?><a/>") << notPlain;
    QTest::newRow("UTF-16 declaration that never closes, 4 MiB")
        << openUtf16Declaration(4 * MiB) << malformed;
    // 2 MiB of characters make 4 MiB in UTF-16, at two bytes each. The name fits the bytes here,
    // so the missing end is what is wrong.
    QTest::newRow("UTF-16 declaration that never closes, one encoding, 4 MiB")
        << utf16(QStringLiteral("<?xml version='1.0' encoding='UTF-16LE'") + QString(2 * MiB, u' '))
        << malformed;
    // The text ends inside the quoted name. That counts as a broken declaration, although the part
    // before the cut would be a name that is read.
    QTest::newRow("a declaration cut off")
        << QByteArray("<?xml version='1.0' encoding='UTF-8") << malformed;
    QTest::newRow("UTF-7 named") << QByteArray("<?xml version='1.0' encoding='UTF-7'?><a +AD0-/>")
                                 << notRead("UTF-7");
    QTest::newRow("EBCDIC named") << QByteArray("<?xml version='1.0' encoding='IBM037'?><a/>")
                                  << notRead("IBM037");
    // With neither a mark nor a name the bytes are taken as UTF-8. The third byte, A7, can only
    // continue a character there, and no character has been started.
    QTest::newRow("EBCDIC bytes without a name")
        << QByteArray("\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E")
        << QStringLiteral("does not decode as UTF-8");
    // The declaration can be read byte by byte, so the document cannot be in the two-byte encoding
    // it names.
    QTest::newRow("UTF-16 named on a document in bytes")
        << QByteArray("<?xml version='1.0' encoding='UTF-16LE'?><a/>") << notRead("UTF-16LE");
    QTest::newRow("UTF-8 named on a document in UTF-16")
        << utf16(QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><a/>")) << notRead("UTF-8");
    // The name has to fit the byte order found. The general name UTF-16 passes on a little-endian
    // document, as a row of accepted_data() shows; the name of the other order does not.
    QTest::newRow("UTF-16BE named on a little-endian document")
        << utf16(QStringLiteral("<?xml version='1.0' encoding='UTF-16BE'?><a/>"))
        << notRead("UTF-16BE");
    // The refusal quotes the first 64 characters and gives the full length, so the message stays
    // short however long the name is.
    QTest::newRow("a long name, quoted cut")
        << "<?xml version='1.0' encoding='" + QByteArray(100000, 'A') + "'?><a/>"
        << QStringLiteral("declares the encoding %1... (100000 characters), which is not read")
               .arg(QString(64, u'A'));
    // C3 opens a character of two bytes, and 28 cannot be its second byte.
    QTest::newRow("UTF-8 that does not decode")
        << QByteArray("<a v='\xC3\x28'/>") << QStringLiteral("does not decode as UTF-8");
    // C3 A9 is a valid letter in UTF-8, so the refusal comes from the declared US-ASCII alone.
    QTest::newRow("US-ASCII named on a byte over 127")
        << QByteArray("<?xml version='1.0' encoding='US-ASCII'?><a v='\xC3\xA9'/>")
        << QStringLiteral("does not decode as US-ASCII");
    // The extra byte makes the length odd, half a UTF-16 unit.
    QTest::newRow("UTF-16 cut in a character") << utf16(QStringLiteral("<a/>")) + QByteArray(1, ' ')
                                               << QStringLiteral("does not decode as UTF-16LE");
    // D800 is the first half of a surrogate pair, and a quote follows in place of the second half.
    QTest::newRow("UTF-16 with a lone surrogate")
        << utf16(QStringLiteral("<a v='") + QChar(0xD800) + QStringLiteral("'/>"))
        << QStringLiteral("does not decode as UTF-16LE");
    // The length is given because the literal holds zero bytes, at which QByteArray would
    // otherwise stop. After the mark of four bytes come '<' and then 00 00 11 00, which is
    // 0x110000 in little-endian order, one more than the last character 0x10FFFF.
    QTest::newRow("UTF-32 beyond the last character") << QByteArray(
        "\xFF\xFE\0\0<\0\0\0\0\0\x11\0", 12) << QStringLiteral("does not decode as UTF-32LE");
    QTest::newRow("257 attributes") << withAttributes(257).toUtf8() << tooMany;
    // In little-endian order U+0122 is stored as the bytes 22 01, and 22 alone is a double quote.
    // Counting by bytes would see a quote there and could lose its place in the tag.
    QTest::newRow("257 attributes in UTF-16, counted by character")
        << utf16(withAttributes(257, QStringLiteral("\u0122"))) << tooMany;
    QTest::newRow("257 attributes after a declaration that holds '?'")
        << "<?xml version='1.0' encoding='UTF-8'?>" + withAttributes(257).toUtf8() << tooMany;
    // With 5 bytes per attribute this is about 5 MB, well under the byte bound. No '>' ever comes,
    // so the count has to refuse the element before its end is seen, and it comes ahead of any
    // complaint about the repeated name.
    QTest::newRow("a million attributes in an element that never closes")
        << "<a" + QByteArray(" x=''").repeated(1000000) << tooMany;
    QTest::newRow("65 levels") << nested(65).toUtf8() << QStringLiteral("nested deeper than 64");
    // The 64 open elements are still within the bound. The empty element closes itself at once but
    // counts as a level while it stands, the 65th.
    QTest::newRow("an empty element on the 65th level")
        << QStringLiteral("<a>").repeated(64).append(QStringLiteral("<b/>")).toUtf8()
        << QStringLiteral("nested deeper than 64");
    QTest::newRow("a document type declaration")
        << QByteArray("<!DOCTYPE a [<!ATTLIST a x CDATA 'y'>]><a/>") << type;
    QTest::newRow("a document type declaration in UTF-32")
        << utf32(QStringLiteral("<!DOCTYPE a><a/>"), false) << type;
    // One space more than the 16 MiB row of accepted_data(), so the two rows fix the edge at
    // 16777216 bytes.
    QTest::newRow("16 MiB and a byte")
        << withAttributes(1).toUtf8() + QByteArray(16 * MiB + 1 - withAttributes(1).size(), ' ')
        << QStringLiteral("larger than 16777216 bytes");
    // A second mark hides the declaration from the check, and the reader would read what it
    // declares.
    const QString second = QStringLiteral("holds a second byte order mark");
    QTest::newRow("two UTF-8 byte order marks before a UTF-7 declaration")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-7'?><a +AD0-/>")
        << second;
    QTest::newRow("two UTF-8 byte order marks before an EBCDIC declaration")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF<?xml version='1.0' encoding='IBM037'?><a/>")
        << second;
    // utf16() writes the first mark itself, and the QChar adds the second.
    QTest::newRow("two UTF-16 byte order marks")
        << utf16(QChar(0xFEFF) + QStringLiteral("<?xml version='1.0' encoding='UTF-7'?><a/>"))
        << second;
}

void TestXXmlInput::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);

    XXmlInput input(bytes, bounds());
    QVERIFY(!input.isAccepted());
    QVERIFY(!input.isAbsent());
    QCOMPARE(input.refusal(), refusal);
    // The reader reads nothing of it: it stands at its end with the refusal.
    QVERIFY(input.reader().atEnd());
    // The refusal also reaches code that looks at nothing but the reader: it reads on, gets
    // Invalid and finds the reason in the error text.
    QCOMPARE(input.reader().readNext(), QXmlStreamReader::Invalid);
    QCOMPARE(input.reader().errorString(), refusal);
}

void TestXXmlInput::device_data()
{
    QTest::addColumn<QString>("device"); // buffer, pipe (parts of `part` bytes), none, closed
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("part");
    QTest::addColumn<qsizetype>("failAt"); // bytes read before reads fail; -1: never
    QTest::addColumn<QString>("refusal");

    // 200 attributes stay below the bound of 256 and make 1494 bytes, enough for a pipe with small
    // parts to need many reads.
    const QByteArray document = withAttributes(200).toUtf8();
    const QString buffer = QStringLiteral("buffer");
    const QString pipe = QStringLiteral("pipe");
    const qsizetype never = -1;
    // A buffer is not split, so its part size is not used and stands at 0.
    QTest::newRow("a buffer") << buffer << document << qsizetype(0) << never << QString();
    QTest::newRow("a pipe delivering 7 bytes at a time")
        << pipe << document << qsizetype(7) << never << QString();
    QTest::newRow("a pipe delivering 64 KiB and a byte at a time")
        << pipe << document + QByteArray(MiB, ' ') << qsizetype(64 * 1024 + 1) << never
        << QString();
    // Filled up to 16777217 bytes. The buffer and the pipe below must give the same refusal,
    // although a pipe cannot tell its size beforehand.
    const QByteArray over = document + QByteArray(16 * MiB + 1 - document.size(), ' ');
    QTest::newRow("a buffer of 16 MiB and a byte")
        << buffer << over << qsizetype(0) << never << QStringLiteral("larger than 16777216 bytes");
    QTest::newRow("a pipe of 16 MiB and a byte")
        << pipe << over << qsizetype(MiB) << never << QStringLiteral("larger than 16777216 bytes");
    // What came before the failure is a whole document: taken as all of it, a damaged file
    // would read as one that has less in it.
    QTest::newRow("a read that fails after a whole element")
        << pipe << document + QByteArray(1000, ' ') << qsizetype(100) << document.size()
        << QStringLiteral("could not be read: seal file payload is truncated or damaged");
    QTest::newRow("a read that fails at once")
        << pipe << document << qsizetype(100) << qsizetype(0)
        << QStringLiteral("could not be read: seal file payload is truncated or damaged");
    // A null pointer is a case the input has to answer with a refusal.
    QTest::newRow("no device") << QStringLiteral("none") << QByteArray() << qsizetype(0) << never
                               << QStringLiteral("could not be read: no device");
    // The buffer is not opened and has no error text of its own, so QIODevice answers with its
    // default, "Unknown error".
    QTest::newRow("a device not open")
        << QStringLiteral("closed") << document << qsizetype(0) << never
        << QStringLiteral("could not be read: Unknown error");
}

void TestXXmlInput::device()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, part);
    QFETCH(qsizetype, failAt);
    QFETCH(QString, refusal);

    // Read from where the device stands.
    const QByteArray skipped = "skipped";
    // The prefix is read off before the input gets the device. Neither the document nor the byte
    // bound may count it: with it, parsing would fail on the first letter.
    const QByteArray data = skipped + bytes;
    std::unique_ptr<QIODevice> source;
    // A second pointer to the same object, for the calls QIODevice does not have. The unique_ptr
    // keeps the ownership, and the pointer stays null for the other kinds.
    ChunkedDevice *chunked = nullptr;
    if (device == QLatin1String("buffer") || device == QLatin1String("closed")) {
        auto *buffer = new QBuffer;
        buffer->setData(data);
        source.reset(buffer);
        if (device == QLatin1String("buffer"))
            buffer->open(QIODevice::ReadOnly);
    } else if (device == QLatin1String("pipe")) {
        source = std::make_unique<ChunkedDevice>(data, part);
        chunked = static_cast<ChunkedDevice *>(source.get());
        // failAt() counts from the start of the data, so the 7 bytes of the prefix are added. A
        // row with 0 then fails at byte 7, right after the prefix has been read.
        if (failAt >= 0)
            chunked->failAt(skipped.size() + failAt,
                QStringLiteral("seal file payload is truncated or damaged"));
    }
    // Moves the device past the prefix; the closed device and the missing one have nothing to
    // read.
    if (source && source->isOpen())
        QCOMPARE(source->read(skipped.size()), skipped);

    XXmlInput input(source.get(), bounds());
    QCOMPARE(input.refusal(), refusal);
    QCOMPARE(input.isAccepted(), refusal.isEmpty());
    if (refusal.isEmpty()) {
        QString error;
        QCOMPARE(readWhole(input, &error), QStringLiteral("v"));
        QCOMPARE(error, QString());
    }
    // One wait per part after the first, in whole numbers: 1501 bytes in parts of 7 are 215 parts,
    // and (1501 - 1) / 7 gives 214 waits. A refused read may stop early, so the sum holds for
    // accepted input only.
    if (chunked && refusal.isEmpty())
        QCOMPARE(chunked->waits(), (data.size() - 1) / part);
}

// Reading a pipe has one bound for the whole read: a sender that always has a little more never
// gets past it, however soon each part comes.
void TestXXmlInput::deviceTakesTooLong()
{
    QProcess sender;
    // A space follows about every 10 ms and the element is left open. The loop ends when printf
    // fails, so the sender does not stop by itself while the pipe is read.
    sender.start(QStringLiteral("sh"),
        {QStringLiteral("-c"),
            QStringLiteral("printf '<a>'; while printf ' '; do sleep 0.01; done")});
    QVERIFY(sender.waitForStarted());
    XXmlInput::Bounds b = bounds();
    // Many parts arrive within 300 ms, so a limit that began anew with each part would not run
    // out. What is sent in that time is far below 16 MiB, which leaves the time as the bound that
    // is hit.
    b.readMs = 300;
    XXmlInput input(&sender, b);
    QCOMPARE(input.refusal(), QStringLiteral("not read whole within 300 ms"));
    // The sender would go on writing, so it is killed and waited for before the QProcess is
    // destroyed.
    sender.kill();
    QVERIFY(sender.waitForFinished());
}

void TestXXmlInput::file_data()
{
    QTest::addColumn<QString>("kind"); // file, resource, fifo, folder, missing
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("claimed"); // a resource's unpacked size as its header says
    QTest::addColumn<QString>("refusal"); // "absent": nothing there

    // This document is 22 bytes long, so its size fits the quint8 that file() passes to
    // zstdResourcePack().
    const QByteArray document = withAttributes(3).toUtf8();
    const QString none;
    QTest::newRow("a file") << "file" << document << qint64(0) << none;
    QTest::newRow("a resource") << "resource" << document << qint64(document.size()) << none;
    // Opening it unpacks it whole: a 33 KB pack may hold 512 MiB of repeated bytes.
    QTest::newRow("a resource that unpacks to more than the bound")
        << "resource" << document << qint64(64 * MiB)
        << QStringLiteral("larger than 16777216 bytes");
    // Qt would read it at the claimed size, past the end of what unpacked.
    QTest::newRow("a resource that claims more than it holds")
        << "resource" << document << qint64(4000) << none;
    // The claimed size must not cut the content either: the document is expected whole, not its
    // first 5 bytes.
    QTest::newRow("a resource that claims less than it holds")
        << "resource" << document << qint64(5) << none;
    QTest::newRow("a zstd resource")
        << "zstd resource" << document << qint64(document.size()) << none;
    // Qt reads only the first frame at the size it claims: either would open empty.
    QTest::newRow("a zstd resource that claims 0 bytes")
        << "zstd resource" << document << qint64(0) << QStringLiteral("does not unpack");
    // The 0 is what QResource reports for such a pack; the frame that holds the document still
    // states its true size.
    QTest::newRow("a zstd resource after a skippable frame")
        << "zstd resource after a skippable frame" << document << qint64(0) << none;
    // Opening one for reading would wait for a writer, for ever.
    QTest::newRow("a FIFO") << "fifo" << QByteArray() << qint64(0)
                            << QStringLiteral("is not a regular file");
    QTest::newRow("a folder") << "folder" << QByteArray() << qint64(0)
                              << QStringLiteral("is not a regular file");
    QTest::newRow("no file") << "missing" << QByteArray() << qint64(0) << "absent";
    QTest::newRow("no resource") << "missing resource" << QByteArray() << qint64(0) << "absent";
}

void TestXXmlInput::file()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(qint64, claimed);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is new and empty, so the kind "missing" needs no step of its own: nothing is made
    // at this path.
    QString path = dir.filePath(QStringLiteral("doc.xml"));
    // Qt keeps a pointer to registered data and takes no copy, so the pack has to live until it is
    // unregistered. Left empty, it also says that nothing was registered.
    QByteArray pack;
    if (kind == QLatin1String("file")) {
        // The file object ends with this block, which writes out and closes the file before it is
        // read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("doc.xml")));
    } else if (kind == QLatin1String("resource")) {
        pack = resourcePack(QStringLiteral("doc.xml"), content, quint32(claimed));
        QVERIFY(QResource::registerResource(
            reinterpret_cast<const uchar *>(pack.constData()), QStringLiteral("/pack")));
        path = QStringLiteral(":/pack/doc.xml");
        // Checks the pack itself first: were it not registered rightly, the input would find
        // nothing, and the row would fail for a reason that has nothing to do with reading.
        QVERIFY(QResource(path).isValid());
        QCOMPARE(QResource(path).uncompressedSize(), claimed);
    } else if (kind.startsWith(QLatin1String("zstd resource"))) {
        const bool skip = kind.endsWith(QLatin1String("skippable frame"));
        // With a skippable frame in front, the real frame states the true size while claimed is
        // what QResource is expected to report. Without one, claimed goes into the frame itself.
        pack = zstdResourcePack(
            QStringLiteral("doc.xml"), content, quint8(skip ? content.size() : claimed), skip);
        QVERIFY(QResource::registerResource(
            reinterpret_cast<const uchar *>(pack.constData()), QStringLiteral("/pack")));
        path = QStringLiteral(":/pack/doc.xml");
        QVERIFY(QResource(path).isValid());
        QCOMPARE(QResource(path).compressionAlgorithm(), QResource::ZstdCompression);
        QCOMPARE(QResource(path).uncompressedSize(), claimed);
    } else if (kind == QLatin1String("missing resource")) {
        path = QStringLiteral(":/pack/none.xml");
    }

    XXmlInput input = XXmlInput::fromFile(path, bounds());
    // The pack is unregistered before the document is read, so an accepted input must not need the
    // resource any more.
    if (!pack.isEmpty()) {
        QVERIFY(QResource::unregisterResource(
            reinterpret_cast<const uchar *>(pack.constData()), QStringLiteral("/pack")));
    }
    // "absent" is a mark in the table and not a refusal text. An absent input has an empty refusal
    // just like an accepted one, so isAbsent() and isAccepted() are needed to tell them apart.
    const bool absent = refusal == QLatin1String("absent");
    QCOMPARE(input.isAbsent(), absent);
    QCOMPARE(input.refusal(), absent ? QString() : refusal);
    QCOMPARE(input.isAccepted(), refusal.isEmpty());
    QString error;
    const QString value = readWhole(input, &error);
    if (refusal.isEmpty()) {
        QCOMPARE(value, QStringLiteral("v"));
        QCOMPARE(error, QString());
    } else {
        // Refused or absent, the reader reports an error, so reading it cannot pass for reading an
        // empty document.
        QVERIFY(input.reader().hasError());
    }
}

// Refused rather than absent, and said in the log once, however often it is read.
void TestXXmlInput::resourceThatDoesNotUnpack()
{
    const QByteArray document = withAttributes(3).toUtf8();
    // The size claimed is the true one, so the refusal cannot come from a wrong size.
    const QByteArray pack
        = resourcePack(QStringLiteral("doc.xml"), document, quint32(document.size()), 6);
    const auto *data = reinterpret_cast<const uchar *>(pack.constData());
    QVERIFY(QResource::registerResource(data, QStringLiteral("/broken")));
    const QString path = QStringLiteral(":/broken/doc.xml");
    // Set up before the first read, as the line counted below is written during it.
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        XXmlInput input = XXmlInput::fromFile(path, bounds());
        QVERIFY(!input.isAbsent());
        QCOMPARE(input.refusal(), QStringLiteral("does not unpack"));
    }
    QVERIFY(QResource::unregisterResource(data, QStringLiteral("/broken")));
    QCOMPARE(log.count(QStringLiteral("[FAIL] resource does not unpack: ") + path), 1);
}

// Makes the main function with a QCoreApplication, so the test needs no display. The moc file is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestXXmlInput)
#include "tst_xxmlinput.moc"
