/*
 * Drives LvVolume against simulated monitors and a sound server started for the run, and checks
 * what reaches the monitor, the settings, the signals and the analytics events. A test usually
 * stores settings, builds a Rig, which loads them, calls the module, lets the monitor's queue run
 * dry and compares the traced traffic. The last tests go through the series package's own model
 * instead. Monitors, settings and events start afresh for each row, but the sound server's outputs
 * are shared, so a test that changes them puts them back and waits until the change has been
 * noticed.
 */
#include "lvvolume.h"

#include "eventtesting.h"
#include "lvfrequencygainhash.h"
#include "lvmediadevices.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "lvshortcutaction.h"
#include "lvsynctasks.h"
#include "monitortesting.h"
#include "sim/simmonitor.h"
#include "testpulseserver.h"
#include "teststrings.h"
#include "xdispatch.h"

#include <QFile>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMediaDevices>
#include <QPluginLoader>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Lists the volume widget: the shortcuts work only while it is among the monitor's widgets.
class VolumeWidgetPackage : public LvPackage
{
    Q_OBJECT
    Q_INTERFACES(LvPackagesInterface)

public:
    QList<QUrl> widgets() const override
    {
        // The path is built from qmlBasePath(); tests later ask the model for this widget by the
        // bare name LvVolumeWidget, and hide it by the whole URL.
        return {QUrl(QStringLiteral("qrc:///%1/Widgets/LvVolumeWidget.qml").arg(qmlBasePath()))};
    }
    QStringList monitors() const override { return {QStringLiteral("KX53N")}; }
    QColor themeColor() const override { return Qt::gray; }
};

// One monitor model with its audio module, set up as a package's model does.
struct Rig
{
    std::unique_ptr<LvMonitorModel> model;
    // Made with the model as its parent, so it goes with the model and is not deleted here.
    LvVolume *volume = nullptr;
    QSharedPointer<VcpChannel> channel;

    // Waits for every task queued on the monitor before now, and the ones they queue in front.
    void settle() const
    {
        // A task that runs while has() looks is not queued any more: one barrier more waits
        // for it.
        do {
            // An empty call that is waited for acts as a barrier: when sync() returns, the tasks
            // queued ahead of it have run.
            QVERIFY(model->dispatch()->sync(nullptr, {}));
        } while (model->dispatch()->has(volume, QString()));
        QVERIFY(model->dispatch()->sync(nullptr, {}));
    }
    // The traffic in order, as one line. w62=20 is a write of 20 to code 0x62, r62=30/100 a read
    // that gave 30, and an exclamation mark stands where a transfer failed. Codes are hexadecimal
    // but values decimal, so 0x0312 sent to 0x99 shows as w99=786.
    QString wire() const { return SimMonitors::wire(channel->trace(), model.get()); }
    void clearWire() const { channel->clearTrace(); }
    // Runs one sync pass (outputs, then the batch) on the monitor's queue.
    void sync(bool firstTime = false) const
    {
        // Set before the task is posted, so the whole pass sees one value for it.
        model->setFirstTimeConnected(firstTime);
        model->dispatch()->post(nullptr, QString(), [this] {
            volume->syncAtBeginning();
            // Null when the schema gives the monitor no volume; otherwise the batch belongs to the
            // caller, who deletes it once it has run.
            if (LvSyncTasks *batch = volume->syncPeriodically()) {
                batch->start();
                delete batch;
            }
        });
        settle();
    }
};

// The log pattern decorates the message; match the message itself.
void expectWarning(const char *message)
{
    // Besides hiding the message this demands it: Qt Test fails the function when an expected
    // message never comes. The escaping keeps the brackets of "[LvVolume]" from being read as a
    // character class.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QRegularExpression::escape(QString::fromUtf8(message))));
}

// Gives decimal digits in spite of its name, because the traced traffic shows values that way:
// 0x0312 becomes 786.
QString hex(int value)
{
    return QString::number(value);
}

// The tests hand this event straight to the module's loop functions, and the only thing that
// varies between their events is whether the key is being held down.
QKeyEvent keyPress(bool autoRepeat)
{
    return QKeyEvent(QEvent::KeyPress, Qt::Key_O, Qt::ShiftModifier | Qt::ControlModifier,
        QString(), autoRepeat);
}

// Serves both as stored input and as expected result. QJsonObject keeps its members sorted by
// name, so the order in which a test lists the bands has no effect on a comparison.
QJsonObject gainsObject(std::initializer_list<std::pair<const char *, int>> members)
{
    QJsonObject out;
    for (const auto &member : members)
        out.insert(QString::fromUtf8(member.first), member.second);
    return out;
}

QList<QByteArray> ids(const QList<QAudioDevice> &devices)
{
    // The order is kept, since a test compares the module's cached list with Qt's list element by
    // element.
    QList<QByteArray> out;
    for (const QAudioDevice &device : devices)
        out << device.id();
    return out;
}

// The outputs and the default one as the last output notice carried them. A test that changes
// the sound server waits on these, for its notice: a notice still on its way would reach the
// modules of the next test function.
QList<QByteArray> noticedOutputs()
{
    QList<QByteArray> out;
    for (const QVariant &output : LvMediaDevices::instance()->outputs())
        out << output.toMap().value(QStringLiteral("id")).toString().toUtf8();
    return out;
}

QByteArray noticedDefaultOutput()
{
    return LvMediaDevices::instance()->defaultOutputId().toUtf8();
}

// Both lists, Qt's and the notice's, have `present` and not `absent`.
bool outputsSwapped(const QByteArray &present, const QByteArray &absent)
{
    // The two lists are brought up to date separately, so one may already show the swap while the
    // other does not. Membership is tested rather than size, because replacing one output by
    // another leaves the size as it was.
    for (const QList<QByteArray> &list : {ids(QMediaDevices::audioOutputs()), noticedOutputs()}) {
        if (!list.contains(present) || list.contains(absent))
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows of the slot it is named after. initTestCase() and cleanupTestCase() frame the whole
// run, while init() runs ahead of each row.
class TestLvVolume : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void schema_data();
    void schema();
    void volumeWrites_data();
    void volumeWrites();
    void muteWrites();
    void otherFunctionEvents();
    void volumeSteps_data();
    void volumeSteps();
    void audioMode_data();
    void audioMode();
    void equaliserWrites_data();
    void equaliserWrites();
    void equaliserReads_data();
    void equaliserReads();
    void resetGains();
    void storedGains();
    void sync_data();
    void sync();
    void syncEditableMode_data();
    void syncEditableMode();
    void setterAbortsBatch();
    void applyValues_data();
    void applyValues();
    void settingsPageEvents();
    void currentOutput();
    void outputNoticeOnFirstConnection_data();
    void outputNoticeOnFirstConnection();
    void replacedOutputRefreshesList();
    void outputShortcut();
    void audioModeShortcut();
    void shortcutsOfHiddenWidget();
    void packageModel();
    void packageShortcuts();
    void packageModelFirstConnection_data();
    void packageModelFirstConnection();

private:
    Rig rig(const QString &connector);
    QString defaultSink() const;
    // The analytics events fired before this call, as "action|name|trigger|parameters".
    QStringList takeEvents();

    TestPulseServer m_pulse;
    LvPackage *m_package = nullptr;
    // Handed to the models by address, so it is a member and outlives the models, which are locals
    // of the tests.
    VolumeWidgetPackage m_widgets;
    // Replaced by init() before each row. The models of the row before are gone by then, since
    // they live in local variables.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvVolume::initTestCase()
{
    // Set ahead of the first SimMonitors, which init() makes.
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    // A QSettings without arguments finds its store by these two names, so the tests read and
    // write one of their own. They have to be set before the first such object is made.
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(QStringLiteral("LvVolumeTest"));
    // Moves the writable places of QStandardPaths to test directories, away from the user's own
    // files.
    QStandardPaths::setTestModeEnabled(true);

    // The series package's schemas are resources of its plug-in.
    static QPluginLoader loader{QStringLiteral(KX_PACKAGE_FILE)};
    // instance() loads the library and with it the schemas. The rigs depend on that as well,
    // although the package they are given is m_widgets and not this one.
    m_package = qobject_cast<LvPackage *>(loader.instance());
    QVERIFY2(m_package, qPrintable(loader.errorString()));

    // Three outputs; the monitor's speakers name the model.
    QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
    // Comes before startPulseAudio() and before the first look at QMediaDevices, so that both meet
    // the test's outputs and not those of the desktop.
    m_pulse.useInThisProcess();
    // The description equals the model name KX53N, and that is how the module recognises an output
    // as the monitor's speakers. The sink's own name, kxmon, is what shows up as the device id.
    QVERIFY(m_pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
        QStringLiteral("sink_name=kxmon"),
        QStringLiteral("sink_properties=device.description=KX53N")}));
    // alpha is the resting state: tests that change the default output set it back to this one at
    // their end.
    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("alpha")}));
    LvPlatform::startPulseAudio();
    QVERIFY(LvPlatform::isPulseAudioConnected());
    // Qt's device list, the module library's list and its default id each arrive in their own
    // time, so each is waited for. Starting earlier could let a late notice reach the first test.
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::audioOutputs().size(), 3, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(noticedOutputs().size(), 3, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(noticedDefaultOutput(), QByteArray("alpha"), 30000);

    QVERIFY(m_analytics.start());
}

