/*
 * Runs HeartbeatTimer on real files in a temporary directory, with a hand-driven clock and a
 * private timer manager and event loop. A beat takes two steps: an expired timer or BeatNow asks
 * for write readiness, then a loop pass writes the byte, and the tests look at the state between
 * the two. Reload opens the file only after Enable, so tests that expect a file call them in that
 * order. The fixture saves and restores the process-wide state it changes: working directory,
 * program name, root variable, clock and the timer's static hooks.
 */
#include "foundation/options/heartbeat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/program_name.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::HeartbeatTimer;

using Morvane::Testing::TraceCapture;
using Morvane::Testing::TraceLine;

// A manager with nothing to re-arm: it accepts each change of the next due time, because Drive
// calls RunExpired itself after moving the clock.
class TestManager : public Morvane::Timer::Manager {
  public:
    TestManager() : Manager("test", 0) {}
    bool OnNextChanged() override { return true; }
};

// Gives "<missing>" when the file cannot be opened, so an absent file is told apart from an empty
// one. It reads through its own descriptor and leaves the timer's file position alone.
std::string ReadFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    std::string text;
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class HeartbeatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char dir[] = "/tmp/heartbeat_testXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_saved_cwd = cwd;
        // The default heartbeat name is relative, so the working directory decides where the file
        // appears.
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        m_saved_name = GetProgramName();
        SetProgramName("talvor");
        const char* root = getenv(Morvane::kSysRootVariable);
        // An unset variable and an empty one are different states, so a flag is kept beside the
        // text. The text is copied before unsetenv, which may invalidate the pointer from getenv.
        m_had_root = root != nullptr;
        if (root) m_saved_root = root;
        unsetenv(Morvane::kSysRootVariable);

        Morvane::SetClock(&m_clock);
        HeartbeatTimer::ResetDefaults();
        // A fixed seed makes whatever is drawn from rand() repeat from run to run.
        srand(7);

        m_timer = std::make_unique<HeartbeatTimer>();
        // Both must be set before Reload, which registers the file with the loop and starts the
        // timer.
        m_timer->SetManager(&m_manager);
        m_timer->SetEventLoop(&m_loop);
    }

    void TearDown() override {
        // Goes first: the destructor unlinks the file by its configured name, which needs the
        // test's working directory and root variable still in force, and it leaves a loop that
        // must still exist.
        m_timer.reset();
        HeartbeatTimer::ResetDefaults();
        // The installed clock is a member of this fixture and must not stay in use once the
        // fixture is gone.
        Morvane::ResetTickDefaults();
        if (m_had_root) {
            setenv(Morvane::kSysRootVariable, m_saved_root.c_str(), 1);
        } else {
            unsetenv(Morvane::kSysRootVariable);
        }
        SetProgramName(m_saved_name.c_str());
        // Leave the directory before deleting it; otherwise getcwd in the next SetUp would fail.
        ASSERT_EQ(chdir(m_saved_cwd.c_str()), 0);
        std::string command = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    bool WantsWrite() const {
        return m_timer->m_fd >= 0 && m_loop.WatchesWriteForTest(m_timer->m_fd);
    }
    bool WantsRead() const {
        return m_timer->m_fd >= 0 && m_loop.WatchesReadForTest(m_timer->m_fd);
    }

    // Runs loop passes while a beat is pending; a regular file is always
    // writable, so no pass waits. False when the beat is still pending after
    // a few passes.
    bool Flush() {
        // The limit matters when writes fail: write() then keeps its interest set, and an
        // unlimited loop would never end.
        for (int pass = 0; pass < 4 && WantsWrite(); ++pass) m_loop.RunPass();
        return !WantsWrite();
    }

    // Advances the clock in steps, running the due timers; at each step where
    // a beat became due, records the time and lets the loop write it. Checks
    // on the way that nothing is watched between beats.
    std::vector<int64_t> Drive(int64_t total_ms, int64_t step_ms = 100) {
        std::vector<int64_t> beats;
        for (int64_t elapsed = step_ms; elapsed <= total_ms; elapsed += step_ms) {
            m_clock.AdvanceMs(step_ms);
            // Carries on across calls, so times from separate Drive calls can be subtracted. They
            // are rounded up to the step: a beat due at 3650 is recorded as 3700.
            m_elapsed += step_ms;
            m_manager.RunExpired();
            EXPECT_FALSE(WantsRead());
            if (WantsWrite()) {
                beats.push_back(m_elapsed);
                // The beat must be written before the next step, or the same pending beat would be
                // recorded again.
                EXPECT_TRUE(Flush());
            }
        }
        return beats;
    }

    // The loop's own diagnostics are not what these tests look at.
    std::vector<TraceLine> Lines() const {
        std::vector<TraceLine> kept;
        // rfind with position 0 can match only at the start, so this drops lines that begin with
        // "EventLoop".
        for (const TraceLine& line : m_capture.lines())
            if (line.text.rfind("EventLoop", 0) != 0) kept.push_back(line);
        return kept;
    }

    std::string Path(const char* name = "talvor.heartbeat") const { return m_dir + "/" + name; }

    std::string m_dir;
    std::string m_saved_cwd;
    std::string m_saved_name;
    std::string m_saved_root;
    bool m_had_root = false;
    Morvane::ManualClock m_clock;
    int64_t m_elapsed = 0;
    TraceCapture m_capture;
    EventLoop m_loop;
    TestManager m_manager;
    // Declared last, so it would also be destroyed before the loop and manager it uses.
    std::unique_ptr<HeartbeatTimer> m_timer;
};

