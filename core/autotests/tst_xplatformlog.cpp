/*
 * Tests the log archive and screenshot calls of XPlatform through their completion callbacks. A
 * typical case hands over Outcome::callback(), lets the event loop run until a result is stored,
 * then looks at the file written and at the thread that reported. initTestCase() has to run first,
 * because it makes the day's log file that the archive cases read. Cases that need a missing or
 * empty log folder move the real one aside and put it back at the end, and the window cases share
 * one red window.
 */
#include "processtesting.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a callback received: -1 before it ran, else 0 or 1; and on which thread it ran.
struct Outcome
{
    // Both fields are written on whichever thread runs the callback and polled from the test's
    // thread, so they are atomic.
    std::atomic_int result{-1};
    std::atomic<QThread *> thread{nullptr};

    // The returned function holds a pointer to this object, so the Outcome has to stay alive until
    // the callback has run.
    std::function<void(bool)> callback()
    {
        return [this](bool ok) {
            // The thread is stored before the result: a test that sees the result leave -1 can
            // then rely on the thread being set.
            thread = QThread::currentThread();
            result = ok ? 1 : 0;
        };
    }
};

QString logDirPath()
{
    return XEnvironment::homeDirPath() + u"/log"_s;
}

// A program that exits with a nonzero code gives an empty array, so callers have to rule out empty
// output before they compare it.
QByteArray run(const QString &program, const QStringList &arguments)
{
    const ProcessTesting::Run result = ProcessTesting::run(program, arguments);
    return result.exitCode == 0 ? result.output : QByteArray();
}

} // namespace

class TestXPlatformLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void takeLogListsTheDaysFile();
    void takeLogToUnwritablePath();
    void takeLogWithoutLogFolder();
    void takeLogOfEmptyFolder();
    void screenshotByScreen_data();
    void screenshotByScreen();
    void screenshotByScreenFromAnotherThread();
    void screenshotByScreenWithoutCallbackWritesNothing();
    void screenshotOfOtherWindowsFailsAtOnce();
    void screenshotByWindow();
    void screenshotByContentItem();

private:
    // Null when the window was not exposed in time; callers check before use.
    QQuickWindow *redWindow();

    // The cases write here under different file names; the directory is deleted together with the
    // test object.
    QTemporaryDir m_dir;
    // Made on first use by redWindow(). main() declares the test object after the application, so
    // the window is destroyed while the application still exists.
    std::unique_ptr<QQuickWindow> m_window;
};

void TestXPlatformLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    XEnvironment::initialize(u"ArchiveTest"_s, u"Archive Test"_s, u"1.0"_s);
    // A warning is written at once: the day's file exists.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[Test\\] start"_s));
    qWarning("[Test] start");
    // The logger may need a moment to create the file, hence the retry.
    QTRY_COMPARE(QDir(logDirPath()).entryList({u"Archive Test-*.log"_s}, QDir::Files).size(), 1);
}

void TestXPlatformLog::takeLogListsTheDaysFile()
{
    const QString archive = m_dir.filePath(u"logs.zip"_s);
    Outcome outcome;
    XPlatform::takeLog(archive, outcome.callback());
    // Runs the event loop while it waits; a stored 0 fails once the time is up.
    QTRY_COMPARE(outcome.result.load(), 1);
    // The report comes from a thread other than the caller's, so a callback must not assume that
    // it runs where takeLog() was called.
    QVERIFY(outcome.thread.load() != QThread::currentThread());

    // initTestCase() made sure that a file matches, so first() has an entry to return.
    const QString day
        = QDir(logDirPath()).entryList({u"Archive Test-*.log"_s}, QDir::Files).first();
    // unzip -Z1 prints one entry name per line. A failed run leaves a single empty name, and the
    // check below then fails.
    const QList<QByteArray> names = run(u"unzip"_s, {u"-Z1"_s, archive}).split('\n');
    QVERIFY2(names.contains(day.toUtf8()), names.join(' ').constData());
    // The archived copy is the file as it was; the logger may have appended since.
    const QByteArray archived = run(u"unzip"_s, {u"-p"_s, archive, day});
    QFile file(logDirPath() + u'/' + day);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // startsWith() is true for an empty prefix, so a failed extraction has to be ruled out first.
    QVERIFY(!archived.isEmpty());
    QVERIFY(file.readAll().startsWith(archived));
    // It carries the private logs: as private as they are.
    QCOMPARE(QFileInfo(archive).permissions() & QFileDevice::Permissions(0x0077),
        QFileDevice::Permissions());
}

