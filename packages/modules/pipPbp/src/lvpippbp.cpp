/*
 * Keeps the LvModuleValue members, the stored settings and the monitor's multi-picture registers
 * in step. A setter queues a task through postWrite, directly or by way of postMemberWrite: the
 * VCP write comes first, then on success the setting, then the signal. State and mode are the
 * exception, as their members change before the write and are rolled back when it is refused. At
 * set-up readSchemaExt picks the offered layouts and a default mode, loadSettings fills the
 * members with those defaults as fallback, and applyValues sends them out. In the other direction
 * the batch of syncPeriodically reads the monitor and updates whatever differs. Access to a
 * window's source has to select the window first, since one register serves them all.
 */
#include "lvpippbp.h"

#include "lvinputsource.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"

#include <QDebug>
#include <QHash>
#include <QMap>

#include <memory>

namespace {

constexpr int vcpLayout = 0x7D;
constexpr int vcpWindowSource = 0x7E;
constexpr int vcpSwap = 0x7F;
constexpr int vcpPipGeometry = 0x80;
constexpr int vcpWindowSelect = 0xA5;
constexpr int vcpPbpAudio = 0xF5;

// The order is the index into pbp4SourceList, in memory and in the stored setting. Reordering it
// would hand stored names to other windows.
constexpr LvPipPbp::WindowSelect pbp4Windows[]
    = {LvPipPbp::WindowSelectPBP2, LvPipPbp::WindowSelectPBP3, LvPipPbp::WindowSelectPBP4};

// Names under which values are stored, so renaming one loses what was saved under it. The snapshot
// handler at the end spells "mode", "pipSize" and "pipPosition" again as literals.
const QString stateKey = QStringLiteral("state");
const QString modeKey = QStringLiteral("mode");
const QString pipSizeKey = QStringLiteral("pipSize");
const QString pipPositionKey = QStringLiteral("pipPosition");
const QString pbp4SourceListKey = QStringLiteral("pbp4SourceList");
const QString pbpAudioSourceKey = QStringLiteral("pbpAudioSource");

// A task name also identifies the pending value for requestedValue, so no two settings may share
// one.
const QString setStateTask = QStringLiteral("setState");
const QString setModeTask = QStringLiteral("setPippbpMode");
const QString setPipSizeTask = QStringLiteral("setPipSize");
const QString setPipPositionTask = QStringLiteral("setPipPosition");
const QString setPbpAudioSourceTask = QStringLiteral("setPbpAudioSource");

// Index into pbp4SourceList; -1 for a window of no four-window slot.
int pbp4Index(int window)
{
    // Window 512 gives 0, 1024 gives 1 and 2048 gives 2. The other selections, 0 and 256, fall
    // through to -1.
    for (int i = 0; i < 3; ++i) {
        if (pbp4Windows[i] == window)
            return i;
    }
    return -1;
}

// The five layouts with a single sub-window source, in the order of the source table.
int sourceIndexOfMode(int mode)
{
    // PBP4 ends in the default branch because it has three sources instead of one, as do unknown
    // layouts such as 3. The numbers must match the rows in source().
    switch (mode) {
    case LvPipPbp::PIP:
        return 0;
    case LvPipPbp::PBP:
        return 1;
    case LvPipPbp::PBP5_9:
        return 2;
    case LvPipPbp::PBP3_1:
        return 3;
    case LvPipPbp::PBP2_1:
        return 4;
    default:
        return -1;
    }
}

// Three names, whatever was stored.
QStringList threeNames(QStringList list)
{
    // A shorter list is padded with empty names and a longer one is cut, so that indexes 0 to 2
    // can be used without a check.
    list.resize(3);
    return list;
}

} // namespace

// One row per layout with a single sub-window source. The member pointers let setSource,
// loadSettings, applyValues and syncSource share one code path for the five layouts.
struct LvPipPbp::Source
{
    LvModuleValue<QString> LvPipPbp::*member;
    QString key;
    QString task;
    const char *setLog;
    const char *syncLog;
    const char *applyLog;
    void (LvPipPbp::*changed)();
};

LvPipPbp::LvPipPbp(LvMonitorModel *model, LvInputSource *inputSource)
    : LvModelModuleInterface(model), m_inputSource(inputSource)
{ }

LvPipPbp::~LvPipPbp() = default;

