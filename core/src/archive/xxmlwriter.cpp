/*
 * Writes formatted XML, with JSON values as its text, to the caller's device or to a file. For a
 * file the bytes go from the XML stream through an optional seal writer into a save file, and
 * commit() finishes them in that order. commit() and cancelWriting() share one flag, so the first
 * of them decides and the destructor's commit() leaves the file alone afterwards. The element
 * calls count the depth from which multi-line JSON text is indented.
 */
#include "xxmlwriter.h"
#include "xs.h"
#include "xsealwriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>

class XXmlWriterPrivate
{
public:
    QIODevice *device = nullptr; // the caller's device, when given one
    std::unique_ptr<QSaveFile> saveFile;
    std::unique_ptr<XSealWriter> sealWriter;
    // Counts only this class's start and end calls; they are not virtual, so calls through a
    // QXmlStreamWriter reference pass it by.
    int depth = 0;
    bool closed = false;
    bool failed = false;
};

namespace {

QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return XS::formatBool(value.toBool());
    case QJsonValue::Double:
        // Fifteen digits write 0.1 as 0.1, where seventeen would give 0.10000000000000001; 1e15
        // has sixteen digits and becomes 1e+15.
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::String:
        return XS::toStringLiteral(value.toString(), QLatin1Char('\''));
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(XS::formatJsonValue(value, true));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

// QIODevice answers "Unknown error" when no error text was ever set.
QString errorTextOf(const QIODevice *device)
{
    const QString text = device->errorString();
    // Qt translates its placeholder in this same context, so the comparison also holds in a
    // translated program.
    if (text == QCoreApplication::translate("QIODevice", "Unknown error"))
        return QString();
    return text;
}

} // namespace

XXmlWriter::XXmlWriter(QIODevice *device)
    : QXmlStreamWriter(device), d(std::make_unique<XXmlWriterPrivate>())
{
    d->device = device;
    setAutoFormatting(true);
    setAutoFormattingIndent(4);
}

XXmlWriter::XXmlWriter(const QString &path, const QString &token)
    : d(std::make_unique<XXmlWriterPrivate>())
{
    d->saveFile = std::make_unique<QSaveFile>(path);
    // The folder has to exist before open(), which makes its temporary file there.
    XS::makePath(QFileInfo(path).absolutePath());
    // Lets Qt write the target directly when no temporary file can be made beside it.
    d->saveFile->setDirectWriteFallback(true);
    if (!d->saveFile->open(QIODevice::WriteOnly)) {
        qWarning() << "[FAIL] can't open for writing:" << path
                   << "error:" << d->saveFile->errorString();
        d->failed = true;
    }
    if (path.endsWith(QLatin1String(".xxml"))) {
        d->sealWriter = std::make_unique<XSealWriter>(d->saveFile.get(), token);
        setDevice(d->sealWriter.get());
    } else {
        setDevice(d->saveFile.get());
    }
    setAutoFormatting(true);
    setAutoFormattingIndent(4);
}

XXmlWriter::~XXmlWriter()
{
    // A failure can only be logged here; a caller that needs the result calls commit() itself
    // first.
    commit();
    setDevice(nullptr);
    d->sealWriter.reset();
    d->saveFile.reset();
}

bool XXmlWriter::isValid() const
{
    if (d->failed)
        return false;
    return !d->sealWriter || d->sealWriter->isValid();
}

bool XXmlWriter::isPrivate() const
{
    return d->sealWriter && d->sealWriter->isPrivate();
}

void XXmlWriter::writeStartElement(const QString &name)
{
    QXmlStreamWriter::writeStartElement(name);
    ++d->depth;
}

void XXmlWriter::writeStartElement(const QString &namespaceUri, const QString &name)
{
    QXmlStreamWriter::writeStartElement(namespaceUri, name);
    ++d->depth;
}

void XXmlWriter::writeEndElement()
{
    QXmlStreamWriter::writeEndElement();
    --d->depth;
}

void XXmlWriter::writeJson(const QJsonValue &value)
{
    if (value.isArray() || value.isObject()) {
        writeJsonCode(textOf(value));
        return;
    }
    const QString text = textOf(value);
    // Null and undefined leave the element empty; an empty string still has its two quotes.
    if (!text.isEmpty())
        writeCharacters(text);
}

void XXmlWriter::writeJsonElement(const QString &name, const QJsonValue &value)
{
    writeStartElement(name);
    writeJson(value);
    writeEndElement();
}

void XXmlWriter::writeJsonElement(
    const QString &namespaceUri, const QString &name, const QJsonValue &value)
{
    writeStartElement(namespaceUri, name);
    writeJson(value);
    writeEndElement();
}

void XXmlWriter::writeJsonCode(const QString &text)
{
    const int indent = autoFormattingIndent();
    // Qt takes a negative indent as a number of tabs and a positive one as a number of spaces.
    const QChar fill = indent < 0 ? QLatin1Char('\t') : QLatin1Char(' ');
    // The open element is counted in the depth, but its tag stands one level further out: depth 3
    // with an indent of 4 gives (3 - 1) * 4 = 8 spaces.
    const QString prefix = QString(qMax(0, d->depth - 1) * qAbs(indent), fill);
    const QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += QLatin1Char('\n') + prefix;
        result += parts.at(i);
    }
    writeCharacters(result);
}

bool XXmlWriter::commit()
{
    // A writer on the caller's device has no save file, so it takes this way from the first call
    // on.
    if (!d->saveFile || d->closed)
        return !hasError();
    d->closed = true;
    if (d->sealWriter) {
        // The seal is complete only once closed; it then writes its last block into the file.
        d->sealWriter->close();
        // The XML stream is moved to the save file before the seal writer goes, so it never keeps
        // a deleted device.
        setDevice(d->saveFile.get());
        d->sealWriter.reset();
    }
    // Also fails for a file that never opened, or when an earlier write into it failed.
    if (!d->saveFile->commit()) {
        qWarning() << "[FAIL] can't commit" << d->saveFile->fileName()
                   << "err:" << d->saveFile->errorString();
        return false;
    }
    return true;
}

void XXmlWriter::cancelWriting()
{
    if (!d->saveFile || d->closed)
        return;
    d->closed = true;
    if (d->sealWriter) {
        setDevice(d->saveFile.get());
        d->sealWriter.reset();
    }
    d->saveFile->cancelWriting();
    // Closing a cancelled save file only drops its temporary file.
    d->saveFile->commit();
}

QString XXmlWriter::errorString() const
{
    // The device nearest to the XML stream answers; after commit() the seal writer is gone, so the
    // save file does.
    QString text;
    if (d->sealWriter)
        text = errorTextOf(d->sealWriter.get());
    else if (d->saveFile)
        text = errorTextOf(d->saveFile.get());
    else if (d->device)
        text = errorTextOf(d->device);
    if (text.isEmpty() && hasError())
        return QStringLiteral("XML error");
    return text;
}
