// Digests, files, paths and names of XS.

#include "processtesting.h"
#include "xs.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// The independent oracle for MD5: coreutils' md5sum over the same bytes.
QByteArray md5sumOf(const QByteArray &data)
{
    // With "-" md5sum digests its standard input and prints 32 hex digits, then the name. Only the
    // digits are kept. If the program cannot start, the placeholder text is no digest, so the
    // comparing test fails with a readable reason.
    const ProcessTesting::Run run
        = ProcessTesting::run(QStringLiteral("md5sum"), {QStringLiteral("-")}, data);
    return run.started ? run.output.left(32) : QByteArray("md5sum missing");
}

// The independent oracle for CRC-32: gzip writes the CRC of its input in its trailer.
quint32 gzipCrcOf(const QByteArray &data)
{
    // Given no file name, gzip compresses standard input and -c sends the result to standard
    // output. Level 1 is enough because the CRC covers the input, not the compressed form.
    const ProcessTesting::Run run = ProcessTesting::run(
        QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-1")}, data);
    // The CRC-32 of no bytes is 0, so 0 here would let the "empty" rows pass without gzip. 1 makes
    // them fail.
    if (!run.started)
        return 1;
    const QByteArray gz = run.output;
    // The last 8 bytes are the CRC and then the input length, both little-endian. Bytes 26 39 F4
    // CB give 0xCBF43926. The cast to quint8 stops a byte such as 0xF4 from being sign-extended,
    // and quint32 keeps the shift by 24 out of the sign bit of an int.
    const QByteArray trailer = gz.right(8);
    return quint32(quint8(trailer[0])) | quint32(quint8(trailer[1])) << 8
        | quint32(quint8(trailer[2])) << 16 | quint32(quint8(trailer[3])) << 24;
}

// Pseudo-random test data that repeats from run to run. The fixed seed restarts the sequence on
// each call, so a shorter result is a prefix of a longer one, and a failing row can be reproduced.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

// Replaces the content of the file, whose folder must exist. It uses plain QFile rather than XS,
// so that the set-up of a test does not depend on the code under test.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Reads back through plain QFile, independent of XS. The marker text keeps an absent file apart
// from an empty one, which gives an empty array.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A buffer that raises the cancel flag after it has served `reads` reads.
class CancellingBuffer : public QBuffer
{
public:
    // The flag is held by reference and must outlive the buffer. The data is set before opening,
    // because QBuffer refuses setData() while it is open.
    CancellingBuffer(const QByteArray &data, std::atomic<bool> &cancel, int reads)
        : m_cancel(cancel), m_reads(reads)
    {
        setData(data);
        open(QIODevice::ReadOnly);
    }
    int readCount = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // The flag goes up before the data is handed over, but the read that raises it still
        // succeeds. With 3 reads, the third returns its bytes and the caller finds the flag set
        // only when it next looks.
        if (++readCount >= m_reads)
            m_cancel = true;
        return QBuffer::readData(data, maxSize);
    }

private:
    std::atomic<bool> &m_cancel;
    int m_reads;
};

// A device whose reads fail.
class FailingDevice : public QIODevice
{
public:
    // The device must be open, or QIODevice would reject the read itself and readData() would not
    // be reached.
    FailingDevice() { open(QIODevice::ReadOnly); }
    // A sequential device has no total size or position to rely on, so the digest cannot tell
    // beforehand how much there is to read.
    bool isSequential() const override { return true; }
    // Claims more to come, as a broken pipe does until the read fails.
    bool atEnd() const override { return false; }

protected:
    // -1 is how a QIODevice reports an error, as opposed to 0 for no data at the moment.
    qint64 readData(char *, qint64) override { return -1; }
    // QIODevice declares this pure virtual, so it has to exist even though the device is opened
    // for reading only.
    qint64 writeData(const char *, qint64) override { return -1; }
};

} // namespace

