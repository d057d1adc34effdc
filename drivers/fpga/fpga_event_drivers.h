// The fpga drivers that carry no frames: each node becomes readable when the
// FPGA signals its event, and the driver reads the event and calls its one
// callback (none installed: the event is read and dropped).
//
//   TxBTPReqDriver  <device_path>/tdma-btp_req  the FPGA asks for the next
//                                               burst time plan
//   TxSOFDriver     <device_path>/tdma-tx_sof   a transmit frame starts
//   RxMCDIntDriver  <device_path>/mcd-int       receive-path error interrupts
//
// Each keeps the base parameters (only "device_path" matters) and the empty
// statistics set, and opens its node read only. Event-loop thread only; the
// callback runs inside OnReadable.
#pragma once

#include "drivers/fpga/fpga_driver.h"
#include "foundation/loop/callback.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {

using FpgaEventCallback = CallbackHandle<CallbackBuffer>;

// The burst-time-plan request and start-of-frame drivers: one byte an event.
class FpgaByteEventDriver : public FPGADriver {
  public:
    ~FpgaByteEventDriver() override;

    bool Open() override;
    const char* NodeName() override;
    void OnReadable() override;

    void SetCallback(const FpgaEventCallback& callback) { m_callback = callback; }

  protected:
    FpgaByteEventDriver(const char* mode, const char* name, FpgaNodeSeam* nodes);

  private:
    const char* m_mode;
    const char* m_node;
    FpgaEventCallback m_callback;
};

class TxBTPReqDriver : public FpgaByteEventDriver {
  public:
    explicit TxBTPReqDriver(FpgaNodeSeam* nodes = DefaultFpgaNodes());
};

class TxSOFDriver : public FpgaByteEventDriver {
  public:
    explicit TxSOFDriver(FpgaNodeSeam* nodes = DefaultFpgaNodes());
};

// Masks the three error sources while it reads a status word, logs each
// source set in it, calls the callback and unmasks them again.
class RxMCDIntDriver : public FPGADriver {
  public:
    // Bits of the status word and of the interrupt mask.
    static constexpr uint32_t kFecOverflow = FPGA_INT_FEC_OVERFLOW;
    static constexpr uint32_t kBufferOverrun = FPGA_INT_BUFFER_OVERRUN;
    static constexpr uint32_t kMissedEop = FPGA_INT_MISSED_EOP;
    static constexpr uint32_t kSources = kFecOverflow | kBufferOverrun | kMissedEop;

    explicit RxMCDIntDriver(FpgaNodeSeam* nodes = DefaultFpgaNodes());
    ~RxMCDIntDriver() override;

    bool Open() override;
    const char* NodeName() override;
    void OnReadable() override;

    void SetCallback(const FpgaEventCallback& callback) { m_callback = callback; }

  private:
    // Reads the mask, writes it back with the sources set or cleared, and
    // reads it once more.
    void MaskSources(bool enable);

    FpgaEventCallback m_callback;
};

}  // namespace Morvane
