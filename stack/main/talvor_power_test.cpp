// Power management on the running program: an idle remote in the hub's
// network sleeps with its transmitter muted, and LAN traffic of a service
// level that wakes it unmutes it again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "mgmt/nms_link_test_support.h"
#include "platform/profiles/sim_profiles.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::B;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::ExitCode;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::ReadText;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::Root;
using Morvane::Testing::SimLanPort;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;

// The command asked again, 250 ms apart and within the bound, until its
// answer holds every line; the last answer.
std::string Showing(TelnetClient& admin, Talvor& talvor, const std::string& command,
                    std::initializer_list<std::string> lines) {
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (std::chrono::steady_clock::now() < end) {
        answer = admin.Run(command, kRemotePrompt);
        bool all = true;
        for (const std::string& line : lines) all = all && answer.find(line) != std::string::npos;
        if (all) break;
        talvor.Pump(250);
    }
    return answer;
}

std::string Field(const Root& root, const char* path) {
    std::string text = ReadText(root.Path(path));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A profile's run: what the program traces once the remote is in the hub's
// network, and a board field of the outdoor unit with its value while muted
// and once unmuted.
struct Run {
    const char* m_profile;
    const char* m_in_network;
    const char* m_field;
    const char* m_muted;
    const char* m_unmuted;
};

// The profile with power management on and a sleep timeout of 5 s, the
// outdoor unit on the Tx 10 MHz reference, and ICMP in a service level that
// wakes the remote. Once in the network and idle, the remote reports its
// sleep and mutes: the transmit state shows the warning of a muted
// transmitter. An echo request from a LAN host wakes it: the mute is lifted.
void SleepsMutedAndWakesOnLanTraffic(const Run& run) {
    Root root;
    ASSERT_TRUE(root.CreateProfile(run.m_profile));
    root.SetOption("POWER_MANAGEMENT", "enable", "1");
    root.SetOption("POWER_MANAGEMENT", "sleep_timeout", "5");
    root.SetOption("ODU", "odu_tx_10_mhz", "1");
    root.SetOption("SERVICE_LEVEL_1", "service_level_id", "1");
    root.SetOption("SERVICE_LEVEL_1", "name", "wakeup");
    root.SetOption("SERVICE_LEVEL_1", "trigger_wakeup", "1");
    root.SetOption("RULE_1", "PROTOCOL", "EQUAL 1");
    root.SetOption("RULE_1", "service_level", "1");
    SimLanPort lan(root, Morvane::Sim::kSimLanInterface);
    ASSERT_TRUE(lan.Bound());
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(run.m_in_network, kAcquireBoundMs)) << talvor.Out() << talvor.Err();
    ASSERT_TRUE(talvor.WaitFor("REMOTE GOES TO SLEEP MODE FOR POWER SAVING")) << talvor.Err();
    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);

    const std::string asleep = Showing(*admin, talvor, "powermgmt status", {"Mode   : sleep\n"});
    ASSERT_NE(asleep.find("Power Mgmt Mode   : sleep\n"), std::string::npos)
        << asleep << talvor.Err();
    const std::string muted = Showing(*admin, talvor, "txstate", {"TX State\t\t: Warning\n"});
    EXPECT_NE(muted.find("TX State\t\t: Warning\n"), std::string::npos) << muted;
    EXPECT_EQ(Field(root, run.m_field), run.m_muted);
    const std::string state = admin->Run("remotestate", kRemotePrompt);
    EXPECT_NE(state.find("  Modem State:      In Network  (In Sleep mode)\n"), std::string::npos)
        << state;

    // From 192.168.77.2 at 02:00:5e:10:00:99 to 10.78.0.1: identification
    // 0x0101, TTL 64, identifier 0x4242, sequence 7, data "ping".
    uint8_t mac[6];
    Morvane::Sim::SimLanMac(Morvane::Testing::kSerial, mac);
    const Bytes modem_mac(mac, mac + 6);
    const Bytes host_mac = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x99};
    const Bytes request = {0x45, 0x00, 0x00, 0x20, 0x01, 0x01, 0x00, 0x00, 0x40, 0x01, 0x61,
                           0xE3, 0xC0, 0xA8, 0x4D, 0x02, 0x0A, 0x4E, 0x00, 0x01, 0x08, 0x00,
                           0xD6, 0xE5, 0x42, 0x42, 0x00, 0x07, 0x70, 0x69, 0x6E, 0x67};
    ASSERT_TRUE(lan.Send(Cat({modem_mac, host_mac, B({0x08, 0x00}), request, Bytes(14, 0)})));

    const std::string awake = Showing(*admin, talvor, "powermgmt status", {"Mode   : wakeup\n"});
    EXPECT_NE(awake.find("Power Mgmt Mode   : wakeup\n"), std::string::npos) << awake;
    const std::string unmuted = Showing(*admin, talvor, "txstate", {"TX State\t\t: ON\n"});
    EXPECT_NE(unmuted.find("TX State\t\t: ON\n"), std::string::npos) << unmuted << talvor.Err();
    EXPECT_EQ(Field(root, run.m_field), run.m_unmuted);

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// On the TDMA inbound the mute also switches the outdoor unit's Tx 10 MHz
// reference off, and the unmute back on.
TEST(TalvorPower, AnIdleTdmaRemoteSleepsMutedWithoutItsTx10MhzAndLanTrafficWakesIt) {
    SleepsMutedAndWakesOnLanTraffic(
        {"normal", "In network state change \n", "/proc/cpld/tx/ifl-10m-en", "0", "1"});
}

// The SCPC return's remote mutes and wakes the same way; the Tx 10 MHz
// reference stays as it is.
TEST(TalvorPower, AnIdleScpcRemoteSleepsMutedAndLanTrafficWakesIt) {
    SleepsMutedAndWakesOnLanTraffic(
        {"scpc", "\nACQ!: In Network\n", "/proc/cpld/tx/ifl-10m-en", "1", "1"});
}

}  // namespace
