/*
 * Exercises how the brightness module reads, follows, writes and reapplies a value, with the D-Bus
 * session and the monitors under the test's control. main() prepares the bus and the environment,
 * initTestCase() detects the monitors once, and each test row then opens a fresh model and module
 * on one of them. A row scripts the fake service, runs the module's work through the model's
 * dispatch queue and processes pending events. It then compares the module's value, the stored
 * setting, the change signals and the calls the service recorded. The service object is shared
 * between rows, so its answer and its call list have to be set again before each one.
 */
#include "dbustesting.h"
#include "kxtesting.h"
#include "lvbrightness.h"
#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "platformtesting.h"
#include "xdispatch.h"

#include "monitormanager.h"

#include <QDBusVariant>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// The picture module of monitors the library does not serve, on simulated monitors (eDP-1, the
// built-in panel; DP-3, an external one), against a fake GNOME power service on a private bus:
// only the panel's brightness goes through the desktop.
namespace {

// Picks the brightness writes out of the recorded Set calls and names the interface in the
// announced property change.
const QString screenInterface = QStringLiteral("org.gnome.SettingsDaemon.Power.Screen");
// Has to match the key the module itself uses, because the tests seed and check the setting
// directly through the model.
const QString storedKey = QStringLiteral("Brightness/Unsupported/displayBrightness");

// With Fails the service stays on the bus but Get returns an error; with Absent the service object
// is destroyed.
enum Service { Answers, Fails, Absent };

} // namespace

// Lets QTest carry the enum in data columns. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Service)

class TestLvBrightnessPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void syncAtBeginning_data();
    void syncAtBeginning();
    void desktopChange();
    void write_data();
    void write();
    void applyValues_data();
    void applyValues();

private:
    // The model of the simulated monitor on `connector` with only the picture module, its
    // settings loaded.
    bool open(const QString &connector);
    // The brightness values the fake service was asked to set, in order.
    QList<int> desktopWrites() const;
    void setService(Service service, int brightness);

    // Null after a row that asked for Absent, until init() creates it again.
    std::unique_ptr<TestDBusService> m_power;
    QList<MonitorInfoPtr> m_monitors;
    std::unique_ptr<LvMonitorModel> m_model;
    // Created on m_model and not deleted here; cleanup() clears it before the model goes away.
    LvBrightness *m_brightness = nullptr;
};

void TestLvBrightnessPanel::initTestCase()
{
    // The default QSettings store is chosen by these two names, so the clear() in init() empties
    // only this test's settings.
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("lvbrightness_panel"));
    m_power = PlatformTesting::gnomePowerService();
    QVERIFY(m_power->isValid());
    // This process is on GNOME (see main()).
    LvPlatform::init();
    // Needed for detection only; the handlers copied into m_monitors are what the tests use
    // afterwards.
    MonitorManager manager;
    manager.updateMonitorModel();
    m_monitors = manager.getMonitorHandlers();
    QCOMPARE(m_monitors.size(), 2);
}

// Runs before each data row, so no row sees settings or service answers left by the one before.
void TestLvBrightnessPanel::init()
{
    QSettings().clear();
    if (!m_power)
        m_power = PlatformTesting::gnomePowerService();
    QVERIFY(m_power->isValid());
    setService(Answers, 0);
}

void TestLvBrightnessPanel::cleanup()
{
    m_brightness = nullptr;
    m_model.reset();
}

// Also returns false when the library does support the monitor, so a row stops at its QVERIFY
// instead of testing the wrong kind of model.
bool TestLvBrightnessPanel::open(const QString &connector)
{
    for (const MonitorInfoPtr &info : std::as_const(m_monitors)) {
        if (info->osMonitorID() != connector)
            continue;
        m_model = std::make_unique<LvMonitorModel>(nullptr, info);
        m_brightness = new LvBrightness(m_model.get());
        m_brightness->loadSettings();
        return !m_model->isModelSupported();
    }
    return false;
}

