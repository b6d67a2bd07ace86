/*
 * Checks what turning a monitor sends out: RandR requests on X11, an ApplyMonitorsConfig call on
 * GNOME and a setConfig call on KDE, and also which angle is read back. Most X11 cases run in this
 * process against a recording object, and one runs against the real dummy X server. Cases that
 * need another platform plugin, scale factor or desktop start this program again with --child. The
 * child does one operation, and the parent judges its output or the D-Bus calls received by the
 * fake services it holds. Cases share those services, so recorded calls are cleared before a case
 * that looks at them.
 */
#include "dbustesting.h"
#include "logcapture.h"
#include "lvplatform.h"
#include "lvplatformrandr.h"
#include "platformtesting.h"
#include "randrtesting.h"
#include "testdbusservice.h"
#include "testpulseserver.h"
#include "testxserver.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdio>
#include <memory>

using namespace PlatformTesting;
using Request = QList<ApplyMonitorsConfig::LogicalMonitor>;

namespace {

const char childOption[] = "--child";

// The expected text of one CRTC request in the dummy layout. Id 10 goes with output 20, mode 100
// and time 1000; any other id gets the values of CRTC 11. The rotation is the RandR bit: 1, 2, 4
// or 8 for 0, 90, 180 or 270 degrees. The recorded requests are compared with it character by
// character.
QString crtcLine(int id, int x, int y, int width, int height, int rotation)
{
    const QString outputs = id == 10 ? QStringLiteral("20") : QStringLiteral("21");
    return QStringLiteral("crtc %1 at %2,%3 %4x%5 mode %6 rotation %7 outputs %8 time %9")
        .arg(id)
        .arg(x)
        .arg(y)
        .arg(width)
        .arg(height)
        .arg(id == 10 ? 100 : 101)
        .arg(rotation)
        .arg(outputs)
        .arg(id == 10 ? 1000 : 1001);
}

// This CRTC drives nothing: mode 0, no size and an empty output list, which is why two spaces
// stand before "time". It is still expected among the requests, after the two active CRTCs.
const QString idleCrtc = QStringLiteral("crtc 12 at 0,0 0x0 mode 0 rotation 1 outputs  time 1002");

// The rotation through the recording seam, in a child with its own scale factor.
int recordRotation(const QString &connector, int degrees)
{
    RecordingRandr randr;
    randr.serveDummyLayout();
    LvPlatformRandr::setOverride(&randr);
    LvPlatform::setMonitorPivot(monitorNamed(connector), degrees);
    // The override points at a local object, so it must be cleared before this function returns.
    LvPlatformRandr::setOverride(nullptr);
    // One request per line on standard output; the parent splits the text at the newlines to get
    // the list back.
    std::printf("%s\n", qPrintable(randr.requests.join(QLatin1Char('\n'))));
    return 0;
}

// The layout xrandr reports: "DUMMY0 1920x1080+0+0; ..." for the connected outputs.
QString xrandrLayout()
{
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), {QStringLiteral("--query")});
    // The error text is returned as if it were a layout, so a comparison with the expected layout
    // fails and shows the reason.
    if (!xrandr.waitForFinished(30000))
        return QStringLiteral("xrandr did not finish");
    // The rotation word is optional because xrandr leaves it out for an unrotated output and goes
    // straight on to the list in parentheses. A connected output without a mode has no geometry
    // and does not match.
    static const QRegularExpression line(
        QStringLiteral("^(\\S+) connected (?:primary )?(\\d+x\\d+\\+\\d+\\+\\d+)"
                       "(?: (left|right|inverted))?"),
        QRegularExpression::MultilineOption);
    QStringList outputs;
    QRegularExpressionMatchIterator it = line.globalMatch(QString::fromLocal8Bit(xrandr.readAll()));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString output = match.captured(1) + QLatin1Char(' ') + match.captured(2);
        if (match.hasCaptured(3))
            output += QLatin1Char(' ') + match.captured(3);
        outputs << output;
    }
    return outputs.join(QStringLiteral("; "));
}

