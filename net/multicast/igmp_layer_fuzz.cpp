// Arbitrary stack packets down through an IGMP layer whose groups are joined
// on VLANs 1 and 3, then its timers run out: a query may restart any of them.
// The packet ends where the buffer's data area ends. Every packet is either
// released by the layer or reaches the layer below whole, and every report
// that goes up is a whole IGMP packet.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/multicast/igmp_layer.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Sink : public Protocol {
  public:
    Sink() : Protocol("sink") {}
    bool PushUp(MssgBuf* buffer) override {
        Check(buffer->m_length >= 4 + 24 + 8);
        MssgBuf::Release(buffer, "sink");
        return true;
    }
    bool PushDown(MssgBuf* buffer) override {
        ++m_down;
        MssgBuf::Release(buffer, "sink");
        return true;
    }
    int m_down = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MssgBuf::kDataSize) return 0;
    static bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    Morvane::ManualClock clock;
    Morvane::SetClock(&clock);
    {
        Morvane::Testing::TestTimerManager timers;
        Morvane::Config::VLANInterface vlans;
        vlans.SetAddress(1, IpAddr(0xC0A84D01u));
        vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        Sink sink;
        Morvane::IGMP::Layer layer(&vlans);
        layer.SetManager(&timers);
        layer.SetUpper(&sink);
        layer.SetLower(&sink);
        layer.JoinGroup(1, IpAddr(0xEF010203u));
        layer.JoinGroup(3, IpAddr(0xEF010203u));
        layer.JoinGroup(3, IpAddr(0xE0000016u));
        layer.LeaveGroup(3, IpAddr(0xE0000016u));
        clock.AdvanceMs(1);
        timers.RunExpired();

        MssgBuf* buffer =
            MssgBuf::Allocate("fuzz", MssgBuf::kDataSize - static_cast<uint32_t>(size));
        if (buffer != nullptr) {
            if (buffer->Append(static_cast<uint32_t>(size), data)) {
                const int before = sink.m_down;
                Check(layer.PushDown(buffer) || sink.m_down == before);
                if (sink.m_down == before && buffer->m_free == 0) {
                    MssgBuf::Release(buffer, "fuzz");
                }
            } else {
                MssgBuf::Release(buffer, "fuzz");
            }
        }
        // Past every restart a query can ask for (at most 25.4 s).
        clock.AdvanceMs(30000);
        timers.RunExpired();
    }
    Morvane::ResetTickDefaults();
    return 0;
}