// Set carries interface, property and value, with the value wrapped in a D-Bus variant. Calls with
// another argument count or interface are skipped; the property name is not compared.
QList<int> TestLvBrightnessPanel::desktopWrites() const
{
    QList<int> values;
    const QList<QDBusMessage> calls = m_power->calls(QStringLiteral("Set"));
    for (const QDBusMessage &call : calls) {
        const QVariantList arguments = call.arguments();
        if (arguments.size() == 3 && arguments.at(0).toString() == screenInterface)
            values.append(arguments.at(2).value<QDBusVariant>().variant().toInt());
    }
    return values;
}

// The brightness counts only for Answers. The recorded calls are cleared last, so later checks see
// only what happens after this point.
void TestLvBrightnessPanel::setService(Service service, int brightness)
{
    if (service == Absent) {
        m_power.reset();
        // m_power is null now, so the clearCalls() below must not be reached.
        return;
    }
    if (service == Fails) {
        m_power->setError(QStringLiteral("Get"),
            QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no backlight"));
    } else {
        // Properties.Get returns its value inside a variant, hence the QDBusVariant around the
        // number.
        m_power->setReply(
            QStringLiteral("Get"), {QVariant::fromValue(QDBusVariant(QVariant(brightness)))});
    }
    m_power->clearCalls();
}

void TestLvBrightnessPanel::syncAtBeginning_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<Service>("service");
    QTest::addColumn<int>("desktop"); // what the service answers
    QTest::addColumn<QVariant>("storedBefore");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<QVariant>("storedAfter");
    QTest::addColumn<int>("changes");

    const QString panel = QStringLiteral("eDP-1");
    QTest::newRow("panel reads the desktop")
        << panel << Answers << 57 << QVariant(30) << 57 << QVariant(57) << 1;
    QTest::newRow("panel at the stored value: no change")
        << panel << Answers << 30 << QVariant(30) << 30 << QVariant(30) << 0;
    // Zero is a real reading, unlike a failed one: the stored 30 becomes 0 with one change signal.
    QTest::newRow("panel dark on the desktop")
        << panel << Answers << 0 << QVariant(30) << 0 << QVariant(0) << 1;
    QTest::newRow("service fails: no reading")
        << panel << Fails << 0 << QVariant(30) << 30 << QVariant(30) << 0;
    QTest::newRow("no service on the bus: no reading")
        << panel << Absent << 0 << QVariant(30) << 30 << QVariant(30) << 0;
    // An invalid QVariant stands for a missing key, so the sync must not create one holding the
    // default 0.
    QTest::newRow("no service, nothing stored: nothing stored")
        << panel << Absent << 0 << QVariant() << 0 << QVariant() << 0;
    QTest::newRow("external monitor: the desktop is not asked")
        << QStringLiteral("DP-3") << Answers << 57 << QVariant(30) << 30 << QVariant(30) << 0;
}

void TestLvBrightnessPanel::syncAtBeginning()
{
    QFETCH(QString, connector);
    QFETCH(Service, service);
    QFETCH(int, desktop);
    QFETCH(QVariant, storedBefore);
    QFETCH(int, brightness);
    QFETCH(QVariant, storedAfter);
    QFETCH(int, changes);

    QVERIFY(open(connector));
    // open() loaded empty settings, so the seeded value needs a second load before the module
    // shows it.
    if (storedBefore.isValid()) {
        m_model->setMonitorSetting(storedKey, storedBefore);
        m_brightness->loadSettings();
        QCOMPARE(m_brightness->displayBrightness(), storedBefore.toInt());
    }
    setService(service, desktop);
    // Created after the seeding, so only changes made by the sync are counted.
    QSignalSpy changed(m_brightness, &LvBrightness::displayBrightnessChanged);
    // On the monitor's queue, as the model's initial sync runs it.
    m_model->dispatch()->sync(nullptr, [this] { m_brightness->syncAtBeginning(); });
    QCoreApplication::processEvents();

    QCOMPARE(m_brightness->displayBrightness(), brightness);
    QCOMPARE(m_model->hasMonitorSetting(storedKey), storedAfter.isValid());
    QCOMPARE(m_model->monitorSetting(storedKey), storedAfter);
    QCOMPARE(changed.count(), changes);
    if (changes)
        QCOMPARE(changed.constFirst().constFirst().toBool(), false);
    const bool panel = connector == QLatin1String("eDP-1");
    // Only a panel whose desktop answers can be set.
    QCOMPARE(m_brightness->systemBrightnessAvailable(), panel && service == Answers);
    // The panel must have been read at least once, the external monitor not at all. A row without
    // a service has no call list to check.
    if (m_power)
        QCOMPARE(m_power->calls(QStringLiteral("Get")).isEmpty(), !panel);
}

