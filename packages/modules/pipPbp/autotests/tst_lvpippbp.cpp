/*
 * Tests the multi-picture module against a simulated monitor, comparing what it sends and reads,
 * shows, stores, signals and reports. Settings are stored first, then makeRig() builds the model
 * and module, which load them; the monitor is put into a state, one operation runs, and the
 * results are compared. Most tests are table driven, with rows written in a small step language
 * that setMonitor() and setters() interpret. Throughout the rows 15, 17 and 19 are DisplayPort,
 * HDMI and USB-C, and 0x80 holds corner * 256 + size. The simulators and the event list are shared
 * by the test functions and reset before each row.
 */
#include "lvpippbp.h"

#include "eyecaretesting.h"
#include "logcapture.h"
#include "lvinputsource.h"

#include <QMetaProperty>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <utility>

using Rig = EyeCareRig<LvPipPbp>;
using Mode = LvPipPbp::PIPPBPMode;

namespace {

// The key under which the simulators hold this monitor; info() and monitor() both take it, so
// settings paths and simulated codes belong to the same display.
const QString kx57pw = QStringLiteral("DP-5");
// PIP, every PBP layout with four windows, PBP audio; no swap.
const QString pbp4Ext = QStringLiteral("pbp4_audio_ext.xml");
// Offers the swap but no layout, so the module must neither load, re-read nor write anything with
// it.
const QString noLayoutExt = QStringLiteral("no_layout_ext.xml");
// PIP is off here, which makes PBP the default layout.
const QString pbpFirstExt = QStringLiteral("pbp_first_ext.xml");

// KX57PW with the input module made first, given `ext` (a fixture; empty: the model's own).
std::unique_ptr<Rig> makeRig(const SimMonitors &sims, const QString &ext = QString())
{
    // The inner new is an argument of the outer one, so the input source exists before the
    // LvPipPbp constructor runs. The module translates source names to input codes, for example
    // HDMI to 17.
    return std::make_unique<Rig>(sims, kx57pw, ext.isEmpty() ? QByteArray() : fixture(ext),
        [](LvMonitorModel *model) { return new LvPipPbp(model, new LvInputSource(model)); });
}

// The same path serves for storing and for comparing, and it must match the one the module uses
// itself: model name, serial number, "PipPbp", key. If the two drifted apart, rows that expect
// "none stored" would still pass.
QString settingPath(const SimMonitors &sims, const QString &key)
{
    const MonitorInfoPtr info = sims.info(kx57pw);
    return QStringLiteral("%1/%2/PipPbp/%3").arg(info->modelName(), info->serialNumber(), key);
}

// Settings of section "PipPbp" stored before the module loads them.
void store(const SimMonitors &sims, const QVariantMap &values)
{
    // Call this before makeRig(), because the module reads its settings while it is being made. A
    // later call has no effect on the module until loadSettings() is called, as
    // updateSettingEvent() does. Keys that are not in the map keep what was stored before.
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(settingPath(sims, it.key()), it.value());
}

// A value as the test compares it: lists as lists, everything else as its text.
QVariant comparable(const QVariant &value)
{
    // A missing value gets a text of its own, so that a setting that was never stored differs from
    // one stored as an empty text. The row with an unlisted source expects "" while the refused
    // switch-on expects none.
    if (!value.isValid())
        return QStringLiteral("-");
    // Without this a list would go through toString(), which gives an empty text for a list of
    // three, and two different lists would compare equal.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    // An enumeration's toString() can give the key's name, while the rows hold plain numbers. By
    // its number, PIPLarge becomes "2" and equals the expected 2.
    if (value.metaType().flags() & QMetaType::IsEnumeration)
        return QString::number(value.toInt());
    // Numbers and truth values may come back from the settings as texts, so both sides are reduced
    // to text: true and "true" are equal, as are 2 and "2".
    return value.toString();
}

// Used for failure messages only. A list is shown in brackets, so three empty names appear as
// "(,,)" and remain distinct from an empty text; a missing value appears as "-".
QString text(const QVariant &value)
{
    const QVariant shown = comparable(value);
    return shown.typeId() == QMetaType::QStringList ? u'(' + shown.toStringList().join(u',') + u')'
                                                    : shown.toString();
}

// Each entry of `expected` against what `actual` gives for its name.
void compareEach(const QString &what, const QVariantMap &expected,
    const std::function<QVariant(const QString &)> &actual)
{
    // Only the names in `expected` are looked at, so an empty map checks nothing and a row lists
    // just what matters to it.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant value = actual(it.key());
        if (comparable(value) != comparable(it.value())) {
            // QFAIL marks the test as failed and leaves this helper at the first mismatch, but the
            // calling test function goes on with its next check. One cause can therefore show up
            // as several failures.
            QFAIL(qPrintable(QStringLiteral("%1 %2: %3, expected %4")
                                 .arg(what, it.key(), text(value), text(it.value()))));
        }
    }
}

// Every setting of `expected` as stored; an invalid value: none stored.
void compareSettings(const SimMonitors &sims, const QVariantMap &expected)
{
    // A new QSettings object sees what other objects in the process have set for the same
    // application, so no sync() is needed between the module's store and this read.
    const QSettings settings;
    compareEach(QStringLiteral("setting"), expected,
        [&](const QString &key) { return settings.value(settingPath(sims, key)); });
}

// Every property of `expected` as the module (or, "eco", the model's eco-locking pause) shows it.
void compareProperties(const Rig &r, const QVariantMap &expected)
{
    // "eco" is no property of the module; it is the model's pause of eco locking, which follows
    // the module's state. An unknown property name gives an invalid value and so compares as "-",
    // which fails unless the row expects none.
    compareEach(QStringLiteral("property"), expected, [&r](const QString &key) {
        return key == QLatin1String("eco") ? QVariant(r.model->ecoLockingPaused())
                                           : r.module->property(key.toLatin1().constData());
    });
}

// The wire with the values read left out: "r7d wa5=512 r7e".
QString accesses(const QString &wire)
{
    // Only reads start with "r", so the values written stay in the text: "r7d=5 wa5=512 r7e=17"
    // becomes "r7d wa5=512 r7e". A refused write, "w7d!", is left alone too.
    static const QRegularExpression readValue(QStringLiteral("(r[0-9a-f]{2})=\\S+"));
    return QString(wire).replace(readValue, QStringLiteral("\\1"));
}

// The monitor as its own buttons leave it: "7d=5" a code's value, "7e@1024=17" the source of a
// sub-window, "7e@1024!" the next read of that sub-window's source fails, "7d!" the next read of
// the code fails.
void setMonitor(SimMonitor *sim, const QStringList &steps)
{
    for (const QString &step : steps) {
        // The target is the part before "=" without the "!": "7e@1024!" gives code 0x7E and window
        // 1024. A step without "@" yields an empty window text, hence 0, which selects one of the
        // plain branches below.
        const QString target = step.section(u'=', 0, 0).remove(u'!');
        const int code = target.section(u'@', 0, 0).toInt(nullptr, 16);
        const int window = target.section(u'@', 1, 1).toInt();
        // This case has to come before the plain "!" case, which would fail the next 0x7E read
        // whatever window is selected, and that is the read of window 512.
        if (step.endsWith(u'!') && window) {
            // The failure is armed at the moment the module selects the window, so the reads of
            // the windows before it succeed. The hook always arms 0x7E, and it stays in place:
            // every later selection of this window arms another failure.
            sim->setAccessHook(0xA5, [sim, window](bool write, int value, bool) {
                if (write && value == window)
                    sim->failNext(0x7E, false, 1);
            });
        } else if (step.endsWith(u'!')) {
            sim->failNext(code, false, 1);
        } else if (window) {
            // The source belongs to the window selected in 0xA5 at that moment, so the selection
            // comes first. It is put back to 0 afterwards, so that the monitor does not start the
            // test with a window left selected.
            sim->setValue(0xA5, window);
            sim->setValue(code, step.section(u'=', 1).toInt());
            sim->setValue(0xA5, 0);
        } else {
            sim->setValue(code, step.section(u'=', 1).toInt());
        }
    }
}

