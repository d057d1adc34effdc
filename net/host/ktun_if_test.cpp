/*
 * Drives the tun layer first over a datagram socketpair, where a test plays the kernel from the
 * far end, then over a real tun device in a network namespace. In the first setup the near end is
 * written straight into the layer's descriptor, so Open never runs, and packets move through
 * PushUp, the loop or direct read and write calls. The namespace tests go through Reload instead
 * and look at the result with ordinary sockets and ioctls. Their bodies report failure as a step
 * number, with 0 for success.
 */
#include "net/host/ktun_if.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/event_loop.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/host/filter_trampoline.h"

namespace {

using Morvane::KTunIf;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::RunInNetworkNamespace;
using Morvane::Testing::TraceCapture;

// The word list must include the command word, because the handler is given it as argv[0]; the
// text written to the session comes back as one string.
std::string Console(KTunIf& tun, std::vector<const char*> words) {
    RecordingWritable out;
    KTunIf::Command(&tun, &out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

// The wait is bounded, so a packet that never arrives fails the test instead of hanging it. An
// error or hangup without POLLIN counts as not readable.
bool Readable(int fd, int ms = 2000) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

// ---- Over a socketpair in place of the tun descriptor ----

// A datagram socketpair stands in for the device: one write is one packet.
class KTunPair : public ::testing::Test {
  protected:
    // SOCK_DGRAM keeps packet boundaries, as a tun device does, and SOCK_NONBLOCK makes an empty
    // read or a full write return EAGAIN instead of stalling the test. The descriptor and the loop
    // are set before AddHandler, which registers the layer with both in place.
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_pair), 0);
        m_tun.SetEventLoop(&m_loop);
        m_tun.m_fd = m_pair[0];
        ASSERT_TRUE(m_loop.AddHandler(&m_tun));
    }
    // m_pair[0] belongs to the layer once SetUp has stored it there, so just the far end is closed
    // by hand. A test that closes the far end itself sets it to -1 to prevent a second close.
    void TearDown() override {
        m_tun.Close();
        if (m_pair[1] >= 0) close(m_pair[1]);
    }
    // What the kernel side got, one packet per entry.
    std::vector<Bytes> Drain() {
        std::vector<Bytes> packets;
        uint8_t data[2048];
        for (;;) {
            const ssize_t n = recv(m_pair[1], data, sizeof data, MSG_DONTWAIT);
            // A negative result ends the drain, normally EAGAIN on an empty socket. Zero does not:
            // it is an empty datagram and becomes an empty entry.
            if (n < 0) return packets;
            packets.emplace_back(data, data + n);
        }
    }

    // Members are destroyed in reverse order, so the loop must stay declared before the layer that
    // is registered with it.
    EventLoop m_loop;
    KTunIf m_tun;
    int m_pair[2] = {-1, -1};
};

TEST_F(KTunPair, ConstructionIsClosedWithReadInterestAndTheDefaults) {
    KTunIf tun;
    EXPECT_STREQ(tun.GetName().c_str(), "KTunIf");
    EXPECT_STREQ(tun.Name().c_str(), "ktun");
    EXPECT_EQ(tun.Fd(), -1);
    // 5 is the idle set, read plus exception. The busy set is 7, so the write bit is worth 2, and
    // the tests below tell the two states apart by these numbers.
    EXPECT_EQ(tun.Events(), 5);
    EXPECT_STREQ(tun.Params().GetValue("address").AsString(), "169.254.0.1");
    EXPECT_STREQ(tun.Params().GetValue("netmask").AsString(), "255.255.0.0");
    EXPECT_EQ(tun.Params().GetInt("max_tx_queue"), 100);
    EXPECT_STREQ(tun.Stats().GetValue("interface").AsString(), "no interface");
    EXPECT_STREQ(tun.TxQueue().GetName().c_str(), "KTunIf");
}

