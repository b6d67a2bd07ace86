/*
 * Tests the process-wide environment: variables layered from resources and XML files, the lookups
 * on them, version handling, the application's folders and the log written to disk. Since a
 * process can be initialised just once, the tests in this process share one identity and one
 * variable table, and keep apart by using their own keys. Cases that need another identity, a
 * fresh start or a fatal end run this same executable again in a "-child" mode. Such a child gets
 * a temporary home folder, and the parent then judges its output, its exit status and the files it
 * left. main() decides between the two roles by the first argument.
 */
#include "xenvironment.h"
#include "xplatform.h"
#include "xs.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// This name selects the layers: it is the base name of the ".env" files beside the executable and
// in the home folder, and of the resources listed at layers_data().
const QString LayerEnv = QStringLiteral("LayerTest");
const QString LayerApp = QStringLiteral("LayerApp");

// A category other than the default one, so that the log test can see its name written in front of
// the message.
Q_LOGGING_CATEGORY(lcChild, "lv.child")

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // The check returns from this helper and not from the test that called it. The failure is
    // recorded, but the caller runs on without the file.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// Key and value go in unescaped. Rows rely on this to place child elements or an entity reference
// inside an option.
QByteArray option(const QByteArray &key, const QByteArray &value)
{
    return "<option key=\"" + key + "\">" + value + "</option>";
}

QByteArray environment(const QByteArray &options)
{
    return "<environment>" + options + "</environment>";
}

// Built so that a child's files land below the given home folder. The XDG variables would take
// precedence over HOME, and the two Qt variables could change or filter the messages that the
// parent looks for.
QProcessEnvironment childEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
             "QT_MESSAGE_PATTERN", "QT_LOGGING_RULES"})
        env.remove(QString::fromLatin1(name));
    return env;
}

} // namespace

// ---- Child processes: the test program run again with a mode ----

// Logs one line of each kind, printing the source line of each call first, and ends with a
// fatal message that carries no marker.
static int runLogChild()
{
    XEnvironment::initialize(
        QStringLiteral("LogChild"), QStringLiteral("Log Child"), QStringLiteral("1.0"));
    // Holds the source lines of the calls whose log lines are expected to show their place, in the
    // order of the calls.
    std::vector<int> lines;
    // The source line of the call goes with it: both expand on the same line.
#define LOGGED(call) (lines.push_back(__LINE__), call)
    // Not wrapped in LOGGED, because a plain info line is expected without its source place. The
    // non-ASCII text shows that the file is written as UTF-8.
    qInfo("[Child] info line Grüße");
    LOGGED(qWarning("[Child] warning line"));
    LOGGED(qWarning("[URGENT] urgent line"));
    // The marker asks for the source place in the middle of the text. Without it the place is
    // appended to the line, or left out as for the info line above.
    LOGGED(qInfo("[Child] at {*} marked"));
    LOGGED(qDebug("[Child] debug line"));
    qCInfo(lcChild, "[Child] category line");
    LOGGED(qCritical("[FATAL] marked critical"));
    // Captures the vector by reference, so that it also prints the line number that is added just
    // before it is called for the last time.
    const auto printLines = [&lines] {
        for (int line : lines)
            std::printf("%d\n", line);
        // Needed because the process is about to abort, which doesn't flush stdio buffers; the
        // parent would otherwise read nothing from the pipe.
        std::fflush(stdout);
    };
    // qFatal() does not return, so the numbers have to go out first, yet after the number of this
    // very line was added. The comma expression fixes that order within one source line, and the
    // inner parentheses make it a single macro argument.
    LOGGED((printLines(), qFatal("[Child] fatal line")));
#undef LOGGED
    return 0;
}

// Takes the identity from the command line, so that each data row can try its own in a new
// process. An empty version asks for the resources to be searched.
static int runVersionChild(const QString &env, const QString &app, const QString &version)
{
    XEnvironment::initialize(env, app, version);
    std::printf("%s\n", qPrintable(XEnvironment::versionName()));
    return 0;
}

// Shared-home mode comes from the file beside the executable, written by the test. Writes a data
// file before anything is logged and prints the home folder and its permissions at that point.
static int runHomeChild()
{
    XEnvironment::initialize(
        QStringLiteral("SharedHome"), QStringLiteral("Shared Home"), QStringLiteral("1.0"));
    const QString home = XEnvironment::homeDirPath();
    // Has to come before any log call: the parent wants to know whether the first write already
    // finds a private home folder, without the logger having prepared it.
    if (!XS::saveData(XEnvironment::dataDirPath() + u"/first.bin"_s, "first"))
        return 2;
    // The permissions are printed in hexadecimal and the parent reads them back in base 16.
    std::printf("%s\n%x\n", qPrintable(home), unsigned(QFileInfo(home).permissions()));
    std::fflush(stdout);
    // Makes the logger create its folder and file, whose permissions the parent checks after the
    // child has ended.
    qWarning("[URGENT] private");
    return 0;
}

// Echoes only failures to the console, so that the flood below stays off it.
static void failuresOnly(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(u"[FAIL]"))
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Logs far more than the buffer keeps while the log folder is a regular file.
static int runFloodChild()
{
    // Installed before initialize(), since installing a handler replaces the current one; doing it
    // afterwards would take the messages away from a handler set there.
    qInstallMessageHandler(failuresOnly);
    XEnvironment::initialize(
        QStringLiteral("Flood"), QStringLiteral("Flood Child"), QStringLiteral("1.0"));
    // One line in 5000 is a warning, which makes 8 among the 40000. The parent still expects the
    // write failure to be reported a single time.
    for (int i = 0; i < 40000; ++i) {
        if (i % 5000 == 0)
            qWarning("[URGENT] flood %d", i);
        else
            qInfo("[Child] flood line %d with some more text to fill the buffer", i);
    }
    return 0;
}

