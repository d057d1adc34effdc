// What trunk compression earns: runs of 60 held segments of 100 bytes (text,
// binary, random) through the spoofer's compression pass, which gathers them,
// deflates (or merges) and spreads the result over peer-MSS pieces, beside
// zlib's compress2 at levels 1 to 6 on the same 6000 bytes gathered from the
// same segments. Each run reports saved_per_cpu_s, the bytes saved for each
// second of CPU time, and ratio, the bytes out over the bytes in.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "accel/testing/spoof_link.h"
#include "foundation/core/byte_order.h"
#include "foundation/testing/bench_compare.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

constexpr uint32_t kSegments = 60;
constexpr uint32_t kPayload = 100;
const char* const kKinds[] = {"text", "binary", "random"};

Bytes Run(int kind) {
    Bytes bytes(kSegments * kPayload);
    uint32_t x = 2463534242u;
    const char* words = "ls -l /var/log\r\ncd /etc\r\ncat modem.conf | grep link\r\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        if (kind == 0)
            bytes[i] = static_cast<uint8_t>(words[(i + (x & 1)) % std::strlen(words)]);
        else if (kind == 1)
            bytes[i] = (i % 8) < 5 ? 0 : static_cast<uint8_t>(x & 0x1f);
        else
            bytes[i] = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

void OursTrunk(benchmark::State& state, int kind) {
    Link link("[SPOOF]\nspoof_passthru=0\nspoof_cpu_monitor_on=0\n");
    if (!link.Open(65535, 65535)) {
        state.SkipWithError("the connection did not open");
        return;
    }
    SpoofMgr& spoof = link.pair.Remote();
    SpoofSession* session = link.Terminal();
    const Bytes run = Run(kind);
    std::vector<Bytes> wires;
    for (uint32_t i = 0; i < kSegments; ++i) {
        const Bytes payload(run.begin() + i * kPayload, run.begin() + (i + 1) * kPayload);
        wires.push_back(link.Client(1001, 70001, kAck, payload).Wire());
    }
    uint64_t saved = 0;
    uint64_t out = 0;
    uint32_t seq = 1001;
    for (auto _ : state) {
        MssgBuf* last = nullptr;
        for (uint32_t i = 0; i < kSegments; ++i) {
            last = BufferOf(wires[i], 128, "bench");
            StoreBe32(last->Data() + 28, seq + i * kPayload);
            session->m_oos.PushBack(last);
        }
        session->m_oos_Nr = seq;
        session->m_compress_start = seq;
        session->m_compress_start_buffer = session->m_oos.First();
        seq += kSegments * kPayload;
        session->SetNr(seq);
        spoof.OosCompress(GetTickMs(), session, last, last->Data() + 24);
        uint32_t bytes = 0;
        while (MssgBuf* b = session->m_oos.First()) {
            bytes += b->m_length - 44;
            MssgBuf::Release(session->m_oos.Remove(b), "bench");
        }
        saved += kSegments * kPayload - bytes;
        out += bytes;
        session->m_oos_Nr = seq;
    }
    if (session->m_rst_needed) state.SkipWithError("the session was reset");
    state.counters["saved_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(saved), benchmark::Counter::kIsRate);
    state.counters["ratio"] =
        static_cast<double>(out) / (static_cast<double>(state.iterations()) * kSegments * kPayload);
}

void ZlibLevel(benchmark::State& state, int kind, int level) {
    const Bytes run = Run(kind);
    std::vector<Bytes> payloads;
    for (uint32_t i = 0; i < kSegments; ++i)
        payloads.emplace_back(run.begin() + i * kPayload, run.begin() + (i + 1) * kPayload);
    Bytes in(run.size());
    Bytes z(compressBound(run.size()));
    uint64_t saved = 0;
    uLongf produced = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kSegments; ++i)
            std::memcpy(in.data() + i * kPayload, payloads[i].data(), kPayload);
        produced = z.size();
        compress2(z.data(), &produced, in.data(), in.size(), level);
        benchmark::DoNotOptimize(z.data());
        // An output no shorter than its input would be sent as it was.
        if (produced < in.size()) saved += in.size() - produced;
    }
    state.counters["saved_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(saved), benchmark::Counter::kIsRate);
    state.counters["ratio"] =
        static_cast<double>(produced < in.size() ? produced : in.size()) / in.size();
}

void Register() {
    for (int kind = 0; kind < 3; ++kind) {
        const std::string run = std::string("/TrunkOf60x100/") + kKinds[kind];
        benchmark::RegisterBenchmark(("ours" + run).c_str(), OursTrunk, kind)
            ->MinTime(0.1)
            ->Repetitions(3);
        for (int level = 1; level <= 6; ++level)
            benchmark::RegisterBenchmark(("zlib" + std::to_string(level) + run).c_str(), ZlibLevel,
                                         kind, level)
                ->MinTime(0.1)
                ->Repetitions(3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
