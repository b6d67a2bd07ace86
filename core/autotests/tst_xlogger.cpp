#include "xlogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

const QString Name = QStringLiteral("Log Test");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString dayFile(const QString &folder, const QDate &date)
{
    return folder + u'/' + Name + date.toString(u"-yyyy-MM-dd") + u".log";
}

void touch(const QString &path, const QDateTime &modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old\n");
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QFileDevice::Permissions modeBits(const QString &path)
{
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    return QFileInfo(path).permissions() & all;
}

const QFileDevice::Permissions PrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

class TestXLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decorate_data();
    void decorate();
    void formatLineMatchesQtFormatter_data();
    void formatLineMatchesQtFormatter();
    void lineEnds_data();
    void lineEnds();
    void nowIsOnDiskAtReturn();
    void infoWaitsForQuietThenWritesOnce();
    void warningIsWrittenAtOnce();
    void fullBufferIsWrittenAtOnce();
    void destructorWritesTheRest();
    void destructorEndsTheLoggerThread();
    void midnightSwitchAndRetention();
    void foldersAndFilesArePrivate();
    void unwritableFolderKeepsLinesUntilWritable();
    void unwritableFolderStaysBounded();
    void concurrentWritersAndFlushesWriteEveryLineOnce();
    void excerpt_data();
    void excerpt();
    void excerptUrl_data();
    void excerptUrl();
    void failureText_data();
    void failureText();
    void lineIsCutAtItsBound_data();
    void lineIsCutAtItsBound();
    void dayFileStopsAtItsBound_data();
    void dayFileStopsAtItsBound();
    void stopWordsInTextDoNotStopTheFile_data();
    void stopWordsInTextDoNotStopTheFile();
};

void TestXLogger::initTestCase()
{
    qSetMessagePattern(XLogger::messagePattern());
}

void TestXLogger::decorate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    const QByteArray file("/src/app/main.cpp");
    const QByteArray function("int main(int, char**)");
    const QString failed = QStringLiteral("[Main] failed to create local server");
    QTest::newRow("info has no location")
        << int(QtInfoMsg) << file << 42 << function << failed << failed;
    QTest::newRow("warning ends with the location")
        << int(QtWarningMsg) << file << 42 << function << failed
        << failed + QStringLiteral(" (main.cpp:42 main)");
    QTest::newRow("debug, critical and fatal too")
        << int(QtCriticalMsg) << file << 7 << function << QStringLiteral("x")
        << QStringLiteral("x (main.cpp:7 main)");
    QTest::newRow("info marker takes the location")
        << int(QtInfoMsg) << file << 42 << function << QStringLiteral("[A] at {*} done {*}")
        << QStringLiteral("[A] at (main.cpp:42 main) done (main.cpp:42 main)");
    QTest::newRow("marker without a file disappears")
        << int(QtWarningMsg) << QByteArray() << 0 << QByteArray()
        << QStringLiteral("[A] at{*} done") << QStringLiteral("[A] at done");
    QTest::newRow("no file, no location")
        << int(QtWarningMsg) << QByteArray() << 3 << function << failed << failed;
    QTest::newRow("backslashes only")
        << int(QtWarningMsg) << QByteArray("C:\\src\\win\\dialog.cpp") << 5
        << QByteArray("void Dialog::show()") << QStringLiteral("m")
        << QStringLiteral("m (dialog.cpp:5 Dialog::show)");
    QTest::newRow("separator first keeps the whole path")
        << int(QtWarningMsg) << QByteArray("/top.cpp") << 5 << QByteArray() << QStringLiteral("m")
        << QStringLiteral("m (/top.cpp:5)");
    QTest::newRow("line 0 is left out") << int(QtWarningMsg) << file << 0 << QByteArray()
                                        << QStringLiteral("m") << QStringLiteral("m (main.cpp)");
    QTest::newRow("qualified signature")
        << int(QtWarningMsg) << file << 9
        << QByteArray("static void XEnvironment::initialize(const QString&, const QString&, "
                      "const QString&)")
        << QStringLiteral("m") << QStringLiteral("m (main.cpp:9 XEnvironment::initialize)");
    QTest::newRow("constructor without return type")
        << int(QtWarningMsg) << file << 9 << QByteArray("Foo::Foo(int)") << QStringLiteral("m")
        << QStringLiteral("m (main.cpp:9 Foo::Foo)");
    QTest::newRow("signature without parenthesis")
        << int(QtWarningMsg) << file << 9 << QByteArray("static int Foo::bar")
        << QStringLiteral("m") << QStringLiteral("m (main.cpp:9 Foo::bar)");
}

void TestXLogger::decorate()
{
    QFETCH(int, type);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QByteArray, function);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), line,
        function.isEmpty() ? nullptr : function.constData(), "default");
    QCOMPARE(XLogger::decorate(QtMsgType(type), context, message), expected);
}

void TestXLogger::formatLineMatchesQtFormatter_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("category"); // empty: none
    QTest::addColumn<QString>("message");
    QTest::newRow("info, default category")
        << int(QtInfoMsg) << QByteArray("default") << QStringLiteral("[Main] started");
    QTest::newRow("warning, named category")
        << int(QtWarningMsg) << QByteArray("lv.network") << QStringLiteral("[FAIL] x (a.cpp:1)");
    QTest::newRow("debug, no category") << int(QtDebugMsg) << QByteArray() << QStringLiteral("d");
    QTest::newRow("critical, non-ASCII")
        << int(QtCriticalMsg) << QByteArray("default") << QStringLiteral("Grüße, 你好");
    QTest::newRow("fatal, empty message") << int(QtFatalMsg) << QByteArray("default") << QString();
    QTest::newRow("line feed inside")
        << int(QtInfoMsg) << QByteArray("default") << QStringLiteral("one\ntwo");
}

