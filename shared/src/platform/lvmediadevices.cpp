#include "lvmediadevices.h"

#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "xdispatch.h"
#include "xplatform.h"
#include "xplatformnotifications.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QPointer>
#include <QThread>

#include <atomic>

XS_DEFINE_SINGLETON(LvMediaDevices)

class LvMediaDevicesPrivate
{
public:
    QSharedPointer<XDispatch> queue;
    // Written by the queue's thread and the main thread; the last writer wins.
    std::atomic<int> systemVolume{0};
    // The server's default output as last seen; main thread.
    QByteArray defaultOutputId;
    // Whether a sound server was connected when last looked; main thread.
    bool soundServer = false;
    // The server's outputs as last seen; main thread.
    QList<LvPlatform::AudioOutput> outputs;
};

LvMediaDevices::LvMediaDevices(QObject *parent)
    : QMediaDevices(parent), d(std::make_unique<LvMediaDevicesPrivate>())
{
    d->queue = QSharedPointer<XDispatch>::create(QStringLiteral("LvMediaDevices"));
    init();
    connect(XPlatform::notifications(), &XPlatformNotifications::systemVolumeChanged, this,
        &LvMediaDevices::syncSystemVolume);
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::systemVolumeChanged,
        this, &LvMediaDevices::syncSystemVolume);
    connect(this, &QMediaDevices::audioOutputsChanged, this, &LvMediaDevices::syncSystemVolume);
    d->defaultOutputId = LvPlatform::defaultAudioOutputId();
    d->soundServer = LvPlatform::isPulseAudioConnected();
    d->outputs = LvPlatform::audioOutputs();
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::audioServerChanged, this,
        [this] {
            const bool connected = LvPlatform::isPulseAudioConnected();
            if (connected != d->soundServer) {
                d->soundServer = connected;
                // The last volume read belongs to the server that went: without one the volume
                // is what a start without a server has, until a read finds one. Queued behind
                // the reads, so that none of the old server lands after it.
                if (!connected)
                    d->queue->post(nullptr, QString(), [this] { forgetSystemVolume(); });
                Q_EMIT soundServerChanged();
            }
            const QByteArray id = LvPlatform::defaultAudioOutputId();
            const QList<LvPlatform::AudioOutput> outputs = LvPlatform::audioOutputs();
            if (id == d->defaultOutputId && outputs == d->outputs)
                return;
            d->defaultOutputId = id;
            d->outputs = outputs;
            Q_EMIT audioOutputsChanged();
        });
}

LvMediaDevices::~LvMediaDevices()
{
    // A volume read may be running amixer (up to 30 s). Its thread ends before the program's
    // statics go, which the read uses: the instance goes with the application object, and the
    // statics right after.
    const QPointer<QThread> thread = d->queue->thread();
    const QWeakPointer<XDispatch> queue = d->queue;
    d->queue.reset();
    if (queue.isNull() && thread && thread != QThread::currentThread())
        thread->wait(QDeadlineTimer(30000));
}

LvMediaDevices *LvMediaDevices::instance()
{
    return XS::singleton<LvMediaDevices>();
}

void LvMediaDevices::init()
{
    syncSystemVolume();
}

void LvMediaDevices::syncSystemVolume()
{
    d->queue->postUniqueLater(nullptr, QStringLiteral("syncSystemVolume"), 50, [this] {
        int volume = d->systemVolume.load();
        if (!LvPlatform::getSystemVolume(volume) || volume == d->systemVolume.load())
            return;
        qInfo() << "[LvMediaDevices] system volume changed:" << volume;
        d->systemVolume.store(volume);
        Q_EMIT systemVolumeChanged();
    });
}

void LvMediaDevices::forgetSystemVolume()
{
    if (d->systemVolume.exchange(0) == 0)
        return;
    qInfo() << "[LvMediaDevices] system volume changed: 0 (no sound server)";
    Q_EMIT systemVolumeChanged();
}

int LvMediaDevices::systemVolume() const
{
    return d->systemVolume.load();
}

void LvMediaDevices::setSystemVolume(int volume)
{
    if (volume == d->systemVolume.load())
        return;
    qInfo() << "[LvMediaDevices] setSystemVolume:" << volume;
    LvPlatform::setSystemVolume(volume);
    d->systemVolume.store(volume);
    Q_EMIT systemVolumeChanged();
}

void LvMediaDevices::setDefaultAudioOutputDevice(const QAudioDevice &device)
{
    LvPlatform::setDefaultAudioOutputDevice(device);
}

void LvMediaDevices::setDefaultAudioOutput(const QByteArray &id)
{
    LvPlatform::setDefaultAudioOutput(id);
}

QAudioDevice LvMediaDevices::defaultAudioOutputDevice() const
{
    const QByteArray id = LvPlatform::defaultAudioOutputId();
    if (!id.isEmpty()) {
        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        for (const QAudioDevice &device : outputs) {
            if (device.id() == id)
                return device;
        }
    }
    return QMediaDevices::defaultAudioOutput();
}

bool LvMediaDevices::hasSoundServer() const
{
    return d->soundServer;
}

QVariantList LvMediaDevices::outputs() const
{
    QVariantList list;
    for (const LvPlatform::AudioOutput &output : std::as_const(d->outputs)) {
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(output.id)},
            {QStringLiteral("name"), output.displayName}});
    }
    return list;
}

QString LvMediaDevices::defaultOutputId() const
{
    return QString::fromUtf8(d->defaultOutputId);
}

QString LvMediaDevices::defaultOutputDisplayName() const
{
    return LvPlatform::audioOutputDisplayName(LvPlatform::defaultAudioOutputId());
}

void LvMediaDevices::openSystemSettings()
{
    LvPlatform::openAudioSettings();
}

QString LvMediaDevices::deviceDisplayName(const QAudioDevice &device)
{
    return LvPlatform::audioDeviceDisplayName(device);
}

QSharedPointer<XDispatch> LvMediaDevices::queue() const
{
    return d->queue;
}
