/*
 * Exercises the start-up helpers against a temporary directory tree, a hand-driven clock, captured
 * trace text and scripted console sessions. Files are written below a TempSysRoot, which stands in
 * for the board's root, so a board path such as /etc/morvane/talvor is resolved inside it. Much of
 * what is replaced is process-wide: trace hooks, clock, time zone, command tree, random source and
 * console server. Guards and TearDown methods put these back so that one test does not leak into
 * the next. The tests go from beam selection through saved times and the clock to console
 * commands, the console server and assertions.
 */
#include "stack/startup/startup_helpers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "crypto/random.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/file_options.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "mgmt/telnet_console_server.h"
#include "stack/error/startup_state.h"
#include "stack/startup/time_of_day.h"

namespace {

using Console::Testing::FakeTransport;
using Morvane::Testing::TempSysRoot;

// Creates missing parent directories first and replaces any earlier content. The stream is a
// temporary, so the text is flushed and the file closed by the end of the statement.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects what the trace hooks print.
std::string g_trace;
// Text beyond 1023 characters is cut in the buffer, while the returned count is still the full
// length, as with vsnprintf.
int CaptureTrace(const char* fmt, va_list args) {
    char buf[1024];
    int n = vsnprintf(buf, sizeof(buf), fmt, args);
    g_trace += buf;
    return n;
}
// Drops the level, so both kinds of trace end up in one string in the order they were printed.
int CaptureLevelTrace(int, const char* fmt, va_list args) { return CaptureTrace(fmt, args); }

// Clears the shared text when it is created and restores the default hooks when it goes out of
// scope. A test with several blocks therefore sees in g_trace just what the current block printed.
class TraceCapture {
  public:
    TraceCapture() {
        g_trace.clear();
        SetTraceHooks(&CaptureTrace, &CaptureLevelTrace);
    }
    ~TraceCapture() { Morvane::ResetTraceDefaults(); }
};

// A parse failure is recorded with the offending text, but the test carries on with whatever was
// parsed.
Options ParseOptions(const char* text) {
    Options options;
    EXPECT_TRUE(options.Parse(text, false)) << text;
    return options;
}

// ---- Beam selection ----

TEST(LoadBeamState, ChoosesTheBeamByStateFileThenByTheBeamList) {
    struct Case {
        const char* name;
        const char* state;  // null: no beam-state file
        const char* options;
        int beam;
    };
    // The rows build on each other: nothing to choose from, then the upper bound, then the state
    // file, then alternatives. In the unknown-selection row the file asks for beam 7, which the
    // options lack, so the walk runs and ends at 6. With alt_ds_enabled = 0 the alternative 9 is
    // passed over and the walk also reaches 6.
    const Case cases[] = {
        {"nothing at all", nullptr, "", 0},
        {"no maxbeam", nullptr, "[BEAMS]\nbeam_2 = x\n", 0},
        {"last listed beam", nullptr, "[BEAMS]\nmaxbeam = 5\nbeam_1 = a\nbeam_4 = b\n", 4},
        {"beam past maxbeam left out", nullptr, "[BEAMS]\nmaxbeam = 2\nbeam_1 = a\nbeam_3 = b\n",
         1},
        {"selected beam kept under a larger maxbeam", "[SELECTED]\nbeam = 3\n",
         "[BEAMS]\nmaxbeam = 6\nbeam_3 = a\nbeam_6 = b\n", 3},
        {"selected beam unknown to the options", "[SELECTED]\nbeam = 7\n",
         "[BEAMS]\nmaxbeam = 6\nbeam_3 = a\nbeam_6 = b\n", 6},
        {"alternative beam ends the walk", nullptr,
         "[BEAMS]\nmaxbeam = 6\nbeam_1 = a\nalt_beam_1 = 9\nbeam_6 = b\n", 9},
        {"alternative beams switched off", nullptr,
         "[BEAMS]\nmaxbeam = 6\nalt_ds_enabled = 0\nbeam_1 = a\nalt_beam_1 = 9\nbeam_6 = b\n", 6},
        {"alternative beam that is no number", nullptr,
         "[BEAMS]\nmaxbeam = 6\nbeam_1 = a\nalt_beam_1 = x\n", 1},
    };
    for (const Case& c : cases) {
        // A fresh root for each row, so a state file written for one row cannot steer the next.
        TempSysRoot root;
        if (c.state) WriteText(root.Dir() + "/etc/morvane/talvor/beam_state.opt", c.state);
        Options options = ParseOptions(c.options);
        TraceCapture trace;
        EXPECT_EQ(Morvane::LoadBeamState(&options, Morvane::kTalvorConfigDir), c.beam) << c.name;
    }
}

// The walk reaches beam_1, finds alternative 4 and returns it even though it lies above maxbeam =
// 1, which bounds the walk and not the alternative.
TEST(LoadBeamState, AlternativeBeamIsTraced) {
    TempSysRoot root;
    Options options = ParseOptions("[BEAMS]\nmaxbeam = 1\nbeam_1 = a\nalt_beam_1 = 4\n");
    TraceCapture trace;
    EXPECT_EQ(Morvane::LoadBeamState(&options, Morvane::kTalvorConfigDir), 4);
    EXPECT_EQ(g_trace, "Alternative DS feature is enabled and selected beam:4\n");
}

TEST(LoadBeamState, UnreadableStateFileFallsBackToTheBeamList) {
    TempSysRoot root;
    // A directory in place of the file: it exists, and cannot be loaded.
    std::filesystem::create_directories(root.Dir() + "/etc/morvane/talvor/beam_state.opt");
    Options options = ParseOptions("[BEAMS]\nmaxbeam = 2\nbeam_2 = a\n");
    TraceCapture trace;
    EXPECT_EQ(Morvane::LoadBeamState(&options, Morvane::kTalvorConfigDir), 2);
    // rfind with position 0 is a starts-with test. The reason for the load failure follows that
    // prefix and is not compared.
    EXPECT_EQ(
        g_trace.rfind(
            "Failed to load beam state " + root.Dir() + "/etc/morvane/talvor/beam_state.opt!:", 0),
        0u)
        << g_trace;
    EXPECT_NE(g_trace.find("\nusing beam 0\n"), std::string::npos);
}

// ---- Saved times and the clock ----

// Runs the body with TZ set, then puts the zone back.
class ZoneGuard {
  public:
    // Copies the old value before setenv, since the pointer from getenv may no longer be valid
    // afterwards. tzset makes the C library take up the new zone.
    explicit ZoneGuard(const char* zone) {
        if (const char* old = getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Tells a TZ that was unset from one that was set to an empty string, as the two mean
    // different things to the C library.
    ~ZoneGuard() {
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::string m_old;
    bool m_had = false;
};

// The smallest package summary with a date in it. The text goes in unchecked, so a test can also
// pass something that is no date.
std::string Summary(const char* date) {
    return std::string("<package>\n<creation_info>\n<date>") + date +
           "</date>\n</creation_info>\n</package>\n";
}

TEST(SavedTimes, StateFileTimeIsReadAsUtcInAnyZone) {
    TempSysRoot root;
    // 2024-01-02 03:04:05 UTC.
    WriteText(root.Dir() + "/etc/morvane/talvor/talvor_state.xml",
              "<time-of-day>\n\t<utc_time>2024-01-02 03:04:05</utc_time>\n</time-of-day>\n");
    // POSIX zone names count westwards, so JST-9 lies nine hours ahead of UTC. Were the text taken
    // as local time, that zone would give 1704132245 and EST5EDT would give 1704182645.
    for (const char* zone : {"UTC0", "EST5EDT", "JST-9"}) {
        ZoneGuard guard(zone);
        EXPECT_EQ(Morvane::ReadSavedTimeOfDay(), 1704164645) << zone;
    }
}

// Checks the written text against a fixed string and then sends several times through a file and
// back. The zone must not influence the text.
TEST(SavedTimes, TimeOfDayTextIsUtcAndReadsBack) {
    // 2024-01-02 03:04:05 UTC, written in any zone.
    const std::string expected =
        "<time-of-day>\n\t<utc_time>2024-01-02 03:04:05</utc_time>\n</time-of-day>\n";
    for (const char* zone : {"UTC0", "JST-9"}) {
        ZoneGuard guard(zone);
        EXPECT_EQ(std::string(Morvane::BuildTimeOfDayXml(1704164645).c_str()), expected) << zone;
    }
    EXPECT_EQ(std::string(Morvane::BuildTimeOfDayXml(0).c_str()),
              "<time-of-day>\n\t<utc_time>1970-01-01 00:00:00</utc_time>\n</time-of-day>\n");
    // A year gmtime cannot give leaves nothing to write.
    EXPECT_TRUE(Morvane::BuildTimeOfDayXml(INT64_MAX).IsEmpty());

    TempSysRoot root;
    // Starts at 1 and not 0, because 0 is also what a failed read returns and would prove nothing.
    // The largest value, 0x7FFFFFFE, lies just below the 32-bit signed limit.
    for (int64_t when : {int64_t{1}, int64_t{1704164645}, int64_t{0x7FFFFFFE}}) {
        Morvane::string text = Morvane::BuildTimeOfDayXml(when);
        WriteText(root.Dir() + "/etc/morvane/talvor/talvor_state.xml", text.c_str());
        EXPECT_EQ(Morvane::ReadSavedTimeOfDay(), when);
    }
}

TEST(SavedTimes, BadStateFilesGiveZero) {
    // In order: no file, an empty time, text that is no time, a missing utc_time element, and a
    // document cut off in the middle of the time.
    const char* texts[] = {
        nullptr,
        "<time-of-day><utc_time></utc_time></time-of-day>",
        "<time-of-day><utc_time>yesterday</utc_time></time-of-day>",
        "<time-of-day><other>2024-01-02 03:04:05</other></time-of-day>",
        "<time-of-day><utc_time>2024-01-02",
    };
    for (const char* text : texts) {
        TempSysRoot root;
        if (text) WriteText(root.Dir() + "/etc/morvane/talvor/talvor_state.xml", text);
        EXPECT_EQ(Morvane::ReadSavedTimeOfDay(), 0) << (text ? text : "(no file)");
    }
}

TEST(SavedTimes, NewestPackageSummaryWins) {
    // The dates in the summaries name no zone, so one is fixed here to keep the expected numbers
    // the same on any machine.
    ZoneGuard guard("UTC0");
    TempSysRoot root;
    WriteText(root.Dir() + "/pkg/a/package_summary.xml", Summary("Tue Jan 02, 2024, 03:04:05"));
    WriteText(root.Dir() + "/pkg/b/package_summary.xml", Summary("Wed Mar 06, 2024, 10:00:00"));
    // A summary with an unreadable date must be passed over without spoiling the result from the
    // others.
    WriteText(root.Dir() + "/pkg/c/package_summary.xml", Summary("not a date"));
    // A plain file of another name, and a summary two levels down, are not read.
    WriteText(root.Dir() + "/pkg/other.xml", Summary("Fri Jan 01, 2100, 00:00:00"));
    WriteText(root.Dir() + "/pkg/d/e/package_summary.xml", Summary("Fri Jan 01, 2100, 00:00:00"));
    // 1709719200 is 2024-03-06 10:00:00 UTC, the date in package b. The two entries dated 2100
    // would win if they were read.
    EXPECT_EQ(Morvane::LoadTimeFromPackageSummaryFile(), 1709719200);
    // A summary directly in /pkg counts as well, and its later date takes over from package b.
    WriteText(root.Dir() + "/pkg/package_summary.xml", Summary("Thu Jan 01, 2026, 00:00:00"));
    EXPECT_EQ(Morvane::LoadTimeFromPackageSummaryFile(), 1767225600);
}

// The temporary root starts without /pkg, so opening the directory fails. The trace names the
// board path and not the one below the temporary root.
TEST(SavedTimes, MissingPackageDirectoryIsTracedAndGivesZero) {
    TempSysRoot root;
    TraceCapture trace;
    EXPECT_EQ(Morvane::LoadTimeFromPackageSummaryFile(), 0);
    EXPECT_EQ(g_trace, "LoadTimeFromPackageSummaryFile: couldn't open the dir /pkg/\n");
}

// Puts a manual clock under the time functions, so setting the time does not touch the machine. It
// starts 100 seconds after the saved time 1704164645 used below.
class ClockTest : public ::testing::Test {
  protected:
    void SetUp() override { Morvane::SetClock(&m_clock); }
    void TearDown() override { Morvane::ResetTickDefaults(); }
    Morvane::ManualClock m_clock{1704164645 + 100};
};

TEST_F(ClockTest, ClockMovesOnlyForwardToTheNewestSavedTime) {
    // The traced time comes from ctime, which prints local time, so the zone has to be fixed for
    // the text to match.
    ZoneGuard guard("UTC0");
    TempSysRoot root;
    WriteText(root.Dir() + "/etc/morvane/talvor/talvor_state.xml",
              "<time-of-day><utc_time>2024-01-02 03:04:05</utc_time></time-of-day>");
    // An empty package directory is needed: a missing one would be traced, and the first block
    // expects no trace at all.
    std::filesystem::create_directories(root.Dir() + "/pkg");
    {
        // Ahead of the saved time: left alone, nothing traced.
        TraceCapture trace;
        Morvane::InitSystemClock();
        EXPECT_EQ(m_clock.m_us / 1000000, 1704164645 + 100);
        EXPECT_EQ(g_trace, "");
    }
    // This date lies well after the clock's 1704164745, so the package time becomes the target in
    // place of the saved one.
    WriteText(root.Dir() + "/pkg/p/package_summary.xml", Summary("Wed Mar 06, 2024, 10:00:00"));
    {
        TraceCapture trace;
        Morvane::InitSystemClock();
        EXPECT_EQ(m_clock.m_us / 1000000, 1709719200);
        EXPECT_EQ(g_trace, "initialize system clock to Wed Mar  6 10:00:00 2024\n");
    }
    {
        // Now equal: left alone.
        TraceCapture trace;
        Morvane::InitSystemClock();
        EXPECT_EQ(g_trace, "");
    }
    // Puts the clock behind the target again so that a change is attempted, and then makes that
    // change fail. The clock must stay at 1700000000 and the trace must name the time that was
    // wanted.
    m_clock.SetTime(1700000000, 0);
    m_clock.FailNextChange();
    {
        TraceCapture trace;
        Morvane::InitSystemClock();
        EXPECT_EQ(m_clock.m_us / 1000000, 1700000000);
        EXPECT_EQ(g_trace, "Failed to set time to Wed Mar  6 10:00:00 2024\n");
    }
}

// ---- The time saved at stop ----

constexpr char kRuntimeState[] = "/var/run/morvane/talvor_state.xml";
// The copy that ReadSavedTimeOfDay returns. The runtime copy is written along with it but does not
// decide what is read back.
constexpr char kPersistentState[] = "/etc/morvane/talvor/talvor_state.xml";
// 2024-01-02 03:04:05 UTC, as a state file holds it.
constexpr char kOldState[] =
    "<time-of-day>\n\t<utc_time>2024-01-02 03:04:05</utc_time>\n</time-of-day>\n";
// The same moment as the text in kOldState. The two must be changed together, since later tests
// derive their expected times from it.
constexpr int64_t kOldTime = 1704164645;

// Adds a temporary root, a UTC zone and two state files with the same old content to the manual
// clock. The root and the zone are members, so they exist before SetUp runs and last until after
// TearDown.
class SaveAtStopTest : public ClockTest {
  protected:
    void SetUp() override {
        ClockTest::SetUp();
        WriteText(m_root.Dir() + kRuntimeState, kOldState);
        WriteText(m_root.Dir() + kPersistentState, kOldState);
        std::filesystem::create_directories(m_root.Dir() + "/pkg");
    }
    // Removes the hook here too, so that a test which ends early does not leave failing steps
    // behind for others.
    void TearDown() override {
        Morvane::SetReplaceStepHook(nullptr);
        ClockTest::TearDown();
    }
    // The names in the two state folders.
    std::vector<std::string> Names() const {
        // Lists both folders one after the other. A temporary file left behind would show up as an
        // extra name, and as both folders should hold the same single name, their order does not
        // matter.
        std::vector<std::string> names;
        for (const char* dir : {"/var/run/morvane", "/etc/morvane/talvor"})
            for (const auto& entry : std::filesystem::directory_iterator(m_root.Dir() + dir))
                names.push_back(entry.path().filename());
        return names;
    }
    std::string Text(const char* board_path) const { return ReadText(m_root.Dir() + board_path); }

    ZoneGuard m_zone{"UTC0"};
    TempSysRoot m_root;
};

TEST_F(SaveAtStopTest, ATimeSavedAtStopIsWhatTheNextStartSetsTheClockTo) {
    // 90000 seconds later, which is one day and one hour, so the date and the hour both change in
    // the expected text.
    const int64_t saved = kOldTime + 86400 + 3600;  // 2024-01-03 04:04:05
    {
        TraceCapture trace;
        EXPECT_TRUE(Morvane::SaveTimeToFile(saved));
        EXPECT_EQ(g_trace, "Time saved\n");
    }
    const std::string text = Text(kRuntimeState);
    EXPECT_NE(text.find("<utc_time>2024-01-03 04:04:05</utc_time>"), std::string::npos) << text;
    EXPECT_EQ(Text(kPersistentState), text);
    for (const char* path : {kRuntimeState, kPersistentState}) {
        struct stat st {};
        ASSERT_EQ(stat((m_root.Dir() + path).c_str(), &st), 0);
        // The mask keeps just the permission bits. The mode is compared exactly, so it must not
        // depend on the umask of the process running the test.
        EXPECT_EQ(st.st_mode & 0777, 0744u) << path;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"talvor_state.xml", "talvor_state.xml"}));

    EXPECT_EQ(Morvane::ReadSavedTimeOfDay(), saved);
    // Sets the clock back to the old time first, because InitSystemClock does nothing unless the
    // saved time lies ahead.
    m_clock.SetTime(kOldTime, 0);
    Morvane::InitSystemClock();
    EXPECT_EQ(m_clock.m_us / 1000000, saved);
}

const char* g_failing_path = nullptr;  // a board path's end; null: every path
Morvane::ReplaceStep g_failing_step;
// Returning false makes the step fail, and true lets it go on. The path arrives with the temporary
// root in front, so it is matched by its end. Neither of the two board paths is the end of the
// other, so one can be failed without the other.
bool FailOneStep(Morvane::ReplaceStep step, const char* path) {
    if (step != g_failing_step) return true;
    if (g_failing_path == nullptr) return false;
    const std::string p(path), end(g_failing_path);
    const bool chosen =
        p.size() >= end.size() && p.compare(p.size() - end.size(), end.size(), end) == 0;
    return !chosen;
}

TEST_F(SaveAtStopTest, AFailingReplacementStepLeavesEachStateFileWhole) {
    using Morvane::ReplaceStep;
    const int64_t saved = kOldTime + 86400;
    struct Case {
        const char* failing;  // null: both
        bool runtime_new, persistent_new;
    };
    // Three steps with three choices of failing file give nine rounds. Whatever the step, a file
    // must hold either its complete old text or its complete new text.
    for (ReplaceStep step :
         {ReplaceStep::kTempOpened, ReplaceStep::kBeforeSync, ReplaceStep::kBeforeRename}) {
        for (const Case& c : {Case{nullptr, false, false}, Case{kRuntimeState, false, true},
                              Case{kPersistentState, true, false}}) {
            SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step) << " failing "
                                            << (c.failing ? c.failing : "both"));
            // Both files are put back to the old text in each round, since the round before may
            // have replaced one of them.
            WriteText(m_root.Dir() + kRuntimeState, kOldState);
            WriteText(m_root.Dir() + kPersistentState, kOldState);
            g_failing_step = step;
            g_failing_path = c.failing;
            Morvane::SetReplaceStepHook(&FailOneStep);
            TraceCapture trace;
            // One file failing does not keep the other from being written.
            EXPECT_FALSE(Morvane::SaveTimeToFile(saved));
            // The message "Time saved" must not appear when even one of the two files could not be
            // replaced.
            EXPECT_EQ(g_trace, "");
            // The hook is taken out before the results are looked at, so the checks run with
            // replacement working normally again.
            Morvane::SetReplaceStepHook(nullptr);

            const std::string fresh = "<utc_time>2024-01-03 03:04:05</utc_time>";
            const std::string runtime = Text(kRuntimeState);
            const std::string persistent = Text(kPersistentState);
            if (c.runtime_new) {
                EXPECT_NE(runtime.find(fresh), std::string::npos) << runtime;
            } else {
                EXPECT_EQ(runtime, kOldState);
            }
            if (c.persistent_new) {
                EXPECT_NE(persistent.find(fresh), std::string::npos) << persistent;
                // What is read back follows the persistent file. When only that file fails, the
                // runtime copy already holds the new time, yet the reader still returns kOldTime.
                EXPECT_EQ(Morvane::ReadSavedTimeOfDay(), saved);
            } else {
                EXPECT_EQ(persistent, kOldState);
                EXPECT_EQ(Morvane::ReadSavedTimeOfDay(), kOldTime);
            }
            // No temporary is left beside either file.
            EXPECT_EQ(Names(), (std::vector<std::string>{"talvor_state.xml", "talvor_state.xml"}));
        }
    }
}

