// The multi-monitor sync control over series models made by the package plug-in on simulated
// monitors: DP-1 and DP-2 are KX53N of sync group "A", DP-3 a KX57P of group "B" (fixture
// extensions of the shipped schemas); the monitors' wires show what reaches each one.
#include "lvmultimonitorsynccontrol.h"

#include "featuretesting.h"
#include "lvmonitormodel.h"
#include "lvmultimonitorsync.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Each test makes its own control as a local, so the control is gone before cleanup() releases the
// simulated monitors. init() runs before every test function and every data row, which gives each
// of them empty settings and fresh models.
class TestLvMultiMonitorSyncControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void construction_data();
    void construction();
    void base_data();
    void base();
    void following();
    void baseMoved();
    void switchingOff();
    void listedMonitorDeleted();

private:
    // Fetches the model's sync object through the property system. value() yields null if the
    // property is absent or of another type, and the callers use the result unchecked, so pass
    // only models of a series that has this module.
    static LvMultiMonitorSync *syncModule(LvMonitorModel *model)
    {
        return model->property("multiMonitorSync").value<LvMultiMonitorSync *>();
    }
    // Opens QSettings anew on each call, so the answer is what was stored and not what a control
    // remembers. A missing key also reads as false.
    static bool storedState()
    {
        return QSettings().value(QStringLiteral("multiMonitorSyncControl/state")).toBool();
    }
    // DP-1, DP-2 and DP-3 registered with `control`, DP-1 its base; empty when one cannot be made.
    QList<LvMonitorModel *> setUp(LvMultiMonitorSyncControl &control)
    {
        const QList<LvMonitorModel *> models = m_sims->open(
            QStringList{QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3")});
        control.registerSupported(models);
        // value(0) gives null for an empty list where an index would assert, so a failed open()
        // still returns to the test. Callers must check the list for emptiness before they index
        // it.
        control.setBaseMonitorModel(models.value(0));
        return models;
    }
    // The writes that reached DP-1, DP-2 and DP-3 since the last call, once the queues ran.
    QString wires()
    {
        // The writes are queued, so reading them before the queues have run would miss some. If
        // they do not finish, the returned text matches no expectation and names the cause in the
        // failure message.
        if (!m_sims->settle())
            return QStringLiteral("queues stuck");
        // A monitor without writes keeps its prefix, which makes silence visible: one write to
        // DP-1 alone reads "DP-1:w12=60|DP-2:|DP-3:". Several writes to one monitor are separated
        // by spaces.
        QStringList out;
        for (const char *connector : {"DP-1", "DP-2", "DP-3"}) {
            out << QLatin1String(connector) + u':'
                    + m_sims->writes(QLatin1String(connector)).join(u' ');
        }
        return out.join(u'|');
    }
    // Sets the value on the object behind the "brightness" property. The result of setProperty()
    // is dropped; the tests judge the effect by wires().
    static void setContrast(LvMonitorModel *model, int value)
    {
        model->property("brightness").value<QObject *>()->setProperty("displayContrast", value);
    }

    // Made in init() and released in cleanup(). Tests hold only raw pointers to its models.
    std::unique_ptr<SimModels> m_sims;
};

void TestLvMultiMonitorSyncControl::initTestCase()
{
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LV_TEST_DATA_DIR", LV_APP_TEST_DATA);
    // A QSettings made without arguments finds its storage by these two names, so they must be set
    // before the first one is used.
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("lvmultimonitorsynccontrol"));
    QStandardPaths::setTestModeEnabled(true);
    // A failure in initTestCase() makes Qt Test skip the test functions, so a missing plug-in is
    // reported once here and not in each test.
    QVERIFY(SimModels::package());
}

void TestLvMultiMonitorSyncControl::init()
{
    // Tests such as following() leave a stored "on" behind. Without clearing, the next control
    // would start switched on and the "nothing stored" row would fail.
    clearSettings();
    m_sims = std::make_unique<SimModels>(QStringLiteral("monitors_sync_groups.json"));
}

void TestLvMultiMonitorSyncControl::cleanup()
{
    m_sims.reset();
}

void TestLvMultiMonitorSyncControl::construction_data()
{
    // A QVariant column can hold an invalid value, which stands for "write no key at all" and
    // differs from a stored false.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("state");

    QTest::newRow("nothing stored: off") << QVariant() << false;
    QTest::newRow("stored on") << QVariant(true) << true;
    QTest::newRow("stored off") << QVariant(false) << false;
}

