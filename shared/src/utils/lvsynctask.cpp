/*
 * Only stores the function; the batch runs it later.
 */
#include "lvsynctask.h"

LvSyncTask::LvSyncTask(std::function<void()> function, QObject *parent)
    : QObject(parent), m_function(std::move(function))
{ }

LvSyncTask::~LvSyncTask() = default;
