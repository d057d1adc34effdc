/*
 * Drives the reporter through its timer cycle on a manual clock and checks the parts it hands out,
 * byte by byte where the layout matters. The fixture wires one reporter to a recording manager and
 * to real distributor cores whose counters are set by hand, and a scripted draw makes the order of
 * distributors predictable. Tests call AddCore and Reload, then Advance from one deadline to the
 * next, and pull parts from the manager in the reporter's place in the cycle. Clock, draw and
 * local id are global, so SetUp installs them and TearDown restores them.
 */
#include "qos/pull/sl_stats_reporter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/nmdid.h"
#include "foundation/core/random_below.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "mgmt/nms_report.h"
#include "qos/distributor/core.h"
#include "qos/distributor/packet_id_mgr.h"
#include "qos/testing/distributor_support.h"
#include "qos/testing/scripted_requester.h"

namespace Morvane::Testing {
namespace {

using QoS::Distributor::Core;
using Then = ScriptedRequester::Then;

constexpr uint32_t kDid = 0x00C81234;

// The draws the code gets, in order; 0 once they run out.
std::vector<int>& Draws() {
    static std::vector<int> draws;
    return draws;
}
int NextDraw() {
    // A 0 leaves the distributors in their order, so tests that set no draws see them as they were
    // added.
    if (Draws().empty()) return 0;
    const int draw = Draws().front();
    Draws().erase(Draws().begin());
    return draw;
}

// Most significant byte first: 0x00C81234 becomes 00 C8 12 34.
Bytes Word(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// One record as the NMS reads it: six words.
Bytes Record(uint32_t sl, uint32_t vr, uint32_t bytes, uint32_t packets, uint32_t rejected,
             uint32_t dropped) {
    return Cat({Word(sl), Word(vr), Word(bytes), Word(packets), Word(rejected), Word(dropped)});
}

// Holds the reporter as the manager's sole requester, together with everything it borrows. Each
// test starts with the timers idle, since only Reload starts them.
class SLStatsReporterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClock(&m_clock);
        SetRandomDraw(&NextDraw);
        Draws().clear();
        m_savedId = GetLocalNMDID();
        // Has to come before the reporter is made, because its constructor reads the local device
        // id once.
        SetLocalNMDID(NMDID(kDid));
        m_did = GetLocalDid();
        // The buffer count before the test, which TearDown expects to find again.
        m_start = Outstanding();
        m_reporter = std::make_unique<SLStatsReporter>(&m_manager, &m_timers);
        m_manager.AddRequester(m_reporter.get());
        m_reporter->SetHdlc(0x0123);
    }
    // Pulls and releases whatever a test left armed, then takes things down in order of
    // dependence: the manager lets go of the reporter, and the reporter goes before the cores
    // whose records it may still borrow.
    void TearDown() override {
        while (MssgBuf* b = m_manager.PullActive()) MssgBuf::Release(b, "test");
        while (MssgBuf* b = m_manager.PullOpportunistic()) MssgBuf::Release(b, "test");
        m_manager.Clear();
        m_reporter.reset();
        m_cores.clear();
        // Catches a part that was neither released by the test nor by the reporter's own failure
        // paths.
        EXPECT_EQ(Outstanding(), m_start);
        ShutdownReportSenders();
        SetLocalNMDID(m_savedId);
        SetRandomDraw(nullptr);
        ResetTickDefaults();
    }

