// The series package's scaling and resolution widgets in the program's engine, on the Xorg dummy's
// two outputs and a simulated built-in panel: the real plug-in and modules, a fake GNOME display
// configuration on a private session bus, a recording stand-in of the desktop's settings program,
// the events off the analytics hub; any QML warning a failure.
#include "eventtesting.h"
#include "kxmodeltesting.h"
#include "kxwidgettesting.h"
#include "lvcontext.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "platformtesting.h"
#include "qmlhosttesting.h"
#include "testdbusservice.h"
#include "testsessionbus.h"
#include "testxserver.h"
#include "xenvironment.h"

#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>

using namespace PlatformTesting;

namespace {

// Five entries make a slider that runs from 0 to 5, where entry i fills the unit from i to i + 1
// and its handle rests at i + 0.5: 1.0 sits at 0.5, 1.25 at 1.5 and 2.0 at 4.5. The tests below
// spell out these positions, so a change of this list changes their numbers too.
const QList<double> quarterScales{1.0, 1.25, 1.5, 1.75, 2.0};
const QList<QSize> wideSizes{QSize(1280, 720), QSize(1920, 1080), QSize(2560, 1440)};

} // namespace

// Each test replaces the context's monitors through useMonitors(), makes a widget on one of them,
// and compares what its sliders show with what the module or the fake desktop holds. Scalings
// travel from serve() through the fake display configuration into the modules, resolutions through
// m_sizes. The desktop's reply and m_sizes outlive a test, so a test that changes them puts them
// back before it ends.
class TestKXScalingWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void bindings_data();
    void bindings();
    void rows_data();
    void rows();
    void rowsWithoutScalings_data();
    void rowsWithoutScalings();
    void scalingPosition_data();
    void scalingPosition();
    void scalingDrag();
    void resolutionPosition_data();
    void resolutionPosition();
    void resolutionRelease();
    void shortcut();

private:
    // The context's monitor list made afresh by the package: DUMMY0 (current) and DUMMY1, and the
    // built-in panel eDP-1 when asked. The resolution modules take their lists from m_sizes.
    bool useMonitors(bool withPanel);
    static LvMonitorModel *monitor(const QString &connector) { return contextMonitor(connector); }
    // Null when the context has no monitor on `connector`, or when its model has no object under
    // the property `name`.
    QObject *module(const QString &connector, const char *name) const
    {
        LvMonitorModel *model = monitor(connector);
        return model ? model->property(name).value<QObject *>() : nullptr;
    }
    std::unique_ptr<QObject> widget(const QString &file, LvMonitorModel *model)
    {
        // The caller owns the widget: resetting the pointer is how the tests take a widget away.
        return std::unique_ptr<QObject>(m_qml.widget(file, model));
    }
    // The widget `file` for the monitor on `connector`, and its own row's slider (null when the
    // widget failed).
    std::pair<std::unique_ptr<QObject>, QQuickItem *> showOwnRow(
        const QString &file, const QString &connector)
    {
        // The slider is looked up before the widget is moved into the pair. It belongs to the
        // widget, so callers keep both halves, even where they only use the slider.
        std::unique_ptr<QObject> made = widget(file, monitor(connector));
        QQuickItem *control = made ? rowSlider(made.get(), "monitorRow") : nullptr;
        return {std::move(made), control};
    }
    // The desktop's answer: the three outputs with `scales` (those in `without` with none),
    // DUMMY0 at `scale`.
    void serve(
        const QList<double> &scales, double scale, const QStringList &without = QStringList());
    // Has the modules read the desktop again, as after a change of the screens, until DUMMY0's
    // module holds `scales` and `scale`.
    bool resync(const QList<double> &scales, double scale);
    // DUMMY0's scale in each configuration the desktop was asked to apply.
    QList<double> appliedScales() const
    {
        return PlatformTesting::appliedScales(*m_compositor, QStringLiteral("DUMMY0"));
    }
    // Taking removes the events from the record, so each call gives only those since the last one.
    // Tests also call it without using the result, to start from an empty record.
    QStringList events(const QString &action) { return takeActionEvents(m_analytics, action); }

    QmlHost m_qml;
    AnalyticsEvents m_analytics;
    QTemporaryDir m_dir;
    LvPackage *m_package = nullptr;
    std::unique_ptr<TestDBusService> m_compositor;
    // The monitors found at start, kept because useMonitors() destroys the models they came from
    // and builds new ones on them.
    QList<MonitorInfoPtr> m_infos;
    // Sizes by connector, looked up each time the platform asks; a connector without an entry gets
    // an empty list.
    QHash<QString, QList<QSize>> m_sizes;
};