// ---- Console commands ----

std::vector<uint8_t> g_random_bytes;
// An empty list stands for a failing source, and returning early for it also avoids a remainder by
// zero. Otherwise the bytes repeat: with five of them, buffer[5] equals buffer[0].
bool FixedRandom(uint8_t* buffer, size_t length) {
    if (g_random_bytes.empty()) return false;
    for (size_t i = 0; i < length; ++i) buffer[i] = g_random_bytes[i % g_random_bytes.size()];
    return true;
}

// One list for each kind of wait, so a test can tell which of the two functions a command reached.
std::vector<unsigned> g_slept, g_polled;
void RecordSleep(unsigned s) { g_slept.push_back(s); }
void RecordPoll(unsigned s) { g_polled.push_back(s); }

// Registers the commands in the global tree and types them through sessions, as an operator would.
// The DSC waits are replaced by recorders, so a command asking for 500 seconds returns at once.
class StartupCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Console::Testing::AcceptEveryLogin();
        // Commands registered by an earlier test in the same process would otherwise still be in
        // the tree.
        ConsoleClearCommands();
        Morvane::RegisterStartupCommands(&m_options, false);
        Morvane::RegisterRandomCommand();
        Morvane::SetDscSleepForTest(&RecordSleep, &RecordPoll);
        g_slept.clear();
        g_polled.clear();
    }
    void TearDown() override {
        // The sessions go first, while the transports they point to and the commands they may use
        // still exist.
        m_sessions.clear();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        Morvane::SetDscSleepForTest(nullptr, nullptr);
        SetRngSourceForTest(nullptr);
        ResetFipsDefaults();
        Morvane::ResetTraceDefaults();
        Morvane::GetGlobalParamTable().ResetAll();
    }

    // Builds a session on its own transport and logs it in. The new transport also becomes
    // m_current, which Run uses, so Run has to be given the session from the latest LogIn.
    Console::Session& LogIn(const char* user) {
        m_transports.push_back(std::make_unique<FakeTransport>());
        FakeTransport& transport = *m_transports.back();
        m_sessions.push_back(std::make_unique<Console::Session>(
            nullptr, &transport, Console::Mode::kPlain, true, user, nullptr));
        Console::Session& session = *m_sessions.back();
        session.Start();
        // Answers the prompts for name and password. Any password will do, because SetUp makes
        // every login succeed.
        Type(session, std::string(user) + "\nx\n");
        // Throws away the prompts and greeting, so that the first Run returns only the output of
        // its own command.
        transport.Take();
        m_current = &transport;
        return session;
    }
    static void Type(Console::Session& session, const std::string& text) {
        Console::Testing::Type(session, text);
    }
    std::string Run(Console::Session& session, const std::string& line) {
        return Console::Testing::RunLine(session, *m_current, line);
    }

    Options m_options;
    // Held through unique_ptr because sessions and m_current keep raw pointers to them, and those
    // must survive when the vector grows. Declared before m_sessions, so they are also destroyed
    // after it.
    std::vector<std::unique_ptr<FakeTransport>> m_transports;
    std::vector<std::unique_ptr<Console::Session>> m_sessions;
    FakeTransport* m_current = nullptr;
};

