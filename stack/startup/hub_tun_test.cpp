// The hub network behind the simulated hub's IP end, with real kernels: each
// test runs in a network namespace of its own that plays the modem's, and
// makes a second one for the hub network with persistent tun devices, as the
// run's script makes them. The remote is played by the test: its frames are
// written as its distributor and VLAN layer send them, or come from a
// remote-role spoofer between a LAN host's tun and the hub's IP end.
#include "stack/startup/hub_tun.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "accel/testing/spoof_netns.h"
#include "dbenums/db_enum.h"
#include "foundation/core/byte_order.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/features_controller_client.h"
#include "link/features_map.h"
#include "platform/hub/sim_hub.h"
#include "platform/profiles/sim_profiles.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "stack/startup/hub_echo_responder.h"
#include "stack/startup/hub_ip_end.h"
#include "stack/startup/sim_hub_link.h"

namespace Morvane {
namespace {

using Testing::BufferOf;
using Testing::Bytes;
using Testing::Cat;
using Testing::DataOf;
using Testing::kNoNamespace;
using Testing::MonotonicMs;
using Testing::RunInNetworkNamespace;

constexpr const char kHubAddress[] = "10.78.0.1";
constexpr const char kLanHost[] = "192.168.77.10";
constexpr const char kSpoofOptions[] = "[SPOOF]\nspoof_passthru = 0\nspoof_zombie_timeout = 300\n";

bool SetAddress(int control, ifreq* request, unsigned long call, const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, text, &address.sin_addr) != 1) return false;
    std::memcpy(&request->ifr_addr, &address, sizeof address);
    return ioctl(control, call, request) == 0;
}

ino_t NamespaceInode() {
    struct stat st {};
    return stat("/proc/thread-self/ns/net", &st) == 0 ? st.st_ino : 0;
}

// The hub network: a namespace made from the modem's, with the persistent
// tun hub0 (10.78.0.1/24, up, the remote's LAN routed to it) and hubtap, a
// device of the other kind (Ethernet frames). The caller is back in the modem's
// namespace after Make; Path names the hub's as a namespace file.
struct HubNetwork {
    int m_modem = -1;
    int m_hub = -1;

    ~HubNetwork() {
        if (m_modem >= 0) close(m_modem);
        if (m_hub >= 0) close(m_hub);
    }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_hub); }

    // 0, or the step that failed.
    int Make() {
        m_modem = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_modem < 0) return 1;
        if (unshare(CLONE_NEWNET) != 0) return 2;
        m_hub = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_hub < 0) return 3;
        if (!Persist("hub0", IFF_TUN | IFF_NO_PI) || !Persist("hubtap", IFF_TAP | IFF_NO_PI))
            return 4;
        if (!Configure()) return 5;
        if (setns(m_modem, CLONE_NEWNET) != 0) return 6;
        return 0;
    }
    static bool Persist(const char* name, short flags) {
        const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        ifreq request{};
        request.ifr_flags = flags;
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        const bool ok = ioctl(fd, TUNSETIFF, &request) == 0 && ioctl(fd, TUNSETPERSIST, 1) == 0;
        close(fd);
        return ok;
    }
    static bool Configure() {
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (control < 0) return false;
        ifreq request{};
        std::strncpy(request.ifr_name, "hub0", IFNAMSIZ - 1);
        bool ok = SetAddress(control, &request, SIOCSIFADDR, kHubAddress) &&
                  SetAddress(control, &request, SIOCSIFNETMASK, "255.255.255.0") &&
                  ioctl(control, SIOCGIFFLAGS, &request) == 0;
        if (ok) {
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
            ok = ioctl(control, SIOCSIFFLAGS, &request) == 0;
        }
        rtentry route{};
        auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
        auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
        dst->sin_family = mask->sin_family = AF_INET;
        inet_pton(AF_INET, "192.168.77.0", &dst->sin_addr);
        inet_pton(AF_INET, "255.255.255.0", &mask->sin_addr);
        char device[] = "hub0";
        route.rt_dev = device;
        route.rt_flags = RTF_UP;
        ok = ok && ioctl(control, SIOCADDRT, &route) == 0;
        close(control);
        return ok;
    }
    // Whether hub0 is running within the bound: the kernel activates a tun's
    // queue only after a reader attaches, and drops what it sends before that.
    bool Running(int bound_ms) const {
        if (setns(m_hub, CLONE_NEWNET) != 0) return false;
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (setns(m_modem, CLONE_NEWNET) != 0 || control < 0) {
            if (control >= 0) close(control);
            return false;
        }
        ifreq request{};
        std::strncpy(request.ifr_name, "hub0", IFNAMSIZ - 1);
        const uint64_t end = Testing::MonotonicMs() + static_cast<uint64_t>(bound_ms);
        bool running = false;
        while (!running && Testing::MonotonicMs() < end) {
            running = ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                      (request.ifr_flags & IFF_RUNNING) != 0;
            if (!running) poll(nullptr, 0, 10);
        }
        close(control);
        return running;
    }
    // The hub network kernel's IP and ICMP counters (/proc/net/snmp), for a
    // failure's message.
    std::string Snmp() const {
        if (setns(m_hub, CLONE_NEWNET) != 0) return "";
        std::ifstream in("/proc/thread-self/net/snmp");
        std::stringstream text;
        text << in.rdbuf();
        if (setns(m_modem, CLONE_NEWNET) != 0) return "";
        return text.str();
    }
    // A non-blocking stream socket of the hub network; -1 on failure.
    int Socket() const {
        if (setns(m_hub, CLONE_NEWNET) != 0) return -1;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (setns(m_modem, CLONE_NEWNET) != 0) {
            if (fd >= 0) close(fd);
            return -1;
        }
        return fd;
    }
};