// The order matters: the environment, the fake desktop with its first reply, and the source of
// resolutions are all in place before the host starts and makes the first monitor models.
void TestKXScalingWidgets::initTestCase()
{
    QCOMPARE(TestXServer::kind(), QStringLiteral("xorg-dummy"));
    QVERIFY(m_dir.isValid());
    // GNOME, with a recording stand-in of its settings program.
    QVERIFY(writeStub(m_dir.path(), QStringLiteral("gnome-control-center")));
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    qputenv("PATH", (m_dir.path() + u':' + qEnvironmentVariable("PATH")).toLocal8Bit());
    qputenv("LV_STUB_RECORD", m_dir.filePath(QStringLiteral("record")).toLocal8Bit());
    // A socket that does not exist, so a PulseAudio client finds no sound server of the machine.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    m_compositor
        = std::make_unique<TestDBusService>(QStringLiteral("org.gnome.Mutter.DisplayConfig"),
            QStringLiteral("/org/gnome/Mutter/DisplayConfig"));
    QVERIFY(m_compositor->isValid());
    serve(quarterScales, 1.0);

    m_sizes = {{QStringLiteral("DUMMY0"), wideSizes}, {QStringLiteral("DUMMY1"), wideSizes},
        {QStringLiteral("eDP-1"), {QSize(1920, 1200)}}};
    // The source captures this test object, so cleanupTestCase() has to take it out again before
    // the object ends.
    LvPlatform::setAvailableMonitorResolutionsSource(
        [this](const MonitorInfoPtr &info, int) { return m_sizes.value(info->osMonitorID()); });

    QVERIFY(startScalingHost(m_qml, m_analytics, m_dir.path()));
    m_package = LvContext::instance()->packages().value(QStringLiteral("KXPackage"));
    QVERIFY(m_package);
    const QList<LvMonitorModel *> models = LvContext::instance()->monitorList();
    for (LvMonitorModel *model : models)
        m_infos << model->handler();
}

void TestKXScalingWidgets::init()
{
    m_qml.clearWarnings();
}

void TestKXScalingWidgets::cleanup()
{
    // A warning raised during a test fails that test here, even when its own checks passed.
    QVERIFY(m_qml.takeWarnings());
}

void TestKXScalingWidgets::cleanupTestCase()
{
    // The host stops first, so the engine and its modules are done before their source of
    // resolutions is taken away.
    m_qml.stop();
    LvPlatform::setAvailableMonitorResolutionsSource({});
}

// Builds all new models and lets them finish their first sync before the context sees any of them,
// then swaps them in and waits for the old ones to be destroyed. False means that a model could
// not be made, a sync took over a minute, or an old model stayed alive; tests do not go on after
// that.
bool TestKXScalingWidgets::useMonitors(bool withPanel)
{
    LvContext *context = LvContext::instance();
    QList<LvMonitorModel *> models;
    for (const MonitorInfoPtr &info : std::as_const(m_infos)) {
        // The panel is left out by giving it no model; its entry in m_infos stays for the next
        // test that wants it.
        if (!withPanel && info->osMonitorID() == QLatin1String("eDP-1"))
            continue;
        LvMonitorModel *model = m_package->modelConstructor()(context, info);
        if (!model)
            return false;
        model->setPackage(m_package);
        models << model;
    }
    // The modules read the desktop during this sync, so a reply from serve() or a change to
    // m_sizes has to come before useMonitors() to count here.
    for (LvMonitorModel *model : std::as_const(models)) {
        if (!QTest::qWaitFor(
                [model] {
                    return model->initialSyncStatus() == LvMonitorModel::InitialSyncCompleted;
                },
                60000)) {
            return false;
        }
    }
    if (!settleMainThread())
        return false;
    // Guarded pointers turn null when their object is deleted, which is how the wait below sees
    // that the old models are gone.
    QList<QPointer<LvMonitorModel>> old;
    const QList<LvMonitorModel *> previous = context->monitorList();
    for (LvMonitorModel *model : previous)
        old << model;
    // The new DUMMY0 becomes current before the list is replaced, so the current monitor is not
    // one of the models about to go.
    for (LvMonitorModel *model : std::as_const(models)) {
        if (model->handler()->osMonitorID() == QLatin1String("DUMMY0"))
            context->setCurrentMonitorModel(model);
    }
    context->setMonitorList(models);
    const bool gone = QTest::qWaitFor([&old] {
        return std::all_of(old.cbegin(), old.cend(), [](const auto &model) { return !model; });
    });
    // Drops what was recorded while the models were made and swapped, so a test finds only the
    // events it causes.
    events(QString());
    return gone;
}

