/*
 * Turns schema XML into rows and back, within fixed limits on size, depth, attributes and row
 * count. Files and byte arrays both end up in read, which walks the tokens once and returns either
 * the rows or an empty list with an error text. A small process-wide cache, guarded by its mutex,
 * maps recently used documents to their rows, so repeated lookups by category do not parse again.
 */
#include "schemarows.h"

#include "xxmlinput.h"

#include <QDebug>
#include <QMutex>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

constexpr qsizetype CacheSize = 8;

struct Cache
{
    QMutex mutex;
    // Newest first; each entry keeps its bytes, so equal data pointers mean equal bytes.
    QList<std::pair<QByteArray, QList<SchemaRow>>> entries;
};

Cache &cache()
{
    static Cache c;
    return c;
}

} // namespace

namespace SchemaRows {

XXmlInput::Bounds bounds()
{
    XXmlInput::Bounds b;
    b.bytes = MaxBytes;
    b.depth = MaxDepth;
    b.attributes = MaxAttributes;
    return b;
}

// The error text is written on failure only, so callers start with an empty string and test that.
QList<SchemaRow> read(XXmlInput &input, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QList<SchemaRow>();
    };
    if (!input.isAccepted())
        return fail(input.refusal());
    QList<SchemaRow> rows;
    QXmlStreamReader &reader = input.reader();
    // One pass over the tokens: rows are the VCPcode elements of a VCPList under the root.
    int depth = 0;
    bool inList = false;
    bool anyElement = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Closing a VCPcode takes the depth from 3 to 2 and the list stays open; closing the
            // VCPList takes it to 1 and ends the list.
            if (--depth < 2)
                inList = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        anyElement = true;
        if (++depth > MaxDepth) {
            return fail(QStringLiteral("line %1, column %2: nested deeper than %3")
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber())
                            .arg(MaxDepth));
        }
        if (depth == 2) {
            inList = reader.name() == QLatin1String("VCPList");
        } else if (depth == 3 && inList && reader.name() == QLatin1String("VCPcode")) {
            // Checked before appending, so exactly MaxRows rows still pass.
            if (rows.size() == MaxRows)
                return fail(QStringLiteral("more than %1 rows").arg(MaxRows));
            rows.append(SchemaRow{reader.attributes()});
        }
    }
    // A document without elements holds no rows.
    if (!anyElement && reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        return {};
    if (reader.hasError())
        return fail(input.readerError());
    return rows;
}

QList<SchemaRow> parse(const QByteArray &xml, QString *error)
{
    // Blank text holds no rows and is not an error.
    if (xml.trimmed().isEmpty())
        return {};
    XXmlInput input(xml, bounds());
    return read(input, error);
}

QList<SchemaRow> load(const QString &path, bool *exists, QString *error)
{
    XXmlInput input = XXmlInput::fromFile(path, bounds());
    *exists = !input.isAbsent();
    // An absent file gives no rows and no error; the caller tells it apart by exists.
    return *exists ? read(input, error) : QList<SchemaRow>();
}

void remember(const QByteArray &xml, const QList<SchemaRow> &rows)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.entries.prepend({xml, rows});
    // The ninth entry pushes out the oldest. Lookups do not reorder the list, so age since
    // insertion decides.
    if (c.entries.size() > CacheSize)
        c.entries.removeLast();
}

QList<SchemaRow> cached(const QByteArray &xml)
{
    Cache &c = cache();
    {
        // The lock ends with this block: parsing does not hold up other threads, and remember can
        // take the same non-recursive mutex below without deadlock.
        QMutexLocker lock(&c.mutex);
        for (const auto &entry : std::as_const(c.entries)) {
            // Equal pointer and size settle the match without comparing the bytes, the usual case
            // for copies of one QByteArray.
            if ((entry.first.constData() == xml.constData() && entry.first.size() == xml.size())
                || entry.first == xml) {
                return entry.second;
            }
        }
    }
    QString error;
    const QList<SchemaRow> rows = parse(xml, &error);
    if (!error.isEmpty())
        qWarning().noquote() << "[MonitorModel] schema extension does not parse:" << error;
    // The empty result of a failed parse is kept too, so the warning is not repeated while the
    // entry stays in the cache.
    remember(xml, rows);
    return rows;
}

// Puts the rows at the depth where read looks for them, third level inside a VCPList, so the
// output can be parsed back.
QByteArray write(const QList<SchemaRow> &rows)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("VCPTree"));
    writer.writeStartElement(QStringLiteral("VCPList"));
    for (const SchemaRow &row : rows) {
        writer.writeEmptyElement(QStringLiteral("VCPcode"));
        writer.writeAttributes(row.attributes);
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

} // namespace SchemaRows
