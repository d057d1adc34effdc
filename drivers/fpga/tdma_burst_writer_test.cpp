#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "drivers/fpga/fpga_tx_test_support.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/options/group.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga_tx.h"

namespace Morvane {
namespace {

using FpgaTesting::Bench;
using Sim::FpgaTdmaTxNode;
using Sim::FrameBytes;
using Testing::FakeTxShim;
using Testing::TraceCapture;
using Slots = std::vector<uint32_t>;

Slots Range(uint32_t first, uint32_t last) {
    Slots slots;
    for (uint32_t i = first; i <= last; ++i) slots.push_back(i);
    return slots;
}

class TdmaBurstWriterTest : public ::testing::Test {
  protected:
    TdmaBurstWriterTest() {
        m_node = static_cast<FpgaTdmaTxNode*>(
            m_bench.module.AddNode("/dev/fpga-tx", std::make_unique<FpgaTdmaTxNode>(4096)));
        m_group.SetValue("device_name", "tx");
        NewDriver();
    }
    // A driver as the stack manager wires it, the earlier one gone.
    void NewDriver() {
        m_driver.reset();
        m_driver = std::make_unique<TxFPGADriver>(TxFPGADriver::kTdma, &m_bench.nodes);
        m_driver->SetEventLoop(&m_bench.loop);
        m_driver->SetInterface(&m_shim);
        m_shim.SetDriver(m_driver.get());
        m_driver->SetTimePlanCallback(MakeCallback(this, &TdmaBurstWriterTest::FillPlan));
    }
    ~TdmaBurstWriterTest() override {
        m_driver.reset();
        EXPECT_EQ(Testing::Outstanding(), m_outstanding_before + m_shim.Queued());
    }

    // What the OOB layer hands over for every frame: total slots, the
    // assigned ones; each entry names its own slot in the bits that travel
    // in the pull request (byte 1 bits 0-4 the high part, byte 2 bits 0-5
    // the low part), with the bits around them set to show they are masked.
    void SetPlan(uint16_t total, const Slots& assigned) {
        m_template.Clear();
        m_template.SetTotalSlots(total);
        m_template.SetAssignedSlots(static_cast<uint16_t>(assigned.size()));
        const std::set<uint32_t> mine(assigned.begin(), assigned.end());
        for (uint32_t i = 0; i < std::min<uint32_t>(total, OOB::timeplan_if::kMaxSlots); ++i) {
            uint8_t* entry = m_template.Entry(i);
            entry[0] = 0xff;
            entry[1] = static_cast<uint8_t>(0x60 | (i >> 6)) | (mine.count(i) ? 0x80 : 0);
            entry[2] = static_cast<uint8_t>(0xc0 | (i & 0x3f));
            entry[3] = 0xff;
        }
    }
    void FillPlan(OOB::timeplan_if* plan) {
        m_asked.push_back(plan->Sequence());
        // The layer fills what it owns; sequence and flag stay as asked.
        const uint8_t asked[3] = {plan->m_bytes[6], plan->m_bytes[7], plan->m_bytes[8]};
        *plan = m_template;
        std::memcpy(plan->m_bytes + 6, asked, 3);
        if (!m_valid) plan->SetValid(false);
    }
    // One writable event of a new window, the node holding `queued` frames;
    // the slots pulled in it.
    Slots Window(uint16_t sequence, uint16_t window, uint32_t queued = 0) {
        m_node->StepWindow(sequence, window);
        m_node->SetQueuedFrames(queued);
        const size_t before = m_shim.m_requests.size();
        m_driver->write();
        Slots slots;
        for (size_t i = before; i < m_shim.m_requests.size(); ++i) {
            const auto& request = m_shim.m_requests[i];
            slots.push_back(uint32_t{request[6]} << 6 | request[4]);
        }
        return slots;
    }
    int32_t Stat(int i) { return m_driver->TxStats().GetInt(i); }
    int32_t Param(int i) { return m_driver->TxParams().GetInt(i); }
    uint32_t HeaderWord(size_t burst, size_t word) {
        return LoadBe32(m_node->Bursts().at(burst).m_header.data() + 4 * word);
    }

