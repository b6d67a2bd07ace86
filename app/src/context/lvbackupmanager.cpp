/*
 * Sends the settings of the monitors to the account server as one JSON backup, fetches the stored
 * backups, imports chosen data back into the models and runs an upload twice a day. A transfer
 * sets its busy flag and executes one call, whose callback emits the outcome and clears the flag;
 * upload and download have separate flags and may overlap. Both move the last backup time through
 * setLastBackupDateTime. The schedule is a single named dispatcher task: readSettings or
 * setAutoBackup queues it, and a run queues the next.
 */
#include "lvbackupmanager.h"

#include "lvauth.h"
#include "lvdatacollection.h"
#include "lvmonitormodel.h"
#include "torvelcontext.h"
#include "xdispatch.h"
#include "xlogger.h"
#include "xs.h"
#include "xservercall.h"
#include "xserverurl.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSharedPointer>
#include <QVariantMap>

namespace {

const QString AutoBackupTask = QStringLiteral("tryAutoBackup");
const QString LastBackupKey = QStringLiteral("backup/LastBackupDateTime");

QSharedPointer<XServerCall> backupCall(const QString &path, const QString &method, QObject *owner)
{
    auto call
        = QSharedPointer<XServerCall>::create(XServerUrl(QStringLiteral("login.api"), path, method,
                                                  1, QStringLiteral("application/json")),
            owner);
    call->setCallConvention(XServerCall::ConventionSha256);
    return call;
}

struct RestorePair
{
    LvMonitorModel *model;
    QJsonObject data;
};

// The pairs of a restore, each element of the list read whole before anything is imported: an
// import replaces the monitor's stored settings, so data of the wrong shape (a list where the
// settings object belongs, nothing at all) would erase them. Elements without a monitor model
// are skipped. False, with the reason in `error`, when the data of any monitor is not of the
// right shape.
bool readRestorePairs(const QVariantList &array, QList<RestorePair> *pairs, QString *error)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        // An element that is no map becomes an empty one, finds no model and is skipped like any
        // other without a monitor.
        const QVariantMap pair = array.at(i).toMap();
        auto *model = qobject_cast<LvMonitorModel *>(
            pair.value(QStringLiteral("model")).value<QObject *>());
        if (!model)
            continue;
        // QML hands a map; native callers may hand the JSON object itself.
        const QVariant target = pair.value(QStringLiteral("targetData"));
        // The exact type is compared because toJsonObject and toMap turn a wrong type into an
        // empty object without complaint, which would then be imported as the settings.
        const QMetaType type = target.metaType();
        QJsonObject data;
        if (type == QMetaType::fromType<QJsonObject>()) {
            data = target.toJsonObject();
        } else if (type == QMetaType::fromType<QVariantMap>()
            || type == QMetaType::fromType<QVariantHash>()) {
            data = QJsonObject::fromVariantMap(target.toMap());
        } else {
            *error = QStringLiteral("the data of element %1 is not an object").arg(i);
            // `pairs` keeps the elements read before the bad one; the caller must drop them when
            // the answer is false.
            return false;
        }
        for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
            if (it.key().isEmpty()) {
                *error = QStringLiteral("the data of element %1 holds an empty key").arg(i);
                return false;
            }
        }
        pairs->append({model, data});
    }
    return true;
}

} // namespace

LvBackupManager::LvBackupManager(TorvelContext *settings, MonitorList monitors, QObject *parent)
    : QObject(parent), m_settings(settings), m_monitors(std::move(monitors))
{ }

LvBackupManager::~LvBackupManager() = default;

void LvBackupManager::readSettings()
{
    // The member's own value is the default, so a missing key leaves automatic backup as it was;
    // the flag has to be read before the schedule is set up from it.
    m_autoBackup = m_settings->setting(QStringLiteral("backup/AutoBackup"), m_autoBackup).toBool();
    m_lastBackupDateTime = m_settings->setting(LastBackupKey).toDateTime();
    setupNextAutoBackup();
}

bool LvBackupManager::autoBackup() const
{
    return m_autoBackup;
}

void LvBackupManager::setAutoBackup(bool on)
{
    if (on == m_autoBackup)
        return;
    qDebug("[LvContext] setAutoBackup: %s", on ? "true" : "false");
    m_autoBackup = on;
    m_settings->setSetting(QStringLiteral("backup/AutoBackup"), on);
    setupNextAutoBackup();
    Q_EMIT autoBackupChanged();
    LvDataCollection::instance()->fireOnOffEvent({}, LvDataCollection::ACT_AUTO_BACKUP, on,
        QDateTime(), LvDataCollection::SOURCE_USER, {}, false);
}