// Qt Test runs the private slots as test functions in the order of declaration. A slot ending in
// _data fills the table for its namesake, which then runs once per row. A failing QVERIFY or
// QCOMPARE returns from the function at once, so clean-up has to come before it or sit in a scope
// guard.
class TestXUtilsFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void md5_data();
    void md5();
    void crc32_data();
    void crc32();
    void crc32Continues();
    void hmac_data();
    void hmac();
    void streamDigests_data();
    void streamDigests();
    void streamDigestCancel();
    void streamDigestReadFailure();
    void fileDigestsRefuseWhatIsNoRegularFile_data();
    void fileDigestsRefuseWhatIsNoRegularFile();
    void fileDigests_data();
    void fileDigests();
    void fileDigestMissing();
    void loadStream();
    void copyStream_data();
    void copyStream();
    void copyStreamWriteFails();
    void saveData();
    void saveDataRefused();
    void saveStreamKeepsFormerContent();
    void jsonFiles();
    void makePathRelative();
    void makePathRefused();
    void renamePath();
    void renamePathFallback_data();
    void renamePathFallback();
    void renamePathFails();
    void makeUuid();
    void makeName_data();
    void makeName();
    void makeUniqueName();
    void makeUniqueNameThreads();

private:
    // One folder serves the whole run and is removed with the test object. Files stay in it from
    // test to test, so the tests use different names in it. Tests that need a fresh folder for
    // each row make their own.
    QTemporaryDir m_dir;
};

void TestXUtilsFiles::md5_data()
{
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("abc") << QByteArray("abc");
    QTest::newRow("UTF-8 text") << QStringLiteral("gr\u00fc\u00df \u4e2d").toUtf8();
    QTest::newRow("one chunk and a bit") << randomBytes(8193);
    // The explicit length is needed: without it the array would end at the first zero byte and
    // hold just "a".
    QTest::newRow("with zero bytes") << QByteArray("a\0b\0c", 5);
}

void TestXUtilsFiles::md5()
{
    QFETCH(QByteArray, data);
    const QByteArray expected = md5sumOf(data);
    QCOMPARE(XS::md5(data), expected);
    QCOMPARE(XS::md5(data.constData(), int(data.size())), expected);
    // The plain pointer overload finds its end at the first zero byte, so it can only agree on
    // data without one. The test also keeps out the random row, where about 32 zero bytes are to
    // be expected in 8193; its bytes are not valid UTF-8 and would not survive the trip through
    // QString.
    if (!data.contains('\0')) {
        QCOMPARE(XS::md5(data.constData()), expected);
        QCOMPARE(XS::md5(QString::fromUtf8(data)), expected);
    }
}

void TestXUtilsFiles::crc32_data()
{
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("check value") << QByteArray("123456789");
    QTest::newRow("UTF-8 text") << QStringLiteral("gr\u00fc\u00df").toUtf8();
    QTest::newRow("random") << randomBytes(100000);
}

void TestXUtilsFiles::crc32()
{
    QFETCH(QByteArray, data);
    // The same value is expected from each overload; the QString one has to digest the UTF-8 form
    // of the text.
    const quint32 expected = gzipCrcOf(data);
    QCOMPARE(XS::crc32(data), expected);
    QCOMPARE(XS::crc32(data.constData(), int(data.size())), expected);
    if (!data.contains('\0')) {
        QCOMPARE(XS::crc32(data.constData()), expected);
        QCOMPARE(XS::crc32(QString::fromUtf8(data)), expected);
    }
}

// The optional last argument is the finished CRC of the data before, so a CRC can be built piece
// by piece: the CRC of "1234" carried into "56789" equals that of "123456789".
void TestXUtilsFiles::crc32Continues()
{
    QCOMPARE(XS::crc32(QByteArray("123456789")), 0xCBF43926u);
    const quint32 first = XS::crc32(QByteArray("1234"));
    QCOMPARE(XS::crc32(QByteArray("56789"), first), 0xCBF43926u);
    // The length of 5 stops before "xyz", and the former CRC follows it as third argument.
    QCOMPARE(XS::crc32("56789xyz", 5, first), 0xCBF43926u);
    // Adding no bytes must hand the former CRC back unchanged.
    QCOMPARE(XS::crc32(QByteArray(), 0x12345678u), 0x12345678u);
}

