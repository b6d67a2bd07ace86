/*
 * Buffers analytics records in a file and uploads them in batches, so that records outlive a lost
 * network or a restart. post() appends a line to the file; upload() later renames that file, reads
 * its lines and lets uploadPendings() send them batch by batch. handleResult() either puts a
 * failed batch back or trims the renamed file to what remains, then schedules the next step. File,
 * pending lines and the batch in flight are touched by tasks of the dispatch object, which
 * therefore need no lock. One batch is in flight at a time.
 */
#include "xanalyticsqueue.h"

#include "xdispatch.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xnetworkcall.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <cmath>

namespace {

// Factor applied to every delay in this file; atomic because it can be set while another thread
// computes a delay.
std::atomic<double> delayScale{1.0};

// Names under which the owner's tasks are found again, to avoid scheduling a second one or to
// remove one.
const QString UploadTask = QStringLiteral("upload");
const QString PendingsTask = QStringLiteral("upload.pendings");
const QString WatchdogTask = QStringLiteral("upload.watchdog");

constexpr qint64 CycleDelayMs = 30000;
constexpr qint64 NextBatchDelayMs = 1000;
constexpr qint64 RetryDelayMs = 5000;
// A failing batch is sent up to six times, once and then five retries, unless upload() restarts
// the count in between.
constexpr int MaxRetries = 5;
// A batch without an answer by then is aborted and counts as failed: a reply that never
// finishes must not hold up the queue for good.
constexpr qint64 AnswerLimitMs = 120000;

} // namespace

class XAnalyticsQueuePrivate
{
public:
    QObject *owner = nullptr;
    QSharedPointer<XDispatch> dispatch;
    XAnalyticsQueue::Settings settings;
    XAnalyticsQueue::Hooks hooks;
    QString filePath;

    // Analytics thread only.
    QFile *file = nullptr;
    // Owns the batch requests, so that their results arrive on the analytics thread.
    QObject *receiver = nullptr;
    // The renamed file whose lines are being sent; empty while none is taken over.
    QString uploadPath;
    // Lines of the upload file still to be sent. The batch in flight is not among them; it returns
    // to the front if it fails.
    QList<QByteArray> pendingLines;
    int retryCount = 0;
    bool inFlight = false;
    QSharedPointer<XNetworkCall> call; // the batch in flight, until it is answered or aborted
    QElapsedTimer sentAt;

    // Without the hook the queue counts as inactive: records are still written but not uploaded.
    bool isActive() const { return hooks.isActive && hooks.isActive(); }
    static bool isAccessible() { return XNetworkContext::instance()->isAccessible(); }

