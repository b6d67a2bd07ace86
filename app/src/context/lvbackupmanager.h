#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

class LvMonitorModel;
class TorvelContext;

/*
 * Backup of the monitors' settings on the account server, restore, and the automatic backup at
 * noon and midnight. The application context owns it and forwards its QML interface to it; the
 * state is kept in the context's settings ("backup/..."), the automatic backup is a task of the
 * context's dispatcher.
 *
 * Main thread.
 */
class LvBackupManager : public QObject
{
    Q_OBJECT

public:
    using MonitorList = std::function<QList<LvMonitorModel *>()>;

    // `settings` keeps the state and runs the schedule; `monitors` gives the models a backup
    // is taken from, in order.
    LvBackupManager(TorvelContext *settings, MonitorList monitors, QObject *parent = nullptr);
    ~LvBackupManager() override;

    // Reads the stored state and schedules the automatic backup when it is on.
    void readSettings();

    bool autoBackup() const;
    // Stores the state, schedules or cancels the automatic backup and reports it to analytics.
    void setAutoBackup(bool on);
    QDateTime lastBackupDateTime() const;
    // An invalid time removes the stored one.
    void setLastBackupDateTime(const QDateTime &time);
    bool uploadBackupBusy() const;
    bool downloadBackupBusy() const;
    // The record's "backup_at" (six fractional digits, a zone letter); invalid when unreadable.
    static QDateTime getBackupDateTime(const QJsonObject &record);

    // Sends the settings of every monitor as one backup; overrideId > 0 replaces that stored
    // backup. Ends with one of the three upload signals; ignored while one runs.
    void uploadBackup(bool autoUpload, const QString &fileName, int overrideId = -1);
    // Fetches the stored backups; ends with downloadBackupSuccess or downloadBackupFailed.
    void downloadBackup();
    // Imports pairs of {"model", "targetData"}; elements without a model are skipped. The whole
    // list is checked first: when the data of any monitor is not an object of settings, nothing
    // is imported, the stored settings stay as they are and the answer is false.
    bool applyBackup(const QVariantList &array);

    // Queues the unique task "tryAutoBackup" for the next noon or midnight while automatic
    // backup is on; removes it otherwise.
    void setupNextAutoBackup();
    void tryAutoBackup();
    // When the queued automatic backup falls due, on the manager's clock; invalid when none.
    QDateTime nextAutoBackupTime() const;
    // Tests only: the local time the schedule and the archive names are taken from. Due times
    // are posted that far ahead of the real clock. An empty function restores the real clock.
    void setClock(std::function<QDateTime()> clock);

Q_SIGNALS:
    void autoBackupChanged();
    void lastBackupDateTimeChanged();
    void uploadBackupBusyChanged();
    void uploadBackupSuccess();
    void uploadBackupNeedReplacement(const QJsonArray &backupList);
    void uploadBackupFailed();
    void downloadBackupBusyChanged();
    void downloadBackupSuccess(const QJsonArray &backupList);
    void downloadBackupFailed();

private:
    Q_DISABLE_COPY_MOVE(LvBackupManager)

    void setUploadBackupBusy(bool busy);
    void setDownloadBackupBusy(bool busy);
    QDateTime now() const;

    TorvelContext *const m_settings;
    const MonitorList m_monitors;
    bool m_autoBackup = false;
    QDateTime m_lastBackupDateTime;
    bool m_uploadBackupBusy = false;
    bool m_downloadBackupBusy = false;
    QDateTime m_nextAutoBackup;
    std::function<QDateTime()> m_clock;
};