void TestXUtilsFiles::hmac_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("sha1Hex");
    QTest::addColumn<QByteArray>("sha256Hex");

    // RFC 2202 (SHA-1) and RFC 4231 (SHA-256), test cases 1 and 2.
    QTest::newRow("case 1")
        << QByteArray(20, '\x0b') << QByteArray("Hi There")
        << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00")
        << QByteArray("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::newRow("case 2")
        << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
        << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79")
        << QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

void TestXUtilsFiles::hmac()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, sha1Hex);
    QFETCH(QByteArray, sha256Hex);
    // The published digests are in hex while XS returns Base64, so the expected values are
    // converted first.
    const QByteArray sha1 = QByteArray::fromHex(sha1Hex).toBase64();
    const QByteArray sha256 = QByteArray::fromHex(sha256Hex).toBase64();

    QCOMPARE(XS::hmacSha1(message, key), sha1);
    // Keys and messages in the table are ASCII without zero bytes, so the pointer and QString
    // overloads see the same bytes as the QByteArray one. The message comes first, then the key.
    QCOMPARE(XS::hmacSha1(message.constData(), key.constData()), sha1);
    QCOMPARE(XS::hmacSha1(QString::fromLatin1(message), QString::fromLatin1(key)), sha1);
    QCOMPARE(XS::hmacSha256(message, key), sha256);
    QCOMPARE(XS::hmacSha256(message.constData(), key.constData()), sha256);
    QCOMPARE(XS::hmacSha256(QString::fromLatin1(message), QString::fromLatin1(key)), sha256);
    // fromHex() skips characters that are no hex digits, so a damaged constant would only come out
    // shorter. The lengths guard against that: 20 bytes make 28 Base64 characters and 32 bytes
    // make 44, padding included.
    QCOMPARE(sha1.size(), 28);
    QCOMPARE(sha256.size(), 44);

    // With a length, the message stops there.
    const QByteArray longer = message + "tail";
    QCOMPARE(XS::hmacSha256(longer.constData(), key.constData(), int(message.size())), sha256);
}

// A size of 0 asks for everything up to the end of the device, any other for that many bytes.
// 16384 is exactly two blocks of 8192, where a loop could stop one block early or late; 12345 ends
// inside a block.
void TestXUtilsFiles::streamDigests_data()
{
    QTest::addColumn<qsizetype>("total");
    QTest::addColumn<qint64>("size");

    QTest::newRow("whole, size 0") << qsizetype(50000) << qint64(0);
    QTest::newRow("prefix") << qsizetype(50000) << qint64(12345);
    QTest::newRow("exact chunks") << qsizetype(16384) << qint64(16384);
    QTest::newRow("empty device") << qsizetype(0) << qint64(0);
}

void TestXUtilsFiles::streamDigests()
{
    QFETCH(qsizetype, total);
    QFETCH(qint64, size);
    const QByteArray data = randomBytes(total);
    const QByteArray part = size == 0 ? data : data.left(size);
    std::atomic<bool> cancel{false};

    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QList<double> reports;
    QCOMPARE(XS::md5OfStream(&buffer, size, cancel, [&](double p) { reports.append(p); }),
        md5sumOf(part));
    // Small streams report only the end.
    QCOMPARE(reports, QList<double>{1.0});
    // The device must stand right behind the digested part. For the "prefix" row that is 12345, so
    // nothing was read ahead of what was asked for.
    QCOMPARE(buffer.pos(), qint64(part.size()));

    // The digests start at the current position, and the MD5 pass has moved it. Without the rewind
    // the CRC would cover other bytes, or none. The CRC call also shows that an empty callback is
    // accepted.
    buffer.seek(0);
    QCOMPARE(XS::crc32OfStream(&buffer, size, cancel, {}), gzipCrcOf(part));
}

