// DeviceShim: the bottom layer of a stack over a packet device.
//
// Toward the layers above it is a Protocol; toward the packet driver below it
// is the Devices::Interface that hands out receive buffers, takes received
// frames and serves frames to send; as a periodic timer it reports, at most
// once a period, how many pushes the full transmit queue refused.
//
// Downward, PushDown queues a buffer (up to the limit) and kicks the driver,
// which pulls; an empty queue falls back to the layer above's PullDown. A
// frame crosses to the driver as a data pointer with the buffer's pool handle
// in the 4 bytes before it (inside the headroom); the driver holds the buffer
// until it gives the pointer back to FreeRxBuffer. A pointer whose handle
// leads to no buffer of the pool is refused and logged, never followed.
//
// The console command named like the shim is DeviceShim::ConsoleCommand, which
// the owner registers with this shim as context. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "net/framework/devices.h"

class Writable;

namespace Morvane {

class DeviceShim : public Protocol, public Devices::Interface, public Timer::Periodic {
  public:
    // Indices of the statistics set, in its order.
    enum Stat : int {
        kRxErrors,
        kRxBursts,
        kRxBytes,
        kRxCount,
        kTxErrors,
        kTxBursts,
        kTxBytes,
        kTxCount,
        kNumPulldown,
        kNumPulldownNeeded,
        kNumPushDown,
        kStatCount
    };

    DeviceShim(const char* name, uint32_t rx_headroom, uint32_t tx_queue_limit);
    // Releases what is still queued.
    ~DeviceShim() override;

    // Queues the buffer while the queue holds fewer than the limit (true);
    // else false, the caller keeping it. The driver is kicked either way.
    bool PushDown(MssgBuf* buffer) override;
    // A layer above has something to send: the driver is kicked.
    uintptr_t SignalDown(uintptr_t first, uintptr_t second) override;

    uint8_t* AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve) override;
    void FreeRxBuffer(uint8_t* data) override;
    // True when the layer above took the frame; otherwise the shim released it.
    bool ReceiveFrame(uint8_t* data, uint32_t length) override;
    uint8_t* PullTxFrame(void* context, uint32_t* length) override;
    virtual uint32_t GetTxQueueLength();
    // Prints the saturation line when pushes were refused since the last
    // report; starts the next period's tallies.
    virtual void ReportSaturation();

    void OnTimeout(uint32_t now) override;

    // The command named like the shim; context is the shim.
    static int ConsoleCommand(void* context, Writable* session, int argc, const char* const argv[]);

    using Protocol::GetName;
    uint32_t RxHeadroom() const { return m_rx_headroom; }
    uint32_t TxQueueLimit() const { return m_tx_queue_limit; }
    ParamSet& Stats() { return m_stats; }
    // The word the TDMA shim reads, written by the remote's OOB layer.
    uint32_t GetTxMode() const { return m_tx_mode; }
    void SetTxMode(uint32_t mode) { m_tx_mode = mode; }
    // For a layer that keeps it up to date through a pointer.
    uint32_t* TxModeWord() { return &m_tx_mode; }

  protected:
    // The buffer behind a data pointer from the driver; null (logged, counted
    // in "rx_errors") when none.
    MssgBuf* BufferOf(const uint8_t* data);

    const char* m_label;  // the name as owner and releaser text of buffers
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    MssgQueue m_tx_queue;
    uint32_t m_rx_headroom;
    uint32_t m_tx_queue_limit;
    uint32_t m_pushes = 0;  // since the last report
    uint32_t m_drops = 0;   // since the last report
    uint32_t m_tx_mode = 0;
};

}  // namespace Morvane
