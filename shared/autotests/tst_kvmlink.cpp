/*
 * Links two LvKvm facades in one process through a loopback driver and checks link state, border
 * crossings, clipboard and file transfer, back pressure and errors. A Pair holds both ends and a
 * handle on the driver, which can drop the link, pause one end's reading, inject packets or script
 * failures by link name. Calls go in through a facade or its platform layer; results are read from
 * the other end's Recorder, the layer's recorded calls or the driver's counts. Work runs on queues
 * away from the main thread, so tests wait with QTRY macros and drain the queues before they claim
 * that nothing happened.
 */
#include "lvkvm.h"
#include "lvkvmclipboard.h"
#include "lvkvmprivatebase.h"
#include "loopbackkvmdriver.h"
#include "loopbackkvmplatform.h"
#include "xdispatch.h"

#include "logcapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

// Given by the build. The peers and the control handle in Pair load the same driver, so the handle
// acts on the links the peers use.
const QString Driver = QStringLiteral(LV_KVM_LOOPBACK_DRIVER);

// The facade's signals as seen on the main thread, in order.
class Recorder : public QObject
{
public:
    // The recorder is the context of each connection, so a signal emitted on another thread is
    // queued to the recorder's thread. The lists need no lock, but they fill only while the main
    // thread runs its event loop.
    void watch(LvKvm *kvm)
    {
        connect(
            kvm, &LvKvm::isConnectedChanged, this, [this] { add(QStringLiteral("connected")); });
        connect(
            kvm, &LvKvm::isChangingUsbSpeedChanged, this, [this] { add(QStringLiteral("usb")); });
        connect(
            kvm, &LvKvm::deviceLocationChanged, this, [this] { add(QStringLiteral("location")); });
        connect(kvm, &LvKvm::errorOccurred, this, [this](LvKvm::KvmError e) { errors.append(e); });
        connect(kvm, &LvKvm::packetReceived, this,
            [this](const LvKvmPacketPtr &p) { packets.append(p); });
    }
    void add(const QString &event) { events.append(event); }
    int count(const QString &event) const { return int(events.count(event)); }

    QStringList events;
    QList<LvKvm::KvmError> errors;
    QList<LvKvmPacketPtr> packets;
};

// One end of a link: a facade, its loopback platform layer and a recorder of its signals. The end
// number tells the driver which side of the link it is.
struct Peer
{
    Peer(const QString &link, int end)
    {
        facade = std::make_unique<LvKvm>();
        layer = new LoopbackKvmPlatform(facade.get(), Driver, link, end);
        facade->setPlatformObject(layer);
        // The type used by all tests but linkStates, which sets its own before activating.
        facade->setKvmType(LvKvm::SmartKvm);
        layer->sendWaitMs = 50;
        // Connected last, so the setup above leaves no events; what Pair sets afterwards is
        // recorded.
        recorder.watch(facade.get());
    }
    // Declared before the facade and so destroyed after it: signals sent while the facade goes
    // still find a recorder.
    Recorder recorder;
    std::unique_ptr<LvKvm> facade;
    // Not owned here. The layer goes with the facade, so this pointer must not be used after
    // facade.reset().
    LoopbackKvmPlatform *layer;
};

// A new name for each pair (link1, link2, ...), so counts, scripted failures and paused reading
// left on one link can't reach the next test. The counter isn't guarded; pairs are made on the
// main thread.
QString freshLink()
{
    static int n = 0;
    return QStringLiteral("link%1").arg(++n);
}

// A (end 0) stands left of B (end 1); both linked and up.
struct Pair
{
    // The members are built in the order of their declaration: the link name has to come before
    // the peers that take it.
    Pair() : link(freshLink()), a(link, 0), b(link, 1), driver(Driver)
    {
        a.facade->setKvmDeviceLocation(LvKvm::LeftLocation);
        b.facade->setKvmDeviceLocation(LvKvm::RightLocation);
        a.layer->setScreenLayout({QRect(0, 0, 1920, 1080)});
        b.layer->setScreenLayout({QRect(0, 0, 1920, 1080)});
        a.facade->setScreenRect(QRect(0, 0, 1920, 1080));
        b.facade->setScreenRect(QRect(0, 0, 1920, 1080));
    }
    // Activates both ends and runs the event loop until both report a connection, at most 10
    // seconds. False means a timeout; callers wrap it in QVERIFY, so a test stops there.
    bool connect()
    {
        a.facade->activate();
        b.facade->activate();
        return QTest::qWaitFor(
            [this] { return a.facade->isConnected() && b.facade->isConnected(); }, 10000);
    }
    QString link;
    Peer a;
    Peer b;
    LoopbackKvmDriver driver;
};

