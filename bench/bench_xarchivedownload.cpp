// Archive download engine next to the plain file download, one file after another, and curl, all
// from nginx on 127.0.0.1: 64 files of 16 KiB ("small") and 2 of 64 MiB ("large"), into an
// empty folder. Also the rerun over a complete folder (MD5 checks only). Beside the time, every
// case reports its RSS growth: the peak during the run minus the RSS just before it (for curl,
// the largest of its files; see nginxfixture.h). Prints the large-file throughput ratio, the
// small-file times and the RSS growth at the end, then the medians of five runs of the engine and
// the loop in turn on the large files, which are the figures for the goal (at least 0.9x).

#include "benchratio.h"
#include "nginxfixture.h"
#include "xarchive.h"
#include "xarchivedownload.h"
#include "xfiledownload.h"
#include "xpolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace NginxFixture;

namespace {

struct Set
{
    QString name;
    int files = 0;
    qint64 size = 0;
    QStringList md5;
};

struct Fixture
{
    QTemporaryDir dir{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
            ? QStringLiteral("/dev/shm/bench_xarchivedownload-XXXXXX")
            : QString()};
    QProcess nginx;
    quint16 port = 0;
    Set sets[2] = {
        {QStringLiteral("small"), 64, 16 * 1024, {}}, {QStringLiteral("large"), 2, 64 * MiB, {}}};
    std::unique_ptr<XPolicy> policy;
    qint64 curlIdleKiB = 0; // curl's peak RSS for an empty file

    QString served(const Set &set, int i) const
    {
        return dir.filePath(QStringLiteral("www/%1/%2.bin").arg(set.name).arg(i));
    }
    QUrl url(const Set &set, int i) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2/%3.bin").arg(port).arg(set.name).arg(i));
    }
    QString out(const Set &set) const { return dir.filePath(QStringLiteral("out/") + set.name); }
    QString shared() const { return dir.filePath(QStringLiteral("shared")); }
    QUrl emptyUrl() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/empty.bin").arg(port));
    }
};
Fixture *fixture = nullptr;

QSharedPointer<XArchive> catalogueOf(const Set &set)
{
    auto archive = QSharedPointer<XArchive>::create(fixture->policy.get(), QDir(fixture->out(set)));
    for (int i = 0; i < set.files; ++i) {
        archive->update(QStringLiteral("%1.bin").arg(i), QStringLiteral("application/octet-stream"),
            fixture->url(set, i), set.size, set.md5.at(i), false);
    }
    return archive;
}

bool runEngine(const Set &set)
{
    XArchiveDownload engine(fixture->policy.get());
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&engine, &XArchiveDownload::downloadCompleted, &loop, [&] {
        ok = true;
        loop.quit();
    });
    QObject::connect(
        &engine, &XArchiveDownload::downloadFailed, &loop, [&](int err, const QString &reason) {
            std::fprintf(stderr, "archive download failed: %d %s\n", err, qPrintable(reason));
            loop.quit();
        });
    engine.startDownload(catalogueOf(set), QDir(fixture->out(set)), QDir(fixture->shared()));
    loop.exec();
    return ok;
}

bool runLoop(const Set &set)
{
    for (int i = 0; i < set.files; ++i) {
        XFileDownload download;
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&download, &XFileDownload::downloadCompleted, &loop, [&](const QString &) {
            ok = true;
            loop.quit();
        });
        QObject::connect(&download, &XFileDownload::downloadFailed, &loop, [&] { loop.quit(); });
        download.startDownload(fixture->url(set, i),
            fixture->out(set) + QStringLiteral("/%1.bin").arg(i), set.md5.at(i), false);
        loop.exec();
        if (!ok)
            return false;
    }
    return true;
}