// The root's size in millimetres as a new client sees it.
QSize rootMillimeters()
{
    // The screen data in the setup is a snapshot taken when the client connects, so an older
    // connection would still show the former size. Hence a new connection for each call.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    QSize size;
    if (!xcb_connection_has_error(connection)) {
        const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        size = QSize(root->width_in_millimeters, root->height_in_millimeters);
    }
    // xcb_connect() returns an object even when it fails, and that has to be released too. The
    // size is then still the invalid default of -1 x -1.
    xcb_disconnect(connection);
    return size;
}

// Offscreen screens for a child: the platform argument of QT_QPA_PLATFORM.
QString offscreenPlatform(const QString &folder, const QJsonArray &screens)
{
    const QString path = folder + QStringLiteral("/screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The file is flushed and closed when it goes out of scope on return, so the child started
    // afterwards reads it in full. Each call overwrites the same screens.json, so one folder
    // serves one child at a time.
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), screens}}).toJson());
    return QStringLiteral("offscreen:configfile=") + path;
}

// One screen for the offscreen plugin, in a row along y = 0. Logical and base DPI are equal, so
// they add no scaling of their own and the device pixel ratio comes from "dpr" alone.
QJsonObject screenEntry(const QString &name, int x, int width, int height, double ratio)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("x"), x}, {QStringLiteral("y"), 0},
        {QStringLiteral("width"), width}, {QStringLiteral("height"), height},
        {QStringLiteral("logicalDpi"), 96}, {QStringLiteral("logicalBaseDpi"), 96},
        {QStringLiteral("dpr"), ratio}};
}

// One output as the fake KScreen backend serves it. Beside the geometry it carries a byte array, a
// string list and a mixed list with a 64-bit number, so that a key whose type changes on the way
// through shows up in the comparison in kde(). A disconnected output is also a disabled one.
QVariantMap kdeOutput(int id, const QString &name, bool connected, int x, int width, int height)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
        {QStringLiteral("connected"), connected}, {QStringLiteral("enabled"), connected},
        {QStringLiteral("rotation"), 1},
        {QStringLiteral("pos"), QVariantMap{{QStringLiteral("x"), x}, {QStringLiteral("y"), 0}}},
        {QStringLiteral("size"),
            QVariantMap{{QStringLiteral("width"), width}, {QStringLiteral("height"), height}}},
        {QStringLiteral("scale"), 1.25}, {QStringLiteral("icon"), QByteArray("\x01\x02", 2)},
        {QStringLiteral("clones"), QStringList{QStringLiteral("none")}},
        {QStringLiteral("modes"), QVariantList{QStringLiteral("0"), qint64(60)}}};
}

// Two connected outputs of 1366x768 side by side and a disconnected one far right.
QVariantMap kdeConfig()
{
    // The current size spans the connected outputs only: 2 x 1366 = 2732. The disconnected output
    // at x = 9000 does not count.
    const QVariantMap screen{{QStringLiteral("id"), 0},
        {QStringLiteral("currentSize"),
            QVariantMap{{QStringLiteral("width"), 2732}, {QStringLiteral("height"), 768}}},
        {QStringLiteral("maxSize"),
            QVariantMap{{QStringLiteral("width"), 8192}, {QStringLiteral("height"), 8192}}}};
    // HDMI-5 lies to the right of DUMMY0 but is disconnected; kde() expects it to come back with
    // its position unchanged.
    return {{QStringLiteral("outputs"),
                QVariantList{kdeOutput(1, QStringLiteral("DUMMY0"), true, 0, 1366, 768),
                    kdeOutput(2, QStringLiteral("DUMMY1"), true, 1366, 1366, 768),
                    kdeOutput(3, QStringLiteral("HDMI-5"), false, 9000, 640, 480)}},
        {QStringLiteral("screen"), screen}, {QStringLiteral("features"), qint64(3)},
        {QStringLiteral("tabletModeEngaged"), false}};
}

} // namespace

Q_DECLARE_METATYPE(LvPlatformRandr::Crtc)

class TestLvPlatformRotation : public QObject
{
    Q_OBJECT

public:
    explicit TestLvPlatformRotation(TestSessionBus *) { }

private:
    // The services are created in initTestCase(), once the bus and the application exist. The
    // folder holds the screens.json of the offscreen children and is removed along with this
    // object.
    TestPulseServer m_pulse;
    QTemporaryDir m_folder;
    std::unique_ptr<TestDBusService> m_compositor;
    std::unique_ptr<TestDBusService> m_kscreen;

