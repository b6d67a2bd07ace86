/*
 * Runs one end of the KVM link: it brings the link up and down, moves packets in and out, and
 * passes control of the cursor between the two computers. receivePackets emits every packet it
 * reads through the facade's packetReceived signal, and handlePacket sends it on to reassembly,
 * the cross-border handlers or the clipboard queue. Outgoing messages become tasks on one of two
 * transmit queues, one of them only for clipboard data, and end in sendPacket. The flags
 * connected, receiveStopped and transmitStopped control the loops and queues, so the order in
 * which the link methods set them matters.
 */
#include "lvkvmprivatebase.h"

#include "lvkvmclipboard.h"
#include "lvplatform.h"
#include "xdispatch.h"

#include <QDebug>
#include <QLibrary>
#include <QMetaEnum>
#include <QThread>

#include <cmath>
#include <memory>

namespace {

double nearest(double value)
{
    return std::round(value); // halves away from zero
}

double limitPosition(double position)
{
    // The position comes from the peer. NaN would reach the conversion to int in edgeX and edgeY,
    // where the result is undefined, so it becomes 0.
    if (std::isnan(position))
        return 0.0;
    return qBound(0.0, position, 1.0);
}

const char *locationName(int location)
{
    // valueToKey gives null for a value outside the enum.
    const char *name = QMetaEnum::fromType<LvKvm::KvmDeviceLocation>().valueToKey(location);
    return name ? name : "?";
}

// A record handed to a send, freed with its buffer unless a packet took the buffer over.
template <typename Record>
std::shared_ptr<Record> adoptRecord(Record *record)
{
    // Deleting a record does not free its buffer, hence the release first. The pointer is shared
    // because std::function needs a task that can be copied; the last copy frees the record.
    return std::shared_ptr<Record>(record, [](Record *r) {
        r->releaseBuffer();
        delete r;
    });
}

} // namespace

// The clipboard object is a child of the facade, so its errors go there and QObject ownership
// deletes it; the destructor here does not.
LvKvmPrivateBase::LvKvmPrivateBase(LvKvm *facade)
    : clipboard(new LvKvmClipboard(facade))
    , facade(facade)
    , transmitQueue(QSharedPointer<XDispatch>::create(QStringLiteral("LvKvm_transmit")))
    , clipboardTransmitQueue(
          QSharedPointer<XDispatch>::create(QStringLiteral("LvKvm_clipboard_transmit")))
    , clipboardHandleQueue(
          QSharedPointer<XDispatch>::create(QStringLiteral("LvKvm_clipboard_handle")))
    , receiveQueue(QSharedPointer<XDispatch>::create(QStringLiteral("LvKvm_receive")))
    , reassembly(facade)
{
    // With the facade as context, the handler runs in the facade's thread even though the signal
    // is emitted from the receive queue.
    m_packetConnection = QObject::connect(facade, &LvKvm::packetReceived, facade,
        [this](const LvKvmPacketPtr &packet) { handlePacket(packet); });
}

LvKvmPrivateBase::~LvKvmPrivateBase()
{
    // No queue may run a task of this core once it is gone.
    stopReceiving();
    stopTransmitting();
    // Neither of the two stop methods above covers this queue, so it is emptied and waited for
    // here.
    clipboardHandleQueue->removeAll(false);
    clipboardHandleQueue->sync(nullptr, {});
    // The facade can outlive this object, and the connected lambda uses this.
    QObject::disconnect(m_packetConnection);
    LvPlatform::showCursor();
    delete transportLibrary;
}

int LvKvmPrivateBase::maxPendingWrites() const
{
    return DefaultMaxPendingWrites;
}

void LvKvmPrivateBase::activate()
{
    // Set first, because connectLink does nothing while it is false.
    activated = true;
    if (kvmType == LvKvm::SmartKvm)
        connectLink();
    else if (kvmType == LvKvm::SmartKvmBasic)
        startPlatform();
}

void LvKvmPrivateBase::deactivate()
{
    if (kvmType == LvKvm::SmartKvmBasic)
        stopPlatform();
    else if (kvmType == LvKvm::SmartKvm)
        disconnectLink();
    // Cleared last, because disconnectLink and onLinkDisconnected return early without it.
    activated = false;
}

