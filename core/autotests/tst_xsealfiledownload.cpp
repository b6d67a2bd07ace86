// XSealFileDownload: received bytes stored sealed, verified through the seal, never resumed.

#include "archivetesting.h"
#include "downloadtesting.h"
#include "logcapture.h"
#include "testserver.h"
#include "xenvironment.h"
#include "xpolicy.h"
#include "xsealfiledownload.h"
#include "xsealreader.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ArchiveTesting;

// Runs one download per row from a local server through a policy whose token selects a private or,
// when empty, a public seal. The token may change while data flows, so a row can seal under one
// token and be checked under another.
class TestXSealFileDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void download_data();
    void download();

private:
    TestServer m_server;
    // The plain content that is served; both the expected MD5 and the unsealed result are compared
    // with it.
    const QByteArray m_file = DownloadTesting::content(70000);
};

void TestXSealFileDownload::initTestCase()
{
    initialize(QStringLiteral("SealTest"));
    m_server.setResponse(QStringLiteral("/file"), TestServer::resource(m_file));
    QVERIFY(m_server.start());
}

void TestXSealFileDownload::download_data()
{
    QTest::addColumn<QString>("writerToken");
    QTest::addColumn<QString>("verifyToken"); // the token once the data flows
    QTest::addColumn<QString>("md5"); // "plain", "sealed" (of an earlier sealed copy) or none
    QTest::addColumn<bool>("partial"); // a partial temporary file, started with resume
    QTest::addColumn<int>("code");

    const QString token = QStringLiteral("tok-1");
    const QString plain = QStringLiteral("plain");
    QTest::newRow("private seal") << token << token << plain << false << 0;
    QTest::newRow("public seal") << QString() << QString() << plain << false << 0;
    // A public seal can be read without the private token, so changing the token does not disturb
    // the check.
    QTest::newRow("public seal verifies under any token")
        << QString() << QStringLiteral("other") << plain << false << 0;
    // The check reads the file back through its seal with the token then in force, so the changed
    // token makes it fail.
    QTest::newRow("private seal, token changed before the check")
        << token << QStringLiteral("other") << plain << false << -902;
    // The MD5 is compared with the unsealed content, so a digest of the stored bytes does not
    // match.
    QTest::newRow("md5 of sealed bytes is refused")
        << token << token << QStringLiteral("sealed") << false << -902;
    QTest::newRow("no md5") << token << token << QString() << false << 0;
    QTest::newRow("partial file: started from 0") << token << token << plain << true << 0;
}

void TestXSealFileDownload::download()
{
    QFETCH(QString, writerToken);
    QFETCH(QString, verifyToken);
    QFETCH(QString, md5);
    QFETCH(bool, partial);
    QFETCH(int, code);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a/file.bin"));
    // Declared before the downloads that hold its address, so it outlives them.
    XPolicy policy(QStringLiteral("seal"));
    policy.setPrivateToken(writerToken, false);

    // Stays null in the "no md5" row, where the download completes without a digest to compare.
    QString expected;
    if (md5 == QLatin1String("plain"))
        expected = QString::fromLatin1(XS::md5(m_file));
    if (md5 == QLatin1String("sealed")) {
        // A sealed copy made before, as a server might list it.
        const QString earlier = dir.filePath(QStringLiteral("earlier"));
        XSealFileDownload first({}, nullptr, &policy);
        QSignalSpy done(&first, &XFileDownload::downloadCompleted);
        first.startDownload(m_server.url(QStringLiteral("/file")), earlier);
        QVERIFY(done.wait(20000));
        expected = md5sum(earlier);
        // An empty sum would count as no MD5 at all, and the row would no longer test the
        // mismatch.
        QVERIFY(!expected.isEmpty());
    }
    if (partial)
        QVERIFY(writeFile(target + QStringLiteral(".download"), m_file.left(3000)));
    // Drops the request of the earlier copy, so that lastRequest() below belongs to the download
    // under test.
    m_server.clearRequests();

    XSealFileDownload download({}, nullptr, &policy);
    // Once data flows the file is open: a token changed now reaches only the check.
    connect(
        &download, &XFileDownload::downloadProgress, &download,
        [&](qint64, qint64, bool verbose) {
            // Acts once: after the change the tokens are equal. In rows with equal tokens it does
            // nothing.
            if (!verbose && policy.privateToken() != verifyToken)
                policy.setPrivateToken(verifyToken, false);
        },
        Qt::DirectConnection);
    QSignalSpy completed(&download, &XFileDownload::downloadCompleted);
    QSignalSpy failed(&download, &XFileDownload::downloadFailed);
    // Resume is asked for in every row, so the missing Range header below shows that it is
    // ignored, with or without a partial file.
    download.startDownload(m_server.url(QStringLiteral("/file")), target, expected, true);
    // Counts both signals, so a failure ends the wait at once instead of running into the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(completed.count() + failed.count(), 1, 20000);

    QCOMPARE(failed.isEmpty() ? 0 : failed.at(0).at(0).toInt(), code);
    QVERIFY(!m_server.lastRequest().hasHeader("Range"));
    if (code != 0) {
        // A refused file must not be left under its final name.
        QVERIFY(!QFileInfo::exists(target));
        return;
    }
    QCOMPARE(completed.at(0).at(0).toString(), target);
    QCOMPARE(XSealReader::isPrivate(target), !writerToken.isEmpty());
    // Opened with the token used for writing, not the one used for the check.
    XSealReader reader(target, writerToken);
    QVERIFY(reader.isValid());
    QCOMPARE(reader.readAll(), m_file);
    // The stored bytes must differ from the plain content, or the file was saved unsealed.
    QVERIFY(md5sum(target) != QString::fromLatin1(XS::md5(m_file)));
}

QTEST_GUILESS_MAIN(TestXSealFileDownload)
#include "tst_xsealfiledownload.moc"
