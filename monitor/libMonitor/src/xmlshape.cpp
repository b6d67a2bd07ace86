/*
 * Skims an XML text without parsing it, to learn whether it has a declaration such as a document
 * type and how many attributes its fullest tag carries. XmlShape::of settles the encoding, then
 * Scan jumps from one "<" to the next, and each construct decides where the search goes on. It
 * does not check that the text is well formed; an unterminated construct simply ends the scan.
 */
#include "xmlshape.h"

#include <QStringDecoder>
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
            // Comments and CDATA must be tested before the plain "<!", or each would count as a
            // declaration.
            if (startsWith(i, "<!--")) {
                i = after(i + 4, "-->");
            } else if (startsWith(i, "<![CDATA[")) {
                i = after(i + 9, "]]>");
            } else if (startsWith(i, "<?")) {
                i = after(i + 2, "?>");
            } else if (startsWith(i, "<!")) {
                shape.declaresType = true;
                // Ends the scan at once, so mostAttributes then covers only the tags before it.
                return shape;
            } else if (startsWith(i, "</")) {
                i = after(i + 2, ">");
            } else {
                // A start or empty-element tag: each attribute has the one "=" outside quotes.
                qsizetype attributes = 0;
                char16_t quote = 0;
                // Quoted text is skipped, so <a b="x>y=z" c='1'> counts 2 attributes and ends at
                // the last ">".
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
                // Steps past the ">". In an unterminated tag this goes one beyond the end, which
                // find() returns as it is and the loop takes as finished.
                ++i;
            }
        }
        return shape;
    }

private:
    qsizetype size() const { return m_text.size(); }

    char16_t at(qsizetype i) const
    {
        // Through uchar, so that bytes above 0x7F do not become negative and widen to wrong
        // values.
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

} // namespace

XmlShape XmlShape::of(QByteArrayView xml)
{
    // The reader's own guess: a byte order mark, else how the first "<" is written.
    const std::optional<QStringConverter::Encoding> encoding
        = QStringConverter::encodingForData(xml, u'<');
    if (encoding && *encoding != QStringConverter::Utf8 && *encoding != QStringConverter::Latin1) {
        QStringDecoder decoder(*encoding);
        const QString text = decoder(xml);
        return Scan<QStringView>(text).run();
    }
    // Bytes need no decoding here: the markup sought is ASCII, and UTF-8 uses no ASCII byte inside
    // a longer sequence.
    return Scan<QByteArrayView>(xml).run();
}
