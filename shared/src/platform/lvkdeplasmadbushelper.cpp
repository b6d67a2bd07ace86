#include "lvkdeplasmadbushelper.h"

#include "lvplatformnotifications.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDebug>

namespace {

const QString powerService = QStringLiteral("org.kde.Solid.PowerManagement");
const QString brightnessPath
    = QStringLiteral("/org/kde/Solid/PowerManagement/Actions/BrightnessControl");
const QString brightnessInterface
    = QStringLiteral("org.kde.Solid.PowerManagement.Actions.BrightnessControl");
const QString kscreenService = QStringLiteral("org.kde.KScreen");
const QString kscreenPath = QStringLiteral("/backend");
const QString kscreenInterface = QStringLiteral("org.kde.kscreen.Backend");

// The configuration as delivered: a D-Bus map read entry by entry, a hash as it is, or converted.
QVariantHash toHash(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        QVariantHash hash;
        if (argument.currentSignature() != QLatin1String("a{sv}"))
            return hash;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString key;
            QDBusVariant entry;
            argument.beginMapEntry();
            argument >> key >> entry;
            argument.endMapEntry();
            hash.insert(key, entry.variant());
        }
        argument.endMap();
        return hash;
    }
    if (value.metaType() == QMetaType::fromType<QVariantHash>())
        return value.toHash();
    QVariant converted = value;
    return converted.convert(QMetaType::fromType<QVariantHash>()) ? converted.toHash()
                                                                  : QVariantHash();
}

} // namespace

LvKdePlasmaDBusHelper::LvKdePlasmaDBusHelper(QObject *parent) : LvDBusHelper(parent)
{
    qDBusRegisterMetaType<QList<QByteArray>>();
    qDBusRegisterMetaType<QHash<QString, QList<QByteArray>>>();

    // Only the screen saver may report a lock or an unlock.
    connectSignal(QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
        SLOT(onActiveChanged(bool)));
    // Every KDE program broadcasts kconfig changes, so any sender counts.
    connectSignal(QString(), QStringLiteral("/kdeglobals"),
        QStringLiteral("org.kde.kconfig.notify"), QStringLiteral("ConfigChanged"), this,
        SLOT(onConfigChanged(QHash<QString, QList<QByteArray>>)));
}

LvKdePlasmaDBusHelper::~LvKdePlasmaDBusHelper() = default;

void LvKdePlasmaDBusHelper::registerBrightnessChangeNotifications()
{
    connectSignal(powerService, brightnessPath, brightnessInterface,
        QStringLiteral("brightnessChanged"), this, SLOT(onBrightnessChanged(int)));
}

int LvKdePlasmaDBusHelper::readBrightness(const QString &method, const char *failure)
{
    const QDBusMessage reply
        = callMethod(createMethodCall(powerService, brightnessPath, brightnessInterface, method));
    if (!isReply(reply, 1)) {
        qWarning("%s", failure);
        return 0;
    }
    return reply.arguments().constFirst().toInt();
}

int LvKdePlasmaDBusHelper::getBrightness()
{
    return readBrightness(
        QStringLiteral("brightness"), "[LvKdePlasmaDBusHelper] failed to get brightness");
}

int LvKdePlasmaDBusHelper::getBrightnessMax()
{
    return readBrightness(
        QStringLiteral("brightnessMax"), "[LvKdePlasmaDBusHelper] failed to get max brightness");
}

void LvKdePlasmaDBusHelper::setBrightness(int value)
{
    QDBusMessage message = createMethodCall(
        powerService, brightnessPath, brightnessInterface, QStringLiteral("setBrightnessSilent"));
    message << qint32(value);
    callMethod(message);
}

void LvKdePlasmaDBusHelper::setOutputRotation(const std::function<void(QVariantHash &)> &edit)
{
    const QDBusMessage reply = callMethod(createMethodCall(
        kscreenService, kscreenPath, kscreenInterface, QStringLiteral("getConfig")));
    if (!isReply(reply, 1)) {
        qWarning("[LvKdePlasmaDBusHelper] failed to get current config");
        return;
    }
    QVariantHash config = toHash(reply.arguments().constFirst());
    if (edit)
        edit(config);
    QDBusMessage message = createMethodCall(
        kscreenService, kscreenPath, kscreenInterface, QStringLiteral("setConfig"));
    message << config;
    callMethod(message);
}

void LvKdePlasmaDBusHelper::onActiveChanged(bool status)
{
    if (status)
        Q_EMIT LvPlatformNotifications::instance()->systemLocked();
    else
        Q_EMIT LvPlatformNotifications::instance()->systemUnLocked();
}

void LvKdePlasmaDBusHelper::onBrightnessChanged(int value)
{
    Q_UNUSED(value)
    Q_EMIT LvPlatformNotifications::instance()->systemBrightnessChanged();
}

void LvKdePlasmaDBusHelper::onConfigChanged(const QHash<QString, QList<QByteArray>> &configs)
{
    if (configs.value(QStringLiteral("KScreen")).contains(QByteArrayLiteral("ScaleFactor")))
        Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
}