    // Makes the compositor answer with DUMMY0 at the origin, DUMMY1 to its right at x = 1920 and
    // DP-9 below it at y = 1080, so that one rotation shows both the horizontal and the vertical
    // shift.
    void serveGnomeLayout()
    {
        const auto current = [](const QString &connector) {
            return monitor(connector, {mode(QStringLiteral("current"), {1.0, 2.0}, true)});
        };
        GetCurrentState::LogicalMonitor below = logical(0, 1.0, 0, {QStringLiteral("DP-9")});
        below.y = 1080;
        m_compositor->setReply(QStringLiteral("GetCurrentState"),
            stateReply(5,
                {current(QStringLiteral("DUMMY0")), current(QStringLiteral("DUMMY1")),
                    current(QStringLiteral("DP-9"))},
                {logical(0, 1.0, 0, {QStringLiteral("DUMMY0")}),
                    logical(1920, 1.0, 0, {QStringLiteral("DUMMY1")}), below},
                {}));
        // Callers count or inspect the calls afterwards, so those of earlier cases must be gone.
        m_compositor->clearCalls();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected layouts and the refusal in realServer() hold only for the dummy driver, so
        // any other server ends the run here.
        QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        m_pulse.useInThisProcess();
        m_compositor
            = std::make_unique<TestDBusService>(QStringLiteral("org.gnome.Mutter.DisplayConfig"),
                QStringLiteral("/org/gnome/Mutter/DisplayConfig"));
        m_kscreen = std::make_unique<TestDBusService>(
            QStringLiteral("org.kde.KScreen"), QStringLiteral("/backend"));
        QVERIFY(m_compositor->isValid() && m_kscreen->isValid());
        // This process is on GNOME (see main()), so it has the GNOME helper; X11 goes first.
        LvPlatform::init();
        // The cases look monitors up by connector name, so both outputs have to be known to Qt
        // before the first one runs.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 2, 30000);
    }