// The kernel takes nothing: the queue holds max_tx_queue + 1 and drops the oldest.
TEST_F(KTunPair, TheQueueHoldsOneMoreThanItsBoundAndDropsTheOldest) {
    std::vector<MssgBuf*> pushed;
    // The loop is not run here, so nothing leaves the queue by writing. With the default bound of
    // 100, push 101 still fits and leaves 101 waiting; push 102 evicts pushed[0] and leaves 101
    // again, hence one drop.
    for (int i = 0; i < 102; ++i) {
        MssgBuf* buffer = BufferOf({0x45, static_cast<uint8_t>(i)});
        pushed.push_back(buffer);
        ASSERT_TRUE(m_tun.PushUp(buffer));
        EXPECT_EQ(m_tun.Events(), 7);
    }
    EXPECT_EQ(m_tun.TxQueue().Count(), 101u);
    EXPECT_EQ(m_tun.Stats().GetInt("tx_drop_packets"), 1);
    // A released buffer goes back to a pool, so its bookkeeping can still be read: m_free becomes
    // 1 and m_releaser holds the tag given at release.
    EXPECT_EQ(pushed[0]->m_free, 1);
    EXPECT_STREQ(pushed[0]->m_releaser, "KTUN");
    EXPECT_EQ(m_tun.TxQueue().First(), pushed[1]);
    EXPECT_FALSE(m_tun.PushUp(nullptr));
}

// Written oldest first while writable; write interest ends with the queue.
TEST_F(KTunPair, TheLoopWritesQueuedPacketsAndThenDropsWriteInterest) {
    EXPECT_TRUE(m_tun.PushUp(BufferOf({0x45, 0x01, 0x02})));
    EXPECT_TRUE(m_tun.PushUp(BufferOf({0x45, 0x03})));
    // The cap on passes turns a queue that never empties into a failed comparison below instead of
    // an endless loop.
    for (int pass = 0; pass < 10 && !m_tun.TxQueue().IsEmpty(); ++pass) m_loop.RunPass();
    EXPECT_EQ(Drain(), (std::vector<Bytes>{{0x45, 0x01, 0x02}, {0x45, 0x03}}));
    EXPECT_EQ(m_tun.Events(), 5);
    EXPECT_EQ(m_tun.Stats().GetInt("tx_packets"), 2);
    // Bytes are counted per packet content: 3 + 2 = 5.
    EXPECT_EQ(m_tun.Stats().GetInt("tx_bytes"), 5);
    EXPECT_EQ(m_tun.Stats().GetInt("tx_errors"), 0);
    // Nothing waiting: a stray callback changes nothing.
    m_tun.write();
    EXPECT_EQ(m_tun.Events(), 5);
}

