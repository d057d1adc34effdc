/*
 * Runs the receive driver against a simulated FPGA module whose node holds a small descriptor
 * ring. Most tests load the options with Reload, inject frames into the node, then run one receive
 * pass through OnReadable or the event loop. The shim standing in for the stack keeps what came
 * up, so each test can compare records, counters and descriptor words with what it injected. Read
 * mode, failed opens, the statistics screen and the console commands are covered on the same
 * fixture. Reload has to come before the frames, since it opens the node and maps the ring.
 */
#include "drivers/fpga/rx_fpga_driver.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "foundation/core/byte_order.h"
#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga_rx.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {
namespace {

using FpgaTesting::Bench;
using FpgaTesting::Bytes;
using FpgaTesting::Frame;
using FpgaTesting::Record;
using FpgaTesting::TestShim;
using Testing::RecordingWritable;
using Testing::TempSysRoot;
using Testing::TraceCapture;
using Records = std::vector<std::vector<uint8_t>>;

// Every test gets its own module, node and driver, so counters and ring indices start from zero.
// Reload is left to the test, which may change m_group first.
class RxFpgaDriverTest : public ::testing::Test {
  protected:
    RxFpgaDriverTest() : m_driver(&m_bench.nodes) {}

    void SetUp() override {
        // Buffers of 256 bytes and four descriptors: small enough that a few frames wrap the ring,
        // and that an overlong length shows at once.
        m_node = static_cast<Sim::FpgaRxNode*>(
            m_bench.module.AddNode("/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>(256, 4)));
        m_driver.SetEventLoop(&m_bench.loop);
        m_driver.SetInterface(&m_shim);
        m_shim.SetDriver(&m_driver);
        m_group.SetValue("device_name", "rx1");
    }

    // A fatal assertion in a helper ends only the helper, so a refused frame marks the test failed
    // but the caller still runs on.
    void Inject(const std::vector<uint8_t>& frame) {
        ASSERT_TRUE(m_node->InjectFrame(frame.data(), frame.size()));
    }
    // GetStats is not const, hence the cast; only a counter is read through it.
    int32_t Stat(int i) const { return const_cast<RxFPGADriver&>(m_driver).GetStats()->GetInt(i); }
    // Status and length words of descriptor i, as they stand in memory.
    std::vector<uint8_t> Head(uint32_t i) const {
        const uint8_t* d = m_node->Descriptor(i);
        return std::vector<uint8_t>(d, d + 8);
    }

    // Declared ahead of the driver because the driver's constructor takes the address of its
    // nodes. Members are destroyed in reverse, so the bench also outlives the driver.
    Bench m_bench;
    TestShim m_shim;
    RxFPGADriver m_driver;
    Sim::FpgaRxNode* m_node = nullptr;
    Group m_group{"RX1"};
    TraceCapture m_trace;
};

// Three frames in a ring of four, so the pass ends at a descriptor that is not ready, and not at
// the read limit.
TEST_F(RxFpgaDriverTest, RingFramesGoUpBehindTheirLengthAndEachDescriptorIsHandedBack) {
    ASSERT_TRUE(m_driver.Reload(&m_group));
    ASSERT_TRUE(m_driver.RingMapped());
    EXPECT_STREQ(m_driver.Name().c_str(), "fpga-driver  rx1: /dev/fpga-rx1");
    // A marker value: a pass that ends on an unready descriptor must leave this counter alone, so
    // 7 has to survive.
    m_driver.GetStats()->SetInt(RxFPGADriver::kDebugReadCnt, 7);
    const auto a = Frame(60), b = Frame(100, 7), c = Frame(1, 9);
    Inject(a);
    Inject(b);
    Inject(c);

    m_driver.OnReadable();
    EXPECT_EQ(m_shim.m_received, (Records{Record(a), Record(b), Record(c)}));
    EXPECT_EQ(m_shim.m_received[2], Bytes({0, 0, 0, 1, 9}));
    EXPECT_EQ(Stat(RxFPGADriver::kRxPackets), 3);
    // Bytes include the 4-byte length word of each record: 60 + 4, 100 + 4 and 1 + 4.
    EXPECT_EQ(m_driver.GetStats()->GetUInt(RxFPGADriver::kRxBytes), 64u + 104u + 5u);
    // Ended by the fourth descriptor, which is the FPGA's.
    EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), 7);
    // A ready descriptor has bits 0x05 set. Handing it back clears those and sets 0x09, and the
    // length word becomes the buffer size, 0x0100 = 256.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Head(i), Bytes({0, 0, 0, 0x09, 0, 0, 1, 0}));
    // The last descriptor also carries bit 0x02, which stays set through every hand-back: 0x09 |
    // 0x02 = 0x0b.
    EXPECT_EQ(Head(3), Bytes({0, 0, 0, 0x0b, 0, 0, 1, 0}));
    EXPECT_EQ(m_driver.Ring().ReadIndex(), 3u);

