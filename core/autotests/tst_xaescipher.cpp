// XAesCipher and its streaming session, checked against the openssl command line as an oracle.

#include "ciphertesting.h"
#include "xaescipher.h"

#include <QStandardPaths>
#include <QTest>

using namespace CipherTesting;

namespace {

// Repeats the bytes until size is covered, then cuts: "abcde" at 16 becomes "abcdeabcdeabcdea",
// and a longer input just loses its tail. The input must not be empty, or the loop would not end.
QByteArray cyclic(const QByteArray &given, int size)
{
    QByteArray out;
    while (out.size() < size)
        out += given;
    return out.left(size);
}

// `openssl enc` over the input; a null array when it fails.
QByteArray opensslEnc(const QStringList &arguments, const QByteArray &input)
{
    const Run run = openssl(QStringList{QStringLiteral("enc")} + arguments, input);
    // Output of a failed run is dropped, so a partly deciphered text can't be mistaken for a
    // result.
    return run.exitCode == 0 ? run.output : QByteArray();
}

QStringList opensslArguments(XAesCipher::Type type, const QByteArray &key, const QByteArray &iv)
{
    // openssl takes -K and -iv as raw hex bytes and knows nothing of the repeat rule, so key and
    // IV are brought to full length here. A 32-byte key used with Aes128 is thus cut to its first
    // 16 bytes. The arguments encipher as they stand; the caller appends -d to decipher.
    const int keyBytes = type == XAesCipher::Aes128 ? 16 : 32;
    return {type == XAesCipher::Aes128 ? QStringLiteral("-aes-128-cbc")
                                       : QStringLiteral("-aes-256-cbc"),
        QStringLiteral("-K"), QString::fromLatin1(cyclic(key, keyBytes).toHex()),
        QStringLiteral("-iv"), QString::fromLatin1(cyclic(iv, 16).toHex())};
}

} // namespace

class TestXAesCipher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void emptyInput();
    void decryptRejects_data();
    void decryptRejects();
    void keyAndIvRepeat_data();
    void keyAndIvRepeat();
    void emptyKeyRule();
    void defaultIv();
    void decryptSessionHoldsBackLastBlock();
    void sessionAfterFinalize();
    void truncatedStreamFailsAtFinalize();
    void sessionOfPlainObject();
    void archivedKey_data();
    void archivedKey();
    void archivedKeyRejects();
    void generate();
    void strings();
    void opensslDeciphers_data();
    void opensslDeciphers();
    void opensslEnciphers_data();
    void opensslEnciphers();

private:
    // Set once in initTestCase. The two openssl tests skip themselves when it is false; the others
    // don't depend on the program.
    bool m_haveOpenssl = false;
};

