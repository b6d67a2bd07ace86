#pragma once

#include "lvactioninterface.h"
#include "lvshared_export.h"

#include <QKeyCombination>
#include <QSet>

#include <functional>
#include <memory>

class LvShortcutActionPrivate;
class QKeyEvent;

/*
 * One named monitor function bound to a handler that its module supplies and to the key
 * combinations the user chose for it. Keeps no settings. The monitor's registry flags actions
 * whose first combinations collide (shortcutDuplicated); key handling tests every combination.
 *
 * Threads: the thread its module lives on (the main thread).
 */
class LVSHARED_EXPORT LvShortcutAction : public LvActionInterface
{
    Q_OBJECT

public:
    // The key texts are the entry names of the packages' default-shortcut files.
    enum ActionName {
        Input_SwitchtoUSBC = 0,
        Input_SwitchtoDisplayport = 1,
        Input_SwitchtoHDMI = 2,
        Input_SwitchtoHDMI1 = 3,
        Input_SwitchtoHDMI2 = 4,
        ColorMode_LoopAllColorMode = 5,
        ColorMode_SwitchtoCodingLightTheme = 6,
        ColorMode_SwitchtoCodingDarkTheme = 7,
        ColorMode_SwitchtoStandard = 8,
        ColorMode_SwitchtoFolia = 9,
        ColorMode_SwitchtoCinema = 10,
        ColorMode_SwitchtoePaper = 11,
        ColorMode_SwitchtoUser = 12,
        ColorMode_SwitchtosRGB = 13,
        ColorMode_SwitchtoGame = 14,
        Brightness_Decrease = 15,
        Brightness_Increase = 16,
        Volume_Decrease = 17,
        Volume_Increase = 18,
        Volume_Mute = 19,
        Volume_LoopAllSpeakerOutput = 20,
        NightProtection_Decrease = 21,
        NightProtection_Increase = 22,
        EcoPrivacy_TurnOnOff = 23,
        ExtraCopyPaste_Copy = 24,
        ExtraCopyPaste_Paste = 25,
        ColorMode_NotSupported = 26,
        Input_SwitchtoHDMI3 = 27,
        ColorMode_SwitchtoCinemaLumex = 28,
        ColorMode_SwitchtoGameLumex = 29,
        ColorMode_SwitchtoHDR = 30,
        ColorMode_SwitchtoRec709 = 31,
        ColorMode_SwitchtoDisplayP3 = 32,
        ColorMode_SwitchtoDCIP3 = 33,
        ColorMode_SwitchtoUser1 = 34,
        ColorMode_SwitchtoUser2 = 35,
        Volume_LoopAllAudioMode = 36,
        ColorMode_SwitchtoCoding = 37,
        Input_SwitchtoThunderbolt3 = 38,
        ColorMode_SwitchtoCodingPaperColor = 39,
        Kvm_LoopAllKvmSwitch = 40,
    };
    Q_ENUM(ActionName)

    // Whether the handler used the key; may be empty.
    using Handler = std::function<bool(const QKeyEvent &)>;

    // The module becomes the parent; no key combinations, not flagged, titled after the name.
    LvShortcutAction(LvModelModuleInterface *module, ActionName name, Handler handler);
    ~LvShortcutAction() override;

    ActionName name() const;
    bool isShortcutDuplicated() const;
    void setShortcutDuplicated(bool duplicated);

    QSet<QKeyCombination> keyCombinations() const;
    // An equal set changes nothing; no signal either way.
    void setKeyCombinations(QSet<QKeyCombination> keys);
    // The first combination in the set's order; Qt::Key_unknown and no modifiers when empty.
    Qt::Key key() const;
    Qt::KeyboardModifiers modifiers() const;
    // Whether the first combinations form exactly the same key sequence.
    bool matchShortcut(const LvShortcutAction *other) const;
    // The handler's answer; false without a handler.
    bool trigger(const QKeyEvent &event) const;

    // The family of a name; ColorMode_NotSupported and values past the table are ExtraCopyPaste.
    static ActionTitle getTitleOfName(ActionName name);

private:
    Q_DISABLE_COPY_MOVE(LvShortcutAction)
    std::unique_ptr<LvShortcutActionPrivate> const d;
};
