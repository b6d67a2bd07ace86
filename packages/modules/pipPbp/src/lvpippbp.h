#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QString>
#include <QStringList>

#include <functional>

class LvInputSource;

/*
 * The monitor's multi-picture layouts: picture-in-picture (a sub-window in one of three sizes and
 * four corners) and picture-by-picture (two halves, 5:9, 3:1, 2:1 or four windows). VCP 0x7D is
 * the layout (0 off), 0xA5 selects the sub-window that 0x7E (its source) addresses, 0x80 is the
 * PIP corner * 256 + size, 0xF5 the PBP audio, 0x7F = 1 swaps main and sub window. Settings under
 * "PipPbp" in the monitor's group; the layouts the model offers come from its schema extension.
 *
 * Threads: setters, setPbp4Source, swapPipPbp, forceOpenPbp and the QML reads run on the main
 * thread. The writes, applyValues and the syncs run on the monitor's queue, which assigns the
 * members and emits there. forceOpenPbp assigns `mode` on its caller's thread, so every member is
 * an LvModuleValue and may be read anywhere. setPbp4SourceList runs on its caller's thread. The
 * enable flags are set during set-up only. The hardware accessors run on the calling thread.
 */
class LvPipPbp : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool atLeastOnePbpEnable READ atLeastOnePbpEnable CONSTANT)
    Q_PROPERTY(bool isPbpMode READ isPbpMode NOTIFY isPbpModeChanged)
    Q_PROPERTY(bool pipEnable READ pipEnable CONSTANT)
    Q_PROPERTY(bool pbpEnable READ pbpEnable CONSTANT)
    Q_PROPERTY(bool pbp5_9Enable READ pbp5_9Enable CONSTANT)
    Q_PROPERTY(bool pbp4Enable READ pbp4Enable CONSTANT)
    Q_PROPERTY(bool pbp3_1Enable READ pbp3_1Enable CONSTANT)
    Q_PROPERTY(bool pbp2_1Enable READ pbp2_1Enable CONSTANT)
    Q_PROPERTY(bool pbpAudioSourceEnable READ pbpAudioSourceEnable CONSTANT)
    Q_PROPERTY(bool swapPipPbpEnable READ swapPipPbpEnable CONSTANT)
    Q_PROPERTY(bool state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(PIPPBPMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString pipSource READ pipSource WRITE setPipSource NOTIFY pipSourceChanged)
    Q_PROPERTY(PIPSize pipSize READ pipSize WRITE setPipSize NOTIFY pipSizeChanged)
    Q_PROPERTY(
        PIPPosition pipPosition READ pipPosition WRITE setPipPosition NOTIFY pipPositionChanged)
    Q_PROPERTY(QString pbpSource READ pbpSource WRITE setPbpSource NOTIFY pbpSourceChanged)
    Q_PROPERTY(
        QString pbp5_9Source READ pbp5_9Source WRITE setPbp5_9Source NOTIFY pbp5_9SourceChanged)
    Q_PROPERTY(
        QString pbp3_1Source READ pbp3_1Source WRITE setPbp3_1Source NOTIFY pbp3_1SourceChanged)
    Q_PROPERTY(
        QString pbp2_1Source READ pbp2_1Source WRITE setPbp2_1Source NOTIFY pbp2_1SourceChanged)
    Q_PROPERTY(QStringList pbp4SourceList READ pbp4SourceList NOTIFY pbp4SourceListChanged)
    Q_PROPERTY(PBPAudioSource pbpAudioSource READ pbpAudioSource WRITE setPbpAudioSource NOTIFY
            pbpAudioSourceChanged)

public:
    enum PIPPBPMode {
        PIP = 1,
        PBP = 2,
        PBP4 = 5,
        PBP5_9 = 6,
        PBP3_1 = 7,
        PBP2_1 = 8,
    };
    Q_ENUM(PIPPBPMode)
    enum PIPSize {
        PIPSmall = 0,
        PIPMedium = 1,
        PIPLarge = 2,
    };
    Q_ENUM(PIPSize)
    enum PIPPosition {
        PIPUpperRight = 0,
        PIPLowerRight = 1,
        PIPUpperLeft = 2,
        PIPLowerLeft = 3,
    };
    Q_ENUM(PIPPosition)
    enum WindowSelect {
        WindowSelectDisable = 0,
        WindowSelectPIPPBP = 256,
        WindowSelectPBP2 = 512,
        WindowSelectPBP3 = 1024,
        WindowSelectPBP4 = 2048,
    };
    Q_ENUM(WindowSelect)
    enum PBPAudioSource {
        AudioSourceMainWindow = 4,
        AudioSourceSubWindow = 5,
    };
    Q_ENUM(PBPAudioSource)

    // `inputSource` names the sources; it outlives this module (both are the model's children).
    LvPipPbp(LvMonitorModel *model, LvInputSource *inputSource);
    ~LvPipPbp() override;

    // Mode 2 or 5 to 8; any other value (3 and 4 included) is not a PBP layout.
    static bool isPbpLayout(int mode);

    bool atLeastOnePbpEnable() const;
    bool isPbpMode() const { return isPbpLayout(mode()); }
    bool pipEnable() const { return m_pipEnable; }
    bool pbpEnable() const { return m_pbpEnable; }
    bool pbp5_9Enable() const { return m_pbp5_9Enable; }
    bool pbp4Enable() const { return m_pbp4Enable; }
    bool pbp3_1Enable() const { return m_pbp3_1Enable; }
    bool pbp2_1Enable() const { return m_pbp2_1Enable; }
    bool pbpAudioSourceEnable() const { return m_pbpAudioSourceEnable; }
    bool swapPipPbpEnable() const { return m_swapPipPbpEnable; }

    bool state() const { return m_state.value(); }
    // May hold 3 or 4 when the monitor reports one.
    PIPPBPMode mode() const { return PIPPBPMode(m_mode.value()); }
    QString pipSource() const { return m_pipSource.value(); }
    PIPSize pipSize() const { return PIPSize(m_pipSize.value()); }
    PIPPosition pipPosition() const { return PIPPosition(m_pipPosition.value()); }
    QString pbpSource() const { return m_pbpSource.value(); }
    QString pbp5_9Source() const { return m_pbp5_9Source.value(); }
    QString pbp3_1Source() const { return m_pbp3_1Source.value(); }
    QString pbp2_1Source() const { return m_pbp2_1Source.value(); }
    // Three names: windows 512, 1024 and 2048.
    QStringList pbp4SourceList() const { return m_pbp4SourceList.value(); }
    PBPAudioSource pbpAudioSource() const { return PBPAudioSource(m_pbpAudioSource.value()); }

    // Main thread. Each compares with the value last asked for and queues its write at the front
    // of the monitor's queue; a write the monitor refuses keeps the old value and signals it.
    void setState(bool state);
    void setMode(PIPPBPMode mode);
    void setPipSource(const QString &source);
    void setPipSize(PIPSize size);
    void setPipPosition(PIPPosition position);
    void setPbpSource(const QString &source);
    void setPbp5_9Source(const QString &source);
    void setPbp3_1Source(const QString &source);
    void setPbp2_1Source(const QString &source);
    void setPbpAudioSource(PBPAudioSource source);

    // Windows 512, 1024 and 2048 only; each window has a write of its own, so quick changes of
    // two windows both land.
    Q_INVOKABLE void setPbp4Source(LvPipPbp::WindowSelect window, const QString &inSource);
    // Only with the swap offered and a layout on.
    Q_INVOKABLE void swapPipPbp();
    // Brings a PBP layout up; assigns `mode` on the calling thread, so a caller right after it
    // sees the PBP mode.
    Q_INVOKABLE void forceOpenPbp();
    // Exactly three names replace the list, store and signal it; another length is refused with a
    // warning. No VCP write. The caller's thread.
    void setPbp4SourceList(const QStringList &list);

    // Hardware access at once on the calling thread; getters return whether the read succeeded.
    bool getState(bool &state);
    bool getMode(PIPPBPMode &mode);
    bool getPipSource(QString &source);
    bool getPbpSource(QString &source);
    bool getPipSize(PIPSize &size);
    bool getPipPosition(PIPPosition &position);
    // Selects `window` (256 sent as 512), then reads its source.
    bool getPbp4Source(WindowSelect window, QString &source);
    bool getPbpAudioSource(PBPAudioSource &source);
    // 256 is sent as 512.
    bool setPipPbpWindowSelect(WindowSelect window);

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null without an enabled layout; else the batch "LvPipPbp" that re-reads the layout.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;
    void onFireUpdateSettingEventRequested(
        const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source) override;
    // Layout, PIP size, PIP corner ("n/a" outside PIP).
    QStringList parametersStrings() const override;

Q_SIGNALS:
    void isPbpModeChanged();
    void stateAboutToBeChanged();
    void stateChanged();
    void modeAboutToBeChanged();
    void modeChanged();
    void pipSourceChanged();
    void pipSizeChanged();
    void pipPositionChanged();
    void pbpSourceChanged();
    void pbp5_9SourceChanged();
    void pbp3_1SourceChanged();
    void pbp2_1SourceChanged();
    void pbp4SourceListChanged();
    void pbpAudioSourceChanged();
    void swapped();

private:
    Q_DISABLE_COPY_MOVE(LvPipPbp)

    struct Source;
    // A setter's write of one member: nothing when `value` is the one last asked for; on the
    // queue `write` runs, the member and its setting follow only when it succeeded, `changed` is
    // emitted in both cases.
    template <typename T>
    void postMemberWrite(const QString &task, LvModuleValue<T> LvPipPbp::*member,
        const QString &key, const T &value, std::function<bool()> write,
        void (LvPipPbp::*changed)());
    // The five single-window sources: member, key, log texts and signal.
    const Source &source(int index) const;
    void setSource(const Source &source, const QString &name);
    bool anyLayoutEnabled() const;
    // PIP geometry as 0x80 holds it.
    bool writeGeometry(int position, int size);

    // Queue thread: the batch's main task and its reads.
    void syncMain(LvSyncTasks *batch);
    void syncSource(const Source &source);
    bool syncGeometry();
    void syncPbp4(LvSyncTasks *batch);
    void syncAudio();

    LvInputSource *const m_inputSource;
    bool m_pipEnable = false;
    bool m_pbpEnable = false;
    bool m_pbp5_9Enable = false;
    bool m_pbp4Enable = false;
    bool m_pbp3_1Enable = false;
    bool m_pbp2_1Enable = false;
    bool m_pbpAudioSourceEnable = false;
    bool m_swapPipPbpEnable = false;

    LvModuleValue<bool> m_state{false};
    LvModuleValue<int> m_mode{PIP};
    LvModuleValue<QString> m_pipSource;
    LvModuleValue<int> m_pipSize{PIPSmall};
    LvModuleValue<int> m_pipPosition{PIPUpperLeft};
    LvModuleValue<QString> m_pbpSource;
    LvModuleValue<QString> m_pbp5_9Source;
    LvModuleValue<QString> m_pbp3_1Source;
    LvModuleValue<QString> m_pbp2_1Source;
    LvModuleValue<QStringList> m_pbp4SourceList{QStringList(3)};
    LvModuleValue<int> m_pbpAudioSource{AudioSourceMainWindow};
};
