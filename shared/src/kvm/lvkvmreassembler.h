#pragma once

#include "lvkvmpacket.h"
#include "lvshared_export.h"

#include <QHash>

class LvKvm;
class QTimer;

/*
 * The receiving side of fragmented KVM messages: per message id the fragments received so far
 * and one timer. A fragment with MF clear completes its message, which is emitted as
 * LvKvm::packetReceived; a failed join warns and emits LvKvm::errorOccurred(InvalidPacket). An
 * id that hears nothing for window() ms is dropped silently.
 *
 * All calls on the facade's thread; timers are children of the facade. At most
 * maxMessageSize() bytes are joined, and the open entries together hold at most as many
 * fragments as a message of that size needs.
 */
class LVSHARED_EXPORT LvKvmReassembler
{
public:
    static constexpr int DefaultWindowMs = 3000;

    explicit LvKvmReassembler(LvKvm *facade);
    ~LvKvmReassembler();

    LvKvmReassembler(const LvKvmReassembler &) = delete;
    LvKvmReassembler &operator=(const LvKvmReassembler &) = delete;

    // Takes one packet; anything but a fragment is ignored.
    void addFragment(const LvKvmPacketPtr &packet);
    // Drops every fragment list at once (link down); running timers expire on their own and
    // touch no entry made after this.
    void dropFragments();

    int window() const { return m_windowMs; }
    void setWindow(int ms) { m_windowMs = ms; }
    qint64 maxMessageSize() const { return m_maxMessageSize; }
    void setMaxMessageSize(qint64 bytes) { m_maxMessageSize = bytes; }

    bool hasEntry(quint16 id) const { return m_packets.contains(id); }
    int fragmentCount(quint16 id) const { return int(m_packets.value(id).size()); }
    // The remaining time of the id's timer, -1 when there is none.
    int remainingTime(quint16 id) const;

private:
    void startEntry(const LvKvmPacketPtr &packet);
    void removeEntry(quint16 id);
    void fail();
    qint64 maxHeldFragments() const;

    LvKvm *m_facade;
    QHash<quint16, QList<LvKvmPacketPtr>> m_packets;
    QHash<quint16, QTimer *> m_timers;
    qint64 m_held = 0;
    int m_windowMs = DefaultWindowMs;
    qint64 m_maxMessageSize = LvKvmPacket::MaxMessageSize;
};
