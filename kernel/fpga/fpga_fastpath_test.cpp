extern "C" {
#include "kernel/fpga/fpga.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Bytes = std::vector<uint8_t>;
// The same bit that the forwarder enables again as FP_RX_INTERRUPT.
constexpr uint32_t kFpRxBit = 1u << 30;
constexpr uint32_t kFpRxBase = Kapi::PciFpga::kFpRxBase;

// A ring frame: the FPGA's prefix with the tag control word in bytes 6 and 7,
// then an IPv4 header from 192.168.1.2 to 239.129.2.3 (UDP, total length 32,
// checksum 0xb56a at TTL 64) and a 12-byte payload.
Bytes Frame(uint16_t tag = 0x200a, uint8_t ttl = 64, uint16_t checksum = 0xb56a) {
    // The forwarder does not read the first six bytes. It adjusts the checksum but never verifies
    // it, so tests may pass a TTL or checksum that does not fit the rest of the header.
    Bytes frame = {0x00,
                   0x00,
                   0x00,
                   0x00,
                   0x00,
                   0x00,
                   uint8_t(tag >> 8),
                   uint8_t(tag),
                   0x45,
                   0x00,
                   0x00,
                   0x20,
                   0x12,
                   0x34,
                   0x00,
                   0x00,
                   ttl,
                   0x11,
                   uint8_t(checksum >> 8),
                   uint8_t(checksum),
                   0xc0,
                   0xa8,
                   0x01,
                   0x02,
                   0xef,
                   0x81,
                   0x02,
                   0x03};
    for (char c : std::string("hello, world")) frame.push_back(uint8_t(c));
    return frame;
}

// The same packet as it leaves: TTL 63, checksum 0xb66a.
const Bytes kSentPacket = {0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x00, 0x00, 0x3f, 0x11, 0xb6,
                           0x6a, 0xc0, 0xa8, 0x01, 0x02, 0xef, 0x81, 0x02, 0x03, 'h',  'e',
                           'l',  'l',  'o',  ',',  ' ',  'w',  'o',  'r',  'l',  'd'};
const Bytes kUntagged = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03, 0x02,
                         0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x00};

// The binding record as the program writes it, words big-endian.
Bytes Binding(uint32_t index, uint32_t mode, uint32_t vlan) {
    Bytes record = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0};
    // Index 0x01020304 becomes the bytes 1, 2, 3, 4; mode and VLAN id follow in the same way at
    // offsets 4 and 8.
    for (int i = 0; i < 4; ++i) {
        record[i] = uint8_t(index >> (24 - 8 * i));
        record[4 + i] = uint8_t(mode >> (24 - 8 * i));
        record[8 + i] = uint8_t(vlan >> (24 - 8 * i));
    }
    return record;
}

// The counters record as the module writes it: six big-endian 64-bit words.
Bytes Counters(uint64_t errors, uint64_t ttl, uint64_t sent, uint64_t bytes, uint64_t packets,
               uint64_t drops) {
    // The order must match the counter enum of the forwarder.
    Bytes out;
    for (uint64_t v : {errors, ttl, sent, bytes, packets, drops})
        for (int i = 7; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// Loads the module anew for each test against a simulated FPGA. A test opens the device, delivers
// frames through the ring and then looks at the live socket's sends and at the counters.
class FpgaFastPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        // The FPGA must be on the bus before the load, or the fast-path ring is missing and every
        // open answers -ENODEV.
        fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"num_fp_rx_bufs", 4}}), 0);
        // Reached only if the load worked, so that TearDown does not unload a module that never
        // loaded.
        loaded_ = true;
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
    }
    void TearDown() override {
        // The file is closed before the unload, since closing is what releases the socket. The
        // checks below then catch a use count or resource left behind.
        file_.reset();
        if (!loaded_) return;
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::UseCount(), 0);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    // Opens without blocking, so a device already held answers -EAGAIN instead of hanging the
    // test.
    int Open() { return Kapi::File::Open(major_, FPGA_MINOR_FP_RX, true, &file_); }
    // A failed ASSERT in here returns from the helper only; the calling test runs on.
    void OpenAndBind(uint32_t mode, uint32_t vlan) {
        ASSERT_EQ(Open(), 0);
        Bytes record = Binding(7, mode, vlan);
        ASSERT_EQ(file_->Ioctl(FASTPATH_IOCTL_IFINDEX_ADD, record.data()), 0);
    }
    // The FPGA fills the next fast-path descriptor and interrupts.
    void Deliver(const Bytes& frame) {
        ASSERT_TRUE(fpga_->FillNextRx(kFpRxBase, frame, true));
        ASSERT_TRUE(fpga_->Raise(kFpRxBit));
        // The drain runs as a tasklet, so the frame is forwarded or dropped by the time this
        // returns.
        Kapi::RunSoftirqs();
    }
    Bytes Stats() {
        // Filled with 0xee so that a byte the module did not write shows up. The call also moves
        // the socket's own statistics into the module's totals.
        Bytes record(FASTPATH_COUNTERS_SIZE, 0xee);
        EXPECT_EQ(file_->Ioctl(FASTPATH_IOCTL_GET_COUNTERS, record.data()), 0);
        return record;
    }
    // The list belongs to the live socket: it needs an open device and starts empty again after a
    // reopen.
    const std::vector<Kapi::SocketSend>& Sends() { return Kapi::Socket()->sends; }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    std::unique_ptr<Kapi::File> file_;
    unsigned major_ = 0;
    bool loaded_ = false;
};

