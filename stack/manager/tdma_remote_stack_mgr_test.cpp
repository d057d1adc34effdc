#include "stack/manager/tdma_remote_stack_mgr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_node_seam.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/core/nmdid.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "oob/mesh/mesh_arp.h"
#include "oob/tdma/tdma_remote.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "qos/distributor/core.h"
#include "stack/manager/manager_test_fixture.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Testing::ManagerTest;

Options Parse(const std::string& text) {
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
    return options;
}

size_t Count(const Testing::TraceCapture& trace, const std::string& text) {
    const std::vector<std::string> texts = trace.texts();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

bool Traced(const Testing::TraceCapture& trace, int level, const std::string& text) {
    for (const std::string& line : trace.texts(level))
        if (line == text) return true;
    return false;
}

void PutBe32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// An SBC hello written field by field: header, seven words, the time.
struct Hello {
    uint32_t state = 0;
    uint32_t period = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    int64_t time = 0;
    Bytes Encode() const {
        Bytes out = {0x00, 0x00, 0x07, 0x74};  // version 0, type 1908
        PutBe32(out, 9);                       // sender id
        PutBe32(out, state);
        PutBe32(out, 0x0007);  // inroute group
        PutBe32(out, 0x0123);  // HDLC address
        PutBe32(out, period);
        PutBe32(out, first);
        PutBe32(out, second);
        PutBe32(out, static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32));
        PutBe32(out, static_cast<uint32_t>(time));
        return out;
    }
};

uint16_t LocalPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

std::string LocalAddress(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    return text;
}

// The SBC's end on a loopback address: it sends from that address and
// receives the remote's hellos on a port the kernel picked.
class SbcPeer {
  public:
    explicit SbcPeer(const char* address = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        inet_pton(AF_INET, address, &addr.sin_addr);
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
            m_port = LocalPort(m_fd);
    }
    ~SbcPeer() {
        if (m_fd >= 0) close(m_fd);
    }
    SbcPeer(const SbcPeer&) = delete;
    SbcPeer& operator=(const SbcPeer&) = delete;

    bool SendTo(uint16_t port, const Bytes& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof(to)) == static_cast<ssize_t>(bytes.size());
    }
    std::optional<Bytes> Receive(int timeout_ms) const {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return std::nullopt;
        uint8_t buf[512];
        const ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
        return Bytes(buf, buf + (n > 0 ? n : 0));
    }

    int m_fd = -1;
    uint16_t m_port = 0;
};

// A core that records the payload sizes it is given.
class RecordingCore : public QoS::Distributor::Core {
  public:
    RecordingCore(uint32_t vr, uint8_t mesh)
        : Core(nullptr, QoS::Distributor::REMOTE_DISTRIBUTOR, vr, mesh) {}
    void SetPayloadSize(uint32_t bytes) override { m_sizes.push_back(bytes); }
    std::vector<uint32_t> m_sizes;
};

class StringSink : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override {
        m_text.append(buf, len);
        return static_cast<int>(len);
    }
    std::string m_text;
};

constexpr char kRemoteOptions[] =
    "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n"
    "[OPTIONS_FILE]\nproduct_mode = dvbs\n";

class TdmaManagerTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        Testing::AddRemoteFpgaNodes(m_module);
        SetDefaultFpgaNodes(&m_nodes);
        OOB::Remote::ResetProcessValuesForTest();
        OOB::TdmaRemote::ResetTdmaProcessValuesForTest();
        TdmaRemoteTalvorStackMgr::ResetHelloCountForTest();
        Fresh();
    }
    void TearDown() override {
        m_stack.reset();
        m_table.reset();
        m_trace.reset();
        ConsoleClearCommands();
        SetDefaultFpgaNodes(nullptr);
        m_module.Reset();
        OOB::Remote::ResetProcessValuesForTest();
        OOB::TdmaRemote::ResetTdmaProcessValuesForTest();
        TdmaRemoteTalvorStackMgr::ResetHelloCountForTest();
        ManagerTest::TearDown();
    }

    TdmaRemoteTalvorStackMgr& Tdma() {
        if (!m_stack) m_stack = std::make_unique<TdmaRemoteTalvorStackMgr>();
        return static_cast<TdmaRemoteTalvorStackMgr&>(*m_stack);
    }
    OOB::TdmaRemote& Layer() { return *Tdma().Tdma(); }
    bool InitTdma(const std::string& text = kRemoteOptions) {
        m_options = Parse(text);
        return Tdma().Init(m_options);
    }
    // The process-wide mesh ARP table with one entry, its mesh flag as given.
    RmtMeshArp& Table(uint8_t mode) {
        if (!m_table) {
            m_table = std::make_unique<RmtMeshArp>();
            RmtMeshArp::SetInstance(m_table.get());
        }
        m_table->Update(0x55, 1, IpAddr(0x0A000001));
        m_table->SetMode(mode);
        return *m_table;
    }

    // The SBC link on loopback toward the peer, listening on a port the
    // kernel picks.
    void OpenLink(const SbcPeer& sbc, const char* rmt = "127.0.0.1", int period = 5) {
        ParamSet& p = Tdma().m_mesh_params;
        p.SetValue(TdmaRemoteTalvorStackMgr::kSrtSbcListener, Value("127.0.0.1"));
        p.SetInt(TdmaRemoteTalvorStackMgr::kSrtSbcPort, sbc.m_port);
        p.SetValue(TdmaRemoteTalvorStackMgr::kSrtRmtListener, Value(rmt));
        p.SetInt(TdmaRemoteTalvorStackMgr::kSrtRmtPort, 0);
        p.SetInt(TdmaRemoteTalvorStackMgr::kTxRmtTimeoutSec, period);
        Tdma().ReloadMeshSock();
    }
    uint16_t RxPort() { return LocalPort(Tdma().m_rx_sbc.Fd()); }

    // One datagram to the remote's receive socket, handled before it returns.
    void Deliver(const SbcPeer& from, const Bytes& bytes) {
        const size_t before = Count(*m_trace, "TdmaRemoteTalvorStackMgr::OnRxMsgfromSbc\n");
        ASSERT_TRUE(from.SendTo(RxPort(), bytes));
        for (int i = 0; i < 100; ++i) {
            GlobalEventLoop().RunPass();
            if (Count(*m_trace, "TdmaRemoteTalvorStackMgr::OnRxMsgfromSbc\n") > before) return;
        }
        FAIL() << "the datagram never arrived";
    }
    // The next hello the remote sent to the peer.
    std::optional<Bytes> NextHello(const SbcPeer& sbc) {
        for (int i = 0; i < 50 && Tdma().m_tx_sbc.QueueDepth() > 0; ++i)
            GlobalEventLoop().RunPass();
        return sbc.Receive(1000);
    }

    Sim::FpgaModule m_module;
    SimFpgaNodes m_nodes{&m_module};
    std::unique_ptr<RmtMeshArp> m_table;
    // The trace since the last Fresh (one capture may exist at a time).
    Testing::TraceCapture& Fresh() {
        m_trace.reset();
        m_trace = std::make_unique<Testing::TraceCapture>();
        return *m_trace;
    }
    std::unique_ptr<Testing::TraceCapture> m_trace;
};

// ---- Construction, Init and the console ----

TEST_F(TdmaManagerTest, ConstructionSetsTheDefaultsAndLeavesTheTimerStopped) {
    TdmaRemoteTalvorStackMgr& s = Tdma();
    const ParamSet& p = s.m_mesh_params;
    ASSERT_EQ(p.Count(), 5u);
    const char* const names[] = {"srt_sbc_listener", "srt_sbc_port", "srt_rmt_listener",
                                 "srt_rmt_port", "tx_rmt_timeout_sec"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(p.GetName(i), names[i]);
    EXPECT_STREQ(p.GetValue(0).AsString(), "");
    EXPECT_EQ(p.GetInt(1), 2903);
    EXPECT_STREQ(p.GetValue(2).AsString(), "");
    EXPECT_EQ(p.GetInt(3), 2909);
    EXPECT_EQ(p.GetInt(4), 5);
    EXPECT_STREQ(s.m_rx_sbc.Name().c_str(), "RX_SBC");
    EXPECT_STREQ(s.m_tx_sbc.Name().c_str(), "TX_SBC");
    EXPECT_STREQ(s.m_tx_rmt_timer.GetName(), "TX_RMT_Timer");
    EXPECT_EQ(s.m_tx_rmt_timer.GetManager(), &s);
    EXPECT_FALSE(s.m_tx_rmt_timer.IsActive());
    EXPECT_EQ(s.GetModemTypeCode(), 2);
    EXPECT_EQ(s.m_tdma_upstream, 1);
    EXPECT_EQ(s.m_sat_column.FirstMode(), 1);
    EXPECT_EQ(s.m_sat_column.SecondMode(), 1);
}

TEST_F(TdmaManagerTest, InitMakesTheTdmaLayerAndTheTransmitDriverRunsInTdmaMode) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    ASSERT_NE(dynamic_cast<OOB::TdmaRemote*>(s.m_oob), nullptr);
    ASSERT_NE(s.m_tx_driver, nullptr);
    EXPECT_EQ(s.m_tx_driver->GetMode(), TxFPGADriver::kTdma);
}