void TestLvVolume::init()
{
    m_sims = std::make_unique<SimMonitors>();
    // Together with the new monitors this wipes what a row can leave behind in settings and
    // simulated values. What is not reset is the sound server.
    clearSettings();
    // The result is dropped on purpose: taking the events empties the recorder.
    takeEvents();
}

void TestLvVolume::cleanupTestCase()
{
    // The connection is closed while the server is still there; m_pulse ends only with the test
    // object.
    LvPlatform::stopPulseAudio();
}

// Loads the stored settings as part of building, so a test has to write its settings before it
// calls this. The schema is read ahead of them, because a module whose schema has no volume
// ignores stored values.
Rig TestLvVolume::rig(const QString &connector)
{
    Rig r;
    r.model = std::make_unique<LvMonitorModel>(nullptr, m_sims->info(connector));
    r.model->setPackage(&m_widgets);
    r.volume = new LvVolume(r.model.get());
    // The lambda copies this pointer instead of referring to r, which is a local on its way to the
    // caller.
    LvVolume *volume = r.volume;
    r.model->readSchemaExt([volume](const QByteArray &ext) { volume->readSchemaExt(ext); });
    volume->loadSettings();
    r.channel = m_sims->tracedChannel(connector);
    return r;
}

// Asks the server itself and not the module or Qt, so it shows whether a change really arrived
// there. A failed query gives an empty string, which matches no sink name.
QString TestLvVolume::defaultSink() const
{
    QString out;
    if (!m_pulse.pactl({QStringLiteral("get-default-sink")}, &out))
        return {};
    return out.trimmed();
}

// Empties the recorder, so each call covers only what happened since the last one. A volume event
// has no name and reads "volume||app_sync|30,n/a"; a mode event has no parameters and ends in a
// bar, as in "audio_mode|Standard|app_sync|".
QStringList TestLvVolume::takeEvents()
{
    QStringList out;
    const QString trigger = AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY);
    const QString parameters = AnalyticsEvents::dimension(LvDataCollection::CD_PARAMETER_1);
    for (const QVariantMap &event : m_analytics.take()) {
        out << QStringList{event.value(QStringLiteral("action")).toString(),
            event.value(QStringLiteral("e_n")).toString(), event.value(trigger).toString(),
            event.value(parameters).toString()}
                   .join(u'|');
    }
    return out;
}

void TestLvVolume::schema_data()
{
    // The remaining columns hold what the module should report after reading that schema; the
    // audio mode switch is not listed, as it follows from the mode list being empty or not.
    QTest::addColumn<QString>("connector"); // empty: the fixture without whitespace
    QTest::addColumn<bool>("volumeEnable");
    QTest::addColumn<int>("maxVolume");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QStringList>("editable");

    QTest::newRow("audio modes in document order")
        << QStringLiteral("DP-1") << true << 50 << strings({"Standard", "Dialogue", "Music"})
        << QStringList();
    QTest::newRow("no audio modes")
        << QStringLiteral("DP-5") << true << 50 << QStringList() << QStringList();
    QTest::newRow("a mode that is off is left out, editable modes") << QStringLiteral(
        "DP-3") << true << 50 << strings({"Standard", "Music"}) << strings({"Music"});
    // Without a MaxVolume the maximum is 100. This is also the row that checks that a monitor
    // without volume stays untouched.
    QTest::newRow("no Volume, no MaxVolume")
        << QStringLiteral("DP-6") << false << 100 << strings({"Standard"}) << QStringList();
    // Music stands twice in the fixture and is expected twice, so the list must not be made
    // unique.
    QTest::newRow("written without whitespace: every row, repeats kept")
        << QString() << true << 100
        << strings({"Standard", "Dialogue", "Music", "Cinema", "Game", "Studio", "User", "Music"})
        << strings({"User"});
}

void TestLvVolume::schema()
{
    QFETCH(QString, connector);
    QFETCH(bool, volumeEnable);
    QFETCH(int, maxVolume);
    QFETCH(QStringList, modes);
    QFETCH(QStringList, editable);

    LvVolume *volume = nullptr;
    Rig r;
    if (connector.isEmpty()) {
        r = rig(QStringLiteral("DP-5"));
        QFile file(QStringLiteral(":/fixtures/no_whitespace_ext.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A second module on the DP-5 model reads the fixture directly. It takes the place of the
        // rig's own module in the checks and goes with the model.
        volume = new LvVolume(r.model.get());
        volume->readSchemaExt(file.readAll());
    } else {
        r = rig(connector);
        volume = r.volume;
    }
    QCOMPARE(volume->volumeEnable(), volumeEnable);
    QCOMPARE(volume->maxVolume(), maxVolume);
    QCOMPARE(volume->audioModeList(), modes);
    QCOMPARE(volume->audioModeEnable(), !modes.isEmpty());
    QCOMPARE(volume->editableAudioModeList(), editable);
    // Read once more by property name, the way QML gets at it.
    QCOMPARE(volume->property("editableAudioModeList").toStringList(), editable);

    // The batch is only made, not started; the caller owns it, hence the unique_ptr.
    std::unique_ptr<LvSyncTasks> batch(volume->syncPeriodically());
    QCOMPARE(batch != nullptr, volumeEnable);
    if (!volumeEnable) {
        // Nothing loaded, nothing applied.
        QSettings().setValue(QStringLiteral("KXQ1/Q-1/Volume/displayVolume"), 40);
        volume->loadSettings();
        QCOMPARE(volume->displayVolume(), 0);
        volume->applyValues();
        r.settle();
        QCOMPARE(r.wire(), QString());
    }
}

void TestLvVolume::volumeWrites_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("muted");
    // The values are set one after another while the queue is held; wire and volume are what
    // remains once it has run.
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<int>("volume");

    const QString dp1 = QStringLiteral("DP-1");
    QTest::newRow("above the maximum: the maximum")
        << dp1 << 0 << false << QList<int>{150} << "w62=50" << 50;
    QTest::newRow("below zero: zero") << dp1 << 30 << false << QList<int>{-3} << "w62=0" << 0;
    QTest::newRow("the current value: nothing") << dp1 << 30 << false << QList<int>{30} << "" << 30;
    // Code 0x8D takes 1 for muted and 2 for not muted. The volume goes out first, so the monitor
    // does not sound at its old volume in between.
    QTest::newRow("while muted: the volume, then unmuted")
        << dp1 << 0 << true << QList<int>{20} << "w62=20 w8d=2" << 20;
    QTest::newRow("two changes: one write of the later")
        << dp1 << 0 << false << QList<int>{10, 25} << "w62=25" << 25;
    // Asking for 30 again is no repeat of the current value, since 10 has been asked for in
    // between. The write of 30 therefore still goes out, and the pending 10 is dropped.
    QTest::newRow("A to B to A: A is written last")
        << dp1 << 30 << false << QList<int>{10, 30} << "w62=30" << 30;
    // DP-2 refuses writes, so the module has to return to the volume the monitor still has.
    QTest::newRow("a refused write: the old volume stays")
        << QStringLiteral("DP-2") << 0 << false << QList<int>{20} << "w62!" << 0;
}

void TestLvVolume::volumeWrites()
{
    QFETCH(QString, connector);
    QFETCH(int, start);
    QFETCH(bool, muted);
    QFETCH(QList<int>, asked);
    QFETCH(QString, wire);
    QFETCH(int, volume);

    // Settings lie under model, serial number and module, for example
    // KX53N/A-1/Volume/displayVolume for DP-1.
    const QString group
        = QStringLiteral("KX53N/%1/Volume/").arg(m_sims->info(connector)->serialNumber());
    QSettings().setValue(group + QStringLiteral("mute"), muted);
    QSettings().setValue(group + QStringLiteral("displayVolume"), start);
    Rig r = rig(connector);
    QCOMPARE(r.volume->mute(), muted);
    QCOMPARE(r.volume->displayVolume(), start);
    QSignalSpy changed(r.volume, &LvVolume::displayVolumeChanged);
    // The warning has to be announced before the write is made, or it would be printed as an
    // ordinary message.
    if (wire.endsWith(u'!'))
        expectWarning("[LvVolume] setDisplayVolume failed:");
    {
        // Holds the queue so that the calls pile up before the first write can run; otherwise {10,
        // 25} might give two writes. The inner scope releases it, which must happen before
        // settle(), as a held queue would never run dry.
        QueueGate gate(r.model->dispatch());
        for (int value : asked)
            r.volume->setDisplayVolume(value);
    }
    r.settle();
    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.volume->displayVolume(), volume);
    // Holds for all rows: the one that starts muted is unmuted by its volume change, the others
    // were never muted.
    QVERIFY(!r.volume->mute());
    // A refused write signals once as well, since the view has to go back to the old volume.
    QCOMPARE(changed.count(), wire.isEmpty() ? 0 : 1);
    QCOMPARE(QSettings().value(group + QStringLiteral("displayVolume")).toInt(), volume);
}