// Takes an index from 0 to 4 without checking it. Callers pass a constant or a result of
// sourceIndexOfMode that they have tested for -1.
const LvPipPbp::Source &LvPipPbp::source(int index) const
{
    // Static, so a returned reference stays valid in a queued lambda that runs after the setter
    // has returned. Row order is the one sourceIndexOfMode gives.
    static const Source sources[] = {
        {&LvPipPbp::m_pipSource, QStringLiteral("pipSource"), QStringLiteral("setPipSource"),
            "[LvPipPbp] setPipSource:", "[LvPipPbp] sync pip source changed:",
            "[LvPipPbp] apply pip source:", &LvPipPbp::pipSourceChanged},
        {&LvPipPbp::m_pbpSource, QStringLiteral("pbpSource"), QStringLiteral("setPbpSource"),
            "[LvPipPbp] setPbpSource:", "[LvPipPbp] sync pbp source changed:",
            "[LvPipPbp] apply pbp source:", &LvPipPbp::pbpSourceChanged},
        {&LvPipPbp::m_pbp5_9Source, QStringLiteral("pbp5_9Source"),
            QStringLiteral("setPbp5_9Source"),
            "[LvPipPbp] setPbp5_9Source:", "[LvPipPbp] sync pbp5_9 source changed:",
            "[LvPipPbp] apply pbp5_9 source:", &LvPipPbp::pbp5_9SourceChanged},
        {&LvPipPbp::m_pbp3_1Source, QStringLiteral("pbp3_1Source"),
            QStringLiteral("setPbp3_1Source"),
            "[LvPipPbp] setPbp3_1Source:", "[LvPipPbp] sync pbp3_1 source changed:",
            "[LvPipPbp] apply pbp3_1 source:", &LvPipPbp::pbp3_1SourceChanged},
        {&LvPipPbp::m_pbp2_1Source, QStringLiteral("pbp2_1Source"),
            QStringLiteral("setPbp2_1Source"),
            "[LvPipPbp] setPbp2_1Source:", "[LvPipPbp] sync pbp2_1 source changed:",
            "[LvPipPbp] apply pbp2_1 source:", &LvPipPbp::pbp2_1SourceChanged},
    };
    return sources[index];
}

bool LvPipPbp::isPbpLayout(int mode)
{
    // The range covers 5, 6, 7 and 8. PBP is 2 and has to be tested apart from it.
    return mode == PBP || (mode >= PBP4 && mode <= PBP2_1);
}

bool LvPipPbp::atLeastOnePbpEnable() const
{
    return m_pbpEnable || m_pbp5_9Enable || m_pbp4Enable || m_pbp3_1Enable || m_pbp2_1Enable;
}

bool LvPipPbp::anyLayoutEnabled() const
{
    // Guard of loadSettings, applyValues and syncPeriodically: a model that offers no layout gets
    // neither reads nor writes from them.
    return m_pipEnable || atLeastOnePbpEnable();
}

// ---- Setters ----

void LvPipPbp::setState(bool on)
{
    // Compares with the value last requested, not just with the member, so switching on and
    // quickly off again is not lost while the first write is still waiting.
    if (requestedValue(setStateTask, state()).toBool() == on)
        return;
    postWrite(
        setStateTask, on,
        [this, on] {
            qInfo() << "[LvPipPbp] setState:" << on;
            // The old value is kept for the rollback below. From here on state() already reports
            // the new one, also to listeners of stateAboutToBeChanged.
            const bool old = m_state.exchange(on);
            monitorModel()->setEcoLockingPaused(on);
            Q_EMIT stateAboutToBeChanged();
            // The layout register carries both state and mode: with mode PBP5_9, on sends 6 and
            // off sends 0. The mode is read when the task runs, so a mode assigned before that is
            // the one sent.
            if (!setVCP(vcpLayout, on ? int(mode()) : 0)) {
                // Refused: the monitor still shows the old state.
                m_state.setValue(old);
                // The pause was switched before the write, so a refusal has to undo it together
                // with the state.
                monitorModel()->setEcoLockingPaused(old);
                return false;
            }
            if (!on)
                setVCP(vcpWindowSelect, WindowSelectDisable);
            return true;
        },
        [this, on] {
            // The windows' sources are read again as sync work, which the end drops.
            if (on && monitorModel()->autoSyncEnabled())
                forceSyncHardwareState(true);
            setModuleSetting(stateKey, on);
            fireOnOffEvent(LvDataCollection::ACT_PIP_PBP, on, LvDataCollection::SOURCE_USER,
                on ? parametersStrings() : QStringList());
        },
        [this] { Q_EMIT stateChanged(); }, [this, on] { setModuleSetting(stateKey, on); });
}

