#include "kxmodeltesting.h"
#include "logcapture.h"
#include "lvmodelmoduleinterface.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvvcpnode.h"
#include "monitorbackend.h"
#include "monitortesting.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "vcpchannel.h"
#include "xdispatch.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// The object a step names: "model", a module of the series' model or an object a module hands
// out ("osdSetting.inputAutoSwitch").
QObject *target(LvMonitorModel *model, const QString &name)
{
    if (name == QLatin1String("model"))
        return model;
    const QStringList parts = name.split(u'.');
    QObject *object = model;
    for (const QString &part : parts) {
        object
            = object ? object->property(part.toLatin1().constData()).value<QObject *>() : nullptr;
    }
    return object;
}

// Where the object of a step ends: the last dot before its value or its arguments.
qsizetype objectEnd(const QString &step)
{
    qsizetype end = step.indexOf(u'=');
    const qsizetype open = step.indexOf(u'(');
    if (open >= 0 && (end < 0 || open < end))
        end = open;
    return step.lastIndexOf(u'.', end < 0 ? -1 : end);
}

// One step as a user's setter call: "module.property=value", "model.colorMode=<mode name>" or
// "module.method(int,text)" for an invokable of an enumeration and a text.
bool runStep(LvMonitorModel *model, const QString &step)
{
    const qsizetype dot = objectEnd(step);
    QObject *object = target(model, step.left(dot));
    if (!object)
        return false;
    const QString rest = step.mid(dot + 1);
    const qsizetype open = rest.indexOf(u'(');
    if (open > 0) {
        const QStringList arguments = rest.mid(open + 1).chopped(1).split(u',');
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.name() != rest.left(open).toLatin1() || method.parameterCount() != 2)
                continue;
            // An enumeration travels as its int.
            const int number = arguments.value(0).toInt();
            const QString text = arguments.value(1);
            return method.invoke(object, Qt::DirectConnection,
                QGenericArgument(method.parameterTypeName(0).constData(), &number),
                Q_ARG(QString, text));
        }
        return false;
    }
    const QString property = rest.section(u'=', 0, 0);
    const QString value = rest.section(u'=', 1);
    if (property == QLatin1String("ecolocking")) {
        model->setEcolocking(value == QLatin1String("true"));
        return true;
    }
    if (property == QLatin1String("colorMode")) {
        LvVCPNode *node = model->getColorModeByName(value);
        if (!node)
            return false;
        model->setColorMode(node);
        return true;
    }
    return object->setProperty(property.toLatin1().constData(), value);
}

QVariant readStep(LvMonitorModel *model, const QString &step)
{
    const qsizetype dot = objectEnd(step);
    QObject *object = target(model, step.left(dot));
    const QString property = step.mid(dot + 1).section(u'=', 0, 0).section(u'(', 0, 0);
    if (!object || property.startsWith(QLatin1String("set")))
        return QVariant();
    const QVariant value = object->property(property.toLatin1().constData());
    if (auto *node = value.value<LvVCPNode *>())
        return node->name();
    return value;
}

// Sets what a step sets back to `shown`, the value readStep gave before it.
bool setBack(LvMonitorModel *model, const QString &step, const QVariant &shown)
{
    const QString property = step.section(u'.', 1).section(u'=', 0, 0);
    if (property == QLatin1String("ecolocking")) {
        model->setEcolocking(shown.toBool());
        return true;
    }
    if (property == QLatin1String("colorMode"))
        return runStep(model, QStringLiteral("model.colorMode=") + shown.toString());
    QObject *object = target(model, step.section(u'.', 0, 0));
    return object && object->setProperty(property.toLatin1().constData(), shown);
}

// The change signal of what a step sets: the property's, or for a method the one of the property
// it changes ("setPbp4Source" changes "pbp4SourceList").
QMetaMethod changeSignal(LvMonitorModel *model, const QString &step)
{
    QObject *object = target(model, step.section(u'.', 0, 0));
    QString property = step.section(u'.', 1).section(u'=', 0, 0);
    if (property.contains(u'('))
        property = property.section(u'(', 0, 0).mid(3).append(QLatin1String("List"));
    if (!object)
        return {};
    const QMetaObject *meta = object->metaObject();
    QString name = property;
    name[0] = name.at(0).toLower();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    return index < 0 ? QMetaMethod() : meta->property(index).notifySignal();
}

// Every setter of the series' model and its modules, as a user's step on a simulated KX57PW (or
// a KX51N for L.X.).
struct SetterRow
{
    const char *name;
    const char *before;
    const char *step;
    const char *key; // "%m": the current colour mode's name; empty: nothing stored
    QVariant stored; // invalid: the setter stores nothing
    int code;
    const char *event;
    const char *connector = "DP-5";
};

const QList<SetterRow> &setterRows()
{
    // The first three keep what only their write sets (the state, the layout, the window list).
    static const QList<SetterRow> rows{
        {"picture-in-picture on", "", "pipPbp.state=true", "PipPbp/state", true, 0x7D, "pip_pbp"},
        {"layout of picture-in-picture that is on", "pipPbp.state=true", "pipPbp.mode=PBP",
            "PipPbp/mode", 2, 0x7D, ""},
        {"source of a window of four", "", "pipPbp.setPbp4Source(1024,USB-C)",
            "PipPbp/pbp4SourceList", QStringList(), 0x7E, ""},
        {"main input", "", "inputSource.currentMainInputSource=USB-C", "InputSource/source",
            QStringLiteral("USB-C"), 0x60, "source_input"},
        {"KVM switch", "", "kvmSwitch.kvmSwitch=TypeC", "KvmSwitch/KvmSwitch", 3, 0xE4, ""},
        {"daisy chain", "", "daisyChain.state=true", "DaisyChain/state", true, 0xE6, "daisy_chain"},
        {"volume", "", "volume.displayVolume=41", "Volume/displayVolume", 41, 0x62, ""},
        {"colour mode", "", "model.colorMode=Cinema", "ColorMode/mode", QStringLiteral("Cinema"),
            0xDC, "color_mode"},
        {"eco locking", "", "model.ecolocking=true", "", QVariant(), 0xD6, ""},
        {"low blue light", "", "lowBlueLight.level=3", "LowBlueLight/%m/level", 3, 0x19,
            "low_blue_light"},
        {"night hours", "", "nightProtection.state=On", "NightProtection/%m/state", 1, 0xD1,
            "night_hours_protection"},
        {"night hours level", "", "nightProtection.level=8", "NightProtection/%m/level", 8, 0xD0,
            ""},
        {"colour weakness filter", "", "colorWeakness.mode=RedFilter", "ColorWeakness/mode", 3,
            0xFD, ""},
        {"colour weakness", "", "colorWeakness.weakness=4", "ColorWeakness/weakness", 4, 0xFD, ""},
        {"AI contrast", "", "aiContrast.state=true", "AiContrast/state", QVariant(), 0xF3, ""},
        {"L.X.", "", "lxSetting.currentLX=true", "LXSetting/%m/currentLX", true, 0xE2, "lx_gen2",
            "DP-1"},
        {"L.X. light meter", "lxSetting.currentLX=true", "lxSetting.lightMeterState=true",
            "LXSetting/%m/LightMeter", true, 0xE3, "", "DP-1"},
        {"L.X. sensitivity", "", "lxSetting.sensitivity=7", "LXSetting/%m/Sensitivity", 7, 0xE5, "",
            "DP-1"},
        {"L.X.+", "", "lxPlus.state=true", "LXPlus/%m/state", true, 0x81, "lx_plus_gen2"},
        {"L.X.+ mode", "", "lxPlus.mode=ModeLX", "LXPlus/%m/mode", 2, 0x81, ""},
        {"L.X.+ sensitivity", "", "lxPlus.sensitivity=7", "LXPlus/%m/sensitivity", 7, 0xE5, ""},
        {"L.X.+ light meter", "", "lxPlus.lightMeterState=true", "LXPlus/%m/LightMeter", true, 0xE3,
            ""},
        {"back light brightness", "", "backLight.brightness=40", "BackLight/%m/brightness", 40,
            0xD9, ""},
        {"back light colour temperature", "", "backLight.colorTemperature=3",
            "BackLight/%m/colorTemperature", 3, 0xD9, ""},
        {"back light angle", "", "backLight.angle=Angle_360", "BackLight/%m/angle", 2, 0xD7, ""},
        {"back light non-stop", "", "backLight.nonStopMode=true", "BackLight/%m/nonStopMode", true,
            0xD7, "orvelune_nonstop"},
        {"eco privacy", "", "ecoPrivacy.state=true", "EcoPrivacy/state", true, 0xE7, "ecoprivacy"},
        {"eco privacy sensitivity", "", "ecoPrivacy.sensorSensitivity=Far",
            "EcoPrivacy/sensorSensitivity", 3, 0xE9, ""},
        {"eco privacy mode", "", "ecoPrivacy.mode=DisplayAndOrvelune", "EcoPrivacy/mode", 1, 0xE8,
            ""},
        {"back light mode", "", "backLight.state=On", "BackLight/%m/state", 0x20, 0xD7, "orvelune"},
        {"eco privacy active time", "", "ecoPrivacy.activeTime=TwentySecs", "EcoPrivacy/activeTime",
            20, 0xE7, ""},
    };
    return rows;
}

