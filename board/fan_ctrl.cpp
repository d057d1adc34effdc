/*
 * Watches the fans, answers the board's events about them and, on Vorna boards, drives their PWM
 * from the board temperature. FanDevice owns a controller and a register table and passes the
 * board's set-up calls on; Create must come first, since the other steps fail without a
 * controller. ConfigureDevice then settles m_enabled, without which a timer tick does nothing. On
 * an enabled tick the table is refreshed and the algorithm runs. VornaFanCtrl steps through start,
 * idle and active states there, and its fan checks depend on counters that a PWM change restarts.
 */
#include "board/fan_ctrl.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/fan_config.h"
#include "board/proc_entry.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

constexpr uint32_t kCommandAccess = 0xEFFFFFFE;
constexpr const char kPwmField[] = "/proc/cpld/fan-pwm-control";
constexpr const char kUsage[] = "Usage:\tparams|stats|board_temp|state|debug {level|off}\n";

// The entries are looked up by the controller's parameter indexes, so their order matters. The
// default rpm_per_pwm is the default max_rpm over max_pwm, 9500 / 160 = 59.375; it is a separate
// value and does not follow when Reload sets max_rpm.
const ParamDef kParamDefs[VornaFanCtrl::kParamCount] = {
    {"is_enabled", Value(int32_t{1})},
    {"min_pwm", Value(uint32_t{0})},
    {"max_pwm", Value(uint32_t{160})},
    {"max_rpm", Value(uint32_t{9500})},
    {"min_rpm", Value(uint32_t{0})},
    {"num_of_fans", Value(int32_t{2})},
    {"max_temp", Value(80.0)},
    {"collections", Value(int32_t{0})},
    {"collection_interval", Value(int32_t{20})},
    {"temp_for0percent_rpm", Value(30.0)},
    {"temp_for50percent_rpm", Value(45.0)},
    {"temp_for100percent_rpm", Value(60.0)},
    {"rpm_per_pwm", Value(59.375)},
    {"min_pwm_for_fan_rotation", Value(int32_t{34})},
};

const ParamDef kStatDefs[VornaFanCtrl::kStatCount] = {
    {"last_temp", Value(0.0)},
    {"last_pwm", Value(int32_t{0})},
    {"collection_count", Value(int32_t{0})},
};

// RegisterEvents pairs this list with its handlers by position, and the destructor unregisters
// from the same list. An event added here needs a handler in the same place there.
const uint32_t kEvents[] = {E_Event_GetFanGood, E_Event_GetAllFanStatus, E_Event_GetTotalFans,
                            E_Event_SetMgr};

// An unchecked cast: the event code alone decides which record the argument points to, so a
// handler must name the type its event carries.
template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

// The parameters come from options and the console: a product beyond 32 bits
// (or not a number) is held at the range's end instead of overflowing.
uint32_t SaturatedUnsigned(double value) {
    // Written as a negated test so that NaN, which fails every comparison, gives 0 along with
    // negative values.
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

bool Is(const char* word, const char* name) { return word && strcasecmp(word, name) == 0; }

// The cast matters because isdigit is undefined for negative char values. Only the first character
// is looked at, so "12x" passes and "-5" does not.
bool StartsWithDigit(const char* word) {
    return word && std::isdigit(static_cast<unsigned char>(word[0]));
}

// Taking the member function as a template argument yields a plain function pointer for each
// command, which is what the console registers. The context must be the FanCtrl pointer given at
// registration, as the cast back from void* is not checked.
template <void (FanCtrl::*Command)(Console::Session*)>
int RunFan(void* context, Console::Session* session, int argc, const char* const[]) {
    if (argc < 0 || !session) return 0;
    if (!context) {
        session->Printf("Invalid FANCtrl object\n");
        return 0;
    }
    (static_cast<FanCtrl*>(context)->*Command)(session);
    return 0;
}

// The context here is registered by VornaFanCtrl itself, so it is cast back to that type and not
// to the base.
int RunAlgo(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !session || !context) return 0;
    static_cast<VornaFanCtrl*>(context)->AlgoCommand(session, argc, argv);
    return 0;
}

}  // namespace

