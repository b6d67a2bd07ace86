#pragma once

#include "torvel_export.h"

#include <QJsonValue>
#include <QXmlStreamWriter>

#include <memory>

class QIODevice;
class XXmlWriterPrivate;

/*
 * An XML stream writer into a device or a file, auto-formatted with an indent of 4. A file is
 * written through a save file: it changes only at commit(), which the destructor calls when
 * neither commit() nor cancelWriting() ran. A path ending in ".xxml" is written as a seal file:
 * public with an empty token, private otherwise. One thread at a time.
 */
class TORVEL_EXPORT XXmlWriter : public QXmlStreamWriter
{
public:
    // Writes into the device; the device is the caller's and is never committed.
    explicit XXmlWriter(QIODevice *device);
    // Makes the file's folder when missing; a file that cannot be opened is logged, makes the
    // writer invalid and is never written.
    XXmlWriter(const QString &path, const QString &token);
    ~XXmlWriter();

    XXmlWriter(const XXmlWriter &) = delete;
    XXmlWriter &operator=(const XXmlWriter &) = delete;

    bool isValid() const;
    bool isPrivate() const;

    // Start and end elements written through these keep the depth that writeJsonCode() indents to.
    void writeStartElement(const QString &name);
    void writeStartElement(const QString &namespaceUri, const QString &name);
    void writeEndElement();

    // The value's text form as character data: numbers with 15 significant digits, strings as
    // single-quoted literals, arrays and objects as indented JSON, nothing for null and undefined.
    void writeJson(const QJsonValue &value);
    void writeJsonElement(const QString &name, const QJsonValue &value);
    void writeJsonElement(
        const QString &namespaceUri, const QString &name, const QJsonValue &value);
    // Lines of text as character data, each after the first indented to the open element's tag.
    void writeJsonCode(const QString &text);

    // Completes the file; true when it replaced the former one. Later calls only report whether
    // the stream had an error.
    bool commit();
    // Drops what was written: the file keeps its former content.
    void cancelWriting();

    // The text of the device written into, else "XML error" when the stream has an error.
    QString errorString() const;

private:
    std::unique_ptr<XXmlWriterPrivate> const d;
};
