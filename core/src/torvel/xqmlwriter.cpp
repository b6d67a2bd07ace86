/*
 * Writes QML text piece by piece to a device or, by path, to a QSaveFile that replaces its target
 * on commit. The start and end calls must pair up, as they move depth, from which each new line
 * gets its indent. writeKey leaves the line open through midLine, so the value that follows
 * continues it. Write failures do not stop the output; they gather in one flag that hasError
 * reports.
 */
#include "xqmlwriter.h"

#include "xs.h"

#include <QFileInfo>
#include <QSaveFile>

class XQmlWriterPrivate
{
public:
    std::unique_ptr<QSaveFile> saveFile;
    // Either the caller's device or saveFile's; all output goes through it.
    QIODevice *device = nullptr;
    // Negative means tabs: -1 at depth 3 gives three tabs, 4 at depth 2 gives eight spaces.
    int indentWidth = 4;
    int depth = 0;
    XQmlWriter::ItemHook startItemHook;
    XQmlWriter::ItemHook endItemHook;
    // True after a key, while its value is still to come; indent() then writes nothing.
    bool midLine = false;
    bool finished = false;
    bool failed = false; // a write failed or was short

    void write(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        // A short write counts as a failure too. The flag is not reset, so one check at the end
        // covers all the output.
        if (!device || !device->isWritable() || device->write(bytes) != bytes.size())
            failed = true;
    }
    void write(const QString &text) { write(text.toUtf8()); }
    void write(const char *text) { write(QByteArray(text)); }
    void indent()
    {
        if (midLine)
            return;
        const int count = qAbs(indentWidth * depth);
        write(QByteArray(count, indentWidth < 0 ? '\t' : ' '));
    }
};

XQmlWriter::XQmlWriter(QIODevice *device) : d(std::make_unique<XQmlWriterPrivate>())
{
    d->device = device;
}

XQmlWriter::XQmlWriter(const QString &filePath) : d(std::make_unique<XQmlWriterPrivate>())
{
    d->saveFile = std::make_unique<QSaveFile>(filePath);
    d->device = d->saveFile.get();
    XS::makePath(QFileInfo(filePath).absolutePath());
    // Where no temporary file can be created beside the target, QSaveFile writes into the target
    // directly, and the replacement is then no longer atomic.
    d->saveFile->setDirectWriteFallback(true);
    if (!d->saveFile->open(QIODevice::WriteOnly)) {
        d->failed = true;
        QMessageLogger("XQmlWriter", 31, Q_FUNC_INFO).warning()
            << "[FAIL] can't open for writing:" << filePath
            << "error:" << d->saveFile->errorString();
    }
}

XQmlWriter::~XQmlWriter()
{
    // Destroying the writer publishes the file; to leave the old one in place, call cancelWriting
    // first.
    commit();
}

bool XQmlWriter::commit()
{
    // Only the first call commits the file. With a caller's device there is nothing to commit, and
    // the result just tells whether the writes went through.
    if (d->saveFile && !d->finished) {
        d->finished = true;
        return d->saveFile->isOpen() && d->saveFile->commit();
    }
    return !hasError();
}

void XQmlWriter::cancelWriting()
{
    if (!d->saveFile || d->finished)
        return;
    d->finished = true;
    d->saveFile->cancelWriting();
}

bool XQmlWriter::hasError() const
{
    return d->failed;
}

QString XQmlWriter::errorString() const
{
    return d->device ? d->device->errorString() : QString();
}

int XQmlWriter::indentWidth() const
{
    return d->indentWidth;
}

void XQmlWriter::setIndentWidth(int width)
{
    d->indentWidth = width;
}

void XQmlWriter::setStartItemHook(ItemHook hook)
{
    d->startItemHook = std::move(hook);
}

void XQmlWriter::setEndItemHook(ItemHook hook)
{
    d->endItemHook = std::move(hook);
}

void XQmlWriter::writeIndent()
{
    d->indent();
}

void XQmlWriter::writeStartItem(const QString &typeName)
{
    // Indents at the outer depth before the depth grows. After writeKey it writes nothing, which
    // gives "name: Type {" on one line.
    d->indent();
    ++d->depth;
    d->midLine = false;
    // Written before the hook runs, so what the hook writes lands inside the item, one level
    // deeper.
    d->write(typeName + QLatin1String(" {\n"));
    if (d->startItemHook)
        d->startItemHook(typeName);
}

void XQmlWriter::writeEndItem(const QString &endText)
{
    // Runs before the depth shrinks, so its output still belongs to the item's body.
    if (d->endItemHook)
        d->endItemHook(endText);
    --d->depth;
    d->indent();
    d->write(QLatin1Char('}') + endText + QLatin1Char('\n'));
}