FanCtrl::FanCtrl(BoardCtrl* owner, uint32_t id)
    : Interface(owner, id), Timer::Periodic("FanCtrl") {}

FanCtrl::~FanCtrl() {
    Deactivate();
    // The console commands hold this object as their raw context, so they must be gone before it
    // is.
    ConsoleRemoveCommands(this);
    if (m_owner) {
        m_owner->UnsubscribeEvent(E_Event_isFanMonitorEnabled, m_id);
        for (uint32_t code : kEvents) m_owner->UnregisterEvent(code, m_id);
    }
    m_events.clear();
}

bool FanCtrl::RegisterEvents() {
    const Handler handlers[] = {&FanCtrl::OnGetFanGood, &FanCtrl::OnGetAllFanStatus,
                                &FanCtrl::OnGetTotalFans, &FanCtrl::OnSetMgr};
    // The handler is stored even without an owner, so HandleEvent works on a controller that
    // stands alone.
    for (size_t i = 0; i < sizeof kEvents / sizeof kEvents[0]; ++i) {
        if (m_owner) m_owner->RegisterEvent(kEvents[i], m_id);
        m_events[static_cast<int32_t>(kEvents[i])] = handlers[i];
    }
    return true;
}

bool FanCtrl::SubscribeEvents() {
    if (m_owner) m_owner->SubscribeEvent(E_Event_isFanMonitorEnabled, m_id);
    return true;
}

// Returns false for a code without a handler, which is the answer to every event until
// RegisterEvents has run.
bool FanCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

int32_t FanCtrl::FanCount() const { return m_config ? m_config->GetNumFans() : 0; }

void FanCtrl::OnGetFanGood(void* argument) {
    if (!argument) return;
    auto* record = As<EventArgs::FanGood>(argument);
    // With monitoring off, the fan is reported good without a check, so the counters of a derived
    // IsFanGood stay where they are.
    bool good = !m_enabled || IsFanGood(record->m_fan, FanCount());
    record->m_good = good ? 1 : 0;
}

void FanCtrl::OnGetAllFanStatus(void* argument) {
    if (!argument) return;
    bool good = true;
    if (m_enabled) {
        int32_t count = FanCount();
        // IsFanGood stands before the && on purpose: it must run for each fan even after a bad
        // one, because the Vorna check advances its counters by calls. Swapping the operands would
        // cut a round short.
        for (int32_t i = 0; i < count; ++i) good = IsFanGood(i, count) && good;
    }
    As<EventArgs::PaddedByte>(argument)->m_value = good ? 1 : 0;
}

void FanCtrl::OnGetTotalFans(void* argument) {
    if (argument) As<EventArgs::SignedWord>(argument)->m_value = m_enabled ? FanCount() : 0;
}

void FanCtrl::OnSetMgr(void* argument) {
    if (argument)
        SetManager(static_cast<Timer::Manager*>(As<EventArgs::TimerManager>(argument)->m_manager));
}

// The board is asked by event whether monitoring is on. The three fan commands are registered only
// if it is, while the result is true either way.
bool FanCtrl::ConfigureDevice() {
    EventArgs::Byte reply;
    if (m_owner) m_owner->SendEvent(E_Event_isFanMonitorEnabled, m_id, DEV_COMMON_EXT, &reply);
    m_enabled = reply.m_value != 0;
    if (m_enabled) {
        ConsoleRegisterCommand(kCommandAccess, &RunFan<&FanCtrl::StatusCommand>, this, "fan/status",
                               "Fan Status", false);
        ConsoleRegisterCommand(kCommandAccess, &RunFan<&FanCtrl::RpmCommand>, this, "fan/rpm",
                               "Fan RPM", false);
        ConsoleRegisterCommand(kCommandAccess, &RunFan<&FanCtrl::DumpCommand>, this, "fan/dump",
                               "Fan Dump", false);
    } else {
        TraceLevelPrintf(3, "Fan monitoring is disabled for this remote\n");
    }
    return true;
}

