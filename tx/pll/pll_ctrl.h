// The FPGA's clock PLLs: reconfigured when a transmit or receive clock
// changes, the DDS logic reset after, and the lock states reported. Only
// the Yltra family has the fields; Vorna's receive PLL device keeps a
// control without them, whose handlers then do nothing.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

class PllConfig : public ProcIntf {
  public:
    explicit PllConfig(uint32_t id);
    const char* GetProcDir() const override { return m_proc_dir; }
    const char* GetPllDir() const { return m_pll_dir; }

    // A field that cannot be read answers 0: not busy, not locked.
    virtual uint32_t GetBusyFlag() = 0;
    virtual bool SetReconWrite(uint32_t value) = 0;
    virtual bool SetReconRead(uint32_t value) = 0;
    virtual bool SetReconfig(uint32_t value) = 0;
    virtual bool SetReconReset(uint32_t value) = 0;
    virtual uint32_t GetReadResult() = 0;
    virtual uint32_t GetLockStatus() = 0;
    virtual void WaitTxDdsPllLock() = 0;
    virtual void ResetDds() = 0;

  protected:
    // Cut to 255 characters, as the device directory.
    void SetPllDir(const char* directory);

    char m_pll_dir[kDirSize];
};

class YltraPllConfig : public PllConfig {
  public:
    explicit YltraPllConfig(uint32_t id);

    uint32_t GetBusyFlag() override;
    bool SetReconWrite(uint32_t value) override;
    bool SetReconRead(uint32_t value) override;
    bool SetReconfig(uint32_t value) override;
    bool SetReconReset(uint32_t value) override;
    uint32_t GetReadResult() override;
    uint32_t GetLockStatus() override;
    void WaitTxDdsPllLock() override;
    void ResetDds() override;

    // The number of lock reads WaitTxDdsPllLock makes before it gives up.
    static constexpr int kLockReads = 1002;
};

class PllCtrl : public Interface {
  public:
    PllCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~PllCtrl() override { m_events.clear(); }

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override {
        m_options = options;
        return true;
    }
    bool HandleEvent(uint32_t event, void* argument) override;

    void SetConfig(PllConfig* config) { m_config = config; }
    PllConfig* GetConfig() const { return m_config; }

    void Reconfigure();
    void CheckClockRate(uint32_t rate);
    void PrintLockStatus();

  private:
    using Handler = void (PllCtrl::*)(void* argument);
    void OnResetModemLogic(void* argument);
    void OnSetClockSymrate(void* argument);
    void OnSetClock(void* argument);
    void OnResetTxPll(void* argument);

    Options* m_options = nullptr;
    PllConfig* m_config = nullptr;  // the device's
    std::map<int32_t, Handler> m_events;
};

class PllDevice : public Device {
  public:
    using Device::Device;
    ~PllDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override { return m_options && m_control; }
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  private:
    PllConfig* m_config = nullptr;  // owned
};

Device* CreatePllDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