    // A remote distributor of the VR with the given service levels, each
    // record filled with values that name it.
    Core* AddCore(uint32_t vr, std::vector<uint32_t> levels) {
        std::string text;
        for (uint32_t id : levels) {
            text += "[SERVICE_LEVEL_" + std::to_string(vr) + "_" + std::to_string(id) +
                    "]\nservice_level_id = " + std::to_string(id) +
                    "\nvirtual_remote_id = " + std::to_string(vr) + "\n";
        }
        text += "[UPSTREAM_VR_" + std::to_string(vr) +
                "]\nvirtual_remote_id = " + std::to_string(vr) + "\n";
        m_options.push_back(OptionsOf(text));
        auto core = std::make_unique<Core>(&m_ids, QoS::Distributor::REMOTE_DISTRIBUTOR, vr, 0);
        // Shares the timer manager with the reporter. The periodic timer is stopped again after
        // the reload so that Advance does not run the core's tick.
        core->Timer::Periodic::SetManager(&m_timers);
        EXPECT_TRUE(core->Reload(m_options.back().get(), 0));
        core->Timer::Periodic::Deactivate();
        for (uint32_t id : levels) {
            NMSSLStats* record = core->GetServiceLevel(id)->GetNmsStatsRecord();
            // Level 2 of VR 1 gets 1002 bytes, 12 packets, 2 rejected and 1 dropped, so a swapped
            // field or a wrong record shows in the comparison.
            record->m_tx_bytes = 1000 * vr + id;
            record->m_tx_packets = 10 * vr + id;
            record->m_rejected_packets = id;
            record->m_dropped_packets = vr;
        }
        m_cores.push_back(std::move(core));
        m_reporter->AddDistributor(m_cores.back().get());
        return m_cores.back().get();
    }
    // The text holds only the keys; the group line is added here. Keys left out take their
    // defaults, because the reporter resets its parameters on every reload.
    void Reload(const std::string& text) {
        m_nms = OptionsOf("[NMS]\n" + text);
        ASSERT_TRUE(m_reporter->Reload(m_nms->FindGroup("NMS")));
    }
    // Timers started by a callback count from the new time, so tests step to one deadline at a
    // time instead of jumping over several.
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
    }
    uint32_t Stat(const char* name) { return m_reporter->GetStats()->GetUInt(name); }
    // Looking at the first entry is enough, since the reporter is the only requester the fixture
    // adds.
    bool In(const Dlist<OpportunisticSending::Requester*>& list) {
        return m_reporter->GetManager() && !list.IsEmpty() &&
               list.First()->m_value == m_reporter.get();
    }
    // Reads the order from the pending report itself, so it is empty once the report has been
    // dropped.
    std::vector<uint32_t> LevelOrder() {
        std::vector<uint32_t> ids;
        const auto& stats = m_reporter->GetRemoteRecord().GetStats();
        for (auto* node = stats.First(); node; node = stats.Next(node)) {
            ids.push_back(node->m_value->m_sl_id);
        }
        return ids;
    }

    ManualClock m_clock;
    TestTimerManager m_timers;
    RecordingManager m_manager;
    // The cores are given a pointer to this, so it is declared before them and outlives them.
    QoS::Distributor::PacketIdMgr m_ids;
    std::unique_ptr<SLStatsReporter> m_reporter;
    std::vector<std::unique_ptr<Options>> m_options;
    // Held by pointer so that a core keeps its address when the vector grows; the reporter stores
    // raw pointers to them.
    std::vector<std::unique_ptr<Core>> m_cores;
    std::unique_ptr<Options> m_nms;
    NMDID m_savedId;
    uint32_t m_did = 0;
    uint32_t m_start = 0;
};

