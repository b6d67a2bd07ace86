// XArchive: scan, catalogue files and their search, variants, content hash, merge, resolvers,
// JSON lists, and the refusal of catalogues that would reach outside the folder.

#include "archivetesting.h"
#include "chunkeddevice.h"
#include "hostilexml.h"
#include "logcapture.h"
#include "xarchive.h"
#include "xenvironment.h"
#include "xpolicy.h"
#include "xsealreader.h"
#include "xsealwriter.h"
#include "xxmlreader.h"
#include "xxmlwriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QResource>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ArchiveTesting;
using namespace HostileXml;

namespace {

// Two different texts of 32 lower-case hex digits, for tests that need a well-formed MD5 without
// hashing a file. Swapping one for the other is how a test changes content, and hostile_data()
// derives from md5A a text of 31 digits, which is refused, and an upper-case one, which is
// accepted.
const QString md5A = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString md5B = QStringLiteral("fedcba9876543210fedcba9876543210");

// The closing slash matters: when a relative URL is resolved, whatever follows the last slash of
// the base is dropped. From "/tmp/t" the path "a.png" would become "/tmp/a.png", from "/tmp/t/" it
// becomes "/tmp/t/a.png".
QUrl folderUrl(const QString &path)
{
    return QUrl::fromLocalFile(path + QLatin1Char('/'));
}

// "name=value" of every attribute of the first element named `element`, in document order.
QString attributesOf(const QByteArray &document, const QString &element)
{
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element) {
            QStringList parts;
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute &attribute : attributes)
                parts << attribute.name().toString() + QLatin1Char('=')
                        + attribute.value().toString();
            return parts.join(QLatin1Char(' '));
        }
    }
    return QStringLiteral("<none>");
}

// Runs the stream form of load() on a document in memory. QBuffer needs a byte array it may
// change, hence the copy; array, buffer and reader are declared in this order so that each
// outlives the one built on it. An empty prefix takes the paths as they stand.
bool loadCatalogue(XArchive &archive, const QByteArray &document, const QUrl &base,
    const QString &prefix = QString())
{
    QByteArray data = document;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    XXmlReader reader(&buffer);
    return archive.load(&reader, base, prefix);
}

bool saveCatalogue(const QString &folder, const QStringList &paths, XPolicy *policy)
{
    XArchive archive(policy, QDir(folder));
    for (const QString &path : paths)
        archive.update(path, QStringLiteral("text/plain"), QUrl(), 1, md5A, false);
    return archive.save();
}

// The length of the longest logged line: text from a catalogue reaches the log cut.
qsizetype longestLine(const QStringList &messages)
{
    // Starts at 0, so a log without lines passes an upper bound; the tests that use it check the
    // number of [FAIL] lines separately.
    qsizetype longest = 0;
    for (const QString &message : messages)
        longest = qMax(longest, message.size());
    return longest;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with initTestCase() first, and calls
// a slot once for each row its namesake ending in _data has added. A test makes its own temporary
// folder and archives, so files and entries do not carry over; what they share is m_policy and the
// process-wide state set through XEnvironment, QStandardPaths and the core key. Tests on sealed
// catalogues build a policy of their own rather than change the shared one.
class TestXArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scanFolder();
    void saveAttributes_data();
    void saveAttributes();
    void loadDocument_data();
    void loadDocument();
    void loadFromDeviceInParts();
    void prefixFilter();
    void sealedCatalogue_data();
    void sealedCatalogue();
    void oversizedCatalogueFile_data();
    void oversizedCatalogueFile();
    void damagedSealedCatalogue();
    void outsideCatalogueFiles_data();
    void outsideCatalogueFiles();
    void searchParents();
    void searchPrivateOnly();
    void searchWithoutPlainFiles();
    void variants();
    void deviceSelectors();
    void contentHash_data();
    void contentHash();
    void contentHashOfEmptyArchive();
    void merge_data();
    void merge();
    void resolvers_data();
    void resolvers();
    void jsonList();
    void hostile_data();
    void hostile();

private:
    // Built once in initTestCase() and handed to archives as a bare pointer. The archives are
    // locals of the tests, so they are gone before this member is. Changing a setting on it would
    // reach the tests that run later.
    std::unique_ptr<XPolicy> m_policy;
    QString m_envFolder;
};

void TestXArchive::initTestCase()
{
    // Test mode makes QStandardPaths answer with locations apart from the user's own, so it has to
    // be on before initialize() or anything else could ask for a path.
    QStandardPaths::setTestModeEnabled(true);
    registerCoreKey();
    XEnvironment::initialize(
        QStringLiteral("ArchiveTest"), QStringLiteral("archivetest"), QStringLiteral("1.0.0.0"));
    m_policy = std::make_unique<XPolicy>(QStringLiteral("plain"));
    // Both are preconditions of the tests that use the shared policy: they expect save() to write
    // assets.xml rather than a sealed file, and a plain catalogue to be taken when it is read
    // back.
    QVERIFY(!m_policy->encrypted());
    QVERIFY(m_policy->allowUnencrypted());
}

