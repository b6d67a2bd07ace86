/*
 * Drives the update service from check through download and verification to installation, against
 * a local test server and a temporary folder. ScriptedUpdate answers the check as the test wishes
 * and can take the place of the platform installer, while the base class still judges the offer,
 * the checksum and the installer file. Environment, fake network and installer bytes are set up
 * once, whereas init() gives each data row a new folder path, an empty request list and a default
 * installer response. The tests follow the states through signals and then compare files on disk,
 * the number of server requests and the captured log lines.
 */
#include "torvelappupdate.h"
#include "xdispatch.h"
#include "xdownloadlimit.h"
#include "xenvironment.h"
#include "xfiledownload.h"
#include "xlogger.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include "downloadtesting.h"
#include "expiredlinktesting.h"
#include "logcapture.h"
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using DownloadTesting::onNetworkThread;

namespace {

using State = TorvelAppUpdate::State;
using Status = TorvelAppUpdate::Status;

// The 64-bit type matters too: a data row must stream exactly the type of its column, and 299 *
// MiB is a qint64 only because of this constant.
constexpr qint64 MiB = 1024 * 1024;
const QString InstallerName = QStringLiteral("Lumivane-2.1.0-setup.run");
// The update names the local file after the last segment of the link, so the route ends in
// InstallerName. Built from the constant above, which therefore has to be initialized first.
const QString InstallerRoute = QStringLiteral("/dl/") + InstallerName;

// Appends numbered lines until 256 KiB are reached, so the last line may run slightly past that
// size. The bytes are the same on each call, which lets data rows build the file anew and still
// match m_installer.
QByteArray installerData()
{
    QByteArray data;
    for (int i = 0; data.size() < 256 * 1024; ++i)
        data += "installer block " + QByteArray::number(i) + '\n';
    return data;
}

// The checksum as text, in the form in which an offer carries it.
QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(XS::md5(data));
}

// An update service whose answers the test gives: at once through `answer`, or later through
// the kept callbacks.
class ScriptedUpdate : public TorvelAppUpdate
{
public:
    using TorvelAppUpdate::ensureFreeSpace;
    using TorvelAppUpdate::installerPath;
    using TorvelAppUpdate::TorvelAppUpdate;
    using TorvelAppUpdate::verifyInstaller;

    // Runs inside checkUpdate(), so the state has already moved on when that call returns. While
    // it is empty, the check stays open until the test calls found or done.
    std::function<void(const FoundFunction &, const DoneFunction &)> answer;
    // The callbacks of the latest check; the next check overwrites them.
    FoundFunction found;
    DoneFunction done;
    // Counts how often the base class asked for a check, answered or not.
    int checks = 0;

    // With ownInstaller set, installing ends in installResult instead of the platform's answer.
    bool ownInstaller = false;
    State installResult = StateCompleted;
    // Counts hand-overs from the base class. It stays at 0 when installUpdate() refuses the file,
    // because the hook is not reached then.
    int installs = 0;
    QString installedPath;
    QStringList installedParams;

protected:
    void onCheckUpdate(FoundFunction foundFunction, DoneFunction doneFunction) override
    {
        ++checks;
        // Both callbacks are kept before the answer runs, so a test can call them again after the
        // check has been answered.
        found = foundFunction;
        done = doneFunction;
        if (answer)
            answer(found, done);
    }

    void onInstallUpdate(const QString &installerPath, const QStringList &params,
        InstallDoneFunction installDone) override
    {
        // Recorded before the work is passed on, so the path and parameters can be checked even
        // when the platform installer fails.
        ++installs;
        installedPath = installerPath;
        installedParams = params;
        if (ownInstaller)
            installDone(installResult);
        else
            TorvelAppUpdate::onInstallUpdate(installerPath, params, installDone);
    }
};

// Every state the object passes through, in order.
class StateLog
{
public:
    explicit StateLog(TorvelAppUpdate *update)
    {
        // The update is sender and context, so the connection lasts as long as the update does.
        // The lambda writes through this, so no state change may come once the log is gone. It
        // runs directly on the same thread, so state() is still the value that was just set.
        QObject::connect(update, &TorvelAppUpdate::stateChanged, update,
            [this, update] { states.append(update->state()); });
    }
    QList<State> states;
};

// A fake network interface, so that downloads see an accessible network.
QList<XNetworkContext::InterfaceInfo> fakeInterfaces()
{
    XNetworkContext::InterfaceInfo info;
    info.name = QStringLiteral("eth-test");
    info.humanReadableName = info.name;
    // initTestCase() demands that the context counts as accessible with this single entry, so it
    // is marked up and running and has an address outside the loopback range.
    info.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    info.addresses = {QHostAddress(QStringLiteral("10.20.30.40"))};
    return {info};
}

} // namespace

// Covers the update service slot by slot. The server, the installer bytes and the network context
// are shared by all slots, while folder, responses and request count start anew for each data row.
class TestTorvelAppUpdate : public QObject
{
    Q_OBJECT

private:
    // Runs for the whole test. A request count of 0 is how the tests show that nothing was
    // fetched.
    TestServer m_server;
    QByteArray m_installer;
    // Replaced before each data row; the old directory is deleted from disk along with its object.
    std::unique_ptr<QTemporaryDir> m_root;
    // A path below m_root that init() names without creating, so a test can see whether the update
    // made the folder.
    QString m_folder;

    QUrl installerUrl() const { return m_server.url(InstallerRoute); }
    // Worked out separately from the update's own installerPath(), which makes the two worth
    // comparing.
    QString installerPath() const { return m_folder + QLatin1Char('/') + InstallerName; }

