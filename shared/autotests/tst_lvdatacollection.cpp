/*
 * Tests LvDataCollection from the outside: its static lookup tables and builders, and the events
 * it really sends. A single instance, built in initTestCase, serves all tests, so its launch time,
 * identity and region settings are shared. Events are observed in two places: the eventFired
 * signal fills m_events on the test's own thread, and a local test server receives the uploads in
 * the part of Matomo. Tests that fire events then call takeEvents, which waits for a marker event
 * instead of a fixed time. The region test switches from world to china, so it first waits for
 * earlier uploads and restores world at its end.
 */
#include "lvdatacollection.h"
#include "lvmonitormodel.h"
#include "lvserverlocation.h"
#include "lvvcpnode.h"
#include "torvelanalytics.h"
#include "xanalyticsqueue.h"
#include "xenvironment.h"
#include "xmatomoanalyticsservice.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include "logcapture.h"
#include "servertesting.h"
#include "testserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QHostAddress>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// One delivery of eventFired. The keys of props are the tracking parameters, such as e_n for the
// event name, e_v for its value and dimension1 to dimension14.
struct Event
{
    QString category;
    QString action;
    QVariantMap props;
    // The service's token and site when the event reached this thread.
    QString token;
    QString site;
};

using Dimensions = LvDataCollection::LvCustomDimensions;

} // namespace

class TestLvDataCollection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void actions_data();
    void actions();
    void triggerNames_data();
    void triggerNames();
    void strings();
    void builders();
    void consentOffSendsNothing();
    void onOffEvents_data();
    void onOffEvents();
    void contextReplacesCaller();
    void launchCarriesConstructionTime();
    void heldDuringRegionUpdate();
    void dimensionsFromQml();

private:
    // The events that arrived before a marker fired now; m_marker tells whether it arrived.
    QList<Event> takeEvents();
    // takeEvents returns a value, so it cannot use QVERIFY, which returns from a void function. It
    // leaves the outcome here instead, and each caller checks it before trusting the returned
    // list.
    bool m_marker = false;

    // Declared before m_analytics and so destroyed after it: the system scope directory exists for
    // as long as the analytics object may use it.
    QTemporaryDir m_system;
    QString m_systemIdBefore;
    QString m_userIdBefore;
    std::unique_ptr<LvDataCollection> m_analytics;
    // Touched only on the test object's thread, by the connected lambda and the test functions, so
    // it needs no lock even when events are fired from a worker thread.
    QList<Event> m_events;
    TestServer m_server;
};

void TestLvDataCollection::initTestCase()
{
    // Moves the QStandardPaths locations to test directories, away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    ServerTesting::initialize();
    // Must come before the encryptData calls below, which encrypt the tokens under this same
    // XS::Core code.
    XS::setSecurityCode(XS::Core, QStringLiteral("analytics-test-core-key"));
    // Runs as root in CI: the system scope must not be the real one.
    QVERIFY(m_system.isValid());
    // setPath affects only QSettings objects created afterwards, so it has to run before the
    // system scope object below and before the analytics are built.
    QSettings::setPath(QSettings::defaultFormat(), QSettings::SystemScope, m_system.path());

    // A first start: neither identity exists yet.
    QSettings().remove(QStringLiteral("Analytics/uuid"));
    QSettings system(QSettings::defaultFormat(), QSettings::SystemScope,
        QCoreApplication::organizationName(), QCoreApplication::applicationName());
    system.remove(QStringLiteral("UUID"));
    // Writes the removal out now, so that the analytics object built further down finds no old
    // identity.
    system.sync();

    // The region object the analytics follow; the geolocation service is the test server.
    QVERIFY(m_server.start());
    XEnvironment::varRef(QStringLiteral("location.api"))
        = m_server.url(QStringLiteral("/json/")).toString();
    XEnvironment::varRef(QStringLiteral("server.location")) = QStringLiteral("world");
    // Each region gets its own token, site and path, so a mix-up shows in an upload. For china
    // these are the encrypted form of "china-token", site 9 and /matomo/china; for world
    // "world-token", site 3 and /matomo/world.
    for (const char *region : {"world", "china"}) {
        const QString suffix = QString::fromLatin1(region);
        XEnvironment::varRef(QStringLiteral("analytics.matomo.token.") + suffix)
            = QString::fromLatin1(
                XS::encryptData(XS::Core, (suffix + QStringLiteral("-token")).toUtf8()).toHex());
        XEnvironment::varRef(QStringLiteral("analytics.matomo.idsite.") + suffix)
            = suffix == QLatin1String("world") ? QStringLiteral("3") : QStringLiteral("9");
        // The test server stands in for Matomo, one path per region.
        XEnvironment::varRef(QStringLiteral("analytics.matomo.api.") + suffix)
            = m_server.url(QStringLiteral("/matomo/") + suffix).toString();
    }
    LvServerLocation::setUpdateDelay(30);
    XAnalyticsQueue::setDelayScale(0.002);
    QVERIFY(ServerTesting::fakeUsableInterface());

    // Built last, once the emptied settings, the region values and the delays are in place.
    // launchTime is then the same for all tests.
    m_analytics = std::make_unique<LvDataCollection>();
    // With this as context object, an event emitted on another thread is queued to the test's
    // thread. It then arrives only while an event loop runs, as it does inside qWaitFor and qWait.
    connect(TorvelAnalytics::instance(), &TorvelAnalytics::eventFired, this,
        [this](const QString &category, const QString &action, const QString &, const QDateTime &,
            const QVariantMap &props) {
            // The service is found as a child of the analytics object, and its token and site are
            // read at delivery, not at firing. The region test depends on that to see which region
            // was in force.
            auto *service = m_analytics->findChild<XMatomoAnalyticsService *>();
            m_events.append({category, action, props, service->authToken(), service->idSite()});
        });
}

