#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

#include "drivers/fpga/timeplan_if.h"
#include "oob/tdma/testing/tdma_fixture.h"

namespace Morvane {
namespace OOB {
namespace Testing {
namespace {

using TdmaAcquisitionTest = TdmaTest;
using Msg = IGrpTimePlanMsg_9_0;

std::vector<uint8_t> Be32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

TEST_F(TdmaAcquisitionTest, AnswerAssignsTheRemoteAndQueuesItsResponse) {
    std::vector<unsigned> told;
    struct Sink {
        std::vector<unsigned>* told;
        void On(unsigned value) { told->push_back(value); }
    } sink{&told};
    m_layer.SetHdlcListener(
        TdmaRemote::UnsignedCallback(new MemberCallback1<Sink, unsigned>(&sink, &Sink::On)));
    // Offset index 5 and the superburst bit.
    Msg answer = Answer(100, 15, 40, -300, 0x25);
    std::vector<uint16_t> slots(20, 0);
    slots[19] = kHdlc;
    for (uint16_t n = 0; n < 20; ++n) (void)answer.SetSlot(n, slots[n], slots[n]);
    answer.SetFlags(answer.GetFlags() | Msg::kLast);
    EXPECT_TRUE(Feed(answer));

    EXPECT_EQ(m_txState, kTxDetected);
    EXPECT_TRUE(m_console.Has("HDLC Address Updated to 291, VR-ID: [10-12] [15]\r\n"));
    EXPECT_EQ(told, (std::vector<unsigned>{kHdlc}));
    EXPECT_EQ(m_si.m_resets, 1);
    EXPECT_EQ(m_si.m_group, kGroup);
    const std::string calls = m_tdma.Take();
    EXPECT_NE(calls.find("AdjFSD 0;ClearConfigId;SetSBFreqOffset 3 5 1;SetHdlcAddrReg 291;"),
              std::string::npos)
        << calls;
    EXPECT_TRUE(m_layer.IsTxPowerOn());
    EXPECT_NE(m_hw.Take().find("SetPwrLvl -60.00"), std::string::npos);
    ASSERT_EQ(m_tdma.m_ucp.size(), 1u);
    EXPECT_EQ(m_tdma.m_ucp[0], (UcpCall{15.0f, -300, 40, 0x25}));

    // The acquisition burst in the last slot: entry 19, the HDLC's low bits.
    const uint64_t t0 = kNcrBase;
    ASSERT_EQ(m_tdma.m_bursts.size(), 2u);
    EXPECT_EQ(m_tdma.m_bursts[0],
              (BurstCall{19, false, t0 + 19 * kSlotTicks + kAdvance, kFid, answer.GetFlags()}));
    // And the extra acquisition burst the superburst bit asked for.
    EXPECT_FALSE(m_tdma.m_bursts[1].traffic);
    const uint8_t* r = m_layer.GetBtp(4);
    EXPECT_EQ(std::vector<uint8_t>(r + 11 + 4 * 19, r + 11 + 4 * 20),
              (std::vector<uint8_t>{0x00, 0xAA, 0x83, 0x23}));
    ASSERT_EQ(m_tdma.m_frames.size(), 1u);
    EXPECT_TRUE(m_tdma.m_frames[0].acq_pending);

    // The response goes out in the next burst, every field as the hub gave it.
    MssgBuf* frame = m_layer.PullDown(nullptr);
    ASSERT_NE(frame, nullptr);
    std::vector<uint8_t> expected = {0x81, 0x23, 0x7F, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2E};
    for (uint32_t word : {40u, static_cast<uint32_t>(-300), 15u, 0u, 0u, 0u, 100u, 0x21u}) {
        const std::vector<uint8_t> bytes = Be32(word);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(frame->Data() + 2, frame->Data() + frame->m_length), expected);
    MssgBuf::Release(frame, "test");
}

TEST_F(TdmaAcquisitionTest, FirstUcpRecordJoinsAndACorrectionAppliesOncePerSequence) {
    bool entered = false;
    struct Sink {
        bool* entered;
        void On(bool in) { *entered = in; }
    } sink{&entered};
    m_layer.SetNetworkEntryCallback(
        Remote::BoolCallback(new MemberCallback1<Sink, bool>(&sink, &Sink::On)));
    Acquire();
    EXPECT_TRUE(entered);
    IGrpTimePlanMsg_9_0 again = Plan(101, 0, 0, 19, std::vector<uint16_t>(20, 0));
    (void)again.AddUcpEntry(Ucp(kHdlc, 20, 41, -310));
    Feed(again);
    EXPECT_TRUE(m_tdma.m_ucp.empty());

    // The remote named twice: the first record counts.
    Msg twice = Plan(102, 0, 0, 19, std::vector<uint16_t>(20, 0));
    (void)twice.AddUcpEntry(Ucp(0x55, 1, 1, 1));
    (void)twice.AddUcpEntry(Ucp(kHdlc, -25, 7, 120));
    (void)twice.AddUcpEntry(Ucp(kHdlc, 99, 99, 99));
    TdmaRemote::SetPrintAcq(true);
    Feed(twice);
    TdmaRemote::SetPrintAcq(false);
    ASSERT_EQ(m_tdma.m_ucp.size(), 1u);
    EXPECT_EQ(m_tdma.m_ucp[0], (UcpCall{-25.0f, 120, 7, 0}));
    EXPECT_TRUE(m_console.Has("UCP!: BTP_SEQ( 0x66), TO(  +7), FO(  +120), PO( -2.5) <"));
}

TEST_F(TdmaAcquisitionTest, JoiningTracesTheCorrection) {
    Msg answer = Answer(100);
    Feed(answer);
    Msg ucp = Plan(101, 0, 0, 19, std::vector<uint16_t>(20, 0));
    (void)ucp.AddUcpEntry(Ucp(kHdlc, 20, 41, -310));
    Feed(ucp);
    EXPECT_EQ(m_txState, kTxAcquired);
    EXPECT_TRUE(m_console.Has("ACQ!: BTP_SEQ( 0x65), TO( +41), FO(  -310), PO( +2.0) <"))
        << m_console.m_text;
}

TEST_F(TdmaAcquisitionTest, ATimingChangeHoldsOneMoreBurstOnlyOutsideTheNetwork) {
    m_txState = kTxDetected;
    m_layer.ApplyOffsets(77, 0, 0, 0, 500);
    const uint32_t held = TdmaRemote::GetBurstDelay();
    m_layer.ApplyOffsets(77, 5, 0, 0, 501);
    EXPECT_EQ(TdmaRemote::GetBurstDelay(), held);
    m_layer.ApplyOffsets(78, 5, 0, 0, 502);
    EXPECT_EQ(TdmaRemote::GetBurstDelay(), held + 1);
    m_txState = kTxAcquired;
    m_layer.ApplyOffsets(79, 5, 0, 0, 503);
    EXPECT_EQ(TdmaRemote::GetBurstDelay(), held + 1);
    // The transmit console's own corrections win in the network.
    m_tdma.m_cli = true;
    m_tdma.m_ucp.clear();
    m_layer.ApplyOffsets(80, 5, 0, 0, 504);
    EXPECT_TRUE(m_tdma.m_ucp.empty());
}

TEST_F(TdmaAcquisitionTest, SwitchesOffZeroTheAppliedValueButNotTheReport) {
    Options options;
    options.SetValue("UCP", "power_uplink_control_processing", "0");
    ASSERT_TRUE(m_layer.Reload(&options));
    m_tdma.m_spec_inv = true;
    Msg answer = Answer(100, 15, 40, -300);
    Feed(answer);
    ASSERT_EQ(m_tdma.m_ucp.size(), 1u);
    EXPECT_EQ(m_tdma.m_ucp[0], (UcpCall{0.0f, 300, 40, 0}));
    const TdmaRemote::AcqResponse& response = m_layer.GetResponse(0);
    EXPECT_TRUE(response.m_pending);
    EXPECT_EQ(response.m_seq, 100u);
}

TEST_F(TdmaAcquisitionTest, AnAnswerWhileAcquiredLeavesTheNetwork) {
    Acquire();
    Morvane::Testing::TraceCapture trace;
    Msg answer = Answer(102);
    Feed(answer);
    EXPECT_EQ(m_txState, kTxDetected);
    EXPECT_NE(trace.text().find("Network Leave 3\n"), std::string::npos);
    EXPECT_TRUE(m_layer.IsNetworkLost());

    // An answer for another remote changes nothing here.
    Acquire();
    Msg other = Answer(104);
    other.SetHdlcMap(m_did + 1, 0x200, 20, 22, 25);
    Feed(other);
    EXPECT_EQ(m_txState, kTxAcquired);
    EXPECT_EQ(m_layer.GetHdlc(), kHdlc);
}

TEST_F(TdmaAcquisitionTest, AcquisitionWithoutDidTakesAwayAnAddressGivenToAnother) {
    Acquire();
    Msg invite = Plan(102, Msg::kAcq | Msg::kHdlcMap, 0, 19, std::vector<uint16_t>(20, kHdlc));
    invite.SetHdlcMap(m_did + 1, kHdlc, 20, 22, kVridAny);
    (void)invite.AddUcpEntry(Ucp(0, 0, 0, 0));
    Feed(invite);
    EXPECT_EQ(m_layer.GetHdlc(), 0);
    EXPECT_EQ(m_layer.GetVridAny(), 0);
}

TEST_F(TdmaAcquisitionTest, LossOfPlansOrUcpRecordsSwitchesOff) {
    Acquire();
    m_layer.Params().SetInt(Base::kUcpOutOfNetworkCount, 3);
    // The first second still sees the joining plan.
    for (int second = 1; second <= 3; ++second) m_layer.UpdateStatus();
    EXPECT_EQ(m_txState, kTxAcquired);
    m_layer.UpdateStatus();
    EXPECT_EQ(m_txState, kTxOff);
    EXPECT_TRUE(m_layer.IsNetworkLost());

    // Plans that pass but name other remotes: off after 120 seconds.
    Acquire();
    m_layer.Params().SetInt(Base::kUcpOutOfNetworkCount, 1000);
    m_layer.UpdateStatus();  // the joining plan's record
    for (int second = 1; second <= 120; ++second) {
        Msg plan =
            Plan(static_cast<uint16_t>(200 + second), 0, 0, 19, std::vector<uint16_t>(20, 0));
        (void)plan.AddUcpEntry(Ucp(0x77, 0, 0, 0));
        ASSERT_TRUE(Feed(plan));
        m_layer.UpdateStatus();
        if (second == 119) {
            EXPECT_EQ(m_txState, kTxAcquired);
        }
    }
    EXPECT_EQ(m_txState, kTxOff);
}

TEST_F(TdmaAcquisitionTest, SyncBurstIsOneWriteWithItsPrefix) {
    Acquire();
    Msg sync = Plan(102, Msg::kSync | Msg::kLast, 0, 19, std::vector<uint16_t>(20, 0));
    (void)sync.AddUcpEntry(Ucp(kHdlc, 0, 41, -310));
    ASSERT_TRUE(Feed(sync));
    const std::string written = ReadAll(Root() + "/dev/tx-hpq");
    const uint16_t demand = m_layer.GetDemandWord();
    std::vector<uint8_t> expected = {0, 0, 0, 26, 0, 0, 0, 0, 0, 0};
    expected.push_back(static_cast<uint8_t>(demand >> 8));
    expected.push_back(static_cast<uint8_t>(demand));
    for (uint8_t b : {0x81, 0x23, 0x7F, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x01, 0x68})
        expected.push_back(b);
    for (uint32_t word : {m_did, 101u & 0xFF}) {
        const std::vector<uint8_t> bytes = Be32(word);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected);
    ASSERT_EQ(m_tdma.m_frames.size(), 1u);
    EXPECT_EQ(m_tdma.m_frames[0].sync, 1u);
}

TEST_F(TdmaAcquisitionTest, FakeAcquisitionCorrectsTheCarrierAndBurstsInTheLastSlot) {
    Acquire();
    TdmaRemote::SetFakeAcqTrace(true);
    std::vector<uint16_t> slots(20, 0);
    slots[19] = kHdlc;
    Msg fake = Plan(102, Msg::kFake | Msg::kLast, 0, 19, slots);
    (void)fake.AddUcpEntry(Ucp(kHdlc, 12, 3, -40));
    (void)fake.AddUcpEntry(Ucp(kHdlc, 1, 2, 3));
    ASSERT_TRUE(Feed(fake));
    TdmaRemote::SetFakeAcqTrace(false);
    EXPECT_NE(m_tdma.Take().find("UpdateInrouteCarrier -40 12 3 3;"), std::string::npos);
    EXPECT_TRUE(m_console.Has("Fake Acq[0x66]: TO(  +3), FO(   -40), PO( +1.2)\n"));
    // The UCP records start after the fake one.
    ASSERT_EQ(m_tdma.m_ucp.size(), 1u);
    EXPECT_EQ(m_tdma.m_ucp[0].fo, 3);
    ASSERT_EQ(m_tdma.m_bursts.size(), 1u);
    EXPECT_EQ(m_tdma.m_bursts[0].entry, 19u);
    EXPECT_FALSE(m_tdma.m_bursts[0].traffic);
    EXPECT_EQ(m_layer.GetFrame(6).m_slot[19].m_in_use, 0);
    ASSERT_EQ(m_tdma.m_frames.size(), 1u);
    EXPECT_EQ(m_tdma.m_frames[0].fake, 1u);
}

TEST_F(TdmaAcquisitionTest, StartOfFrameTakesTheResponseOfTheFrameBeingSent) {
    Msg answer = Answer(100);
    Feed(answer);
    timeplan_if record;
    record.SetSequence(100);
    m_layer.OnTimePlanRequest(&record);
    EXPECT_EQ(m_layer.GetSentSeq(), 100u);
    bool pending = false;
    for (uint32_t i = 0; i < TdmaRemote::kRing; ++i)
        pending =
            pending || (m_layer.GetResponse(i).m_seq == 100 && m_layer.GetResponse(i).m_pending);
    EXPECT_TRUE(pending);
    m_layer.OnTxSOF();
    for (uint32_t i = 0; i < TdmaRemote::kRing; ++i)
        EXPECT_FALSE(m_layer.GetResponse(i).m_seq == 100 && m_layer.GetResponse(i).m_pending);
}

TEST_F(TdmaAcquisitionTest, ASuperburstAnswerRefreshesTheFramesBandCodeAtEveryPlan) {
    // The calls of a plan past its acquisition part, the band code last.
    auto band_code_calls = [this] {
        const std::string calls = m_tdma.Take();
        size_t count = 0;
        for (size_t at = calls.find("UpdateBandCode"); at != std::string::npos;
             at = calls.find("UpdateBandCode", at + 1))
            ++count;
        return std::make_pair(count, calls);
    };
    Msg answer = Answer(100);
    answer.SetFlags(answer.GetFlags() | Msg::kSuperburst);
    Feed(answer);
    ASSERT_TRUE(m_layer.IsSuperburst());
    auto [count, calls] = band_code_calls();
    EXPECT_EQ(count, 1u) << calls;
    EXPECT_NE(calls.find("UpdateBandCode 3;"), std::string::npos) << calls;

    // Every later plan with UCP records refreshes it, once, for its own frame.
    Msg ucp = Plan(101, 0, 0, 19, std::vector<uint16_t>(20, 0));
    ucp.SetFrameId(7);
    (void)ucp.AddUcpEntry(Ucp(kHdlc, 20, 41, -310));
    Feed(ucp);
    std::tie(count, calls) = band_code_calls();
    EXPECT_EQ(count, 1u) << calls;
    EXPECT_NE(calls.find("UpdateBandCode 7;"), std::string::npos) << calls;
    ASSERT_EQ(m_txState, kTxAcquired);

    // A plan without UCP records carries no acquisition part at all.
    Msg empty = Plan(102, 0, 0, 19, std::vector<uint16_t>(20, 0));
    Feed(empty);
    EXPECT_EQ(band_code_calls().first, 0u);

    // An answer without the flag ends it, from that plan on.
    Msg plain = Answer(103);
    Feed(plain);
    EXPECT_FALSE(m_layer.IsSuperburst());
    std::tie(count, calls) = band_code_calls();
    EXPECT_EQ(count, 0u) << calls;
}

TEST_F(TdmaAcquisitionTest, NoUcpRecordsLeavesAcquisitionAlone) {
    Msg plan =
        Plan(100, Msg::kAcq | Msg::kDidBased | Msg::kHdlcMap, 0, 19, std::vector<uint16_t>(20, 0));
    plan.SetHdlcMap(m_did, kHdlc, kVridMin, kVridMax, kVridAny);
    Feed(plan);
    EXPECT_EQ(m_txState, kTxOff);
    EXPECT_EQ(m_layer.GetHdlc(), 0);
}

}  // namespace
}  // namespace Testing
}  // namespace OOB
}  // namespace Morvane
