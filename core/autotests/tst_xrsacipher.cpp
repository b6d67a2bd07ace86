// XRsaCipher and its streaming session, checked against the openssl command line as an oracle.

#include "ciphertesting.h"
#include "xrsacipher.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace CipherTesting;

class TestXRsaCipher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sizes_data();
    void sizes();
    void directions_data();
    void directions();
    void sessions_data();
    void sessions();
    void sessionHoldsBackFullChunk();
    void sessionRejectedChunkInvalidates();
    void decryptRejects_data();
    void decryptRejects();
    void incompleteKey();
    void generateFails();
    void publicCipherOfPublic();
    void pemRoundTrip();
    void pemRejects_data();
    void pemRejects();
    void pemRefusesEmptyPassPhrase();
    void opensslReadsPem();
    void pemFromOpenssl_data();
    void pemFromOpenssl();
    void opensslRecoversPrivateEncryption();
    void opensslEncryptsForPrivate();

private:
    QSharedPointer<XRsaCipher> m_private;
    QSharedPointer<XRsaCipher> m_public;
    QSharedPointer<XRsaCipher> m_otherPrivate;
    QTemporaryDir m_dir;
    bool m_haveOpenssl = false;
};

void TestXRsaCipher::initTestCase()
{
    m_private = XRsaCipher::generate(2048);
    QVERIFY(m_private);
    QVERIFY(m_private->isPrivate());
    m_public = m_private->toPublicCipher();
    QVERIFY(m_public);
    QVERIFY(!m_public->isPrivate());
    m_otherPrivate = XRsaCipher::generate(2048);
    QVERIFY(m_otherPrivate);
    QVERIFY(m_dir.isValid());
    m_haveOpenssl = !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

void TestXRsaCipher::sizes_data()
{
    QTest::addColumn<int>("plainSize");
    QTest::addColumn<int>("sealedSize");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one byte") << 1 << 256;
    QTest::newRow("one full chunk") << 245 << 256;
    QTest::newRow("one byte over a chunk") << 246 << 512;
    QTest::newRow("300 bytes") << 300 << 512;
    QTest::newRow("1000 bytes") << 1000 << 1280;
}

void TestXRsaCipher::sizes()
{
    QFETCH(int, plainSize);
    QFETCH(int, sealedSize);

    QCOMPARE(m_private->blockSize(), 256);
    QCOMPARE(m_private->paddingSize(), 11);
    const QByteArray plain = randomBytes(plainSize, 1);
    const QByteArray sealed = m_private->encrypt(plain);
    QCOMPARE(sealed.size(), sealedSize);
    QCOMPARE(m_public->decrypt(sealed), plain);
}

void TestXRsaCipher::directions_data()
{
    QTest::addColumn<bool>("fromPrivate");
    QTest::newRow("private to public") << true;
    QTest::newRow("public to private") << false;
}

void TestXRsaCipher::directions()
{
    QFETCH(bool, fromPrivate);

    const auto &encrypting = fromPrivate ? m_private : m_public;
    const auto &decrypting = fromPrivate ? m_public : m_private;
    const QByteArray plain = randomBytes(700, 2);
    const QByteArray sealed = encrypting->encrypt(plain);
    QCOMPARE(sealed.size(), 3 * 256);
    QCOMPARE(decrypting->decrypt(sealed), plain);
    // A cipher does not decipher what it enciphered itself.
    QVERIFY(encrypting->decrypt(sealed).isEmpty());
}

void TestXRsaCipher::sessions_data()
{
    QTest::addColumn<bool>("fromPrivate");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("splits");

    for (bool fromPrivate : {true, false}) {
        const QByteArray prefix = fromPrivate ? "private to public, " : "public to private, ";
        QTest::newRow(QByteArray(prefix + "one push").constData())
            << fromPrivate << 600 << QList<int>{};
        QTest::newRow(QByteArray(prefix + "split inside chunks").constData())
            << fromPrivate << 600 << QList<int>{1, 100, 300};
        QTest::newRow(QByteArray(prefix + "split at chunk ends").constData())
            << fromPrivate << 735 << QList<int>{245, 490};
        QTest::newRow(QByteArray(prefix + "exact chunks").constData())
            << fromPrivate << 490 << QList<int>{245};
        QTest::newRow(QByteArray(prefix + "empty").constData()) << fromPrivate << 0 << QList<int>{};
    }
}

void TestXRsaCipher::sessions()
{
    QFETCH(bool, fromPrivate);
    QFETCH(int, size);
    QFETCH(QList<int>, splits);

    const auto &encrypting = fromPrivate ? m_private : m_public;
    const auto &decrypting = fromPrivate ? m_public : m_private;
    const QByteArray plain = randomBytes(size, 3);
    const QByteArray sealed = runSession(encrypting->createEncryptSession(), plain, splits);
    QCOMPARE(sealed.size(), (size + 244) / 245 * 256);
    // Private-key padding is deterministic: the session gives exactly the one-shot bytes.
    if (fromPrivate)
        QCOMPARE(sealed, encrypting->encrypt(plain));
    QCOMPARE(decrypting->decrypt(sealed), plain);

    // Deciphering in a session, split at the same (now unaligned) points.
    const auto session = decrypting->createDecryptSession();
    QCOMPARE(runSession(session, sealed, splits), plain);
    QVERIFY(session->isValid());
    QVERIFY(!session->hasError());
}

void TestXRsaCipher::sessionHoldsBackFullChunk()
{
    const auto session = m_private->createEncryptSession();
    session->pushData(randomBytes(245, 4));
    QVERIFY(session->takeOutput().isEmpty());
    session->pushData(randomBytes(1, 5));
    QCOMPARE(session->takeOutput().size(), 256);
    session->finalize();
    QCOMPARE(session->takeOutput().size(), 256);
    session->finalize();
    QVERIFY(session->takeOutput().isEmpty());
}

void TestXRsaCipher::sessionRejectedChunkInvalidates()
{
    const QByteArray plain = randomBytes(600, 6);
    QByteArray sealed = m_private->encrypt(plain);
    sealed[256 + 3] = char(sealed.at(256 + 3) ^ 0x40); // the second block no longer opens

    const auto session = m_public->createDecryptSession();
    session->pushData(sealed.left(300));
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] rsa cipher session rejected a block");
    session->pushData(sealed.mid(300));
    session->finalize();
    QVERIFY(!session->isValid());
    QVERIFY(session->hasError());
    QVERIFY(session->takeOutput().isEmpty());
    // Nothing further is taken.
    session->pushData(m_private->encrypt(plain));
    session->finalize();
    QVERIFY(session->takeOutput().isEmpty());
    QVERIFY(m_public->decrypt(sealed).isEmpty());
}

