// Satellite frames into the recovery stack's receive path, from the receive
// driver's buffer up: the shim "sat0-rx1", the recovery OOB layer, the
// multicast link layer, the VLAN layer and RecoveryLayer, with a recorder in
// the kernel tunnel interface's place. The input is what the driver wrote:
// records of a big-endian length word and a frame.
//
// Whatever happens, the host gets exactly the payload behind the link header
// and the stack's prefix of each sound multicast UD frame, in order, and every
// buffer comes back to the pool.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/mesh_link.h"
#include "net/framework/devices.h"
#include "net/sat/fpga_shim.h"
#include "net/sat/vlan_layer.h"
#include "oob/remote/recovery_oob.h"
#include "stack/recovery/recovery_stack_mgr.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Host : public Protocol {
  public:
    Host() : Protocol("host") {}
    bool PushUp(MssgBuf* buffer) override {
        m_packets.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        MssgBuf::Release(buffer, "host");
        return true;
    }
    std::vector<Bytes> m_packets;
};

constexpr size_t kLinkHeader = 6;
constexpr size_t kPrefix = 4;

// What the host should get from the well-formed records of the buffer.
std::vector<Bytes> ExpectedOf(const uint8_t* data, size_t size) {
    std::vector<Bytes> packets;
    size_t at = 0;
    while (size - at >= 4) {
        const uint32_t length = LoadBe32(data + at);
        at += 4;
        if (length == 0 || length > size - at) break;
        const uint8_t* frame = data + at;
        at += length;
        if (length < kLinkHeader + kPrefix + 1) continue;
        if ((LoadBe16(frame) & 0x7FFF) != 0x7FFD) continue;
        if ((frame[2] & 0xF7) != 0xC1) continue;
        packets.emplace_back(frame + kLinkHeader + kPrefix, frame + length);
    }
    return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Morvane::Testing::SilenceTraces();
    const uint32_t before = Morvane::Testing::Outstanding();
    {
        Host host;
        Morvane::SatRecoveryTalvorStackMgr::RecoveryLayer recovery;
        Morvane::VLAN::Layer vlan;
        Morvane::Link::Multicast multicast;
        Morvane::OOB::RecoveryOOB oob;
        Morvane::FPGAShim shim("sat0-rx1", 64, 128);
        Morvane::Devices::Driver driver;
        driver.SetInterface(&shim);
        shim.SetDriver(&driver);
        recovery.SetUpper(&host);
        vlan.SetUpper(&recovery);
        multicast.SetUpper(&vlan);
        oob.SetMulticastSink(&multicast);
        shim.SetUpper(&oob);

        const uint32_t room = 1400;
        if (size > room) size = room;
        // The recovery stack's placement of receive buffers.
        uint8_t* p = driver.AllocRxBuffer(room, 16, 6);
        Check(p != nullptr);
        if (size) memcpy(p, data, size);
        driver.ReceiveFrame(p, static_cast<uint32_t>(size));
        Check(host.m_packets == ExpectedOf(data, size));
    }
    Check(Morvane::Testing::Outstanding() == before);
    return 0;
}