    // An update object on the test's download folder whose check offers the installer.
    std::unique_ptr<ScriptedUpdate> makeUpdate()
    {
        auto update = std::make_unique<ScriptedUpdate>();
        update->setDownloadFolder(QUrl::fromLocalFile(m_folder));
        // Link and checksum are copied into the lambda, which runs later, at each checkUpdate(). A
        // test that changes the server's response afterwards still offers the original checksum.
        const QUrl url = installerUrl();
        const QString md5 = md5Of(m_installer);
        update->answer = [url, md5](const TorvelAppUpdate::FoundFunction &found,
                             const TorvelAppUpdate::DoneFunction &) {
            found(QStringLiteral("2.1.0"), url, md5);
        };
        return update;
    }

    // A resource that takes about half a second to arrive.
    TestServer::Response slowInstaller() const
    {
        TestServer::Response response = TestServer::resource(m_installer);
        // A little over 256 KiB in pieces of 16 KiB makes about 17 pieces, and 17 times 30 ms is
        // roughly 0.5 s. That leaves time to act while the transfer is still running.
        response.chunkSize = 16 * 1024;
        response.chunkDelayMs = 30;
        return response;
    }

    // The names in the test's root folder and in the download folder.
    QStringList rootEntries() const
    {
        // Hidden entries are included so that a leftover temporary file with a leading dot would
        // be noticed too.
        return QDir(m_root->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    QStringList folderEntries() const
    {
        // A folder that does not exist gives an empty list as well; rootEntries() can tell the two
        // cases apart.
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase()
    {
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
        XNetworkContext *context = XNetworkContext::instance();
        QVERIFY(context);
        // Set before the status is refreshed, so that the refresh reads the fake interface and not
        // the machine's real ones.
        context->setInterfaceSource(&fakeInterfaces);
        context->updateStatusLater(0);
        // The empty task is a barrier on the context's own queue: accessibility is read only after
        // it has run.
        QVERIFY(context->dispatch()->sync(nullptr, [] {}));
        QVERIFY(context->isAccessible());
        m_installer = installerData();
        QVERIFY(m_server.start());
    }

    void init()
    {
        // A response set by the previous row would otherwise still be served, and its requests
        // would be counted for this one.
        m_server.clearResponses();
        m_server.clearRequests();
        m_server.setResponse(InstallerRoute, TestServer::resource(m_installer));
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_folder = m_root->filePath(QStringLiteral("downloads"));
    }

    void walksFromCheckToInstall_data()
    {
        QTest::addColumn<bool>("ownInstaller");
        QTest::addColumn<State>("installed");

        // Without ownInstaller the call goes on to the base class, which ends in StateFailed here.
        // The hand-over of path and parameters is checked in both rows.
        QTest::newRow("platform installer, which fails on Linux")
            << false << TorvelAppUpdate::StateFailed;
        QTest::newRow("subclass installer") << true << TorvelAppUpdate::StateCompleted;
    }

    void walksFromCheckToInstall()
    {
        QFETCH(bool, ownInstaller);
        QFETCH(State, installed);
        auto update = makeUpdate();
        update->ownInstaller = ownInstaller;
        // Attached before the check, because StateChecking has already passed by the time
        // checkUpdate() returns.
        StateLog log(update.get());
        QSignalSpy version(update.get(), &TorvelAppUpdate::versionChanged);
        QSignalSpy progress(update.get(), &TorvelAppUpdate::downloadProgress);
        QSignalSpy completed(update.get(), &TorvelAppUpdate::downloadCompleted);
        QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);

        update->checkUpdate();
        // No waiting is needed, as the scripted answer was given inside the call.
        QCOMPARE(update->state(), TorvelAppUpdate::StateChecked);
        QCOMPARE(update->status(), TorvelAppUpdate::StatusNewVersionAvailable);
        QCOMPARE(update->version(), QStringLiteral("2.1.0"));
        QCOMPARE(version.count(), 1);

        update->startDownload();
        QCOMPARE(update->state(), TorvelAppUpdate::StateDownloading);
        QTRY_COMPARE(completed.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(update->state(), TorvelAppUpdate::StateDownloaded);
        QCOMPARE(XS::loadData(installerPath()), m_installer);
        // Exactly one entry: no partial or temporary file may be left beside the installer.
        QCOMPARE(folderEntries(), QStringList{InstallerName});
        QVERIFY(!progress.isEmpty());
        // The last report has to show the full size both as received and as total, so progress
        // cannot stop at an earlier chunk.
        QCOMPARE(progress.constLast().at(0).toLongLong(), qint64(m_installer.size()));
        QCOMPARE(progress.constLast().at(1).toLongLong(), qint64(m_installer.size()));

        update->installUpdate({QStringLiteral("--silent")});
        QCOMPARE(update->installs, 1);
        QCOMPARE(update->installedPath, installerPath());
        QCOMPARE(update->installedParams, QStringList{QStringLiteral("--silent")});
        QCOMPARE(update->state(), installed);

        // Comparing the whole sequence catches a state that is skipped or entered twice even when
        // the final state is right.
        const QList<State> expected{TorvelAppUpdate::StateChecking, TorvelAppUpdate::StateChecked,
            TorvelAppUpdate::StateDownloading, TorvelAppUpdate::StateDownloaded,
            TorvelAppUpdate::StateInstalling, installed};
        QCOMPARE(log.states, expected);
    }

    // A file already at the installer path counts only when its MD5 matches.
    void existingInstallerIsVerified_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("matches");

        QTest::newRow("the offered installer") << installerData() << true;
        QTest::newRow("other content") << QByteArray("#!/bin/sh\nrm -rf ~\n") << false;
        // These 1000 bytes are genuine, so a check that looked only at the beginning would accept
        // them.
        QTest::newRow("cut short") << installerData().left(1000) << false;
        // The file exists here but has no bytes, so mere existence cannot pass as a match.
        QTest::newRow("empty") << QByteArray() << false;
    }

    void existingInstallerIsVerified()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, matches);
        // init() only names the folder, so it has to come into being together with this file.
        QVERIFY(XS::saveData(installerPath(), content));
        auto update = makeUpdate();
        update->ownInstaller = true;

        update->checkUpdate();
        if (matches) {
            // With a match the check itself ends in StateDownloaded. The request count of 0 below
            // shows that the file was installed without asking the server.
            QCOMPARE(update->state(), TorvelAppUpdate::StateDownloaded);
            QCOMPARE(update->status(), TorvelAppUpdate::StatusNewVersionDownloaded);
            update->installUpdate();
            QCOMPARE(update->installs, 1);
            QCOMPARE(update->installedPath, installerPath());
            QCOMPARE(update->state(), TorvelAppUpdate::StateCompleted);
            QCOMPARE(m_server.requestCount(), 0);
            return;
        }

        // A mismatch is no error yet: the offer stands, and the file on disk simply does not count
        // as downloaded.
        QCOMPARE(update->state(), TorvelAppUpdate::StateChecked);
        QCOMPARE(update->status(), TorvelAppUpdate::StatusNewVersionAvailable);
        // ignoreMessage() silences the line and also fails the test if it never appears, so it has
        // to be announced before the call that logs it.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[FAIL\\] installer has not been verified")));
        update->installUpdate();
        QCOMPARE(update->installs, 0);
        // The refusal ends in StateFailed but keeps the offer, so startDownload() below works
        // without a new check.
        QCOMPARE(update->state(), TorvelAppUpdate::StateFailed);

        // A download replaces the file, and then it may be installed.
        QSignalSpy completed(update.get(), &TorvelAppUpdate::downloadCompleted);
        update->startDownload();
        QTRY_COMPARE(completed.count(), 1);
        QCOMPARE(XS::loadData(installerPath()), m_installer);
        update->installUpdate();
        QCOMPARE(update->installs, 1);
        QCOMPARE(update->state(), TorvelAppUpdate::StateCompleted);
    }