// The simulated monitor on `connector` of the test's file.
SimMonitor *simMonitor(const QString &connector)
{
    return SimBackend::forFile(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"))
        ->monitor(connector)
        .get();
}

// The columns of a row of setterRows().
void addSetterColumns()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("code");
}

} // namespace

// Holds the thread that emits a signal inside its slot until the test lets it go on.
class SignalHold : public QObject
{
    Q_OBJECT

public:
    bool waitHeld() { return m_held.tryAcquire(1, 30000); }
    void release() { m_release.release(); }

public Q_SLOTS:
    void hold()
    {
        if (m_done.exchange(true))
            return;
        m_held.release();
        m_release.tryAcquire(1, 30000);
    }

private:
    QSemaphore m_held;
    QSemaphore m_release;
    std::atomic_bool m_done{false};
};

// The end of the program with a setter's write waiting on the series' monitor model, for every
// setter of the model and its modules: the write reaches the monitor when the end's bound leaves
// it the time, else the value asked for is stored without it, and without what only a write that
// landed brings; a write the monitor refuses stores nothing, also when the bound passes then.
class TestKXMonitorModelEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // These leave the simulated monitors as they found them, for the rows after them.
    void cutValueAtTheNextStart_data();
    void cutValueAtTheNextStart();
    void valueAndBack_data();
    void valueAndBack();
    void writeOffTheWindowThread_data();
    void writeOffTheWindowThread();
    void writeAtTheEnd_data();
    void writeAtTheEnd();
    void resyncAfterWriteAtTheEnd();
    void swapReadAtTheEnd();
    void brightnessSplitAsSet_data();
    void brightnessSplitAsSet();
    void recordAtTheNextStart_data();
    void recordAtTheNextStart();
    void recordOfTwins_data();
    void recordOfTwins();
    void damagedRecordAtTheNextStart_data();
    void damagedRecordAtTheNextStart();
    void outOfRangeThroughTheModel_data();
    void outOfRangeThroughTheModel();

private:
    enum Outcome { Lands, Cut, Refused };

    LvPackage *m_package = nullptr;
    AnalyticsEvents m_analytics;
};

void TestKXMonitorModelEnd::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("kxmonitormodel_end"));
    QString error;
    m_package = qobject_cast<LvPackage *>(loadKXPackage(&error));
    QVERIFY2(m_package, qPrintable(error));
    QVERIFY(m_analytics.start());
}

void TestKXMonitorModelEnd::writeAtTheEnd_data()
{
    addSetterColumns();
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("outcome");

    for (const SetterRow &row : setterRows()) {
        // The simulated monitor lives as long as the process: the write that lands comes last.
        for (const Outcome outcome : {Cut, Refused, Lands}) {
            static const char *const told[]
                = {"it reaches the monitor", "the bound cuts it, the value asked for is stored",
                    "the monitor refuses it, nothing is stored, also when the bound passes then"};
            QTest::addRow("%s: %s", row.name, told[outcome])
                << QString::fromLatin1(row.connector) << QString::fromLatin1(row.before)
                << QString::fromLatin1(row.step) << QString::fromLatin1(row.key) << row.stored
                << row.code << QString::fromLatin1(row.event) << int(outcome);
        }
    }
}

void TestKXMonitorModelEnd::writeAtTheEnd()
{
    QFETCH(QString, connector);
    QFETCH(QString, before);
    QFETCH(QString, step);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, code);
    QFETCH(QString, event);
    QFETCH(int, outcome);

    {
        QSettings settings;
        settings.clear();
    }
    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
    QVERIFY(model);
    if (!before.isEmpty()) {
        QVERIFY(runStep(model.get(), before));
        QVERIFY(model->dispatch()->sync(nullptr, {}));
    }
    const QSharedPointer<VcpChannel> channel = MonitorBackend::channelOf(model->handler().data());
    QVERIFY(channel);
    channel->setTraceEnabled(true);
    channel->clearTrace();
    QVERIFY(settleMainThread());
    m_analytics.take();
    if (model->colorMode())
        key.replace(QLatin1String("%m"), model->colorMode()->name());
    const QVariant storedBefore = key.isEmpty() ? QVariant() : model->monitorSetting(key);
    const QVariant shownBefore = readStep(model.get(), step);
    if (key.endsWith(QLatin1String("pbp4SourceList"))) {
        // The second window's source changes in the list as it stands.
        QStringList list = model->property("pipPbp")
                               .value<QObject *>()
                               ->property("pbp4SourceList")
                               .toStringList();
        QCOMPARE(list.size(), 3);
        QVERIFY(list.at(1) != QLatin1String("USB-C"));
        list[1] = QStringLiteral("USB-C");
        stored = list;
    }
    SimMonitor *sim = simMonitor(connector);
    QVERIFY(sim);
    // A refused write's view is told in its change signal: the end's bound passes right then.
    SignalHold hold;
    bool holding = false;
    if (outcome == Refused) {
        sim->failNext(code, true, 1);
        const QMetaMethod signal = changeSignal(model.get(), step);
        if (signal.isValid()) {
            holding = true;
            QVERIFY(QObject::connect(target(model.get(), step.section(u'.', 0, 0)), signal, &hold,
                hold.metaObject()->method(hold.metaObject()->indexOfSlot("hold()")),
                Qt::DirectConnection));
        }
    }

    {
        QueueGate held(model->dispatch());
        QVERIFY(runStep(model.get(), step));
        model->endWork();
        if (outcome == Cut)
            model->cutWrites();
    }
    if (holding) {
        QVERIFY(hold.waitHeld());
        model->cutWrites();
        hold.release();
    }
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    model->cutWrites();
    QVERIFY(settleMainThread());

    if (!key.isEmpty())
        QCOMPARE(model->monitorSetting(key), outcome == Refused ? storedBefore : stored);
    bool written = false;
    bool refused = false;
    for (const VcpChannel::TraceEntry &entry : channel->trace()) {
        if (entry.caller == model.get() && entry.write && entry.code == code)
            (entry.ok ? written : refused) = true;
    }
    QCOMPARE(written, outcome == Lands);
    QCOMPARE(refused, outcome == Refused);
    QStringList actions;
    for (const QVariantMap &fired : m_analytics.take())
        actions << fired.value(QStringLiteral("action")).toString();
    if (!event.isEmpty())
        QVERIFY2(actions.contains(event) == (outcome == Lands), qPrintable(actions.join(u' ')));
    // A write the bound cut or the monitor refused leaves the module as the monitor is.
    if (outcome != Lands && shownBefore.isValid())
        QCOMPARE(readStep(model.get(), step), shownBefore);
}

