#pragma once

#include "lvmodulevalue.h"
#include "lvosdfunction.h"

#include <QList>
#include <QPair>
#include <QStringList>

/*
 * An option with named values, each name one VCP value, in the definition file's order; names
 * and values may repeat. A value no entry has reads as the empty name; a name no entry has
 * writes 0. Threads as LvOsdFunction.
 */
class LvOsdChoiceFunction : public LvOsdFunction
{
    Q_OBJECT
    Q_PROPERTY(
        QString currentValue READ currentValue WRITE setCurrentValue NOTIFY currentValueChanged)
    Q_PROPERTY(QStringList values READ values CONSTANT)

public:
    using LvOsdFunction::LvOsdFunction;
    ~LvOsdChoiceFunction() override;

    QString currentValue() const { return m_currentValue.value(); }
    // Set-up only, before the function is used.
    void insertEntry(const QString &name, int value);
    QList<QPair<QString, int>> entries() const { return m_entries; }
    // The entry names in entry order, repeats included.
    QStringList values() const;

    // The first entry's name of the monitor's value, empty when none has it; false (and `name`
    // of no use) when the read failed.
    bool getHwValue(QString &name);
    // Writes the first entry's value of that name (exact), 0 when none has it.
    bool setHwValue(const QString &name);
    // Main thread: queues "<name> setCurrentValue" unless `value` is the one last asked for.
    void setCurrentValue(const QString &value);

    void syncHwState() override;
    void loadSettings() override;
    void applyValues() override;

Q_SIGNALS:
    void currentValueChanged();

protected:
    QVariant value() const override { return currentValue(); }
    void keepValue(const QVariant &value) override { m_currentValue.setValue(value.toString()); }
    bool readValue(QVariant &value) override;
    bool writeValue(const QVariant &value) override { return setHwValue(value.toString()); }
    void emitChanged() override { Q_EMIT currentValueChanged(); }
    const char *logTag() const override { return "[LvOsdChoiceFunction]"; }

private:
    Q_DISABLE_COPY_MOVE(LvOsdChoiceFunction)

    LvModuleValue<QString> m_currentValue;
    QList<QPair<QString, int>> m_entries;
};
