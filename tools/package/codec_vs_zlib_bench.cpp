// The entry codec beside zlib (deflate at levels 6 and 9, inflate) and
// liblhasa's decoder of the same streams, on one firmware-like corpus: a
// program image followed by option and script text. Two cases of 1 MiB, one
// byte repeated and random bytes, show that the match finder's cost per byte
// stays flat whatever the input. The ratio counter is compressed / original.
#include <benchmark/benchmark.h>
#include <lha_decoder.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/testing/bench_compare.h"
#include "tools/package/codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Built on the first call and kept for the program's life, so the corpus benchmarks share the same
// bytes and the reference stays valid. The image part is this very executable, so ratios can shift
// from one build to the next.
const Bytes& Corpus() {
    static const Bytes corpus = [] {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only ever shrinks: an executable under 768 KiB goes in whole and the corpus is smaller
        // by the difference.
        bytes.resize(std::min<size_t>(bytes.size(), 768 * 1024));
        std::string text;
        // The size is tested before each record, so the text ends on a whole record and may run
        // slightly past 256 KiB. The different moduli keep records alike but not equal: i = 253
        // gives group 13, value 361 (9361 % 1000) and opt1.
        for (int i = 0; text.size() < 256 * 1024; ++i) {
            char line[160];
            snprintf(line, sizeof line,
                     "[GROUP_%d]\nkey_%d = %d\nroute = 10.%d.%d.0/24 via 192.168.77.%d\n"
                     "if [ -f /etc/morvane/talvor/opt%d ]; then start %d; fi\n",
                     i % 40, i, i * 37 % 1000, i % 250, i / 250 % 250, i % 200, i % 9, i);
            text += line;
        }
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    }();
    return corpus;
}

Bytes OneByte() { return Bytes(1 << 20, 0x5A); }

Bytes Random() {
    // The fixed seed gives the same bytes on every run, so results can be compared.
    std::mt19937 random(11);
    Bytes bytes(1 << 20);
    for (auto& b : bytes) b = uint8_t(random());
    return bytes;
}

// Our stream of data (a copy when it does not shrink).
Bytes OurStream(const Bytes& data) {
    // As large as the input is enough, because Compress falls back to a plain copy when the data
    // does not shrink.
    Bytes packed(data.size());
    Morvane::CodecInit();
    Morvane::CodecBegin();
    int size = Morvane::Compress(data.data(), packed.data(), int32_t(data.size()));
    // The run is closed before returning, since callers such as BM_OursDecompress open their own
    // and only one may be open at a time.
    Morvane::CodecEnd();
    packed.resize(size > 0 ? size_t(size) : data.size());
    return packed;
}