// Picture-in-picture switched on re-reads the module after its write: sync work, so the end cuts
// it like any other read. The end begins while the re-read reads its first code; nothing is read
// from the monitor after that.
void TestKXMonitorModelEnd::resyncAfterWriteAtTheEnd()
{
    {
        QSettings settings;
        settings.clear();
    }
    SimMonitor *sim = simMonitor(QStringLiteral("DP-5"));
    QVERIFY(sim);
    // Off on the monitor, whatever a row before left there.
    sim->setValue(0x7D, 0);
    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, QStringLiteral("DP-5"));
    QVERIFY(model);
    const QSharedPointer<VcpChannel> channel = MonitorBackend::channelOf(model->handler().data());
    QVERIFY(channel);
    channel->setTraceEnabled(true);
    channel->clearTrace();
    QSemaphore reading;
    QSemaphore go;
    std::atomic_bool written{false};
    sim->setAccessHook(0x7D, [&reading, &go, &written](bool write, int, bool) {
        if (write) {
            written = true;
        } else if (written.exchange(false)) {
            reading.release();
            go.tryAcquire(1, 30000);
        }
    });
    QVERIFY(runStep(model.get(), QStringLiteral("pipPbp.state=true")));
    QVERIFY(reading.tryAcquire(1, 30000));
    model->endWork();
    // The read in flight is the next entry; what follows it came after the end began.
    const qsizetype inFlight = channel->trace().size();
    go.release();
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    model->cutWrites();
    QVERIFY(settleMainThread());
    sim->setAccessHook(0x7D, {});
    const QList<VcpChannel::TraceEntry> trace = channel->trace();
    QVERIFY(trace.size() > inFlight);
    // The periodic walk may have read meanwhile; the only write is the state's.
    QList<VcpChannel::TraceEntry> writes;
    for (const VcpChannel::TraceEntry &entry : trace.mid(0, inFlight)) {
        if (entry.write)
            writes << entry;
    }
    QCOMPARE(SimMonitors::wire(writes, model.get()), QStringLiteral("w7d=1"));
    QStringList readAfter;
    for (const VcpChannel::TraceEntry &entry : trace.mid(inFlight + 1)) {
        if (entry.caller == model.get() && !entry.write && entry.ok)
            readAfter << QString::number(entry.code, 16);
    }
    QVERIFY2(readAfter.isEmpty(), qPrintable(readAfter.join(u' ')));
    QCOMPARE(model->monitorSetting(QStringLiteral("PipPbp/state")), QVariant(true));
}

void TestKXMonitorModelEnd::valueAndBack_data()
{
    addSetterColumns();

    for (const SetterRow &row : setterRows()) {
        // A window's source is set by a call and eco locking has no property to read: neither
        // has a value to go back to.
        const QByteArray step(row.step);
        if (step.contains('(') || step.contains("ecolocking"))
            continue;
        QTest::newRow(row.name) << QString::fromLatin1(row.connector)
                                << QString::fromLatin1(row.before) << QString::fromLatin1(row.step)
                                << QString::fromLatin1(row.key) << row.stored << row.code;
    }
}

// A value moved and back before its write ran ends where the user left it: on the monitor, in
// the settings and in the module.
void TestKXMonitorModelEnd::valueAndBack()
{
    QFETCH(QString, connector);
    QFETCH(QString, before);
    QFETCH(QString, step);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, code);

    {
        QSettings settings;
        settings.clear();
    }
    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
    QVERIFY(model);
    SimMonitor *sim = simMonitor(connector);
    QVERIFY(sim);
    // The monitor as it was, for the rows after this one, also after a failure.
    const int simBefore = sim->value(code);
    const auto restore = qScopeGuard([sim, code, simBefore] { sim->setValue(code, simBefore); });
    const QVariant beforeShown = before.isEmpty() ? QVariant() : readStep(model.get(), before);
    if (!before.isEmpty()) {
        QVERIFY(runStep(model.get(), before));
        QVERIFY(model->dispatch()->sync(nullptr, {}));
    }
    QVERIFY(settleMainThread());
    if (model->colorMode())
        key.replace(QLatin1String("%m"), model->colorMode()->name());
    const QVariant shownBefore = readStep(model.get(), step);
    QVERIFY(shownBefore.isValid());
    // The value and back, each written on its own: the module and the monitor agree on it.
    QVERIFY(runStep(model.get(), step));
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(setBack(model.get(), step, shownBefore));
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(settleMainThread());
    QCOMPARE(readStep(model.get(), step), shownBefore);
    const int onMonitor = sim->value(code);
    {
        QueueGate held(model->dispatch());
        QVERIFY(runStep(model.get(), step));
        QVERIFY(setBack(model.get(), step, shownBefore));
    }
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(settleMainThread());

    QCOMPARE(sim->value(code), onMonitor);
    QCOMPARE(readStep(model.get(), step), shownBefore);
    if (!key.isEmpty() && stored.isValid())
        QVERIFY(model->monitorSetting(key) != stored);
    if (beforeShown.isValid()) {
        QVERIFY(setBack(model.get(), before, beforeShown));
        QVERIFY(model->dispatch()->sync(nullptr, {}));
        QVERIFY(settleMainThread());
    }
}

void TestKXMonitorModelEnd::writeOffTheWindowThread_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("code");

    QTest::newRow("back light mode") << QStringLiteral("backLight.state=On") << 0xD7;
    QTest::newRow("eco privacy active time")
        << QStringLiteral("ecoPrivacy.activeTime=TwentySecs") << 0xE7;
}

// While the monitor's queue is busy (a hung monitor's transaction), a setter returns at once and
// its write reaches the monitor later, on the queue's thread.
void TestKXMonitorModelEnd::writeOffTheWindowThread()
{
    QFETCH(QString, step);
    QFETCH(int, code);

    {
        QSettings settings;
        settings.clear();
    }
    const QString connector = QStringLiteral("DP-5");
    SimMonitor *sim = simMonitor(connector);
    QVERIFY(sim);
    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
    QVERIFY(model);
    QVERIFY(settleMainThread());
    const QVariant shownBefore = readStep(model.get(), step);
    const int simBefore = sim->value(code);
    const auto restore = qScopeGuard([sim, code, simBefore] {
        sim->setAccessHook(code, {});
        sim->setValue(code, simBefore);
    });
    std::atomic<QThread *> writer{nullptr};
    std::atomic_int writes{0};
    sim->setAccessHook(code, [&writer, &writes](bool write, int, bool ok) {
        if (write && ok) {
            writer = QThread::currentThread();
            ++writes;
        }
    });
    {
        QueueGate held(model->dispatch());
        QVERIFY(runStep(model.get(), step));
        QCOMPARE(writes.load(), 0);
        QCOMPARE(readStep(model.get(), step), shownBefore);
    }
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(settleMainThread());
    QCOMPARE(writes.load(), 1);
    QVERIFY(writer.load() != QThread::currentThread());
    QVERIFY(readStep(model.get(), step) != shownBefore);
}

