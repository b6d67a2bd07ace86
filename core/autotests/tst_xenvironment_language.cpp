/*
 * Checks which UI language a program settles on and which translations it then loads. Some tests
 * run a child program in a fresh home under a chosen locale and read its answers as name=value
 * lines; the others call XEnvironment in this process, where initTestCase() has fixed the UI
 * language to de_AT. The fixture texts name their language and their file, so a translated
 * greeting tells which file won. Translators loaded here are kept in m_loaded, which cleanup()
 * unloads, so that one test's texts do not reach the next.
 */
#include "environmenttesting.h"
#include "xenvironment.h"
#include "xs.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// The macro is joined to the slash while compiling, so it has to be a string literal and not a
// variable.
QString fixtureFolder(const QString &name)
{
    return QStringLiteral(LV_TRANSLATIONS_DIR "/") + name;
}

// Qt hands back the source text when no installed translator knows it: a result of "greeting"
// means that nothing is loaded for the context.
QString translate(const char *context)
{
    return QCoreApplication::translate(context, "greeting");
}

} // namespace

class TestXEnvironmentLanguage : public QObject
{
    Q_OBJECT

private:
    // Runs the child in a fresh home with the given locale; returns its "name=value" lines.
    QMap<QString, QString> runLanguageChild(const QString &lang, const QString &folder = QString())
    {
        // The first argument picks what the child does; a folder is passed on only when a test
        // names one.
        QStringList arguments{QStringLiteral("language")};
        if (!folder.isEmpty())
            arguments.append(folder);
        // An empty locale variable counts as unset, so the machine's own settings cannot override
        // the LANG of the row.
        const QMap<QString, QString> locale = {
            {QStringLiteral("LANG"), lang},
            {QStringLiteral("LC_ALL"), QString()},
            {QStringLiteral("LC_MESSAGES"), QString()},
            {QStringLiteral("LC_NUMERIC"), QString()},
            {QStringLiteral("LANGUAGE"), QString()},
        };
        int exitCode = -1;
        const QByteArray output = EnvironmentTesting::runChild(QStringLiteral(LV_ENVIRONMENT_CHILD),
            m_home->path(), arguments, QByteArray(), &exitCode, locale);
        QMap<QString, QString> values;
        // QVERIFY cannot be used in a function that returns a value. A failed child gives an empty
        // map instead, and the caller's comparisons then fail on empty strings.
        if (exitCode != 0)
            return values;
        const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            // Cut at the first equals sign, so a value may hold more of them: "a=b=c" gives "a"
            // and "b=c".
            const qsizetype equals = line.indexOf(u'=');
            values.insert(line.left(equals), line.mid(equals + 1));
        }
        return values;
    }

    // Stores the user's choice through the child itself, so that it lands in the sealed store.
    bool storeChoice(const QString &language)
    {
        // The choice travels as a serialized map on the child's input. It uses the stream's
        // default version, so the reading side must use the same one.
        QByteArray input;
        QDataStream out(&input, QIODevice::WriteOnly);
        out << QVariantMap{{QStringLiteral("language"), language}};
        int exitCode = -1;
        EnvironmentTesting::runChild(QStringLiteral(LV_ENVIRONMENT_CHILD), m_home->path(),
            {QStringLiteral("store")}, input, &exitCode);
        return exitCode == 0;
    }

    // Replaced before each test and row: a choice stored or a file written for one row is gone in
    // the next.
    std::unique_ptr<QTemporaryDir> m_home;
    // A failed comparison returns from the test at once, so unloading is left to cleanup(), which
    // runs even then.
    QList<QTranslator *> m_loaded;

