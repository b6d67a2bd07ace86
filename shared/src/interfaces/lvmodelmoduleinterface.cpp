/*
 * Gives feature modules their common machinery: value ranges, forced hardware syncs, analytics
 * events, settings keys and the registration of shortcut, focus and flow actions. Queueing,
 * settings and held actions are left to the monitor model, which is told the module where it has
 * to know the owner. A forced sync runs the module's own reads and then clears the first-sync
 * flag, and that flag decides how events report their source and start time. Maxima learned in
 * getVCP become the limits that setVCP, bounded and isValidValue apply afterwards.
 */
#include "lvmodelmoduleinterface.h"

#include "lvflowaction.h"
#include "lvflowrestoreaction.h"
#include "lvfocusaction.h"
#include "lvfocusrestoreaction.h"
#include "lvmodulevalue.h"
#include "lvmonitormodel.h"
#include "lvsynctasks.h"
#include "lvunwrittenvalues.h"
#include "lvutils.h"
#include "xdispatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaProperty>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QRegularExpression>

class LvModelModuleInterfacePrivate
{
public:
    explicit LvModelModuleInterfacePrivate(LvMonitorModel *model) : model(model) { }

    LvMonitorModel *const model;
    // Both are mutable because the const settingSection() fills the cache on whichever thread asks
    // first.
    mutable QMutex sectionMutex;
    mutable QString section;
    LvModuleValue<bool> syncEnable{false};
    LvModuleValue<bool> syncEnableOverride{false};
    // Replaced on the monitor's queue, read on the main thread.
    LvModuleValue<QHash<QString, QVariant>> snapshot;
    // Goes false at the end of the first sync that runs and is not set back here. While it is
    // true, an off event carries no start time and triggerSource returns what it was given.
    LvModuleValue<bool> firstSyncPending{true};
    // Set during set-up only: the ranges by property, the property of each code.
    QHash<QString, QPair<int, int>> ranges;
    // The way back from a code to its property, for setVCP. A code holds one property: a second
    // addRange with the same code replaces the first.
    QHash<int, QString> rangedCodes;
    // The maxima the monitor reported for the ranged codes; read and written on any thread.
    mutable QMutex maximaMutex;
    // Keyed by code, not by property, so properties that share a code share the reported maximum.
    QHash<int, int> maxima;
};

