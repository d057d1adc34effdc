/*
 * Checks the mesh statistics from three sides: the byte split of received frames, the two-slot
 * peer debugging, and the console text of the FPGA counters. The debug tests call OnTimeout by
 * hand and read its two outputs, a captured console and a UDP datagram sent to a receiver on the
 * loopback. The counter tests build a small /proc tree in a temporary directory and point the
 * system root at it, so no hardware is needed. Console texts are mostly compared whole, which pins
 * tabs, padding and line ends too.
 */
#include "oob/mesh/mesh_stats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/core/nmdid.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "messages/mesh_debug/mesh_debug_messages.h"
#include "mgmt/nms_report.h"

namespace Morvane {
namespace {

using Testing::RecordingWritable;

// The words include the command word itself, as this handler expects argv[0] to be "ota".
std::string RunOta(MeshOtaStats& stats, std::vector<const char*> words) {
    RecordingWritable out;
    stats.HandleCommand(&out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

TEST(MeshOtaStatsTest, EachKindOfFrameCountsItsBytes) {
    struct Case {
        uint32_t length;
        uint8_t control;
        uint32_t reliable, unreliable, oob;
    };
    // Expected values rest on the default mesh overhead of 16: a frame of 100 bytes gives 84 of
    // data. The last row sits on the boundary, where length equals overhead and data is 0.
    const Case cases[] = {
        {100, 0x00, 84, 0, 16},                          // numbered data
        {100, 0x3F, 84, 0, 16}, {100, 0xC8, 0, 84, 16},  // 0xC8 & 0xF7 is 0xC0
        {100, 0xC1, 0, 84, 16}, {100, 0xE0, 0, 84, 16},
        {100, 0x80, 0, 0, 16},                          // supervisory: overhead only
        {100, 0x40, 0, 0, 16},  {100, 0xC3, 0, 0, 16},  // another unnumbered frame
        {10, 0x00, 0, 0, 16},  // shorter than the overhead: no data, no wrap
        {16, 0xC0, 0, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " " << int{c.control});
        // A fresh object for each row, so the counters start at zero and the rows do not add up.
        MeshOtaStats stats;
        stats.CountRx(c.length, c.control);
        EXPECT_EQ(stats.GetStats().GetUInt(MeshOtaStats::kRxReliableByte), c.reliable);
        EXPECT_EQ(stats.GetStats().GetUInt(MeshOtaStats::kRxUnreliableByte), c.unreliable);
        EXPECT_EQ(stats.GetStats().GetUInt(MeshOtaStats::kRxOobByte), c.oob);
        EXPECT_EQ(stats.GetStats().GetUInt(MeshOtaStats::kTxReliableByte), 0u);
    }
}

TEST(MeshOtaStatsTest, ReloadTakesTheOverheadsAndTheConsoleShowsAndSetsThem) {
    Options options;
    // Sets one of the two parameters; the other has to keep its default of 14, which the "params"
    // output below confirms.
    ASSERT_TRUE(options.Parse("[OOB]\nmesh_inroute_overhead = 20\n", false));
    MeshOtaStats stats;
    ASSERT_TRUE(stats.Reload(options.FindGroup("OOB")));
    stats.CountRx(100, 0x00);
    // 100 bytes less the loaded overhead of 20.
    EXPECT_EQ(stats.GetStats().GetUInt(MeshOtaStats::kRxReliableByte), 80u);

    EXPECT_EQ(RunOta(stats, {"ota", "stats"}),
              "rx_reliable_byte = 80\ntx_reliable_byte = 0\nrx_unreliable_byte = 0\n"
              "tx_unreliable_byte = 0\nrx_oob_byte = 20\ntx_oob_byte = 0\n");
    EXPECT_EQ(RunOta(stats, {"ota", "params"}),
              "inroute_overhead = 14\nmesh_inroute_overhead = 20\n");
    // Words behind "params" go on to the parameter set, which sees "set inroute_overhead 30".
    RunOta(stats, {"ota", "params", "set", "inroute_overhead", "30"});
    EXPECT_EQ(stats.GetParams().GetInt(MeshOtaStats::kInrouteOverhead), 30);
    // The second list fails on its third word, since "stats" is accepted only as the last one.
    for (std::vector<const char*> words :
         {std::vector<const char*>{"ota"}, {"ota", "stats", "reset"}, {"ota", "show"}})
        EXPECT_EQ(RunOta(stats, words), "ota stats|params\n");
}

class MeshDebugStatsTest : public ::testing::Test {
  protected:
    // The table of peers is itself a timer, so it needs a manager before Enable can start it.
    MeshDebugStatsTest() { m_stats.SetManager(&m_timers); }

    // Unlike RunOta, the words start behind the command word, as this handler expects.
    int Console(std::vector<const char*> words) {
        return m_stats.HandleCommand(&m_out, static_cast<int>(words.size()), words.data());
    }

    // Declared ahead of m_stats, so the manager outlives the timer that uses it.
    Testing::TestTimerManager m_timers;
    MeshDebugStats m_stats;
    RecordingWritable m_out;
};

TEST_F(MeshDebugStatsTest, EnableAndDisableKeepTwoPeersAndTheirRequesters) {
    // Starts at -1, so the 0 checked below must have been written by Enable.
    int error = -1;
    EXPECT_EQ(m_stats.Enable(26, 0, error), 1);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(m_stats.IsActive());
    // Again from the console: nothing changes.
    EXPECT_EQ(m_stats.Enable(26, 0, error), 1);
    EXPECT_EQ(error, 0);
    // From the management side: error 5, the count all the same.
    EXPECT_EQ(m_stats.Enable(26, 77, error), 1);
    EXPECT_EQ(error, 5);
    EXPECT_EQ(m_stats.Enable(27, 77, error), 2);
    {
        Testing::TraceCapture traces;
        // Both slots are taken by 26 and 27, so a third peer is turned away and traced.
        EXPECT_EQ(m_stats.Enable(28, 0, error), -1);
        EXPECT_EQ(error, 3);
        EXPECT_EQ(traces.text(), "Error: Cannot debug more than 2 remotes at a time!\n");
    }
    // "off 27" from the console leaves the management's record.
    EXPECT_EQ(Console({"off", "27"}), 2);
    EXPECT_EQ(Console({"off", "26"}), 1);
    EXPECT_TRUE(m_stats.IsActive());
    // The right requester removes the last record, and the timer stops with it.
    EXPECT_EQ(m_stats.Disable(27, 77), 0);
    EXPECT_FALSE(m_stats.IsActive());
    // With no record left, the call is harmless and returns 0 again.
    EXPECT_EQ(m_stats.Disable(27, 77), 0);
}

TEST_F(MeshDebugStatsTest, TheConsoleWords) {
    // Hex for 26; the octal form on the next call finds the same record, so the count stays at 1.
    EXPECT_EQ(Console({"on", "0x1A"}), 1);
    ASSERT_NE(m_stats.Find(26), nullptr);
    EXPECT_EQ(Console({"on", "032"}), 1);    // octal 26
    EXPECT_EQ(Console({"on", "65563"}), 2);  // the low 16 bits: 27
    EXPECT_NE(m_stats.Find(27), nullptr);
    // A successful "on" prints nothing; the caller gets the count instead.
    EXPECT_EQ(m_out.Take(), "");
    EXPECT_EQ(Console({"off"}), 0);
    EXPECT_FALSE(m_stats.IsActive());

    const std::string usage = "Usage: meshdebug on hdlc\r\n       meshdebug off [hdlc]\r\n";
    EXPECT_EQ(Console({"on", "0"}), -1);
    EXPECT_EQ(m_out.Take(), "Error: Invalid hdlc!\n" + usage);
    // "x" holds no digits and parses as 0, so it is refused just like an explicit 0.
    EXPECT_EQ(Console({"off", "x"}), -1);
    EXPECT_EQ(m_out.Take(), "Error: Invalid hdlc!\n" + usage);
    // Missing, unknown and surplus words bring the usage without the error line, because no
    // address was parsed.
    for (std::vector<const char*> words :
         {std::vector<const char*>{}, {"on"}, {"show", "1"}, {"on", "1", "2"}}) {
        EXPECT_EQ(Console(words), -1);
        EXPECT_EQ(m_out.Take(), usage);
    }

    int error = 0;
    m_stats.Enable(30, 9, error);
    // The message reports the conflict, yet the result is the count of 1 and not -1.
    EXPECT_EQ(Console({"on", "30"}), 1);
    EXPECT_EQ(m_out.Take(), "Mesh debug of hdlc 30 is already enabled by the NMS\n");
}

TEST_F(MeshDebugStatsTest, ATickPrintsTheConsoleRecordsAndReportsTheOthers) {
    Testing::LoopbackUdpReceiver nrd;
    ASSERT_NE(nrd.m_port, 0);
    // Sends the reports to the receiver above, on the port it was given.
    ASSERT_TRUE(GetNrdReport().init("127.0.0.1", nrd.m_port));
    int error = 0;
    m_stats.Enable(26, 0, error);
    m_stats.Enable(27, 55, error);
    // Three delivered bursts and one undelivered make 4 received and 1 dropped in the row for 26.
    for (int i = 0; i < 3; ++i) m_stats.CountRx(true, 26);
    m_stats.CountRx(false, 26);
    m_stats.CountRx(false, 27);
    m_stats.CountRx(true, 99);  // followed by nobody

    // Captures the process-wide console for the one tick and releases it before the local object
    // goes away.
    RecordingWritable console;
    SetConsoleOutput(&console);
    m_stats.OnTimeout(123456);
    SetConsoleOutput(nullptr);
    // One row alone: peer 27 has requester 55 and goes out as a message, so it must not show up
    // here.
    EXPECT_EQ(console.Take(),
              "\nMeshDebugStats:\n\t HDLC\tTx Attempts     Tx Bursts       Rx Bursts       Rx "
              "Dropped     \n"
              "\t   26\t0               0               4               1              \n");

    // The datagram may need passes of the event loop to get out. The limit of 50 turns a report
    // that never comes into a failure instead of a hang.
    std::optional<std::vector<uint8_t>> datagram;
    for (int pass = 0; pass < 50 && !datagram; ++pass) {
        datagram = nrd.Receive(0);
        if (!datagram) GlobalEventLoop().RunPass();
    }
    ASSERT_TRUE(datagram.has_value());
    NmsNRDMeshDebugStatsMsg report(datagram->data(), static_cast<uint32_t>(datagram->size()));
    ASSERT_TRUE(report.IsDecoded());
    EXPECT_EQ(static_cast<uint32_t>(report.GetDeviceId()), GetLocalNMDID().GetDID());
    // The requester given to Enable comes back as the debug id.
    EXPECT_EQ(report.GetDebugId(), 55);
    EXPECT_EQ(report.GetTick(), 123456u);
    // The single burst of 27 was undelivered, so it appears both as received and as dropped.
    EXPECT_EQ(report.GetRxBursts(), 1u);
    EXPECT_EQ(report.GetRxDropped(), 1u);
    EXPECT_EQ(report.GetTxAttempts(), 0u);

    // The counters cover one period.
    EXPECT_EQ(m_stats.Find(26)->rx_bursts, 0u);
    EXPECT_EQ(m_stats.Find(27)->rx_dropped, 0u);
    m_stats.DisableAll();
    GlobalEventLoop().RunPass();
}

class FpgaCounterTest : public ::testing::Test {
  protected:
    FpgaCounterTest() {
        // The process id in the name keeps test processes that run side by side out of each
        // other's files.
        m_root = std::filesystem::temp_directory_path() /
                 ("mesh-counters-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_root / "proc/fpga/pci/interrupt");
        std::filesystem::create_directories(m_root / "proc/fpga/hdlc/count");
        ::setenv(kSysRootVariable, m_root.c_str(), 1);
    }
    // The variable is cleared before the tree is removed, so later tests do not look for files
    // under a deleted root.
    ~FpgaCounterTest() override {
        ::unsetenv(kSysRootVariable);
        std::filesystem::remove_all(m_root);
    }
    // Creates the file or replaces its content. The stream is a temporary, so the text is written
    // out and the file closed when the statement ends.
    void Write(const std::string& path, const std::string& text) {
        std::ofstream(m_root / path) << text;
    }
    std::string Read(const std::string& path) {
        std::ifstream in(m_root / path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    using CommandHandlerFn = int (*)(Writable*, int, const char* const[]);
    // Both handlers share one signature, so a single helper serves "dma" and "hdlc".
    static std::string Run(CommandHandlerFn handler, std::vector<const char*> words) {
        RecordingWritable out;
        handler(&out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    std::filesystem::path m_root;
};

TEST_F(FpgaCounterTest, ACounterIsItsTextAMissingOneEmptyAnEmptyOneUnknown) {
    Write("proc/fpga/pci/interrupt/tx-bd-irq", "1234\n");
    // The file exists but is empty, which must read differently from one that is absent.
    Write("proc/fpga/pci/interrupt/tx-pre-sof", "");
    char buffer[16];
    EXPECT_TRUE(ReadFpgaCounter(buffer, sizeof buffer, "tx-bd-irq"));
    EXPECT_STREQ(buffer, "1234");
    EXPECT_TRUE(ReadFpgaCounter(buffer, sizeof buffer, "tx-pre-sof"));
    EXPECT_STREQ(buffer, "???");
    // This file was not written, so the open fails and the text left by the previous call must be
    // gone.
    EXPECT_FALSE(ReadFpgaCounter(buffer, sizeof buffer, "rx1-buffer-rcvd"));
    EXPECT_STREQ(buffer, "");
    // A longer text keeps its first 15 bytes, the last of them cut as the line end.
    Write("proc/fpga/pci/interrupt/long", "12345678901234567890\n");
    EXPECT_TRUE(ReadFpgaCounter(buffer, sizeof buffer, "long"));
    EXPECT_STREQ(buffer, "12345678901234");
}

TEST_F(FpgaCounterTest, DmaStatsPrintsEveryBlock) {
    // Five of the files exist, one of them empty. The rest print as nine blanks, so a missing
    // counter does not shift or suppress its row.
    Write("proc/fpga/pci/interrupt/tx-bd-irq", "11\n");
    Write("proc/fpga/pci/interrupt/tx-btp-bd-irq", "12\n");
    Write("proc/fpga/pci/interrupt/tx-pre-sof", "");
    Write("proc/fpga/pci/interrupt/rx2-buffer-rcvd", "7\n");
    Write("proc/fpga/pci/interrupt/rx2-fifo-underrun", "3\n");
    EXPECT_EQ(Run(&DmaStatsCommand, {"dma", "stats"}),
              "\nDMA: TX Stats:\n  Bursts (data):\t       11\n  Bursts (btp):\t\t       12\n"
              "  Frames (sof):\t\t      ???\n"
              "\nDMA: RX1 Stats:\n  Bursts:\t\t         \n"
              "\nDMA: RX2 Stats:\n  Bursts:\t\t        7\n"
              "\nDMA: Fast Path Stats:\n  BD Overrun:\t\t         \n"
              "\nDMA: Misc Stats:\n  Pointing Ticks:\t         \n"
              "\nDMA: TX Errors:\n  BD (data):\t\t         \n  BD (btp):\t\t         \n"
              "  FIFO Full:\t\t         \n  SYNC Word:\t\t         \n  HDLC:\t\t\t         \n"
              "\nDMA: RX1 Error:\n  BD Overrun:\t\t         \n  FIFO Overrun:\t\t         \n"
              "  FIFO Underrun:\t         \n"
              "\nDMA: RX2 Error:\n  BD Overrun:\t\t         \n  FIFO Overrun:\t\t         \n"
              "  FIFO Underrun:\t        3\n");
    // The usage repeats the command word it was called with.
    EXPECT_EQ(Run(&DmaStatsCommand, {"dma"}), "USAGE: dma stats\r\n");
    EXPECT_EQ(Run(&DmaStatsCommand, {"dma", "show"}), "USAGE: dma stats\r\n");
}

TEST_F(FpgaCounterTest, HdlcStatsResetsTheCrcCounter) {
    for (const char* name :
         {"crc-error", "octet-error", "match", "mismatch", "packet-count", "max-length-error"})
        Write(std::string("proc/fpga/hdlc/count/") + name, "5\n");
    // The same value in all six files; the reset below then shows which row changed.
    const std::string five =
        "HDLC Stats:\n  hdlc-crc-errors:\t    5\n  hdlc-octet-errors:\t    5\n"
        "  hdlc-match-count:\t    5\n  hdlc-mismatch-count:\t    5\n  hdlc-pkt-count:\t    5\n"
        "  hdlc-length-errors:\t    5\n";
    EXPECT_EQ(Run(&HdlcStatsCommand, {"hdlc", "stats"}), five);
    // The reset comes before the printing, so this one call must already show 0.
    std::string after = Run(&HdlcStatsCommand, {"hdlc", "stats", "reset"});
    // Two bytes, the digit and the line end; without the line end, reading back would cut the
    // digit itself.
    EXPECT_EQ(Read("proc/fpga/hdlc/count/crc-error"), "0\n");
    // The first 37 characters are the title and the CRC row, up to its line end.
    EXPECT_EQ(after.substr(0, 37), "HDLC Stats:\n  hdlc-crc-errors:\t    0\n");
    // "reset" counts only behind "stats"; in its place it brings the usage.
    EXPECT_EQ(Run(&HdlcStatsCommand, {"hdlc", "reset"}), "USAGE: hdlc stats\r\n");
}

}  // namespace
}  // namespace Morvane
