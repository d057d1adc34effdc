// The normal profile's remote between real networks: scripts/run-talvor with
// NETNS=1 on a fresh root, and from the LAN host's namespace the ordinary
// clients it prints: a DHCP lease from the modem, names resolved through its
// DNS proxy, a ping of the host behind the hub and TCP transfers to it, with
// acceleration on and off, and the outbound dropped under a transfer. One run
// of the script serves the whole sequence: the remote's way into the network
// takes some 15 s of the board's real clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbenums/db_enum.h"
#include "foundation/testing/ci_skip.h"
#include "platform/hub/sim_hub.h"
#include "platform/profiles/sim_profiles.h"
#include "platform/sim/sim_board.h"
#include "stack/main/netns/netns_run.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Morvane::Testing::ChildProcess;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::NetnsRun;
using Morvane::Testing::ReadWhole;
using Morvane::Testing::Shell;
using Morvane::Testing::ShellResult;
using Morvane::Testing::TelnetClient;

// Each transfer is sized to take about this long at the hub's grant.
constexpr int kTransferSeconds = 10;
// A transfer ends within this many times its size's time at the grant.
constexpr int kTransferBoundFactor = 6;
// The hub network's host, and a second address of the same host, beside the
// script's iperf3 servers, which hold ports 5201 and 5202 of the first.
constexpr char kHubHost[] = "10.78.0.1";
constexpr char kHubSecondAddress[] = "10.78.0.2";
constexpr int kAcceleratedPort = 5301;
// The names only the hub network's DNS server knows.
constexpr char kHubName[] = "hub.morvane.test";
constexpr char kIperfName[] = "iperf.morvane.test";

// What the run needs of the machine, or why it cannot run here.
std::string Missing() {
    for (const char* program :
         {"ip", "socat", "udhcpc", "dig", "iperf3", "dnsmasq", "ping", "ethtool", "unshare"}) {
        if (Shell(std::string("command -v ") + program + " >/dev/null", kBoundMs).m_code != 0)
            return std::string(program) + " is missing (scripts/install-deps installs it)";
    }
    if (getuid() != 0 && Shell("unshare -rmn true", kBoundMs).m_code != 0)
        return "neither root nor a user namespace: no network namespace can be made";
    if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
    return "";
}

// "name = value" lines of a console's counters, by name.
std::map<std::string, long long> Counters(const std::string& text) {
    std::map<std::string, long long> counters;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        const std::string value = line.substr(eq + 3);
        if (value.empty() || value.find_first_not_of("-0123456789") != std::string::npos) continue;
        counters[line.substr(0, eq)] = std::stoll(value);
    }
    return counters;
}

long long Moved(const std::map<std::string, long long>& before,
                const std::map<std::string, long long>& after, const std::string& name) {
    const auto from = before.find(name);
    const auto to = after.find(name);
    if (from == before.end() || to == after.end()) return -1;
    return to->second - from->second;
}

