/*
 * Runs short scripts of stack operations against XCommandStack and compares the commands that ran,
 * the commands it holds, its indexes and texts, the signals of the last operation and the commands
 * deleted afterwards. Commands, made in QML or in C++, write their redo and undo calls into one
 * shared recorder, while slots collect the names of the stack's signals. Guarded pointers to the
 * commands show which of them are gone. The QML types and the recorder must be registered before
 * the first QML command is made, and the shared records are emptied before each test and each row.
 */
#include "environmenttesting.h"
#include "logcapture.h"
#include "xcommand.h"
#include "xcommandstack.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Where the commands write what ran.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // Invokable, so that the functions of the QML commands can call it through the context
    // property.
    Q_INVOKABLE void record(const QString &line) { lines.append(line); }
    QStringList lines;
};

// A command whose redo and undo are invokable methods of a derived class.
class CppCommand : public XCommand
{
    Q_OBJECT

public:
    explicit CppCommand(Recorder *recorder) : m_recorder(recorder) { }
    // Q_INVOKABLE puts the method into the meta-object, where it can be found by name just like a
    // function declared in QML. The line includes the title, which tells the commands of a script
    // apart.
    Q_INVOKABLE void redo() { m_recorder->record(QLatin1String("redo ") + title()); }
    Q_INVOKABLE void undo() { m_recorder->record(QLatin1String("undo ") + title()); }

private:
    Recorder *m_recorder;
};

// The title is read when a function runs and not when the object is created, so the title that
// makeCommand() sets afterwards appears in the recorded line. The name recorder is looked up in
// the engine's root context.
const auto qmlCommand = QByteArrayLiteral(R"(import TorvelTest
Command {
    function redo() { recorder.record("redo " + title) }
    function undo() { recorder.record("undo " + title) }
})");

} // namespace

class TestXCommandStack : public QObject
{
    Q_OBJECT

private:
    // A command titled by the token: "Name" declared in QML, "c:Name" a C++ command, "p:Name" a
    // plain XCommand without redo or undo, "_" a QML command without title.
    XCommand *makeCommand(const QString &token)
    {
        XCommand *cmd = nullptr;
        QString title = token;
        if (token.startsWith(QLatin1String("c:"))) {
            cmd = new CppCommand(&m_recorder);
            title = token.mid(2);
        } else if (token.startsWith(QLatin1String("p:"))) {
            cmd = new XCommand;
            title = token.mid(2);
        } else {
            // The component is needed only for creation; the command lives on after it and belongs
            // to whoever takes it, here the stack it is pushed to.
            QQmlComponent component(&m_engine);
            component.setData(qmlCommand, QUrl());
            cmd = qobject_cast<XCommand *>(component.create());
            if (!cmd)
                qWarning() << component.errorString();
            if (token == QLatin1String("_"))
                title.clear();
        }
        cmd->setTitle(title);
        // Entered under the title, not the token: "c:Rotate" is found as "Rotate". A second
        // command with the same title takes over the entry of the first, so the rows that expect
        // deletions use distinct titles.
        m_made.insert(title, cmd);
        return cmd;
    }

    // Runs one operation of the script language of the table.
    bool run(XCommandStack &stack, const QString &operation)
    {
        // An operation is a verb, an argument and an optional third word, as in "push Move
        // no-redo". Missing words come out empty.
        const QStringList words = operation.split(QLatin1Char(' '));
        const QString verb = words.value(0);
        const QString argument = words.value(1);
        // A third word starting with "no" turns the second argument of push or discard to false,
        // so the command is taken in without its redo or thrown out without its undo. An unknown
        // verb, or a discard that the stack refuses, returns false and fails the row in
        // operations().
        const bool without = words.value(2).startsWith(QLatin1String("no"));
        if (verb == QLatin1String("push"))
            stack.push(makeCommand(argument), !without);
        else if (verb == QLatin1String("undo"))
            stack.undo();
        else if (verb == QLatin1String("redo"))
            stack.redo();
        else if (verb == QLatin1String("index"))
            stack.setIndex(argument.toInt());
        else if (verb == QLatin1String("limit"))
            stack.setUndoLimit(argument.toInt());
        else if (verb == QLatin1String("clean"))
            stack.markClean();
        else if (verb == QLatin1String("suspend"))
            stack.suspend();
        else if (verb == QLatin1String("resume"))
            stack.resume();
        else if (verb == QLatin1String("clear"))
            stack.clear();
        else if (verb == QLatin1String("discard"))
            return stack.discard(m_made.value(argument), !without);
        else
            return false;
        return true;
    }

