// Backup and restore of the monitors' settings: a loopback HTTPS server plays the account
// service, simulated monitors give the settings, a stored account gives member id 42. The manager
// works on a context's settings and dispatcher; membership goes through the context.
#include "lvbackupmanager.h"
#include "lvcontext.h"

#include "servicetesting.h"
#include "lvauth.h"
#include "lvdatacollection.h"
#include "lvmonitormodel.h"
#include "lvserverlocation.h"
#include "lvstartup.h"
#include "testcertificates.h"
#include "testserver.h"
#include "torvelanalytics.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xnetworkcall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// The upload names the member in its JSON body, the download in the path, so the 42 here must stay
// equal to the member id that init() stores. With another id the prepared download reply would
// never be asked for.
const QString UploadPath = QStringLiteral("/login/v1/backup");
const QString DownloadPath = QStringLiteral("/login/v1/backup/42");

// The callers test the returned pointer with QVERIFY before using it, so a context that could not
// be built ends the test there instead of crashing it.
std::unique_ptr<LvContext> makeContext(const char *fixture)
{
    return ServiceTesting::makeContext(fixture, true);
}

// Writes the account straight into the settings. A negative id leaves the whole "auth" group
// absent, which LvAuth then reports as member id 0.
void storeAccount(int memberId)
{
    // The singleton goes before the settings change, so that the next instance() call finds the
    // account as it is written here and not one it read earlier.
    delete LvAuth::instance();
    QSettings settings;
    settings.remove(QStringLiteral("auth"));
    if (memberId >= 0) {
        settings.setValue(QStringLiteral("auth/loginType"), 0);
        settings.setValue(QStringLiteral("auth/userId"), QStringLiteral("u-1"));
        settings.setValue(QStringLiteral("auth/memberId"), memberId);
    }
    settings.sync();
}

// The texts end in Z, so the result is in UTC and compares by instant with times of another zone.
// ISODateWithMs keeps the fraction: "07:08:09.123Z" gives 123 ms.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

} // namespace

// The tests build their own context and manager, but share the two servers, the settings store,
// the captured log and the list of analytics actions. init() resets that shared state between
// rows, except for m_other, which the test that uses it clears itself.
class TestLvBackupManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void uploadBackup_data();
    void uploadBackup();
    void noMemberIdSendsNothing();
    void getBackupDateTime_data();
    void getBackupDateTime();
    void downloadBackup_data();
    void downloadBackup();
    void applyBackup_data();
    void applyBackup();
    void logLines_data();
    void logLines();
    void restoredBackupIsCutInTheLog();
    void restoreRefused_data();
    void restoreRefused();
    void autoBackupSchedule_data();
    void autoBackupSchedule();
    void autoBackupRuns_data();
    void autoBackupRuns();
    void membership();
    void misbehavingService_data();
    void misbehavingService();

private:
    // The analytics actions fired before this call.
    QStringList takeActions();
    // Lets the tasks of the context's dispatcher that fall due until `time` run.
    void drainUntil(LvContext *context, const QDateTime &time);

    TestCertificates m_certificates;
    TestServer m_server;
    // Stands for the place a redirect points to. A request that arrives here means that a call
    // left its own origin.
    TestServer m_other; // another origin
    // Entries have the form "action/e_n" in order of arrival, and takeActions() empties the list.
    QStringList m_actions;
};

void TestLvBackupManager::initTestCase()
{
    QVERIFY(ServiceTesting::initialize(m_certificates, m_server));
    // The address exists only once initialize() has started the server. The value is shared by the
    // whole process, so the test that points it at a stopped server has to set it back.
    XEnvironment::varRef(QStringLiteral("login.api"))
        = m_server.url(QStringLiteral("/login/")).toString();
    const TestCertificates::Identity identity = m_certificates.identity(TestCertificates::Valid);
    // With a valid certificate the second origin could complete a TLS connection, so a redirect
    // that was followed would show up as a request here and not be hidden by a failed handshake.
    QVERIFY(m_other.startTls(identity.certificate, identity.key, identity.chain));

    // Analytics on: events reach the hub at once.
    LvDataCollection::instance()->setActive(true);
    // The event name property follows the action after a slash. An event without that property
    // still gets the slash, so a restore is recorded as its action text plus "/", and switching
    // the automatic backup on as its action text plus "/on".
    connect(TorvelAnalytics::instance(), &TorvelAnalytics::eventFired, this,
        [this](const QString &, const QString &action, const QString &, const QDateTime &,
            const QVariantMap &props) {
            m_actions.append(action + u'/' + props.value(QStringLiteral("e_n")).toString());
        });
}

// Qt Test runs this before each data row too, not just before each test function, so one row
// cannot see the requests, stored backup times or log lines of the row before.
void TestLvBackupManager::init()
{
    storeAccount(42);
    QCOMPARE(LvAuth::instance()->memberId(), 42);
    m_server.clearResponses();
    m_server.clearRequests();
    // Removes the whole group, both the last backup time and the automatic backup switch, since a
    // new manager works on the same settings store.
    QSettings().remove(QStringLiteral("backup"));
    LogCapture::clear();
    // Comes last and drops its result: it waits until events still on their way have arrived, so
    // that they are not counted for the coming test.
    takeActions();
}

// Events arrive through a signal, possibly later than the call that fired them. A marker event is
// fired last and awaited while the event loop runs; once it is the newest entry, the earlier
// events are in the list before it.
QStringList TestLvBackupManager::takeActions()
{
    LvDataCollection::instance()->fireCustomEvent(
        LvDataCollection::ACT_UNKNOWN, QStringLiteral("marker"));
    const bool arrived = QTest::qWaitFor(
        [&] { return !m_actions.isEmpty() && m_actions.last().endsWith(u"/marker"); }, 10000);
    // An empty list would look like "no events fired", so a missing marker gives a text instead,
    // which no expected list holds.
    if (!arrived)
        return {QStringLiteral("the marker event never arrived")};
    // Leaves out the marker itself: of "a/on", "a/off", "x/marker" the first two are returned.
    QStringList actions = m_actions.mid(0, m_actions.size() - 1);
    m_actions.clear();
    return actions;
}

