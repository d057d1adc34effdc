/*
 * Drives a RemoteStatsCollector through both of its routes and compares the bytes, queue, timers
 * and counters that result with values worked out by hand. The fixture gives it a manual clock, a
 * timer manager stepped by hand, a source of fixed readings and a sender that records reports
 * instead of transmitting them. A test sets the source's readings, calls Make, then Reload with
 * the text of an NMS group, and then either lets time pass with Run or calls the timer handlers
 * directly. Make has to come before Reload, because it attaches the timer manager the base timer
 * needs. A last test, outside the fixture, reads FacadeStatsSource with no modem control present.
 */
#include "stack/services/remote_stats_collector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "board/mdm_ctrl.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "messages/remote_status/remote_status_messages.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using OpportunisticSending::Manager;

// Expiry is driven from outside: Run moves the clock and calls RunExpired itself, so a change of
// the next due time needs no action here and is just acknowledged with true.
class TestTimers : public Timer::Manager {
  public:
    TestTimers() : Manager("test", 0) {}
    bool OnNextChanged() override { return true; }
};

// The reports that left by UDP, as coded when they left.
std::vector<Bytes>& UdpReports() {
    // ReportSender is a plain function pointer and cannot carry a fixture, so the reports go to
    // static storage. That storage outlives a test, which is why SetUp and TearDown both clear it.
    static std::vector<Bytes> reports;
    return reports;
}

// Encodes at whatever version the message holds on leaving, so byte 1 of a record tells a version
// 0 report from a version 6 one. The length goes in as the buffer's capacity and comes back as the
// coded size; a failed encode records nothing and reports the send as failed.
bool RecordReport(Message& message) {
    uint8_t bytes[2048];
    uint32_t length = sizeof(bytes);
    if (!message.Encode(bytes, &length)) return false;
    UdpReports().emplace_back(bytes, bytes + length);
    return true;
}

// Fixed readings; the receiver-2 ones differ from receiver 1's, so that a
// field read from the wrong receiver shows.
class RecordingSource : public RemoteStatsSource {
  public:
    uint32_t GetDeviceId() override { return 0x01020304; }
    int32_t GetDeviceType() override { return m_device_type; }
    uint32_t GetBoardFamily() override { return m_family; }
    uint32_t GetUpstreamMode() override { return m_upstream; }
    bool IsDemod2Active() override { return m_demod2; }
    float GetSnr(bool second) override { return Read(second, m_snr, 7.25f); }
    float GetRxPower(bool second) override { return Read(second, -5.5f, -70.5f); }
    float GetRxSignalPower() override { return -60.75f; }
    float GetTemperature() override { return m_temperature; }
    uint32_t GetNcrLostCount() override { return 0x11; }
    uint32_t GetPlLostCount(bool second) override { return Read(second, 0x22u, 0x88u); }
    int32_t GetLocalFreqCorrection() override { return -2; }
    uint32_t GetFastFadeCorrection(bool second) override { return Read(second, 0x33u, 0x99u); }
    int32_t GetFllDac() override { return -300; }
    uint16_t GetOdu48vBucStatus() override { return 0xBEEF; }
    int32_t GetCarrierOffset(bool second) override { return Read(second, -1000, -5); }
    int16_t GetNcrAdjust() override { return -2; }
    void GetCrcErrors(bool second, uint32_t* crc8, uint32_t* crc32) override {
        *crc8 = Read(second, 0x44u, 0xAAu);
        *crc32 = Read(second, 0x55u, 0xBBu);
    }
    uint32_t GetRawAgcGain(bool second) override { return Read(second, 0x66u, 0xCCu); }
    uint32_t GetDemodAgcDacData(bool second) override { return Read(second, 0x77u, 0xDDu); }
    // Fans count from 0 here, so fans 0 and 1 are good and fan 2 is bad. That gives 0xC0 in the
    // status flags and "Fan 3 Status:Bad" in the printout, which counts from 1.
    bool GetFanGood(int32_t fan) override { return fan != 2; }
    // Tenths of a dB: -125 is -12.5 dBm, which goes out in hundredths as -1250, or 0xFB1E. It
    // differs from the carrier group's -30.25, so a report shows which of the two was used.
    int16_t GetPwrLvl() override { return -125; }
    float GetCarrierPowerLevel() override { return -30.25f; }
    uint32_t GetCpuLoad() override { return 0x00500010; }
    uint32_t GetScpcTxBytes() override { return 0x12345678; }
    uint16_t GetNetworkId() override { return 0x0203; }
    uint32_t GetTelnetSessions() override { return 1; }
    uint32_t GetNmsSessions() override { return m_nms_sessions; }
    uint32_t GetLanPortCount() override { return static_cast<uint32_t>(m_ports.size()); }
    // at() throws for a port beyond the count, so a collector that runs past GetLanPortCount fails
    // the test instead of reading stray memory.
    LanPort GetLanPort(uint32_t n) override { return m_ports.at(n); }
    bool IsMesh() override { return m_mesh; }
    void WriteMeshWords(NmsNRDRemoteStatusMsg* message) override {
        message->SetMeshSyncLossInMesh(0xA1);
        message->SetMeshSyncLossInStar(0xA2);
        message->SetMeshSyncLossSinceSwitch(0xA3);
    }
    uint32_t GetMeshState() override { return m_mesh_state; }
    uint32_t GetMeshAnswer1() override { return m_answer1; }
    uint32_t GetMeshAnswer2() override { return m_answer2; }
    uint32_t GetMeshTxBytes() override { return m_tx_bytes; }
    uint32_t GetMeshRxBytes() override { return m_rx_bytes; }

