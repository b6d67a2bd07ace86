/*
 * Builds the monitor's menu options from an XML resource and then drives them as a group. Set-up
 * collects the whole document into plain records and makes function objects only once it has
 * proved well formed. A table gives each known name its code, its kind and the member that holds
 * its object, and each object also joins one list. Syncing, loading and applying walk that list,
 * while links between options and usage events go through the members, which are null for options
 * the file lacks. readSchemaExt has to come first, since it alone enables the module.
 */
#include "lvosdsetting.h"

#include "lvmonitormodel.h"
#include "lvsynctasks.h"
#include "xxmlinput.h"

#include <QDebug>
#include <QMetaMethod>
#include <QXmlStreamReader>

namespace {

// Automatic base: 0x hexadecimal, a leading 0 octal, else decimal; anything else 0.
int toInt(QStringView text)
{
    // "0x1F" gives 31 and "010" gives 8; empty text, as from a missing attribute, and numbers
    // outside the int range give 0.
    bool ok = false;
    const int value = text.toString().toInt(&ok, 0);
    return ok ? value : 0;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

LvOsdSetting::LvOsdSetting(LvMonitorModel *model) : LvModelModuleInterface(model) { }

LvOsdSetting::~LvOsdSetting() = default;

void LvOsdSetting::readSchemaExt(const QByteArray &ext)
{
    Q_UNUSED(ext);
    const QString path
        = QStringLiteral(":/schema/osdSetting/%1_osd.xml").arg(monitorModel()->modelName());
    // Before any reading: the reader's work grows with the square of an element's attributes.
    XXmlInput::Bounds bounds;
    bounds.bytes = MaxDefinitionBytes;
    bounds.depth = MaxDefinitionDepth;
    bounds.attributes = MaxDefinitionAttributes;
    XXmlInput input = XXmlInput::fromFile(path, bounds);
    if (input.isAbsent())
        return;
    if (!input.isAccepted()) {
        qWarning().noquote() << "[LvOsdSetting] definition file refused:" << path
                             << input.refusal();
        return;
    }
    QList<FunctionRead> read;
    QXmlStreamReader &reader = input.reader();
    if (reader.readNextStartElement())
        readElement(&reader, &read);
    // To the document's end, past the root: what follows it must be well formed too.
    while (!reader.atEnd())
        reader.readNext();
    // A file cut short or broken would offer a part of the monitor's options as all of them.
    if (reader.hasError()) {
        qWarning().noquote() << "[LvOsdSetting] definition file refused:" << path
                             << input.readerError();
        return;
    }
    for (const FunctionRead &function : std::as_const(read))
        makeOsdFunction(function);
    // Also set when the document names no known option: the module is then enabled with an empty
    // list.
    m_enabled = true;
}

// Every Function of the element the reader stands on, itself included, at any depth; ends at the
// element's end or where the document breaks off.
void LvOsdSetting::readElement(QXmlStreamReader *reader, QList<FunctionRead> *read)
{
    // A Function without attributes counts as a plain container, and its children are searched
    // instead.
    if (reader->name() == QLatin1String("Function") && !reader->attributes().isEmpty()) {
        // This leaves the reader on the Function's end element, so the caller's loop goes on with
        // the next sibling. A Function nested inside this one is skipped with the other unknown
        // children.
        read->append(readOsdFunction(reader));
        return;
    }
    // The recursion goes as deep as the document nests, which the depth bound set in readSchemaExt
    // limits.
    while (reader->readNextStartElement())
        readElement(reader, read);
}

LvOsdSetting::FunctionRead LvOsdSetting::readOsdFunction(QXmlStreamReader *reader)
{
    FunctionRead read;
    if (!reader->isStartElement() || reader->name() != QLatin1String("Function")
        || reader->attributes().isEmpty()) {
        return read;
    }
    const QXmlStreamAttributes attributes = reader->attributes();
    read.fileName = attributes.value(QLatin1String("Name")).toString();
    OsdSettingInfo &info = read.info;
    // Exact match: "On" or a missing attribute leaves the option disabled. Its object is still
    // made, but syncValue and applyValue do nothing for it.
    info.enabled = attributes.value(QLatin1String("Enabled")) == QLatin1String("on");
    while (reader->readNextStartElement()) {
        const QXmlStreamAttributes child = reader->attributes();
        if (reader->name() == QLatin1String("Entry")) {
            info.entries.append({child.value(QLatin1String("Name")).toString(),
                toInt(child.value(QLatin1String("Code")))});
        } else if (reader->name() == QLatin1String("Flag")) {
            read.hasFlag = true;
            read.onMask = toInt(child.value(QLatin1String("OnFlag")));
            // Without an OffFlag the mask stays -1, which registerFlagOnOffFunc takes as "one
            // mask". An OffFlag of "0" is a mask of its own and switches to two masks.
            if (child.hasAttribute(QLatin1String("OffFlag")))
                read.offMask = toInt(child.value(QLatin1String("OffFlag")));
        } else if (reader->name() == QLatin1String("ExtraHint")) {
            info.extraHint.insert(child.value(QLatin1String("Property")).toString(),
                child.value(QLatin1String("Value")).toString());
        }
        // Moves on to the child's end element. Without this the next readNextStartElement would
        // meet that end element, return false and end the loop after the first child.
        reader->skipCurrentElement();
    }
    const QString &fileName = read.fileName;
    // The settings are stored under this name, so a different rule here would lose the values
    // already kept. It can differ from the property name: "UsbCAwake" becomes "usbCAwake" while
    // the property is usbcAwake, and "ZPR" becomes "zPR". The empty check protects at(0).
    info.name = fileName.isEmpty() ? fileName : fileName.at(0).toLower() + fileName.mid(1);
    return read;
}

void LvOsdSetting::makeOsdFunction(const FunctionRead &read)
{
    const QString &fileName = read.fileName;
    OsdSettingInfo info = read.info;
    enum Kind { Choice, OnOff, Flag, TwoMaskFlag };
    struct Row
    {
        const char *name;
        Kind kind;
        int code;
        // Each row sets just one of these three, the one its kind uses. The switch below applies
        // it without a null check, so a row whose kind and member disagree has undefined
        // behaviour.
        LvOsdChoiceFunction *LvOsdSetting::*choice = nullptr;
        LvOsdOnOffFunction *LvOsdSetting::*onOff = nullptr;
        LvOsdFlagOnOffFunction *LvOsdSetting::*flag = nullptr;
    };
    // Pointers to members belong to no particular object, so one static table serves all
    // instances. Four rows share code 0x68: AlwaysOnPowerCharging treats it as a whole value, the
    // three charging flags as bits of it.
    static const Row rows[] = {
        {"Language", Choice, 0xCC, &LvOsdSetting::m_language},
        {"ResolutionNotice", OnOff, 0xEF, nullptr, &LvOsdSetting::m_resolutionNotice},
        {"DisplayMode", Choice, 0x86, &LvOsdSetting::m_displayMode},
        {"ZPR", Choice, 0xF0, &LvOsdSetting::m_zpr},
        {"AutoPowerOff", Choice, 0xF8, &LvOsdSetting::m_autoPowerOff},
        {"PowerLedIndicator", OnOff, 0x67, nullptr, &LvOsdSetting::m_powerLedIndicator},
        {"InputAutoSwitch", OnOff, 0xF6, nullptr, &LvOsdSetting::m_inputAutoSwitch},
        {"QuickInputAutoScan", Choice, 0xBE, &LvOsdSetting::m_quickInputAutoScan},
        {"AlwaysOnPowerCharging", OnOff, 0x68, nullptr, &LvOsdSetting::m_alwaysOnPowerCharging},
        {"PowerOnCharging", Flag, 0x68, nullptr, nullptr, &LvOsdSetting::m_powerOnCharging},
        {"StandbyCharging", Flag, 0x68, nullptr, nullptr, &LvOsdSetting::m_standbyCharging},
        {"PowerOffCharging", Flag, 0x68, nullptr, nullptr, &LvOsdSetting::m_powerOffCharging},
        {"UsbCConfiguration", Choice, 0x69, &LvOsdSetting::m_usbcConfiguration},
        {"UsbCAwake", OnOff, 0x6A, nullptr, &LvOsdSetting::m_usbcAwake},
        {"DeepSleep", TwoMaskFlag, 0xD6, nullptr, nullptr, &LvOsdSetting::m_deepSleep},
        {"RgbPcRange", Choice, 0xEE, &LvOsdSetting::m_rgbPcRange},
        {"BacklightControl", OnOff, 0x13, nullptr, &LvOsdSetting::m_backlightControl},
        {"FreeSync", OnOff, 0x71, nullptr, &LvOsdSetting::m_freeSync},
    };
    // A name that no row has falls out of the loop: no object is made and nothing is logged.
    for (const Row &row : rows) {
        if (fileName != QLatin1String(row.name))
            continue;
        info.code = row.code;
        switch (row.kind) {
        case Choice:
            // Registering comes before linking, because it fills the member through a reference
            // and the link then reads the new object from it.
            registerChoiceFunc(this->*row.choice, info);
            linkFunction(fileName, this->*row.choice);
            return;
        case OnOff:
            registerOnOffFunc(this->*row.onOff, info);
            linkFunction(fileName, this->*row.onOff);
            return;
        case Flag:
        case TwoMaskFlag:
            // Without masks a write would set or clear every bit of a value that other options
            // share.
            if (!read.hasFlag) {
                qWarning().noquote() << "[LvOsdSetting] flag option without a Flag element "
                                        "skipped:"
                                     << fileName;
                return;
            }
            // A Flag row passes -1 even when the file gives an OffFlag, so only a TwoMaskFlag row
            // can end up with two masks.
            registerFlagOnOffFunc(
                this->*row.flag, info, read.onMask, row.kind == Flag ? -1 : read.offMask);
            linkFunction(fileName, this->*row.flag);
            return;
        }
    }
}

void LvOsdSetting::registerOnOffFunc(LvOsdOnOffFunction *&slot, const OsdSettingInfo &info)
{
    auto *function
        = new LvOsdOnOffFunction(this, info.name, info.code, info.enabled, info.extraHint);
    // Names are compared in lower case, so "ON" and "On" both set onValue. Other names are
    // ignored, a repeated one overwrites the earlier value, and a missing one leaves the class
    // default, 0 for off and 1 for on.
    for (const auto &[name, value] : info.entries) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("off"))
            function->setOffValue(value);
        else if (lower == QLatin1String("on"))
            function->setOnValue(value);
    }
    // If the file lists an option twice, the member ends at the later object while the list keeps
    // both.
    slot = function;
    m_functions.append(function);
}

