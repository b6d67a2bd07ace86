// The series package's eye-care action popups in the program's engine on a real X server: the
// real plug-in over the series' simulated monitors, each popup loaded by the package's URL for its
// action title as the editor of a flow action, the monitors' wires traced; any QML warning a
// failure. Each popup is saved as <TypeName>.png beside the test.
#include "lvactioninterface.h"
#include "lvcontext.h"
#include "lvflowaction.h"
#include "lvmodelmoduleinterface.h"
#include "lvmoduleaction.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "qmlhosttesting.h"
#include "sim/simbackend.h"
#include "vcpchannel.h"
#include "xdispatch.h"

#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <initializer_list>
#include <memory>
#include <utility>

namespace {

using Title = LvActionInterface::ActionTitle;

// Registering, looking up, reading the settings and unregistering all use this one id, so they
// reach the same flow action.
const QString flowId = QStringLiteral("eyecare-flow");

// Reads the module through the monitor's property called `name`. A null monitor, an unknown
// property or one of another type gives nullptr, which the test checks before using the module.
LvModelModuleInterface *moduleOf(LvMonitorModel *monitor, const QByteArray &name)
{
    return monitor ? monitor->property(name.constData()).value<LvModelModuleInterface *>()
                   : nullptr;
}

// Builds a value map for a data row. A key given twice keeps its last value, because the insert
// replaces the earlier one.
QVariantMap props(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap out;
    for (const auto &[name, value] : values)
        out.insert(QString::fromLatin1(name), value);
    return out;
}

// Looks the channel up by the monitor's OS id in the simulation file named by the environment
// variable. The monitor must not be null.
QSharedPointer<VcpChannel> channelOf(LvMonitorModel *monitor)
{
    return SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
        ->channel(monitor->handler()->osMonitorID());
}

// The values written to `code` since the last call.
QList<int> takeWrites(const QSharedPointer<VcpChannel> &channel, int code)
{
    QList<int> out;
    const QList<VcpChannel::TraceEntry> trace = channel->trace();
    for (const VcpChannel::TraceEntry &entry : trace) {
        if (entry.write && entry.code == code)
            out << entry.value;
    }
    // Clears the whole trace, including reads and writes to other codes, so each call starts a new
    // window of observation. A write that arrives after the clear counts for the next call, which
    // is why the checks settle the monitor first.
    channel->clearTrace();
    return out;
}

// Waits for the monitor's queue, and what its tasks queued in front, to run out.
bool settle(LvMonitorModel *monitor)
{
    // One sync is not enough: the events processed after it can queue further tasks, which the
    // next round then waits for.
    for (int round = 0; round < 3; ++round) {
        if (!monitor->dispatch()->sync(nullptr, {}))
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// The module's values of the properties named by `values`' keys.
QVariantMap moduleValues(QObject *module, const QVariantMap &values)
{
    // Only the keys of `values` matter here; its values are ignored. An expected map can therefore
    // be passed in to read back just the properties it names.
    QVariantMap out;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        out.insert(it.key(), module->property(it.key().toLatin1().constData()));
    return out;
}

// Enumerations compared by their numbers, the rest by their text.
bool sameValues(const QVariantMap &actual, const QVariantMap &expected)
{
    // Walks the expected keys only, so extra entries in `actual` are ignored and an empty
    // `expected` matches anything.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant value = actual.value(it.key());
        // The type of the expected value picks the comparison. With 0x30 expected, an enumeration
        // value numbered 48 matches by number, where its text could be the enumerator's name.
        // Booleans compare as "true" or "false".
        const bool same = it.value().typeId() == QMetaType::Int
            ? value.toInt() == it->toInt()
            : value.toString() == it->toString();
        if (!same)
            return false;
    }
    return true;
}

// "key=value ..." of the flow action's settings group, keys sorted.
QString flowSettings(LvMonitorModel *monitor, LvModelModuleInterface *module)
{
    QSettings settings;
    settings.beginGroup(
        QStringLiteral("%1/%2/%3/FlowAction/%4")
            .arg(monitor->modelName(), monitor->serialNumber(), module->settingSection(), flowId));
    // Only keys directly in the group are read. Sorting makes the text independent of the storage
    // order, as in "active=true circadianState=true level=5". A group without keys gives an empty
    // string, which the test uses to see that the flow action is gone.
    QStringList keys = settings.childKeys();
    keys.sort();
    QStringList out;
    for (const QString &key : std::as_const(keys))
        out << key + u'=' + settings.value(key).toString();
    return out.join(u' ');
}

// The picture button of the window's title bar.
QQuickItem *titleBarCloseButton(QQuickItem *root)
{
    // Depth-first search of the visual tree. Class names are matched by prefix because the engine
    // appends a generated suffix to the names of QML types. Returns nullptr if no title bar holds
    // such a button.
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QByteArray(child->metaObject()->className()).startsWith("LvTitleBar")) {
            const QList<QQuickItem *> parts = child->childItems();
            for (QQuickItem *part : parts) {
                if (QByteArray(part->metaObject()->className()).startsWith("LvImageButton"))
                    return part;
            }
        }
        if (QQuickItem *found = titleBarCloseButton(child))
            return found;
    }
    return nullptr;
}

