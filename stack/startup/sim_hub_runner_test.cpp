// The simulated hub of a root, started as talvor starts it, with the real
// fpga drivers and satellite shims of a TDMA remote on the shared simulated
// module and a driven clock: the receive driver brings the hub's outbound up
// through its shim, the event drivers see the frame events, and the transmit
// driver's burst writer carries a remote's acquisition responses in the slot
// its plan gives, until the hub takes the remote into the network.
#include "stack/startup/sim_hub_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "drivers/fpga/fpga_event_drivers.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "drivers/fpga/rx_fpga_driver.h"
#include "drivers/fpga/timeplan_if.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/xdr/message.h"
#include "net/sat/fpga_shim.h"
#include "platform/hub/sim_hub.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr uint32_t kDid = 0x00A1B2C3;

void WriteHubFile(const std::string& root, const Sim::HubSettings& settings) {
    fs::create_directories(root + "/var/lib/simboard/hub");
    fs::create_directories(root + "/var/lib/simboard/outbound");
    std::ofstream(root + Sim::kSimHubFile) << Sim::HubSettingsText(settings);
}

// The layers above the remote's shims: what comes up is kept; the newest
// invitation to this DID is answered, with its correction echoed, in every
// burst slot the transmit driver pulls for.
class Remote : public Protocol {
  public:
    Remote() : Protocol("remote") {}
    ~Remote() override {
        for (MssgBuf* buffer : m_up) MssgBuf::Release(buffer, "remote");
    }

    bool PushUp(MssgBuf* buffer) override {
        const Bytes frame = Testing::DataOf(buffer);
        m_up.push_back(buffer);
        if (frame.size() < 10) return true;
        // The hub's end of the link session speaks on the remote's address.
        if (LoadBe16(frame.data()) == 0x8042) {
            ++m_link_frames;
            return true;
        }
        const uint16_t type = LoadBe16(frame.data() + 8);
        ++m_types[type];
        if (m_on_frame) m_on_frame(type, frame);
        if (type == IGrpTimePlanMsg_9_0::kType) {
            IGrpTimePlanMsg_9_0 plan(frame.data() + 6, static_cast<uint32_t>(frame.size() - 6));
            if (plan.IsDecoded() && plan.HasFlag(IGrpTimePlanMsg_9_0::kAcq) &&
                plan.GetHdlcMap().m_acqId == kDid) {
                IGrpTimePlanMsg_9_0::UcpEntry correction;
                plan.GetFirstUcpEntry(&correction);
                m_answer = {plan.GetSequenceNumber(), correction.m_to, correction.m_fo,
                            correction.m_po};
                m_invited = true;
            }
        }
        return true;
    }

    MssgBuf* PullDown(void*) override {
        ++m_pulls;
        if (!m_invited) return nullptr;
        // Demand word, OOB header, then the response written field by field.
        Bytes frame = {0x00, 0x00, 0x80, 0x42, 0x7F, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2E};
        auto word = [&frame](uint32_t value) {
            uint8_t bytes[4];
            StoreBe32(bytes, value);
            frame.insert(frame.end(), bytes, bytes + 4);
        };
        word(static_cast<uint32_t>(m_answer.m_to));
        word(static_cast<uint32_t>(m_answer.m_fo));
        word(static_cast<uint32_t>(m_answer.m_po));
        word(0);
        word(0);
        word(0);
        word(m_answer.m_sequence);
        word(0);
        ++m_answers;
        return Testing::BufferOf(frame, 64, "remote");
    }

    struct Answer {
        uint16_t m_sequence = 0;
        int32_t m_to = 0;
        int32_t m_fo = 0;
        int32_t m_po = 0;
    };
    std::vector<MssgBuf*> m_up;
    std::map<uint16_t, int> m_types;
    int m_link_frames = 0;
    std::function<void(uint16_t type, const Bytes& frame)> m_on_frame;
    bool m_invited = false;
    Answer m_answer;
    int m_pulls = 0;
    int m_answers = 0;
};

// The remote's plan: the frame's last slot, which the invitation offers.
struct PlanFiller {
    void OnPlan(OOB::timeplan_if* plan) {
        ++m_frames;
        plan->SetTotalSlots(4);
        plan->SetAssignedSlots(1);
        for (uint32_t i = 0; i < 4; ++i) plan->Entry(i)[1] = 0;
        plan->Entry(3)[1] = OOB::timeplan_if::kAssignedBit;
    }
    int m_frames = 0;
};