// Checks which files of a folder become assets, what is recorded for one, and that a repeated scan
// notices changed bytes. The expected values come from QFileInfo, QImageReader and md5sum() on the
// file itself, not from the archive.
void TestXArchive::scanFolder()
{
    QTemporaryDir dir;
    const QString pic = dir.filePath(QStringLiteral("pic.png"));
    QVERIFY(writePng(pic, 40, 30));
    // Names a scan has to pass over: a dot file, the plain and the sealed catalogue, and QML
    // sources with their cached and backup forms. If the catalogue were listed, saving it would
    // change the very content it describes.
    for (const char *name :
        {".hidden", "assets.xml", "assets.xxml", "a.qml", "a.qmlc", "a.qml.bak"})
        QVERIFY(writeFile(dir.filePath(QLatin1String(name)), "x"));
    // The link points at a file that is scanned anyway, so following it would show up as a second
    // key, link.png, in the comparison below.
    QVERIFY(QFile::link(pic, dir.filePath(QStringLiteral("link.png"))));

    XArchive archive(m_policy.get(), QDir(dir.path()));
    QVERIFY(archive.scan(true));
    QCOMPARE(archive.assets().keys(), QStringList{QStringLiteral("pic.png")});
    const XArchive::Asset *asset = archive.get(QStringLiteral("pic.png"));
    QCOMPARE(asset->type, QStringLiteral("image/png"));
    QCOMPARE(asset->size, QFileInfo(pic).size());
    QCOMPARE(asset->md5, md5sum(pic));
    QCOMPARE(QSize(asset->width, asset->height), QImageReader(pic).size());
    QCOMPARE(asset->url, QUrl::fromLocalFile(pic));
    QCOMPARE(asset->time, QFileInfo(pic).lastModified());

    // A second scan computes every MD5 again: same size and time, other bytes.
    const QString hash = archive.contentHash();
    // Asking twice without a change has to give the same text; otherwise the inequality checked
    // after the second scan would prove nothing.
    QCOMPARE(archive.contentHash(), hash);
    const QDateTime time = QFileInfo(pic).lastModified();
    QByteArray bytes = XS::loadData(pic);
    // XOR with 0x55 flips four bits, so the byte is certain to differ while the length stays the
    // same. Twenty bytes before the end is far behind the PNG header, which leaves the image's
    // dimensions readable.
    bytes[bytes.size() - 20] = char(bytes.at(bytes.size() - 20) ^ 0x55);
    QVERIFY(XS::saveData(pic, bytes));
    {
        // Saving gave the file a new modification time; putting the old one back leaves the
        // content as the one thing that tells the two versions apart. The inner block closes the
        // file before the scan reads it.
        QFile file(pic);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    QVERIFY(archive.scan(true));
    // The entry is fetched again instead of reusing the earlier pointer, so the check does not
    // depend on an entry keeping its address through a scan.
    QCOMPARE(archive.get(QStringLiteral("pic.png"))->md5, md5sum(pic));
    QVERIFY(archive.contentHash() != hash);

    // A folder is no readable file.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.png")));
    // With the last argument true, update() goes to the file itself. The entry is still made when
    // that fails: the MD5 stays empty and both dimensions are -1, and the caller gets a pointer
    // rather than null.
    const XArchive::Asset *folder = archive.update(
        QStringLiteral("x.png"), QStringLiteral("image/png"), QUrl(), 0, QString(), true);
    QVERIFY(folder);
    QCOMPARE(folder->md5, QString());
    QCOMPARE(QSize(folder->width, folder->height), QSize(-1, -1));
}

// A row gives an asset, whether sources are to be left out, the exact attributes expected in the
// XML and the URL expected once that XML is read back.
void TestXArchive::saveAttributes_data()
{
    QTest::addColumn<XArchive::Asset>("asset");
    QTest::addColumn<bool>("withoutSources");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("readUrl"); // "own" for the asset's file in the folder

    // Its URL is left invalid on purpose: saveAttributes() fills in the file inside the temporary
    // folder, whose name is not known while the rows are built.
    XArchive::Asset own;
    own.path = QStringLiteral("a.png");
    own.type = QStringLiteral("image/png");
    QTest::newRow("size 0 and own file left out")
        << own << false << QStringLiteral("path=a.png type=image/png") << QStringLiteral("own");

    // Starts as a copy of own, so path and type stay the same and the rows differ only in what is
    // set here. The duration is in milliseconds: 5000 is written as 0:05, with the seconds padded
    // to two digits.
    XArchive::Asset full = own;
    full.size = 5;
    full.md5 = md5A;
    full.width = 3;
    full.height = 4;
    full.duration = 5000;
    full.preview = QStringLiteral("p.png");
    full.url = QUrl(QStringLiteral("https://cdn.example/a.png?x=1"));
    QTest::newRow("every attribute, 5 s")
        << full << false
        << QStringLiteral("path=a.png type=image/png size=5 md5=%1 width=3 height=4 duration=0:05 "
                          "preview=p.png source=https://cdn.example/a.png?x=1")
               .arg(md5A)
        << full.url.toString();
    // Without its source attribute the remote URL cannot come back, so the reader falls back to
    // the asset's own file in the folder. The other attributes have to survive unchanged.
    QTest::newRow("sources left out")
        << full << true
        << QStringLiteral("path=a.png type=image/png size=5 md5=%1 width=3 height=4 duration=0:05 "
                          "preview=p.png")
               .arg(md5A)
        << QStringLiteral("own");

    XArchive::Asset fraction = own;
    // 62500 ms are 60000 + 2500, one minute and 2.5 seconds, written as 1:02.5. The fraction
    // appears only where there is one, as the 5 s row shows.
    fraction.duration = 62500;
    QTest::newRow("62.5 s") << fraction << false
                            << QStringLiteral("path=a.png type=image/png duration=1:02.5")
                            << QStringLiteral("own");
    XArchive::Asset hours = own;
    // 3723000 ms are 3600000 + 120000 + 3000, written as 1:02:03. The hours field appears once
    // there is a full hour, and the minutes are then padded to two digits.
    hours.duration = 3723000;
    QTest::newRow("1 h 2 min 3 s")
        << hours << false << QStringLiteral("path=a.png type=image/png duration=1:02:03")
        << QStringLiteral("own");
}

// Makes a round trip: one archive writes the asset, the XML text is compared, and a second archive
// on the same folder reads it back. Comparing the text as well catches a mistake that writer and
// reader make alike.
void TestXArchive::saveAttributes()
{
    QFETCH(XArchive::Asset, asset);
    QFETCH(bool, withoutSources);
    QFETCH(QString, attributes);
    QFETCH(QString, readUrl);

    QTemporaryDir dir;
    XArchive archive(m_policy.get(), QDir(dir.path()));
    // assetRef() makes the entry if there is none and returns a pointer to it, so a whole Asset
    // can be assigned through it. The path it is entered under has to equal the path inside the
    // asset, which holds as both come from the same row.
    XArchive::Asset *entered = archive.assetRef(asset.path);
    *entered = asset;
    if (!entered->url.isValid())
        entered->url = QUrl::fromLocalFile(dir.filePath(asset.path));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in a block of its own so that it is destroyed, and anything it still
        // held is written, before the buffer is looked at.
        XXmlWriter writer(&buffer);
        writer.writeStartDocument();
        QVERIFY(archive.save(&writer, withoutSources));
        writer.writeEndDocument();
    }
    QCOMPARE(attributesOf(buffer.data(), QStringLiteral("assets")), QStringLiteral("version=2.0"));
    QCOMPARE(attributesOf(buffer.data(), QStringLiteral("asset")), attributes);

    XArchive back(m_policy.get(), QDir(dir.path()));
    QVERIFY(loadCatalogue(back, buffer.data(), folderUrl(dir.path())));
    const XArchive::Asset *read = back.get(asset.path);
    QVERIFY(read);
    // Durations are compared in milliseconds, so the text form has to lose nothing: 62500 goes out
    // as 1:02.5 and has to return as 62500.
    QCOMPARE(read->duration, asset.duration);
    QCOMPARE(read->size, asset.size);
    QCOMPARE(read->md5, asset.md5);
    QCOMPARE(read->preview, asset.preview);
    QCOMPARE(QSize(read->width, read->height), QSize(asset.width, asset.height));
    QCOMPARE(read->url.toString(),
        readUrl == QLatin1String("own") ? QUrl::fromLocalFile(dir.filePath(asset.path)).toString()
                                        : readUrl);
}

