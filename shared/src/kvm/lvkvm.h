#pragma once

#include "lvkvmpacket.h"
#include "lvshared_export.h"
#include "xs.h"

#include <QObject>
#include <QRect>

#include <memory>

class LvKvmPrivate;
class LvKvmPrivateBase;

/*
 * The application-wide facade of the KVM link. The smart-KVM modules drive the link through it
 * and listen to its signals; QML sees its enumerations and signals.
 *
 * Without a platform object (the program on Linux) every operation answers a fixed value and
 * no signal is ever emitted; with one, the operations go to it and it emits the signals. instance()
 * may be called from any thread; the singleton lives on the main thread, QML never deletes it and
 * it is deleted at application exit. Other facades may be made directly (each is a separate link
 * end).
 */
class LVSHARED_EXPORT LvKvm : public QObject
{
    Q_OBJECT

public:
    enum KvmDeviceLocation : qint32 {
        LeftLocation = 0,
        RightLocation = 1,
        TopLocation = 2,
        BottomLocation = 3,
    };
    Q_ENUM(KvmDeviceLocation)

    enum KvmError : qint32 {
        NoError = 0,
        UnknownError = 1,
        LoadLibError = 2,
        RegisterNotificationError = 3,
        ReadDataError = 4,
        SendDataError = 5,
        UnknownMsg = 6,
        UnknownClipboardFileType = 7,
        UnknownClipboardOtherType = 8,
        NoClipboardData = 9,
        InvalidPacket = 10,
        InvalidMouseHook = 11,
        InvalidRequest = 12,
        InvalidPath = 13,
        CliprdrInitError = 14,
        ClipboardError = 15,
        DownloadError = 16,
        FileError = 17,
    };
    Q_ENUM(KvmError)

    // Not part of the meta-object: QML has no use for it.
    enum KvmType : qint32 {
        NoKvmType = 0,
        SmartKvm = 1,
        SmartKvmBasic = 2,
    };

    explicit LvKvm(QObject *parent = nullptr);
    ~LvKvm() override;

    static LvKvm *instance();

    // Takes the platform object (a core made with this facade) and forwards every operation to
    // it. The program never gives one: without it the operations answer fixed values.
    void setPlatformObject(LvKvmPrivateBase *core);
    LvKvmPrivateBase *platformObject() const;

    bool isDriverInstalled() const;
    void installDriver();
    bool loadLibrary();
    void activate();
    void deactivate();
    void setScreenRect(const QRect &rect);
    bool isConnected() const;
    bool isChangingUsbSpeed() const;
    bool handleKeyEvent(int key, int state);
    bool handleMouseEvent(int x, int y);
    void setKvmType(KvmType type);
    KvmType getKvmType() const;
    KvmDeviceLocation getKvmDeviceLocation() const;
    void setKvmDeviceLocation(KvmDeviceLocation location);
    // Take the record and its whole form's buffer; both are freed when nothing is sent.
    void sendClipboardFileMessage(ClipboardFile *record);
    void sendClipboardOtherMessage(ClipboardOther *record);

Q_SIGNALS:
    void isConnectedChanged();
    void isDriverInstalledChanged();
    void isChangingUsbSpeedChanged();
    void packetReceived(LvKvmPacketPtr packet);
    void kvmChanged();
    void deviceLocationChanged();
    void errorOccurred(LvKvm::KvmError error);

private:
    Q_DISABLE_COPY_MOVE(LvKvm)
    std::unique_ptr<LvKvmPrivate> const d;
};

XS_DECLARE_SINGLETON(LvKvm)