// The module's own signals in the order emitted, from any thread.
class SignalRecorder
{
public:
    // The recorder must not outlive the module's use of it: the connected lambda holds a plain
    // pointer to the recorder. Create it after the rig and after any set-up whose signals should
    // not be counted.
    explicit SignalRecorder(LvPipPbp *module)
    {
        // A variable called `signals` compiles only with Qt's lower-case keyword macros turned
        // off, which is why the class below says Q_SLOTS. A signal that is missing from this table
        // goes unnoticed, so a new signal of the module needs an entry here.
        const std::pair<const char *, void (LvPipPbp::*)()> signals[] = {
            {"isPbpModeChanged", &LvPipPbp::isPbpModeChanged},
            {"stateAboutToBeChanged", &LvPipPbp::stateAboutToBeChanged},
            {"stateChanged", &LvPipPbp::stateChanged},
            {"modeAboutToBeChanged", &LvPipPbp::modeAboutToBeChanged},
            {"modeChanged", &LvPipPbp::modeChanged},
            {"pipSourceChanged", &LvPipPbp::pipSourceChanged},
            {"pipSizeChanged", &LvPipPbp::pipSizeChanged},
            {"pipPositionChanged", &LvPipPbp::pipPositionChanged},
            {"pbpSourceChanged", &LvPipPbp::pbpSourceChanged},
            {"pbp5_9SourceChanged", &LvPipPbp::pbp5_9SourceChanged},
            {"pbp3_1SourceChanged", &LvPipPbp::pbp3_1SourceChanged},
            {"pbp2_1SourceChanged", &LvPipPbp::pbp2_1SourceChanged},
            {"pbp4SourceListChanged", &LvPipPbp::pbp4SourceListChanged},
            {"pbpAudioSourceChanged", &LvPipPbp::pbpAudioSourceChanged},
            {"swapped", &LvPipPbp::swapped},
        };
        for (const auto &[name, signal] : signals) {
            // The direct connection records the name in the emitting thread at the moment of
            // emission. A queued one would wait for an event loop and could deliver after take(),
            // losing both signals and their order.
            m_connections << QObject::connect(
                module, signal, module,
                [this, name = QString::fromLatin1(name)] {
                    QMutexLocker lock(&m_mutex);
                    m_names << name;
                },
                Qt::DirectConnection);
        }
    }
    ~SignalRecorder()
    {
        // The context object of the connections is the module, which lives longer than the
        // recorder in these tests. Without the disconnect, a signal during the module's tear-down
        // would write into a destroyed list.
        for (const QMetaObject::Connection &connection : std::as_const(m_connections))
            QObject::disconnect(connection);
    }
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        // Taking the names also clears them, so a second take() gives only what was emitted since.
        return std::exchange(m_names, {});
    }

private:
    QList<QMetaObject::Connection> m_connections;
    QMutex m_mutex;
    QStringList m_names;
};

// A table cell's value: a number, a truth value, a text, a list of texts or none.
struct Cell
{
    // The constructors are implicit on purpose, so a row can write {"mode", 2} next to {"state",
    // true}.
    Cell(int value) : value(value) { }
    Cell(bool value) : value(value) { }
    // Without this overload a text literal would turn into a bool, since a pointer converts to
    // bool before any class conversion is tried, and {"pbpSource", "HDMI"} would hold true.
    Cell(const char *text) : value(QString::fromUtf8(text)) { }
    Cell(const QStringList &list) : value(list) { }
    // Takes values that are already variants, above all the invalid one, by which a row says that
    // no setting is stored.
    Cell(const QVariant &other) : value(other) { }
    QVariant value;
};

// The result is sorted by key, so the order of the items in a row has no meaning, neither for
// storing nor for comparing. If a key is given twice, the later one counts.
QVariantMap vars(std::initializer_list<std::pair<const char *, Cell>> items)
{
    QVariantMap out;
    for (const auto &[key, cell] : items)
        out.insert(QString::fromLatin1(key), cell.value);
    return out;
}

// Empty parts are skipped, so an empty text gives an empty list and not a list with one empty
// name. Rows that break a long text over two literals need the space at the end of the first.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// The multi-picture module on the series' simulated KX57PW (window-addressed 0x7E): its VCP
// traffic from the channel's trace, the settings of section "PipPbp", the events off the
// analytics hub.
class TestLvPipPbp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Qt Test runs the slots in this order and calls each one once for every row of the slot with
    // the same name plus "_data". A failed row does not stop the rows after it.
    void schema_data();
    void schema();
    void syncTraffic_data();
    void syncTraffic();
    void sync_data();
    void sync();
    void abort_data();
    void abort();
    void setters_data();
    void setters();
    void pbp4SourceList();
    void applyValues_data();
    void applyValues();
    void loadSettings_data();
    void loadSettings();
    void parametersStrings_data();
    void parametersStrings();
    void updateSettingEvent_data();
    void updateSettingEvent();
    void seriesModel();

private:
    // Null until init() has run; the tests dereference it without a check.
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvPipPbp::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, so none of them runs on a
    // half-prepared environment.
    QVERIFY(startEyeCareTest(QStringLiteral("LvPipPbpTest"), m_analytics));
}

void TestLvPipPbp::init()
{
    // Runs before every row, not only once per function, so rows may store settings and change the
    // monitor without undoing it.
    resetEyeCareTest(m_sims, m_analytics);
}

void TestLvPipPbp::schema_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<int>("mode");

    QTest::newRow("KX57PW: PIP, PBP, 3:1, 2:1 and the swap; PIP first")
        << QString()
        << strings({"pipEnable", "pbpEnable", "pbp3_1Enable", "pbp2_1Enable", "swapPipPbpEnable",
               "atLeastOnePbpEnable"})
        << int(LvPipPbp::PIP);
    QTest::newRow("every layout and the PBP audio")
        << pbp4Ext
        << strings({"pipEnable", "pbpEnable", "pbp5_9Enable", "pbp4Enable", "pbp3_1Enable",
               "pbp2_1Enable", "pbpAudioSourceEnable", "atLeastOnePbpEnable"})
        << int(LvPipPbp::PIP);
    // The layout picked without a stored mode follows the module's own preference: PIP if offered,
    // then PBP, and only then the others.
    QTest::newRow("PIP off: PBP comes before 2:1 whatever the rows' order")
        << pbpFirstExt
        << strings({"pbpEnable", "pbp3_1Enable", "pbp2_1Enable", "atLeastOnePbpEnable"})
        << int(LvPipPbp::PBP);
    QTest::newRow("no layout: mode stays PIP")
        << noLayoutExt << strings({"swapPipPbpEnable"}) << int(LvPipPbp::PIP);
}

void TestLvPipPbp::schema()
{
    QFETCH(QString, ext);
    QFETCH(QStringList, enabled);
    QFETCH(int, mode);

    const auto r = makeRig(*m_sims, ext);
    // The flags are gathered in the order of the loop, so the `enabled` lists of the rows must be
    // written in this same order.
    QStringList flags;
    for (const char *name : {"pipEnable", "pbpEnable", "pbp5_9Enable", "pbp4Enable", "pbp3_1Enable",
             "pbp2_1Enable", "pbpAudioSourceEnable", "swapPipPbpEnable", "atLeastOnePbpEnable"}) {
        if (r->module->property(name).toBool())
            flags << QString::fromLatin1(name);
    }
    QCOMPARE(flags, enabled);
    QCOMPARE(int(r->module->mode()), mode);
    QCOMPARE(r->module->isPbpMode(), LvPipPbp::isPbpLayout(mode));
    // Three empty names, one per addressable sub-window. The list has three entries even on a
    // model that offers no four-window layout.
    QCOMPARE(r->module->pbp4SourceList(), QStringList(3));
    // A model without a layout is never re-read.
    const bool layouts = enabled.size() > 1;
    // The number of flags stands in for "has a layout": the row without one has just the swap
    // flag, while the other rows have four or more. A new row with a single layout still has at
    // least two, its own flag and another, only if it is a PBP layout.
    QCOMPARE(r->sync(), layouts);
    QCOMPARE(r->wire().isEmpty(), !layouts);
}

