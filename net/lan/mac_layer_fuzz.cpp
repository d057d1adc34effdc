// Arbitrary frames up through a MAC layer and arbitrary stack packets down
// through a precedence layer above one. The first byte picks the direction
// (bit 0), mode 0 (bit 1), a VRRP group on the VLAN (bit 2) and neighbours
// that refuse (bit 3); the second the "vid" of mode 0; the rest is the frame
// or packet, as much as fits a buffer.
//
// Checks that whatever is handed on holds the form's fixed fields and that
// after each input the pool holds exactly what it held before.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/callback.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/lan/mac_layer.h"
#include "net/lan/prec_layer.h"

namespace {

constexpr uint32_t kHeadroom = 64;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

using Morvane::Testing::Outstanding;

// Checks the shortest form of what it gets, then releases it or refuses it.
class Sink : public Protocol {
  public:
    Sink(const char* name, uint32_t shortest) : Protocol(name), m_shortest(shortest) {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    bool m_refuse = false;

  private:
    bool Take(MssgBuf* buffer) {
        Check(buffer != nullptr && buffer->m_free == 0);
        Check(buffer->m_length >= m_shortest);
        Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
        if (m_refuse) return false;
        MssgBuf::Release(buffer, GetName().c_str());
        return true;
    }
    uint32_t m_shortest;
};

struct VrrpGroup {
    void Lookup(uint16_t, uint8_t* mac) {
        const uint8_t virtual_mac[6] = {0x00, 0x00, 0x5E, 0x00, 0x01, 0x01};
        if (present) std::memcpy(mac, virtual_mac, 6);
    }
    bool present = false;
};

uint32_t ZeroClock() { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool silenced = (Morvane::Testing::SilenceTraces(), true);
    (void)silenced;
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const uint8_t vid = data[1];
    data += 2;
    size -= 2;

    Morvane::MAC::Layer mac;
    mac.SetClock(ZeroClock);
    if (flags & 2) {
        mac.Params().SetInt("mode", 0);
        mac.Params().SetInt("vid", vid);
    }
    VrrpGroup group;
    group.present = (flags & 4) != 0;
    mac.SetVirtualMacCallback(MakeCallback(&group, &VrrpGroup::Lookup));
    Morvane::PREC::Layer prec;
    Sink upper("upper", 4), lower("lower", 14);
    upper.m_refuse = lower.m_refuse = (flags & 8) != 0;
    mac.SetUpper(&upper);
    mac.SetLower(&lower);
    prec.SetLower(&mac);

    const uint32_t before = Outstanding();
    MssgBuf* buffer = MssgBuf::Allocate("mac-fuzz", kHeadroom);
    Check(buffer != nullptr);
    const uint32_t room = MssgBuf::kDataSize - kHeadroom;
    const uint32_t length = size < room ? static_cast<uint32_t>(size) : room;
    if (length > 0) Check(buffer->Append(length, data));
    Check(flags & 1 ? prec.PushDown(buffer) : mac.PushUp(buffer));
    Check(Outstanding() == before);
    return 0;
}
