// Morvane::Stv6111Ctrl: the Vorna tuner of each receive path, its register
// table and its device (DEV_RX1_STV6111, DEV_RX2_STV6111).
//
// The controller turns a receive frequency, symbol rate and roll-off into the
// tuner LO (a narrow carrier keeps an IF offset for the demodulator's NCO),
// the baseband filter and the fractional-N PLL words, programs them through
// the path's register fields and keeps the programming offset for the
// receive controller; it also reads the RF gain and selects the input port.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

class Stv6111Config : public ProcIntf {
  public:
    explicit Stv6111Config(uint32_t id);
    const char* GetProcDir() const override { return m_proc_dir; }

    // True when the last field of the set could be written.
    virtual bool Init() = 0;
    virtual bool ProgramPll(uint32_t n, uint32_t frac, int32_t icp, uint8_t lpf, uint32_t p) = 0;
    virtual void Dump() {}
    virtual uint32_t GetBbFiltSel() { return 0; }

    void SetGpout(uint8_t value);
    void ResetRf();
    // The RF gain register, 0 to 31.
    uint32_t ReadRfGain();

    // The last programming.
    uint32_t m_rx_frequency = 0;        // Hz
    uint32_t m_adjusted_frequency = 0;  // Hz
    int32_t m_symbol_rate = 0;
    float m_rolloff = 0;

  protected:
    bool IsFirstPath() const { return (m_id & 0x30) != 0x30; }
};

class VornaStv6111Config : public Stv6111Config {
  public:
    enum Field : uint32_t {
        kCtrl1,
        kCtrl2,
        kCtrl3,
        kCtrl4,
        kCtrl5,
        kCtrl6,
        kCtrl7,
        kCtrl8,
        kCtrl9,
        kCtrl10,
        kCtrl11,
        kTest1,
        kTest2,
        kTest3,
        kTest4,
        kTest5,
        kK,
        kRdiv,
        kOdiv,
        kBbMag,
        kBbMode,
        kDcloopOff,
        kGpout,
        kBbWbd,
        kRxOn,
        kLnaSelGain,
        kLoDiv,
        kLnaAgcMode,
        kLnaAgcLow,
        kLnaAgcHigh,
        kLnaAgcRef,
        kLnaAdcOff,
        kLnaAdcGet,
        kLnaAgc,
        kLnaAgcSet,
        kNLsb,
        kFL,
        kNMsb,
        kFM,
        kPllIcp,
        kVcoAmp,
        kFH,
        kBbFiltSel,
        kPllSdOn,
        kPllLock,
        kId,
        kBbCalStart,
        kVcoCalStart,
        kTcal,
        kSpare,
        kVcoCalExt,
        kVcoCalOff,
        kVcoComp,
        kBbCalExt,
        kBbCalOff,
        kPllCalExt,
        kPllCalOff,
        kTestSpareLsb,
        kTestSpareMsb,
        kOlt,
        kCkadcDiv,
        kDivtest,
        kTestPllCp,
        kBbRExt,
        kDcloopClkDiv,
        kDcloop2Off,
        kDcloop1Off,
        kMixerCmfbPwd,
        kFieldCount,
    };

    using Stv6111Config::Stv6111Config;
    bool Init() override;
    bool ProgramPll(uint32_t n, uint32_t frac, int32_t icp, uint8_t lpf, uint32_t p) override;
    void Dump() override;
    uint32_t GetBbFiltSel() override;

    static const char* FieldName(uint32_t field);
    bool Write(Field field, uint32_t value);
    uint32_t Read(Field field);
};

class Stv6111Ctrl : public Interface {
  public:
    // Where the first path's control word is printed after every programming.
    static constexpr const char* kEchoDir = "/proc/stv6111/rx1/";

    Stv6111Ctrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~Stv6111Ctrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    bool HandleEvent(uint32_t event, void* argument) override;

    void ProgramTuner(void* argument);

    void SetConfig(Stv6111Config* config) { m_config = config; }
    Stv6111Config* GetConfig() const { return m_config; }
    double PgmOffset() const { return m_pgm_offset; }

  private:
    using Handler = void (Stv6111Ctrl::*)(void* argument);
    void OnGetPgmOffset(void* argument);
    void OnGetRegRf(void* argument);
    void OnSetLnaAdc(void* argument);
    void OnGetRegBb(void* argument);
    void OnResetRegRf(void* argument);
    void EchoControlWord();

    std::map<int32_t, Handler> m_events;
    double m_pgm_offset = 0;  // Hz
    Options* m_options = nullptr;
    Stv6111Config* m_config = nullptr;  // owned by the device
};

class Stv6111Device : public Device {
  public:
    using Device::Device;
    ~Stv6111Device() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override { return m_control != nullptr; }
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    void DumpRegisters() override;

    Stv6111Ctrl* Controller() const { return static_cast<Stv6111Ctrl*>(m_control); }
    Stv6111Config* Config() const { return m_config; }

  private:
    Stv6111Config* m_config = nullptr;  // owned
};

Device* CreateStv6111Device(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
