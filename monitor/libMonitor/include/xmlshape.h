#pragma once

#include "monitor_export.h"

#include <QByteArrayView>

// What one pass over the text of an XML document tells without parsing it, so that a reader can
// refuse a document before QXmlStreamReader reads it: that reader checks each attribute of an
// element against the ones before it, work that grows with the square of one element's
// attributes, and it adds the attribute defaults of a document type declaration to every
// element it names.
struct MONITOR_EXPORT XmlShape
{
    // The most attributes on one start or empty-element tag.
    qsizetype mostAttributes = 0;
    // The document holds a document type declaration; the pass stops there.
    bool declaresType = false;

    // Any encoding the reader takes: UTF-16 and UTF-32 are read by character, the others
    // (UTF-8, Latin-1) by byte, their markup being ASCII. Linear in the size of the text.
    static XmlShape of(QByteArrayView xml);
};