bool Readable(int fd, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, wait_ms) == 1;
}

// ---- attaching

TEST(HubTunAttach, OnlyTheRunsDeviceInTheNamedNamespaceIsTakenAndTheCallerStaysInItsOwn) {
    const int status = RunInNetworkNamespace([] {
        HubNetwork network;
        MRV_NETNS_STEP(1, network.Make() == 0);
        const ino_t own = NamespaceInode();
        MRV_NETNS_STEP(2, own != 0);
        const std::string path = network.Path();
        struct Case {
            const char* path;
            const char* device;
            bool attaches;
            const char* reason;
        };
        const Case cases[] = {
            {path.c_str(), "hub0", true, ""},
            {path.c_str(), "hub0", false, "TUNSETIFF"},  // the first holds it
            {path.c_str(), "hub9", false, "no device hub9 in the namespace"},
            {path.c_str(), "hubtap", false, "TUNSETIFF"},
            {path.c_str(), "a-name-far-too-long", false, "device name longer than 15"},
            {"/proc/self/fd/987", "hub0", false, "cannot open the namespace"},
            {"/proc/self/status", "hub0", false, "cannot enter the namespace"},
            {"", "hub0", false, "no namespace or no device named"},
        };
        std::vector<std::unique_ptr<HubTun>> tuns;
        int step = 10;
        for (const Case& c : cases) {
            auto tun = std::make_unique<HubTun>(nullptr, nullptr, nullptr, nullptr, 1);
            std::string error;
            const bool attached = tun->Open(c.path, c.device, &error);
            if (attached != c.attaches || error.find(c.reason) == std::string::npos)
                std::fprintf(stderr, "%s in %s: %d, \"%s\"\n", c.device, c.path, attached,
                             error.c_str());
            MRV_NETNS_STEP(step, attached == c.attaches);
            MRV_NETNS_STEP(step + 1, error.find(c.reason) != std::string::npos);
            MRV_NETNS_STEP(step + 2, tun->IsOpen() == c.attaches);
            MRV_NETNS_STEP(step + 3, NamespaceInode() == own);
            tuns.push_back(std::move(tun));
            step += 4;
        }
        // No device of that name came into this namespace either.
        MRV_NETNS_STEP(60, if_nametoindex("hub0") == 0 && if_nametoindex("hub9") == 0);
        return 0;
    });
    if (status == kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    EXPECT_EQ(status, 0) << "the step that failed";
}

// ---- an echo request answered by the hub network's kernel

// 192.168.77.10 to 10.78.0.1, identification 0xabcd, DF, TTL 64: an echo
// request of identifier 0x1234, sequence 1 and 8 bytes of data.
const Bytes kRequest = {0x45, 0x00, 0x00, 0x24, 0xab, 0xcd, 0x40, 0x00, 0x40, 0x01, 0x77, 0x0a,
                        0xc0, 0xa8, 0x4d, 0x0a, 0x0a, 0x4e, 0x00, 0x01, 0x08, 0x00, 0x3f, 0x55,
                        0x12, 0x34, 0x00, 0x01, 0x6d, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x65, 0x21};
// The reply as the remote's VLAN layer reads it (VLAN 1, IPv4), the
// identification, fragment word and header checksum being the kernel's.
const Bytes kReply = {0x00, 0x01, 0x08, 0x00,                          // stack prefix
                      0x45, 0x00, 0x00, 0x24, 0xFF, 0xFF, 0xFF, 0xFF,  // id, fragment word
                      0x40, 0x01, 0xFF, 0xFF, 0x0a, 0x4e, 0x00, 0x01,  // TTL, ICMP, sum, source
                      0xc0, 0xa8, 0x4d, 0x0a, 0x00, 0x00, 0x47, 0x55,  // echo reply, its sum
                      0x12, 0x34, 0x00, 0x01, 0x6d, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x65, 0x21};

uint16_t Sum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t{data[i]} << 8 | data[i + 1];
    if (length & 1) sum += uint32_t{data[length - 1]} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

TEST(HubTunEcho, TheHubNetworksKernelAnswersAFakedRemotesPingInTheRemotesForm) {
    const int status = RunInNetworkNamespace([] {
        HubNetwork network;
        MRV_NETNS_STEP(1, network.Make() == 0);
        std::vector<Bytes> sent;
        HubIpEnd ip([&sent](MssgBuf* frame) {
            sent.push_back(DataOf(frame));
            MssgBuf::Release(frame, "test");
            return true;
        });
        MRV_NETNS_STEP(2, ip.Reload(nullptr));
        HubTun tun(
            nullptr, [&ip](MssgBuf* packet, uint16_t vlan) { return ip.Send(packet, vlan); },
            [] { return true; }, nullptr, 1);
        std::string error;
        MRV_NETNS_STEP(3, tun.Open(network.Path().c_str(), "hub0", &error));
        MRV_NETNS_STEP(14, network.Running(5000));
        ip.SetSink(&tun);
        // One long-form segment of a whole packet, the stack prefix, the
        // request, sent again each second until the first reply, as ping
        // would: a kernel busy with a loaded machine may drop one.
        uint32_t requests = 0;
        uint64_t next = 0;
        const uint64_t end = MonotonicMs() + 10000;
        while (sent.empty() && MonotonicMs() < end) {
            if (MonotonicMs() >= next) {
                ip.Receive(
                    BufferOf(Cat({{0x00, 0xC0, 0x00, 0x28}, {0x00, 0x01, 0x08, 0x00}, kRequest})));
                ++requests;
                next = MonotonicMs() + 1000;
                MRV_NETNS_STEP(4, ip.Count(HubIpEnd::kPacketsUp) == requests);
                MRV_NETNS_STEP(5, tun.Count(HubTun::kPacketsUp) == requests);
            }
            // The kernel may speak of itself on the device first (IPv6).
            if (Readable(tun.Fd(), 100)) tun.ReadReady();
        }
        if (sent.size() != 1)
            std::fprintf(stderr,
                         "%u requests, %u down, %u not IPv4, %u malformed; hub network:\n%s",
                         requests, tun.Count(HubTun::kPacketsDown), tun.Count(HubTun::kDropNotIpv4),
                         tun.Count(HubTun::kDropMalformed), network.Snmp().c_str());
        MRV_NETNS_STEP(6, sent.size() == 1);
        const Bytes& reply = sent[0];
        MRV_NETNS_STEP(7, reply.size() == kReply.size());
        for (size_t i = 0; i < kReply.size(); ++i) {
            const bool kernels = (i >= 8 && i <= 11) || i == 14 || i == 15;
            if (!kernels && reply[i] != kReply[i]) std::fprintf(stderr, "byte %zu\n", i);
            MRV_NETNS_STEP(8, kernels || reply[i] == kReply[i]);
        }
        MRV_NETNS_STEP(9, (LoadBe16(reply.data() + 10) & 0x3FFF) == 0);  // no fragment
        MRV_NETNS_STEP(10, Sum(reply.data() + 4, 20) == 0xFFFF);         // IPv4 checksum
        MRV_NETNS_STEP(11, Sum(reply.data() + 24, 16) == 0xFFFF);        // ICMP checksum
        MRV_NETNS_STEP(
            12, tun.Count(HubTun::kPacketsDown) == 1 && ip.Count(HubIpEnd::kPacketsDown) == 1);
        MRV_NETNS_STEP(13,
                       tun.Count(HubTun::kSpoofedUp) == 0 && tun.Count(HubTun::kDropWrite) == 0);
        return 0;
    });
    if (status == kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    EXPECT_EQ(status, 0) << "the step that failed";
}

// ---- TCP between a LAN host and the hub network, through both spoofers

// The remote below a LAN host's tun: its spoofer, with the classifier's
// marking (every TCP connection but those to port 5202 accelerated), and the
// satellite between it and the hub's IP end, which carries bytes but no
// buffer flags. Both directions queue, so that neither end is entered from
// inside the other.
class Road : public Protocol {
  public:
    Road() : Protocol("air"), m_client("client tun") {
        m_outstanding = Testing::Outstanding();
        GetGlobalParams(Params::kSpoof).Reset();
        SetClock(&m_clock);
        m_last = MonotonicMs();
        m_remote = std::make_unique<SpoofMgr>(0);
        m_remote->SetTimerManager(&m_timers);
        m_remote->SetLower(this);
        m_remote->SetUpper(&m_client);
        m_ip = std::make_unique<HubIpEnd>([this](MssgBuf* frame) {
            m_down.push_back(frame);
            return true;
        });
        m_hub = std::make_unique<HubTun>(
            &m_timers, [this](MssgBuf* packet, uint16_t vlan) { return m_ip->Send(packet, vlan); },
            [] { return true; }, nullptr, 1);
        m_ip->SetSink(m_hub.get());
    }
    ~Road() override {
        m_hub.reset();
        m_remote.reset();
        for (MssgBuf* buffer : m_up) MssgBuf::Release(buffer, "test");
        for (MssgBuf* buffer : m_down) MssgBuf::Release(buffer, "test");
        m_ip.reset();
        ResetTickDefaults();
    }

    // 0, or the step that failed.
    int Open(const HubNetwork& network, const char* spoof_options) {
        Options options;
        if (!options.Parse(spoof_options, false)) return 1;
        if (!m_remote->Reload(options.FindGroup("SPOOF"))) return 2;
        if (!m_hub->Reload(options.FindGroup("SPOOF"))) return 3;
        if (!m_client.Open(kLanHost, kHubAddress)) return 4;
        std::string error;
        if (!m_hub->Open(network.Path().c_str(), "hub0", &error)) return 5;
        if (!network.Running(5000)) return 6;
        return 0;
    }

    bool PushDown(MssgBuf* buffer) override {
        const Bytes data = DataOf(buffer);
        MssgBuf::Release(buffer, "test air");
        const uint32_t length = static_cast<uint32_t>(data.size());
        m_up.push_back(BufferOf(
            Cat({{0x00, 0xC0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)},
                 data}),
            128));
        return true;
    }

    void Pump(int wait_ms = 2) {
        pollfd fds[2] = {{m_client.m_fd, POLLIN, 0}, {m_hub->Fd(), POLLIN, 0}};
        poll(fds, 2, wait_ms);
        Tick();
        ReadClient();
        m_hub->ReadReady();
        Tick();
        while (!m_up.empty()) {
            MssgBuf* frame = m_up.front();
            m_up.pop_front();
            m_ip->Receive(frame);
        }
        while (!m_down.empty()) {
            MssgBuf* frame = m_down.front();
            m_down.pop_front();
            frame->m_flags = 0;
            if (!m_remote->PushUp(frame)) MssgBuf::Release(frame, "test");
        }
        m_hub->OnFrame();
    }

    SpoofMgr& Remote() { return *m_remote; }
    HubTun& Hub() { return *m_hub; }
    int32_t Leaked() const { return static_cast<int32_t>(Testing::Outstanding() - m_outstanding); }

  private:
    void Tick() {
        const uint64_t now = MonotonicMs();
        if (now > m_last) {
            m_clock.AdvanceMs(static_cast<uint32_t>(now - m_last));
            m_last = now;
        }
        m_timers.RunExpired();
    }
    void ReadClient() {
        uint8_t packet[2048];
        for (;;) {
            const ssize_t n = read(m_client.m_fd, packet, sizeof packet);
            if (n <= 0) return;
            if (n < 40 || (packet[0] >> 4) != 4 || packet[9] != 6) continue;
            MssgBuf* buffer =
                BufferOf(Cat({{0x00, 0x01, 0x08, 0x00}, Bytes(packet, packet + n)}), 128);
            const uint32_t ihl = (packet[0] & 0x0Fu) * 4u;
            buffer->m_flags = LoadBe16(packet + ihl + 2) != 5202 ? kSpoofFlagAccelerate : 0;
            if (!m_remote->PushDown(buffer)) MssgBuf::Release(buffer, "test");
        }
    }

    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    uint64_t m_last = 0;
    uint32_t m_outstanding = 0;
    Testing::TunLan m_client;
    std::unique_ptr<SpoofMgr> m_remote;
    std::unique_ptr<HubIpEnd> m_ip;
    std::unique_ptr<HubTun> m_hub;
    std::deque<MssgBuf*> m_up;
    std::deque<MssgBuf*> m_down;
};

Bytes Pattern(size_t length, uint32_t seed) {
    Bytes bytes(length);
    uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// 0, or the step that failed: the LAN host sends its bytes to the hub
// network's server on the port, which must take them whole.
int Transfer(uint16_t port, const char* spoof_options, bool accelerated) {
    FeaturesControllerClient::ResetInstanceForTest();
    HubNetwork network;
    MRV_NETNS_STEP(1, network.Make() == 0);
    int status = 0;
    {
        Road road;
        MRV_NETNS_STEP(2, road.Open(network, spoof_options) == 0);
        const int listener = network.Socket();
        MRV_NETNS_STEP(3, listener >= 0);
        sockaddr_in address = Testing::SpoofNetns::Address(kHubAddress, port);
        const int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        MRV_NETNS_STEP(4,
                       bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           listen(listener, 1) == 0);
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        MRV_NETNS_STEP(5, client >= 0);
        MRV_NETNS_STEP(
            6, connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                   errno == EINPROGRESS);
        const Bytes out = Pattern(200000, port);
        Bytes in;
        size_t sent = 0;
        bool shut = false;
        bool ended = false;
        int server = -1;
        const uint64_t end = MonotonicMs() + 30000;
        while (!ended && MonotonicMs() < end) {
            road.Pump();
            if (server < 0) server = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
            while (sent < out.size()) {
                const ssize_t n = send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            if (sent == out.size() && !shut) shut = shutdown(client, SHUT_WR) == 0;
            uint8_t chunk[16384];
            while (server >= 0) {
                const ssize_t n = recv(server, chunk, sizeof chunk, 0);
                if (n > 0) {
                    in.insert(in.end(), chunk, chunk + n);
                    continue;
                }
                ended = n == 0;
                break;
            }
        }
        if (in != out)
            std::fprintf(stderr, "port %u: %zu of %zu bytes sent, %zu received\n", port, sent,
                         out.size(), in.size());
        status = in == out ? 0 : 7;
        const HubTun& hub = road.Hub();
        if (status == 0 && accelerated) {
            if (hub.Count(HubTun::kSpoofedUp) == 0 || hub.Count(HubTun::kSpoofedDown) == 0)
                status = 8;
            else if (road.Hub().GetSpoof().SessionsCreated() != 1 ||
                     road.Remote().SessionsCreated() != 1)
                status = 9;
        } else if (status == 0) {
            if (hub.Count(HubTun::kSpoofedUp) != 0 || hub.Count(HubTun::kSpoofedDown) != 0)
                status = 10;
            else if (road.Hub().GetSpoof().SessionsCreated() != 0 ||
                     road.Remote().SessionsCreated() != 0)
                status = 11;
            // What came down passed an accelerating remote spoofer as it does
            // a marked segment; a passing one took it as it was.
            else if ((road.Remote().Counter(SpoofMgr::RemoteKAPassthru) == 0) ==
                         (road.Remote().Option(SpoofMgr::kPassthru) == 0) ||
                     road.Remote().Counter(SpoofMgr::UnexpectedSynAck) != 0)
                status = 12;
        }
        if (status == 0 && hub.Count(HubTun::kDropSpoofer) + hub.Count(HubTun::kDropWrite) != 0)
            status = 13;
        close(client);
        if (server >= 0) close(server);
        close(listener);
    }
    FeaturesControllerClient::ResetInstanceForTest();
    return status;
}

TEST(HubTunTcp, ATransferArrivesWholeAcceleratedOrNotAsTheRemoteMarkedIt) {
    struct Case {
        uint16_t port;
        const char* options;
        bool accelerated;
    };
    const Case cases[] = {
        {5201, kSpoofOptions, true},
        {5202, kSpoofOptions, false},
        // Both spoofers passing everything, as features off make them.
        {5201, "[SPOOF]\nspoof_passthru = 1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << " " << c.options);
        const int status =
            RunInNetworkNamespace([&c] { return Transfer(c.port, c.options, c.accelerated); });
        if (status == kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
        EXPECT_EQ(status, 0) << "the step that failed";
    }
}

// ---- the spoofer's way down, and the features it hears

// A SYN of 192.168.77.10:4000 to 10.78.0.1:5201 that the remote's spoofer
// sent with its transmit CID 7 in the checksum field.
const Bytes kSpoofedSyn = {0x45, 0x00, 0x00, 0x28, 0x00, 0x00, 0x40, 0x00, 0x40, 0x06,
                           0x00, 0x00, 0xc0, 0xa8, 0x4d, 0x0a, 0x0a, 0x4e, 0x00, 0x01,
                           0x0f, 0xa0, 0x14, 0x51, 0x00, 0x00, 0x03, 0xe8, 0x00, 0x00,
                           0x00, 0x00, 0x50, 0x02, 0x20, 0x00, 0x00, 0x07, 0x00, 0x00};

class HubTunSpoofTest : public ::testing::Test {
  protected:
    HubTunSpoofTest() {
        FeaturesControllerClient::ResetInstanceForTest();
        m_outstanding = Testing::Outstanding();
        GetGlobalParams(Params::kSpoof).Reset();
        SetClock(&m_clock);
        m_tun = std::make_unique<HubTun>(
            &m_timers,
            [this](MssgBuf* packet, uint16_t) {
                m_sent.push_back(DataOf(packet));
                MssgBuf::Release(packet, "test");
                return true;
            },
            [this] { return m_room; }, nullptr, 1);
        Options options;
        EXPECT_TRUE(options.Parse(kSpoofOptions, false));
        EXPECT_TRUE(m_tun->Reload(options.FindGroup("SPOOF")));
    }
    ~HubTunSpoofTest() override {
        m_tun.reset();
        FeaturesControllerClient::ResetInstanceForTest();
        ResetTickDefaults();
        EXPECT_EQ(Testing::Outstanding(), m_outstanding);
    }
    // The server's SYN-ACK as the tun would give it, for the spoofer.
    MssgBuf* SynAck() {
        Bytes b = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x28, 0x00, 0x00, 0x40,
                   0x00, 0x40, 0x06, 0x00, 0x00, 0x0a, 0x4e, 0x00, 0x01, 0xc0, 0xa8,
                   0x4d, 0x0a, 0x14, 0x51, 0x0f, 0xa0, 0x00, 0x01, 0x11, 0x70, 0x00,
                   0x00, 0x03, 0xe9, 0x50, 0x12, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
        Ipv4SetHeaderChecksum(b.data() + 4);
        TcpSetChecksum(b.data() + 4);
        MssgBuf* buffer = BufferOf(b, 128);
        buffer->m_flags = kSpoofFlagAccelerate;
        return buffer;
    }

    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    std::unique_ptr<HubTun> m_tun;
    std::vector<Bytes> m_sent;
    bool m_room = true;
    uint32_t m_outstanding = 0;
};

TEST_F(HubTunSpoofTest, ASegmentTheWayDownRefusedWaitsForTheNextFrameWithRoom) {
    Bytes syn = kSpoofedSyn;
    Ipv4SetHeaderChecksum(syn.data());
    m_tun->OnPacket(BufferOf(syn, 128), 1);
    ASSERT_EQ(m_tun->Count(HubTun::kSpoofedUp), 1u);
    ASSERT_EQ(m_tun->GetSpoof().SessionsCreated(), 1u);
    // No tun is open: the SYN toward the server could not be written.
    EXPECT_EQ(m_tun->Count(HubTun::kDropWrite), 1u);

    m_room = false;
    ASSERT_TRUE(m_tun->GetSpoof().PushDown(SynAck()));
    EXPECT_TRUE(m_sent.empty());
    m_tun->OnFrame();  // still no room
    EXPECT_TRUE(m_sent.empty());
    m_room = true;
    m_tun->OnFrame();
    ASSERT_EQ(m_sent.size(), 1u);
    // The SYN-ACK for the remote's spoofer: its session's CID where the
    // checksum was, the stack prefix off.
    EXPECT_EQ(m_sent[0].size(), 40u);
    EXPECT_EQ(m_sent[0][33], 0x12);
    m_tun->OnFrame();
    EXPECT_EQ(m_sent.size(), 1u);
}

// The remote spoofer's forms that stand for a segment cross the IP end to the
// hub's spoofer; other first bytes do not.
TEST_F(HubTunSpoofTest, TheRemoteSpoofersCompressedFormsReachTheHubsSpoofer) {
    HubIpEnd ip(nullptr);
    ip.SetSink(m_tun.get());
    struct Case {
        const char* what;
        Bytes packet;
        bool spoofed;
    };
    const Case cases[] = {
        // A compressed acknowledgement: mark, kind, CID 7, ack 1001, window 8192.
        {"a compressed acknowledgement",
         {0x89, 0x01, 0x00, 0x07, 0x00, 0x00, 0x03, 0xe9, 0x20, 0x00},
         true},
        {"a record cut short", {0x89, 0x01, 0x00, 0x07, 0x00, 0x00, 0x03, 0xe9, 0x20}, false},
        {"version 7", {0x75, 0x01, 0x00, 0x07, 0x00, 0x00, 0x03, 0xe9, 0x20, 0x00}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t spoofed = m_tun->Count(HubTun::kSpoofedUp);
        const uint32_t dropped = ip.Count(HubIpEnd::kDropNotIpv4);
        const uint8_t length = static_cast<uint8_t>(c.packet.size() + 4);
        ip.Receive(BufferOf(Cat({{0x00, 0xC0, 0x00, length}, {0x00, 0x01, 0x08, 0x00}, c.packet})));
        EXPECT_EQ(m_tun->Count(HubTun::kSpoofedUp), spoofed + (c.spoofed ? 1 : 0));
        EXPECT_EQ(ip.Count(HubIpEnd::kDropNotIpv4), dropped + (c.spoofed ? 0 : 1));
    }
    EXPECT_EQ(m_tun->Count(HubTun::kDropSpoofer), 0u);
}

TEST_F(HubTunSpoofTest, TheHubsSpooferHearsTheFeaturesTheRemotesControllerGives) {
    FeaturesControllerClient& features = FeaturesControllerClient::Instance();
    EXPECT_EQ(m_tun->GetSpoof().FeaturesRequester::GetController(), &features);
    struct Case {
        uint8_t state;
        int32_t passthru;
    };
    for (const Case c :
         {Case{kFeatureEnabled, 0}, Case{kFeatureOff, 1}, Case{kFeatureEnabled, 0}}) {
        Testing::SetFeatureState(1, 1, 1, c.state);
        features.NotifyFeaturesRequesters();
        EXPECT_EQ(m_tun->GetSpoof().Option(SpoofMgr::kPassthru), c.passthru);
    }
}

// ---- the hub's link end

TEST(HubTunLink, TheHubsLinkEndSaysWhereItsIpEndWentAndThePingGoesToTheKernel) {
    const int status = RunInNetworkNamespace([] {
        HubNetwork network;
        MRV_NETNS_STEP(1, network.Make() == 0);
        ManualClock clock;
        SetClock(&clock);
        Testing::TestTimerManager timers;
        Sim::FpgaModule module;
        module.AddNode(Sim::kHubOutboundNode, std::make_unique<Sim::FpgaRxNode>());
        Sim::HubSettings settings;
        settings.m_did = 0x00C0FFEE;
        settings.m_ip_address = IpAddr(0x0A4E0001);
        Testing::RecordingWritable log;
        Sim::Hub hub(&timers, settings, &log, &module);
        std::string error;
        MRV_NETNS_STEP(2, hub.Start(&error));
        {
            SimHubLink link(&timers, &hub, nullptr, &log);
            const std::string path = network.Path();
            MRV_NETNS_STEP(3, link.AttachTun(path.c_str(), "hub0", nullptr, nullptr));
            MRV_NETNS_STEP(4, log.Has(" hub IP end on tun hub0 in " + path + "\n"));
            MRV_NETNS_STEP(5, link.GetTun() != nullptr);
            MRV_NETNS_STEP(11, network.Running(5000));
            // The kernel's reply waits in the end's queue for the remote; the
            // request goes again each second until it comes.
            HubTun& tun = *link.GetTun();
            uint32_t requests = 0;
            uint64_t next = 0;
            const uint64_t end = MonotonicMs() + 10000;
            while (tun.Count(HubTun::kPacketsDown) == 0 && MonotonicMs() < end) {
                if (MonotonicMs() >= next) {
                    link.GetIpEnd().Receive(BufferOf(
                        Cat({{0x00, 0xC0, 0x00, 0x28}, {0x00, 0x01, 0x08, 0x00}, kRequest})));
                    ++requests;
                    next = MonotonicMs() + 1000;
                    MRV_NETNS_STEP(6, tun.Count(HubTun::kPacketsUp) == requests);
                }
                if (Readable(tun.Fd(), 100)) tun.ReadReady();
            }
            MRV_NETNS_STEP(7, link.GetEchoResponder()->Count(HubEchoResponder::kRequests) == 0);
            if (tun.Count(HubTun::kPacketsDown) != 1)
                std::fprintf(stderr, "%u requests; hub network:\n%s", requests,
                             network.Snmp().c_str());
            MRV_NETNS_STEP(8, tun.Count(HubTun::kPacketsDown) == 1);
            MRV_NETNS_STEP(9, link.GetEnd().Queued() == 1);
            // The next hub frame a second on says what crossed.
            clock.AdvanceMs(1500);
            timers.RunExpired();
            MRV_NETNS_STEP(10, log.Has(" hub IP end: " + std::to_string(requests) +
                                       " up to the tun (0 spoofed), 1 down (0 "
                                       "spoofed); dropped: write 0, malformed 0, not IPv4 "));
        }
        ResetTickDefaults();
        return 0;
    });
    if (status == kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    EXPECT_EQ(status, 0) << "the step that failed";
}

// ---- what the tun gives: only whole IPv4 packets go to the remote

TEST(HubTunRead, OnlyAWholeIpv4PacketOfTheLengthReadIsTaken) {
    const Bytes& ip = kRequest;
    auto with = [&ip](size_t at, uint8_t value) {
        Bytes b = ip;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* what;
        Bytes packet;
        HubTun::Stat verdict;
    };
    const Case cases[] = {
        {"an echo request", ip, HubTun::kPacketsDown},
        {"IPv6", with(0, 0x60), HubTun::kDropNotIpv4},
        {"one byte", Bytes{0x45}, HubTun::kDropMalformed},
        {"a header cut", Bytes(ip.begin(), ip.begin() + 19), HubTun::kDropMalformed},
        {"header length 16", with(0, 0x44), HubTun::kDropMalformed},
        {"header length past the packet", with(0, 0x4F), HubTun::kDropMalformed},
        {"total length short of what was read", with(3, 0x23), HubTun::kDropMalformed},
        {"total length past what was read", with(3, 0x25), HubTun::kDropMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HubTun::Check(c.packet.data(), static_cast<uint32_t>(c.packet.size())),
                  c.verdict);
    }
}

// ---- the rate of a run between namespaces

// Each spoofer's rate pool is bytes a millisecond that all its accelerated
// connections share: below the inbound grant of the run's hub it, not the
// link, sets an accelerated transfer's pace, which then falls far behind an
// unaccelerated one.
TEST(HubTunRate, BothSpoofersOfTheNetnsRunShareAPoolAboveTheHubsGrant) {
    Testing::TempSysRoot root("hub_tun_rate");
    std::string error;
    ASSERT_TRUE(Sim::CreateProfileRoot(root.Dir(), "normal", Sim::kDefaultConsolePort,
                                       Sim::kDefaultTlsPort, Sim::kDefaultUdpPort, 5, &error, true))
        << error;
    Sim::HubSettings hub;
    ASSERT_TRUE(Sim::LoadHubSettings(root.Dir() + Sim::kSimHubFile, &hub, &error)) << error;
    ASSERT_GT(hub.m_frame_ms, 0u);
    const double grant_per_ms = double(hub.m_traffic_slots) *
                                GetFecPayloadBytes(static_cast<EFecBlockSize>(hub.m_block_size)) /
                                hub.m_frame_ms;
    ASSERT_GT(grant_per_ms, 0);
    for (const char* file : {"/etc/morvane/talvor/talvor.opt", Sim::kSimHubFile}) {
        SCOPED_TRACE(file);
        std::ifstream in(root.Dir() + file);
        std::stringstream text;
        text << in.rdbuf();
        Options options;
        ASSERT_TRUE(options.Parse(text.str().c_str(), false));
        ASSERT_NE(options.FindGroup("SPOOF"), nullptr);
        GetGlobalParams(Params::kSpoof).Reset();
        SpoofMgr spoof(0);
        ASSERT_TRUE(spoof.Reload(options.FindGroup("SPOOF")));
        EXPECT_EQ(spoof.Option(SpoofMgr::kPassthru), 0);
        EXPECT_GT(spoof.Counter(SpoofMgr::ConfiguredRate), grant_per_ms);
    }
    GetGlobalParams(Params::kSpoof).Reset();
}

}  // namespace
}  // namespace Morvane
