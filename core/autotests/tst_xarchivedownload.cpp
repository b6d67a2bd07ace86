// XArchiveDownload against the loopback server: runs from a catalogue, hostile catalogues,
// clean-up, stops, the catalogue fetch and free space per volume.

#include "archivetesting.h"
#include "downloadtesting.h"
#include "expiredlinktesting.h"
#include "logcapture.h"
#include "testserver.h"
#include "xarchive.h"
#include "xarchivedownload.h"
#include "xdownloadlimit.h"
#include "xenvironment.h"
#include "xlogger.h"
#include "xpolicy.h"
#include "xsealreader.h"
#include "xsealwriter.h"

#include <QDirIterator>
#include <sys/stat.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace ArchiveTesting;
using DownloadTesting::content;

namespace {

// The engine's signals, received in the test's thread.
class Recorder : public QObject
{
public:
    // Connecting with the recorder as context object means signals emitted in another thread are
    // queued, and its lists are touched only while the test's thread processes events. It has to
    // be built before the run starts, or an early signal would be lost. No Q_OBJECT is needed,
    // since it declares no signals or slots of its own.
    explicit Recorder(XArchiveDownload *engine)
    {
        connect(engine, &XArchiveDownload::downloadCompleted, this,
            [this] { finals << QStringLiteral("completed"); });
        connect(engine, &XArchiveDownload::downloadFailed, this,
            [this](int code, const QString &reason) {
                // A failure becomes one string, code first, so that a test can compare both at
                // once: code -902 with reason "invalid md5" is kept as "-902 invalid md5".
                finals << QString::number(code) + QLatin1Char(' ') + reason;
            });
        connect(engine, &XArchiveDownload::assetsFound, this,
            [this](const QSet<QString> &files) { found << files; });
        connect(engine, &XArchiveDownload::freeSpaceRequired, this,
            [this](qint64 bytes) { required << bytes; });
    }

    // Holds completions and failures in the order they arrived. A run must end exactly once, so a
    // second entry after one run is an error in itself, which is why this is a list and not a
    // single value.
    QStringList finals;
    QList<QSet<QString>> found;
    QList<qint64> required;
};

// Every file below a folder with its MD5, links as their target.
QMap<QString, QString> snapshot(const QString &root)
{
    // A QMap keeps its keys sorted, so keys() can be compared with a plain list, provided that
    // list is written in sorted order too. Empty folders leave no trace in the result.
    QMap<QString, QString> files;
    // Hidden is needed to see names such as ".download.xml", and System to see links whose target
    // is gone. Without them a leftover of a run could go unnoticed. Linked folders are not
    // entered.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Hashing a link would read the file it points to. Recording the target instead shows
        // whether the link itself was replaced or redirected.
        files.insert(QDir(root).relativeFilePath(path),
            it.fileInfo().isSymLink() ? it.fileInfo().symLinkTarget() : md5sum(path));
    }
    return files;
}

} // namespace

// Tests complete runs of the engine against a local server and a fresh temporary folder. Most
// tests build a catalogue whose links the server answers, run it to its single final signal, then
// compare the files on disk, the requests the server saw and the log. Archive files go below
// folder(), pictures below shared(), and both lie in the same temporary folder, so one snapshot of
// it covers the two. The tests that stop a run or replace the storage source drive an engine
// themselves.
class TestXArchiveDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void runs_data();
    void runs();
    void sharedContentOnce();
    void nothingSelected();
    void catalogueNotSaved();
    void sealedXml();
    void stallThenData();
    void wrongBytesKeepOldFiles();
    void hostileCatalogues_data();
    void hostileCatalogues();
    void hostileMd5InCode();
    void storedCatalogueOutside();
    void cleanUp();
    void stopDuringFetch();
    void stopBeforeTheStartRanEndsOnce_data();
    void stopBeforeTheStartRanEndsOnce();
    void stopDuringSealedCheck();
    void fetch_data();
    void fetch();
    void hostileCatalogueIsCutInTheLog_data();
    void hostileCatalogueIsCutInTheLog();
    void localSourceOfOutsideCatalogue_data();
    void localSourceOfOutsideCatalogue();
    void longAssetLinkIsCutInTheLog_data();
    void longAssetLinkIsCutInTheLog();
    void expiredAssetLinkStaysMasked_data();
    void expiredAssetLinkStaysMasked();
    void freeSpace_data();
    void freeSpace();

private:
    // Runs one catalogue to its end: the one final signal.
    QString run(const QSharedPointer<XArchive> &catalogue, XPolicy *policy = nullptr,
        Recorder **recorder = nullptr);
    // Like run(), but the engine has to fetch the catalogue from the link first.
    QString runUrl(const QUrl &url, XPolicy *policy = nullptr);
    // Starts a run on a new engine and returns its one final signal.
    QString runWith(XPolicy *policy, const std::function<void(XArchiveDownload &)> &start);
    // Builds the catalogue and also registers its files with the server, so the links work as soon
    // as it returns. A test that wants another answer must set it after this call, or it would be
    // overwritten.
    QSharedPointer<XArchive> catalogue(
        const QMap<QString, QByteArray> &files, const QString &route = QStringLiteral("/f/"));
    void serve(
        const QString &id, const QByteArray &data, const QString &route = QStringLiteral("/f/"));
    // Counts only requests below "/f/", the default route. Requests for a catalogue or on another
    // route need requestCount() or lastRequest().
    int gets(const QString &id) const;
    // With no id this yields the archive folder with a trailing slash. The folder itself is not
    // created here; tests that need it beforehand make it by writing a file or with mkpath().
    QString folder(const QString &id = QString()) const
    {
        return m_dir->filePath(QStringLiteral("archive/") + id);
    }
    QString shared(const QString &name = QString()) const
    {
        return m_dir->filePath(QStringLiteral("shared/") + name);
    }

    // Lives for the whole test program, while its responses and recorded requests are cleared by
    // init().
    TestServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The default policy of runs that name none. Engines and catalogues get it as a raw pointer,
    // so it has to outlive them.
    std::unique_ptr<XPolicy> m_policy;
    // The recorder of the latest run that used it. It outlives that run's engine so that a test
    // can still read the signals, and the next such run replaces it.
    std::unique_ptr<Recorder> m_last;
};

void TestXArchiveDownload::initTestCase()
{
    initialize(QStringLiteral("ArchiveTest"));
    QVERIFY(m_server.start());
    m_policy = std::make_unique<XPolicy>(QStringLiteral("plain"));
}

// Qt Test calls this before each test function and before each row of a data-driven one, so rows
// share no files, responses or log lines.
void TestXArchiveDownload::init()
{
    m_server.clearResponses();
    m_server.clearRequests();
    // Replacing the pointer also deletes the previous test's folder with its contents.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    LogCapture::clear();
}

void TestXArchiveDownload::serve(const QString &id, const QByteArray &data, const QString &route)
{
    m_server.setResponse(route + id, TestServer::resource(data));
}