void LvPipPbp::setMode(PIPPBPMode newMode)
{
    // As in setState, the comparison is with the last request, so a pending change can still be
    // overridden.
    if (requestedValue(setModeTask, int(mode())).toInt() == newMode)
        return;
    // The mode before the task, for the PBP test once it ran.
    auto oldMode = std::make_shared<int>(newMode);
    postWrite(
        setModeTask, int(newMode),
        [this, newMode, oldMode] {
            // Runs on the monitor's queue. The replaced mode goes into the shared oldMode, because
            // the signal step is a separate lambda that runs later.
            qInfo() << "[LvPipPbp] setMode:" << newMode;
            *oldMode = m_mode.exchange(newMode);
            Q_EMIT modeAboutToBeChanged();
            // While the layout is off the mode is only remembered. Sending a non-zero layout here
            // would switch the picture on; the next setState(true) sends it instead.
            if (!state())
                return true;
            if (!setVCP(vcpLayout, newMode)) {
                // After this rollback mode() equals *oldMode, so the signal step below emits
                // modeChanged but not isPbpModeChanged.
                m_mode.setValue(*oldMode);
                return false;
            }
            return true;
        },
        [this, newMode] {
            if (state() && monitorModel()->autoSyncEnabled())
                forceSyncHardwareState(true);
            setModuleSetting(modeKey, int(newMode));
        },
        [this, oldMode] {
            // Going from PIP (1) to PBP (2) crosses the PBP boundary and emits both signals. Going
            // from PBP (2) to PBP4 (5) emits modeChanged alone.
            Q_EMIT modeChanged();
            if (isPbpLayout(*oldMode) != isPbpMode())
                Q_EMIT isPbpModeChanged();
        },
        [this, newMode] { setModuleSetting(modeKey, int(newMode)); });
}

template <typename T>
void LvPipPbp::postMemberWrite(const QString &task, LvModuleValue<T> LvPipPbp::*member,
    const QString &key, const T &value, std::function<bool()> write, void (LvPipPbp::*changed)())
{
    // The member's present value is the fallback when no request is on record for this task.
    if (requestedValue(task, QVariant::fromValue((this->*member).value())).template value<T>()
        == value)
        return;
    // Unlike state and mode, the member changes only after the write succeeded, so there is
    // nothing to roll back. The last lambda stores the setting alone, without touching the member.
    postWrite(
        task, QVariant::fromValue(value), std::move(write),
        [this, member, key, value] {
            (this->*member).setValue(value);
            setModuleSetting(key, value);
        },
        [this, changed] { Q_EMIT std::invoke(changed, this); },
        [this, key, value] { setModuleSetting(key, value); });
}

// Shared by the five single-source setters. `s` is captured by reference, which holds because it
// refers to the static table.
void LvPipPbp::setSource(const Source &s, const QString &name)
{
    postMemberWrite(
        s.task, s.member, s.key, name,
        [this, &s, name] {
            qInfo() << s.setLog << name;
            // The selection must precede the source write, as the source register acts on the
            // window selected last. In all five of these layouts the sub-window is addressed as
            // 512.
            setPipPbpWindowSelect(WindowSelectPBP2);
            return setVCP(vcpWindowSource, LvInputSource::getSourceVCP(name));
        },
        s.changed);
}

void LvPipPbp::setPipSource(const QString &name)
{
    setSource(source(0), name);
}

void LvPipPbp::setPbpSource(const QString &name)
{
    setSource(source(1), name);
}

void LvPipPbp::setPbp5_9Source(const QString &name)
{
    setSource(source(2), name);
}

void LvPipPbp::setPbp3_1Source(const QString &name)
{
    setSource(source(3), name);
}

void LvPipPbp::setPbp2_1Source(const QString &name)
{
    setSource(source(4), name);
}

bool LvPipPbp::writeGeometry(int position, int size)
{
    // Corner in the high byte, size in the low one: PIPLowerRight (1) with PIPLarge (2) gives 1 *
    // 256 + 2 = 258. The size must stay below 256 or it would spill into the corner.
    return setVCP(vcpPipGeometry, position * 256 + size);
}

void LvPipPbp::setPipSize(PIPSize size)
{
    postMemberWrite(
        setPipSizeTask, &LvPipPbp::m_pipSize, pipSizeKey, int(size),
        [this, size] {
            qInfo() << "[LvPipPbp] setPipSize:" << size;
            // Both halves share one register, so the corner has to be sent along. It is read when
            // the task runs and thus includes a corner written by an earlier task.
            return writeGeometry(pipPosition(), size);
        },
        &LvPipPbp::pipSizeChanged);
}

void LvPipPbp::setPipPosition(PIPPosition position)
{
    postMemberWrite(
        setPipPositionTask, &LvPipPbp::m_pipPosition, pipPositionKey, int(position),
        [this, position] {
            qInfo() << "[LvPipPbp] setPipPosition:" << position;
            // The counterpart of setPipSize: the present size is sent along so that moving the
            // window does not resize it.
            return writeGeometry(position, pipSize());
        },
        &LvPipPbp::pipPositionChanged);
}

