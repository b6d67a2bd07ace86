#pragma once

#include "torvel_export.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

class XArchive;
class XArchiveUploadDelegate;
class XArchiveUploadPrivate;

/*
 * Publishes a local asset catalogue to a remote store through a delegate: uploads the assets
 * whose size or MD5 differ remotely (several at once, never two of equal content at the same
 * time), then removes the remote assets that are gone locally, and closes the remote update.
 *
 * A run ends in exactly one uploadCompleted() (with the ids re-read at the store's request) or
 * uploadFailed(), after the store's endUpdateArchive answered: -901 stopped or incomplete, -902
 * missing input, -905 no network, else the store's or the upload's code. An asset is tried at
 * most four times. Answers of a run that has ended, or of an earlier run, are dropped.
 *
 * Every step runs as a task on a queue of its own on the network thread; the operations may be
 * called from any thread, and the signals are emitted on the network thread. URLs are logged and
 * reported without query or user information.
 */
class TORVEL_EXPORT XArchiveUpload : public QObject
{
    Q_OBJECT

public:
    // The delegate is not owned and must outlive the engine.
    explicit XArchiveUpload(XArchiveUploadDelegate *delegate, QObject *parent = nullptr);
    // Stops a run and blocks until the stop has run on the network thread.
    ~XArchiveUpload() override;

    // Stops what runs, then publishes the catalogue.
    void startUpload(const QSharedPointer<XArchive> &local);
    // A run that has not ended, also one whose start has not run yet, fails with -901; queued
    // steps are dropped, the store's answers still arrive.
    void stopUpload();
    // Clears the state of the last run.
    void resetArchive();
    // Most uploads at once (at least 1), from the next scheduling step on.
    void setMaxConcurrentUploads(int count);

Q_SIGNALS:
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void uploadCompleted(const QList<QString> &assetsUpdated);
    void uploadFailed(int err, const QString &reason);

private:
    friend class XArchiveUploadPrivate;
    std::unique_ptr<XArchiveUploadPrivate> const d;
};