QSharedPointer<XArchive> TestXArchiveDownload::catalogue(
    const QMap<QString, QByteArray> &files, const QString &route)
{
    // The catalogue is rooted in the temporary folder itself, not in folder(). Where the files end
    // up is decided by the folders passed to startDownload().
    auto archive = QSharedPointer<XArchive>::create(m_policy.get(), QDir(m_dir->path()));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // The type matters for the target: in runs() the picture lands in the shared folder under
        // its MD5, while the text files stay in the archive folder under their ids. Ids with other
        // endings, .xml and .qml included, are entered as plain text here.
        const QString type = it.key().endsWith(QLatin1String(".png"))
            ? QStringLiteral("image/png")
            : QStringLiteral("text/plain");
        // Size and MD5 come from the same bytes that are served below, so a run succeeds unless
        // the test changes one side afterwards.
        archive->update(it.key(), type, m_server.url(route + it.key()), it.value().size(),
            QString::fromLatin1(XS::md5(it.value())), false);
        serve(it.key(), it.value(), route);
    }
    return archive;
}

int TestXArchiveDownload::gets(const QString &id) const
{
    int count = 0;
    const QList<TestServer::Request> requests = m_server.requests();
    for (const TestServer::Request &request : requests)
        count += request.path == (QStringLiteral("/f/") + id).toUtf8() ? 1 : 0;
    return count;
}

QString TestXArchiveDownload::run(
    const QSharedPointer<XArchive> &catalogue, XPolicy *policy, Recorder **recorder)
{
    // The catalogue parameter hides the member function of that name, so inside this method the
    // name means the archive to run.
    const QString result = runWith(policy, [&](XArchiveDownload &engine) {
        engine.startDownload(catalogue, QDir(folder()), QDir(shared()));
    });
    // The pointer handed out belongs to m_last and dies when the next run through runWith()
    // begins.
    if (recorder)
        *recorder = m_last.get();
    return result;
}

QString TestXArchiveDownload::runUrl(const QUrl &url, XPolicy *policy)
{
    return runWith(policy, [&](XArchiveDownload &engine) {
        engine.startDownload(url, QDir(folder()), QDir(shared()));
    });
}

// Engine and recorder are made first, then the start function is called, then the event loop turns
// until a final signal arrives. The result is that signal's text, or "finals: ..." with whatever
// was collected if there was not exactly one. A caller comparing with an expected text therefore
// also checks that the run ended once.
QString TestXArchiveDownload::runWith(
    XPolicy *policy, const std::function<void(XArchiveDownload &)> &start)
{
    auto engine = std::make_unique<XArchiveDownload>(policy ? policy : m_policy.get());
    // Kept short so that a stalled answer is given up quickly; stallThenData() sits through two
    // such timeouts.
    engine->setTimeout(300);
    m_last = std::make_unique<Recorder>(engine.get());
    start(*engine);
    // On failure the QTRY macro executes a bare return, which does not compile in a function
    // returning QString. Inside the lambda it only leaves the lambda. After a timeout the method
    // goes on and returns "finals: " with nothing behind it, which no expected result matches.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!m_last->finals.isEmpty(), 30000); }();
    // The engine is destroyed first and pending events are delivered afterwards. A superfluous
    // second final signal still in the queue is thus received and counted, instead of being
    // missed.
    engine.reset();
    QCoreApplication::processEvents();
    return m_last->finals.size() == 1 ? m_last->finals.first()
                                      : QStringLiteral("finals: ") + m_last->finals.join(u',');
}

void TestXArchiveDownload::runs_data()
{
    // An empty value means no first run. "old" runs first with a different a.txt, and any other
    // value runs first with the same contents.
    QTest::addColumn<QString>("before"); // a first run with these contents
    QTest::addColumn<QString>("prepared"); // files laid down before the second run
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("gets"); // of the second run
    // The test compares this with the Range header of requests for a.txt. Requests for other files
    // must not carry that header at all.
    QTest::addColumn<QByteArray>("range"); // of the second run's last request

    QTest::newRow("fresh") << QString() << QString() << QStringLiteral("completed") << 3
                           << QByteArray();
    QTest::newRow("all unchanged: no GET")
        << QStringLiteral("same") << QString() << QStringLiteral("completed") << 0 << QByteArray();
    // The first run leaves an old a.txt, and the complete new bytes already lie in "a.txt-new".
    // The other two files are unchanged, so nothing remains to be fetched.
    QTest::newRow("complete -new file: no GET") << QStringLiteral("old") << QStringLiteral("new")
                                                << QStringLiteral("completed") << 0 << QByteArray();
    // 4000 of the 9000 bytes are on disk, so the request asks for the rest from offset 4000. It
    // still takes three GETs, because without a first run the other two files are missing as well.
    QTest::newRow("partial -new.download: resumed")
        << QString() << QStringLiteral("partial") << QStringLiteral("completed") << 3
        << QByteArray("bytes=4000-");
    // The code is Qt's network error with its sign turned, not the HTTP status: status 503 is
    // ServiceUnavailableError, which has the value 403. One GET is expected because the run ends
    // at the failed a.txt and does not go on to the other files.
    QTest::newRow("503") << QString() << QStringLiteral("503")
                         << QStringLiteral("-403 Error transferring *") << 1 << QByteArray();
    QTest::newRow("no network") << QString() << QStringLiteral("offline")
                                << QStringLiteral(
                                       "-905 download aborted because network is not accessible")
                                << 0 << QByteArray();
}

