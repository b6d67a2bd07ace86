// The series package's picture widget in the program's engine on Xvfb without a compositing
// manager, where a translucent window shows black: software dimming is not offered, the monitor
// keeps its whole hardware scale, and the settings entry says why. Simulated monitors (a KX53N in
// its User mode); any QML warning a failure.
#include "lvcontext.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvplatform.h"
#include "qmlhosttesting.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int Brightness = 0x10;

} // namespace

class TestKXPictureWidgetNoCompositor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dimmingNotOffered();
    void syncEntryBringsItsControls();

private:
    QmlHost m_qml;
};

void TestKXPictureWidgetNoCompositor::initTestCase()
{
    QVERIFY(!LvPlatform::hasCompositingManager());
    QVERIFY(m_qml.start(LV_APP_TEST_DATA "/monitors_picture.json", 4));
    LvContext::instance()->setWindow(m_qml.host());
    m_qml.clearWarnings();
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:|\\.qml|QML|qml:")));
}

void TestKXPictureWidgetNoCompositor::cleanupTestCase()
{
    QVERIFY(m_qml.takeWarnings());
    m_qml.stop();
}

void TestKXPictureWidgetNoCompositor::dimmingNotOffered()
{
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    QVERIFY(monitor);
    LvContext::instance()->setCurrentMonitorModel(monitor);
    auto *picture = monitor->property("brightness").value<LvModelModuleInterface *>();
    QVERIFY(picture);
    auto *dimming = picture->property("softwareDimming").value<QObject *>();
    QVERIFY(dimming);
    // The user's choice stays on; it is the desktop that can't dim.
    QVERIFY(dimming->property("state").toBool());
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    QTRY_VERIFY(!dimming->property("enabled").toBool());
    QVERIFY(!dimming->property("active").toBool());
    QVERIFY(dimming->property("state").toBool());

    // The whole 0-100 slider, no dimming caption; 20 is 20 on the monitor, not black at 0.
    auto *root = qobject_cast<QQuickItem *>(widget.get());
    QCOMPARE(root->height(), 76.0);
    QQuickItem *slider = QmlHost::findItem(root, QStringLiteral("brightnessSlider"));
    QVERIFY(slider && slider->isVisible());
    QCOMPARE(slider->property("to").toInt(), 100);
    QVERIFY(!QmlHost::findItem(root, QStringLiteral("dimmingCaption"))->isVisible());
    const int before = picture->property("displayBrightness").toInt();
    QVERIFY(picture->setProperty("displayBrightness", 20));
    SimMonitor *sim = SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
                          ->monitor(QStringLiteral("DP-1"))
                          .get();
    QTRY_COMPARE(sim->value(Brightness), 20);
    QVERIFY(picture->setProperty("displayBrightness", before));
    QTRY_COMPARE(sim->value(Brightness), before);

    // The settings entry: its switch off, and the reason after the description.
    auto *page = widget->property("settingsInnerPage").value<QObject *>();
    QVERIFY(page);
    const QVariantMap entry = page->property("model").toList().value(0).toMap();
    QCOMPARE(entry.value(QStringLiteral("title")).toString(), QStringLiteral("Software Dimming"));
    QCOMPARE(entry.value(QStringLiteral("controlEnable")).toBool(), false);
    const QString description = entry.value(QStringLiteral("description")).toString();
    QVERIFY2(description.startsWith(QLatin1String("When enable the software dimming function")),
        qPrintable(description));
    const QString reason = QStringLiteral("Not available here: the desktop runs no compositing "
                                          "manager, which software dimming needs to darken the "
                                          "screen.");
    QVERIFY2(description.endsWith(reason), qPrintable(description));

    // As the settings window's Preference page shows it: the switch disabled, the reason below.
    // The widget itself is not on that page.
    root->setVisible(false);
    std::unique_ptr<QQuickItem> preference(qobject_cast<QQuickItem *>(
        m_qml.make("import QtQuick\nimport Lumivane.Settings\nPreferencePage { width: 1000 }\n",
            QUrl(QStringLiteral("qrc:/test/preference.qml")), {})));
    QVERIFY(preference);
    QVERIFY(preference->setProperty("innerPageWidget", QVariant::fromValue(widget.get())));
    QQuickItem *toggle = nullptr;
    QTRY_VERIFY((toggle = QmlHost::findItem(preference.get(), QStringLiteral("elementSwitch"))));
    QVERIFY(toggle->isVisible());
    QVERIFY(!toggle->isEnabled());
    // Off, as dimming is here; the user's choice is kept for a desktop that can dim.
    QVERIFY(!toggle->property("checked").toBool());
    QVERIFY(dimming->property("state").toBool());
    // Repeater delegates are the page's child items, not its QObject children.
    const std::function<bool(QQuickItem *)> showsReason = [&](QQuickItem *at) {
        if (at->isVisible() && at->property("text").toString().endsWith(reason))
            return true;
        const QList<QQuickItem *> children = at->childItems();
        return std::any_of(children.begin(), children.end(), showsReason);
    };
    QVERIFY(showsReason(preference.get()));
    QVERIFY(m_qml.saveShot(preference.get(), QCoreApplication::applicationDirPath(),
        QStringLiteral("dimming_settings")));
}