void TestXAesCipher::initTestCase()
{
    m_haveOpenssl = !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

void TestXAesCipher::roundTrip_data()
{
    QTest::addColumn<XAesCipher::Type>("type");
    QTest::addColumn<int>("size");
    // Ascending offsets at which the input is cut into pushes. An empty list leaves it in one
    // piece.
    QTest::addColumn<QList<int>>("splits");

    const QList<std::pair<const char *, XAesCipher::Type>> types
        = {{"aes128", XAesCipher::Aes128}, {"aes256", XAesCipher::Aes256}};
    for (const auto &[name, type] : types) {
        const QByteArray prefix(name);
        QTest::newRow(QByteArray(prefix + " one-shot empty").constData())
            << type << 0 << QList<int>{};
        QTest::newRow(QByteArray(prefix + " one-shot 15").constData())
            << type << 15 << QList<int>{};
        QTest::newRow(QByteArray(prefix + " one-shot 16").constData())
            << type << 16 << QList<int>{};
        QTest::newRow(QByteArray(prefix + " one-shot 1000").constData())
            << type << 1000 << QList<int>{};
        QTest::newRow(QByteArray(prefix + " streamed split in block").constData())
            << type << 100 << QList<int>{7};
        QTest::newRow(QByteArray(prefix + " streamed split at block").constData())
            << type << 64 << QList<int>{16, 32};
        QTest::newRow(QByteArray(prefix + " streamed byte pushes").constData())
            << type << 40 << [] {
                   // The offsets 1 to 39 cut 40 bytes into forty pushes of one byte, so the
                   // session has to gather its blocks across calls.
                   QList<int> splits;
                   for (int i = 1; i < 40; ++i)
                       splits << i;
                   return splits;
               }();
        QTest::newRow(QByteArray(prefix + " streamed uneven").constData())
            << type << 70000 << QList<int>{1, 17, 33, 65536};
        // The repeated 0 and the offset equal to the size put empty pieces before and after the
        // data; they must change nothing.
        QTest::newRow(QByteArray(prefix + " streamed empty pushes").constData())
            << type << 48 << QList<int>{0, 0, 48};
    }
}

void TestXAesCipher::roundTrip()
{
    QFETCH(XAesCipher::Type, type);
    QFETCH(int, size);
    QFETCH(QList<int>, splits);

    const auto cipher = XAesCipherPtr::create(randomBytes(32, 1), randomBytes(16, 2), type);
    const QByteArray plain = randomBytes(size, 3);
    const QByteArray oneShot = cipher->encrypt(plain);
    // Padding adds 1 to 16 bytes, so an input of whole blocks still grows by one block: 0 gives
    // 16, 15 gives 16, 16 gives 32 and 1000 gives 1008. No IV is stored in the output.
    QCOMPARE(oneShot.size(), (size / 16) * 16 + 16);
    QCOMPARE(cipher->decrypt(oneShot), plain);

    const QByteArray streamed = runSession(cipher->createEncryptSession(), plain, splits);
    // Key and IV are the same and CBC is deterministic, so the session must match the one-shot
    // result byte for byte, wherever the cuts fall.
    QCOMPARE(streamed, oneShot);
    // The split points of the enciphered stream need not fall on blocks either.
    QCOMPARE(runSession(cipher->createDecryptSession(), oneShot, splits), plain);
}

void TestXAesCipher::emptyInput()
{
    const XAesCipher cipher(QByteArrayLiteral("key"), XAesCipher::Aes256);
    const QByteArray block = cipher.encrypt(QByteArray());
    QCOMPARE(block.size(), 16);
    const QByteArray plain = cipher.decrypt(block);
    QVERIFY(plain.isEmpty());
    // Null is how decrypt reports failure, so an empty text that was deciphered correctly has to
    // come back empty but not null.
    QVERIFY(!plain.isNull());
}

void TestXAesCipher::decryptRejects_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("otherKey");

    // Key text and IV arguments must match those in decryptRejects; otherwise the rows would be
    // rejected for a wrong cipher instead of for the defect they describe.
    const XAesCipher cipher(
        QByteArrayLiteral("right key"), randomBytes(16, 40), XAesCipher::Aes256);
    // The text has 15 characters, so the sealed form is a single block with one byte of padding,
    // and left(15) leaves no whole block at all.
    const QByteArray sealed = cipher.encrypt(QByteArrayLiteral("some plain text"));
    QTest::newRow("not a whole block") << sealed.left(15) << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("last block damaged") << [&] {
        QByteArray damaged = sealed;
        // Changing bits in a ciphertext block garbles the whole plaintext block, including the
        // padding at its end, which is what decrypt can notice.
        damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x5a);
        return damaged;
    }() << QByteArray();
    // Finds a wrong key whose garbled last block does not end in valid padding (nearly all do).
    QTest::newRow("wrong key") << sealed << QByteArrayLiteral("wrong key");
}

void TestXAesCipher::decryptRejects()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, otherKey);

    // An empty otherKey in a row means the right key is used and the input itself is at fault.
    const QByteArray key = otherKey.isEmpty() ? QByteArrayLiteral("right key") : otherKey;
    const QByteArray plain
        = XAesCipher(key, randomBytes(16, 40), XAesCipher::Aes256).decrypt(input);
    QVERIFY(plain.isNull());
}

void TestXAesCipher::keyAndIvRepeat_data()
{
    QTest::addColumn<XAesCipher::Type>("type");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");

    QTest::newRow("5-byte key, aes256")
        << XAesCipher::Aes256 << QByteArrayLiteral("abcde") << randomBytes(16, 4);
    QTest::newRow("40-byte key cut to 32")
        << XAesCipher::Aes256 << randomBytes(40, 5) << randomBytes(16, 6);
    QTest::newRow("3-byte iv") << XAesCipher::Aes256 << randomBytes(32, 7)
                               << QByteArrayLiteral("xyz");
    // Covers both directions at once: the key is repeated up to 16 bytes while the 20-byte IV is
    // cut down to 16.
    QTest::newRow("5-byte key, aes128")
        << XAesCipher::Aes128 << QByteArrayLiteral("abcde") << randomBytes(20, 8);
}

