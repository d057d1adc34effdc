// Frames from below into the oobc layer, through its SAR layer's reassembly,
// with messages from above and large messages from a requester between them.
// The first byte picks the frame payload size of the reload (bits 0-1: none,
// so that the SAR layer passes through, 42, 98 or 438), whether the layer
// above refuses (bit 2), large-message support (bit 3) and the manager's
// queue depth (bits 4-5: 1, 2, 3 or 32). The rest is a series of items, an
// operation byte (low three bits) and its operands:
//   0 a segment from the hub: a marker byte (bits 0-1 of it: 0x7FE00000,
//     0xFFE00000, 0x7FE3FFFF or the whole-message 0x7FE80000), a SAR header
//     word, a length-prefix word, a length word (modulo 1800, capped to fit
//     a buffer) and the filler;
//   1 a segment of a recent packet: queue id (bits 3-4) and packet id (bits
//     5-7), a byte with the segment number (bits 0-5) and the last bit (6),
//     a length byte;
//   2 a raw frame: its queue id (bit 3: 188, else 0), a length byte and that
//     many bytes;
//   3 the clock moves on (operand x 7 ms) and the timers run;
//   4 a message from above: a queue id byte (188, 1, 2 or 0 by bits 0-1, or
//     the byte itself when bit 2 is set), a headroom byte (modulo 130), a
//     length word (modulo 1700);
//   5 a requester's message: a headroom byte and a length word as for 4, then
//     the opportunistic queue drained of up to the operation's bits 3-7;
//   6 what went down so far comes back up (the layer hears itself);
//   7 the layer below switches between taking and refusing.
//
// Checks: every buffer handed on is live, in no queue and within the data
// area; after each input the layer is gone, every buffer is back in the pool
// and none was released twice.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "oob/oobc/oobc.h"

