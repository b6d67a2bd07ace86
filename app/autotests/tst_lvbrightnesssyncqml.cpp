// The brightness sync's QML side in the program's engine on Xvfb: the real module
// "Lumivane.BrightnessSync" and the popup of "Lumivane.Popups" over the context's brightness sync,
// with three simulated monitors of the series package (DP-1 KX53N, DP-2 KX57PW, DP-3 KX57P). The
// popup is saved as brightness_sync_popup.png beside the test.
#include "lvbrightness.h"
#include "lvbrightnesssync.h"
#include "lvsoftwaredimming.h"
#include "qmlhosttesting.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"

#include <QQmlComponent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// The test functions share one engine, one context and the same three monitors. init() brings the
// sync state, levels and baselines back to a known start before each of them, so they don't depend
// on each other's order.
class TestLvBrightnessSyncQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void toggleFromWidget();
    void switchAsksForPopup();
    void popup_data();
    void popup();
    void newMonitorAsksForPopup();
    void sensorRow();

private:
    // Evaluated in the engine on each call, and null if the expression yields no object.
    QObject *manager();
    LvBrightnessSync *sync() const { return LvContext::instance()->brightnessSync(); }
    static LvBrightness *moduleOf(LvMonitorModel *model)
    {
        return model ? model->property("brightness").value<LvBrightness *>() : nullptr;
    }
    // Each monitor at its brightness, baselines 0.
    void setLevels(const QList<int> &levels);
    QList<int> baselines() const;

    QmlHost m_qml;
    // Filled once in the order KX53N, KX57PW, KX57P. Tests index into it and compare lists by
    // position, so this order has to match that of the expected values.
    QList<LvMonitorModel *> m_monitors;
};

void TestLvBrightnessSyncQml::initTestCase()
{
    QVERIFY(m_qml.start(LV_APP_TEST_DATA "/monitors_brightness_sync_qml.json", 3));
    for (const char *model : {"KX53N", "KX57PW", "KX57P"}) {
        LvMonitorModel *monitor = QmlHost::monitor(QString::fromLatin1(model));
        QVERIFY(moduleOf(monitor));
        // Software dimming starts switched off, which sensorRow() still expects of the two
        // following monitors at its end.
        moduleOf(monitor)->softwareDimming()->setState(false);
        m_monitors << monitor;
    }
    QCOMPARE(sync()->supportedMonitors().size(), 3);
}

void TestLvBrightnessSyncQml::init()
{
    m_qml.clearWarnings();
    // Switched off before the levels are set, so that they are written with no sync on between the
    // monitors.
    sync()->setState(false);
    setLevels({30, 50, 70});
}

void TestLvBrightnessSyncQml::cleanup()
{
    // Runs after each test function, so a QML warning counts against the test that caused it;
    // init() has dropped earlier ones.
    QVERIFY(m_qml.takeWarnings());
}

void TestLvBrightnessSyncQml::cleanupTestCase()
{
    sync()->setState(false);
    m_qml.stop();
}

QObject *TestLvBrightnessSyncQml::manager()
{
    return m_qml.evaluate("import QtQml\nimport Lumivane.BrightnessSync", "LvBrightnessSyncManager")
        .value<QObject *>();
}

void TestLvBrightnessSyncQml::setLevels(const QList<int> &levels)
{
    // value() gives 0 for a missing entry, so a list that is too short sets the remaining monitors
    // to 0.
    for (int i = 0; i < m_monitors.size(); ++i) {
        moduleOf(m_monitors.at(i))->setDisplayBrightness(levels.value(i), true, false, false);
        // Zero differs from the levels 30, 50 and 70 used by init(), so a test can tell whether
        // the baselines were taken over.
        moduleOf(m_monitors.at(i))->setSyncBaseline(0);
    }
}

QList<int> TestLvBrightnessSyncQml::baselines() const
{
    QList<int> out;
    for (LvMonitorModel *monitor : m_monitors)
        out << moduleOf(monitor)->syncBaseline();
    return out;
}

