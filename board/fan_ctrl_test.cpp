// The fans through the board controller: the monitor's events and commands
// per family and capability, the Vorna grace periods, the state machine on
// the driven tick, the temperature-to-PWM steps with the kick start, and the
// "fan_algo" transcript.
#include "board/fan_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/fan_config.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_test_support.h"

namespace {

using Morvane::FanCtrl;
using Morvane::VornaFanCtrl;
using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordedWaits;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;
namespace Args = Morvane::EventArgs;

// The single field the PWM is written to and read back from. PwmWrites and PwmReads pick it out of
// the recorded traffic by comparing this exact path.
const std::string kPwm = "/proc/cpld/fan-pwm-control";
const std::string kInfo = "/proc/board_info/fan/";
// The directories end in a slash because the tests append the field name directly, as in kVornaDir
// + "fan-stat1".
const std::string kVornaDir = "/proc/fpga/pci/brd-ctrl/";
const std::string kYltraDir = "/proc/fpga/pcibrd/";

// Adds the two answers these tests vary: the fan-monitor capability and the sub-functional id.
// Both members are read at each call, so a test sets them before the board starts or the control
// reloads.
class Queries : public Morvane::Testing::FixedBoardQueries {
  public:
    using FixedBoardQueries::FixedBoardQueries;
    bool IsFanMonitorEnabled() const override { return m_fan_monitor; }
    int GetSubFunctionalId() const override { return m_sub_id; }
    bool m_fan_monitor = true;
    int m_sub_id = 0;
};

float g_temp = 0;
bool g_temp_answered = true;

// Fills every board slot except the facade and the fans. As DEV_RX1_DIAG it answers the
// temperature query; other ids and events count as handled with the argument untouched.
class Peer : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (m_id == DEV_RX1_DIAG && event == E_Event_GetTemperature) {
            // Returning false before writing the argument is how a test makes the diagnostics stay
            // silent, which the algorithm must tell apart from a reading of 0 degrees.
            if (!g_temp_answered) return false;
            static_cast<Args::Float*>(argument)->m_value = g_temp;
        }
        return true;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Peer(owner, id, family);
}

// PWM writes only.
std::vector<uint32_t> PwmWrites(const Writes& writes) {
    std::vector<uint32_t> values;
    for (const FieldWrite& write : writes)
        if (write.m_path == kPwm) values.push_back(write.m_value);
    return values;
}

