/*
 * Gives one monitor's settings as typed getters and setters on top of its VCP channel. The
 * constructor loads the model's schema, builds the colour mode nodes and probes the monitor once;
 * if that fails, reads and writes are refused for the life of the model. Plain codes go through
 * getVCP and setVCP, which keep the read counters, while locks and HDR go through readState and
 * writeState. The rest reads the schema extension by category, passes interrupts on to the
 * channel, and follows the Qt screen that shows the monitor.
 */
#include "monitormodel.h"

#include "monitorbackend.h"
#include "schemarows.h"
#include "vcpchannel.h"
#include "vcpcodes.h"

#include <QDebug>
#include <QGuiApplication>
#include <QThread>
#include <QPointer>
#include <QScreen>

#include <array>
#include <atomic>
#include <cmath>

namespace {

const QLatin1String PictureMode("Picture Mode");

// A code as the schema writes it, hexadecimal with or without "0x"; 0 when it does not parse.
int hexCode(const QString &text)
{
    // "14" and "0x14" both give 20. Since a failed parse also gives 0, callers cannot tell it from
    // a written zero.
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const int code = t.toInt(&ok, 16);
    return ok ? code : 0;
}

// The application when it is a GUI one; lvmonctl and the layer's tests run a plain
// QCoreApplication, which qGuiApp would cast blindly.
QGuiApplication *guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

} // namespace

class MonitorModelPrivate
{
public:
    explicit MonitorModelPrivate(MonitorModel *q) : q(q) { }

    // The channel when the model may talk to the monitor.
    VcpChannel *bus() const { return supported ? channel.data() : nullptr; }
    bool readState(VcpDevice::State state, bool &value);
    bool writeState(VcpDevice::State state, bool value);
    QString schemaPath(const QString &suffix) const
    {
        return QStringLiteral(":/schema/model/") + modelName + suffix + QStringLiteral(".xml");
    }

    MonitorModel *const q;
    MonitorInfoPtr info;
    QString modelName;
    QSharedPointer<VcpChannel> channel;
    bool supported = false;
    std::atomic_bool hdrCapable{false};
    std::atomic_bool hdr{false};
    // The raw brightness maximum from the latest read that reported a positive one; 0 while none
    // has.
    std::atomic_int brightnessMax{0};
    std::atomic<quint64> failedReads{0};
    std::atomic<quint64> succeededReads{0};
    // Per one-byte code.
    std::array<std::atomic<quint64>, 256> codeReads{};
    QList<VCPNode *> nodes;
    // Becomes null by itself when the screen is destroyed, so screen() does not return a dangling
    // pointer.
    QPointer<QScreen> screen;
};

// On failure value keeps what the caller put there; a nonzero state reads as true.
bool MonitorModelPrivate::readState(VcpDevice::State state, bool &value)
{
    int v = 0;
    if (!bus() || !channel->readState(q, state, &v))
        return false;
    value = v != 0;
    return true;
}

bool MonitorModelPrivate::writeState(VcpDevice::State state, bool value)
{
    return bus() && channel->writeState(q, state, value ? 1 : 0);
}

