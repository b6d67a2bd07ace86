/*
 * Keeps a monitor's audio values, their settings and the views in step. A setter drops a request
 * that changes nothing, then posts a write whose lambdas send the value, keep it with its setting
 * and announce it. In the other direction the sync batch reads the monitor back and keeps, stores
 * and announces what differs. applyValues sends the monitor what loadSettings took from the
 * settings. readSchemaExt has to run before these two and the syncs, as its switches decide
 * whether they do anything. Notices about the computer's outputs go through onAudioOutputChanged
 * to the current-output flag and the reported events.
 */
#include "lvvolume.h"

#include "lvfrequencygainhash.h"
#include "lvmediadevices.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"
#include "xs.h"

#include <QDebug>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMediaDevices>
#include <QMutexLocker>

#include <cmath>
#include <memory>

namespace {

constexpr int vcpVolume = 0x62;
constexpr int vcpMute = 0x8D;
constexpr int vcpAudioMode = 0x94;
constexpr int vcpEqualiser = 0x99;
// The gain range that the code table covers. setGain and loadSettings bound to it, so that a gain
// they keep has a code.
constexpr int minGain = -6;
constexpr int maxGain = 6;

// The first three names tie a posted write to later questions about its pending value:
// requestedValue must get the same text as postWrite, or a setter would miss the request still
// waiting.
const QString setDisplayVolumeTask = QStringLiteral("setDisplayVolume");
const QString setMuteTask = QStringLiteral("setMute");
const QString setAudioModeTask = QStringLiteral("setAudioMode");
const QString resetGainsTask = QStringLiteral("resetGains");

// Names in the stored settings. Two of them, displayVolume and audioMode, are also looked up in
// the property snapshot, so a new spelling would lose the stored values and upset the comparison
// there.
const QString displayVolumeKey = QStringLiteral("displayVolume");
const QString muteKey = QStringLiteral("mute");
const QString audioModeKey = QStringLiteral("audioMode");
const QString isCurrentAudioOutputKey = QStringLiteral("isCurrentAudioOutput");
const QString frequencyGainHashKey = QStringLiteral("frequencyGainHash");

// Keeps the order of the devices, so a position found in the ids is also the position in the
// device list; loopAudioOutput relies on that.
QList<QByteArray> deviceIds(const QList<QAudioDevice> &devices)
{
    QList<QByteArray> ids;
    ids.reserve(devices.size());
    for (const QAudioDevice &device : devices)
        ids.append(device.id());
    return ids;
}

} // namespace

LvVolume::LvVolume(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    // Parented to the module and so deleted with it. It starts empty; loadSettings, the setters'
    // commits and the sync fill it.
    m_frequencyGainHash = new LvFrequencyGainHash(this);
    m_mediaDevices = LvMediaDevices::instance();
    connect(
        m_mediaDevices, &LvMediaDevices::systemVolumeChanged, this, &LvVolume::systemVolumeChanged);
    connect(
        m_mediaDevices, &QMediaDevices::audioOutputsChanged, this, &LvVolume::onAudioOutputChanged);
}

LvVolume::~LvVolume() = default;

const QMap<QString, int> &LvVolume::audioModeMap()
{
    static const QMap<QString, int> map{
        {QStringLiteral("Standard"), 1},
        {QStringLiteral("Dialogue"), 2},
        {QStringLiteral("Music"), 3},
        {QStringLiteral("Cinema"), 4},
        {QStringLiteral("Game"), 5},
        {QStringLiteral("Studio"), 6},
        {QStringLiteral("User"), 7},
    };
    return map;
}

const QList<LvVolume::Frequency> &LvVolume::frequencies()
{
    static const QList<Frequency> bands{
        Frequency100Hz, Frequency300Hz, Frequency1KHz, Frequency30KHz, Frequency100KHz};
    return bands;
}

const QHash<LvVolume::Frequency, QString> &LvVolume::frequencyStrHash()
{
    return LvVolumeFrequency::keyTexts();
}

// Bit 0x10 is the sign and the low bits the size: +3 becomes 0x03, -3 becomes 0x13 and -6 becomes
// 0x16. No two gains share a code, which lets getFrequencyGainVCP search the same table backwards.
const QHash<int, int> &LvVolume::gainHash()
{
    static const QHash<int, int> codes = [] {
        QHash<int, int> out;
        for (int gain = minGain; gain <= maxGain; ++gain)
            out.insert(gain, gain < 0 ? 0x10 | -gain : gain);
        return out;
    }();
    return codes;
}

