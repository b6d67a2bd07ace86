/*
 * Runs transactions against a real host and command stack and compares what they logged, pushed,
 * returned and destroyed. Most cases are rows of a small script language: scripts_data() holds the
 * scripts, scripts() feeds each operation to run(), and run() passes recording operations on to
 * record(). Steps append their own text to m_log, so the order of that list is the order of
 * execution. Test objects are made on demand by name and watched through QPointers, which turn
 * null on destruction. Deletion is often deferred, so drainDeletes() has to run before a test
 * looks at what is gone.
 */
#include "logcapture.h"
#include "xcommand.h"
#include "xcommandstack.h"
#include "xtransaction.h"
#include "xtransactioncommand.h"
#include "xtransactioncontext.h"
#include "xtransactionhost.h"
#include "xtransactionstub.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTest>

#include <memory>

namespace {

// Counts the connections to its destroyed() signal.
class Probe : public QObject
{
    Q_OBJECT

public:
    // receivers() is protected in QObject, so counting the connections takes a subclass.
    int destroyedConnections() const { return receivers(SIGNAL(destroyed(QObject *))); }
};

// Where JavaScript callbacks write what ran.
class Recorder : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void record(const QString &line) { lines.append(line); }
    QStringList lines;
};

// Deferred deletes, also those that deleting posts.
void drainDeletes()
{
    // One delete can post another: a context that goes away posts deletes for the objects still
    // marked in it. The repeated rounds give such follow-ups their turn.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestXTransaction : public QObject
{
    Q_OBJECT

private:
    // Returns the object of that name, making a Probe if there is none or if the earlier one was
    // destroyed. A test that wants to know whether an object is gone must therefore read m_objects
    // directly, since asking here would put a new one in its place. The objects have no parent;
    // cleanup() deletes those that remain. Because only Probes are made here, the tests may
    // static_cast the result to Probe.
    QObject *object(const QString &name)
    {
        QPointer<QObject> &held = m_objects[name];
        if (!held) {
            held = new Probe;
            held->setObjectName(name);
        }
        return held;
    }

    // The line is captured by value because the callback may run long after recording, on a later
    // undo or redo.
    XTransaction::Function logger(const QString &line)
    {
        return [this, line] { m_log.append(line); };
    }

    // One operation of the table's script language:
    //   "open T", "commit T", "rollback T", "link T top|null", "stack undo|redo|clear|plain",
    //   "suspend", "resume", "delete A", "events", and recording "T <kind> <object> <name> [tag]"
    //   with kinds undo, done, redo, cundo, cdone, credo, rundo, rdone, rredo, rdoneundo,
    //   rredoundo and kill (marks the object deleted, its undo brings it back); "-" is an empty
    //   name. A step logs its own text (without the transaction) when it runs.
    bool run(const QString &operation)
    {
        // value() gives an empty string for a missing word, so short operations such as "suspend"
        // need no length check. An unknown operation ends in a false return, which scripts()
        // reports together with its text.
        const QStringList words = operation.split(QLatin1Char(' '));
        const QString verb = words.value(0);
        const QString argument = words.value(1);
        if (verb == QLatin1String("open")) {
            // The new transaction nests in whichever one is open at the host, so the order of
            // "open" operations in a script decides the nesting.
            m_transactions.insert(argument, m_host->createTransaction(argument));
        } else if (verb == QLatin1String("commit")) {
            XCommand *cmd = transaction(argument)->commit();
            // The title identifies the command that took the steps. After a merge it is the title
            // of the earlier command, not that of the committed transaction.
            m_returns.append(cmd ? cmd->title() : QStringLiteral("null"));
        } else if (verb == QLatin1String("rollback")) {
            transaction(argument)->rollback();
        } else if (verb == QLatin1String("link")) {
            // "top" is the command at the stack's current index; any other word passes null, which
            // clears an earlier link.
            transaction(argument)->link(words.value(2) == QLatin1String("top")
                    ? m_stack->command(m_stack->index())
                    : nullptr);
        } else if (verb == QLatin1String("stack")) {
            if (argument == QLatin1String("undo"))
                m_stack->undo();
            else if (argument == QLatin1String("redo"))
                m_stack->redo();
            else if (argument == QLatin1String("clear"))
                m_stack->clear();
            else if (argument == QLatin1String("plain")) {
                auto *plain = new XCommand;
                plain->setTitle(QStringLiteral("plain"));
                m_stack->push(plain, false);
            } else
                return false;
        } else if (verb == QLatin1String("suspend")) {
            m_stack->suspend();
        } else if (verb == QLatin1String("resume")) {
            m_stack->resume();
        } else if (verb == QLatin1String("delete")) {
            // Destroys the object at once rather than through the event loop. Its map entry stays
            // with a null pointer, which is how scripts() finds it for the "gone" column.
            delete object(argument);
        } else if (verb == QLatin1String("events")) {
            drainDeletes();
        } else {
            // Any other first word is taken as the title of a transaction, so a transaction in a
            // script must not be named like one of the verbs above.
            return record(transaction(verb), words.mid(1));
        }
        return true;
    }

    // Looks up a transaction opened by the script. A settled one can still be found until its
    // deferred delete is delivered, which lets a script record into it after commit. Once it is
    // destroyed the QPointer is null, and the test program aborts here instead of calling through
    // null.
    XTransaction *transaction(const QString &title)
    {
        XTransaction *found = m_transactions.value(title);
        if (!found)
            qFatal("no transaction %s", qPrintable(title));
        return found;
    }

    bool record(XTransaction *t, const QStringList &words)
    {
        const QString kind = words.value(0);
        QObject *obj = object(words.value(1));
        const QString name = words.value(2) == QLatin1String("-") ? QString() : words.value(2);
        // The transaction's title was cut off by the caller, so "T undo A k 1" logs "undo A k 1".
        // That text is what the "ran" column lists.
        const QString line = words.join(QLatin1Char(' '));
        if (kind == QLatin1String("undo"))
            t->trackUndo(obj, name, logger(line));
        else if (kind == QLatin1String("done"))
            t->trackDone(obj, name, logger(line));
        else if (kind == QLatin1String("redo"))
            t->trackRedo(obj, name, logger(line));
        else if (kind == QLatin1String("cundo"))
            t->trackContextualUndo(
                obj, [this, line](XTransactionContext *) { m_log.append(line); });
        else if (kind == QLatin1String("cdone"))
            t->trackContextualDone(
                obj, [this, line](XTransactionContext *) { m_log.append(line); });
        else if (kind == QLatin1String("credo"))
            t->trackContextualRedo(
                obj, [this, line](XTransactionContext *) { m_log.append(line); });
        else if (kind == QLatin1String("rundo"))
            t->refreshUndo(obj, logger(line));
        else if (kind == QLatin1String("rdone"))
            t->refreshDone(obj, logger(line));
        else if (kind == QLatin1String("rredo"))
            t->refreshRedo(obj, logger(line));
        else if (kind == QLatin1String("rdoneundo"))
            t->refreshDoneUndo(obj, logger(line));
        else if (kind == QLatin1String("rredoundo"))
            t->refreshRedoUndo(obj, logger(line));
        else if (kind == QLatin1String("kill")) {
            // The step belongs to the transaction's own object A; the victim is the named one.
            QObject *victim = obj;
            // The undo step is recorded before the redo step because a redo runs while it is being
            // recorded, so "kill" marks the victim at once. Both callbacks hold a bare pointer to
            // the victim, so a script must not undo the step after the victim has been destroyed.
            t->trackContextualUndo(
                object(QStringLiteral("A")), [this, victim, line](XTransactionContext *context) {
                    m_log.append(QLatin1String("revive ") + victim->objectName());
                    context->undeleteObject(victim);
                });
            t->trackContextualRedo(
                object(QStringLiteral("A")), [this, victim, line](XTransactionContext *context) {
                    m_log.append(line);
                    context->deleteObject(victim);
                });
        } else {
            return false;
        }
        return true;
    }

    std::unique_ptr<QObject> m_owner;
    std::unique_ptr<XTransactionHost> m_host;
    std::unique_ptr<XCommandStack> m_stack;
    // Keeps an entry after its object is destroyed; a null value means the object once existed and
    // is gone.
    QMap<QString, QPointer<QObject>> m_objects;
    // Weak pointers, as the transactions are destroyed through the event loop after they settle.
    QMap<QString, QPointer<XTransaction>> m_transactions;
    QStringList m_log;
    QStringList m_returns;

private Q_SLOTS:
    // Runs before each test function and each row of scripts_data(), so every script starts with
    // an empty stack and no open transaction. m_objects needs no clearing here because cleanup()
    // empties it.
    void init()
    {
        m_owner = std::make_unique<QObject>();
        m_host = std::make_unique<XTransactionHost>(m_owner.get());
        m_stack = std::make_unique<XCommandStack>();
        m_host->setCommandStack(m_stack.get());
        m_log.clear();
        m_returns.clear();
        m_transactions.clear();
    }

    // The stack goes first, as its commands may post deletes for objects still marked in them.
    // Deleting such an object directly afterwards is fine: Qt drops the events posted to an object
    // that is destroyed, and deleting a null pointer does nothing. The last drain delivers what
    // remains, so nothing leaks into the next row.
    void cleanup()
    {
        m_stack.reset();
        m_host.reset();
        m_owner.reset();
        for (const QPointer<QObject> &held : std::as_const(m_objects))
            delete held.data();
        m_objects.clear();
        drainDeletes();
    }

    void scripts_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("ran"); // what the steps logged, in order
        QTest::addColumn<QStringList>("stack"); // titles of the stack's commands
        QTest::addColumn<QStringList>("returns"); // what each commit returned
        QTest::addColumn<QStringList>("lines"); // log lines of the system, "[...]" ones
        QTest::addColumn<QStringList>("gone"); // objects destroyed by the end

        // Splits at commas, so no operation or expected line may contain one. Adjacent string
        // literals are joined before the split, so a literal that ends between two entries has to
        // end with its own comma.
        const auto list = [](const char *text) {
            return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
        };
        const QStringList none;

        // Recording
        QTest::newRow("first undo of a key stays")
            << list("open T,T undo A k 1,T undo A k 2,T undo A j 3,T undo B k 4,T undo A - 5,"
                    "T undo A - 6,commit T,stack undo")
            << list("undo A - 6,undo A - 5,undo B k 4,undo A j 3,undo A k 1") << list("T")
            << list("T") << list("[COMMIT] T,[UNDO] T") << none;
        // Object and name together form the key, so "done A k 3" replaces "done A k 1" and takes
        // the later place behind l 2, while B k 4 is separate. Undo steps work the other way
        // round: the first one of a key is kept, as in the row above, and steps with an empty name
        // never replace each other.
        QTest::newRow("newest done of a key at its latest place")
            << list("open T,T done A k 1,T done A l 2,T done A k 3,T done B k 4,commit T,"
                    "stack undo,stack redo")
            << list("done A l 2,done A k 3,done B k 4") << list("T") << list("T")
            << list("[COMMIT] T,[UNDO] T,[REDO] T") << none;
        // Steps 1 and 2 run while being recorded and again on stack redo, which gives four
        // entries. Steps 3, 4 and 5 come after the commit and are dropped: they run neither at
        // once nor on undo or redo.
        QTest::newRow("redo runs at once, not after finishing")
            << list("open T,T redo A k 1,T credo A - 2,commit T,T redo A - 3,T credo A - 4,"
                    "T undo A - 5,stack undo,stack redo")
            << list("redo A k 1,credo A - 2,redo A k 1,credo A - 2") << list("T") << list("T")
            << list("[COMMIT] T,[UNDO] T,[REDO] T") << none;
        // Recording "rredo" runs nothing; its first run is at commit. The undo then logs "undo A -
        // 1" and "rundo A - u", and the redo runs the refreshRedo step before the refreshDone
        // step.
        QTest::newRow("refreshRedo runs at commit and after redo")
            << list("open T,T rredo A -,T rdone A - d,T rundo A - u,T undo A - 1,commit T,"
                    "stack undo,stack redo")
            << list("rredo A -,undo A - 1,rundo A - u,rredo A -,rdone A - d") << list("T")
            << list("T") << list("[COMMIT] T,[UNDO] T,[REDO] T") << none;
        // A rollback runs the undo steps and leaves no command, so there is no moment at which the
        // refresh would run.
        QTest::newRow("refreshRedo not at rollback")
            << list("open T,T rredo A -,T undo A - 1,rollback T") << list("undo A - 1") << none
            << none << list("[ROLLBACK] T,[UNDO] T") << none;
        // The commit runs only "rredoundo" 2. The undo runs step 3 and then the refreshes 1 and 2
        // in the order they were recorded; the redo runs 1 and 2 again.
        QTest::newRow("refresh copies run on undo and redo")
            << list("open T,T rdoneundo A - 1,T rredoundo A - 2,T undo A - 3,commit T,stack undo,"
                    "stack redo")
            << list("rredoundo A - 2,undo A - 3,rdoneundo A - 1,rredoundo A - 2,rdoneundo A - 1,"
                    "rredoundo A - 2")
            << list("T") << list("T") << list("[COMMIT] T,[UNDO] T,[REDO] T") << none;

        // Finishing
        QTest::newRow("commit pushes without redo")
            << list("open T,T redo A - 1,T undo A - 2,commit T") << list("redo A - 1") << list("T")
            << list("T") << list("[COMMIT] T") << none;
        // The refresh still runs at commit, but it does not justify a command by itself: commit
        // returns null and no "[COMMIT]" line is logged.
        QTest::newRow("refreshRedo alone: no command")
            << list("open T,T rredo A -,commit T") << list("rredo A -") << none << list("null")
            << none << none;
        QTest::newRow("empty transaction: no command")
            << list("open T,commit T") << none << none << list("null") << none << none;
        // The steps of T2 join the command of T1, so one stack undo runs 3 then 1, and one redo
        // runs 2 then 4. The second commit returns the command of T1, which is why "T1" appears
        // twice in the returns.
        QTest::newRow("link to the previous transaction command")
            << list("open T1,T1 undo A - 1,T1 done A - 2,commit T1,open T2,link T2 top,"
                    "T2 undo A - 3,T2 done A - 4,commit T2,stack undo,stack redo")
            << list("undo A - 3,undo A - 1,done A - 2,done A - 4") << list("T1") << list("T1,T1")
            << list("[COMMIT] T1,[COMMIT] T1 + T2,[UNDO] T1,[REDO] T1") << none;
        QTest::newRow("link cleared")
            << list("open T1,T1 undo A - 1,commit T1,open T2,link T2 top,"
                    "link T2 null,T2 undo A - 2,commit T2")
            << none << list("T1,T2") << list("T1,T2") << list("[COMMIT] T1,[COMMIT] T2") << none;
        // The link does not keep its target alive. Clearing the stack and delivering the deletes
        // destroys the command of T1, and T2 then commits as if it had never been linked.
        QTest::newRow("link to a command deleted before finishing")
            << list("open T1,T1 undo A - 1,commit T1,open T2,link T2 top,stack clear,events,"
                    "T2 undo A - 2,commit T2")
            << none << list("T2") << list("T1,T2") << list("[COMMIT] T1,[COMMIT] T2") << none;
        // Only a transaction's command can take further steps, so a link to any other command is
        // passed over and T gets a command of its own.
        QTest::newRow("link to a plain command: pushed")
            << list("stack plain,open T,link T top,T undo A - 1,commit T") << none
            << list("plain,T") << list("T") << list("[COMMIT] T") << none;
        // A nested transaction counts as one step at the place where it was opened. Undo runs
        // "close", then all of N backwards with its refresh "layout", then "open", and the outer
        // refresh "redraw" comes last. The commit of N returns null because its steps go to O, not
        // to the stack.
        QTest::newRow("undo order")
            << list("open O,O undo A - open,open N,N undo A - move,N undo A - resize,"
                    "N rundo A - layout,commit N,O undo A - close,O rundo A - redraw,commit O,"
                    "stack undo")
            << list("undo A - close,undo A - resize,undo A - move,rundo A - layout,"
                    "undo A - open,rundo A - redraw")
            << list("O") << list("null,O") << list("[COMMIT] << O : N,[COMMIT] O,[UNDO] O") << none;
        // The mirror of the row above: steps run forwards, and "layout" runs right after the steps
        // of N, before "close".
        QTest::newRow("redo order")
            << list("open O,O done A - open,open N,N done A - move,N done A - resize,"
                    "N rdone A - layout,commit N,O done A - close,O rdone A - redraw,commit O,"
                    "stack undo,stack redo")
            << list("done A - open,done A - move,done A - resize,rdone A - layout,"
                    "done A - close,rdone A - redraw")
            << list("O") << list("null,O") << list("[COMMIT] << O : N,[COMMIT] O,[UNDO] O,[REDO] O")
            << none;
        // The rollback of N runs n2 and n1 at once and leaves nothing of N in O. The later undo
        // runs only o2 and o1, and the redo runs nothing, so "done A - n3" is never logged.
        QTest::newRow("nested rollback in a commit")
            << list("open O,O undo A - o1,open N,N undo A - n1,N undo A - n2,N done A - n3,"
                    "rollback N,O undo A - o2,commit O,stack undo,stack redo")
            << list("undo A - n2,undo A - n1,undo A - o2,undo A - o1") << list("O") << list("O")
            << list("[ROLLBACK] << O : N,[UNDO] O : N,[COMMIT] O,[UNDO] O,[REDO] O") << none;
        // Committing N only hands its steps to O, so rolling back O undoes them in their place
        // between o2 and o1.
        QTest::newRow("nested commit in a rollback")
            << list("open O,O undo A - o1,open N,N undo A - n1,N undo A - n2,commit N,"
                    "O undo A - o2,rollback O")
            << list("undo A - o2,undo A - n2,undo A - n1,undo A - o1") << none << list("null")
            << list("[COMMIT] << O : N,[ROLLBACK] O,[UNDO] O") << none;
        // Committing O while N is open logs the failure and returns null, but the request is
        // remembered. The commit of N then settles both, and it is this second call that returns
        // the command of O.
        QTest::newRow("outer finished first waits for the nested one")
            << list("open O,O undo A - o1,open N,N undo A - n1,commit O,commit N,stack undo")
            << list("undo A - n1,undo A - o1") << list("O") << list("null,O")
            << list("[FAIL] transaction: \"O\" is not finished in expected order,"
                    "[COMMIT] << O : N,[COMMIT] O,[UNDO] O")
            << none;
        // A step whose object has been destroyed is skipped with a "[FAIL]" line, and the
        // remaining steps still run. Undo runs B's step and skips A's; redo skips A's and runs
        // B's, so there is one failure for each direction.
        QTest::newRow("step object deleted after commit")
            << list("open T,T undo A - 1,T undo B - 2,T done A - 3,T done B - 4,commit T,"
                    "delete A,stack undo,stack redo")
            << list("undo B - 2,done B - 4") << list("T") << list("T")
            << list("[COMMIT] T,[UNDO] T,[FAIL] context object is destroyed before running,"
                    "[REDO] T,[FAIL] context object is destroyed before running")
            << list("A");
        // The "kill" redo still runs while the stack is suspended. Since no command is left to
        // hold the mark, K is destroyed once the events are delivered.
        QTest::newRow("suspended stack: no command, resume brings none back")
            << list("suspend,open T,T undo A - 1,T kill K,commit T,resume,events") << list("kill K")
            << none << list("null") << none << list("K");
        // The start of this row's name matters: scripts() takes the stack away from the host when
        // the name begins with "no stack". The step of N is not kept, so the rollback of O runs
        // nothing and logs no "[UNDO]" line.
        QTest::newRow("no stack: a nested commit leaves no trace")
            << list("open O,open N,N undo A - 1,commit N,rollback O") << none << none
            << list("null") << list("[ROLLBACK] O") << none;
        // K survives the first "events" because the command holds its mark. The undo removes the
        // mark, so clearing the stack afterwards does not destroy K.
        QTest::newRow("object marked deleted is held by the command")
            << list("open T,T kill K,commit T,events,stack undo,stack clear,events")
            << list("kill K,revive K") << none << list("T") << list("[COMMIT] T,[UNDO] T") << none;
        // Without an undo the mark is still set when the stack is cleared, so K goes together with
        // the command.
        QTest::newRow("object marked deleted goes with its command")
            << list("open T,T kill K,commit T,events,stack clear,events") << list("kill K") << none
            << list("T") << list("[COMMIT] T") << list("K");
        QTest::newRow("rollback brings a marked object back")
            << list("open T,T kill K,rollback T,events") << list("kill K,revive K") << none << none
            << list("[ROLLBACK] T,[UNDO] T") << none;
        // T2 itself is destroyed by "events", yet K lives on because its mark has moved into the
        // command of T1. The single undo brings K back before it runs step 1.
        QTest::newRow("merged transaction keeps what it marked deleted")
            << list("open T1,T1 undo A - 1,commit T1,open T2,link T2 top,T2 kill K,commit T2,"
                    "events,stack undo")
            << list("kill K,revive K,undo A - 1") << list("T1") << list("T1,T1")
            << list("[COMMIT] T1,[COMMIT] T1 + T2,[UNDO] T1") << none;
    }

    void scripts()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, gone);

        // Must happen before the first operation, so that the whole script runs without a stack at
        // the host. m_stack itself still exists and stays empty.
        if (QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("no stack")))
            m_host->setCommandStack(nullptr);
        LogCapture capture;
        for (const QString &operation : std::as_const(script))
            QVERIFY2(run(operation), qPrintable(operation));
        // Delivers the deletes that the script left pending; the checks below for destroyed
        // objects and transactions depend on it.
        drainDeletes();

        QTEST(m_log, "ran");
        QStringList titles;
        for (int position = 0; position < m_stack->depth(); ++position)
            titles.append(m_stack->title(position));
        QTEST(titles, "stack");
        QTEST(m_returns, "returns");
        QStringList lines;
        const QStringList messages = LogCapture::messages();
        // Only messages that begin with "[" are compared, so other output does not disturb a row.
        for (const QString &message : messages) {
            if (message.startsWith(QLatin1Char('[')))
                lines.append(message);
        }
        QTEST(lines, "lines");
        QStringList destroyed;
        // QMap iterates in key order, so a row with several destroyed objects has to list their
        // names sorted.
        for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
            if (!it.value())
                destroyed.append(it.key());
        }
        QCOMPARE(destroyed, gone);
        // Settled transactions go through the event loop; nothing is left open.
        QCOMPARE(m_host->transaction(), nullptr);
        for (auto it = m_transactions.cbegin(); it != m_transactions.cend(); ++it)
            QVERIFY2(!it.value(), qPrintable(it.key()));
    }

    void commandOfATransaction()
    {
        XTransaction *t = m_host->createTransaction(QStringLiteral("T"));
        t->trackUndo(object(QStringLiteral("A")), logger(QStringLiteral("undo")));
        XCommand *cmd = t->commit();
        QVERIFY(cmd);
        QCOMPARE(m_stack->command(0), cmd);
        QVERIFY(cmd->isTransactional());
        QVERIFY(dynamic_cast<XTransactionCommand *>(cmd));
        // The meta-object is that of XCommand itself, so code that goes by meta-objects, such as
        // QML, sees an ordinary XCommand; only the dynamic_cast above tells the subclass apart.
        QCOMPARE(cmd->metaObject(), &XCommand::staticMetaObject);
        // Finished: commit and rollback do nothing more.
        QCOMPARE(t->commit(), cmd);
        t->rollback();
        QVERIFY(t->isCommitted());
        QCOMPARE(m_stack->depth(), 1);
    }

    void nesting()
    {
        XTransaction *outer = m_host->createTransaction(QStringLiteral("Outer"));
        XTransaction *middle = m_host->createTransaction(QStringLiteral("Middle"));
        XTransaction *inner = m_host->createTransaction(QStringLiteral("Inner"));
        // The outermost transaction is a child of the host's owner, and each nested one is a child
        // of the one that encloses it.
        QCOMPARE(outer->parent(), m_owner.get());
        QCOMPARE(middle->parent(), outer);
        QCOMPARE(inner->parent(), middle);
        QCOMPARE(inner->enclosingTransaction(), middle);
        QCOMPARE(m_host->transaction(), inner);
        QCOMPARE(
            inner->fullTitle(QStringLiteral("<< ")), QStringLiteral("<< Outer : Middle : Inner"));
        QCOMPARE(inner->fullTitle(), QStringLiteral("Outer : Middle : Inner"));
        // The prefix marks nesting, so an outermost transaction leaves it out even when one is
        // passed.
        QCOMPARE(outer->fullTitle(QStringLiteral("<< ")), QStringLiteral("Outer"));
        QCOMPARE(QQmlEngine::objectOwnership(inner), QQmlEngine::CppOwnership);
        // The entries of a nested transaction make the enclosing one non-empty.
        QVERIFY(!outer->isEmpty());
        QVERIFY(inner->isEmpty());
        // A refreshRedo step counts as content for isEmpty(), although it would not produce a
        // command on its own.
        inner->refreshRedo(object(QStringLiteral("A")), logger(QStringLiteral("refresh")));
        QVERIFY(!inner->isEmpty());
        // The host never refuses: a finished innermost transaction still encloses the next one.
        LogCapture quiet;
        // Finishing the outer transaction first is out of order and logs a failure, which the
        // capture above takes. The inner one stays current, so the next transaction nests in it.
        outer->commit();
        XTransaction *late = m_host->createTransaction(QStringLiteral("Late"));
        QCOMPARE(late->enclosingTransaction(), inner);
    }

    void qmlCallbacks()
    {
        QQmlEngine engine;
        Recorder recorder;
        XTransaction *t = m_host->createTransaction(QStringLiteral("QML"));
        engine.rootContext()->setContextProperty(QStringLiteral("recorder"), &recorder);
        engine.rootContext()->setContextProperty(QStringLiteral("transaction"), t);
        engine.rootContext()->setContextProperty(
            QStringLiteral("target"), object(QStringLiteral("A")));
        // The value of the expression is that of its last statement, the title of the committed
        // command. The string and the number passed in place of functions add no step and raise no
        // script error, and the value returned by the refresh function has no effect.
        QQmlExpression expression(engine.rootContext(), nullptr,
            QStringLiteral("transaction.trackRedo(target, function() { recorder.record('redo'); });"
                           "transaction.trackUndo(target, function() { recorder.record('undo'); });"
                           "transaction.trackUndo(target, 'not a function');"
                           "transaction.trackDone(target, 42);"
                           "transaction.refreshRedoUndo(target, function() { "
                           "recorder.record('refresh'); return 1; });"
                           "transaction.commit().title"));
        QCOMPARE(expression.evaluate(), QVariant(QStringLiteral("QML")));
        QVERIFY2(!expression.hasError(), qPrintable(expression.error().toString()));
        QCOMPARE(recorder.lines, QStringList({QStringLiteral("redo"), QStringLiteral("refresh")}));
        LogCapture quiet;
        // Undo adds "undo" and "refresh", redo adds "redo" and "refresh", giving six entries with
        // the two from recording and commit. The command stays on m_stack until cleanup(), so it
        // is destroyed after the engine whose functions it recorded.
        m_stack->undo();
        m_stack->redo();
        QCOMPARE(recorder.lines,
            QStringList({QStringLiteral("redo"), QStringLiteral("refresh"), QStringLiteral("undo"),
                QStringLiteral("refresh"), QStringLiteral("redo"), QStringLiteral("refresh")}));
    }

    // Without a transaction a stub drops undo and done steps, since nothing could replay them, but
    // runs redo steps at once so that the change itself still happens. `owner` is declared before
    // the stub and therefore outlives it.
    void stubWithoutTransaction()
    {
        QObject owner;
        XTransactionStub stub(&owner);
        QCOMPARE(stub.transaction(), nullptr);
        QCOMPARE(stub.createTransaction(QStringLiteral("none")), nullptr);
        Probe *victim = static_cast<Probe *>(object(QStringLiteral("K")));
        stub.trackUndo(logger(QStringLiteral("undo")));
        stub.trackDone(QStringLiteral("k"), logger(QStringLiteral("done")));
        stub.trackContextualUndo(
            [this](XTransactionContext *) { m_log.append(QStringLiteral("cundo")); });
        stub.trackRedo(logger(QStringLiteral("redo")));
        stub.trackRedo(QStringLiteral("k"), logger(QStringLiteral("named redo")));
        stub.trackContextualRedo([this, victim](XTransactionContext *context) {
            m_log.append(QStringLiteral("credo"));
            // No command will hold this mark, so the victim is deleted, but through the event
            // loop: it still exists right after the call and is gone after the drain.
            context->deleteObject(victim);
        });
        QCOMPARE(m_log,
            QStringList(
                {QStringLiteral("redo"), QStringLiteral("named redo"), QStringLiteral("credo")}));
        QVERIFY(m_objects.value(QStringLiteral("K"))); // deleted later
        drainDeletes();
        QVERIFY(!m_objects.value(QStringLiteral("K")));
    }

    // Calls travel from `inner` through `outer` to the host. Two steps share the name "k" in each
    // direction: both redo steps run when recorded, but afterwards the undo replays the first undo
    // step and the redo replays the last redo step.
    void stubForwarding()
    {
        QObject owner;
        XTransactionStub inner(&owner);
        XTransactionStub outer(&owner);
        inner.setTransactionStub(&outer);
        outer.setTransactionSource(m_host.get());
        inner.setTransactionStub(&inner); // ignored
        XTransaction *t = inner.createTransaction(QStringLiteral("Forwarded"));
        QCOMPARE(m_host->transaction(), t);
        QCOMPARE(inner.transaction(), t);
        inner.trackRedo(QStringLiteral("k"), logger(QStringLiteral("redo 1")));
        inner.trackRedo(QStringLiteral("k"), logger(QStringLiteral("redo 2")));
        inner.trackUndo(QStringLiteral("k"), logger(QStringLiteral("undo 1")));
        inner.trackUndo(QStringLiteral("k"), logger(QStringLiteral("undo 2")));
        LogCapture quiet;
        QVERIFY(t->commit());
        m_stack->undo();
        m_stack->redo();
        QCOMPARE(m_log,
            QStringList({QStringLiteral("redo 1"), QStringLiteral("redo 2"),
                QStringLiteral("undo 1"), QStringLiteral("redo 2")}));
        // A source clears the stub it forwarded to.
        inner.setTransactionSource(nullptr);
        QCOMPARE(inner.transaction(), nullptr);
    }

    void contextMarks()
    {
        auto context = std::make_unique<XTransactionContext>();
        auto *probe = static_cast<Probe *>(object(QStringLiteral("P")));
        // The count is compared with this starting value, so connections made by others do not
        // matter.
        const int before = probe->destroyedConnections();
        context->deleteObject(probe);
        context->deleteObject(probe);
        // Marking twice adds a single connection, so one undeleteObject() is enough to remove the
        // mark and the connection again.
        QCOMPARE(probe->destroyedConnections(), before + 1);
        QVERIFY(context->isDeleted(probe));
        context->undeleteObject(probe);
        QCOMPARE(probe->destroyedConnections(), before);
        context->undeleteObject(probe); // not marked: nothing
        QVERIFY(!context->isDeleted(probe));

        // A marked object destroyed elsewhere leaves the set.
        auto *gone = object(QStringLiteral("G"));
        context->deleteObject(gone);
        // The connection to destroyed() is what takes the object out of the set; without it the
        // context would keep a dangling pointer.
        delete gone;
        QVERIFY(context->deletedObjects().isEmpty());

        // Merging moves the marks; the merged context no longer deletes them.
        XTransactionContext other;
        other.deleteObject(probe);
        context->mergeContext(&other);
        QVERIFY(other.deletedObjects().isEmpty());
        QVERIFY(context->isDeleted(probe));
        // One connection in total after the merge: `other` has given up its own and `context` has
        // made one.
        QCOMPARE(probe->destroyedConnections(), before + 1);

        // What is still marked when the context goes is deleted later.
        context.reset();
        // Read from m_objects, because object() would make a new Probe and hide the deletion.
        QVERIFY(m_objects.value(QStringLiteral("P")));
        drainDeletes();
        QVERIFY(!m_objects.value(QStringLiteral("P")));
    }
};

// Creates the application object that delivering posted events and running a QML engine depend on.
QTEST_MAIN(TestXTransaction)

#include "tst_xtransaction.moc"
