#include <QProcess>
#include <QTest>

namespace {

// The program's variables in `lines` ("NAME=value"), sorted.
QStringList programVariables(const QList<QByteArray> &lines)
{
    QStringList found;
    for (const QByteArray &line : lines) {
        if (line.startsWith("LUMIVANE_"))
            found.append(QString::fromUtf8(line));
    }
    found.sort();
    return found;
}

} // namespace

// What every test starts with: the program's variables of its registration alone, whatever the
// shell that runs the tests exports.
class TestTestEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ownVariablesOnly();
    void startScript_data();
    void startScript();
};

// This test's registration sets LUMIVANE_MONITOR_BACKEND alone.
void TestTestEnvironment::ownVariablesOnly()
{
    QList<QByteArray> lines;
    const QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
    for (const QString &line : environment)
        lines.append(line.toUtf8());
    QCOMPARE(programVariables(lines), QStringList{QStringLiteral("LUMIVANE_MONITOR_BACKEND=sim")});
}

void TestTestEnvironment::startScript_data()
{
    QTest::addColumn<QStringList>("shell"); // exported where the tests are run
    QTest::addColumn<QString>("own"); // LV_TEST_OWN_ENVIRONMENT
    QTest::addColumn<QStringList>("expected"); // the program's variables the test sees

    const QString scale = QStringLiteral("LUMIVANE_SIM_TIME_SCALE=100");
    const QString sim = QStringLiteral("LUMIVANE_MONITOR_SIM=/tmp/sim.json");
    QTest::newRow("the shell's time scale is dropped")
        << QStringList{scale} << QString() << QStringList();
    QTest::newRow("the registration's own is kept, the shell's dropped")
        << QStringList{scale, sim} << QStringLiteral("LUMIVANE_MONITOR_SIM") << QStringList{sim};
    QTest::newRow("two of the registration's own")
        << QStringList{scale, sim, QStringLiteral("LUMIVANE_MONITOR_BACKEND=sim")}
        << QStringLiteral("LUMIVANE_MONITOR_BACKEND LUMIVANE_MONITOR_SIM")
        << QStringList{QStringLiteral("LUMIVANE_MONITOR_BACKEND=sim"), sim};
    QTest::newRow("a name that only starts like an own one is dropped")
        << QStringList{QStringLiteral("LUMIVANE_MONITOR_SIM_X=1"), sim}
        << QStringLiteral("LUMIVANE_MONITOR_SIM") << QStringList{sim};
    // A value may hold a line that reads like a variable of the program; it is no variable.
    QTest::newRow("a value holding such a line is left whole")
        << QStringList{QStringLiteral("LV_OTHER=a\nLUMIVANE_VERBOSE=1"), scale} << QString()
        << QStringList();
}

// cmake/lv-fresh-home.sh starts every test: run here with what a shell would hand it.
void TestTestEnvironment::startScript()
{
    QFETCH(QStringList, shell);
    QFETCH(QString, own);
    QFETCH(QStringList, expected);

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    for (const QString &setting : std::as_const(shell)) {
        const qsizetype equals = setting.indexOf(u'=');
        environment.insert(setting.left(equals), setting.mid(equals + 1));
    }
    if (!own.isEmpty())
        environment.insert(QStringLiteral("LV_TEST_OWN_ENVIRONMENT"), own);
    QProcess script;
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("sh"),
        {QStringLiteral(LV_FRESH_HOME), QStringLiteral("env"), QStringLiteral("-0")});
    QVERIFY(script.waitForFinished(60000));
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
    const QList<QByteArray> lines = script.readAllStandardOutput().split('\0');
    QCOMPARE(programVariables(lines), expected);
    // What it was told reaches no test; another variable reaches it as it was.
    for (const QByteArray &line : lines)
        QVERIFY2(!line.startsWith("LV_TEST_OWN_ENVIRONMENT="), line.constData());
    for (const QString &setting : std::as_const(shell)) {
        if (!setting.startsWith(QLatin1String("LUMIVANE_")))
            QVERIFY(lines.contains(setting.toUtf8()));
    }
}

QTEST_GUILESS_MAIN(TestTestEnvironment)
#include "tst_testenvironment.moc"
