/*
 * Enciphers what is written to it and passes the result to a device or, for a path, to a save
 * file. The constructors write the header: version, key length, wrapped content key (length 0 and
 * no key for a private seal), then one enciphered header block. Only then does the cipher session
 * start, which later writes feed. Its output goes straight to the target or, for a random-access
 * file, through a stage that cuts it at 64 KiB offsets. Closing drains both before the save file
 * is committed. One sticky failure flag stops writes and the commit.
 */
#include "xsealwriter.h"
#include "xkeymaterial.h"
#include "xrsacipher.h"
#include "xs.h"
#include "xseal_p.h"

#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Bytes pushed through the cipher per step: large enough to keep the cipher at full speed, small
// enough to keep memory flat.
constexpr qint64 writeRun = 64 * 1024;
// Files get their payload in writes aligned to this size: the page cache keeps aligned writes in
// large pages, which makes reading the file back much faster.
constexpr qint64 fileChunk = 64 * 1024;

// The built-in sealing key, read once per process and shared by every writer.
QSharedPointer<XRsaCipher> sealingCipher()
{
    // A failed load is kept like a good one: the null pointer then stands for the whole process,
    // and each public seal ends with "no seal key", while private seals go on without it.
    static const QSharedPointer<XRsaCipher> cipher = [] {
        const QString passPhrase
            = QString::fromLatin1(reinterpret_cast<const char *>(XKeyMaterial::sealPassPhrase),
                qsizetype(sizeof(XKeyMaterial::sealPassPhrase)));
        auto loaded = XRsaCipher::fromPEM(XS::loadData(QStringLiteral(":/xsw")), passPhrase);
        if (!loaded)
            qWarning("[FAIL] built-in seal key can't be loaded");
        return loaded;
    }();
    return cipher;
}

bool writeAll(QIODevice *target, const QByteArray &bytes)
{
    return target->write(bytes) == bytes.size();
}

} // namespace

class XSealWriterPrivate
{
public:
    explicit XSealWriterPrivate(XSealWriter *q) : q(q) { }

    void initData(const QString &token);
    void fail(const QString &reason);
    // Hands enciphered bytes to the target, through the stage when there is one.
    bool emitPayload(const QByteArray &bytes);
    bool flushStage();

    XSealWriter *const q;
    QSharedPointer<XCipher> cipher;
    QSharedPointer<XCipherSession> session;
    QIODevice *target = nullptr;
    std::unique_ptr<QSaveFile> file;
    // Payload bytes waiting for the next aligned file offset; used for file targets only.
    QByteArray stage;
    bool staged = false;
    // Target offset just behind the last staged byte, so it runs ahead of the target's own
    // position while the stage holds bytes.
    qint64 stagedEnd = 0;
    bool isPrivate = false;
    // Never cleared once set.
    bool failed = false;
    bool closed = false;
};

void XSealWriterPrivate::fail(const QString &reason)
{
    failed = true;
    q->setErrorString(reason);
}

void XSealWriterPrivate::initData(const QString &token)
{
    isPrivate = !token.isEmpty();
    if (!writeAll(target, XSeal::bigEndian16(XSeal::version))) {
        qWarning("[FAIL] fail to write seal file header");
        fail(target->errorString());
        return;
    }
    if (isPrivate) {
        if (!writeAll(target, XSeal::bigEndian16(0))) {
            qWarning("[FAIL] fail to write seal file header");
            fail(target->errorString());
            return;
        }
        cipher = XSeal::tokenCipher(token);
    } else {
        const XAesCipherPtr content = XAesCipher::generate();
        const QSharedPointer<XRsaCipher> sealing = sealingCipher();
        const QByteArray keyPart = sealing ? content->toArchivedKey(sealing) : QByteArray();
        // The length field has 16 bits, so a wrapped key of more than 65535 bytes can't be
        // described and is refused.
        if (keyPart.isEmpty() || keyPart.size() > 0xffff
            || !writeAll(target, XSeal::bigEndian16(int(keyPart.size())))
            || !writeAll(target, keyPart)) {
            qWarning("[FAIL] fail to write seal file header");
            fail(keyPart.isEmpty() ? QStringLiteral("no seal key") : target->errorString());
            return;
        }
        cipher = content;
    }
    const QByteArray block
        = cipher->encrypt(XSeal::makeHeaderBlock(cipher->blockSize() - cipher->paddingSize()));
    if (block.isEmpty() || !writeAll(target, block)) {
        qWarning("[FAIL] fail to write seal header block");
        fail(target->errorString());
        return;
    }
    // Opened only after a whole header: a writer that failed before this stays closed, and
    // QIODevice::write() refuses data for it.
    q->QIODevice::open(QIODevice::WriteOnly);
    session = cipher->createEncryptSession();
    staged = qobject_cast<QFileDevice *>(target) && !target->isSequential();
    // Taken behind the header, so that alignment counts from the start of the file and not of the
    // payload.
    stagedEnd = target->pos();
}

