// The Yltra L-band tuner, a MAX2112 whose kernel driver shows its register
// fields as i2c sysfs attributes: a requested frequency and low-pass
// bandwidth turned into the divider, fraction and filter codes.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

class Max2112Config : public ProcIntf {
  public:
    explicit Max2112Config(uint32_t id) : ProcIntf(id) {}
    const char* GetProcDir() const override { return m_proc_dir; }

    virtual void SetTunerRegs(uint32_t pll, uint32_t n, uint32_t gain, uint32_t lpf,
                              uint32_t fractional, uint32_t cdrd, uint32_t vco, uint32_t test,
                              uint32_t frac) = 0;
    virtual void SetChargePump() = 0;
    virtual uint32_t GetRefClockHz() = 0;
};

class YltraMax2112Config : public Max2112Config {
  public:
    explicit YltraMax2112Config(uint32_t id);

    void SetTunerRegs(uint32_t pll, uint32_t n, uint32_t gain, uint32_t lpf, uint32_t fractional,
                      uint32_t cdrd, uint32_t vco, uint32_t test, uint32_t frac) override;
    void SetChargePump() override;
    uint32_t GetRefClockHz() override { return kRefClockHz; }

    static constexpr uint32_t kRefClockHz = 20000000;
};

class Max2112Ctrl : public Interface {
  public:
    Max2112Ctrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~Max2112Ctrl() override { m_events.clear(); }

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    // Without a register table (Kelvra) the tuning event is refused.
    bool HandleEvent(uint32_t event, void* argument) override;

    void SetConfig(Max2112Config* config) { m_config = config; }
    // The frequency actually programmed, in Hz.
    uint32_t ProgramTuner(uint32_t frequency, uint32_t bandwidth);

  private:
    using Handler = void (Max2112Ctrl::*)(void* argument);
    void OnProgramTuner(void* argument);

    Options* m_options = nullptr;
    Max2112Config* m_config = nullptr;  // the device's
    std::map<int32_t, Handler> m_events;
};

// Vorna boards have no MAX2112: the device there accepts everything and does nothing.
class Max2112Device : public Device {
  public:
    using Device::Device;
    ~Max2112Device() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  private:
    Max2112Config* m_config = nullptr;  // owned
};

Device* CreateMax2112Device(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