// A row gives a document, whether it is accepted, the warning expected in the log and the paths
// entered. An empty warning means that no [FAIL] line may appear. The refused rows expect no
// paths, even where a complete asset comes before the fault.
void TestXArchive::loadDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("paths");

    // The message names a lowest and a highest version, both 2.0 here, so an older, a newer and a
    // missing version end in the same warning.
    const QString version = QStringLiteral("[FAIL] incompatible assets version (expect 2.0 ~ 2.0)");
    QTest::newRow("root archive") << QByteArray(
        "<archive version=\"2.0\"><asset path=\"a\" type=\"t\"/></archive>")
                                  << true << QString() << QStringList{QStringLiteral("a")};
    QTest::newRow("version 2.1") << QByteArray(
        "<assets version=\"2.1\"><asset path=\"a\"/></assets>")
                                 << false << version << QStringList();
    QTest::newRow("version 1.0") << QByteArray(
        "<assets version=\"1.0\"><asset path=\"a\"/></assets>")
                                 << false << version << QStringList();
    QTest::newRow("no version") << QByteArray("<assets><asset path=\"a\"/></assets>") << false
                                << version << QStringList();
    QTest::newRow("other root") << QByteArray("<catalogue version=\"2.0\"/>") << false
                                << QStringLiteral(
                                       "[FAIL] assets xml does not contain assets or archive tag")
                                << QStringList();
    // An asset counts only directly below the root: the one inside meta goes with its parent. The
    // child x inside the asset is skipped too, without ending or spoiling the asset around it.
    QTest::newRow("other elements skipped with their content")
        << QByteArray("<assets version=\"2.0\"><meta><asset path=\"inner\"/></meta>"
                      "<asset path=\"a\"><x/></asset></assets>")
        << true << QString() << QStringList{QStringLiteral("a")};
    // No reader of a catalogue uses namespaces: the reader handed out does not process them.
    QTest::newRow("prefixes no declaration names")
        << QByteArray("<assets version=\"2.0\"><x:meta/><asset path=\"a\" q:y=\"1\"/></assets>")
        << true << QString() << QStringList{QStringLiteral("a")};
    // The first asset is complete and valid, yet it must not be entered: a catalogue is taken
    // whole or not at all. The warning is given only up to the colon, as the rest is the XML
    // reader's own wording.
    QTest::newRow("cut document enters nothing")
        << QByteArray("<assets version=\"2.0\"><asset path=\"a\"/><asset path=\"b\"") << false
        << QStringLiteral("[FAIL] assets xml error:") << QStringList();

    // Nesting and size that cost seconds and hundreds of megabytes to read through.
    const auto nested = [](int depth) -> QByteArray {
        // The root counts as one level, so depth - 1 elements are opened inside it: nested(64) has
        // 63 of them and lies just on the bound, nested(65) is one past it. The asset is closed
        // before the nesting starts.
        return "<assets version=\"2.0\"><asset path=\"a\"/>" + QByteArray("<x>").repeated(depth - 1)
            + QByteArray("</x>").repeated(depth - 1) + "</assets>";
    };
    QTest::newRow("nested 64 deep")
        << nested(64) << true << QString() << QStringList{QStringLiteral("a")};
    QTest::newRow("nested 65 deep: refused")
        << nested(65) << false << QStringLiteral("[FAIL] assets xml error:") << QStringList();
    // The same bound has to hold while the content of an asset is being skipped, not only between
    // the assets.
    QTest::newRow("nested a million deep inside an asset: refused")
        << QByteArray("<assets version=\"2.0\"><asset path=\"a\">"
               + QByteArray("<x>").repeated(1000000) + QByteArray("</x>").repeated(1000000)
               + "</asset></assets>")
        << false << QStringLiteral("[FAIL] assets xml error:") << QStringList();
    // QXmlStreamReader's work grows with the square of one element's attributes; in UTF-7 an
    // "=" may be written "+AD0-", which a count of "=" bytes would miss.
    const auto wide = [](int attributes, const QByteArray &equals) -> QByteArray {
        // The path is the first attribute and the loop starts at 1, so the count includes it:
        // wide(256) writes path and x1 to x255, wide(1) the path alone. The names differ because a
        // repeated attribute would be an XML error of its own and hide the bound under test.
        QByteArray asset = "<asset path" + equals + "'a'";
        for (int i = 1; i < attributes; ++i)
            asset += " x" + QByteArray::number(i) + equals + "''";
        return "<assets version='2.0'>" + asset + "/></assets>";
    };
    const QString wideFault
        = QStringLiteral("[FAIL] assets xml error: more than 256 attributes on one element");
    QTest::newRow("256 attributes on an asset")
        << wide(256, "=") << true << QString() << QStringList{QStringLiteral("a")};
    QTest::newRow("257 attributes on an asset: refused")
        << wide(257, "=") << false << wideFault << QStringList();
    // Carries one attribute too many as well, but the expected warning names the encoding: the
    // declaration has to be judged before the attributes are counted.
    QTest::newRow("UTF-7 with its equals signs encoded: refused")
        << "<?xml version='1.0' encoding='UTF-7'?>" + wide(257, "+AD0-") << false
        << QStringLiteral("[FAIL] assets xml error: declares the encoding UTF-7, which is not read")
        << QStringList();
    // An ATTLIST can give elements attributes that are not written in their tags, so counting what
    // is written would no longer bound what the parser handles. The declaration is therefore
    // refused as such, although wide(1) alone would pass.
    QTest::newRow("a document type declaration: refused")
        << "<!DOCTYPE assets [<!ATTLIST asset type CDATA 't'>]>" + wide(1, "=") << false
        << QStringLiteral("[FAIL] assets xml error: holds a document type declaration")
        << QStringList();
    // Built as a QString so that the UTF-16 code units can be taken from it directly: size()
    // counts units, and two bytes each give the length in bytes. With exactly 256 attributes it
    // has to pass, which shows that the bound counts decoded text and is the same as for one-byte
    // encodings.
    const QString utf16Text = QStringLiteral("<?xml version='1.0' encoding='UTF-16'?>")
        + QString::fromLatin1(wide(256, "="));
    QTest::newRow("UTF-16 with a byte order mark, 256 attributes") << QByteArray("\xFF\xFE")
            + QByteArray(reinterpret_cast<const char *>(utf16Text.utf16()),
                utf16Text.size() * 2) << true << QString() << QStringList{QStringLiteral("a")};

    // The text the bounds are checked on is the text that is parsed.
    const auto refused = [](const char *reason) -> QString {
        return QStringLiteral("[FAIL] assets xml error: ") + QLatin1String(reason);
    };
    QTest::newRow("UTF-7 spelled with a character reference, 20,000 attributes: refused")
        << referencedUtf7(20000, "assets version='2.0'") << false
        << refused("declares its encoding in other than a plain name") << QStringList();
    // The character reference &#45; is a hyphen, so a reader that resolves it finds UTF-7 where a
    // plain search for that name finds nothing. The refusal is for the spelling of the name,
    // before the question of what the rest would decode to.
    QTest::newRow("a document type declaration hidden by the same trick: refused")
        << QByteArray("<?xml version='1.0' encoding='UTF&#45;7'?>"
                      "+ADw-+ACE-DOCTYPE assets +AFs-+ADw-+ACE-ATTLIST asset path CDATA 'd'+AD4-"
                      "+AF0-+AD4-<assets version='2.0'><asset/></assets>")
        << false << refused("declares its encoding in other than a plain name") << QStringList();
    // At 4 MiB it is well below the bound of 16 MiB, so its length cannot be what refuses it; the
    // expected reason is the declaration without an end.
    QTest::newRow("a UTF-16 declaration that never closes, 4 MiB: refused")
        << openUtf16Declaration(4 * 1024 * 1024) << false
        << refused("holds a malformed XML declaration") << QStringList();
    QTest::newRow("EBCDIC named: refused")
        << "<?xml version='1.0' encoding='IBM037'?>" + wide(1, "=") << false
        << refused("declares the encoding IBM037, which is not read") << QStringList();
    // The byte E9 is a letter in Latin-1, but in UTF-8 it opens a sequence of three bytes, and the
    // point after it cannot continue one. With no declaration and no byte order mark the document
    // counts as UTF-8, so it is refused rather than entered with a replacement character in the
    // path.
    QTest::newRow("bytes that are not UTF-8: refused")
        << QByteArray("<assets version='2.0'><asset path='\xE9.png'/></assets>") << false
        << refused("does not decode as UTF-8") << QStringList();
    const QString accented
        = QStringLiteral("<assets version='2.0'><asset path='\u00e9.png'/></assets>");
    // The same document in UTF-8, Latin-1, UTF-16BE and UTF-32 has to lead to this one path, so a
    // decoder that mixes up the encodings shows in the key.
    const QStringList accentedPath{QStringLiteral("\u00e9.png")};
    QTest::newRow("US-ASCII named") << "<?xml version='1.0' encoding='US-ASCII'?>" + wide(256, "=")
                                    << true << QString() << QStringList{QStringLiteral("a")};
    QTest::newRow("UTF-8 with a byte order mark")
        << "\xEF\xBB\xBF" + accented.toUtf8() << true << QString() << accentedPath;
    QTest::newRow("Latin-1 named, with a Latin-1 letter")
        << "<?xml version='1.0' encoding='ISO-8859-1'?>" + accented.toLatin1() << true << QString()
        << accentedPath;
    QTest::newRow("UTF-16BE with a byte order mark")
        << utf16be(accented) << true << QString() << accentedPath;
    QTest::newRow("UTF-32 with a byte order mark")
        << utf32(QStringLiteral("<?xml version='1.0' encoding='UTF-32'?>") + accented, false)
        << true << QString() << accentedPath;

    // Spaces after the root element are allowed in XML, so padding changes the length and nothing
    // else. Subtracting small.size() makes the first row exactly 16777216 bytes, which is still
    // accepted; the second is 16777217 bytes and is refused.
    const QByteArray small = "<assets version=\"2.0\"><asset path=\"a\"/></assets>";
    QTest::newRow("16 MiB") << small + QByteArray(16 * 1024 * 1024 - small.size(), ' ') << true
                            << QString() << QStringList{QStringLiteral("a")};
    QTest::newRow("a byte over 16 MiB: refused unread")
        << small + QByteArray(16 * 1024 * 1024 - small.size() + 1, ' ') << false
        << QStringLiteral("[FAIL] assets xml error:") << QStringList();
}

void TestXArchive::loadDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, accepted);
    QFETCH(QString, warning);
    QFETCH(QStringList, paths);

    QTemporaryDir dir;
    XArchive archive(m_policy.get(), QDir(dir.path()));
    // The capture starts right before the load, so the counts below concern this one document.
    LogCapture log;
    QCOMPARE(loadCatalogue(archive, document, folderUrl(dir.path())), accepted);
    QCOMPARE(archive.assets().keys(), paths);
    // Exactly one line is expected: none would leave a refusal unexplained, and two would mean
    // that it is reported at more than one place. log.count() takes a part of the line, so a row
    // may give only its beginning.
    if (!warning.isEmpty())
        QCOMPARE(log.count(warning), 1);
    else
        QVERIFY2(!log.contains(QStringLiteral("[FAIL]")), qPrintable(log.text()));
}