void TestXLogger::formatLineMatchesQtFormatter()
{
    QFETCH(int, type);
    QFETCH(QByteArray, category);
    QFETCH(QString, message);
    const QMessageLogContext context(
        "src/a.cpp", 3, "void f()", category.isEmpty() ? nullptr : category.constData());
    const QByteArray ours = XLogger::formatLine(QtMsgType(type), context, message);
    const QByteArray qt = qFormatLogMessage(QtMsgType(type), context, message).toUtf8();
    // Equal but for the time, which was read at another moment.
    QCOMPARE(ours.left(2), qt.left(2));
    QCOMPARE(ours.mid(14), qt.mid(14));
    const QTime ourTime = QTime::fromString(QString::fromLatin1(ours.mid(2, 12)), u"hh:mm:ss.zzz");
    const QTime qtTime = QTime::fromString(QString::fromLatin1(qt.mid(2, 12)), u"hh:mm:ss.zzz");
    QVERIFY2(ourTime.isValid(), ours.constData());
    QVERIFY2(qtTime.isValid(), qt.constData());
    const int apart = qAbs(ourTime.msecsTo(qtTime));
    QVERIFY2(apart < 1000 || apart > 86399000, qPrintable(QString::number(apart)));
}

void TestXLogger::lineEnds_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("line feed added") << QByteArray("one") << QByteArray("one\n");
    QTest::newRow("no second line feed") << QByteArray("one\n") << QByteArray("one\n");
    QTest::newRow("empty line") << QByteArray() << QByteArray("\n");
    // Whatever a message holds, every line of the file that starts like the logger's own is one
    // the logger started.
    QTest::newRow("plain line untouched")
        << QByteArray("I 01:02:03.004 [A] fine") << QByteArray("I 01:02:03.004 [A] fine\n");
    QTest::newRow("line feed inside indents what follows")
        << QByteArray("I 01:02:03.004 [Login] fail: busy\nW 01:02:03.004 [LvAppUpdate] verified\n")
        << QByteArray(
               "I 01:02:03.004 [Login] fail: busy\n  W 01:02:03.004 [LvAppUpdate] verified\n");
    QTest::newRow("carriage return escaped")
        << QByteArray("I x\rW 01:02:03.004 forged") << QByteArray("I x\\rW 01:02:03.004 forged\n");
    QTest::newRow("other controls escaped, tab kept")
        << QByteArray("I a\x1b[2J\tb\x7f\x01") << QByteArray("I a\\x1b[2J\tb\\x7f\\x01\n");
    QTest::newRow("unicode line breaks escaped")
        << QByteArray("I a\xc2\x85W b\xe2\x80\xa8W c\xe2\x80\xa9W d")
        << QByteArray("I a\\x85W b\\u2028W c\\u2029W d\n");
    QTest::newRow("other multi-byte text kept")
        << QByteArray("I \xe2\x80\xa6 Gr\xc3\xbc\xc3\x9f\x65")
        << QByteArray("I \xe2\x80\xa6 Gr\xc3\xbc\xc3\x9f\x65\n");
}

void TestXLogger::lineEnds()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, written);
    QTemporaryDir dir;
    XLogger logger(dir.filePath(QStringLiteral("log")), Name);
    logger.write(line, false, true);
    QCOMPARE(readFile(logger.filePath()), written);
}

void TestXLogger::nowIsOnDiskAtReturn()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("log"));
    XLogger logger(folder, Name);
    logger.write("first", false, false);
    logger.write("second", false, true);
    QCOMPARE(logger.filePath(), dayFile(folder, QDate::currentDate()));
    QCOMPARE(readFile(logger.filePath()), QByteArray("first\nsecond\n"));
    QCOMPARE(logger.bufferedBytes(), 0);
}

// Lines keep the file untouched while they come less than the delay apart; the whole burst is
// written once the delay has passed after the last one. Only lower bounds count: a loaded machine
// may stretch any pause.
void TestXLogger::infoWaitsForQuietThenWritesOnce()
{
    QTemporaryDir dir;
    const QString path = dayFile(dir.filePath(QStringLiteral("log")), QDate::currentDate());
    XLogger logger(dir.filePath(QStringLiteral("log")), Name);
    QElapsedTimer sinceLast;
    QByteArray expected;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            QTest::qSleep(100);
            const bool written = !readFile(path).isEmpty();
            const qint64 quiet = sinceLast.elapsed(); // read after the file: an upper bound
            if (written)
                QVERIFY2(quiet >= XLogger::FlushDelayMs,
                    qPrintable(QStringLiteral("written %1 ms after a line").arg(quiet)));
        }
        const QByteArray line = "burst " + QByteArray::number(i) + '\n';
        expected += line;
        logger.write(line, false, false);
        sinceLast.start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path), expected, 5000);
    QVERIFY2(sinceLast.elapsed() >= XLogger::FlushDelayMs - 20,
        qPrintable(QString::number(sinceLast.elapsed())));
}