void TestLvVolume::muteWrites()
{
    const QString key = QStringLiteral("KX53N/%1/Volume/mute");
    // Both monitors are used in one run of the function, without init() in between. They do not
    // disturb each other, because their settings lie under different serial numbers.
    for (const QString &connector : {QStringLiteral("DP-1"), QStringLiteral("DP-2")}) {
        const bool refused = connector == QLatin1String("DP-2");
        Rig r = rig(connector);
        QSignalSpy changed(r.volume, &LvVolume::muteChanged);
        if (refused)
            expectWarning("[LvVolume] setMute failed:");
        // Asked twice, written once; the current value asks for nothing. The queue is held so
        // that a refused first write cannot snap back before the second call.
        {
            QueueGate gate(r.model->dispatch());
            r.volume->setMute(true);
            r.volume->setMute(true);
        }
        r.settle();
        QCOMPARE(r.wire(), refused ? QStringLiteral("w8d!") : QStringLiteral("w8d=1"));
        QCOMPARE(r.volume->mute(), !refused);
        // One signal in either case: the accepted change, or the return to unmuted after the
        // refusal.
        QCOMPARE(changed.count(), 1);
        // A refused change must leave no key behind; otherwise the next start would load a mute
        // that the monitor never took.
        QCOMPARE(QSettings().contains(key.arg(m_sims->info(connector)->serialNumber())), !refused);
        r.clearWire();
        // This is the state the module is in now: muted on DP-1, not muted on DP-2. Asking for it
        // must cause no traffic.
        r.volume->setMute(!refused);
        r.settle();
        QCOMPARE(r.wire(), QString());
        QCOMPARE(takeEvents(), QStringList());
    }
}

// A change that another function of the monitor caused is reported as such, after the write.
void TestLvVolume::otherFunctionEvents()
{
    Rig r = rig(QStringLiteral("DP-1"));
    // The flag is cleared again before the queue has settled, yet both changes must be reported
    // with it. The trigger therefore has to be noted when the setter is called and not when the
    // write is done.
    r.volume->setOtherFunctionTrigger(true);
    r.volume->setDisplayVolume(20);
    r.volume->setAudioMode(QStringLiteral("Music"));
    r.volume->setOtherFunctionTrigger(false);
    // Made after the flag is off, so it is written like the others but adds no event.
    r.volume->setMute(true);
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("w62=20 w94=3 w8d=1"));
    QCOMPARE(takeEvents(),
        strings({"volume||other_function|20,n/a", "audio_mode|Music|other_function|"}));

    // Without the flag: no event.
    r.volume->setDisplayVolume(25);
    r.volume->setAudioMode(QStringLiteral("Dialogue"));
    r.settle();
    QCOMPARE(takeEvents(), QStringList());
}

void TestLvVolume::volumeSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("volume");

    // Steps are multiples of 6.25 rounded to whole numbers: 6, 13, 19, 25 and so on up to 50,
    // which is the eighth. If rounding lands on the starting value again, the module moves one
    // more multiple, or the key would seem dead.
    QTest::newRow("0 up: the next multiple of 6.25, rounded") << 0 << true << 6;
    QTest::newRow("6 up: 6.25 rounds to 6 again, one step further") << 6 << true << 13;
    QTest::newRow("13 down: 12.5 rounds away from zero to 13, one step further")
        << 13 << false << 6;
    // The next multiple below 20 is 18.75, which rounds to 19; a start between two steps thus
    // joins the grid and does not move by a full 6.25.
    QTest::newRow("20 down") << 20 << false << 19;
    // 50 is DP-1's maximum, so there is nothing above it to move to.
    QTest::newRow("the maximum up: stays") << 50 << true << 50;
    QTest::newRow("0 down: stays") << 0 << false << 0;
}

void TestLvVolume::volumeSteps()
{
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(int, volume);

    QCOMPARE(LvVolume::getStep(), 6.25);
    // A-1 is the serial number of DP-1. Storing the start value lets the module begin there
    // without a write that would appear in the trace.
    QSettings().setValue(QStringLiteral("KX53N/A-1/Volume/displayVolume"), start);
    Rig r = rig(QStringLiteral("DP-1"));
    if (up)
        r.volume->increaseVolume();
    else
        r.volume->decreaseVolume();
    r.settle();
    QCOMPARE(r.volume->displayVolume(), volume);
    // A step that changes nothing must not write either.
    QCOMPARE(r.wire(), volume == start ? QString() : QStringLiteral("w62=%1").arg(volume));
}

void TestLvVolume::audioMode_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QByteArray>("warning");

    const QString dp1 = QStringLiteral("DP-1");
    QTest::newRow("Standard") << dp1 << "Standard"
                              << "w94=1"
                              << "Standard" << QByteArray();
    QTest::newRow("Dialogue") << dp1 << "Dialogue"
                              << "w94=2"
                              << "Dialogue" << QByteArray();
    QTest::newRow("Music") << dp1 << "Music"
                           << "w94=3"
                           << "Music" << QByteArray();
    // The setter goes by the module's own table of names, in which User is 7. What the monitor
    // lists matters for stepping through the modes by key, not here.
    QTest::newRow("User: in the table, not in the monitor's list") << dp1 << "User"
                                                                   << "w94=7"
                                                                   << "User" << QByteArray();
    QTest::newRow("a name outside the table: nothing written")
        << dp1 << "Karaoke"
        << ""
        << "" << QByteArray("[LvVolume] setAudioMode: unknown audio mode ignored: Karaoke");
    // Names are compared exactly, so "music" is refused although Music exists.
    QTest::newRow("other letter case is another name")
        << dp1 << "music"
        << ""
        << "" << QByteArray("[LvVolume] setAudioMode: unknown audio mode ignored: music");
    QTest::newRow("a refused write: the old mode stays")
        << QStringLiteral("DP-2") << "Music"
        << "w94!"
        << "" << QByteArray("[LvVolume] setAudioMode failed:");
}

void TestLvVolume::audioMode()
{
    QFETCH(QString, connector);
    QFETCH(QString, mode);
    QFETCH(QString, wire);
    QFETCH(QString, after);
    QFETCH(QByteArray, warning);

    Rig r = rig(connector);
    QSignalSpy changed(r.volume, &LvVolume::audioModeChanged);
    if (!warning.isEmpty())
        expectWarning(warning.constData());
    // Set by property name, as QML does it, so the property's write function is covered too.
    r.volume->setProperty("audioMode", mode);
    r.settle();
    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.volume->audioMode(), after);
    // As with the volume, a refused write gives one signal too, for the return to the old mode.
    QCOMPARE(changed.count(), wire.isEmpty() ? 0 : 1);
    const QString key
        = QStringLiteral("KX53N/%1/Volume/audioMode").arg(m_sims->info(connector)->serialNumber());
    // A key that was never stored reads as an empty string, which is what the rows with an unknown
    // or refused mode expect.
    QCOMPARE(QSettings().value(key).toString(), after);
    // No event unless another function made the change.
    QCOMPARE(takeEvents(), QStringList());

    // The read back: the value's name, or null for a value outside the table.
    r.clearWire();
    // Changed behind the module's back, at the simulated monitor; 9 stands for no mode in the
    // table.
    m_sims->backend()->monitor(connector)->setValue(0x94, 9);
    QString read = QStringLiteral("x");
    // sync() waits for the call, so the lambda may refer to a local. The start value "x" makes
    // sure that the null comes from the call.
    r.model->dispatch()->sync(nullptr, [&] { r.volume->getAudioMode(read); });
    QVERIFY(read.isNull());
}

