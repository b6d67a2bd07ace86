/*
 * Checks the search addresses an LvDirectSearch module builds, how its engine choice is stored and
 * shared, and that a built address reaches the desktop's URL handler. A rig makes a module for one
 * monitor from an optional schema extension, so settings and environment must be in place before
 * the rig is. Before each test and each data row, init() resets the shared state and puts the
 * made-up engine addresses back. Modules in one process share the stored choice and a static list,
 * which the tests with two rigs rely on.
 */
#include "lvdirectsearch.h"

#include "eyecaretesting.h"
#include "platformtesting.h"
#include "xenvironment.h"

#include <QDesktopServices>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using Rig = EyeCareRig<LvDirectSearch>;

namespace {

const QString kx53n = QStringLiteral("DP-2");
const QString kx57pw = QStringLiteral("DP-5");
const QString engineKey = QStringLiteral("DirectSearch/engine");

// Addresses with a query of their own, which every search replaces.
void configureEngines()
{
    XEnvironment::varRef(QStringLiteral("google.url"))
        = u"https://search.example.test/search?x=1"_qs;
    XEnvironment::varRef(QStringLiteral("chatgpt.url")) = u"https://chat.example.test/chat?x=1"_qs;
    // Ends in a bare question mark, an empty query that is still present, so a test sees it
    // replaced and not doubled.
    XEnvironment::varRef(QStringLiteral("bing.url")) = u"https://bing.example.test/search?"_qs;
    XEnvironment::varRef(QStringLiteral("baidu.url")) = u"https://baidu.example.test/s?x=1"_qs;
    XEnvironment::varRef(QStringLiteral("youtube.url")) = u"https://video.example.test/results"_qs;
}

} // namespace

// The search address of a text, the chosen engine shared by every monitor, the desktop handler
// receiving the address.
class TestLvDirectSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void searchUrl_data();
    void searchUrl();
    void engineOutOfRange();
    void schemaDefault_data();
    void schemaDefault();
    void setSearchEngine();
    void engineSharedWhileRunning();
    void shippedAddresses_data();
    void shippedAddresses();
    void openedByDesktopHandler();

private:
    std::unique_ptr<SimMonitors> m_sims;
    AnalyticsEvents m_analytics;
};

void TestLvDirectSearch::initTestCase()
{
    QVERIFY(startEyeCareTest(QStringLiteral("LvDirectSearchTest"), m_analytics));
}

// QtTest calls this before every data row too. The environment is shared by the process, so the
// addresses are set again each time; otherwise those loaded by shippedAddresses would stay for the
// tests after it.
void TestLvDirectSearch::init()
{
    resetEyeCareTest(m_sims, m_analytics);
    configureEngines();
}

void TestLvDirectSearch::searchUrl_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // scheme, host and path kept
    QTest::addColumn<QString>("query"); // fully encoded; empty: no query at all

    const QString google = u"https://search.example.test/search"_qs;
    QTest::newRow("Google: a blank encoded, the configured query gone")
        << 0 << u"a b"_qs << google << u"q=a%20b"_qs;
    QTest::newRow("Google: plus signs stay plus signs")
        << 0 << u"c++"_qs << google << u"q=c%2B%2B"_qs;
    // The percent sign itself becomes %25, so %26 is sent as %2526 and decodes once to %26, not to
    // an ampersand.
    QTest::newRow("Google: a percent sign starts no escape")
        << 0 << u"%26"_qs << google << u"q=%2526"_qs;
    QTest::newRow("Google: an ampersand adds no item") << 0 << u"a&b"_qs << google << u"q=a%26b"_qs;
    QTest::newRow("Google: UTF-8 bytes") << 0 << u"é"_qs << google << u"q=%C3%A9"_qs;
    QTest::newRow("Google: a fragment sign and a scheme stay text")
        << 0 << u"#x https://evil.test/"_qs << google << u"q=%23x%20https%3A%2F%2Fevil.test%2F"_qs;
    QTest::newRow("Bing: q, the bare question mark dropped")
        << 2 << u"a b"_qs << u"https://bing.example.test/search"_qs << u"q=a%20b"_qs;
    QTest::newRow("Baidu: wd") << 3 << u"c++"_qs << u"https://baidu.example.test/s"_qs
                               << u"wd=c%2B%2B"_qs;
    QTest::newRow("Youtube: search_query")
        << 4 << u"a b"_qs << u"https://video.example.test/results"_qs << u"search_query=a%20b"_qs;
    // A null query removes the configured x=1 together with its question mark, hence no query is
    // expected at all.
    QTest::newRow("ChatGPT: no query whatever the text")
        << 1 << u"a b"_qs << u"https://chat.example.test/chat"_qs << QString();
}

