/*
 * Runs the packet driver through opening, receiving, sending and its console commands without
 * needing a real LAN port. A fixture joins the driver to a fake shim, a hand-driven clock and a
 * scripted socket seam, which either answers a call itself or passes it to the simulated port with
 * its datagram sockets. A test reloads the driver first, because that opens the socket, then feeds
 * frames or scripts errors and calls OnReadable or OnWritable in place of the event loop. Results
 * are read back from the shim's lists, the driver's counters, the interest mask and the bytes on
 * the wire. The filter program is checked without a socket, and the choice of the default seam in
 * a network namespace.
 */
#include "drivers/packet/packet_driver.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "drivers/packet/packet_socket_seam.h"
#include "drivers/packet/packet_test_support.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"
#include "net/framework/devices.h"
#include "net/os/interface_seam.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::FakeShim;
using Testing::Frame;
using Testing::RecordingWritable;
using Testing::TempSysRoot;
using Testing::TestTimerManager;
using Testing::TraceCapture;

const uint8_t kOwn[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
// Differs from kOwn in the last byte alone, so a comparison that stopped before the sixth byte
// would take one station for the other.
const uint8_t kOther[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x99};
const uint8_t kVrrp[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x07};
const uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// The low bit of the first byte marks a group address; 0x01 has it set, while the 0x02 of kOwn
// does not.
const uint8_t kGroup[6] = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};

// The simulated port, with one step made to fail, scripted receive and send errors, and a
// ring in memory that stands for the kernel's.
class ScriptedSockets : public SimPacketSockets {
  public:
    // Each value names the one call that is refused. kRing and kMmap are reached only when the
    // driver is told to use the ring.
    enum Step {
        kNone,
        kSocket,
        kRing,
        kMmap,
        kNonBlock,
        kIndex,
        kBind,
        kMember,
        kHwAddr,
        kFilter,
        kGetFlags,
        kSetFlags,
        kRmem,
        kRcvBuf
    };