QDateTime LvBackupManager::lastBackupDateTime() const
{
    return m_lastBackupDateTime;
}

void LvBackupManager::setLastBackupDateTime(const QDateTime &time)
{
    // Two invalid times compare equal, so clearing an already cleared time neither touches the
    // settings nor signals.
    if (time == m_lastBackupDateTime)
        return;
    m_lastBackupDateTime = time;
    if (time.isValid())
        m_settings->setSetting(LastBackupKey, time);
    else
        m_settings->removeSetting(LastBackupKey);
    Q_EMIT lastBackupDateTimeChanged();
}

bool LvBackupManager::uploadBackupBusy() const
{
    return m_uploadBackupBusy;
}

void LvBackupManager::setUploadBackupBusy(bool busy)
{
    if (busy == m_uploadBackupBusy)
        return;
    m_uploadBackupBusy = busy;
    Q_EMIT uploadBackupBusyChanged();
}

bool LvBackupManager::downloadBackupBusy() const
{
    return m_downloadBackupBusy;
}

void LvBackupManager::setDownloadBackupBusy(bool busy)
{
    if (busy == m_downloadBackupBusy)
        return;
    m_downloadBackupBusy = busy;
    Q_EMIT downloadBackupBusyChanged();
}

QDateTime LvBackupManager::getBackupDateTime(const QJsonObject &record)
{
    // The server sends microseconds; the format reads milliseconds.
    QString text = record.value(QStringLiteral("backup_at")).toString();
    // The last four characters are three digits and the zone letter, and only the digits go:
    // 07:08:09.123456Z becomes 07:08:09.123Z, cut and not rounded. Text shorter than that is left
    // alone and fails to parse.
    if (text.size() >= 4)
        text.remove(text.size() - 4, 3);
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzt"));
}

void LvBackupManager::uploadBackup(bool autoUpload, const QString &fileName, int overrideId)
{
    if (m_uploadBackupBusy)
        return;
    // Without an account the server would get member 0: nothing to send.
    const int memberId = LvAuth::instance()->memberId();
    if (memberId == 0) {
        qWarning("[LvContext] upload backup without a member id");
        Q_EMIT uploadBackupFailed();
        return;
    }
    // Set before the call is executed, so a second upload is refused from here until the callback
    // has run.
    setUploadBackupBusy(true);

    auto call = backupCall(QStringLiteral("backup"), QStringLiteral("POST"), this);
    call->setOption(QStringLiteral("member_id"), memberId);
    call->setOption(QStringLiteral("name"), fileName);
    if (overrideId > 0)
        call->setOption(QStringLiteral("cover_id"), overrideId);
    call->setOption(
        QStringLiteral("type"), autoUpload ? QStringLiteral("auto") : QStringLiteral("manual"));
    QJsonArray settings;
    // The list is asked for at each upload, so the backup holds the models of the moment, in list
    // order.
    for (const LvMonitorModel *model : m_monitors())
        settings.append(model->exportMonitorSettings());
    // The array travels as a string of compact JSON inside the request, not as a nested array.
    call->setOption(QStringLiteral("setting"),
        QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)));

    qDebug().noquote() << "[LvContext] upload backup ready" << fileName;
    call->execute(XNetworkCall::JsonCallback(
        [this](int code, const QString &message, const QJsonObject &json) {
            // The limit is met: the last backup time stays, and the receiver gets the stored
            // manual backups, one of which can be named as `overrideId`.
            if (code == 202) {
                qWarning("[LvContext] maximum amount of backup met");
                Q_EMIT uploadBackupNeedReplacement(
                    json.value(QStringLiteral("manual_backup_list")).toArray());
            } else if (code == 200) {
                // The time comes from the server's reply, not from the local clock, and is in
                // place before the success signal.
                setLastBackupDateTime(getBackupDateTime(json));
                qDebug("[LvContext] backup files uploaded");
                Q_EMIT uploadBackupSuccess();
            } else {
                qWarning().noquote() << QStringLiteral("Upload backup fail: %1, %2")
                                            .arg(code)
                                            .arg(XLogger::excerpt(message));
                Q_EMIT uploadBackupFailed();
            }
            // Cleared after the outcome signal: a directly connected slot still finds the upload
            // busy, and an uploadBackup called from it returns at once.
            setUploadBackupBusy(false);
        }));
}

