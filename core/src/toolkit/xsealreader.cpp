/*
 * Presents a sealed stream as a read-only, sequential QIODevice that deciphers while it is read. A
 * constructor sets the source and has initData check the head and header block; the device is
 * opened and gets a session only if both pass. From then on readData hands out deciphered bytes
 * and calls pull for more when they run out. A failure during reading goes through fail, which
 * ends further pulls but leaves bytes already deciphered readable. A device passed in is borrowed
 * and must outlive its use here, while a file opened from a path is owned.
 */
#include "xsealreader.h"
#include "xrsacipher.h"
#include "xs.h"
#include "xinputfile.h"
#include "xseal_p.h"

#include <QDebug>

#include <cstring>

namespace {

// Bytes read from the source at a time: large reads keep the cipher and the file system at full
// speed, while memory stays flat.
constexpr qint64 pullSize = 64 * 1024;

// The public half of the built-in sealing key, read once per process and shared by every reader.
QSharedPointer<XRsaCipher> openingCipher()
{
    // A failed load is kept as well: the pointer then stays null for the whole process, and seals
    // with a key part cannot be opened.
    static const QSharedPointer<XRsaCipher> cipher = [] {
        auto loaded = XRsaCipher::fromPEM(XS::loadData(QStringLiteral(":/xsr")), QString());
        if (!loaded)
            qWarning("[FAIL] built-in seal key can't be loaded");
        return loaded;
    }();
    return cipher;
}

} // namespace

class XSealReaderPrivate
{
public:
    explicit XSealReaderPrivate(XSealReader *q) : q(q) { }

    void initData(const QString &token);
    // Reads more of the source and deciphers it; false when the source has nothing for now.
    bool pull();
    void fail(const QString &reason);

    XSealReader *const q;
    QSharedPointer<XCipher> cipher;
    QSharedPointer<XCipherSession> session;
    QIODevice *source = nullptr;
    std::unique_ptr<QIODevice> file;
    // Ciphertext read but not yet given to the session; between pulls it holds less than one
    // block.
    QByteArray raw;
    // Deciphered bytes, of which the first offset ones have already been handed out.
    QByteArray plain;
    qsizetype offset = 0;
    bool isPrivate = false;
    bool exhausted = false;
    bool error = false;
};

void XSealReaderPrivate::initData(const QString &token)
{
    // The source must stand at the start of the seal. The bytes 00 01 00 00, for example, mean
    // version 1 without a key part, so a private seal.
    const QByteArray head = source->read(4);
    if (head.size() < 4) {
        qWarning("[FAIL] invalid seal file");
        return;
    }
    const int version = XSeal::fromBigEndian16(head.constData());
    if (version != XSeal::version) {
        qWarning() << "[FAIL] seal file version not supported:" << version;
        return;
    }
    const int keyPartSize = XSeal::fromBigEndian16(head.constData() + 2);
    if (keyPartSize > 0) {
        const QByteArray keyPart = source->read(keyPartSize);
        if (keyPart.size() < keyPartSize) {
            qWarning("[FAIL] invalid seal file");
            return;
        }
        // If no opening cipher is there, cipher stays null and the check below refuses the seal.
        if (const auto opening = openingCipher())
            cipher = XAesCipher::fromArchivedKey(keyPart, opening);
    } else {
        // Set before the token is checked, so isPrivate() also answers true for a seal refused for
        // want of a token.
        isPrivate = true;
        if (token.isEmpty()) {
            qWarning("[FAIL] seal file requires private token");
            return;
        }
        cipher = XSeal::tokenCipher(token);
    }
    if (!cipher || cipher->blockSize() < XSeal::blockSize) {
        qWarning("[FAIL] invalid seal file cipher");
        cipher.reset();
        return;
    }
    const QByteArray block = source->read(cipher->blockSize());
    if (block.size() < cipher->blockSize()) {
        qWarning("[FAIL] invalid seal file");
        cipher.reset();
        return;
    }
    // A token that does not fit normally shows up here, before any payload is deciphered.
    if (!XSeal::isHeaderBlock(
            cipher->decrypt(block), cipher->blockSize() - cipher->paddingSize())) {
        qWarning("[FAIL] invalid seal header block");
        cipher.reset();
        return;
    }
    // Opening comes last, so a refused seal leaves the device closed.
    q->QIODevice::open(QIODevice::ReadOnly);
    plain.reserve(cipher->blockSize());
    session = cipher->createDecryptSession();
}

bool XSealReaderPrivate::pull()
{
    const qsizetype have = raw.size();
    qint64 size = pullSize - have;
    if (!source->isSequential()) {
        // Reads that end on a page boundary of the file keep the next ones aligned: the kernel
        // copies aligned reads markedly faster.
        const qint64 end = (source->pos() + size) & ~qint64(4095);
        // After the 20 leading bytes of a private seal, 20 + 65536 is rounded down to 65536. The
        // first read thus takes 65516 bytes and the next one starts on a page boundary.
        if (end > source->pos())
            size = end - source->pos();
    }
    raw.resize(have + size);
    const qint64 got = source->read(raw.data() + have, size);
    if (got < 0) {
        raw.resize(have);
        exhausted = true;
        qWarning() << "[FAIL] fail to read seal file, err:" << source->errorString();
        // Ciphertext kept from earlier is still pushed below, but error now skips finalize(), and
        // the message of the read failure is not replaced.
        fail(source->errorString());
    } else {
        raw.resize(have + got);
        exhausted = source->atEnd();
    }
    // Less than a block, say 10 bytes, stays in raw and the next pull reads on behind it.
    if (!exhausted && raw.size() < XSeal::blockSize)
        return false;
    session->pushData(raw);
    raw.resize(0);
    if (exhausted && !error)
        session->finalize();
    if (plain.isEmpty())
        plain = session->takeOutput(); // no copy on the common path
    else
        plain.append(session->takeOutput());
    if (session->hasError() && !error) {
        qWarning("[FAIL] seal file payload is truncated or damaged");
        fail(QStringLiteral("seal file payload is truncated or damaged"));
    }
    // Also true after a failure: the caller first hands out what was deciphered, then stops at
    // exhausted.
    return true;
}

