/*
 * Emulates a monitor's VCP codes in memory, with colour mode banks, window sources, an equaliser,
 * a light sensor and faults that can be provoked. fromJson() fills the factory fields, and
 * resetAll() copies them into the live ones. Bus accesses enter through readVcp() and writeVcp(),
 * which do their work under m_mutex and call hooks and the observer after releasing it. setValue()
 * and value() reach the same state without faults, hooks or observer. Private helpers such as
 * slot() and followLight() expect the caller to hold the mutex.
 */
#include "simmonitor.h"

#include "vcpcodes.h"

#include <QJsonArray>

#include <limits>

namespace {

// "0x10" -> 0x10; -1 when not a code.
int parseCode(const QString &text)
{
    // The length check refuses a bare "0x". "0x100" parses but lies beyond one byte, so it gives
    // -1.
    if (!text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || text.size() < 3)
        return -1;
    bool ok = false;
    const int code = text.mid(2).toInt(&ok, 16);
    return ok && code >= 0 && code <= 0xFF ? code : -1;
}

bool isInt(const QJsonValue &v, int min, int max)
{
    // toInt() returns 0 for a fraction or a number too large for an int, so 1.5 is compared with 0
    // and refused.
    return v.isDouble() && v.toDouble() == double(v.toInt()) && v.toInt() >= min
        && v.toInt() <= max;
}

// A 16-bit value as a number or a "0x" text; -1 when neither.
int parseWord(const QJsonValue &v)
{
    if (isInt(v, 0, 0xFFFF))
        return v.toInt();
    if (v.isString()) {
        const QString text = v.toString();
        bool ok = false;
        // A text needs the prefix: 4660 and "0x1234" give the same word, while "4660" gives -1
        // because `ok` stays false.
        const int word = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
            ? text.mid(2).toInt(&ok, 16)
            : -1;
        return ok && word >= 0 && word <= 0xFFFF ? word : -1;
    }
    return -1;
}

// true, false or a list of codes.
bool parseCodeSet(const QJsonValue &v, bool *all, QSet<int> *codes)
{
    // Absent is valid and leaves both outputs at the caller's defaults.
    if (v.isUndefined())
        return true;
    if (v.isBool()) {
        *all = v.toBool();
        return true;
    }
    if (!v.isArray())
        return false;
    for (const QJsonValue &item : v.toArray()) {
        // An item that is not a text becomes an empty string here, which is no code, so the whole
        // set is refused.
        const int code = parseCode(item.toString());
        if (code < 0)
            return false;
        codes->insert(code);
    }
    return true;
}

// Returns false so that a check can set the reason and fail in one expression.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The multi-picture layouts and the orientation sensor.
constexpr int MainInput = 0x60;
// Holds one value for each window; WindowSelect decides which of them a read or write reaches.
constexpr int WindowSource = 0x7E;
constexpr int SwapWindows = 0x7F;
constexpr int WindowSelect = 0xA5;
constexpr int Orientation = 0xAA;
constexpr int FirstWindow = 512;
// The window numbers that "windowSources" may use as keys.
constexpr int Windows[] = {FirstWindow, 1024, 2048};

} // namespace

