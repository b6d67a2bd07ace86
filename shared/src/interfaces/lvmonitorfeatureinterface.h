#pragma once

#include "lvshared_export.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class LvMonitorFeatureInterfacePrivate;
class LvMonitorModel;
Q_MOC_INCLUDE("lvmonitormodel.h")

/*
 * The base of a feature that spans monitors (brightness sync, multi-monitor sync control, the
 * keyboard features): one application-wide object that keeps the monitors it can serve and its
 * own settings, outside every monitor's group.
 *
 * The owner calls reset before it rebuilds its monitor list and registerSupported with the new
 * list once it is set. Settings live in the application's settings file under
 * "<section>/<key>"; the section is the most derived class name without a leading "Lv" (when a
 * capital letter follows), first letter lower-cased: LvBrightnessSync keeps "brightnessSync/...".
 *
 * Threads: main thread only; no lock.
 */
class LVSHARED_EXPORT LvMonitorFeatureInterface : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<LvMonitorModel *> supportedMonitors READ supportedMonitors NOTIFY
            supportedMonitorsChanged)

public:
    explicit LvMonitorFeatureInterface(QObject *parent = nullptr);
    ~LvMonitorFeatureInterface() override;

    // Empties the supported list (signalled when it was not empty). Overrides clear their own
    // per-list state and call this.
    virtual void reset();
    // Whether the feature can serve `monitor`; the base serves every one.
    virtual bool isMonitorSupported(LvMonitorModel *monitor);

    // Not owned; in the order of the list they came from.
    QList<LvMonitorModel *> supportedMonitors() const;
    // Signals only when the list differs (length, pointers or their order).
    void setSupportedMonitors(const QList<LvMonitorModel *> &monitors);
    // Keeps, in order, the monitors isMonitorSupported accepts.
    void registerSupported(const QList<LvMonitorModel *> &monitors);

    // Computed at every call from the class name.
    QString settingSection() const;
    // An empty key reads as invalid and writes, removes or finds nothing.
    QVariant setting(const QString &key) const;
    void setSetting(const QString &key, const QVariant &value) const;
    // With its sub-keys.
    void removeSetting(const QString &key);
    bool hasSetting(const QString &key) const;

Q_SIGNALS:
    void supportedMonitorsChanged();

private:
    Q_DISABLE_COPY_MOVE(LvMonitorFeatureInterface)
    QString settingKey(const QString &key) const;

    std::unique_ptr<LvMonitorFeatureInterfacePrivate> const d;
};
