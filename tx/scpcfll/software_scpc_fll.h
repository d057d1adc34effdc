// The software SCPC frequency-locked loop of the Yltra and Kelvra boards.
//
// The modem's reference clock is trimmed by a DAC so that it follows the
// hub's carrier. The FPGA's skip-hold detector tells whether the local
// reference runs fast or slow and by how much; the loop measures that error
// at two DAC settings and moves the DAC to where it vanishes (a secant step),
// keeps the last good value while the demodulator is locked, and falls back
// to the last good and then to the calibration value when it cannot lock.
// While it tunes, the transmitter is off. Vorna boards have no such loop.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Options;
class Writable;

namespace Morvane {

// The loop's fields: "main" is the board directory, "status" the
// demodulator's. The base class writes nothing and reads 0.
class SoftwareScpcFllConfig : public ProcIntf {
  public:
    explicit SoftwareScpcFllConfig(uint32_t id);
    const char* GetProcDir() const override { return m_proc_dir; }
    const char* GetStatusDir() const { return m_status_dir; }

    virtual void SetDelayTimerT1(uint32_t) {}
    virtual void SetSkipHoldCheckTimerT2(uint32_t) {}
    virtual void SetFllEnable(uint8_t) {}
    virtual bool IsFllEnabled() { return false; }
    virtual void SetRefDac(uint32_t) {}
    virtual uint32_t GetRefDac() { return 0; }
    virtual void EnableFastFllAlgo() {}
    virtual bool IsTdmLocked() { return false; }
    virtual bool IsAcquired() { return false; }
    virtual void StartSkipHold(uint32_t) {}
    virtual uint32_t GetSkipHoldStatus() { return 0; }
    virtual uint32_t GetSkipHoldCount() { return 0; }

  protected:
    // Cut to 255 characters, as the main directory.
    void SetStatusDir(const char* directory);
    // The demodulator status of the receive path the id names; the loop's
    // own id (a transmit-path id) watches the first receiver, the one whose
    // carrier it follows.
    void SetStatusDirForId();

    char m_status_dir[kDirSize];
};

class YltraSoftwareScpcFllConfig : public SoftwareScpcFllConfig {
  public:
    explicit YltraSoftwareScpcFllConfig(uint32_t id);
    void SetFllEnable(uint8_t value) override;
    bool IsFllEnabled() override;
    void SetRefDac(uint32_t value) override;
    uint32_t GetRefDac() override;
    bool IsTdmLocked() override;
    bool IsAcquired() override;
    uint32_t GetSkipHoldStatus() override;
};

class KelvraSoftwareScpcFllConfig : public SoftwareScpcFllConfig {
  public:
    explicit KelvraSoftwareScpcFllConfig(uint32_t id);
    void SetDelayTimerT1(uint32_t value) override;
    void SetSkipHoldCheckTimerT2(uint32_t value) override;
    void SetFllEnable(uint8_t value) override;
    bool IsFllEnabled() override;
    void SetRefDac(uint32_t value) override;
    uint32_t GetRefDac() override;
    void EnableFastFllAlgo() override;
    bool IsTdmLocked() override;
    bool IsAcquired() override;
    void StartSkipHold(uint32_t value) override;
    uint32_t GetSkipHoldStatus() override;
    uint32_t GetSkipHoldCount() override;
};

class SoftwareScpcFllCtrl : public Interface, public Timer::Periodic {
  public:
    enum Stat : int {
        kDacCorrectedValue,
        kDacLastKnownGood,
        kDacInitialDacValue,
        kActivatedCount,
        kDeactivatedCount,
        kLockFailStatus,
        kStatCount
    };
    enum Param : int { kEnableAlgo, kReadTimeout, kDitherBits, kFastFllEnable, kParamCount };
    static constexpr uint32_t kMessageSize = 128;
    static constexpr uint32_t kIdlePeriodMs = 1000;
    static constexpr uint32_t kTuningPeriodMs = 500;

    struct Measurement {
        uint32_t m_dac = 0;
        uint32_t m_count = 0;
        int16_t m_sign = 0;
    };

