/*
 * Forwards the KVM operations to a platform core that it owns and gives fixed answers while there
 * is none. The KVM type and the device location are kept in the core, so a value set before
 * setPlatformObject is not remembered. A core is deactivated before it is replaced or destroyed.
 */
#include "lvkvm.h"

#include "lvkvmprivatebase.h"

XS_DEFINE_SINGLETON(LvKvm)

class LvKvmPrivate
{
public:
    // The platform object; none in the program on Linux.
    std::unique_ptr<LvKvmPrivateBase> core;
};

LvKvm::LvKvm(QObject *parent) : QObject(parent), d(std::make_unique<LvKvmPrivate>())
{
    // Registers the types that packetReceived and errorOccurred carry, so that they can also be
    // found by name.
    qRegisterMetaType<LvKvmPacketPtr>();
    qRegisterMetaType<LvKvm::KvmError>();
}

LvKvm::~LvKvm()
{
    // Ends the link first, so that no queue of the core still reaches the platform layer.
    if (d->core)
        d->core->deactivate();
    d->core.reset();
}

void LvKvm::setPlatformObject(LvKvmPrivateBase *core)
{
    if (d->core)
        d->core->deactivate();
    // Ownership passes here, so the argument must not be the core already held; null leaves the
    // facade without one.
    d->core.reset(core);
}

LvKvmPrivateBase *LvKvm::platformObject() const
{
    return d->core.get();
}

LvKvm *LvKvm::instance()
{
    return XS::singleton<LvKvm>();
}

bool LvKvm::isDriverInstalled() const
{
    return d->core && d->core->isDriverInstalled();
}

void LvKvm::installDriver()
{
    if (d->core)
        d->core->installDriver();
}

bool LvKvm::loadLibrary()
{
    if (!d->core)
        return false;
    d->core->loadLibrary();
    // Success is read back as a state after the attempt, not taken from the call itself.
    return d->core->isLibraryLoaded();
}

void LvKvm::activate()
{
    if (d->core)
        d->core->activate();
}

void LvKvm::deactivate()
{
    if (d->core)
        d->core->deactivate();
}

void LvKvm::setScreenRect(const QRect &rect)
{
    if (d->core)
        d->core->setScreenRect(rect);
}

bool LvKvm::isConnected() const
{
    return d->core && d->core->isConnected();
}

bool LvKvm::isChangingUsbSpeed() const
{
    return d->core && d->core->changingUsbSpeed;
}

bool LvKvm::handleKeyEvent(int key, int state)
{
    return d->core && d->core->handleKeyEvent(key, state);
}

bool LvKvm::handleMouseEvent(int x, int y)
{
    return d->core && d->core->handleMouseEvent(x, y);
}

void LvKvm::setKvmType(KvmType type)
{
    // Setting the same type again emits nothing, so a listener to kvmChanged can set it without
    // starting a loop.
    if (!d->core || d->core->kvmType == type)
        return;
    d->core->kvmType = type;
    Q_EMIT kvmChanged();
}

LvKvm::KvmType LvKvm::getKvmType() const
{
    return d->core ? d->core->kvmType : NoKvmType;
}

LvKvm::KvmDeviceLocation LvKvm::getKvmDeviceLocation() const
{
    // LeftLocation is also a real position, so this answer doesn't tell whether a core exists.
    return d->core ? d->core->deviceLocation : LeftLocation;
}

void LvKvm::setKvmDeviceLocation(KvmDeviceLocation location)
{
    if (d->core)
        d->core->setDeviceLocation(location);
}

void LvKvm::sendClipboardFileMessage(ClipboardFile *record)
{
    if (d->core) {
        d->core->sendClipboardFileMessage(record);
        return;
    }
    if (!record)
        return;
    // Without a core the record ends here; its buffer is released first, while the record still
    // exists to reach it.
    record->releaseBuffer();
    delete record;
}

void LvKvm::sendClipboardOtherMessage(ClipboardOther *record)
{
    if (d->core) {
        d->core->sendClipboardOtherMessage(record);
        return;
    }
    if (!record)
        return;
    record->releaseBuffer();
    delete record;
}