void LvPipPbp::setPbpAudioSource(PBPAudioSource audio)
{
    postMemberWrite(
        setPbpAudioSourceTask, &LvPipPbp::m_pbpAudioSource, pbpAudioSourceKey, int(audio),
        [this, audio] {
            qInfo() << "[LvPipPbp] setPbpAudioSource:" << audio;
            return setVCP(vcpPbpAudio, audio);
        },
        &LvPipPbp::pbpAudioSourceChanged);
}

// Changes one entry of the three-name list. The write prepares a new list in a shared Outcome, the
// success step stores it, and the signal step speaks only after a refusal.
void LvPipPbp::setPbp4Source(WindowSelect window, const QString &inSource)
{
    const int index = pbp4Index(window);
    if (index < 0) {
        qWarning() << "[LvPipPbp] setPbp4Source WindowSelect error.";
        return;
    }
    // One write per window: a quick change of another window does not replace this one.
    const QString task = QStringLiteral("setPbp4Source/%1").arg(int(window));
    // Compares with the last request for this window alone. Without one, the window's entry in the
    // current list counts.
    if (requestedValue(task, pbp4SourceList().value(index)).toString() == inSource)
        return;
    struct Outcome
    {
        QStringList list; // empty: nothing to keep
        bool refused = false;
    };
    // Shared ownership, because the write and the two steps after it are separate lambdas that
    // outlive this call.
    auto outcome = std::make_shared<Outcome>();
    postWrite(
        task, inSource,
        [this, window, index, inSource, outcome] {
            qInfo() << "[LvPipPbp] setPbp4Source:" << window << inSource;
            // The list as it stands now, with the windows written before this one.
            QStringList copy = pbp4SourceList();
            // The entry is already right, for instance after a sync. Returning with an empty
            // outcome list counts as success but leaves nothing to store or signal.
            if (copy.value(index) == inSource)
                return true;
            // Relies on the list having three entries, which loadSettings, setPbp4SourceList and
            // syncPbp4 maintain.
            copy[index] = inSource;
            setPipPbpWindowSelect(window);
            if (!setVCP(vcpWindowSource, LvInputSource::getSourceVCP(inSource))) {
                outcome->refused = true;
                return false;
            }
            // Filled only after the monitor accepted the write; a non-empty list is what tells the
            // success step to store it.
            outcome->list = copy;
            return true;
        },
        [this, outcome] {
            // setPbp4SourceList assigns, stores and signals, so the success path needs no signal
            // of its own.
            if (!outcome->list.isEmpty())
                setPbp4SourceList(outcome->list);
        },
        [this, outcome] {
            // A refused write changes no member, yet the signal is needed so that bound views go
            // back to the old name. Emitting it after a success too would signal twice.
            if (outcome->refused)
                Q_EMIT pbp4SourceListChanged();
        },
        [this, index, inSource] {
            // Over what is stored: another window kept at the end is there already.
            QStringList list = moduleSetting(pbp4SourceListKey).toStringList();
            if (list.size() != 3)
                list = pbp4SourceList();
            if (list.size() != 3)
                return;
            // Replaces one entry only. Storing the list of this module instead would overwrite
            // another window's name that was stored but never reached the member.
            list[index] = inSource;
            setModuleSetting(pbp4SourceListKey, list);
        });
}

void LvPipPbp::setPbp4SourceList(const QStringList &list)
{
    // An equal list returns before anything is stored or signalled, which keeps repeated calls
    // silent.
    if (list == pbp4SourceList())
        return;
    if (list.size() != 3) {
        qWarning() << "[LvPipPbp] setPbp4SourceList inSourceList size incorrect.";
        return;
    }
    m_pbp4SourceList.setValue(list);
    setModuleSetting(pbp4SourceListKey, list);
    Q_EMIT pbp4SourceListChanged();
}

void LvPipPbp::swapPipPbp()
{
    // Checked on the caller's thread when the swap is requested, not again when the task runs.
    if (!m_swapPipPbpEnable || !state())
        return;
    postUniqueAtFront(this, QStringLiteral("swapPipPbp"), [this] {
        qInfo() << "[LvPipPbp] swapPipPbp";
        setVCP(vcpSwap, 1);
        Q_EMIT swapped();
        // The windows' sources are read again as sync work, which the end drops.
        forceSyncHardwareState(true);
    });
}

