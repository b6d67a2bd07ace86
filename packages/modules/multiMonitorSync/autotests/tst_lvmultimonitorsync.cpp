/*
 * Runs the module that makes one monitor follow another, with real series models over simulated
 * monitors, and judges it by what reaches the wire. Each test opens its monitors, points the
 * follower's module at a base, changes the base and lets the queues run dry. It then compares the
 * recorded writes, the analytics events and the log with what is expected. The models, wire traces
 * and simulated monitors are shared through the fixture and made anew for every test; only the
 * package and the event recorder last for the whole run. Traces and events are emptied as they are
 * read, so each check covers just the step before it.
 */
#include "lvmultimonitorsync.h"

#include "eventtesting.h"
#include "logcapture.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "monitortesting.h"
#include "xdispatch.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QPluginLoader>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

// Properties of the kinds a module declares.
class Sample : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Level level MEMBER m_level)
    Q_PROPERTY(bool flag MEMBER m_flag)
    Q_PROPERTY(int number MEMBER m_number)
    Q_PROPERTY(double ratio MEMBER m_ratio)
    Q_PROPERTY(QString text MEMBER m_text)
    Q_PROPERTY(QUrl link MEMBER m_link)
    Q_PROPERTY(QList<int> steps MEMBER m_steps)

public:
    enum Level {
        Low = 0,
        High = 7,
    };
    // Registering the enumeration makes the property's type an enumeration to the meta-object
    // system, which is the case convertVariant tests for first. High is 7 so that the converted
    // int cannot be mistaken for a default 0.
    Q_ENUM(Level)

private:
    Level m_level = Low;
    bool m_flag = false;
    int m_number = 0;
    double m_ratio = 0;
    QString m_text;
    QUrl m_link;
    QList<int> m_steps;
};

// One monitor following another, both series models made by the package plug-in over simulated
// monitors: DP-1..DP-3 of the fixture model KXMS1 (on, "LvBrightness,LvVolume"), DP-4 the shipped
// KX53N (off), DP-5 and DP-6 of KXMS2 ("LvBrightness, LvVolume", a blank after the comma).
class TestLvMultiMonitorSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void convertVariant_data();
    void convertVariant();
    void schema_data();
    void schema();
    void qmlType();
    void following();
    void refusals_data();
    void refusals();
    void targetWithoutModule();
    void blankInModuleList();
    void clearTarget();
    void syncColorMode();
    void targetGone_data();
    void targetGone();

private:
    // The package's model of `connector`, synced, its periodic sync stopped, its trace empty.
    LvMonitorModel *open(const QString &connector);
    static LvMultiMonitorSync *syncModule(LvMonitorModel *model);
    static QObject *module(LvMonitorModel *model, const char *name);
    // Runs what the monitors' queues and the main thread hold until nothing moves.
    void settle();
    // The writes on `connector`'s wire since the last call, as "w12=70".
    QStringList writes(const QString &connector);
    QStringList takeEvents();

    LvPackage *m_package = nullptr;
    std::unique_ptr<SimMonitors> m_sims;
    std::map<QString, std::unique_ptr<LvMonitorModel>> m_models;
    // The recorded wire of each opened connector. Only open() fills it with a real channel, so
    // writes() may be called just for connectors the test has opened.
    std::map<QString, QSharedPointer<VcpChannel>> m_channels;
    AnalyticsEvents m_analytics;
};

void TestLvMultiMonitorSync::initTestCase()
{
    // Set before the package is loaded, so that the value is in place whenever the simulation code
    // reads it.
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    // The organization and application names decide where QSettings stores its values. Together
    // with the test mode of QStandardPaths they keep this run's data apart from that of other
    // programs.
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("lvmultimonitorsync"));
    QStandardPaths::setTestModeEnabled(true);
    static QPluginLoader loader{QStringLiteral(KX_PACKAGE_FILE)};
    m_package = qobject_cast<LvPackage *>(loader.instance());
    QVERIFY2(m_package, qPrintable(loader.errorString()));
    QVERIFY(m_analytics.start());
}

void TestLvMultiMonitorSync::init()
{
    clearSettings();
    m_sims = std::make_unique<SimMonitors>();
}

void TestLvMultiMonitorSync::cleanup()
{
    // The models go first, since they were built on the simulated monitors' info and their queues
    // may still use it. The simulated monitors go last.
    m_models.clear();
    m_channels.clear();
    m_sims.reset();
}