    // Picks the reading for the receiver asked for and counts the requests for receiver 2. The
    // count lets a test prove that the first collection leaves receiver 2 alone until its own
    // timer fires.
    template <typename T>
    T Read(bool second, T first, T other) {
        if (second) ++m_second_reads;
        return second ? other : first;
    }

    int32_t m_device_type = 5;
    uint32_t m_family = 6;
    uint32_t m_upstream = 2;
    bool m_demod2 = false;
    float m_snr = 12.25f;
    float m_temperature = 45.5f;
    uint32_t m_nms_sessions = 0;
    // Port 0 reported; port 1 without link.
    std::vector<LanPort> m_ports = {{true, true, true, 100, true}, {true, false, false, 0, false}};
    bool m_mesh = false;
    uint32_t m_mesh_state = 0;
    uint32_t m_answer1 = 0;
    uint32_t m_answer2 = 0;
    uint32_t m_tx_bytes = 0;
    uint32_t m_rx_bytes = 0;
    int m_second_reads = 0;
};

// Appends the word most significant byte first, the order of the wire: 0x000004DF becomes 00 00 04
// DF.
void Put32(Bytes& bytes, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(word >> shift));
}

// The fields up to the tuner AGC gain for the source's defaults, by hand.
Bytes FixedBlock(uint16_t version, uint32_t tick, const Bytes& after_fll) {
    // The block is 44 bytes long. Tests index into it: version in bytes 0 and 1, tick from 8, SNR
    // at 12, Tx power at 16 and temperature at 18. A field added or moved here shifts those
    // offsets too.
    Bytes bytes = {0x00, uint8_t(version),
                   0x00, 0x6E,  // header: version, type 110
                   0x01, 0x02,
                   0x03, 0x04};  // device id
    Put32(bytes, tick);
    const Bytes rest = {
        0x04, 0xC9,              // SNR 12.25: 1225
        0xFD, 0xDA,              // composite power -5.5: -550
        0xF4, 0x2F,              // Tx power -30.25: -3025
        0x11, 0xC6,              // temperature 45.5: 4550
        0xE8, 0x45,              // signal power -60.75: -6075
        0x00, 0x00,              // reserved
        0x00, 0x00, 0x00, 0x11,  // NCR lost
        0x00, 0x00, 0x00, 0x22,  // PL lost
        0xFF, 0xFF, 0xFF, 0xFE,  // local FO correction -2
        0x00, 0x00, 0x00, 0x33,  // fast fade
        0xFF, 0xFF, 0xFE, 0xD4,  // FLL DAC -300
    };
    // What follows the FLL DAC differs by version and board, so the caller supplies it.
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    bytes.insert(bytes.end(), after_fll.begin(), after_fll.end());
    return bytes;
}

class RemoteStatsCollectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClock(&m_clock);
        // A fixed seed makes anything drawn from rand() repeat from run to run.
        srand(5);
        UdpReports().clear();
    }
    // The console output may still point at a recorder that was local to the test body and the
    // clock is a fixture member, so these process-wide settings are undone before the next test.
    void TearDown() override {
        m_collector.reset();
        SetConsoleOutput(nullptr);
        UdpReports().clear();
        ResetTickDefaults();
    }

    // May be called repeatedly in one test: each call replaces the collector, which also drops its
    // queue, counters, print toggle and mesh counters. The timer manager must be set before
    // Reload, or the base timer cannot start and Reload fails. The HDLC address 0x0123 is what the
    // proxy header tests expect to find again.
    void Make() {
        m_collector = std::make_unique<RemoteStatsCollector>(&m_stack, &m_manager, &m_source);
        m_collector->StatsTimer::SetManager(&m_timers);
        m_collector->SetReportSender(&RecordReport);
        m_collector->SetHdlc(0x0123);
    }

    // Parses the text as the body of an [NMS] group into fresh options, so no key from an earlier
    // call remains. The result is the collector's own; a parse error is reported separately as a
    // test failure.
    bool Reload(const std::string& text) {
        m_options = Options();
        EXPECT_TRUE(m_options.ParseText(("[NMS]\n" + text).c_str(), false));
        return m_collector->Reload(m_options.FindGroup("NMS"));
    }

    // The clock moves on in 100 ms steps, firing what fell due.
    void Run(uint32_t ms) {
        // Time moves in whole steps, so a figure that is not a multiple of 100 is rounded up:
        // Run(250) advances 300 ms. A timer due between two steps fires at the later one, so the
        // tests use periods that are multiples of 100.
        for (uint32_t done = 0; done < ms; done += 100) {
            m_clock.AdvanceMs(100);
            m_timers.RunExpired();
        }
    }

    // Runs until the collector queues a message; the tick of its collection.
    uint32_t RunToQueued() {
        // Allows up to 40 s, well beyond the default 15000 ms period, and stops in the very step
        // that queued the message. If something is already queued on entry no time passes, so
        // callers drain the queue first.
        for (int i = 0; i < 400 && m_collector->Queue().empty(); ++i) Run(100);
        EXPECT_EQ(m_collector->Queue().size(), 1u);
        return m_collector->Queue().empty() ? 0 : m_collector->Queue().front()->GetTick();
    }

    // The manager's lists hold Requester pointers, so the collector's pointer is converted to that
    // base before the comparison.
    bool InList(const Dlist<OpportunisticSending::Requester*>& list) const {
        for (auto* node = list.First(); node; node = list.Next(node))
            if (node->m_value == m_collector.get()) return true;
        return false;
    }
    // Names the manager's list that holds the collector. "none" means it is in none of the three,
    // which would show a collector that is not registered.
    std::string State() const {
        if (InList(m_manager.GetOpportunisticList())) return "opportunistic";
        if (InList(m_manager.GetActiveList())) return "active";
        if (InList(m_manager.GetInactiveList())) return "inactive";
        return "none";
    }
    uint32_t Stat(int index) const { return m_collector->GetStats()->GetUInt(index); }

    // The collector keeps plain pointers to the manager, the source and the timer manager, so it
    // is declared last and would be destroyed before them even without the reset in TearDown.
    ManualClock m_clock;
    TestTimers m_timers;
    Manager m_manager{string("oobc")};
    RecordingSource m_source;
    // Only its address matters, as the non-null stack manager that CollectStats insists on.
    int m_stack = 0;
    Options m_options;
    std::unique_ptr<RemoteStatsCollector> m_collector;
};

