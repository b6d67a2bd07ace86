/*
 * Checks the flow module against known answers: flows are written into the settings store, loaded,
 * and then judged by their occurrences, the flow in force, the next change time, the signals
 * raised and the list saved back. Small text notations keep the tables readable: scriptedFlow()
 * turns a line of text into a stored flow, while describe() and occurrenceText() turn loaded flows
 * back into text to compare. The tests share one model and one module, rebuilt for each row, and
 * steer the module's static clock through PinnedClock. The clock has to be pinned before flows are
 * loaded, because loading already depends on the time: it drops one-off periods that are over and
 * stamps periods that carry no reference.
 */
#include "lvflow.h"

#include "environmenttesting.h"
#include "flowtesting.h"
#include "logcapture.h"
#include "lvflowaction.h"
#include "lvmonitormodel.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xs.h"
#include "xsettingsformat.h"

#include <QBitArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <climits>

// Handlers capture the test function's locals by reference; each test waits for what they
// record before it returns, and its objects go with it.
// clazy:excludeall=lambda-in-connect

using namespace Qt::StringLiterals;
using FlowTesting::at;
using FlowTesting::days;
using FlowTesting::PinnedClock;

namespace {

// The module's list as the sealed settings file holds it.
const QString StoredFlowList = u"KX53N/Flow/flowList"_s;

// Start and end are variants so that the same helper can write typed QTime values as well as ISO
// text.
QVariantMap periodMap(const QVariant &start, const QVariant &end, const QVariantList &repeat,
    const QVariant &reference)
{
    QVariantMap out{{u"startTime"_s, start}, {u"endTime"_s, end}, {u"repeatDays"_s, repeat}};
    // An invalid variant leaves the key out altogether, which is how loadEdges_data() builds a
    // period without a referenceTime.
    if (reference.isValid())
        out.insert(u"referenceTime"_s, reference);
    return out;
}

// Tests compare saved lists with maps built here as a whole, so a key added to what the module
// saves, or a renamed one, must be followed here and in periodMap().
QVariantMap flowMap(const QString &id, const QString &name, const QVariantList &times)
{
    return {{u"id"_s, id}, {u"name"_s, name}, {u"times"_s, times}};
}

// Flows "Work" (weekdays 09:00-17:00 and a one-off 13:00-14:00 set on Monday 2024-03-04 at
// 08:00), "Game" without periods and "Night" (Saturday 23:00-02:00).
QVariantList fixtureFlows(bool asText)
{
    // As text, hour 9 becomes "09:00:00"; typed, it stays a QTime.
    const auto time = [asText](int hour) {
        return asText ? QVariant(QTime(hour, 0).toString(Qt::ISODate)) : QVariant(QTime(hour, 0));
    };
    // The text form of a local date-time carries no zone offset, for example
    // "2024-03-01T12:00:00", so it has to be read back in the same zone in which it was written.
    const auto dateTime = [asText](const QString &text) {
        return asText ? QVariant(at(text).toString(Qt::ISODate)) : QVariant(at(text));
    };
    return {flowMap(u"A-1"_s, u"Work"_s,
                {periodMap(time(9), time(17), days(u"0111110"_s), dateTime(u"2024-03-01 12:00"_s)),
                    periodMap(
                        time(13), time(14), days(u"0000000"_s), dateTime(u"2024-03-04 08:00"_s))}),
        flowMap(u"B-2"_s, u"Game"_s, {}),
        flowMap(u"C-3"_s, u"Night"_s,
            {periodMap(time(23), time(2), days(u"0000001"_s), dateTime(u"2024-03-01 12:00"_s))})};
}

// What describe() gives for fixtureFlows(), in either form, once loaded. It holds only while the
// pinned clock is not past 14:00 on 2024-03-04, since after that the one-off period of "Work" has
// expired and loading removes it.
const QStringList &fixtureDescription()
{
    static const QStringList description{
        u"A-1|Work: 09:00-17:00 0111110 @2024-03-01T12:00:00; 13:00-14:00 0000000 @2024-03-04T08:00:00"_s,
        u"B-2|Game:"_s, u"C-3|Night: 23:00-02:00 0000001 @2024-03-01T12:00:00"_s};
    return description;
}

QString describe(const TimePeriod *period)
{
    // One character per entry, however many there are, so a repeat list that was loaded with a
    // length other than seven shows up in the text.
    QString repeat;
    const QVariantList days = period->repeatDays();
    for (const QVariant &day : days)
        repeat += day.toBool() ? u'1' : u'0';
    return u"%1-%2 %3 @%4"_s.arg(period->startTime().toString(u"HH:mm"_s),
        period->endTime().toString(u"HH:mm"_s), repeat,
        period->referenceTime().toString(Qt::ISODate));
}

// "id|name: period; period" per flow, in list order.
QStringList describe(const LvFlow &module)
{
    QStringList out;
    const QList<LvFlowInfo *> flows = module.modeList();
    for (const LvFlowInfo *flow : flows) {
        QStringList periods;
        const QList<TimePeriod *> list = flow->flowTimePeriodList();
        for (const TimePeriod *period : list)
            periods << describe(period);
        // A flow without periods ends right after the colon, as in "B-2|Game:", with no trailing
        // space.
        out << flow->id() + u'|' + flow->name() + u':'
                + (periods.isEmpty() ? QString() : u' ' + periods.join(u"; "_s));
    }
    return out;
}

// One value as the sealed settings file holds it, read apart from QSettings' cache.
QVariant storedValue(const QString &key)
{
    QSettings settings;
    // Pending changes have to reach the file first, because the file is read directly below and
    // not through this QSettings object.
    settings.sync();
    QFile file(settings.fileName());
    QSettings::SettingsMap map;
    // An invalid variant comes back both when the file cannot be read and, further down, when the
    // key is not in it.
    if (!file.open(QIODevice::ReadOnly) || !XSettingsFormat::read(file, map))
        return QVariant();
    return map.value(key);
}

// "Mon+Fri" or "D7" (the repeat index itself) as a repeat list.
QVariantList repeatList(const QString &text)
{
    // The position in this list is the repeat index, Sunday being 0 as in days().
    static const QStringList names{
        u"Sun"_s, u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s};
    QVariantList out = days(u"0000000"_s);
    const QStringList parts = text.split(u'+');
    for (const QString &part : parts) {
        // A name must be spelt as in the table: any other gives -1, which is no index into the
        // list.
        const int index = part.startsWith(u'D') ? part.mid(1).toInt() : int(names.indexOf(part));
        // Seven entries are the normal length; a larger index extends the list with false. "D7"
        // gives eight entries with only the last one true.
        while (out.size() <= index)
            out.append(false);
        out[index] = true;
    }
    return out;
}

// "A: Mon+Fri 09:00-17:00; once 09:00-10:00 set 2024-03-04 08:00": a stored flow whose id and
// name are "A"; repeating periods are stamped `now`.
QVariantMap scriptedFlow(const QString &line, const QDateTime &now)
{
    // The first colon ends the name; the colons inside the times come later and stay in the
    // remainder.
    const qsizetype colon = line.indexOf(u':');
    const QString name = line.left(colon).trimmed();
    QVariantList times;
    // For "A:" nothing follows the colon, and skipping empty parts makes that a flow without
    // periods instead of one period with no words.
    const QStringList periods = line.mid(colon + 1).split(u';', Qt::SkipEmptyParts);
    for (const QString &text : periods) {
        // "once 09:00-10:00 set 2024-03-04 08:00" splits into five words: the kind, the span,
        // "set", the date and the time. A repeating period has just the first two.
        const QStringList words = text.simplified().split(u' ');
        const QStringList span = words.at(1).split(u'-');
        const bool once = words.at(0) == QLatin1String("once");
        // Seven false days are what make a period a one-off, and its reference time then decides
        // the day on which it falls. That is why a one-off brings its own moment while a repeating
        // period simply gets `now`.
        times.append(periodMap(QTime::fromString(span.at(0), u"HH:mm"_s),
            QTime::fromString(span.at(1), u"HH:mm"_s),
            once ? days(u"0000000"_s) : repeatList(words.at(0)),
            once ? at(words.at(3) + u' ' + words.at(4)) : now));
    }
    return flowMap(name, name, times);
}

// "03-04 09:00+8h, ..." (2024 implied) with the length of each occurrence.
QString occurrenceText(const LvFlow &module, const LvFlowInfo *flow)
{
    // Starts and ends are separate lists paired by position, so their sizes are compared before
    // anything is indexed. The text returned on a mismatch equals no expected value and makes the
    // row fail with a readable reason.
    const QList<QDateTime> starts = module.flowStartTimes(flow);
    const QList<QDateTime> ends = module.flowEndTimes(flow);
    if (starts.size() != ends.size())
        return u"lists differ in length"_s;
    QStringList parts;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // secsTo() counts elapsed time and not the difference of the clock readings, so a night
        // from 23:00 to 06:00 comes out as 8h when the clocks go back and as 6h when they go
        // forward.
        const qint64 minutes = starts.at(i).secsTo(ends.at(i)) / 60;
        QString length = minutes >= 60 ? u"%1h"_s.arg(minutes / 60) : QString();
        // 480 minutes read "8h", 90 read "1h30m", and an empty occurrence reads "0m" so that its
        // length is not left blank.
        if (minutes % 60 || minutes == 0)
            length += u"%1m"_s.arg(minutes % 60);
        parts << starts.at(i).toString(u"MM-dd HH:mm"_s) + u'+' + length;
    }
    return flow->name() + u':' + (parts.isEmpty() ? QString() : u' ' + parts.join(u", "_s));
}