    void recordSignals(XCommandStack &stack)
    {
        // These signals all have no arguments, so a single pointer type fits them and one loop
        // connects them.
        const std::pair<const char *, void (XCommandStack::*)()> stackSignals[] = {
            {"canUndo", &XCommandStack::canUndoChanged},
            {"canRedo", &XCommandStack::canRedoChanged},
            {"isUndoing", &XCommandStack::isUndoingChanged},
            {"isRedoing", &XCommandStack::isRedoingChanged},
            {"undoTitle", &XCommandStack::undoTitleChanged},
            {"redoTitle", &XCommandStack::redoTitleChanged},
            {"undoLimit", &XCommandStack::undoLimitChanged},
            {"depth", &XCommandStack::depthChanged},
            {"index", &XCommandStack::indexChanged},
            {"cleanState", &XCommandStack::cleanStateChanged},
            {"cleanIndex", &XCommandStack::cleanIndexChanged},
        };
        for (const auto &[name, signal] : stackSignals) {
            // Names are added in the order of emission, and a signal sent twice is listed twice.
            // Only what is emitted after this connection is recorded, so a test can prepare its
            // stack first and connect later.
            connect(&stack, signal, this,
                [this, name = QString::fromLatin1(name)] { m_signals.append(name); });
        }
    }

    QQmlEngine m_engine;
    Recorder m_recorder;
    // A QPointer becomes null when its command is deleted, which is how the tests find out. It
    // owns nothing, so clearing the map deletes no command.
    QMap<QString, QPointer<XCommand>> m_made;
    QStringList m_signals;

private Q_SLOTS:
    void initTestCase()
    {
        qmlRegisterType<XCommand>("TorvelTest", 1, 0, "Command");
        qmlRegisterType<XCommandStack>("TorvelTest", 1, 0, "CommandStack");
        // Set before the first QML command is created, as their functions resolve the name through
        // this context.
        m_engine.rootContext()->setContextProperty(QStringLiteral("recorder"), &m_recorder);
    }

    void init()
    {
        m_recorder.lines.clear();
        m_made.clear();
        m_signals.clear();
    }

    void newStack()
    {
        XCommandStack stack;
        QCOMPARE(stack.depth(), 0);
        // The index is that of the last done command, so -1 means that none is done. The clean
        // index starts at -1 too, and since the two are equal a new stack counts as clean.
        QCOMPARE(stack.index(), -1);
        QCOMPARE(stack.cleanIndex(), -1);
        QVERIFY(stack.cleanState());
        QVERIFY(!stack.canUndo());
        QVERIFY(!stack.canRedo());
        QCOMPARE(stack.undoTitle(), QString());
        QCOMPARE(stack.redoTitle(), QString());
        QCOMPARE(stack.undoLimit(), 100);
        QVERIFY(!stack.isSuspended());
        // Positions outside the stack give a null command and an empty title.
        QCOMPARE(stack.command(0), nullptr);
        QCOMPARE(stack.title(-1), QString());
        // Nothing to undo, redo or move to.
        recordSignals(stack);
        stack.undo();
        stack.redo();
        stack.setIndex(3);
        stack.clear();
        QCOMPARE(m_signals, QStringList());
    }

    void operations_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("ran"); // redo and undo calls of the whole script
        QTest::addColumn<QStringList>("titles"); // the stack's commands, oldest first
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("cleanIndex");
        QTest::addColumn<QString>("undoTitle");
        QTest::addColumn<QString>("redoTitle");
        QTest::addColumn<QStringList>("deleted"); // later, through the event loop
        QTest::addColumn<QVariant>("lastSignals"); // of the last operation; invalid: unchecked

        // An invalid variant tells operations() to skip the signals. That differs from
        // sequence(""), a valid empty list, which demands that the last operation emits nothing.
        const QVariant unchecked;
        // Empty parts are skipped, so an empty text gives an empty list and not one empty entry.
        // The row with empty titles therefore spells out its list of two empty strings.
        const auto list = [](const char *text) {
            return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
        };
        const auto sequence = [&list](const char *text) { return QVariant(list(text)); };