struct Counter {
    void Count() { ++m_count; }
    int m_count = 0;
};

class SimHubRunnerTest : public ::testing::Test {
  protected:
    SimHubRunnerTest() {
        SetClock(&m_clock);
        Sim::FpgaModule::Shared().Reset();
    }
    ~SimHubRunnerTest() override {
        Sim::FpgaModule::Shared().Reset();
        SetClock(nullptr);
    }

    ManualClock m_clock;
    Testing::TempSysRoot m_root{"sim_hub_runner"};
};

TEST_F(SimHubRunnerTest, NothingRunsWithoutAHubFile) {
    SimHubRunner runner;
    EXPECT_FALSE(runner.StartIfPresent());
    EXPECT_EQ(runner.GetHub(), nullptr);
    EXPECT_EQ(Sim::FpgaModule::Shared().FindNode(Sim::kHubOutboundNode), nullptr);
}

TEST_F(SimHubRunnerTest, ABadHubFileIsNamedAndNoHubRuns) {
    fs::create_directories(m_root.Dir() + "/var/lib/simboard/hub");
    std::ofstream(m_root.Dir() + Sim::kSimHubFile) << "[HUB]\nmode = fdma\n";
    Testing::TraceCapture trace;
    SimHubRunner runner;
    EXPECT_FALSE(runner.StartIfPresent());
    EXPECT_EQ(runner.GetHub(), nullptr);
    bool named = false;
    for (const Testing::TraceLine& line : trace.lines()) {
        named |=
            line.text == "Simulated hub not started: HUB mode: \"fdma\" is neither tdma nor scpc\n";
    }
    EXPECT_TRUE(named);
}

// The hub network's tun is tried only when both variables name it; a tun out
// of reach leaves the echo responder, and says so.
TEST_F(SimHubRunnerTest, TheHubNetworksTunIsTriedOnlyWhenBothVariablesNameIt) {
    Sim::HubSettings settings;
    settings.m_ip_address = IpAddr(0x0A4E0001);
    WriteHubFile(m_root.Dir(), settings);
    struct Case {
        const char* netns;
        const char* tun;
        bool tried;
    };
    const Case cases[] = {
        {nullptr, nullptr, false},
        {"/nonexistent/netns/hub", nullptr, false},
        {nullptr, "hub0", false},
        {"", "hub0", false},
        {"/nonexistent/netns/hub", "hub0", true},
    };
    const std::string line =
        "Simulated hub: no tun hub0 in /nonexistent/netns/hub (cannot open the namespace: No "
        "such file or directory); echo replies stay\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.netns ? c.netns : "-") << " " << (c.tun ? c.tun : "-"));
        for (const auto& [name, value] :
             {std::pair{kHubNetnsVariable, c.netns}, std::pair{kHubTunVariable, c.tun}}) {
            if (value != nullptr)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        Testing::TraceCapture trace;
        {
            SimHubRunner runner;
            ASSERT_TRUE(runner.StartIfPresent());
            EXPECT_EQ(runner.GetLink()->GetTun(), nullptr);
            EXPECT_NE(runner.GetLink()->GetEchoResponder(), nullptr);
        }
        bool named = false;
        for (const Testing::TraceLine& traced : trace.lines()) named |= traced.text == line;
        EXPECT_EQ(named, c.tried);
        Sim::FpgaModule::Shared().Reset();
    }
    unsetenv(kHubNetnsVariable);
    unsetenv(kHubTunVariable);
}

