/*
 * Exercises the start-up sequence one phase at a time: reading the command line, looking up what a
 * refused role leads to, starting the TRANSEC controllers and arming the reboot timer. The first
 * two are plain tables run through one function. The controller tests replace the real controllers
 * with scripted fakes, which log their calls through the global g_script, so the order of
 * initialisation, known-answer tests and deletion can be compared as a list. The timer test puts a
 * manual clock and a recording stack manager in place, so three hours pass without waiting.
 */
#include "stack/startup/talvor_entry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "crypto/transec_ctrl.h"
#include "crypto/transec_ctrl_fake.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace {

using Morvane::CommandLine;
using Morvane::CommandLineAction;

struct Parsed {
    CommandLineAction action;
    CommandLine line;
};

// Puts the program name in front, since the reading starts with the word after it. The loop must
// take each word by reference: argv keeps the c_str() pointers, and those of a loop copy would
// dangle. The words need to live only until the return, because the path ends up in the char array
// of CommandLine.
Parsed Parse(std::vector<std::string> words) {
    std::vector<const char*> argv{"talvor"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    Parsed p;
    p.action = Morvane::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &p.line);
    return p;
}

TEST(ParseCommandLine, WordsAreReadInOrderWithoutRegardToCase) {
    // One slash and 126 letters make 127 characters, which with the terminating null fill
    // m_config_path exactly. The row that appends "b" has 128 and must give kUsage.
    const std::string path127 = "/" + std::string(126, 'a');
    struct Case {
        std::vector<std::string> words;
        CommandLineAction action;
        bool debug, recovery, realtime;
        std::string path;
    };
    const std::string kMain = "/etc/morvane/talvor/talvor.opt";
    // Order decides several rows: of two "-cfg" the later path wins, and "--version" counts only
    // if no bad word precedes it, so "--VERSION junk" is kVersion while "junk --version" is
    // kUsage.
    const Case cases[] = {
        {{}, CommandLineAction::kRun, false, false, false, kMain},
        {{"DEBUG", "Recovery", "realTime"}, CommandLineAction::kRun, true, true, true, kMain},
        {{"-CFG", "/x.opt", "debug"}, CommandLineAction::kRun, true, false, false, "/x.opt"},
        {{"debug", "-cfg", "/a", "-cfg", "/b"}, CommandLineAction::kRun, true, false, false, "/b"},
        // The path is taken as it is, whatever it looks like.
        {{"-cfg", "debug"}, CommandLineAction::kRun, false, false, false, "debug"},
        {{"-cfg", path127}, CommandLineAction::kRun, false, false, false, path127},
        {{"-cfg", path127 + "b"}, CommandLineAction::kUsage, false, false, false, ""},
        {{"debug", "-cfg"}, CommandLineAction::kUsage, true, false, false, ""},
        {{"--help"}, CommandLineAction::kUsage, false, false, false, ""},
        {{"debugx"}, CommandLineAction::kUsage, false, false, false, ""},
        {{"--VERSION", "junk"}, CommandLineAction::kVersion, false, false, false, ""},
        {{"junk", "--version"}, CommandLineAction::kUsage, false, false, false, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& w : c.words) name += w + " ";
        Parsed p = Parse(c.words);
        EXPECT_EQ(p.action, c.action) << name;
        // The flag and path columns are compared for kRun only; in the other rows they have no
        // effect.
        if (p.action != CommandLineAction::kRun) continue;
        EXPECT_EQ(p.line.m_debug, c.debug) << name;
        EXPECT_EQ(p.line.m_recovery, c.recovery) << name;
        EXPECT_EQ(p.line.m_realtime, c.realtime) << name;
        EXPECT_EQ(std::string(p.line.m_config_path), c.path) << name;
    }
}

}  // namespace