class Fans : public ::testing::Test {
  protected:
    void SetUp() override {
        g_temp = 20;
        g_temp_answered = true;
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        Morvane::SetBoardQueries(&m_queries);
        Morvane::SetClock(&m_clock);
        // Every slot gets a Peer first and the two real devices are put in afterwards; in the
        // other order the loop would replace them. All of it has to precede Start, where the board
        // is initialised.
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakePeer);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_FAN, &Morvane::CreateFanDevice);
        // A Vorna board with two fans, two counts per rotation each.
        m_port.Write((kInfo + "num_of_fans_morvane").c_str(), 1);
        // The fan number written above is 1 because the count is one more than the field. The two
        // maximum speeds differ, so a test can see which of them reaches the parameters.
        m_port.Write((kInfo + "fan1_max_rpm").c_str(), 9000);
        m_port.Write((kInfo + "fan2_max_rpm").c_str(), 8000);
        m_port.Write((kInfo + "fan1_counts_per_rotation").c_str(), 2);
        m_port.Write((kInfo + "fan2_counts_per_rotation").c_str(), 2);
        m_port.Write(kPwm.c_str(), 0);
        // Drops the writes that built the fixture, so that what a test takes later was written by
        // the code under test.
        m_port.Take();
    }
    // The session goes while its transport still exists, and the board may already be null because
    // some tests release it themselves. The process-wide hooks are put back last, since they point
    // at members of this fixture.
    void TearDown() override {
        m_session.reset();
        if (m_board) m_board->Release();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        Morvane::SetClock(nullptr);
    }
    // Brings up a whole board and a logged-in console. A test may call it again once it has
    // released the board and reset the session. The assertions return from Start alone, so after a
    // failure the calling test still runs on.
    void Start(int family, int model) {
        m_queries.m_family = family;
        m_queries.m_model = model;
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        ASSERT_TRUE(m_board->ReloadDevices());
        ASSERT_TRUE(m_board->RegisterCommands());
        Args::TimerManager manager{&m_manager};
        // The timer manager reaches the fans by event, and has to be there before ActivateTimer
        // starts their periodic timer.
        m_board->SendEvent(E_Event_SetMgr, DEV_COMMON_EXT, DEV_COMMON_FAN, &manager);
        m_board->ActivateTimer();
        // Replacing the transport frees the previous one, to which a session keeps a raw pointer;
        // hence the tests reset m_session before they start another board.
        m_transport = std::make_unique<Console::Testing::FakeTransport>();
        m_session = std::make_unique<Console::Session>(nullptr, m_transport.get(),
                                                       Console::Mode::kPlain, true, "admin");
        m_session->Start();
        // User name and password for the login prompt; any password will do because SetUp accepts
        // every login. The output is then taken, so transcripts begin empty.
        Console::Testing::Type(*m_session, "admin\nx\n");
        m_transport->Take();
    }
    FanCtrl* Ctrl() { return static_cast<FanCtrl*>(m_board->GetDevice(DEV_COMMON_FAN)->Control()); }
    // Null for a control of another family, which is how the family test tells the two kinds
    // apart.
    VornaFanCtrl* Vorna() { return dynamic_cast<VornaFanCtrl*>(Ctrl()); }
    Morvane::ExtIntf* Facade() {
        return static_cast<Morvane::ExtIntf*>(m_board->GetDevice(DEV_COMMON_EXT)->Control());
    }
    // Advances one monitor period at a time and runs the timers after each, so count periods give
    // count separate ticks. Tick(0) does nothing, which the state test relies on when the interval
    // is 0.
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            m_clock.AdvanceMs(1000);
            m_manager.RunExpired();
        }
    }
    std::string Run(const std::string& line) {
        return Console::Testing::RunLine(*m_session, *m_transport, line);
    }
    // Lists each command whose path begins with "fan", so both the fan/ group and fan_algo are
    // found, with help text and access mask. The lambda captures nothing; the list travels through
    // the void pointer.
    std::vector<std::string> FanCommands() {
        std::vector<std::string> list;
        Console::GlobalCommandTree().ForEach(
            [](const std::string& path, const Console::Command& command, void* arg) {
                if (path.rfind("fan", 0) == 0)
                    static_cast<std::vector<std::string>*>(arg)->push_back(
                        path + ": " + command.m_help + " " + std::to_string(command.m_access));
            },
            &list);
        return list;
    }
    // Counts the PWM reads recorded so far. The tests compare two counts to learn whether a check
    // looked at the hardware at all.
    size_t PwmReads() const {
        return static_cast<size_t>(std::count(m_port.m_reads.begin(), m_port.m_reads.end(), kPwm));
    }

    // Start overwrites this family and model, so the values here are just a beginning.
    Queries m_queries{6, 160};
    Options m_options;
    // Constructing a RecordingFieldPort also makes it the port in use, so a test that builds a
    // second one has to hand the fields back to this one.
    RecordingFieldPort m_port;
    RecordedWaits m_waits;
    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_manager;
    BoardCtrl* m_board = nullptr;
    std::unique_ptr<Console::Testing::FakeTransport> m_transport;
    // Declared after m_transport so that it is destroyed first; it holds a raw pointer to the
    // transport.
    std::unique_ptr<Console::Session> m_session;
};

