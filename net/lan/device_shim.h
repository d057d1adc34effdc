// Placeholder until the device shim is built: it keeps its arguments and links and answers success.
//
// The bottom layer of a stack over a packet device: the driver below fills its
// receive buffers and pulls its transmit queue; its periodic timer will report
// transmit-queue overflows.
#pragma once

#include <cstdint>

#include "foundation/core/sink_layer.h"
#include "foundation/loop/timer.h"

namespace Morvane {

class DeviceShim : public SinkLayer {
  public:
    DeviceShim(const char* name, uint32_t rx_headroom, uint32_t tx_queue_limit);
    ~DeviceShim() override;

    // The driver is not owned.
    void SetDriver(Protocol* driver) { m_driver = driver; }
    Protocol* GetDriver() const { return m_driver; }

    // Records the period and marks the timer running.
    bool StartTimer(uint32_t period_ms);
    void StopTimer() { m_timer_running = false; }
    void SetTimerManager(Timer::Manager* manager) { m_timer_manager = manager; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }

    uint32_t RxHeadroom() const { return m_rx_headroom; }
    uint32_t TxQueueLimit() const { return m_tx_queue_limit; }

    bool m_fail = false;
    int m_timer_starts = 0;
    uint32_t m_period_ms = 0;
    bool m_timer_running = false;

  private:
    uint32_t m_rx_headroom;
    uint32_t m_tx_queue_limit;
    Protocol* m_driver = nullptr;
    Timer::Manager* m_timer_manager = nullptr;
};

}  // namespace Morvane
