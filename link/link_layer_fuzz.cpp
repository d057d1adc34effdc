// Frames from below into an established link session that holds frames not
// yet acknowledged. The first byte picks the settings: "ll_check_nr" (bit 0),
// the transmit window 4, 8, 16 or 1024 (bits 1-2), the layer above handing
// out unreliable traffic too (bit 3), "ll_max_oos_track_holes" and
// "ll_max_rx_srej_holes" 2 instead of 10 (bit 4) and an active end (bit 5:
// it sends SABME and the peer's UA opens the session; otherwise the peer's
// SABME comes in and the end answers UA). The session is pulled until frames
// wait unacknowledged. The rest is a series of items, each an operation byte
// (low three bits) and its operands:
//   0 raw frame: length byte, then that many bytes as they stand;
//   1 header: control byte, N(R) and N(S) as offsets from V(A) and V(R), a
//     payload length byte (the payload is filler);
//   2 SREJ: record count, then per record an offset from V(A), a hole length
//     and a tag; bit 7 of the count drops the terminator;
//   3 pull one frame (bit 3 of the operation byte: a pull record that forbids
//     reliable traffic);
//   4 the clock moves on (operand x 20 ms) and the timers fire;
//   5 a raw frame cut short (its length byte taken modulo 6);
//   6 the payloads handed out from now on: operand x 6 bytes;
//   7 a burst of 1 + (operation byte >> 4) pulls.
//
// Checks, after every step: the unacknowledged queue never holds more than
// the transmit window, the receive window never more than the receive window;
// every frame pulled is live, in no queue, lies in its buffer and holds a
// header. While a frame is pushed up, the bytes behind it in its buffer are
// poisoned, so a read past its end fails the run. After each input the layer
// is gone and every buffer is back in the pool, none released twice.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/link_frame.h"
#include "link/link_layer.h"
#include "link/ll_state.h"
#include "link/ll_state_mgr.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LINK_FUZZ_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(LINK_FUZZ_POISON)
#define LINK_FUZZ_POISON 1
#endif
#ifdef LINK_FUZZ_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace Morvane;
using Testing::Outstanding;

constexpr uint32_t kHeadroom = 128;
constexpr uint16_t kAddress = 0x0042;
constexpr uint32_t kDefaultPayload = 24;
// Pulls made after opening to leave frames unacknowledged.
constexpr int kOpeningPulls = 6;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Upper : public Protocol {
  public:
    Upper() : Protocol("fuzz upper") {}
    MssgBuf* PullDown(void* request) override {
        const bool reliable = static_cast<const uint8_t*>(request)[1] != 0;
        if (!reliable && !m_unreliable_too) return nullptr;
        MssgBuf* buffer = MssgBuf::Allocate("fuzz upper", kHeadroom);
        Check(buffer != nullptr);
        Check(buffer->Append(m_length));
        std::memset(buffer->Data(), 0x5A, m_length);
        if (!reliable || (m_count++ % 5) == 4) buffer->m_flags |= kMssgUnreliable;
        if ((m_count % 3) == 0) buffer->m_flags |= kMssgEthernet;
        return buffer;
    }
    bool PushUp(MssgBuf* buffer) override {
        Check(buffer != nullptr && buffer->m_free == 0 && buffer->m_queue == nullptr);
        MssgBuf::Release(buffer, "fuzz upper");
        return true;
    }
    bool m_unreliable_too = false;
    uint32_t m_length = kDefaultPayload;
    uint32_t m_count = 0;
};

ManualClock& TheClock() {
    static ManualClock* clock = new ManualClock();
    return *clock;
}

using Reader = Morvane::Testing::FuzzReader;

struct Session {
    explicit Session(uint8_t settings) : layer(&timers) {
        static const char* const kWindows[] = {"4", "8", "16", "1024"};
        Group group("LL");
        group.SetValue("ll_open_active", (settings & 32) ? "1" : "0");
        group.SetValue("ll_check_nr", (settings & 1) ? "1" : "0");
        group.SetValue("ll_max_consec_nr_failures", "3");
        group.SetValue("ll_tx_window", kWindows[(settings >> 1) & 3]);
        group.SetValue("ll_rx_window", "64");
        group.SetValue("ll_rx_window_backoff", "48");
        group.SetValue("ll_max_oos_track_holes", (settings & 16) ? "2" : "10");
        group.SetValue("ll_max_rx_srej_holes", (settings & 16) ? "2" : "10");
        upper.m_unreliable_too = (settings & 8) != 0;
        layer.SetUpper(&upper);
        layer.GetStateMgr().SetHdlcAddress(kAddress);
        layer.Reload(&group);
    }

    LLStateMgr& Mgr() { return layer.GetStateMgr(); }

    void CheckBounds() {
        LLStateMgr& mgr = Mgr();
        Check(mgr.m_unacked.Count() <= mgr.m_tx_window);
        Check(mgr.m_range_queue.Count() <= mgr.m_rx_window);
    }

