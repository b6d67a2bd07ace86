// The built-in package in the program: chosen for the monitors no package lists, and every type
// of its QML module made for them on a real X server without a QML warning. The built-in panel's
// brightness goes through a fake GNOME power service on a private session bus.
#include "gnomesessiontesting.h"
#include "logcapture.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "platformtesting.h"
#include "qmlhosttesting.h"
#include "testdbusservice.h"
#include "xdispatch.h"

#include <QDBusVariant>
#include <QDirIterator>
#include <QFile>
#include <QQuickItem>

// The slots share one engine, one host window and one fake power service, so state that a slot
// changes on a monitor is there for the next one. The objects a slot makes are locals in unique
// pointers and are gone when it returns, before cleanup() looks at the collected QML warnings.
class TestBasicPackageQml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void packageChoice_data();
    void packageChoice();
    void typesMade_data();
    void typesMade();
    void nativeTypesInternal_data();
    void nativeTypesInternal();
    void levelNotices_data();
    void levelNotices();
    void packageWidgets_data();
    void packageWidgets();
    void panelBrightnessWidget();
    void panelWithoutBacklight();
    void standsWithoutSeriesPackage();

private:
    // The brightness values the fake power service was asked to set, in order.
    QList<int> desktopWrites() const;

    QmlHost m_qml;
    // Made before m_qml starts, and kept until the test object itself goes, so the service
    // outlives the engine and the host window that stop() deletes.
    std::unique_ptr<TestDBusService> m_power;
};

namespace {

// Looks a model up by its connector, where QmlHost::monitor() goes by the model name. Null when no
// monitor has the connector, so callers verify the result before using it.
LvMonitorModel *monitorOn(const QString &connector)
{
    const QList<LvMonitorModel *> models = LvContext::instance()->monitorList();
    for (LvMonitorModel *model : models) {
        if (model->handler()->osMonitorID() == connector)
            return model;
    }
    return nullptr;
}

} // namespace

void TestBasicPackageQml::initTestCase()
{
    LogCapture::install();
    m_power = PlatformTesting::gnomePowerService();
    QVERIFY(m_power->isValid());
    // The reply to a property read is itself a D-Bus variant: 40 goes into a QDBusVariant, and
    // that into a QVariant for the argument list. It is set before start() so that the first read
    // of the panel's brightness can already be answered.
    m_power->setReply(QStringLiteral("Get"), {QVariant::fromValue(QDBusVariant(QVariant(40)))});
    // start() fails unless the fixture gives exactly this many monitors: DP-1 of the series, DP-2
    // of a foreign model and the built-in panel eDP-1.
    QVERIFY(m_qml.start(LV_APP_TEST_DATA "/monitors_unlisted.json", 3));
    // start() itself checks just for KXPackage. The line is logged while start() loads the
    // packages, which is why the log capture is installed first.
    QVERIFY(LogCapture::contains(QStringLiteral("[LvContext] package loaded: BasicPackage")));
    // Waits up to 30 seconds per model, so that no test reads a value that the initial sync has
    // yet to fill in. The status is compared as int to have a failure print both numbers.
    for (LvMonitorModel *model : LvContext::instance()->monitorList()) {
        QTRY_COMPARE_WITH_TIMEOUT(
            int(model->initialSyncStatus()), int(LvMonitorModel::InitialSyncCompleted), 30000);
    }
    m_qml.engine()->addImportPath(QStringLiteral("qrc:///BasicPackage/qml"));
}

void TestBasicPackageQml::cleanupTestCase()
{
    m_qml.stop();
}

void TestBasicPackageQml::init()
{
    // Runs before every data row. Warnings left from the start are dropped here, so they are not
    // charged to the first row, and the fail-on-warning pattern is set again because it lasts for
    // one test function.
    m_qml.clearWarnings();
}

void TestBasicPackageQml::cleanup()
{
    // takeWarnings() runs the event loop once before it counts, so a warning from a posted event
    // or from the destruction of the slot's objects still fails the row it belongs to.
    QVERIFY(m_qml.takeWarnings());
}

void TestBasicPackageQml::packageChoice_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("modelClass");

    QTest::newRow("series model") << "DP-1"
                                  << "KXPackage"
                                  << "KXMonitorModel";
    QTest::newRow("foreign model") << "DP-2"
                                   << "BasicPackage"
                                   << "BasicMonitorModel";
    QTest::newRow("built-in panel") << "eDP-1"
                                    << "BasicPackage"
                                    << "BasicMonitorModel";
}