        QTest::newRow("three pushes") << list("push Move,push Resize,push Rotate")
                                      << list("redo Move,redo Resize,redo Rotate")
                                      << list("Move,Resize,Rotate") << 2 << -1 << "Undo Rotate"
                                      << "Can't Redo" << QStringList() << unchecked;
        // The pushes leave the index at 2 and two undos take it to 0. Move is the only command
        // still done, and Resize, at index 1, is the next to redo.
        QTest::newRow("two undos")
            << list("push Move,push Resize,push Rotate,undo,undo")
            << list("redo Move,redo Resize,redo Rotate,undo Rotate,undo Resize")
            << list("Move,Resize,Rotate") << 0 << -1 << "Undo Move"
            << "Redo Resize" << QStringList() << unchecked;
        // The index is 0 when Scale comes, so the commands at 1 and 2 leave the stack and Scale
        // takes position 1. They cannot be redone any more and are deleted.
        QTest::newRow("push after undos drops the undone")
            << list("push Move,push Resize,push Rotate,undo,undo,push Scale")
            << list("redo Move,redo Resize,redo Rotate,undo Rotate,undo Resize,redo Scale")
            << list("Move,Scale") << 1 << -1 << "Undo Scale"
            << "Can't Redo" << list("Resize,Rotate") << unchecked;
        // The two isRedoing entries are the flag going on and off around the command's redo. The
        // titles, canRedo and the index are signalled only after the command has run.
        QTest::newRow("redo after undo") << list("push Move,push Resize,undo,redo")
                                         << list("redo Move,redo Resize,undo Resize,redo Resize")
                                         << list("Move,Resize") << 1 << -1 << "Undo Resize"
                                         << "Can't Redo" << QStringList()
                                         << sequence("isRedoing,isRedoing,undoTitle,redoTitle,"
                                                     "canRedo,index");
        // Without a title the texts are just the verb, with no space behind it, while the
        // recorder's lines keep theirs: "redo " and "undo ".
        QTest::newRow("empty titles") << list("push _,push _,undo") << list("redo ,redo ,undo ")
                                      << QStringList{QString(), QString()} << 0 << -1 << "Undo"
                                      << "Redo" << QStringList() << unchecked;
        // With redo suppressed nothing is recorded and isRedoing is silent, yet the command is
        // counted as done. cleanState is listed twice, since the list holds emissions and not net
        // changes.
        QTest::newRow("push without redo")
            << list("push Move no-redo") << QStringList() << list("Move") << 0 << -1 << "Undo Move"
            << "Can't Redo" << QStringList()
            << sequence("undoTitle,redoTitle,canUndo,canRedo,"
                        "index,cleanState,cleanState,depth");
        QTest::newRow("C++ command")
            << list("push c:Rotate,undo") << list("redo Rotate,undo Rotate") << list("Rotate") << -1
            << -1 << "Can't Undo"
            << "Redo Rotate" << QStringList() << unchecked;
        // These commands have nothing to call, so no line is recorded, but the undo still takes
        // the index from 1 to 0.
        QTest::newRow("command without redo or undo still moves")
            << list("push p:Plain,push p:Other,undo") << QStringList() << list("Plain,Other") << 0
            << -1 << "Undo Plain"
            << "Redo Other" << QStringList() << unchecked;

        QTest::newRow("clean at 1, then push")
            << list("push A,push B,clean,push C") << list("redo A,redo B,redo C") << list("A,B,C")
            << 2 << 1 << "Undo C"
            << "Can't Redo" << QStringList()
            << sequence("isRedoing,isRedoing,undoTitle,canRedo,index,cleanState,cleanState,"
                        "depth");
        // The saved state is a position: the push moves the index to 2, away from clean index 1,
        // and the undo brings it back to 1, so the stack is clean again.
        QTest::newRow("clean at 1, push, undo: clean again")
            << list("push A,push B,clean,push C,undo") << list("redo A,redo B,redo C,undo C")
            << list("A,B,C") << 1 << 1 << "Undo B"
            << "Redo C" << QStringList()
            << sequence("isUndoing,isUndoing,undoTitle,redoTitle,canRedo,index,cleanState");
        // The saved state is at index 2. After two undos the index is 0, and pushing D removes B
        // and C, with C being the command at the saved position. That state cannot be reached any
        // more, so the clean index becomes -1 although the new index is 1.
        QTest::newRow("clean at 2, undo to 0, push: saved state dropped")
            << list("push A,push B,push C,clean,undo,undo,push D")
            << list("redo A,redo B,redo C,undo C,undo B,redo D") << list("A,D") << 1 << -1
            << "Undo D"
            << "Can't Redo" << list("B,C")
            << sequence("isRedoing,isRedoing,undoTitle,redoTitle,canRedo,index,cleanIndex,depth");
        QTest::newRow("mark clean twice")
            << list("push A,clean,clean") << list("redo A") << list("A") << 0 << 0 << "Undo A"
            << "Can't Redo" << QStringList() << sequence("");

