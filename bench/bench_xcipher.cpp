// AES-CBC throughput of XAesCipher (one-shot, and streamed in 16 KiB pushes) next to the same
// work done with raw OpenSSL EVP calls, and seal write/read of a 64 MiB file next to raw EVP with
// plain file I/O. Prints the ratios at the end.

#include "benchratio.h"
#include "xaescipher.h"
#include "xsealreader.h"
#include "xsealwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <utility>

namespace {

// Measures each cipher and seal operation beside a counterpart written directly against OpenSSL,
// with equal data and chunk sizes. Inputs come from a fixed byte pattern and are prepared before
// the timed loops; the cipher pairs also share key() and iv(). The two sides are tied together
// only by benchmark name: main() swaps the prefix of a result's name to find its raw partner and
// divides the two byte rates. Renaming a function or changing the arguments of one side alone
// therefore loses the ratio.
constexpr qsizetype OneShotSize = 1024 * 1024;
// A 1 MiB input makes 64 pushes of this size.
constexpr int PushSize = 16 * 1024;
constexpr qsizetype SealSize = 64 * 1024 * 1024;
// SealSize must stay a multiple of this: the write loops pass a full IoChunk each time and would
// otherwise read past the end of the content. Now it is 1024 chunks exactly.
constexpr int IoChunk = 64 * 1024;

// The pattern is the same in every run. The shifted term keeps it from repeating every 256 bytes:
// byte 0 is 0, while byte 256 is 2, as 256 * 131 has a zero low byte and 256 >> 7 is 2.
QByteArray testBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131) ^ (i >> 7));
    return bytes;
}

// 32 bytes are enough for both key sizes; for AES-128, EVP reads only the first 16.
const QByteArray &key()
{
    static const QByteArray bytes = testBytes(32);
    return bytes;
}

// 16 bytes, the AES block size, which CBC needs for its IV.
const QByteArray &iv()
{
    static const QByteArray bytes = QByteArray(16, '\x5a');
    return bytes;
}

XAesCipher::Type typeOf(const benchmark::State &state)
{
    return state.range(0) == 128 ? XAesCipher::Aes128 : XAesCipher::Aes256;
}

// Must choose the same key size as typeOf(), or the two sides would do different work.
const EVP_CIPHER *evpOf(const benchmark::State &state)
{
    return state.range(0) == 128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
}

// The caller owns the context and must free it. Padding stays at the EVP default, which is on, so
// encryption adds 1 to 16 bytes at the end.
EVP_CIPHER_CTX *newEvpContext(const EVP_CIPHER *cipher, bool encrypt)
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(context, cipher, nullptr,
        reinterpret_cast<const unsigned char *>(key().constData()),
        reinterpret_cast<const unsigned char *>(iv().constData()), encrypt);
    return context;
}

// Input for a run: plain text to encipher, or ciphertext to decipher.
QByteArray inputFor(bool encrypt, XAesCipher::Type type, qsizetype size)
{
    const QByteArray plain = testBytes(size);
    // The raw benchmarks decipher this ciphertext too, so both sides get identical input.
    return encrypt ? plain : XAesCipher(key(), iv(), type).encrypt(plain);
}

void aesOneShot(benchmark::State &state)
{
    const bool encrypt = state.range(1);
    const auto cipher = XAesCipherPtr::create(key(), iv(), typeOf(state));
    const QByteArray input = inputFor(encrypt, typeOf(state), OneShotSize);
    for (auto _ : state) {
        QByteArray output = encrypt ? cipher->encrypt(input) : cipher->decrypt(input);
        benchmark::DoNotOptimize(output.data());
    }
    // When deciphering, this counts ciphertext bytes; the raw partner counts the same input, so
    // the ratio is not affected.
    state.SetBytesProcessed(state.iterations() * input.size());
}