// The layer's in-network target is the multicast filter: the reverse-path
// check stands while the remote is in the network.
TEST_F(TdmaManagerTest, TheLayerSwitchesTheMulticastFilterWithTheNetwork) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    EXPECT_FALSE(s.m_mcast_filter.IsEnabled());
    const struct {
        uint32_t state;
        bool enabled;
    } steps[] = {{OOB::kTxDetected, false}, {OOB::kTxAcquired, true}, {OOB::kTxMesh, true},
                 {OOB::kTxSweeping, false}, {OOB::kTxOff, false},     {OOB::kTxAcquired, true}};
    for (const auto& step : steps) {
        s.m_oob_shared = step.state;
        s.m_oob->OnTimer100ms();
        EXPECT_EQ(s.m_mcast_filter.IsEnabled(), step.enabled) << step.state;
    }
    // Leaving the network drops it at once, before the next tick.
    s.m_oob->EnterNetwork();
    s.m_oob->LeaveNetwork();
    EXPECT_FALSE(s.m_mcast_filter.IsEnabled());
}

std::string RunCommand(const std::string& line, uint32_t level) {
    StringSink sink;
    Console::Caller caller{&sink, nullptr, level, false};
    Console::GlobalCommandTree().Execute(Console::CommandTree::SplitWords(line), caller);
    return sink.m_text;
}

void ExpectAcqTranscript() {
    OOB::TdmaRemote::SetPrintAcq(false);
    OOB::TdmaRemote::SetPrintHoldAcqBurst(false);
    const struct {
        const char* line;
        const char* screen;
    } steps[] = {
        {"acq", "Usage: acq {on|off|toggle} {hold_acq_burst}\n"},
        {"acq on", "Print ACQ is: ON\r\n"},
        {"acq toggle hold_acq_burst", "Print Hold ACQ Burst is: ON\r\n"},
        {"acq off", "Print ACQ is: OFF\r\n"},
    };
    for (const auto& step : steps) EXPECT_EQ(RunCommand(step.line, 4), step.screen) << step.line;
    EXPECT_FALSE(OOB::TdmaRemote::GetPrintAcq());
    EXPECT_TRUE(OOB::TdmaRemote::GetPrintHoldAcqBurst());
    OOB::TdmaRemote::SetPrintHoldAcqBurst(false);
}

TEST_F(TdmaManagerTest, AcqIsRegisteredWithTheLayerAsContext) {
    ASSERT_TRUE(InitTdma());
    StringSink listing;
    Console::GlobalCommandTree().DumpAll(&listing);
    EXPECT_NE(listing.m_text.find("acq"), std::string::npos) << listing.m_text;
    ExpectAcqTranscript();
    // The layer's commands leave with it.
    m_stack.reset();
    EXPECT_EQ(RunCommand("acq on", 4).find("Print ACQ"), std::string::npos);
}

TEST_F(TdmaManagerTest, AcqIsRegisteredAfterAFailedRemoteInitToo) {
    // Without a device id the layer's remote lock cannot start.
    SetLocalNMDID(NMDID(0, 0));
    EXPECT_FALSE(InitTdma());
    ASSERT_NE(Tdma().m_oob, nullptr);
    ExpectAcqTranscript();
}

TEST_F(TdmaManagerTest, AFailedSatelliteInitMakesNoLayerAndNoCommand) {
    fs::remove_all(Path("/pkg"));
    EXPECT_FALSE(InitTdma());
    EXPECT_EQ(Tdma().m_oob, nullptr);
    EXPECT_EQ(RunCommand("acq on", 4).find("Print ACQ"), std::string::npos);
}

// ---- Reload and the sockets ----

