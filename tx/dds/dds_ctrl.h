// The direct digital synthesizers that clock the modulator's and the
// demodulators' symbols: DDSCtrl turns the rates the transmit controllers send
// into frequency words, and each family's DDSConfig knows where the word lives
// (by device id and upstream mode) and how the DDS is switched on. No options,
// commands or timer.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

namespace EventArgs {

// E_Event_ProgramDDS (99): the product of chip rate and multiplier comes back
// in the first word; the second and fourth words are not read.
struct ProgramDds {
    uint32_t m_frequency_hz = 0;
    uint32_t m_unused1 = 0;
    uint32_t m_multiplier = 0;
    uint32_t m_unused3 = 0;
    uint32_t m_chip_rate = 0;
};

}  // namespace EventArgs

class DDSConfig : public ProcIntf {
  public:
    // Upstream modes as the board controller gives them.
    static constexpr uint32_t kScpc = 1;
    static constexpr uint32_t kTdma = 2;

    explicit DDSConfig(uint32_t id, uint32_t upstream_mode = kTdma);
    const char* GetProcDir() const override { return m_proc_dir; }

    // True when the word's field could be written.
    virtual bool SetFreqWord(uint32_t word) = 0;
    virtual void Enable(bool on) = 0;

    uint32_t UpstreamMode() const { return m_upstream_mode; }

  protected:
    uint32_t m_upstream_mode;
};

class YltraDDSConfig : public DDSConfig {
  public:
    YltraDDSConfig(uint32_t id, uint32_t upstream_mode);
    bool SetFreqWord(uint32_t word) override;
    // On waits 1 ms first and checks the DDS PLL lock after the reset pulse.
    void Enable(bool on) override;
    const char* GetSecondaryDir() const { return m_secondary_dir; }

  private:
    const char* m_secondary_dir = "/proc/fpga/scpc/tx/";
};

class KelvraDDSConfig : public DDSConfig {
  public:
    KelvraDDSConfig(uint32_t id, uint32_t upstream_mode);
    bool SetFreqWord(uint32_t word) override;
    void Enable(bool) override {}
};

class VornaDDSConfig : public DDSConfig {
  public:
    VornaDDSConfig(uint32_t id, uint32_t upstream_mode);
    // TDMA splits the word over two fields and drops its top four bits.
    bool SetFreqWord(uint32_t word) override;
    void Enable(bool) override {}
};

class DDSCtrl : public Interface {
  public:
    static constexpr uint32_t kReferenceClock = 108000000;

    DDSCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~DDSCtrl() override { m_events.clear(); }

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    bool HandleEvent(uint32_t event, void* argument) override;

    void SetConfig(DDSConfig* config) { m_config = config; }
    DDSConfig* GetConfig() const { return m_config; }

    // frequency x 2^32 / 400 MHz, in double.
    static uint32_t ProgrammableWord(uint32_t frequency_hz);
    // chip rate x 2^28 / 108 MHz, in double.
    static uint32_t FixedWord(uint32_t chip_rate);

  private:
    using Handler = void (DDSCtrl::*)(void* argument);
    void OnProgramDds(void* argument);
    void OnProgramFixedDds(void* argument);
    void OnProgramFixedDdsWord(void* argument);
    void OnGetClockDds(void* argument);

    Options* m_options = nullptr;
    DDSConfig* m_config = nullptr;  // the device's
    uint32_t m_reference_clock = kReferenceClock;
    std::map<int32_t, Handler> m_events;
};

class DDSDevice : public Device {
  public:
    using Device::Device;
    ~DDSDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override { return m_control != nullptr; }
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  private:
    DDSConfig* m_config = nullptr;  // owned
};

// For DEV_TX_DDS, DEV_RX1_DDS and DEV_RX2_DDS.
Device* CreateDDSDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