// Checks which timers run after a reload. The satellite route starts the collect timer and leaves
// the base timer off, the UDP route does the opposite, and a remote that is not NMS managed starts
// neither.
TEST_F(RemoteStatsCollectorTest, ReloadChoosesTheRouteFromTheNmsGroup) {
    struct Case {
        const char* text;
        bool base;     // the UDP route's timer
        bool collect;  // the satellite route's
        int32_t collect_timeout;
    };
    // With no keys the satellite route is taken at 15000 ms. A timeout of 5000 is raised to 15000
    // and one of 400000 lowered to 300000. Off the satellite route the collect timeout reads 0,
    // even where the group gives 20000.
    const Case cases[] = {
        {"", false, true, 15000},
        {"timeout = 5000\n", false, true, 15000},
        {"timeout = 400000\n", false, true, 300000},
        {"timeout = 20000\nopportunistic_sending = 0\n", true, false, 0},
        {"opportunistic_sending = 1\nrmtstat_override = 1\n", true, false, 0},
        {"is_nms_managed = 0\nopportunistic_sending = 1\n", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Make();
        EXPECT_TRUE(Reload(c.text));
        EXPECT_EQ(m_collector->StatsTimer::IsActive(), c.base);
        EXPECT_EQ(m_collector->CollectTimer().IsActive(), c.collect);
        // The source reports no second receiver, so the rx2 timer stays off on the satellite route
        // as well.
        EXPECT_FALSE(m_collector->Rx2Timer().IsActive());
        EXPECT_EQ(m_collector->GetParams()->GetInt(RemoteStatsCollector::kCollectTimeout),
                  c.collect_timeout);
        // Registered but idle on either route: a reload queues nothing, so there is nothing yet to
        // request a slot for.
        EXPECT_EQ(State(), "inactive");
    }
    // Without a timer manager the base timer cannot start: a failed reload
    // that starts nothing.
    m_collector = std::make_unique<RemoteStatsCollector>(&m_stack, &m_manager, &m_source);
    Testing::TraceCapture trace;
    // The group is null and SetManager was not called. The base reload's failure is returned, and
    // the collect timer must not be left running behind it.
    EXPECT_FALSE(m_collector->Reload(nullptr));
    EXPECT_FALSE(m_collector->CollectTimer().IsActive());
    EXPECT_FALSE(m_collector->StatsTimer::IsActive());
}

// Compares a whole UDP report byte by byte, for a board of family 1 with an SCPC upstream. At
// version 0 the report ends with the tuner AGC gain, 72 bytes in all.
TEST_F(RemoteStatsCollectorTest, UdpRouteSendsAVersionZeroReportEachPeriod) {
    m_source.m_family = 1;  // Yltra: the tuner AGC gain, no BUC status
    m_source.m_upstream = 1;
    Make();
    ASSERT_TRUE(Reload("rmtstat_override = 1\n"));
    for (int i = 0; i < 200 && UdpReports().empty(); ++i) Run(100);
    ASSERT_EQ(UdpReports().size(), 1u);
    // The loop stops in the step that sent the report, so the clock still shows the tick at which
    // the report was built.
    const uint32_t tick = GetTickMs();
    Bytes after_fll;
    // Telnet, link, duplex, 100 Mbps, autonegotiation, port 0 link, fans 1 and 2.
    Put32(after_fll, 0x000004DF);
    const Bytes tail = {
        0xFF, 0xFF, 0xFC, 0x18,  // COF -1000
        0x00, 0x00,              // reserved
        0xFF, 0xFE,              // clock delta -2
        0x00, 0x00, 0x00, 0x44,  // CRC8
        0x00, 0x00, 0x00, 0x55,  // CRC32
        0x00, 0x00, 0x00, 0x66,  // digital AGC
        0x00, 0x00, 0x00, 0x77,  // tuner AGC (Yltra)
    };
    after_fll.insert(after_fll.end(), tail.begin(), tail.end());
    Bytes expected = FixedBlock(0, tick, after_fll);
    // SCPC: the Tx power is the facade's -125 tenths.
    expected[16] = 0xFB;
    // Bytes 16 and 17 hold the Tx power, which FixedBlock fills with the carrier group's -30.25 as
    // for TDMA.
    expected[17] = 0x1E;
    EXPECT_EQ(UdpReports()[0], expected);
    EXPECT_TRUE(m_collector->Queue().empty());
    // One default period brings exactly one further report.
    Run(15000);
    EXPECT_EQ(UdpReports().size(), 2u);

    // Without a stack manager nothing is sent.
    Testing::RecordingWritable console;
    SetConsoleOutput(&console);
    m_collector->CollectStats(nullptr, 1);
    EXPECT_EQ(console.m_text, "Invalid Stack Manager Reference in Collect Stats\n");
    EXPECT_EQ(UdpReports().size(), 2u);
}

// Follows two messages through the satellite route, one handed out as an opportunistic requester
// and one as an active one, and checks the complete coded form of the first, proxy header
// included.
TEST_F(RemoteStatsCollectorTest, SatelliteRouteHandsTheVersionSixMessageBehindTheProxyHeader) {
    Make();
    ASSERT_TRUE(Reload(""));
    const uint32_t tick = RunToQueued();
    EXPECT_EQ(State(), "opportunistic");
    EXPECT_TRUE(m_collector->OpportunisticGraceTimer().IsActive());
    EXPECT_EQ(m_collector->GetDemand(0), 1u);

    MssgBuf* buffer = m_collector->CreateMessage(1000);
    ASSERT_NE(buffer, nullptr);
    // This word stands between the FLL DAC and the status flags. The family 1 report at version 0
    // has no such word, so the fields after it lie two bytes further on.
    Bytes after_fll = {0xBE, 0xEF};  // 48 V BUC (Vorna)
    Put32(after_fll, 0x000004DF);
    // The source does return a tuner AGC reading of 0x77 and an SCPC byte count of 0x12345678. The
    // zeros below therefore show that the collector leaves both out for this board and upstream.
    const Bytes tail = {
        0xFF, 0xFF, 0xFC, 0x18,  // COF -1000
        0x00, 0x00,              // reserved
        0xFF, 0xFE,              // clock delta -2
        0x00, 0x00, 0x00, 0x44,  // CRC8
        0x00, 0x00, 0x00, 0x55,  // CRC32
        0x00, 0x00, 0x00, 0x66,  // digital AGC
        0x00, 0x00, 0x00, 0x00,  // tuner AGC: Yltra only
        0x00, 0x00, 0x00, 0x00,  // SCPC tx bytes: SCPC only
        0x02, 0x03,              // network id
        0x00, 0x00, 0x00, 0x00,  // Rx2 SNR and signal power: no second receiver
    };
    after_fll.insert(after_fll.end(), tail.begin(), tail.end());
    for (int i = 0; i < 7; ++i) Put32(after_fll, 0);        // the other Rx2 fields
    Put32(after_fll, 0x00500010);                           // CPU load
    for (int i = 0; i < 6; ++i) Put32(after_fll, 0);        // mesh: not a mesh remote
    Bytes expected = {0x81, 0x23, 0x7F, 0xE8, 0x00, 0x00};  // proxy header, HDLC 0x123
    const Bytes message = FixedBlock(6, tick, after_fll);
    expected.insert(expected.end(), message.begin(), message.end());
    EXPECT_EQ(Bytes(buffer->Data(), buffer->Data() + buffer->m_length), expected);
    // TRANSEC is down: the message passes in clear.
    EXPECT_EQ(buffer->m_flags & RemoteStatsCollector::kFlagTransecBypass, 0x80u);
    // The buffer belongs to whoever took it from the collector, so the test has to release it.
    MssgBuf::Release(buffer, "test");
    // Handing a message out takes it off the queue, counts it under the state the requester was
    // in, makes the requester inactive and stops the grace timer. Were that timer left running, it
    // would later fire for a message already gone.
    EXPECT_TRUE(m_collector->Queue().empty());
    EXPECT_EQ(Stat(RemoteStatsCollector::kNumOpportunistic), 1u);
    EXPECT_EQ(State(), "inactive");
    EXPECT_FALSE(m_collector->OpportunisticGraceTimer().IsActive());
    EXPECT_EQ(m_collector->CreateMessage(1000), nullptr);

    // The next one goes in an active slot, with TRANSEC up.
    m_collector->SetTransecState(true);
    RunToQueued();
    // The default opportunistic grace period is over within this second, which turns the waiting
    // requester into an active one.
    Run(1000);
    EXPECT_EQ(State(), "active");
    buffer = m_collector->GetMessage(1000);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_flags & RemoteStatsCollector::kFlagTransecBypass, 0u);
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(Stat(RemoteStatsCollector::kNumActiveSending), 1u);
    EXPECT_FALSE(m_collector->ActiveGraceTimer().IsActive());
    EXPECT_TRUE(UdpReports().empty());
}

