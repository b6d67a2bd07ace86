#include "lvclipboard.h"

#include "xdispatch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

const QString customFormat = QStringLiteral("application/x-lumivane-test");
const QByteArray customBytes("\x00\x01\xfe\xff custom", 11);
const QList<QUrl> ownedUrls{QUrl(QStringLiteral("file:///tmp/one.txt")),
    QUrl(QStringLiteral("https://example.test/two?x=1"))};

// A picture no format conversion could pass unchanged by accident.
QImage ownedImage()
{
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(40 * x, 80 * y, 7 * x * y, 255));
    }
    return image;
}

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

// The text another client of the X server reads from the clipboard. The event loop runs
// meanwhile, so that this process can serve the selection it owns.
QString readWithXclip()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {u"-selection"_qs, u"clipboard"_qs, u"-o"_qs});
    if (!QTest::qWaitFor([&xclip] { return xclip.state() == QProcess::NotRunning; }, 30000))
        return u"<xclip hangs>"_qs;
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Another application copies plain text; it keeps the selection until someone else takes it.
// Returns once this process has seen the change (and an extra copy waiting has taken it).
bool copyWithXclip(const QString &text)
{
    QSignalSpy changed(clipboard(), &QClipboard::dataChanged);
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), {u"-selection"_qs, u"clipboard"_qs, u"-i"_qs});
    if (!xclip.waitForStarted(30000))
        return false;
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    return QTest::qWaitFor([&xclip] { return xclip.state() == QProcess::NotRunning; }, 30000)
        && QTest::qWaitFor([&changed] { return !changed.isEmpty(); }, 30000);
}

// The other application that owns a rich clipboard: this program run with "--own-clipboard".
struct RichOwner
{
    QProcess process;

    // Returns once this process has seen the new owner.
    bool start()
    {
        QSignalSpy changed(clipboard(), &QClipboard::dataChanged);
        process.start(QCoreApplication::applicationFilePath(), {u"--own-clipboard"_qs});
        return process.waitForStarted(30000)
            && QTest::qWaitFor([this] { return process.canReadLine(); }, 30000)
            && process.readLine().trimmed() == "owned"
            && QTest::qWaitFor([&changed] { return !changed.isEmpty(); }, 30000);
    }
    ~RichOwner()
    {
        process.kill();
        process.waitForFinished(30000);
    }
};

int ownClipboard(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    auto *data = new QMimeData;
    data->setText(QStringLiteral("rich text"));
    data->setImageData(ownedImage());
    data->setUrls(ownedUrls);
    data->setData(customFormat, customBytes);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    std::puts("owned");
    std::fflush(stdout);
    return app.exec();
}

// What the desktop clipboard held at each change this process saw.
class ChangeRecorder : public QObject
{
public:
    ChangeRecorder()
    {
        connect(clipboard(), &QClipboard::dataChanged, this, [this] {
            const QMimeData *data = clipboard()->mimeData(QClipboard::Clipboard);
            texts.append(data ? data->text() : QString());
            if (data && data->hasImage() && !firstImage) {
                firstImage = std::make_unique<QMimeData>();
                const QStringList formats = data->formats();
                for (const QString &format : formats)
                    firstImage->setData(format, data->data(format));
                firstImage->setImageData(data->imageData());
                firstImage->setUrls(data->urls());
            }
        });
    }
    QStringList texts;
    std::unique_ptr<QMimeData> firstImage; // what was on the clipboard at the first image
};

// Whether the main thread's queue still holds a task of the clipboard.
bool mainQueueHas(LvClipboard *owner, const QString &name)
{
    return XDispatch::main()->has(owner, name);
}

} // namespace

class TestLvClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void copyThenPaste();
    void twoPastesPasteOnce();
    void imageKeepsEveryFormat();
    void copyWithoutChange();
    void pasteBeforeCopy();
};

void TestLvClipboard::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
}

// The other application's copy goes to the second clipboard, the old content comes back; an
// extra paste brings the copied content and then the old one again.
void TestLvClipboard::copyThenPaste()
{
    QVERIFY(copyWithXclip(u"old"_qs));
    LvClipboard second;
    QSignalSpy taken(&second, &LvClipboard::independentCopyChanged);
    second.independentCopy();
    QVERIFY(copyWithXclip(u"copied"_qs));
    QCOMPARE(taken.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(readWithXclip(), u"old"_qs, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!mainQueueHas(&second, u"recoverClipboard"_qs), 30000);

    ChangeRecorder recorder;
    second.independentPaste();
    QCOMPARE(recorder.texts, QStringList{u"copied"_qs});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.texts, QStringList({u"copied"_qs, u"old"_qs}), 30000);
    QCOMPARE(readWithXclip(), u"old"_qs);
    QCOMPARE(taken.size(), 1);
}

