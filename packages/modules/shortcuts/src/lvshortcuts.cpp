/*
 * Gives each monitor's module its hotkeys: key texts come from the settings or from a default file
 * in the resources, are parsed and checked, put on the monitor's actions and stored when they
 * differ. Key events enter at handleActiveKeyEvent, which either takes new keys for the action
 * being edited or runs the action whose keys match. Actions of other modules are carried out by
 * their own handlers and only reported here, while extra copy and paste and colour modes are run
 * here. All modules share one on/off switch through a static list, and loading needs the monitor
 * to be the current one.
 */
#include "lvshortcuts.h"

#include "lvclipboard.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatformnotifications.h"
#include "lvvcpnode.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xxmlinput.h"

#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <QXmlStreamReader>

#include <optional>

namespace {

using Title = LvActionInterface::ActionTitle;
using Name = LvShortcutAction::ActionName;

const QString useHotkeyEvent = QStringLiteral("use_hotkey");
const QString customizeHotkeyEvent = QStringLiteral("customize_hotkey");
const QString modifierSeparator = QStringLiteral("+");
// Other modifier bits, such as Meta or the keypad flag, do not satisfy the shortcut rule and are
// masked off before keys are registered.
constexpr Qt::KeyboardModifiers shortcutModifiers
    = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
// Input, Brightness, Volume, NightProtection, EcoPrivacy, KvmSwitch: their modules' own handlers.
constexpr unsigned otherModulesTitles = 0x207A;
constexpr qint64 activityDelayMs = 50;

// The shortcuts of one monitor in loading order; the colour modes after the loop come from the
// monitor's own list.
const QList<std::pair<Title, QList<Name>>> &loadingOrder()
{
    static const QList<std::pair<Title, QList<Name>>> order{
        {LvActionInterface::Input,
            {LvShortcutAction::Input_SwitchtoUSBC, LvShortcutAction::Input_SwitchtoDisplayport,
                LvShortcutAction::Input_SwitchtoHDMI, LvShortcutAction::Input_SwitchtoHDMI1,
                LvShortcutAction::Input_SwitchtoHDMI2, LvShortcutAction::Input_SwitchtoHDMI3,
                LvShortcutAction::Input_SwitchtoThunderbolt3}},
        {LvActionInterface::ColorMode, {LvShortcutAction::ColorMode_LoopAllColorMode}},
        {LvActionInterface::Brightness,
            {LvShortcutAction::Brightness_Decrease, LvShortcutAction::Brightness_Increase}},
        {LvActionInterface::Volume,
            {LvShortcutAction::Volume_Decrease, LvShortcutAction::Volume_Increase,
                LvShortcutAction::Volume_Mute, LvShortcutAction::Volume_LoopAllSpeakerOutput,
                LvShortcutAction::Volume_LoopAllAudioMode}},
        {LvActionInterface::NightProtection,
            {LvShortcutAction::NightProtection_Decrease,
                LvShortcutAction::NightProtection_Increase}},
        {LvActionInterface::EcoPrivacy, {LvShortcutAction::EcoPrivacy_TurnOnOff}},
        {LvActionInterface::ExtraCopyPaste,
            {LvShortcutAction::ExtraCopyPaste_Copy, LvShortcutAction::ExtraCopyPaste_Paste}},
        {LvActionInterface::KvmSwitch, {LvShortcutAction::Kvm_LoopAllKvmSwitch}},
    };
    return order;
}

// Words that are never taken as the key, in any letter case. Meta, Opt and Cmd are listed although
// convertStringModifiers gives them no bit, so "Cmd+A" yields the key A without a modifier, which
// checkShortcutsRule refuses.
bool isModifierWord(const QString &word)
{
    static const QStringList words{QStringLiteral("Alt"), QStringLiteral("Ctrl"),
        QStringLiteral("Shift"), QStringLiteral("Meta"), QStringLiteral("Opt"),
        QStringLiteral("Cmd")};
    return words.contains(word, Qt::CaseInsensitive);
}

bool isShortcutKey(Qt::Key key)
{
    // Qt numbers the arrows in a row as Left, Up, Right, Down, so the first range covers all four.
    return (key >= Qt::Key_Left && key <= Qt::Key_Down) || (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        || (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)
        || key == Qt::Key_Space;
}

QKeySequence sequenceOf(const LvShortcutAction *action)
{
    return QKeySequence(QKeyCombination(action->modifiers(), action->key()));
}

// The defaults of the first file that yielded entries; never cleared while the process runs.
struct DefaultCache
{
    // Guards the texts, because every module shares this cache and defaultShortcuts fills it on
    // demand.
    QMutex mutex;
    QHash<int, QString> texts;
};

DefaultCache &defaultCache()
{
    static DefaultCache cache;
    return cache;
}

// Every monitor's module: the switch is one for all of them. Main thread only.
QList<LvShortcuts *> &modules()
{
    static QList<LvShortcuts *> list;
    return list;
}

} // namespace

LvShortcuts::LvShortcuts(LvMonitorModel *model)
    : LvModelModuleInterface(model), m_clipboard(new LvClipboard(this))
{
    // Read before the first load, because loading ends in updateActionsActive, which uses this
    // flag.
    m_shortcutsEnable = XEnvironment::varDeviceChoice(QStringLiteral("using.shortcuts")).toBool();
    if (model->isCurrentModel())
        loadAllShortcuts(false);
    m_active = QSettings().value(settingSection() + QStringLiteral("/active"), false).toBool();
    // A load is skipped while the monitor is not current, so the keys are read each time it
    // becomes current.
    connect(model, &LvMonitorModel::isCurrentModelChanged, this, [this] {
        if (monitorModel()->isCurrentModel())
            loadAllShortcuts(false);
    });
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::activeKeyEvent, this,
        &LvShortcuts::handleActiveKeyEvent);
    m_blockedList = blockedKeyList();
    modules().append(this);
}

