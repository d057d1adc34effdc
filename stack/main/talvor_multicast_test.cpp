// The remote's multicast filter on the running program. The simulated hub's
// network streams one multicast group from two sources down the outbound's
// multicast channel: one in the hub's network (10.78.0.9, reached through
// sat0), one that claims the remote's own LAN (192.168.77.50, reached through
// the LAN port). A LAN host joins the group as soon as the console answers.
// While the remote is out of the network the filter stands aside and both
// streams come out of the LAN port; once it is in, only the stream whose
// source the satellite leads to.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/hub/sim_hub.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using Morvane::Testing::ExitCode;
using Morvane::Testing::HubLogShowing;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::kConsolePortLine;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::ReadText;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::RemoteStateShowing;
using Morvane::Testing::Root;
using Morvane::Testing::SimLanPort;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;
using Morvane::Testing::WriteText;

// The line of key in the root's hub file replaced by key = value.
void SetHubKey(const Root& root, const std::string& key, const std::string& value) {
    const std::string path = root.Path(Morvane::Sim::kSimHubFile);
    std::string text = ReadText(path);
    const size_t at = text.find("\n" + key + " = ");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, key + " = " + value);
    WriteText(path, text);
}

const Bytes kHostMac = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x99};
// 239.1.2.3 on Ethernet (RFC 1112).
const Bytes kGroupMac = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
const Bytes kGroup = {239, 1, 2, 3};
const Bytes kHubSource = {10, 78, 0, 9};
const Bytes kLanSource = {192, 168, 77, 50};
constexpr char kStreamLine[] =
    "ip end: multicast to 239.1.2.3 from 10.78.0.9, 192.168.77.50 every 1000 ms\n";

// An IGMPv2 membership report for 239.1.2.3 from the LAN host 192.168.77.2:
// TTL 1, IGMP type 0x16, both checksums worked out by hand.
Bytes JoinReport() {
    Bytes frame = kGroupMac;
    frame.insert(frame.end(), kHostMac.begin(), kHostMac.end());
    const Bytes rest = {0x08, 0x00, 0x45, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00,
                        0x01, 0x02, 0xBB, 0x31, 0xC0, 0xA8, 0x4D, 0x02, 0xEF, 0x01,
                        0x02, 0x03, 0x16, 0x00, 0xF8, 0xFA, 0xEF, 0x01, 0x02, 0x03};
    frame.insert(frame.end(), rest.begin(), rest.end());
    frame.resize(60, 0);
    return frame;
}

// One source's datagrams out of the LAN port.
struct Stream {
    int count = 0;
    int before_entry = 0;
    int after_entry = 0;
    uint32_t last = 0;  // the hub's sequence number of the latest
};

// A datagram of the stream: to the group's MAC, IPv4 UDP to 239.1.2.3 from
// port 5004 to port 5004, "hub multicast <sequence>"; its source names the
// stream. Anything else leaves both alone.
void Sort(const Bytes& frame, bool entered, Stream* hub, Stream* lan) {
    constexpr size_t kIp = 14;
    constexpr size_t kPayload = kIp + 28;
    if (frame.size() < kPayload || Bytes(frame.begin(), frame.begin() + 6) != kGroupMac) return;
    if (frame[12] != 0x08 || frame[13] != 0x00 || frame[kIp + 9] != 17) return;
    if (Bytes(frame.begin() + kIp + 16, frame.begin() + kIp + 20) != kGroup) return;
    EXPECT_EQ(Bytes(frame.begin() + kIp + 20, frame.begin() + kIp + 24),
              Bytes({0x13, 0x8C, 0x13, 0x8C}));
    const std::string payload(frame.begin() + kPayload, frame.end());
    const std::string head = "hub multicast ";
    if (payload.rfind(head, 0) != 0) {
        ADD_FAILURE() << payload;
        return;
    }
    const Bytes source(frame.begin() + kIp + 12, frame.begin() + kIp + 16);
    Stream* stream = source == kHubSource ? hub : source == kLanSource ? lan : nullptr;
    if (stream == nullptr) return;
    ++stream->count;
    ++(entered ? stream->after_entry : stream->before_entry);
    stream->last = static_cast<uint32_t>(std::strtoul(payload.c_str() + head.size(), nullptr, 10));
}

// entered: the line the remote traces as it goes into the network.
void ExpectTheFilterFromTheNetworkEntryOn(const char* profile, const char* entered_line) {
    Root root;
    ASSERT_TRUE(root.CreateProfile(profile));
    SetHubKey(root, "multicast_group", "239.1.2.3");
    SetHubKey(root, "multicast_sources", "10.78.0.9,192.168.77.50");
    SimLanPort lan(root, "ixp0");
    ASSERT_TRUE(lan.Bound());
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsolePortLine)) << talvor.Err();
    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);

    // The host joins; the LAN's router network keeps the group.
    ASSERT_TRUE(lan.Send(JoinReport()));
    std::string groups;
    for (const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs); Clock::now() < end;) {
        groups = admin->Run("igmp table", kRemotePrompt);
        if (groups.find("239.1.2.3") != std::string::npos) break;
        talvor.Pump(200);
    }
    EXPECT_NE(groups.find("   1 239.1.2.3       eth0"), std::string::npos) << groups;
    const std::string log = HubLogShowing(root, talvor, kStreamLine);
    EXPECT_NE(log.find(kStreamLine), std::string::npos) << log;

    // The LAN port read from the join on, through the network entry, until
    // four datagrams of the hub's source came out after it.
    Stream hub, lan_sourced;
    bool entered = false;
    for (const auto end = Clock::now() + std::chrono::milliseconds(kAcquireBoundMs + kBoundMs);
         hub.after_entry < 4 && Clock::now() < end;) {
        talvor.Pump(0);
        entered = entered || talvor.Seen(entered_line);
        Sort(lan.Receive(100), entered, &hub, &lan_sourced);
    }
    ASSERT_TRUE(entered) << talvor.Err();
    const std::string state =
        RemoteStateShowing(*admin, talvor, "  Modem State:      In Network\n", 250);
    EXPECT_NE(state.find("  Modem State:      In Network\n"), std::string::npos) << state;

    // Out of the network both streams came out.
    EXPECT_GE(hub.before_entry, 1);
    EXPECT_GE(lan_sourced.before_entry, 1);
    // In it, the hub's stream goes on and the one that claims a LAN source
    // stops: the last of it is at least two periods behind. (Its datagram of
    // the period the remote went in may still pass: the filter follows the
    // state within 100 ms.)
    EXPECT_GE(hub.after_entry, 4) << talvor.Err();
    EXPECT_LE(lan_sourced.last + 2, hub.last)
        << lan_sourced.after_entry << " datagrams of the LAN source after the entry";

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

TEST(TalvorMulticast, TheTdmaRemoteDropsOutboundMulticastFromALanSourceOnceInTheNetwork) {
    ExpectTheFilterFromTheNetworkEntryOn("normal", "In network state change \n");
}

TEST(TalvorMulticast, TheScpcRemoteDropsOutboundMulticastFromALanSourceOnceInTheNetwork) {
    ExpectTheFilterFromTheNetworkEntryOn("scpc", "\nACQ!: In Network\n");
}

}  // namespace
