/*
 * Drives the simulated monitors through the same back end and channel that the model uses. The
 * first tests write JSON files and check which are accepted, what is logged and which monitors
 * result. The later ones load fixtures and play short scripts of bus reads and writes, mixed with
 * changes made directly on the simulated monitor, as its buttons or sensors would make them. State
 * carries over from step to step within a script, but each run builds its own back end. The time
 * scale comes from an environment variable that is set once before the tests.
 */
#include "monitorinfo.h"
#include "sim/simbackend.h"
#include "sim/simmonitor.h"
#include "vcpchannel.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The simulator as the model sees it: its file, and the answers of its monitors.
class TestSimBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other slots, so the environment and the folder are ready
    // for all of them.
    void initTestCase();
    void file_data();
    void file();
    void outsideFile_data();
    void outsideFile();
    void environmentTimeScale_data();
    void environmentTimeScale();
    void behaviour_data();
    void behaviour();
    void outsideChanges();
    void accessHook();
    void lightSensor_data();
    void lightSensor();

private:
    QString fixture(const QString &name) const;
    // Holds the files the tests write and is deleted together with the test object. Tests that
    // share a file name in it overwrite each other's file.
    QTemporaryDir m_dir;
};

void TestSimBackend::initTestCase()
{
    // With scale 0 the simulated delays cost no real time. environmentTimeScale() changes the
    // variable for its rows and puts 0 back.
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    QVERIFY(m_dir.isValid());
}

namespace {

// One transaction of a row: "w10=30" writes, "r10=30" or "r10=30/100" reads and expects, a
// trailing "!" expects a failure.
bool busStep(VcpChannel &channel, const QString &step)
{
    // The channel gets the address, not the value. Being static, it is the same caller for every
    // step.
    static const int caller = 0;
    const bool expectFail = step.endsWith(u'!');
    const QString body = expectFail ? step.chopped(1) : step;
    // The first letter is dropped before the split: "w33=1!" loses its mark, then gives "33" and
    // "1".
    const QStringList parts = body.mid(1).split(u'=');
    bool ok = false;
    // Codes are hexadecimal and values decimal, so "w10=30" writes 30 to code 16.
    const int code = parts.at(0).toInt(&ok, 16);
    // A read that should fail has no value and so one part; every other step has two. A step that
    // does not fit fails the test instead of being skipped, so a typing error in a script cannot
    // pass unseen.
    if (!ok || parts.size() != (expectFail && body.startsWith(u'r') ? 1 : 2)) {
        qWarning().noquote() << "bad step" << step;
        return false;
    }
    if (body.startsWith(u'w')) {
        const bool written = channel.write(&caller, code, parts.at(1).toInt());
        if (written == !expectFail)
            return true;
        qWarning().noquote() << step << "wrote:" << written;
        return false;
    }
    // No step expects -1, so a read that reports success without filling in the value is noticed.
    int current = -1;
    int maximum = -1;
    const bool read = channel.read(&caller, code, &current, &maximum);
    // "<value>" or "<value>/<maximum>"
    const QStringList expected = read ? parts.at(1).split(u'/') : QStringList();
    // `!read` is tested first because `expected` is empty after a failed read. The maximum is
    // compared only if the step names one: "r10=70/100" checks both numbers, "r10=30" just the
    // value.
    if (read == !expectFail && (!read || current == expected.at(0).toInt())
        && (expected.size() < 2 || maximum == expected.at(1).toInt())) {
        return true;
    }
    qWarning().noquote() << step << "got" << read << current << maximum;
    return false;
}

} // namespace

QString TestSimBackend::fixture(const QString &name) const
{
    // The folder is looked up at run time, so LV_TEST_DATA_DIR must be set for the fixture tests.
    return qEnvironmentVariable("LV_TEST_DATA_DIR") + u'/' + name;
}