void TestXRsaCipher::decryptRejects_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("otherKey");
    QTest::newRow("255 bytes") << randomBytes(255, 7) << false;
    QTest::newRow("a block and a bit")
        << m_private->encrypt(randomBytes(10, 8)).append('x') << false;
    QTest::newRow("block of another key") << QByteArray() << true;
}

void TestXRsaCipher::decryptRejects()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, otherKey);

    if (otherKey)
        input = m_otherPrivate->encrypt(randomBytes(100, 9));
    QVERIFY(m_public->decrypt(input).isEmpty());
}

void TestXRsaCipher::incompleteKey()
{
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] rsa cipher has no usable key");
    const auto cipher = QSharedPointer<XRsaCipher>::create(nullptr, true);
    QVERIFY(cipher->encrypt(randomBytes(10, 10)).isNull());
    QVERIFY(cipher->decrypt(randomBytes(256, 11)).isNull());
    QVERIFY(cipher->toPEM(QStringLiteral("pass phrase")).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] fail to init rsa cipher session");
    QVERIFY(!cipher->createEncryptSession()->isValid());
}

void TestXRsaCipher::generateFails()
{
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] fail to generate rsa key, bits: 64");
    QVERIFY(!XRsaCipher::generate(64));
}

void TestXRsaCipher::publicCipherOfPublic()
{
    QCOMPARE(m_public->toPublicCipher(), m_public);
    QCOMPARE(m_public->toPublicCipher()->blockSize(), 256);
}

void TestXRsaCipher::pemRoundTrip()
{
    const QString passPhrase = QStringLiteral("Test pass phrase ü");
    const QByteArray pem = m_private->toPEM(passPhrase);
    QVERIFY(pem.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    const auto restored = XRsaCipher::fromPEM(pem, passPhrase);
    QVERIFY(restored);
    QVERIFY(restored->isPrivate());
    // Same key: the restored cipher's blocks open with the original public key, and its public
    // half writes the same PEM.
    const QByteArray plain = randomBytes(300, 13);
    QCOMPARE(m_public->decrypt(restored->encrypt(plain)), plain);
    QCOMPARE(restored->toPublicCipher()->toPEM(QString()), m_public->toPEM(QString()));

    const QByteArray publicPem = m_public->toPEM(QStringLiteral("ignored"));
    QVERIFY(publicPem.startsWith("-----BEGIN PUBLIC KEY-----"));
    const auto publicRestored = XRsaCipher::fromPEM(publicPem, QString());
    QVERIFY(publicRestored);
    QVERIFY(!publicRestored->isPrivate());
    QCOMPARE(publicRestored->decrypt(m_private->encrypt(plain)), plain);
}

void TestXRsaCipher::pemRejects_data()
{
    QTest::addColumn<QByteArray>("pem");
    QTest::addColumn<QString>("passPhrase");

    const QByteArray encrypted = m_private->toPEM(QStringLiteral("right"));
    QTest::newRow("no pem label") << QByteArrayLiteral("just some text") << QString();
    QTest::newRow("wrong pass phrase") << encrypted << QStringLiteral("wrong");
    // The library would prompt on the terminal for a pass phrase; it must not.
    QTest::newRow("encrypted, no pass phrase") << encrypted << QString();
    QTest::newRow("label without body")
        << QByteArrayLiteral("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n") << QString();
    QByteArray damaged = encrypted;
    damaged[100] = damaged.at(100) == 'A' ? 'B' : 'A';
    QTest::newRow("damaged body") << damaged << QStringLiteral("right");
}

void TestXRsaCipher::pemRejects()
{
    QFETCH(QByteArray, pem);
    QFETCH(QString, passPhrase);
    QVERIFY(!XRsaCipher::fromPEM(pem, passPhrase));
}

void TestXRsaCipher::pemRefusesEmptyPassPhrase()
{
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] refuse to export a private key without pass phrase");
    QVERIFY(m_private->toPEM(QString()).isEmpty());
}