void TestXUtilsFiles::streamDigestCancel()
{
    const QByteArray data = randomBytes(100000);

    std::atomic<bool> preset{true};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // With the flag set beforehand both digests return their failure values, and the position
    // checked below shows that nothing was read.
    QCOMPARE(XS::md5OfStream(&buffer, 0, preset, {}), QByteArray());
    QCOMPARE(XS::crc32OfStream(&buffer, 0, preset, {}), 0u);
    QCOMPARE(buffer.pos(), qint64(0));

    // Raised during the third read: the digest stops before a fourth.
    std::atomic<bool> cancel{false};
    // The data has to need more than three reads for this to prove anything. 100000 bytes do so
    // with any chunk up to 33333 bytes, as three of those make 99999.
    CancellingBuffer cancelling(data, cancel, 3);
    QCOMPARE(XS::md5OfStream(&cancelling, 0, cancel, {}), QByteArray());
    QCOMPARE(cancelling.readCount, 3);
}

void TestXUtilsFiles::streamDigestReadFailure()
{
    std::atomic<bool> cancel{false};
    FailingDevice device;
    // A failed read must give an empty array, not the digest of the bytes read so far. A null
    // device is answered in the same way.
    QCOMPARE(XS::md5OfStream(&device, 0, cancel, {}), QByteArray());
    QCOMPARE(XS::crc32OfStream(&device, 0, cancel, {}), 0u);
    QCOMPARE(XS::md5OfStream(nullptr, 0, cancel, {}), QByteArray());
}

void TestXUtilsFiles::fileDigests_data()
{
    QTest::addColumn<qsizetype>("size");

    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("one byte") << qsizetype(1);
    // 24653 bytes: three full blocks of 8192 and a rest of 77.
    QTest::newRow("odd size over chunks") << qsizetype(3 * 8192 + 77);
}

void TestXUtilsFiles::fileDigests()
{
    QFETCH(qsizetype, size);
    const QByteArray data = randomBytes(size);
    const QString path = m_dir.filePath(QStringLiteral("digest.bin"));
    QVERIFY(writeFile(path, data));

    const QByteArray md5 = md5sumOf(data);
    const quint32 crc = gzipCrcOf(data);
    std::atomic<bool> cancel{false};
    QList<double> reports;
    const auto progress = [&](double p) { reports.append(p); };

    QCOMPARE(XS::md5OfFile(path), md5);
    QCOMPARE(XS::md5OfFile(path, cancel, progress), md5);
    // The list is not cleared between the calls. The overload without a callback adds nothing, so
    // one entry stands here, and the CRC call below brings the second. The empty file reports its
    // end as well.
    QCOMPARE(reports, QList<double>{1.0});
    QCOMPARE(XS::crc32OfFile(path), crc);
    QCOMPARE(XS::crc32OfFile(path, cancel, progress), crc);
    QCOMPARE(reports, (QList<double>{1.0, 1.0}));
}

void TestXUtilsFiles::fileDigestsRefuseWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");

    // A FIFO would block for ever, a device never end.
    QTest::newRow("a FIFO") << QStringLiteral("fifo");
    QTest::newRow("a symbolic link to a FIFO") << QStringLiteral("link");
    QTest::newRow("a device without end") << QStringLiteral("device");
}

