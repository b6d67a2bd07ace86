#pragma once

#include "torvel_export.h"
#include "xfiledownloadprotocol.h"

#include <memory>

class XHttpDownloadProtocolPrivate;

/*
 * The HTTP transport of XFileDownload: one GET through XNetworkContext::networkManager(), resumed
 * with a "Range" header from the byte offset, at most 3 redirects.
 *
 * The offset and size of the file come from the reply: 200 is the whole file ("Content-Length",
 * 0 when absent), 206 the part named by "Content-Range", which must start at the requested
 * offset. A 416 whose complete length equals the requested offset means the file was already
 * complete and finishes with 0.
 *
 * finished() carries 0, -901 (aborted), -902 (unusable "Content-Range"), an HTTP status (other
 * 2xx than 200 and 206, 416, a status without network error) or the negated
 * QNetworkReply::NetworkError.
 *
 * Network thread only.
 */
class TORVEL_EXPORT XHttpDownloadProtocol : public XFileDownloadProtocol
{
    Q_OBJECT

public:
    explicit XHttpDownloadProtocol(QObject *parent = nullptr);
    ~XHttpDownloadProtocol() override;

    bool isRunning() const override;
    // Sizes the reply's receive buffer from the limit's rate (a null limit changes nothing).
    void setLimit(XDownloadLimit *limit) override;
    void start(const QUrl &url, qint64 offset) override;
    void abort() override;
    bool isCompleted() const override;
    QByteArray readAll() override;

    // The receive buffer for a rate in bytes per ms: 16 MiB without a rate, else about 1/30 s
    // of data, never below 4 KiB (0 would mean unlimited to the access manager).
    static qint64 readBufferSize(qint64 bytesPerMs);

private:
    std::unique_ptr<XHttpDownloadProtocolPrivate> const d;
};
