/*
 * Checks the three families' field tables and config accessors on their own, then the controllers
 * running on a simulated board. The config tests script what a field read returns and compare the
 * recorded reads and writes in order. The controller tests go through HestralTest::Start, which
 * builds a board whose receive controllers are recording neighbours, and then drive the controller
 * by events or by calling its tick directly. Results are read back from the field port, the
 * neighbours' log, the trace lines and the files below a temporary system root. Scripts must be
 * set before the call that reads them, and tests that need the simulated root's files or its bzcat
 * stub create it before Start.
 */
#include "rx/hestral_ctrl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/proc_entry.h"
#include "foundation/core/nmdid.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "platform/sim/sim_board.h"
#include "rx/rx_test_support.h"
#include "rx/sim_hestral.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Testing::RecordedWaits;
using Testing::RecordingFieldPort;
using Testing::RxBoard;
using Testing::TheNeighbours;
using Testing::TraceRecorder;
using Writes = std::vector<FieldWrite>;

// The rows as the field table lists them, copied from that list.
const char* const kYltraRows[124] = {
    "hestral/swReset",
    "not_defined_for_yltra",
    "btp-sofmsb",
    "btp-soflsb",
    "sofErrCnt",
    "ncrCntMsb",
    "ncrCntLsb",
    "hestral/prog",
    "hestral/stats/known_word",
    "hestral/stats/scratch",
    "hestral/stats/map/major",
    "hestral/stats/map/minor",
    "hestral/did",
    "hestral/fpga-hw-sysid",
    "hestral/syslib-sysid",
    "hestral/stats/term/head",
    "hestral/stats/term/tail",
    "hestral/stats/term/queue",
    "hestral/stats/mode",
    "hestral/stats/cmd",
    "hestral/stats/cmdparam",
    "hestral/stats/cmdres",
    "hestral/stats/dovk/numbytes",
    "hestral/stats/dovk/pkrxt",
    "hestral/stats/dovk/unfrag",
    "hestral/stats/dovk/start",
    "hestral/stats/dovk/mid",
    "hestral/stats/dovk/end",
    "hestral/stats/dovk/myunfrag",
    "hestral/stats/dovk/mystart",
    "hestral/stats/dovk/myid",
    "hestral/stats/dovk/myend",
    "hestral/stats/dovk/crc32err",
    "hestral/stats/dovk/ccerr",
    "hestral/stats/dovk/wl",
    "hestral/stats/dovk/invsel",
    "hestral/stats/dovk/macropacket_count",
    "hestral/stats/dovk/acc_packet_count",
    "hestral/stats/dovk/dcc_packet_count",
    "hestral/stats/dovk/chaff_packet_count",
    "hestral/config/dovk/filteron",
    "hestral/config/dovk/termaddr",
    "hestral/stats/ncr/dacval",
    "hestral/stats/ncr/numrx",
    "hestral/stats/ncr/state",
    "hestral/stats/ncr/adjust",
    "hestral/ncr-dac",
    "hestral/ncr-n-frames",
    "hestral/ncr-m-ticks",
    "hestral/ncr-m-ticks-maintain",
    "hestral/ncr-lock-loss-dec-timeout",
    "hestral/disable-ncr",
    "hestral/ncr/loss-lock_count",
    "hestral/ncr/init-reenter-cnt",
    "hestral/ncr/local-small",
    "hestral/ncr/hlc-small",
    "hestral/ncr/large_diff",
    "hestral/ncr/diff-more",
    "hestral/ncr/diff-less",
    "hestral/ncr/dac-outof-range",
    "hestral/tpm/fsd",
    "hestral/stats/bb/bytesrx",
    "hestral/stats/bb/pktsrx",
    "hestral/stats/bb/outrange",
    "hestral/stats/bb/exceed",
    "hestral/stats/bb/dropto",
    "hestral/stats/bb/misframe",
    "hestral/stats/bb/framefooter-errors",
    "hestral/mc/mc_0",
    "hestral/mc/mc_1",
    "hestral/mc/mc_2",
    "hestral/mc/mc_3",
    "hestral/mc/mc_4",
    "hestral/mc/mc_5",
    "hestral/mc/mc_6",
    "hestral/mc/mc_7",
    "hestral/mc/mc_8",
    "hestral/mc/mc_9",
    "hestral/mc/mc_10",
    "hestral/mc/mc_11",
    "hestral/mc/mc_12",
    "hestral/mc/mc_13",
    "hestral/mc/mc_14",
    "hestral/mc/mc_15",
    "hestral/mc/mc_16",
    "hestral/mc/mc_17",
    "hestral/mc/mc_18",
    "hestral/mc/mc_19",
    "hestral/mc/mc_20",
    "hestral/mc/mc_21",
    "hestral/mc/mc_22",
    "hestral/mc/mc_23",
    "hestral/mc/mc_24",
    "hestral/mc/mc_25",
    "hestral/mc/mc_26",
    "hestral/mc/mc_27",
    "hestral/mc/rmt",
    "hestral/sof/reg-update-cnt",
    "hestral/sof/auto-update-cnt",
    "hestral/sof/auto-update-call-cnt",
    "hestral/sof/auto-update-nr-cnt",
    "hestral/num-consecutive-sof-for-frame-lock",
    "hestral/num-missed-sof-for-frame-loss",
    "hestral/mcast-wd",
    "hestral/mcast-enable",
    "hestral/mcast_total_count",
    "hestral/mcast_rmt_count",
    "hestral/mcfp-enc/num-pkt-dec",
    "hestral/mcfp-enc/num-pkt-dec-ok",
    "hestral/mcfp-enc/num-pkt-dec-err",
    "hestral/mcfp-enc/num-pkt-invalid-key",
    "hestral/mcfp-enc/decryption-status",
    "hestral/mcfp-enc/decryption-ready",
    "hestral/mcfp-enc/num-pkt-dropped",
    "btp-rx-prio",
    "hestral/debug-reg-mcast-sel",
    "hestral/btp-mask-unmask",
    "hestral/decrypt/enable",
    "not_defined_for_yltra",
    "not_defined_for_yltra",
    "not_defined_for_yltra",
    nullptr,
    nullptr,
    nullptr,
};
// The position in the list is the field number, so a row may be renamed but not inserted or
// removed without moving those behind it. Kelvra departs from Yltra in row 1 (ncr-dac), rows 105
// and 106 (hyphens in place of underscores), row 115 (mcast-sel), row 117 (no decrypt enable) and
// rows 118 to 120 (the SSRAM test).
const char* const kKelvraRows[124] = {
    "hestral/swReset",
    "ncr-dac",
    "btp-sofmsb",
    "btp-soflsb",
    "sofErrCnt",
    "ncrCntMsb",
    "ncrCntLsb",
    "hestral/prog",
    "hestral/stats/known_word",
    "hestral/stats/scratch",
    "hestral/stats/map/major",
    "hestral/stats/map/minor",
    "hestral/did",
    "hestral/fpga-hw-sysid",
    "hestral/syslib-sysid",
    "hestral/stats/term/head",
    "hestral/stats/term/tail",
    "hestral/stats/term/queue",
    "hestral/stats/mode",
    "hestral/stats/cmd",
    "hestral/stats/cmdparam",
    "hestral/stats/cmdres",
    "hestral/stats/dovk/numbytes",
    "hestral/stats/dovk/pkrxt",
    "hestral/stats/dovk/unfrag",
    "hestral/stats/dovk/start",
    "hestral/stats/dovk/mid",
    "hestral/stats/dovk/end",
    "hestral/stats/dovk/myunfrag",
    "hestral/stats/dovk/mystart",
    "hestral/stats/dovk/myid",
    "hestral/stats/dovk/myend",
    "hestral/stats/dovk/crc32err",
    "hestral/stats/dovk/ccerr",
    "hestral/stats/dovk/wl",
    "hestral/stats/dovk/invsel",
    "hestral/stats/dovk/macropacket_count",
    "hestral/stats/dovk/acc_packet_count",
    "hestral/stats/dovk/dcc_packet_count",
    "hestral/stats/dovk/chaff_packet_count",
    "hestral/config/dovk/filteron",
    "hestral/config/dovk/termaddr",
    "hestral/stats/ncr/dacval",
    "hestral/stats/ncr/numrx",
    "hestral/stats/ncr/state",
    "hestral/stats/ncr/adjust",
    "hestral/ncr-dac",
    "hestral/ncr-n-frames",
    "hestral/ncr-m-ticks",
    "hestral/ncr-m-ticks-maintain",
    "hestral/ncr-lock-loss-dec-timeout",
    "hestral/disable-ncr",
    "hestral/ncr/loss-lock_count",
    "hestral/ncr/init-reenter-cnt",
    "hestral/ncr/local-small",
    "hestral/ncr/hlc-small",
    "hestral/ncr/large_diff",
    "hestral/ncr/diff-more",
    "hestral/ncr/diff-less",
    "hestral/ncr/dac-outof-range",
    "hestral/tpm/fsd",
    "hestral/stats/bb/bytesrx",
    "hestral/stats/bb/pktsrx",
    "hestral/stats/bb/outrange",
    "hestral/stats/bb/exceed",
    "hestral/stats/bb/dropto",
    "hestral/stats/bb/misframe",
    "hestral/stats/bb/framefooter-errors",
    "hestral/mc/mc_0",
    "hestral/mc/mc_1",
    "hestral/mc/mc_2",
    "hestral/mc/mc_3",
    "hestral/mc/mc_4",
    "hestral/mc/mc_5",
    "hestral/mc/mc_6",
    "hestral/mc/mc_7",
    "hestral/mc/mc_8",
    "hestral/mc/mc_9",
    "hestral/mc/mc_10",
    "hestral/mc/mc_11",
    "hestral/mc/mc_12",
    "hestral/mc/mc_13",
    "hestral/mc/mc_14",
    "hestral/mc/mc_15",
    "hestral/mc/mc_16",
    "hestral/mc/mc_17",
    "hestral/mc/mc_18",
    "hestral/mc/mc_19",
    "hestral/mc/mc_20",
    "hestral/mc/mc_21",
    "hestral/mc/mc_22",
    "hestral/mc/mc_23",
    "hestral/mc/mc_24",
    "hestral/mc/mc_25",
    "hestral/mc/mc_26",
    "hestral/mc/mc_27",
    "hestral/mc/rmt",
    "hestral/sof/reg-update-cnt",
    "hestral/sof/auto-update-cnt",
    "hestral/sof/auto-update-call-cnt",
    "hestral/sof/auto-update-nr-cnt",
    "hestral/num-consecutive-sof-for-frame-lock",
    "hestral/num-missed-sof-for-frame-loss",
    "hestral/mcast-wd",
    "hestral/mcast-enable",
    "hestral/mcast-total-count",
    "hestral/mcast-rmt-count",
    "hestral/mcfp-enc/num-pkt-dec",
    "hestral/mcfp-enc/num-pkt-dec-ok",
    "hestral/mcfp-enc/num-pkt-dec-err",
    "hestral/mcfp-enc/num-pkt-invalid-key",
    "hestral/mcfp-enc/decryption-status",
    "hestral/mcfp-enc/decryption-ready",
    "hestral/mcfp-enc/num-pkt-dropped",
    "btp-rx-prio",
    "hestral/mcast-sel",
    "hestral/btp-mask-unmask",
    "not_defined_for_kelvra",
    "ssram-memtest/finished",
    "ssram-memtest/wo-result",
    "ssram-memtest/a2d-result",
    nullptr,
    nullptr,
    nullptr,
};
// Equal to Kelvra's list up to row 117. Rows 118 to 120 are undefined here, and the last three
// rows, which have no name in the other two families, hold the rx-pdm switches.
const char* const kVornaRows[124] = {
    "hestral/swReset",
    "ncr-dac",
    "btp-sofmsb",
    "btp-soflsb",
    "sofErrCnt",
    "ncrCntMsb",
    "ncrCntLsb",
    "hestral/prog",
    "hestral/stats/known_word",
    "hestral/stats/scratch",
    "hestral/stats/map/major",
    "hestral/stats/map/minor",
    "hestral/did",
    "hestral/fpga-hw-sysid",
    "hestral/syslib-sysid",
    "hestral/stats/term/head",
    "hestral/stats/term/tail",
    "hestral/stats/term/queue",
    "hestral/stats/mode",
    "hestral/stats/cmd",
    "hestral/stats/cmdparam",
    "hestral/stats/cmdres",
    "hestral/stats/dovk/numbytes",
    "hestral/stats/dovk/pkrxt",
    "hestral/stats/dovk/unfrag",
    "hestral/stats/dovk/start",
    "hestral/stats/dovk/mid",
    "hestral/stats/dovk/end",
    "hestral/stats/dovk/myunfrag",
    "hestral/stats/dovk/mystart",
    "hestral/stats/dovk/myid",
    "hestral/stats/dovk/myend",
    "hestral/stats/dovk/crc32err",
    "hestral/stats/dovk/ccerr",
    "hestral/stats/dovk/wl",
    "hestral/stats/dovk/invsel",
    "hestral/stats/dovk/macropacket_count",
    "hestral/stats/dovk/acc_packet_count",
    "hestral/stats/dovk/dcc_packet_count",
    "hestral/stats/dovk/chaff_packet_count",
    "hestral/config/dovk/filteron",
    "hestral/config/dovk/termaddr",
    "hestral/stats/ncr/dacval",
    "hestral/stats/ncr/numrx",
    "hestral/stats/ncr/state",
    "hestral/stats/ncr/adjust",
    "hestral/ncr-dac",
    "hestral/ncr-n-frames",
    "hestral/ncr-m-ticks",
    "hestral/ncr-m-ticks-maintain",
    "hestral/ncr-lock-loss-dec-timeout",
    "hestral/disable-ncr",
    "hestral/ncr/loss-lock_count",
    "hestral/ncr/init-reenter-cnt",
    "hestral/ncr/local-small",
    "hestral/ncr/hlc-small",
    "hestral/ncr/large_diff",
    "hestral/ncr/diff-more",
    "hestral/ncr/diff-less",
    "hestral/ncr/dac-outof-range",
    "hestral/tpm/fsd",
    "hestral/stats/bb/bytesrx",
    "hestral/stats/bb/pktsrx",
    "hestral/stats/bb/outrange",
    "hestral/stats/bb/exceed",
    "hestral/stats/bb/dropto",
    "hestral/stats/bb/misframe",
    "hestral/stats/bb/framefooter-errors",
    "hestral/mc/mc_0",
    "hestral/mc/mc_1",
    "hestral/mc/mc_2",
    "hestral/mc/mc_3",
    "hestral/mc/mc_4",
    "hestral/mc/mc_5",
    "hestral/mc/mc_6",
    "hestral/mc/mc_7",
    "hestral/mc/mc_8",
    "hestral/mc/mc_9",
    "hestral/mc/mc_10",
    "hestral/mc/mc_11",
    "hestral/mc/mc_12",
    "hestral/mc/mc_13",
    "hestral/mc/mc_14",
    "hestral/mc/mc_15",
    "hestral/mc/mc_16",
    "hestral/mc/mc_17",
    "hestral/mc/mc_18",
    "hestral/mc/mc_19",
    "hestral/mc/mc_20",
    "hestral/mc/mc_21",
    "hestral/mc/mc_22",
    "hestral/mc/mc_23",
    "hestral/mc/mc_24",
    "hestral/mc/mc_25",
    "hestral/mc/mc_26",
    "hestral/mc/mc_27",
    "hestral/mc/rmt",
    "hestral/sof/reg-update-cnt",
    "hestral/sof/auto-update-cnt",
    "hestral/sof/auto-update-call-cnt",
    "hestral/sof/auto-update-nr-cnt",
    "hestral/num-consecutive-sof-for-frame-lock",
    "hestral/num-missed-sof-for-frame-loss",
    "hestral/mcast-wd",
    "hestral/mcast-enable",
    "hestral/mcast-total-count",
    "hestral/mcast-rmt-count",
    "hestral/mcfp-enc/num-pkt-dec",
    "hestral/mcfp-enc/num-pkt-dec-ok",
    "hestral/mcfp-enc/num-pkt-dec-err",
    "hestral/mcfp-enc/num-pkt-invalid-key",
    "hestral/mcfp-enc/decryption-status",
    "hestral/mcfp-enc/decryption-ready",
    "hestral/mcfp-enc/num-pkt-dropped",
    "btp-rx-prio",
    "hestral/mcast-sel",
    "hestral/btp-mask-unmask",
    "not_defined_for_vorna",
    "not_defined_for_vorna",
    "not_defined_for_vorna",
    "not_defined_for_vorna",
    "rx-pdm/switch",
    "rx-pdm/on",
    "rx-pdm/reset",
};