// Qt Test calls this before each test function and each data row. Switching consent on again also
// covers a consentOffSendsNothing run that failed before it could do so itself.
void TestLvDataCollection::init()
{
    m_events.clear();
    m_analytics->setActive(true);
}

// Fires a marker, waits for it and returns what came before it, leaving m_events empty. With m1,
// m2 and the marker in m_events, the result is m1 and m2. Consent must be on, or the marker itself
// is not sent. After a timeout the last entry is dropped whatever it is, so the list means
// something only when m_marker is true.
QList<Event> TestLvDataCollection::takeEvents()
{
    // A marker event after the ones under test: once it arrived, the others did too.
    m_analytics->fireCustomEvent(LvDataCollection::ACT_UNKNOWN, QStringLiteral("marker"));
    m_marker = QTest::qWaitFor(
        [&] {
            return !m_events.isEmpty()
                && m_events.last().props.value(QStringLiteral("e_n")) == QLatin1String("marker");
        },
        10000);
    // qMax matters because mid() reads a length of -1 as "up to the end"; with no events the
    // length is kept at 0.
    QList<Event> events = m_events.mid(0, qMax<qsizetype>(0, m_events.size() - 1));
    m_events.clear();
    return events;
}

// Builds one row per line of a text table with nine fields separated by bars. Blank lines and
// lines starting with # are skipped. An empty second field marks a number outside the enumeration.
void TestLvDataCollection::actions_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("enumerator");
    QTest::addColumn<QString>("string");
    QTest::addColumn<int>("category");
    QTest::addColumn<QStringList>("flags"); // duration, model, list, colour as yes/no
    QTest::addColumn<QString>("trigger");

    QFile file(qEnvironmentVariable("LV_TEST_DATA_DIR") + QStringLiteral("/analytics_actions.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    int rows = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('|'));
        QCOMPARE(f.size(), 9);
        const bool inRange = !f.at(1).isEmpty();
        // The field order differs from the column order: field 7 is the trigger rule and field 8
        // the colour flag, so the flags come from fields 4, 5, 6 and 8. For an out of range number
        // the expected string is always empty, whatever field 2 holds.
        QTest::addRow("%s %s", qPrintable(f.at(0)), inRange ? qPrintable(f.at(1)) : "out of range")
            << f.at(0).toInt() << f.at(1) << (inRange ? f.at(2) : QString()) << f.at(3).toInt()
            << QStringList{f.at(4), f.at(5), f.at(6), f.at(8)} << f.at(7);
        ++rows;
    }
    // A table that lost lines would simply run fewer rows and still pass, so the count is pinned.
    // It must change together with the table.
    QCOMPARE(rows, 55);
}