// Sets the reply to the next reads of the desktop; modules that have already read it keep their
// values until resync() or new models.
void TestKXScalingWidgets::serve(
    const QList<double> &scales, double scale, const QStringList &without)
{
    QList<GetCurrentState::Monitor> monitors;
    QList<GetCurrentState::LogicalMonitor> logicals;
    // The outputs stand side by side, at 0, 1920 and 3840. The first, DUMMY0, is the only one at x
    // = 0 and so the only one that takes `scale`.
    int x = 0;
    for (const char *connector : {"DUMMY0", "DUMMY1", "eDP-1"}) {
        const QString name = QString::fromLatin1(connector);
        // The name is qualified because the class's own monitor() hides the helper. Each output
        // has two modes with different scalings: code that took them from the first mode, and not
        // from the current one, would see 100% alone and fail the tests.
        monitors << PlatformTesting::monitor(name,
            {mode(QStringLiteral("preferred"), {1.0}, false),
                mode(QStringLiteral("current"), without.contains(name) ? QList<double>() : scales,
                    true)});
        logicals << logical(x, x == 0 ? scale : 1.0, 0, {name});
        x += 1920;
    }
    m_compositor->setReply(
        QStringLiteral("GetCurrentState"), stateReply(7, monitors, logicals, QVariantMap()));
    // Forgets the calls made so far, so appliedScales() counts from this reply on.
    m_compositor->clearCalls();
}

// Call serve() with the same values first: this only prompts the modules to read and waits for the
// result. DUMMY0 has to have a model, as its module is used unchecked.
bool TestKXScalingWidgets::resync(const QList<double> &scales, double scale)
{
    QList<int> percents;
    // The modules hold whole percents. The cast cuts off the fraction, which suits the scales used
    // here: 1.1 * 100 comes out a hair above 110 and becomes 110.
    for (double each : scales)
        percents << int(each * 100);
    Q_EMIT LvPlatformNotifications::instance()->screenGeometryChanged();
    QObject *dpiScaling = module(QStringLiteral("DUMMY0"), "dpiScaling");
    // Both values are awaited, since one alone may match before the read. Going from the five
    // scalings at 100% to a single one at 100%, only the list changes.
    return QTest::qWaitFor([&] {
        return dpiScaling->property("currentDpiScaling").toInt() == int(scale * 100)
            && dpiScaling->property("dpiScalingList").value<QList<int>>() == percents;
    }) && settleMainThread();
}

void TestKXScalingWidgets::bindings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("module");
    QTest::newRow("scaling") << QStringLiteral("LvDpiScalingWidget.qml")
                             << QByteArray("dpiScaling");
    QTest::newRow("resolution") << QStringLiteral("LvResolutionWidget.qml")
                                << QByteArray("resolution");
}