TEST_F(FpgaFastPathTest, OpenMakesTheSocketAndCloseReleasesIt) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Kapi::SocketsLive(), 1u);
    const Kapi::PacketSocket& sock = *Kapi::Socket();
    // The values of AF_PACKET, SOCK_RAW and ETH_P_ALL, which the open passes in this order.
    EXPECT_EQ(sock.family, 17);
    EXPECT_EQ(sock.type, 3);
    EXPECT_EQ(sock.protocol, 3);
    EXPECT_TRUE(sock.atomic);
    EXPECT_FALSE(sock.bound);
    EXPECT_NE(Kapi::Log().find("SUCESSFULLY CREATED MULTICAST_FASTPATH_PACKET_SOCKET\n"),
              std::string::npos);
    EXPECT_EQ(fpga_isr_fp_rx != nullptr, true);

    // The second opener is refused before it gets as far as making a socket, so the count stays at
    // 1.
    std::unique_ptr<Kapi::File> second;
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_FP_RX, true, &second), -EAGAIN);
    EXPECT_EQ(Kapi::SocketsLive(), 1u);

    file_.reset();
    EXPECT_EQ(Kapi::SocketsLive(), 0u);
    EXPECT_EQ(fpga_isr_fp_rx, nullptr);
    EXPECT_EQ(Kapi::UseCount(), 0);
    // Opening again shows that the close gave back the exclusive hold as well as the socket.
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Kapi::SocketsLive(), 1u);
}

TEST_F(FpgaFastPathTest, ABlockedOpenerGetsTheDeviceAndASocketOfItsOwnAfterTheClose) {
    ASSERT_EQ(Open(), 0);
    Bytes record = Binding(7, 0, 0);
    ASSERT_EQ(file_->Ioctl(FASTPATH_IOCTL_IFINDEX_ADD, record.data()), 0);
    std::unique_ptr<Kapi::File> second;
    // A blocking open sleeps while the device is held. The signal ends the wait with -ERESTARTSYS
    // and leaves the first opener's socket alone.
    Kapi::Process opener(
        [&] { return long{Kapi::File::Open(major_, FPGA_MINOR_FP_RX, false, &second)}; });
    ASSERT_TRUE(opener.WaitSleeping());
    opener.Signal();
    ASSERT_TRUE(opener.WaitDone());
    EXPECT_EQ(opener.Result(), -ERESTARTSYS);
    EXPECT_EQ(Kapi::SocketsLive(), 1u);

    Kapi::Process again(
        [&] { return long{Kapi::File::Open(major_, FPGA_MINOR_FP_RX, false, &second)}; });
    ASSERT_TRUE(again.WaitSleeping());
    // The close clears fp_socket before it gives up the hold, so the woken opener cannot inherit
    // the old, bound socket.
    file_.reset();
    ASSERT_TRUE(again.WaitDone());
    EXPECT_EQ(again.Result(), 0);
    ASSERT_EQ(Kapi::SocketsLive(), 1u);
    // A new socket, unbound until the new opener binds it.
    EXPECT_FALSE(Kapi::Socket()->bound);
    EXPECT_EQ(fpga_isr_fp_rx != nullptr, true);
    second.reset();
}

