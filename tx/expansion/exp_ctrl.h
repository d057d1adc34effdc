// The Yltra expansion board's controls in the FPGA's board blocks: the
// demodulator AGC limits, enable and DAC value, the reference-clock DAC, the
// NCR lock, the two external supply voltages, the transmit band select and
// the BUC amplifier gating. Other devices reach them by events only.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

class ExpConfig : public ProcIntf {
  public:
    explicit ExpConfig(uint32_t id) : ProcIntf(id) {}
    const char* GetProcDir() const override { return m_proc_dir; }

    // The writers answer whether the field could be written; a reader whose
    // field cannot be read answers 0.
    virtual bool SetAgcMin(uint16_t value) = 0;
    virtual bool SetAgcMax(uint16_t value) = 0;
    virtual bool SetLowSymrateClocking(bool on) = 0;
    virtual bool SetAgcEnable(uint8_t value) = 0;
    virtual bool SetAgcDacData(uint32_t value) = 0;
    virtual uint32_t GetAgcDacData() = 0;
    virtual uint32_t GetRefClkData() = 0;
    virtual bool IsNcrLocked() = 0;
    virtual bool SetExtPwrVolt1(uint32_t value) = 0;
    virtual bool SetExtPwrVolt2(uint32_t value) = 0;
    virtual bool SetTxBandSel(uint32_t value) = 0;
    virtual bool SetForceTxBandSel(uint32_t value) = 0;
    virtual bool SetBucPaGating(uint8_t value) = 0;
};

class YltraExpConfig : public ExpConfig {
  public:
    explicit YltraExpConfig(uint32_t id);

    bool SetAgcMin(uint16_t value) override;
    bool SetAgcMax(uint16_t value) override;
    bool SetLowSymrateClocking(bool on) override;
    bool SetAgcEnable(uint8_t value) override;
    bool SetAgcDacData(uint32_t value) override;
    uint32_t GetAgcDacData() override;
    uint32_t GetRefClkData() override;
    bool IsNcrLocked() override;
    bool SetExtPwrVolt1(uint32_t value) override;
    bool SetExtPwrVolt2(uint32_t value) override;
    bool SetTxBandSel(uint32_t value) override;
    bool SetForceTxBandSel(uint32_t value) override;
    bool SetBucPaGating(uint8_t value) override;
};

class ExpCtrl : public Interface {
  public:
    // The AGC DAC value of a board whose options name none.
    static constexpr uint32_t kNotConfigured = 0xFFFFFFFF;
    static constexpr uint32_t kDefaultAgcDac = 0x4000;

    ExpCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~ExpCtrl() override { m_events.clear(); }

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;

    void SetConfig(ExpConfig* config) { m_config = config; }
    ExpConfig* GetConfig() const { return m_config; }
    bool ApplyAgcLimits();

    bool IsAgcLoopOpen() const { return m_open_agc_loop; }
    uint32_t GetAgcDacValue() const { return m_agc_dac_value; }
    uint16_t GetAgcMin() const { return m_agc_min; }
    uint16_t GetAgcMax() const { return m_agc_max; }

  private:
    using Handler = void (ExpCtrl::*)(void* argument);
    void OnSetLowSymrateClocking(void* argument);
    void OnSetAgcEnable(void* argument);
    void OnSetAgcDacData(void* argument);
    void OnGetAgcDacData(void* argument);
    void OnGetRefClkData(void* argument);
    void OnGetNcrLock(void* argument);
    void OnSetExtPwrVolt1(void* argument);
    void OnSetExtPwrVolt2(void* argument);
    void OnSetTxBandSel(void* argument);
    void OnSetForceTxBandSel(void* argument);
    void OnSetBucPaGating(void* argument);

    Options* m_options = nullptr;
    ExpConfig* m_config = nullptr;  // the device's
    bool m_open_agc_loop = false;   // once set, only a new controller clears it
    uint32_t m_agc_dac_value = kNotConfigured;
    uint16_t m_agc_min = 0;
    uint16_t m_agc_max = 0;
    std::map<int32_t, Handler> m_events;
};

class ExpDevice : public Device {
  public:
    using Device::Device;
    ~ExpDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    // The AGC limits reach the FPGA here, once: a reload does not repeat them.
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  private:
    ExpConfig* m_config = nullptr;  // owned
};

Device* CreateExpDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
