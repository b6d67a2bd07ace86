#pragma once

#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvmultimonitorsyncmodule_export.h"

#include <QHash>
#include <QList>
#include <QMetaProperty>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

/*
 * Lets this monitor follow another one (the target): while a target is set, every change of a
 * readable, writable, notifying property declared by one of the target's followed modules is
 * written to the module of the same class here, and the target's HDR state is copied to this
 * monitor. The picture module's display brightness never follows (brightness sync owns it).
 *
 * The schema extension switches it on ("Multi Monitor Sync", any non-empty value) and names the
 * modules that follow ("Multi Monitor Sync Modules", class names separated by commas, taken
 * verbatim). No settings and no hardware sync of its own; the multi-monitor sync control steers it.
 *
 * The target is not owned. It is dropped, as clearTargetModel drops it, when the target
 * announces aboutToBeDestroyed or is destroyed, so a follower never reaches a gone monitor.
 *
 * Threads: main thread only. Notifications of the target's modules and its HDR changes come
 * here queued when they are emitted on a monitor's queue thread.
 */
class LVMULTIMONITORSYNCMODULE_EXPORT LvMultiMonitorSync : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled CONSTANT)

public:
    explicit LvMultiMonitorSync(LvMonitorModel *model);
    ~LvMultiMonitorSync() override;

    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null: nothing to read.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;

    bool enabled() const { return m_enabled; }
    // The monitor's sync group: the "Multi Monitor Sync" value.
    QString syncValue() const { return m_syncValue; }
    // The followed monitor, or null.
    LvMonitorModel *targetModel() const { return m_targetModel.data(); }

    // Nothing happens while disabled, for null, for this monitor or for the current target.
    void setTargetModel(LvMonitorModel *target);
    void clearTargetModel();
    // The model's "multiMonitorSync" module; null when there is none.
    LvMultiMonitorSync *getMultiMonitorSyncModule(LvMonitorModel *model) const;
    // Selects this monitor's colour mode of the target's current mode's name; nothing without a
    // target, while disabled or when this monitor has no mode of that name.
    void syncColorMode();

    // Forwards each property `source`'s own class declares to `destination`.
    void registerModuleProperty(
        LvModelModuleInterface *source, LvModelModuleInterface *destination);
    // Writes the source's value of `property` to the destination, marked as another function's
    // change.
    void syncProperty(LvModelModuleInterface *source, LvModelModuleInterface *destination,
        const QMetaProperty &property);
    // True for the properties that never follow.
    bool isRejectProperty(LvModelModuleInterface *module, const QString &name) const;
    // Enumerations as int; bool, int, double and QString as such; other types as text when they
    // convert to it, else their QDataStream bytes.
    static QVariant convertVariant(const QMetaProperty &property, const QVariant &value);

private Q_SLOTS:
    void onLambdaProxy();
    void onSenderDestroyed();

private:
    Q_DISABLE_COPY_MOVE(LvMultiMonitorSync)

    // What clearTargetModel leaves behind, for a target that is already gone.
    void dropTarget();

    bool m_enabled = false;
    QString m_syncValue;
    QList<LvModelModuleInterface *> m_syncModules;
    QPointer<LvMonitorModel> m_targetModel;
    QStringList m_syncModuleNames;
    // Per followed module of the target: notify-signal index -> the copy of its property.
    QHash<QObject *, QHash<int, std::function<void()>>> m_proxyFunctions;
};