TEST_F(FpgaFastPathTest, ASocketThatCannotBeMadeLeavesTheDeviceClosed) {
    // Makes the first counted call fail; the check on CountedCalls shows that this is the socket's
    // creation.
    Kapi::FailCall(1);
    EXPECT_EQ(Open(), -EAGAIN);
    EXPECT_EQ(Kapi::CountedCalls().back(), "sock_create 17 3 3");
    EXPECT_EQ(Kapi::SocketsLive(), 0u);
    EXPECT_EQ(Kapi::UseCount(), 0);
    EXPECT_EQ(fpga_isr_fp_rx, nullptr);
    // Works only if the failed open gave back the exclusive hold; otherwise this would answer
    // -EAGAIN too.
    EXPECT_EQ(Open(), 0);
}

TEST_F(FpgaFastPathTest, OpenWithoutTheFastPathRingIsRefused) {
    // Replaces the load made by SetUp with one that has no FPGA. TearDown unloads this one, so
    // loaded_ stays true, and the major number is looked up again.
    Kapi::Unload(kapi_module_fpga);
    Kapi::Reset();
    ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);  // no FPGA on the bus
    major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
    EXPECT_EQ(Open(), -ENODEV);
    EXPECT_EQ(Kapi::SocketsLive(), 0u);
}

TEST_F(FpgaFastPathTest, BindTakesTheRecordsInterfaceAndSourceAddress) {
    ASSERT_EQ(Open(), 0);
    // Four different bytes, so a wrong byte order would show in ifindex.
    Bytes record = Binding(0x01020304, 0, 10);
    ASSERT_EQ(file_->Ioctl(FASTPATH_IOCTL_IFINDEX_ADD, record.data()), 0);
    const Kapi::PacketSocket& sock = *Kapi::Socket();
    ASSERT_TRUE(sock.bound);
    EXPECT_EQ(sock.address.family, 17);
    EXPECT_EQ(sock.address.protocol, 3);
    EXPECT_EQ(sock.address.ifindex, 0x01020304);
    EXPECT_EQ(sock.address.hatype, 0);
    EXPECT_EQ(sock.address.pkttype, 0);
    EXPECT_EQ(sock.address.halen, 6);
    // The record's MAC address goes into the Ethernet header template, not into the bind address.
    EXPECT_EQ(Bytes(sock.address.addr, sock.address.addr + 8), Bytes(8, 0));

    EXPECT_EQ(file_->Ioctl(FASTPATH_IOCTL_IFINDEX_ADD, nullptr), -EFAULT);
    // The caller sees -EFAULT for any refused bind, not the socket layer's own error.
    Kapi::Socket()->bind_answer = -ENODEV;
    EXPECT_EQ(file_->Ioctl(FASTPATH_IOCTL_IFINDEX_ADD, record.data()), -EFAULT);
}

TEST_F(FpgaFastPathTest, AFrameGoesOutAsTwoPiecesWithItsHeaderBuiltAndTtlTakenDown) {
    OpenAndBind(0, 10);
    // Filled without an interrupt, so the descriptor can be read while the frame still waits in
    // the ring.
    ASSERT_TRUE(fpga_->FillNextRx(kFpRxBase, Frame(), true));
    // Where the frame lies in the ring's buffer, as the FPGA wrote it.
    const uint8_t* descriptor = fpga_->Descriptor(kFpRxBase, 0);
    // The descriptor holds the buffer's bus address big-endian in bytes 12 to 15.
    const uint32_t bus = uint32_t(descriptor[12]) << 24 | descriptor[13] << 16 |
                         descriptor[14] << 8 | descriptor[15];
    const uint8_t* buffer = Kapi::Bus(bus, uint32_t(Frame().size()));
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(fpga_->Raise(kFpRxBit));
    Kapi::RunSoftirqs();

    ASSERT_EQ(Sends().size(), 1u);
    const Kapi::SocketSend& send = Sends()[0];
    ASSERT_EQ(send.pieces.size(), 2u);
    EXPECT_EQ(send.pieces[0], kUntagged);
    EXPECT_EQ(send.pieces[1], kSentPacket);
    // The packet is sent from the ring buffer itself.
    EXPECT_EQ(send.where[1], buffer + 8);
    // 46 bytes are the 14-byte header and the 32-byte packet; the FPGA's prefix is not counted.
    EXPECT_EQ(Stats(), Counters(0, 0, 1, 46, 0, 0));
    // The interrupt is enabled again once the ring gave something.
    EXPECT_NE(fpga_isr_enabled & kFpRxBit, 0u);
}