void TestXUtilsFiles::fileDigestsRefuseWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    // Each row needs its own folder, as mkfifo() fails if the name is already taken by an earlier
    // row.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = QStringLiteral("/dev/zero");
    if (kind != QLatin1String("device")) {
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // Nobody opens the FIFO for writing, so a plain open for reading would hang the test here.
        // The refusal has to come from the file's type.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        path = fifo;
        if (kind == QLatin1String("link")) {
            path = dir.filePath(QStringLiteral("link"));
            // The link row checks that the type is taken from the target: the link leads to the
            // same FIFO and has to be refused too.
            QVERIFY(QFile::link(fifo, path));
        }
    }
    std::atomic<bool> cancel{false};
    QCOMPARE(XS::md5OfFile(path), QByteArray());
    QCOMPARE(XS::md5OfFile(path, cancel, {}), QByteArray());
    QCOMPARE(XS::crc32OfFile(path), 0u);
    QCOMPARE(XS::crc32OfFile(path, cancel, {}), 0u);
}

void TestXUtilsFiles::fileDigestMissing()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.bin"));
    std::atomic<bool> cancel{false};
    QCOMPARE(XS::md5OfFile(missing), QByteArray());
    QCOMPARE(XS::md5OfFile(missing, cancel, {}), QByteArray());
    QCOMPARE(XS::crc32OfFile(missing), 0u);
    QCOMPARE(XS::crc32OfFile(missing, cancel, {}), 0u);
    // A folder opens but cannot be read.
    QCOMPARE(XS::md5OfFile(m_dir.path()), QByteArray());
    QCOMPARE(XS::crc32OfFile(m_dir.path()), 0u);
}

// Each call goes on where the last one stopped: 4 takes "0123", -1 takes the remaining "456789",
// and at the end of the stream the result is empty.
void TestXUtilsFiles::loadStream()
{
    QBuffer buffer;
    buffer.setData(QByteArray("0123456789"));
    buffer.open(QIODevice::ReadOnly);
    QCOMPARE(XS::loadStream(&buffer, 4), QByteArray("0123"));
    QCOMPARE(XS::loadStream(&buffer, -1), QByteArray("456789"));
    QCOMPARE(XS::loadStream(&buffer, 4), QByteArray());
}

// Here 0 means no bytes at all, unlike in the stream digests, and -1 means up to the end. If the
// source runs out early the result is false, yet the bytes that were there have been copied: 5 of
// the 10 asked for.
void TestXUtilsFiles::copyStream_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("result");
    QTest::addColumn<qint64>("copied");

    const QByteArray big = randomBytes(10000);
    QTest::newRow("size 0 touches nothing") << QByteArray("abc") << qint64(0) << true << qint64(0);
    QTest::newRow("source shorter than size")
        << QByteArray("12345") << qint64(10) << false << qint64(5);
    QTest::newRow("to the end") << big << qint64(-1) << true << qint64(10000);
    QTest::newRow("prefix over chunks") << big << qint64(9000) << true << qint64(9000);
    QTest::newRow("empty source, to the end") << QByteArray() << qint64(-1) << true << qint64(0);
}

void TestXUtilsFiles::copyStream()
{
    QFETCH(QByteArray, source);
    QFETCH(qint64, size);
    QFETCH(bool, result);
    QFETCH(qint64, copied);

    QBuffer in;
    in.setData(source);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QCOMPARE(XS::copyStream(&in, &out, size), result);
    // Checked for the failing row too: the output holds what was copied, and the input has moved
    // on by exactly that much.
    QCOMPARE(out.data(), source.left(copied));
    QCOMPARE(in.pos(), copied);
}

void TestXUtilsFiles::copyStreamWriteFails()
{
    QBuffer in;
    in.setData(QByteArray("abc"));
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::ReadOnly);
    // The message must be announced before the call that causes it. Qt Test fails the test if an
    // announced message does not come, so this also proves that the write was attempted.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!XS::copyStream(&in, &out, -1));
    QVERIFY(!XS::copyStream(&in, nullptr, 3));
}