TEST_F(SLStatsReporterTest, AReportThatFitsGoesOutOpportunisticallyAndEndsTheCycle) {
    AddCore(1, {2});
    Reload("sl_stats_report_enabled = 1\n");
    // One millisecond short of the default 60 seconds, to pin the exact deadline.
    Advance(59999);
    EXPECT_FALSE(m_reporter->HasPendingReport());
    Advance(1);
    // The clock does not move between the snapshot and this read, so this is the time the report
    // carries.
    const uint32_t seconds = GetTickMs() / 1000;
    ASSERT_TRUE(m_reporter->HasPendingReport());
    EXPECT_TRUE(In(m_manager.GetOpportunisticList()));
    EXPECT_TRUE(m_reporter->GetSlowTimer().IsActive());
    EXPECT_FALSE(m_reporter->GetFastTimer().IsActive());

    // The slow timer is running, so CreateMessage counts this part as opportunistic. The single
    // record fits, which empties the message and ends the cycle at once.
    MssgBuf* part = m_manager.PullOpportunistic();
    ASSERT_NE(part, nullptr);
    // The proxy header, then type 125 version 0, the time, the reference, one
    // remote entry: its device id, one record (a packed byte), the record.
    EXPECT_EQ(DataOf(part), Cat({{0x81, 0x23, 0x7F, 0xE8, 0x00, 0x00},
                                 Word(125),
                                 Word(seconds),
                                 Word(0),
                                 Word(1),
                                 Word(m_did),
                                 {0x01},
                                 Record(2, 1, 1002, 12, 2, 1)}));
    EXPECT_EQ(part->m_flags & SLStatsReporter::kFlagClearText, SLStatsReporter::kFlagClearText);
    EXPECT_STREQ(part->m_owner, "SL_STATS_REPORTER");
    MssgBuf::Release(part, "test");
    EXPECT_EQ(Stat("num_opportunistic"), 1u);
    EXPECT_EQ(Stat("num_active_sending"), 0u);
    EXPECT_FALSE(m_reporter->HasPendingReport());
    EXPECT_TRUE(In(m_manager.GetInactiveList()));
    EXPECT_FALSE(m_reporter->GetSlowTimer().IsActive());
    EXPECT_TRUE(m_reporter->GetFastTimer().IsActive());
    // The next snapshot follows the end of this report by the fastest interval.
    Advance(59999);
    EXPECT_FALSE(m_reporter->HasPendingReport());
    Advance(1);
    EXPECT_TRUE(m_reporter->HasPendingReport());

    // With TRANSEC up the clear-text bit is off.
    m_reporter->SetTransecState(true);
    // The report was built before TRANSEC came up, yet its part goes out with the bit off: the
    // state is read when the part is made, not at the snapshot.
    part = m_manager.PullOpportunistic();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->m_flags & SLStatsReporter::kFlagClearText, 0u);
    MssgBuf::Release(part, "test");
}