// Family 4 shows that capability and table are separate conditions: without a table the three
// monitor commands are still registered, but the timer does not run.
TEST_F(Fans, EachFamilyGetsItsControlAndCommands) {
    struct Case {
        int family, model;
        bool vorna, table;
        std::vector<std::string> commands;
    } cases[] = {
        {1,
         104,
         false,
         true,
         {"fan/dump: Fan Dump 4026531838", "fan/rpm: Fan RPM 4026531838",
          "fan/status: Fan Status 4026531838"}},
        {6,
         160,
         true,
         true,
         {"fan/dump: Fan Dump 4026531838", "fan/rpm: Fan RPM 4026531838",
          "fan/status: Fan Status 4026531838", "fan_algo: Fan control algorithm 4026531838"}},
        {4,
         133,
         false,
         false,
         {"fan/dump: Fan Dump 4026531838", "fan/rpm: Fan RPM 4026531838",
          "fan/status: Fan Status 4026531838"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        Start(c.family, c.model);
        EXPECT_EQ(Vorna() != nullptr, c.vorna);
        EXPECT_EQ(Ctrl()->Config() != nullptr, c.table);
        EXPECT_EQ(FanCommands(), c.commands);
        // Only families 1 and 6 sample.
        EXPECT_EQ(Ctrl()->IsActive(), c.family != 4);
        m_session.reset();
        m_board->Release();
        m_board = nullptr;
        // Releasing the board must take its commands off the console, or they would stay behind
        // for controls that no longer exist.
        EXPECT_TRUE(FanCommands().empty());
    }
}

TEST_F(Fans, YltraSpeedsFromTheCountersOnTheTick) {
    // One scripted value is used per tick. These counters run on, so a speed comes from the
    // difference between two samples, at 30 rpm a count: 100 counts in the first second give 3000.
    m_port.Script(kYltraDir + "fan-stat1", {100, 16380, 4});
    m_port.Script(kYltraDir + "fan-stat2", {40, 40, 40});
    m_port.Script(kYltraDir + "fan-stat3", {0, 50, 100});
    Start(1, 104);
    Tick();  // the first refresh measures against 0
    EXPECT_EQ(Run("fan/rpm"), "Fan 1 RPM = 3000\nFan 2 RPM = 1200\nFan 3 RPM = 0\n");
    EXPECT_EQ(Run("fan/status"), "Fan 1 Status = Good\nFan 2 Status = Good\nFan 3 Status = Bad\n");
    // This tick moves the bases to 16380, 40 and 50; the speeds checked below come from the tick
    // after it.
    Tick();
    Tick();  // 16380 to 4 wraps: 8 counts
    // Fan 1 wraps at 16384: 16384 - 16380 + 4 = 8 counts, or 240 rpm. Fan 2 stood still at 40, and
    // fan 3 went from 50 to 100, which is 1500 rpm.
    EXPECT_EQ(Run("fan/rpm"), "Fan 1 RPM = 240\nFan 2 RPM = 0\nFan 3 RPM = 1500\n");
    EXPECT_EQ(Run("fan/status"), "Fan 1 Status = Bad\nFan 2 Status = Bad\nFan 3 Status = Good\n");
    // The facade numbers fans from 0 and the console from 1, so this is the console's fan 1. One
    // bad fan is enough to make the status of all of them 0.
    EXPECT_FALSE(Facade()->GetFanGood(0));
    EXPECT_TRUE(Facade()->GetFanGood(2));
    EXPECT_EQ(Facade()->GetAllFanStatus(), 0);
    EXPECT_EQ(Facade()->GetTotalFans(), 3);
    EXPECT_EQ(Run("fan/dump"), "m_old_register_data = 4 40 100 \nNumber of Timer Ticks = 3\n");
}

// The control object stays, so the facade still gets answers: every fan good, and a total of 0. An
// alarm about fans nobody watches would be false.
TEST_F(Fans, ADisabledMonitorHasNoCommandsNoTimerAndAnswersGood) {
    m_queries.m_fan_monitor = false;
    TraceCapture traces;
    Start(1, 104);
    EXPECT_EQ(traces.texts(3),
              std::vector<std::string>{"Fan monitoring is disabled for this remote\n"});
    EXPECT_TRUE(FanCommands().empty());
    EXPECT_FALSE(Ctrl()->IsActive());
    EXPECT_TRUE(Facade()->GetFanGood(0));
    EXPECT_EQ(Facade()->GetAllFanStatus(), 1);
    EXPECT_EQ(Facade()->GetTotalFans(), 0);
    m_port.m_reads.clear();
    // Called directly because the timer is not running. Even then a disabled monitor must return
    // before it touches a register.
    Ctrl()->OnTimer(5000);
    EXPECT_TRUE(m_port.m_reads.empty());
}

// The capability is on here but family 4 has no table, so m_config is null. The events and
// commands must cope with that, answering good, counting 0 fans and printing nothing.
TEST_F(Fans, WithoutARegisterTableEveryFanIsGoodAndTheDumpPrintsNothing) {
    Start(4, 133);
    EXPECT_TRUE(Facade()->GetFanGood(0));
    EXPECT_EQ(Facade()->GetAllFanStatus(), 1);
    EXPECT_EQ(Facade()->GetTotalFans(), 0);
    EXPECT_EQ(Run("fan/dump"), "");
    EXPECT_EQ(Run("fan/status"), "");
}

// A Vorna latch s is used if it is odd, and gives 3 x (s - 1) / counts per rotation: 401 makes 3 x
// 400 / 2 = 600. An even one leaves the previous speed standing.
TEST_F(Fans, VornaLatchesThroughTheMonitor) {
    Start(6, 160);
    m_port.Script(kVornaDir + "fan-stat1", {401, 402});
    m_port.Script(kVornaDir + "fan-stat2", {0, 1});
    Tick();
    EXPECT_EQ(Run("fan/rpm"), "Fan 1 RPM = 600\nFan 2 RPM = 0\n");
    Tick();  // an even count leaves fan 1; 1 is a latch of no count
    EXPECT_EQ(Run("fan/rpm"), "Fan 1 RPM = 600\nFan 2 RPM = 0\n");
    EXPECT_EQ(Run("fan/dump"),
              "Fan[0]- rpm [600], old_register_data [0] \n"
              "Fan[1]- rpm [0], old_register_data [0] \n"
              "Number of Timer Ticks = 0\n");
    EXPECT_EQ(Facade()->GetTotalFans(), 2);
}

// The settle counter advances per check, not per status round, so the grace must be scaled by the
// number of PWM-driven fans, which is all but the last: 22 checks with two fans, 44 with three, 66
// with four.
TEST_F(Fans, GracePeriodsCountChecksNotRounds) {
    // The board's fan number; the count is one more (fan 3 has no field).
    for (uint32_t number : {1u, 2u, 3u}) {
        SCOPED_TRACE(number);
        m_port.Write((kInfo + "num_of_fans_morvane").c_str(), number);
        Start(6, 160);
        VornaFanCtrl* vorna = Vorna();
        int32_t n = static_cast<int32_t>(number) + 1;
        ASSERT_EQ(vorna->FanCount(), n);
        // A step at 60 degrees sets PWM 160; the speeds stay 0.
        g_temp = 60;
        vorna->CalculateAndSetPWM();
        // A PWM change puts the counter at 1; 0 means that no settling is under way.
        ASSERT_EQ(vorna->SettleCounter(), 1);
        size_t reads = PwmReads();
        // The PWM-driven fans: 22 x (n - 1) checks good without a look.
        for (int32_t check = 0; check < 22 * (n - 1); ++check)
            EXPECT_TRUE(vorna->IsFanGood(check % (n - 1), n)) << check;
        // An unchanged read count proves that the grace answers came from the counter and not from
        // a comparison that happened to pass.
        EXPECT_EQ(PwmReads(), reads);
        // From 160 x 59.375 / 2. With the grace used up, this is the first check to compare, and
        // it reads the PWM field twice.
        EXPECT_FALSE(vorna->IsFanGood(0, n));  // expected 4750, speed 0
        EXPECT_EQ(vorna->SettleCounter(), 0);
        EXPECT_EQ(PwmReads(), reads + 2);

        // Whole status rounds: the last fan's 26 checks outlast the settling.
        m_board->Release();
        m_board = nullptr;
        m_session.reset();
        Start(6, 160);
        Vorna()->CalculateAndSetPWM();
        // A round asks every driven fan once, so 22 rounds use up 22 x (n - 1) checks whatever n
        // is. The last fan still has 4 of its 26 left, so the failure in the next round comes from
        // the driven fans.
        for (int32_t round = 0; round < 22; ++round)
            EXPECT_EQ(Facade()->GetAllFanStatus(), 1) << round;
        EXPECT_EQ(Facade()->GetAllFanStatus(), 0);
        m_board->Release();
        m_board = nullptr;
        m_session.reset();
        ConsoleClearCommands();
    }
}

// The last fan is not judged by the PWM. It has a counter of its own, unaffected by PWM changes,
// and then a fixed lower limit, which the two speeds here straddle.
TEST_F(Fans, TheLastFanIsGoodForItsFirst26ChecksThenFrom100Rpm) {
    Start(6, 160);
    VornaFanCtrl* vorna = Vorna();
    for (int check = 0; check < 26; ++check) EXPECT_TRUE(vorna->IsFanGood(1, 2)) << check;
    EXPECT_FALSE(vorna->IsFanGood(1, 2));
    // 3 x (67 - 1) / 2 = 99, then 100 from 3 x (201 - 1) / 6 with 6 counts.
    m_port.Script(kVornaDir + "fan-stat2", {67});
    Tick();
    EXPECT_EQ(vorna->GetFanRpm(1), 99u);
    EXPECT_FALSE(vorna->IsFanGood(1, 2));
    // The counts per rotation are read again at the tick, so this takes effect without a restart;
    // with the old 2 counts a latch of 201 would give 300 rpm.
    m_port.Write((kInfo + "fan2_counts_per_rotation").c_str(), 6);
    m_port.Script(kVornaDir + "fan-stat2", {201});
    Tick();
    EXPECT_EQ(vorna->GetFanRpm(1), 100u);
    EXPECT_TRUE(vorna->IsFanGood(1, 2));
}

// A driven fan is good from half of pwm x rpm_per_pwm upwards. Below min_pwm_for_fan_rotation, 34,
// a standing fan is good too, since so small a PWM need not turn it.
TEST_F(Fans, SpeedCheckOfAPwmDrivenFan) {
    Start(6, 160);
    VornaFanCtrl* vorna = Vorna();
    struct Case {
        uint32_t pwm, speed_latch;  // latch s gives 3 x (s - 1) / 2
        bool good;
    } cases[] = {
        {0, 1, true},                        // below the rotation PWM nothing is expected
        {33, 1, true},      {34, 1, false},  // 34 x 59.375 / 2 = 1009
        {34, 675, true},                     // 1011
        {160, 3167, false},                  // 4749 where 4750 is expected
        {160, 3169, true},                   // 4752
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pwm << " " << c.speed_latch);
        // Written straight to the port and not through the control, so no settling starts and the
        // third case can already fail.
        m_port.Write(kPwm.c_str(), c.pwm);
        // All the latches in the table are odd; an even one would be ignored and leave the speed
        // of the case before.
        m_port.Script(kVornaDir + "fan-stat1", {c.speed_latch});
        Tick();
        EXPECT_EQ(vorna->IsFanGood(0, 2), c.good);
    }
}

// The PWM is interpolated between three points: 30 degrees gives 0, 45 gives 80 and 60 gives 160.
// So 52.5 gives 80 + 7.5 / 15 x 80 = 120, and 59.9 gives 159.47, cut to 159. The order of the
// steps matters, because each starts from the PWM and kick flag left by the last.
TEST_F(Fans, PwmFromTheTemperatureWithTheKickStart) {
    Start(6, 160);
    VornaFanCtrl* vorna = Vorna();
    // Drops the 0 written when the start state was entered, which would otherwise show up in the
    // first step.
    m_port.Take();
    struct Step {
        float temp;
        std::vector<uint32_t> written;
        bool kicked;
    } steps[] = {
        {25.0f, {}, false},                          // 0 is already written
        {30.0f, {}, false},                          // T0: min_pwm
        {37.5f, {160}, true},                        // 40, but the fans start from rest
        {37.5f, {40}, true},  {45.0f, {80}, true},   // T50: max_pwm / 100 x 50
        {52.5f, {120}, true}, {52.5f, {}, true},     // unchanged: nothing written
        {59.9f, {159}, true}, {60.0f, {160}, true},  // T100: max_pwm
        {90.0f, {}, true},    {30.0f, {0}, false},   // back at min_pwm: the kick is cleared
        {45.0f, {160}, true},                        // and the next rise kicks again
        {45.0f, {80}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.temp);
        g_temp = step.temp;
        // Kept for the steps that write nothing: they must not restart the settling, or an even
        // temperature would hold off the speed checks for good.
        int32_t settle_before = vorna->SettleCounter();
        vorna->CalculateAndSetPWM();
        EXPECT_EQ(PwmWrites(m_port.Take()), step.written);
        EXPECT_EQ(vorna->Kicked(), step.kicked);
        EXPECT_EQ(vorna->SettleCounter(), step.written.empty() ? settle_before : 1);
        // Exact equality holds because both sides are the same float widened to double, even for
        // 59.9.
        EXPECT_EQ(vorna->Stats().GetValue(VornaFanCtrl::kLastTemp).AsDouble(),
                  static_cast<double>(step.temp));
    }
}

TEST_F(Fans, AnUnansweredTemperatureRunsTheFansAtMaxPwm) {
    Start(6, 160);
    VornaFanCtrl* vorna = Vorna();
    // Set away from the default of 160, so that the expected 150 can come from nothing but the
    // parameter.
    vorna->Params().SetUInt(VornaFanCtrl::kMaxPwm, 150);
    g_temp_answered = false;
    m_port.Take();
    TraceCapture traces;
    vorna->CalculateAndSetPWM();
    EXPECT_EQ(PwmWrites(m_port.Take()), std::vector<uint32_t>{150});
    EXPECT_EQ(traces.texts(0), std::vector<std::string>{
                                   "FanCtrl::CalculateAndSetPWM no board temperature, PWM 150\n"});
    // A silent sensor and a real 0 degrees look alike here. A step that went by this value would
    // choose min_pwm, which is why the step has to know whether anybody answered.
    EXPECT_EQ(vorna->GetBoardTemp(), 0.0f);
}

// last_pwm may change only after a successful write. A step writes when its PWM differs from
// last_pwm, so recording a failed value would make the next step skip the write and leave the fans
// as they were.
TEST_F(Fans, AFailedPwmWriteIsTriedAgainAtTheNextStep) {
    Start(6, 160);
    VornaFanCtrl* vorna = Vorna();
    // 60 degrees asks for 160 whether or not the kick applies, so the result does not depend on
    // what the failed step did to the kick flag.
    g_temp = 60;
    RecordingFieldPort broken;  // the PWM field cannot be written
    broken.Missing(kPwm);
    vorna->CalculateAndSetPWM();
    EXPECT_EQ(vorna->Stats().GetInt(VornaFanCtrl::kLastPwm), 0);
    Morvane::SetFieldPort(&m_port);
    m_port.Take();
    vorna->CalculateAndSetPWM();
    EXPECT_EQ(PwmWrites(m_port.Take()), std::vector<uint32_t>{160});
    EXPECT_EQ(vorna->Stats().GetInt(VornaFanCtrl::kLastPwm), 160);
}

TEST_F(Fans, StatesStepThroughTheTick) {
    for (int32_t interval : {0, 20}) {
        SCOPED_TRACE(interval);
        m_options.SetValue("FAN", "collection_interval", std::to_string(interval).c_str());
        // Set before Start, since entering the start state during the reload already records the
        // temperature as last_temp.
        g_temp = 52.5f;
        Start(6, 160);
        VornaFanCtrl* vorna = Vorna();
        // Reload entered the start state: the fans off.
        EXPECT_STREQ(vorna->State()->GetName(), "StartFanState");
        EXPECT_EQ(PwmWrites(m_port.Take()), std::vector<uint32_t>{0});
        EXPECT_EQ(vorna->Stats().GetValue(VornaFanCtrl::kLastTemp).AsDouble(), 52.5);
        const char* const states[] = {"IdleFanState", "ActiveFanState", "ActiveFanState",
                                      "ActiveFanState"};
        // Going from idle to active writes nothing. The third step kicks at 160 and the fourth
        // settles at the 120 that 52.5 degrees asks for.
        const std::vector<uint32_t> written[] = {{}, {}, {160}, {120}};
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE(step);
            // The counter climbs to the interval without a step, and the tick after that runs the
            // step and clears it: 21 ticks a step at 20, every tick at 0.
            Tick(interval);
            EXPECT_EQ(vorna->TickCounter(), interval);
            EXPECT_EQ(PwmWrites(m_port.Take()), std::vector<uint32_t>{});
            Tick();
            EXPECT_EQ(vorna->TickCounter(), 0);
            EXPECT_STREQ(vorna->State()->GetName(), states[step]);
            EXPECT_EQ(PwmWrites(m_port.Take()), written[step]);
        }
        m_session.reset();
        m_board->Release();
        m_board = nullptr;
        ConsoleClearCommands();
    }
}

