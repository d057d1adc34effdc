// Segments from below into a SAR layer with reassembly on ("rx_passthru" 0),
// and buffers from above with segmentation on. The first byte picks
// "oos_timeout" (bits 0-1: 0, 5, 50 or 1000 ms), "tx_segment_size" (bits
// 2-3: 32, 70, 200 or 1700) and whether the layer above refuses what it is
// given (bit 4). The rest is a series of items, each an operation byte (low
// three bits) and its operands:
//   0 segment: a header word, a length word (modulo 1800, capped to fit a
//     buffer), the payload filler; bit 3 marks it unreliable;
//   1 segment of a recent packet: queue id (bits 3-4) and packet id (bits
//     5-7) from the operation byte, a byte whose bits 0-5 are the segment
//     number and bit 6 the last bit, a length byte;
//   2 the clock moves on (operand x 3 ms) and the timers run;
//   3 a short frame of 0 or 1 byte (bit 3);
//   4 a buffer from above: queue id byte, length word (modulo 1700); bit 3
//     unreliable, bit 4 the layer below refuses from now on, bit 5 it takes;
//   5 the layer above switches between taking and refusing.
//
// Checks: every buffer passed up lies within the 1756-byte data area and is
// live and in no queue; after each input the layer is gone, every buffer is
// back in the pool and none was released twice.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/sar/sar_layer.h"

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

// Takes what it is given unless told to refuse; checks every buffer.
class Edge : public Protocol {
  public:
    explicit Edge(const char* name) : Protocol(string(name)) {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    bool Take(MssgBuf* buffer) {
        Check(Sound(buffer));
        if (m_refuse) return false;
        MssgBuf::Release(buffer, "fuzz");
        return true;
    }
    bool m_refuse = false;
};

void Push(SAR::Layer& layer, const Testing::Bytes& bytes, bool unreliable) {
    MssgBuf* buffer = Testing::BufferOf(bytes, 64);
    if (buffer == nullptr) return;
    if (unreliable) buffer->m_flags |= 1;
    Check(layer.PushUp(buffer));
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
        Edge upper("above"), lower("below");
        auto layer = std::make_unique<SAR::Layer>();
        layer->SetManager(&timers);
        layer->SetUpper(&upper);
        layer->SetLower(&lower);
        const uint8_t settings = in.Byte();
        static const char* const kTimeouts[] = {"0", "5", "50", "1000"};
        static const char* const kSizes[] = {"32", "70", "200", "1700"};
        Options options;
        options.SetValue("SAR", "rx_passthru", "0");
        options.SetValue("SAR", "tx_passthru", "0");
        options.SetValue("SAR", "oos_timeout", kTimeouts[settings & 3]);
        options.SetValue("SAR", "tx_segment_size", kSizes[settings >> 2 & 3]);
        layer->Reload(&options);
        upper.m_refuse = settings & 0x10;

        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            switch (op & 7) {
                case 0: {
                    const uint32_t header = in.Word();
                    uint32_t length = in.Word() % 1800;
                    if (length + 2 > MssgBuf::kDataSize - 64) length = MssgBuf::kDataSize - 66;
                    Testing::Bytes bytes(2 + length, static_cast<uint8_t>(op));
                    StoreBe16(bytes.data(), static_cast<uint16_t>(header));
                    Push(*layer, bytes, op & 8);
                    break;
                }
                case 1: {
                    const uint8_t number = in.Byte();
                    SAR::Header header;
                    header.m_queue_id = op >> 3 & 3;
                    header.m_packet_id = op >> 5 & 7;
                    header.m_segment = number & 0x3F;
                    header.m_last = number & 0x40;
                    Testing::Bytes bytes(2 + in.Byte(), number);
                    StoreBe16(bytes.data(), header.Pack());
                    Push(*layer, bytes, number & 0x80);
                    break;
                }
                case 2:
                    clock.AdvanceMs(3 * in.Byte());
                    timers.RunExpired();
                    break;
                case 3:
                    Push(*layer, (op & 8) ? Testing::Bytes{op} : Testing::Bytes{}, false);
                    break;
                case 4: {
                    const uint8_t queue = in.Byte();
                    const uint32_t length = in.Word() % 1700;
                    if (op & 0x10) lower.m_refuse = true;
                    if (op & 0x20) lower.m_refuse = false;
                    MssgBuf* buffer = Testing::BufferOf(Testing::Bytes(length, queue), 64);
                    if (buffer == nullptr) break;
                    buffer->m_service_level = queue;
                    if (op & 8) buffer->m_flags |= 1;
                    if (!layer->PushDown(buffer)) MssgBuf::Release(buffer, "fuzz");
                    break;
                }
                case 5:
                    upper.m_refuse = !upper.m_refuse;
                    break;
                default:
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