// Checks one table row against all the static lookups. Casting the plain number to Action lets out
// of range values through, so the fallback results are tested as well.
void TestLvDataCollection::actions()
{
    QFETCH(int, value);
    QFETCH(QString, enumerator);
    QFETCH(QString, string);
    QFETCH(int, category);
    QFETCH(QStringList, flags);
    QFETCH(QString, trigger);

    const auto action = LvDataCollection::Action(value);
    // valueToKey finds no key for a number outside the enumeration, so the name is compared only
    // for known actions.
    if (!enumerator.isEmpty()) {
        QCOMPARE(
            QString::fromLatin1(QMetaEnum::fromType<LvDataCollection::Action>().valueToKey(value)),
            enumerator);
    }
    QCOMPARE(LvDataCollection::actionString(action), string);
    QCOMPARE(LvDataCollection::eventCategory(action), category);
    const auto yes = [](const QString &text) { return text == QLatin1String("yes"); };
    QCOMPARE(LvDataCollection::isDurationNeeded(action), yes(flags.at(0)));
    QCOMPARE(LvDataCollection::isMonitorModelNeeded(action), yes(flags.at(1)));
    QCOMPARE(LvDataCollection::isMonitorListNeeded(action), yes(flags.at(2)));
    QCOMPARE(LvDataCollection::isColorModeNeeded(action), yes(flags.at(3)));
    // The trigger column is "always", "never" or a comma-separated list of event names. With
    // "on,add_setting", for instance, "on" and "add_setting" must need the source, while "off" and
    // "update" must not.
    for (const QString &name : {QStringLiteral("on"), QStringLiteral("off"),
             QStringLiteral("add_setting"), QStringLiteral("update")}) {
        const bool expected = trigger == QLatin1String("always")
            || (trigger != QLatin1String("never")
                && trigger.split(QLatin1Char(',')).contains(name));
        QCOMPARE(LvDataCollection::isTriggeredSourceNeeded(action, name), expected);
    }
}

// Fixed cases beside the table: event names are matched with case, so "On" does not count for
// ACT_FOCUSYNC, and a name that suits one action need not suit another.
void TestLvDataCollection::triggerNames_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("needed");

    QTest::newRow("focuSync On: case matters")
        << int(LvDataCollection::ACT_FOCUSYNC) << QStringLiteral("On") << false;
    QTest::newRow("focuSync add_setting")
        << int(LvDataCollection::ACT_FOCUSYNC) << QStringLiteral("add_setting") << true;
    QTest::newRow("auto backup off")
        << int(LvDataCollection::ACT_AUTO_BACKUP) << QStringLiteral("off") << false;
    QTest::newRow("detect monitor on")
        << int(LvDataCollection::ACT_DETECT_MONITOR) << QStringLiteral("on") << false;
}

void TestLvDataCollection::triggerNames()
{
    QFETCH(int, action);
    QFETCH(QString, name);
    QFETCH(bool, needed);
    QCOMPARE(
        LvDataCollection::isTriggeredSourceNeeded(LvDataCollection::Action(action), name), needed);
}

// The list index is cast to the enumeration, so the order of each list pins the numeric values.
// The empty entries at the end stand for values that have no string.
void TestLvDataCollection::strings()
{
    const QStringList categories{QStringLiteral("app"), QStringLiteral("connection"),
        QStringLiteral("function"), QStringLiteral("setting_preference"),
        QStringLiteral("setting_advanced"), QStringLiteral("setting_about"), QString(), QString()};
    for (int i = 0; i < categories.size(); ++i)
        QCOMPARE(LvDataCollection::categoryString(LvDataCollection::Category(i)), categories.at(i));
    const QStringList sources{QStringLiteral("app_in_use"), QStringLiteral("app_sync"),
        QStringLiteral("app_exit"), QStringLiteral("restore_backup"),
        QStringLiteral("other_function"), QStringLiteral("first_launch"), QString()};
    for (int i = 0; i < sources.size(); ++i) {
        QCOMPARE(LvDataCollection::triggerSourceString(LvDataCollection::TriggerSource(i)),
            sources.at(i));
    }
    // Enumeration values count from 0 and dimension names from 1: value 0 gives dimension1, 13
    // gives dimension14, and 14 is past the end and gives an empty string.
    for (int i = 0; i < 14; ++i) {
        QCOMPARE(LvDataCollection::customDimensionString(LvDataCollection::CustomDimension(i)),
            QStringLiteral("dimension%1").arg(i + 1));
    }
    QCOMPARE(
        LvDataCollection::customDimensionString(LvDataCollection::CustomDimension(14)), QString());
}