TEST_F(Fans, ReloadsInIdleAndActive) {
    m_options.SetValue("FAN", "collection_interval", "0");
    Start(6, 160);
    VornaFanCtrl* vorna = Vorna();
    Tick();
    ASSERT_STREQ(vorna->State()->GetName(), "IdleFanState");
    // A reload in Idle moves to Active without a step.
    ASSERT_TRUE(m_board->ReloadDevices());
    // Reload enters the current state again, and entering Idle leads on to Active. The PWM is left
    // for the next step.
    EXPECT_STREQ(vorna->State()->GetName(), "ActiveFanState");
    // One in Active computes the PWM at once.
    g_temp = 45;
    m_port.Take();
    ASSERT_TRUE(m_board->ReloadDevices());
    EXPECT_EQ(PwmWrites(m_port.Take()), std::vector<uint32_t>{160});
}

// The controls here stand alone with a null owner, which is enough for Reload with a table and
// options.
TEST_F(Fans, ReloadTakesTheBoardsFanDataAndTheEnableOption) {
    struct Case {
        const char* option;  // "FAN" enable_fan_monitor, null: no group
        int sub_id;
        int32_t is_enabled;
    } cases[] = {
        {nullptr, 0, 1}, {"0", 0, 0},
        {"1", 0, 1},     {nullptr, 5, 0},  // sub-functional id 5 wants it asked for
        {"1", 5, 1},     {"0", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.option ? c.option : "-") << " " << c.sub_id);
        Options options;
        // With a null option the group stays absent, so the default applies: enabled, unless the
        // sub-functional id is 5.
        if (c.option) options.SetValue("FAN", "enable_fan_monitor", c.option);
        m_queries.m_sub_id = c.sub_id;
        // Declared before the control so that it outlives it; the control keeps a plain pointer
        // and does not own the table.
        Morvane::VornaFanConfig table;
        VornaFanCtrl vorna(nullptr, DEV_COMMON_FAN);
        vorna.SetConfig(&table);
        m_port.Take();
        vorna.Reload(&options);
        EXPECT_EQ(vorna.Params().GetInt(VornaFanCtrl::kIsEnabled), c.is_enabled);
        // 9000 is fan 1's figure; fan 2's field holds 8000.
        EXPECT_EQ(vorna.Params().GetUInt(VornaFanCtrl::kMaxRpm), 9000u);
        EXPECT_EQ(vorna.Params().GetInt(VornaFanCtrl::kNumOfFans), 2);
        // Only an enabled algorithm enters its state: the fans off.
        EXPECT_EQ(PwmWrites(m_port.Take()),
                  c.is_enabled ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
    }
    // The group's keys override, is_enabled and the fan data included.
    Options options;
    options.SetValue("FAN", "is_enabled", "0");
    // The board says 9000, so reading back 7 proves that the options are applied after the board's
    // fan data.
    options.SetValue("FAN", "max_rpm", "7");
    options.SetValue("FAN", "rpm_per_pwm", "12.5");
    Morvane::VornaFanConfig table;
    VornaFanCtrl vorna(nullptr, DEV_COMMON_FAN);
    vorna.SetConfig(&table);
    vorna.Reload(&options);
    EXPECT_EQ(vorna.Params().GetInt(VornaFanCtrl::kIsEnabled), 0);
    EXPECT_EQ(vorna.Params().GetUInt(VornaFanCtrl::kMaxRpm), 7u);
    EXPECT_EQ(vorna.Params().GetValue(VornaFanCtrl::kRpmPerPwm).AsDouble(), 12.5);
}

