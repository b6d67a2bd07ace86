#pragma once

#include "lvshared_export.h"

#include "MonitorModel.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class LvModelModuleInterface;
class LvMonitorModelPrivate;
class LvSyncTasks;
class LvVCPNode;
class XDispatch;

/*
 * The application's model of one connected monitor, over the monitor-access layer's model.
 *
 * Every hardware read and write of the monitor runs on the model's own queue, an XDispatch named
 * "LvMonitorModelPrivate" with a thread of its own. Feature modules register in the order in which
 * the package's model creates them; that order is the order of every walk over them.
 *
 * Threads: construct and set up on one thread (the main thread in the application). The module
 * list is filled during set-up and read afterwards. postUniqueAtFront, the flags and the three
 * module sets may be used from any thread. The settings calls may come from any thread; each opens
 * its own settings object.
 */
class LVSHARED_EXPORT LvMonitorModel : public MonitorModel
{
    Q_OBJECT
    Q_PROPERTY(bool isModelBuiltIn READ isModelBuiltIn CONSTANT)

public:
    explicit LvMonitorModel(
        QObject *parent = nullptr, MonitorInfoPtr info = {}, NodeCreator creator = nullptr);
    // A model with no monitor behind it: no schema, no DDC/CI. A built-in one sits on "eDP-1".
    explicit LvMonitorModel(
        const QString &modelName, bool builtIn = false, QObject *parent = nullptr);
    ~LvMonitorModel() override;

    // Registration and the module list (a copy, in registration order).
    void registerModule(LvModelModuleInterface *module);
    QList<LvModelModuleInterface *> modules() const;

    // The monitor work queue.
    QSharedPointer<XDispatch> dispatch() const;
    // The hardware-write entry: drops the owner's queued task named `key`, queues `task` at the
    // front and aborts the running sync batch. Any thread.
    void postUniqueAtFront(QObject *owner, const QString &key, std::function<void()> task);
    // The batch the periodic walk runs at this moment (null: none). Any thread.
    void setRunningBatch(LvSyncTasks *batch);

    bool isFirstTimeConnected() const;
    void setFirstTimeConnected(bool firstTime);
    // Both false only in the tool application.
    bool autoSyncEnabled() const;
    bool loadSettingsEnabled() const;

    bool isModelBuiltIn() const;
    QString serialNumber() const;
    // The current colour mode; null until colour modes are read.
    LvVCPNode *colorMode() const;

    // Module sets. Any thread.
    void setForceSync(LvModelModuleInterface *module, const bool &value);
    bool isForceSync(LvModelModuleInterface *module) const;
    void setOtherFunctionTrigger(LvModelModuleInterface *module, const bool &value);
    bool isOtherFunctionTrigger(LvModelModuleInterface *module) const;
    void setSkipApplyValuesWithLaunchTime(LvModelModuleInterface *module, const bool &value);
    bool skipApplyValuesWithLaunchTime(LvModelModuleInterface *module) const;

    // Per-monitor settings under "<model name>/<serial number>/<key>". An empty key reads as
    // invalid (not the default) and writes nothing; the tool application writes nothing.
    QVariant monitorSetting(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setMonitorSetting(const QString &key, const QVariant &value);
    bool hasMonitorSetting(const QString &key) const;
    void removeMonitorSetting(const QString &key);
    QStringList monitorChildKeys(const QString &group) const;
    QStringList monitorChildGroups(const QString &group) const;

private:
    Q_DISABLE_COPY_MOVE(LvMonitorModel)
    QString monitorKey(const QString &key) const;

    std::unique_ptr<LvMonitorModelPrivate> const d;
};
