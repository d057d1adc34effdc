// The TDMA remote layer's test fixture: the layer in a simulated root, wired
// to the stand-ins, reloaded and ready to be acquired on hand-made plans.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_node_seam.h"
#include "oob/tdma/testing/tdma_stand_ins.h"

namespace Morvane {
namespace OOB {
namespace Testing {

inline std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
}
inline int NoConsole(const char*, ...) { return 0; }
inline void Post(uint32_t level, uint32_t category, uint32_t, const char* fmt, va_list args) {
    Reports().push_back("(" + std::to_string(level) + "," + std::to_string(category) + ") " +
                        Morvane::Testing::VFormat(fmt, args));
}

// The layer in a simulated root with its node and register file, wired to the
// stand-ins above and reloaded, with one SI set of version 1 for group 7:
// inroute 3 of 20 slots, each 60750 ticks, the frame 1215000 ticks, S0 100.
class TdmaTest : public ::testing::Test {
  protected:
    static constexpr uint16_t kGroup = 7;
    static constexpr uint16_t kFid = 3;
    static constexpr uint16_t kHdlc = 0x123;
    static constexpr uint16_t kVridMin = 10;
    static constexpr uint16_t kVridMax = 12;
    static constexpr uint16_t kVridAny = 15;
    static constexpr uint64_t kNcrBase = 1ull << 40;
    static constexpr uint32_t kFrameTicks = 1215000;
    static constexpr uint32_t kSlotTicks = 60750;
    static constexpr uint32_t kFsd = 5000;
    // 27000000 / 1350000 = 20 ticks a symbol: 5000 - (110 + 2).
    static constexpr int64_t kAdvance = 4888;

    void SetUp() override {
        Remote::ResetProcessValuesForTest();
        TdmaRemote::ResetTdmaProcessValuesForTest();
        TxInhibitResetForTest();
        ReleaseRemoteLock();
        GetRxOnlyModeState() = RxOnlyModeState();
        GetNetStateListeners() = NetStateListeners();
        GetMobilityLocation().ResetForTest();
        LED_API_LIB::ResetLedForTest();
        Morvane::Testing::WatchPoolComplaints();
        Morvane::Testing::PoolComplained() = false;
        SetClock(&m_clock);
        Reports().clear();
        SetEventReportSinks({&NoConsole, &Post});
        SetConsoleOutput(&m_console);
        SetLocalNMDID(NMDID(1234, 101));
        m_did = NMDID(1234, 101).GetDID();
        WriteFile(Root() + "/proc/fpga/pci/btp/sync-msg-word-offset", "");
        WriteFile(Root() + "/dev/tx-hpq", "");

        m_si.m_sct.m_inrouteGroupId = kGroup;
        m_si.m_fct.m_inrouteGroupId = kGroup;
        m_si.m_tct.m_inrouteGroupId = kGroup;
        m_si.m_sct.m_ncrBase = kNcrBase;
        m_si.m_sct.m_sequenceNumber = 100;
        m_si.m_sct.m_inrouteDuration = kFrameTicks;
        TCT::TimeslotEntry& slot = m_si.Timeslot(0);
        slot.m_symbolRate = 1350000;
        slot.m_timeslotDuration = kSlotTicks;
        slot.m_upstreamModeType = 0;
        slot.m_blockSize = 1;  // 170 bytes
        m_si.Inroute(kFid, 20);

        m_hw.m_fsd = kFsd;
        m_hw.m_ncr = true;
        m_layer.SetRemoteHardware(&m_hw);
        m_layer.SetStackManager(&m_stack);
        m_layer.SetManager(&m_stack.m_timers);
        m_layer.SetUpper(&m_above);
        m_layer.SetTdmaHardware(&m_tdma);
        // The root's plain files stand for the nodes.
        m_layer.SetFpgaNodes(&m_nodes);
        m_layer.SetSiTables(&m_si);
        m_layer.SetSiControl(&m_si);
        m_layer.SetLowerShim(&m_shim);
        ASSERT_TRUE(m_layer.Reload(&m_options));
        ASSERT_TRUE(m_layer.Init());
        m_layer.Stats().SetInt(Base::kOobAllocated, 1);
        m_hw.Take();
        m_tdma.Take();
        Reports().clear();
    }
    void TearDown() override {
        EXPECT_FALSE(Morvane::Testing::PoolComplained());
        SetConsoleOutput(nullptr);
        ResetEventReportDefaults();
        SetLocalNMDID(NMDID());
        ResetTickDefaults();
    }

