/*
 * Keeps a monitor's brightness, contrast, sharpness, color and uniformity in step between the
 * monitor, the cached values and the stored settings. A user's change is compared with the last
 * requested value, queued, written, then committed, stored and signalled. A periodic sync goes the
 * other way: it reads the monitor and adopts what differs. At a restore loadSettings has to fill
 * the cached values before applyValues writes them out. Brightness has a path of its own, which
 * picks the monitor or the desktop's service and may split the value between the hardware and the
 * dimming mask. Settings are filed per color mode.
 */
#include "lvbrightness.h"

#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "lvsynctasks.h"
#include "xs.h"

#include <QDebug>
#include <QHash>
#include <QMetaMethod>

#include <cmath>

namespace {

// The task name shared by the writer and by the requestedValue lookups in increaseBrightness and
// decreaseBrightness. If they differed, a step would start from the committed value and ignore one
// still in the queue.
const QString BrightnessTask = QStringLiteral("setDisplayBrightness");

// Enumerator to the monitor's raw value, used both ways: setGamma looks up by key, getGamma
// searches by value through keyOf. For the numbered gammas the raw value is (gamma - 1) * 100, so
// 2.2 gives 120, which is 0x78; sRGB has 0x77 of its own. The raw values must stay distinct, or
// the reverse search would depend on the hash's order.
const QHash<int, int> &gammaMap()
{
    static const QHash<int, int> map{{LvVCPNode::Gamma_16, 0x3C}, {LvVCPNode::Gamma_18, 0x50},
        {LvVCPNode::Gamma_20, 0x64}, {LvVCPNode::Gamma_sRGB, 0x77}, {LvVCPNode::Gamma_22, 0x78},
        {LvVCPNode::Gamma_24, 0x8C}, {LvVCPNode::Gamma_26, 0xA0}};
    return map;
}

// Covers the four presets offered here. Any other raw value the monitor reports is turned into the
// enumerator 0 by keyOf.
const QHash<int, int> &colorTemperatureMap()
{
    static const QHash<int, int> map{{LvVCPNode::ColorTemperature_5000, 0x04},
        {LvVCPNode::ColorTemperature_6500, 0x05}, {LvVCPNode::ColorTemperature_9300, 0x08},
        {LvVCPNode::ColorTemperature_UserDefine, 0x0B}};
    return map;
}

// Raw 0 is a real entry here, the one for sRGB, unlike in the gamma and color temperature tables.
// The fallback 0 in setGamut therefore means sRGB to the monitor.
const QHash<int, int> &gamutMap()
{
    static const QHash<int, int> map{{LvVCPNode::Gamut_sRGB, 0}, {LvVCPNode::Gamut_AdobeRGB, 1},
        {LvVCPNode::Gamut_Native, 2}, {LvVCPNode::Gamut_DCIP3, 3}, {LvVCPNode::Gamut_Rec709, 4},
        {LvVCPNode::Gamut_Rec2020, 5}};
    return map;
}

// The enumerator whose value was read; none: the enumerator 0.
int keyOf(const QHash<int, int> &map, int value)
{
    // QHash has no lookup by value other than a scan; the tables hold seven entries at most.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value() == value)
            return it.key();
    }
    return 0;
}

// These three arrays and Axes below are indexed by SixAxis and must keep one order: the global
// control in slot 0, then R, Y, G, C, B, M. A swapped entry would write one color's value to
// another color's control.
constexpr int HueCodes[7] = {0x90, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0};
constexpr int SaturationCodes[7] = {0x8A, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E};
// The space belongs to the letter, so the global control logs "set hue:" without a gap before the
// colon.
const char *const AxisNames[7] = {"", " R", " Y", " G", " C", " B", " M"};

// Per axis: the hue and saturation properties and their change signals.
struct AxisProperties
{
    // The key names the range and the stored setting as it stands, and setPicture builds the task
    // name from it. Renaming one loses the values stored under the old name.
    const char *hueKey;
    const char *saturationKey;
    // Pointers to the signals, so that shared code can emit the right one with this->*.
    void (LvBrightness::*hueChanged)();
    void (LvBrightness::*saturationChanged)();
};

const AxisProperties Axes[7] = {
    {"displayHue", "displaySaturation", &LvBrightness::displayHueChanged,
        &LvBrightness::displaySaturationChanged},
    {"displayHueR", "displaySaturationR", &LvBrightness::displayHueRChanged,
        &LvBrightness::displaySaturationRChanged},
    {"displayHueY", "displaySaturationY", &LvBrightness::displayHueYChanged,
        &LvBrightness::displaySaturationYChanged},
    {"displayHueG", "displaySaturationG", &LvBrightness::displayHueGChanged,
        &LvBrightness::displaySaturationGChanged},
    {"displayHueC", "displaySaturationC", &LvBrightness::displayHueCChanged,
        &LvBrightness::displaySaturationCChanged},
    {"displayHueB", "displaySaturationB", &LvBrightness::displayHueBChanged,
        &LvBrightness::displaySaturationBChanged},
    {"displayHueM", "displaySaturationM", &LvBrightness::displayHueMChanged,
        &LvBrightness::displaySaturationMChanged},
};

// "[LvBrightness] set hue R:" and the like; the global control has no letter.
QByteArray axisLog(const char *verb, const char *what, int axis, const char *tail = ":")
{
    // Returns a temporary. A caller whose log text is used after the call has to keep the array
    // alive, as setHueAxis does.
    return QByteArray("[LvBrightness] ") + verb + ' ' + what + AxisNames[axis] + tail;
}

// QDebug prints an enumerator's name when the enum is registered with Qt's meta-object system. The
// stream is a temporary of the one statement, so its text has reached the string before the
// return.
template <typename Enum>
QString enumText(int value)
{
    QString text;
    QDebug(&text).nospace().noquote() << Enum(value);
    return text;
}

// The value as the logs show it: enumerators by name, the switch as true or false.
QString valueText(const QString &key, int value)
{
    if (key == QLatin1String("displayGamma"))
        return enumText<LvVCPNode::Gamma>(value);
    if (key == QLatin1String("displayColorTemperature"))
        return enumText<LvVCPNode::ColorTemperature>(value);
    if (key == QLatin1String("displayGamut"))
        return enumText<LvVCPNode::Gamut>(value);
    if (key == QLatin1String("displayUniformity"))
        return XS::formatBool(value);
    return QString::number(value);
}

// Uniformity is stored as a bool because loadSettings reads it back with toBool; the other keys
// are stored as integers.
QVariant storable(const QString &key, int value)
{
    if (key == QLatin1String("displayUniformity"))
        return QVariant(value != 0);
    return QVariant(value);
}

// A state other than FunctionOn counts as off, so a control in such a state is neither synced nor
// applied.
bool isOn(VCPNode::FunctionEnable state)
{
    return state == VCPNode::FunctionOn;
}

// Rounds halves away from zero.
int roundAway(double value)
{
    // Used for the brightness steps: 12.5 becomes 13 and 37.5 becomes 38.
    return int(std::round(value));
}

} // namespace