// The "Brightness Sync" entry has no switched property: the page shows the control and the sensor
// row the entry brings, and the control switches the sync.
void TestKXPictureWidgetNoCompositor::syncEntryBringsItsControls()
{
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    QVERIFY(monitor);
    std::unique_ptr<QObject> widget(
        m_qml.widget(QStringLiteral("LvBrightnessWidget.qml"), monitor));
    QVERIFY(widget);
    auto *page = widget->property("settingsInnerPage").value<QObject *>();
    QVERIFY(page);
    const QVariantMap entry = page->property("model").toList().value(1).toMap();
    QCOMPARE(entry.value(QStringLiteral("title")).toString(), QStringLiteral("Brightness Sync"));
    QCOMPARE(entry.value(QStringLiteral("visible")).toBool(), true);

    qobject_cast<QQuickItem *>(widget.get())->setVisible(false);
    std::unique_ptr<QQuickItem> preference(qobject_cast<QQuickItem *>(
        m_qml.make("import QtQuick\nimport Lumivane.Settings\nPreferencePage { width: 1000 }\n",
            QUrl(QStringLiteral("qrc:/test/preference_sync.qml")), {})));
    QVERIFY(preference);
    QVERIFY(preference->setProperty("innerPageWidget", QVariant::fromValue(widget.get())));
    QQuickItem *control = nullptr;
    QTRY_VERIFY(
        (control = QmlHost::findItem(preference.get(), QStringLiteral("brightnessSyncSwitch"))));
    QQuickItem *sensors = QmlHost::findItem(preference.get(), QStringLiteral("sensorRow"));
    QVERIFY(sensors);
    QVERIFY(control->isVisible());
    QVERIFY(sensors->isVisible());
    QVERIFY(control->isEnabled());
    // Below its title's line, not over it.
    QVERIFY(sensors->mapToItem(preference.get(), QPointF()).y()
        > control->mapToItem(preference.get(), QPointF()).y() + control->height());

    auto *manager
        = m_qml.evaluate("import QtQml\nimport Lumivane.BrightnessSync", "LvBrightnessSyncManager")
              .value<QObject *>();
    QVERIFY(manager);
    QSignalSpy asked(manager, SIGNAL(openBrighessSyncPopupRequested(bool)));
    QVERIFY(!control->property("checked").toBool());
    QVERIFY(QMetaObject::invokeMethod(control, "clicked"));
    QCOMPARE(asked.count(), 1);
    QVERIFY(m_qml.saveShot(
        preference.get(), QCoreApplication::applicationDirPath(), QStringLiteral("sync_settings")));
}

QTEST_MAIN(TestKXPictureWidgetNoCompositor)
#include "tst_kxpicturewidget_nocompositor.moc"