void TestLvDirectSearch::searchUrl()
{
    QFETCH(int, engine);
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(QString, query);

    Rig r(*m_sims, kx53n);
    // For engine 0 the setter returns at once, as Google is held already; the other rows store the
    // engine and take it through the module list.
    r.module->setSearchEngine(LvDirectSearch::SearchEngine(engine));
    const QUrl url = r.module->searchUrl(text);
    QVERIFY(url.isValid());
    QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), address);
    // hasQuery() tells a missing query from an empty one: an address ending in a question mark
    // would still have a query.
    QCOMPARE(url.hasQuery(), !query.isEmpty());
    QCOMPARE(url.query(QUrl::FullyEncoded), query);
    if (!query.isEmpty()) {
        // The engine reads back exactly the text typed.
        const QString key = query.section(u'=', 0, 0);
        QCOMPARE(QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded), text);
    }
}

// A stored value no engine has: kept, and no address.
void TestLvDirectSearch::engineOutOfRange()
{
    // Stored before the rig exists, because the module reads the setting while it is set up. The
    // cast to the enumeration keeps 7; searchUrl() has to compare it with the bounds before it
    // indexes the table of five addresses.
    QSettings().setValue(engineKey, 7);
    Rig r(*m_sims, kx53n);
    QCOMPARE(int(r.module->searchEngine()), 7);
    QCOMPARE(r.module->searchUrl(u"a"_qs), QUrl());
    QVERIFY(r.module->searchUrl(u"a"_qs).isEmpty());
}

void TestLvDirectSearch::schemaDefault_data()
{
    QTest::addColumn<QString>("schemaName"); // the extension's "DirectSearch" text; empty: none
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("engine");

    QTest::newRow("no category: Google") << QString() << QVariant() << 0;
    QTest::newRow("Bing named: Bing") << u"Bing"_qs << QVariant() << 2;
    QTest::newRow("bing in another case: Google") << u"bing"_qs << QVariant() << 0;
    QTest::newRow("Youtube named: Youtube") << u"Youtube"_qs << QVariant() << 4;
    QTest::newRow("the user's choice wins over the schema") << u"Bing"_qs << QVariant(3) << 3;
}

void TestLvDirectSearch::schemaDefault()
{
    QFETCH(QString, schemaName);
    QFETCH(QVariant, stored);
    QFETCH(int, engine);

    // An invalid variant means that the user has made no choice, so the key is left out of the
    // settings.
    if (stored.isValid())
        QSettings().setValue(engineKey, stored);
    const QByteArray ext = schemaName.isEmpty() ? schemaExt({{u"Other"_qs, u"x"_qs}})
                                                : schemaExt({{u"DirectSearch"_qs, schemaName}});
    Rig r(*m_sims, kx53n, ext);
    QCOMPARE(int(r.module->searchEngine()), engine);
    // Reading the default writes nothing: with no choice made the key stays absent, so a later
    // schema can still change the default.
    QCOMPARE(QSettings().value(engineKey), stored);
}

// One choice for every monitor, at the top level of the settings.
void TestLvDirectSearch::setSearchEngine()
{
    Rig first(*m_sims, kx53n);
    QSignalSpy changed(first.module, &LvDirectSearch::searchEngineChanged);
    // The engine held already: the setter returns before it writes, so not even the key appears.
    first.module->setSearchEngine(LvDirectSearch::Google);
    QCOMPARE(changed.size(), 0);
    QVERIFY(!QSettings().contains(engineKey));

    first.module->setSearchEngine(LvDirectSearch::Baidu);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(first.module->searchEngine(), LvDirectSearch::Baidu);
    QCOMPARE(QSettings().value(engineKey).toInt(), 3);
    // Not inside the monitor's group.
    QCOMPARE(QSettings().allKeys().filter(u"DirectSearch"_qs), QStringList{engineKey});

    // Made after the change, so it gets Baidu from the settings and not from the setter's loop
    // over the modules.
    Rig second(*m_sims, kx57pw);
    QCOMPARE(second.module->searchEngine(), LvDirectSearch::Baidu);
}