// The accesses of one complete run by the layout the monitor reports, with and without the PBP
// audio row.
void TestLvPipPbp::syncTraffic_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("wire");

    // One selection and one source read serve each layout with a single sub-window; four windows
    // need the pair three times, for 512, 1024 and 2048, as the main picture is not read here.
    const QString single = QStringLiteral("r7d wa5=512 r7e");
    const QString four = QStringLiteral("r7d wa5=512 r7e wa5=1024 r7e wa5=2048 r7e");
    for (const bool audio : {false, true}) {
        // The audio read is appended only to the PBP layouts. PIP, off and the unknown code 3 have
        // the same traffic whether the model has the audio row or not.
        const QString tail = audio ? QStringLiteral(" rf5") : QString();
        // Returns a pointer because QTestData cannot be copied, hence the "*" in front of each
        // call. The suffix keeps the row names unique over the two passes of the loop.
        const auto row = [audio](const char *name) {
            return &QTest::addRow("%s%s", name, audio ? ", audio row" : "");
        };
        *row("off") << 0 << audio << "r7d";
        *row("PIP") << int(LvPipPbp::PIP) << audio << "r7d wa5=512 r7e r80";
        *row("PBP") << int(LvPipPbp::PBP) << audio << single + tail;
        *row("PBP 5:9") << int(LvPipPbp::PBP5_9) << audio << single + tail;
        *row("PBP 3:1") << int(LvPipPbp::PBP3_1) << audio << single + tail;
        *row("PBP 2:1") << int(LvPipPbp::PBP2_1) << audio << single + tail;
        *row("four windows") << int(LvPipPbp::PBP4) << audio << four + tail;
        *row("3, no layout") << 3 << audio << "r7d";
    }
}

void TestLvPipPbp::syncTraffic()
{
    QFETCH(int, layout);
    QFETCH(bool, audio);
    QFETCH(QString, wire);

    // Rows without audio use the model's own description, which offers neither 5:9 nor four
    // windows. They still expect the full walk for those codes: the traffic follows the layout the
    // monitor reports, not the layouts on offer.
    m_sims->monitor(kx57pw)->setValue(0x7D, layout);
    const auto r = makeRig(*m_sims, audio ? pbp4Ext : QString());
    QVERIFY(r->sync());
    QCOMPARE(accesses(r->wire()), wire);
}

void TestLvPipPbp::sync_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("monitor");
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<QVariantMap>("expect");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("signals");
    // An event reads "name|action|trigger|parameters". The parameters are the layout, size and
    // corner from parametersStrings(), so "pip,S,BR" is PIP, small, lower right, and a PBP layout
    // has "n/a" twice.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("line"); // a log line of the run; empty: none checked

    const QString own;
    const QStringList hdmiDpUsbc = strings({"HDMI", "DisplayPort", "USB-C"});
    // The monitor has USB-C (19) in window 512, yet HDMI is expected to stay: after a 0 the module
    // stops reading, so mode and source are kept for the next switch-on.
    QTest::newRow("0x7D = 0 while on: off, eco locking resumed, mode and source kept")
        << own << vars({{"state", true}, {"mode", 2}, {"pbpSource", "HDMI"}})
        << strings({"7d=0", "7e@512=19"}) << false
        << vars({{"state", false}, {"eco", false}, {"mode", 2}, {"pbpSource", "HDMI"}})
        << vars({{"state", false}, {"mode", 2}}) << words("stateChanged")
        << strings({"pip_pbp|off|app_sync|"}) << "[LvPipPbp] sync state changed: false";
    // The unlisted code leaves the state on and eco locking paused. Its event has an empty layout
    // name, which is why the parameters start with a comma.
    QTest::newRow("0x7D = 3 after PBP: taken as it is, no longer a PBP layout")
        << own << vars({{"state", true}, {"mode", 2}}) << strings({"7d=3"}) << false
        << vars({{"mode", 3}, {"isPbpMode", false}, {"state", true}, {"eco", true}})
        << vars({{"mode", 3}}) << words("modeChanged isPbpModeChanged")
        << strings({"pip_pbp|on_update_setting|app_sync|,n/a,n/a"})
        << "[LvPipPbp] sync mode changed: LvPipPbp::PIPPBPMode(3)";
    // The starting point of the PIP rows. On the wire it is source 19 and 2 * 256 + 0 = 512 in
    // 0x80, so a row changes one thing by departing from those two numbers.
    const QVariantMap pipTopLeft = vars(
        {{"state", true}, {"mode", 1}, {"pipSource", "USB-C"}, {"pipSize", 0}, {"pipPosition", 2}});
    // 256 is 1 * 256 + 0, corner 1 with size 0. The source still reads 19 as stored, so the corner
    // alone is signalled.
    QTest::newRow("PIP at another corner: stored, an update event")
        << own << pipTopLeft << strings({"7d=1", "7e@512=19", "80=256"}) << false
        << vars({{"pipPosition", 1}, {"pipSize", 0}}) << vars({{"pipPosition", 1}})
        << words("pipPositionChanged") << strings({"pip_pbp|on_update_setting|app_sync|pip,S,BR"})
        << "[LvPipPbp] sync pip position changed: LvPipPbp::PIPLowerRight";
    // The stored state was already on, yet a first connection reports "on" with "first_launch" and
    // not an update. Exactly one event is sent, although the corner changed as well.
    QTest::newRow("the same on a first connection: on, first launch")
        << own << pipTopLeft << strings({"7d=1", "7e@512=19", "80=256"}) << true
        << vars({{"pipPosition", 1}}) << vars({{"pipPosition", 1}}) << words("pipPositionChanged")
        << strings({"pip_pbp|on|first_launch|pip,S,BR"}) << QString();
    // 514 is 2 * 256 + 2: the corner stays 2 and the size becomes 2, large.
    QTest::newRow("PIP, another size: stored, an update event")
        << own << pipTopLeft << strings({"7d=1", "7e@512=19", "80=514"}) << false
        << vars({{"pipSize", 2}, {"pipPosition", 2}}) << vars({{"pipSize", 2}})
        << words("pipSizeChanged") << strings({"pip_pbp|on_update_setting|app_sync|pip,L,TL"})
        << "[LvPipPbp] sync pip size changed: LvPipPbp::PIPLarge";
    QTest::newRow("PIP, only the source changed: stored, no event")
        << own << pipTopLeft << strings({"7d=1", "7e@512=15", "80=512"}) << false
        << vars({{"pipSource", "DisplayPort"}}) << vars({{"pipSource", "DisplayPort"}})
        << words("pipSourceChanged") << QStringList()
        << "[LvPipPbp] sync pip source changed: \"DisplayPort\"";
    // A source that was read but is unknown replaces the old name with an empty one. That differs
    // from a failed read, which keeps the old value, as the next rows show.
    QTest::newRow("PIP, a source no listed input has: empty, stored")
        << own << pipTopLeft << strings({"7d=1", "7e@512=1", "80=512"}) << false
        << vars({{"pipSource", ""}}) << vars({{"pipSource", ""}}) << words("pipSourceChanged")
        << QStringList() << QString();
    // 258 would mean corner 1 and size 2, so a module that took the value in spite of the failed
    // read would show both changes here.
    QTest::newRow("PIP, the 0x80 read fails: size and corner kept")
        << own << pipTopLeft << strings({"7d=1", "7e@512=19", "80=258", "80!"}) << false
        << vars({{"pipSize", 0}, {"pipPosition", 2}}) << vars({{"pipPosition", 2}}) << QStringList()
        << QStringList() << QString();
    // Entry 0 belongs to window 512, entry 1 to 1024 and entry 2 to 2048. Window 1024 holds USB-C
    // (19), but its read fails, so DisplayPort stays there while both neighbours become HDMI (17).
    // The audio already reads as stored, so the list gives the only signal.
    QTest::newRow("four windows, the 1024 read fails: that entry kept, the others follow")
        << pbp4Ext
        << vars({{"state", true}, {"mode", 5},
               {"pbp4SourceList", strings({"DisplayPort", "DisplayPort", "USB-C"})},
               {"pbpAudioSource", 4}})
        << strings({"7d=5", "7e@512=17", "7e@1024=19", "7e@1024!", "7e@2048=17", "f5=4"}) << false
        << vars({{"pbp4SourceList", strings({"HDMI", "DisplayPort", "HDMI"})}})
        << vars({{"pbp4SourceList", strings({"HDMI", "DisplayPort", "HDMI"})}})
        << words("pbp4SourceListChanged") << QStringList()
        << "[LvPipPbp] sync pbp4 sources changed: QList(\"HDMI\", \"DisplayPort\", \"HDMI\")";
    // The expected order is part of the contract: stateChanged comes last, so whoever reacts to it
    // finds source, layout and audio already up to date.
    QTest::newRow("switched on at the monitor: layout, source and audio follow")
        << pbp4Ext << vars({{"state", false}, {"mode", 1}})
        << strings({"7d=2", "7e@512=17", "f5=5"}) << false
        << vars({{"state", true}, {"eco", true}, {"mode", 2}, {"pbpSource", "HDMI"},
               {"pbpAudioSource", 5}})
        << vars({{"state", true}, {"mode", 2}, {"pbpSource", "HDMI"}, {"pbpAudioSource", 5}})
        << words("pbpSourceChanged modeChanged isPbpModeChanged pbpAudioSourceChanged "
                 "stateChanged")
        << strings({"pip_pbp|on|app_sync|pbp2,n/a,n/a"})
        << "[LvPipPbp] sync pbp audio source changed: LvPipPbp::AudioSourceSubWindow";
    // Off is the default, so nothing has changed and no state is stored either; the invalid value
    // checks for that.
    QTest::newRow("first connection, off: no event")
        << own << QVariantMap() << strings({"7d=0"}) << true << vars({{"state", false}})
        << vars({{"state", QVariant()}}) << QStringList() << QStringList() << QString();
    // The monitor would report 0, so a module that took a failed read for a 0 would switch itself
    // off here.
    QTest::newRow("the 0x7D read fails: nothing")
        << own << vars({{"state", true}, {"mode", 1}}) << strings({"7d=0", "7d!"}) << false
        << vars({{"state", true}, {"eco", true}}) << vars({{"state", true}}) << QStringList()
        << QStringList() << QString();
    // Three windows are read, but the list is taken over in one go and signalled once.
    QTest::newRow("four windows: every entry as read, no event")
        << pbp4Ext << vars({{"state", true}, {"mode", 5}})
        << strings({"7d=5", "7e@512=17", "7e@1024=15", "7e@2048=19"}) << false
        << vars({{"pbp4SourceList", hdmiDpUsbc}}) << vars({{"pbp4SourceList", hdmiDpUsbc}})
        << words("pbp4SourceListChanged") << QStringList() << QString();
}

