// Whatever step of a write fails or ends the process, each file that must
// survive a restart holds its old content or its new one, whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crypto/key_roll.h"
#include "crypto/password_hash.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/file_options.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_test_support.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/services/keyroll_mgr.h"
#include "stack/startup/startup_helpers.h"
#include "stack/startup/time_of_day.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Testing::Put;
using Testing::RecordingWritable;
using Testing::Slurp;
using Testing::TempSysRoot;

constexpr int kEndedAtStep = 77;
constexpr int64_t kOldTime = 1600000000;  // 2020-09-13 12:26:40 UTC
constexpr int64_t kNewTime = 1700000000;  // 2023-11-14 22:13:20 UTC
constexpr char kOldPassword[] = "old secret";
constexpr char kNewPassword[] = "new secret";

// Where the hook acts, set before a write starts (also on the copy thread).
ReplaceStep g_step;
std::string g_target;
bool g_end_process = false;
std::atomic<bool> g_reached{false};

bool AtStep(ReplaceStep step, const char* path) {
    if (step != g_step || g_target != path) return true;
    g_reached = true;
    if (g_end_process) _exit(kEndedAtStep);
    return false;
}

const char* StepName(ReplaceStep step) {
    switch (step) {
        case ReplaceStep::kTempOpened:
            return "temporary opened";
        case ReplaceStep::kBeforeSync:
            return "before fsync";
        case ReplaceStep::kBeforeRename:
            return "before rename";
        case ReplaceStep::kBeforeCopy:
            return "before the copy";
        case ReplaceStep::kDuringCopy:
            return "during the copy";
    }
    return "?";
}

std::string OptionValue(const std::string& path, const char* group, const char* key) {
    FileOptions file(path.c_str(), true);
    const char* value = file.GetError() ? nullptr : file.GetValue(group, key);
    return value ? value : "";
}

class CrashSafetyTest : public ::testing::Test {
  protected:
    // The old files and a fresh manager holding the old options.
    void Prepare() {
        Release();
        g_reached = false;
        g_target.clear();
        fs::create_directories(m_root.Dir() + "/etc/morvane/talvor");
        fs::create_directories(m_root.Dir() + "/var/run/morvane");
        fs::create_directories(m_root.Dir() + "/etc/morvane/certs_sha512");
        Put(Board(kTalvorOptionFile), "[ETH0]\ninterface = ixp0\n[SECURITY]\npassword = " +
                                          std::string(HashNewPassword(kOldPassword, 1).c_str()) +
                                          "\n");
        Put(Board(kPersistentStateFile), BuildTimeOfDayXml(kOldTime).c_str());
        m_stack = std::make_unique<TalvorStackMgr>();
        ASSERT_TRUE(m_stack->m_options.Parse(Slurp(Board(kTalvorOptionFile)).c_str(), false));
        m_control.m_context = m_stack.get();
        m_control.m_options = &m_stack->m_options;
        m_control.m_modify_allowed = true;
        ASSERT_TRUE(m_stack->m_keyroll_mgr.Init("keyroll_mgr", 4242));
        SetAccRoll(m_stack->m_keyroll_mgr, 0);
        Morvane::string error;
        ASSERT_TRUE(m_stack->m_keyroll_mgr.DumpAccKey(&error)) << error.c_str();
        m_session = std::make_unique<Console::Session>(nullptr, &m_transport, Console::Mode::kPlain,
                                                       true, "admin", &m_loop);
    }
    void Release() {
        SetReplaceStepHook(nullptr);
        m_session.reset();
        m_stack.reset();
        GetGlobalParamTable().ResetAll();
    }
    void TearDown() override { Release(); }

    std::string Board(const char* path) const { return m_root.Dir() + path; }

    // A write of one file, and how its new content is told from its old.
    struct Writer {
        const char* name;
        const char* file;
        std::vector<ReplaceStep> steps;  // where it passes
        std::function<void(CrashSafetyTest&)> write;
        std::function<bool(CrashSafetyTest&, const std::string& path)> is_new;
    };

