/*
 * Copies fixture fonts into a temporary folder, lets XPlatform::registerFonts() load them, and
 * checks which substitutes the generic names and aliases then get in QFont. The choice depends on
 * three inputs: the default locale, the families configured through XEnvironment, and the fonts
 * installed. The first is set by the test where it matters, the second once in initTestCase(), the
 * third through fontsFolder() or direct copies. Substitutes, application fonts and the default
 * locale belong to the whole process, so cleanup() resets them after each data row.
 * XPlatform::applicationFonts() may still list earlier names, so tests compare it with a list
 * taken before registering.
 */
#include "logcapture.h"
#include "xenvironment.h"
#include "xplatform.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
namespace {

// The generic names and aliases that take the CJK sans families, and those that take the serif.
const QStringList sansNames = {
    QStringLiteral("sans-serif"),
    QStringLiteral("sans-serif-condensed"),
    QStringLiteral("sans-serif-monospace"),
    QStringLiteral("casual"),
    QStringLiteral("cursive"),
    QStringLiteral("x-abel"),
    QStringLiteral("x-amatic-sc"),
    QStringLiteral("x-anton"),
    QStringLiteral("x-krona-one"),
    QStringLiteral("x-lobster"),
    QStringLiteral("x-oswald"),
    QStringLiteral("x-ranga"),
    QStringLiteral("x-vidaloka"),
    QStringLiteral("x-scada"),
};
const QStringList serifNames = {
    QStringLiteral("serif"),
    QStringLiteral("serif-monospace"),
    QStringLiteral("x-abril-fatface"),
    QStringLiteral("x-fanwood-text"),
    QStringLiteral("x-playfair-display"),
};

using Substitutions = QMap<QString, QStringList>;

// Qt keeps substitutes in lower case.
QStringList lowerCase(const QStringList &families)
{
    QStringList lower;
    for (const QString &family : families)
        lower.append(family.toLower());
    return lower;
}

} // namespace

class TestXPlatformFonts : public QObject
{
    Q_OBJECT

private:
    // A fonts folder holding the fixture fonts of the given families.
    QString fontsFolder(const QStringList &families)
    {
        // Fixture files are named after the family without its spaces, so "Noto Sans JP" is copied
        // from "NotoSansJP-Regular.ttf". An empty result means that a copy failed. QFile::copy()
        // never overwrites, so naming a family twice fails as well.
        for (const QString &family : families) {
            const QString name = QString(family).remove(u' ') + u"-Regular.ttf";
            if (!QFile::copy(QStringLiteral(LV_TEST_FONTS_DIR "/") + name, m_dir->filePath(name)))
                return QString();
        }
        // This is the folder shared by the whole test, so files the test wrote there itself, such
        // as broken.ttf, are registered along with the copies.
        return m_dir->path();
    }

