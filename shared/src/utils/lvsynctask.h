#pragma once

#include "lvshared_export.h"

#include <QObject>

#include <functional>

// One step of an LvSyncTasks batch. Its state belongs to the batch, which guards it: only the
// batch reads or writes the fields.
class LVSHARED_EXPORT LvSyncTask : public QObject
{
    Q_OBJECT

public:
    LvSyncTask(std::function<void()> function, QObject *parent);
    ~LvSyncTask() override;

private:
    friend class LvSyncTasks;

    bool m_aborted = false;
    std::function<void()> m_function;
};