void TestLvVolume::equaliserWrites_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("gain");
    // -1 means that nothing is written. Otherwise the high byte is the band's number and the low
    // byte the gain, with 0x10 added to the amount for a negative one: band 3 at -2 gives 0x03 and
    // 0x12, so 0x0312.
    QTest::addColumn<int>("wireValue");
    QTest::addColumn<int>("kept");

    QTest::newRow("300 Hz -2") << int(LvVolume::Frequency300Hz) << -2 << 0x0312 << -2;
    QTest::newRow("10 kHz +6") << int(LvVolume::Frequency100KHz) << 6 << 0x6406 << 6;
    QTest::newRow("100 Hz -6") << int(LvVolume::Frequency100Hz) << -6 << 0x0116 << -6;
    // Gains run from -6 to +6. A 9 asked for is sent, kept and stored as 6, so all three agree.
    QTest::newRow("1 kHz +9 clamps to +6") << int(LvVolume::Frequency1KHz) << 9 << 0x0A06 << 6;
    // The value of the enumerator is what counts: 30, or 0x1E, goes into the high byte, and -8
    // becomes -6, or 0x16, in the low one.
    QTest::newRow("3 kHz -8 clamps to -6") << int(LvVolume::Frequency30KHz) << -8 << 0x1E16 << -6;
    QTest::newRow("the current gain: nothing") << int(LvVolume::Frequency100Hz) << 0 << -1 << 0;
}

void TestLvVolume::equaliserWrites()
{
    QFETCH(int, band);
    QFETCH(int, gain);
    QFETCH(int, wireValue);
    QFETCH(int, kept);

    const auto frequency = LvVolume::Frequency(band);
    Rig r = rig(QStringLiteral("DP-1"));
    QSignalSpy changed(r.volume, &LvVolume::frequencyGainHashChanged);
    // Called by name so that the method and its enum argument are known to be usable from QML; a
    // direct call would compile without either being registered.
    QVERIFY(QMetaObject::invokeMethod(
        r.volume, "setGain", Q_ARG(LvVolume::Frequency, frequency), Q_ARG(int, gain)));
    r.settle();
    QCOMPARE(r.wire(), wireValue < 0 ? QString() : QStringLiteral("w99=") + hex(wireValue));
    QCOMPARE(r.volume->frequencyGainHash()->get(frequency), kept);
    QCOMPARE(changed.count(), wireValue < 0 ? 0 : 1);
    const QJsonObject stored
        = QSettings().value(QStringLiteral("KX53N/A-1/Volume/frequencyGainHash")).toJsonObject();
    // Only the band that was changed is stored. A band that was neither loaded nor set is left out
    // rather than written as 0.
    QJsonObject expected;
    if (wireValue >= 0)
        expected.insert(LvVolume::frequencyToString(frequency), kept);
    QCOMPARE(stored, expected);
    // The monitor holds the gain kept.
    int read = 99;
    r.model->dispatch()->sync(nullptr, [&] { r.volume->getFrequencyGainVCP(frequency, read); });
    QCOMPARE(read, kept);
}

void TestLvVolume::equaliserReads_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("gain");

    // The fixture monitor holds 0x11 on 1 kHz and 0x17 on 3 kHz.
    QTest::newRow("0x11 is -1") << int(LvVolume::Frequency1KHz) << -1;
    // Negative codes end at 0x16, which is -6. One more is not clamped but read as flat.
    QTest::newRow("0x17 is no code: 0") << int(LvVolume::Frequency30KHz) << 0;
    QTest::newRow("no code held: 0") << int(LvVolume::Frequency100Hz) << 0;
}

void TestLvVolume::equaliserReads()
{
    QFETCH(int, band);
    QFETCH(int, gain);

    Rig r = rig(QStringLiteral("DP-1"));
    int read = 99;
    bool ok = false;
    // Reads are made on the monitor's queue, where sync() runs the lambda and waits for it.
    r.model->dispatch()->sync(
        nullptr, [&] { ok = r.volume->getFrequencyGainVCP(LvVolume::Frequency(band), read); });
    QVERIFY(ok);
    QCOMPARE(read, gain);
    // Reading a band takes two transfers: a write that selects it, with 0xFF in place of a gain,
    // and then the read. For 1 kHz the first is 0x0AFF, shown as w99=2815.
    QCOMPARE(r.wire().section(u' ', 0, 0), QStringLiteral("w99=") + hex((band << 8) | 0xFF));
    QVERIFY(r.wire().section(u' ', 1, 1).startsWith(QLatin1String("r99=")));
}

void TestLvVolume::resetGains()
{
    // Also when every band is flat already: all five, in order, one signal.
    Rig r = rig(QStringLiteral("DP-1"));
    QSignalSpy changed(r.volume, &LvVolume::frequencyGainHashChanged);
    r.volume->resetGains();
    r.settle();
    // With a flat gain the low byte is 0, so the bands 1, 3, 10, 30 and 100 give 256, 768, 2560,
    // 7680 and 25600.
    QCOMPARE(r.wire(),
        QStringLiteral("w99=%1 w99=%2 w99=%3 w99=%4 w99=%5")
            .arg(0x0100)
            .arg(0x0300)
            .arg(0x0A00)
            .arg(0x1E00)
            .arg(0x6400));
    QCOMPARE(changed.count(), 1);
    // After a reset all five bands are held as explicit zeros, unlike after a single change, where
    // untouched bands are absent.
    QCOMPARE(r.volume->frequencyGainHash()->toJsonObject(),
        (gainsObject({{"100Hz", 0}, {"300Hz", 0}, {"1KHz", 0}, {"30KHz", 0}, {"100KHz", 0}})));
}

void TestLvVolume::storedGains()
{
    const QString key = QStringLiteral("KX53N/%1/Volume/frequencyGainHash");
    // Four cases in one object: a plain gain, the lowest one allowed, a name that is no band and
    // is dropped with a warning, and a 12 that is cut to 6 on loading.
    QSettings().setValue(key.arg(QStringLiteral("A-1")),
        gainsObject({{"300Hz", 4}, {"30KHz", -6}, {"Bass", 2}, {"1KHz", 12}}));
    QSettings().setValue(key.arg(QStringLiteral("A-2")), gainsObject({{"300Hz", 4}}));
    expectWarning("[LvVolume] loadSettings: no such band: Bass");
    Rig r = rig(QStringLiteral("DP-1"));
    LvFrequencyGainHash *gains = r.volume->frequencyGainHash();
    QCOMPARE(gains->parent(), r.volume);
    using GainMap = QHash<LvVolume::Frequency, int>;
    // The gains object is both a QObject and a hash, and the hash part may lie at another address
    // than the object. The cast by name must therefore give the same pointer as the compiler's own
    // conversion.
    void *asMap = gains->qt_metacast("QHash<LvVolume::Frequency,int>");
    QVERIFY(asMap == static_cast<GainMap *>(gains));
    QList<int> got;
    // frequencies() gives the bands from lowest to highest, so the list below reads 100, 300, 1K,
    // 30K and 100K.
    for (LvVolume::Frequency frequency : LvVolume::frequencies())
        got << gains->get(frequency);
    QCOMPARE(got, (QList<int>{0, 4, 6, -6, 0}));

    // Stored back with a change: the loaded members and the new one.
    r.volume->setGain(LvVolume::Frequency100Hz, 2);
    r.settle();
    // The stored object is replaced by what the module holds: Bass is gone, 1KHz has its clamped
    // 6, and 100KHz, never loaded or set, is still missing.
    QCOMPARE(QSettings().value(key.arg(QStringLiteral("A-1"))).toJsonObject(),
        (gainsObject({{"100Hz", 2}, {"300Hz", 4}, {"1KHz", 6}, {"30KHz", -6}})));

    // A refused band write keeps the gain, the stored object and snaps the view back.
    Rig refusing = rig(QStringLiteral("DP-2"));
    QSignalSpy changed(refusing.volume, &LvVolume::frequencyGainHashChanged);
    expectWarning("[LvVolume] setGain300Hz failed:");
    refusing.volume->setGain(LvVolume::Frequency300Hz, -1);
    refusing.settle();
    QCOMPARE(refusing.wire(), QStringLiteral("w99!"));
    QCOMPARE(refusing.volume->frequencyGainHash()->get(LvVolume::Frequency300Hz), 4);
    // The gain itself never changed for good; the one signal makes the view drop the -1 it was
    // showing.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(QSettings().value(key.arg(QStringLiteral("A-2"))).toJsonObject(),
        gainsObject({{"300Hz", 4}}));
}

