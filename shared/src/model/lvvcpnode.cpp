/*
 * Keeps the extra attributes of one schema row and serves them to QML and C++. The values sit in a
 * private object behind d, which starts with the switches unset, the flags off and the numbers
 * zero. loadExtraValues fills it in one pass from the row's XML attributes, mostly through three
 * small parsers, and announces the changes only after the last field is stored. From then on the
 * getters return the stored values, while setHdr and setCurrentIccProfile replace one value each
 * and signal it.
 */
#include "lvvcpnode.h"

#include <QXmlStreamAttributes>

#include <atomic>
#include <limits>

// The fields live here so that adding or reordering them leaves the header, and the binary layout
// seen by its users, unchanged. Nothing in this class signals a change: the node writes the fields
// directly and has to emit the matching signal itself.
class LvVCPNodePrivate
{
public:
    explicit LvVCPNodePrivate(LvVCPNode *owner) : owner(owner) { }

    LvVCPNode *const owner;
    // Written by the monitor's queue, read by QML on the main thread.
    std::atomic_bool isHdr{false};
    // Unlike isHdr this is a plain field, as are those below it. loadExtraValues writes them
    // without a lock, so no other thread may read the node while a load runs.
    bool isLumex = false;
    bool isHdrDynamic = false;
    // Zero is also what a missing or unreadable attribute gives, so it cannot be told from a code
    // written as 0.
    qint32 lumexCode = 0;
    qint32 lumexSHCode = 0;
    // Each switch getter returns FunctionUnset until loadExtraValues has run. Unset is a state of
    // its own, so code that needs a yes or no should compare with FunctionOn, as isOn does.
    VCPNode::FunctionEnable backlightControlEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable blcOnBrightnessEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable blcOnContrastEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable lxEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable lxOnBrightnessEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable lxOnContrastEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable lxOnSharpnessEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable lxOnPresetColorTempEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable lxOnCustomColorTempEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable lxPlusOnPresetColorTempEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable lxPlusOnCustomColorTempEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable colorWeaknessEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable rezoZavaEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable brightnessEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable contrastEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable sharpnessEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable gammaEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable presetColorTempEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable customColorTempEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable gamutEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable hueEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable saturationEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable uniformityEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable lowBlueLightEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable aiContrastEnable = VCPNode::FunctionUnset;
    VCPNode::FunctionEnable appleColorSyncEnable = VCPNode::FunctionUnset;
    // The row's own profile. setCurrentIccProfile leaves it alone, so it can still be read after
    // the current profile was changed.
    QString defaultIccProfile;
    // Made equal to defaultIccProfile by each load. It has no lock, so the caller must keep its
    // writes and reads from overlapping on different threads.
    QString currentIccProfile;
    qint32 backLightAngle = 0;
};

namespace {

// The attribute is looked up by its exact, case-sensitive name. A missing one is no error: the
// converter of the base class then gets an empty string, and it alone decides which state that
// means.
VCPNode::FunctionEnable functionEnable(const QXmlStreamAttributes &attributes, const char *name)
{
    return VCPNode::strToFunctionEnable(attributes.value(QLatin1String(name)).toString());
}

// Folds the switch states into a bool: FunctionUnset, like every state other than FunctionOn,
// gives false.
bool isOn(const QXmlStreamAttributes &attributes, const char *name)
{
    return functionEnable(attributes, name) == VCPNode::FunctionOn;
}

// Base 0: "0x" hexadecimal, a leading "0" octal, else decimal; 0 when it is no 32-bit number.
qint32 toInt(const QXmlStreamAttributes &attributes, const char *name, int base)
{
    bool ok = false;
    // Parsed as 64 bits so that the range check sees a number that is too large before it can
    // wrap: "2147483648" is one above the qint32 maximum and gives 0. With base 0, "0x10" is 16
    // and "010" is 8; with base 10, "010" is 10 and "0x10" fails to parse, which gives 0.
    const qlonglong value = attributes.value(QLatin1String(name)).toString().toLongLong(&ok, base);
    // A missing or empty attribute fails the parse and ends here as well. "0xFFFFFFFF" is
    // 4294967295, not -1, so it gives 0 too, while a negative number in range, such as "-5",
    // passes.
    if (!ok || value < std::numeric_limits<qint32>::min()
        || value > std::numeric_limits<qint32>::max())
        return 0;
    // The check above makes this narrowing lossless.
    return qint32(value);
}

} // namespace