void LvBackupManager::downloadBackup()
{
    if (m_downloadBackupBusy)
        return;
    const int memberId = LvAuth::instance()->memberId();
    if (memberId == 0) {
        qWarning("[LvContext] download backup without a member id");
        Q_EMIT downloadBackupFailed();
        return;
    }
    setDownloadBackupBusy(true);
    auto call = backupCall(QStringLiteral("backup/%1").arg(memberId), QStringLiteral("GET"), this);
    qDebug("[LvContext] downloadBackup");
    call->execute(XNetworkCall::JsonCallback(
        [this](int code, const QString &message, const QJsonObject &json) {
            if (code == 200) {
                qDebug("[LvContext] backup files downloaded");
                const QJsonArray list = json.value(QStringLiteral("list")).toArray();
                // The search starts from the known time, so the result never moves back: with
                // 10:00 known and records of 09:00, an unreadable one and 12:00, it becomes 12:00;
                // with 09:00 alone it stays 10:00.
                QDateTime latest = m_lastBackupDateTime;
                for (const QJsonValue &record : list) {
                    const QDateTime time = getBackupDateTime(record.toObject());
                    if (time.isValid() && (!latest.isValid() || time > latest))
                        latest = time;
                }
                setLastBackupDateTime(latest);
                Q_EMIT downloadBackupSuccess(list);
            } else {
                qWarning().noquote() << QStringLiteral("Download backup fail: %1, %2")
                                            .arg(code)
                                            .arg(XLogger::excerpt(message));
                Q_EMIT downloadBackupFailed();
            }
            setDownloadBackupBusy(false);
        }));
}

bool LvBackupManager::applyBackup(const QVariantList &array)
{
    // An empty list counts as restored but fires no event.
    if (array.isEmpty())
        return true;
    qDebug("[LvContext] applyBackup");
    QList<RestorePair> pairs;
    QString error;
    if (!readRestorePairs(array, &pairs, &error)) {
        qWarning().noquote() << "[LvContext] backup refused, nothing restored:" << error;
        return false;
    }
    for (const RestorePair &pair : std::as_const(pairs)) {
        qDebug().noquote() << "[LvContext] apply backup on model" << pair.model->modelName();
        // The settings come from the backup server: the log holds them cut.
        qDebug().noquote() << "LvContext backup contents:"
                           << XLogger::excerptUtf8(XS::toByteArray(pair.data));
        pair.model->importMonitorSettings(pair.data);
    }
    LvDataCollection::instance()->fireCustomEvent(LvDataCollection::ACT_RESTORE_BACKUP);
    return true;
}

QDateTime LvBackupManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

// Moves no task already queued: setupNextAutoBackup has to be called for the new clock to count.
void LvBackupManager::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime LvBackupManager::nextAutoBackupTime() const
{
    // The member outlives a task that has run, so the dispatcher decides whether the time still
    // counts.
    return m_settings->dispatch()->has(const_cast<LvBackupManager *>(this), AutoBackupTask)
        ? m_nextAutoBackup
        : QDateTime();
}

void LvBackupManager::setupNextAutoBackup()
{
    if (!m_autoBackup) {
        m_settings->dispatch()->remove(this, AutoBackupTask);
        m_nextAutoBackup = QDateTime();
        return;
    }
    // Read once, so date, hour and distance belong to the same instant.
    const QDateTime current = now();
    const QDate today = current.date();
    // The due time lies strictly ahead: 00:00 and 11:59 give noon of the same day, 12:00 and 23:59
    // give the next midnight. At 11:30 the distance handed to the dispatcher is 1,800,000 ms.
    const QDateTime due = current.time().hour() <= 11 ? QDateTime(today, QTime(12, 0))
                                                      : QDateTime(today.addDays(1), QTime(0, 0));
    m_nextAutoBackup = due;
    // The context's clock may stand apart from the real one: keep the distance to the due time.
    m_settings->dispatch()->postUniqueAtTime(this, AutoBackupTask,
        QDateTime::currentDateTime().addMSecs(current.msecsTo(due)), [this] { tryAutoBackup(); });
}

// The runs at midnight and at noon of one day share a name, as it holds only the date. The next
// run is queued whatever uploadBackup did, so a busy upload or a missing account does not end the
// schedule.
void LvBackupManager::tryAutoBackup()
{
    uploadBackup(true,
        QStringLiteral("autoBackup-%1").arg(now().date().toString(QStringLiteral("yyyyMMdd"))), -1);
    setupNextAutoBackup();
}
