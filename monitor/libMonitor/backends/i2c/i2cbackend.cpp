/*
 * Turns the kernel's display connectors into monitors that can be controlled over DDC/CI. detect()
 * first reads the DRM folders without touching a bus, then opens the bus of each connected
 * connector that has one and probes it; enumerate() wraps that result in monitor infos and
 * handles. Devices and channels are cached by bus path, so a later detection reuses them. One
 * mutex guards the caches, the time scale and the stored reason why no monitor answered.
 */
#include "i2cbackend.h"

#include "i2cdevice.h"
#include "i2cio.h"
#include "vcpchannel.h"
#include "vcpcodes.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

namespace {

// The prober is one caller of every channel.
const int prober = 0;

// A file that cannot be opened gives the same empty result as an empty file, so callers need no
// separate error path.
QByteArray readSmallFile(const QString &path, qint64 limit)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(limit) : QByteArray();
}

// "i2c-N" -> N, -1 for any other name.
int busNumber(const QString &name)
{
    // At most four digits match, so toInt() cannot overflow: "i2c-7" gives 7, "i2c-12345" gives
    // -1.
    static const QRegularExpression pattern(QStringLiteral("^i2c-(\\d{1,4})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The DDC bus of a connector folder: its "ddc" link, else an "i2c-N" child; -1 without one.
int connectorBus(const QString &folder)
{
    const QFileInfo ddc(folder + QStringLiteral("/ddc"));
    if (ddc.isSymLink()) {
        // Just the last part of the link target counts, so a target ending in "/i2c-4" gives 4. A
        // target with another kind of name falls through to the search for children.
        const int bus = busNumber(QFileInfo(ddc.symLinkTarget()).fileName());
        if (bus >= 0)
            return bus;
    }
    // The order is by text, so "i2c-10" comes before "i2c-9"; the first child that yields a number
    // wins.
    const QStringList children = QDir(folder).entryList(
        QStringList{QStringLiteral("i2c-*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &child : children) {
        const int bus = busNumber(child);
        if (bus >= 0)
            return bus;
    }
    return -1;
}

} // namespace

I2cBackend::I2cBackend(const QString &drmRoot, const QString &devRoot, std::shared_ptr<I2cIo> io)
    : m_drmRoot(drmRoot), m_devRoot(devRoot), m_io(io ? std::move(io) : I2cIo::system())
{ }

I2cBackend::~I2cBackend() = default;

QString I2cBackend::name() const
{
    return QStringLiteral("i2c");
}

void I2cBackend::setTimeScale(double scale)
{
    // The scale is read when detect() creates a channel; a channel that is already cached keeps
    // the one it was made with.
    QMutexLocker lock(&m_mutex);
    m_scale = scale;
}

QList<I2cBackend::Connector> I2cBackend::detect()
{
    // Held through the bus probes as well, so setTimeScale() and unansweredReason() wait until a
    // running detection ends.
    QMutexLocker lock(&m_mutex);
    // The capture drops the card number: "card0-DP-1" becomes "DP-1".
    static const QRegularExpression folderPattern(QStringLiteral("^card\\d+-(.+)$"));
    QList<Connector> found;
    const QStringList folders = QDir(m_drmRoot).entryList(
        QStringList{QStringLiteral("card*-*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folderName : folders) {
        const QRegularExpressionMatch match = folderPattern.match(folderName);
        if (!match.hasMatch())
            continue;
        const QString folder = m_drmRoot + u'/' + folderName;
        const QString status
            = QString::fromLatin1(readSmallFile(folder + QStringLiteral("/status"), 64).trimmed());
        if (status != QLatin1String("connected"))
            continue;
        Connector c;
        c.name = match.captured(1);
        // EDID is at most 256 blocks of 128 bytes.
        c.edid = readSmallFile(folder + QStringLiteral("/edid"), 256 * 128);
        c.identity = EdidIdentity::parse(c.edid);
        const int bus = connectorBus(folder);
        if (bus >= 0)
            c.busPath = m_devRoot + QStringLiteral("/i2c-") + QString::number(bus);
        found.append(c);
    }

    bool anyBus = false;
    bool anyAnswered = false;
    QString deniedBus;
    QString missingBus;
    for (Connector &c : found) {
        if (c.busPath.isEmpty())
            continue;
        anyBus = true;
        // The lookup inserts a null pointer for a new bus, which is filled at once. The reference
        // makes the new device land in the cache.
        std::shared_ptr<I2cDevice> &device = m_devices[c.busPath];
        if (!device)
            device = std::make_shared<I2cDevice>(m_io, c.busPath);
        // Stays 0 when the bus opens but refuses the DDC/CI address; such a bus counts neither as
        // denied nor as missing.
        int error = 0;
        if (!device->open(&error)) {
            if ((error == EACCES || error == EPERM) && deniedBus.isEmpty())
                deniedBus = c.busPath;
            else if (error == ENOENT && missingBus.isEmpty())
                missingBus = c.busPath;
            // Limits just the logging. The bus itself is tried again on each detection, so access
            // granted later is noticed.
            if (!m_logged.contains(c.busPath)) {
                m_logged.insert(c.busPath);
                if (error == EACCES || error == EPERM) {
                    qWarning().noquote()
                        << QStringLiteral("[MonitorManager] no permission to %1: add your "
                                          "user to the i2c group")
                               .arg(c.busPath);
                } else if (error == ENOENT) {
                    qWarning().noquote()
                        << QStringLiteral("[MonitorManager] %1 is missing: load the i2c-dev module")
                               .arg(c.busPath);
                } else {
                    qWarning().noquote() << QStringLiteral("[MonitorManager] cannot open %1: %2")
                                                .arg(c.busPath, qt_error_string(error));
                }
            }
            continue;
        }
        QSharedPointer<VcpChannel> &channel = m_channels[c.busPath];
        if (!channel)
            channel = QSharedPointer<VcpChannel>::create(device, c.busPath, m_scale);
        int version = 0;
        int unused = 0;
        // The version value is thrown away: a successful read is the proof that a monitor speaks
        // DDC/CI here. A silent one gets no channel in the result, though its channel stays cached
        // for the next probe.
        c.answered = channel->read(&prober, VcpCode::Version, &version, &unused);
        if (c.answered) {
            c.channel = channel;
            anyAnswered = true;
        }
    }

    // The reason a user can act on first: the kernel module, then the group.
    const bool noDevices = !anyBus
        && QDir(m_devRoot)
               .entryList(QStringList{QStringLiteral("i2c-*")}, QDir::System | QDir::Files)
               .isEmpty();
    // One answering monitor clears the reason, even when other buses failed. The folder scan
    // behind noDevices counts only if no connector named a bus at all.
    if (anyAnswered) {
        m_unanswered.clear();
    } else if (!missingBus.isEmpty() || noDevices) {
        m_unanswered = QStringLiteral(
            "there is no I2C device (%1/i2c-*): the kernel module i2c-dev is not loaded")
                           .arg(m_devRoot);
    } else if (!deniedBus.isEmpty()) {
        m_unanswered = QStringLiteral("this user may not open %1: it is not in the i2c group")
                           .arg(deniedBus);
    } else if (found.isEmpty()) {
        m_unanswered = QStringLiteral("the kernel lists no connected monitor");
    } else {
        m_unanswered = QStringLiteral("no connected monitor answered on its I2C bus");
    }
    return found;
}

QString I2cBackend::unansweredReason() const
{
    QMutexLocker lock(&m_mutex);
    return m_unanswered;
}

QList<MonitorInfoPtr> I2cBackend::enumerate()
{
    QList<MonitorInfoPtr> result;
    // detect() takes m_mutex itself. Locking it here too would deadlock, because QMutex is not
    // recursive.
    for (const Connector &c : detect()) {
        auto info = MonitorInfoPtr::create();
        info->setOsMonitorID(c.name);
        info->setModelName(c.identity.name);
        info->setSerialNumber(c.identity.serial);
        info->setEdid(c.edid);
        info->setDdcSupported(c.answered);
        info->setBackendName(name());
        // Made for a silent monitor too; its null channel then marks the missing DDC/CI access.
        auto handle = QSharedPointer<MonitorHandle>::create();
        handle->channel = c.channel;
        info->setHandle(handle);
        result.append(info);
    }
    return result;
}