// A packet as bytes on the wire, for input the sending side wouldn't produce. Little-endian
// header: a 16-bit 1, the 16-bit id at offset 2, the 32-bit type at offset 4. `fill` writes the
// body, which starts at HeaderSize; it may be null, and what it leaves alone is zero.
QByteArray rawPacket(quint32 type, const std::function<void(char *body)> &fill, quint16 id = 900)
{
    QByteArray wire(LvKvmPacket::WireSize, '\0');
    qToLittleEndian<quint16>(1, wire.data());
    qToLittleEndian<quint16>(id, wire.data() + 2);
    qToLittleEndian<quint32>(type, wire.data() + 4);
    if (fill)
        fill(wire.data() + LvKvmPacket::HeaderSize);
    return wire;
}

// The acknowledgement body is the answer as 32 bits, 1 or 0, followed by the sequence of the
// crossing it answers.
QByteArray rawAck(bool accepted, quint32 sequence)
{
    return rawPacket(LvKvmPacket::CrossBorderAckMessage, [=](char *body) {
        qToLittleEndian<quint32>(accepted ? 1 : 0, body);
        qToLittleEndian<quint32>(sequence, body + 4);
    });
}

// The sequences in the order of arrival. Other packet types are passed over, so a test can compare
// the whole list without knowing what else the link carried.
QList<quint32> ackSequences(const QList<LvKvmPacketPtr> &packets)
{
    QList<quint32> sequences;
    for (const LvKvmPacketPtr &p : packets) {
        if (p->type() == LvKvmPacket::CrossBorderAckMessage)
            sequences.append(p->acknowledgementSequence());
    }
    return sequences;
}

// Random pixels hardly compress, so the picture stays large on its way: 512 by 512 at 4 bytes is
// about 1 MB. The fixed seed gives the same picture in each run. Alpha is forced to 255, because
// opaque pixels keep their colours when an image passes through a premultiplied format.
QImage noiseImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

} // namespace

class TestKvmLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void linkStates_data();
    void linkStates();
    void usbSpeedClearedAtLinkUp();
    void teardownAndReconnect();
    void crossBorder_data();
    void crossBorder();
    void cursorMoveCrossesBorder();
    void unansweredCrossingReturnsControl();
    void locationAboveThreeIgnored();
    void clipboardAcrossLink();
    void fileAcrossLink();
    void backPressure();
    void transportErrors();
    void wireWholeFormDropped();
    void idsAreDistinctAndWrap();
    void destroyConnectedFacade();
};

// Both are needed by the tests below; if either is missing, Qt Test runs none of them. The
// driver's name is printed when it fails to load.
void TestKvmLink::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(LoopbackKvmDriver(Driver).isLoaded(), qPrintable(Driver));
}

// For each KVM type, the calls the layer has to see, in order, when an end is activated and
// deactivated. The far end's list has no closeLink, since that end only reacts to its peer's
// going.
void TestKvmLink::linkStates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("upCalls");
    QTest::addColumn<QStringList>("downCalls");
    QTest::addColumn<QStringList>("farDownCalls");
    QTest::addColumn<int>("connectedSignals");

    QTest::newRow("none") << 0 << QStringList() << QStringList() << QStringList() << 0;
    // The first two rows open no link and send no connected signal, yet linkStates expects
    // isConnected() to be true after activate() for them too.
    QTest::newRow("basic: platform only")
        << 2 << QStringList{QStringLiteral("startPlatform")}
        << QStringList{QStringLiteral("stopPlatform")} << QStringList() << 0;
    // The 2 counts one signal for link up and one for link down.
    QTest::newRow("full: link up and torn down")
        << 1
        << QStringList{QStringLiteral("openLink"), QStringLiteral("startMonitoring"),
               QStringLiteral("startPlatform"), QStringLiteral("linkUp")}
        << QStringList{QStringLiteral("closeLink"), QStringLiteral("stopMonitoring"),
               QStringLiteral("stopPlatform"), QStringLiteral("linkDown")}
        << QStringList{QStringLiteral("stopMonitoring"), QStringLiteral("stopPlatform"),
               QStringLiteral("linkDown")}
        << 2;
}

