/*
 * Runs the startup steps of XPlatform against a temporary home and checks what they leave behind:
 * log lines, environment variables, proxy policy, stored settings, cache folders and the argument
 * list. initTestCase() redirects the XDG folders before anything reads or writes settings, and the
 * later tests build on the names it registers. Most of the state touched belongs to the process,
 * so tests first set it to the opposite of what they expect, which shows that the call made the
 * change. The step that has to come before the application object is tested in a child process.
 */
#include "environmenttesting.h"
#include "logcapture.h"
#include "xenvironment.h"
#include "xplatform.h"
#include "xs.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Names the value in XEnvironment and, behind the "Environment/" prefix, the stored override in
// QSettings.
const auto proxyKey = QLatin1String("network.system.proxy");

QString cacheFolder(QStandardPaths::StandardLocation location)
{
    // The location depends on the application names and the XDG variables, so this gives the right
    // folder only after initTestCase() has set both.
    return QStandardPaths::writableLocation(location) + QLatin1String("/QtWebEngine");
}

bool makeCache(const QString &folder)
{
    if (!QDir().mkpath(folder + QLatin1String("/GPUCache")))
        return false;
    QFile file(folder + QLatin1String("/GPUCache/data_0"));
    // The text is five bytes long, so a short or failed write counts as failure too.
    return file.open(QIODevice::WriteOnly) && file.write("cache") == 5;
}

} // namespace

