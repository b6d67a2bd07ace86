/*
 * Exercises the parts of the context that QML code leans on: typed settings and environment
 * lookups, posted functions, toasts, intents and the clearing of data. A factory makes the shared
 * instance a test subclass, which is then registered as the QML singleton Context, so small QML
 * snippets can call it just as C++ does. Settings are emptied before each row, but other state of
 * the context persists, and the slots that alter it put it back. Long waits are avoided by running
 * due tasks early through the dispatcher and by replacing the removal and pause steps of
 * clearData().
 */
#include "torvelcontext.h"
#include "xdispatch.h"
#include "xenvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Lets a test refuse every intent at will. While blockAll is false the decision stays with the
// base class, so the other rows see the ordinary behaviour.
class TestContext : public TorvelContext
{
public:
    using TorvelContext::TorvelContext;

    // Set for a single call of startIntent() and reset afterwards, because the object is shared by
    // all tests.
    bool blockAll = false;

    bool isIntentBlocked(QObject *intent, QObject *target) override
    {
        return blockAll || TorvelContext::isIntentBlocked(intent, target);
    }
};

// Has the plain function form that setFactory() takes; instance() then yields this object in place
// of an ordinary context.
TorvelContext *makeTestContext()
{
    return new TestContext;
}

// Makes the parent folders, then a file of one byte. False means that the folder, the file or the
// byte could not be written.
bool writeFile(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

// Slots share one context and one QML engine. init() runs before each test function and again
// before each data row, so rows do not see one another's settings.
class TestTorvelContextSettings : public QObject
{
    Q_OBJECT

private:
    // The shared instance under its test type, which gives access to blockAll.
    TestContext *m_context = nullptr;
    // A child of the test object, so it outlives the QML objects, which belong to local pointers
    // in the slots.
    QQmlEngine *m_engine = nullptr;

    // A QML object made from the text, with the context as the program exposes it.
    std::unique_ptr<QObject> makeQml(
        const QByteArray &body, const QByteArray &imports = "import QtQml\n")
    {
        QQmlComponent component(m_engine);
        // The import of the singleton is added here, so the snippets can simply say Context.
        // Callers that need Item pass "import QtQuick\n" in place of the default import.
        component.setData(imports + "import Lumivane.Test\n" + body, QUrl());
        // create() hands the object to the caller, so the unique_ptr frees it. It is null when the
        // text does not compile.
        std::unique_ptr<QObject> object(component.create());
        // Prints the QML error, since the caller's own check would report nothing more than a null
        // pointer.
        if (!object)
            qWarning().noquote() << component.errorString();
        return object;
    }

    // Runs the context's own due tasks (toast ends) within the window now.
    void runContextTasks(qint64 windowMs)
    {
        // A window of 5000 leaves a task due in 10000 ms alone, while a window of 10000 runs it at
        // once. A failed check returns from this helper only, so the calling slot still goes on.
        QVERIFY(m_context->dispatch()->wait(nullptr, windowMs));
    }

private Q_SLOTS:
    void initTestCase()
    {
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
        // The factory has to be in place before the first instance() call, which is the one that
        // creates the object.
        TorvelContext::setFactory(&makeTestContext);
        // The cast gives null if the instance is not the test type, so the check after it also
        // proves that the factory was used.
        m_context = dynamic_cast<TestContext *>(TorvelContext::instance());
        QVERIFY(m_context);
        // Must come before any snippet with this import is compiled. The object stays owned by
        // C++, and a singleton instance registered this way serves one engine only, hence the
        // single m_engine.
        qmlRegisterSingletonInstance("Lumivane.Test", 1, 0, "Context", m_context);
        m_engine = new QQmlEngine(this);
    }

    // Settings are kept on disk, so this also removes what an earlier run left behind.
    void init() { QSettings().clear(); }

    void lookup_data()
    {
        // "found" is the value put into the store or the environment, with an invalid QVariant for
        // nothing; "def" is the default passed to the lookup, which also decides the type of the
        // result.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QVariant>("found");
        QTest::addColumn<QVariant>("def");
        QTest::addColumn<QVariant>("expected");

        const QVariant none;
        // Wraps a literal as a QString, the form in which text comes back from settings and
        // environment.
        auto text = [](const char *t) { return QVariant(QString::fromLatin1(t)); };
        // Stored text takes the type of the default: "70" with the default 50 comes back as the
        // int 70.
        QTest::newRow("int default, stored text 70: int 70")
            << "setting" << text("70") << QVariant(50) << QVariant(70);
        // Text that is no number turns into 0. The default 50 steps in only when nothing is
        // stored.
        QTest::newRow("int default, stored text abc: int 0")
            << "setting" << text("abc") << QVariant(50) << QVariant(0);
        QTest::newRow("int default, nothing stored: the default")
            << "setting" << none << QVariant(50) << QVariant(50);
        // Conversion applies to stored text alone. An int stays an int, even beside a text default
        // here or a bool default in the next row.
        QTest::newRow("text default, stored int 5: unchanged")
            << "setting" << QVariant(5) << text("x") << QVariant(5);
        QTest::newRow("bool default, stored int 1: unchanged")
            << "setting" << QVariant(1) << QVariant(false) << QVariant(1);
        QTest::newRow("no default, stored text: text")
            << "setting" << text("7") << none << text("7");
        QTest::newRow("environment true, bool default: bool true")
            << "env" << text("true") << QVariant(false) << QVariant(true);
        QTest::newRow("environment 2.5, double default: double")
            << "env" << text("2.5") << QVariant(1.0) << QVariant(2.5);
        // 1000000000000 does not fit a 32-bit int, whose largest value is 2147483647, so the
        // lookup has to use the full width of the default's type.
        QTest::newRow("environment 1e12, 64-bit default")
            << "env" << text("1000000000000") << QVariant(qint64(1))
            << QVariant(qint64(1000000000000));
        QTest::newRow("environment absent: the default")
            << "env" << none << QVariant(true) << QVariant(true);
        // The variable and the default both say 1, so the result 9 can only come from the stored
        // setting.
        QTest::newRow("environment setting stored wins")
            << "envSetting" << text("9") << QVariant(1) << QVariant(9);
    }

    void lookup()
    {
        QFETCH(QString, source);
        QFETCH(QVariant, found);
        QFETCH(QVariant, def);
        const QString key = QStringLiteral("lookup.key");
        QVariant result;
        if (source == QLatin1String("setting")) {
            // Rows with nothing to find must not touch the store, so that the key is truly absent.
            if (found.isValid())
                m_context->setSetting(key, found);
            result = m_context->setting(key, def);
        } else if (source == QLatin1String("env")) {
            m_context->setEnv(key, found);
            result = m_context->env(key, def);
            // An invalid value removes the variable again. init() empties the settings but not the
            // environment, so without this the next row would find it.
            m_context->setEnv(key, QVariant());
        } else {
            m_context->setEnv(key, QStringLiteral("1"));
            // envSetting() looks for its stored value under the "Environment/" prefix, before it
            // turns to the variable of the same key.
            m_context->setSetting(QStringLiteral("Environment/") + key, found);
            result = m_context->envSetting(key, def);
            m_context->setEnv(key, QVariant());
        }
        QFETCH(QVariant, expected);
        // Compared separately, because two QVariants with different number types can be equal: an
        // int 1 and a 64-bit 1 would pass the check below.
        QCOMPARE(result.typeId(), expected.typeId());
        QCOMPARE(result, expected);
    }

    // Values from QML are stored plain; removal takes the keys below; clearing writes out.
    void settingsStore()
    {
        // Component.onCompleted runs inside create(), so all three values are stored by the time
        // makeQml() returns.
        std::unique_ptr<QObject> object
            = makeQml("QtObject { Component.onCompleted: {"
                      "  Context.setSetting('group/map', {a: 1, b: 'two'});"
                      "  Context.setSetting('group/list', [1, 2]);"
                      "  Context.setSetting('other', 3) } }");
        QVERIFY(object);
        // toMap() gives a usable map only if the JavaScript object was turned into plain data on
        // its way into the store.
        QCOMPARE(m_context->setting(QStringLiteral("group/map")).toMap().value(QStringLiteral("b")),
            QVariant(QStringLiteral("two")));
        QCOMPARE(m_context->setting(QStringLiteral("group/list")).toList().size(), 2);

        // "group" itself holds no value. Removing it takes group/map and group/list along, while
        // "other" lies outside and stays.
        m_context->removeSetting(QStringLiteral("group"));
        QVERIFY(!m_context->hasSetting(QStringLiteral("group/map")));
        QVERIFY(m_context->hasSetting(QStringLiteral("other")));

        QSignalSpy about(m_context, &TorvelContext::aboutToClearSettings);
        QSignalSpy cleared(m_context, &TorvelContext::settingsCleared);
        m_context->clearSettings();
        QCOMPARE(about.count(), 1);
        QCOMPARE(cleared.count(), 1);
        QVERIFY(!m_context->hasSetting(QStringLiteral("other")));
        // Written out: a fresh reader of the file sees nothing either.
        QSettings file(QSettings().fileName(), QSettings::NativeFormat);
        QVERIFY(file.allKeys().isEmpty());
    }

    void postFromQml()
    {
        // The functions are called from C++ below. What they post leaves its trace in "runs" and
        // "order", which shows both whether a function ran and in what sequence.
        std::unique_ptr<QObject> object = makeQml(
            "QtObject {\n"
            "  property int runs: 0\n"
            "  property string order: ''\n"
            "  function postNumber() { Context.post(null, 42) }\n"
            "  function postNothing() { Context.post(null, undefined); Context.post(null, null) }\n"
            "  function postTwice(owner) {\n"
            "    Context.postUnique(owner, 'once', function() { runs++ })\n"
            "    Context.postUnique(owner, 'once', function() { runs++ }) }\n"
            "  function postOwned(owner) {\n"
            "    Context.post(owner, function() { order += 'owned ' })\n"
            "    Context.post(null, function() { order += 'sentinel ' }) }\n"
            "  function postMany(owner) {\n"
            "    Context.post(owner, 'named', function() { order += 'named ' })\n"
            "    Context.postLater(owner, 10, function() { order += 'later ' }) }\n"
            "}");
        QVERIFY(object);
        QObject owner;

        // Not a function: a warning, nothing posted; null and undefined: silently nothing.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FAIL\\] can not dispatch: .*42")));
        QVERIFY(QMetaObject::invokeMethod(object.get(), "postNumber"));
        // Set only after the call whose warning is wanted; from here to the end of the slot any
        // such warning is a failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("can not dispatch")));
        QVERIFY(QMetaObject::invokeMethod(object.get(), "postNothing"));
        // An empty name asks for any task of the given owner, and null stands for the posts made
        // without one.
        QVERIFY(!m_context->postContains(nullptr, QString()));

        // Unique twice before it runs: once.
        QVERIFY(QMetaObject::invokeMethod(
            object.get(), "postTwice", Q_ARG(QVariant, QVariant::fromValue(&owner))));
        QVERIFY(m_context->postContains(&owner, QStringLiteral("once")));
        QVERIFY(!m_context->postContains(&owner, QStringLiteral("other")));
        // Polling runs the event loop, which is what lets the function run. The task is gone from
        // the list once it has.
        QTRY_VERIFY(!m_context->postContains(&owner, QString()));
        QCOMPARE(object->property("runs").toInt(), 1);

        // A destroyed owner takes its function along; the later sentinel still runs.
        auto doomed = std::make_unique<QObject>();
        QVERIFY(QMetaObject::invokeMethod(
            object.get(), "postOwned", Q_ARG(QVariant, QVariant::fromValue(doomed.get()))));
        // No event loop has run since the post, so the function is still waiting when its owner
        // goes.
        doomed.reset();
        // The sentinel was posted last, so by the time it has run the owned function would have
        // had its turn and left "owned " in front.
        QTRY_COMPARE(object->property("order").toString(), QStringLiteral("sentinel "));

        // Cancelling an owner drops its named and unnamed tasks.
        object->setProperty("order", QString());
        // Starts one named task and one unnamed delayed task for the same owner, so that the two
        // ways to cancel can be told apart.
        QVERIFY(QMetaObject::invokeMethod(
            object.get(), "postMany", Q_ARG(QVariant, QVariant::fromValue(&owner))));
        QVERIFY(m_context->postContains(&owner, QString()));
        QVERIFY(m_context->postContains(&owner, QStringLiteral("named")));
        // Cancelling by name takes that task only; the delayed one still answers to the empty name
        // until the call without a name removes it.
        m_context->postCancel(&owner, QStringLiteral("named"));
        QVERIFY(!m_context->postContains(&owner, QStringLiteral("named")));
        QVERIFY(m_context->postContains(&owner, QString()));
        m_context->postCancel(&owner);
        QVERIFY(!m_context->postContains(&owner, QString()));
        // Cancelling does not shut the owner out: new posts run, in the order they were made, and
        // nothing from the cancelled ones comes before them.
        QVERIFY(QMetaObject::invokeMethod(
            object.get(), "postOwned", Q_ARG(QVariant, QVariant::fromValue(&owner))));
        QTRY_COMPARE(object->property("order").toString(), QStringLiteral("owned sentinel "));
    }

    // Toasts show in turn for their durations and end with an empty text; the pending ends are
    // run through the dispatcher's window instead of waiting them out.
    void toastQueue()
    {
        QSignalSpy toasts(m_context, &TorvelContext::toast);
        // Joins the texts announced so far. An end is an empty text, so "a|b|" reads as a, then b,
        // then the end.
        auto shown = [&toasts] {
            QStringList texts;
            for (const QList<QVariant> &arguments : std::as_const(toasts))
                texts << arguments.at(0).toString();
            return texts.join(QLatin1Char('|'));
        };

        // Switched off: only an empty text, nothing kept.
        m_context->showToast(QStringLiteral("off"));
        QCOMPARE(shown(), QString());
        // No end is waiting in the dispatcher, so a toast refused here cannot appear later when
        // toasts are switched on.
        QVERIFY(!m_context->dispatch()->has(nullptr, QString()));

        m_context->setSetting(QStringLiteral("toast"), true);
        toasts.clear();
        m_context->showToast(QStringLiteral("a"), 10000);
        // Queued behind "a", which is still showing, so only "a" has been announced so far.
        m_context->showToast(QStringLiteral("b"));
        QCOMPARE(shown(), QStringLiteral("a"));
        runContextTasks(5000);
        QCOMPARE(shown(), QStringLiteral("a"));
        // Ends "a" and starts "b" at once. No empty text comes between them, because another toast
        // was waiting.
        runContextTasks(10000);
        QCOMPARE(shown(), QStringLiteral("a|b"));
        // "b" has the default duration, which outlasts a window of 1000 ms but ends within the
        // window of 2000 ms that follows.
        runContextTasks(1000);
        QCOMPARE(shown(), QStringLiteral("a|b"));
        runContextTasks(2000);
        QCOMPARE(shown(), QStringLiteral("a|b|"));

        // Cancelling every QML function leaves the running toast's end alone: toasts go on.
        toasts.clear();
        m_context->showToast(QStringLiteral("c"), 10000);
        // Both calls reach posts without an owner, and the toast's end also sits under a null
        // owner in the dispatcher. If they removed it, "c" would never end and "d" would wait
        // forever.
        m_context->postCancelAll();
        m_context->postCancel(nullptr);
        runContextTasks(10000);
        QCOMPARE(shown(), QStringLiteral("c|"));
        m_context->showToast(QStringLiteral("d"), 10000);
        // The three texts are "c", the empty end and "d", which shows at once because the queue
        // was empty.
        QCOMPARE(shown(), QStringLiteral("c||d"));
        // Ends "d" here, so that no toast is left running for the tests that follow.
        runContextTasks(10000);
        m_context->removeSetting(QStringLiteral("toast"));
    }

    void intents_data()
    {
        // "blocks" lists the arguments for blockIntent(), called in turn. "visited" names the
        // receivers in the order they were reached, each followed by a space, and "result" is the
        // final value of handled.
        QTest::addColumn<QString>("chain");
        QTest::addColumn<QString>("intent");
        QTest::addColumn<bool>("withTarget");
        QTest::addColumn<bool>("hookBlocks");
        QTest::addColumn<QString>("blocks");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("visited");
        QTest::addColumn<QString>("message");

        // chain: receivers from the target up; a number is what that item sets "handled" to,
        // "t" sets true, "-" is an item without the intent signal.
        // intent: "plain", "self" (handles itself with 7), "nohandled".
        // clang-format off
        QTest::newRow("first leaves 0, second sets 1: 1, no further") << "0 1 5" << "plain" << true << false << "" << 1 << "l0 l1 " << "";
        // l0 has no signal and is passed without a trace; l1 sets 2, which ends the walk before
        // l2.
        QTest::newRow("items without the signal are passed")          << "- 2 -" << "plain" << true << false << "" << 2 << "l1 " << "";
        QTest::newRow("true counts as 1")                             << "t"     << "plain" << true << false << "" << 1 << "l0 " << "";
        // A 0 means not handled, so the walk goes on past l0 and l1 to l2 and then runs out of
        // parents.
        QTest::newRow("nobody sets it: 0 after the whole chain")      << "0 - 0" << "plain" << true << false << "" << 0 << "l0 l2 " << "";
        // Without a target the chain is never entered, so l0 with its 3 is not visited and the
        // intent's own handler decides.
        QTest::newRow("no target: the intent itself first")           << "3"     << "self"  << false << false << "" << 7 << "self " << "";
        QTest::newRow("refused by the hook: intentBlocked")           << "1"     << "plain" << true << true  << "" << 0 << "" << "[SKIP] skip intent: intent is blocked";
        QTest::newRow("blockIntent 1000: refused")                    << "1"     << "plain" << true << false << "1000" << 0 << "" << "[SKIP] skip intent: block time limitation";
        // The second call, with 0, cancels the 1000 ms of the first, so the intent goes through
        // immediately.
        QTest::newRow("blockIntent 0 lifts the block")                << "1"     << "plain" << true << false << "1000 0" << 1 << "l0 " << "";
        QTest::newRow("intent without handled: refused")              << "1"     << "nohandled" << true << false << "" << 0 << "" << "[SKIP] skip intent: intent does not have 'handled' property";
        // clang-format on
    }

    void intents()
    {
        QFETCH(QString, chain);
        QFETCH(QString, intent);
        QFETCH(bool, withTarget);
        QFETCH(bool, hookBlocks);
        QFETCH(QString, blocks);
        QFETCH(QString, message);

        // Nested items, the target innermost, each level named l0 (target), l1, ...
        const QStringList levels = chain.split(QLatin1Char(' '));
        QByteArray qml;
        // Runs from the highest index down, so that l2 is opened first and l0 last. This makes l0
        // the innermost item and the others its parents.
        for (qsizetype i = levels.size() - 1; i >= 0; --i) {
            const QByteArray name = "l" + QByteArray::number(i);
            qml += "Item { objectName: '" + name + "'\n";
            if (levels.at(i) != QLatin1String("-")) {
                // "t" becomes the JavaScript literal true, which the int property handled stores
                // as 1; other entries go into the source as they are.
                const QByteArray value
                    = levels.at(i) == QLatin1String("t") ? "true" : levels.at(i).toLatin1();
                qml += "signal intent(var intent)\n onIntent: function(i) { root.visited += '"
                    + name + " '; i.handled = " + value + " }\n";
            }
        }
        // One closing brace for each opened level, in keeping with the nesting built above.
        qml += QByteArray(levels.size(), '}');
        QByteArray intentQml = "QtObject { property int handled: 0 }";
        if (intent == QLatin1String("self"))
            intentQml = "QtObject { property int handled: 0; signal intent(var i);"
                        " onIntent: function(i) { root.visited += 'self '; handled = 7 } }";
        else if (intent == QLatin1String("nohandled"))
            intentQml = "QtObject { }";
        // The outer item has no intent signal itself, so it records the visits without being a
        // receiver.
        std::unique_ptr<QObject> root = makeQml(
            "Item { id: root\n property string visited: ''\n property QtObject theIntent: "
                + intentQml + "\n" + qml + "}",
            "import QtQuick\n");
        QVERIFY(root);

        QObject *theIntent = root->property("theIntent").value<QObject *>();
        // Found by the objectName given above; null stays null for rows that start the intent
        // without a target.
        QObject *target = withTarget ? root->findChild<QObject *>(QStringLiteral("l0")) : nullptr;
        QVERIFY(theIntent);
        QVERIFY(!withTarget || target);
        for (const QString &ms : blocks.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            m_context->blockIntent(ms.toLongLong());
        m_context->blockAll = hookBlocks;
        QSignalSpy blocked(m_context, &TorvelContext::intentBlocked);
        // The time block is logged as information, the other refusals as warnings. "block time"
        // occurs in the first message only, so it selects the right type, and the text is escaped
        // because its brackets have a meaning in patterns.
        if (!message.isEmpty())
            QTest::ignoreMessage(
                message.contains(QLatin1String("block time")) ? QtInfoMsg : QtWarningMsg,
                QRegularExpression(QRegularExpression::escape(message)));

        QTEST(m_context->startIntent(theIntent, target), "result");
        QTEST(root->property("visited").toString(), "visited");
        // The signal belongs to a refusal by the hook. A time block or an intent without "handled"
        // is refused without it.
        QCOMPARE(blocked.count(), hookBlocks ? 1 : 0);
        // The context is shared, so a block left on here would refuse the intents of the next row.
        m_context->blockAll = false;
        m_context->blockIntent(0);
    }

    void nullIntent()
    {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("\\[SKIP\\] skip intent: intent is null")));
        // The target is valid here, so the refusal is due to the null intent alone, and 0 is
        // returned as for an unhandled one.
        QCOMPARE(m_context->startIntent(nullptr, m_context), 0);
    }

    void clearData_data()
    {
        // "attempts" counts the calls of the removal step, "pausedMs" adds up the pauses asked for
        // between them, and "folderLeft" tells whether the data folder still exists at the end.
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("removal");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("pausedMs");
        QTest::addColumn<bool>("folderLeft");

        // files: below the data folder ("-": no data folder at all). removal: "real" (the
        // folder is removed), "keep-cache" (everything but the engine's cache files goes, the
        // removal reports failure), "fail" (nothing goes).
        // clang-format off
        QTest::newRow("missing data folder: cleared")             << "-"                          << "real"       << "cleared" << 1 << 0    << false;
        QTest::newRow("full data folder: cleared")                << "a.txt sub/b.bin .hidden"    << "real"       << "cleared" << 1 << 0    << false;
        // The removal reports failure and yet one attempt is enough: files below a .qml folder, at
        // the top or deeper down, do not count as data left behind.
        QTest::newRow("only the engine's cache left: cleared")    << "a.txt .qml/c.qmlc sub/.qml/d" << "keep-cache" << "cleared" << 1 << 0  << true;
        // Here a.txt remains, which is real data, so the removal is repeated until three attempts
        // have failed, with 6000 ms of pauses in all.
        QTest::newRow("a file stays: three attempts, then fails") << "a.txt .qml/c.qmlc"          << "fail"       << "failed"  << 3 << 6000 << true;
        // clang-format on
    }

    void clearData()
    {
        QFETCH(QString, files);
        QFETCH(QString, removal);
        const QString data = XEnvironment::dataDirPath();
        // Starts without a data folder, so a row's files are the only ones there; for "-" the
        // folder stays absent.
        QVERIFY(QDir(data).removeRecursively());
        for (const QString &file : files.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (file != QLatin1String("-"))
                QVERIFY(writeFile(data + QLatin1Char('/') + file));
        }

        // Guards the two counters, since the steps below may be called from a thread other than
        // the one that reads them.
        QMutex mutex;
        int attempts = 0;
        int pausedMs = 0;
        // The first function replaces the removal of the folder and the second the pause between
        // attempts; both only record what is asked, apart from the deletions a row calls for.
        m_context->setClearDataSeams(
            [&](const QString &path) {
                QMutexLocker locker(&mutex);
                ++attempts;
                if (removal == QLatin1String("real"))
                    return QDir(path).removeRecursively();
                if (removal == QLatin1String("keep-cache")) {
                    // QDir::Hidden is needed because names that begin with a dot, .qml among them,
                    // would otherwise be passed over.
                    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
                    while (it.hasNext()) {
                        const QString file = it.next();
                        // Matches a .qml folder at any depth, so sub/.qml/d is spared as well as
                        // .qml/c.qmlc.
                        if (!file.contains(QLatin1String("/.qml/")))
                            QFile::remove(file);
                    }
                }
                // Reached by "keep-cache" and "fail" alike; only the files left on disk tell the
                // two apart.
                return false;
            },
            [&](int ms) {
                QMutexLocker locker(&mutex);
                // Adds the time up without sleeping, so the failing row takes no 6 seconds.
                pausedMs += ms;
            });

        // Shared with the handlers, which a failed check leaves connected to the context.
        const auto outcome = std::make_shared<QString>();
        QSignalSpy about(m_context, &TorvelContext::aboutToClearData);
        auto cleared = connect(m_context, &TorvelContext::dataCleared, this,
            [outcome] { *outcome = QStringLiteral("cleared"); });
        auto failed = connect(m_context, &TorvelContext::dataClearFailed, this,
            [outcome] { *outcome = QStringLiteral("failed"); });
        m_context->clearData();
        // Announced before clearData() returns, while the outcome arrives later through the event
        // loop and is polled for.
        QCOMPARE(about.count(), 1);
        QTRY_VERIFY(!outcome->isEmpty());
        disconnect(cleared);
        disconnect(failed);
        // The two functions refer to locals of this slot, so the context has to drop them before
        // the slot returns.
        m_context->setClearDataSeams({}, {});

        QTEST(*outcome, "outcome");
        // Held for the remaining checks, in step with the locking in the two functions above.
        QMutexLocker locker(&mutex);
        QTEST(attempts, "attempts");
        QTEST(pausedMs, "pausedMs");
        QTEST(QFileInfo::exists(data), "folderLeft");
    }
};

QTEST_MAIN(TestTorvelContextSettings)

#include "tst_torvelcontext_settings.moc"