// Returns null at the first bad field, and the half-built monitor is dropped with it. The order
// matters: the "vcp" values must be in m_factory before the window sources and the light sensor
// are worked out, and resetAll() runs once the factory fields are complete.
std::shared_ptr<SimMonitor> SimMonitor::fromJson(const QJsonObject &entry, QString *error)
{
    auto m = std::make_shared<SimMonitor>();
    const auto checkString = [&](const char *key, QString *out) {
        const QJsonValue v = entry.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isString())
            return fail(error, QStringLiteral("%1: not a text").arg(QLatin1String(key)));
        *out = v.toString();
        return true;
    };
    const auto checkBool = [&](const QJsonObject &o, const char *key, bool *out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isBool())
            return fail(error, QStringLiteral("%1: not true or false").arg(QLatin1String(key)));
        *out = v.toBool();
        return true;
    };
    // Absent is empty; anything but an object is a bad entry.
    const auto checkObject = [&](const char *key, QJsonObject *out) {
        const QJsonValue v = entry.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isObject())
            return fail(error, QStringLiteral("%1: not an object").arg(QLatin1String(key)));
        *out = v.toObject();
        return true;
    };

    // Evaluation stops at the first failed check, so `error` names that field.
    if (!checkString("connector", &m->m_connector) || !checkString("model", &m->m_model)
        || !checkString("serial", &m->m_serial) || !checkString("screen", &m->m_screen)
        || !checkBool(entry, "ddc", &m->m_ddc)) {
        return nullptr;
    }
    if (m->m_connector.trimmed().isEmpty()) {
        fail(error, QStringLiteral("connector: missing"));
        return nullptr;
    }
    QString panelName;
    if (!checkString("panelName", &panelName))
        return nullptr;
    // Latin-1 makes one character one byte, which is the unit a PanelName read returns.
    m->m_panelName = panelName.toLatin1();

    const QJsonValue firmware = entry.value(QLatin1String("firmware"));
    if (!firmware.isUndefined()) {
        // toArray() on anything but an array is empty, so the size check is harmless before the
        // type is known.
        const QJsonArray fw = firmware.toArray();
        if (!firmware.isArray() || fw.size() != 2 || !isInt(fw.at(0), 0, 255)
            || !isInt(fw.at(1), 0, 255)) {
            fail(error, QStringLiteral("firmware: not [first, second]"));
            return nullptr;
        }
        // The first number is the high byte: [1, 4] becomes 0x0104, or 260.
        m->m_firmware = fw.at(0).toInt() << 8 | fw.at(1).toInt();
    }

    const QJsonValue refresh = entry.value(QLatin1String("refreshHz"));
    if (!refresh.isUndefined()) {
        if (!refresh.isDouble() || refresh.toDouble() <= 0) {
            fail(error, QStringLiteral("refreshHz: not a positive number"));
            return nullptr;
        }
        m->m_refreshHz = refresh.toDouble();
    }

    QJsonObject hdr;
    if (!checkObject("hdr", &hdr) || !checkBool(hdr, "capable", &m->m_hdrCapable)
        || !checkBool(hdr, "on", &m->m_factoryHdr))
        return nullptr;

    QJsonObject vcp;
    if (!checkObject("vcp", &vcp))
        return nullptr;
    for (auto it = vcp.begin(); it != vcp.end(); ++it) {
        const int code = parseCode(it.key());
        if (code < 0) {
            fail(error, QStringLiteral("vcp: bad code \"%1\"").arg(it.key()));
            return nullptr;
        }
        // A plain number keeps the maximum of 100, so 75 becomes {75, 100}, while the pair [3, 17]
        // becomes {3, 17}.
        Value value{0, 100};
        if (it.value().isArray()) {
            const QJsonArray pair = it.value().toArray();
            if (pair.size() != 2 || !isInt(pair.at(0), 0, 0xFFFF)
                || !isInt(pair.at(1), 0, 0xFFFF)) {
                fail(error, QStringLiteral("vcp.%1: not [value, max]").arg(it.key()));
                return nullptr;
            }
            value = {pair.at(0).toInt(), pair.at(1).toInt()};
        } else if (isInt(it.value(), 0, 0xFFFF)) {
            value.current = it.value().toInt();
        } else {
            fail(error, QStringLiteral("vcp.%1: not a value").arg(it.key()));
            return nullptr;
        }
        m->m_factory.insert(code, value);
    }
    if (!m->parseWindowSources(entry, error))
        return nullptr;

    const QJsonValue colorMode = entry.value(QLatin1String("colorMode"));
    if (!colorMode.isUndefined()) {
        m->m_factoryColorMode = parseWord(colorMode);
        if (m->m_factoryColorMode < 0) {
            fail(error, QStringLiteral("colorMode: not a 16-bit value"));
            return nullptr;
        }
    }

    bool allPerMode = false;
    // `true` parses as a code set but has no meaning for banks, so it is refused. `false` passes
    // and means the same as an empty list.
    if (!parseCodeSet(entry.value(QLatin1String("perMode")), &allPerMode, &m->m_perMode)
        || allPerMode) {
        fail(error, QStringLiteral("perMode: not a list of codes"));
        return nullptr;
    }

    QJsonObject eq;
    if (!checkObject("eq", &eq))
        return nullptr;
    for (auto it = eq.begin(); it != eq.end(); ++it) {
        bool ok = false;
        const int band = it.key().toInt(&ok);
        // A code of 0xFF is refused because writeLocked() takes that low byte as a band selection,
        // not as a setting.
        if (!ok || band < 0 || band > 0xFE || !isInt(it.value(), 0, 0xFE)) {
            fail(error, QStringLiteral("eq.%1: not band: code").arg(it.key()));
            return nullptr;
        }
        m->m_factoryEq.insert(band, it.value().toInt());
    }

    // The sensor starts at the factory brightness unless the file says otherwise.
    QJsonObject light;
    if (!checkObject("lightSensor", &light))
        return nullptr;
    m->m_lightSensor = m->m_factory.value(VcpCode::Brightness).current;
    const QJsonValue lightStart = light.value(QLatin1String("brightness"));
    if (!lightStart.isUndefined()) {
        if (!isInt(lightStart, 0, 0xFFFF)) {
            fail(error, QStringLiteral("lightSensor.brightness: not a value"));
            return nullptr;
        }
        m->m_lightSensor = lightStart.toInt();
    }
    const QJsonValue script = light.value(QLatin1String("script"));
    if (!script.isUndefined()) {
        // A script that is not an array gives no items to loop over, so `valid` stays false and is
        // caught below.
        bool valid = script.isArray();
        for (const QJsonValue &item : script.toArray()) {
            const QJsonArray point = item.toArray();
            // Equal times are allowed, and the later point wins: after [[0, 80], [0, 40]] the
            // sensor is at 40. Falling times are refused, because playLightScript() stops at the
            // first point that is not yet due.
            valid = valid && item.isArray() && point.size() == 2
                && isInt(point.at(0), 0, std::numeric_limits<int>::max())
                && isInt(point.at(1), 0, 0xFFFF)
                && (m->m_lightScript.isEmpty()
                    || point.at(0).toInt() >= m->m_lightScript.last().first);
            if (!valid)
                break;
            m->m_lightScript.append({point.at(0).toInt(), point.at(1).toInt()});
        }
        if (!valid) {
            fail(error,
                QStringLiteral("lightSensor.script: not [[ms, brightness], ...] in time order"));
            return nullptr;
        }
    }

    QJsonObject locks;
    // Kept in local variables until after resetAll(), which sets the lock states to 0.
    bool osd = false;
    bool erp = false;
    bool cel = false;
    if (!checkObject("locks", &locks) || !checkBool(locks, "osd", &osd)
        || !checkBool(locks, "erpLot5", &erp) || !checkBool(locks, "cel", &cel)) {
        return nullptr;
    }

    QJsonObject faults;
    if (!checkObject("faults", &faults))
        return nullptr;
    // `true` makes every such access fail, a list just those of its codes.
    if (!parseCodeSet(faults.value(QLatin1String("failRead")), &m->m_failAllReads, &m->m_failRead)
        || !parseCodeSet(
            faults.value(QLatin1String("failWrite")), &m->m_failAllWrites, &m->m_failWrite)) {
        fail(error, QStringLiteral("faults: failRead/failWrite not true, false or codes"));
        return nullptr;
    }
    const QJsonValue every = faults.value(QLatin1String("failEvery"));
    if (!every.isUndefined() && !isInt(every, 0, 1000000)) {
        fail(error, QStringLiteral("faults.failEvery: not a count"));
        return nullptr;
    }
    // An absent count gives 0, which switches this fault off.
    m->m_failEvery = every.toInt();
    if (!checkBool(faults, "unresponsive", &m->m_unresponsive))
        return nullptr;

    // Has to precede the states below, since it clears the locks. HDR counts as on only if the
    // monitor is capable of it.
    m->resetAll();
    m->m_states.insert(int(State::Hdr), m->m_hdrCapable && m->m_factoryHdr);
    m->m_states.insert(int(State::OsdLock), osd);
    m->m_states.insert(int(State::ErpLot5Lock), erp);
    m->m_states.insert(int(State::CelLock), cel);
    return m;
}

