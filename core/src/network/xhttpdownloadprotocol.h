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
 * Memory: Qt keeps a reply's data within about two receive buffers (one in its HTTP thread, one
 * handed over), and readAll() passes Qt's blocks on without copying them. Qt applies the buffer
 * size only once its HTTP thread holds the request, so start() holds that thread while it queues
 * both: the size is in force from the first byte. It is not for the access manager's very first
 * request, which starts that thread (and must connect before any data comes), nor after a
 * redirect, which sends a new request without it: then it is set again when the headers arrive,
 * and what came before stays allowed in flight for that transfer.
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

    // The receive buffer for a rate in bytes per ms: 384 KiB without a rate, else about 1/30 s
    // of data, never below 4 KiB (0 would mean unlimited to the access manager).
    //
    // Without a rate, the size is the best of a sweep: 256 MiB from nginx on 127.0.0.1 into
    // /dev/shm, each size in a fresh process, medians of 9 runs in turn with `curl -o`, 3 to 6
    // passes, on 8 cores shared with builds (load 19 to 25):
    //
    //   buffer    throughput / curl   RSS growth     CPU s (curl 0.41-0.66)
    //   128 KiB   0.70-0.99           1.2-1.6 MiB    0.53-0.70
    //   256 KiB   1.14-1.45           1.8-2.7 MiB    0.36-0.49
    //   384 KiB   1.25-1.57           2.7-3.6 MiB    0.29-0.42
    //   512 KiB   0.73-1.57           3.2-4.0 MiB    0.30-0.81
    //   768 KiB   1.05-1.52           3.4-4.9 MiB    0.25-0.57
    //   1 MiB     0.97-1.59           5.1-7.7 MiB    0.30-0.63
    //   2 MiB     0.77-1.45           11-13 MiB      0.28-0.80
    //   16 MiB    0.33-0.54           59-73 MiB      0.74-1.51
    //
    // Smaller buffers cost a hand-over per block; from 512 KiB on, blocks are large enough for
    // the allocator to map and unmap them (thousands of page faults per file), and at 16 MiB they
    // no longer fit the caches.
    static qint64 readBufferSize(qint64 bytesPerMs);

private:
    std::unique_ptr<XHttpDownloadProtocolPrivate> const d;
};
