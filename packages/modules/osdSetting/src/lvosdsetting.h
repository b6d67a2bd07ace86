#pragma once

#include "lvdatacollection.h"
#include "lvmodelmoduleinterface.h"
#include "lvosdchoicefunction.h"
#include "lvosdflagonofffunction.h"
#include "lvosdonofffunction.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <atomic>

class QXmlStreamReader;

/*
 * The monitor's own on-screen-menu options: which ones the model offers, their value names and
 * VCP values come from the model's definition file ":/schema/osdSetting/<model>_osd.xml"; which
 * code each option uses and of which kind it is is fixed here. One function object per option
 * the file lists, shown as a constant property (null when the file does not list it). Each
 * function keeps its value under its own name in section "OsdSetting".
 *
 * Threads: readSchemaExt and loadSettings run while the model is set up (main thread); the sync
 * batch, applyValues, the functions' writes, the links between options and their analytics run
 * on the monitor's queue. The slots and the list are set during set-up only.
 */
class LvOsdSetting : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(LvOsdChoiceFunction *language READ language CONSTANT)
    Q_PROPERTY(LvOsdOnOffFunction *resolutionNotice READ resolutionNotice CONSTANT)
    Q_PROPERTY(LvOsdChoiceFunction *displayMode READ displayMode CONSTANT)
    Q_PROPERTY(LvOsdChoiceFunction *zpr READ zpr CONSTANT)
    Q_PROPERTY(LvOsdChoiceFunction *autoPowerOff READ autoPowerOff CONSTANT)
    Q_PROPERTY(LvOsdOnOffFunction *powerLedIndicator READ powerLedIndicator CONSTANT)
    Q_PROPERTY(LvOsdOnOffFunction *inputAutoSwitch READ inputAutoSwitch CONSTANT)
    Q_PROPERTY(LvOsdChoiceFunction *quickInputAutoScan READ quickInputAutoScan CONSTANT)
    Q_PROPERTY(LvOsdOnOffFunction *alwaysOnPowerCharging READ alwaysOnPowerCharging CONSTANT)
    Q_PROPERTY(LvOsdFlagOnOffFunction *powerOnCharging READ powerOnCharging CONSTANT)
    Q_PROPERTY(LvOsdFlagOnOffFunction *standbyCharging READ standbyCharging CONSTANT)
    Q_PROPERTY(LvOsdFlagOnOffFunction *powerOffCharging READ powerOffCharging CONSTANT)
    Q_PROPERTY(LvOsdChoiceFunction *usbcConfiguration READ usbcConfiguration CONSTANT)
    Q_PROPERTY(LvOsdOnOffFunction *usbcAwake READ usbcAwake CONSTANT)
    Q_PROPERTY(LvOsdFlagOnOffFunction *deepSleep READ deepSleep CONSTANT)
    Q_PROPERTY(LvOsdChoiceFunction *rgbPcRange READ rgbPcRange CONSTANT)
    Q_PROPERTY(LvOsdOnOffFunction *backlightControl READ backlightControl CONSTANT)
    Q_PROPERTY(LvOsdOnOffFunction *freeSync READ freeSync CONSTANT)
    Q_PROPERTY(bool enabled READ isEnabled CONSTANT)