void TestXAesCipher::keyAndIvRepeat()
{
    QFETCH(XAesCipher::Type, type);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);

    const QByteArray plain = randomBytes(50, 9);
    const int keyBytes = type == XAesCipher::Aes128 ? 16 : 32;
    const XAesCipher given(key, iv, type);
    const XAesCipher spelledOut(cyclic(key, keyBytes), cyclic(iv, 16), type);
    // With equal plaintext, equal ciphertext shows that both objects work with the same effective
    // key and IV.
    QCOMPARE(given.encrypt(plain), spelledOut.encrypt(plain));
}

void TestXAesCipher::emptyKeyRule()
{
    // An empty key or IV is each byte's index combined with one constant; the same constant
    // serves key and IV. Find it by trying every byte value.
    const QByteArray plain = randomBytes(33, 10);
    const QByteArray sealed
        = XAesCipher(QByteArray(), QByteArray(), XAesCipher::Aes256).encrypt(plain);
    int matches = 0;
    // Builds the 32 key bytes for each candidate; with mask 1 they begin 1, 0, 3, 2. The IV is the
    // first 16 of the same bytes, because its indexes also start at 0. Exactly one candidate may
    // reproduce the ciphertext, so the test proves the rule without spelling out the constant.
    for (int mask = 0; mask < 256; ++mask) {
        QByteArray fill(32, Qt::Uninitialized);
        for (int i = 0; i < 32; ++i)
            fill[i] = char(i ^ mask);
        if (XAesCipher(fill, fill.left(16), XAesCipher::Aes256).encrypt(plain) == sealed)
            ++matches;
    }
    QCOMPARE(matches, 1);
}

void TestXAesCipher::defaultIv()
{
    const QByteArray key = randomBytes(32, 11);
    const QByteArray plain = randomBytes(64, 12);
    const QByteArray sealed = XAesCipher(key, XAesCipher::Aes256).encrypt(plain);
    // Two objects built from the key alone must agree. The output carries no IV, so a default that
    // varied between objects would make the first block unreadable to the other one.
    QCOMPARE(XAesCipher(key, XAesCipher::Aes256).encrypt(plain), sealed);
    QVERIFY(XAesCipher(key, randomBytes(16, 13), XAesCipher::Aes256).encrypt(plain) != sealed);
    QVERIFY(XAesCipher(key, randomBytes(16, 13), XAesCipher::Aes256).encrypt(plain)
        != XAesCipher(key, randomBytes(16, 14), XAesCipher::Aes256).encrypt(plain));
}

void TestXAesCipher::decryptSessionHoldsBackLastBlock()
{
    const auto cipher = XAesCipherPtr::create(randomBytes(32, 15), XAesCipher::Aes256);
    const QByteArray plain = randomBytes(15, 16);
    const QByteArray sealed = cipher->encrypt(plain);
    QCOMPARE(sealed.size(), 16);

    const auto session = cipher->createDecryptSession();
    session->pushData(sealed);
    // After one whole block the session can't know whether more will follow. If this is the last
    // block, it ends in padding that must not be handed out, so nothing appears until finalize()
    // settles it.
    QVERIFY(session->takeOutput().isEmpty());
    session->finalize();
    QCOMPARE(session->takeOutput(), plain);
    QVERIFY(!session->hasError());
}

void TestXAesCipher::sessionAfterFinalize()
{
    const auto cipher = XAesCipherPtr::create(randomBytes(32, 17), XAesCipher::Aes128);
    const auto session = cipher->createEncryptSession();
    QVERIFY(session->isValid());
    session->pushData(randomBytes(20, 18));
    session->finalize();
    // 20 bytes are padded to 32. takeOutput() also empties the buffer, which lets the later check
    // see whether the second round produced anything.
    QCOMPARE(session->takeOutput().size(), 32);
    QVERIFY(!session->isValid());
    // A finished session ignores further pushes and a second finalize() without reporting an
    // error; otherwise these 40 bytes would show up as output.
    session->pushData(randomBytes(40, 19));
    session->finalize();
    QVERIFY(session->takeOutput().isEmpty());
    QVERIFY(!session->hasError());
}