void TestLvPipPbp::sync()
{
    QFETCH(QString, ext);
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, monitor);
    QFETCH(bool, firstTime);
    QFETCH(QVariantMap, expect);
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, signals);
    QFETCH(QStringList, events);
    QFETCH(QString, line);

    store(*m_sims, stored);
    const auto r = makeRig(*m_sims, ext);
    // Loading a stored "on" already pauses eco locking, before the first access to the monitor.
    QCOMPARE(r->model->ecoLockingPaused(), r->module->state());
    // Comes after the rig is made, so that the monitor differs from what the module loaded, and
    // before the recorder, so that only the sync's own signals are recorded.
    setMonitor(r->sim, monitor);
    SignalRecorder recorder(r->module);
    LogCapture log(QtInfoMsg);
    QVERIFY(r->sync(firstTime));

    compareProperties(*r, expect);
    compareSettings(*m_sims, settings);
    QCOMPARE(recorder.take(), signals);
    QCOMPARE(takeEvents(m_analytics), events);
    QVERIFY(LogCapture::contains(QStringLiteral("[LvPipPbp] sync: \"KX57PW\"")));
    // The captured text is given along with the failure, since the expected line alone does not
    // show what was logged in its place.
    if (!line.isEmpty())
        QVERIFY2(LogCapture::contains(line), qPrintable(LogCapture::text()));
}

// A user's write queued during a batch, at the read of sub-window 1024: the batch is cut short
// and keeps what it read before, the walk's as well as the re-read that switching on queues.
void TestLvPipPbp::abort_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QStringList>("list");

    QTest::newRow("periodic: the rest dropped, the short list not kept")
        << false << "r7d wa5=512 r7e wa5=1024 r7e w80=514" << QStringList(3);
    QTest::newRow("forced after switching on: sync work, cut short the same")
        << true << "w7d=5 r7d wa5=512 r7e wa5=1024 r7e w80=514" << QStringList(3);
}

void TestLvPipPbp::abort()
{
    QFETCH(bool, forced);
    // 514 is the queued write: corner 2, the default, times 256 plus size 2. It directly follows
    // the read of window 1024, so window 2048 and the audio code are never reached.
    QFETCH(QString, wire);
    QFETCH(QStringList, list);

    store(*m_sims, vars({{"state", false}, {"mode", forced ? 5 : 1}}));
    const auto r = makeRig(*m_sims, pbp4Ext);
    // Must precede the hook, because this set-up selects window 1024 itself. The layout here is 5
    // in both rows; the periodic row has 1 stored, so its mode of 5 can only come from the read
    // before the cut.
    setMonitor(r->sim, strings({"7d=5", "7e@512=17", "7e@1024=19", "7e@2048=15", "f5=5"}));
    LvPipPbp *module = r->module;
    // The user's write is made from inside the access that selects window 1024, which places it in
    // the middle of the batch in every run, with no dependence on timing.
    r->sim->setAccessHook(0xA5, [module](bool write, int value, bool) {
        if (write && value == 1024)
            module->setPipSize(LvPipPbp::PIPLarge);
    });
    if (forced) {
        // Switching on writes the stored layout, 5, and then queues the re-read, which is the
        // batch that gets cut short.
        module->setState(true);
    } else {
        // The model's walk, which a write can abort.
        module->setSyncEnable(true);
        const int index = int(r->model->modules().indexOf(module));
        r->model->dispatch()->post(
            nullptr, QString(), [&r, index] { r->model->syncModule(index); });
    }
    // The posted task holds references to locals of this function, and the checks need the final
    // values, so the queue has to be empty before going on.
    r->settle();

    QCOMPARE(accesses(r->wire()), wire);
    // The two windows that were read are not kept either: the list is replaced only after all its
    // windows have been visited, so it never mixes a cut-short pass with older names.
    QCOMPARE(module->pbp4SourceList(), list);
    // What the batch read before the abort stands.
    QCOMPARE(module->mode(), LvPipPbp::PBP4);
    QVERIFY(module->state());
    QCOMPARE(module->pipSize(), LvPipPbp::PIPLarge);
    // The audio read comes after the windows: dropped with them.
    QCOMPARE(module->pbpAudioSource(), LvPipPbp::AudioSourceMainWindow);
}