LvBrightness::LvBrightness(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    // The built-in panel can be changed by the desktop too, so its notifications lead to
    // syncSystemBrightness, which reads the new value.
    if (model->isModelBuiltIn()) {
        LvPlatform::registerBrightnessChangeNotifications(model->handler());
        connect(LvPlatformNotifications::instance(),
            &LvPlatformNotifications::systemBrightnessChanged, this,
            &LvBrightness::syncSystemBrightness);
    }
    // The callback sends the current brightness again, for when dimming changes how that value is
    // split. It must be forced: the number is unchanged, and setDisplayBrightness would drop it as
    // a repeat.
    m_softwareDimming = new LvSoftwareDimming(
        this, [this] { setDisplayBrightness(displayBrightness(), true, true, true); });
    // The series' ranges, until the monitor reports its own maxima.
    addRange(QStringLiteral("displayBrightness"), -1, 100);
    // The second argument is the code that the accessors and monitorCodes use for the same
    // control, and the three places have to agree. The third is the starting maximum: until the
    // monitor reports another, a sharpness of 40 is held to 10.
    addRange(QStringLiteral("displayContrast"), 0x12, 100);
    addRange(QStringLiteral("displaySharpness"), 0x87, 10);
    // Both the global control and the six colors get ranges, since m_sixAxisEnable is set later,
    // in readSchemaExt.
    for (int axis = 0; axis < 7; ++axis) {
        addRange(QLatin1String(Axes[axis].hueKey), HueCodes[axis], 100);
        addRange(QLatin1String(Axes[axis].saturationKey), SaturationCodes[axis], 100);
    }
    addRange(QStringLiteral("displayColorTemperatureR"), 0x16, 100);
    addRange(QStringLiteral("displayColorTemperatureG"), 0x18, 100);
    addRange(QStringLiteral("displayColorTemperatureB"), 0x1A, 100);
    // A change of color mode is tied to a forced sync: the stored keys begin with the mode's name,
    // so the values held for the old mode don't describe the new one.
    model->registerForceSyncPairs(model, QMetaMethod::fromSignal(&LvMonitorModel::colorModeChanged),
        QStringLiteral("LvBrightness"));
    // The mode's name has no member here; it is read from the model on demand, so the model's
    // signal is passed on as this class's own.
    connect(model, &LvMonitorModel::colorModeChanged, this, &LvBrightness::colorModeNameChanged);
}

LvBrightness::~LvBrightness() = default;

// The match is exact and case-sensitive: "2.2" is found, "2.20" is not. An unknown text gives
// sRGB.
LvVCPNode::Gamma LvBrightness::stringToGamma(const QString &text)
{
    static const QHash<QString, LvVCPNode::Gamma> table{
        {QStringLiteral("1.6"), LvVCPNode::Gamma_16}, {QStringLiteral("1.8"), LvVCPNode::Gamma_18},
        {QStringLiteral("2.0"), LvVCPNode::Gamma_20},
        {QStringLiteral("sRGB"), LvVCPNode::Gamma_sRGB},
        {QStringLiteral("2.2"), LvVCPNode::Gamma_22}, {QStringLiteral("2.4"), LvVCPNode::Gamma_24},
        {QStringLiteral("2.6"), LvVCPNode::Gamma_26}};
    return table.value(text, LvVCPNode::Gamma_sRGB);
}

// The texts are spelled with their spaces: "Adobe RGB" is found, while "AdobeRGB" falls back to
// sRGB.
LvVCPNode::Gamut LvBrightness::stringToGamut(const QString &text)
{
    static const QHash<QString, LvVCPNode::Gamut> table{
        {QStringLiteral("sRGB"), LvVCPNode::Gamut_sRGB},
        {QStringLiteral("Adobe RGB"), LvVCPNode::Gamut_AdobeRGB},
        {QStringLiteral("Native"), LvVCPNode::Gamut_Native},
        {QStringLiteral("DCI P3"), LvVCPNode::Gamut_DCIP3},
        {QStringLiteral("Rec 709"), LvVCPNode::Gamut_Rec709},
        {QStringLiteral("Rec 2020"), LvVCPNode::Gamut_Rec2020}};
    return table.value(text, LvVCPNode::Gamut_sRGB);
}

// May be null, so callers test it before they ask for a control's state.
LvVCPNode *LvBrightness::currentMode() const
{
    return monitorModel()->colorMode();
}

QString LvBrightness::colorModeName() const
{
    const LvVCPNode *mode = currentMode();
    return mode ? mode->displayName() : QString();
}

// Goes through the model and changes nothing here directly. colorModeNameChanged follows when the
// model emits its own signal.
void LvBrightness::setColorModeName(const QString &name)
{
    monitorModel()->setColorMode(monitorModel()->getColorModeByName(name));
}

// With a mode called "Movie" the key "displayContrast" becomes "Movie/displayContrast"; without a
// mode, or on an unsupported monitor, it becomes "Unsupported/displayContrast". The mode is looked
// up at the call, so a queued callback files its value under the mode that is current when it
// runs.
QString LvBrightness::brightnessSettingKey(const QString &key) const
{
    const LvVCPNode *mode = currentMode();
    const QString modeName = monitorModel()->isModelSupported() && mode
        ? mode->displayName()
        : QStringLiteral("Unsupported");
    return modeName + u'/' + key;
}

// ---- Hardware accessors ----

bool LvBrightness::getContrast(int &value)
{
    // This and the accessors below talk to the monitor at once and leave cached values, settings
    // and signals alone; those are the work of setPicture, syncValue and applyValues. When a
    // getter returns false, its output must not be used.
    return getVCP(0x12, value);
}

bool LvBrightness::setContrast(int value)
{
    return setVCP(0x12, value);
}

bool LvBrightness::getSharpness(int &value)
{
    return getVCP(0x87, value);
}

bool LvBrightness::setSharpness(int value)
{
    return setVCP(0x87, value);
}

// The axis indexes the code table without a check. SixAxisNotSupport picks slot 0, the global hue
// at 0x90.
bool LvBrightness::getHue(SixAxis axis, int &value)
{
    return getVCP(HueCodes[axis], value);
}

bool LvBrightness::setHue(SixAxis axis, int value)
{
    return setVCP(HueCodes[axis], value);
}

bool LvBrightness::getSaturation(SixAxis axis, int &value)
{
    return getVCP(SaturationCodes[axis], value);
}

bool LvBrightness::setSaturation(SixAxis axis, int value)
{
    return setVCP(SaturationCodes[axis], value);
}

// On a failed read the caller's value stays untouched. A raw value outside the table still counts
// as a successful read and gives the enumerator 0.
bool LvBrightness::getGamma(LvVCPNode::Gamma &value)
{
    int raw = 0;
    if (!getVCP(0x72, raw))
        return false;
    value = LvVCPNode::Gamma(keyOf(gammaMap(), raw));
    return true;
}

// Takes the enumerator, not the raw value. One without an entry is written as 0, which stands for
// no gamma in the table.
bool LvBrightness::setGamma(LvVCPNode::Gamma value)
{
    return setVCP(0x72, gammaMap().value(value, 0));
}

// Works like getGamma: false leaves the output alone, and an unlisted preset reads as the
// enumerator 0.
bool LvBrightness::getColorTemperature(LvVCPNode::ColorTemperature &value)
{
    int raw = 0;
    if (!getVCP(0x14, raw))
        return false;
    value = LvVCPNode::ColorTemperature(keyOf(colorTemperatureMap(), raw));
    return true;
}

