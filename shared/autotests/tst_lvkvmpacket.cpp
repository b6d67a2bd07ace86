/*
 * Checks the packet format and the splitting and joining of large messages without a network.
 * Packets are written to a wire array and read back, so layouts and messages are compared after a
 * real encoding. A whole message goes through fragment into chunk packets and comes back through
 * reassemble, called directly or by the receiver, which keeps fragments per id and signals the
 * result on the facade. Other tests cover the receiver's time window, its size limit and the
 * handling of buffer addresses found on the wire.
 */
#include "lvkvm.h"
#include "lvkvmpacket.h"
#include "lvkvmreassembler.h"

#include "logcapture.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace {

// The array starts as 0xAA, so a byte that copyTo leaves unwritten shows up as non-zero in the
// allZero checks.
QByteArray wireOf(const LvKvmPacket &packet)
{
    QByteArray wire(LvKvmPacket::WireSize, '\xAA');
    packet.copyTo(wire.data());
    return wire;
}

LvKvmPacketPtr fromWire(const QByteArray &wire)
{
    auto packet = LvKvmPacketPtr::create();
    packet->copyFrom(wire.constData());
    return packet;
}

// Repeatable xorshift bytes: a chunk that is left out or joined at the wrong place changes the
// comparison, which a constant fill could hide.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Xorshift stays at zero once its state is zero. The large start value keeps the state
    // non-zero for the seeds used here, which go up to 600,000.
    quint32 x = 2463534242u + quint32(seed);
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// A whole form packet of the given message type and whole kind holding `data`.
LvKvmPacketPtr wholePacket(
    quint16 id, quint32 type, quint32 kind, const QByteArray &data, quint64 tag = 0)
{
    auto packet = LvKvmPacketPtr::create(id, type, 0);
    // Empty data still gets a real address. The buffer is not freed here but goes to the packet
    // with the record.
    char *buffer = new char[qMax<qsizetype>(data.size(), 1)];
    std::memcpy(buffer, data.constData(), data.size());
    if (type == LvKvmPacket::ClipboardOtherMessage) {
        ClipboardOther record;
        record.kind = kind;
        record.whole.size = quint32(data.size());
        record.whole.buffer = buffer;
        packet->setRecord(record);
    } else {
        ClipboardFile record;
        record.kind = kind;
        // A kind other than Tag32Whole is filled in as the 64-bit tag form, so callers must pass
        // one of the two whole kinds for a file message.
        if (kind == ClipboardFile::Tag32Whole) {
            record.tag32Whole.tag = quint32(tag);
            record.tag32Whole.size = quint32(data.size());
            record.tag32Whole.buffer = buffer;
        } else {
            record.tag64Whole.tag = tag;
            record.tag64Whole.size = quint32(data.size());
            record.tag64Whole.buffer = buffer;
        }
        packet->setRecord(record);
    }
    return packet;
}

// A chunk fragment of ClipboardOther with a stated length (which may lie) and flags.
LvKvmPacketPtr otherChunk(quint16 id, quint32 flags, quint16 index, quint32 length,
    quint32 type = LvKvmPacket::ClipboardOtherMessage, quint32 kind = 0)
{
    // Writing the bytes by hand allows lengths, indexes and flags that do not fit together. The
    // header takes 16 bytes, with the id at 2, type at 4, flags at 8 and index at 12. The body
    // follows, with the kind at 0, the length at 8 and the data at 12.
    QByteArray wire(LvKvmPacket::WireSize, '\0');
    qToLittleEndian<quint16>(1, wire.data());
    qToLittleEndian<quint16>(id, wire.data() + 2);
    qToLittleEndian<quint32>(type, wire.data() + 4);
    qToLittleEndian<quint32>(flags, wire.data() + 8);
    qToLittleEndian<quint16>(index, wire.data() + 12);
    qToLittleEndian<quint32>(kind, wire.data() + 16);
    qToLittleEndian<quint32>(length, wire.data() + 16 + 8);
    // The fill stops at the capacity even if the stated length is larger: with 0xFFFFFFFF it
    // writes 262,100 bytes and stays inside the array.
    std::memset(wire.data() + 16 + 12, 'x', qMin<quint32>(length, ClipboardOther::ChunkCapacity));
    return fromWire(wire);
}

