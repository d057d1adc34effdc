// The normal profile's remote between real networks: scripts/run-talvor with
// NETNS=1 on a fresh root, and from the LAN host's namespace the ordinary
// clients it prints: a DHCP lease from the modem, names resolved through its
// DNS proxy, a ping of the host behind the hub, a TCP transfer to it, and the
// outbound dropped; full-sized and accelerated transfers in a run of their
// own, one across the outbound's drop, an accelerated and a plain one at once
// across short and long outbound cuts, and the scpc profile's remote on the
// same road. One run of the script serves a whole sequence: the remote's way
// into the network takes some 15 s of the board's real clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
using Morvane::Testing::ReadText;
using Morvane::Testing::Shell;
using Morvane::Testing::ShellResult;
using Morvane::Testing::TelnetClient;

// Each transfer is sized to take about this long.
constexpr int kTransferSeconds = 10;
// A transfer ends within this many times that.
constexpr int kTransferBoundFactor = 6;
// A TCP segment whose packet fits one burst of the block size's payload: 40
// bytes of IP and TCP headers less, and room for the link's and the segments'
// own (a 408-byte echo request crosses in one 438-byte burst).
constexpr int kBurstHeaders = 78;
// The share of the grant that a transfer of such segments reaches here: one
// packet a burst, and TCP's own window across the frame timing.
constexpr double kBurstSizedShare = 0.25;
// The hub network's host, and a second address of the same host, beside the
// script's iperf3 servers, which hold ports 5201 and 5202 of the first.
constexpr char kHubHost[] = "10.78.0.1";
constexpr char kHubSecondAddress[] = "10.78.0.2";
constexpr int kAcceleratedPort = 5301;
// An SCPC remote's transfers: about ten seconds each on its carrier here.
constexpr size_t kScpcTransferBytes = 2000000;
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
    // mss 0: the sender's own segment size.
    Transfer(NetnsRun& run, const std::string& address, int port, const std::string& file, int mss)
        : m_address(address), m_port(port) {
        const std::string listen =
            "TCP-LISTEN:" + std::to_string(port) + ",bind=" + address + ",reuseaddr";
        m_receiver_started = m_receiver.Start(
            {"/bin/sh", "-c", "exec " + run.HubPrefix() + "socat -u " + listen + " STDOUT"});
        // socat retries its connect until the receiver listens: no race.
        m_sender_started = m_sender.Start({"/bin/sh", "-c",
                                           "exec " + run.LanPrefix() + "socat -u FILE:" + file +
                                               " TCP:" + address + ":" + std::to_string(port) +
                                               ",retry=100,interval=0.1" +
                                               (mss > 0 ? ",mss=" + std::to_string(mss) : "")});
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
        const int receiver = Morvane::Testing::ExitCode(m_receiver.Wait(1000));
        m_sender.ReadToEnd(1000);
        const int sender = Morvane::Testing::ExitCode(m_sender.Wait(1000));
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
    size_t Received() const { return m_receiver.OutputSize(); }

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

struct HubGrant {
    double m_bytes_per_second = 0;  // every traffic timeslot's burst payload
    int m_burst_payload = 0;
};

class TalvorNetnsRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Morvane::Testing::UnderEmulator())
            GTEST_SKIP() << "the run's script starts this build's programs, which need qemu-user";
        const std::string missing = Missing();
        if (!missing.empty()) MRV_SKIP_UNLESS_CI() << missing;
    }

    std::string Lan(const std::string& command) const { return m_run.LanPrefix() + command; }
    std::string Hub(const std::string& command) const { return m_run.HubPrefix() + command; }

    // The script started, the remote in the hub's network with its link
    // session open, the hub's IP end on the tun, the admin logged in.
    void StartRun(const char* profile = "normal") {
        m_host_resolver = ReadText("/etc/resolv.conf");
        std::string error;
        ASSERT_TRUE(m_run.Start(profile, &error)) << error;
        ASSERT_TRUE(TraceShows("In network state change \n", kAcquireBoundMs))
            << m_run.Script().Output();
        const std::string hub_log = ReadText(m_run.Root() + Morvane::Sim::kSimHubLog);
        EXPECT_NE(
            hub_log.find("hub IP end on tun hub0 in /run/netns/" + m_run.HubNamespace() + "\n"),
            std::string::npos)
            << hub_log;
        ASSERT_TRUE(LogIn());
        // The session opens once the features exchange is done: "remotestate"
        // asked again, half a second of the run's trace apart.
        std::string state;
        const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
        while (state.find("Link Layer State: Established\n") == std::string::npos &&
               Clock::now() < end) {
            state = Console("remotestate");
            m_run.Script().WaitFor("\nnever traced\n", 500);
        }
        ASSERT_NE(state.find("  Modem State:      In Network\n"), std::string::npos) << state;
        ASSERT_NE(state.find("  Link Layer State: Established\n"), std::string::npos) << state;
        m_state = state;
        ASSERT_EQ(
            Shell(Hub(std::string("ip addr add ") + kHubSecondAddress + "/32 dev lo"), kBoundMs)
                .m_code,
            0);
    }

    // The lease of the printed udhcpc command, kept in the foreground (no -q)
    // for a renew later; its hook is done once it moved the resolver file in.
    void Lease() {
        std::string command = m_run.LeaseCommand();
        const size_t quit = command.rfind(" -q");
        ASSERT_NE(quit, std::string::npos) << command;
        command.erase(quit, 3);
        m_resolver = std::make_unique<Morvane::Testing::FolderMoves>(m_run.RunFolder());
        ASSERT_TRUE(m_resolver->Watching());
        ASSERT_TRUE(m_dhcp.Start({"/bin/sh", "-c", "exec " + command}));
        ASSERT_TRUE(m_dhcp.WaitFor(" obtained from 192.168.77.1, lease time ", kBoundMs))
            << m_dhcp.Output();
        ASSERT_TRUE(m_resolver->WaitFor("resolv.conf", kBoundMs)) << m_dhcp.Output();
        const std::string shown = m_dhcp.Output();
        const size_t of = shown.find("lease of ");
        ASSERT_NE(of, std::string::npos) << shown;
        m_address = shown.substr(of + 9, shown.find(' ', of + 9) - of - 9);
    }

    // The admin's console session through the script's forward of the
    // console to the host's loopback; the prompt is what the login ends with.
    bool LogIn() {
        const std::string passwords = ReadText(m_run.Root() + Morvane::Sim::kSimPasswordsPath);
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

    // The inbound capacity that the hub's file grants.
    HubGrant Grant() {
        HubGrant grant;
        Morvane::Sim::HubSettings hub;
        std::string error;
        if (!Morvane::Sim::LoadHubSettings(m_run.Root() + Morvane::Sim::kSimHubFile, &hub,
                                           &error)) {
            ADD_FAILURE() << error;
            return grant;
        }
        grant.m_burst_payload = GetFecPayloadBytes(static_cast<EFecBlockSize>(hub.m_block_size));
        grant.m_bytes_per_second =
            double(hub.m_traffic_slots) * grant.m_burst_payload * 1000.0 / hub.m_frame_ms;
        return grant;
    }

    // The run's trace, from position from on.
    bool TraceShows(const std::string& text, int bound_ms, size_t from = 0) {
        return m_run.Script().WaitFor(text, bound_ms, from);
    }

    // One transfer to address:port of size bytes, byte for byte, with the
    // LAN port's, the link's and the OOB's counters moved by what it sent;
    // its rate in bytes a second. sent_mss: the segments' size on the link
    // when not the sender's (the remote's spoofer merges small ones); grant
    // 0: no share of one is shown.
    double CheckTransfer(const char* what, const std::string& address, int port, int mss,
                         const std::string& payload, double grant, int sent_mss = 0) {
        SCOPED_TRACE(what);
        const std::string file = m_run.Folder() + "/payload";
        std::ofstream(file, std::ios::binary) << payload;
        const auto lan_before = ConsoleCounters("pasoc stats");
        const auto link_before = ConsoleCounters("ll stats");
        const auto oob_before = ConsoleCounters("oob stats");
        Transfer transfer(m_run, address, port, file, mss);
        if (!transfer.Started()) {
            ADD_FAILURE() << "the transfer's ends did not start";
            return 0;
        }
        std::string received, failure;
        EXPECT_TRUE(
            transfer.Finish(kTransferSeconds * kTransferBoundFactor * 1000, &received, &failure))
            << failure;
        EXPECT_TRUE(received == payload) << FirstDifference(payload, received);
        const double rate = payload.size() / transfer.Seconds();
        std::printf("%s transfer: %zu bytes in %.1f s, %.0f bytes/s", what, payload.size(),
                    transfer.Seconds(), rate);
        if (grant > 0)
            std::printf(", %.0f%% of the grant of %.0f bytes/s", 100.0 * rate / grant, grant);
        std::printf("\n");
        const auto lan_after = ConsoleCounters("pasoc stats");
        const auto link_after = ConsoleCounters("ll stats");
        const auto oob_after = ConsoleCounters("oob stats");
        // The LAN port took every byte sent, headers on top, and the link and
        // the transmitter at least a frame a segment.
        const long long segments = static_cast<long long>(payload.size() / (mss > 0 ? mss : 1460));
        const long long sent =
            sent_mss > 0 ? static_cast<long long>(payload.size() / sent_mss) : segments;
        EXPECT_GE(Moved(lan_before, lan_after, "rx_bytes"), static_cast<long long>(payload.size()));
        EXPECT_GE(Moved(lan_before, lan_after, "rx_packets"), segments);
        // Accelerated segments go in I-frames of the session, the others in
        // UI frames.
        EXPECT_GE(Moved(link_before, link_after, "numTxIPackets") +
                      Moved(link_before, link_after, "numTxUI"),
                  sent);
        EXPECT_GE(Moved(oob_before, oob_after, "tx_packets"), sent);
        EXPECT_GE(Moved(oob_before, oob_after, "tx_bytes"), static_cast<long long>(payload.size()));
        return rate;
    }

    // The run stopped with talvor's status, and nothing of it left.
    void StopRun() {
        if (m_dhcp.Running()) {
            m_dhcp.Signal(SIGTERM);
            m_dhcp.ReadToEnd(kBoundMs);
            m_dhcp.Wait(kBoundMs);
        }
        m_console.reset();
        EXPECT_EQ(m_run.Stop(), 0) << m_run.Script().Output();
        const std::vector<std::string> left = m_run.Leftovers();
        std::string listing;
        for (const std::string& item : left) listing += item + "\n";
        EXPECT_TRUE(left.empty()) << listing;
        // udhcpc's own hook would have rewritten the host's resolver file.
        EXPECT_EQ(ReadText("/etc/resolv.conf"), m_host_resolver);
    }

    NetnsRun m_run;
    std::unique_ptr<TelnetClient> m_console;
    std::string m_prompt;
    ChildProcess m_dhcp;
    std::unique_ptr<Morvane::Testing::FolderMoves> m_resolver;
    std::string m_address;  // the LAN host's lease
    std::string m_state;    // "remotestate" once the session opened
    std::string m_host_resolver;
};