// Posts a task of its own to the same dispatcher at the given time and waits until it has run;
// work due earlier on that dispatcher comes before it. The time is real time, not the time of a
// manager's replaced clock.
void TestLvBackupManager::drainUntil(LvContext *context, const QDateTime &time)
{
    bool done = false;
    context->dispatch()->postAtTime(
        context, QStringLiteral("test.drain"), time, [&done] { done = true; });
    // The flag is a local that the task writes through a reference, so the helper has to wait for
    // the task and cannot just post it.
    QTRY_VERIFY(done);
}

void TestLvBackupManager::uploadBackup_data()
{
    // The "result" column names the signal expected: "success", "failed" or "replace". "warning"
    // is a piece of text the log must contain, and an empty one is not looked for.
    QTest::addColumn<QByteArray>("fixture");
    QTest::addColumn<int>("overrideId");
    QTest::addColumn<TestServer::Response>("reply");
    QTest::addColumn<bool>("serverStopped");
    QTest::addColumn<QVariant>("coverId"); // null: no "cover_id"
    QTest::addColumn<QString>("result");
    QTest::addColumn<QDateTime>("backupTime");
    QTest::addColumn<QString>("warning");

    const QByteArray two("monitors_same_model.json");
    // The reply carries microseconds, while QDateTime holds milliseconds: .123456 is expected back
    // as .123.
    QTest::newRow("default override, two monitors: time taken from the reply")
        << two << -1
        << TestServer::json(R"({"result_code": 200, "backup_at": "2024-05-06T07:08:09.123456Z"})")
        << false << QVariant() << QStringLiteral("success") << utc("2024-05-06T07:08:09.123Z")
        << QString();
    // Neither -1 nor 0 names a record to replace, so the request must leave the key out instead of
    // sending the number. Success without a time also replaces the stored time with none.
    QTest::newRow("override 0 sends no cover_id; a reply without time clears it")
        << two << 0 << TestServer::json(R"({"result_code": 200})") << false << QVariant()
        << QStringLiteral("success") << QDateTime() << QString();
    // Code 202 is neither success nor failure: the upload was not stored, the caller gets the
    // existing backups to choose from, and the last backup time stays.
    QTest::newRow("override 7 replaces record 7; limit met: the list handed on")
        << two << 7
        << TestServer::json(
               R"({"result_code": 202, "manual_backup_list": [{"id": "3", "name": "a"}]})")
        << false << QVariant(7) << QStringLiteral("replace") << QDateTime()
        << QStringLiteral("[LvContext] maximum amount of backup met");
    // The log line is built from the result code and the message of the reply, here 500 and
    // "broken".
    QTest::newRow("no monitors: an empty list; server error")
        << QByteArray("monitors_none.json") << -1
        << TestServer::json(R"({"result_code": 500, "message": "broken"})") << false << QVariant()
        << QStringLiteral("failed") << QDateTime()
        << QStringLiteral("Upload backup fail: 500, broken");
    // Wrong types: an unreadable result code is a failure; an unreadable time on success is no
    // time, as an absent one.
    QTest::newRow("result code of a wrong type: failure")
        << two << -1
        << TestServer::json(R"({"result_code": "ok", "backup_at": "2024-05-06T07:08:09.123456Z"})")
        << false << QVariant() << QStringLiteral("failed") << QDateTime()
        << QStringLiteral("Upload backup fail: -1,");
    // The number reads like a date but is not text, so it must not be turned into one. The upload
    // itself still counts as stored.
    QTest::newRow("time of a wrong type: cleared")
        << two << -1 << TestServer::json(R"({"result_code": 200, "backup_at": 20240506})") << false
        << QVariant() << QStringLiteral("success") << QDateTime() << QString();
    // Only the minus sign is matched, because the test fixes no particular network error code,
    // just that it is negative and so apart from the service's own codes.
    QTest::newRow("server gone: failure")
        << two << -1 << TestServer::Response() << true << QVariant() << QStringLiteral("failed")
        << QDateTime() << QStringLiteral("Upload backup fail: -");
}