void XSealReaderPrivate::fail(const QString &reason)
{
    error = true;
    exhausted = true;
    q->setErrorString(reason);
}

XSealReader::XSealReader(QIODevice *source, const QString &token, QObject *parent)
    : QIODevice(parent), d(std::make_unique<XSealReaderPrivate>(this))
{
    d->source = source;
    if (!source) {
        qWarning("[FAIL] invalid seal file");
        return;
    }
    d->initData(token);
}

XSealReader::XSealReader(QIODevice *source, QObject *parent)
    : XSealReader(source, QString(), parent)
{ }

XSealReader::XSealReader(const QString &path, const QString &token, QObject *parent)
    : XSealReader(path, token, XInputFile::MaxResourceBytes, parent)
{ }

XSealReader::XSealReader(
    const QString &path, const QString &token, qint64 maxBytes, QObject *parent)
    : QIODevice(parent), d(std::make_unique<XSealReaderPrivate>(this))
{
    XInputFile input = XInputFile::open(path, maxBytes);
    if (input.status != XInputFile::Status::Open) {
        qWarning() << "[FAIL] fail to open file for reading:" << path << "error:" << input.reason;
        // What is there but cannot be read is an error; what is not there reads as nothing.
        if (input.status == XInputFile::Status::Refused)
            d->fail(input.reason);
        else
            setErrorString(input.reason);
        return;
    }
    d->file = std::move(input.device);
    d->source = d->file.get();
    d->initData(token);
}

XSealReader::XSealReader(const QString &path, QObject *parent)
    : XSealReader(path, QString(), parent)
{ }

XSealReader::~XSealReader()
{
    close();
}

bool XSealReader::isPrivate(const QString &path)
{
    // Reads just the four leading bytes and needs no token, so true does not mean that the seal
    // can be opened.
    const XInputFile input = XInputFile::open(path);
    if (input.status != XInputFile::Status::Open)
        return false;
    const QByteArray head = input.device->read(4);
    return head.size() == 4 && XSeal::fromBigEndian16(head.constData()) == XSeal::version
        && XSeal::fromBigEndian16(head.constData() + 2) == 0;
}

bool XSealReader::isValid() const
{
    return d->session && !d->error;
}

bool XSealReader::isPrivate() const
{
    return d->isPrivate;
}

bool XSealReader::hasError() const
{
    // Tells of a refused file or a failure while reading. A bad head, token or header block does
    // not set it; isValid() is false then. Check it after the last read too, since damage may show
    // up late.
    return d->error;
}

qint64 XSealReader::bytesAvailable() const
{
    const qint64 available = QIODevice::bytesAvailable() + (d->plain.size() - d->offset);
    if (available > 0)
        return available;
    // A stream reader on top keeps reading while the source may still deliver.
    return d->session && !d->exhausted ? 1 : 0;
}

bool XSealReader::atEnd() const
{
    // Exhausted alone is not the end: the base class also asks bytesAvailable(), which counts
    // deciphered bytes still waiting.
    return (d->exhausted || !isOpen()) && QIODevice::atEnd();
}

bool XSealReader::isSequential() const
{
    return true;
}

void XSealReader::close()
{
    if (isOpen())
        QIODevice::close();
    d->session.reset();
    d->cipher.reset();
    d->plain.clear();
    d->raw.clear();
    d->offset = 0;
    // Just an owned file is released; a borrowed device is left open. The error flag is kept, so
    // hasError() still answers after closing.
    if (d->file) {
        d->source = nullptr;
        d->file.reset();
    }
}

qint64 XSealReader::readData(char *data, qint64 maxSize)
{
    if (!d->session)
        return -1;
    qint64 copied = 0;
    // With 30 bytes left and 100 wanted, copies 30, pulls, and takes the other 70 from the new
    // output. A pull that yields no output simply leads to another round.
    for (;;) {
        const qint64 available = d->plain.size() - d->offset;
        if (available > 0) {
            const qint64 n = qMin(available, maxSize - copied);
            memcpy(data + copied, d->plain.constData() + d->offset, size_t(n));
            copied += n;
            d->offset += n;
            if (d->offset == d->plain.size()) {
                d->plain.resize(0);
                d->offset = 0;
            }
        }
        if (copied == maxSize)
            return copied;
        // At the end -1 is returned once nothing is left to copy, whereas 0 from the return below
        // means that the source has nothing for now.
        if (d->exhausted)
            return copied > 0 ? copied : -1;
        if (!d->pull())
            return copied;
    }
}

qint64 XSealReader::writeData(const char *, qint64)
{
    return -1;
}
