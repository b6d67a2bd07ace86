#pragma once

#include "torvel_export.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class XFileUploadPrivate;

/*
 * Sends one local file to a URL with an HTTP PUT, on the network thread, with the file's MIME
 * type and length as headers. Only HTTP status 200 counts as success; every started upload ends
 * with exactly one of uploadCompleted() and uploadFailed(), also one stopped or replaced before
 * it ran.
 *
 * An upload ends, like a download, when a window of the lowest pace passes with fewer bytes sent
 * and received than it allows (XFileDownload::setDefaultMinimumPace), and, like a network call,
 * at a deadline for the whole exchange: XNetworkCall::defaultDeadline() plus the time the file
 * takes at the lowest pace. Qt's transfer time-out starts again at every byte, so a server that
 * trickles its answer would otherwise hold the upload for as long as it likes.
 *
 * Failure codes (Error): -901 "upload aborted" (stopped), -902 an empty source path or an invalid
 * URL, -903 the source file cannot be opened, -904 an answer longer than MaxAnswerSize (its body
 * is never used, so it is not read further), -907 "upload too slow" or "upload deadline passed",
 * -e for network error e, or the HTTP status (with its reason phrase) for any status other than
 * 200.
 *
 * The object may live in any thread. Its signals are emitted on the network thread; receivers
 * in other threads get queued calls. URLs are logged without their query, which may carry
 * credentials.
 */
class TORVEL_EXPORT XFileUpload : public QObject
{
    Q_OBJECT

public:
    // The failure codes of the upload's own; others are network errors and HTTP statuses.
    enum Error {
        ErrorAborted = -901, // "upload aborted": stopped
        ErrorInvalid = -902, // an empty source path or an invalid URL
        ErrorFile = -903, // the source file cannot be opened
        ErrorAnswerTooLarge = -904, // the server's answer passed MaxAnswerSize
        ErrorTimeout = -907, // slower than the lowest pace, or past the deadline (as downloads)
    };
    Q_ENUM(Error)

    static constexpr qint64 MaxAnswerSize = 1024 * 1024;

    using Callback = std::function<void(int, QString)>;

    explicit XFileUpload(QObject *parent = nullptr);
    // Stops a running upload and blocks until the network thread has run the stop, never for the
    // server's answer.
    ~XFileUpload() override;

    // Stops a running upload, then uploads the file. The flag has no effect. Any thread.
    void startUpload(const QString &path, const QUrl &url, bool flag = false);
    // Ends a started upload that has not ended, also one that has not run yet, with
    // uploadFailed(-901, "upload aborted"); nothing when idle. Any thread.
    void stopUpload();

    // Uploads the file and calls the callback once, with (0, "") on success or the failure's code
    // and message, in the owner's thread (the calling thread without an owner). The upload object
    // is a child of the owner and deletes itself afterwards. The owner's thread (any thread with
    // an event loop without an owner).
    static void upload(
        const QString &path, const QUrl &url, bool flag, QObject *owner, const Callback &callback);

Q_SIGNALS:
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void uploadCompleted();
    void uploadFailed(int err, const QString &reason);

protected:
    // Network thread.
    void abortUpload(int code, const QString &message);
    void finishUpload();
    void onUploadProgress(qint64 bytesSent, qint64 bytesTotal);

private:
    void doStart(const QString &path, const QUrl &url);
    // Network thread: the lowest pace and the deadline of the upload under way.
    void armTimeLimits();
    void disarmTimeLimits();

    std::unique_ptr<XFileUploadPrivate> const d;
};
