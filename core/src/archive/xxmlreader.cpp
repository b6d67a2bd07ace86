/*
 * Feeds an XML stream reader from a device, a plain file or a seal file, and turns element text
 * into JSON values. The file constructor stacks its devices: the file, a seal reader over it for a
 * sealed path, and the XML reader on top. The stack is completed even when the file did not open,
 * and isValid() then reports the failure.
 */
#include "xxmlreader.h"
#include "xs.h"
#include "xinputfile.h"
#include "xsealreader.h"

#include <QDebug>
#include <QBuffer>

class XXmlReaderPrivate
{
public:
    std::unique_ptr<QIODevice> file;
    std::unique_ptr<XSealReader> sealReader;
    bool failed = false;
};

XXmlReader::XXmlReader(QIODevice *device)
    : QXmlStreamReader(device), d(std::make_unique<XXmlReaderPrivate>())
{ }

XXmlReader::XXmlReader(const QString &path, const QString &token, qint64 maxBytes)
    : d(std::make_unique<XXmlReaderPrivate>())
{
    XInputFile input = XInputFile::open(path, maxBytes);
    if (input.status == XInputFile::Status::Open) {
        d->file = std::move(input.device);
    } else {
        qWarning() << "[FAIL] can't open file for reading:" << path << "error:" << input.reason;
        d->failed = true;
        // A device that is not open reads as nothing, as a file that did not open did.
        d->file = std::make_unique<QBuffer>();
    }
    if (path.endsWith(QLatin1String(".xxml"))) {
        // Made also for a file that did not open, so that isPrivate() and isValid() answer alike.
        d->sealReader = std::make_unique<XSealReader>(d->file.get(), token);
        setDevice(d->sealReader.get());
    } else {
        setDevice(d->file.get());
    }
}

XXmlReader::~XXmlReader()
{
    // Taken down from the top: the XML reader lets go of its device first, then the seal reader
    // goes before the file it reads.
    setDevice(nullptr);
    d->sealReader.reset();
    d->file.reset();
}

bool XXmlReader::isValid() const
{
    if (d->failed)
        return false;
    // A reader on the caller's device has no seal reader and counts as valid.
    return !d->sealReader || d->sealReader->isValid();
}

bool XXmlReader::isPrivate() const
{
    return d->sealReader && d->sealReader->isPrivate();
}

QJsonValue XXmlReader::readJson()
{
    return XS::toJsonValue(QStringView(text()));
}

QJsonValue XXmlReader::readJsonElement(QXmlStreamReader::ReadElementTextBehaviour behaviour)
{
    const QString content = readElementText(behaviour);
    return XS::toJsonValue(QStringView(content));
}
