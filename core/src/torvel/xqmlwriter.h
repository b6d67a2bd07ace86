#pragma once

#include "torvel_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class XQmlWriterPrivate;

// XQmlWriter: writes QML source text (items, properties with JSON values, code, comments, object
// and array literals) as UTF-8, indented by nesting depth. On a path it writes through a save file:
// the target is either complete (commit, or destruction) or untouched (cancelWriting). Start and
// end operations are not checked for pairing. One thread at a time.
class TORVEL_EXPORT XQmlWriter
{
public:
    using ItemHook = std::function<void(const QString &)>;

    // The caller's device, open for writing; not owned.
    explicit XQmlWriter(QIODevice *device);
    // Makes the folder, then opens a save file for the path (writing the target directly where no
    // temporary file can be made). A failure to open logs a warning; the writes then fail.
    explicit XQmlWriter(const QString &filePath);
    // Commits.
    ~XQmlWriter();
    XQmlWriter(const XQmlWriter &) = delete;
    XQmlWriter &operator=(const XQmlWriter &) = delete;

    // File writer: replaces the target with what was written; true on success. Device writer:
    // true when every write was complete.
    bool commit();
    // File writer: leaves the target as it was.
    void cancelWriting();
    // A write failed or was short (or the file did not open).
    bool hasError() const;
    QString errorString() const;

    // Spaces per level, 4; a negative width indents with that many tab characters per level.
    int indentWidth() const;
    void setIndentWidth(int width);
    // Called with the type name of every item started, and the end text of every item ended.
    void setStartItemHook(ItemHook hook);
    void setEndItemHook(ItemHook hook);

    void writeIndent();
    void writeStartItem(const QString &typeName);
    void writeEndItem(const QString &endText = QString());
    void writeStartMap();
    void writeEndMap(const QString &endText = QString());
    void writeStartList();
    void writeEndList(const QString &endText = QString());
    void writeKey(const QString &name, bool declare = false);
    // A string "{{code}}" longer than 4 characters is written as the code.
    void writeProperty(const QString &name, const QJsonValue &value, bool declare = false);
    void writeProperties(const QJsonObject &properties);
    void writeValue(const QJsonValue &value);
    void writeJsonValue(const QJsonValue &value);
    // Keys are written as they are, unquoted.
    void writeJsonObject(const QJsonObject &object);
    void writeJsonArray(const QJsonArray &array);
    void writeStringLiteral(const QString &text);
    void writeCode(const QString &code);
    void writeCode(const QString &name, const QString &code);
    void writeComment(const QString &text);
    void writeLine();

private:
    std::unique_ptr<XQmlWriterPrivate> const d;
};