// A pipe or a socket delivers in parts: each is waited for, and none is cut off.
void TestXArchive::loadFromDeviceInParts()
{
    // The document holds 100 assets named a0 to a99. Losing any part of it would either break the
    // XML or lower the number of assets checked below.
    QByteArray document = "<assets version=\"2.0\">";
    for (int i = 0; i < 100; ++i)
        document += "<asset path=\"a" + QByteArray::number(i) + "\"/>";
    document += "</assets>";
    ChunkedDevice device(document, 7);
    XXmlReader reader(&device);
    QTemporaryDir dir;
    XArchive archive(m_policy.get(), QDir(dir.path()));
    LogCapture log;
    QVERIFY2(archive.load(&reader, folderUrl(dir.path()), QString()), qPrintable(log.text()));
    QCOMPARE(archive.assets().size(), 100);
    // Proves that the load really met a moment without data. A device that handed over everything
    // at once would pass the other checks too and leave the waiting untested.
    QVERIFY(device.waits() > 0);
}

void TestXArchive::prefixFilter()
{
    QTemporaryDir dir;
    XArchive archive(m_policy.get(), QDir(dir.path()));
    // The prefix pack/ selects and is then cut off. packed.png shows that the slash belongs to the
    // comparison, and the entry pack/ has nothing left after the cut and is passed over without
    // failing the load.
    const QByteArray document = "<assets version=\"2.0\">"
                                "<asset path=\"pack/a.png\" type=\"image/png\"/>"
                                "<asset path=\"pack/sub/b.png\" source=\"https://h/b.png\"/>"
                                "<asset path=\"other/c.png\"/><asset path=\"packed.png\"/>"
                                "<asset path=\"pack/\"/></assets>";
    QVERIFY(loadCatalogue(archive, document, folderUrl(dir.path()), QStringLiteral("pack/")));
    QCOMPARE(archive.assets().keys(),
        (QStringList{QStringLiteral("a.png"), QStringLiteral("sub/b.png")}));
    // Without a source the URL is the path as written.
    QCOMPARE(archive.get(QStringLiteral("a.png"))->url,
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("pack/a.png"))));
    // A source is taken as written: the prefix is cut from the path only and leaves the URL alone.
    QCOMPARE(
        archive.get(QStringLiteral("sub/b.png"))->url, QUrl(QStringLiteral("https://h/b.png")));
}

// The three ways a policy can have a catalogue written. The token column is empty for a public
// seal; a token makes the seal private while the file name stays assets.xxml.
void TestXArchive::sealedCatalogue_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<bool>("isPrivate");
    QTest::newRow("plain") << false << QString() << QStringLiteral("assets.xml") << false << false;
    QTest::newRow("public seal") << true << QString() << QStringLiteral("assets.xxml") << true
                                 << false;
    QTest::newRow("private seal") << true << QStringLiteral("tok") << QStringLiteral("assets.xxml")
                                  << true << true;
}

void TestXArchive::sealedCatalogue()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, token);
    QFETCH(QString, file);
    QFETCH(bool, sealed);
    QFETCH(bool, isPrivate);

    // A policy for each row, because its settings are changed here and m_policy must stay plain
    // for the other tests.
    XPolicy policy(QStringLiteral("sealing"));
    policy.setEncrypted(encrypted);
    if (!token.isEmpty())
        policy.setPrivateToken(token, false);

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("pack/a.txt")), "hello"));
    // The third argument names a folder below the first. As the checks after save() show, the
    // archive then works from pack itself: that is its base folder, its name is empty, and paths
    // are relative to it, a.txt rather than pack/a.txt.
    XArchive archive(&policy, QDir(dir.path()), QStringLiteral("pack"));
    QVERIFY(archive.scan(true));
    QVERIFY(archive.save());
    QCOMPARE(archive.baseFolder().absolutePath(), dir.filePath(QStringLiteral("pack")));
    QCOMPARE(archive.name(), QString());

    const QString path = dir.filePath(QStringLiteral("pack/") + file);
    QVERIFY(QFileInfo::exists(path));
    // One comparison covers both directions: a plain file has to begin with the XML declaration
    // and a sealed one must not.
    QCOMPARE(XS::loadData(path).startsWith("<?xml"), !sealed);
    if (sealed) {
        QCOMPARE(XSealReader::isPrivate(path), isPrivate);
        // Opens the seal without XArchive, so an error that save() and load() share cannot hide.
        // The token has to be the one used for writing; for the public seal it is empty.
        XSealReader oracle(path, token);
        QVERIFY(oracle.readAll().contains("path=\"a.txt\""));
    }

    // Opens pack directly instead of naming it as a subfolder, and load(false) looks in that
    // folder alone. The MD5 is compared with the file's, so the catalogue has to bring back the
    // content recorded by the scan.
    XArchive back(&policy, QDir(dir.filePath(QStringLiteral("pack"))));
    QVERIFY(back.load(false));
    QCOMPARE(
        back.get(QStringLiteral("a.txt"))->md5, md5sum(dir.filePath(QStringLiteral("pack/a.txt"))));
}

void TestXArchive::oversizedCatalogueFile_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << false << QStringLiteral("assets.xml");
    QTest::newRow("sealed") << true << QStringLiteral("assets.xxml");
}

// Puts the size bound to the test on files, after loadDocument() did so on a stream. The catalogue
// is valid apart from its length, so nothing else can be the reason for the refusal.
void TestXArchive::oversizedCatalogueFile()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, file);

    XPolicy policy(QStringLiteral("sealing"));
    policy.setEncrypted(encrypted);
    QTemporaryDir dir;
    const QByteArray document = "<assets version=\"2.0\"><asset path=\"a\"/></assets>";
    // The 16 MiB are added to the document, so the total is over the bound by the length of the
    // document. The padding happens before sealing: what comes out of the seal is too long,
    // whatever size the sealed file has.
    const QByteArray padded = document + QByteArray(16 * 1024 * 1024, ' ');
    const QString path = dir.filePath(file);
    if (encrypted) {
        XSealWriter seal(path, QString());
        QCOMPARE(seal.write(padded), padded.size());
        // The seal has to be closed before the archive opens it, or the load could fail for an
        // unfinished file instead of an oversized text.
        seal.close();
    } else {
        QVERIFY(writeFile(path, padded));
    }

    XArchive archive(&policy, QDir(dir.path()));
    LogCapture log;
    QVERIFY(!archive.load(false));
    QCOMPARE(log.count(QStringLiteral("[FAIL] assets xml error:")), 1);
    QVERIFY(archive.assets().isEmpty());
}

// A seal damaged after the document has given a whole catalogue before the damage: the
// damage is an error, not an end, and the catalogue is refused.
void TestXArchive::damagedSealedCatalogue()
{
    XPolicy policy(QStringLiteral("sealing"));
    policy.setEncrypted(true);
    QTemporaryDir dir;
    const QByteArray document = "<assets version=\"2.0\"><asset path=\"a\"/></assets>";
    const QString path = dir.filePath(QStringLiteral("assets.xxml"));
    XSealWriter seal(path, QString());
    // The 64 KiB of spaces put a long distance between the closing tag and the damage. A reader
    // that stops at the end of the root element would not notice the cut; the test demands that
    // the file is read to its end.
    const QByteArray padded = document + QByteArray(64 * 1024, ' ');
    QCOMPARE(seal.write(padded), padded.size());
    seal.close();
    const QByteArray sealed = XS::loadData(path);
    // Writes back all but the last five bytes, so the beginning of the seal stays as it was and
    // the fault lies at the end.
    QVERIFY(writeFile(path, sealed.left(sealed.size() - 5)));

    XArchive archive(&policy, QDir(dir.path()));
    LogCapture log;
    QVERIFY(!archive.load(false));
    // The whole reason is compared, not just its beginning: it has to be the seal's own report
    // that the payload is damaged, and not an XML error that happened to follow from it.
    QCOMPARE(log.count(QStringLiteral("[FAIL] assets xml error: could not be read: seal file "
                                      "payload is truncated or damaged")),
        1);
    QVERIFY(archive.assets().isEmpty());
}