// Serves both the first start and the ResetAll code, so a reset over the bus also clears the
// locks. The HDR state, the sensor's reading, the script's position and the fault settings are
// left as they are.
void SimMonitor::resetAll()
{
    m_values = m_factory;
    // Empty banks are enough: slot() fills them from the factory values as codes are touched.
    m_banks.clear();
    m_windowSources = m_factoryWindowSources;
    m_colorMode = m_factoryColorMode;
    m_eq = m_factoryEq;
    // No band is selected, so an Equaliser read gives 0 until a write selects one.
    m_eqBand = -1;
    m_panelIndex = 0;
    m_states.insert(int(State::OsdLock), 0);
    m_states.insert(int(State::ErpLot5Lock), 0);
    m_states.insert(int(State::CelLock), 0);
    // Last, because it works on the restored values: if a light function is on by factory setting,
    // the brightness moves to the sensor's reading.
    followLight();
}

bool SimMonitor::lightFunctionOn()
{
    // Looks through slot(), so for codes listed in "perMode" the answer depends on the current
    // colour mode.
    for (const int code : {VcpCode::LXState, VcpCode::LXPlusState}) {
        if (const Value *s = slot(code); s && s->current != 0)
            return true;
    }
    return false;
}

void SimMonitor::followLight()
{
    if (!lightFunctionOn())
        return;
    // Limited by the code's own maximum: a reading of 120 with a maximum of 100 sets 100.
    if (Value *brightness = slot(VcpCode::Brightness))
        brightness->current = qBound(0, m_lightSensor, brightness->maximum);
}

