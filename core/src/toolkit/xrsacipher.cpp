/*
 * Enciphers and deciphers byte arrays with RSA through OpenSSL's EVP interface, and makes, reads
 * and writes the keys as PEM text. A key that was generated, read or reduced to its public half is
 * handed to the constructor, which decides once whether it is usable; enciphering and deciphering
 * rely on that flag. One-shot calls go through runOnce(), which opens one context for the whole
 * input and feeds it chunk by chunk to runBlock(). Sessions instead receive a shared pointer to
 * the cipher. Failure is reported as a null pointer or an empty result, not by an exception.
 */
#include "xrsacipher.h"
#include "xrsacipher_p.h"
#include "xrsaciphersession_p.h"

#include <QDebug>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

// PKCS#1 v1.5 needs two leading bytes, at least eight bytes of padding and a zero separator in
// each block.
constexpr int kPkcs1Padding = 11;

// Tells whether the key carries the named number. The library allocates the value because the
// pointer starts out null; it is wiped on release since it may be the private exponent.
bool hasParameter(const EVP_PKEY *key, const char *name)
{
    BIGNUM *value = nullptr;
    const bool found = EVP_PKEY_get_bn_param(key, name, &value) == 1 && value;
    BN_clear_free(value);
    return found;
}

// Hands the pass phrase to the PEM reader; never prompts on a terminal, which the library's
// default callback would do for an encrypted key read without one.
int passPhraseCallback(char *buffer, int size, int, void *userData)
{
    const auto *passPhrase = static_cast<const QByteArray *>(userData);
    // A pass phrase that does not fit is refused rather than cut, because a shortened one would be
    // a different secret.
    if (!passPhrase || passPhrase->isEmpty() || passPhrase->size() > size)
        return 0;
    memcpy(buffer, passPhrase->constData(), size_t(passPhrase->size()));
    return int(passPhrase->size());
}

struct BioDeleter
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// Runs the whole input through one context. With a 2048-bit key a block has 256 bytes, so 500
// bytes are enciphered as chunks of 245, 245 and 10 and give 768 bytes.
QByteArray runOnce(const XRsaCipherPrivate &cipher, const QByteArray &data, bool encrypt)
{
    if (!cipher.usable)
        return QByteArray();
    // Empty input is a success: the result is empty but not null, which keeps it distinct from the
    // null array of a failure.
    if (data.isEmpty())
        return QByteArray(0, Qt::Uninitialized);
    const int chunk = cipher.blockSize - (encrypt ? kPkcs1Padding : 0);
    EVP_PKEY_CTX *context = cipher.newContext(encrypt);
    if (!context || chunk <= 0) {
        EVP_PKEY_CTX_free(context);
        return QByteArray();
    }
    QByteArray output;
    // Rounds the chunk count up: (500 + 244) / 245 = 3 blocks. When deciphering this is an upper
    // bound, as each block shrinks by its padding.
    output.reserve((data.size() + chunk - 1) / chunk * cipher.blockSize);
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    for (qsizetype offset = 0; offset < data.size(); offset += chunk) {
        const int size = int(qMin<qsizetype>(chunk, data.size() - offset));
        if (!cipher.runBlock(context, encrypt, in + offset, size, output)) {
            // Drops the blocks already done, so the caller never gets a partial result.
            output = QByteArray();
            break;
        }
    }
    EVP_PKEY_CTX_free(context);
    return output;
}

} // namespace

// Returns a context that the caller must free, or null. Key half and direction together choose one
// of four operations, and runBlock() must be called with the same direction.
EVP_PKEY_CTX *XRsaCipherPrivate::newContext(bool encrypt) const
{
    if (!usable)
        return nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (!context)
        return nullptr;
    // Private-key encryption is PKCS#1 type 1 signing without a digest, public-key decryption
    // its recovery; the other two are plain PKCS#1 type 2 encryption.
    int result = 0;
    if (encrypt)
        result = isPrivate ? EVP_PKEY_sign_init(context) : EVP_PKEY_encrypt_init(context);
    else
        result = isPrivate ? EVP_PKEY_decrypt_init(context) : EVP_PKEY_verify_recover_init(context);
    // The padding can be set only after the operation was initialised, hence the order of the two
    // tests.
    if (result != 1 || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) != 1) {
        EVP_PKEY_CTX_free(context);
        // Empties the thread's error queue, so that a later OpenSSL call is not blamed for this
        // failure.
        ERR_clear_error();
        return nullptr;
    }
    return context;
}

