/*
 * Runs the clipboard class against a real X11 clipboard. Payloads are serialized, wrapped in
 * packet records and given to the handler; the tests then look at the system clipboard, the
 * facade's error signal and the captured log. The system clipboard is shared between the tests, so
 * it is reset to a known text before each one, and that text still being there proves that a
 * record was refused. The last two tests check the static copy and comparison of mime data on
 * local objects.
 */
#include "lvkvm.h"
#include "lvkvmclipboard.h"
#include "lvkvmclipboardplatform.h"
#include "lvkvmpacket.h"
#include "lvkvmreassembler.h"
#include "xdispatch.h"

#include "logcapture.h"

#include <QClipboard>
#include <QColor>
#include <QDataStream>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// The platform side as a platform layer would give it: sync on, file messages recorded.
class SyncOnPlatform : public LvKvmClipboardPlatform
{
public:
    void handleClipboardFileMsg(const ClipboardFile *) override { }
    // A clipboard without a platform reports sync off and drops records silently, so tests that
    // expect an effect must install this class first.
    bool isSyncEnabled() const override { return true; }
    void startMonitoring() override { }
    void stopMonitoring() override { }
};

// Random pixels cannot be squeezed by lossless coding, so the payload stays large even if the
// image is compressed. The fixed seed gives the same image in every run, and the forced alpha of
// 0xFF keeps the colours exact if the image passes through a premultiplied format.
QImage noiseImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

// The record carries a pointer and not the bytes, so the payload is copied to a buffer of its own.
// Nothing here deletes it: it goes to the packet together with the record.
LvKvmPacketPtr wholeOther(quint16 id, const QByteArray &payload)
{
    ClipboardOther record;
    record.kind = ClipboardOther::Whole;
    record.whole.size = quint32(payload.size());
    record.whole.buffer = new char[qMax<qsizetype>(payload.size(), 1)];
    std::memcpy(record.whole.buffer, payload.constData(), payload.size());
    auto packet = LvKvmPacketPtr::create(id, LvKvmPacket::ClipboardOtherMessage, 0);
    packet->setRecord(record);
    return packet;
}

// The copy is built from the wire bytes alone, so whatever the receiver sees must have been
// written by copyTo. The array has to be WireSize long because both calls get a bare pointer and
// no length.
LvKvmPacketPtr throughWire(const LvKvmPacketPtr &packet)
{
    QByteArray wire(LvKvmPacket::WireSize, Qt::Uninitialized);
    packet->copyTo(wire.data());
    auto copy = LvKvmPacketPtr::create();
    copy->copyFrom(wire.constData());
    return copy;
}

// Builds payloads by hand for the malformed cases. The stream version is pinned because the
// encoding of Qt types can change between versions, and the bytes must not depend on the Qt in
// use.
QByteArray streamed(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    write(out);
    return bytes;
}

} // namespace

class TestLvKvmClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void roundTripAcrossFragments();
    void malformedSetsNothing_data();
    void malformedSetsNothing();
    void syncOffRaisesNothing();
    void copyMimeData();
    void isMimeDataEqual_data();
    void isMimeDataEqual();
};

void TestLvKvmClipboard::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

// Runs before each test function and each data row, so text left by one case cannot pass for the
// result of the next.
void TestLvKvmClipboard::init()
{
    // A loaded X server may refuse the selection owner ("Cannot set X11 selection owner"): set
    // the text again until it holds.
    const auto sentinelHeld = [] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->text() != QLatin1String("sentinel"))
            clipboard->setText(QStringLiteral("sentinel"));
        return clipboard->text() == QLatin1String("sentinel");
    };
    QTRY_VERIFY_WITH_TIMEOUT(sentinelHeld(), 30000);
}

