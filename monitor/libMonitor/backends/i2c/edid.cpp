/*
 * Extracts a monitor's identity from the EDID base block. The header and checksum are verified
 * before any field is set, so a rejected block returns the default, invalid identity.
 */
#include "edid.h"

namespace {

constexpr int BlockSize = 128;
constexpr int DescriptorOffsets[] = {54, 72, 90, 108};
constexpr quint8 NameTag = 0xFC;
constexpr quint8 SerialTag = 0xFF;

// The text of a display descriptor: up to 13 bytes, ended by a line feed, padded with spaces.
QString descriptorText(const QByteArray &block, int offset)
{
    QByteArray text = block.mid(offset + 5, 13);
    const qsizetype end = text.indexOf('\n');
    if (end >= 0)
        text.truncate(end);
    return QString::fromLatin1(text).trimmed();
}

} // namespace

EdidIdentity EdidIdentity::parse(const QByteArray &edid)
{
    EdidIdentity id;
    static const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
    if (edid.size() < BlockSize || !edid.startsWith(header))
        return id;
    quint8 sum = 0;
    // The 8-bit sum wraps on purpose: a correct block adds up to 0 modulo 256.
    for (int i = 0; i < BlockSize; ++i)
        sum += quint8(edid.at(i));
    if (sum != 0)
        return id;
    const auto at = [&](int i) { return quint8(edid.at(i)); };
    id.valid = true;
    const int packed = at(8) << 8 | at(9);
    // Three 5-bit letters, 1 for A, are packed from the top down: 0x6892 gives 26, 4, 18, which is
    // "ZDR".
    for (const int shift : {10, 5, 0}) {
        const int letter = (packed >> shift) & 0x1F;
        id.manufacturer.append(
            letter >= 1 && letter <= 26 ? QChar(u'A' + letter - 1) : QChar(u'?'));
    }
    // The low byte comes first here, unlike in the manufacturer field above.
    id.productCode = at(10) | at(11) << 8;
    const quint32 number
        = quint32(at(12)) | quint32(at(13)) << 8 | quint32(at(14)) << 16 | quint32(at(15)) << 24;
    for (const int offset : DescriptorOffsets) {
        // Display descriptors start with two zero bytes; detailed timings do not.
        if (at(offset) != 0 || at(offset + 1) != 0)
            continue;
        // The first non-empty descriptor of a kind wins; later ones do not replace it.
        if (at(offset + 3) == NameTag && id.name.isEmpty())
            id.name = descriptorText(edid, offset);
        else if (at(offset + 3) == SerialTag && id.serial.isEmpty())
            id.serial = descriptorText(edid, offset);
    }
    if (id.serial.isEmpty() && number != 0)
        id.serial = QString::number(number);
    return id;
}