void TestXArchive::outsideCatalogueFiles_data()
{
    QTest::addColumn<QString>("file"); // the catalogue's name: which reader reads it
    QTest::addColumn<QString>("kind"); // fifo, resource
    QTest::addColumn<qint64>("claimed"); // a resource's unpacked size as its header says
    QTest::addColumn<qsizetype>("cut"); // bytes cut off a resource's packed stream
    QTest::addColumn<bool>("read");

    const QStringList files{QStringLiteral("assets.xml"), QStringLiteral("assets.xxml"),
        QStringLiteral("list.json"), QStringLiteral("list.xjson")};
    // Runs each of the four catalogue names through the same four cases, 16 rows in all, so the
    // plain and sealed readers for XML and JSON are held to the same rules.
    for (const QString &file : files) {
        const QByteArray name = file.toUtf8();
        // Opening one for reading would wait for a writer, for ever.
        QTest::addRow("%s, a FIFO", name.constData())
            << file << QStringLiteral("fifo") << qint64(0) << qsizetype(0) << false;
        // Qt would read it at the claimed size, past the end of what unpacked.
        QTest::addRow("%s, a resource that claims more than it holds", name.constData())
            << file << QStringLiteral("resource") << qint64(4000) << qsizetype(0) << true;
        QTest::addRow("%s, a resource that does not unpack", name.constData())
            << file << QStringLiteral("resource") << qint64(-1) << qsizetype(6) << false;
        // The catalogue's own bound, not the larger one of any resource.
        QTest::addRow("%s, a resource that claims more than a catalogue may hold", name.constData())
            << file << QStringLiteral("resource") << XArchive::MaxCatalogueBytes << qsizetype(0)
            << false;
    }
}

// Catalogue files are opened one way: what is not a regular file is refused at once, a resource
// is read at the size it really unpacks to.
void TestXArchive::outsideCatalogueFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(qint64, claimed);
    QFETCH(qsizetype, cut);
    QFETCH(bool, read);

    // The ending decides how the file is built and read. "json" without a point matches both
    // list.json and list.xjson, and the second of them is sealed as well.
    const bool sealed
        = file.endsWith(QLatin1String(".xxml")) || file.endsWith(QLatin1String(".xjson"));
    const bool json = file.endsWith(QLatin1String("json"));
    XPolicy policy(QStringLiteral("sealing"));
    policy.setEncrypted(sealed);
    QTemporaryDir dir;
    QByteArray content = json
        ? QByteArray("[{\"path\":\"a.txt\",\"type\":\"text/plain\"}]")
        : QByteArray(
            "<assets version=\"2.0\"><asset path=\"a.txt\" type=\"text/plain\"/></assets>");
    // Sealed by way of a side file, whose bytes are then loaded, because the seal has to be
    // available as a byte array to be packed into a resource. The name "seal" is none of the
    // catalogue names, so the archive does not come across it.
    if (sealed) {
        const QString sealPath = dir.filePath(QStringLiteral("seal"));
        XSealWriter seal(sealPath, QString());
        QCOMPARE(seal.write(content), content.size());
        seal.close();
        content = XS::loadData(sealPath);
    }
    QString folder = dir.path();
    // Declared outside the branch because QResource does not copy registered data: the bytes have
    // to stay alive and unchanged until the resource is unregistered.
    QByteArray pack;
    if (kind == QLatin1String("fifo")) {
        // The FIFO has no writer, so an ordinary blocking open for reading would not return. A
        // regression shows here as a test that hangs, not as a failed comparison.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(file)).constData(), 0600), 0);
    } else {
        // The claimed column is an amount on top of the true length: 4000 claims 4000 bytes too
        // many, and MaxCatalogueBytes ends up over the bound by the length of the content. A
        // negative value stands for an honest header; that row instead loses 6 bytes of its packed
        // stream through cut.
        pack = resourcePack(
            file, content, quint32(claimed < 0 ? content.size() : claimed + content.size()), cut);
        QVERIFY(QResource::registerResource(
            reinterpret_cast<const uchar *>(pack.constData()), QStringLiteral("/outside")));
        folder = QStringLiteral(":/outside");
    }
    const QString path = folder + u'/' + file;

    bool done = false;
    QString fault;
    if (json) {
        // Reports failure through the fault text, not through the bytes returned, so an empty
        // fault is what counts as success. The bytes are then parsed and given to the list form of
        // load(), which completes the path from file to assets.
        const QByteArray bytes = XArchive::readJsonCatalogue(path, QString(), sealed, &fault);
        done = fault.isEmpty();
        if (done) {
            const QJsonArray list = XS::toJsonValue(bytes).toArray();
            XArchive archive(&policy, QDir(folder));
            QVERIFY(archive.load(list));
            QVERIFY(archive.get(QStringLiteral("a.txt")));
        }
    } else {
        XArchive archive(&policy, QDir(folder));
        done = archive.load(false);
        if (done)
            QVERIFY(archive.get(QStringLiteral("a.txt")));
    }
    if (!pack.isEmpty()) {
        // Unregistered before the verdict below, because a failing QVERIFY2 leaves the function at
        // once and destroys pack with it, which would leave the resource system pointing at freed
        // bytes.
        QVERIFY(QResource::unregisterResource(
            reinterpret_cast<const uchar *>(pack.constData()), QStringLiteral("/outside")));
    }
    QVERIFY2(done == read, qPrintable(fault));
    // Only the JSON function hands its reason back; for XML the text in fault stays empty. The
    // check ties the refusal to reading the file, not to its content.
    if (json && !read)
        QVERIFY(fault.startsWith(QLatin1String("could not be read: ")));
}

void TestXArchive::searchParents()
{
    QTemporaryDir dir;
    // The catalogue lies two levels above the folder that is opened. Two entries belong to that
    // folder and a/c.png does not, so a search that forgets to filter would show it.
    QVERIFY(saveCatalogue(dir.path(),
        {QStringLiteral("a/b/x.png"), QStringLiteral("a/b/y/z.png"), QStringLiteral("a/c.png")},
        m_policy.get()));
    const QString folder = dir.filePath(QStringLiteral("a/b"));
    // Entering paths makes no folders, so a/b is made here for the archive to start from.
    QVERIFY(QDir().mkpath(folder));

    // The counterpart to the search: with false only the folder itself is looked at, and it holds
    // no catalogue.
    XArchive near(m_policy.get(), QDir(folder));
    QVERIFY(!near.load(false));

    XArchive archive(m_policy.get(), QDir(folder));
    QVERIFY(archive.load(true));
    QCOMPARE(
        archive.assets().keys(), (QStringList{QStringLiteral("x.png"), QStringLiteral("y/z.png")}));
    // After a search three values have to fit together: the base folder is where the catalogue was
    // found, name() is the way from there down to the opened folder with a closing slash, and
    // folder() is still the opened one. The prefix a/b/ cut from the paths is exactly this name.
    QCOMPARE(archive.baseFolder().absolutePath(), QDir(dir.path()).absolutePath());
    QCOMPARE(archive.name(), QStringLiteral("a/b/"));
    QCOMPARE(archive.folder().absolutePath(), folder);
    // The entry has no source, so its file is found from the catalogue's folder with the uncut
    // path. Joining the cut path to the base folder would lose a/b.
    QCOMPARE(archive.resolveLocalFile(QStringLiteral("x.png")),
        dir.filePath(QStringLiteral("a/b/x.png")));
}

void TestXArchive::searchPrivateOnly()
{
    QTemporaryDir dir;
    XPolicy privateWriter(QStringLiteral("private-writer"));
    // The token seals what this policy writes, and the second argument, true, makes it accept
    // private catalogues only, which the second half of the test depends on.
    privateWriter.setPrivateToken(QStringLiteral("secret"), true);
    XPolicy publicWriter(QStringLiteral("public-writer"));
    publicWriter.setEncrypted(true);
    // Both catalogues are named assets.xxml, so the name does not tell the private one on top from
    // the public one in child. The upper one also lists child/a.png: had the search gone on past
    // child, the load would have succeeded.
    QVERIFY(saveCatalogue(dir.path(),
        {QStringLiteral("child/a.png"), QStringLiteral("other/b.png")}, &privateWriter));
    QVERIFY(saveCatalogue(
        dir.filePath(QStringLiteral("child")), {QStringLiteral("a.png")}, &publicWriter));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("other"))));

    // The private catalogue is found from a folder without one ...
    XArchive other(&privateWriter, QDir(dir.filePath(QStringLiteral("other"))));
    QVERIFY(other.load(true));
    QCOMPARE(other.assets().keys(), QStringList{QStringLiteral("b.png")});

    // ... but a public one on the way ends the search.
    LogCapture log;
    XArchive child(&privateWriter, QDir(dir.filePath(QStringLiteral("child"))));
    QVERIFY(!child.load(true));
    // The line has to name the file that was refused, in the child folder, and to appear once.
    QCOMPARE(log.count(QStringLiteral("[FAIL] only accept private assets: \"")
                 + dir.filePath(QStringLiteral("child/assets.xxml"))),
        1);
    QVERIFY(child.assets().isEmpty());
}