// Follows three records through both ways out: one in a pulled part, the other two in the datagram
// sent at grace.
TEST_F(SLStatsReporterTest, ARestGoesActiveAfterTheSlowTimerAndThroughTheNrdPathAtGrace) {
    LoopbackUdpReceiver nrd;
    ASSERT_NE(nrd.m_port, 0);
    ASSERT_TRUE(GetNrdReport().init("127.0.0.1", nrd.m_port));
    AddCore(1, {1, 2});
    AddCore(2, {3});
    Reload("sl_stats_report_enabled = 1\nopportunistic_sending = 0\n");
    Advance(60000);
    ASSERT_TRUE(m_reporter->HasPendingReport());
    EXPECT_TRUE(In(m_manager.GetInactiveList()));  // not offered opportunistically
    // The slow timer runs for the 300 - 60 seconds that remain of the slowest interval.
    Advance(240000);
    EXPECT_TRUE(In(m_manager.GetActiveList()));
    EXPECT_FALSE(m_reporter->GetFastTimer().IsActive());
    EXPECT_TRUE(m_reporter->GetGraceTimer().IsActive());
    // A part for a slot: the header, the entry head and one record.
    EXPECT_EQ(m_reporter->GetDemand(52), 3u);
    // After the 6-byte proxy header 46 bytes remain. The message takes 12 + 4 + 5 before its
    // records, which leaves 25: room for one record of 24 bytes, not for two.
    m_manager.SetBurstSize(52);
    // One message a fill: the reporter stays armed for the rest.
    m_options.push_back(OptionsOf("[OOBC]\nmax_depth_packets = 1\n"));
    m_manager.Reload(m_options.back()->FindGroup("OOBC"));
    MssgBuf* part = m_manager.PullActive();
    ASSERT_NE(part, nullptr);
    // The proxy header, the message header, the count of remotes, the entry head and one record:
    // 51 bytes.
    EXPECT_EQ(part->m_length, 6u + 12 + 4 + 5 + 24);
    // The record starts at 6 + 12 + 4 + 5 = 27. With no draws set, the first core's first level
    // leads.
    EXPECT_EQ(Bytes(part->Data() + 27, part->Data() + 51), Record(1, 1, 1001, 11, 1, 1));
    MssgBuf::Release(part, "test");
    EXPECT_EQ(Stat("num_active_sending"), 1u);
    EXPECT_TRUE(In(m_manager.GetActiveList()));  // re-armed: parts remain

    // The grace period is in milliseconds. OnGrace lifts the small limit set by the pull, so both
    // remaining records fit one message and the count is 1.
    Advance(1000);
    EXPECT_EQ(Stat("num_nms_report"), 1u);
    EXPECT_FALSE(m_reporter->HasPendingReport());
    // The sender queues its datagrams on the global loop.
    std::optional<std::vector<uint8_t>> datagram;
    // Bounded, so that a datagram that never arrives fails the test instead of hanging it.
    for (int pass = 0; pass < 50 && !datagram; ++pass) {
        datagram = nrd.Receive(0);
        if (!datagram) GlobalEventLoop().RunPass();
    }
    ASSERT_TRUE(datagram.has_value());
    // Decoding starts at the first byte: on this path there is no proxy header in front of the
    // message.
    ServiceLevelStatsMsg decoded(datagram->data(), static_cast<uint32_t>(datagram->size()));
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetType(), 125);
    ASSERT_EQ(decoded.GetRemotes().Count(), 1u);
    const NMSRemoteSLStats* remote = decoded.GetRemotes().First()->m_value;
    EXPECT_EQ(remote->GetDeviceId(), m_did);
    // Turned back into bytes so that one comparison covers every field and the order of the
    // records.
    std::vector<Bytes> got;
    for (auto* node = remote->GetStats().First(); node; node = remote->GetStats().Next(node)) {
        const NMSSLStats* s = node->m_value;
        got.push_back(Record(s->m_sl_id, s->m_vrid, s->m_tx_bytes, s->m_tx_packets,
                             s->m_rejected_packets, s->m_dropped_packets));
    }
    // Level 1 of VR 1 is absent because it left with the pulled part; nothing is sent twice.
    EXPECT_EQ(got,
              (std::vector<Bytes>{Record(2, 1, 1002, 12, 2, 1), Record(3, 2, 2003, 23, 3, 2)}));
    // One more pass gives a second datagram the chance to show up.
    GlobalEventLoop().RunPass();
    EXPECT_FALSE(nrd.Receive(0).has_value());
    // The next snapshot a fastest interval later.
    EXPECT_TRUE(m_reporter->GetFastTimer().IsActive());
    Advance(60000);
    EXPECT_TRUE(m_reporter->HasPendingReport());
}

// Reporting is off by default and the text does not turn it on. The timers must still restart one
// another.
TEST_F(SLStatsReporterTest, DisabledReportsBuildNothingWhileTheTimersCycle) {
    AddCore(1, {1});
    Reload(
        "fastest_sl_stats_report_interval_sec = 10\nslowest_sl_stats_report_interval_sec = 20\n"
        "slowest_grace_period_timeout = 500\n");
    // Fast runs for 10 seconds, slow for 20 - 10 and grace for 500 milliseconds. The second round
    // shows that OnGrace started the fast timer again.
    for (int cycle = 0; cycle < 2; ++cycle) {
        Advance(10000);
        EXPECT_TRUE(m_reporter->GetSlowTimer().IsActive());
        Advance(10000);
        EXPECT_TRUE(m_reporter->GetGraceTimer().IsActive());
        Advance(500);
        EXPECT_TRUE(m_reporter->GetFastTimer().IsActive());
        EXPECT_FALSE(m_reporter->HasPendingReport());
        EXPECT_TRUE(In(m_manager.GetInactiveList()));
    }
    // OnSlow arms active sending only when enabled and with a report pending, so there is no one
    // to pull from.
    EXPECT_EQ(m_manager.PullActive(), nullptr);
    EXPECT_EQ(Stat("num_nms_report"), 0u);
}