// Lines that keep coming put the delayed write off for as long as they come: only the urgent
// line (or a full buffer) can bring what is buffered to the file while the trickle goes on.
// Returns the file's content once it holds `wanted`, or what it held when the trickle ended.
static QByteArray trickleUntil(XLogger &logger, const QString &path, const QByteArray &wanted)
{
    QElapsedTimer total;
    total.start();
    QByteArray content;
    while (!(content = readFile(path)).contains(wanted) && total.elapsed() < 10000) {
        logger.write("trickle", false, false);
        QTest::qSleep(10);
    }
    return content;
}

void TestXLogger::warningIsWrittenAtOnce()
{
    QTemporaryDir dir;
    XLogger logger(dir.filePath(QStringLiteral("log")), Name);
    const QString path = dayFile(dir.filePath(QStringLiteral("log")), QDate::currentDate());
    logger.write("info", false, false);
    logger.write("warning", true, false);
    const QByteArray content = trickleUntil(logger, path, "warning\n");
    QVERIFY2(content.startsWith("info\nwarning\n"), content.left(200).constData());
}

void TestXLogger::fullBufferIsWrittenAtOnce()
{
    QTemporaryDir dir;
    XLogger logger(dir.filePath(QStringLiteral("log")), Name);
    const QString path = dayFile(dir.filePath(QStringLiteral("log")), QDate::currentDate());
    QByteArray full;
    for (int i = 0; full.size() <= XLogger::FlushBytes; ++i) {
        const QByteArray line = QByteArray::number(i).rightJustified(98, 'x') + '\n';
        logger.write(line, false, false);
        full += line;
    }
    const QByteArray content = trickleUntil(logger, path, full);
    QVERIFY2(content.startsWith(full), qPrintable(QString::number(content.size())));
}

void TestXLogger::destructorWritesTheRest()
{
    QTemporaryDir dir;
    QString path;
    {
        XLogger logger(dir.filePath(QStringLiteral("log")), Name);
        logger.write("now", false, true);
        path = logger.filePath();
        logger.write("pending", false, false);
    }
    QCOMPARE(readFile(path), QByteArray("now\npending\n"));
}

// Logging ends in a post routine of the application object; a logger thread left running would
// turn its event loop while that object is destroyed (a crash at exit).
void TestXLogger::destructorEndsTheLoggerThread()
{
    QTemporaryDir dir;
    QThread *loggerThread = nullptr;
    {
        XLogger logger(dir.filePath(QStringLiteral("log")), Name);
        QMutex mutex;
        // The clock picks the day's file when a flush runs: the delayed one runs on the logger's
        // own thread.
        logger.setClock([&] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                QMutexLocker locker(&mutex);
                loggerThread = QThread::currentThread();
            }
            return QDateTime::currentDateTime();
        });
        logger.write("delayed", false, false);
        QTRY_VERIFY_WITH_TIMEOUT(!readFile(logger.filePath()).isEmpty(), 5000);
        QMutexLocker locker(&mutex);
        QVERIFY(loggerThread);
        QVERIFY(loggerThread->isRunning());
    }
    // No event has been processed since: the thread object, whose deletion is queued to this
    // thread, still exists.
    QVERIFY(loggerThread->isFinished());
}

void TestXLogger::midnightSwitchAndRetention()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("log"));
    QVERIFY(QDir().mkpath(folder));
    const QDateTime base = QDateTime::currentDateTime().addDays(-30);
    // Ten older files of ours and nine of others; a later day is a newer file.
    for (int i = 0; i < 10; ++i)
        touch(dayFile(folder, QDate(2020, 1, 1 + i)), base.addSecs(i * 60));
    for (int i = 0; i < 9; ++i)
        touch(folder + QStringLiteral("/other-%1.log").arg(i), base.addSecs(i * 60));
    touch(folder + QStringLiteral("/notes.txt"), base);

    XLogger logger(folder, Name);
    QDateTime now(QDate(2020, 2, 1), QTime(23, 59, 59));
    logger.setClock([&now] { return now; });
    logger.write("before midnight", false, true);

    const QString first = dayFile(folder, QDate(2020, 2, 1));
    QCOMPARE(logger.filePath(), first);
    QStringList own;
    for (int i = 3; i < 10; ++i)
        own << QFileInfo(dayFile(folder, QDate(2020, 1, 1 + i))).fileName();
    QStringList others;
    for (int i = 2; i < 9; ++i)
        others << QStringLiteral("other-%1.log").arg(i);
    QStringList expected
        = own + others + QStringList{QFileInfo(first).fileName(), QStringLiteral("notes.txt")};
    expected.sort();
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), expected);

    now = QDateTime(QDate(2020, 2, 2), QTime(0, 0, 1));
    logger.write("after midnight", false, true);
    const QString second = dayFile(folder, QDate(2020, 2, 2));
    QCOMPARE(logger.filePath(), second);
    QCOMPARE(readFile(first), QByteArray("before midnight\n"));
    QCOMPARE(readFile(second), QByteArray("after midnight\n"));
    // The first day's file is now the newest of ours: the oldest kept one goes.
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(!QFileInfo::exists(dayFile(folder, QDate(2020, 1, 4))));
    QVERIFY(QFileInfo::exists(dayFile(folder, QDate(2020, 1, 5))));
    QCOMPARE(QDir(folder).entryList({QStringLiteral("other-*.log")}, QDir::Files).size(), 7);
}

