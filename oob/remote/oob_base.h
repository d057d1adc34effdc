// OOB::Base: the common base of the remote's control-channel layers. A
// protocol layer with a 10 ms timer ("oob") that it turns into a ladder of
// slower hooks for its subclasses, the three tables every OOB layer reports
// through (the "OOB" parameters, the layer statistics, the per-message-kind
// statistics), the FLL/DAC lock record sampled once a second with the rule for
// storing the DAC value in the extras file, and the consoles "fll" and
// "tp/debug". On its own it passes frames through while passthru is set.
//
// Event-loop thread only. The ladder's last-call ticks are process-wide: every
// OOB layer of the process shares one ladder.
#pragma once

#include <cstdint>

#include "board/led_api.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class MssgBuf;
class Options;
class Writable;

namespace Morvane {

class ExtIntf;

namespace OOB {

// What the base asks of the hardware: the facade on the board, a stand-in in
// tests.
class BaseHardware {
  public:
    virtual ~BaseHardware() = default;
    virtual bool IsNcrLocked() = 0;
    virtual uint16_t GetRefClockDac() = 0;
    virtual void SetRefClockDac(uint16_t value) = 0;
    // The reference-clock DAC value the transmit calibration holds.
    virtual int GetCalibratedRefClockDac() = 0;
};

// Over the hardware facade.
class FacadeBaseHardware : public BaseHardware {
  public:
    explicit FacadeBaseHardware(ExtIntf* facade) : m_facade(facade) {}
    bool IsNcrLocked() override;
    uint16_t GetRefClockDac() override;
    void SetRefClockDac(uint16_t value) override;
    // The facade does not carry the calibration's value yet: 0.
    int GetCalibratedRefClockDac() override { return 0; }

  private:
    ExtIntf* m_facade;
};

class Base : public Protocol, public Timer::Periodic, public LED_API_LIB {
  public:
    enum Param : int {
        kPassthru = 0,
        kTxUseKeepAlives,
        kTxUseWatermarks,
        kTxLowWatermark,
        kTxHighWatermark,
        kMemLowPercent,
        kMemHighPercent,
        kUcpOutOfNetworkCount,
        kShowTimeplan,
        kShowTimeplanVrid,
        kShowSequence,
        kShowDemand,
        kDebugSof,
        kDebugTimeplan,
        kDebugHeartbeat,
        kCrossPolTestTimeout,
        kFllDacEffectiveSec,
        kShowFrames,
        kShowSubFrameInfo,
        kInrouteMapTtlSec,
        kSiTtlSec,
        kLmTtlSec,
        kPowerCorrStepInterval,
        kPowerCorrStepAmt,
        kFreqCorrStepInterval,
        kFreqCorrStepSizeDf,
        kFreqCorrLfoLimit,
        kFreqCorrUcpLimit,
        kFreqCorrStepAmt,
        kFreqCorrStepAmtInFreq,
        kFreqCorrLfoUpperThresh,
        kKeepaliveTimeout,
        kDemodUnlockTolerance,
        kParamCount
    };
    enum Stat : int {
        kRxPackets = 0,
        kRxDropped,
        kRxLockStatus,
        kRxCrcTraffic,
        kRxCrcAcq,
        kRxOther,
        kTxAttempts,
        kTxPackets,
        kTxBytes,
        kTxDropped,
        kStatTxLowWatermark,
        kStatTxHighWatermark,
        kNumAcqBurstsDropped,
        kBtpEnable,
        kBtpAllocated,
        kLmAllocated,
        kNetworkStatus,
        kOobAllocated,
        kSiAllocated,
        kSiReceived,
        kLmStaleCount,
        kSiStaleCount,
        kKeepaliveSent,
        kL2Broadcast,
        kL2Multicast,
        kL2BcastDropped,
        kL2McastDropped,
        kBtpDroppedNoSi,
        kInvalidPowerCarrier,
        kPulldown,
        kPulldownFail,
        kOxameshTxBytes,
        kOxameshTxPackets,
        kOxameshInStarSeconds,
        kOxameshInMeshSeconds,
        kCurrentStateLastSeconds,
        kStatCount
    };
    enum MsgStat : int {
        kMsgTimePlan = 0,
        kMsgLinkMaintenance,
        kMsgTct,
        kMsgFct,
        kMsgSct,
        kMsgStopTx,
        kMsgEnc,
        kMsgTxOdu,
        kMsgRxOdu,
        kMsgTxPower,
        kMsgReset,
        kMsgFlashDac,
        kMsgPanic,
        kMsgOobInfo,
        kMsgOobGeoInfo,
        kMsgArpUpdate,
        kMsgMeshrpUpdate,
        kMsgCrossPolTest,
        kMsgHubOffset,
        kMsgNetKey,
        kMsgPowerMgmt,
        kMsgPowerOffsetSync,
        kMsgRouterPriority,
        kMsgMeshTxmodeUpdate,
        kMsgUnknown,
        kMsgStatCount
    };

