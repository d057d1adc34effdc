#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/program_name.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/options/heartbeat.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "stack/manager/boot_stack_mgr.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Testing::Slurp;
using Testing::TempSysRoot;
using Testing::TraceCapture;
using Testing::TraceLine;

// Tue Nov 14 22:13:20 2023 UTC, a quarter second in: a slew keeps the
// fraction, a step to a whole second drops it.
constexpr int64_t kNow = 1700000000;
constexpr int64_t kNowUs = 250000;
// The manual clock slews at most a day either way; beyond, it says EINVAL.
constexpr int64_t kSlewRange = 86400;

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

// ctime's text of the times the tests use, in UTC.
const char kNowText[] = "Tue Nov 14 22:13:20 2023\n";

// Waits for the detached copies of the state file to end; false after five
// seconds.
bool CopiesEnded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (TalvorStackMgr::StatusFileIO::CopiesRunning() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A boot stack on a simulated root whose clock is the manual clock, in UTC,
// with its heartbeat file open in the working folder and its root timer armed.
class TimeKeepingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* tz = getenv("TZ")) m_old_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        fs::create_directories(m_root.Dir() + "/var/run/morvane");
        fs::create_directories(m_root.Dir() + "/etc/morvane/talvor");
        fs::create_directories(m_root.Dir() + "/work");
        m_old_cwd = fs::current_path();
        fs::current_path(m_root.Dir() + "/work");
        SetProgramName("talvor");
        ResetTickDefaults();
        SetClock(&m_clock);
        m_clock.SetTime(kNow, kNowUs);
        m_clock.m_max_slew_us = kSlewRange * 1000000;
        TalvorStackMgr::ResetLastSavedTime();
        // A copy still running would make a save a no-op.
        ASSERT_TRUE(CopiesEnded());

        m_stack = std::make_unique<BootTalvorStackMgr>();
        m_stack->m_heartbeat->Enable();
        ASSERT_TRUE(m_stack->m_heartbeat->Reload(nullptr));
        m_stack->OnNextChanged();
        ASSERT_EQ(m_stack->m_heartbeat->Events(), 0);
        ASSERT_TRUE(RootDueWithTheQueue());
    }
    void TearDown() override {
        m_stack.reset();
        SetClock(nullptr);
        ResetTickDefaults();
        SetProgramName(nullptr);
        fs::current_path(m_old_cwd);
        TalvorStackMgr::ResetLastSavedTime();
        if (m_old_tz) {
            setenv("TZ", m_old_tz->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // The clock as microseconds since 1970.
    int64_t ClockUs() const { return m_clock.m_us; }
    // Whether the root timer is due when the manager's earliest timer is, on
    // the clock as it now stands (it runs on the wall clock).
    bool RootDueWithTheQueue() {
        const RootTimer* root = m_stack->m_root_timer;
        if (root == nullptr || !root->m_scheduled) return false;
        const int64_t due_ms = static_cast<int64_t>(root->m_expiry_sec) * 1000 +
                               static_cast<int64_t>(root->m_expiry_usec) / 1000;
        const int64_t expected_ms = ClockUs() / 1000 + m_stack->TimeToNext();
        return due_ms >= expected_ms - 1 && due_ms <= expected_ms + 1;
    }
    bool BeatAsked() const {
        return (m_stack->m_heartbeat->Events() & FileDescriptorHandler::kEventWrite) != 0;
    }

    TempSysRoot m_root;
    ManualClock m_clock;
    fs::path m_old_cwd;
    std::optional<std::string> m_old_tz;
    std::unique_ptr<TalvorStackMgr> m_stack;
};

std::string AdjustedLine(int64_t from, const char* from_text, int64_t to, const char* to_text) {
    return "System clock adjusted from " + std::to_string(from) + ": " + from_text + " to \n " +
           std::to_string(to) + ": " + to_text + "\n";
}

// ---- SetTimeFromTimestamp: option x offset x slew result ----

enum class Slew { kOk, kEinval, kEio };
enum class Outcome { kUntouched, kSlewed, kStepped, kRefused };

struct Offset {
    const char* name;
    int64_t seconds;
    const char* text;  // ctime of kNow + seconds
};
const Offset kSmall{"small", 20, "Tue Nov 14 22:13:40 2023\n"};
const Offset kAhead2h{"+2h", 2 * kHour, "Wed Nov 15 00:13:20 2023\n"};
const Offset kBehind2h{"-2h", -2 * kHour, "Tue Nov 14 20:13:20 2023\n"};
const Offset kTooFar{"+3d", 3 * kDay, "Fri Nov 17 22:13:20 2023\n"};

struct TimeCase {
    uint32_t option;
    Offset offset;
    Slew slew;
    Outcome outcome;
    bool backwards;  // "System Time Moves Backwards" before the step
};

std::ostream& operator<<(std::ostream& os, const TimeCase& c) {
    const char* slews[] = {"ok", "EINVAL", "EIO"};
    return os << "option " << c.option << " " << c.offset.name << " slew "
              << slews[static_cast<int>(c.slew)];
}

std::vector<TimeCase> TimeCases() {
    std::vector<TimeCase> cases;
    const Offset offsets[] = {kSmall, kAhead2h, kBehind2h, kTooFar};
    for (const Offset& offset : offsets) {
        for (Slew slew : {Slew::kOk, Slew::kEinval, Slew::kEio}) {
            // Disabled: nothing at all, whatever the clock would say.
            cases.push_back({0, offset, slew, Outcome::kUntouched, false});
            // Immediately: never slews, so the slew's result plays no part.
            cases.push_back({1, offset, slew, Outcome::kStepped, offset.seconds < -kHour});
        }
    }
    // Gradually, and any other value like it.
    for (uint32_t option : {2u, 7u}) {
        const TimeCase gradual[] = {
            {option, kSmall, Slew::kOk, Outcome::kSlewed, false},
            {option, kSmall, Slew::kEinval, Outcome::kStepped, false},
            {option, kSmall, Slew::kEio, Outcome::kRefused, false},
            {option, kAhead2h, Slew::kOk, Outcome::kSlewed, false},
            {option, kAhead2h, Slew::kEinval, Outcome::kStepped, false},
            {option, kAhead2h, Slew::kEio, Outcome::kRefused, false},
            // Slewed back two hours: no warning, that is only for a step.
            {option, kBehind2h, Slew::kOk, Outcome::kSlewed, false},
            {option, kBehind2h, Slew::kEinval, Outcome::kStepped, true},
            {option, kBehind2h, Slew::kEio, Outcome::kRefused, false},
            // The clock itself refuses the slew with EINVAL.
            {option, kTooFar, Slew::kOk, Outcome::kStepped, false},
            {option, kTooFar, Slew::kEinval, Outcome::kStepped, false},
            {option, kTooFar, Slew::kEio, Outcome::kRefused, false},
        };
        cases.insert(cases.end(), std::begin(gradual), std::end(gradual));
    }
    return cases;
}

class TimeTableTest : public TimeKeepingTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeTableTest, TheOptionAndTheSlewDecideHowTheClockMovesWhatIsLoggedAndSaved) {
    const TimeCase& c = GetParam();
    m_stack->m_time_service_option = c.option;
    if (c.slew == Slew::kEinval) m_clock.FailNextSlew(EINVAL);
    if (c.slew == Slew::kEio) m_clock.FailNextSlew(EIO);
    const int64_t received = kNow + c.offset.seconds;
    const int64_t before_us = ClockUs();

    TraceCapture trace;
    const bool accepted = m_stack->SetTimeFromTimestamp(received, kNow);

    EXPECT_EQ(accepted, c.outcome != Outcome::kRefused);
    switch (c.outcome) {
        case Outcome::kUntouched:
        case Outcome::kRefused:
            EXPECT_EQ(ClockUs(), before_us);
            break;
        case Outcome::kSlewed:
            EXPECT_EQ(ClockUs(), received * 1000000 + kNowUs);
            break;
        case Outcome::kStepped:
            EXPECT_EQ(ClockUs(), received * 1000000);
            break;
    }
    // Kept even when the clock then refuses it; not when the service is off.
    EXPECT_EQ(m_stack->m_last_timestamp, c.outcome == Outcome::kUntouched ? 0 : received);

    std::vector<TraceLine> expected;
    if (c.backwards) {
        expected.push_back({-1, "System Time Moves Backwards from " + std::to_string(kNow) +
                                    " to " + std::to_string(received) + "!!!\n"});
    }
    const bool moved = c.outcome == Outcome::kSlewed || c.outcome == Outcome::kStepped;
    if (moved && (c.offset.seconds > kHour || c.offset.seconds < -kHour))
        expected.push_back({0, AdjustedLine(kNow, kNowText, received, c.offset.text)});
    EXPECT_EQ(trace.lines(), expected);

    // Only a step beats at once; the root timer is due with the queue on the
    // stepped clock (a real slew moves the clock too slowly to matter).
    EXPECT_EQ(BeatAsked(), c.outcome == Outcome::kStepped);
    if (c.outcome != Outcome::kSlewed) {
        EXPECT_TRUE(RootDueWithTheQueue());
    }

    // The first accepted time is always saved.
    EXPECT_EQ(TalvorStackMgr::LastSavedTime(), moved ? received : -1);
    EXPECT_EQ(m_stack->m_status_file_writer != nullptr, moved);
}

INSTANTIATE_TEST_SUITE_P(OptionOffsetSlew, TimeTableTest, ::testing::ValuesIn(TimeCases()));

// ---- SetTimeFromTimestamp: bounds, failures, the daily save ----

TEST_F(TimeKeepingTest, OnlyTimesUpTo0x7FFFFFFEAreTakenUnlessTheServiceIsOff) {
    m_stack->m_time_service_option = 1;
    for (int64_t refused : {int64_t{0x7FFFFFFF}, int64_t{0x80000000}, int64_t{-1}}) {
        EXPECT_FALSE(m_stack->SetTimeFromTimestamp(refused, kNow)) << refused;
        EXPECT_EQ(m_stack->m_last_timestamp, 0);
        EXPECT_EQ(ClockUs(), kNow * 1000000 + kNowUs);
    }
    EXPECT_EQ(TalvorStackMgr::LastSavedTime(), -1);

    EXPECT_TRUE(m_stack->SetTimeFromTimestamp(0x7FFFFFFE, kNow));
    EXPECT_EQ(ClockUs(), int64_t{0x7FFFFFFE} * 1000000);

    m_stack->m_time_service_option = 0;
    EXPECT_TRUE(m_stack->SetTimeFromTimestamp(0x7FFFFFFF, kNow));
    EXPECT_EQ(m_stack->m_last_timestamp, 0x7FFFFFFE);
}

TEST_F(TimeKeepingTest, AFailedStepIsLoggedAndRefusedWithoutBeatOrSave) {
    struct Case {
        uint32_t option;
        int64_t offset;
        bool slew_einval;
    };
    // Immediately, and gradually after the clock refused the slew.
    for (const Case& c : {Case{1, 30, false}, Case{2, 3 * kDay, false}, Case{7, 30, true}}) {
        SCOPED_TRACE(c.option);
        m_stack->m_time_service_option = c.option;
        if (c.slew_einval) m_clock.FailNextSlew(EINVAL);
        m_clock.FailNextChange(EPERM);
        TraceCapture trace;
        EXPECT_FALSE(m_stack->SetTimeFromTimestamp(kNow + c.offset, kNow));
        EXPECT_EQ(trace.lines(),
                  (std::vector<TraceLine>{
                      {-1, "Failed to adjust system time [Operation not permitted]\n"}}));
        EXPECT_EQ(ClockUs(), kNow * 1000000 + kNowUs);
        EXPECT_FALSE(BeatAsked());
        EXPECT_TRUE(RootDueWithTheQueue());
        EXPECT_EQ(TalvorStackMgr::LastSavedTime(), -1);
    }
}

TEST_F(TimeKeepingTest, WithoutHeartbeatUpdatesAStepStillReArmsTheRootTimer) {
    m_stack->m_update_heartbeat = false;
    EXPECT_TRUE(m_stack->SetTimeFromTimestamp(kNow + 5 * kHour, kNow));
    EXPECT_FALSE(BeatAsked());
    EXPECT_TRUE(RootDueWithTheQueue());

    // A manager without its heartbeat timer (after Shutdown) steps all the same.
    delete m_stack->m_heartbeat;
    m_stack->m_heartbeat = nullptr;
    m_stack->m_update_heartbeat = true;
    EXPECT_TRUE(m_stack->SetTimeFromTimestamp(kNow, kNow + 5 * kHour));
    EXPECT_EQ(ClockUs(), kNow * 1000000);
}

// Runs the loop until the state file's writer is done and gone (each pass
// finds it writable, or its removal due, so none blocks), then lets the copy
// to the persistent file end.
void FinishStateWrite(TalvorStackMgr& stack) {
    for (int pass = 0; stack.m_status_file_writer != nullptr && pass < 20; ++pass)
        GlobalEventLoop().RunPass();
    ASSERT_EQ(stack.m_status_file_writer, nullptr);
    GlobalEventLoop().RunPass();
    ASSERT_TRUE(CopiesEnded());
}

TEST_F(TimeKeepingTest, ADayOfChangeSinceTheLastSaveIsSavedAgain) {
    const std::string runtime = m_root.Dir() + "/var/run/morvane/talvor_state.xml";
    const int64_t first = kNow + 20;
    struct Step {
        int64_t received;
        bool saved;
        const char* utc;  // what the runtime file then holds
    };
    const Step steps[] = {
        {first, true, "2023-11-14 22:13:40"},
        {first + 23 * kHour, false, "2023-11-14 22:13:40"},
        {first + 24 * kHour, true, "2023-11-15 22:13:40"},
        {first + 24 * kHour + 1, false, "2023-11-15 22:13:40"},
        // Back by a day counts as well.
        {first, true, "2023-11-14 22:13:40"},
    };
    int64_t last_saved = -1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.received - first);
        EXPECT_TRUE(m_stack->SetTimeFromTimestamp(step.received, ClockUs() / 1000000));
        EXPECT_EQ(m_stack->m_status_file_writer != nullptr, step.saved);
        if (step.saved) last_saved = step.received;
        EXPECT_EQ(TalvorStackMgr::LastSavedTime(), last_saved);
        FinishStateWrite(*m_stack);
        const std::string text = Slurp(runtime);
        EXPECT_NE(text.find(std::string("<utc_time>") + step.utc + "</utc_time>"),
                  std::string::npos)
            << text;
    }
}