void TestXRsaCipher::opensslReadsPem()
{
    if (!m_haveOpenssl)
        QSKIP("openssl command line not found");
    const QString privatePath = m_dir.filePath(QStringLiteral("ours.pem"));
    const QString publicPath = m_dir.filePath(QStringLiteral("ours.pub"));
    QVERIFY(writeFile(privatePath, m_private->toPEM(QStringLiteral("oracle pass"))));
    QVERIFY(writeFile(publicPath, m_public->toPEM(QString())));

    const Run fromPrivate = openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privatePath,
        QStringLiteral("-passin"), QStringLiteral("pass:oracle pass"), QStringLiteral("-pubout")});
    QCOMPARE(fromPrivate.exitCode, 0);
    QCOMPARE(fromPrivate.output, m_public->toPEM(QString()));
    const Run wrongPass = openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privatePath,
        QStringLiteral("-passin"), QStringLiteral("pass:wrong")});
    QVERIFY(wrongPass.exitCode != 0);

    const Run fromPublic = openssl({QStringLiteral("pkey"), QStringLiteral("-pubin"),
        QStringLiteral("-in"), publicPath, QStringLiteral("-text"), QStringLiteral("-noout")});
    QCOMPARE(fromPublic.exitCode, 0);
    QVERIFY(fromPublic.output.contains("2048 bit"));
    QVERIFY(fromPublic.output.contains("Exponent: 65537"));
}

void TestXRsaCipher::pemFromOpenssl_data()
{
    QTest::addColumn<QStringList>("convert");
    QTest::addColumn<QString>("passPhrase");
    QTest::newRow("plain pkcs8") << QStringList{} << QString();
    QTest::newRow("traditional rsa") << QStringList{QStringLiteral("-traditional")} << QString();
    QTest::newRow("encrypted pkcs8") << QStringList{QStringLiteral("-aes-256-cbc"),
        QStringLiteral("-passout"), QStringLiteral("pass:abc123")}
                                     << QStringLiteral("abc123");
}

void TestXRsaCipher::pemFromOpenssl()
{
    if (!m_haveOpenssl)
        QSKIP("openssl command line not found");
    QFETCH(QStringList, convert);
    QFETCH(QString, passPhrase);

    const Run generated = openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
        QStringLiteral("RSA"), QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:1024")});
    QCOMPARE(generated.exitCode, 0);
    const Run converted = openssl(QStringList{QStringLiteral("pkey")} + convert, generated.output);
    QCOMPARE(converted.exitCode, 0);
    const auto cipher = XRsaCipher::fromPEM(converted.output, passPhrase);
    QVERIFY(cipher);
    QVERIFY(cipher->isPrivate());
    QCOMPARE(cipher->blockSize(), 128);
    const QByteArray plain = randomBytes(200, 14);
    QCOMPARE(cipher->toPublicCipher()->decrypt(cipher->encrypt(plain)), plain);
}

void TestXRsaCipher::opensslRecoversPrivateEncryption()
{
    if (!m_haveOpenssl)
        QSKIP("openssl command line not found");
    const QString publicPath = m_dir.filePath(QStringLiteral("recover.pub"));
    QVERIFY(writeFile(publicPath, m_public->toPEM(QString())));
    const QByteArray plain = randomBytes(245, 15);
    const Run recovered
        = openssl({QStringLiteral("pkeyutl"), QStringLiteral("-verifyrecover"),
                      QStringLiteral("-pubin"), QStringLiteral("-inkey"), publicPath,
                      QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1")},
            m_private->encrypt(plain));
    QCOMPARE(recovered.exitCode, 0);
    QCOMPARE(recovered.output, plain);
}

void TestXRsaCipher::opensslEncryptsForPrivate()
{
    if (!m_haveOpenssl)
        QSKIP("openssl command line not found");
    const QString publicPath = m_dir.filePath(QStringLiteral("encrypt.pub"));
    QVERIFY(writeFile(publicPath, m_public->toPEM(QString())));
    const QByteArray plain = randomBytes(100, 16);
    const Run sealed
        = openssl({QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-pubin"),
                      QStringLiteral("-inkey"), publicPath, QStringLiteral("-pkeyopt"),
                      QStringLiteral("rsa_padding_mode:pkcs1")},
            plain);
    QCOMPARE(sealed.exitCode, 0);
    QCOMPARE(sealed.output.size(), 256);
    QCOMPARE(m_private->decrypt(sealed.output), plain);
}

QTEST_GUILESS_MAIN(TestXRsaCipher)
#include "tst_xrsacipher.moc"
