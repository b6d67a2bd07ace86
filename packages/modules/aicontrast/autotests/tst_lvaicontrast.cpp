#include "lvaicontrast.h"

#include "eyecaretesting.h"
#include "lvvcpnode.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using Rig = EyeCareRig<LvAiContrast>;

namespace {

QVariant storedState(const Rig &r)
{
    return QSettings().value(r.settingKey(QStringLiteral("state")));
}

} // namespace

// The AI-contrast module on the series' simulated monitors (KX53N on DP-2, KX51N without the
// feature on DP-1): VCP 0xF3 on the wire, the colour-mode gate from the model schema, no
// analytics at all.
class TestLvAiContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void schema_data();
    void schema();
    void colorModeGate_data();
    void colorModeGate();
    void colorModeChangeReadsAtOnce();
    void reads_data();
    void reads();
    void writes();
    void applyValues();
    void writersDuringSync();
    void seriesModelInitialSync();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvAiContrast::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvAiContrastTest"), m_analytics));
}

void TestLvAiContrast::init()
{
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvAiContrast::cleanup()
{
    // The module reports nothing, whatever happened; the model reports its colour modes.
    const QString colorMode = LvDataCollection::actionString(LvDataCollection::ACT_COLOR_MODE);
    QStringList events = takeEvents(m_analytics);
    events.removeIf(
        [&colorMode](const QString &event) { return event.startsWith(colorMode + u'|'); });
    QCOMPARE(events, QStringList());
}

void TestLvAiContrast::schema_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("ext"); // a fixture in place of the model's extension
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("nameType");

    QTest::newRow("KX53N: LocalContrast")
        << QStringLiteral("DP-2") << QString() << true << int(LvAiContrast::NameLocalContrast);
    QTest::newRow("KX57PW: LocalContrast")
        << QStringLiteral("DP-5") << QString() << true << int(LvAiContrast::NameLocalContrast);
    QTest::newRow("KX51N: no row, the default name")
        << QStringLiteral("DP-1") << QString() << false << int(LvAiContrast::NameAiContrast);
    QTest::newRow("localcontrast in lower case: the default name")
        << QStringLiteral("DP-2") << QStringLiteral("lowercase_type_ext.xml") << true
        << int(LvAiContrast::NameAiContrast);
}

void TestLvAiContrast::schema()
{
    QFETCH(QString, connector);
    QFETCH(QString, ext);
    QFETCH(bool, enabled);
    QFETCH(int, nameType);

    QSettings().setValue(
        QStringLiteral("%1/%2/AiContrast/state")
            .arg(m_sims->info(connector)->modelName(), m_sims->info(connector)->serialNumber()),
        true);
    Rig r(*m_sims, connector, ext.isEmpty() ? QByteArray() : fixture(ext));
    QCOMPARE(r.module->property("aiContrastEnable").toBool(), enabled);
    QCOMPARE(r.module->property("displayNameType").toInt(), nameType);
    // Loaded with the feature only; without it nothing is read or applied.
    QCOMPARE(r.module->state(), enabled);
    QVERIFY(r.selectColorMode(QStringLiteral("Cinema")));
    r.clearWire();
    QCOMPARE(r.sync(), enabled);
    if (!enabled) {
        r.module->applyValues();
        QCOMPARE(r.wire(), QString());
    }
}

// The periodic reader asks the current colour mode's schema row.
void TestLvAiContrast::colorModeGate_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("colorMode");
    QTest::addColumn<QString>("wire");

    QTest::newRow("KX53N sRGB does not allow it") << QStringLiteral("DP-2") << "sRGB"
                                                  << "";
    QTest::newRow("KX53N HDR does not allow it") << QStringLiteral("DP-2") << "HDR"
                                                 << "";
    QTest::newRow("KX53N Cinema allows it") << QStringLiteral("DP-2") << "Cinema"
                                            << "rf3=0/2";
    QTest::newRow("KX57PW sRGB does not allow it") << QStringLiteral("DP-5") << "sRGB"
                                                   << "";
    QTest::newRow("KX57PW Game allows it") << QStringLiteral("DP-5") << "Game"
                                           << "rf3=0/2";
}

