// FPGAShim and TDMAShim: the device shims at the bottom of the satellite side,
// over the FPGA packet drivers.
//
// Down, every frame leaves with a 10-byte prefix written into its headroom
// (never a copy): a big-endian word holding 6 + the packet length, then six
// bytes the shim leaves for the transmit driver and the FPGA. Up, one driver
// buffer may carry several packets, each behind a big-endian 4-byte length;
// the first packet stays in the driver's buffer and only what follows it is
// copied, once per record, into a buffer placed as the driver last asked.
//
// TDMAShim serves the inbound TDMA transmit path: its receive buffers hold
// one plain packet, and while the transmit-mode word is 2 or less (the remote
// may not burst yet) whatever waits in its queue is stale and thrown away on
// each pull, the frame coming from the layers above. It also keeps the
// TRANSEC burst code (wt) that the remote hands it with each new set of burst
// payload sizes; 0 until the first.
//
// Each shim keeps the narrow views of the drivers it is paired with; it reads
// only the transmit control, whose frames count in the queue depth. The shim
// never owns or deletes a control. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "net/framework/devices.h"
#include "net/lan/device_shim.h"

namespace Morvane {

class FPGAShim : public DeviceShim {
  public:
    static constexpr uint32_t kTxPrefixSize = 10;
    static constexpr uint32_t kRecordLengthSize = 4;

    FPGAShim(const char* name, uint32_t rx_headroom, uint32_t tx_queue_limit);

    // True when the shim took the buffer (queued, or dropped for want of
    // headroom and released); false when the caller keeps it, unchanged.
    bool PushDown(MssgBuf* buffer) override;

    // Remembers the placement for the buffers of split-off records.
    uint8_t* AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve) override;
    // Splits the records and pushes each packet up; true when every record was
    // sound and taken above. The shim owns the buffer afterwards either way.
    bool ReceiveFrame(uint8_t* data, uint32_t length) override;
    uint8_t* PullTxFrame(void* context, uint32_t* length) override;
    // The shim's queue plus the frames the transmit driver still holds.
    uint32_t GetTxQueueLength() override;

    virtual void SetRxControl(Devices::RxControl* control);
    virtual void SetTxControl(Devices::TxControl* control);

    Devices::RxControl* GetRxControl() const { return m_rx_control; }
    Devices::TxControl* GetTxControl() const { return m_tx_control; }
    uint32_t GetRxAlign() const { return m_rx_align; }
    uint32_t GetRxOffset() const { return m_rx_offset; }

  protected:
    // Writes the prefix in front of the payload; false (buffer unchanged) when
    // the headroom is shorter than the prefix.
    static bool AddTxPrefix(MssgBuf* buffer);
    // Hands the buffer to the driver: the handle before its data, the pull
    // record's byte 2 cleared. Null, the buffer released and counted, when
    // the handle does not fit before the data.
    uint8_t* ServeFrame(MssgBuf* buffer, void* context, uint32_t* length);
    // A pulled buffer with its prefix, or null (counted and released) when it
    // has no room for one.
    MssgBuf* PullFromAbove(void* context);

    Devices::RxControl* m_rx_control = nullptr;
    Devices::TxControl* m_tx_control = nullptr;
    // The alignment and extra offset of the driver's latest AllocRxBuffer.
    uint32_t m_rx_align = 16;
    uint32_t m_rx_offset = 0;
};

class TDMAShim : public FPGAShim {
  public:
    using FPGAShim::FPGAShim;

    // One plain packet per buffer, no length words.
    bool ReceiveFrame(uint8_t* data, uint32_t length) override;
    // Mode word 2 or less: the queue is released and the layers above serve.
    uint8_t* PullTxFrame(void* context, uint32_t* length) override;

    void SetWt(int32_t wt) { m_wt = wt; }
    int32_t GetWt() const { return m_wt; }

  private:
    int32_t m_wt = 0;
};

}  // namespace Morvane