    static std::vector<Writer> Writers() {
        const std::vector<ReplaceStep> replace = {
            ReplaceStep::kTempOpened, ReplaceStep::kBeforeSync, ReplaceStep::kBeforeRename};
        const std::vector<ReplaceStep> copy = {ReplaceStep::kBeforeCopy, ReplaceStep::kTempOpened,
                                               ReplaceStep::kDuringCopy, ReplaceStep::kBeforeSync,
                                               ReplaceStep::kBeforeRename};
        auto opt_changed = [](CrashSafetyTest&, const std::string& path) {
            return OptionValue(path, "ETH0", "interface") == "eth9";
        };
        auto new_time = [](CrashSafetyTest&, const std::string&) {
            return ReadSavedTimeOfDay() == kNewTime;
        };
        return {
            {"options flash", kTalvorOptionFile, replace,
             [](CrashSafetyTest& t) {
                 t.m_stack->m_options.SetValue("ETH0", "interface", "eth9");
                 RecordingWritable out;
                 TalvorStackMgr::FlashOptionsAction(&t.m_control, &out);
             },
             opt_changed},
            {"received options package", kTalvorOptionFile, replace,
             [](CrashSafetyTest& t) {
                 Options received(t.m_stack->m_options);
                 received.SetValue("ETH0", "interface", "eth9");
                 bool ok = false;
                 t.m_stack->OnRxOptionsPackage(received, ok);
             },
             opt_changed},
            {"passwd", kTalvorOptionFile, replace,
             [](CrashSafetyTest& t) {
                 Console::ChgPwdRecord record;
                 record.m_new = kNewPassword;
                 record.m_target_level = 2;
                 record.m_context = t.m_stack.get();
                 t.m_stack->ChangeConsolePassword(t.m_session.get(), &record);
             },
             [](CrashSafetyTest&, const std::string& path) {
                 return CheckPasswordHash(kNewPassword,
                                          OptionValue(path, "SECURITY", "password").c_str());
             }},
            {"time saved at stop", kPersistentStateFile, replace,
             [](CrashSafetyTest&) { SaveTimeToFile(kNewTime); }, new_time},
            {"time of day", kPersistentStateFile, copy,
             [](CrashSafetyTest& t) {
                 ASSERT_TRUE(t.m_stack->SaveTimeOfDay(kNewTime));
                 // The copy runs on its own thread: wait for its end or for the hook.
                 const std::string path = t.Board(kPersistentStateFile);
                 const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                 while (std::chrono::steady_clock::now() < end && !g_reached &&
                        ReadSavedTimeOfDay() != kNewTime)
                     GlobalEventLoop().RunPass();
                 // A failed copy removes its temporary on the way out.
                 while (std::chrono::steady_clock::now() < end &&
                        !t.Leftovers(kPersistentStateFile).empty())
                     std::this_thread::yield();
             },
             new_time},
            {"ACC key checkpoint", kKeyrollCheckpointFile, replace,
             [](CrashSafetyTest& t) {
                 SetAccRoll(t.m_stack->m_keyroll_mgr, 1);
                 Morvane::string error;
                 t.m_stack->m_keyroll_mgr.DumpAccKey(&error);
             },
             [](CrashSafetyTest& t, const std::string&) {
                 TalvorKeyrollMgr& keys = t.m_stack->m_keyroll_mgr;
                 keys.ClearAcc();
                 // Without controllers the roll is restored but cannot be pushed.
                 Morvane::string error;
                 keys.LoadAccKey(nullptr, &error);
                 return keys.GetAccKeyRoll()->m_activeIndex == 1;
             }},
        };
    }

    // The ACC roll with slots 0 to active valid, the last of them active.
    static void SetAccRoll(TalvorKeyrollMgr& keys, int active) {
        KeyRoll* roll = keys.GetAccKeyRoll();
        ASSERT_NE(roll, nullptr);
        roll->Clear();
        for (int slot = 0; slot <= active; ++slot) {
            const std::vector<uint8_t> key(32, uint8_t(0xA0 + slot));
            roll->m_slots[slot].m_valid = true;
            ASSERT_TRUE(roll->m_slots[slot].m_key.SetBytes(key.data(), 32));
        }
        roll->m_activeIndex = active;
    }

    // The names in the file's folder that are not the given files.
    std::vector<std::string> Leftovers(const char* file) const {
        std::vector<std::string> names;
        const fs::path target(Board(file));
        for (const auto& entry : fs::directory_iterator(target.parent_path())) {
            const std::string name = entry.path().filename();
            // The checkpoint keeps its last content as ".bak" on purpose.
            if (name.rfind(target.filename().string() + ".", 0) == 0 &&
                name != target.filename().string() + ".bak")
                names.push_back(name);
        }
        return names;
    }

    // Fresh old files, and the hook set to act at step on the writer's file;
    // the file's old content.
    std::string Arm(const Writer& writer, ReplaceStep step, bool end_process) {
        Prepare();
        g_step = step;
        g_target = Board(writer.file);
        g_end_process = end_process;
        return Slurp(g_target);
    }

    TempSysRoot m_root{"mrv_crash"};
    EventLoop m_loop;
    Console::Testing::FakeTransport m_transport;
    std::unique_ptr<Console::Session> m_session;
    std::unique_ptr<TalvorStackMgr> m_stack;
    OptionsCommandControlObj m_control;
};

TEST_F(CrashSafetyTest, AFailedStepLeavesTheOldFileAndNoTemporary) {
    for (const Writer& writer : Writers()) {
        for (ReplaceStep step : writer.steps) {
            SCOPED_TRACE(std::string(writer.name) + ", " + StepName(step));
            const std::string path = Board(writer.file);
            const std::string old = Arm(writer, step, false);
            SetReplaceStepHook(&AtStep);
            writer.write(*this);
            SetReplaceStepHook(nullptr);
            EXPECT_TRUE(g_reached);
            EXPECT_EQ(Slurp(path), old);
            EXPECT_TRUE(Leftovers(writer.file).empty());
        }
    }
}

TEST_F(CrashSafetyTest, AProcessEndedAtAStepLeavesTheOldFileWhole) {
    for (const Writer& writer : Writers()) {
        for (ReplaceStep step : writer.steps) {
            SCOPED_TRACE(std::string(writer.name) + ", " + StepName(step));
            const std::string path = Board(writer.file);
            const std::string old = Arm(writer, step, true);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                SetReplaceStepHook(&AtStep);
                writer.write(*this);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), kEndedAtStep);
            EXPECT_EQ(Slurp(path), old);
        }
    }
}

TEST_F(CrashSafetyTest, EveryWriterReplacesItsFileWhenNothingFails) {
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        Prepare();
        writer.write(*this);
        EXPECT_TRUE(writer.is_new(*this, Board(writer.file)));
        EXPECT_TRUE(Leftovers(writer.file).empty());
    }
}

}  // namespace
}  // namespace Morvane