// The swap's re-read of the windows is sync work: the end drops it, so a read that comes after
// the end's bound cannot overwrite the layout kept for the end. The monitor's own buttons moved
// the layout to 3:1; the user asks for 2:1 and the end begins while the re-read reads the layout.
void TestKXMonitorModelEnd::swapReadAtTheEnd()
{
    {
        QSettings settings;
        settings.clear();
    }
    const QString connector = QStringLiteral("DP-5");
    SimMonitor *sim = simMonitor(connector);
    QVERIFY(sim);
    sim->setValue(0x7D, 0);
    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
    QVERIFY(model);
    QVERIFY(runStep(model.get(), QStringLiteral("pipPbp.mode=PBP")));
    QVERIFY(runStep(model.get(), QStringLiteral("pipPbp.state=true")));
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(settleMainThread());
    QCOMPARE(sim->value(0x7D), 2);
    sim->setValue(0x7D, 7);
    QObject *pipPbp = target(model.get(), QStringLiteral("pipPbp"));
    QSemaphore reading;
    QSemaphore go;
    std::atomic_bool swapped{false};
    std::atomic_bool held{false};
    sim->setAccessHook(0x7F, [&swapped](bool write, int, bool) {
        if (write)
            swapped = true;
    });
    sim->setAccessHook(0x7D, [&reading, &go, &swapped, &held](bool write, int, bool) {
        if (!write && swapped && !held.exchange(true)) {
            reading.release();
            go.tryAcquire(1, 30000);
        }
    });
    {
        QueueGate gate(model->dispatch());
        QVERIFY(QMetaObject::invokeMethod(pipPbp, "swapPipPbp"));
        QVERIFY(runStep(model.get(), QStringLiteral("pipPbp.mode=PBP2_1")));
    }
    QVERIFY(reading.tryAcquire(1, 30000));
    model->endWork();
    model->cutWrites();
    go.release();
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(settleMainThread());
    sim->setAccessHook(0x7D, {});
    sim->setAccessHook(0x7F, {});
    QCOMPARE(model->monitorSetting(QStringLiteral("PipPbp/mode")), QVariant(8));
    sim->setValue(0x7D, 0);
}

void TestKXMonitorModelEnd::brightnessSplitAsSet_data()
{
    QTest::addColumn<bool>("dimmedWhenSet");
    QTest::addColumn<bool>("dimmedWhenWritten");
    QTest::addColumn<bool>("ending");
    QTest::addColumn<int>("onMonitor");

    // 65 is 50 on the dimming scale.
    QTest::newRow("off when set, the end's window lets go of the switch before the write runs")
        << false << true << true << 65;
    QTest::newRow("off when set, on before the write runs") << false << true << false << 65;
    QTest::newRow("on when set, off before the write runs") << true << false << false << 50;
    QTest::newRow("on when set, on when written, at the end") << true << true << true << 50;
}

// A brightness is written as dimming stood when the user set it, however its switches moved
// before the write ran: the monitor, the stored value and the module end at what the user saw.
void TestKXMonitorModelEnd::brightnessSplitAsSet()
{
    QFETCH(bool, dimmedWhenSet);
    QFETCH(bool, dimmedWhenWritten);
    QFETCH(bool, ending);
    QFETCH(int, onMonitor);

    {
        QSettings settings;
        settings.clear();
    }
    const QString connector = QStringLiteral("DP-5");
    SimMonitor *sim = simMonitor(connector);
    QVERIFY(sim);
    const int simBefore = sim->value(0x10);
    const auto restore = qScopeGuard([sim, simBefore] { sim->setValue(0x10, simBefore); });
    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
    QVERIFY(model);
    QObject *picture = target(model.get(), QStringLiteral("brightness"));
    QVERIFY(picture);
    auto *dimming = picture->property("softwareDimming").value<QObject *>();
    QVERIFY(dimming);
    QVERIFY(dimming->property("state").toBool());
    QVERIFY(dimming->setProperty("enabled", dimmedWhenSet));
    QCOMPARE(dimming->property("active").toBool(), dimmedWhenSet);
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(settleMainThread());
    QVERIFY(picture->property("displayBrightness").toInt() != 65);

    {
        QueueGate held(model->dispatch());
        QVERIFY(picture->setProperty("displayBrightness", 65));
        if (ending)
            model->endWork();
        // As the window's binding lets go of it when the window goes.
        dimming->setProperty("enabled", dimmedWhenWritten);
    }
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    if (ending)
        model->cutWrites();
    QVERIFY(settleMainThread());

    QCOMPARE(sim->value(0x10), onMonitor);
    QCOMPARE(picture->property("displayBrightness").toInt(), 65);
    const QString key
        = QStringLiteral("Brightness/%1/displayBrightness")
              .arg(model->colorMode() ? model->colorMode()->name() : QStringLiteral("Unsupported"));
    QCOMPARE(model->monitorSetting(key), QVariant(65));
}

void TestKXMonitorModelEnd::cutValueAtTheNextStart_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("code");
    // -1: the monitor holds at the next start what it held at the end; else the value that it
    // was set to meanwhile, as from its own buttons.
    QTest::addColumn<int>("meanwhile");
    // The step's write is on the bus (the monitor has taken it, its 2 s hold runs) when the value
    // shown before is asked again; the end comes while that one waits.
    QTest::addColumn<bool>("andBack");

    QTest::newRow("brightness") << QStringLiteral("brightness.displayBrightness=25") << 0x10 << -1
                                << false;
    QTest::newRow("brightness, changed on the monitor meanwhile")
        << QStringLiteral("brightness.displayBrightness=25") << 0x10 << 90 << false;
    // Above the software dimming: the monitor's own value is the one asked for.
    QTest::newRow("brightness, set and back")
        << QStringLiteral("brightness.displayBrightness=60") << 0x10 << -1 << true;
    QTest::newRow("volume") << QStringLiteral("volume.displayVolume=41") << 0x62 << -1 << false;
    QTest::newRow("low blue light")
        << QStringLiteral("lowBlueLight.level=3") << 0x19 << -1 << false;
    QTest::newRow("low blue light, changed on the monitor meanwhile")
        << QStringLiteral("lowBlueLight.level=3") << 0x19 << 5 << false;
    QTest::newRow("low blue light, set and back")
        << QStringLiteral("lowBlueLight.level=3") << 0x19 << -1 << true;
    QTest::newRow("colour mode") << QStringLiteral("model.colorMode=Cinema") << 0xDC << -1 << false;
    QTest::newRow("main input") << QStringLiteral("inputSource.currentMainInputSource=USB-C")
                                << 0x60 << -1 << false;
}

