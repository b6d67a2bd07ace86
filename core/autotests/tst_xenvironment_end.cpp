// The end of a program whose background work still runs, and logs, as the application object
// goes: that work ends before the singletons and the environment do, and a message that comes
// after the environment has ended does no harm.
#include "environmenttesting.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

class TestXEnvironmentEnd : public QObject
{
    Q_OBJECT

private:
    // The child's log of today, empty when there is none.
    static QByteArray childLog(const QString &home)
    {
        QFile file(EnvironmentTesting::childHomeFolder(home) + QLatin1String("/log/Lumivane 2")
            + QDate::currentDate().toString(u"-yyyy-MM-dd") + QLatin1String(".log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void backgroundWorkEndsFirst_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("absent");

        QTest::newRow("pool task, and a task whose owner is gone")
            << QStringLiteral("pool")
            << QStringList{QStringLiteral("[T] pool task ended"),
                   QStringLiteral("[FAIL] runInBackground aborted: context lost")}
            << QStringList{QStringLiteral("[T] owner's task ran")};
        QTest::newRow("singleton's queue, and a task due behind it")
            << QStringLiteral("queue")
            << QStringList{QStringLiteral("[T] queue task ended"),
                   QStringLiteral("[T] due task ran")}
            << QStringList();
        QTest::newRow("queue of a singleton made before the one it uses")
            << QStringLiteral("order") << QStringList{QStringLiteral("[T] hub still there")}
            << QStringList{QStringLiteral("[T] hub gone")};
        // Qt waits for its own pool without limit as the application object goes.
        QTest::newRow("background task that never returns: the end goes on at its bound")
            << QStringLiteral("stuck pool")
            << QStringList{QStringLiteral("[T] stuck in the background"),
                   QStringLiteral("[XDispatch] 1 background tasks still run at the end")}
            << QStringList();
        // The singleton that waits for it would free what the task may use: it is kept.
        QTest::newRow("queue task that never returns: the singletons are kept")
            << QStringLiteral("stuck queue")
            << QStringList{QStringLiteral("[T] stuck in the queue"),
                   QStringLiteral("[XDispatch] thread Queued still runs at the end"),
                   QStringLiteral("[XS] work still runs past the end's bound")}
            << QStringList{QStringLiteral("[T] gave up waiting for the queue")};
        // Run under AddressSanitizer too: the owner's state is used after the bound.
        QTest::newRow("queue task in a call past the bound: its owner and state are kept")
            << QStringLiteral("late task")
            << QStringList{QStringLiteral("[T] in a call that ignores the cut"),
                   QStringLiteral("[XDispatch] thread LateOwner still runs at the end"),
                   QStringLiteral("[XS] work still runs past the end's bound")}
            << QStringList();
        // Only what a late task may use stays: its owner and the objects that would free it.
        QTest::newRow("pool task of no owner past the bound: no singleton is kept")
            << QStringLiteral("late pool")
            << QStringList{QStringLiteral("[T] late pool task runs"),
                   QStringLiteral("[XDispatch] 1 background tasks still run at the end"),
                   QStringLiteral("[T] said while the application object goes")}
            << QStringList{QStringLiteral("[XS] work still runs past the end's bound")};
        QTest::newRow("pool task of a singleton past the bound: that one alone is kept")
            << QStringLiteral("late owner")
            << QStringList{QStringLiteral("[T] late pool task runs"),
                   QStringLiteral("[XDispatch] 1 background tasks still run at the end"),
                   QStringLiteral("[T] said while the application object goes"),
                   QStringLiteral("[XS] work still runs past the end's bound")}
            << QStringList{QStringLiteral("[T] the owner of the late task goes")};
    }

    // The lines logged by work that was busy when main() returned reach the log file.
    void backgroundWorkEndsFirst()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, absent);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        int exitCode = -1;
        EnvironmentTesting::runChild(
            QStringLiteral(LV_ENVIRONMENT_END_HELPER), home.path(), {mode}, {}, &exitCode);
        QCOMPARE(exitCode, 0);
        const QByteArray log = childLog(home.path());
        for (const QString &line : std::as_const(lines))
            QVERIFY2(log.contains(line.toUtf8()),
                qPrintable(line + u" missing from:\n" + QString::fromUtf8(log)));
        for (const QString &line : std::as_const(absent))
            QVERIFY2(!log.contains(line.toUtf8()),
                qPrintable(line + u" in:\n" + QString::fromUtf8(log)));
    }

    // A thread that logs on while the environment ends and after it: the program ends normally,
    // every time, and what came before the end is in the log.
    void messagesAfterTheEnd()
    {
        for (int run = 0; run < 10; ++run) {
            QTemporaryDir home;
            QVERIFY(home.isValid());
            int exitCode = -1;
            EnvironmentTesting::runChild(QStringLiteral(LV_ENVIRONMENT_END_HELPER), home.path(),
                {QStringLiteral("late")}, {}, &exitCode);
            QVERIFY2(exitCode == 0,
                qPrintable(QStringLiteral("run %1 ended with %2").arg(run).arg(exitCode)));
            QVERIFY(childLog(home.path()).contains("[T] late line 1\n"));
        }
    }

    // A thread blocked inside a message on a standard error that nobody reads, as the program
    // ends: the end does not wait for it, and the environment goes all the same, since that thread
    // no longer reads it.
    void blockedTerminal()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        const auto closePipe = qScopeGuard([&fds] {
            ::close(fds[0]);
            ::close(fds[1]);
        });
        QProcess child;
        child.setProcessEnvironment(EnvironmentTesting::childEnvironment(home.path()));
        child.setChildProcessModifier([fd = fds[1]] { ::dup2(fd, STDERR_FILENO); });
        child.start(QStringLiteral(LV_ENVIRONMENT_END_HELPER), {QStringLiteral("blocked")});
        QVERIFY(child.waitForStarted());
        // Nobody reads the pipe until the child has ended.
        const bool ended = child.waitForFinished(60000);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, "the program did not end within 60 s");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QByteArray log = childLog(home.path());
        QVERIFY(log.contains("[T] blocked line 1 "));
        QVERIFY2(!log.contains("keeps the environment"), log.right(2000).constData());
    }

    // The handler that came before the environment's gets the messages while the program runs,
    // and none once the application object goes (a test framework's handler asserts then).
    void previousHandlerUntilTheEnd()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        int exitCode = -1;
        const QByteArray output
            = EnvironmentTesting::runChild(QStringLiteral(LV_ENVIRONMENT_END_HELPER), home.path(),
                {QStringLiteral("handover")}, {}, &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY2(output.contains("[previous] [T] said while the program runs"), output.constData());
        QVERIFY2(!output.contains("[previous] [T] said while the application object goes"),
            output.constData());
        // Logged all the same.
        QVERIFY(childLog(home.path()).contains("[T] said while the application object goes"));
    }
};

QTEST_GUILESS_MAIN(TestXEnvironmentEnd)
#include "tst_xenvironment_end.moc"