TEST_F(StartupCommandsTest, FipsShowAndUsage) {
    Console::Session& admin = LogIn("admin");
    EXPECT_EQ(Run(admin, "fips show"), "FIPS mode is off\n");
    SetFipsMode(true);
    EXPECT_EQ(Run(admin, "fips show"), "FIPS mode is on\n");
    // The words must match exactly: a shortened or lengthened word and a surplus third one all
    // lead to the usage text. "fips on" does too, as the command can only show the mode or turn it
    // off.
    const char* usage = "usage:\n\t fips show|off\n";
    for (const char* line :
         {"fips", "fips sho", "fips shows", "fips of", "fips offf", "fips on", "fips show off"})
        EXPECT_EQ(Run(admin, line), usage) << line;
}

TEST_F(StartupCommandsTest, FipsOffRewritesTheMainOptionFile) {
    TempSysRoot root;
    const std::string path = root.Dir() + "/etc/morvane/talvor/talvor.opt";
    WriteText(path, "[FIPS]\non = 1\n[TRANSEC]\nenc_flag = 1\n[NMS]\nkeep = 5\n");
    Console::Session& admin = LogIn("admin");
    EXPECT_EQ(Run(admin, "fips off"),
              "FIPS disabled, please type \"reset board\" to reboot and disable FIPS mode.\n");
    // Parses the file again instead of comparing its text, so the layout chosen by the save does
    // not matter. The NMS value shows that groups the command does not touch are kept.
    Options saved = ParseOptions(ReadText(path).c_str());
    EXPECT_STREQ(saved.GetValue("FIPS", "on"), "0");
    EXPECT_STREQ(saved.GetValue("TRANSEC", "enc_flag"), "0");
    EXPECT_STREQ(saved.GetValue("NMS", "keep"), "5");
    // The running process keeps its mode.
    EXPECT_FALSE(IsFipsMode());
}

