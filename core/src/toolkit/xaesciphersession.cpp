#include "xaesciphersession_p.h"
#include "xaescipher_p.h"

#include <QDebug>

#include <openssl/err.h>

XAesCipherSession::XAesCipherSession(XAesCipherPtr cipher, bool encrypt)
    : m_cipher(std::move(cipher))
{
    m_context = EVP_CIPHER_CTX_new();
    if (!m_context) {
        qWarning("[FAIL] fail to allocate aes cipher session");
        m_error = true;
        return;
    }
    const int result = m_cipher->d->initContext(m_context, encrypt);
    if (result != 1) {
        qWarning() << "[FAIL] fail to init aes cipher session, err:" << result;
        fail();
    }
}

XAesCipherSession::~XAesCipherSession()
{
    if (m_context)
        finalize();
}

bool XAesCipherSession::isValid() const
{
    return m_context != nullptr;
}

void XAesCipherSession::pushData(const void *data, int size)
{
    if (!m_context || size < 0)
        return;
    // Update straight into the output's tail: room for the input rounded down to whole blocks
    // plus one block, shrunk to what the library produced.
    const qsizetype start = m_output.size();
    m_output.resize(start + (size & ~15) + 16);
    int produced = 0;
    const int result
        = EVP_CipherUpdate(m_context, reinterpret_cast<unsigned char *>(m_output.data() + start),
            &produced, static_cast<const unsigned char *>(data), size);
    if (result != 1) {
        m_output.resize(start);
        qWarning() << "[FAIL] fail to push data to aes cipher session, err:" << result;
        fail();
        return;
    }
    m_output.resize(start + produced);
}

void XAesCipherSession::finalize()
{
    if (!m_context)
        return;
    unsigned char block[16];
    int produced = 0;
    const int result = EVP_CipherFinal_ex(m_context, block, &produced);
    if (result != 1) {
        qWarning() << "[FAIL] fail to finalize aes cipher session, err:" << result;
        fail();
        return;
    }
    m_output.append(reinterpret_cast<const char *>(block), produced);
    EVP_CIPHER_CTX_free(m_context);
    m_context = nullptr;
}

QByteArray XAesCipherSession::takeOutput()
{
    return std::exchange(m_output, QByteArray());
}

bool XAesCipherSession::hasError() const
{
    return m_error;
}

void XAesCipherSession::fail()
{
    m_error = true;
    EVP_CIPHER_CTX_free(m_context);
    m_context = nullptr;
    // A failed call leaves errors queued on this thread; they are reported above and must not
    // surface in other OpenSSL users of the thread (Qt's TLS backend reads the same queue).
    ERR_clear_error();
}
