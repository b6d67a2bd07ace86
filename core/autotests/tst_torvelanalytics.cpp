/*
 * Tests the analytics hub by connecting straight to its signals and checking what its worker
 * thread emits after each post call. A Recorder gathers the reports under a mutex, because they
 * arrive on the analytics thread while the test thread reads them. Some tests hold the analytics
 * queue busy, which separates the moment of a call from the moment of its emission. The test slots
 * run in the order they are declared, and the first decides which object the process-wide instance
 * is.
 */
#include "torvelanalytics.h"
#include "xdispatch.h"

#include <QMetaMethod>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// One emitted report, as a direct-connected receiver saw it on the emitting thread.
struct Report
{
    // Signal name without arguments, as the Recorder's lambdas pass it; reports(signal) compares
    // against this text.
    QString signal;
    QString name; // view name or event category
    QDateTime startTime; // appStarted, appEnded, viewStarted, viewEnded
    QDateTime time; // end time or event time
    QVariantMap props;
    // Object name of the emitting thread, by which a test can tell that the hub emits on its own
    // thread.
    QString thread;
    // Clock reading taken in the receiver, to be compared with the time the hub put into the
    // report.
    QDateTime emittedAt;
};

// Collects the reports of one hub. The lambdas write through this on the emitting thread, and the
// connections end with m_context, so a test waits for its reports before the recorder goes out of
// scope.
class Recorder
{
public:
    explicit Recorder(TorvelAnalytics *hub)
    {
        // Runs each lambda on the emitting thread. m_context lives on the test thread, so an
        // automatic connection would queue the call there, and the recorded thread name and
        // emission time would no longer be those of the emission.
        const auto ctx = Qt::DirectConnection;
        QObject::connect(
            hub, &TorvelAnalytics::appStarted, &m_context,
            [this](const QDateTime &start, const QVariantMap &props) {
                add(QStringLiteral("appStarted"), {}, start, {}, props);
            },
            ctx);
        QObject::connect(
            hub, &TorvelAnalytics::appEnded, &m_context,
            [this](const QDateTime &start, const QDateTime &end, const QVariantMap &props) {
                add(QStringLiteral("appEnded"), {}, start, end, props);
            },
            ctx);
        QObject::connect(
            hub, &TorvelAnalytics::viewStarted, &m_context,
            [this](const QString &view, const QDateTime &start, const QVariantMap &props) {
                add(QStringLiteral("viewStarted"), view, start, {}, props);
            },
            ctx);
        QObject::connect(
            hub, &TorvelAnalytics::viewEnded, &m_context,
            [this](const QString &view, const QDateTime &start, const QDateTime &end,
                const QVariantMap &props) {
                add(QStringLiteral("viewEnded"), view, start, end, props);
            },
            ctx);
        QObject::connect(
            hub, &TorvelAnalytics::eventFired, &m_context,
            [this](const QString &category, const QString &action, const QString &desc,
                const QDateTime &time, const QVariantMap &props) {
                // Action and description go into the copied map to keep Report the same for all
                // signals. A property already named action or desc would be overwritten here.
                QVariantMap all = props;
                all.insert(QStringLiteral("action"), action);
                all.insert(QStringLiteral("desc"), desc);
                add(QStringLiteral("eventFired"), category, {}, time, all);
            },
            ctx);
    }

    QList<Report> reports() const
    {
        // The copy is made under the lock, so a caller can walk its list while the analytics
        // thread goes on appending.
        QMutexLocker locker(&m_mutex);
        return m_reports;
    }
    QList<Report> reports(const QString &signal) const
    {
        QList<Report> list;
        // Locking happens inside reports(). QMutex is not recursive, so taking it here as well
        // would deadlock.
        const QList<Report> all = reports();
        for (const Report &report : all) {
            if (report.signal == signal)
                list.append(report);
        }
        return list;
    }
    // Needs no lock. The counter goes up after the append, so once it reads n, reports() returns
    // at least n entries.
    int count() const { return m_count.load(); }