// The order matters: the info and channel come first, then the schema rows, then the probe, then
// the states that need a supported model. A null info leaves an empty model that refuses reads and
// writes and does not follow screens.
MonitorModel::MonitorModel(QObject *parent, MonitorInfoPtr info, NodeCreator creator)
    : QObject(parent), d(std::make_unique<MonitorModelPrivate>(this))
{
    d->info = info;
    if (!info)
        return;
    d->modelName = info->modelName();
    d->channel = MonitorBackend::channelOf(info.data());

    bool schemaExists = false;
    const QString path = d->schemaPath(QString());
    QString error;
    const QList<SchemaRow> rows = SchemaRows::load(path, &schemaExists, &error);
    if (!error.isEmpty()) {
        qWarning().noquote() << "[MonitorModel]" << path << "does not parse:" << error;
        // A schema with an error counts as absent, so the probe below is skipped and the model
        // stays unsupported.
        schemaExists = false;
    }
    for (const SchemaRow &row : rows) {
        if (row.text("Category") != PictureMode || !attributeConditionCheck(row.attributes))
            continue;
        const int code = hexCode(row.text("Code"));
        const int shCode = hexCode(row.text("SHCode"));
        // Without a creator plain nodes are made; a creator may return null to leave a row out.
        VCPNode *node = creator
            ? creator(this, code, shCode, row.text("Type"), row.text("Name"), row.text("Category"))
            : new VCPNode(
                this, code, shCode, row.text("Type"), row.text("Name"), row.text("Category"));
        if (!node)
            continue;
        node->loadExtraValues(row.attributes);
        d->nodes.append(node);
    }

    if (schemaExists && info->isDdcSupported() && d->channel) {
        int version = 0;
        int unused = 0;
        // Asks the channel directly, because bus() stays null until supported is set. Only the
        // success of the read counts, not the version it returns.
        d->supported = d->channel->read(this, VcpCode::Version, &version, &unused);
    }
    if (d->supported) {
        bool capable = false;
        bool on = false;
        // A failed read counts as "no", both for the capability and for the state.
        d->hdrCapable = d->readState(VcpDevice::State::HdrCapable, capable) && capable;
        d->hdr = d->readState(VcpDevice::State::Hdr, on) && on;
    }

    // Qt's screen list belongs to the GUI thread: a model made on another one (a worker reading
    // ahead) has no screen until updateScreen runs there.
    QGuiApplication *app = guiApplication();
    if (!app || QThread::currentThread() == app->thread())
        updateScreen();
    if (app) {
        connect(app, &QGuiApplication::screenAdded, this, &MonitorModel::updateScreen);
        // The screen object goes away right after this signal; report the loss now and look for
        // another screen of that name once the removal is over.
        connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen *removed) {
            if (removed == d->screen) {
                d->screen = nullptr;
                Q_EMIT screenChanged();
            }
            // Queued, so the search runs from the event loop after the signal's handlers have
            // returned; the call is dropped if the model is destroyed first.
            QMetaObject::invokeMethod(this, &MonitorModel::updateScreen, Qt::QueuedConnection);
        });
    }
}

MonitorModel::~MonitorModel()
{
    // The channel outlives the model: a later model at this address must not start interrupted.
    if (d->channel) {
        d->channel->setInterrupted(this, false);
        d->channel->setReadsInterrupted(this, false);
    }
}

bool MonitorModel::attributeConditionCheck(const QXmlStreamAttributes &attributes)
{
    Q_UNUSED(attributes);
    return true;
}

QString MonitorModel::modelName() const
{
    return d->modelName;
}

bool MonitorModel::isModelSupported() const
{
    return d->supported;
}

bool MonitorModel::isHDR() const
{
    return d->hdr;
}

bool MonitorModel::isHDREnable() const
{
    return d->hdrCapable;
}

bool MonitorModel::isSimulated() const
{
    return d->info && d->info->backendName() == QLatin1String("sim");
}

MonitorInfoPtr MonitorModel::handler() const
{
    return d->info;
}

QScreen *MonitorModel::screen() const
{
    return d->screen;
}

QList<VCPNode *> MonitorModel::colorModeList() const
{
    return d->nodes;
}

QString MonitorModel::getSerialNumber() const
{
    return d->info ? d->info->serialNumber() : QString();
}

// The high byte is the first number and the low byte the second: 0x0102 gives 1 and 2.
bool MonitorModel::getFirmwareVersion(int &first, int &second)
{
    int value = 0;
    if (!getVCP(VcpCode::Firmware, value))
        return false;
    first = (value >> 8) & 0xFF;
    second = value & 0xFF;
    return true;
}

bool MonitorModel::getVCP(int code, int &value)
{
    int maximum = 0;
    return getVCP(code, value, maximum);
}