void TestLvMultiMonitorSyncControl::construction()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, state);
    // Has to happen before the control is made, because the constructor reads the stored state; no
    // later call loads it.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("multiMonitorSyncControl/state"), stored);
    LvMultiMonitorSyncControl control;
    QCOMPARE(control.state(), state);
    // State and enabled are independent: with "stored on" the state is true while enabled stays
    // false, as no base and no partners are known yet.
    QVERIFY(!control.enabled());
    QVERIFY(control.availableMonitorList().isEmpty());
    QVERIFY(!control.baseMonitorModel());
}

void TestLvMultiMonitorSyncControl::base_data()
{
    QTest::addColumn<QStringList>("monitors");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("supported");
    // The partners expected for the base: supported monitors of its sync group, without the base
    // itself.
    QTest::addColumn<QStringList>("available");

    const QStringList all{QStringLiteral("DP-1"), QStringLiteral("DP-2"), QStringLiteral("DP-3")};
    QTest::newRow("first of group A: the second available")
        << all << QStringLiteral("DP-1") << all << QStringList{QStringLiteral("DP-2")};
    QTest::newRow("second of group A: the first available")
        << all << QStringLiteral("DP-2") << all << QStringList{QStringLiteral("DP-1")};
    QTest::newRow("group B alone: none") << all << QStringLiteral("DP-3") << all << QStringList();
    QTest::newRow("a single monitor: none")
        << QStringList{QStringLiteral("DP-1")} << QStringLiteral("DP-1")
        << QStringList{QStringLiteral("DP-1")} << QStringList();
    // Two monitors of one group are registered here, yet the list stays empty because the base
    // does not belong to them.
    QTest::newRow("built-in package base: unsupported, none available")
        << QStringList{QStringLiteral("built-in"), QStringLiteral("DP-1"), QStringLiteral("DP-2")}
        << QStringLiteral("built-in") << QStringList{QStringLiteral("DP-1"), QStringLiteral("DP-2")}
        << QStringList();
}

void TestLvMultiMonitorSyncControl::base()
{
    QFETCH(QStringList, monitors);
    QFETCH(QString, base);
    QFETCH(QStringList, supported);
    QFETCH(QStringList, available);

    const QList<LvMonitorModel *> models = m_sims->open(monitors);
    QVERIFY(!models.isEmpty());
    // Switched on before: a base without partners switches it off and stores that.
    QSettings().setValue(QStringLiteral("multiMonitorSyncControl/state"), true);
    LvMultiMonitorSyncControl control;
    control.registerSupported(models);
    QCOMPARE(SimModels::connectors(control.supportedMonitors()), supported);

    // The spies start after registration, so the counts below cover setBaseMonitorModel() alone.
    QSignalSpy enabled(&control, &LvMultiMonitorSyncControl::enabledChanged);
    QSignalSpy state(&control, &LvMultiMonitorSyncControl::stateChanged);
    control.setBaseMonitorModel(m_sims->model(base));
    QCOMPARE(SimModels::connectors(control.availableMonitorList()), available);
    QCOMPARE(control.enabled(), !available.isEmpty());
    // With base DP-1 the list is {DP-2}: enabled changes once and the state stays on without a
    // signal. With base DP-3 the list is empty: enabled stays false without a signal, while the
    // state drops from on to off once.
    QCOMPARE(enabled.count(), available.isEmpty() ? 0 : 1);
    QCOMPARE(control.state(), !available.isEmpty());
    QCOMPARE(state.count(), available.isEmpty() ? 1 : 0);
    QCOMPARE(storedState(), !available.isEmpty());
    // Since the state was already on, setting the base is enough to make each partner follow it;
    // no further setState() is needed.
    for (const QString &connector : available)
        QCOMPARE(syncModule(m_sims->model(connector))->targetModel(), m_sims->model(base));
}

