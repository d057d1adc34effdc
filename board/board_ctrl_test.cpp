#include "board/board_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/device.h"
#include "board/event_codes.h"
#include "board/event_mgr.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"

namespace {

using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;

std::vector<std::string> g_calls;

// Records every life-cycle call as "<call> <id>"; handles E_Event_GetMgr by
// writing 1234 into the record, and DumpRegisters leaves a line.
class RecordingDevice : public Morvane::Device {
  public:
    using Device::Device;
    bool Create(Options*) override { return Note("Create"); }
    bool Configure() override { return Note("Configure"); }
    bool RegisterCommands() override { return Note("RegisterCommands"); }
    bool RegisterEvents() override { return Note("RegisterEvents"); }
    bool SubscribeEvents() override { return Note("SubscribeEvents"); }
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event != E_Event_GetMgr) return false;
        *static_cast<uint32_t*>(argument) = 1234;
        return true;
    }
    bool ActivateTimer() override { return Note("ActivateTimer"); }
    void DumpRegisters() override { Note("DumpRegisters"); }

  private:
    bool Note(const char* call) {
        g_calls.push_back(std::string(call) + " " + std::to_string(m_id));
        return true;
    }
};

Morvane::Device* MakeRecording(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new RecordingDevice(owner, id, family);
}
Morvane::Device* MakeNothing(BoardCtrl*, uint32_t, uint32_t) { return nullptr; }

class BoardCtrlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_send_event_failures = 0;
        Morvane::SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < 64; ++id) BoardCtrl::SetDeviceCreator(id, &MakeRecording);
    }
    void TearDown() override {
        while (m_ctrl && BoardCtrl::RefCountForTest() > 0) m_ctrl->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        g_send_event_failures = 0;
    }
    BoardCtrl* Make(const char* upstream = nullptr, const char* product = nullptr) {
        if (upstream) m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", upstream);
        if (product) m_options.SetValue("OPTIONS_FILE", "product_mode", product);
        m_ctrl = BoardCtrl::GetInstance(nullptr);
        m_init = m_ctrl->Init(&m_options);
        return m_ctrl;
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id < 64; ++id)
            if (m_ctrl->DeviceExists(id)) ids.push_back(id);
        return ids;
    }

    Morvane::Testing::FixedBoardQueries m_queries{1, 0};
    Options m_options;
    BoardCtrl* m_ctrl = nullptr;
    bool m_init = false;
};

std::vector<uint32_t> Sorted(std::vector<uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_F(BoardCtrlTest, EachFamilyModeAndDemodulatorGetsExactlyItsIds) {
    const std::vector<uint32_t> common = {1,  11, 12, 16, 18, 19, 20, 21, 22,
                                          24, 31, 32, 36, 37, 38, 42, 47};
    struct {
        int family;
        std::vector<uint32_t> own;     // besides the common ones
        std::vector<uint32_t> demod2;  // with the second demodulator
    } cases[] = {
        {1, {17, 23, 25, 26, 33, 34, 35, 39, 40, 41}, {52, 63}},
        {4, {17, 33, 34, 35, 43, 44, 45}, {52, 63}},
        {6, {27, 30, 41, 43, 46}, {48, 52, 58, 59, 62, 63}},
        {2, {33, 34, 35}, {52, 63}},
    };
    for (const auto& c : cases) {
        for (bool scpc : {false, true}) {
            for (bool demod2 : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "family " << c.family << " scpc " << scpc << " demod2 " << demod2);
                m_queries.m_family = c.family;
                m_queries.m_demod2 = demod2;
                Make(scpc ? "morvane_scpc" : "morvane_tdma");
                ASSERT_TRUE(m_init);
                std::vector<uint32_t> expected = common;
                expected.insert(expected.end(), c.own.begin(), c.own.end());
                if (scpc) expected.insert(expected.end(), {28, 29});
                if (demod2) expected.insert(expected.end(), c.demod2.begin(), c.demod2.end());
                EXPECT_EQ(Ids(), Sorted(expected));
                EXPECT_EQ(m_ctrl->GetUpstreamMode(), scpc ? 1u : 2u);
                m_ctrl->Release();
            }
        }
    }
}