// A full device keeps the packet at the head; a permanent error drops it.
TEST_F(KTunPair, ATransientWriteErrorKeepsThePacketAPermanentOneDropsIt) {
    // Sending on the layer's own descriptor, with nobody receiving, fills the socket until the
    // next write must fail. The errno check proves that the loop ended because the socket was full
    // and not at the 100000 cap.
    const Bytes filler(1000, 0x11);
    int sent = 0;
    while (send(m_pair[0], filler.data(), filler.size(), MSG_DONTWAIT) > 0 && sent < 100000) ++sent;
    ASSERT_EQ(errno, EAGAIN);

    TraceCapture trace;
    MssgBuf* first = BufferOf({0x45, 0xaa});
    EXPECT_TRUE(m_tun.PushUp(first));
    m_tun.write();
    EXPECT_EQ(m_tun.TxQueue().First(), first);
    EXPECT_EQ(first->m_free, 0);
    EXPECT_EQ(m_tun.Events(), 7);
    // A transient failure counts as an error too, although the packet stays queued and will be
    // tried again.
    EXPECT_EQ(m_tun.Stats().GetInt("tx_errors"), 1);
    EXPECT_TRUE(trace.Has(1, "Ktun- fail to send(), res=-1 m_fd=" + std::to_string(m_pair[0]) +
                                 " " + strerror(EAGAIN) + "\n"))
        << trace.tagged();

    // The peer gone: the error is for good.
    close(m_pair[1]);
    m_pair[1] = -1;
    struct sigaction ignore {
    }, old{};
    // If a write to the closed pair raised SIGPIPE, the default action would end the test process.
    // Ignoring it lets the failure come back as an error code; the old action is restored after
    // the last write.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    MssgBuf* second = BufferOf({0x45, 0xbb});
    EXPECT_TRUE(m_tun.PushUp(second));
    m_tun.write();
    EXPECT_EQ(first->m_free, 1);
    EXPECT_STREQ(first->m_releaser, "KTUN");
    // One write call deals with one packet: the head is dropped and the second waits for the next
    // call, which is why write interest is still on.
    EXPECT_EQ(m_tun.TxQueue().First(), second);
    EXPECT_EQ(m_tun.Events(), 7);
    m_tun.write();
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(second->m_free, 1);
    EXPECT_TRUE(m_tun.TxQueue().IsEmpty());
    EXPECT_EQ(m_tun.Events(), 5);
    // One error from the full socket, then one for each packet dropped after the peer closed: 1 +
    // 2 = 3.
    EXPECT_EQ(m_tun.Stats().GetInt("tx_errors"), 3);
    EXPECT_EQ(m_tun.Stats().GetInt("tx_packets"), 0);
}

// One packet per callback goes down; a failed read goes nowhere.
TEST_F(KTunPair, ReadPushesOnePacketDownAndAFailedReadNothing) {
    RecordingProtocol lower("lower");
    m_tun.SetLower(&lower);
    TraceCapture trace;
    m_tun.read();  // nothing there: EAGAIN
    EXPECT_EQ(lower.m_offered, 0);
    EXPECT_EQ(m_tun.Stats().GetInt("rx_errors"), 1);
    EXPECT_EQ(m_tun.Stats().GetInt("rx_packets"), 0);
    EXPECT_TRUE(trace.Has(1, "KTunIf::read dropping mssg: failed to read\n")) << trace.tagged();

    const Bytes a = {0x45, 0x00, 0x00, 0x1c, 0x01}, b = {0x45, 0x02};
    ASSERT_EQ(send(m_pair[1], a.data(), a.size(), 0), 5);
    ASSERT_EQ(send(m_pair[1], b.data(), b.size(), 0), 2);
    // Two datagrams are waiting, but a single pass delivers just the first; the second stays in
    // the socket until the next read.
    m_loop.RunPass();
    ASSERT_EQ(lower.m_taken.size(), 1u);
    EXPECT_EQ(lower.Last(), a);
    // The packet is stored behind 128 free bytes, which leaves room to prepend headers without
    // moving the data.
    EXPECT_EQ(lower.m_taken[0]->m_headroom, 128u);
    EXPECT_STREQ(lower.m_taken[0]->m_owner, "ktun");
    m_tun.read();
    EXPECT_EQ(lower.Packets(), (std::vector<Bytes>{a, b}));
    EXPECT_EQ(m_tun.Stats().GetInt("rx_packets"), 2);
    EXPECT_EQ(m_tun.Stats().GetInt("rx_bytes"), 7);

    // Refused below, or nobody below: back to the pool.
    lower.m_refuse = true;
    ASSERT_EQ(send(m_pair[1], b.data(), b.size(), 0), 2);
    // A refusal leaves the buffer with the caller, so the tun layer has to release it or the pool
    // would lose one.
    m_tun.read();
    ASSERT_EQ(lower.m_refused.size(), 1u);
    EXPECT_STREQ(lower.m_refused[0]->m_releaser, "KTUN");
    // The recorder still points at a buffer that has already been released, so the pointer is
    // dropped here.
    lower.m_refused.clear();
}