// A module polls the desktop only while something on screen needs it. The test switches the
// reasons off one at a time (the window, the current monitor, the window's visibility, the widget
// itself) and looks at syncEnable of both modules after each.
void TestKXScalingWidgets::bindings()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, module);
    QVERIFY(useMonitors(true));
    // QFETCH has made a local variable named module that hides the method, hence the this->.
    QObject *own = this->module(QStringLiteral("DUMMY0"), module.constData());
    QObject *builtIn = this->module(QStringLiteral("eDP-1"), module.constData());
    QVERIFY(own && builtIn);
    // Names in place of bare flags, so a failed comparison says which of the two modules polls.
    const auto polling = [&] {
        return QStringList{own->property("syncEnable").toBool() ? QStringLiteral("own") : QString(),
            builtIn->property("syncEnable").toBool() ? QStringLiteral("built-in") : QString()};
    };
    const QStringList none{QString(), QString()};
    const QStringList both{QStringLiteral("own"), QStringLiteral("built-in")};
    QCOMPARE(polling(), none);

    // Outside the main window (a preview): nothing polls.
    LvContext::instance()->setWindow(nullptr);
    std::unique_ptr<QObject> item = widget(file, monitor(QStringLiteral("DUMMY0")));
    QVERIFY(item);
    QCOMPARE(polling(), none);
    // The preview goes before the window is set again, so the polling seen next comes from the new
    // widget alone.
    item.reset();
    LvContext::instance()->setWindow(m_qml.host());

    item = widget(file, monitor(QStringLiteral("DUMMY0")));
    QVERIFY(item);
    QVERIFY(item->property("functionSupported").toBool());
    QCOMPARE(polling(), both);
    // Another monitor current: the built-in panel still polls.
    LvContext::instance()->setCurrentMonitorModel(monitor(QStringLiteral("DUMMY1")));
    QCOMPARE(polling(), (QStringList{QString(), QStringLiteral("built-in")}));
    LvContext::instance()->setCurrentMonitorModel(monitor(QStringLiteral("DUMMY0")));
    QCOMPARE(polling(), both);
    // The main window hidden: neither.
    m_qml.host()->hide();
    // Hiding and showing the window get time to reach the modules, whereas a change of the current
    // monitor is expected to act at once.
    QTRY_COMPARE(polling(), none);
    m_qml.host()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_qml.host()));
    QTRY_COMPARE(polling(), both);
    // The widget gone: neither.
    item.reset();
    QCOMPARE(polling(), none);
}

void TestKXScalingWidgets::rows_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("withPanel");
    QTest::addColumn<qreal>("height");
    // The height is 4 at either end and 28 for each row shown: 36 for one row, 64 for two.
    for (const char *file : {"LvDpiScalingWidget", "LvResolutionWidget"}) {
        QTest::addRow("%s without a built-in panel", file)
            << QString::fromLatin1(file) << false << qreal(4 + 28 + 4);
        QTest::addRow("%s with a built-in panel", file)
            << QString::fromLatin1(file) << true << qreal(4 + 28 + 28 + 4);
    }
}

void TestKXScalingWidgets::rows()
{
    QFETCH(QString, file);
    QFETCH(bool, withPanel);
    QFETCH(qreal, height);
    QVERIFY(useMonitors(withPanel));
    LvMonitorModel *own = monitor(QStringLiteral("DUMMY0"));
    std::unique_ptr<QObject> item = widget(file + QStringLiteral(".qml"), own);
    QVERIFY(item);
    QCOMPARE(item->property("width").toReal(), 308.0);
    QCOMPARE(item->property("height").toReal(), height);
    QCOMPARE(item->property("builtInMonitor").value<LvMonitorModel *>(),
        withPanel ? monitor(QStringLiteral("eDP-1")) : nullptr);

    auto *ownRow = item->findChild<QQuickItem *>(QStringLiteral("monitorRow"));
    auto *builtInRow = item->findChild<QQuickItem *>(QStringLiteral("builtInRow"));
    QVERIFY(ownRow && builtInRow);
    QVERIFY(ownRow->isVisible());
    QCOMPARE(builtInRow->isVisible(), withPanel);
    // With two rows each is named after its monitor, so they can be told apart; a single row
    // carries the general title.
    if (withPanel) {
        QCOMPARE(ownRow->property("text").toString(), own->nickName());
        QCOMPARE(builtInRow->property("text").toString(), QStringLiteral("Built-in Display"));
        QCOMPARE(monitor(QStringLiteral("eDP-1"))->nickName(), QStringLiteral("Built-in Display"));
    } else {
        QCOMPARE(ownRow->property("text").toString(), QStringLiteral("Scaled Resolution"));
    }
    // Every icon is in the package.
    for (QQuickItem *row : {ownRow, builtInRow}) {
        QQuickItem *control = row->findChild<QQuickItem *>(QStringLiteral("slider"));
        for (const char *icon : {"leftIconSource", "rightIconSource"}) {
            // A colon before the URL's path gives the resource file name that QFile understands:
            // qrc:/a/b.png becomes :/a/b.png.
            const QUrl url = control->property(icon).toUrl();
            QVERIFY2(QFile::exists(u':' + url.path()), qPrintable(url.toString()));
        }
    }
    if (withPanel) {
        QVERIFY(QTest::qWaitForWindowExposed(m_qml.host()));
        // Cuts the widget out of the window's top left corner, at the width and height checked
        // above. Saving fails the test if the screenshot directory does not exist.
        const QImage shot = m_qml.host()->grabWindow().copy(0, 0, 308, int(height));
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(QStringLiteral(LV_SCREENSHOT_DIR "/%1.png").arg(file)));
    }
}