QString LvVolume::frequencyToString(Frequency frequency)
{
    return frequencyStrHash().value(frequency);
}

// A reverse search through the key texts. The 0 for an unknown text is no band, so a caller has to
// check the result against the table before using it, as loadSettings does.
LvVolume::Frequency LvVolume::frequencyFromString(const QString &text)
{
    return frequencyStrHash().key(text, Frequency(0));
}

double LvVolume::getStep()
{
    // Sixteen steps over the whole range, as the monitor's own buttons move.
    return 6.25;
}

QList<QAudioDevice> LvVolume::audioOutputList() const
{
    return m_audioOutputList.value();
}

QString LvVolume::audioMode() const
{
    return m_audioMode.value();
}

int LvVolume::systemVolume() const
{
    return m_mediaDevices->systemVolume();
}

bool LvVolume::isDdcAvailable() const
{
    return monitorModel()->isModelSupported();
}

void LvVolume::setDisplayVolume(int volume)
{
    if (!isDdcAvailable())
        return;
    // Bounded before the comparison: with a maximum of 100, a request for 130 while 100 is already
    // asked for counts as no change and ends at the next test, before the unmute.
    volume = qMax(qMin(volume, m_maxVolume), 0);
    if (requestedValue(setDisplayVolumeTask, m_displayVolume.value()).toInt() == volume)
        return;
    // Asked now and captured, because the lambdas below run later on the monitor's queue, when
    // another trigger may be the current one.
    const bool otherFunction = monitorModel()->isOtherFunctionTrigger(this);
    postWrite(
        setDisplayVolumeTask, volume,
        [this, volume] {
            qInfo().noquote() << "[LvVolume] setDisplayVolume:" << volume;
            return monitorModel()->setVolume(volume, 0);
        },
        [this, volume] {
            m_displayVolume.setValue(volume);
            setModuleSetting(displayVolumeKey, volume);
        },
        [this, otherFunction] {
            if (otherFunction) {
                fireCustomEvent(LvDataCollection::ACT_VOLUME, QString(),
                    LvDataCollection::SOURCE_OTHER_FUNCTION, parametersStrings());
            }
            Q_EMIT displayVolumeChanged();
        },
        [this, volume] { setModuleSetting(displayVolumeKey, volume); });
    // A volume change unmutes. Asked here, behind the volume write, so that a mute asked after
    // the volume replaces it instead of being undone by it.
    setMute(false);
}

void LvVolume::setMute(bool mute)
{
    if (!isDdcAvailable() || requestedValue(setMuteTask, m_mute.value()).toBool() == mute)
        return;
    postWrite(
        setMuteTask, mute,
        [this, mute] {
            qInfo().noquote() << "[LvVolume] setMute:" << XS::formatBool(mute);
            return monitorModel()->setMute(mute, 0);
        },
        [this, mute] {
            m_mute.setValue(mute);
            setModuleSetting(muteKey, mute);
        },
        [this] { Q_EMIT muteChanged(); }, [this, mute] { setModuleSetting(muteKey, mute); });
}

void LvVolume::setAudioMode(const QString &mode)
{
    if (requestedValue(setAudioModeTask, audioMode()).toString() == mode)
        return;
    // An unknown name must stop here: the write would look it up as 0, which is the code of no
    // mode in the table.
    if (!audioModeMap().contains(mode)) {
        qWarning().noquote() << "[LvVolume] setAudioMode: unknown audio mode ignored:" << mode;
        return;
    }
    const bool otherFunction = monitorModel()->isOtherFunctionTrigger(this);
    postWrite(
        setAudioModeTask, mode,
        [this, mode] {
            qInfo().noquote() << "[LvVolume] setAudioMode:" << mode;
            return setVCP(vcpAudioMode, audioModeMap().value(mode));
        },
        [this, mode] {
            m_audioMode.setValue(mode);
            setModuleSetting(audioModeKey, mode);
        },
        [this, otherFunction] {
            if (otherFunction) {
                fireCustomEvent(LvDataCollection::ACT_AUDIO_MODE, audioMode(),
                    LvDataCollection::SOURCE_OTHER_FUNCTION);
            }
            Q_EMIT audioModeChanged();
        },
        [this, mode] { setModuleSetting(audioModeKey, mode); });
}