    void write(const QByteArray &line)
    {
        // Opened on the first write and kept open until take() closes it to rename it. When
        // opening fails this record is dropped, and the next write tries again.
        if (!file->isOpen()) {
            const QString folder = QFileInfo(*file).absolutePath();
            if (!QDir(folder).exists())
                XS::makePath(folder);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
                qWarning().noquote()
                    << "[FAIL] can't open analytics file:" << QFileInfo(*file).absoluteFilePath();
                return;
            }
        }
        // Flushed after each line, so a record does not wait in the program's own buffer.
        if (file->write(line) != line.size() || !file->flush())
            qWarning().noquote() << "[FAIL] can't write analytics file:" << file->fileName();
    }

    // False when the upload file exists but cannot be read: it is kept for a later cycle.
    bool readUploadFile()
    {
        pendingLines.clear();
        QFile upload(uploadPath);
        // No file is not an error: it leaves no lines, and uploadPendings() then simply begins the
        // next cycle.
        if (!upload.exists())
            return true;
        if (!upload.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[FAIL] can't read analytics file:" << uploadPath;
            return false;
        }
        const QByteArray data = upload.readAll();
        if (upload.error() != QFileDevice::NoError) {
            qWarning().noquote() << "[FAIL] can't read analytics file:" << uploadPath;
            return false;
        }
        // The newline at the end yields one empty last piece, as a, b and an empty line for two
        // records. uploadPendings() filters such pieces out.
        pendingLines = data.split('\n');
        return true;
    }

    QList<QByteArray> takeBatch()
    {
        QList<QByteArray> batch;
        qint64 total = 0;
        while (!pendingLines.isEmpty() && batch.size() < settings.maxLines) {
            const qint64 size = pendingLines.constFirst().size();
            if (size > settings.maxBytes) {
                // It can never fit a batch: keeping it would hold up every record behind it.
                qWarning().noquote()
                    << "[FAIL] analytics record too long, dropped:" << size << "bytes";
                pendingLines.removeFirst();
                continue;
            }
            total += size;
            // The line that would pass the limit stays for the next batch. With maxBytes 10 and
            // lines of 4, 5 and 3 bytes the totals are 4, 9 and 12, so two lines are taken.
            if (total > settings.maxBytes)
                break;
            batch.append(pendingLines.takeFirst());
        }
        return batch;
    }

    void postPendings(qint64 ms, XAnalyticsQueue *queue)
    {
        // More than one such task may be waiting; uploadPendings() returns at once while a batch
        // is in flight.
        dispatch->postLater(owner, PendingsTask, XAnalyticsQueue::scaledDelay(ms),
            [queue] { queue->uploadPendings(); });
    }

    void removeUploadFile()
    {
        if (QFile::exists(uploadPath) && !QFile::remove(uploadPath))
            qWarning().noquote() << "[FAIL] can't remove analytics file:" << uploadPath;
        uploadPath.clear();
    }

    // Aborts the batch in flight once it has waited too long; until then looks again when it
    // would be due. The abort delivers a failure like any other.
    void checkAnswer()
    {
        if (!inFlight || !call)
            return;
        // With a scale of 1, a batch sent 45000 ms ago has 75000 ms left, and the next look is set
        // for then.
        const qint64 left = XAnalyticsQueue::scaledDelay(AnswerLimitMs) - sentAt.elapsed();
        if (left > 0) {
            dispatch->postUniqueLater(owner, WatchdogTask, left, [this] { checkAnswer(); });
            return;
        }
        qWarning().noquote() << "[FAIL] analytics upload got no answer, aborted";
        call->abort();
        // The batch still counts as in flight until handleResult() gets the failure; with no call
        // left, a further check does nothing.
        call.reset();
    }

    void handleResult(
        XAnalyticsQueue *queue, const QList<QByteArray> &batch, int code, const QString &message)
    {
        inFlight = false;
        call.reset();
        // The next batch starts a watchdog of its own.
        dispatch->remove(owner, WatchdogTask);
        if (code != 0) {
            qWarning().noquote() << settings.failureMessage
                    + QStringLiteral(" %1:%2").arg(code).arg(XLogger::excerpt(message));
            // Put back in front, which keeps the order of the records. After the last retry they
            // wait here until a later upload() starts a new round.
            pendingLines = batch + pendingLines;
            if (retryCount < MaxRetries) {
                ++retryCount;
                postPendings(RetryDelayMs, queue);
            }
            return;
        }
        retryCount = 0;
        if (!uploadPath.isEmpty()) {
            if (!pendingLines.isEmpty()) {
                QByteArray data;
                // Writes back just the unsent lines, so that a restart does not send the delivered
                // batch again.
                for (const QByteArray &line : std::as_const(pendingLines))
                    data += line + '\n';
                if (!XS::saveData(uploadPath, data))
                    qWarning().noquote() << "[FAIL] can't rewrite analytics file:" << uploadPath;
            } else {
                removeUploadFile();
            }
        }
        // Also used when nothing remains: uploadPendings() then starts the next cycle.
        postPendings(NextBatchDelayMs, queue);
    }
};

XAnalyticsQueue::XAnalyticsQueue(QObject *owner, const QSharedPointer<XDispatch> &dispatch,
    const Settings &settings, const Hooks &hooks)
    : d(new XAnalyticsQueuePrivate)
{
    d->owner = owner;
    d->dispatch = dispatch;
    d->settings = settings;
    d->hooks = hooks;
    d->filePath = XEnvironment::homeDirPath() + QLatin1Char('/') + settings.fileName;
    // Both objects are created in a dispatch task because a QObject belongs to the thread that
    // creates it, and they are used and deleted there.
    d->dispatch->sync(nullptr, [this] {
        d->file = new QFile(d->filePath);
        d->receiver = new QObject;
    });
}

XAnalyticsQueue::~XAnalyticsQueue()
{
    // On the analytics thread no task of the owner runs meanwhile; requests still in flight lose
    // their receiver and deliver nothing.
    d->dispatch->sync(nullptr, [this] {
        d->dispatch->remove(d->owner, QString());
        delete d->file;
        d->file = nullptr;
        delete d->receiver;
        d->receiver = nullptr;
    });
}

void XAnalyticsQueue::post(const QVariantMap &record)
{
    const QByteArray line = formatLine(record) + '\n';
    // Posted without the owner, so that dropping the owner's tasks does not drop a record still to
    // be written.
    d->dispatch->post(nullptr, QString(), [this, line] { d->write(line); });
    // An upload already scheduled keeps its time, so a steady flow of records cannot keep putting
    // it off.
    if (!d->dispatch->has(d->owner, UploadTask))
        uploadLater(CycleDelayMs);
}

void XAnalyticsQueue::uploadLater(qint64 ms)
{
    // The cycle ends here when inactive or offline. Records stay in the file, and the next post()
    // tries to start it again.
    if (!d->isActive() || !d->isAccessible())
        return;
    d->dispatch->postUniqueLater(d->owner, UploadTask, scaledDelay(ms), [this] { upload(); });
}