void LvKvmPrivateBase::setScreenRect(const QRect &rect)
{
    // QRect::right() is x + width - 1, so the 1 is added back: a width of 1920 at x 0 gives 1919 -
    // 0 + 1 = 1920.
    screenRect = QRectF(
        rect.x(), rect.y(), rect.right() - rect.left() + 1, rect.bottom() - rect.top() + 1);
    onScreenRectChanged(rect);
}

bool LvKvmPrivateBase::isLibraryLoaded() const
{
    return transportLibrary && transportLibrary->isLoaded();
}

void LvKvmPrivateBase::connectLink()
{
    if (kvmType != LvKvm::SmartKvm || !activated || connected)
        return;
    qInfo().noquote() << "[LvKvm] connect";
    if (!isLibraryLoaded())
        loadLibrary();
    if (isLibraryLoaded())
        openLink();
}

void LvKvmPrivateBase::disconnectLink()
{
    if (kvmType != LvKvm::SmartKvm || !activated || !isLibraryLoaded())
        return;
    qInfo().noquote() << "[LvKvm] disconnect";
    closeLink();
    // Does nothing if the link has already been reported as down, since connected is false by
    // then.
    onLinkDisconnected();
}

void LvKvmPrivateBase::onLinkConnected()
{
    if (kvmType != LvKvm::SmartKvm || !activated || connected)
        return;
    // Must come before startReceiving, as the receive loop ends when connected is false.
    setConnected(true);
    if (changingUsbSpeed)
        setChangingUsbSpeed(false);
    clipboard->startMonitoring();
    // Until this is cleared, postTransmitTask refuses every task.
    transmitStopped = false;
    startReceiving();
    startPlatform();
    linkUp();
}

void LvKvmPrivateBase::onLinkDisconnected()
{
    if (kvmType != LvKvm::SmartKvm || !activated || !connected)
        return;
    stopReceiving();
    stopTransmitting();
    // Control has to come back to this computer, as the peer can no longer return it.
    setControllingRemote(false);
    // Pieces of an unfinished message must not be joined with those of the next connection.
    reassembly.dropFragments();
    platformValues.clear();
    if (connected)
        setConnected(false);
    if (changingUsbSpeed)
        setChangingUsbSpeed(false);
    clipboard->stopMonitoring();
    stopPlatform();
    linkDown();
    // Shows the cursor at once, while setControllingRemote(false) only schedules it.
    LvPlatform::showCursor();
}

bool LvKvmPrivateBase::isConnected() const
{
    if (kvmType == LvKvm::SmartKvm)
        return activated && connected;
    return activated;
}

void LvKvmPrivateBase::setConnected(bool on)
{
    // exchange returns the old value, so of two threads setting the same state only one emits the
    // signal.
    if (connected.exchange(on) != on)
        Q_EMIT facade->isConnectedChanged();
}

void LvKvmPrivateBase::setChangingUsbSpeed(bool changing)
{
    if (changingUsbSpeed == changing)
        return;
    changingUsbSpeed = changing;
    Q_EMIT facade->isChangingUsbSpeedChanged();
}

void LvKvmPrivateBase::setDeviceLocation(LvKvm::KvmDeviceLocation location)
{
    if (deviceLocation == location)
        return;
    deviceLocation = location;
    Q_EMIT facade->deviceLocationChanged();
}

quint16 LvKvmPrivateBase::takePacketId()
{
    // Both transmit queues draw from this counter. Relaxed order is enough because only the number
    // matters, and the ids start over after 65535.
    return nextPacketId.fetch_add(1, std::memory_order_relaxed);
}

bool LvKvmPrivateBase::postTransmitTask(std::function<void()> task, bool clipboardQueue)
{
    // Makes the test and the post one step, so that no task can slip in after stopTransmitting has
    // emptied the queues.
    QMutexLocker locker(&transmitMutex);
    if (transmitStopped)
        return false;
    (clipboardQueue ? clipboardTransmitQueue : transmitQueue)
        ->post(facade, QString(), std::move(task));
    return true;
}