void FanCtrl::OnTimer(uint32_t now) {
    if (m_enabled && m_config) m_config->Refresh(now);
    // Runs without a table too, so the temperature control does not depend on speed readings.
    if (m_enabled) RunAlgorithm();
}

uint32_t FanCtrl::GetFanRpm(int32_t fan) {
    return m_config && m_enabled ? m_config->GetFanRpm(fan) : 0;
}

// A speed equal to the limit is good. With the Yltra limit of 1000, 34 counts a second (1020 rpm)
// pass and 33 (990 rpm) fail.
bool FanCtrl::IsFanGood(int32_t fan, int32_t) {
    if (!m_config || !m_enabled) return true;
    return m_config->GetFanRpm(fan) >= m_config->GetFanRpmLimit(fan);
}

// On a Vorna controller this command is not a pure query: its calls to IsFanGood advance the
// settle counters just as a status event does.
void FanCtrl::StatusCommand(Console::Session* session) {
    int32_t count = FanCount();
    for (int32_t i = 0; i < count; ++i)
        session->Printf("Fan %d Status = %s\n", static_cast<int>(i + 1),
                        IsFanGood(i, count) ? "Good" : "Bad");
}

void FanCtrl::RpmCommand(Console::Session* session) {
    int32_t count = FanCount();
    for (int32_t i = 0; i < count; ++i)
        session->Printf("Fan %d RPM = %d\n", static_cast<int>(i + 1),
                        static_cast<int>(GetFanRpm(i)));
}

// Without a register table there is nothing to dump.
void FanCtrl::DumpCommand(Console::Session* session) {
    if (m_config) m_config->Dump(session);
}

// One state object is shared by all controllers, so anything belonging to a controller must live
// in the controller passed in.
StartFanState& StartFanState::Instance() {
    static StartFanState state;
    return state;
}

// Reached from Reload, not from a state change. It stops the fans, and the first PWM is computed
// only after two more steps have led through idle to active.
void StartFanState::Enter(VornaFanCtrl* control) { control->InitFans(); }

void StartFanState::Process(VornaFanCtrl* control) {
    control->ChangeState(this, &IdleFanState::Instance());
}

IdleFanState& IdleFanState::Instance() {
    static IdleFanState state;
    return state;
}

// Runs only when Reload finds the controller idle; it then moves on at once instead of waiting for
// the next step.
void IdleFanState::Enter(VornaFanCtrl* control) {
    control->ChangeState(this, &ActiveFanState::Instance());
}

void IdleFanState::Process(VornaFanCtrl* control) {
    control->ChangeState(this, &ActiveFanState::Instance());
}

ActiveFanState& ActiveFanState::Instance() {
    static ActiveFanState state;
    return state;
}

void ActiveFanState::Enter(VornaFanCtrl* control) { control->CalculateAndSetPWM(); }

void ActiveFanState::Process(VornaFanCtrl* control) { control->CalculateAndSetPWM(); }

VornaFanCtrl::VornaFanCtrl(BoardCtrl* owner, uint32_t id)
    : FanCtrl(owner, id),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_state(&StartFanState::Instance()) {
    m_params.Reset();
    m_stats.Reset();
}

bool VornaFanCtrl::Reload(Options* options) {
    // The cast gives null for a missing table or one of another kind, and the parameter defaults
    // then stand.
    if (auto* table = dynamic_cast<VornaFanConfig*>(m_config)) {
        m_params.SetUInt(kMaxRpm, table->GetFan1MaxRpm());
        m_params.SetInt(kNumOfFans, table->GetNumFans());
    }
    Group* group = options ? options->GetGroup("FAN", false) : nullptr;
    bool enabled = true;
    if (group) GroupGetBool(group, "enable_fan_monitor", &enabled, true);
    BoardQueries* queries = GetBoardQueries();
    // For this id monitoring starts as off and the option is read again with false as its
    // fallback, so it takes an explicit option to turn it on. Without a group it stays off.
    if (queries && queries->GetSubFunctionalId() == 5) {
        enabled = false;
        if (group) GroupGetBool(group, "enable_fan_monitor", &enabled, false);
    }
    m_params.SetInt(kIsEnabled, enabled ? 1 : 0);
    if (enabled) m_state->Enter(this);
    // Loaded last, so that what the group sets goes over the values from the board information and
    // the switch above.
    if (group) m_params.Load(group);
    return true;
}