// The result tells only whether the read worked. A code outside 1 to 7 gives true with an empty
// name, so a caller must not take true as proof of a known mode. The name is emptied first, and
// what the caller passed in never survives.
bool LvVolume::getAudioMode(QString &mode)
{
    int value = 0;
    const bool ok = getVCP(vcpAudioMode, value);
    mode = QString();
    const QMap<QString, int> &map = audioModeMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.value() == value) {
            mode = it.key();
            break;
        }
    }
    return ok;
}

// Moves to the next multiple of the step, from the volume last asked for, so quick presses add up.
// Up from 50: 50 / 6.25 = 8, and 9 * 6.25 = 56.25 gives 56. Up from 56: the floor of 8.96 is 8
// again and the target 56 again, so the second try takes 10 * 6.25 = 62.5 and gives 63. Without
// that second try, rounding would hold the volume at 56. At either end the bound returns the
// current volume and setDisplayVolume drops it.
void LvVolume::stepVolume(bool up)
{
    const double step = getStep();
    const int current = requestedValue(setDisplayVolumeTask, m_displayVolume.value()).toInt();
    const double k = up ? std::floor(current / step) : std::ceil(current / step);
    const auto target = [&](double base) {
        const long t = std::lround((up ? base + 1 : base - 1) * step);
        return int(qBound(0L, t, long(m_maxVolume)));
    };
    int volume = target(k);
    if (volume == current)
        volume = target(up ? k + 1 : k - 1);
    setDisplayVolume(volume);
}

void LvVolume::increaseVolume()
{
    stepVolume(true);
}

void LvVolume::decreaseVolume()
{
    stepVolume(false);
}

// The band goes in the high byte and the gain code in the low one: gain -3 sends the band's number
// times 256 plus 0x13. A gain outside the table is sent as 0, a flat band.
bool LvVolume::setFrequencyGainVCP(Frequency frequency, int gain)
{
    return setVCP(vcpEqualiser, (int(frequency) << 8) | gainHash().value(gain, 0));
}

// Takes two steps, as a read has no room for a band: the write names the band, with 0xFF in place
// of a gain code, and the read after it fetches the answer. Another equaliser write between them
// would name a different band. A code that is not in the table comes out as gain 0.
bool LvVolume::getFrequencyGainVCP(Frequency frequency, int &gain)
{
    setVCP(vcpEqualiser, (int(frequency) << 8) | 0xFF);
    int raw = 0;
    const bool ok = getVCP(vcpEqualiser, raw);
    gain = gainHash().key(raw, 0);
    return ok;
}

void LvVolume::storeGains()
{
    setModuleSetting(frequencyGainHashKey, m_frequencyGainHash->toJsonObject());
}

// Accepts the setting as a JSON object or as a plain variant map, whichever form the store hands
// back. With nothing stored, the map is empty and so is the result.
QJsonObject LvVolume::storedGains() const
{
    const QVariant stored = moduleSetting(frequencyGainHashKey);
    return stored.canConvert<QJsonObject>() ? stored.toJsonObject()
                                            : QJsonObject::fromVariantMap(stored.toMap());
}

void LvVolume::setGain(Frequency frequency, int gain)
{
    if (!frequencyStrHash().contains(frequency)) {
        qWarning().noquote() << "[LvVolume] setGain: no such band:" << int(frequency);
        return;
    }
    // Outside the table the monitor would get a flat band while the view showed the request.
    gain = qBound(minGain, gain, maxGain);
    // One task name per band, so that a pending write for one band is neither compared with nor
    // replaced by a request for another.
    const QString task = QStringLiteral("setGain") + frequencyToString(frequency);
    if (requestedValue(task, m_frequencyGainHash->get(frequency)).toInt() == gain)
        return;
    postWrite(
        task, gain,
        [this, frequency, gain] {
            qInfo().noquote() << "[LvVolume] setGain:" << frequency << gain;
            return setFrequencyGainVCP(frequency, gain);
        },
        [this, frequency, gain] {
            m_frequencyGainHash->set(frequency, gain);
            storeGains();
        },
        [this] { Q_EMIT frequencyGainHashChanged(); },
        [this, frequency, gain] {
            // Over what is stored: an earlier band kept at the end is there already.
            QJsonObject gains = storedGains();
            gains.insert(frequencyToString(frequency), gain);
            setModuleSetting(frequencyGainHashKey, gains);
        });
}