// There is no timer. Each access catches up with the points that have come due, so the script
// appears to run in time. With points at 0, 1000 and 2000 ms and a clock at 1500, the first two
// are consumed and the sensor holds the second value. Without a clock nothing plays.
void SimMonitor::playLightScript()
{
    if (m_lightScriptNext >= m_lightScript.size() || !m_clockMs)
        return;
    // Called with m_mutex held, so the clock must not call back into a method that locks this
    // monitor.
    const qint64 now = m_clockMs();
    bool moved = false;
    while (m_lightScriptNext < m_lightScript.size()
        && m_lightScript.at(m_lightScriptNext).first <= now) {
        m_lightSensor = m_lightScript.at(m_lightScriptNext++).second;
        moved = true;
    }
    // Once after the loop is enough, as just the last due reading can show in the brightness.
    if (moved)
        followLight();
}

void SimMonitor::lightFunctionChanged(bool wasOn)
{
    // Acts on the change from off to on alone. While the function stays on, a brightness written
    // by hand holds until the sensor moves.
    if (!wasOn && lightFunctionOn())
        followLight();
}

void SimMonitor::setClock(std::function<qint64()> nowMs)
{
    QMutexLocker lock(&m_mutex);
    m_clockMs = std::move(nowMs);
}

// Finds where a code's live value is kept: the selected window, the bank of the current colour
// mode, or the common table. Null means the monitor does not have the code. The pointer leads into
// a hash, so use it under the lock and do not keep it.
SimMonitor::Value *SimMonitor::slot(int code)
{
    if (code == WindowSource && !m_windowSources.isEmpty())
        return windowSource();
    if (m_perMode.contains(code)) {
        if (!m_factory.contains(code))
            return nullptr;
        // A bank gets a code's factory value on first touch. If brightness is listed in "perMode"
        // and set to 20 in mode 3, mode 5 still gives the factory brightness.
        QHash<int, Value> &bank = m_banks[m_colorMode];
        if (!bank.contains(code))
            bank.insert(code, m_factory.value(code));
        return &bank[code];
    }
    const auto it = m_values.find(code);
    return it != m_values.end() ? &it.value() : nullptr;
}