void TestSimBackend::file_data()
{
    // Empty content stands for the shipped file.
    QTest::addColumn<QByteArray>("content");
    // A regular expression for what follows the file name in the log, hence the escaped brackets
    // and dots in the rows. Empty means that the file is valid.
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("connectors");

    QTest::newRow("shipped file") << QByteArray() << QString()
                                  << QStringList{QStringLiteral("DP-1"), QStringLiteral("DP-2"),
                                         QStringLiteral("eDP-1")};
    QTest::newRow("not JSON") << QByteArray("{\"version\": 1, \"monitors\": [")
                              << QStringLiteral("offset \\d+: ") << QStringList();
    QTest::newRow("version 2") << QByteArray(
        R"({"version": 2, "monitors": [{"connector": "DP-1"}]})")
                               << QStringLiteral("version: not 1 \\(2\\)") << QStringList();
    // One bad entry refuses the whole file: DP-1 is correct and comes first, yet no monitor is
    // listed.
    QTest::newRow("bad code, good entry before it")
        << QByteArray(R"({"version": 1, "monitors": [{"connector": "DP-1"},
                         {"connector": "DP-2", "vcp": {"0xZZ": 1}}]})")
        << QStringLiteral("monitors\\[1\\]: vcp: bad code \"0xZZ\"") << QStringList();
    QTest::newRow("no connector") << QByteArray(
        R"({"version": 1, "monitors": [{"model": "KX53N"}]})")
                                  << QStringLiteral("monitors\\[0\\]: connector: missing")
                                  << QStringList();
    QTest::newRow("connector twice")
        << QByteArray(
               R"({"version": 1, "monitors": [{"connector": "DP-1"}, {"connector": "DP-1"}]})")
        << QStringLiteral("monitors\\[1\\]: connector DP-1 listed twice") << QStringList();
    // A VCP value has 16 bits, so it ends at 65535 and a maximum of 70000 cannot be carried.
    QTest::newRow("value out of range") << QByteArray(
        R"({"version": 1, "monitors": [{"connector": "DP-1", "vcp": {"0x10": [70, 70000]}}]})")
                                        << QStringLiteral(
                                               "monitors\\[0\\]: vcp.0x10: not \\[value, max\\]")
                                        << QStringList();

    // Timing that would make a read wait for days or overflow the channel's clock.
    const auto timed = [](const char *timing) -> QByteArray {
        // Puts the given JSON object in as the timing of an otherwise valid file, so that an error
        // can only come from the timing.
        return QByteArray(R"({"version": 1, "timing": )") + timing
            + R"(, "monitors": [{"connector": "DP-1"}]})";
    };
    QTest::newRow("scale 1e300: a read never ends")
        << timed(R"({"scale": 1e300})") << QStringLiteral("timing\\.scale: not 0 to 1000")
        << QStringList();
    QTest::newRow("negative scale")
        << timed(R"({"scale": -0.5})") << QStringLiteral("timing\\.scale: not 0 to 1000")
        << QStringList();
    QTest::newRow("readMs of 25 days")
        << timed(R"({"readMs": 2147483647})") << QStringLiteral("timing\\.readMs: not 0 to 5000 ms")
        << QStringList();
    QTest::newRow("writeMs just above the bound")
        << timed(R"({"writeMs": 5001})") << QStringLiteral("timing\\.writeMs: not 0 to 5000 ms")
        << QStringList();
    // Both ends of each range are allowed. file() lists the monitors without any transaction, so
    // none of these delays is waited for.
    QTest::newRow("timing at its bounds")
        << timed(R"({"readMs": 5000, "writeMs": 0, "scale": 1000})") << QString()
        << QStringList{QStringLiteral("DP-1")};

    // Fields that hold an object of their own, given another type.
    const auto entry = [](const char *field) -> QByteArray {
        // `field` is pasted in as raw JSON and may hold several members, as the windowSources rows
        // do. The entry is the only one, which is why the errors name monitors[0].
        return QByteArray(R"({"version": 1, "monitors": [{"connector": "DP-1", )") + field + "}]}";
    };
    QTest::newRow("hdr a number") << entry(R"("hdr": 1)")
                                  << QStringLiteral("monitors\\[0\\]: hdr: not an object")
                                  << QStringList();
    QTest::newRow("vcp a list") << entry(R"("vcp": [70, 100])")
                                << QStringLiteral("monitors\\[0\\]: vcp: not an object")
                                << QStringList();
    QTest::newRow("eq a text") << entry(R"("eq": "flat")")
                               << QStringLiteral("monitors\\[0\\]: eq: not an object")
                               << QStringList();
    QTest::newRow("locks a list") << entry(R"("locks": ["osd"])")
                                  << QStringLiteral("monitors\\[0\\]: locks: not an object")
                                  << QStringList();
    // The sub-window 1024 is a valid key; the entry fails because there is no 0x7E whose source
    // could differ by sub-window.
    QTest::newRow("windowSources without 0x7E")
        << entry(R"("windowSources": {"1024": 15})")
        << QStringLiteral("monitors\\[0\\]: windowSources: 0x7E not in vcp") << QStringList();
    // Here 0x7E is present, so the check gets as far as the key, and 256 is not a sub-window.
    QTest::newRow("windowSources for no sub-window")
        << entry(R"("vcp": {"0x7E": 17}, "windowSources": {"256": 15})")
        << QStringLiteral("monitors\\[0\\]: windowSources\\.256: not 512, 1024 or 2048: source")
        << QStringList();
    QTest::newRow("windowSources a list")
        << entry(R"("vcp": {"0x7E": 17}, "windowSources": [15])")
        << QStringLiteral("monitors\\[0\\]: windowSources: not an object") << QStringList();
    QTest::newRow("faults true") << entry(R"("faults": true)")
                                 << QStringLiteral("monitors\\[0\\]: faults: not an object")
                                 << QStringList();
    QTest::newRow("lightSensor a number")
        << entry(R"("lightSensor": 40)")
        << QStringLiteral("monitors\\[0\\]: lightSensor: not an object") << QStringList();
    QTest::newRow("light brightness negative")
        << entry(R"("lightSensor": {"brightness": -1})")
        << QStringLiteral("monitors\\[0\\]: lightSensor.brightness: not a value") << QStringList();
    // Shared by the three rows below: wrong order, an incomplete point and a wrong type all give
    // the same message.
    const QString badScript = QStringLiteral(
        "monitors\\[0\\]: lightSensor.script: not \\[\\[ms, brightness\\], ...\\] in time order");
    QTest::newRow("script points out of time order")
        << entry(R"("lightSensor": {"script": [[2000, 30], [1000, 40]]})") << badScript
        << QStringList();
    QTest::newRow("script point without a brightness")
        << entry(R"("lightSensor": {"script": [[2000]]})") << badScript << QStringList();
    QTest::newRow("script an object")
        << entry(R"("lightSensor": {"script": {"2000": 30}})") << badScript << QStringList();
    // Times may repeat but not go back: 0, 0, 5 is accepted, while 2000 followed by 1000 is not. A
    // brightness of 0 is a value too.
    QTest::newRow("script points at the same time, then later")
        << entry(R"("lightSensor": {"brightness": 0, "script": [[0, 1], [0, 2], [5, 3]]})")
        << QString() << QStringList{QStringLiteral("DP-1")};
}