LvShortcuts::~LvShortcuts()
{
    // setActive calls into every module on this list, so a destroyed one must not stay there.
    modules().removeOne(this);
}

// ---- Tables ----

const QList<QKeySequence> &LvShortcuts::blockedKeyList()
{
    static const QList<QKeySequence> list;
    return list;
}

const QHash<LvShortcutAction::ActionName, QString> &LvShortcuts::_colorModeToStringHash()
{
    // The texts have to equal the monitor's colour mode names letter for letter, as they are
    // compared exactly in both directions. They are also unique, so the reverse search in
    // stringToColorMode has a single answer.
    static const QHash<Name, QString> hash{
        {LvShortcutAction::ColorMode_SwitchtoCoding, QStringLiteral("Coding")},
        {LvShortcutAction::ColorMode_SwitchtoCodingLightTheme,
            QStringLiteral("Coding - Light Theme")},
        {LvShortcutAction::ColorMode_SwitchtoCodingDarkTheme,
            QStringLiteral("Coding - Dark Theme")},
        {LvShortcutAction::ColorMode_SwitchtoStandard, QStringLiteral("Standard")},
        {LvShortcutAction::ColorMode_SwitchtoFolia, QStringLiteral("Folia")},
        {LvShortcutAction::ColorMode_SwitchtoCinema, QStringLiteral("Cinema")},
        {LvShortcutAction::ColorMode_SwitchtoePaper, QStringLiteral("ePaper")},
        {LvShortcutAction::ColorMode_SwitchtoUser, QStringLiteral("User")},
        {LvShortcutAction::ColorMode_SwitchtosRGB, QStringLiteral("sRGB")},
        {LvShortcutAction::ColorMode_SwitchtoGame, QStringLiteral("Game")},
        {LvShortcutAction::ColorMode_SwitchtoCinemaLumex, QStringLiteral("Cinema Lumex")},
        {LvShortcutAction::ColorMode_SwitchtoGameLumex, QStringLiteral("Game Lumex")},
        {LvShortcutAction::ColorMode_SwitchtoHDR, QStringLiteral("HDR")},
        {LvShortcutAction::ColorMode_SwitchtoRec709, QStringLiteral("Rec.709")},
        {LvShortcutAction::ColorMode_SwitchtoDisplayP3, QStringLiteral("Display-P3")},
        {LvShortcutAction::ColorMode_SwitchtoDCIP3, QStringLiteral("DCI-P3")},
        {LvShortcutAction::ColorMode_SwitchtoUser1, QStringLiteral("User1")},
        {LvShortcutAction::ColorMode_SwitchtoUser2, QStringLiteral("User2")},
        {LvShortcutAction::ColorMode_SwitchtoCodingPaperColor,
            QStringLiteral("Coding - Paper Color")},
    };
    return hash;
}