// Compares by index, so a row that moved fails just like one that was renamed.
TEST(HestralTables, EveryRowOfTheThreeFamilies) {
    // The numbers 1, 4 and 6 are the family codes that the three controller classes pass to the
    // HestralCtrl constructor.
    const std::pair<uint32_t, const char* const*> families[] = {
        {1, kYltraRows}, {4, kKelvraRows}, {6, kVornaRows}};
    for (const auto& [family, rows] : families) {
        // The null check has to be an ASSERT: the loop below would otherwise index a null table.
        ProcEntry* table = HestralFieldTable(family);
        ASSERT_NE(table, nullptr);
        for (uint32_t i = 0; i < kHestralFieldCount; ++i) {
            // A row without a name must be a null pointer. The not_defined_for_... rows are
            // different: they carry a real name and lead to a read attempt, while null rows are
            // refused before any file is touched.
            if (rows[i])
                EXPECT_STREQ(table[i].Name(), rows[i]) << family << " row " << i;
            else
                EXPECT_EQ(table[i].Name(), nullptr) << family << " row " << i;
        }
    }
    // A number that belongs to none of the three families yields no table instead of a default
    // one.
    EXPECT_EQ(HestralFieldTable(2), nullptr);
}

// The directory depends on the family first and on the instance second. Kelvra gives both
// instances the same rx1 directory, whereas Vorna separates rx1 and rx2, so two Vorna controllers
// do not write into each other's fields.
TEST(HestralTables, DirectoriesByFamilyAndInstance) {
    EXPECT_STREQ(YltraHestralConfig(DEV_RX1_HESTRAL).GetProcDir(), "/proc/fpga/dvbs2/demod/");
    EXPECT_STREQ(KelvraHestralConfig(DEV_RX1_HESTRAL).GetProcDir(), "/proc/fpga/dvbs2/rx1/");
    EXPECT_STREQ(KelvraHestralConfig(DEV_RX2_HESTRAL).GetProcDir(), "/proc/fpga/dvbs2/rx1/");
    EXPECT_STREQ(VornaHestralConfig(DEV_RX1_HESTRAL).GetProcDir(), "/proc/fpga/dvbs2/rx1/");
    EXPECT_STREQ(VornaHestralConfig(DEV_RX2_HESTRAL).GetProcDir(), "/proc/fpga/dvbs2/rx2/");
    // An id that names neither receive path falls back to the bare /proc/fpga/ directory.
    EXPECT_STREQ(VornaHestralConfig(0x04).GetProcDir(), "/proc/fpga/");
    // The argument does not change the answer: the directory still follows the id given at
    // construction.
    EXPECT_STREQ(VornaHestralConfig(DEV_RX2_HESTRAL).GetProcDir(77), "/proc/fpga/dvbs2/rx2/");
    // Board-wide fields such as the SSRAM test and the rx-pdm switches live in this second
    // directory, not in that of a receive path.
    EXPECT_STREQ(YltraHestralConfig().SecondaryDir(), "/proc/fpga/pci/brd-ctrl/");
}