void TestXArchiveDownload::runs()
{
    QFETCH(QString, before);
    QFETCH(QString, prepared);
    QFETCH(QString, result);
    QFETCH(int, gets);
    QFETCH(QByteArray, range);

    const QByteArray oldText = content(9000);
    // The same length as the old text but other bytes, so the size alone cannot tell an outdated
    // a.txt from the new one.
    const QByteArray newText = content(9000).toUpper();
    QMap<QString, QByteArray> files{{QStringLiteral("a.txt"), newText},
        {QStringLiteral("sub/b.txt"), content(3000)}, {QStringLiteral("p.png"), content(5000)}};
    if (!before.isEmpty()) {
        QMap<QString, QByteArray> first = files;
        if (before == QLatin1String("old"))
            first[QStringLiteral("a.txt")] = oldText;
        QCOMPARE(run(catalogue(first)), QStringLiteral("completed"));
        // Forgets the requests of the first run, so that the counts below belong to the second run
        // alone.
        m_server.clearRequests();
    }
    // This also sets the server's answers for the new contents. It has to come before the 503
    // below, which replaces the answer for a.txt.
    const QSharedPointer<XArchive> second = catalogue(files);
    if (prepared == QLatin1String("new"))
        QVERIFY(writeFile(folder(QStringLiteral("a.txt-new")), newText));
    if (prepared == QLatin1String("partial"))
        QVERIFY(writeFile(folder(QStringLiteral("a.txt-new.download")), newText.left(4000)));
    if (prepared == QLatin1String("503"))
        m_server.setResponse(QStringLiteral("/f/a.txt"), TestServer::text("busy", 503));
    if (prepared == QLatin1String("offline"))
        DownloadTesting::setAccessible(false);
    // The peak must start afresh here, or a value from earlier requests would hide whether this
    // run fetched its files one after another.
    m_server.resetPeakActiveRequests();

    const QString outcome = run(second);
    // Restored before the first check: a failing check returns from the function at once, and the
    // tests after it would then run without a network.
    if (prepared == QLatin1String("offline"))
        DownloadTesting::setAccessible(true);
    // A trailing '*' stands for any ending. It is chopped off and the rest compared as a prefix,
    // since the text behind it comes from Qt and contains the server's port.
    if (result.endsWith(u'*'))
        QVERIFY2(outcome.startsWith(result.chopped(1)), qPrintable(outcome));
    else
        QCOMPARE(outcome, result);
    QCOMPARE(m_server.requestCount(), gets);
    if (gets > 0)
        QCOMPARE(m_server.peakActiveRequests(), 1);
    const QList<TestServer::Request> requests = m_server.requests();
    for (const TestServer::Request &request : requests) {
        if (request.path == "/f/a.txt")
            QCOMPARE(request.header("Range"), range);
        else
            QVERIFY(!request.hasHeader("Range"));
    }
    // Rows that expect a failure end here, as the checks below describe a finished archive.
    if (result != QLatin1String("completed"))
        return;

    // Files where the catalogue says, with the right bytes; nothing else left in the folder.
    const QString png = shared(QString::fromLatin1(XS::md5(files.value(QStringLiteral("p.png"))))
        + QStringLiteral(".png"));
    QCOMPARE(md5sum(folder(QStringLiteral("a.txt"))), QString::fromLatin1(XS::md5(newText)));
    QCOMPARE(
        md5sum(folder(QStringLiteral("sub/b.txt"))), QString::fromLatin1(XS::md5(content(3000))));
    QCOMPARE(md5sum(png), QString::fromLatin1(XS::md5(content(5000))));
    // The picture is absent from this list because it lives in the shared folder. An "-new" or
    // ".download" file left behind would show up as an extra key.
    QCOMPARE(snapshot(folder()).keys(),
        (QStringList{
            QStringLiteral("a.txt"), QStringLiteral("assets.xml"), QStringLiteral("sub/b.txt")}));
    // The found files are announced once for the whole run, as full paths, and include the saved
    // catalogue and the picture in the shared folder.
    QCOMPARE(m_last->found.size(), 1);
    QVERIFY(m_last->found.first().contains(folder(QStringLiteral("assets.xml"))));
    QVERIFY(m_last->found.first().contains(png));

    // Reads back the catalogue the run has saved. The picture's link to the server must have
    // become the local file in the shared folder, since the next run looks for it there.
    XArchive stored(m_policy.get(), QDir(folder()));
    QVERIFY(stored.load(false));
    QCOMPARE(stored.get(QStringLiteral("p.png"))->url, QUrl::fromLocalFile(png));
    QCOMPARE(stored.get(QStringLiteral("a.txt"))->md5, QString::fromLatin1(XS::md5(newText)));
}

void TestXArchiveDownload::sharedContentOnce()
{
    const QByteArray picture = content(4000);
    const QSharedPointer<XArchive> archive
        = catalogue({{QStringLiteral("x.png"), picture}, {QStringLiteral("y/z.png"), picture}});
    QCOMPARE(run(archive), QStringLiteral("completed"));
    // Two ids with the same bytes have the same MD5 and so the same file in the shared folder. One
    // request serves both, and both entries of the saved catalogue must point to that file.
    QCOMPARE(m_server.requestCount(), 1);
    const QString file = shared(QString::fromLatin1(XS::md5(picture)) + QStringLiteral(".png"));
    QCOMPARE(snapshot(shared()).keys(), QStringList{QFileInfo(file).fileName()});
    XArchive stored(m_policy.get(), QDir(folder()));
    QVERIFY(stored.load(false));
    QCOMPARE(stored.get(QStringLiteral("x.png"))->url, QUrl::fromLocalFile(file));
    QCOMPARE(stored.get(QStringLiteral("y/z.png"))->url, QUrl::fromLocalFile(file));
}

void TestXArchiveDownload::nothingSelected()
{
    // A file that the empty catalogue does not list, so the run has to remove it. An empty
    // catalogue passed in directly is a valid run, unlike one fetched from a link that yields no
    // asset, which hostileCatalogues() expects to fail with -902.
    QVERIFY(writeFile(folder(QStringLiteral("old.txt")), "old"));
    const QSharedPointer<XArchive> empty = catalogue({});
    Recorder *recorder = nullptr;
    QCOMPARE(run(empty, nullptr, &recorder), QStringLiteral("completed"));
    // Even without assets the run saves its catalogue and reports that file as found.
    QCOMPARE(
        recorder->found, QList<QSet<QString>>{QSet<QString>{folder(QStringLiteral("assets.xml"))}});
    QCOMPARE(snapshot(folder()).keys(), QStringList{QStringLiteral("assets.xml")});
    QCOMPARE(m_server.requestCount(), 0);
}

// The new files are in place but the catalogue cannot be written: the run failed.
void TestXArchiveDownload::catalogueNotSaved()
{
    const QSharedPointer<XArchive> archive = catalogue({{QStringLiteral("a.txt"), content(100)}});
    // A folder in the catalogue's place refuses the write even to root.
    QVERIFY(QDir().mkpath(folder(QStringLiteral("assets.xml"))));
    QCOMPARE(run(archive), QStringLiteral("-903 can't save asset catalogue"));
    // The assets are put in place before the catalogue is saved, so a failure to save it does not
    // undo them.
    QFile placed(folder(QStringLiteral("a.txt")));
    QVERIFY(placed.open(QIODevice::ReadOnly));
    QCOMPARE(placed.readAll(), content(100));
    QVERIFY(LogCapture::contains(QStringLiteral("[FAIL] can't save asset catalogue")));
}

void TestXArchiveDownload::sealedXml()
{
    // With a private token set, XML is stored sealed. The id in the catalogue stays "a/b.xml"
    // while the file on disk is named "a/b.xxml", and the saved catalogue becomes "assets.xxml" in
    // the same way. The catalogue's MD5 is that of the plain bytes, as catalogue() computes it.
    XPolicy sealing(QStringLiteral("sealing"));
    sealing.setPrivateToken(QStringLiteral("tok"), false);
    const QByteArray xml = "<doc>" + content(6000) + "</doc>";
    const QSharedPointer<XArchive> archive = catalogue({{QStringLiteral("a/b.xml"), xml}});
    // A partial file of an earlier run: a seal cannot continue it.
    QVERIFY(writeFile(folder(QStringLiteral("a/b.xxml-new.download")), xml.left(1000)));
    QCOMPARE(run(archive, &sealing), QStringLiteral("completed"));
    // No Range header means the fetch began at the first byte, although 1000 bytes were waiting in
    // the partial file.
    QVERIFY(!m_server.lastRequest().hasHeader("Range"));
    const QString target = folder(QStringLiteral("a/b.xxml"));
    QVERIFY(XSealReader::isPrivate(target));
    XSealReader reader(target, QStringLiteral("tok"));
    QCOMPARE(reader.readAll(), xml);
    // The plain form must not remain beside the sealed one.
    QVERIFY(!QFileInfo::exists(folder(QStringLiteral("a/b.xml"))));
    QVERIFY(XSealReader::isPrivate(folder(QStringLiteral("assets.xxml"))));

    // A second run checks the sealed file through the seal: nothing is fetched.
    m_server.clearRequests();
    QCOMPARE(
        run(catalogue({{QStringLiteral("a/b.xml"), xml}}), &sealing), QStringLiteral("completed"));
    QCOMPARE(m_server.requestCount(), 0);
}