const QHash<LvShortcutAction::ActionName, QString> &LvShortcuts::_actionNameHash()
{
    // Texts sent as the parameter of usage events. They are separate from the settings keys built
    // by enumToString, so changing one here does not lose a stored shortcut. A name without an
    // entry is reported as an empty string.
    static const QHash<Name, QString> hash{
        {LvShortcutAction::Input_SwitchtoUSBC, QStringLiteral("input_usbc")},
        {LvShortcutAction::Input_SwitchtoDisplayport, QStringLiteral("input_dp")},
        {LvShortcutAction::Input_SwitchtoHDMI, QStringLiteral("input_hdmi")},
        {LvShortcutAction::Input_SwitchtoHDMI1, QStringLiteral("input_hdmi1")},
        {LvShortcutAction::Input_SwitchtoHDMI2, QStringLiteral("input_hdmi2")},
        {LvShortcutAction::Input_SwitchtoHDMI3, QStringLiteral("input_hdmi3")},
        {LvShortcutAction::Input_SwitchtoThunderbolt3, QStringLiteral("input_thunderbolt3")},
        {LvShortcutAction::ColorMode_LoopAllColorMode, QStringLiteral("colorMode_loop")},
        {LvShortcutAction::ColorMode_SwitchtoCoding, QStringLiteral("colorMode_coding")},
        {LvShortcutAction::ColorMode_SwitchtoCodingLightTheme,
            QStringLiteral("colorMode_codingLight")},
        {LvShortcutAction::ColorMode_SwitchtoCodingDarkTheme,
            QStringLiteral("colorMode_codingDark")},
        {LvShortcutAction::ColorMode_SwitchtoStandard, QStringLiteral("colorMode_standard")},
        {LvShortcutAction::ColorMode_SwitchtoFolia, QStringLiteral("colorMode_Folia")},
        {LvShortcutAction::ColorMode_SwitchtoCinema, QStringLiteral("colorMode_cinema")},
        {LvShortcutAction::ColorMode_SwitchtoePaper, QStringLiteral("colorMode_ePaper")},
        {LvShortcutAction::ColorMode_SwitchtoUser, QStringLiteral("colorMode_user")},
        {LvShortcutAction::ColorMode_SwitchtosRGB, QStringLiteral("colorMode_sRGB")},
        {LvShortcutAction::ColorMode_SwitchtoGame, QStringLiteral("colorMode_game")},
        {LvShortcutAction::ColorMode_SwitchtoCinemaLumex, QStringLiteral("colorMode_cinemaLumex")},
        {LvShortcutAction::ColorMode_SwitchtoGameLumex, QStringLiteral("colorMode_gameLumex")},
        {LvShortcutAction::ColorMode_SwitchtoHDR, QStringLiteral("colorMode_hdr")},
        {LvShortcutAction::ColorMode_SwitchtoRec709, QStringLiteral("colorMode_rec709")},
        {LvShortcutAction::ColorMode_SwitchtoDisplayP3, QStringLiteral("colorMode_displayP3")},
        {LvShortcutAction::ColorMode_SwitchtoDCIP3, QStringLiteral("colorMode_dcip3")},
        {LvShortcutAction::ColorMode_SwitchtoUser1, QStringLiteral("colorMode_user1")},
        {LvShortcutAction::ColorMode_SwitchtoUser2, QStringLiteral("colorMode_user2")},
        {LvShortcutAction::ColorMode_SwitchtoCodingPaperColor,
            QStringLiteral("colorMode_codingPaperColor")},
        {LvShortcutAction::Brightness_Decrease, QStringLiteral("brightness_decrease")},
        {LvShortcutAction::Brightness_Increase, QStringLiteral("brightness_increase")},
        {LvShortcutAction::Volume_Decrease, QStringLiteral("volume_decrease")},
        {LvShortcutAction::Volume_Increase, QStringLiteral("volume_increase")},
        {LvShortcutAction::Volume_Mute, QStringLiteral("volume_mute")},
        {LvShortcutAction::Volume_LoopAllSpeakerOutput, QStringLiteral("volume_loop")},
        {LvShortcutAction::NightProtection_Decrease, QStringLiteral("nhp_decrease")},
        {LvShortcutAction::NightProtection_Increase, QStringLiteral("nhp_increase")},
        {LvShortcutAction::EcoPrivacy_TurnOnOff, QStringLiteral("ecoPrivacy_switch")},
        {LvShortcutAction::ExtraCopyPaste_Copy, QStringLiteral("extra_copy")},
        {LvShortcutAction::ExtraCopyPaste_Paste, QStringLiteral("extra_paste")},
    };
    return hash;
}

QString LvShortcuts::colorModeToString(ActionName name)
{
    return _colorModeToStringHash().value(name);
}

QString LvShortcuts::toDataCollectionString(ActionName name)
{
    return _actionNameHash().value(name);
}

LvShortcutAction::ActionName LvShortcuts::stringToColorMode(const QString &colorMode) const
{
    const QHash<Name, QString> &hash = _colorModeToStringHash();
    // The hash is keyed by action, so finding an action by its text takes a pass over all entries.
    // A text without an entry gives ColorMode_NotSupported, which makes loadColorModeShortcuts
    // pass over that mode.
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        if (it.value() == colorMode)
            return it.key();
    }
    return LvShortcutAction::ColorMode_NotSupported;
}

// ---- Key texts ----

QString LvShortcuts::convertKeyString(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    // The word order is fixed because saveShortcuts compares these texts with the stored ones:
    // Shift, Ctrl and F1 give "Ctrl+Shift+F1" in whatever order they were pressed. Key_unknown
    // adds no word, so only the modifiers remain.
    QStringList words;
    if (modifiers & Qt::ControlModifier)
        words << QStringLiteral("Ctrl");
    if (modifiers & Qt::AltModifier)
        words << QStringLiteral("Alt");
    if (modifiers & Qt::ShiftModifier)
        words << QStringLiteral("Shift");
    if (key != Qt::Key_unknown)
        words << QKeySequence(key).toString(QKeySequence::PortableText);
    return words.join(modifierSeparator);
}