// Starts the environment and logs one line: a short run, far from the buffer's bound.
static int runShortChild()
{
    XEnvironment::initialize(
        QStringLiteral("Short"), QStringLiteral("Short Child"), QStringLiteral("1.0"));
    qInfo("[Child] one line");
    return 0;
}

// Threads log while the main thread starts logging: each thread's lines after the start reach
// the day's file, and none is lost on the way. The start comes once every thread has logged, and
// the threads log on until each has logged lines after it, however the CPU is shared. Prints the
// lines each thread logged once the start was over.
static int runThreadsChild()
{
    constexpr int Threads = 3;
    constexpr int LinesAfter = 20;
    std::atomic_bool started{false};
    std::atomic_bool stop{false};
    // One slot per thread. Each thread writes just its own slot and the main thread reads them
    // after joining, so plain integers are enough.
    std::vector<int> after(Threads, 0);
    QSemaphore logging;
    QSemaphore loggedAfter;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // The index is captured by value because the loop goes on changing it; the counters and
        // semaphores are shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                // Read before the line is logged. A line is counted only if the start was over
                // before its call began; reading the flag afterwards could count a line that was
                // logged during the start.
                const bool logged = started;
                qInfo("[Child] thread %d line %d", t, i);
                // The first line of each thread reports in, which lets the main thread begin only
                // when all three are already logging.
                if (i == 0)
                    logging.release();
                // Compares for equality so that each thread reports a single time, at its 20th
                // line after the start, although it keeps logging until told to stop.
                if (logged && ++after[t] == LinesAfter)
                    loggedAfter.release();
                QThread::usleep(300);
            }
        });
    }
    logging.acquire(Threads);
    XEnvironment::initialize(
        QStringLiteral("Threads"), QStringLiteral("Threads Child"), QStringLiteral("1.0"));
    // Set once initialize() has returned; from here on the threads count their lines.
    started = true;
    loggedAfter.acquire(Threads);
    stop = true;
    // Joining comes before the counters are read, so no thread can still be changing them.
    for (auto &thread : threads)
        thread.join();
    for (int count : after)
        std::printf("%d\n", count);
    std::fflush(stdout);
    return 0;
}

// ---- Tests ----

class TestXEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void identity();
    void secondInitializeChangesNothing();
    void layers_data();
    void layers();
    void fileFormat_data();
    void fileFormat();
    void fifoIsNotWaitedFor();
    void varChoice_data();
    void varChoice();
    void varDeviceChoice_data();
    void varDeviceChoice();
    void varSetting();
    void varRef();
    void versionCodes_data();
    void versionCodes();
    void folders();
    void concurrentReadersAndWriters();
    void versionFromArgumentsAndResources_data();
    void versionFromArgumentsAndResources();
    void logLinesOnDisk();
    void initializeApplicationFirstIsFatal();
    void homeIsPrivate_data();
    void homeIsPrivate();
    void unwritableLogFolderSaysSoOnce();
    void logFolderCheckedAtStart_data();
    void logFolderCheckedAtStart();
    void loggingStartsWhileThreadsLog();

private:
    // Writes the content to a new file, loads it into the shared table and returns its path.
    // Variables loaded this way stay for the rest of the run, so tests pick keys that no other
    // test uses.
    QString loadFile(const QByteArray &content);

    QTemporaryDir m_dir;
    // Lies outside the temporary folder and therefore has to be removed by cleanupTestCase().
    QString m_appLayer;
    QString m_home;
    // Counts the files loaded so far. It keeps file names unique and also supplies the number in
    // the keys of the choice tests.
    int m_files = 0;
};

void TestXEnvironment::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The file layers: beside the executable and in the home folder.
    m_appLayer = QCoreApplication::applicationDirPath() + u'/' + LayerEnv + u".env";
    // The value is the number of the layer, and the key lists the layers that define it, so a
    // wrong winner can be read off directly. These files must exist before initialize() runs.
    writeFile(
        m_appLayer, environment(option("l1234", "4") + option("l12345", "4") + option("l24", "4")));
    // The names are set just long enough to work out the home folder that initialize() is going to
    // use, so that its layer file can be placed there in advance.
    QCoreApplication::setOrganizationName(QStringLiteral("Zendrel"));
    QCoreApplication::setApplicationName(LayerApp);
    m_home = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QVERIFY(QDir().mkpath(m_home));
    writeFile(m_home + u'/' + LayerEnv + u".env",
        environment(option("l12345", "5") + option("l15", "5") + option("l5", "5")));
    // Cleared again so that the names checked later in identity() are those set by initialize()
    // and not left over from here.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());

    // No version given: it comes from the ":LayerApp.version" resource.
    XEnvironment::initialize(LayerEnv, LayerApp, QString());
}

void TestXEnvironment::cleanupTestCase()
{
    // A file left beside the executable would be picked up by any later process that starts with
    // the same environment name.
    QFile::remove(m_appLayer);
}

QString TestXEnvironment::loadFile(const QByteArray &content)
{
    // Each call gets a new number, so no earlier file is overwritten.
    const QString path = m_dir.filePath(QStringLiteral("vars-%1.env").arg(++m_files));
    writeFile(path, content);
    XEnvironment::loadVars(path);
    return path;
}

void TestXEnvironment::identity()
{
    QCOMPARE(XEnvironment::envName(), LayerEnv);
    QCOMPARE(XEnvironment::appName(), LayerApp);
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Zendrel"));
    // The resource text "2.3.4.5-beta\n", normalised.
    QCOMPARE(XEnvironment::versionName(), QStringLiteral("2.3.4.5"));
    QCOMPARE(XEnvironment::versionNumber(), QVersionNumber({2, 3, 4, 5}));
    // Each segment after the first takes two decimal places: 2 * 1000000 + 3 * 10000 + 4 * 100 + 5
    // = 2030405.
    QCOMPARE(XEnvironment::versionCode(), 2030405);
}

