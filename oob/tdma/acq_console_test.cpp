#include "oob/tdma/acq_console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "oob/tdma/tdma_remote.h"

namespace Morvane::OOB {
namespace {

using Console::Testing::FakeTransport;
using Testing::RecordingWritable;

struct Flags {
    bool print;
    bool hold;
    bool fake;
    bool operator==(const Flags&) const = default;
};

Flags Now() {
    return {TdmaRemote::GetPrintAcq(), TdmaRemote::GetPrintHoldAcqBurst(),
            TdmaRemote::GetFakeAcqTrace()};
}

void ClearFlags() {
    TdmaRemote::SetPrintAcq(false);
    TdmaRemote::SetPrintHoldAcqBurst(false);
    TdmaRemote::SetFakeAcqTrace(false);
}

struct Step {
    std::vector<const char*> words;
    std::string screen;
    Flags after;
};

class AcqConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearFlags(); }
    void TearDown() override {
        m_sessions.clear();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        ResetFipsDefaults();
        GetGlobalParamTable().ResetAll();
        ClearFlags();
    }

    static std::string Call(int (*handler)(void*, Writable*, int, const char* const[]),
                            Writable* session, std::vector<const char*> words) {
        RecordingWritable out;
        handler(nullptr, session ? session : &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }
    static void Play(int (*handler)(void*, Writable*, int, const char* const[]),
                     const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            std::string line;
            for (const char* word : step.words) line += std::string(word) + " ";
            SCOPED_TRACE(line);
            EXPECT_EQ(Call(handler, nullptr, step.words), step.screen);
            EXPECT_EQ(Now(), step.after);
        }
    }

    Console::Session& LogIn(const char* user, FakeTransport& transport) {
        m_sessions.push_back(std::make_unique<Console::Session>(
            nullptr, &transport, Console::Mode::kPlain, true, user, nullptr));
        Console::Session& session = *m_sessions.back();
        session.Start();
        Console::Testing::Type(session, std::string(user) + "\nx\n");
        transport.Take();
        return session;
    }

    std::vector<std::unique_ptr<Console::Session>> m_sessions;
};

const char* const kAcqUsage = "Usage: acq {on|off|toggle} {hold_acq_burst}\n";

TEST_F(AcqConsoleTest, AcqSwitchesThePrintOrTheHoldFlag) {
    Play(&AcqCommand,
         {
             {{"acq"}, kAcqUsage, {false, false, false}},
             {{"acq", "help"}, kAcqUsage, {false, false, false}},
             {{"acq", "ON"}, kAcqUsage, {false, false, false}},
             {{"acq", "on"}, "Print ACQ is: ON\r\n", {true, false, false}},
             {{"acq", "on", "hold_acq_burst"},
              "Print Hold ACQ Burst is: ON\r\n",
              {true, true, false}},
             {{"acq", "off"}, "Print ACQ is: OFF\r\n", {false, true, false}},
             // Only the whole word selects the hold flag.
             {{"acq", "toggle", "hold_acq"}, "Print ACQ is: ON\r\n", {true, true, false}},
             {{"acq", "toggle", "hold_acq_burst_"}, "Print ACQ is: OFF\r\n", {false, true, false}},
             {{"acq", "toggle", "HOLD_ACQ_BURST"}, "Print ACQ is: ON\r\n", {true, true, false}},
             {{"acq", "toggle", "hold_acq_burst"},
              "Print Hold ACQ Burst is: OFF\r\n",
              {true, false, false}},
             {{"acq", "off", "hold_acq_burst", "more"},
              "Print Hold ACQ Burst is: OFF\r\n",
              {true, false, false}},
             {{"acq", "bogus", "hold_acq_burst"}, kAcqUsage, {true, false, false}},
             {{"acq", "toggle"}, "Print ACQ is: OFF\r\n", {false, false, false}},
         });
    // The usage names the word the command was typed as.
    EXPECT_EQ(Call(&AcqCommand, nullptr, {"tdma/acq"}),
              "Usage: tdma/acq {on|off|toggle} {hold_acq_burst}\n");
    // A help request prints nothing.
    RecordingWritable out;
    const char* words[] = {"acq", "on"};
    EXPECT_EQ(AcqCommand(nullptr, &out, -1, words), 0);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(Now(), (Flags{false, false, false}));
}