void TestXArchiveDownload::stallThenData()
{
    const QByteArray data = content(20000);
    const QSharedPointer<XArchive> archive = catalogue({{QStringLiteral("s.txt"), data}});
    TestServer::Response stalled = TestServer::resource(data);
    stalled.stallAfter = 100;
    // Queued answers are used up before the one catalogue() has set. The first stalls after 100
    // bytes, the second stalls too, and the third request gets the complete file: three GETs and
    // two retry lines in the log.
    m_server.queueResponse(QStringLiteral("/f/s.txt"), stalled);
    m_server.queueResponse(QStringLiteral("/f/s.txt"), TestServer::stalled());
    QCOMPARE(run(archive), QStringLiteral("completed"));
    QCOMPARE(gets(QStringLiteral("s.txt")), 3);
    QCOMPARE(md5sum(folder(QStringLiteral("s.txt"))), QString::fromLatin1(XS::md5(data)));
    QCOMPARE(LogCapture::count(QStringLiteral("[RETRY] download timeouted, retry download")), 2);
    QVERIFY(!LogCapture::contains(QStringLiteral("-907")));
}

void TestXArchiveDownload::wrongBytesKeepOldFiles()
{
    QCOMPARE(run(catalogue({{QStringLiteral("a.txt"), content(100)},
                 {QStringLiteral("b.txt"), content(200)}})),
        QStringLiteral("completed"));
    const QMap<QString, QString> before = snapshot(folder());
    QSharedPointer<XArchive> next = catalogue(
        {{QStringLiteral("a.txt"), content(300)}, {QStringLiteral("b.txt"), content(200)}});
    // Replaces the answer set by catalogue() with bytes of the same length but another MD5. Only
    // the hash can reveal the difference.
    serve(QStringLiteral("a.txt"), content(300).toUpper());
    QCOMPARE(run(next), QStringLiteral("-902 invalid md5"));
    QMap<QString, QString> after = snapshot(folder());
    // The comparison covers the saved catalogue too, and any leftover file. After a failed check
    // the folder still describes and holds the earlier state, a.txt with its 100 bytes included.
    QCOMPARE(after, before);
}

void TestXArchiveDownload::hostileCatalogues_data()
{
    QTest::addColumn<QByteArray>("document"); // %1: the server's base URL
    QTest::addColumn<QString>("result");
    // The entry with the bad id is dropped, and as it was the only one, no asset remains. That is
    // why this row reports an empty source and not the id.
    const QString refused = QStringLiteral("-902 No asset from data source");
    const QString outside
        = QStringLiteral("-902 assets catalog names a source outside the network: a.txt");
    const QByteArray md5 = XS::md5(content(10));
    QTest::newRow("id leaving the folder")
        << "<assets version=\"2.0\"><asset path=\"../evil.txt\" md5=\"" + md5 + "\"/></assets>"
        << refused;
    QTest::newRow("file source") << "<assets version=\"2.0\"><asset path=\"a.txt\" md5=\"" + md5
            + "\" source=\"file:///etc/hostname\"/></assets>"
                                 << outside;
    QTest::newRow("qrc source") << "<assets version=\"2.0\"><asset path=\"a.txt\" md5=\"" + md5
            + "\" source=\"qrc:/xsr\"/></assets>"
                                << outside;
    QTest::newRow("other scheme") << "<assets version=\"2.0\"><asset path=\"a.txt\" md5=\"" + md5
            + "\" source=\"ftp://h/a\"/></assets>"
                                  << outside;
    // With no source given, the asset would be looked up beside the catalogue. hostileCatalogues()
    // serves a file there, so the refusal is due to the missing MD5 and not to a missing file.
    QTest::newRow("asset without md5")
        << QByteArray("<assets version=\"2.0\"><asset path=\"a.txt\"/></assets>")
        << QStringLiteral("-902 asset has no md5: a.txt");
}

void TestXArchiveDownload::hostileCatalogues()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, result);
    serve(QStringLiteral("a.txt"), content(10), QStringLiteral("/c/"));
    m_server.setResponse(QStringLiteral("/c/assets.xml"), TestServer::resource(document));
    // Exactly where the id "../evil.txt" would lead: from the "archive" folder one step up is the
    // temporary folder. Its contents must survive.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("evil.txt")), "kept"));
    const QMap<QString, QString> before = snapshot(m_dir->path());
    QCOMPARE(runUrl(m_server.url(QStringLiteral("/c/"))), result);
    // The one request is for the catalogue itself. The asset is never asked for, though the server
    // would answer.
    QCOMPARE(m_server.requestCount(), 1);
    QMap<QString, QString> after = snapshot(m_dir->path());
    // The fetched copy of the catalogue may stay behind, so it is left out of the comparison.
    // Nothing else in the temporary folder may differ.
    after.remove(QStringLiteral("archive/.download.xml"));
    QCOMPARE(after, before);
}

void TestXArchiveDownload::hostileMd5InCode()
{
    QSharedPointer<XArchive> archive = catalogue({{QStringLiteral("p.png"), content(10)}});
    // A picture's file in the shared folder is named after its MD5. This value would give
    // "shared/../../escaped.png", which lies outside even the temporary folder. It is set directly
    // on the asset and so does not pass through a catalogue document.
    archive->assetRef(QStringLiteral("p.png"))->md5 = QStringLiteral("../../escaped");
    QVERIFY(writeFile(folder(QStringLiteral("p.png.download")), "partial"));
    const QMap<QString, QString> before = snapshot(m_dir->path());
    QCOMPARE(run(archive), QStringLiteral("-902 unsafe asset target: p.png"));
    QCOMPARE(m_server.requestCount(), 0);
    // The partial file laid down above must still be there: the run is refused before it requests,
    // writes or cleans up anything.
    QCOMPARE(snapshot(m_dir->path()), before);
}

void TestXArchiveDownload::storedCatalogueOutside()
{
    const QByteArray data = content(700);
    const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
    QVERIFY(writeFile(outside, data));
    // A saved catalogue whose entry points to a file outside both folders, with the right size and
    // MD5. On those values alone the run could take the file for one already in place.
    XArchive stored(m_policy.get(), QDir(folder()));
    stored.update(QStringLiteral("a.txt"), QStringLiteral("text/plain"),
        QUrl::fromLocalFile(outside), data.size(), QString::fromLatin1(XS::md5(data)), false);
    QVERIFY(stored.save());

    QCOMPARE(run(catalogue({{QStringLiteral("a.txt"), data}})), QStringLiteral("completed"));
    // One GET shows that the outside file was not accepted. The asset is fetched into the archive
    // folder, and the file outside keeps its bytes.
    QCOMPARE(gets(QStringLiteral("a.txt")), 1);
    QCOMPARE(md5sum(folder(QStringLiteral("a.txt"))), QString::fromLatin1(XS::md5(data)));
    QCOMPARE(XS::loadData(outside), data);
}

