// MD5 and CRC-32 of a 256 MiB file through XS::md5OfFile and XS::crc32OfFile next to the same
// digests computed with OpenSSL and zlib directly. The direct code reads with read(2) in the same
// 8 KiB chunks, so the ratio shows what the helpers' own layers (QFile, the digest wrappers)
// cost. Prints the ratios of the fastest repetitions at the end; 1.00 means no overhead.

#include "benchratio.h"
#include "xs.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The cast comes before the shift, so the product 268,435,456 is computed in 64 bits. It is a
// whole number of the 1 MiB blocks makeFile writes, exactly 256 of them; a size that is not would
// make the file longer than the figure setBytes reports.
constexpr qint64 FileSize = qint64(256) << 20;
constexpr size_t Chunk = 8192;

// Benchmark functions receive only the State, so the path reaches them through this global. main
// sets it before the digests are compared and the benchmarks run.
QString g_path;

// Writes one pseudo-random block over and over until FileSize is reached. The fixed seed gives the
// same content in every run. False means the file could not be opened or a block was not written
// in full.
bool makeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator generator(7);
    // fillRange counts 32-bit words, not bytes: 1,048,576 / 4 = 262,144 words cover the whole
    // uninitialized block.
    generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    for (qint64 written = 0; written < FileSize; written += block.size()) {
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

QByteArray opensslMd5(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return {};
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    char buffer[Chunk];
    ssize_t got;
    // A read may return less than a full chunk, so the count it returned, not Chunk, goes into the
    // digest.
    while ((got = ::read(fd, buffer, Chunk)) > 0)
        EVP_DigestUpdate(context, buffer, size_t(got));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    ::close(fd);
    // The buffer has room for the largest digest; length says how much of it is used. For MD5 that
    // is 16 bytes, hence 32 lowercase hex digits, the form main compares with the result of
    // XS::md5OfFile.
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

quint32 zlibCrc32(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return 0;
    // With a null buffer zlib returns the start value of the checksum. Each later call takes the
    // previous result, so the chunks add up to the CRC of the whole file.
    uLong crc = ::crc32(0, nullptr, 0);
    char buffer[Chunk];
    ssize_t got;
    while ((got = ::read(fd, buffer, Chunk)) > 0)
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(buffer), uInt(got));
    ::close(fd);
    // uLong may be 64 bits wide, but the CRC fills only the low 32, so the cast loses nothing.
    return quint32(crc);
}

void setBytes(benchmark::State &state)
{
    // Every iteration digests the whole file once, so iterations times FileSize is the total
    // behind the reported throughput.
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void helperMd5OfFile(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(XS::md5OfFile(g_path));
    setBytes(state);
}

void directOpensslMd5(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(opensslMd5(g_path));
    setBytes(state);
}

void helperCrc32OfFile(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(XS::crc32OfFile(g_path));
    setBytes(state);
}

void directZlibCrc32(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(zlibCrc32(g_path));
    setBytes(state);
}

} // namespace

// Helper and direct runs follow each other; each is repeated and the fastest repetition counts.
BENCHMARK(helperMd5OfFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5);
BENCHMARK(directOpensslMd5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5);
BENCHMARK(helperCrc32OfFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5);
BENCHMARK(directZlibCrc32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    // The folder and the file in it are removed when this object goes out of scope, so it has to
    // outlive the benchmark runs.
    QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("digest-256MiB.bin"));
    if (!dir.isValid() || !makeFile(g_path)) {
        std::fprintf(stderr, "cannot write the 256 MiB file under %s\n", qPrintable(dir.path()));
        return 1;
    }
    // Same answers, or the timings mean nothing.
    if (XS::md5OfFile(g_path) != opensslMd5(g_path)
        || XS::crc32OfFile(g_path) != zlibCrc32(g_path)) {
        std::fprintf(stderr, "helper and direct digests differ\n");
        return 1;
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // find matches by prefix because the registered name also carries options such as the
    // repetitions. No function name here is the start of another, so each lookup is unambiguous.
    const double md5Helper = reporter.find(QStringLiteral("helperMd5OfFile")).time;
    const double md5Direct = reporter.find(QStringLiteral("directOpensslMd5")).time;
    const double crcHelper = reporter.find(QStringLiteral("helperCrc32OfFile")).time;
    const double crcDirect = reporter.find(QStringLiteral("directZlibCrc32")).time;
    // A benchmark left out by a command-line filter has no figures and find returns a time of 0;
    // its pair then prints no ratio instead of dividing by zero. As an example, 660 ms against 600
    // ms prints 1.10.
    if (md5Helper > 0 && md5Direct > 0) {
        std::printf("md5OfFile: XS %.1f ms, OpenSSL %.1f ms, ratio %.2f\n", md5Helper, md5Direct,
            md5Helper / md5Direct);
    }
    if (crcHelper > 0 && crcDirect > 0) {
        std::printf("crc32OfFile: XS %.1f ms, zlib %.1f ms, ratio %.2f\n", crcHelper, crcDirect,
            crcHelper / crcDirect);
    }
    benchmark::Shutdown();
    return 0;
}