Qt::KeyboardModifiers LvShortcuts::convertStringModifiers(const QString &keyText)
{
    // Letter case and position do not matter: "shift+CTRL+A" gives Control and Shift. Any other
    // word, the key included, is ignored.
    Qt::KeyboardModifiers modifiers;
    const QStringList words = keyText.split(modifierSeparator);
    for (const QString &word : words) {
        if (word.compare(QLatin1String("Alt"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::AltModifier;
        else if (word.compare(QLatin1String("Ctrl"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::ControlModifier;
        else if (word.compare(QLatin1String("Shift"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::ShiftModifier;
    }
    return modifiers;
}

Qt::Key LvShortcuts::convertStringKey(const QString &keyText)
{
    // The first word that is no modifier is the key, and later words are ignored. "Ctrl+Alt+Left"
    // skips two words and gives 0x01000012, Qt::Key_Left. Modifiers alone give Key_unknown, while
    // an empty text splits into one empty word and gives key 0; isShortcutKey refuses both.
    const QStringList words = keyText.split(modifierSeparator);
    for (const QString &word : words) {
        if (isModifierWord(word))
            continue;
        const QKeySequence sequence = QKeySequence::fromString(word, QKeySequence::PortableText);
        // The key without modifier bits: the low 25 bits.
        return Qt::Key(sequence[0].toCombined() & 0x01FFFFFF);
    }
    return Qt::Key_unknown;
}

QString LvShortcuts::convertDisplayKeyName(const QString &word)
{
    // For display only: the stored text keeps the words, because convertStringKey parses the
    // portable key names. "Ctrl+Left" is shown as "Ctrl" and "←".
    static const QHash<QString, QString> arrows{
        {QStringLiteral("Left"), QStringLiteral("←")},
        {QStringLiteral("Right"), QStringLiteral("→")},
        {QStringLiteral("Up"), QStringLiteral("↑")},
        {QStringLiteral("Down"), QStringLiteral("↓")},
    };
    return arrows.value(word, word);
}

QStringList LvShortcuts::displayKeyList(const QString &keyText) const
{
    QStringList words = keyText.split(modifierSeparator);
    for (QString &word : words)
        word = convertDisplayKeyName(word);
    return words;
}

bool LvShortcuts::checkShortcutsRule(
    Qt::KeyboardModifiers modifiers, Qt::Key key, QKeySequence &sequence)
{
    // At least one of Ctrl, Alt and Shift must be held with a permitted key, so a bare F5 or
    // Meta+A is refused. The sequence then keeps its old value, and callers have to check the
    // result before using it.
    if (!(modifiers & shortcutModifiers) || !isShortcutKey(key))
        return false;
    // Going through the text drops modifiers that have no word there: Ctrl+Meta+A becomes the
    // sequence Ctrl+A.
    sequence = QKeySequence::fromString(convertKeyString(modifiers, key), QKeySequence::NativeText);
    return true;
}

QString LvShortcuts::enumToString(ActionTitle title, ActionName name)
{
    // The result is the settings key, with the title as its group: Input_SwitchtoHDMI1 under Input
    // gives "Input/SwitchtoHDMI1". Kvm_LoopAllKvmSwitch does not contain "KvmSwitch_", so nothing
    // is cut and the key is "KvmSwitch/Kvm_LoopAllKvmSwitch". Renaming an enumerator therefore
    // changes the key, and shortcuts stored under the old one are no longer read.
    const QString titleText = QString::fromLatin1(
        QMetaEnum::fromType<LvActionInterface::ActionTitle>().valueToKey(title));
    QString nameText
        = QString::fromLatin1(QMetaEnum::fromType<LvShortcutAction::ActionName>().valueToKey(name));
    nameText.remove(titleText + u'_');
    return titleText + u'/' + nameText;
}

QHash<int, QString> LvShortcuts::readDefaultShortcuts(XXmlInput &input)
{
    QHash<int, QString> texts;
    const QMetaEnum names = QMetaEnum::fromType<LvShortcutAction::ActionName>();
    if (!input.isAccepted()) {
        qWarning().noquote() << "[LvShortcuts] default shortcuts refused:" << input.refusal();
        return texts;
    }
    // The shipped files leave their entries open: reading stops at the first error, and what
    // was read before it counts.
    QXmlStreamReader &reader = input.reader();
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement
            || reader.name() != QLatin1String("Entry"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString keys = attributes.value(QLatin1String("MacKeys")).toString();
        // An entry without keys is left out, so its action has no default.
        if (keys.isEmpty())
            continue;
        const QByteArray name = attributes.value(QLatin1String("Name")).toLatin1();
        // The file has to spell the enumerators exactly, since the name is resolved through the
        // meta enum. Of two entries with the same name the later one counts.
        texts.insert(names.keyToValue(name.constData()), keys);
    }
    return texts;
}

QString LvShortcuts::defaultShortcuts(ActionName name) const
{
    DefaultCache &cache = defaultCache();
    // Held while the file is read as well, so two threads that ask at the same time do not both
    // load it.
    QMutexLocker locker(&cache.mutex);
    // A file that is absent, refused or without usable entries leaves the cache empty, and the
    // next call tries again.
    if (cache.texts.isEmpty()) {
        const QString modelClass = QString::fromLatin1(monitorModel()->metaObject()->className());
        // The part of the class name before "MonitorModel" selects the file: a class
        // AbcMonitorModel reads AbcDefaultShortcuts.xml. Without that ending indexOf gives -1, and
        // left() then returns the whole name.
        const QString prefix = modelClass.left(modelClass.indexOf(QLatin1String("MonitorModel")));
        XXmlInput input = XXmlInput::fromFile(QStringLiteral(":/%1/schema/%2DefaultShortcuts.xml")
                                                  .arg(LvPackage::packageName(this), prefix),
            XXmlInput::Bounds());
        if (!input.isAbsent())
            cache.texts = readDefaultShortcuts(input);
    }
    return cache.texts.value(name);
}

QString LvShortcuts::loadShortcutCombo(ActionTitle title, ActionName name) const
{
    // A new settings object would write out what the load has stored so far: read through the
    // load's own.
    const QString key = enumToString(title, name);
    // The default is an argument and so is worked out before the lookup, even when the settings
    // hold a text for this key.
    if (m_loadSettings)
        return m_loadSettings->value(key, defaultShortcuts(name)).toString();
    return QSettings().value(key, defaultShortcuts(name)).toString();
}

// ---- Loading and storing ----

bool LvShortcuts::isOwnTitle(ActionTitle title)
{
    // The set bits of the mask are 1, 3, 4, 5, 6 and 13. Title value 5 shifts to 0x20, which is in
    // the mask, so it belongs to another module; value 2 shifts to 0x04, which is not, so it is
    // handled here. The range is tested first because a negative or too large shift count is
    // undefined.
    return title < 0 || title > 13 || !(otherModulesTitles & (1u << unsigned(title)));
}

void LvShortcuts::loadAllShortcuts(bool useDefault)
{
    if (!monitorModel()->isCurrentModel())
        return;
    // One write for the whole load: each is a synced file replacement.
    QSettings settings;
    // While this is set, loadShortcutCombo and saveShortcuts work on this object. It points to a
    // local variable, so it has to be null again before the function returns.
    m_loadSettings = &settings;
    for (const auto &[title, names] : loadingOrder()) {
        for (Name name : names)
            loadShortcut(title, name, useDefault);
        if (title == LvActionInterface::ColorMode)
            loadColorModeShortcuts(useDefault);
    }
    m_loadSettings = nullptr;
    XEnvironment::saveSettings(settings);
    // Comes last so that the actions registered by this load get their active state too.
    updateActionsActive();
}

void LvShortcuts::loadColorModeShortcuts(bool useDefault)
{
    // Goes by the modes the monitor lists, not by all known names, so a mode it lacks gets no
    // shortcut. The list may hold null entries.
    const QList<LvVCPNode *> nodes = monitorModel()->colorModes();
    for (const LvVCPNode *node : nodes) {
        if (!node)
            continue;
        const Name name = stringToColorMode(node->name());
        if (name != LvShortcutAction::ColorMode_NotSupported)
            loadShortcut(LvActionInterface::ColorMode, name, useDefault);
    }
}

void LvShortcuts::loadShortcut(ActionTitle title, ActionName name, bool useDefault)
{
    // With useDefault the stored text is not looked at. An empty text leaves the action as it is,
    // so removing keys takes a separate clearing step.
    const QString text = useDefault ? defaultShortcuts(name) : loadShortcutCombo(title, name);
    if (text.isEmpty())
        return;
    setShortcuts(title, name, convertStringModifiers(text), convertStringKey(text));
}

void LvShortcuts::setShortcuts(
    ActionTitle title, ActionName name, Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    QKeySequence sequence;
    // A text that breaks the rule, such as "F5" without a modifier, registers nothing and leaves
    // the stored text unchanged.
    if (!checkShortcutsRule(modifiers, key, sequence))
        return;
    if (isOwnTitle(title)) {
        // The callback captures only the module and answers from the latest press recorded by
        // handleActiveKeyEvent, so it holds no copy of the keys set here.
        registerShortcutAction(name, [this](const QKeyEvent &) {
            return isPressShortcutEvent(m_pressedSequence, m_lastAutoRepeat);
        });
    }
    // Another module's action exists only when this monitor has its feature (an input it lacks,
    // no eco privacy): such a name has nothing to take the keys.
    if (isOwnTitle(title) || firstAction(name))
        registerShortcutKeys(name, {QKeyCombination(modifiers & shortcutModifiers, key)});
    // Has to follow the registration, because saveShortcuts reads the keys back from the action
    // and does not receive them.
    saveShortcuts(title, name);
}

void LvShortcuts::saveShortcuts(ActionTitle title, ActionName name)
{
    // A feature this monitor lacks (an input, eco privacy) has no keys here: the stored keys
    // belong to the monitors that have it.
    if (!firstAction(name))
        return;
    const QString text = shortcutCombo(title, name);
    const QString key = enumToString(title, name);
    std::optional<QSettings> own;
    // Outside a load an own settings object is created; the optional keeps it alive until the
    // write at the end.
    QSettings &settings = m_loadSettings ? *m_loadSettings : own.emplace();
    // Nothing is written when the stored state already agrees: no entry for an empty text, or the
    // same text. A default used for the first time has no entry yet, so it is stored and later
    // loads find it in the settings.
    if (text.isEmpty() ? !settings.contains(key) : settings.value(key).toString() == text)
        return;
    if (text.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, text);
    if (!m_loadSettings)
        XEnvironment::saveSettings(settings);
}

void LvShortcuts::clearAllShortcuts()
{
    const QList<LvShortcutAction *> actions = monitorModel()->shortcutActions();
    for (const LvShortcutAction *action : actions)
        registerShortcutKeys(action->name(), {});
}

void LvShortcuts::updateActionsActive()
{
    // All three must hold: the feature is available, no edit is running and the user has switched
    // shortcuts on. During an edit the actions are off, so keys pressed for a new shortcut do not
    // set off an old one.
    const bool on = m_shortcutsEnable && !m_modifyShortcuts && m_active;
    if (QThread::currentThread() == thread()) {
        applyActivity(on);
        return;
    }
    // The registry and its actions belong to the main thread: only the decision is made here.
    QMetaObject::invokeMethod(
        this, [this, on] { applyActivity(on); }, Qt::QueuedConnection);
}

void LvShortcuts::applyActivity(bool on)
{
    const QList<LvShortcutAction *> actions = monitorModel()->shortcutActions();
    for (LvShortcutAction *action : actions)
        action->setActive(on);
}

const LvShortcutAction *LvShortcuts::firstAction(ActionName name) const
{
    // Null tells the caller that this monitor has no such action, which setShortcuts and
    // saveShortcuts take as a missing feature.
    const QList<LvShortcutAction *> actions = monitorModel()->shortcutActions();
    for (const LvShortcutAction *action : actions) {
        if (action->name() == name)
            return action;
    }
    return nullptr;
}

QString LvShortcuts::shortcutCombo(ActionTitle, ActionName name) const
{
    const LvShortcutAction *action = firstAction(name);
    // A missing action and one without keys both give an empty text. saveShortcuts needs the
    // difference and therefore asks firstAction beforehand.
    if (!action || action->keyCombinations().isEmpty())
        return QString();
    return convertKeyString(action->modifiers(), action->key());
}

bool LvShortcuts::isShortcutDuplicated(ActionTitle, ActionName name) const
{
    const LvShortcutAction *action = firstAction(name);
    return action && action->isShortcutDuplicated();
}

// ---- Switches and editing ----

void LvShortcuts::setActive(bool active)
{
    if (active == m_active)
        return;
    // Stored before any module changes, so a slot of activeChanged that reads the settings finds
    // the new value.
    QSettings settings;
    settings.setValue(settingSection() + QStringLiteral("/active"), active);
    XEnvironment::saveSettings(settings);
    takeActive(active);
    // Every other monitor's module shows the stored switch, and its actions follow it.
    const QList<LvShortcuts *> all = modules();
    // Walks a copy of the list, so a module added or removed by a slot of activeChanged does not
    // shift the loop.
    for (LvShortcuts *module : all) {
        if (module != this)
            module->takeActive(active);
    }
    // Reported once, by the module that was switched, and not by those that follow it.
    fireOnOffEvent(LvDataCollection::ACT_SHORTCUTS, active, LvDataCollection::SOURCE_USER);
}

void LvShortcuts::takeActive(bool active)
{
    // The old value comes from the same atomic step that stores the new one. An unchanged value
    // causes no update and no signal.
    if (m_active.exchange(active) == active)
        return;
    updateActionsActive();
    Q_EMIT activeChanged();
}

void LvShortcuts::setRepeatShortcuts(bool repeat)
{
    if (repeat == m_repeatShortcuts)
        return;
    m_repeatShortcuts = repeat;
    Q_EMIT repeatShortcutsChanged();
}

void LvShortcuts::setModifyShortcuts(bool modify)
{
    if (modify == m_modifyShortcuts)
        return;
    m_modifyShortcuts = modify;
    // The activity is worked out when the task runs, from the flag as it is then. If an edit
    // starts and ends within 50 ms, both tasks see the final state. The signal below does not wait
    // for them.
    monitorModel()->dispatch()->postLater(nullptr, QStringLiteral("setModifyShortcuts"),
        activityDelayMs, [this] { updateActionsActive(); });
    Q_EMIT modifyShortcutsChanged();
}

void LvShortcuts::endEdit()
{
    // Reset before the flag, so a slot of modifyShortcutsChanged already reads -1.
    m_modifyShortcutsNumber = -1;
    setModifyShortcuts(false);
}

void LvShortcuts::selectForEdit(int index)
{
    // Set before the flag, so slots read the new row. The repeat mark of an earlier attempt is
    // dropped when the new edit begins.
    m_modifyShortcutsNumber = index;
    setModifyShortcuts(true);
    setRepeatShortcuts(false);
}

void LvShortcuts::registerShortcuts(ActionTitle title, ActionName name, bool)
{
    // A running edit is ended first, even one of the same action. If several actions match, the
    // last one becomes the edited row.
    if (m_modifyShortcutsNumber != -1)
        endEdit();
    const QList<LvShortcutAction *> actions = monitorModel()->shortcutActions();
    for (int i = 0; i < actions.size(); ++i) {
        if (actions.at(i)->title() == title && actions.at(i)->name() == name
            && m_modifyShortcutsNumber != i)
            selectForEdit(i);
    }
}

void LvShortcuts::setModifyShortcutsNumber(int index)
{
    // -1 stands for no edit. Other values are taken without a range test, so users of the number
    // compare it with the list size.
    if (index == m_modifyShortcutsNumber)
        return;
    if (index == -1)
        endEdit();
    else
        selectForEdit(index);
}

bool LvShortcuts::checkModifyShortcuts(ActionTitle title, ActionName name) const
{
    if (!m_modifyShortcuts)
        return false;
    const QList<LvShortcutAction *> actions = monitorModel()->shortcutActions();
    // The row may come from an earlier state of the list, so it is tested against the list as it
    // is now.
    if (m_modifyShortcutsNumber < 0 || m_modifyShortcutsNumber >= actions.size())
        return false;
    const LvShortcutAction *edited = actions.at(m_modifyShortcutsNumber);
    return edited->title() == title && edited->name() == name;
}

void LvShortcuts::setPressKeyName(const QString &name)
{
    if (name == m_pressKeyName)
        return;
    m_pressKeyName = name;
    Q_EMIT pressKeyNameChanged();
}

void LvShortcuts::clearSetShortcutsName()
{
    // Emits even when the name was already empty, unlike setPressKeyName.
    m_pressKeyName.clear();
    Q_EMIT pressKeyNameChanged();
}

void LvShortcuts::resetToDefaultSetting()
{
    // Cleared first because loadShortcut skips an action without a default, which would otherwise
    // keep its current keys.
    clearAllShortcuts();
    loadAllShortcuts(true);
    Q_EMIT modifyShortcutsChanged();
}

// ---- Key events ----

int LvShortcuts::findCustomShortcuts(const QKeySequence &sequence) const
{
    const QList<LvShortcutAction *> actions = monitorModel()->shortcutActions();
    for (int i = 0; i < actions.size(); ++i) {
        // Only an exact match counts, and the first one wins. The index refers to the order of
        // shortcutActions(), so it holds only as long as that list does not change.
        if (sequenceOf(actions.at(i)).matches(sequence) == QKeySequence::ExactMatch)
            return i;
    }
    return -1;
}

bool LvShortcuts::checkCustomShortcuts(const QKeySequence &sequence) const
{
    return findCustomShortcuts(sequence) != -1;
}

bool LvShortcuts::isBlockedShortcuts(const QKeySequence &sequence) const
{
    for (const QKeySequence &blocked : m_blockedList) {
        if (blocked.matches(sequence) == QKeySequence::ExactMatch)
            return true;
    }
    return false;
}

bool LvShortcuts::isPressShortcutEvent(const QKeySequence &sequence, bool autoRepeat) const
{
    // After a refused press the recorded sequence is still the last valid one. Without the test of
    // m_pressedValid that old sequence would count again.
    return m_active && !autoRepeat && m_pressedValid && checkCustomShortcuts(sequence);
}

void LvShortcuts::handleActiveKeyEvent(
    Qt::KeyboardModifiers modifiers, Qt::Key key, bool autoRepeat)
{
    if (!monitorModel()->isCurrentModel())
        return;
    // Both values go into members because the callbacks registered in setShortcuts read them
    // through isPressShortcutEvent.
    m_pressedValid = checkShortcutsRule(modifiers, key, m_pressedSequence);
    m_lastAutoRepeat = autoRepeat;
    // A press that is no full shortcut, such as a letter without a modifier, only updates the
    // shown text during an edit. The same branch is taken while the switch is off, so an edit
    // accepts no new keys then.
    if (!(m_active && m_pressedValid)) {
        if (m_modifyShortcuts)
            setPressKeyName(convertKeyString(modifiers, key));
        return;
    }
    if (m_modifyShortcuts) {
        const QList<LvShortcutAction *> actions = monitorModel()->shortcutActions();
        if (m_modifyShortcutsNumber < 0 || m_modifyShortcutsNumber >= actions.size())
            return;
        const LvShortcutAction *edited = actions.at(m_modifyShortcutsNumber);
        const ActionTitle title = edited->title();
        const ActionName name = edited->name();
        // Keys count as taken if any action has them, the edited one included: pressing its
        // present keys again is also a repeat. The display then returns to the keys the action
        // still has.
        if (checkCustomShortcuts(m_pressedSequence) || isBlockedShortcuts(m_pressedSequence)) {
            setPressKeyName(convertKeyString(edited->modifiers(), edited->key()));
            // Stays set after the edit, since endEdit does not touch it; the next selectForEdit
            // clears it.
            setRepeatShortcuts(true);
            endEdit();
            return;
        }
        setShortcuts(title, name, modifiers, key);
        endEdit();
        clearSetShortcutsName();
        fireShortcutEvent(customizeHotkeyEvent, name);
        return;
    }
    // A key event that arrives while an action is still being run, for example from within a slot,
    // is dropped and not nested.
    if (m_clipboardBusy || m_running)
        return;
    m_running = true;
    runFunction(findCustomShortcuts(m_pressedSequence), autoRepeat);
    m_running = false;
}

void LvShortcuts::runFunction(int index, bool autoRepeat)
{
    const QList<LvShortcutAction *> actions = monitorModel()->shortcutActions();
    // Also catches the -1 that findCustomShortcuts gives when no action has the pressed keys.
    if (index < 0 || index >= actions.size())
        return;
    const LvShortcutAction *action = actions.at(index);
    const ActionName name = action->name();
    const ActionTitle title = action->title();
    // The other module's handler does the work, so only the use is reported. This comes before the
    // test for auto-repeat, so a held volume key is reported on each repeat.
    if (!isOwnTitle(title)) {
        fireShortcutEvent(useHotkeyEvent, name);
        return;
    }
    // Own actions run once per press: a held key would otherwise run through the colour modes or
    // start one copy after another.
    if (autoRepeat)
        return;
    if (title == LvActionInterface::ExtraCopyPaste) {
        m_clipboardBusy = true;
        if (name == LvShortcutAction::ExtraCopyPaste_Copy)
            m_clipboard->independentCopy();
        else if (name == LvShortcutAction::ExtraCopyPaste_Paste)
            m_clipboard->independentPaste();
        m_clipboardBusy = false;
    } else if (title == LvActionInterface::ColorMode) {
        const LvVCPNode *current = monitorModel()->colorMode();
        // While the current mode is HDR or unknown the colour mode is left alone, and returning
        // here also skips the usage report.
        if (!current || current->isHdr())
            return;
        switchColorMode(name);
    }
    fireShortcutEvent(useHotkeyEvent, name);
}

bool LvShortcuts::getNextAvailableColorMode(int &index, const QList<LvVCPNode *> &colorModes)
{
    // The search wraps round: with 4 modes and index 3 the candidates are 0, 1, 2 and finally 3
    // itself, so a single usable mode finds itself again. With an empty list the loop does not
    // run, which avoids a modulo by zero. The index changes only on success.
    const int count = int(colorModes.size());
    for (int step = 1; step <= count; ++step) {
        const int candidate = (index + step) % count;
        if (colorModes.at(candidate) && !colorModes.at(candidate)->isHdr()) {
            index = candidate;
            return true;
        }
    }
    return false;
}

void LvShortcuts::switchColorMode(ActionName name)
{
    const QList<LvVCPNode *> nodes = monitorModel()->colorModes();
    if (name == LvShortcutAction::ColorMode_LoopAllColorMode) {
        int index = int(nodes.indexOf(monitorModel()->colorMode()));
        // A current mode that is not in the list gives -1, and the loop then has no place to start
        // from.
        if (index < 0 || !getNextAvailableColorMode(index, nodes))
            return;
        monitorModel()->setColorMode(nodes.at(index));
        return;
    }
    // Uses the same table as loading, so the names agree. Unlike the loop above, this search does
    // not pass over HDR modes, and a name the monitor lacks changes nothing.
    const QString wanted = colorModeToString(name);
    for (LvVCPNode *node : nodes) {
        if (node && node->name() == wanted) {
            monitorModel()->setColorMode(node);
            return;
        }
    }
}

void LvShortcuts::fireShortcutEvent(const QString &event, ActionName name)
{
    fireCustomEvent(LvDataCollection::ACT_SHORTCUTS, event, LvDataCollection::SOURCE_USER,
        {toDataCollectionString(name)});
}

// ---- Module base ----

void LvShortcuts::readSchemaExt(const QByteArray &ext)
{
    // The schema can only take the feature away: once the flag is off, it is not asked again.
    if (m_shortcutsEnable)
        m_shortcutsEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("Shortcuts"));
}

void LvShortcuts::syncAtBeginning() { }

LvSyncTasks *LvShortcuts::syncPeriodically()
{
    // Only a first connection with the switch on is reported. The null result means there are no
    // tasks to run.
    if (m_active && monitorModel()->isFirstTimeConnected())
        fireOnOffEvent(
            LvDataCollection::ACT_SHORTCUTS, true, LvDataCollection::SOURCE_FIRST_LAUNCH);
    return nullptr;
}

// Nothing to load here: the constructor reads the switch, and the keys are loaded whenever the
// monitor is or becomes current.
void LvShortcuts::loadSettings() { }

void LvShortcuts::applyValues() { }

void LvShortcuts::fireExitEvent()
{
    // Reports the switch as off at exit, while m_active and the stored value stay on for the next
    // start.
    if (m_active)
        fireOnOffEvent(LvDataCollection::ACT_SHORTCUTS, false, LvDataCollection::SOURCE_EXIT);
}