void TestXArchiveDownload::cleanUp()
{
    // The shared folder inside the archive folder: still never cleaned.
    QVERIFY(writeFile(folder(QStringLiteral(".download.xml")), "copy"));
    QVERIFY(writeFile(folder(QStringLiteral("stray.txt")), "stray"));
    QVERIFY(writeFile(folder(QStringLiteral("deep/stray.bin")), "stray"));
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("target.txt")), "t"));
    QVERIFY(QFile::link(
        m_dir->filePath(QStringLiteral("target.txt")), folder(QStringLiteral("link.txt"))));
    QVERIFY(writeFile(folder(QStringLiteral("store/old.png")), "shared"));
    // Listed, and already in place: checked, then cleaned up as a QML file.
    QVERIFY(writeFile(folder(QStringLiteral("x.qml")), content(50)));

    QSharedPointer<XArchive> archive = catalogue(
        {{QStringLiteral("x.qml"), content(50)}, {QStringLiteral("keep.txt"), content(60)}});
    // run() is not used because it always passes shared(), whereas here the shared folder has to
    // lie inside the archive folder.
    auto engine = std::make_unique<XArchiveDownload>(m_policy.get());
    Recorder recorder(engine.get());
    engine->startDownload(archive, QDir(folder()), QDir(folder(QStringLiteral("store"))));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finals, QStringList{QStringLiteral("completed")}, 30000);
    engine.reset();

    const QStringList files = snapshot(folder()).keys();
    // The stray files are gone at both depths, and so is x.qml although it is listed. The copy of
    // a fetched catalogue, the link and the contents of the shared folder stay.
    QCOMPARE(files,
        (QStringList{QStringLiteral(".download.xml"), QStringLiteral("assets.xml"),
            QStringLiteral("keep.txt"), QStringLiteral("link.txt"),
            QStringLiteral("store/old.png")}));
    // The link must still be a link, and the file it points to must be untouched.
    QVERIFY(QFileInfo(folder(QStringLiteral("link.txt"))).isSymLink());
    QCOMPARE(XS::loadData(m_dir->filePath(QStringLiteral("target.txt"))), QByteArray("t"));
}

void TestXArchiveDownload::stopDuringFetch()
{
    m_server.setResponse(QStringLiteral("/c/assets.xml"), TestServer::stalled());
    auto engine = std::make_unique<XArchiveDownload>(m_policy.get());
    // Long enough that the timeout cannot end the fetch before the stop does.
    engine->setTimeout(60000);
    Recorder recorder(engine.get());
    // The spy must exist before the start, or the request could arrive unnoticed and the wait
    // below would fail.
    QSignalSpy received(&m_server, &TestServer::requestReceived);
    engine->startDownload(m_server.url(QStringLiteral("/c/")), QDir(folder()), QDir(shared()));
    QVERIFY(received.wait(10000));
    engine->stopDownload();
    QTRY_COMPARE(recorder.finals, QStringList{QStringLiteral("-901 download aborted by user")});
    // Stopping must also drop the connection: the server would otherwise go on counting the
    // stalled request as active.
    QTRY_COMPARE(m_server.activeRequests(), 0);

    // A new run on the same engine completes, and nothing of the first follows.
    const QByteArray data = content(80);
    const QMap<QString, QByteArray> files{{QStringLiteral("a.txt"), data}};
    engine->startDownload(catalogue(files), QDir(folder()), QDir(shared()));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finals.size(), 2, 30000);
    // Destroying the engine and then delivering pending events brings out a late signal of the
    // stopped run, which would appear as a third entry.
    engine.reset();
    QCoreApplication::processEvents();
    QCOMPARE(recorder.finals,
        (QStringList{
            QStringLiteral("-901 download aborted by user"), QStringLiteral("completed")}));
    QCOMPARE(XS::loadData(folder(QStringLiteral("a.txt"))), data);
}

void TestXArchiveDownload::stopBeforeTheStartRanEndsOnce_data()
{
    QTest::addColumn<bool>("fromUrl");
    QTest::newRow("catalogue from a link") << true;
    QTest::newRow("catalogue at hand") << false;
}

// A run whose start still waits behind a busy network thread when it is stopped never ran; it
// ends all the same, once.
void TestXArchiveDownload::stopBeforeTheStartRanEndsOnce()
{
    QFETCH(bool, fromUrl);
    const QSharedPointer<XArchive> files
        = catalogue({{QStringLiteral("a.txt"), content(80)}}, QStringLiteral("/f/"));
    auto engine = std::make_unique<XArchiveDownload>(m_policy.get());
    Recorder recorder(engine.get());
    {
        // Start and stop are both called while the network thread is held. It is released at the
        // closing brace, and the final signal is awaited only after that.
        DownloadTesting::NetworkThreadBlock block;
        if (fromUrl)
            engine->startDownload(
                m_server.url(QStringLiteral("/c/")), QDir(folder()), QDir(shared()));
        else
            engine->startDownload(files, QDir(folder()), QDir(shared()));
        engine->stopDownload();
    }
    QTRY_COMPARE(recorder.finals, QStringList{QStringLiteral("-901 download aborted by user")});
    // The first check could pass before a second final signal arrives. Delivering what is still
    // queued and comparing again excludes that.
    engine.reset();
    QCoreApplication::processEvents();
    QCOMPARE(recorder.finals, QStringList{QStringLiteral("-901 download aborted by user")});
    QCOMPARE(m_server.requestCount(), 0);
}

void TestXArchiveDownload::stopDuringSealedCheck()
{
    // The file in place is a seal followed by a hole of 16 GiB: its check reads for a long
    // while, and says so from its own thread after a few seconds, so the stop comes while it
    // surely runs. (A FIFO would not do: a file that is not a regular one is not read.)
    XPolicy sealing(QStringLiteral("sealing"));
    sealing.setPrivateToken(QStringLiteral("tok"), false);
    const QByteArray xml = "<doc>sealed</doc>";
    const QString target = folder(QStringLiteral("s.xxml"));
    // The temporary folder starts out empty, so the archive folder must exist before the seal can
    // be written into it.
    QVERIFY(QDir().mkpath(folder()));
    {
        XSealWriter seal(target, QStringLiteral("tok"));
        QCOMPARE(seal.write("other"), 5);
        seal.close();
    }
    // The seal holds 5 bytes of content, and resizing extends the file to 16 * 2^30 bytes. On file
    // systems with sparse files the hole takes almost no disk space.
    QVERIFY(QFile(target).resize(qint64(16) << 30));
    // A stored catalogue spares the file a scan, which would read it whole first.
    XArchive stored(&sealing, QDir(folder()));
    stored.update(QStringLiteral("s.xml"), QStringLiteral("text/xml"), QUrl(), 5,
        QStringLiteral("0123456789abcdef0123456789abcdef"), false);
    QVERIFY(stored.save());

    auto engine = std::make_unique<XArchiveDownload>(&sealing);
    Recorder recorder(engine.get());
    // Atomic because it is set in the emitting thread and polled in the test's thread.
    std::atomic<bool> checking{false};
    QThread *const main = QThread::currentThread();
    // The direct connection makes the lambda run in the thread that emits the signal. With a
    // queued one it would run in the thread the engine lives in, and the comparison with the
    // test's thread would say nothing about who emitted it.
    connect(
        engine.get(), &XArchiveDownload::downloadProgress, engine.get(),
        [&checking, main] {
            if (QThread::currentThread() != main)
                checking.store(true);
        },
        Qt::DirectConnection);
    engine->startDownload(
        catalogue({{QStringLiteral("s.xml"), xml}}), QDir(folder()), QDir(shared()));
    QTRY_VERIFY_WITH_TIMEOUT(checking.load(), 15000);
    engine->stopDownload();
    QTRY_COMPARE(recorder.finals, QStringList{QStringLiteral("-901 download aborted by user")});
    QCOMPARE(m_server.requestCount(), 0);

    // A new run on the same engine completes, and nothing of the first follows.
    QVERIFY(QFile::remove(target));
    engine->startDownload(
        catalogue({{QStringLiteral("s.xml"), xml}}), QDir(folder()), QDir(shared()));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finals.size(), 2, 30000);
    engine.reset();
    QCoreApplication::processEvents();
    QCOMPARE(recorder.finals,
        (QStringList{
            QStringLiteral("-901 download aborted by user"), QStringLiteral("completed")}));
    // The count was still 0 after the stop, so this one request belongs to the second run.
    QCOMPARE(m_server.requestCount(), 1);
    XSealReader reader(target, QStringLiteral("tok"));
    QCOMPARE(reader.readAll(), xml);
}