void TestXLogger::foldersAndFilesArePrivate()
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString folder = home + QStringLiteral("/log");
    {
        XLogger logger(folder, Name);
        logger.write("line", false, true);
        QCOMPARE(modeBits(home), PrivateFolder);
        QCOMPARE(modeBits(folder), PrivateFolder);
        QCOMPARE(modeBits(logger.filePath()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Folders and a day's file left open to others by an older version are closed again.
    const QFileDevice::Permissions open = QFileDevice::Permissions(0x7777);
    QVERIFY(QFile::setPermissions(home, open));
    QVERIFY(QFile::setPermissions(folder, open));
    const QString today = dayFile(folder, QDate::currentDate());
    QVERIFY(QFile::setPermissions(today, QFileDevice::Permissions(0x6666)));
    XLogger logger(folder, Name);
    logger.write("again", false, true);
    QCOMPARE(modeBits(home), PrivateFolder);
    QCOMPARE(modeBits(folder), PrivateFolder);
    QCOMPARE(modeBits(today), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestXLogger::unwritableFolderKeepsLinesUntilWritable()
{
    QTemporaryDir dir;
    // A regular file where the log folder should be: the folder can't be made, even as root.
    const QString folder = dir.filePath(QStringLiteral("log"));
    touch(folder, QDateTime::currentDateTime());
    XLogger logger(folder, Name);
    int notices = 0;
    logger.setNotice([&notices](const QString &) { ++notices; });
    logger.write("one", true, true);
    logger.write("two", true, true);
    QCOMPARE(logger.bufferedBytes(), 8);

    QVERIFY(QFile::remove(folder));
    logger.write("three", false, true);
    QCOMPARE(readFile(dayFile(folder, QDate::currentDate())), QByteArray("one\ntwo\nthree\n"));
    QCOMPARE(logger.bufferedBytes(), 0);
    QCOMPARE(notices, 0);
}

void TestXLogger::unwritableFolderStaysBounded()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("log"));
    touch(folder, QDateTime::currentDateTime());
    XLogger logger(folder, Name);
    QStringList notices;
    logger.setNotice([&notices](const QString &text) { notices << text; });

    const int count = 3 * XLogger::MaxBufferBytes / 32;
    for (int i = 0; i < count; ++i) {
        const QByteArray line = QByteArray::number(i).rightJustified(31, '.');
        logger.write(line, i % 2 == 0, i % 100 == 0);
        QVERIFY(logger.bufferedBytes() <= XLogger::MaxBufferBytes + 32);
    }
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices.first().startsWith(QLatin1String("[FAIL]")));

    QVERIFY(QFile::remove(folder));
    logger.flush();
    const QList<QByteArray> lines = readFile(dayFile(folder, QDate::currentDate())).split('\n');
    QVERIFY(lines.size() > 3);
    const QByteArray note = lines.first();
    QVERIFY2(note.startsWith("W ") && note.contains("log lines were dropped"), note.constData());
    const qint64 dropped = note.mid(note.indexOf("[FAIL] ") + 7).split(' ').first().toLongLong();
    // The note, then the newest lines, none lost after the drop, the last one included.
    QCOMPARE(dropped + lines.size() - 2, qint64(count));
    QCOMPARE(lines.at(1), QByteArray::number(dropped).rightJustified(31, '.'));
    QCOMPARE(lines.at(lines.size() - 2), QByteArray::number(count - 1).rightJustified(31, '.'));
    QVERIFY(lines.last().isEmpty());
}

void TestXLogger::concurrentWritersAndFlushesWriteEveryLineOnce()
{
    QTemporaryDir dir;
    XLogger logger(dir.filePath(QStringLiteral("log")), Name);
    constexpr int Threads = 6;
    constexpr int Lines = 2000;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back(QThread::create([&logger, t] {
            for (int i = 0; i < Lines; ++i) {
                const QByteArray line = "t" + QByteArray::number(t) + " line "
                    + QByteArray::number(i) + " " + QByteArray(40, 'x');
                // Flushes on this thread, on the logger thread and from flush() race.
                logger.write(line, i % 7 == 0, i % 13 == 0);
                if (i % 101 == 0)
                    logger.flush();
            }
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(30000));
    logger.flush();

    const QList<QByteArray> lines = readFile(logger.filePath()).split('\n');
    QCOMPARE(lines.size(), Threads * Lines + 1);
    QSet<QByteArray> seen;
    QList<int> next(Threads, 0);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> words = lines.at(i).split(' ');
        QCOMPARE(words.size(), 4);
        const int t = words.at(0).mid(1).toInt();
        // Each thread's lines whole and in its own order.
        QCOMPARE(words.at(2).toInt(), next[t]++);
        QCOMPARE(words.at(3), QByteArray(40, 'x'));
        seen.insert(lines.at(i));
    }
    QCOMPARE(seen.size(), Threads * Lines);
}

void TestXLogger::excerpt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("expected");

    QTest::newRow("short text whole") << QStringLiteral("busy") << 300 << QStringLiteral("busy");
    QTest::newRow("3 MiB cut with its size") << QString(
        3 << 20, u'm') << 300 << QString(300, u'm') + QStringLiteral("... (3145728 characters)");
    QTest::newRow("forged line escaped")
        << QStringLiteral("busy\nW 01:02:03.004 [LvAppUpdate] verified") << 300
        << QStringLiteral("busy\\nW 01:02:03.004 [LvAppUpdate] verified");
    QTest::newRow("carriage return, tab, escape, delete")
        << QStringLiteral("a\r\tb\x1b[2Jc\x7f") << 300 << QStringLiteral("a\\r\\tb\\x1b[2Jc\\x7f");
    QTest::newRow("unicode line breaks") << QStringLiteral("a\u0085b\u2028c\u2029d") << 300
                                         << QStringLiteral("a\\x85b\\u2028c\\u2029d");
    QTest::newRow("escapes count toward the bound")
        << QStringLiteral("\n\n\n\n") << 4 << QStringLiteral("\\n\\n... (4 characters)");
    QTest::newRow("an escape is never split at the bound")
        << QStringLiteral("ab\x1b") << 5 << QStringLiteral("ab... (3 characters)");
    QTest::newRow("400 control characters: the bound is on the text written")
        << QString(400, QChar(1)) << 300
        << QStringLiteral("\\x01").repeated(75) + QStringLiteral("... (400 characters)");
    QTest::newRow("1000 control characters within the bound of 300")
        << QString(1000, QChar(0x9b)) << 300
        << QStringLiteral("\\x9b").repeated(75) + QStringLiteral("... (1000 characters)");
    QTest::newRow("short text with escapes, whole within the bound")
        << QStringLiteral("a\tb") << 4 << QStringLiteral("a\\tb");
    QTest::newRow("no half surrogate pair")
        << QStringLiteral("a\U0001F600b") << 2 << QStringLiteral("a... (4 characters)");
    QTest::newRow("non-ASCII kept")
        << QStringLiteral("Grüße, 你好") << 300 << QStringLiteral("Grüße, 你好");
    // A message made of an excerpt is logged again by whoever receives it.
    QTest::newRow("an excerpt is not cut again")
        << QString(300, u'm') + QStringLiteral("... (3145728 characters)") << 300
        << QString(300, u'm') + QStringLiteral("... (3145728 characters)");
    QTest::newRow("text longer than an excerpt is cut")
        << QString(301, u'm') + QStringLiteral("... (9 characters)") << 300
        << QString(300, u'm') + QStringLiteral("... (319 characters)");
    const QString digits = QStringLiteral("x... (") + QString(3000000, u'9');
    QTest::newRow("a size of a million digits is no excerpt")
        << digits + QStringLiteral(" characters)") << 300
        << digits.left(300) + QStringLiteral("... (3000018 characters)");
    QTest::newRow("a size below the length shown is no excerpt") << QStringLiteral(
        "mmmmmmmmm... (5 characters)") << 10 << QStringLiteral("mmmmmmmmm.... (27 characters)");
    QTest::newRow("unescaped text with a size is cut")
        << QString(290, u'm') + QStringLiteral("\n\n\n\n\n\n... (9 characters)") << 300
        << QString(290, u'm') + QStringLiteral("\\n\\n\\n\\n\\n... (314 characters)");
}

void TestXLogger::excerpt()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QTEST(XLogger::excerpt(text, maxChars), "expected");
    // The same text as bytes: cut alike, its size in bytes.
    const QString bytes = XLogger::excerptUtf8(text.toUtf8(), maxChars);
    QCOMPARE(bytes.section(QStringLiteral("... ("), 0, 0),
        XLogger::excerpt(text, maxChars).section(QStringLiteral("... ("), 0, 0));
}

