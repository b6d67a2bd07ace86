#pragma once

#include "lvshared_export.h"

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QtGlobal>

#include <cstddef>
#include <memory>

// The records are copied byte for byte into packet bodies, whose integers are little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "KVM records assume a little-endian host");

// A clipboard-file message: chunk forms travel, whole forms (a heap buffer) exist only in memory.
// Made zero-filled; the kinds other than 4, 5, 7 and 8 belong to the platform's file layer.
struct LVSHARED_EXPORT ClipboardFile
{
    enum Kind : quint32 {
        Tag32Chunk = 4,
        Tag32Whole = 5,
        Tag64Chunk = 7,
        Tag64Whole = 8,
    };
    static constexpr quint32 Tag32Capacity = 262096;
    static constexpr quint32 Tag64Capacity = 262092;

    struct Tag32ChunkForm
    {
        quint32 tag;
        quint32 length;
        char payload[Tag32Capacity];
    };
    struct Tag32WholeForm
    {
        quint32 tag;
        quint32 size;
        char *buffer;
    };
    struct Tag64ChunkForm
    {
        quint64 tag;
        quint32 length;
        char payload[Tag64Capacity];
    };
    struct Tag64WholeForm
    {
        quint64 tag;
        quint32 size;
        quint32 unused;
        char *buffer;
    };

    ClipboardFile();

    // The heap buffer of a whole form (delete[]), null for other kinds.
    char *wholeBuffer() const;
    // Frees the whole form's buffer and clears its address.
    void releaseBuffer();

    quint32 kind;
    quint32 reserved;
    union {
        Tag32ChunkForm tag32Chunk;
        Tag32WholeForm tag32Whole;
        Tag64ChunkForm tag64Chunk;
        Tag64WholeForm tag64Whole;
        char raw[262104];
    };
};

// A clipboard message of other data (the serialised clipboard). Made zero-filled.
struct LVSHARED_EXPORT ClipboardOther
{
    enum Kind : quint32 {
        Chunk = 0,
        Whole = 1,
    };
    static constexpr quint32 ChunkCapacity = 262100;

    struct ChunkForm
    {
        quint32 length;
        char payload[ChunkCapacity];
    };
    struct WholeForm
    {
        quint32 size;
        quint32 unused;
        char *buffer;
    };

    ClipboardOther();

    char *wholeBuffer() const;
    void releaseBuffer();

    quint32 kind;
    quint32 reserved;
    union {
        ChunkForm chunk;
        WholeForm whole;
        char raw[262104];
    };
};

static_assert(sizeof(ClipboardFile) == 262112);
static_assert(sizeof(ClipboardOther) == 262112);
static_assert(offsetof(ClipboardFile, tag32Chunk.length) == 12);
static_assert(offsetof(ClipboardFile, tag32Chunk.payload) == 16);
static_assert(offsetof(ClipboardFile, tag32Whole.buffer) == 16);
static_assert(offsetof(ClipboardFile, tag64Chunk.length) == 16);
static_assert(offsetof(ClipboardFile, tag64Chunk.payload) == 20);
static_assert(offsetof(ClipboardFile, tag64Whole.size) == 16);
static_assert(offsetof(ClipboardFile, tag64Whole.buffer) == 24);
static_assert(offsetof(ClipboardOther, chunk.length) == 8);
static_assert(offsetof(ClipboardOther, chunk.payload) == 12);
static_assert(offsetof(ClipboardOther, whole.buffer) == 16);

class LvKvmPacket;
using LvKvmPacketPtr = QSharedPointer<LvKvmPacket>;

/*
 * One packet of the KVM link: a 16-byte little-endian header and a 262112-byte body, always
 * 262128 bytes on the wire.
 *
 * A whole form (type 3 kind 5 or 8, type 4 kind 1) points at a heap buffer. The packet owns and
 * frees only buffers handed to it here (setRecord, reassemble); wire bytes copied in never carry
 * an address: their address slot is zeroed and the packet owns nothing, so such a whole form has
 * no buffer (wholeBuffer() is null). Copying out zeroes the address slot as well.
 *
 * Not thread-safe; a packet is not changed once sent or emitted. Make packets with
 * LvKvmPacketPtr::create (one allocation with the control block).
 */