// The algorithm command is registered before the base class asks about monitoring, so it exists
// even when the fan commands do not.
bool VornaFanCtrl::ConfigureDevice() {
    ConsoleRegisterCommand(kCommandAccess, &RunAlgo, this, "fan_algo", "Fan control algorithm",
                           false);
    return FanCtrl::ConfigureDevice();
}

// Unlike the base version this does not test m_enabled, so the last speeds stay readable with
// monitoring off.
uint32_t VornaFanCtrl::GetFanRpm(int32_t fan) { return m_config ? m_config->GetFanRpm(fan) : 0; }

void VornaFanCtrl::RunAlgorithm() {
    if (m_params.GetInt(kIsEnabled) == 0) return;
    // With an interval of 20, the 20 calls after a step only count up and the 21st makes the next
    // step.
    if (m_params.GetInt(kCollectionInterval) <= m_tick_counter) {
        m_state->Process(this);
        m_tick_counter = 0;
    } else {
        ++m_tick_counter;
    }
}

// The counters count checks, not rounds: a status round over n fans advances
// the settle counter n - 1 times and the last fan's once.
bool VornaFanCtrl::IsFanGood(int32_t fan, int32_t count) {
    if (!m_config) return false;
    if (fan < count - 1) {
        // Every fan but the last passes while the speeds settle after a PWM change. A round makes
        // count - 1 of these calls, so scaling the limit by the same number makes the window
        // kSettleChecks rounds long, whatever the fan count.
        if (m_settle_counter > 0 && m_settle_counter <= kSettleChecks * (count - 1)) {
            ++m_settle_counter;
            return true;
        }
        // Zero closes the window until CalculateAndSetPWM sets the counter to 1 again.
        m_settle_counter = 0;
        uint32_t speed = m_config->GetFanRpm(fan);
        ChannelLevelPrintf(&m_trace, 7, "FanCtrl::FanOnTempReached pwm: %d\n",
                           static_cast<int>(GetFanPWM()));
        uint32_t pwm = GetFanPWM();
        // Below the rotation threshold, 34 by default, a fan is not expected to turn, so any speed
        // is good. Widening to 64 bits keeps the comparison signed.
        if (static_cast<int64_t>(pwm) < m_params.GetInt(kMinPwmForRotation)) return true;
        // Half the nominal speed is enough: at PWM 160 with the default ratio, 160 * 59.375 * 0.5
        // = 4750 rpm.
        uint32_t expected = SaturatedUnsigned(static_cast<double>(pwm) *
                                              m_params.GetValue(kRpmPerPwm).AsDouble() * 0.5);
        ChannelLevelPrintf(&m_trace, 5, "expected rpm: %d curr rpm: %d \n",
                           static_cast<int>(expected), static_cast<int>(speed));
        return speed >= expected;
    }
    // The last fan has its own allowance, which a PWM change does not restart. Once it is spent,
    // the fan only has to turn at 100 rpm or more, whatever the PWM.
    if (m_last_fan_counter <= kLastFanChecks) {
        ++m_last_fan_counter;
        return true;
    }
    return m_config->GetFanRpm(fan) > 99;
}

