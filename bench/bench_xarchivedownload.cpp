// Archive download engine next to the plain file download, one file after another, and curl, all
// from nginx on 127.0.0.1: 64 files of 16 KiB ("small") and 2 of 64 MiB ("large"), into an
// empty folder. Also the rerun over a complete folder (MD5 checks only). Prints the large-file
// throughput ratio, the small-file time against the engine's 100 ms steps, and the peak RSS.

#include "benchratio.h"
#include "nginxfixture.h"
#include "xarchive.h"
#include "xarchivedownload.h"
#include "xfiledownload.h"
#include "xpolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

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

bool runCurl(const Set &set)
{
    for (int i = 0; i < set.files; ++i) {
        if (!curl(fixture->url(set, i), fixture->out(set) + QStringLiteral("/%1.bin").arg(i)))
            return false;
    }
    return true;
}

// kind: 0 engine into an empty folder, 1 engine over a complete folder, 2 file-download loop,
// 3 curl loop.
void measure(benchmark::State &state, int kind)
{
    const Set &set = fixture->sets[state.range(0)];
    qint64 peakKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (kind != 1)
            QDir(fixture->out(set)).removeRecursively();
        XS::makePath(fixture->out(set));
        if (kind == 1 && !runEngine(set)) {
            state.SkipWithError("preparing run failed");
            return;
        }
        resetPeak();
        state.ResumeTiming();

        const bool ok = kind <= 1 ? runEngine(set) : kind == 2 ? runLoop(set) : runCurl(set);

        state.PauseTiming();
        peakKiB = qMax(peakKiB, statusKiB("VmHWM"));
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * set.files * set.size);
    state.counters["files"] = set.files;
    state.counters["peak_rss_MiB"] = double(peakKiB) / 1024.0;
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
    if (!startNginx(f.nginx, f.dir.path(), &f.port))
        return 1;
    makeNetworkAccessible();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto engineLarge = reporter.find(QStringLiteral("archiveDownload/1"));
    const auto loopLarge = reporter.find(QStringLiteral("downloadLoop/1"));
    const auto engineSmall = reporter.find(QStringLiteral("archiveDownload/0"));
    const auto loopSmall = reporter.find(QStringLiteral("downloadLoop/0"));
    const auto rerunSmall = reporter.find(QStringLiteral("archiveRerun/0"));
    const auto rerunLarge = reporter.find(QStringLiteral("archiveRerun/1"));
    if (loopLarge.counter("bytes_per_second") > 0) {
        std::printf("large: engine %.0f MiB/s, loop %.0f MiB/s, ratio %.2f (goal >= 0.90)\n",
            engineLarge.counter("bytes_per_second") / MiB,
            loopLarge.counter("bytes_per_second") / MiB,
            engineLarge.counter("bytes_per_second") / loopLarge.counter("bytes_per_second"));
    }
    const double bound = (loopSmall.time + f.sets[0].files * 100.0) / 0.9;
    std::printf("small: engine %.0f ms, bound (loop %.0f ms + %d x 100 ms) / 0.9 = %.0f ms (%s)\n",
        engineSmall.time, loopSmall.time, f.sets[0].files, bound,
        engineSmall.time <= bound ? "met" : "missed");
    std::printf(
        "large: peak RSS engine %.1f MiB, loop %.1f MiB, difference %.1f MiB (goal <= 16)\n",
        engineLarge.counter("peak_rss_MiB"), loopLarge.counter("peak_rss_MiB"),
        engineLarge.counter("peak_rss_MiB") - loopLarge.counter("peak_rss_MiB"));
    std::printf("rerun over a complete folder: small %.0f ms, large %.0f ms\n", rerunSmall.time,
        rerunLarge.time);

    stopNginx(f.nginx);
    benchmark::Shutdown();
    return 0;
}