QByteArray hex(const QByteArray &bytes, int from, int count)
{
    return bytes.mid(from, count).toHex();
}

bool allZero(const QByteArray &bytes, qsizetype from)
{
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (bytes.at(i) != 0)
            return false;
    }
    return true;
}

} // namespace

class TestLvKvmPacket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goldenHeader();
    void goldenBodies_data();
    void goldenBodies();
    void fragmentation_data();
    void fragmentation();
    void join_data();
    void join();
    void receiveTwoFragments();
    void loneFinalFragmentExpires();
    void fragmentRearmsTimer();
    void dropThenSameIdCompletes();
    void trickledFragmentsAreBounded();
    void wireWholeFormOwnsNothing();
};

void TestLvKvmPacket::goldenHeader()
{
    LvKvmPacket packet(0x1234, 4, LvKvmPacket::MoreFragments);
    // The index is only set by fragmentation: take it from the wire.
    QByteArray wire = wireOf(packet);
    // Byte 12 is the fragment index, which the constructor does not take; patching the array gives
    // a header with all its fields set.
    qToLittleEndian<quint16>(2, wire.data() + 12);
    const LvKvmPacketPtr copy = fromWire(wire);
    QCOMPARE(copy->fragmentIndex(), quint16(2));
    const QByteArray again = wireOf(*copy);
    // Fields are little endian: id 0x1234 gives 3412, type 4 gives 04000000, the flag gives
    // 01000000 and index 2 gives 0200. The two bytes after the index stay zero.
    QCOMPARE(hex(again, 0, 16),
        QByteArray("0100341204000000010000000200"
                   "0000"));
    QVERIFY(allZero(again, 16));
    // A packet counts as a fragment if its flag is set or its index is not zero; the last fragment
    // of a message has the index alone.
    QVERIFY(copy->isFragment());
    QVERIFY(copy->hasMoreFragments());
}

void TestLvKvmPacket::goldenBodies_data()
{
    QTest::addColumn<LvKvmPacketPtr>("packet");
    QTest::addColumn<QByteArray>("bodyHex");

    auto crossBorder = LvKvmPacketPtr::create(1, LvKvmPacket::CrossBorderMessage, 0);
    // The setter takes location, sequence, position, but the wire order is location, position,
    // sequence. Zero bytes after the location put the double at body offset 8, where 0.25 is
    // 0x3FD0000000000000 in little endian order, and the sequence at 16.
    crossBorder->setCrossBorderBody(1, 7, 0.25);
    QTest::newRow("cross border 1, 0.25, 7") << crossBorder
                                             << QByteArray("0100000000000000"
                                                           "000000000000d03f"
                                                           "07000000");

    auto chunk0 = LvKvmPacket::fragment(
        *wholePacket(2, LvKvmPacket::ClipboardOtherMessage, ClipboardOther::Whole, "abc"));
    // value(0) gives a null pointer for an empty list, so a failed split is caught by the QVERIFY
    // in the test instead of reading past the list.
    QTest::newRow("chunk kind 0") << chunk0.value(0)
                                  << QByteArray("00000000"
                                                "00000000"
                                                "03000000"
                                                "616263");

    // The 64-bit tag sits at body offset 8, which moves the length to 16 and the data to 20. The
    // whole kind is turned into its chunk kind, 7, by the split.
    auto chunk7 = LvKvmPacket::fragment(*wholePacket(3, LvKvmPacket::ClipboardFileMessage,
        ClipboardFile::Tag64Whole, "hi", 0x1122334455667788ull));
    QTest::newRow("chunk kind 7") << chunk7.value(0)
                                  << QByteArray("07000000"
                                                "00000000"
                                                "8877665544332211"
                                                "02000000"
                                                "6869");

    auto ack = LvKvmPacketPtr::create(4, LvKvmPacket::CrossBorderAckMessage, 0);
    ack->setAcknowledgementBody(true, 0x2A);
    QTest::newRow("acknowledgement written") << ack
                                             << QByteArray("01000000"
                                                           "2a000000");
}

