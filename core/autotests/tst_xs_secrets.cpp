// Stored secrets of XS: the data cipher routine, the key table and secret settings.

#include "ciphertesting.h"
#include "logcapture.h"
#include "xaescipher.h"
#include "xrsacipher.h"
#include "xs.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace CipherTesting;

// Qt Test runs the private slots in declaration order, initTestCase() first, and calls a slot once
// for each row that its _data() partner adds. The tests come in layers: sealing under a password,
// sealing under the code registered for a cipher type, then JSON values stored in settings, which
// build on the sealing.
class TestXUtilsSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void wrongPassword();
    void notCompressed_data();
    void notCompressed();
    void forgedLengthIsBounded_data();
    void forgedLengthIsBounded();
    void unregisteredTypeFails();
    void registeredType();
    void secrets_data();
    void secrets();
    void secretInDefaultSettings();
    void secretMissingOrWrong();
    void secretNotJson();
    void twoPartSecret();
    void twoPartSecretUnusable_data();
    void twoPartSecretUnusable();

private:
    // Removed with its contents when the fixture goes. The tests take different ini names in it,
    // so one test's keys do not reach another.
    QTemporaryDir m_dir;
};

void TestXUtilsSecrets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    // Organization and application name decide where a default-constructed QSettings stores its
    // values, so they must be set before secretInDefaultSettings() runs.
    QCoreApplication::setOrganizationName(QStringLiteral("LumivaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("secrets"));
}

void TestXUtilsSecrets::roundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("password");
    // No data still gives one full block of padding, so the announced length is (0 / 16) * 16 + 16
    // = 16.
    QTest::newRow("empty data") << QByteArray() << QStringLiteral("password");
    // The umlaut takes two bytes in UTF-8, so this row fails if sealing turns the password into
    // bytes by another encoding than the toUtf8() of the comparison.
    QTest::newRow("short text") << QByteArrayLiteral("server key") << QStringLiteral("pässword");
    QTest::newRow("one block") << randomBytes(16, 1) << QStringLiteral("p");
    // The password has 36 characters, more than the 32 bytes of an AES-256 key.
    QTest::newRow("large") << randomBytes(100000, 2)
                           << QStringLiteral("a much longer password than 32 bytes");
    // An empty password is accepted as a key here. The cipher type overloads differ: see
    // unregisteredTypeFails().
    QTest::newRow("empty password") << QByteArrayLiteral("data") << QString();
}

void TestXUtilsSecrets::roundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, password);

    const QByteArray sealed = XS::encryptData(data, password);
    // Qt's compressed form of the AES-256 ciphertext under the password with the default IV.
    const quint32 length = qFromBigEndian<quint32>(sealed.constData());
    // Padding is added even to whole blocks: 10 bytes give 16, 16 give 32 and 100000 give 100016.
    // The prefix is the big-endian length that qCompress() puts before its stream.
    QCOMPARE(length, quint32((data.size() / 16) * 16 + 16));
    const QByteArray ciphertext = qUncompress(sealed);
    QCOMPARE(ciphertext, XAesCipher(password.toUtf8(), XAesCipher::Aes256).encrypt(data));

    const QByteArray plain = XS::decryptData(sealed, password);
    QCOMPARE(plain, data);
    // QCOMPARE takes a null and an empty array as equal, so the "empty data" row needs this check
    // to see that success gives an empty array that is not null.
    QVERIFY(!plain.isNull());
}

void TestXUtilsSecrets::wrongPassword()
{
    const QByteArray sealed
        = XS::encryptData(QByteArrayLiteral("secret value"), QStringLiteral("right"));
    // Password and data are fixed, and roundTrip() shows that sealing adds nothing random, so the
    // outcome for this pair is the same on every run.
    QVERIFY(XS::decryptData(sealed, QStringLiteral("wrong")).isEmpty());
}

void TestXUtilsSecrets::notCompressed_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    // A bare length prefix announcing 16 bytes, with no stream behind it.
    QTest::newRow("four bytes") << QByteArray::fromHex("00000010");
    // Its first four letters, "this", are read as the length 0x74686973.
    QTest::newRow("plain text") << QByteArrayLiteral("this is not compressed at all");
    QByteArray truncated = XS::encryptData(randomBytes(64, 3), QStringLiteral("p"));
    // The 64 bytes became 80 of ciphertext, which the prefix still announces. Cutting 6 bytes
    // takes the 4-byte checksum that ends a zlib stream and the bytes just before it.
    truncated.chop(6);
    QTest::newRow("truncated stream") << truncated;
}

void TestXUtilsSecrets::notCompressed()
{
    QFETCH(QByteArray, data);
    LogCapture log;
    QVERIFY(XS::decryptData(data, QStringLiteral("p")).isEmpty());
}