void TestKvmLink::linkStates()
{
    QFETCH(int, type);
    QFETCH(QStringList, upCalls);
    QFETCH(QStringList, downCalls);
    QFETCH(QStringList, farDownCalls);
    QFETCH(int, connectedSignals);

    Pair pair;
    // Replaces the type the Peer constructor set; it has to happen before activate(), which acts
    // on it.
    pair.a.facade->setKvmType(LvKvm::KvmType(type));
    pair.b.facade->setKvmType(LvKvm::KvmType(type));
    pair.a.facade->activate();
    pair.b.facade->activate();
    QTRY_VERIFY(pair.a.facade->isConnected());
    QTRY_COMPARE(pair.a.layer->calls(), upCalls);
    QVERIFY(pair.b.facade->isConnected());
    // Half of the signals are due by now: 2 / 2 = 1 for the full type, 0 / 2 = 0 for the others.
    QCOMPARE(pair.a.recorder.count(QStringLiteral("connected")), connectedSignals / 2);

    pair.a.layer->clearCalls();
    pair.b.layer->clearCalls();
    // Teardown on the calling side is complete when deactivate() returns, so state, calls and
    // signals are compared without waiting. Only the far end is waited for.
    pair.a.facade->deactivate();
    QVERIFY(!pair.a.facade->isConnected());
    QCOMPARE(pair.a.layer->calls(), downCalls);
    QCOMPARE(pair.a.recorder.count(QStringLiteral("connected")), connectedSignals);
    if (type == 1) {
        // The far end sees its peer go; it stays activated and may link again.
        QTRY_VERIFY(!pair.b.facade->isConnected());
        QCOMPARE(pair.b.layer->calls(), farDownCalls);
        QVERIFY(pair.b.layer->activated);
        QCOMPARE(pair.b.recorder.count(QStringLiteral("connected")), 2);
    }
    QCOMPARE(pair.a.recorder.errors.size(), 0);
}

void TestKvmLink::usbSpeedClearedAtLinkUp()
{
    Pair pair;
    // Set on B before the link exists, to show that linking clears it. A flag left from before
    // would otherwise keep reporting a change that is over.
    pair.b.layer->setChangingUsbSpeed(true);
    QVERIFY(pair.b.facade->isChangingUsbSpeed());
    QVERIFY(pair.connect());
    QVERIFY(!pair.b.facade->isChangingUsbSpeed());
    // The first event comes from Pair setting B's location, the first "usb" from the line above.
    // "connected" precedes the second "usb": the flag is cleared after the link is announced.
    QCOMPARE(pair.b.recorder.events,
        (QStringList{QStringLiteral("location"), QStringLiteral("usb"), QStringLiteral("connected"),
            QStringLiteral("usb")}));
}

// The link is lost in the transport here, without either side asking. Both ends have to notice,
// stop their loops and be able to link again.
void TestKvmLink::teardownAndReconnect()
{
    Pair pair;
    // Pair already set another location, so finding Top after the drop shows that losing the link
    // doesn't reset it.
    pair.a.facade->setKvmDeviceLocation(LvKvm::TopLocation);
    QVERIFY(pair.connect());
    pair.a.recorder.events.clear();

    pair.driver.drop(pair.link);
    QTRY_VERIFY(!pair.a.facade->isConnected());
    QTRY_VERIFY(!pair.b.facade->isConnected());
    QCOMPARE(pair.a.recorder.events, QStringList{QStringLiteral("connected")});
    QCOMPARE(pair.a.facade->getKvmDeviceLocation(), LvKvm::TopLocation);
    LvKvmPrivateBase *core = pair.a.layer;
    // Both directions are marked stopped and no receive task is left in the queue. A leftover one
    // could run into the next connection.
    QVERIFY(core->receiveStopped);
    QVERIFY(core->transmitStopped);
    QVERIFY(!core->receiveQueue->has(pair.a.facade.get(), QStringLiteral("receivePackets")));
    // Nothing is posted once transmission stopped.
    QVERIFY(!core->postTransmitTask([] {}, false));

    // A dropped end is still activated, so each goes through deactivate() first and then starts
    // anew.
    for (Peer *peer : {&pair.a, &pair.b}) {
        peer->facade->deactivate();
        peer->facade->activate();
    }
    QTRY_VERIFY(pair.a.facade->isConnected() && pair.b.facade->isConnected());
    // Being connected doesn't prove that packets flow again; number 5 arriving at B does.
    pair.a.layer->sendCrossBorderAckMessage(true, 5);
    QTRY_COMPARE(ackSequences(pair.b.recorder.packets), QList<quint32>{5});
}