// Decides whether this access fails, and uses up the planned failures as it does so; call it
// exactly once for each access.
bool SimMonitor::failsNow(int code, bool write)
{
    if (!m_plugged || !m_ddc || m_unresponsive)
        return true;
    // Reads and writes share the count: a failEvery of 3 fails accesses 3, 6 and 9. Accesses to an
    // unplugged or unresponsive monitor are not counted.
    ++m_transactions;
    if (m_failEvery > 0 && m_transactions % m_failEvery == 0)
        return true;
    QHash<int, int> &next = write ? m_failNextWrite : m_failNextRead;
    // An access that failEvery has already failed does not reach this point and leaves the planned
    // count as it was.
    if (const auto it = next.find(code); it != next.end() && it.value() > 0) {
        --it.value();
        return true;
    }
    if (write)
        return m_failAllWrites || m_failWrite.contains(code);
    return m_failAllReads || m_failRead.contains(code);
}

void SimMonitor::failNext(int code, bool write, int count)
{
    // Replaces whatever count was left for the code; a count of 0 cancels it.
    QMutexLocker lock(&m_mutex);
    (write ? m_failNextWrite : m_failNextRead).insert(code, count);
}

bool SimMonitor::beginRead(int code)
{
    Q_UNUSED(code);
    QMutexLocker lock(&m_mutex);
    // The request goes out; whether anything answers shows in the reply.
    return m_plugged;
}

void SimMonitor::setAccessHook(int code, AccessHook hook)
{
    QMutexLocker lock(&m_mutex);
    if (hook)
        m_hooks.insert(code, std::move(hook));
    else
        m_hooks.remove(code);
}

SimMonitor::AccessHook SimMonitor::hookOf(int code) const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy, so the hook can run after the lock is released and may use this monitor
    // itself.
    return m_hooks.value(code);
}

bool SimMonitor::readVcp(int code, int *current, int *maximum)
{
    const bool ok = readLocked(code, current, maximum);
    // `current` is looked at only on success, because a failed read leaves it unwritten; the hook
    // then gets -1.
    if (const AccessHook hook = hookOf(code))
        hook(false, ok ? *current : -1, ok);
    return ok;
}

bool SimMonitor::writeVcp(int code, int value)
{
    const bool ok = writeLocked(code, value);
    if (const AccessHook hook = hookOf(code))
        hook(true, value, ok);
    if (ok) {
        std::function<void()> observer;
        {
            QMutexLocker lock(&m_mutex);
            // Copied under the lock but called outside it: SimBackend's observer reads the monitor
            // back through value(), which takes the same mutex and would deadlock.
            observer = m_writeObserver;
        }
        if (observer)
            observer();
    }
    return ok;
}

void SimMonitor::setWriteObserver(std::function<void()> observer)
{
    QMutexLocker lock(&m_mutex);
    m_writeObserver = std::move(observer);
}

bool SimMonitor::readLocked(int code, int *current, int *maximum)
{
    QMutexLocker lock(&m_mutex);
    // Comes before the fault check, so the script moves on even when the access fails.
    playLightScript();
    if (failsNow(code, false))
        return false;
    Value v;
    switch (code) {
    case VcpCode::Version:
        // A version listed in the file wins over the built-in 0x0202.
        v = m_factory.value(code, Value{0x0202, 0});
        break;
    case VcpCode::PanelName:
        // Gives the one byte at the index, and 0 past the end, which tells the reader that the
        // name is over. quint8 keeps bytes above 127 from turning negative.
        v.current = m_panelIndex >= 0 && m_panelIndex < m_panelName.size()
            ? quint8(m_panelName.at(m_panelIndex))
            : 0;
        v.maximum = 0xFF;
        break;
    case VcpCode::Firmware:
        v = {m_firmware, 0xFFFF};
        break;
    case VcpCode::ColorMode:
        v = {m_colorMode, 0xFFFF};
        break;
    case VcpCode::Equaliser:
        // Reads the code of the selected band; 0 stands for no selection or a band without an
        // entry.
        v = {m_eqBand >= 0 ? m_eq.value(m_eqBand) : 0, 0xFFFF};
        break;
    default:
        if (const Value *s = slot(code))
            v = *s;
        else
            return false;
    }
    *current = v.current;
    *maximum = v.maximum;
    return true;
}

