/*
 * Exercises how LvContext loads packages from a folder, picks one for a monitor model, reads the
 * package list, finds missing packages and installs downloaded ones. Each test builds temporary
 * folders, gets a context from makeContext(), points it at the folder and compares the resulting
 * packages, files and settings. Log lines are part of the expectations, so the captured log is
 * cleared right before the step under test. The simulated monitor set comes from the environment,
 * which must be set before a context is made.
 */
#include "lvcontext.h"

#include "logcapture.h"
#include "lvpackage.h"
#include "lvstartup.h"
#include "xenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestLvPackages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loading_data();
    void loading();
    void findPackage_data();
    void findPackage();
    void packageList_data();
    void packageList();
    void missingPackages_data();
    void missingPackages();
    void installation_data();
    void installation();

private:
    static std::unique_ptr<LvContext> makeContext();
};

// Registers the static plug-in with Qt, so TestStaticPackage is present in these tests even when
// the folder is empty.
Q_IMPORT_PLUGIN(TestStaticPackage)

namespace {

// Gives the path of the first library in the variant's folder, or an empty string when there is
// none, which fillFolder() treats as a failure.
QString libraryOf(const QString &variant)
{
    const QDir dir(QStringLiteral(LV_TEST_PACKAGES "/") + variant);
    const QStringList files = dir.entryList({QStringLiteral("lib*.so")}, QDir::Files);
    return files.isEmpty() ? QString() : dir.filePath(files.first());
}

// Copies the variants' libraries into the folder; "broken" is a file that is no library.
bool fillFolder(const QString &folder, const QStringList &variants)
{
    for (const QString &variant : variants) {
        if (variant == u"broken") {
            QFile file(folder + u"/libBrokenPackage.so");
            if (!file.open(QIODevice::WriteOnly) || file.write("not a library") <= 0)
                return false;
            continue;
        }
        const QString library = libraryOf(variant);
        // QFile::copy() does not overwrite, so two variants whose libraries share a file name
        // cannot be put into one folder. A failed copy makes the whole call fail rather than leave
        // a test with fewer packages than its row says.
        if (library.isEmpty()
            || !QFile::copy(library, folder + u'/' + QFileInfo(library).fileName()))
            return false;
    }
    return true;
}

QStringList packageVersions(const LvContext &context)
{
    QStringList result;
    const QHash<QString, LvPackage *> packages = context.packages();
    for (auto it = packages.cbegin(); it != packages.cend(); ++it)
        result.append(it.key() + u'='
            + QVersionNumber::fromString(it.value()->version).normalized().toString());
    result.sort();
    return result;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    // Creates missing parent folders first. Success requires every byte to be accepted, so a short
    // write is reported as false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// "d:" (download folder) and "p:" (package folder) entries with their contents; folders end
// in "/".
QStringList listing(const QString &downloads, const QString &packages)
{
    QStringList result;
    // Both folders go into one sorted list, so a single comparison shows files that moved, stayed
    // or were left over. An entry reads "p:notes.txt=x" for a file and "p:libKXPackage.so/" for a
    // folder.
    for (const auto &[tag, path] :
        {std::pair{QStringLiteral("d:"), downloads}, std::pair{QStringLiteral("p:"), packages}}) {
        const QFileInfoList entries
            = QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            // Folders are listed by name only; their contents are not visited.
            if (entry.isDir()) {
                result.append(tag + entry.fileName() + u'/');
                continue;
            }
            QFile file(entry.absoluteFilePath());
            file.open(QIODevice::ReadOnly);
            result.append(tag + entry.fileName() + u'=' + QString::fromUtf8(file.readAll()));
        }
    }
    result.sort();
    return result;
}

} // namespace