    // The mapping is released here and not in Munmap, so a test can still look at ring headers
    // after the driver has let go of the ring.
    ~ScriptedSockets() override {
        if (m_ring != nullptr) munmap(m_ring, m_ring_length);
    }
    int Socket(int domain, int type, int protocol) override {
        if (m_fail == kSocket) return Fail(EPERM);
        return SimPacketSockets::Socket(domain, type, protocol);
    }
    // Ring and filter requests are answered here and never reach the simulated port, so in this
    // fixture the port filters nothing and the driver's own rules see every frame fed. Membership
    // and buffer size are recorded and then passed on.
    int SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) override {
        if (level == SOL_PACKET && name == PACKET_RX_RING) {
            if (m_fail == kRing) return Fail(EINVAL);
            // Copies a whole tpacket_req without consulting length, so the caller must pass at
            // least that many bytes.
            memcpy(&m_ring_request, value, sizeof(m_ring_request));
            return 0;
        }
        if (level == SOL_PACKET && name == PACKET_ADD_MEMBERSHIP) {
            if (m_fail == kMember) return Fail(EINVAL);
            memcpy(&m_membership, value, sizeof(m_membership));
        }
        if (level == SOL_SOCKET && name == SO_ATTACH_FILTER) {
            if (m_fail == kFilter) return Fail(ENOMEM);
            ++m_filters_attached;
            return 0;
        }
        if (level == SOL_SOCKET && name == SO_RCVBUF) {
            if (m_fail == kRcvBuf) return Fail(ENOBUFS);
            memcpy(&m_rcvbuf, value, sizeof(m_rcvbuf));
        }
        return SimPacketSockets::SetSockOpt(fd, level, name, value, length);
    }
    // Returns the same counts on every call, whereas the kernel clears its packet statistics when
    // they are read. A driver that adds up what it reads therefore counts them again with each
    // query.
    int GetSockOpt(int, int level, int name, void* value, socklen_t* length) override {
        if (level != SOL_PACKET || name != PACKET_STATISTICS) return Fail(ENOPROTOOPT);
        tpacket_stats counts{m_kernel_packets, m_kernel_drops};
        memcpy(value, &counts, sizeof(counts));
        *length = sizeof(counts);
        return 0;
    }
    int SetNonBlocking(int fd) override {
        if (m_fail == kNonBlock) return Fail(EBADF);
        return SimPacketSockets::SetNonBlocking(fd);
    }
    // Four different steps of the open come through this one call, so the request code decides
    // which of them is refused.
    int InterfaceRequest(int fd, unsigned long request, ifreq& ifr) override {
        if ((m_fail == kIndex && request == SIOCGIFINDEX) ||
            (m_fail == kHwAddr && request == SIOCGIFHWADDR) ||
            (m_fail == kGetFlags && request == SIOCGIFFLAGS) ||
            (m_fail == kSetFlags && request == SIOCSIFFLAGS))
            return Fail(ENODEV);
        // Noted before the port handles the request, so the list holds what the driver asked for,
        // in order, whatever the port answers. A refused step adds nothing.
        if (request == SIOCSIFFLAGS) m_flags_set.push_back(ifr.ifr_flags);
        return SimPacketSockets::InterfaceRequest(fd, request, ifr);
    }
    int Bind(int fd, const sockaddr_ll& address) override {
        if (m_fail == kBind) return Fail(EADDRINUSE);
        return SimPacketSockets::Bind(fd, address);
    }
    ssize_t Recv(int fd, void* buffer, size_t length) override {
        // A scripted error is used up by one call and leaves the socket's queue alone, so a frame
        // already fed is still there for the next read.
        if (!m_recv_errors.empty()) {
            const int error = m_recv_errors.front();
            m_recv_errors.pop_front();
            return Fail(error);
        }
        return SimPacketSockets::Recv(fd, buffer, length);
    }
    ssize_t SendTo(int fd, const void* frame, size_t length, const sockaddr_ll& to) override {
        if (!m_send_errors.empty()) {
            const int error = m_send_errors.front();
            m_send_errors.pop_front();
            return Fail(error);
        }
        // Reached only when no error was scripted, so a frame refused with EAGAIN and sent again
        // later appears once in the list.
        m_destinations.emplace_back(to.sll_addr, to.sll_addr + 6);
        return SimPacketSockets::SendTo(fd, frame, length, to);
    }
    void* Mmap(size_t length, int) override {
        if (m_fail == kMmap) {
            errno = ENOMEM;
            return MAP_FAILED;
        }
        m_ring_length = length;
        // Anonymous memory starts zeroed, so every tp_status is 0, which means the kernel owns the
        // frame. The reader finds nothing until FillRing marks one.
        m_ring = static_cast<uint8_t*>(
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        return m_ring;
    }
    int Munmap(void*, size_t) override { return 0; }
    bool SetRmemMax(uint32_t bytes) override {
        // The value is recorded even when the step is made to fail, so a test can see what was
        // asked for in both cases.
        m_rmem_max = bytes;
        return m_fail != kRmem;
    }

    // Hands ring frame index to the program: the header's own fields, then the bytes.
    void FillRing(uint32_t index, const Bytes& frame, uint32_t mac_offset = 66) {
        // The ring must be mapped, and mac_offset plus the frame's size must stay within the 2048
        // bytes of one ring frame: at offset 66 that leaves room for 1982 bytes.
        uint8_t* at = m_ring + size_t{index} * PacketDriver::kRingFrameSize;
        auto* header = reinterpret_cast<tpacket_hdr*>(at);
        header->tp_len = static_cast<unsigned>(frame.size());
        header->tp_snaplen = static_cast<unsigned>(frame.size());
        header->tp_mac = static_cast<unsigned short>(mac_offset);
        memcpy(at + mac_offset, frame.data(), frame.size());
        // Written last because this word hands the frame over: once it is TP_STATUS_USER, the
        // header and bytes belong to the reader.
        header->tp_status = TP_STATUS_USER;
    }
    // Zero means the frame is the kernel's again, which is how the tests see that the driver gave
    // it back.
    unsigned long RingStatus(uint32_t index) const {
        return reinterpret_cast<const tpacket_hdr*>(m_ring +
                                                    size_t{index} * PacketDriver::kRingFrameSize)
            ->tp_status;
    }

    // Stays in force until a test changes it, unlike the two error queues below, whose entries
    // serve one call each.
    Step m_fail = kNone;
    std::deque<int> m_recv_errors;
    std::deque<int> m_send_errors;
    std::vector<Bytes> m_destinations;
    std::vector<short> m_flags_set;
    tpacket_req m_ring_request{};
    packet_mreq m_membership{};
    // Counts successful attachments only; a refused one returns before the increment.
    int m_filters_attached = 0;
    int m_rcvbuf = 0;
    uint32_t m_rmem_max = 0;
    unsigned m_kernel_packets = 0;
    unsigned m_kernel_drops = 0;
    uint8_t* m_ring = nullptr;
    size_t m_ring_length = 0;

  private:
    // Follows the libc convention of -1 with errno set, since the driver chooses its reaction by
    // errno: EAGAIN, ENETDOWN and EIO lead to different results in the tests below.
    static int Fail(int error) {
        errno = error;
        return -1;
    }
};