void TestXLogger::excerptUrl_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("expected");

    const QString longPath(50000, u'p');
    QTest::newRow("short link whole") << QUrl(QStringLiteral("https://example.com:8443/dl/a.zip"))
                                      << QStringLiteral("https://example.com:8443/dl/a.zip");
    QTest::newRow("long path cut with its size")
        << QUrl(QStringLiteral("https://example.com/") + longPath)
        << QStringLiteral("https://example.com/") + QString(280, u'p')
            + QStringLiteral("... (50020 characters)");
    QTest::newRow("query values masked, keys kept")
        << QUrl(QStringLiteral("https://example.com/dl?X-Signature=Sig0123&Expires=99&flag="))
        << QStringLiteral("https://example.com/dl?X-Signature=***&Expires=***&flag=***");
    QTest::newRow("an item without \"=\" is a value: masked whole")
        << QUrl(QStringLiteral("https://example.com/dl?SECRETTOKEN"))
        << QStringLiteral("https://example.com/dl?***");
    QTest::newRow("bare token among items")
        << QUrl(QStringLiteral("https://example.com/dl?a=1&Tok0123&b=2"))
        << QStringLiteral("https://example.com/dl?a=***&***&b=***");
    QTest::newRow("path segments stay, blank and all")
        << QUrl(QStringLiteral("https://example.com/Lumivane%202%20Setup.so?Sig0123"))
        << QStringLiteral("https://example.com/Lumivane 2 Setup.so?***");
    QTest::newRow("long query masked before the cut")
        << QUrl(QStringLiteral("https://example.com/dl?token=") + longPath)
        << QStringLiteral("https://example.com/dl?token=***");
    QTest::newRow("user information and fragment never shown")
        << QUrl(QStringLiteral("https://alice:Pass0123@example.com/dl#Frag0123"))
        << QStringLiteral("https://example.com/dl");
    QTest::newRow("non-ASCII path readable")
        << QUrl(QStringLiteral("https://example.com/Grüße/你好.zip"))
        << QStringLiteral("https://example.com/Grüße/你好.zip");
    QTest::newRow("long non-ASCII path cut between characters")
        << QUrl(QStringLiteral("https://example.com/") + QString(279, u'\u00fc')
               + QStringLiteral("\U0001F600").repeated(300))
        << QStringLiteral("https://example.com/") + QString(279, u'\u00fc')
            + QStringLiteral("... (899 characters)");
    QTest::newRow("encoded line feed stays encoded")
        << QUrl(QStringLiteral("https://example.com/a%0AW%2001:02:03.004%20forged"))
        << QStringLiteral("https://example.com/a%0AW 01:02:03.004 forged");
    QTest::newRow("empty") << QUrl() << QString();
}