void TestXArchive::searchWithoutPlainFiles()
{
    QTemporaryDir dir;
    XPolicy sealedOnly(QStringLiteral("sealed-only"));
    sealedOnly.setAllowUnencrypted(false);
    // Forbidding plain catalogues is enough to make the policy encrypt; setEncrypted() is not
    // called here. Without this the next line would write a plain file and the test would lose its
    // sealed catalogue.
    QVERIFY(sealedOnly.encrypted());
    QVERIFY(saveCatalogue(dir.path(), {QStringLiteral("child/sealed.png")}, &sealedOnly));
    QVERIFY(saveCatalogue(
        dir.filePath(QStringLiteral("child")), {QStringLiteral("plain.png")}, m_policy.get()));

    // First the shared policy, which takes the plain catalogue in the folder itself. This proves
    // that the file is there and readable, so the second archive does not miss it by accident.
    XArchive plain(m_policy.get(), QDir(dir.filePath(QStringLiteral("child"))));
    QVERIFY(plain.load(true));
    QCOMPARE(plain.assets().keys(), QStringList{QStringLiteral("plain.png")});

    // Passes over assets.xml in child and finds the sealed file one level up, hence the name
    // child/. A plain file that is not allowed does not end the search, unlike the public seal in
    // searchPrivateOnly().
    XArchive sealed(&sealedOnly, QDir(dir.filePath(QStringLiteral("child"))));
    QVERIFY(sealed.load(true));
    QCOMPARE(sealed.assets().keys(), QStringList{QStringLiteral("sealed.png")});
    QCOMPARE(sealed.name(), QStringLiteral("child/"));
}

void TestXArchive::variants()
{
    QTemporaryDir dir;
    XArchive archive(m_policy.get(), QDir(dir.path()));
    // The three assets differ only in what follows the placeholder {lang}. Asked for the path that
    // ends with the placeholder, the archive has to choose one of them; asked for a full path, it
    // returns exactly that entry.
    const QString variant = QStringLiteral("img/{lang}");
    for (const char *suffix : {"+de", "+en", "+zz"})
        archive.update(variant + QLatin1String(suffix), QStringLiteral("image/png"),
            QUrl(QStringLiteral("https://h/") + QLatin1String(suffix)), 10, md5A, false);
    archive.update(
        QStringLiteral("plain.png"), QStringLiteral("image/png"), QUrl(), 3, md5A, false);

    // The list is an order of preference. +fr comes first but is not stored, so the choice moves
    // on to +en, although +de comes earlier in path order.
    archive.setSelectors(
        {{QStringLiteral("lang"), {QStringLiteral("+fr"), QStringLiteral("+en")}}});
    const XArchive::Asset *en = archive.get(variant + QStringLiteral("+en"));
    const XArchive::Asset *de = archive.get(variant + QStringLiteral("+de"));
    const XArchive::Asset *zz = archive.get(variant + QStringLiteral("+zz"));
    QCOMPARE(archive.get(variant), en);
    QVERIFY(archive.isSelected(en));
    QVERIFY(!archive.isSelected(de));
    QVERIFY(!archive.isSelected(zz));
    // An asset whose path holds no placeholder has no rivals and counts as selected under any
    // selectors.
    QVERIFY(archive.isSelected(archive.get(QStringLiteral("plain.png"))));
    QCOMPARE(archive.resolveUrl(variant), QUrl(QStringLiteral("https://h/+en")));

    // Only the chosen variant counts in the hash.
    const QString hash = archive.contentHash();
    // Changes size and MD5 of a variant that is not chosen and expects the same hash; the same
    // change to the chosen one has to alter it. The pointers de and en are used again afterwards,
    // so update() is relied on to change an existing entry in place.
    archive.update(de->path, de->type, de->url, 11, md5B, false);
    QCOMPARE(archive.contentHash(), hash);
    archive.update(en->path, en->type, en->url, 11, md5B, false);
    QVERIFY(archive.contentHash() != hash);

    // No listed suffix stored: the first variant in path order.
    archive.setSelectors({{QStringLiteral("lang"), {QStringLiteral("+fr")}}});
    QCOMPARE(archive.get(variant), de);
    QVERIFY(archive.isSelected(de));
    QVERIFY(!archive.isSelected(en));
    // Neither a placeholder with no stored variant nor a brace that is not closed finds anything:
    // get() returns null instead of some near match.
    QVERIFY(!archive.get(QStringLiteral("img/{other}")));
    QVERIFY(!archive.get(QStringLiteral("img/{lang")));
}

void TestXArchive::deviceSelectors()
{
    QTemporaryDir dir;
    const QString env = dir.filePath(QStringLiteral("layer.env"));
    // The uneven spaces are deliberate: " lang  size" has to split into two names without empty
    // ones between them. For size the key ending in .linux has to win over the general one, whose
    // value +never must not appear.
    QVERIFY(writeFile(env,
        "<environment><option key=\"asset.selectors\"> lang  size</option>"
        "<option key=\"asset.selector.lang\">+fr +de</option>"
        "<option key=\"asset.selector.size.linux\">+big  +small</option>"
        "<option key=\"asset.selector.size\">+never</option></environment>"));
    XEnvironment::loadVars(env);
    const QMap<QString, QStringList> expected{
        {QStringLiteral("lang"), {QStringLiteral("+fr"), QStringLiteral("+de")}},
        {QStringLiteral("size"), {QStringLiteral("+big"), QStringLiteral("+small")}}};
    QCOMPARE(XArchive::deviceSelectors(), expected);
}

// The change column names a branch in contentHash(); a name that matches none of them ends in the
// last branch, the rescan. The last two rows guard the opposite fault, a hash that changes
// although the content did not.
void TestXArchive::contentHash_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("differs");
    QTest::newRow("size updated") << QStringLiteral("size") << true;
    QTest::newRow("md5 updated") << QStringLiteral("md5") << true;
    QTest::newRow("merged") << QStringLiteral("merge") << true;
    QTest::newRow("new selectors") << QStringLiteral("selectors") << true;
    QTest::newRow("asset removed") << QStringLiteral("remove") << true;
    QTest::newRow("rescanned, unchanged") << QStringLiteral("rescan") << false;
    QTest::newRow("updated with the same values") << QStringLiteral("same") << false;
}

void TestXArchive::contentHash()
{
    QFETCH(QString, change);
    QFETCH(bool, differs);

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.txt")), "alpha"));
    // Two variants with different bytes. As no selector asks for +en at first, +de counts as the
    // first in path order; the selectors row then switches to +en, and the hash has to follow.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("{lang}+de")), "de"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("{lang}+en")), "en"));
    XArchive archive(m_policy.get(), QDir(dir.path()));
    QVERIFY(archive.scan(true));
    const QString before = archive.contentHash();
    QVERIFY(!before.isEmpty());
    XArchive::Asset *a = archive.get(QStringLiteral("a.txt"));

    if (change == QLatin1String("size"))
        archive.update(a->path, a->type, a->url, a->size + 1, a->md5, false);
    else if (change == QLatin1String("md5"))
        archive.update(a->path, a->type, a->url, a->size, md5B, false);
    else if (change == QLatin1String("merge")) {
        // The other archive needs an asset of its own, since merging an empty one is refused, as
        // merge() shows.
        auto other = QSharedPointer<XArchive>::create(m_policy.get(), QDir(dir.path()));
        other->update(
            QStringLiteral("b.txt"), QStringLiteral("text/plain"), QUrl(), 2, md5A, false);
        QVERIFY(archive.merge(QStringLiteral("pack"), other));
    } else if (change == QLatin1String("selectors"))
        archive.setSelectors({{QStringLiteral("lang"), {QStringLiteral("+en")}}});
    else if (change == QLatin1String("same"))
        archive.update(a->path, a->type, a->url, a->size, a->md5, true);
    else if (change == QLatin1String("remove"))
        archive.remove(QStringLiteral("a.txt"));
    else
        QVERIFY(archive.scan(true));

    QCOMPARE(archive.contentHash() != before, differs);
}