TEST_F(TdmaManagerTest, ReloadLoadsTheOobGroupOnlyOnAMeshRemote) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    const std::string oob = "[OOB]\nsrt_sbc_listener = 10.0.0.9\nsrt_rmt_port = 3000\n";
    struct Case {
        const char* what;
        std::string options;
        const char* sbc;
        int rmt_port;
        int period;
        bool kept_trace;
    };
    const Case cases[] = {
        {"not mesh: the group is not read", std::string(kRemoteOptions) + oob, "", 2909, 5, false},
        {"mesh without the group", std::string(kRemoteOptions) + "is_mesh = 1\n", "", 2909, 5,
         false},
        {"mesh: missing keys keep their defaults",
         std::string(kRemoteOptions) + "is_mesh = 1\n" + oob, "10.0.0.9", 3000, 5, false},
        {"a period of 0 keeps 5",
         std::string(kRemoteOptions) + "is_mesh = 1\n" + oob + "tx_rmt_timeout_sec = 0\n",
         "10.0.0.9", 3000, 5, true},
        {"a negative period keeps 5",
         std::string(kRemoteOptions) + "is_mesh = 1\n" + oob + "tx_rmt_timeout_sec = -3\n",
         "10.0.0.9", 3000, 5, true},
        {"a period of 7",
         std::string(kRemoteOptions) + "is_mesh = 1\n" + oob + "tx_rmt_timeout_sec = 7\n",
         "10.0.0.9", 3000, 7, false},
    };
    for (const Case& c : cases) {
        s.m_mesh_params.Reset();
        Testing::TraceCapture& trace = Fresh();
        const Options options = Parse(c.options);
        s.Reload(options);
        EXPECT_STREQ(s.m_mesh_params.GetValue(0).AsString(), c.sbc) << c.what;
        EXPECT_EQ(s.m_mesh_params.GetInt(3), c.rmt_port) << c.what;
        EXPECT_EQ(s.m_mesh_params.GetInt(4), c.period) << c.what;
        EXPECT_EQ(s.HelloPeriodSec(), c.period) << c.what;
        const std::vector<std::string> zero = trace.texts(0);
        const bool kept = std::any_of(zero.begin(), zero.end(), [](const std::string& line) {
            return line.find("tx_rmt_timeout_sec") != std::string::npos;
        });
        EXPECT_EQ(kept, c.kept_trace) << c.what;
        const std::string is_mesh = c.options.find("is_mesh = 1") != std::string::npos ? "1" : "0";
        EXPECT_TRUE(Traced(trace, 3,
                           "virtual bool Morvane::TdmaRemoteTalvorStackMgr::Reload(const "
                           "Options*)::60 is_mesh = " +
                               is_mesh + "\n "))
            << c.what;
    }
}

TEST_F(TdmaManagerTest, ReloadMeshSockOpensBothSocketsStartsTheTimerAndGivesTheLayerTheLink) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    SbcPeer first;
    OpenLink(first, "127.0.0.1", 5);
    EXPECT_TRUE(Traced(*m_trace, 3,
                       "virtual void Morvane::TdmaRemoteTalvorStackMgr::ReloadMeshSock()::75 "
                       "srt_sbc_listener=127.0.0.1\n "));
    EXPECT_EQ(Count(*m_trace, "Initializing Mesh SOCKETS\n"), 1u);
    EXPECT_EQ(LocalAddress(s.m_rx_sbc.Fd()), "127.0.0.1");
    EXPECT_TRUE(s.m_tx_rmt_timer.IsActive());
    EXPECT_EQ(s.m_tx_rmt_timer.m_interval, 5000u);

    // A second reload reopens both with the new values and restarts the timer.
    SbcPeer second;
    OpenLink(second, "127.0.0.3", 7);
    EXPECT_EQ(LocalAddress(s.m_rx_sbc.Fd()), "127.0.0.3");
    EXPECT_EQ(s.m_tx_rmt_timer.m_interval, 7000u);
    s.OnSbcTimer(1);
    ASSERT_TRUE(NextHello(second).has_value());
    EXPECT_FALSE(first.Receive(0).has_value());
}

TEST_F(TdmaManagerTest, APortOutOfRangeLeavesItsSocketClosedAndTheRestRuns) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    s.m_mesh_params.SetValue(TdmaRemoteTalvorStackMgr::kSrtRmtListener, Value("127.0.0.1"));
    s.m_mesh_params.SetInt(TdmaRemoteTalvorStackMgr::kSrtRmtPort, 70000);
    s.ReloadMeshSock();
    EXPECT_LT(s.m_rx_sbc.Fd(), 0);
    EXPECT_TRUE(
        Traced(*m_trace, 0, "TdmaRemoteTalvorStackMgr: srt_rmt_port 70000 is not a port\n"));
    EXPECT_TRUE(s.m_tx_rmt_timer.IsActive());
}

// ---- The hello sender ----

