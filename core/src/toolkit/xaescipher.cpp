/*
 * Enciphers and deciphers whole arrays with AES-CBC through OpenSSL, and creates streaming
 * sessions over the same key state. The constructors bring key and IV to fixed-size arrays once;
 * after that runOnce() and the sessions only read them through initContext(), each with a context
 * of its own, which is why calls can overlap. A failed one-shot run ends in a null array with the
 * thread's OpenSSL error queue cleared. The archive methods turn the key state into a small
 * record, protected by another cipher, and back.
 */
#include "xaescipher.h"
#include "xaescipher_p.h"
#include "xaesciphersession_p.h"
#include "xkeymaterial.h"

#include <QRandomGenerator>

#include <openssl/err.h>

namespace {

// The static locals are initialised once, even when threads race here, and are kept for the life
// of the process. A failed fetch stays null, which initContext() reports as 0.
const EVP_CIPHER *cbcCipher(XAesCipher::Type type)
{
    // Fetched once: an implicit fetch on every initialisation costs a provider lookup.
    static EVP_CIPHER *const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    static EVP_CIPHER *const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return type == XAesCipher::Aes128 ? aes128 : aes256;
}

template <std::size_t N>
void fillCyclic(unsigned char (&out)[N], const QByteArray &given)
{
    const auto size = std::size_t(given.size());
    for (std::size_t i = 0; i < N; ++i) {
        // The size test must come first, as i % 0 is undefined. A three-byte "abc" fills a 16-byte
        // array as "abc" five times and then "a"; input longer than N is cut off.
        out[i] = size ? static_cast<unsigned char>(given.at(qsizetype(i % size)))
                      : static_cast<unsigned char>(i ^ XKeyMaterial::aesEmptyKeyMask);
    }
}

QByteArray runOnce(const XAesCipherPrivate &cipher, const QByteArray &data, bool encrypt)
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    if (!context)
        return QByteArray();
    QByteArray output;
    if (cipher.initContext(context, encrypt) == 1) {
        // One allocation sized for the largest result, shrunk to what was produced.
        output.resize((data.size() & ~qsizetype(15)) + 16);
        // For 20 input bytes there is room for 16 + 16 = 32, exactly their padded length; 32 bytes
        // get 48, since padding then adds a whole block.
        auto *out = reinterpret_cast<unsigned char *>(output.data());
        const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
        // The library takes int lengths; whole blocks keep the pieces aligned.
        constexpr qsizetype piece = qsizetype(1) << 30;
        qsizetype done = 0;
        qsizetype produced = 0;
        bool ok = true;
        while (ok && done < data.size()) {
            const int length = int(qMin(piece, data.size() - done));
            int n = 0;
            ok = EVP_CipherUpdate(context, out + produced, &n, in + done, length) == 1;
            done += length;
            produced += n;
        }
        int n = 0;
        // Encryption writes the padded last block here, and decryption checks and strips the
        // padding, so the length is known only after this call.
        if (ok && EVP_CipherFinal_ex(context, out + produced, &n) == 1) {
            output.resize(produced + n);
        } else {
            // Drops the blocks already produced, so the caller sees a null array and no partial
            // result.
            output = QByteArray();
            ERR_clear_error();
        }
    } else {
        ERR_clear_error();
    }
    EVP_CIPHER_CTX_free(context);
    return output;
}

} // namespace

int XAesCipherPrivate::initContext(EVP_CIPHER_CTX *context, bool encrypt) const
{
    const EVP_CIPHER *cipher = cbcCipher(type);
    if (!cipher)
        return 0;
    // OpenSSL takes the key length from the cipher: with AES-128 only the first 16 of the 32 key
    // bytes are read.
    return EVP_CipherInit_ex2(context, cipher, key, iv, encrypt ? 1 : 0, nullptr);
}

XAesCipher::XAesCipher(const QByteArray &key, const QByteArray &iv, Type type)
    : d(std::make_unique<XAesCipherPrivate>())
{
    fillCyclic(d->key, key);
    fillCyclic(d->iv, iv);
    d->type = type == Aes128 ? Aes128 : Aes256;
}

