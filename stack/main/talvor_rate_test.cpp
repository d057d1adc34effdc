// The channel rate on the running program: the remote's QoS cores size a
// service level's time-based queue by the rate of the return carrier the
// hub gives, and follow it when the hub's operator changes the carrier. On
// TDMA the carrier group's nominal carrier gives the rate (its block bytes x
// timeslots x 64 bit/s, a 125 ms frame) and the TDMA layer's slot counts
// reach the stack manager; on SCPC the transmit controller's carrier does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/hub/sim_hub.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::AnswerShowing;
using Morvane::Testing::ExitCode;
using Morvane::Testing::HubLogShowing;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::ReadText;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;
using Morvane::Testing::WriteText;

// Service level 1 of the remote's own virtual remote, its queue 100 ms of
// the channel: below the rate's bytes the floor of 3084 holds.
void AddTimeBasedServiceLevel(Root& root) {
    root.SetOption("SERVICE_LEVEL_1", "service_level_id", "1");
    root.SetOption("SERVICE_LEVEL_1", "max_depth_bytes", "0");
    root.SetOption("SERVICE_LEVEL_1", "max_depth_ms", "100");
}

// The service level's settings, asked again 250 ms apart within the bound
// until they hold the byte limit; the last answer.
std::string LimitShowing(TelnetClient& admin, Talvor& talvor, const std::string& bytes) {
    return AnswerShowing(admin, talvor, "qos 0 sl 1 params", "max_depth_bytes = " + bytes + "\n");
}

// The hub operator's change: one line of the running hub's file, the file
// replaced whole so that the hub never reads half of it.
void ChangeHubSetting(const Root& root, const std::string& from, const std::string& to) {
    const std::string path = root.Path(Morvane::Sim::kSimHubFile);
    std::string text = ReadText(path);
    const size_t at = text.find("\n" + from + "\n");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at + 1, from.size(), to);
    WriteText(path + ".new", text);
    std::filesystem::rename(path + ".new", path);
}

// The normal profile's TDMA remote in the hub's network: its nominal carrier
// of 100 timeslots of 438-byte blocks is 2803200 bit/s, so 100 ms are 35040
// bytes, and the stack manager hears the 100 timeslots as the nominal and
// the largest slot count. The hub's carrier cut to 50 timeslots halves the
// limit and both counts.
TEST(TalvorRate, TheTdmaQueueLimitFollowsTheHubsNominalCarrier) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    AddTimeBasedServiceLevel(root);
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);

    const std::string first = LimitShowing(*admin, talvor, "35040");
    EXPECT_NE(first.find("max_depth_ms = 100\n"), std::string::npos) << first;
    EXPECT_NE(first.find("max_depth_bytes = 35040\n"), std::string::npos) << first;
    EXPECT_TRUE(talvor.WaitFor(
        "TdmaRemoteTalvorStackMgr::OnNominalSlotsUpdate slots 100 frame length 125 \n"))
        << talvor.Err();
    EXPECT_TRUE(
        talvor.WaitFor("TdmaRemoteTalvorStackMgr::OnMaxSlotsUpdate slots 100 frame length 125 \n"))
        << talvor.Err();

    ChangeHubSetting(root, "timeslots = 100", "timeslots = 50");
    const std::string log = HubLogShowing(root, talvor, " hub settings changed: SI version 2, ");
    EXPECT_NE(log.find(" hub settings changed: SI version 2, 50 timeslots, "), std::string::npos)
        << log;
    const std::string second = LimitShowing(*admin, talvor, "17520");
    EXPECT_NE(second.find("max_depth_bytes = 17520\n"), std::string::npos) << second;
    EXPECT_TRUE(talvor.WaitFor(
        "TdmaRemoteTalvorStackMgr::OnNominalSlotsUpdate slots 50 frame length 125 \n"))
        << talvor.Err();
    EXPECT_TRUE(
        talvor.WaitFor("TdmaRemoteTalvorStackMgr::OnMaxSlotsUpdate slots 50 frame length 125 \n"))
        << talvor.Err();

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// The scpc profile's remote: its return carrier of 1 Msym/s, QPSK of rate
// 2/3, carries 1333333 bit/s, so 100 ms are 16667 bytes; the hub's carrier
// at 2 Msym/s doubles the limit.
TEST(TalvorRate, TheScpcQueueLimitFollowsTheHubsCarrier) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("scpc"));
    AddTimeBasedServiceLevel(root);
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("\nACQ!: In Network\n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);

    const std::string first = LimitShowing(*admin, talvor, "16667");
    EXPECT_NE(first.find("max_depth_bytes = 16667\n"), std::string::npos) << first;

    ChangeHubSetting(root, "symbol_rate = 1000000", "symbol_rate = 2000000");
    const std::string log = HubLogShowing(root, talvor, " hub settings changed: SI version 2, ");
    EXPECT_NE(log.find(" symbol rate 2000000, "), std::string::npos) << log;
    const std::string second = LimitShowing(*admin, talvor, "33333");
    EXPECT_NE(second.find("max_depth_bytes = 33333\n"), std::string::npos) << second;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