// A repeated call leaves names, version and variables alone. This is why tests that need another
// identity have to start a child process.
void TestXEnvironment::secondInitializeChangesNothing()
{
    XEnvironment::initialize(
        QStringLiteral("Other"), QStringLiteral("Other App"), QStringLiteral("9.9"));
    QCOMPARE(XEnvironment::envName(), LayerEnv);
    QCOMPARE(XEnvironment::appName(), LayerApp);
    QCOMPARE(XEnvironment::versionName(), QStringLiteral("2.3.4.5"));
    QCOMPARE(XEnvironment::var(QStringLiteral("l12345")), QVariant(QStringLiteral("5")));
}

void TestXEnvironment::layers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    // Layers: 1 ":/LayerTest.env", 2 ":/XEnvironment.env", 3 ":/LayerTestOverride.env",
    // 4 beside the executable, 5 in the home folder. The key names the layers defining it.
    QTest::newRow("first layer alone") << "l1" << QVariant(QStringLiteral("1"));
    // The second layer beats the first: a key set in both the application's own resource and the
    // framework's defaults takes the default. An application that wants to win uses the override
    // resource, as the next row shows.
    QTest::newRow("framework defaults over the application's") << "l12" << QVariant(u"2"_s);
    QTest::newRow("override resource over both") << "l123" << QVariant(u"3"_s);
    QTest::newRow("executable's folder over the resources") << "l1234" << QVariant(u"4"_s);
    QTest::newRow("home folder over everything") << "l12345" << QVariant(u"5"_s);
    QTest::newRow("home folder over a resource") << "l15" << QVariant(u"5"_s);
    QTest::newRow("executable's folder over defaults") << "l24" << QVariant(u"4"_s);
    QTest::newRow("home folder alone") << "l5" << QVariant(u"5"_s);
    // Within one file the last definition of a key counts, following the same rule as between
    // layers.
    QTest::newRow("repeated key in one file") << "dup" << QVariant(u"b"_s);
    QTest::newRow("defined nowhere") << "l0" << QVariant();
}

void TestXEnvironment::layers()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QCOMPARE(XEnvironment::var(key), value);
    // Holds for keys that come from files, which have a text value. A variable made through
    // varRef() can exist without a valid value, as varRef() below shows.
    QCOMPARE(XEnvironment::hasVar(key), value.isValid());
}

void TestXEnvironment::fileFormat_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QVariantMap>("expected"); // an invalid value: the key must be absent

    QTest::newRow("text trimmed") << environment(option("f.trim",
        " \n\t world \n")) << QVariantMap{{QStringLiteral("f.trim"), QStringLiteral("world")}};
    // An empty option is present and holds an empty text. That is different from an absent key,
    // which gives an invalid value.
    QTest::newRow("empty element is the empty text")
        << environment("<option key=\"f.empty\"/>" + option("f.empty2", ""))
        << QVariantMap{{QStringLiteral("f.empty"), QString(u""_s)},
               {QStringLiteral("f.empty2"), QString(u""_s)}};
    QTest::newRow("any root, any depth")
        << QByteArray("<root><a><b>" + option("f.deep", "x") + "</b></a></root>")
        << QVariantMap{{QStringLiteral("f.deep"), QStringLiteral("x")}};
    QTest::newRow("other elements ignored")
        << environment("<value key=\"f.other\">x</value>" + option("f.opt", "y"))
        << QVariantMap{{QStringLiteral("f.other"), QVariant()},
               {QStringLiteral("f.opt"), QStringLiteral("y")}};
    QTest::newRow("later duplicate wins")
        << environment(option("f.dup", "first") + option("f.dup", "second"))
        << QVariantMap{{QStringLiteral("f.dup"), QStringLiteral("second")}};
    // A missing key attribute is taken as an empty name, and the value can be read back under that
    // name.
    QTest::newRow("option without key names the empty variable") << environment(
        "<option>nameless</option>") << QVariantMap{{QString(), QStringLiteral("nameless")}};
    // Options are taken over while the document is read. What stood before the error stays
    // defined, and nothing after it is added.
    QTest::newRow("malformed document keeps what came before")
        << QByteArray("<environment>" + option("f.before", "1") + "<broken <"
               + option("f.after", "2") + "</environment>")
        << QVariantMap{{QStringLiteral("f.before"), QStringLiteral("1")},
               {QStringLiteral("f.after"), QVariant()}};
    // A child element inside an option ends the reading there. The text before it, "before", is
    // kept, while the rest of that option and the following options are lost.
    QTest::newRow("child element ends the file")
        << environment(option("f.child", "before<b>x</b>after") + option("f.next", "2"))
        << QVariantMap{{QStringLiteral("f.child"), QStringLiteral("before")},
               {QStringLiteral("f.next"), QVariant()}};
    // The comment in the document contains a whole option, which must not be defined. In the C++
    // text the "e" is a literal of its own because a hexadecimal escape takes in all hex digits
    // that follow it, and "e" is one.
    QTest::newRow("byte-order mark, declaration and comments")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<!-- note --><environment><!-- "
               + option("f.commented", "no") + " -->"
               + option("f.utf8",
                   "Gr\xC3\xBC\xC3\x9F"
                   "e")
               + "</environment>")
        << QVariantMap{{QStringLiteral("f.commented"), QVariant()},
               {QStringLiteral("f.utf8"), QString(u"Grüße"_s)}};
    // A file beside the program or in the home folder comes from outside: refused whole.
    QTest::newRow("an encoding spelled with a character reference: refused")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF&#45;7\"?>"
               + environment(option("f.utf7", "x")))
        << QVariantMap{{QStringLiteral("f.utf7"), QVariant()}};
    // If the declaration were accepted, the entity would expand and the key would hold "x". The
    // whole file is refused instead, so the key is absent.
    QTest::newRow("a document type declaration: refused")
        << QByteArray("<!DOCTYPE environment [<!ENTITY v \"x\">]>"
               + environment(option("f.entity", "&v;")))
        << QVariantMap{{QStringLiteral("f.entity"), QVariant()}};
    // A reader that insists on declared namespaces would stop at the note element with an error.
    // The option after it shows that reading goes on.
    QTest::newRow("prefixes no declaration names do not stop the file")
        << environment(option("f.ns1", "1") + "<x:note q:y=\"z\"/>" + option("f.ns2", "2"))
        << QVariantMap{{QStringLiteral("f.ns1"), QStringLiteral("1")},
               {QStringLiteral("f.ns2"), QStringLiteral("2")}};
    QTest::newRow("numbers and booleans stay text")
        << environment(option("f.number", "60000") + option("f.bool", "true"))
        << QVariantMap{{QStringLiteral("f.number"), QStringLiteral("60000")},
               {QStringLiteral("f.bool"), QStringLiteral("true")}};
}