namespace {

const QRegularExpression &sectionExpression()
{
    // Built once, on first use. "LvVolume" captures "Volume"; "Lvolume", "Volume" and a name with
    // a namespace in front do not match.
    static const QRegularExpression re(QStringLiteral("^Lv([A-Z].*)$"));
    return re;
}

const QString startTimeKey = QStringLiteral("dataCollection/startTime");

// The steps every action registration shares: make the action, refuse a module of no family,
// clear the stored keys of the action held for the same place (so that keys the new action does
// not write cannot come back at the next start), then flag, properties and hand-over.
template <typename Action>
void registerAction(LvModelModuleInterface *module, bool active, const QVariantMap &props,
    const char *kind, const std::function<Action *()> &make,
    const std::function<Action *(LvActionInterface::ActionTitle)> &held,
    const std::function<void(Action *)> &handOver)
{
    // Returns before make(), so an action already held for this place keeps its stored keys.
    if (props.isEmpty())
        return;
    Action *action = make();
    // The title is asked of the finished action, so this test has to follow make(); nothing has
    // been stored or handed over yet.
    if (action->title() == LvActionInterface::Unknown) {
        qWarning().noquote()
            << QStringLiteral("[FAIL] register unknown %1 for module").arg(QLatin1String(kind))
            << LvUtils::className(module);
        action->deleteLater();
        return;
    }
    // Old and new action share one settings group, so the wipe must come before the new flag and
    // properties are set; later it would take them too. If the old action stored "brightness" and
    // "contrast" and the new one has only "brightness", "contrast" would otherwise be loaded again
    // by loadActions.
    if (Action *old = held(action->title()); old && old != action)
        old->removeActionSetting(QString());
    action->setActive(active);
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        action->addActionProperty(it.key(), it.value());
    // Last, so that the model receives an action whose flag and properties are complete.
    handOver(action);
}

// The stored keys of an action's place: "active" as the flag, every other key a property.
QVariantMap storedProperties(const LvActionInterface &action, bool &active)
{
    QVariantMap props;
    // Reset first because loadActions reuses one flag for all modes: a group without "active"
    // would otherwise inherit the flag of the mode read before it.
    active = false;
    const QStringList keys = action.actionSettingChildKeys(QString());
    for (const QString &key : keys) {
        // Stored keys active=true and brightness=40 give the flag true and one property,
        // brightness=40. A group that holds just "active" gives no properties, and loadActions
        // then passes over it.
        if (key == QLatin1String("active"))
            active = action.actionSetting(key).toBool();
        else
            props.insert(key, action.actionSetting(key));
    }
    return props;
}

// Registers every stored mode of a module, then its restore action; the actions made here only
// find the places and go at once.
template <typename Action, typename Restore>
void loadActions(LvModelModuleInterface *module,
    void (LvModelModuleInterface::*registerMode)(bool, const QString &, const QVariantMap &),
    void (LvModelModuleInterface::*registerRestore)(bool, const QVariantMap &))
{
    QStringList modeIds;
    {
        // The empty mode id addresses the parent group, whose child groups are the mode ids. The
        // list is copied out before any mode is registered, so rewriting the groups cannot disturb
        // the loop below.
        const Action all(module, QString());
        // A module of no family has no place to read from; this return skips its restore action as
        // well.
        if (all.title() == LvActionInterface::Unknown)
            return;
        modeIds = all.actionSettingChildGroups(QString());
    }
    bool active = false;
    for (const QString &modeId : std::as_const(modeIds)) {
        QVariantMap props;
        {
            // This action only reads. It is gone before registerMode rewrites the same group, and
            // props holds the values by then.
            const Action stored(module, modeId);
            props = storedProperties(stored, active);
        }
        // registerAction would refuse empty properties too; testing here also spares the log line
        // of the register method.
        if (!props.isEmpty())
            (module->*registerMode)(active, modeId, props);
    }
    QVariantMap props;
    {
        // The restore action has no mode id, so there is one group to read, and it is registered
        // after the modes.
        const Restore stored(module);
        props = storedProperties(stored, active);
    }
    if (!props.isEmpty())
        (module->*registerRestore)(active, props);
}

} // namespace

LvModelModuleInterface::LvModelModuleInterface(LvMonitorModel *model)
    : QObject(model), d(std::make_unique<LvModelModuleInterfacePrivate>(model))
{
    // Only the base part of the module exists at this point, so registerModule may keep the
    // pointer but must not call the pure virtual operations. A null model just skips the
    // registration; methods that forward to the model need a real one.
    if (model)
        model->registerModule(this);
    // Direct, so the slot runs at once on the emitting thread and decides itself whether to queue.
    // The slot is virtual: a module's override is called.
    connect(this, &LvModelModuleInterface::forceSyncRequested, this,
        &LvModelModuleInterface::onForceSyncRequested, Qt::DirectConnection);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // With this module as the receiver the connection ends when the module is destroyed, and
        // an override of fireExitEvent is reached through the virtual call.
        connect(app, &QCoreApplication::aboutToQuit, this, &LvModelModuleInterface::fireExitEvent);
    }
}

LvModelModuleInterface::~LvModelModuleInterface() = default;

LvMonitorModel *LvModelModuleInterface::monitorModel() const
{
    return d->model;
}

void LvModelModuleInterface::registerShortcutActions() { }

QString LvModelModuleInterface::monitorScale(const QString &path, const QString &value) const
{
    Q_UNUSED(path)
    return value;
}

QList<int> LvModelModuleInterface::monitorCodes(const QString &path) const
{
    Q_UNUSED(path)
    return {};
}

bool LvModelModuleInterface::isValidValue(const QString &path, const QVariant &value) const
{
    int minimum = 0;
    int maximum = 0;
    if (!rangeOf(path, minimum, maximum))
        return true;
    // With a range of 0 to 100, 50 and the text "50" pass, while 101, -1, "abc" and an invalid
    // QVariant fail.
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number >= minimum && number <= maximum;
}

void LvModelModuleInterface::addRange(const QString &path, int code, int maximum)
{
    d->ranges.insert(path, {code, maximum});
    // A negative code still gives the property a range for bounded and isValidValue, but leaves
    // setVCP and getVCP nothing to look up.
    if (code >= 0)
        d->rangedCodes.insert(code, path);
}