// Lets the manager do the pulling instead of calling GetMessage, so registration, demand and the
// hand-over are exercised together.
TEST_F(RemoteStatsCollectorTest, TheManagerPullsTheReportInAnEmptySlotAndThenInAGrantedOne) {
    Make();
    ASSERT_TRUE(Reload(""));
    // Nothing is queued and no demand has been made, so an active slot yields nothing.
    EXPECT_EQ(m_manager.PullActive(), nullptr);
    RunToQueued();
    MssgBuf* buffer = m_manager.PullOpportunistic();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Data()[0], 0x81);
    // 6 bytes of proxy header and 140 of message: the 44 of the fixed block and 96 after it. An
    // offer has to hold both parts.
    EXPECT_EQ(buffer->m_length, 6u + 140u);
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(Stat(RemoteStatsCollector::kNumOpportunistic), 1u);

    // A slot granted for the demand once the first grace period is over.
    RunToQueued();
    // The message is queued, but the requester is still opportunistic, so an active pull passes it
    // over.
    EXPECT_EQ(m_manager.PullActive(), nullptr);
    Run(1000);
    buffer = m_manager.PullActive();
    ASSERT_NE(buffer, nullptr);
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(Stat(RemoteStatsCollector::kNumActiveSending), 1u);
    // The requester's own count of accepted packets covers both kinds of slot, whereas the
    // collector's statistics keep them apart.
    EXPECT_EQ(m_collector->GetOpStats().GetInt(OpportunisticSending::Requester::kAcceptedPackets),
              2);
    EXPECT_TRUE(m_collector->Queue().empty());
    EXPECT_TRUE(UdpReports().empty());
}