void LvPipPbp::forceOpenPbp()
{
    // Four cases: a non-PBP layout that is on changes mode through the queue, one that is off gets
    // its mode assigned here and is switched on, a PBP layout that is off is just switched on, and
    // one already on is left alone. An existing PBP layout such as 3:1 is kept, not replaced by
    // PBP.
    const bool pbp = isPbpMode();
    const bool on = state();
    if (!pbp && on) {
        setMode(PBP);
    } else if (!pbp) {
        // Must come before setState(true), whose queued write reads mode() to choose the layout.
        // With PIP still in place it would send 1 instead of 2.
        m_mode.setValue(PBP);
        setModuleSetting(modeKey, int(PBP));
        Q_EMIT modeAboutToBeChanged();
        setState(true);
        Q_EMIT modeChanged();
        Q_EMIT isPbpModeChanged();
    } else if (!on) {
        setState(true);
    }
}

// ---- Hardware accessors ----

bool LvPipPbp::getState(bool &on)
{
    int value = 0;
    if (!getVCP(vcpLayout, value))
        return false;
    // Any non-zero layout counts as on, also one the enum does not name.
    on = value != 0;
    return true;
}

bool LvPipPbp::getMode(PIPPBPMode &layout)
{
    int value = 0;
    if (!getVCP(vcpLayout, value))
        return false;
    // The raw value is cast unchecked. While the layout is off the register reads 0, which is no
    // PIPPBPMode, so a caller needs getState as well.
    layout = PIPPBPMode(value);
    return true;
}

bool LvPipPbp::getPipSource(QString &name)
{
    int code = 0;
    if (!getVCP(vcpWindowSource, code))
        return false;
    // Answers for the window selected last; this method selects none itself. getPbp4Source does
    // both steps.
    name = m_inputSource->getSourceFromVCPCode(code);
    return true;
}

bool LvPipPbp::getPbpSource(QString &name)
{
    return getPipSource(name);
}

bool LvPipPbp::getPipSize(PIPSize &size)
{
    int value = 0;
    if (!getVCP(vcpPipGeometry, value))
        return false;
    // The low byte of the value writeGeometry composes: 258 & 0xFF is 2, PIPLarge.
    size = PIPSize(value & 0xFF);
    return true;
}

bool LvPipPbp::getPipPosition(PIPPosition &position)
{
    int value = 0;
    if (!getVCP(vcpPipGeometry, value))
        return false;
    // The high byte: 258 >> 8 is 1, PIPLowerRight.
    position = PIPPosition((value >> 8) & 0xFF);
    return true;
}

bool LvPipPbp::getPbp4Source(WindowSelect window, QString &name)
{
    // Has to come before the read, which would otherwise return the source of the previously
    // selected window. syncSource uses this method too, with window 512.
    setPipPbpWindowSelect(window);
    return getPipSource(name);
}

bool LvPipPbp::getPbpAudioSource(PBPAudioSource &audio)
{
    int value = 0;
    if (!getVCP(vcpPbpAudio, value))
        return false;
    audio = PBPAudioSource(value);
    return true;
}

bool LvPipPbp::setPipPbpWindowSelect(WindowSelect window)
{
    return setVCP(vcpWindowSelect, window == WindowSelectPIPPBP ? WindowSelectPBP2 : window);
}

// ---- Module set-up ----

void LvPipPbp::readSchemaExt(const QByteArray &ext)
{
    // Layout names mapped to on or off. A name that is absent yields false below, so that layout
    // is not offered.
    QMap<QString, bool> rows;
    loadVCPFunctionsOnOffByCategory(ext, QStringLiteral("PIP PBP LX"), rows);
    m_pipEnable = rows.value(QStringLiteral("PIP"));
    m_pbpEnable = rows.value(QStringLiteral("PBP"));
    m_pbp5_9Enable = rows.value(QStringLiteral("PBP 5:9"));
    m_pbp3_1Enable = rows.value(QStringLiteral("PBP 3:1"));
    m_pbp2_1Enable = rows.value(QStringLiteral("PBP 2:1"));
    m_pbp4Enable = rows.value(QStringLiteral("PBPx4"));
    m_pbpAudioSourceEnable
        = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("PbpAudioSourceEnable"));
    m_swapPipPbpEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("SwapPipPbpEnable"));

    // Order of preference for the default mode. With only PBP and PBP 2:1 offered, the loop stops
    // at PBP and the mode becomes 2; with none offered it stays PIP.
    const std::pair<bool, PIPPBPMode> order[]
        = {{m_pipEnable, PIP}, {m_pbpEnable, PBP}, {m_pbp4Enable, PBP4}, {m_pbp5_9Enable, PBP5_9},
            {m_pbp3_1Enable, PBP3_1}, {m_pbp2_1Enable, PBP2_1}};
    for (const auto &[enabled, layout] : order) {
        if (enabled) {
            m_mode.setValue(layout);
            break;
        }
    }
}