void TestXEnvironment::fileFormat()
{
    QFETCH(QByteArray, content);
    QFETCH(QVariantMap, expected);
    loadFile(content);
    // An invalid expected value stands for "must not be defined", so one map can list both the
    // keys wanted and those that must be missing.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant value = XEnvironment::var(it.key());
        QCOMPARE(XEnvironment::hasVar(it.key()), it.value().isValid());
        QCOMPARE(value, it.value());
        // Values from files remain text, whatever they look like; converting them is up to the
        // caller.
        if (value.isValid())
            QCOMPARE(value.typeId(), QMetaType::QString);
    }
}

// A FIFO in place of an environment file would hold the start for ever: opening it for reading
// waits for a writer.
void TestXEnvironment::fifoIsNotWaitedFor()
{
    const QString path = m_dir.filePath(QStringLiteral("fifo.env"));
    // Mode 0600 gives the owner read and write access, so the refusal can't be put down to missing
    // permissions.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // The expectation has to be set before the call, and the test fails if the message doesn't
    // come. The path is escaped because it is matched as part of a regular expression.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("\\[FAIL\\] environment file refused: %1 is not a "
                                          "regular file")
                               .arg(QRegularExpression::escape(path))));
    XEnvironment::loadVars(path);
}

void TestXEnvironment::varChoice_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QVariant>("expected");
    // The key is "api", the choice key "loc"; each row gets its own prefix.
    QTest::newRow("variant chosen") << QByteArray(
        option("loc", "world") + option("api", "plain") + option("api.world", "chosen"))
                                    << QVariant(QStringLiteral("chosen"));
    // Without the choice variable, or with a choice for which no variant exists as in the next
    // row, the lookup falls back to the plain key.
    QTest::newRow("no choice variable")
        << QByteArray(option("api", "plain") + option("api.world", "chosen"))
        << QVariant(QStringLiteral("plain"));
    QTest::newRow("choice without its variant") << QByteArray(
        option("loc", "china") + option("api", "plain") + option("api.world", "chosen"))
                                                << QVariant(QStringLiteral("plain"));
    // The choice is appended after a dot even when it is empty, so "api" with an empty choice
    // looks for "api." before it falls back to "api".
    QTest::newRow("empty choice picks the trailing dot")
        << QByteArray(option("loc", "") + option("api", "plain") + option("api.", "dot"))
        << QVariant(QStringLiteral("dot"));
    QTest::newRow("nothing defined") << QByteArray() << QVariant();
}

void TestXEnvironment::varChoice()
{
    QFETCH(QByteArray, options);
    QFETCH(QVariant, expected);
    // loadFile() is about to raise the counter, hence the + 1: with 15 files loaded so far the
    // prefix is "choice16.", which matches the number of the new file. Without a prefix of its own
    // a row would still see the variables of the rows before it.
    const QByteArray prefix = "choice" + QByteArray::number(m_files + 1) + ".";
    // Inserts the prefix behind the opening quote of each key attribute, which turns key="api"
    // into key="choice16.api".
    loadFile(environment(options.replace(QByteArray("key=\""), QByteArray("key=\"" + prefix))));
    const QString p = QString::fromLatin1(prefix);
    QCOMPARE(XEnvironment::varChoice(p + u"api", p + u"loc"), expected);
}

void TestXEnvironment::varDeviceChoice_data()
{
    QTest::addColumn<QString>("soc");
    // An empty suffix stands for the plain key itself, which is the last one tried.
    QTest::addColumn<QStringList>("suffixes"); // variables key + suffix, valued by the suffix
    QTest::addColumn<QString>("expected"); // the suffix found; "-" for none

    // Taken from the running machine, so that the rows hold on whatever device the test is run.
    const QString device = XPlatform::deviceManufacturer() + u'.' + XPlatform::deviceModel();
    const QString platform = XPlatform::platform();
    const QString arch = platform + u'.' + QSysInfo::buildCpuArchitecture();
    QTest::newRow("device first") << "a.b"
                                  << QStringList{u"."_s + device, u".a.b"_s, u"."_s + platform,
                                         u""_s}
                                  << u"."_s + device;
    // The soc value is shortened from its end, one part at a time: "a.b.c", then "a.b", then "a".
    // After these come platform with architecture, the platform alone and the plain key.
    QTest::newRow("longest soc first")
        << "a.b.c" << QStringList{u".a.b.c"_s, u".a.b"_s, u".a"_s, u"."_s + arch} << ".a.b.c";
    QTest::newRow("shortest soc before the platform")
        << "a.b.c" << QStringList{u".a"_s, u"."_s + arch, u"."_s + platform, u""_s} << ".a";
    QTest::newRow("soc without dot tries itself only")
        << "x" << QStringList{u".x"_s, u"."_s + platform} << ".x";
    // Only leading parts are tried. For "x.y" that means ".x.y" and ".x" but not ".y", so the
    // platform's variant is found.
    QTest::newRow("soc parts not otherwise tried")
        << "x.y" << QStringList{u".y"_s, u"."_s + platform} << u"."_s + platform;
    QTest::newRow("platform with architecture")
        << "" << QStringList{u"."_s + arch, u"."_s + platform, u""_s} << u"."_s + arch;
    QTest::newRow("platform") << "" << QStringList{u"."_s + platform, u""_s} << u"."_s + platform;
    QTest::newRow("other platform ignored") << "" << QStringList{u".windows"_s, u""_s} << "";
    QTest::newRow("nothing") << "" << QStringList{u".osx"_s} << "-";
}