// The hub file written again while the hub runs: the link end's DFOE master
// takes its options once the next check sees the new file, and pushes a new
// version only when the remote's groups changed; the hub's log says which.
TEST_F(SimHubRunnerTest, TheHubFileWrittenAgainGoesToTheDfoeMaster) {
    const std::string path = m_root.Dir() + Sim::kSimHubFile;
    const std::string hub = Sim::HubSettingsText(Sim::HubSettings());
    WriteHubFile(m_root.Dir(), Sim::HubSettings());
    std::ofstream(path, std::ios::app) << "[RMT_REMOTE_DEFINITION]\nallowed_modcod_bitmap = 3\n";
    auto replace = [&](const std::string& text) {
        std::ofstream(path + ".new") << text;
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    };
    auto log = [&] {
        std::ifstream in(m_root.Dir() + Sim::kSimHubLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    SimHubRunner runner;
    ASSERT_TRUE(runner.StartIfPresent());
    const uint32_t first = runner.GetLink()->OptionsVersion();
    EXPECT_FALSE(runner.CheckHubFile());  // the file the start read

    // A changed remote group: a new version, found by the once-a-second check.
    replace(hub + "[RMT_REMOTE_DEFINITION]\nallowed_modcod_bitmap = 1ff\n");
    m_clock.AdvanceMs(SimHubRunner::kHubFileCheckMs);
    runner.RunExpired();
    EXPECT_EQ(runner.GetLink()->OptionsVersion(), first + 1);
    EXPECT_NE(log().find(" hub file changed: its options to the link end\n"), std::string::npos);
    EXPECT_NE(log().find(" dfoe: pushing options version " + std::to_string(first + 1) +
                         " to the remote\n"),
              std::string::npos)
        << log();
    EXPECT_FALSE(runner.CheckHubFile());

    // The same remote groups beside a changed hub group: no new version.
    replace(hub + "[RMT_REMOTE_DEFINITION]\nallowed_modcod_bitmap = 1ff\n[LL]\nll_x = 1\n");
    EXPECT_TRUE(runner.CheckHubFile());
    EXPECT_EQ(runner.GetLink()->OptionsVersion(), first + 1);
    EXPECT_NE(log().find(" dfoe: the remote's options did not change\n"), std::string::npos);

    // A file that does not parse is named and changes nothing; gone, too.
    replace(hub + "[RMT_REMOTE_DEFINITION\n");
    EXPECT_TRUE(runner.CheckHubFile());
    EXPECT_EQ(runner.GetLink()->OptionsVersion(), first + 1);
    EXPECT_NE(log().find(" hub file not taken: "), std::string::npos) << log();
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_TRUE(runner.CheckHubFile());
    EXPECT_NE(log().find(" hub file not taken: " + path + ": "), std::string::npos) << log();
    EXPECT_EQ(runner.GetLink()->OptionsVersion(), first + 1);
}

// A changed hub file reconfigures the running hub at the next look; one it
// cannot take is named in the hub's log and the hub runs on as it was.
TEST_F(SimHubRunnerTest, AChangedHubFileReconfiguresTheRunningHub) {
    Sim::HubSettings settings;
    WriteHubFile(m_root.Dir(), settings);
    SimHubRunner runner;
    ASSERT_TRUE(runner.StartIfPresent());
    Sim::Hub* hub = runner.GetHub();
    ASSERT_NE(hub, nullptr);
    const std::string log_path = m_root.Dir() + "/var/log/simboard/hub.log";
    auto next_look = [&] {
        m_clock.AdvanceMs(SimHubRunner::kHubFileCheckMs);
        runner.RunExpired();
    };
    auto count = [&](const std::string& text) {
        const std::string log = Testing::Slurp(log_path);
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };

    next_look();
    EXPECT_EQ(count("hub settings changed"), 0u);
    settings.m_timeslots = 50;
    WriteHubFile(m_root.Dir(), settings);
    next_look();
    EXPECT_EQ(hub->Settings().m_timeslots, 50u);
    EXPECT_EQ(hub->Settings().m_si_version, 2);
    EXPECT_EQ(count(" hub settings changed: SI version 2, 50 timeslots, 4 traffic slots, symbol "
                    "rate 1000000, block size 2\n"),
              1u);
    // An unchanged file is not taken again.
    next_look();
    EXPECT_EQ(count("hub settings changed"), 1u);

    settings.m_frame_id = 9;
    WriteHubFile(m_root.Dir(), settings);
    next_look();
    EXPECT_EQ(hub->Settings().m_frame_id, 1);
    EXPECT_EQ(count(" hub file not taken: mode, DID, group, frame id, HDLC, VR ids, frame, period "
                    "and address cannot change in a running hub\n"),
              1u);
    fs::create_directories(m_root.Dir() + "/var/lib/simboard/hub");
    std::ofstream(m_root.Dir() + Sim::kSimHubFile) << "[HUB]\ntimeslots = many\n";
    next_look();
    EXPECT_EQ(count(" hub file not taken: HUB timeslots: \"many\" is not a number from 1 to 512\n"),
              1u);
    EXPECT_EQ(hub->Settings().m_timeslots, 50u);
    EXPECT_TRUE(hub->Running());
}

// The root's outbound switch, as a user writes it under a running hub, cuts
// and restores the hub's outbound itself at the next look; a file caught
// half written changes nothing, one that is gone reads on.
TEST_F(SimHubRunnerTest, TheOutboundSwitchCutsAndRestoresTheHubsOutbound) {
    WriteHubFile(m_root.Dir(), Sim::HubSettings());
    SimHubRunner runner;
    ASSERT_TRUE(runner.StartIfPresent());
    Sim::Hub* hub = runner.GetHub();
    const std::string rx1 = m_root.Dir() + Sim::kSimOutboundDir + "rx1";
    const std::string log_path = m_root.Dir() + Sim::kSimHubLog;
    auto next_look = [&] {
        m_clock.AdvanceMs(SimHubRunner::kOutboundCheckMs);
        runner.RunExpired();
    };
    struct Step {
        const char* text;  // nullptr: the file removed
        bool on;
        const char* logged;  // the hub log's new line, nullptr: none
    };
    const Step steps[] = {
        {"1\n", true, nullptr},
        {"0\n", false, " outbound off\n"},
        {"", false, nullptr},
        {"0", false, nullptr},
        {"1\n", true, " outbound on, DID "},
        {"0x0\n", false, " outbound off\n"},
        {nullptr, true, " outbound on, DID "},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text ? step.text : "(removed)");
        const size_t logged = Testing::Slurp(log_path).size();
        if (step.text != nullptr) {
            std::ofstream(rx1) << step.text;
        } else {
            ASSERT_EQ(std::remove(rx1.c_str()), 0);
        }
        next_look();
        EXPECT_EQ(hub->Outbound(), step.on);
        const std::string added = Testing::Slurp(log_path).substr(logged);
        if (step.logged == nullptr) {
            EXPECT_EQ(added, "");
        } else {
            EXPECT_NE(added.find(step.logged), std::string::npos) << added;
        }
    }
    // The hub's own switch writes the file, and the next look keeps it so.
    hub->SetOutbound(false);
    EXPECT_EQ(Testing::Slurp(rx1), "0\n");
    next_look();
    EXPECT_FALSE(hub->Outbound());
}

TEST_F(SimHubRunnerTest, TheRealTdmaDriversAcquireTheHub) {
    Sim::HubSettings settings;
    settings.m_did = kDid;
    settings.m_timeslots = 4;
    settings.m_traffic_slots = 2;
    settings.m_to = 12;
    settings.m_fo = -340;
    settings.m_po = 7;
    WriteHubFile(m_root.Dir(), settings);

    Testing::TraceCapture trace;
    SimHubRunner runner;
    ASSERT_TRUE(runner.StartIfPresent());
    Sim::Hub* hub = runner.GetHub();
    ASSERT_NE(hub, nullptr);
    const std::string start =
        "Simulated hub: tdma, log " + m_root.Dir() + "/var/log/simboard/hub.log\n";
    bool started = false;
    for (const Testing::TraceLine& line : trace.lines()) started |= line.text == start;
    EXPECT_TRUE(started);

    SimFpgaNodes nodes(&Sim::FpgaModule::Shared());
    EventLoop loop;
    Remote remote;

    RxFPGADriver rx(&nodes);
    rx.SetEventLoop(&loop);
    FPGAShim rx_shim("sat0-rx1", 128, 64);
    rx.SetInterface(&rx_shim);
    rx_shim.SetDriver(&rx);
    rx_shim.SetRxControl(&rx);
    rx_shim.SetUpper(&remote);
    Group rx_group("RX1");
    rx_group.SetValue("device_name", "rx1");
    ASSERT_TRUE(rx.Reload(&rx_group));

    TxFPGADriver tx(TxFPGADriver::kTdma, &nodes);
    tx.SetEventLoop(&loop);
    TDMAShim tx_shim("sat0-tx", 128, 128);
    tx.SetInterface(&tx_shim);
    tx_shim.SetDriver(&tx);
    tx_shim.SetTxControl(&tx);
    tx_shim.SetUpper(&remote);
    PlanFiller filler;
    tx.SetTimePlanCallback(MakeCallback(&filler, &PlanFiller::OnPlan));
    Group tx_group("TX");
    tx_group.SetValue("device_name", "tx");
    ASSERT_TRUE(tx.Reload(&tx_group));

    TxSOFDriver sof(&nodes);
    TxBTPReqDriver btp(&nodes);
    Counter sofs;
    Counter requests;
    sof.SetEventLoop(&loop);
    btp.SetEventLoop(&loop);
    sof.SetCallback(MakeCallback(&sofs, &Counter::Count));
    btp.SetCallback(MakeCallback(&requests, &Counter::Count));
    ASSERT_TRUE(sof.Reload(nullptr));
    ASSERT_TRUE(btp.Reload(nullptr));

    auto& module = Sim::FpgaModule::Shared();
    auto* outbound = module.Find<Sim::FpgaRxNode>(Sim::kHubOutboundNode);
    auto* sof_node = module.Find<Sim::FpgaEventNode>(Sim::kHubSofNode);
    auto* btp_node = module.Find<Sim::FpgaEventNode>(Sim::kHubBtpReqNode);
    auto* tx_node = module.Find<Sim::FpgaTdmaTxNode>(Sim::kHubTdmaTxNode);
    ASSERT_TRUE(outbound && sof_node && btp_node && tx_node);
    ASSERT_TRUE(outbound->IsOpen());
    ASSERT_TRUE(tx_node->IsOpen());

    // Each millisecond: the hub's timers, then what the loop would dispatch.
    uint64_t joined_at = 0;
    uint64_t now = 0;
    auto run_to = [&](uint64_t ms) {
        while (now < ms) {
            m_clock.AdvanceMs(1);
            ++now;
            runner.RunExpired();
            outbound->Refresh();
            for (int i = 0; i < 8 && outbound->Ready(); ++i) {
                rx.OnReadable();
                outbound->Refresh();
            }
            while (sof_node->Ready()) sof.OnReadable();
            while (btp_node->Ready()) btp.OnReadable();
            if (tx_node->Ready()) tx.RemoteWrite();
            if (joined_at == 0 && hub->InNetwork()) joined_at = now;
        }
    };
    // What went out before the drivers opened is lost, as on the air.
    // The events of frames 1 to 7: frame 0 began before the drivers opened.
    run_to(999);
    EXPECT_EQ(sofs.m_count, 7);
    EXPECT_EQ(requests.m_count, 8);
    EXPECT_GE(filler.m_frames, 7);
    const std::map<uint16_t, int> first_second = remote.m_types;
    run_to(1999);
    std::map<uint16_t, int> one_second;
    for (const auto& [type, count] : remote.m_types) {
        const auto before = first_second.find(type);
        one_second[type] = count - (before == first_second.end() ? 0 : before->second);
    }
    const std::map<uint16_t, int> expected = {{64, 1}, {222, 8}, {272, 1}, {273, 1}, {274, 1}};
    EXPECT_EQ(one_second, expected);
    EXPECT_EQ(sofs.m_count, 15);

    // The responses went out in the offered slot and echoed the correction.
    EXPECT_GT(remote.m_answers, 0);
    EXPECT_GE(hub->GoodEchoes(), 2u);
    EXPECT_EQ(hub->BadEchoes(), 0u);
    EXPECT_TRUE(hub->InNetwork());
    EXPECT_GT(joined_at, 0u);
    size_t bursts = 0;
    for (const Sim::Hub::Heard& heard : hub->HeardFrames()) {
        if (heard.m_kind != Sim::Hub::kResponse) continue;
        ++bursts;
        EXPECT_EQ(heard.m_source, Sim::Hub::kBurst);
        EXPECT_EQ(heard.m_address, 0x8042);
        EXPECT_EQ(heard.m_demand, 0);
    }
    EXPECT_GE(bursts, 2u);
    EXPECT_GT(tx.TxStats().GetInt(TxFPGADriver::kTxPackets), 0);
    // The hub's end heard of the acquisition and began its features exchange
    // on the outbound, to the remote's address.
    ASSERT_NE(runner.GetLink(), nullptr);
    EXPECT_GT(remote.m_link_frames, 0);
    EXPECT_NE(Testing::Slurp(m_root.Dir() + "/var/log/simboard/hub.log")
                  .find(" link end: remote acquired\n"),
              std::string::npos);
}

TEST_F(SimHubRunnerTest, TheRealScpcDriverKeepsAliveIntoTheNetwork) {
    Sim::HubSettings settings;
    settings.m_mode = Sim::HubSettings::kScpc;
    settings.m_did = kDid;
    WriteHubFile(m_root.Dir(), settings);
    Testing::TraceCapture trace;
    SimHubRunner runner;
    ASSERT_TRUE(runner.StartIfPresent());
    Sim::Hub* hub = runner.GetHub();

    SimFpgaNodes nodes(&Sim::FpgaModule::Shared());
    EventLoop loop;
    Remote remote;
    RxFPGADriver rx(&nodes);
    rx.SetEventLoop(&loop);
    FPGAShim rx_shim("sat0-rx1", 128, 64);
    rx.SetInterface(&rx_shim);
    rx_shim.SetDriver(&rx);
    rx_shim.SetRxControl(&rx);
    rx_shim.SetUpper(&remote);
    Group rx_group("RX1");
    rx_group.SetValue("device_name", "rx1");
    ASSERT_TRUE(rx.Reload(&rx_group));

    TxFPGADriver tx(TxFPGADriver::kScpc, &nodes);
    tx.SetEventLoop(&loop);
    FPGAShim tx_shim("sat0-tx", 128, 128);
    tx.SetInterface(&tx_shim);
    tx_shim.SetDriver(&tx);
    tx_shim.SetTxControl(&tx);
    ASSERT_TRUE(tx.Reload(nullptr));
    ASSERT_STREQ(tx.NodePath(), "/dev/scpc-tx");
    tx.SetTxInfoRate(1000000);

    // Each link maintenance that authorizes this DID is answered with a
    // keep-alive: demand word, OOB header, the 4-byte sequence.
    std::vector<bool> statuses;
    uint8_t sequence = 0;
    remote.m_on_frame = [&](uint16_t type, const Bytes& frame) {
        if (type != LinkMaintenanceMsg_14_0::kType) return;
        LinkMaintenanceMsg_14_0 maintenance(frame.data() + 6,
                                            static_cast<uint32_t>(frame.size() - 6));
        bool in_network = false;
        if (!maintenance.IsDecoded() ||
            !maintenance.FindAuthorization(kDid, nullptr, nullptr, nullptr, nullptr, &in_network,
                                           nullptr)) {
            return;
        }
        statuses.push_back(in_network);
        const Bytes keep_alive = {0x00, 0x00, 0x80, 0x42, 0x7F, 0xF8,
                                  0x00, 0x00, 0x00, 0x00, 0x00, ++sequence};
        ASSERT_TRUE(tx_shim.PushDown(Testing::BufferOf(keep_alive, 64, "remote")));
    };

    auto& module = Sim::FpgaModule::Shared();
    auto* outbound = module.Find<Sim::FpgaRxNode>(Sim::kHubOutboundNode);
    auto* scpc = module.Find<Sim::FpgaStreamTxNode>(Sim::kHubScpcTxNode);
    ASSERT_TRUE(outbound && scpc && scpc->IsOpen());
    for (uint64_t now = 0; now < 3999; ++now) {
        m_clock.AdvanceMs(1);
        runner.RunExpired();
        outbound->Refresh();
        for (int i = 0; i < 8 && outbound->Ready(); ++i) {
            rx.OnReadable();
            outbound->Refresh();
        }
        if (scpc->Ready()) tx.DisableTx();
    }
    // The periods at 1, 2 and 3 s: two keep-alives take the remote in.
    EXPECT_EQ(statuses, std::vector<bool>({false, false, true}));
    EXPECT_TRUE(hub->InNetwork());
    EXPECT_EQ(hub->KeepAlives(), 3u);
    std::vector<Bytes> bodies;
    for (const Sim::Hub::Heard& heard : hub->HeardFrames()) {
        EXPECT_EQ(heard.m_source, Sim::Hub::kScpcTx);
        EXPECT_EQ(heard.m_kind, Sim::Hub::kKeepAlive);
        bodies.push_back(heard.m_body);
    }
    EXPECT_EQ(bodies, std::vector<Bytes>({{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}}));
}

}  // namespace
}  // namespace Morvane
