// XSealWriter: the seal layout byte by byte, save-file commit rules and write failures.

#include "ciphertesting.h"
#include "xaescipher.h"
#include "xrsacipher.h"
#include "xs.h"
#include "xsealreader.h"
#include "xsealwriter.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace CipherTesting;

namespace {

// Seals the content in memory and returns the whole seal, or an empty array when the writer ends
// up invalid, so callers see a failure as a wrong size or content. A writeSize of 0 or less makes
// one write; otherwise the content goes in pieces: 20000 bytes at 17 make 1176 full writes and a
// last one of 8.
QByteArray sealToBuffer(const QByteArray &content, const QString &token, int writeSize = 0)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XSealWriter writer(&buffer, token);
    if (writeSize <= 0) {
        writer.write(content);
    } else {
        for (qsizetype i = 0; i < content.size(); i += writeSize)
            writer.write(content.mid(i, writeSize));
    }
    // The last padded block can't be made before the writer knows that the content has ended, so
    // the buffer is complete only after close(). isValid() is asked afterwards for the same
    // reason.
    writer.close();
    return writer.isValid() ? buffer.data() : QByteArray();
}

// Takes `capacity` bytes, then fails every write.
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 capacity) : m_capacity(capacity) { open(QIODevice::WriteOnly); }
    QByteArray written;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // With a capacity of 36 and 20 bytes already held, a write of 100 takes 16 and reports 16.
        // Once full, the device reports 0 taken bytes, not -1.
        const qint64 taken = qMin(size, m_capacity - written.size());
        written.append(data, taken);
        return taken;
    }

private:
    qint64 m_capacity;
};

} // namespace

class TestXSealWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layout_data();
    void layout();
    void privatePayloadIsTheTokenCipherStream();
    void publicKeyPartOpensWithBuiltInKey();
    void writePatternDoesNotChangePayload();
    void fileTargetPayload_data();
    void fileTargetPayload();
    void createsFolderAndCommitsOnClose();
    void destroyedWithoutCloseKeepsFormerFile();
    void unopenableFileFails();
    void unwritableDeviceFailsHeader();
    void shortWriteFailsForGood();

private:
    QTemporaryDir m_dir;
};

void TestXSealWriter::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestXSealWriter::layout_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("size");

    for (const char *kind : {"private", "public"}) {
        // An empty token asks for a public seal, a non-empty one for a private seal.
        const QString token = qstrcmp(kind, "private") == 0 ? QStringLiteral("token") : QString();
        // The sizes sit on both sides of the 16-byte block boundary, plus empty content and a
        // longer run.
        for (int size : {0, 1, 15, 16, 17, 1000}) {
            QTest::addRow("%s, %d bytes", kind, size) << token << size;
        }
    }
}

void TestXSealWriter::layout()
{
    QFETCH(QString, token);
    QFETCH(int, size);

    const QByteArray content = randomBytes(size, 1);
    const QByteArray sealed = sealToBuffer(content, token);
    // Public seals carry their content key, encrypted with RSA, in 256 bytes after the first four.
    const int keyPart = token.isEmpty() ? 256 : 0;
    QCOMPARE(sealed.left(4),
        token.isEmpty() ? QByteArray::fromHex("00010100") : QByteArray::fromHex("00010000"));
    // Four lead bytes, the key part, one header block, then the payload. Padding adds 1 to 16
    // bytes, so 15 bytes of content give a 16-byte payload and 16 give 32; a public seal of
    // nothing has 4 + 256 + 16 + 16 = 292 bytes.
    QCOMPARE(sealed.size(), 4 + keyPart + 16 + (size / 16) * 16 + 16);

    QBuffer buffer;
    buffer.setData(sealed);
    buffer.open(QIODevice::ReadOnly);
    XSealReader reader(&buffer, token);
    QVERIFY(reader.isValid());
    QCOMPARE(reader.isPrivate(), !token.isEmpty());
    QCOMPARE(reader.readAll(), content);
    QVERIFY(!reader.hasError());
}

