/*
 * Converts KVM packets to and from their fixed-size wire form, and splits and joins clipboard
 * messages that do not fit one body. The layout tables describe where each clipboard form keeps
 * its fields, and layoutOf selects one by message type and kind; a null result is how the other
 * methods learn that a packet has no such form. The bytes of a whole form lie outside the body in
 * m_buffer, which owns them, while the body only repeats their address. fragment and reassemble
 * undo each other and rely on the same table entry.
 */
#include "lvkvmpacket.h"

#include <QtEndian>
#include <QDebug>

#include <cstring>

namespace {

// Offsets count from the start of the body, where the kind is at 0 and a reserved field at 4. They
// must agree with the record structs in the header.
struct ChunkLayout
{
    quint32 chunkKind;
    quint32 wholeKind;
    int tagSize; // 0, 4 or 8 bytes at body offset 8
    int lengthOffset;
    int payloadOffset;
    int wholeSizeOffset;
    int addressOffset;
    quint32 capacity;
};

// The capacity is what the body has left after the payload offset: 262112 - 16 = 262096 here,
// 262112 - 20 = 262092 for the 64-bit tag and 262112 - 12 = 262100 without a tag.
constexpr ChunkLayout Tag32Layout{ClipboardFile::Tag32Chunk, ClipboardFile::Tag32Whole, 4, 12, 16,
    12, 16, ClipboardFile::Tag32Capacity};
// The whole form has four unused bytes at 20, which keep the pointer at 24 aligned to 8.
constexpr ChunkLayout Tag64Layout{ClipboardFile::Tag64Chunk, ClipboardFile::Tag64Whole, 8, 16, 20,
    16, 24, ClipboardFile::Tag64Capacity};
constexpr ChunkLayout OtherLayout{
    ClipboardOther::Chunk, ClipboardOther::Whole, 0, 8, 12, 8, 16, ClipboardOther::ChunkCapacity};

// The layout of a whole form (whole = true) or a chunk form of the given type and kind.
const ChunkLayout *layoutOf(quint32 type, quint32 kind, bool whole)
{
    // A kind matches only in the form asked for: type 3 with kind 4 finds Tag32Layout as a chunk,
    // but gives null as a whole form.
    if (type == LvKvmPacket::ClipboardFileMessage) {
        if (kind == (whole ? Tag32Layout.wholeKind : Tag32Layout.chunkKind))
            return &Tag32Layout;
        if (kind == (whole ? Tag64Layout.wholeKind : Tag64Layout.chunkKind))
            return &Tag64Layout;
    } else if (type == LvKvmPacket::ClipboardOtherMessage) {
        if (kind == (whole ? OtherLayout.wholeKind : OtherLayout.chunkKind))
            return &OtherLayout;
    }
    return nullptr;
}

template <typename T>
T readLe(const char *at)
{
    return qFromLittleEndian<T>(at);
}

template <typename T>
void writeLe(char *at, T value)
{
    qToLittleEndian<T>(value, at);
}

constexpr size_t AddressSize = 8;
static_assert(sizeof(char *) == AddressSize);

} // namespace

ClipboardFile::ClipboardFile()
{
    // Clears the union too, so whichever form is used next starts with length 0 or a null buffer.
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
}

char *ClipboardFile::wholeBuffer() const
{
    // The kind must be tested first, because in a chunk form the same bytes are payload and not an
    // address.
    if (kind == Tag32Whole)
        return tag32Whole.buffer;
    if (kind == Tag64Whole)
        return tag64Whole.buffer;
    return nullptr;
}

void ClipboardFile::releaseBuffer()
{
    // Deleting null does nothing, and the address is cleared afterwards, so a second call has no
    // effect.
    delete[] wholeBuffer();
    if (kind == Tag32Whole)
        tag32Whole.buffer = nullptr;
    else if (kind == Tag64Whole)
        tag64Whole.buffer = nullptr;
}