bool LvModelModuleInterface::rangeOf(const QString &path, int &minimum, int &maximum) const
{
    // Read without a lock because ranges is filled during set-up only. When the result is false,
    // both outputs keep what the caller put in them.
    const auto it = d->ranges.constFind(path);
    if (it == d->ranges.cend())
        return false;
    minimum = 0;
    maximum = it->second;
    QMutexLocker lock(&d->maximaMutex);
    // The declared maximum is the fallback. With 100 declared and 80 reported by the monitor for
    // this code, the range is 0 to 80 from then on.
    maximum = d->maxima.value(it->first, maximum);
    return true;
}

int LvModelModuleInterface::bounded(const QString &path, int value) const
{
    int minimum = 0;
    int maximum = 0;
    // For a range of 0 to 80, 95 becomes 80 and -3 becomes 0; a property without a range gets its
    // value back unchanged.
    return rangeOf(path, minimum, maximum) ? qBound(minimum, value, maximum) : value;
}

void LvModelModuleInterface::onForceSyncRequested()
{
    qInfo().noquote() << "[LvModelModuleInterface] force sync requested:"
                      << LvUtils::className(this);
    forceSyncHardwareState(!LvUtils::isToolApp());
}

void LvModelModuleInterface::onFireUpdateSettingEventRequested(
    const QHash<QString, QVariant> &snapshot, LvDataCollection::TriggerSource source)
{
    Q_UNUSED(snapshot);
    Q_UNUSED(source);
}

void LvModelModuleInterface::fireExitEvent() { }

QStringList LvModelModuleInterface::parametersStrings() const
{
    return QStringList();
}

bool LvModelModuleInterface::syncEnable() const
{
    return d->syncEnable.value();
}

void LvModelModuleInterface::setSyncEnable(bool enable)
{
    // exchange hands back the previous value, so setting the same value again emits nothing.
    if (d->syncEnable.exchange(enable) != enable)
        Q_EMIT syncEnableChanged();
}

bool LvModelModuleInterface::syncEnableOverride() const
{
    return d->syncEnableOverride.value();
}

void LvModelModuleInterface::setSyncEnableOverride(bool enable)
{
    if (d->syncEnableOverride.exchange(enable) != enable)
        Q_EMIT syncEnableOverrideChanged();
}

bool LvModelModuleInterface::isFirstSyncPending() const
{
    return d->firstSyncPending.value();
}

void LvModelModuleInterface::forceSyncHardwareState(bool inDispatch)
{
    if (inDispatch) {
        // The queued task calls this method again with false, so both ways of starting share the
        // code below.
        d->model->dispatch()->post(this, QString(), [this] { forceSyncHardwareState(false); });
        return;
    }
    // Tested when the work starts rather than when it is queued, because the model may begin to go
    // away while the task waits.
    if (d->model->isAboutToDestroy())
        return;
    // The lambda's result tells syncAndRestore whether the reads were whole. A module without a
    // batch counts as whole.
    LvUnwrittenValues::syncAndRestore(this, [this] {
        syncAtBeginning();
        bool whole = true;
        if (LvSyncTasks *batch = syncPeriodically()) {
            // While this mark is set, triggerSource reports events as SOURCE_OTHER_FUNCTION once
            // the first sync is over. It has to be set before runBatch, whose reads may fire such
            // events.
            if (!d->model->isFirstTimeConnected())
                d->model->setForceSync(this, true);
            whole = d->model->runBatch(batch);
        }
        // Cleared after the batch, so events fired during the first sync still see it pending, and
        // before forceSyncFinished, so directly connected slots see it done. The force-sync mark
        // below is taken off in the same window, whether or not it was set above.
        d->firstSyncPending.setValue(false);
        d->model->setForceSync(this, false);
        Q_EMIT forceSyncFinished();
        return whole;
    });
}

LvDataCollection::TriggerSource LvModelModuleInterface::triggerSource(
    LvDataCollection::TriggerSource given) const
{
    // A re-read because another function changed the monitor reports that function; the first
    // sync keeps what it was given.
    if (d->model->isForceSync(const_cast<LvModelModuleInterface *>(this))
        && !d->firstSyncPending.value())
        return LvDataCollection::SOURCE_OTHER_FUNCTION;
    return given;
}