void TestXSealWriter::privatePayloadIsTheTokenCipherStream()
{
    // The non-ASCII letter makes the encoding count: the key has to come from the UTF-8 form of
    // the token.
    const QString token = QStringLiteral("private token ü");
    const QByteArray content = randomBytes(333, 2);
    const QByteArray sealed = sealToBuffer(content, token);

    const XAesCipher cipher(token.toUtf8(), XAesCipher::Aes256);
    // The header block fills bytes 4 to 19 and is encrypted apart from the payload. Fifteen bytes
    // come back, since the sixteenth is padding.
    const QByteArray headerBlock = cipher.decrypt(sealed.mid(4, 16));
    QCOMPARE(headerBlock.size(), 15);
    // The letters lie scattered at indexes 1, 3, 5, 7 and 11; the other bytes of the block are not
    // checked here.
    const char letters[]
        = {headerBlock[1], headerBlock[3], headerBlock[5], headerBlock[7], headerBlock[11]};
    QCOMPARE(QByteArray(letters, 5), QByteArrayLiteral("XSeal"));
    // The payload starts at 20 as a cipher stream of its own, so a fresh encryption of the content
    // with the same token gives the same bytes.
    QCOMPARE(sealed.mid(20), cipher.encrypt(content));
}

void TestXSealWriter::publicKeyPartOpensWithBuiltInKey()
{
    const QByteArray content = randomBytes(100, 3);
    const QByteArray first = sealToBuffer(content, QString());
    const QByteArray second = sealToBuffer(content, QString());

    const auto opening = XRsaCipher::fromPEM(XS::loadData(QStringLiteral(":/xsr")), QString());
    QVERIFY(opening);
    QCOMPARE(opening->blockSize(), 256);
    // Bytes 4 to 259 hold the content key, which the built-in key unlocks. The header block
    // follows, and the payload starts at 276.
    const XAesCipherPtr contentCipher = XAesCipher::fromArchivedKey(first.mid(4, 256), opening);
    QVERIFY(contentCipher);
    QCOMPARE(contentCipher->type(), XAesCipher::Aes256);
    QCOMPARE(contentCipher->decrypt(first.mid(4 + 256 + 16)), content);
    // Every public seal has a fresh content key.
    QVERIFY(first.mid(4 + 256 + 16) != second.mid(4 + 256 + 16));
}

void TestXSealWriter::writePatternDoesNotChangePayload()
{
    // A private seal is used because its payload depends on token and content alone, while public
    // ones differ from seal to seal. Writes of 1 and 17 bytes leave part of a block to be carried
    // over to the next write.
    const QByteArray content = randomBytes(20000, 4);
    const QByteArray whole = sealToBuffer(content, QStringLiteral("t"));
    const QByteArray bytewise = sealToBuffer(content, QStringLiteral("t"), 1);
    const QByteArray uneven = sealToBuffer(content, QStringLiteral("t"), 17);
    QCOMPARE(bytewise.mid(20), whole.mid(20));
    QCOMPARE(uneven.mid(20), whole.mid(20));
}

void TestXSealWriter::fileTargetPayload_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("writeSize");
    QTest::newRow("less than a chunk") << 1000 << 1000;
    // Header and content fill exactly 65536 bytes, so the padding falls past the boundary: 65516
    // bytes are padded to 65520, and the file ends at 65540.
    QTest::newRow("chunk boundary") << 65536 - 20 << 65536;
    // This makes 25 full writes and a last one of 5576 bytes.
    QTest::newRow("several chunks, uneven writes") << 200001 << 7777;
    QTest::newRow("several chunks, one write") << 300000 << 300000;
}

void TestXSealWriter::fileTargetPayload()
{
    // Files are written in page-aligned pieces; the bytes are those of one AES stream all the same.
    QFETCH(int, size);
    QFETCH(int, writeSize);
    // The rows share this path, so each later row also replaces the file of the row before.
    const QString path = m_dir.filePath(QStringLiteral("payload.seal"));
    const QByteArray content = randomBytes(size, 8);
    XSealWriter writer(path, QStringLiteral("token"));
    for (qsizetype i = 0; i < content.size(); i += writeSize)
        QCOMPARE(writer.write(content.mid(i, writeSize)),
            qint64(qMin<qsizetype>(writeSize, content.size() - i)));
    writer.close();
    QVERIFY(writer.isValid());
    const QByteArray sealed = readFile(path);
    QCOMPARE(sealed.mid(20),
        XAesCipher(QByteArrayLiteral("token"), XAesCipher::Aes256).encrypt(content));
}