void TestXEnvironment::varDeviceChoice()
{
    QFETCH(QString, soc);
    QFETCH(QStringList, suffixes);
    QFETCH(QString, expected);
    // The counter rises with each loadFile() below, so each row gets a key of its own.
    const QString key = QStringLiteral("dev%1.using").arg(m_files);
    const QString socKey
        = u"soc."_s + XPlatform::deviceManufacturer() + u'.' + XPlatform::deviceModel();
    // The name of this variable depends on the device alone and is the same in each row. The row's
    // file therefore also has to replace the value of the row before it, if need be with an empty
    // one.
    QByteArray options = option(socKey.toUtf8(), soc.toUtf8());
    // Each value is "v" followed by its own suffix, so the value found tells which key was
    // matched, and the plain key gives just "v".
    for (const QString &suffix : std::as_const(suffixes))
        options += option((key + suffix).toUtf8(), (u"v"_s + suffix).toUtf8());
    loadFile(environment(options));
    const QVariant found = XEnvironment::varDeviceChoice(key);
    QCOMPARE(found, expected == u"-" ? QVariant() : QVariant(u"v"_s + expected));
}

void TestXEnvironment::varSetting()
{
    // The key "s.stored" exists as a variable and also in the settings, which shows that the
    // settings take precedence. The others cover the order after that: variable first, then the
    // default.
    loadFile(environment(option("s.stored", "variable") + option("s.var", "variable")
        + option("s.dev.linux", "device") + option("s.dev", "plain")));
    QSettings settings;
    settings.setValue(QStringLiteral("Environment/s.stored"), QStringLiteral("setting"));
    // No variable of this name exists. The device lookup must find the stored value under the
    // plain key and hand it back as a number.
    settings.setValue(QStringLiteral("Environment/s.devstored"), 12);
    // Makes sure the values are stored before the lookups below, which don't go through this
    // QSettings object.
    settings.sync();

    const QVariant fallback(QStringLiteral("default"));
    QCOMPARE(XEnvironment::varSetting(QStringLiteral("s.stored"), fallback),
        QVariant(QStringLiteral("setting")));
    QCOMPARE(XEnvironment::varSetting(QStringLiteral("s.var"), fallback),
        QVariant(QStringLiteral("variable")));
    QCOMPARE(XEnvironment::varSetting(QStringLiteral("s.none"), fallback), fallback);
    QCOMPARE(XEnvironment::varDeviceSetting(QStringLiteral("s.devstored")), QVariant(12));
    // Nothing is stored for this key, so the device order applies and ".linux" wins over the plain
    // key.
    QCOMPARE(XEnvironment::varDeviceSetting(QStringLiteral("s.dev")),
        QVariant(QStringLiteral("device")));
    // The plain lookup never reads the settings.
    QCOMPARE(XEnvironment::var(QStringLiteral("s.stored")), QVariant(QStringLiteral("variable")));
    // Settings outlive the process. Left in place, they would change the result of the same
    // lookups in a later run.
    settings.remove(QStringLiteral("Environment"));
}

void TestXEnvironment::varRef()
{
    const QString key = QStringLiteral("ref.created");
    QVERIFY(!XEnvironment::hasVar(key));
    // Asking for a reference already creates the variable, though without a value: hasVar() turns
    // true while var() still gives an invalid result.
    XEnvironment::VarRef ref = XEnvironment::varRef(key);
    QVERIFY(XEnvironment::hasVar(key));
    QVERIFY(!XEnvironment::var(key).isValid());
    // Assigning to the reference writes into the shared table, where the plain lookup finds the
    // new value at once.
    ref = QVariant(42);
    QCOMPARE(XEnvironment::var(key), QVariant(42));

    loadFile(environment(option("qml.features", "touch")));
    // Extends a variable that came from a file: "touch" is read first and "touch desktop" is
    // written back.
    XEnvironment::varRef(QStringLiteral("qml.features"))
        = XEnvironment::var(QStringLiteral("qml.features")).toString() + u" desktop";
    QCOMPARE(XEnvironment::var(QStringLiteral("qml.features")),
        QVariant(QStringLiteral("touch desktop")));
    // The reference converts to the current value, so it can be used for reading as well.
    QCOMPARE(QVariant(XEnvironment::varRef(QStringLiteral("qml.features"))).toString(),
        QStringLiteral("touch desktop"));
}