// A value whose write the end's bound cut reaches the monitor at the next start, and the module
// shows it; a monitor changed since the end keeps its own value, which the module shows.
void TestKXMonitorModelEnd::cutValueAtTheNextStart()
{
    QFETCH(QString, step);
    QFETCH(int, code);
    QFETCH(int, meanwhile);
    QFETCH(bool, andBack);

    {
        QSettings settings;
        settings.clear();
    }
    const QString connector = QStringLiteral("DP-5");
    SimMonitor *sim = simMonitor(connector);
    QVERIFY(sim);
    const int simBefore = sim->value(code);
    const auto restore = qScopeGuard([sim, code, simBefore] { sim->setValue(code, simBefore); });
    QString asked = step.section(u'=', 1);
    const auto shows = [&step, &asked](LvMonitorModel *model) {
        const QVariant value = readStep(model, step);
        return value.toString() == asked || QString::number(value.toInt()) == asked;
    };
    {
        std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
        QVERIFY(model);
        QVERIFY(!shows(model.get()));
        if (andBack) {
            const QSharedPointer<VcpChannel> channel
                = MonitorBackend::channelOf(model->handler().data());
            QVERIFY(channel);
            const VcpChannel::Timing timing = channel->timing();
            const double scale = channel->timeScale();
            const auto pace = qScopeGuard([channel, timing, scale] {
                channel->setTiming(timing);
                channel->setTimeScale(scale);
            });
            VcpChannel::Timing slow = timing;
            slow.writeMs = 2000;
            channel->setTiming(slow);
            channel->setTimeScale(1);
            const QVariant shownBefore = readStep(model.get(), step);
            QVERIFY(runStep(model.get(), step));
            // On the bus: the monitor has taken it.
            QTRY_VERIFY(sim->value(code) != simBefore);
            QVERIFY(setBack(model.get(), step, shownBefore));
            model->endWork();
            model->cutWrites();
            asked = shownBefore.toString();
        } else {
            QueueGate held(model->dispatch());
            QVERIFY(runStep(model.get(), step));
            model->endWork();
            model->cutWrites();
        }
        QVERIFY(model->dispatch()->sync(nullptr, {}));
        QVERIFY(settleMainThread());
        if (!andBack)
            QCOMPARE(sim->value(code), simBefore);
    }
    if (meanwhile >= 0)
        sim->setValue(code, meanwhile);

    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
    QVERIFY(model);
    QObject *owner = target(model.get(), step.section(u'.', 0, 0));
    QVERIFY(owner);
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(settleMainThread());
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    // Read back from the monitor: what it holds now.
    QVERIFY(model->dispatch()->sync(nullptr, [&model, owner] {
        if (auto *module = qobject_cast<LvModelModuleInterface *>(owner))
            module->forceSyncHardwareState(false);
        else
            model->syncColorMode(false);
    }));
    QVERIFY(settleMainThread());
    if (andBack) {
        QVERIFY2(shows(model.get()), qPrintable(readStep(model.get(), step).toString()));
        QCOMPARE(sim->value(code), simBefore);
    } else if (meanwhile < 0) {
        QVERIFY2(shows(model.get()), qPrintable(readStep(model.get(), step).toString()));
        QVERIFY(sim->value(code) != simBefore);
    } else {
        QVERIFY2(!shows(model.get()), qPrintable(readStep(model.get(), step).toString()));
        QCOMPARE(sim->value(code), meanwhile);
    }
}

namespace {

// "0x10=25;0x12=63" as code and value pairs; numbers in C's bases.
QList<QPair<int, int>> simValues(const QString &text)
{
    QList<QPair<int, int>> out;
    const QStringList items = text.split(u';', Qt::SkipEmptyParts);
    for (const QString &item : items)
        out.append(
            {item.section(u'=', 0, 0).toInt(nullptr, 0), item.section(u'=', 1).toInt(nullptr, 0)});
    return out;
}

// Holds the queue's thread in the first write (or read) of a code over the bus, after the
// monitor took it, until the test lets it go on.
class BusHold
{
public:
    BusHold(SimMonitor *sim, int code, bool write) : m_sim(sim), m_code(code)
    {
        sim->setAccessHook(code, [state = m_state, write](bool isWrite, int, bool) {
            if (isWrite != write || state->done.exchange(true))
                return;
            state->held.release();
            state->go.tryAcquire(1, 30000);
        });
    }
    ~BusHold()
    {
        release();
        m_sim->setAccessHook(m_code, {});
    }
    bool waitHeld() { return m_state->held.tryAcquire(1, 30000); }
    // Without waiting: the main thread may have work to do before the code goes over the bus.
    bool isHeld() { return m_state->held.tryAcquire(1, 0); }
    void release() { m_state->go.release(); }

private:
    struct State
    {
        QSemaphore held;
        QSemaphore go;
        std::atomic_bool done{false};
    };
    SimMonitor *const m_sim;
    const int m_code;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The keys under the record of what the last end left unwritten, in a module's section.
QStringList recordKeys(LvMonitorModel *model, const QString &section)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("%1/%2/%3/Unwritten")
                            .arg(model->modelName(), model->serialNumber(), section));
    return settings.allKeys();
}

} // namespace

void TestKXMonitorModelEnd::recordAtTheNextStart_data()
{
    // The monitor's codes at the first start; steps that are written then.
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<QString>("before");
    // A step whose write is on the bus (the monitor took it) when `step` is asked (none: nothing
    // is); the end cuts both.
    QTest::addColumn<QString>("onBus");
    QTest::addColumn<QString>("step");
    // The monitor's codes changed from its own buttons before the next start.
    QTest::addColumn<QString>("meanwhile");
    // At the next start: a step the user takes while the first sync reads `heldRead`; a code whose
    // first read fails.
    QTest::addColumn<QString>("during");
    QTest::addColumn<int>("heldRead");
    QTest::addColumn<int>("failRead");
    // The monitor after the next start, codes that nothing writes then, what the page shows.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("untouched");
    QTest::addColumn<QString>("shown");
    // The record is still there while the value it sets again is on the bus.
    QTest::addColumn<bool>("whileWriting");
    // The monitor after the start that follows.
    QTest::addColumn<QString>("after");
    // What the page shows after the first sync, before the picture module's next sync, which the
    // row then runs (empty: it runs none).
    QTest::addColumn<QString>("waiting");

    struct Row
    {
        const char *name;
        const char *monitor;
        const char *before;
        const char *onBus;
        const char *step;
        const char *meanwhile;
        const char *during;
        int heldRead;
        int failRead;
        const char *expected;
        const char *untouched;
        const char *shown;
        bool whileWriting;
        const char *after;
        const char *waiting = "";
    };
    // Software dimming is on: a brightness above 30 reaches the monitor as (value - 30) / 0.7, one
    // of 30 and below as 0 under the mask; the monitor's 70 shows as 79, its 57 as 70, its 43
    // as 60.
    static const Row rows[] = {
        {"a preset colour temperature picked over the user's gains: the gains stay",
            "0x14=0x0B;0x16=40;0x18=45;0x1A=55", "", "",
            "brightness.displayColorTemperature=ColorTemperature_5000", "", "", 0, 0,
            "0x14=4;0x16=40;0x18=45;0x1A=55", "0x16;0x18;0x1A", "", false, ""},
        {"brightness on the bus and another, contrast changed on the monitor", "0x10=70;0x12=50",
            "", "brightness.displayBrightness=50", "brightness.displayBrightness=63", "0x12=63", "",
            0, 0, "0x10=47;0x12=63", "0x12", "brightness.displayContrast=63", false, ""},
        {"contrast on the bus and another, brightness changed on the monitor", "0x10=57;0x12=50",
            "", "brightness.displayContrast=70", "brightness.displayContrast=60", "0x10=43", "", 0,
            0, "0x10=43;0x12=60", "0x10", "brightness.displayBrightness=60", false, ""},
        {"colour mode set and back while its write is on the bus", "0xDC=0x31", "",
            "model.colorMode=Cinema", "model.colorMode=Coding - Light Theme", "", "", 0, 0,
            "0xDC=0x31", "", "model.colorMode=Coding - Light Theme", false, ""},
        {"brightness through the software dimming range and up", "0x10=70",
            "brightness.softwareDimming.enabled=true", "brightness.displayBrightness=26",
            "brightness.displayBrightness=83", "", "", 0, 0, "0x10=76", "",
            "brightness.displayBrightness=83", false, ""},
        {"an on-screen-menu option", "0xF6=1", "", "", "osdSetting.inputAutoSwitch.state=false", "",
            "", 0, 0, "0xF6=0", "", "osdSetting.inputAutoSwitch.state=false", false, ""},
        {"a value the user sets while the first sync reads the monitor wins", "0x10=70", "", "",
            "brightness.displayBrightness=25", "", "brightness.displayBrightness=60", 0x10, 0,
            "0x10=43", "", "brightness.displayBrightness=60", false, ""},
        {"a failed read keeps the record, the page shows what the monitor held", "0x10=70", "", "",
            "brightness.displayBrightness=25", "", "", 0, 0x10, "0x10=70", "0x10",
            "brightness.displayBrightness=79", false, "0x10=0"},
        {"the record stays until its value reached the monitor", "0x10=70", "", "",
            "brightness.displayBrightness=25", "", "", 0, 0, "0x10=0", "",
            "brightness.displayBrightness=25", true, ""},
        {"a first sync that the user's write cuts short leaves the record to the next sync",
            "0x10=70;0x12=50", "", "", "brightness.displayContrast=60", "",
            "volume.displayVolume=41", 0x10, 0, "0x12=60;0x62=41", "",
            "brightness.displayContrast=60", false, "", "brightness.displayContrast=50"},
        {"a landed write and a failed read of another code: the page shows what was read",
            "0x12=50", "", "brightness.displayContrast=60", "", "", "", 0, 0x87, "0x12=60", "0x12",
            "brightness.displayContrast=60", false, ""},
        {"the user's value wins also when it is the one the monitor holds", "0x12=50", "", "",
            "brightness.displayContrast=60", "", "brightness.displayContrast=50", 0xDC, 0,
            "0x12=50", "", "brightness.displayContrast=50", false, ""},
    };
    for (const Row &row : rows) {
        QTest::newRow(row.name) << QString::fromLatin1(row.monitor)
                                << QString::fromLatin1(row.before) << QString::fromLatin1(row.onBus)
                                << QString::fromLatin1(row.step)
                                << QString::fromLatin1(row.meanwhile)
                                << QString::fromLatin1(row.during) << row.heldRead << row.failRead
                                << QString::fromLatin1(row.expected)
                                << QString::fromLatin1(row.untouched)
                                << QString::fromLatin1(row.shown) << row.whileWriting
                                << QString::fromLatin1(row.after)
                                << QString::fromLatin1(row.waiting);
    }
}

