#pragma once

// A console reporter that also keeps the figures of every run, so that a benchmark's main() can
// print its ratios at the end.

#include <QMap>
#include <QString>

#include <benchmark/benchmark.h>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Figures
    {
        // Real time per iteration, in the benchmark's unit.
        double time = 0;
        std::map<std::string, double> counters;

        // A counter of the run ("items_per_second", "bytes_per_second", user counters), or 0.
        double counter(const char *name) const
        {
            const auto it = counters.find(name);
            return it != counters.end() ? it->second : 0.0;
        }
    };

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // Of repetitions, the fastest counts: the one least disturbed by other work.
            const QString name = QString::fromStdString(run.benchmark_name());
            const double time = run.GetAdjustedRealTime();
            if (figures.contains(name) && figures.value(name).time <= time)
                continue;
            Figures &f = figures[name];
            f.time = time;
            f.counters.clear();
            for (const auto &[counter, value] : run.counters)
                f.counters[counter] = double(value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The figures of the first run, in name order, whose full name starts with `prefix`.
    Figures find(const QString &prefix) const
    {
        for (auto it = figures.begin(); it != figures.end(); ++it) {
            if (it.key().startsWith(prefix))
                return it.value();
        }
        return {};
    }

    // By full name: function/args/options, e.g. "load/1/1000/repeats:5/real_time".
    QMap<QString, Figures> figures;
};
