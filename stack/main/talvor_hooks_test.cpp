// Hooks between owners on the running remote: what each one makes the remote
// do that the hub, its console or its root can see.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hub/sim_hub.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Morvane::Testing::ExitCode;
using Morvane::Testing::HubLogShowing;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::ReadText;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::RemoteStateShowing;
using Morvane::Testing::Root;
using Morvane::Testing::SimLanPort;
using Morvane::Testing::Talvor;
using Morvane::Testing::WriteText;
using Bytes = std::vector<uint8_t>;

constexpr char kHubLog[] = "/var/log/simboard/hub.log";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void AppendToHubFile(const Root& root, const std::string& text) {
    const std::string path = root.Path(Morvane::Sim::kSimHubFile);
    WriteText(path, ReadText(path) + text);
}

// The hub's log, read again within the bound until it holds the text count
// times; the last reading.
std::string HubLogCounting(const Root& root, Talvor& talvor, const std::string& text,
                           size_t count) {
    std::string log;
    for (const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs); Clock::now() < end;
         talvor.Pump(200)) {
        log = ReadText(root.Path(kHubLog));
        if (Count(log, text) >= count) break;
    }
    return log;
}

// The one's-complement sum of an IPv4 or ICMP header, as it goes on the wire.
void PutChecksum(Bytes& bytes, size_t from, size_t to, size_t at) {
    uint32_t sum = 0;
    for (size_t i = from; i + 1 < to; i += 2) sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    bytes[at] = uint8_t(~sum >> 8);
    bytes[at + 1] = uint8_t(~sum);
}

// The normal profile's remote with the hub running the features exchange, a
// VRRP group on its LAN and no monitored LAN port, its LAN report each
// second. It announces the spoofing features, so the hub's exchange leaves
// them on and TCP acceleration stays on; its transmitter's enable reaches the
// transmit driver, which turns the FPGA's mismatch discard on; the VRRP
// group keeps the LAN port monitor's report going; and when the receive soft
// processor stops beating, the facade's request restarts the service.
TEST(TalvorHooks, FeaturesTransmitEnableLanReportsAndTheHestralHeartbeatReachTheirOwners) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    AppendToHubFile(root, "[DFOE]\ndfoe_options_only = 0\n");
    root.SetOption("DFOE", "dfoe_options_only", "0");
    root.SetOption("SPOOF", "spoof_passthru", "0");
    root.SetOption("VRRP_1", "vrrp_id", "1");
    root.SetOption("VRRP_1", "vrrp_enabled", "1");
    root.SetOption("VRRP_1", "vrrp_addr", "192.168.77.254");
    root.SetOption("LAN_PORT_MONITOR", "status_update_interval", "1");

    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    EXPECT_TRUE(talvor.WaitFor("Hestral Program -- Success")) << talvor.Err();

    // The remote's answer to the hub's features map.
    std::string log = HubLogShowing(root, talvor, " dfoe: features exchanged: ");
    EXPECT_NE(log.find(" dfoe: features exchanged: 1/1/1 on, 1/2/1 on, 1/3/3 on, 7/4/38 on\n"),
              std::string::npos)
        << log;
    // Enabled at the remote's entry.
    EXPECT_NE(log.find(" transmit node: mismatch discard 1\n"), std::string::npos) << log;

    const std::unique_ptr<Morvane::Testing::TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    const std::string features = admin->Run("dfoe features dump", kRemotePrompt);
    EXPECT_NE(features.find("<cat=1  ,mod=1   ,ver=1   >"), std::string::npos) << features;
    EXPECT_NE(features.find("<cat=7  ,mod=4   ,ver=38  >"), std::string::npos) << features;
    // Exchanged again, the options as they were: only the features decide
    // whether the spoofer passes TCP through.
    admin->Run("dfoe bounce", kRemotePrompt);
    const std::string exchanged = " dfoe: features exchanged: ";
    log = HubLogCounting(root, talvor, exchanged, 2);
    ASSERT_GE(Count(log, exchanged), 2u) << log;
    const std::string spoof = admin->Run("spoof params", kRemotePrompt);
    EXPECT_NE(spoof.find("spoof_passthru = 0\n"), std::string::npos) << spoof;

    // Once a second; a VRRP state change alone sends one now and then.
    const std::string did = Morvane::Testing::HubDid(log);
    ASSERT_FALSE(did.empty()) << log;
    const std::string report = " status from DID " + did + ": RmtLanStatusMsg\n";
    log = HubLogCounting(root, talvor, report, 8);
    EXPECT_GE(Count(log, report), 8u) << log;

    // The soft processor held in reset: its heartbeat word stops.
    WriteText(root.Path("/proc/fpga/dvbs2/demod/hestral/swReset"), "1\n");
    EXPECT_TRUE(talvor.WaitFor("Scheduling Talvor Reset - Hestral Heart Not Beating\n"))
        << talvor.Err();
    const std::string calls = root.Path("/var/log/simboard/calls.log");
    std::string called;
    for (const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs); Clock::now() < end;
         talvor.Pump(200)) {
        called = ReadText(calls);
        if (called.find("morvane_talvor") != std::string::npos) break;
    }
    EXPECT_NE(called.find("service morvane_talvor restart"), std::string::npos) << called;
}