void TestLvKvmPacket::goldenBodies()
{
    QFETCH(LvKvmPacketPtr, packet);
    QFETCH(QByteArray, bodyHex);
    QVERIFY(packet);
    const QByteArray wire = wireOf(*packet);
    // Two hex digits stand for one byte, so half the string length is the body length, and the
    // bytes after it have to be zero.
    QCOMPARE(hex(wire, 16, int(bodyHex.size() / 2)), bodyHex);
    QVERIFY2(allZero(wire, 16 + bodyHex.size() / 2), "unnamed body bytes must be zero");
    QCOMPARE(hex(wire, 14, 2), QByteArray("0000"));

    const LvKvmPacketPtr read = fromWire(wire);
    QCOMPARE(wireOf(*read), wire);
    if (read->type() == LvKvmPacket::CrossBorderMessage) {
        QCOMPARE(read->crossBorderLocation(), quint8(1));
        QCOMPARE(read->crossBorderPosition(), 0.25);
        QCOMPARE(read->crossBorderSequence(), 7u);
    }
}

// The capacity depends on the form, since the fields in front of the data take their room from the
// same body: 12 + 262,100 and 20 + 262,092 both make 262,112. Several sizes sit right at the edge
// of one full chunk.
void TestLvKvmPacket::fragmentation_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<bool>("warns");

    const quint32 other = LvKvmPacket::ClipboardOtherMessage;
    const quint32 file = LvKvmPacket::ClipboardFileMessage;
    QTest::newRow("other 262100: one fragment")
        << other << quint32(ClipboardOther::Whole) << 262100 << QList<int>{262100} << false;
    QTest::newRow("other 262101: full chunk and one byte")
        << other << quint32(ClipboardOther::Whole) << 262101 << QList<int>{262100, 1} << false;
    // Two full chunks of 262,096 make 524,192, which leaves 75,808 for the last one.
    QTest::newRow("file kind 5 of 600000") << file << quint32(ClipboardFile::Tag32Whole) << 600000
                                           << QList<int>{262096, 262096, 75808} << false;
    QTest::newRow("file kind 8 of 262093")
        << file << quint32(ClipboardFile::Tag64Whole) << 262093 << QList<int>{262092, 1} << false;
    // An empty whole message and an unsupported packet both give an empty list; the warning tells
    // them apart.
    QTest::newRow("size 0: nothing, no warning")
        << other << quint32(ClipboardOther::Whole) << 0 << QList<int>{} << false;
    QTest::newRow("a chunk is not split")
        << other << quint32(ClipboardOther::Chunk) << 10 << QList<int>{} << true;
    QTest::newRow("a cross-border packet is not split")
        << quint32(LvKvmPacket::CrossBorderMessage) << 0u << 0 << QList<int>{} << true;
}

