// The shared voice streams (foundation/testing/voice_streams.h) in Ethernet
// frames through a pseudowire pair, beside a memcpy of the same bytes: what
// a packet costs and how many header bytes it leaves with, in each of the
// pseudowire's formats. Formats: whole (format-0 data, compression 0),
// connection (a one-byte id in place of the Ethernet header, compression 1),
// rohc (the header compressor with every profile: Ethernet, IP, UDP, RTP,
// ESP, GTP) and rohc_ip (the default profile tree: Ethernet and IP only).
//
// Compress: a frame copied into a buffer and pushed down the initiator's
// layer, which hands the packet to a layer below that keeps it for the next
// round. Rebuild: a packet the initiator sent copied into a buffer and
// pushed up the responder's layer to a layer above that keeps it. The
// streams run in cycles of 1024 packets, after one frame that sets the flow
// up. Counters on the compress runs: hdr_before, the Ethernet, IPv4, UDP
// and RTP header bytes of a frame; hdr_after, the packet's bytes beside the
// payload on the satellite, the two-byte pseudowire header included, over a
// cycle; ratio, after over before.
//
// Loss (rohc only): 30000 packets of a stream through a link that drops 1 %
// or 5 % of them at random (a fixed seed), with no feedback. Counters:
// rebuilt, the share of all packets sent that arrived exactly as sent;
// of_crossed, the same share of those the link carried; wrong, packets that
// came up but not as sent.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/options.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "foundation/testing/voice_streams.h"
#include "pwe/pseudowire.h"
#include "pwe/spwp.h"
#include "pwe/testing/spwp_bench_pair.h"

namespace {

using namespace Morvane;
using Testing::VoiceStream;
using Testing::VoiceStreams;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCycle = 1024;
constexpr uint32_t kLossPackets = 30000;

#define MRV_ALL_PROFILES                                               \
    "rohc_profiles_l2=123\nrohc_profiles_l3=123\nrohc_options_l2=51\n" \
    "rohc_options_l3=51\n"

struct Format {
    const char* name;
    const char* remote;
    const char* hub;
};
const Format kFormats[] = {
    {"whole", "[SPWP]\ncompression=0\n[SVN_10]\n", ""},
    {"connection", "[SVN_10]\n", ""},
    {"rohc", "[SPWP]\ncompression=2\n" MRV_ALL_PROFILES "[SVN_10]\n", "[SPWP]\n" MRV_ALL_PROFILES},
    {"rohc_ip", "[SPWP]\ncompression=2\n[SVN_10]\n", ""},
};

// Packet i of the stream in an Ethernet frame in place of the stack's prefix.
Bytes FrameOf(const VoiceStream& s, uint32_t i) {
    static const uint8_t kHeader[14] = {0x00, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x02,
                                        0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x00};
    const Bytes packet = Testing::VoicePacket(s, i);
    Bytes frame(sizeof kHeader + packet.size() - 4);
    std::memcpy(frame.data(), kHeader, sizeof kHeader);
    std::memcpy(frame.data() + sizeof kHeader, packet.data() + 4, packet.size() - 4);
    return frame;
}
uint32_t HeaderBytes(const VoiceStream& s) { return 14 + Testing::VoiceHeaderBytes(s); }

void Fill(MssgBuf* buffer, const Bytes& bytes) {
    buffer->m_headroom = MssgBuf::kNormalHeadroom;
    buffer->m_length = 0;
    (void)buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data());
    buffer->m_vlan_word = 10;
}

// The satellite path below the initiator. While the pseudowire is set up it
// holds what goes down, so that no answer comes back inside the sender's own
// call; then it keeps the last packet, records every packet, or hands each
// on to the responder, losing some.
class Hop : public Protocol {
  public:
    enum Mode { kHold, kKeep, kRecord, kLossy };
    Hop() : Protocol(Morvane::string("hop")) {}
    ~Hop() override {
        for (MssgBuf* buffer : m_held) MssgBuf::Release(buffer, "hop");
        if (m_kept != nullptr) MssgBuf::Release(m_kept, "hop");
    }
    bool PushDown(MssgBuf* buffer) override {
        switch (m_mode) {
            case kHold:
                m_held.push_back(buffer);
                return true;
            case kKeep:
                if (m_kept != nullptr) MssgBuf::Release(m_kept, "hop");
                m_kept = buffer;
                return true;
            case kRecord:
                m_recorded.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
                MssgBuf::Release(buffer, "hop");
                return true;
            case kLossy:
                break;
        }
        // xorshift32 from a fixed seed: the same losses on every run.
        m_random ^= m_random << 13, m_random ^= m_random >> 17, m_random ^= m_random << 5;
        if (m_random % 10000u < m_loss_per_10000) {
            ++m_lost;
            MssgBuf::Release(buffer, "hop");
            return true;
        }
        if (!m_far->PushUp(buffer)) MssgBuf::Release(buffer, "hop");
        return true;
    }
    bool CanPushDown(MssgBuf*) override { return true; }
    int Deliver() {
        std::vector<MssgBuf*> held;
        held.swap(m_held);
        for (MssgBuf* buffer : held)
            if (m_far == nullptr || !m_far->PushUp(buffer)) MssgBuf::Release(buffer, "hop");
        return static_cast<int>(held.size());
    }
    // The kept buffer (or a new one) for the next frame.
    MssgBuf* Take() {
        MssgBuf* buffer = m_kept != nullptr ? m_kept : MssgBuf::Allocate("bench", 128);
        m_kept = nullptr;
        return buffer;
    }