void LvModelModuleInterface::fireOnOffEvent(LvDataCollection::Action action, bool state,
    LvDataCollection::TriggerSource source, const QStringList &parameters)
{
    LvDataCollection *analytics = LvDataCollection::instance();
    // Resolved once at the start, so a re-read caused by another function is not reported with the
    // source the caller gave.
    source = triggerSource(source);
    LvDataCollection::LvCustomDimensions dimensions = analytics->createCustomDimensions(parameters);
    if (LvDataCollection::isColorModeNeeded(action))
        LvDataCollection::addColorMode(d->model->colorMode(), dimensions);

    // Stays invalid unless an off event finds a stored start; an on event is sent with it invalid
    // as well.
    QDateTime start;
    bool useLaunchTime = false;
    if (state) {
        // An existing start is kept: on at 10:00, on again at 10:20 and off at 11:00 sends 10:00
        // with the off event.
        if (!hasModuleSetting(startTimeKey))
            setModuleSetting(startTimeKey, QDateTime::currentDateTime());
    } else if (d->firstSyncPending.value()) {
        // Off during the first sync: the start is dropped without being read, so the event goes
        // out with no start and without the launch time.
        removeModuleSetting(startTimeKey);
    } else {
        // Read before it is removed, so that the next on event stores a fresh start.
        start = moduleSetting(startTimeKey).toDateTime();
        // With no valid start stored, the launch time takes its place, unless the model excludes
        // this module from that.
        useLaunchTime = !start.isValid() && !d->model->skipApplyValuesWithLaunchTime(this);
        removeModuleSetting(startTimeKey);
    }
    analytics->fireOnOffEvent({d->model->dataCollectionMonitorName()}, action, state, start, source,
        dimensions, useLaunchTime);
    // Renews the snapshot after each on/off event, so a later fireUpdateSettingEvent passes on the
    // values as they were at this change.
    takePropertySnapshot();
}

void LvModelModuleInterface::fireCustomEvent(LvDataCollection::Action action,
    const QString &eventName, LvDataCollection::TriggerSource source, const QStringList &parameters)
{
    LvDataCollection *analytics = LvDataCollection::instance();
    source = triggerSource(source);
    LvDataCollection::LvCustomDimensions dimensions = analytics->createCustomDimensions(parameters);
    // Each dimension is added only for actions that ask for it. The monitor name travels in the
    // dimensions here, whereas fireOnOffEvent passes it as an argument.
    if (LvDataCollection::isMonitorModelNeeded(action))
        LvDataCollection::addMonitorModel(d->model->dataCollectionMonitorName(), dimensions);
    if (LvDataCollection::isColorModeNeeded(action))
        LvDataCollection::addColorMode(d->model->colorMode(), dimensions);
    if (LvDataCollection::isTriggeredSourceNeeded(action, eventName))
        LvDataCollection::addTriggerSource(source, dimensions);
    analytics->fireCustomEvent(action, eventName, dimensions);
}

void LvModelModuleInterface::fireUpdateSettingEvent(LvDataCollection::TriggerSource source)
{
    // Hands over the last snapshot, not the current values; a module that needs newer ones must
    // call takePropertySnapshot first. The base handler ignores both arguments.
    onFireUpdateSettingEventRequested(propertySnapshot(), source);
}

void LvModelModuleInterface::takePropertySnapshot()
{
    QHash<QString, QVariant> snapshot;
    // metaObject() is virtual and gives the concrete class. Counting from 0 takes in inherited
    // properties, such as syncEnable and QObject's objectName, and each getter runs on the calling
    // thread.
    const QMetaObject *meta = metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        snapshot.insert(QString::fromLatin1(property.name()), property.read(this));
    }
    // Filled aside and put in place as a whole, so a reader on another thread does not meet a
    // half-filled hash.
    d->snapshot.setValue(std::move(snapshot));
}

QHash<QString, QVariant> LvModelModuleInterface::propertySnapshot() const
{
    return d->snapshot.value();
}

void LvModelModuleInterface::postUniqueAtFront(
    QObject *owner, const QString &key, std::function<void()> task)
{
    d->model->postUniqueAtFront(owner, key, std::move(task));
}

void LvModelModuleInterface::postWrite(const QString &key, const QVariant &value,
    std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
    std::function<void()> keep)
{
    // Passing this module as the owner keeps equal keys of different modules apart.
    d->model->postWrite(
        this, key, value, std::move(write), std::move(commit), std::move(changed), std::move(keep));
}