void TestXEnvironment::versionCodes_data()
{
    QTest::addColumn<QVersionNumber>("version");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("back"); // versionNumber(code)
    QTest::newRow("four segments") << QVersionNumber({1, 1, 4, 0}) << 1010400 << "1.1.4.0";
    // Missing segments count as zero, and the way back fills up to four segments.
    QTest::newRow("one segment") << QVersionNumber(2) << 2000000 << "2.0.0.0";
    QTest::newRow("empty") << QVersionNumber() << 0 << "0.0.0.0";
    QTest::newRow("fifth segment ignored")
        << QVersionNumber({1, 2, 3, 4, 5}) << 1020304 << "1.2.3.4";
    // Codes are unique only while the segments after the first stay below 100: 1 * 1000000 + 100 *
    // 10000 gives 2000000, the same as version 2, and converting back yields 2.0.0.0.
    QTest::newRow("large segment runs into the next place")
        << QVersionNumber(1, 100) << 2000000 << "2.0.0.0";
}

void TestXEnvironment::versionCodes()
{
    QFETCH(QVersionNumber, version);
    QFETCH(int, code);
    QFETCH(QString, back);
    QCOMPARE(XEnvironment::versionCode(version), code);
    const QVersionNumber number = XEnvironment::versionNumber(code);
    // The number made from a code keeps its trailing zeros, so it has four segments even for code
    // 0.
    QCOMPARE(number.segmentCount(), 4);
    QCOMPARE(number.toString(), back);
}

void TestXEnvironment::folders()
{
    QCOMPARE(XEnvironment::homeDirPath(), m_home);
    QCOMPARE(XEnvironment::dataDirPath(), m_home + u"/data");
    QCOMPARE(XEnvironment::applicationDirPath(), QCoreApplication::applicationDirPath());
    // With the variable set after the start, the home folder must still be the one chosen then;
    // files already written there would otherwise be lost from sight.
    XEnvironment::varRef(QStringLiteral("torvel.shared-home-data")) = QStringLiteral("true");
    QCOMPARE(XEnvironment::homeDirPath(), m_home);
    // Takes the value away again, although the key itself remains in the table.
    XEnvironment::varRef(QStringLiteral("torvel.shared-home-data")) = QVariant();
}

void TestXEnvironment::concurrentReadersAndWriters()
{
    std::atomic_bool stop{false};
    // The threads count mismatches and the main thread judges the total, since a failing check
    // inside the lambda would merely return from that lambda.
    std::atomic_int wrong{0};
    std::vector<std::unique_ptr<QThread>> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back(QThread::create([&] {
            while (!stop.load()) {
                // This key comes from a resource and nothing writes it during the test, so any
                // other answer would mean that a reader saw the table in the middle of a change.
                if (XEnvironment::var(QStringLiteral("l1")) != QVariant(QStringLiteral("1")))
                    ++wrong;
                XEnvironment::varChoice(QStringLiteral("race.api"), QStringLiteral("race.loc"));
                XEnvironment::varDeviceChoice(QStringLiteral("race.api"));
                XEnvironment::hasVar(QStringLiteral("race.0"));
            }
        }));
        readers.back()->start();
    }
    // Enough new keys to make the table grow several times under the readers.
    for (int i = 0; i < 2000; ++i)
        XEnvironment::varRef(QStringLiteral("race.%1").arg(i)) = i;
    // The second half brings in 2000 more variables through a file, so that loading is tried
    // against the readers too and not just single assignments.
    QByteArray options;
    for (int i = 0; i < 2000; ++i)
        options += option("race.file." + QByteArray::number(i), "x");
    loadFile(environment(options));
    // The readers loop until this is set, so it has to come before the wait, which would otherwise
    // run into its time limit.
    stop = true;
    for (auto &reader : readers)
        QVERIFY(reader->wait(10000));
    QCOMPARE(wrong.load(), 0);
    // The last key of both series shows that the writes weren't lost while the readers were
    // running.
    QCOMPARE(XEnvironment::var(QStringLiteral("race.1999")), QVariant(1999));
    QCOMPARE(XEnvironment::var(QStringLiteral("race.file.1999")), QVariant(QStringLiteral("x")));
}

void TestXEnvironment::versionFromArgumentsAndResources_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("warned");
    QTest::newRow("given") << "NoEnv"
                           << "NoApp"
                           << "1.1.4.0"
                           << "1.1.4.0" << false;
    QTest::newRow("suffix dropped") << "NoEnv"
                                    << "NoApp"
                                    << "3.2.1-rc1"
                                    << "3.2.1" << false;
    // With no version given, the resource named after the application is used. The next row falls
    // back to the one named after the environment.
    QTest::newRow("application resource") << "NoEnv"
                                          << "LayerApp"
                                          << ""
                                          << "2.3.4.5" << false;
    QTest::newRow("environment resource") << "VersionEnv"
                                          << "NoApp"
                                          << ""
                                          << "4.5.6" << false;
    QTest::newRow("unknown") << "NoEnv"
                             << "NoApp"
                             << ""
                             << "0.0.0.1" << true;
}

void TestXEnvironment::versionFromArgumentsAndResources()
{
    QFETCH(QString, env);
    QFETCH(QString, app);
    QFETCH(QString, version);
    QFETCH(QString, expected);
    QFETCH(bool, warned);
    // Declared before the process, so that it is destroyed after it and the folder outlives the
    // child.
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(childEnvironment(home.path()));
    // An empty version is still passed as an argument of its own, which keeps the count at the
    // five that main() checks for.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--version-child"), env, app, version});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), expected);
    // Compared with the flag in both directions, so that a warning for a known version fails the
    // test too.
    QCOMPARE(child.readAllStandardError().contains("[FAIL] app version is unknown"), warned);
}

