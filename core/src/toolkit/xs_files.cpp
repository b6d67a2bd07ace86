/*
 * Computes digests and HMACs, loads, copies and saves streams and files, and makes folders and
 * names. Digest calls with cancel and progress arguments run through digestStream, the plain file
 * ones through digestFile. Saving makes the folder, writes through QSaveFile and hides dotted
 * names after the commit. Failures come back as an empty or null value, 0 or false. Calls share
 * the retry delay of makePath and the counter and seed behind makeUniqueName; delay and counter
 * are atomic so that threads can use them together.
 */
#include "xs.h"

#include "xdispatchshutdown_p.h"
#include "xinputfile.h"
#include "xplatform.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <openssl/evp.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

constexpr qint64 DigestChunk = 8192;
constexpr qint64 CopyChunk = 4096;
constexpr int MakePathAttempts = 3;
std::atomic<qint64> makePathRetryMs{500};

// A negative length means the data ends at a NUL; any other length is taken as given, so the data
// may contain NULs. Null data gives an empty view whatever the length.
QByteArrayView bytesOf(const char *data, int length)
{
    if (!data)
        return {};
    return QByteArrayView(data, length < 0 ? qsizetype(std::strlen(data)) : qsizetype(length));
}

// MD5 through OpenSSL: its assembly code is several times faster than a portable one.
class Md5
{
public:
    Md5() : m_context(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr); }

    void add(const char *data, qsizetype size)
    {
        EVP_DigestUpdate(m_context.get(), data, size_t(size));
    }

    // Finalizing ends the context, so call this once, after the last add(). The 16 digest bytes
    // become 32 hex digits.
    QByteArray hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest, &length);
        return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    }

private:
    struct Free
    {
        void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_context;
};

// Has the same add() as Md5, which lets the digestStream and digestFile templates work with
// either.
class Crc32
{
public:
    explicit Crc32(quint32 crc = 0) : m_crc(crc) { }

    void add(const char *data, qsizetype size)
    {
        // Given a null pointer, zlib returns its initial value 0, which would drop the CRC so far.
        // Skipping empty input keeps it: a start value of 5 stays 5.
        if (size > 0)
            m_crc = quint32(::crc32_z(m_crc, reinterpret_cast<const Bytef *>(data), size_t(size)));
    }

    quint32 value() const { return m_crc; }

private:
    quint32 m_crc;
};

// Feeds the next size bytes of the device (0: up to its end) to the digest. False when cancelled
// or when a read fails.
template <typename Digest>
bool digestStream(Digest &digest, QIODevice *device, qint64 size, const XS::CancelFlag &cancel,
    const XS::ProgressFunction &progress)
{
    if (!device)
        return false;
    QElapsedTimer timer;
    if (progress)
        timer.start();
    qint64 total = 0;
    int chunks = 0;
    double reported = 0;
    char buffer[DigestChunk];
    while (!device->atEnd() && (size == 0 || total < size)) {
        // A digest is not worth holding the program's end for.
        if (cancel.load() || XDispatchShutdown::hasBegun())
            return false;
        // Caps the last read so that bytes after size stay in the device: a size of 10000 is read
        // as 8192, then 1808.
        const qint64 want = size == 0 ? DigestChunk : qMin(DigestChunk, size - total);
        const qint64 got = device->read(buffer, want);
        if (got < 0)
            return false;
        // A device with nothing to give that does not say it is at its end would spin here.
        if (got == 0)
            break;
        digest.add(buffer, got);
        total += got;
        if (progress) {
            // The cheap count is tested before the clock. A report needs at least 22 reads since
            // the last one, and more than three seconds.
            if (chunks > 20 && timer.elapsed() > 3000) {
                timer.restart();
                reported = size > 0 ? double(total) / double(size) : double(total);
                progress(reported);
                chunks = 0;
            } else {
                ++chunks;
            }
        }
    }
    // Sends a closing 1.0 unless the last report already reached it. Without a size, reports are
    // byte counts, so 1.0 follows just when nothing was reported before.
    if (progress && reported < 1.0)
        progress(1.0);
    return true;
}

// The file opened as every file from outside is: a FIFO would block and a device never end, so
// what is not a regular file (or a resource) is refused. Null when it cannot be read.
std::unique_ptr<QIODevice> openToDigest(const QString &path)
{
    XInputFile input = XInputFile::open(path);
    if (input.status != XInputFile::Status::Open)
        return nullptr;
    return std::move(input.device);
}