void TestXArchiveDownload::fetch_data()
{
    // A link that names a .json or .xml file is requested as it is. Otherwise it is taken for a
    // folder and "assets.xml" is appended: "/c/pack" becomes "/c/pack/assets.xml".
    QTest::addColumn<QString>("path"); // of the catalogue URL
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("requested");
    // The local copy is called ".download" plus the suffix of the requested file, with an "x"
    // before the suffix when it is sealed: "json" becomes "xjson" and "xml" becomes "xxml".
    QTest::addColumn<QString>("local");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("assets"); // -1: null catalogue

    const QByteArray md5 = XS::md5(content(10));
    // The entry has no source, so fetch() can check that its link is resolved against the
    // catalogue's own address.
    const QByteArray xml = "<assets version=\"2.0\"><asset path=\"a.txt\" md5=\"" + md5
        + "\" size=\"10\"/></assets>";
    // The asset's link is only parsed, never followed: fetching a catalogue ends with the
    // catalogue.
    const QByteArray list = "[{\"path\":\"a.txt\",\"md5\":\"" + md5
        + "\",\"size\":10,"
          "\"download_url\":\"http://127.0.0.1:1/a.txt\"}]";
    QTest::newRow("json") << "/c/list.json" << false << "/c/list.json"
                          << ".download.json" << QByteArray("{\"data\":" + list + "}") << 1;
    QTest::newRow("json, sealed copy")
        << "/c/list.json" << true << "/c/list.json"
        << ".download.xjson" << QByteArray("{\"data\":" + list + "}") << 1;
    QTest::newRow("bare json array") << "/c/list.json" << false << "/c/list.json"
                                     << ".download.json" << list << 1;
    QTest::newRow("json without data")
        << "/c/list.json" << false << "/c/list.json"
        << ".download.json" << QByteArray("{\"items\":" + list + "}") << -1;
    QTest::newRow("empty json array") << "/c/list.json" << false << "/c/list.json"
                                      << ".download.json" << QByteArray("[]") << -1;
    // The same bound as a catalogue document: more costs seconds and gigabytes to parse.
    const auto ofSize = [&list](qint64 size) -> QByteArray {
        // Drops the closing bracket, pads with spaces and puts the bracket back, which gives
        // exactly the wanted size. For a list of 120 bytes and a size of 200 that is 119 + 80 + 1.
        // Spaces are allowed there in JSON, so the document stays valid with one asset and only
        // its size can cause a refusal.
        return list.chopped(1) + QByteArray(size - list.size(), ' ') + ']';
    };
    constexpr qint64 Max = XArchive::MaxCatalogueBytes;
    QTest::newRow("json of 16 MiB") << "/c/list.json" << false << "/c/list.json"
                                    << ".download.json" << ofSize(Max) << 1;
    // The limit is inclusive: exactly the maximum is accepted, and one byte more gives a null
    // catalogue.
    QTest::newRow("json of 16 MiB and a byte") << "/c/list.json" << false << "/c/list.json"
                                               << ".download.json" << ofSize(Max + 1) << -1;
    // The sealed copy must be held to the same limit as the plain one.
    QTest::newRow("json of 16 MiB and a byte, sealed copy")
        << "/c/list.json" << true << "/c/list.json"
        << ".download.xjson" << ofSize(Max + 1) << -1;
    QTest::newRow("xml") << "/c/cat.xml" << false << "/c/cat.xml"
                         << ".download.xml" << xml << 1;
    QTest::newRow("folder, sealed copy") << "/c/" << true << "/c/assets.xml"
                                         << ".download.xxml" << xml << 1;
    QTest::newRow("name without suffix") << "/c/pack" << false << "/c/pack/assets.xml"
                                         << ".download.xml" << xml << 1;
}

void TestXArchiveDownload::fetch()
{
    QFETCH(QString, path);
    QFETCH(bool, encrypted);
    QFETCH(QString, requested);
    QFETCH(QString, local);
    QFETCH(QByteArray, body);
    QFETCH(int, assets);

    XPolicy policy(QStringLiteral("fetch"));
    policy.setEncrypted(encrypted);
    m_server.setResponse(requested, TestServer::resource(body));
    XArchiveDownload engine(&policy);
    int calls = 0;
    int code = -1;
    QSharedPointer<XArchive> result;
    bool onNetworkThread = false;
    // The callback gets a code, a reason and the catalogue. It is called in the network thread,
    // not in the caller's, and the test pins that down, so code passed in here must not rely on
    // the caller's thread.
    engine.downloadAssetCatalog(m_server.url(path), QDir(folder()),
        [&](int c, const QString &, const QSharedPointer<XArchive> &catalogue) {
            ++calls;
            code = c;
            result = catalogue;
            onNetworkThread
                = QThread::currentThread() == XNetworkContext::instance()->dispatch()->thread();
        });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
    QVERIFY(onNetworkThread);
    // The code tells only how the download went. Rows whose document is unusable also expect 0,
    // and a null catalogue is what marks them.
    QCOMPARE(code, 0);
    // The last request is still the one for the catalogue, so no asset was asked for.
    QCOMPARE(m_server.lastRequest().path, requested.toUtf8());
    const QString copy = folder(local);
    QVERIFY(QFileInfo::exists(copy));
    // The copy is written even when the document is refused later. A plain copy must equal the
    // body and a sealed one must differ from it.
    QCOMPARE(XS::loadData(copy) == body, !encrypted);
    if (encrypted) {
        XSealReader reader(copy, QString());
        QCOMPARE(reader.readAll(), body);
    }
    // A null catalogue counts as -1, which keeps it apart from a catalogue that exists but has no
    // assets.
    QCOMPARE(result ? int(result->assets().size()) : -1, assets);
    if (assets < 0)
        QCOMPARE(LogCapture::count(QStringLiteral("[FAIL] can't load assets json from")), 1);
    else if (requested.endsWith(QLatin1String(".xml")))
        QCOMPARE(result->get(QStringLiteral("a.txt"))->url,
            m_server.url(requested).resolved(QUrl(QStringLiteral("a.txt"))));
}