bool LvBrightness::setColorTemperature(LvVCPNode::ColorTemperature value)
{
    return setVCP(0x14, colorTemperatureMap().value(value, 0));
}

namespace {

// Red, green and blue have a gain of their own. The other axes return 0, which the two callers
// take as "no such control".
int gainCode(LvBrightness::SixAxis axis)
{
    switch (axis) {
    case LvBrightness::SixAxisR:
        return 0x16;
    case LvBrightness::SixAxisG:
        return 0x18;
    case LvBrightness::SixAxisB:
        return 0x1A;
    default:
        return 0;
    }
}

} // namespace

bool LvBrightness::getColorTemperatureCustom(SixAxis axis, int &value)
{
    const int code = gainCode(axis);
    // A code of 0 ends the expression before any traffic to the monitor, so asking for the gain of
    // yellow is simply false.
    return code && getVCP(code, value);
}

bool LvBrightness::setColorTemperatureCustom(SixAxis axis, int value)
{
    const int code = gainCode(axis);
    return code && setVCP(code, value);
}

bool LvBrightness::getGamut(LvVCPNode::Gamut &value)
{
    int raw = 0;
    if (!getVCP(0x5F, raw))
        return false;
    value = LvVCPNode::Gamut(keyOf(gamutMap(), raw));
    return true;
}

bool LvBrightness::setGamut(LvVCPNode::Gamut value)
{
    // An enumerator outside the table is sent as 0, the same value that selects sRGB.
    return setVCP(0x5F, gamutMap().value(value, 0));
}

bool LvBrightness::getUniformity(bool &on)
{
    int raw = 0;
    if (!getVCP(0xFA, raw))
        return false;
    // Strictly 1 means on; any other answer, 2 for instance, reads as off.
    on = raw == 1;
    return true;
}

bool LvBrightness::setUniformity(bool on)
{
    return setVCP(0xFA, on ? 1 : 0);
}

// Has no setter beside it: the state is read by the periodic sync and not written from here.
bool LvBrightness::getBacklightControl(bool &on)
{
    int raw = 0;
    if (!getVCP(0x13, raw))
        return false;
    on = raw == 1;
    return true;
}

// ---- Picture setters ----

void LvBrightness::setPicture(const char *key, LvModuleValue<int> &member, int value,
    const char *log, const std::function<bool(int)> &write, void (LvBrightness::*changed)(),
    const std::function<void()> &landed)
{
    // The common path of the queued picture setters. The value is held to its range and compared
    // with the last request, then postWrite gets four callbacks: write to the monitor, commit to
    // the member and the settings, emit the signal, and store the setting alone.
    const QString name = QLatin1String(key);
    // "displayContrast" becomes the task "setDisplayContrast". Each control thus has a task of its
    // own, and requests for different controls don't count as repeats of each other. The key must
    // not be empty, as its first letter is read.
    const QString task = QLatin1String("set") + name.at(0).toUpper() + name.mid(1);
    // Held to the control's range, as brightness is.
    value = bounded(name, value);
    // Compared with the last requested value, not just the member. If the member holds 40 and 60
    // is waiting, a new 40 must get through; checked against the member it would be dropped and
    // the monitor would end at 60.
    if (requestedValue(task, member.value()).toInt() == value)
        return;
    // The lambdas below capture by copy, and copying the reference would copy the value object
    // itself. Through the pointer they update the real member, which must outlive the queued task.
    LvModuleValue<int> *target = &member;
    postWrite(
        task, value,
        [=] {
            // The log pointer is captured, not its text, so it has to point to a literal or to
            // static storage.
            qInfo().noquote() << log << valueText(name, value);
            return write(value);
        },
        [=, this] {
            // The member is set before landed runs and before the signal goes out, so slots that
            // read the property see the new value.
            target->setValue(value);
            setModuleSetting(brightnessSettingKey(name), storable(name, value));
            // Optional: the color temperature uses it to read the gains, and the gains use it to
            // mark themselves as known.
            if (landed)
                landed();
        },
        [=, this] {
            // Kept apart from the commit, so whatever landed has updated is in place before this
            // control's signal.
            Q_EMIT(this->*changed)
            ();
        },
        [=, this] { setModuleSetting(brightnessSettingKey(name), storable(name, value)); });
}

// Not to be confused with setContrast, the bare hardware write: this one checks the range, queues,
// stores and signals.
void LvBrightness::setDisplayContrast(int value)
{
    setPicture(
        "displayContrast", m_displayContrast, value,
        "[LvBrightness] set contrast:", [this](int v) { return setContrast(v); },
        &LvBrightness::displayContrastChanged);
}

void LvBrightness::setDisplaySharpness(int value)
{
    setPicture(
        "displaySharpness", m_displaySharpness, value,
        "[LvBrightness] set sharpness:", [this](int v) { return setSharpness(v); },
        &LvBrightness::displaySharpnessChanged);
}

void LvBrightness::setHueAxis(SixAxis axis, int value)
{
    // Static because setPicture keeps just the pointer for a write that runs later; a temporary
    // from axisLog would be gone by then. Entry 1 reads "[LvBrightness] set hue R:".
    static const QByteArray logs[7] = {axisLog("set", "hue", 0), axisLog("set", "hue", 1),
        axisLog("set", "hue", 2), axisLog("set", "hue", 3), axisLog("set", "hue", 4),
        axisLog("set", "hue", 5), axisLog("set", "hue", 6)};
    setPicture(
        Axes[axis].hueKey, m_hue[axis], value, logs[axis].constData(),
        [this, axis](int v) { return setHue(axis, v); }, Axes[axis].hueChanged);
}

void LvBrightness::setSaturationAxis(SixAxis axis, int value)
{
    // Static for the same reason as the hue texts: the queued write still uses the pointer.
    static const QByteArray logs[7] = {axisLog("set", "saturation", 0),
        axisLog("set", "saturation", 1), axisLog("set", "saturation", 2),
        axisLog("set", "saturation", 3), axisLog("set", "saturation", 4),
        axisLog("set", "saturation", 5), axisLog("set", "saturation", 6)};
    setPicture(
        Axes[axis].saturationKey, m_saturation[axis], value, logs[axis].constData(),
        [this, axis](int v) { return setSaturation(axis, v); }, Axes[axis].saturationChanged);
}

// SixAxisNotSupport stands for the global control here, slot 0 of the tables, used when the
// monitor has no six-axis control.
void LvBrightness::setDisplayHue(int value)
{
    setHueAxis(SixAxisNotSupport, value);
}

void LvBrightness::setDisplayHueR(int value)
{
    setHueAxis(SixAxisR, value);
}

void LvBrightness::setDisplayHueY(int value)
{
    setHueAxis(SixAxisY, value);
}

void LvBrightness::setDisplayHueG(int value)
{
    setHueAxis(SixAxisG, value);
}

void LvBrightness::setDisplayHueC(int value)
{
    setHueAxis(SixAxisC, value);
}

void LvBrightness::setDisplayHueB(int value)
{
    setHueAxis(SixAxisB, value);
}

void LvBrightness::setDisplayHueM(int value)
{
    setHueAxis(SixAxisM, value);
}

void LvBrightness::setDisplaySaturation(int value)
{
    setSaturationAxis(SixAxisNotSupport, value);
}

void LvBrightness::setDisplaySaturationR(int value)
{
    setSaturationAxis(SixAxisR, value);
}