void LvModelModuleInterface::sendWrite(const QString &key, const QVariant &value,
    std::function<bool()> write, std::function<void()> commit, std::function<void()> changed,
    std::function<void()> keep)
{
    d->model->sendWrite(
        this, key, value, std::move(write), std::move(commit), std::move(changed), std::move(keep));
}

QVariant LvModelModuleInterface::requestedValue(const QString &key, const QVariant &committed) const
{
    // Asks with the owner and key that postWrite and sendWrite use, so a getter has to spell the
    // key exactly as its setter does. The cast is needed because the model takes a non-const
    // module.
    return d->model->requestedValue(const_cast<LvModelModuleInterface *>(this), key, committed);
}

bool LvModelModuleInterface::getVCP(int code, int &value)
{
    // Dropped for this caller only: the overload still records it for the code's range.
    int maximum = 0;
    return getVCP(code, value, maximum);
}

bool LvModelModuleInterface::getVCP(int code, int &current, int &maximum)
{
    if (!d->model->getVCP(code, current, maximum))
        return false;
    // A maximum of 0 or below is ignored, which leaves the declared one in force instead of
    // closing the range. Codes without a range are not recorded.
    if (maximum > 0 && d->rangedCodes.contains(code)) {
        QMutexLocker lock(&d->maximaMutex);
        d->maxima.insert(code, maximum);
    }
    return true;
}

bool LvModelModuleInterface::setVCP(int code, int value)
{
    // The one place a module's value leaves for the monitor: nothing outside its range.
    if (const auto it = d->rangedCodes.constFind(code); it != d->rangedCodes.cend()) {
        int minimum = 0;
        int maximum = 0;
        // The result needs no test: addRange fills ranges before rangedCodes, so a property found
        // through its code has a range.
        rangeOf(*it, minimum, maximum);
        // Refused, not clamped: for 0 to 80, a value of 90 returns false and nothing is sent. A
        // caller that wants the nearest allowed value goes through bounded first.
        if (value < minimum || value > maximum) {
            qWarning().noquote() << "[LvModelModuleInterface] out of range, not written:"
                                 << settingSection() + u'.' + *it << value << "range" << minimum
                                 << maximum << d->model->modelName();
            return false;
        }
    }
    // Codes without a range arrive here with their value as given.
    return d->model->setVCP(code, value, 0);
}

bool LvModelModuleInterface::loadVCPFunctionOnOffByCategory(
    const QByteArray &ext, const QString &category)
{
    // The category readers are static and work on ext alone, so they depend on no setting or sync
    // of this module.
    return MonitorModel::loadVCPFunctionOnOffByCategory(ext, category);
}

void LvModelModuleInterface::loadVCPFunctionsOnOffByCategory(
    const QByteArray &ext, const QString &category, QHash<QString, bool> &functions)
{
    MonitorModel::loadVCPFunctionsOnOffByCategory(ext, category, functions);
}

void LvModelModuleInterface::loadVCPFunctionsOnOffByCategory(
    const QByteArray &ext, const QString &category, QMap<QString, bool> &functions)
{
    MonitorModel::loadVCPFunctionsOnOffByCategory(ext, category, functions);
}

bool LvModelModuleInterface::loadVCPFunctionValueByCategory(
    const QByteArray &ext, const QString &category, int &value)
{
    return MonitorModel::loadVCPFunctionValueByCategory(ext, category, value);
}

bool LvModelModuleInterface::loadVCPFunctionStringByCategory(
    const QByteArray &ext, const QString &category, QString &value)
{
    return MonitorModel::loadVCPFunctionStringByCategory(ext, category, value);
}

void LvModelModuleInterface::loadVCPFunctionsOnByCategory(
    const QByteArray &ext, const QString &category, QStringList &functions)
{
    MonitorModel::loadVCPFunctionsOnByCategory(ext, category, functions);
}

void LvModelModuleInterface::setMonitorSetting(const QString &key, const QVariant &value)
{
    // The key goes on without the module's section, so modules of one monitor that use the same
    // key share the value; setModuleSetting keeps them apart.
    d->model->setMonitorSetting(key, value);
}

void LvModelModuleInterface::removeMonitorSetting(const QString &key)
{
    d->model->removeMonitorSetting(key);
}