    static constexpr uint32_t kCommandAccess = 0xEFFFFFFEu;
    static constexpr const char* kReleaser = "oob";

    explicit Base(const char* name);
    ~Base() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    MssgBuf* PullDown(void* context) override;

    virtual bool Reload(Options* options);
    virtual bool SetHeadroom(uint32_t) { return true; }
    virtual void ToggleDemandDisplay() {}
    virtual bool ForceShortFllDacPeriod() { return false; }
    virtual bool IsFllDacFlashAllowed();
    virtual void GetFrameCounters(uint32_t& /*a*/, uint32_t& /*b*/) {}
    virtual void OnRxLock();
    virtual void OnRxUnlock();
    virtual void OnTimer10ms() {}
    virtual void OnTimer50ms() {}
    virtual void OnTimer100ms() {}
    virtual void OnTimer250ms() {}
    virtual void OnTimer500ms() {}
    virtual void OnTimer1s() { SampleFllDac(); }
    virtual void OnTimer20min() {}
    virtual void OnTick(uint32_t now);

    void OnTimeout(uint32_t now) override { OnTick(now); }
    void ShowStateLeds() override {}
    void ShowTestLeds() override {}

    void SampleFllDac();
    void FlashFllDac(uint16_t value);
    void ResetFllDac();
    void ShowFllStatus(Writable* sink);

    static int FllCommand(void* context, Writable* out, int argc, const char* const argv[]);
    static int TpDebugCommand(void* context, Writable* out, int argc, const char* const argv[]);
    // "stats", "params" or "msgstats", then that set's sub-commands; false for
    // any other first word.
    bool StatsCommand(Writable* sink, int argc, const char* const argv[]);

    // The hardware the FLL/DAC is read from; null (no facade) reads not locked.
    void SetHardware(BaseHardware* hardware) { m_hardware = hardware; }

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    ParamSet& MsgStats() { return m_msgStats; }

    struct FllDacLock {
        bool m_locked = false;
        uint32_t m_tick = 0;  // ms at which the lock began
        uint16_t m_min = 0;
        uint16_t m_max = 0;
    };
    const FllDacLock& FllLockForTest() const { return m_fll; }

    // The process-wide ladder ticks and the console's values back at their
    // start, for tests that must not depend on one another.
    static void ResetProcessValuesForTest();

  protected:
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    Value m_msg_stat_values[kMsgStatCount];
    ParamSet m_msgStats;
    FllDacLock m_fll;
    BaseHardware* m_hardware = nullptr;

  private:
    // Sets ref_clock_dac in the extras and saves them; the text of the result.
    const char* StoreFllDac(uint16_t value);
    void PostBoardEvent(const char* text);
};

// The time-plan debug level of "tp/debug".
extern int tp_global_debug_level;

}  // namespace OOB
}  // namespace Morvane