// Feeds a whole file to the digest; false when it cannot be opened or read.
template <typename Digest>
bool digestFile(Digest &digest, const QString &path)
{
    const std::unique_ptr<QIODevice> file = openToDigest(path);
    if (!file)
        return false;
    char buffer[DigestChunk];
    for (;;) {
        const qint64 got = file->read(buffer, DigestChunk);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        digest.add(buffer, got);
    }
}

void hideIfDotted(const QString &path)
{
    if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
        XPlatform::hideFile(path, true);
}

// The result is Base64 text, unlike the hex digits of the MD5 calls.
QByteArray hmac(QCryptographicHash::Algorithm algorithm, QByteArrayView message, QByteArrayView key)
{
    return QMessageAuthenticationCode::hash(message.toByteArray(), key.toByteArray(), algorithm)
        .toBase64();
}

// Names without a UUID: a per-process seed mixed with a counter that threads share.
std::atomic<quint32> uniqueNameCounter{1};

quint32 uniqueNameSeed()
{
    // Drawn once, on first use. As it then stays fixed, XOR with it maps different counter values
    // to different results.
    static const quint32 seed = QRandomGenerator::global()->generate();
    return seed;
}

} // namespace

QByteArray XS::md5(const QByteArray &data)
{
    Md5 digest;
    digest.add(data.constData(), data.size());
    return digest.hex();
}

QByteArray XS::md5(QStringView text)
{
    return md5(text.toUtf8());
}

QByteArray XS::md5(const char *data, int length)
{
    const QByteArrayView bytes = bytesOf(data, length);
    Md5 digest;
    digest.add(bytes.data(), bytes.size());
    return digest.hex();
}

QByteArray XS::hmacSha1(const QByteArray &message, const QByteArray &key)
{
    return hmac(QCryptographicHash::Sha1, message, key);
}

QByteArray XS::hmacSha1(QStringView message, QStringView key)
{
    return hmac(QCryptographicHash::Sha1, message.toUtf8(), key.toUtf8());
}

QByteArray XS::hmacSha1(const char *message, const char *key, int length)
{
    // The length counts the message alone; the key is read up to its NUL.
    return hmac(QCryptographicHash::Sha1, bytesOf(message, length), bytesOf(key, -1));
}

QByteArray XS::hmacSha256(const QByteArray &message, const QByteArray &key)
{
    return hmac(QCryptographicHash::Sha256, message, key);
}

QByteArray XS::hmacSha256(QStringView message, QStringView key)
{
    return hmac(QCryptographicHash::Sha256, message.toUtf8(), key.toUtf8());
}

QByteArray XS::hmacSha256(const char *message, const char *key, int length)
{
    return hmac(QCryptographicHash::Sha256, bytesOf(message, length), bytesOf(key, -1));
}

// Passing an earlier result as crc continues it: crc32(b, crc32(a)) equals the CRC of a followed
// by b.
quint32 XS::crc32(const QByteArray &data, quint32 crc)
{
    Crc32 digest(crc);
    digest.add(data.constData(), data.size());
    return digest.value();
}

quint32 XS::crc32(QStringView text, quint32 crc)
{
    return crc32(text.toUtf8(), crc);
}

quint32 XS::crc32(const char *data, int length, quint32 crc)
{
    const QByteArrayView bytes = bytesOf(data, length);
    Crc32 digest(crc);
    digest.add(bytes.data(), bytes.size());
    return digest.value();
}

QByteArray XS::md5OfStream(
    QIODevice *device, qint64 size, const CancelFlag &cancel, const ProgressFunction &progress)
{
    Md5 digest;
    // Empty means cancelled, shutting down or failed; a stream without any bytes still yields 32
    // hex digits.
    if (!digestStream(digest, device, size, cancel, progress))
        return {};
    return digest.hex();
}

quint32 XS::crc32OfStream(
    QIODevice *device, qint64 size, const CancelFlag &cancel, const ProgressFunction &progress)
{
    Crc32 digest;
    // The failure value 0 is also the CRC of empty input, so the value alone does not tell them
    // apart.
    if (!digestStream(digest, device, size, cancel, progress))
        return 0;
    return digest.value();
}

QByteArray XS::md5OfFile(const QString &path)
{
    Md5 digest;
    if (!digestFile(digest, path))
        return {};
    return digest.hex();
}