class LVSHARED_EXPORT LvKvmPacket
{
public:
    enum Type : quint32 {
        CrossBorderMessage = 1,
        CrossBorderAckMessage = 2,
        ClipboardFileMessage = 3,
        ClipboardOtherMessage = 4,
    };
    enum Flag : quint32 {
        MoreFragments = 0x1,
    };

    static constexpr int HeaderSize = 16;
    static constexpr int BodySize = 262112;
    static constexpr int WireSize = HeaderSize + BodySize;
    // The largest message a join accepts, and what the receiving side holds at most.
    static constexpr qint64 MaxMessageSize = 256 * 1024 * 1024;

    // Version 1, everything else 0; the body is left as it is (a reader fills it).
    LvKvmPacket();
    // A sender's packet: version 1, index 0, the body zero-filled.
    LvKvmPacket(quint16 id, quint32 type, quint32 flags);
    virtual ~LvKvmPacket();

    LvKvmPacket(const LvKvmPacket &) = delete;
    LvKvmPacket &operator=(const LvKvmPacket &) = delete;

    quint16 version() const { return m_version; }
    quint16 id() const { return m_id; }
    quint32 type() const { return m_type; }
    quint32 flags() const { return m_flags; }
    quint16 fragmentIndex() const { return m_fragmentIndex; }

    // The body as the given record (for type 3 or 4), read-only.
    const char *body() const { return m_body; }
    const ClipboardFile *clipboardFile() const;
    const ClipboardOther *clipboardOther() const;
    // The first field of a clipboard body.
    quint32 kind() const;

    // Cross-border body: location (one byte), position at 8, sequence at 16; the rest zero.
    void setCrossBorderBody(quint8 location, quint32 sequence, double position);
    quint8 crossBorderLocation() const;
    double crossBorderPosition() const;
    quint32 crossBorderSequence() const;

    // Acknowledgement body: accepted in bit 0, sequence at 4; the rest zero.
    void setAcknowledgementBody(bool accepted, quint32 sequence);
    bool acknowledgementAccepted() const;
    quint32 acknowledgementSequence() const;

    // Copies the record into the body; a whole form's buffer then belongs to the packet (the
    // record's address slot is left as it is; the caller frees only the record).
    void setRecord(const ClipboardFile &record);
    void setRecord(const ClipboardOther &record);

    // The whole form's buffer and size; null and 0 for anything else or a wire copy.
    const char *wholeBuffer() const { return m_buffer.get(); }
    quint32 wholeSize() const;

    // The 262128 wire bytes. copyTo zeroes a whole form's address slot; copyFrom drops any
    // buffer the packet owned and owns nothing afterwards.
    void copyTo(char *wire) const;
    void copyFrom(const char *wire);

    bool needsFragmentation() const;
    bool isFragment() const;
    bool hasMoreFragments() const;

    // Splits a whole form into its chunk forms, in sending order; empty on failure or size 0.
    static QList<LvKvmPacketPtr> fragment(const LvKvmPacket &packet);
    // Joins fragments in arrival order into one whole form; null (with a warning) on failure.
    // Lengths are summed in 64 bits and must not exceed maxSize.
    static LvKvmPacketPtr reassemble(
        const QList<LvKvmPacketPtr> &packets, qint64 maxSize = MaxMessageSize);

    // The payload capacity of the chunk form of a whole or chunk packet, 0 if it has none.
    static quint32 chunkCapacity(quint32 type, quint32 kind);

private:
    // Offset of the whole form's address slot in the body, or -1.
    int addressOffset() const;
    void adoptBuffer(char *buffer);

    quint16 m_version = 1;
    quint16 m_id = 0;
    quint32 m_type = 0;
    quint32 m_flags = 0;
    quint16 m_fragmentIndex = 0;
    std::unique_ptr<char[]> m_buffer;
    alignas(8) char m_body[BodySize];
};

Q_DECLARE_METATYPE(LvKvmPacketPtr)