// Gives the first match in list order, or null when no flow has the name; byHand() relies on the
// null for its unknown flow.
LvFlowInfo *flowNamed(const LvFlow &module, const QString &name)
{
    const QList<LvFlowInfo *> flows = module.modeList();
    for (LvFlowInfo *flow : flows) {
        if (flow->name() == name)
            return flow;
    }
    return nullptr;
}

} // namespace

// The flow module's settings, stored list and schedule over the program's sealed settings store,
// in the time zone Europe/Berlin (the test's environment).
class TestLvFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each row of a data table, not just around each test
    // function, so no row sees the settings or the module of the row before.
    void init();
    void cleanup();
    void switchedOff();
    void settingsKeys_data();
    void settingsKeys();
    void roundTrip_data();
    void roundTrip();
    void loadEdges_data();
    void loadEdges();
    void loadBounds_data();
    void loadBounds();
    void editsThroughFlow();
    void oneOffExpiry_data();
    void oneOffExpiry();
    void expiredWhileLoading();
    void reload();
    void schedule_data();
    void schedule();
    void scheduleProperty();
    void firstStart();
    void byHand_data();
    void byHand();
    void initialNotify_data();
    void initialNotify();
    void shadowedFlowComesBack();
    void editsRunTheSchedule();
    void applicationPaths();

private:
    void makeModule(bool enabled);
    void storeFlows(const QVariant &flows) const;

    std::unique_ptr<LvMonitorModel> m_model;
    // Points at the module built on m_model. It is not deleted here, and makeModule() and
    // cleanup() set it to null before they release the model, so that it does not dangle.
    LvFlow *m_flow = nullptr;
};

// The security code is set before the settings are initialized. The format check matters to the
// helpers: storedValue() parses the file with XSettingsFormat, which works only if a plain
// QSettings writes that format too.
void TestLvFlow::initTestCase()
{
    XEnvironment::initialize(u"ZendrelLumivane2"_s, u"Lumivane 2"_s, u"1.1.4.0"_s);
    XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
    XEnvironment::initializeSettings();
    QCOMPARE(QSettings().format(), XSettingsFormat::format());
    // Known answers need the known zone: summer time +2 h, winter time +1 h.
    QCOMPARE(at(u"2024-07-01 12:00"_s).offsetFromUtc(), 7200);
    // A second date is needed, since +2 h in July alone would also fit a zone that never changes
    // its clocks, and the daylight-saving rows would then fail for no visible reason.
    QCOMPARE(at(u"2024-01-01 12:00"_s).offsetFromUtc(), 3600);
}

// The store is cleared and synced before the module exists, so both the settings and the file
// behind them are empty when the module first looks.
void TestLvFlow::init()
{
    QSettings settings;
    settings.clear();
    settings.sync();
    makeModule(true);
}

// The clock and the delay are static members of LvFlow and outlive any single module, so they have
// to be emptied here or the next row would inherit them. The delay set in applicationPaths() also
// refers to locals of that test.
void TestLvFlow::cleanup()
{
    m_flow = nullptr;
    m_model.reset();
    LvFlow::setClock({});
    LvFlow::setDelay({});
}

// Can be called again within a test to stand for a restart of the program: the settings are left
// alone, so the new module finds what the old one saved. The "using.flow" switch is set before
// construction so that it holds for the module's whole life.
void TestLvFlow::makeModule(bool enabled)
{
    XEnvironment::varRef(u"using.flow"_s) = QVariant(enabled);
    m_flow = nullptr;
    // Released explicitly, because the assignment below would otherwise build the new model first
    // and destroy the old one afterwards, leaving two modules on the same settings for a moment.
    m_model.reset();
    m_model = std::make_unique<LvMonitorModel>(u"KX53N"_s);
    m_flow = new LvFlow(m_model.get());
}

void TestLvFlow::storeFlows(const QVariant &flows) const
{
    // Writes the setting without loading it; the module's flows change only at the next loadFlow()
    // or loadSettings(). With the model "KX53N" and the section "Flow" this is the entry that
    // StoredFlowList names.
    m_flow->setModuleSetting(u"flowList"_s, flows);
}

void TestLvFlow::switchedOff()
{
    makeModule(false);
    // Flows and an "on" state are stored on purpose, so that the empty module below is the result
    // of the switch and not of missing data.
    storeFlows(fixtureFlows(false));
    m_flow->setModuleSetting(u"state"_s, true);

    m_flow->loadSettings();

    QVERIFY(!m_flow->flowEnabled());
    QVERIFY(m_flow->modeList().isEmpty());
    QVERIFY(!m_flow->state());
    // Null here, whereas a module that is switched on answers with emptyFlow() when no flow is
    // active. Callers that may meet a switched-off module have to allow for both.
    QVERIFY(!m_flow->activeFlow());
    QCOMPARE(m_flow->nextFlow(), m_flow->emptyFlow());
    QVERIFY(!m_flow->syncPeriodically());
    // Nothing offered, started or applied.
    m_flow->readSchemaExt(
        QByteArrayLiteral("<VCPTree><VCPList><VCPcode Category=\"BackLightEnable\" "
                          "Value=\"1\"/></VCPList></VCPTree>"));
    QVERIFY(m_flow->actions().isEmpty());
    QSignalSpy stateSpy(m_flow, &LvFlow::stateChanged);
    QSignalSpy activeSpy(m_flow, &LvFlow::activeFlowChanged);
    m_flow->syncAtBeginning();
    m_flow->applyValues();
    // Gives queued work the chance to run before the signals are counted; without it a late start
    // would go unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(stateSpy.count(), 0);
    QCOMPARE(activeSpy.count(), 0);
    QVERIFY(!m_flow->activeFlow());
    // Even when switched off, the module stays registered with its model, and the types below stay
    // known by name.
    QCOMPARE(m_model->modules(), QList<LvModelModuleInterface *>{m_flow});
    QCOMPARE(m_flow->settingSection(), u"Flow"_s);
    for (const char *type :
        {"LvFlowInfo*", "QList<LvFlowInfo*>", "TimePeriod*", "QList<TimePeriod*>"}) {
        QVERIFY2(QMetaType::fromName(type).isValid(), type);
    }
}

void TestLvFlow::settingsKeys_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("state");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<QString>("manual");

    QTest::newRow("nothing stored: off, notify, no manual flow")
        << QVariantMap() << false << true << QString();
    QTest::newRow("stored values")
        << QVariantMap{{u"state"_s, true}, {u"notify"_s, false}, {u"manualFlow"_s, u"B-2"_s}}
        << true << false << u"Game"_s;
    // An id that matches no loaded flow falls back to the empty record instead of leaving the
    // reference null.
    QTest::newRow("manual id of no flow: none")
        << QVariantMap{{u"manualFlow"_s, u"Z-9"_s}} << false << true << QString();
    // The "junk" entry loads as a flow whose id is empty, as loadEdges() shows. A plain search for
    // the empty manual id would find that flow, so an empty id has to mean "none" before any
    // search.
    QTest::newRow("empty manual id beside a damaged entry with an empty id: none")
        << QVariantMap{{u"manualFlow"_s, QString()},
               {u"flowList"_s, QVariantList{u"junk"_s} + fixtureFlows(false)}}
        << false << true << QString();
}

void TestLvFlow::settingsKeys()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, state);
    QFETCH(bool, notify);
    QFETCH(QString, manual);

    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    storeFlows(fixtureFlows(false));
    // The row's values are written after the fixture, so a row that has its own flowList replaces
    // the fixture's list.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        m_flow->setModuleSetting(it.key(), it.value());

    m_flow->loadSettings();

    QCOMPARE(m_flow->state(), state);
    QCOMPARE(m_flow->notify(), notify);
    QVERIFY(m_flow->manualFlow());
    QCOMPARE(m_flow->manualFlow()->name(), manual);
    // Names alone cannot tell the empty record from a damaged flow with an empty name, so the
    // pointer itself is compared.
    if (manual.isEmpty())
        QCOMPARE(m_flow->manualFlow(), m_flow->emptyFlow());
    else
        QVERIFY(m_flow->modeList().contains(m_flow->manualFlow()));
    QCOMPARE(m_flow->activeFlow(), m_flow->emptyFlow());
    // "Work" would start at 09:00, an hour ahead of the pinned clock, and yet no next flow is set,
    // not even in the row with the state on: loading alone does not run the schedule,
    // initialFlow() does.
    QCOMPARE(m_flow->nextFlow(), m_flow->emptyFlow());
}

void TestLvFlow::roundTrip_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("saved by the module: typed values") << u"save"_s;
    QTest::newRow("restored from a backup: JSON text") << u"restore"_s;
    QTest::newRow("written as ISO 8601 text") << u"text"_s;
}

