// UDP/RTP header compression on the shared voice streams (G.711 and G.729
// RTP at 20 ms, with and without UDP checksums, and small plain datagrams):
// one packet compressed by a manager in header-compression mode (copied
// into a buffer, PushDown, handed to the layer below), and one compressed
// packet rebuilt by the far manager (copied in, PushUp, handed to the layer
// above), beside a memcpy of the same packet into a buffer. The streams run
// in cycles of 1024 packets, so a full header leaves every 17 packets and
// at each cycle's start. Counters on the compress runs: hdr_before and
// hdr_after, the IPv4, UDP and RTP header bytes per packet as the host sent
// them and on the satellite (from the IP position, full headers included),
// and ratio, after over before.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "accel/udp/udp_session_mgr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/options.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "foundation/testing/voice_streams.h"

namespace {

using Morvane::UdpSessionMgr;
using Morvane::Testing::VoicePacket;
using Morvane::Testing::VoiceStream;
using Morvane::Testing::VoiceStreams;

constexpr uint32_t kCycle = 1024;
// G.711 at 20 ms is 200 bytes on the LAN, above the default limit of 180.
constexpr const char kOptions[] = "[UDP]\npassthru=0\nmax_hdr_comp_packet_size=1500\n";

// The neighbour that takes each buffer and keeps it for the next packet.
class Keeper : public Protocol {
  public:
    Keeper() : Protocol("bench") {}
    ~Keeper() override {
        if (m_kept != nullptr) MssgBuf::Release(m_kept, "bench");
    }
    bool PushDown(MssgBuf* buffer) override { return Keep(buffer); }
    bool PushUp(MssgBuf* buffer) override { return Keep(buffer); }
    bool Keep(MssgBuf* buffer) {
        if (m_kept != nullptr) MssgBuf::Release(m_kept, "bench");
        m_kept = buffer;
        ++m_count;
        return true;
    }
    // The kept buffer (or a new one) for the next packet.
    MssgBuf* Take() {
        MssgBuf* buffer = m_kept != nullptr ? m_kept : MssgBuf::Allocate("bench", 128);
        m_kept = nullptr;
        return buffer;
    }
    MssgBuf* m_kept = nullptr;
    uint64_t m_count = 0;
};

void Fill(MssgBuf* buffer, const std::vector<uint8_t>& bytes) {
    buffer->m_headroom = MssgBuf::kNormalHeadroom;
    buffer->m_length = 0;
    (void)buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data());
}

std::vector<std::vector<uint8_t>> Packets(const VoiceStream& s) {
    std::vector<std::vector<uint8_t>> packets;
    for (uint32_t i = 0; i < kCycle; ++i) packets.push_back(VoicePacket(s, i));
    return packets;
}

void Configure(UdpSessionMgr& mgr) {
    Options options;
    options.Parse(kOptions, false);
    mgr.Reload(&options);
}

// One cycle through a manager: what it sent, in order.
std::vector<std::vector<uint8_t>> Compressed(const VoiceStream& s) {
    UdpSessionMgr mgr;
    Configure(mgr);
    std::vector<std::vector<uint8_t>> sent;
    class Recorder : public Protocol {
      public:
        explicit Recorder(std::vector<std::vector<uint8_t>>* out) : Protocol("rec"), m_out(out) {}
        bool PushDown(MssgBuf* b) override {
            m_out->emplace_back(b->Data(), b->Data() + b->m_length);
            MssgBuf::Release(b, "bench");
            return true;
        }
        std::vector<std::vector<uint8_t>>* m_out;
    } recorder(&sent);
    mgr.SetLower(&recorder);
    for (const auto& packet : Packets(s)) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
        Fill(buffer, packet);
        if (!mgr.PushDown(buffer)) MssgBuf::Release(buffer, "bench");
    }
    return sent;
}

void OursCompress(benchmark::State& state, VoiceStream s) {
    const auto packets = Packets(s);
    UdpSessionMgr mgr;
    Configure(mgr);
    Keeper below;
    mgr.SetLower(&below);
    uint32_t i = 0;
    for (auto _ : state) {
        MssgBuf* buffer = below.Take();
        Fill(buffer, packets[i]);
        if (!mgr.PushDown(buffer)) MssgBuf::Release(buffer, "bench");
        i = (i + 1) % kCycle;
    }
    const auto sent = Compressed(s);
    double after = 0;
    for (const auto& p : sent) after += static_cast<double>(p.size() - 4 - s.payload_bytes);
    after /= static_cast<double>(sent.size());
    state.counters["hdr_before"] = Morvane::Testing::VoiceHeaderBytes(s);
    state.counters["hdr_after"] = after;
    state.counters["ratio"] = after / Morvane::Testing::VoiceHeaderBytes(s);
    if (sent.size() != kCycle) state.SkipWithError("packets lost");
}

void OursRebuild(benchmark::State& state, VoiceStream s) {
    const auto sent = Compressed(s);
    const auto packets = Packets(s);
    UdpSessionMgr mgr;
    Configure(mgr);
    Keeper above;
    mgr.SetUpper(&above);
    uint32_t i = 0;
    bool exact = true;
    for (auto _ : state) {
        MssgBuf* buffer = above.Take();
        Fill(buffer, sent[i]);
        buffer->m_sat_mac_id = 7;
        if (!mgr.PushUp(buffer)) MssgBuf::Release(buffer, "bench");
        if (i < 40 && above.m_kept != nullptr) {
            exact = exact && above.m_kept->m_length == packets[i].size() &&
                    std::memcmp(above.m_kept->Data(), packets[i].data(), packets[i].size()) == 0;
        }
        i = (i + 1) % kCycle;
    }
    if (!exact) state.SkipWithError("not rebuilt as sent");
}

void CopyOf(benchmark::State& state, const std::vector<std::vector<uint8_t>>& packets) {
    MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
    uint32_t i = 0;
    for (auto _ : state) {
        Fill(buffer, packets[i]);
        benchmark::DoNotOptimize(buffer->Data());
        benchmark::ClobberMemory();
        i = (i + 1) % kCycle;
    }
    MssgBuf::Release(buffer, "bench");
}

void CopyCompress(benchmark::State& state, VoiceStream s) {
    CopyOf(state, Packets(s));
    state.counters["hdr_before"] = Morvane::Testing::VoiceHeaderBytes(s);
    state.counters["hdr_after"] = Morvane::Testing::VoiceHeaderBytes(s);
    state.counters["ratio"] = 1;
}

void CopyRebuild(benchmark::State& state, VoiceStream s) { CopyOf(state, Compressed(s)); }

void Register() {
    using Fn = void (*)(benchmark::State&, VoiceStream);
    const struct {
        const char* side;
        const char* what;
        Fn fn;
    } sides[] = {
        {"ours", "Compress", OursCompress},
        {"memcpy", "Compress", CopyCompress},
        {"ours", "Rebuild", OursRebuild},
        {"memcpy", "Rebuild", CopyRebuild},
    };
    for (const VoiceStream& s : VoiceStreams()) {
        for (const auto& side : sides) {
            const std::string name = std::string(side.side) + "/" + side.what + "/" + s.name;
            benchmark::RegisterBenchmark(name.c_str(), side.fn, s)->MinTime(0.05)->Repetitions(3);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Morvane::Testing::SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