void TestLvPackages::initTestCase()
{
    LogCapture::install();
    // A context begins to enumerate monitors by itself once it is made, so the simulated backend
    // has to be chosen before the first one. The set without monitors is the default for all tests
    // here except missingPackages().
    qputenv("LUMIVANE_MONITOR_BACKEND", "sim");
    qputenv("LUMIVANE_SIM_TIME_SCALE", "0");
    qputenv("LUMIVANE_MONITOR_SIM", LV_APP_TEST_DATA "/monitors_none.json");
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    LvStartup::registerHiddenValues();
    XEnvironment::initializeSettings();
}

// Makes a context and waits until its first monitor enumeration is over. Returns null when that
// takes longer than 30 seconds, so callers check the result before using it.
std::unique_ptr<LvContext> TestLvPackages::makeContext()
{
    auto context = std::make_unique<LvContext>();
    // The first enumeration ends before the context goes.
    QSignalSpy updated(context.get(), &LvContext::monitorListUpdated);
    if (!updated.wait(30000))
        return {};
    return context;
}

void TestLvPackages::loading_data()
{
    QTest::addColumn<QStringList>("variants");
    // Path relative to the package folder of the entry to be made world-writable: "." is the
    // folder itself, empty means none.
    QTest::addColumn<QString>("untrusted");
    QTest::addColumn<QStringList>("expected");

    const QString staticOne = QStringLiteral("TestStaticPackage=0.1");
    QTest::newRow("static package alone") << QStringList() << QString() << QStringList{staticOne};
    QTest::newRow("folder package beside the static one, version normalised")
        << QStringList{QStringLiteral("good")} << QString()
        << QStringList{QStringLiteral("TestAlphaPackage=1.2.3"), staticOne};
    QTest::newRow("answers the interface id but is no package: not registered")
        << QStringList{QStringLiteral("foreign")} << QString() << QStringList{staticOne};
    // Packages are kept by name, so only one TestStaticPackage remains, with version 9 from the
    // folder instead of 0.1.
    QTest::newRow("same name as the static package: the folder's replaces it") << QStringList{
        QStringLiteral("same")} << QString() << QStringList{QStringLiteral("TestStaticPackage=9")};
    QTest::newRow("unloadable library skipped, the others load")
        << QStringList{QStringLiteral("broken"), QStringLiteral("good")} << QString()
        << QStringList{QStringLiteral("TestAlphaPackage=1.2.3"), staticOne};
    // The "same" library would replace the static package if it were loaded; version 0.1 in the
    // result shows that it was not.
    QTest::newRow("world-writable folder: nothing loaded from it")
        << QStringList{QStringLiteral("good"), QStringLiteral("same")} << QStringLiteral(".")
        << QStringList{staticOne};
    // Only the marked file is left out: the alpha package is absent, while the other library still
    // replaces the static package.
    QTest::newRow("world-writable file skipped, the others load")
        << QStringList{QStringLiteral("good"), QStringLiteral("same")}
        << QStringLiteral("libTestAlphaPackage.so")
        << QStringList{QStringLiteral("TestStaticPackage=9")};
}