// Each way ends in the same description and the same typed list, so neither the form of the stored
// values nor the route they took may change what the module holds.
void TestLvFlow::roundTrip()
{
    QFETCH(QString, way);

    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    storeFlows(fixtureFlows(way == QLatin1String("text")));
    m_flow->loadSettings();
    QCOMPARE(describe(*m_flow), fixtureDescription());

    if (way == QLatin1String("save")) {
        // Wiping the stored list first makes sure that what is found afterwards was written by
        // saveFlow().
        storeFlows(QVariant());
        m_flow->saveFlow();
        QCOMPARE(storedValue(StoredFlowList), QVariant(fixtureFlows(false)));
    } else if (way == QLatin1String("restore")) {
        const QByteArray backup = QJsonDocument(m_model->exportMonitorSettings()).toJson();
        // With the settings cleared, the flows can return only through the import. The signal is
        // counted after the dispatch has been synced.
        QSettings().clear();
        QSignalSpy listChanged(m_flow, &LvFlow::modeListChanged);
        m_model->importMonitorSettings(
            QJsonDocument::fromJson(backup).object().value(u"data"_s).toObject());
        m_model->dispatch()->sync(nullptr, {});
        QCOMPARE(listChanged.count(), 1);
        // The restore brought text.
        const QVariantMap work = storedValue(StoredFlowList).toList().value(0).toMap();
        // JSON has no type for times, so they return as text. Checking this proves that loadFlow()
        // below really is given text to parse.
        QCOMPARE(work.value(u"times"_s).toList().value(0).toMap().value(u"startTime"_s).typeId(),
            QMetaType::QString);
    }
    m_flow->loadFlow();
    QCOMPARE(describe(*m_flow), fixtureDescription());

    // Saved again: typed values in the sealed file, whatever form was read.
    m_flow->saveFlow();
    const QVariantList stored = storedValue(StoredFlowList).toList();
    QCOMPARE(stored, fixtureFlows(false));
    // Entry 1 is the one-off 13:00-14:00 of "Work". Its seven false days must survive the saving
    // as well, since they are what marks it as a one-off.
    const QVariantMap period = stored.value(0).toMap().value(u"times"_s).toList().value(1).toMap();
    QCOMPARE(period.value(u"startTime"_s).typeId(), QMetaType::QTime);
    QCOMPARE(period.value(u"endTime"_s).typeId(), QMetaType::QTime);
    QCOMPARE(period.value(u"referenceTime"_s).typeId(), QMetaType::QDateTime);
    QCOMPARE(period.value(u"repeatDays"_s), QVariant(days(u"0000000"_s)));
}

void TestLvFlow::loadEdges_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("expected");

    const QVariantMap weekdays
        = periodMap(QTime(9, 0), QTime(17, 0), days(u"0111110"_s), at(u"2024-03-01 12:00"_s));
    QTest::newRow("absent: no flows") << QVariant() << QStringList();
    QTest::newRow("not a list: no flows") << QVariant(u"junk"_s) << QStringList();
    // 42 converts to an empty map, hence the empty id and name. The entry keeps its place in the
    // list and does not stop the sound one behind it from loading.
    QTest::newRow("non-map entry: a flow with empty id and name, no periods")
        << QVariant(QVariantList{42, flowMap(u"A-1"_s, u"Work"_s, {weekdays})})
        << QStringList{u"|:"_s, u"A-1|Work: 09:00-17:00 0111110 @2024-03-01T12:00:00"_s};
    QTest::newRow("map without id and name: empty texts")
        << QVariant(QVariantList{QVariantMap{{u"times"_s, QVariantList{weekdays}}}})
        << QStringList{u"|: 09:00-17:00 0111110 @2024-03-01T12:00:00"_s};
    // The expected stamp, 08:00 on 2024-03-04, is the moment pinned in loadEdges(); the two have
    // to be changed together.
    QTest::newRow("period without referenceTime: the time of loading")
        << QVariant(QVariantList{flowMap(u"A-1"_s, u"Work"_s,
               {periodMap(QTime(9, 0), QTime(17, 0), days(u"1000000"_s), QVariant())})})
        << QStringList{u"A-1|Work: 09:00-17:00 1000000 @2024-03-04T08:00:00"_s};
    QTest::newRow("times not a list: no periods") << QVariant(QVariantList{
        QVariantMap{{u"id"_s, u"A-1"_s}, {u"name"_s, u"Work"_s}, {u"times"_s, u"09:00"_s}}})
                                                  << QStringList{u"A-1|Work:"_s};
    QTest::newRow("same id twice: both flows load")
        << QVariant(QVariantList{
               flowMap(u"A-1"_s, u"Work"_s, {}), flowMap(u"A-1"_s, u"Work"_s, {weekdays})})
        << QStringList{u"A-1|Work:"_s, u"A-1|Work: 09:00-17:00 0111110 @2024-03-01T12:00:00"_s};
}

void TestLvFlow::loadEdges()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, expected);

    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    storeFlows(stored);
    m_flow->loadFlow();
    QCOMPARE(describe(*m_flow), expected);
    // Loaded flows have no QObject parent, so nothing deletes them by parentage. Their periods are
    // children of the module and not of the flow they belong to.
    for (const LvFlowInfo *flow : m_flow->modeList()) {
        QVERIFY(!flow->parent());
        const QList<TimePeriod *> periods = flow->flowTimePeriodList();
        for (const TimePeriod *period : periods)
            QCOMPARE(period->parent(), m_flow);
    }
}

void TestLvFlow::loadBounds_data()
{
    QTest::addColumn<int>("flows");
    QTest::addColumn<int>("periodsPerFlow");
    QTest::addColumn<int>("repeatDays");
    QTest::addColumn<int>("loadedFlows");
    QTest::addColumn<int>("loadedPeriods");
    QTest::addColumn<QString>("warning"); // empty for none

    // The limits come from LvFlow, but the expected warnings spell out 100, 1000 and 29, so
    // changing a limit means changing those texts too.
    const int maxFlows = int(LvFlow::MaxFlows);
    const int maxPeriods = int(LvFlow::MaxPeriods);
    const int maxDays = int(LvFlow::MaxRepeatDays);
    // 1000 periods over 100 flows are 10 for each flow. The division has to come out even, or the
    // expected total of MaxPeriods would not be reached.
    QTest::newRow("at every bound: all load")
        << maxFlows << maxPeriods / maxFlows << maxDays << maxFlows << maxPeriods << QString();
    QTest::newRow("one flow too many") << maxFlows + 1 << 0 << 7 << maxFlows << 0
                                       << u"[LvFlow] stored flows beyond 100 dropped: 1"_s;
    // The periods within the limit are kept and the surplus one goes. A period with too many
    // repeat days, in the rows below, is dropped whole instead of being shortened, which leaves
    // its flow with none.
    QTest::newRow("one period too many")
        << 1 << maxPeriods + 1 << 7 << 1 << maxPeriods
        << u"[LvFlow] stored periods beyond 1000 dropped from: F0"_s;
    QTest::newRow("one repeat day too many") << 1 << 1 << maxDays + 1 << 1 << 0
                                             << u"[LvFlow] stored period with 29 repeat days "
                                                u"dropped from: F0"_s;
    QTest::newRow("a hundred thousand repeat days")
        << 1 << 1 << 100000 << 1 << 0
        << u"[LvFlow] stored period with 100000 repeat days dropped from: F0"_s;
}

// A stored list is read back only up to counts that no real list reaches, so that its schedule
// stays a bounded amount of work; beyond them entries are dropped with a warning.
void TestLvFlow::loadBounds()
{
    QFETCH(int, flows);
    QFETCH(int, periodsPerFlow);
    QFETCH(int, repeatDays);
    QFETCH(int, loadedFlows);
    QFETCH(int, loadedPeriods);
    QFETCH(QString, warning);

    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    // Every day repeats: each one is an occurrence to compute.
    const QVariantMap period = periodMap(
        QTime(9, 0), QTime(10, 0), QVariantList(repeatDays, true), at(u"2024-03-01 12:00"_s));
    QVariantList list;
    // The names count up from F0, which is the flow the expected warnings mention.
    for (int i = 0; i < flows; ++i)
        list.append(
            flowMap(u"F%1"_s.arg(i), u"F%1"_s.arg(i), QVariantList(periodsPerFlow, period)));
    storeFlows(list);
    LogCapture log(QtWarningMsg);
    m_flow->loadFlow();

    QCOMPARE(m_flow->modeList().size(), loadedFlows);
    int periods = 0;
    for (const LvFlowInfo *flow : m_flow->modeList())
        periods += int(flow->flowTimePeriodList().size());
    QCOMPARE(periods, loadedPeriods);
    // Only the module's own messages are compared, so a warning from elsewhere in the program does
    // not fail the row.
    QCOMPARE(log.messages().filter(u"[LvFlow]"_s),
        warning.isEmpty() ? QStringList() : QStringList{warning});
    // What was kept is the schedule's: the first flow's occurrences of its first week.
    if (loadedPeriods > 0) {
        // At 08:00 the period of that day, 09:00-10:00, is still to come, so each repeat entry
        // yields exactly one occurrence. The row at every bound expects 10 periods times 28 days,
        // that is 280.
        const LvFlowInfo *first = m_flow->modeList().constFirst();
        QCOMPARE(m_flow->flowStartTimes(first).size(),
            first->flowTimePeriodList().size() * qMin(repeatDays, int(LvFlow::MaxRepeatDays)));
    }
}

