// The hub's dynamic options on the running remote: what the simulated hub's
// DFOE master pushes, first from the hub file it starts with and then from
// that file changed while the remote runs, reaches the receive controller's
// allowed modcods and the carrier group's power compensation.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/hub/sim_hub.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::ExitCode;
using Morvane::Testing::HubLogShowing;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::ReadText;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;
using Morvane::Testing::WriteText;

// The hub file's remote group of the keys, as an operator writes it.
std::string RemoteDefinition(const std::string& bitmap, const std::string& alpha,
                             const std::string& limit) {
    return "[RMT_REMOTE_DEFINITION]\nallowed_modcod_bitmap = " + bitmap +
           "\nucp_power_compensation_alpha = " + alpha +
           "\nucp_power_compensation_limit = " + limit + "\n";
}

// Replaced whole, as a user's editor does: the hub never reads half a file.
void ReplaceHubFile(const Root& root, const std::string& text) {
    const std::string path = root.Path(Morvane::Sim::kSimHubFile);
    WriteText(path + ".new", text);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// The remote's own options hold no allowed modcods and the board's default
// compensation (0.375 and 4 on this family): every value below is the hub's.
TEST(TalvorDfoe, TheHubsPushedModcodsAndPowerCompensationTakeEffect) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    const std::string profile_hub = ReadText(root.Path(Morvane::Sim::kSimHubFile));
    ASSERT_NE(profile_hub.find("[RMT_UPSTREAM_VR_1]"), std::string::npos) << profile_hub;
    ReplaceHubFile(root, profile_hub + RemoteDefinition("3fff", "0.5", "2"));

    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    // The first push after the remote's entry.
    EXPECT_TRUE(talvor.WaitFor("Dvbs2RxCtrl::ReloadDfoe::configured modcod bitmap:3fff\n"))
        << talvor.Err();
    EXPECT_TRUE(
        talvor.WaitFor("CarrierGroup::ReloadPowerCompensation alpha 0.500000 limit 2.000000\n"))
        << talvor.Err();

    // The file changed under the running hub: a new version goes out.
    ReplaceHubFile(root, profile_hub + RemoteDefinition("0x1ff", "0.25", "3"));
    const std::string log = HubLogShowing(root, talvor, " dfoe: pushing options version ");
    EXPECT_NE(log.find(" hub file changed: its options to the link end\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" dfoe: pushing options version "), std::string::npos) << log;
    EXPECT_TRUE(talvor.WaitFor("Dvbs2RxCtrl::ReloadDfoe::configured modcod bitmap:1ff\n"))
        << talvor.Err();
    EXPECT_TRUE(
        talvor.WaitFor("CarrierGroup::ReloadPowerCompensation alpha 0.250000 limit 3.000000\n"))
        << talvor.Err();
    // Never the remote's own options in place of the hub's.
    EXPECT_FALSE(talvor.Seen("Dvbs2RxCtrl::ReloadDfoe::no modcod bitmap")) << talvor.Err();

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