void TestXUtilsSecrets::forgedLengthIsBounded_data()
{
    QTest::addColumn<QByteArray>("data");
    // A prefix announcing 2 GiB in front of a tiny stream.
    const QByteArray small = qCompress(randomBytes(32, 4));
    // mid(4) drops the true prefix, so the stream itself stays intact and just the announced
    // length is false. The + binds tighter than <<, so the row gets the joined array.
    QTest::newRow("huge prefix") << QByteArray::fromHex("7fffffff") + small.mid(4);
    // An honest prefix, but for 16 MiB of zeros packed into a few KiB.
    QTest::newRow("compression bomb") << qCompress(QByteArray(16 * 1024 * 1024, '\0'), 9);
}

void TestXUtilsSecrets::forgedLengthIsBounded()
{
    QFETCH(QByteArray, data);
    // An expected message must be registered before the call that logs it, and the test fails if
    // it never comes. So both rows have to be refused at the decompression step, not later by the
    // cipher.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^\\[FAIL\\] invalid compressed data, size: \\d+$")));
    QVERIFY(XS::decryptData(data, QStringLiteral("p")).isEmpty());
}

void TestXUtilsSecrets::unregisteredTypeFails()
{
    // No test may register a code for type 7, or this one loses its ground.
    const auto type = XS::CipherType(7);
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] no security code for cipher type 7");
    QVERIFY(XS::encryptData(type, QByteArrayLiteral("data")).isEmpty());
    // Not even data enciphered under the empty key text deciphers.
    const QByteArray underEmptyKey = XS::encryptData(QByteArrayLiteral("data"), QString());
    // One ignoreMessage() covers one message, so the second call needs its own.
    QTest::ignoreMessage(QtWarningMsg, "[FAIL] no security code for cipher type 7");
    QVERIFY(XS::decryptData(type, underEmptyKey).isEmpty());
}

void TestXUtilsSecrets::registeredType()
{
    const auto type = XS::CipherType(3);
    XS::setSecurityCode(type, QStringLiteral("first key"));
    const QByteArray sealed = XS::encryptData(type, QByteArrayLiteral("token"));
    // Sealing by type equals sealing with the registered text as password, so the two forms can be
    // mixed.
    QCOMPARE(XS::decryptData(sealed, QStringLiteral("first key")), QByteArrayLiteral("token"));
    QCOMPARE(XS::decryptData(type, sealed), QByteArrayLiteral("token"));

    XS::setSecurityCode(type, QStringLiteral("second key"));
    // A new code replaces the old one: data sealed under the first no longer opens by type, so
    // stored data has to be sealed again when a code changes.
    QVERIFY(XS::decryptData(type, sealed).isEmpty());
    QCOMPARE(XS::decryptData(
                 type, XS::encryptData(QByteArrayLiteral("x"), QStringLiteral("second key"))),
        QByteArrayLiteral("x"));
}

void TestXUtilsSecrets::secrets_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("object") << QJsonValue(
        QJsonObject{{QStringLiteral("token"), QStringLiteral("abc")}, {QStringLiteral("n"), 3}});
    QTest::newRow("array") << QJsonValue(QJsonArray{1, QStringLiteral("two"), true});
    QTest::newRow("string with escapes") << QJsonValue(QStringLiteral("quote \" tab \t ü"));
    // The value passes through JSON text, so its digits must survive formatting and parsing.
    QTest::newRow("number") << QJsonValue(1234.56789012345);
    QTest::newRow("bool") << QJsonValue(false);
    // A stored null loads as Null, just as an absent key does in secretMissingOrWrong(), so a
    // caller cannot tell the two apart.
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
}

void TestXUtilsSecrets::secrets()
{
    QFETCH(QJsonValue, value);

    // The rows share this file and key, each overwriting the value of the row before.
    QSettings settings(m_dir.filePath(QStringLiteral("secrets.ini")), QSettings::IniFormat);
    XS::saveSecret(QStringLiteral("group/secret"), QStringLiteral("password"), value, &settings);
    const QByteArray stored = settings.value(QStringLiteral("group/secret")).toByteArray();
    // What is stored is the JSON text sealed by the same routine as encryptData(), not a format of
    // its own.
    QCOMPARE(
        XS::decryptData(stored, QStringLiteral("password")), XS::formatJsonValue(value, false));
    // Written through at once.
    QSettings again(m_dir.filePath(QStringLiteral("secrets.ini")), QSettings::IniFormat);
    QCOMPARE(
        XS::loadSecret(QStringLiteral("group/secret"), QStringLiteral("password"), &again), value);
}