void TestLvAiContrast::colorModeGate()
{
    QFETCH(QString, connector);
    QFETCH(QString, colorMode);
    QFETCH(QString, wire);

    Rig r(*m_sims, connector);
    QVERIFY(r.selectColorMode(colorMode));
    r.clearWire();
    std::unique_ptr<LvSyncTasks> batch(r.module->syncPeriodically());
    QCOMPARE(batch != nullptr, !wire.isEmpty());
    if (batch) {
        QCOMPARE(batch->name(), QStringLiteral("LvAiContrast"));
        r.model->dispatch()->post(nullptr, QString(), [&batch] { batch->start(); });
        r.settle();
    }
    QCOMPARE(r.wire(), wire);
}

// Leaving sRGB re-reads the monitor at once, before any periodic cycle (none runs here).
void TestLvAiContrast::colorModeChangeReadsAtOnce()
{
    const QString connector = QStringLiteral("DP-2");
    m_sims->monitor(connector)->setValue(0xF3, 1);
    Rig r(*m_sims, connector);
    QVERIFY(r.selectColorMode(QStringLiteral("sRGB")));
    // Selecting sRGB re-read the module too, and its gate kept the monitor unread.
    QCOMPARE(r.wire(), QStringLiteral("wdc=10"));
    QVERIFY(!r.module->state());

    QSignalSpy changed(r.module, &LvAiContrast::stateChanged);
    r.clearWire();
    QVERIFY(r.selectColorMode(QStringLiteral("Game")));
    QCOMPARE(r.wire(), QStringLiteral("wdc=40 rf3=1/2"));
    QVERIFY(r.module->state());
    QCOMPARE(changed.count(), 1);
}

void TestLvAiContrast::reads_data()
{
    QTest::addColumn<bool>("stored"); // the state stored and loaded before the read
    QTest::addColumn<int>("monitor"); // VCP 0xF3; -1: the read fails
    QTest::addColumn<bool>("state");
    QTest::addColumn<int>("signals");
    QTest::addColumn<QVariant>("storedAfter");

    QTest::newRow("1 reads as on") << false << 1 << true << 1 << QVariant(true);
    QTest::newRow("0 on an on state: off") << true << 0 << false << 1 << QVariant(false);
    QTest::newRow("2 reads as off") << true << 2 << false << 1 << QVariant(false);
    QTest::newRow("2 on an off state: nothing") << false << 2 << false << 0 << QVariant();
    QTest::newRow("the held state: nothing stored") << true << 1 << true << 0 << QVariant(true);
    QTest::newRow("a failed read: nothing") << true << -1 << true << 0 << QVariant(true);
}

void TestLvAiContrast::reads()
{
    QFETCH(bool, stored);
    QFETCH(int, monitor);
    QFETCH(bool, state);
    QFETCH(int, signals);
    QFETCH(QVariant, storedAfter);

    const QString connector = QStringLiteral("DP-5");
    const MonitorInfoPtr info = m_sims->info(connector);
    if (stored) {
        QSettings().setValue(
            QStringLiteral("%1/%2/AiContrast/state").arg(info->modelName(), info->serialNumber()),
            true);
    }
    // The monitor agrees with the stored state until the row's value comes.
    m_sims->monitor(connector)->setValue(0xF3, stored ? 1 : 0);
    Rig r(*m_sims, connector);
    QVERIFY(r.selectColorMode(QStringLiteral("Cinema")));
    if (monitor < 0)
        r.sim->failNext(0xF3, false, 1);
    else
        r.sim->setValue(0xF3, monitor);
    QSignalSpy changed(r.module, &LvAiContrast::stateChanged);
    QVERIFY(r.sync());
    QCOMPARE(r.module->state(), state);
    QCOMPARE(changed.count(), signals);
    QCOMPARE(storedState(r), storedAfter);
}

