// The built program on the normal profile made mobile: the modem controller's
// mobile remote takes its steps, and the remote's consoles show what their
// owners pass along.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "stack/main/process_support.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::ExitCode;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;

constexpr char kMobileInit[] =
    "MobileRemote Init: no look-angle projection, so a position gives no timing offset\n";
constexpr char kMobileReload[] = "MobileRemote Reload: mobile remote type 4\n";

// MOBILE is_mobile on the normal profile's TDMA remote: the Yltra modem
// controller makes its mobile remote, whose Init and Reload run within the
// controller's, and the remote comes up as before. "dma/stats" shows the
// transmit driver's burst-time-plan counters, which the manager's TDMA
// upstream selects, then the first receive driver's; "rx/hestral" names the
// state of both of its queues.
TEST(TalvorConsoleGaps, AMobileNormalRemoteRunsItsMobileRemoteAndShowsItsDmaStats) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    root.SetOption("MOBILE", "is_mobile", "1");
    root.SetOption("OPTIONS_FILE", "mobile_remote_type", "4");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("Firmware KAT passed\n")) << talvor.Out() << talvor.Err();
    ASSERT_TRUE(talvor.WaitFor(kMobileReload)) << talvor.Out() << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Yltra Remote CreateYltraMdmCtrl\n"));
    EXPECT_TRUE(talvor.Seen(kMobileInit)) << talvor.Err();
    ASSERT_TRUE(talvor.WaitFor("modem_control reload returns with return value of: 1\n"))
        << talvor.Err();
    for (const char* failure : {"MobileRmt Init failed", "Mobile Reload failed",
                                "MOBILE_CFG_FAILURE", "Recovery Mode Enterred"}) {
        EXPECT_FALSE(talvor.Seen(failure)) << failure << "\n" << talvor.Err();
    }

    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    admin->Run("debugmode on", kRemotePrompt);
    const std::string stats = admin->Run("dma/stats", kRemotePrompt);
    const size_t tx = stats.find("TX STATS\n\tBD Count:\t\t");
    const size_t btp = stats.find("BTP STATS\n\tBTP Missed Count:\t");
    const size_t rx = stats.find("RX STATS\n");
    EXPECT_NE(tx, std::string::npos) << stats;
    EXPECT_NE(btp, std::string::npos) << stats;
    EXPECT_NE(rx, std::string::npos) << stats;
    EXPECT_TRUE(tx < btp && btp < rx) << stats;
    EXPECT_EQ(stats.find("HDLC Error Count"), std::string::npos) << stats;

    // The receive soft processor's queue rows both say enabled or disabled.
    const std::string page = admin->Run("rx/hestral", kRemotePrompt);
    EXPECT_NE(page.find("\n-- PCI --\n"
                        " [conf]  BTP Q                enabled   \n"
                        "         MCFP Q               disabled  \n"),
              std::string::npos)
        << page;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
