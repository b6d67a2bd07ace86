/*
 * Keeps the partition switch, the layout type and the custom layouts of one monitor in step
 * between the saved settings, the overlay and the event reports. The setters of state and type
 * ignore an unchanged value, and otherwise store, save and signal the new one. Edits arrive from
 * the overlay as signals: a committed layout is drawn to picture files and saved before the type
 * moves to it, a removed one loses both and the type falls back. loadSettings has to run before
 * applyValues, which compares the state from before and after loading.
 */
#include "lvpartition.h"

#include "lvmonitormodel.h"
#include "xdispatch.h"
#include "xs.h"

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <cmath>

namespace {

const QString stateKey = QStringLiteral("state");
const QString typeKey = QStringLiteral("type");
const QString offEditEvent = QStringLiteral("off_edit");
const QString updateSettingEvent = QStringLiteral("on_update_setting");
constexpr auto action = LvDataCollection::ACT_DESKTOP_PARTITION;
// The type a saved layout is switched to, after the module's handlers have run.
constexpr qint64 typeSwitchDelayMs = 100;

const QList<LvPartitionView::PartitionType> customTypes{
    LvPartitionView::PartitionTypeCustom_1, LvPartitionView::PartitionTypeCustom_2};

// A folder name from the monitor: no separators and no "." or ".." that would leave the
// snapshot folder.
QString folderName(QString text)
{
    text.replace(u'/', u'_').replace(u'\\', u'_');
    // Just a whole name of one or two dots leads out of a folder, so dots inside a name stay:
    // "a..b" is kept, while ".." becomes "__".
    if (text == u"." || text == u"..")
        text.fill(u'_');
    return text;
}

// A stored type: a whole number that names a layout (a restored backup brings it as a double).
// Anything else, as -1.
int storedType(const QVariant &value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // The range is tested on the double, before the cast, because casting a double that does not
    // fit an int is undefined. 3.0 gives 3, while 2.5, NaN and plain text give -1.
    if (!ok || number != std::trunc(number) || number < int(LvPartitionView::PartitionTypeNone)
        || number > int(LvPartitionView::PartitionTypeCustom_2)) {
        return -1;
    }
    return int(number);
}

} // namespace

// The loops that check, draw and remove pictures run over this map, so an entry added here is
// handled by them all. For "custom1" the first two names are "custom1.svg" and
// "O_DP_custom1_=nor.svg".
const QMap<LvPartitionView::SnapshotType, QString> LvPartition::SNAPSHOT_TYPES{
    {LvPartitionView::SnapshotTypeLarge, QStringLiteral("%1.svg")},
    {LvPartitionView::SnapshotTypeNormal, QStringLiteral("O_DP_%1_=nor.svg")},
    {LvPartitionView::SnapshotTypeHovered, QStringLiteral("O_DP_%1_=hover.svg")},
    {LvPartitionView::SnapshotTypeActive, QStringLiteral("O_DP_%1_=active.svg")},
};

LvPartition::LvPartition(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    // A tool application without a GUI has no overlay; the type is then kept here.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_view = new LvPartitionView(this);
    else
        qInfo().noquote() << "[LvPartition] no overlay without a GUI application";
    // The closing slash marks the last part as a folder; relative URL resolution replaces whatever
    // follows the last slash of its base.
    const QUrl data = QUrl::fromLocalFile(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + u'/');
    m_customImageFolder = XS::resolveUrl(
        QStringLiteral("images/partitions/%1/%2/")
            .arg(folderName(model->modelName()), folderName(model->serialNumber())),
        data);
    const QString folder = m_customImageFolder.toLocalFile();
    if (!QFile::exists(folder))
        XS::makePath(folder);
    if (m_view) {
        m_view->setTargetScreen(model->screen());
        connect(m_view, &LvPartitionView::customPartitionsChanged, this,
            &LvPartition::updateCustomPartition);
        connect(m_view, &LvPartitionView::customPartitionsRemoved, this,
            &LvPartition::removeCustomPartition);
    }
}

LvPartition::~LvPartition()
{
    // The view receives this object as its partition, not as a parent window, so it is deleted
    // here by hand.
    if (m_view) {
        m_view->hide();
        delete m_view;
    }
}

LvPartitionView::PartitionType LvPartition::type() const
{
    return m_view ? m_view->type() : m_type;
}

