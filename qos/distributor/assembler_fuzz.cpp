// Frames from the satellite into the assemblers of two senders. The input is
// a series of items, each an operation byte (low two bits) and its operands:
//   0 a raw frame: two length bytes (11 bits), then that many bytes as they
//     stand; bit 2 of the operation: from the sender with an HDLC address;
//     bit 3: into a mesh REMOTE distributor core through its PushUp instead,
//     with a 32-bit sender word (four bytes before the length) and bit 4 the
//     whole-Ethernet flag, so the core picks the assembler by receive key;
//   1 a packet chopped at payload 98, 168, 436 or 20 (bits 2-3), to the
//     sender with an address or not (bit 4): two length bytes (1..1700),
//     then a flip count (low three bits) and per flip a frame index, two
//     position bytes and an XOR mask; the frames go over, flipped;
//   2 the senders fall silent for operand x 1000 ms (the assemblers' ticks,
//     and the core's);
//   3 the assemblers' trace (bit 2), hexdump (bit 3) and trace_error (bit 4).
//
// Checks: while a frame is processed, the bytes behind its data are poisoned,
// so a read past its end fails the run; every packet delivered is live, in no
// queue and within its data area. After each input every buffer is back in
// the pool, none released twice.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/distributor/assembler.h"
#include "qos/distributor/buffer_words.h"
#include "qos/distributor/core.h"
#include "qos/testing/segment_round_trip.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOS_FUZZ_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QOS_FUZZ_POISON)
#define QOS_FUZZ_POISON 1
#endif
#ifdef QOS_FUZZ_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace Morvane;
using QoS::Distributor::Assembler;
using Testing::Outstanding;
using Testing::SegmentRoundTrip;

constexpr uint32_t kHeadroom = 128;
constexpr uint32_t kAddress = 0x21;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

using Reader = Morvane::Testing::FuzzReader;

void CheckDelivered(SegmentRoundTrip& trip) {
    for (const MssgBuf* packet : trip.m_upper.m_taken) {
        Check(packet->m_free == 0 && packet->m_queue == nullptr);
        Check(uint64_t{packet->m_headroom} + packet->m_length <= MssgBuf::kDataSize);
    }
    trip.m_upper.Clear();
}

void Receive(SegmentRoundTrip& trip, MssgBuf* frame) {
#ifdef QOS_FUZZ_POISON
    uint8_t* end = frame->Data() + frame->m_length;
    const size_t behind = static_cast<size_t>(frame->m_data + MssgBuf::kDataSize - end);
    __asan_poison_memory_region(end, behind);
#endif
    trip.Receive(frame);
#ifdef QOS_FUZZ_POISON
    __asan_unpoison_memory_region(end, behind);
#endif
    CheckDelivered(trip);
}

// The receiving side of a mesh remote: every frame goes to an assembler.
struct MeshCore {
    MeshCore() : m_core(nullptr, QoS::Distributor::REMOTE_DISTRIBUTOR, 0, 1) {
        m_core.SetUpper(&m_upper);
    }
    QoS::Distributor::Core m_core;
    Testing::RecordingProtocol m_upper{"upper"};
    uint32_t m_now = 1;
};

void CheckDelivered(Testing::RecordingProtocol& upper) {
    for (const MssgBuf* packet : upper.m_taken) {
        Check(packet->m_free == 0 && packet->m_queue == nullptr);
        Check(uint64_t{packet->m_headroom} + packet->m_length <= MssgBuf::kDataSize);
    }
    upper.Clear();
}