// The largest RSS growth of curl over the set's files goes to growthKiB (-1: unknown).
bool runCurl(const Set &set, qint64 *growthKiB)
{
    for (int i = 0; i < set.files; ++i) {
        qint64 peak = -1;
        if (!curl(
                fixture->url(set, i), fixture->out(set) + QStringLiteral("/%1.bin").arg(i), &peak))
            return false;
        if (peak >= 0 && fixture->curlIdleKiB >= 0)
            *growthKiB = qMax(*growthKiB, qMax<qint64>(0, peak - fixture->curlIdleKiB));
    }
    return true;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Five rounds of the engine and the loop in turn into an empty folder, each first in every other
// round, so that both see the same state of the machine: the median times in ms and the largest
// RSS growth in KiB of each.
struct Alternating
{
    double engineMs = 0;
    double loopMs = 0;
    qint64 engineGrowthKiB = 0;
    qint64 loopGrowthKiB = 0;
};

Alternating alternatingRuns(const Set &set)
{
    Alternating result;
    QList<double> engineMs;
    QList<double> loopMs;
    for (int round = 0; round < 5; ++round) {
        for (const bool engine : {round % 2 == 0, round % 2 != 0}) {
            QDir(fixture->out(set)).removeRecursively();
            XS::makePath(fixture->out(set));
            const RssGrowth growth;
            QElapsedTimer timer;
            timer.start();
            if (!(engine ? runEngine(set) : runLoop(set)))
                return {};
            (engine ? engineMs : loopMs).append(double(qMax<qint64>(1, timer.elapsed())));
            qint64 &largest = engine ? result.engineGrowthKiB : result.loopGrowthKiB;
            largest = qMax(largest, growth.kib());
        }
    }
    result.engineMs = median(engineMs);
    result.loopMs = median(loopMs);
    return result;
}

// kind: 0 engine into an empty folder, 1 engine over a complete folder, 2 file-download loop,
// 3 curl loop.
void measure(benchmark::State &state, int kind)
{
    const Set &set = fixture->sets[state.range(0)];
    qint64 peakKiB = 0;
    qint64 growthKiB = -1;
    for (auto _ : state) {
        state.PauseTiming();
        if (kind != 1)
            QDir(fixture->out(set)).removeRecursively();
        XS::makePath(fixture->out(set));
        if (kind == 1 && !runEngine(set)) {
            state.SkipWithError("preparing run failed");
            return;
        }
        const RssGrowth growth;
        state.ResumeTiming();

        const bool ok = kind <= 1 ? runEngine(set)
            : kind == 2           ? runLoop(set)
                                  : runCurl(set, &growthKiB);

        state.PauseTiming();
        peakKiB = qMax(peakKiB, statusKiB("VmHWM"));
        if (kind != 3)
            growthKiB = qMax(growthKiB, growth.kib());
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * set.files * set.size);
    state.counters["files"] = set.files;
    state.counters["peak_rss_MiB"] = double(peakKiB) / 1024.0;
    state.counters["rss_growth_KiB"] = double(growthKiB);
}

void archiveDownload(benchmark::State &state)
{
    measure(state, 0);
}
void archiveRerun(benchmark::State &state)
{
    measure(state, 1);
}
void downloadLoop(benchmark::State &state)
{
    measure(state, 2);
}
void curlLoop(benchmark::State &state)
{
    measure(state, 3);
}

// Arguments: 0 small, 1 large; named after the set in the report.
void sets(benchmark::internal::Benchmark *b)
{
    b->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(archiveDownload)->Apply(sets);
BENCHMARK(archiveRerun)->Apply(sets);
BENCHMARK(downloadLoop)->Apply(sets);
BENCHMARK(curlLoop)->Apply(sets);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Fixture f;
    fixture = &f;
    f.policy = std::make_unique<XPolicy>(QStringLiteral("bench"));
    quint32 seed = 1;
    for (Set &set : f.sets) {
        if (!XS::makePath(QFileInfo(f.served(set, 0)).absolutePath()))
            return 1;
        for (int i = 0; i < set.files; ++i) {
            if (!writeFile(f.served(set, i), set.size, seed++)) {
                std::fprintf(stderr, "cannot write the served files\n");
                return 1;
            }
            set.md5.append(QString::fromLatin1(XS::md5OfFile(f.served(set, i))));
        }
    }
    if (!writeFile(f.dir.filePath(QStringLiteral("www/empty.bin")), 0)
        || !startNginx(f.nginx, f.dir.path(), &f.port))
        return 1;
    makeNetworkAccessible();
    // curl before its transfer: the smallest peak of three empty transfers.
    f.curlIdleKiB = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 3; ++i) {
        qint64 peak = -1;
        if (!curl(f.emptyUrl(), f.dir.filePath(QStringLiteral("empty.out")), &peak))
            return 1;
        f.curlIdleKiB = peak < 0 ? -1 : qMin(f.curlIdleKiB, peak);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto figures = [&](const char *name, int set) {
        return reporter.find(QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(set));
    };
    const auto growth = [](const RatioReporter::Figures &run) {
        return growthText(run.counter("rss_growth_KiB"));
    };
    const auto engineLarge = figures("archiveDownload", 1);
    const auto loopLarge = figures("downloadLoop", 1);
    const auto curlLarge = figures("curlLoop", 1);
    const auto engineSmall = figures("archiveDownload", 0);
    const auto loopSmall = figures("downloadLoop", 0);
    const auto curlSmall = figures("curlLoop", 0);
    if (loopLarge.counter("bytes_per_second") > 0) {
        std::printf("large: engine %.0f MiB/s, loop %.0f MiB/s, ratio %.2f (goal >= 0.90); RSS "
                    "growth engine %s, loop %s, curl %s\n",
            engineLarge.counter("bytes_per_second") / MiB,
            loopLarge.counter("bytes_per_second") / MiB,
            engineLarge.counter("bytes_per_second") / loopLarge.counter("bytes_per_second"),
            growth(engineLarge).constData(), growth(loopLarge).constData(),
            growth(curlLarge).constData());
        std::printf(
            "large: peak RSS engine %.1f MiB, loop %.1f MiB, difference %.1f MiB (goal <= 16)\n",
            engineLarge.counter("peak_rss_MiB"), loopLarge.counter("peak_rss_MiB"),
            engineLarge.counter("peak_rss_MiB") - loopLarge.counter("peak_rss_MiB"));
    }
    // The engine used to wait 100 ms before every file: that bound is what "as today" means.
    const double bound = (loopSmall.time + f.sets[0].files * 100.0) / 0.9;
    std::printf("small: engine %.0f ms, loop %.0f ms (ratio %.2f), earlier bound (loop + %d x 100 "
                "ms) / 0.9 = %.0f ms (%s); RSS growth engine %s, loop %s, curl %s\n",
        engineSmall.time, loopSmall.time, loopSmall.time / engineSmall.time, f.sets[0].files, bound,
        engineSmall.time <= bound ? "met" : "missed", growth(engineSmall).constData(),
        growth(loopSmall).constData(), growth(curlSmall).constData());
    const Alternating large = alternatingRuns(f.sets[1]);
    if (large.engineMs > 0) {
        std::printf("large, median of 5 alternating runs: engine %.0f ms, loop %.0f ms, ratio %.2f "
                    "(goal >= 0.90); largest RSS growth engine %s, loop %s\n",
            large.engineMs, large.loopMs, large.loopMs / large.engineMs,
            growthText(large.engineGrowthKiB).constData(),
            growthText(large.loopGrowthKiB).constData());
    }
    std::printf("rerun over a complete folder: small %.0f ms, large %.0f ms\n",
        figures("archiveRerun", 0).time, figures("archiveRerun", 1).time);

    stopNginx(f.nginx);
    benchmark::Shutdown();
    return 0;
}