// Works through the bands inside one task and announces once at the end. A band whose write fails
// keeps its old gain, and the others are still reset. The zeros are entered rather than the hash
// cleared, because applyValues skips a band without an entry and would then not restore the flat
// gain.
void LvVolume::resetGains()
{
    postUniqueAtFront(this, resetGainsTask, [this] {
        qInfo().noquote() << "[LvVolume] resetGains";
        for (Frequency frequency : frequencies()) {
            if (setFrequencyGainVCP(frequency, 0))
                m_frequencyGainHash->set(frequency, 0);
            else
                qWarning().noquote() << "[LvVolume] resetGains failed for" << frequency;
        }
        storeGains();
        Q_EMIT frequencyGainHashChanged();
    });
}

// The ids are compared in order, so a mere change of order also renews the list. An unchanged list
// is left alone.
void LvVolume::updateAudioOutputList()
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    // Compared by id: a replaced device must not stay in the cache.
    if (deviceIds(outputs) != deviceIds(m_audioOutputList.value()))
        m_audioOutputList.setValue(outputs);
}

// True when the kept flag is out of date, not when the monitor is unselected. The default output's
// name has to contain the model name, letter case included. An empty name counts as no match, so a
// flag that is still true then reads as mismatched.
bool LvVolume::isCurrentAudioOutputMismatched() const
{
    // By the server's own names: Qt's devices stay empty when the server came later.
    const QString name = m_mediaDevices->defaultOutputDisplayName();
    const bool matches
        = !name.isEmpty() && name.contains(monitorModel()->modelName(), Qt::CaseSensitive);
    return matches != m_isCurrentAudioOutput.value();
}

// A mismatch means that the flag is wrong, so its opposite is the new value: a true flag with a
// default output of another name becomes false. Test and flip share one lock, or two threads could
// both see the mismatch and flip twice, back to the wrong value. Returns whether the flag changed.
bool LvVolume::updateIsCurrentAudioOutput()
{
    // The sync (monitor's queue) and the output notice (main thread) may both look at once.
    bool current = false;
    {
        QMutexLocker lock(&m_outputMutex);
        if (!isCurrentAudioOutputMismatched())
            return false;
        current = !m_isCurrentAudioOutput.value();
        m_isCurrentAudioOutput.setValue(current);
    }
    // Stored and announced after the lock is released: the mutex is not recursive, and a slot that
    // came back here on the same thread would block for good.
    setModuleSetting(isCurrentAudioOutputKey, current);
    Q_EMIT isCurrentAudioOutputChanged();
    return true;
}

void LvVolume::setDefaultAudioOutputDevice(const QAudioDevice &device)
{
    if (!device.isNull())
        setDefaultAudioOutput(QString::fromUtf8(device.id()));
}

void LvVolume::setDefaultAudioOutput(const QString &id)
{
    // An output already in use returns before the flag below goes up. With no change to announce,
    // the flag could otherwise stay up and mark a later change from elsewhere as the user's.
    if (id.isEmpty() || id == m_mediaDevices->defaultOutputId())
        return;
    // Raised before the switch, since the notice may arrive while the call is still running.
    // onAudioOutputChanged reads the flag and lowers it.
    m_isAudioOutputChangedByUser = true;
    m_mediaDevices->setDefaultAudioOutput(id.toUtf8());
}

void LvVolume::onAudioOutputChanged()
{
    // The current-output flag must be brought up to date before the event, as getEventName answers
    // from it. A user's choice is reported even when that flag stays the same, as between two
    // outputs that are both not this monitor; other changes are reported only when it flips.
    updateAudioOutputList();
    const bool changed = updateIsCurrentAudioOutput();
    if (m_isAudioOutputChangedByUser) {
        fireCustomEvent(
            LvDataCollection::ACT_AUDIO_OUTPUT, getEventName(), LvDataCollection::SOURCE_USER);
    } else {
        fireCurrentAudioOutputEvent(changed);
    }
    m_isAudioOutputChangedByUser = false;
}