private Q_SLOTS:
    // The order counts: the language variable is written after initialize() and before
    // initializeLanguage(), which takes the UI language from it.
    void initTestCase()
    {
        // The stored-secrets key, as the program registers it before the settings are read.
        XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
        XEnvironment::initialize(QStringLiteral("LvLanguageTest"), QStringLiteral("tst_language"),
            QStringLiteral("1.0"));
        // The library's own ":/translations" has German: the UI language stays the configured one.
        XEnvironment::varRef(QStringLiteral("language")) = QStringLiteral("de_AT");
        XEnvironment::initializeLanguage();
        QCOMPARE(XEnvironment::uiLanguage(), QStringLiteral("de_AT"));
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
    }

    void cleanup()
    {
        // The list is emptied after the unloading, or the next cleanup() would pass on pointers to
        // translators already given up.
        XEnvironment::unloadTranslations(m_loaded);
        m_loaded.clear();
    }

    // The first three columns are the sources of the choice: the locale, the configuration file
    // and the user's stored choice. The rest is what the child must answer; "ui" and "variable"
    // are separate because they can differ.
    void choice_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("torvel");
        QTest::addColumn<QString>("shared");

        QTest::newRow("system locale of a territory without own files")
            << "de_AT.UTF-8" << QString() << QString() << "de_AT"
            << "de_AT"
            << "Hallo (Torvel)"
            << "Hallo (LvSharedLib)";
        // Hong Kong is served by the Taiwan files. The shared library has none of these and falls
        // back to English by itself, while the UI language stays zh_TW.
        QTest::newRow("traditional Chinese in Hong Kong")
            << "zh_HK.UTF-8" << QString() << QString() << "zh_TW"
            << "zh_TW"
            << "你好 (Torvel)"
            << "Hello (LvSharedLib)";
        QTest::newRow("system locale without any file falls back to English")
            << "sv_SE.UTF-8" << QString() << QString() << "en"
            << "en"
            << "Hello (Torvel)"
            << "Hello (LvSharedLib)";
        QTest::newRow("configured language wins over the locale") << "de_DE.UTF-8"
                                                                  << "fr" << QString() << "fr"
                                                                  << "fr"
                                                                  << "Bonjour (Torvel)"
                                                                  << "Bonjour (LvSharedLib)";
        // The one row where the two answers part: the UI language follows the stored "fr", the
        // variable keeps the configured "de".
        QTest::newRow("stored choice wins over the configured language") << "de_DE.UTF-8"
                                                                         << "de"
                                                                         << "fr"
                                                                         << "fr"
                                                                         << "de"
                                                                         << "Bonjour (Torvel)"
                                                                         << "Bonjour (LvSharedLib)";
        QTest::newRow("English") << "de_DE.UTF-8"
                                 << "en" << QString() << "en"
                                 << "en"
                                 << "Hello (Torvel)"
                                 << "Hello (LvSharedLib)";
    }

    void choice()
    {
        QFETCH(QString, lang);
        QFETCH(QString, configured);
        QFETCH(QString, stored);
        // Stored before the configuration file exists, so the storing child does not run under the
        // configured language.
        if (!stored.isEmpty())
            QVERIFY(storeChoice(stored));
        if (!configured.isEmpty()) {
            const QString homeFolder = EnvironmentTesting::childHomeFolder(m_home->path());
            // Without a stored choice no child has run in this home yet, so the folder may not
            // exist.
            QVERIFY(QDir().mkpath(homeFolder));
            QFile env(homeFolder + QStringLiteral("/ZendrelLumivane2.env"));
            QVERIFY(env.open(QIODevice::WriteOnly));
            env.write("<environment><option key=\"language\">" + configured.toUtf8()
                + "</option></environment>");
        }

        const QMap<QString, QString> values = runLanguageChild(lang);
        QTEST(values.value(QStringLiteral("ui")), "ui");
        QTEST(values.value(QStringLiteral("var")), "variable");
        QTEST(values.value(QStringLiteral("Torvel")), "torvel");
        QTEST(values.value(QStringLiteral("LvSharedLib")), "shared");
        // English covers what the UI language does not translate.
        QCOMPARE(values.value(QStringLiteral("Torvel.other")), QStringLiteral("Other (Torvel)"));
    }

    void laterFolderWithoutTheLanguageFallsBackAlone()
    {
        // The package folder has no German. Its own text falls back to English, while Torvel,
        // loaded earlier, stays German and the UI language does not change.
        const QMap<QString, QString> values = runLanguageChild(
            QStringLiteral("de_DE.UTF-8"), fixtureFolder(QStringLiteral("package")));
        QCOMPARE(values.value(QStringLiteral("ui")), QStringLiteral("de_DE"));
        QCOMPARE(values.value(QStringLiteral("var")), QStringLiteral("de_DE"));
        QCOMPARE(values.value(QStringLiteral("Package")), QStringLiteral("Hello (Package)"));
        QCOMPARE(values.value(QStringLiteral("Torvel")), QStringLiteral("Hallo (Torvel)"));
    }

    void loadsEnglishThenTheLanguage()
    {
        m_loaded = XEnvironment::loadTranslations(fixtureFolder(QStringLiteral("app")));
        // Torvel and LvSharedLib, each in English and German.
        QCOMPARE(m_loaded.size(), 4);
        // English has this text too. Qt asks the translator installed last first, so German wins
        // only because it is loaded after English.
        QCOMPARE(translate("Torvel"), QStringLiteral("Hallo (Torvel)"));
        QCOMPARE(translate("LvSharedLib"), QStringLiteral("Hallo (LvSharedLib)"));
        // The German file has no text for "other", so Qt goes on to the English translator
        // installed before it.
        QCOMPARE(QCoreApplication::translate("Torvel", "other"), QStringLiteral("Other (Torvel)"));
        QCOMPARE(XEnvironment::uiLanguage(), QStringLiteral("de_AT"));
    }

    void laterFolderKeepsTheUiLanguage()
    {
        m_loaded = XEnvironment::loadTranslations(fixtureFolder(QStringLiteral("package")));
        // One translator, the English one: the folder has nothing for de_AT or de.
        QCOMPARE(m_loaded.size(), 1);
        QCOMPARE(translate("Package"), QStringLiteral("Hello (Package)"));
        QCOMPARE(XEnvironment::uiLanguage(), QStringLiteral("de_AT"));
        QCOMPARE(XEnvironment::var(QStringLiteral("language")).toString(), QStringLiteral("de_AT"));
    }

    void namesWithoutPrefix()
    {
        m_loaded = XEnvironment::loadTranslations(fixtureFolder(QStringLiteral("plain")));
        QCOMPARE(m_loaded.size(), 1);
        QCOMPARE(translate("Package"), QStringLiteral("Hello (plain)"));
    }

    void missingFolderLoadsNothing()
    {
        // Two cases: a folder that does not exist, and one that exists but is empty, since init()
        // has just made it.
        QVERIFY(XEnvironment::loadTranslations(m_home->filePath(QStringLiteral("none"))).isEmpty());
        QVERIFY(XEnvironment::loadTranslations(m_home->path()).isEmpty());
    }

    void unloadRemovesAndDeletes()
    {
        // Kept in a local list and not in m_loaded, or cleanup() would unload the same translators
        // a second time.
        const QList<QTranslator *> loaded
            = XEnvironment::loadTranslations(fixtureFolder(QStringLiteral("app")));
        QCOMPARE(loaded.size(), 4);
        QList<QPointer<QTranslator>> guards;
        for (QTranslator *translator : loaded)
            guards.append(translator);
        XEnvironment::unloadTranslations(loaded);
        QCOMPARE(translate("Torvel"), QStringLiteral("greeting"));
        // A QPointer turns null when its object is deleted. The wait runs the event loop, so a
        // deletion put off with deleteLater() counts as well.
        for (const QPointer<QTranslator> &guard : std::as_const(guards))
            QTRY_VERIFY(guard.isNull());
    }
};

QTEST_GUILESS_MAIN(TestXEnvironmentLanguage)
#include "tst_xenvironment_language.moc"
