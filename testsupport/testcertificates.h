#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>

#include <memory>

class TestCertificatesPrivate;

/*
 * Certificates made at test time: a certificate authority of the test's own, and server
 * certificates that it signs (or that sign themselves) for the server of TestServer.
 *
 * Keys are P-256 EC keys, so making them costs milliseconds. Any thread; one object per thread.
 */
class TestCertificates
{
public:
    enum Kind {
        // signed by the CA, valid now, for 127.0.0.1, localhost and proxied.test (a name that
        // TestProxy takes to 127.0.0.1)
        Valid,
        Expired, // the same, but its validity ended yesterday
        NotYetValid, // the same, but its validity starts tomorrow
        SelfSigned, // valid now, for the same names, signed by its own key
        WrongHost, // signed by the CA, valid now, but only for "wrong.host.invalid"
    };

    struct Identity
    {
        QSslCertificate certificate;
        QSslKey key;
        QList<QSslCertificate> chain; // the certificates above it, without the root
    };

    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    // False when the CA could not be made (the reason was logged).
    bool isValid() const;
    QSslCertificate caCertificate() const;
    // A new key and certificate of that kind; an empty identity on failure.
    Identity identity(Kind kind) const;

    // Adds the CA to the process's default TLS configuration, so that clients which do not set
    // a configuration of their own trust the certificates it signs.
    void trustByDefault() const;

private:
    std::unique_ptr<TestCertificatesPrivate> const d;
};
