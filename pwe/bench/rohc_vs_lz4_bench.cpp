// The header-compression engine per frame, beside what a frame costs anyway
// and beside the payload compressors a user would otherwise pick.
//
// Header cases (Eth: an untagged unicast IPv4 frame; Vlan: the same with an
// 802.1ad and an 802.1Q tag), in an established flow: Compress copies the
// frame into a buffer and compresses it (a refresh IR now and then, as the
// flow would send); Decompress copies a compressed packet of the flow into a
// buffer and rebuilds the frame. The peer is a memcpy of the frame into a
// buffer. The counter hdr_bytes is the packet's length less the payload's,
// per frame.
//
// Payload cases (Payload/<n>: a frame of n bytes whose payload is log-like
// text), with LZ4 payloads on and the flow's probing done: Compress and
// Decompress as above, the payload crossing as LZ4. Peers on the same
// payload: LZ4_compress_default and LZ4_decompress_safe, and zlib's compress2
// (level 1) and uncompress. The counter ratio is the payload's compressed
// length over its length.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "pwe/rohc/compressor.h"
#include "pwe/rohc/decompressor.h"
#include "pwe/rohc/ethernet_profile.h"
#include "pwe/rohc/spwp_adapter.h"

namespace {

using Buf = l2_rohc::SpwpBufAdapter;
using Channel = l2_rohc::point_to_point_channel_t;
using Bytes = std::vector<uint8_t>;
using l2_rohc::RohcOption;
using Morvane::Testing::RunComparison;

// Values are looked up by the option's numeric value, so the ten initialisers must stay in the
// order of the RohcOption enumerators; moving one silently gives its number to another option.
struct Options : l2_rohc::RohcOptionSource {
    int32_t GetRohcOption(RohcOption option) const override {
        return values[static_cast<int>(option)];
    }
    int32_t values[l2_rohc::kRohcOptionCount] = {4, 5000, 5000, 5000, 10, 3, 2, 1, 1, 0};
};

// The result is 14 bytes untagged and 22 tagged: twelve of addresses, the optional two tags of
// four bytes each (VLAN ids 100 and 10), then the EtherType. The first byte is even, which is what
// makes the destination unicast.
Bytes Header(bool tagged) {
    Bytes h = {0x00, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    if (tagged) h.insert(h.end(), {0x88, 0xA8, 0x00, 0x64, 0x81, 0x00, 0x00, 0x0A});
    h.insert(h.end(), {0x08, 0x00});
    return h;
}

// Text of the kind a LAN carries a lot of, repeating but not one pattern.
Bytes LogText(size_t n) {
    static const char* const kWords[] = {"GET ",     "/index.html ", "HTTP/1.1 ",  "200 ",
                                         "Host: ",   "modem.local ", "status=ok ", "rx=1234 ",
                                         "tx=5678 ", "snr=11.5 ",    "\r\n"};
    // The seed is fixed, so each call with the same n gives the same bytes and runs can be
    // compared. A longer text begins with the shorter one.
    Bytes out;
    uint32_t x = 12345;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        // The index comes from the upper bits because the low bits of such a generator repeat with
        // a short period. The first step gives x = 3554416254, x >> 16 = 54236, and 54236 % 11 =
        // 6, so the text starts with "status=ok ".
        const char* word = kWords[(x >> 16) % (sizeof kWords / sizeof kWords[0])];
        out.insert(out.end(), word, word + std::strlen(word));
    }
    // The loop stops at or past n, so the last word may be cut short here.
    out.resize(n);
    return out;
}

// One flow between a compressor and a decompressor, established.
struct Flow {
    // The channel keeps a pointer to `options`, which is declared before it and therefore already
    // exists. The LZ4 choice is written before either engine is built, so both start with it.
    Flow(const Bytes& frame_bytes, bool lz4) : frame(frame_bytes), channel{&options} {
        options.values[static_cast<int>(RohcOption::kAllowPayloadCompression)] = lz4 ? 1 : 0;
        compressor = std::make_unique<rohc::Compressor<Buf, Channel>>(&channel);
        compressor->load_root_profile(new rohc::Profile_Ethernet<Buf, Channel>());
        decompressor = std::make_unique<rohc::Decompressor<Buf, Channel>>(&channel);
        decompressor->_load_root_profile(&far_root);
        buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
        // Past the IRs and, with LZ4, the probing.
        for (int i = 0; i < 300; ++i) ok = Across() && ok;
    }
    ~Flow() { MssgBuf::Release(buffer, "bench"); }

