// scripts/run.sh in a copy of the source tree's scripts folder, with stand-ins for the package
// check, CMake and the built program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeScript(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(file.permissions() | QFile::ExeOwner);
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestRunScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void previousLogKept();
};

// Each run's configuring and building go to build/run.log; the run before it stays readable as
// build/run.log.1, so a first build's output survives the next run.
void TestRunScript::previousLogKept()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString scripts = tree.filePath(QStringLiteral("scripts"));
    const QString stubs = tree.filePath(QStringLiteral("stubs"));
    QVERIFY(QDir().mkpath(scripts) && QDir().mkpath(stubs));
    QVERIFY(QFile::copy(QStringLiteral(LV_RUN_SCRIPT), scripts + u"/run.sh"));
    QVERIFY(writeScript(scripts + u"/install-deps.sh", "#!/bin/sh\nexit 0\n"));
    // CMake says which run asked it; it sets up the build folder and builds a program that ends.
    QVERIFY(writeScript(stubs + u"/cmake",
        "#!/bin/sh\n"
        "echo \"cmake $1 of run $LV_RUN\"\n"
        "if [ \"$1\" = -S ]; then mkdir -p build && : >build/build.ninja; fi\n"
        "if [ \"$1\" = --build ]; then\n"
        "    mkdir -p build/bin\n"
        "    printf '#!/bin/sh\\nexit 0\\n' >build/bin/ZendrelLumivane2\n"
        "    chmod +x build/bin/ZendrelLumivane2\n"
        "fi\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), stubs + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    const QString log = tree.filePath(QStringLiteral("build/run.log"));
    const QString previous = log + u".1";
    for (int run = 1; run <= 3; ++run) {
        env.insert(QStringLiteral("LV_RUN"), QString::number(run));
        QProcess script;
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("bash"), {scripts + u"/run.sh"});
        QVERIFY(script.waitForFinished(60000));
        QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
            script.readAllStandardError().constData());

        const QString current = QStringLiteral("cmake --build of run %1\n").arg(run);
        if (run == 1) {
            QCOMPARE(fileText(log), QStringLiteral("cmake -S of run 1\n") + current);
            QVERIFY(!QFile::exists(previous));
        } else {
            QCOMPARE(fileText(log), current);
            const QString before = QStringLiteral("cmake --build of run %1\n").arg(run - 1);
            QCOMPARE(fileText(previous),
                run == 2 ? QStringLiteral("cmake -S of run 1\n") + before : before);
        }
    }
}

QTEST_GUILESS_MAIN(TestRunScript)
#include "tst_runscript.moc"
