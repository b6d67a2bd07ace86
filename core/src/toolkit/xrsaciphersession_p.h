#pragma once

#include "xrsacipher.h"

#include <openssl/evp.h>

// Streaming RSA run: input gathers into chunks, each chunk becomes one block. Made only by
// XRsaCipher's session factories.
class XRsaCipherSession : public XCipherSession
{
public:
    XRsaCipherSession(QSharedPointer<XRsaCipher> cipher, bool encrypt);
    ~XRsaCipherSession() override;

    // False once a chunk was rejected (or the key cannot serve the direction).
    bool isValid() const override;
    void pushData(const void *data, int size) override;
    using XCipherSession::pushData;
    void finalize() override;
    QByteArray takeOutput() override;
    bool hasError() const override;

private:
    bool process(const unsigned char *in, int size);
    void fail();

    QSharedPointer<XRsaCipher> m_cipher;
    EVP_PKEY_CTX *m_context = nullptr;
    bool m_encrypt;
    int m_chunk = 0;
    QByteArray m_pending;
    QByteArray m_output;
    bool m_error = false;
};
