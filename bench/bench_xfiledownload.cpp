// Download throughput and peak memory of XFileDownload next to `curl -o` of the same URL, in the
// same run, from nginx on 127.0.0.1 (started here with its own configuration in a temporary
// folder). Files of 64 MiB and 256 MiB; XFileDownload with and without MD5 verification.
// Prints the throughput ratios and the peak RSS of every size at the end, and the median of five
// runs of curl and XFileDownload in turn.

#include "benchratio.h"
#include "nginxfixture.h"
#include "xfiledownload.h"
#include "xnetworkcontext.h"
#include "xutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Five rounds of curl and XFileDownload (without MD5) in turn, so that both see the same state of
// the machine; the median throughput of each in MiB/s.
std::pair<double, double> alternatingMedians(qint64 mib)
{
    QList<double> curlRates;
    QList<double> ownRates;
    for (int round = 0; round < 5; ++round) {
        QFile::remove(fixture->targetPath());
        QElapsedTimer timer;
        timer.start();
        const bool curlDone = curl(fixture->url(mib), fixture->targetPath());
        const qint64 curlMs = qMax<qint64>(1, timer.elapsed());
        QFile::remove(fixture->targetPath());
        timer.start();
        const bool ownDone = downloadOnce(mib, QString()) == 0;
        const qint64 ownMs = qMax<qint64>(1, timer.elapsed());
        if (!curlDone || !ownDone)
            return {0, 0};
        curlRates.append(double(mib) * 1000 / double(curlMs));
        ownRates.append(double(mib) * 1000 / double(ownMs));
    }
    QFile::remove(fixture->targetPath());
    return {median(curlRates), median(ownRates)};
}

void curlDownload(benchmark::State &state)
{
    const qint64 mib = state.range(0);
    for (auto _ : state) {
        if (!curl(fixture->url(mib), fixture->targetPath())) {
            state.SkipWithError("curl failed");
            return;
        }
        state.PauseTiming();
        QFile::remove(fixture->targetPath());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * mib * MiB);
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
        resetPeak();
        const qint64 before = statusKiB("VmRSS");
        state.ResumeTiming();

        const int code = downloadOnce(mib, md5);

        state.PauseTiming();
        const qint64 peak = statusKiB("VmHWM");
        peakKiB = qMax(peakKiB, peak);
        growthKiB = qMax(growthKiB, peak - before);
        state.ResumeTiming();
        if (code != 0) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * mib * MiB);
    state.counters["peak_rss_MiB"] = double(peakKiB) / 1024.0;
    state.counters["rss_growth_MiB"] = double(growthKiB) / 1024.0;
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
    for (const qint64 mib : {qint64(64), qint64(256)}) {
        if (!writeFile(f.servedPath(mib), mib * MiB)) {
            std::fprintf(stderr, "cannot write the served files\n");
            return 1;
        }
        f.md5.insert(mib, QString::fromLatin1(XS::md5OfFile(f.servedPath(mib))));
    }
    if (!startNginx(f.nginx, f.dir.path(), &f.port))
        return 1;

    makeNetworkAccessible();
    // Warm the page cache so that the first measured run reads no disk.
    for (const qint64 mib : {qint64(64), qint64(256)})
        curl(f.url(mib), f.targetPath());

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
        std::printf(
            "%lld MiB: curl %.0f MiB/s; XFileDownload %.0f MiB/s (ratio %.2f), with MD5 "
            "%.0f MiB/s (ratio %.2f); peak RSS %.1f MiB (+%.1f), with MD5 %.1f MiB (+%.1f)\n",
            mib, curlBytes / MiB, plainBytes / MiB, plainBytes / curlBytes, checkedBytes / MiB,
            checkedBytes / curlBytes, plain.counter("peak_rss_MiB"),
            plain.counter("rss_growth_MiB"), checked.counter("peak_rss_MiB"),
            checked.counter("rss_growth_MiB"));
        const auto [curlMedian, ownMedian] = alternatingMedians(mib);
        if (curlMedian > 0) {
            std::printf("%lld MiB, median of 5 alternating runs: curl %.0f MiB/s; XFileDownload "
                        "%.0f MiB/s (ratio %.2f)\n",
                mib, curlMedian, ownMedian, ownMedian / curlMedian);
        }
    }

    stopNginx(f.nginx);
    benchmark::Shutdown();
    return 0;
}
