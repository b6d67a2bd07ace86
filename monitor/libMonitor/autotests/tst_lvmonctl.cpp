/*
 * Runs lvmonctl as a child process and checks its exit code and what it prints, row by row.
 * runTool() sets the child's environment and starts it; run(), timeScale() and realMonitorsOnly()
 * then match its output against patterns from their data slots. run() works on simulated monitors,
 * while realMonitorsOnly() takes whatever display hardware the machine has and checks only the
 * form of the answer. resourceFile() and its helpers build compiled Qt resource files byte by
 * byte, sound or with one field spoilt, so that the tool's refusals can be tested. The rows rest
 * on one scale of exit codes: 0 for success, 1 for a monitor or schema that fails, 2 for bad
 * input.
 */
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// lvmonctl as a child with the given sim time scale; false when it did not end within 60 s.
bool runTool(QProcess &tool, const QString &scale, const QStringList &arguments,
    const QString &backend = QString())
{
    // The child gets a copy of the test's own environment with two variables settled here.
    // Starting from an empty one would lose whatever else the child needs from it, such as library
    // paths.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMIVANE_SIM_TIME_SCALE"), scale);
    // With no back end asked for, the variable is removed and not just left alone: a value set in
    // the developer's shell would otherwise reach the child and change which monitors it sees.
    if (backend.isEmpty())
        env.remove(QStringLiteral("LUMIVANE_MONITOR_BACKEND"));
    else
        env.insert(QStringLiteral("LUMIVANE_MONITOR_BACKEND"), backend);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(LV_LVMONCTL), arguments);
    // Also false when the program could not be started. A child still running after the time limit
    // is killed when the caller's QProcess is destroyed.
    return tool.waitForFinished(60000);
}

// The hash rcc writes beside each name.
quint32 nameHash(const QString &name)
{
    // Qt finds a name in a folder by this hash before it compares the text, so a wrong value would
    // make a sound file look as if it lacked the name. The result keeps to 28 bits: the top four
    // bits are folded into bits 5 to 8 and then cleared. For "ab": 0x61, then 0x610 + 0x62 =
    // 0x672.
    quint32 h = 0;
    for (const QChar c : name) {
        h = (h << 4) + c.unicode();
        h ^= (h & 0xf0000000) >> 23;
        h &= 0x0fffffff;
    }
    return h;
}

// Appends the low `size` bytes of `value`, highest byte first, which is the byte order of the
// resource format. The value 0x0102 with size 2 gives 01 02; with the default of 4 it gives 00 00
// 01 02. Higher bytes that do not fit are dropped.
void appendBe(QByteArray &bytes, quint64 value, int size = 4)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

// A compiled resource file (format 2) holding `content` at ":/" + `path`, with a folder entry for
// each folder of the path (an empty part is a folder named ""). `damage` replaces one field with
// `value`: "root count", "root child", "name" (of the first entry below the root), "length" (of
// the file's data) or "slash" (the first name's character `value`, made a "/").
QByteArray resourceFile(const QString &path, const QByteArray &content,
    const QString &damage = QString(), quint32 value = 0)
{
    // split() keeps empty parts, so "schema//KXT1.xml" gives "schema", "" and "KXT1.xml"; that is
    // how a row gets its folder without a name.
    const QStringList parts = path.split(u'/');
    constexpr int header = 20;
    constexpr int entrySize = 22;
    QByteArray data;
    // A file's data is its length in four bytes, then its bytes. The "length" damage changes the
    // number alone; the content that follows stays as it was.
    appendBe(data, damage == QLatin1String("length") ? value : quint32(content.size()));
    data.append(content);
    QByteArray names;
    QList<quint32> nameOffsets;
    // One name is its length in characters (2 bytes), its hash (4 bytes) and its text in UTF-16 (2
    // bytes a character). The offsets noted here count from the start of the names block, as the
    // tree entries expect.
    for (const QString &part : parts) {
        nameOffsets.append(quint32(names.size()));
        appendBe(names, quint32(part.size()), 2);
        appendBe(names, nameHash(part));
        for (const QChar c : part)
            appendBe(names, c.unicode(), 2);
    }
    // Six bytes of length and hash come before the text, and the + 1 picks the low byte of the
    // character. With `value` 2 and "schema", byte 6 + 4 + 1 = 11 changes, so the name reads
    // "sc/ema". The hash is left as it was, and the character's high byte must already be 0, as it
    // is for ASCII.
    if (damage == QLatin1String("slash"))
        names[6 + 2 * value + 1] = '/';
    QByteArray tree;
    // Both kinds of entry come to 22 bytes: name offset 4, flags 2, eight bytes that depend on the
    // kind, and time 8. The reader finds entry n at n * 22, so a field added to one branch must be
    // matched in the other. For a file, `count` and `next` are ignored.
    const auto entry = [&](quint32 name, bool folder, quint32 count, quint32 next) {
        appendBe(tree, name);
        appendBe(tree, folder ? 0x02 : 0x00, 2);
        if (folder) {
            appendBe(tree, count);
            appendBe(tree, next);
        } else {
            appendBe(tree, 0, 2); // any territory
            appendBe(tree, 1, 2); // the C language
            appendBe(tree, 0); // the data's offset
        }
        appendBe(tree, 0, 8); // no time
    };
    // Entry 0 is the root ":/", with one child at index 1. Its two damages spoil the number of
    // children or the index of the first one.
    entry(0, true, damage == QLatin1String("root count") ? value : 1,
        damage == QLatin1String("root child") ? value : 1);
    // Part i becomes entry i + 1, so its only child is entry i + 2. For "schema/model/KXT1.xml"
    // the chain is root 0, "schema" 1, "model" 2 and the file 3. With a single child in each
    // folder there is no order by hash to keep.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        entry(i == 0 && damage == QLatin1String("name") ? value : nameOffsets.at(i), !last, 1,
            quint32(i + 2));
    }
    // The header is the mark "qres", the format number and the offsets of tree, data and names, in
    // that order: five times four bytes, the 20 of `header`. The blocks themselves follow as data,
    // names, tree, so the tree's offset is the sum of all that stands before it.
    QByteArray file = "qres";
    appendBe(file, 2);
    appendBe(file, quint32(header + data.size() + names.size()));
    appendBe(file, header);
    appendBe(file, quint32(header + data.size()));
    Q_ASSERT(tree.size() == entrySize * (parts.size() + 1));
    return file + data + names + tree;
}