bool LvModelModuleInterface::hasMonitorSetting(const QString &key) const
{
    return d->model->hasMonitorSetting(key);
}

QVariant LvModelModuleInterface::monitorSetting(
    const QString &key, const QVariant &defaultValue) const
{
    return d->model->monitorSetting(key, defaultValue);
}

void LvModelModuleInterface::setOtherFunctionTrigger(bool value)
{
    d->model->setOtherFunctionTrigger(this, value);
}

QString LvModelModuleInterface::settingSection() const
{
    // The lock covers both the filling and the copy that is returned, since any thread may ask
    // first.
    QMutexLocker lock(&d->sectionMutex);
    if (d->section.isEmpty()) {
        // metaObject() is virtual, so the first call must not come from this base constructor: it
        // would find "LvModelModuleInterface" and keep "ModelModuleInterface" as the section for
        // good. A name that does not match leaves the section empty and is tested again on each
        // call.
        const QRegularExpressionMatch match
            = sectionExpression().match(QString::fromLatin1(metaObject()->className()));
        if (match.hasMatch())
            d->section = match.captured(1);
    }
    return d->section;
}

QString LvModelModuleInterface::moduleKey(const QString &key) const
{
    // Section "Volume" and key "state" give "Volume/state". The two-argument arg() replaces both
    // places in one pass, so a "%2" inside the section stays as it is.
    return QStringLiteral("%1/%2").arg(settingSection(), key);
}

void LvModelModuleInterface::setModuleSetting(const QString &key, const QVariant &value)
{
    d->model->setMonitorSetting(moduleKey(key), value);
}

QVariant LvModelModuleInterface::moduleSetting(
    const QString &key, const QVariant &defaultValue) const
{
    return d->model->monitorSetting(moduleKey(key), defaultValue);
}

bool LvModelModuleInterface::hasModuleSetting(const QString &key) const
{
    return d->model->hasMonitorSetting(moduleKey(key));
}

void LvModelModuleInterface::removeModuleSetting(const QString &key)
{
    d->model->removeMonitorSetting(moduleKey(key));
}

QStringList LvModelModuleInterface::moduleChildKeys(const QString &group) const
{
    return d->model->monitorChildKeys(moduleKey(group));
}

QStringList LvModelModuleInterface::moduleChildGroups(const QString &group) const
{
    return d->model->monitorChildGroups(moduleKey(group));
}

void LvModelModuleInterface::loadFocusActions()
{
    // The types and the method pointers must belong to one family: the types say where the stored
    // keys are read, the methods where they are registered. Mixed, stored focus modes would come
    // back as flow modes.
    loadActions<LvFocusAction, LvFocusRestoreAction>(this,
        &LvModelModuleInterface::registerFocusAction,
        &LvModelModuleInterface::registerFocusRestoreAction);
}

void LvModelModuleInterface::loadFlowActions()
{
    loadActions<LvFlowAction, LvFlowRestoreAction>(this,
        &LvModelModuleInterface::registerFlowAction,
        &LvModelModuleInterface::registerFlowRestoreAction);
}

// ---- Shortcut, flow and focus actions ----

void LvModelModuleInterface::registerShortcutAction(
    LvShortcutAction::ActionName name, LvShortcutAction::Handler handler)
{
    // Tested before the handler is moved on, so the model does not receive an action with an empty
    // std::function, which would throw when called.
    if (!handler) {
        d->model->unregisterShortcutAction(name);
        return;
    }
    d->model->registerShortcutAction(new LvShortcutAction(this, name, std::move(handler)));
}

void LvModelModuleInterface::registerShortcutKeys(
    LvShortcutAction::ActionName name, const QSet<QKeyCombination> &keys)
{
    d->model->registerShortcutKeys(name, keys);
}

void LvModelModuleInterface::registerFocusAction(
    bool active, const QString &modeId, const QVariantMap &props)
{
    qInfo().noquote() << QStringLiteral("[%1] registerFocusAction").arg(LvUtils::className(this))
                      << modeId << props;
    // The action type is spelled out because it cannot be deduced from lambdas. They capture by
    // reference, which holds because registerAction calls them before it returns and keeps none.
    registerAction<LvFocusAction>(
        this, active, props, "focus action", [&] { return new LvFocusAction(this, modeId); },
        [&](LvActionInterface::ActionTitle title) { return d->model->focusAction(modeId, title); },
        [&](LvFocusAction *action) { d->model->registerFocusAction(action); });
}

