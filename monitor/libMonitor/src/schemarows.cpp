#include "schemarows.h"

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

QList<SchemaRow> parse(const QByteArray &xml, QString *error)
{
    if (xml.trimmed().isEmpty())
        return {};
    QList<SchemaRow> rows;
    QXmlStreamReader reader(xml);
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("VCPList")) {
                reader.skipCurrentElement();
                continue;
            }
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("VCPcode"))
                    rows.append(SchemaRow{reader.attributes()});
                reader.skipCurrentElement();
            }
        }
    }
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    if (reader.hasError()) {
        if (error) {
            *error = QStringLiteral("line %1, column %2: %3")
                         .arg(reader.lineNumber())
                         .arg(reader.columnNumber())
                         .arg(reader.errorString());
        }
        return {};
    }
    return rows;
}

QList<SchemaRow> cached(const QByteArray &xml)
{
    Cache &c = cache();
    {
        QMutexLocker lock(&c.mutex);
        for (const auto &entry : std::as_const(c.entries)) {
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
    QMutexLocker lock(&c.mutex);
    c.entries.prepend({xml, rows});
    if (c.entries.size() > CacheSize)
        c.entries.removeLast();
    return rows;
}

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