void TestLvVolume::sync_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<int>("storedVolume");
    QTest::addColumn<QString>("storedMode");
    QTest::addColumn<int>("monitorMode"); // -1: as the fixture
    QTest::addColumn<QString>("wire");
    QTest::addColumn<int>("volume");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("events");

    // A pass reads volume, mute and mode in this order. Stored values that differ from the answers
    // are what makes a change.
    const QString dp1 = QStringLiteral("DP-1");
    QTest::newRow("changes: stored, signalled, reported as sync")
        << dp1 << false << 0 << QString() << -1 << "r62=30/100 r8d=2/2 r94=1/255" << 30
        << "Standard" << strings({"volume||app_sync|30,n/a", "audio_mode|Standard|app_sync|"});
    // On a first connection the values are reported even when they match the settings, together
    // with the output, which ordinary passes report only when it changes.
    QTest::newRow("first connection, nothing changed: the output and both reported")
        << dp1 << true << 30 << "Standard" << -1 << "r62=30/100 r8d=2/2 r94=1/255" << 30
        << "Standard"
        << strings({"audio_output|others|first_launch|", "volume||first_launch|30,n/a",
               "audio_mode|Standard|first_launch|"});
    QTest::newRow("later sync, nothing changed: no event")
        << dp1 << false << 30 << "Standard" << -1 << "r62=30/100 r8d=2/2 r94=1/255" << 30
        << "Standard" << QStringList();
    // An unknown mode replaces the stored name by an empty one instead of leaving it, so the
    // module does not go on showing a mode the monitor has left.
    QTest::newRow("mode 9: an empty mode, stored, reported empty")
        << dp1 << false << 30 << "Standard" << 9 << "r62=30/100 r8d=2/2 r94=9/255" << 30 << ""
        << strings({"audio_mode||app_sync|"});
    // DP-3 allows 50 at most, so an answer of 60 is ignored and the stored 10 stays. The mute and
    // mode reads still follow.
    QTest::newRow("volume 60 above the maximum 50: nothing")
        << QStringLiteral("DP-3") << false << 10 << "Standard" << 1
        << "r62=60/100 r8d=1/2 r94=1/255" << 10 << "Standard" << QStringList();
    QTest::newRow("volume 60 above the maximum on a first connection: the old volume reported")
        << QStringLiteral("DP-3") << true << 10 << "Standard" << 1 << "r62=60/100 r8d=1/2 r94=1/255"
        << 10 << "Standard"
        << strings({"audio_output|others|first_launch|", "volume||first_launch|10,n/a",
               "audio_mode|Standard|first_launch|"});
    QTest::newRow("no audio modes: no mode read")
        << QStringLiteral("DP-5") << false << 0 << QString() << -1 << "r62=20/100 r8d=2/2" << 20
        << "" << strings({"volume||app_sync|20,n/a"});
}

void TestLvVolume::sync()
{
    QFETCH(QString, connector);
    QFETCH(bool, firstTime);
    QFETCH(int, storedVolume);
    QFETCH(QString, storedMode);
    QFETCH(int, monitorMode);
    QFETCH(QString, wire);
    QFETCH(int, volume);
    QFETCH(QString, mode);
    QFETCH(QStringList, events);

    const MonitorInfoPtr info = m_sims->info(connector);
    const QString group = info->modelName() + u'/' + info->serialNumber() + "/Volume/"_L1;
    QSettings().setValue(group + "displayVolume"_L1, storedVolume);
    // Tests for null and not for empty: a row with QString() wants no key in the settings at all.
    if (!storedMode.isNull())
        QSettings().setValue(group + "audioMode"_L1, storedMode);
    // Set before the rig is built, so that the first read already finds it.
    if (monitorMode >= 0)
        m_sims->backend()->monitor(connector)->setValue(0x94, monitorMode);
    Rig r = rig(connector);
    QSignalSpy volumeChanged(r.volume, &LvVolume::displayVolumeChanged);
    QSignalSpy modeChanged(r.volume, &LvVolume::audioModeChanged);
    QSignalSpy muteChanged(r.volume, &LvVolume::muteChanged);

    r.sync(firstTime);
    QCOMPARE(r.wire(), wire);
    QCOMPARE(r.volume->displayVolume(), volume);
    QCOMPARE(r.volume->audioMode(), mode);
    QCOMPARE(volumeChanged.count(), volume != storedVolume ? 1 : 0);
    // A null and an empty string compare equal, so a monitor without audio modes counts as
    // unchanged here.
    QCOMPARE(modeChanged.count(), mode != storedMode ? 1 : 0);
    QCOMPARE(QSettings().value(group + "displayVolume"_L1).toInt(), volume);
    QCOMPARE(QSettings().value(group + "audioMode"_L1).toString(), mode);
    // The monitor's mute state is taken without an event.
    const bool monitorMuted = wire.contains(QLatin1String("r8d=1"));
    QCOMPARE(r.volume->mute(), monitorMuted);
    QCOMPARE(muteChanged.count(), monitorMuted ? 1 : 0);
    QCOMPARE(takeEvents(), events);
}

void TestLvVolume::syncEditableMode_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QList<int>>("gains");
    QTest::addColumn<int>("signals");

    QString reads;
    // Builds the expected traffic band by band: a write selecting the band, then the read. For
    // band 1 that is w99=511 and r99=18/65535, where 18 is 0x12 and so a gain of -2.
    for (int band : {1, 3, 10, 30, 100}) {
        reads += QStringLiteral(" w99=%1 r99=").arg((band << 8) | 0xFF);
        reads += QString::number(
                     QHash<int, int>{{1, 18}, {3, 3}, {10, 0}, {30, 22}, {100, 6}}.value(band))
            + QStringLiteral("/65535");
    }
    // Music, value 3, is an editable mode on this monitor, and only such a mode makes the pass go
    // on to the bands. Five reads are announced by a single signal.
    QTest::newRow("music is editable: five bands read in order")
        << QStringLiteral("DP-3") << QStringLiteral("r62=60/100 r8d=1/2 r94=3/255") + reads
        << QList<int>{-2, 3, 0, -6, 6} << 1;
    QString failed;
    for (int band : {1, 3, 10, 30, 100})
        failed += QStringLiteral(" w99=%1 r99!").arg((band << 8) | 0xFF);
    // The selecting write succeeds and the read fails, for each band. One failure does not stop
    // the others from being tried, and the stored 300 Hz gain survives.
    QTest::newRow("failed band reads keep the stored gains")
        << QStringLiteral("DP-4") << QStringLiteral("r62=20/100 r8d=2/2 r94=3/255") + failed
        << QList<int>{0, 4, 0, 0, 0} << 0;
}

void TestLvVolume::syncEditableMode()
{
    QFETCH(QString, connector);
    QFETCH(QString, wire);
    QFETCH(QList<int>, gains);
    QFETCH(int, signals);

    const MonitorInfoPtr info = m_sims->info(connector);
    const QString key
        = QStringLiteral("KXE1/%1/Volume/frequencyGainHash").arg(info->serialNumber());
    // Differs from what the first monitor holds, 3, so the first row also shows that the monitor's
    // value wins over the stored one.
    QSettings().setValue(key, gainsObject({{"300Hz", 4}}));
    Rig r = rig(connector);
    QSignalSpy changed(r.volume, &LvVolume::frequencyGainHashChanged);
    r.sync();
    QCOMPARE(r.wire(), wire);
    QList<int> got;
    for (LvVolume::Frequency frequency : LvVolume::frequencies())
        got << r.volume->frequencyGainHash()->get(frequency);
    QCOMPARE(got, gains);
    QCOMPARE(changed.count(), signals);
    // With a change the settings follow the module; without one the stored object must stay as it
    // was, with no zeros added for the other bands.
    if (signals)
        QCOMPARE(
            QSettings().value(key).toJsonObject(), r.volume->frequencyGainHash()->toJsonObject());
    else
        QCOMPARE(QSettings().value(key).toJsonObject(), gainsObject({{"300Hz", 4}}));
}

void TestLvVolume::setterAbortsBatch()
{
    Rig r = rig(QStringLiteral("DP-1"));
    // The user mutes while the volume read of a batch runs: the rest of the batch is dropped.
    connect(
        r.volume, &LvVolume::displayVolumeChanged, r.volume, [&] { r.volume->setMute(true); },
        Qt::DirectConnection);
    r.volume->setSyncEnable(true);
    r.model->dispatch()->post(nullptr, QString(), [&] { r.model->syncModule(0); });
    r.settle();
    // A finished batch would have gone on to read 0x8D and 0x94. The mute read could have brought
    // back the old state over the change the user had just asked for.
    QCOMPARE(r.wire(), QStringLiteral("r62=30/100 w8d=1"));
    QVERIFY(r.volume->mute());
    // Still empty, which shows that the mode read was dropped and not merely moved behind the
    // write.
    QCOMPARE(r.volume->audioMode(), QString());
}

