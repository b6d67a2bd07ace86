#pragma once

#include "lvshared_export.h"
#include "lvsynctask.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

/*
 * A named, ordered batch of hardware reads that runs on the thread that starts it and that
 * another thread may cut short.
 *
 * The inherited list holds the tasks not started yet. Build the batch (addTask) and run it
 * (start, addSubTask from inside a task) on one thread; abort may come from any thread at any
 * moment. After abort returned no task and no sub-task of the batch starts; the task that runs
 * finishes. Tasks that ran go with deleteLater, dropped ones stay children of the batch, and the
 * batch is handed to deleteLater by whoever ran it.
 */
class LVSHARED_EXPORT LvSyncTasks : public QObject, public QList<LvSyncTask *>
{
    Q_OBJECT

public:
    explicit LvSyncTasks(const QString &name);
    ~LvSyncTasks() override;

    QString name() const;

    // Appends a task; an empty function is ignored. Building thread.
    void addTask(std::function<void()> function);
    // Runs the tasks in order until the list is empty. Tasks added after an abort run when start
    // is called again.
    void start();
    // Drops the tasks not started and marks the running one, so that it starts no more
    // sub-tasks; once.
    // A batch that has finished or never got a task is not marked. Any thread.
    void abort();
    bool isAborted() const;
    // Runs the function at once inside the running task, unless none runs or that task was
    // aborted. Called from inside a task.
    void addSubTask(std::function<void()> function);

private:
    Q_DISABLE_COPY_MOVE(LvSyncTasks)

    const QString m_name;
    mutable QMutex m_mutex;
    LvSyncTask *m_current = nullptr;
    bool m_aborted = false;
};