TEST_F(TdmaManagerTest, TheHelloIsFortyBytesWithTheTimeWhileTheLayerAsksForIt) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    SbcPeer sbc;
    OpenLink(sbc);

    // The first hello raises the time request and carries the time.
    s.OnSbcTimer(2);
    const Bytes with_time = {
        0x00, 0x00, 0x07, 0x74,                          // version 0, type 1908
        0x00, 0x00, 0x00, 0x03,                          // sender id
        0x00, 0x00, 0x00, 0x02,                          // sender state
        0x00, 0x00, 0x00, 0x00,                          // inroute group
        0x00, 0x00, 0x00, 0x00,                          // HDLC address
        0x00, 0x00, 0x00, 0x00,                          // hello period
        0x00, 0x00, 0x00, 0x00,                          // first SBC value
        0x00, 0x00, 0x00, 0x00,                          // second SBC value
        0x00, 0x00, 0x00, 0x00, 0x3B, 0x9A, 0xCA, 0x00,  // time: the clock's 10^9 s
    };
    EXPECT_EQ(NextHello(sbc), with_time);
    EXPECT_TRUE(Layer().m_sbcTimeUpdate);

    // A hello from the SBC that carries a time ends the request.
    Hello answer;
    answer.time = 1;
    Deliver(sbc, answer.Encode());
    EXPECT_FALSE(Layer().m_sbcTimeUpdate);
    s.OnSbcTimer(1);
    Bytes without_time = with_time;
    without_time[11] = 0x01;
    std::fill(without_time.begin() + 32, without_time.end(), 0);
    EXPECT_EQ(NextHello(sbc), without_time);
}

TEST_F(TdmaManagerTest, TheTimeRequestComesBackWhenTheHelloCountWraps) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    struct Case {
        int32_t period;
        std::vector<int> raised;  // the hellos (from 1) that raise the request
    };
    const Case cases[] = {
        {5, {1, 4321, 8641}},
        {7, {1, 3086, 6171}},
        {21600, {1, 2, 3}},
        // Beyond six hours the count cannot run: every hello asks.
        {30000, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        TdmaRemoteTalvorStackMgr::ResetHelloCountForTest();
        s.m_mesh_params.SetInt(TdmaRemoteTalvorStackMgr::kTxRmtTimeoutSec, c.period);
        std::vector<int> raised;
        for (int hello = 1; hello <= c.raised.back(); ++hello) {
            Layer().m_sbcTimeUpdate = false;
            s.OnSbcTimer(1);
            if (Layer().m_sbcTimeUpdate) raised.push_back(hello);
        }
        EXPECT_EQ(raised, c.raised) << c.period;
    }
    // With 5 s the count runs 0 to 4319.
    TdmaRemoteTalvorStackMgr::ResetHelloCountForTest();
    s.m_mesh_params.SetInt(TdmaRemoteTalvorStackMgr::kTxRmtTimeoutSec, 5);
    for (int hello = 1; hello <= 4319; ++hello) s.OnSbcTimer(1);
    EXPECT_EQ(TdmaRemoteTalvorStackMgr::GetHelloCount(), 4319);
    s.OnSbcTimer(1);
    EXPECT_EQ(TdmaRemoteTalvorStackMgr::GetHelloCount(), 0);
}

TEST_F(TdmaManagerTest, TheStateCodeFollowsTheModeAndTheMeshTable) {
    TdmaRemoteTalvorStackMgr& s = Tdma();
    EXPECT_EQ(s.HelloStateCode(), 0u) << "no layer";
    ASSERT_TRUE(InitTdma());
    struct Case {
        const char* what;
        int table;  // -1 none, else its mesh transmit flag
        uint32_t mode;
        uint32_t code;
    };
    const Case cases[] = {
        {"star", -1, 3, 1},
        {"in mesh", -1, 4, 2},
        {"transmit off", -1, 0, 0},
        {"acquiring", -1, 1, 0},
        {"detected", -1, 2, 0},
        {"star, the hub's table in mesh", RmtMeshArp::kModeMesh, 3, 1},
        {"in mesh, the hub's table in mesh", RmtMeshArp::kModeMesh, 4, 2},
        {"star, the hub keeps the table in star", RmtMeshArp::kModeStar, 3, 3},
        {"in mesh, the hub keeps the table in star", RmtMeshArp::kModeStar, 4, 3},
        {"off, the hub keeps the table in star", RmtMeshArp::kModeStar, 0, 0},
    };
    for (const Case& c : cases) {
        m_table.reset();
        if (c.table >= 0) Table(static_cast<uint8_t>(c.table));
        Layer().SetTxMode(c.mode);
        EXPECT_EQ(s.HelloStateCode(), c.code) << c.what;
    }
}

