/*
 * Carries the system clipboard over the KVM link as one byte payload and puts a received payload
 * back on the clipboard. On the way out, sendClipboardOther has serialize write the payload and
 * gives the facade a heap record holding it. On the way in, handleClipboardOtherMsg picks the
 * bytes out of the record and updateClipboard parses them completely before the clipboard is
 * touched. Both directions depend on the platform object: without one, isSyncEnabled is false and
 * they return early.
 */
#include "lvkvmclipboard.h"

#include "lvkvm.h"
#include "lvkvmclipboardplatform.h"
#include "lvkvmpacket.h"
#include "xdispatch.h"

#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstring>

const QString LvKvmClipboard::MarkerFormat
    = QStringLiteral("application/vnd.zendrel.updateclipboard");

namespace {

// Names the image entry inside a payload and is compared as a whole, so "image/png" still counts
// as an ordinary format with raw bytes.
const QString ImageFormat = QStringLiteral("image/*");

struct Payload
{
    // Keeps the order of arrival and any duplicates; when a name comes twice, the later setData
    // call replaces the earlier one.
    QList<std::pair<QString, QByteArray>> formats;
    bool hasImage = false;
    QImage image;
};

// Reads a payload that came over the link. Counts and lengths are checked against the bytes
// left before anything is allocated for them; the image entry must be a streamed QImage.
bool parsePayload(const QByteArray &bytes, Payload *payload)
{
    // On failure the payload may already hold the entries read so far, so the caller must drop it.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    // Must be the version that serialize sets, or strings and images could be read in a different
    // encoding.
    in.setVersion(QDataStream::Qt_6_4);

    const auto left = [&buffer] { return buffer.bytesAvailable(); };
    // Whether the length field ahead announces no more bytes than are left after it.
    const auto nextLengthFits = [&] {
        if (left() < 4)
            return false;
        // peek leaves the read position alone, so the stream operator that follows reads the same
        // big-endian length again. With 12 bytes left and a length of 10, the check fails because
        // only 8 bytes follow the length field.
        const QByteArray head = buffer.peek(4);
        const quint32 length = quint32(uchar(head[0])) << 24 | quint32(uchar(head[1])) << 16
            | quint32(uchar(head[2])) << 8 | quint32(uchar(head[3]));
        // QDataStream writes this length for a null string or byte array, and no bytes follow it.
        return length == 0xFFFFFFFFu || qint64(length) <= left() - 4;
    };
    const auto readString = [&](QString *text) {
        if (!nextLengthFits())
            return false;
        in >> *text;
        return in.status() == QDataStream::Ok;
    };

    // With 20 bytes left after it, a count of 5 passes and a count of 6 is refused, since 20 / 4 =
    // 5.
    quint32 count;
    in >> count;
    // Every format takes at least its 4-byte length.
    if (in.status() != QDataStream::Ok || qint64(count) > left() / 4)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        // Each name is repeated in front of its data, so the leading list only has to be stepped
        // over.
        QString unused;
        if (!readString(&unused))
            return false;
    }
    while (!in.atEnd()) {
        QString format;
        if (!readString(&format))
            return false;
        if (format == ImageFormat) {
            // A streamed QVariant starts with its type id and a null flag. Reading them by hand
            // lets only a QImage through, where reading a QVariant would build whatever type the
            // peer names.
            quint32 typeId;
            qint8 isNull;
            in >> typeId >> isNull;
            if (in.status() != QDataStream::Ok || typeId != QMetaType::QImage)
                return false;
            QImage image;
            in >> image;
            if (in.status() != QDataStream::Ok)
                return false;
            payload->hasImage = true;
            payload->image = image;
            continue;
        }
        if (!nextLengthFits())
            return false;
        QByteArray data;
        in >> data;
        if (in.status() != QDataStream::Ok)
            return false;
        payload->formats.append({format, data});
    }
    return true;
}

} // namespace

class LvKvmClipboardPrivate
{
public:
    std::unique_ptr<LvKvmClipboardPlatform> platform;
};

LvKvmClipboard::LvKvmClipboard(QObject *parent)
    : QObject(parent), d(std::make_unique<LvKvmClipboardPrivate>())
{ }

// Defined here because unique_ptr needs the complete private class to delete it.
LvKvmClipboard::~LvKvmClipboard() = default;

void LvKvmClipboard::setPlatform(LvKvmClipboardPlatform *platform)
{
    // Deletes the previous platform object at once, so pointers obtained earlier from platform()
    // become invalid.
    d->platform.reset(platform);
}

LvKvmClipboardPlatform *LvKvmClipboard::platform() const
{
    return d->platform.get();
}

LvKvm *LvKvmClipboard::facade() const
{
    if (auto *owner = qobject_cast<LvKvm *>(parent()))
        return owner;
    return LvKvm::instance();
}

bool LvKvmClipboard::isSyncEnabled() const
{
    return d->platform && d->platform->isSyncEnabled();
}

void LvKvmClipboard::handleClipboardFileMsg(const ClipboardFile *record)
{
    if (d->platform)
        d->platform->handleClipboardFileMsg(record);
}