// The private object is made together with the node, so the getters work at once and return the
// defaults until loadExtraValues runs.
LvVCPNode::LvVCPNode(QObject *parent, int code, int shCode, const QString &type,
    const QString &name, const QString &category)
    : VCPNode(parent, code, shCode, type, name, category)
    , d(std::make_unique<LvVCPNodePrivate>(this))
{ }

// Delegates, so d is made in one place only. The name doubles as the type: for "X" the base class
// gets type "X", name "X" and the fixed category, with both codes zero.
LvVCPNode::LvVCPNode(const QString &name, QObject *parent)
    : LvVCPNode(parent, 0, 0, name, name, QStringLiteral("Picture Mode"))
{ }

// Defaulted here because std::unique_ptr needs the complete LvVCPNodePrivate to delete it, and the
// header only declares that class.
LvVCPNode::~LvVCPNode() = default;

// Stores every field, then emits every change signal, whether or not a value differs. A second
// call starts over: it also replaces an HDR state from setHdr and a profile from
// setCurrentIccProfile by what the attributes say.
void LvVCPNode::loadExtraValues(const QXmlStreamAttributes &attributes)
{
    d->isHdr = isOn(attributes, "isHDR");
    d->isLumex = isOn(attributes, "isLumex");
    // Base 0 lets the row write a code in hexadecimal or decimal: "0x1A" and "26" both give 26. A
    // leading zero matters, since "026" is read as octal and gives 22.
    d->lumexCode = toInt(attributes, "LumexCode", 0);
    d->lumexSHCode = toInt(attributes, "LumexSHCode", 0);
    d->isHdrDynamic = isOn(attributes, "isHDRDynamic");
    d->backlightControlEnable = functionEnable(attributes, "BacklightControlEnable");
    d->blcOnBrightnessEnable = functionEnable(attributes, "BlcOnBrightnessEnable");
    d->blcOnContrastEnable = functionEnable(attributes, "BlcOnContrastEnable");
    d->lxEnable = functionEnable(attributes, "LXEnable");
    d->lxOnBrightnessEnable = functionEnable(attributes, "LXOnBrightnessEnable");
    d->lxOnContrastEnable = functionEnable(attributes, "LXOnContrastEnable");
    d->lxOnSharpnessEnable = functionEnable(attributes, "LXOnSharpnessEnable");
    // The attribute says Default where the field says Preset, here and in the LXPlus and plain
    // pairs below. The strings have to match the XML and not the members; a misspelt one compiles
    // and behaves like a missing attribute.
    d->lxOnPresetColorTempEnable = functionEnable(attributes, "LXOnColorTempDefaultEnable");
    d->lxOnCustomColorTempEnable = functionEnable(attributes, "LXOnColorTempCustomEnable");
    d->lxPlusOnPresetColorTempEnable = functionEnable(attributes, "LXPlusOnColorTempDefaultEnable");
    d->lxPlusOnCustomColorTempEnable = functionEnable(attributes, "LXPlusOnColorTempCustomEnable");
    d->colorWeaknessEnable = functionEnable(attributes, "ColorWeaknessEnable");
    d->rezoZavaEnable = functionEnable(attributes, "RezoZavaEnable");
    d->brightnessEnable = functionEnable(attributes, "BrightnessEnable");
    d->contrastEnable = functionEnable(attributes, "ContrastEnable");
    d->sharpnessEnable = functionEnable(attributes, "SharpnessEnable");
    d->gammaEnable = functionEnable(attributes, "GammaEnable");
    d->presetColorTempEnable = functionEnable(attributes, "ColorTempDefaultEnable");
    d->customColorTempEnable = functionEnable(attributes, "ColorTempCustomEnable");
    d->gamutEnable = functionEnable(attributes, "GamutEnable");
    d->hueEnable = functionEnable(attributes, "HueEnable");
    d->saturationEnable = functionEnable(attributes, "SaturationEnable");
    d->uniformityEnable = functionEnable(attributes, "UniformityEnable");
    d->lowBlueLightEnable = functionEnable(attributes, "LowBlueLightEnable");
    d->aiContrastEnable = functionEnable(attributes, "AiContrastEnable");
    d->defaultIccProfile = attributes.value(QLatin1String("IccProfile")).toString();
    // Has to follow the line above: the other way round, the current profile would be the one from
    // before this load.
    d->currentIccProfile = d->defaultIccProfile;
    // Base 10, unlike the codes, so "045" is 45 and not octal 37.
    d->backLightAngle = toInt(attributes, "BackLightAngle", 10);
    d->appleColorSyncEnable = functionEnable(attributes, "AppleColorSyncEnable");
    // Signals start only now because a directly connected slot runs inside the emit and may call
    // any getter; emitting between the assignments would show it a mix of old and new values. The
    // two Lumex codes and the default profile have no signal.
    Q_EMIT isHdrChanged();
    Q_EMIT isLumexChanged();
    Q_EMIT isHdrDynamicChanged();
    Q_EMIT backlightControlEnableChanged();
    Q_EMIT blcOnBrightnessEnableChanged();
    Q_EMIT blcOnContrastEnableChanged();
    Q_EMIT lxEnableChanged();
    Q_EMIT lxOnBrightnessEnableChanged();
    Q_EMIT lxOnContrastEnableChanged();
    Q_EMIT lxOnSharpnessEnableChanged();
    Q_EMIT lxOnPresetColorTempEnableChanged();
    Q_EMIT lxOnCustomColorTempEnableChanged();
    Q_EMIT lxPlusOnPresetColorTempEnableChanged();
    Q_EMIT lxPlusOnCustomColorTempEnableChanged();
    Q_EMIT colorWeaknessEnableChanged();
    Q_EMIT rezoZavaEnableChanged();
    Q_EMIT brightnessEnableChanged();
    Q_EMIT contrastEnableChanged();
    Q_EMIT sharpnessEnableChanged();
    Q_EMIT gammaEnableChanged();
    Q_EMIT presetColorTempEnableChanged();
    Q_EMIT customColorTempEnableChanged();
    Q_EMIT gamutEnableChanged();
    Q_EMIT hueEnableChanged();
    Q_EMIT saturationEnableChanged();
    Q_EMIT uniformityEnableChanged();
    Q_EMIT lowBlueLightEnableChanged();
    Q_EMIT aiContrastEnableChanged();
    Q_EMIT appleColorSyncEnableChanged();
    Q_EMIT currentIccProfileChanged();
    Q_EMIT backLightAngleChanged();
}

