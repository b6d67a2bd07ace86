/*
 * Presents at most a given number of bytes of another device as a read-only sequential device.
 * Each read passes through to the source and adds to a count of consumed bytes, and the limit less
 * that count bounds every later read. Closing moves the source past what was left unread, so
 * whoever reads it next starts behind the section.
 */
#include "xlimitedreader.h"

#include <QDebug>
#include <QFile>
#include <QPointer>

class XLimitedReaderPrivate
{
public:
    // Turns null when the source is destroyed first; the reader is then at its end.
    QPointer<QIODevice> source;
    qint64 limit = 0;
    qint64 consumed = 0;

    qint64 left() const { return qMax<qint64>(0, limit - consumed); }
};

XLimitedReader::XLimitedReader(QIODevice *source, qint64 limit, QObject *parent)
    : QIODevice(parent), d(std::make_unique<XLimitedReaderPrivate>())
{
    d->source = source;
    d->limit = qMax<qint64>(0, limit);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

XLimitedReader::XLimitedReader(const QString &path, qint64 offset, qint64 limit, QObject *parent)
    : QIODevice(parent), d(std::make_unique<XLimitedReaderPrivate>())
{
    d->limit = qMax<qint64>(0, limit);
    // A child of the reader, so it is still there when the destructor calls close(). If opening or
    // seeking fails, the reader itself stays closed, which isOpen() shows.
    auto *file = new QFile(path, this);
    d->source = file;
    if (!file->open(QIODevice::ReadOnly)) {
        qWarning() << "[FAIL] can't open file source:" << path;
        return;
    }
    if (!file->seek(offset)) {
        qWarning() << "[FAIL] can't seek file source:" << path << "offset:" << offset;
        return;
    }
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

XLimitedReader::~XLimitedReader()
{
    close();
}

bool XLimitedReader::isSequential() const
{
    return true;
}

qint64 XLimitedReader::bytesAvailable() const
{
    // Bytes that peek() or ungetChar() left in our own buffer come first.
    const qint64 buffered = QIODevice::bytesAvailable();
    if (!d->source)
        return buffered;
    return buffered + qMin(d->source->bytesAvailable(), d->left());
}

bool XLimitedReader::atEnd() const
{
    if (QIODevice::bytesAvailable() > 0)
        return false;
    if (d->left() == 0 || !d->source)
        return true;
    return d->source->atEnd();
}

void XLimitedReader::close()
{
    if (isOpen() && d->left() > 0 && d->source && d->source->isOpen())
        d->source->skip(d->left());
    // Leaves nothing to read, even if the device is opened again.
    d->consumed = d->limit;
    QIODevice::close();
}

qint64 XLimitedReader::readData(char *data, qint64 maxSize)
{
    if (d->left() == 0 || !d->source)
        return -1;
    // With a limit of 10 and 8 bytes consumed, a request for 5 asks the source for 2.
    const qint64 got = d->source->read(data, qMin(maxSize, d->left()));
    if (got > 0)
        d->consumed += got;
    return got;
}

qint64 XLimitedReader::writeData(const char *, qint64)
{
    return -1;
}
