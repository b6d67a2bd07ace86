/*
 * Runs LvKdePlasmaDBusHelper against fakes of the Plasma power, screen saver and KScreen services
 * on a test session bus. The fakes and the helper are made once in initTestCase and shared, so
 * tests set the answers they need and clear recorded calls before counting. Brightness goes out as
 * plain method calls, and desktop signals come back in as notifications gathered by a recorder.
 * The rotation tests cover a round trip: the helper reads the KScreen configuration, lets a
 * callable edit it and writes it back, and the data must keep its D-Bus types on the way.
 */
#include "dbustesting.h"
#include "logcapture.h"
#include "lvkdeplasmadbushelper.h"
#include "platformtesting.h"
#include "testdbusservice.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>

#include <memory>

using namespace PlatformTesting;

namespace {

const QString brightnessInterface
    = QStringLiteral("org.kde.Solid.PowerManagement.Actions.BrightnessControl");

// A KScreen configuration with nested maps, lists and integers of several widths.
QVariantMap kscreenConfig()
{
    // Ends up three levels deep, as a map inside an output, inside the outputs list, inside the
    // configuration, so a conversion that handles only the top level would show.
    const QVariantMap position{{QStringLiteral("x"), 1920}, {QStringLiteral("y"), 0}};
    // The mixed types are deliberate test data: 71 travels as "i", 1u as "u", 1.25 as "d" and true
    // as "b". Turning 1u into an int would change the signature even though the number stays the
    // same.
    const QVariantMap output{{QStringLiteral("id"), 71},
        {QStringLiteral("name"), QStringLiteral("DP-2")}, {QStringLiteral("rotation"), 1u},
        {QStringLiteral("pos"), position}, {QStringLiteral("scale"), 1.25},
        {QStringLiteral("enabled"), true}};
    return {{QStringLiteral("outputs"), QVariantList{output}},
        {QStringLiteral("features"), qint64(3)}, {QStringLiteral("tabletModeEngaged"), false}};
}

} // namespace

class TestLvKdePlasmaDBusHelper : public QObject
{
    Q_OBJECT

public:
    explicit TestLvKdePlasmaDBusHelper(TestSessionBus *) { }

private:
    std::unique_ptr<TestDBusService> m_power;
    std::unique_ptr<TestDBusService> m_screenSaver;
    std::unique_ptr<TestDBusService> m_kscreen;
    // Declared last, so it is destroyed before the fakes whose signals it receives.
    std::unique_ptr<LvKdePlasmaDBusHelper> m_helper;

private Q_SLOTS:
    void initTestCase()
    {
        // The fakes take their bus names first, so the services are present when the helper
        // subscribes.
        m_power = std::make_unique<TestDBusService>(QStringLiteral("org.kde.Solid.PowerManagement"),
            QStringLiteral("/org/kde/Solid/PowerManagement/Actions/BrightnessControl"));
        m_screenSaver
            = std::make_unique<TestDBusService>(QStringLiteral("org.freedesktop.ScreenSaver"),
                QStringLiteral("/org/freedesktop/ScreenSaver"));
        m_kscreen = std::make_unique<TestDBusService>(
            QStringLiteral("org.kde.KScreen"), QStringLiteral("/backend"));
        QVERIFY(m_power->isValid() && m_screenSaver->isValid() && m_kscreen->isValid());
        // Covers the constructor and the brightness registration, so a refused subscription in
        // either would leave a warning in the list.
        LogCapture capture(QtWarningMsg);
        m_helper = std::make_unique<LvKdePlasmaDBusHelper>();
        m_helper->registerBrightnessChangeNotifications();
        QCOMPARE(LogCapture::messages(), QStringList());
    }

    void brightnessReads_data()
    {
        // Selects the method under test: getBrightnessMax with the D-Bus method brightnessMax, or
        // getBrightness with brightness.
        QTest::addColumn<bool>("maximum");
        QTest::addColumn<QVariantList>("answer");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("warnings"); // beginnings, in order
        const QString failed = QStringLiteral("[LvKdePlasmaDBusHelper] failed to get brightness");
        const QString failedMax
            = QStringLiteral("[LvKdePlasmaDBusHelper] failed to get max brightness");
        const QString refused = QStringLiteral("[LvDBusHelper] call method failed:");
        // The value is a plain integer, not a variant, and comes back unscaled: 4200 stays 4200.
        QTest::newRow("brightness")
            << false << QVariantList{4200} << false << 4200 << QStringList();
        QTest::newRow("brightness, no argument")
            << false << QVariantList() << false << 0 << QStringList{failed};
        // An answer of the wrong length is dropped as a whole: the result is 0 and not the leading
        // 1.
        QTest::newRow("brightness, two arguments")
            << false << QVariantList{1, 2} << false << 0 << QStringList{failed};
        // The failed call logs first, then the helper adds its own warning, and the caller gets 0.
        QTest::newRow("brightness refused")
            << false << QVariantList() << true << 0 << QStringList{refused, failed};
        QTest::newRow("maximum") << true << QVariantList{7500} << false << 7500 << QStringList();
        // A maximum of 0 is a valid answer and stays silent. Only the warning tells it from a
        // failed read, so callers that divide by the maximum must expect 0.
        QTest::newRow("maximum 0, no warning")
            << true << QVariantList{0} << false << 0 << QStringList();
        QTest::newRow("maximum, two arguments")
            << true << QVariantList{1, 2} << false << 0 << QStringList{failedMax};
        QTest::newRow("maximum refused")
            << true << QVariantList() << true << 0 << QStringList{refused, failedMax};
    }

