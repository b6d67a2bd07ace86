#include "dbustesting.h"
#include "gnomedisplayconfig.h"
#include "logcapture.h"
#include "lvgnomedbushelper.h"
#include "platformtesting.h"
#include "testdbusservice.h"

#include <QDBusConnection>
#include <QDBusMetaType>

#include <memory>

using Monitors = QList<GetCurrentState::Monitor>;
using LogicalMonitors = QList<GetCurrentState::LogicalMonitor>;
using Request = QList<ApplyMonitorsConfig::LogicalMonitor>;
using namespace PlatformTesting;

namespace {

// The one method whose answer the tests keep replacing; ApplyMonitorsConfig is spelled out where
// it is checked.
const QString member = QStringLiteral("GetCurrentState");

} // namespace

class TestGnomeDisplayConfig : public QObject
{
    Q_OBJECT

public:
    // The session bus is accepted and not kept: the tests reach the bus through the service and
    // the helper.
    explicit TestGnomeDisplayConfig(TestSessionBus *) { }

private:
    // Declared before the helper, so the helper is destroyed first and the service is still there
    // while it goes.
    std::unique_ptr<TestDBusService> m_compositor;
    std::unique_ptr<LvGnomeDBusHelper> m_helper;

    // A layout of two logical monitors: DP-1 (two modes marked current, underscanning reported
    // false) and, at 1920,0, HDMI-1 (nothing reported) with a connector no monitor has.
    void serveLayout(const QVariantMap &properties)
    {
        // Two modes are marked current on purpose. The request built from this layout names m2,
        // the later one, while the scale lookup takes the first (see applyConfig and
        // supportedScales_data).
        GetCurrentState::Monitor dp = monitor(QStringLiteral("DP-1"),
            {mode(QStringLiteral("m1"), {1.0, 2.0}, true), mode(QStringLiteral("m2"), {1.0}, true),
                mode(QStringLiteral("m3"), {1.0}, false)});
        // Comes back in the request as enable_underscanning = false. HDMI-1 reports nothing, and
        // its entry in the request has an empty property map, so "false" and "not reported" stay
        // distinct.
        dp.properties.insert(QStringLiteral("is-underscanning"), false);
        const GetCurrentState::Monitor hdmi = monitor(QStringLiteral("HDMI-1"),
            {mode(QStringLiteral("h0"), {1.0}, false),
                mode(QStringLiteral("h1"), {1.0, 1.5}, true)});
        // Serial 7 has to reappear as the first argument of the apply call. VGA-9 is a reference
        // without a monitor behind it, which tests the lookup that finds no mode.
        m_compositor->setReply(member,
            stateReply(7, {dp, hdmi},
                {logical(0, 1.0, 0, {QStringLiteral("DP-1")}),
                    logical(1920, 1.5, 1, {QStringLiteral("HDMI-1"), QStringLiteral("VGA-9")})},
                properties));
        // Calls counted afterwards then belong to the test that asked for this layout.
        m_compositor->clearCalls();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_compositor
            = std::make_unique<TestDBusService>(QStringLiteral("org.gnome.Mutter.DisplayConfig"),
                QStringLiteral("/org/gnome/Mutter/DisplayConfig"));
        // A failure here ends initTestCase, and Qt Test then runs none of the test functions, so
        // none of them meets a null m_helper.
        QVERIFY(m_compositor->isValid());
        m_helper = std::make_unique<LvGnomeDBusHelper>();
    }