bool SimMonitor::writeLocked(int code, int value)
{
    QMutexLocker lock(&m_mutex);
    playLightScript();
    if (failsNow(code, true))
        return false;
    switch (code) {
    case VcpCode::PanelName:
        // Reading does not advance the index, so each character needs its own write. For the name
        // "AB", writing 1 makes the next read give 66.
        m_panelIndex = value;
        return true;
    case VcpCode::ColorMode:
        // From here on slot() uses this mode's bank for the codes listed in "perMode".
        m_colorMode = value;
        return true;
    case VcpCode::ResetColorMode:
        // Drops the current mode's bank only, and slot() refills it from the factory values. Other
        // values are accepted without effect.
        if (value == 1)
            m_banks.remove(m_colorMode);
        return true;
    case VcpCode::ResetAll:
        if (value == 1)
            resetAll();
        return true;
    case VcpCode::Equaliser:
        // The high byte is the band. 0x02FF selects band 2 for reading, while 0x0205 sets band 2
        // to 5 and leaves the selection alone.
        if ((value & 0xFF) == 0xFF)
            m_eqBand = value >> 8;
        else
            m_eq.insert(value >> 8, value & 0xFF);
        return true;
    case SwapWindows:
        return writeSwap(value);
    // Refused over the bus. The orientation can still be changed from the monitor's side with
    // setValue().
    case VcpCode::Version:
    case VcpCode::Firmware:
    case Orientation:
        return false;
    default:
        break;
    }
    Value *s = slot(code);
    if (!s)
        return false;
    // Taken before the new value is stored, because the code being written may itself be a light
    // function.
    const bool lightWasOn = lightFunctionOn();
    // A value out of range is limited, not refused: 150 with a maximum of 100 stores 100 and the
    // write succeeds.
    s->current = qBound(0, value, s->maximum);
    lightFunctionChanged(lightWasOn);
    return true;
}

bool SimMonitor::readState(State state, int *value)
{
    QMutexLocker lock(&m_mutex);
    // Checks just for a monitor that cannot answer; the fault lists and counters do not apply to
    // states.
    if (!m_plugged || !m_ddc || m_unresponsive)
        return false;
    *value = state == State::HdrCapable ? int(m_hdrCapable) : m_states.value(int(state));
    return true;
}

bool SimMonitor::writeState(State state, int value)
{
    QMutexLocker lock(&m_mutex);
    // HdrCapable describes the panel, so it can be read but not written here; setState() can
    // change it.
    if (!m_plugged || !m_ddc || m_unresponsive || state == State::HdrCapable)
        return false;
    if (state == State::Hdr && !m_hdrCapable)
        return false;
    m_states.insert(int(state), value ? 1 : 0);
    return true;
}

// A change made at the monitor itself. It works while unplugged or unresponsive, and it calls
// neither the hook nor the write observer, so the state file is not rewritten.
void SimMonitor::setValue(int code, int value)
{
    QMutexLocker lock(&m_mutex);
    playLightScript();
    const bool lightWasOn = lightFunctionOn();
    if (code == LightSensor) {
        m_lightSensor = value;
        // The brightness moves only if a light function is on; otherwise the reading is kept for
        // when one is switched on.
        followLight();
        return;
    }
    if (code == VcpCode::ColorMode) {
        m_colorMode = value;
    } else if (Value *s = slot(code)) {
        s->current = qBound(0, value, s->maximum);
    } else {
        // Adds a code the file did not list, with a maximum that holds the value: 40 gets 100, 250
        // gets 250.
        m_values.insert(code, Value{value, qMax(100, value)});
    }
    lightFunctionChanged(lightWasOn);
}