void TestLvKvmClipboard::roundTripAcrossFragments()
{
    LvKvm facade;
    auto *clipboard = new LvKvmClipboard(&facade);
    clipboard->setPlatform(new SyncOnPlatform);
    LvKvmReassembler receiver(&facade);
    QSignalSpy errors(&facade, &LvKvm::errorOccurred);

    // 600 x 600 pixels with 3 random bytes each are 1,080,000 bytes, above the 3 x 262,100 =
    // 786,300 of the size check below, so the payload needs at least four fragments.
    const QImage image = noiseImage(600);
    QMimeData source;
    source.setData(QStringLiteral("text/plain"), "plain words");
    source.setData(QStringLiteral("text/html"), "<b>bold</b> words");
    source.setImageData(image);
    const QByteArray payload = LvKvmClipboard::serialize(&source);
    QVERIFY(payload.size() > 3 * int(ClipboardOther::ChunkCapacity));

    // Sender: split; wire; receiver: fresh packets joined, handled on a worker queue.
    const auto fragments = LvKvmPacket::fragment(*wholeOther(11, payload));
    QVERIFY(fragments.size() >= 4);
    // The spy has to exist before the first fragment goes in: packetReceived is emitted during the
    // addFragment call that completes the message, and the count is read without running the event
    // loop.
    QSignalSpy received(&facade, &LvKvm::packetReceived);
    for (const LvKvmPacketPtr &f : fragments)
        receiver.addFragment(throughWire(f));
    QCOMPARE(received.count(), 1);
    const auto joined = received.at(0).at(0).value<LvKvmPacketPtr>();

    auto worker = QSharedPointer<XDispatch>::create(QStringLiteral("test_clipboard_handle"));
    QVERIFY(worker->sync(nullptr,
        [clipboard, joined] { clipboard->handleClipboardOtherMsg(joined->clipboardOther()); }));

    const QClipboard *system = QGuiApplication::clipboard();
    // QClipboard belongs to the GUI thread, while the handler ran on the worker queue. The wait
    // runs the event loop until the marker format shows that the new contents have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(system->mimeData()->hasFormat(LvKvmClipboard::MarkerFormat), 30000);
    const QMimeData *data = system->mimeData();
    QCOMPARE(data->data(QStringLiteral("text/plain")), QByteArray("plain words"));
    QCOMPARE(data->data(QStringLiteral("text/html")), QByteArray("<b>bold</b> words"));
    QVERIFY(data->hasImage());
    // QImage comparison takes the pixel format into account, so the image is brought back to the
    // format of the source first.
    QCOMPARE(
        qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_ARGB32), image);
    QVERIFY(clipboard->isKvmClipboardData());
    QCOMPARE(errors.count(), 0);

    // Another program takes the clipboard: no longer ours.
    QProcess xclip;
    // With -quiet xclip stays in the foreground, so this QProcess remains the selection owner and
    // terminate can end it.
    xclip.start(QStringLiteral("xclip"),
        {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    QVERIFY2(xclip.waitForStarted(), "xclip is needed (scripts/install-deps.sh)");
    xclip.write("from xclip");
    // xclip reads its input to the end before it takes the selection, so with the channel left
    // open the wait below would time out.
    xclip.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard->isKvmClipboardData(), 15000);
    QCOMPARE(system->text(), QStringLiteral("from xclip"));
    xclip.terminate();
    xclip.waitForFinished();
}