    void signatures_data()
    {
        // The types are given by name, as text, because the lookup by registered name is part of
        // what is tested.
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("mode") << QByteArrayLiteral("GetCurrentState::Monitor::ModeInfo")
                              << QByteArrayLiteral("(siiddada{sv})");
        QTest::newRow("monitor") << QByteArrayLiteral("GetCurrentState::Monitor")
                                 << QByteArrayLiteral("((ssss)a(siiddada{sv})a{sv})");
        QTest::newRow("monitor list") << QByteArrayLiteral("QList<GetCurrentState::Monitor>")
                                      << QByteArrayLiteral("a((ssss)a(siiddada{sv})a{sv})");
        QTest::newRow("logical monitor info")
            << QByteArrayLiteral("GetCurrentState::LogicalMonitor::Info")
            << QByteArrayLiteral("(ssss)");
        QTest::newRow("logical monitor") << QByteArrayLiteral("GetCurrentState::LogicalMonitor")
                                         << QByteArrayLiteral("(iiduba(ssss)a{sv})");
        QTest::newRow("logical monitor list")
            << QByteArrayLiteral("QList<GetCurrentState::LogicalMonitor>")
            << QByteArrayLiteral("a(iiduba(ssss)a{sv})");
        // A requested monitor is shorter than a reported one: two strings and a property map in
        // place of the four strings.
        QTest::newRow("requested monitor")
            << QByteArrayLiteral("ApplyMonitorsConfig::LogicalMonitor::Info")
            << QByteArrayLiteral("(ssa{sv})");
        QTest::newRow("requested logical monitor") << QByteArrayLiteral(
            "ApplyMonitorsConfig::LogicalMonitor") << QByteArrayLiteral("(iiduba(ssa{sv}))");
        QTest::newRow("request") << QByteArrayLiteral("QList<ApplyMonitorsConfig::LogicalMonitor>")
                                 << QByteArrayLiteral("a(iiduba(ssa{sv}))");
    }