// Each row: settings stored, the monitor's state, then steps while the monitor's queue is held:
// "name=value" sets a property as QML does, "pbp4:<window>=<source>" calls setPbp4Source,
// "refuse:7d" makes the monitor refuse the next write of 0x7D, "swap" and "forceOpen" call the
// operations. `during`: the properties before the queue ran.
void TestLvPipPbp::setters_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("monitor");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QVariantMap>("during");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QVariantMap>("expect");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("signals");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("warning");

    const QString own;
    const QVariant none;
    // The stored source and the monitor below agree (19 is USB-C, 512 is small at the upper left),
    // so the read-back after switching on changes nothing and only the state is signalled.
    const QVariantMap pipOff = vars({{"state", false}, {"mode", 1}, {"pipSource", "USB-C"}});
    const QStringList pipMonitor = strings({"7e@512=19", "80=512"});
    // The property still shows off in `during`: the new state is taken over after the monitor has
    // accepted the write, not when it is requested.
    QTest::newRow("on: the layout written, then read back")
        << own << pipOff << pipMonitor << strings({"state=1"}) << vars({{"state", false}})
        << "w7d=1 r7d wa5=512 r7e r80" << vars({{"state", true}, {"eco", true}})
        << vars({{"state", true}}) << words("stateAboutToBeChanged stateChanged")
        << strings({"pip_pbp|on|app_in_use|pip,S,TL"}) << QString();
    // Switching off has no read-back; the sub-window selection is cleared so that none remains
    // set.
    QTest::newRow("off: 0x7D, then 0xA5 cleared")
        << own << vars({{"state", true}, {"mode", 2}}) << QStringList() << strings({"state=0"})
        << vars({{"state", true}}) << "w7d=0 wa5=0" << vars({{"state", false}, {"eco", false}})
        << vars({{"state", false}}) << words("stateAboutToBeChanged stateChanged")
        << strings({"pip_pbp|off|app_in_use|"}) << QString();
    // Requests that wait for the same setting collapse into the last one: three calls give one
    // write of 0x7D and one pair of signals.
    QTest::newRow("on, off, on before the queue runs: on")
        << own << pipOff << pipMonitor << strings({"state=1", "state=0", "state=1"})
        << QVariantMap() << "w7d=1 r7d wa5=512 r7e r80" << vars({{"state", true}})
        << vars({{"state", true}}) << words("stateAboutToBeChanged stateChanged")
        << strings({"pip_pbp|on|app_in_use|pip,S,TL"}) << QString();
    // stateChanged is emitted although the value is still off, so that a switch in the user
    // interface that already moved goes back. The re-read is left out after a refused write.
    QTest::newRow("the monitor refuses 0x7D: off again, nothing stored, signalled")
        << own << vars({{"mode", 1}}) << QStringList() << strings({"refuse:7d", "state=1"})
        << QVariantMap() << "w7d!" << vars({{"state", false}, {"eco", false}})
        << vars({{"state", none}}) << words("stateAboutToBeChanged stateChanged") << QStringList()
        << "[LvPipPbp] setState failed:";
    QTest::newRow("a layout while on: written, read back")
        << own << vars({{"state", true}, {"mode", 1}, {"pbpSource", "HDMI"}})
        << strings({"7d=1", "7e@512=17"}) << strings({"mode=2"}) << vars({{"mode", 1}})
        << "w7d=2 r7d wa5=512 r7e" << vars({{"mode", 2}, {"isPbpMode", true}})
        << vars({{"mode", 2}}) << words("modeAboutToBeChanged modeChanged isPbpModeChanged")
        << QStringList() << QString();
    // The layout is remembered and reaches the monitor with the next switch-on, which writes the
    // stored mode to 0x7D.
    QTest::newRow("a layout while off: kept, not written")
        << own << vars({{"mode", 1}}) << QStringList() << strings({"mode=6"}) << QVariantMap() << ""
        << vars({{"mode", 6}}) << vars({{"mode", 6}})
        << words("modeAboutToBeChanged modeChanged isPbpModeChanged") << QStringList() << QString();
    // modeChanged makes views return to the old layout. isPbpModeChanged is missing because the
    // module never left PIP.
    QTest::newRow("a refused layout while on: the old one back")
        << own << vars({{"state", true}, {"mode", 1}}) << QStringList()
        << strings({"refuse:7d", "mode=2"}) << QVariantMap() << "w7d!"
        << vars({{"mode", 1}, {"isPbpMode", false}}) << vars({{"mode", 1}})
        << words("modeAboutToBeChanged modeChanged") << QStringList()
        << "[LvPipPbp] setPippbpMode failed:";
    QTest::newRow("PIP source: sub-window 512, then its source")
        << own << QVariantMap() << QStringList() << strings({"pipSource=HDMI"})
        << vars({{"pipSource", ""}}) << "wa5=512 w7e=17" << vars({{"pipSource", "HDMI"}})
        << vars({{"pipSource", "HDMI"}}) << words("pipSourceChanged") << QStringList() << QString();
    // Each source write selects the window again, even though 512 is still selected from the one
    // before. The unknown name is kept and stored as given; only the code sent for it is 0.
    QTest::newRow("3:1 source; a name the table lacks is 0")
        << own << QVariantMap() << QStringList()
        << strings({"pbp3_1Source=USB-C", "pbp2_1Source=SCART"}) << QVariantMap()
        << "wa5=512 w7e=19 wa5=512 w7e=0"
        << vars({{"pbp3_1Source", "USB-C"}, {"pbp2_1Source", "SCART"}})
        << vars({{"pbp3_1Source", "USB-C"}, {"pbp2_1Source", "SCART"}})
        << words("pbp3_1SourceChanged pbp2_1SourceChanged") << QStringList() << QString();
    QTest::newRow("a refused source: kept, signalled")
        << own << vars({{"pbpSource", "HDMI"}}) << QStringList()
        << strings({"refuse:7e", "pbpSource=USB-C"}) << QVariantMap() << "wa5=512 w7e!"
        << vars({{"pbpSource", "HDMI"}}) << vars({{"pbpSource", "HDMI"}})
        << words("pbpSourceChanged") << QStringList() << "[LvPipPbp] setPbpSource failed:";
    // Size and corner share one code, so changing one of them writes both: 1 * 256 + 2 = 258.
    QTest::newRow("corner with size L: corner * 256 + size")
        << own << vars({{"pipSize", 2}}) << QStringList() << strings({"pipPosition=1"})
        << QVariantMap() << "w80=258" << vars({{"pipPosition", 1}}) << vars({{"pipPosition", 1}})
        << words("pipPositionChanged") << QStringList() << QString();
    // The second call asks for S, which the property still shows while L is waiting. Dropping it
    // as "no change" would leave L to be written. The one write is 2 * 256 + 0 = 512.
    QTest::newRow("size L and back to S before the queue runs: S")
        << own << QVariantMap() << QStringList() << strings({"pipSize=2", "pipSize=0"})
        << QVariantMap() << "w80=512" << vars({{"pipSize", 0}}) << vars({{"pipSize", 0}})
        << words("pipSizeChanged") << QStringList() << QString();
    QTest::newRow("PBP audio") << own << QVariantMap() << QStringList()
                               << strings({"pbpAudioSource=5"}) << QVariantMap() << "wf5=5"
                               << vars({{"pbpAudioSource", 5}}) << vars({{"pbpAudioSource", 5}})
                               << words("pbpAudioSourceChanged") << QStringList() << QString();
    QTest::newRow("window 1024: selected, then its source")
        << own << QVariantMap() << QStringList() << strings({"pbp4:1024=HDMI"}) << QVariantMap()
        << "wa5=1024 w7e=17" << vars({{"pbp4SourceList", strings({"", "HDMI", ""})}})
        << vars({{"pbp4SourceList", strings({"", "HDMI", ""})}}) << words("pbp4SourceListChanged")
        << QStringList() << QString();
    // Unlike repeated calls for one setting, calls for different windows must not replace each
    // other. Each gives its own pair of accesses and its own signal.
    QTest::newRow("two windows in quick succession: both written")
        << own << QVariantMap() << QStringList() << strings({"pbp4:512=HDMI", "pbp4:2048=USB-C"})
        << QVariantMap() << "wa5=512 w7e=17 wa5=2048 w7e=19"
        << vars({{"pbp4SourceList", strings({"HDMI", "", "USB-C"})}})
        << vars({{"pbp4SourceList", strings({"HDMI", "", "USB-C"})}})
        << words("pbp4SourceListChanged pbp4SourceListChanged") << QStringList() << QString();
    QTest::newRow("the window's own source: nothing")
        << own << vars({{"pbp4SourceList", strings({"HDMI", "", ""})}}) << QStringList()
        << strings({"pbp4:512=HDMI"}) << QVariantMap() << ""
        << vars({{"pbp4SourceList", strings({"HDMI", "", ""})}}) << QVariantMap() << QStringList()
        << QStringList() << QString();
    // 0 selects no sub-window and 256 is not one of the list's three, so neither has an entry to
    // change; the list is not stored.
    for (const int window : {0, 256}) {
        QTest::addRow("window %d: a warning, nothing written", window)
            << own << QVariantMap() << QStringList()
            << QStringList{QStringLiteral("pbp4:%1=HDMI").arg(window)} << QVariantMap() << ""
            << vars({{"pbp4SourceList", QStringList(3)}}) << vars({{"pbp4SourceList", none}})
            << QStringList() << QStringList() << "[LvPipPbp] setPbp4Source WindowSelect error.";
    }
    const QVariantMap pbpOn = vars({{"state", true}, {"mode", 2}, {"pbpSource", "HDMI"}});
    // Input code 0x60 holds DisplayPort (15) and the sub-window HDMI (17). The module does not
    // work out the exchange itself: the new source comes from the read-back, and so swapped is
    // signalled before pbpSourceChanged.
    QTest::newRow("swap, offered and on: 0x7F = 1, swapped, read back")
        << own << pbpOn << strings({"7d=2", "60=15", "7e@512=17"}) << strings({"swap"})
        << QVariantMap() << "w7f=1 r7d wa5=512 r7e" << vars({{"pbpSource", "DisplayPort"}})
        << vars({{"pbpSource", "DisplayPort"}}) << words("swapped pbpSourceChanged")
        << QStringList() << QString();
    QTest::newRow("swap while off: nothing")
        << own << vars({{"mode", 2}}) << QStringList() << strings({"swap"}) << QVariantMap() << ""
        << QVariantMap() << QVariantMap() << QStringList() << QStringList() << QString();
    QTest::newRow("swap on a model without it: nothing")
        << pbp4Ext << pbpOn << QStringList() << strings({"swap"}) << QVariantMap() << ""
        << QVariantMap() << QVariantMap() << QStringList() << QStringList() << QString();
    // While off the mode can change at once, without traffic, so `during` already shows PBP with
    // the state still off. A single write of 0x7D then both switches on and selects the layout.
    QTest::newRow("PBP forced while off in PIP: PBP at once, then on with 0x7D = 2")
        << own << vars({{"mode", 1}, {"pbpSource", "HDMI"}}) << strings({"7d=0", "7e@512=17"})
        << strings({"forceOpen"}) << vars({{"mode", 2}, {"isPbpMode", true}, {"state", false}})
        << "w7d=2 r7d wa5=512 r7e" << vars({{"mode", 2}, {"state", true}})
        << vars({{"mode", 2}, {"state", true}})
        << words("modeAboutToBeChanged modeChanged isPbpModeChanged stateAboutToBeChanged "
                 "stateChanged")
        << strings({"pip_pbp|on|app_in_use|pbp2,n/a,n/a"}) << QString();
    // While on the layout has to pass through the monitor first, so `during` still shows PIP.
    QTest::newRow("PBP forced while on in PIP: a layout change")
        << own << vars({{"state", true}, {"mode", 1}, {"pbpSource", "HDMI"}})
        << strings({"7e@512=17"}) << strings({"forceOpen"}) << vars({{"mode", 1}})
        << "w7d=2 r7d wa5=512 r7e" << vars({{"mode", 2}}) << vars({{"mode", 2}})
        << words("modeAboutToBeChanged modeChanged isPbpModeChanged") << QStringList() << QString();
    // 3:1 is a PBP layout already, so it is kept rather than replaced by plain PBP; only the state
    // changes.
    QTest::newRow("PBP forced while off in 3:1: switched on")
        << own << vars({{"mode", 7}, {"pbp3_1Source", "HDMI"}}) << strings({"7e@512=17"})
        << strings({"forceOpen"}) << QVariantMap() << "w7d=7 r7d wa5=512 r7e"
        << vars({{"mode", 7}, {"state", true}}) << vars({{"state", true}})
        << words("stateAboutToBeChanged stateChanged")
        << strings({"pip_pbp|on|app_in_use|pbp3:1,n/a,n/a"}) << QString();
    QTest::newRow("PBP forced while on in PBP: nothing")
        << own << vars({{"state", true}, {"mode", 2}}) << QStringList() << strings({"forceOpen"})
        << QVariantMap() << "" << vars({{"mode", 2}}) << QVariantMap() << QStringList()
        << QStringList() << QString();
}