        // C pushes A out at the bottom and D pushes out B. For the last push the depth stays at 2
        // and the index at 1, and no depth signal is expected, though the index is signalled all
        // the same.
        QTest::newRow("limit 2, four pushes")
            << list("limit 2,push A,push B,push C,push D") << list("redo A,redo B,redo C,redo D")
            << list("C,D") << 1 << -1 << "Undo D"
            << "Can't Redo" << list("A,B")
            << sequence("isRedoing,isRedoing,undoTitle,canRedo,index");
        // Two commands go from the bottom, so both indexes move down by two, from 3 to 1, and the
        // top command is still the saved state.
        QTest::newRow("limit lowered to 2 at index 3, clean at 3")
            << list("push A,push B,push C,push D,clean,limit 2")
            << list("redo A,redo B,redo C,redo D") << list("C,D") << 1 << 1 << "Undo D"
            << "Can't Redo" << list("A,B") << sequence("undoLimit,index,cleanIndex,depth");
        // The saved state at index 1 belongs to B, one of the two commands dropped. Moving it down
        // by two gives -1, so it is lost, whereas the index goes from 3 to 1.
        QTest::newRow("limit lowered to 2 at index 3, clean at 1")
            << list("push A,push B,push C,push D,index 1,clean,index 3,limit 2")
            << list("redo A,redo B,redo C,redo D,undo D,undo C,redo C,redo D") << list("C,D") << 1
            << -1 << "Undo D"
            << "Can't Redo" << list("A,B") << sequence("undoLimit,index,cleanIndex,depth");
        // Only A is done, so just one command can go from the bottom, which takes the index from 0
        // to -1. The other one needed to get from four to two is taken from the far end of the
        // undone ones, namely D.
        QTest::newRow("limit lowered below the undone commands")
            << list("push A,push B,push C,push D,index 0,limit 2")
            << list("redo A,redo B,redo C,redo D,undo D,undo C,undo B") << list("B,C") << -1 << -1
            << "Can't Undo"
            << "Redo B" << list("A,D")
            << sequence("undoLimit,index,cleanState,undoTitle,canUndo,depth");
        // As in the row before, but the saved state is at index 3, which goes with D, so
        // cleanIndex is signalled in addition.
        QTest::newRow("limit lowered below the undone commands, clean among them")
            << list("push A,push B,push C,push D,clean,undo,undo,undo,limit 2")
            << list("redo A,redo B,redo C,redo D,undo D,undo C,undo B") << list("B,C") << -1 << -1
            << "Can't Undo"
            << "Redo B" << list("A,D")
            << sequence("undoLimit,index,cleanState,cleanIndex,undoTitle,canUndo,depth");

        // Moving by index stops at 0, so C and B are undone and A stays done. Only undo() itself
        // takes the stack to -1.
        QTest::newRow("index -5 stops at 0")
            << list("push A,push B,push C,index -5") << list("redo A,redo B,redo C,undo C,undo B")
            << list("A,B,C") << 0 << -1 << "Undo A"
            << "Redo B" << QStringList() << unchecked;
        // The target is cut to the last position, here 2, and the three commands run their redo
        // one by one on the way from -1.
        QTest::newRow("index past the end")
            << list("push A,push B,push C,undo,undo,undo,index 9")
            << list("redo A,redo B,redo C,undo C,undo B,undo A,redo A,redo B,redo C")
            << list("A,B,C") << 2 << -1 << "Undo C"
            << "Can't Redo" << QStringList()
            << sequence("isRedoing,isRedoing,undoTitle,redoTitle,canUndo,canRedo,index,"
                        "cleanState");

