/*
 * Moves a monitor's main input between the hardware, the stored setting and listeners, translating
 * names to VCP codes on writes and back on reads. A user's choice goes through a queued write and
 * is stored and reported once it succeeds; the periodic task reads the monitor and publishes what
 * differs from the held name. Restoring is two steps, loadSettings and then applyValues. Both the
 * reverse lookup and the shortcuts depend on the input list, so readSchemaExt has to run before
 * them.
 */
#include "lvinputsource.h"

#include "lvmonitormodel.h"
#include "lvshortcutaction.h"
#include "lvsynctasks.h"

#include <QDebug>
#include <QKeyEvent>

namespace {

constexpr int vcpInputSource = 0x60;

const QString sourceKey = QStringLiteral("source");
const QString setCurrentTask = QStringLiteral("setCurrentMainInputSource");

} // namespace

LvInputSource::LvInputSource(LvMonitorModel *model) : LvModelModuleInterface(model) { }

LvInputSource::~LvInputSource() = default;

const QList<QPair<QString, int>> &LvInputSource::inputSourceMap()
{
    // A name appears once, but a code may not: 0x11 is both HDMI and HDMI1, 0x13 both USB-C and
    // USB-C1, 0x15 both Thunderbolt3 and Thunderbolt4. Code to name therefore can't be answered
    // from this table alone.
    static const QList<QPair<QString, int>> map{
        {QStringLiteral("D-Sub"), 0x01},
        {QStringLiteral("DVI"), 0x03},
        {QStringLiteral("DisplayPort"), 0x0F},
        {QStringLiteral("MiniDisplayPort"), 0x10},
        {QStringLiteral("HDMI"), 0x11},
        {QStringLiteral("HDMI1"), 0x11},
        {QStringLiteral("HDMI2"), 0x12},
        {QStringLiteral("USB-C"), 0x13},
        {QStringLiteral("USB-C1"), 0x13},
        {QStringLiteral("USB-C2"), 0x14},
        {QStringLiteral("Thunderbolt3"), 0x15},
        {QStringLiteral("Thunderbolt4"), 0x15},
        {QStringLiteral("HDMI3"), 0x16},
    };
    return map;
}

int LvInputSource::getSourceVCP(const QString &name)
{
    for (const auto &[input, code] : inputSourceMap()) {
        if (input == name)
            return code;
    }
    return 0;
}

QString LvInputSource::getSourceFromVCPCode(int code) const
{
    // The monitor's own list decides between names that share a code.
    for (const QString &name : m_inputSourceList) {
        // For code 0x11, a list of DisplayPort and HDMI1 skips DisplayPort (0x0F) and gives HDMI1;
        // a list holding HDMI instead gives HDMI.
        if (getSourceVCP(name) == code)
            return name;
    }
    return QString();
}

bool LvInputSource::setMainInputSource(const QString &name)
{
    return setVCP(vcpInputSource, getSourceVCP(name));
}

bool LvInputSource::getMainInputSource(QString &name)
{
    int code = 0;
    if (!getVCP(vcpInputSource, code))
        return false;
    name = getSourceFromVCPCode(code);
    // True means the read worked, not that a name was found: a code no listed input has leaves the
    // name empty.
    return true;
}

void LvInputSource::setCurrentMainInputSource(const QString &name)
{
    // Compared with the last request, not just the input shown: with HDMI1 shown and DisplayPort
    // still queued, asking for HDMI1 must queue a write back.
    if (requestedValue(setCurrentTask, currentMainInputSource()).toString() == name)
        return;
    // The callbacks run after this call returns, so each keeps its own copy of the name.
    postWrite(
        setCurrentTask, name,
        [this, name] {
            qInfo() << "[LvInputSource] setCurrentMainInputSource:" << name;
            return setMainInputSource(name);
        },
        [this, name] {
            m_currentMainInputSource.setValue(name);
            setModuleSetting(sourceKey, name);
            // Only an input that landed is reported.
            fireCustomEvent(
                LvDataCollection::ACT_SOURCE_INPUT, name, LvDataCollection::SOURCE_USER);
        },
        [this] { Q_EMIT currentMainInputSourceChanged(); },
        [this, name] { setModuleSetting(sourceKey, name); });
}

