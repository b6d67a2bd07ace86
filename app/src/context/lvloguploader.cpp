/*
 * Runs a log upload as a chain of asynchronous steps: pack the logs, request an upload address,
 * send the archive, finish. The archive path and the log id travel through the captures of each
 * callback instead of being members, so the busy flag is the only state of a running upload. That
 * flag is set before the packing starts and cleared in finishUploadLog, where the failure branches
 * and the success branch meet. A new step therefore has to end there too, or later uploads stay
 * blocked.
 */
#include "lvloguploader.h"

#include "lvserverlocation.h"
#include "torvelcontext.h"
#include "xenvironment.h"
#include "xfileupload.h"
#include "xlogger.h"
#include "xplatform.h"
#include "xservercall.h"
#include "xserverurl.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QSharedPointer>

LvLogUploader::LvLogUploader(TorvelContext *context, QObject *parent)
    : QObject(parent), m_context(context)
{ }

LvLogUploader::~LvLogUploader() = default;

void LvLogUploader::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

bool LvLogUploader::uploadLogBusy() const
{
    return m_uploadLogBusy;
}

// The new value is stored before the signal, so a slot that reads uploadLogBusy() sees it. Setting
// the same value again emits nothing.
void LvLogUploader::setUploadLogBusy(bool busy)
{
    if (busy == m_uploadLogBusy)
        return;
    m_uploadLogBusy = busy;
    Q_EMIT uploadLogBusyChanged();
}

void LvLogUploader::uploadLog()
{
    if (m_uploadLogBusy)
        return;
    qDebug("[LvContext] uploadLog");
    // Set before the packing is started, so that a second call arriving meanwhile returns at the
    // check above.
    setUploadLogBusy(true);
    // The id is the MD5 of the device identifier as 32 upper-case hexadecimal digits. It stays the
    // same for a device and is also what uploadLogFinished reports.
    const QString logId = QString::fromLatin1(
        QCryptographicHash::hash(XPlatform::deviceIdentifier().toUtf8(), QCryptographicHash::Md5)
            .toHex()
            .toUpper());
    // Only minutes and seconds are added to the id: at 14:05:09 the name ends in `_0509.zip`.
    const QString name = QStringLiteral("%1_%2.zip")
                             .arg(logId,
                                 (m_clock ? m_clock() : QDateTime::currentDateTime())
                                     .time()
                                     .toString(QStringLiteral("mmss")));
    const QString path = QStringLiteral("%1/%2").arg(XEnvironment::homeDirPath(), name);
    // The packing reports on a pool thread; the rest belongs to the main thread, where the guard
    // is read (the uploader may be gone by then).
    const QPointer<LvLogUploader> self(this);
    XPlatform::takeLog(path, [self, path, logId](bool packed) {
        QMetaObject::invokeMethod(
            qApp,
            [self, packed, path, logId] {
                if (self)
                    self->onLogPacked(packed, path, logId);
            },
            Qt::QueuedConnection);
    });
}

void LvLogUploader::onLogPacked(bool packed, const QString &path, const QString &logId)
{
    const QFileInfo archive(path);
    // The reported result alone is not enough: the file must also be there, since its name and
    // size go into the request.
    if (!packed || !archive.exists()) {
        qWarning("Export log file fail");
        finishUploadLog(false, path, logId);
        return;
    }
    qDebug().noquote() << "[LvContext] log files compressed" << archive.fileName();

    auto call = QSharedPointer<XServerCall>::create(
        XServerUrl(QStringLiteral("apprequest.api"), QStringLiteral("log/upload/url"),
            QStringLiteral("POST"), 1, QStringLiteral("application/json")),
        this);
    call->setCallConvention(XServerCall::ConventionSha1Upper);
    call->setOption(QStringLiteral("project"), QStringLiteral("lumivane2"));
    call->setOption(QStringLiteral("site"),
        LvServerLocation::instance()->isWorldWide() ? QStringLiteral("ww") : QStringLiteral("cn"));
    call->setOption(QStringLiteral("unique_id"), logId);
    call->setOption(QStringLiteral("content_type"), QStringLiteral("application/zip"));
    call->setOption(QStringLiteral("log_file"), archive.fileName());
    // Whole units of 1024 bytes, rounded down: 1536 bytes are sent as 1.
    call->setOption(QStringLiteral("size"), archive.size() / 1024);
    call->execute(XNetworkCall::JsonCallback(
        [this, path, logId](int code, const QString &message, const QJsonObject &json) {
            // A reply without `upload_url` gives an empty address, which has no scheme and so ends
            // in the failure branch below.
            const QUrl url(json.value(QStringLiteral("upload_url")).toString());
            // The address comes from a reply: only an https one with a host gets the archive.
            if (code != 200 || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
                qWarning().noquote() << QStringLiteral("Request upload url fail: %1, %2")
                                            .arg(code)
                                            .arg(XLogger::excerpt(message));
                finishUploadLog(false, path, logId);
                return;
            }
            XFileUpload::upload(
                path, url, false, this, [this, path, logId](int error, const QString &reason) {
                    if (error != 0) {
                        qWarning().noquote() << QStringLiteral("Upload log file fail: %1, %2")
                                                    .arg(error)
                                                    .arg(XLogger::excerpt(reason));
                        finishUploadLog(false, path, logId);
                        return;
                    }
                    qDebug("[LvContext] log files uploaded");
                    finishUploadLog(true, path, logId);
                });
        }));
}

void LvLogUploader::finishUploadLog(bool success, const QString &path, const QString &logId)
{
    // The order matters to listeners: the archive is handed over for deletion first, then the
    // result is signalled, and the busy flag falls last. A slot called directly by
    // uploadLogFinished still finds the uploader busy, so an uploadLog() from there is ignored.
    m_context->urlFileDelete(QUrl::fromLocalFile(path));
    Q_EMIT uploadLogFinished(success, logId);
    setUploadLogBusy(false);
}
