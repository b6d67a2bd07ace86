// The build's key material is consistent: whatever values a build is configured with, the
// sealing pair matches, its pass phrase opens it, and the settings token deciphers. No value is
// ever printed, also not on failure.

#include "xkeymaterial.h"
#include "xrsacipher.h"
#include "xs.h"

#include <QTest>

namespace {

template <std::size_t N>
QByteArray bytesOf(const unsigned char (&array)[N])
{
    return QByteArray(reinterpret_cast<const char *>(array), qsizetype(N));
}

} // namespace

class TestXKeyMaterial : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultIv();
    void sealingPair();
    void settingsToken();
};

void TestXKeyMaterial::defaultIv()
{
    const QByteArray iv = bytesOf(XKeyMaterial::aesDefaultIv);
    QCOMPARE(iv.size(), 16);
    QVERIFY(!iv.contains('\0'));
}

void TestXKeyMaterial::sealingPair()
{
    const QString passPhrase = QString::fromLatin1(bytesOf(XKeyMaterial::sealPassPhrase));
    QVERIFY(passPhrase.size() >= 20);
    const auto sealing = XRsaCipher::fromPEM(XS::loadData(QStringLiteral(":/xsw")), passPhrase);
    QVERIFY(sealing);
    QVERIFY(sealing->isPrivate());
    QCOMPARE(sealing->blockSize(), 256);
    // Without the pass phrase the key does not open.
    QVERIFY(!XRsaCipher::fromPEM(XS::loadData(QStringLiteral(":/xsw")), QString()));

    const QByteArray publicPem = XS::loadData(QStringLiteral(":/xsr"));
    const auto opening = XRsaCipher::fromPEM(publicPem, QString());
    QVERIFY(opening);
    QVERIFY(!opening->isPrivate());
    QCOMPARE(sealing->toPublicCipher()->toPEM(QString()), publicPem);
}

void TestXKeyMaterial::settingsToken()
{
    const QString coreKey = QString::fromUtf8(bytesOf(XKeyMaterial::coreKey));
    QVERIFY(!coreKey.isEmpty());
    const QByteArray token = XS::decryptData(bytesOf(XKeyMaterial::settingsToken), coreKey);
    QVERIFY(!token.isEmpty());
    QVERIFY(!QString::fromUtf8(token).contains(QChar::ReplacementCharacter));
}

QTEST_GUILESS_MAIN(TestXKeyMaterial)
#include "tst_xkeymaterial.moc"