void LvPipPbp::loadSettings()
{
    if (!anyLayoutEnabled())
        return;
    // Each read passes the member's present value as fallback, so a missing setting leaves the
    // default. Nothing is sent to the monitor here; applyValues does that.
    m_state.setValue(moduleSetting(stateKey, state()).toBool());
    monitorModel()->setEcoLockingPaused(state());
    // The fallback is the mode chosen by readSchemaExt, which therefore has to run first.
    m_mode.setValue(moduleSetting(modeKey, int(mode())).toInt());
    m_pipSource.setValue(moduleSetting(source(0).key, pipSource()).toString());
    m_pipSize.setValue(moduleSetting(pipSizeKey, int(pipSize())).toInt());
    m_pipPosition.setValue(moduleSetting(pipPositionKey, int(pipPosition())).toInt());
    // Starts at 1 because row 0, the PIP source, was read above.
    for (int i = 1; i < 5; ++i) {
        const Source &s = source(i);
        (this->*s.member).setValue(moduleSetting(s.key, (this->*s.member).value()).toString());
    }
    m_pbp4SourceList.setValue(
        threeNames(moduleSetting(pbp4SourceListKey, pbp4SourceList()).toStringList()));
    m_pbpAudioSource.setValue(moduleSetting(pbpAudioSourceKey, int(pbpAudioSource())).toInt());
}

void LvPipPbp::applyValues()
{
    if (!anyLayoutEnabled())
        return;
    // Off needs just the layout and the window selection cleared. The sources, size and audio stay
    // in the members for the next time the layout comes on.
    if (!state()) {
        qInfo() << "[LvPipPbp] apply state:" << false;
        Q_EMIT stateAboutToBeChanged();
        setVCP(vcpLayout, 0);
        setVCP(vcpWindowSelect, WindowSelectDisable);
        Q_EMIT stateChanged();
        fireOnOffEvent(LvDataCollection::ACT_PIP_PBP, false, LvDataCollection::SOURCE_RESTORE);
        return;
    }
    const int layout = mode();
    qInfo() << "[LvPipPbp] apply mode:" << PIPPBPMode(layout);
    Q_EMIT stateAboutToBeChanged();
    setVCP(vcpLayout, layout);
    // PIP has index 0 here, so the PIP branch must be tested before `index >= 0`; otherwise its
    // size and corner would not be sent. PBP4 and unknown layouts give -1.
    const int index = sourceIndexOfMode(layout);
    if (layout == PIP) {
        qInfo() << source(0).applyLog << pipSource() << "size:" << pipSize()
                << "position:" << pipPosition();
        setPipPbpWindowSelect(WindowSelectPBP2);
        setVCP(vcpWindowSource, LvInputSource::getSourceVCP(pipSource()));
        writeGeometry(pipPosition(), pipSize());
        Q_EMIT pipSourceChanged();
        Q_EMIT pipSizeChanged();
        Q_EMIT pipPositionChanged();
    } else if (index >= 0) {
        const Source &s = source(index);
        const QString name = (this->*s.member).value();
        qInfo() << s.applyLog << name;
        setPipPbpWindowSelect(WindowSelectPBP2);
        setVCP(vcpWindowSource, LvInputSource::getSourceVCP(name));
        Q_EMIT std::invoke(s.changed, this);
    } else if (layout == PBP4) {
        const QStringList list = pbp4SourceList();
        qInfo() << "[LvPipPbp] apply pbp4 sources:" << list;
        for (int i = 0; i < 3; ++i) {
            // Select and write alternate, as the source register reaches one window at a time.
            setPipPbpWindowSelect(pbp4Windows[i]);
            setVCP(vcpWindowSource, LvInputSource::getSourceVCP(list.value(i)));
        }
        Q_EMIT pbp4SourceListChanged();
    }
    // PIP is left out even when the model offers the audio choice, since this register is for PBP
    // only.
    if (isPbpLayout(layout) && m_pbpAudioSourceEnable) {
        qInfo() << "[LvPipPbp] apply pbp audio source:" << pbpAudioSource();
        setVCP(vcpPbpAudio, pbpAudioSource());
        Q_EMIT pbpAudioSourceChanged();
    }
    Q_EMIT modeChanged();
    Q_EMIT isPbpModeChanged();
    Q_EMIT stateChanged();
    fireOnOffEvent(
        LvDataCollection::ACT_PIP_PBP, true, LvDataCollection::SOURCE_RESTORE, parametersStrings());
}

