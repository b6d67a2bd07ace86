#include "xmlshape.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QStringView>

namespace {

template <typename View>
class Scan
{
public:
    explicit Scan(View text) : m_text(text) { }

    XmlShape run()
    {
        XmlShape shape;
        qsizetype i = 0;
        while ((i = find(i, '<')) < size()) {
            if (startsWith(i, "<!--")) {
                i = after(i + 4, "-->");
            } else if (startsWith(i, "<![CDATA[")) {
                i = after(i + 9, "]]>");
            } else if (startsWith(i, "<?")) {
                i = after(i + 2, "?>");
            } else if (startsWith(i, "<!")) {
                shape.declaresType = true;
                return shape;
            } else if (startsWith(i, "</")) {
                i = after(i + 2, ">");
            } else {
                // A start or empty-element tag: each attribute has the one "=" outside quotes.
                qsizetype attributes = 0;
                char16_t quote = 0;
                for (++i; i < size(); ++i) {
                    const char16_t c = at(i);
                    if (quote) {
                        if (c == quote)
                            quote = 0;
                    } else if (c == u'"' || c == u'\'') {
                        quote = c;
                    } else if (c == u'=') {
                        ++attributes;
                    } else if (c == u'>') {
                        break;
                    }
                }
                shape.mostAttributes = qMax(shape.mostAttributes, attributes);
                ++i;
            }
        }
        return shape;
    }

private:
    qsizetype size() const { return m_text.size(); }

    char16_t at(qsizetype i) const
    {
        if constexpr (std::is_same_v<View, QByteArrayView>)
            return char16_t(uchar(m_text[i]));
        else
            return m_text[i].unicode();
    }

    qsizetype find(qsizetype from, char16_t c) const
    {
        while (from < size() && at(from) != c)
            ++from;
        return from;
    }

    bool startsWith(qsizetype i, const char *ascii) const
    {
        for (; *ascii; ++ascii, ++i) {
            if (i >= size() || at(i) != char16_t(*ascii))
                return false;
        }
        return true;
    }

    // Where the text goes on after the next `ascii` from `from`; the end when there is none.
    qsizetype after(qsizetype from, const char *ascii) const
    {
        for (; from < size(); ++from) {
            if (startsWith(from, ascii))
                return from + qsizetype(qstrlen(ascii));
        }
        return size();
    }

    View m_text;
};

// Whether text decoded as `guessed` reads the same when decoded as the document declares: the
// reader decodes it all anew in the declared encoding. Only the encodings this pass can scan
// count; others (UTF-7, EBCDIC...) could write markup in any bytes.
bool readsAsDeclared(QByteArrayView xml, QStringConverter::Encoding guessed, const QString &text,
    const QString &declared)
{
    const std::optional<QStringConverter::Encoding> named
        = QStringConverter::encodingForName(declared.toLatin1().constData());
    if (!named || *named == QStringConverter::System)
        return false;
    const auto isByteEncoding = [](QStringConverter::Encoding encoding) {
        return encoding == QStringConverter::Utf8 || encoding == QStringConverter::Latin1;
    };
    // Markup is ASCII in both and no byte of a UTF-8 sequence is: one scan fits both.
    if (isByteEncoding(guessed))
        return isByteEncoding(*named);
    if (isByteEncoding(*named))
        return false;
    QStringDecoder decoder(*named);
    return QString(decoder(xml)) == text;
}

// The names of the encoding pseudo-attributes of the XML declaration that starts the text.
QStringList declaredEncodings(QStringView text)
{
    if (text.startsWith(u'\xFEFF'))
        text = text.sliced(1);
    if (!text.startsWith(u"<?xml"))
        return {};
    // An encoding after the first "?>" is one the reader never takes: only a faulty value
    // holds "?>", and the reader stops at that.
    const qsizetype end = text.indexOf(u"?>");
    const QString declaration = text.first(end < 0 ? text.size() : end).toString();
    // Only a well-formed name is taken by the reader.
    static const QRegularExpression pattern(QStringLiteral(
        "\\sencoding\\s*=\\s*(?:\"([A-Za-z][A-Za-z0-9._-]*)\"|'([A-Za-z][A-Za-z0-9._-]*)')"));
    QStringList names;
    QRegularExpressionMatchIterator it = pattern.globalMatch(declaration);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        names.append(match.hasCaptured(1) ? match.captured(1) : match.captured(2));
    }
    return names;
}

} // namespace

XmlShape XmlShape::of(QByteArrayView xml)
{
    // The reader's own guess: a byte order mark, else how the first "<" is written.
    const QStringConverter::Encoding guessed
        = QStringConverter::encodingForData(xml, u'<').value_or(QStringConverter::Utf8);
    const bool byBytes = guessed == QStringConverter::Utf8 || guessed == QStringConverter::Latin1;
    QString text;
    if (!byBytes) {
        QStringDecoder decoder(guessed);
        text = decoder(xml);
    }
    QStringList declared;
    if (byBytes) {
        // The declaration is ASCII there.
        QByteArrayView head = xml;
        if (head.startsWith("\xEF\xBB\xBF"))
            head = head.sliced(3);
        const qsizetype end = head.indexOf("?>");
        declared = declaredEncodings(QString::fromLatin1(end < 0 ? head : head.first(end)));
    } else {
        declared = declaredEncodings(text);
    }
    for (const QString &name : declared) {
        if (!readsAsDeclared(xml, guessed, text, name)) {
            XmlShape shape;
            shape.refusedEncoding = name.left(64);
            return shape;
        }
    }
    return byBytes ? Scan<QByteArrayView>(xml).run() : Scan<QStringView>(text).run();
}