// The recorded writes are compared as one list, so the order inside each accessor is part of what
// is checked, not just the values.
TEST(HestralTables, WritesAndReadsOfTheAccessors) {
    RecordingFieldPort port;
    KelvraHestralConfig config(DEV_RX1_HESTRAL);
    const std::string rx1 = "/proc/fpga/dvbs2/rx1/";
    // The filter mask is written before the address, and the address goes out with bit 15 set:
    // 0x12 | 0x8000 = 0x8012.
    config.SetTermFilter(0x12, 102);
    // Two writes come from this call: 0 into swReset, then the known word.
    config.ReleaseSwReset();
    // The six arguments land in the fields in the order they are passed: frames, ticks, maintain
    // ticks, lock loss timeout, consecutive SOFs, missed SOFs.
    config.SetNcrConfig(32, 10, 11, 60, 16, 4);
    config.SetBtpRxPriority();
    // Clearing the statistics is a command to the processor (6 in stats/cmd), not a write of zeros
    // to the counters.
    config.ResetStatistics();
    EXPECT_EQ(port.Take(), (Writes{{rx1 + "hestral/config/dovk/filteron", 102},
                                   {rx1 + "hestral/config/dovk/termaddr", 0x8012},
                                   {rx1 + "hestral/swReset", 0},
                                   {rx1 + "hestral/stats/known_word", kHestralKnownWord},
                                   {rx1 + "hestral/ncr-n-frames", 32},
                                   {rx1 + "hestral/ncr-m-ticks", 10},
                                   {rx1 + "hestral/ncr-m-ticks-maintain", 11},
                                   {rx1 + "hestral/ncr-lock-loss-dec-timeout", 60},
                                   {rx1 + "hestral/num-consecutive-sof-for-frame-lock", 16},
                                   {rx1 + "hestral/num-missed-sof-for-frame-loss", 4},
                                   {rx1 + "btp-rx-prio", 2},
                                   {rx1 + "hestral/stats/cmd", 6}}));
    // A field the family lacks is a name like any other, and its file is missing.
    port.m_reads.clear();
    // A value other than 0 shows that a failed read leaves the caller's variable alone; starting
    // from 0 would hide an overwrite.
    uint32_t value = 7;
    EXPECT_FALSE(config.ReadField(117, value));
    EXPECT_EQ(port.m_reads, std::vector<std::string>{rx1 + "not_defined_for_kelvra"});
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(config.GetField(117), 0u);  // unreadable reads as 0
    // Rows without a name touch nothing.
    port.m_reads.clear();
    // Rows 121 and 123 are null in Kelvra's table. The setter reports failure and the getter
    // answers 0, and neither the read list nor the write list grows.
    EXPECT_FALSE(config.SetField(121, 1));
    EXPECT_EQ(config.GetField(123), 0u);
    EXPECT_TRUE(port.m_reads.empty());
    EXPECT_TRUE(port.Take().empty());

    VornaHestralConfig vorna(DEV_RX2_HESTRAL);
    // The config is built for the second path, yet the three writes go to the board directory and
    // not to rx2.
    vorna.EnableRxPdm();
    const std::string brd = "/proc/fpga/pci/brd-ctrl/";
    EXPECT_EQ(
        port.Take(),
        (Writes{{brd + "rx-pdm/switch", 1}, {brd + "rx-pdm/on", 1}, {brd + "rx-pdm/reset", 1}}));
    YltraHestralConfig yltra;
    EXPECT_EQ(yltra.GetNcrDac(), 0u);
    yltra.SetDecryptEnable(1);
    // Row 117 is a decrypt field in Yltra's table only, so Vorna's call leaves no write behind and
    // the list holds just Yltra's.
    vorna.SetDecryptEnable(1);
    EXPECT_EQ(port.Take(), (Writes{{"/proc/fpga/dvbs2/demod/hestral/decrypt/enable", 1}}));
}

// Pins down which row ends up in which word of the records, and for DovkStats the order of the
// reads as well.
TEST(HestralTables, RecordsReadTheirFieldsInOrderIntoTheirWords) {
    RecordingFieldPort port;
    VornaHestralConfig config(DEV_RX1_HESTRAL);
    const std::string dir = "/proc/fpga/dvbs2/rx1/";
    // Each field reads its own row number.
    ProcEntry* table = config.Table();
    // With row i answering i, each word of a record shows directly which row it was filled from.
    // Rows 0 to 67 are enough, since row 68 is the first per-MODCOD counter file and no record
    // here reads those.
    for (uint32_t i = 0; i < 68; ++i) port.Script(dir + table[i].Name(), {i});
    BbFrameStats bb;
    // A marker to prove that word 0 is not written by the call.
    bb.m_words[0] = 0xAA;
    config.GetBbFrameStats(bb);
    // Rows 61 to 65 fill words 2 to 6, and rows 66 and 67 fill words 8 and 9. Words 1 and 7 stay
    // 0.
    EXPECT_EQ(std::vector<uint32_t>(bb.m_words, bb.m_words + 10),
              (std::vector<uint32_t>{0xAA, 0, 61, 62, 63, 64, 65, 0, 66, 67}));
    DovkStats dovk;
    port.m_reads.clear();
    config.GetDovkStats(dovk);
    std::vector<std::string> order;
    // Neither row order nor word order: row 32 (crc32err) and row 35 (invsel) are read straight
    // after the packet count, ahead of rows 33 and 34.
    for (uint32_t i :
         {22, 23, 32, 35, 33, 34, 24, 25, 26, 27, 28, 29, 30, 31, 36, 37, 38, 39, 40, 41})
        order.push_back(dir + table[i].Name());
    EXPECT_EQ(port.m_reads, order);
    // The words have gaps that hold 0. For example row 23 lands in word 2, row 32 in word 3, and
    // rows 36 to 39 in the last four words, behind rows 40 and 41.
    EXPECT_EQ(
        std::vector<uint32_t>(dovk.m_words, dovk.m_words + 32),
        (std::vector<uint32_t>{22, 0,  23, 32, 0,  35, 33, 0, 0,  0,  34, 0, 0,  0,  0,  24,
                               25, 26, 27, 28, 29, 30, 31, 0, 40, 41, 0,  0, 36, 37, 38, 39}));
    NcrStats ncr;
    config.GetNcrStats(ncr);
    // Rows 42 to 45 go to words 2 to 5 and rows 52 to 59 to words 6 to 13. Rows 46 to 51 in
    // between are settings rather than counters and are skipped.
    EXPECT_EQ(std::vector<uint32_t>(ncr.m_words, ncr.m_words + 14),
              (std::vector<uint32_t>{0, 0, 42, 43, 44, 45, 52, 53, 54, 55, 56, 57, 58, 59}));
}