TEST_F(HeartbeatTest, DefaultsBeatEveryTenSecondsInTheWorkingDirectory) {
    EXPECT_STREQ(m_timer->Name().c_str(), "HeartbeatTimer");
    // The two base classes carry separate names, both given in the constructor.
    EXPECT_STREQ(m_timer->Morvane::Timer::Periodic::GetName(), "heartbeat");
    EXPECT_EQ(m_timer->m_fd, -1);
    EXPECT_FALSE(Exists(Path()));

    m_timer->Enable();
    ASSERT_TRUE(m_timer->Reload());
    EXPECT_STREQ(m_timer->GetFileName(), "talvor.heartbeat");
    EXPECT_EQ(m_timer->m_params.GetInt(HeartbeatTimer::kTimeoutSec), 10);
    struct stat st {};
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // Registered, but nothing watched until a beat is due.
    EXPECT_EQ(m_loop.NormalHandler(m_timer->m_fd), m_timer.get());
    EXPECT_FALSE(WantsRead());
    EXPECT_FALSE(WantsWrite());

    std::vector<int64_t> beats = Drive(10000);
    ASSERT_EQ(beats.size(), 1u);  // the first beat within one period
    EXPECT_EQ(ReadFile(Path()), "1");

    // Spoil the file: the next beat rewrites it.
    int other = open(Path().c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(pwrite(other, "X", 1, 0), 1);
    close(other);
    // The phase is random but the spacing is not: a first beat at 3700 is followed by 13700, 23700
    // and 33700, all within the 40000 ms driven so far.
    std::vector<int64_t> later = Drive(30000);
    ASSERT_EQ(later.size(), 3u);
    EXPECT_EQ(later[0] - beats[0], 10000);
    EXPECT_EQ(later[1] - later[0], 10000);
    EXPECT_EQ(later[2] - later[1], 10000);
    EXPECT_EQ(ReadFile(Path()), "1");
    EXPECT_TRUE(Lines().empty()) << (Lines().empty() ? "" : Lines()[0].text);
}

TEST_F(HeartbeatTest, ErrorStateWritesZero) {
    // Static because the query is a plain function pointer, and a lambda with captures would not
    // convert to one.
    static bool in_error;
    in_error = true;
    HeartbeatTimer::SetErrorStateQuery([] { return in_error; });
    m_timer->Enable();
    ASSERT_TRUE(m_timer->Reload());
    m_timer->BeatNow();
    ASSERT_TRUE(Flush());
    EXPECT_EQ(ReadFile(Path()), "0");
    in_error = false;
    m_timer->BeatNow();
    ASSERT_TRUE(Flush());
    EXPECT_EQ(ReadFile(Path()), "1");
}

TEST_F(HeartbeatTest, BeatNowWritesInTheNextPassOffTheGrid) {
    m_timer->Enable();
    ASSERT_TRUE(m_timer->Reload());
    EXPECT_FALSE(WantsWrite());
    m_timer->BeatNow();
    EXPECT_TRUE(WantsWrite());
    EXPECT_EQ(ReadFile(Path()), "");  // nothing until the loop runs
    m_loop.RunPass();
    EXPECT_FALSE(WantsWrite());
    EXPECT_EQ(ReadFile(Path()), "1");
}

TEST_F(HeartbeatTest, DestructionRemovesTheFile) {
    m_timer->Enable();
    ASSERT_TRUE(m_timer->Reload());
    m_timer->BeatNow();
    ASSERT_TRUE(Flush());
    ASSERT_TRUE(Exists(Path()));
    // Kept aside because the timer is gone when the loop is asked about this number.
    int fd = m_timer->m_fd;
    m_timer.reset();
    EXPECT_FALSE(Exists(Path()));
    EXPECT_EQ(m_loop.NormalHandler(fd), nullptr);
}

TEST_F(HeartbeatTest, ReloadTruncatesReopensAndTakesGroupParameters) {
    m_timer->Enable();
    ASSERT_TRUE(m_timer->Reload());
    m_timer->BeatNow();
    ASSERT_TRUE(Flush());
    ASSERT_EQ(ReadFile(Path()), "1");

    Group group("HEARTBEAT");
    group.SetValue("heartbeat_filename", "other.hb");
    // Read as hexadecimal, giving a 2 second period and so three beats in 6000 ms.
    group.SetValue("heartbeat_timeout_sec", "0x2");
    ASSERT_TRUE(m_timer->Reload(&group));
    EXPECT_STREQ(m_timer->GetFileName(), "other.hb");
    EXPECT_EQ(ReadFile(Path("other.hb")), "");
    std::vector<int64_t> beats = Drive(6000);
    ASSERT_EQ(beats.size(), 3u);
    EXPECT_EQ(beats[1] - beats[0], 2000);
    EXPECT_EQ(ReadFile(Path("other.hb")), "1");

    // Without a group the defaults come back, and the file is emptied on open.
    ASSERT_TRUE(m_timer->Reload());
    EXPECT_STREQ(m_timer->GetFileName(), "talvor.heartbeat");
    // Reload closes the previous file without deleting it, so this one still held the "1" from the
    // first beat; reading nothing shows that the open truncated it.
    EXPECT_EQ(ReadFile(Path()), "");
    EXPECT_EQ(m_loop.NormalCountForTest(), 1u);
}

TEST_F(HeartbeatTest, AbsoluteNamesAreBoardPaths) {
    ASSERT_EQ(setenv(Morvane::kSysRootVariable, m_dir.c_str(), 1), 0);
    // Opening with O_CREAT creates the file but not its parent directories.
    ASSERT_EQ(system(("mkdir -p '" + m_dir + "/var/run/morvane'").c_str()), 0);
    Group group("HEARTBEAT");
    group.SetValue("heartbeat_filename", "/var/run/morvane/talvor.heartbeat");
    m_timer->Enable();
    ASSERT_TRUE(m_timer->Reload(&group));
    m_timer->BeatNow();
    ASSERT_TRUE(Flush());
    const std::string path = m_dir + "/var/run/morvane/talvor.heartbeat";
    EXPECT_EQ(ReadFile(path), "1");
    m_timer.reset();
    EXPECT_FALSE(Exists(path));
}

TEST_F(HeartbeatTest, DisabledTimerTicksWithoutAFile) {
    // Without Enable, Reload skips the file but still starts the period. Ticks then find no
    // descriptor and request nothing.
    ASSERT_TRUE(m_timer->Reload());
    EXPECT_EQ(m_timer->m_fd, -1);
    EXPECT_TRUE(m_timer->IsActive());
    m_timer->BeatNow();
    EXPECT_TRUE(Drive(20000).empty());
    EXPECT_FALSE(Exists(Path()));
    EXPECT_EQ(m_loop.NormalCountForTest(), 0u);
}

TEST_F(HeartbeatTest, FailedSeekStillWritesByteZeroOfAOneByteFile) {
    HeartbeatTimer::SetSeekFunction([](int, off_t, int) -> off_t {
        // write() reports the seek failure from errno, so it is set here as lseek would set it.
        errno = EIO;
        return -1;
    });
    m_timer->Enable();
    ASSERT_TRUE(m_timer->Reload());
    // Stale bytes beyond the first, and the descriptor left past them.
    int other = open(Path().c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(write(other, "XXXXXXXX", 8), 8);
    close(other);
    // A plain write would now land at offset 5. The positioned write gives "1XXXXXXX", and the
    // truncation that follows leaves "1".
    ASSERT_EQ(lseek(m_timer->m_fd, 5, SEEK_SET), 5);

    m_timer->BeatNow();
    ASSERT_TRUE(Flush());
    EXPECT_EQ(ReadFile(Path()), "1");
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].level, 1);
    EXPECT_EQ(Lines()[0].text, "HeartbeatTimer write(): failed to seek: Input/output error\n");
}

