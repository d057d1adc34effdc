#include "drivers/packet/packet_driver.h"

#include <cstring>

namespace Morvane {

PacketDriver::PacketDriver() : PacketDriver("PacketDriver") {}

PacketDriver::PacketDriver(const char* name) : m_name(name) {}

PacketDriver::~PacketDriver() = default;

void PacketDriver::EnableTx() {
    // Bounded, so a layer above that never runs dry cannot hold the loop.
    for (int i = 0; i < 4096; ++i) {
        uint32_t length = 0;
        uint8_t* frame = PullTxFrame(nullptr, &length);
        if (!frame) return;
        FreeRxBuffer(frame);
    }
}

bool PacketDriver::Reload(const Group* group, const uint8_t mac[6]) {
    ++m_reloads;
    m_group = group;
    if (mac) memcpy(m_mac, mac, sizeof m_mac);
    return !m_fail;
}

void PacketDriver::SetMeshMode(bool on) { m_mesh_mode = on; }

bool PacketDriver::ExtraSetUp() {
    ++m_setups;
    return !m_fail;
}

void PacketDriver::ModifyVirtualMac(const uint8_t mac[6], bool add) {
    if (mac) memcpy(m_virtual_mac, mac, sizeof m_virtual_mac);
    m_virtual_mac_added = add;
    ++m_virtual_mac_changes;
}

}  // namespace Morvane
