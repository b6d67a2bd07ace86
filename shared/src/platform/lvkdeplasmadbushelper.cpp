/*
 * Reads and sets panel brightness, rewrites the screen configuration, and turns screen-saver,
 * brightness and kconfig signals into application-wide notifications. The configuration takes a
 * round trip: it arrives as nested D-Bus data, is unpacked into ordinary Qt containers, edited by
 * a callback and sent back whole. The constructor registers the container types of the kconfig
 * signal before it subscribes to it. Brightness signals arrive only after
 * registerBrightnessChangeNotifications() has been called.
 */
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

// A value as the bus delivered it, made plain: maps and lists of plain values, recursively, every
// key and leaf kept, so that it marshals again as it was sent.
QVariant plain(const QVariant &value)
{
    // Variants may be nested, so the content goes through the function again until no wrapper is
    // left.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    // Ends the recursion: anything that is not a raw D-Bus stream is already an ordinary value.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return value;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // Looks at the next element without consuming it, so each case can still open its container
    // from the start.
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        // Each begin call must be matched by its end call, or the stream would stay inside the
        // container and later reads would fail.
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // asVariant() takes one element and moves on, so the key must be read before the
            // entry. A nested container comes back as another QDBusArgument, which the recursion
            // opens.
            const QVariant key = plain(argument.asVariant());
            const QVariant entry = plain(argument.asVariant());
            argument.endMapEntry();
            map.insert(key.toString(), entry);
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::ArrayType: {
        // Arrays of a basic type keep their element type.
        const QString signature = argument.currentSignature();
        // A QVariantList would be marshalled as an array of variants, signature av, so a string
        // list unpacked that way would go back as av instead of as. The typed casts below do the
        // same for bytes, integers and doubles.
        if (signature == QLatin1String("as"))
            return qdbus_cast<QStringList>(argument);
        if (signature == QLatin1String("ay"))
            return qdbus_cast<QByteArray>(argument);
        if (signature == QLatin1String("ai"))
            return QVariant::fromValue(qdbus_cast<QList<int>>(argument));
        if (signature == QLatin1String("au"))
            return QVariant::fromValue(qdbus_cast<QList<uint>>(argument));
        if (signature == QLatin1String("ad"))
            return QVariant::fromValue(qdbus_cast<QList<double>>(argument));
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd())
            list << plain(argument.asVariant());
        argument.endArray();
        return list;
    }
    case QDBusArgument::StructureType: {
        QVariantList fields;
        // Fields are kept by position, without names: a structure (ii) holding 1920 and 1080
        // becomes a list of these two numbers.
        argument.beginStructure();
        while (!argument.atEnd())
            fields << plain(argument.asVariant());
        argument.endStructure();
        return fields;
    }
    default:
        // Reached for single values: a basic type comes back ready to use, and a variant comes
        // back as QDBusVariant, which the next round unwraps.
        return plain(argument.asVariant());
    }
}

// The configuration as delivered: a D-Bus map made plain, a hash as it is, or converted.
QVariantHash toHash(const QVariant &value)
{
    // Unpacked first, so a map that is still a D-Bus stream takes the QVariantMap branch below.
    const QVariant converted = plain(value);
    if (converted.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = converted.toMap();
        QVariantHash hash;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            hash.insert(it.key(), it.value());
        return hash;
    }
    if (converted.metaType() == QMetaType::fromType<QVariantHash>())
        return converted.toHash();
    // convert() works in place and reports success; a value that cannot become a hash gives an
    // empty one.
    QVariant other = converted;
    return other.convert(QMetaType::fromType<QVariantHash>()) ? other.toHash() : QVariantHash();
}

} // namespace

LvKdePlasmaDBusHelper::LvKdePlasmaDBusHelper(QObject *parent) : LvDBusHelper(parent)
{
    // Both types must be known to QtDBus before the ConfigChanged subscription below, whose slot
    // takes the hash; the list comes first as the hash's signature contains it.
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

// Shared by the current and the maximum reading, which differ only in the method called and the
// warning text. The number is returned as the service gives it, not as a percentage: 300 with a
// maximum of 1200 is a quarter.
int LvKdePlasmaDBusHelper::readBrightness(const QString &method, const char *failure, bool *ok)
{
    const QDBusMessage reply
        = callMethod(createMethodCall(powerService, brightnessPath, brightnessInterface, method));
    const bool answered = isReply(reply, 1);
    if (ok)
        *ok = answered;
    if (!answered) {
        // The text is passed as an argument, not as the format, so a percent sign in it would be
        // printed as it is.
        qWarning("%s", failure);
        return 0;
    }
    return reply.arguments().constFirst().toInt();
}

int LvKdePlasmaDBusHelper::getBrightness(bool *ok)
{
    return readBrightness(
        QStringLiteral("brightness"), "[LvKdePlasmaDBusHelper] failed to get brightness", ok);
}

int LvKdePlasmaDBusHelper::getBrightnessMax(bool *ok)
{
    return readBrightness(QStringLiteral("brightnessMax"),
        "[LvKdePlasmaDBusHelper] failed to get max brightness", ok);
}

// Takes the same units as getBrightness() returns and does not check the value against
// getBrightnessMax(). A failed call shows only in the log.
void LvKdePlasmaDBusHelper::setBrightness(int value)
{
    QDBusMessage message = createMethodCall(
        powerService, brightnessPath, brightnessInterface, QStringLiteral("setBrightnessSilent"));
    // The explicit qint32 makes the argument a D-Bus int32.
    message << qint32(value);
    callMethod(message);
}

// Despite the name, the callback gets the whole configuration and may change any part of it. What
// it leaves alone is sent back as it was unpacked, so entries should be edited in place, not
// rebuilt from known keys.
void LvKdePlasmaDBusHelper::setOutputRotation(const std::function<void(QVariantHash &)> &edit)
{
    const QDBusMessage reply = callMethod(createMethodCall(
        kscreenService, kscreenPath, kscreenInterface, QStringLiteral("getConfig")));
    if (!isReply(reply, 1)) {
        qWarning("[LvKdePlasmaDBusHelper] failed to get current config");
        // Stops before the callback runs, so an edit is never applied to a configuration that was
        // not read.
        return;
    }
    QVariantHash config = toHash(reply.arguments().constFirst());
    if (edit)
        edit(config);
    QDBusMessage message = createMethodCall(
        kscreenService, kscreenPath, kscreenInterface, QStringLiteral("setConfig"));
    // A QVariantHash is marshalled as a{sv}, a map from names to variants.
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

// The new value is dropped because the notification has no argument; getBrightness() reads it
// again.
void LvKdePlasmaDBusHelper::onBrightnessChanged(int value)
{
    Q_UNUSED(value)
    Q_EMIT LvPlatformNotifications::instance()->systemBrightnessChanged();
}

void LvKdePlasmaDBusHelper::onConfigChanged(const QHash<QString, QList<QByteArray>> &configs)
{
    // The hash maps a config group to the names of its changed keys. With KScreen holding
    // ScaleFactor the notification goes out; a change in another group gives an empty list here
    // and is ignored. Both names must match exactly, including case.
    if (configs.value(QStringLiteral("KScreen")).contains(QByteArrayLiteral("ScaleFactor")))
        Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
}
