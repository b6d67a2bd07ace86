#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class TorvelContext;

/*
 * The log upload: packs the log folder, asks the application-request service for an address and
 * uploads the archive there, then removes the local archive. The application context owns it and
 * forwards its QML interface to it.
 *
 * Main thread; the packing reports from a pool thread and is handed back.
 */
class LvLogUploader : public QObject
{
    Q_OBJECT

public:
    // `context` removes the archive once it went out or failed.
    explicit LvLogUploader(TorvelContext *context, QObject *parent = nullptr);
    ~LvLogUploader() override;

    bool uploadLogBusy() const;
    void setUploadLogBusy(bool busy);
    // Ends with uploadLogFinished. A call while one runs is ignored.
    void uploadLog();
    // Tests only: the local time the archive name is taken from. An empty function restores the
    // real clock.
    void setClock(std::function<QDateTime()> clock);

Q_SIGNALS:
    void uploadLogBusyChanged();
    void uploadLogFinished(bool uploadSuccess, const QString &uniqueId);

private:
    Q_DISABLE_COPY_MOVE(LvLogUploader)

    // The steps after the packing, on the main thread.
    void onLogPacked(bool packed, const QString &path, const QString &logId);
    void finishUploadLog(bool success, const QString &path, const QString &logId);

    TorvelContext *const m_context;
    bool m_uploadLogBusy = false;
    std::function<QDateTime()> m_clock;
};