void LvKvmPrivateBase::sendCrossBorderMessage(
    LvKvm::KvmDeviceLocation location, double position, quint32 sequence)
{
    // Set before the task is queued, so that a quick answer clears it and not the other way round.
    crossBorderPending = true;
    postTransmitTask(
        [this, location, position, sequence] {
            qInfo().noquote() << "[LvKvm] send cross border message" << locationName(location)
                              << position << sequence;
            auto packet
                = LvKvmPacketPtr::create(takePacketId(), LvKvmPacket::CrossBorderMessage, 0);
            packet->setCrossBorderBody(quint8(location), sequence, position);
            sendPacket(packet);
        },
        false);
    // If no answer clears the flag within the window, control returns to this computer.
    XDispatch::runInContextLater(facade, crossBorderWindowMs, [this] {
        if (crossBorderPending) {
            setControllingRemote(false);
            crossBorderPending = false;
        }
    });
}

void LvKvmPrivateBase::sendCrossBorderAckMessage(bool accepted, quint32 sequence)
{
    postTransmitTask(
        [this, accepted, sequence] {
            qInfo().noquote() << "[LvKvm] send cross border ack message"
                              << (accepted ? "true" : "false") << sequence;
            auto packet
                = LvKvmPacketPtr::create(takePacketId(), LvKvmPacket::CrossBorderAckMessage, 0);
            packet->setAcknowledgementBody(accepted, sequence);
            sendPacket(packet);
        },
        false);
}

void LvKvmPrivateBase::sendClipboardFileMessage(ClipboardFile *record)
{
    if (!record)
        return;
    // Freed with its buffer when the task is refused or dropped unrun.
    auto owned = adoptRecord(record);
    postTransmitTask(
        [this, owned] {
            qInfo().noquote() << "[LvKvm] send clipboard file message" << owned->kind;
            auto packet
                = LvKvmPacketPtr::create(takePacketId(), LvKvmPacket::ClipboardFileMessage, 0);
            // From here until the pointer is cleared below, both the record and the packet refer
            // to the buffer. Leaving it set would free the buffer twice.
            packet->setRecord(*owned);
            // The packet owns the whole form's buffer now.
            if (owned->kind == ClipboardFile::Tag32Whole)
                owned->tag32Whole.buffer = nullptr;
            else if (owned->kind == ClipboardFile::Tag64Whole)
                owned->tag64Whole.buffer = nullptr;
            fragmentAndSendPacket(packet);
        },
        true);
}

void LvKvmPrivateBase::sendClipboardOtherMessage(ClipboardOther *record)
{
    if (!record)
        return;
    auto owned = adoptRecord(record);
    postTransmitTask(
        [this, owned] {
            qInfo().noquote() << "[LvKvm] send clipboard other message" << owned->kind;
            auto packet
                = LvKvmPacketPtr::create(takePacketId(), LvKvmPacket::ClipboardOtherMessage, 0);
            packet->setRecord(*owned);
            // The record gives up its buffer only if the packet really took it; a chunk form has
            // none, and its payload must stay untouched.
            if (packet->wholeBuffer())
                owned->whole.buffer = nullptr; // the packet owns it now
            fragmentAndSendPacket(packet);
        },
        true);
}

void LvKvmPrivateBase::setControllingRemote(bool on)
{
    if (controllingRemote == on)
        return;
    // Called before the field changes, so controllingRemote still holds the old value there.
    onControllingRemoteChanged(on);
    controllingRemote = on;
    if (on) {
        LvPlatform::hideCursor();
        setCursorPos(cursorParkX, cursorParkY);
    } else {
        // handleCrossBorder queues its cursor moves on the same main dispatcher just before this.
        XDispatch::main()->postUniqueLater(
            facade, QStringLiteral("showCursor"), 100, [] { LvPlatform::showCursor(); });
    }
}

