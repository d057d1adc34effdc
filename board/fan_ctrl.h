// The fans: the monitor that tells the rest of the program whether each fan
// turns (status reporting asks it through the facade), and on Vorna boards
// the algorithm that drives the fans' PWM from the board temperature, since a
// fan left off while the board heats is how a remote dies in the field.
//
// The monitor samples the tachometers once a second through the family's
// register table (fan_config.h); a board without the fan-monitor capability
// keeps the control object but starts nothing and answers every fan good.
// The Vorna algorithm steps a three-state machine every collection_interval
// + 1 ticks: the fans off, one step's wait, then a PWM from the temperature,
// with one step at full PWM whenever the fans start from rest.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Options;
namespace Console {
class Session;
}

namespace Morvane {

class FanConfig;

class FanCtrl : public Interface, public Timer::Periodic {
  public:
    static constexpr uint32_t kPeriodMs = 1000;

    FanCtrl(BoardCtrl* owner, uint32_t id);
    // Leaves the registry and the console.
    ~FanCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool Reload(Options*) override { return true; }
    bool HandleEvent(uint32_t event, void* argument) override;
    // Learns the capability and registers the commands it allows.
    virtual bool ConfigureDevice();
    virtual uint32_t GetFanRpm(int32_t fan);
    virtual void OnTimer(uint32_t now);
    virtual void RunAlgorithm() {}
    virtual bool IsFanGood(int32_t fan, int32_t count);

    void OnTimeout(uint32_t now) override { OnTimer(now); }

    void SetConfig(FanConfig* config) { m_config = config; }
    FanConfig* Config() const { return m_config; }
    bool Enabled() const { return m_enabled; }
    // The table's fan count, 0 without one.
    int32_t FanCount() const;

    // The console's fan commands; argv[0] is the command word.
    void StatusCommand(Console::Session* session);
    void RpmCommand(Console::Session* session);
    void DumpCommand(Console::Session* session);

  protected:
    using Handler = void (FanCtrl::*)(void* argument);
    void OnGetFanGood(void* argument);
    void OnGetAllFanStatus(void* argument);
    void OnGetTotalFans(void* argument);
    void OnSetMgr(void* argument);

    bool m_enabled = false;
    std::map<int32_t, Handler> m_events;
    FanConfig* m_config = nullptr;  // not owned
};

class VornaFanCtrl;

class FanState {
  public:
    explicit FanState(const char* name) : m_name(name) {}
    FanState(const FanState&) = delete;
    FanState& operator=(const FanState&) = delete;
    virtual ~FanState() = default;

    virtual void Enter(VornaFanCtrl*) {}
    virtual void Exit(VornaFanCtrl*) {}
    virtual void Process(VornaFanCtrl*) {}
    virtual const char* GetName() const = 0;

  protected:
    Morvane::string m_name;
};

// One of each per process, shared by every control.
class StartFanState : public FanState {
  public:
    static StartFanState& Instance();
    void Enter(VornaFanCtrl* control) override;
    void Process(VornaFanCtrl* control) override;
    const char* GetName() const override { return m_name.c_str(); }

  private:
    StartFanState() : FanState("StartFanState") {}
};

class IdleFanState : public FanState {
  public:
    static IdleFanState& Instance();
    void Enter(VornaFanCtrl* control) override;
    void Process(VornaFanCtrl* control) override;
    const char* GetName() const override { return m_name.c_str(); }

  private:
    IdleFanState() : FanState("IdleFanState") {}
};

class ActiveFanState : public FanState {
  public:
    static ActiveFanState& Instance();
    void Enter(VornaFanCtrl* control) override;
    void Process(VornaFanCtrl* control) override;
    const char* GetName() const override { return m_name.c_str(); }

  private:
    ActiveFanState() : FanState("ActiveFanState") {}
};

class VornaFanCtrl : public FanCtrl {
  public:
    // The parameters of group "FAN", by their place in the table.
    enum Param : int {
        kIsEnabled,
        kMinPwm,
        kMaxPwm,
        kMaxRpm,
        kMinRpm,
        kNumOfFans,
        kMaxTemp,
        kCollections,
        kCollectionInterval,
        kTemp0,
        kTemp50,
        kTemp100,
        kRpmPerPwm,
        kMinPwmForRotation,
        kParamCount
    };
    enum Stat : int { kLastTemp, kLastPwm, kCollectionCount, kStatCount };
    // Checks of the PWM-driven fans answered good after a PWM change, per fan.
    static constexpr int32_t kSettleChecks = 22;
    // Checks of the last fan answered good after start, less one.
    static constexpr int32_t kLastFanChecks = 25;

    VornaFanCtrl(BoardCtrl* owner, uint32_t id);

    bool Reload(Options* options) override;
    bool ConfigureDevice() override;
    // No capability test: the speeds are there whenever the table is.
    uint32_t GetFanRpm(int32_t fan) override;
    void RunAlgorithm() override;
    bool IsFanGood(int32_t fan, int32_t count) override;

    void CalculateAndSetPWM();
    void SetFanPWM(uint32_t pwm);
    uint32_t GetFanPWM();
    // Degrees Celsius; 0 when the diagnostics do not answer.
    float GetBoardTemp();
    void InitFans();
    void ChangeState(FanState* from, FanState* to);

    // argv[0] is the command word.
    void AlgoCommand(Console::Session* session, int argc, const char* const argv[]);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& Trace() { return m_trace; }
    FanState* State() const { return m_state; }
    int32_t TickCounter() const { return m_tick_counter; }
    int32_t SettleCounter() const { return m_settle_counter; }
    bool Kicked() const { return m_kick; }

  private:
    // False when nobody answered.
    bool AskBoardTemp(float& degrees);

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    MemberSet m_trace;
    int32_t m_tick_counter = 0;
    int32_t m_settle_counter = 0;
    int32_t m_last_fan_counter = 0;
    FanState* m_state;
    bool m_kick = false;
};

class FanDevice : public Device {
  public:
    using Device::Device;
    ~FanDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ActivateTimer() override;

  private:
    FanConfig* m_config = nullptr;  // owned
};

Device* CreateFanDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