namespace {

using namespace Morvane;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Sound(const MssgBuf* buffer) {
    return buffer != nullptr && buffer->m_free == 0 && buffer->m_queue == nullptr &&
           buffer->m_length <= MssgBuf::kDataSize &&
           buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize;
}

class Above : public Protocol {
  public:
    Above() : Protocol(string("above")) {}
    bool PushUp(MssgBuf* buffer) override {
        Check(Sound(buffer));
        if (m_refuse) return false;
        MssgBuf::Release(buffer, "fuzz");
        return true;
    }
    bool m_refuse = false;
};

// Keeps what it takes, so that it may be heard back.
class Below : public Protocol {
  public:
    Below() : Protocol(string("below")) {}
    ~Below() override { Drop(); }
    bool PushDown(MssgBuf* buffer) override {
        Check(Sound(buffer));
        if (m_refuse || m_taken.size() >= 256) return false;
        m_taken.push_back(buffer);
        return true;
    }
    void Drop() {
        for (MssgBuf* buffer : m_taken) MssgBuf::Release(buffer, "fuzz");
        m_taken.clear();
    }
    bool m_refuse = false;
    std::vector<MssgBuf*> m_taken;
};

class Source : public OpportunisticSending::Requester {
  public:
    explicit Source(OpportunisticSending::Manager* manager) : Requester(string("fuzz"), manager) {}
    ~Source() override {
        if (m_next) MssgBuf::Release(m_next, "fuzz");
    }
    MssgBuf* CreateMessage(uint32_t) override {
        MssgBuf* next = m_next;
        m_next = nullptr;
        return next;
    }
    uint32_t GetDemand(uint32_t) override { return 0; }
    MssgBuf* m_next = nullptr;
};

MssgBuf* Message(Testing::FuzzReader& in, uint8_t filler) {
    const uint32_t headroom = in.Byte() % 130;
    const uint32_t length = in.Word() % 1700;
    return Testing::BufferOf(Testing::Bytes(length, filler), headroom);
}

void Up(oobc& layer, MssgBuf* frame) {
    if (frame == nullptr) return;
    Check(Sound(frame));
    if (!layer.PushUp(frame)) MssgBuf::Release(frame, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Testing::FuzzReader in{data, size};
    const uint32_t before = Testing::Outstanding();
    Testing::PoolComplained() = false;
    ManualClock clock;
    SetClock(&clock);
    {
        Testing::TestTimerManager timers;
        Above above;
        Below below;
        auto layer = std::make_unique<oobc>(&timers);
        Source source(layer.get());
        layer->SetUpper(&above);
        layer->SetLower(&below);
        layer->SetHdlcAddress(0x0123);
        layer->AddRequester(&source);
        const uint8_t settings = in.Byte();
        static const int32_t kSizes[] = {0, 42, 98, 438};
        static const int32_t kDepths[] = {1, 2, 3, 32};
        if (settings & 3) layer->Reload(nullptr, kSizes[settings & 3]);
        above.m_refuse = settings & 4;
        layer->SetLargeMessageSupported(settings & 8);
        layer->GetParams().SetInt(OpportunisticSending::Manager::kMaxDepthPackets,
                                  kDepths[settings >> 4 & 3]);
        layer->SetBurstSize(100);

        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            switch (op & 7) {
                case 0: {
                    static const uint32_t kMarkers[] = {0x7FE00000, 0xFFE00000, 0x7FE3FFFF,
                                                        0x7FE80000};
                    const uint32_t marker = kMarkers[in.Byte() & 3];
                    const uint32_t header = in.Word();
                    const uint32_t prefix = in.Word();
                    uint32_t length = in.Word() % 1800;
                    if (length + 10 > MssgBuf::kDataSize - 64) length = MssgBuf::kDataSize - 74;
                    Testing::Bytes bytes(10 + length, op);
                    StoreBe16(bytes.data(), 0x8123);
                    StoreBe32(bytes.data() + 2, marker);
                    StoreBe16(bytes.data() + 6, static_cast<uint16_t>(header));
                    StoreBe16(bytes.data() + 8, static_cast<uint16_t>(prefix));
                    Up(*layer, Testing::BufferOf(bytes, 64));
                    break;
                }
                case 1: {
                    const uint8_t number = in.Byte();
                    SAR::Header header;
                    header.m_queue_id = op >> 3 & 3;
                    header.m_packet_id = op >> 5 & 7;
                    header.m_segment = number & 0x3F;
                    header.m_last = number & 0x40;
                    Testing::Bytes bytes(8 + in.Byte(), number);
                    StoreBe16(bytes.data(), 0x8123);
                    StoreBe32(bytes.data() + 2, oobc::kSegmentMarker);
                    StoreBe16(bytes.data() + 6, header.Pack());
                    Up(*layer, Testing::BufferOf(bytes, 64));
                    break;
                }
                case 2: {
                    MssgBuf* frame = Testing::BufferOf(in.Take(in.Byte()), 64);
                    if (frame) frame->m_service_level = (op & 8) ? oobc::kWholeMessage : 0;
                    Up(*layer, frame);
                    break;
                }
                case 3:
                    clock.AdvanceMs(7 * in.Byte());
                    timers.RunExpired();
                    break;
                case 4: {
                    static const uint32_t kQueues[] = {oobc::kWholeMessage, oobc::kSegmentNow,
                                                       oobc::kSegmentQueued, 0};
                    const uint8_t pick = in.Byte();
                    MssgBuf* buffer = Message(in, pick);
                    if (buffer == nullptr) break;
                    buffer->m_service_level = (pick & 4) ? pick : kQueues[pick & 3];
                    buffer->m_flags = static_cast<uint32_t>(pick) << 24 | pick;
                    if (!layer->PushDown(buffer)) MssgBuf::Release(buffer, "fuzz");
                    break;
                }
                case 5: {
                    MssgBuf* buffer = Message(in, op);
                    if (buffer == nullptr) break;
                    if (source.m_next) MssgBuf::Release(source.m_next, "fuzz");
                    source.m_next = buffer;
                    source.SetOpportunistic();
                    for (int i = op >> 3; i > 0; --i) {
                        MssgBuf* frame = layer->PullOpportunistic();
                        if (frame == nullptr) break;
                        Check(Sound(frame));
                        if (!below.PushDown(frame)) MssgBuf::Release(frame, "fuzz");
                    }
                    break;
                }
                case 6: {
                    std::vector<MssgBuf*> heard;
                    heard.swap(below.m_taken);
                    for (MssgBuf* frame : heard) Up(*layer, frame);
                    break;
                }
                case 7:
                    below.m_refuse = !below.m_refuse;
                    break;
            }
        }
        layer.reset();
    }
    SetClock(nullptr);
    ResetTickDefaults();
    Check(Testing::Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