void TestLvBrightnessSyncQml::toggleFromWidget()
{
    QObject *syncManager = manager();
    QVERIFY(syncManager);
    QCOMPARE(syncManager->property("synchronizableMonitorList").toList().size(), 3);
    // The string form is needed because the manager is known here only as a QObject. The name must
    // match the signal's spelling letter for letter.
    QSignalSpy popup(syncManager, SIGNAL(openBrighessSyncPopupRequested(bool)));
    // A widget's own switch: the present levels become the baselines, no popup.
    QVERIFY(QMetaObject::invokeMethod(syncManager, "toggle", Q_ARG(bool, true)));
    QVERIFY(sync()->state());
    QVERIFY(sync()->active());
    QCOMPARE(baselines(), (QList<int>{30, 50, 70}));
    QCOMPARE(popup.count(), 0);
    QVERIFY(QSettings().value(QStringLiteral("brightnessSync/state")).toBool());
    // On: the toggle switches it off.
    QVERIFY(QMetaObject::invokeMethod(syncManager, "toggle", Q_ARG(bool, true)));
    // The argument was true in both calls; the present state decides the direction, not the
    // argument.
    QVERIFY(!sync()->state());
    QVERIFY(syncManager->property("allowSoftwareDimming").toBool());
}

void TestLvBrightnessSyncQml::switchAsksForPopup()
{
    // The switch is a component offered by the manager, so a Loader instantiates it. The loader
    // owns the item, and the pointer keeps both alive until the test ends.
    std::unique_ptr<QObject> loader(
        m_qml.make("import QtQuick\nimport Lumivane.BrightnessSync\n"
                   "Loader { sourceComponent: LvBrightnessSyncManager.brightnessSyncSwitch }\n",
            QUrl(QStringLiteral("qrc:/brightnesssync_test/Switch.qml")), {}));
    QVERIFY(loader);
    auto *button = loader->property("item").value<QQuickItem *>();
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QVERIFY(!button->property("checked").toBool());
    QObject *syncManager = manager();
    QSignalSpy popup(syncManager, SIGNAL(openBrighessSyncPopupRequested(bool)));
    // Calling the signal runs its handlers without a mouse event, so the button doesn't flip its
    // own checked property as a real click might.
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    QCOMPARE(popup.count(), 1);
    // The argument is false when the user's switch asks, and true when a new monitor does, see
    // newMonitorAsksForPopup().
    QCOMPARE(popup.first().first().toBool(), false);
    QVERIFY(!sync()->state());
    // The switch follows the state.
    sync()->setState(true);
    QVERIFY(button->property("checked").toBool());
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    QVERIFY(!sync()->state());
    // Still one: switching off takes effect at once, and only switching on goes through the popup.
    QCOMPARE(popup.count(), 1);
}

void TestLvBrightnessSyncQml::popup_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("state");
    // The baselines expected after the button, starting from 0, 0, 0 and the levels 30, 50, 70 set
    // by init().
    QTest::addColumn<QList<int>>("baselines");

    QTest::newRow("cancel: stays off, baselines kept")
        << "cancelButton" << false << QList<int>{0, 0, 0};
    QTest::newRow("done: the levels become baselines, on")
        << "doneButton" << true << QList<int>{30, 50, 70};
}

