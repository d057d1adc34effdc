// Real DHCP clients (busybox udhcpc and ISC dhclient) against the front layer
// and its server, inside a network namespace of the test's own.
//
// Each client runs on one end of a veth pair; on the other end a pump (a
// packet socket) turns the Ethernet frames into the stack's form (VLAN 1) for
// Dhcpmux, writes the replies back out to the MAC that the server set in the
// ARP stand-in (or broadcast), and answers ARP for the server's address. The
// clients run the test's own script (which sets the address inside the
// namespace and reports each event through a FIFO), with their lease and pid
// files in the test's folder; every wait is bounded. The server's one-shot is
// driven as soon as a DISCOVER is queued. In relay mode a third veth pair
// stands for the satellite side, with the relay target's socket on its far
// end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/dhcp/dhcp_message.h"
#include "net/dhcp/dhcp_mux.h"
#include "net/dhcp/dhcp_server.h"
#include "net/lan/arp_cache.h"

namespace {

using Morvane::Dhcpmux;
using Morvane::DHCPServer;
using Morvane::Testing::Bytes;

constexpr int kNoVeth = 78;  // the namespace cannot make veth pairs
constexpr const char* kUdhcpc = "/usr/sbin/udhcpc";
constexpr const char* kDhclient = "/usr/sbin/dhclient";
constexpr uint32_t kOwn = 0xC0A83201u;     // 192.168.50.1, the modem on VLAN 1
constexpr uint32_t kTarget = 0x0A630002u;  // 10.99.0.2, the relay target

using Mac = std::array<uint8_t, 6>;
const Mac kBroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Mac MacOfInterface(const char* name) {
    Mac mac{};
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &request) == 0)
        std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, 6);
    if (fd >= 0) close(fd);
    return mac;
}

// The ARP table as the server sees it: what it set answers its looks.
class RecordingArp : public Morvane::ARP::Interface {
  public:
    const uint8_t* Lookup(uint16_t, IpAddr address) override {
        auto found = m_table.find(address.ToU32());
        return found != m_table.end() ? found->second.data() : nullptr;
    }
    void Update(uint16_t, IpAddr address, const uint8_t mac[6]) override {
        Mac entry;
        std::memcpy(entry.data(), mac, 6);
        if (entry == Mac{}) {
            m_table.erase(address.ToU32());
        } else {
            m_table[address.ToU32()] = entry;
        }
    }
    std::map<uint32_t, Mac> m_table;
};

// One end of a veth pair that the pump serves.
struct Port {
    std::string m_name;
    int m_fd = -1;
    Mac m_mac{};
    bool m_target_side = false;  // the satellite side, toward the relay target
};

// The stack around the front layer: the pump below it (frames in) and above
// it (replies out), the ARP stand-in, the clock and the event FIFO of the
// client scripts.
class Pump : public Protocol {
  public:
    Pump() : Protocol("MUX-UDP") {}
    ~Pump() override {
        for (Port& port : m_ports)
            if (port.m_fd >= 0) close(port.m_fd);
        if (m_fifo >= 0) close(m_fifo);
        if (m_target_fd >= 0) close(m_target_fd);
        Morvane::ResetTickDefaults();
    }