TEST_F(FpgaFastPathTest, TheChecksumTakesTheTtlChangeWithTheCarryFoldedIn) {
    OpenAndBind(0, 10);
    struct Case {
        uint16_t before, after;
    };
    // 0xffab shows the carry: + 0x0100 = 0x100ab, folded to 0x00ac. 0xfeff is the largest value
    // without one and gives 0xffff.
    const Case cases[] = {
        {0xb56a, 0xb66a}, {0xff00, 0x0001}, {0xffab, 0x00ac}, {0xfeff, 0xffff}, {0x0000, 0x0100}};
    for (const Case& c : cases) {
        // Tag 0x000a is VLAN 10, which the binding lets through.
        Deliver(Frame(0x000a, 64, c.before));
        ASSERT_FALSE(Sends().empty());
        const Bytes& packet = Sends().back().pieces[1];
        EXPECT_EQ(packet[8], 63);
        EXPECT_EQ(packet[10] << 8 | packet[11], c.after) << std::hex << c.before;
    }
}

TEST_F(FpgaFastPathTest, TtlOfOneOrZeroIsDroppedAndCounted) {
    OpenAndBind(0, 10);
    Deliver(Frame(0x000a, 1));
    Deliver(Frame(0x000a, 0));
    EXPECT_TRUE(Sends().empty());
    // A TTL of 2 is the lowest that is forwarded, and it leaves as 1.
    Deliver(Frame(0x000a, 2));
    ASSERT_EQ(Sends().size(), 1u);
    EXPECT_EQ(Sends()[0].pieces[1][8], 1);
    EXPECT_EQ(Stats(), Counters(0, 2, 1, 46, 0, 0));
}

