#pragma once

#include "xaescipher.h"

#include <openssl/evp.h>

// Streaming AES-CBC run over one library context. Made only by XAesCipher's session factories.
class XAesCipherSession : public XCipherSession
{
public:
    XAesCipherSession(XAesCipherPtr cipher, bool encrypt);
    ~XAesCipherSession() override;

    bool isValid() const override;
    void pushData(const void *data, int size) override;
    using XCipherSession::pushData;
    void finalize() override;
    QByteArray takeOutput() override;
    bool hasError() const override;

private:
    void fail();

    XAesCipherPtr m_cipher;
    EVP_CIPHER_CTX *m_context = nullptr;
    QByteArray m_output;
    bool m_error = false;
};