    void recorded_data()
    {
        QTest::addColumn<QString>("connector");
        QTest::addColumn<int>("degrees");
        QTest::addColumn<QList<quint32>>("refused");
        QTest::addColumn<int>("rootMillimeters");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("warnings");
        QTest::addColumn<bool>("accepted"); // the answer: the output turned

        const QList<quint32> none;
        const QString dummy0 = QStringLiteral("DUMMY0");
        // 1080 px / 286 mm: 3 px a millimetre.
        const QStringList turned{crtcLine(10, 0, 0, 1080, 1920, 2),
            crtcLine(11, 1080, 0, 1920, 1080, 1), idleCrtc,
            QStringLiteral("root 42 size 3000x1920 1000x640 mm")};
        // DUMMY0 narrows from 1920 to 1080 px, so DUMMY1 moves by -840 to x = 1080. The root
        // becomes 1080 + 1920 = 3000 wide and 1920 high, and at 3 px a millimetre that is 1000x640
        // mm. The turned CRTC comes first and the root size last.
        QTest::newRow("DUMMY0 to 90: the right one follows")
            << dummy0 << 90 << none << 286 << turned << 0 << true;
        QTest::newRow("DUMMY0 to 180: nothing moves")
            << dummy0 << 180 << none << 286
            << QStringList{crtcLine(10, 0, 0, 1920, 1080, 4), crtcLine(11, 1920, 0, 1920, 1080, 1),
                   idleCrtc, QStringLiteral("root 42 size 3840x1080 1280x360 mm")}
            << 0 << true;
        // The turned CRTC goes first here as well, so 11 comes before 10. CRTC 10 keeps its place,
        // and the root is 1920 + 1080 = 3000 wide.
        QTest::newRow("DUMMY1 to 270: nothing lies right of it")
            << QStringLiteral("DUMMY1") << 270 << none << 286
            << QStringList{crtcLine(11, 1920, 0, 1080, 1920, 8), crtcLine(10, 0, 0, 1920, 1080, 1),
                   idleCrtc, QStringLiteral("root 42 size 3000x1920 1000x640 mm")}
            << 0 << true;
        // An angle that is no quarter turn gives rotation 0, while width and height are swapped
        // and the neighbour moves as for 90.
        QTest::newRow("45 degrees: rotation 0")
            << dummy0 << 45 << none << 286
            << QStringList{crtcLine(10, 0, 0, 1080, 1920, 0), crtcLine(11, 1080, 0, 1920, 1080, 1),
                   idleCrtc, QStringLiteral("root 42 size 3000x1920 1000x640 mm")}
            << 0 << true;
        // The refused request is itself recorded, so the list holds that one line. Here the answer
        // is false, unlike in the next row.
        QTest::newRow("rotated CRTC refused: nothing more sent")
            << dummy0 << 90 << QList<quint32>{10} << 286
            << QStringList{crtcLine(10, 0, 0, 1080, 1920, 2)} << 1 << false;
        // The answer depends on the turned CRTC only: a refused neighbour costs one warning, but
        // the idle CRTC and the root size still follow and the call succeeds.
        QTest::newRow("a neighbour refused: the rest still sent")
            << dummy0 << 90 << QList<quint32>{11} << 286 << turned << 1 << true;
        // With no height in millimetres there is nothing to divide by, so 96 dpi is used: 3000 x
        // 25.4 / 96 = 793.75, cut to 793, and 1920 x 25.4 / 96 = 508. The first three lines are
        // those of the normal case.
        QTest::newRow("a root of 0 mm counts as 96 dpi")
            << dummy0 << 90 << none << 0
            << QStringList{turned.mid(0, 3) << QStringLiteral("root 42 size 3000x1920 793x508 mm")}
            << 0 << true;
        // 1080 / 2000 is 0 in whole numbers, which cannot serve as pixels per millimetre either.
        QTest::newRow("more millimetres than pixels count as 96 dpi")
            << dummy0 << 90 << none << 2000
            << QStringList{turned.mid(0, 3) << QStringLiteral("root 42 size 3000x1920 793x508 mm")}
            << 0 << true;
        // Without a matching monitor the call answers false and sends nothing, and it does so
        // without a warning.
        QTest::newRow("unknown connector")
            << QStringLiteral("DUMMY7") << 90 << none << 286 << QStringList() << 0 << false;
        QTest::newRow("no monitor")
            << QStringLiteral("null") << 90 << none << 286 << QStringList() << 0 << false;
    }

    void recorded()
    {
        QFETCH(QString, connector);
        QFETCH(int, degrees);
        QFETCH(QList<quint32>, refused);
        // This local hides the function rootMillimeters() for the rest of the method.
        QFETCH(int, rootMillimeters);
        QFETCH(QStringList, requests);
        QFETCH(int, warnings);
        QFETCH(bool, accepted);

        RecordingRandr randr;
        randr.serveDummyLayout(quint16(rootMillimeters));
        randr.refusedCrtcs = refused;
        serveGnomeLayout();
        LvPlatformRandr::setOverride(&randr);
        LogCapture capture(QtWarningMsg);
        const bool answer = LvPlatform::setMonitorPivot(monitorNamed(connector), degrees);
        // Cleared before the first check, because a failing QCOMPARE leaves the method at once and
        // the override would then point at a destroyed object.
        LvPlatformRandr::setOverride(nullptr);
        QCOMPARE(answer, accepted);
        QCOMPARE(randr.requests, requests);
        QCOMPARE(
            LogCapture::count(QStringLiteral("[LvPlatform] set crtc config failed")), warnings);
        // The total equals the count of the expected message, so no other warning was logged.
        QCOMPARE(LogCapture::messages().size(), warnings);
        // On X11 the compositor is not asked, though a GNOME helper exists.
        QVERIFY(m_compositor->calls().isEmpty());
    }

