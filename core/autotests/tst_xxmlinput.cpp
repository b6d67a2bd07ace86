// XXmlInput: the encodings it decodes and the ones it refuses, the bounds of one pass over the
// text, and a device read whole however it delivers.

#include "chunkeddevice.h"
#include "hostilexml.h"
#include "xxmlinput.h"

#include <QBuffer>
#include <QTest>
#include <QXmlStreamReader>

using namespace HostileXml;

namespace {

constexpr qint64 MiB = 1024 * 1024;

XXmlInput::Bounds bounds()
{
    XXmlInput::Bounds b;
    b.bytes = 16 * MiB;
    return b;
}

// An element with `count` attributes, the first one v='<value>'.
QString withAttributes(int count, const QString &value = QStringLiteral("v"))
{
    QString element = QStringLiteral("<a v='") + value + u'\'';
    for (int i = 1; i < count; ++i)
        element += QStringLiteral(" x%1=''").arg(i);
    return element + QStringLiteral("/>");
}

QString nested(int depth)
{
    return QStringLiteral("<a v='v'>") + QStringLiteral("<b>").repeated(depth - 1)
        + QStringLiteral("</b>").repeated(depth - 1) + QStringLiteral("</a>");
}

} // namespace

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
};

void TestXXmlInput::accepted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("value"); // of the first element's attribute "v", as parsed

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
    QTest::newRow("UTF-16LE without a byte order mark")
        << utf16(withAttributes(3, g)).sliced(2) << g;
    QTest::newRow("UTF-32LE") << utf32(
        QStringLiteral("<?xml version='1.0' encoding='UTF-32'?>") + withAttributes(3, g), false)
                              << g;
    QTest::newRow("UTF-32BE") << utf32(
        QStringLiteral("<?xml version='1.0' encoding='UTF-32BE'?>") + withAttributes(3, g), true)
                              << g;
    QTest::newRow("256 attributes") << withAttributes(256).toUtf8() << QStringLiteral("v");
    QTest::newRow("256 attributes in UTF-16") << utf16(withAttributes(256)) << QStringLiteral("v");
    QTest::newRow("64 levels") << nested(64).toUtf8() << QStringLiteral("v");
    const QByteArray equals = QByteArray(" x=1").repeated(300);
    QTest::newRow("'=' in values, comments, instructions and text do not count")
        << "<?xml version='1.0'?><!--" + equals + "--><?pi" + equals + "?><a v=\"" + equals + ">\">"
            + equals + "<![CDATA[" + equals + "<!DOCTYPE]]></a>"
        << QString::fromLatin1(equals + ">");
    QTest::newRow("a processing instruction named like the declaration")
        << QByteArray("<?xml-stylesheet href='&#45;'?><a v='v'/>") << QStringLiteral("v");
    QTest::newRow("exactly 16 MiB")
        << withAttributes(1).toUtf8() + QByteArray(16 * MiB - withAttributes(1).size(), ' ')
        << QStringLiteral("v");
}

void TestXXmlInput::accepted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, value);

    const XXmlInput input(bytes, bounds());
    QVERIFY2(input.isAccepted(), qPrintable(input.refusal()));
    QVERIFY(input.refusal().isEmpty());
    QXmlStreamReader reader(input.text());
    QVERIFY(reader.readNextStartElement());
    QCOMPARE(reader.attributes().value(QLatin1String("v")), value);
    while (!reader.atEnd())
        reader.readNext();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
}