void TestLvVolume::applyValues_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("storedMode");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QStringList>("events");

    // The bands are written after the mode they belong to, and only those that are stored: 300 Hz
    // at 4 is 0x0304 and 30KHz at -6 is 0x1E16, seen as 772 and 7702.
    QTest::newRow("editable mode: volume, mute, mode, the stored bands")
        << QStringLiteral("DP-3") << "Music"
        << QStringLiteral("w62=40 w8d=1 w94=3 w99=%1 w99=%2").arg(0x0304).arg(0x1E16)
        << strings({"audio_mode|Music|restore_backup|", "volume||restore_backup|40,n/a"});
    // The same gains are stored in this row too, but Standard cannot be edited on this monitor, so
    // they are kept and not sent.
    QTest::newRow("mode not editable: no band written")
        << QStringLiteral("DP-3") << "Standard"
        << "w62=40 w8d=1 w94=1"
        << strings({"audio_mode|Standard|restore_backup|", "volume||restore_backup|40,n/a"});
    QTest::newRow("a stored name outside the table: no mode written")
        << QStringLiteral("DP-3") << "Karaoke"
        << "w62=40 w8d=1"
        << strings({"audio_mode|Karaoke|restore_backup|", "volume||restore_backup|40,n/a"});
    // The stored Music is neither written nor reported, since the schema lists no mode.
    QTest::newRow("no audio modes") << QStringLiteral("DP-5") << "Music"
                                    << "w62=40 w8d=1" << strings({"volume||restore_backup|40,n/a"});
}

void TestLvVolume::applyValues()
{
    QFETCH(QString, connector);
    QFETCH(QString, storedMode);
    QFETCH(QString, wire);
    QFETCH(QStringList, events);

    const MonitorInfoPtr info = m_sims->info(connector);
    const QString group = info->modelName() + u'/' + info->serialNumber() + "/Volume/"_L1;
    QSettings settings;
    settings.setValue(group + "displayVolume"_L1, 40);
    settings.setValue(group + "mute"_L1, true);
    settings.setValue(group + "audioMode"_L1, storedMode);
    settings.setValue(group + "frequencyGainHash"_L1, gainsObject({{"300Hz", 4}, {"30KHz", -6}}));
    settings.sync();
    Rig r = rig(connector);
    // Loading sets the members without signals and without a write.
    QCOMPARE(r.volume->displayVolume(), 40);
    QVERIFY(r.volume->mute());
    QCOMPARE(r.wire(), QString());

    if (storedMode == QLatin1String("Karaoke"))
        expectWarning("[LvVolume] apply audio mode: unknown audio mode ignored: Karaoke");
    QSignalSpy volumeChanged(r.volume, &LvVolume::displayVolumeChanged);
    // Runs on the monitor's queue and waits for the end, so the trace is complete here without
    // settle().
    r.model->dispatch()->sync(nullptr, [&] { r.volume->applyValues(); });
    QCOMPARE(r.wire(), wire);
    QCOMPARE(volumeChanged.count(), 1);
    QCOMPARE(takeEvents(), events);
}

void TestLvVolume::settingsPageEvents()
{
    QSettings().setValue(QStringLiteral("KX53N/A-1/Volume/displayVolume"), 20);
    QSettings().setValue(QStringLiteral("KX53N/A-1/Volume/audioMode"), QStringLiteral("Music"));
    Rig r = rig(QStringLiteral("DP-1"));
    // The snapshot holds the values from before the page was used; a later report compares them
    // with the present ones.
    r.volume->takePropertySnapshot();
    QHash<QString, QVariant> snapshot = r.volume->propertySnapshot();
    QCOMPARE(snapshot.value(QStringLiteral("displayVolume")).toInt(), 20);

    // Nothing changed: nothing reported.
    r.volume->fireUpdateSettingEvent(LvDataCollection::SOURCE_SYNC);
    QCOMPARE(takeEvents(), QStringList());

    // Only the system volume moved: the volume event, as the user's.
    snapshot.insert(QStringLiteral("systemVolume"), r.volume->systemVolume() + 1);
    r.volume->onFireUpdateSettingEventRequested(snapshot, LvDataCollection::SOURCE_SYNC);
    QCOMPARE(takeEvents(), strings({"volume||app_in_use|20,n/a"}));

    // A key missing from the snapshot reads as empty.
    snapshot.remove(QStringLiteral("audioMode"));
    snapshot.insert(QStringLiteral("systemVolume"), r.volume->systemVolume());
    r.volume->onFireUpdateSettingEventRequested(snapshot, LvDataCollection::SOURCE_SYNC);
    QCOMPARE(takeEvents(), strings({"audio_mode|Music|app_in_use|"}));
}

void TestLvVolume::currentOutput()
{
    Rig r = rig(QStringLiteral("DP-1"));
    r.sync();
    // The default output is alpha, whose description is not the monitor's model name.
    QVERIFY(!r.volume->isCurrentAudioOutput());
    QCOMPARE(ids(r.volume->audioOutputList()).size(), 3);
    takeEvents();

    // The desktop makes the monitor's speakers the default: this monitor, reported as sync.
    QSignalSpy current(r.volume, &LvVolume::isCurrentAudioOutputChanged);
    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("kxmon")}));
    QVERIFY(current.wait(30000));
    QVERIFY(r.volume->isCurrentAudioOutput());
    QVERIFY(QSettings().value(QStringLiteral("KX53N/A-1/Volume/isCurrentAudioOutput")).toBool());
    QCOMPARE(takeEvents(), strings({"audio_output|monitor_speaker|app_sync|"}));

    // The user picks another output through the module: reported as the user's.
    QAudioDevice alpha;
    for (const QAudioDevice &device : r.volume->audioOutputList()) {
        if (device.id() == "alpha")
            alpha = device;
    }
    QVERIFY(!alpha.isNull());
    // The server has the new default when the call returns, which the next line checks. The module
    // learns of it only through the notice, so its own state is waited for after that.
    r.volume->setDefaultAudioOutputDevice(alpha);
    QCOMPARE(defaultSink(), QStringLiteral("alpha"));
    QVERIFY(current.wait(30000));
    QVERIFY(!r.volume->isCurrentAudioOutput());
    // The trigger differs from the one above: a change asked for through the module is the user's,
    // one that merely arrives is a sync.
    QCOMPARE(takeEvents(), strings({"audio_output|others|app_in_use|"}));
    // Asking for the default output again does nothing.
    r.volume->setDefaultAudioOutputDevice(LvMediaDevices::instance()->defaultAudioOutputDevice());

    // The same model name in other letter case is not this monitor.
    QString module;
    QVERIFY(m_pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=lower"),
                              QStringLiteral("sink_properties=device.description=kx53n")},
        &module));
    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("lower")}));
    // The checks below expect that nothing happened, so they mean something only once the notice
    // has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(noticedDefaultOutput(), QByteArray("lower"), 30000);
    QVERIFY(!r.volume->isCurrentAudioOutputMismatched());
    QVERIFY(!r.volume->isCurrentAudioOutput());
    // Puts the outputs back for the tests that follow. All three views have to show it before the
    // test ends, because a notice under way would reach the next test's module.
    QVERIFY(m_pulse.pactl({QStringLiteral("unload-module"), module.trimmed()}));
    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("alpha")}));
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::audioOutputs().size(), 3, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(noticedOutputs().size(), 3, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(noticedDefaultOutput(), QByteArray("alpha"), 30000);
    takeEvents();
}

void TestLvVolume::outputNoticeOnFirstConnection_data()
{
    QTest::addColumn<QString>("defaultSink");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("nothing changed: nothing reported") << QStringLiteral("alpha") << QStringList();
    QTest::newRow("the monitor's speakers became the default: reported as a change")
        << QStringLiteral("kxmon") << strings({"audio_output|monitor_speaker|app_sync|"});
}

// The first connection's sync has reported the output; a notice of the sound server while the
// connection still counts as the first reports only a change, as any later notice does.
void TestLvVolume::outputNoticeOnFirstConnection()
{
    QFETCH(QString, defaultSink);
    QFETCH(QStringList, events);

    Rig r = rig(QStringLiteral("DP-1"));
    r.sync(true);
    // The first pass also reports volume and mode; the filter leaves only the output events.
    QCOMPARE(takeEvents().filter(QStringLiteral("audio_output|")),
        strings({"audio_output|others|first_launch|"}));
    // The premise of the test: the mark is still set, so the notice below is handled during a
    // first connection.
    QVERIFY(r.model->isFirstTimeConnected());
    // Only this test's own notice.
    disconnect(r.volume->mediaDevices(), nullptr, r.volume, nullptr);

    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), defaultSink}));
    QTRY_COMPARE_WITH_TIMEOUT(noticedDefaultOutput(), defaultSink.toUtf8(), 30000);
    // Called by hand after the new default is known. The module was cut off from the real notice
    // above, so it handles exactly one.
    r.volume->onAudioOutputChanged();
    QCOMPARE(takeEvents(), events);

    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("alpha")}));
    QTRY_COMPARE_WITH_TIMEOUT(noticedDefaultOutput(), QByteArray("alpha"), 30000);
}