    void Push(const uint8_t* bytes, uint32_t length) {
        MssgBuf* buffer = MssgBuf::Allocate("fuzz lower", kHeadroom);
        Check(buffer != nullptr);
        if (length > MssgBuf::kDataSize - kHeadroom) length = MssgBuf::kDataSize - kHeadroom;
        Check(buffer->Append(length, bytes));
#ifdef LINK_FUZZ_POISON
        uint8_t* end = buffer->Data() + buffer->m_length;
        const size_t behind = static_cast<size_t>(buffer->m_data + MssgBuf::kDataSize - end);
        __asan_poison_memory_region(end, behind);
#endif
        Check(layer.PushUp(buffer));
#ifdef LINK_FUZZ_POISON
        __asan_unpoison_memory_region(end, behind);
#endif
        CheckBounds();
    }

    void Pull(bool reliable) {
        uint8_t request[PullRequest::kSize] = {1, static_cast<uint8_t>(reliable ? 1 : 0)};
        MssgBuf* frame = layer.PullDown(request);
        if (frame != nullptr) {
            Check(frame->m_free == 0 && frame->m_queue == nullptr);
            Check(frame->m_length >= Link::kHeaderSize);
            Check(frame->m_headroom + frame->m_length <= MssgBuf::kDataSize);
            MssgBuf::Release(frame, "fuzz lower");
        }
        CheckBounds();
    }

    void Header(uint8_t* frame, uint8_t control, uint32_t ns, uint32_t nr) {
        frame[0] = static_cast<uint8_t>(0x80 | kAddress >> 8);
        frame[1] = static_cast<uint8_t>(kAddress);
        StoreBe32(frame + 2, uint32_t{control} << 24);
        if (Link::KindOf(control) == Link::FrameKind::kI) Link::SetNs(frame + 2, ns);
        Link::SetNr(frame + 2, nr);
    }

    Testing::TestTimerManager timers;
    Upper upper;
    Link::Layer layer;
};

void RunItems(Session& s, Reader& in) {
    uint8_t frame[MssgBuf::kDataSize];
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        LLStateMgr& mgr = s.Mgr();
        switch (op & 7) {
            case 0:
            case 5: {
                uint32_t length = in.Byte();
                if ((op & 7) == 5) length %= Link::kHeaderSize;
                for (uint32_t i = 0; i < length; ++i) frame[i] = in.Byte();
                s.Push(frame, length);
                break;
            }
            case 1: {
                const uint8_t control = in.Byte();
                const uint32_t nr = Link::SeqAdd(mgr.m_va, in.Byte());
                const uint32_t ns = Link::SeqAdd(mgr.m_vr, in.Byte());
                const uint32_t length = Link::kHeaderSize + in.Byte();
                s.Header(frame, control, ns, nr);
                std::memset(frame + Link::kHeaderSize, 0xC3, length - Link::kHeaderSize);
                s.Push(frame, length);
                break;
            }
            case 2: {
                const uint8_t count = in.Byte();
                const uint32_t records = count & 0x3F;
                uint32_t length = 2;
                s.Header(frame, Link::kCtrlSREJ, 0, mgr.m_va);
                for (uint32_t k = 0; k < records; ++k) {
                    const uint32_t first = Link::SeqAdd(mgr.m_va, in.Byte());
                    const uint32_t hole = in.Byte() & 7;
                    uint8_t* record = frame + 2 + Link::kSrejRecordSize * k;
                    StoreBe32(record, uint32_t{Link::kCtrlSREJ} << 24 | hole << 14 | first);
                    record[4] = in.Byte();
                    length += Link::kSrejRecordSize;
                }
                if ((count & 0x80) == 0) {
                    frame[length] = Link::kCtrlSrejEnd;
                    std::memset(frame + length + 1, 0, 4);
                    length += 5;
                }
                s.Push(frame, length);
                break;
            }
            case 3:
                s.Pull((op & 8) == 0);
                break;
            case 4:
                TheClock().AdvanceMs(20 * int64_t{in.Byte()});
                s.timers.RunExpired();
                s.CheckBounds();
                break;
            case 6:
                s.upper.m_length = 6 * uint32_t{in.Byte()};
                break;
            default:
                for (int i = 0; i < 1 + (op >> 4); ++i) s.Pull(true);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    SetClock(&TheClock());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Reader in{data, size};
    const uint32_t before = Outstanding();
    Testing::PoolComplained() = false;
    {
        const uint8_t settings = in.Byte();
        Session s(settings);
        if (settings & 32) {
            s.Pull(true);  // its SABME
            const uint8_t ua[Link::kHeaderSize] = {0x80, 0x42, Link::kCtrlUA, 0, 0, 0};
            s.Push(ua, sizeof ua);
        } else {
            const uint8_t sabme[Link::kHeaderSize] = {0x80, 0x42, Link::kCtrlSABME, 0, 0, 0};
            s.Push(sabme, sizeof sabme);
            s.Pull(true);  // the UA
        }
        Check(std::strcmp(s.Mgr().GetState()->GetName(), "Established") == 0);
        for (int i = 0; i < kOpeningPulls; ++i) s.Pull(true);
        Check(s.Mgr().m_unacked.Count() > 0);
        RunItems(s, in);
    }
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
