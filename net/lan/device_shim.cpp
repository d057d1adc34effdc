#include "net/lan/device_shim.h"

namespace Morvane {

DeviceShim::DeviceShim(const char* name, uint32_t rx_headroom, uint32_t tx_queue_limit)
    : SinkLayer(name), m_rx_headroom(rx_headroom), m_tx_queue_limit(tx_queue_limit) {}

DeviceShim::~DeviceShim() = default;

bool DeviceShim::StartTimer(uint32_t period_ms) {
    ++m_timer_starts;
    m_period_ms = period_ms;
    m_timer_running = !m_fail;
    return !m_fail;
}

}  // namespace Morvane
