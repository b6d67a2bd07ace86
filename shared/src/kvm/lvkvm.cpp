#include "lvkvm.h"

XS_DEFINE_SINGLETON(LvKvm)

class LvKvmPrivate
{ };

LvKvm::LvKvm(QObject *parent) : QObject(parent), d(std::make_unique<LvKvmPrivate>())
{
    qRegisterMetaType<LvKvmPacketPtr>();
    qRegisterMetaType<LvKvm::KvmError>();
}

LvKvm::~LvKvm() = default;

LvKvm *LvKvm::instance()
{
    return XS::singleton<LvKvm>();
}

bool LvKvm::isDriverInstalled() const
{
    return false;
}

void LvKvm::installDriver() { }

bool LvKvm::loadLibrary()
{
    return false;
}

void LvKvm::activate() { }

void LvKvm::deactivate() { }

void LvKvm::setScreenRect(const QRect &rect)
{
    Q_UNUSED(rect)
}

bool LvKvm::isConnected() const
{
    return false;
}

bool LvKvm::isChangingUsbSpeed() const
{
    return false;
}

bool LvKvm::handleKeyEvent(int key, int state)
{
    Q_UNUSED(key)
    Q_UNUSED(state)
    return false;
}

bool LvKvm::handleMouseEvent(int x, int y)
{
    Q_UNUSED(x)
    Q_UNUSED(y)
    return false;
}

void LvKvm::setKvmType(KvmType type)
{
    Q_UNUSED(type)
}

LvKvm::KvmType LvKvm::getKvmType() const
{
    return NoKvmType;
}

LvKvm::KvmDeviceLocation LvKvm::getKvmDeviceLocation() const
{
    return LeftLocation;
}

void LvKvm::setKvmDeviceLocation(KvmDeviceLocation location)
{
    Q_UNUSED(location)
}

void LvKvm::sendClipboardFileMessage(ClipboardFile *record)
{
    if (!record)
        return;
    record->releaseBuffer();
    delete record;
}

void LvKvm::sendClipboardOtherMessage(ClipboardOther *record)
{
    if (!record)
        return;
    record->releaseBuffer();
    delete record;
}