    // Posts an event behind everything posted so far and waits for it.
    bool flush(TorvelAnalytics *hub)
    {
        // Counting flush events, rather than looking for one, lets flush() be called again on the
        // same recorder.
        const auto flushes = [this] {
            int n = 0;
            const QList<Report> events = reports(QStringLiteral("eventFired"));
            for (const Report &report : events)
                n += report.name == QLatin1String("flush") ? 1 : 0;
            return n;
        };
        const int before = flushes();
        hub->postEvent(QStringLiteral("flush"), QString(), QString());
        // Keeps the event loop running while it waits and gives false after five seconds, so
        // callers check the result with QVERIFY.
        return QTest::qWaitFor([&] { return flushes() > before; }, 5000);
    }

private:
    void add(const QString &signal, const QString &name, const QDateTime &startTime,
        const QDateTime &time, const QVariantMap &props)
    {
        Report report;
        report.signal = signal;
        report.name = name;
        report.startTime = startTime;
        report.time = time;
        report.props = props;
        report.thread = QThread::currentThread()->objectName();
        report.emittedAt = QDateTime::currentDateTime();
        // The report is complete by now, so the mutex covers only the append and the counter.
        QMutexLocker locker(&m_mutex);
        m_reports.append(report);
        ++m_count;
    }

    QObject m_context;
    mutable QMutex m_mutex;
    QList<Report> m_reports;
    std::atomic<int> m_count{0};
};

// Keeps the analytics thread busy for a while, so that reports wait in the queue.
void blockAnalyticsThread(int ms)
{
    // The queue is fetched by the hub's name, so the sleep runs on the thread that emits, and
    // reports posted afterwards have to wait for it.
    XDispatch::global(QStringLiteral("TorvelAnalytics"))->post(nullptr, QString(), [ms] {
        QThread::msleep(ms);
    });
}

// Has its own Q_OBJECT because qobject_cast tells types apart by their meta-objects.
class CustomAnalytics : public TorvelAnalytics
{
    Q_OBJECT
public:
    using TorvelAnalytics::TorvelAnalytics;
};

// Serves to show that a factory set too late has no effect; no instance of it is expected.
class OtherAnalytics : public TorvelAnalytics
{
    Q_OBJECT
public:
    using TorvelAnalytics::TorvelAnalytics;
};

} // namespace

