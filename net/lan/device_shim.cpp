#include "net/lan/device_shim.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane {

DeviceShim::DeviceShim(const char* name, uint32_t rx_headroom, uint32_t tx_queue_limit)
    : Protocol(name), m_rx_headroom(rx_headroom), m_tx_queue_limit(tx_queue_limit) {}

DeviceShim::~DeviceShim() = default;

bool DeviceShim::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool DeviceShim::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool DeviceShim::StartTimer(uint32_t period_ms) {
    ++m_timer_starts;
    m_period_ms = period_ms;
    m_timer_running = !m_fail;
    return !m_fail;
}

}  // namespace Morvane