    // Room for the length word and the mtu; the frame on a 16-byte boundary.
    EXPECT_EQ(m_shim.m_last_size, 1564u);
    // With alignment 16 and reserve 12 the record starts 12 bytes past a boundary. Its length word
    // fills bytes 12 to 15, so the frame itself starts at 16.
    EXPECT_EQ(m_shim.m_last_align, 16u);
    EXPECT_EQ(m_shim.m_last_reserve, 12u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m_shim.m_received_data[0] + 4) % 16, 0u);
    EXPECT_EQ(m_shim.Outstanding(), 0u);
}

// The cases build on each other: a refused setting is checked against the values the case before
// it left, so their order matters. Both refused ones must still show 32 and 0.
TEST_F(RxFpgaDriverTest, TheBufferOffsetPlacesEveryBufferItAsks) {
    ASSERT_TRUE(m_driver.Reload(&m_group));
    struct Case {
        uint32_t alignment;
        uint32_t reserve;
        bool taken;
        uint32_t expect_alignment;  // what the shim is asked for afterwards
        uint32_t expect_reserve;
    };
    // The stack's layouts of the first, second and BTP receivers, then the
    // settings a buffer could not honour, which change nothing.
    const Case cases[] = {
        {16, 6, true, 16, 6}, {16, 8, true, 16, 8},     {32, 0, true, 32, 0},
        {0, 6, false, 32, 0}, {16, 1756, false, 32, 0}, {16, 12, true, 16, 12},
        {1, 0, true, 1, 0},   {16, 6, true, 16, 6},
    };
    // Eight frames pass through four descriptors, so the later settings are also tried on
    // descriptors already handed back once.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignment << "," << c.reserve);
        EXPECT_EQ(m_driver.SetRxOffset(c.alignment, c.reserve), c.taken);
        EXPECT_EQ(m_driver.GetRxAlignment(), c.expect_alignment);
        EXPECT_EQ(m_driver.GetRxReserve(), c.expect_reserve);
        // Only the addresses are cleared. The records pile up over the cases, which is why the
        // newest is read with back().
        m_shim.m_received_data.clear();
        const auto frame = Frame(40, 3);
        Inject(frame);
        m_driver.OnReadable();
        ASSERT_EQ(m_shim.m_received_data.size(), 1u);
        EXPECT_EQ(m_shim.m_received.back(), Record(frame));
        EXPECT_EQ(m_shim.m_last_align, c.expect_alignment);
        EXPECT_EQ(m_shim.m_last_reserve, c.expect_reserve);
        const uintptr_t data = reinterpret_cast<uintptr_t>(m_shim.m_received_data[0]);
        // Taking the reserve off the record's address must give a multiple of the alignment. With
        // 16 and 6 the record sits at 6 modulo 16, and its frame 4 bytes later at 10.
        EXPECT_EQ((data - c.expect_reserve) % c.expect_alignment, 0u);
    }
    EXPECT_EQ(m_shim.Outstanding(), 0u);
}

