// The Vorna board's ADRF6755: quadrature modulator, fractional-N synthesizer
// and step attenuator in one chip. The controller initialises all its control
// registers, programs the PLL words for a transmit frequency and the
// attenuator, and reads back attenuation, lock and revision. Each register is
// one file of the FPGA driver; the lock flag lives in the board-control block.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

class Adrf6755Config : public ProcIntf {
  public:
    Adrf6755Config() : ProcIntf(0) { m_second_dir[0] = '\0'; }
    const char* GetProcDir() const override { return m_proc_dir; }
    const char* GetSecondDir() const { return m_second_dir; }

    // One register file each, in the chip's table order.
    virtual void SetFractionalWord4(uint32_t value) = 0;
    virtual void SetFractionalWord3(uint32_t value) = 0;
    virtual void SetFractionalWord2(uint32_t value) = 0;
    virtual void SetFractionalWord1(uint32_t value) = 0;
    virtual void Set5BitRDividerEn(uint32_t value) = 0;
    virtual void SetIntegerWord2(uint32_t value) = 0;
    virtual void SetMuxoutCtrlIntWord1(uint32_t value) = 0;
    virtual void SetChargePumpCurrent(uint32_t value) = 0;
    virtual void SetR2RefFreqControl(uint32_t value) = 0;
    virtual void SetPllPowerDown(uint32_t value) = 0;
    virtual void SetTxdisControl(uint32_t value) = 0;
    virtual void SetLockDetectorControl(uint32_t value) = 0;
    virtual void SetDisableAutocalibration(uint32_t value) = 0;
    virtual void SetLoMonOpExtVcoCtrl(uint32_t value) = 0;
    virtual void SetInternalVcoPowerDown(uint32_t value) = 0;
    virtual void SetPowerUpModulator(uint32_t value) = 0;
    virtual void SetAttenuator(uint32_t value) = 0;
    virtual void SetCr26(uint32_t value) = 0;
    virtual void SetCr25(uint32_t value) = 0;
    virtual void SetCr22(uint32_t value) = 0;
    virtual void SetCr21(uint32_t value) = 0;
    virtual void SetCr20(uint32_t value) = 0;
    virtual void SetCr19(uint32_t value) = 0;
    virtual void SetCr18(uint32_t value) = 0;
    virtual void SetCr17(uint32_t value) = 0;
    virtual void SetCr16(uint32_t value) = 0;
    virtual void SetCr15(uint32_t value) = 0;
    virtual void SetCr13(uint32_t value) = 0;
    virtual void SetCr11(uint32_t value) = 0;
    virtual void SetCr08(uint32_t value) = 0;
    virtual void SetCr04(uint32_t value) = 0;

    // An unreadable register reads as 0.
    virtual uint32_t GetFractionalWord4() = 0;
    virtual uint32_t GetFractionalWord3() = 0;
    virtual uint32_t GetFractionalWord2() = 0;
    virtual uint32_t GetFractionalWord1() = 0;
    virtual uint32_t Get5BitRDividerEn() = 0;
    virtual uint32_t GetIntegerWord2() = 0;
    virtual uint32_t GetMuxoutCtrlIntWord1() = 0;
    virtual uint32_t GetChargePumpCurrent() = 0;
    virtual uint32_t GetR2RefFreqControl() = 0;
    virtual uint32_t GetPllPowerDown() = 0;
    virtual uint32_t GetTxdisControl() = 0;
    virtual uint32_t GetLockDetectorControl() = 0;
    virtual uint32_t GetDisableAutocalibration() = 0;
    virtual uint32_t GetLoMonOpExtVcoCtrl() = 0;
    virtual uint32_t GetInternalVcoPowerDown() = 0;
    virtual uint32_t GetPowerUpModulator() = 0;
    virtual uint32_t GetAttenuator() = 0;

    // 0 when the chip is absent or the file unreadable.
    virtual uint32_t GetRevision() = 0;
    virtual uint32_t GetLockStatus() = 0;

  protected:
    void SetSecondDir(const char* directory);

    char m_second_dir[kDirSize];
};

class VornaAdrf6755Config : public Adrf6755Config {
  public:
    VornaAdrf6755Config();

