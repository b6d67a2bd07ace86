#pragma once

#include "torvel_export.h"

#include <QIODevice>

#include <memory>

class XLimitedReaderPrivate;

/*
 * A read-only sequential device over the next `limit` bytes of another device (or of a file
 * from an offset). Reads go straight through to the source and stop at the end of the range.
 * Closing or destroying the reader before the end skips the rest of the range in the source, so
 * that the source then stands right behind the range: parts packed one after another in one
 * stream can be read one reader at a time.
 *
 * Use it on the thread that uses the source device.
 */
class TORVEL_EXPORT XLimitedReader : public QIODevice
{
    Q_OBJECT

public:
    // The range starts at the source's current position. The source is not owned.
    XLimitedReader(QIODevice *source, qint64 limit, QObject *parent = nullptr);
    // Opens the file itself; the reader stays closed when it cannot be opened or seeked.
    XLimitedReader(const QString &path, qint64 offset, qint64 limit, QObject *parent = nullptr);
    ~XLimitedReader() override;

    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    // Skips what is left of the range in the source, then closes the reader.
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    std::unique_ptr<XLimitedReaderPrivate> const d;
};