TEST_F(TimeKeepingTest, AFailedSaveRefusesTheTimeAndIsTriedAgainNextTime) {
    EXPECT_TRUE(m_stack->SetTimeFromTimestamp(kNow, kNow));
    FinishStateWrite(*m_stack);

    // The runtime folder gone: the writer cannot open its file.
    fs::remove_all(m_root.Dir() + "/var/run/morvane");
    const int64_t later = kNow + 2 * kDay;
    {
        TraceCapture trace;
        EXPECT_FALSE(m_stack->SetTimeFromTimestamp(later, later));
        EXPECT_EQ(trace.lines(),
                  (std::vector<TraceLine>{{0, "m_status_file_writer.Init() failed\n"},
                                          {-1, "Failed to save time\n"}}));
    }
    // The clock was set all the same; the save is not counted as done.
    EXPECT_EQ(ClockUs(), later * 1000000);
    EXPECT_EQ(TalvorStackMgr::LastSavedTime(), kNow);

    fs::create_directories(m_root.Dir() + "/var/run/morvane");
    EXPECT_TRUE(m_stack->SetTimeFromTimestamp(later + 1, later));
    EXPECT_EQ(TalvorStackMgr::LastSavedTime(), later + 1);
    FinishStateWrite(*m_stack);
    EXPECT_NE(Slurp(m_root.Dir() + "/var/run/morvane/talvor_state.xml").find("2023-11-16 22:13:21"),
              std::string::npos);
}