// Each row gives the payload, the record form to put it in, and the one error and one warning
// expected. The error is stored as int and cast back in the test.
void TestLvKvmClipboard::malformedSetsNothing_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<quint32>("kind");
    QTest::addColumn<bool>("overLong");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("warning");

    const QString invalid = QStringLiteral("[LvKvmClipboard] invalid clipboard data");
    const int clipboardError = LvKvm::ClipboardError;
    QMimeData text;
    text.setData(QStringLiteral("text/plain"), QByteArray(4000, 'a'));
    const QByteArray good = LvKvmClipboard::serialize(&text);

    QTest::newRow("truncated") << good.left(good.size() - 100) << quint32(ClipboardOther::Whole)
                               << false << clipboardError << invalid;
    // These four bytes are the whole payload: a count of 4,294,967,295 formats with nothing behind
    // it. The reader has to stop at the end of the data instead of working through the count.
    QTest::newRow("format count 2^32-1")
        << streamed([](QDataStream &out) { out << quint32(0xFFFFFFFFu); })
        << quint32(ClipboardOther::Whole) << false << clipboardError << invalid;
    QTest::newRow("data length past the end") << streamed([](QDataStream &out) {
        out << QStringList() << QStringLiteral("text/plain") << quint32(0x7FFFFFFF);
    }) << quint32(ClipboardOther::Whole) << false
                                              << clipboardError << invalid;
    // The stream itself is well formed here; the type stored in the QVariant is what makes the
    // entry unacceptable.
    QTest::newRow("image entry is a QPixmap") << streamed([](QDataStream &out) {
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::red);
        out << QStringList() << QStringLiteral("image/*") << QVariant(pixmap);
    }) << quint32(ClipboardOther::Whole) << false
                                              << clipboardError << invalid;
    QTest::newRow("chunk longer than its capacity")
        << good << quint32(ClipboardOther::Chunk) << true << clipboardError << invalid;
    QTest::newRow("whole form without a buffer (from the wire)")
        << QByteArray() << quint32(ClipboardOther::Whole) << false << clipboardError << invalid;
    // Neither branch that fills a record applies to kind 7, so the payload is not used and the
    // kind alone decides. It has an error code and a warning of its own.
    QTest::newRow("unknown kind 7")
        << good << 7u << false << int(LvKvm::UnknownClipboardOtherType)
        << QStringLiteral("[LvKvmClipboard] unknown clipboard other type: 7");
}

void TestLvKvmClipboard::malformedSetsNothing()
{
    QFETCH(QByteArray, payload);
    QFETCH(quint32, kind);
    QFETCH(bool, overLong);
    QFETCH(int, error);
    QFETCH(QString, warning);

    LvKvm facade;
    auto *clipboard = new LvKvmClipboard(&facade);
    clipboard->setPlatform(new SyncOnPlatform);
    QSignalSpy errors(&facade, &LvKvm::errorOccurred);

    // The record holds the chunk payload inline, about a quarter of a megabyte, so it is put on
    // the heap.
    auto record = std::make_unique<ClipboardOther>();
    record->kind = kind;
    std::unique_ptr<char[]> buffer;
    if (kind == ClipboardOther::Whole && !payload.isEmpty()) {
        buffer.reset(new char[payload.size()]);
        std::memcpy(buffer.get(), payload.constData(), payload.size());
        record->whole.size = quint32(payload.size());
        record->whole.buffer = buffer.get();
    } else if (kind == ClipboardOther::Chunk) {
        std::memcpy(record->chunk.payload, payload.constData(), payload.size());
        // The real payload is a little over 4000 bytes, so the copy above fits. The stated length
        // is what lies: 262,101 against a capacity of 262,100.
        record->chunk.length = overLong ? ClipboardOther::ChunkCapacity + 1 : payload.size();
    } else if (kind == ClipboardOther::Whole) {
        record->whole.size = 100; // a size, but the address was never ours
    }

    LogCapture log;
    clipboard->handleClipboardOtherMsg(record.get());
    // A clipboard change may be queued to the GUI thread, so pending events run first; otherwise
    // the sentinel check could pass before an unwanted change lands.
    QCoreApplication::processEvents();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<LvKvm::KvmError>(), LvKvm::KvmError(error));
    QCOMPARE(log.count(warning), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("sentinel"));
    QVERIFY(!clipboard->isKvmClipboardData());
}

void TestLvKvmClipboard::syncOffRaisesNothing()
{
    LvKvm facade;
    auto *clipboard = new LvKvmClipboard(&facade);
    QVERIFY(!clipboard->isSyncEnabled());
    QSignalSpy errors(&facade, &LvKvm::errorOccurred);

    QMimeData text;
    text.setText(QStringLiteral("over the link"));
    // The payload is valid, so the missing platform, which leaves sync off, is what keeps it from
    // the clipboard. Kind 7 gives an error and a warning with sync on, but must be silent here.
    const auto packet = wholeOther(1, LvKvmClipboard::serialize(&text));
    auto unknown = std::make_unique<ClipboardOther>();
    unknown->kind = 7;

    LogCapture log;
    clipboard->handleClipboardOtherMsg(unknown.get());
    clipboard->handleClipboardOtherMsg(packet->clipboardOther());
    clipboard->sendClipboardOther();
    QCoreApplication::processEvents();
    QCOMPARE(errors.count(), 0);
    QCOMPARE(log.messages().size(), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("sentinel"));
}