void LvBrightness::setDisplaySaturationY(int value)
{
    setSaturationAxis(SixAxisY, value);
}

void LvBrightness::setDisplaySaturationG(int value)
{
    setSaturationAxis(SixAxisG, value);
}

void LvBrightness::setDisplaySaturationC(int value)
{
    setSaturationAxis(SixAxisC, value);
}

void LvBrightness::setDisplaySaturationB(int value)
{
    setSaturationAxis(SixAxisB, value);
}

void LvBrightness::setDisplaySaturationM(int value)
{
    setSaturationAxis(SixAxisM, value);
}

// The member, the queue and the settings hold the enumerator as an integer. The monitor's raw
// value appears only inside setGamma, at the moment of the write.
void LvBrightness::setDisplayGamma(LvVCPNode::Gamma value)
{
    setPicture(
        "displayGamma", m_displayGamma, value,
        "[LvBrightness] set gamma:", [this](int v) { return setGamma(LvVCPNode::Gamma(v)); },
        &LvBrightness::displayGammaChanged);
}

void LvBrightness::setDisplayColorTemperature(LvVCPNode::ColorTemperature value)
{
    // The custom gains have setters of their own: choosing the user preset writes none of them.
    // It reads them, so that the gain sliders show the monitor's values as they appear, ahead
    // of this change's signal.
    setPicture(
        "displayColorTemperature", m_colorTemperature, value,
        "[LvBrightness] set color temperature:",
        [this](int v) { return setColorTemperature(LvVCPNode::ColorTemperature(v)); },
        &LvBrightness::displayColorTemperatureChanged,
        [this, value] {
            // The other presets leave the gain values and their known flags as they were.
            if (value != LvVCPNode::ColorTemperature_UserDefine)
                return;
            // Runs after the preset was written. A gain that can't be read keeps its old value and
            // known flag.
            for (int index = 0; index < 3; ++index)
                syncGain(index);
        });
}

// The indexes 0, 1 and 2 stand for R, G and B, in the order of the table in gain().
void LvBrightness::setDisplayColorTemperatureR(int value)
{
    setGain(0, value);
}

void LvBrightness::setDisplayColorTemperatureG(int value)
{
    setGain(1, value);
}

void LvBrightness::setDisplayColorTemperatureB(int value)
{
    setGain(2, value);
}

// One row per gain, shared by setting, syncing, loading and applying, so the key, member and
// signal of a color can't drift apart. The index must be 0 to 2 and is not checked. The table is
// static, so the returned reference stays valid.
const LvBrightness::Gain &LvBrightness::gain(int index)
{
    static const Gain gains[3] = {
        {SixAxisR, "displayColorTemperatureR", &LvBrightness::m_gainR,
            "[LvBrightness] set color temperature R:",
            "[LvBrightness] sync color temperature R changed:",
            &LvBrightness::displayColorTemperatureRChanged},
        {SixAxisG, "displayColorTemperatureG", &LvBrightness::m_gainG,
            "[LvBrightness] set color temperature G:",
            "[LvBrightness] sync color temperature G changed:",
            &LvBrightness::displayColorTemperatureGChanged},
        {SixAxisB, "displayColorTemperatureB", &LvBrightness::m_gainB,
            "[LvBrightness] set color temperature B:",
            "[LvBrightness] sync color temperature B changed:",
            &LvBrightness::displayColorTemperatureBChanged},
    };
    return gains[index];
}

void LvBrightness::setGain(int index, int value)
{
    const Gain &g = gain(index);
    // Once the write is committed the gain is marked as known, and a later applyValues writes it
    // instead of reading the monitor's.
    setPicture(
        g.key, this->*g.member, value, g.setLog,
        [this, axis = g.axis](int v) { return setColorTemperatureCustom(axis, v); }, g.changed,
        [this, index] { m_gainKnown[index].setValue(true); });
}

bool LvBrightness::syncGain(int index)
{
    const Gain &g = gain(index);
    int value = 0;
    if (!getColorTemperatureCustom(g.axis, value))
        return false;
    // Marked before the comparison in syncValue, which returns early on an equal value: a gain
    // that happens to match the cached number has been read all the same.
    m_gainKnown[index].setValue(true);
    syncValue(g.key, this->*g.member, value, g.syncLog, g.changed);
    return true;
}

void LvBrightness::setDisplayGamut(LvVCPNode::Gamut value)
{
    setPicture(
        "displayGamut", m_displayGamut, value,
        "[LvBrightness] set gamut:", [this](int v) { return setGamut(LvVCPNode::Gamut(v)); },
        &LvBrightness::displayGamutChanged);
}

void LvBrightness::setDisplayUniformity(bool value)
{
    // setPicture works on integers, so the switch travels as 1 or 0; storable turns it back into a
    // bool for the settings.
    setPicture(
        "displayUniformity", m_displayUniformity, value ? 1 : 0,
        "[LvBrightness] set uniformity:", [this](int v) { return setUniformity(v != 0); },
        &LvBrightness::displayUniformityChanged);
}

// exchange returns the previous value, so the signal goes out on a real change alone. While this
// is off, writeHardwareBrightness and syncHardwareBrightness leave the monitor alone, but the mask
// and the stored brightness still follow what the user sets.
void LvBrightness::setHardwareBrightnessEnable(bool enable)
{
    if (m_hardwareBrightnessEnable.exchange(enable) != enable)
        Q_EMIT hardwareBrightnessEnableChanged();
}

void LvBrightness::setBacklightControlEnabled(bool enabled)
{
    // Separate from m_backlightControlOn, which is the state read from the monitor. Nothing is
    // sent to the monitor here.
    if (m_backlightControlEnabled.exchange(enabled) != enabled)
        Q_EMIT backlightControlEnabledChanged();
}

// ---- Brightness ----

void LvBrightness::setDisplayBrightness(int value, bool force, bool queued, bool byUser)
{
    // Clamped before the comparison, so that 130 counts as a repeat when 100 was already
    // requested.
    value = qBound(0, value, 100);
    if (!force && requestedValue(BrightnessTask, m_displayBrightness.value()).toInt() == value)
        return;
    // A panel whose desktop has no brightness service (no backlight device) takes nothing either.
    const BrightnessRoute route = brightnessRoute();
    // Checked even when forced: without a route there is nothing to write to, and the member, the
    // settings and the signal all stay as they are.
    if (route == BrightnessRoute::None
        || (route == BrightnessRoute::System && !m_systemBrightnessAvailable.value())) {
        qInfo().noquote() << "[LvBrightness] brightness not writable:"
                          << monitorModel()->modelName();
        return;
    }
    // Split as dimming stood when the value was set: a write that runs later (while the window
    // goes and its bindings let go of `enabled`) gives the monitor what the user saw.
    const bool dimmed = m_softwareDimming->active();
    // Both values are captured by copy, so a later change of the dimming state doesn't alter a
    // write already in the queue.
    auto write = [this, value, dimmed] { return writeBrightness(value, dimmed); };
    auto commit = [this, value] { keepBrightness(value); };
    auto changed = [this, byUser] { Q_EMIT displayBrightnessChanged(byUser); };
    // Stores the value without touching the member or emitting, unlike commit, which goes through
    // keepBrightness.
    auto keep = [this, value] {
        setModuleSetting(brightnessSettingKey(QStringLiteral("displayBrightness")), value);
    };
    if (queued) {
        postWrite(BrightnessTask, value, std::move(write), std::move(commit), std::move(changed),
            std::move(keep));
    } else {
        sendWrite(BrightnessTask, value, std::move(write), std::move(commit), std::move(changed),
            std::move(keep));
    }
}