// Returns null when the connector is unknown or the first sync does not finish within a minute, so
// callers check the result before use. The model stays owned by m_models, and the pointer is good
// until cleanup() or until a test erases the entry.
LvMonitorModel *TestLvMultiMonitorSync::open(const QString &connector)
{
    const MonitorInfoPtr info = m_sims->info(connector);
    if (!info)
        return nullptr;
    // The model's own waits take no time while it is made.
    LvMonitorModel::setDelayScale(0);
    std::unique_ptr<LvMonitorModel> model(m_package->modelConstructor()(nullptr, info));
    // The scale is static and so shared by all models. It is put back at once, before the wait
    // below can return early.
    LvMonitorModel::setDelayScale(1);
    const bool synced = QTest::qWaitFor(
        [&model] { return model->initialSyncStatus() == LvMonitorModel::InitialSyncCompleted; },
        60000);
    if (!synced)
        return nullptr;
    // Periodic walks would add their reads and notifications.
    do {
        // Taking the periodic task out once is not enough: a task that is running at that moment
        // may queue more work. So the loop removes it, waits for the queue to drain and asks
        // again, until nothing is held for this model.
        model->dispatch()->remove(model.get(), QStringLiteral("syncMonitorPeriodically"));
        model->dispatch()->sync(nullptr, {});
    } while (model->dispatch()->has(model.get(), QString()));
    // Delivers the notifications the first sync left for the main thread, so that they do not
    // arrive in the middle of a test.
    QCoreApplication::processEvents();
    LvMonitorModel *out = model.get();
    m_models[connector] = std::move(model);
    // Fetched only after the first sync has ended, which keeps the sync's own traffic out of what
    // writes() returns.
    m_channels[connector] = m_sims->tracedChannel(connector);
    return out;
}

LvMultiMonitorSync *TestLvMultiMonitorSync::syncModule(LvMonitorModel *model)
{
    return model->property("multiMonitorSync").value<LvMultiMonitorSync *>();
}

QObject *TestLvMultiMonitorSync::module(LvMonitorModel *model, const char *name)
{
    return model->property(name).value<QObject *>();
}

void TestLvMultiMonitorSync::settle()
{
    // A change on the base may travel from its queue to the main thread, from there into the
    // follower's queue and back again with a notification. One pass covers a single hop from the
    // queues to the main thread, so three passes let the whole chain finish.
    for (int round = 0; round < 3; ++round) {
        for (const auto &[connector, model] : m_models) {
            if (model)
                QVERIFY(model->dispatch()->sync(nullptr, {}));
        }
        QCoreApplication::processEvents();
    }
}

// The code is printed as two hexadecimal digits and the value in decimal: code 0x12 with value 70
// gives "w12=70", and 0xDC with 40 gives "wdc=40". Reads in the trace are skipped. Clearing the
// trace at the end means a second call returns only newer writes, and calling it without using the
// result discards what came before.
QStringList TestLvMultiMonitorSync::writes(const QString &connector)
{
    QStringList out;
    const QSharedPointer<VcpChannel> &channel = m_channels[connector];
    const QList<VcpChannel::TraceEntry> trace = channel->trace();
    for (const VcpChannel::TraceEntry &e : trace) {
        if (e.write)
            out.append(QStringLiteral("w%1=%2").arg(e.code, 2, 16, QLatin1Char('0')).arg(e.value));
    }
    channel->clearTrace();
    return out;
}

// Each event becomes "action|trigger", for example "volume|other_function". Taking the events also
// empties the recorder, so tests call this once after the set-up to drop what opening the monitors
// reported.
QStringList TestLvMultiMonitorSync::takeEvents()
{
    QStringList out;
    const QString trigger = AnalyticsEvents::dimension(LvDataCollection::CD_TRIGGER_BY);
    const QList<QVariantMap> events = m_analytics.take();
    for (const QVariantMap &event : events)
        out << event.value(QStringLiteral("action")).toString() + u'|'
                + event.value(trigger).toString();
    return out;
}