// What the end left unwritten reaches the monitor at the next start, property by property, only
// where the monitor still holds what it held at the end or what was on the bus, and never over a
// value the user sets in the new session.
void TestKXMonitorModelEnd::recordAtTheNextStart()
{
    QFETCH(QString, monitor);
    QFETCH(QString, before);
    QFETCH(QString, onBus);
    QFETCH(QString, step);
    QFETCH(QString, meanwhile);
    QFETCH(QString, during);
    QFETCH(int, heldRead);
    QFETCH(int, failRead);
    QFETCH(QString, expected);
    QFETCH(QString, untouched);
    QFETCH(QString, shown);
    QFETCH(bool, whileWriting);
    QFETCH(QString, after);
    QFETCH(QString, waiting);

    {
        QSettings settings;
        settings.clear();
    }
    const QString connector = QStringLiteral("DP-5");
    SimMonitor *sim = simMonitor(connector);
    QVERIFY(sim);
    // The monitor as it was, for the rows after this one, also after a failure.
    QList<QPair<int, int>> saved;
    for (const auto &list : {monitor, meanwhile, expected, after}) {
        for (const auto &[code, value] : simValues(list)) {
            Q_UNUSED(value)
            saved.append({code, sim->value(code)});
        }
    }
    const auto restore = qScopeGuard([sim, saved] {
        for (auto it = saved.crbegin(); it != saved.crend(); ++it)
            sim->setValue(it->first, it->second);
    });
    for (const auto &[code, value] : simValues(monitor))
        sim->setValue(code, value);

    {
        std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
        QVERIFY(model);
        if (!before.isEmpty()) {
            QVERIFY(runStep(model.get(), before));
            QVERIFY(model->dispatch()->sync(nullptr, {}));
            QVERIFY(settleMainThread());
        }
        std::unique_ptr<BusHold> bus;
        std::unique_ptr<QueueGate> gate;
        if (!onBus.isEmpty()) {
            const QString object = onBus.section(u'=', 0, 0);
            const int code = object.endsWith(QLatin1String("colorMode")) ? 0xDC
                : object.endsWith(QLatin1String("Contrast"))             ? 0x12
                                                                         : 0x10;
            bus = std::make_unique<BusHold>(sim, code, true);
            QVERIFY(runStep(model.get(), onBus));
            QVERIFY(bus->waitHeld());
        } else {
            gate = std::make_unique<QueueGate>(model->dispatch());
        }
        if (!step.isEmpty())
            QVERIFY(runStep(model.get(), step));
        model->endWork();
        model->cutWrites();
        bus.reset();
        gate.reset();
        QVERIFY(model->dispatch()->sync(nullptr, {}));
        QVERIFY(settleMainThread());
    }
    for (const auto &[code, value] : simValues(meanwhile))
        sim->setValue(code, value);

    // The next start.
    std::atomic_int writes{0};
    const QList<QPair<int, int>> kept = simValues(untouched.isEmpty()
            ? QString()
            : untouched.split(u';').join(QLatin1String("=0;")) + QLatin1String("=0"));
    for (const auto &[code, unused] : kept) {
        Q_UNUSED(unused)
        sim->setAccessHook(code, [&writes](bool write, int, bool) {
            if (write)
                ++writes;
        });
    }
    const auto unhook = qScopeGuard([sim, kept] {
        for (const auto &[code, unused] : kept) {
            Q_UNUSED(unused)
            sim->setAccessHook(code, {});
        }
    });
    if (failRead)
        sim->failNext(failRead, false, 1);
    std::unique_ptr<BusHold> reading;
    if (heldRead)
        reading = std::make_unique<BusHold>(sim, heldRead, false);
    std::unique_ptr<BusHold> writing;
    if (whileWriting)
        writing = std::make_unique<BusHold>(sim, 0x10, true);
    std::unique_ptr<LvMonitorModel> model = makeKXModel(m_package, connector);
    QVERIFY(model);
    if (reading) {
        QVERIFY(QTest::qWaitFor([&reading] { return reading->isHeld(); }, 30000));
        QVERIFY(runStep(model.get(), during));
        reading->release();
    }
    if (writing) {
        QVERIFY(QTest::qWaitFor([&writing] { return writing->isHeld(); }, 30000));
        QVERIFY2(!recordKeys(model.get(), QStringLiteral("Brightness")).isEmpty(),
            "the record went before its value reached the monitor");
        writing->release();
    }
    QVERIFY(QTest::qWaitFor(
        [&model] { return model->initialSyncStatus() == LvMonitorModel::InitialSyncCompleted; },
        60000));
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(settleMainThread());
        QVERIFY(model->dispatch()->sync(nullptr, {}));
    }
    QVERIFY(settleMainThread());
    if (!waiting.isEmpty()) {
        QCOMPARE(readStep(model.get(), waiting).toString(), waiting.section(u'=', 1));
        auto *picture = qobject_cast<LvModelModuleInterface *>(
            target(model.get(), QStringLiteral("brightness")));
        QVERIFY(picture);
        QVERIFY(model->dispatch()->sync(
            nullptr, [picture] { picture->forceSyncHardwareState(false); }));
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(settleMainThread());
            QVERIFY(model->dispatch()->sync(nullptr, {}));
        }
        QVERIFY(settleMainThread());
    }
    for (const auto &[code, value] : simValues(expected))
        QCOMPARE(sim->value(code), value);
    QCOMPARE(writes.load(), 0);
    if (!shown.isEmpty()) {
        const QVariant value = readStep(model.get(), shown);
        QCOMPARE(value.toString(), shown.section(u'=', 1));
    }
    if (after.isEmpty())
        return;
    model.reset();
    sim->setAccessHook(0x10, {});
    model = openKXModel(m_package, connector);
    QVERIFY(model);
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(model->dispatch()->sync(nullptr, {}));
        QVERIFY(settleMainThread());
    }
    for (const auto &[code, value] : simValues(after))
        QCOMPARE(sim->value(code), value);
}