void LvKvmPrivateBase::setCursorPosRepeatedly(int x, int y, int times)
{
    if (times <= 0)
        return;
    // Each run queues the next one, so other main-thread work can happen between the moves.
    // Starting at 3 gives three moves and stops at 0.
    XDispatch::main()->post(facade, QString(), [this, x, y, times] {
        setCursorPos(x, y);
        setCursorPosRepeatedly(x, y, times - 1);
    });
}

bool LvKvmPrivateBase::isAtBorder(const QPointF &p) const
{
    const QRectF &d = desktopRect;
    switch (deviceLocation) {
    case LvKvm::LeftLocation:
        // The device on the left meets its peer at its right side. On a desktop from 0 with width
        // 1920, x 1919.5 rounds to 1920 and counts as the border, while 1919.4 does not.
        return nearest(p.x()) >= d.x() + d.width();
    case LvKvm::RightLocation:
        return p.x() <= d.x();
    case LvKvm::TopLocation:
        return nearest(p.y()) >= d.y() + d.height();
    case LvKvm::BottomLocation:
        return p.y() <= d.y();
    }
    return false;
}

QRectF LvKvmPrivateBase::screenAt(int x, int y) const
{
    const QPointF point(x, y);
    // QRectF::contains includes the edges, so a point on the line between two screens belongs to
    // the first one tested, here the main rectangle.
    if (screenRect.contains(point))
        return screenRect;
    for (const QRectF &screen : screenRects) {
        if (screen.contains(point))
            return screen;
    }
    return QRectF(0, 0, 0, 0);
}

double LvKvmPrivateBase::horizontalRatio(int x, int y) const
{
    const QRectF s = screenAt(x, y);
    // A point on no screen gets an empty rectangle; this avoids dividing by its zero width.
    if (s.width() <= 0)
        return 0.0;
    // On a screen at x 1920 with width 1280, x 2240 gives 320 / 1280 = 0.25.
    const double ratio = (x - s.x()) / s.width();
    return ratio > 1.0 ? 1.0 : ratio <= 0.0 ? 0.0 : ratio;
}

double LvKvmPrivateBase::verticalRatio(int x, int y) const
{
    const QRectF s = screenAt(x, y);
    if (s.height() <= 0)
        return 0.0;
    const double ratio = (y - s.y()) / s.height();
    return ratio > 1.0 ? 1.0 : ratio <= 0.0 ? 0.0 : ratio;
}

// Finds the screen that touches the side of the desktop where this device meets its peer, trying
// the main rectangle first. With a device on the left, that is a screen whose right edge equals
// the desktop's. If none fits, the rectangle is empty.
QRectF LvKvmPrivateBase::edgeScreen() const
{
    const QRectF &d = desktopRect;
    std::function<bool(const QRectF &)> onEdge;
    switch (deviceLocation) {
    case LvKvm::LeftLocation:
        onEdge = [&d](const QRectF &s) { return s.x() + s.width() == d.x() + d.width(); };
        break;
    case LvKvm::RightLocation:
        onEdge = [&d](const QRectF &s) { return s.x() == d.x(); };
        break;
    case LvKvm::TopLocation:
        onEdge = [&d](const QRectF &s) { return s.y() + s.height() == d.y() + d.height(); };
        break;
    case LvKvm::BottomLocation:
        onEdge = [&d](const QRectF &s) { return s.y() == d.y(); };
        break;
    default:
        return QRectF(0, 0, 0, 0);
    }
    if (onEdge(screenRect))
        return screenRect;
    for (const QRectF &screen : screenRects) {
        if (onEdge(screen))
            return screen;
    }
    return QRectF(0, 0, 0, 0);
}

int LvKvmPrivateBase::edgeX(double position) const
{
    const QRectF e = edgeScreen();
    // Reverses horizontalRatio: 0.25 on a screen at x 1920 with width 1280 gives 320 + 1920 =
    // 2240. An empty edge screen gives 0.
    return int(nearest(limitPosition(position) * e.width()) + e.x());
}

int LvKvmPrivateBase::edgeY(double position) const
{
    const QRectF e = edgeScreen();
    return int(nearest(limitPosition(position) * e.height()) + e.y());
}

