#pragma once

#include "lvshared_export.h"

#include <QObject>
#include <QString>

#include <memory>

class LvMonitorModelPrivate;

// The model of one connected monitor. Main thread.
class LVSHARED_EXPORT LvMonitorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString modelName READ modelName CONSTANT)
    Q_PROPERTY(bool modelBuiltIn READ isModelBuiltIn CONSTANT)

public:
    // builtIn: the monitor is the computer's own panel; fixed for the model's life.
    explicit LvMonitorModel(const QString &modelName, bool builtIn = false,
                            QObject *parent = nullptr);
    ~LvMonitorModel() override;

    // The monitor's model name as the monitor-access layer reports it; may be empty.
    QString modelName() const;
    bool isModelBuiltIn() const;

private:
    Q_DISABLE_COPY_MOVE(LvMonitorModel)
    std::unique_ptr<LvMonitorModelPrivate> const d;
};