// Appends the result of one chunk to the output; on failure the output has its former length
// again.
bool XRsaCipherPrivate::runBlock(
    EVP_PKEY_CTX *context, bool encrypt, const unsigned char *in, int size, QByteArray &out) const
{
    // A partial block never deciphers; an oversized chunk never enciphers.
    if (encrypt ? size > blockSize - kPkcs1Padding : size != blockSize)
        return false;
    const qsizetype start = out.size();
    out.resize(start + blockSize);
    // Taken after the resize, which may move the buffer.
    auto *target = reinterpret_cast<unsigned char *>(out.data() + start);
    // Goes in as the room available and comes back as the number of bytes written.
    size_t produced = size_t(blockSize);
    int result = 0;
    if (encrypt && isPrivate)
        result = EVP_PKEY_sign(context, target, &produced, in, size_t(size));
    else if (encrypt)
        result = EVP_PKEY_encrypt(context, target, &produced, in, size_t(size));
    else if (isPrivate)
        result = EVP_PKEY_decrypt(context, target, &produced, in, size_t(size));
    else
        result = EVP_PKEY_verify_recover(context, target, &produced, in, size_t(size));
    if (result != 1) {
        out.resize(start);
        ERR_clear_error();
        return false;
    }
    // A deciphered block is shorter than the room made for it: 10 bytes of message leave 10 of the
    // 256.
    out.resize(start + qsizetype(produced));
    return true;
}

XRsaCipher::XRsaCipher(evp_pkey_st *key, bool isPrivate) : d(std::make_unique<XRsaCipherPrivate>())
{
    // Stored before any check, so the destructor releases a rejected key too.
    d->key = key;
    d->isPrivate = isPrivate;
    if (key && EVP_PKEY_is_a(key, "RSA")) {
        d->usable = hasParameter(key, OSSL_PKEY_PARAM_RSA_N)
            && hasParameter(key, OSSL_PKEY_PARAM_RSA_E)
            && (!isPrivate || hasParameter(key, OSSL_PKEY_PARAM_RSA_D));
        d->blockSize = EVP_PKEY_get_size(key);
    }
    if (!d->usable)
        qWarning("[FAIL] rsa cipher has no usable key");
}

XRsaCipher::~XRsaCipher()
{
    // Gives up one reference; the key object lives on while another cipher holds one.
    EVP_PKEY_free(d->key);
}

QSharedPointer<XRsaCipher> XRsaCipher::generate(int bits)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM *exponent = BN_new();
    EVP_PKEY *key = nullptr;
    // The chain stops at the first step that fails, and the cleanup below copes with whatever is
    // still null.
    const bool ok = context && exponent && BN_set_word(exponent, RSA_F4) == 1
        && EVP_PKEY_keygen_init(context) == 1
        && EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits) == 1
        && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context, exponent) == 1
        && EVP_PKEY_generate(context, &key) == 1;
    BN_free(exponent);
    EVP_PKEY_CTX_free(context);
    if (!ok) {
        EVP_PKEY_free(key);
        ERR_clear_error();
        qWarning() << "[FAIL] fail to generate rsa key, bits:" << bits;
        return QSharedPointer<XRsaCipher>();
    }
    return QSharedPointer<XRsaCipher>::create(key, true);
}

QSharedPointer<XRsaCipher> XRsaCipher::fromPEM(const QByteArray &pem, const QString &passPhrase)
{
    // Tested first, so text holding both kinds of key is read as private. The marker also matches
    // the "RSA PRIVATE KEY" and "ENCRYPTED PRIVATE KEY" headings.
    const bool isPrivate = pem.contains("PRIVATE KEY-----");
    if (!isPrivate && !pem.contains("PUBLIC KEY-----"))
        return QSharedPointer<XRsaCipher>();
    // The BIO reads the caller's bytes in place, so they must outlive it.
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return QSharedPointer<XRsaCipher>();
    QByteArray secret = passPhrase.toUtf8();
    EVP_PKEY *key = isPrivate
        ? PEM_read_bio_PrivateKey(bio.get(), nullptr, passPhraseCallback, &secret)
        : PEM_read_bio_PUBKEY(bio.get(), nullptr, passPhraseCallback, &secret);
    // Wipes the local UTF-8 copy once the reader is done; the caller's string is untouched.
    secret.fill('\0');
    if (!key || !EVP_PKEY_is_a(key, "RSA")) {
        EVP_PKEY_free(key);
        ERR_clear_error();
        return QSharedPointer<XRsaCipher>();
    }
    return QSharedPointer<XRsaCipher>::create(key, isPrivate);
}

