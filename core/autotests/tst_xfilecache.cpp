/*
 * Checks a file cache by what it returns and by the files it leaves on disk. An entry is one file
 * whose name holds the key in hex, an underscore and the expiry in milliseconds since the epoch,
 * so a new cache object can rebuild its index from the folder. The tests insert, look up and
 * remove entries, or plant files by hand and let the cache scan them. init() only picks a path in
 * a new temporary folder; setCacheDirPath() makes the cache folder and has to come before the
 * other calls.
 */
#include "xfilecache.h"
#include "xenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a name as the cache does: key "icon" with expiry 1000 gives "69636f6e_1000". Hex digits
// hold neither an underscore nor a slash, so the name splits in one place and stays inside the
// folder.
QString hexName(const QString &key, qint64 expiryMs)
{
    return QString::fromLatin1(key.toUtf8().toHex()) + QLatin1Char('_') + QString::number(expiryMs);
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write counts as a failure too. The file is closed on return, so its data is on disk
    // for the next reader.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QStringList filesIn(const QString &path)
{
    // Hidden files are listed as well, so a leftover whose name starts with a dot would not go
    // unnoticed.
    return QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestXFileCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void defaultFolder();
    void insertAndExpire();
    void insertTwiceKeepsOne();
    void keysReadBack_data();
    void keysReadBack();
    void scanAtStartup();
    void remove();
    void setSameFolder();
    void insertFailure();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cachePath;
};

void TestXFileCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The folder is not made here: the tests check that the cache makes it.
    m_cachePath = m_dir->filePath(QStringLiteral("cache"));
}

void TestXFileCache::defaultFolder()
{
    XFileCache *shared = XFileCache::shared();
    QCOMPARE(XFileCache::shared(), shared);
    const QString expected = XEnvironment::homeDirPath() + QStringLiteral("/cache/file");
    QCOMPARE(shared->cacheDirPath(), expected);
    QVERIFY(QFileInfo(expected).isDir());
}

void TestXFileCache::insertAndExpire()
{
    XFileCache cache;
    cache.setCacheDirPath(m_cachePath);
    QVERIFY(QFileInfo(m_cachePath).isDir());

    // The cache reads the clock itself somewhere between these two readings, so the expiry can
    // only be checked as a range: before + 60000 to after + 60000.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(cache.insert(QStringLiteral("icon"), "png bytes", 60000));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QString path = cache.getPath(QStringLiteral("icon"));
    QVERIFY(!path.isEmpty());
    const QFileInfo info(path);
    QCOMPARE(info.absolutePath(), QDir(m_cachePath).absolutePath());
    const QStringList parts = info.fileName().split(QLatin1Char('_'));
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0], QStringLiteral("69636f6e")); // "icon" in hex
    const qint64 expiry = parts[1].toLongLong();
    QVERIFY(expiry >= before + 60000 && expiry <= after + 60000);
    QCOMPARE(cache.loadData(QStringLiteral("icon")), QByteArray("png bytes"));

    // Expired on lookup: the file goes with it.
    QVERIFY(cache.insert(QStringLiteral("old"), "x", QDateTime::currentDateTime().addSecs(-1)));
    // An entry already expired is still written, hence two files. The lookup is what drops it, and
    // leaves one.
    QCOMPARE(filesIn(m_cachePath).size(), 2);
    QCOMPARE(cache.getPath(QStringLiteral("old")), QString());
    QCOMPARE(cache.loadData(QStringLiteral("old")), QByteArray());
    QCOMPARE(filesIn(m_cachePath), QStringList{info.fileName()});
}

// The two expiries give two different file names, so the second insert does not simply overwrite
// the first file; the old one has to be removed.
void TestXFileCache::insertTwiceKeepsOne()
{
    XFileCache cache;
    cache.setCacheDirPath(m_cachePath);
    QVERIFY(cache.insert(QStringLiteral("k"), "first", 60000));
    QVERIFY(cache.insert(QStringLiteral("k"), "second", 120000));
    QCOMPARE(filesIn(m_cachePath).size(), 1);
    QCOMPARE(cache.loadData(QStringLiteral("k")), QByteArray("second"));
}

void TestXFileCache::keysReadBack_data()
{
    // Keys that would break or leave the folder if used as file names. "user_42_avatar" would also
    // split at the wrong underscore, and the empty key gives a name that starts with the
    // underscore.
    QTest::addColumn<QString>("key");

    QTest::newRow("underscore") << QStringLiteral("user_42_avatar");
    QTest::newRow("parent folders") << QStringLiteral("../../outside");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("absolute path") << QStringLiteral("/etc/passwd");
    QTest::newRow("leading dot") << QStringLiteral(".hidden");
    QTest::newRow("non-ASCII") << QStringLiteral("gr\u00fc\u00df-\u4e2d");
    QTest::newRow("empty") << QString();
}