void TestXUtilsFiles::saveData()
{
    // Neither folder exists yet, so saving has to make both. The leading dot makes the file
    // hidden, which is why the listing below asks for hidden files; it would show a hidden
    // leftover as well.
    const QString path = m_dir.filePath(QStringLiteral("new/deeper/.state"));
    QVERIFY(XS::saveData(path, "first"));
    QCOMPARE(readFile(path), QByteArray("first"));
    QVERIFY(XS::saveData(path, "second"));
    QCOMPARE(readFile(path), QByteArray("second"));
    QCOMPARE(XS::loadData(path), QByteArray("second"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(m_dir.filePath(QStringLiteral("new/deeper")))
                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral(".state")});

    QCOMPARE(XS::loadData(m_dir.filePath(QStringLiteral("missing"))), QByteArray());

    QBuffer source;
    source.setData(QByteArray("streamed content"));
    source.open(QIODevice::ReadOnly);
    const QString streamed = m_dir.filePath(QStringLiteral("other/streamed.txt"));
    // The size limits what is saved: the first 8 bytes of "streamed content" are "streamed".
    QVERIFY(XS::saveStream(streamed, &source, 8));
    QCOMPARE(readFile(streamed), QByteArray("streamed"));
}

void TestXUtilsFiles::saveDataRefused()
{
    // A path under a regular file cannot be made, even by root.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    QVERIFY(writeFile(blocker, "x"));
    const QString path = blocker + QStringLiteral("/sub/file.txt");
    // Two warnings are expected, one for the folder and one for the file, and the test fails if
    // either stays away.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FAIL\\] can't make path:")));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("^\\[FAIL\\] can't write to file: \".*/blocker/sub/file.txt\" error:")));
    QVERIFY(!XS::saveData(path, "data"));
    QCOMPARE(readFile(blocker), QByteArray("x"));
}

void TestXUtilsFiles::saveStreamKeepsFormerContent()
{
    const QString path = m_dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(XS::saveData(path, "former content"));

    QBuffer source;
    source.setData(QByteArray("short"));
    source.open(QIODevice::ReadOnly);
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^\\[FAIL\\] can't copy stream: \".*kept.txt\" error:")));
    // The source has 5 bytes where 100 are asked for, so the copy fails after it has begun. The
    // target must still hold its former text, which rules out writing straight into it.
    QVERIFY(!XS::saveStream(path, &source, 100));
    QCOMPARE(readFile(path), QByteArray("former content"));
}

void TestXUtilsFiles::jsonFiles()
{
    // A missing file and an empty one both load as Null, while a file that cannot be parsed gives
    // Undefined and a warning. Callers can thus tell "nothing stored" from "damaged".
    QCOMPARE(XS::loadJsonValue(m_dir.filePath(QStringLiteral("none.json"))),
        QJsonValue(QJsonValue::Null));

    const QString empty = m_dir.filePath(QStringLiteral("empty.json"));
    QVERIFY(writeFile(empty, QByteArray()));
    QCOMPARE(XS::loadJsonValue(empty), QJsonValue(QJsonValue::Null));

    const QString oops = m_dir.filePath(QStringLiteral("oops.json"));
    QVERIFY(writeFile(oops, "oops"));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FAIL\\] json value parse error:")));
    QCOMPARE(XS::loadJsonValue(oops), QJsonValue(QJsonValue::Undefined));

    const QJsonObject object{{QStringLiteral("name"), QStringLiteral("x")},
        {QStringLiteral("list"), QJsonArray{1, true}}};
    const QString saved = m_dir.filePath(QStringLiteral("json/saved.json"));
    QVERIFY(XS::saveJsonValue(saved, object));
    // The line break shows that the indented form is written, as the compact form of this object
    // would have none.
    QVERIFY(readFile(saved).contains('\n'));
    QCOMPARE(XS::loadJsonValue(saved), QJsonValue(object));
    // A bare string is accepted as root value too, not just an object or an array, and it replaces
    // the object saved before.
    QVERIFY(XS::saveJsonValue(saved, QJsonValue(QStringLiteral("text"))));
    QCOMPARE(XS::loadJsonValue(saved), QJsonValue(QStringLiteral("text")));
}

