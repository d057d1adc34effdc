// The modulator's IQ-level corrections: the initial phase increment of its
// oscillator, the DC offsets of the I and Q branches and the IQ test pattern.
//
// Each is a device with a controller and a family register table, as every
// board device is: the values come by event from the transmit controllers
// (and the offsets also from "tx/iqoffset"), the tables write them into the
// family's fields. A write reports nothing; a field that cannot be read reads
// as 0.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;
class Writable;

namespace Morvane {

// The phase accumulator's clock: the words are the rate's share of it.
inline constexpr double kPhaseClockHz = 108000000.0;
// floor(rate x 2^bits / clock), kept inside 32 bits.
uint32_t PhaseWord(uint32_t rate_hz, int bits);

class IQInitPhaseIncConfig : public ProcIntf {
  public:
    IQInitPhaseIncConfig();
    const char* GetProcDir() const override { return m_proc_dir; }
    virtual void SetIPI(uint32_t) {}
    virtual uint32_t GetInitPhaseInc() = 0;
    virtual void SetSSBInitPhaseInc(uint32_t word) = 0;
    virtual void SetInitPhaseInc(uint32_t) {}

    const char* GetSecondaryDir() const { return m_secondary_dir; }

  protected:
    char m_secondary_dir[kDirSize];
};

class YltraIQInitPhaseIncConfig : public IQInitPhaseIncConfig {
  public:
    YltraIQInitPhaseIncConfig();
    uint32_t GetInitPhaseInc() override;
    void SetSSBInitPhaseInc(uint32_t) override {}
    void SetInitPhaseInc(uint32_t word) override;
};

class KelvraIQInitPhaseIncConfig : public IQInitPhaseIncConfig {
  public:
    KelvraIQInitPhaseIncConfig();
    uint32_t GetInitPhaseInc() override { return 0; }
    void SetSSBInitPhaseInc(uint32_t) override {}
    void SetInitPhaseInc(uint32_t word) override;
};

class VornaIQInitPhaseIncConfig : public IQInitPhaseIncConfig {
  public:
    VornaIQInitPhaseIncConfig();
    uint32_t GetInitPhaseInc() override { return 0; }
    void SetSSBInitPhaseInc(uint32_t word) override;
    void SetInitPhaseInc(uint32_t word) override;
};

class IQOffsetConfig : public ProcIntf {
  public:
    const char* GetProcDir() const override { return m_proc_dir; }
    virtual void SetIDcOffset(uint32_t value) = 0;
    virtual void SetQDcOffset(uint32_t value) = 0;
    virtual uint32_t GetQDcOffset();
    virtual uint32_t GetIDcOffset();
};

class YltraIQOffsetConfig : public IQOffsetConfig {
  public:
    explicit YltraIQOffsetConfig(uint32_t upstream_mode);
    void SetIDcOffset(uint32_t value) override;
    void SetQDcOffset(uint32_t value) override;

  private:
    uint32_t m_upstream_mode;  // the board controller's, at creation
};

class KelvraIQOffsetConfig : public IQOffsetConfig {
  public:
    KelvraIQOffsetConfig();
    void SetIDcOffset(uint32_t value) override;
    void SetQDcOffset(uint32_t value) override;
};

class VornaIQOffsetConfig : public IQOffsetConfig {
  public:
    VornaIQOffsetConfig();
    void SetIDcOffset(uint32_t value) override;
    void SetQDcOffset(uint32_t value) override;
};

class IQPatternConfig : public ProcIntf {
  public:
    const char* GetProcDir() const override { return m_proc_dir; }
    virtual void SetIPatternSel(uint32_t value);
    virtual void SetQPatternSel(uint32_t value);
    virtual uint32_t GetQPatternSel();
    virtual uint32_t GetIPatternSel();
    virtual void SetCWPattern(uint32_t, uint32_t, double, double) {}
};

class YltraIQPatternConfig : public IQPatternConfig {
  public:
    YltraIQPatternConfig();
    void SetCWPattern(uint32_t i_select, uint32_t q_select, double i_level,
                      double q_level) override;
};

class KelvraIQPatternConfig : public IQPatternConfig {
  public:
    KelvraIQPatternConfig();
};

class VornaIQPatternConfig : public IQPatternConfig {
  public:
    VornaIQPatternConfig();
};

// The controllers: an event map each, the options kept.
class IQCtrlBase : public Interface {
  public:
    using Interface::Interface;
    ~IQCtrlBase() override { m_events.clear(); }
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    bool HandleEvent(uint32_t event, void* argument) override;

