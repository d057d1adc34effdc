// Bytes from the satellite up into a header-compression manager that holds
// live contexts: plain UDP with and without checksums (CIDs 1, 2), RTP with
// a checksum and a CSRC list (CID 3) and RTP without (CID 4), all from link
// 7, each with a packet waiting in its window. The first byte picks the
// setup (bit 0: payload_comp, bit 1: a trace member so every trace is
// formatted, bits 2-3: the link id the input comes from (7, 8, 3 or 0), bit
// 4: a headroom of 16 instead of 128, bits 5-7: how far the clock moves
// afterwards); the rest is the packet. The same bytes are read as a delta
// code too. Every buffer is taken or left, none released twice, all back
// when the managers go.
#include <cstddef>
#include <cstdint>

#include "accel/testing/udp_pair.h"
#include "accel/udp/udp_session_mgr.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckDelta(const uint8_t* data, size_t size) {
    int32_t value = 0;
    const int n = DeltaDecode(data, static_cast<uint32_t>(size), &value);
    Check(n >= 0 && n <= 3 && static_cast<size_t>(n) <= size);
    if (n == 0) return;
    Check(DeltaFits(value));
    uint8_t code[3];
    const int m = DeltaEncode(value, code);
    int32_t back = 0;
    Check(m > 0 && DeltaDecode(code, static_cast<uint32_t>(m), &back) == m && back == value);
}

// The streams whose contexts the hub holds; each sends three packets and
// the hub sees the first, the second is lost and the third waits.
void Establish(UdpPair& pair) {
    Datagram streams[4];
    streams[0].checksum = true;
    streams[1].checksum = false;
    streams[1].sport = 5010;
    for (int i = 2; i < 4; ++i) {
        streams[i].rtp_on = true;
        streams[i].sport = static_cast<uint16_t>(5020 + i);
        streams[i].checksum = i == 2;
        if (i == 2) streams[i].rtp.csrc = {0x01020304, 0x05060708};
    }
    for (int round = 0; round < 3; ++round) {
        for (Datagram& d : streams) {
            pair.FromRemoteLan(d);
            ++d.id;
            ++d.rtp.seq;
            d.rtp.ts += 160;
        }
        if (round == 1) {
            pair.m_remote_sat.Clear();
        } else {
            pair.DeliverToHub();
        }
    }
    pair.m_hub_lan.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SilenceTraces(), WatchPoolComplaints(), true);
    (void)quiet;
    if (size < 1 || size - 1 > MssgBuf::kDataSize - 128) return 0;
    CheckDelta(data + 1, size - 1);
    const uint8_t setup = data[0];
    const uint32_t before = Outstanding();
    {
        UdpPair pair((setup & 1) ? "[UDP]\npassthru=0\npayload_comp=1\n" : "[UDP]\npassthru=0\n");
        RecordingWritable trace;
        if (setup & 2) pair.Hub().Trace().AddMember(9, &trace);
        Establish(pair);
        static const uint16_t links[] = {7, 8, 3, 0};
        const uint16_t link = links[(setup >> 2) & 3];
        const uint32_t headroom = (setup & 16) ? 16 : 128;
        MssgBuf* input = BufferOf(Bytes(data + 1, data + size), headroom, "fuzz");
        if (input == nullptr) input = MssgBuf::Allocate("fuzz", headroom);
        Check(input != nullptr);
        input->m_sat_mac_id = link;
        if (!pair.Hub().PushUp(input)) MssgBuf::Release(input, "fuzz");
        for (const MssgBuf* up : pair.m_hub_lan.m_taken)
            Check(up->m_headroom + up->m_length <= MssgBuf::kDataSize);
        static const uint32_t steps[] = {0, 25, 200, 4000, 10000, 30000, 60000, 120000};
        pair.Advance(steps[setup >> 5]);
        pair.DeliverToRemote();
        Check(pair.Leaked() >= 0);
    }
    Check(!PoolComplained());
    Check(Outstanding() == before);
    return 0;
}
