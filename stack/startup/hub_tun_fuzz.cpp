// Packets into the hub network's end from both sides: from the remote
// through the IP end's sink, and as read from the tun. Each item is a byte
// whose low bit picks the side (1: the tun), two length bytes (the low 11
// bits) and that many bytes; a zero length lets the spoofer's clock run on by
// a minute, its timers with it.
//
// Checks: everything for the remote lies in its data area and starts with an
// IPv4 header or one of the spoofer's forms; after each input every buffer
// is back in the pool.
#include <cstddef>
#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "stack/startup/hub_tun.h"

namespace {

using namespace Morvane;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        Testing::SilenceTraces();
        return true;
    }();
    (void)quiet;
    const uint32_t outstanding = Testing::Outstanding();
    {
        ManualClock clock;
        SetClock(&clock);
        Testing::TestTimerManager timers;
        GetGlobalParams(Params::kSpoof).Reset();
        HubTun tun(
            &timers,
            [](MssgBuf* packet, uint16_t) {
                Check(packet->m_headroom + packet->m_length <= MssgBuf::kDataSize);
                const uint8_t first = packet->m_length > 0 ? packet->Data()[0] : 0;
                Check((first >> 4) == 4 || first == kSpoofCompressedMark ||
                      first == kSpoofDegenerateAckMark);
                MssgBuf::Release(packet, "fuzz remote");
                return true;
            },
            [] { return true; }, nullptr, 1);
        Options options;
        options.Parse("[SPOOF]\nspoof_passthru = 0\n", false);
        tun.Reload(options.FindGroup("SPOOF"));
        Testing::FuzzReader in{data, size};
        while (!in.Empty()) {
            const bool from_tun = in.Byte() & 1;
            const uint32_t length = in.Word() & 0x7FF;
            if (length == 0) {
                clock.AdvanceMs(60000);
                timers.RunExpired();
                tun.OnFrame();
                continue;
            }
            const Testing::Bytes bytes = in.Take(length);
            if (from_tun) {
                tun.HandleRead(bytes.data(), static_cast<uint32_t>(bytes.size()));
                continue;
            }
            MssgBuf* packet = MssgBuf::Allocate("fuzz", 128);
            if (packet == nullptr) break;
            if (!packet->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
                MssgBuf::Release(packet, "fuzz");
                continue;
            }
            tun.OnPacket(packet, 1);
        }
    }
    ResetTickDefaults();
    Check(Testing::Outstanding() == outstanding);
    return 0;
}
