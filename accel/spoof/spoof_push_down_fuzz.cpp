// LAN segments down into a spoofing manager, with headers and options as
// they come. The first byte picks the setup (bit 0: layer-2 mode, bit 1: the
// buffer is an Ethernet frame, bit 2: correct IPv4 and TCP checksums are
// written first where the header lengths allow, so the session paths are
// reached, bit 3: the accelerate flag, bit 4: a trace member, bit 5: the
// layer below refuses, bits 6-7: how far the clock moves afterwards); the
// second the service level; the rest is the buffer. A segment that the
// manager takes is also offered to the option insertion, whose walk reads
// the segment's own option lengths. What goes down is then delivered to a
// peer manager. No buffer is lost or released twice.
#include <cstddef>
#include <cstdint>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "foundation/core/byte_order.h"
#include "foundation/net/checksum.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The IPv4 and TCP headers when both lengths lie inside the total length and
// the bytes, as the manager itself requires before reading behind them.
bool Locate(Bytes& packet, size_t offset, uint8_t** ip, uint8_t** tcp) {
    if (packet.size() < offset + 40) return false;
    uint8_t* header = packet.data() + offset;
    const size_t ihl = (header[0] & 0x0F) * 4u;
    const size_t total = LoadBe16(header + 2);
    if (ihl < 20 || total > packet.size() - offset || ihl + 20 > total) return false;
    const size_t doff = (header[ihl + 12] >> 4) * 4u;
    if (doff < 20 || ihl + doff > total) return false;
    *ip = header;
    *tcp = header + ihl;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SilenceTraces(), WatchPoolComplaints(), true);
    (void)quiet;
    if (size < 2 || size - 2 > MssgBuf::kDataSize - 132) return 0;
    const uint8_t setup = data[0];
    const uint32_t level = data[1];
    Bytes packet(data + 2, data + size);
    const size_t offset = (setup & 2) ? 14 : 4;
    uint8_t* ip = nullptr;
    uint8_t* tcp = nullptr;
    const bool located = Locate(packet, offset, &ip, &tcp);
    if ((setup & 4) && located) {
        Ipv4SetHeaderChecksum(ip);
        TcpSetChecksum(ip);
    }
    const uint32_t before = Outstanding();
    {
        SpoofPair pair(setup & 1, "[SPOOF]\nspoof_passthru=0\nspoof_passthru_l2=0\n");
        RecordingWritable trace;
        if (setup & 16) pair.Remote().Trace().AddMember(9, &trace);
        pair.m_remote_sat.m_refuse_all = (setup & 32) != 0;
        for (int copy = 0; copy < 2; ++copy) {
            MssgBuf* buffer = BufferOf(packet, 128, "fuzz");
            Check(buffer != nullptr || packet.empty());
            if (buffer == nullptr) buffer = MssgBuf::Allocate("fuzz", 128);
            buffer->m_flags =
                ((setup & 2) ? kSpoofFlagFrame : 0) | ((setup & 8) ? kSpoofFlagAccelerate : 0);
            buffer->m_service_level = level;
            if (!pair.Remote().PushDown(buffer)) MssgBuf::Release(buffer, "fuzz");
        }
        if (located) {
            MssgBuf* copy = BufferOf(packet, 128, "fuzz");
            uint8_t* copy_ip = copy->Data() + offset;
            const bool inserted = pair.Remote().InsertTcpOption(1 + (setup >> 7), 1460, copy,
                                                                copy_ip, copy_ip + (tcp - ip));
            Check(!inserted || copy->m_length == packet.size() + 4);
            MssgBuf::Release(copy, "fuzz");
        }
        for (auto* node = pair.Remote().Sessions().First(); node;
             node = pair.Remote().Sessions().Next(node))
            pair.Remote().SendLocalAck(node->m_value, (setup & 64) != 0);
        static const uint32_t steps[] = {0, 200, 120000, 480000};
        pair.Advance(steps[setup >> 6]);
        pair.m_remote_sat.m_refuse_all = false;
        pair.Remote().ResumeServiceLevel(level);
        pair.DeliverToHub();
        pair.DeliverToRemote();
        pair.Advance(10000);
    }
    Check(!PoolComplained());
    Check(Outstanding() == before);
    return 0;
}