TEST_F(TdmaManagerTest, TheTimerSendsAHelloEveryPeriodWithTheStateCode) {
    ASSERT_TRUE(InitTdma());
    SbcPeer sbc;
    OpenLink(sbc, "127.0.0.1", 5);
    Layer().SetTxMode(OOB::kTxMesh);
    // The first expiry falls within the first period, then one a period.
    m_clock.AdvanceMs(5000);
    GlobalEventLoop().FireTimers();
    std::optional<Bytes> hello = NextHello(sbc);
    ASSERT_TRUE(hello.has_value());
    ASSERT_EQ(hello->size(), 40u);
    EXPECT_EQ((*hello)[11], 2);
    Layer().SetTxMode(OOB::kTxAcquired);
    m_clock.AdvanceMs(5000);
    GlobalEventLoop().FireTimers();
    hello = NextHello(sbc);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ((*hello)[11], 1);
    EXPECT_FALSE(sbc.Receive(0).has_value());
}

// ---- Hellos from the SBC ----

TEST_F(TdmaManagerTest, TheSbcsHelloMovesTheModeOnlyBetweenStarAndMesh) {
    ASSERT_TRUE(InitTdma());
    SbcPeer sbc;
    OpenLink(sbc);
    struct Case {
        const char* what;
        uint32_t mode;
        uint32_t sender_state;
        uint32_t after;
        const char* status;  // the mesh status line, or null
        bool table_cleared;
    };
    const Case cases[] = {
        {"0 in mesh falls to star", 4, 0, 3, "UpdateMeshStatusChange status[0]\n", true},
        {"1 in star goes to mesh", 3, 1, 4, "UpdateMeshStatusChange status[1]\n", false},
        {"1 in mesh changes nothing", 4, 1, 4, nullptr, false},
        {"0 in star changes nothing", 3, 0, 3, nullptr, false},
        {"1 while off changes nothing", 0, 1, 0, nullptr, false},
        {"2 in mesh changes nothing", 4, 2, 4, nullptr, false},
    };
    for (const Case& c : cases) {
        Table(RmtMeshArp::kModeMesh);
        Layer().SetTxMode(c.mode);
        Testing::TraceCapture& trace = Fresh();
        Hello hello;
        hello.state = c.sender_state;
        Deliver(sbc, hello.Encode());
        EXPECT_EQ(Layer().GetTxState(), c.after) << c.what;
        const std::string sender =
            "Sender ID = 9 Sender State = " + std::to_string(c.sender_state) +
            " IG=0x7 hdlc=0x123\n";
        EXPECT_EQ(Count(trace, sender), 1u) << c.what;
        EXPECT_EQ(Count(trace, "UpdateMeshStatusChange status[0]\n") +
                      Count(trace, "UpdateMeshStatusChange status[1]\n"),
                  c.status ? 1u : 0u)
            << c.what;
        if (c.status) {
            EXPECT_EQ(Count(trace, c.status), 1u) << c.what;
        }
        EXPECT_EQ(m_table->Count(), c.table_cleared ? 0u : 1u) << c.what;
    }
}

TEST_F(TdmaManagerTest, TheHelloPeriodSetsTheLossLimitAndThePairIsStoredEveryTime) {
    ASSERT_TRUE(InitTdma());
    SbcPeer sbc;
    OpenLink(sbc);
    Hello hello;
    hello.state = 2;
    hello.period = 7;
    hello.first = 0x11111111;
    hello.second = 0x22222222;
    Deliver(sbc, hello.Encode());
    EXPECT_EQ(OOB::TdmaRemote::GetSbcSilenceLimit(), 21u);
    uint32_t a = 0, b = 0;
    Layer().GetFrameTiming(a, b);
    EXPECT_EQ(a, 0x11111111u);
    EXPECT_EQ(b, 0x22222222u);

    hello.period = 9;
    hello.first = 3;
    hello.second = 4;
    Deliver(sbc, hello.Encode());
    EXPECT_EQ(OOB::TdmaRemote::GetSbcSilenceLimit(), 27u);
    Layer().GetFrameTiming(a, b);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 4u);

    // Every hello restarts the count of silent seconds, which the limit bounds.
    Layer().SetTxMode(OOB::kTxMesh);
    Layer().SetSbcSilenceCounter(26);
    Deliver(sbc, hello.Encode());
    EXPECT_EQ(Layer().GetSbcSilenceCounter(), 0u);
    EXPECT_EQ(Layer().GetTxState(), OOB::kTxMesh);
}