void TestLvPipPbp::setters()
{
    QFETCH(QString, ext);
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, monitor);
    QFETCH(QStringList, steps);
    QFETCH(QVariantMap, during);
    QFETCH(QString, wire);
    QFETCH(QVariantMap, expect);
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, signals);
    QFETCH(QStringList, events);
    QFETCH(QString, warning);

    store(*m_sims, stored);
    const auto r = makeRig(*m_sims, ext);
    setMonitor(r->sim, monitor);
    SignalRecorder recorder(r->module);
    // Warnings only: the count at the end looks for the module's tag, which its informational sync
    // lines carry as well.
    LogCapture log(QtWarningMsg);
    {
        // Holds the queue until the end of this block, so all steps are requested before the first
        // one runs. That is what makes the collapsing of calls and the `during` values repeatable.
        QueueGate gate(r->model->dispatch());
        for (const QString &step : std::as_const(steps)) {
            const QString name = step.section(u'=', 0, 0);
            const QString value = step.section(u'=', 1);
            if (name == QLatin1String("swap")) {
                r->module->swapPipPbp();
            } else if (name == QLatin1String("forceOpen")) {
                r->module->forceOpenPbp();
            } else if (name.startsWith(QLatin1String("refuse:"))) {
                // The digits after "refuse:" are a hexadecimal code, whereas the window after
                // "pbp4:" is decimal. The refusal is set up in step order but takes effect only
                // once the gate opens.
                r->sim->failNext(name.mid(7).toInt(nullptr, 16), true, 1);
            } else if (name.startsWith(QLatin1String("pbp4:"))) {
                r->module->setPbp4Source(LvPipPbp::WindowSelect(name.mid(5).toInt()), value);
            } else {
                // Texts that are whole numbers are passed as int, which suits the truth values and
                // enumerations; anything else goes as text. setProperty() returns false for an
                // unknown name, so a misspelt step fails here.
                bool number = false;
                const int n = value.toInt(&number);
                QVERIFY(r->module->setProperty(
                    name.toLatin1().constData(), number ? QVariant(n) : QVariant(value)));
            }
        }
        compareProperties(*r, during);
    }
    // Has to follow the gate's block, since the queue cannot empty while it is held.
    r->settle();

    QCOMPARE(accesses(r->wire()), wire);
    compareProperties(*r, expect);
    QCOMPARE(r->model->ecoLockingPaused(), r->module->state());
    compareSettings(*m_sims, settings);
    QCOMPARE(recorder.take(), signals);
    QCOMPARE(takeEvents(m_analytics), events);
    // The module's one warning of the row, if any: a refused window or a refused write.
    QCOMPARE(LogCapture::count(QStringLiteral("[LvPipPbp]")), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));
}

// The list itself: three names replace it, any other length is refused.
void TestLvPipPbp::pbp4SourceList()
{
    const auto r = makeRig(*m_sims);
    SignalRecorder recorder(r->module);
    LogCapture log(QtWarningMsg);
    const QStringList three = strings({"HDMI", "USB-C", "DisplayPort"});

    // One name too few and one list too long; each must give its own warning, which makes the two
    // counted below.
    for (const QStringList &wrong : {strings({"HDMI"}), strings({"HDMI", "HDMI", "HDMI", "DVI"})})
        r->module->setPbp4SourceList(wrong);
    QCOMPARE(LogCapture::count(
                 QStringLiteral("[LvPipPbp] setPbp4SourceList inSourceList size incorrect.")),
        2);
    QCOMPARE(r->module->pbp4SourceList(), QStringList(3));
    // The second call passes the same names and must stay silent: a single signal is expected.
    r->module->setPbp4SourceList(three);
    r->module->setPbp4SourceList(three);
    QCOMPARE(r->module->pbp4SourceList(), three);
    compareSettings(*m_sims, vars({{"pbp4SourceList", three}}));
    QCOMPARE(recorder.take(), words("pbp4SourceListChanged"));
    // Setting the whole list changes the property and the setting but sends nothing, in contrast
    // to setPbp4Source(), which writes the window's source.
    QCOMPARE(r->wire(), QString());
}