bool LvVolume::loopAudioOutput(const QKeyEvent *event)
{
    // The keys belong to the volume widget: hidden, it leaves them to other programs.
    if (!monitorModel()->inWidgets(QStringLiteral("LvVolumeWidget")))
        return false;
    if (!event || event->isAutoRepeat())
        return false;
    // Finds the default output in the kept list and takes the one after it, the last wrapping to
    // the first: with three outputs, index 2 leads to (2 + 1) % 3 = 0. An empty list gives index
    // -1 and returns before the modulo could divide by zero.
    const QList<QAudioDevice> outputs = audioOutputList();
    const int index
        = int(deviceIds(outputs).indexOf(m_mediaDevices->defaultAudioOutputDevice().id()));
    if (index < 0)
        return false;
    m_mediaDevices->setDefaultAudioOutputDevice(outputs.at((index + 1) % outputs.size()));
    return true;
}

bool LvVolume::loopAudioMode(const QKeyEvent *event)
{
    // The keys belong to the volume widget: hidden, it leaves them to other programs.
    if (!monitorModel()->inWidgets(QStringLiteral("LvVolumeWidget")))
        return false;
    if (!event || event->isAutoRepeat())
        return false;
    // Starts from the mode last asked for, so a second quick press moves on from a mode still
    // waiting to be written. A mode that the schema does not list leaves the key unused.
    const int index
        = int(m_audioModeList.indexOf(requestedValue(setAudioModeTask, audioMode()).toString()));
    if (index < 0)
        return false;
    setAudioMode(m_audioModeList.at((index + 1) % m_audioModeList.size()));
    return true;
}

void LvVolume::registerShortcutActions()
{
    if (!m_volumeEnable)
        return;
    registerShortcutAction(LvShortcutAction::Volume_LoopAllSpeakerOutput,
        [this](const QKeyEvent &event) { return loopAudioOutput(&event); });
    registerShortcutAction(LvShortcutAction::Volume_LoopAllAudioMode,
        [this](const QKeyEvent &event) { return loopAudioMode(&event); });
}

QList<int> LvVolume::monitorCodes(const QString &path) const
{
    if (path == QLatin1String("displayVolume"))
        return {vcpVolume};
    if (path == QLatin1String("mute"))
        return {vcpMute};
    if (path == QLatin1String("audioMode"))
        return {vcpAudioMode};
    // Other paths, the equaliser gains among them, name no code here.
    return {};
}

// Sets the switches that the later calls test, so it has to come first. Without a maximum in the
// schema the limit stays at its initial 100. The audio mode has no switch of its own: it counts as
// enabled once the schema lists at least one mode.
void LvVolume::readSchemaExt(const QByteArray &ext)
{
    m_volumeEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("Volume"));
    int maximum = 0;
    if (loadVCPFunctionValueByCategory(ext, QStringLiteral("MaxVolume"), maximum))
        m_maxVolume = maximum;

    QStringList modes;
    QStringList editable;
    loadVCPFunctionsOnByCategory(ext, QStringLiteral("Audio Mode"), modes);
    loadVCPFunctionsOnByCategory(ext, QStringLiteral("Editable Audio Mode"), editable);
    m_audioModeList = modes;
    m_editableAudioModeList = editable;
    m_audioModeEnable = !modes.isEmpty();
}

void LvVolume::loadSettings()
{
    if (!m_volumeEnable)
        return;
    m_displayVolume.setValue(moduleSetting(displayVolumeKey, m_displayVolume.value()).toInt());
    m_mute.setValue(moduleSetting(muteKey, m_mute.value()).toBool());
    m_audioMode.setValue(moduleSetting(audioModeKey, audioMode()).toString());
    m_isCurrentAudioOutput.setValue(moduleSetting(isCurrentAudioOutputKey).toBool());

    const QJsonObject gains = storedGains();
    // Emptied first, so that a band missing from the settings reads as 0 instead of keeping a gain
    // from before.
    m_frequencyGainHash->clearGains();
    for (auto it = gains.constBegin(); it != gains.constEnd(); ++it) {
        const Frequency frequency = frequencyFromString(it.key());
        // A member of no band would be written to a band 0 that the monitor does not have.
        if (!frequencyStrHash().contains(frequency)) {
            qWarning().noquote() << "[LvVolume] loadSettings: no such band:" << it.key();
            continue;
        }
        // A stored 9 is kept as 6, and a value that is not a number becomes 0.
        m_frequencyGainHash->set(frequency, qBound(minGain, it.value().toInt(), maxGain));
    }
}