TEST_F(TdmaManagerTest, UnusableDatagramsChangeNothingButTheMissedHelloCount) {
    ASSERT_TRUE(InitTdma());
    SbcPeer sbc;
    SbcPeer forger("127.0.0.2");
    ASSERT_NE(forger.m_port, 0);
    OpenLink(sbc);
    Hello valid;
    valid.state = 1;
    Bytes undecodable = valid.Encode();
    undecodable.resize(20);
    struct Case {
        const char* what;
        const SbcPeer* from;
        Bytes bytes;
        bool count_reset;
        const char* text;  // the handler's one outcome line, or null
        int text_level;    // -1: the plain trace
    };
    const Case cases[] = {
        {"5 bytes", &sbc, {0x00, 0x00, 0x07, 0x74, 0x00}, false, nullptr, 0},
        {"6 bytes of another type",
         &sbc,
         {0x00, 0x00, 0x07, 0x73, 0x00, 0x00},
         true,
         "Received Unknow message ID=1907\n",
         -1},
        {"cut short", &sbc, undecodable, true, "Unable to decode Hello Message\n", -1},
        {"a valid hello from another address", &forger, valid.Encode(), false,
         "TdmaRemoteTalvorStackMgr: dropped a datagram from INET;127.0.0.2;", 3},
    };
    for (const Case& c : cases) {
        Layer().SetTxMode(OOB::kTxAcquired);
        Layer().SetSbcSilenceCounter(9);
        Layer().SetFrameTiming(1, 2);
        Testing::TraceCapture& trace = Fresh();
        Deliver(*c.from, c.bytes);
        const std::string seen = "Datalen =" + std::to_string(c.bytes.size()) + "\n";
        EXPECT_EQ(Count(trace, seen), 1u) << c.what;
        EXPECT_EQ(Layer().GetSbcSilenceCounter(), c.count_reset ? 0u : 9u) << c.what;
        EXPECT_EQ(Layer().GetTxState(), OOB::kTxAcquired) << c.what;
        uint32_t a = 0, b = 0;
        Layer().GetFrameTiming(a, b);
        EXPECT_EQ(a, 1u) << c.what;
        EXPECT_EQ(b, 2u) << c.what;
        // Of the handler's own outcomes only the case's, at its level.
        const char* const outcomes[] = {"Received an Empty message", "Received Unknow message",
                                        "Unable to decode Hello Message",
                                        "Sender ID = ", "TdmaRemoteTalvorStackMgr: dropped"};
        std::vector<Testing::TraceLine> found;
        for (const Testing::TraceLine& line : trace.lines())
            for (const char* outcome : outcomes)
                if (line.text.rfind(outcome, 0) == 0) found.push_back(line);
        if (c.text == nullptr) {
            EXPECT_TRUE(found.empty()) << c.what << ": " << found.front().text;
        } else {
            ASSERT_EQ(found.size(), 1u) << c.what;
            EXPECT_EQ(found[0].text.rfind(c.text, 0), 0u) << c.what << ": " << found[0].text;
            EXPECT_EQ(found[0].level, c.text_level) << c.what;
        }
    }
}

TEST_F(TdmaManagerTest, WithoutAnSbcAddressNoHelloIsTaken) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    SbcPeer sbc;
    for (const char* listener : {"", "sbc.example", "127.0.0"}) {
        s.m_mesh_params.SetValue(TdmaRemoteTalvorStackMgr::kSrtSbcListener, Value(listener));
        s.m_mesh_params.SetValue(TdmaRemoteTalvorStackMgr::kSrtRmtListener, Value("127.0.0.1"));
        s.m_mesh_params.SetInt(TdmaRemoteTalvorStackMgr::kSrtRmtPort, 0);
        s.ReloadMeshSock();
        Layer().SetTxMode(OOB::kTxAcquired);
        Layer().SetSbcSilenceCounter(9);
        Hello hello;
        hello.state = 1;
        Deliver(sbc, hello.Encode());
        EXPECT_EQ(Layer().GetTxState(), OOB::kTxAcquired) << listener;
        EXPECT_EQ(Layer().GetSbcSilenceCounter(), 9u) << listener;
    }
}

// ---- Payloads, pull size, hooks, FPGA load ----