// Asks for the hash of an archive that was neither scanned nor loaded. It has to fill itself from
// the folder and leave an assets.xml behind, so this getter has effects on memory and disk.
void TestXArchive::contentHashOfEmptyArchive()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.txt")), "alpha"));
    XArchive archive(m_policy.get(), QDir(dir.path()));
    const QString hash = archive.contentHash();
    QCOMPARE(archive.assets().keys(), QStringList{QStringLiteral("a.txt")});
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("assets.xml"))));

    // By now assets.xml lies in the folder. The equal hash shows that the catalogue file does not
    // count as content and that the value does not depend on how the archive was filled.
    XArchive scanned(m_policy.get(), QDir(dir.path()));
    QVERIFY(scanned.scan(false));
    QCOMPARE(scanned.contentHash(), hash);
}

// A folder name has to work with and without its closing slash: "pack" and "pack/" both give
// pack/a.png, not packa.png or pack//a.png. The preview is a path too and gets the same prefix.
void TestXArchive::merge_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("preview");
    QTest::newRow("folder name") << QStringLiteral(
        "pack") << QStringList{QStringLiteral("pack/a.png"), QStringLiteral("pack/s/b.txt")}
                                 << QStringLiteral("pack/p.png");
    QTest::newRow("folder name with slash")
        << QStringLiteral("pack/")
        << QStringList{QStringLiteral("pack/a.png"), QStringLiteral("pack/s/b.txt")}
        << QStringLiteral("pack/p.png");
    QTest::newRow("no prefix") << QString()
                               << QStringList{QStringLiteral("a.png"), QStringLiteral("s/b.txt")}
                               << QStringLiteral("p.png");
}

void TestXArchive::merge()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, paths);
    QFETCH(QString, preview);

    QTemporaryDir dir;
    XArchive archive(m_policy.get(), QDir(dir.path()));
    // A null pointer and an archive without assets are both refused, and merge() reports this by
    // returning false.
    QVERIFY(!archive.merge(prefix, QSharedPointer<XArchive>()));
    auto other = QSharedPointer<XArchive>::create(m_policy.get(), QDir(dir.path()));
    QVERIFY(!archive.merge(prefix, other));

    // update() has no argument for the preview, so it is set through the pointer to the entry that
    // update() returns.
    other
        ->update(QStringLiteral("a.png"), QStringLiteral("image/png"),
            QUrl(QStringLiteral("https://h/a")), 4, md5A, false)
        ->preview
        = QStringLiteral("p.png");
    other->update(QStringLiteral("s/b.txt"), QStringLiteral("text/plain"),
        QUrl(QStringLiteral("https://h/b")), 5, md5B, false);
    QVERIFY(archive.merge(prefix, other));
    QCOMPARE(archive.assets().keys(), paths);
    const XArchive::Asset *a = archive.get(paths.at(0));
    QCOMPARE(a->path, paths.at(0));
    QCOMPARE(a->preview, preview);
    QCOMPARE(a->md5, md5A);
    // Only paths move under the prefix; the URL still names the place the content comes from.
    QCOMPARE(a->url, QUrl(QStringLiteral("https://h/a")));
    // An empty preview has to stay empty. Putting the prefix before it regardless would give
    // pack/, which names no picture.
    QCOMPARE(archive.get(paths.at(1))->preview, QString());
}

// Sets three answers for one path side by side: a full URL, a file on disk, and the text for QML.
// A remote asset has no local file, so that answer is empty. Text that is already a URL but no
// known asset is passed through for QML, while the other two treat it as a path below the folder.
void TestXArchive::resolvers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("localFile");
    QTest::addColumn<QString>("qml");

    // %1 stands for the archive's folder.
    QTest::newRow("relative asset URL")
        << QStringLiteral("rel.png") << QStringLiteral("file://%1/sub/rel.png")
        << QStringLiteral("%1/sub/rel.png") << QStringLiteral("sub/rel.png");
    QTest::newRow("local asset URL")
        << QStringLiteral("local.png") << QStringLiteral("file:///elsewhere/local.png")
        << QStringLiteral("/elsewhere/local.png") << QStringLiteral("file:///elsewhere/local.png");
    QTest::newRow("remote asset URL")
        << QStringLiteral("remote.png") << QStringLiteral("https://h/remote.png") << QString()
        << QStringLiteral("https://h/remote.png");
    QTest::newRow("variant") << QStringLiteral("{v}") << QStringLiteral("https://h/v-b")
                             << QString() << QStringLiteral("https://h/v-b");
    QTest::newRow("unknown path") << QStringLiteral("none.png")
                                  << QStringLiteral("file://%1/none.png")
                                  << QStringLiteral("%1/none.png")
                                  << QStringLiteral("file://%1/none.png");
    QTest::newRow("unknown URL text")
        << QStringLiteral("https://x/y.png") << QStringLiteral("file://%1/https://x/y.png")
        << QStringLiteral("%1/https://x/y.png") << QStringLiteral("https://x/y.png");
    QTest::newRow("empty") << QString() << QString() << QString() << QString();
}

void TestXArchive::resolvers()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    QFETCH(QString, localFile);
    QFETCH(QString, qml);

    QTemporaryDir dir;
    const QString folder = dir.path();
    XArchive archive(m_policy.get(), QDir(folder));
    archive.assetRef(QStringLiteral("rel.png"))->url = QUrl(QStringLiteral("sub/rel.png"));
    archive.assetRef(QStringLiteral("local.png"))->url
        = QUrl::fromLocalFile(QStringLiteral("/elsewhere/local.png"));
    archive.assetRef(QStringLiteral("remote.png"))->url
        = QUrl(QStringLiteral("https://h/remote.png"));
    // Stored under a and b, with the selectors below asking for +b, so the variant row fails if
    // the first in path order were taken.
    archive.assetRef(QStringLiteral("{v}+a"))->url = QUrl(QStringLiteral("https://h/v-a"));
    archive.assetRef(QStringLiteral("{v}+b"))->url = QUrl(QStringLiteral("https://h/v-b"));
    archive.setSelectors({{QStringLiteral("v"), {QStringLiteral("+b")}}});

    // QString::arg() logs a warning when the text has no marker, so it is called only for rows
    // that mention the folder.
    const auto fill = [&](const QString &text) {
        return text.contains(QLatin1String("%1")) ? text.arg(folder) : text;
    };
    QCOMPARE(archive.resolveUrl(path).toString(), fill(url));
    QCOMPARE(archive.resolveLocalFile(path), fill(localFile));
    QCOMPARE(archive.resolveQml(QJsonValue(path)), fill(qml));
}