// A screen whose desktop offers no scaling has no row; without any row the widget is not shown.
void TestKXScalingWidgets::rowsWithoutScalings_data()
{
    QTest::addColumn<QStringList>("without");
    // supported, own row shown, built-in row shown, own row titled "Scaled Resolution" (else
    // named after the monitor)
    QTest::addColumn<QList<bool>>("state");
    // In all four rows the widget is supported when at least one row is shown, and this monitor's
    // row has the general title exactly when the built-in row is hidden.
    QTest::newRow("every screen offers scalings")
        << QStringList() << QList<bool>{true, true, true, false};
    // The own row has its title even though it is hidden.
    QTest::newRow("no screen does: nothing to show")
        << QStringList{QStringLiteral("DUMMY0"), QStringLiteral("DUMMY1"), QStringLiteral("eDP-1")}
        << QList<bool>{false, false, false, true};
    QTest::newRow("not the built-in panel: this monitor's row, titled")
        << QStringList{QStringLiteral("eDP-1")} << QList<bool>{true, true, false, true};
    QTest::newRow("not this monitor: the built-in panel's row")
        << QStringList{QStringLiteral("DUMMY0")} << QList<bool>{true, false, true, false};
}

void TestKXScalingWidgets::rowsWithoutScalings()
{
    QFETCH(QStringList, without);
    QFETCH(QList<bool>, state);
    // A failed check returns from the test at once; the guard still gives the later tests the full
    // list of scalings.
    const auto restore = qScopeGuard([this] { serve(quarterScales, 1.0); });
    serve(quarterScales, 1.0, without);
    QVERIFY(useMonitors(true));
    LvMonitorModel *own = monitor(QStringLiteral("DUMMY0"));
    std::unique_ptr<QObject> item = widget(QStringLiteral("LvDpiScalingWidget.qml"), own);
    QVERIFY(item);
    auto *ownRow = item->findChild<QQuickItem *>(QStringLiteral("monitorRow"));
    auto *builtInRow = item->findChild<QQuickItem *>(QStringLiteral("builtInRow"));
    QVERIFY(ownRow && builtInRow);
    const QString label = ownRow->property("text").toString();
    // Only these two labels are allowed, so a false last entry in the state below does mean the
    // monitor's name.
    QVERIFY2(
        label == QLatin1String("Scaled Resolution") || label == own->nickName(), qPrintable(label));
    QCOMPARE((QList<bool>{item->property("functionSupported").toBool(), ownRow->isVisible(),
                 builtInRow->isVisible(), label == QLatin1String("Scaled Resolution")}),
        state);
}

void TestKXScalingWidgets::scalingPosition_data()
{
    QTest::addColumn<QList<double>>("scales");
    QTest::addColumn<double>("scale");
    // to, value, enabled, text, text alignment
    QTest::addColumn<QVariantList>("state");
    // The text is aligned left once the handle has reached the middle of the track, and right
    // before it: with three entries 1.0 is right, while 1.5, the exact middle, is left.
    const QList<double> three{1.0, 1.25, 1.5};
    const int right = Qt::AlignRight;
    const int left = Qt::AlignLeft;
    // 100 fills 0 to 1 and 125 fills 1 to 2, so a scaling between them stands at 1.0.
    QTest::newRow("110 between 100 and 125: their border")
        << three << 1.1 << QVariantList{3.0, 1.0, true, QStringLiteral("110%"), right};
    QTest::newRow("160 above them all: the right end")
        << three << 1.6 << QVariantList{3.0, 3.0, true, QStringLiteral("160%"), left};
    QTest::newRow("125 listed: the middle of its entry")
        << three << 1.25 << QVariantList{3.0, 1.5, true, QStringLiteral("125%"), left};
    QTest::newRow("100 listed first")
        << three << 1.0 << QVariantList{3.0, 0.5, true, QStringLiteral("100%"), right};
    // One entry gives a track of 1 with the handle at 0.5. With fewer than two scalings the slider
    // is disabled but still shows the current percentage.
    QTest::newRow("one scaling: nothing to choose")
        << QList<double>{1.0} << 1.0 << QVariantList{1.0, 0.5, false, QStringLiteral("100%"), left};
    QTest::newRow("no scaling offered")
        << QList<double>() << 1.0 << QVariantList{0.0, 0.0, false, QStringLiteral("100%"), left};
}