// Opens the brace at the current position without an indent, which suits a value after writeKey.
// On a line of its own, writeIndent goes first.
void XQmlWriter::writeStartMap()
{
    ++d->depth;
    d->midLine = false;
    d->write("{\n");
}

void XQmlWriter::writeEndMap(const QString &endText)
{
    --d->depth;
    d->indent();
    d->write(QLatin1Char('}') + endText + QLatin1Char('\n'));
}

void XQmlWriter::writeStartList()
{
    ++d->depth;
    d->midLine = false;
    d->write("[\n");
}

void XQmlWriter::writeEndList(const QString &endText)
{
    --d->depth;
    d->indent();
    d->write(QLatin1Char(']') + endText + QLatin1Char('\n'));
}

void XQmlWriter::writeKey(const QString &name, bool declare)
{
    d->indent();
    d->midLine = true;
    if (declare)
        d->write("property var ");
    d->write(name + QLatin1String(": "));
}

void XQmlWriter::writeProperty(const QString &name, const QJsonValue &value, bool declare)
{
    writeKey(name, declare);
    if (value.isString()) {
        const QString text = value.toString();
        // Text in double braces is code, not a string: "{{a + b}}" has 9 characters, and mid(2, 5)
        // writes a + b unquoted. "{{}}" has only 4 and stays a string literal.
        if (text.size() > 4 && text.startsWith(QLatin1String("{{"))
            && text.endsWith(QLatin1String("}}"))) {
            writeCode(text.mid(2, text.size() - 4));
            return;
        }
        writeStringLiteral(text);
        d->write("\n");
        return;
    }
    writeValue(value);
}

void XQmlWriter::writeProperties(const QJsonObject &properties)
{
    // QJsonObject iterates in key order, so the properties come out sorted, not in the order they
    // were inserted.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        writeProperty(it.key(), it.value(), false);
}

void XQmlWriter::writeValue(const QJsonValue &value)
{
    writeJsonValue(value);
    d->write("\n");
}

void XQmlWriter::writeJsonValue(const QJsonValue &value)
{
    d->midLine = false;
    switch (value.type()) {
    case QJsonValue::Bool:
        d->write(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        // With 15 digits 0.1 is written as 0.1; 17 digits would give 0.10000000000000001.
        d->write(QString::number(value.toDouble(), 'g', 15));
        break;
    case QJsonValue::String:
        writeStringLiteral(value.toString());
        break;
    case QJsonValue::Array:
        writeJsonArray(value.toArray());
        break;
    case QJsonValue::Object:
        writeJsonObject(value.toObject());
        break;
    // Null and undefined both end up here.
    default:
        d->write("null");
        break;
    }
}

// Leaves the line open after the closing brace, so that the caller can add a comma or a line
// break. Nested values recurse through writeJsonValue with the depth raised by one.
void XQmlWriter::writeJsonObject(const QJsonObject &object)
{
    d->midLine = false;
    d->write("{\n");
    ++d->depth;
    for (auto it = object.begin(); it != object.end(); ++it) {
        d->indent();
        d->write(it.key() + QLatin1String(": "));
        writeJsonValue(it.value());
        d->write(std::next(it) == object.end() ? "\n" : ",\n");
    }
    --d->depth;
    d->indent();
    d->write("}");
}

void XQmlWriter::writeJsonArray(const QJsonArray &array)
{
    d->midLine = false;
    d->write("[\n");
    ++d->depth;
    for (qsizetype i = 0; i < array.size(); ++i) {
        d->indent();
        writeJsonValue(array.at(i));
        // The separator depends on the position, so the last element gets no comma. An empty array
        // skips the loop and takes two lines.
        d->write(i + 1 == array.size() ? "\n" : ",\n");
    }
    --d->depth;
    d->indent();
    d->write("]");
}

void XQmlWriter::writeStringLiteral(const QString &text)
{
    d->midLine = false;
    d->write(XS::toStringLiteral(text, QLatin1Char('"')));
}

void XQmlWriter::writeCode(const QString &code)
{
    const QStringList lines = code.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        d->indent();
        d->write(line + QLatin1Char('\n'));
        // Only the first line may continue a key's line; the lines after it are indented at the
        // current depth.
        d->midLine = false;
    }
}

void XQmlWriter::writeCode(const QString &name, const QString &code)
{
    writeKey(name, false);
    writeCode(code);
}

void XQmlWriter::writeComment(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Each line gets its own marker, so a line break in the text cannot end the comment early. No
    // indent is written here.
    for (const QString &line : lines)
        d->write(QLatin1String("// ") + line + QLatin1Char('\n'));
}

void XQmlWriter::writeLine()
{
    // Ends an open key line as well, so the next output is indented again.
    d->midLine = false;
    d->write("\n");
}
