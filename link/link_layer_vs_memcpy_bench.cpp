// One reliable payload of 64 or 1500 bytes across an established link
// session, beside a memcpy of the same bytes into a buffer: what the session
// costs over copying the payload once. Ours: the remote's layer pulls the
// payload from above (a pooled copy of it) and sends it as an I frame, handed
// straight to the hub's end, which delivers it to a callback that releases
// it; the clock moves on a millisecond, the hub's acknowledgement timer (set
// to 1 ms) fires and its RR goes back to the remote, which releases the frame.
// So every payload is acknowledged on its own, the dearest case.
//
// The lossy cases drop one I frame in a hundred on its way to the hub. The
// hub reports the hole by SREJ when its send timer runs out (30 ms later,
// thirty payloads on), and the remote resends the frame ahead of new data;
// the peer copies every hundredth payload twice.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/pull_request.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/hub_end.h"
#include "link/link_layer.h"

namespace {

using namespace Morvane;

constexpr uint16_t kRemote = 0x0042;
constexpr uint32_t kLossEvery = 100;

// Hands out a copy of one payload on every pull that allows reliable traffic.
class Source : public Protocol {
  public:
    explicit Source(uint32_t length) : Protocol("bench source") {
        m_payload = Testing::BufferOf(std::vector<uint8_t>(length, 0x5A), 128, "bench");
    }
    ~Source() override { MssgBuf::Release(m_payload, "bench"); }
    MssgBuf* PullDown(void* request) override {
        if (static_cast<const uint8_t*>(request)[1] == 0) return nullptr;
        ++m_pulled;
        return MssgBuf::Clone(m_payload, "bench");
    }
    bool PushUp(MssgBuf* buffer) override {
        MssgBuf::Release(buffer, "bench");
        return true;
    }

    uint64_t m_pulled = 0;

  private:
    MssgBuf* m_payload;
};

struct Counting {
    void Take(MssgBuf* buffer) {
        ++m_count;
        MssgBuf::Release(buffer, "bench");
    }
    uint64_t m_count = 0;
};

// The remote layer and the hub's end, back to back on a driven clock.
struct BackToBack {
    explicit BackToBack(uint32_t length) : source(length), remote(&timers), hub(&timers, kRemote) {
        SetClock(&clock);
        remote.SetUpper(&source);
        remote.GetStateMgr().SetHdlcAddress(kRemote);
        Group overlay("LL");
        overlay.SetValue("ll_ack_timeout_msec", "1");
        hub.Reload(&overlay);
        hub.SetDeliverCallback(MakeCallback(&delivered, &Counting::Take));
        hub.SetSendCallback(MakeCallback(this, &BackToBack::ToRemote));
        request.SetByte0(1);
        request.SetReliableAllowed(true);
        // SABME, UA; then the session carries data.
        hub.Receive(remote.PullDown(request.m_bytes));
        hub.Pump(4);
    }
    ~BackToBack() { ResetTickDefaults(); }

    void ToRemote(MssgBuf* frame) { remote.PushUp(frame); }

    // One payload out, the hub's answers back.
    void Round(bool lose) {
        if (MssgBuf* frame = remote.PullDown(request.m_bytes)) {
            if (lose)
                MssgBuf::Release(frame, "lost");
            else
                hub.Receive(frame);
        }
        clock.AdvanceMs(1);
        timers.RunExpired();
        hub.Pump(4);
    }

    ManualClock clock;
    Testing::TestTimerManager timers;
    Source source;
    Morvane::Link::Layer remote;
    Counting delivered;
    Morvane::Link::HubEnd hub;
    PullRequest request;
};

void OursFrame(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    const bool lossy = state.range(1) != 0;
    BackToBack link(length);
    uint64_t rounds = 0;
    for (auto _ : state) link.Round(lossy && ++rounds % kLossEvery == 0);
    // A clean run delivers a payload a round; a lossy one every payload sent
    // but those still waiting behind a hole.
    const uint64_t delivered = link.delivered.m_count;
    const uint64_t sent = link.source.m_pulled;
    if (delivered > sent || delivered + (lossy ? 64 : 0) < sent ||
        (!lossy && delivered != static_cast<uint64_t>(state.iterations())))
        state.SkipWithError("payloads went missing");
    if (link.remote.GetStateMgr().m_unacked.Count() > 64)
        state.SkipWithError("acknowledgements did not come back");
}

void MemcpyFrame(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    const bool lossy = state.range(1) != 0;
    std::vector<uint8_t> from(length, 0x5A);
    std::vector<uint8_t> to(length);
    uint64_t rounds = 0;
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), length);
        benchmark::ClobberMemory();
        if (lossy && ++rounds % kLossEvery == 0) {
            std::memcpy(to.data(), from.data(), length);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(to.data());
    }
}

void Register() {
    for (int64_t lossy : {0, 1}) {
        for (int64_t length : {64, 1500}) {
            const std::string what = "Frame" + std::to_string(length) + (lossy ? "Loss1in100" : "");
            for (auto* b : {benchmark::RegisterBenchmark(("ours/" + what).c_str(), OursFrame),
                            benchmark::RegisterBenchmark(("memcpy/" + what).c_str(), MemcpyFrame)})
                b->Args({length, lossy})->MinTime(0.1)->Repetitions(6);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    Register();
    return Testing::RunComparison(argc, argv);
}
