// Cost of one log line on the calling thread with the logger's message handler installed, next
// to Qt's default handler writing to a file (stderr redirected), and the number of lines per
// second that reach the disk. Prints the ratios at the end.
//
// The logger passes every line on to the handler installed before it (Qt's default, the
// console, in the program). By default that one is a no-op here, so the figures show what the
// logger itself costs; LV_BENCH_CONSOLE=1 keeps Qt's default behind it, writing to the same
// redirected stderr.

#include "benchratio.h"
#include "xenvironment.h"
#include "xlogger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int LinesToDisk = 1000000;

QtMessageHandler ourHandler = nullptr;
QString tempPath;

void discard(QtMsgType, const QMessageLogContext &, const QString &) { }

void logInfo(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state)
        qInfo("[Bench] info line %d with a few more words in it", ++i);
    state.SetItemsProcessed(state.iterations());
}

void logWarning(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state)
        qWarning("[Bench] warning line %d with a few more words in it", ++i);
    state.SetItemsProcessed(state.iterations());
}

void ourInfo(benchmark::State &state)
{
    qInstallMessageHandler(ourHandler);
    logInfo(state);
}

void ourWarning(benchmark::State &state)
{
    qInstallMessageHandler(ourHandler);
    logWarning(state);
}

void qtDefaultInfo(benchmark::State &state)
{
    qInstallMessageHandler(nullptr);
    logInfo(state);
    qInstallMessageHandler(ourHandler);
}

void qtDefaultWarning(benchmark::State &state)
{
    qInstallMessageHandler(nullptr);
    logWarning(state);
    qInstallMessageHandler(ourHandler);
}

// From the first line to the return of an urgent line, which is on disk with all before it.
void ourLinesToDisk(benchmark::State &state)
{
    qInstallMessageHandler(ourHandler);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < LinesToDisk; ++i)
            qInfo("[Bench] info line %d with a few more words in it", i);
        qInfo("[URGENT] end of burst");
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * LinesToDisk);
}

// The writer alone, with lines formatted beforehand.
void writerLinesToDisk(benchmark::State &state)
{
    const QByteArray line = "I 12:34:56.789 [Bench] info line 123456 with a few more words in it\n";
    for (auto _ : state) {
        XLogger logger(tempPath + QStringLiteral("/writer"), QStringLiteral("Writer"));
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < LinesToDisk; ++i)
            logger.write(line, false, false);
        logger.write("end", false, true);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * LinesToDisk);
}

// A failure text of range(0) characters that repeats one piece: "a?" (a "?" in one long word),
// "a/" and "a:" (a link without a scheme, a user name), and a request's value split by blanks.
void failureText(benchmark::State &state, const QString &piece)
{
    const qsizetype chars = state.range(0);
    QString text;
    text.reserve(chars + piece.size());
    while (text.size() < chars)
        text += piece;
    const QList<QUrl> links{QUrl(QStringLiteral("https://h.example/x?token=tok3nValue"))};
    for (auto _ : state)
        benchmark::DoNotOptimize(XLogger::failureText(text, links));
    state.SetBytesProcessed(state.iterations() * chars * 2);
}

// A failure text of 64 Ki digits (a server's reason phrase) after a request's value, for a link
// of range(0) query values: the values are looked for all at once.
void failureTextManyValues(benchmark::State &state)
{
    const qsizetype count = state.range(0);
    QString query;
    for (qsizetype i = 0; i < count; ++i)
        query += QStringLiteral("k%1=Val%1x&").arg(i);
    query.chop(1);
    QUrl link(QStringLiteral("https://h.example/x"));
    link.setQuery(query);
    const QString value = QStringLiteral("Val%1x").arg(count / 2);
    const QString text = QStringLiteral("bad ") + value + u' ' + QString(64 << 10, u'7');
    for (auto _ : state) {
        const QString shown = XLogger::failureText(text, {link});
        if (shown.contains(value) || !shown.startsWith(QLatin1String("bad ***"))) {
            state.SkipWithError("the value is shown");
            break;
        }
    }
}

} // namespace

BENCHMARK(failureTextManyValues)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(10000)->Arg(50000);
BENCHMARK_CAPTURE(failureText, questionMarks, QStringLiteral("a?"))
    ->Unit(benchmark::kMillisecond)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 4 << 20);
BENCHMARK_CAPTURE(failureText, slashes, QStringLiteral("a/"))
    ->Unit(benchmark::kMillisecond)
    ->Arg(4 << 20);
BENCHMARK_CAPTURE(failureText, colons, QStringLiteral("a:"))
    ->Unit(benchmark::kMillisecond)
    ->Arg(4 << 20);
BENCHMARK_CAPTURE(failureText, splitValues, QStringLiteral("tok3n Value "))
    ->Unit(benchmark::kMillisecond)
    ->Arg(4 << 20);
BENCHMARK(qtDefaultInfo)->Unit(benchmark::kNanosecond);
BENCHMARK(ourInfo)->Unit(benchmark::kNanosecond);
BENCHMARK(qtDefaultWarning)->Unit(benchmark::kNanosecond);
BENCHMARK(ourWarning)->Unit(benchmark::kNanosecond);
BENCHMARK(ourLinesToDisk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(writerLinesToDisk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    QTemporaryDir temp;
    tempPath = temp.path();
    qputenv("XDG_DATA_HOME", tempPath.toLocal8Bit());
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    qunsetenv("QT_MESSAGE_PATTERN");
    // Qt's default handler writes to stderr: make that a file.
    const QByteArray stderrPath = QFile::encodeName(tempPath + QStringLiteral("/stderr.log"));
    if (!std::freopen(stderrPath.constData(), "w", stderr))
        return 1;

    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIntValue("LV_BENCH_CONSOLE") == 0)
        qInstallMessageHandler(discard);
    XEnvironment::initialize(
        QStringLiteral("Bench"), QStringLiteral("Bench"), QStringLiteral("1.0"));
    ourHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(ourHandler);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const char *level : {"Info", "Warning"}) {
        const double ours = reporter.find(QLatin1String("our") + QLatin1String(level)).time;
        const double qt = reporter.find(QLatin1String("qtDefault") + QLatin1String(level)).time;
        if (ours > 0 && qt > 0) {
            std::printf("%s on the caller: logger %.0f ns, Qt default to a file %.0f ns, "
                        "ratio %.2f\n",
                level, ours, qt, ours / qt);
        }
    }
    const double disk = reporter.find(QStringLiteral("ourLinesToDisk")).counter("items_per_second");
    const double writer
        = reporter.find(QStringLiteral("writerLinesToDisk")).counter("items_per_second");
    std::printf(
        "to disk: through the handler %.0f lines/s, writer alone %.0f lines/s\n", disk, writer);
    benchmark::Shutdown();
    return 0;
}