TEST_F(KTunPair, NothingIsTakenFromAbove) {
    TraceCapture trace;
    MssgBuf* buffer = BufferOf({0x45});
    // True means the buffer was consumed, not delivered: the caller must not touch or release it
    // afterwards.
    EXPECT_TRUE(m_tun.PushDown(buffer));
    EXPECT_EQ(buffer->m_free, 1);
    EXPECT_STREQ(buffer->m_releaser, "KTUN");
    EXPECT_TRUE(trace.Has(0, "ktun doest take packets down\n"));
    EXPECT_EQ(Drain(), std::vector<Bytes>{});
}

TEST(KTunIfTest, ConsoleWordsBeforeAnyOpen) {
    KTunIf tun;
    EXPECT_EQ(Console(tun, {"ktun"}), "Usage: stats|params\n");
    EXPECT_EQ(Console(tun, {"ktun", "bogus"}), "Usage: stats|params\n");
    const std::string stats = Console(tun, {"ktun", "stats"});
    // The stat starts as "no interface", yet the console prints an empty string: what it shows
    // follows InterfaceName(), which is empty before the first open.
    EXPECT_NE(stats.find("interface = \"\"\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("tx_drop_packets = 0\n"), std::string::npos) << stats;
    EXPECT_EQ(Console(tun, {"ktun", "params", "show", "address"}), "address = \"169.254.0.1\"\n");
    Console(tun, {"ktun", "params", "set", "max_tx_queue", "7"});
    EXPECT_EQ(tun.Params().GetInt("max_tx_queue"), 7);
}

// Simulated roots hold no tun device: nothing is created on the host.
TEST(KTunIfTest, WithoutTheDeviceReloadFailsClosed) {
    Morvane::Testing::TempSysRoot root;
    TraceCapture trace;
    KTunIf tun;
    // A null group is valid input and selects the defaults, so the failure comes from opening the
    // device.
    EXPECT_FALSE(tun.Reload(nullptr));
    EXPECT_EQ(tun.Fd(), -1);
    EXPECT_TRUE(tun.InterfaceName().IsEmpty());
    EXPECT_TRUE(trace.Has(0, std::string("Fatal Error - Could not create Ktun Interface: ") +
                                 strerror(ENOENT) + "!\n"))
        << trace.tagged();
}

// ---- A real tun device in a network namespace of its own ----

bool CanOpenTun() {
    // Opening the clone device creates no interface until it is configured by ioctl, so this probe
    // leaves nothing behind.
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The interface's address of one kind, as the kernel reports it.
std::string AddressOf(const char* name, unsigned long request) {
    // The socket is just a handle for the interface ioctls; it is never bound or used for traffic.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    // The structure starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
    // terminated.
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    std::string text;
    if (ioctl(fd, request, &ifr) == 0) {
        char buffer[INET_ADDRSTRLEN];
        // The address and netmask replies share one union in ifreq, so reading ifr_addr serves
        // both requests. If the ioctl fails the text stays empty and matches no expected address.
        const auto* in = reinterpret_cast<const sockaddr_in*>(&ifr.ifr_addr);
        text = inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer);
    }
    close(fd);
    return text;
}

// Each value differs from its default, so a Reload that ignored the group would be noticed.
constexpr const char kTunOptions[] =
    "[SAT0_1]\naddress = 10.77.0.1\nnetmask = 255.255.255.0\nmax_tx_queue = 4\n";

class KTunNamespace : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!CanOpenTun()) MRV_SKIP_UNLESS_CI() << "/dev/net/tun cannot be opened here";
    }
    void Run(const std::function<int()>& body) {
        const int status = RunInNetworkNamespace(body);
        if (status == Morvane::Testing::kNoNamespace)
            MRV_SKIP_UNLESS_CI() << "no network namespace";
        EXPECT_EQ(status, 0) << "the step that failed";
    }
};