void LvOsdSetting::registerFlagOnOffFunc(
    LvOsdFlagOnOffFunction *&slot, const OsdSettingInfo &info, int onMask, int offMask)
{
    auto *function
        = new LvOsdFlagOnOffFunction(this, info.name, info.code, info.enabled, info.extraHint);
    function->setOnFlag(onMask);
    if (offMask >= 0)
        function->setOffFlag(offMask);
    slot = function;
    m_functions.append(function);
}

void LvOsdSetting::registerChoiceFunc(LvOsdChoiceFunction *&slot, const OsdSettingInfo &info)
{
    auto *function
        = new LvOsdChoiceFunction(this, info.name, info.code, info.enabled, info.extraHint);
    // The file's order matters, since lookups by name or by value take the first match.
    for (const auto &[name, value] : info.entries)
        function->insertEntry(name, value);
    slot = function;
    m_functions.append(function);
}

// Takes the name as the file spells it, not the lower-cased info.name. The connections made here
// are direct, so their slots run on the emitting thread, the monitor's queue, and while
// isSnappingBack still holds. A queued connection would move the monitor reads to this object's
// thread.
void LvOsdSetting::linkFunction(const QString &fileName, LvOsdFunction *function)
{
    if (fileName == QLatin1String("PowerLedIndicator")) {
        reportChanges(function, LvDataCollection::ACT_POWER_LED_INDICATOR);
    } else if (fileName == QLatin1String("InputAutoSwitch")) {
        reportChanges(function, LvDataCollection::ACT_INPUT_AUTO_SCAN);
    } else if (fileName == QLatin1String("QuickInputAutoScan")) {
        reportChanges(function, LvDataCollection::ACT_AUTO_SCAN_INTERVAL);
    } else if (fileName == QLatin1String("AlwaysOnPowerCharging")) {
        reportChanges(function, LvDataCollection::ACT_ALWAYS_ON_POWER_CHARGING);
    } else if (fileName == QLatin1String("PowerOnCharging")) {
        // The monitor may change standby charging together with power-on charging.
        connect(
            static_cast<LvOsdStateFunction *>(function), &LvOsdStateFunction::stateChanged, this,
            [this, function] {
                // A refused write changed nothing, so nothing is read again. The member is looked
                // up when the signal comes, so the file may list the two options in either order.
                if (!function->isSnappingBack() && m_standbyCharging)
                    m_standbyCharging->syncHwState();
            },
            Qt::DirectConnection);
    } else if (fileName == QLatin1String("UsbCAwake")) {
        auto *awake = static_cast<LvOsdOnOffFunction *>(function);
        connect(
            awake, &LvOsdOnOffFunction::stateChanged, this,
            [this, awake] {
                if (awake->isSnappingBack())
                    return;
                // Awake going off takes always-on charging down with it; awake going on does not
                // bring it back.
                if (!awake->state() && m_alwaysOnPowerCharging && m_alwaysOnPowerCharging->state())
                    m_alwaysOnPowerCharging->setState(false);
                // These reads follow a change in either direction. Both options live in code 0x68,
                // not in awake's own 0x6A, so their kept values would otherwise stay as they were
                // until the next sync.
                if (m_standbyCharging)
                    m_standbyCharging->syncHwState();
                if (m_powerOffCharging)
                    m_powerOffCharging->syncHwState();
            },
            Qt::DirectConnection);
    } else if (fileName == QLatin1String("BacklightControl")) {
        monitorModel()->registerForceSyncPairs(function,
            QMetaMethod::fromSignal(&LvOsdStateFunction::stateChanged),
            QStringLiteral("LvBrightness"));
    }
}