// Maps temperature to PWM along two straight lines that meet at 50 percent. With the defaults,
// 37.5 degrees is 25 percent of 160, or PWM 40, and 52.5 degrees is 75 percent, or 120. At or
// below the lowest threshold the PWM is the minimum.
void VornaFanCtrl::CalculateAndSetPWM() {
    float degrees = 0;
    bool answered = AskBoardTemp(degrees);
    double t = degrees;
    double t0 = m_params.GetValue(kTemp0).AsDouble();
    double t50 = m_params.GetValue(kTemp50).AsDouble();
    double t100 = m_params.GetValue(kTemp100).AsDouble();
    uint32_t min_pwm = m_params.GetUInt(kMinPwm);
    uint32_t max_pwm = m_params.GetUInt(kMaxPwm);
    uint32_t pwm = min_pwm;
    if (!answered) {
        // Without a temperature the safe speed is full speed.
        pwm = max_pwm;
        TraceLevelPrintf(0, "FanCtrl::CalculateAndSetPWM no board temperature, PWM %u\n",
                         static_cast<unsigned>(pwm));
    } else if (t > t0 && t <= t50) {
        // The branch condition puts t above t0 and not above t50, so t50 - t0 is positive here
        // even if the thresholds are set equal or out of order. The next branch guards its own
        // division in the same way.
        float percent = static_cast<float>((t - t0) * 50.0 / (t50 - t0));
        pwm = SaturatedUnsigned(static_cast<float>(max_pwm) / 100.0 * percent);
    } else if (t > t50 && t < t100) {
        float percent = static_cast<float>((t - t50) * 50.0 / (t100 - t50) + 50.0);
        pwm = SaturatedUnsigned(static_cast<float>(max_pwm) / 100.0 * percent);
    } else if (t >= t100) {
        pwm = max_pwm;
    }
    // Returning to the minimum re-arms the kick. Going from 30 to 37.5 degrees therefore gives PWM
    // 160 for one step, and 40 on the next if the temperature holds.
    if (pwm == min_pwm) {
        m_kick = false;
    } else if (!m_kick) {
        // A fan starting from rest gets one step at full PWM.
        pwm = max_pwm;
        m_kick = true;
    }
    // An unchanged PWM is not written again, so a steady temperature lets the settle window run
    // out. The cast undoes the signed storage of the stat, so values above the int32 range still
    // compare equal.
    if (static_cast<uint32_t>(m_stats.GetInt(kLastPwm)) != pwm) {
        m_settle_counter = 1;
        SetFanPWM(pwm);
    }
    // Leaves last_temp at the last temperature the board really gave.
    if (!answered) return;
    ChannelLevelPrintf(
        &m_trace, 4, "FanCtrl::CalculateAndSetPWM temp was %f latest_temp %f new_PWM %d\n",
        m_stats.GetValue(kLastTemp).AsDouble(), t, static_cast<int>(static_cast<int32_t>(pwm)));
    m_stats.SetValue(kLastTemp, Value(t));
}

// "last_pwm" is what the fans run at: a write that fails leaves it, so the
// next step tries again.
void VornaFanCtrl::SetFanPWM(uint32_t pwm) {
    ChannelLevelPrintf(&m_trace, 5, "FanCtrl::SetFanPWM %d \n", static_cast<int>(pwm));
    ProcEntry field(kPwmField);
    if (field.SetAbsolute(pwm)) m_stats.SetInt(kLastPwm, static_cast<int32_t>(pwm));
}

// Reads the control field on each call, so IsFanGood judges a fan by the PWM found there and not
// by the last one computed.
uint32_t VornaFanCtrl::GetFanPWM() {
    uint32_t value = 0;
    ProcEntry(kPwmField).GetAbsolute(value);
    return value;
}

bool VornaFanCtrl::AskBoardTemp(float& degrees) {
    EventArgs::Float reply;
    bool answered =
        m_owner && m_owner->SendEvent(E_Event_GetTemperature, m_id, DEV_RX1_DIAG, &reply);
    // Copied whether or not the board answered, so only the returned flag tells a real temperature
    // from the reply's initial value. GetBoardTemp drops that flag.
    degrees = reply.m_value;
    return answered;
}

float VornaFanCtrl::GetBoardTemp() {
    float degrees = 0;
    AskBoardTemp(degrees);
    return degrees;
}

void VornaFanCtrl::InitFans() {
    SetFanPWM(0);
    // Read back after the write, so last_pwm starts from what the field reports even if setting it
    // to 0 failed.
    m_stats.SetInt(kLastPwm, static_cast<int32_t>(GetFanPWM()));
    m_stats.SetValue(kLastTemp, Value(static_cast<double>(GetBoardTemp())));
    ChannelLevelPrintf(&m_trace, 4, "FanCtrl::InitFans pwm %d temp %f\n",
                       static_cast<int>(m_stats.GetInt(kLastPwm)),
                       m_stats.GetValue(kLastTemp).AsDouble());
}