// Runs the dimension builders one after another on the same map, so each check also relies on what
// the earlier calls left in it.
void TestLvDataCollection::builders()
{
    // The true argument makes this monitor report the fixed name "NB Monitor" instead of its own,
    // as the checks below expect.
    LvMonitorModel panel(QStringLiteral("Panel 14"), true);
    LvMonitorModel first(QStringLiteral("ZX27"));
    LvMonitorModel second(QStringLiteral("ZX27"));
    LvMonitorModel lower(QStringLiteral("ax9"));
    LvMonitorModel unnamed{QString()};

    Dimensions cds;
    LvDataCollection::addMonitorList(
        LvMonitorModel::dataCollectionMonitorNames({&lower, &first, &panel, nullptr, &second}),
        cds);
    // The null entry is skipped, duplicates are kept, and the names are sorted with case: upper
    // case letters come before lower case ones, which puts ax9 last although it was passed first.
    QCOMPARE(cds.value(LvDataCollection::CD_ALL_MONITOR_DETECTED).toString(),
        QStringLiteral("NB Monitor,ZX27,ZX27,ax9"));
    // An empty list adds no further key, so the map still has its one entry.
    LvDataCollection::addMonitorList({}, cds);
    QCOMPARE(cds.size(), 1);

    LvDataCollection::addMonitorModel(unnamed.dataCollectionMonitorName(), cds);
    QCOMPARE(cds.value(LvDataCollection::CD_MONITOR_MODEL).toString(), QStringLiteral("Unknown"));
    LvDataCollection::addMonitorModel(panel.dataCollectionMonitorName(), cds);
    QCOMPARE(
        cds.value(LvDataCollection::CD_MONITOR_MODEL).toString(), QStringLiteral("NB Monitor"));
    // An empty name is ignored and must not overwrite the model set just before. It differs from
    // an unnamed monitor, whose reported name is "Unknown".
    LvDataCollection::addMonitorModel(QString(), cds);
    QCOMPARE(
        cds.value(LvDataCollection::CD_MONITOR_MODEL).toString(), QStringLiteral("NB Monitor"));

    LvVCPNode node(QStringLiteral("Movie"));
    LvDataCollection::addColorMode(&node, cds);
    // A null node likewise leaves the earlier colour mode in place.
    LvDataCollection::addColorMode(nullptr, cds);
    QCOMPARE(cds.value(LvDataCollection::CD_COLOR_MODE).toString(), QStringLiteral("Movie"));
    LvDataCollection::addTriggerSource(LvDataCollection::SOURCE_RESTORE, cds);
    QCOMPARE(
        cds.value(LvDataCollection::CD_TRIGGER_BY).toString(), QStringLiteral("restore_backup"));

    // All parameters share one dimension, joined with commas. An empty list gives an empty map,
    // not a key with an empty value.
    const Dimensions made
        = m_analytics->createCustomDimensions({QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.value(LvDataCollection::CD_PARAMETER_1).toString(), QStringLiteral("a,b"));
    QVERIFY(m_analytics->createCustomDimensions({}).isEmpty());
}

// An event fired without consent must be dropped at once, not kept until consent returns. The log
// is checked too: it may report the switch but must not mention the event.
void TestLvDataCollection::consentOffSendsNothing()
{
    m_analytics->setActive(false);
    LogCapture log(QtInfoMsg);
    m_analytics->fireCustomEvent(LvDataCollection::ACT_FLOW, QStringLiteral("lost"));
    m_analytics->setActive(true);
    QVERIFY(log.contains(QStringLiteral("[LvDataCollection] set active: true")));
    // Consent given later brings nothing back: only the marker arrives.
    QCOMPARE(takeEvents().size(), 0);
    QVERIFY(m_marker);
    QVERIFY(!log.contains(QStringLiteral("LvDataCollection::ACT_FLOW")));
}

void TestLvDataCollection::onOffEvents_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("sinceLaunch");
    QTest::addColumn<int>("monitors");
    // A start since launch cannot be written as a fixed number, hence the word "launch", which
    // onOffEvents turns into a range.
    QTest::addColumn<QString>("eV"); // "launch": seconds since launch; empty: absent
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // dimension9 goes with the single monitor of the hdr rows, dimension10 with the joined monitor
    // list, and dimension12 with the trigger source.
    const QString d9 = QStringLiteral("dimension9");
    const QString d10 = QStringLiteral("dimension10");
    const QString d12 = QStringLiteral("dimension12");
    QTest::newRow("hdr off since launch")
        << int(LvDataCollection::ACT_HDR) << false << true << 1 << QStringLiteral("launch")
        << QStringList{d9, d12} << QStringList{d10};
    // Without a start time and without sinceLaunch there is nothing to measure from, so the
    // duration is present but 0.
    QTest::newRow("hdr off, no start")
        << int(LvDataCollection::ACT_HDR) << false << false << 1 << QStringLiteral("0")
        << QStringList{d9} << QStringList{d10};
    // Switching on carries no duration, even with sinceLaunch set; only the off event has one.
    QTest::newRow("hdr on: no duration") << int(LvDataCollection::ACT_HDR) << true << true << 1
                                         << QString() << QStringList{d9} << QStringList{d10};
    QTest::newRow("brightness sync all, three monitors")
        << int(LvDataCollection::ACT_BRIGHTNESS_SYNCALL) << true << false << 3 << QString()
        << QStringList{d10, d12} << QStringList{d9};
    // An empty monitor list must leave out the monitor dimensions instead of sending them empty.
    QTest::newRow("auto pivot, no monitors")
        << int(LvDataCollection::ACT_AUTO_PIVOT) << true << false << 0 << QString()
        << QStringList{d12} << QStringList{d9, d10};
    // This row and the next differ only in the on state: for this action the trigger source goes
    // out with "on" but not with "off".
    QTest::newRow("auto backup off: no trigger")
        << int(LvDataCollection::ACT_AUTO_BACKUP) << false << false << 0 << QString()
        << QStringList() << QStringList{d9, d10, d12};
    QTest::newRow("auto backup on: trigger")
        << int(LvDataCollection::ACT_AUTO_BACKUP) << true << false << 0 << QString()
        << QStringList{d12} << QStringList{d9, d10};
}