void TestXArchive::jsonList()
{
    QTemporaryDir dir;
    XArchive archive(m_policy.get(), QDir(dir.path()));
    // The list uses names other than the XML attributes: download_url becomes the URL and
    // thumbnail the preview. The size is accepted as text, "1234", and as a number, 77, and the
    // duration is a number of milliseconds. The last object has no path and is passed over without
    // failing the load.
    const QJsonArray list{
        QJsonObject{{QStringLiteral("path"), QStringLiteral("a.png")},
            {QStringLiteral("download_url"), QStringLiteral("https://h/a.png?sig=1")},
            {QStringLiteral("type"), QStringLiteral("image/png")},
            {QStringLiteral("size"), QStringLiteral("1234")}, {QStringLiteral("md5"), md5A},
            {QStringLiteral("width"), 3}, {QStringLiteral("height"), 4},
            {QStringLiteral("duration"), 5000},
            {QStringLiteral("thumbnail"), QStringLiteral("t.png")}},
        QJsonObject{{QStringLiteral("path"), QStringLiteral("b.mp4")}, {QStringLiteral("size"), 77},
            {QStringLiteral("md5"), md5B}},
        QJsonObject{{QStringLiteral("size"), 3}}};
    QVERIFY(archive.load(list));
    QCOMPARE(
        archive.assets().keys(), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.mp4")}));
    const XArchive::Asset *a = archive.get(QStringLiteral("a.png"));
    QCOMPARE(a->size, 1234);
    QCOMPARE(a->md5, md5A);
    QCOMPARE(a->url, QUrl(QStringLiteral("https://h/a.png?sig=1")));
    QCOMPARE(QSize(a->width, a->height), QSize(3, 4));
    QCOMPARE(a->duration, 5000);
    QCOMPARE(a->preview, QStringLiteral("t.png"));
    const XArchive::Asset *b = archive.get(QStringLiteral("b.mp4"));
    QCOMPARE(b->size, 77);
    // Without a download_url the entry points at its own file in the archive's folder, as an XML
    // asset without a source does.
    QCOMPARE(b->url, QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.mp4"))));
}

// A row is one entry that is placed in a catalogue behind a harmless one. The second half holds
// unusual but valid entries, so that the check cannot be tightened without notice.
void TestXArchive::hostile_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("parent") << QString() << QStringLiteral("../x") << md5A << qint64(1) << false;
    QTest::newRow("absolute") << QString() << QStringLiteral("/etc/x") << md5A << qint64(1)
                              << false;
    QTest::newRow("dot segment") << QString() << QStringLiteral("a/./b") << md5A << qint64(1)
                                 << false;
    QTest::newRow("empty segment")
        << QString() << QStringLiteral("a//b") << md5A << qint64(1) << false;
    QTest::newRow("trailing slash")
        << QString() << QStringLiteral("a/") << md5A << qint64(1) << false;
    QTest::newRow("line feed") << QString() << QStringLiteral("a\nb") << md5A << qint64(1) << false;
    // Checked after the cut: pack/../x leaves ../x, which climbs out of the folder.
    QTest::newRow("parent once the prefix is cut")
        << QStringLiteral("pack/") << QStringLiteral("pack/../x") << md5A << qint64(1) << false;
    QTest::newRow("md5 naming a path")
        << QString() << QStringLiteral("a.png") << QStringLiteral("../../x") << qint64(1) << false;
    QTest::newRow("md5 of 31 digits")
        << QString() << QStringLiteral("a.png") << md5A.left(31) << qint64(1) << false;
    QTest::newRow("negative size")
        << QString() << QStringLiteral("a.png") << md5A << qint64(-1) << false;
    QTest::newRow("file scheme: an absolute file")
        << QString() << QStringLiteral("file:/etc/passwd") << md5A << qint64(1) << false;
    QTest::newRow("file scheme: relative to the working folder")
        << QString() << QStringLiteral("file:etc/x") << md5A << qint64(1) << false;
    QTest::newRow("scheme without a slash")
        << QString() << QStringLiteral("data:x.png") << md5A << qint64(1) << false;
    // 1 << 20 letters after the climbing part. The row is there for the log as much as for the
    // path: hostile() demands lines under 1000 characters.
    QTest::newRow("a 1 MiB path that climbs")
        << QString() << QString(QStringLiteral("../") + QString(1 << 20, u'a')) << md5A << qint64(1)
        << false;
    // As a whole the path would pass, since its colon comes after a slash as in dir/a:b.png. Once
    // pack/ is cut, file:/etc/passwd is left, which reads as a URL with a scheme; checking before
    // the cut would miss it.
    QTest::newRow("scheme once the prefix is cut")
        << QStringLiteral("pack/") << QStringLiteral("pack/file:/etc/passwd") << md5A << qint64(1)
        << false;

    // Two points are refused only as a whole segment, not as part of a name.
    QTest::newRow("two points in a name")
        << QString() << QStringLiteral("a..b.png") << md5A << qint64(1) << true;
    QTest::newRow("colon after the first slash")
        << QString() << QStringLiteral("dir/a:b.png") << md5A << qint64(1) << true;
    QTest::newRow("variant") << QString() << QStringLiteral("{lang}+en") << md5A << qint64(1)
                             << true;
    QTest::newRow("space, non-ASCII, backslash")
        << QString() << QStringLiteral("d\u00efr/with space\\x.png") << md5A << qint64(1) << true;
    QTest::newRow("upper-case md5")
        << QString() << QStringLiteral("a.png") << md5A.toUpper() << qint64(1) << true;
    QTest::newRow("no md5") << QString() << QStringLiteral("a.png") << QString() << qint64(0)
                            << true;
    QTest::newRow("empty path passed over") << QString() << QString() << md5A << qint64(1) << true;
}

void TestXArchive::hostile()
{
    QFETCH(QString, prefix);
    QFETCH(QString, path);
    QFETCH(QString, md5);
    QFETCH(qint64, size);
    QFETCH(bool, accepted);

    QTemporaryDir dir;
    // kept.png is in the archive before the load and has to be there after it in either case. For
    // a refused entry it is the only key left: the harmless good.png that came first must not stay
    // behind.
    QStringList expected{QStringLiteral("kept.png")};
    if (accepted) {
        expected << QStringLiteral("good.png");
        if (!path.isEmpty())
            expected << path.mid(prefix.size());
        // The keys come back in sorted order, so the expected list has to be sorted as well before
        // the two are compared.
        expected.sort();
    }

    for (const bool json : {false, true}) {
        // The list form of load() takes no prefix, so the rows with one run through XML only.
        if (json && !prefix.isEmpty())
            continue;
        XArchive archive(m_policy.get(), QDir(dir.path()));
        archive.update(
            QStringLiteral("kept.png"), QStringLiteral("image/png"), QUrl(), 1, md5B, false);
        LogCapture log;
        bool loaded = false;
        if (json) {
            const QJsonArray list{
                QJsonObject{{QStringLiteral("path"), QString(prefix + QStringLiteral("good.png"))},
                    {QStringLiteral("md5"), md5A}, {QStringLiteral("size"), 1}},
                QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("md5"), md5},
                    {QStringLiteral("size"), double(size)}}};
            loaded = archive.load(list);
        } else {
            QByteArray document;
            // Written with Qt's own writer because it escapes what an attribute cannot hold as it
            // is: a raw line feed would be read back as a space, and that row would no longer test
            // a line feed.
            QXmlStreamWriter xml(&document);
            xml.writeStartElement(QStringLiteral("assets"));
            xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
            xml.writeStartElement(QStringLiteral("asset"));
            xml.writeAttribute(QStringLiteral("path"), prefix + QStringLiteral("good.png"));
            xml.writeEndElement();
            xml.writeStartElement(QStringLiteral("asset"));
            xml.writeAttribute(QStringLiteral("path"), path);
            xml.writeAttribute(QStringLiteral("md5"), md5);
            xml.writeAttribute(QStringLiteral("size"), QString::number(size));
            xml.writeEndElement();
            xml.writeEndElement();
            loaded = loadCatalogue(archive, document, folderUrl(dir.path()), prefix);
        }
        QVERIFY2(loaded == accepted, json ? "json" : "xml");
        QCOMPARE(archive.assets().keys(), expected);
        // One bad entry gives one line, and an accepted document none, not even for an empty path
        // that is passed over.
        QCOMPARE(log.count(QStringLiteral("[FAIL]")), accepted ? 0 : 1);
        QVERIFY(longestLine(log.messages()) < 1000);
    }

    // Nothing enters through the other operations either.
    XArchive archive(m_policy.get(), QDir(dir.path()));
    const QString cut = path.mid(prefix.size());
    // Rows refused for their MD5 or size have an acceptable path and are left out here, as are
    // accepted ones; what remains are the paths that isSafePath() rejects.
    if (!cut.isEmpty() && !XArchive::isSafePath(cut)) {
        LogCapture log;
        QVERIFY(!archive.assetRef(cut));
        QVERIFY(!archive.update(cut, QString(), QUrl(), 1, md5A, false));
        // One line from assetRef() and one from update(), both of which returned null. The archive
        // is new, so it has to be empty afterwards: a refused path leaves no entry behind, not
        // even a blank one.
        QCOMPARE(log.count(QStringLiteral("[FAIL] unsafe asset path:")), 2);
        QVERIFY(longestLine(log.messages()) < 1000);
        QVERIFY(archive.assets().isEmpty());
    }
}

// Supplies a main() with a QCoreApplication, so the test runs without a display; reading images
// through QImageReader does not need a GUI application. The moc file is included below because the
// class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestXArchive)
#include "tst_xarchive.moc"