void LvVolume::syncAtBeginning()
{
    if (!m_volumeEnable)
        return;
    // Both updates come before the event, whose name depends on the flag that the second one sets.
    updateAudioOutputList();
    updateIsCurrentAudioOutput();
    // Reported here, once: the sound server's notices come at their own pace, and only those
    // that change something are reported.
    if (isFirstSyncPending() && monitorModel()->isFirstTimeConnected()) {
        fireCustomEvent(LvDataCollection::ACT_AUDIO_OUTPUT, getEventName(),
            LvDataCollection::SOURCE_FIRST_LAUNCH);
    }
}

LvSyncTasks *LvVolume::syncPeriodically()
{
    if (!m_volumeEnable)
        return nullptr;
    // Read once while the batch is built and captured by the tasks, so that they all report the
    // same trigger.
    const bool first = monitorModel()->isFirstTimeConnected();
    const LvDataCollection::TriggerSource trigger
        = first ? LvDataCollection::SOURCE_FIRST_LAUNCH : LvDataCollection::SOURCE_SYNC;
    auto *batch = new LvSyncTasks(QStringLiteral("LvVolume"));

    batch->addTask([this, first, trigger] {
        qInfo().noquote() << "[LvVolume] sync:" << monitorModel()->modelName();
        int maximum = m_maxVolume;
        int value = 0;
        if (!monitorModel()->getVolume(value, maximum))
            return;
        // A reading outside 0 to the maximum, say 255 with a maximum of 100, is not kept; on the
        // first connection the event still goes out, with the old volume. The member is set before
        // the event because parametersStrings reads it.
        if (value >= 0 && value <= maximum && value != m_displayVolume.value()) {
            qInfo().noquote() << "[LvVolume] sync volume changed:" << value;
            m_displayVolume.setValue(value);
            setModuleSetting(displayVolumeKey, value);
            Q_EMIT displayVolumeChanged();
            fireCustomEvent(LvDataCollection::ACT_VOLUME, QString(), trigger, parametersStrings());
        } else if (first) {
            fireCustomEvent(LvDataCollection::ACT_VOLUME, QString(), trigger, parametersStrings());
        }
    });

    batch->addTask([this] {
        bool mute = false;
        if (monitorModel()->getMute(mute) && mute != m_mute.value()) {
            qInfo().noquote() << "[LvVolume] sync mute changed:" << XS::formatBool(mute);
            m_mute.setValue(mute);
            setModuleSetting(muteKey, mute);
            Q_EMIT muteChanged();
        }
    });

    if (m_audioModeEnable) {
        batch->addTask([this, batch, first, trigger] {
            QString mode;
            // A failed read ends the whole task, gains included, since without the mode it is
            // unknown whether the equaliser applies.
            if (!getAudioMode(mode))
                return;
            if (mode != audioMode()) {
                qInfo().noquote() << "[LvVolume] sync audio mode changed:" << mode;
                m_audioMode.setValue(mode);
                setModuleSetting(audioModeKey, mode);
                Q_EMIT audioModeChanged();
                fireCustomEvent(LvDataCollection::ACT_AUDIO_MODE, mode, trigger);
            } else if (first) {
                fireCustomEvent(LvDataCollection::ACT_AUDIO_MODE, mode, trigger);
            }
            // The bands are read only in a mode whose equaliser can be edited; in the others the
            // kept gains stay as they are.
            if (!m_editableAudioModeList.contains(mode))
                return;
            // Shared by value among the sub-tasks, so the flag lives as long as one of them still
            // holds it. A local bool captured by reference would end with this task.
            auto changed = std::make_shared<bool>(false);
            for (Frequency frequency : frequencies()) {
                batch->addSubTask([this, frequency, changed] {
                    int gain = 0;
                    if (getFrequencyGainVCP(frequency, gain)
                        && gain != m_frequencyGainHash->get(frequency)) {
                        *changed = true;
                        m_frequencyGainHash->set(frequency, gain);
                    }
                });
            }
            if (*changed) {
                qInfo().noquote() << "[LvVolume] sync frequency gain changed";
                storeGains();
                Q_EMIT frequencyGainHashChanged();
            }
        });
    }
    return batch;
}