// Walks the fallback with grace periods of 500 and 700 ms, so that a message no slot has taken
// leaves by UDP 1200 ms after it was queued.
TEST_F(RemoteStatsCollectorTest, AMessageThatNeverFitsGoesByUdpAfterBothGracePeriods) {
    Make();
    ASSERT_TRUE(Reload("opportunistic_grace_period = 500\nactive_grace_period = 700\n"));
    RunToQueued();
    // Too small an offer: refused, kept, no failure counted.
    EXPECT_EQ(m_collector->GetMessage(50), nullptr);
    EXPECT_EQ(m_collector->Queue().size(), 1u);
    // A refusal makes the requester inactive, but the grace timer keeps running. That timer is
    // what brings the message back as an active request and later on to UDP.
    EXPECT_EQ(State(), "inactive");
    EXPECT_TRUE(m_collector->OpportunisticGraceTimer().IsActive());
    Run(500);
    EXPECT_EQ(State(), "active");
    EXPECT_TRUE(m_collector->ActiveGraceTimer().IsActive());
    // 600 of the 700 ms: nothing may leave yet. The next 100 ms complete the period and send the
    // report.
    Run(600);
    EXPECT_TRUE(UdpReports().empty());
    Run(100);
    EXPECT_EQ(State(), "inactive");
    ASSERT_EQ(UdpReports().size(), 1u);
    // The refused offer left the message at its send version.
    EXPECT_EQ(UdpReports()[0][1], 6);
    EXPECT_TRUE(m_collector->Queue().empty());
    EXPECT_EQ(Stat(RemoteStatsCollector::kNumNmsReport), 1u);
    EXPECT_EQ(Stat(RemoteStatsCollector::kNumOpportunistic), 0u);
    EXPECT_EQ(Stat(RemoteStatsCollector::kNumActiveSending), 0u);
    // Relies on the failure counters being the last in StatIndex. A counter added behind them
    // would be checked for 0 here as well.
    for (int i = RemoteStatsCollector::kFailMssgBuf; i < RemoteStatsCollector::kStatCount; ++i)
        EXPECT_EQ(Stat(i), 0u) << i;

    // Never offered a slot: version 0 by UDP.
    RunToQueued();
    // 500 + 700 ms, both grace periods in one go.
    Run(1200);
    ASSERT_EQ(UdpReports().size(), 2u);
    EXPECT_EQ(UdpReports()[1][1], 0);
}

// With the HDLC address at 0 each attempt fails at the proxy header. Two attempts count two
// failures while the same message stays at the head of the queue.
TEST_F(RemoteStatsCollectorTest, FailuresAreCountedAndTheMessageStaysQueued) {
    Make();
    m_collector->SetHdlc(0);  // the proxy header cannot be written
    ASSERT_TRUE(Reload(""));
    RunToQueued();
    EXPECT_EQ(m_collector->GetMessage(1000), nullptr);
    EXPECT_EQ(m_collector->GetMessage(1000), nullptr);
    EXPECT_EQ(Stat(RemoteStatsCollector::kFailProxy), 2u);
    EXPECT_EQ(m_collector->Queue().size(), 1u);
    EXPECT_EQ(State(), "inactive");
    EXPECT_TRUE(m_collector->OpportunisticGraceTimer().IsActive());
    // The fallback still carries it.
    Run(2000);
    // The UDP report goes without the proxy header, so the address that blocked the satellite
    // route does not stop it.
    EXPECT_EQ(UdpReports().size(), 1u);
    EXPECT_EQ(Stat(RemoteStatsCollector::kNumNmsReport), 1u);
}

// Calls the handlers directly, so no time passes. With a second receiver OnCollectStats leaves its
// message in progress and OnCollectRx2Stats completes and queues it: two pairs and a single call
// give two queued and one in progress, and a reload must discard all three.
TEST_F(RemoteStatsCollectorTest, ReloadEmptiesTheQueueAndTheMessageInProgress) {
    m_source.m_demod2 = true;
    Make();
    ASSERT_TRUE(Reload("opportunistic_grace_period = 60000\n"));
    m_collector->OnCollectStats(0, nullptr);
    EXPECT_NE(m_collector->CurrentMessage(), nullptr);
    m_collector->OnCollectRx2Stats(0, nullptr);
    m_collector->OnCollectStats(0, nullptr);
    m_collector->OnCollectRx2Stats(0, nullptr);
    m_collector->OnCollectStats(0, nullptr);
    EXPECT_EQ(m_collector->Queue().size(), 2u);
    EXPECT_NE(m_collector->CurrentMessage(), nullptr);
    ASSERT_TRUE(Reload(""));
    EXPECT_TRUE(m_collector->Queue().empty());
    EXPECT_EQ(m_collector->CurrentMessage(), nullptr);
    // The flag of the discarded collection is still set: receiver 2 finds
    // nothing to complete and says so.
    Testing::TraceCapture trace;
    m_collector->OnCollectRx2Stats(0, nullptr);
    EXPECT_TRUE(m_collector->Queue().empty());
    EXPECT_EQ(trace.text(),
              "In RemoteStatsCollector::OnCollectRx2Stats(): m_pCurrentMsg is NULL\n");
}