// A counter file is 20 raw bytes: five 32-bit words, each with its lowest byte first, so 04 03 02
// 01 reads as 0x01020304.
TEST(HestralTables, ModcodCountersInTheProcessorsByteOrder) {
    Testing::TempSysRoot root;
    const std::string dir = root.Dir() + "/proc/fpga/dvbs2/rx1/hestral/mc";
    std::filesystem::create_directories(dir);
    // bytes 0x01020304, good 5, CRC8 0x100, CRC32 0xA0B0C0D0, type 2.
    const unsigned char bytes[20] = {0x04, 0x03, 0x02, 0x01, 5,    0,    0, 0, 0x00, 0x01,
                                     0,    0,    0xD0, 0xC0, 0xB0, 0xA0, 2, 0, 0,    0};
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    Testing::Put(dir + "/mc_3", std::string(reinterpret_cast<const char*>(bytes), 20));
    Testing::Put(dir + "/mc_4", "short");
    // Built without an id, the config still reads from rx1, where the files were put above.
    KelvraHestralConfig config;
    ModcodCounters counters;
    ASSERT_TRUE(config.ReadModcodStats(3, counters));
    EXPECT_EQ(counters.Bytes(), 0x01020304u);
    EXPECT_EQ(counters.Good(), 5u);
    EXPECT_EQ(counters.Crc8(), 0x100u);
    EXPECT_EQ(counters.Crc32(), 0xA0B0C0D0u);
    EXPECT_EQ(counters.Type(), 2u);
    EXPECT_FALSE(counters.IsZero());
    // Shared by both failing reads below, so one check at the end shows that neither of them
    // stored anything, not even part of the short file.
    ModcodCounters untouched;
    EXPECT_FALSE(config.ReadModcodStats(4, untouched));  // a short file
    // The counters run from 0 to 27, which makes 28 the first index out of range.
    EXPECT_FALSE(config.ReadModcodStats(28, untouched));
    EXPECT_TRUE(untouched.IsZero());
}

// Trace lines are recorded as level, colon, text. rfind with position 0 can match only at the
// start of the line, so a "0:" inside a message does not count.
std::vector<std::string> LevelZero() {
    std::vector<std::string> lines;
    for (const std::string& line : TraceRecorder::Lines())
        if (line.rfind("0:", 0) == 0) lines.push_back(line);
    return lines;
}

// Covers both ends of the wait loop: a test that has already finished, and one that never does.
TEST(HestralTables, SsramTestWaitsAtMostAHundredAndTwoReads) {
    TraceRecorder trace;
    RecordedWaits waits;
    RecordingFieldPort port;
    const std::string brd = "/proc/fpga/pci/brd-ctrl/";
    KelvraHestralConfig config;
    // Finished at the first look, so no wait is recorded and no dot is printed. The two result
    // words are judged separately: 1 prints as passed and 0 as failed.
    port.Script(brd + "ssram-memtest/finished", {1, 1});
    port.Script(brd + "ssram-memtest/wo-result", {1});
    port.Script(brd + "ssram-memtest/a2d-result", {0});
    config.RunSsramTest();
    EXPECT_TRUE(RecordedWaits::Waits().empty());
    EXPECT_EQ(LevelZero(),
              (std::vector<std::string>{"0:Checking SSRAM test complete...",
                                        "0:\nSSRAM test completed:  WO[passed] A2D[failed]\n"}));

    // Drops the lines and reads of the first run, because the counts below must cover the second
    // run alone.
    TraceRecorder::Lines().clear();
    port.m_reads.clear();
    // More zeros than the loop can consume, so it is the loop's own limit that ends it and not the
    // end of the script.
    port.Script(brd + "ssram-memtest/finished", std::vector<uint32_t>(200, 0));
    config.RunSsramTest();
    size_t finished_reads = 0;
    for (const std::string& read : port.m_reads)
        finished_reads += read == brd + "ssram-memtest/finished";
    EXPECT_EQ(finished_reads, 102u);
    // 102 reads go with 101 waits of 10, and each wait prints one dot, hence the 101 dots in the
    // expected lines.
    EXPECT_EQ(RecordedWaits::Waits(), std::vector<uint32_t>(101, 10));
    std::vector<std::string> expected = {"0:Checking SSRAM test complete..."};
    expected.insert(expected.end(), 101, "0:.");
    expected.push_back("0:\nSSRAM Test timed out\n");
    // The result line follows even after the timeout, with both parts reported as failed.
    expected.push_back("0:\nSSRAM test completed:  WO[failed] A2D[failed]\n");
    EXPECT_EQ(LevelZero(), expected);
    EXPECT_TRUE(TraceRecorder::Has(0, "\nSSRAM Test timed out\n"));
    EXPECT_TRUE(TraceRecorder::Has(0, "\nSSRAM test completed:  WO[failed] A2D[failed]\n"));
}

// ---- The controller ----

class HestralTest : public ::testing::Test {
  protected:
    // Builds and starts a fresh board of the given family; a test may call it several times to
    // change family. A model of 0 keeps the one RxBoard chose. The ASSERTs in here leave only this
    // helper, not the calling test.
    void Start(int family, bool two_paths = false, bool scpc = false, int model = 0) {
        // Destroys the previous board before the next is built. The assignment below would do it
        // the other way round, since make_unique runs before the old object is released.
        m_board.reset();
        m_board = std::make_unique<RxBoard>(family, two_paths);
        if (scpc)
            m_board->m_options.GetGroup("OPTIONS_FILE", true)
                ->SetValue("upstream_product_mode", "morvane_scpc");
        if (model) m_board->m_queries.m_model = model;
        m_board->m_queries.m_serial = 4242;
        // The creators are registered before Start, which builds the devices from them. The
        // receive controllers are replaced by neighbours that record the events sent to them and
        // answer with values the test chooses.
        BoardCtrl::SetDeviceCreator(DEV_RX1_HESTRAL, &CreateHestralDevice);
        BoardCtrl::SetDeviceCreator(DEV_RX1_RXCTRL, &Testing::CreateNeighbour);
        if (two_paths) BoardCtrl::SetDeviceCreator(DEV_RX2_RXCTRL, &Testing::CreateNeighbour);
        if (two_paths) BoardCtrl::SetDeviceCreator(DEV_RX2_HESTRAL, &CreateHestralDevice);
        ASSERT_TRUE(m_board->Start());
        ASSERT_NE(Ctrl(), nullptr);
        // Forgets whatever was sent during startup, so the tests can compare event counts and
        // lists exactly.
        TheNeighbours().Clear();
    }
    // A simulated root of the model, MORVANE_SYSROOT naming it.
    void MakeRoot(int model) {
        // A fatal failure needs a void function, so the error text is reported here instead of
        // being returned.
        std::string error;
        ASSERT_TRUE(Sim::CreateRoot(m_root.Dir(), model, 4242, &error)) << error;
    }
    void TearDown() override {
        m_board.reset();
        ConsoleClearCommands();
    }
    // The cast is unchecked, so the id must be that of a Hestral device. A device that does not
    // exist gives null.
    HestralCtrl* Ctrl(uint32_t id = DEV_RX1_HESTRAL) {
        Device* device = m_board->m_board->GetDevice(id);
        return device ? static_cast<HestralDevice*>(device)->Controller() : nullptr;
    }
    // Takes the argument before the id so that the id can default to the first path; the board's
    // own Send has them the other way round. The result tells whether the event was handled.
    bool Send(uint32_t code, void* argument, uint32_t id = DEV_RX1_HESTRAL) {
        return m_board->Send(code, id, argument);
    }
    std::string Board(const std::string& path) const { return m_root.Dir() + path; }
    // The log of the command stubs, one line for each command with its arguments.
    std::string Calls() const { return Testing::Slurp(Board(Sim::kStubLog)); }
    // Writes one counter file in the layout the config reads: five words, lowest byte first, 20
    // bytes in all.
    void PutModcod(uint32_t n, uint32_t bytes, uint32_t good, uint32_t crc8, uint32_t crc32,
                   uint32_t type, const char* dir = "/proc/fpga/dvbs2/rx1/") {
        std::string data;
        // The cast keeps the low 8 bits of the shifted word: 0x01020304 gives 04, 03, 02, 01 for
        // shifts 0, 8, 16 and 24.
        for (uint32_t word : {bytes, good, crc8, crc32, type})
            for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>(word >> shift);
        Testing::Put(Board(std::string(dir) + "hestral/mc/mc_" + std::to_string(n)), data);
    }

