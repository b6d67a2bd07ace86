// Load and save of a settings file with 1,000 and 10,000 keys, in the sealed format "xsettings"
// next to QSettings' INI format with the same keys and values, both through QSettings. Load is a
// new QSettings on a file with a new time stamp, and all its keys; save is one changed value and
// a sync, which writes the whole file. Prints the sealed-to-INI
// ratio of the fastest repetitions at the end; the goal is at most 1.5.

#include "benchratio.h"
#include "xkeymaterial.h"
#include "xs.h"
#include "xsettingsformat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QTemporaryDir *g_dir = nullptr;

QSettings::Format formatOf(int sealed)
{
    return sealed ? XSettingsFormat::format() : QSettings::IniFormat;
}

// The keys an installation with many monitors and modules holds: grouped, mixed value types.
QString pathFor(int sealed, int keys)
{
    const QString path
        = g_dir->filePath(QStringLiteral("settings-%1.%2")
                              .arg(keys)
                              .arg(sealed ? QStringLiteral("xsettings") : QStringLiteral("ini")));
    if (QFile::exists(path))
        return path;
    QSettings settings(path, formatOf(sealed));
    for (int i = 0; i < keys; ++i) {
        const QString key
            = QStringLiteral("Monitor%1/module%2/key%3").arg(i % 8).arg(i % 50).arg(i);
        switch (i % 4) {
        case 0:
            settings.setValue(key, i);
            break;
        case 1:
            settings.setValue(key, QStringLiteral("value text %1").arg(i));
            break;
        case 2:
            settings.setValue(key, i % 3 == 0);
            break;
        default:
            settings.setValue(key, i * 0.25);
            break;
        }
    }
    settings.sync();
    return path;
}

void load(benchmark::State &state)
{
    const int sealed = int(state.range(0));
    const QString path = pathFor(sealed, int(state.range(1)));
    QFile file(path);
    QDateTime modified = QDateTime::currentDateTime();
    for (auto _ : state) {
        // A new time stamp makes QSettings read the file again instead of taking its cache.
        state.PauseTiming();
        modified = modified.addSecs(1);
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(modified, QFileDevice::FileModificationTime)) {
            state.SkipWithError("cannot touch the file");
            break;
        }
        file.close();
        state.ResumeTiming();
        QSettings settings(path, formatOf(sealed));
        // INI sections are parsed on first use: every key is asked for.
        benchmark::DoNotOptimize(settings.allKeys());
    }
    state.SetLabel(sealed ? "xsettings" : "ini");
}

void save(benchmark::State &state)
{
    const int sealed = int(state.range(0));
    QSettings settings(pathFor(sealed, int(state.range(1))), formatOf(sealed));
    int value = 0;
    for (auto _ : state) {
        settings.setValue(QStringLiteral("Monitor0/module0/key0"), ++value);
        settings.sync();
    }
    if (settings.status() != QSettings::NoError)
        state.SkipWithError("settings were not written");
    state.SetLabel(sealed ? "xsettings" : "ini");
}

} // namespace

// Sealed and INI runs of one size follow each other; the fastest of five repetitions counts.
BENCHMARK(load)
    ->ArgsProduct({{1, 0}, {1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK(save)
    ->ArgsProduct({{1, 0}, {1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The program registers the key of the stored secrets before the settings are first read.
    XS::setSecurityCode(XS::Core,
        QString::fromUtf8(reinterpret_cast<const char *>(XKeyMaterial::coreKey),
            qsizetype(sizeof(XKeyMaterial::coreKey))));
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    g_dir = &dir;
    // Same content, or the timings mean nothing.
    for (const int keys : {1000, 10000}) {
        const QSettings sealed(pathFor(1, keys), XSettingsFormat::format());
        const QSettings ini(pathFor(0, keys), QSettings::IniFormat);
        if (sealed.status() != QSettings::NoError || sealed.allKeys().size() != keys
            || sealed.allKeys() != ini.allKeys()) {
            std::fprintf(stderr, "sealed and INI files differ for %d keys\n", keys);
            return 1;
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const char *operation : {"load", "save"}) {
        for (const int keys : {1000, 10000}) {
            const double sealed
                = reporter.find(QStringLiteral("%1/1/%2/").arg(QLatin1String(operation)).arg(keys))
                      .time;
            const double ini
                = reporter.find(QStringLiteral("%1/0/%2/").arg(QLatin1String(operation)).arg(keys))
                      .time;
            if (sealed > 0 && ini > 0) {
                std::printf("%s %5d keys: xsettings %.2f ms, ini %.2f ms, ratio %.2f\n", operation,
                    keys, sealed, ini, sealed / ini);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