void XAnalyticsQueue::upload()
{
    if (!d->isActive() || !d->isAccessible())
        return;
    // The batch in flight schedules the next pass itself.
    if (d->inFlight) {
        // Its watchdog may have been dropped with the other tasks when the service stopped.
        d->checkAnswer();
        return;
    }
    // Lines left from a failed round go first; a new file is taken over once they are gone.
    if (d->pendingLines.isEmpty()) {
        d->uploadPath = take();
        if (d->uploadPath.isEmpty()) {
            uploadLater(CycleDelayMs);
            return;
        }
        if (!d->readUploadFile()) {
            // Forgets the path but leaves the file, which take() offers again in a later cycle.
            d->uploadPath.clear();
            uploadLater(CycleDelayMs);
            return;
        }
    }
    // Each regular pass grants the full number of retries again.
    d->retryCount = 0;
    uploadPendings();
}

void XAnalyticsQueue::uploadPendings()
{
    if (!d->isActive() || !d->isAccessible())
        return;
    if (d->inFlight)
        return;
    // Everything taken over has been dealt with, so the renamed file can go and the next cycle may
    // take the current one.
    if (d->pendingLines.isEmpty()) {
        if (!d->uploadPath.isEmpty())
            d->removeUploadFile();
        uploadLater(CycleDelayMs);
        return;
    }
    if (d->hooks.prepare)
        d->hooks.prepare();

    const QList<QByteArray> batch = d->takeBatch();
    QList<QByteArray> lines;
    for (const QByteArray &line : batch) {
        if (!line.isEmpty())
            lines.append(line);
    }
    const QSharedPointer<XNetworkCall> call
        = lines.isEmpty() ? QSharedPointer<XNetworkCall>() : d->hooks.makeRequest(lines);
    // No request results from a batch of empty lines, or when the hook returns none. The batch is
    // not put back, and the next pass goes on with what follows it.
    if (!call) {
        d->postPendings(NextBatchDelayMs, this);
        return;
    }
    // Marked before execution, so that an answer arriving at once finds the state it has to clear.
    d->inFlight = true;
    d->call = call;
    d->sentAt.start();
    call->setOwner(d->receiver);
    // The callback keeps its own copy of the batch, since the lines have left pendingLines and a
    // failure must restore them.
    call->execute(XNetworkCall::StatusCallback([this, batch](int code, const QString &message) {
        d->handleResult(this, batch, code, message);
    }));
    // Schedules the first look of the watchdog; if the answer has already come this does nothing.
    d->checkAnswer();
}

QString XAnalyticsQueue::take()
{
    // A renamed file still present, perhaps from an earlier run, is finished first, while new
    // records gather in the current file.
    const QString uploadPath = d->filePath + QLatin1String(".old");
    if (QFile::exists(uploadPath))
        return uploadPath;
    if (!QFile::exists(d->filePath))
        return QString();
    // Closed before renaming, since an open file would go on receiving records under its new name
    // or block the rename. write() opens a fresh one.
    if (d->file->isOpen())
        d->file->close();
    if (!QFile::rename(d->filePath, uploadPath))
        qWarning().noquote() << "[FAIL] can't take over analytics file:" << d->filePath;
    return uploadPath;
}

QString XAnalyticsQueue::filePath() const
{
    return d->filePath;
}

// Percent encoding removes the separators from keys and values, so one record is always one line:
// the key "a b" with the value "1&2" becomes a%20b=1%262. Pairs follow the key order of the map.
QByteArray XAnalyticsQueue::formatLine(const QVariantMap &record)
{
    QByteArray line;
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        if (!line.isEmpty())
            line += '&';
        line += QUrl::toPercentEncoding(it.key()) + '='
            + QUrl::toPercentEncoding(it.value().toString());
    }
    return line;
}

XAnalyticsQueue::LineItems XAnalyticsQueue::splitLine(const QByteArray &line)
{
    // Splits at the first equals sign and decodes nothing: a=1&b&c=x=y gives a with 1, b with an
    // empty value, and c with x=y.
    LineItems items;
    const QList<QByteArray> parts = line.split('&');
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf('=');
        if (equals < 0)
            items.append({part, QByteArray()});
        else
            items.append({part.left(equals), part.mid(equals + 1)});
    }
    return items;
}

QByteArray XAnalyticsQueue::joinLine(const LineItems &items)
{
    QByteArray line;
    for (const auto &item : items) {
        if (!line.isEmpty())
            line += '&';
        // Expects parts that are still encoded. A key that had no equals sign in splitLine() comes
        // back with one, b as b=.
        line += item.first + '=' + item.second;
    }
    return line;
}

void XAnalyticsQueue::setDelayScale(double scale)
{
    // Negative values and NaN become zero, which removes the delays.
    delayScale.store(scale > 0 ? scale : 0.0);
}

qint64 XAnalyticsQueue::scaledDelay(qint64 ms)
{
    // Rounded to whole milliseconds: 30000 ms at a scale of 0.01 gives 300.
    return qint64(std::llround(double(ms) * delayScale.load()));
}