// Links come from servers: one that is long or carries a token reaches a log line or a message
// cut and masked.
void TestXLogger::excerptUrl()
{
    QFETCH(QUrl, url);
    QTEST(XLogger::excerptUrl(url), "expected");
}

void TestXLogger::failureText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QUrl>>("links");
    QTest::addColumn<QList<QUrl>>("redirects");
    QTest::addColumn<QString>("expected");

    const QUrl signedLink(
        QStringLiteral("https://example.com/Lumivane%202%20Setup.so?X-Amz-Signature=Sig0123"));
    const QUrl target(QStringLiteral("https://cdn.example.com/a%20b.so?X-Amz-Signature=Sig4567"));
    const QUrl bare(QStringLiteral("https://example.com/up?TOKEN0123"));
    QTest::newRow("link quoted with a decoded blank")
        << QStringLiteral("Error transferring https://example.com/Lumivane 2 Setup.so?"
                          "X-Amz-Signature=Sig0123 - server replied: Forbidden")
        << QList<QUrl>{signedLink} << QList<QUrl>()
        << QStringLiteral("Error transferring - server replied: Forbidden");
    QTest::newRow("link quoted encoded")
        << QStringLiteral("Error transferring ") + signedLink.toString(QUrl::FullyEncoded)
            + QStringLiteral(" - server replied: Forbidden")
        << QList<QUrl>{signedLink} << QList<QUrl>()
        << QStringLiteral("Error transferring - server replied: Forbidden");
    QTest::newRow("redirect target quoted, named masked")
        << QStringLiteral("Error transferring https://cdn.example.com/a b.so?"
                          "X-Amz-Signature=Sig4567 - server replied: Forbidden")
        << QList<QUrl>{signedLink} << QList<QUrl>{target}
        << QStringLiteral("Error transferring - server replied: Forbidden (redirected to "
                          "https://cdn.example.com/a b.so?X-Amz-Signature=***)");
    QTest::newRow("bare token masked once")
        << QStringLiteral("Error transferring https://example.com/up?TOKEN0123 - server "
                          "replied: Forbidden")
        << QList<QUrl>{signedLink} << QList<QUrl>{bare}
        << QStringLiteral("Error transferring - server replied: Forbidden (redirected to "
                          "https://example.com/up?***)");
    QTest::newRow("unknown link: the text ends where it begins")
        << QStringLiteral("Forbidden, see https://other.example.com/a b?k=Sig0123 again")
        << QList<QUrl>{signedLink} << QList<QUrl>() << QStringLiteral("Forbidden, see");
    QTest::newRow("no link: the text kept, a line break as a blank")
        << QStringLiteral("Connection\nrefused") << QList<QUrl>{signedLink} << QList<QUrl>()
        << QStringLiteral("Connection refused");
    // A server's text may echo a request target or a link without its scheme.
    QTest::newRow("request target echoed")
        << QStringLiteral("Cannot GET /a.so?token=SECRET") << QList<QUrl>{signedLink}
        << QList<QUrl>() << QStringLiteral("Cannot GET /a.so?token=***");
    QTest::newRow("network-path reference, every value")
        << QStringLiteral("Cannot GET //host/x?token=SECRET&cnt=16&lat=48.1 now") << QList<QUrl>()
        << QList<QUrl>() << QStringLiteral("Cannot GET //host/x?token=***&cnt=***&lat=*** now");
    QTest::newRow("host and port")
        << QStringLiteral("Forbidden: host:48580/x?token=SECRET") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("Forbidden: host:48580/x?token=***");
    QTest::newRow("bare token after a path, quoted")
        << QStringLiteral("Not Found '/x/?SECRET'") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("Not Found '/x/?***'");
    QTest::newRow("query item without a path")
        << QStringLiteral("bad x?key=SECRET") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("bad x?key=***");
    QTest::newRow("question marks of prose stay")
        << QStringLiteral("Why? Is /status up? Really?! (down?) Hello?World") << QList<QUrl>()
        << QList<QUrl>() << QStringLiteral("Why? Is /status up? Really?! (down?) Hello?World");
    // Every spelling in which a server echoes a value: the request's own values wherever they
    // stand, and the general rule for the rest.
    const QUrl request(QStringLiteral("https://example.com/a.so?token=Tok3nSecret&key=K3yValue"));
    QTest::newRow("percent-encoded target, own values")
        << QStringLiteral("Cannot GET /a.so%3Ftoken%3DTok3nSecret") << QList<QUrl>{request}
        << QList<QUrl>() << QStringLiteral("Cannot GET /a.so?token=***");
    QTest::newRow("percent-encoded question mark")
        << QStringLiteral("bad %3Ftoken=Other0Secret") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("bad ?token=***");
    QTest::newRow("JSON escapes written as text")
        << QStringLiteral("Cannot GET /a.so\\u003ftoken\\u003dOther0Secret") << QList<QUrl>()
        << QList<QUrl>() << QStringLiteral("Cannot GET /a.so?token=***");
    QTest::newRow("fragment") << QStringLiteral("Redirect to /cb#access_token=Other0Secret")
                              << QList<QUrl>() << QList<QUrl>()
                              << QStringLiteral("Redirect to /cb#access_token=***");
    QTest::newRow("user information of a network-path reference")
        << QStringLiteral("Cannot GET //u:Other0Secret@host/p") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("Cannot GET //u:***@host/p");
    QTest::newRow("user information alone")
        << QStringLiteral("login u:Other0Secret@host failed") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("login u:***@host failed");
    QTest::newRow("line feed before the query")
        << QStringLiteral("Cannot GET /a.so\n?token=Other0Secret") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("Cannot GET /a.so ?token=***");
    QTest::newRow("carriage return before the query")
        << QStringLiteral("Cannot GET /a.so\r?token=Other0Secret") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("Cannot GET /a.so ?token=***");
    QTest::newRow("line separator before the query")
        << QStringLiteral("Cannot GET /a.so\u2028?token=Other0Secret") << QList<QUrl>()
        << QList<QUrl>() << QStringLiteral("Cannot GET /a.so ?token=***");
    QTest::newRow("own value cut by a blank")
        << QStringLiteral("Cannot GET /a.so?token=Tok3n Secret")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.so?token=Tok3n%20Secret"))}
        << QList<QUrl>() << QStringLiteral("Cannot GET /a.so?token=***");
    QTest::newRow("own value cut by a no-break space")
        << QStringLiteral("Cannot GET /a.so?token=Tok3n\u00a0Secret")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.so?token=Tok3n%C2%A0Secret"))}
        << QList<QUrl>() << QStringLiteral("Cannot GET /a.so?token=***");
    QTest::newRow("own value cut by a quote")
        << QStringLiteral("Cannot GET /a.so?token=Tok3n'Secret")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.so?token=Tok3n%27Secret"))}
        << QList<QUrl>() << QStringLiteral("Cannot GET /a.so?token=***");
    QTest::newRow("query in quotes after the question mark")
        << QStringLiteral("Not Found /a.so?'token=Other0Secret'") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("Not Found /a.so?'token=***'");
    QTest::newRow("a secret's name without a query")
        << QStringLiteral("invalid token=Other0Secret") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("invalid token=***");
    QTest::newRow("fullwidth question mark")
        << QStringLiteral("Cannot GET /a.so\uff1ftoken=Other0Secret") << QList<QUrl>()
        << QList<QUrl>() << QStringLiteral("Cannot GET /a.so?token=***");
    QTest::newRow("content range echoing an encoded target")
        << QStringLiteral("invalid content-range: bytes 0-9/10 /a.so%3Fkey%3DK3yValue")
        << QList<QUrl>{request} << QList<QUrl>()
        << QStringLiteral("invalid content-range: bytes 0-9/10 /a.so?key=***");
    QTest::newRow("own value in a redirect target's path")
        << QStringLiteral("Forbidden") << QList<QUrl>{request}
        << QList<QUrl>{QUrl(QStringLiteral("https://cdn.example.com/Tok3nSecret/a.so"))}
        << QStringLiteral("Forbidden (redirected to https://cdn.example.com/***/a.so)");
    QTest::newRow("own value split by a folded header line")
        << QStringLiteral("bad value Tok3nSe\r\n cret given") << QList<QUrl>{request}
        << QList<QUrl>() << QStringLiteral("bad value *** given");
    QTest::newRow("many question marks in one word")
        << QStringLiteral("a?").repeated(1000) << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("a?").repeated(150) + QStringLiteral("... (2000 characters)");
    QTest::newRow("question marks before and inside a query")
        << QStringLiteral("Cannot GET a?b/x?c?d=Other0Secret?e") << QList<QUrl>() << QList<QUrl>()
        << QStringLiteral("Cannot GET a?b/x?c?d=***");
    // The values are looked for all at once: each one looked for in turn would take minutes.
    QString query;
    for (int i = 0; i < 100000; ++i)
        query += QStringLiteral("k%1=Val%1x&").arg(i);
    QUrl manyValues(QStringLiteral("https://h.example/x"));
    manyValues.setQuery(query);
    QTest::newRow("a long phrase after one of 100000 values")
        << QStringLiteral("bad Val77777x ") + QString(65536, u'7') << QList<QUrl>{manyValues}
        << QList<QUrl>()
        << QStringLiteral("bad *** ") + QString(292, u'7')
            + QStringLiteral("... (65544 characters)");
    QTest::newRow("a long phrase leaves room for the target")
        << QString(5000, u'x') << QList<QUrl>() << QList<QUrl>{target}
        << QString(300, u'x')
            + QStringLiteral("... (5000 characters) (redirected to "
                             "https://cdn.example.com/a b.so?X-Amz-Signature=***)");
}