// A file that holds nothing, of `size` bytes.
bool sparseFile(const QString &path, qint64 size)
{
    // resize() extends the file without writing to it, so on a file system with sparse files even
    // a huge size takes almost no disk space. It fails where the file system does not allow such a
    // size, and the caller has to check for that.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

// The developer tool, run as a child process on the shipped simulated monitors.
class TestLvmonctl : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Qt Test finds these slots by name: it calls a _data slot first to collect the rows, then the
    // slot without the suffix once for each row. m_dir belongs to the object, so files made while
    // rows are collected are still there when the rows run.
    void run_data();
    void run();
    void timeScale_data();
    void timeScale();
    void realMonitorsOnly_data();
    void realMonitorsOnly();
};

// Collects the rows for run(), which puts "--sim" and the shipped sim file before each row's
// arguments. A pattern may match anywhere in the text, so a row that means the whole output must
// bring its own ^ and $. Each row starts a new process, so what one row sets is not seen by the
// next.
void TestLvmonctl::run_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // a pattern over the whole stdout
    QTest::addColumn<QString>("error"); // a pattern found in stderr

    QTest::newRow("list") << QStringList{QStringLiteral("list")} << 0
                          << QStringLiteral("^DP-1\tKX53N\tKX53N0A1B2C3\tDDC/CI yes\n"
                                            "DP-2\tKX57PW\tKX57PW9Z8Y7X\tDDC/CI yes\n"
                                            "eDP-1\tDevice 1\teDP-1\tDDC/CI no\n$")
                          << QString();
    // The time printed is the simulated one: run() passes a time scale of 0, and the read still
    // counts as 45.0 ms. That keeps the number the same on a slow or busy machine.
    QTest::newRow("get takes a read's time")
        << QStringList{QStringLiteral("get"), QStringLiteral("DP-1"), QStringLiteral("0x10")} << 0
        << QStringLiteral("^0x10 = 70/100  \\(45\\.0 ms\\)\n$") << QString();
    // The bus time is 50 + 45 + 45 = 140 ms. One "get" was given, but two reads are counted: the
    // other belongs to "set", which reads the value back, and its 45 ms are not part of the 50.0
    // ms that "set" prints. The code may be given as decimal, 16, and is printed as 0x10.
    QTest::newRow("set, get and stats in one run")
        << QStringList{QStringLiteral("set"), QStringLiteral("DP-2"), QStringLiteral("0x10"),
               QStringLiteral("33"), QStringLiteral("get"), QStringLiteral("DP-2"),
               QStringLiteral("16"), QStringLiteral("stats")}
        << 0
        << QStringLiteral("^0x10 := 33  \\(50\\.0 ms\\)\n0x10 = 33/100  \\(45\\.0 ms\\)\n"
                          "sim:DP-2: reads 2, writes 1, failures 0, interrupted 0, bus 140\\.0 ms\n"
                          "  lvmonctl 0x10 w 33 0\\.0\\.\\.50\\.0 ms\n"
                          "  lvmonctl 0x10 r 33 50\\.0\\.\\.95\\.0 ms\n"
                          "  lvmonctl 0x10 r 33 95\\.0\\.\\.140\\.0 ms\n$")
        << QString();
    // A value over the monitor's maximum is still a success, exit code 0, but the line tells both
    // numbers.
    QTest::newRow("set above the maximum: the value the monitor stored")
        << QStringList{QStringLiteral("set"), QStringLiteral("DP-1"), QStringLiteral("0x10"),
               QStringLiteral("150")}
        << 0 << QStringLiteral("^0x10 := 150, stored 100 \\(maximum 100\\)  \\(50\\.0 ms\\)\n$")
        << QString();
    // The room's light reaches the simulated sensor, not the bus; the monitor's brightness follows
    // it while its light function (0x81 on these models) is on.
    QTest::newRow("light moves the brightness while 0x81 is on")
        << QStringList{QStringLiteral("set"), QStringLiteral("DP-1"), QStringLiteral("0x81"),
               QStringLiteral("2"), QStringLiteral("get"), QStringLiteral("DP-1"),
               QStringLiteral("0x10"), QStringLiteral("set"), QStringLiteral("DP-1"),
               QStringLiteral("light"), QStringLiteral("40"), QStringLiteral("get"),
               QStringLiteral("DP-1"), QStringLiteral("0x10")}
        << 0
        << QStringLiteral("^0x81 := 2  \\(50\\.0 ms\\)\n0x10 = 60/100  \\(45\\.0 ms\\)\n"
                          "light := 40\n0x10 = 40/100  \\(45\\.0 ms\\)\n$")
        << QString();
    // DP-2 keeps its 40, where a brightness that followed the light would read 10. The light line
    // has no time in brackets because nothing went over the bus.
    QTest::newRow("light with 0x81 off leaves the brightness")
        << QStringList{QStringLiteral("set"), QStringLiteral("DP-2"), QStringLiteral("light"),
               QStringLiteral("10"), QStringLiteral("get"), QStringLiteral("DP-2"),
               QStringLiteral("0x10")}
        << 0 << QStringLiteral("^light := 10\n0x10 = 40/100  \\(45\\.0 ms\\)\n$") << QString();
    // A word that cannot be read as a value is bad input, exit code 2; the next row has sound
    // arguments but a monitor that cannot carry them out, exit code 1.
    QTest::newRow("light not a number")
        << QStringList{QStringLiteral("set"), QStringLiteral("DP-1"), QStringLiteral("light"),
               QStringLiteral("dark")}
        << 2 << QStringLiteral("^$") << QStringLiteral("\"dark\" is not a light value");
    QTest::newRow("light of a monitor without DDC/CI")
        << QStringList{QStringLiteral("set"), QStringLiteral("eDP-1"), QStringLiteral("light"),
               QStringLiteral("10")}
        << 1 << QStringLiteral("^$") << QStringLiteral("eDP-1 does not answer over DDC/CI");
    QTest::newRow("sim file missing")
        << QStringList{QStringLiteral("--sim"), QStringLiteral("/nonexistent/sim.json"),
               QStringLiteral("list")}
        << 2 << QStringLiteral("^$")
        << QStringLiteral("cannot read the sim file \"/nonexistent/sim\\.json\"");
    // This file can be read and simply holds no monitors, so the code is 1, unlike the file above
    // that cannot be read at all.
    QTest::newRow("sim file without monitors") << QStringList{QStringLiteral("--sim"),
        qEnvironmentVariable("LV_TEST_DATA_DIR") + u"/sim_no_monitors.json", QStringLiteral("list")}
                                               << 1 << QStringLiteral("^$")
                                               << QStringLiteral("no monitors found");
    QTest::newRow("no command: every command named")
        << QStringList{} << 2 << QStringLiteral("^$")
        << QStringLiteral("no command \\(list, get, set, stats, modes, categories, detect\\)");
    QTest::newRow("unknown connector")
        << QStringList{QStringLiteral("get"), QStringLiteral("DP-9"), QStringLiteral("0x10")} << 1
        << QStringLiteral("^$")
        << QStringLiteral("no monitor on connector \"DP-9\" \\(found: DP-1, DP-2, eDP-1\\)");
    QTest::newRow("monitor without DDC/CI")
        << QStringList{QStringLiteral("get"), QStringLiteral("eDP-1"), QStringLiteral("0x10")} << 1
        << QStringLiteral("^$") << QStringLiteral("eDP-1 does not answer over DDC/CI");
    QTest::newRow("bad code") << QStringList{QStringLiteral("get"), QStringLiteral("DP-1"),
        QStringLiteral("0xZZ")}
                              << 2 << QStringLiteral("^$")
                              << QStringLiteral("\"0xZZ\" is not a VCP code");
    // 0x33 is a well-formed code, so the tool does ask the monitor; the failed read gives 1, where
    // "0xZZ" above gives 2.
    QTest::newRow("code the monitor lacks")
        << QStringList{QStringLiteral("get"), QStringLiteral("DP-1"), QStringLiteral("0x33")} << 1
        << QStringLiteral("^$") << QStringLiteral("reading 0x33 from DP-1 failed");
    QTest::newRow("missing arguments")
        << QStringList{QStringLiteral("set"), QStringLiteral("DP-1")} << 2 << QStringLiteral("^$")
        << QStringLiteral("set needs 3 arguments");
    // The picture, KVM and on-screen-menu codes of the shipped KX53N (DP-1) and KX57PW (DP-2).
    const auto commands = [](const char *line) { return QString::fromLatin1(line).split(u' '); };
    // Values are accepted in hex and printed in decimal: 0x0501 is 5 * 256 + 1 = 1281, and 0xB5 is
    // 181.
    QTest::newRow("get and set the new codes")
        << commands("get DP-2 0xF4 set DP-2 0xF4 0x0501 get DP-1 0xCC set DP-1 0xD6 0xB5") << 0
        << QStringLiteral("^0xF4 = 0/65535  \\(45\\.0 ms\\)\n0xF4 := 1281  \\(50\\.0 ms\\)\n"
                          "0xCC = 2/255  \\(45\\.0 ms\\)\n0xD6 := 181  \\(50\\.0 ms\\)\n$")
        << QString();
    QTest::newRow("set clamps a new code to its maximum")
        << commands("set DP-2 0x7D 9") << 0
        << QStringLiteral("^0x7D := 9, stored 8 \\(maximum 8\\)  \\(50\\.0 ms\\)\n$") << QString();
    // 0xA5 chooses the sub-window that 0x7E then speaks of. Window 1024 is given 15, window 512
    // still answers with its own 19, and going back to 1024 finds the 15 again. In these patterns
    // .* stops at the end of a line, so it hides the times and nothing more.
    QTest::newRow("window select: each sub-window keeps its source")
        << commands("set DP-2 0xA5 1024 set DP-2 0x7E 15 set DP-2 0xA5 512 get DP-2 0x7E "
                    "set DP-2 0xA5 1024 get DP-2 0x7E")
        << 0
        << QStringLiteral("^0xA5 := 1024  .*\n0x7E := 15  .*\n0xA5 := 512  .*\n"
                          "0x7E = 19/255  .*\n0xA5 := 1024  .*\n0x7E = 15/255  .*\n$")
        << QString();
    // The 19 now read from 0x60 is the source that the row before finds in sub-window 512, and the
    // main input's former 17 has moved to 0x7E.
    QTest::newRow("0x7F = 1 swaps the main input with sub-window 512")
        << commands("set DP-2 0x7F 1 get DP-2 0x60 get DP-2 0x7E") << 0
        << QStringLiteral("^0x7F := 1  .*\n0x60 = 19/255  .*\n0x7E = 17/255  .*\n$") << QString();
    // The sensor is turned, not written: no bus write shows in the trace.
    QTest::newRow("the orientation sensor: set turns the monitor, get reads it")
        << commands("set DP-2 0xAA 2 get DP-2 0xAA set DP-2 0xAA 300 stats") << 0
        << QStringLiteral("^0xAA := 2  \\(sensor\\)\n0xAA = 2/255  \\(45\\.0 ms\\)\n"
                          "0xAA := 300, stored 255  \\(sensor\\)\n"
                          "sim:DP-2: reads 1, writes 0, .*\n  lvmonctl 0xAA r 2 .*\n$")
        << QString();
    // The fixture models: their schemas come from a compiled resource file; a later --sim wins.
    const QStringList fixtures{QStringLiteral("--resources"), QStringLiteral(LV_FIXTURE_RCC),
        QStringLiteral("--sim"), qEnvironmentVariable("LV_TEST_DATA_DIR") + u"/sim_models.json"};
    // One line for each mode, its columns split by tabs. The tab before the last column stays even
    // when that column is empty, as for "Cinema".
    QTest::newRow("modes of a fixture model")
        << fixtures + QStringList{QStringLiteral("modes"), QStringLiteral("DP-1")} << 0
        << QStringLiteral("^Coding - Light Theme\t0x31\t0x00\tBrightnessEnable ContrastEnable "
                          "LowBlueLightEnable\n"
                          "Cinema\t0x32\t0x00\t\n"
                          "Lumex\t0x0F\t0x01\tisLumex\n"
                          "Beta Mode\t0x40\t0x00\t\n"
                          "HDR\t0x23\t0x02\tisHDR SharpnessEnable\n$")
        << QString();
    // The group before "Beta" lets other category lines stand between it and "MaxVolume", so the
    // row does not fix the whole list.
    QTest::newRow("categories of a fixture model")
        << fixtures + QStringList{QStringLiteral("categories"), QStringLiteral("DP-2")} << 0
        << QStringLiteral("^Volume: Volume=on\nSixAxis: SixAxis=off\n"
                          "Gamma: 1.8=on, 2.0=on, 2.2=on, 2.4=off, sRGB=off\n"
                          "MaxVolume: MaxVolume=50\n(?:.*\n)*Beta: Beta=on\n$")
        << QString();
    // A schema that is not loaded is a failure that says what to load; a panel whose schema has
    // no colour modes (or no extension) is an answer.
    const QString notLoaded = QStringLiteral("the schema of model \"%1\" is not loaded .*: load "
                                             "the package that serves the model with --plugin "
                                             "FILE .* or its schemas with --resources FILE\\.rcc");
    QTest::newRow("model without a schema")
        << fixtures + QStringList{QStringLiteral("modes"), QStringLiteral("DP-4")} << 1
        << QStringLiteral("^$") << notLoaded.arg(u"KX99");
    // fixtures.last() is the path of sim_models.json. Leaving out "--resources" gives the same
    // monitors as the rows above, but no schemas for them.
    QTest::newRow("schemas not registered") << QStringList{QStringLiteral("--sim"), fixtures.last(),
        QStringLiteral("modes"), QStringLiteral("DP-1")}
                                            << 1 << QStringLiteral("^$") << notLoaded.arg(u"KXT1");
    QTest::newRow("categories, schemas not registered")
        << QStringList{QStringLiteral("--sim"), fixtures.last(), QStringLiteral("categories"),
               QStringLiteral("DP-2")}
        << 1 << QStringLiteral("^$") << notLoaded.arg(u"KXT2");
    // Commands run from left to right and stop at the first failure. The first "get" has printed
    // its line, "modes" fails, and the read of 0x12 leaves no trace in stdout.
    QTest::newRow("not loaded: the commands before it ran, none after")
        << QStringList{QStringLiteral("--sim"), fixtures.last(), QStringLiteral("get"),
               QStringLiteral("DP-1"), QStringLiteral("0x10"), QStringLiteral("modes"),
               QStringLiteral("DP-1"), QStringLiteral("get"), QStringLiteral("DP-1"),
               QStringLiteral("0x12")}
        << 1 << QStringLiteral("^0x10 = 35/50  \\(45\\.0 ms\\)\n$") << notLoaded.arg(u"KXT1");
    // A schema that is there but refused would look like one without colour modes.
    const QString refused = QStringLiteral(
        "^lvmonctl: the schema :/schema/model/%1 of model \"%2\" is refused: line \\d+, column "
        "\\d+: .+\n$");
    // "--resources" is given twice and both files count. The fixtures hold no schema for KX99, as
    // the row "model without a schema" shows, so the one refused here comes from the second file.
    QTest::newRow("refused schema")
        << fixtures
            + QStringList{QStringLiteral("--resources"), QStringLiteral(LV_REFUSED_RCC),
                QStringLiteral("modes"), QStringLiteral("DP-4")}
        << 1 << QStringLiteral("^$") << refused.arg(u"KX99.xml", u"KX99");
    QTest::newRow("categories, refused schema")
        << fixtures
            + QStringList{QStringLiteral("--resources"), QStringLiteral(LV_REFUSED_RCC),
                QStringLiteral("categories"), QStringLiteral("DP-4")}
        << 1 << QStringLiteral("^$") << refused.arg(u"KX99.xml", u"KX99");
    // Here the extension, KXT3_ext.xml, is at fault, and the message has to name that file and not
    // the model's main schema.
    QTest::newRow("categories, refused extension")
        << fixtures + QStringList{QStringLiteral("categories"), QStringLiteral("DP-3")} << 1
        << QStringLiteral("^$") << refused.arg(u"KXT3_ext.xml", u"KXT3");
    // Having no colour modes is a valid answer: exit code 0 and an empty stdout, with the
    // explanation on stderr where it cannot be taken for a mode.
    QTest::newRow("panel without colour modes")
        << fixtures + QStringList{QStringLiteral("modes"), QStringLiteral("DP-5")} << 0
        << QStringLiteral("^$")
        << QStringLiteral("^lvmonctl: no colour modes for model \"KXT4\"\n$");
    QTest::newRow("panel without a schema extension")
        << fixtures + QStringList{QStringLiteral("categories"), QStringLiteral("DP-5")} << 0
        << QStringLiteral("^$")
        << QStringLiteral("^lvmonctl: no schema extension for model \"KXT4\"\n$");
    QTest::newRow("resource file missing")
        << QStringList{QStringLiteral("--resources"), QStringLiteral("/nonexistent.rcc"),
               QStringLiteral("list")}
        << 2 << QStringLiteral("^$") << QStringLiteral("cannot register resources");
    // Registering it would wait for a writer, for ever.
    const QString fifo = m_dir.filePath(QStringLiteral("schemas.rcc"));
    // The check lets this slot run again on the same directory, where mkfifo() would fail on a
    // name that exists.
    if (!QFile::exists(fifo))
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    // Nobody ever writes to the pipe. A tool that opened it for reading would hang, and the row
    // would fail when runTool() gives up after 60 s.
    QTest::newRow("resource file that is a FIFO")
        << QStringList{QStringLiteral("--resources"), fifo, QStringLiteral("list")} << 2
        << QStringLiteral("^$") << QStringLiteral("cannot register resources");
    // Qt registers a file of compiled resources from memory without its size: every offset
    // it holds is checked before, against the file.
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        // The path is returned even when writing failed; the warning then explains why the row
        // that uses the file fails. The QFile is closed on return, so the bytes are on their way
        // to the child's view of the file before it is started.
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qWarning() << "cannot write" << path;
        return path;
    };
    // KXT1 is the model of DP-1 in sim_models.json, so "modes DP-1" looks for exactly this path.
    // If the schema cannot be read, `rows` is empty and the row with the sound file fails.
    const QString schema = QStringLiteral("schema/model/KXT1.xml");
    QFile schemaFile(qEnvironmentVariable("LV_TEST_DATA_DIR") + u"/schema_lumex_rows.xml");
    const QByteArray rows = schemaFile.open(QIODevice::ReadOnly) ? schemaFile.readAll() : "";
    // The pattern covers all of stderr, so one line is the only thing the tool may print. The path
    // is escaped because it can hold characters with a meaning in a pattern; `reason` is not, so
    // it must be written as a pattern.
    const auto cannotRegister = [](const QString &file, const char *reason) -> QString {
        return QStringLiteral("^lvmonctl: cannot register resources from \"")
            + QRegularExpression::escape(file) + QStringLiteral("\": ") + QLatin1String(reason)
            + QStringLiteral("\n$");
    };
    // The file under test is the only source of schemas here. Asking for the modes means that a
    // file wrongly accepted would really be searched.
    const auto modes = [&](const QString &file) {
        return QStringList{QStringLiteral("--resources"), file, QStringLiteral("--sim"),
            fixtures.last(), QStringLiteral("modes"), QStringLiteral("DP-1")};
    };
    // Mark 4, format number 4, three offsets 12 and a last field 4 make the 24 bytes. Each offset
    // is 0x10000000, which is 256 MiB.
    QByteArray pastItsEnd = "qres";
    appendBe(pastItsEnd, 3);
    for (int i = 0; i < 3; ++i)
        appendBe(pastItsEnd, 0x10000000);
    appendBe(pastItsEnd, 0);
    const QString header = write(QStringLiteral("header.rcc"), pastItsEnd);
    QTest::newRow("24 bytes whose header points past their end")
        << modes(header) << 2 << QStringLiteral("^$")
        << cannotRegister(header, "the header points past the end");
    // The root's child is said to be entry 0x1000000, which at 22 bytes an entry would lie some
    // 369 million bytes into the tree.
    const QString child = write(QStringLiteral("child.rcc"),
        resourceFile(schema, rows, QStringLiteral("root child"), 0x1000000));
    QTest::newRow("a folder's entries past the end")
        << modes(child) << 2 << QStringLiteral("^$")
        << cannotRegister(child, "a folder's entries lie past the end");
    // The search for a name among a negative number of entries would never end.
    const QString negative = write(QStringLiteral("negative.rcc"),
        resourceFile(
            QStringLiteral("a/b/KXT1.xml"), rows, QStringLiteral("root count"), 0xffffffff));
    // 0xffffffff is -1 when read as a signed 32-bit number. The same message as for the row above
    // is expected, so the count has to be caught by the same check of range.
    QTest::newRow("a folder of a negative number of entries")
        << modes(negative) << 2 << QStringLiteral("^$")
        << cannotRegister(negative, "a folder's entries lie past the end");
    // The offset is put into the entry for "schema", a folder, so names must be checked for
    // folders as well as for files.
    const QString name = write(
        QStringLiteral("name.rcc"), resourceFile(schema, rows, QStringLiteral("name"), 0x7fff0000));
    QTest::newRow("a name past the end") << modes(name) << 2 << QStringLiteral("^$")
                                         << cannotRegister(name, "a name lies past the end");
    // The data claims 0x100000 bytes, 1 MiB. The row needs a schema file smaller than that, or the
    // claim would fit.
    const QString length = write(QStringLiteral("length.rcc"),
        resourceFile(schema, rows, QStringLiteral("length"), 0x100000));
    QTest::newRow("a schema's data running past the end")
        << modes(length) << 2 << QStringLiteral("^$")
        << cannotRegister(length, "a file's data runs past the end");
    // Built by the same function without damage. It shows that the files above are refused for the
    // one spoilt field and not because resourceFile() gets the format wrong.
    const QString sound = write(QStringLiteral("sound.rcc"), resourceFile(schema, rows));
    QTest::newRow("the same file, sound: its schema is read")
        << modes(sound) << 0 << QStringLiteral("^Coding - Light Theme\t0x31\t.*\nCinema\t")
        << QString();
    // Refused by its size before anything is read.
    const QString large = m_dir.filePath(QStringLiteral("large.rcc"));
    // 1 << 40 is 1 TiB and does not fit an int, hence the qint64 before the shift.
    if (!QFile::exists(large) && !sparseFile(large, qint64(1) << 40))
        qWarning() << "cannot make" << large;
    // The limit in the message, 67108864 bytes, is 64 MiB.
    QTest::newRow("a resource file of 1 TiB")
        << QStringList{QStringLiteral("--resources"), large, QStringLiteral("list")} << 2
        << QStringLiteral("^$") << cannotRegister(large, "larger than 67108864 bytes");
    QTest::newRow("the sim file a FIFO")
        << QStringList{QStringLiteral("--sim"), fifo, QStringLiteral("list")} << 2
        << QStringLiteral("^$")
        << QStringLiteral("^lvmonctl: cannot read the sim file \"%1\": is not a regular file\n$")
               .arg(QRegularExpression::escape(fifo));
    // /dev/zero never ends and has no size to judge it by, so it must be turned away for what kind
    // of file it is.
    QTest::newRow("the sim file a device")
        << QStringList{QStringLiteral("--sim"), QStringLiteral("/dev/zero"), QStringLiteral("list")}
        << 2 << QStringLiteral("^$")
        << QStringLiteral("cannot read the sim file \"/dev/zero\": is not a regular file");
    const QString largeSim = m_dir.filePath(QStringLiteral("large.json"));
    if (!QFile::exists(largeSim) && !sparseFile(largeSim, qint64(1) << 40))
        qWarning() << "cannot make" << largeSim;
    // Sim files have a lower limit than resource files: 4194304 bytes, which is 4 MiB.
    QTest::newRow("the sim file of 1 TiB")
        << QStringList{QStringLiteral("--sim"), largeSim, QStringLiteral("list")} << 2
        << QStringLiteral("^$")
        << QStringLiteral(
               "^lvmonctl: cannot read the sim file \"%1\": larger than 4194304 bytes\n$")
               .arg(QRegularExpression::escape(largeSim));
    // A file that gives no monitors is bad input like one that cannot be read: one line, exit 2.
    const QString noVersion
        = write(QStringLiteral("no_version.json"), QByteArrayLiteral("{\"monitors\": []}"));
    // The list of monitors is empty too, but the missing version is reported first, so the result
    // is exit code 2 and not the 1 of "no monitors found".
    QTest::newRow("the sim file without a version")
        << QStringList{QStringLiteral("--sim"), noVersion, QStringLiteral("list")} << 2
        << QStringLiteral("^$")
        << QStringLiteral(
               "^lvmonctl: cannot read the sim file \"%1\": version: missing, must be 1\n$")
               .arg(QRegularExpression::escape(noVersion));
    const QString broken
        = write(QStringLiteral("broken.json"), QByteArrayLiteral("{\"version\": 1,"));
    // The text stops after a comma. The pattern leaves the offset and the wording open, since they
    // come from the parser.
    QTest::newRow("the sim file broken JSON")
        << QStringList{QStringLiteral("--sim"), broken, QStringLiteral("list")} << 2
        << QStringLiteral("^$")
        << QStringLiteral("^lvmonctl: cannot read the sim file \"%1\": offset \\d+: .+\n$")
               .arg(QRegularExpression::escape(broken));
    // rcc never writes an empty name or one that holds "/": a folder named "" makes Qt's walk of
    // the folders never end.
    const QString emptyName = write(
        QStringLiteral("empty_name.rcc"), resourceFile(QStringLiteral("schema//KXT1.xml"), rows));
    // "list" needs no schema, so the file must be refused when it is registered and not when
    // something is first looked up in it.
    QTest::newRow("a folder named \"\"")
        << QStringList{QStringLiteral("--resources"), emptyName, QStringLiteral("list")} << 2
        << QStringLiteral("^$") << cannotRegister(emptyName, "a name is empty");
    // Character 2 of "schema" is the "h", so the first folder is now called "sc/ema".
    const QString slash = write(
        QStringLiteral("slash.rcc"), resourceFile(schema, rows, QStringLiteral("slash"), 2));
    QTest::newRow("a name that holds \"/\"")
        << QStringList{QStringLiteral("--resources"), slash, QStringLiteral("list")} << 2
        << QStringLiteral("^$") << cannotRegister(slash, "a name holds \"/\"");
    // Text from outside never reaches the terminal raw: ESC [2J would clear it.
    const QString hostile = write(QStringLiteral("hostile.json"),
        QByteArrayLiteral("{\"version\": 1, \"timing\": {\"readMs\": 45, \"writeMs\": 50}, "
                          "\"monitors\": [{\"connector\": \"DP-\\u001b[2J\\n\\u009b1\", "
                          "\"model\": \"KX53N\", \"serial\": \"S1\", \"ddc\": true, "
                          "\"vcp\": {\"0x10\": [70, 100]}}]}"));
    const QString hostileConnector = QStringLiteral("DP-\x1b[2J\n\u009b1");
    // The connector is matched raw, since "get" finds the monitor, and escaped only when printed.
    // The line break in the name shows as \\n, so one monitor still takes one line.
    QTest::newRow("a sim file's connector escaped")
        << QStringList{QStringLiteral("--sim"), hostile, QStringLiteral("list"),
               QStringLiteral("get"), hostileConnector, QStringLiteral("0x10"),
               QStringLiteral("stats")}
        << 0
        << QStringLiteral(
               "^DP-\\\\x1b\\[2J\\\\n\\\\x9b1\tKX53N\tS1\tDDC/CI yes\n"
               "0x10 = 70/100  \\(45\\.0 ms\\)\n"
               "sim:DP-\\\\x1b\\[2J\\\\n\\\\x9b1: reads 1, .*\n  lvmonctl 0x10 r 70 .*\n$")
        << QString();
    // This row keeps the default sim file, which has no such connector; the escaped name now comes
    // from the command line and goes to stderr.
    QTest::newRow("an unknown connector escaped")
        << QStringList{QStringLiteral("get"), hostileConnector, QStringLiteral("0x10")} << 1
        << QStringLiteral("^$")
        << QStringLiteral("^lvmonctl: no monitor on connector \"DP-\\\\x1b\\[2J\\\\n\\\\x9b1\" "
                          "\\(found: DP-1, DP-2, eDP-1\\)\n$");
    QTest::newRow("an unknown command escaped")
        << QStringList{QStringLiteral("\x1b[2J")} << 2 << QStringLiteral("^$")
        << QStringLiteral("^lvmonctl: unknown command \"\\\\x1b\\[2J\" \\(.*\\)\n$");
    QTest::newRow("a sim file's name escaped")
        << QStringList{QStringLiteral("--sim"), QStringLiteral("/nonexistent/\x1b[2J.json"),
               QStringLiteral("list")}
        << 2 << QStringLiteral("^$")
        << QStringLiteral(
               "^lvmonctl: cannot read the sim file \"/nonexistent/\\\\x1b\\[2J\\.json\": "
               ".+\n$");
    // One rule for bad input: one line, exit code 2, whatever the parser or the tool refuses.
    QTest::newRow("a negative value is a bad value, not an option")
        << QStringList{QStringLiteral("set"), QStringLiteral("DP-1"), QStringLiteral("0x10"),
               QStringLiteral("-5")}
        << 2 << QStringLiteral("^$")
        << QStringLiteral("^lvmonctl: \"-5\" is not a VCP value \\(0 to 0xFFFF\\)\n$");
    QTest::newRow("an unknown option")
        << QStringList{QStringLiteral("--version")} << 2 << QStringLiteral("^$")
        << QStringLiteral("^lvmonctl: unknown option 'version'; see --help\n$");
    QTest::newRow("an option without its value")
        << QStringList{QStringLiteral("--backend")} << 2 << QStringLiteral("^$")
        << QStringLiteral("^lvmonctl: missing value after '--backend'; see --help\n$");
    // (?s) lets .* run across line breaks, so the help text may be wrapped anywhere between the
    // three codes.
    QTest::newRow("the rule in the help")
        << QStringList{QStringLiteral("--help")} << 0
        << QStringLiteral("(?s)Exit code: 0 all commands ran; 1 a monitor .*; 2 bad input")
        << QString();
    QTest::newRow("unknown back end")
        << QStringList{QStringLiteral("--backend"), QStringLiteral("usb"), QStringLiteral("list")}
        << 2 << QStringLiteral("^$") << QStringLiteral("unknown back end \"usb\"");
}