void TestLvFlow::editsThroughFlow()
{
    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    storeFlows(fixtureFlows(false));
    m_flow->loadFlow();
    LvFlowInfo *game = flowNamed(*m_flow, u"Game"_s);
    QVERIFY(game);

    // Seven false days: a one-off period, today because it starts after the edit.
    game->appendFlowTimePeriodList(QTime(9, 0), QTime(10, 0), days(u"0000000"_s));

    // No call to the module lies between the edit and this check: appending through the flow
    // record is enough to recompute its occurrences and, as checked next, to save the list with
    // the clock's 08:00 as reference.
    QCOMPARE(m_flow->flowStartTimes(game), QList<QDateTime>{at(u"2024-03-04 09:00"_s)});
    QCOMPARE(m_flow->flowEndTimes(game), QList<QDateTime>{at(u"2024-03-04 10:00"_s)});
    const QVariantList stored = storedValue(StoredFlowList).toList();
    // The whole list is written for an edit to one flow, so the other two flows must still be
    // there.
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(1).toMap().value(u"times"_s),
        QVariant(QVariantList{
            periodMap(QTime(9, 0), QTime(10, 0), days(u"0000000"_s), at(u"2024-03-04 08:00"_s))}));

    // A rename is saved as well.
    game->setName(u"Play"_s);
    QCOMPARE(
        storedValue(StoredFlowList).toList().at(1).toMap().value(u"name"_s), QVariant(u"Play"_s));

    // Its only period gone: no occurrences, never in force.
    game->removeFlowTimePeriodList(0);
    QVERIFY(m_flow->flowStartTimes(game).isEmpty());
    QVERIFY(m_flow->flowEndTimes(game).isEmpty());
    QVERIFY(!m_flow->isTimeInRange(at(u"2024-03-04 09:30"_s), game));
    QCOMPARE(storedValue(StoredFlowList).toList().at(1).toMap().value(u"times"_s),
        QVariant(QVariantList()));
}

void TestLvFlow::oneOffExpiry_data()
{
    QTest::addColumn<QString>("computedAt");
    QTest::addColumn<bool>("removed");

    QTest::newRow("before its end: kept") << u"2024-03-04 09:59"_s << false;
    // The limit is strict: a one-off that ends at 10:00 is kept at 10:00 and goes once the time is
    // later. A repeating period already moves on a week at its exact end, as the rows of
    // schedule_data() show.
    QTest::newRow("at its end: kept until it is past") << u"2024-03-04 10:00"_s << false;
    QTest::newRow("after its end: removed") << u"2024-03-04 10:01"_s << true;
    QTest::newRow("days later: removed") << u"2024-03-09 12:00"_s << true;
}

void TestLvFlow::oneOffExpiry()
{
    QFETCH(QString, computedAt);
    QFETCH(bool, removed);

    // Work: a one-off 09:00-10:00 set at 08:00, then a repeating Monday period.
    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    // The period that expires comes first and the one that stays second, so a removal by a wrong
    // index would show in the start time checked at the end.
    storeFlows(QVariantList{flowMap(u"A-1"_s, u"Work"_s,
        {periodMap(QTime(9, 0), QTime(10, 0), days(u"0000000"_s), at(u"2024-03-04 08:00"_s)),
            periodMap(
                QTime(12, 0), QTime(13, 0), days(u"0100000"_s), at(u"2024-03-04 08:00"_s))})});
    m_flow->loadFlow();
    LvFlowInfo *work = m_flow->modeList().value(0);
    QVERIFY(work);
    QSignalSpy listChanged(work, &LvFlowInfo::flowTimePeriodListChanged);

    // The clock moves only after loading, so that updateFlowTimeList() is the call that finds the
    // period expired, not loadFlow().
    clock.set(at(computedAt));
    m_flow->updateFlowTimeList(work);

    QCOMPARE(listChanged.count(), removed ? 1 : 0);
    QCOMPARE(work->flowTimePeriodList().size(), removed ? 1 : 2);
    QCOMPARE(m_flow->flowStartTimes(work).contains(at(u"2024-03-04 09:00"_s)), !removed);
    const QVariantList times
        = storedValue(StoredFlowList).toList().value(0).toMap().value(u"times"_s).toList();
    // Nothing saved while nothing changed: the stored list is the one written at first.
    QCOMPARE(times.size(), removed ? 1 : 2);
    QCOMPARE(times.constLast().toMap().value(u"startTime"_s), QVariant(QTime(12, 0)));
}

void TestLvFlow::expiredWhileLoading()
{
    // The first flow's one-off period ended before the load: it goes, and the list saved for it
    // still holds every flow.
    PinnedClock clock(at(u"2024-03-04 08:00"_s));
    QVariantList flows = fixtureFlows(false);
    // Set on Friday 2024-03-01 at 08:00, it fell on that same day from 09:00 to 10:00 and is long
    // over on the Monday of the load.
    flows[0] = flowMap(u"A-1"_s, u"Work"_s,
        {periodMap(QTime(9, 0), QTime(10, 0), days(u"0000000"_s), at(u"2024-03-01 08:00"_s))});
    storeFlows(flows);

    m_flow->loadFlow();

    QCOMPARE(describe(*m_flow),
        (QStringList{u"A-1|Work:"_s, fixtureDescription().at(1), fixtureDescription().at(2)}));
    // The removal is saved while flows are being loaded. A list written when just the first flow
    // had been read would lose "Game" and "Night" for good.
    QCOMPARE(storedValue(StoredFlowList).toList(),
        (QVariantList{flowMap(u"A-1"_s, u"Work"_s, {}), flows.at(1), flows.at(2)}));
}

void TestLvFlow::reload()
{
    PinnedClock clock(at(u"2024-03-04 10:00"_s));
    storeFlows(fixtureFlows(false));
    m_flow->setModuleSetting(u"manualFlow"_s, u"C-3"_s);
    m_flow->loadSettings();
    const QList<LvFlowInfo *> loaded = m_flow->modeList();
    // A QPointer turns null when its object is destroyed, which lets the test tell a record that
    // has left the list from one that is gone.
    const QList<QPointer<LvFlowInfo>> old(loaded.cbegin(), loaded.cend());
    QCOMPARE(m_flow->manualFlow(), old.at(2).data());
    // Makes sure that there are occurrences to lose, so that the empty list checked after the
    // reload has a meaning.
    QVERIFY(!m_flow->flowStartTimes(old.at(2)).isEmpty());

    // The new list lacks "Night".
    QVariantList flows = fixtureFlows(false);
    flows.removeLast();
    storeFlows(flows);
    QList<LvFlowInfo *> manualSeen;
    // Records which flow the module names at the moment of the signal, since a listener reads it
    // right then and must not be handed a record about to go.
    connect(m_flow, &LvFlow::manualFlowChanged, this,
        [this, &manualSeen] { manualSeen << m_flow->manualFlow(); });
    QSignalSpy listChanged(m_flow, &LvFlow::modeListChanged);

    m_flow->loadSettings();

    // Every reference went to the empty record before any record was let go.
    QCOMPARE(manualSeen, QList<LvFlowInfo *>{m_flow->emptyFlow()});
    QCOMPARE(m_flow->manualFlow(), m_flow->emptyFlow());
    QCOMPARE(listChanged.count(), 1);
    QCOMPARE(describe(*m_flow), fixtureDescription().mid(0, 2));
    for (const QPointer<LvFlowInfo> &flow : old) {
        // Still alive, although no longer in the list: code that holds a pointer from before the
        // reload may use it until control returns to the event loop.
        QVERIFY(flow);
        QVERIFY(!m_flow->modeList().contains(flow.data()));
    }
    // The old records are cut off: a late edit saves nothing and brings no occurrences back.
    old.at(0)->setName(u"Late"_s);
    // These days include Tuesday, so 2024-03-05 09:30 would be in range if the record were still
    // connected to the module.
    old.at(2)->appendFlowTimePeriodList(QTime(9, 0), QTime(10, 0), days(u"1111111"_s));
    m_flow->updateFlowTimeList(old.at(2));
    QVERIFY(m_flow->flowStartTimes(old.at(2)).isEmpty());
    QVERIFY(!m_flow->isTimeInRange(at(u"2024-03-05 09:30"_s), old.at(2)));
    QCOMPARE(storedValue(StoredFlowList).toList(), flows);

    // deleteLater() takes effect in an event loop, and none runs inside this function, so the
    // pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<LvFlowInfo> &flow : old)
        QVERIFY(!flow);
}

