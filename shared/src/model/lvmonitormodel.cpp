#include "lvmonitormodel.h"

#include "lvplatform.h"
#include "lvsynctasks.h"
#include "lvutils.h"
#include "xdispatch.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>

#include <atomic>

class LvMonitorModelPrivate
{
public:
    explicit LvMonitorModelPrivate(LvMonitorModel *owner)
        : owner(owner), queue(new XDispatch(QStringLiteral("LvMonitorModelPrivate")))
    { }

    LvMonitorModel *const owner;
    QSharedPointer<XDispatch> queue;
    bool isModelBuiltIn = false;
    QList<LvModelModuleInterface *> modules;
    QString serialNumber;
    LvVCPNode *colorMode = nullptr;
    std::atomic_bool autoSync{true};
    std::atomic_bool firstTimeConnected{false};

    // The running batch: set and cleared by the walk, aborted by writers on any thread.
    QMutex batchMutex;
    LvSyncTasks *runningBatch = nullptr;

    mutable QMutex setsMutex;
    QSet<LvModelModuleInterface *> forceSync;
    QSet<LvModelModuleInterface *> otherFunctionTrigger;
    QSet<LvModelModuleInterface *> skipApplyValues;

    void mark(QSet<LvModelModuleInterface *> &set, LvModelModuleInterface *module, bool value)
    {
        QMutexLocker lock(&setsMutex);
        if (value)
            set.insert(module);
        else
            set.remove(module);
    }

    bool contains(const QSet<LvModelModuleInterface *> &set, LvModelModuleInterface *module) const
    {
        QMutexLocker lock(&setsMutex);
        return set.contains(module);
    }
};

namespace {

MonitorInfoPtr infoWithoutMonitor(const QString &modelName, bool builtIn)
{
    MonitorInfoPtr info(new MonitorInfo);
    info->setModelName(modelName);
    if (builtIn)
        info->setOsMonitorID(QStringLiteral("eDP-1"));
    return info;
}

} // namespace

LvMonitorModel::LvMonitorModel(QObject *parent, MonitorInfoPtr info, NodeCreator creator)
    : MonitorModel(parent, info, creator), d(std::make_unique<LvMonitorModelPrivate>(this))
{
    d->isModelBuiltIn = LvPlatform::isBuiltInMonitor(info);
    d->autoSync = !LvUtils::isToolApp();
    d->serialNumber = getSerialNumber();
}

LvMonitorModel::LvMonitorModel(const QString &modelName, bool builtIn, QObject *parent)
    : LvMonitorModel(parent, infoWithoutMonitor(modelName, builtIn))
{ }

LvMonitorModel::~LvMonitorModel()
{
    // Tasks due now still run (they may use this model); the rest goes unrun.
    d->queue->sync(nullptr, {});
    d->queue->removeAll(true);
}

void LvMonitorModel::registerModule(LvModelModuleInterface *module)
{
    d->modules.append(module);
}

QList<LvModelModuleInterface *> LvMonitorModel::modules() const
{
    return d->modules;
}

QSharedPointer<XDispatch> LvMonitorModel::dispatch() const
{
    return d->queue;
}

void LvMonitorModel::postUniqueAtFront(
    QObject *owner, const QString &key, std::function<void()> task)
{
    d->queue->remove(owner, key);
    d->queue->postAtFront(owner, key, std::move(task));
    QMutexLocker lock(&d->batchMutex);
    if (d->runningBatch)
        d->runningBatch->abort();
}

void LvMonitorModel::setRunningBatch(LvSyncTasks *batch)
{
    QMutexLocker lock(&d->batchMutex);
    d->runningBatch = batch;
}

bool LvMonitorModel::isFirstTimeConnected() const
{
    return d->firstTimeConnected;
}

void LvMonitorModel::setFirstTimeConnected(bool firstTime)
{
    d->firstTimeConnected = firstTime;
}

bool LvMonitorModel::autoSyncEnabled() const
{
    return d->autoSync;
}

bool LvMonitorModel::loadSettingsEnabled() const
{
    return d->autoSync;
}

bool LvMonitorModel::isModelBuiltIn() const
{
    return d->isModelBuiltIn;
}

QString LvMonitorModel::serialNumber() const
{
    return d->serialNumber;
}

LvVCPNode *LvMonitorModel::colorMode() const
{
    return d->colorMode;
}

void LvMonitorModel::setForceSync(LvModelModuleInterface *module, const bool &value)
{
    d->mark(d->forceSync, module, value);
}

bool LvMonitorModel::isForceSync(LvModelModuleInterface *module) const
{
    return d->contains(d->forceSync, module);
}

void LvMonitorModel::setOtherFunctionTrigger(LvModelModuleInterface *module, const bool &value)
{
    d->mark(d->otherFunctionTrigger, module, value);
}

bool LvMonitorModel::isOtherFunctionTrigger(LvModelModuleInterface *module) const
{
    return d->contains(d->otherFunctionTrigger, module);
}

void LvMonitorModel::setSkipApplyValuesWithLaunchTime(
    LvModelModuleInterface *module, const bool &value)
{
    d->mark(d->skipApplyValues, module, value);
}

bool LvMonitorModel::skipApplyValuesWithLaunchTime(LvModelModuleInterface *module) const
{
    return d->contains(d->skipApplyValues, module);
}

QString LvMonitorModel::monitorKey(const QString &key) const
{
    return QStringLiteral("%1/%2/%3").arg(modelName(), d->serialNumber, key);
}

QVariant LvMonitorModel::monitorSetting(const QString &key, const QVariant &defaultValue) const
{
    if (key.isEmpty())
        return QVariant();
    return QSettings().value(monitorKey(key), defaultValue);
}

void LvMonitorModel::setMonitorSetting(const QString &key, const QVariant &value)
{
    if (key.isEmpty() || LvUtils::isToolApp())
        return;
    QSettings().setValue(monitorKey(key), value);
}

bool LvMonitorModel::hasMonitorSetting(const QString &key) const
{
    if (key.isEmpty())
        return false;
    return QSettings().contains(monitorKey(key));
}

void LvMonitorModel::removeMonitorSetting(const QString &key)
{
    if (key.isEmpty() || LvUtils::isToolApp())
        return;
    QSettings().remove(monitorKey(key));
}

QStringList LvMonitorModel::monitorChildKeys(const QString &group) const
{
    QSettings settings;
    settings.beginGroup(monitorKey(group));
    return settings.childKeys();
}

QStringList LvMonitorModel::monitorChildGroups(const QString &group) const
{
    QSettings settings;
    settings.beginGroup(monitorKey(group));
    return settings.childGroups();
}
