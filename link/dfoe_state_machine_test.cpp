/*
 * Runs the state machine on a manual clock and compares its callbacks, trace lines and console
 * text with whole expected values. The fixture hooks a recorder to three states joined by four
 * transitions. The recorder tags each call with the state that is current at that moment, so an
 * expected list shows the order of the calls and also when the current state changes. Inside the
 * tests, time moves only through Advance.
 */
#include "link/dfoe_state_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"

namespace Morvane::DFOE {
namespace {

using Testing::RecordingWritable;
using Testing::TestTimerManager;
using Testing::TraceCapture;

// Every callback as "state:kind:event".
class Recorder {
  public:
    void Hook(State* state) {
        const std::string name = state->GetName();
        m_names.push_back(name);
        state->SetEntryCallback(MakeCallback(this, &Recorder::Entry));
        state->SetEventCallback(MakeCallback(this, &Recorder::Event));
        state->SetExitCallback(MakeCallback(this, &Recorder::Exit));
        state->SetActivityCallback(MakeCallback(this, &Recorder::Activity));
    }
    void Entry(uint32_t e) { Log("entry", e); }
    void Event(uint32_t e) { Log("event", e); }
    void Exit(uint32_t e) { Log("exit", e); }
    void Activity(uint32_t e) { Log("activity", e); }
    void Log(const char* kind, uint32_t e) {
        // The name is read from the machine at the time of the call, not from the hooked state. A
        // move from a to b on event 1 logs a:exit:1 and then b:entry:1, so the current state
        // changes between the two.
        m_log.push_back(std::string(m_machine->CurrentName()) + ":" + kind + ":" +
                        (e == kNoEvent ? std::string("none") : std::to_string(e)));
    }
    // Moving a vector into the result leaves the member empty, so each Take also starts a fresh
    // log.
    std::vector<std::string> Take() { return std::move(m_log); }

