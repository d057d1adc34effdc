// The packet driver on a real interface: one end of a veth pair inside a network namespace of a
// child process, a raw socket of the test on the other end. Nothing leaves the namespace and
// nothing of the host changes (the receive-buffer limit is recorded, not written).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/packet/packet_driver.h"
#include "drivers/packet/packet_socket_seam.h"
#include "drivers/packet/packet_test_support.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::FakeShim;
using Testing::RecordingWritable;
using Testing::RunInNetworkNamespace;
using Testing::TestTimerManager;

constexpr char kDriverEnd[] = "mrvp0";
constexpr char kTestEnd[] = "mrvp1";
constexpr uint16_t kTestType = 0x88b5;  // local experimental
// The MAC the stack gives the driver, another than the interface's own.
const uint8_t kModem[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
const uint8_t kStation[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x42};
const uint8_t kOtherStation[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x99};
const uint8_t kVrrp[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x07};
const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t kMulticast[6] = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};

// The kernel's packet sockets, but the limit of receive buffers only recorded.
class NamespaceSockets : public LibcPacketSockets {
  public:
    bool SetRmemMax(uint32_t bytes) override {
        m_rmem_max = bytes;
        return true;
    }
    uint32_t m_rmem_max = 0;
};

Bytes TestFrame(const uint8_t destination[6], const uint8_t source[6], uint8_t tag,
                size_t length = 60) {
    Bytes frame = Testing::Frame(destination, source, length, tag);
    if (length >= 14) {
        frame[12] = kTestType >> 8;
        frame[13] = kTestType & 0xff;
    }
    return frame;
}

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A raw socket bound to an interface; protocol 0 receives nothing, ETH_P_ALL everything.
int RawSocket(const char* name, uint16_t protocol) {
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(protocol));
    if (fd < 0) return -1;
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(protocol);
    at.sll_ifindex = static_cast<int>(if_nametoindex(name));
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool InterfaceMac(const char* name, uint8_t mac[6]) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    if (ok) memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    if (fd >= 0) close(fd);
    return ok;
}

// One side of the scenario: the driver, its shim and the test's sockets on the other end.
struct Bench {
    NamespaceSockets sockets;
    FakeShim shim;
    TestTimerManager timers;
    PacketDriver driver{&sockets};
    int sender = -1;
    int listener = -1;
    uint8_t interface_mac[6] = {};