        // A command pushed while the stack is suspended is not kept. It is deleted like those that
        // leave the stack, and neither the index nor the titles change.
        QTest::newRow("suspended push")
            << list("suspend,push A no-redo") << QStringList() << QStringList() << -1 << -1 << ""
            << "" << list("A") << sequence("");
        QTest::newRow("suspended push runs its redo")
            << list("suspend,push A") << list("redo A") << QStringList() << -1 << -1 << ""
            << "" << list("A") << sequence("isRedoing,isRedoing");
        QTest::newRow("resume brings nothing back")
            << list("suspend,push A,resume,push B") << list("redo A,redo B") << list("B") << 0 << -1
            << "Undo B"
            << "Can't Redo" << list("A") << unchecked;
        // Suspends and resumes are counted, and the count may fall below zero. The lone resume
        // takes it to -1 and the first suspend to 0, so A is still kept; the second takes it to 1
        // and B is not.
        QTest::newRow("unmatched resume needs an extra suspend")
            << list("resume,suspend,push A,suspend,push B") << list("redo A,redo B") << list("A")
            << 0 << -1 << "Undo A"
            << "Can't Redo" << list("B") << unchecked;

        // The undo of A runs although B and C were done after it and stay done. The index moves
        // from 2 to 1, since one command fewer lies below it.
        QTest::newRow("discard a done command")
            << list("push A,push B,push C,discard A") << list("redo A,redo B,redo C,undo A")
            << list("B,C") << 1 << -1 << "Undo C"
            << "Can't Redo" << list("A") << sequence("isUndoing,isUndoing,index,depth");
        // C sits above the index, so taking it out leaves the index at 1 and changes only what can
        // be redone.
        QTest::newRow("discard an undone command")
            << list("push A,push B,push C,undo,discard C no-undo")
            << list("redo A,redo B,redo C,undo C") << list("A,B") << 1 << -1 << "Undo B"
            << "Can't Redo" << list("C") << sequence("redoTitle,canRedo,depth");
        QTest::newRow("discard the last done command")
            << list("push A,discard A no-undo") << list("redo A") << QStringList() << -1 << -1
            << "Can't Undo"
            << "Can't Redo" << list("A") << sequence("undoTitle,canUndo,index,cleanState,depth");
        // A lies below both positions, so the index goes from 2 to 1 and the clean index from 1 to
        // 0, and the saved state remains the one after B.
        QTest::newRow("discard below the clean index: the saved state moves down")
            << list("push A,push B,clean,push C,discard A no-undo") << list("redo A,redo B,redo C")
            << list("B,C") << 1 << 0 << "Undo C"
            << "Can't Redo" << list("A") << sequence("index,cleanIndex,depth");
        // Undoing B takes away part of what was saved, so no position matches the saved state any
        // longer and the clean index becomes -1.
        QTest::newRow("discard at the clean index, undone: the saved state is gone")
            << list("push A,push B,clean,discard B") << list("redo A,redo B,undo B") << list("A")
            << 0 << -1 << "Undo A"
            << "Can't Redo" << list("B")
            << sequence("isUndoing,isUndoing,undoTitle,index,cleanState,cleanIndex,depth");
        // Without the undo the effect of B remains, so the state is still the saved one. It is now
        // reached at index 0, and the clean index follows from 1 to 0.
        QTest::newRow("discard at the clean index, kept: clean one lower")
            << list("push A,push B,clean,discard B no-undo") << list("redo A,redo B") << list("A")
            << 0 << 0 << "Undo A"
            << "Can't Redo" << list("B") << sequence("undoTitle,index,cleanIndex,depth");
        QTest::newRow("discard above the clean index")
            << list("push A,clean,push B,push C,discard C no-undo") << list("redo A,redo B,redo C")
            << list("A,B") << 1 << 0 << "Undo B"
            << "Can't Redo" << list("C") << sequence("undoTitle,index,depth");

