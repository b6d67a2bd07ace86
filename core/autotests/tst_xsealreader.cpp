// XSealReader: header checks, tampered files, and the error state of a damaged payload.

#include "ciphertesting.h"
#include "xsealreader.h"
#include "xsealwriter.h"

#include <QBuffer>
#include <QDataStream>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace CipherTesting;

namespace {

// Seals in memory. The writer must be closed before the buffer is read, since the padded last
// block can be written only once the content is known to be complete.
QByteArray seal(const QByteArray &content, const QString &token)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XSealWriter writer(&buffer, token);
    writer.write(content);
    writer.close();
    return buffer.data();
}

QByteArray flipped(QByteArray data, qsizetype at)
{
    // XOR with a nonzero value changes the byte whatever it was. The array is taken by value, so
    // the shared fixture keeps its bytes; the index must lie inside it.
    data[at] = char(data.at(at) ^ 0x21);
    return data;
}

// A source whose data arrives in pieces: reads see only what was fed so far; once everything
// was fed it ends, or with `failAtEnd` its next read fails.
class TrickleDevice : public QIODevice
{
public:
    TrickleDevice(const QByteArray &data, bool failAtEnd) : m_data(data), m_failAtEnd(failAtEnd)
    {
        // Unbuffered keeps QIODevice from reading ahead, so m_offset tells exactly what the reader
        // has taken and bytesAvailable() needs no buffered bytes added.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Clamped to the data: feeding 1028 bytes to a source of 532 makes 532 available.
    void feed(qsizetype size) { m_fed = qMin(m_fed + size, m_data.size()); }
    bool isSequential() const override { return true; }
    // With failAtEnd the end is never reported, so the reader has to make the read that fails.
    bool atEnd() const override { return !m_failAtEnd && m_offset >= m_data.size(); }
    qint64 bytesAvailable() const override { return m_fed - m_offset; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_offset >= m_data.size())
            return m_failAtEnd ? -1 : 0;
        // Gives 0 when all fed bytes are taken but more will come. The reader must tell this from
        // the end by atEnd(), as read() returns 0 in both cases.
        const qint64 n = qMin(maxSize, qint64(m_fed - m_offset));
        memcpy(data, m_data.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    // The order 0 <= m_offset <= m_fed <= m_data.size() holds throughout: feed() raises m_fed up
    // to the size, and readData() moves m_offset no further than m_fed.
    qsizetype m_fed = 0;
    qsizetype m_offset = 0;
    bool m_failAtEnd;
};

} // namespace

// Seals one content privately and publicly, then reads the results whole, cut, altered or in
// pieces. Header faults show in the constructor, payload faults during reading, so the tests check
// isValid() at both points.
class TestXSealReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tamperedHeader_data();
    void tamperedHeader();
    void damagedPayload_data();
    void damagedPayload();
    void readPatterns_data();
    void readPatterns();
    void publicSealIgnoresToken();
    void trickleSource();
    void failingSource();
    void dataStreamOnTop();
    void endAndAvailability();
    void readerOwnsFileByPath();
    void missingFile();
    void staticIsPrivate_data();
    void staticIsPrivate();

private:
    QTemporaryDir m_dir;
    QByteArray m_content;
    // Built once and shared. Tests cut or alter copies, or open these through a read-only QBuffer,
    // so the order of tests does not matter.
    QByteArray m_private;
    QByteArray m_public;
};

void TestXSealReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_content = randomBytes(1000, 1);
    m_private = seal(m_content, QStringLiteral("token"));
    m_public = seal(m_content, QString());
    // A 4-byte prefix, a 16-byte header block and the payload, where 1000 bytes are padded to 63
    // blocks of 16, which is 1008.
    QCOMPARE(m_private.size(), 4 + 16 + 1008);
    // A public seal has a 256-byte key part between the prefix and the header block.
    QCOMPARE(m_public.size(), 4 + 256 + 16 + 1008);
}

