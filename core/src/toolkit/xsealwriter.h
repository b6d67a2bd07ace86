#pragma once

#include "torvel_export.h"

#include <QIODevice>

#include <memory>

class XSealWriterPrivate;

/*
 * A write-only device that seals what is written to it.
 *
 * An empty token makes a public seal (a random content key, wrapped with the built-in sealing
 * key, travels in the file: every copy of the program reads it); a token makes a private seal
 * (the key comes from the token; only a reader given the same token reads it).
 *
 * The seal is complete only after close(). With a path the file is written through a save file
 * and replaced on close() alone: a failed writer, and one destroyed without close(), leave the
 * former file in place. One thread at a time, like any QIODevice.
 */
class TORVEL_EXPORT XSealWriter : public QIODevice
{
    Q_OBJECT

public:
    XSealWriter(const QString &path, const QString &token, QObject *parent = nullptr);
    explicit XSealWriter(const QString &path, QObject *parent = nullptr);
    // The device is the caller's and must be open for writing.
    XSealWriter(QIODevice *target, const QString &token, QObject *parent = nullptr);
    explicit XSealWriter(QIODevice *target, QObject *parent = nullptr);
    ~XSealWriter() override;

    // False once opening, the header or any write failed.
    bool isValid() const;
    bool isPrivate() const;

    // Writes the padded last block; close() calls it. Later calls do nothing.
    void finalizeData();
    // Completes the seal and, with a path, commits the file (or keeps the former one when the
    // writer failed).
    void close() override;

    bool isSequential() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    friend class XSealWriterPrivate;
    std::unique_ptr<XSealWriterPrivate> const d;
};