void TestXXmlInput::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");

    const QString notPlain = QStringLiteral("declares its encoding in other than a plain name");
    const QString tooMany = QStringLiteral("more than 256 attributes on one element");
    const QString malformed = QStringLiteral("holds a malformed XML declaration");
    const QString type = QStringLiteral("holds a document type declaration");
    const auto notRead = [](const char *name) {
        return QStringLiteral("declares the encoding %1, which is not read")
            .arg(QLatin1String(name));
    };

    QTest::newRow("UTF-7 spelled with a character reference, 20,000 attributes")
        << referencedUtf7(20000, "a") << notPlain;
    QTest::newRow("a document type declaration hidden by the same trick") << QByteArray(
        "<?xml version='1.0' encoding='UTF&#45;7'?>"
        "+ADw-+ACE-DOCTYPE a +AFs-+ADw-+ACE-ATTLIST a x CDATA 'y'+AD4-+AF0-+AD4-"
        "<a/>") << notPlain;
    QTest::newRow("any '&' in the encoding")
        << QByteArray("<?xml version='1.0' encoding='UTF-8&amp;'?><a/>") << notPlain;
    QTest::newRow("an encoding name of spaces")
        << QByteArray("<?xml version='1.0' encoding=' UTF-8'?><a/>") << notPlain;
    QTest::newRow("UTF-16 declaration that never closes, 4 MiB")
        << openUtf16Declaration(4 * MiB) << malformed;
    QTest::newRow("UTF-16 declaration that never closes, one encoding, 4 MiB")
        << utf16(QStringLiteral("<?xml version='1.0' encoding='UTF-16LE'") + QString(2 * MiB, u' '))
        << malformed;
    QTest::newRow("a declaration cut off")
        << QByteArray("<?xml version='1.0' encoding='UTF-8") << malformed;
    QTest::newRow("UTF-7 named") << QByteArray("<?xml version='1.0' encoding='UTF-7'?><a +AD0-/>")
                                 << notRead("UTF-7");
    QTest::newRow("EBCDIC named") << QByteArray("<?xml version='1.0' encoding='IBM037'?><a/>")
                                  << notRead("IBM037");
    QTest::newRow("EBCDIC bytes without a name")
        << QByteArray("\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E")
        << QStringLiteral("does not decode as UTF-8");
    QTest::newRow("UTF-16 named on a document in bytes")
        << QByteArray("<?xml version='1.0' encoding='UTF-16LE'?><a/>") << notRead("UTF-16LE");
    QTest::newRow("UTF-8 named on a document in UTF-16")
        << utf16(QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><a/>")) << notRead("UTF-8");
    QTest::newRow("UTF-16BE named on a little-endian document")
        << utf16(QStringLiteral("<?xml version='1.0' encoding='UTF-16BE'?><a/>"))
        << notRead("UTF-16BE");
    QTest::newRow("a long name, quoted cut")
        << "<?xml version='1.0' encoding='" + QByteArray(100000, 'A') + "'?><a/>"
        << QStringLiteral("declares the encoding %1... (100000 characters), which is not read")
               .arg(QString(64, u'A'));
    QTest::newRow("UTF-8 that does not decode")
        << QByteArray("<a v='\xC3\x28'/>") << QStringLiteral("does not decode as UTF-8");
    QTest::newRow("US-ASCII named on a byte over 127")
        << QByteArray("<?xml version='1.0' encoding='US-ASCII'?><a v='\xC3\xA9'/>")
        << QStringLiteral("does not decode as US-ASCII");
    QTest::newRow("UTF-16 cut in a character") << utf16(QStringLiteral("<a/>")) + QByteArray(1, ' ')
                                               << QStringLiteral("does not decode as UTF-16LE");
    QTest::newRow("UTF-16 with a lone surrogate")
        << utf16(QStringLiteral("<a v='") + QChar(0xD800) + QStringLiteral("'/>"))
        << QStringLiteral("does not decode as UTF-16LE");
    QTest::newRow("UTF-32 beyond the last character") << QByteArray(
        "\xFF\xFE\0\0<\0\0\0\0\0\x11\0", 12) << QStringLiteral("does not decode as UTF-32LE");
    QTest::newRow("257 attributes") << withAttributes(257).toUtf8() << tooMany;
    QTest::newRow("257 attributes in UTF-16, counted by character")
        << utf16(withAttributes(257, QStringLiteral("\u0122"))) << tooMany;
    QTest::newRow("257 attributes after a declaration that holds '?'")
        << "<?xml version='1.0' encoding='UTF-8'?>" + withAttributes(257).toUtf8() << tooMany;
    QTest::newRow("a million attributes in an element that never closes")
        << "<a" + QByteArray(" x=''").repeated(1000000) << tooMany;
    QTest::newRow("65 levels") << nested(65).toUtf8() << QStringLiteral("nested deeper than 64");
    QTest::newRow("an empty element on the 65th level")
        << QStringLiteral("<a>").repeated(64).append(QStringLiteral("<b/>")).toUtf8()
        << QStringLiteral("nested deeper than 64");
    QTest::newRow("a document type declaration")
        << QByteArray("<!DOCTYPE a [<!ATTLIST a x CDATA 'y'>]><a/>") << type;
    QTest::newRow("a document type declaration in UTF-32")
        << utf32(QStringLiteral("<!DOCTYPE a><a/>"), false) << type;
    QTest::newRow("16 MiB and a byte")
        << withAttributes(1).toUtf8() + QByteArray(16 * MiB + 1 - withAttributes(1).size(), ' ')
        << QStringLiteral("larger than 16777216 bytes");
}

void TestXXmlInput::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);

    const XXmlInput input(bytes, bounds());
    QVERIFY(!input.isAccepted());
    QCOMPARE(input.refusal(), refusal);
    QVERIFY(input.text().isEmpty());
}

void TestXXmlInput::device_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("part"); // 0: a buffer
    QTest::addColumn<QString>("refusal");

    const QByteArray document = withAttributes(200).toUtf8();
    QTest::newRow("a buffer") << document << qsizetype(0) << QString();
    QTest::newRow("a pipe delivering 7 bytes at a time") << document << qsizetype(7) << QString();
    QTest::newRow("a pipe delivering 64 KiB and a byte at a time")
        << document + QByteArray(MiB, ' ') << qsizetype(64 * 1024 + 1) << QString();
    const QByteArray over = document + QByteArray(16 * MiB + 1 - document.size(), ' ');
    QTest::newRow("a buffer of 16 MiB and a byte")
        << over << qsizetype(0) << QStringLiteral("larger than 16777216 bytes");
    QTest::newRow("a pipe of 16 MiB and a byte")
        << over << qsizetype(MiB) << QStringLiteral("larger than 16777216 bytes");
}

void TestXXmlInput::device()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, part);
    QFETCH(QString, refusal);

    // Read from where the device stands.
    const QByteArray skipped = "skipped";
    const QByteArray data = skipped + bytes;
    std::unique_ptr<QIODevice> device;
    if (part == 0) {
        auto *buffer = new QBuffer;
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        device.reset(buffer);
    } else {
        device = std::make_unique<ChunkedDevice>(data, part);
    }
    QCOMPARE(device->read(skipped.size()), skipped);

    const XXmlInput input(device.get(), bounds());
    QCOMPARE(input.refusal(), refusal);
    if (refusal.isEmpty())
        QCOMPARE(input.text(), QString::fromUtf8(bytes));
    if (part > 0 && refusal.isEmpty())
        QCOMPARE(static_cast<ChunkedDevice *>(device.get())->waits(), (data.size() - 1) / part);
}

QTEST_GUILESS_MAIN(TestXXmlInput)
#include "tst_xxmlinput.moc"