    uint32_t m_outstanding_before = Testing::Outstanding();
    Bench m_bench;
    FakeTxShim m_shim;
    std::unique_ptr<TxFPGADriver> m_driver;
    FpgaTdmaTxNode* m_node = nullptr;
    Group m_group{"TX"};
    OOB::timeplan_if m_template;
    bool m_valid = true;
    std::vector<uint16_t> m_asked;
    TraceCapture m_trace;
};

TEST_F(TdmaBurstWriterTest, WindowsServeTheirShareOfTheFrameAndTheLastOnesTakeTheRest) {
    ASSERT_TRUE(m_driver->Reload(&m_group));
    SetPlan(200, Range(0, 149));
    m_shim.QueueNumbered(200, 24);

    EXPECT_EQ(Window(1, 0), Range(0, 28));
    EXPECT_EQ(Param(TxFPGADriver::kPulldownLimit), 29);
    EXPECT_EQ(Param(TxFPGADriver::kNumWakeUpPerFrame), 7);
    EXPECT_TRUE(m_trace.Has(3, "Config change@seq[1] w[0] avail[150]\n"));
    EXPECT_EQ(Window(1, 1), Range(29, 57));
    EXPECT_EQ(Window(1, 2), Range(58, 86));
    EXPECT_EQ(Window(1, 3), Range(87, 115));
    EXPECT_EQ(Window(1, 4), Range(116, 144));
    // Slots 145 to 199 looked at; only 145 to 149 are this remote's.
    EXPECT_EQ(Window(1, 5), Range(145, 149));
    // Every assigned slot is served: the frame is filled.
    EXPECT_EQ(Window(1, 6), Slots());
    EXPECT_EQ(m_node->Bursts().size(), 6u);
    EXPECT_EQ(Stat(TxFPGADriver::kNumFilledSubframe), 1);
    EXPECT_EQ(Stat(TxFPGADriver::kNumTxWakeup), 7);
    EXPECT_EQ(Stat(TxFPGADriver::kNumPulld), 150);
    EXPECT_EQ(Stat(TxFPGADriver::kTxPackets), 150);
    EXPECT_EQ(Stat(TxFPGADriver::kTxBytes), 150 * 24);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(HeaderWord(i, 3), 29u);
    EXPECT_EQ(HeaderWord(5, 3), 5u);
    EXPECT_EQ(HeaderWord(5, 2), 0u);

    // The next frame: asked for, split as before, the vector re-announced
    // whenever the window's slot count changes it.
    EXPECT_EQ(Window(2, 0), Range(0, 28));
    EXPECT_EQ(m_asked, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(m_node->Announcements(), (std::vector<uint32_t>{30, 56, 30}));
    EXPECT_EQ(m_driver->VectorLengthForTest(), 30u);
    EXPECT_EQ(Stat(TxFPGADriver::kNumNewFrames), 2);
    EXPECT_EQ(Stat(TxFPGADriver::kIncompleteFrame), 0);
    EXPECT_EQ(m_node->WindowPeriod(), 20u);
    EXPECT_EQ(m_node->PeriodRequests(), 1u);
}

TEST_F(TdmaBurstWriterTest, BurstHeaderCarrierWordsAndPullRequestsByteByByte) {
    m_group.SetValue("wake_up_time_initial", "125");
    m_group.SetValue("num_wake_up_per_frame", "2");
    ASSERT_TRUE(m_driver->Reload(&m_group));
    SetPlan(4, {1, 3});
    m_template.Entry(3)[1] = 0x9f;  // every bit of both fields set
    m_template.Entry(3)[2] = 0x3f;
    FrameBytes a(12), b = {0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5};
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(0xa0 + i);
    m_shim.Queue(a);
    m_shim.Queue(b);
    m_shim.m_carriers = {0, 1};  // the second frame goes on the second carrier

    // Split of 4 slots over 2 windows: window 0 is a last window, 0 to 3.
    // Slot 3's entry has every pulled bit set: it reads as slot 2047.
    EXPECT_EQ(Window(1, 0), (Slots{1, 2047}));
    EXPECT_EQ(m_shim.m_requests,
              (std::vector<FakeTxShim::PullRequest>{{1, 1, 0, 0, 0x01, 0, 0x00, 0, 0},
                                                    {1, 1, 0, 0, 0x3f, 0, 0x1f, 0, 0}}));
    ASSERT_EQ(m_node->Bursts().size(), 1u);
    const FpgaTdmaTxNode::Burst& burst = m_node->Bursts()[0];
    // 0, 0, no slot left empty, two frames, ((0x0100 - 1) << 16).
    EXPECT_EQ(burst.m_header,
              (FrameBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x00, 0xff, 0x00, 0x00}));
    EXPECT_EQ(burst.m_frames,
              (std::vector<FrameBytes>{{0, 0, 0, 0, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab},
                                       {0, 0, 0, 1, 0xb4, 0xb5}}));
    EXPECT_EQ(m_node->Announcements(), (std::vector<uint32_t>{5}));
    EXPECT_EQ(m_node->WindowPeriod(), 125u);

    // Nothing left to send: both slots stay empty and only the header goes;
    // the sequence word keeps the last one shifted by a byte.
    EXPECT_EQ(Window(2, 0), (Slots{1, 2047}));
    ASSERT_EQ(m_node->Bursts().size(), 2u);
    EXPECT_EQ(m_node->Bursts()[1].m_header,
              (FrameBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0xff, 0xff, 0x00, 0x00}));
    EXPECT_TRUE(m_node->Bursts()[1].m_frames.empty());
    EXPECT_EQ(Stat(TxFPGADriver::kTxPackets), 2);
    EXPECT_EQ(Stat(TxFPGADriver::kTxError), 0);
    // Sequence 15: (0x0f00 - 1) << 16 over 0xffff0000 << 8.
    Window(15, 0);
    EXPECT_EQ(HeaderWord(2, 4), 0xffff0000u);
}

TEST_F(TdmaBurstWriterTest, BackPressureLeavesSlotsEmptyWhileTheNodeIsFull) {
    m_group.SetValue("show_back_pressure_info", "1");
    ASSERT_TRUE(m_driver->Reload(&m_group));
    SetPlan(133, Range(0, 132));  // 133 / 7 + 1: a pull-down limit of 20
    m_shim.QueueNumbered(40);

    EXPECT_EQ(Window(1, 0, 41), Slots());
    EXPECT_EQ(Param(TxFPGADriver::kPulldownLimit), 20);
    EXPECT_EQ(HeaderWord(0, 2), 20u);
    EXPECT_EQ(HeaderWord(0, 3), 0u);
    EXPECT_EQ(Stat(TxFPGADriver::kNumBackPressure), 20);
    EXPECT_EQ(Stat(TxFPGADriver::kNumFullQueue), 1);
    EXPECT_EQ(Stat(TxFPGADriver::kMaxQueueDepth), 41);
    EXPECT_TRUE(m_trace.Has(1, "BD DEPTH [41] BP [20]\n"));
    EXPECT_EQ(m_shim.m_pulls, 0);

    // Twice the threshold is no pressure yet.
    EXPECT_EQ(Window(1, 1, 40), Range(20, 39));
    EXPECT_EQ(HeaderWord(1, 2), 0u);
    EXPECT_EQ(HeaderWord(1, 3), 20u);
    EXPECT_EQ(Stat(TxFPGADriver::kNumBackPressure), 20);
    EXPECT_EQ(Stat(TxFPGADriver::kNumFullQueue), 1);
}

TEST_F(TdmaBurstWriterTest, SkippedWindowIsCaughtUpUnlessTheOverrideIsSet) {
    struct Case {
        const char* override_value;
        Slots slots;
    };
    const Case cases[] = {{"0", Range(87, 144)}, {"1", Range(116, 144)}};
    for (const Case& c : cases) {
        NewDriver();
        m_group.SetValue("overrride_missed_window", c.override_value);
        ASSERT_TRUE(m_driver->Reload(&m_group));
        SetPlan(200, Range(0, 199));
        m_shim.QueueNumbered(200);
        Window(1, 0);
        Window(1, 1);
        Window(1, 2);
        EXPECT_EQ(Window(1, 4), c.slots) << c.override_value;
    }
}

TEST_F(TdmaBurstWriterTest, InvalidPlanSkipsTheWindowAndASecondEventDoesNothing) {
    ASSERT_TRUE(m_driver->Reload(&m_group));
    SetPlan(200, Range(0, 199));
    m_shim.QueueNumbered(100);
    m_valid = false;
    EXPECT_EQ(Window(1, 0), Slots());
    EXPECT_EQ(Window(1, 1), Slots());
    EXPECT_TRUE(m_node->Bursts().empty());
    EXPECT_EQ(Stat(TxFPGADriver::kNumInvalidSlot), 2);
    EXPECT_EQ(Stat(TxFPGADriver::kNumTxWakeup), 0);

    m_valid = true;
    EXPECT_EQ(Window(2, 0), Range(0, 28));
    const size_t pulls = m_shim.m_requests.size();
    m_driver->write();  // the same window again
    m_driver->write();
    EXPECT_EQ(m_shim.m_requests.size(), pulls);
    EXPECT_EQ(m_node->Bursts().size(), 1u);
    EXPECT_EQ(Stat(TxFPGADriver::kNumTxWakeup), 1);

    // Without a callback the record keeps the last plan, flagged valid.
    m_driver->SetTimePlanCallback(TxFPGADriver::TimePlanCallback());
    m_valid = false;
    EXPECT_EQ(Window(3, 0), Range(0, 28));
    EXPECT_EQ(m_driver->TimePlanForTest().Sequence(), 3);
}

// The module's poll reports each window once. A window the loop has served
// leaves the node unwritable until the next one, whether a burst went out in
// it or, with no slot of the remote's in the frame, none did, or the loop
// would wake for it at every pass with the window already seen.
TEST_F(TdmaBurstWriterTest, AServedWindowIsReportedOnce) {
    auto writable = [&] {
        pollfd p{m_node->ProgramFd(), POLLOUT, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    ASSERT_TRUE(m_driver->Reload(&m_group));
    m_driver->EnableTx();
    m_shim.QueueNumbered(10);
    const struct {
        Slots assigned;
        uint16_t sequence;
        size_t bursts;  // written in the window
    } cases[] = {{Slots(), 1, 0}, {Range(0, 199), 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        SetPlan(200, c.assigned);
        const size_t bursts = m_node->Bursts().size();
        m_node->StepWindow(c.sequence, 0);
        ASSERT_TRUE(writable());
        ASSERT_TRUE(m_bench.loop.RunPass());
        EXPECT_EQ(m_node->Bursts().size(), bursts + c.bursts);
        EXPECT_FALSE(writable());
    }
}

TEST_F(TdmaBurstWriterTest, PartialAndFailedWritesAreCountedAndEveryFrameReleased) {
    m_node = static_cast<FpgaTdmaTxNode*>(
        m_bench.module.AddNode("/dev/fpga-tx", std::make_unique<FpgaTdmaTxNode>(10)));
    ASSERT_TRUE(m_driver->Reload(&m_group));
    SetPlan(200, Range(0, 199));
    m_shim.QueueNumbered(100);
    Window(1, 0);  // 29 frames, 10 taken
    EXPECT_EQ(Stat(TxFPGADriver::kTxDropped), 19);
    EXPECT_EQ(Stat(TxFPGADriver::kTxPackets), 0);
    m_bench.module.FailNext(Sim::FpgaModule::kWritev, EIO);
    Window(1, 1);
    EXPECT_EQ(Stat(TxFPGADriver::kTxError), 1);
    EXPECT_EQ(m_shim.m_freed, 58);
    EXPECT_EQ(m_shim.m_unknown, 0);
}

TEST_F(TdmaBurstWriterTest, PlanBeyondTheRecordIsServedAsItsLastEntry) {
    m_group.SetValue("overrride_missed_window", "1");
    ASSERT_TRUE(m_driver->Reload(&m_group));
    SetPlan(3000, Range(0, 2999));
    m_shim.QueueNumbered(700, 8);
    Window(1, 0);
    EXPECT_TRUE(
        m_trace.Has(3, "TxFPGADriver::SetPullDownLimit slots 2048 frame_len 125 state 0\n"));
    EXPECT_EQ(Param(TxFPGADriver::kPulldownLimit), 2048 / 7 + 1);
    const Slots last = Window(1, 5);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.front(), 5u * 293);
    EXPECT_EQ(last.back(), 2047u);
    EXPECT_EQ(last.size(), 2048u - 5 * 293);
}

TEST_F(TdmaBurstWriterTest, SplitKeepsItsValuesForAWindowPeriodBelowOneAndTheStateIsOnlyRecorded) {
    m_group.SetValue("wake_up_time_initial", "0");
    ASSERT_TRUE(m_driver->Reload(&m_group));
    m_driver->SetRemoteState(5);
    SetPlan(200, Range(0, 199));
    m_shim.QueueNumbered(30);
    EXPECT_EQ(Window(1, 0), Range(0, 19));
    EXPECT_TRUE(m_trace.Has(3, "TxFPGADriver::SetPullDownLimit slots 200 frame_len 125 state 5\n"));
    EXPECT_TRUE(m_trace.Has(
        0, "TxFPGADriver::SetPullDownLimit wake_up_time_initial 0 below 1, split kept\n"));
    EXPECT_EQ(Param(TxFPGADriver::kPulldownLimit), 20);
    EXPECT_EQ(Param(TxFPGADriver::kNumWakeUpPerFrame), 7);
    EXPECT_EQ(Param(TxFPGADriver::kWakeUpTimeCurrent), 20);
    EXPECT_EQ(m_driver->RemoteStateForTest(), 5u);

    // The state alone changes no split.
    m_driver->SetRemoteState(2);
    EXPECT_EQ(Param(TxFPGADriver::kPulldownLimit), 20);
    EXPECT_EQ(Window(1, 1), Range(20, 39));
}

TEST_F(TdmaBurstWriterTest, MissedFramesWindowsAndUnusedSlotsAreLogged) {
    m_group.SetValue("show_missed_frame", "1");
    m_group.SetValue("show_missed_window", "1");
    m_group.SetValue("print_slot_usage", "1");
    ASSERT_TRUE(m_driver->Reload(&m_group));
    SetPlan(200, Range(0, 149));
    m_shim.QueueNumbered(200);
    Window(1, 0);
    Window(1, 1);
    m_trace.ClearLines();
    Window(1, 3);
    EXPECT_EQ(m_trace.tagged(),
              "[3]Current Window Num: 1 Expected Window Num: 2 Next Window Num: 3\n"
              "[0]M-W:seq[1] w[3] p[29] w_up[7] n_s[58] iter[58] total[200] 58:150\n");
    m_trace.ClearLines();
    Window(3, 0);
    EXPECT_EQ(m_trace.tagged(),
              "[3]Current Frame seq: 1 Expected Frame Seq: 4 Next Frame seq: 3\n"
              "[3]Current Window Num: 3 Expected Window Num: 4 Next Window Num: 0\n"
              "[0]Unused slots!!! Used = 116 Avail = 150 next = 116\n"
              "[0]Starting new frame: 3:0 after frame: 1:3\n");
    EXPECT_EQ(Stat(TxFPGADriver::kIncompleteFrame), 1);
    m_trace.ClearLines();
    Window(3, 5);
    EXPECT_EQ(m_trace.tagged(),
              "[3]Current Window Num: 0 Expected Window Num: 1 Next Window Num: 5\n"
              "[0]M-W:seq[3] w[5] p[29] w_up[7] n_s[29] iter[58] total[200] 29:150\n");
}

TEST_F(TdmaBurstWriterTest, FramePullUsageTracesOneFrame) {
    m_group.SetValue("wake_up_time_initial", "125");
    m_group.SetValue("num_wake_up_per_frame", "2");
    m_group.SetValue("frame_pull_usage", "1");
    ASSERT_TRUE(m_driver->Reload(&m_group));
    SetPlan(4, {1, 3});
    m_shim.QueueNumbered(1);
    m_trace.ClearLines();
    Window(1, 0);
    EXPECT_EQ(m_trace.tagged(),
              "[3]TxFPGADriver::SetPullDownLimit slots 4 frame_len 125 state 0\n"
              "[3]TxFPGADriver::SetPullDownLimit pulldown 3 wake up timer 125 num wakeups 2\n"
              "[3]Config change@seq[1] w[0] avail[2]\n"
              "[3]on:1:0 q[0]\n"
              "[0]win:0(4) slot not assigned 0\n"
              "[0]win:0(4) slot assigned 1 u0:a2"
              "[0]..data pulled 0\n"
              "[0]win:0(4) slot not assigned 2\n"
              "[0]win:0(4) slot assigned 3 u0:a2"
              "[0]..no data 0\n");
    m_trace.ClearLines();
    Window(1, 1, 1);
    EXPECT_EQ(m_trace.tagged(),
              "[3]RemoteWrite::seq[1]:win[1] q[1]\n"
              "[0]RemoteWrite::seq[1]:win[1] u2:a2 frame filled\n");
    m_trace.ClearLines();
    Window(2, 0, 1);
    EXPECT_EQ(m_trace.tagged(),
              "[3]RemoteWrite::seq[2]:win[0] q[1]\n"
              "[3]off:2:0 q[1]\n");
    EXPECT_EQ(Param(TxFPGADriver::kFramePullUsage), 0);
}

TEST_F(TdmaBurstWriterTest, TdmaInformationFailureServesTheLastRecord) {
    ASSERT_TRUE(m_driver->Reload(&m_group));
    SetPlan(200, Range(0, 199));
    m_shim.QueueNumbered(60);
    Window(1, 0);
    m_bench.module.FailNext(Sim::FpgaModule::kIoctl, EIO, FPGA_IOCTL_TX_TDMA_INFO);
    m_trace.ClearLines();
    // The node moved on, but the record still says window 0: served already.
    EXPECT_EQ(Window(1, 1), Slots());
    EXPECT_EQ(m_trace.texts(), std::vector<std::string>{"FPGA_IOCTL_TX_TDMA_INFO error\n"});
    // Window 1 was missed: caught up from slot 29.
    EXPECT_EQ(Window(1, 2), Range(29, 86));
}

}  // namespace
}  // namespace Morvane