    // Device-independent pixels times the ratio: the same requests at twice the scale.
    void recordedAtScaleFactorTwo()
    {
        // Qt reads the scale factor when the application object is created, so it takes a new
        // process to change it. At factor 2 a 1920x1080 output is 960x540 to Qt, yet the requests
        // must stay in real pixels.
        QProcessEnvironment changes;
        changes.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        const ChildResult child
            = runChild({QString::fromLatin1(childOption), QStringLiteral("record"),
                           QStringLiteral("DUMMY0"), QStringLiteral("90")},
                QStringLiteral("X-Test"), changes);
        QVERIFY(child.finished);
        QCOMPARE(child.exitCode, 0);
        QCOMPARE(child.output.trimmed().split(QLatin1Char('\n')),
            (QStringList{crtcLine(10, 0, 0, 1080, 1920, 2), crtcLine(11, 1080, 0, 1920, 1080, 1),
                idleCrtc, QStringLiteral("root 42 size 3000x1920 1000x640 mm")}));
    }

    // The dummy driver takes only the normal rotation: 0 goes through, 90 is refused and
    // leaves the layout as it was.
    void realServer()
    {
        const QString before = xrandrLayout();
        QCOMPARE(before, QStringLiteral("DUMMY0 1920x1080+0+0; DUMMY1 1920x1080+1920+0"));
        const QSize millimetres = rootMillimeters();
        // Guards both divisions: the height must not be 0 here, and a ratio of 0 would break the
        // expected size below.
        QVERIFY(millimetres.height() > 0 && 1080 / millimetres.height() >= 1);
        // Whole pixels per millimetre, cut off as in the recorded cases. With a height of 286 mm
        // it would be 3, and the root is then expected at 3840 / 3 = 1280 by 1080 / 3 = 360 mm.
        const int ratio = 1080 / millimetres.height();

        {
            LogCapture capture(QtWarningMsg);
            QVERIFY(LvPlatform::setMonitorPivot(monitorNamed(QStringLiteral("DUMMY0")), 0));
            QCOMPARE(LogCapture::messages(), QStringList());
        }
        QCOMPARE(xrandrLayout(), before);
        // The pixel layout stays the same, but the size in millimetres is written anew from the
        // rounded ratio, so it can differ from the one read at the start. It is polled until a new
        // client sees it.
        QTRY_COMPARE_WITH_TIMEOUT(rootMillimeters(), QSize(3840 / ratio, 1080 / ratio), 30000);

        LogCapture capture(QtWarningMsg);
        QVERIFY(!LvPlatform::setMonitorPivot(monitorNamed(QStringLiteral("DUMMY0")), 90));
        QCOMPARE(LogCapture::messages(),
            QStringList{QStringLiteral("[LvPlatform] set crtc config failed")});
        QCOMPARE(xrandrLayout(), before);
        QCOMPARE(LvPlatform::getMonitorPivot(monitorNamed(QStringLiteral("DUMMY0"))), 0);
    }

    void pivot_data()
    {
        QTest::addColumn<QString>("connector");
        QTest::addColumn<QString>("platform"); // empty: this process's X server
        QTest::addColumn<int>("degrees");
        QTest::newRow("DUMMY0 on X11") << QStringLiteral("DUMMY0") << QString() << 0;
        QTest::newRow("unknown connector") << QStringLiteral("DUMMY7") << QString() << 0;
        QTest::newRow("no monitor") << QStringLiteral("null") << QString() << 0;
        // An offscreen screen of 1080x1920 is read as turned by 90, since a configuration file for
        // that plugin names no rotation here.
        QTest::newRow("a portrait screen")
            << QStringLiteral("DUMMY0") << QStringLiteral("portrait") << 90;
    }

    void pivot()
    {
        QFETCH(QString, connector);
        QFETCH(QString, platform);
        QFETCH(int, degrees);
        // The column is only tested for being empty; the word "portrait" itself does not reach the
        // child.
        if (platform.isEmpty()) {
            QCOMPARE(LvPlatform::getMonitorPivot(monitorNamed(connector)), degrees);
            return;
        }
        QProcessEnvironment changes;
        changes.insert(QStringLiteral("QT_QPA_PLATFORM"),
            offscreenPlatform(
                m_folder.path(), {screenEntry(QStringLiteral("DUMMY0"), 0, 1080, 1920, 1.0)}));
        const ChildResult child
            = runChild({QString::fromLatin1(childOption), QStringLiteral("pivot"), connector},
                QStringLiteral("X-Test"), changes);
        QVERIFY(child.finished);
        QCOMPARE(child.exitCode, 0);
        QCOMPARE(child.output.trimmed(), QString::number(degrees));
    }