ClipboardOther::ClipboardOther()
{
    // Kind 0 is Chunk, so a new record is an empty chunk until the caller sets the kind.
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
}

char *ClipboardOther::wholeBuffer() const
{
    return kind == Whole ? whole.buffer : nullptr;
}

void ClipboardOther::releaseBuffer()
{
    if (kind != Whole)
        return;
    delete[] whole.buffer;
    whole.buffer = nullptr;
}

LvKvmPacket::LvKvmPacket() = default;

LvKvmPacket::LvKvmPacket(quint16 id, quint32 type, quint32 flags)
    : m_id(id), m_type(type), m_flags(flags)
{
    std::memset(m_body, 0, sizeof(m_body));
}

LvKvmPacket::~LvKvmPacket() = default;

const ClipboardFile *LvKvmPacket::clipboardFile() const
{
    // Works because the body is 8-byte aligned and exactly as large as the record. The pointer is
    // valid only as long as the packet.
    return reinterpret_cast<const ClipboardFile *>(m_body);
}

const ClipboardOther *LvKvmPacket::clipboardOther() const
{
    return reinterpret_cast<const ClipboardOther *>(m_body);
}

quint32 LvKvmPacket::kind() const
{
    return readLe<quint32>(m_body);
}

void LvKvmPacket::setCrossBorderBody(quint8 location, quint32 sequence, double position)
{
    std::memset(m_body, 0, sizeof(m_body));
    m_body[0] = char(location);
    quint64 bits;
    // Copies the bits of the double into an integer, so that it can be written in little-endian
    // order like the other fields.
    std::memcpy(&bits, &position, sizeof(bits));
    writeLe<quint64>(m_body + 8, bits);
    writeLe<quint32>(m_body + 16, sequence);
}

quint8 LvKvmPacket::crossBorderLocation() const
{
    return quint8(m_body[0]);
}

double LvKvmPacket::crossBorderPosition() const
{
    const quint64 bits = readLe<quint64>(m_body + 8);
    double position;
    std::memcpy(&position, &bits, sizeof(position));
    return position;
}

quint32 LvKvmPacket::crossBorderSequence() const
{
    return readLe<quint32>(m_body + 16);
}

void LvKvmPacket::setAcknowledgementBody(bool accepted, quint32 sequence)
{
    std::memset(m_body, 0, sizeof(m_body));
    writeLe<quint32>(m_body, accepted ? 1 : 0);
    writeLe<quint32>(m_body + 4, sequence);
}

bool LvKvmPacket::acknowledgementAccepted() const
{
    return readLe<quint64>(m_body) & 1;
}

quint32 LvKvmPacket::acknowledgementSequence() const
{
    // Both fields are read as one 64-bit number: accepted with sequence 7 is 0x0000000700000001,
    // whose low bit is the answer and whose upper half is 7.
    return quint32(readLe<quint64>(m_body) >> 32);
}

void LvKvmPacket::setRecord(const ClipboardFile &record)
{
    std::memcpy(m_body, &record, sizeof(m_body));
    // Must follow the copy, since adoptBuffer reads the kind from the body.
    adoptBuffer(record.wholeBuffer());
}

void LvKvmPacket::setRecord(const ClipboardOther &record)
{
    std::memcpy(m_body, &record, sizeof(m_body));
    adoptBuffer(record.wholeBuffer());
}

void LvKvmPacket::adoptBuffer(char *buffer)
{
    // If the packet's type does not fit the record, the buffer is not taken and stays with the
    // caller.
    if (addressOffset() < 0)
        buffer = nullptr;
    m_buffer.reset(buffer);
}

int LvKvmPacket::addressOffset() const
{
    const ChunkLayout *layout = layoutOf(m_type, kind(), true);
    return layout ? layout->addressOffset : -1;
}

quint32 LvKvmPacket::wholeSize() const
{
    const ChunkLayout *layout = layoutOf(m_type, kind(), true);
    return layout && m_buffer ? readLe<quint32>(m_body + layout->wholeSizeOffset) : 0;
}