// Bytes that no compression on the way shrinks: a xorshift stream.
std::string Payload(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Where two byte strings first differ, for a message.
std::string FirstDifference(const std::string& sent, const std::string& got) {
    if (sent == got) return "none";
    size_t at = 0;
    while (at < sent.size() && at < got.size() && sent[at] == got[at]) ++at;
    return "at byte " + std::to_string(at) + " of " + std::to_string(sent.size()) + " sent, " +
           std::to_string(got.size()) + " received";
}

// One TCP transfer from the LAN host to the hub network: a receiver in the
// hub's namespace that writes what it gets to its output, and a sender in the
// LAN host's that sends a file and closes.
class Transfer {
  public:
    Transfer(NetnsRun& run, const std::string& address, int port, const std::string& file)
        : m_address(address), m_port(port) {
        const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=" + address;
        m_receiver_started = m_receiver.Start(
            {"/bin/sh", "-c", "exec " + run.HubPrefix() + "socat -u " + listen + " STDOUT"});
        // socat retries its connect until the receiver listens: no race.
        m_sender_started = m_sender.Start({"/bin/sh", "-c",
                                           "exec " + run.LanPrefix() + "socat -u FILE:" + file +
                                               " TCP:" + address + ":" + std::to_string(port) +
                                               ",retry=100,interval=0.1"});
        m_start = Clock::now();
    }
    bool Started() const { return m_receiver_started && m_sender_started; }
    // Until bytes arrived at the receiver, within bound_ms.
    bool WaitForBytes(size_t bytes, int bound_ms) {
        return m_receiver.WaitForSize(bytes, bound_ms);
    }
    // Until both ends are done; the receiver's bytes, "" with failure noted.
    bool Finish(int bound_ms, std::string* received, std::string* failure) {
        const bool ended = m_receiver.ReadToEnd(bound_ms);
        m_seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        const int receiver = Morvane::Testing::ExitCodeOf(m_receiver.Wait(1000));
        m_sender.ReadToEnd(1000);
        const int sender = Morvane::Testing::ExitCodeOf(m_sender.Wait(1000));
        *received = m_receiver.Output();
        if (!ended || receiver != 0 || sender != 0) {
            *failure = "to " + m_address + ":" + std::to_string(m_port) + ": receiver " +
                       (ended ? "ended" : "still running") + " with " + std::to_string(receiver) +
                       ", sender with " + std::to_string(sender) + ": " + m_sender.Output();
            return false;
        }
        return true;
    }
    double Seconds() const { return m_seconds; }

  private:
    std::string m_address;
    int m_port;
    ChildProcess m_receiver;
    ChildProcess m_sender;
    bool m_receiver_started = false;
    bool m_sender_started = false;
    Clock::time_point m_start;
    double m_seconds = 0;
};

class TalvorNetnsRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = Missing();
        if (!missing.empty()) MRV_SKIP_UNLESS_CI() << missing;
    }

    std::string Lan(const std::string& command) const { return m_run.LanPrefix() + command; }
    std::string Hub(const std::string& command) const { return m_run.HubPrefix() + command; }

    // The admin's console session through the script's forward of the
    // console to the host's loopback; the prompt is what the login ends with.
    bool LogIn() {
        const std::string passwords = ReadWhole(m_run.Root() + Morvane::Sim::kSimPasswordsPath);
        std::istringstream in(passwords);
        std::string user, password, admin;
        while (in >> user >> password)
            if (user == "admin") admin = password;
        if (admin.empty()) {
            ADD_FAILURE() << "no admin password in the root: " << passwords;
            return false;
        }
        m_console = std::make_unique<TelnetClient>(m_run.Folder() + "/home", m_run.ConsolePort());
        if (!m_console->Started()) return false;
        const std::string login = m_console->LogIn("admin", admin, "> ");
        const size_t line = login.rfind('\n');
        m_prompt = line == std::string::npos ? "" : login.substr(line + 1);
        if (m_prompt.rfind("RMT:", 0) != 0) {
            ADD_FAILURE() << "no remote's prompt after the login: " << login;
            return false;
        }
        return true;
    }
    std::string Console(const std::string& command) { return m_console->Run(command, m_prompt); }
    std::map<std::string, long long> ConsoleCounters(const std::string& command) {
        return Counters(Console(command));
    }

    // The inbound capacity the hub's file grants, in bytes a second: every
    // traffic timeslot of a frame carries one burst of the block size's
    // payload.
    double GrantBytesPerSecond() {
        Morvane::Sim::HubSettings hub;
        std::string error;
        if (!Morvane::Sim::LoadHubSettings(m_run.Root() + Morvane::Sim::kSimHubFile, &hub,
                                           &error)) {
            ADD_FAILURE() << error;
            return 0;
        }
        const int32_t payload = GetFecPayloadBytes(static_cast<EFecBlockSize>(hub.m_block_size));
        return double(hub.m_traffic_slots) * payload * 1000.0 / hub.m_frame_ms;
    }

    // The run's trace, from position from on.
    bool TraceShows(const std::string& text, int bound_ms, size_t from = 0) {
        return m_run.Script().WaitFor(text, bound_ms, from);
    }

    NetnsRun m_run;
    std::unique_ptr<TelnetClient> m_console;
    std::string m_prompt;
};