    void gnome_data()
    {
        QTest::addColumn<int>("degrees");
        QTest::addColumn<QStringList>("layout"); // connector x,y transform
        // The new width less the old is 1080 - 1920 = -840, so DUMMY1 goes from 1920 to 1080. The
        // height grows by the same 840, so DP-9 goes from 1080 to 1920. Scaled by the screens'
        // ratio of 2.0, DUMMY1 would land at 1920 - 1680 = 240 instead.
        QTest::newRow("90: right by -840, down by 840")
            << 90
            << QStringList{QStringLiteral("DUMMY0 0,0 1"), QStringLiteral("DUMMY1 1080,0 0"),
                   QStringLiteral("DP-9 0,1920 0")};
        // A half turn keeps width and height, so both shifts are 0 and only the transform changes,
        // to 2.
        QTest::newRow("180: nothing moves")
            << 180
            << QStringList{QStringLiteral("DUMMY0 0,0 2"), QStringLiteral("DUMMY1 1920,0 0"),
                   QStringLiteral("DP-9 0,1080 0")};
        QTest::newRow("45: transform 0")
            << 45
            << QStringList{QStringLiteral("DUMMY0 0,0 0"), QStringLiteral("DUMMY1 1080,0 0"),
                   QStringLiteral("DP-9 0,1920 0")};
    }

    // A child on offscreen screens (not X11), on GNOME: the shifts are not scaled.
    void gnome()
    {
        QFETCH(int, degrees);
        QFETCH(QStringList, layout);
        serveGnomeLayout();
        QProcessEnvironment changes;
        changes.insert(QStringLiteral("QT_QPA_PLATFORM"),
            offscreenPlatform(m_folder.path(),
                {screenEntry(QStringLiteral("DUMMY0"), 0, 1920, 1080, 2.0),
                    screenEntry(QStringLiteral("DUMMY1"), 1920, 1920, 1080, 2.0)}));
        const ChildResult child
            = runChild({QString::fromLatin1(childOption), QStringLiteral("rotate"),
                           QStringLiteral("DUMMY0"), QString::number(degrees)},
                QStringLiteral("GNOME"), changes);
        QVERIFY(child.finished);
        QCOMPARE(child.exitCode, 0);

        const QList<QDBusMessage> calls
            = m_compositor->calls(QStringLiteral("ApplyMonitorsConfig"));
        // Also keeps constFirst() below from running on an empty list.
        QCOMPARE(calls.size(), 1);
        Request request;
        // The third argument of ApplyMonitorsConfig is the list of logical monitors. It arrives
        // still marshalled and has to be streamed out into the typed list.
        calls.constFirst().arguments().at(2).value<QDBusArgument>() >> request;
        QStringList placed;
        for (const ApplyMonitorsConfig::LogicalMonitor &logical : std::as_const(request))
            placed << QStringLiteral("%1 %2,%3 %4")
                          .arg(logical.monitors.value(0).connector)
                          .arg(logical.x)
                          .arg(logical.y)
                          .arg(logical.transform);
        QCOMPARE(placed, layout);
    }

    // DUMMY1 ends at 618 + 1366 = 1984, which is the new total width. At 90 the height is that of
    // the turned output, 1366; at 45 the shift is the same but the height stays 768. Unlike on
    // GNOME, the shift is multiplied by the ratio.
    void kde_data()
    {
        QTest::addColumn<int>("degrees");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("rightX");
        QTest::addColumn<QSize>("currentSize");
        // 1366 + (768 - 1366) x 1.25 = 618.5, truncated.
        QTest::newRow("90 at ratio 1.25") << 90 << 2 << 618 << QSize(1984, 1366);
        QTest::newRow("180") << 180 << 4 << 1366 << QSize(2732, 768);
        QTest::newRow("45: rotation 0") << 45 << 0 << 618 << QSize(1984, 768);
    }