void evpOneShot(benchmark::State &state)
{
    const bool encrypt = state.range(1);
    const QByteArray input = inputFor(encrypt, typeOf(state), OneShotSize);
    // Room for the padding block: 1 MiB is a whole number of blocks, so encryption adds a full 16
    // bytes and yields 1,048,592.
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    for (auto _ : state) {
        // Made anew in each round, since a finalized context must be initialised again before it
        // takes more data. The key setup is thus part of the time.
        EVP_CIPHER_CTX *context = newEvpContext(evpOf(state), encrypt);
        int n = 0;
        int last = 0;
        EVP_CipherUpdate(context, out, &n,
            reinterpret_cast<const unsigned char *>(input.constData()), int(input.size()));
        // Appends behind the n bytes already written; writing at out would overwrite the start of
        // the result.
        EVP_CipherFinal_ex(context, out + n, &last);
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

void aesStreamed(benchmark::State &state)
{
    const bool encrypt = state.range(1);
    const auto cipher = XAesCipherPtr::create(key(), iv(), typeOf(state));
    const QByteArray input = inputFor(encrypt, typeOf(state), OneShotSize);
    for (auto _ : state) {
        const auto session
            = encrypt ? cipher->createEncryptSession() : cipher->createDecryptSession();
        for (qsizetype offset = 0; offset < input.size(); offset += PushSize) {
            // The last push is cut to what remains, for instance the 16 bytes that padding adds to
            // a ciphertext.
            session->pushData(
                input.constData() + offset, int(qMin<qsizetype>(PushSize, input.size() - offset)));
            QByteArray output = session->takeOutput();
            benchmark::DoNotOptimize(output.data());
        }
        session->finalize();
        // The output is taken once more, for whatever finalize() has added.
        QByteArray output = session->takeOutput();
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

void evpStreamed(benchmark::State &state)
{
    const bool encrypt = state.range(1);
    const QByteArray input = inputFor(encrypt, typeOf(state), OneShotSize);
    // Holds one push only and is overwritten by the next, as nobody keeps the streamed output.
    QByteArray output(PushSize + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    for (auto _ : state) {
        EVP_CIPHER_CTX *context = newEvpContext(evpOf(state), encrypt);
        int n = 0;
        for (qsizetype offset = 0; offset < input.size(); offset += PushSize) {
            EVP_CipherUpdate(context, out, &n,
                reinterpret_cast<const unsigned char *>(input.constData() + offset),
                int(qMin<qsizetype>(PushSize, input.size() - offset)));
            benchmark::DoNotOptimize(out);
        }
        EVP_CipherFinal_ex(context, out, &n);
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

// Created on first use and shared by the four file benchmarks; the folder is deleted when the
// static is destroyed at exit.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The 64 MiB are built once, on the first call, which each user makes outside its timed loop.
const QByteArray &sealContent()
{
    static const QByteArray bytes = testBytes(SealSize);
    return bytes;
}

const QString Token = QStringLiteral("bench token");

void sealWrite(benchmark::State &state)
{
    const QString path = workDir().filePath(QStringLiteral("bench.seal"));
    const QByteArray &content = sealContent();
    for (auto _ : state) {
        XSealWriter writer(path, Token);
        for (qsizetype offset = 0; offset < content.size(); offset += IoChunk)
            writer.write(content.constData() + offset, IoChunk);
        writer.close();
        // Checked after close(), so that an error in finishing the file counts as well.
        if (!writer.isValid())
            state.SkipWithError("seal write failed");
    }
    state.SetBytesProcessed(state.iterations() * content.size());
}

void evpFileWrite(benchmark::State &state)
{
    const QString path = workDir().filePath(QStringLiteral("bench.raw"));
    const QByteArray &content = sealContent();
    QByteArray output(IoChunk + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    for (auto _ : state) {
        // QSaveFile writes to a temporary file that replaces the target only in commit(), so this
        // cost is part of every round.
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        EVP_CIPHER_CTX *context = newEvpContext(EVP_aes_256_cbc(), true);
        int n = 0;
        for (qsizetype offset = 0; offset < content.size(); offset += IoChunk) {
            EVP_EncryptUpdate(context, out, &n,
                reinterpret_cast<const unsigned char *>(content.constData() + offset), IoChunk);
            file.write(output.constData(), n);
        }
        // Adds a full padding block, so the file is 64 MiB + 16 bytes long.
        EVP_EncryptFinal_ex(context, out, &n);
        file.write(output.constData(), n);
        EVP_CIPHER_CTX_free(context);
        file.commit();
    }
    state.SetBytesProcessed(state.iterations() * content.size());
}

void sealRead(benchmark::State &state)
{
    const QString path = workDir().filePath(QStringLiteral("bench-read.seal"));
    {
        // The scope ends the writer before the first reader opens the file.
        XSealWriter writer(path, Token);
        writer.write(sealContent());
        writer.close();
    }
    QByteArray buffer(IoChunk, Qt::Uninitialized);
    for (auto _ : state) {
        XSealReader reader(path, Token);
        qint64 total = 0;
        for (qint64 n; (n = reader.read(buffer.data(), IoChunk)) > 0;)
            total += n;
        // The loop above ends on end of data and on an error alike; the total and hasError() tell
        // the two apart.
        if (total != SealSize || reader.hasError())
            state.SkipWithError("seal read failed");
    }
    state.SetBytesProcessed(state.iterations() * SealSize);
}

void evpFileRead(benchmark::State &state)
{
    const QString path = workDir().filePath(QStringLiteral("bench-read.raw"));
    {
        // Written in 64 KiB pieces, as the seal writer writes its files.
        const QByteArray sealed
            = XAesCipher(key(), iv(), XAesCipher::Aes256).encrypt(sealContent());
        // QFile buffers its writes; leaving the scope closes the file, so that the timed reads
        // find all of it.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        for (qsizetype offset = 0; offset < sealed.size(); offset += IoChunk)
            file.write(sealed.mid(offset, IoChunk));
    }
    QByteArray input(IoChunk, Qt::Uninitialized);
    // Deciphering may release a block held back from the previous call, so one update can write
    // more than it was given.
    QByteArray output(IoChunk + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        EVP_CIPHER_CTX *context = newEvpContext(EVP_aes_256_cbc(), false);
        int n = 0;
        for (qint64 got; (got = file.read(input.data(), IoChunk)) > 0;) {
            EVP_DecryptUpdate(context, out, &n,
                reinterpret_cast<const unsigned char *>(input.constData()), int(got));
            benchmark::DoNotOptimize(out);
        }
        // Succeeds only if the padding at the end is valid, which catches a truncated file or a
        // wrong key in nearly all cases.
        if (EVP_DecryptFinal_ex(context, out, &n) != 1)
            state.SkipWithError("raw read failed");
        EVP_CIPHER_CTX_free(context);
    }
    // Counts plain bytes without the padding, as sealRead() does.
    state.SetBytesProcessed(state.iterations() * SealSize);
}

} // namespace

// Four cases each, with names such as aesOneShot/bits:128/encrypt:1. Arguments and their names
// become part of the benchmark name, so both sides of a pair need the same ones.
BENCHMARK(aesOneShot)->ArgsProduct({{128, 256}, {1, 0}})->ArgNames({"bits", "encrypt"});
BENCHMARK(evpOneShot)->ArgsProduct({{128, 256}, {1, 0}})->ArgNames({"bits", "encrypt"});
BENCHMARK(aesStreamed)->ArgsProduct({{128, 256}, {1, 0}})->ArgNames({"bits", "encrypt"});
BENCHMARK(evpStreamed)->ArgsProduct({{128, 256}, {1, 0}})->ArgNames({"bits", "encrypt"});
// Without UseRealTime() the byte rates are per CPU second, so time spent waiting for the disk does
// not count.
BENCHMARK(sealWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(evpFileWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(sealRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(evpFileRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nratio to raw EVP (goal: cipher >= 0.90, seal >= 0.80)\n");
    // Prefix of the measured name and its raw replacement; "aes" covers both the one-shot and the
    // streamed cases.
    const std::pair<QLatin1String, QLatin1String> pairs[]
        = {{QLatin1String("aes"), QLatin1String("evp")},
            {QLatin1String("sealWrite"), QLatin1String("evpFileWrite")},
            {QLatin1String("sealRead"), QLatin1String("evpFileRead")}};
    const auto &f = reporter.figures;
    for (auto it = f.begin(); it != f.end(); ++it) {
        const double bytes = it.value().counter("bytes_per_second");
        for (const auto &[ours, raw] : pairs) {
            if (bytes <= 0 || !it.key().startsWith(ours))
                continue;
            // Keeps all behind the prefix: aesStreamed/bits:256/encrypt:0 becomes
            // evpStreamed/bits:256/encrypt:0.
            const QString rawName = raw + it.key().mid(ours.size());
            // value() returns a default entry if the partner did not run; the check below then
            // skips the line and also guards the division.
            const double rawBytes = f.value(rawName).counter("bytes_per_second");
            if (rawBytes > 0) {
                std::printf("%-44s %7.0f MB/s, raw %7.0f MB/s, ratio %.2f\n", qPrintable(it.key()),
                    bytes / 1e6, rawBytes / 1e6, bytes / rawBytes);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
