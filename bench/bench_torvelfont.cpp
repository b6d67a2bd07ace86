// The scan of installed fonts over a generated tree of 300 font files: "scan/cold" with no
// "FontMap" in the settings (every file is opened), "scan/cached" with the map of a previous scan
// (no file is opened). Each iteration scans with a fresh pool. Prints both rates, the files read
// per scan and the cached-to-cold ratio at the end; the goal is at least 5.

#include "benchratio.h"
#include "torvelfontpool.h"
#include "xenvironment.h"
#include "xkeymaterial.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int FileCount = 300;

void scan(benchmark::State &state, bool cached)
{
    QSettings settings;
    settings.remove(QStringLiteral("FontMap"));
    if (cached) {
        TorvelFontPool first;
        first.scan();
    }
    int filesRead = 0;
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            settings.remove(QStringLiteral("FontMap"));
            state.ResumeTiming();
        }
        TorvelFontPool pool;
        pool.scan();
        filesRead = pool.filesRead();
    }
    state.counters[QStringLiteral("files_read").toStdString()] = filesRead;
    state.counters["files_per_second"] = benchmark::Counter(
        double(FileCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void scanCold(benchmark::State &state)
{
    scan(state, false);
}

void scanCached(benchmark::State &state)
{
    scan(state, true);
}

} // namespace

BENCHMARK(scanCold)
    ->Name("scan/cold")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3);
BENCHMARK(scanCached)
    ->Name("scan/cached")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3);

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    // The tree: copies of one small font under 300 names, the only installed fonts.
    const QString fonts = dir.filePath(QStringLiteral("data/fonts"));
    QDir().mkpath(fonts);
    for (int i = 0; i < FileCount; ++i) {
        if (!QFile::copy(QStringLiteral(LV_BENCH_FONT),
                fonts + QStringLiteral("/BenchFace-%1.ttf").arg(i, 3, 10, QLatin1Char('0')))) {
            std::fprintf(stderr, "cannot copy the font\n");
            return 1;
        }
    }
    const QByteArray home = dir.filePath(QStringLiteral("home")).toLocal8Bit();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    XEnvironment::initialize(QStringLiteral("ZendrelLumivane2"), QStringLiteral("Lumivane 2"),
        QStringLiteral("1.1.4.0"));
    XS::setSecurityCode(XS::Core,
        QString::fromUtf8(reinterpret_cast<const char *>(XKeyMaterial::coreKey),
            qsizetype(sizeof(XKeyMaterial::coreKey))));
    XEnvironment::initializeSettings();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const RatioReporter::Figures cold = reporter.find(QStringLiteral("scan/cold"));
    const RatioReporter::Figures cached = reporter.find(QStringLiteral("scan/cached"));
    if (cold.time > 0 && cached.time > 0) {
        std::printf("scan of %d files: cold %.0f files/s (%.0f read), cached %.0f files/s "
                    "(%.0f read), ratio %.1f\n",
            FileCount, cold.counter("files_per_second"), cold.counter("files_read"),
            cached.counter("files_per_second"), cached.counter("files_read"),
            cold.time / cached.time);
    }
    benchmark::Shutdown();
    return 0;
}
