// The receive path's AGC loops in the FPGA: the IF AGC of the demodulator
// input and the front-end AGC that drives the front-end attenuator. The
// receive control sets them by events; only the Yltra family has the
// fields, so elsewhere the device has no working control and its events are
// refused by the delivery.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

class AgcConfig : public ProcIntf {
  public:
    explicit AgcConfig(uint32_t id) : ProcIntf(id) {}

    virtual void SetGainInit(uint32_t value) = 0;
    virtual void SetLoopGain(uint32_t value) = 0;
    virtual void SetSense(uint32_t value) = 0;
    virtual void SetMagnitudeThreshold(uint32_t value) = 0;
    virtual void SetAttenLimits(uint32_t min, uint32_t max) = 0;
    virtual void SetEnable(uint8_t value) = 0;
    virtual void SetFeMode(uint32_t value) = 0;
    virtual uint32_t GetDacData() = 0;
};

// Picks each operation's field from the device id: the first path's IF AGC
// (0x22), its front-end AGC (0x23) and the second path's IF AGC (0x32).
class YltraAgcConfig : public AgcConfig {
  public:
    explicit YltraAgcConfig(uint32_t id);
    const char* GetProcDir() const override { return m_proc_dir; }

    void SetGainInit(uint32_t value) override;
    void SetLoopGain(uint32_t value) override;
    void SetSense(uint32_t value) override;
    void SetMagnitudeThreshold(uint32_t value) override;
    void SetAttenLimits(uint32_t min, uint32_t max) override;
    void SetEnable(uint8_t value) override;
    void SetFeMode(uint32_t value) override;
    uint32_t GetDacData() override { return 0; }

    // Fields by their number in the table; nothing in the AGC uses them.
    bool Read(uint32_t field, uint32_t& out) const;
    bool Write(uint32_t field, uint32_t value);
};

class AgcCtrl : public Interface {
  public:
    AgcCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~AgcCtrl() override { m_events.clear(); }

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    bool HandleEvent(uint32_t event, void* argument) override;

    void SetConfig(AgcConfig* config) { m_config = config; }

  private:
    using Handler = void (AgcCtrl::*)(void* argument);
    void OnSetParams(void* argument);
    void OnSetEnable(void* argument);
    void OnSetDacMode(void* argument);
    void OnGetDacData(void* argument);

    Options* m_options = nullptr;
    AgcConfig* m_config = nullptr;
    std::map<int32_t, Handler> m_events;
};

class AgcDevice : public Device {
  public:
    using Device::Device;
    ~AgcDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override { return m_control != nullptr; }
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  private:
    AgcConfig* m_config = nullptr;  // owned
};

Device* CreateAgcDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
