#pragma once

#include "torvelxml_export.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

class QIODevice;
class QXmlStreamReader;
class XXmlInputPrivate;

/*
 * An XML document from outside the program (a file on disk, a download, a package's resources)
 * handed out as a reader set up for it, or refused with one line saying why.
 *
 * The bytes are decoded once, here: by their byte order mark, else by the encoding the XML
 * declaration names (UTF-8, US-ASCII, UTF-16, UTF-32 or Latin-1; UTF-8 when it names none). One
 * pass over that text then checks the bounds, before the reader spends on the document work that
 * grows with the square of one element's attributes, recurses once per level or adds the
 * defaults of a document type declaration. reader() reads the characters the pass read (it takes
 * no encoding from the document) without namespace processing, whose cost for every start tag
 * grows with the declarations in scope; no reader of outside XML uses namespaces.
 *
 * Needs Qt Core only: the monitor-access library reads its schemas through it too. Any thread;
 * one object on one thread at a time.
 */
class TORVELXML_EXPORT XXmlInput
{
public:
    struct Bounds
    {
        qint64 bytes = 1024 * 1024;
        // The root element is at depth 1.
        int depth = 64;
        qsizetype attributes = 256;
        // The whole read of a device, its waits for a pipe or a socket included.
        int readMs = 30000;
    };

    XXmlInput(QByteArrayView bytes, const Bounds &bounds);
    // Reads the device from where it stands to its end, or to one byte over the bound. A
    // sequential device is waited for, so that one that delivers in parts is read whole, within
    // `readMs` for the whole read. A read error (the device's read fails and its errorString()
    // changes) refuses the document with the device's reason. A null device or one not open for
    // reading is refused. The device is the caller's.
    XXmlInput(QIODevice *device, const Bounds &bounds);
    // A file, or a Qt resource (":/..."), opened as XInputFile opens it: a resource whose
    // unpacked size exceeds the bound is refused before it is unpacked, and read at the length it
    // really unpacks to; a path that is not a regular file (a FIFO would wait for a writer, a
    // device would never end) is refused before it is read. A path where nothing opens is
    // absent: neither accepted nor refused.
    static XXmlInput fromFile(const QString &path, const Bounds &bounds);
    ~XXmlInput();

    XXmlInput(const XXmlInput &) = delete;
    XXmlInput &operator=(const XXmlInput &) = delete;

    bool isAccepted() const;
    // Nothing to read at the path given (no such file or resource, or none that opens).
    bool isAbsent() const;
    // Why the document is refused, one line ("more than 256 attributes on one element"); empty
    // when it is accepted or absent. Quoted text of the document is cut short.
    QString refusal() const;
    // The reader over the document's text, at its start. For a refused or absent document it is
    // at its end, with the refusal (or "absent") as its error. The reader is this object's.
    QXmlStreamReader &reader();
    // The reader's error as a reader of ours logs it, "line 3, column 9: <Qt's message>", with
    // the message cut short (it may quote names of the document); empty without an error.
    QString readerError() const;

private:
    struct FilePath
    {
        const QString &path;
    };
    XXmlInput(FilePath file, const Bounds &bounds);

    std::unique_ptr<XXmlInputPrivate> const d;
};