// A root with "ixp0" (the modem's MAC), a driver on the scripted port, and the test's own end
// of the simulated wire.
class PacketDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The interface has to exist under the temporary root before any Reload, because the open
        // looks up its index, flags and address.
        ASSERT_TRUE(CreateSimulatedInterface("ixp0", kOwn));
        m_driver.SetInterface(&m_shim);
        m_shim.SetDriver(&m_driver);
        m_driver.SetTimerManager(&m_timers);
        SetClock(&m_clock);
    }
    void TearDown() override {
        // The shim and the process-wide clock pointer must not keep pointing at members about to
        // be destroyed. The receive filter also outlives a driver, so it is dropped for the next
        // test to build its own.
        m_shim.SetDriver(nullptr);
        SetClock(nullptr);
        PacketDriver::ForgetReceiveFilterForTest();
        if (m_wire >= 0) close(m_wire);
    }
    // Reload with a group holding these keys.
    bool Reload(std::initializer_list<std::pair<const char*, const char*>> keys = {}) {
        // Built afresh on each call, so keys from an earlier reload are not repeated. With no
        // "interface" key the driver uses "ixp0", the interface SetUp made.
        Group group("ETH0");
        for (const auto& key : keys) group.SetValue(key.first, key.second);
        return m_driver.Reload(&group, kOwn);
    }
    void Feed(const Bytes& frame) {
        // The sender needs no name of its own. The driver must already be open, since otherwise
        // nothing is bound to the port's path and the send fails. Datagrams keep their boundaries,
        // so one call is one frame.
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        const string path = SimulatedPortPath("ixp0");
        strncpy(to.sun_path, path.c_str(), sizeof(to.sun_path) - 1);
        EXPECT_EQ(
            sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
            static_cast<ssize_t>(frame.size()));
        close(fd);
    }
    void BindWire() {
        // Non-blocking, so that Wire can drain the socket and stop when it is empty. Bind before
        // the driver sends, as the port has nowhere to deliver a frame until this path exists.
        m_wire = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        const string path = SimulatedWirePath("ixp0");
        strncpy(at.sun_path, path.c_str(), sizeof(at.sun_path) - 1);
        ASSERT_EQ(bind(m_wire, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    }
    std::vector<Bytes> Wire() {
        std::vector<Bytes> frames;
        uint8_t buffer[2048];
        // Ends at the first failed recv, normally EAGAIN on an empty queue. Each call thus returns
        // only the frames sent since the previous one, and an empty list if the wire was never
        // bound.
        for (ssize_t got; (got = recv(m_wire, buffer, sizeof(buffer), 0)) >= 0;)
            frames.emplace_back(buffer, buffer + got);
        return frames;
    }
    int64_t Stat(const char* name) {
        const Value& value = m_driver.Stats().GetValue(name);
        // Counters are held as signed or unsigned values, so the accessor has to match the kind;
        // both are widened to one type for the comparisons.
        return value.GetKind() == Value::kUnsigned ? value.AsUInt() : value.AsInt();
    }
    std::string Console(std::vector<const char*> words) {
        RecordingWritable out;
        // Command expects the command's own name as the first word, as in argv, so Console({})
        // still passes a count of 1.
        words.insert(words.begin(), "pasoc");
        PacketDriver::Command(&m_driver, &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    TempSysRoot m_root;
    ManualClock m_clock;
    TestTimerManager m_timers;
    ScriptedSockets m_sockets;
    FakeShim m_shim;
    // Declared after the clock, timers, sockets and shim, and therefore destroyed before them: the
    // pointers the driver holds stay valid for its whole life.
    PacketDriver m_driver{&m_sockets};
    int m_wire = -1;
};

// The kernel filter's six instructions, written out as the classic BPF words they must be.
TEST(PacketFilterTest, SixInstructionsDropTheInterfacesOwnSource) {
    sock_filter program[PacketDriver::kFilterLength];
    PacketDriver::BuildReceiveFilter(kOwn, program);
    // Loads are big-endian, so source 02:00:5e:10:00:01 gives 0x02005e10 at offset 6 and 0x0001 at
    // offset 10. Jumps count from the next instruction: a mismatch in the second one skips 2 to
    // the fifth, which accepts, and a match in the fourth skips 1 to the sixth, which drops.
    const sock_filter expected[PacketDriver::kFilterLength] = {
        {0x20, 0, 0, 6},           // ld [6]
        {0x15, 0, 2, 0x02005e10},  // jeq #mac0-3, next, accept
        {0x28, 0, 0, 10},          // ldh [10]
        {0x15, 1, 0, 0x00000001},  // jeq #mac4-5, drop, accept
        {0x06, 0, 0, 0xffffffff},  // ret whole frame
        {0x06, 0, 0, 0},           // ret drop
    };
    for (uint32_t i = 0; i < PacketDriver::kFilterLength; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(program[i].code, expected[i].code);
        EXPECT_EQ(program[i].jt, expected[i].jt);
        EXPECT_EQ(program[i].jf, expected[i].jf);
        EXPECT_EQ(program[i].k, expected[i].k);
    }
}

TEST_F(PacketDriverTest, AcceptanceFollowsDestinationSourceAndTheVrrpList) {
    ASSERT_TRUE(Reload());
    MacAddrStruct_t vrrp;
    memcpy(vrrp.m_addr, kVrrp, 6);
    m_driver.UpdateVrrpMac(vrrp, true);
    m_driver.UpdateVrrpMac(vrrp, true);  // listed once
    ASSERT_EQ(m_driver.VrrpAddresses().size(), 1u);
    struct Case {
        const char* name;
        const uint8_t* destination;
        const uint8_t* source;
        bool accepted;
        // The running total after this case and not its own increment, so the rows depend on their
        // order.
        int vrrp_count;
    };
    // A listed virtual MAC is accepted whatever the source, so the last row passes and raises the
    // count to 2, while the driver's own broadcast is refused: its source bars the normal rule and
    // its destination is not on the list.
    const Case cases[] = {
        {"to the modem", kOwn, kOther, true, 0},
        {"broadcast", kBcast, kOther, true, 0},
        {"group address", kGroup, kOther, true, 0},
        {"unicast to another station", kOther, kOther, false, 0},
        {"own broadcast", kBcast, kOwn, false, 0},
        {"own frame to itself", kOwn, kOwn, false, 0},
        {"to the virtual MAC", kVrrp, kOther, true, 1},
        {"own frame to the virtual MAC", kVrrp, kOwn, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_driver.AcceptFrame(Frame(c.destination, c.source).data()), c.accepted);
        EXPECT_EQ(m_driver.VrrpCount(), c.vrrp_count);
    }
    m_driver.UpdateVrrpMac(vrrp, false);
    EXPECT_TRUE(m_driver.VrrpAddresses().empty());
    EXPECT_FALSE(m_driver.AcceptFrame(Frame(kVrrp, kOther).data()));
    // Taking the address off the list keeps the count, and the refused frame adds nothing to it.
    EXPECT_EQ(m_driver.VrrpCount(), 2);

    // Layer-2 mode takes everything but the modem's own frames, which it counts as loops.
    m_driver.SetL2Mode(true);
    EXPECT_NE(m_sockets.m_flags_set.back() & IFF_PROMISC, 0);
    EXPECT_TRUE(m_driver.AcceptFrame(Frame(kOther, kOther).data()));
    EXPECT_FALSE(m_driver.AcceptFrame(Frame(kBcast, kOwn).data()));
    // The two own frames refused earlier, outside layer-2 mode, were not counted as loops; only
    // the last one was.
    EXPECT_EQ(Stat("rx_frames_loop"), 1);
}

TEST_F(PacketDriverTest, OpensInOrderWithTheSettingsOfItsMode) {
    TraceCapture trace;
    // Set before the open because it decides the buffer sizes requested there.
    m_driver.SetMeshMode(true);
    ASSERT_TRUE(Reload());
    EXPECT_TRUE(m_driver.IsOpen());
    EXPECT_FALSE(m_driver.IsRingMapped());
    EXPECT_EQ(m_driver.Events(), PacketDriver::kIdleInterest);
    EXPECT_TRUE(trace.Has(0, "Using conventional reads\n")) << trace.tagged();
    EXPECT_TRUE(trace.Has(0, "Ifname: ixp0 Ifindex: 2 MAC: 02:00:5e:10:00:01\n")) << trace.tagged();
    EXPECT_EQ(m_sockets.m_membership.mr_type, PACKET_MR_ALLMULTI);
    EXPECT_EQ(m_sockets.m_membership.mr_ifindex, 2);
    const uint8_t all_multicast[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x00};
    EXPECT_EQ(memcmp(m_sockets.m_membership.mr_address, all_multicast, 6), 0);
    EXPECT_EQ(m_sockets.m_filters_attached, 1);
    ASSERT_NE(PacketDriver::ReceiveFilter(), nullptr);
    EXPECT_EQ(PacketDriver::ReceiveFilter()->len, 6u);
    EXPECT_NE(m_sockets.m_flags_set.at(0) & IFF_PROMISC, 0);
    // Mesh mode asks for twice the plain limit, 2 * 131071 = 262142, and for a receive buffer of
    // 0x4ffff bytes instead of 0x1ffff; the plain driver at the end shows the other pair.
    EXPECT_EQ(m_sockets.m_rmem_max, 262142u);
    EXPECT_EQ(m_sockets.m_rcvbuf, 0x4ffff);
    EXPECT_EQ(memcmp(m_driver.InterfaceMac(), kOwn, 6), 0);

    // The same interface keeps the socket; another one reopens it.
    const int fd = m_driver.Fd();
    ASSERT_TRUE(Reload({{"read_limit", "3"}}));
    EXPECT_EQ(m_driver.Fd(), fd);
    EXPECT_EQ(m_driver.Params().GetInt(PacketDriver::kReadLimit), 3);
    // No "ixp9" exists under the root. The old socket is given up before the new interface is
    // known to work, so a failed change leaves the driver closed and not on "ixp0".
    EXPECT_FALSE(Reload({{"interface", "ixp9"}}));
    EXPECT_FALSE(m_driver.IsOpen());
    EXPECT_TRUE(trace.Has(0, "Fatal Error - Could not ioctl net device ixp9!\n"));

    PacketDriver plain(&m_sockets);
    ASSERT_TRUE(plain.Reload(nullptr, kOwn));
    EXPECT_EQ(m_sockets.m_rmem_max, 131071u);
    EXPECT_EQ(m_sockets.m_rcvbuf, 0x1ffff);
}

TEST_F(PacketDriverTest, EveryOpenFailureIsLoggedAndLeavesItClosed) {
    using S = ScriptedSockets;
    struct Case {
        S::Step step;
        bool ring;
        const char* text;
        // False when the step is fatal to the open; true when the driver only logs the failure and
        // carries on.
        bool opened;
    };
    // Three failures are survivable: reading the hardware address, attaching the filter and
    // raising the system's buffer limit. The filter text carries errno 12 because the seam refuses
    // that step with ENOMEM.
    const Case cases[] = {
        {S::kSocket, false, nullptr, false},
        {S::kRing, true, "Fatal Error - Could not setsockopt for PS!\n", false},
        {S::kMmap, true, "Fatal Error - Could not create mmap area for PS!\n", false},
        {S::kNonBlock, false, "Fatal Error - Could not fnctl PS!\n", false},
        {S::kIndex, false, "Fatal Error - Could not ioctl net device ixp0!\n", false},
        {S::kBind, false, "PacketSocket: failed to bind to ethernet interface!\n", false},
        {S::kMember, false, "Fatal Error - setup multicast membership for PS\n", false},
        {S::kHwAddr, false, "Socket Error - ioctl interface hw address failed for fastpath\n",
         true},
        {S::kFilter, false,
         "Socket Error - setsockopt filter option failed for fastpath [12][Cannot allocate "
         "memory]\n",
         true},
        {S::kGetFlags, false, "Fatal Error - Could not ioctl net device ixp0!\n", false},
        {S::kSetFlags, false, "Fatal Error - Could not Set Flags for Interface ixp0!\n", false},
        {S::kRmem, false, "Packet Socket- FAILED TO SET /proc/sys/net/core/rmem_max to 131071\n",
         true},
        {S::kRcvBuf, false, "Packet Socket- FAILED TO SET RCVBUF to 128k\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "socket");
        // A new capture and a new driver for each row, so neither the text nor the state left by
        // one failure can satisfy the next.
        TraceCapture trace;
        m_sockets.m_fail = c.step;
        PacketDriver driver(&m_sockets);
        Group group("ETH0");
        if (c.ring) group.SetValue("read_method", "1");
        EXPECT_EQ(driver.Reload(&group, kOwn), c.opened);
        EXPECT_EQ(driver.IsOpen(), c.opened);
        if (c.text != nullptr) {
            EXPECT_TRUE(trace.Has(0, c.text)) << trace.tagged();
        }
    }
}

TEST_F(PacketDriverTest, ReceivesFramesOverTheSimulatedPortUntilARuntEndsTheBatch) {
    ASSERT_TRUE(Reload());
    const Bytes kept = Frame(kOwn, kOther, 64, 0x11);
    Feed(kept);
    Feed(Frame(kOther, kOther));  // another station's: released
    Feed(Frame(kBcast, kOther, 14));
    Feed(Frame(kBcast, kOther, 60, 0x22));  // behind the runt: the next batch's
    // One event reads three of the four frames: the first goes up, the second is refused, and the
    // 14-byte one, a bare Ethernet header with no payload, stops the loop with the fourth still
    // queued.
    m_driver.OnReadable();
    ASSERT_EQ(m_shim.m_received.size(), 1u);
    EXPECT_EQ(m_shim.m_received[0], kept);
    EXPECT_EQ(Stat("rx_packets"), 1);
    EXPECT_EQ(Stat("rx_bytes"), 64);
    EXPECT_EQ(Stat("rx_dropped"), 1);
    // The other station's frame and the runt. Only the runt counts as dropped; a frame refused by
    // address is released without touching that counter.
    EXPECT_EQ(m_shim.m_freed, 2);
    m_driver.OnReadable();
    ASSERT_EQ(m_shim.m_received.size(), 2u);
    EXPECT_EQ(m_shim.m_received[1], Frame(kBcast, kOther, 60, 0x22));
    // Empty: EAGAIN ends the batch without a drop.
    EXPECT_EQ(Stat("rx_dropped"), 1);

    // A frame longer than "mtu" is cut to it; at most "read_limit" frames per event.
    ASSERT_TRUE(Reload({{"mtu", "100"}, {"read_limit", "2"}}));
    // Of three frames the limit lets two through, taking the list from 2 to 4, each cut from 300
    // bytes to 100. The third stays in the socket's queue.
    for (int i = 0; i < 3; ++i) Feed(Frame(kBcast, kOther, 300));
    m_driver.OnReadable();
    ASSERT_EQ(m_shim.m_received.size(), 4u);
    EXPECT_EQ(m_shim.m_received[3].size(), 100u);
    m_shim.m_no_buffers = true;
    m_driver.OnReadable();  // no buffer: the frame waits
    m_shim.m_no_buffers = false;
    m_driver.OnReadable();
    // The event without a buffer took nothing from the socket, so the third frame arrives now
    // instead of being lost.
    EXPECT_EQ(m_shim.m_received.size(), 5u);
}

// The simulated port takes the kernel filter: the modem's own frames never reach the socket's
// queue, and the open traces no failure.
TEST_F(PacketDriverTest, TheSimulatedPortDropsTheModemsOwnFramesBeforeTheDriver) {
    TraceCapture trace;
    // The plain simulated port, because the scripted one swallows the filter request. The
    // fixture's own driver stays closed, which leaves the path of "ixp0" to this one.
    SimPacketSockets port;
    PacketDriver driver(&port);
    ASSERT_TRUE(driver.Reload(nullptr, kOwn));
    EXPECT_EQ(trace.text().find("setsockopt filter option failed"), std::string::npos)
        << trace.tagged();
    Feed(Frame(kBcast, kOwn, 60, 0x33));
    Feed(Frame(kOwn, kOwn, 60, 0x34));
    const Bytes other = Frame(kBcast, kOther, 60, 0x44);
    Feed(other);
    uint8_t buffer[2048];
    // Reads the descriptor directly, not through OnReadable, so the driver's own acceptance rules
    // cannot hide a frame that the filter let through.
    const ssize_t got = recv(driver.Fd(), buffer, sizeof(buffer), MSG_DONTWAIT);
    ASSERT_EQ(got, 60);
    EXPECT_EQ(Bytes(buffer, buffer + got), other);
    EXPECT_LT(recv(driver.Fd(), buffer, sizeof(buffer), MSG_DONTWAIT), 0);
}

TEST_F(PacketDriverTest, NetworkDownSilencesTheSocketFor100Ms) {
    ASSERT_TRUE(Reload());
    // Turns on write interest first, so the check after the pause shows that the earlier mask
    // comes back and not just read interest.
    m_driver.EnableTx();
    EXPECT_EQ(m_driver.Events(), PacketDriver::kFullInterest);
    m_sockets.m_recv_errors = {ENETDOWN};
    m_driver.OnReadable();
    EXPECT_EQ(m_driver.Events(), 0);
    EXPECT_EQ(Stat("rx_dropped"), 0);
    // The boundary is tested from both sides: still silent at 99 ms, heard again at 100 ms. Moving
    // the clock does nothing by itself; RunExpired has to fire the timer.
    m_clock.AdvanceMs(99);
    m_timers.RunExpired();
    EXPECT_EQ(m_driver.Events(), 0);
    m_clock.AdvanceMs(1);
    m_timers.RunExpired();
    EXPECT_EQ(m_driver.Events(), PacketDriver::kFullInterest);
    // An ordinary read error counts as a drop and leads to no pause, unlike ENETDOWN, which left
    // the counter at 0.
    m_sockets.m_recv_errors = {EIO};
    m_driver.OnReadable();
    EXPECT_EQ(Stat("rx_dropped"), 1);
}

TEST_F(PacketDriverTest, SendsWholeFramesAndKeepsOnePendingOnEagain) {
    ASSERT_TRUE(Reload({{"write_limit", "2"}}));
    BindWire();
    const Bytes first = Frame(kOther, kOwn, 70, 1);
    const Bytes second = Frame(kBcast, kOwn, 80, 2);
    const Bytes third = Frame(kGroup, kOwn, 90, 3);
    m_shim.m_to_send = {first, second, third};
    m_driver.EnableTx();
    // Refuses only the first send. The driver already took that frame from the shim, so it must
    // hold on to it or the frame would be lost.
    m_sockets.m_send_errors = {EAGAIN};
    m_driver.OnWritable();
    EXPECT_TRUE(m_driver.HasPendingFrame());
    EXPECT_TRUE(Wire().empty());
    // The pending frame still occupies its buffer; it is released once it has been sent or
    // dropped.
    EXPECT_EQ(m_shim.m_freed, 0);

    m_driver.OnWritable();  // the pending frame first, then one more: the limit
    EXPECT_EQ(Wire(), (std::vector<Bytes>{first, second}));
    EXPECT_EQ(m_sockets.m_destinations,
              (std::vector<Bytes>{Bytes(kOther, kOther + 6), Bytes(kBcast, kBcast + 6)}));
    // The limit of two was reached with the third frame still waiting, so write interest must stay
    // on or nothing would call the driver again.
    EXPECT_EQ(m_driver.Events(), PacketDriver::kFullInterest);
    // An error other than EAGAIN is final for the frame: the third is counted as dropped and
    // released, not kept for another try.
    m_sockets.m_send_errors = {EMSGSIZE};
    m_driver.OnWritable();
    EXPECT_EQ(Stat("tx_dropped"), 1);
    m_driver.OnWritable();  // nothing left
    EXPECT_EQ(m_driver.Events(), PacketDriver::kIdleInterest);
    EXPECT_EQ(Stat("tx_packets"), 2);
    // The two frames that went out, 70 + 80 bytes. All three buffers are back, the dropped one
    // included.
    EXPECT_EQ(Stat("tx_bytes"), 150);
    EXPECT_EQ(m_shim.m_freed, 3);

    // A reload gives a pending frame back.
    m_shim.m_to_send = {first};
    m_sockets.m_send_errors = {EAGAIN};
    m_driver.OnWritable();
    ASSERT_TRUE(m_driver.HasPendingFrame());
    ASSERT_TRUE(Reload());
    EXPECT_FALSE(m_driver.HasPendingFrame());
    EXPECT_EQ(m_shim.m_freed, 4);
}

// The ring frame's length and data come from the kernel's header fields wherever the header
// puts them, and each frame is given back.
TEST_F(PacketDriverTest, RingFramesAreReadThroughTheirHeaderFieldsAndGivenBack) {
    ASSERT_TRUE(Reload({{"read_method", "1"}, {"num_pasoc_rx_buffers", "4"}}));
    ASSERT_TRUE(m_driver.IsRingMapped());
    // Four frames of 2048 bytes fit two to a 4096-byte block, which gives 2 blocks and a mapping
    // of 8192 bytes.
    EXPECT_EQ(m_sockets.m_ring_request.tp_block_size, 4096u);
    EXPECT_EQ(m_sockets.m_ring_request.tp_block_nr, 2u);
    EXPECT_EQ(m_sockets.m_ring_request.tp_frame_size, 2048u);
    EXPECT_EQ(m_sockets.m_ring_request.tp_frame_nr, 4u);
    EXPECT_EQ(m_sockets.m_ring_length, 8192u);

    const Bytes a = Frame(kOwn, kOther, 60, 0x31);
    const Bytes b = Frame(kBcast, kOther, 1500, 0x32);
    m_sockets.FillRing(0, a, 66);
    m_sockets.FillRing(1, b, 82);  // the 64-bit kernel's header is longer
    m_sockets.FillRing(2, Frame(kOther, kOther), 66);
    m_driver.OnReadable();
    ASSERT_EQ(m_shim.m_received.size(), 2u);
    EXPECT_EQ(m_shim.m_received[0], a);
    EXPECT_EQ(m_shim.m_received[1], b);
    // The third frame was for another station and did not go up, yet it is given back too; a frame
    // kept by the program would block the ring when the kernel came round to it.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(m_sockets.RingStatus(i), 0u) << i;

    // A runt is given back and ends the batch; the index wraps after the last frame.
    m_sockets.FillRing(3, Frame(kBcast, kOther, 14), 66);
    // The reader stands at frame 3 after the first batch, so this frame 0 lies behind the runt and
    // is read only by the second event, after the wrap.
    m_sockets.FillRing(0, a, 66);
    m_driver.OnReadable();
    EXPECT_EQ(m_shim.m_received.size(), 2u);
    EXPECT_EQ(m_sockets.RingStatus(3), 0u);
    m_driver.OnReadable();
    ASSERT_EQ(m_shim.m_received.size(), 3u);
    EXPECT_EQ(m_sockets.RingStatus(0), 0u);

    // A header whose offset leaves the frame yields no bytes from beyond it.
    m_sockets.FillRing(1, Frame(kBcast, kOther, 30), 66);
    // Changed after filling, since FillRing copies the bytes to the offset it is given. From 2040
    // only 8 of the frame's 2048 bytes remain, though the header claims 30, and 8 are too few for
    // an Ethernet header, so nothing goes up and the frame is given back.
    reinterpret_cast<tpacket_hdr*>(m_sockets.m_ring + 2048)->tp_mac = 2040;
    m_driver.OnReadable();
    EXPECT_EQ(m_shim.m_received.size(), 3u);
    EXPECT_EQ(m_sockets.RingStatus(1), 0u);
}

TEST_F(PacketDriverTest, PasocTranscripts) {
    ASSERT_TRUE(Reload());
    EXPECT_EQ(Console({"vrrp"}), "ALLOWED VRRP ADDRESSES\nVRRP MAC RX Packets: 0\n");
    m_driver.ModifyVirtualMac(kVrrp, true);
    const uint8_t second[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0xfe};
    m_driver.ModifyVirtualMac(second, true);
    // Called directly, without a socket read, as the acceptance check itself raises the VRRP
    // count.
    m_driver.AcceptFrame(Frame(kVrrp, kOther).data());
    EXPECT_EQ(Console({"vrrp"}),
              "ALLOWED VRRP ADDRESSES\n00:00:5e:00:01:07\n00:00:5e:00:01:fe\n"
              "VRRP MAC RX Packets: 1\n");
    // No word and an unknown word give the same usage text, which has no newline at its end.
    EXPECT_EQ(Console({}), "Usage: stats|params");
    EXPECT_EQ(Console({"bogus"}), "Usage: stats|params");

    m_sockets.m_kernel_packets = 7;
    m_sockets.m_kernel_drops = 2;
    EXPECT_EQ(Console({"stats", "show", "kernel_rx_packets"}), "kernel_rx_packets = 7\n");
    // The driver adds up what each query returns, and the seam repeats its counts: the first
    // command read 2 drops and this one reads 2 more, making 4. The 7 packets above came from the
    // first read alone.
    EXPECT_EQ(Console({"stats", "show", "kernel_rx_drops"}), "kernel_rx_drops = 4\n");
    const std::string all = Console({"stats"});
    EXPECT_NE(all.find("rx_bytes = 0\n"), std::string::npos) << all;
    EXPECT_NE(all.find("rx_frames_loop = 0\n"), std::string::npos) << all;

    // Takes effect on the running driver's parameters at once, with no reload.
    Console({"params", "set", "read_limit", "9"});
    EXPECT_EQ(m_driver.Params().GetInt(PacketDriver::kReadLimit), 9);
    EXPECT_EQ(Console({"params", "show", "interface"}), "interface = \"ixp0\"\n");
}

// Under a simulated root the LAN port is the root's datagram stand-in unless
// real interfaces are asked for with exactly "1"; then it is the kernel's
// packet socket. Run in a network namespace, where a packet socket may be
// opened and sees nothing of the host.
TEST(DefaultPacketSocketsTest, ARootPicksTheStandInUnlessRealInterfacesAreAskedFor) {
    // The body runs in a child process, so it reports through its return value: 0 for success,
    // otherwise the number of the failing case. Its changes to the environment stay in the child.
    const int status = Testing::RunInNetworkNamespace([] {
        struct Case {
            const char* real;  // MORVANE_REAL_INTERFACES, or null for unset
            int domain;        // of the socket the seam opens
        };
        const Case cases[] = {{nullptr, AF_UNIX}, {"0", AF_UNIX},  {"", AF_UNIX},
                              {"yes", AF_UNIX},   {"1 ", AF_UNIX}, {"1", AF_PACKET}};
        TempSysRoot root;
        int step = 10;
        for (const Case& c : cases) {
            // Raised before the case runs, so the first row reports 11 and the last, the real
            // packet socket, reports 16.
            ++step;
            if (c.real)
                setenv(kRealInterfacesVariable, c.real, 1);
            else
                unsetenv(kRealInterfacesVariable);
            // Asked for again in each round, after the variable was changed, so that the choice
            // follows the current environment.
            PacketSocketSeam* seam = DefaultPacketSockets();
            const int fd = seam->Socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
            if (fd < 0) return step;
            int domain = -1;
            socklen_t length = sizeof domain;
            // The request names AF_PACKET in every case, so only the kernel can tell which family
            // was really opened. The answer is taken before the socket is closed and judged after,
            // so a failing case leaves no descriptor open.
            const bool read = getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0;
            seam->Close(fd);
            if (!read || domain != c.domain) return step;
        }
        unsetenv(kRealInterfacesVariable);
        return 0;
    });
    if (status == Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    EXPECT_EQ(status, 0) << "the case that failed, from 11 on";
}

}  // namespace
}  // namespace Morvane