    // The engines work in place and may move the start of the data, so headroom and length are put
    // back before each copy. Without that a new frame would land behind the previous one. Append's
    // result is dropped, so the bytes must fit one buffer.
    void Load(const Bytes& bytes) {
        buffer->m_headroom = MssgBuf::kNormalHeadroom;
        buffer->m_length = 0;
        static_cast<void>(buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data()));
    }
    bool Compress() {
        Load(frame);
        Buf packet(buffer);
        if (!compressor->compress(packet, &channel, flags)) return false;
        // This copy out is part of the timed call as well. After the first rounds the vector's
        // capacity is reused, so it normally costs no allocation.
        compressed.assign(packet.data(), packet.data() + packet.length());
        return true;
    }
    bool Decompress() {
        Load(compressed);
        Buf packet(buffer);
        // Success means the decompressor accepted the packet and the length is the original one;
        // the bytes themselves are not compared.
        return decompressor->decompress(packet, flags) && packet.length() == frame.size();
    }
    bool Across() { return Compress() && Decompress(); }

    Bytes frame;
    Options options;
    Channel channel;
    // Flow owns this profile by value and the decompressor gets only its address. Declared earlier
    // than `decompressor`, it is destroyed later, so the pointer holds to the end.
    rohc::Profile_Ethernet<Buf, Channel> far_root;
    std::unique_ptr<rohc::Compressor<Buf, Channel>> compressor;
    std::unique_ptr<rohc::Decompressor<Buf, Channel>> decompressor;
    MssgBuf* buffer = nullptr;
    Bytes compressed;
    // Side information that Compress leaves for Decompress. It belongs to the packet now in
    // `compressed`, so the two must be kept together.
    uint32_t flags = 0;
    bool ok = true;
};

// The payload is the same 100 bytes in both cases, giving frames of 114 and 122 bytes, so the
// results differ by the header alone.
Bytes HeaderFrame(bool tagged) {
    Bytes frame = Header(tagged);
    const Bytes body = LogText(100);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes PayloadFrame(size_t n) {
    Bytes frame = Header(false);
    // n counts the header too, so 512 leaves 498 bytes of text and 1514 leaves 1500. An n below 14
    // would wrap around to a huge size.
    const Bytes body = LogText(n - frame.size());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// `header`: the frame's Ethernet header length.
void OursCompress(benchmark::State& state, const Bytes& frame, size_t header, bool lz4) {
    // Building the flow runs its 300 warm-up rounds here, outside the timed loop.
    Flow flow(frame, lz4);
    if (!flow.ok) {
        state.SkipWithError("the flow did not establish");
        return;
    }
    int64_t sent = 0;
    for (auto _ : state) {
        if (!flow.Compress()) {
            state.SkipWithError("refused");
            break;
        }
        sent += static_cast<int64_t>(flow.compressed.size());
    }
    // An average over the iterations, so the occasional larger refresh packet is spread over the
    // run.
    const double per_frame = static_cast<double>(sent) / static_cast<double>(state.iterations());
    if (lz4) {
        // The numerator is the whole packet, its header bytes included: a 200-byte packet for a
        // 512-byte frame counts as 200 / 498, about 0.40.
        state.counters["ratio"] = per_frame / static_cast<double>(frame.size() - header);
    } else {
        // With a 100-byte payload, an average packet of 103 bytes is reported as 3.
        state.counters["hdr_bytes"] = per_frame - static_cast<double>(frame.size() - header);
    }
}

void OursDecompress(benchmark::State& state, const Bytes& frame, bool lz4) {
    Flow flow(frame, lz4);
    // The order matters: the extra Compress produces the packet to be timed and sets `flags`, and
    // only then is bit 0 looked at. If an LZ4 run finds the bit clear, it is skipped rather than
    // timed on the wrong kind of packet.
    if (!flow.ok || !flow.Compress() || (lz4 && (flow.flags & 1) == 0)) {
        state.SkipWithError("the flow did not establish");
        return;
    }
    for (auto _ : state) {
        // The same packet is decoded in each iteration, with no Compress between, so only the
        // receiving side is measured.
        if (!flow.Decompress()) {
            state.SkipWithError("not rebuilt");
            break;
        }
    }
}

void Memcpy(benchmark::State& state, const Bytes& frame) {
    MssgBuf* buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
    for (auto _ : state) {
        std::memcpy(buffer->Data(), frame.data(), frame.size());
        // These two calls make the compiler treat the copied bytes as used; otherwise it could
        // drop the memcpy.
        benchmark::DoNotOptimize(buffer->Data());
        benchmark::ClobberMemory();
    }
    MssgBuf::Release(buffer, "bench");
}

void Lz4Compress(benchmark::State& state, const Bytes& payload) {
    // Sized for the worst case, so compression cannot fail for want of room even if the text did
    // not shrink.
    std::vector<char> out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(payload.size()))));
    int n = 0;
    for (auto _ : state) {
        n = LZ4_compress_default(reinterpret_cast<const char*>(payload.data()), out.data(),
                                 static_cast<int>(payload.size()), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(payload.size());
}

void Lz4Decompress(benchmark::State& state, const Bytes& payload) {
    std::vector<char> packed(
        static_cast<size_t>(LZ4_compressBound(static_cast<int>(payload.size()))));
    const int n =
        LZ4_compress_default(reinterpret_cast<const char*>(payload.data()), packed.data(),
                             static_cast<int>(payload.size()), static_cast<int>(packed.size()));
    // Must hold the largest payload registered below, which is 1500 bytes.
    std::vector<char> out(2048);
    for (auto _ : state) {
        const int m =
            LZ4_decompress_safe(packed.data(), out.data(), n, static_cast<int>(out.size()));
        benchmark::DoNotOptimize(m);
    }
}

void ZlibCompress(benchmark::State& state, const Bytes& payload) {
    std::vector<Bytef> out(compressBound(static_cast<uLong>(payload.size())));
    uLongf n = 0;
    for (auto _ : state) {
        // compress2 reads n as the room available and overwrites it with the length produced.
        // Without this reset the second pass would be offered only the first pass's compressed
        // size.
        n = static_cast<uLongf>(out.size());
        compress2(out.data(), &n, payload.data(), static_cast<uLong>(payload.size()), 1);
        benchmark::DoNotOptimize(n);
    }
    state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(payload.size());
}

void ZlibDecompress(benchmark::State& state, const Bytes& payload) {
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(payload.size())));
    uLongf n = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &n, payload.data(), static_cast<uLong>(payload.size()), 1);
    std::vector<Bytef> out(2048);
    for (auto _ : state) {
        // As with compress2, the length is both input and output, so it starts afresh from the
        // full capacity each time.
        uLongf m = static_cast<uLongf>(out.size());
        uncompress(out.data(), &m, packed.data(), n);
        benchmark::DoNotOptimize(m);
    }
}