// A regular file stands where the archive's folder would have to be, so opening the archive fails
// whatever rights the user has.
void TestXPlatformLog::takeLogToUnwritablePath()
{
    const QString blocker = m_dir.filePath(u"blocker"_s);
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString archive = blocker + u"/logs.zip"_s;
    // An expected message that does not arrive fails the test, so these lines check the log text
    // as well as keep it out of the output.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^take log: "_s));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            u"^\\[FAIL\\] can't open log zip file "_s + QRegularExpression::escape(archive)));
    Outcome outcome;
    XPlatform::takeLog(archive, outcome.callback());
    QTRY_COMPARE(outcome.result.load(), 0);
    QVERIFY(!QFileInfo::exists(archive));
}

void TestXPlatformLog::takeLogWithoutLogFolder()
{
    const QString away = XEnvironment::homeDirPath() + u"/log.away"_s;
    QVERIFY(QDir().rename(logDirPath(), away));
    const QString archive = m_dir.filePath(u"nolog.zip"_s);
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^take log: "_s));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            u"^\\[FAIL\\] can't add common logs to "_s + QRegularExpression::escape(archive)));
    Outcome outcome;
    XPlatform::takeLog(archive, outcome.callback());
    QTRY_COMPARE(outcome.result.load(), 0);
    QVERIFY(!QFileInfo::exists(archive));
    // A folder at the old path could block the rename, so whatever was created there meanwhile
    // goes first.
    QDir(logDirPath()).removeRecursively();
    QVERIFY(QDir().rename(away, logDirPath()));
}

// An empty log folder is no error: the result is 1 and the archive has no entries, whereas a
// missing folder gives 0 and no archive.
void TestXPlatformLog::takeLogOfEmptyFolder()
{
    const QString away = XEnvironment::homeDirPath() + u"/log.away"_s;
    QVERIFY(QDir().rename(logDirPath(), away));
    QVERIFY(QDir().mkdir(logDirPath()));
    const QString archive = m_dir.filePath(u"empty.zip"_s);
    Outcome outcome;
    XPlatform::takeLog(archive, outcome.callback());
    QTRY_COMPARE(outcome.result.load(), 1);
    QDir(logDirPath()).removeRecursively();
    QVERIFY(QDir().rename(away, logDirPath()));

    // unzip exits with a nonzero code for an empty archive, which run() would turn into an empty
    // array, so the process is started directly and its error text read.
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-l"_s, archive});
    QVERIFY(unzip.waitForFinished(30000));
    QVERIFY2(unzip.readAllStandardError().contains("zipfile is empty"),
        unzip.readAllStandardOutput().constData());
}

// A scale of 0.5 halves the image, while 1, 0, 2 and -0.5 leave its size alone; factor is the
// width ratio that results.
void TestXPlatformLog::screenshotByScreen_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("factor");
    QTest::newRow("half") << 0.5 << 0.5;
    QTest::newRow("one keeps the size") << 1.0 << 1.0;
    QTest::newRow("zero keeps the size") << 0.0 << 1.0;
    QTest::newRow("two keeps the size") << 2.0 << 1.0;
    QTest::newRow("negative keeps the size") << -0.5 << 1.0;
}

void TestXPlatformLog::screenshotByScreen()
{
    QFETCH(double, scale);
    QFETCH(double, factor);
    QScreen *screen = XPlatform::preferredScreen();
    QVERIFY(screen);
    // The row's tag is part of the name, so an image left by one row can't satisfy the next.
    const QString path
        = m_dir.filePath(u"screen-%1.png"_s.arg(QLatin1String(QTest::currentDataTag())));
    Outcome outcome;
    XPlatform::takeScreenshot(path, scale, outcome.callback());
    QTRY_COMPARE(outcome.result.load(), 1);
    QVERIFY(outcome.thread.load() != QThread::currentThread());
    const QImage image(path);
    // Geometry is in device-independent pixels, the image in device pixels. The product is cut to
    // an int before the factor applies: 1366 at ratio 1.25 gives 1707, and half of that is
    // compared as 853.
    const int width = screen->geometry().width() * screen->devicePixelRatio();
    QCOMPARE(image.width(), int(width * factor));
}

