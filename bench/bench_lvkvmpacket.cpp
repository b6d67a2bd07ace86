// Splitting a large clipboard message into KVM packets and joining it again, next to the least a
// join must do: one copy of the message into a newly allocated buffer.

#include "benchratio.h"
#include "lvkvmpacket.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Decimal megabytes, as in the MB/s printed at the end. The value fits in 32 bits, so the casts to
// quint32 lose nothing.
constexpr qsizetype MessageSize = 50 * 1000 * 1000;

QByteArray message()
{
    QByteArray bytes(MessageSize, Qt::Uninitialized);
    // The array starts uninitialised, so each byte is set here. i * 131 repeats every 256 bytes;
    // the shift adds one more for each 4096, so byte 0 is 0 and byte 4096 is 1, and neighbouring
    // blocks differ.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131 + (i >> 12));
    return bytes;
}

void BM_FragmentReassemble(benchmark::State &state)
{
    const QByteArray data = message();
    // The whole form is made once; each iteration splits it and joins the fragments.
    ClipboardOther record;
    record.kind = ClipboardOther::Whole;
    record.whole.size = quint32(data.size());
    record.whole.buffer = new char[data.size()];
    std::memcpy(record.whole.buffer, data.constData(), data.size());
    auto whole = LvKvmPacketPtr::create(1, LvKvmPacket::ClipboardOtherMessage, 0);
    whole->setRecord(record);
    for (auto _ : state) {
        const QList<LvKvmPacketPtr> fragments = LvKvmPacket::fragment(*whole);
        const LvKvmPacketPtr joined = LvKvmPacket::reassemble(fragments);
        // A null result counts as a failed join and is tested before its size is read. Only the
        // size is compared: comparing 50 MB of content would be timed too.
        if (!joined || joined->wholeSize() != quint32(MessageSize)) {
            state.SkipWithError("join failed");
            break;
        }
        benchmark::DoNotOptimize(joined->wholeBuffer());
    }
    // Gives the bytes_per_second counter that main reads; both benchmarks must set it from the
    // same size for the ratio to hold.
    state.SetBytesProcessed(state.iterations() * MessageSize);
}
BENCHMARK(BM_FragmentReassemble)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

void BM_Memcpy(benchmark::State &state)
{
    const QByteArray data = message();
    for (auto _ : state) {
        // Allocated inside the loop, so that the cost of fresh memory counts here too. new char[]
        // does not clear it: the copy is the only write.
        std::unique_ptr<char[]> copy(new char[data.size()]);
        std::memcpy(copy.get(), data.constData(), data.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * MessageSize);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours
        = reporter.find(QStringLiteral("BM_FragmentReassemble")).counter("bytes_per_second");
    const double base = reporter.find(QStringLiteral("BM_Memcpy")).counter("bytes_per_second");
    std::printf("\nsplit and join of 50 MB: %.0f MB/s; memcpy into a new buffer: %.0f MB/s\n",
        ours / 1e6, base / 1e6);
    // Without a figure for the plain copy there is nothing to divide by. 2000 MB/s against 5000
    // MB/s gives 0.40, above the goal.
    if (base > 0)
        std::printf("ratio %.2f (goal: at least 0.33)\n", ours / base);
    benchmark::Shutdown();
    return 0;
}