void TestLvBrightnessSyncQml::popup()
{
    QFETCH(QString, button);
    QFETCH(bool, state);
    QFETCH(QList<int>, baselines);
    // The manager asks, the popup controller answers: the sync off (stored), then the popup.
    QVERIFY(m_qml.evaluate("import QtQml\nimport Lumivane.Popups", "LvPopupController")
                .value<QObject *>());
    // The controller was evaluated first because a QML singleton comes into being on first use,
    // and the request below needs it as a listener. The sync is switched on so that its switching
    // off can be seen; unlike the manager's toggle, this leaves the baselines at 0, as the cancel
    // row shows.
    sync()->setState(true);
    QVERIFY(
        QMetaObject::invokeMethod(manager(), "openBrighessSyncPopupRequested", Q_ARG(bool, true)));
    QCOMPARE(sync()->state(), false);
    QCOMPARE(QSettings().value(QStringLiteral("brightnessSync/state")).toBool(), false);
    // The popup's window, once its loader has made and shown it.
    const auto popupWindow = [this] {
        // The popup is recognised by its findNewDisplay member, since other loaders may be open
        // too. Without a match the empty object has no window, the expression gives null, and the
        // caller polls again.
        return m_qml
            .evaluate("import QtQml\nimport Lumivane.Popups",
                "(Array.from(LvPopupController.loaders).find(loader => loader.isOpened"
                " && loader.window.findNewDisplay !== undefined) || {}).window || null")
            .value<QObject *>();
    };
    QTRY_VERIFY(popupWindow());
    QObject *window = popupWindow();
    // The cast also checks the type; contentItem() and grabWindow() below need a QQuickWindow.
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    QVERIFY(quickWindow && QTest::qWaitForWindowExposed(quickWindow));
    // The dialog loads its content when it hears that it is shown, which may follow the exposure.
    QTRY_VERIFY(QmlHost::findItem(quickWindow->contentItem(), QStringLiteral("title")));
    QQuickItem *title = QmlHost::findItem(quickWindow->contentItem(), QStringLiteral("title"));
    QVERIFY(title);
    QCOMPARE(
        title->property("text").toString(), QStringLiteral("New Display(s) has been detected"));
    // One slider per synchronizable monitor, each showing its level.
    QList<int> shown;
    QList<QQuickItem *> sliders;
    // A std::function, since a plain lambda can't name itself to recurse. It follows childItems(),
    // the visual tree, where delegates made by a repeater are found too.
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("baselineSlider"))
            sliders << item;
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(quickWindow->contentItem());
    for (QQuickItem *slider : std::as_const(sliders))
        shown << slider->property("value").toInt();
    // The order of the visual tree needn't be that of the monitors, so only the set of values is
    // compared.
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, (QList<int>{30, 50, 70}));
    // True only in the "done" row, so the picture is written once per run, and before the button
    // closes the window.
    if (state) {
        const QImage shot = quickWindow->grabWindow();
        QVERIFY(shot.save(QCoreApplication::applicationDirPath() + u"/brightness_sync_popup.png"));
    }
    QQuickItem *pressed = QmlHost::findItem(quickWindow->contentItem(), button);
    QVERIFY(pressed);
    QVERIFY(QMetaObject::invokeMethod(pressed, "clicked"));
    // Waits for the window to go before reading the sync, as hiding needn't happen within the
    // click.
    QTRY_VERIFY(!quickWindow->isVisible());
    QCOMPARE(sync()->state(), state);
    // this-> is needed because the fetched column hides the method of the same name.
    QCOMPARE(this->baselines(), baselines);
    sync()->setState(false);
}

void TestLvBrightnessSyncQml::newMonitorAsksForPopup()
{
    // Fetched before the signal is emitted, so that the manager exists and can pass it on. The
    // signal is emitted by hand; no monitor is really added.
    QObject *syncManager = manager();
    QSignalSpy popup(syncManager, SIGNAL(openBrighessSyncPopupRequested(bool)));
    // Off: a new monitor asks nothing.
    Q_EMIT sync()->newMonitorConnected();
    QCOMPARE(popup.count(), 0);
    sync()->setState(true);
    Q_EMIT sync()->newMonitorConnected();
    QCOMPARE(popup.count(), 1);
    QCOMPARE(popup.first().first().toBool(), true);
}