    void brightnessReads()
    {
        QFETCH(bool, maximum);
        QFETCH(QVariantList, answer);
        QFETCH(bool, refused);
        QFETCH(int, value);
        QFETCH(QStringList, warnings);
        const QString method
            = maximum ? QStringLiteral("brightnessMax") : QStringLiteral("brightness");
        if (refused)
            m_power->setError(method, QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                QStringLiteral("gone"));
        else
            m_power->setReply(method, answer);
        // Rows share the fake, so earlier calls are dropped before the count below.
        m_power->clearCalls();

        LogCapture capture(QtWarningMsg);
        QCOMPARE(maximum ? m_helper->getBrightnessMax() : m_helper->getBrightness(), value);
        const QStringList logged = LogCapture::messages();
        // Equal sizes also keep logged.at(i) within range.
        QCOMPARE(logged.size(), warnings.size());
        for (int i = 0; i < warnings.size(); ++i)
            QVERIFY2(logged.at(i).startsWith(warnings.at(i)), qPrintable(logged.at(i)));
        // Counting by method name shows that each read sends one call of its own to the service
        // and that the two reads are not mixed up.
        QCOMPARE(m_power->calls(method).size(), 1);
        QCOMPARE(m_power->calls(method).constFirst().interface(), brightnessInterface);
    }

    void setBrightness()
    {
        m_power->clearCalls();
        m_helper->setBrightness(50);
        // The helper uses the silent variant of the call and passes the number on as it is, 50 as
        // one "i", with no scaling by the maximum.
        const QList<QDBusMessage> calls = m_power->calls(QStringLiteral("setBrightnessSilent"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst().signature(), QStringLiteral("i"));
        QCOMPARE(calls.constFirst().arguments(), QVariantList{50});
    }

    void desktopSignals_data()
    {
        QTest::addColumn<QString>("from"); // "power", "screensaver" or "stranger"
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QStringList>("expected");

        const QString saverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
        const QString saver = QStringLiteral("org.freedesktop.ScreenSaver");
        const QString active = QStringLiteral("ActiveChanged");
        // A single signal carries both states: true becomes systemLocked and false, in the next
        // row, systemUnLocked.
        QTest::newRow("screen saver on")
            << QStringLiteral("screensaver") << saverPath << saver << active << QVariantList{true}
            << QStringList{QStringLiteral("systemLocked")};
        QTest::newRow("screen saver off")
            << QStringLiteral("screensaver") << saverPath << saver << active << QVariantList{false}
            << QStringList{QStringLiteral("systemUnLocked")};
        // The same message from another connection is ignored, so this subscription is tied to the
        // service's bus name.
        QTest::newRow("screen saver on, from a stranger")
            << QStringLiteral("stranger") << saverPath << saver << active << QVariantList{true}
            << QStringList();

        const QString powerPath
            = QStringLiteral("/org/kde/Solid/PowerManagement/Actions/BrightnessControl");
        QTest::newRow("brightness changed")
            << QStringLiteral("power") << powerPath << brightnessInterface
            << QStringLiteral("brightnessChanged") << QVariantList{3000}
            << QStringList{QStringLiteral("systemBrightnessChanged")};
        // Repeats the 3000 of the row before on the same helper. A second notification is
        // expected, so the helper must not filter out unchanged values.
        QTest::newRow("brightness changed, same value")
            << QStringLiteral("power") << powerPath << brightnessInterface
            << QStringLiteral("brightnessChanged") << QVariantList{3000}
            << QStringList{QStringLiteral("systemBrightnessChanged")};

        using Changes = QHash<QString, QList<QByteArray>>;
        const QString kdeglobals = QStringLiteral("/kdeglobals");
        const QString notify = QStringLiteral("org.kde.kconfig.notify");
        const QString configChanged = QStringLiteral("ConfigChanged");
        // Unlike the subscriptions above, this one accepts any sender. The argument maps a
        // settings group to its changed keys. Two scale keys in one signal lead to one
        // notification, not two.
        QTest::newRow("scale factor changed, any sender")
            << QStringLiteral("stranger") << kdeglobals << notify << configChanged
            << QVariantList{QVariant::fromValue(Changes{{QStringLiteral("KScreen"),
                   {QByteArrayLiteral("ScaleFactor"), QByteArrayLiteral("ScreenScaleFactors")}}})}
            << QStringList{QStringLiteral("screenGeometryChanged")};
        // The right group with an unrelated key: the group alone is not enough.
        QTest::newRow("another KScreen key")
            << QStringLiteral("stranger") << kdeglobals << notify << configChanged
            << QVariantList{QVariant::fromValue(
                   Changes{{QStringLiteral("KScreen"), {QByteArrayLiteral("Other")}}})}
            << QStringList();
        // The right key under the wrong group: the key counts only inside KScreen.
        QTest::newRow("no KScreen group")
            << QStringLiteral("stranger") << kdeglobals << notify << configChanged
            << QVariantList{QVariant::fromValue(
                   Changes{{QStringLiteral("General"), {QByteArrayLiteral("ScaleFactor")}}})}
            << QStringList();
    }

    void desktopSignals()
    {
        QFETCH(QString, from);
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, name);
        QFETCH(QVariantList, arguments);
        QFETCH(QStringList, expected);

        // Made before the signal is sent, so that no notification slips past it.
        NotificationRecorder recorder;
        // Any other value in "from" falls through to the screen saver, so a new sender needs its
        // own branch here.
        if (from == QLatin1String("stranger"))
            QVERIFY(TestDBusService::emitSignalFromStranger(path, interface, name, arguments));
        else if (from == QLatin1String("power"))
            QVERIFY(m_power->emitSignal(interface, name, arguments, path));
        else
            QVERIFY(m_screenSaver->emitSignal(interface, name, arguments, path));
        // The screen saver going off comes after the row's signal and ends the wait.
        QVERIFY(m_screenSaver->emitSignal(QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("ActiveChanged"), {false}));
        // The row "screen saver off" expects this notification itself, so it waits for two. The
        // other rows wait for one.
        const QString barrier = QStringLiteral("systemUnLocked");
        QTRY_COMPARE_WITH_TIMEOUT(
            recorder.names.count(barrier), expected.count(barrier) + 1, 30000);
        // The whole list is compared in order. In rows that expect nothing, only the closing
        // systemUnLocked may appear, which proves that the row's signal was ignored.
        QCOMPARE(recorder.names, expected + QStringList{QStringLiteral("systemUnLocked")});
    }

