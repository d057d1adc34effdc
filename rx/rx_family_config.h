// The Kelvra and Vorna receive register tables: the board-logic fields of the
// demodulator's reset line, the power detector, the NCR lock and reference
// clock, the unlock counters and (Vorna) the fill-frame statistics.
#pragma once

#include <cstdint>

#include "rx/rx_ctrl.h"

namespace Morvane {

class KelvraRxConfig : public RxConfig {
  public:
    static constexpr const char* kDir = "/proc/fpga/pci/brd-ctrl/";
    static constexpr const char* kNcrDir = "/proc/fpga/dvbs2/rx1/";

    explicit KelvraRxConfig(uint32_t id);
    bool IsRxEnabled() override;
    void OnDemodKick() override;
    bool IsNcrLocked() override;
    void EnablePowerDetector() override;
    void SetPowerDetector(uint32_t value) override;
    uint32_t GetDemodUnlockCount() override;
};

class VornaRxConfig : public RxConfig {
  public:
    static constexpr const char* kDir = "/proc/fpga/pci/brd-ctrl/";

    explicit VornaRxConfig(uint32_t id);
    bool IsRxEnabled() override;
    bool IsNcrLocked() override;
    void SetPowerDetector(uint32_t value) override;
    uint32_t GetDemodUnlockCountRx1() override;
    uint32_t GetDemodUnlockCountRx2() override;
    void ResetFillFrameStats() override;
    uint32_t GetFillFrameCount() override;
    uint32_t GetLastModcodModcod() override;
    uint32_t GetLastModcodCount() override;
    uint32_t GetLastModcodCrc8Errors() override;
    uint32_t GetLastModcodCrc32Errors() override;
    uint32_t GetLastModcodSequenceErrors() override;

  private:
    bool IsSecondPath() const { return (m_id & 0x30) == 0x30; }
};

}  // namespace Morvane