// Nothing calls syncAtBeginning() here, so the module has to follow the desktop from open() alone.
void TestLvBrightnessPanel::desktopChange()
{
    QVERIFY(open(QStringLiteral("eDP-1")));
    QSignalSpy changed(m_brightness, &LvBrightness::displayBrightnessChanged);
    // PropertiesChanged takes the interface, the changed properties with their values, and the
    // list of invalidated names.
    const auto announce = [this](int brightness) {
        return m_power->emitSignal(QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"),
            {screenInterface, QVariantMap{{QStringLiteral("Brightness"), brightness}},
                QStringList()});
    };

    // Changed with the keyboard's keys: the module follows and stores it.
    setService(Answers, 44);
    // QTest fails the test if an expected message never arrives, so this also checks that the line
    // is logged.
    QTest::ignoreMessage(QtInfoMsg, "[LvBrightness] sync system brightness changed: 44");
    QVERIFY(announce(44));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 30000);
    QCOMPARE(m_brightness->displayBrightness(), 44);
    QCOMPARE(m_model->monitorSetting(storedKey), QVariant(44));
    QCOMPARE(changed.constFirst().constFirst().toBool(), false);

    // The service fails the read that follows a change: the value stays.
    setService(Fails, 0);
    // The signal says 0 while Get fails. A module that took its value from the signal would drop
    // from 44 to 0 and fail the checks below.
    QVERIFY(announce(0));
    // Waiting for the Get proves the announcement was handled; otherwise the unchanged values
    // could be compared before it arrived.
    QTRY_VERIFY_WITH_TIMEOUT(!m_power->calls(QStringLiteral("Get")).isEmpty(), 30000);
    QCoreApplication::processEvents();
    QCOMPARE(m_brightness->displayBrightness(), 44);
    QCOMPARE(m_model->monitorSetting(storedKey), QVariant(44));
    QCOMPARE(changed.count(), 1);
}

void TestLvBrightnessPanel::write_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<Service>("service");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<bool>("byUser");
    // The values expected in Set calls. Its size, 0 or 1, is also the expected number of change
    // signals.
    QTest::addColumn<QList<int>>("desktop");
    QTest::addColumn<QVariant>("stored");

    const QString panel = QStringLiteral("eDP-1");
    QTest::newRow("panel, from QML")
        << panel << Answers << 70 << true << true << QList<int>{70} << QVariant(70);
    QTest::newRow("panel, brightness sync step")
        << panel << Answers << 35 << false << false << QList<int>{35} << QVariant(35);
    // The limit applies before sending and storing: 150 reaches both the desktop and the settings
    // as 100.
    QTest::newRow("panel, 150 clamped")
        << panel << Answers << 150 << true << true << QList<int>{100} << QVariant(100);
    QTest::newRow("panel without a backlight: nothing asked, nothing kept")
        << panel << Fails << 50 << true << true << QList<int>{} << QVariant();
    QTest::newRow("external monitor leaves the panel alone")
        << QStringLiteral("DP-3") << Answers << 70 << true << true << QList<int>{} << QVariant();
    QTest::newRow("external monitor, unqueued")
        << QStringLiteral("DP-3") << Answers << 35 << false << false << QList<int>{} << QVariant();
}