// Runs one upload to its end and checks three sides of it: the signal and busy flag, the time kept
// in the manager and in the settings, and the request the server received.
void TestLvBackupManager::uploadBackup()
{
    QFETCH(QByteArray, fixture);
    QFETCH(int, overrideId);
    QFETCH(TestServer::Response, reply);
    QFETCH(bool, serverStopped);
    QFETCH(QVariant, coverId);
    QFETCH(QString, result);
    QFETCH(QDateTime, backupTime);
    QFETCH(QString, warning);

    const std::unique_ptr<LvContext> context = makeContext(fixture.constData());
    QVERIFY(context);
    // The manager asks for the monitors through this function and holds a plain pointer to the
    // context. The context is declared first and therefore destroyed last.
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    // A stored time that every outcome but success keeps.
    const QDateTime before = utc("2023-01-02T03:04:05.000Z");
    backup.setLastBackupDateTime(before);

    // Starting the server first yields a real port, and the address has to be read while it runs.
    // After stop() nothing answers there, so the connection fails.
    TestServer gone;
    if (serverStopped) {
        QVERIFY(gone.start());
        XEnvironment::varRef(QStringLiteral("login.api"))
            = gone.url(QStringLiteral("/login/")).toString();
        gone.stop();
    } else {
        m_server.setResponse(UploadPath, reply);
    }

    QStringList results;
    QJsonArray handedOn;
    // The busy state is noted while the signal is being delivered, because afterwards it can no
    // longer be seen. The test expects the flag to be still set at that moment.
    auto record = [&](const QString &name) {
        results << name + (backup.uploadBackupBusy() ? u":busy" : u":idle");
    };
    connect(&backup, &LvBackupManager::uploadBackupSuccess, this,
        [&] { record(QStringLiteral("success")); });
    connect(&backup, &LvBackupManager::uploadBackupFailed, this,
        [&] { record(QStringLiteral("failed")); });
    connect(
        &backup, &LvBackupManager::uploadBackupNeedReplacement, this, [&](const QJsonArray &list) {
            handedOn = list;
            record(QStringLiteral("replace"));
        });

    backup.uploadBackup(false, QStringLiteral("backup-20240506"), overrideId);
    QVERIFY(backup.uploadBackupBusy());
    // A second call while the first runs is dropped.
    backup.uploadBackup(true, QStringLiteral("other"), 9);
    // Exactly one result may come, whichever of the three signals it is; the dropped call must not
    // report one of its own.
    QTRY_COMPARE(results.size(), 1);
    XEnvironment::varRef(QStringLiteral("login.api"))
        = m_server.url(QStringLiteral("/login/")).toString();

    // The flag is part of the text, as in "success:busy", so a manager that cleared it before
    // emitting the signal fails here, and one that never cleared it fails on the next line.
    QCOMPARE(results.constFirst(), result + QStringLiteral(":busy"));
    QVERIFY(!backup.uploadBackupBusy());
    if (!warning.isEmpty())
        QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));
    if (result == QLatin1String("replace"))
        QCOMPARE(handedOn.size(), 1);
    if (result == QLatin1String("success")) {
        QCOMPARE(backup.lastBackupDateTime(), backupTime);
        QCOMPARE(QSettings().value(QStringLiteral("backup/LastBackupDateTime")).toDateTime(),
            backupTime);
        // A cleared time has to remove the key. Reading a missing key gives an invalid time as
        // well, so the comparison above could not tell a removed key from one left behind with an
        // empty value.
        QCOMPARE(QSettings().contains(QStringLiteral("backup/LastBackupDateTime")),
            backupTime.isValid());
    } else {
        QCOMPARE(backup.lastBackupDateTime(), before);
    }
    // No server saw the request in this row, so there is nothing to check below.
    if (serverStopped)
        return;

    const QList<TestServer::Request> requests = ServiceTesting::requestsTo(m_server, UploadPath);
    // One request with the first call's name shows that the second call, made with "other" and 9,
    // was neither sent nor mixed into the first.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.constFirst().method, QByteArray("POST"));
    const QJsonObject body = QJsonDocument::fromJson(requests.constFirst().body).object();
    QCOMPARE(body.value(QStringLiteral("member_id")).toInt(), 42);
    QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("backup-20240506"));
    QCOMPARE(body.value(QStringLiteral("type")).toString(), QStringLiteral("manual"));
    QCOMPARE(body.contains(QStringLiteral("cover_id")), !coverId.isNull());
    // The id goes out as a JSON number: toInt() on text would give 0 and not match 7.
    if (!coverId.isNull())
        QCOMPARE(body.value(QStringLiteral("cover_id")).toInt(), coverId.toInt());

    // "setting" is text: the models' exports in list order.
    const QJsonValue setting = body.value(QStringLiteral("setting"));
    QVERIFY(setting.isString());
    const QList<LvMonitorModel *> models = context->monitorList();
    if (models.isEmpty()) {
        // Without monitors the key is still sent and holds an empty list as text, neither null nor
        // an empty string.
        QCOMPARE(setting.toString(), QStringLiteral("[]"));
        return;
    }
    // The list is JSON inside a JSON string, so it takes a second parse after the body's own.
    const QJsonArray settings = QJsonDocument::fromJson(setting.toString().toUtf8()).array();
    QCOMPARE(settings.size(), 2);
    // Both monitors are of model KX53N, so only the serial number shows that the order of the list
    // was kept.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject element = settings.at(i).toObject();
        QCOMPARE(
            element.value(QStringLiteral("serialNumber")).toString(), models.at(i)->serialNumber());
        QCOMPARE(element.value(QStringLiteral("modelName")).toString(), QStringLiteral("KX53N"));
        QVERIFY(element.contains(QStringLiteral("nickName")));
        QVERIFY(element.value(QStringLiteral("data")).isObject());
    }
    // A line break would mean that the indented form was sent; the text has to be compact JSON.
    QVERIFY(!setting.toString().contains(u'\n'));
}

// The counts are read right after the calls, without running the event loop: with no member id
// both calls must emit their failure before they return, and leave no busy flag that would block
// the next call.
void TestLvBackupManager::noMemberIdSendsNothing()
{
    // The account group gone while the membership still says logged in.
    storeAccount(-1);
    // A missing id reads as 0 and not as -1, so the manager has to treat 0 as "no member".
    QCOMPARE(LvAuth::instance()->memberId(), 0);
    const std::unique_ptr<LvContext> context = makeContext("monitors_none.json");
    QVERIFY(context);
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    QSignalSpy uploadFailed(&backup, &LvBackupManager::uploadBackupFailed);
    QSignalSpy downloadFailed(&backup, &LvBackupManager::downloadBackupFailed);

    backup.uploadBackup(false, QStringLiteral("backup-x"));
    backup.downloadBackup();
    QCOMPARE(uploadFailed.count(), 1);
    QCOMPARE(downloadFailed.count(), 1);
    QVERIFY(!backup.uploadBackupBusy());
    QVERIFY(!backup.downloadBackupBusy());
    QCOMPARE(LogCapture::count(QStringLiteral("without a member id")), 2);

    // With the account back, the next call is the only request the server sees.
    storeAccount(42);
    m_server.setResponse(DownloadPath, TestServer::json(R"({"result_code": 200, "list": []})"));
    QSignalSpy downloaded(&backup, &LvBackupManager::downloadBackupSuccess);
    backup.downloadBackup();
    QVERIFY(downloaded.wait(30000));
    // init() cleared the requests, so a count of 1 also covers the two refused calls: neither was
    // held back and sent once the account returned.
    QCOMPARE(m_server.requestCount(), 1);
    QCOMPARE(m_server.lastRequest().path, DownloadPath.toUtf8());
}

