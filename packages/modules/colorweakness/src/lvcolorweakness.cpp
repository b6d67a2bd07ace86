/*
 * Keeps a monitor's colour filter and its strength in step between the program and one VCP
 * register that holds both values. A setter queues a write that packs the new value with the other
 * one currently held, while the periodic reader unpacks the register and stores, signals and
 * reports what differs. The schema row must be read first, because loading, periodic reading and
 * applying do nothing until it has enabled the feature. The values loaded from the settings are
 * the ones applyValues later sends to the monitor.
 */
#include "lvcolorweakness.h"

#include "lveyecareframe.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"

#include <QDebug>
#include <QMetaEnum>

namespace {

// One register carries both values, so a write of either has to include the other or it would
// overwrite it.
constexpr int vcpColorWeakness = 0xFD;

const QString modeKey = QStringLiteral("mode");
const QString weaknessKey = QStringLiteral("weakness");
const QString setModeTask = QStringLiteral("setMode");
const QString setWeaknessTask = QStringLiteral("setWeakness");

} // namespace

LvColorWeakness::LvColorWeakness(LvMonitorModel *model) : LvModelModuleInterface(model) { }

LvColorWeakness::~LvColorWeakness() = default;

// RedFilter with weakness 5 gives 3 + 256 * 5 = 1283 (0x0503). The mode has to fit in 0 to 255, or
// it would spill into the weakness byte.
int LvColorWeakness::encode(ColorWeaknessMode mode, int weakness)
{
    return int(mode) + 256 * weakness;
}

LvColorWeakness::ColorWeaknessMode LvColorWeakness::decodeMode(int value)
{
    return ColorWeaknessMode(value & 0xFF);
}

// For 1283 the shift leaves 5. The mask drops anything above the second byte.
int LvColorWeakness::decodeWeakness(int value)
{
    return (value >> 8) & 0xFF;
}

QString LvColorWeakness::modeName(ColorWeaknessMode mode)
{
    // valueToKey returns null for a code the enum doesn't name, so such a mode is logged as its
    // number.
    const char *key = QMetaEnum::fromType<ColorWeaknessMode>().valueToKey(int(mode));
    return key ? QString::fromLatin1(key) : QString::number(int(mode));
}

void LvColorWeakness::setMode(ColorWeaknessMode mode)
{
    LvEyeCareFrame::postSetter<ColorWeaknessMode>(this, setModeTask, m_mode, mode,
        {[this](ColorWeaknessMode value) {
             qInfo().noquote() << "[LvColorWeakness] set mode:" << modeName(value);
             // The weakness is read when the task runs, not when setMode is called. If a weakness
             // of 5 has landed by then, RedFilter goes out as 1283 rather than 3.
             return setVCP(vcpColorWeakness, encode(value, m_weakness.value()));
         },
            [this](ColorWeaknessMode value, bool) {
                m_mode.setValue(value);
                setModuleSetting(modeKey, int(value));
            },
            [this] { Q_EMIT modeChanged(); },
            [this](ColorWeaknessMode value) { setModuleSetting(modeKey, int(value)); }});
}

void LvColorWeakness::setWeakness(int weakness)
{
    LvEyeCareFrame::postSetter<int>(this, setWeaknessTask, m_weakness, weakness,
        {[this](int value) {
             qInfo().noquote() << "[LvColorWeakness] set weakness:" << value;
             return setVCP(vcpColorWeakness, encode(m_mode.value(), value));
         },
            [this](int value, bool) {
                m_weakness.setValue(value);
                setModuleSetting(weaknessKey, value);
            },
            [this] { Q_EMIT weaknessChanged(); },
            [this](int value) { setModuleSetting(weaknessKey, value); }});
}

void LvColorWeakness::readSchemaExt(const QByteArray &ext)
{
    m_colorWeaknessEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("ColorWeakness"));
}

void LvColorWeakness::syncAtBeginning() { }