void TestXArchiveDownload::hostileCatalogueIsCutInTheLog_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line"); // the failure's log line

    // Far more than a log line should hold, yet below the 16 MiB limit for catalogues, so the
    // document is not refused for its size and gets as far as its contents.
    const QByteArray huge(3 * 1024 * 1024, 'x');
    QTest::newRow("3 MiB of json without data") << QByteArray(
        "{\"items\":\"" + huge + "\"}") << QStringLiteral("[FAIL] can't load assets json from");
    QTest::newRow("3 MiB source outside the network")
        << QByteArray("[{\"path\":\"a.txt\",\"md5\":\"" + XS::md5(content(10))
               + "\",\"size\":10,\"download_url\":\"file:///" + huge + "\"}]")
        << QStringLiteral("[FAIL] assets catalog names a source outside the network:");
}

// The catalogue comes from the network: when it is refused, the log shows a cut excerpt of it,
// however large it is.
void TestXArchiveDownload::hostileCatalogueIsCutInTheLog()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, line);

    XPolicy policy(QStringLiteral("fetch"));
    m_server.setResponse(QStringLiteral("/c/list.json"), TestServer::resource(body));
    XArchiveDownload engine(&policy);
    int calls = 0;
    QSharedPointer<XArchive> result;
    engine.downloadAssetCatalog(m_server.url(QStringLiteral("/c/list.json")), QDir(folder()),
        [&](int, const QString &, const QSharedPointer<XArchive> &catalogue) {
            ++calls;
            result = catalogue;
        });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
    QVERIFY(!result);
    QCOMPARE(LogCapture::count(line), 1);
    const QStringList messages = LogCapture::messages();
    // The limit applies to everything logged during the fetch, not just to the expected failure
    // line. Twice the excerpt length leaves room for the words around it.
    for (const QString &message : messages)
        QVERIFY2(message.size() <= 2 * XLogger::ExcerptChars,
            qPrintable(
                message.left(80) + QStringLiteral("... ") + QString::number(message.size())));
}

void TestXArchiveDownload::localSourceOfOutsideCatalogue_data()
{
    QTest::addColumn<QString>("path"); // of the catalogue URL
    QTest::addColumn<QByteArray>("document"); // %1: the local file's URL
    QTest::addColumn<QString>("file"); // "fifo", "1 TiB" or a path

    const QByteArray json = R"([{"path":"a.txt","download_url":"%1"}])";
    // The XML entry has an MD5 and a size, so it is complete in itself and the local source is the
    // only reason to refuse it.
    const QByteArray xml = "<assets version=\"2.0\"><asset path=\"a.txt\" md5=\""
        + XS::md5(content(10)) + "\" size=\"10\" source=\"%1\"/></assets>";
    const QString list = QStringLiteral("/c/list.json");
    const QString cat = QStringLiteral("/c/cat.xml");
    // Reading these sources would not end in reasonable time: the device has no end, opening the
    // FIFO waits for a writer, and the file is 2^40 bytes long. If the engine touched one, the
    // wait for the callback would run out.
    QTest::newRow("json, device without md5") << list << json << QStringLiteral("/dev/zero");
    QTest::newRow("json, fifo without md5") << list << json << QStringLiteral("fifo");
    QTest::newRow("json, 1 TiB file without md5") << list << json << QStringLiteral("1 TiB");
    QTest::newRow("xml, 1 TiB file source") << cat << xml << QStringLiteral("1 TiB");
}

// A catalogue from the network that names a local file is refused before anything opens or
// reads that file, and the network thread stays free for the next engine.
void TestXArchiveDownload::localSourceOfOutsideCatalogue()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, document);
    QFETCH(QString, file);

    QString local = file;
    if (file == QLatin1String("fifo")) {
        local = m_dir->filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(local).constData(), 0600), 0);
    } else if (file == QLatin1String("1 TiB")) {
        local = m_dir->filePath(QStringLiteral("large"));
        QFile large(local);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(qint64(1) << 40));
    }
    // The local file's address takes the place of %1, so the engine sees an ordinary catalogue
    // document.
    const QByteArray body
        = QString::fromUtf8(document).arg(QUrl::fromLocalFile(local).toString()).toUtf8();
    m_server.setResponse(path, TestServer::resource(body));
    // A proper catalogue for the second engine, with its asset on the server. It differs from the
    // refused ones in where its source lies.
    const QByteArray good = "[{\"path\":\"a.txt\",\"md5\":\"" + XS::md5(content(10))
        + "\",\"size\":10,\"download_url\":\""
        + m_server.url(QStringLiteral("/f/a.txt")).toEncoded() + "\"}]";
    m_server.setResponse(QStringLiteral("/d/list.json"), TestServer::resource(good));

    XPolicy policy(QStringLiteral("fetch"));
    int calls = 0;
    int code = -1;
    QString reason;
    QSharedPointer<XArchive> result;
    // Both engines share this callback, so the counter goes on: the second answer is awaited as 2,
    // and the other variables then hold that answer's values.
    const auto done = [&](int c, const QString &r, const QSharedPointer<XArchive> &catalogue) {
        ++calls;
        code = c;
        reason = r;
        result = catalogue;
    };
    XArchiveDownload engine(&policy);
    engine.downloadAssetCatalog(m_server.url(path), QDir(folder()), done);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
    // A refusal is a failure, with its reason.
    QCOMPARE(code, int(XFileDownload::ErrorInvalid));
    QCOMPARE(reason, QStringLiteral("assets catalog names a source outside the network: a.txt"));
    QVERIFY(!result);
    QCOMPARE(LogCapture::count(
                 QStringLiteral("[FAIL] assets catalog names a source outside the network:")),
        1);

    // Made while the first engine still exists. If the network thread were stuck in the local
    // file, this fetch would never be answered.
    XArchiveDownload second(&policy);
    second.downloadAssetCatalog(m_server.url(QStringLiteral("/d/list.json")),
        QDir(m_dir->filePath(QStringLiteral("d"))), done);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 20000);
    QCOMPARE(code, 0);
    QCOMPARE(reason, QString());
    QVERIFY(result);
    QCOMPARE(result->assets().size(), 1);
}

void TestXArchiveDownload::longAssetLinkIsCutInTheLog_data()
{
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("line");

    QTest::newRow("downloaded") << true << QStringLiteral("completed")
                                << QStringLiteral("[DOWNLOADED] http://127.0.0.1:");
    // A 404 is Qt's ContentNotFoundError with the value 203, reported with its sign turned.
    QTest::newRow("server error") << false << QStringLiteral("-203 ")
                                  << QStringLiteral("[FAIL] can't download \"a.txt\" from");
}

// The catalogue names each asset's link: however long, the log and the run's failure message
// hold it cut.
void TestXArchiveDownload::longAssetLinkIsCutInTheLog()
{
    QFETCH(bool, served);
    QFETCH(QString, result);
    QFETCH(QString, line);

    // The length is put into the path, so it becomes part of the asset's link while the id and the
    // local file names stay short.
    const QString route = QStringLiteral("/f/") + QString(50000, u'p') + u'/';
    const QSharedPointer<XArchive> archive
        = catalogue({{QStringLiteral("a.txt"), content(100)}}, route);
    // Has to follow catalogue(), which has just set the successful answer for the same path.
    if (!served)
        m_server.setResponse(route + QStringLiteral("a.txt"), TestServer::text("missing", 404));
    const QString final = run(archive);
    QVERIFY2(final.startsWith(result), qPrintable(final.left(200)));
    // Only the start of an overlong text is printed on failure, so that the test's own output
    // stays readable.
    QVERIFY2(final.size() <= 3 * XLogger::ExcerptChars,
        qPrintable(final.left(80) + QStringLiteral("... ") + QString::number(final.size())));
    const QStringList messages = LogCapture::messages();
    QCOMPARE(messages.filter(line).size(), 1);
    for (const QString &message : messages)
        QVERIFY2(message.size() <= 3 * XLogger::ExcerptChars + 2 * folder().size(),
            qPrintable(
                message.left(80) + QStringLiteral("... ") + QString::number(message.size())));
}

