/*
 * Runs the transmit driver against simulated FPGA nodes and checks what reaches the node, what the
 * counters and traces say, and when the driver asks the event loop for write events. A fake shim
 * supplies the frames; the driver pulls them, writes them to the node and holds one back when the
 * node is full. Tests that send frames build the driver, load its options with Reload, queue
 * frames in the shim, start transmission with EnableTx or KickDriver, then call write() or run a
 * loop pass.
 */
#include "drivers/fpga/tx_fpga_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "drivers/fpga/fpga_tx_test_support.h"
#include "foundation/options/group.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_fpga_tx.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {
namespace {

using FpgaTesting::Bench;
using Sim::FrameBytes;
using Testing::FakeTxShim;
using Testing::RecordingWritable;
using Testing::TempSysRoot;
using Testing::TraceCapture;
using Frames = std::vector<FrameBytes>;

// Matches the frames of QueueNumbered, whose bytes all hold the frame's number: the third frame of
// 8 bytes equals Filled(8, 3).
FrameBytes Filled(size_t n, uint8_t value) { return FrameBytes(n, value); }

// Holds the driver and the objects it is wired to. The fixture starts without a driver: a test
// calls Make, or wires up its own as the TDMA node test does. Options put in m_group reach the
// driver only through Reload.
class TxFpgaDriverTest : public ::testing::Test {
  protected:
    ~TxFpgaDriverTest() override {
        // The driver may still hold a refused frame, so it has to go before the count is taken;
        // that frame would otherwise show up as outstanding.
        m_driver.reset();
        // Frames left in the shim are the only ones allowed above the starting count, so a frame
        // that the driver fails to release makes its own test fail.
        EXPECT_EQ(Testing::Outstanding(), m_outstanding_before + m_shim.Queued());
    }