TEST_F(StartupCommandsTest, FipsOffReportsAFileItCouldNotLoadOrSave) {
    TempSysRoot root;
    Console::Session& admin = LogIn("admin");
    // No option file: nothing is written, and the operator is told.
    EXPECT_EQ(Run(admin, "fips off"),
              "Failed to disable FIPS mode: load /etc/morvane/talvor/talvor.opt: "
              "Unable to open file.\n");
    // A failed load must end the command before the save, or a new file with just the two changed
    // values would appear.
    EXPECT_FALSE(std::filesystem::exists(root.Dir() + "/etc/morvane/talvor/talvor.opt"));
}

TEST_F(StartupCommandsTest, FipsOffInFipsModeNeedsTheCspGate) {
    TempSysRoot root;
    const std::string path = root.Dir() + "/etc/morvane/talvor/talvor.opt";
    WriteText(path, "[FIPS]\non = 1\n");
    // Outside FIPS mode the command runs without further ado. In it, the session also needs its
    // CSP_ENABLED variable set.
    SetFipsMode(true);
    Console::Session& admin = LogIn("admin");
    std::string out = Run(admin, "fips off");
    EXPECT_EQ(out.find("FIPS disabled"), std::string::npos) << out;
    // The file must be unchanged to the byte, which shows that the refusal came before anything
    // was written.
    EXPECT_EQ(ReadText(path), "[FIPS]\non = 1\n");
    admin.SetVariable("CSP_ENABLED", 1);
    EXPECT_EQ(Run(admin, "fips off"),
              "FIPS disabled, please type \"reset board\" to reboot and disable FIPS mode.\n");
}