void TestBasicPackageQml::packageChoice()
{
    QFETCH(QString, connector);
    QFETCH(QString, package);
    QFETCH(QString, modelClass);

    LvMonitorModel *model = monitorOn(connector);
    QVERIFY(model);
    QVERIFY(model->package());
    QCOMPARE(model->package()->name(), package);
    // The meta-object gives the class of the object as made, so this tells which package's model
    // was built, beyond which package the model points to.
    QCOMPARE(QString::fromLatin1(model->metaObject()->className()), modelClass);
}

void TestBasicPackageQml::typesMade_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("connector");

    // Every type the module's qmldir lists.
    QFile qmldir(QStringLiteral(":/BasicPackage/qml/BasicPackage/qmldir"));
    QVERIFY(qmldir.open(QIODevice::ReadOnly));
    int types = 0;
    const QList<QByteArray> lines = qmldir.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        // A type line has three fields, "Name 1.0 Path". Lines with another number of fields, such
        // as the module line, are passed over.
        if (parts.size() != 3 || parts.at(1) != "1.0")
            continue;
        // The widgets' helpers are made by the widgets, with what they need.
        if (parts.at(2).startsWith("Helpers/") && parts.at(0) != "PackageStrings")
            continue;
        ++types;
        // Both connectors that packageChoice() expects to fall to BasicPackage, an external
        // monitor and the built-in panel, so each type gives two rows.
        for (const char *connector : {"DP-2", "eDP-1"}) {
            QTest::addRow("%s %s", parts.at(0).constData(), connector)
                << QString::fromLatin1(parts.at(0)) << QString::fromLatin1(connector);
        }
    }
    // Counts types, not rows. A change of the qmldir that made the filter skip its lines fails
    // here instead of leaving the types untested.
    QVERIFY(types >= 4);
}