// An invalid "expected" time stands for "no time". Only a text with both date and time, such as
// the first row's, may give one.
void TestLvBackupManager::getBackupDateTime_data()
{
    QTest::addColumn<QJsonValue>("backupAt");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("six fractional digits and a zone letter") << QJsonValue(
        QStringLiteral("2024-05-06T07:08:09.123456Z")) << utc("2024-05-06T07:08:09.123Z");
    // Qt's own ISO parser would take this as midnight of that day, but a backup without a time of
    // day must not get an invented one.
    QTest::newRow("a date alone") << QJsonValue(QStringLiteral("2024-05-06")) << QDateTime();
    // The undefined value tells the test to leave the key out altogether; inserting null would be
    // a different case.
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QDateTime();
    QTest::newRow("a number") << QJsonValue(20240506) << QDateTime();
    QTest::newRow("too short to cut") << QJsonValue(QStringLiteral("Z")) << QDateTime();
}

void TestLvBackupManager::getBackupDateTime()
{
    QFETCH(QJsonValue, backupAt);
    QFETCH(QDateTime, expected);

    QJsonObject record;
    if (!backupAt.isUndefined())
        record.insert(QStringLiteral("backup_at"), backupAt);
    const QDateTime time = LvBackupManager::getBackupDateTime(record);
    QCOMPARE(time.isValid(), expected.isValid());
    if (expected.isValid()) {
        // Compares instants and passes whatever zone the result is in. The line after it pins the
        // time of day in UTC down to the millisecond, as the valid row has 07:08:09.123.
        QCOMPARE(time, expected);
        QCOMPARE(time.toUTC().time(), QTime(7, 8, 9, 123));
    }
}

void TestLvBackupManager::downloadBackup_data()
{
    QTest::addColumn<QDateTime>("kept");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<int>("handedOn"); // the records handed on, or the warning's code on failure

    // The newest record is the second, not the last, and the third has no readable time. So
    // neither "take the last" nor "stop at a bad one" gives the expected result, and all three
    // records must still be handed on.
    const QByteArray records = R"({"result_code": 200, "list": [
        {"id": "1", "backup_at": "2024-05-01T10:00:00.000000Z"},
        {"id": "2", "backup_at": "2024-05-03T10:00:00.000000Z"},
        {"id": "3", "backup_at": "not a time"}]})";
    // The kept time, 5 May, is later than the newest record, 3 May. A download may move the time
    // forward but not back.
    QTest::newRow("kept time later than every record")
        << utc("2024-05-05T00:00:00.000Z") << records << true << utc("2024-05-05T00:00:00.000Z")
        << 3;
    QTest::newRow("no kept time: the latest record")
        << QDateTime() << records << true << utc("2024-05-03T10:00:00.000Z") << 3;
    QTest::newRow("server error: time unchanged")
        << utc("2024-05-05T00:00:00.000Z") << QByteArray(R"({"result_code": 401})") << false
        << utc("2024-05-05T00:00:00.000Z") << 401;
    // Wrong types: records that are no objects or hold no readable time give no time; a list
    // that is no array is no record; an unreadable result code is a failure.
    QTest::newRow("records of wrong types: only a readable time taken")
        << QDateTime() << QByteArray(R"({"result_code": 200, "list": [5, "x", {"backup_at": 7},
            {"backup_at": "2024-05-03T10:00:00.000000Z"}]})")
        << true << utc("2024-05-03T10:00:00.000Z") << 4;
    // The answer still counts as a success because its result code is 200; the caller gets an
    // empty list and the kept time has nothing to be compared with.
    QTest::newRow("list of a wrong type: no records, time unchanged")
        << utc("2024-05-05T00:00:00.000Z")
        << QByteArray(R"({"result_code": 200, "list": {"id": "1"}})") << true
        << utc("2024-05-05T00:00:00.000Z") << 0;
    QTest::newRow("result code of a wrong type: failure")
        << utc("2024-05-05T00:00:00.000Z") << QByteArray(R"({"result_code": [200], "list": []})")
        << false << utc("2024-05-05T00:00:00.000Z") << -1;
}

// Starts two downloads in a row and expects a single GET and a single signal, then checks the time
// in the manager and, on success, in the settings.
void TestLvBackupManager::downloadBackup()
{
    QFETCH(QDateTime, kept);
    QFETCH(QByteArray, reply);
    QFETCH(bool, success);
    QFETCH(QDateTime, expected);
    QFETCH(int, handedOn);

    const std::unique_ptr<LvContext> context = makeContext("monitors_none.json");
    QVERIFY(context);
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    backup.setLastBackupDateTime(kept);
    m_server.setResponse(DownloadPath, TestServer::json(reply));
    QSignalSpy succeeded(&backup, &LvBackupManager::downloadBackupSuccess);
    QSignalSpy failed(&backup, &LvBackupManager::downloadBackupFailed);

    backup.downloadBackup();
    backup.downloadBackup();
    QVERIFY(backup.downloadBackupBusy());
    // Waiting for the sum ends on either signal, so a wrong outcome is reported at once by the
    // next line instead of by a timeout.
    QTRY_COMPARE(succeeded.count() + failed.count(), 1);
    QCOMPARE(succeeded.count(), success ? 1 : 0);
    QVERIFY(!backup.downloadBackupBusy());
    QCOMPARE(backup.lastBackupDateTime(), expected);
    if (success) {
        QCOMPARE(succeeded.constFirst().constFirst().toJsonArray().size(), handedOn);
        QCOMPARE(
            QSettings().value(QStringLiteral("backup/LastBackupDateTime")).toDateTime(), expected);
    } else {
        // The comma closes the number: with it, an expected -1 does not match a line that holds
        // -1500.
        QVERIFY2(LogCapture::contains(QStringLiteral("Download backup fail: %1,").arg(handedOn)),
            qPrintable(LogCapture::text()));
    }
    const QList<TestServer::Request> requests = ServiceTesting::requestsTo(m_server, DownloadPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.constFirst().method, QByteArray("GET"));
}

void TestLvBackupManager::applyBackup_data()
{
    QTest::addColumn<QString>("pairs"); // "" nothing, "none" an element without model, "second"
    QTest::addColumn<int>("events");

    // Nothing to restore still answers true, and no restore event is fired for it.
    QTest::newRow("empty list: nothing at all") << QString() << 0;
    // An element without a model is passed over and the call still succeeds, unlike data of the
    // wrong shape, which makes the manager refuse the whole list. The event counts the restore,
    // not the monitors: it is one here although no monitor changed.
    QTest::newRow("element without a model: skipped, one event") << QStringLiteral("none") << 1;
    QTest::newRow("pair for the second monitor") << QStringLiteral("second") << 1;
}