TEST_F(TalvorNetnsRun, ALanHostLeasesResolvesPingsAndTransfersThroughTheRemote) {
    std::string error;
    ASSERT_TRUE(m_run.Start("normal", &error)) << error;
    ASSERT_TRUE(TraceShows("In network state change \n", kAcquireBoundMs))
        << m_run.Script().Output();
    const std::string hub_log = m_run.Root() + Morvane::Sim::kSimHubLog;
    EXPECT_NE(ReadWhole(hub_log).find("hub IP end on tun hub0 in /run/netns/" +
                                      m_run.HubNamespace() + "\n"),
              std::string::npos)
        << ReadWhole(hub_log);
    ASSERT_TRUE(LogIn());
    {
        // The session opens once the features exchange is done.
        std::string state;
        const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
        while (state.find("Link Layer State: Established\n") == std::string::npos &&
               Clock::now() < end) {
            state = Console("remotestate");
            m_run.Script().WaitFor("\nnever printed\n", 500);
        }
        ASSERT_NE(state.find("  Modem State:      In Network\n"), std::string::npos) << state;
        ASSERT_NE(state.find("  Link Layer State: Established\n"), std::string::npos) << state;
    }

    // ---- The lease: udhcpc in the foreground, kept for the renew below ----
    ChildProcess dhcp;
    std::string lease_command = m_run.LeaseCommand();
    const size_t quit = lease_command.rfind(" -q");
    ASSERT_NE(quit, std::string::npos) << lease_command;
    lease_command.erase(quit, 3);
    ASSERT_TRUE(dhcp.Start({"/bin/sh", "-c", "exec " + lease_command}));
    ASSERT_TRUE(dhcp.WaitFor(" obtained from 192.168.77.1, lease time ", kBoundMs))
        << dhcp.Output();
    const std::string lease_line = dhcp.Output();
    const size_t of = lease_line.find("lease of ");
    ASSERT_NE(of, std::string::npos) << lease_line;
    const std::string address = lease_line.substr(of + 9, lease_line.find(' ', of + 9) - of - 9);
    {
        const uint32_t host =
            static_cast<uint32_t>(std::stoul(address.substr(address.rfind('.') + 1)));
        const std::string first = Morvane::Sim::kSimNetnsPoolFirst;
        const std::string last = Morvane::Sim::kSimNetnsPoolLast;
        EXPECT_EQ(address.substr(0, address.rfind('.')), "192.168.77") << address;
        EXPECT_GE(host, std::stoul(first.substr(first.rfind('.') + 1))) << address;
        EXPECT_LE(host, std::stoul(last.substr(last.rfind('.') + 1))) << address;
    }
    EXPECT_NE(lease_line.find("lease time " + std::to_string(Morvane::Sim::kSimNetnsLeaseSeconds)),
              std::string::npos)
        << lease_line;
    const ShellResult addr = Shell(Lan("ip -4 -o addr show dev lan0"), kBoundMs);
    EXPECT_NE(addr.m_output.find(" inet " + address + "/24 "), std::string::npos) << addr.m_output;
    // The router option is the modem's LAN address, the DNS option its proxy.
    const ShellResult route = Shell(Lan("ip -4 route show default"), kBoundMs);
    EXPECT_EQ(route.m_output, "default via 192.168.77.1 dev lan0 \n");
    const std::string resolver = ReadWhole(m_run.RunFolder() + "/resolv.conf");
    EXPECT_NE(resolver.find("\nnameserver 192.168.77.1\n"), std::string::npos) << resolver;
    EXPECT_EQ(resolver.find("nameserver 192.168.77.1\nnameserver"), std::string::npos) << resolver;

    // ---- Names: forwarded to the hub network's server once, then cached ----
    {
        const auto before = ConsoleCounters("dns stats");
        for (const char* name : {kIperfName, kIperfName}) {
            const ShellResult dig = Shell(
                Lan(std::string("dig @192.168.77.1 +short +time=3 +tries=2 ") + name), kBoundMs);
            EXPECT_EQ(dig.m_code, 0) << dig.m_output;
            EXPECT_EQ(dig.m_output, std::string(kHubHost) + "\n") << name;
        }
        const auto after = ConsoleCounters("dns stats");
        EXPECT_EQ(Moved(before, after, "query"), 2);
        EXPECT_EQ(Moved(before, after, "cache_hit"), 1);
        EXPECT_EQ(Moved(before, after, "bad_frame"), 0);
        const std::string asked = ReadWhole(m_run.RunFolder() + "/dnsmasq-queries.log");
        const size_t first = asked.find(std::string("query[A] ") + kIperfName + " from ");
        EXPECT_NE(first, std::string::npos) << asked;
        EXPECT_EQ(asked.find(std::string("query[A] ") + kIperfName + " from ", first + 1),
                  std::string::npos)
            << "the second query reached the hub network's server\n"
            << asked;
        // A name the hub's server does not know is not made up on the way.
        const ShellResult unknown =
            Shell(Lan("dig @192.168.77.1 +time=3 +tries=2 nowhere.morvane.test"), kBoundMs);
        EXPECT_NE(unknown.m_output.find("status: NXDOMAIN"), std::string::npos) << unknown.m_output;
        const ShellResult hub = Shell(
            Lan(std::string("dig @192.168.77.1 +short +time=3 +tries=2 ") + kHubName), kBoundMs);
        EXPECT_EQ(hub.m_output, std::string(kHubHost) + "\n");
    }

    // ---- Ping: the hub kernel's TTL 64 arrives one hop lower ----
    {
        const ShellResult ping = Shell(Lan(std::string("ping -n -c 3 -W 5 ") + kHubHost), kBoundMs);
        EXPECT_EQ(ping.m_code, 0) << ping.m_output;
        EXPECT_NE(
            ping.m_output.find(std::string("64 bytes from ") + kHubHost + ": icmp_seq=1 ttl=63 "),
            std::string::npos)
            << ping.m_output;
        EXPECT_NE(ping.m_output.find("3 packets transmitted, 3 received"), std::string::npos)
            << ping.m_output;
        std::printf("ping of the hub's host: %s\n",
                    Morvane::Testing::LineAfter(ping.m_output, "rtt ").c_str());
    }

    // ---- Transfers, byte for byte, with acceleration and without ----
    const double grant = GrantBytesPerSecond();
    ASSERT_GT(grant, 0);
    const size_t size = static_cast<size_t>(grant * kTransferSeconds);
    const int bound_ms = kTransferSeconds * kTransferBoundFactor * 1000;
    const std::string file = m_run.Folder() + "/payload";
    const std::string payload = Payload(size, 0x2545F491u);
    std::ofstream(file, std::ios::binary) << payload;
    ASSERT_EQ(
        Shell(Hub(std::string("ip addr add ") + kHubSecondAddress + "/32 dev lo"), kBoundMs).m_code,
        0);
    struct Case {
        const char* what;
        const char* address;
        int port;
    };
    const Case cases[] = {
        {"accelerated", kHubHost, kAcceleratedPort},
        {"unaccelerated", kHubSecondAddress, Morvane::Sim::kSimUnacceleratedPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lan_before = ConsoleCounters("pasoc stats");
        const auto link_before = ConsoleCounters("ll stats");
        const auto oob_before = ConsoleCounters("oob stats");
        Transfer transfer(m_run, c.address, c.port, file);
        ASSERT_TRUE(transfer.Started());
        std::string received, failure;
        EXPECT_TRUE(transfer.Finish(bound_ms, &received, &failure)) << failure;
        EXPECT_TRUE(received == payload) << FirstDifference(payload, received);
        std::printf(
            "%s transfer: %zu bytes in %.1f s, %.0f bytes/s, %.0f%% of the grant of "
            "%.0f bytes/s\n",
            c.what, size, transfer.Seconds(), size / transfer.Seconds(),
            100.0 * size / transfer.Seconds() / grant, grant);
        const auto lan_after = ConsoleCounters("pasoc stats");
        const auto link_after = ConsoleCounters("ll stats");
        const auto oob_after = ConsoleCounters("oob stats");
        // The LAN port took every byte sent, headers on top; the link carried
        // at least one I-frame per 1500 bytes.
        EXPECT_GE(Moved(lan_before, lan_after, "rx_bytes"), static_cast<long long>(size));
        EXPECT_GE(Moved(lan_before, lan_after, "rx_packets"), static_cast<long long>(size / 1500));
        EXPECT_GE(Moved(link_before, link_after, "numTxIPackets"),
                  static_cast<long long>(size / 1500));
        EXPECT_GE(Moved(oob_before, oob_after, "tx_bursts"), 0);
    }

    // ---- The outbound dropped under a transfer ----
    {
        SCOPED_TRACE("outbound dropped");
        const std::string rx1 = m_run.Root() + Morvane::Sim::kSimOutboundDir + "rx1";
        const size_t mark = m_run.Script().OutputSize();
        Transfer transfer(m_run, kHubHost, kAcceleratedPort + 1, file);
        ASSERT_TRUE(transfer.Started());
        ASSERT_TRUE(transfer.WaitForBytes(size / 4, bound_ms));
        std::ofstream(rx1) << "0\n";
        // Out of the network, then, with the outbound back, in again.
        const bool left = TraceShows("In network state change \n", kBoundMs, mark);
        std::ofstream(rx1) << "1\n";
        ASSERT_TRUE(left) << m_run.Script().Output().substr(mark);
        const size_t out_at = m_run.Script().Output().find("In network state change \n", mark);
        EXPECT_TRUE(TraceShows("In network state change \n", kAcquireBoundMs, out_at + 1))
            << m_run.Script().Output().substr(mark);
        std::string received, failure;
        EXPECT_TRUE(transfer.Finish(bound_ms, &received, &failure)) << failure;
        EXPECT_TRUE(received == payload) << FirstDifference(payload, received);
        std::printf("transfer across the outbound's drop: %zu bytes in %.1f s\n", size,
                    transfer.Seconds());
        // The LAN host kept its address, and a renew is answered.
        const ShellResult kept = Shell(Lan("ip -4 -o addr show dev lan0"), kBoundMs);
        EXPECT_NE(kept.m_output.find(" inet " + address + "/24 "), std::string::npos)
            << kept.m_output;
        const size_t leased = dhcp.OutputSize();
        dhcp.Signal(SIGUSR1);
        EXPECT_TRUE(
            dhcp.WaitFor("lease of " + address + " obtained from 192.168.77.1", kBoundMs, leased))
            << dhcp.Output();
    }

    dhcp.Signal(SIGTERM);
    dhcp.ReadToEnd(kBoundMs);
    dhcp.Wait(kBoundMs);
    m_console.reset();

    // ---- The end: talvor's status, and nothing of the run left ----
    EXPECT_EQ(m_run.Stop(), 0) << m_run.Script().Output();
    const std::vector<std::string> left = m_run.Leftovers();
    std::string listing;
    for (const std::string& item : left) listing += item + "\n";
    EXPECT_TRUE(left.empty()) << listing;
}

}  // namespace
