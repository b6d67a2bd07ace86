/*
 * Checks how fonts are loaded by family name or file, shared between objects and given up again.
 * The pool, Qt's font database, the substitutions and the captured log belong to the whole
 * process, so each test has to release its fonts before the next one counts anything. Counts of
 * log lines tell a real registration from a reused one. What is remembered between program starts
 * can't be seen inside one process, so those tests run a helper program repeatedly on a temporary
 * home folder and read its key=value output.
 */
#include "environmenttesting.h"
#include "logcapture.h"
#include "torvelfont.h"
#include "torvelfontinfo.h"
#include "torvelfontpool.h"
#include "xenvironment.h"
#include "xplatform.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The family name stored inside the fixture files. Tests that load by URL alone expect to get it
// back as the font's name.
const QString FixtureFamily = QStringLiteral("Fixture Face");

QUrl fixture(const QString &file)
{
    return QUrl::fromLocalFile(QStringLiteral(LV_TEST_FONTS_DIR "/") + file);
}

// Returns a data folder fit for XDG_DATA_DIRS; the font files lie in its "fonts" subfolder.
QString treeFolder(const QString &set)
{
    return QStringLiteral(LV_TEST_FONT_TREE "/") + set;
}

// Reads the helper's output, one key=value pair per line. Only the first '=' splits, so a value
// may contain more of them, and a repeated key keeps its last value.
QMap<QString, QString> parse(const QByteArray &output)
{
    QMap<QString, QString> values;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype equals = line.indexOf('=');
        // Skips lines without '=' (-1) and lines with an empty key (0), which also drops the empty
        // piece after the last newline.
        if (equals > 0)
            values.insert(
                QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return values;
}

// The faces of the family that are registered with the font database.
int registeredFaces(const QString &family)
{
    int count = 0;
    for (const TorvelFontInfo *face : TorvelFontPool::instance()->faces(family)) {
        // A face known to the pool is not enough. Qt returns no families for an id that has been
        // removed, so a stale id is not counted.
        if (face->id >= 0 && !QFontDatabase::applicationFontFamilies(face->id).isEmpty())
            ++count;
    }
    return count;
}

} // namespace