void TestLvBackupManager::applyBackup()
{
    QFETCH(QString, pairs);
    QFETCH(int, events);

    const std::unique_ptr<LvContext> context = makeContext("monitors_same_model.json");
    QVERIFY(context);
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    const QList<LvMonitorModel *> models = context->monitorList();
    QCOMPARE(models.size(), 2);
    // Gives the monitor a name that differs from the one in the backup, so that a restore that
    // overwrote it would show.
    models.at(1)->setNickName(QStringLiteral("Desk"));
    const QJsonObject firstBefore = models.at(0)->settingsToJsonObject();
    const QJsonObject secondBefore = models.at(1)->settingsToJsonObject();
    // Throws away the events of the setup, since the test later demands an exact number of them.
    takeActions();

    // One ordinary setting that has to arrive, and two names that must not: those belong to the
    // monitor and not to the backup.
    const QJsonObject data{{QStringLiteral("restored"), QStringLiteral("yes")},
        {QStringLiteral("nickName"), QStringLiteral("Other")},
        {QStringLiteral("panelName"), QStringLiteral("P-other")}};
    // Stays empty for the first row. The model travels as a QObject pointer inside the variant
    // map, the key "targetData" as a nested map.
    QVariantList list;
    if (pairs == QLatin1String("none"))
        list << QVariantMap{{QStringLiteral("targetData"), data.toVariantMap()}};
    else if (pairs == QLatin1String("second"))
        list << QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject *>(models.at(1))},
            {QStringLiteral("targetData"), data.toVariantMap()}};
    QVERIFY(backup.applyBackup(list));

    const QStringList actions = takeActions();
    QCOMPARE(
        actions.count(LvDataCollection::actionString(LvDataCollection::ACT_RESTORE_BACKUP) + u'/'),
        events);
    // Together with the count above this says that the restore fired its own event and no other.
    QCOMPARE(actions.size(), events);
    // The first monitor has the same model name, so a restore that matched by model and not by the
    // given pointer would change it too.
    QCOMPARE(models.at(0)->settingsToJsonObject(), firstBefore);
    const QJsonObject second = models.at(1)->settingsToJsonObject();
    if (pairs != QLatin1String("second")) {
        QCOMPARE(second, secondBefore);
        return;
    }
    QCOMPARE(second.value(QStringLiteral("restored")).toString(), QStringLiteral("yes"));
    // The monitor's own names stay.
    QCOMPARE(second.value(QStringLiteral("nickName")).toString(), QStringLiteral("Desk"));
    QCOMPARE(
        second.value(QStringLiteral("panelName")), secondBefore.value(QStringLiteral("panelName")));
}

void TestLvBackupManager::logLines_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("reply");
    // Other lines may stand between the listed ones; what counts is the beginning of each and
    // their order.
    QTest::addColumn<QStringList>("lines"); // how each line starts, in the order they come

    QTest::newRow("upload stored") << u"upload"_qs << QByteArray(R"({"result_code": 200})")
                                   << QStringList{u"[LvContext] upload backup ready backup-1"_qs,
                                          u"[LvContext] backup files uploaded"_qs};
    QTest::newRow("upload over the limit")
        << u"upload"_qs << QByteArray(R"({"result_code": 202, "manual_backup_list": []})")
        << QStringList{u"[LvContext] upload backup ready backup-1"_qs,
               u"[LvContext] maximum amount of backup met"_qs};
    QTest::newRow("download") << u"download"_qs << QByteArray(R"({"result_code": 200, "list": []})")
                              << QStringList{u"[LvContext] downloadBackup"_qs,
                                     u"[LvContext] backup files downloaded"_qs};
    QTest::newRow("restore") << u"restore"_qs << QByteArray()
                             << QStringList{u"[LvContext] applyBackup"_qs,
                                    u"[LvContext] apply backup on model KX53N"_qs,
                                    u"LvContext backup contents:"_qs};
    QTest::newRow("automatic backup on, then off")
        << u"auto"_qs << QByteArray()
        << QStringList{
               u"[LvContext] setAutoBackup: true"_qs, u"[LvContext] setAutoBackup: false"_qs};
}

// The manager does the context's work and writes the context's lines: people search the log for
// them and the support tools read them.
void TestLvBackupManager::logLines()
{
    QFETCH(QString, step);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);

    const std::unique_ptr<LvContext> context = makeContext("monitors_same_model.json");
    QVERIFY(context);
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    // At a fixed 9:00 the next automatic backup is due at noon, three hours ahead, so none can
    // start while the "auto" row runs.
    backup.setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(9, 0)); });
    // Drops what building the context wrote, so the lines found below come from the step itself.
    LogCapture::clear();
    if (step == QLatin1String("upload")) {
        m_server.setResponse(UploadPath, TestServer::json(reply));
        backup.uploadBackup(false, QStringLiteral("backup-1"), -1);
        QTRY_VERIFY(!backup.uploadBackupBusy());
    } else if (step == QLatin1String("download")) {
        m_server.setResponse(DownloadPath, TestServer::json(reply));
        backup.downloadBackup();
        QTRY_VERIFY(!backup.downloadBackupBusy());
    } else if (step == QLatin1String("restore")) {
        const QVariantMap data{{QStringLiteral("restored"), QStringLiteral("yes")}};
        QVERIFY(backup.applyBackup({QVariantMap{
            {QStringLiteral("model"), QVariant::fromValue<QObject *>(context->monitorList().at(0))},
            {QStringLiteral("targetData"), data}}}));
    } else {
        backup.setAutoBackup(true);
        backup.setAutoBackup(false);
    }

    const QStringList messages = LogCapture::messages();
    // The position only moves forward. If the first expected line is message 2, the search for the
    // second begins at message 3, so lines in the wrong order are not accepted.
    qsizetype next = 0;
    for (const QString &line : std::as_const(lines)) {
        while (next < messages.size() && !messages.at(next).startsWith(line))
            ++next;
        // Reaching the end means the line is missing or came too early; the message then shows it
        // above the whole log.
        QVERIFY2(next < messages.size(), qPrintable(line + u"\n---\n"_qs + messages.join(u'\n')));
        ++next;
    }
}