void TestLvFlow::schedule_data()
{
    // Each row stores the flows (repeating periods stamped `now`), loads them at `now` and asks at
    // `askedAt` (empty: `now`) for the flow in force and, with `current` (empty: the flow in force;
    // "-": none; else a flow's name), for the next change time. Occurrences are "MM-dd HH:mm"
    // in 2024 plus their length.
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("flows");
    QTest::addColumn<QString>("askedAt");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("occurrences");
    QTest::addColumn<QString>("inForce");
    QTest::addColumn<QString>("next");

    const QString monday = u"A: Mon 09:00-17:00"_s;
    QTest::newRow("Mon 09-17 at Mon 10:00: today, in force until 17:00")
        << u"2024-03-04 10:00"_s << QStringList{monday} << QString() << QString()
        << QStringList{u"A: 03-04 09:00+8h"_s} << u"A"_s << u"2024-03-04 17:00"_s;
    // An occurrence is a half-open span: 09:00 belongs to it and 17:00, in the next row, does not.
    QTest::newRow("Mon 09-17 computed at 08:00, asked at 09:00: start included")
        << u"2024-03-04 08:00"_s << QStringList{monday} << u"2024-03-04 09:00"_s << QString()
        << QStringList{u"A: 03-04 09:00+8h"_s} << u"A"_s << u"2024-03-04 17:00"_s;
    // The occurrences are not recomputed for the later question. The list from 10:00 holds nothing
    // after 03-04, so at 17:00 there is no next change to find.
    QTest::newRow("Mon 09-17 computed at 10:00, asked at 17:00: end excluded")
        << u"2024-03-04 10:00"_s << QStringList{monday} << u"2024-03-04 17:00"_s << QString()
        << QStringList{u"A: 03-04 09:00+8h"_s} << QString() << QString();
    QTest::newRow("Mon 09-17 at 17:00 exactly: a week on, not in force")
        << u"2024-03-04 17:00"_s << QStringList{monday} << QString() << QString()
        << QStringList{u"A: 03-11 09:00+8h"_s} << QString() << u"2024-03-11 09:00"_s;
    QTest::newRow("Mon 09-17 at Mon 18:00: next Monday")
        << u"2024-03-04 18:00"_s << QStringList{monday} << QString() << QString()
        << QStringList{u"A: 03-11 09:00+8h"_s} << QString() << u"2024-03-11 09:00"_s;
    // Occurrences are ordered by their start and not by repeat index: Wednesday the 6th comes
    // before Monday the 11th.
    QTest::newRow("Mon+Wed 09-17 at Tue: next week's Monday, this week's Wednesday")
        << u"2024-03-05 12:00"_s << QStringList{u"A: Mon+Wed 09:00-17:00"_s} << QString()
        << QString() << QStringList{u"A: 03-06 09:00+8h, 03-11 09:00+8h"_s} << QString()
        << u"2024-03-06 09:00"_s;
    QTest::newRow("Fri 22-06: Friday 22:00 to Saturday 06:00")
        << u"2024-03-04 10:00"_s << QStringList{u"A: Fri 22:00-06:00"_s} << QString() << QString()
        << QStringList{u"A: 03-08 22:00+8h"_s} << QString() << u"2024-03-08 22:00"_s;
    QTest::newRow("Fri 22-06 on Saturday 05:00: still running")
        << u"2024-03-09 05:00"_s << QStringList{u"A: Fri 22:00-06:00"_s} << QString() << QString()
        << QStringList{u"A: 03-08 22:00+8h"_s} << u"A"_s << u"2024-03-09 06:00"_s;
    // Saturday is the last day of the week and Sunday the first, so after midnight the running
    // occurrence belongs to the previous week. It is listed in addition to the coming Saturday's,
    // or the flow would drop out at midnight.
    QTest::newRow("Sat 23-02 at Sun 01:00: last night's period still runs")
        << u"2024-03-03 01:00"_s << QStringList{u"A: Sat 23:00-02:00"_s} << QString() << QString()
        << QStringList{u"A: 03-02 23:00+3h, 03-09 23:00+3h"_s} << u"A"_s << u"2024-03-03 02:00"_s;
    QTest::newRow("Sat 23-02 at Sun 02:00: over, the coming Saturday only")
        << u"2024-03-03 02:00"_s << QStringList{u"A: Sat 23:00-02:00"_s} << QString() << QString()
        << QStringList{u"A: 03-09 23:00+3h"_s} << QString() << u"2024-03-09 23:00"_s;
    // The index counts days from the Sunday of the current week, here 03-03, so 7 leads to 03-10.
    QTest::newRow("repeat index 7: the next Sunday")
        << u"2024-03-04 10:00"_s << QStringList{u"A: D7 09:00-10:00"_s} << QString() << QString()
        << QStringList{u"A: 03-10 09:00+1h"_s} << QString() << u"2024-03-10 09:00"_s;
    // The time asked about equals the start, and the start is returned: a change time may be the
    // very moment asked about, not just a later one.
    QTest::newRow("start equal to end: never in force, its start a change time")
        << u"2024-03-04 10:00"_s << QStringList{u"A: Mon 12:00-12:00"_s} << u"2024-03-04 12:00"_s
        << QString() << QStringList{u"A: 03-04 12:00+0m"_s} << QString() << u"2024-03-04 12:00"_s;
    QTest::newRow("one-off 09-10 set at 08:00: today")
        << u"2024-03-04 08:00"_s << QStringList{u"A: once 09:00-10:00 set 2024-03-04 08:00"_s}
        << QString() << QString() << QStringList{u"A: 03-04 09:00+1h"_s} << QString()
        << u"2024-03-04 09:00"_s;
    QTest::newRow("one-off 09-10 set at 09:30: tomorrow")
        << u"2024-03-04 09:30"_s << QStringList{u"A: once 09:00-10:00 set 2024-03-04 09:30"_s}
        << QString() << QString() << QStringList{u"A: 03-05 09:00+1h"_s} << QString()
        << u"2024-03-05 09:00"_s;
    // The reference time of 08:00 lies before the start and so fixes the period on that day,
    // although it has already begun at 09:30. In the row above, the reference of 09:30 comes too
    // late for that day.
    QTest::newRow("one-off 09-10 set at 08:00, at 09:30: in force")
        << u"2024-03-04 09:30"_s << QStringList{u"A: once 09:00-10:00 set 2024-03-04 08:00"_s}
        << QString() << QString() << QStringList{u"A: 03-04 09:00+1h"_s} << u"A"_s
        << u"2024-03-04 10:00"_s;
    // 23:00 lies inside 22:00-02:00, yet the period does not begin at once: its start had passed
    // when it was set, so it waits for the next evening.
    QTest::newRow("one-off 22-02 set at 23:00: the next night")
        << u"2024-03-04 23:00"_s << QStringList{u"A: once 22:00-02:00 set 2024-03-04 23:00"_s}
        << QString() << QString() << QStringList{u"A: 03-05 22:00+4h"_s} << QString()
        << u"2024-03-05 22:00"_s;
    QTest::newRow("repeating then one-off")
        << u"2024-03-04 10:00"_s
        << QStringList{u"A: Mon 09:00-17:00; once 18:00-19:00 set 2024-03-04 10:00"_s} << QString()
        << QString() << QStringList{u"A: 03-04 09:00+8h, 03-04 18:00+1h"_s} << u"A"_s
        << u"2024-03-04 17:00"_s;
    QTest::newRow("one-off then repeating")
        << u"2024-03-04 10:00"_s
        << QStringList{u"A: once 18:00-19:00 set 2024-03-04 10:00; Mon 09:00-17:00"_s} << QString()
        << QString() << QStringList{u"A: 03-04 09:00+8h, 03-04 18:00+1h"_s} << u"A"_s
        << u"2024-03-04 17:00"_s;
    const QStringList overlapping{monday, u"B: Mon 12:00-13:00"_s};
    const QStringList bothOccurrences{u"A: 03-04 09:00+8h"_s, u"B: 03-04 12:00+1h"_s};
    // The order of the list decides which of two overlapping flows is in force. B's start still
    // counts as a change time although A stays in force through it.
    QTest::newRow("overlapping flows: the first in the list, next change at B's start")
        << u"2024-03-04 10:00"_s << overlapping << QString() << QString() << bothOccurrences
        << u"A"_s << u"2024-03-04 12:00"_s;
    QTest::newRow("overlapping flows at B's start: A stays, the start is the change time")
        << u"2024-03-04 10:00"_s << overlapping << u"2024-03-04 12:00"_s << QString()
        << bothOccurrences << u"A"_s << u"2024-03-04 12:00"_s;
    QTest::newRow("overlapping flows, B first in the list: B in force only 12-13")
        << u"2024-03-04 10:00"_s << QStringList{overlapping.at(1), overlapping.at(0)}
        << u"2024-03-04 12:30"_s << QString()
        << QStringList{bothOccurrences.at(1), bothOccurrences.at(0)} << u"B"_s
        << u"2024-03-04 13:00"_s;
    // Without a current flow A's end at 17:00 is no change, which leaves B's start at 18:00.
    QTest::newRow("current null: only starts count")
        << u"2024-03-04 10:00"_s << QStringList{monday, u"B: Mon 18:00-19:00"_s} << QString()
        << u"-"_s << QStringList{u"A: 03-04 09:00+8h"_s, u"B: 03-04 18:00+1h"_s} << u"A"_s
        << u"2024-03-04 18:00"_s;
    // A does start again on 03-11, but a start of the flow passed as current is not a change, so
    // nothing is left to return.
    QTest::newRow("no later start and outside current: invalid")
        << u"2024-03-04 18:00"_s << QStringList{monday} << QString() << u"A"_s
        << QStringList{u"A: 03-11 09:00+8h"_s} << QString() << QString();
    QTest::newRow("no periods: never in force, no change")
        << u"2024-03-04 10:00"_s << QStringList{u"A:"_s, u"B:"_s} << QString() << QString()
        << QStringList{u"A:"_s, u"B:"_s} << QString() << QString();
    // From 23:00 to 06:00 the clock shows seven hours, and the hour that is repeated that night
    // makes eight.
    QTest::newRow("Sat 23-06 across the autumn change: eight hours")
        << u"2024-10-26 12:00"_s << QStringList{u"A: Sat 23:00-06:00"_s} << QString() << QString()
        << QStringList{u"A: 10-26 23:00+8h"_s} << QString() << u"2024-10-26 23:00"_s;
    // On the Sunday both nights are listed: the running one with its extra hour and the following
    // Saturday's with the usual seven.
    QTest::newRow("Sat 23-06 across the autumn change, at Sunday 04:00: in force until 06:00")
        << u"2024-10-27 04:00"_s << QStringList{u"A: Sat 23:00-06:00"_s} << QString() << QString()
        << QStringList{u"A: 10-26 23:00+8h, 11-02 23:00+7h"_s} << u"A"_s << u"2024-10-27 06:00"_s;
    QTest::newRow("Sat 23-06 across the spring change: six hours")
        << u"2024-03-30 12:00"_s << QStringList{u"A: Sat 23:00-06:00"_s} << QString() << QString()
        << QStringList{u"A: 03-30 23:00+6h"_s} << QString() << u"2024-03-30 23:00"_s;
    QTest::newRow("Mon 09-17 in the week after the spring change")
        << u"2024-03-31 10:00"_s << QStringList{monday} << QString() << QString()
        << QStringList{u"A: 04-01 09:00+8h"_s} << QString() << u"2024-04-01 09:00"_s;
    // 02:30 does not exist on that day, because the clock goes from 02:00 straight to 03:00. The
    // start becomes 03:30, which leaves 30 minutes until 04:00.
    QTest::newRow("Sun 02:30-04:00 on the spring change: from when the clocks jumped past it")
        << u"2024-03-31 00:30"_s << QStringList{u"A: Sun 02:30-04:00"_s} << QString() << QString()
        << QStringList{u"A: 03-31 03:30+30m"_s} << QString() << u"2024-03-31 03:30"_s;
}

