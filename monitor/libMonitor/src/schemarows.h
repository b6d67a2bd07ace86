#pragma once

#include "monitorglobal_p.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamAttributes>

// One row of a model schema or schema extension: a VCPcode element under VCPTree/VCPList.
struct SchemaRow
{
    QXmlStreamAttributes attributes;

    QString text(const char *name) const
    {
        return attributes.value(QLatin1String(name)).toString();
    }
};

namespace SchemaRows {

// Bounds of a document, far above the shipped ones (at most 5 KB, three levels, 51 rows, 21
// attributes on an element): a larger, deeper or longer one, or one with more attributes on an
// element, is refused before its work grows with it.
constexpr qsizetype MaxBytes = 1024 * 1024;
constexpr int MaxDepth = 64;
constexpr qsizetype MaxRows = 4096;
constexpr qsizetype MaxAttributes = 256;

// The rows in file order, read element by element (whitespace between elements does not
// matter). Empty bytes give no rows; bytes that do not parse or that XXmlInput refuses (a bound
// exceeded, a document type declaration, an encoding it does not read) give no rows and `error`
// set.
MONITOR_AUTOTEST_EXPORT QList<SchemaRow> parse(const QByteArray &xml, QString *error);

// As parse, for the file or resource at `path`; `exists` false when nothing is there. A resource
// that unpacks to more than MaxBytes is refused before it is unpacked.
MONITOR_AUTOTEST_EXPORT QList<SchemaRow> load(const QString &path, bool *exists, QString *error);

// As parse, kept for the byte arrays read most recently: modules read many categories from the
// same extension. Bytes that do not parse warn once and read as no rows. Any thread.
MONITOR_AUTOTEST_EXPORT QList<SchemaRow> cached(const QByteArray &xml);
// Keeps `rows` as what cached() gives for `xml` (bytes written from those rows). Any thread.
MONITOR_AUTOTEST_EXPORT void remember(const QByteArray &xml, const QList<SchemaRow> &rows);

// The rows written back as a schema document.
MONITOR_AUTOTEST_EXPORT QByteArray write(const QList<SchemaRow> &rows);

} // namespace SchemaRows
