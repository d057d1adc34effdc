/*
 * Drives a SystrayStatusSender from end to end: option text goes in through Reload, a manual clock
 * fires its timer, and UDP sockets on the loopback address read back what it sent. The fixture
 * builds a simulated board and resets the board, LED, counter and tick state, because these are
 * process-wide and outlive a single test. Most tests keep one order: Reload, then Run to move
 * time, then Drain to flush the queue and collect the datagrams, whose fields are compared by byte
 * offset. The last test does the same for a multicast group in the network namespace of a child
 * process.
 */
#include "stack/services/systray_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/led_api.h"
#include "foundation/core/nmdid.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/options/version.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"
#include "messages/records/ip_stats.h"
#include "platform/sim/sim_board.h"
#include "stack/board/board_info.h"
#include "stack/board/board_queries_impl.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/startup/stack_config.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSerial = 4242;
constexpr uint32_t kLoopback = 0x7F000001;

// Reads four bytes in big-endian order, as the message has them on the wire: 00 01 00 4B gives
// 0x0001004B. The byte at + 3 must lie inside the datagram.
uint32_t WordAt(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
           uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
}

// Accepts a change of the next expiry without arranging a wake-up, so timers under it fire only
// when Run calls RunExpired and the test alone decides when time passes.
class TestManager : public Timer::Manager {
  public:
    TestManager() : Manager("test", 0) {}
    bool OnNextChanged() override { return true; }
};

class TestStack : public TalvorStackMgr {
  public:
    int GetModemTypeCode() const override { return m_type_code; }
    int m_type_code = -1;
};

using Receiver = Testing::LoopbackUdpReceiver;

// Every datagram that reached the receiver once the sender's queue is empty.
std::vector<Bytes> Drain(Receiver& receiver, SystrayStatusSender& sender) {
    // The sender queues its datagrams and passes of the loop write them out. The limit of 50
    // passes turns a queue that does not empty into a failed expectation instead of a hang.
    for (int i = 0; i < 50 && sender.QueueDepth() > 0; ++i) GlobalEventLoop().RunPass();
    EXPECT_EQ(sender.QueueDepth(), 0);
    std::vector<Bytes> got;
    while (std::optional<Bytes> one = receiver.Receive(0)) got.push_back(*one);
    return got;
}

class SystrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.Dir().empty());
        std::string error;
        ASSERT_TRUE(Sim::CreateRoot(m_root.Dir(), 104, kSerial, &error)) << error;
        // The file must exist before BoardInfo::Load reads the board record; the serial number is
        // already there, as CreateRoot was given kSerial.
        WriteBoard("/proc/board_info/assembly_part_number", "1000-2104-01");
        ASSERT_TRUE(BoardInfo::Load());
        // From here on ticks come from the fixture's clock, so both the send timer and the tick
        // stored at offset 112 follow Run.
        SetClock(&m_clock);
        srand(7);
        LED_API_LIB::ResetLedForTest();
        // The LED object is the root's board's.
        InstallBoardQueries();
        LED_API_LIB::CreateLedObject();
        // An earlier test may have left a loaded modem record, a seen LED 4 or traffic counters
        // behind. All senders of the process share them, so they go back to their start values
        // before the first snapshot.
        ResetSystrayRecordsForTest();
        GetGlobalIpStats() = IpStats();
        SetLocalNMDID(NMDID(4000, 5u));
        BuildSoftwareVersion();
        m_stack = std::make_unique<TestStack>();
        m_sender = std::make_unique<SystrayStatusSender>();
        m_sender->SetTimerManager(&m_timers);
        m_sender->SetStackManager(m_stack.get());
    }
    void TearDown() override {
        // The sender goes first, since it holds a plain pointer to the stack. The remaining calls
        // undo the process-wide set-up, and ResetTickDefaults has to run before the fixture's
        // clock, whose address SetClock was given, is destroyed.
        m_sender.reset();
        m_stack.reset();
        GetGlobalIpStats() = IpStats();
        SetLocalNMDID(NMDID());
        LED_API_LIB::ResetLedForTest();
        SetBoardQueries(nullptr);
        ResetSystrayRecordsForTest();
        BoardInfo::ClearForTest();
        ResetTickDefaults();
    }

    void WriteBoard(const std::string& path, const std::string& text) {
        // The parts are joined as strings because path begins with a slash: the / operator of
        // std::filesystem would take it as absolute and drop the root.
        const std::filesystem::path file = m_root.Dir() + path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    static std::string Port(const Receiver& receiver) { return std::to_string(receiver.m_port); }

    bool Reload(const std::string& text) {
        // Starting from an empty Options drops the keys of an earlier text, so a reload sees just
        // the text given here.
        m_options = Options();
        EXPECT_TRUE(m_options.ParseText(text.c_str(), false)) << text;
        return m_sender->Reload(&m_options);
    }

    // The clock moves on in 100 ms steps, firing what fell due.
    void Run(uint32_t ms) {
        // Steps of 100 ms divide the 1000 ms interval evenly, so an expiry falls on its exact
        // tick: Run(5000) makes 50 steps and a one-second timer fires five times. A value that is
        // no multiple of 100 is rounded up to one.
        for (uint32_t done = 0; done < ms; done += 100) {
            m_clock.AdvanceMs(100);
            m_timers.RunExpired();
        }
    }

    Testing::TempSysRoot m_root;
    ManualClock m_clock;
    TestManager m_timers;
    Options m_options;
    std::unique_ptr<TestStack> m_stack;
    std::unique_ptr<SystrayStatusSender> m_sender;
};

