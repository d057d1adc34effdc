/*
 * Settles which interface name and PHY count the LAN port uses, then builds the matching control.
 * ResolveLanPort fills what the options leave open from the board's defaults; its result goes to
 * CreateLanPortCtrl, which answers an unusable port with null.
 */
#include "switch/eth_ctrl.h"

#include <cstring>

namespace Morvane {
namespace Marvell {

EthCtrl::EthCtrl(const char* interface_name)
    : m_interface_name(interface_name ? interface_name : "") {}

EthCtrl::~EthCtrl() = default;

bool EthCtrl::RegisterCommands() { return true; }

bool EthCtrl::Reload(Options* options) { return options != nullptr; }

PortCtrl::PortCtrl(const char* interface_name) : EthCtrl(interface_name) {}

SwitchCtrl::SwitchCtrl(int32_t phy_count, const char* interface_name)
    : EthCtrl(interface_name), m_phy_count(phy_count) {}

LanPort ResolveLanPort(const char* configured_name, int32_t configured_phy_count,
                       const LanPortDefaults& board) {
    LanPort port;
    port.m_switch = board.m_second_device;
    const char* name = configured_name ? configured_name : "";
    if (name[0] == '\0') {
        name = port.m_switch ? (board.m_switch_name ? board.m_switch_name : "") : "ixp0";
    }
    // strncpy writes no terminator when the name has 32 characters or more, so the next line sets
    // it.
    std::strncpy(port.m_name, name, LanPort::kNameLength);
    port.m_name[LanPort::kNameLength] = '\0';
    port.m_phy_count = configured_phy_count;
    if (port.m_phy_count == 0) port.m_phy_count = port.m_switch ? board.m_switch_ports : 1;
    return port;
}

std::unique_ptr<EthCtrl> CreateLanPortCtrl(const LanPort& port) {
    if (port.m_name[0] == '\0') return nullptr;
    if (!port.m_switch) return std::make_unique<PortCtrl>(port.m_name);
    // A negative count passes through ResolveLanPort unchanged and is stopped here, for switches
    // only.
    if (port.m_phy_count < 1) return nullptr;
    return std::make_unique<SwitchCtrl>(port.m_phy_count, port.m_name);
}

}  // namespace Marvell
}  // namespace Morvane