// ---- "date" ----

class DateTest : public TimeKeepingTest {
  protected:
    // What "date" with these words prints.
    std::string Date(std::vector<const char*> words) {
        words.insert(words.begin(), "date");
        m_stack->DateCommand(&m_session, static_cast<int>(words.size()), words.data());
        return m_transport.Take();
    }

    Console::Testing::FakeTransport m_transport;
    Console::Session m_session{nullptr, &m_transport, Console::Mode::kPlain, true, "op"};
};

const char kPlainUsage[] = "usage: date\n   No arguments permitted";
const char kDebugUsage[] =
    "usage: date\n"
    "   unix time   \t\tset the time using unix time\n"
    "   disable     \t\tdisable time service\n"
    "   immediately \t\tsyn to net time immediately\n"
    "   gradually   \t\ttry to syn time gradually\n";

TEST_F(DateTest, OutOfDebugModeOnlyTheStatusIsShown) {
    EXPECT_EQ(Date({}),
              "current date: 1700000000, Tue Nov 14 22:13:20 2023\n \n"
              "most recently received timestamp: 0, Thu Jan  1 00:00:00 1970\n"
              "update heartbeat: Yes\n"
              "time service option: immediately\n");

    m_stack->m_last_timestamp = kNow - 20;
    m_stack->m_update_heartbeat = false;
    m_stack->m_time_service_option = 2;
    EXPECT_EQ(Date({}),
              "current date: 1700000000, Tue Nov 14 22:13:20 2023\n \n"
              "most recently received timestamp: 1699999980, Tue Nov 14 22:13:00 2023\n"
              "update heartbeat: No\n"
              "time service option: gradually\n");
    // Another value works as gradually but has no name.
    m_stack->m_time_service_option = 7;
    EXPECT_EQ(Date({}),
              "current date: 1700000000, Tue Nov 14 22:13:20 2023\n \n"
              "most recently received timestamp: 1699999980, Tue Nov 14 22:13:00 2023\n"
              "update heartbeat: No\n");

    for (const auto& words : std::vector<std::vector<const char*>>{
             {"1700086400"}, {"disable"}, {"help"}, {"1700086400", "x"}}) {
        EXPECT_EQ(Date(words), kPlainUsage) << words[0];
    }
    EXPECT_EQ(m_stack->m_time_service_option, 7u);
    EXPECT_EQ(ClockUs(), kNow * 1000000 + kNowUs);
}