void TestLvVolume::replacedOutputRefreshesList()
{
    Rig r = rig(QStringLiteral("DP-1"));
    r.volume->updateAudioOutputList();
    QVERIFY(ids(r.volume->audioOutputList()).contains("beta"));
    // Only this test's own refresh, after both steps: the count is the same again.
    disconnect(r.volume->mediaDevices(), nullptr, r.volume, nullptr);

    QString module;
    // gamma is added before beta is removed, so the number of outputs goes from three to four and
    // back to three.
    QVERIFY(m_pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=gamma"),
                              QStringLiteral("sink_properties=device.description=Gamma")},
        &module));
    QString modules;
    QVERIFY(m_pulse.pactl(
        {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules));
    QString betaModule;
    // The short listing has one module per line with fields set apart by tabs: the number first,
    // and the arguments, which contain the sink's name, further on.
    for (const QString &line : modules.split(u'\n')) {
        if (line.contains(QLatin1String("sink_name=beta")))
            betaModule = line.section(u'\t', 0, 0);
    }
    QVERIFY(!betaModule.isEmpty());
    QVERIFY(m_pulse.pactl({QStringLiteral("unload-module"), betaModule}));
    QTRY_VERIFY_WITH_TIMEOUT(outputsSwapped("gamma", "beta"), 30000);
    // The count is as before, so a refresh that compared only sizes would keep the removed beta in
    // its list.
    QCOMPARE(QMediaDevices::audioOutputs().size(), 3);

    r.volume->updateAudioOutputList();
    // Compares the order too, since stepping to the next output depends on it.
    QCOMPARE(ids(r.volume->audioOutputList()), ids(QMediaDevices::audioOutputs()));

    // Back as it was for the other tests.
    QVERIFY(m_pulse.pactl({QStringLiteral("unload-module"), module.trimmed()}));
    // beta comes back as a newly loaded sink, so its place among the outputs need not be the old
    // one; the tests after this one must not rely on it.
    QVERIFY(m_pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
        QStringLiteral("sink_name=beta"),
        QStringLiteral("sink_properties=device.description=Beta")}));
    QTRY_VERIFY_WITH_TIMEOUT(outputsSwapped("beta", "gamma"), 30000);
}

void TestLvVolume::outputShortcut()
{
    Rig r = rig(QStringLiteral("DP-1"));
    r.volume->updateAudioOutputList();
    // The steps below go by position in this list and not by name, because the order of the
    // outputs is not fixed.
    const QList<QAudioDevice> cached = r.volume->audioOutputList();
    QCOMPARE(cached.size(), 3);

    // The third cached output is the default: the first becomes it.
    QVERIFY(
        m_pulse.pactl({QStringLiteral("set-default-sink"), QString::fromUtf8(cached.at(2).id())}));
    QTRY_COMPARE_WITH_TIMEOUT(noticedDefaultOutput(), cached.at(2).id(), 30000);
    // A held key sends repeats. They must be refused, or the output would run through the list
    // until the key is let go.
    const QKeyEvent repeat = keyPress(true);
    QVERIFY(!r.volume->loopAudioOutput(&repeat));
    QCOMPARE(defaultSink(), QString::fromUtf8(cached.at(2).id()));
    const QKeyEvent press = keyPress(false);
    QVERIFY(r.volume->loopAudioOutput(&press));
    // From index 2 of three the step wraps round to index 0.
    QCOMPARE(defaultSink(), QString::fromUtf8(cached.at(0).id()));
    QTRY_COMPARE_WITH_TIMEOUT(noticedDefaultOutput(), cached.at(0).id(), 30000);
    // An output that is not cached: the key is not used. The module hears no notice of it.
    disconnect(r.volume->mediaDevices(), nullptr, r.volume, nullptr);
    QString module;
    QVERIFY(m_pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=delta"),
                              QStringLiteral("sink_properties=device.description=Delta")},
        &module));
    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("delta")}));
    QTRY_COMPARE_WITH_TIMEOUT(noticedDefaultOutput(), QByteArray("delta"), 30000);
    // The id and the device object are asked for separately, so both are awaited before the key is
    // tried.
    QTRY_COMPARE_WITH_TIMEOUT(
        LvMediaDevices::instance()->defaultAudioOutputDevice().id(), QByteArray("delta"), 30000);
    // delta is the default but has no place in the cached list, so there is no next one. The key
    // is reported as unused and the default stays.
    QVERIFY(!r.volume->loopAudioOutput(&press));
    QCOMPARE(defaultSink(), QStringLiteral("delta"));
    // delta goes away and alpha is the default again; the events caused on the way are thrown out.
    QVERIFY(m_pulse.pactl({QStringLiteral("unload-module"), module.trimmed()}));
    QVERIFY(m_pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("alpha")}));
    QTRY_COMPARE_WITH_TIMEOUT(noticedDefaultOutput(), QByteArray("alpha"), 30000);
    takeEvents();
}

void TestLvVolume::audioModeShortcut()
{
    // Music is the last of DP-1's three modes, which makes the next step the wrap to Standard,
    // value 1.
    QSettings().setValue(QStringLiteral("KX53N/A-1/Volume/audioMode"), QStringLiteral("Music"));
    Rig r = rig(QStringLiteral("DP-1"));
    const QKeyEvent repeat = keyPress(true);
    const QKeyEvent press = keyPress(false);
    QVERIFY(!r.volume->loopAudioMode(&repeat));
    // The last mode: back to the first.
    QVERIFY(r.volume->loopAudioMode(&press));
    r.settle();
    QCOMPARE(r.wire(), QStringLiteral("w94=1"));
    QCOMPARE(r.volume->audioMode(), QStringLiteral("Standard"));

    // A mode outside the monitor's list: the key is not used.
    QSettings().setValue(QStringLiteral("KX53N/A-2/Volume/audioMode"), QStringLiteral("User"));
    Rig other = rig(QStringLiteral("DP-2"));
    QVERIFY(!other.volume->loopAudioMode(&press));
    other.settle();
    QCOMPARE(other.wire(), QString());
}

// A hidden volume widget leaves both keys unused and the monitor as it was.
void TestLvVolume::shortcutsOfHiddenWidget()
{
    // Hidden widgets are stored by their full URL, while the model is asked by the bare name. The
    // key must be there before the rig is built.
    QSettings().setValue(QStringLiteral("KX53N/A-1/Widgets/hiddenWidgets"),
        QStringList{m_widgets.widgets().constFirst().toString()});
    Rig r = rig(QStringLiteral("DP-1"));
    QVERIFY(!r.model->inWidgets(QStringLiteral("LvVolumeWidget")));
    // Fills the cached list, so that the refusal below comes from the hidden widget and not from
    // having no outputs to step through.
    r.volume->updateAudioOutputList();
    const QByteArray output = LvMediaDevices::instance()->defaultAudioOutputDevice().id();
    const QKeyEvent press = keyPress(false);
    QVERIFY(!r.volume->loopAudioMode(&press));
    QVERIFY(!r.volume->loopAudioOutput(&press));
    r.settle();
    QCOMPARE(r.wire(), QString());
    QCOMPARE(LvMediaDevices::instance()->defaultAudioOutputDevice().id(), output);
}

