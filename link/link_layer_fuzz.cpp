// Arbitrary frames from below into an established link session, mixed with
// transmit pulls, payloads waiting above and time passing. The first byte
// chooses the settings: N(R) checking (bit 0), the passive end (bit 1) and
// small windows and hole limits (bit 2). Then records follow, each one byte
// whose top two bits give the operation and low six a count n, then:
//   0: a frame of the next n bytes is pushed up (as many as remain);
//   1: n + 1 pulls, each frame checked and dropped;
//   2: the tick moves on n * 50 ms and the due timers fire;
//   3: a payload of n bytes waits above, reliable when n is odd.
//
// Checks that every frame pulled holds a whole header and lies in its buffer,
// and that once the layer is gone every buffer is back in the pool.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/link_frame.h"
#include "link/link_layer.h"
#include "link/ll_state.h"

namespace {

using namespace Morvane;
using Testing::Bytes;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Upper : public Protocol {
  public:
    Upper() : Protocol("fuzz-upper") {}
    MssgBuf* PullDown(void* request) override {
        const bool reliable_allowed = static_cast<const uint8_t*>(request)[1] != 0;
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (it->second && !reliable_allowed) continue;
            MssgBuf* buffer = Testing::BufferOf(it->first, 128, "fuzz-upper");
            if (buffer != nullptr && !it->second) buffer->m_flags |= kMssgUnreliable;
            m_waiting.erase(it);
            return buffer;
        }
        return nullptr;
    }
    bool PushUp(MssgBuf* buffer) override {
        Check(buffer->m_free == 0 && buffer->m_queue == nullptr);
        MssgBuf::Release(buffer, "fuzz-upper");
        return true;
    }
    std::deque<std::pair<Bytes, bool>> m_waiting;  // payload, reliable
};

MssgBuf* PullOne(Link::Layer& layer) {
    uint8_t request[10] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    MssgBuf* frame = layer.PullDown(request);
    if (frame != nullptr) {
        Check(frame->m_free == 0 && frame->m_queue == nullptr);
        Check(frame->m_length >= Link::kHeaderSize);
        Check(frame->m_headroom + frame->m_length <= MssgBuf::kDataSize);
    }
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (Testing::SilenceTraces(), true);
    static_cast<void>(silenced);
    if (size == 0) return 0;
    static ManualClock clock;
    SetClock(&clock);
    const uint32_t before = Testing::Outstanding();
    {
        Testing::TestTimerManager timers;
        Upper upper;
        Link::Layer layer(&timers);
        layer.SetUpper(&upper);
        const uint8_t settings = data[0];
        std::string text = "[LL]\n";
        if (settings & 1) text += "ll_check_nr=1\nll_max_consec_nr_failures=3\n";
        if (settings & 2) text += "ll_open_active=0\n";
        if (settings & 4)
            text +=
                "ll_tx_window=4\nll_rx_window=8\nll_max_oos_track_holes=2\n"
                "ll_max_rx_srej_holes=2\n";
        Options options;
        Check(options.Parse(text.c_str(), false));
        layer.ReloadFromGroup(&options);
        // An active end is opened by the peer's UA.
        if (MssgBuf* sabme = PullOne(layer)) MssgBuf::Release(sabme, "fuzz-lower");
        layer.PushUp(Testing::BufferOf({0x80, 0x00, 0xC6, 0x00, 0x00, 0x00}, 128, "fuzz-lower"));

        size_t at = 1;
        while (at < size) {
            const uint8_t op = data[at] >> 6;
            const uint32_t n = data[at] & 0x3F;
            ++at;
            switch (op) {
                case 0: {
                    const size_t take = n < size - at ? n : size - at;
                    MssgBuf* frame =
                        Testing::BufferOf(Bytes(data + at, data + at + take), 128, "fuzz-lower");
                    at += take;
                    Check(layer.PushUp(frame));
                    break;
                }
                case 1:
                    for (uint32_t i = 0; i <= n; ++i) {
                        MssgBuf* frame = PullOne(layer);
                        if (frame == nullptr) break;
                        MssgBuf::Release(frame, "fuzz-lower");
                    }
                    break;
                case 2:
                    clock.AdvanceMs(int64_t{n} * 50);
                    timers.RunExpired();
                    break;
                default:
                    upper.m_waiting.emplace_back(Bytes(n, static_cast<uint8_t>(n)), (n & 1) != 0);
                    break;
            }
        }
    }
    ResetTickDefaults();
    Check(Testing::Outstanding() == before);
    return 0;
}