TEST_F(FpgaFastPathTest, TheVlanRulesPickTaggedUntaggedOrNothing) {
    struct Case {
        uint32_t mode, vlan;
        uint16_t tag;
        const char* expect;  // "untagged", "tagged" or "dropped"
    };
    // In mode 0 only the low 12 bits are compared, so 0xf00a matches VLAN 10 and 0x000b does not.
    // In mode 1 the bound VLAN has no say, and 0x1001 is still VLAN 1 and so untagged. Mode 7
    // shows that any non-zero mode tags.
    const Case cases[] = {
        {0, 10, 0x200a, "untagged"}, {0, 10, 0xf00a, "untagged"}, {0, 10, 0x000b, "dropped"},
        {0, 0, 0x0000, "untagged"},  {1, 10, 0x0001, "untagged"}, {1, 10, 0x1001, "untagged"},
        {1, 10, 0xa005, "tagged"},   {1, 10, 0x000a, "tagged"},   {7, 0, 0x0003, "tagged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.vlan << " " << std::hex << c.tag);
        // Closed first because the device takes one opener at a time. The counters outlive the
        // close, so each case also clears them.
        file_.reset();
        OpenAndBind(c.mode, c.vlan);
        Bytes record(FASTPATH_COUNTERS_SIZE);
        ASSERT_EQ(file_->Ioctl(FASTPATH_IOCTL_CLEAR_COUNTERS, record.data()), 0);
        Deliver(Frame(c.tag));
        const std::string expect = c.expect;
        if (expect == "dropped") {
            EXPECT_TRUE(Sends().empty());
            // A VLAN mismatch is not an error: no counter moves.
            EXPECT_EQ(Stats(), Counters(0, 0, 0, 0, 0, 0));
            continue;
        }
        ASSERT_EQ(Sends().size(), 1u);
        Bytes header = kUntagged;
        if (expect == "tagged") {
            // The type becomes 0x8100, followed by the frame's control word and the real type
            // 0x0800, which makes the header 18 bytes and the count 18 + 32 = 50.
            header[12] = 0x81;
            header[13] = 0x00;
            header.insert(header.end(), {uint8_t(c.tag >> 8), uint8_t(c.tag), 0x08, 0x00});
        }
        EXPECT_EQ(Sends()[0].pieces[0], header);
        EXPECT_EQ(Sends()[0].pieces[1], kSentPacket);
        EXPECT_EQ(Stats(), Counters(0, 0, 1, header.size() + 32, 0, 0));
    }
}

TEST_F(FpgaFastPathTest, FramesTooShortForAnIpv4HeaderAreSendErrors) {
    OpenAndBind(0, 0);
    // Lengths inside the prefix, at its end, just past it and one byte short of a whole header.
    // Each adds one send error without a call to the socket.
    for (size_t n : {1, 7, 8, 9, 27}) {
        Bytes frame = Frame(0x0000);
        frame.resize(n);
        Deliver(frame);
    }
    EXPECT_TRUE(Sends().empty());
    EXPECT_EQ(Kapi::Socket()->send_calls, 0u);
    Bytes header_only = Frame(0x0000);
    // The shortest frame accepted: 8 prefix bytes and a bare 20-byte header, counted as 14 + 20 =
    // 34 bytes sent.
    header_only.resize(28);
    Deliver(header_only);
    ASSERT_EQ(Sends().size(), 1u);
    EXPECT_EQ(Sends()[0].pieces[1], Bytes(kSentPacket.begin(), kSentPacket.begin() + 20));
    EXPECT_EQ(Stats(), Counters(5, 0, 1, 34, 0, 0));
}

// A frame longer than the drain's limit but within the receive size goes out
// whole, and the frames behind it follow.
TEST_F(FpgaFastPathTest, AFrameAboveTheDrainLimitGoesAndTheRingMovesOn) {
    OpenAndBind(0, 0);
    Bytes longest = Frame(0x0000);
    // Above the 1540 that the drain passes to the ring read. The second frame shows that the ring
    // did not stall behind it.
    longest.resize(1544, 0x5a);
    Deliver(longest);
    Deliver(Frame(0x0000));
    ASSERT_EQ(Sends().size(), 2u);
    EXPECT_EQ(Sends()[0].pieces[1].size(), 1544u - 8u);
    EXPECT_EQ(Sends()[1].pieces[1], kSentPacket);
}

TEST_F(FpgaFastPathTest, FailedSendsAreCountedAndForwardingGoesOn) {
    ASSERT_EQ(Open(), 0);
    // The load leaves mode and VLAN id at 0, so this frame passes the VLAN rule and reaches the
    // socket, which refuses it because it is unbound.
    Deliver(Frame(0x0000));  // before the first bind: unbound
    Bytes record = Binding(7, 0, 0);
    ASSERT_EQ(file_->Ioctl(FASTPATH_IOCTL_IFINDEX_ADD, record.data()), 0);
    Kapi::SocketSendsAnswer(-EAGAIN);
    Deliver(Frame(0x0000));
    // A send that returns 0 has moved nothing and is counted as an error, like a negative result.
    Kapi::SocketSendsAnswer(0);
    Deliver(Frame(0x0000));
    Kapi::SocketSendsAnswer(Kapi::kSendsGoOut);
    Kapi::Socket()->lost_network_half = true;
    Deliver(Frame(0x0000));
    Kapi::Socket()->lost_network_half = false;
    Deliver(Frame(0x0000));
    // All five frames reached the socket. Four failed: unbound, -EAGAIN, 0 and the lost network
    // half. The last one went out.
    EXPECT_EQ(Kapi::Socket()->send_calls, 5u);
    EXPECT_EQ(Sends().size(), 1u);
    EXPECT_EQ(Stats(), Counters(4, 0, 1, 46, 0, 0));
}

TEST_F(FpgaFastPathTest, CountersAddTheSocketsStatisticsAndClear) {
    OpenAndBind(0, 0);
    Deliver(Frame(0x0000));
    // Stands for what the socket layer gathered; the next counter read adds it to the module's
    // totals.
    Kapi::Socket()->packets = 5;
    Kapi::Socket()->drops = 2;
    EXPECT_EQ(Stats(), Counters(0, 0, 1, 46, 5, 2));
    // The socket layer zeroed its own on the read: nothing more is added.
    EXPECT_EQ(Stats(), Counters(0, 0, 1, 46, 5, 2));
    // With the statistics call failing, the one new packet is not added, yet the read succeeds
    // with the old totals.
    Kapi::Socket()->packets = 1;
    Kapi::Socket()->stats_answer = -EOPNOTSUPP;
    EXPECT_EQ(Stats(), Counters(0, 0, 1, 46, 5, 2));
    EXPECT_EQ(file_->Ioctl(FASTPATH_IOCTL_GET_COUNTERS, nullptr), -EFAULT);

    Bytes record(FASTPATH_COUNTERS_SIZE, 0xee);
    // The record is filled after the clearing, so it comes back as zeros and not as the last
    // totals.
    EXPECT_EQ(file_->Ioctl(FASTPATH_IOCTL_CLEAR_COUNTERS, record.data()), 0);
    EXPECT_EQ(record, Bytes(48, 0));
    Deliver(Frame(0x0000));
    // The program clears with no record at all.
    EXPECT_EQ(file_->Ioctl(FASTPATH_IOCTL_CLEAR_COUNTERS, 0ul), 0);
    EXPECT_EQ(Stats(), Counters(0, 0, 0, 0, 0, 0));

    // Counters outlive a close; the module's load starts them at 0.
    Deliver(Frame(0x0000));
    file_.reset();
    // The new socket has no sends of its own; the 1 and 46 come from the module's counters.
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Stats(), Counters(0, 0, 1, 46, 0, 0));
}

