/*
 * Ties a fixed name to a handler and to a changeable set of key combinations. Construction settles
 * the name, the handler and the title; afterwards only the duplicate flag and the combinations
 * change. key and modifiers read the first element of the set, and matchShortcut compares two
 * actions by that pair. trigger looks at neither the combinations nor the flag, so the caller has
 * to match the event first.
 */
#include "lvshortcutaction.h"

#include <QKeyEvent>
#include <QKeySequence>

class LvShortcutActionPrivate
{
public:
    LvShortcutActionPrivate(LvShortcutAction::ActionName name, LvShortcutAction::Handler handler)
        : name(name), handler(std::move(handler))
    { }

    const LvShortcutAction::ActionName name;
    bool duplicated = false;
    const LvShortcutAction::Handler handler;
    QSet<QKeyCombination> keys;
};

LvShortcutAction::LvShortcutAction(LvModelModuleInterface *module, ActionName name, Handler handler)
    : LvActionInterface(ShortcutType, module)
    , d(std::make_unique<LvShortcutActionPrivate>(name, std::move(handler)))
{
    setTitle(getTitleOfName(name));
}

LvShortcutAction::~LvShortcutAction() = default;

LvShortcutAction::ActionName LvShortcutAction::name() const
{
    return d->name;
}

bool LvShortcutAction::isShortcutDuplicated() const
{
    return d->duplicated;
}

void LvShortcutAction::setShortcutDuplicated(bool duplicated)
{
    d->duplicated = duplicated;
}

QSet<QKeyCombination> LvShortcutAction::keyCombinations() const
{
    return d->keys;
}

void LvShortcutAction::setKeyCombinations(QSet<QKeyCombination> keys)
{
    // Equal sets may iterate in different orders; keeping the stored one leaves key() and
    // modifiers() on the same combination as before.
    if (keys != d->keys)
        d->keys = std::move(keys);
}

Qt::Key LvShortcutAction::key() const
{
    return d->keys.isEmpty() ? Qt::Key_unknown : d->keys.cbegin()->key();
}

Qt::KeyboardModifiers LvShortcutAction::modifiers() const
{
    // Takes the same element as key(), so the two results belong together as long as the set isn't
    // changed between the calls.
    return d->keys.isEmpty() ? Qt::KeyboardModifiers() : d->keys.cbegin()->keyboardModifiers();
}

bool LvShortcutAction::matchShortcut(const LvShortcutAction *other) const
{
    if (!other)
        return false;
    // Each sequence holds a single combination. If this set has Ctrl+B and Ctrl+V and the other
    // has only Ctrl+V, they match only when Ctrl+V happens to be the first element here.
    const QKeySequence mine(QKeyCombination(modifiers(), key()));
    const QKeySequence theirs(QKeyCombination(other->modifiers(), other->key()));
    return mine.matches(theirs) == QKeySequence::ExactMatch;
}

bool LvShortcutAction::trigger(const QKeyEvent &event) const
{
    // Calling an empty std::function would throw, so it is tested first.
    return d->handler ? d->handler(event) : false;
}

LvActionInterface::ActionTitle LvShortcutAction::getTitleOfName(ActionName name)
{
    // The values don't run in family order: Input_SwitchtoHDMI3 is 27 while the other HDMI inputs
    // are 2 to 4, so each name is listed and no range test would do. Without a default label,
    // compilers can warn when a new name has no case.
    switch (name) {
    case Input_SwitchtoUSBC:
    case Input_SwitchtoDisplayport:
    case Input_SwitchtoHDMI:
    case Input_SwitchtoHDMI1:
    case Input_SwitchtoHDMI2:
    case Input_SwitchtoHDMI3:
    case Input_SwitchtoThunderbolt3:
        return Input;
    case ColorMode_LoopAllColorMode:
    case ColorMode_SwitchtoCodingLightTheme:
    case ColorMode_SwitchtoCodingDarkTheme:
    case ColorMode_SwitchtoStandard:
    case ColorMode_SwitchtoFolia:
    case ColorMode_SwitchtoCinema:
    case ColorMode_SwitchtoePaper:
    case ColorMode_SwitchtoUser:
    case ColorMode_SwitchtosRGB:
    case ColorMode_SwitchtoGame:
    case ColorMode_SwitchtoCinemaLumex:
    case ColorMode_SwitchtoGameLumex:
    case ColorMode_SwitchtoHDR:
    case ColorMode_SwitchtoRec709:
    case ColorMode_SwitchtoDisplayP3:
    case ColorMode_SwitchtoDCIP3:
    case ColorMode_SwitchtoUser1:
    case ColorMode_SwitchtoUser2:
    case ColorMode_SwitchtoCoding:
    case ColorMode_SwitchtoCodingPaperColor:
        return ColorMode;
    case Brightness_Decrease:
    case Brightness_Increase:
        return Brightness;
    case Volume_Decrease:
    case Volume_Increase:
    case Volume_Mute:
    case Volume_LoopAllSpeakerOutput:
    case Volume_LoopAllAudioMode:
        return Volume;
    case NightProtection_Decrease:
    case NightProtection_Increase:
        return NightProtection;
    case EcoPrivacy_TurnOnOff:
        return EcoPrivacy;
    case Kvm_LoopAllKvmSwitch:
        return KvmSwitch;
    // These leave the switch and share the final return with numbers that match no case.
    case ExtraCopyPaste_Copy:
    case ExtraCopyPaste_Paste:
    case ColorMode_NotSupported:
        break;
    }
    return ExtraCopyPaste;
}
