#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

/*
 * The colour-weakness filter of one monitor: no filter, or a red or green filter with a
 * strength, both held in VCP 0xFD (low byte the mode's code, next byte the weakness). The
 * settings "mode" and "weakness" of section "ColorWeakness" follow the monitor, not the colour
 * mode. Analytics: the feature is on while a filter is set; nothing is reported at exit.
 *
 * Threads: the setters, readSchemaExt and loadSettings run on the main thread; the setters' tasks,
 * the reader and applyValues on the monitor's queue, and emit there. Mode and weakness are kept
 * on both, and read by QML, by the setters' comparisons and by the tasks on either: they are
 * LvModuleValue members. Each task takes the other value as it stands when it runs, so two tasks
 * in a row leave both new values on the monitor. The support flag is set during set-up.
 */
class LvColorWeakness : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool colorWeaknessEnable READ colorWeaknessEnable CONSTANT)
    Q_PROPERTY(ColorWeaknessMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(int weakness READ weakness WRITE setWeakness NOTIFY weaknessChanged)

public:
    // The monitor's own codes; a read may give others, which are kept as they are.
    enum ColorWeaknessMode : int {
        NoFilter = 0,
        RedFilter = 3,
        GreenFilter = 4,
    };
    Q_ENUM(ColorWeaknessMode)

    explicit LvColorWeakness(LvMonitorModel *model);
    ~LvColorWeakness() override;

    // VCP 0xFD's value for a mode and weakness, and the two read back from one.
    static int encode(ColorWeaknessMode mode, int weakness);
    static ColorWeaknessMode decodeMode(int value);
    static int decodeWeakness(int value);

    bool colorWeaknessEnable() const { return m_colorWeaknessEnable; }
    ColorWeaknessMode mode() const { return m_mode.value(); }
    int weakness() const { return m_weakness.value(); }

    // Main thread: queue the write "setMode" / "setWeakness" unless the value is the one held.
    void setMode(ColorWeaknessMode mode);
    void setWeakness(int weakness);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null without the feature; else the batch "LvColorWeakness" with the reader.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override;
    // "r05" for a red filter of 5; "g" for any other mode ("g00" without a filter).
    QStringList parametersStrings() const override;

Q_SIGNALS:
    void modeChanged();
    void weaknessChanged();

private:
    Q_DISABLE_COPY_MOVE(LvColorWeakness)

    // Queue thread.
    void readMonitor();
    static QString modeName(ColorWeaknessMode mode);

    bool m_colorWeaknessEnable = false;
    LvModuleValue<ColorWeaknessMode> m_mode{NoFilter};
    LvModuleValue<int> m_weakness{0};
};