// The widget is made while the desktop offers the five scalings, so each row checks a live change
// of list and position, and then the change back.
void TestKXScalingWidgets::scalingPosition()
{
    QFETCH(QList<double>, scales);
    QFETCH(double, scale);
    QFETCH(QVariantList, state);
    QVERIFY(useMonitors(false));
    const auto [item, control]
        = showOwnRow(QStringLiteral("LvDpiScalingWidget.qml"), QStringLiteral("DUMMY0"));
    QVERIFY(control);

    // The widget follows the module as it reads the desktop again.
    serve(scales, scale);
    QVERIFY(resync(scales, scale));
    QCOMPARE(sliderState(control), state);
    // Back to a longer list: the handle is not held at the shorter one's end.
    serve(quarterScales, 1.0);
    QVERIFY(resync(quarterScales, 1.0));
    QCOMPARE(sliderState(control),
        (QVariantList{5.0, 0.5, true, QStringLiteral("100%"), int(Qt::AlignRight)}));
}

void TestKXScalingWidgets::scalingDrag()
{
    QVERIFY(useMonitors(false));
    const auto [item, control]
        = showOwnRow(QStringLiteral("LvDpiScalingWidget.qml"), QStringLiteral("DUMMY0"));
    QVERIFY(control);
    QObject *dpiScaling = module(QStringLiteral("DUMMY0"), "dpiScaling");
    QCOMPARE(dpiScaling->property("currentDpiScaling").toInt(), 100);
    QCOMPARE(control->property("value").toDouble(), 0.5);
    QVERIFY(QTest::qWaitForWindowExposed(m_qml.host()));
    // The record starts empty here, so the lists of applied scales below hold this drag and the
    // click after it, in order.
    m_compositor->clearCalls();

    // Pressed, the slider names the entry under the handle.
    QTest::mousePress(m_qml.host(), Qt::LeftButton, {}, sliderPoint(control, 0.5));
    QVERIFY(control->property("pressed").toBool());
    QCOMPARE(control->property("text").toString(), QStringLiteral("100%"));
    // Position 1.5 lies in the second entry, from 1 to 2. The text follows the handle while the
    // desktop is asked for nothing until the release.
    QTest::mouseMove(m_qml.host(), sliderPoint(control, 1.5));
    QCOMPARE(control->property("text").toString(), QStringLiteral("125%"));
    QCOMPARE(control->property("textHorizontalAlignment").toInt(), int(Qt::AlignRight));
    QCOMPARE(appliedScales(), QList<double>());
    QTest::mouseMove(m_qml.host(), sliderPoint(control, 4.5));
    QCOMPARE(control->property("text").toString(), QStringLiteral("200%"));
    QCOMPARE(control->property("textHorizontalAlignment").toInt(), int(Qt::AlignLeft));
    // Going back from 200% before the release shows that an entry merely passed over is not
    // applied.
    QTest::mouseMove(m_qml.host(), sliderPoint(control, 1.5));
    // Released, the desktop gets that entry, and the handle moves to its middle.
    QTest::mouseRelease(m_qml.host(), Qt::LeftButton, {}, sliderPoint(control, 1.5));
    QCOMPARE(appliedScales(), QList<double>{1.25});
    QCOMPARE(dpiScaling->property("currentDpiScaling").toInt(), 125);
    QCOMPARE(control->property("value").toDouble(), 1.5);
    QCOMPARE(control->property("text").toString(), QStringLiteral("125%"));
    QCOMPARE(events(QStringLiteral("adjust_resolution")),
        QStringList{QStringLiteral("125%|app_in_use")});
    // Released at the right end: the last entry.
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, sliderPoint(control, 5.0));
    QCOMPARE(dpiScaling->property("currentDpiScaling").toInt(), 200);
    QCOMPARE(control->property("value").toDouble(), 4.5);
    QCOMPARE(appliedScales(), (QList<double>{1.25, 2.0}));
    QCOMPARE(events(QStringLiteral("adjust_resolution")),
        QStringList{QStringLiteral("200%|app_in_use")});
}

