#pragma once

#include "torvel_export.h"
#include "xinputfile.h"

#include <QJsonValue>
#include <QXmlStreamReader>

#include <memory>

class QIODevice;
class XXmlReaderPrivate;

/*
 * An XML stream reader over a device or a file. A path ending in ".xxml" is a seal file, read
 * with the token (empty for a public seal). Element text may carry a JSON value in the text form
 * that XXmlWriter::writeJson() writes. One thread at a time.
 */
class TORVEL_EXPORT XXmlReader : public QXmlStreamReader
{
public:
    // Reads the device directly; the device is the caller's.
    explicit XXmlReader(QIODevice *device);
    // Opens the file read-only; a failure is logged and makes the reader invalid. A resource is
    // refused when it unpacks to more than maxBytes.
    XXmlReader(
        const QString &path, const QString &token, qint64 maxBytes = XInputFile::MaxResourceBytes);
    ~XXmlReader();

    XXmlReader(const XXmlReader &) = delete;
    XXmlReader &operator=(const XXmlReader &) = delete;

    // False when the file did not open or a seal was refused.
    bool isValid() const;
    // True for a private seal, also one refused for want of the token.
    bool isPrivate() const;

    // The current token's text as a JSON value: undefined for empty or unreadable text.
    QJsonValue readJson();
    // readElementText() as a JSON value.
    QJsonValue readJsonElement(QXmlStreamReader::ReadElementTextBehaviour behaviour
        = QXmlStreamReader::ErrorOnUnexpectedElement);

private:
    std::unique_ptr<XXmlReaderPrivate> const d;
};
