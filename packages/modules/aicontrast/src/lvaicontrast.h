#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

/*
 * The adaptive contrast of one monitor, on or off over VCP 0xF3 (1 on; any other value reads as
 * off). Only colour modes whose schema row allows it are read; every colour-mode change re-reads
 * the monitor at once. The schema decides the name the feature is shown under. The stored "state"
 * of section "AiContrast" follows the reader only; nothing is reported to analytics.
 *
 * Threads: the setter, readSchemaExt and loadSettings run on the main thread; the setter's task,
 * the reader and applyValues on the monitor's queue, and emit there. The state is kept on both
 * and read by QML and the setter's comparison on the main thread: an LvModuleValue member. The
 * schema values are set during set-up.
 */
class LvAiContrast : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(AiContrastDisplayNameType displayNameType READ displayNameType CONSTANT)
    Q_PROPERTY(bool aiContrastEnable READ aiContrastEnable CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)

public:
    enum AiContrastDisplayNameType {
        NameAiContrast = 1,
        NameLocalContrast = 2,
    };
    Q_ENUM(AiContrastDisplayNameType)

    explicit LvAiContrast(LvMonitorModel *model);
    ~LvAiContrast() override;

    AiContrastDisplayNameType displayNameType() const { return m_displayNameType; }
    bool aiContrastEnable() const { return m_aiContrastEnable; }
    bool state() const { return m_state.value(); }

    // Main thread: queues the write "setState" unless the state is the one held. Only a write the
    // monitor took changes the state and signals it.
    void setState(bool on);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null without the feature, without a colour mode or in a colour mode that does not allow it;
    // else the batch "LvAiContrast" with the reader.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    // Writes the state whatever the colour mode.
    void applyValues() override;

Q_SIGNALS:
    void stateChanged();

private:
    Q_DISABLE_COPY_MOVE(LvAiContrast)

    // Queue thread.
    void readMonitor();

    AiContrastDisplayNameType m_displayNameType = NameAiContrast;
    bool m_aiContrastEnable = false;
    LvModuleValue<bool> m_state{false};
};
