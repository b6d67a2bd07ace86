/*
 * Runs queued functions in order. The mutex covers the list, m_current and m_aborted, and is
 * released before any function is called.
 */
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
            // Taken and set as current under one lock, so abort finds a task either in the list or
            // in m_current.
            task = takeFirst();
            m_current = task;
        }
        // Called without the lock: the function may call addSubTask or abort, which lock the same
        // non-recursive mutex.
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
    // The list is already empty while the last task runs, so m_current is checked too.
    if (m_aborted || (isEmpty() && !m_current))
        return;
    qInfo().noquote() << "[LvSyncTasks] sync task aborted:" << m_name;
    clear();
    // Sub-tasks run inside m_current, so marking it stops the ones not started yet.
    if (m_current)
        m_current->m_aborted = true;
    m_aborted = true;
}

bool LvSyncTasks::isAborted() const
{
    QMutexLocker lock(&m_mutex);
    return m_aborted;
}

void LvSyncTasks::addSubTask(std::function<void()> function)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_current || !function || m_current->m_aborted)
            return;
    }
    function();
}
