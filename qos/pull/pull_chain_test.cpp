// The transmit path of a remote on driven time: traffic into three VR
// distributors between the distributor MUXes, the pull engine below them,
// planned slots as the TDMA layer pulls them, control messages and the
// statistics reporter on a recording manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/nmdid.h"
#include "foundation/core/random_below.h"
#include "foundation/loop/tick.h"
#include "qos/distributor/core.h"
#include "qos/distributor/packet_id_mgr.h"
#include "qos/pull/pull_engine.h"
#include "qos/pull/sl_stats_reporter.h"
#include "qos/testing/distributor_muxes.h"
#include "qos/testing/distributor_support.h"
#include "qos/testing/scripted_requester.h"
#include "qos/testing/traffic_source.h"

namespace Morvane::Testing {
namespace {

using QoS::PullEngine;
using QoS::Distributor::Core;
using Slot = SlotSource::PlannedSlot;

// Fixes each draw at 0, so that two runs see the same sequence of random choices.
int ZeroDraw() { return 0; }

// Used both as the cores' payload size and as the engine's slot size; the two must agree for a
// full payload to fill a slot exactly.
constexpr uint32_t kPayload = 436;
// No section in kOptions names VR 9, so the engine has no layer for it and must fill these slots
// from other layers.
constexpr uint16_t kFreeVr = 9;
constexpr uint8_t kControlTag = 0xC0;

// VR 2 keeps its slots to itself, so every shared slot shows VR 0.
const char kOptions[] =
    "[PULL_ENGINE]\ndemand_request_vrid = 1\n"
    "[UPSTREAM_VR]\nvirtual_remote_id = 0\nflush_timeout = 100\n"
    "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\nflush_timeout = 100\n"
    "[UPSTREAM_VR_2]\nvirtual_remote_id = 2\nflush_timeout = 100\ncross_share_enable = 0\n"
    "[SERVICE_LEVEL]\nservice_level_id = 0\nvirtual_remote_id = 0\n"
    "[SERVICE_LEVEL_1]\nservice_level_id = 0\nvirtual_remote_id = 1\n"
    "[SERVICE_LEVEL_2]\nservice_level_id = 0\nvirtual_remote_id = 2\n";

// What a slot carried, as the engine's counters tell it.
enum class Kind { kActive, kReport, kVr0, kVr1, kVr2, kWaste, kOther };

// The names go into the compared vectors, so a failing frame prints as words and not as enum
// numbers.
const char* NameOf(Kind kind) {
    switch (kind) {
        case Kind::kActive:
            return "active";
        case Kind::kReport:
            return "report";
        case Kind::kVr0:
            return "vr0";
        case Kind::kVr1:
            return "vr1";
        case Kind::kVr2:
            return "vr2";
        case Kind::kWaste:
            return "waste";
        default:
            return "other";
    }
}

// The clock, the random draw and the local NMDID live outside the fixture. TearDown has to put
// them back, or the global clock would go on pointing into a destroyed m_clock.
class PullChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetRandomDraw(&ZeroDraw);
        SetClock(&m_clock);
        m_savedId = GetLocalNMDID();
        SetLocalNMDID(NMDID(0x00C81234));
        // Baseline for the leak check at the end of the test, taken before the test creates
        // anything.
        m_outstanding = Outstanding();
    }
    void TearDown() override {
        SetLocalNMDID(m_savedId);
        ResetTickDefaults();
        SetRandomDraw(nullptr);
    }

    ManualClock m_clock;
    TestTimerManager m_timers;
    NMDID m_savedId;
    uint32_t m_outstanding = 0;
};