class TestXPlatformStartup : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so settings and caches persist from one test to the next
    // and are deleted at the end.
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // QSettings and QStandardPaths take their Unix locations from these variables. Set later,
        // the tests would read, change and delete files in the real home folder.
        for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, QFile::encodeName(m_home.filePath(QString::fromLatin1(name))));
        XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
        XEnvironment::initialize(QStringLiteral("LvStartupTest"), QStringLiteral("tst_startup"),
            QStringLiteral("2.3.4.5"));
        XEnvironment::initializeSettings();
    }

    // A stored override outranks the environment, so one left by a proxyPolicy() row would decide
    // the next row. The value in XEnvironment is not reset here; each of those rows assigns its
    // own.
    void init() { QSettings().remove(QLatin1String("Environment/") + proxyKey); }

    void initializeApplication_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("with summary") << false;
        QTest::newRow("silent") << true;
    }

    void initializeApplication()
    {
        QFETCH(bool, silent);
        // The row with the summary leaves this variable set, so it is cleared here or the silent
        // row would fail.
        qunsetenv("QSG_INFO");
        // The font and the proxy setting start out different from what is expected below, so an
        // initializeApplication() that did nothing could not pass.
        QGuiApplication::setFont(QFont(QStringLiteral("Fixture")));
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QMap<QString, QVariant> options{
            {QStringLiteral("app.silent"), silent}, {QStringLiteral("app.hidden"), true}};
        QStringList lines;
        {
            LogCapture capture(QtInfoMsg);
            XPlatform::initializeApplication(qApp, options);
            lines = capture.messages();
        }

        // Without the silent option, the call also turns on Qt Quick's own scene graph information
        // through this variable.
        QCOMPARE(qEnvironmentVariableIsSet("QSG_INFO"), !silent);
        QCOMPARE(lines.contains(QStringLiteral("--------------------")), !silent);
        QCOMPARE(lines.contains(QStringLiteral("using system network proxy")), !silent);
        // Done silent or not: proxy policy, fonts, and no file access for QML's XMLHttpRequest.
        QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("sans-serif"));
        QVERIFY(!qEnvironmentVariableIsSet("QML_XHR_ALLOW_FILE_READ"));
        QVERIFY(XPlatform::notifications());
        QVERIFY(!XPlatform::isAutoRecoverEnabled());
        // What follows reads the printed summary, which the silent row does not have.
        if (silent)
            return;

        // Other messages may come before the summary, so every later position counts from its
        // opening rule: four fixed lines, then one line per label.
        const qsizetype first = lines.indexOf(QStringLiteral("--------------------"));
        const QStringList summary = lines.mid(first, 4);
        QCOMPARE(summary,
            (QStringList{QStringLiteral("--------------------"),
                QStringLiteral("tst_startup 2.3.4.5"), QStringLiteral("platform: linux"),
                QStringLiteral("framework: ") + QLatin1String(qVersion())}));
        const QStringList labels = {
            QStringLiteral("device model:"),
            QStringLiteral("device manufacturer:"),
            QStringLiteral("device uuid:"),
            QStringLiteral("system host:"),
            QStringLiteral("system product:"),
            QStringLiteral("system kernel:"),
            QStringLiteral("system cpu:"),
            QStringLiteral("system abi:"),
            QStringLiteral("ssl build:"),
            QStringLiteral("ssl runtime:"),
            QStringLiteral("screen geometry:"),
            QStringLiteral("screen pixel-ratio:"),
            QStringLiteral("screen refresh-rate:"),
            QStringLiteral("screen physical-size:"),
        };
        // The 14 labels stand at first + 4 to first + 17, in this order. The fixed offsets used
        // below depend on it: the uuid is label 2, hence first + 6, and the physical size is label
        // 13, hence first + 17. A missing line reads as an empty string and fails the check.
        for (qsizetype i = 0; i < labels.size(); ++i)
            QVERIFY2(lines.value(first + 4 + i).startsWith(labels.at(i)), qPrintable(labels.at(i)));
        QCOMPARE(lines.value(first + 4), QStringLiteral("device model: \"Unknown\""));
        QVERIFY(QRegularExpression(QStringLiteral("^screen physical-size: \\S+ x \\S+ mm$"))
                    .match(lines.value(first + 17))
                    .hasMatch());

        // The device identifier keeps its first five characters.
        const QString id = XPlatform::deviceIdentifier();
        // The rest is replaced by as many asterisks, so the length still shows: "abcdefgh" becomes
        // "abcde***". An identifier of up to five characters is shown whole.
        const QString shown = id.size() <= 5 ? id : id.left(5) + QString(id.size() - 5, u'*');
        QCOMPARE(lines.value(first + 6), QStringLiteral("device uuid: \"") + shown + u'"');
        // Checks the masking with a fixed number, apart from the formula above: 17 characters less
        // 5 leave 12 asterisks.
        if (id.size() == 17)
            QVERIFY(shown.endsWith(QString(12, u'*')));
    }

    void autoRecoverFollowsSlaveOption()
    {
        QMap<QString, QVariant> options{
            {QStringLiteral("app.silent"), true}, {QStringLiteral("app.slave"), true}};
        XPlatform::initializeApplication(qApp, options);
        QVERIFY(XPlatform::isAutoRecoverEnabled());
        // The second call has no such option at all, which must turn recovery off again and not
        // keep the earlier state.
        options.remove(QStringLiteral("app.slave"));
        XPlatform::initializeApplication(qApp, options);
        QVERIFY(!XPlatform::isAutoRecoverEnabled());
    }

    // An invalid QVariant in the stored column means that no override is written. The environment
    // values are strings and the stored ones booleans, so both forms have to be understood.
    void proxyPolicy_data()
    {
        QTest::addColumn<QVariant>("configured");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("used");

        // Without either, as initializeApplication() found it, the system proxy is used.
        QTest::newRow("environment says false")
            << QVariant(QStringLiteral("false")) << QVariant() << false;
        QTest::newRow("environment says true")
            << QVariant(QStringLiteral("true")) << QVariant() << true;
        QTest::newRow("stored override wins over the environment")
            << QVariant(QStringLiteral("false")) << QVariant(true) << true;
        QTest::newRow("stored false wins too")
            << QVariant(QStringLiteral("true")) << QVariant(false) << false;
    }

    void proxyPolicy()
    {
        QFETCH(QVariant, configured);
        QFETCH(QVariant, stored);
        QFETCH(bool, used);
        XEnvironment::varRef(proxyKey) = configured;
        if (stored.isValid())
            QSettings().setValue(QLatin1String("Environment/") + proxyKey, stored);
        // Starts from the opposite policy, so the check fails if configureNetworkProxy() leaves
        // the setting alone, including when it should switch the system proxy off.
        QNetworkProxyFactory::setUseSystemConfiguration(!used);

        QStringList lines;
        {
            LogCapture capture(QtInfoMsg);
            XPlatform::initializeQt({{QStringLiteral("app.silent"), false}});
            // Drops whatever initializeQt() logged, so that only the message of
            // configureNetworkProxy() is compared.
            capture.clear();
            XPlatform::configureNetworkProxy();
            lines = capture.messages();
        }
        QCOMPARE(QNetworkProxyFactory::usesSystemConfiguration(), used);
        // The message appears only when the system proxy is used; turning it off is not reported.
        QCOMPARE(lines,
            used ? QStringList{QStringLiteral("using system network proxy")} : QStringList());
        XPlatform::initializeQt({{QStringLiteral("app.silent"), true}});
    }

    void webEngineCacheIsClearedOncePerQtVersion()
    {
        const QString version = QString::fromLatin1(qVersion());
        const std::vector<QString> folders = {cacheFolder(QStandardPaths::AppLocalDataLocation),
            cacheFolder(QStandardPaths::CacheLocation)};
        // A stored version that differs from the running Qt is what triggers the clearing.
        QSettings().setValue(QStringLiteral("WebEngine/version"), QStringLiteral("6.3.0"));
        for (const QString &folder : folders)
            QVERIFY(makeCache(folder));

        XPlatform::cleanupWebEngine();
        // The whole QtWebEngine folder has to go from both the data and the cache location, not
        // just the files in it. The running version is then stored, which is what makes the next
        // call keep the caches.
        for (const QString &folder : folders)
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        QCOMPARE(QSettings().value(QStringLiteral("WebEngine/version")).toString(), version);

        // The next start of the same Qt keeps what the web engine stored since.
        for (const QString &folder : folders)
            QVERIFY(makeCache(folder));
        XPlatform::cleanupWebEngine();
        for (const QString &folder : folders)
            QVERIFY(QFileInfo::exists(folder + QLatin1String("/GPUCache/data_0")));

        // A first start without the key clears too.
        QSettings().remove(QStringLiteral("WebEngine/version"));
        // The folders kept by the previous call are still there, so they need not be made again.
        XPlatform::cleanupWebEngine();
        for (const QString &folder : folders)
            QVERIFY(!QFileInfo::exists(folder));
    }

    void qmlEngineAddsDesktopSelector()
    {
        XEnvironment::varRef(QStringLiteral("qml.features")) = QStringLiteral("touch");
        QMap<QString, QVariant> options;
        // Each call appends the selector without looking for an existing one: "touch" becomes
        // "touch desktop", then "touch desktop desktop". A null engine is accepted.
        XPlatform::initializeQmlEngine(nullptr, options);
        XPlatform::initializeQmlEngine(nullptr, options);
        QCOMPARE(XEnvironment::var(QStringLiteral("qml.features")).toString(),
            QStringLiteral("touch desktop desktop"));
        XPlatform::initializeWindow(nullptr, options);
        // None of the three calls may add anything to the options passed in.
        QVERIFY(options.isEmpty());
    }

    void matchOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QStringList>("remaining");

        const QStringList arguments = {QStringLiteral("lumivane"), QStringLiteral("--hidden"),
            QStringLiteral("--slave"), QStringLiteral("--hidden")};
        // Only the first match is taken out; the second "--hidden" stays and the order is kept.
        QTest::newRow("first of two removed")
            << arguments << "--hidden" << true
            << QStringList{QStringLiteral("lumivane"), QStringLiteral("--slave"),
                   QStringLiteral("--hidden")};
        QTest::newRow("last") << arguments << "--slave" << true
                              << QStringList{QStringLiteral("lumivane"), QStringLiteral("--hidden"),
                                     QStringLiteral("--hidden")};
        // Case matters, and the whole argument has to match, as the next row shows. Without a
        // match the list stays as it was.
        QTest::newRow("case differs") << arguments << "--Slave" << false << arguments;
        QTest::newRow("prefix only") << arguments << "--hid" << false << arguments;
        QTest::newRow("no arguments") << QStringList() << "--hidden" << false << QStringList();
    }

    void matchOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, option);
        // Owns the characters that argv points to, so it must outlive argv. It is filled
        // completely before any pointer is taken.
        std::vector<QByteArray> storage;
        for (const QString &argument : std::as_const(arguments))
            storage.push_back(argument.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &argument : storage)
            argv.push_back(argument.data());
        // Mirrors what main() receives, where argv[argc] is null.
        argv.push_back(nullptr);
        int argc = int(arguments.size());

        QTEST(XPlatform::matchOption(argc, argv.data(), option), "matched");
        QStringList remaining;
        // The call has already lowered argc if it removed an argument, so this loop sees only what
        // remains.
        for (int i = 0; i < argc; ++i)
            remaining.append(QString::fromLocal8Bit(argv[i]));
        QTEST(remaining, "remaining");
        // The terminator has to move down with the arguments: when argc drops from 4 to 3, argv[3]
        // must be null.
        QCOMPARE(argv[argc], nullptr);
    }

    void initializePlatformBeforeTheApplication()
    {
        // This process already has its application object, so the early step can only be tried in
        // a fresh one.
        QProcess child;
        child.start(QStringLiteral(LV_STARTUP_HELPER), QStringList());
        // Also fails if the helper could not be started. The exit status is checked before the
        // code, since the code means nothing after a crash.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Compared in full, so the helper must print nothing else to standard output.
        QCOMPARE(child.readAllStandardOutput(), QByteArray("share-contexts=1\n"));
    }
};

// The macro creates the application before initTestCase() runs, which is why the tests can pass
// qApp.
QTEST_MAIN(TestXPlatformStartup)
#include "tst_xplatform_startup.moc"