QByteArray XS::md5OfFile(
    const QString &path, const CancelFlag &cancel, const ProgressFunction &progress)
{
    const std::unique_ptr<QIODevice> file = openToDigest(path);
    if (!file)
        return {};
    // Passing the size turns progress into a fraction. An empty file passes 0, which means reading
    // to its end and so ends at once.
    return md5OfStream(file.get(), file->size(), cancel, progress);
}

quint32 XS::crc32OfFile(const QString &path)
{
    Crc32 digest;
    if (!digestFile(digest, path))
        return 0;
    return digest.value();
}

quint32 XS::crc32OfFile(
    const QString &path, const CancelFlag &cancel, const ProgressFunction &progress)
{
    const std::unique_ptr<QIODevice> file = openToDigest(path);
    if (!file)
        return 0;
    return crc32OfStream(file.get(), file->size(), cancel, progress);
}

QByteArray XS::loadStream(QIODevice *device, qint64 size)
{
    if (!device)
        return {};
    return size < 0 ? device->readAll() : device->read(size);
}

// A negative size copies to the end of the source; a positive one demands exactly that many bytes,
// so 10000 from a source of 8192 fails. Zero succeeds before the devices are looked at, even if
// they are null.
bool XS::copyStream(QIODevice *source, QIODevice *target, qint64 size)
{
    if (size == 0)
        return true;
    if (!source || !target)
        return false;
    char buffer[CopyChunk];
    qint64 copied = 0;
    while ((size < 0 || copied < size) && !source->atEnd()) {
        const qint64 want = size < 0 ? CopyChunk : qMin(CopyChunk, size - copied);
        const qint64 got = source->read(buffer, want);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (target->write(buffer, got) != got)
            return false;
        copied += got;
    }
    return size < 0 || copied == size;
}

bool XS::saveStream(const QString &path, QIODevice *source, qint64 size)
{
    // The result can be ignored: if the folder is still missing, the open below fails and is
    // reported.
    makePath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Where no temporary file can be created beside the target, QSaveFile then writes to the
    // target itself. Otherwise the former content stays until commit() replaces it.
    file.setDirectWriteFallback(true);
    if (file.open(QIODevice::WriteOnly)) {
        if (!copyStream(source, &file, size)) {
            qWarning() << "[FAIL] can't copy stream:" << path
                       << "error:" << (source ? source->errorString() : QString()) << "->"
                       << file.errorString();
            // Never leave part of the stream in place of the former content.
            file.cancelWriting();
            return false;
        }
        if (file.commit()) {
            // Hiding waits for the commit, since the path names the new file from then on.
            hideIfDotted(path);
            return true;
        }
    }
    qWarning() << "[FAIL] can't write to file:" << path << "error:" << file.errorString();
    return false;
}

bool XS::saveData(const QString &path, const QByteArray &data)
{
    makePath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (file.open(QIODevice::WriteOnly)) {
        // The result needs no check here: QSaveFile remembers a failed write and commit() returns
        // false.
        file.write(data);
        if (file.commit()) {
            hideIfDotted(path);
            return true;
        }
    }
    qWarning() << "[FAIL] can't write to file:" << path << "error:" << file.errorString();
    return false;
}