bool XSealWriterPrivate::emitPayload(const QByteArray &bytes)
{
    if (!staged)
        return writeAll(target, bytes);
    const char *data = bytes.constData();
    qint64 size = bytes.size();
    while (size > 0) {
        // Cuts at the next multiple of 64 KiB in the file. With stagedEnd at 300 and 100000 bytes
        // to write, the first piece is 65236 bytes, which reaches 65536 and is flushed; the other
        // 34764 stay staged.
        const qint64 n = qMin(size, fileChunk - stagedEnd % fileChunk);
        stage.append(data, n);
        stagedEnd += n;
        data += n;
        size -= n;
        if (stagedEnd % fileChunk == 0 && !flushStage())
            return false;
    }
    return true;
}

bool XSealWriterPrivate::flushStage()
{
    const bool ok = writeAll(target, stage);
    stage.resize(0);
    return ok;
}

XSealWriter::XSealWriter(const QString &path, const QString &token, QObject *parent)
    : QIODevice(parent), d(std::make_unique<XSealWriterPrivate>(this))
{
    // Set here as well as in initData(), which a failed open never reaches, so that isPrivate()
    // still answers rightly.
    d->isPrivate = !token.isEmpty();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder))
        XS::makePath(folder);
    d->file = std::make_unique<QSaveFile>(path);
    d->file->setDirectWriteFallback(true);
    if (!d->file->open(QIODevice::WriteOnly)) {
        qWarning() << "[FAIL] fail to open file for writting:" << path;
        d->fail(d->file->errorString());
        return;
    }
    d->target = d->file.get();
    d->initData(token);
}

XSealWriter::XSealWriter(const QString &path, QObject *parent)
    : XSealWriter(path, QString(), parent)
{ }

XSealWriter::XSealWriter(QIODevice *target, const QString &token, QObject *parent)
    : QIODevice(parent), d(std::make_unique<XSealWriterPrivate>(this))
{
    d->isPrivate = !token.isEmpty();
    d->target = target;
    if (!target) {
        qWarning("[FAIL] fail to write seal file header");
        d->fail(QStringLiteral("no target device"));
        return;
    }
    d->initData(token);
}

XSealWriter::XSealWriter(QIODevice *target, QObject *parent)
    : XSealWriter(target, QString(), parent)
{ }

XSealWriter::~XSealWriter()
{
    // Only close() completes a seal: a writer dropped on an error path must not replace the
    // former file with a partial one.
    if (d->file && !d->closed) {
        if (!d->failed)
            qWarning() << "[FAIL] seal writer not closed, discarded:" << d->file->fileName();
        d->file->cancelWriting();
    }
}

bool XSealWriter::isValid() const
{
    return !d->failed;
}

bool XSealWriter::isPrivate() const
{
    return d->isPrivate;
}

void XSealWriter::finalizeData()
{
    if (d->failed || !d->session)
        return;
    d->session->finalize();
    const QByteArray last = d->session->takeOutput();
    if (d->session->hasError()) {
        d->fail(QStringLiteral("cipher failure"));
        return;
    }
    // emitPayload() can leave a piece short of the next 64 KiB offset in the stage; the flush
    // sends it. Without a stage the flush writes nothing.
    if (!d->emitPayload(last) || !d->flushStage()) {
        d->fail(d->target->errorString());
        return;
    }
    // No session means sealed: a second call returns at the top and writeData() gives -1.
    d->session.reset();
    d->cipher.reset();
}

void XSealWriter::close()
{
    // Comes before finalizeData() because it resets the error string; a failure met there then
    // keeps its message.
    if (isOpen())
        QIODevice::close();
    finalizeData();
    d->closed = true;
    // A caller's device is neither closed nor committed here. A second close() of a path writer
    // ends here too.
    if (!d->file)
        return;
    if (d->failed) {
        d->file->cancelWriting();
    } else if (!d->file->commit()) {
        qWarning() << "[FAIL] can't commit" << d->file->fileName()
                   << "err:" << d->file->errorString();
        d->fail(d->file->errorString());
    }
    d->target = nullptr;
    d->file.reset();
}

bool XSealWriter::isSequential() const
{
    return true;
}

qint64 XSealWriter::readData(char *, qint64)
{
    return -1;
}

qint64 XSealWriter::writeData(const char *data, qint64 size)
{
    if (d->failed || !d->session)
        return -1;
    qint64 done = 0;
    while (done < size) {
        // 150000 bytes go through as runs of 65536, 65536 and 18928.
        const int run = int(qMin(writeRun, size - done));
        d->session->pushData(data + done, run);
        done += run;
        const QByteArray output = d->session->takeOutput();
        if (!d->session->isValid()) {
            d->fail(QStringLiteral("cipher failure"));
            return done;
        }
        if (!output.isEmpty() && !d->emitPayload(output)) {
            d->fail(d->target->errorString());
            return done;
        }
    }
    return size;
}