// Support is tested first, so a built-in panel that the library does serve is written as hardware
// and not through the desktop.
LvBrightness::BrightnessRoute LvBrightness::brightnessRoute() const
{
    if (monitorModel()->isModelSupported())
        return BrightnessRoute::Hardware;
    // The desktop's brightness call does not tell monitors apart: only the built-in panel goes
    // through it, any other monitor the library does not serve changes nothing.
    if (monitorModel()->isModelBuiltIn())
        return BrightnessRoute::System;
    return BrightnessRoute::None;
}

bool LvBrightness::writeBrightness(int value, bool dimmed, const char *how)
{
    switch (brightnessRoute()) {
    case BrightnessRoute::Hardware:
        return writeHardwareBrightness(value, dimmed, how);
    case BrightnessRoute::System:
        writeSystemBrightness(value, how);
        // The desktop's call gives no result here, so the write counts as done and the value is
        // committed.
        return true;
    case BrightnessRoute::None:
        break;
    }
    return false;
}

// Does more than convert: with dimming it also sets the mask for this value. A display value of 65
// gives hardware 50, and 10 gives hardware 0 with a mask of 0.7. Without dimming the value goes
// through unchanged and the mask isn't touched.
int LvBrightness::hardwareBrightnessFor(int value, bool dimmed)
{
    if (!dimmed)
        return value;
    m_softwareDimming->adjustOpacity(value);
    return int(LvSoftwareDimming::mapToHardwareBrightness(value));
}

bool LvBrightness::writeHardwareBrightness(int value, bool dimmed, const char *how)
{
    // Comes before the hardware check on purpose of order: the mask has to follow the value even
    // when hardware brightness is switched off.
    const int hardware = hardwareBrightnessFor(value, dimmed);
    // True, not false: with the hardware left out the change still counts as done, so the value is
    // kept.
    if (!m_hardwareBrightnessEnable.value())
        return true;
    // Logs the display value; with dimming, the monitor gets the converted one.
    qInfo().noquote() << "[LvBrightness]" << how << "hardware brightness:" << value;
    return monitorModel()->setBrightness(hardware, 0);
}

void LvBrightness::writeSystemBrightness(int value, const char *how)
{
    qInfo().noquote() << "[LvBrightness]" << how << "system brightness:" << value;
    // The desktop takes a fraction, so 62 is sent as 0.62. The divisor has to be a double: in
    // integer division every value below 100 would give 0.
    LvPlatform::setMonitorBrightness(monitorModel()->handler(), value / 100.0);
}

void LvBrightness::keepBrightness(int value)
{
    // Member and setting change together. No signal is sent from here; callers emit it afterwards,
    // when the new value can be read.
    m_displayBrightness.setValue(value);
    setModuleSetting(brightnessSettingKey(QStringLiteral("displayBrightness")), value);
}

void LvBrightness::increaseBrightness(double step)
{
    // A step of zero would divide by zero, and a negative one would turn the direction around.
    if (step <= 0)
        return;
    // Starts from the requested value, so quick presses add up while earlier ones are still
    // queued.
    const int current = requestedValue(BrightnessTask, m_displayBrightness.value()).toInt();
    // Goes to the next multiple of the step, not to current plus step: with 6.25, 50 is multiple
    // 8, and multiple 9 is 56.25, rounded to 56.
    const double n = std::floor(current / step);
    int target = qBound(0, roundAway((n + 1) * step), 100);
    // Rounding can lead back to the start: from 56 the floor gives 8 again, whose next multiple
    // rounds to 56. One multiple further is 62.5, so the target becomes 63. At 100 both tries end
    // at 100, which setDisplayBrightness drops as a repeat.
    if (target == current)
        target = qBound(0, roundAway((n + 2) * step), 100);
    setDisplayBrightness(target, false, true, true);
}

void LvBrightness::decreaseBrightness(double step)
{
    if (step <= 0)
        return;
    const int current = requestedValue(BrightnessTask, m_displayBrightness.value()).toInt();
    // The mirror of increaseBrightness, with ceil so that a value between two multiples goes to
    // the lower one: 50 is multiple 8, and multiple 7 is 43.75, rounded to 44.
    const double n = std::ceil(current / step);
    int target = qBound(0, roundAway((n - 1) * step), 100);
    // From 44 the ceil gives 8 and again 44, so the multiple after that is taken: 37.5, rounded to
    // 38. At 0 both tries are clamped to 0.
    if (target == current)
        target = qBound(0, roundAway((n - 2) * step), 100);
    setDisplayBrightness(target, false, true, true);
}

double LvBrightness::getStep(const QString &keyCombination) const
{
    Q_UNUSED(keyCombination)
    // Sixteen steps from dark to full.
    return 6.25;
}

void LvBrightness::setSyncBaseline(int baseline)
{
    if (m_syncBaseline.exchange(baseline) == baseline)
        return;
    qInfo().noquote() << "[LvBrightness] set sync baseline:" << baseline;
    // Stored without the color mode in the key, so one baseline serves the monitor in every mode.
    setModuleSetting(QStringLiteral("syncBaseline"), baseline);
    Q_EMIT syncBaselineChanged();
}

void LvBrightness::syncHardwareBrightness()
{
    int read = 0;
    // With hardware brightness off the monitor isn't even asked. A failed read leaves the value,
    // the mask and the settings as they are.
    if (!m_hardwareBrightnessEnable.value() || !monitorModel()->getBrightness(read))
        return;
    const int current = m_displayBrightness.value();
    int value = read;
    // With dimming the hardware value alone doesn't tell the display value: at hardware 0 it
    // depends on how dark the mask is. The two are therefore mapped back as a pair.
    if (m_softwareDimming->active()) {
        // An opacity that is still waiting to be shown comes before the one on the mask; a
        // negative number means none is waiting. Using the old opacity would undo a change in
        // progress.
        const double pending = m_softwareDimming->pendingOpacity();
        const SoftwareDimmingPair pair(
            pending >= 0 ? pending : m_softwareDimming->maskOpacity(), read);
        // Several display values share one pair: the one shown stays when it is among them.
        const bool sameSplit = int(LvSoftwareDimming::mapToHardwareBrightness(current)) == read
            && std::abs(LvSoftwareDimming::mapToMaskOpacity(current) - pair.opacity) < 1e-3;
        // Mapping back gives one value per pair, so without this check a sync could move the
        // user's number although nothing had changed. A differing read is mapped: hardware 70
        // without a mask shows as 79.
        value = sameSplit ? current : LvSoftwareDimming::mapToDisplayBrightness(pair);
        // Done before the early return below, so the mask is set for the adopted value even when
        // the number stays the same.
        m_softwareDimming->adjustOpacity(qBound(0, value, 100));
    }
    value = qBound(0, value, 100);
    if (value == current)
        return;
    qInfo().noquote() << "[LvBrightness] sync hardware brightness changed:" << value;
    keepBrightness(value);
    // False tells listeners that the change came from the monitor and not from the user.
    Q_EMIT displayBrightnessChanged(false);
    fireCustomEvent(LvDataCollection::ACT_BRIGHTNESS, QString(),
        monitorModel()->isFirstTimeConnected() ? LvDataCollection::SOURCE_FIRST_LAUNCH
                                               : LvDataCollection::SOURCE_SYNC,
        {QString::number(value)});
}