void LvOsdSetting::reportChanges(LvOsdFunction *function, LvDataCollection::Action action)
{
    // Three cases send nothing: a refused write changed no value, a first connection is reported
    // by syncAtBeginning, and applyValues sends its own restore events. A change found by a later
    // sync passes all three and is reported as the user's.
    const auto report = [this, function, action] {
        if (function->isSnappingBack() || monitorModel()->isFirstTimeConnected() || m_applying)
            return;
        fireDataCollectionEvent(action, LvDataCollection::SOURCE_USER);
    };
    // The base class has no change signal of its own, so the cast finds the kind that has one;
    // both on/off kinds share LvOsdStateFunction's.
    if (auto *choice = qobject_cast<LvOsdChoiceFunction *>(function))
        connect(
            choice, &LvOsdChoiceFunction::currentValueChanged, this, report, Qt::DirectConnection);
    else if (auto *onOff = qobject_cast<LvOsdStateFunction *>(function))
        connect(onOff, &LvOsdStateFunction::stateChanged, this, report, Qt::DirectConnection);
}

void LvOsdSetting::fireDataCollectionEvent(
    LvDataCollection::Action action, LvDataCollection::TriggerSource source)
{
    QString value;
    // The value is the one kept at this moment, not one passed in, so an event must be fired after
    // the new value has been kept.
    switch (action) {
    case LvDataCollection::ACT_POWER_LED_INDICATOR:
        if (!m_powerLedIndicator)
            return;
        value = onOff(m_powerLedIndicator->state());
        break;
    case LvDataCollection::ACT_INPUT_AUTO_SCAN:
        if (!m_inputAutoSwitch)
            return;
        value = onOff(m_inputAutoSwitch->state());
        break;
    case LvDataCollection::ACT_AUTO_SCAN_INTERVAL:
        if (!m_quickInputAutoScan)
            return;
        value = m_quickInputAutoScan->currentValue().toLower();
        break;
    case LvDataCollection::ACT_ALWAYS_ON_POWER_CHARGING:
        if (!m_alwaysOnPowerCharging)
            return;
        value = onOff(m_alwaysOnPowerCharging->state());
        break;
    default:
        return;
    }
    fireCustomEvent(action, value, source);
}