    SPWP* m_far = nullptr;
    Mode m_mode = kHold;
    std::vector<MssgBuf*> m_held;
    MssgBuf* m_kept = nullptr;
    std::vector<Bytes> m_recorded;
    uint32_t m_loss_per_10000 = 0;
    uint32_t m_random = 0x2545F491u;
    uint64_t m_lost = 0;
};

// Above the responder: keeps the last frame, and compares each with the one
// it should be when told.
class Upper : public Protocol {
  public:
    Upper() : Protocol(Morvane::string("upper")) {}
    ~Upper() override {
        if (m_kept != nullptr) MssgBuf::Release(m_kept, "bench");
    }
    bool PushUp(MssgBuf* buffer) override {
        ++m_count;
        if (m_expected != nullptr) {
            const bool same =
                buffer->m_length == m_expected->size() &&
                std::memcmp(buffer->Data(), m_expected->data(), buffer->m_length) == 0;
            ++(same ? m_exact : m_wrong);
        }
        if (m_kept != nullptr) MssgBuf::Release(m_kept, "bench");
        m_kept = buffer;
        return true;
    }
    MssgBuf* Take() {
        MssgBuf* buffer = m_kept != nullptr ? m_kept : MssgBuf::Allocate("bench", 128);
        m_kept = nullptr;
        return buffer;
    }
    MssgBuf* m_kept = nullptr;
    const Bytes* m_expected = nullptr;
    uint64_t m_count = 0;
    uint64_t m_exact = 0;
    uint64_t m_wrong = 0;
};

// An initiator and a responder, the pseudowire established and one frame
// of the stream across, so that a connection or a context stands.
struct Pair : Testing::SpwpBenchPair<Hop, Upper> {
    Pair(const Format& format, const Bytes& first) : SpwpBenchPair(format.remote, format.hub) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
        Fill(buffer, first);
        if (!remote->PushDown(buffer)) MssgBuf::Release(buffer, "bench");
        RunActivities();
        hub_upper.m_count = 0;
    }
};

struct Case {
    VoiceStream stream;
    Format format;
};

std::vector<Bytes> Frames(const VoiceStream& s) {
    std::vector<Bytes> frames;
    for (uint32_t i = 0; i < kCycle; ++i) frames.push_back(FrameOf(s, i));
    return frames;
}

// Frames 1 to kCycle (the last is frame 0 again, as the timed runs wrap) as
// the initiator sent them.
std::vector<Bytes> Sent(const Case& c, const std::vector<Bytes>& frames) {
    Pair pair(c.format, frames[0]);
    pair.to_hub.m_mode = Hop::kRecord;
    for (uint32_t i = 1; i <= kCycle; ++i) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
        Fill(buffer, frames[i % kCycle]);
        if (!pair.remote->PushDown(buffer)) MssgBuf::Release(buffer, "bench");
    }
    return pair.to_hub.m_recorded;
}

void OursCompress(benchmark::State& state, Case c) {
    const auto frames = Frames(c.stream);
    Pair pair(c.format, frames[0]);
    if (!pair.Established()) {
        state.SkipWithError("the pseudowire did not come up");
        return;
    }
    pair.to_hub.m_mode = Hop::kKeep;
    uint32_t i = 1;
    for (auto _ : state) {
        MssgBuf* buffer = pair.to_hub.Take();
        Fill(buffer, frames[i]);
        if (!pair.remote->PushDown(buffer)) MssgBuf::Release(buffer, "bench");
        i = (i + 1) % kCycle;
    }
    const auto sent = Sent(c, frames);
    double after = 0;
    for (const Bytes& p : sent) after += static_cast<double>(p.size() - c.stream.payload_bytes);
    after /= static_cast<double>(sent.size());
    state.counters["hdr_before"] = HeaderBytes(c.stream);
    state.counters["hdr_after"] = after;
    state.counters["ratio"] = after / HeaderBytes(c.stream);
    if (sent.size() != kCycle) state.SkipWithError("packets lost");
}

