/*
 * Runs the monitor tool as a separate process on the shipped simulation file and checks its exit
 * code and text output. One test compares the colour modes the tool lists with and without the
 * package plug-in; the other two check that the values the simulated monitors answer suit the
 * modes and page controls of their model. Those two share runOnShippedMonitors, which turns a
 * failed run into an empty string, while modes() starts the tool itself because it expects some
 * runs to fail. The paths of the tool, the plug-in and the simulation file are macros that the
 * build must define.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// The tool's standard output on the shipped sim file with the package plug-in; empty when it
// failed.
QString runOnShippedMonitors(const QStringList &commands)
{
    QProcess tool;
    tool.start(QStringLiteral(LVMONCTL),
        QStringList{QStringLiteral("--plugin"), QStringLiteral(KX_PACKAGE_FILE),
            QStringLiteral("--sim"), QStringLiteral(LV_DEFAULT_SIM)}
            + commands);
    // The exit code means something only after a normal exit, so it is tested last.
    // waitForFinished is also false when the tool could not be started or ran longer than 60
    // seconds.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        // The caller sees only an empty string, so the tool's own message is kept in the test log
        // here.
        qWarning().noquote() << "lvmonctl" << commands << "failed:" << tool.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

// The monitor tool with the package plug-in: its schemas become the tool's resources.
class TestLvmonctlPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its rows by name: modes() runs once for each row of modes_data().
    void modes_data();
    void modes();
    void shippedMonitorsStartInOwnMode();
    void shippedValuesFitTheirControls_data();
    void shippedValuesFitTheirControls();
};

void TestLvmonctlPlugin::modes_data()
{
    // The names and types here must match the QFETCH lines of modes(), as a mismatch shows up only
    // when the test runs.
    QTest::addColumn<QStringList>("plugins");
    QTest::addColumn<QString>("connector");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");

    const QString plugin = QStringLiteral(KX_PACKAGE_FILE);
    // Both models are expected to list the same ten modes. The order counts too, since the lists
    // are compared element by element.
    const QStringList tenModes{QStringLiteral("Coding - Light Theme\t0x31"),
        QStringLiteral("Coding - Dark Theme\t0x30"), QStringLiteral("Coding - Paper Color\t0x3A"),
        QStringLiteral("Folia\t0x0F"), QStringLiteral("Cinema\t0x32"), QStringLiteral("Game\t0x28"),
        QStringLiteral("ePaper\t0x1F"), QStringLiteral("sRGB\t0x0A"), QStringLiteral("User\t0x12"),
        QStringLiteral("HDR\t0x23")};
    QTest::newRow("KX53N with the plug-in")
        << QStringList{plugin} << QStringLiteral("DP-1") << 0 << tenModes << QString();
    QTest::newRow("KX57PW with the plug-in")
        << QStringList{plugin} << QStringLiteral("DP-2") << 0 << tenModes << QString();
    // The schema comes with the plug-in: without it the tool cannot tell the model's colour
    // modes, and says what to load.
    QTest::newRow("without the plug-in: schema not loaded")
        << QStringList{} << QStringLiteral("DP-1") << 1 << QStringList{}
        << QStringLiteral("the schema of model \"KX53N\" is not loaded");
    // The plug-in loads here, but the model on this connector is not one it serves, so the tool
    // ends with the same code 1 as without a plug-in.
    QTest::newRow("a model the plug-in does not serve: schema not loaded")
        << QStringList{plugin} << QStringLiteral("eDP-1") << 1 << QStringList{}
        << QStringLiteral("the schema of model \"Device 1\" is not loaded");
    // A plug-in that cannot be loaded ends with code 2, which sets it apart from the schema errors
    // with code 1.
    QTest::newRow("a plug-in file that is missing")
        << QStringList{plugin + QLatin1String(".missing")} << QStringLiteral("DP-1") << 2
        << QStringList{} << QStringLiteral("cannot load the plug-in");
}

// Starts the tool directly and not through runOnShippedMonitors, because the failing rows need the
// exit code and the error text that the helper does not return.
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
    // Rows that expect success carry an empty error, and for them the error output is not checked.
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    if (!error.isEmpty())
        QVERIFY2(err.contains(error), qPrintable(err));

    // Skipping empty parts drops the piece after the last line break and turns empty output into
    // an empty list, which is what the failing rows expect.
    QStringList out
        = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Keeps the name and the code, the first two tab-separated columns, and drops what follows: a
    // row "HDR", "0x23", "0x01" becomes "HDR", "0x23".
    for (QString &line : out)
        line = line.section(u'\t', 0, 1);
    QCOMPARE(out, lines);
}

// Each shipped simulated monitor of the series answers 0xDC with one of its model's colour modes
// ((SH code << 8) | code), so that the window shows the monitor's own mode.
void TestLvmonctlPlugin::shippedMonitorsStartInOwnMode()
{
    const QString list = runOnShippedMonitors({QStringLiteral("list")});
    QVERIFY(!list.isEmpty());
    // Counts the monitors that were really checked, so that a list whose rows are all skipped
    // cannot pass.
    int checked = 0;
    for (const QString &line : list.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        // Must come before the fields are read: at() needs an index that exists, and the last one
        // used is 3.
        QCOMPARE(fields.size(), 4);
        const QString &connector = fields.at(0);
        // Monitors that do not report DDC/CI are left out, as the checks below need an answer to a
        // VCP read.
        if (fields.at(3) != QLatin1String("DDC/CI yes"))
            continue;
        const QString modes = runOnShippedMonitors({QStringLiteral("modes"), connector});
        QVERIFY2(!modes.isEmpty(), qPrintable(connector + u" (" + fields.at(1) + u"): no modes"));
        const QString answer
            = runOnShippedMonitors({QStringLiteral("get"), connector, QStringLiteral("0xDC")});
        // Captures the decimal number between the equals sign and the slash: "0xDC = 305/65535"
        // gives 305.
        const QRegularExpressionMatch value
            = QRegularExpression(QStringLiteral("^0xDC = (\\d+)/")).match(answer);
        QVERIFY2(value.hasMatch(), qPrintable(answer));
        const int mode = value.captured(1).toInt();
        QStringList own;
        bool found = false;
        for (const QString &row : modes.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList columns = row.split(u'\t');
            QVERIFY(columns.size() >= 3);
            // Base 16 accepts the 0x prefix, so "0x31" becomes 49.
            const int code = columns.at(1).toInt(nullptr, 16);
            const int shCode = columns.at(2).toInt(nullptr, 16);
            // The shift binds tighter than the OR. With SH code 0x01 and code 0x31 the value is
            // 0x0131, or 305, and the monitor must answer exactly that.
            found = found || mode == (shCode << 8 | code);
            own.append(columns.at(0) + u' ' + columns.at(1));
        }
        // The mode is printed as four hex digits with leading zeros, so 305 reads 0x0131 and both
        // of its bytes can be compared with the listed modes.
        QVERIFY2(found,
            qPrintable(QStringLiteral("%1 (%2) starts in colour mode 0x%3, not one of its own: %4")
                           .arg(connector, fields.at(1))
                           .arg(mode, 4, 16, QLatin1Char('0'))
                           .arg(own.join(QLatin1String(", ")))));
        ++checked;
    }
    QVERIFY2(checked >= 2, qPrintable(list));
}

void TestLvmonctlPlugin::shippedValuesFitTheirControls_data()
{
    // Each row fills either the range or the choices and leaves the other list empty; the test
    // picks its check by that.
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("code");
    // The values the page's control can show: a range "from-to" or a list of choices.
    QTest::addColumn<QList<int>>("range");
    QTest::addColumn<QList<int>>("choices");

    // The radio values have gaps between them, so they are listed one by one: a range from 0x3C to
    // 0xA0 would also let through 0x3D, which has no radio.
    const QList<int> gammas{0x3C, 0x50, 0x64, 0x77, 0x78, 0x8C, 0xA0};
    const QList<int> temperatures{0x04, 0x05, 0x08, 0x0B};
    for (const char *connector : {"DP-1", "DP-2"}) {
        // addRow returns a reference to a row that cannot be copied, so the lambda passes on its
        // address and each call is dereferenced before the columns are streamed in. The connector
        // is part of the name, as in "DP-1 gamma radios", which keeps the rows of the two monitors
        // apart.
        const auto row
            = [connector](const char *what) { return &QTest::addRow("%s %s", connector, what); };
        const QString name = QString::fromLatin1(connector);
        *row("saturation slider 1-10") << name << "0x8A" << QList<int>{1, 10} << QList<int>();
        *row("sharpness slider 1-10") << name << "0x87" << QList<int>{1, 10} << QList<int>();
        *row("contrast slider 0-100") << name << "0x12" << QList<int>{0, 100} << QList<int>();
        *row("colour temperature radios") << name << "0x14" << QList<int>() << temperatures;
        *row("gamma radios") << name << "0x72" << QList<int>() << gammas;
        *row("low blue light slider 0-5") << name << "0x19" << QList<int>{0, 5} << QList<int>();
        *row("night hours level slider 1-10")
            << name << "0xD0" << QList<int>{1, 10} << QList<int>();
    }
}

// What the shipped simulated monitors answer is a value their page can show and write back.
void TestLvmonctlPlugin::shippedValuesFitTheirControls()
{
    QFETCH(QString, connector);
    QFETCH(QString, code);
    QFETCH(QList<int>, range);
    QFETCH(QList<int>, choices);

    const QString answer = runOnShippedMonitors({QStringLiteral("get"), connector, code});
    // The code at the start may be any one in upper-case hex digits, as the rows ask for different
    // ones. An empty answer from a failed run does not match and fails at the next check.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^0x[0-9A-F]+ = (\\d+)/")).match(answer);
    QVERIFY2(match.hasMatch(), qPrintable(answer));
    const int value = match.captured(1).toInt();
    // Both ends of a range are allowed: for 1 to 10 the values 1 and 10 pass, while 0 and 11 fail.
    if (!range.isEmpty())
        QVERIFY2(value >= range.at(0) && value <= range.at(1), qPrintable(answer));
    else
        QVERIFY2(choices.contains(value), qPrintable(answer));
}

QTEST_GUILESS_MAIN(TestLvmonctlPlugin)
#include "tst_lvmonctl_plugin.moc"