namespace {

using Morvane::TransecStart;
using Morvane::Testing::TraceCapture;

TEST(RoleFailure, EachRefusedRoleHasItsTraceAndRecoveryReason) {
    struct Case {
        int result;
        const char* trace;
        const char* reason;
    };
    // Both texts are compared character for character, including the newline that ends the reasons
    // for 2 and 3 but not those for 0 and 1.
    const Case cases[] = {
        {0, "talvor Warning: Unknown Modem Type.\n", "fail to create modem"},
        {1, "Invaild Modem Type\n", "Invalid Modem Type"},
        {2, "Fail to create satck\n", "fail to create stack\n"},
        {3, "fail to creat modem\n", "failed to create modem\n"},
    };
    for (const Case& c : cases) {
        const Morvane::RoleFailure* failure = Morvane::RoleFailureOf(c.result);
        // Stops the test here on null, as the next lines read through the pointer.
        ASSERT_NE(failure, nullptr) << c.result;
        EXPECT_STREQ(failure->m_trace, c.trace);
        EXPECT_STREQ(failure->m_reason, c.reason);
    }
    // 4 is a role that runs; nothing else is a result.
    EXPECT_EQ(Morvane::RoleFailureOf(4), nullptr);
    EXPECT_EQ(Morvane::RoleFailureOf(-1), nullptr);
    EXPECT_EQ(Morvane::RoleFailureOf(5), nullptr);
}

// Controllers whose known-answer tests fail as often as the test says.
struct Script {
    bool make_tx = true;
    // An index that is not listed reads as false, so no receive controller is made for it.
    std::map<int, bool> make_rx;  // by index
    // Runs still to fail, by controller name; a name that is not listed starts at 0 and passes at
    // once.
    std::map<std::string, int> failing_runs;
    std::vector<std::string> events;
    int pauses = 0;
};
// The factories are plain functions and the pause a lambda without captures, so neither can carry
// the fixture along; they reach its script through this pointer. It is valid only between SetUp
// and TearDown.
Script* g_script = nullptr;

// Base is the transmit or the receive recorder, so one scripted body serves both kinds of
// controller.
template <class Base>
class FakeCtrl : public Base {
  public:
    explicit FakeCtrl(std::string name) : m_name(std::move(name)) {}
    ~FakeCtrl() override { g_script->events.push_back("delete " + m_name); }
    bool Init() override {
        g_script->events.push_back("init " + m_name);
        return true;
    }
    bool RunKat(std::string* error) override {
        g_script->events.push_back("kat " + m_name);
        // A reference, so that the countdown lasts from one run to the next. With 1 the first run
        // fails and leaves 0, and the second passes.
        int& failing = g_script->failing_runs[m_name];
        if (failing == 0) return true;
        --failing;
        *error = m_name + " kat broken";
        return false;
    }
    const char* ErrorText() const override { return ""; }
    std::string m_name;
};

Morvane::TransecCtrlTx* MakeTx() {
    return g_script->make_tx ? new FakeCtrl<Morvane::Testing::RecordingTransecTx>("tx") : nullptr;
}
Morvane::TransecCtrlRx* MakeRx(int index) {
    if (!g_script->make_rx[index]) return nullptr;
    return new FakeCtrl<Morvane::Testing::RecordingTransecRx>("rx" + std::to_string(index));
}

class TransecStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_script = &m_script;
        // Counts the pause instead of waiting the real second.
        Morvane::SetFirmwareKatPauseForTest([] { ++g_script->pauses; });
    }
    void TearDown() override {
        // Must come before g_script is cleared, because the fakes' destructors write to it.
        // Clearing the factories afterwards keeps them from reaching the next test.
        m_controllers.Delete();
        Morvane::SetTransecFactories(nullptr, nullptr);
        Morvane::SetFirmwareKatPauseForTest(nullptr);
        g_script = nullptr;
    }
    Script m_script;
    Options m_options;
    Morvane::TransecControllers m_controllers;
};

TEST_F(TransecStartTest, BoardWithoutControllerFactoriesStopsAtTheTransmitController) {
    TraceCapture trace;
    EXPECT_EQ(Morvane::StartTransecControllers(m_options, &m_controllers),
              TransecStart::kCreateFailed);
    EXPECT_EQ(trace.tagged(), "[1]failed to create transec_ctrl_tx\n");
    EXPECT_EQ(m_controllers.m_tx, nullptr);
    EXPECT_EQ(m_controllers.m_rx1, nullptr);
}

TEST_F(TransecStartTest, EachMissingControllerStopsWithItsText) {
    struct Case {
        const char* name;
        bool tx, rx1, rx2, demod2;
        const char* text;
    };
    const Case cases[] = {
        {"receive 1", true, false, true, true, "[1]failed to create transec_ctrl_rx1\n"},
        {"receive 2", true, true, false, true, "[1]failed to create transec_ctrl_rx2\n"},
    };
    Morvane::SetTransecFactories(&MakeTx, &MakeRx);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigns to the same object, so g_script stays valid while events and counts start
        // afresh.
        m_script = Script();
        m_script.make_tx = c.tx;
        m_script.make_rx = {{1, c.rx1}, {2, c.rx2}};
        Options options;
        if (c.demod2) options.SetValue("MODEM_PARAMETERS", "is_demod2_active", "1");
        TraceCapture trace;
        EXPECT_EQ(Morvane::StartTransecControllers(options, &m_controllers),
                  TransecStart::kCreateFailed);
        EXPECT_EQ(trace.tagged(), c.text);
        // Nothing is initialised or tested before all exist.
        EXPECT_TRUE(m_script.events.empty());
        // Controllers made before the failure stay in m_controllers, the transmit one in both
        // rows, so each round frees them before the next fills it.
        m_controllers.Delete();
    }
}