TEST_F(PullChainTest, EverySlotIsFilledInItsOrder) {
    {
        // Everything lives in an inner block so that the destructors have run before the last
        // check counts buffers. Reverse destruction also ends the engine, the reporter and the
        // control requester before the manager whose address they hold.
        QoS::Distributor::PacketIdMgr ids;
        std::vector<std::unique_ptr<Core>> cores;
        DistributorMuxes muxes;
        RecordingManager manager;
        PullEngine engine(&manager);
        SLStatsReporter reporter(&manager, &m_timers);
        ScriptedRequester control("CONTROL", &manager, kControlTag);
        auto options = OptionsOf(kOptions);
        for (uint16_t vr = 0; vr < 3; ++vr) {
            cores.push_back(
                std::make_unique<Core>(&ids, QoS::Distributor::REMOTE_DISTRIBUTOR, vr, 0));
            Core& core = *cores.back();
            core.Timer::Periodic::SetManager(&m_timers);
            ASSERT_TRUE(core.Reload(options.get(), 0));
            core.SetPayloadSize(kPayload);
            muxes.Register(vr, &core);
            reporter.AddDistributor(&core);
        }
        engine.Timer::Periodic::SetManager(&m_timers);
        engine.SetUpper(&muxes.m_up);
        // Creates the layer for VR 0 with default parameters; the Reload below finds that layer
        // and loads its own section into it.
        engine.SetDefaultVR(0);
        engine.SetFreeVR(kFreeVr);
        engine.SetSlotSize(kPayload);
        ASSERT_TRUE(engine.Reload(options.get(), "UPSTREAM_VR", "UPSTREAM_PR_QOS"));
        manager.AddRequester(&control);
        manager.AddRequester(&reporter);
        reporter.SetHdlc(0x0123);
        auto nms = OptionsOf(
            "[NMS]\nsl_stats_report_enabled = 1\nfastest_sl_stats_report_interval_sec = 1\n"
            "slowest_sl_stats_report_interval_sec = 60\n");
        ASSERT_TRUE(reporter.Reload(nms->FindGroup("NMS")));

        DrivenTime time{&m_clock, &m_timers};
        TrafficSource traffic(&muxes.m_down, 3);
        // VR 1 gets no traffic. Its slots therefore show what the engine does when a slot's own
        // layer comes up empty.
        for (uint16_t vr : {0, 2}) {
            traffic.AddRow({.min_size = 60, .max_size = 900, .per_tick = 6, .mux_key = vr});
        }
        // One frame is eight slots, two each for VR 1, VR 0, VR 2 and the free VR.
        SlotSource plan(&engine, {{1}, {1}, {0}, {0}, {2}, {2}, {kFreeVr}, {kFreeVr}});

        // Each slot's source from the counters that moved in its pull.
        auto count = [&](const char* name) { return engine.GetLocalStats()->GetUInt(name); };
        // A layer's num_pulldown moves just when that layer hands over a buffer; empty and refused
        // pulls have counters of their own.
        auto pulls = [&](uint32_t vr) {
            return engine.FindLayer(vr)->GetLocalStats()->GetUInt("num_pulldown");
        };
        std::vector<std::vector<Kind>> frames;
        std::vector<Kind> frame;
        uint32_t active = 0, opportunistic = 0, waste = 0, by_vr[3] = {};
        // Must run once before the first slot and again after each one, since the observer sees a
        // slot's source only as the difference from the last snapshot.
        auto snapshot = [&] {
            active = count("tx_num_active_mssg");
            opportunistic = count("tx_num_opportunistic");
            waste = count("tx_num_waste");
            for (uint32_t vr = 0; vr < 3; ++vr) by_vr[vr] = pulls(vr);
        };
        snapshot();
        uint32_t waited_at_waste = 0;
        // A slot whose watched counters all stood still keeps kOther, for example a message from
        // the pushdown queue. That fails the busy comparison instead of passing unnoticed.
        plan.SetObserver([&](const Slot&, const uint8_t* descriptor, const MssgBuf* carried) {
            Kind kind = Kind::kOther;
            if (count("tx_num_active_mssg") != active) kind = Kind::kActive;
            if (count("tx_num_opportunistic") != opportunistic) kind = Kind::kReport;
            if (count("tx_num_waste") != waste) {
                kind = Kind::kWaste;
                EXPECT_EQ(carried, nullptr);
                // Nothing waited that the slot could take: no control
                // message, no pending report.
                waited_at_waste += reporter.HasPendingReport() ||
                                   !manager.GetActiveList().IsEmpty() ||
                                   !manager.GetOpportunisticList().IsEmpty() ||
                                   !manager.GetActiveQueue().IsEmpty() ||
                                   !manager.GetOpportunisticQueue().IsEmpty();
            }
            // Relies on kVr0, kVr1 and kVr2 being consecutive: VR 2 gives kVr0 + 2, which is kVr2.
            for (uint32_t vr = 0; vr < 3; ++vr) {
                if (pulls(vr) != by_vr[vr]) kind = static_cast<Kind>(int(Kind::kVr0) + vr);
            }
            EXPECT_EQ(descriptor[2], 0);  // no mesh VR
            frame.push_back(kind);
            snapshot();
        });
        std::vector<Bytes> reports;
        // The sink owns the carried buffer and must release it, so a report is copied out first.
        // The length test also guarantees the six bytes that the header check at the end reads.
        plan.SetSink([&](MssgBuf* carried) {
            if (carried->m_length >= 6 && carried->Data()[0] == 0x81 &&
                carried->Data()[1] == 0x23) {
                reports.push_back(DataOf(carried));
            }
            MssgBuf::Release(carried, "test");
        });

        using K = Kind;
        // The first VR 1 slot takes the control message, as VR 1 is the demand VR. The second
        // finds neither control nor VR 1 traffic and is shared; VR 2 does not share, so VR 0 fills
        // it, as it does the two free slots.
        const std::vector<Kind> busy = {K::kActive, K::kVr0, K::kVr0, K::kVr0,
                                        K::kVr2,    K::kVr2, K::kVr0, K::kVr0};
        // Busy: one control message a frame on a saturated remote.
        uint32_t warm_up_waste = 0;
        // Fifteen steps of 100 ms end at 1.5 s, so the 1 s report interval runs out inside the
        // busy phase, at n = 9.
        for (int n = 0; n < 15; ++n) {
            time.Advance(100);
            traffic.Push();
            control.Script(80);
            control.SetActive();
            frame.clear();
            plan.Frame();
            if (n == 3) warm_up_waste = count("tx_num_waste");  // the queues fill up first
            if (n >= 4) {
                SCOPED_TRACE(n);
                std::vector<std::string> got, want;
                for (Kind k : frame) got.push_back(NameOf(k));
                for (Kind k : busy) want.push_back(NameOf(k));
                EXPECT_EQ(got, want);
            }
        }
        // The report was taken at 1 s and waits: no slot went empty.
        EXPECT_TRUE(reporter.HasPendingReport());
        // Equality with the count taken after frame 3 means that frames 4 to 14 wasted nothing,
        // although a report was waiting.
        EXPECT_EQ(count("tx_num_waste"), warm_up_waste);
        EXPECT_TRUE(reports.empty());

        // Quiet: the queues drain, the report takes the first slot that
        // would go empty, and only then are slots wasted.
        std::vector<Kind> after;
        // Stops once a frame ends in a wasted slot with no report pending. The cap of 200 frames,
        // 20 s of driven time, keeps a queue that never drains from hanging the test.
        for (int n = 0;
             n < 200 && (after.empty() || after.back() != K::kWaste || reporter.HasPendingReport());
             ++n) {
            time.Advance(100);
            frame.clear();
            plan.Frame();
            after.insert(after.end(), frame.begin(), frame.end());
        }
        // The size of the vector stands for "not seen", as no real index reaches it.
        size_t first_report = after.size(), first_waste = after.size();
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i] == K::kReport && first_report == after.size()) first_report = i;
            if (after[i] == K::kWaste && first_waste == after.size()) first_waste = i;
        }
        // Without this check a missing report would show up just as a confusing order failure
        // below.
        ASSERT_LT(first_report, after.size());
        EXPECT_LT(first_report, first_waste);
        EXPECT_EQ(std::count(after.begin(), after.end(), K::kReport), 1);
        EXPECT_EQ(std::count(after.begin(), after.end(), K::kVr1), 0);
        EXPECT_EQ(waited_at_waste, 0u);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(Bytes(reports[0].begin(), reports[0].begin() + 6),
                  (Bytes{0x81, 0x23, 0x7F, 0xE8, 0x00, 0x00}));
        EXPECT_EQ(reporter.GetStats()->GetUInt("num_opportunistic"), 1u);
        // Each planned slot names either a VR with a layer or the free VR, which skips the layer
        // lookup, so the mismatch counter must stay at 0.
        EXPECT_EQ(count("tx_no_vrid_match"), 0u);
    }
    // All owners are gone here, so any difference is a buffer that was never released, or released
    // twice.
    EXPECT_EQ(Outstanding(), m_outstanding);
}

}  // namespace
}  // namespace Morvane::Testing