LvSyncTasks *LvColorWeakness::syncPeriodically()
{
    if (!m_colorWeaknessEnable)
        return nullptr;
    return LvEyeCareFrame::readerBatch(this, [this] { readMonitor(); });
}

void LvColorWeakness::readMonitor()
{
    int value = 0;
    // A failed read leaves both held values and the settings as they were, and reports nothing.
    if (!getVCP(vcpColorWeakness, value))
        return;
    const ColorWeaknessMode mode = decodeMode(value);
    const int weakness = decodeWeakness(value);

    // The previous mode is kept because the event call below needs to know whether a filter was on
    // before this read.
    const ColorWeaknessMode oldMode = m_mode.exchange(mode);
    const bool modeChangedNow = oldMode != mode;
    if (modeChangedNow) {
        setModuleSetting(modeKey, int(mode));
        qInfo().noquote() << "[LvColorWeakness] sync mode changed:" << modeName(mode);
        Q_EMIT modeChanged();
    }
    const bool weaknessChangedNow = m_weakness.exchange(weakness) != weakness;
    if (weaknessChangedNow) {
        setModuleSetting(weaknessKey, weakness);
        qInfo().noquote() << "[LvColorWeakness] sync weakness changed:" << weakness;
        Q_EMIT weaknessChanged();
    }
    // Called after each successful read, even an unchanged one, with flags for on before, on now
    // and changed. It comes after both exchanges so that the parameters describe the new pair.
    LvEyeCareFrame::fireSyncEvents(this, LvDataCollection::ACT_COLOR_WEAKNESS, oldMode != NoFilter,
        mode != NoFilter, modeChangedNow || weaknessChangedNow, parametersStrings());
}

void LvColorWeakness::loadSettings()
{
    if (!m_colorWeaknessEnable)
        return;
    // The value already held is the fallback, so a missing setting changes nothing.
    m_mode.setValue(ColorWeaknessMode(moduleSetting(modeKey, int(m_mode.value())).toInt()));
    m_weakness.setValue(moduleSetting(weaknessKey, m_weakness.value()).toInt());
}

void LvColorWeakness::applyValues()
{
    if (!m_colorWeaknessEnable)
        return;
    const ColorWeaknessMode mode = m_mode.value();
    const int weakness = m_weakness.value();
    qInfo().noquote() << "[LvColorWeakness] apply mode:" << modeName(mode);
    qInfo().noquote() << "[LvColorWeakness] apply weakness:" << weakness;
    setVCP(vcpColorWeakness, encode(mode, weakness));
    Q_EMIT modeChanged();
    Q_EMIT weaknessChanged();
    const bool on = mode != NoFilter;
    fireOnOffEvent(LvDataCollection::ACT_COLOR_WEAKNESS, on, LvDataCollection::SOURCE_RESTORE,
        on ? parametersStrings() : QStringList());
}

void LvColorWeakness::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source)
{
    // A snapshot without a mode counts as NoFilter, and one without a weakness counts as 0.
    const int before = snapshot.value(modeKey, 0).toInt();
    const ColorWeaknessMode mode = m_mode.value();
    // A change of strength alone counts: going from red 5 to red 8 gives changed as true with the
    // filter on both before and after.
    const bool changed
        = before != int(mode) || snapshot.value(weaknessKey).toInt() != m_weakness.value();
    LvEyeCareFrame::fireUpdateEvents(this, LvDataCollection::ACT_COLOR_WEAKNESS, source,
        before != NoFilter, mode != NoFilter, changed, parametersStrings());
}

QStringList LvColorWeakness::parametersStrings() const
{
    const QString filter = m_mode.value() == RedFilter ? QStringLiteral("r") : QStringLiteral("g");
    // Two is a minimum width: 5 becomes "05", while 100 stays "100".
    return {QStringLiteral("%1%2").arg(filter).arg(m_weakness.value(), 2, 10, QLatin1Char('0'))};
}