// The series' monitor model makes the module in its slot, on the package's schema.
void TestLvVolume::packageModel()
{
    std::unique_ptr<LvMonitorModel> monitor(
        m_package->modelConstructor()(nullptr, m_sims->info(QStringLiteral("DP-1"))));
    QVERIFY(monitor);
    // Fetched by property name, as the user interface does, and then examined through its
    // meta-object.
    QObject *volume = monitor->property("volume").value<QObject *>();
    QVERIFY(volume);
    QCOMPARE(volume->metaObject()->className(), "LvVolume");
    QCOMPARE(volume->parent(), monitor.get());
    QVERIFY(volume->property("volumeEnable").toBool());
    QCOMPARE(volume->property("maxVolume").toInt(), 50);
    QCOMPARE(volume->property("audioModeList").toStringList(),
        strings({"Standard", "Dialogue", "Music"}));
    // The initial sync reads the monitor.
    QTRY_COMPARE(volume->property("displayVolume").toInt(), 30);
    QTRY_COMPARE(volume->property("audioMode").toString(), QStringLiteral("Standard"));
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    // QML reaches it through the package's module: the types are there, uncreatable.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("volume"), volume);
    QQmlComponent component(&engine);
    // The three properties show that the enum is registered, that a band can be looked up in the
    // gains object, and that the module's properties can be read. No gains are stored and Standard
    // does not load any, so the 300 Hz gain is 0.
    component.setData(
        "import QtQml\nimport KXPackage\nQtObject {\n"
        "    property int band: LvVolume.Frequency100KHz\n"
        "    property int gain: volume.frequencyGainHash.get(LvVolume.Frequency300Hz)\n"
        "    property int maximum: volume.maxVolume\n}\n",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("band").toInt(), 100);
    QCOMPARE(object->property("gain").toInt(), 0);
    QCOMPARE(object->property("maximum").toInt(), 50);
    for (const char *type : {"LvVolume", "LvFrequencyGainHash"}) {
        // The types may be named in QML but not made there: creation has to fail, and with the
        // registered reason, since a type that is simply unknown would fail as well.
        QQmlComponent made(&engine);
        made.setData(QByteArray("import KXPackage\n") + type + " {}\n", QUrl());
        QVERIFY(!made.create());
        QVERIFY2(made.errorString().contains(QLatin1String("Internal class")),
            qPrintable(made.errorString()));
    }

    // The module's own events (the model reports the first connection too; its triggers are
    // checked in packageModelFirstConnection).
    QStringList events;
    const QStringList all = takeEvents();
    for (const QString &event : all) {
        if (event.startsWith(QLatin1String("volume|")) || event.startsWith(QLatin1String("audio_")))
            events << event.section(u'|', 0, 1);
    }
    // Compares only action and name. The full list is printed on failure, including the events
    // left out here.
    QVERIFY2(events == strings({"audio_output|others", "volume|", "audio_mode|Standard"}),
        qPrintable(all.join(u' ')));
}

// The series' monitor model registers the module's two loop shortcuts; a bound key moves the
// monitor to the next audio mode.
void TestLvVolume::packageShortcuts()
{
    // Every shipped schema switches volume on; the fixture KXQ1 does not.
    std::unique_ptr<LvMonitorModel> noVolume(
        m_package->modelConstructor()(nullptr, m_sims->info(QStringLiteral("DP-6"))));
    QVERIFY(noVolume);
    QVERIFY(noVolume->shortcutActions().isEmpty());

    std::unique_ptr<LvMonitorModel> monitor(
        m_package->modelConstructor()(nullptr, m_sims->info(QStringLiteral("DP-1"))));
    QVERIFY(monitor);
    // The shortcuts work only while the volume widget is among the package's widgets, so the
    // test's own package is put in.
    monitor->setPackage(&m_widgets);
    // Waits for the first pass, so that the mode is known to be Standard and no late read
    // interferes with the steps.
    QTRY_COMPARE(monitor->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
    QSet<LvShortcutAction::ActionName> names;
    LvShortcutAction *loop = nullptr;
    const QList<LvShortcutAction *> actions = monitor->shortcutActions();
    for (LvShortcutAction *action : actions) {
        // The other modules of the series register theirs too.
        if (action->module() != monitor->property("volume").value<LvVolume *>())
            continue;
        names.insert(action->name());
        if (action->name() == LvShortcutAction::Volume_LoopAllAudioMode)
            loop = action;
    }
    QCOMPARE(names,
        (QSet<LvShortcutAction::ActionName>{LvShortcutAction::Volume_LoopAllSpeakerOutput,
            LvShortcutAction::Volume_LoopAllAudioMode}));
    // The comparison above leaves the test when the audio mode action was not found, so loop is
    // not null here.
    QCOMPARE(loop->title(), LvActionInterface::Volume);

    const QKeyCombination ctrlAltM(Qt::ControlModifier | Qt::AltModifier, Qt::Key_M);
    monitor->registerShortcutKeys(LvShortcutAction::Volume_LoopAllAudioMode, {ctrlAltM});
    loop->setActive(true);
    const auto press = [&](bool autoRepeat) {
        return QKeyEvent(
            QEvent::KeyPress, Qt::Key_M, ctrlAltM.keyboardModifiers(), QString(), autoRepeat);
    };
    int mode = 0;
    // A repeat must do nothing. The empty sync() gives a wrong write the time to reach the monitor
    // before the mode is read back as 1.
    QVERIFY(!monitor->handleKeyEvent(press(true)));
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    QVERIFY(monitor->getVCP(0x94, mode));
    QCOMPARE(mode, 1);
    // The first real press moves from Standard, 1, to Dialogue, 2; both the monitor and the module
    // are asked.
    QVERIFY(monitor->handleKeyEvent(press(false)));
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    QVERIFY(monitor->getVCP(0x94, mode));
    QCOMPARE(mode, 2);
    QCOMPARE(
        monitor->property("volume").value<LvVolume *>()->audioMode(), QStringLiteral("Dialogue"));
    takeEvents();
}

void TestLvVolume::packageModelFirstConnection_data()
{
    QTest::addColumn<QString>("storedVersion"); // empty: the monitor was never connected
    QTest::addColumn<int>("volumeWhileAway"); // -1: left alone between the connections
    QTest::addColumn<QStringList>("expected");

    // Shared by the first two rows: a monitor never seen before and one last used with an older
    // package are reported alike.
    const QStringList firstLaunch = strings({"audio_output|others|first_launch|",
        "volume||first_launch|30,n/a", "audio_mode|Standard|first_launch|"});
    QTest::newRow("never connected: the first sync reports as a first launch")
        << QString() << -1 << firstLaunch;
    QTest::newRow("connected with an older package: reported as a first launch")
        << QStringLiteral("1.1.3.0") << -1 << firstLaunch;
    QTest::newRow("connected before, nothing changed: nothing reported")
        << QStringLiteral("1.1.4.0") << -1 << QStringList();
    // The earlier connection stored 30, so the 40 found now is an ordinary change. The mode is the
    // same as before and is not reported.
    QTest::newRow("connected before, volume changed at the monitor: reported as a sync")
        << QStringLiteral("1.1.4.0") << 40 << strings({"volume||app_sync|40,n/a"});
}

// Through the series' monitor model: the first sync after a first connection reports what it
// finds as a first launch, and the connection stops counting as the first once that sync ended.
void TestLvVolume::packageModelFirstConnection()
{
    QFETCH(QString, storedVersion);
    QFETCH(int, volumeWhileAway);
    QFETCH(QStringList, expected);

    // Takes all events but returns only this module's, since the other modules of the series
    // report through the same recorder.
    const auto moduleEvents = [this] {
        QStringList out;
        for (const QString &event : takeEvents()) {
            if (event.startsWith(QLatin1String("volume|"))
                || event.startsWith(QLatin1String("audio_")))
                out << event;
        }
        return out;
    };
    const auto connectMonitor = [this] {
        return std::unique_ptr<LvMonitorModel>(
            m_package->modelConstructor()(nullptr, m_sims->info(QStringLiteral("DP-1"))));
    };

    // Makes the monitor known by connecting it once, then overwrites the stored version with the
    // row's. The first model is gone before the second is made, and its events are dropped.
    if (!storedVersion.isEmpty()) {
        std::unique_ptr<LvMonitorModel> earlier = connectMonitor();
        QVERIFY(earlier);
        QTRY_COMPARE(earlier->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
        earlier->setMonitorSetting(QStringLiteral("packageVersion"), storedVersion);
        earlier.reset();
        takeEvents();
    }
    // Changed between the two connections, when no model is there to notice.
    if (volumeWhileAway >= 0)
        m_sims->monitor(QStringLiteral("DP-1"))->setValue(0x62, volumeWhileAway);

    std::unique_ptr<LvMonitorModel> monitor = connectMonitor();
    QVERIFY(monitor);
    QTRY_COMPARE(monitor->initialSyncStatus(), LvMonitorModel::InitialSyncCompleted);
    QCOMPARE(moduleEvents(), expected);
    QVERIFY(!monitor->isFirstTimeConnected());

    // A forced re-read after the initial sync is no first launch any more: it carries the
    // force-sync mark, which a first connection's sync goes without.
    auto *volume = monitor->property("volume").value<LvVolume *>();
    QVERIFY(volume);
    // 45 differs from both 30 and 40, so the forced read finds a change in each row.
    m_sims->monitor(QStringLiteral("DP-1"))->setValue(0x62, 45);
    volume->forceSyncHardwareState(true);
    QVERIFY(monitor->dispatch()->sync(nullptr, {}));
    QCOMPARE(volume->displayVolume(), 45);
    QCOMPARE(moduleEvents(), strings({"volume||other_function|45,n/a"}));
}

// Supplies main() with an application object and runs the slots. The moc file has to be included
// at the end, because the classes with Q_OBJECT are defined in this source and not in a header.
QTEST_MAIN(TestLvVolume)
#include "tst_lvvolume.moc"