    StateMachine* m_machine = nullptr;
    std::vector<std::string> m_names;
    std::vector<std::string> m_log;
};

class DfoeStateMachineTest : public ::testing::Test {
  protected:
    // The state a is added first and so becomes the start state. No transition leads into c, so
    // the tests never enter it.
    void SetUp() override {
        SetClock(&m_clock);
        m_clock.AdvanceMs(1000);
        m_machine.SetManager(&m_timers);
        m_recorder.m_machine = &m_machine;
        for (const char* name : {"a", "b", "c"}) m_recorder.Hook(m_machine.AddState(name));
        m_machine.GetOrAddState("a")->SetActivityInterval(100);
        m_machine.GetOrAddState("b")->SetActivityInterval(50);
        ASSERT_TRUE(m_machine.AddTransition("a", "b", 1));
        ASSERT_TRUE(m_machine.AddTransition("b", "b", 2));
        ASSERT_TRUE(m_machine.AddTransition("b", "a", 3));
        ASSERT_TRUE(m_machine.AddTransition("c", "a", 0));
    }
    // SetUp gave the tick code the address of a member, so the default must be back before the
    // fixture is destroyed.
    void TearDown() override { ResetTickDefaults(); }
    // Runs the timers after each single millisecond, so a timer fires at its own due time and not
    // late at the end of the span. With a's interval of 100, Advance(1000) gives ten activity
    // calls.
    void Advance(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            m_clock.AdvanceMs(1);
            m_timers.RunExpired();
        }
    }
    // Console({}) gives argc 0, and data() of an empty vector may be null, so the machine has to
    // check the count before it reads a word.
    std::string Console(std::vector<const char*> words) {
        RecordingWritable out;
        m_machine.HandleCommand(&out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    // Members are destroyed in reverse order, so the machine goes before the timer manager it runs
    // under, and that before the clock.
    ManualClock m_clock;
    TestTimerManager m_timers;
    StateMachine m_machine{"test fsm"};
    Recorder m_recorder;
};

TEST_F(DfoeStateMachineTest, StartPauseResumeStopAndRestart) {
    EXPECT_FALSE(m_machine.Pause());
    EXPECT_FALSE(m_machine.Stop());
    m_machine.PostEvent(1);  // idle: nothing
    EXPECT_TRUE(m_recorder.Take().empty());

    ASSERT_TRUE(m_machine.Start(7));
    EXPECT_EQ(m_recorder.Take(), std::vector<std::string>{"a:entry:7"});
    // Running: a second start posts nothing.
    EXPECT_FALSE(m_machine.Start(8));
    EXPECT_TRUE(m_recorder.Take().empty());

    ASSERT_TRUE(m_machine.Pause());
    EXPECT_FALSE(m_machine.Pause());
    m_machine.PostEvent(1);  // paused: nothing
    Advance(300);            // and no activity
    EXPECT_TRUE(m_recorder.Take().empty());
    // Resuming is an event, not an entry, and the activity runs again.
    ASSERT_TRUE(m_machine.Start(9));
    // The period starts anew at the resume: the 300 ms spent paused leave no activity owed, so 100
    // ms bring just one.
    Advance(100);
    EXPECT_EQ(m_recorder.Take(), (std::vector<std::string>{"a:event:9", "a:activity:none"}));

    ASSERT_TRUE(m_machine.Stop());
    EXPECT_TRUE(m_machine.IsIdle());
    Advance(300);
    EXPECT_TRUE(m_recorder.Take().empty());  // no exit on stop, no activity after
    // Stop forgets the current state, so this start is an entry again, where the one after the
    // pause was an event.
    ASSERT_TRUE(m_machine.Start(4));
    EXPECT_EQ(m_recorder.Take(), std::vector<std::string>{"a:entry:4"});
}

TEST_F(DfoeStateMachineTest, EventsTransitionsAndSelfTransitions) {
    ASSERT_TRUE(m_machine.Start(kNoEvent));
    m_recorder.Take();
    // No transition from a on 5: the state still hears it.
    m_machine.PostEvent(5);
    EXPECT_EQ(m_recorder.Take(), std::vector<std::string>{"a:event:5"});
    EXPECT_STREQ(m_machine.CurrentName(), "a");

    // The old state hears the event first, then exits, and then the target is entered, all three
    // with the same event number.
    m_machine.PostEvent(1);
    EXPECT_EQ(m_recorder.Take(), (std::vector<std::string>{"a:event:1", "a:exit:1", "b:entry:1"}));
    // A self-transition runs exit and entry and restarts the activity timer.
    Advance(30);
    m_recorder.Take();
    m_machine.PostEvent(2);
    EXPECT_EQ(m_recorder.Take(), (std::vector<std::string>{"b:event:2", "b:exit:2", "b:entry:2"}));
    Advance(50);
    EXPECT_EQ(m_recorder.Take(), std::vector<std::string>{"b:activity:none"});

    // A second transition for the same pair is refused, the first kept.
    EXPECT_FALSE(m_machine.AddTransition("b", "c", 3));
    // Leads to a, not c, because the refused call left the first target in place.
    m_machine.PostEvent(3);
    EXPECT_STREQ(m_machine.CurrentName(), "a");
}

TEST_F(DfoeStateMachineTest, ActivityRunsOnItsPeriodOnlyWithAManager) {
    ASSERT_TRUE(m_machine.Start(kNoEvent));
    m_recorder.Take();
    Advance(1000);
    EXPECT_EQ(m_recorder.Take().size(), 10u);

    // Without a timer manager the activity never fires.
    StateMachine other("no manager");
    Recorder recorder;
    recorder.m_machine = &other;
    recorder.Hook(other.AddState("x"));
    other.GetOrAddState("x")->SetActivityInterval(10);
    ASSERT_TRUE(other.Start(0));
    Advance(100);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"x:entry:0"});