void LvKvmClipboard::startMonitoring()
{
    if (d->platform)
        d->platform->startMonitoring();
}

void LvKvmClipboard::stopMonitoring()
{
    if (d->platform)
        d->platform->stopMonitoring();
}

// One format "text/plain" holding "hi" gives 58 bytes: 4 for the count, 24 for the name in the
// list (4 for its length, 20 of UTF-16), 24 for the name again and 6 for the data.
QByteArray LvKvmClipboard::serialize(const QMimeData *data)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    const QStringList formats = data->formats();
    out << formats;
    for (const QString &format : formats)
        out << format << data->data(format);
    if (data->hasImage())
        out << ImageFormat << data->imageData();
    return bytes;
}

bool LvKvmClipboard::isKvmClipboardData() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) {
        qWarning().noquote() << "[LvKvmClipboard] no clipboard data";
        Q_EMIT facade()->errorOccurred(LvKvm::NoClipboardData);
        return false;
    }
    // Only the presence of the format counts, not its data.
    return data->hasFormat(MarkerFormat);
}

void LvKvmClipboard::sendClipboardOther()
{
    if (!isSyncEnabled())
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) {
        qWarning().noquote() << "[LvKvmClipboard] no clipboard data";
        Q_EMIT facade()->errorOccurred(LvKvm::NoClipboardData);
        return;
    }
    const QByteArray payload = serialize(data);
    auto *record = new ClipboardOther;
    record->kind = ClipboardOther::Whole;
    record->whole.size = quint32(payload.size());
    // Allocated with new[] because the record's releaseBuffer uses delete[].
    record->whole.buffer = new char[qMax<qsizetype>(payload.size(), 1)];
    std::memcpy(record->whole.buffer, payload.constData(), payload.size());
    facade()->sendClipboardOtherMessage(record);
}

void LvKvmClipboard::handleClipboardOtherMsg(const ClipboardOther *record)
{
    if (!isSyncEnabled() || !record)
        return;
    switch (record->kind) {
    case ClipboardOther::Chunk:
        // The length comes from the peer; a larger one would read past the payload array. The
        // break leads to the error report below the switch.
        if (record->chunk.length > ClipboardOther::ChunkCapacity)
            break;
        // fromRawData makes no copy, so the record must live until this call returns. Parsing is
        // finished by then and has copied what it keeps.
        updateClipboard(QByteArray::fromRawData(record->chunk.payload, record->chunk.length));
        return;
    case ClipboardOther::Whole:
        // A whole form without a buffer came from the wire, not from a join.
        if (!record->whole.buffer)
            break;
        updateClipboard(QByteArray::fromRawData(record->whole.buffer, record->whole.size));
        return;
    default:
        qWarning().noquote() << "[LvKvmClipboard] unknown clipboard other type:" << record->kind;
        Q_EMIT facade()->errorOccurred(LvKvm::UnknownClipboardOtherType);
        return;
    }
    qWarning().noquote() << "[LvKvmClipboard] invalid clipboard data";
    Q_EMIT facade()->errorOccurred(LvKvm::ClipboardError);
}

void LvKvmClipboard::updateClipboard(const QByteArray &bytes)
{
    if (!isSyncEnabled())
        return;
    auto payload = std::make_shared<Payload>();
    if (!parsePayload(bytes, payload.get())) {
        qWarning().noquote() << "[LvKvmClipboard] invalid clipboard data";
        Q_EMIT facade()->errorOccurred(LvKvm::ClipboardError);
        return;
    }
    // The QMimeData is made where the system clipboard lives, which then owns it.
    XDispatch::runInContext(this, [payload] {
        auto *data = new QMimeData;
        for (const auto &[format, bytes] : std::as_const(payload->formats))
            data->setData(format, bytes);
        if (payload->hasImage)
            data->setImageData(payload->image);
        // Set after the received formats, so it also replaces an entry of this name sent by the
        // peer.
        data->setData(LvKvmClipboard::MarkerFormat, QByteArray());
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    });
}

// Fetches all the data now, so the copy no longer depends on the source. The typed setters run
// last and replace raw entries such as text/plain.
QMimeData *LvKvmClipboard::copyMimeData(const QMimeData *source)
{
    auto *copy = new QMimeData;
    const QStringList formats = source->formats();
    for (const QString &format : formats)
        copy->setData(format, source->data(format));
    copy->setText(source->text());
    copy->setUrls(source->urls());
    copy->setColorData(source->colorData());
    copy->setImageData(source->imageData());
    return copy;
}

bool LvKvmClipboard::isMimeDataEqual(const QMimeData *first, const QMimeData *second)
{
    if (!first && !second)
        return true;
    if (!first || !second)
        return false;
    const QStringList formats = first->formats();
    for (const QString &format : formats) {
        // A format missing from the second object reads as empty data, so it equals an empty entry
        // in the first; a MarkerFormat entry set by updateClipboard makes no difference here.
        if (first->data(format) != second->data(format))
            return false;
    }
    return first->text() == second->text() && first->urls() == second->urls()
        && first->colorData() == second->colorData() && first->imageData() == second->imageData();
}