void TestXUtilsFiles::makePathRelative()
{
    // A relative path is made under the current folder, not under the root.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // The result is only stored here. The current folder belongs to the whole process, and a
    // QVERIFY that failed at this point would return before it is set back.
    const bool made = XS::makePath(QStringLiteral("rel/a/b"));
    QDir::setCurrent(before);
    QVERIFY(made);
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("rel/a/b"))).isDir());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/rel")));

    QVERIFY(XS::makePath(m_dir.filePath(QStringLiteral("abs/.hidden"))));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("abs/.hidden"))).isDir());
    // A folder that already exists counts as success.
    QVERIFY(XS::makePath(m_dir.filePath(QStringLiteral("abs"))));
}

void TestXUtilsFiles::makePathRefused()
{
    const QString blocker = m_dir.filePath(QStringLiteral("file-not-folder"));
    QVERIFY(writeFile(blocker, "x"));
    const QString path = blocker + QStringLiteral("/sub");
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("^\\[FAIL\\] can't make path: \".*/file-not-folder/sub\"$")));
    // The delay is in milliseconds and outlives this test, so a shorter one is set to save time.
    // The guard puts 500 back even if a check below returns early.
    XS::setMakePathRetryDelay(100);
    const auto restore = qScopeGuard([] { XS::setMakePathRetryDelay(500); });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!XS::makePath(path));
    // Three attempts, each followed by the pause.
    QVERIFY(timer.elapsed() >= 300);
}

void TestXUtilsFiles::renamePath()
{
    const QString a = m_dir.filePath(QStringLiteral("a.tmp"));
    const QString b = m_dir.filePath(QStringLiteral("a.bin"));
    QVERIFY(writeFile(a, "new"));
    QVERIFY(writeFile(b, "old"));
    // Renaming a file to itself must succeed and leave it alone; the next call still needs it. The
    // return value is the path where the file ended up.
    QCOMPARE(XS::renamePath(a, a), a);
    // An existing target file is replaced: "old" gives way to "new", and the source name is gone
    // afterwards.
    QCOMPARE(XS::renamePath(a, b), b);
    QCOMPARE(readFile(b), QByteArray("new"));
    QVERIFY(!QFile::exists(a));
}

void TestXUtilsFiles::renamePathFallback_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("pattern");

    // The number goes between base name and extension. The pattern wants two to five digits ending
    // in 1, so d/a-421.bin fits and d/a-1.bin does not.
    QTest::newRow("extension") << QStringLiteral("d/a.bin")
                               << QStringLiteral("d/a-\\d{1,4}1\\.bin");
    QTest::newRow("no dot") << QStringLiteral("d/plain") << QStringLiteral("d/plain-\\d{1,4}1");
    // Only a dot in the file name starts an extension. Taking the last dot of the whole path would
    // yield something like v1-421.2/file, in a folder that does not exist.
    QTest::newRow("dot only in a folder")
        << QStringLiteral("v1.2/file") << QStringLiteral("v1\\.2/file-\\d{1,4}1");
}

void TestXUtilsFiles::renamePathFallback()
{
    QFETCH(QString, target);
    QFETCH(QString, pattern);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.tmp"));
    QVERIFY(writeFile(source, "payload"));
    // A folder with content at the target cannot be removed: the file goes beside it.
    const QString targetPath = dir.filePath(target);
    // This makes the parent folder as well as the target, and gives the target a subfolder so that
    // it is not empty.
    QVERIFY(XS::makePath(targetPath + QStringLiteral("/inner")));

    const QString result = XS::renamePath(source, targetPath);
    // The pattern is anchored to match the whole path, and the folder's own path is escaped
    // because it may hold characters with a meaning in a regular expression. On failure the actual
    // path is printed.
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(
                               QRegularExpression::escape(dir.path() + QLatin1Char('/')) + pattern))
            .match(result)
            .hasMatch(),
        qPrintable(result));
    QCOMPARE(readFile(result), QByteArray("payload"));
    // The folder that was in the way must be left standing.
    QVERIFY(QFileInfo(targetPath).isDir());
}