TEST_F(KTunNamespace, ReloadCreatesTheInterfaceWithItsAddressAndRefusesABadOne) {
    Run([] {
        EventLoop loop;
        KTunIf tun;
        // The loop has to be set before Reload, because opening the device registers the layer
        // with it.
        tun.SetEventLoop(&loop);
        if (Console(tun, {"ktun", "stats", "show", "interface"}) != "interface = \"\"\n") return 1;
        Options options;
        if (!options.Parse(kTunOptions, false)) return 2;
        if (!tun.Reload(options.FindGroup("SAT0_1"))) return 3;
        const std::string name = tun.InterfaceName().c_str();
        if (name.empty() || tun.Fd() < 0) return 4;
        if (Console(tun, {"ktun", "stats", "show", "interface"}) !=
            "interface = \"" + name + "\"\n")
            return 5;
        if (AddressOf(name.c_str(), SIOCGIFADDR) != "10.77.0.1") return 6;
        if (AddressOf(name.c_str(), SIOCGIFNETMASK) != "255.255.255.0") return 7;
        if (tun.Params().GetInt("max_tx_queue") != 4) return 8;
        // The loop's descriptor bound must lie above the tun descriptor, which shows that the open
        // registered it.
        if (loop.NfdsForTest() <= tun.Fd()) return 9;

        const int fd = tun.Fd();
        // The first text has an octet above 255, the second a netmask that is no dotted address.
        // The second repeats the good address, so the address check below holds even if that part
        // was applied before the netmask failed.
        for (const char* text : {"[SAT0_1]\naddress = 10.77.0.300\n",
                                 "[SAT0_1]\naddress = 10.77.0.1\nnetmask = mask\n"}) {
            TraceCapture trace;
            Options bad;
            if (!bad.Parse(text, false)) return 10;
            if (tun.Reload(bad.FindGroup("SAT0_1"))) return 11;
            const bool address = std::strstr(text, "300") != nullptr;
            if (address && !trace.Has(0, "KTunIf invalid address: 10.77.0.300\n")) return 12;
            if (!address && !trace.Has(0, "KTunIf invalid netmask: mask\n")) return 13;
            // Still open, on the same interface, with what it had.
            if (tun.Fd() != fd || AddressOf(name.c_str(), SIOCGIFADDR) != "10.77.0.1") return 14;
        }
        // Loading afresh: a group without keys gives the defaults back.
        Options empty;
        if (!empty.Parse("[SAT0_1]\n", false) || !tun.Reload(empty.FindGroup("SAT0_1"))) return 15;
        // The same name is queried as before: the open device is kept and just its settings
        // change.
        if (AddressOf(name.c_str(), SIOCGIFADDR) != "169.254.0.1") return 16;
        if (tun.Params().GetInt("max_tx_queue") != 100) return 17;
        return 0;
    });
}