TEST_F(TransecStartTest, KnownAnswerTestsRunAgainOnceAfterAPauseWhenOneFails) {
    struct Case {
        const char* name;
        bool demod2;
        std::map<std::string, int> failing_runs;
        TransecStart verdict;
        int pauses;
        std::vector<std::string> lines;  // "[level]text" traced after the tests, -1 unlevelled
    };
    // A failure in the first run leaves no trace line. In "still failing" tx goes from 2 to 0 and
    // rx2 from 5 to 3, so both fail twice, yet each error text is expected once.
    const Case cases[] = {
        {"all pass", false, {}, TransecStart::kReady, 0, {"[-1]Firmware KAT passed\n"}},
        {"one failure", true, {{"rx2", 1}}, TransecStart::kReady, 1, {"[-1]Firmware KAT passed\n"}},
        {"still failing",
         true,
         {{"tx", 2}, {"rx2", 5}},
         TransecStart::kKatFailed,
         1,
         {"[0]tx kat broken\n", "[0]rx2 kat broken\n", "[-1]Firmware KAT failed\n"}},
    };
    Morvane::SetTransecFactories(&MakeTx, &MakeRx);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_script = Script();
        m_script.make_rx = {{1, true}, {2, true}};
        m_script.failing_runs = c.failing_runs;
        Options options;
        if (c.demod2) options.SetValue("MODEM_PARAMETERS", "is_demod2_active", "1");
        TraceCapture trace;
        EXPECT_EQ(Morvane::StartTransecControllers(options, &m_controllers), c.verdict);
        EXPECT_EQ(m_script.pauses, c.pauses);
        std::vector<std::string> controllers = {"tx", "rx1"};
        if (c.demod2) controllers.push_back("rx2");
        std::vector<std::string> expected;
        for (const std::string& name : controllers) expected.push_back("init " + name);
        // One run more than there were pauses. Each run covers every controller even after a
        // failure: with tx and rx2 failing, rx1 is still tested in both runs.
        for (int run = 0; run <= c.pauses; ++run)
            for (const std::string& name : controllers) expected.push_back("kat " + name);
        EXPECT_EQ(m_script.events, expected);
        std::string lines;
        for (const std::string& line : c.lines) lines += line;
        EXPECT_EQ(trace.tagged(), lines);
        // The factory could make receive 2 in every row; only the option decides whether it
        // exists.
        EXPECT_EQ(m_controllers.m_rx2 != nullptr, c.demod2);

        // Leaves only the deletions in the log, so their order is checked by itself.
        m_script.events.clear();
        m_controllers.Delete();
        expected.clear();
        if (c.demod2) expected.push_back("delete rx2");
        expected.push_back("delete rx1");
        expected.push_back("delete tx");
        EXPECT_EQ(m_script.events, expected);
    }
}

}  // namespace

namespace {

// Stands in for the stack manager and notes the force flag of each reset request instead of
// carrying it out.
class RebootRecorder : public Morvane::TalvorStackMgr {
  public:
    void OSLevelReset(bool force) override { m_resets.push_back(force); }
    std::vector<bool> m_resets;
};

class InvalidConfigTimerTest : public ::testing::Test {
  protected:
    void SetUp() override { Morvane::SetClock(&m_clock); }
    // The clock handed over in SetUp is a member and dies with the fixture, so it must not stay
    // installed.
    void TearDown() override { Morvane::ResetTickDefaults(); }
    Morvane::ManualClock m_clock;
};

TEST_F(InvalidConfigTimerTest, ABootRoleAllowedOnlyForAWhileRebootsAfterThreeHours) {
    RebootRecorder stack;
    Options refused;
    // Null is expected both without the option and, further down, without a stack manager; after
    // this first call nothing may be scheduled either.
    EXPECT_EQ(Morvane::ArmInvalidConfigTimer(refused, 8, &stack), nullptr);
    EXPECT_EQ(stack.TimeToNext(), Morvane::Timer::kNoTimer);

    Options allowed;
    allowed.SetValue("cause_problems", "allow_invalid_config", "");
    EXPECT_EQ(Morvane::ArmInvalidConfigTimer(allowed, 8, nullptr), nullptr);
    TraceCapture trace;
    Morvane::Timer::FireAndForgetTimer* timer = Morvane::ArmInvalidConfigTimer(allowed, 8, &stack);
    ASSERT_NE(timer, nullptr);
    EXPECT_STREQ(timer->GetName(), "InvalidOperatingModeTimer");
    EXPECT_TRUE(stack.IsScheduled(timer));
    EXPECT_EQ(stack.TimeToNext(), 10800000u);

    // At 10799999 ms the timer must still wait; the one millisecond added next makes it due.
    // Moving the clock is followed by RunExpired, which gives due timers their turn.
    m_clock.AdvanceMs(10800000 - 1);
    stack.RunExpired();
    EXPECT_TRUE(stack.m_resets.empty());
    m_clock.AdvanceMs(1);
    stack.RunExpired();
    // Exactly one reset, asked for with force off.
    EXPECT_EQ(stack.m_resets, std::vector<bool>{false});
    EXPECT_EQ(
        Morvane::Testing::CountOf(
            trace.text(), "Talvor: Resetting modem because of invalid modem type for hardware\n"),
        1u)
        << trace.text();
    // It went with its firing.
    EXPECT_EQ(stack.TimeToNext(), Morvane::Timer::kNoTimer);
}

}  // namespace