TEST_F(HeartbeatTest, FailedWriteIsRetriedEveryPass) {
    m_timer->Enable();
    ASSERT_TRUE(m_timer->Reload());
    const int fd = m_timer->m_fd;
    // The same descriptor number, now read-only: every write fails.
    int read_only = open(Path().c_str(), O_RDONLY);
    ASSERT_GE(read_only, 0);
    // The timer keeps only the descriptor number, so dup2 changes the file beneath it without a
    // Reload.
    ASSERT_EQ(dup2(read_only, fd), fd);
    close(read_only);

    m_timer->BeatNow();
    m_loop.RunPass();
    m_loop.RunPass();
    EXPECT_TRUE(WantsWrite());  // still pending
    ASSERT_EQ(Lines().size(), 2u);
    const char kText[] =
        "HeartbeatTimer write(): Write to heartbeat file failed: Bad file descriptor\n";
    // SetUp clears the failure flag, so this level does not depend on which tests ran earlier.
    // Later failures are logged at level 1.
    EXPECT_EQ(Lines()[0].level, 0);  // the first failure of the process
    EXPECT_EQ(Lines()[0].text, kText);
    EXPECT_EQ(Lines()[1].level, 1);
    EXPECT_EQ(Lines()[1].text, kText);

    int writable = open(Path().c_str(), O_WRONLY);
    ASSERT_GE(writable, 0);
    ASSERT_EQ(dup2(writable, fd), fd);
    close(writable);
    // No new BeatNow is needed: the failed beat is still pending and goes out on the next pass.
    ASSERT_TRUE(Flush());
    EXPECT_EQ(ReadFile(Path()), "1");
    EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(HeartbeatTest, OpenAndRegistrationFailures) {
    m_timer->Enable();
    Group group("HEARTBEAT");
    group.SetValue("heartbeat_filename", "no/such/dir/hb");
    EXPECT_FALSE(m_timer->Reload(&group));
    ASSERT_EQ(Lines().size(), 1u);
    // TracePrintf takes no level, and its lines are captured as -1.
    EXPECT_EQ(Lines()[0].level, -1);
    EXPECT_EQ(Lines()[0].text, "HeartBeatTimer Init(): Open file fail\n");
    EXPECT_EQ(m_timer->m_fd, -1);
    m_capture.ClearLines();

    group.SetValue("heartbeat_filename", "");
    EXPECT_FALSE(m_timer->Reload(&group));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].text, "HeartBeatTimer Init(): Open file fail\n");
    m_capture.ClearLines();

    // No loop: the file opens but cannot be registered.
    m_timer->SetEventLoop(nullptr);
    EXPECT_FALSE(m_timer->Reload());
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].text, "HeartbeatTimer Init(): Add File Handler to eventloop fail\n");
    // The descriptor stays open after the failed registration. The next Reload sees that the loop
    // does not hold it for this timer and closes it without calling RemoveHandler.
    EXPECT_GE(m_timer->m_fd, 0);
    m_capture.ClearLines();

    // Back on a loop, the next Reload recovers instead of failing for good.
    m_timer->SetEventLoop(&m_loop);
    ASSERT_TRUE(m_timer->Reload());
    EXPECT_TRUE(Lines().empty()) << (Lines().empty() ? "" : Lines()[0].text);
    m_timer->BeatNow();
    ASSERT_TRUE(Flush());
    EXPECT_EQ(ReadFile(Path()), "1");
}