void TestLvKvmPacket::fragmentation()
{
    QFETCH(quint32, type);
    QFETCH(quint32, kind);
    QFETCH(int, size);
    QFETCH(QList<int>, lengths);
    QFETCH(bool, warns);

    const QByteArray data = pattern(size, size);
    // The first tag needs more than 32 bits, so cutting it to 32 bits on the way would be noticed.
    const quint64 tag = kind == ClipboardFile::Tag64Whole ? 0xA1B2C3D4E5F60718ull : 0xC0FFEEu;
    LvKvmPacketPtr whole;
    // The type has to be checked too, as the cross-border row also passes kind 0.
    if (kind == ClipboardOther::Chunk && type == LvKvmPacket::ClipboardOtherMessage) {
        whole = otherChunk(9, 0, 0, quint32(size));
    } else if (type == LvKvmPacket::CrossBorderMessage) {
        whole = LvKvmPacketPtr::create(9, type, 0);
        whole->setCrossBorderBody(0, 1, 0.5);
    } else {
        whole = wholePacket(9, type, kind, data, tag);
    }

    LogCapture log;
    const QList<LvKvmPacketPtr> fragments = LvKvmPacket::fragment(*whole);
    QCOMPARE(log.count(QStringLiteral(
                 "[FAIL] Packet fragmentation is not supported for this packet type.")),
        warns ? 1 : 0);
    QCOMPARE(fragments.size(), lengths.size());
    if (fragments.isEmpty())
        return;

    const bool isFile = type == LvKvmPacket::ClipboardFileMessage;
    // Indexes count from 0, and the flag is set on each fragment but the last, which is how the
    // joining side finds the end of the message.
    for (int i = 0; i < fragments.size(); ++i) {
        const LvKvmPacket &f = *fragments.at(i);
        QCOMPARE(f.id(), quint16(9));
        QCOMPARE(f.type(), type);
        QCOMPARE(f.fragmentIndex(), quint16(i));
        QCOMPARE(f.hasMoreFragments(), i < fragments.size() - 1);
        if (!isFile) {
            QCOMPARE(f.kind(), quint32(ClipboardOther::Chunk));
            QCOMPARE(f.clipboardOther()->chunk.length, quint32(lengths.at(i)));
        } else if (kind == ClipboardFile::Tag32Whole) {
            QCOMPARE(f.kind(), quint32(ClipboardFile::Tag32Chunk));
            QCOMPARE(f.clipboardFile()->tag32Chunk.tag, quint32(tag));
            QCOMPARE(f.clipboardFile()->tag32Chunk.length, quint32(lengths.at(i)));
        } else {
            QCOMPARE(f.kind(), quint32(ClipboardFile::Tag64Chunk));
            QCOMPARE(f.clipboardFile()->tag64Chunk.tag, tag);
            QCOMPARE(f.clipboardFile()->tag64Chunk.length, quint32(lengths.at(i)));
        }
    }

    // Over the wire and back: the join gives the same bytes, tag and whole kind.
    QList<LvKvmPacketPtr> received;
    // Packets read from the wire share no buffer with the sender, so the joined bytes can come
    // from the fragments alone.
    for (const LvKvmPacketPtr &f : fragments)
        received.append(fromWire(wireOf(*f)));
    const LvKvmPacketPtr joined = LvKvmPacket::reassemble(received);
    QVERIFY(joined);
    QCOMPARE(joined->kind(), kind);
    QCOMPARE(joined->wholeSize(), quint32(size));
    QCOMPARE(QByteArray(joined->wholeBuffer(), size), data);
    QVERIFY(!joined->isFragment());
    if (kind == ClipboardFile::Tag32Whole)
        QCOMPARE(joined->clipboardFile()->tag32Whole.tag, quint32(tag));
    if (kind == ClipboardFile::Tag64Whole)
        QCOMPARE(joined->clipboardFile()->tag64Whole.tag, tag);
}

