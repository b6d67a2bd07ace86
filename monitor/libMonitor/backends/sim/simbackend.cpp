/*
 * Loads simulated monitors from a JSON file and offers them through the same infos, handles and
 * channels as real ones. forFile() keeps one back end for each file; its constructor runs load()
 * and, if a state path is set, hooks a write observer into each monitor. From then on a successful
 * bus write leads to writeState(), which merges the monitors' current values into the loaded
 * document and replaces the state file. The entries and the document stay unchanged after loading.
 */
#include "simbackend.h"

#include "simmonitor.h"
#include "vcpchannel.h"
#include "vcpcodes.h"
#include "xinputfile.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>

namespace {

// Its strong pointers keep a back end, once made, loaded for the rest of the process. The mutex
// guards the map.
struct Registry
{
    QMutex mutex;
    QHash<QString, QSharedPointer<SimBackend>> backends;
};

Registry &registry()
{
    static Registry r;
    return r;
}

QString keyOf(const QString &fileName)
{
    // Resource names are used as they stand. For other files the canonical path resolves links, so
    // two routes to one file share a back end; a file that does not exist has no canonical path
    // and falls back to the absolute one.
    if (fileName.startsWith(u':'))
        return fileName;
    const QFileInfo info(fileName);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

QSharedPointer<SimBackend> SimBackend::forFile(const QString &fileName)
{
    Registry &r = registry();
    const QString key = keyOf(fileName);
    // Held while the back end is created, so two threads asking for the same file cannot load it
    // twice. A back end whose file was invalid is stored as well, and the file is not read again.
    QMutexLocker lock(&r.mutex);
    QSharedPointer<SimBackend> &backend = r.backends[key];
    if (!backend)
        backend = QSharedPointer<SimBackend>::create(fileName);
    return backend;
}

QString SimBackend::defaultFile()
{
    return QStringLiteral(":/libMonitor/sim/default.json");
}

SimBackend::SimBackend(const QString &fileName) : m_fileName(fileName)
{
    // Must come first: the observers and the initial state file need the entries and the document
    // it fills in.
    m_valid = load();
    m_statePath = qEnvironmentVariable("LUMIVANE_SIM_STATE");
    if (!m_valid || m_statePath.isEmpty())
        return;
    for (const Entry &entry : std::as_const(m_entries))
        entry.monitor->setWriteObserver([this] { writeState(); });
    writeState();
}

// Monitors are shared and may outlive the back end, while their observers capture `this`. Clearing
// them keeps a later write from calling into a destroyed object.
SimBackend::~SimBackend()
{
    for (const Entry &entry : std::as_const(m_entries))
        entry.monitor->setWriteObserver({});
}

void SimBackend::writeState()
{
    // Writes to different monitors can end up here at the same time; the lock keeps their state
    // files from interleaving. No monitor's own mutex may be held by the caller, because value()
    // takes it below.
    QMutexLocker lock(&m_stateMutex);
    QJsonObject root = m_document;
    QJsonArray monitors = root.value(QLatin1String("monitors")).toArray();
    // load() appends one entry for each element of "monitors", in order, so the same index names
    // the same monitor in both lists.
    for (qsizetype i = 0; i < monitors.size() && i < m_entries.size(); ++i) {
        const std::shared_ptr<SimMonitor> &monitor = m_entries.at(i).monitor;
        QJsonObject entry = monitors.at(i).toObject();
        QJsonObject vcp = entry.value(QLatin1String("vcp")).toObject();
        for (auto it = vcp.begin(); it != vcp.end(); ++it) {
            bool ok = false;
            // Base 16 accepts the "0x" prefix, so "0x10" gives 16. A code for which the monitor
            // has no value keeps what the file said.
            const int code = it.key().toInt(&ok, 16);
            const int current = ok ? monitor->value(code) : -1;
            if (current < 0)
                continue;
            // The form of the entry is preserved: with a current value of 30, [50, 100] becomes
            // [30, 100] and a plain 50 becomes 30.
            if (it.value().isArray()) {
                QJsonArray pair = it.value().toArray();
                pair.replace(0, current);
                it.value() = pair;
            } else {
                it.value() = current;
            }
        }
        entry.insert(QLatin1String("vcp"), vcp);
        // Written even when the loaded file had no "colorMode", so that reloading the state
        // restores the mode.
        if (monitor->hasDdc())
            entry.insert(QLatin1String("colorMode"), monitor->value(VcpCode::ColorMode));
        monitors.replace(i, entry);
    }
    root.insert(QLatin1String("monitors"), monitors);
    // QSaveFile writes a temporary file and puts it in place on commit, so a reader gets either
    // the old state or the new one, not half of it.
    QSaveFile file(m_statePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0
        || !file.commit()) {
        qWarning().noquote() << "[SimBackend] cannot write the state file" << m_statePath << ":"
                             << file.errorString();
    }
}

QString SimBackend::name() const
{
    return QStringLiteral("sim");
}

QString SimBackend::fileName() const
{
    return m_fileName;
}

bool SimBackend::isValid() const
{
    return m_valid;
}

QString SimBackend::errorString() const
{
    return m_error;
}

// Builds everything in local variables and assigns the members at the very end, so a failure at
// any step leaves the back end without monitors. The first problem found is the one reported.
bool SimBackend::load()
{
    // Kept for the log: those who load the file say why it cannot be used (errorString()), each
    // in its own words.
    const auto warn = [this](const QString &place, const QString &what) {
        // Returns false so that a check can record its reason and leave load() in one statement.
        m_error = place + QStringLiteral(": ") + what;
        qInfo().noquote() << QStringLiteral("[SimBackend] %1: %2").arg(m_fileName, m_error);
        return false;
    };
    // Read as every file from outside: a FIFO would wait for a writer, a device never end.
    XInputFile file = XInputFile::open(m_fileName, MaxFileBytes);
    const QByteArray bytes = file.readAll(MaxFileBytes);
    if (file.status != XInputFile::Status::Open)
        return warn(QStringLiteral("file"), file.reason);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return warn(QStringLiteral("offset %1").arg(parseError.offset), parseError.errorString());
    }
    if (!doc.isObject())
        return warn(QStringLiteral("top"), QStringLiteral("not an object"));
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QLatin1String("version"));
    if (version.isUndefined())
        return warn(QStringLiteral("version"), QStringLiteral("missing, must be 1"));
    // toInt(-1) yields -1 for a text or a fraction, so 1 and 1.0 pass while "1" and 1.5 are
    // refused.
    if (version.toInt(-1) != 1 || version.toDouble() != 1.0) {
        return warn(QStringLiteral("version"),
            QStringLiteral("not 1 (%1)").arg(version.toVariant().toString()));
    }

