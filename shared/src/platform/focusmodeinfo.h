#pragma once

#include "lvshared_export.h"

#include <QObject>
#include <QString>

// One focus (do-not-disturb) mode of the operating system: its identifier and display name.
class LVSHARED_EXPORT FocusModeInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    FocusModeInfo(const QString &id, const QString &name, QObject *parent = nullptr);
    ~FocusModeInfo() override;

    QString id() const;
    QString name() const;

private:
    Q_DISABLE_COPY_MOVE(FocusModeInfo)
    const QString m_id;
    const QString m_name;
};