// The refusal text is not compared. It is enough that the mode does not show up in what an
// ordinary user gets.
TEST_F(StartupCommandsTest, FipsIsForAdminsOnly) {
    Console::Session& user = LogIn("user");
    EXPECT_EQ(Run(user, "fips show").find("FIPS mode is"), std::string::npos);
}

TEST_F(StartupCommandsTest, DscChecksItsWordsAndRange) {
    Console::Session& admin = LogIn("admin");
    // DSC is registered as debug-only, so the session must be in debug mode before it can run the
    // command.
    admin.SetDebugMode(true);
    const char* usage = "usage:\n\tDSC sleep <seconds>\n\tDSC poll <second>\n";
    const char* range = "time in seconds must be between 1 and 500\n";
    struct Case {
        const char* line;
        const char* out;
    };
    // Covers the missing word, the unknown word and the lengthened word, then both edges of the
    // range: 0 and 501 are refused, 1 and 500 are accepted.
    const Case cases[] = {
        {"DSC", usage},          {"DSC sleep", usage},     {"DSC nap 5", usage},
        {"DSC sleeps 5", usage}, {"DSC sleep 0", range},   {"DSC poll 501", range},
        {"DSC sleep x", range},  {"DSC sleep -3", range},  {"DSC sleep 1", ""},
        {"DSC poll 500", ""},    {"DSC sleep 7 more", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(admin, c.line), c.out) << c.line;
    // Only the accepted lines leave a trace here, in the order they were typed. "DSC poll 500"
    // must be missing from this list and alone in the other.
    EXPECT_EQ(g_slept, (std::vector<unsigned>{1, 7}));
    EXPECT_EQ(g_polled, (std::vector<unsigned>{500}));
}

TEST_F(StartupCommandsTest, RandomPrintsTheFirstFourBytes) {
    Console::Session& user = LogIn("user");
    // 200 and 255 would come out negative if the bytes were printed as signed characters. The
    // fifth byte must not appear in the output.
    g_random_bytes = {1, 2, 200, 255, 9};
    SetRngSourceForTest(&FixedRandom);
    EXPECT_EQ(Run(user, "random"), "1 2 200 255\n");
    // With no bytes left, FixedRandom reports failure, and the command must print its error
    // instead of four numbers.
    g_random_bytes.clear();
    EXPECT_EQ(Run(user, "random"), "Morvane_RAND failure\n");
}

TEST_F(StartupCommandsTest, CspOnlyWhenAsked) {
    // SetUp registered the commands with fips_csp false, so this one has to be absent while the
    // others are there.
    EXPECT_EQ(Console::GlobalCommandTree().Root().Child("csp"), nullptr);
    for (const char* name : {"sn", "delay", "laninfo", "DSC", "fips", "random"})
        EXPECT_NE(Console::GlobalCommandTree().Root().Child(name), nullptr) << name;
    // Clears the tree and registers again with the flag set. "random" is not registered this time,
    // so it must not be looked up below.
    ConsoleClearCommands();
    Morvane::RegisterStartupCommands(&m_options, true);
    const Console::CommandNode* csp = Console::GlobalCommandTree().Root().Child("csp");
    ASSERT_NE(csp, nullptr);
    EXPECT_EQ(csp->GetCommand().m_access, 4u);
    EXPECT_EQ(Console::GlobalCommandTree().Root().Child("sn")->GetCommand().m_access, 0xFFFFFFFEu);
    EXPECT_EQ(Console::GlobalCommandTree().Root().Child("delay")->GetCommand().m_access,
              0x10000004u);
    EXPECT_TRUE(Console::GlobalCommandTree().Root().Child("DSC")->GetCommand().m_debug_only);
}

// ---- The console server ----

class ConsoleServerTest : public ::testing::Test {
  protected:
    // The server lives in the global start-up state. If it stayed there, InitTelnetConsole in the
    // next test would return true at once without trying the port under test.
    void TearDown() override {
        Morvane::DeleteConsoleServer();
        Morvane::ResetTraceDefaults();
    }
};

TEST_F(ConsoleServerTest, StartsOnceAndKeepsTheFirstServer) {
    TempSysRoot root;
    std::filesystem::create_directories(root.Dir() + "/var/run/morvane");
    // Port 0 lets the kernel pick a free one, so the test does not depend on a fixed port being
    // available. The check that Port() is not 0 shows the real number is reported.
    Options options = ParseOptions("[CONSOLE]\nlisten_port = 0\n");
    ASSERT_TRUE(Morvane::InitTelnetConsole(&options, "Talvor"));
    TelnetConsoleServer* first = Morvane::GetStartupState().m_console_server;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->Port(), 0);
    // Port 1 is never tried: the second call finds the running server and returns before it reads
    // the port.
    Options other = ParseOptions("[CONSOLE]\nlisten_port = 1\n");
    EXPECT_TRUE(Morvane::InitTelnetConsole(&other, "ErrorStateStack"));
    EXPECT_EQ(Morvane::GetStartupState().m_console_server, first);
    Morvane::DeleteConsoleServer();
    EXPECT_EQ(Morvane::GetStartupState().m_console_server, nullptr);
}