    // Members are destroyed in reverse order, so the board, declared last, goes before the root
    // directory and the trace recorder.
    TraceRecorder m_trace;
    Testing::TempSysRoot m_root;
    std::unique_ptr<RxBoard> m_board;
};

// The defaults hang on two things: the mobile remote type selects ticks, missed SOFs and timeout,
// and the family sets the consecutive SOF count (16 for Vorna, 4 for Yltra).
TEST_F(HestralTest, ReloadDefaultsByMobileRemoteTypeAndFamily) {
    Start(6);
    struct Case {
        const char* m_type;
        uint32_t m_ticks;
        int32_t m_missed;
        uint16_t m_timeout;
    };
    // Types 5 and 7 have no values of their own and get those of type 0. Type 5 follows type 4 on
    // the same controller, so it also shows that a reload brings the missed SOF count back from 40
    // to 4 and does not keep the old value.
    const Case cases[] = {{"0", 10, 4, 2},   {"1", 11, 4, 60}, {"2", 13, 4, 60}, {"3", 19, 4, 60},
                          {"4", 42, 40, 60}, {"5", 10, 4, 2},  {"7", 10, 4, 2}};
    for (const Case& c : cases) {
        m_board->m_options.GetGroup("OPTIONS_FILE", true)->SetValue("mobile_remote_type", c.m_type);
        ASSERT_TRUE(Ctrl()->Reload(&m_board->m_options));
        EXPECT_EQ(Ctrl()->m_ncr_m_ticks, c.m_ticks) << c.m_type;
        EXPECT_EQ(Ctrl()->m_ncr_m_ticks_maintain, c.m_ticks) << c.m_type;
        EXPECT_EQ(Ctrl()->m_missed_sof_for_frame_loss, c.m_missed) << c.m_type;
        EXPECT_EQ(Ctrl()->m_ncr_lock_loss_timeout, c.m_timeout) << c.m_type;
        EXPECT_EQ(Ctrl()->m_consecutive_sof_for_frame_lock, 16) << c.m_type;
    }
    EXPECT_EQ(Ctrl()->m_ncr_n_frames, 32);
    EXPECT_TRUE(Ctrl()->m_health_monitor);
    EXPECT_EQ(Ctrl()->m_failure_threshold, 5u);
    EXPECT_EQ(Ctrl()->m_filter_mask, 102u);
    Start(1);
    Ctrl()->Reload(&m_board->m_options);
    EXPECT_EQ(Ctrl()->m_consecutive_sof_for_frame_lock, 4);
}

// Keys in the options win over the defaults of the mobile remote type, with the tick count as the
// exception.
TEST_F(HestralTest, ReloadKeysOverrideTheTable) {
    Start(1);
    Group* dvbs2 = m_board->m_options.GetGroup("DVBS2", true);
    dvbs2->SetValue("ncr_n_frames", "64");
    dvbs2->SetValue("hestral_health_mon_enable", "0");
    dvbs2->SetValue("hestral_heartbeat_failure_threshold", "9");
    dvbs2->SetValue("ncr_lock_loss_timeout", "30");
    dvbs2->SetValue("num_missed_sof_for_frame_loss", "7");
    dvbs2->SetValue("num_consecutive_sof_for_frame_lock", "8");
    dvbs2->SetValue("filterMask", "119");
    dvbs2->SetValue("ncr_m_ticks", "99");  // read, then the table's value wins
    Group* transec = m_board->m_options.GetGroup("TRANSEC", true);
    // With enc_flag at 1 the second key alone decides: 0 leaves outroute decryption off, and 1
    // switches it on at the next Reload.
    transec->SetValue("enc_flag", "1");
    transec->SetValue("outroute_firmware_transec", "0");
    Ctrl()->Reload(&m_board->m_options);
    // Refers to the controller itself, so it shows the values of the second Reload below too.
    HestralCtrl& c = *Ctrl();
    EXPECT_EQ(c.m_ncr_n_frames, 64);
    EXPECT_FALSE(c.m_health_monitor);
    EXPECT_EQ(c.m_failure_threshold, 9u);
    EXPECT_EQ(c.m_ncr_lock_loss_timeout, 30);
    EXPECT_EQ(c.m_missed_sof_for_frame_loss, 7);
    EXPECT_EQ(c.m_consecutive_sof_for_frame_lock, 8);
    EXPECT_EQ(c.m_filter_mask, 119u);
    EXPECT_EQ(c.m_ncr_m_ticks, 10u);
    EXPECT_EQ(c.m_outroute_decryption, 0u);  // enc_flag set: the firmware key decides
    transec->SetValue("outroute_firmware_transec", "1");
    Ctrl()->Reload(&m_board->m_options);
    EXPECT_EQ(c.m_outroute_decryption, 1u);
}

// One load per family and path: the directory its fields live in, the image type byte and the
// image name without its suffix.
struct LoadCase {
    int m_family;
    int m_model;
    uint32_t m_id;
    const char* m_dir;
    uint8_t m_type;
    const char* m_image;
};

class HestralLoad : public HestralTest, public ::testing::WithParamInterface<LoadCase> {};

// Follows a complete load through its field writes, then sends the same event again to show that
// the image is not programmed twice.
TEST_P(HestralLoad, FirstLoadProgramsOnceAndTheSecondOnlyRewritesTheNcrFields) {
    const LoadCase& c = GetParam();
    MakeRoot(c.m_model);
    // The second path's device exists only on a board started with two paths, so the RX2 case asks
    // for one.
    Start(c.m_family, c.m_id == DEV_RX2_HESTRAL);
    RecordingFieldPort port;
    RecordedWaits waits;
    const std::string dir = c.m_dir;
    const std::string brd = "/proc/fpga/pci/brd-ctrl/";
    // The library id reads 0 twice before it becomes 77, which makes Yltra's comparison wait
    // twice, 10 each time, and then find both ids equal.
    port.Script(dir + "hestral/syslib-sysid", {0, 0, 77});
    port.Script(dir + "hestral/fpga-hw-sysid", {77, 77, 77});
    port.Script(brd + "ssram-memtest/finished", {1});
    // The DAC value comes from the neighbour, not from the options, and must turn up unchanged in
    // ncr-dac.
    TheNeighbours().m_ref_dac = 0x8123;
    // Vorna takes its image name from this prefix, which is why its rows in the parameter list
    // carry the same text. Yltra's and Kelvra's names do not follow it.
    TheNeighbours().m_fpga_prefix = "Fpga_Zr7_Main_4C75_94";
    // Must come before the event: the load writes the settings that Reload derived, here the
    // timeout of 2 and the 10 ticks.
    ASSERT_TRUE(Ctrl(c.m_id)->Reload(&m_board->m_options));
    ASSERT_TRUE(Send(E_Event_LoadHestral, nullptr, c.m_id));

    Writes expected;
    if (c.m_family == 1) expected.push_back({dir + "hestral/decrypt/enable", 0});
    // Kept apart from the other writes because the second load is expected to repeat exactly this
    // part.
    Writes ncr = {{dir + "hestral/ncr-dac", 0x8123},
                  {dir + "hestral/ncr-n-frames", 32},
                  {dir + "hestral/ncr-m-ticks", 10},
                  {dir + "hestral/ncr-m-ticks-maintain", 10},
                  {dir + "hestral/ncr-lock-loss-dec-timeout", 2},
                  {dir + "hestral/num-consecutive-sof-for-frame-lock", c.m_family == 1 ? 4u : 16u},
                  {dir + "hestral/num-missed-sof-for-frame-loss", 4}};
    expected.insert(expected.end(), ncr.begin(), ncr.end());
    // The reset is asserted and then released only after the NCR settings have been written, and
    // the known word follows the release.
    expected.push_back({dir + "hestral/swReset", 1});
    expected.push_back({dir + "hestral/swReset", 0});
    expected.push_back({dir + "hestral/stats/known_word", kHestralKnownWord});
    // These steps belong to Vorna and come after the block has left reset.
    if (c.m_family == 6) {
        expected.push_back({brd + "rx-pdm/switch", 1});
        expected.push_back({brd + "rx-pdm/on", 1});
        expected.push_back({brd + "rx-pdm/reset", 1});
    }
    NMDID did(4242, c.m_model);
    // Yltra writes the DID as the last step of the load. Its value is built from the serial number
    // and model that Start and the simulated root were given.
    if (c.m_family == 1) expected.push_back({dir + "hestral/did", did.GetDID()});
    EXPECT_EQ(port.Take(), expected);
    // The type byte as a binary byte, and the stub's words with its output in the device.
    EXPECT_EQ(Testing::Slurp(Board("/proc/fpga/image_type")), std::string(1, char(c.m_type)));
    const std::string image = std::string(c.m_image) + ".hestral.bin.bz2";
    // Exactly one call, with the full path in single quotes.
    EXPECT_EQ(Calls(),
              "/usr/bin/bzcat '" + Board("/opt/morvane/talvor/fpga_images/") + image + "'\n");
    // The stub prints the image's file name instead of its data, so the programming device's
    // content tells which image was sent to it.
    EXPECT_EQ(Testing::Slurp(Board(Sim::kSimNiosProg)), image + "\n");
    EXPECT_TRUE(Ctrl(c.m_id)->m_loaded);
    if (c.m_family == 1) {
        EXPECT_EQ(RecordedWaits::Waits(), (std::vector<uint32_t>{10, 10}));
        EXPECT_TRUE(
            TraceRecorder::Has(9, "Hestral SOPC ID(77) and FPGA SOPC ID(77) are the same\n"));
    }
    EXPECT_TRUE(TraceRecorder::Has(
        9, "ncr lock loss timeout = 2 consecutive_sof_for_frame_lock = " +
               std::to_string(c.m_family == 1 ? 4 : 16) + " missed_sof_for_frame_loss = 4\n"));

    // The second load writes the DAC and the NCR fields only.
    TheNeighbours().m_ref_dac = 0x8000;
    port.Script(dir + "hestral/syslib-sysid", {5});
    port.Script(dir + "hestral/fpga-hw-sysid", {6});
    ASSERT_TRUE(Send(E_Event_LoadHestral, nullptr, c.m_id));
    // Changed before the insert below, while the DAC write is still the first element.
    ncr[0].m_value = 0x8000;
    // Yltra's decrypt enable and DID frame the NCR fields on the repeated load as well; the reset
    // and the known word are not written again.
    if (c.m_family == 1) {
        ncr.insert(ncr.begin(), {dir + "hestral/decrypt/enable", 0});
        ncr.push_back({dir + "hestral/did", did.GetDID()});
    }
    EXPECT_EQ(port.Take(), ncr);
    EXPECT_EQ(TraceRecorder::Count("bzcat"), 0u);
    // The same single line as after the first load, so bzcat did not run again.
    EXPECT_EQ(Calls(),
              "/usr/bin/bzcat '" + Board("/opt/morvane/talvor/fpga_images/") + image + "'\n");
}