void TestXArchiveDownload::expiredAssetLinkStaysMasked_data()
{
    ExpiredLinkTesting::addRows();
}

// A catalogue's signed asset link that has expired: the failure lines and the run's failure
// message hold it masked however Qt's error text spells it.
void TestXArchiveDownload::expiredAssetLinkStaysMasked()
{
    QFETCH(QString, link);
    const QByteArray data = content(100);
    const QUrl url = ExpiredLinkTesting::serve(m_server, link, QStringLiteral("/f"));
    // Built by hand because catalogue() makes its own links, and this test needs the signed one.
    auto archive = QSharedPointer<XArchive>::create(m_policy.get(), QDir(m_dir->path()));
    archive->update(QStringLiteral("a.txt"), QStringLiteral("text/plain"), url, data.size(),
        QString::fromLatin1(XS::md5(data)), false);

    const QString final = run(archive);
    // The expected code is taken from Qt's enumeration, where ContentAccessDenied is 201. With the
    // sign turned and a space added it reads "-201 ".
    const QString code = QString::number(-int(QNetworkReply::ContentAccessDenied)) + u' ';
    QVERIFY2(final.startsWith(code), qPrintable(final));
    QCOMPARE(LogCapture::count(QStringLiteral("[FAIL] can't download \"a.txt\" from")), 1);
    // The code and its space are cut off, so that the check gets only the reason, where the link
    // could appear.
    ExpiredLinkTesting::verifyMasked(m_server, link, QStringLiteral("/f"), final.mid(code.size()));
}

void TestXArchiveDownload::freeSpace_data()
{
    QTest::addColumn<bool>("twoVolumes");
    // Some values are marks of this test: -5 means the folder has the shared value, -9 leaves the
    // engine's own storage source in place. -1 is passed on to the engine as an unknown amount.
    QTest::addColumn<qint64>("folderFree");
    QTest::addColumn<qint64>("sharedFree");
    QTest::addColumn<qint64>("size"); // of each asset as catalogued
    QTest::addColumn<QString>("result");
    QTest::addColumn<QList<qint64>>("required");

    const qint64 reserve = XDownloadLimit::reservedStorageSpace();
    const qint64 pib = qint64(1) << 50;
    // Both assets need 200 bytes together and the reserve counts once, so reserve + 250 is enough.
    // Counting each folder by itself would not show whether the needs are added up.
    QTest::newRow("one volume, one check") << false << qint64(-5) << reserve + 250 << qint64(100)
                                           << QStringLiteral("completed") << QList<qint64>();
    // reserve + 150 would do for either asset alone but not for both, so this row fails only if
    // the needs of one volume are summed.
    QTest::newRow("one volume, short")
        << false << qint64(-5) << reserve + 150 << qint64(100)
        << QStringLiteral("-904 free space required: %1, available: %2")
               .arg(reserve + 200)
               .arg(reserve + 150)
        << QList<qint64>{reserve + 200};
    // Each volume needs its own asset and its own reserve. reserve + 100 is exactly enough, so the
    // limit is inclusive.
    QTest::newRow("two volumes, each its own")
        << true << reserve + 100 << reserve + 100 << qint64(100) << QStringLiteral("completed")
        << QList<qint64>();
    // The amounts reported are those of the short volume alone, reserve + 100 and not reserve +
    // 200.
    QTest::newRow("two volumes, shared short")
        << true << reserve + 1000 << reserve + 50 << qint64(100)
        << QStringLiteral("-904 free space required: %1, available: %2")
               .arg(reserve + 100)
               .arg(reserve + 50)
        << QList<qint64>{reserve + 100};
    // The catalogue claims 1 PiB for each asset while the server sends 100 bytes, and the run
    // still completes: neither the unknown space nor the wrong size stops it.
    QTest::newRow("unknown space is not short") << false << qint64(-1) << qint64(-1) << pib
                                                << QStringLiteral("completed") << QList<qint64>();
    // -9: the real volumes.
    QTest::newRow("1 PiB on the real disk")
        << false << qint64(-9) << qint64(-9) << pib
        << QStringLiteral("-904 free space required: %1, available: *").arg(2 * pib + reserve)
        << QList<qint64>{2 * pib + reserve};
}

void TestXArchiveDownload::freeSpace()
{
    QFETCH(bool, twoVolumes);
    QFETCH(qint64, folderFree);
    QFETCH(qint64, sharedFree);
    QFETCH(qint64, size);
    QFETCH(QString, result);
    QFETCH(QList<qint64>, required);

    const QByteArray text = content(100);
    const QByteArray picture = content(100).toUpper();
    QSharedPointer<XArchive> archive
        = catalogue({{QStringLiteral("a.txt"), text}, {QStringLiteral("p.png"), picture}});
    // Only the catalogued size changes; the served bytes and their MD5 stay as they were.
    if (size != 100) {
        for (XArchive::Asset *asset : archive->assets())
            asset->size = size;
    }
    auto engine = std::make_unique<XArchiveDownload>(m_policy.get());
    // absolutePath() drops the trailing slash, so the folder itself is recognized as well as paths
    // below it.
    const QString folderPath = QDir(folder()).absolutePath();
    if (folderFree != -9)
        engine->setStorageSource([=](const QString &path) {
            XArchiveDownload::Storage storage;
            const bool inFolder = twoVolumes && path.startsWith(folderPath);
            storage.volume = inFolder ? QStringLiteral("/volume-a") : QStringLiteral("/volume-b");
            storage.available
                = path.startsWith(folderPath) && folderFree != -5 ? folderFree : sharedFree;
            return storage;
        });
    m_last = std::make_unique<Recorder>(engine.get());
    engine->startDownload(archive, QDir(folder()), QDir(shared()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_last->finals.isEmpty(), 30000);
    engine.reset();
    QCoreApplication::processEvents();
    QCOMPARE(m_last->finals.size(), 1);
    if (result.endsWith(u'*'))
        QVERIFY2(m_last->finals.first().startsWith(result.chopped(1)),
            qPrintable(m_last->finals.first()));
    else
        QCOMPARE(m_last->finals.first(), result);
    QCOMPARE(m_last->required, required);
    // Space is checked before the first request: a refused run asks the server for nothing, a
    // completed one for its two files.
    QCOMPARE(m_server.requestCount(), result == QLatin1String("completed") ? 2 : 0);
}

// Sets up a QCoreApplication without a GUI. Its event loop is required, because the final signals
// reach the tests as queued events.
QTEST_GUILESS_MAIN(TestXArchiveDownload)
#include "tst_xarchivedownload.moc"