// A choice made through one monitor's module is the one every other module already made shows
// and searches with, as the next start does.
void TestLvDirectSearch::engineSharedWhileRunning()
{
    Rig first(*m_sims, kx53n);
    Rig second(*m_sims, kx57pw);
    QSignalSpy firstChanged(first.module, &LvDirectSearch::searchEngineChanged);
    QSignalSpy secondChanged(second.module, &LvDirectSearch::searchEngineChanged);

    first.module->setSearchEngine(LvDirectSearch::Bing);
    QCOMPARE(second.module->searchEngine(), LvDirectSearch::Bing);
    // The setter leaves its own module to the loop as well, so each side signals once and not
    // twice.
    QCOMPARE(secondChanged.size(), 1);
    QCOMPARE(firstChanged.size(), 1);

    second.module->setSearchEngine(LvDirectSearch::Youtube);
    QCOMPARE(first.module->searchEngine(), LvDirectSearch::Youtube);
    QCOMPARE(firstChanged.size(), 2);
    QCOMPARE(secondChanged.size(), 2);
    QCOMPARE(first.module->searchUrl(u"a b"_qs).toString(QUrl::FullyEncoded),
        u"https://video.example.test/results?search_query=a%20b"_qs);
    QCOMPARE(QSettings().value(engineKey).toInt(), int(LvDirectSearch::Youtube));

    // The same choice again through the other module: nothing.
    first.module->setSearchEngine(LvDirectSearch::Youtube);
    QCOMPARE(firstChanged.size(), 2);
    QCOMPARE(secondChanged.size(), 2);

    // A module gone takes no part; the next one made holds the stored choice.
    second.model.reset();
    // The destructor has taken the second module off the list; a pointer left there would be
    // called after its deletion by this change.
    first.module->setSearchEngine(LvDirectSearch::Baidu);
    Rig third(*m_sims, kx57pw);
    QCOMPARE(third.module->searchEngine(), LvDirectSearch::Baidu);
}

void TestLvDirectSearch::shippedAddresses_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("url");

    QTest::newRow("Google") << 0 << u"https://www.google.com/search?q=a%2Bb"_qs;
    QTest::newRow("ChatGPT") << 1 << u"https://chatgpt.com/chat"_qs;
    QTest::newRow("Bing") << 2 << u"https://www.bing.com/search?q=a%2Bb"_qs;
    QTest::newRow("Baidu") << 3 << u"https://www.baidu.com/s?wd=a%2Bb"_qs;
    QTest::newRow("Youtube") << 4 << u"https://www.youtube.com/results?search_query=a%2Bb"_qs;
}

// The program's environment file: secure addresses of the engines' sites.
void TestLvDirectSearch::shippedAddresses()
{
    QFETCH(int, engine);
    QFETCH(QString, url);

    XEnvironment::loadVars(QStringLiteral(APP_ENV_FILE));
    Rig r(*m_sims, kx53n);
    r.module->setSearchEngine(LvDirectSearch::SearchEngine(engine));
    // a+b must arrive as a%2Bb, because web sites commonly read a bare plus in a query as a blank.
    QCOMPARE(r.module->searchUrl(u"a+b"_qs).toString(QUrl::FullyEncoded), url);
}

// The answer handed to the desktop reaches its URL handler unchanged.
void TestLvDirectSearch::openedByDesktopHandler()
{
    QTemporaryDir stubs;
    QVERIFY(stubs.isValid());
    QVERIFY(PlatformTesting::writeStub(stubs.path(), u"xdg-open"_qs));
    const QString record = stubs.filePath(u"record"_qs);
    const QByteArray oldPath = qgetenv("PATH");
    // The stub's directory goes first in PATH, so xdg-open resolves to the stub, which writes its
    // call to the file named in LV_STUB_RECORD.
    qputenv("PATH", stubs.path().toLocal8Bit() + ':' + oldPath);
    qputenv("LV_STUB_RECORD", record.toLocal8Bit());

    Rig r(*m_sims, kx53n);
    const QUrl url = r.module->searchUrl(u"c++ & 100%"_qs);
    QCOMPARE(url.query(QUrl::FullyEncoded), u"q=c%2B%2B%20%26%20100%25"_qs);
    const bool opened = QDesktopServices::openUrl(url);
    // Put back before the check, because a failing QVERIFY leaves the function and the changed
    // PATH would stay for the rest of the process.
    qputenv("PATH", oldPath);
    QVERIFY(opened);
    // The handler runs as a process of its own and openUrl() does not wait for it to finish, so
    // the record may come later.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    // The first line is the program, the second its argument: the address must arrive as a single
    // argument with its escapes intact.
    QCOMPARE(PlatformTesting::readLines(record),
        QStringList({u"xdg-open"_qs, url.toString(QUrl::FullyEncoded)}));
}

QTEST_MAIN(TestLvDirectSearch)
#include "tst_lvdirectsearch.moc"