void TestXEnvironment::logLinesOnDisk()
{
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(childEnvironment(home.path()));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--log-child")});
    QVERIFY(child.waitForFinished(30000));
    // qFatal ends the process abnormally.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QList<QByteArray> numbers = child.readAllStandardOutput().trimmed().split('\n');
    const QByteArray console = child.readAllStandardError();
    // One number for each LOGGED call in runLogChild(). The two lines logged without it carry no
    // source place and are written out in full below.
    QCOMPARE(numbers.size(), 6);

    const QDir folder(home.path() + u"/.local/share/Zendrel/Log Child/log");
    const QStringList files = folder.entryList({QStringLiteral("Log Child-*.log")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^Log Child-\\d{4}-\\d{2}-\\d{2}\\.log$"))
                .match(files.first())
                .hasMatch());
    QFile file(folder.filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.endsWith('\n'));
    QVERIFY(!content.contains('\r'));
    // The final newline is cut off first, since splitting would otherwise yield an empty extra
    // line at the end.
    const QList<QByteArray> lines = content.chopped(1).split('\n');

    // Builds the source place as the log shows it, with the bare file name, line and function. The
    // index counts LOGGED calls and not log lines.
    auto at = [&](int i) {
        return QStringLiteral("(tst_xenvironment.cpp:%1 runLogChild)")
            .arg(QString::fromLatin1(numbers.at(i)));
    };
    // The first letter gives the kind of message, and "%1" remains open for the time, which isn't
    // known in advance.
    const QStringList expected = {
        u"I %1 [Child] info line Grüße"_s,
        u"W %1 [Child] warning line "_s + at(0),
        u"W %1 [URGENT] urgent line "_s + at(1),
        u"I %1 [Child] at "_s + at(2) + u" marked",
        u"D %1 [Child] debug line "_s + at(3),
        u"I %1 lv.child: [Child] category line"_s,
        u"E %1 [FATAL] marked critical "_s + at(4),
        u"F %1 [Child] fatal line "_s + at(5),
    };
    // Checked before the loop, which uses the same index for both lists.
    QCOMPARE(lines.size(), expected.size());
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i);
        // Skips the letter and the blank, then takes the 12 characters of "hh:mm:ss.zzz". Once its
        // form is checked, the time is put into the expected line so that the rest can be compared
        // exactly.
        const QString stamp = QString::fromUtf8(line.mid(2, 12));
        QVERIFY2(time.match(stamp).hasMatch(), line.constData());
        QCOMPARE(line, expected.at(i).arg(stamp).toUtf8());
    }

    // "[URGENT]" stays off the console; "[FATAL]" and the rest reach it.
    QVERIFY(console.contains("[Child] warning line"));
    QVERIFY(!console.contains("urgent line"));
    QVERIFY(console.contains("[FATAL] marked critical"));
    QVERIFY(console.contains("[Child] fatal line"));
}

// Done in a child because the fatal message ends the process that breaks the order.
void TestXEnvironment::initializeApplicationFirstIsFatal()
{
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(childEnvironment(home.path()));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--no-init-child")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(
        child.readAllStandardError().contains("[FATAL] must call XEnvironment::initialize first"));
}

void TestXEnvironment::homeIsPrivate_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("folder");
    QTest::newRow("own home, a data file written before the first log line")
        << false << u"/.local/share/Zendrel/Shared Home"_s;
    QTest::newRow("shared home") << true << u"/.local/share/Zendrel/Shared Home"_s;
}