void TestLvFlow::schedule()
{
    QFETCH(QString, now);
    QFETCH(QStringList, flows);
    QFETCH(QString, askedAt);
    QFETCH(QString, current);
    QFETCH(QStringList, occurrences);
    QFETCH(QString, inForce);
    QFETCH(QString, next);

    const QDateTime computed = at(now);
    QVERIFY(computed.isValid());
    PinnedClock clock(computed);
    QVariantList stored;
    for (const QString &line : std::as_const(flows))
        stored.append(scriptedFlow(line, computed));
    storeFlows(stored);
    // Only the list is loaded and the schedule is not run: getFlowAtTime() and findNextFlowTime()
    // are asked directly and work from the occurrences computed here.
    m_flow->loadFlow();

    QStringList got;
    const QList<LvFlowInfo *> list = m_flow->modeList();
    for (const LvFlowInfo *flow : list)
        got << occurrenceText(*m_flow, flow);
    QCOMPARE(got, occurrences);

    const QDateTime time = askedAt.isEmpty() ? computed : at(askedAt);
    const LvFlowInfo *found = m_flow->getFlowAtTime(time);
    QCOMPARE(found ? found->name() : QString(), inForce);
    const LvFlowInfo *asked = current.isEmpty() ? found
        : current == QLatin1String("-")         ? nullptr
                                                : flowNamed(*m_flow, current);
    const QDateTime change = m_flow->findNextFlowTime(time, asked);
    QCOMPARE(change.isValid() ? change.toString(u"yyyy-MM-dd HH:mm"_s) : QString(), next);
}

void TestLvFlow::scheduleProperty()
{
    // Random weekly flows, recomputed at every minute of two weeks, against a direct reading of
    // their periods in minutes of the week (Sunday 00:00 is 0). No daylight-saving change lies
    // within three weeks of the start: the changes have their rows in the table above.
    constexpr int Week = 7 * 1440;
    struct Period
    {
        // Bit 0 is Sunday, in the order of the stored repeat list.
        QBitArray days{7};
        int start = 0;
        int length = 0; // minutes, less than a day
    };
    // A fixed seed repeats the same flows in every run. The seed, the round and the minute in the
    // failure text are enough to find a failing case again.
    const quint32 seed = 81;
    QRandomGenerator random(seed);
    for (int round = 0; round < 3; ++round) {
        // The upper limit of bounded() is excluded, so there are two to five flows; likewise one
        // to three periods are wanted for a flow.
        QList<QList<Period>> flows(random.bounded(2, 6));
        QVariantList stored;
        for (qsizetype k = 0; k < flows.size(); ++k) {
            // One bit for each minute of the week that earlier periods of this flow occupy.
            // Periods of one flow may not overlap here, so at most one of them runs at a time and
            // its end is the flow's end; different flows may overlap.
            QBitArray used(Week);
            const int wanted = random.bounded(1, 4);
            // The limit on attempts ends the search when the week is too full, so a flow can have
            // fewer periods than wanted. The first attempt succeeds, so it has at least one.
            for (int attempt = 0; attempt < 50 && flows[k].size() < wanted; ++attempt) {
                Period period;
                period.start = random.bounded(1440);
                period.length = random.bounded(1, 721);
                for (int d = 0; d < 7; ++d)
                    period.days.setBit(d, random.bounded(3) == 0);
                // A period without any day would be a one-off, which the weekly calculation below
                // does not cover.
                if (period.days.count(true) == 0)
                    period.days.setBit(random.bounded(7));
                bool overlaps = false;
                for (int d = 0; d < 7 && !overlaps; ++d) {
                    // The remainder carries Saturday night into Sunday: day 6 from minute 1380
                    // reaches 8640 + 1380 + 60 = 10080 after an hour, which is minute 0 of the
                    // week.
                    for (int m = 0; period.days.testBit(d) && m < period.length && !overlaps; ++m)
                        overlaps = used.testBit((d * 1440 + period.start + m) % Week);
                }
                if (overlaps)
                    continue;
                // Minutes are marked only after the whole period has passed the check, so a
                // rejected attempt leaves no trace.
                for (int d = 0; d < 7; ++d) {
                    for (int m = 0; period.days.testBit(d) && m < period.length; ++m)
                        used.setBit((d * 1440 + period.start + m) % Week);
                }
                flows[k].append(period);
            }
            QVariantList times;
            for (const Period &period : std::as_const(flows[k])) {
                QVariantList repeat;
                for (int d = 0; d < 7; ++d)
                    repeat.append(period.days.testBit(d));
                // An end past midnight wraps to the time of the next day: 1380 + 180 = 1560 leaves
                // 120, so the period is stored as 23:00-02:00.
                times.append(periodMap(QTime(0, 0).addSecs(period.start * 60),
                    QTime(0, 0).addSecs((period.start + period.length) % 1440 * 60), repeat,
                    QDateTime()));
            }
            const QString name = QString::number(k);
            stored.append(flowMap(name, name, times));
        }

        // The start falls between 1 June and 28 August of 2024 to 2030, which keeps the run of two
        // weeks clear of the clock changes in March and October.
        const QDate first(random.bounded(2024, 2031), random.bounded(6, 9), random.bounded(1, 29));
        // Qt counts Monday as 1 and Sunday as 7. The remainder turns Sunday into 0, so a Sunday
        // stays where it is and a Saturday goes back six days.
        const QDate sunday = first.addDays(-(first.dayOfWeek() % 7));
        const QDateTime weekStart(sunday, QTime(0, 0));
        const int begin = int(sunday.daysTo(first)) * 1440 + random.bounded(1440);
        PinnedClock clock(weekStart.addSecs(qint64(begin) * 60));
        storeFlows(stored);
        m_flow->loadFlow();
        const QList<LvFlowInfo *> list = m_flow->modeList();
        QCOMPARE(list.size(), flows.size());

        for (int minute = begin; minute < begin + 2 * Week; ++minute) {
            const QDateTime now = weekStart.addSecs(qint64(minute) * 60);
            clock.set(now);
            // Each flow is recomputed at the pinned minute, since the occurrences kept from an
            // earlier minute would run out during the two weeks.
            for (LvFlowInfo *flow : list)
                m_flow->updateFlowTimeList(flow);
            const LvFlowInfo *found = m_flow->getFlowAtTime(now);
            const QDateTime change = m_flow->findNextFlowTime(now, found);

            // `minute` counts on from the Sunday before the start and passes the end of the week,
            // so it is reduced before it is split into a day and a time.
            const int ofWeek = minute % Week;
            const int day = ofWeek / 1440;
            const int time = ofWeek % 1440;
            qsizetype expected = -1;
            int runningEnd = INT_MAX;
            // Stops at the first flow with a running period, because the earlier flow in the list
            // has precedence.
            for (qsizetype k = 0; k < flows.size() && expected < 0; ++k) {
                for (const Period &period : std::as_const(flows[k])) {
                    const int end = period.start + period.length;
                    // Covers a period that began today. Its end may lie beyond 1440, which is no
                    // obstacle, as `time` is then below it for the rest of the day.
                    if (period.days.testBit(day) && period.start <= time && time < end) {
                        runningEnd = minute + end - time;
                    } else if (period.days.testBit((day + 6) % 7) && time < end - 1440) {
                        // The period began yesterday and runs past midnight. With start 1380 and
                        // length 180 the end is 1560; at 00:30 that leaves 1560 - 1440 - 30 = 90
                        // minutes, until 02:00.
                        runningEnd = minute + end - 1440 - time;
                    } else {
                        continue;
                    }
                    expected = k;
                    break;
                }
            }
            int nextStart = INT_MAX;
            for (qsizetype k = 0; k < flows.size(); ++k) {
                for (const Period &period : std::as_const(flows[k])) {
                    // Starts of the flow in force are left out, just as findNextFlowTime() leaves
                    // out those of its current flow.
                    for (int d = 0; d < 7 && k != expected; ++d) {
                        if (period.days.testBit(d)) {
                            // The remainder of a negative number is negative in C++, hence the
                            // added week. On Monday at 10:00 (2040) a start on Monday at 09:00
                            // (1980) gives -60 and so 10020 minutes ahead; a start at this very
                            // minute gives 0.
                            const int ahead
                                = ((d * 1440 + period.start - ofWeek) % Week + Week) % Week;
                            nextStart = qMin(nextStart, minute + ahead);
                        }
                    }
                }
            }
            // INT_MAX in both means that nothing runs and nothing is to start, for which the
            // module answers with an invalid date-time.
            const int nextChange = qMin(nextStart, runningEnd);
            const QDateTime expectedChange
                = nextChange == INT_MAX ? QDateTime() : weekStart.addSecs(qint64(nextChange) * 60);
            // The flows were stored in the order of their numbers and none is dropped, so a
            // position in the list can be compared with the expected flow number.
            const qsizetype got = found ? list.indexOf(found) : -1;
            if (got != expected || change != expectedChange) {
                QFAIL(qPrintable(
                    u"seed %1 round %2 at %3: in force %4, expected %5; next %6, "
                    "expected %7"_s.arg(seed)
                        .arg(round)
                        .arg(now.toString(Qt::ISODate))
                        .arg(got)
                        .arg(expected)
                        .arg(change.toString(Qt::ISODate), expectedChange.toString(Qt::ISODate))));
            }
        }
    }
}