// The host's datagram to an address behind the tun reaches the layer under
// the trampoline byte for byte.
TEST_F(KTunNamespace, ADatagramFromTheHostReachesTheLayerUnderTheTrampoline) {
    Run([] {
        EventLoop loop;
        KTunIf tun;
        tun.SetEventLoop(&loop);
        TulmarFilterTrampoline trampoline;
        RecordingProtocol column("column");
        // The path turns round at the trampoline: the tun layer pushes down into it, and it hands
        // the packet up to the recorder.
        tun.SetLower(&trampoline);
        trampoline.SetUpper(&column);
        Options options;
        if (!options.Parse(kTunOptions, false) || !tun.Reload(options.FindGroup("SAT0_1")))
            return 1;

        const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(0x4321);
        from.sin_addr.s_addr = htonl(0x0A4D0001u);  // 10.77.0.1
        if (bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return 2;
        // Turning path MTU discovery off keeps the don't-fragment bit clear, so the flags bytes of
        // the expected header are zero.
        const int off = IP_PMTUDISC_DONT;
        setsockopt(sock, IPPROTO_IP, IP_MTU_DISCOVER, &off, sizeof off);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(0x1234);
        // The address lies in the tun's /24 but is not the host's own, so the kernel routes the
        // datagram into the device instead of delivering it locally.
        to.sin_addr.s_addr = htonl(0x0A4D0009u);  // 10.77.0.9
        const char payload[] = "tun!";
        if (sendto(sock, payload, 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 4) return 3;

        // The kernel may send other packets of its own first; wait for ours.
        Bytes got;
        for (int pass = 0; pass < 20 && got.empty(); ++pass) {
            if (!Readable(tun.Fd())) return 4;
            loop.RunPass();
            for (const Bytes& packet : column.Packets()) {
                // 20 bytes of IP header, 8 of UDP and 4 of payload make 32; byte 9 is the
                // protocol, 17 for UDP.
                if (packet.size() == 32 && packet[9] == 17) got = packet;
            }
        }
        if (got.empty()) return 5;
        // The id and both checksums are copied from the received packet, so the comparison cannot
        // fail on them. The header checksum is verified separately afterwards. The UDP length 0x0c
        // is 8 + 4.
        const Bytes want = {
            0x45, 0x00, 0x00,    0x20,    got[4], got[5], 0x00,    0x00,  // total 32, id, no DF
            0x40, 0x11, got[10], got[11],                                 // TTL 64, UDP, checksum
            0x0a, 0x4d, 0x00,    0x01,    0x0a,   0x4d,   0x00,    0x09,  // 10.77.0.1 -> 10.77.0.9
            0x43, 0x21, 0x12,    0x34,    0x00,   0x0c,   got[26], got[27], 't', 'u', 'n', '!'};
        if (got != want) return 6;
        if (!Ipv4VerifyHeaderChecksum(got.data())) return 7;
        if (tun.Stats().GetInt("rx_packets") < 1 || tun.Stats().GetInt("rx_bytes") < 32) return 8;
        close(sock);
        return 0;
    });
}

// A packet the stack pushes up reaches a real socket: the kernel checks its sums.
TEST_F(KTunNamespace, APacketPushedUpReachesARealSocket) {
    Run([] {
        EventLoop loop;
        KTunIf tun;
        tun.SetEventLoop(&loop);
        Options options;
        if (!options.Parse(kTunOptions, false) || !tun.Reload(options.FindGroup("SAT0_1")))
            return 1;
        const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(0x2345);
        at.sin_addr.s_addr = htonl(0x0A4D0001u);
        if (bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return 2;

        // 10.77.0.9:4660 -> 10.77.0.1:9029, "hello", sums as the kernel wants them.
        Bytes packet = {0x45, 0x00, 0x00, 0x21, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11, 0x53,
                        0xf5, 0x0a, 0x4d, 0x00, 0x09, 0x0a, 0x4d, 0x00, 0x01, 0x12, 0x34,
                        0x23, 0x45, 0x00, 0x0d, 0x71, 0xe5, 'h',  'e',  'l',  'l',  'o'};
        if (!tun.PushUp(BufferOf(packet)) || tun.Events() != 7) return 4;
        for (int pass = 0; pass < 10 && !tun.TxQueue().IsEmpty(); ++pass) loop.RunPass();
        if (tun.Events() != 5 || tun.Stats().GetInt("tx_packets") != 1) return 5;
        if (!Readable(sock)) return 6;
        char data[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(sock, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n != 5 || std::memcmp(data, "hello", 5) != 0) return 7;
        if (ntohl(from.sin_addr.s_addr) != 0x0A4D0009u || ntohs(from.sin_port) != 0x1234) return 8;

        // A wrong UDP sum: the kernel drops it.
        packet[27] ^= 0xff;
        if (!tun.PushUp(BufferOf(packet))) return 9;
        for (int pass = 0; pass < 10 && !tun.TxQueue().IsEmpty(); ++pass) loop.RunPass();
        // Silence can only be shown by waiting it out, so a shorter limit than the usual 2000 ms
        // is used.
        if (Readable(sock, 200)) return 10;
        close(sock);
        return 0;
    });
}

}  // namespace