// The rows need a service object on the bus, since m_power is used without a null check.
void TestLvBrightnessPanel::write()
{
    QFETCH(QString, connector);
    QFETCH(Service, service);
    QFETCH(int, value);
    QFETCH(bool, queued);
    QFETCH(bool, byUser);
    QFETCH(QList<int>, desktop);
    QFETCH(QVariant, stored);

    QVERIFY(open(connector));
    // The first read tells whether the desktop can set the panel's brightness.
    setService(service, 0);
    m_model->dispatch()->sync(nullptr, [this] { m_brightness->syncAtBeginning(); });
    QCoreApplication::processEvents();
    m_power->clearCalls();
    QSignalSpy changed(m_brightness, &LvBrightness::displayBrightnessChanged);
    if (!desktop.isEmpty()) {
        const QByteArray log
            = "[LvBrightness] set system brightness: " + QByteArray::number(desktop.constFirst());
        QTest::ignoreMessage(QtInfoMsg, log.constData());
    }
    m_brightness->setDisplayBrightness(value, false, queued, byUser);
    // An empty job serves as a barrier: a queued write has to finish before the results are
    // compared.
    m_model->dispatch()->sync(nullptr, {});
    QCoreApplication::processEvents();

    QCOMPARE(desktopWrites(), desktop);
    QCOMPARE(m_model->monitorSetting(storedKey), stored);
    // An invalid QVariant converts to 0, so a refused write of 50 must leave the module at 0.
    QCOMPARE(m_brightness->displayBrightness(), stored.toInt());
    QCOMPARE(changed.count(), desktop.size());
    if (!desktop.isEmpty())
        QCOMPARE(changed.constFirst().constFirst().toBool(), byUser);

    // The same value again: the desktop is not asked twice.
    m_brightness->setDisplayBrightness(value, false, queued, byUser);
    m_model->dispatch()->sync(nullptr, {});
    // The list covers both calls, so a repeated write would show as {70, 70} instead of {70}.
    QCOMPARE(desktopWrites(), desktop);
}

void TestLvBrightnessPanel::applyValues_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QList<int>>("desktop");
    QTest::newRow("panel: the stored brightness goes back")
        << QStringLiteral("eDP-1") << QList<int>{62};
    QTest::newRow("external monitor: nothing") << QStringLiteral("DP-3") << QList<int>{};
}

// Both monitors load 62, but only the panel sends it. Its row also expects one change signal,
// although the value stays 62.
void TestLvBrightnessPanel::applyValues()
{
    QFETCH(QString, connector);
    QFETCH(QList<int>, desktop);
    QVERIFY(open(connector));
    m_model->setMonitorSetting(storedKey, 62);
    m_brightness->loadSettings();
    QCOMPARE(m_brightness->displayBrightness(), 62);
    QSignalSpy changed(m_brightness, &LvBrightness::displayBrightnessChanged);
    if (!desktop.isEmpty())
        QTest::ignoreMessage(QtInfoMsg, "[LvBrightness] apply system brightness: 62");
    m_model->dispatch()->sync(nullptr, [this] { m_brightness->applyValues(); });
    QCoreApplication::processEvents();
    QCOMPARE(desktopWrites(), desktop);
    QCOMPARE(changed.count(), desktop.size());
}

// The order matters: the bus and the environment variables must be in place before the application
// and the platform code look at them. Declared first, the bus is also destroyed last, after the
// test object that holds the fake service.
int main(int argc, char *argv[])
{
    TestSessionBus bus;
    if (!bus.start())
        return 1;
    // A colon-separated list in which GNOME is one entry. It has to be set before initTestCase()
    // calls LvPlatform::init().
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    useSimulatedMonitors(PANEL_SIM_FILE);
    // LvPlatform::init's sound client finds no server and gives up at once.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    QGuiApplication application(argc, argv);
    TestLvBrightnessPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvbrightness_panel.moc"