void TestXEnvironment::homeIsPrivate()
{
    QFETCH(bool, shared);
    QFETCH(QString, folder);
    // The name before ".env" is the environment name that the child starts with, which makes this
    // file one of its layers.
    const QString layer = QCoreApplication::applicationDirPath() + u"/SharedHome.env"_s;
    if (shared)
        writeFile(layer, environment(option("torvel.shared-home-data", "true")));
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(childEnvironment(home.path()));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--home-child")});
    // The result is kept and checked only after the layer file is gone. A failing check returns at
    // once and would leave the file for the next row, which would then run in shared mode as well.
    const bool finished = child.waitForFinished(30000);
    QFile::remove(layer);
    QVERIFY(finished);
    QCOMPARE(child.exitCode(), 0);

    const QStringList lines
        = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(u'\n');
    QCOMPARE(lines.size(), 2);
    const QString appHome = lines.at(0);
    QCOMPARE(appHome, home.path() + folder);
    // The first write found it private already: the logger had not run yet.
    const QFileDevice::Permissions owner
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Owner, group and others (Qt adds "user" bits for the current user).
    const QFileDevice::Permissions mask = QFileDevice::Permissions(0x7077);
    // Guards the conversion of the printed text, apart from the comparison of the permission bits
    // themselves.
    bool ok = false;
    QCOMPARE(QFileDevice::Permissions(lines.at(1).toUInt(&ok, 16)) & mask, owner);
    QVERIFY(ok);
    // Looked at again after the child has ended, to show that logging didn't loosen the
    // permissions it started with.
    QCOMPARE(QFileInfo(appHome).permissions() & mask, owner);
    QCOMPARE(QFileInfo(appHome + u"/log"_s).permissions() & mask, owner);
    const QStringList logs = QDir(appHome + u"/log"_s).entryList({u"*.log"_s}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    // The log file is readable and writable by its owner and, unlike the folders, has no execute
    // bit.
    QCOMPARE(QFileInfo(appHome + u"/log/"_s + logs.first()).permissions() & mask,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestXEnvironment::unwritableLogFolderSaysSoOnce()
{
    QTemporaryDir home;
    const QString appHome = home.path() + u"/.local/share/Zendrel/Flood Child"_s;
    QVERIFY(QDir().mkpath(appHome));
    // A regular file in this place keeps the folder from being made whatever rights the user has,
    // which taking away write permission would not do for root.
    writeFile(appHome + u"/log"_s, "a regular file where the log folder belongs");
    QProcess child;
    child.setProcessEnvironment(childEnvironment(home.path()));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--flood-child")});
    QVERIFY(child.waitForFinished(30000));
    // Losing the log must not end the program: the child is expected to finish normally after all
    // its lines.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QByteArray console = child.readAllStandardError();
    QCOMPARE(console.count("[FAIL] can't write the log file"), 1);
    // The logger must leave the file that is in its way alone instead of replacing it.
    QVERIFY(QFileInfo(appHome + u"/log"_s).isFile());
}

void TestXEnvironment::logFolderCheckedAtStart_data()
{
    QTest::addColumn<QString>("blocker"); // a regular file made at this place below the app home
    QTest::addColumn<QString>("warning"); // expected on the console once, empty for none
    QTest::newRow("folder can be made") << QString() << QString();
    QTest::newRow("a regular file where the log folder belongs")
        << u"log"_s << u"/log (Not a directory)"_s;
    // The warning names the day's file and not the folder, because the folder itself is fine here.
    // The date is filled in when the rows are built.
    QTest::newRow("a folder where the day's log file belongs")
        << u"log/Short Child-%1.log/"_s
        << u"/log/Short Child-%1.log (Is a directory)"_s.arg(
               QDate::currentDate().toString(u"yyyy-MM-dd"));
    QTest::newRow("the day's file exists: lines go on into it")
        << u"log/Short Child-%1.log"_s << QString();
}

// A short run logs far less than the logger keeps in memory: the unusable folder is named at
// start, with the reason, once.
void TestXEnvironment::logFolderCheckedAtStart()
{
    QFETCH(QString, blocker);
    QFETCH(QString, warning);
    QTemporaryDir home;
    const QString appHome = home.path() + u"/.local/share/Zendrel/Short Child"_s;
    // The home folder is made beforehand so that the blocker can be placed in it before the child
    // starts.
    QVERIFY(QDir().mkpath(appHome));
    // A blocker ending in "/" is a folder; "%1" stands for the day's date.
    const QString blockerPath = appHome + u'/'
        + QString(blocker).replace(u"%1"_s, QDate::currentDate().toString(u"yyyy-MM-dd"));
    if (blocker.endsWith(u'/'))
        QVERIFY(QDir().mkpath(blockerPath));
    else if (!blocker.isEmpty() && QDir().mkpath(QFileInfo(blockerPath).absolutePath()))
        writeFile(blockerPath, "a regular file");
    QProcess child;
    child.setProcessEnvironment(childEnvironment(home.path()));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--short-child")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString console = QString::fromLocal8Bit(child.readAllStandardError());
    const QString line = u"[FAIL] log folder can't be written, lines stay in memory: "_s;
    const QString fileLine = u"[FAIL] log file can't be written, lines stay in memory: "_s;
    if (warning.isEmpty()) {
        // Neither of the two warnings may appear, and the whole console text is shown if one does.
        QVERIFY2(!console.contains(line) && !console.contains(fileLine), qPrintable(console));
        QVERIFY(QFileInfo(appHome + u"/log"_s).isDir());
        // The day's file took the line.
        const QString day = appHome + u"/log/Short Child-"_s
            + QDate::currentDate().toString(u"yyyy-MM-dd") + u".log"_s;
        QFile written(day);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("[Child] one line"));
    } else {
        // A folder in place of the day's file gives the message about the file; a file in place of
        // the folder gives the one about the folder.
        const QString expected = blocker.endsWith(u'/') ? fileLine : line;
        QCOMPARE(console.count(expected), 1);
        // The message, the full path and the reason have to appear as one unbroken text.
        QVERIFY2(console.contains(expected + appHome + warning), qPrintable(console));
    }
}

void TestXEnvironment::loggingStartsWhileThreadsLog()
{
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(childEnvironment(home.path()));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--threads-child")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QList<QByteArray> counts = child.readAllStandardOutput().trimmed().split('\n');
    // One count for each thread started by runThreadsChild().
    QCOMPARE(counts.size(), 3);

    const QString folder = home.path() + u"/.local/share/Zendrel/Threads Child/log"_s;
    QFile file(
        folder + u"/Threads Child-"_s + QDate::currentDate().toString(u"yyyy-MM-dd") + u".log"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    for (int t = 0; t < counts.size(); ++t) {
        // A count of 0 would make the comparison below hold without proving anything.
        QVERIFY(counts.at(t).toInt() > 0);
        // Ending the prefix after " line " ties it to exactly one thread number.
        const QByteArray prefix = "[Child] thread " + QByteArray::number(t) + " line ";
        // At least the lines logged once the start was over are in the file.
        QVERIFY2(content.count(prefix) >= counts.at(t).toInt(), prefix.constData());
    }
}

int main(int argc, char **argv)
{
    // Both conditions together pick out the child modes, so the usual test options with a single
    // dash go on to the normal test run.
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0 && std::strstr(argv[1], "-child")) {
        // Children end with a fatal message on purpose: no core dumps.
        prctl(PR_SET_DUMPABLE, 0);
        QCoreApplication app(argc, argv);
        const QStringList args = app.arguments();
        if (args.at(1) == u"--log-child")
            return runLogChild();
        // Five arguments are the program, the mode, the environment, the application and the
        // version. With any other number this falls through to the error code at the end.
        if (args.at(1) == u"--version-child" && args.size() == 5)
            return runVersionChild(args.at(2), args.at(3), args.at(4));
        if (args.at(1) == u"--home-child")
            return runHomeChild();
        if (args.at(1) == u"--flood-child")
            return runFloodChild();
        if (args.at(1) == u"--short-child")
            return runShortChild();
        if (args.at(1) == u"--threads-child")
            return runThreadsChild();
        if (args.at(1) == u"--no-init-child") {
            // Called without initialize() on purpose. It is expected to end the process, and if it
            // returned, the exit code 0 would make the parent's check fail.
            XEnvironment::initializeApplication(&app);
            return 0;
        }
        // An unknown mode must not fall through to the test run, which could start children again.
        return 2;
    }
    QCoreApplication app(argc, argv);
    TestXEnvironment test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xenvironment.moc"