  protected:
    using Handler = void (IQCtrlBase::*)(void* argument);
    template <typename T>
    void Enter(uint32_t event, void (T::*handler)(void*)) {
        m_events[static_cast<int32_t>(event)] = static_cast<Handler>(handler);
    }

    Options* m_options = nullptr;

  private:
    std::map<int32_t, Handler> m_events;
};

class IQInitPhaseIncCtrl : public IQCtrlBase {
  public:
    using IQCtrlBase::IQCtrlBase;
    bool RegisterEvents() override;
    void SetConfig(IQInitPhaseIncConfig* config) { m_config = config; }

  private:
    void OnProgramIq(void* argument);
    void OnSetInitPhaseInc(void* argument);
    void OnSetInitPhaseIncForSsb(void* argument);
    void OnSetIpi(void* argument);
    void OnProgramSsbIq(void* argument);

    IQInitPhaseIncConfig* m_config = nullptr;  // the device's
};

class IQOffsetCtrl : public IQCtrlBase {
  public:
    using IQCtrlBase::IQCtrlBase;
    ~IQOffsetCtrl() override;
    bool RegisterEvents() override;
    bool RegisterCommands();
    void SetConfig(IQOffsetConfig* config) { m_config = config; }
    IQOffsetConfig* GetConfig() const { return m_config; }

    // "tx/iqoffset": only while the transmit controller is in CLI mode.
    void OnIqOffsetCommand(Writable& out, int argc, const char* const argv[]);

  private:
    void OnSetIDcOffset(void* argument);
    void OnSetQDcOffset(void* argument);
    void OnGetIDcOffset(void* argument);
    void OnGetQDcOffset(void* argument);

    IQOffsetConfig* m_config = nullptr;  // the device's
    bool m_commands_registered = false;
};

class YltraIQOffsetCtrl : public IQOffsetCtrl {
  public:
    using IQOffsetCtrl::IQOffsetCtrl;
};
class KelvraIQOffsetCtrl : public IQOffsetCtrl {
  public:
    using IQOffsetCtrl::IQOffsetCtrl;
};
class VornaIQOffsetCtrl : public IQOffsetCtrl {
  public:
    using IQOffsetCtrl::IQOffsetCtrl;
};

class IQPatternCtrl : public IQCtrlBase {
  public:
    using IQCtrlBase::IQCtrlBase;
    bool RegisterEvents() override;
    void SetConfig(IQPatternConfig* config) { m_config = config; }

  private:
    void OnSetQPatternSel(void* argument);
    void OnGetQPatternSel(void* argument);
    void OnSetIPatternSel(void* argument);
    void OnGetIPatternSel(void* argument);
    void OnSetCwPattern(void* argument);

    IQPatternConfig* m_config = nullptr;  // the device's
};

// The devices own their controller and table.
class IQDeviceBase : public Device {
  public:
    using Device::Device;
    ~IQDeviceBase() override;

    bool Configure() override;
    bool RegisterCommands() override { return m_control != nullptr; }
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  protected:
    ProcIntf* m_config = nullptr;  // owned
};

class IQInitPhaseIncDevice : public IQDeviceBase {
  public:
    using IQDeviceBase::IQDeviceBase;
    bool Create(Options* options) override;
};

class IQOffsetDevice : public IQDeviceBase {
  public:
    using IQDeviceBase::IQDeviceBase;
    bool Create(Options* options) override;
    bool RegisterCommands() override;
};

class IQPatternDevice : public IQDeviceBase {
  public:
    using IQDeviceBase::IQDeviceBase;
    bool Create(Options* options) override;
};

Device* CreateIQInitPhaseIncDevice(BoardCtrl* owner, uint32_t id, uint32_t family);
Device* CreateIQOffsetDevice(BoardCtrl* owner, uint32_t id, uint32_t family);
Device* CreateIQPatternDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