void TestLvMultiMonitorSyncControl::following()
{
    LvMultiMonitorSyncControl control;
    const QList<LvMonitorModel *> models = setUp(control);
    QVERIFY(!models.isEmpty());
    QVERIFY(control.enabled());
    QVERIFY(!control.state());

    // Off: the second does not follow.
    setContrast(models[0], 60);
    QCOMPARE(wires(), QStringLiteral("DP-1:w12=60|DP-2:|DP-3:"));

    control.setState(true);
    QVERIFY(storedState());
    // wires() reports only what came since its last call, so the earlier 60 is absent. DP-2
    // receives just the 70, which shows that switching on sends nothing by itself; only a later
    // change of the base does.
    setContrast(models[0], 70);
    QCOMPARE(wires(), QStringLiteral("DP-1:w12=70|DP-2:w12=70|DP-3:"));
}

void TestLvMultiMonitorSyncControl::baseMoved()
{
    LvMultiMonitorSyncControl control;
    const QList<LvMonitorModel *> models = setUp(control);
    QVERIFY(!models.isEmpty());
    control.setState(true);
    QCOMPARE(syncModule(models[1])->targetModel(), models[0]);

    // Each list signal with who follows whom at that moment.
    QStringList seen;
    // Reads the targets live, so a call from inside a signal handler records the state at that
    // very moment. A monitor that follows nobody gives "-".
    const auto targets = [&] {
        QStringList out;
        for (LvMonitorModel *model : models) {
            LvMonitorModel *target = syncModule(model)->targetModel();
            out << (target ? target->handler()->osMonitorID() : QStringLiteral("-"));
        }
        return out.join(u',');
    };
    connect(&control, &LvMultiMonitorSyncControl::availableMonitorListChanged, this, [&] {
        seen << SimModels::connectors(control.availableMonitorList()).join(u',') + u'|' + targets();
    });
    control.setBaseMonitorModel(models[1]);
    // The move takes two steps. First the list is emptied and every target cleared, giving
    // "|-,-,-"; then DP-1 is listed and follows DP-2. In neither signal do the two monitors follow
    // each other.
    QCOMPARE(seen, QStringList({QStringLiteral("|-,-,-"), QStringLiteral("DP-1|DP-2,-,-")}));
    QVERIFY(control.enabled());

    setContrast(models[1], 65);
    QCOMPARE(wires(), QStringLiteral("DP-1:w12=65|DP-2:w12=65|DP-3:"));
}

void TestLvMultiMonitorSyncControl::switchingOff()
{
    LvMultiMonitorSyncControl control;
    const QList<LvMonitorModel *> models = setUp(control);
    QVERIFY(!models.isEmpty());
    control.setState(true);

    // Starts with a non-null target, so the comparison with null below also fails if the signal
    // does not arrive.
    LvMonitorModel *targetAtSignal = models[0];
    connect(&control, &LvMultiMonitorSyncControl::stateChanged, this,
        [&] { targetAtSignal = syncModule(models[1])->targetModel(); });
    control.setState(false);
    // The partner has already been released when stateChanged is sent, so a receiver sees the
    // finished result.
    QCOMPARE(targetAtSignal, nullptr);
    QVERIFY(!storedState());
    // Switching off leaves the partner listed, so enabled stays true and the user could switch on
    // again.
    QVERIFY(control.enabled());

    setContrast(models[0], 40);
    QCOMPARE(wires(), QStringLiteral("DP-1:w12=40|DP-2:|DP-3:"));
}

void TestLvMultiMonitorSyncControl::listedMonitorDeleted()
{
    LvMultiMonitorSyncControl control;
    const QList<LvMonitorModel *> models = setUp(control);
    QVERIFY(!models.isEmpty());
    QCOMPARE(control.availableMonitorList().size(), 1);

    // A refresh deletes the listed monitor before the control hears of a new list.
    m_sims->remove(QStringLiteral("DP-2"));
    QVERIFY(control.availableMonitorList().isEmpty());
    // Switching on and off goes over the partners, so both directions are tried while the deleted
    // monitor was the only one listed.
    control.setState(true);
    QVERIFY(control.state());
    control.setState(false);
    QSignalSpy list(&control, &LvMultiMonitorSyncControl::availableMonitorListChanged);
    control.registerSupported({models[0], models[2]});
    control.setBaseMonitorModel(models[2]);
    // Counted over both calls together. The new base DP-3 has no partner in its group, hence
    // enabled is false afterwards.
    QCOMPARE(list.count(), 2);
    QVERIFY(!control.enabled());
}

QTEST_GUILESS_MAIN(TestLvMultiMonitorSyncControl)
#include "tst_lvmultimonitorsynccontrol.moc"