// The 744 bytes are 186 words and the test accounts for each: a word is in the table, belongs to
// one of the three texts, or must be 0. A field added to the message fails here until it is
// listed.
TEST_F(SystrayTest, OneSnapshotCarriesTheBoardTheCountersAndTheOptionsFieldByField) {
    Receiver server;
    // Counter files: a missing and an empty one count 0.
    const std::pair<const char*, const char*> counters[] = {
        {"rx1-buffer-recvd", "11\n"}, {"tx-bd-irq", "12\n"},       {"rx1-sof", "13"},
        {"rx1-bd-overrun", "3\n"},    {"rx1-fifo-overrun", "5\n"}, {"rx1-fifo-underrun", "7\n"},
        {"rx1-dma-hdlc-err", ""},     {"tx-bd-err-irq", "17\n"},
    };
    for (const auto& [name, value] : counters)
        WriteBoard(std::string("/proc/fpga/pci/interrupt/") + name, value);
    // The UDP, TCP and ICMP values double from one to the next, so a sum shows which of them went
    // in: Tx packets 1 + 2 + 4 = 7 and Rx bytes 80 + 160 + 320 = 560. The HTTP counters are copied
    // too but must stay out of the totals.
    IpStats& ip = GetGlobalIpStats();
    ip.m_txUdpBytes = 10, ip.m_txUdpPackets = 1, ip.m_txTcpBytes = 20, ip.m_txTcpPackets = 2;
    ip.m_txIcmpBytes = 40, ip.m_txIcmpPackets = 4, ip.m_rxUdpBytes = 80, ip.m_rxUdpPackets = 8;
    ip.m_rxTcpBytes = 160, ip.m_rxTcpPackets = 16, ip.m_rxIcmpBytes = 320, ip.m_rxIcmpPackets = 32;
    ip.m_txHttpBytes = 1000, ip.m_txHttpPackets = 100, ip.m_rxHttpBytes = 2000;
    ip.m_rxHttpPackets = 200;
    // The arguments are the LED and its state. The snapshot recodes the states: 1 goes out as 1, 2
    // as 3 and 3 as 0, which the words at 664 to 676 show for LEDs 4, 2, 0 and 1.
    LED_API_LIB::SetLedState(4, 1);
    LED_API_LIB::SetLedState(2, 2);
    LED_API_LIB::SetLedState(0, 3);
    LED_API_LIB::SetLedState(1, 1);
    m_stack->m_type_code = 2;

    // Several values are chosen to change on their way out. slot_id 300 keeps only its low 8 bits,
    // 300 - 256 = 44. rx_mode 9 gives way to 6, because modem_type Remote with product_mode dvbs2
    // decides the mode. tx_power_in_dbm -7.5 becomes -75 tenths, sign-extended to 0xFFFFFFB5.
    ASSERT_TRUE(Reload(
        "[SYSTEM_TRAY]\nmode = 2\nserver = 127.0.0.1\nport = " + Port(server) +
        "\n[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n"
        "upstream_product_mode = morvane_tdma\n"
        "[MODEM_PARAMETERS]\ndata_port = 3\nloopback = 5\ninterface_type = 2\nslot_id = 300\n"
        "rx_freq = 950000000\nrx_acqrange = 100000\nrx_bitrate = 2000000\nrx_mode = 9\n"
        "rx_modtype = 4\nrx_clksource = 1\nrx_fecrate = 7\nrx_scram = 1\nrx_diff = 1\n"
        "rx_specinv = 1\ntx_freq = 1450000000\ntx_power_in_dbm = -7.5\ntx_bitrate = 256000\n"
        "tx_modtype = 2\ntx_clksource = 3\ntx_fecrate = 5\ntx_scram = 0\ntx_diff = 1\n"
        "tx_specinv = 0\n"));
    // Taken after the reload and before the clock moves, so the tick in the snapshot can be at
    // most 1000 ms later.
    const uint32_t before = GetTickMs();
    Run(1000);
    std::vector<Bytes> got = Drain(server, *m_sender);
    ASSERT_EQ(got.size(), 1u);
    const Bytes& wire = got[0];
    ASSERT_EQ(wire.size(), 744u);

    // (offset, word); every word not listed is 0.
    std::vector<std::pair<size_t, uint32_t>> expected = {
        {0, 0x0001004B},   // type 75, version 1
        {8, 0},            // LED 4 just seen in state 1
        {20, 7},           // Tx packets: UDP + TCP + ICMP
        {24, 56},          // Rx packets
        {28, 70},          // Tx bytes
        {32, 560},         // Rx bytes
        {40, 4},           // link code of LED 4 state 1
        {44, 3},           // no facade: no synthesiser lock, no BUC current
        {56, 1},           // health flag 1
        {72, 0x00140FA0},  // NMDID 5 << 18 | 4000
        {112, WordAt(wire, 112)},
        // Satellite modem counters 6, 7, 8, 13, 14, 21 (from 1).
        {120 + 5 * 4, 11},
        {120 + 6 * 4, 12},
        {120 + 7 * 4, 13},
        {120 + 12 * 4, 3 + 5 + 7},
        {120 + 13 * 4, 17},
        {120 + 20 * 4, 3},
        // Modem parameters with their own header.
        {484, 0x00000001},
        {488, 3},
        {492, 1},
        {496, 2},
        {500, 44},  // slot id in 8 bits
        {504, 3},   // TDMA remote without a locked demodulator
        {508, 950000000},
        {512, 100000},
        {516, 2000000},
        {520, 6},  // Remote, dvbs2
        {524, 4},
        {528, 7},
        {532, 1},
        {536, 1},
        {540, 1},
        {548, 1450000000},
        {552, 0xFFFFFFB5},  // -75 tenths of dBm
        {556, 256000},
        {560, 0},  // Remote, morvane_tdma
        {564, 2},
        {572, 5},
        {580, 1},
        {588, 3},  // Tx clock source, coded after everything else
        {592, 1},  // Rx clock source
        // The IpStats copy.
        {596, 10},
        {600, 1},
        {604, 20},
        {608, 2},
        {612, 40},
        {616, 4},
        {620, 80},
        {624, 8},
        {628, 160},
        {632, 16},
        {636, 320},
        {640, 32},
        {644, 1000},
        {648, 100},
        {652, 2000},
        {656, 200},
        // LEDs 4, 2, 0, 1 and the modem kind.
        {664, 1},
        {668, 3},
        {672, 0},
        {676, 1},
        {680, 1},
        // No beam map.
        {696, 256},
        {700, 256},
    };
    // The tick of the send, within the second run.
    EXPECT_GT(WordAt(wire, 112) - before, 0u);
    EXPECT_LE(WordAt(wire, 112) - before, 1000u);
    // One flag per word. Offset 112 stands in the table with its own value, which only marks it as
    // listed; the range check above is its real test.
    std::vector<bool> listed(744 / 4, false);
    for (const auto& [at, word] : expected) {
        listed[at / 4] = true;
        EXPECT_EQ(WordAt(wire, at), word) << "offset " << at;
    }
    // The three texts are checked below.
    for (size_t at = 76; at < 108; at += 4) listed[at / 4] = true;
    // These seven words are the 16-byte part number and the 12-byte serial number at the end of
    // the message; the eight words from 76 are the 32-byte version.
    for (size_t at = 716; at < 744; at += 4) listed[at / 4] = true;
    for (size_t at = 0; at < 744; at += 4) {
        if (!listed[at / 4]) {
            EXPECT_EQ(WordAt(wire, at), 0u) << "offset " << at;
        }
    }

    string version;
    GetSoftwareVersion(version);
    // The expected field is the text, its NUL, then 0xFF up to 32 bytes, so the padding is
    // compared as well. The text must be shorter than 32 characters to leave room for the NUL.
    Bytes field(32, 0xFF);
    const std::string text = version.c_str();
    ASSERT_LT(text.size(), 32u);
    std::copy(text.begin(), text.end(), field.begin());
    field[text.size()] = 0;
    EXPECT_EQ(Bytes(wire.begin() + 76, wire.begin() + 108), field);
    EXPECT_EQ(
        Bytes(wire.begin() + 716, wire.begin() + 732),
        Bytes({'1', '0', '0', '0', '-', '2', '1', '0', '4', '-', '0', '1', 0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(wire.begin() + 732, wire.end()),
              Bytes({'4', '2', '4', '2', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The time counts from the snapshot that first saw the LED in its state, not from the moment the
// LED changed: a new state reports 0 even though a full second has passed since SetLedState. Only
// state 4 means link up.
TEST_F(SystrayTest, LinkLedDrivesLinkUpItsCodeAndTheTimeInItsState) {
    Receiver server;
    ASSERT_TRUE(
        Reload("[SYSTEM_TRAY]\nmode = 2\nserver = 127.0.0.1\nport = " + Port(server) + "\n"));
    struct Step {
        int led;             // LED 4 before the send
        uint32_t link_up;    // offset 4
        uint32_t link_time;  // offset 8
        uint32_t code;       // offset 40
    };
    // Staying in state 1 or 4 adds 1000 ms per send, while the repeated state 2 reports 0 both
    // times. The last step returns to state 1 and starts again at 0 instead of going on from 2000.
    const Step steps[] = {
        {1, 0, 0, 4},    {1, 0, 1000, 4}, {1, 0, 2000, 4}, {4, 1, 0, 5},
        {4, 1, 1000, 5}, {2, 0, 0, 0},    {2, 0, 0, 0},    {1, 0, 0, 4},
    };
    // This first snapshot is dropped. It fills the LED 4 record, so the steps start from a state
    // already seen and not from never seen.
    Run(1000);
    Drain(server, *m_sender);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.led);
        LED_API_LIB::SetLedState(4, step.led);
        Run(1000);
        std::vector<Bytes> got = Drain(server, *m_sender);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(WordAt(got[0], 4), step.link_up);
        EXPECT_EQ(WordAt(got[0], 8), step.link_time);
        EXPECT_EQ(WordAt(got[0], 40), step.code);
        EXPECT_EQ(WordAt(got[0], 664), step.led == 1 ? 1u : step.led == 2 ? 3u : 0u);
    }
}

// Loads local records directly, without a sender, and then reads the process-wide one that these
// loads must leave alone.
TEST_F(SystrayTest, ModemParametersFollowTheOptionsAndTheModemType) {
    struct Case {
        const char* name;
        const char* options;
        int32_t rx_mode;
        int32_t tx_mode;  // after a record whose transmit mode was 7
        int16_t tx_power;
        uint32_t rx_freq;
    };
    // Both Remote and dvbs2 are matched with their case. A modem type of remote keeps rx_mode 5
    // and the old transmit mode 7, while Remote overrides both: receive is 6 for dvbs2 and
    // otherwise 2, transmit is 0 for morvane_tdma and 1 for morvane_scpc. Power is held in tenths
    // of a dBm, so 12.3 gives 123, -0.04 gives 0 and a missing key gives -150.
    const Case cases[] = {
        {"no groups", "", 0, 7, -150, 0},
        {"other modem type keeps the transmit mode",
         "[OPTIONS_FILE]\nmodem_type = remote\nupstream_product_mode = morvane_tdma\n"
         "[MODEM_PARAMETERS]\nrx_mode = 5\ntx_power_in_dbm = 12.3\nrx_freq = 1200000000\n",
         5, 7, 123, 1200000000},
        {"remote, DVB-S2, TDMA",
         "[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n"
         "upstream_product_mode = morvane_tdma\n[MODEM_PARAMETERS]\nrx_mode = 5\n",
         6, 0, -150, 0},
        {"remote, other modes",
         "[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = DVBS2\n"
         "upstream_product_mode = morvane_scpc\n[MODEM_PARAMETERS]\nrx_mode = 5\n"
         "tx_power_in_dbm = -0.04\n",
         2, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        ASSERT_TRUE(options.ParseText(c.options, false));
        ModemParamsMsg record;
        // Values no case would produce by itself, so a field that the load leaves alone can be
        // told from one that it writes.
        record.m_txMode = 7;
        record.m_demodLockState = 2;
        LoadSystrayModemParams(&options, &record);
        EXPECT_EQ(record.m_rxMode, c.rx_mode);
        EXPECT_EQ(record.m_txMode, c.tx_mode);
        EXPECT_EQ(record.m_txPower, c.tx_power);
        EXPECT_EQ(record.m_rxFreq, c.rx_freq);
        EXPECT_EQ(record.m_txBitRate, 0u);
        // Never from the options.
        EXPECT_EQ(record.m_demodLockState, 2);
    }
    // The start values stand until the first reload.
    const ModemParamsMsg& start = GetSystrayModemParams();
    EXPECT_EQ(start.m_rxFreq, 1325000000u);
    EXPECT_EQ(start.m_txFreq, 1325000000u);
    EXPECT_EQ(start.m_rxBitRate, 11500000u);
    EXPECT_EQ(start.m_txBitRate, 11500000u);
    EXPECT_EQ(start.m_rxMode, 2);
    EXPECT_EQ(start.m_txMode, 1);
    EXPECT_EQ(start.m_rxModType, 1);
    EXPECT_EQ(start.m_txModType, 1);
    EXPECT_EQ(start.m_txPower, -100);
}

// Text fields end with a NUL, and the bytes after it are 0xFF, so nothing of a longer earlier text
// may show. The largest serial, 4294967295, takes 10 digits and the NUL, which leaves one padding
// byte of its 12.
TEST_F(SystrayTest, PartNumberAndSerialKeepOnlyPaddingBeyondTheirNul) {
    Receiver server;
    ASSERT_TRUE(
        Reload("[SYSTEM_TRAY]\nmode = 2\nserver = 127.0.0.1\nport = " + Port(server) + "\n"));
    struct Case {
        const char* part;
        const char* serial;
        Bytes part_field;
        Bytes serial_field;
    };
    const uint8_t F = 0xFF;
    const Case cases[] = {
        {"",
         "0",
         {0, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F},
         {'0', 0, F, F, F, F, F, F, F, F, F, F}},
        {"ABCDEFGHIJKLMNO",
         "4294967295",
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0},
         {'4', '2', '9', '4', '9', '6', '7', '2', '9', '5', 0, F}},
        // Too long for its field: cut to 15 and the NUL.
        {"ABCDEFGHIJKLMNOPQRST",
         "77",
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0},
         {'7', '7', 0, F, F, F, F, F, F, F, F, F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        WriteBoard("/proc/board_info/assembly_part_number", c.part);
        WriteBoard("/proc/board_info/serial_number", std::string(c.serial) + "\n");
        // Only the board record is loaded again, not the sender, so the next snapshot has to pick
        // up the new texts by itself.
        ASSERT_TRUE(BoardInfo::Load());
        Run(1000);
        std::vector<Bytes> got = Drain(server, *m_sender);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(Bytes(got[0].begin() + 716, got[0].begin() + 732), c.part_field);
        EXPECT_EQ(Bytes(got[0].begin() + 732, got[0].end()), c.serial_field);
    }
}

// An interval of 200 is raised to kMinIntervalMs. Were it taken as given, one Run(1000) would
// bring five datagrams instead of one.
TEST_F(SystrayTest, IntervalBelowOneSecondSendsEverySecond) {
    Receiver server;
    ASSERT_TRUE(Reload("[SYSTEM_TRAY]\nmode = 2\ninterval = 200\nserver = 127.0.0.1\nport = " +
                       Port(server) + "\n"));
    EXPECT_EQ(m_sender->IntervalMs(), 1000u);
    std::vector<Bytes> got;
    for (int second = 0; second < 10; ++second) {
        Run(1000);
        std::vector<Bytes> more = Drain(server, *m_sender);
        EXPECT_EQ(more.size(), 1u) << "second " << second;
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(got.size(), 10u);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(WordAt(got[i], 112) - WordAt(got[i - 1], 112), 1000u) << i;
}

TEST_F(SystrayTest, ReloadsRebuildTheConfiguredDestinationsAndKeepNmsPeers) {
    Receiver group, server, other, peer;
    const std::string both =
        "[SYSTEM_TRAY]\nmode = 3\nservice_monitor_group = 127.0.0.1\n"
        "service_monitor_port = " +
        Port(group) + "\nserver = 127.0.0.1\nport = " + Port(server) + "\n";
    // Three equal reloads must not pile up destinations or timers: five seconds bring 5 datagrams
    // to each receiver, not 15.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Reload(both));
    Run(5000);
    // The send queue is common to all destinations, so this first Drain also flushes what is meant
    // for the server; the second one mainly collects it.
    EXPECT_EQ(Drain(group, *m_sender).size(), 5u);
    EXPECT_EQ(Drain(server, *m_sender).size(), 5u);

    // A replaced server hears nothing more; the group stays.
    ASSERT_TRUE(
        Reload("[SYSTEM_TRAY]\nmode = 3\nservice_monitor_group = 127.0.0.1\n"
               "service_monitor_port = " +
               Port(group) + "\nserver = 127.0.0.1\nport = " + Port(other) + "\n"));
    Run(3000);
    EXPECT_EQ(Drain(group, *m_sender).size(), 3u);
    EXPECT_EQ(Drain(server, *m_sender).size(), 0u);
    EXPECT_EQ(Drain(other, *m_sender).size(), 3u);

    // Mode 2 without a server: only the NMS peers, at the group port, through reloads.
    const std::string peers_only =
        "[SYSTEM_TRAY]\nmode = 2\nservice_monitor_port = " + Port(peer) + "\n";
    ASSERT_TRUE(Reload(peers_only));
    Run(2000);
    // In mode 2 the group port only serves NMS peers. Nothing arrives there until a peer is added,
    // which shows that the group itself is no destination.
    EXPECT_EQ(Drain(peer, *m_sender).size(), 0u);
    EXPECT_FALSE(m_sender->HasNmsClient(kLoopback));
    // Adding a peer twice succeeds both times but keeps one entry, so two seconds bring 2
    // datagrams below, and one removal is enough to end them.
    EXPECT_TRUE(m_sender->AddNmsClient(kLoopback));
    EXPECT_TRUE(m_sender->AddNmsClient(kLoopback));
    EXPECT_TRUE(m_sender->HasNmsClient(kLoopback));
    ASSERT_TRUE(Reload(peers_only));
    Run(2000);
    EXPECT_EQ(Drain(peer, *m_sender).size(), 2u);
    for (Receiver* r : {&group, &server, &other}) EXPECT_EQ(Drain(*r, *m_sender).size(), 0u);

    EXPECT_TRUE(m_sender->RemoveNmsClient(kLoopback));
    EXPECT_FALSE(m_sender->RemoveNmsClient(kLoopback));
    EXPECT_FALSE(m_sender->HasNmsClient(kLoopback));
    Run(2000);
    EXPECT_EQ(Drain(peer, *m_sender).size(), 0u);
}

// Server and peer have the same address and port here. Removing the peer must rebuild the list
// from the options, not just strike out the address, or the server would fall silent.
TEST_F(SystrayTest, PeerThatIsAlsoTheServerKeepsHearingItWhenRemoved) {
    Receiver shared;
    const std::string text = "[SYSTEM_TRAY]\nmode = 2\nservice_monitor_port = " + Port(shared) +
                             "\nserver = 127.0.0.1\nport = " + Port(shared) + "\n";
    ASSERT_TRUE(Reload(text));
    EXPECT_TRUE(m_sender->AddNmsClient(kLoopback));
    Run(2000);
    // One destination, listed once.
    EXPECT_EQ(Drain(shared, *m_sender).size(), 2u);
    EXPECT_TRUE(m_sender->RemoveNmsClient(kLoopback));
    Run(2000);
    EXPECT_EQ(Drain(shared, *m_sender).size(), 2u);
}

// Mode 0 is a valid setting, so the reload returns true although it leaves the timer stopped. The
// server and peer addresses are still given, to show that the mode alone silences them.
TEST_F(SystrayTest, ModeZeroAfterModeTwoStopsTheTimerAndSendsNothing) {
    Receiver server, peer;
    ASSERT_TRUE(Reload("[SYSTEM_TRAY]\nmode = 2\nservice_monitor_port = " + Port(peer) +
                       "\nserver = 127.0.0.1\nport = " + Port(server) + "\n"));
    m_sender->AddNmsClient(kLoopback);
    Run(1000);
    EXPECT_EQ(Drain(server, *m_sender).size(), 1u);
    EXPECT_EQ(Drain(peer, *m_sender).size(), 1u);
    ASSERT_TRUE(Reload("[SYSTEM_TRAY]\nmode = 0\nservice_monitor_port = " + Port(peer) +
                       "\nserver = 127.0.0.1\nport = " + Port(server) + "\n"));
    EXPECT_FALSE(m_sender->IsSending());
    Run(5000);
    EXPECT_EQ(Drain(server, *m_sender).size(), 0u);
    EXPECT_EQ(Drain(peer, *m_sender).size(), 0u);
    // The peer is still wanted for a later mode.
    EXPECT_TRUE(m_sender->HasNmsClient(kLoopback));
}

TEST_F(SystrayTest, UnicastGroupIsAPlainDestinationWithoutAnInterface) {
    Receiver group;
    // The interface does not exist: only a multicast group would need it.
    ASSERT_TRUE(
        Reload("[ETH0]\ninterface = nosuchif9\n[SYSTEM_TRAY]\nservice_monitor_group = "
               "127.0.0.1\nservice_monitor_port = " +
               Port(group) + "\n"));
    // The text has no mode key, so this is the default, kModeGroup.
    EXPECT_EQ(m_sender->Mode(), 1u);
    Run(2000);
    std::vector<Bytes> got = Drain(group, *m_sender);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(WordAt(got[0], 0), 0x0001004Bu);
}

TEST_F(SystrayTest, EachReloadFailureIsTracedAndLeavesNothingSending) {
    Receiver server;
    // An NMS peer at the receiver's port would hear any snapshot.
    const std::string port = "service_monitor_port = " + Port(server) + "\n";
    struct Case {
        const char* name;
        std::string options;  // empty: no options
        bool timers;
        const char* trace;
    };
    // Each case stops Reload at a different stage and expects that stage's message exactly once.
    // The multicast case names no group: the default group is a multicast address, so the
    // interface that does not exist matters, unlike with a unicast group.
    const Case cases[] = {
        {"no options", "", true, "SystrayStatusSender::Reload: Invalid reference to options\n"},
        {"group text", "[SYSTEM_TRAY]\nservice_monitor_group = not.an.address\n" + port, true,
         "SystrayStatusSender::Reload: Failed to parse address\n"},
        {"multicast interface", "[ETH0]\ninterface = nosuchif9\n[SYSTEM_TRAY]\nmode = 3\n" + port,
         true, "SystrayStatusSender::Reload: Failed to set mcast tx interface\n"},
        {"no timer manager", "[SYSTEM_TRAY]\nmode = 2\n" + port, false,
         "SystrayStatusSender::Reload: activate timer failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sender per case, so no timer or destination of an earlier case can hide a failure.
        // The fixture's own sender has not been reloaded yet and stays quiet meanwhile.
        SystrayStatusSender sender;
        sender.SetStackManager(m_stack.get());
        if (c.timers) sender.SetTimerManager(&m_timers);
        Options options;
        ASSERT_TRUE(options.ParseText(c.options.c_str(), false));
        Testing::TraceCapture trace;
        EXPECT_FALSE(sender.Reload(c.options.empty() ? nullptr : &options));
        EXPECT_EQ(Testing::CountOf(trace.text(), c.trace), 1u) << trace.text();
        EXPECT_FALSE(sender.IsSending());
        // Without a destination the silence below would prove nothing, as a timer left running
        // would have nobody to send to.
        sender.AddNmsClient(kLoopback);
        Run(2000);
        EXPECT_EQ(Drain(server, sender).size(), 0u);
    }
    // A failed reload also stops what an earlier one started.
    ASSERT_TRUE(Reload("[SYSTEM_TRAY]\nmode = 2\n" + port));
    m_sender->AddNmsClient(kLoopback);
    Run(1000);
    EXPECT_EQ(Drain(server, *m_sender).size(), 1u);
    EXPECT_FALSE(Reload("[SYSTEM_TRAY]\nservice_monitor_group = not.an.address\n" + port));
    Run(2000);
    EXPECT_EQ(Drain(server, *m_sender).size(), 0u);
}

// A missing stack manager is no error: the timer keeps its rhythm, so sending resumes with the
// next expiry once a manager is set, without another reload.
TEST_F(SystrayTest, WithoutAStackManagerTheTimerFiresAndNothingGoes) {
    Receiver server;
    ASSERT_TRUE(
        Reload("[SYSTEM_TRAY]\nmode = 2\nserver = 127.0.0.1\nport = " + Port(server) + "\n"));
    m_sender->SetStackManager(nullptr);
    Run(3000);
    EXPECT_TRUE(m_sender->IsSending());
    EXPECT_EQ(Drain(server, *m_sender).size(), 0u);
    // Start-up's stack interface hands the manager over; any other gives none.
    TalvorStackConfig config(m_stack.get(), nullptr);
    m_sender->SetStack(&config);
    EXPECT_EQ(m_sender->StackManager(), m_stack.get());
    Run(1000);
    EXPECT_EQ(Drain(server, *m_sender).size(), 1u);
    m_sender->SetStack(nullptr);
    EXPECT_EQ(m_sender->StackManager(), nullptr);
}

// Destinations are listed in the order group, server, NMS peers.
TEST_F(SystrayTest, ListingShowsTheModeAndEveryDestination) {
    Receiver server;
    ASSERT_TRUE(
        Reload("[SYSTEM_TRAY]\nmode = 3\nservice_monitor_group = 127.0.0.2\n"
               "service_monitor_port = 9100\nserver = 127.0.0.1\nport = 9200\n"));
    // Host order: 0x0A000001 is 10.0.0.1. The peer has no port of its own and is listed at the
    // group port, 9100.
    m_sender->AddNmsClient(0x0A000001);
    Testing::RecordingWritable out;
    m_sender->List(&out);
    EXPECT_EQ(out.Take(),
              "mode 3, interval 1000 ms, sending, 3 destination(s)\n"
              "  INET;127.0.0.2;9100\n"
              "  INET;127.0.0.1;9200\n"
              "  INET;10.0.0.1;9100 (nms)\n");
    // Mode 0 drops the group and the server but keeps the peer. With no port in the options, the
    // peer moves to kDefaultPort, 9001.
    ASSERT_TRUE(Reload("[SYSTEM_TRAY]\nmode = 0\n"));
    m_sender->List(&out);
    EXPECT_EQ(out.Take(),
              "mode 0, interval 1000 ms, stopped, 1 destination(s)\n"
              "  INET;10.0.0.1;9001 (nms)\n");
}

// Multicast to the group through a named interface, inside a network
// namespace of a child process so that nothing leaves it.
TEST_F(SystrayTest, MulticastGroupThroughTheNamedInterfaceInANamespace) {
    // The body runs in a child process, so each step reports its failure as a number of its own,
    // which comes back to the parent as the status.
    const int status = Testing::RunInNetworkNamespace([this] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0) return 10;
        // The loopback interface of a new namespace starts out down, and it needs the multicast
        // flag to carry group traffic.
        request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_MULTICAST);
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) return 11;
        const in_addr any = {htonl(INADDR_ANY)};
        // A probe: only ENOPROTOOPT, an option the system does not know, ends the test as not
        // applicable. Other errors are left for the steps below to run into.
        if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &any, sizeof(any)) != 0 &&
            errno == ENOPROTOOPT)
            return 79;
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        socklen_t length = sizeof(bound);
        // Binding to port 0 lets the kernel choose a free port; getsockname reads it back, and the
        // options then name it as the group port.
        if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
            return 12;
        ip_mreqn join{};
        inet_pton(AF_INET, "239.255.255.1", &join.imr_multiaddr);
        // The group is joined on the same interface that the options name, since membership counts
        // per interface.
        join.imr_ifindex = int(if_nametoindex("lo"));
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof(join)) != 0) return 13;
        if (!Reload("[ETH0]\ninterface = lo\n[SYSTEM_TRAY]\nmode = 1\nservice_monitor_port = " +
                    std::to_string(ntohs(bound.sin_port)) + "\n"))
            return 14;
        Run(1000);
        for (int i = 0; i < 50 && m_sender->QueueDepth() > 0; ++i) GlobalEventLoop().RunPass();
        uint8_t bytes[1024];
        // The buffer is larger than the 744 bytes expected, so a message that is too long shows in
        // the length. MSG_DONTWAIT makes a lost datagram fail at once instead of blocking the
        // child.
        const ssize_t got = recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT);
        if (got != 744) return 15;
        if (bytes[0] != 0 || bytes[1] != 1 || bytes[2] != 0 || bytes[3] != 75) return 16;
        return 0;
    });
    // A host without namespaces or without this socket option says nothing about the sender, so
    // these two cases are kept apart from a failed step.
    if (status == Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    if (status == 79) MRV_SKIP_UNLESS_CI() << "this system does not implement IP_MULTICAST_IF";
    EXPECT_EQ(status, 0) << "the step that failed, from 10 on";
}

}  // namespace
}  // namespace Morvane