// Runs one row. The row's arguments come after the default "--sim", so a row with its own sim file
// overrides it.
void TestLvmonctl::run()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, error);

    QProcess tool;
    QVERIFY(runTool(tool, QStringLiteral("0"),
        QStringList{QStringLiteral("--sim"), QStringLiteral(LV_MONITOR_SIM_DEFAULT)} + arguments));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // QVERIFY2 is used here and below so that a failing row shows what the tool printed, which a
    // comparison of two numbers would not.
    QVERIFY2(tool.exitCode() == exitCode, qPrintable(err));
    QVERIFY2(QRegularExpression(output).match(out).hasMatch(), qPrintable(out));
    // An empty `error` means that stderr is not looked at; it does not mean that stderr must be
    // empty.
    if (!error.isEmpty())
        QVERIFY2(QRegularExpression(error).match(err).hasMatch(), qPrintable(err));
}

void TestLvmonctl::timeScale_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<bool>("warned");
    QTest::newRow("no waiting") << QStringLiteral("0") << false;
    QTest::newRow("a fraction") << QStringLiteral("0.25") << false;
    QTest::newRow("a word") << QStringLiteral("fast") << true;
    QTest::newRow("negative") << QStringLiteral("-1") << true;
    QTest::newRow("not a number") << QStringLiteral("nan") << true;
    QTest::newRow("above the bound") << QStringLiteral("5000") << true;
    // The layer's log line quotes it: escaped like all text from outside.
    QTest::newRow("a control character") << QStringLiteral("\x1b[2J") << true;
}

