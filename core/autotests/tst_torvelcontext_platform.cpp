/*
 * Checks the one shared context object in a running GUI application: its properties, UI language
 * fallbacks, screen choice, clipboard, log export and restart. The environment is initialised
 * first and the instance fetched after it, and every later slot works on that same object. Since
 * the clipboard and the settings live outside a single slot, a slot sets up the content it needs
 * before it checks it. Results that come through the event loop or another process are polled, the
 * others compared at once. The restart runs in a helper program, because it ends the process that
 * asks for it.
 */
#include "logcapture.h"
#include "processtesting.h"
#include "torvelcontext.h"
#include "xenvironment.h"
#include "xplatform.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Looked up on each call: the clipboard belongs to the application object, which does not exist
// yet when statics of this program are set up.
QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

// "WxH@X,Y": an image of that size, transparent but for opaque red pixels at the given
// points (none: "10x10@"; all opaque: "10x10@*").
QImage imageFrom(const QString &text)
{
    // "10x10@1,1 5,7" gives the size part "10x10" and the point part "1,1 5,7". Without an "@",
    // value(1) is an empty string and the image stays transparent.
    const QStringList parts = text.split(QLatin1Char('@'));
    const QStringList size = parts.at(0).split(QLatin1Char('x'));
    QImage image(size.at(0).toInt(), size.at(1).toInt(), QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so the fill is needed even for the transparent case;
    // otherwise stray alpha values could spoil the trimming checks.
    image.fill(parts.value(1) == QLatin1String("*") ? Qt::red : Qt::transparent);
    for (const QString &point : parts.value(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList xy = point.split(QLatin1Char(','));
        // For "*" the loop meets one entry with no comma, which this check passes over, so the
        // filled image stays as it is.
        if (xy.size() == 2)
            image.setPixelColor(xy.at(0).toInt(), xy.at(1).toInt(), Qt::red);
    }
    return image;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for the slot of the same name. initTestCase() comes before them all, so the data slots
// may use m_context as well.
class TestTorvelContextPlatform : public QObject
{
    Q_OBJECT

private:
    // Fetched in initTestCase() and not deleted by this class.
    TorvelContext *m_context = nullptr;
    // Holds the saved images and the small files of the clipboard tests; it is removed with its
    // contents when the test object goes.
    QTemporaryDir m_dir;

    // The context takes folders as URLs, so the plain path is wrapped here.
    QUrl tempFolder() const { return QUrl::fromLocalFile(m_dir.path()); }

private Q_SLOTS:
    void initTestCase()
    {
        // The graphics API has to be chosen before the first QQuickWindow is made. Software
        // rendering lets preferredScreen() show its window without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Comes before instance(), so that the context finds the environment ready; properties()
        // reads the version given here back as versionNumber.
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.2.3.4"));
        m_context = TorvelContext::instance();
        QVERIFY(m_context);
        QVERIFY(m_dir.isValid());
    }

    // The QML properties, in their declared order, and the facts behind them.
    void properties()
    {
        // The comparison covers the order as well as the names, so a property that is added,
        // renamed or moved in the class needs the same change in this list.
        const QStringList expected{
            QStringLiteral("applicationFolder"),
            QStringLiteral("applicationResourceFolder"),
            QStringLiteral("window"),
            QStringLiteral("hasClipboardContent"),
            QStringLiteral("hasClipboardText"),
            QStringLiteral("hasClipboardImages"),
            QStringLiteral("version"),
            QStringLiteral("versionNumber"),
            QStringLiteral("uiLanguage"),
            QStringLiteral("isDesktopPlatform"),
            QStringLiteral("isDebugBuild"),
            QStringLiteral("isQt6"),
            QStringLiteral("keyboardModifiers"),
            QStringLiteral("mousePosition"),
            QStringLiteral("autoStartEnabled"),
            QStringLiteral("autoRecoverEnabled"),
            QStringLiteral("preferredScreen"),
            QStringLiteral("deviceModel"),
            QStringLiteral("deviceManufacturer"),
            QStringLiteral("deviceIdentifier"),
            QStringLiteral("networkStatus"),
            QStringLiteral("isNetworkAccessible"),
            QStringLiteral("screens"),
        };
        // Starting at propertyOffset() leaves out inherited properties such as QObject's
        // objectName.
        const QMetaObject *meta = &TorvelContext::staticMetaObject;
        QStringList declared;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            declared << QString::fromLatin1(meta->property(i).name());
        QCOMPARE(declared, expected);

        // Read by name through the meta-object, the way QML reads them, so the type inside the
        // QVariant is checked along with the value.
        QCOMPARE(m_context->property("isQt6"), QVariant(true));
        QCOMPARE(m_context->property("isDebugBuild"), QVariant(false));
        QCOMPARE(m_context->property("isDesktopPlatform"), QVariant(true));
        QCOMPARE(m_context->property("versionNumber"), QVariant(QStringLiteral("1.2.3.4")));
        QCOMPARE(m_context->property("applicationFolder").toUrl(),
            QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
        QVERIFY(m_context->property("applicationResourceFolder").toUrl().isLocalFile());
        QCOMPARE(m_context->property("deviceModel"), QVariant(QStringLiteral("Unknown")));
        QCOMPARE(m_context->property("screens").toStringList(), XPlatform::screenNames());
        // With no usable name under the "screen" setting, the primary screen is the preferred one.
        QCOMPARE(m_context->property("preferredScreen").toString(),
            QGuiApplication::primaryScreen()->name());
        QVERIFY(m_context->isSupported(TorvelContext::PlatformSelfRestartApp));
        QVERIFY(!m_context->isSupported(TorvelContext::PlatformVirtualKeyboard));
    }

    // Auto-start and auto-recover cannot be switched here, but a new value is announced.
    void unsupportedSwitches()
    {
        // One signal is expected for each switch although the getters go on returning false: the
        // announcement follows the request, not a change of state.
        QSignalSpy start(m_context, &TorvelContext::isAutoStartEnabledChanged);
        QSignalSpy recover(m_context, &TorvelContext::isAutoRecoverEnabledChanged);
        // setProperty() returning true means only that the property exists and took the call.
        // Whether anything was switched on is left to the getters below.
        QVERIFY(m_context->setProperty("autoStartEnabled", true));
        QVERIFY(m_context->setProperty("autoRecoverEnabled", true));
        QCOMPARE(start.count(), 1);
        QCOMPARE(recover.count(), 1);
        QVERIFY(!m_context->isAutoStartEnabled());
        QVERIFY(!m_context->isAutoRecoverEnabled());
        QVERIFY(!QSettings().contains(QStringLiteral("autoStart")));
        // False is what the getters already report, so these calls are no change and both counts
        // stay at 1.
        m_context->setAutoStartEnabled(false);
        m_context->setAutoRecoverEnabled(false);
        QCOMPARE(start.count(), 1);
        QCOMPARE(recover.count(), 1);
    }

    void uiLanguages_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("expected");
        // The Chinese locales are not cut down to a bare "zh": zh_TW stands alone and zh_HK falls
        // back to zh_TW, while pt_BR below is shortened to pt.
        QTest::newRow("zh_TW alone") << "zh_TW" << QStringList{QStringLiteral("zh_TW")};
        QTest::newRow("zh_HK then zh_TW")
            << "zh_HK" << QStringList{QStringLiteral("zh_HK"), QStringLiteral("zh_TW")};
        QTest::newRow("pt_BR then pt")
            << "pt_BR" << QStringList{QStringLiteral("pt_BR"), QStringLiteral("pt")};
        // Cutting at the last underscore each time gives sr_Latn_RS, then sr_Latn, then sr.
        QTest::newRow("each cut, longest first")
            << "sr_Latn_RS"
            << QStringList{
                   QStringLiteral("sr_Latn_RS"), QStringLiteral("sr_Latn"), QStringLiteral("sr")};
        // A cut at position 0 would leave an empty language name in the list.
        QTest::newRow("a leading _ is no cut") << "_x" << QStringList{QStringLiteral("_x")};
        // The expected list is worked out when the rows are built, so this row checks that an
        // empty locale behaves like the current UI language, whatever language the machine uses.
        QTest::newRow("empty: the UI language")
            << "" << m_context->uiLanguages(XEnvironment::uiLanguage());
    }

    void uiLanguages()
    {
        QFETCH(QString, locale);
        QTEST(m_context->uiLanguages(locale), "expected");
    }

    void preferredScreen()
    {
        // The window is given to the context before the spy exists, so that only signals from the
        // calls below are counted.
        QQuickWindow window;
        window.resize(200, 100);
        window.show();
        m_context->setWindow(&window);
        QSignalSpy changed(m_context, &TorvelContext::preferredScreenChanged);

        // The current name: nothing stored, nothing moved, nothing said.
        m_context->setPreferredScreen(m_context->preferredScreen());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(window.visibility(), QWindow::Windowed);
        QVERIFY(!QSettings().contains(QStringLiteral("screen")));

        // A new name is stored and the window goes full screen on the preferred screen (the
        // primary one, since no screen has that name).
        m_context->setPreferredScreen(QStringLiteral("elsewhere"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(
            QSettings().value(QStringLiteral("screen")).toString(), QStringLiteral("elsewhere"));
        // Polled because the window system may apply a change of visibility some time after the
        // call.
        QTRY_COMPARE(window.visibility(), QWindow::FullScreen);

        // Visibility 5 (full screen) changes nothing; 2 makes it windowed; null is ignored.
        m_context->exitFullScreen(&window, QWindow::FullScreen);
        QCOMPARE(window.visibility(), QWindow::FullScreen);
        // Without a second argument the window becomes windowed again, unlike the call above that
        // passes FullScreen.
        m_context->exitFullScreen(&window);
        QTRY_COMPARE(window.visibility(), QWindow::Windowed);
        m_context->exitFullScreen(nullptr);
        m_context->enterFullScreen(nullptr);
        m_context->requestActivate(nullptr);
        QVERIFY(!m_context->requestOrientation(
            QGuiApplication::primaryScreen()->name(), Qt::PortraitOrientation));

        // Settings outlast the process. A name left here would break the check above, in the next
        // run, that nothing is stored yet.
        QSettings().remove(QStringLiteral("screen"));
        // The window is a local of this slot while the context lives on, so the context has to let
        // go of it before the slot returns.
        m_context->setWindow(nullptr);
    }

    // The context's writes raise clipboardChanged once however often the system repeats its
    // notice; a write by anyone else raises it each time.
    void clipboardMarker()
    {
        // The expected total is carried through the whole slot: 1 after the first write, 3 after
        // the foreign text and its repeat, 5 after two equal writes, 6 after clearing and 7 after
        // one more notice.
        QSignalSpy changed(m_context, &TorvelContext::clipboardChanged);
        m_context->setClipboardText(QStringLiteral("mine"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_context->clipboardText(), QStringLiteral("mine"));
        QVERIFY(m_context->property("hasClipboardText").toBool());
        QVERIFY(m_context->property("hasClipboardContent").toBool());
        // The context puts a marker under this format beside the text. It is what sets its own
        // content apart from that of other programs.
        QVERIFY(!clipboard()
                     ->mimeData()
                     ->data(QStringLiteral("application/x-zendrel-clipboard-uuid"))
                     .isEmpty());
        // Stands in for a system that reports the same content twice. The marker is still on the
        // clipboard, so the count stays at 1.
        Q_EMIT clipboard()->dataChanged();
        QCOMPARE(changed.count(), 1);

        // Writing directly replaces the entire content, marker included, so this write and the
        // repeated notice after it are both announced.
        clipboard()->setText(QStringLiteral("theirs"));
        QCOMPARE(changed.count(), 2);
        Q_EMIT clipboard()->dataChanged();
        QCOMPARE(changed.count(), 3);

        // A second write of the same text is a new content.
        m_context->setClipboardText(QStringLiteral("mine"));
        // Were contents compared by text, this write would go unnoticed and the count would stop
        // at 4.
        m_context->setClipboardText(QStringLiteral("mine"));
        QCOMPARE(changed.count(), 5);

        // Empty text clears the clipboard and the stored marker.
        m_context->setClipboardText(QString());
        QCOMPARE(changed.count(), 6);
        QCOMPARE(m_context->clipboardText(), QString());
        QVERIFY(!m_context->property("hasClipboardContent").toBool());
        // An empty clipboard carries no marker, so the notice counts as one from elsewhere and is
        // passed on.
        Q_EMIT clipboard()->dataChanged();
        QCOMPARE(changed.count(), 7);
    }

    void clipboardImageTrim_data()
    {
        // The first column is in the notation of imageFrom(), the second is the size of the file
        // that reaches the disk.
        QTest::addColumn<QString>("image");
        QTest::addColumn<QSize>("saved");
        QTest::newRow("one opaque pixel at (3, 4): 1 by 1") << "10x10@3,4" << QSize(1, 1);
        // With no visible pixel there is no box to cut to, so the size stays 10 by 10 rather than
        // shrinking to nothing.
        QTest::newRow("all transparent: untrimmed") << "10x10@" << QSize(10, 10);
        QTest::newRow("all opaque: untrimmed") << "10x10@*" << QSize(10, 10);
        // The box spans x from 1 to 5 and y from 1 to 7, both ends included: 5 - 1 + 1 = 5 wide
        // and 7 - 1 + 1 = 7 high.
        QTest::newRow("two pixels: their box") << "10x10@1,1 5,7" << QSize(5, 7);
    }

    void clipboardImageTrim()
    {
        QFETCH(QString, image);
        // The image reaches the clipboard as the URL of a saved PNG, not as pixels, which is why
        // the checks below read URLs and then the file.
        QVERIFY(m_context->setClipboardImage(imageFrom(image), tempFolder()));
        const QList<QUrl> urls = clipboard()->mimeData()->urls();
        QCOMPARE(urls.size(), 1);
        QVERIFY(urls.at(0).isLocalFile());
        // The files go into a "clipboard" folder below the folder passed in. absolutePath() of a
        // QFileInfo is the parent folder, while that of a QDir is the folder itself.
        QCOMPARE(QFileInfo(urls.at(0).toLocalFile()).absolutePath(),
            QDir(m_dir.filePath(QStringLiteral("clipboard"))).absolutePath());
        // Eight digits, a hyphen and six digits, then an optional hyphen and number that keeps
        // names apart when the first part repeats, as in clipboardImagesInOneSecond().
        QVERIFY(urls.at(0).fileName().contains(
            QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}(-\\d+)?\\.png$"))));
        const QImage saved(urls.at(0).toLocalFile());
        QTEST(saved.size(), "saved");
        // What was saved is handed back as the same URL; reading the clipboard makes no second
        // copy of an image that is already a file.
        QCOMPARE(m_context->clipboardImages(), urls);
        QVERIFY(m_context->property("hasClipboardImages").toBool());
    }

    // Two images in one second: two files, and the first keeps its pixels.
    void clipboardImagesInOneSecond()
    {
        // The different sizes reveal an overwrite: if both calls used one name, the first URL
        // would load as 6 by 6.
        QVERIFY(m_context->setClipboardImage(imageFrom(QStringLiteral("4x4@*")), tempFolder()));
        // value(0) gives an empty URL when the list is empty, where at(0) would abort the program.
        const QUrl first = clipboard()->mimeData()->urls().value(0);
        QVERIFY(m_context->setClipboardImage(imageFrom(QStringLiteral("6x6@*")), tempFolder()));
        const QUrl second = clipboard()->mimeData()->urls().value(0);
        QVERIFY(first != second);
        QCOMPARE(QImage(first.toLocalFile()).size(), QSize(4, 4));
        QCOMPARE(QImage(second.toLocalFile()).size(), QSize(6, 6));
    }

    void clipboardImageRefused_data()
    {
        // "kind" picks the branch that makes the call, "result" is its expected return value, and
        // "clipboardAfter" tells whether the earlier text survives.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("clipboardAfter");
        QTest::newRow("web url: refused, clipboard kept") << "web" << false << "kept";
        QTest::newRow("image that cannot be saved: refused, clipboard kept")
            << "unsaveable" << false << "kept";
        // Clearing counts as success: a value with no image in it returns true and empties the
        // clipboard, while a refused one returns false and leaves it alone.
        QTest::newRow("invalid value: cleared") << "invalid" << true << "cleared";
        QTest::newRow("null image: cleared") << "null" << true << "cleared";
    }

    void clipboardImageRefused()
    {
        QFETCH(QString, kind);
        // Known text goes in first, so that a clipboard left alone can be told from a cleared one.
        m_context->setClipboardText(QStringLiteral("keep me"));
        bool result = false;
        if (kind == QLatin1String("web")) {
            // Has to be registered before the call, and the test fails if no such warning comes.
            // The pattern follows the message letter for letter, so the two must change together.
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("\\[FAIL\\] can not set clipbaord image data to:.*example")));
            result = m_context->setClipboardImage(
                QUrl(QStringLiteral("https://example.invalid/a.png")));
        } else if (kind == QLatin1String("unsaveable")) {
            // The temporary folder lies below a regular file.
            const QString file = m_dir.filePath(QStringLiteral("plain-file"));
            QFile plain(file);
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.close();
            // Two warnings are expected from one call: the folder cannot be made, and then the
            // image cannot be saved.
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("can't make path")));
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("\\[FAIL\\] can not save image to path:")));
            // No folder can be made beneath a regular file, whatever rights the user has, so this
            // failure does not hang on permissions.
            result = m_context->setClipboardImage(imageFrom(QStringLiteral("4x4@*")),
                QUrl::fromLocalFile(file + QStringLiteral("/tmp")));
        } else if (kind == QLatin1String("invalid")) {
            result = m_context->setClipboardImage(QVariant());
        } else {
            // Not the same as the case above: this argument is a valid value that holds a null
            // image, whereas QVariant() holds nothing.
            result = m_context->setClipboardImage(QImage());
        }
        QTEST(result, "result");
        QFETCH(QString, clipboardAfter);
        QCOMPARE(m_context->clipboardText(),
            clipboardAfter == QLatin1String("kept") ? QStringLiteral("keep me") : QString());
    }

    void clipboardImageFiles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("images");
        // SkipEmptyParts makes list("") an empty list; without it the list would hold one empty
        // name, and that would turn into the URL of the folder.
        auto list = [](const char *text) {
            return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        };
        QTest::newRow("image files by lower-case suffix")
            << list("a.png b.jpg c.jpeg d.bmp e.gif") << list("a.png b.jpg c.jpeg d.bmp e.gif");
        // The suffix is compared with regard to case, so a file that exists is still left out.
        QTest::newRow(".PNG is no image") << list("a.PNG") << list("");
        QTest::newRow("other files left out") << list("a.txt b.png") << list("b.png");
        QTest::newRow("missing files left out") << list("missing.png") << list("");
    }

    // A clipboard of file URLs (written by another program): only existing image files count.
    void clipboardImageFiles()
    {
        QFETCH(QStringList, files);
        QList<QUrl> urls;
        for (const QString &name : std::as_const(files)) {
            const QString path = m_dir.filePath(name);
            if (!name.startsWith(QLatin1String("missing"))) {
                // Opening for writing creates an empty file. That is enough here, because files
                // are recognised by name and existence, not by content.
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            urls << QUrl::fromLocalFile(path);
        }
        auto *content = new QMimeData;
        content->setUrls(urls);
        // The clipboard takes ownership of the QMimeData, so it must not be deleted here.
        clipboard()->setMimeData(content);

        QFETCH(QStringList, images);
        QList<QUrl> expected;
        for (const QString &name : std::as_const(images))
            expected << QUrl::fromLocalFile(m_dir.filePath(name));
        // The order of the clipboard is kept, and the URLs are the original ones, not copies in
        // the temporary folder.
        QCOMPARE(m_context->clipboardImages(tempFolder()), expected);
        // The property has to agree with the list: true exactly when at least one image is found.
        QCOMPARE(m_context->property("hasClipboardImages").toBool(), !expected.isEmpty());
    }

    // An image on the clipboard is written to a new file on every call.
    void clipboardImageContent()
    {
        // This puts pixels on the clipboard with no file behind them, so clipboardImages() has to
        // save them before it can return a URL.
        clipboard()->setImage(imageFrom(QStringLiteral("3x2@*")));
        QVERIFY(m_context->property("hasClipboardImages").toBool());
        const QList<QUrl> first = m_context->clipboardImages(tempFolder());
        const QList<QUrl> second = m_context->clipboardImages(tempFolder());
        QCOMPARE(first.size(), 1);
        QCOMPARE(second.size(), 1);
        QVERIFY(first != second);
        // The second file is the one read back, which shows that the later call wrote a complete
        // image too.
        QCOMPARE(QImage(second.at(0).toLocalFile()).size(), QSize(3, 2));
        m_context->clearClipboard();
        QVERIFY(!m_context->property("hasClipboardImages").toBool());
    }

    void exportAppLog_data()
    {
        // "message" is a piece of the log text awaited when nothing is exported; it stays empty
        // where the finished archive is itself the proof.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("exported");
        QTest::addColumn<QString>("message");
        QTest::newRow("fresh target") << "fresh" << true << "";
        QTest::newRow("an earlier export is replaced") << "existing" << true << "";
        QTest::newRow("no log folder: nothing, the archive removed")
            << "nolog" << false << "[FAIL] fail to dump log file to";
        QTest::newRow("target folder below a file: the archive removed")
            << "blocked" << false << "[FAIL] fail to rename log file to";
    }

    void exportAppLog()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        const QString logFolder = XEnvironment::homeDirPath() + QStringLiteral("/log");
        const QString hidden = logFolder + QStringLiteral(".away");
        // An interrupted run may have left the renamed folder behind, and the rename further down
        // needs that name free.
        QDir(hidden).removeRecursively();
        QVERIFY(QDir().mkpath(logFolder));
        QFile log(logFolder + QStringLiteral("/today.log"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        QVERIFY(log.write("a line\n") > 0);
        // Closing writes the buffered line out before the folder is packed.
        log.close();

        QTemporaryDir out;
        // Not created here, so in the "fresh" case the export has to make the folder itself.
        QString folder = out.filePath(QStringLiteral("export"));
        const QString target = folder + QStringLiteral("/support.zip");
        // The old file is only 5 bytes long, so the size check of more than 100 bytes below cannot
        // be met by it.
        if (situation == QLatin1String("existing")) {
            QVERIFY(QDir().mkpath(folder));
            QFile stale(target);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            QVERIFY(stale.write("stale") > 0);
        } else if (situation == QLatin1String("nolog")) {
            // Renamed rather than deleted, so that the last lines of this slot can put the log
            // folder back.
            QVERIFY(QDir().rename(logFolder, hidden));
        } else if (situation == QLatin1String("blocked")) {
            QFile plain(out.filePath(QStringLiteral("plain")));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            // The export folder now lies beneath a regular file, so the archive can be built but
            // not moved to its place.
            folder = plain.fileName() + QStringLiteral("/export");
        }

        // The archive is built in the data folder and then moved to the target. A leftover is
        // removed first, so the check near the end speaks of this export alone.
        const QString zip = XEnvironment::dataDirPath() + QStringLiteral("/support.zip");
        QFile::remove(zip);
        // Set up before the export starts, so that an early message is not missed.
        LogCapture capture;
        m_context->exportAppLog(QStringLiteral("support"), folder);

        QFETCH(bool, exported);
        if (exported) {
            // The system's zip tool reads it: the log files at the root.
            QTRY_VERIFY(QFileInfo(target).size() > 100);
            QProcess unzip;
            // With -Z1 unzip lists bare entry names, one to a line. The exact match on "today.log"
            // would fail if the archive held it under a folder.
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), target});
            QVERIFY(unzip.waitForFinished(30000));
            QVERIFY(QString::fromUtf8(unzip.readAllStandardOutput())
                        .split(QLatin1Char('\n'))
                        .contains(QStringLiteral("today.log")));
        } else {
            QTRY_VERIFY(LogCapture::contains(message));
            QVERIFY(!QFile::exists(target));
        }
        // Looked at only after the outcome has been seen, since the archive may exist for a while
        // during the export. It must be gone in either case.
        QVERIFY(!QFile::exists(zip));
        if (situation == QLatin1String("nolog"))
            QVERIFY(QDir().rename(hidden, logFolder));
    }

    // Starts the helper, lets it restart itself, and checks both halves: the old process ends
    // normally, and the new one leaves a record in the marker file.
    void restartInChild()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("restarted"));
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The restarted process gets no arguments, so the path travels in the environment, which
        // it inherits from the helper.
        environment.insert(QStringLiteral("LV_RESTART_MARKER"), marker);
        helper.setProcessEnvironment(environment);
        // The new process inherits this error channel: it must outlive our end of a pipe.
        helper.setStandardErrorFile(QProcess::nullDevice());
        helper.start(QStringLiteral(LV_CONTEXT_HELPER), {QStringLiteral("restart")});
        QVERIFY2(helper.waitForStarted(30000), qPrintable(helper.errorString()));
        // Read while the helper runs, because processId() is 0 once it has finished.
        const qint64 pid = helper.processId();
        QVERIFY2(helper.waitForFinished(30000), qPrintable(helper.errorString()));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        // The whole output is compared, so the line must appear once and with nothing around it.
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("exec returned 0\n"));

        // The new process: no arguments, in the program's folder.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 10000);
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The expected record is built from 0 arguments, the folder of the helper program and the
        // process id noted above, so it is tied to this very helper run.
        QCOMPARE(file.readAll(),
            ProcessTesting::restartRecord(
                0, QFileInfo(QStringLiteral(LV_CONTEXT_HELPER)).absolutePath(), pid));
    }
};

// Creates the GUI application before the first slot runs; the clipboard, the screens and the
// window all need it.
QTEST_MAIN(TestTorvelContextPlatform)

#include "tst_torvelcontext_platform.moc"
