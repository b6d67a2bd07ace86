#pragma once

#include "torvel_export.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

class QIODevice;
class XXmlInputPrivate;

/*
 * An XML document from outside the program (a file on disk, a download, a package's resources)
 * made ready for QXmlStreamReader, or refused with one line saying why.
 *
 * The bytes are decoded once, here: by their byte order mark, else by the encoding the XML
 * declaration names (UTF-8, US-ASCII, UTF-16, UTF-32 or Latin-1; UTF-8 when it names none). One
 * pass over that text then checks the bounds, before the reader spends on the document work that
 * grows with the square of one element's attributes, recurses once per level or adds the
 * defaults of a document type declaration. Give the reader text(): a QXmlStreamReader made on a
 * QString takes no encoding from the document, so it reads the characters the pass read.
 *
 * Any thread.
 */
class TORVEL_EXPORT XXmlInput
{
public:
    struct Bounds
    {
        qint64 bytes = 1024 * 1024;
        // The root element is at depth 1.
        int depth = 64;
        qsizetype attributes = 256;
    };

    XXmlInput(QByteArrayView bytes, const Bounds &bounds);
    // Reads the device from where it stands to its end, or to one byte over the bound: a
    // sequential device is waited for (up to 30 s for each part), so that one that delivers in
    // parts is read whole. The device is the caller's.
    XXmlInput(QIODevice *device, const Bounds &bounds);
    ~XXmlInput();

    XXmlInput(const XXmlInput &) = delete;
    XXmlInput &operator=(const XXmlInput &) = delete;

    bool isAccepted() const;
    // Why the document is refused, one line ("more than 256 attributes on one element"); empty
    // when it is accepted. Quoted text of the document is cut short.
    QString refusal() const;
    // The document's text without its byte order mark; empty when it is refused.
    QString text() const;

private:
    std::unique_ptr<XXmlInputPrivate> const d;
};