void RawFrame(SegmentRoundTrip& trip, MeshCore& mesh, Reader& in, uint8_t op) {
    const bool through_core = (op & 8) != 0;
    uint32_t sender = 0;
    if (through_core) sender = in.Word() << 16 | in.Word();
    uint32_t length = in.Word() & 0x7FF;
    if (length > MssgBuf::kDataSize - kHeadroom) length = MssgBuf::kDataSize - kHeadroom;
    MssgBuf* frame = MssgBuf::Allocate("fuzz sat", kHeadroom);
    Check(frame != nullptr);
    Check(frame->Append(length));
    for (uint32_t i = 0; i < length; ++i) frame->Data()[i] = in.Byte();
    frame->m_sat_mac_id = (op & 4) ? kAddress : 0;
    if (!through_core) {
        Receive(trip, frame);
        return;
    }
    frame->m_sat_mac_id = sender;
    if (op & 16) frame->m_flags |= QoS::kFlagWholeEthernet;
#ifdef QOS_FUZZ_POISON
    uint8_t* end = frame->Data() + frame->m_length;
    const size_t behind = static_cast<size_t>(frame->m_data + MssgBuf::kDataSize - end);
    __asan_poison_memory_region(end, behind);
#endif
    Check(mesh.m_core.PushUp(frame));
#ifdef QOS_FUZZ_POISON
    __asan_unpoison_memory_region(end, behind);
#endif
    CheckDelivered(mesh.m_upper);
}

void ChoppedPacket(SegmentRoundTrip& trip, Reader& in, uint8_t op) {
    static const uint32_t kPayloads[] = {98, 168, 436, 20};
    const uint32_t payload = kPayloads[(op >> 2) & 3];
    const uint32_t length = 1 + in.Word() % 1700;
    MssgBuf* packet = MssgBuf::Allocate("fuzz packet", 16);
    Check(packet != nullptr);
    Check(packet->Append(length));
    for (uint32_t i = 0; i < length; ++i) packet->Data()[i] = static_cast<uint8_t>(i * 13 + op);
    packet->m_sat_mac_id = (op & 16) ? kAddress : 0;

    // A chopper of its own for each payload: the round trip's sender is the
    // assembler's, so frames from several payloads meet at one assembler.
    SegmentRoundTrip sender(payload);
    std::vector<MssgBuf*> wire;
    const bool sent = sender.Send(packet, wire);
    MssgBuf::Release(packet, "fuzz packet");
    if (sent) sender.Flush(wire);
    const uint32_t flips = in.Byte() & 7;
    for (uint32_t f = 0; f < flips && !wire.empty(); ++f) {
        MssgBuf* frame = wire[in.Byte() % wire.size()];
        const uint32_t at = in.Word();
        const uint8_t mask = in.Byte();
        if (frame->m_length > 0) frame->Data()[at % frame->m_length] ^= mask;
    }
    for (MssgBuf* frame : wire) Receive(trip, frame);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint32_t before = Outstanding();
    Testing::PoolComplained() = false;
    {
        SegmentRoundTrip trip(98);
        MeshCore mesh;
        // Both senders' assemblers, so the console's status walks them too.
        trip.AssemblerFor(0);
        trip.AssemblerFor(kAddress * 2);
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            switch (op & 3) {
                case 0:
                    RawFrame(trip, mesh, in, op);
                    break;
                case 1:
                    ChoppedPacket(trip, in, op);
                    break;
                case 2: {
                    const uint32_t silence = 1000 * uint32_t{in.Byte()};
                    for (auto& [key, assembler] : trip.m_assemblers) assembler->Tick(silence);
                    mesh.m_now += silence;
                    mesh.m_core.OnTimeout(mesh.m_now);
                    break;
                }
                default:
                    for (uint32_t key : {0u, kAddress * 2}) {
                        ParamSet& params =
                            mesh.m_core.GetAssembler(static_cast<uint16_t>(key))->GetParams();
                        params.SetInt(Assembler::kTraceError, (op >> 4) & 1);
                    }
                    for (auto& [key, assembler] : trip.m_assemblers) {
                        ParamSet& params = assembler->GetParams();
                        params.SetInt(Assembler::kTrace, (op >> 2) & 1);
                        params.SetInt(Assembler::kHexdump, (op >> 3) & 1);
                        params.SetInt(Assembler::kTraceError, (op >> 4) & 1);
                    }
                    break;
            }
        }
        Testing::RecordingWritable out;
        for (auto& [key, assembler] : trip.m_assemblers) assembler->PrintStatus(&out);
    }
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