void LvModelModuleInterface::registerFlowAction(
    bool active, const QString &modeId, const QVariantMap &props)
{
    qInfo().noquote() << QStringLiteral("[%1] registerFlowAction").arg(LvUtils::className(this))
                      << modeId << props;
    registerAction<LvFlowAction>(
        this, active, props, "flow action", [&] { return new LvFlowAction(this, modeId); },
        [&](LvActionInterface::ActionTitle title) { return d->model->flowAction(modeId, title); },
        [&](LvFlowAction *action) { d->model->registerFlowAction(action); });
}

void LvModelModuleInterface::registerFocusRestoreAction(bool active, const QVariantMap &props)
{
    qInfo().noquote()
        << QStringLiteral("[%1] registerFocusRestoreAction").arg(LvUtils::className(this)) << props;
    // Restore values are not kept per mode: the lookup takes the title alone, so a new
    // registration clears the keys of the previous one whichever mode it was made for.
    registerAction<LvFocusRestoreAction>(
        this, active, props, "focus restore action", [&] { return new LvFocusRestoreAction(this); },
        [&](LvActionInterface::ActionTitle title) { return d->model->focusRestoreAction(title); },
        [&](LvFocusRestoreAction *action) { d->model->registerFocusRestoreAction(action); });
}

void LvModelModuleInterface::registerFlowRestoreAction(bool active, const QVariantMap &props)
{
    qInfo().noquote()
        << QStringLiteral("[%1] registerFlowRestoreAction").arg(LvUtils::className(this)) << props;
    registerAction<LvFlowRestoreAction>(
        this, active, props, "flow restore action", [&] { return new LvFlowRestoreAction(this); },
        [&](LvActionInterface::ActionTitle title) { return d->model->flowRestoreAction(title); },
        [&](LvFlowRestoreAction *action) { d->model->registerFlowRestoreAction(action); });
}

void LvModelModuleInterface::unregisterFocusAction(const QString &modeId)
{
    qInfo().noquote() << QStringLiteral("[%1] unregisterFocusAction").arg(LvUtils::className(this))
                      << modeId;
    // No action is built here to ask for its title, so it is derived from the module.
    LvFocusAction *held = d->model->focusAction(modeId, LvModuleAction::moduleToTitle(this));
    if (!held)
        return;
    // The keys are removed while the action is still held, since the pointer is not to be used
    // after the model has let it go. Left in place, they would bring the mode back at the next
    // loadFocusActions.
    held->removeActionSetting(QString());
    d->model->unregisterFocusAction(held);
}

void LvModelModuleInterface::unregisterFlowAction(const QString &modeId)
{
    qInfo().noquote() << QStringLiteral("[%1] unregisterFlowAction").arg(LvUtils::className(this))
                      << modeId;
    LvFlowAction *held = d->model->flowAction(modeId, LvModuleAction::moduleToTitle(this));
    if (!held)
        return;
    // Clears this mode's group only; the module's other flow modes and its restore action keep
    // theirs.
    held->removeActionSetting(QString());
    d->model->unregisterFlowAction(held);
}

void LvModelModuleInterface::unregisterFocusRestoreAction()
{
    qInfo().noquote()
        << QStringLiteral("[%1] unregisterFocusRestoreAction").arg(LvUtils::className(this));
    LvFocusRestoreAction *held = d->model->focusRestoreAction(LvModuleAction::moduleToTitle(this));
    if (!held)
        return;
    // Without these keys loadFocusActions finds no properties for the restore action and does not
    // register it again.
    held->removeActionSetting(QString());
    d->model->unregisterFocusRestoreAction(held);
}

void LvModelModuleInterface::unregisterFlowRestoreAction()
{
    qInfo().noquote()
        << QStringLiteral("[%1] unregisterFlowRestoreAction").arg(LvUtils::className(this));
    LvFlowRestoreAction *held = d->model->flowRestoreAction(LvModuleAction::moduleToTitle(this));
    if (!held)
        return;
    // The same order as above: stored keys first, then the hand-back, after which held is not
    // touched.
    held->removeActionSetting(QString());
    d->model->unregisterFlowRestoreAction(held);
}