void TestLvMultiMonitorSync::convertVariant_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("converted"); // invalid: the value's QDataStream bytes

    QTest::newRow("enumeration as int")
        << "level" << QVariant::fromValue(Sample::High) << QVariant(7);
    // The value's type differs from the property's on purpose in this and the next three rows: the
    // result must follow the property's declared type, so 2 for a bool property becomes true and 3
    // for a double becomes 3.0.
    QTest::newRow("bool from int") << "flag" << QVariant(2) << QVariant(true);
    QTest::newRow("int from text") << "number" << QVariant(u"42"_s) << QVariant(42);
    QTest::newRow("double from int") << "ratio" << QVariant(3) << QVariant(3.0);
    QTest::newRow("text from int") << "text" << QVariant(5) << QVariant(u"5"_s);
    QTest::newRow("another type with a text form: the text")
        << "link" << QVariant(QUrl(u"https://example.org/a"_s))
        << QVariant(u"https://example.org/a"_s);
    // A list of integers has no text form, so the expected value stays invalid and tells the test
    // to decode the bytes.
    QTest::newRow("another type without one: the stream's bytes")
        << "steps" << QVariant::fromValue(QList<int>{1, 2}) << QVariant();
}

void TestLvMultiMonitorSync::convertVariant()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, converted);

    // The static meta-object is enough, because convertVariant needs only the property's
    // description and the value. No Sample object is created.
    const QMetaObject &meta = Sample::staticMetaObject;
    const QMetaProperty metaProperty = meta.property(meta.indexOfProperty(qPrintable(property)));
    QVERIFY(metaProperty.isValid());
    const QVariant out = LvMultiMonitorSync::convertVariant(metaProperty, value);
    if (converted.isValid()) {
        // The types are compared separately because QVariant treats equal numbers of different
        // types as equal: an int 3 would pass for the double 3.0.
        QCOMPARE(out.metaType(), converted.metaType());
        QCOMPARE(out, converted);
        return;
    }
    QCOMPARE(out.metaType(), QMetaType::fromType<QByteArray>());
    // Reading the bytes back as a QVariant shows that the type was stored along with the data. The
    // original list must come out, not merely some bytes.
    QDataStream stream(out.toByteArray());
    QVariant back;
    stream >> back;
    QCOMPARE(stream.status(), QDataStream::Ok);
    QCOMPARE(back, value);
}

void TestLvMultiMonitorSync::schema_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("fixture with both categories") << "DP-1" << true;
    QTest::newRow("fixture with a blank in the list") << "DP-5" << true;
    QTest::newRow("shipped schema: off") << "DP-4" << false;
}

void TestLvMultiMonitorSync::schema()
{
    QFETCH(QString, connector);
    QFETCH(bool, enabled);

    LvMonitorModel *model = open(connector);
    QVERIFY(model);
    LvMultiMonitorSync *sync = syncModule(model);
    QVERIFY(sync);
    // Being a child of the model ties the module's lifetime to the model's, so the test never
    // deletes it.
    QCOMPARE(sync->parent(), model);
    QCOMPARE(sync->property("enabled").toBool(), enabled);
    // Created behind the audio module.
    const QList<LvModelModuleInterface *> modules = model->modules();
    const qsizetype at = modules.indexOf(sync);
    // This rules out both a missing module (-1) and one in first place, and so makes the index at
    // - 1 below valid. The place matters because readSchemaExt looks for the followed modules in
    // the model's list.
    QVERIFY(at > 0);
    QCOMPARE(modules.at(at - 1)->metaObject()->className(), "LvVolume");
    QCOMPARE(sync->getMultiMonitorSyncModule(model), sync);
    QCOMPARE(sync->getMultiMonitorSyncModule(nullptr), nullptr);
}

void TestLvMultiMonitorSync::qmlType()
{
    LvMonitorModel *model = open(QStringLiteral("DP-1"));
    QVERIFY(model);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("monitor"), model);
    QQmlComponent reader(&engine);
    // The binding reads the module through the model's property, as a user interface would. DP-1
    // has the feature on, so the expected true cannot come from a bool property's default.
    reader.setData("import QtQml\nimport KXPackage\nQtObject {\n"
                   "    property bool enabled: monitor.multiMonitorSync.enabled\n}\n",
        QUrl());
    std::unique_ptr<QObject> object(reader.create());
    QVERIFY2(object, qPrintable(reader.errorString()));
    QCOMPARE(object->property("enabled"), QVariant(true));

    // QML may use the module that a model hands out but may not create one: the type has to be
    // known and refuse creation with its own message, which is why the error text is checked as
    // well.
    QQmlComponent creator(&engine);
    creator.setData("import QtQml\nimport KXPackage\nLvMultiMonitorSync {}\n", QUrl());
    QVERIFY(creator.isError());
    QVERIFY2(creator.errorString().contains(QLatin1String("Internal class")),
        qPrintable(creator.errorString()));
}