TEST_F(FpgaFastPathTest, SendBufferIsSetFromItsThresholdAndLogged) {
    ASSERT_EQ(Open(), 0);
    struct Case {
        unsigned long value;
        int send;
    };
    // Below 65536 the default of 212992 stays. From there on the value is halved and the socket
    // doubles it back. The largest value is capped so that it fits an int.
    const Case cases[] = {
        {4096, 212992}, {65535, 212992}, {65536, 65536}, {112640, 112640}, {~0ul, 0x7fffffff}};
    for (const Case& c : cases) {
        // Cleared so that the log comparison sees only the line of this request.
        Kapi::ClearLog();
        EXPECT_EQ(file_->Ioctl(FASTPATH_IOCTL_SNDBUF, c.value), 0);
        EXPECT_EQ(Kapi::Socket()->send_buffer, c.send) << c.value;
        EXPECT_EQ(Kapi::Log(),
                  "Socket Buffers: Receive = 212992\t Send = " + std::to_string(c.send) + "\n");
    }
    // Another device's request and one with its low byte cleared both fall through to -ENOTTY.
    EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_RING_INFO, 0ul), -ENOTTY);
    EXPECT_EQ(file_->Ioctl(FASTPATH_IOCTL_SNDBUF & ~0xffu, 0ul), -ENOTTY);
}

TEST_F(FpgaFastPathTest, NothingIsForwardedOnceClosed) {
    OpenAndBind(0, 0);
    file_.reset();
    // With the hooks gone the interrupt drains nothing, so the frame stays in its descriptor.
    ASSERT_TRUE(fpga_->FillNextRx(kFpRxBase, Frame(0x0000), true));
    ASSERT_TRUE(fpga_->Raise(kFpRxBit));
    Kapi::RunSoftirqs();
    EXPECT_EQ(Kapi::SocketsLive(), 0u);
    // The frame waits in the ring for the next opener.
    OpenAndBind(0, 0);
    // Opening only installs the hooks; it takes another interrupt to drain the waiting frame.
    ASSERT_TRUE(fpga_->Raise(kFpRxBit));
    Kapi::RunSoftirqs();
    ASSERT_EQ(Sends().size(), 1u);
    EXPECT_EQ(Sends()[0].pieces[1], kSentPacket);
}

}  // namespace
