// Bytes from the satellite up into spoofing managers that hold sessions. The
// first byte picks the setup (bit 0: layer-2 mode, bit 1: the buffer is an
// Ethernet frame, bit 2: it carries the pass-through mark, bit 3:
// spoof_passthru on, bit 4: a trace member, so every trace is formatted;
// bits 5-7: how far the clock moves afterwards); the rest is the buffer. The
// managers hold sessions under CIDs 0-3 and one of the client's, so known
// CIDs, recycled CIDs and the peer's special forms are all reachable. Every
// buffer is taken or left, none is released twice, and all come back when
// the managers go.
#include <cstddef>
#include <cstdint>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SilenceTraces(), WatchPoolComplaints(), true);
    (void)quiet;
    if (size < 1 || size - 1 > MssgBuf::kDataSize - 128) return 0;
    const uint8_t setup = data[0];
    const uint32_t before = Outstanding();
    {
        const uint8_t mode = setup & 1;
        SpoofPair pair(mode, (setup & 8) ? "[SPOOF]\nspoof_passthru=1\nspoof_passthru_l2=1\n"
                                         : "[SPOOF]\nspoof_passthru=0\nspoof_passthru_l2=0\n");
        RecordingWritable trace;
        if (setup & 16) pair.Hub().Trace().AddMember(9, &trace);
        for (uint16_t cid = 0; cid < 4; ++cid) {
            Segment far;
            far.src = 0xC0000209;
            far.dst = 0x0A000002;
            far.sport = 80;
            far.dport = static_cast<uint16_t>(4000 + cid);
            far.flags = cid == 3 ? kAck : kSyn;
            far.checksum_field = cid;
            far.frame = mode == 1;
            MssgBuf* buffer = far.Buffer();
            if (!pair.Hub().PushUp(buffer)) MssgBuf::Release(buffer, "fuzz");
        }
        Segment local;
        local.sport = 5000;
        local.frame = mode == 1;
        MssgBuf* buffer = local.Buffer();
        if (!pair.Hub().PushDown(buffer)) MssgBuf::Release(buffer, "fuzz");
        pair.m_hub_lan.Clear();
        pair.m_hub_sat.Clear();

        MssgBuf* input = BufferOf(Bytes(data + 1, data + size), 128, "fuzz");
        Check(input != nullptr || size == 1);
        if (input == nullptr) input = MssgBuf::Allocate("fuzz", 128);
        input->m_flags = ((setup & 2) ? kSpoofFlagFrame : 0) |
                         ((setup & 4) ? kSpoofFlagPassThru : 0) | kSpoofFlagAccelerate;
        if (!pair.Hub().PushUp(input)) MssgBuf::Release(input, "fuzz");
        for (const MssgBuf* up : pair.m_hub_lan.m_taken)
            Check(up->m_headroom + up->m_length <= MssgBuf::kDataSize);
        static const uint32_t steps[] = {0, 25, 200, 4000, 10000, 120000, 480000, 600000};
        pair.Advance(steps[setup >> 5]);
        pair.DeliverToRemote();
        pair.Advance(10000);
    }
    Check(!PoolComplained());
    Check(Outstanding() == before);
    return 0;
}
