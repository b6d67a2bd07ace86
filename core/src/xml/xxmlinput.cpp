/*
 * Checks a whole XML document before QXmlStreamReader sees any of it. Bytes from memory, a device
 * or a file all reach take(), which tests the size, decodes the text and scans it against the
 * bounds; only text that passes is handed to the reader. The encoding must be one on which the
 * first bytes and the XML declaration agree. A failure on the way ends in refuse(), which keeps
 * the reason and puts the reader in error, while an absent file is marked apart. All this happens
 * in the constructor, so callers ask isAccepted() or isAbsent() before they use reader().
 */
#include "xxmlinput.h"
#include "xinputfile.h"

#include <QDeadlineTimer>
#include <QIODevice>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <optional>

namespace {

constexpr qsizetype QuotedChars = 64;
// Longer than QuotedChars since it limits the reader's whole message in readerError(), not one
// name inside a refusal.
constexpr qsizetype ErrorChars = 300;

// Text of the document, of a device or of Qt's reader in a refusal: at most `maxChars`
// characters, followed by "... (<size> characters)" when cut. Callers quote only text without
// line breaks or other control characters (a plain encoding name, a device's reason, XML names).
QString quoted(const QString &text, qsizetype maxChars = QuotedChars)
{
    if (text.size() <= maxChars)
        return text;
    // With 64 allowed, a text of 70 characters gives its first 64 and "... (70 characters)". If
    // the 64th is the first half of a surrogate pair, only 63 are kept, so that no half pair is
    // left.
    qsizetype end = maxChars;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.first(end) + QStringLiteral("... (%1 characters)").arg(text.size());
}

// How the first bytes are written: a byte order mark, else how "<" is.
enum class Form { Bytes, Utf8Bom, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// Utf16 and Utf32 are names that leave the byte order open; the Form found in the first bytes
// settles it.
enum class Named { Utf8, Ascii, Latin1, Utf16, Utf16LE, Utf16BE, Utf32, Utf32LE, Utf32BE };

// The first matching row wins. Bytes FF FE 3C 00 fail the four-byte UTF-32LE mark and match the
// two-byte UTF-16LE one, so two bytes are to be skipped. Input that matches no row, empty input
// included, is Form::Bytes with nothing to skip.
Form formOf(QByteArrayView bytes, qsizetype *bomSize)
{
    const auto starts = [bytes](const char *head, qsizetype size) {
        return bytes.size() >= size && memcmp(bytes.data(), head, size_t(size)) == 0;
    };
    const struct
    {
        const char *head;
        // Given by hand because several heads hold zero bytes, at which a string length would
        // stop.
        qsizetype size;
        Form form;
        // Bytes the caller takes off the front; 0 where the row matches the document's own "<",
        // which must stay.
        qsizetype bom;
    } forms[] = {
        // UTF-32 first: its marks begin like UTF-16's.
        {"\xEF\xBB\xBF", 3, Form::Utf8Bom, 3},
        {"\xFF\xFE\0\0", 4, Form::Utf32LE, 4},
        {"\0\0\xFE\xFF", 4, Form::Utf32BE, 4},
        {"\xFF\xFE", 2, Form::Utf16LE, 2},
        {"\xFE\xFF", 2, Form::Utf16BE, 2},
        {"<\0\0\0", 4, Form::Utf32LE, 0},
        {"\0\0\0<", 4, Form::Utf32BE, 0},
        {"<\0", 2, Form::Utf16LE, 0},
        {"\0<", 2, Form::Utf16BE, 0},
    };
    for (const auto &candidate : forms) {
        if (starts(candidate.head, candidate.size)) {
            *bomSize = candidate.bom;
            return candidate.form;
        }
    }
    *bomSize = 0;
    return Form::Bytes;
}

// Gives nothing for a name outside the table, which decodeText() turns into a refusal. Letter case
// does not matter, so "utf-8" is found as well.
std::optional<Named> encodingNamed(const QString &name)
{
    const struct
    {
        const char *name;
        Named encoding;
    } names[] = {
        {"UTF-8", Named::Utf8},
        {"UTF8", Named::Utf8},
        {"US-ASCII", Named::Ascii},
        {"ASCII", Named::Ascii},
        {"ISO-8859-1", Named::Latin1},
        {"ISO_8859-1", Named::Latin1},
        {"Latin1", Named::Latin1},
        {"Latin-1", Named::Latin1},
        {"UTF-16", Named::Utf16},
        {"UTF-16LE", Named::Utf16LE},
        {"UTF-16BE", Named::Utf16BE},
        {"UTF-32", Named::Utf32},
        {"UTF-32LE", Named::Utf32LE},
        {"UTF-32BE", Named::Utf32BE},
    };
    for (const auto &entry : names) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.encoding;
    }
    return std::nullopt;
}

// What the XML declaration at the start of the text says of the encoding.
struct Declaration
{
    bool malformed = false;
    bool hasEncoding = false;
    // The value as written between the quotes, not checked yet; it can be empty while hasEncoding
    // is true.
    QString encoding;
};

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// An ASCII letter, then ASCII letters, digits, ".", "_" or "-". An empty name fails, so a
// declaration with empty quotes is refused.
bool isPlainEncodingName(QStringView name)
{
    if (name.isEmpty()
        || !((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z')))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool fits = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')
            || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
        if (!fits)
            return false;
    }
    return true;
}

// Reads the pseudo-attributes of the declaration strictly and once: each character is looked at
// a bounded number of times, however the declaration goes on.
template <typename At>
Declaration readDeclaration(qsizetype size, At at)
{
    // Returned unchanged when the text does not start with a declaration: nothing malformed and no
    // encoding named, which is not a fault.
    Declaration result;
    // Both helpers answer false past the end, so the code can look ahead freely, and a declaration
    // that is cut off runs into one of the malformed() returns.
    const auto is = [&](qsizetype i, char16_t c) { return i < size && at(i) == c; };
    const auto spaceAt = [&](qsizetype i) { return i < size && isSpace(at(i)); };
    const char16_t open[] = u"<?xml";
    for (qsizetype k = 0; k < 5; ++k) {
        if (!is(k, open[k]))
            return result;
    }
    qsizetype i = 5;
    // "<?xml-stylesheet" and the like are processing instructions.
    if (!spaceAt(i) && !(is(i, u'?') && is(i + 1, u'>')))
        return result;
    const auto malformed = [&result] {
        result.malformed = true;
        return result;
    };
    // Each round takes white space, a name, "=" and a quoted value. For version="1.0"
    // encoding="UTF-8" the first round only walks over the value, the second stores UTF-8, and the
    // third meets "?>" and returns.
    for (;;) {
        const qsizetype before = i;
        while (spaceAt(i))
            ++i;
        if (is(i, u'?') && is(i + 1, u'>'))
            return result;
        // No white space was passed, so two attributes touch, as in version="1.0"encoding="UTF-8".
        // The first round cannot fail here, since a space or "?>" was seen at i before the loop.
        if (i == before)
            return malformed();
        const qsizetype nameStart = i;
        while (i < size && ((at(i) >= u'a' && at(i) <= u'z') || (at(i) >= u'A' && at(i) <= u'Z')))
            ++i;
        if (i == nameStart)
            return malformed();
        // The length is compared first, so the loop reads eight characters only when the name has
        // exactly eight. The comparison is case-sensitive: "Encoding" is walked over like any
        // other name.
        bool isEncoding = i - nameStart == 8;
        for (qsizetype k = 0; isEncoding && k < 8; ++k)
            isEncoding = at(nameStart + k) == u"encoding"[k];
        while (spaceAt(i))
            ++i;
        if (!is(i, u'='))
            return malformed();
        ++i;
        while (spaceAt(i))
            ++i;
        if (!is(i, u'"') && !is(i, u'\''))
            return malformed();
        const char16_t quote = at(i++);
        QString value;
        while (i < size && at(i) != quote) {
            if (isEncoding)
                value.append(QChar(at(i)));
            ++i;
        }
        // The text ended before the closing quote.
        if (i >= size)
            return malformed();
        ++i;
        if (isEncoding) {
            // A second encoding is refused rather than letting the first or the last one win, as
            // another parser might pick differently.
            if (result.hasEncoding)
                return malformed();
            result.hasEncoding = true;
            result.encoding = value;
        }
    }
}

// The encoding the text is decoded in: the one its first bytes and its declaration agree on.
std::optional<Named> chosenEncoding(Form form, const std::optional<Named> &declared)
{
    // A wide form takes its family's plain name or its own.
    const auto fits = [&declared](Named family, Named exact) -> std::optional<Named> {
        // After a UTF-16LE start, no declaration, "UTF-16" and "UTF-16LE" all give Utf16LE;
        // "UTF-16BE" gives nothing, as it contradicts the bytes.
        if (!declared || *declared == family || *declared == exact)
            return exact;
        return std::nullopt;
    };
    switch (form) {
    // Without a mark or a wide "<" the text is read byte by byte, so a declared UTF-16 or UTF-32
    // cannot be true and gives nothing.
    case Form::Bytes:
        if (!declared)
            return Named::Utf8;
        if (*declared == Named::Utf8 || *declared == Named::Ascii || *declared == Named::Latin1)
            return declared;
        return std::nullopt;
    // US-ASCII may stand behind a UTF-8 mark, and decode() then still holds the text to seven
    // bits. Latin-1 contradicts the mark and gives nothing.
    case Form::Utf8Bom:
        return declared && *declared == Named::Ascii ? Named::Ascii
                                                     : fits(Named::Utf8, Named::Utf8);
    case Form::Utf16LE:
        return fits(Named::Utf16, Named::Utf16LE);
    case Form::Utf16BE:
        return fits(Named::Utf16, Named::Utf16BE);
    case Form::Utf32LE:
        return fits(Named::Utf32, Named::Utf32LE);
    case Form::Utf32BE:
        return fits(Named::Utf32, Named::Utf32BE);
    }
    return std::nullopt;
}

// Ascii shares the UTF-8 converter because it is a subset of UTF-8; decode() has turned away bytes
// from 0x80 up before it gets here.
QStringConverter::Encoding converterOf(Named encoding)
{
    switch (encoding) {
    case Named::Latin1:
        return QStringConverter::Latin1;
    case Named::Utf16:
    case Named::Utf16LE:
        return QStringConverter::Utf16LE;
    case Named::Utf16BE:
        return QStringConverter::Utf16BE;
    case Named::Utf32:
    case Named::Utf32LE:
        return QStringConverter::Utf32LE;
    case Named::Utf32BE:
        return QStringConverter::Utf32BE;
    case Named::Utf8:
    case Named::Ascii:
        break;
    }
    return QStringConverter::Utf8;
}

// What a wide form is decoded as before its declaration can be read. The two byte forms give Utf8,
// but decodeText() asks only for wide ones.
Named namedOf(Form form)
{
    switch (form) {
    case Form::Utf16LE:
        return Named::Utf16LE;
    case Form::Utf16BE:
        return Named::Utf16BE;
    case Form::Utf32LE:
        return Named::Utf32LE;
    case Form::Utf32BE:
        return Named::Utf32BE;
    case Form::Bytes:
    case Form::Utf8Bom:
        break;
    }
    return Named::Utf8;
}

QString nameOf(Named encoding)
{
    switch (encoding) {
    case Named::Ascii:
        return QStringLiteral("US-ASCII");
    case Named::Latin1:
        return QStringLiteral("ISO-8859-1");
    case Named::Utf16:
    case Named::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Named::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case Named::Utf32:
    case Named::Utf32LE:
        return QStringLiteral("UTF-32LE");
    case Named::Utf32BE:
        return QStringLiteral("UTF-32BE");
    case Named::Utf8:
        break;
    }
    return QStringLiteral("UTF-8");
}

// The text of `bytes` in `encoding`; false when they do not decode cleanly.
bool decode(QByteArrayView bytes, Named encoding, QString *text)
{
    // Each byte is one character in Latin-1, so this cannot fail and needs no decoder.
    if (encoding == Named::Latin1) {
        *text = QString::fromLatin1(bytes);
        return true;
    }
    if (encoding == Named::Ascii) {
        for (const char c : bytes) {
            if (uchar(c) >= 0x80)
                return false;
        }
    }
    // The decoder keeps a unit cut at the end to itself.
    const QStringConverter::Encoding converter = converterOf(encoding);
    const qsizetype unit
        = converter == QStringConverter::Utf16LE || converter == QStringConverter::Utf16BE ? 2
        : converter == QStringConverter::Utf32LE || converter == QStringConverter::Utf32BE ? 4
                                                                                           : 1;
    // Five bytes of UTF-16 leave 5 % 2 = 1 over, so the text was cut within a unit.
    if (bytes.size() % unit != 0)
        return false;
    // Stateless: a sequence cut at the end is an error. A byte order mark was taken off before.
    QStringDecoder decoder(
        converter, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    *text = decoder(bytes);
    // Both tests are needed for clean text: the first covers what the converter reports, the
    // second any surrogate left without its partner.
    return !decoder.hasError() && QStringView(*text).isValidUtf16();
}

// One pass over the text: why it exceeds a bound; empty when it does not. Markup is found as
// QXmlStreamReader finds it; an "=" outside quotes in a tag stands for an attribute.
QString boundFault(QStringView text, const XXmlInput::Bounds &bounds)
{
    const qsizetype size = text.size();
    // Where the end mark is missing this gives the text's size, which ends the scan; the cut
    // markup is left for the reader to report.
    const auto after = [text, size](qsizetype from, QStringView end) {
        const qsizetype found = text.indexOf(end, from);
        return found < 0 ? size : found + end.size();
    };
    // Counts the elements open at i. With a depth bound of 2, an element a holding b holding c is
    // refused at c: a and b raise the depth to 2, and 2 + 1 exceeds the bound, even if c is empty.
    int depth = 0;
    qsizetype i = 0;
    while (i < size && (i = text.indexOf(u'<', i)) >= 0) {
        const QStringView rest = text.sliced(i);
        if (rest.startsWith(u"<!--")) {
            i = after(i + 4, u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            i = after(i + 9, u"]]>");
        } else if (rest.startsWith(u"<?")) {
            i = after(i + 2, u"?>");
        } else if (rest.startsWith(u"<!")) {
            // Its declarations would add attributes to every element they name.
            return QStringLiteral("holds a document type declaration");
        } else if (rest.startsWith(u"</")) {
            // Held at 0, since stray end tags would otherwise push the count below zero and let
            // later elements nest deeper than the bound.
            depth = qMax(0, depth - 1);
            i = after(i + 2, u">");
        } else {
            qsizetype attributes = 0;
            // The open quote character, or 0 outside quotes. While it is set, ">", "=" and "/"
            // belong to a value and count for nothing.
            char16_t quote = 0;
            // The last character outside quotes that is not white space. It tells an empty
            // element, whose tag ends in "/", from one whose last value merely ends in a slash,
            // where it is the opening quote.
            char16_t last = 0;
            for (++i; i < size; ++i) {
                const char16_t c = text[i].unicode();
                if (quote) {
                    if (c == quote)
                        quote = 0;
                    continue;
                }
                if (c == u'>')
                    break;
                if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'=' && ++attributes > bounds.attributes) {
                    return QStringLiteral("more than %1 attributes on one element")
                        .arg(bounds.attributes);
                }
                if (!isSpace(c))
                    last = c;
            }
            // An empty element lies a level deeper too, but closes at once.
            if (depth + 1 > bounds.depth)
                return QStringLiteral("nested deeper than %1").arg(bounds.depth);
            if (last != u'/')
                ++depth;
            // Steps over the ">". If the tag was cut off, i becomes size + 1, and the loop's i <
            // size test stops before indexOf() is called.
            ++i;
        }
    }
    return QString();
}

QString tooLarge(qint64 bound)
{
    return QStringLiteral("larger than %1 bytes").arg(bound);
}

} // namespace

class XXmlInputPrivate
{
public:
    void take(QByteArrayView bytes, const XXmlInput::Bounds &bounds);
    void read(QIODevice *device, const XXmlInput::Bounds &bounds);
    void readFile(const QString &path, const XXmlInput::Bounds &bounds);
    // The refusal of the declaration and encoding; empty when the text is decoded.
    QString decodeText(QByteArrayView bytes);
    void refuse(const QString &why);

    // Doubles as the flag: the document counts as refused when this is not empty.
    QString refusal;
    // Filled by decodeText() and emptied again by take() or refuse(), so a large document is not
    // held twice for the object's life.
    QString text;
    // Kept apart from the refusal, so that a caller can treat a missing file differently from a
    // bad one.
    bool absent = false;
    QXmlStreamReader reader;
};

// The order matters: the size is tested before memory is spent on decoding, and boundFault() needs
// text that decoded cleanly. The reader gets data only after all three checks.
void XXmlInputPrivate::take(QByteArrayView bytes, const XXmlInput::Bounds &bounds)
{
    if (bytes.size() > bounds.bytes) {
        refuse(tooLarge(bounds.bytes));
        return;
    }
    QString fault = decodeText(bytes);
    if (fault.isEmpty())
        fault = boundFault(text, bounds);
    if (!fault.isEmpty()) {
        refuse(fault);
        return;
    }
    // Names keep their prefix as written, and a prefix that was never declared is not an error.
    reader.setNamespaceProcessing(false);
    // The decoded characters are passed, not the bytes, so the reader parses the same text that
    // was checked.
    reader.addData(text);
    // The reader keeps a copy of its own.
    text = QString();
}

// The reason must not be empty, or isAccepted() would answer true. Raising it on the reader as
// well stops a caller who goes straight to reader() without asking first.
void XXmlInputPrivate::refuse(const QString &why)
{
    refusal = why;
    text = QString();
    reader.raiseError(why);
}

void XXmlInputPrivate::read(QIODevice *device, const XXmlInput::Bounds &bounds)
{
    if (!device || !device->isReadable()) {
        refuse(QStringLiteral("could not be read: %1")
                   .arg(device ? quoted(device->errorString()) : QStringLiteral("no device")));
        return;
    }
    // Only what lies ahead of the current position counts. A sequential device cannot tell its
    // size up front, so for it the limit in the loop decides.
    if (!device->isSequential() && device->size() - device->pos() > bounds.bytes) {
        refuse(tooLarge(bounds.bytes));
        return;
    }
    // A device says why a read failed only in its errorString(); -1 alone may be its end.
    const QString errorBefore = device->errorString();
    // Started once, ahead of the loop, so that all waits share the same time instead of each
    // getting readMs anew.
    const QDeadlineTimer deadline(bounds.readMs);
    QByteArray bytes;
    // One byte past the bound shows that there is too much: with a bound of 100, a document of 100
    // bytes passes, while a longer one stops at 101 and is refused by take().
    const qint64 limit = bounds.bytes + 1;
    char part[64 * 1024];
    while (bytes.size() < limit) {
        const qint64 got = device->read(part, qMin<qint64>(sizeof part, limit - bytes.size()));
        if (got > 0) {
            bytes.append(part, got);
            continue;
        }
        if (got < 0 && device->errorString() != errorBefore) {
            refuse(QStringLiteral("could not be read: %1").arg(quoted(device->errorString())));
            return;
        }
        // The end: either -1 without a new error, or nothing more from a device with random
        // access.
        if (got < 0 || !device->isSequential())
            break;
        // Nothing now: a pipe or socket may deliver more later, within the read's one bound.
        const bool more
            = !deadline.hasExpired() && device->waitForReadyRead(int(deadline.remainingTime()));
        // Asked before "more", because a wait that times out also gives false, and the part read
        // so far would pass for the whole document.
        if (deadline.hasExpired()) {
            refuse(QStringLiteral("not read whole within %1 ms").arg(bounds.readMs));
            return;
        }
        // The wait ended early with nothing to come, so what was read is taken as complete.
        if (!more)
            break;
    }
    take(bytes, bounds);
}

void XXmlInputPrivate::readFile(const QString &path, const XXmlInput::Bounds &bounds)
{
    // Owns the device until this method returns; read() copies the bytes out before then. The byte
    // bound also limits what a resource may unpack to.
    const XInputFile input = XInputFile::open(path, bounds.bytes);
    switch (input.status) {
    case XInputFile::Status::Open:
        read(input.device.get(), bounds);
        break;
    case XInputFile::Status::Refused:
        refuse(input.reason);
        break;
    case XInputFile::Status::Absent:
        // No refusal is set, so refusal() stays empty, but the reader is still put in error and
        // yields no elements.
        absent = true;
        reader.raiseError(QStringLiteral("absent"));
        break;
    }
}

// Works in two orders. Text read by bytes has its declaration read first, because that names the
// encoding to decode with. Wide text must be decoded first, as its declaration cannot be read
// before; the declaration then only has to agree. Either way the result lands in text, and a
// returned reason means that text must not be used.
QString XXmlInputPrivate::decodeText(QByteArrayView bytes)
{
    qsizetype bomSize = 0;
    const Form form = formOf(bytes, &bomSize);
    const QByteArrayView body = bytes.sliced(bomSize);
    Declaration declaration;
    if (form == Form::Bytes || form == Form::Utf8Bom) {
        // The declaration is ASCII in every encoding read by bytes.
        declaration = readDeclaration(
            body.size(), [body](qsizetype i) { return char16_t(uchar(body[i])); });
    } else {
        if (!decode(body, namedOf(form), &text))
            return QStringLiteral("does not decode as %1").arg(nameOf(namedOf(form)));
        const QStringView view(text);
        declaration
            = readDeclaration(view.size(), [view](qsizetype i) { return view[i].unicode(); });
    }
    if (declaration.malformed)
        return QStringLiteral("holds a malformed XML declaration");
    std::optional<Named> declared;
    if (declaration.hasEncoding) {
        // A reference or anything else but a name would be expanded into an encoding unseen.
        if (!isPlainEncodingName(declaration.encoding))
            return QStringLiteral("declares its encoding in other than a plain name");
        declared = encodingNamed(declaration.encoding);
        // An unknown name must not reach chosenEncoding() as an empty value: there that means that
        // no encoding was declared, and the default would be taken.
        const std::optional<Named> chosen
            = declared ? chosenEncoding(form, declared) : std::optional<Named>();
        if (!chosen) {
            return QStringLiteral("declares the encoding %1, which is not read")
                .arg(quoted(declaration.encoding));
        }
    }
    // Wide text is decoded already. The value is present here: a declared encoding that does not
    // fit has returned above, and without one both byte forms fall back to Utf8.
    if (form == Form::Bytes || form == Form::Utf8Bom) {
        const Named chosen = *chosenEncoding(form, declared);
        if (!decode(body, chosen, &text))
            return QStringLiteral("does not decode as %1").arg(nameOf(chosen));
    }
    // It would hide the declaration, and with it the encoding, from the checks above.
    if (text.startsWith(QChar(0xFEFF)))
        return QStringLiteral("holds a second byte order mark");
    return QString();
}

// Does all the work and reports nothing itself; the outcome is read from isAccepted() and
// refusal().
XXmlInput::XXmlInput(QByteArrayView bytes, const Bounds &bounds)
    : d(std::make_unique<XXmlInputPrivate>())
{
    d->take(bytes, bounds);
}

XXmlInput::XXmlInput(QIODevice *device, const Bounds &bounds)
    : d(std::make_unique<XXmlInputPrivate>())
{
    d->read(device, bounds);
}

XXmlInput::XXmlInput(FilePath file, const Bounds &bounds) : d(std::make_unique<XXmlInputPrivate>())
{
    d->readFile(file.path, bounds);
}

XXmlInput XXmlInput::fromFile(const QString &path, const Bounds &bounds)
{
    // Built in place in the caller's object, so returning it needs neither a copy nor a move.
    return XXmlInput(FilePath{path}, bounds);
}

XXmlInput::~XXmlInput() = default;

// Says that the checks passed, not that the XML is well formed: errors in the markup show up only
// while reading, through readerError().
bool XXmlInput::isAccepted() const
{
    return d->refusal.isEmpty() && !d->absent;
}

bool XXmlInput::isAbsent() const
{
    return d->absent;
}

QString XXmlInput::refusal() const
{
    return d->refusal;
}

// The reference is valid as long as this object lives. After a refusal, or for an absent file, the
// reader is already in error.
QXmlStreamReader &XXmlInput::reader()
{
    return d->reader;
}

// Empty while the reader has no error. Errors raised here for a refusal or an absent file appear
// too, with the reader's position in front.
QString XXmlInput::readerError() const
{
    const QXmlStreamReader &r = d->reader;
    if (!r.hasError())
        return QString();
    return QStringLiteral("line %1, column %2: %3")
        .arg(r.lineNumber())
        .arg(r.columnNumber())
        .arg(quoted(r.errorString(), ErrorChars));
}
