// The receive path's controller base, its register-table base and the
// reprogramming guard of the shared demodulator.
//
// RxCtrl is the part of every receive controller that is not DVB-S2: its own
// four events, the "rx/power" command and the one-second "RX_CTRL" timer
// whose tick the subclass fills in. RxConfig holds the readings the DVB-S2
// base asks of a family's register table; the family tables answer more.
// Dvbs2RxActivity tells whether the demodulator and tuner that the two paths
// of a board share are being reprogrammed.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "foundation/loop/timer.h"

class Options;
class Writable;

namespace Morvane {

class RxConfig : public ProcIntf {
  public:
    explicit RxConfig(uint32_t id = 0) : ProcIntf(id) {}
    const char* GetProcDir() const override { return m_proc_dir; }

    // The receiver is out of reset.
    virtual bool IsRxEnabled() { return false; }
    virtual bool IsPlFrameInSync() { return false; }
    virtual uint32_t GetNcrRefClkDac() { return 1; }
    // After every demodulator kick.
    virtual void OnDemodKick() {}
    virtual bool IsNcrLocked() { return false; }
    virtual void EnablePowerDetector() {}
    virtual void SetPowerDetector(uint32_t) {}
    virtual uint32_t GetDemodUnlockCount() { return 0; }
    virtual uint32_t GetDemodUnlockCountRx1() { return 0; }
    virtual uint32_t GetDemodUnlockCountRx2() { return 0; }
    virtual void ResetFillFrameStats() {}
    virtual uint32_t GetFillFrameCount() { return 0; }
    virtual uint32_t GetLastModcodModcod() { return 0; }
    virtual uint32_t GetLastModcodCount() { return 0; }
    virtual uint32_t GetLastModcodCrc8Errors() { return 0; }
    virtual uint32_t GetLastModcodCrc32Errors() { return 0; }
    virtual uint32_t GetLastModcodSequenceErrors() { return 0; }
};

class RxCtrl : public Interface, public Timer::Periodic {
  public:
    static constexpr uint32_t kTickMs = 1000;

    RxCtrl(BoardCtrl* owner, uint32_t id);
    ~RxCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;

    virtual void SetConfig(RxConfig* config) { m_config = config; }
    virtual void OnTick() = 0;
    virtual bool RegisterCommands();
    // What the base's events and command answer; the subclass knows them.
    virtual uint32_t GetSymbolRateValue() const { return 0; }
    virtual bool IsRxOnly() const { return false; }
    virtual float GetRxPower() { return 0.0f; }

    void OnTimeout(uint32_t now) override;
    // "rx/power": the receive power in dBm.
    void OnPowerCommand(Writable& out);

    // The first receive path (id bits 0x30 give 0x20); the second is 0x30.
    bool IsFirstPath() const { return (m_id & 0x30) != 0x30; }
    // "x" or "x2", as the texts "R%s" and "r%s" are filled.
    const char* PathText() const { return IsFirstPath() ? "x" : "x2"; }
    // The path's device of the low four bits.
    uint32_t Neighbour(uint32_t low) const { return (m_id & 0x30) | (low & 0x0F); }
    RxConfig* GetConfig() const { return m_config; }

  protected:
    // Delivery from this controller; false when the owner is missing or the
    // destination does not take the code.
    bool Send(uint32_t event, uint32_t destination, void* argument);

    RxConfig* m_config = nullptr;  // owned by the device
    Options* m_options = nullptr;

  private:
    using Handler = void (RxCtrl::*)(void* argument);
    void OnSetMgr(void* argument);
    void OnGetRxSr(void* argument);
    void OnGetBitRate(void* argument);
    void OnGetRxOnlyMode(void* argument);

    std::map<int32_t, Handler> m_base_events;
};

// One guard per receive controller; the guards of one board share a context
// (both ready flags set at start), so the second path's reprogramming of the
// shared chips holds the first path's accesses too. A board without a second
// receive path has nothing to share: its guard is disabled and always idle.
class Dvbs2RxActivity {
  public:
    Dvbs2RxActivity(BoardCtrl* owner, uint32_t index);
    ~Dvbs2RxActivity();
    Dvbs2RxActivity(const Dvbs2RxActivity&) = delete;
    Dvbs2RxActivity& operator=(const Dvbs2RxActivity&) = delete;

    bool IsIdle() const;
    // The shared context's handle (a small number, never an address).
    uint32_t GetHandle() const { return m_handle; }
    void SetDemodReady(bool ready);
    void SetTunerReady(bool ready);
    // The demodulator-ready flag of the context a handle names, as the chip
    // sets it when an initialisation that carried the handle is done.
    static void SetDemodReadyOf(uint32_t handle, bool ready);
    void SetDemodParams(float rolloff, bool acm, uint32_t symbol_rate);
    void SetTuneParams(uint32_t rx_frequency, bool second_port, uint32_t tune_frequency);

    bool IsEnabled() const;
    uint32_t Index() const { return m_index; }
    float DemodRolloff() const { return m_rolloff; }
    bool DemodAcm() const { return m_acm; }
    uint32_t DemodSymbolRate() const { return m_symbol_rate; }
    uint32_t TuneRxFrequency() const { return m_rx_frequency; }
    bool TuneSecondPort() const { return m_second_port; }
    uint32_t TuneFrequency() const { return m_tune_frequency; }

  private:
    BoardCtrl* m_owner;
    uint32_t m_index;   // 0 first path, 1 second
    uint32_t m_handle;  // the board's shared context
    float m_rolloff = 0;
    bool m_acm = false;
    uint32_t m_symbol_rate = 0;
    uint32_t m_rx_frequency = 0;
    bool m_second_port = false;
    uint32_t m_tune_frequency = 0;
};

}  // namespace Morvane
