/*
 * Builds throwaway X.509 certificates in memory with OpenSSL and passes them to Qt as PEM text.
 * The constructor makes one CA key and a self-signed CA certificate, kept in the private object.
 * Each identity() call then makes a fresh key and a server certificate, signed by that CA or by
 * its own key. makeCertificate() builds both sorts, and the toPem() overloads carry the results
 * over to QSslCertificate and QSslKey.
 */
#include "testcertificates.h"

#include <QSslConfiguration>
#include <QString>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// In seconds, the unit in which X509_gmtime_adj takes its offset.
constexpr long Day = 24 * 60 * 60;

struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// The context gives OpenSSL the two certificates that some values are computed from: "hash" reads
// the subject's public key, and "keyid:always" reads the issuer's key identifier. The certificate
// must therefore have its public key before this is called.
bool addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Makes a certificate for `key`, valid from `fromDays` to `toDays` (relative to now), signed by
// issuerKey as issuer (itself when issuer is null).
CertPtr makeCertificate(EVP_PKEY *key, const char *commonName, const char *altNames, bool ca,
    long fromDays, long toDays, X509 *issuer, EVP_PKEY *issuerKey)
{
    static long serial = 1;
    CertPtr certificate(X509_new());
    if (!certificate)
        return {};
    X509 *x = certificate.get();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    X509_gmtime_adj(X509_getm_notBefore(x), fromDays * Day);
    X509_gmtime_adj(X509_getm_notAfter(x), toDays * Day);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // A self-signed certificate names itself as issuer. The name is copied, so this has to follow
    // both entries above, or the issuer would differ from the subject.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509 *signer = issuer ? issuer : x;
    bool ok = addExtension(x, signer, NID_subject_key_identifier, "hash");
    if (ca) {
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExtension(x, signer, NID_key_usage, "critical,digitalSignature");
        ok = ok && addExtension(x, signer, NID_ext_key_usage, "serverAuth");
        ok = ok && addExtension(x, signer, NID_subject_alt_name, altNames);
    }
    // Copies the key identifier of the issuer, which the CA got from the "hash" extension when it
    // was made. A self-signed certificate goes without.
    if (issuer)
        ok = ok && addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    // Signing comes last because the signature covers all the fields set above. X509_sign returns
    // the signature's size, so zero or less is a failure.
    if (!ok || X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return {};
    return certificate;
}

QByteArray toPem(X509 *certificate)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer belongs to the BIO, so the bytes are copied before the BIO is freed.
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

QByteArray toPem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // Without a cipher the key is written unencrypted, and QSslKey can read it with no passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

} // namespace

// A non-null ca implies a non-null caKey, since the constructor makes the certificate only once it
// has the key. The other methods therefore test ca alone.
class TestCertificatesPrivate
{
public:
    KeyPtr caKey;
    CertPtr ca;
};

TestCertificates::TestCertificates() : d(new TestCertificatesPrivate)
{
    d->caKey.reset(EVP_EC_gen("P-256"));
    if (d->caKey)
        d->ca = makeCertificate(
            d->caKey.get(), "Test CA", nullptr, true, -30, 3650, nullptr, nullptr);
    if (!d->ca)
        qWarning("[TestCertificates] cannot make the certificate authority");
}

// Defaulted here, where TestCertificatesPrivate is complete, as the unique_ptr needs to delete it.
TestCertificates::~TestCertificates() = default;

bool TestCertificates::isValid() const
{
    return bool(d->ca);
}

QSslCertificate TestCertificates::caCertificate() const
{
    return d->ca ? QSslCertificate(toPem(d->ca.get())) : QSslCertificate();
}

TestCertificates::Identity TestCertificates::identity(Kind kind) const
{
    if (!d->ca)
        return Identity();
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        return Identity();
    const char *local = "DNS:localhost,DNS:proxied.test,IP:127.0.0.1";
    CertPtr certificate;
    switch (kind) {
    case Valid:
        certificate = makeCertificate(
            key.get(), "localhost", local, false, -1, 30, d->ca.get(), d->caKey.get());
        break;
    // From 30 days ago to yesterday. The CA starts 30 days back too, so the server certificate's
    // own dates are what has expired.
    case Expired:
        certificate = makeCertificate(
            key.get(), "localhost", local, false, -30, -1, d->ca.get(), d->caKey.get());
        break;
    case NotYetValid:
        certificate = makeCertificate(
            key.get(), "localhost", local, false, 1, 30, d->ca.get(), d->caKey.get());
        break;
    // Null issuer and key make the certificate sign itself, yet the check at the top still demands
    // a working CA.
    case SelfSigned:
        certificate
            = makeCertificate(key.get(), "localhost", local, false, -1, 30, nullptr, nullptr);
        break;
    case WrongHost:
        certificate = makeCertificate(key.get(), "wrong.host.invalid", "DNS:wrong.host.invalid",
            false, -1, 30, d->ca.get(), d->caKey.get());
        break;
    }
    if (!certificate) {
        qWarning("[TestCertificates] cannot make a server certificate");
        return Identity();
    }
    // The chain stays empty: the CA signs directly, with no intermediate between.
    Identity identity;
    identity.certificate = QSslCertificate(toPem(certificate.get()));
    identity.key = QSslKey(toPem(key.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    return identity;
}

void TestCertificates::trustByDefault() const
{
    // defaultConfiguration() returns a copy, so the change counts only once it is set back.
    // Connections that already exist keep the configuration they have.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(caCertificate());
    QSslConfiguration::setDefaultConfiguration(configuration);
}