// Three rounds of three frames make nine on four descriptors, so the rounds start at indices 0, 3
// and 2 and the wrap falls inside a batch.
TEST_F(RxFpgaDriverTest, RingWrapsAndTheFpgaFindsEveryDescriptorHandedBack) {
    ASSERT_TRUE(m_driver.Reload(&m_group));
    Records expected;
    for (uint8_t round = 0; round < 3; ++round) {
        for (uint8_t i = 0; i < 3; ++i) {
            const auto frame = Frame(10 + i, static_cast<uint8_t>(round * 16 + i));
            Inject(frame);
            expected.push_back(Record(frame));
        }
        m_driver.OnReadable();
    }
    EXPECT_EQ(m_shim.m_received, expected);
    EXPECT_EQ(m_driver.Ring().ReadIndex(), 9u % 4);
    // The first four frames land on descriptors never used before. The other five each land on one
    // the driver gave back, and those are the ones counted: 9 - 4 = 5.
    EXPECT_EQ(m_node->GoodHandBacks(), 5u);
    EXPECT_EQ(m_node->BadHandBacks(), 0u);
    EXPECT_TRUE(m_node->AllHandedBack());
}

// The three frames stay in the ring over the second Reload, so the new limit is tried on frames
// injected under the old one.
TEST_F(RxFpgaDriverTest, ReadLimitBoundsABatch) {
    m_group.SetValue("read_limit", "0");
    ASSERT_TRUE(m_driver.Reload(&m_group));
    m_driver.GetStats()->SetInt(RxFPGADriver::kDebugReadCnt, 7);
    Inject(Frame(5));
    Inject(Frame(6));
    Inject(Frame(7));
    m_driver.OnReadable();
    EXPECT_TRUE(m_shim.m_received.empty());
    // A limit of zero ends the pass before any descriptor is looked at. The pass then counts as
    // ended by its limit, so the marker 7 is overwritten with 0.
    EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), 0);

    m_group.SetValue("read_limit", "2");
    ASSERT_TRUE(m_driver.Reload(&m_group));
    m_driver.OnReadable();
    EXPECT_EQ(m_shim.m_received.size(), 2u);
    // The limit ended this pass, so the number of frames taken is recorded.
    EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), 2);
    m_driver.OnReadable();
    EXPECT_EQ(m_shim.m_received, (Records{Record(Frame(5)), Record(Frame(6)), Record(Frame(7))}));
    // The third frame was taken alone and the pass ended on an unready descriptor, so the counter
    // still holds the 2 of the pass before.
    EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), 2);
}