void TestXUtilsSecrets::secretInDefaultSettings()
{
    const QJsonValue value(QJsonObject{{QStringLiteral("policy"), QStringLiteral("x")}});
    XS::saveSecret(QStringLiteral("default/secret"), QStringLiteral("pw"), value);
    QVERIFY(QSettings().contains(QStringLiteral("default/secret")));
    QCOMPARE(XS::loadSecret(QStringLiteral("default/secret"), QStringLiteral("pw")), value);
}

void TestXUtilsSecrets::secretMissingOrWrong()
{
    QSettings settings(m_dir.filePath(QStringLiteral("wrong.ini")), QSettings::IniFormat);
    // Null means that nothing is stored, while Undefined below means that something is stored but
    // could not be opened.
    QCOMPARE(XS::loadSecret(QStringLiteral("absent"), QStringLiteral("pw"), &settings),
        QJsonValue(QJsonValue::Null));
    XS::saveSecret(QStringLiteral("secret"), QStringLiteral("right"),
        QJsonValue(QStringLiteral("value")), &settings);
    QCOMPARE(XS::loadSecret(QStringLiteral("secret"), QStringLiteral("wrong"), &settings),
        QJsonValue(QJsonValue::Undefined));
}

void TestXUtilsSecrets::secretNotJson()
{
    // A deciphered text that is no JSON is refused without showing it.
    QSettings settings(m_dir.filePath(QStringLiteral("notjson.ini")), QSettings::IniFormat);
    // Sealed directly, since saveSecret() takes a JSON value and could not store this text. It
    // begins with a valid number, so a parser content with the leading 1 would wrongly accept it.
    settings.setValue(QStringLiteral("secret"),
        XS::encryptData(QByteArrayLiteral("1,plaintext-marker"), QStringLiteral("pw")));
    LogCapture log;
    QCOMPARE(XS::loadSecret(QStringLiteral("secret"), QStringLiteral("pw"), &settings),
        QJsonValue(QJsonValue::Undefined));
    QVERIFY(log.text().contains(QStringLiteral("[FAIL] secret is not a json value")));
    QVERIFY(!log.text().contains(QStringLiteral("plaintext-marker")));
    // The password must not be logged either, so no message on this path may contain the letters
    // "pw".
    QVERIFY(!log.text().contains(QStringLiteral("pw")));
}

void TestXUtilsSecrets::twoPartSecret()
{
    const auto rsa = XRsaCipher::generate(1024);
    QVERIFY(rsa);
    const QJsonValue value(QJsonObject{{QStringLiteral("key"), QStringLiteral("value")}});
    // The first entry is the private key as compressed PEM under the password, the second the JSON
    // text enciphered with the public key. Loading opens the key with the password, then the value
    // with the key.
    const QVariantList parts{qCompress(rsa->toPEM(QStringLiteral("pass"))),
        rsa->toPublicCipher()->encrypt(XS::formatJsonValue(value, false))};
    QSettings settings(m_dir.filePath(QStringLiteral("twopart.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("secret"), parts);
    QCOMPARE(XS::loadSecret(QStringLiteral("secret"), QStringLiteral("pass"), &settings), value);
    // A wrong password gives Null for this form, but Undefined for a secret stored as a single
    // value.
    QCOMPARE(XS::loadSecret(QStringLiteral("secret"), QStringLiteral("wrong"), &settings),
        QJsonValue(QJsonValue::Null));
}

void TestXUtilsSecrets::twoPartSecretUnusable_data()
{
    QTest::addColumn<QVariant>("stored");
    // Random bytes serve as both entries where just the number or emptiness of entries matters.
    const QByteArray some = randomBytes(64, 5);
    QTest::newRow("one entry") << QVariant(QVariantList{some});
    QTest::newRow("three entries") << QVariant(QVariantList{some, some, some});
    QTest::newRow("empty second entry") << QVariant(QVariantList{some, QByteArray()});
    QTest::newRow("empty first entry") << QVariant(QVariantList{QByteArray(), some});
    // This entry decompresses well but holds no PEM, so the failure comes one step later than with
    // random bytes.
    QTest::newRow("first entry no key") << QVariant(QVariantList{qCompress("no key here"), some});
    // Not a list at all: the key exists with an empty value and is treated like an absent one.
    QTest::newRow("empty bytes") << QVariant(QByteArray());
}

void TestXUtilsSecrets::twoPartSecretUnusable()
{
    QFETCH(QVariant, stored);
    QSettings settings(m_dir.filePath(QStringLiteral("unusable.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("secret"), stored);
    QCOMPARE(XS::loadSecret(QStringLiteral("secret"), QStringLiteral("pass"), &settings),
        QJsonValue(QJsonValue::Null));
}

// Runs with a QCoreApplication and no GUI. The moc file is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestXUtilsSecrets)
#include "tst_xs_secrets.moc"