void TestKXScalingWidgets::resolutionPosition_data()
{
    QTest::addColumn<QSize>("current");
    // to, value, enabled, text, text alignment
    QTest::addColumn<QVariantList>("state");
    const int right = Qt::AlignRight;
    const int left = Qt::AlignLeft;
    QTest::newRow("listed: the middle of its entry")
        << QSize(1920, 1080) << QVariantList{3.0, 1.5, true, QStringLiteral("1920x1080"), left};
    QTest::newRow("listed first") << QSize(
        1280, 720) << QVariantList{3.0, 0.5, true, QStringLiteral("1280x720"), right};
    // The sizes fill 0 to 1, 1 to 2 and 2 to 3. 1600x900 exceeds 1280x720 and fits into 1920x1080,
    // so it stands at 1.0, where the latter begins.
    QTest::newRow("between two: their border")
        << QSize(1600, 900) << QVariantList{3.0, 1.0, true, QStringLiteral("1600x900"), right};
    // Both sides count: 2000x1000 has fewer lines than 1920x1080 but does not fit its width. The
    // first size that holds it is 2560x1440, the third entry, which begins at 2.0.
    QTest::newRow("wider than 1920x1080: before the first that holds it")
        << QSize(2000, 1000) << QVariantList{3.0, 2.0, true, QStringLiteral("2000x1000"), left};
    QTest::newRow("above them all: the right end")
        << QSize(3840, 2160) << QVariantList{3.0, 3.0, true, QStringLiteral("3840x2160"), left};
    QTest::newRow("no size known: 0x0 at the left end")
        << QSize(-1, -1) << QVariantList{3.0, 0.0, true, QStringLiteral("0x0"), right};
}

void TestKXScalingWidgets::resolutionPosition()
{
    QFETCH(QSize, current);
    QFETCH(QVariantList, state);
    QVERIFY(useMonitors(false));
    const auto [item, control]
        = showOwnRow(QStringLiteral("LvResolutionWidget.qml"), QStringLiteral("DUMMY0"));
    QVERIFY(control);
    QObject *resolution = module(QStringLiteral("DUMMY0"), "resolution");
    // setProperty() returns false for a property the class does not declare, so this also catches
    // a renamed one.
    QVERIFY(resolution->setProperty("currentResolution", current));
    QCOMPARE(sliderState(control), state);
}