void TestSimBackend::file()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QFETCH(QStringList, connectors);

    QString fileName = QStringLiteral(LV_MONITOR_SIM_DEFAULT);
    if (!content.isEmpty()) {
        // Named after the row, so each row has a file of its own.
        fileName = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".json");
        // The file object ends with this block, which flushes and closes it before the back end
        // reads the path.
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    if (!warning.isEmpty()) {
        // Set up before the back end is built, because the constructor is what reads the file and
        // logs. The file name is escaped since its dots would otherwise match any character. The
        // pattern is anchored at the start only, so a row may give just the beginning of the
        // reason.
        QTest::ignoreMessage(QtInfoMsg,
            QRegularExpression(
                u"^\\[SimBackend\\] " + QRegularExpression::escape(fileName) + u": " + warning));
    }
    SimBackend backend(fileName);
    QCOMPARE(backend.isValid(), warning.isEmpty());
    QStringList got;
    for (const MonitorInfoPtr &info : backend.enumerate())
        got.append(info->osMonitorID());
    // The order counts as well: monitors are listed as expected from first to last, and a refused
    // file lists none.
    QCOMPARE(got, connectors);
}

void TestSimBackend::outsideFile_data()
{
    // "sparse" is a third kind. Anything else is taken as the path itself, such as "/dev/zero".
    QTest::addColumn<QString>("kind"); // "fifo", "padded" (the shipped file, spaces after it)
    QTest::addColumn<qint64>("size"); // of a padded or sparse file
    QTest::addColumn<QString>("warning");

    const QString notRegular = QStringLiteral("file: is not a regular file");
    // Built from the constant, so the expected text follows the bound if it changes.
    const QString tooLarge
        = QStringLiteral("file: larger than %1 bytes").arg(SimBackend::MaxFileBytes);
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << qint64(0) << notRegular;
    // /dev/zero has no end, so reading until the end would never return.
    QTest::newRow("a device") << QStringLiteral("/dev/zero") << qint64(0) << notRegular;
    QTest::newRow("a folder") << QStringLiteral("/") << qint64(0) << notRegular;
    // 1 shifted by 40 is 1099511627776 bytes. The file is extended without writing data, so on
    // file systems with sparse files it takes next to no space.
    QTest::newRow("1 TiB of nothing") << QStringLiteral("sparse") << (qint64(1) << 40) << tooLarge;
    QTest::newRow("one byte above the bound")
        << QStringLiteral("padded") << SimBackend::MaxFileBytes + 1 << tooLarge;
    QTest::newRow("at the bound") << QStringLiteral("padded") << SimBackend::MaxFileBytes
                                  << QString();
}

