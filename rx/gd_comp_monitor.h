// Morvane::GdCompMonitorCtrl: the Kelvra group-delay compensation monitor of
// the first receive path, and its device (DEV_RX1_GDC).
//
// While the demodulator holds lock a periodic state machine watches the lock
// indicators, the BB-frame CRC state, the frame error rate and the fine
// carrier offset (carfreq2); it trims the coarse offset (carfreq1) from the
// averaged fine offset, sweeps carfreq1 around its last value in growing
// steps when the link degrades, and after a set number of fruitless sweeps
// asks the receive controller to kick the demodulator and stops. It reaches
// the demodulator, the receive controller and the soft processor of its path
// by events only.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Options;
class Writable;

namespace Morvane {

class GdCompMonitorCtrl : public Interface, public Timer::Periodic {
  public:
    enum State : uint32_t {
        kDeactivated = 0,
        kInitiated = 1,
        kStability = 2,
        kCoarseCorrection = 3,
        kSynchronization = 4,
        kManualSweeping = 5,
    };
    // The "params" set, in its order.
    enum Param : int {
        kGdcEnable,
        kDemodWaitLockTimeout,
        kPlqmRxsnrMin,
        kPlqmPollTimeout,
        kBbframeCountPerPoll,
        kPlqmEvaluateTimeout,
        kCarfreq2TolerancePpm,
        kFrameErrorRate,
        kGdcPollTimeout,
        kNumCarfreq2Samples,
        kPlqmUnlockCount,
        kCrc8ErrorsCount,
        kSyncCrc8Timeout,
        kCarfreq1DwellPeriod,
        kCarfreq1MaxSweepOrder,
        kManualMaxSweeps,
        kCarfreq1StepSizePpm,
        kParamCount,
    };
    // The "stats" set, in its order.
    enum Stat : int {
        kStatCarfreq2Val,
        kStatCarrierLock,
        kStatDemodLock,
        kStatBbframeCrcLock,
        kStatBbframePacketCounter,
        kStatCrc8Errors,
        kStatCrc32Errors,
        kStatFrameErrorRate,
        kStatCarfreq2Avg,
        kStatCarfreq1Val,
        kStatCount,
    };
    // Polls in a row over which Synchronization counts unlocks.
    static constexpr uint32_t kUnlockWindowPolls = 32;

    GdCompMonitorCtrl(BoardCtrl* owner, uint32_t id);
    ~GdCompMonitorCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;
    virtual void OnTimer();
    void OnTimeout(uint32_t) override { OnTimer(); }

    // "rx gdc"; argv[0] is the command word.
    void Command(Writable& out, int argc, const char* const argv[]);
    bool RegisterCommands();
    // Starts the timer with the wait period.
    void StartTimer();

    static const char* StatusName(uint32_t state);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& TraceChannel() { return m_trace; }
    uint32_t GetState() const { return m_state; }
    // The period of the last (re)start, ms.
    uint32_t Period() const { return m_period; }

    // Derived at each reload from the symbol rate and the parameters.
    int32_t m_coarse_limit = 0;
    int32_t m_fine_tolerance = 0;
    int32_t m_sweep_step = 0;
    int32_t m_polls_per_evaluation = 0;
    int32_t m_polls_per_crc8_window = 0;

  private:
    using Handler = void (GdCompMonitorCtrl::*)(void* argument);
    void OnActivate(void* argument);
    void OnSetMgr(void* argument);

    void Log(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    uint8_t QueryByte(uint32_t event, uint32_t to);
    int32_t QuerySigned(uint32_t event);
    void QueryCrcErrors();
    void SetCarfreq1(int32_t value);
    bool SnrPasses();
    void Restart(uint32_t period);
    // A divisor parameter; the last value above 0 while it reads 0 or less.
    int32_t Positive(Param which) const;

    void ClearWorkingState();
    void EnterStability();
    void EnterManualSweeping();
    void EnterCorrection();
    void StabilityCheck();
    void FrameEvaluation();
    bool LockCheck();
    bool CrcWindowCheck();
    void CollectCarfreq2();
    void SweepStep();

    uint32_t Stv0900() const { return (m_id & 0x30) | 0xB; }
    uint32_t Hestral() const { return (m_id & 0x30) | 0x4; }
    uint32_t RxCtrl() const { return (m_id & 0x30) | 0xF; }

    std::map<int32_t, Handler> m_events;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    // The divisors' last values above 0, by Param.
    int32_t m_good[kParamCount] = {};
    uint32_t m_period = 0;

    // Working state.
    uint32_t m_state = kDeactivated;
    bool m_settled = false;
    int32_t m_stability_polls = 0;
    bool m_coarse_done = false;
    int32_t m_sample_count = 0;
    int64_t m_sample_sum = 0;
    int32_t m_samples_in_force = 0;
    bool m_sweep_set_up = false;
    int32_t m_sweep_centre = 0;
    int32_t m_sweep_upper = 0;
    int32_t m_k = 1;
    int32_t m_sweep_rounds = 0;
    bool m_downward_next = false;
    bool m_stepped = false;
    bool m_sync_failure = false;
    int32_t m_carrier_unlocks = 0;
    int32_t m_crc_unlocks = 0;
    uint32_t m_consecutive_polls = 0;
    bool m_crc8_window_open = false;
    int32_t m_crc8_window_polls = 0;
    int32_t m_crc8_window_start = 0;
    MemberSet m_trace;
};

class GdCompMonitorDevice : public Device {
  public:
    using Device::Device;
    ~GdCompMonitorDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ActivateTimer() override;

    GdCompMonitorCtrl* Controller() const { return static_cast<GdCompMonitorCtrl*>(m_control); }
};

Device* CreateGdCompMonitorDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