// Installed fonts are the generated tree's "main" and "second" sets (XDG_DATA_DIRS), no system
// font is visible (FONTCONFIG_FILE), application fonts are the fixture files.
class TestTorvelFont : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        LogCapture::install();
        XEnvironment::initialize(
            QStringLiteral("LvFontsTest"), QStringLiteral("tst_torvelfont"), QStringLiteral("1.0"));
        XS::setSecurityCode(XS::Core, EnvironmentTesting::coreKey());
        XEnvironment::initializeSettings();
        // "sans-serif" gets substitutes, as at the program's start.
        XEnvironment::varRef(QStringLiteral("font.sans-serif")) = QStringLiteral("Poppins");
        QVERIFY(m_sans.isValid());
        // The file gets a folder of its own, so registerFonts() finds just this one font there.
        QVERIFY(QFile::copy(QStringLiteral(LV_TEST_FONTS_DIR "/Poppins-Regular.ttf"),
            m_sans.filePath(QStringLiteral("Poppins-Regular.ttf"))));
        XPlatform::registerFonts(m_sans.path());
        // notServed() compares with this list. Were it empty, an unknown family would have nothing
        // to inherit.
        QVERIFY(!QFont::substitutes(QStringLiteral("sans-serif")).isEmpty());
    }

    // Qt Test calls this before each test function and each data row, so log counts start from
    // zero every time.
    void init() { LogCapture::clear(); }

    void twoObjectsOnOneFile()
    {
        const QUrl url = fixture(QStringLiteral("FixtureFace-Regular.ttf"));
        // Held by pointer so that the test decides when each user goes away.
        auto first = std::make_unique<TorvelFont>();
        auto second = std::make_unique<TorvelFont>();
        QVERIFY(first->load(QString(), url));
        QVERIFY(second->load(QString(), url));
        // The second load finds the file already registered and only becomes another user of it.
        QCOMPARE(LogCapture::count(QStringLiteral("[FONT] add custom font:")), 1);
        QCOMPARE(first->name(), FixtureFamily);
        QCOMPARE(first->url(), url);
        QCOMPARE(registeredFaces(FixtureFamily), 1);

        first.reset();
        QCOMPARE(registeredFaces(FixtureFamily), 1);
        QVERIFY(QFontDatabase::families().contains(FixtureFamily));
        QVERIFY(!LogCapture::contains(QStringLiteral("[FONT] remove custom font:")));
        second.reset();
        // The last user takes the registration with it: one removal for the one addition, and no
        // face left in the pool.
        QCOMPARE(LogCapture::count(QStringLiteral("[FONT] remove custom font:")), 1);
        QVERIFY(!QFontDatabase::families().contains(FixtureFamily));
        QVERIFY(TorvelFontPool::instance()->faces(FixtureFamily).isEmpty());
    }

    void reloadingKeepsTheRegistration()
    {
        const QUrl url = fixture(QStringLiteral("FixtureFace-Regular.ttf"));
        TorvelFont font;
        QVERIFY(font.load(QString(), url));
        QVERIFY(font.load(QString(), url));
        QCOMPARE(LogCapture::count(QStringLiteral("[FONT] add custom font:")), 1);
        // The object is the file's only user. If it gave up the old registration before taking the
        // new one, the count would touch zero and the log would show a removal and a second
        // addition.
        QVERIFY(!LogCapture::contains(QStringLiteral("[FONT] remove custom font:")));
    }

    void regularAndBoldUsersKeepTheirOwnFaces()
    {
        auto regular = std::make_unique<TorvelFont>();
        auto bold = std::make_unique<TorvelFont>();
        QVERIFY(regular->load(QString(), fixture(QStringLiteral("FixtureFace-Regular.ttf"))));
        QVERIFY(bold->load(QString(), fixture(QStringLiteral("FixtureFace-Bold.ttf"))));
        QCOMPARE(bold->style(), QStringLiteral("Bold"));
        QCOMPARE(registeredFaces(FixtureFamily), 2);

        // The Regular user goes: the Bold face stays in the font database while its user lives
        // (that user was served the family's Regular face too, so it stays as well).
        regular.reset();
        QVERIFY(!LogCapture::contains(QStringLiteral("[FONT] remove custom font:")));
        QCOMPARE(registeredFaces(FixtureFamily), 2);
        QVERIFY(bold->hasStyle(QStringLiteral("Bold")));
        QCOMPARE(bold->styleUrl(QStringLiteral("Bold")),
            fixture(QStringLiteral("FixtureFace-Bold.ttf")));

        bold.reset();
        // Both faces go together with the last user of the family, Regular included.
        QCOMPARE(LogCapture::count(QStringLiteral("[FONT] remove custom font:")), 2);
        QVERIFY(TorvelFontPool::instance()->faces(FixtureFamily).isEmpty());
    }

    void notServed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("fallback");
        // Text that the captured log must contain; it tells the reasons for a refusal apart.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("substituted");

        QTest::newRow("unknown family with fallback: substituted towards sans-serif")
            << "Nowhere Sans" << QUrl() << true << "can't accept font: \"Nowhere Sans\"" << true;
        QTest::newRow("unknown family without fallback: no substitution")
            << "Nowhere Sans" << QUrl() << false << "can't accept font: \"Nowhere Sans\"" << false;
        QTest::newRow("resource URL is never registered")
            << "Nowhere Sans" << QUrl(QStringLiteral("qrc:/fonts/Nowhere.ttf")) << true
            << "can't accept font: \"Nowhere Sans\" with url: QUrl(\"qrc:/fonts/Nowhere.ttf\")"
            << true;
        QTest::newRow("missing file")
            << "Nowhere Sans" << QUrl::fromLocalFile(QStringLiteral("/nonexistent/Nowhere.ttf"))
            << true << "font is missing: \"Nowhere Sans\" url:" << true;
        // The name ends in .ttf, so only reading the content can reveal that it is no font.
        QTest::newRow("a text file is no font")
            << "Nowhere Sans"
            << QUrl::fromLocalFile(treeFolder(QStringLiteral("main/fonts/NotAFont.ttf"))) << true
            << "[FAIL] the font is not supported:" << true;
    }

    void notServed()
    {
        QFETCH(QString, name);
        QFETCH(QUrl, url);
        QFETCH(bool, fallback);
        QFETCH(QString, line);
        QFETCH(bool, substituted);

        auto font = std::make_unique<TorvelFont>();
        // A URL left from before, so that the empty URL checked below proves that a failed load
        // clears it.
        font->setUrl(QUrl(QStringLiteral("file:///before.ttf")));
        QVERIFY(!font->load(name, url, fallback));
        QVERIFY2(LogCapture::contains(line), qPrintable(LogCapture::text()));
        QVERIFY(!LogCapture::contains(QStringLiteral("[FONT] add custom font:")));
        // The requested name stays although nothing serves it, since the substitution is
        // registered under that name.
        QCOMPARE(font->name(), name);
        QCOMPARE(font->url(), QUrl());
        QCOMPARE(QFont::substitutes(name).isEmpty(), !substituted);
        if (substituted) {
            // The unknown family takes over the whole substitution list of "sans-serif".
            QCOMPARE(QFont::substitutes(name), QFont::substitutes(QStringLiteral("sans-serif")));
            QCOMPARE(LogCapture::count(QStringLiteral("[FONT] add font substitution:")), 1);
        }
        // Its only fallback user gone, the family loses the substitution again.
        font.reset();
        QVERIFY(QFont::substitutes(name).isEmpty());
        QCOMPARE(LogCapture::count(QStringLiteral("[FONT] remove font substitution:")),
            substituted ? 1 : 0);
    }

    void emptyNameAndLocalFileOnly()
    {
        TorvelFont font;
        // With no family name and no local file there is nothing to look up, so the load fails
        // without a log line.
        QVERIFY(!font.load(QString(), QUrl(QStringLiteral("qrc:/fonts/Any.ttf"))));
        QVERIFY(LogCapture::messages().isEmpty());
        QCOMPARE(font.name(), QString());

        const QUrl bold = fixture(QStringLiteral("FixtureFace-Bold.ttf"));
        QVERIFY(font.load(QString(), bold));
        QCOMPARE(font.name(), FixtureFamily);
        QCOMPARE(font.style(), QStringLiteral("Bold"));
        QCOMPARE(font.url(), bold);
        // Only the Bold file is listed: no one uses the Regular face now, as the fonts of earlier
        // tests are gone.
        QCOMPARE(font.familyUrls(), QList<QUrl>{bold});
    }

    void completedQmlObjectLoads()
    {
        qmlRegisterType<TorvelFont>("Lv.Test", 1, 0, "Font");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Only the URL is set. Name and style have to come from the file once the object is
        // complete, with a single registration.
        component.setData(QStringLiteral("import Lv.Test\nFont { url: \"%1\" }")
                              .arg(fixture(QStringLiteral("FixtureFace-Bold.ttf")).toString())
                              .toUtf8(),
            QUrl());
        std::unique_ptr<QObject> font(component.create());
        QVERIFY2(font, qPrintable(component.errorString()));
        QCOMPARE(font->property("name").toString(), FixtureFamily);
        QCOMPARE(font->property("style").toString(), QStringLiteral("Bold"));
        QCOMPARE(LogCapture::count(QStringLiteral("[FONT] add custom font:")), 1);
        QStringList families;
        // Called through the meta-object, as QML would do it, and expected to match the static C++
        // call.
        QVERIFY(QMetaObject::invokeMethod(
            font.get(), "systemFamilies", Q_RETURN_ARG(QStringList, families)));
        QCOMPARE(families, TorvelFont::systemFamilies());
        font.reset();
        QCOMPARE(LogCapture::count(QStringLiteral("[FONT] remove custom font:")), 1);
    }

    void installedFamilyByName()
    {
        const QString family = QStringLiteral("TreeSans");
        TorvelFont font;
        QVERIFY(font.load(family));
        QCOMPARE(font.name(), family);
        // Loading by name picks a whole family, so neither a file nor a style is reported.
        QCOMPARE(font.url(), QUrl());
        QCOMPARE(font.style(), QString());
        // One line each for Regular and Bold. Installed faces have their own log text, and the
        // colon in the other text keeps the two from matching each other.
        QCOMPARE(LogCapture::count(QStringLiteral("[FONT] add custom font for page canvas:")), 2);
        QVERIFY(!LogCapture::contains(QStringLiteral("[FONT] add custom font:")));
        QVERIFY(QFontDatabase::families().contains(family));
        QCOMPARE(registeredFaces(family), 2);

        // Registered once; a second user and the file itself add nothing.
        TorvelFont again;
        QVERIFY(again.load(QString(),
            QUrl::fromLocalFile(treeFolder(QStringLiteral("main/fonts/TreeSans-Bold.ttf")))));
        // The file belongs to a family that is already registered, so its style is recognised
        // without a new registration.
        QCOMPARE(again.style(), QStringLiteral("Bold"));
        QCOMPARE(LogCapture::count(QStringLiteral("[FONT] add custom font for page canvas:")), 2);
        QVERIFY(!LogCapture::contains(QStringLiteral("[FONT] add custom font:")));
    }

    void systemFamilies()
    {
        // The collection reads as its first face, the CFF font reads, the second file of
        // TreeSans Regular adds nothing, and neither ".otc" nor a subfolder is scanned.
        QCOMPARE(TorvelFont::systemFamilies(),
            (QStringList{u"TreeCff"_qs, u"TreeCollection"_qs, u"TreeSans"_qs}));
        // Regular comes before Bold, so styles are not in alphabetical order as the families are.
        QCOMPARE(TorvelFont::styles(QStringLiteral("TreeSans")),
            (QStringList{u"Regular"_qs, u"Bold"_qs}));
        QVERIFY(TorvelFont::isSupported());
    }

    void fontMapAcrossStarts()
    {
        // All runs below share this home. It is what carries the font map from one start to the
        // next.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString all = treeFolder(u"main"_qs) + u':' + treeFolder(u"second"_qs) + u':'
            + treeFolder(u"nostyle"_qs);
        // Leaves out the folder of the font without a style name, as that file would be read at
        // each start.
        const QString styled = treeFolder(u"main"_qs) + u':' + treeFolder(u"second"_qs);
        const auto scan = [&home](const QString &dataDirs) {
            int exitCode = -1;
            const QByteArray output
                = EnvironmentTesting::runChild(QStringLiteral(LV_FONT_HELPER), home.path(),
                    {u"scan"_qs}, QByteArray(), &exitCode, {{u"XDG_DATA_DIRS"_qs, dataDirs}});
            // A failed run gives an empty map, so the comparisons that follow fail instead of
            // using partial output.
            return exitCode == 0 ? parse(output) : QMap<QString, QString>();
        };
        const QString main = treeFolder(u"main/fonts/"_qs);
        const QString noStyle = treeFolder(u"nostyle/fonts/TreeNoStyle.ttf"_qs);

        QMap<QString, QString> first = scan(all);
        // Six accepted files and one rejected file make 7.
        QCOMPARE(first.value(u"read"_qs), u"7"_qs);
        QCOMPARE(first.value(u"version"_qs), u"v9"_qs);
        QCOMPARE(first.value(u"families"_qs), u"TreeCff;TreeCollection;TreeNoStyle;TreeSans"_qs);
        const QStringList accepted = first.value(u"accepted"_qs).split(u';');
        // Each entry is path|family|style|, sorted by path. The font without a style leaves that
        // part empty, hence the two bars in a row.
        QCOMPARE(accepted,
            (QStringList{main + u"Collection.ttc|TreeCollection|Regular|",
                main + u"TreeCff.otf|TreeCff|Regular|", main + u"TreeSans-Bold.ttf|TreeSans|Bold|",
                main + u"TreeSans-Regular.ttf|TreeSans|Regular|", noStyle + u"|TreeNoStyle||",
                treeFolder(u"second/fonts/TreeSansCopy-Regular.ttf|TreeSans|Regular|"_qs)}));
        QCOMPARE(first.value(u"rejected"_qs), main + u"NotAFont.ttf");

        // Nothing new: no file is read, not even the rejected one.
        QMap<QString, QString> second = scan(styled);
        QCOMPARE(second.value(u"read"_qs), u"0"_qs);
        // The families follow the folders visible now: TreeNoStyle is missing here although its
        // entry is still stored.
        QCOMPARE(second.value(u"families"_qs), u"TreeCff;TreeCollection;TreeSans"_qs);
        // Entries of files out of sight stay.
        QCOMPARE(second.value(u"accepted"_qs), first.value(u"accepted"_qs));

        // A face with an empty style is read again at every start.
        QCOMPARE(scan(all).value(u"read"_qs), u"1"_qs);

        // Another version: every file is read again.
        int exitCode = -1;
        // Stores v8 in the same home, so the next scan meets a version other than the v9 reported
        // above.
        EnvironmentTesting::runChild(QStringLiteral(LV_FONT_HELPER), home.path(),
            {u"version"_qs, u"v8"_qs}, QByteArray(), &exitCode);
        QCOMPARE(exitCode, 0);
        QMap<QString, QString> rescanned = scan(all);
        QCOMPARE(rescanned.value(u"read"_qs), u"7"_qs);
        QCOMPARE(rescanned.value(u"accepted"_qs), first.value(u"accepted"_qs));
    }

    void firstWindowScansOnce()
    {
        // A new home, because a stored font map would let the scan skip files and the counts would
        // stay at 0.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        int exitCode = -1;
        const QMap<QString, QString> counts = parse(EnvironmentTesting::runChild(
            QStringLiteral(LV_FONT_HELPER), home.path(), {u"window"_qs}, QByteArray(), &exitCode,
            {{u"XDG_DATA_DIRS"_qs, treeFolder(u"main"_qs)}}));
        QCOMPARE(exitCode, 0);
        // Nothing is read until a window asks for it.
        QCOMPARE(counts.value(u"before"_qs), u"0"_qs);
        // The main set holds five files: four fonts and the rejected text file. The count adds up
        // over the run, so 5 again in the later readings means that no file was read twice.
        QCOMPARE(counts.value(u"first"_qs), u"5"_qs);
        QCOMPARE(counts.value(u"second"_qs), u"5"_qs);
        QCOMPARE(counts.value(u"font"_qs), u"5"_qs);
    }

private:
    // A member, so that the folder with the registered font outlives all the tests; it is deleted
    // with the test object.
    QTemporaryDir m_sans;
};

// The font database needs a GUI application, which this macro creates before the first test runs.
QTEST_MAIN(TestTorvelFont)
#include "tst_torvelfont.moc"