void LvOsdSetting::syncAtBeginning()
{
    if (!m_enabled || !monitorModel()->isFirstTimeConnected())
        return;
    // The stored values: the first batch has not run yet.
    const auto firstLaunch = LvDataCollection::SOURCE_FIRST_LAUNCH;
    if (m_powerLedIndicator && m_powerLedIndicator->state())
        fireDataCollectionEvent(LvDataCollection::ACT_POWER_LED_INDICATOR, firstLaunch);
    if (m_inputAutoSwitch && m_inputAutoSwitch->state())
        fireDataCollectionEvent(LvDataCollection::ACT_INPUT_AUTO_SCAN, firstLaunch);
    // Reported whatever its value, while the on/off options around it count only when they are on.
    // The null check for a missing option is in fireDataCollectionEvent.
    fireDataCollectionEvent(LvDataCollection::ACT_AUTO_SCAN_INTERVAL, firstLaunch);
    if (m_alwaysOnPowerCharging && m_alwaysOnPowerCharging->state())
        fireDataCollectionEvent(LvDataCollection::ACT_ALWAYS_ON_POWER_CHARGING, firstLaunch);
}

LvSyncTasks *LvOsdSetting::syncPeriodically()
{
    if (!m_enabled)
        return nullptr;
    // The tasks hold plain pointers to the functions, which are children of this module, so the
    // module must outlive any batch that still has tasks to run.
    auto *batch = new LvSyncTasks(QStringLiteral("LvOsdSetting"));
    for (LvOsdFunction *function : std::as_const(m_functions))
        batch->addTask([function] { function->syncHwState(); });
    return batch;
}