    void SetFractionalWord4(uint32_t value) override;
    void SetFractionalWord3(uint32_t value) override;
    void SetFractionalWord2(uint32_t value) override;
    void SetFractionalWord1(uint32_t value) override;
    void Set5BitRDividerEn(uint32_t value) override;
    void SetIntegerWord2(uint32_t value) override;
    void SetMuxoutCtrlIntWord1(uint32_t value) override;
    void SetChargePumpCurrent(uint32_t value) override;
    void SetR2RefFreqControl(uint32_t value) override;
    void SetPllPowerDown(uint32_t value) override;
    void SetTxdisControl(uint32_t value) override;
    void SetLockDetectorControl(uint32_t value) override;
    void SetDisableAutocalibration(uint32_t value) override;
    void SetLoMonOpExtVcoCtrl(uint32_t value) override;
    void SetInternalVcoPowerDown(uint32_t value) override;
    void SetPowerUpModulator(uint32_t value) override;
    void SetAttenuator(uint32_t value) override;
    void SetCr26(uint32_t value) override;
    void SetCr25(uint32_t value) override;
    void SetCr22(uint32_t value) override;
    void SetCr21(uint32_t value) override;
    void SetCr20(uint32_t value) override;
    void SetCr19(uint32_t value) override;
    void SetCr18(uint32_t value) override;
    void SetCr17(uint32_t value) override;
    void SetCr16(uint32_t value) override;
    void SetCr15(uint32_t value) override;
    void SetCr13(uint32_t value) override;
    void SetCr11(uint32_t value) override;
    void SetCr08(uint32_t value) override;
    void SetCr04(uint32_t value) override;

    uint32_t GetFractionalWord4() override;
    uint32_t GetFractionalWord3() override;
    uint32_t GetFractionalWord2() override;
    uint32_t GetFractionalWord1() override;
    uint32_t Get5BitRDividerEn() override;
    uint32_t GetIntegerWord2() override;
    uint32_t GetMuxoutCtrlIntWord1() override;
    uint32_t GetChargePumpCurrent() override;
    uint32_t GetR2RefFreqControl() override;
    uint32_t GetPllPowerDown() override;
    uint32_t GetTxdisControl() override;
    uint32_t GetLockDetectorControl() override;
    uint32_t GetDisableAutocalibration() override;
    uint32_t GetLoMonOpExtVcoCtrl() override;
    uint32_t GetInternalVcoPowerDown() override;
    uint32_t GetPowerUpModulator() override;
    uint32_t GetAttenuator() override;

    uint32_t GetRevision() override;
    uint32_t GetLockStatus() override;
};

// The synthesizer words of one frequency.
struct Adrf6755SynthWords {
    uint32_t m_divider = 0;      // "internal-vco-power-down"
    uint32_t m_vco_control = 0;  // "lo-mon-op-ext-vco-ctrl"
    uint32_t m_multiplier = 0;
    uint32_t m_integer2 = 0;   // N, low eight bits
    uint32_t m_int_word1 = 0;  // N, bits 8-11
    uint32_t m_frac1 = 0;
    uint32_t m_frac2 = 0;
    uint32_t m_frac3 = 0;
    uint32_t m_frac4 = 0;
    bool m_in_range = false;
};

class Adrf6755Ctrl : public Interface {
  public:
    static constexpr uint32_t kMinFrequency = 950000000;
    static constexpr uint32_t kMaxFrequency = 1950000000;
    static constexpr uint32_t kBandEdge = 1155000000;  // the upper band's first hertz
    static constexpr uint16_t kMaxAttenuation = 47;

    Adrf6755Ctrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~Adrf6755Ctrl() override { m_events.clear(); }

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    bool HandleEvent(uint32_t event, void* argument) override;

    void SetConfig(Adrf6755Config* config) { m_config = config; }
    Adrf6755Config* GetConfig() const { return m_config; }

    // Rewrites every control register; initialised only when the chip
    // answers a revision.
    void Init();
    // Logs an out-of-range frequency and leaves m_in_range false.
    Adrf6755SynthWords ComputeSynthWords(uint32_t frequency_hz);
    // An out-of-range frequency leaves the chip as it is.
    void ProgramSynthesizer(uint32_t frequency_hz);
    // Attenuations above 47 dB program 47.
    void ProgramAttenuator(uint16_t attenuation);
    uint32_t GetAttenuator();

    uint32_t GetRefClock() const { return m_ref_clock; }
    bool IsInitialised() const { return m_initialised != 0; }

    // The console's: "tx/atten" and "tx/adrf6755".
    bool RegisterCommands();

  private:
    using Handler = void (Adrf6755Ctrl::*)(void* argument);
    void OnInit(void* argument);
    void OnProgramSynthesizer(void* argument);
    void OnProgramAttenuator(void* argument);
    void OnGetAttenuator(void* argument);
    void OnSetTxRefClk(void* argument);
    void OnLockStatus(void* argument);
    void InitWhenNeeded();

    Options* m_options = nullptr;
    Adrf6755Config* m_config = nullptr;  // the device's
    uint32_t m_ref_clock = 10000000;
    uint8_t m_initialised = 0;
    std::map<int32_t, Handler> m_events;
};

class Adrf6755Device : public Device {
  public:
    using Device::Device;
    ~Adrf6755Device() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  private:
    Adrf6755Config* m_config = nullptr;  // owned
};

// For DEV_TX_ADRF6755 on Vorna boards.
Device* CreateAdrf6755Device(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