void Register() {
    std::vector<benchmark::internal::Benchmark*> all;
    // The lambdas capture frames and payloads by value because they run from RunComparison, long
    // after these locals are gone. Each "ours/" name has at least one peer with the same
    // remainder, so keep the parts after the first slash identical.
    for (const bool tagged : {false, true}) {
        const Bytes frame = HeaderFrame(tagged);
        const std::string name = tagged ? "Vlan" : "Eth";
        const size_t header = Header(tagged).size();
        all.push_back(benchmark::RegisterBenchmark(
            ("ours/Compress" + name).c_str(),
            [frame, header](benchmark::State& s) { OursCompress(s, frame, header, false); }));
        all.push_back(
            benchmark::RegisterBenchmark(("memcpy/Compress" + name).c_str(),
                                         [frame](benchmark::State& s) { Memcpy(s, frame); }));
        all.push_back(benchmark::RegisterBenchmark(
            ("ours/Decompress" + name).c_str(),
            [frame](benchmark::State& s) { OursDecompress(s, frame, false); }));
        all.push_back(
            benchmark::RegisterBenchmark(("memcpy/Decompress" + name).c_str(),
                                         [frame](benchmark::State& s) { Memcpy(s, frame); }));
    }
    for (const size_t n : {size_t{512}, size_t{1514}}) {
        const Bytes frame = PayloadFrame(n);
        // 14 is the untagged header's length. It has to agree with the 14 passed to OursCompress,
        // or the ratios would be taken over different payloads.
        const Bytes payload(frame.begin() + 14, frame.end());
        const std::string size = std::to_string(n);
        all.push_back(benchmark::RegisterBenchmark(
            ("ours/PayloadCompress/" + size).c_str(),
            [frame](benchmark::State& s) { OursCompress(s, frame, 14, true); }));
        all.push_back(benchmark::RegisterBenchmark(
            ("lz4/PayloadCompress/" + size).c_str(),
            [payload](benchmark::State& s) { Lz4Compress(s, payload); }));
        all.push_back(benchmark::RegisterBenchmark(
            ("zlib/PayloadCompress/" + size).c_str(),
            [payload](benchmark::State& s) { ZlibCompress(s, payload); }));
        all.push_back(benchmark::RegisterBenchmark(
            ("ours/PayloadDecompress/" + size).c_str(),
            [frame](benchmark::State& s) { OursDecompress(s, frame, true); }));
        all.push_back(benchmark::RegisterBenchmark(
            ("lz4/PayloadDecompress/" + size).c_str(),
            [payload](benchmark::State& s) { Lz4Decompress(s, payload); }));
        all.push_back(benchmark::RegisterBenchmark(
            ("zlib/PayloadDecompress/" + size).c_str(),
            [payload](benchmark::State& s) { ZlibDecompress(s, payload); }));
    }
    for (auto* b : all) b->MinTime(0.1)->Repetitions(3);
}

}  // namespace

int main(int argc, char** argv) {
    Morvane::Testing::SilenceTraces();
    Register();
    return RunComparison(argc, argv);
}