    VcpChannel::Timing timing;
    double scale = 1.0;
    const QJsonValue timingValue = root.value(QLatin1String("timing"));
    if (!timingValue.isUndefined()) {
        if (!timingValue.isObject())
            return warn(QStringLiteral("timing"), QStringLiteral("not {readMs, writeMs, scale}"));
        const QJsonObject t = timingValue.toObject();
        // A delay beyond a few seconds or a scale beyond the bound would leave a read waiting
        // for days, or overflow the channel's clock.
        const auto delay = [&t](const char *key, int *ms) {
            const QJsonValue v = t.value(QLatin1String(key));
            if (v.isUndefined())
                return true;
            const int value = v.toInt(-1); // -1 too for a fraction
            if (!v.isDouble() || value < 0 || value > VcpChannel::MaxPacingMs)
                return false;
            *ms = value;
            return true;
        };
        const QString delayRange = QStringLiteral("not 0 to %1 ms").arg(VcpChannel::MaxPacingMs);
        if (!delay("readMs", &timing.readMs))
            return warn(QStringLiteral("timing.readMs"), delayRange);
        if (!delay("writeMs", &timing.writeMs))
            return warn(QStringLiteral("timing.writeMs"), delayRange);
        const QJsonValue scaleValue = t.value(QLatin1String("scale"));
        if (!scaleValue.isUndefined()) {
            // Something other than a number turns into -1 and fails the check; 0 is within the
            // range.
            scale = scaleValue.toDouble(-1);
            if (!scaleValue.isDouble() || !(scale >= 0 && scale <= VcpChannel::MaxTimeScale)) {
                return warn(QStringLiteral("timing.scale"),
                    QStringLiteral("not 0 to %1").arg(VcpChannel::MaxTimeScale));
            }
        }
    }
    // Comes after the check, so a bad scale in the file is refused even when the environment
    // replaces it.
    scale = simTimeScale(scale);