void TestXAesCipher::truncatedStreamFailsAtFinalize()
{
    const auto cipher = XAesCipherPtr::create(randomBytes(32, 20), XAesCipher::Aes256);
    const QByteArray plain = randomBytes(100, 21);
    const QByteArray sealed = cipher->encrypt(plain);

    const auto session = cipher->createDecryptSession();
    // 100 bytes seal to 112; without the last 5 there are 107, six whole blocks and 11 stray
    // bytes. The stray bytes go unnoticed until finalize(), which can't complete a block from
    // them.
    session->pushData(sealed.left(sealed.size() - 5));
    const QByteArray delivered = session->takeOutput();
    // The error number is matched as digits only, so the test doesn't depend on a particular code.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("^\\[FAIL\\] fail to finalize aes cipher session, err: \\d+$")));
    session->finalize();
    QVERIFY(session->hasError());
    QVERIFY(!session->isValid());
    // What came out before the failure stays good.
    QVERIFY(!delivered.isEmpty());
    // The two pieces joined must be a beginning of the plaintext, so the failing finalize() may
    // not add garbled bytes to what was already taken.
    QVERIFY(plain.startsWith(QByteArray(delivered + session->takeOutput())));
}

void TestXAesCipher::sessionOfPlainObject()
{
    // A cipher on the stack still hands out working sessions.
    const XAesCipher cipher(randomBytes(32, 22), XAesCipher::Aes256);
    const QByteArray plain = randomBytes(77, 23);
    QSharedPointer<XCipherSession> session = cipher.createEncryptSession();
    QVERIFY(session);
    // The cut at 30 falls inside the second block, so the session has to carry a partial block
    // between pushes.
    QCOMPARE(runSession(session, plain, {30}), cipher.encrypt(plain));
}

void TestXAesCipher::archivedKey_data()
{
    QTest::addColumn<XAesCipher::Type>("type");
    QTest::newRow("aes128") << XAesCipher::Aes128;
    QTest::newRow("aes256") << XAesCipher::Aes256;
}

void TestXAesCipher::archivedKey()
{
    QFETCH(XAesCipher::Type, type);

    const auto wrapping = XAesCipherPtr::create(randomBytes(32, 24), XAesCipher::Aes256);
    const XAesCipher archived(randomBytes(32, 25), randomBytes(16, 26), type);
    const QByteArray record = archived.toArchivedKey(wrapping);
    const QByteArray plainRecord = wrapping->decrypt(record);
    // The type's value is its key length in bits, and the record is that length in two big-endian
    // bytes, then key, then a 16-byte IV: 34 bytes for Aes128 and 50 for Aes256. Although Aes128
    // was given a 32-byte key, the record holds 16 bytes of it.
    QCOMPARE(plainRecord.size(), 2 + type / 8 + 16);
    QCOMPARE(plainRecord.left(2),
        type == XAesCipher::Aes128 ? QByteArray::fromHex("0080") : QByteArray::fromHex("0100"));

    const XAesCipherPtr restored = XAesCipher::fromArchivedKey(record, wrapping);
    QVERIFY(restored);
    QCOMPARE(restored->type(), type);
    const QByteArray plain = randomBytes(99, 27);
    QCOMPARE(restored->decrypt(archived.encrypt(plain)), plain);
    // Equal ciphertext needs the same key and the same IV, so both came through the record.
    QCOMPARE(restored->encrypt(plain), archived.encrypt(plain));
}

void TestXAesCipher::archivedKeyRejects()
{
    const auto wrapping = XAesCipherPtr::create(randomBytes(32, 28), XAesCipher::Aes256);
    // 00c0 is 192, and the 24 + 16 bytes after it fit that length, so the record can be refused
    // only for its key size.
    QByteArray bits192 = QByteArray::fromHex("00c0") + randomBytes(24 + 16, 29);
    QVERIFY(!XAesCipher::fromArchivedKey(wrapping->encrypt(bits192), wrapping));
    // 0100 announces 256 bits, which needs 48 bytes after the header, but only 40 follow.
    QByteArray shortRecord = QByteArray::fromHex("0100") + randomBytes(40, 30);
    QVERIFY(!XAesCipher::fromArchivedKey(wrapping->encrypt(shortRecord), wrapping));
    QVERIFY(!XAesCipher::fromArchivedKey(wrapping->encrypt(QByteArray()), wrapping));
    const auto otherWrapping = XAesCipherPtr::create(randomBytes(32, 31), XAesCipher::Aes256);
    const QByteArray record
        = XAesCipher(randomBytes(32, 32), XAesCipher::Aes256).toArchivedKey(wrapping);
    QVERIFY(!XAesCipher::fromArchivedKey(record, otherWrapping));
    // Without a wrapping cipher the result is a null pointer too, like the other rejections.
    QVERIFY(!XAesCipher::fromArchivedKey(record, QSharedPointer<XCipher>()));
}