// Checks the 3000 ms lag between the receivers, and that the receiver-2 fields hold the receiver-2
// readings while the receiver-1 SNR is left as it was.
TEST_F(RemoteStatsCollectorTest, SecondReceiverCompletesTheMessage3000MsBehind) {
    m_source.m_demod2 = true;
    Make();
    ASSERT_TRUE(Reload(""));
    ASSERT_TRUE(m_collector->Rx2Timer().IsActive());
    for (int i = 0; i < 200 && m_collector->CurrentMessage() == nullptr; ++i) Run(100);
    ASSERT_NE(m_collector->CurrentMessage(), nullptr);
    const uint32_t collected = m_collector->CurrentMessage()->GetTick();
    // The message exists, yet receiver 2 has not been read: its values are sampled when its own
    // timer fires, not copied from the first collection.
    EXPECT_EQ(m_source.m_second_reads, 0);
    Run(2900);
    EXPECT_TRUE(m_collector->Queue().empty());
    Run(100);
    ASSERT_EQ(m_collector->Queue().size(), 1u);
    // The message keeps the tick of the first collection, so a queued message is already 3000 ms
    // old by that tick.
    EXPECT_EQ(GetTickMs() - collected, 3000u);
    const NmsNRDRemoteStatusMsg* message = m_collector->Queue().front();
    EXPECT_EQ(m_collector->CurrentMessage(), nullptr);
    EXPECT_EQ(message->GetRx2Snr(), 7.25f);
    EXPECT_EQ(message->GetRx2SignalPower(), -70.5f);
    EXPECT_EQ(message->GetRx2PlLostCount(), 0x88u);
    EXPECT_EQ(message->GetRx2FastFadeCorrection(), 0x99u);
    EXPECT_EQ(message->GetRx2CarrierOffset(), -5);
    EXPECT_EQ(message->GetRx2Crc8Errors(), 0xAAu);
    EXPECT_EQ(message->GetRx2Crc32Errors(), 0xBBu);
    EXPECT_EQ(message->GetRx2DigitalAgcGain(), 0xCCu);
    EXPECT_EQ(message->GetRx2TunerAgcGain(), 0xDDu);
    EXPECT_EQ(message->GetSnr(), 12.25f);
    EXPECT_EQ(State(), "opportunistic");
    // Unclaimed, it left by UDP; the next period keeps the same lag.
    Run(15000);
    EXPECT_EQ(UdpReports().size(), 1u);
    ASSERT_EQ(m_collector->Queue().size(), 1u);
    // The second collection falls 15000 ms after the first and is completed 3000 ms later, at
    // 18000. Starting the rx2 timer afresh after each message would let this lag drift.
    EXPECT_EQ(m_collector->Queue().back()->GetTick() - collected, 15000u);
    EXPECT_EQ(GetTickMs() - collected, 18000u);
}

