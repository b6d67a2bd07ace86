// The end of a program whose background work still runs, and logs, as the application object
// goes: that work ends before the singletons and the environment do, and a message that comes
// after the environment has ended does no harm.
#include "environmenttesting.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestXEnvironmentEnd)
#include "tst_xenvironment_end.moc"