TEST_F(TalvorNetnsRun, ALanHostLeasesResolvesPingsAndTransfersThroughTheRemote) {
    ASSERT_NO_FATAL_FAILURE(StartRun());

    // ---- The lease from the modem's pool, with its router and DNS options ----
    ASSERT_NO_FATAL_FAILURE(Lease());
    {
        const std::string first = Morvane::Sim::kSimNetnsPoolFirst;
        const std::string last = Morvane::Sim::kSimNetnsPoolLast;
        const unsigned long host = std::stoul(m_address.substr(m_address.rfind('.') + 1));
        EXPECT_EQ(m_address.substr(0, m_address.rfind('.')), "192.168.77") << m_address;
        EXPECT_GE(host, std::stoul(first.substr(first.rfind('.') + 1))) << m_address;
        EXPECT_LE(host, std::stoul(last.substr(last.rfind('.') + 1))) << m_address;
        EXPECT_NE(m_dhcp.Output().find("lease time " +
                                       std::to_string(Morvane::Sim::kSimNetnsLeaseSeconds) + "\n"),
                  std::string::npos)
            << m_dhcp.Output();
        const ShellResult addr = Shell(Lan("ip -4 -o addr show dev lan0"), kBoundMs);
        EXPECT_NE(addr.m_output.find(" inet " + m_address + "/24 "), std::string::npos)
            << addr.m_output;
        const ShellResult route = Shell(Lan("ip -4 route show default"), kBoundMs);
        EXPECT_EQ(route.m_output, "default via 192.168.77.1 dev lan0 \n");
        // Both DNS options name the proxy; the hook writes a server once.
        const std::string resolver = ReadText(m_run.RunFolder() + "/resolv.conf");
        EXPECT_NE(resolver.find("\nnameserver 192.168.77.1\n"), std::string::npos) << resolver;
        EXPECT_EQ(resolver.find("nameserver 192.168.77.1\nnameserver"), std::string::npos)
            << resolver;
    }

    // ---- Names: forwarded to the hub network's server once, then cached ----
    {
        const auto before = ConsoleCounters("dns stats");
        for (int ask = 0; ask < 2; ++ask) {
            const ShellResult dig =
                Shell(Lan(std::string("dig @192.168.77.1 +short +time=3 +tries=2 ") + kIperfName),
                      kBoundMs);
            EXPECT_EQ(dig.m_code, 0) << dig.m_output;
            EXPECT_EQ(dig.m_output, std::string(kHubHost) + "\n") << "query " << ask;
        }
        const auto after = ConsoleCounters("dns stats");
        EXPECT_EQ(Moved(before, after, "query"), 2);
        EXPECT_EQ(Moved(before, after, "cache_hit"), 1);
        EXPECT_EQ(Moved(before, after, "bad_frame"), 0);
        const std::string asked = ReadText(m_run.RunFolder() + "/dnsmasq-queries.log");
        const std::string line = std::string("query[A] ") + kIperfName + " from ";
        const size_t first = asked.find(line);
        EXPECT_NE(first, std::string::npos) << asked;
        EXPECT_EQ(asked.find(line, first + 1), std::string::npos)
            << "the second query reached the hub network's server\n"
            << asked;
        const ShellResult hub = Shell(
            Lan(std::string("dig @192.168.77.1 +short +time=3 +tries=2 ") + kHubName), kBoundMs);
        EXPECT_EQ(hub.m_output, std::string(kHubHost) + "\n");
        // A name the hub's server does not know gets that server's own answer.
        auto status = [](const std::string& shown) {
            const size_t at = shown.find("status: ");
            return at == std::string::npos ? shown : shown.substr(at, shown.find(',', at) - at);
        };
        const std::string asked_there =
            Shell(Hub("dig @10.78.0.1 +time=3 +tries=2 nowhere.morvane.test"), kBoundMs).m_output;
        const std::string asked_here =
            Shell(Lan("dig @192.168.77.1 +time=3 +tries=2 nowhere.morvane.test"), kBoundMs)
                .m_output;
        EXPECT_EQ(status(asked_here), status(asked_there)) << asked_here;
        EXPECT_NE(asked_here.find(", ANSWER: 0,"), std::string::npos) << asked_here;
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

    // ---- A transfer without acceleration, its segments one burst each ----
    const HubGrant grant = Grant();
    ASSERT_GT(grant.m_bytes_per_second, 0);
    const int mss = grant.m_burst_payload - kBurstHeaders;
    const std::string payload =
        Payload(static_cast<size_t>(grant.m_bytes_per_second * kBurstSizedShare * kTransferSeconds),
                0x2545F491u);
    CheckTransfer("unaccelerated", kHubSecondAddress, Morvane::Sim::kSimUnacceleratedPort, mss,
                  payload, grant.m_bytes_per_second);

    // ---- The outbound dropped: the remote leaves, the LAN keeps its lease ----
    {
        SCOPED_TRACE("outbound dropped");
        const std::string rx1 = m_run.Root() + Morvane::Sim::kSimOutboundDir + "rx1";
        const size_t mark = m_run.Script().OutputSize();
        std::ofstream(rx1) << "0\n";
        const bool left = TraceShows("In network state change \n", kAcquireBoundMs, mark);
        EXPECT_TRUE(left) << m_run.Script().Output().substr(mark);
        // The modem's DHCP server is on its LAN side: out of the network, the
        // lease holds and a renew is answered.
        const ShellResult kept = Shell(Lan("ip -4 -o addr show dev lan0"), kBoundMs);
        EXPECT_NE(kept.m_output.find(" inet " + m_address + "/24 "), std::string::npos)
            << kept.m_output;
        const size_t leased = m_dhcp.OutputSize();
        m_dhcp.Signal(SIGUSR1);
        EXPECT_TRUE(m_dhcp.WaitFor("lease of " + m_address + " obtained from 192.168.77.1",
                                   kBoundMs, leased))
            << m_dhcp.Output();
        EXPECT_TRUE(m_resolver->WaitFor("resolv.conf", kBoundMs));
        // With the outbound back the receiver locks again.
        const size_t back = m_run.Script().OutputSize();
        std::ofstream(rx1) << "1\n";
        EXPECT_TRUE(TraceShows("Modem Demod is locked", kBoundMs, back))
            << m_run.Script().Output().substr(back);
    }

    StopRun();
}

// The outbound dropped under a transfer until the remote left the network,
// then back: the hub, hearing the remote no more, invites it again, the
// remote acquires the network again and the transfer goes on to its last
// byte.
TEST_F(TalvorNetnsRun, ATransferOutlastsTheOutboundsDropAndTheReacquisition) {
    ASSERT_NO_FATAL_FAILURE(StartRun());
    ASSERT_NO_FATAL_FAILURE(Lease());
    const HubGrant grant = Grant();
    ASSERT_GT(grant.m_bytes_per_second, 0);
    const int mss = grant.m_burst_payload - kBurstHeaders;
    // Long enough to outlast the remote's way out and back in.
    const std::string payload = Payload(
        static_cast<size_t>(grant.m_bytes_per_second * kBurstSizedShare * kTransferSeconds * 6),
        0x1B873593u);
    const std::string file = m_run.Folder() + "/payload";
    std::ofstream(file, std::ios::binary) << payload;
    const std::string rx1 = m_run.Root() + Morvane::Sim::kSimOutboundDir + "rx1";
    const size_t mark = m_run.Script().OutputSize();
    Transfer transfer(m_run, kHubSecondAddress, Morvane::Sim::kSimUnacceleratedPort, file, mss);
    ASSERT_TRUE(transfer.Started());
    ASSERT_TRUE(transfer.WaitForBytes(payload.size() / 10, kTransferSeconds * 1000 * 2));
    std::ofstream(rx1) << "0\n";
    const bool left = TraceShows("In network state change \n", kAcquireBoundMs, mark);
    std::ofstream(rx1) << "1\n";
    ASSERT_TRUE(left) << m_run.Script().Output().substr(mark);
    const size_t out_at = m_run.Script().Output().find("In network state change \n", mark);
    EXPECT_TRUE(TraceShows("In network state change \n", kAcquireBoundMs, out_at + 1))
        << m_run.Script().Output().substr(mark);
    std::string received, failure;
    EXPECT_TRUE(
        transfer.Finish(kTransferSeconds * kTransferBoundFactor * 1000 * 2, &received, &failure))
        << failure;
    EXPECT_TRUE(received == payload) << FirstDifference(payload, received);
    const ShellResult kept = Shell(Lan("ip -4 -o addr show dev lan0"), kBoundMs);
    EXPECT_NE(kept.m_output.find(" inet " + m_address + "/24 "), std::string::npos)
        << kept.m_output;
    StopRun();
}

// Segments of a full Ethernet frame's size and accelerated TCP: each packet
// spans several bursts, and the remote's and the hub's spoofers carry the
// connection between them, at no less than a burst-sized unaccelerated
// transfer's share of the grant (their rate pool does not hold them back),
// in full-sized segments or in segments of one burst, which the remote's
// spoofer merges into full-sized ones.
TEST_F(TalvorNetnsRun, FullSizedAndAcceleratedTransfersArriveByteExact) {
    ASSERT_NO_FATAL_FAILURE(StartRun());
    ASSERT_NO_FATAL_FAILURE(Lease());
    const HubGrant grant = Grant();
    ASSERT_GT(grant.m_bytes_per_second, 0);
    // An echo request longer than one burst, answered whole.
    const ShellResult ping =
        Shell(Lan("ping -n -c 2 -W 5 -s " + std::to_string(grant.m_burst_payload) + " " + kHubHost),
              kBoundMs);
    EXPECT_NE(ping.m_output.find("2 packets transmitted, 2 received"), std::string::npos)
        << ping.m_output;
    const std::string payload =
        Payload(static_cast<size_t>(grant.m_bytes_per_second * kTransferSeconds), 0x9E3779B9u);
    const int burst_mss = grant.m_burst_payload - kBurstHeaders;
    const struct {
        const char* what;
        const char* address;
        int port;
        int mss;
        int sent_mss;
    } cases[] = {
        {"accelerated", kHubHost, kAcceleratedPort, 0, 0},
        {"accelerated, burst-sized segments", kHubHost, kAcceleratedPort, burst_mss, 1460},
        {"unaccelerated, full-sized", kHubSecondAddress, Morvane::Sim::kSimUnacceleratedPort, 0, 0},
    };
    for (const auto& c : cases) {
        const double rate = CheckTransfer(c.what, c.address, c.port, c.mss, payload,
                                          grant.m_bytes_per_second, c.sent_mss);
        EXPECT_GE(rate, grant.m_bytes_per_second * kBurstSizedShare) << c.what;
    }
    StopRun();
}

// The receiver's rate in an iperf3 client's JSON report, bits a second; 0
// when there is none.
double ReceivedBitsPerSecond(const std::string& report) {
    const size_t sum = report.find("\"sum_received\"");
    if (sum == std::string::npos) return 0;
    const std::string key = "\"bits_per_second\":";
    const size_t at = report.find(key, sum);
    return at == std::string::npos ? 0 : std::strtod(report.c_str() + at + key.size(), nullptr);
}

// Twenty accelerated transfers back to back, each ended by iperf3's server
// as it ends a test: it closes its data connection while the LAN host still
// has bytes queued, and its kernel resets the connection. Each reset reaches
// the LAN host through both spoofers, so no connection and no session is
// left to hold rate from the next transfer, every one runs at about the
// first one's rate, and a later connection opens at the hub's server.
TEST_F(TalvorNetnsRun, BackToBackTransfersTheServerEndsEarlyLeaveNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(StartRun());
    ASSERT_NO_FATAL_FAILURE(Lease());
    constexpr int kTransfers = 20;
    const std::string port = std::to_string(kAcceleratedPort);
    // A server of one test at a time, so that each transfer starts once the
    // last one has ended at the server (a busy server resets a connection).
    const auto transfer = [&](const std::string& what) {
        ChildProcess server;
        if (!server.Start({"/bin/sh", "-c",
                           "exec " + Hub(std::string("iperf3 -s -1 --forceflush -B ") + kHubHost +
                                         " -p " + port)})) {
            ADD_FAILURE() << what << ": no server";
            return 0.0;
        }
        if (!server.WaitFor("Server listening on " + port, kBoundMs)) {
            ADD_FAILURE() << what << ": " << server.Output();
            return 0.0;
        }
        const ShellResult run = Shell(Lan(std::string("iperf3 -c ") + kHubHost + " -p " + port +
                                          " -t 3 -J --connect-timeout 5000"),
                                      kBoundMs);
        const double rate = ReceivedBitsPerSecond(run.m_output);
        server.ReadToEnd(kBoundMs);
        EXPECT_EQ(Morvane::Testing::ExitCode(server.Wait(kBoundMs)), 0)
            << what << ": " << server.Output();
        EXPECT_GT(rate, 0) << what << ": " << run.m_output << Console("spoof stats");
        std::printf("%s: %.0f bit/s\n", what.c_str(), rate);
        return rate;
    };
    std::vector<double> rates;
    for (int i = 0; i < kTransfers; ++i) {
        rates.push_back(transfer("transfer " + std::to_string(i + 1)));
        ASSERT_GT(rates.back(), 0);
    }
    // Every transfer keeps to the first ones' rate: one that dips while the
    // machine is busy passes, a fall over the run does not.
    const auto median = [](std::vector<double> some) {
        std::sort(some.begin(), some.end());
        return some[some.size() / 2];
    };
    const double first = median({rates.begin(), rates.begin() + 5});
    const double last = median({rates.end() - 5, rates.end()});
    EXPECT_GE(last, first * 0.75) << "the last five against the first five";
    for (int i = 1; i < kTransfers; ++i) EXPECT_GE(rates[i], first * 0.4) << "transfer " << i + 1;
    // No connection of the LAN host to the hub's server but those in
    // TIME-WAIT, which its kernel ends itself.
    const auto left_on_lan = [&] {
        const ShellResult ss = Shell(Lan(std::string("ss -Htan dst ") + kHubHost), kBoundMs);
        std::istringstream in(ss.m_output);
        std::string line, kept;
        while (std::getline(in, line))
            if (!line.empty() && line.rfind("TIME-WAIT", 0) != 0) kept += line + "\n";
        return kept;
    };
    std::string lan;
    const auto lan_end = Clock::now() + std::chrono::seconds(5);
    while (!(lan = left_on_lan()).empty() && Clock::now() < lan_end)
        m_run.Script().WaitFor("\nnever traced\n", 200);
    EXPECT_EQ(lan, "");
    // A reset session waits out the zombie time (10 s) for segments still
    // under way, then goes.
    std::string sessions;
    const auto end = Clock::now() + std::chrono::seconds(15);
    while ((sessions = Console("spoof sessions")).find("Sessions  : 0\n") == std::string::npos &&
           Clock::now() < end)
        m_run.Script().WaitFor("\nnever traced\n", 500);
    EXPECT_NE(sessions.find("Sessions  : 0\n"), std::string::npos) << sessions;
    // A later connection opens at the server.
    EXPECT_GT(transfer("a later transfer"), 0);
    StopRun();
}

// The scpc profile's remote: its return is a continuous carrier, whose
// distributor passes each packet whole, one to a frame, and whose pull
// engine pulls at all times. The same road, with no grant of timeslots to
// size the transfers from: each is of a fixed size, and both directions
// cross (the hub network's kernel answers the echo requests).
TEST_F(TalvorNetnsRun, TheScpcRemoteCarriesTheLansTrafficOverItsContinuousCarrier) {
    ASSERT_NO_FATAL_FAILURE(StartRun("scpc"));
    EXPECT_NE(m_state.find("  Upstream Mode:    morvane_scpc\n"), std::string::npos) << m_state;
    ASSERT_NO_FATAL_FAILURE(Lease());
    // One echo request of the Ethernet frame's full size crosses in one frame.
    for (const char* size : {"56", "1472"}) {
        const ShellResult ping =
            Shell(Lan(std::string("ping -n -c 3 -W 5 -s ") + size + " " + kHubHost), kBoundMs);
        EXPECT_NE(
            ping.m_output.find(" bytes from " + std::string(kHubHost) + ": icmp_seq=1 ttl=63 "),
            std::string::npos)
            << ping.m_output;
        EXPECT_NE(ping.m_output.find("3 packets transmitted, 3 received"), std::string::npos)
            << ping.m_output;
    }
    const ShellResult dig =
        Shell(Lan(std::string("dig @192.168.77.1 +short +time=3 +tries=2 ") + kHubName), kBoundMs);
    EXPECT_EQ(dig.m_output, std::string(kHubHost) + "\n");
    const std::string payload = Payload(kScpcTransferBytes, 0x85EBCA6Bu);
    CheckTransfer("scpc accelerated", kHubHost, kAcceleratedPort, 0, payload, 0);
    CheckTransfer("scpc unaccelerated", kHubSecondAddress, Morvane::Sim::kSimUnacceleratedPort, 0,
                  payload, 0);
    StopRun();
}

// The outbound cut under an accelerated and a plain transfer at once, by the
// root's outbound switch: ten cuts of 5 s, which the remote rides out in the
// network, and three past the loss-of-network count, after each of which the
// remote has left and fallen silent, and acquires the network again once the
// outbound is back. Both transfers arrive byte for byte and the LAN host's
// lease holds.
TEST_F(TalvorNetnsRun, TransfersRideOutShortAndLongOutboundCuts) {
    ASSERT_NO_FATAL_FAILURE(StartRun());
    ASSERT_NO_FATAL_FAILURE(Lease());
    const HubGrant grant = Grant();
    ASSERT_GT(grant.m_bytes_per_second, 0);
    constexpr int kShortCuts = 10;
    constexpr int kLongCuts = 3;
    constexpr int kShortCutMs = 5000;
    // Kept cut this long after the remote left, to show it silent out of the network.
    constexpr int kSilentMs = 2000;
    // Each transfer alone would take about this long; the cuts stretch it.
    constexpr int kFlowSeconds = 120;
    const std::string hub_log_path = m_run.Root() + Morvane::Sim::kSimHubLog;
    const std::string rx1 = m_run.Root() + Morvane::Sim::kSimOutboundDir + "rx1";
    auto hub_log = [&] { return ReadText(hub_log_path); };
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    auto pause = [&](int ms) { m_run.Script().WaitFor("\nnever traced\n", ms); };
    // The hub's log until it holds text n times, within bound_ms.
    auto hub_log_has = [&](const std::string& text, size_t n, int bound_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(bound_ms);
        while (count(hub_log(), text) < n) {
            if (Clock::now() > end) return false;
            pause(100);
        }
        return true;
    };
    auto set_switch = [&](bool on) {
        std::ofstream(rx1 + ".new") << (on ? "1\n" : "0\n");
        return std::rename((rx1 + ".new").c_str(), rx1.c_str()) == 0;
    };
    auto ms_since = [](Clock::time_point from) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
    };
    // The hub's "last heard" figure of its newest "outbound on" line.
    auto last_heard = [&] {
        const std::string log = hub_log();
        const size_t at = log.rfind("outbound on, DID ");
        const size_t heard = at == std::string::npos ? at : log.find(" last heard ", at);
        return heard == std::string::npos ? -1LL : std::atoll(log.c_str() + heard + 12);
    };

    struct Flow {
        const char* what;
        const char* address;
        int port;
        uint32_t seed;
        std::string payload;
        std::unique_ptr<Transfer> transfer;
    };
    Flow flows[] = {
        {"accelerated", kHubHost, kAcceleratedPort, 0x85EBCA6Bu, {}, nullptr},
        {"unaccelerated",
         kHubSecondAddress,
         Morvane::Sim::kSimUnacceleratedPort,
         0xC2B2AE35u,
         {},
         nullptr},
    };
    for (Flow& flow : flows) {
        flow.payload =
            Payload(static_cast<size_t>(grant.m_bytes_per_second * kBurstSizedShare * kFlowSeconds),
                    flow.seed);
        const std::string file = m_run.Folder() + "/payload-" + flow.what;
        std::ofstream(file, std::ios::binary) << flow.payload;
        flow.transfer = std::make_unique<Transfer>(m_run, flow.address, flow.port, file, 0);
        ASSERT_TRUE(flow.transfer->Started()) << flow.what;
    }
    for (Flow& flow : flows)
        ASSERT_TRUE(flow.transfer->WaitForBytes(flow.payload.size() / 20, kBoundMs)) << flow.what;
    // Both flows move again (or are done), within bound_ms; false when one did not.
    auto flowing = [&](int bound_ms) {
        size_t at[2] = {flows[0].transfer->Received(), flows[1].transfer->Received()};
        const auto end = Clock::now() + std::chrono::milliseconds(bound_ms);
        for (;;) {
            bool all = true;
            for (int i = 0; i < 2; ++i) {
                const size_t now = flows[i].transfer->Received();
                all &= now > at[i] || now >= flows[i].payload.size();
            }
            if (all) return true;
            if (Clock::now() > end) return false;
            pause(100);
        }
    };
    const std::string in_network = "In network state change \n";
    size_t offs = 0, ons = 0;

    // ---- Short cuts: the remote stays in the network ----
    const size_t entries = count(m_run.Script().Output(), in_network);
    for (int i = 0; i < kShortCuts; ++i) {
        SCOPED_TRACE("short cut " + std::to_string(i + 1));
        ASSERT_TRUE(set_switch(false));
        ASSERT_TRUE(hub_log_has("outbound off\n", ++offs, kBoundMs)) << hub_log();
        const auto cut = Clock::now();
        pause(kShortCutMs);
        ASSERT_TRUE(set_switch(true));
        ASSERT_TRUE(hub_log_has("outbound on, ", ++ons, kBoundMs)) << hub_log();
        const long long held = ms_since(cut);
        EXPECT_GE(last_heard(), held - 1500) << hub_log();
        const auto restored = Clock::now();
        EXPECT_TRUE(flowing(kAcquireBoundMs));
        std::printf("short cut %d of %lld ms: both transfers moving %lld ms after the restore\n",
                    i + 1, held, ms_since(restored));
    }
    EXPECT_EQ(count(m_run.Script().Output(), in_network), entries);
    EXPECT_EQ(count(hub_log(), "reacquire: inviting again"), 0u) << hub_log();

    // ---- Long cuts: the remote leaves, falls silent and comes back ----
    for (int i = 0; i < kLongCuts; ++i) {
        SCOPED_TRACE("long cut " + std::to_string(i + 1));
        const size_t mark = m_run.Script().OutputSize();
        const size_t joined = count(hub_log(), " in the network\n");
        ASSERT_TRUE(set_switch(false));
        ASSERT_TRUE(hub_log_has("outbound off\n", ++offs, kBoundMs)) << hub_log();
        const auto cut = Clock::now();
        ASSERT_TRUE(TraceShows(in_network, kAcquireBoundMs, mark))
            << m_run.Script().Output().substr(mark);
        const long long left_after = ms_since(cut);
        const std::string state = Console("remotestate");
        EXPECT_EQ(state.find("Modem State:      In Network"), std::string::npos) << state;
        pause(kSilentMs);
        ASSERT_TRUE(set_switch(true));
        ASSERT_TRUE(hub_log_has("outbound on, ", ++ons, kBoundMs)) << hub_log();
        const long long held = ms_since(cut);
        // Nothing reached the hub while the outbound was cut.
        EXPECT_GE(last_heard(), held - 1500) << hub_log();
        EXPECT_NE(hub_log().find(" silent for "), std::string::npos) << hub_log();
        const auto restored = Clock::now();
        const size_t back_from = m_run.Script().Output().find(in_network, mark) + 1;
        EXPECT_TRUE(TraceShows(in_network, kAcquireBoundMs, back_from))
            << m_run.Script().Output().substr(mark);
        const long long back = ms_since(restored);
        EXPECT_TRUE(hub_log_has(" in the network\n", joined + 1, kBoundMs)) << hub_log();
        EXPECT_TRUE(flowing(kAcquireBoundMs));
        std::printf(
            "long cut %d of %lld ms: left %lld ms into it, back in the network %lld ms and both "
            "transfers moving %lld ms after the restore\n",
            i + 1, held, left_after, back, ms_since(restored));
    }
    // Sized to outlast the cuts: every cut fell into both transfers.
    for (const Flow& flow : flows)
        EXPECT_LT(flow.transfer->Received(), flow.payload.size()) << flow.what;

    for (Flow& flow : flows) {
        SCOPED_TRACE(flow.what);
        std::string received, failure;
        EXPECT_TRUE(
            flow.transfer->Finish(kFlowSeconds * kTransferBoundFactor * 1000, &received, &failure))
            << failure;
        EXPECT_TRUE(received == flow.payload) << FirstDifference(flow.payload, received);
        std::printf("%s transfer: %zu bytes in %.1f s across the cuts\n", flow.what,
                    flow.payload.size(), flow.transfer->Seconds());
    }
    // The lease held, and a renew is answered.
    const ShellResult kept = Shell(Lan("ip -4 -o addr show dev lan0"), kBoundMs);
    EXPECT_NE(kept.m_output.find(" inet " + m_address + "/24 "), std::string::npos)
        << kept.m_output;
    const size_t leased = m_dhcp.OutputSize();
    m_dhcp.Signal(SIGUSR1);
    EXPECT_TRUE(
        m_dhcp.WaitFor("lease of " + m_address + " obtained from 192.168.77.1", kBoundMs, leased))
        << m_dhcp.Output();
    StopRun();
}

}  // namespace