// viaReceiver is false where the receiver would not pass the same list to the join: it keeps ids
// apart, waits while the flag is set, and joins as soon as a packet without the flag follows a
// held one. Those rows test reassemble alone.
void TestLvKvmPacket::join_data()
{
    QTest::addColumn<QList<LvKvmPacketPtr>>("packets");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("viaReceiver");

    const quint32 mf = LvKvmPacket::MoreFragments;
    const qint64 max = LvKvmPacket::MaxMessageSize;
    QTest::newRow("empty list") << QList<LvKvmPacketPtr>{} << max << QString() << false;
    QTest::newRow("ids differ") << QList{otherChunk(1, mf, 0, 5), otherChunk(2, 0, 1, 5)} << max
                                << QStringLiteral("[FAIL] Packet IDs or types not matched")
                                << false;
    QTest::newRow("types differ") << QList{otherChunk(1, mf, 0, 5),
        otherChunk(1, 0, 1, 5, LvKvmPacket::ClipboardFileMessage, 4)}
                                  << max << QStringLiteral("[FAIL] Packet IDs or types not matched")
                                  << true;
    QTest::newRow("last with MF") << QList{otherChunk(1, mf, 0, 5), otherChunk(1, mf, 1, 5)} << max
                                  << QStringLiteral("[FAIL] The MF flag of the last packet is set")
                                  << false;
    QTest::newRow("middle without MF")
        << QList{otherChunk(1, mf, 0, 5), otherChunk(1, 0, 1, 5), otherChunk(1, 0, 2, 5)} << max
        << QStringLiteral("[FAIL] The MF flag is not set for a non-final packet") << false;
    QTest::newRow("first is no chunk form")
        << QList{otherChunk(1, mf, 0, 5, LvKvmPacket::CrossBorderMessage),
               otherChunk(1, 0, 1, 5, LvKvmPacket::CrossBorderMessage)}
        << max << QStringLiteral("[FAIL] Packet reassembly is not supported for this packet type.")
        << true;
    QTest::newRow("length over capacity")
        << QList{otherChunk(1, mf, 0, ClipboardOther::ChunkCapacity + 1), otherChunk(1, 0, 1, 5)}
        << max << QStringLiteral("[FAIL] Packet fragment length out of range") << true;
    // Read as a signed 32-bit number this length would be -1 and would pass a check against the
    // capacity alone.
    QTest::newRow("length of 2^32-1")
        << QList{otherChunk(1, mf, 0, 0xFFFFFFFFu), otherChunk(1, 0, 1, 5)} << max
        << QStringLiteral("[FAIL] Packet fragment length out of range") << true;
    // Two chunks make 524,200 and fit under 600,000; the third brings the sum to 786,300.
    QTest::newRow("sum over the maximum")
        << QList{otherChunk(1, mf, 0, 262100), otherChunk(1, mf, 1, 262100),
               otherChunk(1, 0, 2, 262100)}
        << qint64(600000)
        << QStringLiteral("[FAIL] Packet reassembly exceeds the maximum message size") << true;
}

void TestLvKvmPacket::join()
{
    QFETCH(QList<LvKvmPacketPtr>, packets);
    QFETCH(qint64, maxSize);
    QFETCH(QString, warning);
    QFETCH(bool, viaReceiver);

    {
        // This scope ends the first capture before the receiver part starts its own, so each count
        // covers one join.
        LogCapture log;
        QVERIFY(!LvKvmPacket::reassemble(packets, maxSize));
        if (!warning.isEmpty())
            QCOMPARE(log.count(warning), 1);
        else
            QCOMPARE(log.messages().size(), 0);
    }
    if (!viaReceiver)
        return;

    LvKvm facade;
    LvKvmReassembler receiver(&facade);
    receiver.setMaxMessageSize(maxSize);
    QSignalSpy received(&facade, &LvKvm::packetReceived);
    QSignalSpy errors(&facade, &LvKvm::errorOccurred);
    LogCapture log;
    for (const LvKvmPacketPtr &p : packets)
        receiver.addFragment(p);
    QCOMPARE(received.count(), 0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<LvKvm::KvmError>(), LvKvm::InvalidPacket);
    QCOMPARE(log.count(QStringLiteral("[FAIL] fail to reassemble packets")), 1);
    // A failed join must also clear the entry, or the leftovers would mix with a later message of
    // the same id.
    QVERIFY(!receiver.hasEntry(1));
}

void TestLvKvmPacket::receiveTwoFragments()
{
    LvKvm facade;
    LvKvmReassembler receiver(&facade);
    QSignalSpy received(&facade, &LvKvm::packetReceived);
    const QByteArray data = pattern(262101, 3);
    const auto fragments = LvKvmPacket::fragment(
        *wholePacket(77, LvKvmPacket::ClipboardOtherMessage, ClipboardOther::Whole, data));
    QCOMPARE(fragments.size(), 2);

    receiver.addFragment(fromWire(wireOf(*fragments.at(0))));
    QVERIFY(receiver.hasEntry(77));
    QCOMPARE(received.count(), 0);
    receiver.addFragment(fromWire(wireOf(*fragments.at(1))));
    QCOMPARE(received.count(), 1);
    QVERIFY(!receiver.hasEntry(77));
    const auto joined = received.at(0).at(0).value<LvKvmPacketPtr>();
    QCOMPARE(joined->id(), quint16(77));
    QCOMPARE(joined->kind(), quint32(ClipboardOther::Whole));
    QCOMPARE(QByteArray(joined->clipboardOther()->whole.buffer, joined->wholeSize()), data);

    // A message that is not a fragment is not the receiver's business.
    receiver.addFragment(otherChunk(78, 0, 0, 5));
    QVERIFY(!receiver.hasEntry(78));
    QCOMPARE(received.count(), 1);
}