TEST_F(TdmaManagerTest, DemandRebuildGivesTheCoresThePayloadLessTheirOverhead) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    RecordingCore plain(5, 0);
    RecordingCore mesh(7, 1);
    RecordingCore last(256, 1);
    MUX::Distributor::Down& mux = s.m_sat_column.m_mux_distributor_down;
    mux.Register(5, &plain);
    mux.Register(7, &mesh);
    mux.Register(256, &last);
    // The column's own core takes sizes once it has a service level.
    Options levels = Parse("[SERVICE_LEVEL]\nservice_level_id = 1\n");
    ASSERT_TRUE(s.m_sat_column.m_distributor.Reload(&levels, false));
    struct Case {
        uint32_t payload;
        uint32_t plain, mesh;
    };
    // Below the overhead nothing is left rather than a size near 2^32.
    const Case cases[] = {{436, 428, 426}, {98, 90, 88}, {9, 1, 0}, {4, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        plain.m_sizes.clear();
        mesh.m_sizes.clear();
        last.m_sizes.clear();
        s.m_payload_size = c.payload;
        s.RebuildDemandInterfaces();
        EXPECT_EQ(plain.m_sizes, std::vector<uint32_t>{c.plain}) << c.payload;
        EXPECT_EQ(mesh.m_sizes, std::vector<uint32_t>{c.mesh}) << c.payload;
        EXPECT_EQ(last.m_sizes, std::vector<uint32_t>{c.mesh}) << c.payload;
        EXPECT_EQ(s.m_sat_column.m_distributor.GetPayloadSize(), c.plain) << c.payload;
    }
    mux.Register(5, nullptr);
    mux.Register(7, nullptr);
    mux.Register(256, nullptr);
}

TEST_F(TdmaManagerTest, ThePullSizeGoesToThePullEngine) {
    ASSERT_TRUE(InitTdma());
    Tdma().SetPullSize(434);
    EXPECT_EQ(Tdma().m_pull_engine.GetSlotSize(), 434u);
}

TEST_F(TdmaManagerTest, SlotAndStateHooksNeedTheTransmitDriver) {
    ASSERT_TRUE(InitTdma());
    TdmaRemoteTalvorStackMgr& s = Tdma();
    s.m_frame_length_ms = 45;
    {
        Testing::TraceCapture& trace = Fresh();
        s.OnMaxSlotsUpdate(12);
        s.OnNominalSlotsUpdate(8);
        EXPECT_TRUE(Traced(
            trace, 3, "TdmaRemoteTalvorStackMgr::OnMaxSlotsUpdate slots 12 frame length 45 \n"));
        EXPECT_TRUE(Traced(
            trace, 3, "TdmaRemoteTalvorStackMgr::OnNominalSlotsUpdate slots 8 frame length 45 \n"));
    }
    // The layer's mode changes reach the driver as the remote state.
    Layer().SetTxMode(OOB::kTxMesh);
    EXPECT_EQ(s.m_tx_driver->RemoteStateForTest(), 4u);
    {
        Testing::TraceCapture& trace = Fresh();
        s.OnRemoteStateChange(3);
        EXPECT_EQ(s.m_tx_driver->RemoteStateForTest(), 3u);
        EXPECT_TRUE(Traced(trace, 5, "TdmaRemoteTalvorStackMgr::OnRemoteStateChange state 3 \n"));
    }

    TxFPGADriver* driver = s.m_tx_driver;
    s.m_tx_driver = nullptr;
    {
        Testing::TraceCapture& trace = Fresh();
        s.OnMaxSlotsUpdate(12);
        s.OnNominalSlotsUpdate(8);
        s.OnRemoteStateChange(1);
        EXPECT_TRUE(trace.texts().empty());
    }
    s.m_tx_driver = driver;
    EXPECT_EQ(driver->RemoteStateForTest(), 3u);
}

TEST_F(TdmaManagerTest, LoadFpgasRunsTheTdmaImageAndTracesTheCommandLine) {
    TdmaRemoteTalvorStackMgr& s = Tdma();
    s.m_options = Parse("[OPTIONS_FILE]\nis_mesh = 1\nproduct_mode = dvbs2\n[RX1]\nuse_mmap = 0\n");
    fs::remove(Path(Sim::kStubLog));
    Testing::TraceCapture& trace = Fresh();
    EXPECT_TRUE(s.LoadFpgas());
    EXPECT_EQ(StubCalls(),
              "/usr/sbin/load_fpgas_remote.sh 'mesh' '0' '0' '0' '0' 'ss_disable' "
              "'tx_ss_disable' 'dvbs2' '0' 'x' 'morvane_tdma'\n");
    EXPECT_TRUE(Traced(trace, 0,
                       Path("/usr/sbin/load_fpgas_remote.sh") +
                           " mesh 0 0 0 0 ss_disable tx_ss_disable dvbs2 0 x morvane_tdma\n"));
}

}  // namespace
}  // namespace Morvane