// Locations are 0 left, 1 right, 2 top, 3 bottom. The sender's location picks the edge where the
// cursor enters, one pixel inside: left gives x = 1, right gives 1919 or, with two screens, 1920 +
// 1280 - 1 = 3199. The position is a fraction along that edge: 0.5 of 1080 is 540. `after` is the
// side opposite the sender.
void TestKvmLink::crossBorder_data()
{
    QTest::addColumn<int>("location"); // the sender's
    QTest::addColumn<double>("position");
    QTest::addColumn<bool>("twoScreens"); // the receiver's layout
    QTest::addColumn<int>("before"); // the receiver's location before the message
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<int>("after");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One screen (0, 0, 1920, 1080); two: and (1920, 0, 1280, 1024) to its right.
    QTest::newRow("left, 0.5, one screen") << 0 << 0.5 << false << 1 << QPoint(1, 540) << 1;
    QTest::newRow("left, 0, one screen") << 0 << 0.0 << false << 1 << QPoint(1, 0) << 1;
    QTest::newRow("left, 1.7 limited") << 0 << 1.7 << false << 1 << QPoint(1, 1080) << 1;
    // Positions outside 0 to 1 are limited to that range and NaN counts as 0, so -0.2 and NaN both
    // end at y = 0.
    QTest::newRow("left, -0.2 limited") << 0 << -0.2 << false << 1 << QPoint(1, 0) << 1;
    QTest::newRow("left, NaN is 0") << 0 << nan << false << 1 << QPoint(1, 0) << 1;
    QTest::newRow("left, 0.5, two screens") << 0 << 0.5 << true << 1 << QPoint(1, 540) << 1;
    // B believes it is on the left, so its border is the right edge, on the screen 1024 high: 0.5
    // gives y = 512. The x = 1 already follows the sender's location, and B then changes its own
    // to 1.
    QTest::newRow("left, receiver thought left: edge of the old location, moved")
        << 0 << 0.5 << true << 0 << QPoint(1, 512) << 1;
    QTest::newRow("right, 0.5, one screen") << 1 << 0.5 << false << 0 << QPoint(1919, 540) << 0;
    // The right edge belongs to the second screen, so the height is 1024 and 0.5 gives 512, not
    // 540.
    QTest::newRow("right, 0.5, two screens") << 1 << 0.5 << true << 0 << QPoint(3199, 512) << 0;
    QTest::newRow("right, 1.7, two screens") << 1 << 1.7 << true << 0 << QPoint(3199, 1024) << 0;
    QTest::newRow("top, 0.5, one screen") << 2 << 0.5 << false << 3 << QPoint(960, 1) << 3;
    // Along the top the position runs over the width: 0.25 of the first screen's 1920 is 480.
    QTest::newRow("top, 0.25, two screens") << 2 << 0.25 << true << 3 << QPoint(480, 1) << 3;
    QTest::newRow("bottom, 0.5, two screens") << 3 << 0.5 << true << 2 << QPoint(960, 1079) << 2;
    QTest::newRow("bottom, NaN, one screen") << 3 << nan << false << 2 << QPoint(0, 1079) << 2;
}

void TestKvmLink::crossBorder()
{
    QFETCH(int, location);
    QFETCH(double, position);
    QFETCH(bool, twoScreens);
    QFETCH(int, before);
    QFETCH(QPoint, cursor);
    QFETCH(int, after);

    Pair pair;
    QList<QRect> layout{QRect(0, 0, 1920, 1080)};
    if (twoScreens)
        layout.append(QRect(1920, 0, 1280, 1024));
    pair.b.layer->setScreenLayout(layout);
    // Both locations are set again after Pair's own choice and before the link is made; the events
    // this causes are cleared below.
    pair.b.facade->setKvmDeviceLocation(LvKvm::KvmDeviceLocation(before));
    pair.a.facade->setKvmDeviceLocation(LvKvm::KvmDeviceLocation(location));
    QVERIFY(pair.connect());
    pair.b.recorder.events.clear();

    // The message is sent directly instead of through moveCursor, so the sequence has to be set by
    // hand. B's answer repeats 42, and A takes over only when it matches the crossing it waits
    // for.
    pair.a.layer->crossBorderSequence = 42;
    pair.a.layer->sendCrossBorderMessage(LvKvm::KvmDeviceLocation(location), position, 42);
    QVERIFY(pair.a.layer->crossBorderPending);

    // B places the cursor three times at the same point; fewer or differing placements fail.
    QTRY_COMPARE(pair.b.layer->cursorPositions().size(), 3);
    QCOMPARE(pair.b.layer->cursorPositions(), (QList<QPoint>{cursor, cursor, cursor}));
    QCOMPARE(int(pair.b.facade->getKvmDeviceLocation()), after);
    // A location signal is due only when the message really moved B to another side.
    QCOMPARE(pair.b.recorder.count(QStringLiteral("location")), before == after ? 0 : 1);
    QVERIFY(!pair.b.layer->controllingRemote);

    // B acknowledged with the sequence: A drives B now, its cursor parked on its screen.
    QTRY_VERIFY(pair.a.layer->controllingRemote);
    QVERIFY(!pair.a.layer->crossBorderPending);
    // Only the last two calls matter, after those of the link's start. 960,540 is the middle of
    // A's 1920 by 1080 screen rectangle.
    const QStringList calls = pair.a.layer->calls();
    QCOMPARE(calls.mid(calls.size() - 2),
        (QStringList{
            QStringLiteral("controllingRemote on"), QStringLiteral("setCursorPos 960 540")}));
}