    void outputRotation_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("empty callable: written back as read") << false;
        QTest::newRow("callable changes the configuration") << true;
    }

    void outputRotation()
    {
        QFETCH(bool, edit);
        m_kscreen->setReply(QStringLiteral("getConfig"), {kscreenConfig()});
        m_kscreen->clearCalls();
        // Stays empty when edit is false. Calling an empty std::function throws, so the helper has
        // to test it before use.
        std::function<void(QVariantHash &)> change;
        if (edit)
            change = [](QVariantHash &config) {
                config.insert(QStringLiteral("tabletModeEngaged"), true);
            };
        m_helper->setOutputRotation(change);

        const QList<QDBusMessage> calls = m_kscreen->calls(QStringLiteral("setConfig"));
        // The call is looked up without waiting, so setConfig must have arrived when
        // setOutputRotation returns.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst().signature(), QStringLiteral("a{sv}"));

        // The expected delivery: the same configuration sent once more by a plain client.
        QVariantMap expected = kscreenConfig();
        if (edit)
            expected.insert(QStringLiteral("tabletModeEngaged"), true);
        // Nested maps and lists arrive as QDBusArgument, which has no comparison by content, so
        // both deliveries are turned into lines of text first.
        const QStringList sent = describeEntries(calls.constFirst().arguments().constFirst());
        // The extra delivery goes to the same fake, but calls is a copy taken earlier and still
        // holds the helper's message first.
        QCOMPARE(sent, describeEntries(deliveredByPlainClient(m_kscreen.get(), expected)));
        // Equal texts could also come from two descriptions that both lost the nesting, so a
        // nested map has to be visible in the text.
        QVERIFY2(sent.join(QLatin1Char('\n')).contains(QLatin1String("a{sv}")),
            qPrintable(sent.join(QLatin1Char('\n'))));
    }

    void failedConfigReadWritesNothing()
    {
        m_kscreen->setError(QStringLiteral("getConfig"),
            QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), QStringLiteral("gone"));
        m_kscreen->clearCalls();
        LogCapture capture(QtWarningMsg);
        bool called = false;
        m_helper->setOutputRotation([&](QVariantHash &) { called = true; });
        QVERIFY(!called);
        // After a failed read there is no configuration to edit. Writing anyway would send KScreen
        // an empty or partial one.
        QCOMPARE(m_kscreen->calls(QStringLiteral("setConfig")).size(), 0);
        // Counts this one warning instead of comparing the full list, because the refused call
        // logs a general warning of its own.
        QCOMPARE(LogCapture::count(
                     QStringLiteral("[LvKdePlasmaDBusHelper] failed to get current config")),
            1);
    }
};

LV_SESSION_BUS_TEST_MAIN(TestLvKdePlasmaDBusHelper)

#include "tst_lvkdeplasmadbushelper.moc"
