// What a library costs a start that does not use it: the time to map, relocate and initialise it
// (dlopen with RTLD_NOW, as the dynamic linker binds the program's libraries at start) and the
// resident memory it adds, in a fresh child that has Qt Quick loaded already, as every start of
// the program has. Median of 5 children per library; the table at the end is the one the
// start-up figures are read with (bench_startup).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Cost
{
    double ms = -1;
    long kib = 0;
};

struct Library
{
    const char *name;
    const char *why;
};

// Qt Quick and what it brings: loaded by every start, so not counted.
constexpr const char *Base = "libQt6Quick.so.6";

const Library libraries[] = {
    {"libQt6WebEngineQuick.so.6", "web engine (login page)"},
    {"libQt6Multimedia.so.6", "Qt Multimedia (audio outputs)"},
    {"libwnck-3.so.0", "libwnck with GTK 3 (active application)"},
    {"libpulse.so.0", "PulseAudio client (volume)"},
    {"libcolord.so.2", "colord client (colour profiles)"},
    {"libQt6DBus.so.6", "Qt D-Bus (desktop services)"},
};

long residentKib()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(status);
    return kib;
}

double nowMs()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

// One child: the base, then the library, timed and measured.
Cost measureOnce(const char *library)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Cost cost;
        if (dlopen(Base, RTLD_NOW | RTLD_GLOBAL)) {
            const long before = residentKib();
            const double start = nowMs();
            if (dlopen(library, RTLD_NOW | RTLD_GLOBAL)) {
                cost.ms = nowMs() - start;
                cost.kib = residentKib() - before;
            }
        }
        const ssize_t written = write(fds[1], &cost, sizeof cost);
        _exit(written == sizeof cost ? 0 : 1);
    }
    close(fds[1]);
    Cost cost;
    if (pid < 0 || read(fds[0], &cost, sizeof cost) != sizeof cost)
        cost = {};
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return cost;
}

template <typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

struct Row
{
    const Library *library;
    double ms;
    long kib;
};

std::vector<Row> rows;

void load(benchmark::State &state, const Library *library)
{
    std::vector<double> times;
    std::vector<long> sizes;
    for (auto _ : state) {
        const Cost cost = measureOnce(library->name);
        if (cost.ms < 0) {
            state.SkipWithError("the library does not load");
            return;
        }
        state.SetIterationTime(cost.ms / 1000.0);
        times.push_back(cost.ms);
        sizes.push_back(cost.kib);
    }
    const Row row{library, median(times), median(sizes)};
    state.counters["median_ms"] = row.ms;
    state.counters["rss_kib"] = double(row.kib);
    rows.push_back(row);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Library &library : libraries) {
        benchmark::RegisterBenchmark(library.name, load, &library)
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n| library | what for | load time, median of 5 (ms) | resident memory added "
                "(MiB) |\n|---|---|---|---|\n");
    for (const Row &row : rows) {
        std::printf("| %s | %s | %.1f | %.1f |\n", row.library->name, row.library->why, row.ms,
            double(row.kib) / 1024.0);
    }
    benchmark::Shutdown();
    return 0;
}
