#pragma once

#include <QByteArrayView>
#include <QString>

// What one pass over the text of an XML document tells without parsing it, so that a reader can
// refuse a document before QXmlStreamReader reads it: that reader checks each attribute of an
// element against the ones before it, work that grows with the square of one element's
// attributes, and it adds the attribute defaults of a document type declaration to every
// element it names.
struct XmlShape
{
    // The most attributes on one start or empty-element tag.
    qsizetype mostAttributes = 0;
    // The document holds a document type declaration; the pass stops there.
    bool declaresType = false;
    // The encoding the XML declaration names (at most 64 characters of it) when the pass cannot
    // read the text as the reader then decodes it: one other than UTF-8, UTF-16, UTF-32 and
    // Latin-1, or one the text is not written in. Empty otherwise; the pass stops there.
    QString refusedEncoding;

    // UTF-16 and UTF-32 are read by character, UTF-8 and Latin-1 by byte, their markup being
    // ASCII. Linear in the size of the text.
    static XmlShape of(QByteArrayView xml);
};