void TestLvKvmClipboard::copyMimeData()
{
    QMimeData source;
    source.setData(QStringLiteral("application/x-zendrel-clipboard-uuid"), "1234");
    source.setText(QStringLiteral("text"));
    source.setUrls({QUrl(QStringLiteral("file:///tmp/a"))});
    source.setColorData(QColor(Qt::red));
    source.setImageData(QImage(2, 2, QImage::Format_ARGB32));

    std::unique_ptr<QMimeData> copy(LvKvmClipboard::copyMimeData(&source));
    QVERIFY(!copy->parent());
    QCOMPARE(copy->data(QStringLiteral("application/x-zendrel-clipboard-uuid")), "1234");
    QCOMPARE(copy->text(), QStringLiteral("text"));
    QCOMPARE(copy->urls(), source.urls());
    QCOMPARE(copy->colorData(), QVariant(QColor(Qt::red)));
    QCOMPARE(copy->imageData().value<QImage>().size(), QSize(2, 2));
    // The source goes first because formats found in the second argument alone are ignored; in the
    // other order a format lost by the copy would go unnoticed.
    QVERIFY(LvKvmClipboard::isMimeDataEqual(&source, copy.get()));

    // A deep copy: changing the source leaves it alone.
    source.setText(QStringLiteral("changed"));
    QCOMPARE(copy->text(), QStringLiteral("text"));
}

// The comparison is not symmetric: an empty first side equals a second side with y=zz, but y=zz
// first and an empty second side differ. An empty string stands for an empty QMimeData, which is
// not equal to null.
void TestLvKvmClipboard::isMimeDataEqual_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("equal");
    // Each side: "null", or fields "format=bytes", "text=..", "url=..", "color=..".
    QTest::newRow("both null") << "null"
                               << "null" << true;
    QTest::newRow("one null") << ""
                              << "null" << false;
    QTest::newRow("two empty") << ""
                               << "" << true;
    QTest::newRow("same format and text") << "x=ab text=t"
                                          << "x=ab text=t" << true;
    QTest::newRow("bytes differ, same length") << "x=ab"
                                               << "x=ac" << false;
    QTest::newRow("bytes differ in length") << "x=ab"
                                            << "x=abc" << false;
    QTest::newRow("extra format of the second is not looked at") << ""
                                                                 << "y=zz" << true;
    QTest::newRow("extra format of the first is") << "y=zz"
                                                  << "" << false;
    QTest::newRow("text differs in case") << "text=a"
                                          << "text=A" << false;
    QTest::newRow("urls differ") << "url=file:///a"
                                 << "url=file:///b" << false;
    QTest::newRow("colours differ") << "color=red"
                                    << "color=blue" << false;
}

void TestLvKvmClipboard::isMimeDataEqual()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, equal);
    auto make = [](const QString &spec) -> std::unique_ptr<QMimeData> {
        if (spec == QLatin1String("null"))
            return {};
        auto data = std::make_unique<QMimeData>();
        for (const QString &field : spec.split(u' ', Qt::SkipEmptyParts)) {
            const QString key = field.section(u'=', 0, 0);
            const QString value = field.section(u'=', 1);
            if (key == QLatin1String("text"))
                data->setText(value);
            else if (key == QLatin1String("url"))
                data->setUrls({QUrl(value)});
            else if (key == QLatin1String("color"))
                data->setColorData(QColor(value));
            else
                data->setData(QStringLiteral("application/x-") + key, value.toUtf8());
        }
        return data;
    };
    const std::unique_ptr<QMimeData> a = make(first);
    const std::unique_ptr<QMimeData> b = make(second);
    QCOMPARE(LvKvmClipboard::isMimeDataEqual(a.get(), b.get()), equal);
}

QTEST_MAIN(TestLvKvmClipboard)

#include "tst_lvkvmclipboard.moc"
