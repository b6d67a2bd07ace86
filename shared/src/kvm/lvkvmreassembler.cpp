#include "lvkvmreassembler.h"

#include "lvkvm.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

LvKvmReassembler::LvKvmReassembler(LvKvm *facade) : m_facade(facade) { }

LvKvmReassembler::~LvKvmReassembler()
{
    for (QTimer *timer : std::as_const(m_timers))
        delete timer;
}

int LvKvmReassembler::remainingTime(quint16 id) const
{
    const QTimer *timer = m_timers.value(id);
    return timer && m_packets.contains(id) ? timer->remainingTime() : -1;
}

qint64 LvKvmReassembler::maxHeldFragments() const
{
    // As many fragments as the largest message needs in the smallest chunk form.
    const qint64 capacity = ClipboardFile::Tag64Capacity;
    return qMax<qint64>(1, (m_maxMessageSize + capacity - 1) / capacity);
}

void LvKvmReassembler::addFragment(const LvKvmPacketPtr &packet)
{
    if (!packet || !packet->isFragment())
        return;
    const quint16 id = packet->id();
    auto it = m_packets.find(id);
    const bool completes = it != m_packets.end() && !packet->hasMoreFragments();
    if (!completes && m_held >= maxHeldFragments()) {
        // A peer that trickles fragments must not grow memory without end.
        qWarning().noquote() << "[FAIL] Packet reassembly exceeds the maximum message size";
        if (m_packets.contains(id))
            removeEntry(id);
        fail();
        return;
    }
    if (it == m_packets.end()) {
        startEntry(packet);
        return;
    }
    it->append(packet);
    ++m_held;
    if (packet->hasMoreFragments()) {
        if (QTimer *timer = m_timers.value(id))
            timer->start(m_windowMs);
        return;
    }
    const QList<LvKvmPacketPtr> fragments = *it;
    removeEntry(id);
    const LvKvmPacketPtr joined = LvKvmPacket::reassemble(fragments, m_maxMessageSize);
    if (!joined) {
        fail();
        return;
    }
    Q_EMIT m_facade->packetReceived(joined);
}

void LvKvmReassembler::startEntry(const LvKvmPacketPtr &packet)
{
    const quint16 id = packet->id();
    m_packets.insert(id, {packet});
    ++m_held;
    // A timer left by dropFragments() for this id keeps running but no longer owns the id.
    auto *timer = new QTimer(m_facade);
    timer->setSingleShot(true);
    m_timers.insert(id, timer);
    QObject::connect(timer, &QTimer::timeout, m_facade, [this, id, timer] {
        if (m_timers.value(id) == timer) {
            removeEntry(id);
        } else {
            timer->deleteLater();
        }
    });
    timer->start(m_windowMs);
}

void LvKvmReassembler::removeEntry(quint16 id)
{
    m_held -= m_packets.value(id).size();
    m_packets.remove(id);
    if (QTimer *timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

void LvKvmReassembler::dropFragments()
{
    m_packets.clear();
    m_held = 0;
    // Timers of dropped entries stay in the table until they expire; a new entry of the same
    // id replaces its timer, and the stale one then only deletes itself.
    QHash<quint16, QTimer *> stale;
    stale.swap(m_timers);
    for (auto it = stale.begin(); it != stale.end(); ++it) {
        QTimer *timer = it.value();
        QObject::disconnect(timer, &QTimer::timeout, m_facade, nullptr);
        QObject::connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
    }
}

void LvKvmReassembler::fail()
{
    qWarning().noquote() << "[FAIL] fail to reassemble packets";
    Q_EMIT m_facade->errorOccurred(LvKvm::InvalidPacket);
}