    std::string Root() const { return m_root.Dir(); }

    // A plan of the set's versions for inroute 3 of group 7; slot values from
    // the start slot on.
    static IGrpTimePlanMsg_9_0 Plan(uint16_t seq, uint16_t flags, uint16_t start, uint16_t end,
                                    const std::vector<uint16_t>& slots = {}) {
        IGrpTimePlanMsg_9_0 msg;
        msg.Clear(seq);
        msg.SetFlags(flags);
        msg.SetVersions(1, 1, 1);
        msg.SetSuperframeId(kGroup);
        msg.SetFrameId(kFid);
        msg.SetSlotRange(start, end);
        for (size_t i = 0; i < slots.size(); ++i)
            (void)msg.SetSlot(static_cast<uint16_t>(start + i), slots[i], slots[i]);
        return msg;
    }
    static IGrpTimePlanMsg_9_0::UcpEntry Ucp(uint32_t hdlc, int16_t po, int32_t to, int32_t fo,
                                             uint16_t nc = 0) {
        IGrpTimePlanMsg_9_0::UcpEntry entry;
        entry.m_inrouteId = hdlc;
        entry.m_po = po;
        entry.m_nc = nc;
        entry.m_to = to;
        entry.m_fo = fo;
        return entry;
    }
    bool Feed(IGrpTimePlanMsg_9_0& msg) {
        std::vector<uint8_t> bytes = Encode(msg);
        EXPECT_FALSE(bytes.empty());
        return m_layer.ProcessTimePlanMsg(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // The hub's answer to this remote's acquisition: HDLC 0x123, VRs 10-12 and 15.
    IGrpTimePlanMsg_9_0 Answer(uint16_t seq, int16_t po = 15, int32_t to = 40, int32_t fo = -300,
                               uint16_t nc = 0) {
        IGrpTimePlanMsg_9_0 msg = Plan(seq,
                                       IGrpTimePlanMsg_9_0::kAcq | IGrpTimePlanMsg_9_0::kDidBased |
                                           IGrpTimePlanMsg_9_0::kHdlcMap,
                                       0, 19, std::vector<uint16_t>(20, 0));
        msg.SetHdlcMap(m_did, kHdlc, kVridMin, kVridMax, kVridAny);
        (void)msg.AddUcpEntry(Ucp(0, po, to, fo, nc));
        return msg;
    }
    // Off, answered, then joined on the first UCP record (plans 100 and 101).
    void Acquire() {
        IGrpTimePlanMsg_9_0 answer = Answer(100);
        Feed(answer);
        ASSERT_EQ(m_txState, kTxDetected);
        IGrpTimePlanMsg_9_0 ucp = Plan(101, 0, 0, 19, std::vector<uint16_t>(20, 0));
        (void)ucp.AddUcpEntry(Ucp(kHdlc, 20, 41, -310));
        Feed(ucp);
        ASSERT_EQ(m_txState, kTxAcquired);
        m_tdma.m_bursts.clear();
        m_tdma.m_frames.clear();
        m_tdma.m_debug_slots.clear();
        m_tdma.m_ucp.clear();
        m_tdma.Take();
        m_shim.m_frames.clear();
        m_shim.m_flags.clear();
        m_console.m_text.clear();
    }
    int Stat(int i) { return m_layer.Stats().GetInt(i); }

    Morvane::Testing::TempSysRoot m_root;
    ManualClock m_clock;
    Morvane::Testing::RecordingWritable m_console;
    uint32_t m_did = 0;
    uint32_t m_txState = 0;
    Options m_options;
    FakeRemoteHardware m_hw;
    FakeTdmaHardware m_tdma;
    FakeStackManager m_stack;
    FakeSi m_si;
    RecordingShim m_shim;
    SourceAbove m_above;
    LibcFpgaNodes m_nodes;
    TdmaRemote m_layer{nullptr, nullptr, nullptr, &m_txState, nullptr};
};

}  // namespace Testing
}  // namespace OOB
}  // namespace Morvane
