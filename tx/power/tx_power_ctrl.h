// The modulator's output level: the transmit attenuators and, on Yltra, the
// ALC DAC. For each power the transmit controller programs, the board's
// transmit calibration (asked through the facade) names the settings; Yltra
// and Kelvra write them as register fields, Vorna hands them to its
// modulator and secondary attenuator devices as events.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "board/event_args.h"

class Options;

namespace Console {
class Session;
}

namespace Morvane {

class TxPowerConfig : public ProcIntf {
  public:
    explicit TxPowerConfig(uint32_t id);
    const char* GetProcDir() const override { return m_proc_dir; }
    const char* GetScpcDir() const { return m_scpc_dir; }

    virtual void SetAlcDacAndAttenuation(uint32_t /*alc*/, uint32_t /*atten*/) {}
    virtual void SetHalfDbBackoff(bool /*on*/) {}
    virtual bool GetHalfDbBackoff() { return false; }
    virtual void SetAlcDac(uint32_t /*value*/) {}
    virtual uint32_t GetAlcDac() { return 1; }
    virtual void SetAttenuation(uint32_t /*value*/) {}
    virtual uint32_t GetAttenuation() { return 1; }
    virtual uint32_t GetAttenuator(uint32_t /*which*/) { return 1; }
    virtual void SetAttenuatorA(uint32_t /*value*/) {}
    virtual void SetAttenuatorB(uint32_t /*value*/) {}
    virtual void SetScpcAttenuators(uint32_t /*a*/, uint32_t /*b*/, uint32_t /*half_db*/) {}

  protected:
    void SetScpcDir(const char* directory);

    char m_scpc_dir[kDirSize];
};

// A field that cannot be read answers 0.
class YltraTxPowerConfig : public TxPowerConfig {
  public:
    explicit YltraTxPowerConfig(uint32_t id);

    void SetAlcDacAndAttenuation(uint32_t alc, uint32_t atten) override;
    void SetHalfDbBackoff(bool on) override;
    bool GetHalfDbBackoff() override;
    void SetAlcDac(uint32_t value) override;
    uint32_t GetAlcDac() override;
    void SetAttenuation(uint32_t value) override;
    uint32_t GetAttenuation() override;
    void SetScpcAttenuators(uint32_t a, uint32_t b, uint32_t half_db) override;
};

class KelvraTxPowerConfig : public TxPowerConfig {
  public:
    explicit KelvraTxPowerConfig(uint32_t id);

    uint32_t GetAttenuator(uint32_t which) override;
    void SetAttenuatorA(uint32_t value) override;
    void SetAttenuatorB(uint32_t value) override;
};

// Vorna's attenuators are other devices': no fields here.
class VornaTxPowerConfig : public TxPowerConfig {
  public:
    using TxPowerConfig::TxPowerConfig;
};

class TxPowerCtrl : public Interface {
  public:
    TxPowerCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~TxPowerCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    bool HandleEvent(uint32_t event, void* argument) override;

    virtual bool RegisterCommands() = 0;
    virtual void OnGetAlcdac(void* argument);
    virtual void OnSetAlcdac(void* argument);
    virtual void OnSetAttn(void* argument);
    virtual uint32_t GetAttenuator(uint32_t which);
    virtual uint32_t GetAttenuation();
    virtual void SetAttenuatorA(uint32_t value);
    virtual void SetAttenuatorB(uint32_t value);
    virtual void ProgramPower(EventArgs::PowerRecord& record) = 0;
    virtual void ProgramScpcPower(EventArgs::PowerRecord& record);
    virtual uint32_t GetAlcDac();

    void SetConfig(TxPowerConfig* config) { m_config = config; }

    // The console's handlers; public for the command trampolines.
    void AttenCommand(Console::Session* session, int argc, const char* const argv[]);
    void AlcdacCommand(Console::Session* session, int argc, const char* const argv[]);
    void Atten2Command(Console::Session* session, int argc, const char* const argv[]);

  protected:
    // Sends E_Event_ComputeAtten to the facade; false without a board.
    bool ComputeAtten(void* request);
    // Whether the transmit controller has the CLI enabled.
    bool CliEnabled();
    void AddCommand(const char* path, const char* help, bool debug_only,
                    int (*handler)(void*, Console::Session*, int, const char* const[]));

    TxPowerConfig* m_config = nullptr;  // the device's
    Options* m_options = nullptr;
    bool m_commands_registered = false;

  private:
    using Handler = void (TxPowerCtrl::*)(void* argument);
    void OnProgramPower(void* argument);
    void OnScpcPrgmPwr(void* argument);

    std::map<int32_t, Handler> m_events;
};

class YltraTxPowerCtrl : public TxPowerCtrl {
  public:
    using TxPowerCtrl::TxPowerCtrl;
    bool RegisterCommands() override;
    void ProgramPower(EventArgs::PowerRecord& record) override;
};

class KelvraTxPowerCtrl : public TxPowerCtrl {
  public:
    using TxPowerCtrl::TxPowerCtrl;
    bool RegisterCommands() override;
    void ProgramPower(EventArgs::PowerRecord& record) override;
};

class VornaTxPowerCtrl : public TxPowerCtrl {
  public:
    using TxPowerCtrl::TxPowerCtrl;
    ~VornaTxPowerCtrl() override;
    bool RegisterCommands() override;
    void ProgramPower(EventArgs::PowerRecord& record) override;

    // Index 1 the modulator's attenuator, 2 the secondary one, 3 the half-dB step.
    void SetAtten(uint32_t index, uint32_t value);
    uint32_t GetAtten(uint32_t index);

    void AttenIndexCommand(uint32_t index, Console::Session* session, int argc,
                           const char* const argv[]);

  private:
    bool m_subscribed = false;
};

class TxPowerDevice : public Device {
  public:
    using Device::Device;
    ~TxPowerDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  private:
    TxPowerConfig* m_config = nullptr;  // owned
};

Device* CreateTxPowerDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