// The base of the other readers of plain codes. The outputs are written on success only, and a
// model without a usable channel counts a failed read too.
bool MonitorModel::getVCP(int code, int &current, int &maximum)
{
    VcpChannel *bus = d->bus();
    int cur = 0;
    int max = 0;
    if (!bus || !bus->read(this, code, &cur, &max)) {
        ++d->failedReads;
        return false;
    }
    ++d->succeededReads;
    // A code beyond one byte adds to the total but has no counter of its own; the check also keeps
    // the index inside the array.
    if (code >= 0 && code < int(d->codeReads.size()))
        ++d->codeReads[size_t(code)];
    // Remembered so that setBrightness can scale a percentage without another read.
    if (code == VcpCode::Brightness && max > 0)
        d->brightnessMax = max;
    current = cur;
    maximum = max;
    return true;
}

quint64 MonitorModel::failedReads() const
{
    return d->failedReads;
}

// A negative code asks for the total; a code above 255 gives 0.
quint64 MonitorModel::succeededReads(int code) const
{
    if (code < 0)
        return d->succeededReads;
    return code < int(d->codeReads.size()) ? d->codeReads[size_t(code)].load() : 0;
}

bool MonitorModel::setVCP(int code, int value, int reserved)
{
    Q_UNUSED(reserved);
    VcpChannel *bus = d->bus();
    return bus && bus->write(this, code, value);
}

bool MonitorModel::getBrightness(int &value)
{
    int current = 0;
    int maximum = 0;
    if (!getVCP(VcpCode::Brightness, current, maximum))
        return false;
    // Scales to percent: 120 of 255 is 47.06 and becomes 47. With no maximum reported, the raw
    // value is handed out as it is.
    value = maximum > 0 ? int(std::lround(current * 100.0 / maximum)) : current;
    return true;
}

bool MonitorModel::setBrightness(int value, int reserved)
{
    Q_UNUSED(reserved);
    if (!d->bus())
        return false;
    int maximum = d->brightnessMax;
    // Nothing is known about the range yet, so one read fetches it; if that read fails, nothing is
    // written.
    if (maximum <= 0) {
        int current = 0;
        if (!getVCP(VcpCode::Brightness, current, maximum))
            return false;
    }
    const int percent = qBound(0, value, 100);
    // 50 percent of 255 is 127.5, which lround takes to 128. Without a maximum the percentage
    // itself is written, matching what getBrightness returns in that case.
    const int raw = maximum > 0 ? int(std::lround(percent * maximum / 100.0)) : percent;
    return setVCP(VcpCode::Brightness, raw);
}

bool MonitorModel::getVolume(int &value, int &maximum)
{
    Q_UNUSED(maximum);
    int current = 0;
    int unused = 0;
    if (!getVCP(VcpCode::Volume, current, unused))
        return false;
    value = current;
    return true;
}

bool MonitorModel::setVolume(int value, int reserved)
{
    Q_UNUSED(reserved);
    return setVCP(VcpCode::Volume, value);
}

bool MonitorModel::getMute(bool &mute)
{
    int value = 0;
    // 1 means muted and 2 not muted; another value is reported as a failure, with mute left as it
    // was.
    if (!getVCP(VcpCode::Mute, value) || (value != 1 && value != 2))
        return false;
    mute = value == 1;
    return true;
}

bool MonitorModel::setMute(bool mute, int reserved)
{
    Q_UNUSED(reserved);
    return setVCP(VcpCode::Mute, mute ? 1 : 2);
}

// Splits the value that setColorMode packs: 0x0305 gives code 5 and second code 3.
bool MonitorModel::getColorMode(int &code, int &shCode)
{
    int value = 0;
    if (!getVCP(VcpCode::ColorMode, value))
        return false;
    code = value & 0xFF;
    shCode = (value >> 8) & 0xFF;
    return true;
}

bool MonitorModel::setColorMode(int code, int shCode, int reserved)
{
    Q_UNUSED(reserved);
    // The masks keep one code from spilling into the other's byte: a code of 0x105 is sent as 5.
    return setVCP(VcpCode::ColorMode, (shCode & 0xFF) << 8 | (code & 0xFF));
}

// The lock getters and setters go to the channel as device states, past getVCP, so they do not
// show in failedReads or succeededReads.
bool MonitorModel::getOsdLock(bool &locked)
{
    return d->readState(VcpDevice::State::OsdLock, locked);
}