    // A veth pair: the client's end and the pump's, whose packet socket it
    // keeps; false when the pair cannot be made.
    bool MakePair(const std::string& client, const std::string& pump) {
        if (Shell("ip link add " + client + " type veth peer name " + pump) != 0) return false;
        if (Shell("ip link set " + client + " up") != 0 ||
            Shell("ip link set " + pump + " up") != 0)
            return false;
        Port port;
        port.m_name = pump;
        port.m_fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(if_nametoindex(pump.c_str()));
        if (port.m_fd < 0 || address.sll_ifindex == 0 ||
            bind(port.m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        port.m_mac = MacOfInterface(pump.c_str());
        m_ports.push_back(port);
        return true;
    }

    bool Start(const std::string& dir, const std::string& group) {
        m_dir = dir;
        Morvane::SetClock(&m_clock);
        m_vlans.SetAddress(1, IpAddr(kOwn));
        m_vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        // Inside the namespace the real hold on port 67 is harmless.
        if (!m_mux.Init(&m_arp, &m_vlans, &m_timers)) return false;
        m_mux.SetUpper(this);
        if (!m_options.Parse(group.c_str(), false) || !m_mux.Reload(&m_options)) return false;
        const std::string fifo = dir + "/events";
        if (mkfifo(fifo.c_str(), 0600) != 0) return false;
        // Read and write: the FIFO never reads as ended, and a script's echo
        // never blocks.
        m_fifo = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return m_fifo >= 0 && Server() != nullptr && Server()->GetState() == DHCPServer::kOperating;
    }

    DHCPServer* Server() { return m_mux.FindServer(1); }

    // Replies and relayed copies: out of the port that leads to their
    // destination's MAC (the target's side for the target), else broadcast.
    bool PushUp(MssgBuf* frame) override {
        if (frame->m_length > 4 + 20) {
            const uint8_t* ip = frame->Data() + 4;
            const uint32_t destination = LoadBe32(ip + 16);
            Mac to = kBroadcastMac;
            auto known = m_arp.m_table.find(destination);
            if (known != m_arp.m_table.end()) to = known->second;
            for (Port& port : m_ports) {
                if (port.m_target_side != (destination == kTarget)) continue;
                if (port.m_target_side) to = m_target_mac;
                Bytes out(to.begin(), to.end());
                out.insert(out.end(), port.m_mac.begin(), port.m_mac.end());
                out.push_back(0x08);
                out.push_back(0x00);
                out.insert(out.end(), ip, ip + (frame->m_length - 4));
                (void)send(port.m_fd, out.data(), out.size(), 0);
            }
        }
        MssgBuf::Release(frame, "pump");
        return true;
    }

    // Serves frames, script events and the target's socket until done()
    // answers true (true) or the bound runs out (false).
    bool Serve(int64_t bound_ms, const std::function<bool()>& done) {
        const int64_t deadline = NowMs() + bound_ms;
        while (!done()) {
            const int64_t left = deadline - NowMs();
            if (left <= 0) return false;
            std::vector<pollfd> fds;
            for (const Port& port : m_ports) fds.push_back({port.m_fd, POLLIN, 0});
            fds.push_back({m_fifo, POLLIN, 0});
            if (m_target_fd >= 0) fds.push_back({m_target_fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) return false;
            for (Port& port : m_ports) Drain(port);
            ReadEvents();
            if (m_target_fd >= 0) AnswerAsTarget();
        }
        return true;
    }

    // The first event line that begins with the text, or "".
    std::string Event(const std::string& head) const {
        for (const std::string& line : m_events)
            if (line.rfind(head, 0) == 0) return line;
        return "";
    }
    bool HasEvent(const std::string& head) const { return !Event(head).empty(); }

    std::vector<std::string> FreeList() {
        std::vector<std::string> texts;
        const auto& list = Server()->CurrentFree();
        for (auto* node = list.First(); node != nullptr; node = list.Next(node))
            texts.push_back(node->m_value.ToString().c_str());
        return texts;
    }

    // The relay target: a socket on 10.99.0.2:67 behind the third pair.
    bool StartTarget(const std::string& client_side, const std::string& pump_side) {
        if (!MakePair(client_side, pump_side)) return false;
        m_ports.back().m_target_side = true;
        if (Shell("ip addr add 10.99.0.2/24 dev " + client_side) != 0 ||
            Shell("ip route add 192.168.50.1/32 dev " + client_side) != 0)
            return false;
        m_target_mac = MacOfInterface(client_side.c_str());
        m_target_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_target_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(67);
        address.sin_addr.s_addr = htonl(kTarget);
        return m_target_fd >= 0 &&
               bind(m_target_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    std::vector<std::string> m_events;
    std::vector<Bytes> m_target_heard;  // messages the target received
    RecordingArp m_arp;

  private:
    void Drain(Port& port) {
        uint8_t frame[2048];
        for (;;) {
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(port.m_fd, frame, sizeof frame, 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) return;
            if (from.sll_pkttype == PACKET_OUTGOING || n < 14) continue;
            const uint16_t type = LoadBe16(frame + 12);
            if (type == 0x0806) {
                AnswerArp(port, frame, static_cast<size_t>(n));
            } else if (type == 0x0800 && n >= 14 + 28) {
                const uint8_t* ip = frame + 14;
                const size_t total = LoadBe16(ip + 2);
                const size_t ihl = (ip[0] & 0x0Fu) * 4;
                if (ip[9] != 17 || total > static_cast<size_t>(n) - 14 || total < ihl + 8) continue;
                if (LoadBe16(ip + ihl + 2) != 67) continue;
                Bytes stack = {0x00, 0x01, 0x08, 0x00};
                stack.insert(stack.end(), ip, ip + total);
                MssgBuf* buffer = Morvane::Testing::BufferOf(stack);
                if (buffer != nullptr && !m_mux.PushDown(buffer)) MssgBuf::Release(buffer, "pump");
                // A DISCOVER waits for the scan: its second look at once.
                if (!Server()->Queue().IsEmpty()) {
                    m_clock.AdvanceMs(DHCPServer::kScanMs);
                    m_timers.RunExpired();
                }
            }
        }
    }

    void AnswerArp(const Port& port, const uint8_t* frame, size_t n) {
        if (n < 14 + 28) return;
        const uint8_t* arp = frame + 14;
        // Both sides ask for the modem's own address, and nothing else.
        if (LoadBe16(arp + 6) != 1 || LoadBe32(arp + 24) != kOwn) return;
        Bytes out(frame + 6, frame + 12);
        out.insert(out.end(), port.m_mac.begin(), port.m_mac.end());
        out.insert(out.end(), {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02});
        out.insert(out.end(), port.m_mac.begin(), port.m_mac.end());
        out.insert(out.end(), arp + 24, arp + 28);  // the address asked for
        out.insert(out.end(), arp + 8, arp + 18);   // the asker's MAC and address
        (void)send(port.m_fd, out.data(), out.size(), 0);
    }

    void ReadEvents() {
        char chunk[1024];
        for (ssize_t n; (n = read(m_fifo, chunk, sizeof chunk)) > 0;) m_pending.append(chunk, n);
        for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            m_events.push_back(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
        }
    }

    // The target answers a relayed DISCOVER with an OFFER of 192.168.50.77
    // and a REQUEST with an ACK, both to the relay (giaddr, port 67).
    void AnswerAsTarget() {
        uint8_t message[1500];
        for (;;) {
            const ssize_t n = recv(m_target_fd, message, sizeof message, 0);
            if (n < static_cast<ssize_t>(Morvane::kDhcpOptions)) return;
            m_target_heard.emplace_back(message, message + n);
            const uint8_t* type =
                Morvane::GetOption(message, Morvane::kDhcpOptMessageType, static_cast<uint32_t>(n));
            if (type == nullptr || (*type != 1 && *type != 3)) continue;
            Bytes reply(Morvane::kDhcpOptions, 0);
            reply[0] = 2;
            reply[1] = 1;
            reply[2] = 6;
            std::memcpy(&reply[4], message + 4, 4);     // xid
            std::memcpy(&reply[10], message + 10, 2);   // flags
            std::memcpy(&reply[24], message + 24, 4);   // giaddr
            std::memcpy(&reply[28], message + 28, 16);  // chaddr
            reply[16] = 192;
            reply[17] = 168;
            reply[18] = 50;
            reply[19] = 77;
            std::memcpy(&reply[236], Morvane::kDhcpMagicCookie, 4);
            const Bytes options = {53,  1,    static_cast<uint8_t>(*type == 1 ? 2 : 5),
                                   54,  4,    10,
                                   99,  0,    2,
                                   51,  4,    0,
                                   0,   0x02, 0x58,
                                   1,   4,    255,
                                   255, 255,  0,
                                   3,   4,    192,
                                   168, 50,   254,
                                   255};
            reply.insert(reply.end(), options.begin(), options.end());
            reply.resize(300, 0);
            sockaddr_in relay{};
            relay.sin_family = AF_INET;
            relay.sin_port = htons(67);
            std::memcpy(&relay.sin_addr.s_addr, message + 24, 4);
            (void)sendto(m_target_fd, reply.data(), reply.size(), 0,
                         reinterpret_cast<sockaddr*>(&relay), sizeof relay);
        }
    }

    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_timers;
    Morvane::Config::VLANInterface m_vlans;
    Options m_options;
    Dhcpmux m_mux;
    std::vector<Port> m_ports;
    Mac m_target_mac{};
    int m_target_fd = -1;
    int m_fifo = -1;
    std::string m_pending;
    std::string m_dir;
};

// A client process in the namespace, its output in the test's folder; ended
// (and waited for) at the latest when the object goes.
class Client {
  public:
    Client(const std::vector<std::string>& args, const std::string& log) {
        m_pid = fork();
        if (m_pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Client() { Stop(); }
    void Signal(int signal) {
        if (m_pid > 0) kill(m_pid, signal);
    }
    // Ends the client within a second, killing it when it lingers.
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            poll(nullptr, 0, 10);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Waits up to the bound for the client to end by itself.
    bool Wait(int64_t bound_ms) {
        const int64_t deadline = NowMs() + bound_ms;
        while (m_pid > 0 && NowMs() < deadline) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = -1;
            if (m_pid > 0) poll(nullptr, 0, 10);
        }
        return m_pid <= 0;
    }
    bool Running() const { return m_pid > 0; }

  private:
    pid_t m_pid = -1;
};

std::string WriteScript(const std::string& dir, const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    Morvane::Testing::Put(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0700);
    return path;
}

std::string UdhcpcScript(const std::string& dir) {
    return WriteScript(
        dir, "udhcpc.sh",
        "case \"$1\" in\n"
        "bound|renew) ip addr flush dev \"$interface\"; ip addr add \"$ip/$subnet\" dev "
        "\"$interface\" ;;\n"
        // deconfig leaves the address: flushing it would also drop a release
        // still waiting for its ARP answer.
        "esac\n"
        "echo \"$1 $interface ip=$ip subnet=$subnet router=$router dns=$dns lease=$lease "
        "serverid=$serverid\" > \"" +
            dir + "/events\"\n");
}

std::vector<std::string> Udhcpc(const std::string& dir, const std::string& interface) {
    return {kUdhcpc, "-f",
            "-i",    interface,
            "-s",    dir + "/udhcpc.sh",
            "-p",    dir + "/" + interface + ".pid",
            "-t",    "8",
            "-T",    "1",
            "-A",    "1"};
}

std::string Folder() {
    std::string pattern = "/tmp/mrv_dhcp_clients_XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

const char kServerGroup[] =
    "[DHCP]\n"
    "dhcp_mode = 1\n"
    "dhcp_lease_range = 192.168.50.10-192.168.50.20\n"
    "dhcp_dns_server_ip = 192.168.50.53\n"
    "dhcp_dns_server2_ip = 10.0.0.53\n"
    "dhcp_gateway_ip = 192.168.50.254\n";

// Runs the body in a namespace with the test folder; the folder goes after.
int InNamespace(const std::function<int(const std::string&)>& body) {
    const std::string dir = Folder();
    if (dir.empty()) return 1;
    const int status = Morvane::Testing::RunInNetworkNamespace([&] { return body(dir); });
    std::error_code ignored;
    if (status != 0 && status != Morvane::Testing::kNoNamespace && status != kNoVeth) {
        std::fprintf(stderr, "client logs in %s:\n", dir.c_str());
        for (const std::string& name : Morvane::Testing::Names(dir))
            if (name.find(".log") != std::string::npos)
                std::fprintf(stderr, "== %s\n%s\n", name.c_str(),
                             Morvane::Testing::Slurp(dir + "/" + name).c_str());
    }
    std::filesystem::remove_all(dir, ignored);
    return status;
}

#define STEP(number, condition)                                               \
    do {                                                                      \
        if (!(condition)) {                                                   \
            std::fprintf(stderr, "step %d failed: %s\n", number, #condition); \
            for (const std::string& line : pump.m_events)                     \
                std::fprintf(stderr, "  event: %s\n", line.c_str());          \
            return number;                                                    \
        }                                                                     \
    } while (0)

void Report(int status) {
    if (status == Morvane::Testing::kNoNamespace)
        MRV_SKIP_UNLESS_CI() << "no network namespace here";
    if (status == kNoVeth)
        MRV_SKIP_UNLESS_CI() << "no veth pair can be made in the namespace (ip, veth)";
    EXPECT_EQ(status, 0) << "the step that failed";
}

bool Installed(const char* program) { return access(program, X_OK) == 0; }

// udhcpc gets the configured address, netmask, router, DNS servers and lease
// time; a second client gets the next address; SIGUSR1 renews; SIGUSR2
// releases, and the released address comes back last.
TEST(DhcpRealClients, UdhcpcLeasesRenewsAndReleases) {
    if (!Installed(kUdhcpc))
        MRV_SKIP_UNLESS_CI() << "udhcpc is not installed (scripts/install-deps)";
    Report(InNamespace([](const std::string& dir) {
        Pump pump;
        if (!pump.MakePair("dhc0", "dhp0")) return kNoVeth;
        STEP(1, pump.MakePair("dhc1", "dhp1"));
        STEP(2, pump.Start(dir, std::string(kServerGroup) + "dhcp_lease_seconds = 600\n"));
        UdhcpcScript(dir);
        Client first(Udhcpc(dir, "dhc0"), dir + "/udhcpc0.log");
        STEP(3, pump.Serve(8000, [&] { return pump.HasEvent("bound dhc0"); }));
        STEP(4, pump.Event("bound dhc0") ==
                    "bound dhc0 ip=192.168.50.10 subnet=255.255.255.0 router=192.168.50.254 "
                    "dns=192.168.50.53 10.0.0.53 lease=600 serverid=192.168.50.1");

        Client second(Udhcpc(dir, "dhc1"), dir + "/udhcpc1.log");
        STEP(5, pump.Serve(8000, [&] { return pump.HasEvent("bound dhc1"); }));
        STEP(6, pump.Event("bound dhc1").rfind("bound dhc1 ip=192.168.50.11 ", 0) == 0);

        first.Signal(SIGUSR1);
        STEP(7, pump.Serve(8000, [&] { return pump.HasEvent("renew dhc0"); }));
        STEP(8, pump.Event("renew dhc0").rfind("renew dhc0 ip=192.168.50.10 ", 0) == 0);

        const size_t before = pump.m_events.size();
        first.Signal(SIGUSR2);
        STEP(9, pump.Serve(8000, [&] {
            return pump.Server()->Leases().size() == 1 && pump.m_events.size() > before;
        }));
        const std::vector<std::string> free = pump.FreeList();
        STEP(10, !free.empty() && free.back() == "192.168.50.10");
        STEP(11, free.front() == "192.168.50.12");
        return 0;
    }));
}

// dhclient with a lease of a few seconds renews by itself; "dhclient -r"
// releases, and the address comes back last.
TEST(DhcpRealClients, DhclientLeasesRenewsAndReleases) {
    if (!Installed(kDhclient))
        MRV_SKIP_UNLESS_CI() << "dhclient is not installed (scripts/install-deps)";
    Report(InNamespace([](const std::string& dir) {
        Pump pump;
        if (!pump.MakePair("dhc0", "dhp0")) return kNoVeth;
        STEP(1, pump.Start(dir, std::string(kServerGroup) + "dhcp_lease_seconds = 4\n"));
        WriteScript(dir, "dhclient.sh",
                    "case \"$reason\" in\n"
                    "PREINIT) ip link set \"$interface\" up ;;\n"
                    "BOUND|RENEW|REBIND|REBOOT) ip addr flush dev \"$interface\"; ip addr add "
                    "\"$new_ip_address/$new_subnet_mask\" dev \"$interface\" ;;\n"
                    // The address stays at the end: flushing it would also drop
                    // a release still waiting for its ARP answer.
                    "esac\n"
                    "echo \"$reason $interface ip=$new_ip_address subnet=$new_subnet_mask "
                    "router=$new_routers dns=$new_domain_name_servers "
                    "lease=$new_dhcp_lease_time\" > \"" +
                        dir + "/events\"\n");
        Morvane::Testing::Put(dir + "/dhclient.conf", "");
        const std::vector<std::string> common = {
            "-sf", dir + "/dhclient.sh",  "-lf", dir + "/dhclient.leases",
            "-pf", dir + "/dhclient.pid", "-cf", dir + "/dhclient.conf"};
        std::vector<std::string> args = {kDhclient, "-d", "-v", "-1"};
        args.insert(args.end(), common.begin(), common.end());
        args.push_back("dhc0");
        Client client(args, dir + "/dhclient.log");
        STEP(2, pump.Serve(8000, [&] { return pump.HasEvent("BOUND dhc0"); }));
        STEP(3, pump.Event("BOUND dhc0") ==
                    "BOUND dhc0 ip=192.168.50.10 subnet=255.255.255.0 router=192.168.50.254 "
                    "dns=192.168.50.53 10.0.0.53 lease=4");
        STEP(4, pump.Serve(8000, [&] { return pump.HasEvent("RENEW dhc0"); }));
        STEP(5, pump.Event("RENEW dhc0").rfind("RENEW dhc0 ip=192.168.50.10 ", 0) == 0);

        std::vector<std::string> release = {kDhclient, "-r", "-v"};
        release.insert(release.end(), common.begin(), common.end());
        release.push_back("dhc0");
        Client releasing(release, dir + "/dhclient-release.log");
        STEP(6, pump.Serve(8000, [&] { return pump.Server()->Leases().empty(); }));
        const std::vector<std::string> free = pump.FreeList();
        STEP(7, !free.empty() && free.back() == "192.168.50.10");
        STEP(8, releasing.Wait(5000));
        return 0;
    }));
}

// In relay mode the client's messages reach the target's socket with giaddr
// and one hop, and its answers reach the client through the relay.
TEST(DhcpRealClients, UdhcpcThroughTheRelay) {
    if (!Installed(kUdhcpc))
        MRV_SKIP_UNLESS_CI() << "udhcpc is not installed (scripts/install-deps)";
    Report(InNamespace([](const std::string& dir) {
        Pump pump;
        if (!pump.MakePair("dhc0", "dhp0")) return kNoVeth;
        STEP(1, pump.StartTarget("dhs1", "dhs0"));
        STEP(2, pump.Start(dir, "[DHCP]\ndhcp_mode = 2\ndhcp_relayto = 10.99.0.2\n"));
        UdhcpcScript(dir);
        Client client(Udhcpc(dir, "dhc0"), dir + "/udhcpc.log");
        STEP(3, pump.Serve(8000, [&] { return pump.HasEvent("bound dhc0"); }));
        STEP(4, pump.Event("bound dhc0") ==
                    "bound dhc0 ip=192.168.50.77 subnet=255.255.255.0 router=192.168.50.254 "
                    "dns= lease=600 serverid=10.99.0.2");
        STEP(5, pump.m_target_heard.size() >= 2);
        for (const Bytes& heard : pump.m_target_heard) {
            STEP(6, LoadBe32(&heard[Morvane::kDhcpGiaddr]) == kOwn);
            STEP(7, heard[Morvane::kDhcpHops] == 1);
        }
        return 0;
    }));
}

}  // namespace