void TestLvPipPbp::applyValues_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QStringList>("signals");
    QTest::addColumn<QStringList>("events");

    const QString own;
    // The restored values are written whatever the monitor holds, without reading it first. Off
    // needs no source, size or layout, so none is sent.
    QTest::newRow("off: 0x7D, then 0xA5 cleared")
        << own << vars({{"state", false}, {"mode", 2}}) << "w7d=0 wa5=0"
        << words("stateAboutToBeChanged stateChanged") << strings({"pip_pbp|off|restore_backup|"});
    // Only the sources of the active layout are written; the stored PBP source stays out of the
    // traffic. The signals are sent although the values were already loaded, and stateChanged
    // closes the run.
    QTest::newRow("PIP: its source, then size and corner")
        << own
        << vars({{"state", true}, {"mode", 1}, {"pipSource", "HDMI"}, {"pipSize", 2},
               {"pipPosition", 1}, {"pbpSource", "USB-C"}})
        << "w7d=1 wa5=512 w7e=17 w80=258"
        << words("stateAboutToBeChanged pipSourceChanged pipSizeChanged pipPositionChanged "
                 "modeChanged isPbpModeChanged stateChanged")
        << strings({"pip_pbp|on|restore_backup|pip,L,BR"});
    QTest::newRow("PBP 3:1 writes its own source only")
        << own
        << vars({{"state", true}, {"mode", 7}, {"pbpSource", "HDMI"}, {"pbp3_1Source", "USB-C"},
               {"pipSource", "HDMI"}})
        << "w7d=7 wa5=512 w7e=19"
        << words("stateAboutToBeChanged pbp3_1SourceChanged modeChanged isPbpModeChanged "
                 "stateChanged")
        << strings({"pip_pbp|on|restore_backup|pbp3:1,n/a,n/a"});
    QTest::newRow("PBP without the audio row: no 0xF5")
        << own << vars({{"state", true}, {"mode", 2}, {"pbpSource", "HDMI"}})
        << "w7d=2 wa5=512 w7e=17"
        << words("stateAboutToBeChanged pbpSourceChanged modeChanged isPbpModeChanged "
                 "stateChanged")
        << strings({"pip_pbp|on|restore_backup|pbp2,n/a,n/a"});
    // The windows go out in list order, each selected before its source: HDMI 17 to 512, USB-C 19
    // to 1024, DisplayPort 15 to 2048.
    QTest::newRow("four windows, then the audio")
        << pbp4Ext
        << vars({{"state", true}, {"mode", 5},
               {"pbp4SourceList", strings({"HDMI", "USB-C", "DisplayPort"})},
               {"pbpAudioSource", 5}})
        << "w7d=5 wa5=512 w7e=17 wa5=1024 w7e=19 wa5=2048 w7e=15 wf5=5"
        << words("stateAboutToBeChanged pbp4SourceListChanged pbpAudioSourceChanged "
                 "modeChanged isPbpModeChanged stateChanged")
        << strings({"pip_pbp|on|restore_backup|pbp4,n/a,n/a"});
    QTest::newRow("PIP with the audio row: no 0xF5")
        << pbp4Ext << vars({{"state", true}, {"mode", 1}, {"pipSource", "USB-C"}})
        << "w7d=1 wa5=512 w7e=19 w80=512"
        << words("stateAboutToBeChanged pipSourceChanged pipSizeChanged pipPositionChanged "
                 "modeChanged isPbpModeChanged stateChanged")
        << strings({"pip_pbp|on|restore_backup|pip,S,TL"});
    // Code 3 is written as stored, but with no known layout there is no source or audio to follow,
    // although the model has the audio row.
    QTest::newRow("mode 3: the layout code only")
        << pbp4Ext << vars({{"state", true}, {"mode", 3}}) << "w7d=3"
        << words("stateAboutToBeChanged modeChanged isPbpModeChanged stateChanged")
        << strings({"pip_pbp|on|restore_backup|,n/a,n/a"});
    QTest::newRow("no layout: nothing") << noLayoutExt << vars({{"state", true}, {"mode", 2}}) << ""
                                        << QStringList() << QStringList();
}

void TestLvPipPbp::applyValues()
{
    QFETCH(QString, ext);
    QFETCH(QVariantMap, stored);
    QFETCH(QString, wire);
    QFETCH(QStringList, signals);
    QFETCH(QStringList, events);

    store(*m_sims, stored);
    const auto r = makeRig(*m_sims, ext);
    SignalRecorder recorder(r->module);
    // Runs on the monitor's queue, where its accesses belong, and waits for the end, so the
    // results can be compared directly.
    QVERIFY(r->model->dispatch()->sync(nullptr, [&r] { r->module->applyValues(); }));
    // Compared without accesses(): any read would show up with its value and fail the row, as
    // applying is meant to write only.
    QCOMPARE(r->wire(), wire);
    QCOMPARE(recorder.take(), signals);
    QCOMPARE(takeEvents(m_analytics), events);
}

void TestLvPipPbp::loadSettings_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QVariantMap>("expect");

    QTest::newRow("every key")
        << QString()
        << vars({{"state", true}, {"mode", 6}, {"pipSource", "HDMI"}, {"pipSize", 1},
               {"pipPosition", 3}, {"pbpSource", "USB-C"}, {"pbp5_9Source", "DisplayPort"},
               {"pbp3_1Source", "HDMI"}, {"pbp2_1Source", "USB-C"},
               {"pbp4SourceList", strings({"HDMI", "", "USB-C"})}, {"pbpAudioSource", 5}})
        << vars({{"state", true}, {"eco", true}, {"mode", 6}, {"pipSource", "HDMI"}, {"pipSize", 1},
               {"pipPosition", 3}, {"pbpSource", "USB-C"}, {"pbp5_9Source", "DisplayPort"},
               {"pbp3_1Source", "HDMI"}, {"pbp2_1Source", "USB-C"},
               {"pbp4SourceList", strings({"HDMI", "", "USB-C"})}, {"pbpAudioSource", 5}});
    QTest::newRow("nothing stored: the defaults, PBP first")
        << pbpFirstExt << QVariantMap()
        << vars({{"state", false}, {"eco", false}, {"mode", 2}, {"pipSize", 0}, {"pipPosition", 2},
               {"pbp4SourceList", QStringList(3)}, {"pbpAudioSource", 4}});
    // The list must have three entries for the windows to find theirs, so stored lists of another
    // length are fitted instead of refused, unlike those passed to setPbp4SourceList().
    QTest::newRow("a stored list of two: padded to three")
        << QString() << vars({{"pbp4SourceList", strings({"HDMI", "USB-C"})}})
        << vars({{"pbp4SourceList", strings({"HDMI", "USB-C", ""})}});
    QTest::newRow("a stored list of five: cut to three")
        << QString() << vars({{"pbp4SourceList", strings({"HDMI", "USB-C", "DVI", "HDMI", "DVI"})}})
        << vars({{"pbp4SourceList", strings({"HDMI", "USB-C", "DVI"})}});
    // The stored state and mode are left aside, otherwise a model without the feature would pause
    // eco locking for good.
    QTest::newRow("no layout: nothing loaded")
        << noLayoutExt << vars({{"state", true}, {"mode", 2}})
        << vars({{"state", false}, {"eco", false}, {"mode", 1}});
}

void TestLvPipPbp::loadSettings()
{
    QFETCH(QString, ext);
    QFETCH(QVariantMap, stored);
    QFETCH(QVariantMap, expect);

    store(*m_sims, stored);
    const auto r = makeRig(*m_sims, ext);
    compareProperties(*r, expect);
    // Loading alone must not touch the monitor; bringing it in line with the settings is the job
    // of applyValues().
    QCOMPARE(r->wire(), QString());
}

