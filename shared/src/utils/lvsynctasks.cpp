#include "lvsynctasks.h"

#include <QDebug>
#include <QMutexLocker>

LvSyncTasks::LvSyncTasks(const QString &name) : m_name(name) { }

LvSyncTasks::~LvSyncTasks() = default;

QString LvSyncTasks::name() const
{
    return m_name;
}

void LvSyncTasks::addTask(std::function<void()> function)
{
    if (!function)
        return;
    auto *task = new LvSyncTask(std::move(function), this);
    QMutexLocker lock(&m_mutex);
    append(task);
}

void LvSyncTasks::start()
{
    for (;;) {
        LvSyncTask *task = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            if (isEmpty())
                break;
            task = takeFirst();
            task->m_aborted = false;
            m_current = task;
        }
        task->m_function();
        {
            QMutexLocker lock(&m_mutex);
            m_current = nullptr;
        }
        task->deleteLater();
    }
}

void LvSyncTasks::abort()
{
    QMutexLocker lock(&m_mutex);
    if (m_aborted || (isEmpty() && !m_current))
        return;
    qInfo().noquote() << "[LvSyncTasks] sync task aborted:" << m_name;
    clear();
    if (m_current) {
        QList<LvSyncTask *> pending{m_current};
        QSet<LvSyncTask *> seen;
        while (!pending.isEmpty()) {
            LvSyncTask *task = pending.takeLast();
            if (seen.contains(task))
                continue;
            seen.insert(task);
            task->m_aborted = true;
            for (LvSyncTask *sub : std::as_const(task->m_runningSubTasks))
                pending.append(sub);
        }
    }
    m_aborted = true;
}

bool LvSyncTasks::isAborted() const
{
    QMutexLocker lock(&m_mutex);
    return m_aborted;
}

void LvSyncTasks::addSubTask(std::function<void()> function)
{
    LvSyncTask *parent = nullptr;
    LvSyncTask *sub = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        parent = m_current;
        if (!parent || !function || parent->m_aborted)
            return;
        sub = new LvSyncTask(std::move(function), parent);
        parent->m_runningSubTasks.insert(sub);
    }
    sub->m_function();
    {
        QMutexLocker lock(&m_mutex);
        parent->m_runningSubTasks.remove(sub);
    }
    sub->deleteLater();
}