    // A driver of the mode on a node of the module; the node holds limit
    // frames.
    void Make(uint32_t mode, size_t limit = 64) {
        // SCPC mode has a path of its own; the other modes share /dev/fpga-tx. The path must be
        // the one the driver settles on in Reload, or its requests would not reach this node.
        const char* path = mode == TxFPGADriver::kScpc ? "/dev/scpc-tx" : "/dev/fpga-tx";
        // The module takes ownership of the node. m_node is a plain pointer to it, set anew by
        // each Make.
        m_node = static_cast<Sim::FpgaStreamTxNode*>(
            m_bench.module.AddNode(path, std::make_unique<Sim::FpgaStreamTxNode>(limit)));
        m_driver = std::make_unique<TxFPGADriver>(mode, &m_bench.nodes);
        m_driver->SetEventLoop(&m_bench.loop);
        m_driver->SetInterface(&m_shim);
        // The wiring goes both ways: the driver pulls frames from the shim, and the shim needs the
        // driver for KickDriver.
        m_shim.SetDriver(m_driver.get());
        m_group.SetValue("device_name", "tx");
    }
    int32_t Stat(int i) { return m_driver->TxStats().GetInt(i); }
    // True needs both the driver's own event mask and the loop's watch on its descriptor, so a
    // driver that changes one without the other is noticed. False says only that at least one of
    // them is off.
    bool WriteInterest() {
        return (m_driver->Events() & FileDescriptorHandler::kEventWrite) != 0 &&
               m_bench.loop.WatchesWriteForTest(m_driver->Fd());
    }
    // The command expects its own name as the first word, as in argv, so it is put in front and
    // counted in the size. The words come by value, which leaves the caller's list alone.
    std::string Console(std::vector<const char*> words) {
        RecordingWritable out;
        words.insert(words.begin(), "fpga/tx");
        FpgaDriverCommand(m_driver.get(), &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    // Declared first so that the count is taken before any other member is constructed.
    uint32_t m_outstanding_before = Testing::Outstanding();
    Bench m_bench;
    FakeTxShim m_shim;
    // Declared after the bench and the shim, whose addresses it is given, so it is also destroyed
    // before them.
    std::unique_ptr<TxFPGADriver> m_driver;
    Sim::FpgaStreamTxNode* m_node = nullptr;
    Group m_group{"TX"};
    TraceCapture m_trace;
};

// Each division drops its fraction before the next step: 64000 gives 78.72, cut to 78, and
// doubling yields 156, not 157. The large rates check for overflow: 200000000 x 16 is 3200000000,
// past INT32_MAX, and for INT32_MAX the later product 264140488 x 10 passes it as well.
TEST_F(TxFpgaDriverTest, InformationRateGivesTheQueueLimit) {
    struct Case {
        uint32_t mode;
        int32_t rate;
        int32_t limit;
    };
    // oh = ir x 16 / 1000, ota_dr = (ir - oh) / 8, l_max = ota_dr x current /
    // 1000, max_q = increment x l_max; current 10 in SCPC mode, 20 otherwise.
    const Case cases[] = {
        {TxFPGADriver::kScpc, 1000000, 2460},       // 16000 984000 123000 1230
        {TxFPGADriver::kScpc, 64000, 156},          // 1024 62976 7872 78
        {TxFPGADriver::kScpc, 999, 2},              // 15 984 123 1
        {TxFPGADriver::kScpc, 0, 0},                //
        {TxFPGADriver::kScpc, 134217727, 330174},   // the last rate whose x 16 fits 32 bits
        {TxFPGADriver::kScpc, 200000000, 492000},   // 3200000 196800000 24600000 246000
        {TxFPGADriver::kScpc, INT32_MAX, 5282808},  // 34359738 2113123909 264140488 2641404
        {TxFPGADriver::kScpc, -1000000, 0},         // no negative limit
        {TxFPGADriver::kStream, 1000000, 4920},     // 16000 984000 123000 2460
    };
    for (const Case& c : cases) {
        Make(c.mode);
        ASSERT_TRUE(m_driver->Reload(&m_group));
        m_driver->SetTxInfoRate(c.rate);
        EXPECT_EQ(m_driver->GetQueueLimit(), static_cast<uint32_t>(c.limit)) << c.rate;
        EXPECT_EQ(Stat(TxFPGADriver::kMaxQueueDepth), c.limit) << c.rate;
        // The driver goes before the module is reset, so it does not outlive the node it has open.
        // The next case then adds a new node, possibly on the same path.
        m_driver.reset();
        m_bench.module.Reset();
    }
    // The trace collects lines over the whole loop, so lines of earlier cases can still be looked
    // up here. The text must match to the letter.
    EXPECT_TRUE(m_trace.Has(3,
                            "TxFPGADriver::SetTxInfoRate ir[[1000000] oh[16000] ota_r[984000] "
                            "ota_dr[123000] l_max[1230] max_q{2460]\n"));
    EXPECT_TRUE(m_trace.Has(3,
                            "TxFPGADriver::SetTxInfoRate ir[[200000000] oh[3200000] "
                            "ota_r[196800000] ota_dr[24600000] l_max[246000] max_q{492000]\n"));
}

// The limit of 2460 bytes is compared with what the node already holds. A round is skipped only
// above the limit, and otherwise the bytes left decide when it stops. The check comes after each
// frame, so the last one may go over.
TEST_F(TxFpgaDriverTest, ScpcWritesWhileTheNodeHoldsNoMoreThanTheLimit) {
    Make(TxFPGADriver::kScpc);
    ASSERT_TRUE(m_driver->Reload(&m_group));
    m_driver->SetTxInfoRate(1000000);  // limit 2460
    m_shim.QueueNumbered(3, 100);

    // One byte over: the round is skipped, nothing pulled.
    m_node->SetBacklogBytes(2461);
    m_driver->EnableTx();
    m_driver->write();
    EXPECT_EQ(Stat(TxFPGADriver::kNumFullQueue), 1);
    EXPECT_EQ(m_shim.m_pulls, 0);
    // Interest must survive a skipped round, since a later write event is what tries again.
    EXPECT_TRUE(WriteInterest());

    // Exactly at the limit: frames go, each round stopping once its bytes
    // pass what the limit leaves (0 here), so one frame a round.
    m_node->SetBacklogBytes(2460);
    m_driver->write();
    EXPECT_EQ(m_node->Written(), Frames({Filled(100, 1)}));
    EXPECT_EQ(Stat(TxFPGADriver::kNumFullQueue), 1);

    // Room for 2460 - 2100 - 100 = 260 bytes: frames go until 300 > 260.
    m_shim.QueueNumbered(3, 100, 4);
    m_node->SetBacklogBytes(2100);
    m_driver->write();
    EXPECT_EQ(m_node->Written().size(), 4u);
    EXPECT_EQ(Stat(TxFPGADriver::kTxPackets), 4);
    EXPECT_EQ(Stat(TxFPGADriver::kTxBytes), 400);
    EXPECT_EQ(m_shim.Queued(), 2u);
    EXPECT_TRUE(WriteInterest());
}

// A failed depth request reads as a depth of 0, which leaves the whole limit of 2460 bytes to
// write. Had the backlog of 5000 been read, the round would have been skipped.
TEST_F(TxFpgaDriverTest, ScpcQueueDepthFailureCountsAsEmptyAndTheRoundIsTraced) {
    Make(TxFPGADriver::kScpc);
    // Turns on the SCPCWrite trace line expected below. It has to be in the group before Reload.
    m_group.SetValue("frame_pull_usage", "1");
    ASSERT_TRUE(m_driver->Reload(&m_group));
    m_driver->SetTxInfoRate(1000000);
    m_shim.QueueNumbered(1, 40);
    m_node->SetBacklogBytes(5000);  // never read: the request fails
    m_bench.module.FailNext(Sim::FpgaModule::kIoctl, EIO, FPGA_IOCTL_SCPC_QUEUE_DEPTH);
    m_driver->EnableTx();
    // Drops the lines of Reload and SetTxInfoRate, because the comparison below covers the whole
    // captured text.
    m_trace.ClearLines();
    m_driver->write();
    EXPECT_EQ(m_trace.tagged(),
              "[0]FPGA_IOCTL_SCPC_QUEUE_DEPTH error\n"
              "[3]SCPCWrite::qd[0] m_q[2460] b2w[2460]\n");
    EXPECT_EQ(m_node->Written(), Frames({Filled(40, 1)}));
    // The shim has nothing more: write interest goes.
    EXPECT_FALSE(WriteInterest());
}

// With room for two frames in the node, the third is pulled, refused and held while the fourth
// stays in the shim. A full node is not a loss: the dropped counter moves only for the EIO failure
// at the end.
TEST_F(TxFpgaDriverTest, FrameRefusedWithEagainIsWrittenFirstNextTimeAndCounted) {
    Make(TxFPGADriver::kStream, 2);
    ASSERT_TRUE(m_driver->Reload(&m_group));
    m_shim.QueueNumbered(4, 8);
    m_driver->EnableTx();
    m_driver->write();
    EXPECT_EQ(m_node->Written(), Frames({Filled(8, 1), Filled(8, 2)}));
    EXPECT_TRUE(m_driver->HasPendingFrameForTest());
    EXPECT_EQ(m_shim.Queued(), 1u);
    EXPECT_EQ(m_driver->GetQueueDepth(), 3u);  // two in the node, one held
    EXPECT_EQ(Stat(TxFPGADriver::kTxDropped), 0);

    // The FPGA sends one: the held frame goes before any new pull.
    m_node->TakeFrame();
    const int pulls = m_shim.m_pulls;
    m_driver->write();
    EXPECT_EQ(m_node->Written().back(), Filled(8, 3));
    EXPECT_EQ(m_shim.m_pulls, pulls + 1);  // the fourth, met by EAGAIN in turn
    EXPECT_TRUE(m_driver->HasPendingFrameForTest());

    // Any other failure drops the frame.
    m_node->TakeFrame();
    m_bench.module.FailNext(Sim::FpgaModule::kWrite, EIO);
    m_driver->write();
    EXPECT_FALSE(m_driver->HasPendingFrameForTest());
    EXPECT_EQ(Stat(TxFPGADriver::kTxDropped), 1);
    EXPECT_EQ(Stat(TxFPGADriver::kTxPackets), 3);
    // Frame 3 alone is left in the node: 1 and 2 were taken out, 4 was dropped and the driver
    // holds nothing.
    EXPECT_EQ(m_driver->GetQueueDepth(), 1u);
}

// The default write limit of 10 splits 15 frames into passes of 10 and 5. Interest stays after the
// first pass because the shim still has frames, and ends in the second when a pull finds none.
TEST_F(TxFpgaDriverTest, WriteLimitBoundsEachEventAndInterestEndsWhenTheShimIsEmpty) {
    Make(TxFPGADriver::kStream);
    ASSERT_TRUE(m_driver->Reload(&m_group));
    EXPECT_STREQ(m_driver->NodePath(), "/dev/fpga-tx");
    m_shim.QueueNumbered(15, 20);
    // Queuing a frame in the shim does not wake the driver; the kick does.
    EXPECT_FALSE(WriteInterest());
    m_shim.KickDriver();
    EXPECT_TRUE(WriteInterest());
    EXPECT_EQ(m_driver->Events(), 7);

    ASSERT_TRUE(m_bench.loop.RunPass());
    EXPECT_EQ(m_node->Written().size(), 10u);
    EXPECT_TRUE(WriteInterest());
    ASSERT_TRUE(m_bench.loop.RunPass());
    EXPECT_EQ(m_node->Written().size(), 15u);
    EXPECT_EQ(m_node->Written().back(), Filled(20, 15));
    EXPECT_FALSE(WriteInterest());
    // The mask went from 7 to 5, so only the write bit was cleared and the other events are still
    // wanted.
    EXPECT_EQ(m_driver->Events(), 5);
    EXPECT_EQ(Stat(TxFPGADriver::kTxBytes), 300);

    // A limit of 0 writes nothing and leaves interest as it is.
    m_driver->TxParams().SetInt(TxFPGADriver::kWriteLimit, 0);
    m_shim.QueueNumbered(1);
    m_shim.KickDriver();
    m_driver->write();
    EXPECT_EQ(m_node->Written().size(), 15u);
    EXPECT_TRUE(WriteInterest());
}

TEST_F(TxFpgaDriverTest, ScpcNodeIsFixedWhateverTheOptionsSay) {
    Make(TxFPGADriver::kScpc);
    m_group.SetValue("device_mode", "fpga");
    m_group.SetValue("device_name", "tx9");
    ASSERT_TRUE(m_driver->Reload(&m_group));
    EXPECT_STREQ(m_driver->NodePath(), "/dev/scpc-tx");
    EXPECT_STREQ(m_driver->Name().c_str(), "fpga-driver  tx: /dev/scpc-tx");
    // Pins the names, order and defaults of the parameters in both sets. The increment of 2 and
    // the current value of 10 are the factors behind the SCPC queue limits tested above.
    EXPECT_EQ(Console({"params", "show"}),
              "device_path = \"/dev\"\n"
              "device_mode = \"scpc\"\n"
              "device_name = \"tx\"\n"
              "mtu = 1560\n"
              "write_limit = 10\n"
              "pulldown_limit = 20\n"
              "show_back_pressure_info = 0\n"
              "ring_num = 0\n"
              "show_missed_frame = 0\n"
              "show_missed_window = 0\n"
              "cycle_time = 4\n"
              "trace_packets = 0\n"
              "wake_up_time_initial = 20\n"
              "wake_up_time_increment = 2\n"
              "wake_up_time_current = 10\n"
              "num_wake_up_per_frame = 7\n"
              "print_slot_usage = 0\n"
              "frame_pull_usage = 0\n"
              "overrride_missed_window = 0\n");
    // The SCPC node refuses the mismatch discard; nothing looks at that.
    m_driver->EnableMismatchDiscard(true);
    EXPECT_EQ(m_node->MismatchRequests(), 1u);
}

TEST_F(TxFpgaDriverTest, ConsoleRoutesTheTransmitSets) {
    Make(TxFPGADriver::kStream);
    ASSERT_TRUE(m_driver->Reload(&m_group));
    EXPECT_EQ(Console({"params", "set", "write_limit", "3"}), "write_limit = 3\n");
    // Reading the value back through TxParams shows that the console changed the driver's own set
    // and did not merely echo the word.
    EXPECT_EQ(m_driver->TxParams().GetInt(TxFPGADriver::kWriteLimit), 3);
    EXPECT_EQ(Console({"params", "set", "mtu", "1400"}), "mtu = 1400\n");
    EXPECT_EQ(Console({"params", "show", "pulldown_limit"}), "pulldown_limit = 20\n");
    m_shim.QueueNumbered(2, 30);
    m_driver->EnableTx();
    m_driver->write();
    EXPECT_EQ(Console({"stats", "show"}),
              "tx_bytes = 60\n"
              "tx_packets = 2\n"
              "tx_dropped = 0\n"
              "tx_error = 0\n"
              "incomplete_frame = 0\n"
              "num_invalid_frame_seq = 0\n"
              "num_invalid_slot = 0\n"
              "num_invalid_sub_frame = 0\n"
              "num_filled_subframe = 0\n"
              "num_back_pressure = 0\n"
              "num_full_queue = 0\n"
              "num_new_frames = 0\n"
              "num_tx_wakeup = 0\n"
              "max_queue_depth = 0\n"
              "num_pulld = 0\n");
    // A reload puts the transmit parameters back to the group's values.
    ASSERT_TRUE(m_driver->Reload(&m_group));
    // The group never named write_limit, so the reload brings back the default of 10 in place of
    // the 3 set on the console.
    EXPECT_EQ(m_driver->TxParams().GetInt(TxFPGADriver::kWriteLimit), 10);
}

// Wires the driver by hand because Make would add a stream node. The shim is not attached and
// m_node stays null, so neither can be used here.
TEST_F(TxFpgaDriverTest, MismatchDiscardReachesTheTdmaNodeAndItsQueueIsNotCounted) {
    auto* node = static_cast<Sim::FpgaTdmaTxNode*>(
        m_bench.module.AddNode("/dev/fpga-tx", std::make_unique<Sim::FpgaTdmaTxNode>()));
    m_driver = std::make_unique<TxFPGADriver>(TxFPGADriver::kTdma, &m_bench.nodes);
    m_driver->SetEventLoop(&m_bench.loop);
    m_group.SetValue("device_name", "tx");
    ASSERT_TRUE(m_driver->Reload(&m_group));
    m_driver->EnableMismatchDiscard(false);
    m_driver->SetMismatchDiscard(false);
    m_driver->EnableMismatchDiscard(true);
    EXPECT_EQ(node->MismatchValues(), (std::vector<uint32_t>{1, 0, 1}));
    node->SetQueuedFrames(9);
    // Nine frames wait in the node, yet the depth is 0: in TDMA mode the node's queue is left out,
    // whereas the stream test above counts it.
    EXPECT_EQ(m_driver->GetQueueDepth(), 0u);
}

// The counters are read from files under a temporary root, so no Reload is needed before printing.
TEST_F(TxFpgaDriverTest, StatisticsComeFromTheBoardCounters) {
    TempSysRoot root;
    std::string error;
    ASSERT_TRUE(Sim::CreateRoot(root.Dir(), 104, 1234, &error)) << error;
    // Above INT32_MAX, so a signed 32-bit read would show. The trailing newline, absent from the
    // other files, must not matter.
    Testing::Put(root.Dir() + "/proc/fpga/pci/tx/bd-cnt", "4000000000\n");
    Testing::Put(root.Dir() + "/proc/fpga/pci/tx/bd-err-cnt", "3");
    Testing::Put(root.Dir() + "/proc/fpga/pci/tx/hdlc-err", "12");
    Testing::Put(root.Dir() + "/proc/fpga/pci/btp/missed-cnt", "5");
    Testing::Put(root.Dir() + "/proc/fpga/pci/btp/fifo-full-err", "77");
    // A counter whose file is gone prints as 0 and does not stop the report.
    std::filesystem::remove(root.Dir() + "/proc/fpga/pci/tx/frame-sync-cnt");
    Make(TxFPGADriver::kTdma);

    RecordingWritable out;
    m_driver->PrintStatistics(&out, false);
    EXPECT_EQ(out.Take(),
              "TX STATS\n"
              "\tBD Count:\t\t  4000000000\n"
              "\tBD Error Count:\t\t           3\n"
              "\tHDLC Error Count:\t          12\n"
              "\tFrame Sync Count:\t           0\n");
    // With the flag set, the BTP section takes the place of the frame sync line, and the other TX
    // lines stay the same.
    m_driver->PrintStatistics(&out, true);
    EXPECT_EQ(out.Take(),
              "TX STATS\n"
              "\tBD Count:\t\t  4000000000\n"
              "\tBD Error Count:\t\t           3\n"
              "BTP STATS\n"
              "\tBTP Missed Count:\t           5\n"
              "\tBTP Buf Valid Error:\t           0\n"
              "\tBTP Page Switch Error:\t           0\n"
              "\tBTP FIFO Full Error:\t          77\n");

    // The console operation: the flag chooses, whatever the words say.
    const char* const words[] = {"dma/stats", "btp"};
    m_driver->StatisticsCommand(&out, 2, words, false);
    EXPECT_EQ(out.Take().find("BTP STATS"), std::string::npos);
    m_driver->StatisticsCommand(&out, 2, words, true);
    EXPECT_NE(out.Take().find("BTP STATS\n\tBTP Missed Count:\t           5\n"), std::string::npos);
}

}  // namespace
}  // namespace Morvane
