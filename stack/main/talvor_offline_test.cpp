// The console's "offline" and "online" on the running remote: going offline
// mutes the transmitter some 5 s later, so the hub hears nothing more from
// the remote, and going online lets it transmit again.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "platform/hub/sim_hub.h"
#include "stack/main/process_support.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Morvane::Testing::ExitCode;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::ReadText;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;

// The hub's log from the offset on, read again within the bound until it
// holds the text; the last reading of that part.
std::string HubLogShowingAfter(const Root& root, Talvor& talvor, size_t from,
                               const std::string& text) {
    std::string tail;
    for (const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs); Clock::now() < end;
         talvor.Pump(100)) {
        const std::string log = ReadText(root.Path(Morvane::Sim::kSimHubLog));
        tail = log.size() > from ? log.substr(from) : "";
        if (tail.find(text) != std::string::npos) break;
    }
    return tail;
}

size_t HubLogSize(const Root& root) { return ReadText(root.Path(Morvane::Sim::kSimHubLog)).size(); }

TEST(TalvorOffline, OfflineMutesTheTransmitterFiveSecondsLaterAndOnlineRestoresIt) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<Morvane::Testing::TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    // In the network the hub hears the remote every period.
    ASSERT_NE(HubLogShowingAfter(root, talvor, 0, " heard: ").find(" heard: "), std::string::npos);

    size_t from = HubLogSize(root);
    const auto offline_at = Clock::now();
    EXPECT_NE(admin->Run("offline", kRemotePrompt).find("Going Offline\n"), std::string::npos);
    std::string tail = HubLogShowingAfter(root, talvor, from, " transmitter muted\n");
    ASSERT_NE(tail.find(" transmitter muted\n"), std::string::npos) << tail << talvor.Err();
    const auto muted_after = Clock::now() - offline_at;
    // The countdown is 50 ticks of 100 ms; the hub looks at each window.
    EXPECT_GE(muted_after, std::chrono::milliseconds(4500));
    EXPECT_LE(muted_after, std::chrono::milliseconds(12000));
    // Until the mute the remote may still be heard, up to the end of the
    // hub's period that holds the mute; after that period, never.
    const size_t muted_line = tail.rfind('\n', tail.find(" transmitter muted\n"));
    const long muted_ms =
        std::stol(tail.substr(muted_line == std::string::npos ? 0 : muted_line + 1));
    for (const auto end = Clock::now() + std::chrono::milliseconds(3500); Clock::now() < end;)
        talvor.Pump(100);
    const std::string log = ReadText(root.Path(Morvane::Sim::kSimHubLog));
    std::istringstream lines(log.substr(from));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        if (std::stol(line) < muted_ms + 1000) continue;
        EXPECT_EQ(line.find(" heard: "), std::string::npos) << log.substr(from);
        EXPECT_EQ(line.find("traffic from DID"), std::string::npos) << log.substr(from);
    }
    EXPECT_NE(admin->Run("txstate", kRemotePrompt).find(" Offline Command"), std::string::npos);

    from = HubLogSize(root);
    EXPECT_NE(admin->Run("online", kRemotePrompt).find("Going Online\n"), std::string::npos);
    tail = HubLogShowingAfter(root, talvor, from, " heard: ");
    EXPECT_NE(tail.find(" transmitter unmuted\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find(" heard: "), std::string::npos) << tail << talvor.Err();

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