void OursRebuild(benchmark::State& state, Case c) {
    const auto frames = Frames(c.stream);
    const auto sent = Sent(c, frames);
    Pair pair(c.format, frames[0]);
    if (!pair.Established() || sent.size() != kCycle) {
        state.SkipWithError("the pseudowire did not come up");
        return;
    }
    uint32_t i = 0;
    bool exact = true;
    for (auto _ : state) {
        MssgBuf* buffer = pair.hub_upper.Take();
        Fill(buffer, sent[i]);
        if (!pair.hub->PushUp(buffer)) MssgBuf::Release(buffer, "bench");
        if (i < 40) {
            const Bytes& frame = frames[(i + 1) % kCycle];
            const MssgBuf* up = pair.hub_upper.m_kept;
            exact = exact && up != nullptr && up->m_length == frame.size() &&
                    std::memcmp(up->Data(), frame.data(), frame.size()) == 0;
        }
        i = (i + 1) % kCycle;
    }
    if (!exact || pair.hub_upper.m_count != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("not rebuilt as sent");
}

void CopyOf(benchmark::State& state, const std::vector<Bytes>& packets) {
    MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
    uint32_t i = 0;
    for (auto _ : state) {
        Fill(buffer, packets[i]);
        benchmark::DoNotOptimize(buffer->Data());
        benchmark::ClobberMemory();
        i = (i + 1) % static_cast<uint32_t>(packets.size());
    }
    MssgBuf::Release(buffer, "bench");
}

void CopyCompress(benchmark::State& state, Case c) {
    CopyOf(state, Frames(c.stream));
    state.counters["hdr_before"] = HeaderBytes(c.stream);
    state.counters["hdr_after"] = HeaderBytes(c.stream);
    state.counters["ratio"] = 1;
}

void CopyRebuild(benchmark::State& state, Case c) { CopyOf(state, Sent(c, Frames(c.stream))); }

void OursLoss(benchmark::State& state, Case c, uint32_t loss_per_10000) {
    std::vector<Bytes> frames;
    for (uint32_t i = 0; i < kLossPackets; ++i) frames.push_back(FrameOf(c.stream, i));
    for (auto _ : state) {
        Pair pair(c.format, frames[0]);
        pair.to_hub.m_mode = Hop::kLossy;
        pair.to_hub.m_loss_per_10000 = loss_per_10000;
        for (uint32_t i = 1; i < kLossPackets; ++i) {
            pair.hub_upper.m_expected = &frames[i];
            MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
            Fill(buffer, frames[i]);
            if (!pair.remote->PushDown(buffer)) MssgBuf::Release(buffer, "bench");
        }
        const double sent = kLossPackets - 1;
        const double crossed = sent - static_cast<double>(pair.to_hub.m_lost);
        state.counters["lost"] = static_cast<double>(pair.to_hub.m_lost) / sent;
        state.counters["rebuilt"] = static_cast<double>(pair.hub_upper.m_exact) / sent;
        state.counters["of_crossed"] = static_cast<double>(pair.hub_upper.m_exact) / crossed;
        state.counters["wrong"] = static_cast<double>(pair.hub_upper.m_wrong);
    }
}

void Register() {
    using Fn = void (*)(benchmark::State&, Case);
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
        for (const Format& format : kFormats) {
            for (const auto& side : sides) {
                const std::string name =
                    std::string(side.side) + "/" + side.what + "/" + format.name + "/" + s.name;
                benchmark::RegisterBenchmark(name.c_str(), side.fn, Case{s, format})
                    ->MinTime(0.05)
                    ->Repetitions(3);
            }
        }
    }
    for (const VoiceStream& s : VoiceStreams()) {
        for (const Format& format : {kFormats[2], kFormats[3]}) {
            for (const uint32_t loss : {100u, 500u}) {
                const std::string name = std::string("ours/Loss") + std::to_string(loss / 100) +
                                         "/" + format.name + "/" + s.name;
                benchmark::RegisterBenchmark(name.c_str(), OursLoss, Case{s, format}, loss)
                    ->Iterations(1);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    Register();
    return Testing::RunComparison(argc, argv);
}