void LvPartition::setViewType(LvPartitionView::PartitionType type)
{
    if (m_view)
        m_view->setType(type);
    else
        m_type = type;
}

void LvPartition::setState(bool on)
{
    if (on == m_state.value())
        return;
    qInfo().noquote() << "[LvPartition] setState:" << on;
    // Stored before the signal and the report, since listeners and reportState read the value back
    // from m_state.
    m_state.setValue(on);
    setModuleSetting(stateKey, on);
    Q_EMIT stateChanged();
    reportState(LvDataCollection::SOURCE_USER);
}

void LvPartition::setType(LvPartitionView::PartitionType type)
{
    if (type == this->type())
        return;
    qInfo() << "[LvPartition] setType:" << type;
    // The view is switched first because type() reads from it, and slots of typeChanged must
    // already see the new type.
    setViewType(type);
    setModuleSetting(typeKey, int(type));
    Q_EMIT typeChanged();
    // With partitions on, a changed type is reported through onFireUpdateSettingEventRequested
    // instead.
    if (!m_state.value())
        fireCustomEvent(action, offEditEvent, LvDataCollection::SOURCE_USER);
}

void LvPartition::setViewInited(bool inited)
{
    if (inited == m_viewInited)
        return;
    qInfo().noquote() << "[LvPartition] setViewInited:" << inited;
    m_viewInited = inited;
    Q_EMIT viewInitedChanged();
}

QString LvPartition::partitionTypeName(LvPartitionView::PartitionType type)
{
    switch (type) {
    case LvPartitionView::PartitionTypeCustom_1:
        return QStringLiteral("custom1");
    case LvPartitionView::PartitionTypeCustom_2:
        return QStringLiteral("custom2");
    default:
        return QString();
    }
}

QString LvPartition::snapshotPath(
    LvPartitionView::PartitionType type, LvPartitionView::SnapshotType snapshot) const
{
    // A snapshot kind that is not in the map yields an empty pattern, and the path is then empty
    // too.
    const QString name = SNAPSHOT_TYPES.value(snapshot).arg(partitionTypeName(type));
    if (name.isEmpty())
        return QString();
    return XS::resolveUrl(name, m_customImageFolder).toLocalFile();
}

void LvPartition::checkSnapshots(LvPartitionView::PartitionType type)
{
    // The view draws from its own layout table, so a custom layout must have been imported before
    // its pictures are checked.
    for (auto it = SNAPSHOT_TYPES.cbegin(); it != SNAPSHOT_TYPES.cend(); ++it) {
        const QString path = snapshotPath(type, it.key());
        if (QFile::exists(path))
            continue;
        qInfo() << "[LvPartition] missing snapshot:" << type;
        if (m_view)
            m_view->generateSvg(path, type, it.key());
    }
}

void LvPartition::updateCustomPartition(
    LvPartitionView::PartitionType type, const QStringList &strings)
{
    qInfo() << "[LvPartition] updateCustomPartition:" << type;
    // Pictures are drawn again even if files exist, as the type may have held another layout until
    // now.
    for (auto it = SNAPSHOT_TYPES.cbegin(); it != SNAPSHOT_TYPES.cend(); ++it) {
        if (m_view)
            m_view->generateSvg(snapshotPath(type, it.key()), type, it.key());
    }
    setModuleSetting(partitionTypeName(type), strings);
    // The signal comes from within finishCustomPartitions, with the editor still open. When the
    // delay is over the editor has been left, so the switch rebuilds the panel's cells.
    XDispatch::runInContextLater(this, typeSwitchDelayMs, [this, type] { setType(type); });
}

void LvPartition::removeCustomPartition(LvPartitionView::PartitionType type)
{
    qInfo() << "[LvPartition] removeCustomPartition:" << type;
    for (auto it = SNAPSHOT_TYPES.cbegin(); it != SNAPSHOT_TYPES.cend(); ++it)
        QFile::remove(snapshotPath(type, it.key()));
    // An invalid value converts to an empty string list, which loadSettings passes over.
    setModuleSetting(partitionTypeName(type), QVariant());
    // The view signals the removal before it changes its own type, so type() still gives the old
    // one here and the fallback gets saved and signalled.
    setType(LvPartitionView::PartitionTypeHorizontal_1_1);
}

void LvPartition::readSchemaExt(const QByteArray &) { }

void LvPartition::syncAtBeginning() { }

