#pragma once

#include "torvel_export.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class XDownloadLimit;

/*
 * The transport of one XFileDownload transfer: fetches a file from a byte offset and hands the
 * bytes over as they come.
 *
 * A protocol object serves one transfer. It emits started() at most once, before the first
 * readyRead(), and finished() exactly once per transfer, also after abort() (code -901).
 *
 * It is made, used and destroyed on the network thread of XNetworkContext.
 */
class TORVEL_EXPORT XFileDownloadProtocol : public QObject
{
    Q_OBJECT

public:
    explicit XFileDownloadProtocol(QObject *parent = nullptr);
    ~XFileDownloadProtocol() override;

    // Whether the transfer needs an accessible network (true unless overridden).
    virtual bool requiresNetwork() const;
    virtual bool isRunning() const = 0;
    // The limit in force (null for none); before and during a transfer. Not owned.
    virtual void setLimit(XDownloadLimit *limit) = 0;
    // Begins the transfer of the file from the byte offset (0 for the whole file).
    virtual void start(const QUrl &url, qint64 offset) = 0;
    // Stops a running transfer and reports finished(-901, "download aborted"); nothing otherwise.
    virtual void abort() = 0;
    // Every byte up to the total size has been taken.
    virtual bool isCompleted() const = 0;
    // Takes every byte received and not yet taken.
    virtual QByteArray readAll() = 0;

Q_SIGNALS:
    // The transfer begins at this byte offset of a file of this total size (0 when unknown).
    void started(qint64 offset, qint64 total);
    void readyRead();
    // The reason is logged and shown: it holds no link but ones masked by XLogger::excerptUrl.
    void finished(int error, const QString &reason);
};