void TestLvPackages::loading()
{
    QFETCH(QStringList, variants);
    QFETCH(QString, untrusted);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("packages"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(fillFolder(folder, variants));
    // cleanPath() turns "folder/." into "folder", the form in which the path appears in the log
    // message compared at the end.
    const QString untrustedPath = QDir::cleanPath(QDir(folder).absoluteFilePath(untrusted));
    if (!untrusted.isEmpty()) {
        // Adds the one bit to the present permissions, so the owner can still read the entry and
        // it is skipped for that bit alone. It must follow fillFolder(), which creates the file.
        QFile::setPermissions(untrustedPath, QFile::permissions(untrustedPath) | QFile::WriteOther);
    }

    std::unique_ptr<LvContext> context = makeContext();
    QVERIFY(context);
    // Drops what the context logged while it was made. The messages checked below, the one for
    // BasicPackage included, therefore come from loadPackages().
    LogCapture::clear();
    context->setPackageFolderUrl(QUrl::fromLocalFile(folder));
    context->loadPackages();

    // The program's own package is always there.
    expected.prepend(QStringLiteral("BasicPackage=1.1.4"));
    QCOMPARE(packageVersions(*context), expected);
    // Each name and normalised version must also appear in the log: "TestAlphaPackage=1.2.3" is
    // split at "=" into the two arguments of the message.
    for (const QString &entry : expected) {
        const QStringList parts = entry.split(u'=');
        QVERIFY(LogCapture::contains(QStringLiteral("[LvContext] package loaded: %1, version: %2")
                                         .arg(parts.at(0), parts.at(1))));
    }
    QVERIFY(!LogCapture::contains(QStringLiteral("TestForeignPackage")));
    // Counts rather than searches, so a second message about the same path would fail the test.
    QCOMPARE(LogCapture::count(QStringLiteral("not trusted, skipped: ") + untrustedPath),
        untrusted.isEmpty() ? 0 : 1);
}

void TestLvPackages::findPackage_data()
{
    // Whether the folder also holds the "basic" variant, to show that the fallback works with and
    // without it.
    QTest::addColumn<bool>("withBasic");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("expected");

    QTest::newRow("listed by a folder package") << true << "KT2"
                                                << "TestAlphaPackage";
    QTest::newRow("listed by the static package") << true << "KS1"
                                                  << "TestStaticPackage";
    QTest::newRow("listed by nobody: the built-in package") << true << "KX53N"
                                                            << "BasicPackage";
    // The model is looked up with exact case: "kt1" does not find the entry "KT1" and falls back
    // to BasicPackage.
    QTest::newRow("case differs: not listed") << true << "kt1"
                                              << "BasicPackage";
    QTest::newRow("listed by nobody, none in the folder: the program's own") << false << "KX53N"
                                                                             << "BasicPackage";
    // A listed model gets its own package; the fallback plays no part, so the missing variant
    // makes no difference.
    QTest::newRow("listed, none in the folder") << false << "KT1"
                                                << "TestAlphaPackage";
}

void TestLvPackages::findPackage()
{
    QFETCH(bool, withBasic);
    QFETCH(QString, model);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList variants{QStringLiteral("good")};
    if (withBasic)
        variants.append(QStringLiteral("basic"));
    QVERIFY(fillFolder(dir.path(), variants));
    std::unique_ptr<LvContext> context = makeContext();
    QVERIFY(context);
    context->setPackageFolderUrl(QUrl::fromLocalFile(dir.path()));
    context->loadPackages();

    LvPackage *package = context->findPackage(model);
    // A null result becomes an empty string, which differs from every expected name, so the test
    // fails with a readable message instead of crashing.
    QCOMPARE(package ? package->name() : QString(), expected);
}

void TestLvPackages::packageList_data()
{
    // Empty content means that no file is written, which is how the missing-file row is made.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("warning");

    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PackageList>\n";
    QTest::newRow("two packages, one element a line")
        << head
            + "    <Package name=\"P1\">\n        <Monitor name=\"A\" />\n"
              "        <Monitor name=\"B\" />\n    </Package>\n    <Package name=\"P2\">\n"
              "        <Monitor name=\"C\" />\n    </Package>\n</PackageList>\n"
        << QStringList{QStringLiteral("A=P1"), QStringLiteral("B=P1"), QStringLiteral("C=P2")}
        << false;
    // The reader passes over what follows the Package tag on its line, so A is not entered and B
    // on the next line is.
    QTest::newRow("Package and its first Monitor on one line: that monitor is lost")
        << head
            + "    <Package name=\"P1\"><Monitor name=\"A\" />\n"
              "        <Monitor name=\"B\" />\n    </Package>\n</PackageList>\n"
        << QStringList{QStringLiteral("B=P1")} << false;
    // A is first entered with P1 and then overwritten by P2. The Monitor element without a name
    // adds no entry.
    QTest::newRow("a model listed twice keeps the later package; no name, no entry")
        << head
            + "    <Package name=\"P1\">\n        <Monitor name=\"A\" />\n"
              "        <Monitor />\n    </Package>\n    <Package name=\"P2\">\n"
              "        <Monitor name=\"A\" />\n    </Package>\n</PackageList>\n"
        << QStringList{QStringLiteral("A=P2")} << false;
    // The tag of B is not closed, so parsing stops there and A=P1 remains. This does not log the
    // warning, which the rows expect only for a missing file.
    QTest::newRow("parse error: what came before stays") << head
            + "    <Package name=\"P1\">\n        <Monitor name=\"A\" />\n"
              "        <Monitor name=\"B\" </Package>\n" << QStringList{QStringLiteral("A=P1")}
                                                         << false;
    QTest::newRow("missing file: empty list and a warning")
        << QByteArray() << QStringList() << true;
}

void TestLvPackages::packageList()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, expected);
    QFETCH(bool, warning);

    std::unique_ptr<LvContext> context = makeContext();
    QVERIFY(context);
    // The shipped list of this platform, read by the constructor.
    const QHash<QString, QString> shipped = context->packageList();
    // The size together with the seven lookups pins the whole list: no model may be missing and no
    // other may be added.
    QCOMPARE(shipped.size(), 7);
    for (const char *model : {"KX51N", "KX57P", "KX53N", "KX57PS", "KX57PW", "KX62P", "KX62PS"})
        QCOMPARE(shipped.value(QLatin1String(model)), QStringLiteral("KXPackage"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PackagesInfo.xml"));
    if (!xml.isEmpty())
        QVERIFY(writeFile(path, xml));
    LogCapture::clear();
    // The new list replaces the shipped one instead of being merged into it: no row expects a KX
    // model, and a missing file leaves the list empty.
    context->loadPackageInfo(path);

    QStringList entries;
    const QHash<QString, QString> list = context->packageList();
    // Turned into sorted "model=package" strings, because the hash gives its entries in no fixed
    // order.
    for (auto it = list.cbegin(); it != list.cend(); ++it)
        entries.append(it.key() + u'=' + it.value());
    entries.sort();
    QCOMPARE(entries, expected);
    QCOMPARE(
        LogCapture::contains(QStringLiteral("[LvContext] loadPreloadPackageInfo error!")), warning);
}

void TestLvPackages::missingPackages_data()
{
    // False leaves the context without the series package that its monitors need; true loads it
    // from the real package folder first.
    QTest::addColumn<bool>("seriesLoaded");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two monitors need the missing series package: named once")
        << false << QStringList{QStringLiteral("KXPackage")};
    QTest::newRow("series package loaded: nothing missing") << true << QStringList();
}

void TestLvPackages::missingPackages()
{
    QFETCH(bool, seriesLoaded);
    QFETCH(QStringList, expected);

    qputenv("LUMIVANE_MONITOR_SIM", LV_APP_TEST_DATA "/monitors_need_package.json");
    std::unique_ptr<LvContext> context = makeContext();
    // Put back at once, before the check below can leave the function, so that a failure here does
    // not hand this monitor set to later tests.
    qputenv("LUMIVANE_MONITOR_SIM", LV_APP_TEST_DATA "/monitors_none.json");
    QVERIFY(context);
    if (seriesLoaded) {
        context->setPackageFolderUrl(QUrl::fromLocalFile(QStringLiteral(LV_PACKAGE_DIR)));
        context->loadPackages();
        // Confirms the precondition of the row; otherwise a failed load would look like an error
        // in missingPackages().
        QVERIFY(context->packages().contains(QStringLiteral("KXPackage")));
    }
    LogCapture::clear();

    // The result names a package once, while the log has one line for each monitor. The two KX53N
    // monitors give one "KXPackage" in the list but two "need install" lines, or two "support
    // monitor" lines once the package is loaded. ZZ100, which no package lists, is only logged.
    QCOMPARE(context->missingPackages(), expected);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvContext] monitor does not support: ZZ100")), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvContext] package need install: KXPackage")),
        seriesLoaded ? 0 : 2);
    QCOMPARE(LogCapture::count(QStringLiteral("[LvContext] package support monitor: KX53N")),
        seriesLoaded ? 2 : 0);
    QCOMPARE(LogCapture::contains(QStringLiteral("[LvContext] do not need install any package")),
        seriesLoaded);
}