void TestLvMultiMonitorSync::following()
{
    LvMonitorModel *base = open(QStringLiteral("DP-1"));
    LvMonitorModel *follower = open(QStringLiteral("DP-2"));
    QVERIFY(base && follower);
    LvMultiMonitorSync *sync = syncModule(follower);
    sync->setTargetModel(base);
    QCOMPARE(sync->targetModel(), base);
    // Drops the events that opening the two monitors and their first sync may have reported, so
    // that the later comparison sees only the volume change.
    takeEvents();

    QObject *baseBrightness = module(base, "brightness");
    QObject *followerBrightness = module(follower, "brightness");
    {
        LogCapture log(QtInfoMsg);
        QVERIFY(baseBrightness->setProperty("displayContrast", 70));
        // The notification may reach the follower through the event loop, so the test waits for
        // the property before it drains the queues and looks at the wire.
        QTRY_COMPARE(followerBrightness->property("displayContrast").toInt(), 70);
        settle();
        QVERIFY2(LogCapture::contains(QStringLiteral(
                     "[LvMultiMonitorSync] send Property displayContrast changed to")),
            qPrintable(LogCapture::text()));
    }
    // Exactly one write on each side: the base's own, and one copy on the follower. A second copy
    // or an echo back to the base would add an entry here.
    QCOMPARE(writes(QStringLiteral("DP-1")), QStringList{QStringLiteral("w12=70")});
    QCOMPARE(writes(QStringLiteral("DP-2")), QStringList{QStringLiteral("w12=70")});

    QVERIFY(module(base, "volume")->setProperty("displayVolume", 20));
    QTRY_COMPARE(module(follower, "volume")->property("displayVolume").toInt(), 20);
    settle();
    QCOMPARE(writes(QStringLiteral("DP-1")), QStringList{QStringLiteral("w62=20")});
    QCOMPARE(writes(QStringLiteral("DP-2")), QStringList{QStringLiteral("w62=20")});
    // Only the follower's change came from another function.
    QCOMPARE(takeEvents(), QStringList{QStringLiteral("volume|other_function")});

    // Each monitor keeps its own brightness.
    const int brightness = followerBrightness->property("displayBrightness").toInt();
    QVERIFY(baseBrightness->setProperty("displayBrightness", brightness - 20));
    settle();
    const QStringList baseWrites = writes(QStringLiteral("DP-1"));
    QCOMPARE(baseWrites.size(), 1);
    QVERIFY2(baseWrites.first().startsWith(u"w10="), qPrintable(baseWrites.first()));
    QCOMPARE(writes(QStringLiteral("DP-2")), QStringList());
    QCOMPARE(followerBrightness->property("displayBrightness").toInt(), brightness);

    // Starting from off on the follower proves that the later on was copied. Switching back checks
    // the other direction too.
    QVERIFY(!follower->isHDR());
    base->setHDR(true);
    QTRY_VERIFY(follower->isHDR());
    base->setHDR(false);
    QTRY_VERIFY(!follower->isHDR());
}

void TestLvMultiMonitorSync::refusals_data()
{
    QTest::addColumn<QString>("follower");
    QTest::addColumn<bool>("following"); // set to the base first
    // Which model is passed to the call under test. Text stands for it because the models do not
    // exist yet when the rows are built.
    QTest::addColumn<QString>("asked"); // "base", "own", "null"
    QTest::addColumn<bool>("followsAfter");

    QTest::newRow("shipped schema: off") << "DP-4" << false << "base" << false;
    QTest::newRow("null") << "DP-2" << false << "null" << false;
    QTest::newRow("its own model") << "DP-2" << false << "own" << false;
    QTest::newRow("the current target again: no second connection")
        << "DP-2" << true << "base" << true;
    QTest::newRow("null while following: still following") << "DP-2" << true << "null" << true;
    QTest::newRow("its own model while following: still following")
        << "DP-2" << true << "own" << true;
}

