#pragma once

#include "lvkvm.h"
#include "lvkvmpacket.h"
#include "lvkvmreassembler.h"
#include "lvshared_export.h"

#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSharedPointer>

#include <atomic>
#include <functional>

class LvKvmClipboard;
class QLibrary;
class XDispatch;

/*
 * The platform-independent core of the KVM link: the link's four queues, the packet path to and
 * from the transport, the cross-border hand-over with its acknowledgement, control switching and
 * the clipboard messages. A platform layer derives from it and supplies the pure operations
 * (transport library, raw reads and writes, cursor, screens).
 *
 * Threads: the facade's thread (the main thread) calls activate, deactivate, setScreenRect, the
 * setters, handlePacket and the geometry helpers, and the layer must call onLinkConnected and
 * onLinkDisconnected there too. The transmit queues call sendPacket (and the layer's
 * pendingWrites, maxPendingWrites and writeData); the receive queue calls readData. Sends may be
 * posted from any thread.
 *
 * A layer stops receiving and transmitting in its own destructor: once it is gone the queues
 * must no longer reach its operations. The facade deactivates its core before deleting it.
 */
class LVSHARED_EXPORT LvKvmPrivateBase
{
public:
    static constexpr int DefaultMaxPendingWrites = 100;

    explicit LvKvmPrivateBase(LvKvm *facade);
    virtual ~LvKvmPrivateBase();

    LvKvmPrivateBase(const LvKvmPrivateBase &) = delete;
    LvKvmPrivateBase &operator=(const LvKvmPrivateBase &) = delete;

    // Virtual operations, in slot order.
    virtual bool loadLibrary() = 0;
    virtual void activate();
    virtual void deactivate();
    virtual void setScreenRect(const QRect &rect);
    virtual bool handleKeyEvent(int key, int state) = 0;
    virtual bool handleMouseEvent(int x, int y) = 0;
    virtual void connectLink();
    virtual void disconnectLink();
    virtual void onLinkConnected();
    virtual void onLinkDisconnected();
    virtual void startPlatform() = 0;
    virtual void stopPlatform() = 0;
    virtual void linkUp() = 0;
    virtual void linkDown() = 0;
    virtual void setCursorPos(int x, int y) = 0;
    // Reserved for the layer; the facade's driver operations use them.
    virtual bool isDriverInstalled() const = 0;
    virtual void installDriver() = 0;
    virtual void openLink() = 0;
    virtual void closeLink() = 0;
    // One raw packet of LvKvmPacket::WireSize bytes: >= 0 read, -1 nothing to read, else error.
    virtual int readData(char *buffer) = 0;
    virtual bool writeData(const char *buffer) = 0;
    virtual int pendingWrites() = 0;
    virtual int maxPendingWrites() const;
    // Reserved for the layer; not called by the core.
    virtual void platformReserved1() = 0;
    virtual void platformReserved2() = 0;
    virtual void onScreenRectChanged(const QRect &rect) = 0;
    virtual void onControllingRemoteChanged(bool controlling) = 0;

    bool isConnected() const;
    bool isLibraryLoaded() const;
    void setConnected(bool connected);
    void setChangingUsbSpeed(bool changing);
    void setDeviceLocation(LvKvm::KvmDeviceLocation location);

    void sendCrossBorderMessage(
        LvKvm::KvmDeviceLocation location, double position, quint32 sequence);
    void sendCrossBorderAckMessage(bool accepted, quint32 sequence);
    // Take the record and its whole form's buffer.
    void sendClipboardFileMessage(ClipboardFile *record);
    void sendClipboardOtherMessage(ClipboardOther *record);

    void setControllingRemote(bool on);
    void setCursorPosRepeatedly(int x, int y, int times);

    // Geometry of this computer's desktop for the layer.
    bool isAtBorder(const QPointF &point) const;
    QRectF screenAt(int x, int y) const;
    double horizontalRatio(int x, int y) const;
    double verticalRatio(int x, int y) const;
    QRectF edgeScreen() const;
    int edgeX(double position) const;
    int edgeY(double position) const;

    // Packet path.
    int readPacket(const LvKvmPacketPtr &packet);
    void sendPacket(const LvKvmPacketPtr &packet);
    void fragmentAndSendPacket(const LvKvmPacketPtr &packet);
    void handlePacket(const LvKvmPacketPtr &packet);
    void reassemablePacket(const LvKvmPacketPtr &packet);
    void startReceiving();
    void stopReceiving();
    void stopTransmitting();
    // False when transmission is stopped: the task is dropped unrun.
    bool postTransmitTask(std::function<void()> task, bool clipboard);

    // Takes the next message id; both transmit queues take ids.
    quint16 takePacketId();

    // Fields, in this order.
    QLibrary *transportLibrary = nullptr;
    QMutex handleMutex;
    bool activated = false;
    std::atomic<bool> connected{false};
    bool changingUsbSpeed = false;
    bool controllingRemote = false;
    QRectF desktopRect;
    LvKvm::KvmDeviceLocation deviceLocation = LvKvm::LeftLocation;
    int cursorParkX = 0;
    int cursorParkY = 0;
    std::atomic<bool> crossBorderPending{false};
    quint32 crossBorderSequence = 0;
    LvKvm::KvmType kvmType = LvKvm::NoKvmType;
    QList<qint64> platformValues;
    QRectF screenRect;
    QList<QRectF> screenRects;
    LvKvmClipboard *clipboard;
    LvKvm *facade;
    std::atomic<quint16> nextPacketId{0};
    QSharedPointer<XDispatch> transmitQueue;
    QSharedPointer<XDispatch> clipboardTransmitQueue;
    QSharedPointer<XDispatch> clipboardHandleQueue;
    QSharedPointer<XDispatch> receiveQueue;
    QMutex transmitMutex;
    std::atomic<bool> transmitStopped{false};
    std::atomic<bool> receiveStopped{false};
    // Holds the fragments and the timer of each open message id.
    LvKvmReassembler reassembly;

    // Delays (ms) the tests shorten: the wait for room in the transport, the pause after an
    // empty read and the window for the acknowledgement of a cross-border message.
    int sendWaitMs = 300;
    int readPauseMs = 20;
    int crossBorderWindowMs = 500;

private:
    void receivePackets();
    void handleCrossBorder(const LvKvmPacket &packet);
    void handleAcknowledgement(const LvKvmPacket &packet);

    QMetaObject::Connection m_packetConnection;
};