// Fires one on/off event built from the row and checks its name, duration and dimensions. The
// start time passed is null, so only sinceLaunch decides where a duration counts from.
void TestLvDataCollection::onOffEvents()
{
    QFETCH(int, action);
    QFETCH(bool, on);
    QFETCH(bool, sinceLaunch);
    QFETCH(int, monitors);
    QFETCH(QString, eV);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    // Unsorted and with a duplicate on purpose: three monitors must arrive as "AB24,ZX32,ZX32".
    // The monitors column says how many names are taken from the front.
    const QStringList all{QStringLiteral("ZX32"), QStringLiteral("AB24"), QStringLiteral("ZX32")};
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    m_analytics->fireOnOffEvent(all.mid(0, monitors), LvDataCollection::Action(action), on,
        QDateTime(), LvDataCollection::SOURCE_SYNC, {}, sinceLaunch);
    // Read before takeEvents, whose waiting would widen the accepted range. A duration worked out
    // only at delivery could then fall outside it.
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const QList<Event> events = takeEvents();
    QVERIFY(m_marker);
    QCOMPARE(events.size(), 1);
    const QVariantMap props = events.first().props;
    QCOMPARE(
        events.first().action, LvDataCollection::actionString(LvDataCollection::Action(action)));
    QCOMPARE(props.value(QStringLiteral("e_n")).toString(),
        on ? QStringLiteral("on") : QStringLiteral("off"));
    if (eV.isEmpty()) {
        QVERIFY(!props.contains(QStringLiteral("e_v")));
    } else if (eV == QLatin1String("launch")) {
        const qint64 launch = m_analytics->launchTime().toSecsSinceEpoch();
        const qint64 value = props.value(QStringLiteral("e_v")).toLongLong();
        // The second may change during the call, so either side is accepted: with launch at 100,
        // before at 105 and after at 106, both 5 and 6 pass.
        QVERIFY(value >= before - launch && value <= after - launch);
    } else {
        QCOMPARE(props.value(QStringLiteral("e_v")).toLongLong(), eV.toLongLong());
    }
    for (const QString &key : present)
        QVERIFY2(props.contains(key), qPrintable(key));
    for (const QString &key : absent)
        QVERIFY2(!props.contains(key), qPrintable(key));
    if (present.contains(QStringLiteral("dimension10"))) {
        QCOMPARE(props.value(QStringLiteral("dimension10")).toString(),
            QStringLiteral("AB24,ZX32,ZX32"));
    }
    if (present.contains(QStringLiteral("dimension12")))
        QCOMPARE(props.value(QStringLiteral("dimension12")).toString(), QStringLiteral("app_sync"));
}