void TestXSealReader::tamperedHeader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("message");
    // What isPrivate() must say after the refusal: true once a valid prefix without a key part was
    // read.
    QTest::addColumn<bool>("isPrivate");

    const QString token = QStringLiteral("token");
    QTest::newRow("empty file") << QByteArray() << token
                                << QStringLiteral("^\\[FAIL\\] invalid seal file$") << false;
    QTest::newRow("3-byte file") << m_private.left(3) << token
                                 << QStringLiteral("^\\[FAIL\\] invalid seal file$") << false;
    QTest::newRow("version 2") << QByteArray::fromHex("0002") + m_private.mid(2) << token
                               << QStringLiteral("^\\[FAIL\\] seal file version not supported: 2$")
                               << false;
    // Shows the byte order: read as little-endian, these bytes would be version 1 and pass.
    QTest::newRow("version 0x0100")
        << QByteArray::fromHex("0100") + m_private.mid(2) << token
        << QStringLiteral("^\\[FAIL\\] seal file version not supported: 256$") << false;
    // The prefix announces 256 bytes of key part, but 200 are there.
    QTest::newRow("truncated key part")
        << m_public.left(4 + 200) << QString() << QStringLiteral("^\\[FAIL\\] invalid seal file$")
        << false;
    // The altered key part may fail to decipher or may yield a wrong key, which then shows at the
    // header block, so either message is accepted.
    QTest::newRow("damaged key part")
        << flipped(m_public, 4 + 100) << QString()
        << QStringLiteral("^\\[FAIL\\] invalid seal (file cipher|header block)$") << false;
    // The prefix now announces 0x0080 = 128 bytes. Dropping the first 128 of the key part makes
    // the rest fit that length, so the refusal is about the length and not about a truncated file.
    QTest::newRow("key part of another length")
        << QByteArray::fromHex("00010080") + m_public.mid(4 + 128) << QString()
        << QStringLiteral("^\\[FAIL\\] invalid seal file cipher$") << false;
    QTest::newRow("truncated header block")
        << m_private.left(4 + 10) << token << QStringLiteral("^\\[FAIL\\] invalid seal file$")
        << true;
    QTest::newRow("damaged header block")
        << flipped(m_private, 4 + 3) << token
        << QStringLiteral("^\\[FAIL\\] invalid seal header block$") << true;
    // The reader still reports the file as private, so a caller can tell that a token is needed.
    QTest::newRow("private without token")
        << m_private << QString() << QStringLiteral("^\\[FAIL\\] seal file requires private token$")
        << true;
    QTest::newRow("private with other token")
        << m_private << QStringLiteral("other")
        << QStringLiteral("^\\[FAIL\\] invalid seal header block$") << true;
}

void TestXSealReader::tamperedHeader()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, token);
    QFETCH(QString, message);
    QFETCH(bool, isPrivate);

    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    // Registered before the reader is made, because the constructor reads and checks the header.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
    XSealReader reader(&buffer, token);
    QVERIFY(!reader.isValid());
    QVERIFY(!reader.isOpen());
    QCOMPARE(reader.isPrivate(), isPrivate);
}

void TestXSealReader::damagedPayload_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("goodBytes");

    // Offset of the payload in a private seal, which has no key part.
    const int payload = 4 + 16;
    QTest::newRow("no payload") << m_private.left(payload) << 0;
    // Leaves 1003 payload bytes, of which 62 blocks, 992 bytes, are whole.
    QTest::newRow("cut inside the last block") << m_private.left(m_private.size() - 5) << 992;
    QTest::newRow("last block missing") << m_private.left(m_private.size() - 16) << 992;
    // The last block holds the final 8 content bytes and the padding, so 992 bytes lie before the
    // damage.
    QTest::newRow("last block damaged") << flipped(m_private, m_private.size() - 1) << 992;
}

void TestXSealReader::damagedPayload()
{
    QFETCH(QByteArray, file);
    QFETCH(int, goodBytes);

    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    XSealReader reader(&buffer, QStringLiteral("token"));
    // The header is intact, so the reader starts out valid and the damage shows when the payload
    // is read.
    QVERIFY(reader.isValid());
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("^\\[FAIL\\] fail to finalize aes cipher session, err: \\d+$")));
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] seal file payload is truncated or damaged");
    const QByteArray delivered = reader.readAll();
    // The blocks before the damage come out; the damage is an error, not an end.
    QVERIFY(delivered.size() <= goodBytes);
    QVERIFY(m_content.startsWith(delivered));
    QVERIFY(reader.hasError());
    QVERIFY(!reader.isValid());
    QVERIFY(!reader.errorString().isEmpty());
    // An error also counts as the end, so that read loops stop. Callers must ask hasError() to
    // tell a damaged file from a complete one.
    QVERIFY(reader.atEnd());
    QCOMPARE(reader.read(1), QByteArray());
}