// The two Vorna rows differ in the path: the same image goes out with type byte 2 for the first
// path and 3 for the second.
INSTANTIATE_TEST_SUITE_P(
    Families, HestralLoad,
    ::testing::Values(
        LoadCase{1, 104, DEV_RX1_HESTRAL, "/proc/fpga/dvbs2/demod/", 2, "Fpga_YltraRmt_Tx_2S60_07"},
        LoadCase{4, 133, DEV_RX1_HESTRAL, "/proc/fpga/dvbs2/rx1/", 2, "Fpga_Tarvix_TxRx_3C40_06"},
        LoadCase{6, 160, DEV_RX1_HESTRAL, "/proc/fpga/dvbs2/rx1/", 2, "Fpga_Zr7_Main_4C75_94"},
        LoadCase{6, 160, DEV_RX2_HESTRAL, "/proc/fpga/dvbs2/rx2/", 3, "Fpga_Zr7_Main_4C75_94"}));

// Yltra chooses its image by model and by upstream mode, Kelvra is checked for the mode. In SCPC
// mode the name ends one number lower: 07 becomes 06, and 06 becomes 05.
TEST_F(HestralTest, ImageByUpstreamModeAndModel) {
    MakeRoot(104);
    struct Case {
        int m_family;
        bool m_scpc;
        int m_model;
        const char* m_image;
    };
    const Case cases[] = {{1, false, 129, "Fpga_Lumex_Tx_2S130_04"},
                          {1, false, 104, "Fpga_YltraRmt_Tx_2S60_07"},
                          {1, true, 104, "Fpga_YltraRmt_Tx_2S60_06"},
                          {4, false, 133, "Fpga_Tarvix_TxRx_3C40_06"},
                          {4, true, 133, "Fpga_Tarvix_TxRx_3C40_05"}};
    RecordedWaits waits;
    for (const Case& c : cases) {
        Start(c.m_family, false, c.m_scpc, c.m_model);
        RecordingFieldPort port;
        port.Script("/proc/fpga/pci/brd-ctrl/ssram-memtest/finished", {1, 1});
        // Calls the image load directly, without the event and without a Reload; the name depends
        // on the board's options and model alone.
        ASSERT_TRUE(Ctrl()->LoadImage());
        // The device file holds just the latest image, so each case replaces what the one before
        // it left.
        EXPECT_EQ(Testing::Slurp(Board(Sim::kSimNiosProg)),
                  std::string(c.m_image) + ".hestral.bin.bz2\n")
            << c.m_image;
        // The two families' log lines differ by a blank before the equals sign.
        EXPECT_TRUE(
            TraceRecorder::Has(0, std::string(c.m_family == 1 ? "\nLoading Hestral image="
                                                              : "\nLoading Hestral image =") +
                                      c.m_image + "\n"));
    }
}

// A failure still counts as the one load of the run: the flag is set, and the next event does not
// try again.
TEST_F(HestralTest, AFailedLoadIsLoggedAndNotRetried) {
    MakeRoot(133);
    Start(4);
    RecordingFieldPort port;
    RecordedWaits waits;
    port.Script("/proc/fpga/pci/brd-ctrl/ssram-memtest/finished", {1});
    // Tells the bzcat stub to fail with exit code 2. The setting lives in the simulated root and
    // so also holds for the Yltra board started further down.
    Testing::Put(Board(Sim::StubExitCodePath("bzcat")), "2\n");
    Ctrl()->Reload(&m_board->m_options);
    Send(E_Event_LoadHestral, nullptr);
    const std::string dir = "/proc/fpga/dvbs2/rx1/";
    // Kelvra releases the reset whatever the load did.
    Writes writes = port.Take();
    // Without this check, size() - 3 would wrap around to a huge index on a short list.
    ASSERT_GE(writes.size(), 3u);
    // The last three writes are the reset, its release and one more behind them.
    EXPECT_EQ(writes[writes.size() - 3], (FieldWrite{dir + "hestral/swReset", 1}));
    EXPECT_EQ(writes[writes.size() - 2], (FieldWrite{dir + "hestral/swReset", 0}));
    std::string path =
        Board("/opt/morvane/talvor/fpga_images/Fpga_Tarvix_TxRx_3C40_06.hestral.bin.bz2");
    bool cannot = false;
    // The command's error output and its exit code arrive in a single log line, so the whole text
    // has to match.
    for (const std::string& line : TraceRecorder::Lines())
        cannot = cannot || line == "-:Cannot Program Hestral: bzcat: " + path +
                                       ": cannot decompress\nShell command exited with code 2\n\n";
    EXPECT_TRUE(cannot);
    EXPECT_TRUE(TraceRecorder::Has(0, "Hestral programming failed...\n"));
    // Set although programming failed, and this is what keeps the event below from starting a
    // second load; the count of 1 confirms it.
    EXPECT_TRUE(Ctrl()->m_loaded);
    Send(E_Event_LoadHestral, nullptr);
    EXPECT_EQ(TraceRecorder::Count("Cannot Program Hestral"), 1u);

    // Yltra keeps the block in reset after a failure.
    Start(1);
    // Empties the list so that Kelvra's release is not mistaken for one by Yltra.
    port.Take();
    Ctrl()->Reload(&m_board->m_options);
    Send(E_Event_LoadHestral, nullptr);
    for (const FieldWrite& write : port.Take())
        EXPECT_NE(write, (FieldWrite{"/proc/fpga/dvbs2/demod/hestral/swReset", 0}));
}