bool MonitorModel::setOsdLock(bool locked, int reserved)
{
    Q_UNUSED(reserved);
    return d->writeState(VcpDevice::State::OsdLock, locked);
}

bool MonitorModel::getErpLot5Lock(bool &locked)
{
    return d->readState(VcpDevice::State::ErpLot5Lock, locked);
}

bool MonitorModel::setErpLot5Lock(bool locked, int reserved)
{
    Q_UNUSED(reserved);
    return d->writeState(VcpDevice::State::ErpLot5Lock, locked);
}

bool MonitorModel::getCelLock(bool &locked)
{
    return d->readState(VcpDevice::State::CelLock, locked);
}

bool MonitorModel::setCelLock(bool locked, int reserved)
{
    Q_UNUSED(reserved);
    return d->writeState(VcpDevice::State::CelLock, locked);
}

// The stored state changes only after a successful write, and the signal is sent only when it
// flips, so setting the same state twice notifies once at most.
void MonitorModel::setHDR(bool on)
{
    if (!d->hdrCapable || !d->writeState(VcpDevice::State::Hdr, on))
        return;
    if (d->hdr.exchange(on) != on)
        Q_EMIT isHDRChanged();
}

double MonitorModel::getRefreshRate() const
{
    const QScreen *screen = d->screen;
    return screen ? screen->refreshRate() : 0.0;
}

// Runs fn before returning, and once: with the kept rows as XML, or with empty bytes when there is
// no info, no file, a parse error or no row that passes the condition.
void MonitorModel::readSchemaExt(const std::function<void(const QByteArray &)> &fn)
{
    if (!fn)
        return;
    bool exists = false;
    const QString path = d->schemaPath(QStringLiteral("_ext"));
    QString error;
    const QList<SchemaRow> rows
        = d->info ? SchemaRows::load(path, &exists, &error) : QList<SchemaRow>();
    if (!error.isEmpty()) {
        qWarning().noquote() << "[MonitorModel]" << path << "does not parse:" << error;
        fn(QByteArray());
        return;
    }
    QList<SchemaRow> kept;
    for (const SchemaRow &row : rows) {
        if (attributeConditionCheck(row.attributes))
            kept.append(row);
    }
    if (kept.isEmpty()) {
        fn(QByteArray());
        return;
    }
    // The readers by category take these rows from the cache instead of parsing the bytes again.
    const QByteArray ext = SchemaRows::write(kept);
    // Done before fn runs, so that a callback calling the category readers with these bytes
    // already finds the rows.
    SchemaRows::remember(ext, kept);
    fn(ext);
}

namespace {

// Written once for both the hash and the map overloads. Inserting replaces, so the last row of a
// Type wins; a Value other than "on" is stored as false. Entries already in the container under
// other keys stay.
template <typename Map>
void functionsOnOff(const QByteArray &ext, const QString &category, Map &functions)
{
    for (const SchemaRow &row : SchemaRows::cached(ext)) {
        if (row.text("Category") == category) {
            functions.insert(row.text("Type"),
                VCPNode::strToFunctionEnable(row.text("Value")) == VCPNode::FunctionOn);
        }
    }
}

// The first row of the category, or false.
bool firstValue(const QByteArray &ext, const QString &category, QString *value)
{
    for (const SchemaRow &row : SchemaRows::cached(ext)) {
        if (row.text("Category") == category) {
            *value = row.text("Value");
            return true;
        }
    }
    return false;
}

} // namespace

// Looks at the first row of the category alone; a missing category gives false, just as "off"
// does.
bool MonitorModel::loadVCPFunctionOnOffByCategory(const QByteArray &ext, const QString &category)
{
    QString value;
    return firstValue(ext, category, &value)
        && VCPNode::strToFunctionEnable(value) == VCPNode::FunctionOn;
}

void MonitorModel::loadVCPFunctionsOnOffByCategory(
    const QByteArray &ext, const QString &category, QHash<QString, bool> &functions)
{
    functionsOnOff(ext, category, functions);
}

void MonitorModel::loadVCPFunctionsOnOffByCategory(
    const QByteArray &ext, const QString &category, QMap<QString, bool> &functions)
{
    functionsOnOff(ext, category, functions);
}