void LvBrightness::syncSystemBrightness()
{
    bool answered = false;
    // Answered tells a real reading of 0 from no answer at all; the fraction by itself could not.
    const double fraction = LvPlatform::getMonitorBrightness(monitorModel()->handler(), &answered);
    // The availability is updated before the value is looked at, because setDisplayBrightness
    // refuses a panel on the system route while it is false.
    if (m_systemBrightnessAvailable.exchange(answered) != answered)
        Q_EMIT systemBrightnessAvailableChanged();
    // No brightness service is no reading: 0 would be shown, stored and carried on by a sync.
    if (!answered)
        return;
    // Rounded rather than cut off: 0.29 * 100 can come out just below 29 in floating point, and a
    // cast would give 28.
    const int value = qBound(0, int(std::lround(fraction * 100)), 100);
    // A notification that reports the value already held ends here, without another store or
    // signal.
    if (value == m_displayBrightness.value())
        return;
    qInfo().noquote() << "[LvBrightness] sync system brightness changed:" << value;
    // No dimming split is undone here, since writeSystemBrightness sends the display value as it
    // is.
    keepBrightness(value);
    Q_EMIT displayBrightnessChanged(false);
}

// ---- Schema, sync, settings ----

void LvBrightness::readSchemaExt(const QByteArray &ext)
{
    // Decides for loading, syncing and applying whether the six colors or the one global hue and
    // saturation are handled.
    m_sixAxisEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("SixAxis"));
    // The built-in panel has brightness sync whatever the schema says.
    m_brightnessSyncEnable = monitorModel()->isModelBuiltIn()
        || loadVCPFunctionOnOffByCategory(ext, QStringLiteral("Brightness Sync"));
    QHash<QString, bool> gamma;
    loadVCPFunctionsOnOffByCategory(ext, QStringLiteral("Gamma"), gamma);
    // Emptied first, so that reading a schema again doesn't add its entries a second time.
    m_supportedGamma.clear();
    // A QHash has no fixed order, so the order of the resulting list says nothing about the
    // schema's.
    for (auto it = gamma.cbegin(); it != gamma.cend(); ++it) {
        if (it.value())
            m_supportedGamma.append(stringToGamma(it.key()));
    }
    QHash<QString, bool> gamut;
    loadVCPFunctionsOnOffByCategory(ext, QStringLiteral("Gamut"), gamut);
    m_supportedGamut.clear();
    for (auto it = gamut.cbegin(); it != gamut.cend(); ++it) {
        if (it.value())
            m_supportedGamut.append(stringToGamut(it.key()));
    }
}

void LvBrightness::syncAtBeginning()
{
    if (monitorModel()->isModelBuiltIn())
        syncSystemBrightness();
    // Reports the dimming once, at the first connection, and only if it is in effect.
    if (monitorModel()->isFirstTimeConnected() && m_softwareDimming->active()) {
        fireOnOffEvent(LvDataCollection::ACT_BRIGHTNESS_SW_CONTROL, true,
            LvDataCollection::SOURCE_FIRST_LAUNCH, QStringList());
    }
}

void LvBrightness::registerShortcutActions() { }

void LvBrightness::syncValue(const char *key, LvModuleValue<int> &member, int value,
    const char *log, void (LvBrightness::*changed)())
{
    // Adopts a value read from the monitor and writes nothing back to it. An equal value ends
    // here, so a quiet sync causes no stores and no signals.
    if (value == member.value())
        return;
    const QString name = QLatin1String(key);
    qInfo().noquote() << log << valueText(name, value);
    member.setValue(value);
    // A uniformity read from the monitor is shown but not stored, so the setting keeps what was
    // last chosen through setDisplayUniformity.
    if (name != QLatin1String("displayUniformity") && name != QLatin1String("backlightControlOn"))
        setModuleSetting(brightnessSettingKey(name), storable(name, value));
    Q_EMIT(this->*changed)();
}

LvSyncTasks *LvBrightness::syncPeriodically()
{
    // The mode and its switches are looked at once, while the batch is built; the tasks then run
    // with that choice. A null result means there is nothing to sync.
    const LvVCPNode *mode = currentMode();
    if (!monitorModel()->isModelSupported() || !mode)
        return nullptr;
    auto *batch = new LvSyncTasks(QStringLiteral("LvBrightness"));

    // Added for every supported monitor with a mode; the tasks below depend on the mode's
    // switches.
    batch->addTask([this] {
        qInfo().noquote() << "[LvBrightness] sync:" << monitorModel()->modelName();
        syncHardwareBrightness();
    });
    if (isOn(mode->contrastEnable())) {
        batch->addTask([this] {
            int v = 0;
            if (getContrast(v))
                syncValue("displayContrast", m_displayContrast, v,
                    "[LvBrightness] sync contrast changed:", &LvBrightness::displayContrastChanged);
        });
    }
    if (isOn(mode->sharpnessEnable())) {
        batch->addTask([this] {
            int v = 0;
            if (getSharpness(v))
                syncValue("displaySharpness", m_displaySharpness, v,
                    "[LvBrightness] sync sharpness changed:",
                    &LvBrightness::displaySharpnessChanged);
        });
    }
    // The monitor reports fixed presets and the user preset through one control, so either switch
    // is reason enough to read it.
    if (isOn(mode->customColorTempEnable()) || isOn(mode->presetColorTempEnable())) {
        batch->addTask([this, batch] {
            LvVCPNode::ColorTemperature preset = LvVCPNode::ColorTemperature_6500;
            if (!getColorTemperature(preset))
                return;
            syncValue("displayColorTemperature", m_colorTemperature, preset,
                "[LvBrightness] sync color temperature changed:",
                &LvBrightness::displayColorTemperatureChanged);
            // The gains are read under the user preset alone; under a fixed one the cached gains
            // stay as they are.
            if (preset != LvVCPNode::ColorTemperature_UserDefine)
                return;
            // Added from inside the running task, because whether the gains are needed is known
            // only after the preset was read. The batch pointer is captured for this, so the batch
            // has to live as long as its tasks.
            for (int index = 0; index < 3; ++index)
                batch->addSubTask([this, index] { syncGain(index); });
        });
    }
    const bool hue = isOn(mode->hueEnable());
    const bool saturation = isOn(mode->saturationEnable());
    if (hue || saturation) {
        const bool sixAxis = m_sixAxisEnable;
        batch->addTask([this, batch, hue, saturation, sixAxis] {
            // Either the six colors or slot 0 alone: the loop runs from R to M with six-axis
            // control, and once otherwise.
            const int first = sixAxis ? SixAxisR : SixAxisNotSupport;
            const int last = sixAxis ? SixAxisM : SixAxisNotSupport;
            for (int a = first; a <= last; ++a) {
                batch->addSubTask(
                    [this, a, hue, saturation] { syncAxis(SixAxis(a), hue, saturation); });
            }
        });
    }
    if (isOn(mode->gammaEnable())) {
        batch->addTask([this] {
            LvVCPNode::Gamma v = LvVCPNode::Gamma_18;
            if (getGamma(v))
                syncValue("displayGamma", m_displayGamma, v,
                    "[LvBrightness] sync gamma changed:", &LvBrightness::displayGammaChanged);
        });
    }
    if (isOn(mode->gamutEnable())) {
        batch->addTask([this] {
            LvVCPNode::Gamut v = LvVCPNode::Gamut_sRGB;
            if (getGamut(v))
                syncValue("displayGamut", m_displayGamut, v,
                    "[LvBrightness] sync gamut changed:", &LvBrightness::displayGamutChanged);
        });
    }
    if (isOn(mode->backlightControlEnable())) {
        batch->addTask([this] {
            bool on = false;
            if (!getBacklightControl(on) || on == m_backlightControlOn.value())
                return;
            qInfo().noquote() << "[LvBrightness] sync backlight control changed:"
                              << (on ? "true" : "false");
            // Neither stored nor restored: the backlight state is only mirrored from the monitor.
            m_backlightControlOn.setValue(on);
            Q_EMIT backlightControlOnChanged();
        });
    }
    if (isOn(mode->uniformityEnable())) {
        batch->addTask([this] {
            bool on = false;
            if (getUniformity(on))
                syncValue("displayUniformity", m_displayUniformity, on ? 1 : 0,
                    "[LvBrightness] sync uniformity changed:",
                    &LvBrightness::displayUniformityChanged);
        });
    }
    return batch;
}