void TestXSealReader::readPatterns_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("readSize");
    QTest::newRow("empty content") << 0 << 100;
    QTest::newRow("byte by byte") << 100 << 1;
    // Reads of 17 bytes cross the 16-byte block borders at shifting places, so the reader has to
    // keep leftovers between calls.
    QTest::newRow("odd reads") << 5000 << 17;
    QTest::newRow("block reads") << 4096 << 16;
    QTest::newRow("large reads") << 300000 << 100000;
}

void TestXSealReader::readPatterns()
{
    QFETCH(int, size);
    QFETCH(int, readSize);

    const QByteArray content = randomBytes(size, 2);
    QByteArray file = seal(content, QStringLiteral("token"));
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    XSealReader reader(&buffer, QStringLiteral("token"));
    QVERIFY(reader.isValid());
    QByteArray read;
    // The guard ends the loop if atEnd() never turns true; even byte by byte, 100 reads are enough
    // for 100 bytes, with 10 to spare.
    for (int guard = 0; !reader.atEnd() && guard < size + 10; ++guard)
        read += reader.read(readSize);
    QCOMPARE(read, content);
    QVERIFY(!reader.hasError());
    QVERIFY(reader.isValid());
}

void TestXSealReader::publicSealIgnoresToken()
{
    for (const QString &token : {QString(), QStringLiteral("any"), QStringLiteral("token")}) {
        // A new buffer in each round starts reading at 0 again.
        QBuffer buffer(&m_public);
        buffer.open(QIODevice::ReadOnly);
        XSealReader reader(&buffer, token);
        QVERIFY(reader.isValid());
        QVERIFY(!reader.isPrivate());
        QCOMPARE(reader.readAll(), m_content);
    }
}

void TestXSealReader::trickleSource()
{
    TrickleDevice source(m_public, false);
    // Exactly the header, 276 bytes, so the constructor can finish while no payload byte is there.
    source.feed(4 + 256 + 16);
    XSealReader reader(&source);
    QVERIFY(reader.isValid());
    // Nothing is there yet: no bytes, but no end either.
    QCOMPARE(reader.read(100), QByteArray());
    QVERIFY(!reader.atEnd());
    QByteArray read;
    for (int guard = 0; !reader.atEnd() && guard < 10000; ++guard) {
        // Pieces of 7 bytes split the cipher blocks, and 144 of them make up the 1008 payload
        // bytes. Most reads therefore find no complete new block, and the reader must keep the
        // partial one.
        source.feed(7);
        read += reader.read(100);
    }
    QCOMPARE(read, m_content);
    QVERIFY(!reader.hasError());
}

void TestXSealReader::failingSource()
{
    // The header and 32 payload blocks, after which the source fails instead of ending.
    TrickleDevice source(m_private.left(4 + 16 + 512), true);
    source.feed(m_private.size());
    QByteArray delivered;
    {
        // The reader lives in an inner scope so that its destructor runs, and logs, inside the
        // test and after the message below is registered.
        XSealReader reader(&source, QStringLiteral("token"));
        QVERIFY(reader.isValid());
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[FAIL\\] fail to read seal file, err:")));
        delivered = reader.readAll();
        QVERIFY(reader.hasError());
        QVERIFY(!reader.isValid());
        // The session, unfinished, reports itself when dropped.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^\\[FAIL\\] fail to finalize aes cipher session, err: \\d+$")));
    }
    QVERIFY(m_content.startsWith(delivered));
    // No more than the 512 payload bytes that arrived before the error can come out.
    QVERIFY(delivered.size() <= 512);
}