    ~Bench() {
        shim.SetDriver(nullptr);
        if (sender >= 0) close(sender);
        if (listener >= 0) close(listener);
    }
    bool Start(int read_method, const char* l2_mode = "0") {
        // The filter must drop this interface's own frames, not those of a MAC that an
        // earlier test of the process opened.
        PacketDriver::ForgetReceiveFilterForTest();
        driver.SetInterface(&shim);
        shim.SetDriver(&driver);
        driver.SetTimerManager(&timers);
        Group group("ETH0");
        group.SetValue("interface", kDriverEnd);
        group.SetValue("read_method", read_method != 0 ? "1" : "0");
        group.SetValue("num_pasoc_rx_buffers", "64");
        group.SetValue("l2_mode", l2_mode);
        sender = RawSocket(kTestEnd, 0);
        listener = RawSocket(kTestEnd, ETH_P_ALL);
        return InterfaceMac(kDriverEnd, interface_mac) && sender >= 0 && listener >= 0 &&
               driver.Reload(&group, kModem) && driver.IsRingMapped() == (read_method != 0);
    }
    bool Send(const Bytes& frame) {
        return send(sender, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
    }
    // Reads until a frame carrying tag came up, or a second went by.
    bool ReadUntil(uint8_t tag) {
        for (int round = 0; round < 100; ++round) {
            for (const Bytes& frame : shim.m_received)
                if (frame.size() > 14 && frame[14] == tag) return true;
            pollfd ready{driver.Fd(), POLLIN, 0};
            if (poll(&ready, 1, 10) > 0) driver.OnReadable();
        }
        return false;
    }
    // The tags of the test's frames that came up, in order; then forgets them.
    std::vector<uint8_t> Tags() {
        std::vector<uint8_t> tags;
        for (const Bytes& frame : shim.m_received)
            if (frame.size() >= 15 && frame[12] == (kTestType >> 8) &&
                frame[13] == (kTestType & 0xff))
                tags.push_back(frame[14]);
        shim.m_received.clear();
        return tags;
    }
    // The test's frames the other end saw the driver send.
    std::vector<Bytes> Heard() {
        std::vector<Bytes> frames;
        for (int round = 0; round < 100 && frames.empty(); ++round) {
            pollfd ready{listener, POLLIN, 0};
            if (poll(&ready, 1, 10) <= 0) continue;
            uint8_t buffer[2048];
            sockaddr_ll from{};
            socklen_t length = sizeof(from);
            for (ssize_t got; (got = recvfrom(listener, buffer, sizeof(buffer), 0,
                                              reinterpret_cast<sockaddr*>(&from), &length)) > 0;
                 length = sizeof(from)) {
                if (from.sll_pkttype == PACKET_OUTGOING || got < 14) continue;
                if (buffer[12] == (kTestType >> 8) && buffer[13] == (kTestType & 0xff))
                    frames.emplace_back(buffer, buffer + got);
            }
        }
        return frames;
    }
    std::string Console(std::vector<const char*> words) {
        RecordingWritable out;
        words.insert(words.begin(), "pasoc");
        PacketDriver::Command(&driver, &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }
};

// The kernel brings a veth end's carrier and queue up some time after "ip link set up" (its
// link-watch work); a frame sent before then is dropped.
bool WaitUntilRunning(const char* name) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool running = false;
    for (int round = 0; round < 300 && !running; ++round) {
        ifreq request{};
        strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        running = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
        if (!running) usleep(10000);
    }
    close(fd);
    return running;
}

bool MakePair() {
    // No address generation: the kernel then sends nothing of its own on the pair.
    return Shell(std::string("ip link add ") + kDriverEnd + " type veth peer name " + kTestEnd) &&
           Shell(std::string("ip link set ") + kDriverEnd + " addrgenmode none") &&
           Shell(std::string("ip link set ") + kTestEnd + " addrgenmode none") &&
           Shell(std::string("ip link set ") + kDriverEnd + " up") &&
           Shell(std::string("ip link set ") + kTestEnd + " up") && WaitUntilRunning(kDriverEnd) &&
           WaitUntilRunning(kTestEnd);
}

// Steps from base on; 0 when every one passed.
int AcceptanceScenario(int read_method, int base) {
    Bench bench;
    if (!bench.Start(read_method)) return base + 1;
    if (bench.sockets.m_rmem_max != 131071) return base + 2;
    const uint8_t* own = bench.interface_mac;

    // The interface's own source: dropped by the kernel filter, before the marker behind it.
    if (!bench.Send(TestFrame(kBroadcast, own, 1)) || !bench.Send(TestFrame(kModem, kStation, 2)))
        return base + 3;
    if (!bench.ReadUntil(2) || bench.Tags() != std::vector<uint8_t>{2}) return base + 4;

    // Another station's unicast is dropped; broadcast and multicast come up.
    bench.Send(TestFrame(kOtherStation, kStation, 3));
    bench.Send(TestFrame(kBroadcast, kStation, 4));
    bench.Send(TestFrame(kMulticast, kStation, 5));
    if (!bench.ReadUntil(5) || bench.Tags() != std::vector<uint8_t>{4, 5}) return base + 5;

    // A VRRP MAC is accepted and counted while listed.
    bench.driver.ModifyVirtualMac(kVrrp, true);
    bench.Send(TestFrame(kVrrp, kStation, 6));
    bench.Send(TestFrame(kModem, kStation, 7));
    if (!bench.ReadUntil(7) || bench.Tags() != std::vector<uint8_t>{6, 7}) return base + 6;
    if (bench.driver.VrrpCount() != 1) return base + 7;
    if (bench.Console({"vrrp"}) !=
        "ALLOWED VRRP ADDRESSES\n00:00:5e:00:01:07\nVRRP MAC RX Packets: 1\n")
        return base + 8;
    bench.driver.ModifyVirtualMac(kVrrp, false);
    bench.Send(TestFrame(kVrrp, kStation, 8));
    bench.Send(TestFrame(kModem, kStation, 9));
    if (!bench.ReadUntil(9) || bench.Tags() != std::vector<uint8_t>{9}) return base + 9;
    if (bench.driver.VrrpCount() != 1) return base + 10;

    // A 14-byte frame ends the batch: the frame behind it waits for the next event.
    bench.Send(TestFrame(kBroadcast, kStation, 10, 14));
    bench.Send(TestFrame(kBroadcast, kStation, 11));
    const int32_t dropped = bench.driver.Stats().GetInt(PacketDriver::kRxDropped);
    pollfd ready{bench.driver.Fd(), POLLIN, 0};
    if (poll(&ready, 1, 1000) != 1) return base + 11;
    bench.driver.OnReadable();
    if (!bench.Tags().empty()) return base + 12;
    if (read_method == 0 && bench.driver.Stats().GetInt(PacketDriver::kRxDropped) != dropped + 1)
        return base + 13;
    if (!bench.ReadUntil(11) || bench.Tags() != std::vector<uint8_t>{11}) return base + 14;

    // The counters over the frames that came up: 2, 4, 5, 6, 7, 9 and 11, 60 bytes each; the
    // kernel counts every frame past its filter (2 to 11).
    const std::string stats = std::string("rx_bytes = 420\nrx_packets = 7\nrx_dropped = ") +
                              (read_method == 0 ? "1" : "0") +
                              "\ntx_bytes = 0\ntx_packets = 0\ntx_dropped = 0\n"
                              "kernel_rx_packets = 10\nkernel_rx_drops = 0\nrx_frames_loop = 0\n";
    if (bench.Console({"stats"}) != stats) return base + 15;
    return 0;
}

TEST(PacketDriverNamespaceTest, AcceptanceInRecvAndRingModes) {
    if (getenv(kSysRootVariable) != nullptr) GTEST_SKIP() << "a simulated root is set";
    // qemu-user does not hand packet-socket options (membership, ring, filter) to the kernel.
    if (Testing::UnderEmulator()) GTEST_SKIP() << "packet-socket options need a native CPU";
    const int status = RunInNetworkNamespace([] {
        if (!MakePair()) return 78;
        if (const int step = AcceptanceScenario(0, 10)) return step;
        return AcceptanceScenario(1, 40);
    });
    if (status == Testing::kNoNamespace)
        MRV_SKIP_UNLESS_CI() << "no network namespace can be had here";
    if (status == 78) MRV_SKIP_UNLESS_CI() << "no veth pair can be made (ip, veth)";
    EXPECT_EQ(status, 0) << "the step that failed: recv from 10 on, ring from 40 on";
}

TEST(PacketDriverNamespaceTest, LayerTwoModeSendingAndTheNetworkDownPause) {
    if (getenv(kSysRootVariable) != nullptr) GTEST_SKIP() << "a simulated root is set";
    // qemu-user does not hand packet-socket options (membership, ring, filter) to the kernel.
    if (Testing::UnderEmulator()) GTEST_SKIP() << "packet-socket options need a native CPU";
    const int status = RunInNetworkNamespace([] {
        if (!MakePair()) return 78;
        ManualClock clock;
        SetClock(&clock);
        Bench bench;
        if (!bench.Start(0, "1")) return 10;
        // Promiscuous: another station's unicast comes up; a frame from the modem's MAC is a
        // loop, counted and dropped.
        bench.Send(TestFrame(kOtherStation, kStation, 1));
        bench.Send(TestFrame(kBroadcast, kModem, 2));
        bench.Send(TestFrame(kBroadcast, kStation, 3));
        if (!bench.ReadUntil(3) || bench.Tags() != std::vector<uint8_t>{1, 3}) return 11;
        if (bench.Console({"stats", "show", "rx_frames_loop"}) != "rx_frames_loop = 1\n") return 12;

        // "write_limit" frames per writable event; the destination of each reaches the link
        // address and the frame goes out whole.
        Group group("ETH0");
        group.SetValue("interface", kDriverEnd);
        group.SetValue("write_limit", "2");
        if (!bench.driver.Reload(&group, kModem)) return 13;
        const uint8_t* own = bench.interface_mac;
        const Bytes first = TestFrame(kStation, own, 21, 100);
        const Bytes second = TestFrame(kBroadcast, own, 22, 200);
        const Bytes third = TestFrame(kMulticast, own, 23, 300);
        bench.shim.m_to_send = {first, second, third};
        bench.driver.EnableTx();
        bench.driver.OnWritable();
        if (bench.driver.Events() != PacketDriver::kFullInterest) return 14;
        if (bench.shim.m_to_send.size() != 1) return 15;
        bench.driver.OnWritable();
        if (bench.driver.Events() != PacketDriver::kIdleInterest) return 16;
        std::vector<Bytes> heard;
        for (int round = 0; round < 3 && heard.size() < 3; ++round)
            for (Bytes& frame : bench.Heard()) heard.push_back(frame);
        if (heard != std::vector<Bytes>{first, second, third}) return 17;
        if (bench.Console({"stats", "show", "tx_bytes"}) != "tx_bytes = 600\n") return 18;
        // None of its own frames came back up.
        bench.Send(TestFrame(kModem, kStation, 24));
        if (!bench.ReadUntil(24) || bench.Tags() != std::vector<uint8_t>{24}) return 19;

        // The interface taken down: the socket is silenced for 100 ms, then heard again.
        bench.driver.EnableTx();
        if (!Shell(std::string("ip link set ") + kDriverEnd + " down")) return 20;
        for (int round = 0; round < 100 && bench.driver.Events() != 0; ++round) {
            pollfd ready{bench.driver.Fd(), POLLIN, 0};
            if (poll(&ready, 1, 10) > 0) bench.driver.OnReadable();
        }
        if (bench.driver.Events() != 0) return 21;
        if (!Shell(std::string("ip link set ") + kDriverEnd + " up") || !WaitUntilRunning(kTestEnd))
            return 22;
        clock.AdvanceMs(99);
        bench.timers.RunExpired();
        if (bench.driver.Events() != 0) return 23;
        clock.AdvanceMs(1);
        bench.timers.RunExpired();
        if (bench.driver.Events() != PacketDriver::kFullInterest) return 24;
        bench.Send(TestFrame(kBroadcast, kStation, 25));
        if (!bench.ReadUntil(25)) return 25;
        SetClock(nullptr);
        return 0;
    });
    if (status == Testing::kNoNamespace)
        MRV_SKIP_UNLESS_CI() << "no network namespace can be had here";
    if (status == 78) MRV_SKIP_UNLESS_CI() << "no veth pair can be made (ip, veth)";
    EXPECT_EQ(status, 0) << "the step that failed";
}

}  // namespace
}  // namespace Morvane