void TestXUtilsFiles::renamePathFails()
{
    const QString source = m_dir.filePath(QStringLiteral("no-such-source"));
    const QString target = m_dir.filePath(QStringLiteral("target.bin"));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral(
            "^\\[FAIL\\] can't rename file \".*no-such-source\" -> \".*target.bin\"$")));
    // Failure shows as an empty path. The warning announced above has to name both source and
    // target.
    QCOMPARE(XS::renamePath(source, target), QString());
}

void TestXUtilsFiles::makeUuid()
{
    // Upper-case hex digits in groups of 8, 4, 4, 4 and 12, without the braces that QUuid writes
    // by default.
    const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = XS::makeUuid();
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    QVERIFY(XS::makeUuid() != first);
}

void TestXUtilsFiles::makeName_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");

    // Worked by hand from the digit passes: base 52 first, then base 62.
    QTest::newRow("no bytes") << QByteArray() << QString();
    // A is the zero digit of the first pass. Base 52 has letters only, so a name made from at
    // least one byte starts with a letter; digits can appear from the second character on.
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << QStringLiteral("A");
    QTest::newRow("01 02") << QByteArray("\x01\x02", 2) << QStringLiteral("B9");
    QTest::newRow("ff ff") << QByteArray("\xff\xff", 2) << QStringLiteral("vo");
}

void TestXUtilsFiles::makeName()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    QCOMPARE(XS::makeName(data), name);
}

void TestXUtilsFiles::makeUniqueName()
{
    // The short form has 9 characters and the long one 21, both starting with a letter. Without an
    // argument the long form is made.
    const QRegularExpression form9(QStringLiteral("^[A-Za-z][0-9A-Za-z]{8}$"));
    const QString first = XS::makeUniqueName(false);
    const QString second = XS::makeUniqueName(false);
    QVERIFY2(form9.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(form9.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);

    const QRegularExpression form21(QStringLiteral("^[A-Za-z][0-9A-Za-z]{20}$"));
    QVERIFY(form21.match(XS::makeUniqueName(true)).hasMatch());
    QVERIFY(form21.match(XS::makeUniqueName()).hasMatch());

    // 7 bytes give a name as long as the short form, and 16 bytes one as long as the long form.
    QCOMPARE(XS::makeName(randomBytes(7)).size(), 9);
    QCOMPARE(XS::makeName(randomBytes(16)).size(), 21);
    // The same bytes always give the same name.
    QCOMPARE(XS::makeName(QByteArray("content hash")), XS::makeName(QByteArray("content hash")));
}

void TestXUtilsFiles::makeUniqueNameThreads()
{
    constexpr int Threads = 8;
    constexpr int PerThread = 2000;
    // The vector gets its full size before any thread starts. Each thread appends only to its own
    // list and the vector does not move, so the lists need no lock and the only thing shared is
    // makeUniqueName() itself.
    std::vector<QStringList> names(Threads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back(QThread::create([&names, t] {
            for (int i = 0; i < PerThread; ++i)
                names[t].append(XS::makeUniqueName(false));
        }));
        threads.back()->start();
    }
    QSet<QString> all;
    for (int t = 0; t < Threads; ++t) {
        // A list may be read only after its thread has finished, so the wait comes first, with 10
        // seconds for each thread.
        QVERIFY(threads[t]->wait(10000));
        for (const QString &name : names[t])
            all.insert(name);
    }
    // The set drops duplicates, so a single name given out twice, within a thread or across two,
    // leaves fewer than 8 * 2000 = 16000 entries.
    QCOMPARE(all.size(), Threads * PerThread);
}

// Generates a main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestXUtilsFiles)

#include "tst_xs_files.moc"