// The same crossing started by the cursor, which adds the step from a point to a fraction. A is on
// the left, so its border is its right edge.
void TestKvmLink::cursorMoveCrossesBorder()
{
    Pair pair;
    pair.a.layer->setScreenLayout({QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)});
    QVERIFY(pair.connect());

    // 3000 is still inside the second screen (1920 to 3199): no crossing, and moveCursor says so.
    // At 3200 the cursor has left it, and 512 / 1024 = 0.5 becomes y = 540 on B's screen of 1080.
    QVERIFY(!pair.a.layer->moveCursor({3000, 512}));
    QVERIFY(pair.a.layer->moveCursor({3200, 512})); // half way down screen 2's right edge
    QTRY_COMPARE(pair.b.layer->cursorPositions().size(), 3);
    QCOMPARE(pair.b.layer->cursorPositions().first(), QPoint(1, 540));
    QTRY_VERIFY(pair.a.layer->controllingRemote);
}

// A crossing that gets no answer must not leave A driving a peer that doesn't respond. The test
// also holds a wrong answer against the waiting crossing.
void TestKvmLink::unansweredCrossingReturnsControl()
{
    Pair pair;
    QVERIFY(pair.connect());
    // A is made to control the remote beforehand, so that giving control back is a visible change.
    pair.a.layer->setControllingRemote(true);

    // B hears nothing; an acknowledgement of another crossing changes nothing.
    pair.a.layer->crossBorderWindowMs = 1500;
    // End 1 is B. It stops reading while the link stays up, so the crossing goes out and no real
    // acknowledgement returns.
    pair.driver.pauseReading(pair.link, 1, true);
    LogCapture log(QtInfoMsg);
    QVERIFY(pair.a.layer->moveCursor({1920, 200}));
    // Read after the move, to have the number of the crossing now pending; adding 100 gives one
    // that can't match it.
    const quint32 sequence = pair.a.layer->crossBorderSequence;
    pair.driver.inject(pair.link, 0, rawAck(true, sequence + 100));
    // A wrong acknowledgement changes no state, so the log line is the sign that A has handled it.
    // Only then do the next two checks mean anything.
    QTRY_COMPARE(log.count(QStringLiteral("[LvKvm] cross border ack message received")), 1);
    QVERIFY(pair.a.layer->controllingRemote);
    QVERIFY(pair.a.layer->crossBorderPending);

    // The window closes: control comes back here and the cursor is shown again shortly.
    QTRY_VERIFY_WITH_TIMEOUT(!pair.a.layer->controllingRemote, 10000);
    QVERIFY(!pair.a.layer->crossBorderPending);
    // Showing the cursor is a delayed task under the facade's name. It is seen waiting first and
    // then gone once it has run.
    QVERIFY(XDispatch::main()->has(pair.a.facade.get(), QStringLiteral("showCursor")));
    QCOMPARE(pair.a.layer->calls().last(), QStringLiteral("controllingRemote off"));
    QTRY_VERIFY(!XDispatch::main()->has(pair.a.facade.get(), QStringLiteral("showCursor")));
}

void TestKvmLink::locationAboveThreeIgnored()
{
    Pair pair;
    QVERIFY(pair.connect());
    // B's count before the message. An acknowledgement would raise it, so an equal count later
    // means that B didn't answer.
    const int written = pair.driver.writtenCount(pair.link, 1);
    LogCapture log(QtInfoMsg);
    // 4 is the first value past the four known locations; the sequence sits at offset 16 of the
    // body.
    pair.driver.inject(pair.link, 1, rawPacket(LvKvmPacket::CrossBorderMessage, [](char *body) {
        body[0] = 4;
        qToLittleEndian<quint32>(9, body + 16);
    }));
    QTRY_COMPARE(log.count(QStringLiteral("[LvKvm] cross border message received")), 1);
    // Nothing happening can't be waited for. Emptying B's transmit queue and then the main
    // thread's events gives an answer or a cursor move the chance to show before the checks.
    QVERIFY(pair.b.layer->transmitQueue->sync(nullptr, {}));
    QCoreApplication::processEvents();
    QCOMPARE(pair.driver.writtenCount(pair.link, 1), written);
    QVERIFY(pair.b.layer->cursorPositions().isEmpty());
    QCOMPARE(pair.b.facade->getKvmDeviceLocation(), LvKvm::RightLocation);
}