// The language and login dimensions are filled in by the analytics object and replace what the
// caller passed, while a parameter dimension of the caller is kept.
void TestLvDataCollection::contextReplacesCaller()
{
    Dimensions cds;
    cds.insert(LvDataCollection::CD_LANGUAGE, QStringLiteral("xx"));
    cds.insert(LvDataCollection::CD_LOGIN_OR_VISITOR, QStringLiteral("admin"));
    cds.insert(LvDataCollection::CD_PARAMETER_1, QStringLiteral("kept"));
    m_analytics->setLoggedIn(true);
    m_analytics->fireCustomEvent(LvDataCollection::ACT_FLOW, QStringLiteral("x"), cds);
    // Logged out again before the events are collected: dimension4 must still read "login", so it
    // has to reflect the state at firing.
    m_analytics->setLoggedIn(false);
    const QList<Event> events = takeEvents();
    QVERIFY(m_marker);
    QCOMPARE(events.size(), 1);
    const QVariantMap props = events.first().props;
    QCOMPARE(events.first().category, QStringLiteral("function"));
    QCOMPARE(events.first().action, QStringLiteral("floW"));
    QCOMPARE(props.value(QStringLiteral("dimension3")).toString(), XEnvironment::uiLanguage());
    QCOMPARE(props.value(QStringLiteral("dimension4")).toString(), QStringLiteral("login"));
    QCOMPARE(props.value(QStringLiteral("dimension11")).toString(), QStringLiteral("kept"));
    // Ties this test to a Linux build.
    QCOMPARE(props.value(QStringLiteral("dimension7")).toString(), QStringLiteral("linux"));
    for (int i = 1; i <= 14; ++i) {
        // The skipped numbers are not demanded here; 9, 10 and 12, for example, come only with
        // certain actions, as onOffEvents shows.
        if (i != 9 && i != 10 && i != 12 && i != 13)
            QVERIFY2(props.contains(QStringLiteral("dimension%1").arg(i)),
                qPrintable(QString::number(i)));
    }
}