        // Clearing runs no undo: the record still holds only the redo of the push. The commands
        // are just dropped and deleted later.
        QTest::newRow("clear a clean stack")
            << list("push A,clean,clear") << list("redo A") << QStringList() << -1 << -1
            << "Can't Undo"
            << "Can't Redo" << list("A")
            << sequence("depth,index,cleanIndex,canUndo,canRedo,undoTitle");
        // B is undone at this point, so there is a redo text to reset as well. cleanIndex is
        // signalled even though it was -1 before.
        QTest::newRow("clear a stack that is not clean")
            << list("push A,push B,undo,clear") << list("redo A,redo B,undo B") << QStringList()
            << -1 << -1 << "Can't Undo"
            << "Can't Redo" << list("A,B")
            << sequence("depth,index,cleanIndex,canUndo,canRedo,undoTitle,redoTitle,cleanState");
    }

    void operations()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, titles);
        QFETCH(int, index);
        QFETCH(int, cleanIndex);
        QFETCH(QStringList, deleted);
        QFETCH(QVariant, lastSignals);

        XCommandStack stack;
        recordSignals(stack);
        LogCapture quiet; // a command without "redo" gets Qt's warning
        for (const QString &operation : std::as_const(script)) {
            // Emptied before each operation, so after the loop the list holds the signals of the
            // last one only.
            m_signals.clear();
            QVERIFY2(run(stack, operation), qPrintable(operation));
        }

        QTEST(m_recorder.lines, "ran");
        QStringList held;
        for (int position = 0; position < stack.depth(); ++position) {
            QVERIFY(stack.command(position));
            // The stack takes over a pushed command as its parent. The C++ ownership keeps the QML
            // engine's garbage collector from deleting a command that was created in QML while the
            // stack still holds it.
            QCOMPARE(stack.command(position)->parent(), &stack);
            QCOMPARE(
                QQmlEngine::objectOwnership(stack.command(position)), QQmlEngine::CppOwnership);
            held.append(stack.title(position));
        }
        QCOMPARE(held, titles);
        QCOMPARE(stack.depth(), int(titles.size()));
        QCOMPARE(stack.index(), index);
        QCOMPARE(stack.cleanIndex(), cleanIndex);
        // These three follow from the columns, so the table needs none for them. With index 0 and
        // three titles, for example, undo is possible, and redo too because 1 is less than 3.
        QCOMPARE(stack.cleanState(), index == cleanIndex);
        QCOMPARE(stack.canUndo(), index >= 0);
        QCOMPARE(stack.canRedo(), index + 1 < titles.size());
        QTEST(stack.undoTitle(), "undoTitle");
        QTEST(stack.redoTitle(), "redoTitle");
        QVERIFY(!stack.isUndoing());
        QVERIFY(!stack.isRedoing());
        if (lastSignals.isValid())
            QCOMPARE(m_signals, lastSignals.toStringList());

        // Nothing goes at once; what left the stack goes through the event loop.
        for (auto it = m_made.cbegin(); it != m_made.cend(); ++it)
            QVERIFY2(it.value(), qPrintable(it.key()));
        // Deferred deletions wait for an event loop to handle them, and the test function runs in
        // none of its own. Sending them here carries them out, and the pointers of the deleted
        // commands become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList gone;
        for (auto it = m_made.cbegin(); it != m_made.cend(); ++it) {
            if (!it.value())
                gone.append(it.key());
        }
        gone.sort();
        // Sorted on both sides, because the order in which commands are deleted is not part of the
        // test.
        deleted.sort();
        QCOMPARE(gone, deleted);
    }

    void discardOfAStranger()
    {
        XCommandStack stack;
        QVERIFY(!stack.discard(nullptr));
        stack.push(makeCommand(QStringLiteral("A")));
        // Never pushed, so the discard has to refuse it and leave depth and signals alone. It
        // lives on the test's own stack, so deleting it would be an error.
        XCommand stranger;
        recordSignals(stack);
        QVERIFY(!stack.discard(&stranger));
        QCOMPARE(stack.depth(), 1);
        QCOMPARE(m_signals, QStringList());
    }

    void undoingAndRedoingWhileCommandsRun()
    {
        XCommandStack stack;
        // Must be set before the push, because the push runs redo, which already reads the stack's
        // flags.
        m_engine.rootContext()->setContextProperty(QStringLiteral("stack"), &stack);
        QQmlComponent component(&m_engine);
        component.setData(R"(import TorvelTest
Command {
    title: "Probe"
    function redo() { recorder.record("redo " + stack.isUndoing + " " + stack.isRedoing) }
    function undo() { recorder.record("undo " + stack.isUndoing + " " + stack.isRedoing) }
})",
            QUrl());
        auto *cmd = qobject_cast<XCommand *>(component.create());
        QVERIFY(cmd);
        stack.push(cmd);
        stack.undo();
        // The undo has left the index at -1, so going to 0 runs redo once more. It shows that
        // moving by index sets isRedoing just as the push does.
        stack.setIndex(0);
        QCOMPARE(m_recorder.lines,
            QStringList({QStringLiteral("redo false true"), QStringLiteral("undo true false"),
                QStringLiteral("redo false true")}));
        // The engine outlives this local stack, so the property is taken back before the stack is
        // destroyed.
        m_engine.rootContext()->setContextProperty(QStringLiteral("stack"), nullptr);
    }

    void logLines()
    {
        XCommandStack stack;
        LogCapture capture(QtInfoMsg);
        // Made directly and not through run(), which would cut this title at its space.
        stack.push(makeCommand(QStringLiteral("Say \"hi\"")));
        stack.undo();
        // The title is logged in quotes and its own quotes are escaped, so the first line reads
        // [REDO] "Say \"hi\"". A title with quotes inside thus stays recognisable as one string.
        QCOMPARE(LogCapture::messages(),
            QStringList({QStringLiteral("[REDO] \"Say \\\"hi\\\"\""),
                QStringLiteral("[UNDO] \"Say \\\"hi\\\"\"")}));
    }

    void destructionClearsFirst()
    {
        auto stack = std::make_unique<XCommandStack>();
        stack->push(makeCommand(QStringLiteral("A")));
        QPointer<XCommand> a = m_made.value(QStringLiteral("A"));
        // Leaves A undone, which is why the destructor signals redoTitle and not undoTitle. The
        // state is clean at that point, with both indexes at -1, and no cleanState is expected.
        stack->undo();
        // Connected only now, so the list holds nothing but what the destructor emits.
        recordSignals(*stack);
        stack.reset();
        QCOMPARE(m_signals,
            QStringList({QStringLiteral("depth"), QStringLiteral("index"),
                QStringLiteral("cleanIndex"), QStringLiteral("canUndo"), QStringLiteral("canRedo"),
                QStringLiteral("redoTitle")}));
        QVERIFY(!a); // a child, deleted with the stack
    }

    void titleChangedOnlyOnChange()
    {
        XCommand cmd;
        QSignalSpy spy(&cmd, &XCommand::titleChanged);
        cmd.setTitle(QStringLiteral("A"));
        cmd.setTitle(QStringLiteral("A"));
        cmd.setTitle(QString());
        // Of the three calls the first and the last change the title; setting "A" a second time
        // emits nothing.
        QCOMPARE(spy.count(), 2);
        QVERIFY(!cmd.isTransactional());
    }

    void translations_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("redo");

        QTest::newRow("de") << "de_DE.UTF-8"
                            << "Move widerrufen"
                            << "Wiederholen nicht möglich";
        QTest::newRow("ja") << "ja_JP.UTF-8"
                            << "Move を元に戻す"
                            << "やり直せません";
        QTest::newRow("zh_TW") << "zh_TW.UTF-8"
                               << "復原 Move"
                               << "無法取消復原";
        QTest::newRow("sv has no texts: English") << "sv_SE.UTF-8"
                                                  << "Undo Move"
                                                  << "Can't Redo";
    }

    // A child per language, which starts the environment and the UI language as the program does.
    void translations()
    {
        QFETCH(QString, lang);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so whatever the machine
        // running the test has set there would otherwise decide the child's language.
        const QMap<QString, QString> locale = {
            {QStringLiteral("LANG"), lang},
            {QStringLiteral("LC_ALL"), QString()},
            {QStringLiteral("LC_MESSAGES"), QString()},
            {QStringLiteral("LANGUAGE"), QString()},
        };
        // Starts at a value other than 0, so a code that was never filled in does not pass for
        // success.
        int exitCode = -1;
        const QByteArray output = EnvironmentTesting::runChild(QStringLiteral(LV_ENVIRONMENT_CHILD),
            home.path(), {QStringLiteral("language")}, QByteArray(), &exitCode, locale);
        QCOMPARE(exitCode, 0);
        QMap<QString, QString> values;
        const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
        // The child prints lines of the form name=text. Each is cut at its first equals sign, so a
        // further one would stay part of the text.
        for (const QString &line : lines)
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        QTEST(values.value(QStringLiteral("undo")), "undo");
        QTEST(values.value(QStringLiteral("redo")), "redo");
    }
};

QTEST_MAIN(TestXCommandStack)

#include "tst_xcommandstack.moc"