// Both ends share the one clipboard of this process. A's content is put there first, sent, and
// then replaced by what B received.
void TestKvmLink::clipboardAcrossLink()
{
    Pair pair;
    QVERIFY(pair.connect());

    const QImage image = noiseImage(512);
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), "across the link");
    data->setData(QStringLiteral("text/html"), "<i>across</i> the link");
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
    // False for data set by the program itself. It turns true once B has put the received data
    // there, which makes it the sign of arrival below.
    QVERIFY(!pair.a.layer->clipboard->isKvmClipboardData());

    pair.a.layer->clipboard->sendClipboardOther();
    QTRY_VERIFY_WITH_TIMEOUT(pair.b.layer->clipboard->isKvmClipboardData(), 20000);
    const QMimeData *got = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(got->data(QStringLiteral("text/plain")), QByteArray("across the link"));
    QCOMPARE(got->data(QStringLiteral("text/html")), QByteArray("<i>across</i> the link"));
    // The received image may have another pixel format, and images of different formats don't
    // compare equal; hence the conversion.
    QCOMPARE(qvariant_cast<QImage>(got->imageData()).convertToFormat(QImage::Format_ARGB32), image);
    // It travelled in several fragments.
    QVERIFY(pair.driver.writtenCount(pair.link, 0) >= 4);
    QCOMPARE(pair.b.recorder.errors.size(), 0);
}

void TestKvmLink::fileAcrossLink()
{
    Pair pair;
    QVERIFY(pair.connect());
    QByteArray bytes(600000, Qt::Uninitialized);
    // i * 7 repeats after 256 bytes; i >> 9 adds one for each 512 bytes, so neighbouring blocks
    // differ and swapped or shifted pieces are noticed.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 9));

    // The record and its buffer are handed over with the send. The test doesn't free or read them
    // afterwards and compares with its own copy in `bytes`.
    auto *record = new ClipboardFile;
    record->kind = ClipboardFile::Tag32Whole;
    record->tag32Whole.tag = 0xBEEF;
    record->tag32Whole.size = quint32(bytes.size());
    record->tag32Whole.buffer = new char[bytes.size()];
    std::memcpy(record->tag32Whole.buffer, bytes.constData(), bytes.size());
    pair.a.facade->sendClipboardFileMessage(record);

    QTRY_COMPARE(pair.b.layer->fileMessages().size(), 1);
    const auto message = pair.b.layer->fileMessages().first();
    QCOMPARE(message.kind, quint32(ClipboardFile::Tag32Whole));
    QCOMPARE(message.tag, quint64(0xBEEF));
    QCOMPARE(message.bytes, bytes);
    // 600000 bytes travel in three packets. The count is exact, so nothing else may have been
    // written by A since the link came up.
    QCOMPARE(pair.driver.writtenCount(pair.link, 0), 3);
}

// At most 100 writes may be pending; a sender past that waits for room. The wait is not on the
// main thread: the loop below returns although nobody reads.
void TestKvmLink::backPressure()
{
    Pair pair;
    QVERIFY(pair.connect());
    LogCapture quiet(QtInfoMsg);
    LvKvmPrivateBase *a = pair.a.layer;

    pair.driver.pauseReading(pair.link, 1, true);
    // 101 packets, 0 to 100: one more than may be pending.
    for (quint32 i = 0; i <= 100; ++i)
        a->sendCrossBorderAckMessage(false, i);
    QTRY_COMPARE(a->pendingWrites(), 100);
    const int asked = pair.driver.pendingCalls(pair.link, 0);
    // Two further queries of the pending count show that the sender keeps asking for room. Without
    // this, 100 writes could just mean that the last packet wasn't processed yet.
    QTRY_VERIFY(pair.driver.pendingCalls(pair.link, 0) >= asked + 2);
    QCOMPARE(pair.driver.writtenCount(pair.link, 0), 100);

    pair.driver.pauseReading(pair.link, 1, false);
    QList<quint32> expected;
    for (quint32 i = 0; i <= 100; ++i)
        expected.append(i);
    // All 101 arrive once B reads again, in order: the one that waited is neither lost nor
    // overtaken.
    QTRY_COMPARE(ackSequences(pair.b.recorder.packets), expected);

    // Waiting for room when the link ends: the send is dropped, no error.
    pair.driver.pauseReading(pair.link, 1, true);
    for (quint32 i = 0; i <= 100; ++i)
        a->sendCrossBorderAckMessage(false, 200 + i);
    QTRY_COMPARE(a->pendingWrites(), 100);
    const int waiting = pair.driver.pendingCalls(pair.link, 0);
    QTRY_VERIFY(pair.driver.pendingCalls(pair.link, 0) >= waiting + 2);
    pair.a.facade->deactivate();
    // 101 from the first round and 100 of the second; the 101st of the second was still waiting
    // and is given up at teardown.
    QCOMPARE(pair.driver.writtenCount(pair.link, 0), 101 + 100);
    QCOMPARE(pair.a.recorder.errors.size(), 0);
}