void TestLvFlow::firstStart()
{
    QSignalSpy listChanged(m_flow, &LvFlow::modeListChanged);
    m_flow->loadSettings();

    const QStringList names{u"Focus Max"_s, u"Work"_s, u"True Color"_s, u"Game"_s, u"Movie"_s};
    QCOMPARE(m_flow->defaultFlowNames(), names);
    // One signal for each default flow, as they are added one by one.
    QCOMPARE(listChanged.count(), 5);
    const QVariantList stored = storedValue(StoredFlowList).toList();
    QCOMPARE(stored.size(), 5);
    const QRegularExpression uuid(u"^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"_s);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const LvFlowInfo *flow = m_flow->modeList().at(i);
        QCOMPARE(flow->name(), names.at(i));
        QVERIFY2(uuid.match(flow->id()).hasMatch(), qPrintable(flow->id()));
        QVERIFY(flow->flowTimePeriodList().isEmpty());
        // The ids are generated, so they have to be in the file: a later run must find the same
        // flows under the same ids.
        QCOMPARE(stored.at(i).toMap().value(u"id"_s).toString(), flow->id());
        QCOMPARE(stored.at(i).toMap().value(u"name"_s).toString(), names.at(i));
    }
    // A name in use adds nothing.
    m_flow->appendFlowName(u"Work"_s);
    QCOMPARE(m_flow->modeList().size(), 5);
    QCOMPARE(listChanged.count(), 5);

    // The defaults are ordinary flows: removed, they stay away while one flow is left, and come
    // back only once the stored list is empty.
    const QString first = m_flow->modeList().constFirst()->id();
    // The list closes up after each removal, so index 1 is a different flow each time and "Focus
    // Max" at index 0 is left.
    for (int i = 1; i < 5; ++i)
        m_flow->removeFlow(m_flow->modeList().at(1)->id());
    // A new module on the same settings stands for the next start of the program. The stored list
    // has one flow, so no defaults are added and the id is unchanged.
    makeModule(true);
    m_flow->loadSettings();
    QCOMPARE(describe(*m_flow), QStringList{first + u"|Focus Max:"_s});
    m_flow->removeFlow(first);
    QVERIFY(m_flow->modeList().isEmpty());
    QCOMPARE(storedValue(StoredFlowList).toList(), QVariantList());
    makeModule(true);
    m_flow->loadSettings();
    QCOMPARE(m_flow->modeList().size(), 5);
    QVERIFY(!flowNamed(*m_flow, u"Focus Max"_s)->id().isEmpty());
    QVERIFY(flowNamed(*m_flow, u"Focus Max"_s)->id() != first);
}

void TestLvFlow::byHand_data()
{
    // Flows "A" (Mondays 09:00-17:00) and "B" (Tuesdays 09:00-10:00), loaded on Monday 2024-03-04
    // at `start` with flows switched on and started. Steps: "manual X" chooses X by hand and
    // carries it out, "clear" clears the active flow, "at T" moves the clock ("HH:mm" that Monday,
    // or "yyyy-MM-dd HH:mm") and runs the schedule as the trigger does, "on"/"off" switch, "remove
    // X" removes a flow (Z: an unknown id). `active` is the active flow after each step ("-":
    // none).
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("active");
    QTest::addColumn<int>("changes");

    QTest::newRow("start in A's hours: A") << u"10:00"_s << QStringList{} << QString() << 0;
    // When no flow is in force the schedule falls back to the manual flow. At 17:00 that is B,
    // which is already active, so the second step announces no change.
    QTest::newRow("B chosen by hand while A is in force: B at once, and B stays after A's end")
        << u"10:00"_s << QStringList{u"manual B"_s, u"at 17:00"_s} << u"B B"_s << 1;
    QTest::newRow("by hand lasts until the next change: the flow then in force wins")
        << u"08:00"_s << QStringList{u"manual B"_s, u"at 09:00"_s, u"at 17:00"_s} << u"B A B"_s
        << 3;
    // At 17:00 the manual flow is the empty record, so nothing comes into force until B's own
    // start on Tuesday.
    QTest::newRow("clear while the scheduled flow is active: none until the next change")
        << u"10:00"_s << QStringList{u"clear"_s, u"at 17:00"_s, u"at 2024-03-05 09:00"_s}
        << u"- - B"_s << 2;
    QTest::newRow("clear while a hand-chosen flow is active: the flow in force")
        << u"10:00"_s << QStringList{u"manual B"_s, u"clear"_s} << u"B A"_s << 2;
    QTest::newRow("clear while a hand-chosen flow is active outside every flow: none")
        << u"18:00"_s << QStringList{u"manual B"_s, u"clear"_s} << u"B -"_s << 2;
    // The active flow reads A after both steps, and yet two changes are announced: the count is
    // one of signals, not of different flows seen.
    QTest::newRow("off keeps the active flow; on carries out the flow in force again")
        << u"10:00"_s << QStringList{u"off"_s, u"on"_s} << u"A A"_s << 2;
    QTest::newRow("removing the active flow runs the schedule: the manual flow")
        << u"10:00"_s << QStringList{u"remove A"_s} << u"-"_s << 1;
    QTest::newRow("removing the hand-chosen active flow: the flow in force")
        << u"10:00"_s << QStringList{u"manual B"_s, u"remove B"_s} << u"B A"_s << 2;
    QTest::newRow("removing an unknown id: nothing")
        << u"10:00"_s << QStringList{u"remove Z"_s} << u"A"_s << 0;
}

