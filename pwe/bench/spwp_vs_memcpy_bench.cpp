// One LAN frame down through an initiator's pseudowire layer and up through a
// responder's, beside a memcpy of the frame: what carrying a frame across the
// pseudowire costs over copying it once. Ours includes the pooled copy of the
// frame that enters (a Clone), the room check, the SVN look-up, the state's
// encoding, the hand-over to the far layer (as the satellite path would),
// its header check and decoding, and an upper layer that releases the frame.
// Whole: the frame travels as format-0 data (compression 0). Connection: it
// goes through an established connection, 14 bytes of Ethernet header
// replaced by a one-byte id, and is rebuilt at the far end. The counter
// bytes_saved is the layer's own, per frame.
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
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/pseudowire.h"
#include "pwe/spwp.h"
#include "pwe/testing/spwp_bench_pair.h"
#include "pwe/testing/spwp_bytes.h"

namespace {

using namespace Morvane;

// The satellite path between the two layers. While the pseudowire is set up it
// holds what goes down, as a real path would, so that no answer comes back
// inside the sender's own call; once direct, it hands each buffer straight up
// at the far end.
class Hop : public Protocol {
  public:
    Hop() : Protocol(Morvane::string("hop")) {}
    ~Hop() override {
        for (MssgBuf* buffer : m_held) MssgBuf::Release(buffer, "hop");
    }
    bool PushDown(MssgBuf* buffer) override {
        if (!m_direct) {
            m_held.push_back(buffer);
        } else if (!m_far->PushUp(buffer)) {
            MssgBuf::Release(buffer, "hop");
        }
        return true;
    }
    bool CanPushDown(MssgBuf*) override { return true; }
    int Deliver() {
        std::vector<MssgBuf*> held;
        held.swap(m_held);
        for (MssgBuf* buffer : held)
            if (!m_far->PushUp(buffer)) MssgBuf::Release(buffer, "hop");
        return static_cast<int>(held.size());
    }
    SPWP* m_far = nullptr;
    bool m_direct = false;
    std::vector<MssgBuf*> m_held;
};

class ReleasingUpper : public Protocol {
  public:
    ReleasingUpper() : Protocol(Morvane::string("upper")) {}
    bool PushUp(MssgBuf* buffer) override {
        ++m_count;
        MssgBuf::Release(buffer, "bench");
        return true;
    }
    int64_t m_count = 0;
};

using Pair = Testing::SpwpBenchPair<Hop, ReleasingUpper>;

Testing::Bytes FrameOf(size_t length) {
    const size_t payload = length - 14 - 20;
    return Testing::Frame(Testing::kMacB, Testing::kMacA, 0x0800,
                          Testing::Ipv4Packet(0x5A, payload));
}

void Ours(benchmark::State& state, const char* options, int other_flows = 0) {
    Pair pair(options, "");
    // Other stations' flows opened first, so that the timed one has the last id.
    for (int i = 0; i < other_flows; ++i) {
        Testing::Bytes frame = FrameOf(64);
        frame[10] = static_cast<uint8_t>(i >> 8);
        frame[11] = static_cast<uint8_t>(i);
        MssgBuf* other = Testing::BufferOf(frame, 64);
        other->m_vlan_word = 10;
        if (!pair.remote->PushDown(other)) MssgBuf::Release(other, "bench");
        pair.RunActivities();
    }
    MssgBuf* arriving = Testing::BufferOf(FrameOf(static_cast<size_t>(state.range(0))), 64);
    arriving->m_vlan_word = 10;
    // The first frame opens the connection (in connection mode).
    MssgBuf* first = MssgBuf::Clone(arriving, "bench");
    if (!pair.remote->PushDown(first)) MssgBuf::Release(first, "bench");
    pair.RunActivities();
    if (!pair.Established()) {
        state.SkipWithError("the pseudowire did not come up");
        MssgBuf::Release(arriving, "bench");
        return;
    }
    pair.hub_upper.m_count = 0;
    pair.to_hub.m_direct = true;
    const int32_t saved_before = pair.remote->Stats().GetInt(SPWP::kBytesSaved);
    for (auto _ : state) {
        MssgBuf* frame = MssgBuf::Clone(arriving, "bench");
        if (!pair.remote->PushDown(frame)) MssgBuf::Release(frame, "bench");
    }
    MssgBuf::Release(arriving, "bench");
    if (pair.hub_upper.m_count != state.iterations())
        state.SkipWithError("not every frame arrived");
    state.counters["bytes_saved"] =
        static_cast<double>(pair.remote->Stats().GetInt(SPWP::kBytesSaved) - saved_before) /
        static_cast<double>(state.iterations());
}

void OursWhole(benchmark::State& state) { Ours(state, "[SPWP]\ncompression=0\n[SVN_10]\n"); }
void OursConnection(benchmark::State& state) { Ours(state, "[SVN_10]\n"); }
void OursConnection127(benchmark::State& state) { Ours(state, "[SVN_10]\n", 126); }

void Memcpy(benchmark::State& state) {
    const Testing::Bytes from = FrameOf(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/Whole", OursWhole),
                    benchmark::RegisterBenchmark("memcpy/Whole", Memcpy),
                    benchmark::RegisterBenchmark("ours/Connection", OursConnection),
                    benchmark::RegisterBenchmark("memcpy/Connection", Memcpy),
                    benchmark::RegisterBenchmark("ours/ConnectionOf127", OursConnection127),
                    benchmark::RegisterBenchmark("memcpy/ConnectionOf127", Memcpy)})
        b->Arg(64)->Arg(512)->Arg(1514)->MinTime(0.1)->Repetitions(3);
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    Register();
    return Testing::RunComparison(argc, argv);
}