TEST_F(BoardCtrlTest, PassesRunInAscendingIdOrder) {
    m_queries.m_family = 4;
    Make();
    std::vector<std::string> expected;
    for (const char* pass : {"Create", "RegisterEvents", "SubscribeEvents"}) {
        for (uint32_t id : Ids()) expected.push_back(std::string(pass) + " " + std::to_string(id));
    }
    EXPECT_EQ(g_calls, expected);

    g_calls.clear();
    ASSERT_TRUE(m_ctrl->Reload(&m_options));
    EXPECT_EQ(g_calls.front(), "Configure 1");
    EXPECT_EQ(g_calls.back(), "Configure 47");

    g_calls.clear();
    m_ctrl->ActivateTimer();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ActivateTimer 36", "ActivateTimer 47",
                                                 "ActivateTimer 37", "ActivateTimer 31",
                                                 "ActivateTimer 21", "ActivateTimer 45"}));
}

TEST_F(BoardCtrlTest, ProductAndUpstreamModes) {
    struct {
        const char* product;
        uint32_t mode;
    } cases[] = {{nullptr, 1}, {"legacy", 1}, {"dvbs2", 2}, {"DVBS2", 1}};
    for (const auto& c : cases) {
        Options options;
        if (c.product) options.SetValue("OPTIONS_FILE", "product_mode", c.product);
        BoardCtrl* ctrl = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(ctrl->Init(&options));
        EXPECT_EQ(ctrl->GetProductMode(), c.mode) << (c.product ? c.product : "(none)");
        EXPECT_EQ(ctrl->GetUpstreamMode(), 2u);
        ctrl->Release();
    }
    BoardCtrl* ctrl = BoardCtrl::GetInstance(nullptr);
    EXPECT_FALSE(ctrl->Init(nullptr));
    ctrl->Release();
}

TEST_F(BoardCtrlTest, FailedCreationStepLogsAndKeepsWhatWasMade) {
    TraceCapture trace;
    BoardCtrl::SetDeviceCreator(DEV_TX_PLL, &MakeNothing);
    Make();
    EXPECT_FALSE(m_init);
    EXPECT_TRUE(trace.Has(0, "CreateTxPath failed\n"));
    EXPECT_TRUE(m_ctrl->DeviceExists(DEV_TX_SYNTH));
    EXPECT_FALSE(m_ctrl->DeviceExists(DEV_TX_EXPBRD));
    EXPECT_TRUE(g_calls.empty());  // no pass ran
}

TEST_F(BoardCtrlTest, SendEventDeliversOrFailsWithOneLineAndCount) {
    Make();
    uint32_t record = 7;
    EXPECT_TRUE(m_ctrl->SendEvent(E_Event_GetMgr, DEV_COMMON_EXT, DEV_TX_TXCTRL, &record));
    EXPECT_EQ(record, 1234u);
    EXPECT_EQ(BoardCtrl::SendFailures(), 0u);

    struct {
        uint32_t event, sender, destination;
        const char* line;
    } cases[] = {
        {E_Event_RxOn, 1, 31,
         "******** Send Event Failed -- 12 (E_Event_RxOn)  from 0x01 (DEV_COMMON_EXT) to 0x1F "
         "(DEV_TX_TXCTRL)\n"},
        // An id that holds no device on this board.
        {E_Event_GetMgr, 31, 50,
         "******** Send Event Failed -- 17 (E_Event_GetMgr)  from 0x1F (DEV_TX_TXCTRL) to 0x32 "
         "(DEV_RX2_AGC)\n"},
        {E_Event_GetMgr, 1, 64,
         "******** Send Event Failed -- 17 (E_Event_GetMgr)  from 0x01 (DEV_COMMON_EXT) to 0x40 "
         "(DEV_COUNT)\n"},
        {470, 65, 200,
         "******** Send Event Failed -- 470 (Unknown)  from 0x41 (Unknown) to 0xC8 (Unknown)\n"},
    };
    uint32_t failures = 0;
    for (const auto& c : cases) {
        TraceCapture trace;
        record = 7;
        EXPECT_FALSE(m_ctrl->SendEvent(c.event, c.sender, c.destination, &record));
        EXPECT_EQ(record, 7u);
        EXPECT_EQ(trace.tagged(), std::string("[4]") + c.line);
        EXPECT_EQ(BoardCtrl::SendFailures(), ++failures);
    }
}