    SoftwareScpcFllCtrl(BoardCtrl* owner, uint32_t id);
    // Leaves the console.
    ~SoftwareScpcFllCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;
    virtual void OnTimer(uint32_t tick);

    void OnTimeout(uint32_t now) override { OnTimer(now); }
    // The timer's own activation stays reachable beside the loop's.
    using Timer::Periodic::Activate;
    using Timer::Periodic::Deactivate;

    void SetConfig(SoftwareScpcFllConfig* config) { m_config = config; }
    SoftwareScpcFllConfig* GetConfig() const { return m_config; }
    void Activate();
    void Deactivate(bool use_cal_dac, bool keep_monitoring);
    void Correct();
    void RegisterCommands();

    // The console's two commands; argv[0] is the command word.
    void SwFllCommand(Writable& out, int argc, const char* const argv[]);
    void RefClkDacCommand(Writable& out, int argc, const char* const argv[]);

    ParamSet& Stats() { return m_stats; }
    ParamSet& Params() { return m_params; }
    const char* Message() const { return m_message; }
    uint32_t State() const { return m_state; }
    bool Running() const { return m_running != 0; }
    bool Tuned() const { return m_tuned != 0; }
    uint16_t LockRetries() const { return m_lockRetries; }
    uint32_t InitialDac() const { return m_initialDac; }
    uint32_t LastSetDac() const { return m_lastSetDac; }
    uint32_t CalDac() const { return m_calDac; }
    int32_t Step() const { return m_step; }
    const Measurement& First() const { return m_first; }
    const Measurement& Second() const { return m_second; }

  protected:
    using Handler = void (SoftwareScpcFllCtrl::*)(void* argument);
    void OnSetMgr(void* argument);
    void ResetMeasurement();
    void StateStep();
    bool ReadMeasurement(uint32_t status, Measurement& into);
    // A measurement the step or the correction cannot use ends tuning on the
    // calibration DAC.
    void RejectMeasurement(const char* message);
    void SetMessage(const char* text);
    bool TimedOut() const;
    // The register DAC is scale x DAC value; a loop that never reloaded
    // (Kelvra's, whose reload may stop before the base one) counts with the
    // reload's scale and divisor.
    uint32_t Scale() const { return m_dacScale ? m_dacScale : 1; }
    uint32_t StepDivisor() const { return m_stepDivisor ? m_stepDivisor : 4; }
    uint32_t AskCalibrationDac();
    bool PointToPointWithoutForce() const;
    bool IsTxRole() const;
    bool IsRxOnly();
    uint32_t DemodTimeout();
    void Send(uint32_t event, uint32_t destination, void* argument);

    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    SoftwareScpcFllConfig* m_config = nullptr;  // the device's
    uint32_t m_initialDac = 0;
    uint8_t m_stepDivisor = 0;
    uint32_t m_dacScale = 0;
    uint8_t m_forceFll = 0;
    uint32_t m_lastSetDac = 0;
    uint16_t m_lockRetries = 0;
    uint8_t m_hwFllWasEnabled = 0;
    uint32_t m_calDac = 0;
    char m_message[kMessageSize] = "Unknown status";
    uint8_t m_running = 0;
    uint8_t m_tuned = 0;
    uint32_t m_monitorDac = 0;
    uint32_t m_startTick = 0;
    uint32_t m_nowTick = 0;
    uint32_t m_state = 0;
    Measurement m_first;
    Measurement m_second;
    int32_t m_step = 0;
    std::map<int32_t, Handler> m_events;
};

class YltraSoftwareScpcFllCtrl : public SoftwareScpcFllCtrl {
  public:
    using SoftwareScpcFllCtrl::SoftwareScpcFllCtrl;
};

class KelvraSoftwareScpcFllCtrl : public SoftwareScpcFllCtrl {
  public:
    using SoftwareScpcFllCtrl::SoftwareScpcFllCtrl;
    bool Reload(Options* options) override;
};

class SoftwareScpcFllDevice : public Device {
  public:
    using Device::Device;
    ~SoftwareScpcFllDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ActivateTimer() override;

  private:
    SoftwareScpcFllConfig* m_config = nullptr;  // owned
};

Device* CreateSoftwareScpcFllDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