// Presses and releases the left button at the item's centre in scene coordinates. The item must
// already be in a window and laid out, or the centre is wrong.
void click(QQuickItem *item)
{
    QTest::mouseClick(item->window(), Qt::LeftButton, {},
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

} // namespace

// One data-driven test, run once per popup row. Qt Test calls initTestCase and cleanupTestCase
// once, and init and cleanup around each row, so warnings are charged to the row that raised them.
class TestKXEyeCarePopups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void flowActionPopup_data();
    void flowActionPopup();

private:
    QString shotFolder() const { return QCoreApplication::applicationDirPath(); }

    // Shared by all rows, along with the simulated monitors, so a row has to put its module back
    // to the initial values before it ends.
    QmlHost m_qml;
};

void TestKXEyeCarePopups::initTestCase()
{
    QVERIFY(m_qml.start(KX_SIM_FILE, 7));
    LvContext::instance()->setWindow(m_qml.host());
}

void TestKXEyeCarePopups::init()
{
    m_qml.clearWarnings();
}

void TestKXEyeCarePopups::cleanup()
{
    // Runs after a failed row too, and a failure here counts against the row that has just run.
    QVERIFY(m_qml.takeWarnings());
}

void TestKXEyeCarePopups::cleanupTestCase()
{
    m_qml.stop();
}

void TestKXEyeCarePopups::flowActionPopup_data()
{
    QTest::addColumn<QString>("popup");
    QTest::addColumn<int>("title");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<QVariantMap>("initial"); // the module's values before the popup opens
    QTest::addColumn<QVariantMap>("stored"); // the flow action's values
    QTest::addColumn<int>("code"); // the VCP code watched on the wire
    QTest::addColumn<int>("previewed"); // written there when the popup opens
    QTest::addColumn<int>("restored"); // written there when it closes without "Done"
    QTest::addColumn<QString>("control"); // the control the user changes before "Done"
    QTest::addColumn<int>("driven"); // written there by that change
    // The module's values after that change; the popup's accepted signal must hand over exactly
    // this map.
    QTest::addColumn<QVariantMap>("accepted");
    // The flow action's settings after "Done", in the form flowSettings() returns.
    QTest::addColumn<QString>("registered");

    // Here restoring and the user's change both write 0. The two cases are told apart by the
    // accepted signal and the stored settings.
    QTest::newRow("L.X. on a KX57P")
        << "LvPopupLXAction" << int(LvActionInterface::LXSetting) << "KX57P"
        << QByteArray("lxSetting") << props({{"currentLX", false}}) << props({{"currentLX", true}})
        << 0xE2 << 255 << 0 << "lxSwitch" << 0 << props({{"currentLX", false}})
        << "active=true currentLX=false";
    QTest::newRow("Visual Optimizer on a KX53N")
        << "LvPopupLXPlusAction" << int(LvActionInterface::LXPlus) << "KX53N"
        << QByteArray("lxPlus") << props({{"state", false}}) << props({{"state", true}}) << 0x81
        << 1 << 0 << "lxPlusSwitch" << 0 << props({{"state", false}}) << "active=true state=false";
    // On the wire each state carries 0x0100 on top: 0x10 is written as 0x0110, 0x20 as 0x0120 and
    // 0x30 as 0x0130. The settings hold the plain state in decimal, so 0x30 appears as 48.
    QTest::newRow("back light on a KX57P: Auto Dimming chosen")
        << "LvPopupBackLightAction" << int(LvActionInterface::BackLight) << "KX57P"
        << QByteArray("backLight") << props({{"state", 0x10}}) << props({{"state", 0x20}}) << 0xD7
        << 0x0120 << 0x0110 << "stateAuto" << 0x0130 << props({{"state", 0x30}})
        << "active=true state=48";
    QTest::newRow("EcoPrivacy on a KX57P")
        << "LvPopupEcoPrivacyAction" << int(LvActionInterface::EcoPrivacy) << "KX57P"
        << QByteArray("ecoPrivacy") << props({{"state", false}}) << props({{"state", true}}) << 0xE7
        << 10 << 0 << "ecoPrivacySwitch" << 0 << props({{"state", false}})
        << "active=true state=false";
    // Only the level's code is watched on the wire; the circadian mode is checked through the
    // module's property and the settings. The 5 is both the slider's target and the value expected
    // on the wire.
    QTest::newRow("low blue light on a KX57P: level and circadian mode, the level moved")
        << "LvPopupLowBlueLightAction" << int(LvActionInterface::LowBlueLight) << "KX57P"
        << QByteArray("lowBlueLight") << props({{"level", 0}, {"circadianState", false}})
        << props({{"level", 3}, {"circadianState", true}}) << 0x19 << 3 << 0 << "levelSlider" << 5
        << props({{"level", 5}, {"circadianState", true}})
        << "active=true circadianState=true level=5";
    // Property and wire values run in opposite directions here: state 2 is written as 0, state 1
    // as 1 and state 0 as 2. That is why choosing state 0 expects a write of 2.
    QTest::newRow("night hours on a KX57P: Auto Switch chosen")
        << "LvPopupNightHoursProtectionAction" << int(LvActionInterface::NightProtection) << "KX57P"
        << QByteArray("nightProtection") << props({{"state", 2}}) << props({{"state", 1}}) << 0xD1
        << 1 << 0 << "stateAuto" << 2 << props({{"state", 0}}) << "active=true state=0";
}