// Subcommands match in any case, as STATE, Stats and OFF show. The steps share one board, so later
// lines depend on earlier ones, such as the interval set to 0 that makes every later tick a step.
TEST_F(Fans, FanAlgoTranscript) {
    Start(6, 160);
    g_temp = 41.5f;
    m_port.Take();
    struct Step {
        const char* line;
        std::string out;
    } steps[] = {
        {"fan_algo", "Usage:\tparams|stats|board_temp|state|debug {level|off}\n"},
        {"fan_algo nothing", "Usage:\tparams|stats|board_temp|state|debug {level|off}\n"},
        {"fan_algo STATE", "Fan Ctrl Algo state is StartFanState\n"},
        {"fan_algo board_temp", "BoardTemperature is 41.500000\n"},
        {"fan_algo debug", "Usage:\tparams|stats|board_temp|state|debug {level|off}\n"},
        {"fan_algo debug loud", "Usage:\tparams|stats|board_temp|state|debug {level|off}\n"},
        {"fan_algo debug 5 6", "Usage:\tparams|stats|board_temp|state|debug {level|off}\n"},
        {"fan_algo pwm", ""},
        {"fan_algo pwm x7", ""},
        {"fan_algo pwm 7", ""},
        {"fan_algo Stats show last_pwm", "last_pwm = 7\n"},
        {"fan_algo params set collection_interval 0", "collection_interval = 0\n"},
        {"fan_algo debug 5", "Setting debug level\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(Run(step.line), step.out);
    }
    // The single write shows that "pwm" without a number and "pwm x7" changed nothing, although
    // neither printed the usage.
    EXPECT_EQ(PwmWrites(m_port.Take()), std::vector<uint32_t>{7});
    // Attached at level 5: the state change reaches the session, level 7 does not.
    Tick();
    EXPECT_EQ(m_transport->Take(),
              "FanCtrl::ChangeState OldState StartFanState NewState IdleFanState\n");
    Tick();
    Tick();
    // The old temperature is 20 because the start state recorded it before g_temp was raised. The
    // kick comes although last_pwm is 7: it goes by the kick flag, not by the last PWM.
    EXPECT_EQ(m_transport->Take(),
              "FanCtrl::ChangeState OldState IdleFanState NewState ActiveFanState\n"
              "FanCtrl::SetFanPWM 160 \n"
              "FanCtrl::CalculateAndSetPWM temp was 20.000000 latest_temp 41.500000 new_PWM 160\n");
    EXPECT_EQ(Run("fan_algo debug OFF"), "");
    // Still a step, though no longer traced: it replaces the kick's 160 with 11.5 / 15 x 80 =
    // 61.33, cut to the 61 that the statistics show below.
    Tick();
    EXPECT_EQ(m_transport->Take(), "");
    // The board's fan data replaced the defaults of max_rpm and num_of_fans.
    EXPECT_EQ(Run("fan_algo params show"),
              "is_enabled = 1\nmin_pwm = 0\nmax_pwm = 160\nmax_rpm = 9000\nmin_rpm = 0\n"
              "num_of_fans = 2\nmax_temp = 80.000000\ncollections = 0\ncollection_interval = 0\n"
              "temp_for0percent_rpm = 30.000000\ntemp_for50percent_rpm = 45.000000\n"
              "temp_for100percent_rpm = 60.000000\nrpm_per_pwm = 59.375000\n"
              "min_pwm_for_fan_rotation = 34\n");
    EXPECT_EQ(Run("fan_algo stats"),
              "last_temp = 41.500000\nlast_pwm = 61\ncollection_count = 0\n");
}

}  // namespace