bool LvVCPNode::isHdr() const
{
    // Reads the atomic, so this may run while another thread is in setHdr. The result is a
    // snapshot that can be outdated as soon as it is returned.
    return d->isHdr;
}

bool LvVCPNode::isLumex() const
{
    return d->isLumex;
}

bool LvVCPNode::isHdrDynamic() const
{
    return d->isHdrDynamic;
}

// This getter and the switch getters below read without a lock, relying on the switches staying as
// they were loaded.
VCPNode::FunctionEnable LvVCPNode::backlightControlEnable() const
{
    return d->backlightControlEnable;
}

VCPNode::FunctionEnable LvVCPNode::blcOnBrightnessEnable() const
{
    return d->blcOnBrightnessEnable;
}

VCPNode::FunctionEnable LvVCPNode::blcOnContrastEnable() const
{
    return d->blcOnContrastEnable;
}

VCPNode::FunctionEnable LvVCPNode::lxEnable() const
{
    return d->lxEnable;
}

VCPNode::FunctionEnable LvVCPNode::lxOnBrightnessEnable() const
{
    return d->lxOnBrightnessEnable;
}

VCPNode::FunctionEnable LvVCPNode::lxOnContrastEnable() const
{
    return d->lxOnContrastEnable;
}

VCPNode::FunctionEnable LvVCPNode::lxOnSharpnessEnable() const
{
    return d->lxOnSharpnessEnable;
}

