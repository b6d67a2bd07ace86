// Archive upload engine with 8 and with 1 concurrent upload next to the plain file upload, one
// file after another: 48 assets of 256 KiB to the loopback test server, whose PUT answers 200
// after 100 ms. Qt opens at most six connections per host, so about 6x is the ceiling. Prints the
// loop-to-engine time ratio at the end.

#include "benchratio.h"
#include "nginxfixture.h"
#include "testserver.h"
#include "xarchive.h"
#include "xarchiveupload.h"
#include "xarchiveuploaddelegate.h"
#include "xfileupload.h"
#include "xpolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace NginxFixture;

namespace {

// Sends the same set of files to an in-process test server in two ways and compares the times.
// main() fills a temporary folder, registers a delayed answer for each file, scans the folder into
// an archive and starts the server; the benchmarks reach all of it through the global fixture
// pointer, so it must be set before they run. archiveUpload() lets the engine ask Store for target
// URLs, while uploadLoop() builds the same URLs itself, so both meet the same delays. main() then
// picks the results by benchmark name.
constexpr int Files = 48;
// One pass moves 48 x 256 KiB = 12 MiB.
constexpr qint64 FileSize = 256 * 1024;

// A store that holds nothing and answers at once.
class Store : public XArchiveUploadDelegate
{
public:
    // Keeps only a reference, so the server must outlive the store.
    explicit Store(TestServer &server) : m_server(server) { }

    // Hands back a new archive that was never scanned, so no earlier pass leaves assets in it that
    // the engine could match.
    void beginUpdateArchive(const QSharedPointer<XArchive> &local, BeginArchiveDone done) override
    {
        done(0, QSharedPointer<XArchive>::create(local->policy(), local->folder()));
    }
    // The URL has to equal a path registered in main(), or the request misses its delayed answer.
    void beginUpdateAsset(const QSharedPointer<XArchive> &, const XArchive::Asset &asset,
        BeginAssetDone done) override
    {
        done(0, asset.path, m_server.url(QStringLiteral("/up/") + asset.path));
    }
    // Looks at nothing but the callback: the uploaded bytes are not compared with the asset here.
    void endUpdateAsset(const QSharedPointer<XArchive> &, const QString &, const QString &, bool,
        EndAssetDone done) override
    {
        done(0, false);
    }
    void removeAsset(const QSharedPointer<XArchive> &, const QString &, Done done) override
    {
        done(0);
    }
    void endUpdateArchive(const QSharedPointer<XArchive> &, bool, Done done) override { done(0); }

private:
    TestServer &m_server;
};

// Members are destroyed from the bottom up, so the archive goes before the policy whose raw
// pointer it was created with, and the folder goes last.
struct Fixture
{
    QTemporaryDir dir;
    TestServer server;
    std::unique_ptr<XPolicy> policy;
    QSharedPointer<XArchive> archive;
};
Fixture *fixture = nullptr;

// The concurrency is that of the last iteration, because each iteration resets it; peakKiB is the
// maximum over all iterations.
void report(benchmark::State &state, qint64 peakKiB)
{
    state.SetBytesProcessed(state.iterations() * Files * FileSize);
    state.counters["peak_server_concurrency"] = fixture->server.peakActiveRequests();
    state.counters["peak_rss_MiB"] = double(peakKiB) / 1024.0;
}

void archiveUpload(benchmark::State &state)
{
    qint64 peakKiB = 0;
    Store store(fixture->server);
    for (auto _ : state) {
        state.PauseTiming();
        fixture->server.resetPeakActiveRequests();
        resetPeak();
        state.ResumeTiming();
        bool ok = false;
        {
            // The inner scope destroys the engine before timing pauses, so its teardown is part of
            // the measured time; ok lives outside to survive it.
            XArchiveUpload engine(&store);
            engine.setMaxConcurrentUploads(int(state.range(0)));
            QEventLoop loop;
            QObject::connect(&engine, &XArchiveUpload::uploadCompleted, &loop, [&] {
                ok = true;
                loop.quit();
            });
            QObject::connect(
                &engine, &XArchiveUpload::uploadFailed, &loop, [&](int err, const QString &reason) {
                    std::fprintf(stderr, "upload failed: %d %s\n", err, qPrintable(reason));
                    loop.quit();
                });
            // The result signal has to arrive while exec() runs, since a quit() before it is lost.
            engine.startUpload(fixture->archive);
            loop.exec();
        }
        state.PauseTiming();
        // VmHWM is the high-water mark of the resident memory, hence the reset before each
        // iteration.
        peakKiB = qMax(peakKiB, statusKiB("VmHWM"));
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    report(state, peakKiB);
}

// Each file gets its own upload object and event loop, and the next one starts only after the
// previous has completed.
void uploadLoop(benchmark::State &state)
{
    qint64 peakKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture->server.resetPeakActiveRequests();
        resetPeak();
        state.ResumeTiming();
        const QMap<QString, XArchive::Asset *> &assets = fixture->archive->assets();
        for (const XArchive::Asset *asset : assets) {
            XFileUpload upload;
            QEventLoop loop;
            bool ok = false;
            QObject::connect(&upload, &XFileUpload::uploadCompleted, &loop, [&] {
                ok = true;
                loop.quit();
            });
            QObject::connect(&upload, &XFileUpload::uploadFailed, &loop, [&] { loop.quit(); });
            upload.startUpload(fixture->archive->resolveLocalFile(asset->path),
                fixture->server.url(QStringLiteral("/up/") + asset->path), true);
            loop.exec();
            if (!ok) {
                state.SkipWithError("upload failed");
                return;
            }
        }
        state.PauseTiming();
        peakKiB = qMax(peakKiB, statusKiB("VmHWM"));
        state.ResumeTiming();
    }
    report(state, peakKiB);
}

} // namespace

// Wall time is used because the uploads mostly wait for the delayed answers, which costs hardly
// any CPU time. The argument is the upload limit and also part of the name main() looks up.
BENCHMARK(archiveUpload)
    ->Arg(8)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(uploadLoop)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Fixture f;
    fixture = &f;
    f.policy = std::make_unique<XPolicy>(QStringLiteral("bench"));
    for (int i = 0; i < Files; ++i) {
        const QString id = QStringLiteral("asset%1.bin").arg(i);
        if (!writeFile(f.dir.filePath(id), FileSize, quint32(i + 1)))
            return 1;
        TestServer::Response slow = TestServer::text("ok");
        // One after another, 48 answers take at least 4.8 s; six at a time need 8 rounds, or 0.8
        // s.
        slow.delayMs = 100;
        f.server.setResponse(QStringLiteral("/up/") + id, slow);
    }
    f.archive = QSharedPointer<XArchive>::create(f.policy.get(), QDir(f.dir.path()));
    // Must follow the writing of the files, as the scan is what puts them into the archive.
    f.archive->scan(true);
    if (!f.server.start())
        return 1;
    makeNetworkAccessible();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto eight = reporter.find(QStringLiteral("archiveUpload/8"));
    const auto one = reporter.find(QStringLiteral("archiveUpload/1"));
    const auto loop = reporter.find(QStringLiteral("uploadLoop"));
    // Guards the division below when there is no time for this case.
    if (eight.time > 0) {
        std::printf("uploadLoop %.0f ms / archiveUpload/8 %.0f ms = %.2f (goal >= 4); "
                    "archiveUpload/1 %.0f ms; peak server concurrency %.0f\n",
            loop.time, eight.time, loop.time / eight.time, one.time,
            eight.counter("peak_server_concurrency"));
    }
    benchmark::Shutdown();
    return 0;
}