// The sim file's own scale stands in for an unusable one, with a warning that names it.
void TestLvmonctl::timeScale()
{
    QFETCH(QString, scale);
    QFETCH(bool, warned);

    QProcess tool;
    QVERIFY(runTool(tool, scale,
        {QStringLiteral("--sim"), qEnvironmentVariable("LV_TEST_DATA_DIR") + u"/sim_models.json",
            QStringLiteral("list")}));
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // A bad scale is no reason to stop: the tool lists the monitors and ends with 0 whether it
    // warned or not.
    QCOMPARE(tool.exitCode(), 0);
    const QString warning
        = QStringLiteral("LUMIVANE_SIM_TIME_SCALE is not a number from 0 to 1000 - the sim "
                         "file's scale is used: ")
        + QString(scale).replace(u'\x1b', QLatin1String("\\x1b"));
    // The comparison works both ways: a bad scale must give the warning, and for "0" or "0.25" it
    // must be absent.
    QVERIFY2(err.contains(warning) == warned, qPrintable(err));
    QVERIFY2(!err.contains(u'\x1b'), qPrintable(err));
}

// The rows cannot know which monitors are connected, so they describe the form of the lines only.
// run() is not involved, so no sim file is given unless the row itself names one.
void TestLvmonctl::realMonitorsOnly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("backend"); // LUMIVANE_MONITOR_BACKEND
    QTest::addColumn<QString>("output"); // a pattern over the whole stdout

    const QString sim = QStringLiteral(LV_MONITOR_SIM_DEFAULT);
    // Four columns: connector, bus device or "no bus", a name that is not empty, and whether
    // DDC/CI works. The * at the end also accepts no lines at all, for a machine without a
    // display.
    const QString detected
        = QStringLiteral("^(\\S+\t(/dev/i2c-\\d+|no bus)\t[^\t\n]+\tDDC/CI (yes|no)\n)*$");
    // Unlike in "detect", the second and third columns may be empty here.
    const QString listed = QStringLiteral("^(\\S+\t[^\t\n]*\t[^\t\n]*\tDDC/CI (yes|no)\n)*$");
    QTest::newRow("detect") << QStringList{QStringLiteral("detect")} << QString() << detected;
    // A sim file is named, yet real monitors are expected: "detect" does not take its answer from
    // it.
    QTest::newRow("detect beside a sim file") << QStringList{QStringLiteral("--sim"), sim,
        QStringLiteral("detect")} << QString() << detected;
    QTest::newRow("detect with --backend i2c")
        << QStringList{QStringLiteral("--backend"), QStringLiteral("i2c"), QStringLiteral("detect")}
        << QString() << detected;
    QTest::newRow("list with --backend i2c")
        << QStringList{QStringLiteral("--backend"), QStringLiteral("i2c"), QStringLiteral("list")}
        << QString() << listed;
    // The same for "list": the back end named on the command line outranks the sim file.
    QTest::newRow("list with --backend i2c beside a sim file") << QStringList{
        QStringLiteral("--sim"), sim, QStringLiteral("--backend"), QStringLiteral("i2c"),
        QStringLiteral("list")} << QString() << listed;
    // The only row that sets the environment variable; it must have the same effect as the option.
    QTest::newRow("list with LUMIVANE_MONITOR_BACKEND=i2c")
        << QStringList{QStringLiteral("list")} << QStringLiteral("i2c") << listed;
}