TEST_F(DateTest, InDebugModeTheWordsSetTheServiceAndANumberStepsTheClock) {
    m_session.SetDebugMode(true);
    for (const auto& words : std::vector<std::vector<const char*>>{
             {"0"}, {"help"}, {"-5"}, {"2147483648"}, {"1700086400", "x"}}) {
        EXPECT_EQ(Date(words), kDebugUsage) << words[0];
    }
    EXPECT_EQ(ClockUs(), kNow * 1000000 + kNowUs);

    EXPECT_EQ(Date({"disable"}), "");
    EXPECT_EQ(m_stack->m_time_service_option, 0u);
    EXPECT_EQ(Date({"gradually"}), "");
    EXPECT_EQ(m_stack->m_time_service_option, 2u);
    EXPECT_EQ(Date({"immediately"}), "");
    EXPECT_EQ(m_stack->m_time_service_option, 1u);
    m_stack->m_time_service_option = 0;
    EXPECT_EQ(Date({}),
              "current date: 1700000000, Tue Nov 14 22:13:20 2023\n \n"
              "most recently received timestamp: 0, Thu Jan  1 00:00:00 1970\n"
              "update heartbeat: Yes\n"
              "time service option: disable\n");

    // A day ahead: stepped, the root timer follows; neither the received time
    // nor the saved one changes.
    m_stack->m_last_timestamp = kNow - 20;
    EXPECT_EQ(Date({"1700086400"}),
              "current date: 1700086400, Wed Nov 15 22:13:20 2023\n \n"
              "most recently received timestamp: 1699999980, Tue Nov 14 22:13:00 2023\n"
              "update heartbeat: Yes\n"
              "time service option: disable\n");
    EXPECT_EQ(ClockUs(), int64_t{1700086400} * 1000000);
    EXPECT_TRUE(RootDueWithTheQueue());
    EXPECT_EQ(m_stack->m_last_timestamp, kNow - 20);
    EXPECT_EQ(TalvorStackMgr::LastSavedTime(), -1);
    EXPECT_EQ(m_stack->m_status_file_writer, nullptr);

    // A clock that refuses says so before the status.
    m_clock.FailNextChange(EPERM);
    EXPECT_EQ(Date({"1700000000"}),
              "Failed to set time [Operation not permitted]\n"
              "current date: 1700086400, Wed Nov 15 22:13:20 2023\n \n"
              "most recently received timestamp: 1699999980, Tue Nov 14 22:13:00 2023\n"
              "update heartbeat: Yes\n"
              "time service option: disable\n");
}

}  // namespace
}  // namespace Morvane
