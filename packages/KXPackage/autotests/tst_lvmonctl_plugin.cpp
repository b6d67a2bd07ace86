#include <QProcess>
#include <QTest>

// The monitor tool with the package plug-in: its schemas become the tool's resources.
class TestLvmonctlPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modes_data();
    void modes();
};

void TestLvmonctlPlugin::modes_data()
{
    QTest::addColumn<QStringList>("plugins");
    QTest::addColumn<QString>("connector");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");

    const QString plugin = QStringLiteral(KX_PACKAGE_FILE);
    const QStringList tenModes{QStringLiteral("Coding - Light Theme\t0x31"),
        QStringLiteral("Coding - Dark Theme\t0x30"), QStringLiteral("Coding - Paper Color\t0x3A"),
        QStringLiteral("Folia\t0x0F"), QStringLiteral("Cinema\t0x32"), QStringLiteral("Game\t0x28"),
        QStringLiteral("ePaper\t0x1F"), QStringLiteral("sRGB\t0x0A"), QStringLiteral("User\t0x12"),
        QStringLiteral("HDR\t0x23")};
    QTest::newRow("KX53N with the plug-in")
        << QStringList{plugin} << QStringLiteral("DP-1") << 0 << tenModes << QString();
    QTest::newRow("KX57PW with the plug-in")
        << QStringList{plugin} << QStringLiteral("DP-2") << 0 << tenModes << QString();
    QTest::newRow("without the plug-in: no schema")
        << QStringList{} << QStringLiteral("DP-1") << 0 << QStringList{}
        << QStringLiteral("no colour modes for model \"KX53N\"");
    QTest::newRow("a plug-in file that is missing")
        << QStringList{plugin + QLatin1String(".missing")} << QStringLiteral("DP-1") << 2
        << QStringList{} << QStringLiteral("cannot load the plug-in");
}

void TestLvmonctlPlugin::modes()
{
    QFETCH(QStringList, plugins);
    QFETCH(QString, connector);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);

    QStringList arguments;
    for (const QString &plugin : plugins)
        arguments << QStringLiteral("--plugin") << plugin;
    arguments << QStringLiteral("--sim") << QStringLiteral(LV_DEFAULT_SIM)
              << QStringLiteral("modes") << connector;
    QProcess tool;
    tool.start(QStringLiteral(LVMONCTL), arguments);
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    if (!error.isEmpty())
        QVERIFY2(err.contains(error), qPrintable(err));

    QStringList out
        = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (QString &line : out)
        line = line.section(u'\t', 0, 1);
    QCOMPARE(out, lines);
}

QTEST_GUILESS_MAIN(TestLvmonctlPlugin)
#include "tst_lvmonctl_plugin.moc"