bool MonitorModel::loadVCPFunctionValueByCategory(
    const QByteArray &ext, const QString &category, int &value)
{
    QString text;
    if (!firstValue(ext, category, &text))
        return false;
    bool ok = false;
    // Decimal only: " 12 " gives 12, while "0x10" fails and leaves value untouched.
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

bool MonitorModel::loadVCPFunctionStringByCategory(
    const QByteArray &ext, const QString &category, QString &value)
{
    return firstValue(ext, category, &value);
}

// Appends in row order without clearing the list or dropping duplicates.
void MonitorModel::loadVCPFunctionsOnByCategory(
    const QByteArray &ext, const QString &category, QStringList &functions)
{
    for (const SchemaRow &row : SchemaRows::cached(ext)) {
        if (row.text("Category") == category
            && VCPNode::strToFunctionEnable(row.text("Value")) == VCPNode::FunctionOn)
            functions.append(row.text("Type"));
    }
}

// Uses the channel directly rather than bus(), so a delay can be registered for an unsupported
// model too.
void MonitorModel::registerVcpExtraDelay(int code, int ms)
{
    if (d->channel)
        d->channel->registerExtraDelay(code, ms);
}

// The interrupt is set under this model's address, which is why the destructor has to lift it.
void MonitorModel::setInterrupt(bool interrupt)
{
    if (d->channel)
        d->channel->setInterrupted(this, interrupt);
}

void MonitorModel::setReadInterrupt(bool interrupt)
{
    if (d->channel)
        d->channel->setReadsInterrupted(this, interrupt);
}

// While everything is cut, this call changes nothing, whether it sets or lifts.
void MonitorModel::setReadInterruptForAll(bool interrupt)
{
    // Reads only: an interrupt of everything stays until it is lifted.
    if (VcpChannel::cut() == VcpChannel::Cut::All)
        return;
    VcpChannel::setCut(interrupt ? VcpChannel::Cut::Reads : VcpChannel::Cut::None);
}

void MonitorModel::setInterruptForAll(bool interrupt)
{
    // Lifting resets the process-wide cut to None, so it ends a cut of reads as well.
    VcpChannel::setCut(interrupt ? VcpChannel::Cut::All : VcpChannel::Cut::None);
}

void MonitorModel::cutForQuitSignal()
{
    VcpChannel::cutForSignal();
}

bool MonitorModel::isCutForQuitSignal()
{
    return VcpChannel::isCutForSignal();
}

// Enter and leave are tied to the object's lifetime, so an early return or an exception cannot
// leave the scope open.
MonitorModel::WriteScope::WriteScope()
{
    VcpChannel::enterWriteScope();
}

MonitorModel::WriteScope::~WriteScope()
{
    VcpChannel::leaveWriteScope();
}

bool MonitorModel::handleUpdateable() const
{
    return false;
}

// Looks for the screen by name, the handle's name before the connector's, and emits screenChanged
// only when the result differs. No match clears the screen.
void MonitorModel::updateScreen()
{
    QScreen *found = nullptr;
    if (d->info && guiApplication()) {
        const QSharedPointer<MonitorHandle> handle = d->info->handle();
        const QString name
            = handle && !handle->screenName.isEmpty() ? handle->screenName : d->info->osMonitorID();
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (QScreen *screen : screens) {
            if (screen->name() == name) {
                found = screen;
                break;
            }
        }
    }
    if (found == d->screen)
        return;
    d->screen = found;
    Q_EMIT screenChanged();
}

// Refreshes both HDR flags from the monitor. When the capability cannot be read, both keep their
// old values and nothing is emitted.
void MonitorModel::updateHDR()
{
    bool capable = false;
    bool on = false;
    if (!d->readState(VcpDevice::State::HdrCapable, capable))
        return;
    const bool wasCapable = d->hdrCapable.exchange(capable);
    // Here a failed read counts as off, unlike the capability read above.
    const bool wasOn = d->hdr.exchange(d->readState(VcpDevice::State::Hdr, on) && on);
    if (wasCapable != d->hdrCapable || wasOn != d->hdr)
        Q_EMIT isHDRChanged();
}