void TestBasicPackageQml::typesMade()
{
    QFETCH(QString, type);
    QFETCH(QString, connector);

    LvMonitorModel *model = monitorOn(connector);
    QVERIFY(model);
    QQmlComponent component(m_qml.engine());
    // Made from inside the package's folder, as the main window loads its widgets, so that the
    // widgets' images resolve into the package.
    component.setData("import BasicPackage\n" + type.toLatin1() + " {}\n",
        QUrl(QStringLiteral("qrc:/BasicPackage/qml/BasicPackage/Probe.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    QVariantMap initial;
    // An initial property that a type lacks gives a QML warning, and a warning fails the row;
    // PackageStrings is therefore made with no properties.
    if (type != u"PackageStrings") {
        initial.insert(QStringLiteral("monitor"), QVariant::fromValue(model));
        // This is the visual parent, which puts an item into the exposed host window. It does not
        // take ownership: the unique pointer below still deletes the object.
        initial.insert(QStringLiteral("parent"), QVariant::fromValue(m_qml.host()->contentItem()));
    }
    std::unique_ptr<QObject> made(component.createWithInitialProperties(initial));
    QVERIFY2(made, qPrintable(component.errorString()));
    // Lets posted events run while the object is still alive, so that what it does after its
    // creation is tested too.
    QCoreApplication::processEvents();
}

void TestBasicPackageQml::nativeTypesInternal_data()
{
    QTest::addColumn<QByteArray>("type");
    for (const char *type :
        {"LvAutoBrightness", "LvBrightness", "LvDpiScaling", "LvFrequencyGainHash",
            "LvMultiMonitorSync", "LvResolution", "LvSoftwareDimming", "LvVolume"})
        QTest::newRow(type) << QByteArray(type);
}

// These types are known to the module but may not be made from QML. The component keeps the
// compile error to itself and does not send it to the engine's warnings, so the expected failure
// passes cleanup().
void TestBasicPackageQml::nativeTypesInternal()
{
    QFETCH(QByteArray, type);
    QQmlComponent component(m_qml.engine());
    component.setData("import BasicPackage\n" + type + " {}\n", QUrl());
    QVERIFY(component.isError());
    // The text tells a refused type from an unknown one or a failed import, which would be errors
    // as well.
    QVERIFY2(component.errorString().contains(QLatin1String("Internal class")),
        qPrintable(component.errorString()));
}

void TestBasicPackageQml::levelNotices_data()
{
    QTest::addColumn<QByteArray>("popup");
    QTest::addColumn<QByteArray>("monitor"); // the monitor's modules the notice reads
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("unlitShare");
    QTest::addColumn<QString>("icon");
    const QByteArray brightness = "LvPopupBrightnessShortcut";
    const QByteArray volume = "LvPopupVolumeShortcut";
    // QML text for one module of a made-up monitor, holding just the properties the notice reads,
    // so a row can set any level without a simulated monitor.
    const auto picture = [](int value) -> QByteArray {
        return "brightness: QtObject { property int displayBrightness: " + QByteArray::number(value)
            + " }";
    };
    const auto audio = [](int value, int maximum, bool mute) -> QByteArray {
        return "volume: QtObject { property int displayVolume: " + QByteArray::number(value)
            + "; property int maxVolume: " + QByteArray::number(maximum)
            + "; property bool mute: " + (mute ? "true" : "false") + " }";
    };
    // Brightness counts 64 steps, four to a segment, and the unlit share is (64 - level) / 64. For
    // 1 of 100 the exact level is 0.64 of a step, and one step is expected to be lit, which leaves
    // 63/64.
    QTest::newRow("brightness 100: all 64 steps lit")
        << brightness << picture(100) << 64 << 0.0 << "icon_brightness_on.svg";
    QTest::newRow("brightness 50: half")
        << brightness << picture(50) << 32 << 0.5 << "icon_brightness_on.svg";
    QTest::newRow("brightness 1: one step of 100/64")
        << brightness << picture(1) << 1 << 63.0 / 64 << "icon_brightness_on.svg";
    // Volume counts 16 levels of the monitor's own maximum: 50 of 100 gives 8, and 20 of 20 gives
    // 16. A volume of 3 of 100 is 0.48 of a level and shows as 0 with the mute icon. Muted, 80 of
    // 100 shows 0 as well, where it would otherwise be 12.8 levels.
    QTest::newRow("volume 50 of 100")
        << volume << audio(50, 100, false) << 8 << 0.5 << "icon_volume_on.svg";
    QTest::newRow("volume 20 of 20: full")
        << volume << audio(20, 20, false) << 16 << 0.0 << "icon_volume_on.svg";
    QTest::newRow("volume below half a level: the mute icon")
        << volume << audio(3, 100, false) << 0 << 1.0 << "icon_volume_mute.svg";
    QTest::newRow("muted at 80") << volume << audio(80, 100, true) << 0 << 1.0
                                 << "icon_volume_mute.svg";
}

// The key notices show the level on a bar of 16 segments, the icon of the level, and close
// themselves two seconds after the last key.
void TestBasicPackageQml::levelNotices()
{
    QFETCH(QByteArray, popup);
    QFETCH(QByteArray, monitor);
    QFETCH(int, level);
    QFETCH(double, unlitShare);
    QFETCH(QString, icon);
    QQmlComponent component(m_qml.engine());
    // The row's text completes the property declaration, as in "property QtObject brightness:
    // QtObject { ... }". The URL gives the base for relative paths; no Probe.qml has to exist,
    // since the text is passed in.
    component.setData("import QtQuick\nimport BasicPackage\n" + popup
            + " { monitor: QtObject { property QtObject " + monitor + " } }\n",
        QUrl(QStringLiteral("qrc:/BasicPackage/qml/BasicPackage/Probe.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    std::unique_ptr<QObject> window(component.create());
    QVERIFY(window);
    QCOMPARE(window->property("level").toInt(), level);
    // An untyped parameter of a QML function is a QVariant to the meta-object system, so the empty
    // map has to be passed as one for the call to find the function.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "openFor", Q_ARG(QVariant, QVariantMap())));
    QTRY_VERIFY(window->property("visible").toBool());
    // The window has loaded its content before it shows, to show with its size.
    QQuickItem *content = nullptr;
    // The assignment stands inside the condition so that the property is read anew at each try.
    QTRY_VERIFY((content = window->property("content").value<QQuickItem *>()) != nullptr);
    QQuickItem *bar = QmlHost::findItem(content, QStringLiteral("levelBar"));
    QQuickItem *unlit = QmlHost::findItem(content, QStringLiteral("unlit"));
    QQuickItem *picture = QmlHost::findItem(content, QStringLiteral("levelIcon"));
    QVERIFY(bar && unlit && picture);
    QCOMPARE(bar->width(), 145.0);
    // With one step lit, the unlit part is 145 * 63 / 64 = 142.734375 wide: widths are not rounded
    // to whole pixels.
    QCOMPARE(unlit->width(), 145.0 * unlitShare);
    // The unlit part ends at the bar's right end.
    QCOMPARE(unlit->x() + unlit->width(), bar->width());
    QCOMPARE(picture->property("source").toUrl().fileName(), icon);
    QCOMPARE(picture->property("status").toInt(), 1); // Image.Ready
    auto *timer = window->findChild<QObject *>(QStringLiteral("closeTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->property("interval").toInt(), 2000);
    // Started as the window hears that it is shown, which Qt 6.4 tells a turn late.
    QTRY_VERIFY(timer->property("running").toBool());
    // Emits the timer's signal by hand, so a row need not wait the two seconds; the interval
    // itself is checked above.
    QVERIFY(QMetaObject::invokeMethod(timer, "triggered"));
    QTRY_VERIFY(!window->property("visible").toBool());
}

void TestBasicPackageQml::packageWidgets_data()
{
    QTest::addColumn<QString>("connector");
    QTest::newRow("foreign model KT9") << "DP-2";
    QTest::newRow("built-in panel") << "eDP-1";
}

void TestBasicPackageQml::packageWidgets()
{
    QFETCH(QString, connector);
    LvMonitorModel *model = monitorOn(connector);
    QVERIFY(model);
    QVERIFY(model->package());
    // The widgets the main window lists for the monitor, made as it makes them.
    const QList<QUrl> urls = model->package()->widgets();
    QCOMPARE(urls.size(), 2);
    for (const QUrl &url : urls) {
        // Owned per turn of the loop, so one widget is gone before the next is made.
        std::unique_ptr<QObject> widget(
            m_qml.make(url, {{QStringLiteral("monitor"), QVariant::fromValue(model)}}));
        QVERIFY2(widget, qPrintable(url.toString()));
        QCoreApplication::processEvents();
    }
}

void TestBasicPackageQml::panelBrightnessWidget()
{
    LvMonitorModel *panel = monitorOn(QStringLiteral("eDP-1"));
    QVERIFY(panel);
    QObject *brightness = panel->property("brightness").value<QObject *>();
    QVERIFY(brightness);
    // value(0) gives an empty URL for an empty list, so a missing widget fails the comparison
    // below instead of reading past the end.
    const QUrl url = panel->package()->widgets().value(0);
    QCOMPARE(url.fileName(), QStringLiteral("LvBrightnessWidget.qml"));
    std::unique_ptr<QObject> widget(
        m_qml.make(url, {{QStringLiteral("monitor"), QVariant::fromValue(panel)}}));
    QVERIFY(widget);
    auto *item = qobject_cast<QQuickItem *>(widget.get());
    QVERIFY(item);
    // The layout may give the height a turn later, and saveShot() fails for an item without an
    // area.
    QTRY_VERIFY(item->height() > 0);
    QVERIFY(m_qml.saveShot(item, QCoreApplication::applicationDirPath(),
        QStringLiteral("basicpackage_brightness_panel")));

    QQuickItem *slider = QmlHost::findItem(widget.get(), QStringLiteral("brightnessSlider"));
    QVERIFY(slider);
    QVERIFY(slider->isVisible());
    QVERIFY(slider->isEnabled());
    // Read from the model and not taken as 40, since the monitor is shared and may have been
    // changed before.
    const int before = brightness->property("displayBrightness").toInt();
    QCOMPARE(slider->property("value").toInt(), before);
    // Keeps the target at least 30 away from the start, so the drag is a real change: 40 goes to
    // 80, 50 to 80 and 51 to 20.
    const int to = before > 50 ? 20 : 80;
    // Forgets the calls recorded so far, so that desktopWrites() tells of this drag alone.
    m_power->clearCalls();
    QmlHost::dragSlider(slider, before, to);
    // The drag ends on a whole pixel, which may stand for a value next to the one asked for, hence
    // the tolerance of 1. The desktop's last write is then compared exactly with the value
    // reached, not with the target.
    QTRY_VERIFY(qAbs(brightness->property("displayBrightness").toInt() - to) <= 1);
    const int shown = brightness->property("displayBrightness").toInt();
    QTRY_VERIFY(!desktopWrites().isEmpty());
    QCOMPARE(desktopWrites().constLast(), shown);
}

// The desktop has no brightness for the panel (no backlight device): the slider is off and says
// why, and nothing is asked of the desktop; once the desktop answers again it is on.
void TestBasicPackageQml::panelWithoutBacklight()
{
    LvMonitorModel *panel = monitorOn(QStringLiteral("eDP-1"));
    QVERIFY(panel);
    QObject *brightness = panel->property("brightness").value<QObject *>();
    QVERIFY(brightness);
    std::unique_ptr<QObject> widget(m_qml.make(panel->package()->widgets().value(0),
        {{QStringLiteral("monitor"), QVariant::fromValue(panel)}}));
    QVERIFY(widget);
    QQuickItem *slider = QmlHost::findItem(widget.get(), QStringLiteral("brightnessSlider"));
    QVERIFY(slider && slider->isEnabled());
    // Sends the standard property change signal: the interface, the changed values and an empty
    // list of invalidated names.
    const auto announce = [this](int value) {
        return m_power->emitSignal(QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"),
            {QStringLiteral("org.gnome.SettingsDaemon.Power.Screen"),
                QVariantMap{{QStringLiteral("Brightness"), value}}, QStringList()});
    };

    // The error is set before the signal goes out, so a read made in answer to the signal already
    // fails. The announced value and the reply then agree that there is no brightness.
    m_power->setError(QStringLiteral("Get"), QStringLiteral("org.freedesktop.DBus.Error.Failed"),
        QStringLiteral("no backlight"));
    QVERIFY(announce(-1));
    QTRY_VERIFY_WITH_TIMEOUT(!slider->isEnabled(), 30000);
    QCOMPARE(slider->property("text").toString(), QStringLiteral("No brightness control"));
    // No value is shown for a panel nothing can set.
    QQuickItem *value = QmlHost::findItem(widget.get(), QStringLiteral("brightnessValue"));
    QVERIFY(value && !value->isVisible());
    QVERIFY(!brightness->property("systemBrightnessAvailable").toBool());
    QVERIFY(m_qml.saveShot(qobject_cast<QQuickItem *>(widget.get()),
        QCoreApplication::applicationDirPath(), QStringLiteral("basicpackage_panel_no_backlight")));
    m_power->clearCalls();
    const int before = brightness->property("displayBrightness").toInt();
    // Sets the model's property directly, past the disabled slider, and to a value other than the
    // present one, so the request cannot be dropped as no change.
    QVERIFY(brightness->setProperty("displayBrightness", before > 50 ? 20 : 80));
    // That nothing was written cannot be waited for, so the test goes through the monitor's
    // dispatch and the event loop once before it looks for calls.
    QVERIFY(panel->dispatch()->sync(nullptr, {}));
    QCoreApplication::processEvents();
    QVERIFY(desktopWrites().isEmpty());
    QCOMPARE(brightness->property("displayBrightness").toInt(), before);

    // Puts back the reply of initTestCase(), again before the signal, so that the announced 40 and
    // a new read agree.
    m_power->setReply(QStringLiteral("Get"), {QVariant::fromValue(QDBusVariant(QVariant(40)))});
    QVERIFY(announce(40));
    QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), 30000);
    QCOMPARE(slider->property("text").toString(), QString());
    QVERIFY(value->isVisible());
}

// The fake service records Properties.Set calls, whose arguments are the interface, the property
// name and the value in a variant. A Set of 80 on the Screen interface adds 80; calls for another
// interface or with another number of arguments are left out.
QList<int> TestBasicPackageQml::desktopWrites() const
{
    QList<int> values;
    const QList<QDBusMessage> calls = m_power->calls(QStringLiteral("Set"));
    for (const QDBusMessage &call : calls) {
        const QVariantList arguments = call.arguments();
        if (arguments.size() == 3
            && arguments.at(0).toString() == u"org.gnome.SettingsDaemon.Power.Screen")
            values.append(arguments.at(2).value<QDBusVariant>().variant().toInt());
    }
    return values;
}

void TestBasicPackageQml::standsWithoutSeriesPackage()
{
    // The series package may not be installed: nothing of this module imports it.
    QDirIterator files(QStringLiteral(":/BasicPackage/qml/BasicPackage"), {QStringLiteral("*.qml")},
        QDir::Files, QDirIterator::Subdirectories);
    int checked = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The leading newline ties the match to the start of a line, so a mention within a comment
        // does not count, while an import of a submodule does.
        QVERIFY2(!text.contains("\nimport KXPackage"), qPrintable(file.fileName()));
        ++checked;
    }
    // A wrong resource folder would give no files and let the loop pass without checking anything.
    QVERIFY(checked >= 10);
}

int main(int argc, char *argv[])
{
    return execOnGnomeSessionBus<TestBasicPackageQml>(argc, argv);
}
#include "tst_basicpackageqml.moc"