void TestXAesCipher::generate()
{
    // The key record shows key and IV: neither holds a zero byte, and two ciphers differ.
    const auto wrapping = XAesCipherPtr::create(randomBytes(32, 33), XAesCipher::Aes256);
    QSet<QByteArray> records;
    // Twenty records hold 960 key and IV bytes. Bytes drawn evenly from all 256 values would
    // contain a zero about 98 times in 100, so one round would be a much weaker check.
    for (int i = 0; i < 20; ++i) {
        const XAesCipherPtr cipher = XAesCipher::generate();
        QCOMPARE(cipher->type(), XAesCipher::Aes256);
        const QByteArray record = wrapping->decrypt(cipher->toArchivedKey(wrapping));
        QCOMPARE(record.size(), 2 + 32 + 16);
        // The two header bytes are skipped because 0100 contains a zero byte itself.
        QVERIFY(!record.mid(2).contains('\0'));
        records.insert(record);
    }
    QCOMPARE(records.size(), 20);
}

void TestXAesCipher::strings()
{
    const XAesCipher cipher(QByteArrayLiteral("string key"), XAesCipher::Aes256);
    // Nine characters but 15 bytes in UTF-8, so a conversion through Latin-1 or a mix-up of the
    // two lengths would show.
    const QString text = QStringLiteral("Grüße, 世界");
    const QString sealed = cipher.encryptString(text);
    // The string form is Base64 over the ciphertext of the UTF-8 bytes, with nothing else added.
    QCOMPARE(QByteArray::fromBase64(sealed.toLatin1()), cipher.encrypt(text.toUtf8()));
    QCOMPARE(cipher.decryptString(sealed), text);
    QVERIFY(XAesCipher(QByteArrayLiteral("other key"), XAesCipher::Aes256)
                .decryptString(sealed)
                .isEmpty());
}

void TestXAesCipher::opensslDeciphers_data()
{
    QTest::addColumn<XAesCipher::Type>("type");
    QTest::addColumn<bool>("streamed");
    QTest::newRow("aes128 one-shot") << XAesCipher::Aes128 << false;
    QTest::newRow("aes128 streamed") << XAesCipher::Aes128 << true;
    QTest::newRow("aes256 one-shot") << XAesCipher::Aes256 << false;
    QTest::newRow("aes256 streamed") << XAesCipher::Aes256 << true;
}

void TestXAesCipher::opensslDeciphers()
{
    if (!m_haveOpenssl)
        QSKIP("openssl command line not found");
    QFETCH(XAesCipher::Type, type);
    QFETCH(bool, streamed);

    const QByteArray key = randomBytes(32, 34);
    const QByteArray iv = randomBytes(16, 35);
    const auto cipher = XAesCipherPtr::create(key, iv, type);
    const QByteArray plain = randomBytes(5000, 36);
    const QByteArray sealed = streamed ? runSession(cipher->createEncryptSession(), plain, {1, 999})
                                       : cipher->encrypt(plain);
    // A failed openssl run gives a null array, which can't equal the 5000 bytes of plaintext.
    QCOMPARE(opensslEnc(opensslArguments(type, key, iv) << QStringLiteral("-d"), sealed), plain);
}

void TestXAesCipher::opensslEnciphers_data()
{
    // Shares the rows, so the column names there have to suit the QFETCH calls of both tests.
    opensslDeciphers_data();
}

void TestXAesCipher::opensslEnciphers()
{
    if (!m_haveOpenssl)
        QSKIP("openssl command line not found");
    QFETCH(XAesCipher::Type, type);
    QFETCH(bool, streamed);

    const QByteArray key = randomBytes(32, 37);
    const QByteArray iv = randomBytes(16, 38);
    const auto cipher = XAesCipherPtr::create(key, iv, type);
    // One byte more than 256 whole blocks, so the last block is nearly all padding and the sealed
    // form has 4112 bytes.
    const QByteArray plain = randomBytes(4097, 39);
    const QByteArray sealed = opensslEnc(opensslArguments(type, key, iv), plain);
    // Separates a failing openssl run from a cipher that can't read its output.
    QVERIFY(!sealed.isEmpty());
    const QByteArray deciphered = streamed
        ? runSession(cipher->createDecryptSession(), sealed, {16, 17})
        : cipher->decrypt(sealed);
    QCOMPARE(deciphered, plain);
}

QTEST_GUILESS_MAIN(TestXAesCipher)
#include "tst_xaescipher.moc"