// Calls Exit on the old state but not Enter on the new one, which therefore first acts at its next
// Process.
void VornaFanCtrl::ChangeState(FanState* from, FanState* to) {
    ChannelLevelPrintf(&m_trace, 5, "FanCtrl::ChangeState OldState %s NewState %s\n",
                       from->GetName(), to->GetName());
    from->Exit(this);
    m_state = to;
}

void VornaFanCtrl::AlgoCommand(Console::Session* session, int argc, const char* const argv[]) {
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (Is(word, "params")) {
        // A matching word means argc is at least 2, so the count passed on cannot be negative.
        m_params.HandleCommand(session, argc - 2, argv + 2);
    } else if (Is(word, "stats")) {
        m_stats.HandleCommand(session, argc - 2, argv + 2);
    } else if (Is(word, "state")) {
        session->Printf("Fan Ctrl Algo state is %s\n", m_state->GetName());
    } else if (Is(word, "board_temp")) {
        session->Printf("BoardTemperature is %f\n", GetBoardTemp());
    } else if (Is(word, "pwm")) {
        // The value holds only until the next active step: SetFanPWM records it as last_pwm, and a
        // computed PWM that differs replaces it. Input not starting with a digit is ignored
        // without a message.
        const char* value = argc > 2 ? argv[2] : nullptr;
        if (StartsWithDigit(value)) {
            // A number beyond 32 bits saturates, as on the board.
            unsigned long long pwm = std::strtoull(value, nullptr, 10);
            SetFanPWM(pwm > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(pwm));
        }
    } else if (Is(word, "debug") && argc == 3) {
        if (Is(argv[2], "off")) {
            m_trace.RemoveMember(session);
        } else if (StartsWithDigit(argv[2])) {
            session->Printf("Setting debug level\n");
            m_trace.AddMember(std::atoi(argv[2]), session);
        } else {
            session->Printf("%s", kUsage);
        }
    } else {
        session->Printf("%s", kUsage);
    }
}

FanDevice::~FanDevice() {
    // The controller goes first because it holds a plain pointer to the table, which this device
    // owns.
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool FanDevice::Create(Options* options) {
    m_options = options;
    // A repeated call takes the new options but keeps the existing controller and table.
    if (m_control) return m_config != nullptr;
    FanCtrl* control = nullptr;
    if (m_family == 6) {
        control = new (std::nothrow) VornaFanCtrl(m_owner, m_id);
        m_config = new (std::nothrow) VornaFanConfig;
    } else {
        control = new (std::nothrow) FanCtrl(m_owner, m_id);
        // Families other than 1 and 6 get a controller without a table. Create then returns false,
        // yet the controller stays and its methods cope with the null table.
        if (m_family == 1) m_config = new (std::nothrow) YltraFanConfig;
    }
    if (control) control->SetConfig(m_config);
    m_control = control;
    return m_control && m_config;
}

bool FanDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool FanDevice::RegisterCommands() {
    if (!m_control) return false;
    // The cast holds because Create stores nothing but a FanCtrl or a class derived from it.
    static_cast<FanCtrl*>(m_control)->ConfigureDevice();
    return true;
}

bool FanDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool FanDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool FanDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

bool FanDevice::ActivateTimer() {
    if (!m_control) return false;
    auto* control = static_cast<FanCtrl*>(m_control);
    // Monitoring that is switched off counts as success with no timer started. RegisterCommands
    // belongs before this call, since ConfigureDevice is what settles the switch.
    if (!control->Enabled()) return true;
    return control->Start(FanCtrl::kPeriodMs);
}

// Gives null when memory runs out. The controller and table do not exist until Create is called.
Device* CreateFanDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) FanDevice(owner, id, family);
}

}  // namespace Morvane