void TestLvPackages::installation_data()
{
    QTest::addColumn<QString>("packageSub");
    // Files to create, as "p:" or "d:" followed by name=content; a trailing "/" makes a folder
    // instead.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("names");
    // Name=content pairs whose content is hashed by the test, so "=new" stands for the checksum of
    // a file that contains "new".
    QTest::addColumn<QStringList>("hashes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("warning");

    const QString packages = QStringLiteral("packages");
    const QString so = QStringLiteral("libKXPackage.so");
    const QStringList newHash{so + u"=new"};
    QTest::newRow("downloaded file missing: nothing moved")
        << packages << QStringList{QStringLiteral("p:libKXPackage.so=old")} << QStringList{so}
        << newHash << QStringList{QStringLiteral("p:libKXPackage.so=old")}
        << QStringLiteral("[LvContext] move Packages fail, file does not exist:");
    QTest::newRow("success: the old file replaced, nothing left aside")
        << packages
        << QStringList{QStringLiteral("p:libKXPackage.so=old"), QStringLiteral("p:notes.txt=x"),
               QStringLiteral("d:libKXPackage.so=new")}
        << QStringList{so} << newHash
        << QStringList{QStringLiteral("p:libKXPackage.so=new"), QStringLiteral("p:notes.txt=x")}
        << QString();
    // A folder that already has the target's name makes the copy fail. The old file
    // libKXPackage.so.2 is back in its place afterwards, and the download stays where it was.
    QTest::newRow("copy fails: the old files come back")
        << packages
        << QStringList{QStringLiteral("p:libKXPackage.so.2=old"),
               QStringLiteral("p:libKXPackage.so/"), QStringLiteral("d:libKXPackage.so=new")}
        << QStringList{so} << newHash
        << QStringList{QStringLiteral("d:libKXPackage.so=new"),
               QStringLiteral("p:libKXPackage.so.2=old"), QStringLiteral("p:libKXPackage.so/")}
        << QStringLiteral("[LvContext] copy Packages fail:");
    // From the download folder this name leads back to the existing file, and its checksum matches
    // as well. Only the path inside the name can be the reason for the refusal.
    QTest::newRow("a name leaving the folder is refused")
        << packages
        << QStringList{QStringLiteral("p:libKXPackage.so=old"),
               QStringLiteral("d:libKXPackage.so=new")}
        << QStringList{u"../downloads/" + so} << QStringList{u"../downloads/" + so + u"=new"}
        << QStringList{QStringLiteral("d:libKXPackage.so=new"),
               QStringLiteral("p:libKXPackage.so=old")}
        << QStringLiteral("[LvContext] package name refused:");
    QTest::newRow("no recorded checksum: not installed")
        << packages
        << QStringList{QStringLiteral("p:libKXPackage.so=old"),
               QStringLiteral("d:libKXPackage.so=new")}
        << QStringList{so} << QStringList()
        << QStringList{QStringLiteral("d:libKXPackage.so=new"),
               QStringLiteral("p:libKXPackage.so=old")}
        << QStringLiteral("[LvContext] package checksum does not match, not installed:");
    // The recorded checksum is that of "tampered" while the file contains "new", so the old
    // package stays and the download is not moved.
    QTest::newRow("different checksum: not installed")
        << packages
        << QStringList{QStringLiteral("p:libKXPackage.so=old"),
               QStringLiteral("d:libKXPackage.so=new")}
        << QStringList{so} << QStringList{so + u"=tampered"}
        << QStringList{QStringLiteral("d:libKXPackage.so=new"),
               QStringLiteral("p:libKXPackage.so=old")}
        << QStringLiteral("[LvContext] package checksum does not match, not installed:");
    // The ".so." here is in the path of the package folder, not in a file name. The result must be
    // the same as for an ordinary folder.
    QTest::newRow("package folder below a folder named like a library")
        << QStringLiteral("lib.so.d/packages")
        << QStringList{QStringLiteral("p:libKXPackage.so=old"),
               QStringLiteral("d:libKXPackage.so=new")}
        << QStringList{so} << newHash << QStringList{QStringLiteral("p:libKXPackage.so=new")}
        << QString();
    // helper.so is not recognised as a package file, so the installed copy is not moved aside
    // first. The copy then meets an existing file and fails, leaving both files unchanged.
    QTest::newRow("no package file name, one installed: the copy fails")
        << packages
        << QStringList{QStringLiteral("p:helper.so=old"), QStringLiteral("d:helper.so=new")}
        << QStringList{QStringLiteral("helper.so")} << QStringList{QStringLiteral("helper.so=new")}
        << QStringList{QStringLiteral("d:helper.so=new"), QStringLiteral("p:helper.so=old")}
        << QStringLiteral("[LvContext] copy Packages fail:");
}

void TestLvPackages::installation()
{
    QFETCH(QString, packageSub);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, names);
    QFETCH(QStringList, hashes);
    QFETCH(QStringList, expected);
    QFETCH(QString, warning);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both folders lie below one temporary folder, which is what lets "../downloads/" in a package
    // name lead to a real file.
    const QString downloads = dir.filePath(QStringLiteral("downloads"));
    const QString packages = dir.filePath(packageSub);
    QVERIFY(QDir().mkpath(downloads));
    QVERIFY(QDir().mkpath(packages));
    for (const QString &entry : setup) {
        const QString folder = entry.startsWith(u"d:") ? downloads : packages;
        // Drops the two characters of the tag: "p:libKXPackage.so=old" leaves
        // "libKXPackage.so=old".
        const QString rest = entry.mid(2);
        // Folder entries have no "=", so they must be handled before the split below.
        if (rest.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(folder + u'/' + rest));
            continue;
        }
        // Splits at the first "=": the left part is the file name, the rest its content.
        const qsizetype eq = rest.indexOf(u'=');
        QVERIFY(writeFile(folder + u'/' + rest.left(eq), rest.mid(eq + 1).toUtf8()));
    }
    QVariantMap hashMap;
    for (const QString &entry : hashes) {
        const qsizetype eq = entry.indexOf(u'=');
        // The recorded form is the SHA-256 of the content as lower-case hex text, keyed by the
        // same name as in the list of downloaded packages.
        hashMap.insert(entry.left(eq),
            QString::fromLatin1(
                QCryptographicHash::hash(entry.mid(eq + 1).toUtf8(), QCryptographicHash::Sha256)
                    .toHex()));
    }

    std::unique_ptr<LvContext> context = makeContext();
    QVERIFY(context);
    context->setPackageFolderUrl(QUrl::fromLocalFile(packages));
    // These two settings tell the context what was downloaded and which checksums to expect, so
    // they must be in place before moveDownloadedPackages() runs.
    context->setSetting(QStringLiteral("ota/DownloadedPackages"), names);
    context->setSetting(QStringLiteral("ota/DownloadedPackageHashes"), hashMap);
    LogCapture::clear();

    const QStringList installed = context->moveDownloadedPackages(QUrl::fromLocalFile(downloads));

    QCOMPARE(listing(downloads, packages), expected);
    // The returned list is empty exactly in the rows that expect a warning; a successful
    // installation returns something.
    QCOMPARE(installed.isEmpty(), !warning.isEmpty());
    if (!warning.isEmpty())
        QVERIFY2(LogCapture::contains(warning), qPrintable(LogCapture::text()));
    // Both records are removed whatever the outcome, so a refused or failed installation is not
    // tried again from them.
    QVERIFY(!context->hasSetting(QStringLiteral("ota/DownloadedPackages")));
    QVERIFY(!context->hasSetting(QStringLiteral("ota/DownloadedPackageHashes")));
}

QTEST_MAIN(TestLvPackages)
#include "tst_lvpackages.moc"
