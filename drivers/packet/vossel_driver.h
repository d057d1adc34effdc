// Placeholder until the tap driver is built: it keeps its arguments and answers success.
//
// The tap driver bridges the LAN to the outside routing manager. Kicked, the placeholder pulls
// every frame its interface has to send and hands each back at once, as if sent; it receives
// nothing and opens no socket.
#pragma once

#include <cstdint>

#include "drivers/packet/packet_driver.h"

namespace Morvane {

class VosselDriver : public PacketDriver {
  public:
    VosselDriver();
    ~VosselDriver() override;

    void EnableTx() override;
    bool Reload(const Group* group, const uint8_t mac[6]) override;
    bool ExtraSetUp() override;

    bool m_fail = false;
    int m_reloads = 0;
    int m_setups = 0;
    const Group* m_group = nullptr;
    uint8_t m_mac[6] = {};
};

}  // namespace Morvane