int SimMonitor::value(int code) const
{
    QMutexLocker lock(&m_mutex);
    // Looking at a value can play due script points and create a bank entry, so the const method
    // has to change the object.
    auto *self = const_cast<SimMonitor *>(this);
    self->playLightScript();
    if (code == LightSensor)
        return m_lightSensor;
    if (code == VcpCode::ColorMode)
        return m_colorMode;
    const Value *s = self->slot(code);
    // -1 tells an absent code from one whose value is 0.
    return s ? s->current : -1;
}

void SimMonitor::setState(State state, int value)
{
    QMutexLocker lock(&m_mutex);
    if (state == State::HdrCapable)
        m_hdrCapable = value != 0;
    else
        m_states.insert(int(state), value);
}

bool SimMonitor::isSensor(int code)
{
    return code == Orientation;
}

bool SimMonitor::parseWindowSources(const QJsonObject &entry, QString *error)
{
    const QJsonValue sources = entry.value(QLatin1String("windowSources"));
    const auto source = m_factory.constFind(WindowSource);
    // Without 0x7E in "vcp" the window table stays empty, which slot() takes as no window
    // handling. Listing sources is then an error.
    if (source == m_factory.cend()) {
        return sources.isUndefined()
            || fail(error, QStringLiteral("windowSources: 0x7E not in vcp"));
    }
    // Every window starts with the value and maximum of 0x7E; the map then overrides the current
    // source of the windows it names.
    for (const int window : Windows)
        m_factoryWindowSources.insert(window, source.value());
    if (sources.isUndefined())
        return true;
    if (!sources.isObject())
        return fail(error, QStringLiteral("windowSources: not an object"));
    const QJsonObject map = sources.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        bool ok = false;
        const int window = it.key().toInt(&ok);
        // The table holds just the windows inserted above, so it doubles as the list of valid
        // keys.
        if (!ok || !m_factoryWindowSources.contains(window) || !isInt(it.value(), 0, 0xFFFF)) {
            return fail(error,
                QStringLiteral("windowSources.%1: not 512, 1024 or 2048: source").arg(it.key()));
        }
        m_factoryWindowSources[window].current = it.value().toInt();
    }
    return true;
}

SimMonitor::Value *SimMonitor::windowSource()
{
    const auto select = m_values.constFind(WindowSelect);
    // A selection that is absent or names no known window falls back to the first: 1024 reaches
    // window 1024, 0 reaches 512.
    const int window = select != m_values.cend() && m_windowSources.contains(select->current)
        ? select->current
        : FirstWindow;
    return &m_windowSources[window];
}

bool SimMonitor::writeSwap(int value)
{
    Value *swap = slot(SwapWindows);
    if (!swap)
        return false;
    // The value is stored whatever it is, but only 1 exchanges the sources.
    swap->current = qBound(0, value, swap->maximum);
    Value *main = slot(MainInput);
    const auto sub = m_windowSources.find(FirstWindow);
    if (value == 1 && main && sub != m_windowSources.end()) {
        // Saved first, since the next line overwrites it. With 15 on the main input and 17 in
        // window 512, the result is 17 and 15, each limited to the maximum of its new place.
        const int mainSource = main->current;
        main->current = qBound(0, sub->current, main->maximum);
        sub->current = qBound(0, mainSource, sub->maximum);
    }
    return true;
}

void SimMonitor::setPlugged(bool plugged)
{
    QMutexLocker lock(&m_mutex);
    // The values survive: a monitor plugged in again continues where it was.
    m_plugged = plugged;
}

bool SimMonitor::isPlugged() const
{
    QMutexLocker lock(&m_mutex);
    return m_plugged;
}

void SimMonitor::setUnresponsive(bool unresponsive)
{
    QMutexLocker lock(&m_mutex);
    // Unlike an unplugged monitor, an unresponsive one still accepts the request in beginRead()
    // and stays listed; the failure shows in the reply.
    m_unresponsive = unresponsive;
}
