#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QLocale>
#include <QString>
#include <QtEndian>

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

// A Qt resource file (the binary form rcc writes, version 2) holding one file, `name` at its
// root, zlib-compressed, whose header says it unpacks to `claimed` bytes: a pack whose file
// unpacks to far more than the pack's size, as a small file of repeated bytes does, or one whose
// header claims more or less than its stream holds. `cut` bytes off the stream's end leave a
// stream that does not unpack.
// A resource pack holding one file of already packed data; flags as rcc writes them (0x01 zlib,
// 0x04 zstd).
inline QByteArray resourcePackOf(const QString &name, const QByteArray &packed, quint16 flags)
{
    const auto be16 = [](QByteArray *out, quint16 value) {
        char bytes[2];
        qToBigEndian(value, bytes);
        out->append(bytes, 2);
    };
    const auto be32 = [](QByteArray *out, quint32 value) {
        char bytes[4];
        qToBigEndian(value, bytes);
        out->append(bytes, 4);
    };
    QByteArray names;
    be16(&names, quint16(name.size()));
    be32(&names, qt_hash(name));
    for (const QChar c : name)
        be16(&names, c.unicode());

    QByteArray data;
    be32(&data, quint32(packed.size()));
    data += packed;

    // The root folder and the file, each: name offset, flags, then the folder's child count and
    // first child or the file's territory, language and data offset, then the time.
    QByteArray tree;
    be32(&tree, 0);
    be16(&tree, 0x02);
    be32(&tree, 1);
    be32(&tree, 1);
    tree += QByteArray(8, '\0');
    be32(&tree, 0);
    be16(&tree, flags);
    be16(&tree, quint16(QLocale::AnyTerritory));
    be16(&tree, quint16(QLocale::C));
    be32(&tree, 0);
    tree += QByteArray(8, '\0');

    constexpr quint32 HeaderSize = 20;
    QByteArray pack("qres");
    be32(&pack, 2);
    be32(&pack, HeaderSize);
    be32(&pack, HeaderSize + quint32(tree.size()));
    be32(&pack, HeaderSize + quint32(tree.size() + data.size()));
    return pack + tree + data + names;
}

// A zlib resource whose header claims `claimed` bytes, its stream cut by `cut` bytes.
inline QByteArray resourcePack(
    const QString &name, const QByteArray &content, quint32 claimed, qsizetype cut = 0)
{
    QByteArray packed = qCompress(content);
    qToBigEndian(claimed, packed.data());
    packed.chop(cut);
    return resourcePackOf(name, packed, 0x01);
}

// A zstd resource of one frame that stores the content (under 256 bytes) as it is and claims
// `claimed` bytes (under 256), after a skippable frame when asked.
inline QByteArray zstdResourcePack(
    const QString &name, const QByteArray &content, quint8 claimed, bool skippableFirst = false)
{
    QByteArray frames;
    if (skippableFirst)
        frames += QByteArray::fromHex("502a4d1804000000") + QByteArray("skip");
    // Magic, a single segment with a one-byte content size, then one last raw block.
    frames += QByteArray::fromHex("28b52ffd20");
    frames += char(claimed);
    const quint32 block = (quint32(content.size()) << 3) | 1;
    frames += char(block & 0xff);
    frames += char((block >> 8) & 0xff);
    frames += char((block >> 16) & 0xff);
    frames += content;
    return resourcePackOf(name, frames, 0x04);
}

} // namespace HostileXml