// Covers the two corner cases of the intervals, equal and reversed, and the return to defaults.
TEST_F(SLStatsReporterTest, TheIntervals) {
    Reload(
        "sl_stats_report_enabled = 1\nfastest_sl_stats_report_interval_sec = 60\n"
        "slowest_sl_stats_report_interval_sec = 60\n");
    Advance(60000);
    // With 60 and 60 the difference is 0, so OnFast uses 1000 milliseconds; 999 is the last moment
    // before the slow timer fires.
    Advance(999);
    EXPECT_TRUE(m_reporter->GetSlowTimer().IsActive());
    Advance(1);
    EXPECT_FALSE(m_reporter->GetSlowTimer().IsActive());
    EXPECT_TRUE(m_reporter->GetGraceTimer().IsActive());

    // Arrives while the grace timer is running, which makes the check that it was stopped
    // meaningful.
    Reload(
        "fastest_sl_stats_report_interval_sec = 120\nslowest_sl_stats_report_interval_sec = 60\n");
    EXPECT_EQ(m_reporter->GetParams()->GetInt("slowest_sl_stats_report_interval_sec"), 120);
    EXPECT_FALSE(m_reporter->GetGraceTimer().IsActive());  // every timer stopped first
    // A reload without the group goes back to the defaults.
    ASSERT_TRUE(m_reporter->Reload(nullptr));
    EXPECT_EQ(m_reporter->GetParams()->GetInt("slowest_sl_stats_report_interval_sec"), 300);
    EXPECT_FALSE(m_reporter->IsEnabled());
}

TEST_F(SLStatsReporterTest, DemandPerBurst) {
    // The fixed part takes 27 bytes, so these bursts leave -7 and 0 bytes of room. Both return 1
    // before the division.
    EXPECT_EQ(m_reporter->GetDemand(20), 1u);
    EXPECT_EQ(m_reporter->GetDemand(27), 1u);
    std::vector<uint32_t> many;
    for (uint32_t id = 0; id < 32; ++id) many.push_back(id);
    // Three cores with 32 levels each give 96 records, 2304 bytes in all.
    for (uint32_t vr = 1; vr <= 3; ++vr) AddCore(vr, many);
    Reload("sl_stats_report_enabled = 1\n");
    // The demand is worked out from the records in the report, so a snapshot has to be taken
    // first.
    Advance(60000);
    // 96 records of 24 bytes over 1573 bytes of room a burst: 1.46, so 1.
    EXPECT_EQ(m_reporter->GetDemand(1600), 1u);
    // Over 773 bytes: 2.98, so 3.
    EXPECT_EQ(m_reporter->GetDemand(800), 3u);
}