// The backup server gives the settings that a restore logs: however large, the line holds them
// cut, and the monitor takes them whole.
void TestLvBackupManager::restoredBackupIsCutInTheLog()
{
    const std::unique_ptr<LvContext> context = makeContext("monitors_same_model.json");
    QVERIFY(context);
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    // Three MiB in a single value: far more than a log line may hold, and the size that has to
    // come back unchanged from the monitor below.
    const QString huge(3 * 1024 * 1024, u'v');
    // Built the way the service stores it: the list of monitors is turned into compact text and
    // put under "setting" as a string, so it is unpacked in two steps after the download.
    const QJsonArray stored{QJsonObject{{QStringLiteral("data"),
        QJsonObject{{QStringLiteral("restored"), huge}, {QStringLiteral("mode"), 2}}}}};
    const QJsonObject record{{QStringLiteral("id"), QStringLiteral("1")},
        {QStringLiteral("backup_at"), QStringLiteral("2024-05-01T10:00:00.000000Z")},
        {QStringLiteral("setting"),
            QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))}};
    const QJsonObject reply{
        {QStringLiteral("result_code"), 200}, {QStringLiteral("list"), QJsonArray{record}}};
    m_server.setResponse(
        DownloadPath, TestServer::json(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    QSignalSpy succeeded(&backup, &LvBackupManager::downloadBackupSuccess);
    backup.downloadBackup();
    // Allows more than the default wait, as a reply of over 3 MB has to be sent, received and
    // parsed.
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, 15000);

    // As the restore window does: the chosen record's settings, the first stored monitor's data.
    const QJsonArray records = succeeded.constFirst().constFirst().toJsonArray();
    QCOMPARE(records.size(), 1);
    const QJsonArray monitors = QJsonDocument::fromJson(
        records.at(0).toObject().value(QStringLiteral("setting")).toString().toUtf8())
                                    .array();
    QCOMPARE(monitors.size(), 1);
    LvMonitorModel *model = context->monitorList().at(0);
    // Only the lines of the restore are measured, not those of the download before it.
    LogCapture::clear();
    QVERIFY(backup.applyBackup({QVariantMap{
        {QStringLiteral("model"), QVariant::fromValue<QObject *>(model)},
        {QStringLiteral("targetData"),
            monitors.at(0).toObject().value(QStringLiteral("data")).toObject().toVariantMap()}}}));

    QCOMPARE(model->settingsToJsonObject().value(QStringLiteral("restored")).toString(), huge);
    const QStringList contents = LogCapture::messages().filter(u"LvContext backup contents:"_qs);
    QCOMPARE(contents.size(), 1);
    // The limit holds for the other lines of the restore too. Twice the excerpt length leaves room
    // for the text around the cut contents.
    for (const QString &line : LogCapture::messages())
        QVERIFY2(line.size() <= 2 * XLogger::ExcerptChars,
            qPrintable(line.left(200) + u"... "_qs + QString::number(line.size())));
    // The cut must keep the beginning, so that a reader still sees the prefix and the start of the
    // object.
    QVERIFY2(contents.constFirst().startsWith(u"LvContext backup contents: {"_qs),
        qPrintable(contents.constFirst().left(200)));
}

// The rows give the data of the second pair. The reasons say "element 1" because the manager
// counts from 0 and the good pair is element 0.
void TestLvBackupManager::restoreRefused_data()
{
    QTest::addColumn<QVariant>("targetData");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a list where the settings belong")
        << QVariant(QVariantList{1, 2}) << u"the data of element 1 is not an object"_qs;
    // An empty list is the easy one to miss: taken as an object without settings, it would replace
    // the monitor's settings with nothing.
    QTest::newRow("an empty list")
        << QVariant(QVariantList()) << u"the data of element 1 is not an object"_qs;
    // The text would parse as a JSON object, but it is text all the same; the restore expects data
    // that has already been unpacked.
    QTest::newRow("a text") << QVariant(u"{}"_qs) << u"the data of element 1 is not an object"_qs;
    QTest::newRow("a number") << QVariant(5.0) << u"the data of element 1 is not an object"_qs;
    // The test reads this null as "leave the key out", so the row covers a pair that has a model
    // and no "targetData".
    QTest::newRow("no data at all") << QVariant() << u"the data of element 1 is not an object"_qs;
    QTest::newRow("a setting without a key")
        << QVariant(QVariantMap{{QString(), 1}}) << u"the data of element 1 holds an empty key"_qs;
}

// A backup is checked whole before any monitor's settings are replaced: one pair of the wrong
// shape, even after a good one, restores nothing and leaves every stored setting as it was.
void TestLvBackupManager::restoreRefused()
{
    QFETCH(QVariant, targetData);
    QFETCH(QString, reason);

    const std::unique_ptr<LvContext> context = makeContext("monitors_same_model.json");
    QVERIFY(context);
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    const QList<LvMonitorModel *> models = context->monitorList();
    QCOMPARE(models.size(), 2);
    // Both monitors get a stored setting, so that a restore that wiped either of them makes a
    // visible difference.
    models.at(0)->setMonitorSetting(u"Flow/state"_qs, true);
    models.at(1)->setMonitorSetting(u"Partition/type"_qs, 4);
    const QJsonObject firstBefore = models.at(0)->settingsToJsonObject();
    const QJsonObject secondBefore = models.at(1)->settingsToJsonObject();
    // Makes sure the export holds the new setting; otherwise comparing exports could pass although
    // the setting was lost.
    QVERIFY(secondBefore.contains(u"Partition/type"_qs));
    takeActions();

    QVariantMap good{{QStringLiteral("model"), QVariant::fromValue<QObject *>(models.at(0))},
        {QStringLiteral("targetData"), QVariantMap{{u"restored"_qs, u"yes"_qs}}}};
    QVariantMap bad{{QStringLiteral("model"), QVariant::fromValue<QObject *>(models.at(1))}};
    if (targetData.isValid())
        bad.insert(QStringLiteral("targetData"), targetData);
    // The good pair comes first on purpose: a manager that checked and restored pair by pair would
    // already have changed the first monitor before it met the bad one.
    const bool restored = backup.applyBackup({good, bad});

    // The stored settings first: a restore that erased them shows here, whatever it answered.
    QCOMPARE(models.at(1)->monitorSetting(u"Partition/type"_qs), QVariant(4));
    QCOMPARE(models.at(1)->settingsToJsonObject(), secondBefore);
    QCOMPARE(models.at(0)->settingsToJsonObject(), firstBefore);
    QVERIFY(!restored);
    // A refused restore must not be counted as one in the analytics either.
    QCOMPARE(takeActions(), QStringList());
    QVERIFY(LogCapture::contains(u"[LvContext] backup refused, nothing restored: "_qs + reason));
    QCOMPARE(LogCapture::count(u"[LvContext] apply backup on model"_qs), 0);
}