void TestLvKvmPacket::loneFinalFragmentExpires()
{
    LvKvm facade;
    LvKvmReassembler receiver(&facade);
    receiver.setWindow(50);
    QSignalSpy received(&facade, &LvKvm::packetReceived);
    QSignalSpy errors(&facade, &LvKvm::errorOccurred);
    LogCapture log;

    // Index 3 makes this a fragment and the missing flag makes it the last one. With nothing held
    // before it the message is not joined, so the entry waits for the 50 ms window to end and then
    // goes without a signal or a log line.
    receiver.addFragment(otherChunk(5, 0, 3, 10));
    QVERIFY(receiver.hasEntry(5));
    QTRY_VERIFY(!receiver.hasEntry(5));
    QCOMPARE(received.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(log.messages().size(), 0);

    // A later fragment of the expired id starts afresh and completes with its last one.
    receiver.addFragment(otherChunk(5, LvKvmPacket::MoreFragments, 0, 10));
    QCOMPARE(receiver.fragmentCount(5), 1);
    receiver.addFragment(otherChunk(5, 0, 1, 7));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).value<LvKvmPacketPtr>()->wholeSize(), 17u);
}

void TestLvKvmPacket::fragmentRearmsTimer()
{
    LvKvm facade;
    LvKvmReassembler receiver(&facade);
    receiver.setWindow(2000);
    receiver.addFragment(otherChunk(6, LvKvmPacket::MoreFragments, 0, 10));
    // More than 500 ms of the 2000 ms window must pass first. A value above 1500 after the next
    // fragment can then come from a restart alone.
    QTRY_VERIFY(receiver.remainingTime(6) < 1500);
    receiver.addFragment(otherChunk(6, LvKvmPacket::MoreFragments, 1, 10));
    QVERIFY2(receiver.remainingTime(6) > 1500, "a fragment before the last re-arms the window");
    QCOMPARE(receiver.fragmentCount(6), 2);
}

void TestLvKvmPacket::dropThenSameIdCompletes()
{
    LvKvm facade;
    LvKvmReassembler receiver(&facade);
    QSignalSpy received(&facade, &LvKvm::packetReceived);

    receiver.setWindow(30);
    receiver.addFragment(otherChunk(7, LvKvmPacket::MoreFragments, 0, 10));
    // Dropping removes the entry but leaves its 30 ms timer running, which is the situation the
    // rest of the test needs.
    receiver.dropFragments();
    QVERIFY(!receiver.hasEntry(7));

    // The restarted peer counts from the same id; its message must outlive the stale timer.
    receiver.setWindow(60000);
    receiver.addFragment(otherChunk(7, LvKvmPacket::MoreFragments, 0, 4));
    // The timers are children of the facade. Two exist now, the old one and that of the new entry;
    // once the count falls to 1 the old one has fired and is gone.
    QCOMPARE(facade.findChildren<QTimer *>().size(), 2);
    QTRY_COMPARE(facade.findChildren<QTimer *>().size(), 1);
    QVERIFY2(receiver.hasEntry(7), "the stale timer removed the new entry");
    receiver.addFragment(otherChunk(7, 0, 1, 4));
    QCOMPARE(received.count(), 1);
    // The sum is 4 + 4; with the dropped fragment still counted it would be 18.
    QCOMPARE(received.at(0).at(0).value<LvKvmPacketPtr>()->wholeSize(), 8u);
}