int LvKvmPrivateBase::readPacket(const LvKvmPacketPtr &packet)
{
    if (!packet)
        return -1;
    const std::unique_ptr<char[]> buffer(new char[LvKvmPacket::WireSize]);
    const int result = readData(buffer.get());
    // From 0 upwards the packet is filled. -1 is handed back without a report and lower values are
    // errors; in both cases the body is left unfilled and must not be read.
    if (result >= 0) {
        packet->copyFrom(buffer.get());
    } else if (result < -1) {
        qWarning().noquote() << "[LvKvm] fail to read data" << result;
        Q_EMIT facade->errorOccurred(LvKvm::ReadDataError);
    }
    return result;
}

void LvKvmPrivateBase::sendPacket(const LvKvmPacketPtr &packet)
{
    if (!packet)
        return;
    const std::unique_ptr<char[]> wire(new char[LvKvmPacket::WireSize]);
    packet->copyTo(wire.get());
    // Holds the packet back while too many writes are pending. The stop flag is tested in each
    // round, because stopTransmitting waits for this task to end.
    for (;;) {
        if (pendingWrites() < maxPendingWrites())
            break;
        if (transmitStopped)
            return;
        QThread::msleep(sendWaitMs);
    }
    // The break above skips the test in the loop, so the flag is read once more before writing.
    if (transmitStopped)
        return;
    if (!writeData(wire.get())) {
        qWarning().noquote() << "[LvKvm] fail to send data";
        Q_EMIT facade->errorOccurred(LvKvm::SendDataError);
    }
}

void LvKvmPrivateBase::fragmentAndSendPacket(const LvKvmPacketPtr &packet)
{
    // A whole form must not go to sendPacket directly: copyTo clears its address and the data
    // would be lost.
    if (!packet || !packet->needsFragmentation()) {
        sendPacket(packet);
        return;
    }
    const QList<LvKvmPacketPtr> fragments = LvKvmPacket::fragment(*packet);
    // A whole form of size 0 also ends here, since fragment returns no pieces for it.
    if (fragments.isEmpty()) {
        qWarning().noquote() << "[FAIL] fail to fragment packet";
        Q_EMIT facade->errorOccurred(LvKvm::InvalidPacket);
        return;
    }
    // The pieces go out in list order, which the peer relies on when joining. Cross-border packets
    // from the other queue may come between them, with ids of their own.
    for (const LvKvmPacketPtr &fragment : fragments)
        sendPacket(fragment);
}

void LvKvmPrivateBase::reassemablePacket(const LvKvmPacketPtr &packet)
{
    reassembly.addFragment(packet);
}

void LvKvmPrivateBase::startReceiving()
{
    // Cleared before the task is queued, because the loop would otherwise end at once.
    receiveStopped = false;
    receiveQueue->postUnique(
        facade, QStringLiteral("receivePackets"), [this] { receivePackets(); });
}

void LvKvmPrivateBase::receivePackets()
{
    while (connected && !receiveStopped) {
        // Each round needs a new packet, as the previous one may still be in use by a queued
        // handler.
        auto packet = LvKvmPacketPtr::create();
        if (readPacket(packet) < 0) {
            QThread::msleep(readPauseMs);
            continue;
        }
        Q_EMIT facade->packetReceived(packet);
    }
}

void LvKvmPrivateBase::stopReceiving()
{
    // Only the first call does the work. Setting the flag ends the loop, and the empty sync then
    // waits for it to finish.
    if (receiveStopped.exchange(true))
        return;
    receiveQueue->removeAll(false);
    receiveQueue->sync(nullptr, {});
}

void LvKvmPrivateBase::stopTransmitting()
{
    // Held while the queues are emptied and waited for, so a transmit task must not call
    // postTransmitTask itself: the two would wait for each other.
    QMutexLocker locker(&transmitMutex);
    if (transmitStopped.exchange(true))
        return;
    transmitQueue->removeAll(false);
    transmitQueue->sync(nullptr, {});
    clipboardTransmitQueue->removeAll(false);
    clipboardTransmitQueue->sync(nullptr, {});
}