namespace {

// The test's KX57PW on each of `connectors`, every one reporting `serial`, in a sim file of
// their own at `path`.
bool writeTwins(const QString &path, const QStringList &connectors, const QString &serial)
{
    QFile source(qEnvironmentVariable("LUMIVANE_MONITOR_SIM"));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QJsonObject document = QJsonDocument::fromJson(source.readAll()).object();
    QJsonObject entry;
    const QJsonArray monitors = document.value(QLatin1String("monitors")).toArray();
    for (const QJsonValue &monitor : monitors) {
        if (monitor.toObject().value(QLatin1String("model")).toString() == QLatin1String("KX57PW"))
            entry = monitor.toObject();
    }
    QJsonArray twins;
    for (const QString &connector : connectors) {
        entry.insert(QLatin1String("connector"), connector);
        entry.insert(QLatin1String("serial"), serial);
        twins.append(entry);
    }
    document.insert(QLatin1String("monitors"), twins);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(document).toJson()) > 0
        && out.flush();
}

// The monitors of the sim file `path` as the program finds them.
QList<MonitorInfoPtr> monitorsOf(const QString &path)
{
    const QByteArray saved = qgetenv("LUMIVANE_MONITOR_SIM");
    qputenv("LUMIVANE_MONITOR_SIM", path.toLocal8Bit());
    const QList<MonitorInfoPtr> monitors = simulatedMonitors();
    qputenv("LUMIVANE_MONITOR_SIM", saved);
    return monitors;
}

std::unique_ptr<LvMonitorModel> makeModelOf(
    LvPackage *package, const QList<MonitorInfoPtr> &monitors, const QString &connector)
{
    for (const MonitorInfoPtr &info : monitors) {
        if (info->osMonitorID() == connector)
            return std::unique_ptr<LvMonitorModel>(package->modelConstructor()(nullptr, info));
    }
    return {};
}

bool synced(LvMonitorModel *model)
{
    return QTest::qWaitFor(
        [model] { return model->initialSyncStatus() == LvMonitorModel::InitialSyncCompleted; },
        60000);
}

} // namespace

void TestKXMonitorModelEnd::recordOfTwins_data()
{
    QTest::addColumn<QStringList>("connectors");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("nextStart");

    QTest::newRow("two monitors reporting one serial, the other's model built first")
        << QStringList{QStringLiteral("DP-1"), QStringLiteral("DP-2")}
        << QStringLiteral("KX57PWSN0099")
        << QStringList{QStringLiteral("DP-2"), QStringLiteral("DP-1")};
    QTest::newRow("a monitor without a serial, named by its connector")
        << QStringList{QStringLiteral("DP-1")} << QString() << QStringList{QStringLiteral("DP-1")};
}

// A monitor whose identity does not single it out gets nothing from a record: neither the one the
// record was made on nor another that shares its settings; each keeps its own value.
void TestKXMonitorModelEnd::recordOfTwins()
{
    QFETCH(QStringList, connectors);
    QFETCH(QString, serial);
    QFETCH(QStringList, nextStart);

    {
        QSettings settings;
        settings.clear();
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("twins.json"));
    QVERIFY(writeTwins(file, connectors, serial));
    const QList<MonitorInfoPtr> monitors = monitorsOf(file);
    QCOMPARE(monitors.size(), connectors.size());
    const QSharedPointer<SimBackend> backend = SimBackend::forFile(file);
    QVERIFY(backend);
    QList<int> held;
    for (const QString &connector : connectors) {
        QVERIFY(backend->monitor(connector));
        held.append(backend->monitor(connector)->value(0x10));
        QVERIFY(held.constLast() != 25);
    }

    {
        std::unique_ptr<LvMonitorModel> model = makeModelOf(m_package, monitors, connectors.at(0));
        QVERIFY(model);
        QVERIFY(synced(model.get()));
        QVERIFY(settleMainThread());
        {
            QueueGate gate(model->dispatch());
            QVERIFY(runStep(model.get(), QStringLiteral("brightness.displayBrightness=25")));
            model->endWork();
            model->cutWrites();
        }
        QVERIFY(model->dispatch()->sync(nullptr, {}));
        QVERIFY(settleMainThread());
    }

    // As the program builds them, then tells the ones that share a serial apart.
    std::atomic_int writes{0};
    for (const QString &connector : connectors) {
        backend->monitor(connector)->setAccessHook(0x10, [&writes](bool write, int, bool) {
            if (write)
                ++writes;
        });
    }
    const auto unhook = qScopeGuard([&backend, connectors] {
        for (const QString &connector : connectors)
            backend->monitor(connector)->setAccessHook(0x10, {});
    });
    std::vector<std::unique_ptr<LvMonitorModel>> models;
    for (const QString &connector : nextStart) {
        models.push_back(makeModelOf(m_package, monitors, connector));
        QVERIFY(models.back());
    }
    if (models.size() > 1) {
        for (size_t i = 0; i < models.size(); ++i)
            models.at(i)->setIndexInSameSerialNumberModels(int(i));
    }
    for (const auto &model : models) {
        QVERIFY(synced(model.get()));
        QVERIFY(settleMainThread());
        QVERIFY(model->dispatch()->sync(nullptr, {}));
        QVERIFY(settleMainThread());
    }
    QCOMPARE(writes.load(), 0);
    for (qsizetype i = 0; i < connectors.size(); ++i)
        QCOMPARE(backend->monitor(connectors.at(i))->value(0x10), held.at(i));
}