    // Replaced by init() for each data row; destroying a QTemporaryDir deletes the folder with the
    // fonts in it.
    std::unique_ptr<QTemporaryDir> m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // No system font is visible (FONTCONFIG_FILE): only the fixtures count as installed.
        QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Poppins")));
        XEnvironment::initialize(
            QStringLiteral("LvFontsTest"), QStringLiteral("tst_fonts"), QStringLiteral("1.0"));
        // The program's configured families.
        const QList<std::pair<const char *, const char *>> configured = {
            {"font.sans-serif.zh-tw", "Noto Sans TC"},
            {"font.sans-serif.zh", "Noto Sans SC"},
            {"font.sans-serif.ja", "Noto Sans JP"},
            {"font.sans-serif.ko", "Noto Sans KR"},
            {"font.sans-serif.ru", "Noto Sans"},
            {"font.sans-serif", "Poppins"},
        };
        // These values stay for the whole run, as cleanup() leaves them alone. The expected lists
        // in substitutions_data() depend on them, so a change here has to be carried over there.
        for (const auto &[key, family] : configured)
            XEnvironment::varRef(QString::fromLatin1(key)) = QString::fromLatin1(family);
    }

    void init()
    {
        // The previous folder is deleted by this assignment, after cleanup() has already dropped
        // the application fonts that were loaded from it.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // Substitutes last as long as the process, so without this the lists of one row would show
        // up in the next. A name added to the tests belongs in one of the two lists, or it is not
        // reset here.
        for (const QString &name : sansNames + serifNames)
            QFont::removeSubstitutions(name);
        // Fonts left loaded would count as installed in the next row and break the rows that rely
        // on a family being absent.
        QFontDatabase::removeAllApplicationFonts();
        QLocale::setDefault(QLocale::c());
    }

    // A row gives the fixtures to install, then the substitutes expected for every sans name and
    // every serif name. The last column replaces that default for single names; an empty map means
    // that no name differs from it.
    void substitutions_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("cjkSans");
        QTest::addColumn<QStringList>("cjkSerif");
        // Names whose substitutes are more than their CJK list.
        QTest::addColumn<Substitutions>("expected");

        // The configured family leads for sans-serif and is not repeated, while the other sans
        // names put Noto Sans CJK JP first. Noto Sans CJK SC is installed too but appears in no
        // list, as a Japanese family is there.
        QTest::newRow("Japanese") << "ja_JP"
                                  << QStringList{u"Noto Sans JP"_s, u"Noto Sans CJK JP"_s,
                                         u"Noto Serif CJK JP"_s, u"Noto Sans CJK SC"_s}
                                  << QStringList{u"Noto Sans CJK JP"_s, u"Noto Sans JP"_s}
                                  << QStringList{u"Noto Serif CJK JP"_s}
                                  << Substitutions{{u"sans-serif"_s,
                                         {u"Noto Sans JP"_s, u"Noto Sans CJK JP"_s}}};
        // Noto Sans SC is installed and configured for zh, yet it is expected nowhere because the
        // zh-tw entry has already answered.
        QTest::newRow("Chinese in Taiwan reads the zh-tw family only")
            << "zh_TW" << QStringList{u"Noto Sans TC"_s, u"Noto Sans SC"_s, u"Noto Sans CJK TC"_s}
            << QStringList{u"Noto Sans CJK TC"_s, u"Noto Sans TC"_s} << QStringList()
            << Substitutions{{u"sans-serif"_s, {u"Noto Sans TC"_s, u"Noto Sans CJK TC"_s}}};
        // Noto Sans TC is configured for zh-tw but not installed. Neither Noto Sans SC, Poppins
        // nor Arial steps in, so sans-serif gets just the CJK list like the other sans names.
        QTest::newRow("missing configured family stops the language walk")
            << "zh_TW"
            << QStringList{u"Noto Sans SC"_s, u"Noto Sans CJK TC"_s, u"Poppins"_s, u"Arial"_s}
            << QStringList{u"Noto Sans CJK TC"_s} << QStringList() << Substitutions();
        // Poppins is installed but configured only under the key without a language, which is not
        // reached for zh_TW, so Arial is taken.
        QTest::newRow("Arial when neither configured nor CJK families are installed")
            << "zh_TW" << QStringList{u"Arial"_s, u"Poppins"_s} << QStringList() << QStringList()
            << Substitutions{{u"sans-serif"_s, {u"Arial"_s}}};
        // No key exists for German, so the plain one supplies Poppins. A name with a matching
        // family of its own puts that first and the CJK family after it. Times New Roman is
        // installed but unused, because serif already has a CJK serif family.
        QTest::newRow("German") << "de_DE"
                                << QStringList{u"Poppins"_s, u"Noto Sans CJK SC"_s,
                                       u"Noto Serif CJK SC"_s, u"Roboto Condensed"_s, u"Lobster"_s,
                                       u"Times New Roman"_s}
                                << QStringList{u"Noto Sans CJK SC"_s}
                                << QStringList{u"Noto Serif CJK SC"_s}
                                << Substitutions{
                                       {u"sans-serif"_s, {u"Poppins"_s, u"Noto Sans CJK SC"_s}},
                                       {u"sans-serif-condensed"_s,
                                           {u"Roboto Condensed"_s, u"Noto Sans CJK SC"_s}},
                                       {u"x-lobster"_s, {u"Lobster"_s, u"Noto Sans CJK SC"_s}},
                                   };
        // With no CJK serif family, serif takes Times New Roman. The sans-serif name stays without
        // substitutes, since neither Poppins nor Arial is there.
        QTest::newRow("German without CJK families")
            << "de_DE" << QStringList{u"Times New Roman"_s, u"Lobster"_s} << QStringList()
            << QStringList()
            << Substitutions{
                   {u"serif"_s, {u"Times New Roman"_s}}, {u"x-lobster"_s, {u"Lobster"_s}}};
        // Noto Sans KR is configured but not installed, so all sans names, sans-serif included,
        // get Noto Sans CJK SC and the serif names get nothing.
        QTest::newRow("Korean falls back to the simplified families")
            << "ko_KR" << QStringList{u"Noto Sans CJK SC"_s} << QStringList{u"Noto Sans CJK SC"_s}
            << QStringList() << Substitutions();
    }

    void substitutions()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, cjkSans);
        QFETCH(QStringList, cjkSerif);
        QFETCH(Substitutions, expected);

        const QString folder = fontsFolder(installed);
        QVERIFY(!folder.isEmpty());
        // registerFonts() is given only the folder, so the locale has to be in place as the
        // default before the call.
        QLocale::setDefault(QLocale(locale));
        const QStringList before = XPlatform::applicationFonts();
        XPlatform::registerFonts(folder);

        // The list should hold the installed families plus each generic name that received a
        // substitute. In the Korean row that is one family and the 14 sans names, but none of the
        // serif names.
        QSet<QString> listed(installed.cbegin(), installed.cend());
        for (const QString &name : sansNames + serifNames) {
            const QStringList wanted
                = expected.value(name, serifNames.contains(name) ? cjkSerif : cjkSans);
            QVERIFY2(QFont::substitutes(name) == lowerCase(wanted),
                qPrintable(name + u": " + QFont::substitutes(name).join(u", ")));
            if (!wanted.isEmpty())
                listed.insert(name);
        }

        const QStringList fonts = XPlatform::applicationFonts();
        // Compared as sets, since order is checked below. Names listed before the call are allowed
        // for, so earlier rows do not disturb the result.
        QCOMPARE(QSet<QString>(fonts.cbegin(), fonts.cend()),
            listed + QSet<QString>(before.cbegin(), before.cend()));
        // Equality with this copy proves two things at once: no name is listed twice, and the
        // order ignores case.
        QStringList sorted = fonts;
        sorted.removeDuplicates();
        std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(fonts, sorted);
        // The application font is the generic name, not a real family, so its substitutes decide
        // what is drawn.
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("sans-serif"));
    }

    void nothingAvailable()
    {
        // Two files of one family: the family is listed once.
        const QString folder = m_dir->path();
        // Copied by hand because fontsFolder() only builds names ending in "-Regular.ttf".
        for (const char *style : {"Regular", "Bold"}) {
            const QString name = QStringLiteral("FixtureFace-") + QLatin1String(style) + u".ttf";
            QVERIFY(
                QFile::copy(QStringLiteral(LV_TEST_FONTS_DIR "/") + name, m_dir->filePath(name)));
        }
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        const QStringList before = XPlatform::applicationFonts();
        XPlatform::registerFonts(folder);

        for (const QString &name : sansNames + serifNames)
            QVERIFY2(QFont::substitutes(name).isEmpty(), qPrintable(name));
        QStringList added = XPlatform::applicationFonts();
        for (const QString &name : before)
            added.removeAll(name);
        // If an earlier test had already listed the family, nothing new is added; otherwise it
        // must be the only addition. The count below holds in both cases.
        QVERIFY(before.contains(QStringLiteral("Fixture Face"))
            || added == QStringList{QStringLiteral("Fixture Face")});
        QCOMPARE(XPlatform::applicationFonts().count(QStringLiteral("Fixture Face")), 1);
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("sans-serif"));
    }

    void brokenFileIsNotedUnlessSilent_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("noted") << false;
        QTest::newRow("silent") << true;
    }

    void brokenFileIsNotedUnlessSilent()
    {
        QFETCH(bool, silent);
        // Written to the same folder that fontsFolder() fills, so a single registerFonts() call
        // meets both the bad and the good file.
        QFile broken(m_dir->filePath(QStringLiteral("broken.ttf")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a font");
        broken.close();
        const QString folder = fontsFolder({QStringLiteral("Lobster")});

        XPlatform::initializeQt({{QStringLiteral("app.silent"), silent}});
        QStringList notes;
        {
            // The capture covers registerFonts() alone; notes is declared outside the block so
            // that it outlives the capture.
            LogCapture capture(QtInfoMsg);
            XPlatform::registerFonts(folder);
            notes = capture.messages();
        }
        // The silent option outlasts the call, so it is switched back on before the checks, which
        // leave the function when they fail.
        XPlatform::initializeQt({{QStringLiteral("app.silent"), true}});

        const QStringList expected = silent
            ? QStringList()
            : QStringList{QStringLiteral("[SKIP] font can't be installed: \"broken.ttf\"")};
        // Other messages may be captured as well, so only those with the skip mark are compared,
        // each in full.
        QCOMPARE(notes.filter(QStringLiteral("[SKIP]")), expected);
        // The good file beside it is loaded all the same.
        QCOMPARE(QFont::substitutes(QStringLiteral("x-lobster")),
            QStringList{QStringLiteral("lobster")});
    }

    void missingFolderStillSubstitutes()
    {
        QVERIFY(QFile::copy(QStringLiteral(LV_TEST_FONTS_DIR "/Lobster-Regular.ttf"),
            m_dir->filePath(QStringLiteral("Lobster-Regular.ttf"))));
        // Loading the font directly makes Lobster available without registerFonts(). A negative id
        // would mean that Qt rejected the file.
        QVERIFY(QFontDatabase::addApplicationFont(
                    m_dir->filePath(QStringLiteral("Lobster-Regular.ttf")))
            >= 0);
        XPlatform::registerFonts(m_dir->filePath(QStringLiteral("missing")));
        QCOMPARE(QFont::substitutes(QStringLiteral("x-lobster")),
            QStringList{QStringLiteral("lobster")});
        // An empty path must be accepted like a missing one, and an available family is then
        // returned under its own name.
        XPlatform::registerFonts(QString());
        QCOMPARE(XPlatform::localeFontName(QStringLiteral("Lobster")), QStringLiteral("Lobster"));
    }
};

// The macro creates the application object that QFontDatabase needs before any slot runs. The moc
// output is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestXPlatformFonts)
#include "tst_xplatform_fonts.moc"