// fromRawData() does not copy the default IV; the delegated constructor copies its bytes into
// d->iv before the temporary array goes away.
XAesCipher::XAesCipher(const QByteArray &key, Type type)
    : XAesCipher(key,
        QByteArray::fromRawData(reinterpret_cast<const char *>(XKeyMaterial::aesDefaultIv),
            sizeof(XKeyMaterial::aesDefaultIv)),
        type)
{ }

XAesCipher::~XAesCipher() = default;

XAesCipherPtr XAesCipher::generate()
{
    // Every byte is drawn from 1 to 255: key and IV never hold a zero byte.
    QByteArray bytes(48, Qt::Uninitialized);
    QRandomGenerator *random = QRandomGenerator::system();
    // bounded(255) yields 0 to 254, so adding 1 gives 1 to 255. The first 32 bytes become the key
    // and the other 16 the IV.
    for (char &byte : bytes)
        byte = char(1 + random->bounded(255));
    return XAesCipherPtr::create(bytes.left(32), bytes.mid(32), Aes256);
}

int XAesCipher::blockSize() const
{
    return 16;
}

int XAesCipher::paddingSize() const
{
    return 1;
}

namespace {

QSharedPointer<XCipherSession> createSession(
    const XAesCipher &cipher, const XAesCipherPrivate &d, bool encrypt)
{
    auto self
        = qSharedPointerCast<XAesCipher>(qSharedPointerConstCast<XCipher>(cipher.sharedFromThis()));
    // The full arrays are passed on, so fillCyclic() reproduces them unchanged, for AES-128 too.
    if (!self) {
        // Not held by a QSharedPointer: the session keeps a copy alive instead.
        self = XAesCipherPtr::create(QByteArray(reinterpret_cast<const char *>(d.key), 32),
            QByteArray(reinterpret_cast<const char *>(d.iv), 16), d.type);
    }
    return QSharedPointer<XAesCipherSession>::create(std::move(self), encrypt);
}

} // namespace

QSharedPointer<XCipherSession> XAesCipher::createEncryptSession() const
{
    return createSession(*this, *d, true);
}

QSharedPointer<XCipherSession> XAesCipher::createDecryptSession() const
{
    return createSession(*this, *d, false);
}

QByteArray XAesCipher::encrypt(const QByteArray &data) const
{
    return runOnce(*d, data, true);
}

QByteArray XAesCipher::decrypt(const QByteArray &data) const
{
    // CBC output is whole blocks, so other lengths fail early. Empty input passes this test but
    // fails in the final step, which also gives a null array.
    if (data.size() % 16 != 0)
        return QByteArray();
    return runOnce(*d, data, false);
}

XAesCipher::Type XAesCipher::type() const
{
    return d->type;
}

QByteArray XAesCipher::toArchivedKey(QSharedPointer<XCipher> wrapping) const
{
    if (!wrapping)
        return QByteArray();
    const int keyBytes = d->type / 8;
    QByteArray record;
    record.reserve(2 + keyBytes + 16);
    // The bit count is stored high byte first: 256 becomes 1, 0 and 128 becomes 0, 128. With key
    // and IV the record takes 50 or 34 bytes.
    record.append(char(d->type >> 8));
    record.append(char(d->type & 0xff));
    record.append(reinterpret_cast<const char *>(d->key), keyBytes);
    record.append(reinterpret_cast<const char *>(d->iv), 16);
    return wrapping->encrypt(record);
}

XAesCipherPtr XAesCipher::fromArchivedKey(const QByteArray &data, QSharedPointer<XCipher> wrapping)
{
    if (!wrapping)
        return XAesCipherPtr();
    const QByteArray record = wrapping->decrypt(data);
    // Also catches a failed decryption, whose null array has size 0.
    if (record.size() < 2)
        return XAesCipherPtr();
    const int bits = (uchar(record.at(0)) << 8) | uchar(record.at(1));
    if (bits != Aes128 && bits != Aes256)
        return XAesCipherPtr();
    const int keyBytes = bits / 8;
    // Checked before slicing, because mid() would quietly return shorter pieces and the
    // constructor would repeat them to full size. Bytes beyond the IV are ignored.
    if (record.size() < 2 + keyBytes + 16)
        return XAesCipherPtr();
    return XAesCipherPtr::create(record.mid(2, keyBytes), record.mid(2 + keyBytes, 16), Type(bits));
}