void TestXSealReader::dataStreamOnTop()
{
    // The 3000-byte blob spans many cipher blocks, and QDataStream reports an error if the reader
    // gives it too few bytes.
    QMap<QString, QVariant> map{{QStringLiteral("language"), QStringLiteral("de")},
        {QStringLiteral("volume"), 42}, {QStringLiteral("blob"), randomBytes(3000, 3)}};
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    {
        XSealWriter writer(&target, QStringLiteral("token"));
        QDataStream stream(&writer);
        // Writer and reader must set the same stream version, or the map might be decoded in
        // another format.
        stream.setVersion(QDataStream::Qt_5_12);
        stream << map;
        // Closed before the buffer is reopened, so that the seal is complete when it is read.
        writer.close();
        QVERIFY(writer.isValid());
    }
    target.close();
    // Reopening sets the position back to the start of the seal.
    target.open(QIODevice::ReadOnly);
    XSealReader reader(&target, QStringLiteral("token"));
    QDataStream stream(&reader);
    stream.setVersion(QDataStream::Qt_5_12);
    QMap<QString, QVariant> readBack;
    stream >> readBack;
    QCOMPARE(stream.status(), QDataStream::Ok);
    QCOMPARE(readBack, map);
}

void TestXSealReader::endAndAvailability()
{
    QBuffer buffer(&m_private);
    buffer.open(QIODevice::ReadOnly);
    XSealReader reader(&buffer, QStringLiteral("token"));
    QVERIFY(reader.isSequential());
    QVERIFY(!reader.atEnd());
    // Just a lower bound: the padding hides the exact content size until the last block is
    // deciphered.
    QVERIFY(reader.bytesAvailable() >= 1);
    QCOMPARE(reader.read(10), m_content.left(10));
    QCOMPARE(reader.readAll(), m_content.mid(10));
    QVERIFY(reader.atEnd());
    QCOMPARE(reader.bytesAvailable(), qint64(0));
    // QIODevice itself refuses the write because the reader is open for reading only, so write()
    // returns -1.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (XSealReader): ReadOnly device");
    QCOMPARE(reader.write(QByteArrayLiteral("x")), qint64(-1));
    reader.close();
    // Closing alone makes the reader invalid, without any error.
    QVERIFY(!reader.isValid());
}

void TestXSealReader::readerOwnsFileByPath()
{
    const QString path = m_dir.filePath(QStringLiteral("owned.seal"));
    QVERIFY(writeFile(path, m_public));
    XSealReader reader(path);
    QVERIFY(reader.isValid());
    QCOMPARE(reader.readAll(), m_content);
    reader.close();
    QVERIFY(!reader.isValid());
    // The file is released: it can be replaced at once.
    QVERIFY(QFile::remove(path));
}

void TestXSealReader::missingFile()
{
    const QString path = m_dir.filePath(QStringLiteral("missing.seal"));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("^\\[FAIL\\] fail to open file for reading: \".*missing.seal\" error: "
                           "\"No such file or directory\"$")));
    XSealReader reader(path, QStringLiteral("token"));
    QVERIFY(!reader.isValid());
    // No header was read, so the file is not reported as private.
    QVERIFY(!reader.isPrivate());
}

void TestXSealReader::staticIsPrivate_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("expected");
    QTest::newRow("private seal") << m_private << true;
    QTest::newRow("public seal") << m_public << false;
    QTest::newRow("3 bytes") << m_private.left(3) << false;
    // Has no key part, like a private seal, so it would count as private if the version were not
    // checked.
    QTest::newRow("other version") << QByteArray::fromHex("00020000") << false;
    // Empty data tells staticIsPrivate() to write no file. The expected false shows that this
    // result does not prove a public seal: it also stands for missing and unreadable files.
    QTest::newRow("missing") << QByteArray() << false;
}

void TestXSealReader::staticIsPrivate()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, expected);
    const QString path
        = m_dir.filePath(QStringLiteral("is-private-%1.seal")
                             .arg(QString::number(qHash(QByteArray(QTest::currentDataTag())))));
    if (!file.isEmpty())
        QVERIFY(writeFile(path, file));
    QCOMPARE(XSealReader::isPrivate(path), expected);
}

QTEST_GUILESS_MAIN(TestXSealReader)
#include "tst_xsealreader.moc"
