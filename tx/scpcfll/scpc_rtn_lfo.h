// The SCPC return's local frequency offset: the clock error that the local
// frequency control reports in parts per billion, turned into the offset
// the transmit controller adds to its carrier (with the outdoor
// up-converter's drift when the outdoor unit takes the modem's 10 MHz), and
// moved toward its target by at most the hub's limit per request. Every
// board family uses the same classes; there is no register table and no
// timer.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;
class Writable;

namespace Morvane {

class ScpcRtnLFOCtrl : public Interface {
  public:
    static constexpr int32_t kPpbLimit = 65536;
    static constexpr uint16_t kContinuous = 1;

    ScpcRtnLFOCtrl(BoardCtrl* owner, uint32_t id);
    // Leaves the console.
    ~ScpcRtnLFOCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;

    void UpdatePpb(int32_t ppb);
    // The offset in Hz for a carrier at frequency_hz, before the sign and the limit.
    int32_t RawOffset(uint32_t frequency_hz) const;
    // The offset handed to the transmit controller: the target, reached
    // by steps of at most the limit.
    int32_t CalculateOffset(uint32_t nominal_hz);
    void RegisterCommands();
    // "tx/lfo"; arguments are ignored.
    void ShowCommand(Writable& out);

    int32_t Ppb() const { return m_ppb; }
    int32_t LoOffsetHz() const { return m_loOffsetHz; }
    int32_t AppliedHz() const { return m_appliedHz; }
    int32_t LimitHz() const { return m_limitHz; }
    int32_t Sign() const { return m_sign; }
    bool PpbValid() const { return m_ppbValid != 0; }
    bool EnableAlgo() const { return m_enableAlgo != 0; }
    uint32_t LastUpdateTick() const { return m_lastUpdateTick; }
    int32_t TxFreq() const { return m_txFreq; }
    uint32_t FreqUpdateTimeoutMs() const { return m_freqUpdateTimeoutMs; }

  private:
    using Handler = void (ScpcRtnLFOCtrl::*)(void* argument);
    void OnSetLimit(void* argument);
    void OnDualClkPpb(void* argument);
    void OnCalculateLocalOff(void* argument);
    void OnGetLocalFreqCrr(void* argument);
    void OnGetAlgo(void* argument);
    void OnGetAvailability(void* argument);
    // The unlimited offset at the transmit controller's frequency.
    int32_t RunningOffset();

    int32_t m_ppb = 0;
    int32_t m_loOffsetHz = 0;
    int32_t m_appliedHz = 0;
    uint8_t m_enableAlgo = 1;
    uint8_t m_ppbValid = 0;
    int32_t m_limitHz = 0;
    uint8_t m_oduTx10Mhz = 0;
    double m_upTranslationMhz = 0;
    int32_t m_sign = 1;
    int32_t m_txFreq = 0;
    uint32_t m_freqUpdateTimeoutMs = 120000;
    uint32_t m_lastUpdateTick = 0;
    uint16_t m_mode = kContinuous;
    std::map<int32_t, Handler> m_events;
};

class ScpcRtnLFODevice : public Device {
  public:
    using Device::Device;
    ~ScpcRtnLFODevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
};

Device* CreateScpcRtnLFODevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