// A sim file is read as every file from outside: what is not a regular file is never opened for
// reading, and a file is read within the bound.
void TestSimBackend::outsideFile()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QString, warning);

    QString fileName = kind;
    if (kind == QLatin1String("fifo")) {
        fileName = m_dir.filePath(QStringLiteral("fifo.json"));
        // mkfifo() fails on a name that is already taken.
        if (!QFile::exists(fileName))
            QCOMPARE(::mkfifo(QFile::encodeName(fileName).constData(), 0600), 0);
    } else if (kind == QLatin1String("sparse") || kind == QLatin1String("padded")) {
        fileName = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".json");
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("padded")) {
            QFile shipped(QStringLiteral(LV_MONITOR_SIM_DEFAULT));
            QVERIFY(shipped.open(QIODevice::ReadOnly));
            const QByteArray content = shipped.readAll();
            // JSON allows white space after the document, so the padding changes the size and
            // nothing else. The write must return exactly `size`, or the rows at and above the
            // bound would not test what they say.
            QVERIFY(file.write(content + QByteArray(size - content.size(), ' ')) == size);
        } else {
            QVERIFY(file.resize(size));
        }
    }
    if (!warning.isEmpty()) {
        // Plain text here, compared in full, whereas file() matches a pattern.
        QTest::ignoreMessage(
            QtInfoMsg, qPrintable(QString(u"[SimBackend] " + fileName + u": " + warning)));
    }
    SimBackend backend(fileName);
    QCOMPARE(backend.isValid(), warning.isEmpty());
    // The reason is kept for those who say why there is no monitor.
    QCOMPARE(backend.errorString(), warning);
    // The shipped file has three monitors, the same ones file_data() lists by name.
    QCOMPARE(backend.enumerate().size(), warning.isEmpty() ? 3 : 0);
}

void TestSimBackend::environmentTimeScale_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("scale");

    // The file says 0.5.
    QTest::newRow("a number replaces the file's") << QByteArray("0.25") << 0.25;
    QTest::newRow("the upper bound") << QByteArray("1000") << 1000.0;
    // A value out of range is not cut to 1000: it is ignored and the file's own scale stays.
    QTest::newRow("beyond the bound: the file's") << QByteArray("1e300") << 0.5;
    QTest::newRow("infinite: the file's") << QByteArray("inf") << 0.5;
    QTest::newRow("negative: the file's") << QByteArray("-1") << 0.5;
    QTest::newRow("not a number: the file's") << QByteArray("fast") << 0.5;
}