void LvVolume::applyValues()
{
    if (!m_volumeEnable)
        return;
    const int volume = m_displayVolume.value();
    const bool mute = m_mute.value();
    qInfo().noquote() << "[LvVolume] apply volume:" << volume << "mute:" << XS::formatBool(mute);
    // Volume first and mute second, the same order in which setDisplayVolume posts its two writes,
    // so that the mute value has the last word.
    monitorModel()->setVolume(volume, 0);
    monitorModel()->setMute(mute, 0);
    // Sent without a comparison, because loadSettings replaces the values without a signal and
    // views learn of them here.
    Q_EMIT displayVolumeChanged();
    Q_EMIT muteChanged();
    Q_EMIT isCurrentAudioOutputChanged();

    if (m_audioModeEnable) {
        const QString mode = audioMode();
        qInfo().noquote() << "[LvVolume] apply audio mode:" << mode;
        // A stored name the monitor does not know is not written as a mode 0.
        if (audioModeMap().contains(mode))
            setVCP(vcpAudioMode, audioModeMap().value(mode));
        else
            qWarning().noquote() << "[LvVolume] apply audio mode: unknown audio mode ignored:"
                                 << mode;
        Q_EMIT audioModeChanged();
        if (m_editableAudioModeList.contains(mode)) {
            qInfo().noquote() << "[LvVolume] apply frequency gain:" << mode;
            for (Frequency frequency : frequencies()) {
                // A band without an entry is left as the monitor has it. get would answer 0 for
                // it, and writing that would flatten the band.
                if (m_frequencyGainHash->contains(frequency))
                    setFrequencyGainVCP(frequency, m_frequencyGainHash->get(frequency));
            }
            Q_EMIT frequencyGainHashChanged();
        }
        fireCustomEvent(LvDataCollection::ACT_AUDIO_MODE, mode, LvDataCollection::SOURCE_RESTORE);
    }
    fireCustomEvent(LvDataCollection::ACT_VOLUME, QString(), LvDataCollection::SOURCE_RESTORE,
        parametersStrings());
}

// Compares the values in the snapshot with the present ones and reports what differs as the user's
// doing. A change of the system volume alone also sends the volume event, and volume and mode are
// judged separately, so one call may send both. A key absent from the snapshot compares as 0 or as
// an empty text.
void LvVolume::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source)
{
    Q_UNUSED(source);
    if (snapshot.value(displayVolumeKey).toInt() != m_displayVolume.value()
        || snapshot.value(QStringLiteral("systemVolume")).toInt() != systemVolume()) {
        fireCustomEvent(LvDataCollection::ACT_VOLUME, QString(), LvDataCollection::SOURCE_USER,
            parametersStrings());
    }
    if (snapshot.value(audioModeKey).toString() != audioMode()) {
        fireCustomEvent(
            LvDataCollection::ACT_AUDIO_MODE, audioMode(), LvDataCollection::SOURCE_USER);
    }
}

// The details sent with a volume event: at volume 40 they are "40" and "n/a". They come from the
// kept value, so a caller has to update it first.
QStringList LvVolume::parametersStrings() const
{
    return {QString::number(m_displayVolume.value()), QStringLiteral("n/a")};
}

// The kept flag is asked first, so this monitor wins over the test of the default device's id.
// What matches neither is reported as "others".
QString LvVolume::getEventName() const
{
    if (m_isCurrentAudioOutput.value())
        return QStringLiteral("monitor_speaker");
    if (m_mediaDevices->defaultAudioOutputDevice().id()
        == QByteArrayLiteral("BuiltInSpeakerDevice"))
        return QStringLiteral("built_in_speaker");
    return QStringLiteral("others");
}

void LvVolume::fireCurrentAudioOutputEvent(bool changed)
{
    // The first connection's output is the first sync's to report.
    if (changed) {
        fireCustomEvent(
            LvDataCollection::ACT_AUDIO_OUTPUT, getEventName(), LvDataCollection::SOURCE_SYNC);
    }
}