void TestKXEyeCarePopups::flowActionPopup()
{
    QFETCH(QString, popup);
    QFETCH(int, title);
    QFETCH(QString, model);
    QFETCH(QByteArray, module);
    QFETCH(QVariantMap, initial);
    QFETCH(QVariantMap, stored);
    QFETCH(int, code);
    QFETCH(int, previewed);
    QFETCH(int, restored);
    QFETCH(QString, control);
    QFETCH(int, driven);
    QFETCH(QVariantMap, accepted);
    QFETCH(QString, registered);

    LvMonitorModel *monitor = QmlHost::monitor(model);
    QVERIFY(monitor);
    LvModelModuleInterface *feature = moduleOf(monitor, module);
    QVERIFY(feature);
    // setProperty() returns false for a property the module does not declare, so a misspelt key in
    // a row fails here.
    for (auto it = initial.cbegin(); it != initial.cend(); ++it)
        QVERIFY(feature->setProperty(it.key().toLatin1().constData(), it.value()));
    QTRY_VERIFY(sameValues(moduleValues(feature, initial), initial));
    QVERIFY(settle(monitor));

    // The flow's stored action, as the flow settings hand it to the editor.
    QVERIFY(QMetaObject::invokeMethod(feature, "registerFlowAction", Q_ARG(bool, true),
        Q_ARG(QString, flowId), Q_ARG(QVariantMap, stored)));
    LvModuleAction *action = monitor->flowAction(flowId, Title(title));
    QVERIFY(action);

    const QUrl url = monitor->package()->actionPopup(Title(title));
    // Proves that the package maps the action title to the expected popup file before anything is
    // loaded from it.
    QCOMPARE(QFileInfo(url.path()).completeBaseName(), popup);
    const QSharedPointer<VcpChannel> channel = channelOf(monitor);
    QVERIFY(channel);
    // Tracing starts after the initial values have settled, so those writes are not recorded.
    channel->setTraceEnabled(true);

    // "Done" comes last because it leaves the changed values on the monitor. The two dismissals
    // restore the initial values, which the next pass starts from.
    const QStringList closes{
        QStringLiteral("cancelButton"), QStringLiteral("titleBar"), QStringLiteral("doneButton")};
    for (const QString &close : closes) {
        // Each pass gets a fresh window, destroyed at the end of the pass or when a failed check
        // returns early.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(m_qml.make(url,
            {{QStringLiteral("monitor"), QVariant::fromValue(monitor)},
                {QStringLiteral("action"), QVariant::fromValue(action)},
                {QStringLiteral("parent"), QVariant()}})));
        QVERIFY(window);
        QSignalSpy acceptedSpy(window.get(), QmlHost::signalNamed(window.get(), "accepted"));
        QVERIFY(acceptedSpy.isValid());
        // Drops whatever was written before opening, so the next call sees only the preview.
        takeWrites(channel, code);
        QMetaObject::invokeMethod(window.get(), "openFor", Q_ARG(QVariant, QVariantMap{}));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // The stored values are previewed on the monitor at once.
        QTRY_VERIFY_WITH_TIMEOUT(sameValues(moduleValues(feature, stored), stored), 30000);
        QVERIFY(settle(monitor));
        // The list must match exactly, so a repeated preview write fails as well. For L.X. it is
        // one write of 255.
        QCOMPARE(takeWrites(channel, code), QList<int>{previewed});
        QTRY_VERIFY(window->property("content").value<QObject *>());
        // The picture is taken on the first pass only, while the popup shows the stored values.
        if (close == QLatin1String("cancelButton")) {
            QCoreApplication::processEvents();
            QVERIFY(window->grabWindow().save(shotFolder() + u'/' + popup + u".png"));
        }

        if (close == QLatin1String("titleBar")) {
            QQuickItem *button = titleBarCloseButton(window->contentItem());
            QVERIFY(button);
            click(button);
        } else if (close == QLatin1String("doneButton")) {
            auto *item = QmlHost::findItem(window->contentItem(), control);
            QVERIFY2(item, qPrintable(control));
            // The click position is derived from the item's size, so the layout has to be done
            // first.
            QTRY_VERIFY(item->width() > 0);
            // A press where the value stands moves the handle there at once.
            if (item->inherits("QQuickSlider"))
                QmlHost::dragSlider(item, driven, driven);
            else
                click(item);
            QTRY_VERIFY_WITH_TIMEOUT(sameValues(moduleValues(feature, accepted), accepted), 30000);
            QVERIFY(settle(monitor));
            // A single write is expected even for the slider, so the drag must not send
            // intermediate levels.
            QCOMPARE(takeWrites(channel, code), QList<int>{driven});
            auto *button = window->findChild<QQuickItem *>(close);
            QVERIFY(button);
            click(button);
        } else {
            auto *button = window->findChild<QQuickItem *>(close);
            QVERIFY(button);
            click(button);
        }
        QTRY_VERIFY(!window->isVisible());

        if (close != QLatin1String("doneButton")) {
            // Restored once, nothing handed to the action.
            QTRY_VERIFY_WITH_TIMEOUT(sameValues(moduleValues(feature, initial), initial), 30000);
            QVERIFY(settle(monitor));
            QCOMPARE(takeWrites(channel, code), QList<int>{restored});
            QCOMPARE(acceptedSpy.count(), 0);
            continue;
        }

        // Accepted: the values stay on the monitor and go to the flow action, as the flow
        // settings register it.
        QCOMPARE(acceptedSpy.count(), 1);
        QCOMPARE(acceptedSpy.at(0).at(0).value<LvModelModuleInterface *>(), feature);
        const QVariantMap handed = acceptedSpy.at(0).at(1).toMap();
        // Unlike sameValues(), this also fails on extra keys in the handed map.
        QCOMPARE(handed, accepted);
        QVERIFY(settle(monitor));
        // Closing with "Done" must neither restore the old value nor write the accepted one again.
        QCOMPARE(takeWrites(channel, code), QList<int>{});
        QVERIFY(sameValues(moduleValues(feature, accepted), accepted));
        // The popup is destroyed before the flow action is registered again, so the settings and
        // values checked below come from that registration.
        window.reset();
        QVERIFY(QMetaObject::invokeMethod(feature, "registerFlowAction", Q_ARG(bool, true),
            Q_ARG(QString, flowId), Q_ARG(QVariantMap, handed)));
        QCOMPARE(flowSettings(monitor, feature), registered);
        // Looked up again instead of reusing `action`, so the check holds even if registering put
        // another object in its place.
        LvModuleAction *kept = monitor->flowAction(flowId, Title(title));
        QVERIFY(kept);
        for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
            QCOMPARE(kept->actionProperty(it.key()), it.value());
    }

    QVERIFY(QMetaObject::invokeMethod(feature, "unregisterFlowAction", Q_ARG(QString, flowId)));
    // Unregistering must also remove the stored keys, which leaves the group's text empty.
    QCOMPARE(flowSettings(monitor, feature), QString());
    for (auto it = initial.cbegin(); it != initial.cend(); ++it)
        QVERIFY(feature->setProperty(it.key().toLatin1().constData(), it.value()));
    QTRY_VERIFY(sameValues(moduleValues(feature, initial), initial));
    QVERIFY(settle(monitor));
    channel->setTraceEnabled(false);
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestKXEyeCarePopups)
#include "tst_kxwidgets_eyecare_popups.moc"