void TestSimBackend::environmentTimeScale()
{
    QFETCH(QByteArray, value);
    QFETCH(double, scale);

    const QString fileName = m_dir.filePath(QStringLiteral("scale.json"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": 1, "timing": {"scale": 0.5}, "monitors": [{"connector": "DP-1"}]})");
    // Closed by hand because `file` lives until the end of the function, and the text must be on
    // disk before the back end reads it.
    file.close();
    qputenv("LUMIVANE_SIM_TIME_SCALE", value);
    // A failing QCOMPARE or QVERIFY returns early. The guard restores 0 even then, so the tests
    // that follow do not wait in real time.
    const auto restore = qScopeGuard([] { qputenv("LUMIVANE_SIM_TIME_SCALE", "0"); });
    // Built after the variable is set, as the scale is expected to be in place by the time the
    // channel is handed out.
    SimBackend backend(fileName);
    QVERIFY(backend.isValid());
    const QSharedPointer<VcpChannel> channel = backend.channel(QStringLiteral("DP-1"));
    QVERIFY(channel);
    QCOMPARE(channel->timeScale(), scale);
}

void TestSimBackend::behaviour_data()
{
    // A script of transactions on DP-1 of the fixture: "w<code>=<value>" writes, "r<code>=<value>"
    // (or "=<value>/<maximum>") reads and expects the answer, "r<code>!" / "w<code>=<v>!" expect
    // a failure.
    QTest::addColumn<QString>("script");

    // A write above the maximum succeeds and is cut to it: 500 reads back as 100.
    QTest::newRow("brightness as shipped, write clamps to the maximum")
        << QStringLiteral("r10=70/100 w10=30 r10=30 w10=500 r10=100");
    QTest::newRow("a plain value has maximum 100") << QStringLiteral("r12=50/100");
    QTest::newRow("unknown code fails both ways") << QStringLiteral("r33! w33=1!");
    // 514 is 2 * 256 + 2: version 2 in the high byte, revision 2 in the low byte.
    QTest::newRow("VCP version answers with DDC/CI") << QStringLiteral("rDF=514");
    // A write to 0xC2 sets a position and a read returns the character there. Positions 0 to 2
    // hold characters; 3 and 99 both give 0, which tells a caller where to stop.
    QTest::newRow("panel name character by character, 0 past the end")
        << QStringLiteral("wC2=0 rC2=76 wC2=1 rC2=86 wC2=2 rC2=80 wC2=3 rC2=0 wC2=99 rC2=0");
    // 260 is 1 * 256 + 4, so the bytes are 1 and 4. The code can be read but not written.
    QTest::newRow("firmware is first, second byte") << QStringLiteral("rC9=260 wC9=1!");
    // Mode 259 starts with its own brightness of 70 although mode 1 was just set to 20. After 90
    // is written there, each mode still returns its own value: 20, then 90.
    QTest::newRow("colour mode banks its codes")
        << QStringLiteral("rDC=1 w10=20 wDC=259 rDC=259 r10=70 w10=90 wDC=1 r10=20 wDC=259 r10=90");
    QTest::newRow("codes outside the bank are shared") << QStringLiteral("w62=10 wDC=259 r62=10");
    // The reset is sent in mode 259, whose 90 goes back to 70. The 20 of mode 1 is untouched.
    QTest::newRow("reset of the mode resets its bank only")
        << QStringLiteral("w10=20 wDC=259 w10=90 w08=1 r10=70 wDC=1 r10=20");
    // 0x04 goes further than 0x08: the mode returns to 1, that mode's brightness from 20 to 70,
    // and the shared 0x62 from 5 to 30.
    QTest::newRow("reset of everything")
        << QStringLiteral("w10=20 w62=5 wDC=259 w10=90 w04=1 rDC=1 r10=70 r62=30");
    // The high byte is the band. A low byte of 255 only selects it: 511 is band 1 and 2815 is band
    // 10. Any other low byte used here sets the band, so 263, which is 1 * 256 + 7, stores 7 in
    // band 1, and selecting that band again reads 7.
    QTest::newRow("equaliser: select a band, read its code in the low byte")
        << QStringLiteral("w99=511 r99=6 w99=2815 r99=9 w99=263 w99=511 r99=7 w99=767 r99=0");
    // Sub-window 512 starts at 0x7E's 17, 1024 and 2048 at the file's 3 and 18.
    QTest::newRow("window select keeps one source per sub-window")
        << QStringLiteral("r7E=17 wA5=1024 r7E=3 w7E=19 wA5=2048 r7E=18 w7E=15 wA5=512 r7E=17 "
                          "wA5=1024 r7E=19 wA5=2048 r7E=15");
    // 0xA5 keeps the 0 or 256 that was written and reads it back, but 0x7E then answers for
    // sub-window 512. The 19 set for 1024 is still there at the end.
    QTest::newRow("0xA5 holding no sub-window addresses sub-window 512")
        << QStringLiteral("wA5=1024 w7E=19 wA5=0 rA5=0 r7E=17 wA5=256 rA5=256 r7E=17 wA5=1024 "
                          "r7E=19");
    QTest::newRow("0x7F = 1 swaps the main input with sub-window 512, again swaps back")
        << QStringLiteral("r60=15 w7F=1 r60=17 r7E=15 w7F=1 r60=15 r7E=17");
    // The main input trades its 15 for the 17 of sub-window 512. The selected 1024 keeps its 3, so
    // the selection plays no part in the swap.
    QTest::newRow("the swap takes sub-window 512 while another is selected")
        << QStringLiteral("wA5=1024 w7F=1 r60=17 r7E=3 wA5=512 r7E=15");
    QTest::newRow("0x7F other than 1 swaps nothing") << QStringLiteral("w7F=0 r60=15 r7E=17 r7F=0");
    // 4096 is cut to 2048, which is itself a sub-window, so the next read of 0x7E gives its
    // source, 18. The 255 written before went to sub-window 512. For 0xD6, 181 is below the
    // maximum and comes back whole.
    QTest::newRow("writes clamp to the new codes' maxima, 0xD6 keeps its high bits")
        << QStringLiteral("w7D=9 r7D=8/8 wF5=9 rF5=5/5 w7E=300 r7E=255/255 wA5=4096 "
                          "rA5=2048/2048 r7E=18 wF4=65535 rF4=65535/65535 wD6=181 rD6=181/255");
    QTest::newRow("the orientation sensor answers reads, a write fails and changes nothing")
        << QStringLiteral("rAA=1/255 wAA=2! rAA=1");
    // The selection returns to 0, which addresses sub-window 512, so 0x7E reads 17 again. The
    // source of 1024 goes from 19 back to 3, and the swapped main input back to 15.
    QTest::newRow("a reset brings back the main input and every sub-window's source")
        << QStringLiteral("wA5=1024 w7E=19 w7F=1 w04=1 rA5=0 r7E=17 r60=15 wA5=1024 r7E=3");
}

void TestSimBackend::behaviour()
{
    QFETCH(QString, script);
    // A private back end: every row starts from the file's state.
    SimBackend backend(fixture(QStringLiteral("sim_behaviours.json")));
    const QSharedPointer<VcpChannel> channel = backend.channel(QStringLiteral("DP-1"));
    QVERIFY(channel);
    // Stops at the first step that fails, since the later ones depend on the state it should have
    // left.
    for (const QString &step : script.split(u' '))
        QVERIFY(busStep(*channel, step));
    // Steps are split at spaces, so there is one more step than spaces. Each must count as one
    // transaction, failed ones included: "r33! w33=1!" counts 2.
    QCOMPARE(
        channel->counters().reads + channel->counters().writes, qint64(script.count(u' ') + 1));
}

void TestSimBackend::outsideChanges()
{
    SimBackend backend(fixture(QStringLiteral("sim_behaviours.json")));
    const auto monitor = backend.monitor(QStringLiteral("DP-1"));
    const QSharedPointer<VcpChannel> channel = backend.channel(QStringLiteral("DP-1"));
    QVERIFY(monitor && channel);
    // A connector that the file does not name gives a null channel.
    QVERIFY(!backend.channel(QStringLiteral("HDMI-A-1")));
    const int caller = 0;
    int value = 0;
    int maximum = 0;

    // The monitor's own buttons.
    monitor->setValue(0x10, 12);
    QVERIFY(channel->read(&caller, 0x10, &value, &maximum));
    QCOMPARE(value, 12);
    int lock = 0;
    QVERIFY(channel->readState(&caller, VcpDevice::State::OsdLock, &lock));
    QCOMPARE(lock, 1);
    // The reset releases the menu lock, and it also puts the brightness back from 12 to 70, which
    // the last check of this test relies on.
    QVERIFY(channel->write(&caller, 0x04, 1));
    QVERIFY(channel->readState(&caller, VcpDevice::State::OsdLock, &lock));
    QCOMPARE(lock, 0);
    // A person turns the monitor: the bus reads what the sensor reports.
    QVERIFY(SimMonitor::isSensor(0xAA));
    // setValue() may change a sensor code that the bus cannot write: the 3 sent below is refused
    // and the 2 stays.
    monitor->setValue(0xAA, 2);
    QVERIFY(channel->read(&caller, 0xAA, &value, &maximum));
    QCOMPARE(value, 2);
    QVERIFY(!channel->write(&caller, 0xAA, 3));
    QCOMPARE(monitor->value(0xAA), 2);
    // The monitor's own menu changes the source of the selected sub-window only.
    QVERIFY(channel->write(&caller, 0xA5, 1024));
    // Goes to sub-window 1024 because that one is selected. After the switch to 512 the value is
    // 17, as in the fixture.
    monitor->setValue(0x7E, 19);
    QCOMPARE(monitor->value(0x7E), 19);
    QVERIFY(channel->write(&caller, 0xA5, 512));
    QCOMPARE(monitor->value(0x7E), 17);

    // The cable.
    QCOMPARE(backend.enumerate().size(), 5);
    // Unplugged, the monitor leaves the list and reads, writes and state queries all fail. The
    // same channel object works again after replugging, so callers need not ask for a new one.
    monitor->setPlugged(false);
    QCOMPARE(backend.enumerate().size(), 4);
    QVERIFY(!channel->read(&caller, 0x10, &value, &maximum));
    QVERIFY(!channel->write(&caller, 0x10, 1));
    QVERIFY(!channel->readState(&caller, VcpDevice::State::OsdLock, &lock));
    monitor->setPlugged(true);
    QCOMPARE(backend.enumerate().size(), 5);
    QVERIFY(channel->read(&caller, 0x10, &value, &maximum));
    // 70 is what the reset left. The write of 1 while unplugged had no effect, and the monitor
    // kept its values without the cable.
    QCOMPARE(value, 70);
}

// A test's hook on a code sees each bus transaction of it on the bus's thread, may change the
// monitor from there, and goes when removed.
void TestSimBackend::accessHook()
{
    SimBackend backend(fixture(QStringLiteral("sim_behaviours.json")));
    const auto monitor = backend.monitor(QStringLiteral("DP-1"));
    const QSharedPointer<VcpChannel> channel = backend.channel(QStringLiteral("DP-1"));
    QVERIFY(monitor && channel);
    const int caller = 0;
    int value = 0;
    int maximum = 0;

    QStringList seen;
    // The hook uses local variables by reference, so it must be removed before they go out of
    // scope.
    monitor->setAccessHook(0xA5, [&](bool write, int v, bool ok) {
        // A space marks success and "!" failure, so "w512!" is a failed write of 512.
        seen << QChar(write ? u'w' : u'r') + QString::number(v) + QChar(ok ? u' ' : u'!');
        // The monitor's own menu, from inside the transaction's thread: sub-window 1024 changes.
        if (write && v == 1024)
            monitor->setValue(0x7E, 19);
    });
    QVERIFY(channel->write(&caller, 0xA5, 1024));
    QVERIFY(channel->read(&caller, 0x7E, &value, &maximum));
    // The 19 was set by the hook during the write above, so a hook may change the monitor without
    // blocking the bus.
    QCOMPARE(value, 19);
    QVERIFY(channel->read(&caller, 0xA5, &value, &maximum));
    // Makes one write to 0xA5 fail. The write of 512 uses it up, and the write of 2048 at the end
    // succeeds again.
    monitor->failNext(0xA5, true, 1);
    QVERIFY(!channel->write(&caller, 0xA5, 512));
    QVERIFY(channel->write(&caller, 0x10, 20));
    // A failed transaction is reported too. The read of 0x7E, the write to 0x10 and the hook's own
    // setValue() are absent, since the hook belongs to 0xA5 and to bus traffic.
    QCOMPARE(seen,
        (QStringList{QStringLiteral("w1024 "), QStringLiteral("r1024 "), QStringLiteral("w512!")}));

    // An empty function removes the hook, and the list stays at three entries after one more
    // write.
    monitor->setAccessHook(0xA5, {});
    QVERIFY(channel->write(&caller, 0xA5, 2048));
    QCOMPARE(seen.size(), 3);
}

// The ambient-light behaviour: besides the bus steps, "light=N" is the room's light reaching the
// sensor, "bE2=N" the monitor's own buttons changing a code, "at=MS" idle reads of 0xDF until the
// channel's timeline reaches MS (time scale 0: each read moves it 45 ms).
void TestSimBackend::lightSensor_data()
{
    QTest::addColumn<QString>("connector");
    QTest::addColumn<QString>("script");

    // The rows for DP-1 switch the sensor with 0xE2 and those for DP-2 with 0x81.
    const QString lx = QStringLiteral("DP-1");
    const QString vo = QStringLiteral("DP-2");
    QTest::newRow("off: the sensor leaves the brightness") << lx << "light=40 r10=70";
    // Switching on applies the sensor's present 55 at once, without waiting for a change. The
    // sensor may exceed the brightness range: 150 gives 100, the maximum.
    QTest::newRow("0xE2 on: the brightness comes to the sensor's and follows it")
        << lx << "wE2=255 r10=55 light=40 r10=40 light=150 r10=100";
    QTest::newRow("any value but 0 is on") << lx << "wE2=1 r10=55";
    QTest::newRow("switched off: the brightness stays, the sensor moves it no more")
        << lx << "wE2=255 light=45 wE2=0 r10=45 light=20 r10=45";
    // The sensor acts when it moves, not all the time, so the written 80 holds until the light
    // becomes 30.
    QTest::newRow("a brightness written while on stays until the sensor moves")
        << lx << "wE2=255 w10=80 r10=80 light=30 r10=30";
    QTest::newRow("the monitor's own button switches it on") << lx << "bE2=255 r10=55";
    // Modes 2 and 1 both follow the sensor, and changing between them leaves 45 alone. After 0 the
    // light of 10 has no effect.
    QTest::newRow("0x81 in either mode, then off")
        << vo << "w81=2 r10=35 light=45 r10=45 w81=1 r10=45 w81=0 light=10 r10=45";
    // VCP codes are one byte, so 0x100 lies outside what the bus can address, and both directions
    // fail.
    QTest::newRow("the sensor is not on the bus") << lx << "r100! w100=40!";
    // The point at 1000 ms passes while the function is off and the brightness stays at 70.
    // Switching on then takes up its 30, and the point at 2000 ms brings 90.
    QTest::newRow("the script plays on the timeline, also while off")
        << lx << "r10=70 at=1000 wE2=255 r10=30 at=2000 r10=90";
    // The 40 set by hand gives way to the script's 30 at 1000 ms. The 60 set after that is still
    // there at 1500 ms, as the next point comes at 2000 ms.
    QTest::newRow("a value from the outside lasts until the next point")
        << lx << "wE2=255 light=40 r10=40 at=1000 r10=30 light=60 at=1500 r10=60";
    QTest::newRow("the last point stays") << lx << "at=2500 wE2=255 r10=90 at=5000 r10=90";
    QTest::newRow("without light codes nothing follows")
        << QStringLiteral("DP-3") << "light=20 r10=70";
}

void TestSimBackend::lightSensor()
{
    QFETCH(QString, connector);
    QFETCH(QString, script);
    SimBackend backend(fixture(QStringLiteral("sim_light_sensor.json")));
    const auto monitor = backend.monitor(connector);
    const QSharedPointer<VcpChannel> channel = backend.channel(connector);
    QVERIFY(monitor && channel);
    const int caller = 0;
    for (const QString &step : script.split(u' ')) {
        const QStringList parts = step.split(u'=');
        if (parts.at(0) == QLatin1String("light")) {
            monitor->setValue(SimMonitor::LightSensor, parts.at(1).toInt());
            // The sensor keeps the value as given, even 150 where the brightness stops at 100, and
            // even while nothing follows it.
            QCOMPARE(monitor->value(SimMonitor::LightSensor), parts.at(1).toInt());
        } else if (parts.at(0) == QLatin1String("at")) {
            // The timeline is in microseconds and moves only when something is read or written. At
            // 45 ms a read, reaching 1000 ms from 0 takes 23 reads and ends at 1035, so a step may
            // land a little past its mark. The answers do not matter, hence the null pointers.
            while (channel->nowUs() < parts.at(1).toLongLong() * 1000)
                QVERIFY(channel->read(&caller, 0xDF, nullptr, nullptr));
        } else if (step.startsWith(u'b')) {
            // Changes the code directly on the monitor, without a bus transaction: "bE2=255" sets
            // 0xE2 to 255.
            monitor->setValue(parts.at(0).mid(1).toInt(nullptr, 16), parts.at(1).toInt());
        } else {
            QVERIFY(busStep(*channel, step));
        }
    }
}

// The simulator needs no display, so the tests run with a core application only.
QTEST_GUILESS_MAIN(TestSimBackend)
#include "tst_simbackend.moc"