    // A child on offscreen screens, on KDE Plasma: the written configuration is the served one
    // with the rotation, positions and size changed, every other key and type as served.
    void kde()
    {
        QFETCH(int, degrees);
        QFETCH(int, rotation);
        QFETCH(int, rightX);
        QFETCH(QSize, currentSize);
        m_kscreen->setReply(QStringLiteral("getConfig"), {kdeConfig()});
        m_kscreen->clearCalls();
        QProcessEnvironment changes;
        changes.insert(QStringLiteral("QT_QPA_PLATFORM"),
            offscreenPlatform(m_folder.path(),
                {screenEntry(QStringLiteral("DUMMY0"), 0, 1366, 768, 1.25),
                    screenEntry(QStringLiteral("DUMMY1"), 1366, 1366, 768, 1.25)}));
        const ChildResult child
            = runChild({QString::fromLatin1(childOption), QStringLiteral("rotate"),
                           QStringLiteral("DUMMY0"), QString::number(degrees)},
                QStringLiteral("KDE"), changes);
        QVERIFY(child.finished);
        QCOMPARE(child.exitCode, 0);
        const QList<QDBusMessage> calls = m_kscreen->calls(QStringLiteral("setConfig"));
        QCOMPARE(calls.size(), 1);

        // Starts from the very map that was served and changes just three entries, so a key that
        // got lost, added or altered makes the comparison fail.
        QVariantMap expected = kdeConfig();
        QVariantList outputs = expected.value(QStringLiteral("outputs")).toList();
        // toMap() and toList() return copies, so each changed map has to be put back into its
        // parent.
        QVariantMap left = outputs.at(0).toMap();
        left.insert(QStringLiteral("rotation"), rotation);
        outputs[0] = left;
        QVariantMap right = outputs.at(1).toMap();
        right.insert(QStringLiteral("pos"),
            QVariantMap{{QStringLiteral("x"), rightX}, {QStringLiteral("y"), 0}});
        outputs[1] = right;
        expected.insert(QStringLiteral("outputs"), outputs);
        QVariantMap screen = expected.value(QStringLiteral("screen")).toMap();
        screen.insert(QStringLiteral("currentSize"),
            QVariantMap{{QStringLiteral("width"), currentSize.width()},
                {QStringLiteral("height"), currentSize.height()}});
        expected.insert(QStringLiteral("screen"), screen);

        // A nested map reaches a Qt receiver as a QDBusArgument and not as a QVariantMap, so the
        // two sides are compared through their descriptions.
        QCOMPARE(describeEntries(calls.constFirst().arguments().constFirst()),
            describeEntries(deliveredByPlainClient(m_kscreen.get(), expected)));
    }

    // Runs while the fake services and the sound server still exist, as they are members and go
    // only with the test object.
    void cleanupTestCase() { LvPlatform::destroy(); }
};

int main(int argc, char *argv[])
{
    // Checked before a bus is started, so a child keeps to the environment its parent gave it.
    // Four arguments are the least: program, option, operation and connector.
    if (argc >= 4 && qstrcmp(argv[1], childOption) == 0) {
        QGuiApplication application(argc, argv);
        // What remains is operation, connector and degrees. Missing degrees read as 0.
        const QStringList arguments = QCoreApplication::arguments().mid(2);
        const QString operation = arguments.at(0);
        if (operation == QLatin1String("record"))
            return recordRotation(arguments.at(1), arguments.value(2).toInt());
        if (operation == QLatin1String("pivot")) {
            std::printf("%d\n", LvPlatform::getMonitorPivot(monitorNamed(arguments.at(1))));
            return 0;
        }
        // Any other operation is a rotation, and the only one that needs LvPlatform::init(). The
        // result is not reported: the exit code is 0 either way, and the parent looks at the calls
        // its services received.
        LvPlatform::init();
        LvPlatform::setMonitorPivot(monitorNamed(arguments.at(1)), arguments.value(2).toInt());
        LvPlatform::destroy();
        return 0;
    }
    // Declared first, so it is destroyed last, after the test object with its D-Bus services and
    // after the application.
    TestSessionBus bus;
    if (!bus.start())
        return 1;
    // Set before LvPlatform::init() runs in initTestCase(), so that this process has the GNOME
    // helper and recorded() can show that X11 still goes first.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    QGuiApplication application(argc, argv);
    TestLvPlatformRotation test(&bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvplatform_rotation.moc"