// A paste while one is under way is ignored: had it run, it would have saved the pasted content
// and restored that.
void TestLvClipboard::twoPastesPasteOnce()
{
    LvClipboard second;
    second.independentCopy();
    QVERIFY(copyWithXclip(u"copied"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(!mainQueueHas(&second, u"recoverClipboard"_qs), 30000);
    QVERIFY(copyWithXclip(u"before"_qs));

    ChangeRecorder recorder;
    second.independentPaste();
    second.independentPaste();
    QCOMPARE(recorder.texts, QStringList{u"copied"_qs});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.texts.size(), 2, 30000);
    QCOMPARE(recorder.texts, QStringList({u"copied"_qs, u"before"_qs}));
    QCOMPARE(readWithXclip(), u"before"_qs);

    // The paste has ended: the next one runs again.
    second.independentPaste();
    QCOMPARE(recorder.texts.size(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.texts.size(), 4, 30000);
    QCOMPARE(readWithXclip(), u"before"_qs);
}

// Every format of another application's rich copy, byte for byte, and its image, URLs and text.
void TestLvClipboard::imageKeepsEveryFormat()
{
    // What the other application offers, read while it owns the clipboard.
    RichOwner reference;
    QVERIFY(reference.start());
    QMap<QString, QByteArray> offered;
    const QMimeData *served = clipboard()->mimeData();
    const QStringList formats = served->formats();
    for (const QString &format : formats) {
        // The selection's time is each owner's own; Qt's image format holds the image object,
        // compared by its pixels below.
        if (!format.contains(u"TIMESTAMP"_qs) && format != u"application/x-qt-image"_qs)
            offered.insert(format, served->data(format));
    }
    QVERIFY(offered.contains(customFormat));

    QVERIFY(copyWithXclip(u"old"_qs));
    LvClipboard second;
    second.independentCopy();
    RichOwner owner;
    QVERIFY(owner.start());
    QTRY_COMPARE_WITH_TIMEOUT(readWithXclip(), u"old"_qs, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!mainQueueHas(&second, u"recoverClipboard"_qs), 30000);

    ChangeRecorder recorder;
    second.independentPaste();
    QVERIFY(recorder.firstImage);
    const QMimeData &pasted = *recorder.firstImage;
    for (auto it = offered.cbegin(); it != offered.cend(); ++it) {
        QVERIFY2(pasted.hasFormat(it.key()), qPrintable(it.key()));
        // The owner encodes its picture afresh for every request, and some encoders leave
        // padding unset: picture formats are compared as the pictures they hold.
        if (it.key().startsWith(u"image/"_qs)) {
            QCOMPARE(QImage::fromData(pasted.data(it.key())), QImage::fromData(it.value()));
            continue;
        }
        QVERIFY2(pasted.data(it.key()) == it.value(), qPrintable(it.key()));
    }
    QCOMPARE(pasted.data(customFormat), customBytes);
    QCOMPARE(pasted.urls(), ownedUrls);
    QCOMPARE(recorder.texts.first(), u"rich text"_qs);
    QCOMPARE(qvariant_cast<QImage>(pasted.imageData()).convertToFormat(QImage::Format_ARGB32),
        ownedImage());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.texts.size(), 2, 30000);
    QCOMPARE(readWithXclip(), u"old"_qs);
}

// The copy waits: no clipboard change leaves both clipboards as they were.
void TestLvClipboard::copyWithoutChange()
{
    QVERIFY(copyWithXclip(u"untouched"_qs));
    LvClipboard second;
    QSignalSpy taken(&second, &LvClipboard::independentCopyChanged);
    ChangeRecorder recorder;
    second.independentCopy();
    QTRY_VERIFY_WITH_TIMEOUT(!mainQueueHas(&second, u"handleKeyEventChanged"_qs), 30000);
    QCOMPARE(readWithXclip(), u"untouched"_qs);
    QCOMPARE(recorder.texts, QStringList());
    QCOMPARE(taken.size(), 0);
    // The second clipboard is still empty: a paste puts nothing on the desktop clipboard.
    second.independentPaste();
    QCOMPARE(recorder.texts, QStringList());
}

void TestLvClipboard::pasteBeforeCopy()
{
    QVERIFY(copyWithXclip(u"kept"_qs));
    LvClipboard second;
    ChangeRecorder recorder;
    second.independentPaste();
    QCOMPARE(recorder.texts, QStringList());
    QCOMPARE(readWithXclip(), u"kept"_qs);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--own-clipboard") == 0)
        return ownClipboard(argc, argv);
    QGuiApplication app(argc, argv);
    TestLvClipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvclipboard.moc"