void LvBrightness::syncAxis(SixAxis axis, bool hue, bool saturation)
{
    int hueValue = 0;
    int saturationValue = 0;
    // The switch is tested first, so a control that is off costs no request to the monitor. Both
    // reads finish before either value is published.
    const bool hueRead = hue && getHue(axis, hueValue);
    const bool saturationRead = saturation && getSaturation(axis, saturationValue);
    // Each value stands by itself: if the saturation can't be read, the hue is still adopted. The
    // temporary log text lasts until syncValue returns, which is long enough as it is used at
    // once.
    if (hueRead) {
        syncValue(Axes[axis].hueKey, m_hue[axis], hueValue,
            axisLog("sync", "hue", axis, " changed:").constData(), Axes[axis].hueChanged);
    }
    if (saturationRead) {
        syncValue(Axes[axis].saturationKey, m_saturation[axis], saturationValue,
            axisLog("sync", "saturation", axis, " changed:").constData(),
            Axes[axis].saturationChanged);
    }
}

void LvBrightness::loadSettings()
{
    // A missing setting falls back to the member's own value, so it stays unchanged. Nothing is
    // written to the monitor or signalled here; applyValues does both.
    const auto load = [this](const QString &key, LvModuleValue<int> &member) {
        member.setValue(moduleSetting(brightnessSettingKey(key), member.value()).toInt());
    };
    // Loaded without asking for a mode, as brightness exists for an unsupported panel too, under
    // its "Unsupported" key.
    load(QStringLiteral("displayBrightness"), m_displayBrightness);
    if (const LvVCPNode *mode = currentMode()) {
        if (mode->contrastEnable() != VCPNode::FunctionOff)
            load(QStringLiteral("displayContrast"), m_displayContrast);
        if (isOn(mode->sharpnessEnable()))
            load(QStringLiteral("displaySharpness"), m_displaySharpness);
        if (isOn(mode->customColorTempEnable()) || isOn(mode->presetColorTempEnable())) {
            load(QStringLiteral("displayColorTemperature"), m_colorTemperature);
            // The gains matter under the user preset alone. Their known flags then decide in
            // applyValues between writing and reading.
            if (m_colorTemperature.value() == LvVCPNode::ColorTemperature_UserDefine) {
                // A stored gain was read from the monitor or chosen on it; any other is not
                // known until read.
                for (int index = 0; index < 3; ++index) {
                    const Gain &g = gain(index);
                    const QString key = QLatin1String(g.key);
                    // Asked before the load, whose fallback would hide whether a setting was
                    // there.
                    m_gainKnown[index].setValue(hasModuleSetting(brightnessSettingKey(key)));
                    load(key, this->*g.member);
                }
            }
        }
        const int first = m_sixAxisEnable ? SixAxisR : SixAxisNotSupport;
        const int last = m_sixAxisEnable ? SixAxisM : SixAxisNotSupport;
        for (int a = first; a <= last; ++a) {
            if (isOn(mode->hueEnable()))
                load(QLatin1String(Axes[a].hueKey), m_hue[a]);
            if (isOn(mode->saturationEnable()))
                load(QLatin1String(Axes[a].saturationKey), m_saturation[a]);
        }
        if (isOn(mode->gammaEnable()))
            load(QStringLiteral("displayGamma"), m_displayGamma);
        if (isOn(mode->gamutEnable()))
            load(QStringLiteral("displayGamut"), m_displayGamut);
        if (isOn(mode->uniformityEnable())) {
            // Not read with load(), since this setting is a bool; the member's 0 or 1 serves as
            // the default.
            m_displayUniformity.setValue(
                moduleSetting(brightnessSettingKey(QStringLiteral("displayUniformity")),
                    m_displayUniformity.value() != 0)
                    .toBool());
        }
    }
    // The dimming switch once lived in the monitor's own group.
    const QString oldKey = QStringLiteral("SoftwareDimming/state");
    // Has to run before the switch is read below. A value already present under the new key wins,
    // and the old one is then left where it is.
    if (hasMonitorSetting(oldKey) && !hasModuleSetting(QStringLiteral("softwareDimming"))) {
        // The new key is written before the old one is removed, so the choice is held in at least
        // one place throughout.
        setModuleSetting(QStringLiteral("softwareDimming"), monitorSetting(oldKey, false).toBool());
        removeMonitorSetting(oldKey);
    }
    // The switch is taken up together with a stored brightness. Without a stored choice it
    // defaults to on for supported monitors and off for others.
    if (hasModuleSetting(brightnessSettingKey(QStringLiteral("displayBrightness")))) {
        m_softwareDimming->setState(
            moduleSetting(QStringLiteral("softwareDimming"), monitorModel()->isModelSupported())
                .toBool());
        // Sets the mask for the loaded brightness, so that a later sync finds an opacity that fits
        // it.
        if (m_softwareDimming->active())
            m_softwareDimming->adjustOpacity(m_displayBrightness.value());
    }
    m_syncBaseline.setValue(
        moduleSetting(QStringLiteral("syncBaseline"), m_syncBaseline.value()).toInt());
}

