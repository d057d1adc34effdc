/*
 * Drives the saving of the network time from SaveTimeOfDay to the persistent file, on a temporary
 * board root. A save starts a writer, passes of the global event loop perform its writes, and its
 * callback starts a detached copy thread, so the tests first run the loop and then wait for the
 * copies before they look at the persistent file. A hook in the replacement code, steered by
 * globals, makes a chosen step fail or holds the copy still. These globals, the write cap and the
 * loop belong to the process, so the fixture resets or drains them around each test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/loop/event_loop.h"
#include "foundation/options/file_options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/startup/time_of_day.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Testing::ModeOf;
using Testing::Names;
using Testing::Put;
using Testing::Slurp;
using Testing::TempSysRoot;
using Testing::TraceCapture;
using Testing::TraceLine;
using StatusFileIO = TalvorStackMgr::StatusFileIO;

// 2024-01-02 03:04:05 UTC and a minute later.
constexpr int64_t kFirst = 1704164645;
// Differs from kFirst so that a save that was dropped can be told from one that reached a file.
constexpr int64_t kSecond = kFirst + 60;
// The exact text expected for kFirst, 71 bytes long; the split-write tests count on it being
// longer than their caps of 40 and 20 bytes.
const char kFirstText[] =
    "<time-of-day>\n\t<utc_time>2024-01-02 03:04:05</utc_time>\n</time-of-day>\n";
// Put in the persistent file beforehand, so that a file left untouched can be told from one that
// was replaced.
const char kOldText[] =
    "<time-of-day>\n\t<utc_time>2020-05-06 07:08:09</utc_time>\n</time-of-day>\n";

// Waits for the detached copies to end; false after five seconds.
bool WaitForCopies() {
    // The steady clock keeps the limit at five seconds even if the wall clock is set meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (StatusFileIO::CopiesRunning() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The texts logged at level 0, where the state file's failures go.
std::vector<std::string> Logged(const TraceCapture& trace) {
    std::vector<std::string> texts;
    for (const TraceLine& line : trace.lines())
        if (line.level == 0) texts.push_back(line.text);
    return texts;
}

// The replacement seam, set per test: fails one step of the state file's
// replacement, or holds the copy before it reads its source until released.
std::atomic<int> g_fail_step{-1};
// Guards the two plain flags below, which the test thread and the copy thread share. The step to
// fail is atomic instead, as it is read without this lock.
std::mutex g_hold_mutex;
// Serves both directions: the copy announces that it waits, and the test announces the release.
// Each side checks its own flag, so a wake-up meant for the other does no harm.
std::condition_variable g_hold_changed;
bool g_hold_copy = false;
bool g_copy_waiting = false;

// Runs on the copy thread for the state file. A false return makes that step fail; paths without
// the state file's name pass, so other replacements are not disturbed.
bool StateFileStep(ReplaceStep step, const char* path) {
    if (std::string(path).find("talvor_state.xml") == std::string::npos) return true;
    if (step == ReplaceStep::kBeforeCopy) {
        std::unique_lock<std::mutex> hold(g_hold_mutex);
        g_copy_waiting = true;
        g_hold_changed.notify_all();
        // The wait gives up the mutex, which lets the test see g_copy_waiting and clear
        // g_hold_copy. With no hold set it returns at once, and the time limit keeps a test that
        // ended early from blocking the thread for good.
        g_hold_changed.wait_for(hold, std::chrono::seconds(5), [] { return !g_hold_copy; });
        g_copy_waiting = false;
    }
    return static_cast<int>(step) != g_fail_step.load();
}

// A simulated board with the runtime folder, and a manager that was never
// initialised: the state file needs nothing else of it.
class StatusFileTest : public ::testing::Test {
  public:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Sim::CreateRoot(m_root.Dir(), 133, 4242, &error)) << error;
        fs::create_directories(Path("/var/run/morvane"));
        fs::create_directories(Path("/etc/morvane/talvor"));
        // The last test may have left a step or a hold set; both are cleared before the hook is
        // installed.
        g_fail_step = -1;
        g_hold_copy = false;
        SetReplaceStepHook(&StateFileStep);
        m_stack = std::make_unique<TalvorStackMgr>();
    }
    void TearDown() override {
        // Detached copies must end before the root goes.
        EXPECT_TRUE(WaitForCopies());
        // A writer still in flight is deleted with the stack, since its callback points at the
        // stack.
        m_stack.reset();
        // A writer that has reported is no longer the stack's: an activity of the global loop
        // deletes it, so one more pass lets a pending one go.
        RunPasses(1);
        SetReplaceStepHook(nullptr);
        // The cap is shared by all writers of the process and would otherwise split the writes of
        // the next test.
        StatusFileIO::SetMaxWriteSize(0);
    }

    std::string Path(const std::string& board_path) const { return m_root.Dir() + board_path; }
    std::string Runtime() const { return Path(kRuntimeStateFile); }
    std::string Persistent() const { return Path(kPersistentStateFile); }

    static void RunPasses(int passes) {
        for (int i = 0; i < passes; ++i) GlobalEventLoop().RunPass();
    }
    // Runs the loop until no write is in flight; false when one still is
    // after twenty passes.
    bool RunUntilWritten() {
        // One pass writes at most one piece, so 71 bytes under a cap of 20 take four passes (20,
        // 40, 60, 71), well within the limit.
        for (int i = 0; i < 20 && m_stack->m_status_file_writer != nullptr; ++i) RunPasses(1);
        // A null pointer means that the writer has reported, not that it succeeded: a failed write
        // clears it too.
        return m_stack->m_status_file_writer == nullptr;
    }

    // Declared before the stack: members are destroyed in reverse order, so the folder outlasts
    // the stack.
    TempSysRoot m_root;
    std::unique_ptr<TalvorStackMgr> m_stack;
};

TEST_F(StatusFileTest, TimesOutOfRangeAreRefusedAndNothingIsWritten) {
    // The value 2^32 + kFirst has a valid time in its low half and is refused for its high half
    // alone. For -1 all 64 bits are set, so the high half refuses it as well.
    for (int64_t time : {int64_t{0x7FFFFFFF}, int64_t{0x80000000}, int64_t{0xFFFFFFFF},
                         int64_t{1} << 32, (int64_t{1} << 32) + kFirst, int64_t{-1}}) {
        EXPECT_FALSE(m_stack->SaveTimeOfDay(time)) << time;
        EXPECT_EQ(m_stack->m_status_file_writer, nullptr) << time;
    }
    // Gives a writer that was started against the rule the chance to create its file before the
    // checks.
    RunPasses(2);
    EXPECT_FALSE(fs::exists(Runtime()));
    EXPECT_FALSE(fs::exists(Persistent()));
}

TEST_F(StatusFileTest, OneWriteAtATimeThenTheWholeFileIsCopied) {
    TraceCapture trace;
    Put(Persistent(), kOldText);
    ASSERT_TRUE(m_stack->SaveTimeOfDay(kFirst));
    StatusFileIO* writer = m_stack->m_status_file_writer;
    ASSERT_NE(writer, nullptr);
    EXPECT_STREQ(writer->Name().c_str(), "TalvorStatusIO");
    EXPECT_EQ(writer->Events(), FileDescriptorHandler::kEventWrite);
    EXPECT_EQ(writer->m_truncate, 1);
    // Dropped, but not an error: the first time is still on its way.
    EXPECT_TRUE(m_stack->SaveTimeOfDay(kSecond));
    EXPECT_EQ(m_stack->m_status_file_writer, writer);

    ASSERT_TRUE(RunUntilWritten());
    EXPECT_EQ(Slurp(Runtime()), kFirstText);
    // The runtime file is whole once the writer has reported, but the persistent one is certain
    // only after the copy thread has ended.
    ASSERT_TRUE(WaitForCopies());
    EXPECT_NE(m_stack->m_copy_thread, 0u);
    EXPECT_EQ(Slurp(Persistent()), kFirstText);
    EXPECT_EQ(ModeOf(Persistent()), 0744u);
    EXPECT_EQ(ReadSavedTimeOfDay(), kFirst);
    // No temporary left beside the persistent file.
    for (const std::string& name : Names(Path("/etc/morvane/talvor")))
        EXPECT_EQ(name.find("talvor_state.xml."), std::string::npos) << name;
    EXPECT_TRUE(Logged(trace).empty());

    // The largest time taken; the next write starts once the first is done.
    ASSERT_TRUE(m_stack->SaveTimeOfDay(0x7FFFFFFE));
    ASSERT_TRUE(RunUntilWritten());
    ASSERT_TRUE(WaitForCopies());
    // 0x7FFFFFFE is 2147483646 seconds, one below the first refused value.
    EXPECT_EQ(Slurp(Persistent()),
              "<time-of-day>\n\t<utc_time>2038-01-19 03:14:06</utc_time>\n</time-of-day>\n");
}

TEST_F(StatusFileTest, RuntimeFileIsRecreatedWithMode0744) {
    Put(Runtime(), "old");
    // The link keeps the old inode in use after the name is unlinked. Its number therefore cannot
    // be given to the new file, which makes the comparison of inode numbers below reliable.
    fs::create_hard_link(Runtime(), Path("/var/run/morvane/kept"));
    struct stat before;
    ASSERT_EQ(stat(Runtime().c_str(), &before), 0);
    // The mode is the file's own, whatever the umask.
    const mode_t old_umask = umask(077);
    ASSERT_TRUE(m_stack->SaveTimeOfDay(kFirst));
    ASSERT_TRUE(RunUntilWritten());
    ASSERT_TRUE(WaitForCopies());
    // The umask belongs to the whole process, the copy thread included, so it is put back only
    // after that thread has finished.
    umask(old_umask);

    struct stat after;
    ASSERT_EQ(stat(Runtime().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    // Written to a new file, not through the old one.
    EXPECT_EQ(Slurp(Path("/var/run/morvane/kept")), "old");
    EXPECT_EQ(Slurp(Runtime()), kFirstText);
    EXPECT_EQ(ModeOf(Runtime()), 0744u);
    EXPECT_EQ(ModeOf(Persistent()), 0744u);
}

// Records what the writer says at each callback, without deleting it.
struct DoneRecorder {
    // Takes the state at the moment of the call; the count shows whether a writer reports more
    // than once.
    void OnDone(StatusFileIO* writer) {
        ++m_calls;
        m_done = writer->m_done;
        m_status = writer->m_status.c_str();
    }
    int m_calls = 0;
    uint8_t m_done = 0;
    std::string m_status;
};

// The status texts contain the writer's address, so the expected text has to be built at run time.
std::string Status(const char* format, const StatusFileIO* writer, int written, int length) {
    return string::Format(format, static_cast<const void*>(writer), written, length).c_str();
}

TEST_F(StatusFileTest, SplitWriteReportsPartThenCompleteAndCallsBackOnce) {
    DoneRecorder recorder;
    // Splits the 71 bytes into pieces of 40 and 31.
    StatusFileIO::SetMaxWriteSize(40);
    auto writer = std::make_unique<StatusFileIO>(
        new MemberCallback1<DoneRecorder, StatusFileIO*>(&recorder, &DoneRecorder::OnDone),
        string(kFirstText), true);
    // sizeof counts the closing NUL, which is not written: 72 - 1 = 71.
    const int length = static_cast<int>(sizeof(kFirstText) - 1);
    ASSERT_EQ(writer->m_length, static_cast<uint32_t>(length));
    EXPECT_EQ(writer->m_done, 0);
    EXPECT_TRUE(writer->m_status.IsEmpty());
    ASSERT_TRUE(writer->Init());

    RunPasses(1);
    // A partial write returns before the callback, so only the counter and the status have moved.
    EXPECT_EQ(recorder.m_calls, 0);
    EXPECT_EQ(writer->m_written, 40u);
    EXPECT_EQ(std::string(writer->m_status.c_str()),
              Status("TalvorStackMgr::TalvorStatusIO((%p)::Write() --  Partially Write %d (%d) "
                     "bytes\n",
                     writer.get(), 40, length));
    // One pass would finish the write. The others show that a writer whose events are cleared is
    // not called again.
    RunPasses(3);
    EXPECT_EQ(recorder.m_calls, 1);
    EXPECT_EQ(recorder.m_done, 1);
    EXPECT_EQ(recorder.m_status,
              Status("TalvorStackMgr::TalvorStatusIO(%p)::Write() --  Write complete %d (%d) "
                     "bytes\n",
                     writer.get(), length, length));
    EXPECT_EQ(Slurp(Runtime()), kFirstText);
}

TEST_F(StatusFileTest, WriterThatCannotOpenSaysWhy) {
    // A folder under the file's name survives the unlink and cannot be opened for writing, which
    // makes Init fail at its first step.
    fs::create_directories(Runtime());
    DoneRecorder recorder;
    StatusFileIO writer(
        new MemberCallback1<DoneRecorder, StatusFileIO*>(&recorder, &DoneRecorder::OnDone),
        string(kFirstText), true);
    EXPECT_FALSE(writer.Init());
    EXPECT_EQ(
        std::string(writer.m_status.c_str()),
        "TalvorStackMgr::StatusFileIO: Fail to open file " + Runtime() + ", Is a directory\n");
    EXPECT_EQ(writer.Fd(), -1);
    // Init failed before the writer joined the loop, so a pass has nothing to call.
    RunPasses(1);
    EXPECT_EQ(recorder.m_calls, 0);
}

TEST_F(StatusFileTest, WriterOutlivesItsOwnWriteHandler) {
    ASSERT_TRUE(m_stack->SaveTimeOfDay(kFirst));
    StatusFileIO* writer = m_stack->m_status_file_writer;
    ASSERT_NE(writer, nullptr);
    // The sets are filled by hand because RunPass would also run the activity that deletes the
    // writer, and the checks below still read it.
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(writer->Fd(), &writable);
    // The dispatch alone, without the activities that end a pass.
    GlobalEventLoop().MainNormalPrio(readable, writable);
    EXPECT_EQ(m_stack->m_status_file_writer, nullptr);
    // Still alive once its handler has returned: out of the loop and closed.
    EXPECT_EQ(writer->m_done, 1);
    EXPECT_EQ(writer->Fd(), -1);
    EXPECT_EQ(writer->Loop(), nullptr);
    // This pass runs the deferred deletion; the pointer must not be used after it.
    RunPasses(1);
    ASSERT_TRUE(WaitForCopies());
    EXPECT_EQ(Slurp(Persistent()), kFirstText);
}

TEST_F(StatusFileTest, FailedWriteLeavesThePersistentFileAlone) {
    Put(Persistent(), kOldText);
    TraceCapture trace;
    StatusFileIO::SetMaxWriteSize(20);
    ASSERT_TRUE(m_stack->SaveTimeOfDay(kFirst));
    StatusFileIO* writer = m_stack->m_status_file_writer;
    ASSERT_NE(writer, nullptr);
    RunPasses(1);
    // The first 20 bytes went through, so the failure below strikes in the middle of the text.
    ASSERT_EQ(writer->m_written, 20u);
    // The next write fails: the descriptor now only reads.
    const int read_only = open(Runtime().c_str(), O_RDONLY);
    ASSERT_GE(read_only, 0);
    // The descriptor number stays the same, so the loop still serves the writer, but it now refers
    // to a file opened for reading and the next write returns an error.
    ASSERT_EQ(dup2(read_only, writer->Fd()), writer->Fd());
    close(read_only);

    ASSERT_TRUE(RunUntilWritten());
    EXPECT_EQ(Slurp(Runtime()), std::string(kFirstText, 20));
    EXPECT_EQ(StatusFileIO::CopiesRunning(), 0u);
    // Still zero, as the failed write returned before a thread was started.
    EXPECT_EQ(m_stack->m_copy_thread, 0u);
    EXPECT_EQ(Slurp(Persistent()), kOldText);
    EXPECT_EQ(Logged(trace), std::vector<std::string>{"Failed to save time_of_day\n"});

    // Nothing half-done is left in the way of the next save.
    StatusFileIO::SetMaxWriteSize(0);
    ASSERT_TRUE(m_stack->SaveTimeOfDay(kFirst));
    ASSERT_TRUE(RunUntilWritten());
    ASSERT_TRUE(WaitForCopies());
    EXPECT_EQ(Slurp(Persistent()), kFirstText);
}

TEST_F(StatusFileTest, RuntimeFileThatCannotBeOpenedFailsTheSave) {
    Put(Persistent(), kOldText);
    fs::create_directories(Runtime());
    TraceCapture trace;
    EXPECT_FALSE(m_stack->SaveTimeOfDay(kFirst));
    // When Init fails, SaveTimeOfDay deletes the writer itself and does not wait for a callback.
    EXPECT_EQ(m_stack->m_status_file_writer, nullptr);
    EXPECT_EQ(Logged(trace), std::vector<std::string>{"m_status_file_writer.Init() failed\n"});
    RunPasses(2);
    EXPECT_EQ(StatusFileIO::CopiesRunning(), 0u);
    EXPECT_EQ(Slurp(Persistent()), kOldText);
}

TEST_F(StatusFileTest, FailedCopyStepLeavesThePersistentFileWhole) {
    Put(Persistent(), kOldText);
    // Taken before the failures, so that a temporary file left behind by a step shows up as an
    // extra name.
    const std::vector<std::string> names = Names(Path("/etc/morvane/talvor"));
    for (ReplaceStep step :
         {ReplaceStep::kBeforeCopy, ReplaceStep::kTempOpened, ReplaceStep::kDuringCopy,
          ReplaceStep::kBeforeSync, ReplaceStep::kBeforeRename}) {
        // Set before the save, because the copy thread reads it as soon as the write is done.
        g_fail_step = static_cast<int>(step);
        ASSERT_TRUE(m_stack->SaveTimeOfDay(kFirst));
        ASSERT_TRUE(RunUntilWritten());
        ASSERT_TRUE(WaitForCopies());
        EXPECT_EQ(Slurp(Runtime()), kFirstText);
        EXPECT_EQ(Slurp(Persistent()), kOldText) << static_cast<int>(step);
        EXPECT_EQ(Names(Path("/etc/morvane/talvor")), names) << static_cast<int>(step);
    }
}

TEST_F(StatusFileTest, NoNewWriteWhileTheCopyReadsTheRuntimeFile) {
    {
        std::lock_guard<std::mutex> hold(g_hold_mutex);
        g_hold_copy = true;
    }
    ASSERT_TRUE(m_stack->SaveTimeOfDay(kFirst));
    ASSERT_TRUE(RunUntilWritten());
    {
        std::unique_lock<std::mutex> hold(g_hold_mutex);
        // Waits until the thread is really inside the hook; only then is the copy known to be in
        // flight with its source unread.
        ASSERT_TRUE(
            g_hold_changed.wait_for(hold, std::chrono::seconds(5), [] { return g_copy_waiting; }));
    }
    // The copy has not read the file yet: truncating it now could copy a part.
    EXPECT_TRUE(m_stack->SaveTimeOfDay(kSecond));
    // The save answered true without starting a writer, because a running copy counts as a save in
    // progress.
    EXPECT_EQ(m_stack->m_status_file_writer, nullptr);
    EXPECT_EQ(Slurp(Runtime()), kFirstText);
    {
        std::lock_guard<std::mutex> hold(g_hold_mutex);
        g_hold_copy = false;
    }
    g_hold_changed.notify_all();
    ASSERT_TRUE(WaitForCopies());
    // The second time was dropped, not queued, so the first one arrives here.
    EXPECT_EQ(Slurp(Persistent()), kFirstText);
}

}  // namespace
}  // namespace Morvane
