// Download throughput and memory of XFileDownload next to `curl -o` of the same URL, from nginx
// on 127.0.0.1 (started here with its own configuration in a temporary folder). Files of 64 MiB
// and 256 MiB; XFileDownload with and without MD5 verification. Memory is the RSS growth during a
// transfer, for both (see nginxfixture.h).
//
// At the end: the throughput ratios and RSS growth of every size, then the medians of five runs
// of curl and XFileDownload in turn, which are the figures for the goals (256 MiB: at least 0.9x
// curl's throughput, RSS growth at most 32 MiB).

#include "benchratio.h"
#include "nginxfixture.h"
#include "xfiledownload.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace NginxFixture;

namespace {

// The nginx server and the files it serves; made once in main().
struct Fixture
{
    // In memory where possible: disk writeback would blur the comparison.
    QTemporaryDir dir{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
            ? QStringLiteral("/dev/shm/bench_xfiledownload-XXXXXX")
            : QString()};
    QProcess nginx;
    quint16 port = 0;
    QMap<qint64, QString> md5; // by size in MiB
    qint64 curlIdleKiB = 0; // curl's peak RSS for an empty file

    QString servedPath(qint64 mib) const
    {
        return dir.filePath(QStringLiteral("www/file%1.bin").arg(mib));
    }
    QUrl url(qint64 mib) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/file%2.bin").arg(port).arg(mib));
    }
    QString targetPath() const { return dir.filePath(QStringLiteral("out/target.bin")); }
};
Fixture *fixture = nullptr;

// One download of the file of that size into the target; 0 or the failure code.
int downloadOnce(qint64 mib, const QString &md5)
{
    int code = 1;
    XFileDownload download;
    QEventLoop loop;
    QObject::connect(&download, &XFileDownload::downloadCompleted, &loop, [&](const QString &) {
        code = 0;
        loop.quit();
    });
    QObject::connect(
        &download, &XFileDownload::downloadFailed, &loop, [&](int err, const QString &reason) {
            std::fprintf(stderr, "download failed: %d %s\n", err, qPrintable(reason));
            code = err;
            loop.quit();
        });
    download.startDownload(fixture->url(mib), fixture->targetPath(), md5, false);
    loop.exec();
    return code;
}

// curl of the file of that size; its RSS growth in KiB goes to growthKiB (-1: unknown).
bool curlOnce(qint64 mib, qint64 *growthKiB)
{
    qint64 peak = -1;
    const bool done = curl(fixture->url(mib), fixture->targetPath(), &peak);
    *growthKiB
        = peak < 0 || fixture->curlIdleKiB < 0 ? -1 : qMax<qint64>(0, peak - fixture->curlIdleKiB);
    return done;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double maximum(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct Alternating
{
    double curlRate = 0; // MiB/s
    double ownRate = 0;
    QList<double> curlGrowth; // KiB, one per run
    QList<double> ownGrowth;
};

// Five rounds of curl and XFileDownload (without MD5) in turn, so that both see the same state of
// the machine.
Alternating alternatingRuns(qint64 mib)
{
    Alternating result;
    QList<double> curlRates;
    QList<double> ownRates;
    for (int round = 0; round < 5; ++round) {
        QFile::remove(fixture->targetPath());
        QElapsedTimer timer;
        timer.start();
        qint64 curlGrowth = -1;
        const bool curlDone = curlOnce(mib, &curlGrowth);
        const qint64 curlMs = qMax<qint64>(1, timer.elapsed());
        QFile::remove(fixture->targetPath());
        const RssGrowth growth;
        timer.start();
        const bool ownDone = downloadOnce(mib, QString()) == 0;
        const qint64 ownMs = qMax<qint64>(1, timer.elapsed());
        if (!curlDone || !ownDone)
            return {};
        curlRates.append(double(mib) * 1000 / double(curlMs));
        ownRates.append(double(mib) * 1000 / double(ownMs));
        result.curlGrowth.append(double(curlGrowth));
        result.ownGrowth.append(double(growth.kib()));
    }
    QFile::remove(fixture->targetPath());
    result.curlRate = median(curlRates);
    result.ownRate = median(ownRates);
    return result;
}

void curlDownload(benchmark::State &state)
{
    const qint64 mib = state.range(0);
    qint64 growthKiB = -1;
    for (auto _ : state) {
        qint64 growth = -1;
        if (!curlOnce(mib, &growth)) {
            state.SkipWithError("curl failed");
            return;
        }
        state.PauseTiming();
        growthKiB = qMax(growthKiB, growth);
        QFile::remove(fixture->targetPath());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * mib * MiB);
    state.counters["rss_growth_KiB"] = double(growthKiB);
}

void fileDownload(benchmark::State &state)
{
    const qint64 mib = state.range(0);
    const bool verify = state.range(1) != 0;
    const QString md5 = verify ? fixture->md5.value(mib) : QString();
    qint64 peakKiB = 0;
    qint64 growthKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(fixture->targetPath());
        const RssGrowth growth;
        state.ResumeTiming();

        const int code = downloadOnce(mib, md5);

        state.PauseTiming();
        peakKiB = qMax(peakKiB, statusKiB("VmHWM"));
        growthKiB = qMax(growthKiB, growth.kib());
        state.ResumeTiming();
        if (code != 0) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * mib * MiB);
    state.counters["peak_rss_MiB"] = double(peakKiB) / 1024.0;
    state.counters["rss_growth_KiB"] = double(growthKiB);
}

} // namespace

