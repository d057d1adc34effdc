// Morvane::Stb6100Ctrl: the Kelvra tuner in front of the demodulator, its
// register table and its device (DEV_RX1_STB6100).
//
// The controller turns a receive frequency, symbol rate, baseband gain and
// roll-off into the tuner's PLL dividers, VCO band, baseband filter and gain,
// programs them in two steps (VCO calibration, then the final setting) and
// keeps the offset between the wanted frequency and the synthesised LO for
// the receive controller. The chip's registers are fields of one directory,
// each access preceded by the chip's 40 us pause.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

class Stb6100Config : public ProcIntf {
  public:
    static constexpr const char* kDir = "/proc/st/stb6100/";
    static constexpr uint32_t kAccessPauseUs = 40;

    explicit Stb6100Config(uint32_t id);
    const char* GetProcDir() const override { return m_proc_dir; }

    // True when the last field of the set could be written.
    virtual bool ProgramAll(uint8_t, uint8_t, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                            uint8_t) {
        return false;
    }
    virtual void SetLpen(uint8_t) {}
    virtual void SetVco(uint8_t) {}
    virtual void ProgramPll(uint8_t vco, uint8_t ni, uint16_t nf, uint8_t k, uint8_t g, uint8_t f,
                            uint8_t fcck) = 0;
    virtual void Dump() = 0;
    // Bit 0: the PLL is locked; 0 when the field cannot be read.
    virtual uint32_t GetLock() = 0;
};

class KelvraStb6100Config : public Stb6100Config {
  public:
    enum Field : uint32_t {
        kLock,
        kVco,
        kNi,
        kNf,
        kK,
        kG,
        kF,
        kDlb,
        kTest1,
        kFcck,
        kLpen,
        kTest3,
        kFieldCount,
    };
    static constexpr uint8_t kTest1Value = 0x8F;
    static constexpr uint8_t kTest3Value = 0xDE;

    using Stb6100Config::Stb6100Config;
    bool ProgramAll(uint8_t vco, uint8_t ni, uint16_t nf, uint8_t k, uint8_t g, uint8_t f,
                    uint8_t dlb, uint8_t fcck, uint8_t lpen) override;
    void SetLpen(uint8_t value) override;
    void SetVco(uint8_t value) override;
    void ProgramPll(uint8_t vco, uint8_t ni, uint16_t nf, uint8_t k, uint8_t g, uint8_t f,
                    uint8_t fcck) override;
    void Dump() override;
    uint32_t GetLock() override;

    static const char* FieldName(uint32_t field);

  private:
    // The chip takes 8-bit values; both wait the chip's pause first.
    bool Write(Field field, uint32_t value);
    uint32_t Read(Field field);
};

class Stb6100Ctrl : public Interface {
  public:
    // The VCO bases of a band: the final setting, the first and the calibration.
    static constexpr uint8_t kLowVcoFinal = 0x70, kLowVcoFirst = 0xF0, kLowVcoCal = 0x90;
    static constexpr uint8_t kHighVcoFinal = 0x60, kHighVcoFirst = 0xE0, kHighVcoCal = 0x80;
    static constexpr uint32_t kSettleUs = 5000;

    Stb6100Ctrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~Stb6100Ctrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    bool HandleEvent(uint32_t event, void* argument) override;

    // The record of E_Event_ProgramTuner; its result byte is the PLL lock.
    void ProgramTuner(void* argument);
    void GetPgmOffset(void* argument);

    // The oscillator band of a frequency (Hz).
    static uint8_t OscillatorBand(uint32_t hz);
    // The delay-line bits of a symbol rate.
    static uint8_t DelayLineBits(uint32_t symbol_rate);
    // The baseband filter register for a symbol rate and roll-off.
    static uint8_t FilterBits(uint32_t symbol_rate, float rolloff);

    void SetConfig(Stb6100Config* config) { m_config = config; }
    Stb6100Config* GetConfig() const { return m_config; }
    double PgmOffset() const { return m_pgm_offset; }

  private:
    using Handler = void (Stb6100Ctrl::*)(void* argument);

    std::map<int32_t, Handler> m_events;
    double m_pgm_offset = 0;  // Hz: wanted frequency minus the last programmed LO
    Options* m_options = nullptr;
    Stb6100Config* m_config = nullptr;  // owned by the device
};

class Stb6100Device : public Device {
  public:
    using Device::Device;
    ~Stb6100Device() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override { return m_control != nullptr; }
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

    Stb6100Ctrl* Controller() const { return static_cast<Stb6100Ctrl*>(m_control); }
    Stb6100Config* Config() const { return m_config; }

  private:
    Stb6100Config* m_config = nullptr;  // owned
};

Device* CreateStb6100Device(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