TEST_F(ConsoleServerTest, PortInUseFailsWithTheCallersName) {
    TempSysRoot root;
    // Occupies a port so that the console server cannot have it. The address is left at port 0 for
    // bind, and getsockname then tells which port the kernel chose.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // The port is stored in network byte order and has to be converted before it goes into the
    // options as a decimal number.
    std::string text = "[CONSOLE]\nlisten_port = " + std::to_string(ntohs(addr.sin_port)) + "\n";
    Options options = ParseOptions(text.c_str());
    TraceCapture trace;
    EXPECT_FALSE(Morvane::InitTelnetConsole(&options, "ErrorStateStack"));
    // The failed server must not remain in the state, or a later start would take it for a running
    // one.
    EXPECT_EQ(Morvane::GetStartupState().m_console_server, nullptr);
    EXPECT_NE(g_trace.find("Fail to initialize console server in ErrorStateStack\n"),
              std::string::npos)
        << g_trace;
    close(fd);
}

// ---- Assertions ----

TEST(AssertFailedHandlerDeath, TracesTheCheckAndAborts) {
    Morvane::InstallAssertFailedHandler();
    // The statement runs in a child process, so the abort does not end the test program. The
    // pattern is a regular expression matched against the child's error output, hence the escaped
    // dot and brackets.
    EXPECT_DEATH(Velquor::XAssert::Fail("a && b", "ini.cpp", 12),
                 "Assertion Failed: ini\\.cpp\\[12\\] ==> 'a && b'");
    // The handler was installed in this process as well, where it would otherwise stay in place
    // for the tests that follow.
    Velquor::XAssert::AssertHandler::Set(nullptr);
}

}  // namespace