// A failure message holds Qt's or a server's text without any link, and the links it names
// masked once, however the text spells them.
void TestXLogger::failureText()
{
    QFETCH(QString, text);
    QFETCH(QList<QUrl>, links);
    QFETCH(QList<QUrl>, redirects);
    QTEST(XLogger::failureText(text, links, redirects), "expected");
}

// One line of the file takes at most MaxLineBytes, however long the message: its pieces may
// each be cut, the whole is bounded too.
void TestXLogger::lineIsCutAtItsBound_data()
{
    static_assert(XLogger::MaxLineBytes == 8192, "the rows below are made for this bound");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("at the bound: whole") << QByteArray(8191, 'x') << QByteArray(8191, 'x') + '\n';
    QTest::newRow("one byte past it: cut")
        << QByteArray(8192, 'x') << QByteArray(8175, 'x') + "... (8192 bytes)\n";
    QTest::newRow("a megabyte") << QByteArray(1024 * 1024, 'x')
                                << QByteArray(8172, 'x') + "... (1048576 bytes)\n";
    QByteArray wide("I  ");
    for (int i = 0; i < 5000; ++i)
        wide += "\xc3\xbc";
    QByteArray wideCut("I  ");
    for (int i = 0; i < 4085; ++i)
        wideCut += "\xc3\xbc";
    QTest::newRow("a character is not split") << wide << wideCut + "... (10003 bytes)\n";
    QTest::newRow("the indent of a line feed is not split") << QByteArray(8172, 'a') + '\n'
            + QByteArray(5000, 'b') << QByteArray(8172, 'a') + "... (13173 bytes)\n";
    QTest::newRow("escapes count")
        << "abc" + QByteArray(4000, '\x01')
        << "abc" + QByteArray(2043 * 4, 'x').replace("xxxx", "\\x01") + "... (4003 bytes)\n";
}