// Three failures on one link, one after another. None of them may end it, so each block goes on
// with what the one before left.
void TestKvmLink::transportErrors()
{
    Pair pair;
    QVERIFY(pair.connect());

    {
        LogCapture log(QtWarningMsg);
        // Two failed reads in a row, -1 and -2. Only -2 is logged and reported; -1 passes
        // silently, and packet 7 still comes through.
        pair.driver.scriptRead(pair.link, 1, -1);
        pair.driver.scriptRead(pair.link, 1, -2);
        pair.a.layer->sendCrossBorderAckMessage(true, 7);
        QTRY_COMPARE(ackSequences(pair.b.recorder.packets), QList<quint32>{7});
        QCOMPARE(log.count(QStringLiteral("[LvKvm] fail to read data")), 1);
        QVERIFY(log.contains(QStringLiteral("[LvKvm] fail to read data -2")));
        QCOMPARE(pair.b.recorder.errors, QList<LvKvm::KvmError>{LvKvm::ReadDataError});
    }
    {
        LogCapture log(QtWarningMsg);
        // Packet 8 meets the failing write and is lost, not repeated; 9 follows normally. The
        // error is reported at A, the sending end.
        pair.driver.failNextWrite(pair.link, 0);
        pair.a.layer->sendCrossBorderAckMessage(true, 8);
        pair.a.layer->sendCrossBorderAckMessage(true, 9);
        QTRY_COMPARE(ackSequences(pair.b.recorder.packets), (QList<quint32>{7, 9}));
        QCOMPARE(pair.a.recorder.errors, QList<LvKvm::KvmError>{LvKvm::SendDataError});
        QCOMPARE(log.count(QStringLiteral("[LvKvm] fail to send data")), 1);
        QVERIFY(pair.a.facade->isConnected());
    }
    {
        LogCapture log(QtWarningMsg);
        // Drops the read error of the first block, so the list holds only what the unknown type
        // causes.
        pair.b.recorder.errors.clear();
        pair.driver.inject(pair.link, 1, rawPacket(9, nullptr));
        QTRY_COMPARE(pair.b.recorder.errors, QList<LvKvm::KvmError>{LvKvm::UnknownMsg});
        QVERIFY(log.contains(QStringLiteral("[LvKvm] unknown msg type: 9")));
    }
}