// Automatic backups fall on noon and midnight. "dayOffset" is added to 6 May 2024, so 23:59 with
// offset 1 means 00:00 on 7 May.
void TestLvBackupManager::autoBackupSchedule_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<QTime>("due");

    QTest::newRow("11:59:59: noon today") << QTime(11, 59, 59) << 0 << QTime(12, 0);
    QTest::newRow("midnight: noon today") << QTime(0, 0) << 0 << QTime(12, 0);
    // Exactly noon counts as past. A backup that runs at noon plans the next one at that moment,
    // and would otherwise plan noon again.
    QTest::newRow("12:00:00: midnight") << QTime(12, 0) << 1 << QTime(0, 0);
    QTest::newRow("23:59: midnight") << QTime(23, 59) << 1 << QTime(0, 0);
}

void TestLvBackupManager::autoBackupSchedule()
{
    QFETCH(QTime, now);
    QFETCH(int, dayOffset);
    QFETCH(QTime, due);

    const std::unique_ptr<LvContext> context = makeContext("monitors_none.json");
    QVERIFY(context);
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    const QDate day(2024, 5, 6);
    // The clock stands still, so the time the schedule is worked out from is exactly the row's,
    // however long the calls take.
    backup.setClock([&] { return QDateTime(day, now); });
    QVERIFY(!backup.nextAutoBackupTime().isValid());
    takeActions();

    backup.setAutoBackup(true);
    QCOMPARE(backup.nextAutoBackupTime(), QDateTime(day.addDays(dayOffset), due));
    QCOMPARE(QSettings().value(QStringLiteral("backup/AutoBackup")).toBool(), true);
    backup.setAutoBackup(false);
    // Clearing the switch is not enough: the task already posted under this name must be gone from
    // the dispatcher, or it would still run at its time.
    QVERIFY(!context->dispatch()->has(&backup, QStringLiteral("tryAutoBackup")));
    const QString action = LvDataCollection::actionString(LvDataCollection::ACT_AUTO_BACKUP);
    // Compares the whole list: one event for each switch, in order, and none for planning the
    // backup.
    QCOMPARE(takeActions(), QStringList({action + u"/on", action + u"/off"}));
}

void TestLvBackupManager::autoBackupRuns_data()
{
    QTest::addColumn<QStringList>("steps"); // "on", "off", "setup" in order
    QTest::addColumn<int>("uploads");

    QTest::newRow("on: one automatic backup") << QStringList{QStringLiteral("on")} << 1;
    // Planning again has to replace the waiting task and not add a second one, which the single
    // request shows.
    QTest::newRow("on twice: one") << QStringList{QStringLiteral("on"), QStringLiteral("on")} << 1;
    QTest::newRow("scheduled again before it ran: one")
        << QStringList{QStringLiteral("on"), QStringLiteral("setup")} << 1;
    QTest::newRow("on, then off: none")
        << QStringList{QStringLiteral("on"), QStringLiteral("off")} << 0;
}

void TestLvBackupManager::autoBackupRuns()
{
    QFETCH(QStringList, steps);
    QFETCH(int, uploads);

    const std::unique_ptr<LvContext> context = makeContext("monitors_none.json");
    QVERIFY(context);
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    m_server.setResponse(UploadPath, TestServer::json(R"({"result_code": 200})"));
    // 100 ms before noon on the manager's clock while the steps are taken, noon once they are:
    // a clock that ran with the real one could carry slow steps past noon, and the backup to
    // midnight. Each step plans the backup 100 ms of real time ahead.
    const QDateTime start(QDate(2024, 5, 6), QTime(11, 59, 59, 900));
    std::atomic<int> past{0}; // read on the queue that runs the backup
    // The offset is 0 while the steps run, giving 11:59:59.900 and a delay of 100 ms to noon. At
    // 100 the clock reads exactly 12:00:00.
    backup.setClock([&] { return start.addMSecs(past.load()); });

    for (const QString &step : std::as_const(steps)) {
        if (step == QLatin1String("setup"))
            backup.setupNextAutoBackup();
        else
            backup.setAutoBackup(step == QLatin1String("on"));
    }
    // Set before the wait, so the backup finds noon on the clock when it runs and plans midnight
    // next. Left at 11:59:59.900 it would plan the same noon again.
    past = 100;
    // Past the due time on the real clock, and past the reply of an upload.
    drainUntil(context.get(), QDateTime::currentDateTime().addMSecs(300));
    if (uploads > 0)
        QTRY_VERIFY(!backup.uploadBackupBusy());

    const QList<TestServer::Request> requests = ServiceTesting::requestsTo(m_server, UploadPath);
    QCOMPARE(requests.size(), uploads);
    if (uploads == 0) {
        // Switching off also forgets the planned time, not just the task.
        QVERIFY(!backup.nextAutoBackupTime().isValid());
        return;
    }
    const QJsonObject body = QJsonDocument::fromJson(requests.constFirst().body).object();
    QCOMPARE(body.value(QStringLiteral("type")).toString(), QStringLiteral("auto"));
    // The name carries the day on the manager's clock, 6 May 2024, and not the real date.
    QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("autoBackup-20240506"));
    QVERIFY(!body.contains(QStringLiteral("cover_id")));
    // The next one at midnight.
    QCOMPARE(backup.nextAutoBackupTime(), QDateTime(QDate(2024, 5, 7), QTime(0, 0)));
}