void TestXPlatformLog::screenshotByScreenFromAnotherThread()
{
    const QString path = m_dir.filePath(u"screen-thread.png"_s);
    Outcome outcome;
    std::unique_ptr<QThread> thread(QThread::create(
        [&] { XPlatform::takeScreenshotByScreen(path, 0.25, outcome.callback()); }));
    thread->start();
    // wait() blocks the main thread without running its event loop, so the call has to return
    // before the grab is done or this would time out.
    QVERIFY(thread->wait(10000));
    // The grab itself waits for the main thread's event loop.
    QTRY_COMPARE(outcome.result.load(), 1);
    QVERIFY(!QImage(path).isNull());
}

void TestXPlatformLog::screenshotByScreenWithoutCallbackWritesNothing()
{
    const QString path = m_dir.filePath(u"screen-none.png"_s);
    XPlatform::takeScreenshotByScreen(path, 1.0, {});
    // Lets work already queued in the pool finish; otherwise the file might be missing just
    // because it was not written yet.
    XDispatch::backgroundPool()->waitForDone();
    QVERIFY(!QFileInfo::exists(path));
}

// A plain QWindow is refused by both window calls. The callback runs with 0 on the calling thread
// before the call returns, so the result is compared without a retry.
void TestXPlatformLog::screenshotOfOtherWindowsFailsAtOnce()
{
    QWindow plain;
    const QString path = m_dir.filePath(u"plain.png"_s);
    for (int i = 0; i < 2; ++i) {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(u"^\\[FAIL\\] can not take screen shot because "
                               "no main window available"_s));
        Outcome outcome;
        if (i == 0)
            XPlatform::takeScreenshotByWindow(&plain, path, 1.0, outcome.callback());
        else
            XPlatform::takeScreenshotByContentItem(&plain, path, 1.0, outcome.callback());
        QCOMPARE(outcome.result.load(), 0);
        QCOMPARE(outcome.thread.load(), QThread::currentThread());
    }
    QVERIFY(!QFileInfo::exists(path));
}

QQuickWindow *TestXPlatformLog::redWindow()
{
    if (!m_window) {
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::red);
        m_window->resize(200, 100);
        m_window->show();
        // The grabs need a window that is really on screen, and show() alone does not wait for
        // that.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
    }
    return m_window.get();
}

void TestXPlatformLog::screenshotByWindow()
{
    QQuickWindow *window = redWindow();
    QVERIFY(window);
    const QString path = m_dir.filePath(u"window.png"_s);
    Outcome outcome;
    XPlatform::takeScreenshotByWindow(window, path, 0.5, outcome.callback());
    QTRY_COMPARE(outcome.result.load(), 1);
    QVERIFY(outcome.thread.load() != QThread::currentThread());
    const QImage image(path);
    const int width = window->width() * window->devicePixelRatio();
    QCOMPARE(image.width(), width / 2);
    // The centre is far from the edges, so scaling can't blend another colour into the pixel.
    QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(Qt::red));
}

void TestXPlatformLog::screenshotByContentItem()
{
    QQuickWindow *window = redWindow();
    QVERIFY(window);
    // The content item becomes the QObject parent too, so the item is deleted with the window.
    auto *item = new QQuickItem(window->contentItem());
    item->setSize(window->size());
    // The expected width is taken from the content item, so it gets the window's size: 200 wide
    // gives an image of 100 at scale 0.5.
    window->contentItem()->setSize(window->size());

    const QString path = m_dir.filePath(u"content.png"_s);
    Outcome outcome;
    XPlatform::takeScreenshotByContentItem(window, path, 0.5, outcome.callback());
    QTRY_COMPARE(outcome.result.load(), 1);
    // Unlike the screen and window calls, this one reports on the main thread.
    QCOMPARE(outcome.thread.load(), QThread::currentThread());
    QCOMPARE(QImage(path).width(), int(window->contentItem()->width() * 0.5));

    // Without a callback the file is written all the same.
    const QString quiet = m_dir.filePath(u"content-quiet.png"_s);
    XPlatform::takeScreenshotByContentItem(window, quiet, 1.0, {});
    QTRY_VERIFY(QFileInfo::exists(quiet));
}

int main(int argc, char **argv)
{
    // The graphics backend has to be chosen before the first Qt Quick window is made; software
    // rendering needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestXPlatformLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xplatformlog.moc"