// The whole forms hold their data through a pointer, as the record in fileAcrossLink does, and a
// pointer means nothing when it comes from the wire. Such packets have to be reported and dropped
// before anything follows it.
void TestKvmLink::wireWholeFormDropped()
{
    Pair pair;
    QVERIFY(pair.connect());
    // A known text; it must still be there after both packets were handled.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    LogCapture log(QtWarningMsg);
    pair.driver.inject(pair.link, 1, rawPacket(LvKvmPacket::ClipboardOtherMessage, [](char *body) {
        qToLittleEndian<quint32>(ClipboardOther::Whole, body);
        qToLittleEndian<quint32>(4096, body + 8);
        qToLittleEndian<quint64>(0xDEADBEEF00C0FFEEull, body + 16);
    }));
    pair.driver.inject(pair.link, 1, rawPacket(LvKvmPacket::ClipboardFileMessage, [](char *body) {
        qToLittleEndian<quint32>(ClipboardFile::Tag64Whole, body);
        qToLittleEndian<quint32>(4096, body + 16);
        qToLittleEndian<quint64>(0xDEADBEEF00C0FFEEull, body + 24);
    }));
    QTRY_COMPARE(pair.b.recorder.errors,
        (QList<LvKvm::KvmError>{LvKvm::InvalidPacket, LvKvm::InvalidPacket}));
    QVERIFY(log.contains(QStringLiteral("[LvKvm] invalid packet: 4 1")));
    QVERIFY(log.contains(QStringLiteral("[LvKvm] invalid packet: 3 8")));
    // The errors show that the packets were seen. Running out the clipboard queue and the main
    // thread's events then shows that no work on them was queued either.
    QVERIFY(pair.b.layer->clipboardHandleQueue->sync(nullptr, {}));
    QCoreApplication::processEvents();
    QVERIFY(pair.b.layer->fileMessages().isEmpty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
}

// Packet ids have to stay distinct when several threads send at once, and they are 16 bits wide,
// so they start again at 0 after 65535.
void TestKvmLink::idsAreDistinctAndWrap()
{
    Pair pair;
    QVERIFY(pair.connect());
    LogCapture quiet(QtInfoMsg);
    LvKvmPrivateBase *a = pair.a.layer;
    // Taken before the threads start, so that only their packets are counted and their headers
    // looked at.
    const int before = pair.driver.writtenCount(pair.link, 0);

    constexpr int PerThread = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([a, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Odd threads send acknowledgements and even ones file records, so two kinds of
                // send compete for ids.
                if (t % 2) {
                    a->sendCrossBorderAckMessage(false, quint32(t * 1000 + i));
                } else {
                    auto *record = new ClipboardFile;
                    record->kind = ClipboardFile::Tag32Chunk;
                    record->tag32Chunk.length = 4;
                    a->sendClipboardFileMessage(record);
                }
            }
        });
    }
    // Joined first: from here on nothing new is sent, and only the queued packets have to drain.
    for (std::thread &thread : threads)
        thread.join();
    // Over 100 pending writes a sender backs off 300 ms at a time; a sanitizer build drains the
    // link several times slower and needs more of those turns.
    QTRY_COMPARE_WITH_TIMEOUT(
        pair.driver.writtenCount(pair.link, 0), before + 4 * PerThread, 30000);
    QSet<quint16> ids;
    const QList<QByteArray> headers = pair.driver.writtenHeaders(pair.link, 0);
    // The id is at offset 2 of the header. A set drops duplicates, so 4 * 150 = 600 entries mean
    // 600 different ids.
    for (int i = before; i < headers.size(); ++i)
        ids.insert(qFromLittleEndian<quint16>(headers.at(i).constData() + 2));
    QCOMPARE(ids.size(), 4 * PerThread);

    // Set only after the link has drained, so no other send takes an id in between: the next two
    // packets get 65535 and 0.
    a->nextPacketId = 65535;
    a->sendCrossBorderAckMessage(false, 1);
    a->sendCrossBorderAckMessage(false, 2);
    QTRY_COMPARE(pair.driver.writtenCount(pair.link, 0), before + 4 * PerThread + 2);
    const QList<QByteArray> last
        = pair.driver.writtenHeaders(pair.link, 0).mid(before + 4 * PerThread);
    QCOMPARE(qFromLittleEndian<quint16>(last.at(0).constData() + 2), quint16(65535));
    QCOMPARE(qFromLittleEndian<quint16>(last.at(1).constData() + 2), quint16(0));
}

// The facade is deleted while its link is up and packets are arriving. The receive loop has to end
// before the layer it works on is destroyed.
void TestKvmLink::destroyConnectedFacade()
{
    Pair pair;
    QVERIFY(pair.connect());
    // A's receive loop reads without pause while A goes.
    pair.a.layer->readPauseMs = 0;
    LogCapture quiet(QtInfoMsg);
    for (quint32 i = 0; i < 50; ++i)
        pair.b.layer->sendCrossBorderAckMessage(false, i);
    // More than 10 of the 50 packets have arrived, so the loop is known to be running when the
    // facade goes.
    QTRY_VERIFY(pair.a.recorder.packets.size() > 10);
    // Kept outside the layer, whose own list of calls can't be read once it is deleted. It has to
    // outlive A's layer, which ends at the reset below.
    QStringList aCalls;
    pair.a.layer->setCallSink(&aCalls);
    pair.a.facade.reset();
    // The link ended before the layer went.
    QCOMPARE(aCalls,
        (QStringList{QStringLiteral("closeLink"), QStringLiteral("stopMonitoring"),
            QStringLiteral("stopPlatform"), QStringLiteral("linkDown"),
            QStringLiteral("destroyed")}));
    QTRY_VERIFY(!pair.b.facade->isConnected());
    // B's last three calls: the peer's end runs its stopping steps, without closeLink, as after a
    // normal deactivate().
    QCOMPARE(pair.b.layer->calls().mid(pair.b.layer->calls().size() - 3),
        (QStringList{QStringLiteral("stopMonitoring"), QStringLiteral("stopPlatform"),
            QStringLiteral("linkDown")}));
}

// Creates the application object before the tests run; the clipboard and the event loop they use
// depend on it.
QTEST_MAIN(TestKvmLink)

#include "tst_kvmlink.moc"