void TestLvMultiMonitorSync::refusals()
{
    QFETCH(QString, follower);
    QFETCH(bool, following);
    QFETCH(QString, asked);
    QFETCH(bool, followsAfter);

    LvMonitorModel *base = open(QStringLiteral("DP-1"));
    LvMonitorModel *model = open(follower);
    QVERIFY(base && model);
    LvMultiMonitorSync *sync = syncModule(model);
    if (following)
        sync->setTargetModel(base);

    LvMonitorModel *target = asked == QLatin1String("base") ? base
        : asked == QLatin1String("own")                     ? model
                                                            : nullptr;
    // In the last three rows the base is already followed, and the call must leave that as it was:
    // a refused target may not clear the current one.
    sync->setTargetModel(target);
    QCOMPARE(sync->targetModel(), followsAfter ? base : nullptr);

    LogCapture log(QtInfoMsg);
    QVERIFY(module(base, "brightness")->setProperty("displayContrast", 70));
    settle();
    // The number of log lines tells one connection from two. If asking for the current target
    // again registered its modules twice, 70 would be sent twice, even where the second write
    // leaves no trace on the wire.
    const int copies = followsAfter ? 1 : 0;
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMultiMonitorSync] send Property")), copies);
    QCOMPARE(
        writes(follower), followsAfter ? QStringList{QStringLiteral("w12=70")} : QStringList());
    // HDR travels over a connection of its own and not through the module table, so it is checked
    // apart from the contrast.
    base->setHDR(true);
    settle();
    QCOMPARE(model->isHDR(), followsAfter);
}

void TestLvMultiMonitorSync::targetWithoutModule()
{
    LvMonitorModel *follower = open(QStringLiteral("DP-2"));
    QVERIFY(follower);
    // The monitor-access layer's own model of DP-3: no modules at all.
    LvMonitorModel::setDelayScale(0);
    // A plain local object. It is destroyed at the end of this test, before cleanup() removes the
    // follower, so the follower also goes through losing its target here.
    LvMonitorModel plain(nullptr, m_sims->info(QStringLiteral("DP-3")));
    LvMonitorModel::setDelayScale(1);
    LvMultiMonitorSync *sync = syncModule(follower);
    QCOMPARE(sync->getMultiMonitorSyncModule(&plain), nullptr);

    {
        LogCapture log(QtWarningMsg);
        sync->setTargetModel(&plain);
        QCOMPARE(LogCapture::messages(),
            QStringList{QStringLiteral(
                "[LvMultiMonitorSync] can't find target monitor KXMS1, serial Number: S1-0003")});
    }
    // The target is kept in spite of the warning: setTargetModel stores it and connects HDR before
    // it looks for the target's module. Hence HDR follows below although no property can.
    QCOMPARE(sync->targetModel(), &plain);

    plain.setHDR(true);
    QTRY_VERIFY(follower->isHDR());
    settle();
    QCOMPARE(writes(QStringLiteral("DP-2")), QStringList());
}

void TestLvMultiMonitorSync::blankInModuleList()
{
    LvMonitorModel *base = open(QStringLiteral("DP-5"));
    LvMonitorModel *follower = open(QStringLiteral("DP-6"));
    QVERIFY(base && follower);
    syncModule(follower)->setTargetModel(base);

    // " LvVolume" names no module; "LvBrightness" still follows.
    QVERIFY(module(base, "volume")->setProperty("displayVolume", 20));
    QVERIFY(module(base, "brightness")->setProperty("displayContrast", 70));
    QTRY_COMPARE(module(follower, "brightness")->property("displayContrast").toInt(), 70);
    settle();
    QCOMPARE(writes(QStringLiteral("DP-6")), QStringList{QStringLiteral("w12=70")});
    QCOMPARE(module(follower, "volume")->property("displayVolume").toInt(), 30);
}

