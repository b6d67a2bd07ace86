// LvContext: the QML interface of the backup and the log upload, forwarded to LvBackupManager
// and LvLogUploader.
#include "lvcontext.h"

#include "lvbackupmanager.h"
#include "lvloguploader.h"

// Connects signal to signal, so a change in either manager is emitted again by this object and QML
// needs to know only the context. Both managers must exist before this runs, and it must run once
// per context: the connections are not unique, so a second call would emit every forwarded signal
// twice.
void LvContext::connectBackupManager()
{
    LvBackupManager *backup = m_backupManager.get();
    connect(backup, &LvBackupManager::autoBackupChanged, this, &LvContext::autoBackupChanged);
    connect(backup, &LvBackupManager::lastBackupDateTimeChanged, this,
        &LvContext::lastBackupDateTimeChanged);
    connect(backup, &LvBackupManager::uploadBackupBusyChanged, this,
        &LvContext::uploadBackupBusyChanged);
    connect(backup, &LvBackupManager::uploadBackupSuccess, this, &LvContext::uploadBackupSuccess);
    connect(backup, &LvBackupManager::uploadBackupNeedReplacement, this,
        &LvContext::uploadBackupNeedReplacement);
    connect(backup, &LvBackupManager::uploadBackupFailed, this, &LvContext::uploadBackupFailed);
    connect(backup, &LvBackupManager::downloadBackupBusyChanged, this,
        &LvContext::downloadBackupBusyChanged);
    connect(
        backup, &LvBackupManager::downloadBackupSuccess, this, &LvContext::downloadBackupSuccess);
    connect(backup, &LvBackupManager::downloadBackupFailed, this, &LvContext::downloadBackupFailed);
    connect(m_logUploader.get(), &LvLogUploader::uploadLogBusyChanged, this,
        &LvContext::uploadLogBusyChanged);
    connect(m_logUploader.get(), &LvLogUploader::uploadLogFinished, this,
        &LvContext::uploadLogFinished);
}

// Like the other getters here, it keeps no copy of the state: the value is read from the manager
// at each call, so it cannot differ from what a change signal announced. The manager pointer is
// used unchecked.
bool LvContext::autoBackup() const
{
    return m_backupManager->autoBackup();
}

void LvContext::setAutoBackup(bool on)
{
    m_backupManager->setAutoBackup(on);
}

QDateTime LvContext::lastBackupDateTime() const
{
    return m_backupManager->lastBackupDateTime();
}

void LvContext::setLastBackupDateTime(const QDateTime &time)
{
    m_backupManager->setLastBackupDateTime(time);
}

bool LvContext::uploadBackupBusy() const
{
    return m_backupManager->uploadBackupBusy();
}

bool LvContext::downloadBackupBusy() const
{
    return m_backupManager->downloadBackupBusy();
}

void LvContext::uploadBackup(bool autoUpload, const QString &fileName)
{
    m_backupManager->uploadBackup(autoUpload, fileName);
}

// Same request as the two-argument form with an id added, which goes on to the manager unchecked.
void LvContext::uploadBackup(bool autoUpload, const QString &fileName, int overrideId)
{
    m_backupManager->uploadBackup(autoUpload, fileName, overrideId);
}

void LvContext::downloadBackup()
{
    m_backupManager->downloadBackup();
}

// The result is the manager's own; nothing is converted or checked here.
bool LvContext::applyBackup(const QVariantList &array)
{
    return m_backupManager->applyBackup(array);
}

QDateTime LvContext::nextAutoBackupTime() const
{
    return m_backupManager->nextAutoBackupTime();
}

// Gives both managers the same time source. The backup manager must be served first, with a copy,
// because the move into the log uploader leaves `clock` without a usable value.
void LvContext::setClock(std::function<QDateTime()> clock)
{
    m_backupManager->setClock(clock);
    m_logUploader->setClock(std::move(clock));
}

bool LvContext::uploadLogBusy() const
{
    return m_logUploader->uploadLogBusy();
}

void LvContext::setUploadLogBusy(bool busy)
{
    m_logUploader->setUploadLogBusy(busy);
}

void LvContext::uploadLog()
{
    m_logUploader->uploadLog();
}