BENCHMARK(curlDownload)
    ->Arg(64)
    ->Arg(256)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(fileDownload)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Fixture f;
    fixture = &f;
    if (!f.dir.isValid() || !XS::makePath(f.dir.filePath(QStringLiteral("www")))
        || !XS::makePath(f.dir.filePath(QStringLiteral("out")))) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    for (const qint64 mib : {qint64(0), qint64(64), qint64(256)}) {
        if (!writeFile(f.servedPath(mib), mib * MiB)) {
            std::fprintf(stderr, "cannot write the served files\n");
            return 1;
        }
        f.md5.insert(mib, QString::fromLatin1(XS::md5OfFile(f.servedPath(mib))));
    }
    if (!startNginx(f.nginx, f.dir.path(), &f.port))
        return 1;

    makeNetworkAccessible();
    // Warm the page cache so that the first measured run reads no disk; the smallest peak of
    // three empty transfers is curl before its transfer.
    for (const qint64 mib : {qint64(64), qint64(256)})
        curl(f.url(mib), f.targetPath());
    f.curlIdleKiB = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 3; ++i) {
        qint64 peak = -1;
        if (!curl(f.url(0), f.targetPath(), &peak)) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        f.curlIdleKiB = peak < 0 ? -1 : qMin(f.curlIdleKiB, peak);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const qint64 mib : {qint64(64), qint64(256)}) {
        const auto c = reporter.find(QStringLiteral("curlDownload/%1").arg(mib));
        const auto plain = reporter.find(QStringLiteral("fileDownload/%1/0").arg(mib));
        const auto checked = reporter.find(QStringLiteral("fileDownload/%1/1").arg(mib));
        const double curlBytes = c.counter("bytes_per_second");
        const double plainBytes = plain.counter("bytes_per_second");
        const double checkedBytes = checked.counter("bytes_per_second");
        if (curlBytes <= 0)
            continue;
        std::printf("%lld MiB: curl %.0f MiB/s (RSS growth %s); XFileDownload %.0f MiB/s (ratio "
                    "%.2f, RSS growth %s), with MD5 %.0f MiB/s (ratio %.2f, RSS growth %s)\n",
            mib, curlBytes / MiB, growthText(c.counter("rss_growth_KiB")).constData(),
            plainBytes / MiB, plainBytes / curlBytes,
            growthText(plain.counter("rss_growth_KiB")).constData(), checkedBytes / MiB,
            checkedBytes / curlBytes, growthText(checked.counter("rss_growth_KiB")).constData());
        const Alternating runs = alternatingRuns(mib);
        if (runs.curlRate > 0) {
            std::printf("%lld MiB, median of 5 alternating runs: curl %.0f MiB/s, RSS growth %s "
                        "(largest %s); XFileDownload %.0f MiB/s (ratio %.2f, goal >= 0.90), RSS "
                        "growth %s (largest %s, goal <= 32 MiB)\n",
                mib, runs.curlRate, growthText(median(runs.curlGrowth)).constData(),
                growthText(maximum(runs.curlGrowth)).constData(), runs.ownRate,
                runs.ownRate / runs.curlRate, growthText(median(runs.ownGrowth)).constData(),
                growthText(maximum(runs.ownGrowth)).constData());
        }
    }

    stopNginx(f.nginx);
    benchmark::Shutdown();
    return 0;
}