void LvKvmPacket::copyTo(char *wire) const
{
    // The fields lie at 0, 2, 4, 8 and 12, and two zero bytes at 14 fill the header up to 16.
    // copyFrom reads the same offsets.
    writeLe<quint16>(wire, m_version);
    writeLe<quint16>(wire + 2, m_id);
    writeLe<quint32>(wire + 4, m_type);
    writeLe<quint32>(wire + 8, m_flags);
    writeLe<quint16>(wire + 12, m_fragmentIndex);
    writeLe<quint16>(wire + 14, 0);
    std::memcpy(wire + HeaderSize, m_body, sizeof(m_body));
    // An address means nothing to the peer and would show our memory layout.
    if (const int at = addressOffset(); at >= 0)
        std::memset(wire + HeaderSize + at, 0, AddressSize);
}

void LvKvmPacket::copyFrom(const char *wire)
{
    m_buffer.reset();
    m_version = readLe<quint16>(wire);
    m_id = readLe<quint16>(wire + 2);
    m_type = readLe<quint32>(wire + 4);
    m_flags = readLe<quint32>(wire + 8);
    m_fragmentIndex = readLe<quint16>(wire + 12);
    // addressOffset looks at m_type and the body, so both must be filled in before the slot can be
    // found.
    std::memcpy(m_body, wire + HeaderSize, sizeof(m_body));
    // A peer-written address must never be read or freed.
    if (const int at = addressOffset(); at >= 0)
        std::memset(m_body + at, 0, AddressSize);
}

bool LvKvmPacket::needsFragmentation() const
{
    // True for a whole form of any size, even one that fits a single chunk, because its data is
    // not in the body.
    return addressOffset() >= 0;
}

bool LvKvmPacket::isFragment() const
{
    // The first of several pieces has the flag and index 0, the last has an index but no flag. A
    // message in one piece has neither and counts as an ordinary packet.
    return (m_flags & MoreFragments) || m_fragmentIndex != 0;
}

bool LvKvmPacket::hasMoreFragments() const
{
    return m_flags & MoreFragments;
}

quint32 LvKvmPacket::chunkCapacity(quint32 type, quint32 kind)
{
    if (const ChunkLayout *layout = layoutOf(type, kind, false))
        return layout->capacity;
    if (const ChunkLayout *layout = layoutOf(type, kind, true))
        return layout->capacity;
    return 0;
}

QList<LvKvmPacketPtr> LvKvmPacket::fragment(const LvKvmPacket &packet)
{
    const ChunkLayout *layout = layoutOf(packet.m_type, packet.kind(), true);
    if (!layout) {
        qWarning().noquote()
            << "[FAIL] Packet fragmentation is not supported for this packet type.";
        return {};
    }
    const quint32 total = readLe<quint32>(packet.m_body + layout->wholeSizeOffset);
    const char *source = packet.m_buffer.get();
    QList<LvKvmPacketPtr> fragments;
    // Size 0 gives an empty list without a warning here.
    if (total == 0)
        return fragments;
    if (!source) {
        // A whole form copied from the wire has no data to split.
        qWarning().noquote()
            << "[FAIL] Packet fragmentation is not supported for this packet type.";
        return {};
    }
    // Rounds up, in 64 bits so that the sum cannot wrap. For 600000 bytes at capacity 262100 it
    // gives 3 pieces, of 262100, 262100 and 75800 bytes.
    fragments.reserve(int((quint64(total) + layout->capacity - 1) / layout->capacity));
    quint32 sent = 0;
    while (sent < total) {
        const quint32 chunk = qMin(total - sent, layout->capacity);
        auto piece = LvKvmPacketPtr::create();
        LvKvmPacket &p = *piece;
        p.m_id = packet.m_id;
        p.m_type = packet.m_type;
        p.m_flags = sent + chunk < total ? quint32(MoreFragments) : 0u;
        // Fits 16 bits: the largest 32-bit size needs 16388 pieces even at the smallest capacity,
        // 262092.
        p.m_fragmentIndex = quint16(fragments.size());
        // Only the named fields and the payload are written; everything else is zero.
        char *body = p.m_body;
        std::memset(body, 0, layout->payloadOffset);
        writeLe<quint32>(body, layout->chunkKind);
        if (layout->tagSize)
            std::memcpy(body + 8, packet.m_body + 8, layout->tagSize);
        writeLe<quint32>(body + layout->lengthOffset, chunk);
        std::memcpy(body + layout->payloadOffset, source + sent, chunk);
        // LvKvmPacketPtr::create() without arguments leaves the body uninitialised, so the rest
        // must be cleared or old memory would go out on the wire.
        std::memset(
            body + layout->payloadOffset + chunk, 0, BodySize - layout->payloadOffset - chunk);
        fragments.append(piece);
        sent += chunk;
    }
    return fragments;
}