TEST_F(SLStatsReporterTest, TheDistributorsAreReorderedByTheDraw) {
    // With none listed yet (reports on before the distributors are wired).
    Reload("sl_stats_report_enabled = 1\n");
    // Never consumed: with no distributor listed BuildReport skips the draw, which also avoids a
    // remainder by zero.
    Draws() = {7};
    Advance(60000);
    ASSERT_TRUE(m_reporter->HasPendingReport());
    EXPECT_TRUE(LevelOrder().empty());
    MssgBuf::Release(m_manager.PullOpportunistic(), "test");

    Core* a = AddCore(1, {1});
    Core* b = AddCore(2, {2});
    Core* c = AddCore(3, {3});
    Core* d = AddCore(4, {4});
    // A duplicate would show below as a fifth entry and as a different remainder for the draw of
    // 7.
    m_reporter->AddDistributor(b);  // listed once
    struct Row {
        int draw;
        std::vector<Core*> order;
        std::vector<uint32_t> levels;
    };
    // The rows build on each other. From a, b, c, d a draw of 2 moves c to the front; a draw of 0
    // changes nothing; then 3 picks d, the last.
    const std::vector<Row> rows = {
        {2, {c, a, b, d}, {3, 1, 2, 4}},
        {0, {c, a, b, d}, {3, 1, 2, 4}},  // and it stays for later reports
        {7, {d, c, a, b}, {4, 3, 1, 2}},  // 7 mod 4 = 3
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.draw);
        // Assigned rather than appended, so the unused 7 from above does not come first.
        Draws() = {row.draw};
        Advance(60000);
        ASSERT_TRUE(m_reporter->HasPendingReport());
        std::vector<Core*> order;
        const auto& list = m_reporter->GetDistributors();
        for (auto* node = list.First(); node; node = list.Next(node))
            order.push_back(node->m_value);
        EXPECT_EQ(order, row.order);
        // The levels follow their distributors, which shows that the report is filled after the
        // reordering.
        EXPECT_EQ(LevelOrder(), row.levels);
        // Taking the whole report ends the cycle, so the next row's snapshot is again 60 seconds
        // away.
        MssgBuf::Release(m_manager.PullOpportunistic(), "test");
        EXPECT_FALSE(m_reporter->HasPendingReport());
    }
    // Rewiring drops a pending report: it borrows the levels' records.
    Advance(60000);
    ASSERT_TRUE(m_reporter->HasPendingReport());
    // Called with a report pending, while the cores are still alive in m_cores; only the
    // reporter's list is emptied.
    m_reporter->ClearDistributors();
    EXPECT_FALSE(m_reporter->HasPendingReport());
    EXPECT_TRUE(m_reporter->GetDistributors().IsEmpty());
}

TEST_F(SLStatsReporterTest, FailuresAreCountedAndDoNotReArm) {
    AddCore(1, {1, 2});
    Reload("sl_stats_report_enabled = 1\n");
    // Returns before anything is coded or counted.
    EXPECT_EQ(m_reporter->CreateMessage(1600), nullptr);  // nothing pending
    Advance(60000);
    // Makes the proxy header fail, the last step that can, so the part has already been coded by
    // then.
    m_reporter->SetHdlc(0);
    m_manager.SetBurstSize(52);  // one record a part
    EXPECT_EQ(m_manager.PullOpportunistic(), nullptr);
    EXPECT_EQ(Stat("fail_proxy"), 1u);
    EXPECT_TRUE(In(m_manager.GetInactiveList()));
    // The coded part is gone; the rest waits for the slow or grace timer.
    ASSERT_TRUE(m_reporter->HasPendingReport());
    // One of the two records was taken out by the coding and is not put back when the header
    // fails.
    EXPECT_EQ(m_reporter->GetRemoteRecord().GetStats().Count(), 1u);
    // Restored so that the next failure comes from the coding and not from the header again.
    m_reporter->SetHdlc(0x0123);
    // Too small for the message's own header: nothing can be coded.
    EXPECT_EQ(m_reporter->CreateMessage(20), nullptr);
    // Unlike the header failure, this one takes nothing out: the count below is still 1.
    EXPECT_EQ(Stat("fail_encode"), 1u);
    EXPECT_EQ(m_reporter->GetRemoteRecord().GetStats().Count(), 1u);
    EXPECT_TRUE(In(m_manager.GetInactiveList()));
    // The other two failure counters stay at 0, so each failure was counted under its own name.
    EXPECT_EQ(Stat("fail_mssg_buf") + Stat("fail_set_length"), 0u);
}

}  // namespace
}  // namespace Morvane::Testing
