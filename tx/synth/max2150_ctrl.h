// The MAX2150 synthesizer that makes the transmit local oscillator of the
// Yltra and Kelvra boards: four 16-bit register words computed from the
// frequency and the reference clock, sent one by one through the FPGA's
// write-only port, and (on Yltra) its lock flag. Driven by events only.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

class Max2150Config : public ProcIntf {
  public:
    Max2150Config();
    const char* GetProcDir() const override { return m_proc_dir; }

    // The four words in order, with the chip's 100 µs after each.
    virtual void WriteSynthRegs(uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4) = 0;
    virtual bool IsSynthLocked() = 0;

    const char* GetSecondaryDir() const { return m_secondary_dir; }

  protected:
    void WritePort(const char* directory, uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4);

    char m_secondary_dir[kDirSize];
};

class YltraMax2150Config : public Max2150Config {
  public:
    YltraMax2150Config();
    void WriteSynthRegs(uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4) override;
    // An unreadable flag counts as unlocked.
    bool IsSynthLocked() override;
};

class KelvraMax2150Config : public Max2150Config {
  public:
    KelvraMax2150Config();
    // Kelvra's port is in the board-control block.
    void WriteSynthRegs(uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4) override;
    // The lock field is never read: always locked.
    bool IsSynthLocked() override { return true; }
};

// The four words of one computation, in write order.
struct Max2150Words {
    uint16_t m_reg[4] = {};
};

class Max2150Ctrl : public Interface {
  public:
    static constexpr uint32_t kDefaultReferenceClock = 20000000;

    Max2150Ctrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~Max2150Ctrl() override { m_events.clear(); }

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    bool HandleEvent(uint32_t event, void* argument) override;

    void SetConfig(Max2150Config* config) { m_config = config; }
    Max2150Config* GetConfig() const { return m_config; }

    // Computes the words for f with the current reference into the register
    // images and traces them. False, with nothing computed, when the
    // reference is 0 or N does not fit its eight bits.
    bool Compute(uint32_t frequency_hz);
    // Compute, then the four writes; nothing is written when Compute refuses.
    bool Program(uint32_t frequency_hz);

    uint32_t GetReferenceClock() const { return m_ref_clock; }
    void SetReferenceClock(uint32_t hz) { m_ref_clock = hz; }
    const Max2150Words& Registers() const { return m_regs; }

  private:
    using Handler = void (Max2150Ctrl::*)(void* argument);
    void OnSetRefClock(void* argument);
    void OnGetRefClock(void* argument);
    void OnProgSynth(void* argument);
    void OnGetSynthLock(void* argument);

    // The synthesizer's bit fields, rewritten by every computation.
    uint32_t m_a = 0, m_b = 0, m_band = 0, m_high_band = 0, m_fl = 0, m_fh = 0;
    uint32_t m_c = 0, m_n = 0, m_d = 0, m_e = 0, m_g = 0, m_h = 0, m_i = 0;
    Max2150Words m_regs;
    Options* m_options = nullptr;
    Max2150Config* m_config = nullptr;  // the device's
    uint32_t m_ref_clock = kDefaultReferenceClock;
    std::map<int32_t, Handler> m_events;
};

class Max2150Device : public Device {
  public:
    using Device::Device;
    ~Max2150Device() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  private:
    Max2150Config* m_config = nullptr;  // owned
};

// For DEV_TX_SYNTH on Yltra and Kelvra boards.
Device* CreateMax2150Device(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