// ---- Re-read ----

void LvPipPbp::syncAtBeginning() { }

LvSyncTasks *LvPipPbp::syncPeriodically()
{
    if (!anyLayoutEnabled())
        return nullptr;
    auto *batch = new LvSyncTasks(QStringLiteral("LvPipPbp"));
    // The task keeps the raw batch pointer, because syncMain adds its follow-up reads to the same
    // batch.
    batch->addTask([this, batch] { syncMain(batch); });
    return batch;
}

void LvPipPbp::syncMain(LvSyncTasks *batch)
{
    qInfo() << "[LvPipPbp] sync:" << monitorModel()->modelName();
    int layout = 0;
    // One read supplies both state and mode. If it fails, members, settings and events all stay as
    // they are.
    if (!getVCP(vcpLayout, layout))
        return;
    const bool stateRead = layout != 0;
    const bool oldState = state();
    bool geometryChanged = false;
    bool layoutChanged = false;
    // An off layout says nothing about the mode, so 0 is not stored as one and the last mode
    // survives for the next switch-on.
    if (layout != 0) {
        const int oldMode = m_mode.value();
        const int index = sourceIndexOfMode(layout);
        // Layouts 3 and 4 have no row, so no source is read for them, although the mode is still
        // stored and signalled below.
        if (index >= 0)
            batch->addSubTask([this, index] { syncSource(source(index)); });
        // The lambda writes to a local by reference, so the subtask must have run before this
        // function returns, and before geometryChanged is tested below.
        if (layout == PIP)
            batch->addSubTask([this, &geometryChanged] { geometryChanged = syncGeometry(); });
        else if (layout == PBP4)
            syncPbp4(batch);
        if (layout != oldMode) {
            qInfo() << "[LvPipPbp] sync mode changed:" << PIPPBPMode(layout);
            // Assigned before any event is sent, because parametersStrings takes the layout from
            // the member.
            m_mode.setValue(layout);
            setModuleSetting(modeKey, layout);
            layoutChanged = true;
            Q_EMIT modeChanged();
            if (isPbpLayout(layout) != isPbpLayout(oldMode))
                Q_EMIT isPbpModeChanged();
        }
        if (isPbpLayout(layout) && m_pbpAudioSourceEnable)
            batch->addSubTask([this] { syncAudio(); });
    }
    const bool stateChangedNow = stateRead != oldState;
    if (stateChangedNow) {
        qInfo() << "[LvPipPbp] sync state changed:" << stateRead;
        m_state.setValue(stateRead);
        monitorModel()->setEcoLockingPaused(stateRead);
        setModuleSetting(stateKey, stateRead);
        Q_EMIT stateChanged();
    }

    // On a first connection a layout that is on gets reported even if it matches the stored state.
    // One that is off is reported only when that is a change.
    const bool first = monitorModel()->isFirstTimeConnected();
    if (stateChangedNow || first) {
        if (stateRead) {
            fireOnOffEvent(LvDataCollection::ACT_PIP_PBP, true,
                first ? LvDataCollection::SOURCE_FIRST_LAUNCH : LvDataCollection::SOURCE_SYNC,
                parametersStrings());
        } else if (stateChangedNow) {
            fireOnOffEvent(LvDataCollection::ACT_PIP_PBP, false, LvDataCollection::SOURCE_SYNC);
        }
    } else if (stateRead && (layoutChanged || geometryChanged)) {
        // Reached only without a state change and not on the first connection, so a pass sends at
        // most one event. A changed source or audio choice alone sends none.
        fireCustomEvent(LvDataCollection::ACT_PIP_PBP, QStringLiteral("on_update_setting"),
            LvDataCollection::SOURCE_SYNC, parametersStrings());
    }
}

// Copies the monitor's source into the row's member and setting. A failed read counts as no
// change, and the source itself is not written back.
void LvPipPbp::syncSource(const Source &s)
{
    QString name;
    if (!getPbp4Source(WindowSelectPBP2, name) || name == (this->*s.member).value())
        return;
    qInfo() << s.syncLog << name;
    (this->*s.member).setValue(name);
    setModuleSetting(s.key, name);
    Q_EMIT std::invoke(s.changed, this);
}