// The launch event carries the stored launch time twice, as local time in dimension1 and as UTC in
// dimension14. A launch at 10:00:00 in a UTC+2 zone gives 10:00:00 and 08:00:00.
void TestLvDataCollection::launchCarriesConstructionTime()
{
    const QDateTime launch = m_analytics->launchTime();
    QVERIFY(launch.isValid());
    m_analytics->fireCustomEvent(LvDataCollection::ACT_APP_LAUNCH);
    const QList<Event> events = takeEvents();
    QVERIFY(m_marker);
    QCOMPARE(events.size(), 1);
    const QVariantMap props = events.first().props;
    QCOMPARE(props.value(QStringLiteral("dimension1")).toString(),
        launch.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    QCOMPARE(props.value(QStringLiteral("dimension14")).toString(),
        launch.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // No name was passed to fireCustomEvent, so the parameter must be missing, not empty.
    QVERIFY(!props.contains(QStringLiteral("e_n")));

    // The identities of a first start: one new identity, in both scopes.
    QSettings system(QSettings::defaultFormat(), QSettings::SystemScope,
        QCoreApplication::organizationName(), QCoreApplication::applicationName());
    // initTestCase removed both entries, so an identity found here was created since then. The
    // user scope, the system scope and the sent dimension5 must all agree.
    const QString id = QSettings().value(QStringLiteral("Analytics/uuid")).toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(system.value(QStringLiteral("UUID")).toString(), id);
    QCOMPARE(props.value(QStringLiteral("dimension5")).toString(), id);
}

// Fires from two threads while the region is undecided and checks that nothing leaves until the
// answer comes. Everything must then go out once, in order, with china's token and site, both in
// the signal and in the uploads.
void TestLvDataCollection::heldDuringRegionUpdate()
{
    // The geolocation service answers late and moves the region to china.
    const TestServer::Response china = TestServer::json(R"({"countryCode":"CN","lat":1,"lon":2})");
    m_server.setResponse(QStringLiteral("/json/"), china);
    m_server.queueResponse(QStringLiteral("/json/"), TestServer::held(china));
    XNetworkContext::instance()->updateStatusLater(0);
    QTRY_VERIFY(XNetworkContext::instance()->isAccessible());

    // A batch takes the region in force when it is sent, the lines already pending included:
    // records of the earlier tests still pending would go to china with the world's site. The
    // queue keeps its order, so once the last world record is uploaded, all of them are.
    m_analytics->fireCustomEvent(LvDataCollection::ACT_UNKNOWN, QStringLiteral("world-last"));
    const auto worldDone = [&] {
        for (const TestServer::Request &request : m_server.requests()) {
            if (request.path != "/matomo/world")
                continue;
            const QJsonArray lines = QJsonDocument::fromJson(request.body)
                                         .object()
                                         .value(QLatin1String("requests"))
                                         .toArray();
            for (const QJsonValue &line : lines) {
                // Each entry of a bulk request is a query string with a leading question mark;
                // mid(1) drops it so that QUrlQuery can parse the first key.
                if (QUrlQuery(line.toString().mid(1)).queryItemValue(QStringLiteral("e_n"))
                    == QLatin1String("world-last")) {
                    // The server may have the record before its event reaches this thread.
                    // Clearing m_events too early would let that event turn up later and upset the
                    // emptiness check below.
                    return !m_events.isEmpty();
                }
            }
        }
        return false;
    };
    QVERIFY2(QTest::qWaitFor(worldDone, 20000), "the world records were not all uploaded");
    m_events.clear();

    LvServerLocation *region = LvServerLocation::instance();
    region->setQueryWithIpEnabled(true);
    QTRY_VERIFY(region->isUpdating());

    m_analytics->fireCustomEvent(LvDataCollection::ACT_FLOW, QStringLiteral("m1"));
    // m1 is fired before the thread starts and m2 after it is joined, so these two have fixed
    // places. The 20 events of each thread in between may interleave in any way.
    std::thread worker([this] {
        for (int i = 1; i <= 20; ++i)
            m_analytics->fireCustomEvent(LvDataCollection::ACT_FLOW, QStringLiteral("w%1").arg(i));
    });
    for (int i = 1; i <= 20; ++i)
        m_analytics->fireCustomEvent(LvDataCollection::ACT_VOLUME, QStringLiteral("c%1").arg(i));
    worker.join();
    m_analytics->fireCustomEvent(LvDataCollection::ACT_FLOW, QStringLiteral("m2"));
    // Runs the event loop for a while, so that events sent too early would be delivered and
    // noticed. Without it the list would be empty simply because nothing had been processed.
    QTest::qWait(100);
    QVERIFY2(m_events.isEmpty(), "events went out while the region was being decided");
    // The update runs from its start, but its question may still be on the way to the server.
    const auto asked = [&] {
        const QList<TestServer::Request> requests = m_server.requests();
        return std::any_of(requests.cbegin(), requests.cend(),
            [](const TestServer::Request &request) { return request.path == "/json/"; });
    };
    QVERIFY2(QTest::qWaitFor(asked, 20000), "the geolocation service was never asked");
    // Exactly one held answer is expected; until it is released, the region stays undecided.
    QCOMPARE(m_server.releaseHeld(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(!region->isUpdating(), 10000);
    const QList<Event> events = takeEvents();
    QVERIFY(m_marker);
    // m1, m2, 20 from the worker and 20 from this thread make 42; takeEvents has already removed
    // its marker.
    QCOMPARE(events.size(), 42);
    QStringList names;
    for (const Event &event : events) {
        names.append(event.props.value(QStringLiteral("e_n")).toString());
        QCOMPARE(event.token, QStringLiteral("china-token"));
        QCOMPARE(event.site, QStringLiteral("9"));
    }
    // Firing order: m1 first, m2 last; each thread's own events in their order, once each.
    QCOMPARE(names.first(), QStringLiteral("m1"));
    QCOMPARE(names.last(), QStringLiteral("m2"));
    // The order between the two threads is not defined, so each thread's names are sorted out by
    // first letter and compared on their own. m1 and m2 fall into neither list.
    QStringList fromWorker, fromMain;
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(QLatin1Char('w')))
            fromWorker.append(name);
        else if (name.startsWith(QLatin1Char('c')))
            fromMain.append(name);
    }
    QStringList expectedWorker, expectedMain;
    for (int i = 1; i <= 20; ++i) {
        expectedWorker.append(QStringLiteral("w%1").arg(i));
        expectedMain.append(QStringLiteral("c%1").arg(i));
    }
    QCOMPARE(fromWorker, expectedWorker);
    QCOMPARE(fromMain, expectedMain);

    // Uploaded to the new region's Matomo with its token and site, once each, in firing order.
    // A body of another shape, token or site is reported whole as it came.
    QStringList uploaded;
    QString wrong;
    // Polled by qWaitFor. The server returns its whole request history each time, so the list is
    // rebuilt from scratch on each call. A bad request also returns true, to end the wait at once;
    // wrong then tells the two outcomes apart.
    const auto collect = [&] {
        uploaded.clear();
        for (const TestServer::Request &request : m_server.requests()) {
            if (request.path != "/matomo/china")
                continue;
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const bool tokenOk = body.value(QLatin1String("token_auth")).toString()
                == QLatin1String("china-token");
            const QJsonArray lines = body.value(QLatin1String("requests")).toArray();
            // A body that is not valid JSON yields an empty array, so it is reported as wrong
            // instead of being passed over.
            bool linesOk = !lines.isEmpty();
            for (const QJsonValue &line : lines) {
                const QUrlQuery query(line.toString().mid(1));
                linesOk = linesOk
                    && query.queryItemValue(QStringLiteral("idsite")) == QLatin1String("9");
                const QString name = query.queryItemValue(QStringLiteral("e_n"));
                // The marker of takeEvents is uploaded as well but is not part of names.
                if (name != QLatin1String("marker"))
                    uploaded.append(name);
            }
            if (!tokenOk || !linesOk) {
                wrong = QString::fromUtf8(request.body);
                return true;
            }
        }
        // At least as many, not exactly: a record uploaded twice still ends the wait and then
        // fails the comparison with names.
        return uploaded.size() >= names.size();
    };
    const bool collected = QTest::qWaitFor(collect, 20000);
    // Checked before collected, which is also true when the wait ended on a bad request.
    QVERIFY2(wrong.isEmpty(),
        qPrintable(QStringLiteral("a china upload of another token or site: ") + wrong
            + QStringLiteral("; names up to it: ") + uploaded.join(QLatin1Char(' '))));
    QVERIFY2(collected,
        qPrintable(QStringLiteral("uploaded to china: ") + uploaded.join(QLatin1Char(' '))
            + QStringLiteral("; requests: %1").arg(m_server.requestCount())));
    QCOMPARE(uploaded, names);
    // Puts the shared region back to world, so that the next test does not run in china or in the
    // middle of an update.
    region->setQueryWithIpEnabled(false);
    QTRY_VERIFY(!region->isUpdating());
    QTRY_COMPARE(
        XEnvironment::var(QStringLiteral("server.location")).toString(), QStringLiteral("world"));
    m_events.clear();
}

// Goes through QML to show that the singleton, its Action values and the dimension map work from
// script: the map returned to JavaScript must survive being passed back in.
void TestLvDataCollection::dimensionsFromQml()
{
    // The engine only borrows the registered object, which must outlive it. The engine is local
    // and m_analytics belongs to the test class, so that holds.
    qmlRegisterSingletonInstance("Lumivane", 1, 0, "LvDataCollection", m_analytics.get());
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Lumivane\nQtObject {\n"
                      "  Component.onCompleted: {\n"
                      "    var cds = LvDataCollection.createCustomDimensions([\"p\", \"q\"])\n"
                      "    LvDataCollection.fireCustomEvent(LvDataCollection.ACT_PIP_PBP, "
                      "\"qml\", cds)\n"
                      "  }\n}\n",
        QUrl(QStringLiteral("qrc:/analytics.qml")));
    // create() runs Component.onCompleted before it returns, so the event has been fired by then.
    // The caller owns the object, and as the last one declared it is destroyed before its
    // component and engine.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    const QList<Event> events = takeEvents();
    QVERIFY(m_marker);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().action, QStringLiteral("pip_pbp"));
    QCOMPARE(events.first().props.value(QStringLiteral("e_n")).toString(), QStringLiteral("qml"));
    QCOMPARE(events.first().props.value(QStringLiteral("dimension11")).toString(),
        QStringLiteral("p,q"));
}

// Creates a QCoreApplication, which gives the event loop the tests need without requiring a
// display.
QTEST_GUILESS_MAIN(TestLvDataCollection)
#include "tst_lvdatacollection.moc"