    // A state whose interval was never set has no activity.
    StateMachine third("no interval");
    Recorder r3;
    r3.m_machine = &third;
    // This machine has timers, but y keeps the initial interval 0xFFFFFFFF, which is above
    // kMaxActivityMs. The fixture's machine still runs on the same timers and logs to m_recorder,
    // so r3 sees y alone.
    third.SetManager(&m_timers);
    r3.Hook(third.AddState("y"));
    ASSERT_TRUE(third.Start(0));
    Advance(100);
    EXPECT_EQ(r3.Take(), std::vector<std::string>{"y:entry:0"});
}

TEST_F(DfoeStateMachineTest, StartWithoutStartStateFailsWithTheProcessLogLine) {
    TraceCapture trace;
    StateMachine empty("empty");
    EXPECT_FALSE(empty.Start(0));
    EXPECT_EQ(trace.texts(2),
              std::vector<std::string>{"DFOE:FSM -- Failed to start, start state not set!\n"});
    // The first state added becomes the start state; SetStartState moves it.
    ASSERT_NE(empty.AddState("z"), nullptr);
    EXPECT_EQ(empty.AddState("z"), nullptr);
    // No state y was added before: SetStartState creates a missing state and returns true.
    ASSERT_TRUE(empty.SetStartState("y"));
    ASSERT_TRUE(empty.Start(0));
    EXPECT_STREQ(empty.CurrentName(), "y");
    // Clearing a running machine leaves it idle and without a start state, so the next Start fails
    // as the first one did.
    empty.Clear();
    EXPECT_TRUE(empty.IsIdle());
    EXPECT_FALSE(empty.Start(0));
}

TEST_F(DfoeStateMachineTest, TraceLinesWholeAtTheirLevels) {
    RecordingWritable trace;
    m_machine.Trace().AddMember(8, &trace);
    m_machine.Start(7);
    m_machine.PostEvent(1);
    m_machine.Pause();
    // A resume reaches the current state as OnEvent. The trace prints kNoEvent as the plain number
    // 4294967295, where the recorder writes none.
    m_machine.Start(kNoEvent);
    m_machine.Stop();
    EXPECT_EQ(trace.Take(),
              "DFOE:FSM -- Started, start state \"a\"\n"
              "DFOE:FSM -- \"a\" Entry, event=7\n"
              "DFOE:FSM -- \"a\", Start activity timer\n"
              "DFOE:FSM -- \"a\" OnEvent, event=1\n"
              "DFOE:FSM -- State transition, \"a\"-->\"b\"\n"
              "DFOE:FSM -- \"a\" Exit, event=1\n"
              "DFOE:FSM -- \"a\", Stop activity timer\n"
              "DFOE:FSM -- \"b\" Entry, event=1\n"
              "DFOE:FSM -- \"b\", Start activity timer\n"
              "DFOE:FSM -- \"b\", Stop activity timer\n"
              "DFOE:FSM -- Paused, current state \"b\"\n"
              "DFOE:FSM -- Resumed from pause, current_state \"b\"\n"
              "DFOE:FSM -- \"b\" OnEvent, event=4294967295\n"
              "DFOE:FSM -- \"b\", Start activity timer\n"
              "DFOE:FSM -- \"b\", Stop activity timer\n"
              "DFOE:FSM -- Stopped, current state \"b\"\n");
    // Adding the same writable again replaces its level 8 with 6 and does not enter it twice, so
    // the transition line comes once and the start line not at all.
    m_machine.Trace().AddMember(6, &trace);
    m_machine.Start(0);
    m_machine.PostEvent(1);
    // Level 6 lets the transitions through, not the level-7 start.
    EXPECT_EQ(trace.Take(), "DFOE:FSM -- State transition, \"a\"-->\"b\"\n");
}

TEST_F(DfoeStateMachineTest, ConsoleTranscripts) {
    const std::string usage = "Usage: start|pause|stop|restart|dump|event <event_number>\n";
    EXPECT_EQ(Console({}), usage);
    EXPECT_EQ(Console({"event"}), usage);
    EXPECT_EQ(Console({"Dump"}), usage);
    // An idle machine has no current_state line; the later status and dump texts do.
    EXPECT_EQ(Console({"status"}), "start_state = \"a\"\nstate machine is stopped\n");
    EXPECT_EQ(Console({"start"}), "");
    EXPECT_EQ(Console({"event", "1"}), "");
    EXPECT_EQ(Console({"dump"}),
              "start_state = \"a\"\n"
              "current_state = \"b\"\n"
              "state machine is running\n"
              "States:\n"
              "   a                   \n"
              "   b                   \n"
              "   c                   \n"
              "Transition table:\n"
              "   a                      1   b                   \n"
              "   b                      2   b                   \n"
              "   b                      3   a                   \n"
              "   c                      0   a                   \n");
    EXPECT_EQ(Console({"pause"}), "");
    // A paused machine takes no event from the console.
    EXPECT_EQ(Console({"event", "3"}), "");
    EXPECT_EQ(Console({"status"}),
              "start_state = \"a\"\ncurrent_state = \"b\"\nstate machine is paused\n");
    m_recorder.Take();
    // Restart works from the pause too. It goes straight to the start state with kNoEvent, and b,
    // current until then, gets no exit.
    EXPECT_EQ(Console({"restart"}), "");
    EXPECT_EQ(m_recorder.Take(), std::vector<std::string>{"a:entry:none"});
    EXPECT_EQ(Console({"stop"}), "");
    EXPECT_TRUE(m_machine.IsIdle());
}

}  // namespace
}  // namespace Morvane::DFOE
