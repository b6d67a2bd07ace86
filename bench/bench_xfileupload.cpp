// The end of an upload while its server floods the answer (header lines, or 1-byte chunks,
// without end: Qt's HTTP thread reads them without turning its event loop), deleted or started
// again, next to the same end while the server holds its answer. Figures per end: the caller's
// wait in the end ("end_ms"), and the time until the upload started again, or another started
// beside it, has completed (the iteration's time). Qt waits up to 5 s for a held HTTP thread as its
// manager goes: an end near that waits for the flood.

#include "nginxfixture.h"
#include "testserver.h"
#include "xfileupload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

using namespace NginxFixture;

namespace {

// The answers of the first argument.
const QString Answers[] = {
    QStringLiteral("/held"),
    QStringLiteral("/header-lines"),
    QStringLiteral("/chunks"),
};

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    TestServer flooding;
    TestServer server;
};
Fixture *fixture = nullptr;

// Arguments: the answer (Answers), and whether the upload is started again (1) or deleted (0).
void endDuringAnswer(benchmark::State &state)
{
    const QString answer = Answers[state.range(0)];
    const bool restart = state.range(1) != 0;
    const QUrl put = fixture->server.url(QStringLiteral("/put"));
    double endMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto upload = std::make_unique<XFileUpload>();
        const int before = fixture->flooding.requestCount();
        upload->startUpload(fixture->path, fixture->flooding.url(answer));
        while (fixture->flooding.requestCount() == before)
            QThread::msleep(1);
        XFileUpload other;
        // The uploads after the end: the one beside it, and the one started again. The end of the
        // flooded one ("upload aborted") is no failure.
        QEventLoop loop;
        int left = restart ? 2 : 1;
        bool ok = true;
        const auto ended = [&](bool success) {
            ok = ok && success;
            if (--left == 0)
                loop.quit();
        };
        QObject::connect(&other, &XFileUpload::uploadCompleted, &loop, [&] { ended(true); });
        QObject::connect(&other, &XFileUpload::uploadFailed, &loop, [&] { ended(false); });
        if (restart) {
            QObject::connect(
                upload.get(), &XFileUpload::uploadCompleted, &loop, [&] { ended(true); });
            QObject::connect(upload.get(), &XFileUpload::uploadFailed, &loop, [&](int err) {
                if (err != XFileUpload::ErrorAborted)
                    ended(false);
            });
        }
        state.ResumeTiming();

        QElapsedTimer end;
        end.start();
        other.startUpload(fixture->path, put);
        if (restart)
            upload->startUpload(fixture->path, put);
        else
            upload.reset();
        endMs += double(end.nsecsElapsed()) / 1e6;
        loop.exec();
        if (!ok) {
            state.SkipWithError("an upload after the end failed");
            return;
        }
    }
    state.counters["end_ms"] = benchmark::Counter(endMs, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(endDuringAnswer)
    ->ArgNames({"answer", "restart"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Fixture f;
    fixture = &f;
    f.path = f.dir.filePath(QStringLiteral("payload.txt"));
    if (!writeFile(f.path, 1024))
        return 1;
    f.flooding.setResponse(Answers[0], TestServer::stalled());
    f.flooding.setResponse(Answers[1], TestServer::headerFlood());
    f.flooding.setResponse(Answers[2], TestServer::chunkFlood("text/plain"));
    f.server.setResponse(QStringLiteral("/put"), TestServer::text("stored"));
    if (!f.flooding.start() || !f.server.start())
        return 1;
    makeNetworkAccessible();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