LvKvmPacketPtr LvKvmPacket::reassemble(const QList<LvKvmPacketPtr> &packets, qint64 maxSize)
{
    if (packets.isEmpty())
        return {};
    const LvKvmPacket &first = *packets.first();
    for (qsizetype i = 0; i < packets.size(); ++i) {
        const LvKvmPacket &p = *packets.at(i);
        if (p.m_id != first.m_id || p.m_type != first.m_type) {
            qWarning().noquote() << "[FAIL] Packet IDs or types not matched";
            return {};
        }
        const bool last = i == packets.size() - 1;
        if (last && p.hasMoreFragments()) {
            qWarning().noquote() << "[FAIL] The MF flag of the last packet is set";
            return {};
        }
        if (!last && !p.hasMoreFragments()) {
            qWarning().noquote() << "[FAIL] The MF flag is not set for a non-final packet";
            return {};
        }
    }
    const ChunkLayout *layout = layoutOf(first.m_type, first.kind(), false);
    if (!layout) {
        qWarning().noquote() << "[FAIL] Packet reassembly is not supported for this packet type.";
        return {};
    }
    // The lengths are checked and summed before anything is allocated, so the copy loop below can
    // rely on them.
    qint64 total = 0;
    for (const LvKvmPacketPtr &p : packets) {
        const quint32 length = readLe<quint32>(p->m_body + layout->lengthOffset);
        // A longer length would make the copy read beyond the end of the body.
        if (length > layout->capacity) {
            qWarning().noquote() << "[FAIL] Packet fragment length out of range";
            return {};
        }
        total += length;
    }
    if (total > maxSize || total > qint64(UINT32_MAX)) {
        qWarning().noquote() << "[FAIL] Packet reassembly exceeds the maximum message size"
                             << total;
        return {};
    }

    // Keeps the id and type but sets no flags and leaves the index at 0, so isFragment() is false
    // for the result.
    auto joined = LvKvmPacketPtr::create(first.m_id, first.m_type, 0);
    std::unique_ptr<char[]> buffer(new char[qMax<qint64>(total, 1)]);
    char *at = buffer.get();
    for (const LvKvmPacketPtr &p : packets) {
        const quint32 length = readLe<quint32>(p->m_body + layout->lengthOffset);
        std::memcpy(at, p->m_body + layout->payloadOffset, length);
        at += length;
    }
    char *body = joined->m_body;
    writeLe<quint32>(body, layout->wholeKind);
    if (layout->tagSize)
        std::memcpy(body + 8, first.m_body + 8, layout->tagSize);
    writeLe<quint32>(body + layout->wholeSizeOffset, quint32(total));
    // The record view reaches the data through this address, while m_buffer owns it; moving the
    // unique_ptr does not change the address. Code that reads the record must not free it.
    char *address = buffer.get();
    std::memcpy(body + layout->addressOffset, &address, sizeof(address));
    joined->m_buffer = std::move(buffer);
    return joined;
}