    // A subclass that fetched the offered file itself may have it installed only when the file
    // matches the offered MD5 when it asks.
    void subclassDownloadIsVerified_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("matches");

        QTest::newRow("the offered file") << installerData() << true << true;
        QTest::newRow("other content") << QByteArray("#!/bin/sh\n") << true << false;
        // The separate write column is needed because empty content alone could not tell a missing
        // file from an empty one.
        QTest::newRow("no file") << QByteArray() << false << false;
    }

    void subclassDownloadIsVerified()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, write);
        QFETCH(bool, matches);
        auto update = makeUpdate();
        update->ownInstaller = true;
        update->checkUpdate();
        QCOMPARE(update->state(), TorvelAppUpdate::StateChecked);
        // The subclass has to store its file at exactly the path the base class verifies, so both
        // must agree on it.
        QCOMPARE(update->installerPath(), installerPath());
        // Written after the check, so the check cannot have seen it and verifyInstaller() has to
        // read the file itself.
        if (write)
            QVERIFY(XS::saveData(installerPath(), content));

        // The answer has to agree with what installUpdate() does below: go on to the installer, or
        // refuse with the logged line.
        QCOMPARE(update->verifyInstaller(), matches);
        if (!matches) {
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("^\\[FAIL\\] installer has not been verified")));
        }
        update->installUpdate();
        // Zero for a mismatch shows that the hook was not even called, which the final state alone
        // would not prove.
        QCOMPARE(update->installs, matches ? 1 : 0);
        QCOMPARE(update->state(),
            matches ? TorvelAppUpdate::StateCompleted : TorvelAppUpdate::StateFailed);
    }

    void expiredLinkStaysMasked_data() { ExpiredLinkTesting::addRows(); }

    // An offer whose signed link has expired by the time it is fetched: the failure line and the
    // message the window logs again hold the link masked however Qt's text spells it.
    void expiredLinkStaysMasked()
    {
        QFETCH(QString, link);
        const QUrl url = ExpiredLinkTesting::serve(m_server, link, QStringLiteral("/dl"));
        ScriptedUpdate update;
        update.setDownloadFolder(QUrl::fromLocalFile(m_folder));
        // The offer has a well-formed checksum, so it passes the check and fails only when the
        // link is fetched.
        const QString md5 = md5Of(m_installer);
        update.answer = [url, md5](const TorvelAppUpdate::FoundFunction &found,
                            const TorvelAppUpdate::DoneFunction &) {
            found(QStringLiteral("2.1.0"), url, md5);
        };
        update.checkUpdate();
        QCOMPARE(update.state(), TorvelAppUpdate::StateChecked);

        // Capturing starts after the check, so the failure line counted below comes from the
        // download.
        LogCapture capture;
        QSignalSpy failed(&update, &TorvelAppUpdate::downloadFailed);
        update.startDownload();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(update.state(), TorvelAppUpdate::StateFailed);
        // A network error is reported as the negated Qt code: ContentAccessDenied is 201, so -201
        // is expected.
        QCOMPARE(failed.constFirst().at(0).toInt(), -int(QNetworkReply::ContentAccessDenied));
        QCOMPARE(LogCapture::count(QStringLiteral("[FAIL] can't download from:")), 1);
        ExpiredLinkTesting::verifyMasked(
            m_server, link, QStringLiteral("/dl"), failed.constFirst().at(1).toString());
    }

    // The link comes from the network: refused or taken, it reaches the log cut and without its
    // query, however long it is.
    void longOfferIsCutInTheLog_data()
    {
        QTest::addColumn<QString>("name"); // the file name in the link
        QTest::addColumn<State>("state"); // after the check

        const QString huge(3 * MiB, QLatin1Char('a'));
        // %0A decodes to a line break, which the check refuses. The other row is almost as long
        // but plain, so the link is logged once as refused and once as taken.
        QTest::newRow("refused: 3 MiB with a line break")
            << huge + QStringLiteral("%0A.run") << TorvelAppUpdate::StateFailed;
        // Length alone is no ground for refusal at the check, so this row gets as far as
        // StateChecked. It is never fetched.
        QTest::newRow("taken: 3 MiB plain name")
            << huge + QStringLiteral(".run") << TorvelAppUpdate::StateChecked;
    }

    void longOfferIsCutInTheLog()
    {
        QFETCH(QString, name);
        QFETCH(State, state);
        ScriptedUpdate update;
        update.ownInstaller = true;
        update.setDownloadFolder(QUrl::fromLocalFile(m_folder));
        // The query holds a marker that must not turn up in any message, which shows that the
        // query is dropped as well as the link cut.
        const QUrl url = m_server.url(QStringLiteral("/dl/") + name + QStringLiteral("?t=Secret1"));
        const QString md5 = md5Of(m_installer);
        update.answer = [url, md5](const TorvelAppUpdate::FoundFunction &found,
                            const TorvelAppUpdate::DoneFunction &) {
            found(QStringLiteral("6.6.6"), url, md5);
        };

        LogCapture capture;
        update.checkUpdate();
        QCOMPARE(update.state(), state);
        // Only the refused offer goes through startDownload(), to collect that log line too. The
        // accepted one would really be fetched.
        if (state == TorvelAppUpdate::StateFailed)
            update.startDownload(); // refused at once, nothing is fetched
        // No installer was verified in either row, so both are refused here and log one more
        // message to measure.
        update.installUpdate();
        QCOMPARE(update.installs, 0);
        QCOMPARE(update.state(), TorvelAppUpdate::StateFailed);

        const QStringList messages = LogCapture::messages();
        // With an empty list the loop below would pass without having checked anything.
        QVERIFY(!messages.isEmpty());
        for (const QString &message : messages) {
            // Twice the excerpt length leaves room for the wording around a cut link. On failure
            // only 80 characters and the size are printed, so the test's own output stays short.
            QVERIFY2(message.size() <= 2 * XLogger::ExcerptChars,
                qPrintable(
                    message.left(80) + QStringLiteral("... ") + QString::number(message.size())));
            QVERIFY(!message.contains(QStringLiteral("Secret1")));
        }
        QCOMPARE(m_server.requestCount(), 0);
    }

    // Offers without a usable checksum or with a name that is not one plain file in the download
    // folder are refused: nothing is downloaded, written or installed.
    void unsafeOffersAreRefused_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QUrl>("folder");
        QTest::addColumn<Status>("status");

        const QString md5 = md5Of(installerData());
        // A bad checksum and a bad name or folder have to end in different statuses, so each row
        // says which one it expects.
        const auto invalid = TorvelAppUpdate::StatusSignatureInvalid;
        const auto other = TorvelAppUpdate::StatusOtherError;
        QTest::newRow("no checksum") << InstallerRoute << QString() << QUrl() << invalid;
        // It has 32 characters like a real MD5, so only the letter g, which is no hexadecimal
        // digit, can cause the refusal.
        QTest::newRow("checksum not hexadecimal")
            << InstallerRoute << QString(32, QLatin1Char('g')) << QUrl() << invalid;
        QTest::newRow("checksum too short") << InstallerRoute << md5.left(31) << QUrl() << invalid;
        // The first 32 characters are valid. A pattern whose end anchor tolerates a final newline
        // would let this one through.
        QTest::newRow("checksum with a line break")
            << InstallerRoute << md5 + QLatin1Char('\n') << QUrl() << invalid;
        // The path ends in a slash, so its last segment is empty and there is nothing to name the
        // file after.
        QTest::newRow("no file name") << QStringLiteral("/dl/") << md5 << QUrl() << other;
        QTest::newRow("dot") << QStringLiteral("/dl/.") << md5 << QUrl() << other;
        QTest::newRow("dot dot") << QStringLiteral("/dl/..") << md5 << QUrl() << other;
        // Each %2E is an encoded dot, so the name has to be judged after decoding.
        QTest::newRow("encoded dot dot") << QStringLiteral("/dl/%2E%2E") << md5 << QUrl() << other;
        QTest::newRow("line break") << QStringLiteral("/dl/setup%0A.run") << md5 << QUrl() << other;
        QTest::newRow("NUL") << QStringLiteral("/dl/setup%00.run") << md5 << QUrl() << other;
        // The name decodes to an escape character followed by [2J, which clears the screen on many
        // terminals; control characters other than line breaks have to be refused too.
        QTest::newRow("terminal escape")
            << QStringLiteral("/dl/%1B%5B2Jsetup.run") << md5 << QUrl() << other;
        QTest::newRow("download folder not local")
            << InstallerRoute << md5 << QUrl(QStringLiteral("http://127.0.0.1/downloads")) << other;
    }

    void unsafeOffersAreRefused()
    {
        QFETCH(QString, route);
        QFETCH(QString, md5);
        QFETCH(QUrl, folder);
        QFETCH(Status, status);
        // The route really has a file to serve, so a request count of 0 means that it was never
        // asked for, not that it was missing.
        m_server.setResponse(route, TestServer::resource(m_installer));
        ScriptedUpdate update;
        update.ownInstaller = true;
        // An empty folder column means the test's own folder; only the last row brings one of its
        // own.
        update.setDownloadFolder(folder.isEmpty() ? QUrl::fromLocalFile(m_folder) : folder);
        const QUrl url = m_server.url(route);
        update.answer = [url, md5](const TorvelAppUpdate::FoundFunction &found,
                            const TorvelAppUpdate::DoneFunction &) {
            found(QStringLiteral("6.6.6"), url, md5);
        };
        QSignalSpy failed(&update, &TorvelAppUpdate::downloadFailed);

        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FAIL\\] update refused:")));
        update.checkUpdate();
        QCOMPARE(update.status(), status);
        QCOMPARE(update.state(), TorvelAppUpdate::StateFailed);

        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FAIL\\] can't download from:")));
        update.startDownload();
        // Read at once, because a refused offer reports its failure inside startDownload() and not
        // later from the network.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), int(XFileDownload::ErrorInvalid));
        QVERIFY(!failed.at(0).at(1).toString().isEmpty());
        QCOMPARE(update.state(), TorvelAppUpdate::StateFailed);

        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[FAIL\\] installer has not been verified")));
        // The third gate: after check and download, the install step has to refuse as well, since
        // no installer was verified.
        update.installUpdate();
        QCOMPARE(update.installs, 0);
        QCOMPARE(update.state(), TorvelAppUpdate::StateFailed);

        QTest::qWait(100); // a download, had one started, would have reached the server by now
        QCOMPARE(m_server.requestCount(), 0);
        // Not even the download folder may have been created.
        QCOMPARE(rootEntries(), QStringList());
    }

    // The last path segment is decoded after the split, so encoded slashes cannot climb out.
    void encodedSlashesStayInTheFolder()
    {
        // A %2F is no separator until it is decoded. The split gives the segment
        // ..%2F..%2Fevil.run, which decodes to ../../evil.run, and of that only evil.run is kept
        // as the name.
        const QString route = QStringLiteral("/dl/..%2F..%2Fevil.run");
        m_server.setResponse(route, TestServer::resource(m_installer));
        ScriptedUpdate update;
        update.setDownloadFolder(QUrl::fromLocalFile(m_folder));
        const QUrl url = m_server.url(route);
        const QString md5 = md5Of(m_installer);
        update.answer = [url, md5](const TorvelAppUpdate::FoundFunction &found,
                            const TorvelAppUpdate::DoneFunction &) {
            found(QStringLiteral("2.1.0"), url, md5);
        };
        QSignalSpy completed(&update, &TorvelAppUpdate::downloadCompleted);
        update.checkUpdate();
        // Accepted, unlike the dot dot rows of unsafeOffersAreRefused(), because a plain file name
        // remains.
        QCOMPARE(update.state(), TorvelAppUpdate::StateChecked);
        update.startDownload();
        QTRY_COMPARE(completed.count(), 1);
        // Nothing but the download folder appears in the root, and the next line finds the file
        // inside that folder.
        QCOMPARE(rootEntries(), QStringList{QStringLiteral("downloads")});
        QCOMPARE(folderEntries(), QStringList{QStringLiteral("evil.run")});
    }

    void downloadFailures_data()
    {
        QTest::addColumn<TestServer::Response>("response");
        QTest::addColumn<int>("code");

        TestServer::Response other = TestServer::resource(installerData());
        // One byte differs and the length does not, so only the checksum can tell. The original
        // text contains no exclamation mark, which makes the change certain.
        other.body[100] = '!';
        QTest::newRow("bytes that do not match the checksum")
            << other << int(XFileDownload::ErrorInvalid);
        // A code of 0 means that any nonzero code will do: the test does not fix which error a 404
        // leads to.
        QTest::newRow("not found") << TestServer::text("gone", 404) << 0;
    }

    void downloadFailures()
    {
        QFETCH(TestServer::Response, response);
        QFETCH(int, code);
        m_server.setResponse(InstallerRoute, response);
        auto update = makeUpdate();
        update->ownInstaller = true;
        QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);
        QSignalSpy completed(update.get(), &TorvelAppUpdate::downloadCompleted);

        update->checkUpdate();
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FAIL\\] can't download from:")));
        update->startDownload();
        QTRY_COMPARE(failed.count(), 1);
        if (code != 0)
            QCOMPARE(failed.at(0).at(0).toInt(), code);
        else
            QVERIFY(failed.at(0).at(0).toInt() != 0);
        QCOMPARE(update->state(), TorvelAppUpdate::StateFailed);
        QCOMPARE(completed.count(), 0);
        // In the checksum row the bytes did arrive, yet nothing may be left under the installer's
        // name.
        QVERIFY(!QFileInfo::exists(installerPath()));

        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[FAIL\\] installer has not been verified")));
        // A failed download must not open the way to installing, whatever the reason for the
        // failure was.
        update->installUpdate();
        QCOMPARE(update->installs, 0);
        QCOMPARE(update->state(), TorvelAppUpdate::StateFailed);
    }

    // The free space that counts is the download folder's: the installer lands there.
    void freeSpaceOfTheDownloadFolder_data()
    {
        QTest::addColumn<qint64>("available");
        QTest::addColumn<bool>("listenerFreesSpace");

        // One MiB less than the 300 MiB that a download asks for.
        QTest::newRow("too little") << 299 * MiB << false;
        // The same shortage, but the listener raises the figure to 400 MiB while the signal is
        // being delivered, so the update has to ask again afterwards.
        QTest::newRow("freed by a listener") << 299 * MiB << true;
        // A chroot or container whose mount is not visible: unknown is not short.
        QTest::newRow("unknown: not checked") << qint64(-1) << false;
    }

    void freeSpaceOfTheDownloadFolder()
    {
        QFETCH(qint64, available);
        QFETCH(bool, listenerFreesSpace);
        auto update = makeUpdate();
        // The source reads this value and the listener raises it. Shared ownership keeps it alive
        // as long as either lambda exists.
        auto left = std::make_shared<qint64>(available);
        auto asked = std::make_shared<QStringList>();
        update->setFreeSpaceSource([left, asked](const QString &folder) {
            // Noted so that the test can check whose free space was asked for.
            asked->append(folder);
            return *left;
        });
        // Sender and receiver are on the same thread, so the lambda finishes before the emit
        // returns and the new figure is there when the update looks again.
        connect(
            update.get(), &TorvelAppUpdate::freeSpaceRequired, this, [left, listenerFreesSpace] {
                if (listenerFreesSpace)
                    *left = 400 * MiB;
            });
        QSignalSpy required(update.get(), &TorvelAppUpdate::freeSpaceRequired);
        QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);
        QSignalSpy completed(update.get(), &TorvelAppUpdate::downloadCompleted);

        update->checkUpdate();
        update->startDownload();
        // A negative figure means unknown: no space is demanded and the download simply goes on,
        // although the source was asked.
        if (available < 0) {
            QCOMPARE(required.count(), 0);
            QVERIFY(!asked->isEmpty());
            QCOMPARE(update->state(), TorvelAppUpdate::StateDownloading);
            QTRY_COMPARE(completed.count(), 1);
            QCOMPARE(failed.count(), 0);
            return;
        }
        QCOMPARE(required.count(), 1);
        // 300 * 1024 * 1024 = 314572800 bytes.
        QCOMPARE(required.at(0).at(0).toLongLong(), 314572800);
        QVERIFY(!asked->isEmpty());
        // The folder is passed on as a cleaned local path, not as the URL it was set with.
        for (const QString &folder : std::as_const(*asked))
            QCOMPARE(folder, QDir::cleanPath(m_folder));
        // init() only named this folder, so the update must have created it by now, even in the
        // row where the download is then turned down.
        QVERIFY(QFileInfo(m_folder).isDir());

        if (listenerFreesSpace) {
            QCOMPARE(update->state(), TorvelAppUpdate::StateDownloading);
            QTRY_COMPARE(completed.count(), 1);
            QCOMPARE(failed.count(), 0);
            return;
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), int(XFileDownload::ErrorFreeSpace));
        // The available figure is the source's own: 299 * 1048576 = 313524224.
        QCOMPARE(failed.at(0).at(1).toString(),
            QStringLiteral("free space required: 314572800, available: 313524224"));
        // Lack of space does not end in StateFailed; the update stands as it did after the check.
        QCOMPARE(update->state(), TorvelAppUpdate::StateChecked);
        QCOMPARE(update->status(), TorvelAppUpdate::StatusNewVersionAvailable);
        QTest::qWait(100);
        // The wait above gives a wrongly started download time to reach the server before the
        // count is read.
        QCOMPARE(m_server.requestCount(), 0);
    }

    // Only the first answer of a check counts.
    void lateAnswersAreIgnored_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<State>("state");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("version");

        QTest::newRow("done after found")
            << QStringLiteral("found") << QStringLiteral("done") << TorvelAppUpdate::StateChecked
            << TorvelAppUpdate::StatusNewVersionAvailable << QStringLiteral("2.1.0");
        QTest::newRow("found twice")
            << QStringLiteral("found") << QStringLiteral("found") << TorvelAppUpdate::StateChecked
            << TorvelAppUpdate::StatusNewVersionAvailable << QStringLiteral("2.1.0");
        QTest::newRow("found after done")
            << QStringLiteral("done") << QStringLiteral("found") << TorvelAppUpdate::StateFailed
            << TorvelAppUpdate::StatusNetworkError << QString();
        QTest::newRow("done twice")
            << QStringLiteral("done") << QStringLiteral("done") << TorvelAppUpdate::StateFailed
            << TorvelAppUpdate::StatusNetworkError << QString();
    }

    void lateAnswersAreIgnored()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        auto update = makeUpdate();
        update->answer = nullptr; // the test answers
        QSignalSpy version(update.get(), &TorvelAppUpdate::versionChanged);
        update->checkUpdate();
        QCOMPARE(update->state(), TorvelAppUpdate::StateChecking);

        // The second round uses other values, 9.9.9 and StatusUpToDate, so an answer that wrongly
        // got through would show in the version or the status.
        const auto answer = [&](const QString &kind, int round) {
            if (kind == QLatin1String("found"))
                update->found(round == 1 ? QStringLiteral("2.1.0") : QStringLiteral("9.9.9"),
                    installerUrl(), md5Of(m_installer));
            else
                update->done(round == 1 ? TorvelAppUpdate::StatusNetworkError
                                        : TorvelAppUpdate::StatusUpToDate);
        };
        answer(first, 1);
        // Calls the callbacks of the same check once more; no new check has been started in
        // between.
        answer(second, 2);
        QTEST(update->state(), "state");
        QTEST(update->status(), "status");
        QTEST(update->version(), "version");
        // One change when the offer came first, none when the check had already failed, even if an
        // offer follows.
        QCOMPARE(version.count(), first == QLatin1String("found") ? 1 : 0);
    }

    void doneEndsTheCheck_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<State>("state");

        // Being up to date is the one result that counts as completed; each of the errors below
        // ends in StateFailed.
        QTest::newRow("up to date")
            << TorvelAppUpdate::StatusUpToDate << TorvelAppUpdate::StateCompleted;
        QTest::newRow("network error")
            << TorvelAppUpdate::StatusNetworkError << TorvelAppUpdate::StateFailed;
        QTest::newRow("signature invalid")
            << TorvelAppUpdate::StatusSignatureInvalid << TorvelAppUpdate::StateFailed;
        QTest::newRow("other error")
            << TorvelAppUpdate::StatusOtherError << TorvelAppUpdate::StateFailed;
    }

    void doneEndsTheCheck()
    {
        QFETCH(Status, status);
        ScriptedUpdate update;
        update.answer = [status](const TorvelAppUpdate::FoundFunction &,
                            const TorvelAppUpdate::DoneFunction &done) { done(status); };
        StateLog log(&update);
        update.checkUpdate();
        QCOMPARE(update.status(), status);
        // Just two steps: the check goes straight from checking to its end state. Which state that
        // has to be is compared in the next line.
        QCOMPARE(log.states, (QList<State>{TorvelAppUpdate::StateChecking, update.state()}));
        QTEST(update.state(), "state");
        QCOMPARE(update.checks, 1);
    }

    // A new check while the installer downloads: the download runs on, but its end changes
    // nothing and reports nothing.
    void checkDuringADownloadLetsItEndSilently()
    {
        m_server.setResponse(InstallerRoute, slowInstaller());
        auto update = makeUpdate();
        update->answer = nullptr;
        QSignalSpy completed(update.get(), &TorvelAppUpdate::downloadCompleted);
        QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);
        update->checkUpdate();
        update->found(QStringLiteral("2.1.0"), installerUrl(), md5Of(m_installer));
        update->startDownload();
        // Waits until the server has the request, so the new check really falls into the transfer
        // of about half a second.
        QTRY_COMPARE(m_server.requestCount(), 1);

        update->checkUpdate();
        QCOMPARE(update->state(), TorvelAppUpdate::StateChecking);
        // Created after the second check, so it counts only progress that would wrongly be
        // reported from then on.
        QSignalSpy progress(update.get(), &TorvelAppUpdate::downloadProgress);
        // The file under its final name shows that the old download has ended. The further 100 ms
        // give a late signal time to arrive before the counts are read.
        QTRY_VERIFY(QFileInfo::exists(installerPath()));
        QTest::qWait(100);
        QCOMPARE(completed.count(), 0);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(progress.count(), 0);
        QCOMPARE(update->state(), TorvelAppUpdate::StateChecking);

        // The finished file is verified like any file found at the installer path.
        update->found(QStringLiteral("2.1.0"), installerUrl(), md5Of(m_installer));
        // Here found belongs to the second check. The MD5 of the file now on disk matches, so the
        // state goes straight to StateDownloaded with no second transfer.
        QCOMPARE(update->state(), TorvelAppUpdate::StateDownloaded);
    }

    void startTwiceDiscardsTheFirstDownload()
    {
        m_server.setResponse(InstallerRoute, slowInstaller());
        auto update = makeUpdate();
        StateLog log(update.get());
        QSignalSpy completed(update.get(), &TorvelAppUpdate::downloadCompleted);
        QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);
        update->checkUpdate();
        update->startDownload();
        // The first transfer has to be under way, or the second start would have nothing to
        // discard.
        QTRY_COMPARE(m_server.requestCount(), 1);
        update->startDownload();
        QTRY_COMPARE(completed.count(), 1);
        // Leaves time for a second completion, in case the discarded download were still to report
        // its end.
        QTest::qWait(100);
        QCOMPARE(completed.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(XS::loadData(installerPath()), m_installer);
        // The StateUnknown in the middle is the first download being stopped; after it the second
        // start enters StateDownloading anew.
        const QList<State> expected{TorvelAppUpdate::StateChecking, TorvelAppUpdate::StateChecked,
            TorvelAppUpdate::StateDownloading, TorvelAppUpdate::StateUnknown,
            TorvelAppUpdate::StateDownloading, TorvelAppUpdate::StateDownloaded};
        QCOMPARE(log.states, expected);
    }

    void stopAndResetKeepTheOffer()
    {
        m_server.setResponse(InstallerRoute, slowInstaller());
        auto update = makeUpdate();
        QSignalSpy failed(update.get(), &TorvelAppUpdate::downloadFailed);
        QSignalSpy completed(update.get(), &TorvelAppUpdate::downloadCompleted);
        update->checkUpdate();
        update->startDownload();
        QTRY_COMPARE(m_server.requestCount(), 1);
        update->stopDownload();
        // A stop is neither success nor failure: the state goes back to StateUnknown, and neither
        // signal follows.
        QCOMPARE(update->state(), TorvelAppUpdate::StateUnknown);
        QTest::qWait(100);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(completed.count(), 0);

        // From here on the response is quick. No new check is made, so this download works from
        // the offer that was kept.
        m_server.setResponse(InstallerRoute, TestServer::resource(m_installer));
        update->startDownload();
        QTRY_COMPARE(completed.count(), 1);
        update->stopDownload(); // nothing runs: the state stays
        QCOMPARE(update->state(), TorvelAppUpdate::StateDownloaded);

        update->reset();
        QCOMPARE(update->state(), TorvelAppUpdate::StateUnknown);
        QCOMPARE(update->status(), TorvelAppUpdate::StatusUnknown);
        // reset() clears state and status, but the version of the offer stays readable.
        QCOMPARE(update->version(), QStringLiteral("2.1.0"));
    }

    void destroyingStopsTheDownload()
    {
        // Keeps the transfer open, so the download is still running when its object is destroyed.
        m_server.setResponse(InstallerRoute, TestServer::stalled());
        auto update = makeUpdate();
        update->checkUpdate();
        update->startDownload();
        QTRY_COMPARE(m_server.requestCount(), 1);
        // With the dot this is unique_ptr::reset(), which deletes the object;
        // TorvelAppUpdate::reset() would be called with an arrow.
        update.reset();
        // The network thread is free again: a new download goes through.
        m_server.setResponse(InstallerRoute, TestServer::resource(m_installer));
        auto next = makeUpdate();
        QSignalSpy completed(next.get(), &TorvelAppUpdate::downloadCompleted);
        next->checkUpdate();
        next->startDownload();
        QTRY_COMPARE(completed.count(), 1);
    }

    void setDownloadFolderSignalsChangesOnly()
    {
        ScriptedUpdate update;
        // Until a folder is set, the user's standard download location is used.
        QCOMPARE(update.downloadFolder(),
            QUrl::fromLocalFile(
                QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
        QSignalSpy changed(&update, &TorvelAppUpdate::downloadFolderChanged);
        // Setting the value that is already there must not emit anything.
        update.setDownloadFolder(update.downloadFolder());
        QCOMPARE(changed.count(), 0);
        update.setDownloadFolder(QUrl::fromLocalFile(m_folder));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(update.downloadFolder(), QUrl::fromLocalFile(m_folder));
    }

    void isDelayedFollowsTheSharedLimit()
    {
        // One limit object is shared through the network context, so whatever is changed here has
        // to be put back at the end.
        XDownloadLimit *limit = XNetworkContext::instance()->downloadLimit();
        QVERIFY(limit);
        QVERIFY(!TorvelAppUpdate::isDelayed());
        // Noon, with downloads allowed from 01:00 to 02:00 only.
        const QJsonObject night = QJsonDocument::fromJson(R"({"download_timing_switch":true,
            "download_timing_list":[{"download_start":"01:00","download_end":"02:00"}]})")
                                      .object();
        QVERIFY(onNetworkThread([limit, night] {
            // The clock counts milliseconds since midnight: 12 * 3600 * 1000 = 43200000 is noon,
            // outside the one-hour window whatever the real time is.
            limit->setClock([] { return 12 * 3600 * 1000; });
            limit->loadSetting(night);
        }));
        QVERIFY(TorvelAppUpdate::isDelayed());
        QVERIFY(onNetworkThread([limit] {
            // Switches the schedule off and removes the fixed clock, or the downloads of later
            // slots would be held back too.
            limit->loadSetting(QJsonObject{{QStringLiteral("download_timing_switch"), false}});
            limit->setClock({});
        }));
        QVERIFY(!TorvelAppUpdate::isDelayed());
    }

    // QML sees the enumerations, the properties and the invokable methods.
    void visibleToQml()
    {
        const QMetaObject &meta = TorvelAppUpdate::staticMetaObject;
        const QMetaEnum states = meta.enumerator(meta.indexOfEnumerator("State"));
        const QMetaEnum statuses = meta.enumerator(meta.indexOfEnumerator("Status"));
        // The numbers are fixed on purpose: an enumerator added to either enumeration fails here
        // until the test is adapted.
        QCOMPARE(states.keyCount(), 8);
        QCOMPARE(statuses.keyCount(), 7);

        QJSEngine engine;
        ScriptedUpdate update;
        update.answer = [](const TorvelAppUpdate::FoundFunction &,
                            const TorvelAppUpdate::DoneFunction &done) {
            done(TorvelAppUpdate::StatusUpToDate);
        };
        // The object lives on the stack. Without a parent it would pass to the engine in
        // newQObject(), and the garbage collector could then delete it.
        QJSEngine::setObjectOwnership(&update, QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("update"), engine.newQObject(&update));
        // Makes the enumerators readable in the script as TorvelAppUpdate.StateUnknown and so on.
        engine.globalObject().setProperty(QStringLiteral("TorvelAppUpdate"),
            engine.newQMetaObject(&TorvelAppUpdate::staticMetaObject));
        // The script runs in one go, as the scripted answer ends the check inside checkUpdate().
        // The strict comparison also requires the properties to arrive as the same type as the
        // enumerators.
        const QJSValue result = engine.evaluate(QStringLiteral(R"(
            var seen = [TorvelAppUpdate.StateUnknown, TorvelAppUpdate.StateFailed,
                        TorvelAppUpdate.StatusSignatureInvalid, TorvelAppUpdate.ErrorDownloadLimit];
            update.checkUpdate();
            seen.push(update.state === TorvelAppUpdate.StateCompleted);
            seen.push(update.status === TorvelAppUpdate.StatusUpToDate);
            seen.push(update.isDelayed());
            update.reset();
            seen.push(update.state);
            seen.join(",");
        )"));
        // Calling a method the engine cannot see ends in an error here. An unknown enumerator
        // would not: it is undefined, and join() leaves its place empty, which the next comparison
        // catches.
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        // In order: StateUnknown 0, StateFailed 7, StatusSignatureInvalid 5, ErrorDownloadLimit
        // -906, two matches after the check, isDelayed() false, and state 0 again after reset().
        QCOMPARE(result.toString(), QStringLiteral("0,7,5,-906,true,true,false,0"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed while signals and network
// replies are still delivered.
QTEST_GUILESS_MAIN(TestTorvelAppUpdate)

#include "tst_torvelappupdate.moc"