void TestLvMultiMonitorSync::clearTarget()
{
    LvMonitorModel *base = open(QStringLiteral("DP-1"));
    LvMonitorModel *follower = open(QStringLiteral("DP-2"));
    QVERIFY(base && follower);
    LvMultiMonitorSync *sync = syncModule(follower);
    sync->setTargetModel(base);
    sync->clearTargetModel();
    QCOMPARE(sync->targetModel(), nullptr);

    LogCapture log(QtInfoMsg);
    QVERIFY(module(base, "brightness")->setProperty("displayContrast", 70));
    QVERIFY(module(base, "volume")->setProperty("displayVolume", 20));
    base->setHDR(true);
    settle();
    QCOMPARE(writes(QStringLiteral("DP-2")), QStringList());
    QVERIFY(!follower->isHDR());
    // Zero lines shows that no copy function ran at all. The modules' connections survive a clear,
    // so this depends on the emptied function table.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvMultiMonitorSync]")), 0);

    // A clear without a target does nothing; a new target follows again.
    sync->clearTargetModel();
    sync->setTargetModel(base);
    // The base already holds 70 from above, so 60 is used to make a real change. It must arrive
    // although the modules were connected once before.
    QVERIFY(module(base, "brightness")->setProperty("displayContrast", 60));
    QTRY_COMPARE(module(follower, "brightness")->property("displayContrast").toInt(), 60);
}

void TestLvMultiMonitorSync::syncColorMode()
{
    LvMonitorModel *follower = open(QStringLiteral("DP-2"));
    QVERIFY(follower);
    const QString before = follower->colorMode()->name();
    LvMultiMonitorSync *sync = syncModule(follower);
    // Without a target the call must leave the mode alone, which the unchanged name confirms.
    sync->syncColorMode();
    settle();
    QCOMPARE(follower->colorMode()->name(), before);

    // A target without modules: only its colour mode matters here.
    LvMonitorModel::setDelayScale(0);
    auto target = std::make_unique<LvMonitorModel>(nullptr, m_sims->info(QStringLiteral("DP-3")));
    LvMonitorModel::setDelayScale(1);
    target->setColorMode(target->getColorModeByName(QStringLiteral("Game")));
    // Waits for the target's queue, so that its mode is settled before the follower copies it.
    QVERIFY(target->dispatch()->sync(nullptr, {}));
    QCOMPARE(target->colorMode()->name(), QStringLiteral("Game"));
    sync->setTargetModel(target.get());
    // Setting a target does not copy the colour mode; that happens only on the explicit call
    // below. Whatever was written up to here is dropped, so the trace then shows the effect of
    // that call alone.
    writes(QStringLiteral("DP-2"));

    sync->syncColorMode();
    settle();
    LvVCPNode *mode = follower->colorMode();
    QCOMPARE(mode->name(), QStringLiteral("Game"));
    // Its own node, which outlives the target.
    QVERIFY(follower->colorModes().contains(mode));
    QCOMPARE(writes(QStringLiteral("DP-2")), QStringList{QStringLiteral("wdc=40")});
    // If the follower had taken over the target's node, its name would now be read from freed
    // memory. Looking the mode up by name in the follower's own list avoids that.
    target.reset();
    QCOMPARE(follower->colorMode()->name(), QStringLiteral("Game"));
}

void TestLvMultiMonitorSync::targetGone_data()
{
    QTest::addColumn<bool>("announced");

    QTest::newRow("destroyed without notice") << false;
    QTest::newRow("about to be destroyed, then destroyed") << true;
}

void TestLvMultiMonitorSync::targetGone()
{
    QFETCH(bool, announced);

    LvMonitorModel *base = open(QStringLiteral("DP-1"));
    LvMonitorModel *follower = open(QStringLiteral("DP-2"));
    LvMonitorModel *third = open(QStringLiteral("DP-3"));
    QVERIFY(base && follower && third);
    LvMultiMonitorSync *sync = syncModule(follower);
    sync->setTargetModel(base);

    if (announced) {
        // The program announces it before it rebuilds its monitor list.
        base->setAboutToDestroy(true);
        QCOMPARE(sync->targetModel(), nullptr);
    }
    // Destroys the model, so `base` must not be used from here on. In the announced case the
    // target was dropped before this, and its destruction must change nothing more.
    m_models.erase(QStringLiteral("DP-1"));
    QCOMPARE(sync->targetModel(), nullptr);

    // With the target gone this has to be harmless: there is no object left to disconnect from. A
    // new target must then work as if none had been set before.
    sync->clearTargetModel();
    sync->setTargetModel(third);
    QCOMPARE(sync->targetModel(), third);
    QVERIFY(module(third, "brightness")->setProperty("displayContrast", 70));
    QTRY_COMPARE(module(follower, "brightness")->property("displayContrast").toInt(), 70);
    third->setHDR(true);
    QTRY_VERIFY(follower->isHDR());
}

QTEST_GUILESS_MAIN(TestLvMultiMonitorSync)
#include "tst_lvmultimonitorsync.moc"