void TestLvKvmPacket::trickledFragmentsAreBounded()
{
    LvKvm facade;
    LvKvmReassembler receiver(&facade);
    // Room for three full fragments. The ones sent below state a length of 0, so a limit that
    // added up stated lengths would let through any number of them.
    receiver.setMaxMessageSize(3 * qint64(ClipboardFile::Tag64Capacity));
    QSignalSpy errors(&facade, &LvKvm::errorOccurred);
    LogCapture log;

    // Open messages of different ids, none ever finished.
    for (quint16 id = 1; id <= 3; ++id)
        receiver.addFragment(otherChunk(id, LvKvmPacket::MoreFragments, 0, 0));
    QCOMPARE(errors.count(), 0);
    receiver.addFragment(otherChunk(4, LvKvmPacket::MoreFragments, 0, 0));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<LvKvm::KvmError>(), LvKvm::InvalidPacket);
    QVERIFY(!receiver.hasEntry(4));

    // Room comes back when a held message ends.
    receiver.addFragment(otherChunk(1, 0, 1, 3));
    receiver.addFragment(otherChunk(4, LvKvmPacket::MoreFragments, 0, 0));
    QCOMPARE(errors.count(), 1);
    QVERIFY(receiver.hasEntry(4));
}

void TestLvKvmPacket::wireWholeFormOwnsNothing()
{
    // A whole form as a peer could send it, with size 1000 at body offset 8 and an address at 16.
    // An address has a meaning in the sending process alone, so reading must drop it, and the size
    // is then reported as 0.
    QByteArray wire(LvKvmPacket::WireSize, '\0');
    qToLittleEndian<quint16>(1, wire.data());
    qToLittleEndian<quint32>(LvKvmPacket::ClipboardOtherMessage, wire.data() + 4);
    qToLittleEndian<quint32>(ClipboardOther::Whole, wire.data() + 16);
    qToLittleEndian<quint32>(1000, wire.data() + 16 + 8);
    qToLittleEndian<quint64>(0xDEADBEEFCAFEF00Dull, wire.data() + 16 + 16);

    LogCapture log;
    {
        const LvKvmPacketPtr packet = fromWire(wire);
        // The form alone decides needsFragmentation, so true does not promise a buffer; fragment
        // has to cope with a missing one and return an empty list.
        QVERIFY(packet->needsFragmentation());
        QVERIFY(!packet->clipboardOther()->whole.buffer);
        QVERIFY(!packet->wholeBuffer());
        QCOMPARE(packet->wholeSize(), 0u);
        // Nothing to split: the address is never followed.
        QVERIFY(LvKvmPacket::fragment(*packet).isEmpty());
        QCOMPARE(log.count(QStringLiteral(
                     "[FAIL] Packet fragmentation is not supported for this packet type.")),
            1);
        // Same for the 64-bit tag form, whose address lies at 24.
        qToLittleEndian<quint32>(LvKvmPacket::ClipboardFileMessage, wire.data() + 4);
        qToLittleEndian<quint32>(ClipboardFile::Tag64Whole, wire.data() + 16);
        qToLittleEndian<quint64>(0xDEADBEEFCAFEF00Dull, wire.data() + 16 + 24);
        packet->copyFrom(wire.constData());
        QVERIFY(!packet->clipboardFile()->tag64Whole.buffer);
    } // destroyed without freeing the peer's address

    // An in-memory whole form keeps its address to itself on the wire.
    const auto whole = wholePacket(
        1, LvKvmPacket::ClipboardOtherMessage, ClipboardOther::Whole, QByteArray(64, 'z'));
    QVERIFY(whole->clipboardOther()->whole.buffer);
    QVERIFY(whole->clipboardOther()->whole.buffer == whole->wholeBuffer());
    const QByteArray out = wireOf(*whole);
    // The size of 64 is sent as 0x40, while the eight address bytes go out as zeros.
    QCOMPARE(hex(out, 16 + 16, 8), QByteArray("0000000000000000"));
    QCOMPARE(hex(out, 16 + 8, 4), QByteArray("40000000"));
}

// A core application without a display is enough here, as the receiver's timers need just an event
// loop.
QTEST_GUILESS_MAIN(TestLvKvmPacket)
#include "tst_lvkvmpacket.moc"