void TestLvAiContrast::writes()
{
    const QString connector = QStringLiteral("DP-2");
    Rig r(*m_sims, connector);
    QVERIFY(r.selectColorMode(QStringLiteral("Cinema")));
    QSignalSpy changed(r.module, &LvAiContrast::stateChanged);
    r.clearWire();

    // Refused: the state stays off, signalled so that a view snaps back.
    r.sim->failNext(0xF3, true, 1);
    r.module->setProperty("state", true);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("wf3!"));
    QVERIFY(!r.module->state());
    QCOMPARE(changed.count(), 1);

    // Taken: on and signalled, the stored state untouched.
    r.clearWire();
    r.module->setProperty("state", true);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("wf3=1"));
    QVERIFY(r.module->state());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(storedState(r), QVariant());

    // The held state queues nothing.
    r.clearWire();
    r.module->setState(true);
    r.settle();
    QCOMPARE(r.wire(), QString());

    // A read that agrees stores nothing; one that differs stores what it found.
    QVERIFY(r.sync());
    QCOMPARE(storedState(r), QVariant());
    r.sim->setValue(0xF3, 0);
    QVERIFY(r.sync());
    QVERIFY(!r.module->state());
    QCOMPARE(storedState(r), QVariant(false));
    QCOMPARE(changed.count(), 3);
}

// Applied after a restore whatever the colour mode allows.
void TestLvAiContrast::applyValues()
{
    const QString connector = QStringLiteral("DP-2");
    Rig r(*m_sims, connector);
    QVERIFY(r.selectColorMode(QStringLiteral("sRGB")));
    QSettings().setValue(r.settingKey(QStringLiteral("state")), true);
    r.module->loadSettings();
    QVERIFY(r.module->state());
    QSignalSpy changed(r.module, &LvAiContrast::stateChanged);
    r.clearWire();
    r.model->dispatch()->post(nullptr, QString(), [&r] { r.module->applyValues(); });
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("wf3=1"));
    QCOMPARE(changed.count(), 1);
}

// QML switches on the main thread while the periodic reader runs on the monitor's queue; run
// under ThreadSanitizer too. Every write is taken, so the module ends with what the monitor has.
void TestLvAiContrast::writersDuringSync()
{
    const QString connector = QStringLiteral("DP-5");
    Rig r(*m_sims, connector);
    QVERIFY(r.selectColorMode(QStringLiteral("Cinema")));
    r.startSyncLoop();
    for (int i = 0; i < 300; ++i) {
        r.module->setState(i % 2 == 0);
        QVERIFY(r.module->property("state").isValid());
        if (i % 50 == 0)
            QTest::qWait(1);
    }
    QTRY_VERIFY(r.loopPasses > 10);
    r.stopSyncLoop();
    QCOMPARE(int(r.module->state()), m_sims->monitor(connector)->value(0xF3));
}

// The series' own model reads the state in its initial sync (the monitor's colour mode allows
// it) and re-reads it when the colour mode changes.
void TestLvAiContrast::seriesModelInitialSync()
{
    const QString connector = QStringLiteral("DP-5");
    m_sims->monitor(connector)->setValue(0xF3, 1);
    const std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, connector);
    QVERIFY(monitor);
    QObject *module = monitor->property("aiContrast").value<QObject *>();
    QVERIFY(module);
    QCOMPARE(module->property("state"), QVariant(true));

    m_sims->monitor(connector)->setValue(0xF3, 0);
    monitor->setColorMode(monitor->getColorModeByName(QStringLiteral("Game")));
    QTRY_COMPARE(module->property("state"), QVariant(false));
    // The other modules of the series report their first launch; this one has no action to
    // report under, which the other tests check.
    takeEvents(m_analytics);
}

QTEST_GUILESS_MAIN(TestLvAiContrast)
#include "tst_lvaicontrast.moc"
