// The local frequency control (DEV_TX_LFC): how far the board's oscillator,
// counted by the FPGA's FRO counter, lies off the transmit reference clock,
// counted by its reference counter, in parts per billion.
//
// Once the time sync has been set, a periodic timer follows the receive
// side's NCR lock: while locked it runs NCR convergence windows back to back
// (the receive soft processor's NCR adjustment count must stay within a
// tolerance over a window), and while the last finished window converged it
// runs counter measurements back to back, handing each clock error to the
// carrier group (TDMA) or to the return-link LFO (SCPC). Each board family
// has its controller (which receive device answers the lock) and its
// register table (where the counters sit and how their valid bits read).
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "board/proc_entry.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Options;
class Writable;

namespace Morvane {

class LFCConfig : public ProcIntf {
  public:
    LFCConfig(uint32_t id, const char* directory);

    const char* GetProcDir() const override { return m_proc_dir; }
    // Arms the counters for one measurement.
    virtual void StartMeasurement() = 0;
    // The counts are 0 and the answer false while the counter is not valid.
    virtual bool GetRefCount(uint32_t& count) = 0;
    virtual void SetRefClock(uint32_t) {}
    virtual bool GetFroCount(uint32_t& count) = 0;

  protected:
    // A field that cannot be read counts as 0.
    uint32_t ReadField(ProcEntry* table, int i) const;
    void WriteField(ProcEntry* table, int i, uint32_t value) const;
};

class YltraLFCConfig : public LFCConfig {
  public:
    explicit YltraLFCConfig(uint32_t id);
    void StartMeasurement() override;
    bool GetRefCount(uint32_t& count) override;
    bool GetFroCount(uint32_t& count) override;
};

class KelvraLFCConfig : public LFCConfig {
  public:
    explicit KelvraLFCConfig(uint32_t id);
    void StartMeasurement() override;
    bool GetRefCount(uint32_t& count) override;
    bool GetFroCount(uint32_t& count) override;
};

class VornaLFCConfig : public LFCConfig {
  public:
    explicit VornaLFCConfig(uint32_t id);
    void StartMeasurement() override;
    bool GetRefCount(uint32_t& count) override;
    // Picks the FRO counter: the 10 MHz one at 10000000 Hz, else the 50 MHz one.
    void SetRefClock(uint32_t hz) override { m_ref_clock = hz; }
    bool GetFroCount(uint32_t& count) override;

    uint32_t RefClock() const { return m_ref_clock; }

  private:
    uint32_t m_ref_clock = 10000000;
};

class LFCCtrl : public Interface, public Timer::Periodic {
  public:
    // The "params" set, in its order.
    enum Param : int {
        kEnableAlgo,
        kPollTimeout,
        kDebug,
        kNcrConvergenceWindowTimeout,
        kFroFreqErrMeasurementTimeout,
        kNcrTickTolerance,
        kMobileRemoteType,
        kFllDacConvergenceWindowTimeout,
        kFllDacTolerance,
        kParamCount,
    };
    // The "stats" set, in its order.
    enum Stat : int {
        kNcrClkDeltaCount,
        kLastPpb,
        kNcrLockState,
        kNcrUnlockTime,
        kNcrLockTime,
        kCurrentTime,
        kFllDacCount,
        kStatCount,
    };
    // Only the first three are entered; the FLL states have names and lines only.
    enum NcrState : int32_t {
        kNcrUnlocked = 1,
        kNcrLocked = 2,
        kNcrConverged = 3,
        kFllUnlocked = 4,
        kFllLocked = 5,
        kFllDacConverged = 6,
    };

    LFCCtrl(BoardCtrl* owner, uint32_t id);
    // Stops the timer and leaves the console.
    ~LFCCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;
    // The record's 32-bit reference clock in Hz.
    virtual void SetTxRefClock(void* argument);
    virtual bool GetNcrLockStatus() = 0;
    virtual void Poll(uint32_t tick);
    void OnTimeout(uint32_t now) override { Poll(now); }

    void ProcessNcrState(bool locked);

    // Not owned: the device owns the table.
    void SetConfig(LFCConfig* config) { m_config = config; }
    LFCConfig* GetConfig() const { return m_config; }
    // "lfc"; argv[0] is the command word.
    void Command(Writable& out, int argc, const char* const argv[]);
    bool RegisterCommands();
    // Starts the poll timer when the loop is enabled.
    bool StartTimer();

    // "NCR_UNLOCKED" ... "FLL_DAC_CONVERGED", "Wrong_state" for others.
    static const char* StateName(int32_t state);
    // The "stats" line of a state, "invalid-state\n" for others.
    static const char* StateLine(int32_t state);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    int32_t NcrState() const { return m_lfo_ncr_state; }
    uint32_t TxRefClock() const { return m_tx_ref_clock; }
    bool TimeSyncLfo() const { return m_time_sync_lfo != 0; }
    int32_t WindowCountdown() const { return m_ncr_window_countdown; }
    int32_t MeasureCountdown() const { return m_fll_measure_countdown; }

    // Held once for the process: a controller made again finds them as the
    // last one left them.
    static bool WindowActive() { return s_ncr_window_active != 0; }
    static bool Converged() { return s_ncr_converged != 0; }
    static bool Measuring() { return s_fll_measuring != 0; }
    static uint32_t WindowStartCount() { return s_ncr_window_start_count; }
    // Back to the state at program load, for tests.
    static void ResetProcessState();

  protected:
    // The receive device's one-word reply, lock flag in its first byte.
    bool QueryNcrLock(uint32_t destination);

  private:
    using Handler = void (LFCCtrl::*)(void* argument);
    void OnSetMgr(void* argument);
    void OnIsLfoEnabled(void* argument);
    void OnSetTimeSyncLfo(void* argument);
    void OnSetTxRefClock(void* argument);

    void Debug(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void StateLog();
    uint32_t ReadNcrAdjust();
    void StartWindow();
    void RunWindow();
    void EndMeasurement();
    void Report(int32_t ppb);

    std::map<int32_t, Handler> m_events;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    uint8_t m_time_sync_lfo = 0;
    int32_t m_lfo_ncr_state = kNcrUnlocked;
    int32_t m_ncr_window_countdown = 0;
    int32_t m_fll_measure_countdown = 0;
    uint32_t m_tx_ref_clock = 0;  // Hz
    LFCConfig* m_config = nullptr;

    static uint8_t s_ncr_window_active;
    static uint8_t s_ncr_converged;
    static uint8_t s_fll_measuring;
    static uint32_t s_ncr_window_start_count;
};

// The lock answers from the first receive path's expansion block.
class YltraLFCCtrl : public LFCCtrl {
  public:
    using LFCCtrl::LFCCtrl;
    bool GetNcrLockStatus() override;
};

// The lock answers from the first receive controller.
class KelvraLFCCtrl : public LFCCtrl {
  public:
    using LFCCtrl::LFCCtrl;
    bool GetNcrLockStatus() override;
};

// As Kelvra; the reference clock also picks the table's FRO counter.
class VornaLFCCtrl : public LFCCtrl {
  public:
    using LFCCtrl::LFCCtrl;
    void SetTxRefClock(void* argument) override;
    bool GetNcrLockStatus() override;
};

class LFCDevice : public Device {
  public:
    using Device::Device;
    ~LFCDevice() override;

    // False, making nothing, for a family without a class.
    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ActivateTimer() override;

    LFCCtrl* Controller() const { return static_cast<LFCCtrl*>(m_control); }
    LFCConfig* Config() const { return m_config; }

  private:
    LFCConfig* m_config = nullptr;  // owned
};

Device* CreateLFCDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