void LvBrightness::applyValues()
{
    const BrightnessRoute route = brightnessRoute();
    if (route == BrightnessRoute::None)
        return;
    const int brightness = m_displayBrightness.value();
    // Written directly and not through setDisplayBrightness, which would drop the value as a
    // repeat: the member already holds it. The controls below bypass setPicture for the same
    // reason.
    writeBrightness(brightness, m_softwareDimming->active(), "apply");
    Q_EMIT displayBrightnessChanged(false);
    fireCustomEvent(LvDataCollection::ACT_BRIGHTNESS, QString(), LvDataCollection::SOURCE_RESTORE,
        {QString::number(brightness)});
    // Through the desktop's service there is brightness and nothing else, so the picture controls
    // are left out.
    if (route == BrightnessRoute::System)
        return;
    // Reports the stored choice, state(), which can be on while dimming isn't allowed on this
    // platform.
    fireOnOffEvent(LvDataCollection::ACT_BRIGHTNESS_SW_CONTROL, m_softwareDimming->state(),
        LvDataCollection::SOURCE_RESTORE, QStringList());

    const LvVCPNode *mode = currentMode();
    if (!mode)
        return;
    if (isOn(mode->contrastEnable())) {
        const int contrast = m_displayContrast.value();
        qInfo().noquote() << "[LvBrightness] apply contrast:" << contrast;
        setContrast(contrast);
        Q_EMIT displayContrastChanged();
    }
    if (isOn(mode->sharpnessEnable())) {
        const int sharpness = m_displaySharpness.value();
        qInfo().noquote() << "[LvBrightness] apply sharpness:" << sharpness;
        setSharpness(sharpness);
        Q_EMIT displaySharpnessChanged();
    }
    if (isOn(mode->customColorTempEnable()) || isOn(mode->presetColorTempEnable())) {
        const LvVCPNode::ColorTemperature preset = displayColorTemperature();
        qInfo().noquote() << "[LvBrightness] apply color temperature:"
                          << valueText(QStringLiteral("displayColorTemperature"), preset);
        // The preset is sent ahead of the gains, which are handled only when it is the user
        // preset.
        setColorTemperature(preset);
        Q_EMIT displayColorTemperatureChanged();
        if (preset == LvVCPNode::ColorTemperature_UserDefine) {
            // A gain never read nor chosen would overwrite the monitor's own: it is read instead.
            bool known[3] = {};
            int gains[3] = {};
            {
                // The block ends the stream's life, so the line is printed before the writes and
                // reads below log anything.
                QDebug line = qInfo().noquote();
                line << "[LvBrightness] apply custom color temperature:";
                // Flags and values are copied once, so the log and the writes use the same numbers
                // even if a member changes in between.
                for (int index = 0; index < 3; ++index) {
                    known[index] = m_gainKnown[index].value();
                    gains[index] = (this->*gain(index).member).value();
                    if (known[index])
                        line << gains[index];
                    else
                        line << "(read)";
                }
            }
            // A read that succeeds makes the gain known, and so it is signalled below. One that
            // fails is neither written nor signalled.
            for (int index = 0; index < 3; ++index) {
                if (known[index])
                    setColorTemperatureCustom(gain(index).axis, gains[index]);
                else
                    known[index] = syncGain(index);
            }
            for (int index = 0; index < 3; ++index) {
                if (known[index])
                    Q_EMIT(this->*gain(index).changed)();
            }
        }
    }
    // The last parameter is a pointer to the field of AxisProperties that holds a signal.
    // Axes[a].*changed fetches that signal, and this->* emits it. One lambda thus serves hue and
    // saturation.
    const auto applyAxes = [this](const char *log, const LvModuleValue<int> *members,
                               bool (LvBrightness::*write)(SixAxis, int),
                               void (LvBrightness::*AxisProperties::*changed)()) {
        const int first = m_sixAxisEnable ? SixAxisR : SixAxisNotSupport;
        const int last = m_sixAxisEnable ? SixAxisM : SixAxisNotSupport;
        int values[7] = {};
        QDebug line = qInfo().noquote();
        line << log;
        for (int a = first; a <= last; ++a) {
            values[a] = members[a].value();
            line << values[a];
        }
        // The writes for the whole set go out before the first signal, so a slot doesn't run
        // between two colors.
        for (int a = first; a <= last; ++a)
            (this->*write)(SixAxis(a), values[a]);
        for (int a = first; a <= last; ++a)
            Q_EMIT(this->*(Axes[a].*changed))();
    };
    if (isOn(mode->hueEnable())) {
        applyAxes(
            "[LvBrightness] apply hue:", m_hue, &LvBrightness::setHue, &AxisProperties::hueChanged);
    }
    if (isOn(mode->saturationEnable())) {
        applyAxes("[LvBrightness] apply saturation:", m_saturation, &LvBrightness::setSaturation,
            &AxisProperties::saturationChanged);
    }
    if (isOn(mode->gammaEnable())) {
        const LvVCPNode::Gamma gamma = displayGamma();
        qInfo().noquote() << "[LvBrightness] apply gamma:"
                          << valueText(QStringLiteral("displayGamma"), gamma);
        setGamma(gamma);
        Q_EMIT displayGammaChanged();
    }
    if (isOn(mode->gamutEnable())) {
        const LvVCPNode::Gamut gamut = displayGamut();
        qInfo().noquote() << "[LvBrightness] apply gamut:"
                          << valueText(QStringLiteral("displayGamut"), gamut);
        setGamut(gamut);
        Q_EMIT displayGamutChanged();
    }
    if (isOn(mode->uniformityEnable())) {
        const bool uniformity = displayUniformity();
        qInfo().noquote() << "[LvBrightness] apply uniformity:" << (uniformity ? "true" : "false");
        setUniformity(uniformity);
        Q_EMIT displayUniformityChanged();
    }
}

void LvBrightness::onForceSyncRequested()
{
    // Taken before the base class handles the request, so it holds the brightness as it was and
    // not what the forced sync may bring.
    m_brightnessBeforeForceSync.setValue(m_displayBrightness.value());
    LvModelModuleInterface::onForceSyncRequested();
}

// With dimming active "65" becomes "50" and "10" becomes "0". Other paths, and brightness without
// dimming, come back unchanged. The text has to be a number: toInt turns anything else into 0.
QString LvBrightness::monitorScale(const QString &path, const QString &value) const
{
    // Below the monitor's minimum several values share one hardware brightness.
    if (path != QLatin1String("displayBrightness") || !m_softwareDimming->active())
        return value;
    return QString::number(int(LvSoftwareDimming::mapToHardwareBrightness(value.toInt())));
}

QList<int> LvBrightness::monitorCodes(const QString &path) const
{
    // Built once, at the first call. Its codes repeat those in the accessors and have to change
    // with them, or a property would be tied to another control's code.
    static const QHash<QString, int> codes = [] {
        QHash<QString, int> table{{QStringLiteral("displayBrightness"), 0x10},
            {QStringLiteral("displayContrast"), 0x12}, {QStringLiteral("displaySharpness"), 0x87},
            {QStringLiteral("displayGamma"), 0x72},
            {QStringLiteral("displayColorTemperature"), 0x14},
            {QStringLiteral("displayColorTemperatureR"), 0x16},
            {QStringLiteral("displayColorTemperatureG"), 0x18},
            {QStringLiteral("displayColorTemperatureB"), 0x1A},
            {QStringLiteral("displayGamut"), 0x5F}, {QStringLiteral("displayUniformity"), 0xFA}};
        for (int axis = SixAxisNotSupport; axis <= SixAxisM; ++axis) {
            table.insert(QLatin1String(Axes[axis].hueKey), HueCodes[axis]);
            table.insert(QLatin1String(Axes[axis].saturationKey), SaturationCodes[axis]);
        }
        return table;
    }();
    // A property without a code of its own, such as "syncBaseline", gives an empty list.
    const auto it = codes.constFind(path);
    return it == codes.cend() ? QList<int>() : QList<int>{it.value()};
}