// Most slots use the same singleton, whose view and app state survives from one to the next. Those
// that check reports attach a new Recorder, so their counts start at zero.
class TestTorvelAnalytics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First: the factory counts only before the first instance() of the process.
    void factoryBeforeFirstUse()
    {
        TorvelAnalytics::setFactory([]() -> TorvelAnalytics * { return new CustomAnalytics; });
        TorvelAnalytics *hub = TorvelAnalytics::instance();
        // The cast gives null if instance() built a plain TorvelAnalytics instead of calling the
        // factory.
        QVERIFY(qobject_cast<CustomAnalytics *>(hub));
        // The hub object belongs to the main thread although its signals are emitted on another.
        QCOMPARE(hub->thread(), QCoreApplication::instance()->thread());

        TorvelAnalytics::setFactory([]() -> TorvelAnalytics * { return new OtherAnalytics; });
        QCOMPARE(TorvelAnalytics::instance(), hub);
        // Only the factory is cleared; the CustomAnalytics created above stays the instance for
        // the slots that follow.
        TorvelAnalytics::setFactory(nullptr);
    }

    void reportCarriesTimeOfCall()
    {
        TorvelAnalytics *hub = TorvelAnalytics::instance();
        Recorder recorder(hub);
        // The report is held for 150 ms and at least 100 ms are demanded below, which leaves 50 ms
        // for the sleep having begun before the post.
        blockAnalyticsThread(150);
        const QDateTime before = QDateTime::currentDateTime();
        hub->postEvent(QStringLiteral("monitor"), QStringLiteral("contrast"),
            QStringLiteral("slider"), {{QStringLiteral("dimension1"), 7}});
        const QDateTime after = QDateTime::currentDateTime();
        QTRY_COMPARE(recorder.count(), 1);

        const Report report = recorder.reports().constFirst();
        QCOMPARE(report.signal, QStringLiteral("eventFired"));
        QCOMPARE(report.name, QStringLiteral("monitor"));
        QCOMPARE(
            report.props.value(QStringLiteral("action")).toString(), QStringLiteral("contrast"));
        QCOMPARE(report.props.value(QStringLiteral("desc")).toString(), QStringLiteral("slider"));
        QCOMPARE(report.props.value(QStringLiteral("dimension1")).toInt(), 7);
        QCOMPARE(report.thread, QStringLiteral("TorvelAnalytics"));
        // The two readings bracket the call, so a stamp taken at emission, up to 150 ms later,
        // would fall after the second one.
        QVERIFY(report.time >= before && report.time <= after);
        // Emitted only after the busy task, yet stamped with the time of the call.
        QVERIFY2(report.time.msecsTo(report.emittedAt) >= 100,
            qPrintable(QString::number(report.time.msecsTo(report.emittedAt))));
    }

    void views_data()
    {
        QTest::addColumn<QStringList>("steps");
        // Expected number of viewEnded reports. An end with no open start of that name emits
        // nothing.
        QTest::addColumn<int>("ended");
        // Which viewStarted the first viewEnded pairs with; -1 when none ends.
        QTest::addColumn<int>("pairedStart");

        QTest::newRow("end of a view never started")
            << QStringList{QStringLiteral("end main")} << 0 << -1;
        QTest::newRow("end of a view already ended") << QStringList{QStringLiteral("start main"),
            QStringLiteral("end main"), QStringLiteral("end main")}
                                                     << 1 << 0;
        // Two viewStarted reports come out, at index 0 and 1, and the end has to carry the start
        // time of index 1.
        QTest::newRow("second start replaces the first") << QStringList{
            QStringLiteral("start main"), QStringLiteral("start main"),
            QStringLiteral("end main")} << 1 << 1;
        // The views overlap: a ends while b is open and must still get its own start, index 0, not
        // the latest one.
        QTest::newRow("views are paired by name") << QStringList{QStringLiteral("start a"),
            QStringLiteral("start b"), QStringLiteral("end a"), QStringLiteral("end b")}
                                                  << 2 << 0;
    }

    void views()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, ended);
        QFETCH(int, pairedStart);

        TorvelAnalytics *hub = TorvelAnalytics::instance();
        Recorder recorder(hub);
        for (const QString &step : std::as_const(steps)) {
            // Everything after the first space: "start main" gives "main".
            const QString view = step.section(QLatin1Char(' '), 1);
            if (step.startsWith(QLatin1String("start")))
                hub->postViewStart(view, {{QStringLiteral("step"), step}});
            else
                hub->postViewEnd(view, {{QStringLiteral("step"), step}});
            // Distinct stamps, so that a start time tells which start it was.
            QTest::qSleep(3);
        }
        // Without this barrier a viewEnded that is rightly absent could not be told from one still
        // queued.
        QVERIFY(recorder.flush(hub));

        const QList<Report> starts = recorder.reports(QStringLiteral("viewStarted"));
        const QList<Report> ends = recorder.reports(QStringLiteral("viewEnded"));
        QCOMPARE(ends.size(), ended);
        // Rows with -1 expect no end at all, and constFirst() must not be called on an empty list.
        if (pairedStart >= 0) {
            const Report &end = ends.constFirst();
            QCOMPARE(end.startTime, starts.at(pairedStart).startTime);
            QCOMPARE(end.name, starts.at(pairedStart).name);
            QVERIFY(end.time > end.startTime);
            // Start and end use the same key with different text, so this shows that the
            // properties of the end call are the ones reported.
            QVERIFY(end.props.value(QStringLiteral("step"))
                        .toString()
                        .startsWith(QLatin1String("end")));
        }
    }

    void appEndPairsWithStart()
    {
        // The singleton may have seen a start in an earlier test: a hub of its own starts clean.
        TorvelAnalytics hub;
        Recorder recorder(&hub);
        // No start has been seen, yet an app end is reported all the same, with an invalid start
        // time; a view end would be dropped.
        hub.postAppEnd();
        QTest::qSleep(3);
        hub.postAppStart({{QStringLiteral("k"), 1}});
        QTest::qSleep(3);
        hub.postAppEnd();
        QTest::qSleep(3);
        // The first end did not use up the start, so this one reports the same start time with a
        // later end.
        hub.postAppEnd();
        QVERIFY(recorder.flush(&hub));

        const QList<Report> started = recorder.reports(QStringLiteral("appStarted"));
        const QList<Report> ended = recorder.reports(QStringLiteral("appEnded"));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.constFirst().props.value(QStringLiteral("k")).toInt(), 1);
        QCOMPARE(ended.size(), 3);
        QVERIFY(!ended.at(0).startTime.isValid());
        QVERIFY(ended.at(0).time.isValid());
        QCOMPARE(ended.at(1).startTime, started.constFirst().startTime);
        QCOMPARE(ended.at(2).startTime, started.constFirst().startTime);
        QVERIFY(ended.at(2).time > ended.at(1).time);
    }

    void reportsKeepTheirOrder()
    {
        TorvelAnalytics *hub = TorvelAnalytics::instance();
        Recorder recorder(hub);
        // Posts from a thread other than the hub's. It is joined before the flush, so the flush
        // event is queued behind all 200.
        QThread *poster = QThread::create([hub] {
            for (int i = 0; i < 200; ++i)
                hub->postEvent(QStringLiteral("order"), QString::number(i), QString());
        });
        poster->start();
        QVERIFY(poster->wait(5000));
        delete poster;
        QVERIFY(recorder.flush(hub));

        QList<int> order;
        const QList<Report> reports = recorder.reports(QStringLiteral("eventFired"));
        for (const Report &report : reports) {
            // The flush event is in the list too and has to be left out.
            if (report.name == QLatin1String("order"))
                order.append(report.props.value(QStringLiteral("action")).toInt());
        }
        QCOMPARE(order.size(), 200);
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(order.at(i), i);
    }

    void destructionEmitsQueuedReports()
    {
        auto *hub = new TorvelAnalytics;
        Recorder recorder(hub);
        // Keeps the three posts pending through the zero check and into the delete.
        blockAnalyticsThread(100);
        hub->postAppStart();
        hub->postViewStart(QStringLiteral("main"));
        hub->postEvent(QStringLiteral("last"), QString(), QString());
        QCOMPARE(recorder.count(), 0);
        delete hub;
        // Read without any wait: the destructor itself must have let the queue run empty.
        QCOMPARE(recorder.count(), 3);
    }

    void invokableForms()
    {
        const QMetaObject *meta = &TorvelAnalytics::staticMetaObject;
        QStringList signatures;
        // Starting at methodOffset() leaves out what QObject declares. moc lists signals before
        // invokable methods, and a default argument adds a shorter form right after the full one.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            signatures.append(QString::fromLatin1(meta->method(i).methodSignature()));
        const QStringList expected{
            QStringLiteral("appStarted(QDateTime,QVariantMap)"),
            QStringLiteral("appEnded(QDateTime,QDateTime,QVariantMap)"),
            QStringLiteral("viewStarted(QString,QDateTime,QVariantMap)"),
            QStringLiteral("viewEnded(QString,QDateTime,QDateTime,QVariantMap)"),
            QStringLiteral("eventFired(QString,QString,QString,QDateTime,QVariantMap)"),
            QStringLiteral("postAppStart(QVariantMap)"),
            QStringLiteral("postAppStart()"),
            QStringLiteral("postAppEnd(QVariantMap)"),
            QStringLiteral("postAppEnd()"),
            QStringLiteral("postViewStart(QString,QVariantMap)"),
            QStringLiteral("postViewStart(QString)"),
            QStringLiteral("postViewEnd(QString,QVariantMap)"),
            QStringLiteral("postViewEnd(QString)"),
            QStringLiteral("postEvent(QString,QString,QString,QVariantMap)"),
            QStringLiteral("postEvent(QString,QString,QString)"),
        };
        // Order and number count as well, so a method added to the hub or moved within it fails
        // here until the list follows.
        QCOMPARE(signatures, expected);

        // The short form reaches the hub like a call from native code.
        TorvelAnalytics *hub = TorvelAnalytics::instance();
        Recorder recorder(hub);
        QVERIFY(QMetaObject::invokeMethod(hub, "postEvent", Q_ARG(QString, QStringLiteral("meta")),
            Q_ARG(QString, QStringLiteral("a")), Q_ARG(QString, QString())));
        QTRY_COMPARE(recorder.count(), 1);
        QCOMPARE(recorder.reports().constFirst().name, QStringLiteral("meta"));
    }
};

// Provides a QCoreApplication, which the event loop waits need. The moc output is included below
// because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestTorvelAnalytics)
#include "tst_torvelanalytics.moc"