TEST_F(BoardCtrlTest, DumpregCommand) {
    m_queries.m_family = 6;
    Make();
    auto run = [&](std::vector<const char*> words) {
        words.insert(words.begin(), "dumpreg");
        RecordingWritable out;
        m_ctrl->DumpRegCommand(out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    const std::string usage = "Usage:\tdevice [#]|display";
    EXPECT_EQ(run({}), usage);
    EXPECT_EQ(run({"regs"}), usage);
    std::string listing;
    for (uint32_t id : Ids()) {
        listing +=
            "Device id " + std::to_string(id) + " name " + BoardCtrl::GetDeviceName(id) + "\n";
    }
    EXPECT_EQ(run({"DISPLAY"}), listing);
    EXPECT_EQ(listing.substr(0, 65),
              "Device id 1 name DEV_COMMON_EXT\nDevice id 11 name DEV_COMMON_FAN\n");
    g_calls.clear();
    EXPECT_EQ(run({"device", "43"}), "");
    EXPECT_EQ(g_calls, std::vector<std::string>{"DumpRegisters 43"});
    g_calls.clear();
    EXPECT_EQ(run({"Device", "99"}), "");
    EXPECT_EQ(run({"device"}), "");
    EXPECT_EQ(run({"device", "x1"}), "");
    EXPECT_EQ(run({"device", "50"}), "");  // no such device here
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(BoardCtrlTest, AntennaPointerComesAndGoes) {
    Make();
    EXPECT_FALSE(m_ctrl->DeviceExists(DEV_COMMON_ANTENNA));
    g_calls.clear();
    EXPECT_TRUE(m_ctrl->SetAntennaPointer(true));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Create 13", "RegisterEvents 13", "Configure 13",
                                                 "SubscribeEvents 13", "RegisterCommands 13"}));
    EXPECT_TRUE(m_ctrl->DeviceExists(DEV_COMMON_ANTENNA));
    EXPECT_FALSE(m_ctrl->SetAntennaPointer(false));
    EXPECT_FALSE(m_ctrl->DeviceExists(DEV_COMMON_ANTENNA));
}

TEST_F(BoardCtrlTest, CountedInstance) {
    TraceCapture trace;
    BoardCtrl* first = BoardCtrl::GetInstance(nullptr);
    BoardCtrl* second = BoardCtrl::GetInstance(reinterpret_cast<Morvane::MdmCtrl*>(0x10));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->Owner(), nullptr);  // the second owner is ignored
    first->Release();
    EXPECT_EQ(BoardCtrl::RefCountForTest(), 1);
    second->Release();
    EXPECT_EQ(trace.tagged(),
              "[0]BoardCtrl object Ref. count: 2\n"
              "[0]BoardCtrl object Ref. count: 1\n"
              "[0]Deleting BoardCtrl object\n");
}

TEST_F(BoardCtrlTest, PlaceholdersSucceedButHandleNothing) {
    BoardCtrl::ResetDeviceCreatorsForTest();
    Make();
    ASSERT_TRUE(m_init);
    EXPECT_TRUE(m_ctrl->ReloadDevices());
    EXPECT_TRUE(m_ctrl->DeviceExists(DEV_TX_TXCTRL));
    uint32_t record = 5;
    EXPECT_FALSE(m_ctrl->SendEvent(E_Event_GetMgr, 1, DEV_TX_TXCTRL, &record));
    EXPECT_EQ(record, 5u);
    ASSERT_NE(m_ctrl->GetEventMgr(), nullptr);
}

}  // namespace

namespace {

struct Registered {
    std::string path;
    uint32_t access;
    bool debug_only;
    std::string help;
    bool operator==(const Registered&) const = default;
};

void Collect(const std::string& path, const Console::Command& command, void* arg) {
    static_cast<std::vector<Registered>*>(arg)->push_back(
        {path, command.m_access, command.m_debug_only, command.m_help});
}

TEST_F(BoardCtrlTest, RegistersEvtmgrAtInitAndDumpregWithTheCommands) {
    ConsoleClearCommands();
    Make();
    std::vector<Registered> found;
    Console::GlobalCommandTree().ForEach(&Collect, &found);
    EXPECT_EQ(found, (std::vector<Registered>{{"evtmgr", 0xEFFFFFFE, true, "Event details"}}));
    m_ctrl->RegisterCommands();
    found.clear();
    Console::GlobalCommandTree().ForEach(&Collect, &found);
    EXPECT_EQ(found, (std::vector<Registered>{{"dumpreg", 0xEFFFFFFE, true, "Dump register Values"},
                                              {"evtmgr", 0xEFFFFFFE, true, "Event details"}}));
    m_ctrl->Release();
    m_ctrl = nullptr;
    found.clear();
    Console::GlobalCommandTree().ForEach(&Collect, &found);
    EXPECT_TRUE(found.empty());  // both leave with their owners
}

}  // namespace