// Each case injects a good frame, then overwrites the descriptor's offset and length words before
// the driver looks. Four cases use the four descriptors once each, so no changed offset reaches a
// later case.
TEST_F(RxFpgaDriverTest, DescriptorWordsAreCheckedBeforeUse) {
    ASSERT_TRUE(m_driver.Reload(&m_group));
    const uint32_t area = 4 * 256;
    struct Case {
        const char* what;
        uint32_t offset;
        uint32_t length;
        int32_t dropped;
        uint32_t handed_length;  // frame bytes handed up when not dropped
    };
    // The first offset catches a check that adds in 32 bits: 0xfffffff0 + 256 wraps to 240, which
    // would seem to lie inside the 1024-byte area. The second, 1024 - 255 = 769, leaves 255 bytes,
    // one short of a buffer.
    const Case cases[] = {
        {"offset past the area", 0xfffffff0u, 10, 1, 0},
        {"last buffer sticking out", area - 255, 10, 1, 0},
        // The mtu (1560) would let it pass the 256-byte buffer.
        {"length past the buffer", 0, 0xffff, 0, 256},
        {"length inside the last buffer", area - 256, 200, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_shim.m_received.clear();
        // The drop counter runs on over the cases, so only its growth in this one is compared.
        const int32_t dropped = Stat(RxFPGADriver::kRxDropped);
        // Read before Inject, which moves the FPGA's index on to the next descriptor.
        const uint32_t index = m_node->FpgaIndex();
        Inject(Frame(10));
        uint8_t* d = m_node->Descriptor(index);
        StoreBe32(d + 8, c.offset);
        StoreBe32(d + 4, c.length);
        m_driver.OnReadable();
        EXPECT_EQ(Stat(RxFPGADriver::kRxDropped) - dropped, c.dropped);
        if (c.dropped == 0) {
            ASSERT_EQ(m_shim.m_received.size(), 1u);
            EXPECT_EQ(LoadBe32(m_shim.m_received[0].data()), c.handed_length);
            EXPECT_EQ(m_shim.m_received[0].size(), c.handed_length + 4);
        } else {
            EXPECT_TRUE(m_shim.m_received.empty());
        }
        // Handed back either way, with the buffer size.
        EXPECT_EQ(LoadBe32(d), 0x09u | (index == 3 ? 2u : 0u));
        // The length sits in the low 16 bits, so the upper half of the word is masked off.
        EXPECT_EQ(LoadBe32(d + 4) & 0xffff, 256u);
        EXPECT_EQ(m_shim.Outstanding(), 0u);
    }
}

// A refused buffer is neither a drop nor a hand-back. The descriptor keeps its ready bits and its
// length, so the next pass finds the same frame at the same index.
TEST_F(RxFpgaDriverTest, NoBufferLeavesTheFrameInTheRing) {
    ASSERT_TRUE(m_driver.Reload(&m_group));
    Inject(Frame(20));
    m_shim.RefuseNext(1);
    m_driver.OnReadable();
    EXPECT_TRUE(m_shim.m_received.empty());
    // Still 0x05 with length 20, just as the injection left it.
    EXPECT_EQ(Head(0), Bytes({0, 0, 0, 0x05, 0, 0, 0, 20}));
    m_driver.OnReadable();
    EXPECT_EQ(m_shim.m_received, Records{Record(Frame(20))});
}

// The device name alone selects read mode here, even with use_mmap set to 1.
TEST_F(RxFpgaDriverTest, SofNodeIsReadWhateverUseMmapSays) {
    auto* sof = static_cast<Sim::FpgaRxNode*>(
        m_bench.module.AddNode("/dev/fpga-SoF", std::make_unique<Sim::FpgaRxNode>()));
    m_group.SetValue("device_name", "SoF");
    m_group.SetValue("use_mmap", "1");
    ASSERT_TRUE(m_driver.Reload(&m_group));
    EXPECT_FALSE(m_driver.RingMapped());
    // No ioctl at all, so the driver never even asked for the ring's layout.
    EXPECT_EQ(m_bench.module.Calls(Sim::FpgaModule::kIoctl), 0u);
    const auto a = Frame(10), b = Frame(3, 50);
    sof->InjectFrame(a.data(), a.size());
    sof->InjectFrame(b.data(), b.size());
    m_driver.OnReadable();
    // One read took both records into one buffer.
    std::vector<uint8_t> both = Record(a);
    const auto second = Record(b);
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(m_shim.m_received, Records{both});
    // Packets are counted per read and not per frame: two records in one buffer make one packet of
    // (10 + 4) + (3 + 4) = 21 bytes.
    EXPECT_EQ(Stat(RxFPGADriver::kRxPackets), 1);
    EXPECT_EQ(m_driver.GetStats()->GetUInt(RxFPGADriver::kRxBytes), 21u);
    // Just the mtu, without the 4 extra bytes of ring mode: in read mode the node's data already
    // holds the length words.
    EXPECT_EQ(m_shim.m_last_size, 1560u);
}

// Each record is 1004 bytes, so two do not fit in one read of 1560 and every read brings exactly
// one frame.
TEST_F(RxFpgaDriverTest, ReadModeOverItsLimitAndItsErrors) {
    m_group.SetValue("use_mmap", "0");
    ASSERT_TRUE(m_driver.Reload(&m_group));
    // 1000-byte frames: one record a read.
    for (uint8_t i = 0; i < 12; ++i) Inject(Frame(1000, i));
    // The default read limit of 10 ends the first pass and leaves 2 of the 12 records queued.
    m_driver.OnReadable();
    EXPECT_EQ(m_shim.m_received.size(), 10u);
    EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), 10);
    EXPECT_EQ(m_node->QueuedRecords(), 2u);

    // The rest, then EAGAIN, which is no drop.
    m_driver.OnReadable();
    EXPECT_EQ(m_shim.m_received.size(), 12u);
    EXPECT_EQ(m_shim.m_received[11], Record(Frame(1000, 11)));
    // Unlike ring mode, a read pass that ends because the node is empty still records how many
    // reads it made.
    EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), 2);
    EXPECT_EQ(Stat(RxFPGADriver::kRxDropped), 0);

    Inject(Frame(10));
    // An error other than EAGAIN counts as one drop, and the buffer already obtained for the read
    // must be released.
    m_bench.module.FailNext(Sim::FpgaModule::kRead, EIO);
    m_driver.OnReadable();
    EXPECT_EQ(Stat(RxFPGADriver::kRxDropped), 1);
    EXPECT_EQ(Stat(RxFPGADriver::kDebugReadCnt), 0);
    EXPECT_EQ(m_shim.Outstanding(), 0u);
}