void TestLvPipPbp::parametersStrings_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("parameters");

    // Size 2 and corner 1 are set on purpose, to show that a PBP layout ignores them.
    QTest::newRow("PBP") << int(LvPipPbp::PBP) << 2 << 1 << strings({"pbp2", "n/a", "n/a"});
    QTest::newRow("PIP large, lower right")
        << int(LvPipPbp::PIP) << int(LvPipPbp::PIPLarge) << int(LvPipPbp::PIPLowerRight)
        << strings({"pip", "L", "BR"});
    QTest::newRow("PIP small, upper left")
        << int(LvPipPbp::PIP) << int(LvPipPbp::PIPSmall) << int(LvPipPbp::PIPUpperLeft)
        << strings({"pip", "S", "TL"});
    QTest::newRow("PIP medium, upper right")
        << int(LvPipPbp::PIP) << int(LvPipPbp::PIPMedium) << int(LvPipPbp::PIPUpperRight)
        << strings({"pip", "M", "TR"});
    QTest::newRow("PIP, lower left")
        << int(LvPipPbp::PIP) << 0 << int(LvPipPbp::PIPLowerLeft) << strings({"pip", "S", "BL"});
    QTest::newRow("four windows") << int(LvPipPbp::PBP4) << 0 << 0
                                  << strings({"pbp4", "n/a", "n/a"});
    QTest::newRow("5:9") << int(LvPipPbp::PBP5_9) << 0 << 0 << strings({"pbp5:9", "n/a", "n/a"});
    QTest::newRow("3:1") << int(LvPipPbp::PBP3_1) << 0 << 0 << strings({"pbp3:1", "n/a", "n/a"});
    QTest::newRow("2:1") << int(LvPipPbp::PBP2_1) << 0 << 0 << strings({"pbp2:1", "n/a", "n/a"});
    QTest::newRow("3: no text") << 3 << 0 << 0 << strings({"", "n/a", "n/a"});
}

void TestLvPipPbp::parametersStrings()
{
    QFETCH(int, mode);
    QFETCH(int, size);
    QFETCH(int, position);
    QFETCH(QStringList, parameters);

    // The values come in through the settings, which also lets mode 3 in without a monitor that
    // accepts it.
    store(*m_sims, vars({{"mode", mode}, {"pipSize", size}, {"pipPosition", position}}));
    const auto r = makeRig(*m_sims);
    QCOMPARE(r->module->parametersStrings(), parameters);
}

// The widget's snapshot when it opened against the values when it closes.
void TestLvPipPbp::updateSettingEvent_data()
{
    QTest::addColumn<QVariantMap>("opened");
    QTest::addColumn<QVariantMap>("closed");
    QTest::addColumn<QStringList>("events");

    // Small at the upper left; the rows below change one value each, so the event's text shows
    // exactly that change, as "TR" for corner 0.
    const QVariantMap pip
        = vars({{"state", true}, {"mode", 1}, {"pipSize", 0}, {"pipPosition", 2}});
    QTest::newRow("PIP corner changed while on")
        << pip << vars({{"pipPosition", 0}})
        << strings({"pip_pbp|on_update_setting|app_in_use|pip,S,TR"});
    QTest::newRow("layout changed while on")
        << pip << vars({{"mode", 2}})
        << strings({"pip_pbp|on_update_setting|app_in_use|pbp2,n/a,n/a"});
    // The stored size does change, but it has no effect in a PBP layout, so it must not count as
    // an update.
    QTest::newRow("size changed in PBP: not a PBP setting")
        << vars({{"state", true}, {"mode", 2}}) << vars({{"pipSize", 1}}) << QStringList();
    QTest::newRow("layout changed while off")
        << vars({{"state", false}, {"mode", 1}}) << vars({{"mode", 2}}) << QStringList();
    QTest::newRow("nothing changed") << pip << QVariantMap() << QStringList();
}

void TestLvPipPbp::updateSettingEvent()
{
    QFETCH(QVariantMap, opened);
    QFETCH(QVariantMap, closed);
    QFETCH(QStringList, events);

    store(*m_sims, opened);
    const auto r = makeRig(*m_sims);
    // The snapshot has to be taken before the new values are loaded. `closed` then overwrites only
    // its own keys, and the others keep what `opened` stored, which is how the last row ends up
    // with no difference.
    r->module->takePropertySnapshot();
    store(*m_sims, closed);
    r->module->loadSettings();
    r->module->fireUpdateSettingEvent();
    QCOMPARE(takeEvents(m_analytics), events);
}

// The series' monitor model makes the module in its slot with its input module and shows it
// typed; the package registers it for QML, uncreatable; the first connection reports the layout.
void TestLvPipPbp::seriesModel()
{
    // Set before the model is opened, because opening it performs the first connection's sync. 258
    // is corner 1 and size 2, checked below as lower right and large.
    setMonitor(m_sims->monitor(kx57pw), strings({"7d=1", "7e@512=17", "80=258"}));
    std::unique_ptr<LvMonitorModel> monitor = openSeriesModel(*m_sims, kx57pw);
    QVERIFY(monitor);
    const QMetaObject *meta = monitor->metaObject();
    QCOMPARE(meta->property(meta->indexOfProperty("pipPbp")).typeName(), "LvPipPbp*");
    auto *module = monitor->property("pipPbp").value<LvPipPbp *>();
    QVERIFY(module);
    QCOMPARE(module->parent(), monitor.get());
    QVERIFY(module->pipEnable() && module->swapPipPbpEnable() && !module->pbp4Enable());
    QVERIFY(module->state());
    QCOMPARE(module->pipSource(), QStringLiteral("HDMI"));
    QCOMPARE(module->pipPosition(), LvPipPbp::PIPLowerRight);
    QCOMPARE(module->pipSize(), LvPipPbp::PIPLarge);
    QVERIFY(monitor->ecoLockingPaused());

    // Its slot: after the input module and the partitions, before the basic smart KVM.
    QStringList order;
    // Class names are used in place of pointers, so that the order can be compared with modules
    // whose types are not included here.
    const QList<LvModelModuleInterface *> modules = monitor->modules();
    for (const LvModelModuleInterface *m : modules)
        order << QString::fromLatin1(m->metaObject()->className());
    const qsizetype index = order.indexOf(QStringLiteral("LvPipPbp"));
    QVERIFY(index > order.indexOf(QStringLiteral("LvInputSource")));
    // value() gives an empty text for a position outside the list, so a module at either end fails
    // the comparison instead of reading past it.
    QCOMPARE(order.value(index - 1), QStringLiteral("LvPartition"));
    QCOMPARE(order.value(index + 1), QStringLiteral("LvSmartKvmBasic"));

    // The other modules of the model may report events during the same connection, so only those
    // of this feature are kept.
    QStringList own;
    const QStringList events = takeEvents(m_analytics);
    for (const QString &event : events) {
        if (event.startsWith(QLatin1String("pip_pbp|")))
            own << event;
    }
    QCOMPARE(own, strings({"pip_pbp|on|first_launch|pip,L,BR"}));

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import KXPackage\nLvPipPbp {}\n", QUrl());
    // create() has to return null; the text of the error then shows that it failed for being
    // uncreatable and not, say, for a missing import.
    QVERIFY(!component.create());
    QVERIFY2(component.errorString().contains(QLatin1String("Internal class")),
        qPrintable(component.errorString()));
    // The type cannot be created from QML, yet its enumerations must be usable there. The int
    // properties also pin the numbers: PBP4 is 5, and the window of entry 1 is 1024.
    QQmlComponent enums(&engine);
    enums.setData("import QtQml\nimport KXPackage\nQtObject { property int m: LvPipPbp.PBP4; "
                  "property int w: LvPipPbp.WindowSelectPBP3 }\n",
        QUrl());
    // create() hands the object to the caller. It is declared after the engine and therefore
    // destroyed before it.
    std::unique_ptr<QObject> object(enums.create());
    QVERIFY2(object, qPrintable(enums.errorString()));
    QCOMPARE(object->property("m").toInt(), 5);
    QCOMPARE(object->property("w").toInt(), 1024);
}

// Provides main() with an application object and runs the class. The .moc include after it is
// needed because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestLvPipPbp)
#include "tst_lvpippbp.moc"