// Init, Begin and End stay outside the loop, so only Compress is timed.
void OursCompress(benchmark::State& state, const Bytes& data) {
    Bytes packed(data.size());
    Morvane::CodecInit();
    Morvane::CodecBegin();
    int size = 0;
    for (auto _ : state) {
        size = Morvane::Compress(data.data(), packed.data(), int32_t(data.size()));
        benchmark::DoNotOptimize(packed.data());
    }
    Morvane::CodecEnd();
    // Incompressible input yields a negative code, not a size. Counting the copy's full length
    // makes the ratio 1 instead of -16 / 1048576 for the random case.
    if (size == Morvane::kCodecIncompressible) size = int(data.size());
    state.counters["ratio"] = double(size) / double(data.size());
    // Throughput counts original bytes, here and in the decompression benchmarks, so the rates
    // compare whatever the packed size.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void ZlibCompress(benchmark::State& state, const Bytes& data, int level) {
    Bytes packed(compressBound(uLong(data.size())));
    uLongf size = 0;
    for (auto _ : state) {
        // compress2 takes the buffer's capacity in size and leaves the compressed length there.
        // Without this reset, a second pass would be offered only the room that the first one
        // used.
        size = uLongf(packed.size());
        compress2(packed.data(), &size, data.data(), uLong(data.size()), level);
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["ratio"] = double(size) / double(data.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_OursCompress(benchmark::State& state) { OursCompress(state, Corpus()); }
void BM_Zlib6Compress(benchmark::State& state) { ZlibCompress(state, Corpus(), 6); }
void BM_Zlib9Compress(benchmark::State& state) { ZlibCompress(state, Corpus(), 9); }
// The temporary input is built before the timed loop starts and lives until OursCompress returns.
void BM_OursOneByte(benchmark::State& state) { OursCompress(state, OneByte()); }
void BM_Zlib6OneByte(benchmark::State& state) { ZlibCompress(state, OneByte(), 6); }
void BM_OursRandom(benchmark::State& state) { OursCompress(state, Random()); }
void BM_Zlib6Random(benchmark::State& state) { ZlibCompress(state, Random(), 6); }

void BM_OursDecompress(benchmark::State& state) {
    const Bytes& data = Corpus();
    Bytes packed = OurStream(data);
    Bytes out(data.size());
    Morvane::CodecInit();
    Morvane::CodecBegin();
    for (auto _ : state) {
        Morvane::Decompress(packed.data(), out.data(), int32_t(out.size()), int32_t(packed.size()));
        benchmark::DoNotOptimize(out.data());
    }
    Morvane::CodecEnd();
    // Compares the last pass only, after timing. The buffer starts as zeros, so a decode that
    // failed from the start shows up here too.
    if (out != data) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_ZlibDecompress(benchmark::State& state) {
    const Bytes& data = Corpus();
    Bytes packed(compressBound(uLong(data.size())));
    uLongf packed_size = uLongf(packed.size());
    // The inflate benchmark reads a level 9 stream, packed once before timing.
    compress2(packed.data(), &packed_size, data.data(), uLong(data.size()), 9);
    Bytes out(data.size());
    for (auto _ : state) {
        // Also capacity in, length out, so it is set again for each pass.
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, packed.data(), packed_size);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != data) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// A read position in a packed stream. It borrows the bytes, which must outlive the decoder reading
// them.
struct Source {
    const Bytes* bytes;
    size_t at;
};

// The decoder's input callback. It copies at most what is left: with 10 bytes remaining and 32
// asked for, it returns 10, then 0 for the end of input.
size_t ReadSource(void* buffer, size_t length, void* data) {
    auto* source = static_cast<Source*>(data);
    size_t n = std::min(length, source->bytes->size() - source->at);
    memcpy(buffer, source->bytes->data() + source->at, n);
    source->at += n;
    return n;
}

void BM_LhasaDecompress(benchmark::State& state) {
    const Bytes& data = Corpus();
    Bytes packed = OurStream(data);
    Bytes out(data.size());
    char method[] = "-lh4-";
    LHADecoderType* type = lha_decoder_for_name(method);
    for (auto _ : state) {
        // Reading uses up both the source and the decoder, so each pass makes new ones, and their
        // setup and release are part of the measured time.
        Source source = {&packed, 0};
        LHADecoder* decoder = lha_decoder_new(type, ReadSource, &source, data.size());
        size_t at = 0;
        // One read may return fewer bytes than asked for, so reads repeat until the output is
        // full. A zero return ends the loop, and the comparison below then reports the shortfall.
        while (at < out.size()) {
            size_t n = lha_decoder_read(decoder, out.data() + at, out.size() - at);
            if (n == 0) break;
            at += n;
        }
        lha_decoder_free(decoder);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != data) state.SkipWithError("liblhasa's output differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// In each name, the part before the slash is the codec and the part after it the workload, so
// rivals on the same input share the second part.
BENCHMARK(BM_OursCompress)->Name("ours/compress_corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib6Compress)->Name("zlib6/compress_corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib9Compress)->Name("zlib9/compress_corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDecompress)->Name("ours/decompress_corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecompress)->Name("zlib/decompress_corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LhasaDecompress)->Name("lhasa/decompress_corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursOneByte)->Name("ours/compress_one_byte_1MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib6OneByte)->Name("zlib6/compress_one_byte_1MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursRandom)->Name("ours/compress_random_1MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib6Random)->Name("zlib6/compress_random_1MiB")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return Morvane::Testing::RunComparison(argc, argv); }
