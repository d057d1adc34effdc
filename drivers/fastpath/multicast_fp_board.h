// The fast path's hardware calls over the board: the facade's calls to the
// receive soft processor of the chosen receiver, and the board answers.
#pragma once

#include <cstdint>

#include "drivers/fastpath/multicast_fp.h"

namespace Morvane {

class ExtIntf;

class BoardMulticastFpHardware : public MulticastFpHardware {
  public:
    explicit BoardMulticastFpHardware(ExtIntf* facade) : m_facade(facade) {}

    bool SetMcastCtrl(bool second, uint32_t base, uint32_t bitmap, bool enable) override;
    bool SetMcastCtrlQueue(bool second, bool on) override;
    uint32_t GetMcastTotalCnt(bool second) override;
    uint32_t GetMcastRmtCnt(bool second) override;
    // The resets answer 1 when the soft processor took the command, else 0.
    uint32_t ResetMcastTotalCnt(bool second) override;
    uint32_t ResetMcastRmtCnt(bool second) override;
    void SetMcFpEncryption(bool second, bool on) override;
    uint32_t GetProductMode() override;
    // 0 and false until start-up installs the board answers.
    int GetBoardFamily() override;
    bool IsDemod2Active() override;

  private:
    ExtIntf* m_facade;
};

}  // namespace Morvane