void TestLvBrightnessSyncQml::sensorRow()
{
    QObject *syncManager = manager();
    // init() left the sync off, so this switches it on and takes 30, 50 and 70 as baselines, from
    // which the final levels are worked out.
    QVERIFY(QMetaObject::invokeMethod(syncManager, "toggle", Q_ARG(bool, true)));
    QCOMPARE(baselines(), (QList<int>{30, 50, 70}));
    std::unique_ptr<QObject> loader(
        m_qml.make("import QtQuick\nimport Lumivane.BrightnessSync\n"
                   "Loader { sourceComponent: LvBrightnessSyncManager.sensorRow }\n",
            QUrl(QStringLiteral("qrc:/brightnesssync_test/SensorRow.qml")), {}));
    QVERIFY(loader);
    QQuickItem *row = loader->property("item").value<QQuickItem *>();
    QVERIFY(row);
    QQuickItem *box = QmlHost::findItem(row, QStringLiteral("sensorBox"));
    QVERIFY(box);
    // "None" and the three monitors' own sensors; none in use yet.
    QCOMPARE(box->property("count").toInt(), 4);
    QVERIFY(box->isEnabled());
    QCOMPARE(box->property("currentIndex").toInt(), 0);
    QCOMPARE(box->property("placeholderText").toString(), QStringLiteral("None"));
    // An active sync alone doesn't forbid software dimming; that changes below, once a sensor is
    // picked.
    QVERIFY(syncManager->property("allowSoftwareDimming").toBool());

    // The KX57P's sensor is on; the user picks the KX53N's.
    QObject *kx57pSensor = m_monitors[2]->property("lxSetting").value<QObject *>();
    QVERIFY(kx57pSensor && kx57pSensor->setProperty("currentLX", true));
    QTRY_VERIFY(kx57pSensor->property("currentLX").toBool());
    // The two monitors offer their sensors through different objects and properties: lxSetting
    // with currentLX there, lxPlus with state here.
    QObject *kx53nSensor = m_monitors[0]->property("lxPlus").value<QObject *>();
    QVERIFY(kx53nSensor);
    // An untyped parameter of a QML function is a QVariant to the meta-object system, so the
    // monitor is wrapped in one; passing a bare QObject pointer wouldn't match the signature.
    QVERIFY(QMetaObject::invokeMethod(
        syncManager, "pickSensor", Q_ARG(QVariant, QVariant::fromValue<QObject *>(m_monitors[0]))));
    QTRY_VERIFY(kx53nSensor->property("state").toBool());
    // Picking one sensor switches the other off, so a single monitor leads.
    QTRY_VERIFY(!kx57pSensor->property("currentLX").toBool());
    QCOMPARE(syncManager->property("currentSensorSource").value<QObject *>(), m_monitors[0]);
    QCOMPARE(sync()->currentSensorSource(), m_monitors[0]);
    QVERIFY(sync()->applyGradualEffect());
    QTRY_VERIFY(!syncManager->property("allowSoftwareDimming").toBool());
    // Indices 1 and 2 are the followers; index 0 is the monitor whose sensor was picked.
    for (int i : {1, 2})
        QVERIFY(!moduleOf(m_monitors[i])->softwareDimming()->enabled());
    // The position is looked up in the box's own model rather than assumed, and compared by object
    // pointer.
    QCOMPARE(box->property("currentIndex").toInt(),
        box->property("model").toList().indexOf(QVariant::fromValue<QObject *>(m_monitors[0])));

    // The room darkens: the KX53N's own sensor lowers it, the others follow by the same step.
    SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
        ->monitor(QStringLiteral("DP-1"))
        ->setValue(SimMonitor::LightSensor, 40);
    // 40 lies 10 above this monitor's baseline of 30, so the others are expected 10 above theirs:
    // 50 + 10 = 60 and 70 + 10 = 80. The limit of 30 seconds replaces the default of five, as the
    // gradual effect is on.
    QTRY_COMPARE_WITH_TIMEOUT(
        moduleOf(m_monitors[0])->property("displayBrightness").toInt(), 40, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        moduleOf(m_monitors[1])->property("displayBrightness").toInt(), 60, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        moduleOf(m_monitors[2])->property("displayBrightness").toInt(), 80, 30000);
    // Switched off while the engine still runs, so the simulated sensor no longer drives the
    // levels when cleanupTestCase() stops it.
    kx53nSensor->setProperty("state", false);
    QTRY_VERIFY(!kx53nSensor->property("state").toBool());
}

QTEST_MAIN(TestLvBrightnessSyncQml)
#include "tst_lvbrightnesssyncqml.moc"
