#pragma once

#include "lvshared_export.h"

#include <QObject>
#include <QString>

#include <memory>

class LvVCPNodePrivate;

// One colour mode of a monitor. Main thread.
class LVSHARED_EXPORT LvVCPNode : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    explicit LvVCPNode(const QString &name, QObject *parent = nullptr);
    ~LvVCPNode() override;

    QString name() const;

private:
    Q_DISABLE_COPY_MOVE(LvVCPNode)
    std::unique_ptr<LvVCPNodePrivate> const d;
};
