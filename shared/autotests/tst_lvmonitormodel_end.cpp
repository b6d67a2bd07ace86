// The program's end while a monitor's queue task is in a bus read that returns after the end's
// bound (run under AddressSanitizer too): what the task returns into stays.
#include "environmenttesting.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLvMonitorModelEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lateReadFindsItsModel()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        int exitCode = -1;
        EnvironmentTesting::runChild(
            QStringLiteral(LV_MONITOR_MODEL_END_HELPER), home.path(), {}, {}, &exitCode);
        QCOMPARE(exitCode, 0);
        QFile file(EnvironmentTesting::childHomeFolder(home.path())
            + QLatin1String("/log/Lumivane 2") + QDate::currentDate().toString(u"-yyyy-MM-dd")
            + QLatin1String(".log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        for (const char *line : {"[T] in a bus read that ignores the cut",
                 "[XDispatch] thread LvMonitorModelPrivate still runs at the end",
                 "[XS] work still runs past the end's bound"}) {
            QVERIFY2(log.contains(line), log.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestLvMonitorModelEnd)
#include "tst_lvmonitormodel_end.moc"