// Goes through the context and not through a manager of its own: logging in has to switch the
// automatic backup on and fetch the list of backups, and becoming a guest has to undo both.
void TestLvBackupManager::membership()
{
    const std::unique_ptr<LvContext> context = makeContext("monitors_none.json");
    QVERIFY(context);
    // Has to be in place before the membership changes, since logging in sends the download by
    // itself.
    m_server.setResponse(DownloadPath, TestServer::json(R"({"result_code": 200, "list": [
            {"id": "1", "backup_at": "2024-05-03T10:00:00.000000Z"}]})"));
    QSignalSpy downloaded(context.get(), &LvContext::downloadBackupSuccess);

    context->setMembership(LvContext::MemberLogined);
    QVERIFY(context->autoBackup());
    QVERIFY(context->nextAutoBackupTime().isValid());
    QTRY_COMPARE(downloaded.count(), 1);
    // init() removed any kept time, so the record's own time is the latest and is taken over.
    QCOMPARE(context->lastBackupDateTime(), utc("2024-05-03T10:00:00.000Z"));

    context->setMembership(LvContext::MemberGuest);
    QVERIFY(!context->autoBackup());
    QVERIFY(!context->nextAutoBackupTime().isValid());
    QVERIFY(!context->lastBackupDateTime().isValid());
    const QSettings settings;
    // The key must be gone from the store as well, or the next member on this machine would begin
    // with the last one's backup time.
    QVERIFY(!settings.contains(QStringLiteral("backup/LastBackupDateTime")));
    QCOMPARE(settings.value(QStringLiteral("backup/AutoBackup")).toBool(), false);
    QCOMPARE(settings.value(QStringLiteral("membership")).toInt(), int(LvContext::MemberGuest));
}

// The generated main() needs only the class declaration, so test functions may be defined after
// it.
QTEST_MAIN(TestLvBackupManager)
// A service that stalls, floods, claims success with an HTTP error or sends the call elsewhere
// fails the upload and the download, and the busy flags come back.
void TestLvBackupManager::misbehavingService_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<QString>("warning");

    // A complete success answer for both calls. Sent with HTTP status 500 it must still fail, so
    // the status is judged before the body.
    const QByteArray claim(R"({"result_code": 200, "list": []})");
    // Runs the same five faults against both calls; only the log prefix, the path of the redirect
    // and the row's name differ.
    for (const bool upload : {true, false}) {
        const char *name = upload ? "upload" : "download";
        const QString fail = upload ? QStringLiteral("Upload backup fail: ")
                                    : QStringLiteral("Download backup fail: ");
        QTest::addRow("%s: stalled", name)
            << upload << TestServer::stalled() << fail + QStringLiteral("-5,");
        // This body has a definite size and the next one never ends, yet both must stop with the
        // same code. Waiting for the end of the answer would never finish in the second case.
        QTest::addRow("%s: 200 MiB answer", name)
            << upload << TestServer::huge(qint64(200) << 20) << fail + QStringLiteral("-902,");
        QTest::addRow("%s: endless answer", name)
            << upload << TestServer::endless("application/json") << fail + QStringLiteral("-902,");
        QTest::addRow("%s: HTTP 500 claiming success", name)
            << upload << TestServer::json(claim, 500) << fail + QStringLiteral("-1500,");
        // The target is the path the call would use on its own server, so following the redirect
        // would reach a prepared answer.
        QTest::addRow("%s: redirect to another origin", name)
            << upload << TestServer::redirect(m_other.url(upload ? UploadPath : DownloadPath))
            << fail + QStringLiteral("-1302,");
    }
}

// Makes one call against the row's faulty answer and checks that it ends in a single failure, with
// no success, no busy flag left over and the kept time unchanged.
void TestLvBackupManager::misbehavingService()
{
    QFETCH(bool, upload);
    QFETCH(TestServer::Response, response);
    QFETCH(QString, warning);

    const std::unique_ptr<LvContext> context = makeContext("monitors_none.json");
    QVERIFY(context);
    LvBackupManager backup(context.get(), [&] { return context->monitorList(); });
    const QDateTime before = utc("2023-01-02T03:04:05.000Z");
    backup.setLastBackupDateTime(before);
    // The other origin would answer with success. A followed redirect therefore shows up twice, as
    // a success signal and as a request there.
    m_other.setResponse(UploadPath, TestServer::json(R"({"result_code": 200})"));
    m_other.setResponse(DownloadPath, TestServer::json(R"({"result_code": 200, "list": []})"));
    // init() clears only the main server, so requests to this one have to be dropped here before
    // they are counted.
    m_other.clearRequests();
    m_server.setResponse(upload ? UploadPath : DownloadPath, response);
    // Both signals have the same type, so one spy can watch whichever belongs to the call under
    // test.
    QSignalSpy failed(&backup,
        upload ? &LvBackupManager::uploadBackupFailed : &LvBackupManager::downloadBackupFailed);
    QSignalSpy uploaded(&backup, &LvBackupManager::uploadBackupSuccess);
    QSignalSpy downloaded(&backup, &LvBackupManager::downloadBackupSuccess);

    if (upload)
        backup.uploadBackup(false, QStringLiteral("b1"));
    else
        backup.downloadBackup();
    // The stalled and the endless answer never finish by themselves, so the manager's call has to
    // give up within these 15 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
    QCOMPARE(uploaded.count() + downloaded.count(), 0);
    QVERIFY(!backup.uploadBackupBusy());
    QVERIFY(!backup.downloadBackupBusy());
    QCOMPARE(backup.lastBackupDateTime(), before);
    QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));
    QCOMPARE(m_other.requestCount(), 0);
    // However much the service sends, no log line may carry its answer at length; on failure only
    // the first 200 characters are printed.
    for (const QString &line : LogCapture::messages())
        QVERIFY2(line.size() < 2000, qPrintable(line.left(200)));
}

#include "tst_lvbackupmanager.moc"
