// Frames from the LAN into the acceptance rules, and receive rings of any content into the ring
// reader: the kernel writes the ring's headers, so none may lead the reader outside its frame,
// hand up a runt or more than "mtu" bytes, or keep a buffer or a frame.
//
// Input: byte 0 picks the path (even: acceptance, odd: ring) and byte 1 the settings (bit 0
// layer-2 mode, bits 1-3 the number of VRRP addresses taken from the input, bits 4-7 the read
// limit). Acceptance: the VRRP addresses (6 bytes each), then frames of 12 address bytes each.
// Ring: 8 frames of 2048 bytes whose bytes are the rest of the input, repeated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/packet/packet_driver.h"
#include "drivers/packet/packet_test_support.h"
#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"

using namespace Morvane;

namespace {

const uint8_t kOwn[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
constexpr uint32_t kFrames = 8;
constexpr int32_t kMtu = 1540;

void Check(bool ok) {
    if (!ok) std::abort();
}

bool Listed(const std::vector<MacAddrStruct_t>& list, const uint8_t* mac) {
    for (const MacAddrStruct_t& entry : list)
        if (memcmp(entry.m_addr, mac, 6) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (Testing::SilenceTraces(), true);
    (void)silenced;
    if (size < 2) return 0;
    const bool ring = (data[0] & 1) != 0;
    const bool l2_mode = (data[1] & 1) != 0;
    const size_t vrrp = (data[1] >> 1) & 7;
    const int read_limit = (data[1] >> 4) + 1;
    data += 2;
    size -= 2;

    Testing::MemorySockets sockets;
    Testing::FakeShim shim;
    shim.m_keep = ring;
    PacketDriver driver(&sockets);
    driver.SetInterface(&shim);
    Group group("ETH0");
    group.SetValue("l2_mode", l2_mode ? "1" : "0");
    group.SetValue("read_limit", std::to_string(read_limit).c_str());
    group.SetValue("read_method", ring ? "1" : "0");
    group.SetValue("num_pasoc_rx_buffers", std::to_string(kFrames).c_str());
    Check(driver.Reload(&group, kOwn));

    if (!ring) {
        for (size_t i = 0; i < vrrp && size >= 6; ++i, data += 6, size -= 6) {
            MacAddrStruct_t mac;
            memcpy(mac.m_addr, data, 6);
            driver.UpdateVrrpMac(mac, true);
        }
        const std::vector<MacAddrStruct_t> list = driver.VrrpAddresses();
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j)
                Check(memcmp(list[i].m_addr, list[j].m_addr, 6) != 0);
        for (; size >= 12; data += 12, size -= 12) {
            const int32_t count = driver.VrrpCount();
            const int32_t loops = driver.Stats().GetInt(PacketDriver::kRxFramesLoop);
            const bool accepted = driver.AcceptFrame(data);
            const bool from_self = memcmp(data + 6, kOwn, 6) == 0;
            const bool ours = (data[0] & 1) != 0 || memcmp(data, kOwn, 6) == 0;
            if (l2_mode) {
                Check(accepted == !from_self);
                Check(driver.Stats().GetInt(PacketDriver::kRxFramesLoop) == loops + from_self);
                continue;
            }
            const bool by_list = !(ours && !from_self);
            Check(accepted == (!by_list || Listed(list, data)));
            Check(driver.VrrpCount() == count + (accepted && by_list ? 1 : 0));
        }
        return 0;
    }

    if (size == 0) return 0;
    std::vector<uint8_t>& area = sockets.m_ring;
    Check(area.size() == kFrames / 2 * PacketDriver::kRingBlockSize);
    for (size_t i = 0; i < area.size(); ++i) area[i] = data[i % size];
    auto status = [&area](uint32_t i) {
        return reinterpret_cast<const tpacket_hdr*>(area.data() + size_t{i} * 2048)->tp_status;
    };
    std::vector<unsigned long> before(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) before[i] = status(i);
    for (int pass = 0; pass < 4; ++pass) driver.OnReadable();
    Check(shim.m_allocated == shim.m_freed + shim.m_received_count);
    for (const Testing::Bytes& frame : shim.m_received)
        Check(frame.size() >= 15 && frame.size() <= kMtu);
    // The reader takes a run of the program's frames from the first and gives each back; the
    // frames behind the run are untouched.
    bool in_run = true;
    for (uint32_t i = 0; i < kFrames; ++i) {
        if (in_run && before[i] != 0 && status(i) == 0) continue;
        in_run = false;
        Check(status(i) == before[i]);
    }
    return 0;
}