QByteArray XS::loadData(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QJsonValue XS::loadJsonValue(const QString &path)
{
    const QByteArray data = loadData(path);
    if (data.isEmpty())
        return QJsonValue(QJsonValue::Null);
    return toJsonValue(data);
}

bool XS::saveJsonValue(const QString &path, const QJsonValue &value)
{
    return saveData(path, formatJsonValue(value, true));
}

bool XS::makePath(const QString &path)
{
    return makePath(path, MakePathAttempts);
}

bool XS::makePath(const QString &path, int attempts)
{
    // A relative path is taken from the current folder, never from the root.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Zero or negative attempts still give one try. With 3 attempts and 500 ms, a failing call
    // sleeps after each try and so blocks for about 1.5 seconds.
    for (int attempt = 1; attempt <= qMax(1, attempts); ++attempt) {
        if (QDir::root().mkpath(absolute)) {
            hideIfDotted(absolute);
            return true;
        }
        // Another process may be moving folders around (an update, a cleaner): try again. A
        // single attempt is a caller that must not block.
        if (attempts > 1)
            QThread::msleep((unsigned long)makePathRetryMs.load());
    }
    qWarning() << "[FAIL] can't make path:" << path;
    return false;
}

void XS::setMakePathRetryDelay(qint64 ms)
{
    // Negative delays become 0, because msleep takes an unsigned value and would otherwise sleep
    // for a very long time.
    makePathRetryMs.store(qMax<qint64>(0, ms));
}

// Returns the path the file ended up under, which may differ from target, or an empty string when
// every rename failed.
QString XS::renamePath(const QString &source, const QString &target)
{
    // Must come before the removal below, which would delete the source itself when both paths are
    // equal.
    if (source == target)
        return target;

    int first = 2;
    // QFile::rename does not overwrite, so an existing target is removed first. If that fails, the
    // direct rename is skipped and four fallback names are tried (n = 1 to 4); if the direct
    // rename fails, three are (n = 2 to 4).
    if (QFile::exists(target) && !QFile::remove(target)) {
        first = 1;
    } else if (QFile::rename(source, target)) {
        return target;
    }

    // The extension is looked for in the file name only: "/d/v1.2/file" has none.
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = target.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        dot = -1;
    const QString stem = dot < 0 ? target : target.left(dot);
    const QString extension = dot < 0 ? QString() : target.mid(dot);
    for (int n = first; n <= 4; ++n) {
        // "/d/a.txt" with a clock ending in 1234 and n = 2 becomes "/d/a-12342.txt". The changing
        // n gives another name even within the same millisecond.
        const QString fallback = QStringLiteral("%1-%2%3%4")
                                     .arg(stem)
                                     .arg(QDateTime::currentMSecsSinceEpoch() % 10000)
                                     .arg(n)
                                     .arg(extension);
        if (QFile::rename(source, fallback))
            return fallback;
    }
    qWarning() << "[FAIL] can't rename file" << source << "->" << target;
    return QString();
}

QString XS::makeUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The same bytes give the same name: a letter first, then letters and digits. Length depends on
// the byte count alone: 16 bytes give 21 characters, 7 bytes give 9.
QString XS::makeName(const QByteArray &data)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr char Alphanumerics[]
        = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr double Log2Of52 = 5.700439718141093;
    constexpr double Log2Of62 = 5.954196310386876;

    const qsizetype n = data.size();
    QList<int> d(n);
    // Without quint8, bytes above 127 could turn negative and index outside the alphabet.
    for (qsizetype i = 0; i < n; ++i)
        d[i] = quint8(data.at(i));

    QString name;
    // For 7 bytes, 56 - 5.70 leaves 50.30, and at 5.95 a pass that makes nine passes. Empty data
    // starts below zero, so the loop, which reads d[0], is skipped and the name is empty.
    double bits = 8.0 * double(n) - Log2Of52;
    bool firstPass = true;
    while (bits > 0) {
        const int c = firstPass ? 52 : 62;
        const char *alphabet = firstPass ? Letters : Alphanumerics;
        name.append(QLatin1Char(alphabet[d[0] % c]));
        // The upward order matters: d[i + 1] must still hold its value from before this pass.
        // Results stay within a byte, at most (255 + 51 * 256) / 52 = 255.
        for (qsizetype i = 0; i + 1 < n; ++i)
            d[i] = (d[i] + (d[i + 1] % c) * 256) / c;
        d[n - 1] /= c;
        bits -= Log2Of62;
        firstPass = false;
    }
    return name;
}

QString XS::makeUniqueName(bool fromUuid)
{
    if (fromUuid)
        return makeName(QUuid::createUuid().toRfc4122());

    // Relaxed order is enough, as fetch_add alone keeps two threads from getting the same number
    // until the counter wraps.
    const quint32 v = uniqueNameCounter.fetch_add(1, std::memory_order_relaxed) ^ uniqueNameSeed();
    const quint32 r = QRandomGenerator::global()->generate();
    // Mixes all four bytes of v with three of r. The first byte, which alone decides the first
    // character, is a random one, so names made in a row do not share a beginning by design.
    const char bytes[7] = {
        char(r & 0xff),
        char((v >> 16) & 0xff),
        char(v & 0xff),
        char((r >> 16) & 0xff),
        char((v >> 24) & 0xff),
        char((v >> 8) & 0xff),
        char((r >> 8) & 0xff),
    };
    return makeName(QByteArray(bytes, sizeof(bytes)));
}
