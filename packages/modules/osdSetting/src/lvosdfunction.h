#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>

class LvOsdSetting;

/*
 * One option of the monitor's own on-screen menu, bound to one VCP code. The on-screen-menu module
 * makes it from the model's definition file, owns it (it is the parent) and drives its sync, load
 * and apply. A function reaches the monitor and the settings only through that module: its writes
 * run on the monitor's queue and its value is kept under its name in the module's section.
 *
 * The kinds differ in how a value is read from and written to the monitor; setting, syncing,
 * loading and applying the one value they keep is the same for all and lives here.
 *
 * Threads: name, code, enabled and the hints never change after construction. The setters of the
 * kinds run on the main thread and only compare and queue; syncHwState, applyValues and the
 * setters' writes run on the monitor's queue, which emits the change signals; loadSettings runs
 * on the thread that loads the module's settings. The kept value is an LvModuleValue.
 */
class LvOsdFunction : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled CONSTANT)
    Q_PROPERTY(QVariantMap extraHint READ extraHint CONSTANT)

public:
    LvOsdFunction(LvOsdSetting *setting, const QString &name, int code, bool enabled,
        const QVariantMap &extraHint);
    ~LvOsdFunction() override;

    LvOsdSetting *setting() const { return m_setting; }
    QString name() const { return m_name; }
    int code() const { return m_code; }
    bool isEnabled() const { return m_enabled; }
    QVariantMap extraHint() const { return m_extraHint; }

    // True only while the change signal tells the view that the monitor refused a write: the
    // value did not change, so whoever follows the signal for real changes ignores it.
    bool isSnappingBack() const { return m_snappingBack.load(); }

    // Reads the monitor's value; keeps it, stores it and signals only when it differs from the
    // kept one. Nothing for a disabled function.
    virtual void syncHwState() = 0;
    // The stored value, or the kept one when none is stored; no write, no signal.
    virtual void loadSettings() = 0;
    // Writes the kept value to the monitor and signals; nothing stored. Nothing for a disabled
    // function.
    virtual void applyValues() = 0;

protected:
    // The kind's value: a bool for the on/off kinds, the entry name for the choice kind.
    virtual QVariant value() const = 0;
    virtual void keepValue(const QVariant &value) = 0;
    // The monitor's value as the kind reads it; false when the read failed.
    virtual bool readValue(QVariant &value) = 0;
    // Whether the monitor took the write.
    virtual bool writeValue(const QVariant &value) = 0;
    virtual void emitChanged() = 0;
    // "[LvOsdOnOffFunction]" and so on.
    virtual const char *logTag() const = 0;

    // The setter: unless `value` is the one last asked for, queues its write on the monitor with
    // this function as owner under "<name> <task>". A write the monitor refuses keeps the old
    // value and its setting, and signals so that the view snaps back.
    void requestValue(const QString &task, const QVariant &value);
    void syncValue();
    void loadValue();
    void applyValue();

    bool getVCP(int &value);
    bool setVCP(int value);

private:
    Q_DISABLE_COPY_MOVE(LvOsdFunction)

    LvOsdSetting *const m_setting;
    const QString m_name;
    const int m_code;
    const bool m_enabled;
    const QVariantMap m_extraHint;
    std::atomic_bool m_snappingBack{false};
};