void TestKXScalingWidgets::resolutionRelease()
{
    // Emptied before useMonitors(), so DUMMY1's new module starts with no sizes; the guard puts
    // the list back even when a check fails.
    m_sizes[QStringLiteral("DUMMY1")] = {};
    const auto restore = qScopeGuard([this] { m_sizes[QStringLiteral("DUMMY1")] = wideSizes; });
    QVERIFY(useMonitors(true));
    std::unique_ptr<QObject> item
        = widget(QStringLiteral("LvResolutionWidget.qml"), monitor(QStringLiteral("DUMMY0")));
    QVERIFY(item);
    QVERIFY(QTest::qWaitForWindowExposed(m_qml.host()));
    QObject *resolution = module(QStringLiteral("DUMMY0"), "resolution");
    QVERIFY(resolution->setProperty("currentResolution", QSize(1280, 720)));
    // Setting the start value above may leave events; they are dropped so that the next comparison
    // sees the release alone.
    events(QStringLiteral("adjust_resolution"));

    QQuickItem *control = rowSlider(item.get(), "monitorRow");
    // 2.5 is the middle of the third entry. Unlike the drag of the scalings, this is a press and a
    // release at one place, with no move between.
    QTest::mousePress(m_qml.host(), Qt::LeftButton, {}, sliderPoint(control, 2.5));
    QCOMPARE(control->property("text").toString(), QStringLiteral("2560x1440"));
    QTest::mouseRelease(m_qml.host(), Qt::LeftButton, {}, sliderPoint(control, 2.5));
    QCOMPARE(resolution->property("currentResolution").toSize(), QSize(2560, 1440));
    // The release also reaches the monitor's stored settings, as text and not as a size.
    QCOMPARE(
        monitor(QStringLiteral("DUMMY0"))->monitorSetting(QStringLiteral("Resolution/resolution")),
        QVariant(QStringLiteral("2560x1440")));
    QCOMPARE(control->property("value").toDouble(), 2.5);
    QCOMPARE(events(QStringLiteral("adjust_resolution")),
        QStringList{QStringLiteral("2560x1440|app_in_use")});

    // The built-in panel's single size: still a slider to press.
    QQuickItem *panel = rowSlider(item.get(), "builtInRow");
    QVERIFY(panel);
    // Unlike the scaling slider, this one stays enabled with a single entry. The click picks the
    // size the panel offers, and is reported like any other choice.
    QVERIFY(panel->isEnabled());
    QCOMPARE(panel->property("to").toDouble(), 1.0);
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {}, sliderPoint(panel, 0.5));
    QCOMPARE(module(QStringLiteral("eDP-1"), "resolution")->property("currentResolution").toSize(),
        QSize(1920, 1200));
    QCOMPARE(events(QStringLiteral("adjust_resolution")),
        QStringList{QStringLiteral("1920x1200|app_in_use")});

    // A monitor with no size to offer: releasing writes nothing.
    item = widget(QStringLiteral("LvResolutionWidget.qml"), monitor(QStringLiteral("DUMMY1")));
    QVERIFY(item);
    QObject *empty = module(QStringLiteral("DUMMY1"), "resolution");
    QVERIFY(empty->setProperty("currentResolution", QSize(1920, 1080)));
    events(QStringLiteral("adjust_resolution"));
    control = rowSlider(item.get(), "monitorRow");
    // Without entries the track has no length. Pressed, the slider reads 0x0, and the release has
    // to leave both the module's 1920x1080 and the event record untouched.
    QCOMPARE(control->property("to").toDouble(), 0.0);
    QCOMPARE(control->property("value").toDouble(), 0.0);
    QVERIFY(control->isEnabled());
    QTest::mousePress(m_qml.host(), Qt::LeftButton, {}, sliderPoint(control, 0.0));
    QCOMPARE(control->property("text").toString(), QStringLiteral("0x0"));
    QTest::mouseRelease(m_qml.host(), Qt::LeftButton, {}, sliderPoint(control, 0.0));
    QCOMPARE(empty->property("currentResolution").toSize(), QSize(1920, 1080));
    QCOMPARE(events(QStringLiteral("adjust_resolution")), QStringList());
}

void TestKXScalingWidgets::shortcut()
{
    QVERIFY(useMonitors(false));
    std::unique_ptr<QObject> item = widget(
        QStringLiteral("LvResolutionShortcutWidget.qml"), monitor(QStringLiteral("DUMMY0")));
    QVERIFY(item);
    QCOMPARE(item->property("text").toString(), QStringLiteral("Resolution"));
    const auto *images = item->property("imageSource").value<QObject *>();
    QVERIFY(images);
    // Both button images have to be in the resources; the path is turned into a resource file name
    // as in rows().
    for (const char *state : {"normal", "hovered"}) {
        const QUrl url = images->property(state).toUrl();
        QVERIFY2(QFile::exists(u':' + url.path()), qPrintable(url.toString()));
    }
    QVERIFY(QTest::qWaitForWindowExposed(m_qml.host()));
    const QString record = m_dir.filePath(QStringLiteral("record"));
    // An earlier record would satisfy the wait below, so it goes first; a file found afterwards
    // comes from this click.
    QFile::remove(record);
    auto *button = qobject_cast<QQuickItem *>(item.get());
    QTest::mouseClick(m_qml.host(), Qt::LeftButton, {},
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    // The click starts a separate process, so its record gets up to 30 seconds to appear.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    QCOMPARE(readLines(record),
        (QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("display")}));
    // The event has two fields joined by a bar, both empty here; the sliders' events fill them
    // with the choice and app_in_use.
    QCOMPARE(events(QStringLiteral("resolution")), QStringList{QStringLiteral("|")});
}

int main(int argc, char *argv[])
{
    // The private bus is up before the application or the test can connect to a session bus, and
    // without it no test runs. Declared first, it is destroyed last, after the test object with
    // its fake desktop service.
    TestSessionBus bus;
    if (!bus.start())
        return 1;
    QGuiApplication application(argc, argv);
    TestKXScalingWidgets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxscalingwidgets.moc"