// The event runs the id comparison alone, without loading an image.
TEST_F(HestralTest, SopcIdCheckWaitsAtMostAHundredTimes) {
    Start(1);
    RecordingFieldPort port;
    RecordedWaits waits;
    // With 200 zeros scripted, the limit of 100 waits ends the loop before the script runs out.
    // The ids 0 and 9 are then reported as different, and the wait does not go on.
    port.Script("/proc/fpga/dvbs2/demod/hestral/syslib-sysid", std::vector<uint32_t>(200, 0));
    port.Script("/proc/fpga/dvbs2/demod/hestral/fpga-hw-sysid", std::vector<uint32_t>(200, 9));
    Send(E_Event_HstrlIsOn, nullptr);
    EXPECT_EQ(RecordedWaits::Waits(), std::vector<uint32_t>(100, 10));
    EXPECT_TRUE(TraceRecorder::Has(9, "Hestral SOPC ID(0) and FPGA SOPC ID(9) are different\n"));
}

// One round is 20 ticks. Tick t reads MODCODs 2t and 2t + 1, so ticks 0 to 13 cover all 28, and
// ticks 14 to 19 read none.
TEST_F(HestralTest, TwentyTicksPollEveryModcodOnceAndTellTheReceiveController) {
    MakeRoot(160);
    Start(6, true);
    // Each file gets values of its own, 100 + n and 200 + n, so a counter stored under the wrong
    // index shows up.
    for (uint32_t n = 0; n < 28; ++n) PutModcod(n, 0, 0, 100 + n, 200 + n, 0);
    for (int tick = 0; tick < 14; ++tick) {
        Ctrl()->OnTick();
        EXPECT_EQ(Ctrl()->m_crc8_latest[2 * tick + 1], 101u + 2 * tick) << tick;
        // At tick 13 the next index would be 28, one past the end of the array.
        if (tick < 13) {
            EXPECT_EQ(Ctrl()->m_crc8_latest[2 * tick + 2], 0u) << tick;
        }
    }
    // Ticks 14-19 read nothing: a changed file is not seen until the next round.
    PutModcod(0, 0, 0, 999, 999, 0);
    for (int tick = 14; tick < 20; ++tick) Ctrl()->OnTick();
    EXPECT_EQ(Ctrl()->m_crc8_latest[0], 100u);
    EXPECT_EQ(Ctrl()->m_crc32_latest[27], 227u);
    // The counter wraps from 19 to 0, so the next tick begins a new round with MODCOD 0 and picks
    // up the changed file.
    EXPECT_EQ(Ctrl()->m_tick, 0u);
    Ctrl()->OnTick();
    EXPECT_EQ(Ctrl()->m_crc8_latest[0], 999u);
    // The request to look for false lock goes out on each tick, polling or not: 20 in the round
    // and one more after it.
    EXPECT_EQ(TheNeighbours().Count(E_Event_MonitorFalseLock), 21u);
    EXPECT_EQ(TheNeighbours().m_log.back(),
              (Testing::SentEvent{E_Event_MonitorFalseLock, DEV_RX1_RXCTRL}));
    TheNeighbours().Clear();
    // Each path addresses its own receive controller; the second must not disturb the first.
    Ctrl(DEV_RX2_HESTRAL)->OnTick();
    EXPECT_EQ(TheNeighbours().Take(),
              (std::vector<Testing::SentEvent>{{E_Event_MonitorFalseLock, DEV_RX2_RXCTRL}}));
    // Yltra does not override the false lock step, whose base version is empty.
    Start(1);
    Ctrl()->OnTick();
    EXPECT_EQ(TheNeighbours().Count(E_Event_MonitorFalseLock), 0u);
}

// The reply is the growth since the last query, summed over the MODCODs in the mask. The mask is
// the allowed map combined with the union of the current and the previous MODCOD map.
TEST_F(HestralTest, CrcCountsOfTheMaskedModcodsSinceTheLastQuery) {
    Start(4);
    HestralCtrl& c = *Ctrl();
    for (uint32_t n = 0; n < 28; ++n) {
        c.m_crc8_latest[n] = 10;
        c.m_crc32_latest[n] = 20;
    }
    EventArgs::CrcErrCount reply;
    // A marker: the handler fills the two counts and must leave this word as it was.
    reply.m_unused = 0xEE;
    TheNeighbours().m_modcod_map = 0xFF;
    // The allowed map is still 0, so the mask is 0 whatever the neighbour answers. The stored
    // counts stay 0, but the map 0xFF is remembered for the next query.
    ASSERT_TRUE(Send(E_Event_GetHsrlCrcErrCnt, &reply));  // mask 0: nothing counts
    EXPECT_EQ(reply.m_crc8, 0u);
    EXPECT_EQ(reply.m_crc32, 0u);
    EXPECT_EQ(reply.m_unused, 0xEEu);
    EXPECT_EQ(c.m_crc8_previous[0], 0u);
    EXPECT_EQ(c.m_previous_map, 0xFFu);

    EventArgs::Word allowed{0x0F};
    Send(E_Event_SetConfModcodBitMap, &allowed);
    // The mask becomes (0x03 | 0xFF) & 0x0F = 0x0F, four MODCODs: 4 * 10 = 40 for CRC8 and 4 * 20
    // = 80 for CRC32.
    TheNeighbours().m_modcod_map = 0x03;  // the previous map 0xFF still counts once
    Send(E_Event_GetHsrlCrcErrCnt, &reply);
    EXPECT_EQ(reply.m_crc8, 40u);
    EXPECT_EQ(reply.m_crc32, 80u);
    EXPECT_EQ(c.m_combined_mask, 0x0Fu);
    c.m_crc8_latest[0] = 15;
    c.m_crc8_latest[2] = 30;
    // The mask is now 0x03. CRC8 grows by 15 - 10 = 5 on MODCOD 0. On MODCOD 1 the CRC32 count 4
    // lies below the stored 20, so it is taken whole; a plain unsigned subtraction would give a
    // huge number.
    c.m_crc32_latest[1] = 4;  // cleared below the stored 20: all 4 are new
    Send(E_Event_GetHsrlCrcErrCnt, &reply);
    EXPECT_EQ(c.m_combined_mask, 0x03u);
    EXPECT_EQ(reply.m_crc8, 5u);
    EXPECT_EQ(reply.m_crc32, 4u);
    // MODCOD 2 went from 10 to 30 while outside the mask. Its stored count does not move, so that
    // growth is not marked as reported.
    EXPECT_EQ(c.m_crc8_previous[2], 10u);  // outside the mask: kept
    EXPECT_EQ(TheNeighbours().Count(E_Event_GetModCodMap), 3u);
}

// Reload supplies the threshold of 5 and switches the monitor on. The loaded flag is set by hand
// because the watch does not run without it, and no image is needed here.
class Heartbeat : public HestralTest {
  protected:
    void SetUp() override {
        Start(6);
        Ctrl()->Reload(&m_board->m_options);
        Ctrl()->m_loaded = true;
    }
    // One tick with the heartbeat word reading as given. Passing the same word twice makes the
    // second tick a stalled one.
    void Beat(RecordingFieldPort& port, uint32_t word) {
        port.Script("/proc/fpga/dvbs2/rx1/hestral/stats/scratch", {word});
        Ctrl()->OnTick();
    }
};

TEST_F(Heartbeat, TheSixthStalledTickInARowRequestsOneRestart) {
    RecordingFieldPort port;
    // The first word differs from the initial 0, so this tick counts as a beat. Five stalls
    // follow, which only equal the threshold of 5; the sixth exceeds it and requests the restart.
    Beat(port, 1);
    for (int i = 0; i < 5; ++i) Beat(port, 1);
    EXPECT_EQ(TheNeighbours().m_service_resets, 0u);
    Beat(port, 1);
    EXPECT_EQ(TheNeighbours().m_service_resets, 1u);
    EXPECT_EQ(TheNeighbours().m_service_level, 1u);
    EXPECT_TRUE(TraceRecorder::Has(0, "Scheduling Talvor Reset - Hestral Heart Not Beating\n"));
    // The stall count goes on, 6 + 10 = 16, but the request is not repeated while the word stays
    // still.
    for (int i = 0; i < 10; ++i) Beat(port, 1);
    EXPECT_EQ(TheNeighbours().m_service_resets, 1u);
    EXPECT_EQ(Ctrl()->m_stall_count, 16u);
}

// The reverse of counting every stall of the run: a beat that misses a tick
// now and then is alive, and only stalls in a row lead to the restart.
TEST_F(Heartbeat, AnOccasionalMissedBeatNeverRestarts) {
    RecordingFieldPort port;
    uint32_t word = 1;
    // Twenty stalls in total, four times the threshold, but each moved word sets the count back to
    // 0, so it never gets beyond 1.
    for (int round = 0; round < 20; ++round) {
        Beat(port, word);
        Beat(port, word);  // stalled once
        ++word;
    }
    EXPECT_EQ(TheNeighbours().m_service_resets, 0u);
    EXPECT_EQ(Ctrl()->m_stall_count, 1u);
}