bool LvPipPbp::syncGeometry()
{
    // Size and corner come from a single read, so they belong together. A value of 770 is 3 * 256
    // + 2: PIPLowerLeft and PIPLarge.
    int value = 0;
    if (!getVCP(vcpPipGeometry, value))
        return false;
    const int size = value & 0xFF;
    const int corner = (value >> 8) & 0xFF;
    bool changed = false;
    if (size != m_pipSize.value()) {
        qInfo() << "[LvPipPbp] sync pip size changed:" << PIPSize(size);
        changed = true;
        m_pipSize.setValue(size);
        setModuleSetting(pipSizeKey, size);
        Q_EMIT pipSizeChanged();
    }
    if (corner != m_pipPosition.value()) {
        qInfo() << "[LvPipPbp] sync pip position changed:" << PIPPosition(corner);
        changed = true;
        m_pipPosition.setValue(corner);
        setModuleSetting(pipPositionKey, corner);
        Q_EMIT pipPositionChanged();
    }
    // True if either half changed, which lets syncMain send one settings event for both.
    return changed;
}

void LvPipPbp::syncPbp4(LvSyncTasks *batch)
{
    // Entries for windows that fail to answer are taken from this copy, so all of them stem from
    // the same moment.
    const QStringList current = pbp4SourceList();
    QStringList read;
    for (int i = 0; i < 3; ++i) {
        // The subtasks append to `read`, so they have to run in window order for index i to match
        // pbp4Windows[i]. They refer to locals and must be finished before the size is checked.
        batch->addSubTask([this, i, &current, &read] {
            QString name;
            // A window that does not answer keeps its entry.
            read << (getPbp4Source(pbp4Windows[i], name) ? name : current.value(i));
        });
    }
    // An aborted batch leaves the list short: nothing of it is kept.
    if (read.size() != 3 || read == pbp4SourceList())
        return;
    qInfo() << "[LvPipPbp] sync pbp4 sources changed:" << read;
    m_pbp4SourceList.setValue(read);
    setModuleSetting(pbp4SourceListKey, read);
    Q_EMIT pbp4SourceListChanged();
}

void LvPipPbp::syncAudio()
{
    int value = 0;
    // A failed read and an unchanged value end the same way, without storing or signalling.
    if (!getVCP(vcpPbpAudio, value) || value == m_pbpAudioSource.value())
        return;
    qInfo() << "[LvPipPbp] sync pbp audio source changed:" << PBPAudioSource(value);
    m_pbpAudioSource.setValue(value);
    setModuleSetting(pbpAudioSourceKey, value);
    Q_EMIT pbpAudioSourceChanged();
}

// ---- Analytics ----

QStringList LvPipPbp::parametersStrings() const
{
    // A layout missing from this table, such as 3, yields an empty string rather than "n/a".
    static const QHash<int, QString> modes{{PIP, QStringLiteral("pip")},
        {PBP, QStringLiteral("pbp2")}, {PBP4, QStringLiteral("pbp4")},
        {PBP5_9, QStringLiteral("pbp5:9")}, {PBP3_1, QStringLiteral("pbp3:1")},
        {PBP2_1, QStringLiteral("pbp2:1")}};
    static const QHash<int, QString> sizes{{PIPSmall, QStringLiteral("S")},
        {PIPMedium, QStringLiteral("M")}, {PIPLarge, QStringLiteral("L")}};
    static const QHash<int, QString> corners{{PIPUpperLeft, QStringLiteral("TL")},
        {PIPUpperRight, QStringLiteral("TR")}, {PIPLowerLeft, QStringLiteral("BL")},
        {PIPLowerRight, QStringLiteral("BR")}};
    const int layout = mode();
    const QString na = QStringLiteral("n/a");
    const bool pip = layout == PIP;
    // PIP with PIPMedium and PIPLowerRight gives "pip", "M", "BR"; four windows give "pbp4",
    // "n/a", "n/a".
    return {modes.value(layout), pip ? sizes.value(pipSize()) : na,
        pip ? corners.value(pipPosition()) : na};
}

void LvPipPbp::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource trigger)
{
    // A missing or non-numeric entry counts as 0. An absent "pipSize" therefore equals PIPSmall,
    // while an absent "mode" differs from every layout of the enum.
    const auto entry = [&snapshot](const char *key) {
        bool ok = false;
        const int value = snapshot.value(QLatin1String(key)).toInt(&ok);
        return ok ? value : 0;
    };
    const int layout = mode();
    // Size and corner matter only in PIP; a difference in them under a PBP layout is ignored.
    // Sources and audio are not compared.
    const bool changed = layout != entry("mode")
        || (layout == PIP
            && (pipSize() != entry("pipSize") || pipPosition() != entry("pipPosition")));
    // With the layout off, a changed mode is not reported.
    if (changed && state()) {
        fireCustomEvent(LvDataCollection::ACT_PIP_PBP, QStringLiteral("on_update_setting"), trigger,
            parametersStrings());
    }
}