VCPNode::FunctionEnable LvVCPNode::lxOnPresetColorTempEnable() const
{
    return d->lxOnPresetColorTempEnable;
}

VCPNode::FunctionEnable LvVCPNode::lxOnCustomColorTempEnable() const
{
    return d->lxOnCustomColorTempEnable;
}

VCPNode::FunctionEnable LvVCPNode::lxPlusOnPresetColorTempEnable() const
{
    return d->lxPlusOnPresetColorTempEnable;
}

VCPNode::FunctionEnable LvVCPNode::lxPlusOnCustomColorTempEnable() const
{
    return d->lxPlusOnCustomColorTempEnable;
}

VCPNode::FunctionEnable LvVCPNode::colorWeaknessEnable() const
{
    return d->colorWeaknessEnable;
}

VCPNode::FunctionEnable LvVCPNode::rezoZavaEnable() const
{
    return d->rezoZavaEnable;
}

VCPNode::FunctionEnable LvVCPNode::brightnessEnable() const
{
    return d->brightnessEnable;
}

VCPNode::FunctionEnable LvVCPNode::contrastEnable() const
{
    return d->contrastEnable;
}

VCPNode::FunctionEnable LvVCPNode::sharpnessEnable() const
{
    return d->sharpnessEnable;
}

VCPNode::FunctionEnable LvVCPNode::gammaEnable() const
{
    return d->gammaEnable;
}

VCPNode::FunctionEnable LvVCPNode::presetColorTempEnable() const
{
    return d->presetColorTempEnable;
}

VCPNode::FunctionEnable LvVCPNode::customColorTempEnable() const
{
    return d->customColorTempEnable;
}

VCPNode::FunctionEnable LvVCPNode::gamutEnable() const
{
    return d->gamutEnable;
}

VCPNode::FunctionEnable LvVCPNode::hueEnable() const
{
    return d->hueEnable;
}

VCPNode::FunctionEnable LvVCPNode::saturationEnable() const
{
    return d->saturationEnable;
}

VCPNode::FunctionEnable LvVCPNode::uniformityEnable() const
{
    return d->uniformityEnable;
}

VCPNode::FunctionEnable LvVCPNode::lowBlueLightEnable() const
{
    return d->lowBlueLightEnable;
}

VCPNode::FunctionEnable LvVCPNode::aiContrastEnable() const
{
    return d->aiContrastEnable;
}

VCPNode::FunctionEnable LvVCPNode::appleColorSyncEnable() const
{
    return d->appleColorSyncEnable;
}

QString LvVCPNode::currentIccProfile() const
{
    // Returned by value, so a later setCurrentIccProfile does not alter the string that a caller
    // already holds.
    return d->currentIccProfile;
}

int LvVCPNode::backLightAngle() const
{
    return d->backLightAngle;
}

int LvVCPNode::lumexCode() const
{
    return d->lumexCode;
}

int LvVCPNode::lumexSHCode() const
{
    return d->lumexSHCode;
}

QString LvVCPNode::defaultIccProfile() const
{
    return d->defaultIccProfile;
}

void LvVCPNode::setHdr(bool hdr)
{
    // Stored before the emit, so that a slot reading isHdr again gets the new value. The signal
    // leaves from the caller's thread: a direct connection runs there, while an automatic one to
    // an object of another thread is queued to that thread.
    d->isHdr = hdr;
    Q_EMIT isHdrChanged();
}

void LvVCPNode::setCurrentIccProfile(const QString &profile)
{
    // An equal profile ends here without a signal, which also stops a loop when a slot of
    // currentIccProfileChanged sets the same profile again. QString treats null and empty as
    // equal, so swapping one for the other changes nothing.
    if (profile == d->currentIccProfile)
        return;
    d->currentIccProfile = profile;
    Q_EMIT currentIccProfileChanged();
}
