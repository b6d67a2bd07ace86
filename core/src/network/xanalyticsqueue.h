#pragma once

#include "torvel_export.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;
class XDispatch;
class XNetworkCall;
class XAnalyticsQueuePrivate;

/*
 * The pending records of one analytics service and their upload cycle.
 *
 * A record becomes one line of the service's pending file in the home folder. A cycle takes the
 * file over by renaming it to "<file>.old", sends its lines in batches, one batch at a time, and
 * rewrites the taken-over file after every accepted batch, so records survive a failed upload, a
 * missing network and a restart. A failed batch is tried again up to 5 times, 5 s apart; a batch
 * without an answer after 2 minutes is aborted and counts as failed.
 *
 * Every step runs as a task of the service's dispatcher (the analytics thread) with the service
 * as owner, and so do the results of the batches: no new batch starts while one is in flight.
 */
class TORVEL_EXPORT XAnalyticsQueue
{
public:
    struct Settings
    {
        QString fileName; // in the home folder
        int maxLines = 10; // per batch
        qint64 maxBytes = 100000; // per batch, line feeds not counted
        QString failureMessage; // logged with the code and message of a failed batch
    };

    // Analytics thread. Whether the service takes and sends records now (any thread).
    using ActiveFunction = std::function<bool()>;
    // Analytics thread, before a batch is taken; may be empty.
    using PrepareFunction = std::function<void()>;
    // Analytics thread: the request of a batch, from its non-empty lines (at least one); null
    // when there is nothing to send. The queue sets the owner and executes it.
    using RequestFunction = std::function<QSharedPointer<XNetworkCall>(const QList<QByteArray> &)>;

    struct Hooks
    {
        ActiveFunction isActive;
        PrepareFunction prepare;
        RequestFunction makeRequest;
    };

    // Any thread; blocks until the pending-file object exists on the dispatcher's thread. The
    // owner (the service) must outlive the queue.
    XAnalyticsQueue(QObject *owner, const QSharedPointer<XDispatch> &dispatch,
        const Settings &settings, const Hooks &hooks);
    // Any thread but the dispatcher's: runs the appends already due, then drops the owner's
    // tasks and closes the pending file on the dispatcher's thread.
    ~XAnalyticsQueue();

    XAnalyticsQueue(const XAnalyticsQueue &) = delete;
    XAnalyticsQueue &operator=(const XAnalyticsQueue &) = delete;

    // Any thread: appends the record to the pending file and makes sure a cycle is scheduled.
    void post(const QVariantMap &record);
    // Any thread: schedules the start of a cycle, replacing one already scheduled; nothing while
    // the service is inactive or the network is not accessible.
    void uploadLater(qint64 ms);
    // Analytics thread: starts a cycle.
    void upload();
    // Analytics thread: sends one batch.
    void uploadPendings();
    // Analytics thread: the upload file, after moving the pending file there when there is none;
    // empty when there is nothing to take.
    QString take();

    // The pending file's path. Any thread.
    QString filePath() const;

    // One record as a pending line (without its line feed): the entries in key order, keys and
    // values percent-encoded from UTF-8 except letters, digits, "-", ".", "_" and "~".
    static QByteArray formatLine(const QVariantMap &record);
    // The items of a line as (key, value), both still percent-encoded, in line order.
    using LineItems = QList<QPair<QByteArray, QByteArray>>;
    static LineItems splitLine(const QByteArray &line);
    static QByteArray joinLine(const LineItems &items);

    // Multiplies every delay of the cycle (tests shorten them). Any thread.
    static void setDelayScale(double scale);
    static qint64 scaledDelay(qint64 ms);

private:
    std::unique_ptr<XAnalyticsQueuePrivate> const d;
};