public:
    // One Function of the definition file as read.
    struct OsdSettingInfo
    {
        QString name; // the file's Name with its first character lower-cased
        int code = 0;
        bool enabled = false;
        QList<QPair<QString, int>> entries;
        QVariantMap extraHint;
    };

    explicit LvOsdSetting(LvMonitorModel *model);
    ~LvOsdSetting() override;

    LvOsdChoiceFunction *language() const { return m_language; }
    LvOsdOnOffFunction *resolutionNotice() const { return m_resolutionNotice; }
    LvOsdChoiceFunction *displayMode() const { return m_displayMode; }
    LvOsdChoiceFunction *zpr() const { return m_zpr; }
    LvOsdChoiceFunction *autoPowerOff() const { return m_autoPowerOff; }
    LvOsdOnOffFunction *powerLedIndicator() const { return m_powerLedIndicator; }
    LvOsdOnOffFunction *inputAutoSwitch() const { return m_inputAutoSwitch; }
    LvOsdChoiceFunction *quickInputAutoScan() const { return m_quickInputAutoScan; }
    LvOsdOnOffFunction *alwaysOnPowerCharging() const { return m_alwaysOnPowerCharging; }
    LvOsdFlagOnOffFunction *powerOnCharging() const { return m_powerOnCharging; }
    LvOsdFlagOnOffFunction *standbyCharging() const { return m_standbyCharging; }
    LvOsdFlagOnOffFunction *powerOffCharging() const { return m_powerOffCharging; }
    LvOsdChoiceFunction *usbcConfiguration() const { return m_usbcConfiguration; }
    LvOsdOnOffFunction *usbcAwake() const { return m_usbcAwake; }
    LvOsdFlagOnOffFunction *deepSleep() const { return m_deepSleep; }
    LvOsdChoiceFunction *rgbPcRange() const { return m_rgbPcRange; }
    LvOsdOnOffFunction *backlightControl() const { return m_backlightControl; }
    LvOsdOnOffFunction *freeSync() const { return m_freeSync; }

    // Every function made, in the file's order.
    QList<LvOsdFunction *> functions() const { return m_functions; }
    // The definition file was read.
    bool isEnabled() const { return m_enabled; }
    // True while applyValues runs (queue thread).
    bool isApplying() const { return m_applying.load(); }

    // Ignores `ext`: reads the model's definition file. A missing or unreadable file leaves the
    // module disabled, silently. A file larger than MaxDefinitionBytes (a resource: before it is
    // unpacked), nested deeper than MaxDefinitionDepth, with more than MaxDefinitionAttributes on
    // one element, with a document type declaration or declaring an encoding that XXmlInput does
    // not read, or one that breaks off or is not well formed, is refused whole, with a warning,
    // and leaves the module disabled.
    void readSchemaExt(const QByteArray &ext) override;
    // The shipped files are about 4 KB, three levels deep, with at most two attributes on an
    // element.
    static constexpr qint64 MaxDefinitionBytes = 1024 * 1024;
    static constexpr int MaxDefinitionDepth = 64;
    static constexpr qsizetype MaxDefinitionAttributes = 256;
    // First connection: reports the stored values of the reported options.
    void syncAtBeginning() override;
    // The batch "LvOsdSetting", one read per function in list order; null when disabled.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    // Writes every function's value, then reports each reported option as restored.
    void applyValues() override;
    // A choice's value is one of its names.
    bool isValidValue(const QString &path, const QVariant &value) const override;

    // One Function as read, before its function is made.
    struct FunctionRead
    {
        QString fileName; // the file's Name
        OsdSettingInfo info;
        int onMask = -1;
        int offMask = -1;
        bool hasFlag = false;
    };
    // The reader on a Function's start element: reads it up to its end element (or where the
    // document breaks off). Anything else is left alone and reads as an empty Function.
    FunctionRead readOsdFunction(QXmlStreamReader *reader);
    // Makes the function of a Function read from a whole file, when its Name is known.
    void makeOsdFunction(const FunctionRead &read);
    void registerOnOffFunc(LvOsdOnOffFunction *&slot, const OsdSettingInfo &info);
    // A negative offMask keeps the function on one mask.
    void registerFlagOnOffFunc(
        LvOsdFlagOnOffFunction *&slot, const OsdSettingInfo &info, int onMask, int offMask = -1);
    void registerChoiceFunc(LvOsdChoiceFunction *&slot, const OsdSettingInfo &info);
    // One event of a reported option (power LED, input auto-scan, auto-scan interval, always-on
    // charging) with its value; nothing for other actions or an option the file lacks.
    void fireDataCollectionEvent(
        LvDataCollection::Action action, LvDataCollection::TriggerSource source);

private:
    Q_DISABLE_COPY_MOVE(LvOsdSetting)

    void readElement(QXmlStreamReader *reader, QList<FunctionRead> *read);
    // The links of the option that was just registered under `fileName`.
    void linkFunction(const QString &fileName, LvOsdFunction *function);
    // The reported options' events on their change, outside a first connection and an apply.
    void reportChanges(LvOsdFunction *function, LvDataCollection::Action action);

    LvOsdChoiceFunction *m_language = nullptr;
    LvOsdOnOffFunction *m_resolutionNotice = nullptr;
    LvOsdChoiceFunction *m_displayMode = nullptr;
    LvOsdChoiceFunction *m_zpr = nullptr;
    LvOsdChoiceFunction *m_autoPowerOff = nullptr;
    LvOsdOnOffFunction *m_powerLedIndicator = nullptr;
    LvOsdOnOffFunction *m_inputAutoSwitch = nullptr;
    LvOsdChoiceFunction *m_quickInputAutoScan = nullptr;
    LvOsdOnOffFunction *m_alwaysOnPowerCharging = nullptr;
    LvOsdFlagOnOffFunction *m_powerOnCharging = nullptr;
    LvOsdFlagOnOffFunction *m_standbyCharging = nullptr;
    LvOsdFlagOnOffFunction *m_powerOffCharging = nullptr;
    LvOsdChoiceFunction *m_usbcConfiguration = nullptr;
    LvOsdOnOffFunction *m_usbcAwake = nullptr;
    LvOsdFlagOnOffFunction *m_deepSleep = nullptr;
    LvOsdChoiceFunction *m_rgbPcRange = nullptr;
    LvOsdOnOffFunction *m_backlightControl = nullptr;
    LvOsdOnOffFunction *m_freeSync = nullptr;

    QList<LvOsdFunction *> m_functions;
    std::atomic_bool m_applying{false};
    bool m_enabled = false;
};
