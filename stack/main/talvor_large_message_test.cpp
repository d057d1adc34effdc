// The built program on the normal profile's root in the simulated hub's
// network: a service-level statistics report larger than one slot reaches
// the hub whole through the oobc layer, the OOB layer takes the OOB keys the
// hub pushes, and "remotestate" of a transmit-only mesh remote shows its
// mesh transmit mode.
//
// The scpc profile has no part here: its pull engine never learns a slot
// size, so its opportunistic-sending manager keeps a burst size of 1600
// bytes, above the largest report a ServiceLevelStatsMsg codes (1400 bytes
// and the proxy header); no report there is larger than a slot.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "platform/hub/sim_hub.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::AnswerShowing;
using Morvane::Testing::ExitCode;
using Morvane::Testing::HubDid;
using Morvane::Testing::HubLogShowing;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::RemoteStateShowing;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;

// The service levels the hub pushes besides level 0, which VR 0 always has.
constexpr int kPushedLevels = 20;

// Reports every second, first offered opportunistically; the hub pushes
// twenty more service levels for VR 0 and one OOB key; the remote is a
// star remote that may send in mesh (OPTIONS_FILE/mesh_tx_only).
TEST(TalvorLargeMessage, AReportLargerThanASlotReachesTheHubWholeThroughTheOobc) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    root.SetOption("NMS", "sl_stats_report_enabled", "1");
    root.SetOption("NMS", "fastest_sl_stats_report_interval_sec", "1");
    root.SetOption("NMS", "slowest_sl_stats_report_interval_sec", "1");
    root.SetOption("OPTIONS_FILE", "mesh_tx_only", "1");
    {
        std::ofstream hub(root.Path(Morvane::Sim::kSimHubFile), std::ios::app);
        for (int level = 1; level <= kPushedLevels; ++level) {
            hub << "[RMT_SERVICE_LEVEL_" << level << "]\nservice_level_id = " << level << "\n";
        }
        hub << "[RMT_OOB]\nfll_dac_effective_sec = 4321\n";
        ASSERT_TRUE(hub.good());
    }
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();

    // The hub's time plans give 438-byte blocks: a slot holds 434 bytes, so
    // a part of a report that goes out whole holds at most 17 levels. Whole,
    // the report codes to its 12-byte head, the entry count (4), the
    // remote's DID and record count (5) and 24 bytes for each of the 21
    // levels.
    const std::string log = HubLogShowing(root, talvor, " bytes reassembled\n");
    const std::string did = HubDid(log);
    ASSERT_FALSE(did.empty()) << log;
    const int whole = 12 + 4 + 5 + 24 * (kPushedLevels + 1);
    EXPECT_NE(log.find(" oobc from DID " + did + ": ServiceLevelStatsMsg of " +
                       std::to_string(whole) + " bytes reassembled\n"),
              std::string::npos)
        << log;

    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    // The local options name no OOB group: the value is the push's.
    const std::string param = "fll_dac_effective_sec = 4321\n";
    const std::string oob =
        AnswerShowing(*admin, talvor, "oob params show fll_dac_effective_sec", param, 250);
    EXPECT_NE(oob.find(param), std::string::npos) << oob;

    // The table main made for a TDMA remote holds the mode, MESH until the
    // hub says otherwise.
    const std::string mesh =
        "  (In Mesh TX ONLY mode)\n  (Mesh Tx Current Operating Mode : MESH)\n";
    const std::string state = RemoteStateShowing(*admin, talvor, mesh, 250);
    EXPECT_NE(state.find("  Modem State:      In Network\n" + mesh), std::string::npos) << state;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