// The normal profile's remote sending mesh (mesh_tx_only), its hub
// announcing another remote of the inroute group at 10.77.0.5: a LAN host's
// ping of that address leaves the remote as a mesh frame to that remote's
// HDLC address.
TEST(TalvorHooks, AMeshRemoteSendsTrafficForAnAnnouncedPeerAsAMeshFrame) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    root.SetOption("OPTIONS_FILE", "mesh_tx_only", "1");
    const std::string hub = ReadText(root.Path(Morvane::Sim::kSimHubFile));
    std::string changed = hub;
    for (const char* key : {"mesh_peer_address = 0.0.0.0\n", "mesh_peer_hdlc = 0\n"})
        ASSERT_NE(changed.find(key), std::string::npos) << hub;
    changed.replace(changed.find("mesh_peer_address = 0.0.0.0\n"), 28,
                    "mesh_peer_address = 10.77.0.5\n");
    changed.replace(changed.find("mesh_peer_hdlc = 0\n"), 19, "mesh_peer_hdlc = 85\n");
    WriteText(root.Path(Morvane::Sim::kSimHubFile), changed);

    SimLanPort lan(root, "ixp0");
    ASSERT_TRUE(lan.Bound());
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<Morvane::Testing::TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    const std::string state =
        RemoteStateShowing(*admin, talvor, "Link Layer State: Established\n", 500);
    ASSERT_NE(state.find("  Link Layer State: Established\n"), std::string::npos) << state;
    std::string table;
    for (const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs); Clock::now() < end;
         talvor.Pump(250)) {
        table = admin->Run("rmtarp", kRemotePrompt);
        if (table.find("10.77.0.5") != std::string::npos) break;
    }
    ASSERT_NE(table.find("10.77.0.5"), std::string::npos) << table;

    // The host 192.168.77.2 asks for its gateway, then pings 10.77.0.5.
    const Bytes host_mac = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x99};
    Bytes arp = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    arp.insert(arp.end(), host_mac.begin(), host_mac.end());
    const Bytes arp_body = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01};
    arp.insert(arp.end(), arp_body.begin(), arp_body.end());
    arp.insert(arp.end(), host_mac.begin(), host_mac.end());
    for (uint8_t b : {192, 168, 77, 2, 0, 0, 0, 0, 0, 0, 192, 168, 77, 1}) arp.push_back(b);
    arp.resize(60, 0);
    ASSERT_TRUE(lan.Send(arp));
    Bytes modem_mac;
    for (const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
         modem_mac.empty() && Clock::now() < end;) {
        talvor.Pump(0);
        const Bytes frame = lan.Receive(100);
        if (frame.size() >= 42 && frame[12] == 0x08 && frame[13] == 0x06 && frame[21] == 2)
            modem_mac.assign(frame.begin() + 6, frame.begin() + 12);
    }
    ASSERT_FALSE(modem_mac.empty()) << talvor.Err();
    // Identification 0x0101, TTL 64, identifier 0x4242, sequence 1, "mesh".
    Bytes ping = {0x45, 0x00, 0x00, 0x20, 0x01, 0x01, 0x00, 0x00, 0x40, 0x01, 0x00,
                  0x00, 0xC0, 0xA8, 0x4D, 0x02, 0x0A, 0x4D, 0x00, 0x05, 0x08, 0x00,
                  0x00, 0x00, 0x42, 0x42, 0x00, 0x01, 0x6D, 0x65, 0x73, 0x68};
    PutChecksum(ping, 0, 20, 10);
    PutChecksum(ping, 20, 32, 22);
    Bytes frame = modem_mac;
    frame.insert(frame.end(), host_mac.begin(), host_mac.end());
    frame.push_back(0x08);
    frame.push_back(0x00);
    frame.insert(frame.end(), ping.begin(), ping.end());
    frame.resize(60, 0);
    ASSERT_TRUE(lan.Send(frame));

    const std::string log = HubLogShowing(root, talvor, " mesh frame from HDLC 0x0042 to 0x0055");
    EXPECT_NE(log.find(" mesh frame from HDLC 0x0042 to 0x0055, "), std::string::npos)
        << log << admin->Run("satmac stats", kRemotePrompt);

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

// The scpc profile's remote with inbound TRANSEC: its return's traffic
// frames carry the TRANSEC prefix, its keep-alives go in clear.
TEST(TalvorHooks, AnScpcReturnWithFirmwareTransecPrefixesItsFrames) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("scpc"));
    root.SetOption("TRANSEC", "enc_flag", "1");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("\nACQ!: In Network\n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<Morvane::Testing::TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    std::string stats;
    for (const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs); Clock::now() < end;
         talvor.Pump(250)) {
        stats = admin->Run("transec_layer stats", kRemotePrompt);
        if (stats.find("prefix_inserted = 0\n") == std::string::npos &&
            stats.find("prefix_bypassed = 0\n") == std::string::npos)
            break;
    }
    EXPECT_NE(stats.find("prefix_inserted = "), std::string::npos) << stats;
    EXPECT_EQ(stats.find("prefix_inserted = 0\n"), std::string::npos) << stats;
    EXPECT_EQ(stats.find("prefix_bypassed = 0\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("prefix_no_room = 0\n"), std::string::npos) << stats;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
