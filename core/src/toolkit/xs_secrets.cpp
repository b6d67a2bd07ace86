#include "xs.h"
#include "xaescipher.h"
#include "xenvironment.h"
#include "xrsacipher.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QReadWriteLock>
#include <QSettings>
#include <QtEndian>

#include <zlib.h>

namespace {

struct SecurityCodes
{
    QReadWriteLock lock;
    QHash<int, QString> codes;
};

SecurityCodes &securityCodes()
{
    static SecurityCodes instance;
    return instance;
}

bool securityCode(XS::CipherType type, QString *code)
{
    SecurityCodes &table = securityCodes();
    QReadLocker locker(&table.lock);
    const auto found = table.codes.constFind(int(type));
    if (found == table.codes.constEnd()) {
        // Falling back to a fixed key would encipher with a key every copy knows.
        qWarning() << "[FAIL] no security code for cipher type" << int(type);
        return false;
    }
    *code = found.value();
    return true;
}

// Reads Qt's compressed form (4-byte big-endian length, zlib stream) and refuses a length above
// the limit, so a forged prefix cannot make it allocate gigabytes.
QByteArray uncompressBounded(const QByteArray &data, qsizetype limit)
{
    if (data.size() <= 4)
        return QByteArray();
    const quint32 expected = qFromBigEndian<quint32>(data.constData());
    if (expected == 0 || expected > quint64(limit)) {
        qWarning() << "[FAIL] invalid compressed data, size:" << expected;
        return QByteArray();
    }
    QByteArray output(qsizetype(expected), Qt::Uninitialized);
    uLongf size = expected;
    const int result = ::uncompress(reinterpret_cast<Bytef *>(output.data()), &size,
        reinterpret_cast<const Bytef *>(data.constData() + 4), uLong(data.size() - 4));
    if (result != Z_OK) {
        qWarning() << "[FAIL] invalid compressed data, err:" << result;
        return QByteArray();
    }
    output.resize(qsizetype(size));
    return output;
}

// Ciphertext does not compress: a length far above the compressed size is forged.
qsizetype ciphertextLimit(const QByteArray &compressed)
{
    return 2 * compressed.size() + 64;
}

// An RSA key in PEM is a few KiB.
constexpr qsizetype pemLimit = 1024 * 1024;

// The JSON value of a deciphered text, read strictly: anything that is not one JSON value is
// refused with a warning that names no part of the text.
QJsonValue jsonFromPlain(const QByteArray &plain)
{
    if (plain.isEmpty() || plain == "undefined")
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + plain + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        qWarning("[FAIL] secret is not a json value");
        return QJsonValue(QJsonValue::Undefined);
    }
    return document.array().at(0);
}

} // namespace

QByteArray XS::encryptData(const QByteArray &data, const QString &password)
{
    const QByteArray ciphertext = XAesCipher(password.toUtf8(), XAesCipher::Aes256).encrypt(data);
    if (ciphertext.isNull())
        return QByteArray();
    return qCompress(ciphertext, -1);
}

QByteArray XS::decryptData(const QByteArray &data, const QString &password)
{
    const QByteArray ciphertext = uncompressBounded(data, ciphertextLimit(data));
    if (ciphertext.isEmpty())
        return QByteArray();
    return XAesCipher(password.toUtf8(), XAesCipher::Aes256).decrypt(ciphertext);
}

QByteArray XS::encryptData(CipherType type, const QByteArray &data)
{
    QString code;
    if (!securityCode(type, &code))
        return QByteArray();
    return encryptData(data, code);
}

QByteArray XS::decryptData(CipherType type, const QByteArray &data)
{
    QString code;
    if (!securityCode(type, &code))
        return QByteArray();
    return decryptData(data, code);
}

void XS::setSecurityCode(CipherType type, const QString &code)
{
    SecurityCodes &table = securityCodes();
    QWriteLocker locker(&table.lock);
    table.codes.insert(int(type), code);
}

void XS::saveSecret(
    const QString &key, const QString &password, const QJsonValue &value, QSettings *settings)
{
    const QByteArray data = encryptData(formatJsonValue(value, false), password);
    if (data.isEmpty()) {
        qWarning() << "[FAIL] fail to encipher secret:" << key;
        return;
    }
    if (settings) {
        settings->setValue(key, data);
        settings->sync();
        return;
    }
    QSettings defaultSettings;
    defaultSettings.setValue(key, data);
    XEnvironment::saveSettings(defaultSettings);
}

QJsonValue XS::loadSecret(const QString &key, const QString &password, QSettings *settings)
{
    QSettings defaultSettings;
    const QVariant stored = (settings ? settings : &defaultSettings)->value(key);
    if (!stored.isValid())
        return QJsonValue(QJsonValue::Null);
    if (stored.typeId() == QMetaType::QVariantList) {
        // A private key (compressed PEM, opened by the password) and data enciphered for it.
        const QVariantList parts = stored.toList();
        if (parts.size() != 2)
            return QJsonValue(QJsonValue::Null);
        const QByteArray keyBlock = parts.at(0).toByteArray();
        const QByteArray data = parts.at(1).toByteArray();
        if (keyBlock.isEmpty() || data.isEmpty())
            return QJsonValue(QJsonValue::Null);
        const auto cipher = XRsaCipher::fromPEM(uncompressBounded(keyBlock, pemLimit), password);
        if (!cipher)
            return QJsonValue(QJsonValue::Null);
        return jsonFromPlain(cipher->decrypt(data));
    }
    const QByteArray data = stored.toByteArray();
    if (data.isEmpty())
        return QJsonValue(QJsonValue::Null);
    return jsonFromPlain(decryptData(data, password));
}