    // Registered under these names, with these D-Bus signatures.
    void signatures()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, signature);
        const QMetaType metaType = QMetaType::fromName(type);
        // An unregistered name gives an invalid meta type; stopping here tells a missing
        // registration from a wrong signature.
        QVERIFY(metaType.isValid());
        QCOMPARE(QByteArray(QDBusMetaType::typeToSignature(metaType)), signature);
    }

    // The state crosses the bus and comes back equal, field by field.
    void stateRoundTrip()
    {
        serveLayout({{QStringLiteral("layout-mode"), 1u}});
        // A plain call beside the helper, because the signature of the reply as it crossed the bus
        // can't be seen through the helper's typed outputs.
        QDBusMessage call = QDBusMessage::createMethodCall(m_compositor->service(),
            m_compositor->path(), QStringLiteral("org.gnome.Mutter.DisplayConfig"), member);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        QCOMPARE(reply.signature(),
            QStringLiteral("ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}"));

        // The same state again, now read by the helper into typed lists; the initial values differ
        // from the served ones, so an output left unwritten shows up.
        uint serial = 0;
        Monitors monitors;
        LogicalMonitors logicals;
        QVariantMap properties;
        QVERIFY(m_helper->getCurrentState(serial, monitors, logicals, properties));
        QCOMPARE(serial, 7u);
        QCOMPARE(monitors.size(), 2);
        QCOMPARE(monitors.at(0).connector, QStringLiteral("DP-1"));
        QCOMPARE(monitors.at(0).modes.size(), 3);
        QCOMPARE(monitors.at(0).modes.at(0), mode(QStringLiteral("m1"), {1.0, 2.0}, true));
        QCOMPARE(monitors.at(1),
            monitor(QStringLiteral("HDMI-1"),
                {mode(QStringLiteral("h0"), {1.0}, false),
                    mode(QStringLiteral("h1"), {1.0, 1.5}, true)}));
        QCOMPARE(logicals.size(), 2);
        QCOMPARE(logicals.at(1),
            logical(1920, 1.5, 1, {QStringLiteral("HDMI-1"), QStringLiteral("VGA-9")}));
        QCOMPARE(properties, (QVariantMap{{QStringLiteral("layout-mode"), 1u}}));
    }

    void failedRead_data()
    {
        QTest::addColumn<QVariantList>("answer");
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << QVariantList() << true;
        // A good answer has four arguments; one more or one fewer makes it unusable although the
        // call itself succeeded.
        QTest::newRow("five arguments")
            << (stateReply(7, {}, {}, {}) << QStringLiteral("extra")) << false;
        QTest::newRow("three arguments") << QVariantList{7u, QVariant::fromValue(Monitors()),
            QVariant::fromValue(LogicalMonitors())}
                                         << false;
    }

    // A failed read leaves the outputs alone, and nothing is applied.
    void failedRead()
    {
        QFETCH(QVariantList, answer);
        QFETCH(bool, refused);
        // The refused row runs first, so the rows after it depend on setReply taking the place of
        // the error.
        if (refused)
            m_compositor->setError(member,
                QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("no"));
        else
            m_compositor->setReply(member, answer);
        m_compositor->clearCalls();

        LogCapture capture(QtWarningMsg);
        // Recognisable values in all four outputs: a helper that cleared or partly filled them
        // before noticing the failure would be caught by the comparisons below.
        uint serial = 99;
        Monitors monitors{monitor(QStringLiteral("keep"), {})};
        LogicalMonitors logicals{logical(5, 2.0, 0, {})};
        QVariantMap properties{{QStringLiteral("keep"), true}};
        QVERIFY(!m_helper->getCurrentState(serial, monitors, logicals, properties));
        QCOMPARE(serial, 99u);
        QCOMPARE(monitors.constFirst().connector, QStringLiteral("keep"));
        QCOMPARE(logicals.constFirst().x, 5);
        QCOMPARE(properties.size(), 1);
        // The helper reports the failed read once in each row. The lower layer adds its own line
        // only for the refused call, since an answer with the wrong number of arguments is still a
        // successful call.
        QCOMPARE(
            LogCapture::count(QStringLiteral("[LvGnomeDBusHelper] failed to get current state")),
            1);
        QCOMPARE(LogCapture::count(QStringLiteral("[LvDBusHelper] call method failed:")),
            refused ? 1 : 0);

        // Without a state the lookups fall back to 0.0 and an empty list. They come after the log
        // counts, so anything they log doesn't disturb those.
        QCOMPARE(m_helper->getMonitorScale(QStringLiteral("DP-1")), 0.0);
        QCOMPARE(m_helper->getSupportedScales(QStringLiteral("DP-1")), QList<double>());
        // Shows that the edit callback isn't even run: it would otherwise work on a request built
        // from no state.
        bool edited = false;
        m_helper->applyMonitorsConfig(
            [&](Request &, QVariantMap &, const Monitors &) { edited = true; });
        QVERIFY(!edited);
        QCOMPARE(m_compositor->calls(QStringLiteral("ApplyMonitorsConfig")).size(), 0);
    }

    void monitorScale_data()
    {
        QTest::addColumn<QString>("connector");
        QTest::addColumn<double>("scale");
        QTest::newRow("first logical monitor") << QStringLiteral("DP-1") << 1.0;
        // The scale is found through the references of the logical monitors alone. VGA-9 is the
        // second reference of the one at 1920,0, so it has that one's 1.5 although no physical
        // monitor carries the name.
        QTest::newRow("second reference of a logical monitor") << QStringLiteral("VGA-9") << 1.5;
        // 0.0 means that no logical monitor refers to the connector.
        QTest::newRow("not shown") << QStringLiteral("eDP-1") << 0.0;
    }

    void monitorScale()
    {
        QFETCH(QString, connector);
        QFETCH(double, scale);
        serveLayout({});
        QCOMPARE(m_helper->getMonitorScale(connector), scale);
    }

    void supportedScales_data()
    {
        QTest::addColumn<bool>("global");
        QTest::addColumn<Monitors>("monitors");
        QTest::addColumn<QString>("connector");
        QTest::addColumn<QList<double>>("scales");
        // Both helpers make a mode with the given scales; they differ in the current flag, which
        // decides whether the scales count.
        const auto current
            = [](const QList<double> &scales) { return mode(QStringLiteral("c"), scales, true); };
        const auto other
            = [](const QList<double> &scales) { return mode(QStringLiteral("o"), scales, false); };
        const QString dp = QStringLiteral("DP-1");
        const QString hdmi = QStringLiteral("HDMI-1");

        // Without the global flag the list is passed on as it is: neither sorted nor freed of the
        // repeated 2.0. The 3.0 of the mode that isn't current is left out.
        QTest::newRow("current mode, as listed")
            << false << Monitors{monitor(dp, {other({3.0}), current({2.0, 1.0, 2.0})})} << dp
            << QList<double>{2.0, 1.0, 2.0};
        QTest::newRow("two current modes: the first")
            << false << Monitors{monitor(dp, {current({1.0}), current({2.0})})} << dp
            << QList<double>{1.0};
        QTest::newRow("no current mode")
            << false << Monitors{monitor(dp, {other({1.0})})} << dp << QList<double>();
        // The search doesn't stop at the first monitor with the right connector: that one has no
        // current mode, so the second one's 1.25 is the answer.
        QTest::newRow("a later monitor of the connector")
            << false << Monitors{monitor(dp, {other({1.0})}), monitor(dp, {current({1.25})})} << dp
            << QList<double>{1.25};
        QTest::newRow("unknown connector")
            << false << Monitors{monitor(dp, {current({1.0})})} << hdmi << QList<double>();
        // With a global scale the connector plays no part, hence the empty one here. {2.0, 1.0}
        // and {1.0, 1.25, 2.0} share 1.0 and 2.0, returned in ascending order.
        QTest::newRow("global: what both allow, sorted")
            << true
            << Monitors{monitor(dp, {current({2.0, 1.0})}),
                   monitor(hdmi, {current({1.0, 1.25, 2.0})})}
            << QString() << QList<double>{1.0, 2.0};
        // The common set starts as {2.0}, becomes empty at 1.5, and an empty set is filled afresh
        // from the next monitor, which leaves {1.0}.
        QTest::newRow("global: an empty intersection is replaced")
            << true
            << Monitors{monitor(dp, {current({2.0})}), monitor(hdmi, {current({1.5})}),
                   monitor(QStringLiteral("DP-2"), {current({1.0})})}
            << dp << QList<double>{1.0};
        // The asked connector itself has no current mode, yet the result is HDMI-1's list, sorted.
        QTest::newRow("global: monitors without a current mode are skipped")
            << true << Monitors{monitor(dp, {other({1.0})}), monitor(hdmi, {current({1.5, 1.0})})}
            << dp << QList<double>{1.0, 1.5};
    }

    void supportedScales()
    {
        QFETCH(bool, global);
        QFETCH(Monitors, monitors);
        QFETCH(QString, connector);
        QFETCH(QList<double>, scales);
        QVariantMap properties;
        if (global)
            properties.insert(QStringLiteral("global-scale-required"), true);
        // No logical monitors are served: supported scales come from the physical monitors and the
        // state's properties only.
        m_compositor->setReply(member, stateReply(1, monitors, {}, properties));
        QCOMPARE(m_helper->getSupportedScales(connector), scales);
    }

    void applyConfig_data()
    {
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QVariantMap>("requestProperties");
        const QVariantMap none;
        const QString layoutMode = QStringLiteral("layout-mode");
        const QString supports = QStringLiteral("supports-changing-layout-mode");
        // The layout mode is sent back only when the state holds one and also says, with true,
        // that it may be changed. This row and the next three take those conditions apart; the
        // support flag itself isn't sent.
        QTest::newRow("empty edit: the layout goes back unchanged") << QVariantMap{
            {layoutMode, 2u}, {supports, true}} << false << QVariantMap{{layoutMode, 2u}};
        QTest::newRow("layout mode without support")
            << QVariantMap{{layoutMode, 2u}} << false << none;
        QTest::newRow("layout mode, support false")
            << QVariantMap{{layoutMode, 2u}, {supports, false}} << false << none;
        QTest::newRow("support without a layout mode")
            << QVariantMap{{supports, true}} << false << none;
        // The edit's 1 replaces the 2 taken from the state, so the edit runs after the properties
        // were prepared and before the call is made.
        QTest::newRow("the edit changes the request and the properties") << QVariantMap{
            {layoutMode, 2u}, {supports, true}} << true << QVariantMap{{layoutMode, 1u}};
    }

    void applyConfig()
    {
        QFETCH(QVariantMap, properties);
        QFETCH(bool, edit);
        QFETCH(QVariantMap, requestProperties);
        serveLayout(properties);

        // The expected request for the served layout. DP-1 has its last current mode, m2, and its
        // reported underscanning under the name the request uses.
        ApplyMonitorsConfig::LogicalMonitor first{0, 0, 1.0, 0, true,
            {{QStringLiteral("DP-1"), QStringLiteral("m2"),
                {{QStringLiteral("enable_underscanning"), false}}}}};
        // HDMI-1 has its current mode and no properties. VGA-9 has no monitor to take a mode from,
        // so it stays in the request with an empty mode name.
        const ApplyMonitorsConfig::LogicalMonitor second{1920, 0, 1.5, 1, false,
            {{QStringLiteral("HDMI-1"), QStringLiteral("h1"), {}},
                {QStringLiteral("VGA-9"), QString(), {}}}};
        // Left empty in the rows without an edit; the helper has to accept that and send the
        // layout as it is.
        LvGnomeDBusHelper::MonitorsConfigEdit change;
        if (edit) {
            // Both arguments are references, so the changes reach the request that is sent. Index
            // 0 is DP-1's logical monitor, as the order of the state is kept.
            change = [](Request &request, QVariantMap &state, const Monitors &) {
                request[0].scale = 2.0;
                state.insert(QStringLiteral("layout-mode"), 1u);
            };
            first.scale = 2.0;
        }
        m_helper->applyMonitorsConfig(change);

        const QList<QDBusMessage> calls
            = m_compositor->calls(QStringLiteral("ApplyMonitorsConfig"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst().signature(), QStringLiteral("uua(iiduba(ssa{sv}))a{sv}"));
        const QVariantList arguments = calls.constFirst().arguments();
        QCOMPARE(arguments.at(0).toUInt(), 7u);
        QCOMPARE(arguments.at(1).toUInt(), 2u);
        Request request;
        // Containers arrive in a recorded message still marshalled, as QDBusArgument, and have to
        // be streamed out before they can be compared.
        arguments.at(2).value<QDBusArgument>() >> request;
        QCOMPARE(request, (Request{first, second}));
        QVariantMap sentProperties;
        arguments.at(3).value<QDBusArgument>() >> sentProperties;
        QCOMPARE(sentProperties, requestProperties);
    }

    void refusedApplyIsLogged()
    {
        // The state is readable here and only the apply call is refused, so the single warning
        // expected below comes from that call.
        serveLayout({});
        // This error stays set on the shared service. Qt Test runs the slots in the order of
        // declaration and this one is the last; a test added after it that applies a layout has to
        // set its own answer.
        m_compositor->setError(QStringLiteral("ApplyMonitorsConfig"),
            QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
            QStringLiteral("stale serial"));
        LogCapture capture(QtWarningMsg);
        m_helper->applyMonitorsConfig({});
        QCOMPARE(LogCapture::messages().size(), 1);
        QVERIFY2(
            LogCapture::messages().constFirst().startsWith(QLatin1String(
                "[LvDBusHelper] call method failed: \"org.freedesktop.DBus.Error.AccessDenied\"")),
            qPrintable(LogCapture::text()));
        // One call: a refused request isn't sent again.
        QCOMPARE(m_compositor->calls(QStringLiteral("ApplyMonitorsConfig")).size(), 1);
    }
};

LV_SESSION_BUS_TEST_MAIN(TestGnomeDisplayConfig)

#include "tst_gnomedisplayconfig.moc"