LvSyncTasks *LvPartition::syncPeriodically()
{
    if (m_state.value() && monitorModel()->isFirstTimeConnected())
        reportState(LvDataCollection::SOURCE_FIRST_LAUNCH);
    return nullptr;
}

void LvPartition::loadSettings()
{
    // Custom layouts are imported before the type is read: a stored custom type is accepted below
    // only if the view already lists it as available.
    for (LvPartitionView::PartitionType type : customTypes) {
        const QStringList strings = moduleSetting(partitionTypeName(type)).toStringList();
        if (strings.isEmpty())
            continue;
        if (m_view && !m_view->importCustomPartitions(type, strings))
            continue;
        checkSnapshots(type);
    }
    // Never an enumerator the view does not have, nor a custom layout that was refused.
    const QVariant stored = moduleSetting(typeKey, int(type()));
    // With nothing stored, the current type serves as the default and passes through unchanged. A
    // refused value also leaves the current type in place.
    const int value = storedType(stored);
    if (value < 0
        || (m_view && !m_view->availableTypes().contains(LvPartitionView::PartitionType(value)))) {
        qWarning().noquote() << "[LvPartition] stored type refused:" << stored.toString();
    } else {
        setViewType(LvPartitionView::PartitionType(value));
    }
    // The state from before loading is kept for applyValues, which can then tell "off and still
    // off" from "just switched off".
    const bool state = m_state.value();
    m_stateBeforeLoad.setValue(state);
    m_state.setValue(moduleSetting(stateKey, state).toBool());
}

void LvPartition::applyValues()
{
    qInfo().noquote() << "[LvPartition] apply values";
    Q_EMIT stateChanged();
    Q_EMIT typeChanged();
    if (!m_stateBeforeLoad.value() && !m_state.value())
        monitorModel()->setSkipApplyValuesWithLaunchTime(this, true);
    reportState(LvDataCollection::SOURCE_RESTORE);
}

void LvPartition::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source)
{
    // The snapshot holds the type as it was earlier; without that key it counts as 0. Nothing is
    // fired if the type is the same or partitions are off.
    const int shown = snapshot.value(typeKey, 0).toInt();
    if (shown != int(type()) && m_state.value())
        fireCustomEvent(action, updateSettingEvent, source, parametersStrings());
}

void LvPartition::fireExitEvent()
{
    if (m_state.value())
        fireOnOffEvent(action, false, LvDataCollection::SOURCE_EXIT);
}

QStringList LvPartition::parametersStrings() const
{
    static const QHash<int, QString> _typeStringHash{
        {LvPartitionView::PartitionTypeNone, QString()},
        {LvPartitionView::PartitionTypeVertical_1_1, QStringLiteral("v_half")},
        {LvPartitionView::PartitionTypeHorizontal_1_1, QStringLiteral("h_half")},
        {LvPartitionView::PartitionTypeHorizontal_1_1_1, QStringLiteral("h_thirds")},
        {LvPartitionView::PartitionTypeHorizontal_2_2, QStringLiteral("fourths")},
        {LvPartitionView::PartitionTypeVertical_1_2, QStringLiteral("top1_bottom2")},
        {LvPartitionView::PartitionTypeVertical_2_1, QStringLiteral("top2_bottom1")},
        {LvPartitionView::PartitionTypeHorizontal_2_1, QStringLiteral("left2_right1")},
        {LvPartitionView::PartitionTypeHorizontal_1_2, QStringLiteral("left1_right2")},
        {LvPartitionView::PartitionTypeHorizontal_3_1, QStringLiteral("left3_right1")},
        {LvPartitionView::PartitionTypeHorizontal_1_3, QStringLiteral("left1_right3")},
        {LvPartitionView::PartitionTypeCustom_1, QStringLiteral("custom1")},
        {LvPartitionView::PartitionTypeCustom_2, QStringLiteral("custom2")},
    };
    // The list has exactly one entry, an empty string for PartitionTypeNone or a type that is not
    // in the table.
    return {_typeStringHash.value(int(type()))};
}

void LvPartition::reportState(LvDataCollection::TriggerSource source)
{
    // Read once, so that the on/off flag and the parameters of one event agree. The layout name
    // goes along only when partitions are on.
    const bool on = m_state.value();
    fireOnOffEvent(action, on, source, on ? parametersStrings() : QStringList());
}
