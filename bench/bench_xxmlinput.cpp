// XXmlInput over hostile and plain documents from 256 KiB to 16 MiB: decoding, the pass over the
// text and the handed-out reader reading every token grow linearly with the size, whatever the
// shape. Prints, per shape, the time per MiB at 16 MiB over the time per MiB at 256 KiB at the
// end: a linear pass gives a small number (the larger text no longer fits the caches), a
// quadratic one about 64.

#include "benchratio.h"
#include "xxmlinput.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 Smallest = 256 * 1024;
constexpr qint64 Largest = 16 * MiB;

QByteArray utf16(const QString &text)
{
    return QByteArray("\xFF\xFE")
        + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// The declaration that never closes, ` encoding="UTF-16LE"` over and over.
QByteArray openDeclaration(qint64 size)
{
    const QString repeat = QStringLiteral(" encoding=\"UTF-16LE\"");
    return utf16(QStringLiteral("<?xml") + repeat.repeated(size / 2 / repeat.size()));
}

// One declaration, then spaces that never reach its end.
QByteArray longDeclaration(qint64 size)
{
    return utf16(
        QStringLiteral("<?xml version='1.0' encoding='UTF-16LE'") + QString(size / 2 - 40, u' '));
}

// Accepted: elements of 256 attributes each, in UTF-8.
QByteArray wideElements(qint64 size)
{
    QByteArray element = "<e";
    for (int i = 0; i < 256; ++i)
        element += " a" + QByteArray::number(i) + "=''";
    element += "/>";
    return "<root>" + element.repeated(size / element.size()) + "</root>";
}

// Accepted: comments, instructions and text full of the characters the pass looks at, well
// formed for the reader.
QByteArray markupInText(qint64 size)
{
    const QByteArray part = "<!-- <a b='=' --><?pi <= ?><t v='>\"=&lt;'>= ' \" </t>";
    return "<root>" + part.repeated(size / part.size()) + "</root>";
}

// Accepted: the root and 62 nested elements each declare 256 namespace prefixes (16,128 in
// scope, within the bounds of attributes and depth), then empty elements fill the document. A
// reader that processes namespaces looks for the default namespace of every start tag among all
// of them (0.9 s for 1 MiB, 4.5 s for 4 MiB where the reader handed out takes 0.04 s and 0.19 s).
QByteArray namespacesInScope(qint64 size)
{
    QByteArray declarations;
    for (int i = 0; i < 256; ++i)
        declarations += " xmlns:p" + QByteArray::number(i) + "=\"u\"";
    constexpr int Levels = 63;
    QByteArray head;
    for (int level = 0; level < Levels; ++level)
        head += "<e" + declarations + ">";
    const QByteArray tail = QByteArray("</e>").repeated(Levels);
    const QByteArray element = "<x a=\"1\"/>";
    const qint64 fill = qMax<qint64>(0, size - head.size() - tail.size());
    return head + element.repeated(fill / element.size()) + tail;
}

template <QByteArray (*make)(qint64), bool accepted>
void check(benchmark::State &state)
{
    const QByteArray bytes = make(state.range(0));
    XXmlInput::Bounds bounds;
    bounds.bytes = Largest + 1024;
    for (auto _ : state) {
        XXmlInput input(bytes, bounds);
        if (input.isAccepted() != accepted) {
            state.SkipWithError(qPrintable(input.refusal()));
            break;
        }
        // The reader after the check: what every reader of outside XML pays.
        QXmlStreamReader &reader = input.reader();
        qint64 tokens = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        if (accepted && reader.hasError()) {
            state.SkipWithError(qPrintable(reader.errorString()));
            break;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetComplexityN(bytes.size());
}

#define XML_SHAPE(name, make, accepted)                                                            \
    void name(benchmark::State &state)                                                             \
    {                                                                                              \
        check<make, accepted>(state);                                                              \
    }                                                                                              \
    BENCHMARK(name)                                                                                \
        ->RangeMultiplier(4)                                                                       \
        ->Range(Smallest, Largest)                                                                 \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()                                                                            \
        ->Repetitions(3)                                                                           \
        ->Complexity(benchmark::oN)

XML_SHAPE(openUtf16Declaration, openDeclaration, false);
XML_SHAPE(longUtf16Declaration, longDeclaration, false);
XML_SHAPE(elementsOf256Attributes, wideElements, true);
XML_SHAPE(markupCharactersInText, markupInText, true);
XML_SHAPE(namespaceDeclarationsInScope, namespacesInScope, true);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *shape : {"openUtf16Declaration", "longUtf16Declaration",
             "elementsOf256Attributes", "markupCharactersInText", "namespaceDeclarationsInScope"}) {
        const QString name = QString::fromLatin1(shape);
        const double small = reporter.find(name + QStringLiteral("/%1/").arg(Smallest)).time;
        const double large = reporter.find(name + QStringLiteral("/%1/").arg(Largest)).time;
        if (small > 0 && large > 0) {
            std::printf("%s: %.2f ms at 256 KiB, %.1f ms at 16 MiB, per-MiB ratio %.2f\n", shape,
                small, large, (large / 64) / small);
        }
    }
    benchmark::Shutdown();
    return 0;
}