bool XRsaCipher::isPrivate() const
{
    return d->isPrivate;
}

int XRsaCipher::blockSize() const
{
    return d->blockSize;
}

int XRsaCipher::paddingSize() const
{
    return kPkcs1Padding;
}

namespace {

// Gives a shared pointer to the cipher itself if one already holds it. The casts undo the const
// and the base type that sharedFromThis() returns. Null when neither a holder nor a key exists.
QSharedPointer<XRsaCipher> sharedCipher(const XRsaCipher &cipher, EVP_PKEY *key)
{
    auto self
        = qSharedPointerCast<XRsaCipher>(qSharedPointerConstCast<XCipher>(cipher.sharedFromThis()));
    // The extra reference is needed because each cipher frees the key in its destructor.
    if (!self && key && EVP_PKEY_up_ref(key) == 1) {
        // Not held by a QSharedPointer: a second cipher over the same key object stands in.
        self = QSharedPointer<XRsaCipher>::create(key, cipher.isPrivate());
    }
    return self;
}

} // namespace

QSharedPointer<XCipherSession> XRsaCipher::createEncryptSession() const
{
    return QSharedPointer<XRsaCipherSession>::create(sharedCipher(*this, d->key), true);
}

QSharedPointer<XCipherSession> XRsaCipher::createDecryptSession() const
{
    return QSharedPointer<XRsaCipherSession>::create(sharedCipher(*this, d->key), false);
}

QByteArray XRsaCipher::encrypt(const QByteArray &data) const
{
    return runOnce(*d, data, true);
}

QByteArray XRsaCipher::decrypt(const QByteArray &data) const
{
    return runOnce(*d, data, false);
}

// Builds a new key from modulus and public exponent alone, so the private exponent is not carried
// into the result.
QSharedPointer<XRsaCipher> XRsaCipher::toPublicCipher() const
{
    if (!d->isPrivate)
        return sharedCipher(*this, d->key);
    if (!d->usable)
        return QSharedPointer<XRsaCipher>();
    BIGNUM *modulus = nullptr;
    BIGNUM *exponent = nullptr;
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM *parameters = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *publicKey = nullptr;
    const bool ok = builder && context
        && EVP_PKEY_get_bn_param(d->key, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1
        && EVP_PKEY_get_bn_param(d->key, OSSL_PKEY_PARAM_RSA_E, &exponent) == 1
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, modulus) == 1
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, exponent) == 1
        && (parameters = OSSL_PARAM_BLD_to_param(builder)) != nullptr
        && EVP_PKEY_fromdata_init(context) == 1
        && EVP_PKEY_fromdata(context, &publicKey, EVP_PKEY_PUBLIC_KEY, parameters) == 1;
    // The builder refers to both numbers until the parameters are made, so they are freed only
    // after the chain.
    OSSL_PARAM_free(parameters);
    OSSL_PARAM_BLD_free(builder);
    EVP_PKEY_CTX_free(context);
    BN_free(modulus);
    BN_free(exponent);
    if (!ok) {
        EVP_PKEY_free(publicKey);
        ERR_clear_error();
        return QSharedPointer<XRsaCipher>();
    }
    return QSharedPointer<XRsaCipher>::create(publicKey, false);
}

QByteArray XRsaCipher::toPEM(const QString &passPhrase) const
{
    if (!d->key)
        return QByteArray();
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return QByteArray();
    int result = 0;
    if (d->isPrivate) {
        // Without a pass phrase the library would prompt on the terminal, or the key would be
        // written in the clear.
        if (passPhrase.isEmpty()) {
            qWarning("[FAIL] refuse to export a private key without pass phrase");
            return QByteArray();
        }
        QByteArray secret = passPhrase.toUtf8();
        result = PEM_write_bio_PKCS8PrivateKey(bio.get(), d->key, EVP_aes_256_cbc(),
            secret.constData(), int(secret.size()), passPhraseCallback, &secret);
        secret.fill('\0');
    } else {
        result = PEM_write_bio_PUBKEY(bio.get(), d->key);
    }
    if (result != 1) {
        ERR_clear_error();
        return QByteArray();
    }
    char *text = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &text);
    // Copies the text, which belongs to the BIO and goes away with it on return.
    return QByteArray(text, qsizetype(size));
}