void TestXSealWriter::createsFolderAndCommitsOnClose()
{
    const QString path = m_dir.filePath(QStringLiteral("new/folder/file.seal"));
    const QByteArray content = randomBytes(5000, 5);
    XSealWriter writer(path, QStringLiteral("token"));
    QVERIFY(writer.isValid());
    QVERIFY(writer.isPrivate());
    QCOMPARE(writer.write(content), qint64(content.size()));
    // Nothing replaces the target before close().
    QVERIFY(!QFile::exists(path));
    writer.close();
    QVERIFY(writer.isValid());
    QVERIFY(QFile::exists(path));

    XSealReader reader(path, QStringLiteral("token"));
    QVERIFY(reader.isValid());
    QCOMPARE(reader.readAll(), content);
}

void TestXSealWriter::destroyedWithoutCloseKeepsFormerFile()
{
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("former")));
    const QString path = m_dir.filePath(QStringLiteral("former/former.seal"));
    QVERIFY(writeFile(path, QByteArrayLiteral("former content")));
    {
        XSealWriter writer(path);
        QVERIFY(writer.isValid());
        writer.write(randomBytes(1000, 6));
        // Registered inside the block, before the writer is destroyed at its end, because the
        // destructor gives this warning.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "^\\[FAIL\\] seal writer not closed, discarded: \".*former.seal\"$")));
    }
    QCOMPARE(readFile(path), QByteArrayLiteral("former content"));
    // No temporary file is left behind either.
    QCOMPARE(QDir(m_dir.filePath(QStringLiteral("former"))).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("former.seal")});
}

void TestXSealWriter::unopenableFileFails()
{
    // A folder that is a regular file: neither the folder nor the file can be made.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    QVERIFY(writeFile(blocker, QByteArrayLiteral("x")));
    const QString path = blocker + QStringLiteral("/file.seal");
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral(
            "^\\[FAIL\\] fail to open file for writting: \".*blocker/file.seal\"$")));
    XSealWriter writer(path, QStringLiteral("token"));
    QVERIFY(!writer.isValid());
    // The kind follows from the token and is known even though no file was opened.
    QVERIFY(writer.isPrivate());
    // QIODevice itself refuses the write, as the writer was never opened.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (XSealWriter): device not open");
    QCOMPARE(writer.write(QByteArrayLiteral("data")), qint64(-1));
    writer.close();
    QVERIFY(!writer.isValid());
    QCOMPARE(readFile(blocker), QByteArrayLiteral("x"));
}

void TestXSealWriter::unwritableDeviceFailsHeader()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadOnly);
    // Both warnings come from the constructor, which writes the header at once, so they are
    // registered before it runs.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QIODevice::write.*")));
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] fail to write seal file header");
    XSealWriter writer(&buffer);
    QVERIFY(!writer.isValid());
    QVERIFY(!writer.isPrivate());
    QVERIFY(!writer.isOpen());
    writer.close();
    QVERIFY(buffer.data().isEmpty());
}

void TestXSealWriter::shortWriteFailsForGood()
{
    // Room for the private header and one payload block.
    FullDevice device(4 + 16 + 16);
    XSealWriter writer(&device, QStringLiteral("token"));
    QVERIFY(writer.isValid());
    const QByteArray content = randomBytes(100 * 1024, 7);
    // The header fits, then the device takes one block and no more. This first write reports the
    // part that was taken; the next one gives -1.
    const qint64 taken = writer.write(content);
    QVERIFY(taken > 0);
    QVERIFY(taken < content.size());
    QVERIFY(!writer.isValid());
    QCOMPARE(writer.write(content), qint64(-1));
    writer.close();
    // close() adds nothing after a failure, not even the final padded block.
    QCOMPARE(device.written.size(), 4 + 16 + 16);
}

QTEST_GUILESS_MAIN(TestXSealWriter)
#include "tst_xsealwriter.moc"
