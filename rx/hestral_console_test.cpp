#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/core/nmdid.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "platform/sim/sim_board.h"
#include "rx/hestral_ctrl.h"
#include "rx/rx_test_support.h"
#include "rx/sim_hestral.h"

namespace Morvane {
namespace {

using Testing::RecordingFieldPort;
using Testing::RecordingWritable;
using Testing::RxBoard;

// The first path's page of the fields HestralPage sets, written out whole.
const char* const kPage =
    "\nRx hestral stats:\n"
    "-- Hestral -- \r\n"
    " [info]  State                halted    \n"
    "         Matches FPGA         yes       \n"
    " [conf]  DID                  99        \n"
    "\n-- BBframe --\r\n"
    " [info]  Bytes                1000      \n"
    "         Good BBFrame         10        \n"
    " [warn]  Missing              2         \n"
    "         Dropped              3         \n"
    " [errs]  Total errs           4         \n"
    "         Bad modcod           5         \n"
    "         Bad length           6         \n"
    "\n         ModCod       Good BBFrame Bytes        CRC8         CRC32        TYPE        \n"
    "         -----------------------------------------------------------------------\n"
    "         QPSK-1/2     30           300          1            2            0           \n"
    "         QPSK-2/3     50           500          0            0            1           "
    "<---Remote Maximum MODCOD(LNB limit)\n"
    "\n-- DOVK -- \r\n"
    " [info]  Bytes                500       \n"
    "         Packets              50                 U:5/1   S:6/2   M:7/3   E:8/4\r\n"
    "         Macropackets         9         \n"
    "         ACC packets          10        \n"
    "         DCC packets          11        \n"
    "         CHAFF packets        12        \n"
    " [errs]  Bad cc               13        \n"
    "         Bad sel              14        \n"
    "         Bad crc32            15        \n"
    "         Bad length           16        \n"
    "         Unknown type         0         \n"
    " [conf]  Hdlc filter          0x8012    \n"
    "\n-- NCR --\r\n"
    " [info]  State                locked    \n"
    "         DAC                  0x8100    \n"
    "         Adjust               7         \n"
    "         Num rx               8         \n"
    " [warn]  Init                 9         \n"
    "         Lock lost            10        \n"
    "         Dac out range        11        \n"
    "         Small diffs          25        \n"
    "         Large diffs          14        \n"
    "         Rmt cur<prev         15        \n"
    "         Hub cur<prev         16        \n"
    " [conf]  DAC midpoint         0x8000     default   \n"
    "         Watchdog (sec)       60         default override\n"
    "         Criteria (ticks)     10         default   \n"
    "         Criteria (frames)    32         default override\n"
    "         Bypass NCR           no         default   \n"
    "\n-- MCFP --\r\n"
    " [info]  Packets for any      20        \n"
    "         Packets for me       21        \n"
    " [conf]  Base address         0xE0000001\n"
    "         Channels enabled     0x3       \n"
    "\n-- MCFP-Enc --\r\n"
    " [info]  Status               1         \n"
    "         Num rx               2         \n"
    "         Num ok               3         \n"
    " [warn]  Num errors           4         \n"
    "         Num invalid keys     5         \n"
    "         Num dropped          6         \n"
    " [conf]  Talvor ready         1         \n"
    "\n-- PCI --\r\n"
    " [conf]  BTP Q                enabled   \n"
    "         MCFP Q               enabled   \n";

class HestralPage : public ::testing::Test {
  protected:
    void Make(int family, int model, bool two_paths) {
        std::string error;
        ASSERT_TRUE(Sim::CreateRoot(m_root.Dir(), model, 4242, &error)) << error;
        m_board = std::make_unique<RxBoard>(family, two_paths);
        BoardCtrl::SetDeviceCreator(DEV_RX1_HESTRAL, &CreateHestralDevice);
        if (two_paths) BoardCtrl::SetDeviceCreator(DEV_RX2_HESTRAL, &CreateHestralDevice);
        ASSERT_TRUE(m_board->Start());
    }
    void TearDown() override {
        SetFieldPort(nullptr);
        m_board.reset();
        ConsoleClearCommands();
    }
    HestralCtrl* Ctrl(uint32_t id = DEV_RX1_HESTRAL) {
        return static_cast<HestralDevice*>(m_board->m_board->GetDevice(id))->Controller();
    }
    std::string Board(const std::string& path) const { return m_root.Dir() + path; }
    void Field(const std::string& dir, const std::string& name, uint32_t value) {
        Testing::Put(Board(dir + name), std::to_string(value) + "\n");
    }
    void Modcod(const std::string& dir, uint32_t n, std::vector<uint32_t> words) {
        std::string data;
        for (uint32_t word : words)
            for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>(word >> shift);
        Testing::Put(Board(dir + "hestral/mc/mc_" + std::to_string(n)), data);
    }
    // The fields behind kPage.
    void Fill(const std::string& dir) {
        const std::pair<const char*, uint32_t> fields[] = {
            {"hestral/did", 99},
            {"hestral/stats/bb/bytesrx", 1000},
            {"hestral/stats/bb/pktsrx", 10},
            {"hestral/stats/bb/outrange", 5},
            {"hestral/stats/bb/exceed", 6},
            {"hestral/stats/bb/dropto", 3},
            {"hestral/stats/bb/misframe", 2},
            {"hestral/stats/bb/framefooter-errors", 4},
            {"hestral/stats/dovk/numbytes", 500},
            {"hestral/stats/dovk/pkrxt", 50},
            {"hestral/stats/dovk/unfrag", 1},
            {"hestral/stats/dovk/start", 2},
            {"hestral/stats/dovk/mid", 3},
            {"hestral/stats/dovk/end", 4},
            {"hestral/stats/dovk/myunfrag", 5},
            {"hestral/stats/dovk/mystart", 6},
            {"hestral/stats/dovk/myid", 7},
            {"hestral/stats/dovk/myend", 8},
            {"hestral/stats/dovk/macropacket_count", 9},
            {"hestral/stats/dovk/acc_packet_count", 10},
            {"hestral/stats/dovk/dcc_packet_count", 11},
            {"hestral/stats/dovk/chaff_packet_count", 12},
            {"hestral/stats/dovk/ccerr", 13},
            {"hestral/stats/dovk/invsel", 14},
            {"hestral/stats/dovk/crc32err", 15},
            {"hestral/stats/dovk/wl", 16},
            {"hestral/config/dovk/filteron", 102},
            {"hestral/config/dovk/termaddr", 0x8012},
            {"hestral/stats/ncr/state", 2},
            {"hestral/stats/ncr/dacval", 0x8100},
            {"hestral/stats/ncr/adjust", 7},
            {"hestral/stats/ncr/numrx", 8},
            {"hestral/ncr/init-reenter-cnt", 9},
            {"hestral/ncr/loss-lock_count", 10},
            {"hestral/ncr/dac-outof-range", 11},
            {"hestral/ncr/diff-more", 12},
            {"hestral/ncr/diff-less", 13},
            {"hestral/ncr/large_diff", 14},
            {"hestral/ncr/local-small", 15},
            {"hestral/ncr/hlc-small", 16},
            {"hestral/ncr-dac", 0},
            {"hestral/ncr-lock-loss-dec-timeout", 60},
            {"hestral/ncr-m-ticks", 0},
            {"hestral/ncr-n-frames", 32},
            {"hestral/disable-ncr", 0},
            {"hestral/mcast-total-count", 20},
            {"hestral/mcast-rmt-count", 21},
            {"hestral/mcast-wd", 0xE0000001},
            {"hestral/mcast-enable", 3},
            {"hestral/mcfp-enc/decryption-status", 1},
            {"hestral/mcfp-enc/num-pkt-dec", 2},
            {"hestral/mcfp-enc/num-pkt-dec-ok", 3},
            {"hestral/mcfp-enc/num-pkt-dec-err", 4},
            {"hestral/mcfp-enc/num-pkt-invalid-key", 5},
            {"hestral/mcfp-enc/num-pkt-dropped", 6},
            {"hestral/mcfp-enc/decryption-ready", 1},
            {"btp-rx-prio", 2},
            {"hestral/mcast-sel", 1},
        };
        for (const auto& [name, value] : fields) Field(dir, name, value);
        Modcod(dir, 3, {300, 30, 1, 2, 0});
        Modcod(dir, 5, {500, 50, 0, 0, 1});
    }
    std::string Run(uint32_t id, std::vector<const char*> words) {
        RecordingWritable out;
        words.insert(words.begin(), "hestral");
        Ctrl(id)->HandleStatsCommand(out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    Testing::TempSysRoot m_root;
    std::unique_ptr<RxBoard> m_board;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST_F(HestralPage, BothPathsWholeWithTheirMaximumMark) {
    Make(6, 160, true);
    Fill("/proc/fpga/dvbs2/rx1/");
    Fill("/proc/fpga/dvbs2/rx2/");
    EventArgs::Word allowed{0x3F};
    m_board->Send(E_Event_SetConfModcodBitMap, DEV_RX1_HESTRAL, &allowed);
    m_board->Send(E_Event_SetConfModcodBitMap, DEV_RX2_HESTRAL, &allowed);
    EXPECT_EQ(Run(DEV_RX1_HESTRAL, {}), kPage);
    std::string second = Replace(kPage, "Rx hestral", "Rx2 hestral");
    second = Replace(second, "<---Remote Maximum", "<---Second Demod Maximum");
    EXPECT_EQ(Run(DEV_RX2_HESTRAL, {"now", "please"}), second);
}

TEST_F(HestralPage, FilterRowsAndNoMarkWithoutAnAllowedMask) {
    Make(6, 160, false);
    const std::string dir = "/proc/fpga/dvbs2/rx1/";
    Fill(dir);
    std::string page = Run(DEV_RX1_HESTRAL, {});
    EXPECT_EQ(page.find("<---"), std::string::npos);
    EXPECT_NE(page.find("         QPSK-2/3     50           500          0            0           "
                        " 1           \n"),
              std::string::npos);
    Field(dir, "hestral/config/dovk/filteron", 119);
    EXPECT_NE(Run(DEV_RX1_HESTRAL, {}).find(" [conf]  Hdlc filter          Promiscuous mode\n"),
              std::string::npos);
    Field(dir, "hestral/config/dovk/filteron", 7);
    EXPECT_NE(Run(DEV_RX1_HESTRAL, {}).find(" [conf]  Hdlc filter          Bad configuration\n"),
              std::string::npos);
    Field(dir, "hestral/stats/ncr/state", 0);
    Field(dir, "hestral/disable-ncr", 1);
    Field(dir, "hestral/ncr-dac", 0x7F00);
    page = Run(DEV_RX1_HESTRAL, {});
    EXPECT_NE(page.find(" [info]  State                initializing\n"), std::string::npos);
    EXPECT_NE(page.find("         Bypass NCR           yes        default override\n"),
              std::string::npos);
    EXPECT_NE(page.find(" [conf]  DAC midpoint         0x7F00     default override\n"),
              std::string::npos);
    Field(dir, "hestral/stats/ncr/state", 5);
    EXPECT_NE(Run(DEV_RX1_HESTRAL, {}).find(" [info]  State                unknown   \n"),
              std::string::npos);

    // Both queue rows say whether their field is set, not its value.
    const struct {
        uint32_t btp, mcast;
        const char* rows;
    } queues[] = {
        {0, 0,
         " [conf]  BTP Q                disabled  \n"
         "         MCFP Q               disabled  \n"},
        {0, 7,
         " [conf]  BTP Q                disabled  \n"
         "         MCFP Q               enabled   \n"},
        {1, 0,
         " [conf]  BTP Q                enabled   \n"
         "         MCFP Q               disabled  \n"},
    };
    for (const auto& q : queues) {
        Field(dir, "btp-rx-prio", q.btp);
        Field(dir, "hestral/mcast-sel", q.mcast);
        page = Run(DEV_RX1_HESTRAL, {});
        EXPECT_EQ(page.substr(page.rfind("\n-- PCI --\r\n")),
                  std::string("\n-- PCI --\r\n") + q.rows)
            << q.btp << " " << q.mcast;
    }
}

TEST_F(HestralPage, ResetAloneClearsAndPrintsNothing) {
    Make(4, 133, false);
    RecordingFieldPort port;
    Ctrl()->m_crc8_latest[3] = 5;
    Ctrl()->m_crc32_previous[7] = 9;
    Ctrl()->m_spare = 4;
    EXPECT_EQ(Run(DEV_RX1_HESTRAL, {"reset"}), "");
    EXPECT_EQ(port.Take(),
              (std::vector<Testing::FieldWrite>{{"/proc/fpga/dvbs2/rx1/hestral/stats/cmd", 6}}));
    EXPECT_EQ(Ctrl()->m_crc8_latest[3], 0u);
    EXPECT_EQ(Ctrl()->m_crc32_previous[7], 0u);
    EXPECT_EQ(Ctrl()->m_spare, 0u);
    Ctrl()->m_crc8_latest[3] = 5;
    std::string page = Run(DEV_RX1_HESTRAL, {"reset", "now"});
    EXPECT_EQ(page.rfind("\nRx hestral stats:\n", 0), 0u);
    EXPECT_TRUE(port.Take().empty());
    EXPECT_EQ(Ctrl()->m_crc8_latest[3], 5u);
}

TEST_F(HestralPage, TheSimulatedProcessorRunsOnceLoadedAndReleased) {
    Make(1, 104, false);
    ChipFieldPort chips;
    SetFieldPort(&chips);
    SimHestralChip chip;
    chips.AddChip(&chip);
    std::string page = Run(DEV_RX1_HESTRAL, {});
    EXPECT_NE(page.find(" [info]  State                halted    \n"), std::string::npos);
    EXPECT_NE(page.find("         Matches FPGA         yes       \n"), std::string::npos);
    Testing::Put(Board(Sim::kSimNiosProg), "Fpga_YltraRmt_Tx_2S60_07.hestral.bin.bz2\n");
    page = Run(DEV_RX1_HESTRAL, {});
    EXPECT_NE(page.find("State                halted"), std::string::npos);  // still in reset
    HestralConfig& config = *Ctrl()->GetConfig();
    config.ReleaseSwReset();
    EXPECT_NE(Run(DEV_RX1_HESTRAL, {}).find("State                running"), std::string::npos);
    uint32_t before = config.GetBbPacketsRx();
    EXPECT_GT(config.GetBbPacketsRx(), before);
    Testing::Put(Board(std::string(Sim::kSimOutboundDir) + "rx1"), "0\n");
    before = config.GetBbPacketsRx();
    EXPECT_EQ(config.GetBbPacketsRx(), before);
    EXPECT_NE(config.GetHeartbeatWord(), config.GetHeartbeatWord());
}

TEST_F(HestralPage, DumpOnAYltraRootWritesTheFileAndEveryLine) {
    Make(1, 104, false);
    RecordingWritable out;
    Ctrl()->DumpFieldNames(out);
    std::string text = out.Take();
    std::string file = Testing::Slurp(Board("/tmp/procNamesDump.txt"));
    const std::string tail = "\nResults have been written to file: /tmp/procNamesDump.txt\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.substr(0, text.size() - tail.size()), file);
    auto line = [](int row, const char* name, bool ok) {
        char text[128];
        std::snprintf(text, sizeof text, "%-10d%-50sread result:%s\n", row, name,
                      ok ? "Success" : "FAILED");
        return std::string(text);
    };
    EXPECT_EQ(
        file.rfind(line(0, "hestral/swReset", true) + line(1, "not_defined_for_yltra", false), 0),
        0u);
    EXPECT_NE(file.find(line(117, "hestral/decrypt/enable", true) +
                        line(118, "not_defined_for_yltra", false) +
                        line(119, "not_defined_for_yltra", false) +
                        line(120, "not_defined_for_yltra", false) + line(121, "", false) +
                        line(122, "", false) + line(123, "", false)),
              std::string::npos);
    EXPECT_NE(file.find(line(68, "hestral/mc/mc_0", false)),
              std::string::npos);  // raw, not a number
    EXPECT_EQ(Testing::ModeOf(Board("/tmp/procNamesDump.txt")) & 0777, 0600u);
}

TEST_F(HestralPage, DumpRefusesALinkOrAnotherKindOfFileAtItsPath) {
    Make(1, 104, false);
    const std::string victim = Board("/etc/victim");
    Testing::Put(victim, "keep me\n");
    const std::string dump = Board("/tmp/procNamesDump.txt");
    std::filesystem::create_directories(Board("/tmp"));
    std::filesystem::create_symlink(victim, dump);
    RecordingWritable out;
    Ctrl()->DumpFieldNames(out);
    std::string text = out.Take();
    EXPECT_EQ(Testing::Slurp(victim), "keep me\n");
    EXPECT_EQ(text.find("Results have been written"), std::string::npos);
    EXPECT_NE(text.find("0         hestral/swReset                                   read "
                        "result:FAILED\n"),
              std::string::npos);
    std::filesystem::remove(dump);
    ASSERT_EQ(mkfifo(dump.c_str(), 0600), 0);
    Ctrl()->DumpFieldNames(out);
    EXPECT_EQ(out.Take().find("Results have been written"), std::string::npos);
}

TEST_F(HestralPage, CommandsOfBothPaths) {
    Make(6, 160, true);
    m_board->m_board->RegisterCommands();
    const Console::CommandNode& root = Console::GlobalCommandTree().Root();
    struct Expect {
        const char* m_path[2];
        const char* m_help;
        bool m_debug;
    };
    const Expect commands[] = {{{"rx", "hestral"}, "Rx Hestral", false},
                               {{"rx2", "hestral"}, "Rx2 Hestral", false},
                               {{"rx", "hestraldiag"}, "Rx Hestral Diagnostic", false},
                               {{"rx2", "hestraldiag"}, "Rx2 Hestral Diagnostic", false},
                               {{"rx", "hestralregs"}, "Rx Hestral Proc entries debug", true},
                               {{"rx2", "hestralregs"}, "Rx Hestral Proc entries debug", true}};
    for (const Expect& e : commands) {
        const Console::CommandNode* top = root.Child(e.m_path[0]);
        ASSERT_NE(top, nullptr) << e.m_path[0];
        const Console::CommandNode* node = top->Child(e.m_path[1]);
        ASSERT_NE(node, nullptr) << e.m_path[1];
        EXPECT_EQ(node->GetCommand().m_help, e.m_help);
        EXPECT_EQ(node->GetCommand().m_access, 0xEFFFFFFEu);
        EXPECT_EQ(node->GetCommand().m_debug_only, e.m_debug);
    }
}

}  // namespace
}  // namespace Morvane
