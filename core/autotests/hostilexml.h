#pragma once

#include <QByteArray>
#include <QString>

// XML documents that a reader of outside XML must refuse, or still read, in the shapes the tests
// of those readers share.
namespace HostileXml {

// The text in UTF-16, little-endian, with a byte order mark.
inline QByteArray utf16(const QString &text)
{
    return QByteArray("\xFF\xFE")
        + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// The text in UTF-16, big-endian, with a byte order mark.
inline QByteArray utf16be(const QString &text)
{
    QByteArray bytes("\xFE\xFF");
    for (const QChar c : text)
        bytes += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xFF));
    return bytes;
}

// The text in UTF-32, with a byte order mark; characters of the basic plane only.
inline QByteArray utf32(const QString &text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\0\0\xFE\xFF", 4) : QByteArray("\xFF\xFE\0\0", 4);
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        const char unit[] = {bigEndian ? '\0' : low, bigEndian ? '\0' : high,
            bigEndian ? high : '\0', bigEndian ? low : '\0'};
        bytes += QByteArray(unit, 4);
    }
    return bytes;
}

// An XML declaration in UTF-16 that never closes: `<?xml` and ` encoding="UTF-16LE"` over and
// over, to about `bytes` bytes.
inline QByteArray openUtf16Declaration(qsizetype bytes)
{
    const QString repeat = QStringLiteral(" encoding=\"UTF-16LE\"");
    return utf16(QStringLiteral("<?xml") + repeat.repeated(bytes / 2 / repeat.size()));
}

// A declaration that spells UTF-7 with a character reference, and an element with `count`
// attributes whose "=" is written as UTF-7 writes it.
inline QByteArray referencedUtf7(int count, const QByteArray &root)
{
    QByteArray element = "<" + root;
    for (int i = 0; i < count; ++i)
        element += " x" + QByteArray::number(i) + "+AD0-''";
    return "<?xml version=\"1.0\" encoding=\"UTF&#45;7\"?>" + element + "/>";
}

} // namespace HostileXml