void LvInputSource::readSchemaExt(const QByteArray &ext)
{
    QStringList inputs;
    loadVCPFunctionsOnByCategory(ext, QStringLiteral("Input Source"), inputs);
    m_inputSourceList = inputs;
}

void LvInputSource::syncAtBeginning() { }

LvSyncTasks *LvInputSource::syncPeriodically()
{
    auto *batch = new LvSyncTasks(QStringLiteral("LvInputSource"));
    batch->addTask([this] { syncInputSource(); });
    return batch;
}

void LvInputSource::syncInputSource()
{
    qInfo() << "[LvInputSource] sync:" << monitorModel()->modelName();
    QString name;
    if (!getMainInputSource(name))
        return;
    const bool firstTime = monitorModel()->isFirstTimeConnected();
    // The exchange stores the name read and yields the one held before. If they match, nothing is
    // stored or signalled, but a first connection still reports its input.
    if (m_currentMainInputSource.exchange(name) == name) {
        if (firstTime) {
            fireCustomEvent(
                LvDataCollection::ACT_SOURCE_INPUT, name, LvDataCollection::SOURCE_FIRST_LAUNCH);
        }
        return;
    }
    qInfo() << "[LvInputSource] sync input source changed:" << name;
    setModuleSetting(sourceKey, name);
    Q_EMIT currentMainInputSourceChanged();
    fireCustomEvent(LvDataCollection::ACT_SOURCE_INPUT, name,
        firstTime ? LvDataCollection::SOURCE_FIRST_LAUNCH : LvDataCollection::SOURCE_SYNC);
}

void LvInputSource::loadSettings()
{
    // Falls back to the held input when nothing is stored. The monitor isn't written here.
    m_currentMainInputSource.setValue(
        moduleSetting(sourceKey, currentMainInputSource()).toString());
}

void LvInputSource::applyValues()
{
    const QString name = currentMainInputSource();
    qInfo() << "[LvInputSource] apply input source:" << name;
    setMainInputSource(name);
    Q_EMIT currentMainInputSourceChanged();
    fireCustomEvent(LvDataCollection::ACT_SOURCE_INPUT, name, LvDataCollection::SOURCE_RESTORE);
}

void LvInputSource::registerShortcutActions()
{
    static const QList<QPair<QString, LvShortcutAction::ActionName>> shortcuts{
        {QStringLiteral("DisplayPort"), LvShortcutAction::Input_SwitchtoDisplayport},
        {QStringLiteral("USB-C"), LvShortcutAction::Input_SwitchtoUSBC},
        {QStringLiteral("HDMI"), LvShortcutAction::Input_SwitchtoHDMI},
        {QStringLiteral("HDMI1"), LvShortcutAction::Input_SwitchtoHDMI1},
        {QStringLiteral("HDMI2"), LvShortcutAction::Input_SwitchtoHDMI2},
        {QStringLiteral("HDMI3"), LvShortcutAction::Input_SwitchtoHDMI3},
        {QStringLiteral("Thunderbolt3"), LvShortcutAction::Input_SwitchtoThunderbolt3},
    };
    for (const auto &[input, action] : shortcuts) {
        // Matched by name, not code: a monitor listing USB-C1 gets no USB-C action, though both
        // are 0x13.
        if (!m_inputSourceList.contains(input))
            continue;
        registerShortcutAction(action, [this, input = input](const QKeyEvent &event) {
            // Holding the key switches once.
            if (event.isAutoRepeat())
                return false;
            setCurrentMainInputSource(input);
            // Also true when the setter finds the input already requested and queues nothing.
            return true;
        });
    }
}
