// The board's own health: supply voltages, the IFL cables' voltages and
// current, the board temperature and the RF detector, all read from one
// monitor chip (an ADT7411) that the FPGA talks to over its own serial
// interface.
//
// The chip is read one register at a time: a 100 ms timer walks its nine
// converter channels, the two low bits of a channel first and then its high
// byte, so every channel is fresh about every 1.8 s and the getters answer
// from the last round without touching the chip. Only the RF detector is read
// on demand (the sampler pauses and resumes where it was), which holds the
// loop for the chip's short waits through the board's one wait.
//
// DiagCtrl is the common part; KelvraDiagCtrl adds the scales and the chip
// set-up and is the control on every family, as the Kelvra register table is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/device.h"
#include "foundation/loop/timer.h"

class Options;
namespace Console {
class Session;
}

namespace Morvane {

class DiagConfig : public ProcIntf {
  public:
    DiagConfig() : ProcIntf(0) {}

    virtual uint32_t ReadData() = 0;
    virtual bool WriteAddress(uint32_t value) = 0;
    virtual bool IsPresent() { return true; }
    virtual bool WriteEnable(uint32_t value) = 0;
    virtual void Idle() {}
    virtual uint32_t ReadValid() = 0;
    virtual bool WriteStrobe(uint32_t value) = 0;
    // Nothing on the board gives the detector's code: every family answers 1.
    virtual uint32_t ReadDetectorCode() { return 1; }
    virtual bool WriteCommand(uint32_t) { return false; }
};

class KelvraDiagConfig : public DiagConfig {
  public:
    enum Field : uint32_t { kEnable, kStrobe, kCommand, kValid, kData, kAddress, kFieldCount };

    KelvraDiagConfig();
    const char* GetProcDir() const override { return m_proc_dir; }

    uint32_t ReadData() override { return ReadField(kData); }
    bool WriteAddress(uint32_t value) override { return Write(kAddress, value); }
    bool WriteEnable(uint32_t value) override { return Write(kEnable, value); }
    uint32_t ReadValid() override { return ReadField(kValid); }
    bool WriteStrobe(uint32_t value) override { return Write(kStrobe, value); }
    bool WriteCommand(uint32_t value) override { return Write(kCommand, value); }

    bool Read(uint32_t field, uint32_t& out) const;
    bool Write(uint32_t field, uint32_t value);

  private:
    // 0 when the field cannot be read.
    uint32_t ReadField(uint32_t field) const;
};

class DiagCtrl : public Interface, public Timer::Periodic {
  public:
    static constexpr uint32_t kPeriodMs = 100;
    static constexpr int32_t kChannels = 9;
    // The channel read on demand for the RF detector.
    static constexpr int32_t kDetectorChannel = 2;

    DiagCtrl(BoardCtrl* owner, uint32_t id);
    ~DiagCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;
    virtual void OnTimer(uint32_t now);
    // argv[0] is the command word.
    virtual void HandleCommand(Console::Session* session, int argc, const char* const argv[]);
    virtual void PrintHelp(Console::Session* session);
    virtual void HandleGetTemperature(void* argument);
    virtual void Init() = 0;
    virtual float GetTxIflVoltage() = 0;
    virtual float GetRxIflVoltage() = 0;
    virtual float GetTxIflCurrent() = 0;
    virtual float Get7VVoltage() = 0;
    virtual float Get14VVoltage() = 0;
    virtual void AfterSample(uint32_t now) = 0;
    virtual float ConvertDetector(uint32_t value) = 0;
    // Degrees Celsius.
    virtual float GetTemperature();
    virtual float Get6VVoltage();

    void OnTimeout(uint32_t now) override { OnTimer(now); }

    // Back to channel 1, its low bits first.
    void ResetSampler();
    // Writes the register of the channel and phase due next to the address
    // field and starts the sampling.
    bool StartSampling();
    // Pauses the sampler, reads channel 2 and resumes at the same channel and
    // phase; logs when the chip gave no valid data.
    float ReadDetectorNow();
    // The transmit IFL's 10 MHz level, taken with the carrier off.
    float GetTx10MLevel();
    // The detector with the Tx 10 MHz off, the outdoor unit's state restored
    // after; 0 when the facade does not answer the 10 MHz question.
    float GetTxPower();
    // dBm.
    float GetRxPower();

    void SetConfig(DiagConfig* config) { m_config = config; }
    // The last 10-bit reading of a channel (1 to 9), 0 for another.
    uint32_t Value(int32_t channel) const;
    int32_t Channel() const { return m_channel; }
    bool LowPhase() const { return m_phase; }
    uint32_t ChipRegister() const { return m_chip_register; }
    const std::vector<std::string>& HelpLines() const { return m_help; }

    // The chip registers of a channel's high byte and of its low bits.
    static uint32_t HighRegister(int32_t channel);
    static uint32_t LowRegister(int32_t channel);

  protected:
    using Handler = void (DiagCtrl::*)(void* argument);
    // Converter value times the scale, the way the board computes it.
    float Scaled(int32_t channel, double scale) const;
    // The help lines of the commands both controls have, once.
    void AddHelpLines();
    void OnSetMgr(void* argument);
    void OnGetTxDcCurrent(void* argument);
    void OnGetRxPower(void* argument);
    uint8_t AskByte(uint32_t event, uint32_t destination);
    void SendByte(uint32_t event, uint32_t destination, uint8_t value);
    // Waits up to 5 x 5 ms for valid data; false when none came.
    bool WaitValid();

    DiagConfig* m_config = nullptr;  // not owned
    int16_t m_raw_detector_level = 0;
    bool m_band_flag = false;
    Options* m_options = nullptr;
    std::map<int32_t, Handler> m_events;
    int32_t m_channel = 0;
    bool m_phase = false;  // true: the low bits are read next
    uint32_t m_low_bits = 0;
    uint16_t m_last_high = 0;
    uint32_t m_values[kChannels] = {};
    uint32_t m_chip_register = 3;
    uint32_t m_last_sample = 0;
    std::vector<std::string> m_help;
};

class KelvraDiagCtrl : public DiagCtrl {
  public:
    using DiagCtrl::DiagCtrl;
    ~KelvraDiagCtrl() override = default;

    void HandleCommand(Console::Session* session, int argc, const char* const argv[]) override;
    void PrintHelp(Console::Session* session) override;
    // The chip set-up: three configuration registers, each written and read
    // back up to 10 times.
    void Init() override;
    float GetTxIflVoltage() override;
    float GetRxIflVoltage() override;
    float GetTxIflCurrent() override;
    float Get7VVoltage() override;
    float Get14VVoltage() override;
    void AfterSample(uint32_t) override {}
    float ConvertDetector(uint32_t value) override;

    float Get5VVoltage();
    float Get24VVoltage();
    float GetConsoleVoltage();

  private:
    std::vector<std::string> m_kelvra_help;
};

class DiagDevice : public Device {
  public:
    using Device::Device;
    ~DiagDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ActivateTimer() override;

  private:
    DiagConfig* m_config = nullptr;  // owned
};

Device* CreateDiagDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