    const QJsonValue monitors = root.value(QLatin1String("monitors"));
    if (!monitors.isArray())
        return warn(QStringLiteral("monitors"), QStringLiteral("not a list"));
    QList<Entry> entries;
    QSet<QString> connectors;
    const QJsonArray list = monitors.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString place = QStringLiteral("monitors[%1]").arg(i);
        if (!list.at(i).isObject())
            return warn(place, QStringLiteral("not an object"));
        QString error;
        const std::shared_ptr<SimMonitor> monitor
            = SimMonitor::fromJson(list.at(i).toObject(), &error);
        if (!monitor)
            return warn(place, error);
        // monitor() and channel() find entries by connector and return the first match; a second
        // one of the same name could not be reached.
        if (connectors.contains(monitor->connector()))
            return warn(
                place, QStringLiteral("connector %1 listed twice").arg(monitor->connector()));
        connectors.insert(monitor->connector());
        auto handle = QSharedPointer<MonitorHandle>::create();
        // Without DDC the handle keeps a null channel, and the monitor gets no clock, so its light
        // script does not advance.
        if (monitor->hasDdc()) {
            handle->channel = QSharedPointer<VcpChannel>::create(
                monitor, QStringLiteral("sim:") + monitor->connector(), scale);
            handle->channel->setTiming(timing);
            // The light sensor's script plays on the channel's timeline.
            monitor->setClock([channel = handle->channel.toWeakRef()] {
                const QSharedPointer<VcpChannel> strong = channel.toStrongRef();
                return strong ? strong->nowUs() / 1000 : 0;
            });
        }
        if (monitor->screen() != QLatin1String("auto"))
            handle->screenName = monitor->screen();
        entries.append({monitor, handle});
    }
    m_entries = entries;
    m_document = root;
    return true;
}

QList<MonitorInfoPtr> SimBackend::enumerate()
{
    QList<MonitorInfoPtr> result;
    // Unplugged monitors are left out but stay in m_entries. A monitor plugged in again returns
    // with the same handle, and so the same channel.
    for (const Entry &entry : std::as_const(m_entries)) {
        if (!entry.monitor->isPlugged())
            continue;
        auto info = MonitorInfoPtr::create();
        info->setModelName(entry.monitor->model());
        info->setOsMonitorID(entry.monitor->connector());
        info->setSerialNumber(entry.monitor->serial());
        info->setDdcSupported(entry.monitor->hasDdc());
        info->setBackendName(name());
        info->setHandle(entry.handle);
        result.append(info);
    }
    return result;
}

std::shared_ptr<SimMonitor> SimBackend::monitor(const QString &connector) const
{
    for (const Entry &entry : m_entries) {
        if (entry.monitor->connector() == connector)
            return entry.monitor;
    }
    return nullptr;
}

// Null has two meanings here: no such connector, or a monitor without DDC.
QSharedPointer<VcpChannel> SimBackend::channel(const QString &connector) const
{
    for (const Entry &entry : m_entries) {
        if (entry.monitor->connector() == connector)
            return entry.handle->channel;
    }
    return {};
}
