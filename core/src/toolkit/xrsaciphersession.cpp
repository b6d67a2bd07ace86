#include "xrsaciphersession_p.h"
#include "xrsacipher_p.h"

#include <QDebug>

XRsaCipherSession::XRsaCipherSession(QSharedPointer<XRsaCipher> cipher, bool encrypt)
    : m_cipher(std::move(cipher)), m_encrypt(encrypt)
{
    if (m_cipher) {
        m_chunk = m_cipher->blockSize() - (encrypt ? m_cipher->paddingSize() : 0);
        if (m_chunk > 0)
            m_context = m_cipher->d->newContext(encrypt);
    }
    if (!m_context) {
        qWarning("[FAIL] fail to init rsa cipher session");
        m_error = true;
    }
}

XRsaCipherSession::~XRsaCipherSession()
{
    // Whatever is pending would only be enciphered to be dropped.
    EVP_PKEY_CTX_free(m_context);
}

bool XRsaCipherSession::isValid() const
{
    return !m_error;
}

void XRsaCipherSession::pushData(const void *data, int size)
{
    if (m_error || size < 0)
        return;
    m_output.reserve(m_output.size() + size + 2 * m_cipher->blockSize());
    const auto *in = static_cast<const unsigned char *>(data);
    int left = size;
    if (!m_pending.isEmpty() && m_pending.size() < m_chunk) {
        const int take = qMin(int(m_chunk - m_pending.size()), left);
        m_pending.append(reinterpret_cast<const char *>(in), take);
        in += take;
        left -= take;
    }
    if (m_pending.size() == m_chunk) {
        const QByteArray chunk = std::exchange(m_pending, QByteArray());
        if (!process(reinterpret_cast<const unsigned char *>(chunk.constData()), m_chunk))
            return;
    }
    // The last chunk waits: only later input or finalize() tells that it is complete.
    while (left > m_chunk) {
        if (!process(in, m_chunk))
            return;
        in += m_chunk;
        left -= m_chunk;
    }
    m_pending.append(reinterpret_cast<const char *>(in), left);
}

void XRsaCipherSession::finalize()
{
    if (m_error)
        return;
    const QByteArray pending = std::exchange(m_pending, QByteArray());
    const auto *in = reinterpret_cast<const unsigned char *>(pending.constData());
    for (qsizetype offset = 0; offset < pending.size(); offset += m_chunk) {
        if (!process(in + offset, int(qMin<qsizetype>(m_chunk, pending.size() - offset))))
            return;
    }
}

QByteArray XRsaCipherSession::takeOutput()
{
    return std::exchange(m_output, QByteArray());
}

bool XRsaCipherSession::hasError() const
{
    return m_error;
}

bool XRsaCipherSession::process(const unsigned char *in, int size)
{
    if (m_cipher->d->runBlock(m_context, m_encrypt, in, size, m_output))
        return true;
    fail();
    return false;
}

void XRsaCipherSession::fail()
{
    // Output after a rejected chunk would silently miss a block: the run ends empty instead.
    qWarning("[FAIL] rsa cipher session rejected a block");
    m_error = true;
    m_output.clear();
    m_pending.clear();
    EVP_PKEY_CTX_free(m_context);
    m_context = nullptr;
}