TEST_F(Heartbeat, NotWatchedBeforeTheLoadOrWhenDisabledAndAnUnreadableWordStalls) {
    RecordingFieldPort port;
    // Ten ticks before the load and ten with the monitor off, all with the same word, leave the
    // count at 0.
    Ctrl()->m_loaded = false;
    for (int i = 0; i < 10; ++i) Beat(port, 1);
    Ctrl()->m_loaded = true;
    Ctrl()->m_health_monitor = false;
    for (int i = 0; i < 10; ++i) Beat(port, 1);
    EXPECT_EQ(Ctrl()->m_stall_count, 0u);
    Ctrl()->m_health_monitor = true;
    // A heartbeat word that cannot be read does not count as moving. Seven such ticks get past the
    // threshold, and one restart is requested.
    port.Missing("/proc/fpga/dvbs2/rx1/hestral/stats/scratch");
    for (int i = 0; i < 7; ++i) Ctrl()->OnTick();
    EXPECT_EQ(TheNeighbours().m_service_resets, 1u);
}

// Each event is paired with the field it reads or writes; the writes are collected over several
// events and compared in order.
TEST_F(HestralTest, EventsReadAndWriteTheirFields) {
    Start(4);
    RecordingFieldPort port;
    const std::string dir = "/proc/fpga/dvbs2/rx1/";
    struct Read {
        uint32_t m_code;
        const char* m_field;
    };
    const Read reads[] = {{E_Event_GetNcrAdjust, "hestral/stats/ncr/adjust"},
                          {E_Event_GetHestralBBPktsRx, "hestral/stats/bb/pktsrx"},
                          {E_Event_GetHsrlBBBytesRx, "hestral/stats/bb/bytesrx"},
                          {E_Event_GetHsrlDovkBytesRx, "hestral/stats/dovk/numbytes"},
                          {E_Event_GetHsrlDovkPktsRx, "hestral/stats/dovk/pkrxt"},
                          {E_Event_GetHsrlNcrLLCount, "hestral/ncr/loss-lock_count"},
                          {E_Event_GetHdlcOctetErrs, "hestral/stats/bb/exceed"},
                          {E_Event_GetHdlcLenErrs, "hestral/stats/bb/misframe"},
                          {E_Event_GetHdlcCrcErrs, "hestral/stats/dovk/crc32err"},
                          {E_Event_GetMcastRmtCnt, "hestral/mcast-rmt-count"},
                          {E_Event_GetMcastTotalCnt, "hestral/mcast-total-count"}};
    // The value goes up for each event, so a handler that read another event's field would return
    // the wrong number.
    uint32_t value = 1000;
    for (const Read& r : reads) {
        port.Script(dir + r.m_field, {++value});
        EventArgs::Word reply;
        ASSERT_TRUE(Send(r.m_code, &reply)) << r.m_code;
        EXPECT_EQ(reply.m_value, value) << r.m_field;
    }
    // The reply holds 16 bits, so the upper part is cut off: 0x12345 becomes 0x2345.
    port.Script(dir + "hestral/stats/ncr/dacval", {0x12345});
    EventArgs::Dac16 dac;
    Send(E_Event_GetFllDac, &dac);
    EXPECT_EQ(dac.m_value, 0x2345);

    TheNeighbours().m_ref_dac = 0x7FFF;
    Send(E_Event_SetNcrDac, nullptr);
    Send(E_Event_SetupBtpRxQueue, nullptr);
    // Writes just the 0 into swReset; the known word that follows a release during a load is not
    // written here.
    Send(E_Event_HstrlSwReset, nullptr);
    EventArgs::PaddedByte mask{1, {}};
    Send(E_Event_ScpcSetMteBTP, &mask);
    EventArgs::Word queue{3};
    Send(E_Event_SetMcastCtrlQueue, &queue);
    // The base goes to mcast-wd, the bitmap to mcast-enable and the enable value to mcast-sel, in
    // this order.
    EventArgs::McastCtrl mcast;
    mcast.m_base = 0xE0000001;
    mcast.m_bitmap = 5;
    mcast.m_enable = 1;
    Send(E_Event_SetMcastCtrl, &mcast);
    EventArgs::Word address{0x12};
    // Set directly because this test does not call Reload, which would normally provide it.
    Ctrl()->m_filter_mask = 102;
    Send(E_Event_SetTermFilter, &address);
    Send(E_Event_SetHestralDID, nullptr);
    EXPECT_EQ(port.Take(), (Writes{{dir + "hestral/ncr-dac", 0x7FFF},
                                   {dir + "btp-rx-prio", 2},
                                   {dir + "hestral/swReset", 0},
                                   {dir + "hestral/btp-mask-unmask", 1},
                                   {dir + "hestral/mcast-sel", 3},
                                   {dir + "hestral/mcast-wd", 0xE0000001},
                                   {dir + "hestral/mcast-enable", 5},
                                   {dir + "hestral/mcast-sel", 1},
                                   {dir + "hestral/config/dovk/filteron", 102},
                                   {dir + "hestral/config/dovk/termaddr", 0x8012},
                                   {dir + "hestral/did", NMDID(4242, 133).GetDID()}}));
    EXPECT_TRUE(TraceRecorder::Has(0, "SetMcastCtrl(Channel = 5, Mask = e0000001)\r\n"));

    EventArgs::HestralNcr ncr;
    port.Script(dir + "hestral/stats/ncr/state", {2});
    Send(E_Event_GetHestralNcr, &ncr);
    EXPECT_EQ(ncr.m_ok, 1);
    // Word 4 of the reply is the state field, the same position as in NcrStats.
    EXPECT_EQ(ncr.m_stats[4], 2u);
    // An event the controller has no handler for is answered with false. The one below is accepted
    // even with a null argument.
    EXPECT_FALSE(Send(E_Event_GetRxFreq, nullptr));
    EXPECT_TRUE(Send(E_Event_GetMcfpDecryStatus, nullptr));
}

// SetSOF replies 1 in both modes, so the reply does not tell whether anything was written; the
// field port does.
TEST_F(HestralTest, SofOnlyActsInDvbs2) {
    Start(6);
    RecordingFieldPort port;
    m_board->m_options.GetGroup("DVBS2", true)->SetValue("dvoffset", "12");
    Ctrl()->Reload(&m_board->m_options);
    EventArgs::PaddedByte reply;
    Send(E_Event_SetSOF, &reply);
    EXPECT_EQ(reply.m_value, 1);
    EXPECT_TRUE(port.Take().empty());
    EventArgs::PaddedByte dvbs2{1, {}};
    // Despite its name this event passes the mode in: the controller takes the flag from the
    // argument.
    Send(E_Event_IsDvbs2, &dvbs2);
    reply.m_value = 0;
    Send(E_Event_SetSOF, &reply);
    EXPECT_EQ(reply.m_value, 1);
    // The field gets 0 while the log line names the configured offset of 12, and the stored offset
    // is 0 afterwards.
    EXPECT_EQ(port.Take(), (Writes{{"/proc/fpga/dvbs2/rx1/hestral/tpm/fsd", 0}}));
    EXPECT_TRUE(TraceRecorder::Has(4, "SetSOF sof[12] rx[0]\n"));
    EXPECT_EQ(Ctrl()->m_dvoffset, 0);
}

// The manager is handed over by one event and must come back as the same pointer through the
// other.
TEST_F(HestralTest, TimerManagerAndTimerNames) {
    Start(6, true);
    Testing::TestTimerManager manager;
    EventArgs::TimerManager set{&manager};
    Send(E_Event_SetMgr, &set);
    EventArgs::TimerManager get;
    Send(E_Event_GetMgr, &get);
    EXPECT_EQ(get.m_manager, &manager);
    EXPECT_STREQ(Ctrl()->GetTimer()->GetName(), "HestralRx1 ctrl");
    EXPECT_STREQ(Ctrl(DEV_RX2_HESTRAL)->GetTimer()->GetName(), "HestralRx2 ctrl");
    // Comes after the manager was set, and the timer then reports itself active.
    EXPECT_TRUE(m_board->m_board->GetDevice(DEV_RX1_HESTRAL)->ActivateTimer());
    EXPECT_TRUE(Ctrl()->GetTimer()->IsActive());
    // An id that is neither receive path gets no timer and two log lines, so GetTimer can return
    // null and callers have to allow for it.
    VornaHestralCtrl odd(nullptr, 0x04);
    EXPECT_EQ(odd.GetTimer(), nullptr);
    EXPECT_TRUE(TraceRecorder::Has(0, "Invalid Hestral instance\n"));
    EXPECT_TRUE(TraceRecorder::Has(0, "Hestral ctrl timer not instantiated\n"));
}

}  // namespace
}  // namespace Morvane