TEST_F(HeartbeatTest, BadPeriodsAreRefusedWithoutACrash) {
    m_timer->Enable();
    for (const char* text : {"0", "-5", "abc", ""}) {
        Group group("HEARTBEAT");
        group.SetValue("heartbeat_timeout_sec", text);
        // PeriodMs turns zero and negative periods into 0, which Start refuses. The file is opened
        // before that, so each further round also closes and reopens a registered file.
        EXPECT_FALSE(m_timer->Reload(&group)) << text;
    }
    Group huge("HEARTBEAT");
    huge.SetValue("heartbeat_timeout_sec", "99999999999");
    // PeriodMs caps the period at 2147483 seconds, so the product is at most 2147483000 ms and
    // fits in 32 bits.
    EXPECT_TRUE(m_timer->Reload(&huge));
    EXPECT_TRUE(Lines().empty()) << (Lines().empty() ? "" : Lines()[0].text);
}

TEST_F(HeartbeatTest, DefaultNameFollowsTheProgramName) {
    // The timer was built while the name was "talvor", so this passes only because Reload
    // refreshes the default name before resetting the parameters.
    SetProgramName(nullptr);
    m_timer->Enable();
    ASSERT_TRUE(m_timer->Reload());
    EXPECT_STREQ(m_timer->GetFileName(), "XXUnnamedApplicationXX.heartbeat");
    EXPECT_TRUE(Exists(Path("XXUnnamedApplicationXX.heartbeat")));
}

}  // namespace