// Whatever this machine has, only its real monitors: no simulated one stands in for a monitor
// that does not answer, and without one that answers the tool says so and fails.
void TestLvmonctl::realMonitorsOnly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, backend);
    QFETCH(QString, output);

    QProcess tool;
    QVERIFY(runTool(tool, QStringLiteral("0"), arguments, backend));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(QRegularExpression(output).match(out).hasMatch(), qPrintable(out));
    QVERIFY2(!err.contains(QLatin1String("simulated")), qPrintable(err));
    // The shipped sim file's serial numbers.
    QVERIFY2(!out.contains(QLatin1String("KX53N0A1B2C3")), qPrintable(out));
    // The expected result follows from the output itself. One monitor that answers is enough for
    // 0. Otherwise the code must be 1, with a message that either none answered or no display is
    // connected, so the test also runs on a build machine without a screen.
    if (out.contains(QLatin1String("DDC/CI yes"))) {
        QVERIFY2(tool.exitCode() == 0, qPrintable(err));
    } else {
        QVERIFY2(tool.exitCode() == 1, qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("no monitor answered over DDC/CI"))
                || err.contains(QLatin1String("no connected display connector found")),
            qPrintable(err));
    }
}

// The main function without a GUI creates a QCoreApplication, so the test itself needs no display
// server. The .moc file is included because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestLvmonctl)
#include "tst_lvmonctl.moc"