void LvKvmPrivateBase::handlePacket(const LvKvmPacketPtr &packet)
{
    if (!packet)
        return;
    if (packet->isFragment()) {
        reassemablePacket(packet);
        return;
    }
    // Peers never send a whole form; one read from the wire has no buffer of its own.
    if (packet->needsFragmentation() && !packet->wholeBuffer()) {
        qWarning().noquote() << "[LvKvm] invalid packet:" << packet->type() << packet->kind();
        Q_EMIT facade->errorOccurred(LvKvm::InvalidPacket);
        return;
    }
    switch (packet->type()) {
    case LvKvmPacket::CrossBorderMessage:
        handleCrossBorder(*packet);
        break;
    case LvKvmPacket::CrossBorderAckMessage:
        handleAcknowledgement(*packet);
        break;
    case LvKvmPacket::ClipboardFileMessage:
        // The task keeps a reference to the packet, so the record inside it stays valid until the
        // handler is done.
        clipboardHandleQueue->post(facade, QString(),
            [this, packet] { clipboard->handleClipboardFileMsg(packet->clipboardFile()); });
        break;
    case LvKvmPacket::ClipboardOtherMessage:
        clipboardHandleQueue->post(facade, QString(),
            [this, packet] { clipboard->handleClipboardOtherMsg(packet->clipboardOther()); });
        break;
    default:
        qWarning().noquote() << "[LvKvm] unknown msg type:" << packet->type();
        Q_EMIT facade->errorOccurred(LvKvm::UnknownMsg);
        break;
    }
}

void LvKvmPrivateBase::handleCrossBorder(const LvKvmPacket &packet)
{
    QMutexLocker locker(&handleMutex);
    // The peer taking the first step replaces a crossing of our own that still waits, so its timer
    // will do nothing.
    crossBorderPending = false;
    const quint8 location = packet.crossBorderLocation();
    const double position = packet.crossBorderPosition();
    const quint32 sequence = packet.crossBorderSequence();
    qInfo().noquote() << "[LvKvm] cross border message received" << location << position
                      << sequence;
    const QRectF &d = desktopRect;
    double x = 0;
    double y = 0;
    LvKvm::KvmDeviceLocation next;
    switch (location) {
    case LvKvm::LeftLocation:
        // One pixel inside the desktop, as isAtBorder counts x at or left of the edge and would
        // otherwise report the border again at once.
        x = d.x() + 1;
        y = edgeY(position);
        next = LvKvm::RightLocation;
        break;
    case LvKvm::RightLocation:
        // For a desktop from 0 with width 1920 this is 1919, just short of the 1920 that
        // isAtBorder looks for.
        x = d.x() + d.width() - 1;
        y = edgeY(position);
        next = LvKvm::LeftLocation;
        break;
    case LvKvm::TopLocation:
        x = edgeX(position);
        y = d.y() + 1;
        next = LvKvm::BottomLocation;
        break;
    case LvKvm::BottomLocation:
        x = edgeX(position);
        y = d.y() + d.height() - 1;
        next = LvKvm::TopLocation;
        break;
    default:
        // An unknown location gets no answer, and neither the cursor nor the device location
        // changes.
        return;
    }
    // This device takes the side opposite to the one the peer named.
    setDeviceLocation(next);
    setCursorPosRepeatedly(int(x), int(y), 3);
    setControllingRemote(false);
    // Returns the peer's own sequence number, by which handleAcknowledgement there matches the
    // answer to its crossing.
    sendCrossBorderAckMessage(true, sequence);
}

void LvKvmPrivateBase::handleAcknowledgement(const LvKvmPacket &packet)
{
    QMutexLocker locker(&handleMutex);
    const bool accepted = packet.acknowledgementAccepted();
    const quint32 sequence = packet.acknowledgementSequence();
    qInfo().noquote() << "[LvKvm] cross border ack message received" << (accepted ? 1 : 0)
                      << sequence;
    // A late answer to an earlier crossing must neither change control nor clear the flag of the
    // current one.
    if (sequence != crossBorderSequence)
        return;
    setControllingRemote(accepted);
    // Stops the timer set in sendCrossBorderMessage from taking control back.
    crossBorderPending = false;
}