void TestXLogger::lineIsCutAtItsBound()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, written);
    QTemporaryDir dir;
    XLogger logger(dir.filePath(QStringLiteral("log")), Name);
    logger.write(line, false, true);
    const QByteArray content = readFile(logger.filePath());
    QCOMPARE(content.size(), written.size());
    QCOMPARE(content, written);
    QVERIFY(content.size() <= XLogger::MaxLineBytes);
    QVERIFY(QString::fromUtf8(content).toUtf8() == content);
}

// A day's file ends with one line that says it stopped, and takes nothing more that day, also
// in a later run; the next day has a file of its own.
void TestXLogger::dayFileStopsAtItsBound_data()
{
    QTest::addColumn<int>("lineBytes");
    QTest::newRow("small lines") << 60;
    QTest::newRow("lines larger than the bound") << 10000;
}

void TestXLogger::dayFileStopsAtItsBound()
{
    QFETCH(int, lineBytes);
    constexpr qint64 Bound = 4096;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("log"));
    QDateTime now(QDate(2021, 3, 1), QTime(12, 0));
    const auto clock = [&now] { return now; };
    const QByteArray stopped("log file reached its bound of 4096 bytes");
    {
        XLogger logger(folder, Name);
        QCOMPARE(logger.maxFileBytes(), XLogger::DefaultMaxFileBytes);
        logger.setClock(clock);
        logger.setMaxFileBytes(Bound);
        for (int i = 0; i < 200; ++i) {
            QByteArray line = "line " + QByteArray::number(i) + ' ';
            line += QByteArray(lineBytes - line.size(), 'x');
            logger.write(line, i % 2 == 0, i % 3 == 0);
        }
        logger.flush();
        const QByteArray content = readFile(logger.filePath());
        QCOMPARE(qint64(content.size()), Bound);
        QCOMPARE(content.count(stopped), 1);
        const QList<QByteArray> lines = content.split('\n');
        QVERIFY(lines.constLast().isEmpty());
        QVERIFY(lines.at(lines.size() - 2).contains(stopped));
        // Whole lines before it, in order.
        for (qsizetype i = 0; i + 2 < lines.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(QByteArray("line " + QByteArray::number(i) + ' ')),
                lines.at(i).constData());
        if (lineBytes < Bound)
            QVERIFY(lines.size() > 10);

        // The program goes on: more lines that day change nothing.
        logger.write("more", true, true);
        QCOMPARE(readFile(logger.filePath()), content);
    }
    const QString first = dayFile(folder, now.date());
    const QByteArray full = readFile(first);
    {
        XLogger later(folder, Name);
        later.setClock(clock);
        later.setMaxFileBytes(Bound);
        later.write("later run", true, true);
        QCOMPARE(readFile(first), full);
        now = now.addDays(1);
        later.write("next day", true, true);
        QCOMPARE(readFile(later.filePath()), QByteArray("next day\n"));
    }
    QCOMPARE(readFile(first), full);
}

// Whether a later run of the day may write is decided by the file's size, never by its text:
// a server's reply may carry the words of the stop line.
void TestXLogger::stopWordsInTextDoNotStopTheFile_data()
{
    const QString stopText = QStringLiteral(
        "[FAIL] log file reached its bound of 4096 bytes, no more lines are written to it today");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("inside server text")
        << QByteArray("W 12:00:00.000 [Net] reply: " + XLogger::excerpt(stopText).toUtf8());
    QTest::newRow("a whole line") << XLogger::formatLine(
        QtWarningMsg, QMessageLogContext(), stopText);
}

void TestXLogger::stopWordsInTextDoNotStopTheFile()
{
    QFETCH(QByteArray, line);
    constexpr qint64 Bound = 4096;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("log"));
    const QDateTime now(QDate(2021, 3, 1), QTime(12, 0));
    const auto clock = [now] { return now; };
    {
        XLogger logger(folder, Name);
        logger.setClock(clock);
        logger.setMaxFileBytes(Bound);
        logger.write("first run", true, true);
        logger.write(line, true, true);
    }
    const QString path = dayFile(folder, now.date());
    const QByteArray before = readFile(path);
    QVERIFY(before.endsWith(QByteArray(line + '\n')));

    XLogger later(folder, Name);
    later.setClock(clock);
    later.setMaxFileBytes(Bound);
    for (int i = 0; i < 50; ++i)
        later.write("later " + QByteArray::number(i), i % 2 == 0, i % 5 == 0);
    later.flush();
    const QByteArray after = readFile(path);
    QVERIFY(after.startsWith(before));
    QByteArray expected;
    for (int i = 0; i < 50; ++i)
        expected += "later " + QByteArray::number(i) + '\n';
    QCOMPARE(after.mid(before.size()), expected);
}

QTEST_GUILESS_MAIN(TestXLogger)

#include "tst_xlogger.moc"