void TestLvFlow::byHand()
{
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, active);
    QFETCH(int, changes);

    // Five characters are a bare "HH:mm" and get the Monday's date put in front; longer text is a
    // full date and time.
    const auto moment
        = [](const QString &text) { return at(text.size() > 5 ? text : u"2024-03-04 "_s + text); };
    PinnedClock clock(moment(start));
    storeFlows(QVariantList{scriptedFlow(u"A: Mon 09:00-17:00"_s, moment(start)),
        scriptedFlow(u"B: Tue 09:00-10:00"_s, moment(start))});
    m_flow->setModuleSetting(u"state"_s, true);
    m_flow->loadSettings();
    m_flow->initialFlow();
    const auto name
        = [](const LvFlowInfo *flow) { return flow->name().isEmpty() ? u"-"_s : flow->name(); };
    const LvFlowInfo *inForce = m_flow->getFlowAtTime(moment(start));
    // The module uses its empty record where getFlowAtTime() returns null, so the null has to be
    // translated before the comparison.
    QCOMPARE(m_flow->activeFlow(), inForce ? inForce : m_flow->emptyFlow());

    QSignalSpy listChanged(m_flow, &LvFlow::modeListChanged);
    // Set up after the start, so that bringing the first flow into force does not add to the
    // expected number of changes.
    QSignalSpy activeChanged(m_flow, &LvFlow::activeFlowChanged);
    const QVariant storedBefore = storedValue(StoredFlowList);
    QStringList seen;
    for (const QString &step : std::as_const(steps)) {
        // Takes everything after the first space, so that "at 2024-03-05 09:00" keeps both its
        // date and its time.
        const QString argument = step.section(u' ', 1);
        if (step.startsWith(u"manual"_s)) {
            m_flow->setManualFlow(flowNamed(*m_flow, argument));
            m_flow->executeManualFlow();
        } else if (step == u"clear"_s) {
            m_flow->clearActiveFlow();
        } else if (step.startsWith(u"at"_s)) {
            clock.set(moment(argument));
            m_flow->executeSchedule();
        } else if (step == u"on"_s || step == u"off"_s) {
            m_flow->setState(step == u"on"_s);
        } else if (step.startsWith(u"remove"_s)) {
            const LvFlowInfo *flow = flowNamed(*m_flow, argument);
            const QPointer<const LvFlowInfo> removed(flow);
            // A step that names no loaded flow finds null and uses an id that belongs to none.
            m_flow->removeFlow(flow ? flow->id() : u"Z-9"_s);
            // The schedule ran while the record still existed; it goes later.
            QVERIFY(!flow || removed);
            QVERIFY(!flow || !m_flow->modeList().contains(flow));
        }
        seen << name(m_flow->activeFlow());
    }
    QCOMPARE(seen.join(u' '), active);
    QCOMPARE(activeChanged.count(), changes);
    if (steps == QStringList{u"remove Z"_s}) {
        QCOMPARE(listChanged.count(), 0);
        QCOMPARE(activeChanged.count(), 0);
        QCOMPARE(storedValue(StoredFlowList), storedBefore);
    }
    // Whatever the steps did, no reference may be left on a record that is no longer in the list.
    for (const LvFlowInfo *flow : {m_flow->activeFlow(), m_flow->manualFlow(), m_flow->nextFlow()})
        QVERIFY(flow == m_flow->emptyFlow() || m_flow->modeList().contains(flow));
}

void TestLvFlow::initialNotify_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("state");
    QTest::addColumn<bool>("raised");

    QTest::newRow("a flow in force: raised once") << u"10:00"_s << true << true << true;
    QTest::newRow("no flow in force: not raised") << u"18:00"_s << true << true << false;
    QTest::newRow("notices off: not raised") << u"10:00"_s << false << true << false;
    QTest::newRow("flows off: not raised") << u"10:00"_s << true << false << false;
}

// The notice needs three things at once: flows switched on, notices switched on and a flow in
// force. The first row has them all and each other row takes one away.
void TestLvFlow::initialNotify()
{
    QFETCH(QString, now);
    QFETCH(bool, notify);
    QFETCH(bool, state);
    QFETCH(bool, raised);

    PinnedClock clock(at(u"2024-03-04 "_s + now));
    storeFlows(QVariantList{scriptedFlow(u"A: Mon 09:00-17:00"_s, at(u"2024-03-04 08:00"_s))});
    m_flow->setModuleSetting(u"state"_s, state);
    m_flow->setModuleSetting(u"notify"_s, notify);
    m_flow->loadSettings();
    QSignalSpy spy(m_flow, &LvFlow::initialNotifyChanged);

    m_flow->initialFlow();
    QCOMPARE(m_flow->initialNotify(), raised);
    QCOMPARE(spy.count(), raised ? 1 : 0);
    // The widget takes the notice; a later re-sync of the monitor starts flows again, silently.
    m_flow->setInitialNotify(false);
    m_flow->initialFlow();
    QVERIFY(!m_flow->initialNotify());
}

void TestLvFlow::shadowedFlowComesBack()
{
    // "A" and "B" share Monday 09:00-17:00; A comes first and shadows B. A week later A goes:
    // B comes into force on the Monday after.
    PinnedClock clock(at(u"2024-03-04 10:00"_s));
    storeFlows(QVariantList{scriptedFlow(u"A: Mon 09:00-17:00"_s, at(u"2024-03-04 08:00"_s)),
        scriptedFlow(u"B: Mon 09:00-17:00"_s, at(u"2024-03-04 08:00"_s))});
    m_flow->setModuleSetting(u"state"_s, true);
    m_flow->loadSettings();
    m_flow->initialFlow();
    LvFlowInfo *b = flowNamed(*m_flow, u"B"_s);
    QCOMPARE(m_flow->activeFlow()->name(), u"A"_s);
    // The schedule is run at A's end, its next start and its next end. A covers the same hours, so
    // B does not come into force at any of them.
    for (const QString &trigger :
        {u"2024-03-04 17:00"_s, u"2024-03-11 09:00"_s, u"2024-03-11 17:00"_s}) {
        clock.set(at(trigger));
        m_flow->executeSchedule();
    }
    clock.set(at(u"2024-03-12 10:00"_s));
    m_flow->removeFlow(flowNamed(*m_flow, u"A"_s)->id());
    QCOMPARE(m_flow->activeFlow(), m_flow->emptyFlow());

    // The trigger armed for A's next start.
    clock.set(at(u"2024-03-18 09:00"_s));
    m_flow->executeSchedule();
    // The occurrence B had when it was loaded, on 03-04, is long over. B can be found on 03-18
    // only if its occurrences are computed anew although it has not been active.
    QCOMPARE(m_flow->activeFlow(), b);
    QCOMPARE(occurrenceText(*m_flow, b), u"B: 03-18 09:00+8h"_s);
}

void TestLvFlow::editsRunTheSchedule()
{
    // A period added to a flow brings it into force at once, and the list is saved.
    PinnedClock clock(at(u"2024-03-04 10:00"_s));
    storeFlows(QVariantList{scriptedFlow(u"A: Tue 09:00-17:00"_s, at(u"2024-03-04 08:00"_s))});
    m_flow->setModuleSetting(u"state"_s, true);
    m_flow->loadSettings();
    m_flow->initialFlow();
    QCOMPARE(m_flow->activeFlow(), m_flow->emptyFlow());
    LvFlowInfo *a = m_flow->modeList().constFirst();
    // The next flow is set even though none is active, here for A's start on Tuesday.
    QCOMPARE(m_flow->nextFlow(), a);

    a->appendFlowTimePeriodList(QTime(9, 0), QTime(11, 0), days(u"0100000"_s));
    QCOMPARE(m_flow->activeFlow(), a);
    QCOMPARE(
        storedValue(StoredFlowList).toList().constFirst().toMap().value(u"times"_s).toList().size(),
        2);
    // Renamed: saved, announced.
    QSignalSpy listChanged(m_flow, &LvFlow::modeListChanged);
    m_flow->replaceFlow(a->id(), u"Office"_s);
    QCOMPARE(listChanged.count(), 1);
    QCOMPARE(storedValue(StoredFlowList).toList().constFirst().toMap().value(u"name"_s),
        QVariant(u"Office"_s));
}

// The module's own flow action opens the flow's applications, one after the other, 500 ms apart;
// this desktop opens none, and each path ends in the warning without stopping the next.
void TestLvFlow::applicationPaths()
{
    LogCapture log(QtWarningMsg);
    // Atomic, so that the delay handler may run on another thread while this one polls the
    // counters.
    std::atomic_int pauses{0};
    std::atomic<qint64> pausedMs{0};
    LvFlow::setDelay([&pauses, &pausedMs](qint64 ms) {
        // The sum is raised before the count, so once the test sees two pauses, both lengths are
        // included in it. The handler does not wait, which spares the test the real delay.
        pausedMs += ms;
        ++pauses;
    });
    PinnedClock clock(at(u"2024-03-04 10:00"_s));
    storeFlows(QVariantList{scriptedFlow(u"A: Mon 09:00-17:00"_s, at(u"2024-03-04 08:00"_s))});
    m_flow->loadSettings();
    const QString id = m_flow->modeList().constFirst()->id();
    // The second path holds a space, a semicolon and a command. It has to be taken as one path; if
    // a shell interpreted it, the file that is looked for at the end would be created.
    const QStringList paths{u"/usr/bin/gedit"_s, u"a b; touch /tmp/lv-flow-injected"_s};
    m_flow->registerFlowAction(true, id, {{u"activateAppPathList"_s, paths}});
    QCOMPARE(m_model->flowActions(id).size(), 1);
    QCOMPARE(m_model->flowActions(id).constFirst()->title(), LvActionInterface::Flow);

    // Off: nothing opened.
    m_flow->initialFlow();
    m_flow->setActivateAppPathList(paths);
    QCOMPARE(m_flow->activateAppPathList(), paths);

    // Switching on brings A into force, as it is 10:00 on its Monday, and with it the action
    // registered under its id.
    m_flow->setState(true);
    QCOMPARE(m_flow->activeFlow()->id(), id);
    const auto flowWarnings = [&log] { return log.messages().filter(u"[LvFlow]"_s); };
    // A pause follows the last path too, so two paths make two pauses of 500 ms and a total of
    // 1000. The time limit only bounds the wait when something fails.
    QTRY_COMPARE_WITH_TIMEOUT(pauses.load(), 2, 30000);
    QCOMPARE(flowWarnings(),
        (QStringList{u"[LvFlow] fail active app path: /usr/bin/gedit"_s,
            u"[LvFlow] fail active app path: a b; touch /tmp/lv-flow-injected"_s}));
    QCOMPARE(pausedMs.load(), 1000);
    QVERIFY(!QFile::exists(u"/tmp/lv-flow-injected"_s));
}

QTEST_MAIN(TestLvFlow)
#include "tst_lvflow.moc"
