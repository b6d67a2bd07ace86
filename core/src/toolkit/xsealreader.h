#pragma once

#include "torvel_export.h"

#include <QIODevice>

#include <memory>

class XSealReaderPrivate;

/*
 * A read-only device that checks a seal file and hands back its plain content.
 *
 * The header is checked on construction: isValid() tells whether it was accepted. A payload that
 * ends early or does not decipher, and a failed read of the source, put the reader in an error
 * state: hasError() turns true, isValid() false, and reads return -1 once the bytes deciphered
 * before are taken, so that a damaged file is never taken for a complete one. One thread at a
 * time, like any QIODevice.
 */
class TORVEL_EXPORT XSealReader : public QIODevice
{
    Q_OBJECT

public:
    // The device is the caller's and must be open for reading; the seal starts at its position.
    XSealReader(QIODevice *source, const QString &token, QObject *parent = nullptr);
    explicit XSealReader(QIODevice *source, QObject *parent = nullptr);
    XSealReader(const QString &path, const QString &token, QObject *parent = nullptr);
    // A resource is refused when it unpacks to more than maxBytes.
    XSealReader(
        const QString &path, const QString &token, qint64 maxBytes, QObject *parent = nullptr);
    explicit XSealReader(const QString &path, QObject *parent = nullptr);
    ~XSealReader() override;

    // Whether the file starts as a private seal of this version.
    static bool isPrivate(const QString &path);

    // True from an accepted header until close() or an error.
    bool isValid() const;
    // True once the header named a private seal, also when it was then refused.
    bool isPrivate() const;
    // True once the payload was found truncated or damaged, or the source failed.
    bool hasError() const;

    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    bool isSequential() const override;
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    friend class XSealReaderPrivate;
    std::unique_ptr<XSealReaderPrivate> const d;
};
