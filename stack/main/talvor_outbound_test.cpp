// The outbound cut on the running remote through the root's outbound switch:
// a short cut leaves the remote in the network; one past the tolerance makes
// it leave, fall silent and, once the outbound is back, acquire the hub's
// network again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/hub/sim_hub.h"
#include "platform/sim/sim_board.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::ExitCode;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::ReadText;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;
using Morvane::Testing::WriteText;
using Clock = std::chrono::steady_clock;

constexpr char kInNetwork[] = "Modem State:      In Network";
constexpr char kLeft[] = "Modem State:      Waiting for RXer Lock";
constexpr char kStateChange[] = "In network state change \n";
// Longer than demod_unlock_tolerance (15 s) and ucp_out_of_network_count (20 s).
constexpr int kLongCutMs = 25000;
constexpr int kShortCutMs = 5000;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class TalvorOutbound : public ::testing::Test {
  protected:
    std::string HubLog() const { return ReadText(m_root.Path(Morvane::Sim::kSimHubLog)); }
    void Switch(bool on) {
        // Written whole and renamed over, as a careful user does; the hub
        // also copes with a file caught half written.
        const std::string path = m_root.Path(std::string(Morvane::Sim::kSimOutboundDir) + "rx1");
        WriteText(path + ".new", on ? "1\n" : "0\n");
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }
    // The hub's log until it holds text n times, within bound_ms.
    bool HubLogHas(Talvor& talvor, const std::string& text, size_t n, int bound_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(bound_ms);
        while (Count(HubLog(), text) < n) {
            if (Clock::now() > end) return false;
            talvor.Pump(100);
        }
        return true;
    }
    // "remotestate" until it holds text, within bound_ms; the last answer.
    std::string StateShowing(TelnetClient& admin, Talvor& talvor, const std::string& text,
                             int bound_ms) {
        std::string answer;
        const auto end = Clock::now() + std::chrono::milliseconds(bound_ms);
        while (Clock::now() < end) {
            answer = admin.Run("remotestate", kRemotePrompt);
            if (answer.find(text) != std::string::npos) break;
            talvor.Pump(250);
        }
        return answer;
    }
    // The outbound stays cut for ms (from the hub's "outbound off"), the
    // program's outputs read meanwhile.
    void Hold(Talvor& talvor, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) talvor.Pump(100);
    }
    // The hub's "last heard" figure of its latest "outbound on" line; -1 when none.
    long long LastHeardAtRestore() const {
        const std::string log = HubLog();
        const std::string head = "outbound on, DID ";
        const size_t at = log.rfind(head);
        if (at == std::string::npos) return -1;
        const size_t heard = log.find(" last heard ", at);
        if (heard == std::string::npos) return -1;
        return std::atoll(log.c_str() + heard + 12);
    }

    Root m_root;
};

TEST_F(TalvorOutbound, AShortCutIsRiddenOutALongOneLeavesAndTheRemoteComesBack) {
    ASSERT_TRUE(m_root.CreateProfile("normal"));
    // A hub that notices a remote silent for 10 s, as a real hub does, and
    // invites it again.
    const std::string hub_file = m_root.Path(Morvane::Sim::kSimHubFile);
    std::string hub = ReadText(hub_file);
    const size_t key = hub.find("lost_after_ms = 0\n");
    ASSERT_NE(key, std::string::npos) << hub;
    hub.replace(key, 18, "lost_after_ms = 10000\n");
    WriteText(hub_file, hub);

    Talvor talvor(m_root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kStateChange, kAcquireBoundMs)) << talvor.Out() << talvor.Err();
    std::unique_ptr<TelnetClient> admin = RemoteAdmin(m_root, talvor);
    ASSERT_NE(admin, nullptr);
    std::string state = StateShowing(*admin, talvor, kInNetwork, kAcquireBoundMs);
    ASSERT_NE(state.find(kInNetwork), std::string::npos) << state;

    // ---- 5 s: the receiver unlocks and locks again, the remote stays in ----
    {
        SCOPED_TRACE("short cut");
        Switch(false);
        ASSERT_TRUE(HubLogHas(talvor, "outbound off\n", 1, 5000)) << HubLog();
        state = StateShowing(*admin, talvor, "RXer Lock:        UNLOCKED", 5000);
        EXPECT_NE(state.find("RXer Lock:        UNLOCKED"), std::string::npos) << state;
        Hold(talvor, kShortCutMs);
        Switch(true);
        ASSERT_TRUE(HubLogHas(talvor, "outbound on, ", 1, 5000)) << HubLog();
        // The hub heard nothing while its outbound was cut.
        EXPECT_GE(LastHeardAtRestore(), kShortCutMs - 1000) << HubLog();
        state = StateShowing(*admin, talvor, "RXer Lock:        LOCKED", 5000);
        EXPECT_NE(state.find("RXer Lock:        LOCKED"), std::string::npos) << state;
        EXPECT_NE(state.find(kInNetwork), std::string::npos) << state;
        // Past what a leave would have taken, had the cut been long.
        Hold(talvor, 10000);
        state = admin->Run("remotestate", kRemotePrompt);
        EXPECT_NE(state.find(kInNetwork), std::string::npos) << state;
        EXPECT_EQ(Count(talvor.Err() + talvor.Out(), kStateChange), 1u);
        EXPECT_EQ(Count(HubLog(), "reacquire: inviting again"), 0u) << HubLog();
        EXPECT_EQ(Count(HubLog(), " in the network\n"), 1u) << HubLog();
    }

    // ---- 25 s: the remote leaves and stays silent, then comes back ----
    {
        SCOPED_TRACE("long cut");
        const auto cut = Clock::now();
        Switch(false);
        ASSERT_TRUE(HubLogHas(talvor, "outbound off\n", 2, 5000)) << HubLog();
        state = StateShowing(*admin, talvor, kLeft, kLongCutMs);
        EXPECT_NE(state.find(kLeft), std::string::npos) << state;
        EXPECT_EQ(Count(talvor.Err() + talvor.Out(), kStateChange), 2u);
        const auto left = Clock::now();
        // The hub, hearing nothing, took the remote out and invites again.
        EXPECT_TRUE(HubLogHas(talvor, "reacquire: inviting again", 1, 5000)) << HubLog();
        EXPECT_NE(HubLog().find(" silent for "), std::string::npos) << HubLog();
        const int held = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cut).count());
        Hold(talvor, kLongCutMs > held ? kLongCutMs - held : 0);
        Switch(true);
        ASSERT_TRUE(HubLogHas(talvor, "outbound on, ", 2, 5000)) << HubLog();
        EXPECT_GE(LastHeardAtRestore(), kLongCutMs - 1000) << HubLog();
        std::printf("left the network %lld ms into the cut\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(left - cut).count()));
        // Invited again, the remote answers and the hub takes it in.
        const auto restored = Clock::now();
        EXPECT_TRUE(HubLogHas(talvor, " in the network\n", 2, kAcquireBoundMs)) << HubLog();
        state = StateShowing(*admin, talvor, kInNetwork, kAcquireBoundMs);
        EXPECT_NE(state.find(kInNetwork), std::string::npos) << state;
        // The link session opens again a moment after the entry.
        state = StateShowing(*admin, talvor, "Link Layer State: Established", kAcquireBoundMs);
        EXPECT_NE(state.find("Link Layer State: Established"), std::string::npos) << state;
        std::printf("back in the network %lld ms after the restore\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               Clock::now() - restored)
                                               .count()));
    }

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
