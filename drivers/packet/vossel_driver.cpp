#include "drivers/packet/vossel_driver.h"

#include <cstring>

namespace Morvane {

VosselDriver::VosselDriver() = default;

VosselDriver::~VosselDriver() = default;

void VosselDriver::EnableTx() {
    // Bounded, so a layer above that never runs dry cannot hold the loop.
    for (int i = 0; i < 4096; ++i) {
        uint32_t length = 0;
        uint8_t* frame = PullTxFrame(nullptr, &length);
        if (!frame) return;
        FreeRxBuffer(frame);
    }
}

bool VosselDriver::Reload(const Group* group, const uint8_t mac[6]) {
    ++m_reloads;
    m_group = group;
    if (mac) memcpy(m_mac, mac, sizeof m_mac);
    return !m_fail;
}

bool VosselDriver::ExtraSetUp() {
    ++m_setups;
    return !m_fail;
}

}  // namespace Morvane