// Each step of mapping the ring is made to fail in turn. Whichever it is, Reload returns false,
// the node is closed and nothing stays mapped.
TEST_F(RxFpgaDriverTest, RingFailuresCloseTheNodeWithTheirTexts) {
    struct Case {
        Sim::FpgaModule::Call call;
        unsigned long request;
        int error;
        std::string text;
    };
    // Listed in the order in which Reload takes the steps. The request number tells the two ioctls
    // apart; mmap has none, so it is 0.
    const Case cases[] = {
        {Sim::FpgaModule::kIoctl, FPGA_IOCTL_RING_INFO, EIO, "[0]Error acquiring ring info rx1 \n"},
        {Sim::FpgaModule::kIoctl, FPGA_IOCTL_MAP_RING, EIO, "[0]Error Mmapping ring \n"},
        {Sim::FpgaModule::kMmap, 0, ENOMEM,
         std::string("[0]MMAP Error: ") + strerror(ENOMEM) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_trace.Clear();
        m_bench.module.FailNext(c.call, c.error, c.request);
        EXPECT_FALSE(m_driver.Reload(&m_group));
        EXPECT_EQ(m_trace.tagged(), c.text);
        EXPECT_FALSE(m_driver.IsOpen());
        EXPECT_FALSE(m_driver.Ring().DescriptorsMapped());
        EXPECT_FALSE(m_node->IsOpen());
        // The driver must not stay registered with the loop for a descriptor it has closed.
        EXPECT_EQ(m_bench.loop.NormalCountForTest(), 0u);
    }
    // The same driver object opens normally once nothing fails, so an earlier failure leaves no
    // state that blocks it.
    ASSERT_TRUE(m_driver.Reload(&m_group));
    EXPECT_TRUE(m_driver.RingMapped());
}

// The second node has another geometry, two buffers of 512 bytes, so any layout kept from the
// first would show.
TEST_F(RxFpgaDriverTest, ReopenMapsTheNewNodesRing) {
    auto* other = static_cast<Sim::FpgaRxNode*>(
        m_bench.module.AddNode("/dev/fpga-rx2", std::make_unique<Sim::FpgaRxNode>(512, 2)));
    ASSERT_TRUE(m_driver.Reload(&m_group));
    Group second("RX1");
    second.SetValue("device_name", "rx2");
    ASSERT_TRUE(m_driver.Reload(&second));
    EXPECT_FALSE(m_node->IsOpen());
    EXPECT_EQ(m_driver.Ring().BufferSize(), 512u);
    // At 300 bytes the frame is longer than the first node's 256-byte buffers. Arriving whole, it
    // proves the new buffer size is in use.
    const auto frame = Frame(300);
    ASSERT_TRUE(other->InjectFrame(frame.data(), frame.size()));
    m_driver.OnReadable();
    EXPECT_EQ(m_shim.m_received, Records{Record(frame)});
}

// The pass is started by the loop and not by a direct call, which shows that Reload registered the
// node for reading.
TEST_F(RxFpgaDriverTest, TheLoopSeesTheNodeReadable) {
    ASSERT_TRUE(m_driver.Reload(&m_group));
    Inject(Frame(33));
    ASSERT_TRUE(m_bench.loop.RunPass());
    EXPECT_EQ(m_shim.m_received, Records{Record(Frame(33))});
}

// What select sees of the node: the frames are taken from the mapped ring
// with no call to it, so once the ring is drained the node must stop being
// readable, or the loop would wake for it at every pass with nothing to do.
TEST_F(RxFpgaDriverTest, TheNodeRestsOnceItsRingIsDrained) {
    // A timeout of zero makes poll sample the state at once instead of waiting for a frame.
    auto readable = [&] {
        pollfd p{m_node->ProgramFd(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    // With a limit of 2 the third frame stays behind after the first pass, so the node has to
    // remain readable for a second one.
    m_group.SetValue("read_limit", "2");
    ASSERT_TRUE(m_driver.Reload(&m_group));
    ASSERT_TRUE(m_driver.RingMapped());
    EXPECT_FALSE(readable());
    Inject(Frame(5));
    Inject(Frame(6));
    Inject(Frame(7));
    ASSERT_TRUE(readable());
    ASSERT_TRUE(m_bench.loop.RunPass());
    EXPECT_EQ(m_shim.m_received.size(), 2u);
    EXPECT_TRUE(readable()) << "a frame is left past the read limit";
    ASSERT_TRUE(m_bench.loop.RunPass());
    EXPECT_EQ(m_shim.m_received.size(), 3u);
    EXPECT_FALSE(readable());

    // Having gone quiet, the node must become readable again for the next frame, or the driver
    // would never be woken.
    Inject(Frame(8));
    EXPECT_TRUE(readable());
    ASSERT_TRUE(m_bench.loop.RunPass());
    EXPECT_EQ(m_shim.m_received.back(), Record(Frame(8)));
    EXPECT_FALSE(readable());
}

// Every counter file gets a different number, so a value shown in the wrong column or row changes
// the text.
TEST_F(RxFpgaDriverTest, PrintStatisticsReadsBothReceiversCounters) {
    TempSysRoot root;
    ASSERT_FALSE(root.Dir().empty());
    // Numbers run on through the folders: rx1 gets 1 to 8 and btp-rx1 9 to 16. rx2 gets 17 to 23,
    // because its skipped file uses up no number, and btp-rx2 starts at 24.
    int value = 1;
    for (const char* folder : {"rx1", "btp-rx1", "rx2", "btp-rx2"}) {
        const std::string dir = root.Dir() + "/proc/fpga/pci/" + folder;
        std::filesystem::create_directories(dir);
        for (const char* field :
             {"received-cnt", "overrun-cnt", "mcast-received-cnt", "mcast-overrun-cnt",
              "dma-pkt-err-cnt", "dma-write-err-cnt", "fifo-write-err-cnt", "fifo-read-err-cnt"}) {
            // An unreadable counter reads 0.
            if (std::string(folder) == "rx2" && std::string(field) == "fifo-read-err-cnt") continue;
            std::ofstream(dir + "/" + field) << value++;
        }
    }
    RecordingWritable out;
    m_driver.PrintStatistics(&out);
    EXPECT_EQ(out.m_text,
              "RX STATS\n"
              "\t\t\t\t             RX1\t\t\t             RX2\n"
              "\t\t\t\t-----------------------------\t\t-----------------------------\n"
              "\t\t\t       Stats         BTP     McastFP\t       Stats         BTP     McastFP\n"
              "BD Count\t\t           1           9           3\t          17          24"
              "          19\n"
              "BD Overrun Count\t           2          10           4\t          18          25"
              "          20\n"
              "Pkt Err Count\t\t           5\t\t                          21\n"
              "FIFO Write Err\t\t           7\t\t                          23\n"
              "FIFO Read Err\t\t           8\t\t                           0\n");
}

// The driver holds two parameter sets, the base one shared by FPGA drivers and its own. A full
// listing prints both, base first, and a set command must reach whichever holds the name.
TEST_F(RxFpgaDriverTest, ConsoleRoutesParamsAndStats) {
    ASSERT_TRUE(m_driver.Reload(&m_group));
    struct Case {
        std::vector<const char*> words;
        const char* screen;
    };
    const std::string base =
        "device_path = \"/dev\"\ndevice_mode = \"fpga\"\ndevice_name = \"rx1\"\nmtu = 1560\n";
    const std::string own = "read_limit = 10\nuse_mmap = 1\n";
    // A named variable and not a temporary, because the cases keep the pointer from its c_str().
    const std::string both = base + own;
    const Case cases[] = {
        {{"fpga/rx1"}, "Usage: stats|params\r\n"},
        {{"fpga/rx1", "mtu"}, "Usage: stats|params\r\n"},
        {{"fpga/rx1", "params"}, both.c_str()},
        {{"fpga/rx1", "params", "show"}, both.c_str()},
        {{"fpga/rx1", "params", "show", "mtu"}, "show: value \"mtu\" not found in map\n"},
        {{"fpga/rx1", "params", "show", "use_mmap"}, "use_mmap = 1\n"},
        {{"fpga/rx1", "params", "set", "mtu", "1500"}, "mtu = 1500\n"},
        {{"fpga/rx1", "params", "set", "read_limit", "5"}, "read_limit = 5\n"},
        {{"fpga/rx1", "stats"},
         "rx_bytes = 0\nrx_packets = 0\nrx_dropped = 0\nDebug_Read_Cnt = 0\n"},
        {{"fpga/rx1", "stats", "show", "rx_dropped"}, "rx_dropped = 0\n"},
    };
    // The cases share one driver, so the set commands come after the listings that expect the
    // loaded values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "(none)");
        RecordingWritable out;
        FpgaDriverCommand(&m_driver, &out, static_cast<int>(c.words.size()), c.words.data());
        EXPECT_EQ(out.m_text, c.screen);
    }
    // Each value has landed in the set that owns it: mtu in the base set, read_limit in the
    // receiver's own.
    EXPECT_EQ(m_driver.BaseParams().GetInt(FPGADriver::kMtu), 1500);
    EXPECT_EQ(m_driver.GetParams()->GetInt(RxFPGADriver::kReadLimit), 5);

    // Reset goes to both sets: the base set back to its defaults, "nx" too.
    RecordingWritable out;
    const char* reset[] = {"fpga/rx1", "params", "reset"};
    FpgaDriverCommand(&m_driver, &out, 3, reset);
    EXPECT_EQ(
        out.m_text,
        "device_path = \"/dev\"\ndevice_mode = \"fpga\"\ndevice_name = \"nx\"\nmtu = 1560\n" + own);

    out.Clear();
    // A null driver is answered with a message before any of the words are acted on.
    FpgaDriverCommand(nullptr, &out, 2, reset);
    EXPECT_EQ(out.m_text, "Invalid FPGA control object\n");
}

}  // namespace
}  // namespace Morvane