void LvOsdSetting::loadSettings()
{
    if (!m_enabled)
        return;
    // Disabled options are loaded too: loadValue does not check for them, so they hold their
    // stored value although it is not applied.
    for (LvOsdFunction *function : std::as_const(m_functions))
        function->loadSettings();
}

bool LvOsdSetting::isValidValue(const QString &path, const QVariant &value) const
{
    // For "language.currentValue" the first part, "language", is looked up as a property of this
    // module and the rest names a property of that object. An unknown name or an option the file
    // lacks gives null, and the base class decides.
    const QObject *owner
        = property(path.section(u'.', 0, 0).toLatin1().constData()).value<QObject *>();
    // The name has to match an entry exactly, case included. This keeps out a name that setHwValue
    // would not find and would write as 0.
    if (const auto *choice = qobject_cast<const LvOsdChoiceFunction *>(owner);
        choice && path.section(u'.', 1) == QLatin1String("currentValue"))
        return choice->values().contains(value.toString());
    return LvModelModuleInterface::isValidValue(path, value);
}

void LvOsdSetting::applyValues()
{
    if (!m_enabled)
        return;
    // Each function signals a change when it is applied. The flag holds back the user events this
    // would send through reportChanges; other links, such as the new read of standby charging
    // after power-on charging, still run during the loop.
    m_applying = true;
    for (LvOsdFunction *function : std::as_const(m_functions))
        function->applyValues();
    const auto restore = LvDataCollection::SOURCE_RESTORE;
    // Sent after the loop, so that they carry the values left once all functions and their links
    // have run. On and off are both reported here, unlike on a first connection.
    fireDataCollectionEvent(LvDataCollection::ACT_POWER_LED_INDICATOR, restore);
    fireDataCollectionEvent(LvDataCollection::ACT_INPUT_AUTO_SCAN, restore);
    fireDataCollectionEvent(LvDataCollection::ACT_AUTO_SCAN_INTERVAL, restore);
    fireDataCollectionEvent(LvDataCollection::ACT_ALWAYS_ON_POWER_CHARGING, restore);
    m_applying = false;
}
