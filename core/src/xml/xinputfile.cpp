#include "xinputfile.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QResource>
#include <QSet>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

namespace {

QString tooLarge(qint64 bound)
{
    return QStringLiteral("larger than %1 bytes").arg(bound);
}

// A resource that does not unpack would otherwise be as silent as one that is not there.
void logUnpackFailure(const QString &path)
{
    static QMutex mutex;
    static QSet<QString> logged;
    {
        QMutexLocker lock(&mutex);
        if (logged.contains(path))
            return;
        logged.insert(path);
    }
    qWarning().noquote() << "[FAIL] resource does not unpack:" << path;
}

// The zlib stream after rcc's four-byte size, inflated to its real end; false when it breaks
// off, is damaged or unpacks to more than `maxBytes` (then `*over` is set).
bool inflateResource(QByteArrayView packed, qint64 maxBytes, QByteArray *out, bool *over)
{
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    stream.avail_in = uInt(packed.size());
    char part[64 * 1024];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(part);
        stream.avail_out = sizeof part;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        out->append(part, qsizetype(sizeof part - stream.avail_out));
        if (out->size() > maxBytes) {
            *over = true;
            break;
        }
        // All input taken and nothing more comes out: the stream was cut.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && !*over;
}

// Every frame of a zstd resource, skippable ones passed over, unpacked to its real end; false
// when a frame is damaged, breaks off or unpacks to other than the size it claims, or when the
// whole unpacks to more than `maxBytes` (then `*over` is set). Qt reads only the first frame, at
// the size it claims: a resource that starts with a skippable frame or claims 0 bytes would open
// empty.
bool unpackZstdResource(QByteArrayView packed, qint64 maxBytes, QByteArray *out, bool *over)
{
    ZSTD_DStream *stream = ZSTD_createDStream();
    if (!stream)
        return false;
    ZSTD_inBuffer in = {packed.data(), size_t(packed.size()), 0};
    char part[64 * 1024];
    size_t result = 0;
    bool broken = false;
    while (in.pos < in.size) {
        ZSTD_outBuffer output = {part, sizeof part, 0};
        result = ZSTD_decompressStream(stream, &output, &in);
        if (ZSTD_isError(result)) {
            broken = true;
            break;
        }
        out->append(part, qsizetype(output.pos));
        if (out->size() > maxBytes) {
            *over = true;
            break;
        }
    }
    // Output may still wait in the stream after the last input byte.
    while (!broken && !*over && result != 0) {
        ZSTD_outBuffer output = {part, sizeof part, 0};
        result = ZSTD_decompressStream(stream, &output, &in);
        if (ZSTD_isError(result) || output.pos == 0) {
            broken = true;
            break;
        }
        out->append(part, qsizetype(output.pos));
        if (out->size() > maxBytes)
            *over = true;
    }
    ZSTD_freeDStream(stream);
    return !broken && !*over && result == 0;
}

XInputFile openResource(const QString &path, qint64 maxBytes)
{
    XInputFile input;
    const QResource resource(path);
    if (!resource.isValid() || QFileInfo(path).isDir()) {
        input.reason = QStringLiteral("no such resource");
        return input;
    }
    // The size the header claims: a small pack may claim far more than the bound.
    if (resource.uncompressedSize() > maxBytes) {
        input.status = XInputFile::Status::Refused;
        input.reason = tooLarge(maxBytes);
        return input;
    }
    const QByteArrayView stored(reinterpret_cast<const char *>(resource.data()), resource.size());
    QByteArray bytes;
    bool unpacked = true;
    bool over = false;
    switch (resource.compressionAlgorithm()) {
    case QResource::NoCompression:
        bytes = stored.toByteArray();
        break;
    case QResource::ZlibCompression:
        // Qt reads it at the size the header claims, past what the stream holds.
        unpacked = stored.size() >= 4 && inflateResource(stored.sliced(4), maxBytes, &bytes, &over);
        break;
    default:
        unpacked = unpackZstdResource(stored, maxBytes, &bytes, &over);
        break;
    }
    if (over) {
        input.status = XInputFile::Status::Refused;
        input.reason = tooLarge(maxBytes);
        return input;
    }
    if (!unpacked) {
        logUnpackFailure(path);
        input.status = XInputFile::Status::Refused;
        input.reason = QStringLiteral("does not unpack");
        return input;
    }
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    input.device = std::move(buffer);
    input.status = XInputFile::Status::Open;
    return input;
}

} // namespace

XInputFile XInputFile::open(const QString &path, qint64 maxBytes)
{
    if (path.startsWith(u':'))
        return openResource(path, maxBytes);
    XInputFile input;
    if (path.isEmpty()) {
        input.reason = QStringLiteral("no path");
        return input;
    }
    // Opened without waiting: opening a FIFO for reading would wait for a writer.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        input.reason = qt_error_string(errno);
        return input;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        input.status = Status::Refused;
        input.reason = QStringLiteral("is not a regular file");
        return input;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        input.reason = file->errorString();
        return input;
    }
    input.device = std::move(file);
    input.status = Status::Open;
    return input;
}

QByteArray XInputFile::readAll(qint64 maxBytes)
{
    if (status != Status::Open)
        return QByteArray();
    const bool over = device->size() > maxBytes;
    // A file may grow while it is read: the bound holds for what is read, too.
    const QByteArray bytes = over ? QByteArray() : device->read(maxBytes + 1);
    if (over || bytes.size() > maxBytes) {
        device.reset();
        status = Status::Refused;
        reason = tooLarge(maxBytes);
        return QByteArray();
    }
    return bytes;
}