namespace {

// Values beyond 32 bits from the options or the console hold at the range's end.
TEST_F(Fans, OutOfRangeParametersSaturate) {
    Start(6, 160);
    VornaFanCtrl* vorna = Vorna();
    // 160 x 1e308 is beyond even a double, and converting such a value to uint32_t is undefined in
    // C++, so the expected speed must be clamped before the conversion.
    vorna->Params().SetValue(VornaFanCtrl::kRpmPerPwm, ::Value(1e308));
    m_port.Write(kPwm.c_str(), 160);
    m_port.Script(kVornaDir + "fan-stat1", {0xFFFFFFFFu});
    Tick();
    EXPECT_FALSE(vorna->IsFanGood(0, 2));  // expects 4294967295 rpm
    vorna->Params().SetUInt(VornaFanCtrl::kMaxPwm, 0xFFFFFFFFu);
    m_port.Take();
    g_temp = 52.5f;
    vorna->CalculateAndSetPWM();  // the kick
    vorna->CalculateAndSetPWM();  // 75 % of 2^32 as a float
    // The kick writes max_pwm untouched. The next step works in float, where 4294967295 rounds to
    // 2^32, and three quarters of that is 3221225472, which still fits.
    EXPECT_EQ(PwmWrites(m_port.Take()), (std::vector<uint32_t>{0xFFFFFFFFu, 3221225472u}));
}

}  // namespace