// Takes the flags apart by port. A port's link bit is 0x400 shifted left by its number, for ports
// 0 to 7, while the bits 0x1 to 0x8 describe a single port, the first eligible one that is valid
// and has link.
TEST_F(RemoteStatsCollectorTest, StatusFlagsDescribeTheSessionsTheReportedPortAndTheFans) {
    using Port = RemoteStatsSource::LanPort;
    struct Case {
        const char* name;
        int32_t device_type;
        std::vector<Port> ports;
        uint32_t flags;
    };
    const Port up100{true, true, true, 100, true};
    const Port up10{true, true, false, 10, false};
    const Port invalid{false, true, true, 100, true};
    // The constants 0x10 and 0xC0 are the telnet session and the two good fans, common to these
    // cases. A 100 Mbps port with full duplex and autonegotiation adds 0xF, the plain 10 Mbps one
    // only 0x1. Type 156 keeps the link bits of ports 0 and 1 but does not describe either: with
    // up10 at port 2 the result is 0x1 and 0x1C00.
    const Case cases[] = {
        {"no ports", 5, {}, 0x10 | 0xC0},
        {"first port with link reported", 5, {up10, up100}, 0x10 | 0xC0 | 0x1 | 0xC00},
        {"invalid port skipped", 5, {invalid, up100}, 0x10 | 0xC0 | 0xF | 0x800},
        {"type 156 skips ports 0 and 1", 156, {up100, up100, up10}, 0x10 | 0xC0 | 0x1 | 0x1C00},
        {"type 156 with only ports 0 and 1", 156, {up100, up100}, 0x10 | 0xC0 | 0xC00},
        {"port 8 has no bit",
         5,
         {Port{}, Port{}, Port{}, Port{}, Port{}, Port{}, Port{}, Port{}, up100},
         0x10 | 0xC0 | 0xF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_source.m_device_type = c.device_type;
        m_source.m_ports = c.ports;
        Make();
        ASSERT_TRUE(Reload(""));
        m_collector->OnCollectStats(0, nullptr);
        ASSERT_EQ(m_collector->Queue().size(), 1u);
        EXPECT_EQ(m_collector->Queue().front()->GetStatusFlags(), c.flags);
    }
    // NMS sessions add 0x20 beside the telnet bit 0x10.
    m_source.m_nms_sessions = 2;
    Make();
    ASSERT_TRUE(Reload(""));
    m_collector->OnCollectStats(0, nullptr);
    EXPECT_EQ(m_collector->Queue().front()->GetStatusFlags() & 0x30, 0x30u);
}

// Follows three reports of a mesh remote, because a rate depends on the counter reading left by
// the report before it.
TEST_F(RemoteStatsCollectorTest, MeshFieldsAndRatesAcrossACounterWrap) {
    m_source.m_mesh = true;
    m_source.m_mesh_state = 4;
    // 0xFD has bits 0 and 2 set and bit 1 clear, so 0x4 and 0x10 appear without 0x8; the bits
    // above 2 add nothing to the mesh flags.
    m_source.m_answer1 = 0xFD;  // bits 0 and 2 of it: flags 0x4 and 0x10
    m_source.m_answer2 = 9;
    m_source.m_tx_bytes = 15000;
    m_source.m_rx_bytes = 0xFFFFFF00;
    Make();
    ASSERT_TRUE(Reload("timeout = 30000\n"));
    m_collector->OnCollectStats(0, nullptr);
    // Rates over 30 s from a previous reading of 0.
    const NmsNRDRemoteStatusMsg* first = m_collector->Queue().back();
    EXPECT_EQ(first->GetMeshFlags(), 0x1u | 0x2u | 0x4u | 0x10u);
    // 15000 bytes * 8 / 30 s = 4000 bit/s.
    EXPECT_EQ(first->GetControlTxRate(), 4000u);
    EXPECT_EQ(first->GetMeshSyncLossInMesh(), 0xA1u);
    EXPECT_EQ(first->GetMeshSyncLossInStar(), 0xA2u);
    EXPECT_EQ(first->GetMeshSyncLossSinceSwitch(), 0xA3u);

    // The receive counter wraps: 0x100 bytes before the wrap and 0x200 after.
    m_source.m_rx_bytes = 0x200;
    m_source.m_tx_bytes = 15000 + 3750;
    m_source.m_mesh_state = 3;
    m_source.m_answer2 = 0;
    m_collector->OnCollectStats(0, nullptr);
    const NmsNRDRemoteStatusMsg* second = m_collector->Queue().back();
    // The receive counter went from 0xFFFFFF00 to 0x200, a difference of 0x300 = 768 bytes in
    // 32-bit arithmetic. 768 * 8 / 30 gives 204, the fraction being dropped.
    EXPECT_EQ(second->GetSecondTrafficRate(), 0x300u * 8 / 30);
    EXPECT_EQ(second->GetControlTxRate(), 1000u);
    // State 3 and a second answer of 0 clear both 0x1 and 0x2, while the two bits taken from the
    // first answer remain.
    EXPECT_EQ(second->GetMeshFlags(), 0x4u | 0x10u);

    // The interval stays the first one's.
    ASSERT_TRUE(Reload("timeout = 60000\n"));
    // Another 3750 bytes still give 1000 bit/s, where 60 s would give 500. It also shows that the
    // previous byte count survives a reload, although the queue does not.
    m_source.m_tx_bytes += 3750;
    m_collector->OnCollectStats(0, nullptr);
    EXPECT_EQ(m_collector->Queue().back()->GetControlTxRate(), 1000u);

    EXPECT_EQ(RemoteStatsCollector::Rate(10, 10, 15), 0u);
    // One step across the wrap is one byte, hence 8 bits in one second.
    EXPECT_EQ(RemoteStatsCollector::Rate(0xFFFFFFFF, 0, 1), 8u);
}

// Sends the same value as SNR and as temperature and reads both fields back. 12.25 becomes 1225 =
// 0x04C9 and -327.5 becomes -32750 = 0x8012. 400 would need 40000, more than a signed 16-bit field
// holds, so it stops at 0x7FFF.
TEST_F(RemoteStatsCollectorTest, RealsSaturateIntoTheSixteenBitField) {
    struct Case {
        float value;
        uint16_t code;
    };
    const Case cases[] = {
        {12.25f, 0x04C9},
        {327.67f, 0x7FFF},
        {400.0f, 0x7FFF},
        {1e30f, 0x7FFF},
        {std::numeric_limits<float>::infinity(), 0x7FFF},
        {-327.5f, 0x8012},
        {-400.0f, 0x8000},
        {-std::numeric_limits<float>::infinity(), 0x8000},
        {std::numeric_limits<float>::quiet_NaN(), 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_source.m_temperature = c.value;
        m_source.m_snr = c.value;
        Make();
        ASSERT_TRUE(Reload("rmtstat_override = 1\n"));
        m_collector->CollectStats(&m_stack, 7);
        ASSERT_EQ(UdpReports().size(), 1u);
        const Bytes& wire = UdpReports()[0];
        EXPECT_EQ(wire[12] << 8 | wire[13], c.code);  // SNR
        EXPECT_EQ(wire[18] << 8 | wire[19], c.code);  // temperature
        // SetUp runs once per test, not per case, so the record is emptied here to keep index 0
        // for the next value.
        UdpReports().clear();
    }
}

// Pins the printed text for two set-ups: family 1 with SCPC, which shows composite power, tuner
// AGC gain and SCPC bytes, and family 6 with TDMA and a second receiver, which shows signal power
// and a separate receiver-2 block.
TEST_F(RemoteStatsCollectorTest, PrintingWhileTheToggleIsOn) {
    Testing::RecordingWritable console;
    SetConsoleOutput(&console);
    m_source.m_family = 1;
    m_source.m_upstream = 1;
    Make();
    ASSERT_TRUE(Reload("rmtstat_override = 1\n"));
    m_collector->CollectStats(&m_stack, 42);
    EXPECT_EQ(console.m_text, "");
    m_collector->SetPrintStatus(true);
    m_collector->CollectStats(&m_stack, 42);
    // FllDac is printed unsigned, so the reading of -300 appears as 4294966996. The network id
    // 0x0203 appears as 515.
    EXPECT_EQ(console.Take(),
              "\nFan 1 Status:Good \nFan 2 Status:Good \nFan 3 Status:Bad\n"
              "Remote Status: t:000000000042 SNR=12.25 TxPower=-12.50 dBm RxCompositePower=-5.50 "
              "dBm Tuner AGC Gain=119 Temp=45.50 COF=  -1000 TDM(NCR)_Lost=17 PL_Lost=34 "
              "LocalFOCorrection = -2 FastFadeCorrection = 51 FllDac=4294966996  \n CRC8Errors = "
              "68 CRC32Errors = 85 Digital AGC Gain=102\n  Clock Delta Count=-2\n Network ID "
              "=515\n"
              "SCPC tx bytes = 305419896 power_level = -12.500000\n");

    m_source.m_family = 6;
    m_source.m_upstream = 2;
    m_source.m_demod2 = true;
    Make();
    // The toggle belongs to the collector, and Make has just built a new one with printing off.
    m_collector->SetPrintStatus(true);
    ASSERT_TRUE(Reload(""));
    m_collector->OnCollectStats(0, nullptr);
    m_collector->OnCollectRx2Stats(0, nullptr);
    char tick[16];
    // The tick comes from the queued message because it depends on the clock; it is padded to 12
    // digits as in the printout.
    std::snprintf(tick, sizeof(tick), "%012u", m_collector->Queue().front()->GetTick());
    EXPECT_EQ(console.Take(),
              std::string("\nFan 1 Status:Good \nFan 2 Status:Good \nFan 3 Status:Bad\n"
                          "Remote Status: t:") +
                  tick +
                  " SNR=12.25 TxPower=-30.25 dBm RxSignalPower=-60.75 dBm Temp=45.50 "
                  "COF=  -1000 TDM(NCR)_Lost=17 PL_Lost=34 LocalFOCorrection = -2 "
                  "FastFadeCorrection = 51 FllDac=4294966996  \n CRC8Errors = 68 CRC32Errors = "
                  "85 Digital AGC Gain=102\n Clock Delta Count=-2\n  Network ID =515\n"
                  "power_level = -30.250000\n"
                  "Remote Rx2 Status: SNR=7.25  Rx2SignalPower=-70.50 \n COF=     -5  "
                  "PL_Lost=136 \n FastFadeCorrection=153  CRC8Errors=170  CRC32Errors=187\n"
                  "Digital AGC Gain=204  Tuner AGC Gain=221\n");
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

TEST(FacadeStatsSource, WithoutModemControlTheHardwareReadsZeroAndTheIdIsTheModemsOwn) {
    // The zeros expected below hold only while no modem control exists, so the test stops here if
    // one has been created.
    ASSERT_EQ(MdmCtrl::Factory(), nullptr);
    SetLocalNMDID(NMDID(4000, 5u));
    FacadeStatsSource source;
    // The type sits above the lower 18 bits of the id: 5 << 18 is 0x00140000, and 4000 is 0xFA0.
    EXPECT_EQ(source.GetDeviceId(), 0x00140FA0u);
    EXPECT_EQ(source.GetDeviceType(), 5);
    EXPECT_EQ(source.GetUpstreamMode(), 0u);
    EXPECT_EQ(source.GetSnr(false), 0.0f);
    EXPECT_EQ(source.GetRxPower(true), 0.0f);
    EXPECT_EQ(source.GetTemperature(), 0.0f);
    EXPECT_EQ(source.GetPlLostCount(false), 0u);
    EXPECT_EQ(source.GetPwrLvl(), 0);
    EXPECT_FALSE(source.GetFanGood(0));
    // Both start at 1, so a GetCrcErrors that left its outputs unwritten would fail the checks for
    // 0.
    uint32_t crc8 = 1;
    uint32_t crc32 = 1;
    source.GetCrcErrors(false, &crc8, &crc32);
    EXPECT_EQ(crc8, 0u);
    EXPECT_EQ(crc32, 0u);
    EXPECT_EQ(source.GetCarrierPowerLevel(), 0.0f);
    // What the stack manager supplies reads 0 until it does.
    EXPECT_EQ(source.GetNetworkId(), 0u);
    EXPECT_FALSE(source.IsMesh());
    // The local id is shared by the whole process, so a default one is put back for whatever runs
    // next.
    SetLocalNMDID(NMDID());
}

}  // namespace
}  // namespace Morvane