TEST_F(AcqConsoleTest, FakeAcqSwitchesItsOwnFlagBehindTheSecurityCheck) {
    const char* const usage = "Usage: fake_acq {on|off|toggle}\n";
    Play(&FakeAcqCommand,
         {
             {{"fake_acq"}, usage, {false, false, false}},
             {{"fake_acq", "hold_acq_burst"}, usage, {false, false, false}},
             {{"fake_acq", "on"}, "Print ACQ is: ON\r\n", {false, false, true}},
             {{"fake_acq", "toggle"}, "Print ACQ is: OFF\r\n", {false, false, false}},
             {{"fake_acq", "toggle"}, "Print ACQ is: ON\r\n", {false, false, true}},
             {{"fake_acq", "Off"}, usage, {false, false, true}},
             {{"fake_acq", "off"}, "Print ACQ is: OFF\r\n", {false, false, false}},
         });

    // In FIPS mode a session without CSP access changes nothing and sees only
    // the refusal, whatever it typed.
    SetFipsMode(true);
    Play(&FakeAcqCommand,
         {
             {{"fake_acq", "on"}, "% CSP access denied\n", {false, false, false}},
             {{"fake_acq", "toggle"}, "% CSP access denied\n", {false, false, false}},
             {{"fake_acq"}, "% CSP access denied\n", {false, false, false}},
         });
    TdmaRemote::SetFakeAcqTrace(true);
    Play(&FakeAcqCommand, {{{"fake_acq", "off"}, "% CSP access denied\n", {false, false, true}}});
}

TEST_F(AcqConsoleTest, RegisteredCommandsAnswerTheSessionsTheirAccessAdmits) {
    Console::Testing::AcceptEveryLogin();
    ConsoleClearCommands();
    ASSERT_TRUE(RegisterAcqCommand(nullptr));
    ASSERT_TRUE(RegisterFakeAcqCommand(nullptr));
    FakeTransport user_out, admin_out;
    Console::Session& user = LogIn("user", user_out);
    Console::Session& admin = LogIn("admin", admin_out);
    user.SetDebugMode(true);
    const auto run = [](Console::Session& session, FakeTransport& out, const char* line) {
        return Console::Testing::RunLine(session, out, line);
    };

    EXPECT_EQ(run(user, user_out, "acq on"), "Print ACQ is: ON\r\n");
    EXPECT_EQ(run(user, user_out, "fake_acq on"), "% Unknown command: fake_acq on\n");
    // Debug-only: unknown until the session turns debug mode on.
    EXPECT_EQ(run(admin, admin_out, "fake_acq on"), "% Unknown command: fake_acq on\n");
    EXPECT_EQ(Now(), (Flags{true, false, false}));
    admin.SetDebugMode(true);
    EXPECT_EQ(run(admin, admin_out, "fake_acq on"), "Print ACQ is: ON\r\n");
    EXPECT_EQ(run(admin, admin_out, "acq toggle hold_acq_burst"),
              "Print Hold ACQ Burst is: ON\r\n");

    // In FIPS mode the level-4 session passes once its CSP access is on.
    SetFipsMode(true);
    EXPECT_EQ(run(admin, admin_out, "fake_acq off"), "% CSP access denied\n");
    EXPECT_EQ(Now(), (Flags{true, true, true}));
    admin.SetVariable("CSP_ENABLED", 1);
    EXPECT_EQ(run(admin, admin_out, "fake_acq off"), "Print ACQ is: OFF\r\n");
    EXPECT_EQ(Now(), (Flags{true, true, false}));
}

}  // namespace
}  // namespace Morvane::OOB