namespace {

// How a row damages what the end recorded.
enum Damage {
    // The values asked for in the property's entry.
    Asked,
    // The property's entry, no longer a map.
    Entry,
    // The whole records key of the module, no longer a map.
    Records,
};

// Writes of `code` on `sim`, with their values, while it lives.
class WriteLog
{
public:
    WriteLog(SimMonitor *sim, int code) : m_sim(sim), m_code(code)
    {
        sim->setAccessHook(code, [state = m_state](bool write, int value, bool) {
            if (!write)
                return;
            QMutexLocker lock(&state->mutex);
            state->values << QString::number(value);
        });
    }
    ~WriteLog() { m_sim->setAccessHook(m_code, {}); }
    QStringList values() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->values;
    }

private:
    struct State
    {
        QMutex mutex;
        QStringList values;
    };
    SimMonitor *const m_sim;
    const int m_code;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace

void TestKXMonitorModelEnd::damagedRecordAtTheNextStart_data()
{
    // The step whose write the end cuts; the record's section ("ColorMode": the model's own) and
    // entry; how and with what it is damaged; the code that nothing may write at the next start.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("code");

    const QString contrast = QStringLiteral("brightness.displayContrast=60");
    const QString sharpness = QStringLiteral("brightness.displaySharpness=7");
    const QString brightness = QStringLiteral("brightness.displayBrightness=25");
    const QString picture = QStringLiteral("Brightness");
    struct Row
    {
        const char *name;
        QString step;
        const char *path;
        const char *value;
        int code;
    };
    const Row rows[] = {
        {"contrast above its range", contrast, "displayContrast", "500", 0x12},
        {"contrast below its range", contrast, "displayContrast", "-20", 0x12},
        {"contrast not a number", contrast, "displayContrast", "abc", 0x12},
        {"contrast empty", contrast, "displayContrast", "", 0x12},
        {"sharpness above its range of 0 to 10", sharpness, "displaySharpness", "99", 0x87},
        {"brightness not a number", brightness, "displayBrightness", "x#!", 0x10},
        {"brightness empty", brightness, "displayBrightness", "", 0x10},
        {"brightness below its range", brightness, "displayBrightness", "-5", 0x10},
        {"brightness above its range", brightness, "displayBrightness", "250", 0x10},
    };
    for (const Row &row : rows) {
        QTest::newRow(row.name) << row.step << picture << QString::fromLatin1(row.path)
                                << int(Asked) << QString::fromLatin1(row.value) << row.code;
    }
    QTest::newRow("on-screen-menu option not a truth value")
        << QStringLiteral("osdSetting.inputAutoSwitch.state=false") << QStringLiteral("OsdSetting")
        << QStringLiteral("inputAutoSwitch.state") << int(Asked) << QStringLiteral("abc") << 0xF6;
    QTest::newRow("on-screen-menu choice not one of its names")
        << QStringLiteral("osdSetting.language.currentValue=French") << QStringLiteral("OsdSetting")
        << QStringLiteral("language.currentValue") << int(Asked) << QStringLiteral("Klingon")
        << 0xCC;
    QTest::newRow("colour mode the monitor does not have")
        << QStringLiteral("model.colorMode=Cinema") << QStringLiteral("ColorMode") << QString()
        << int(Asked) << QStringLiteral("Aquarium") << 0xDC;
    QTest::newRow("an entry that is not a map")
        << contrast << picture << QStringLiteral("displayContrast") << int(Entry)
        << QStringLiteral("60") << 0x12;
    QTest::newRow("the records not a map")
        << contrast << picture << QStringLiteral("displayContrast") << int(Records)
        << QStringLiteral("60") << 0x12;
}

// A record damaged in the settings file (edited by hand, cut short) is bad input: at the next
// start it goes with one line of the log, nothing is written from it, and a good record of
// another property still reaches the monitor.
void TestKXMonitorModelEnd::damagedRecordAtTheNextStart()
{
    QFETCH(QString, step);
    QFETCH(QString, section);
    QFETCH(QString, path);
    QFETCH(int, damage);
    QFETCH(QString, value);
    QFETCH(int, code);

    {
        QSettings settings;
        settings.clear();
    }
    const QString connector = QStringLiteral("DP-5");
    SimMonitor *sim = simMonitor(connector);
    QVERIFY(sim);
    const QList<int> codes{code, 0x62};
    QList<QPair<int, int>> saved;
    for (const int c : codes)
        saved.append({c, sim->value(c)});
    const auto restore = qScopeGuard([sim, saved] {
        for (const auto &[c, v] : saved)
            sim->setValue(c, v);
    });
    const bool isModel = section == QLatin1String("ColorMode");
    QString group;
    {
        std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
        QVERIFY(model);
        group = model->modelName() + u'/' + model->serialNumber() + u'/';
        {
            QueueGate gate(model->dispatch());
            QVERIFY(runStep(model.get(), step));
            QVERIFY(runStep(model.get(), QStringLiteral("volume.displayVolume=41")));
            model->endWork();
            model->cutWrites();
        }
        QVERIFY(model->dispatch()->sync(nullptr, {}));
        QVERIFY(settleMainThread());
    }
    QVERIFY(sim->value(0x62) != 41);

    // The record as a hand edit or a damaged file leaves it.
    const QString key = isModel ? QString(group + QStringLiteral("ColorMode/unwritten"))
                                : QString(group + section + QStringLiteral("/Unwritten/values"));
    {
        QSettings settings;
        QVERIFY(settings.contains(key));
        QVariantMap records = settings.value(key).toMap();
        QVariantMap entry = isModel ? records : records.value(path).toMap();
        QVERIFY(!entry.value(QStringLiteral("asked")).toStringList().isEmpty());
        if (damage == Asked) {
            entry.insert(QStringLiteral("asked"), QStringList{value});
            entry.insert(QStringLiteral("askedScale"), QStringList{value});
            if (isModel)
                records = entry;
            else
                records.insert(path, entry);
            settings.setValue(key, records);
        } else if (damage == Entry) {
            records.insert(path, value);
            settings.setValue(key, records);
        } else {
            settings.setValue(key, value);
        }
    }

    // The next start.
    const WriteLog writes(sim, code);
    LogCapture log(QtInfoMsg);
    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
    QVERIFY(model);
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(model->dispatch()->sync(nullptr, {}));
        QVERIFY(settleMainThread());
    }
    QCOMPARE(writes.values().join(u','), QString());
    {
        QSettings settings;
        if (damage == Records || isModel)
            QVERIFY2(!settings.contains(key), qPrintable(settings.value(key).toString()));
        else
            QVERIFY(!settings.value(key).toMap().contains(path));
    }
    const QString name = damage == Records || isModel ? section : section + u'.' + path;
    QCOMPARE(
        LogCapture::count(QStringLiteral("[LvMonitorModel] not a valid record, removed: ") + name),
        1);
    // Nothing else lost: the volume's record reached the monitor.
    QCOMPARE(sim->value(0x62), 41);
}

void TestKXMonitorModelEnd::outOfRangeThroughTheModel_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("code");
    // The values written, in order; what the page shows after.
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<int>("shown");

    QTest::newRow("contrast above 100") << QStringLiteral("brightness.displayContrast=500") << 0x12
                                        << QStringList{QStringLiteral("100")} << 100;
    QTest::newRow("contrast below 0") << QStringLiteral("brightness.displayContrast=-20") << 0x12
                                      << QStringList{QStringLiteral("0")} << 0;
    QTest::newRow("sharpness above the monitor's maximum of 10")
        << QStringLiteral("brightness.displaySharpness=99") << 0x87
        << QStringList{QStringLiteral("10")} << 10;
}

// A value outside a control's range set through the model, as any caller may, is held to the
// range as brightness is: nothing outside it reaches the monitor.
void TestKXMonitorModelEnd::outOfRangeThroughTheModel()
{
    QFETCH(QString, step);
    QFETCH(int, code);
    QFETCH(QStringList, written);
    QFETCH(int, shown);

    {
        QSettings settings;
        settings.clear();
    }
    const QString connector = QStringLiteral("DP-5");
    SimMonitor *sim = simMonitor(connector);
    QVERIFY(sim);
    const int simBefore = sim->value(code);
    const auto restore = qScopeGuard([sim, code, simBefore] { sim->setValue(code, simBefore); });
    std::unique_ptr<LvMonitorModel> model = openKXModel(m_package, connector);
    QVERIFY(model);
    const WriteLog writes(sim, code);
    QVERIFY(runStep(model.get(), step));
    QVERIFY(model->dispatch()->sync(nullptr, {}));
    QVERIFY(settleMainThread());
    QCOMPARE(writes.values(), written);
    QCOMPARE(readStep(model.get(), step).toInt(), shown);
}

QTEST_GUILESS_MAIN(TestKXMonitorModelEnd)
#include "tst_kxmonitormodel_end.moc"