void TestXFileCache::keysReadBack()
{
    QFETCH(QString, key);
    {
        // The block ends the first cache before the second one starts, so the second can know the
        // key only from the folder.
        XFileCache cache;
        cache.setCacheDirPath(m_cachePath);
        QVERIFY(cache.insert(key, "payload", 60000));
        const QString path = cache.getPath(key);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_cachePath).absolutePath());
        QCOMPARE(cache.loadData(key), QByteArray("payload"));
    }
    // Nothing was written outside the cache folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("cache")});
    // A new instance rebuilds the same key from the folder.
    XFileCache again;
    again.setCacheDirPath(m_cachePath);
    QCOMPARE(again.loadData(key), QByteArray("payload"));
}

// Six planted files, three of which survive. For "k" the later expiry wins and the other file is
// deleted; the expired one and the one with "soon" for a number go too. README has no underscore
// and "foreign" is not hex, so both are left alone.
void TestXFileCache::scanAtStartup()
{
    QVERIFY(QDir().mkpath(m_cachePath));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString older = hexName(QStringLiteral("k"), now + 100000);
    const QString newer = hexName(QStringLiteral("k"), now + 200000);
    const QString expired = hexName(QStringLiteral("gone"), now - 1000);
    const QString notANumber
        = QString::fromLatin1(QByteArray("bad").toHex()) + QStringLiteral("_soon");
    const QString noUnderscore = QStringLiteral("README");
    const QString notOurs = QStringLiteral("foreign_99999999999999");
    // Every file holds its own name, so the data loaded for "k" tells which of the two files was
    // chosen.
    for (const QString &name : {older, newer, expired, notANumber, noUnderscore, notOurs})
        QVERIFY(writeFile(m_cachePath + QLatin1Char('/') + name, name.toUtf8()));

    XFileCache cache;
    cache.setCacheDirPath(m_cachePath);
    QCOMPARE(cache.loadData(QStringLiteral("k")), newer.toUtf8());
    QCOMPARE(cache.getPath(QStringLiteral("gone")), QString());
    QCOMPARE(cache.getPath(QStringLiteral("bad")), QString());
    QStringList expected{newer, noUnderscore, notOurs};
    // The listing comes sorted by name, so the expected names are put in order too.
    expected.sort();
    QCOMPARE(filesIn(m_cachePath), expected);
}

void TestXFileCache::remove()
{
    XFileCache cache;
    cache.setCacheDirPath(m_cachePath);
    QVERIFY(cache.insert(QStringLiteral("a"), "1", 60000));
    // Written after the scan and not named like an entry: neither a failed nor a successful
    // removal may touch it.
    QVERIFY(writeFile(m_cachePath + QStringLiteral("/unrelated"), "u"));
    const QStringList before = filesIn(m_cachePath);

    QVERIFY(!cache.remove(QStringLiteral("missing")));
    QCOMPARE(filesIn(m_cachePath), before);

    QVERIFY(cache.remove(QStringLiteral("a")));
    QCOMPARE(filesIn(m_cachePath), QStringList{QStringLiteral("unrelated")});
    QCOMPARE(cache.getPath(QStringLiteral("a")), QString());
    QVERIFY(!cache.remove(QStringLiteral("a")));
}

void TestXFileCache::setSameFolder()
{
    XFileCache cache;
    cache.setCacheDirPath(m_cachePath);
    // A file another process left after the scan.
    const QString late
        = hexName(QStringLiteral("late"), QDateTime::currentMSecsSinceEpoch() + 60000);
    QVERIFY(writeFile(m_cachePath + QLatin1Char('/') + late, "late"));

    // Setting the folder already in use does not scan it again, so the late file stays unknown
    // until the second argument forces a scan.
    cache.setCacheDirPath(m_cachePath);
    QCOMPARE(cache.getPath(QStringLiteral("late")), QString());
    cache.setCacheDirPath(m_cachePath, true);
    QCOMPARE(cache.loadData(QStringLiteral("late")), QByteArray("late"));
}

void TestXFileCache::insertFailure()
{
    XFileCache cache;
    cache.setCacheDirPath(m_cachePath);
    QVERIFY(cache.insert(QStringLiteral("k"), "old", 60000));

    // The folder turns into a regular file: nothing can be written below it any more.
    QVERIFY(QDir(m_cachePath).removeRecursively());
    QVERIFY(writeFile(m_cachePath, "not a folder"));
    // ignoreMessage() also expects its message: the test fails if either of the two warnings does
    // not come.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FAIL\\] can't make path:")));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FAIL\\] can't write to file:")));
    QVERIFY(!cache.insert(QStringLiteral("k"), "new", 60000));
    // A failed replacement does not bring back the old entry: the key is gone, rather than
    // pointing to a file that no longer exists.
    QCOMPARE(cache.getPath(QStringLiteral("k")), QString());
    QCOMPARE(cache.loadData(QStringLiteral("k")), QByteArray());
}

QTEST_GUILESS_MAIN(TestXFileCache)

#include "tst_xfilecache.moc"
