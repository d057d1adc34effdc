/*
 * Builds a folder that looks like a board's root file system, so that the program can run against
 * plain files in place of device drivers. The Add functions each append the files of one device
 * area, marked with the models that have them, and FilesOf filters that list for one model and
 * lets a later entry replace an earlier one of the same path. CreateRoot then empties the target
 * folder and writes the files, links to some host files and shell scripts that log calls instead
 * of acting. SimboardMain puts a command line on top. The order of the Add calls matters, because
 * it decides which value wins.
 */
#include "platform/sim/sim_board.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "platform/sim/sim_fpga_tree.h"
#include "platform/sim/sim_ms_timer.h"
#include "tools/diag/registers/register_tables.h"

namespace Morvane::Sim {

namespace {

namespace fs = std::filesystem;

// FilesOf writes this text for each model as talvor.opt.
constexpr const char kOptionFile[] =
    "[FIPS]\n"
    "on = 0\n"
    "[SECURITY]\n"
    "localtelnet_only = 1\n"
    "[CONSOLE]\n"
    "listen_port = 2323\n";

// Ends with a newline, as the text of most board-info files here does.
std::string Unsigned(uint32_t value) { return std::to_string(value) + "\n"; }

// The one Add function whose texts depend on the model and serial number; the others take just the
// list and mark their entries by model. For model 160 the assembly number becomes 1000-2160-0001.
void AddBoardInfo(std::vector<SimFile>& files, int model, uint32_t serial) {
    // The texts and numbers the board-info driver prints, one per file.
    const std::vector<std::pair<std::string, std::string>> common = {
        {"model_number", Unsigned(static_cast<uint32_t>(model))},
        {"serial_number", Unsigned(serial)},
        {"assembly_part_number", "1000-" + std::to_string(2000 + model) + "-0001\n"},
        {"cpu_type", "ixp425\n"},
        {"board_revision", "01\n"},
        {"manufacturer_code", "MV\n"},
        {"manufacturer_year", "2020\n"},
        {"manufacturer_week", "18\n"},
        {"usb2.0", "1\n"},
        {"mom_type", "Ulko.Legacy/DVB-S2(STV0900)capable\n"},
        {"buc_support", "3\n"},
        {"rx_fpga", "3C40-I7\n"},
        {"pci_fpga", "3S1600E-I4\n"},
        {"uid", "0123456789ABCDEF\n"},
        {"pcb_rev", "A\n"},
        {"eeprom/lock", ""},
        {"eeprom/status", "unlocked"},
        {"eeprom1/lock", ""},
        {"eeprom1/status", "unlocked"},
        {"sw_compat", "0\n"},
        {"alc", "1\n"},
        {"tx_bandpass_filter", "1\n"},
        {"single_port_expansion", "0\n"},
        {"ten_mhz_capable", "1\n"},
        {"rx_ifl_osc_mux", "0\n"},
        {"rx_pwr_detect", "0\n"},
        {"fpga1_type", "0\n"},
        {"fifty_mhz_capable", "0\n"},
        {"fan/num_of_fans_morvane", "1\n"},
        {"fan/fan1_low_limit", "1000\n"},
        {"fan/fan1_max_rpm", "6000\n"},
        {"fan/fan1_counts_per_rotation", "2\n"},
        {"fan/fan2_low_limit", "0\n"},
        {"fan/fan2_max_rpm", "0\n"},
        {"fan/fan2_counts_per_rotation", "0\n"},
        {"fan/fan3_low_limit", "0\n"},
        {"fan/fan3_max_rpm", "0\n"},
        {"fan/fan3_counts_per_rotation", "0\n"},
    };
    // An empty model list means that each model gets the file. FilesOf gives this meaning to the
    // first field of an entry.
    for (const auto& [name, value] : common)
        files.push_back({{}, "/proc/board_info/" + name, value});
    // Vorna only: the board variant and the transmit analog section.
    files.push_back({{160}, "/proc/board_info/sub_functional_id", "1\n"});
    // Files for a single model come after the common ones, so they would also win if they shared a
    // path.
    files.push_back({{160}, "/proc/board_info/tx_analog_section_type", "4\n"});
}

// The fpga module's tree on the board whose layout it has, every file at 0
// until a device area gives it a value of its own.
void AddModuleFpgaTree(std::vector<SimFile>& files) {
    // Runs early in FilesOf, right after the board info, so that the device areas can replace a 0
    // from the tree. Added last, it would wipe out their values on this model.
    size_t count = 0;
    const ModuleFpgaFile* tree = ModuleFpgaTree(&count);
    for (size_t i = 0; i < count; ++i) files.push_back({{kModuleBoardModel}, tree[i].m_path, "0"});
}

// The counters and fields the Yltra and Vorna boards' drivers give under
// /proc/fpga/pci and hdlc: on the Kelvra board they are the module's.
void AddFpgaCounters(std::vector<SimFile>& files) {
    // Four folders with the same eight counters, 32 files on each of the two models. Model 133 is
    // left out since its files come from the module's tree.
    for (const char* dir : {"rx1", "rx2", "btp-rx1", "btp-rx2"}) {
        for (const char* name :
             {"received-cnt", "overrun-cnt", "mcast-received-cnt", "mcast-overrun-cnt",
              "dma-pkt-err-cnt", "dma-write-err-cnt", "fifo-write-err-cnt", "fifo-read-err-cnt"}) {
            files.push_back({{104, 160}, std::string("/proc/fpga/pci/") + dir + "/" + name, "0"});
        }
    }
    for (const char* name : {"bd-cnt", "bd-err-cnt", "hdlc-err", "frame-sync-cnt"})
        files.push_back({{104, 160}, std::string("/proc/fpga/pci/tx/") + name, "0"});
    for (const char* name : {"missed-cnt", "buf-valid-err", "page_switch-err", "fifo-full-err",
                             "sync-msg-word-offset"})
        files.push_back({{104, 160}, std::string("/proc/fpga/pci/btp/") + name, "0"});
    // What the mesh remote's "dma" and "hdlc" consoles read.
    for (const char* name :
         {"tx-bd-irq", "tx-btp-bd-irq", "tx-pre-sof", "rx1-buffer-rcvd", "rx2-buffer-rcvd",
          "fp-rx-bd-overrun", "pointing-ticks", "tx-bd-err-irq", "tx-btp-bd-err-irq",
          "tx-dma-fifo-full", "tx-dma-sync-err", "tx-hdlc-err", "rx1-bd-overrun",
          "rx1-fifo-overrun", "rx1-fifo-underrun", "rx2-bd-overrun", "rx2-fifo-overrun",
          "rx2-fifo-underrun"})
        files.push_back({{104, 160}, std::string("/proc/fpga/pci/interrupt/") + name, "0\n"});
    // These values end in a newline, while the packet counters above are a bare 0. The text is
    // written exactly as given, so a reader that compares whole texts sees the difference.
    for (const char* name :
         {"crc-error", "octet-error", "match", "mismatch", "packet-count", "max-length-error"})
        files.push_back({{104, 160}, std::string("/proc/fpga/hdlc/count/") + name, "0\n"});
}

// The receive FPGA's HDLC address filter and the pointing pulse output, on
// every model; the AGC fields of the Yltra receive path.
void AddPeripheralFields(std::vector<SimFile>& files) {
    // Eight address slots, addr0 to addr7.
    for (int slot = 0; slot < 8; ++slot)
        files.push_back({{}, "/proc/fpga/hdlc/ram/addr" + std::to_string(slot), "0"});
    files.push_back({{}, "/proc/fpga/hdlc/ram/clear", "0"});
    for (const char* name : {"period", "width", "active"})
        files.push_back({{}, std::string("/proc/fpga/ap/") + name, "0"});
    // The paths under pcibrd are made for model 104. Some, such as agc/en, are added again by
    // AddExpansionFields with the same value, and FilesOf keeps one of the two.
    for (const char* name :
         {"agc-gain-init", "agc/en", "agc/sense", "agc/magnitude-threshold", "agc/loop-gain",
          "agc-control/en", "agc-control/sense", "agc-control/magnitude-threshold",
          "agc-control/loop-gain", "fe-agc-control/agc-fe-en", "fe-agc-control/agc-fe-mode",
          "fe-agc-control/fe-agc-loop-gain", "fe-min-max-atten/min", "fe-min-max-atten/max",
          "diag-ad-ctrl2/fe-gain-thres"})
        files.push_back({{104}, std::string("/proc/fpga/pcibrd/") + name, "0"});
}

// The chip drivers' register files of the demodulator and its tuner, one
// decimal number each, for the registers the register tools know.
void AddDemodulatorRegisters(std::vector<SimFile>& files) {
    // The tables have no count: an entry with a null name ends them, and without it the loop would
    // run past the array.
    for (const Diag::RegisterEntry* entry = Diag::stb6100_addr_entries; entry->m_name; ++entry)
        files.push_back({{}, std::string("/proc/st/stb6100/") + entry->m_name, "0\n"});
    for (const Diag::RegisterEntry* entry = Diag::stv0900_addr_entries; entry->m_name; ++entry) {
        // Entries with an id that does not fit in 16 bits get no file.
        if (entry->m_id <= 0xFFFF)
            files.push_back({{}, std::string("/proc/st/stv0900/") + entry->m_name, "0\n"});
    }
}

// The receive soft processor's fields of every model at reset, its seeds (the
// system ids of image and FPGA equal, the SSRAM test done and passed), the
// image type field, the programming device as a plain file, placeholder
// images and the outbound switches of the two receive paths.
void AddHestralFields(std::vector<SimFile>& files) {
    // Names relative to a receive path's folder, shared by the instances below. Some lie outside
    // hestral/, so that prefix is part of the name and is not added later.
    static const char* const kCommon[] = {
        "hestral/swReset",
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
        "hestral/sof/reg-update-cnt",
        "hestral/sof/auto-update-cnt",
        "hestral/sof/auto-update-call-cnt",
        "hestral/sof/auto-update-nr-cnt",
        "hestral/num-consecutive-sof-for-frame-lock",
        "hestral/num-missed-sof-for-frame-loss",
        "hestral/mcast-wd",
        "hestral/mcast-enable",
        "hestral/mcfp-enc/num-pkt-dec",
        "hestral/mcfp-enc/num-pkt-dec-ok",
        "hestral/mcfp-enc/num-pkt-dec-err",
        "hestral/mcfp-enc/num-pkt-invalid-key",
        "hestral/mcfp-enc/decryption-status",
        "hestral/mcfp-enc/decryption-ready",
        "hestral/mcfp-enc/num-pkt-dropped",
        "btp-rx-prio",
        "hestral/btp-mask-unmask",
    };
    // The families spell the same kind of field differently, mcast_total_count here and
    // mcast-total-count in the other list, so these names cannot move to the common list.
    static const char* const kYltra[] = {"hestral/mcast_total_count", "hestral/mcast_rmt_count",
                                         "hestral/debug-reg-mcast-sel", "hestral/decrypt/enable"};
    static const char* const kOthers[] = {"ncr-dac", "hestral/mcast-total-count",
                                          "hestral/mcast-rmt-count", "hestral/mcast-sel"};
    // One receive path of one model. Model 160 has two entries, so it gets the complete set of
    // fields twice, under rx1 and under rx2, and the paths do not share state.
    struct Instance {
        int m_model;
        const char* m_dir;
    };
    const Instance instances[] = {{104, "/proc/fpga/dvbs2/demod/"},
                                  {133, "/proc/fpga/dvbs2/rx1/"},
                                  {160, "/proc/fpga/dvbs2/rx1/"},
                                  {160, "/proc/fpga/dvbs2/rx2/"}};
    const std::string kSysid = "4660\n";
    for (const Instance& at : instances) {
        std::string dir = at.m_dir;
        // The reset field starts at 1 and the rest at 0. The name is turned into a std::string for
        // the comparison because comparing the two pointers would not compare the text.
        for (const char* name : kCommon)
            files.push_back(
                {{at.m_model}, dir + name, std::string(name) == "hestral/swReset" ? "1" : "0"});
        for (const char* name : at.m_model == 104 ? kYltra : kOthers)
            files.push_back({{at.m_model}, dir + name, "0"});
        files.push_back({{at.m_model}, dir + "hestral/fpga-hw-sysid", kSysid});
        files.push_back({{at.m_model}, dir + "hestral/syslib-sysid", kSysid});
        // The files mc_0 to mc_27 hold 20 zero bytes each. The constructor with a count is needed
        // here: a literal of zeros would be cut at its first one and give an empty file.
        for (int n = 0; n < 28; ++n)
            files.push_back(
                {{at.m_model}, dir + "hestral/mc/mc_" + std::to_string(n), std::string(20, '\0')});
        files.push_back({{at.m_model}, dir + "hestral/mc/rmt", std::string(116, '\0')});
    }
    const std::string brd = "/proc/fpga/pci/brd-ctrl/";
    files.push_back({{133}, brd + "ssram-memtest/finished", "1\n"});
    files.push_back({{133}, brd + "ssram-memtest/wo-result", "1\n"});
    files.push_back({{133}, brd + "ssram-memtest/a2d-result", "1\n"});
    // These belong to the board and not to a receive path, so they stand outside the loop over the
    // instances.
    for (const char* name : {"rx-pdm/switch", "rx-pdm/on", "rx-pdm/reset"})
        files.push_back({{160}, brd + name, "0"});
    files.push_back({{}, "/proc/fpga/image_type", ""});
    // Starts empty. The program's decompressor output is sent here, and the bzcat script writes
    // the image's name in place of its content.
    files.push_back({{}, kSimNiosProg, ""});
    // Despite the .bz2 ending these hold a line of text. That is enough because the bzcat script
    // does not open its argument, it just prints the file's name.
    for (const char* image :
         {"Fpga_Lumex_Tx_2S130_04", "Fpga_YltraRmt_Tx_2S60_07", "Fpga_YltraRmt_Tx_2S60_06",
          "Fpga_Tarvix_TxRx_3C40_06", "Fpga_Tarvix_TxRx_3C40_05", "Fpga_Zr7_Main_4C75_94"})
        files.push_back(
            {{},
             std::string("/opt/morvane/talvor/fpga_images/") + image + ".hestral.bin.bz2",
             "placeholder image\n"});
    // Both switches start at 1 and exist on each model, including those with a single receive
    // path.
    files.push_back({{}, std::string(kSimOutboundDir) + "rx1", "1\n"});
    files.push_back({{}, std::string(kSimOutboundDir) + "rx2", "1\n"});
    // After the board record's common entry, so it takes that file's place.
    files.push_back({{160}, "/proc/board_info/fpga1_type", "EP4CGX75\n"});
}

// The second receive chain's tuner and demodulator fields of the Kelvra and
// Vorna models.
void AddReceive2Fields(std::vector<SimFile>& files) {
    // The Kelvra tuner's PLL reads locked.
    files.push_back({{133}, "/proc/st/stb6100/RSTB6100_LOCK", "1\n"});
    // The Kelvra fpga module's receive fields the receive controller uses, at reset.
    for (const char* name :
         {"common-control/stv-resetb", "ncr-ref-clk-phase-inc/msb", "ncr-ref-clk-phase-inc/lsb",
          "ncr-ref-clk-init/din", "ncr-ref-clk-init/rt-n", "common-control/ext-pwr-det-en",
          "ext-pwr-det", "demod-unlock-count"})
        files.push_back({{133}, std::string("/proc/fpga/pci/brd-ctrl/") + name, "0\n"});
    // FilesOf calls this function after the module's tree has been added, so this entry takes the
    // place of a file the tree may have at the same path.
    files.push_back({{133}, "/proc/fpga/dvbs2/rx1/ncr-lock", "0\n"});
    // The Vorna board logic's fields of both receive paths, at reset.
    const std::string brd = "/proc/fpga/pci/brd-ctrl/";
    // Fields of both paths lie side by side in one folder, told apart by names such as stv1-resetb
    // and stv2-resetb or by an rx1 or rx2 at the end.
    for (const char* name :
         {"common-control/stv1-resetb", "common-control/stv2-resetb", "ext-pwr-det-a",
          "common-control/ext-pwr-det-en", "ncr-lock", "demod-unlock-count/rx1",
          "demod-unlock-count/rx2", "fillframe/reset", "fillframe/count",
          "fillframe/last-modcod-stats/modcod", "fillframe/last-modcod-stats/count",
          "fillframe/last-modcod-stats/crc8err", "fillframe/last-modcod-stats/crc32err",
          "fillframe/last-modcod-stats/sequence-error"})
        files.push_back({{160}, brd + name, "0\n"});
    // Both Vorna tuners' register fields, and the RF gain each reads back.
    static const char* const kStv6111Fields[] = {
        "RSTV6111_CTRL1",
        "RSTV6111_CTRL2",
        "RSTV6111_CTRL3",
        "RSTV6111_CTRL4",
        "RSTV6111_CTRL5",
        "RSTV6111_CTRL6",
        "RSTV6111_CTRL7",
        "RSTV6111_CTRL8",
        "RSTV6111_CTRL9",
        "RSTV6111_CTRL10",
        "RSTV6111_CTRL11",
        "RSTV6111_TEST1",
        "RSTV6111_TEST2",
        "RSTV6111_TEST3",
        "RSTV6111_TEST4",
        "RSTV6111_TEST5",
        "FSTV6111_K",
        "FSTV6111_RDIV",
        "FSTV6111_ODIV",
        "FSTV6111_BB_MAG",
        "FSTV6111_BB_MODE",
        "FSTV6111_DCLOOP_OFF",
        "FSTV6111_GPOUT",
        "FSTV6111_BB_WBD",
        "FSTV6111_RX_ON",
        "FSTV6111_LNA_SEL_GAIN",
        "FSTV6111_LO_DIV",
        "FSTV6111_LNA_AGC_MODE",
        "FSTV6111_LNA_AGC_LOW",
        "FSTV6111_LNA_AGC_HIGH",
        "FSTV6111_LNA_AGC_REF",
        "FSTV6111_LNA_ADC_OFF",
        "FSTV6111_LNA_ADC_GET",
        "FSTV6111_LNA_AGC",
        "FSTV6111_LNA_AGC_SET",
        "FSTV6111_N_LSB",
        "FSTV6111_F_L",
        "FSTV6111_N_MSB",
        "FSTV6111_F_M",
        "FSTV6111_PLL_ICP",
        "FSTV6111_VCO_AMP",
        "FSTV6111_F_H",
        "FSTV6111_BB_FILT_SEL",
        "FSTV6111_PLL_SD_ON",
        "FSTV6111_PLL_LOCK",
        "FSTV6111_ID",
        "FSTV6111_BB_CAL_START",
        "FSTV6111_VCO_CAL_START",
        "FSTV6111_TCAL",
        "FSTV6111_SPARE",
        "FSTV6111_VCO_CAL_EXT",
        "FSTV6111_VCO_CAL_OFF",
        "FSTV6111_VCO_COMP",
        "FSTV6111_BB_CAL_EXT",
        "FSTV6111_BB_CAL_OFF",
        "FSTV6111_PLL_CAL_EXT",
        "FSTV6111_PLL_CAL_OFF",
        "FSTV6111_TEST_SPARE_LSB",
        "FSTV6111_TEST_SPARE_MSB",
        "FSTV6111_OLT",
        "FSTV6111_CKADC_DIV",
        "FSTV6111_DIVTEST",
        "FSTV6111_TEST_PLL_CP",
        "FSTV6111_BB_R_EXT",
        "FSTV6111_DCLOOP_CLK_DIV",
        "FSTV6111_DCLOOP2_OFF",
        "FSTV6111_DCLOOP1_OFF",
        "FSTV6111_MIXER_CMFB_PWD",
    };
    // One list of names serves both tuners, so a field added to it appears in both folders.
    for (const char* dir : {"/proc/stv6111/rx1/", "/proc/stv6111/rx2/"})
        for (const char* name : kStv6111Fields)
            files.push_back({{160}, std::string(dir) + name, "0\n"});
    // Lies outside /proc, in the folder that also holds the simulation's inputs and the scripts'
    // exit codes. A test can change the gain by rewriting the file.
    files.push_back({{160}, "/var/lib/simboard/tuner/rx1/rf_gain", "10\n"});
    files.push_back({{160}, "/var/lib/simboard/tuner/rx2/rf_gain", "10\n"});
    // The simulated demodulator's inputs, one folder per receive path.
    const std::pair<const char*, const char*> inputs[] = {
        {"carrier-offset", "0"}, {"carfreq2", "0"},     {"symrate-offset", "0"},
        {"snr-raw", "0"},        {"snr-tenths", "100"}, {"rf-level", "0"},
        {"agc-raw", "0"},        {"bb-gain", "0"},      {"chip-id", "32"},
        {"ts-status", "1"},      {"bbcrc-lock", "1"},   {"bbcrc-errors", "0"},
        {"snr-outliers", "0"},   {"bad-unlocks", "0"},  {"modcod", "0"},
        {"pilot", "1"},          {"short-frame", "0"},  {"lock-time", "0"},
        {"init-refused", "0"},
    };
    // The rx1 inputs exist on models 160 and 133, the rx2 inputs on 160 alone. The model list is
    // built anew for each path, so 133 does not carry over to rx2.
    for (const char* path : {"rx1/", "rx2/"}) {
        std::vector<int> models = {160};
        if (std::string(path) == "rx1/") models.push_back(133);
        // The newline is added here, so the values in the table must not have one of their own.
        for (const auto& [name, value] : inputs)
            files.push_back({models, std::string("/var/lib/simboard/demod/") + path + name,
                             value + std::string("\n")});
    }
}

// The outdoor unit's IFL switches on every model, each family's LNB
// regulator and the front-panel LEDs; Vorna's regulators start at their
// reset values (tone off, output off) and its 24 V supply is good.
void AddOutdoorUnitAndLedFields(std::vector<SimFile>& files) {
    // The transmit and receive folders share the names ifl-pwr-en and ifl-10m-en, but they are
    // separate files and switch separately.
    for (const char* name : {"ifl-pwr-en", "ifl-10m-en", "sspa-sw-en", "ref-10-on", "ref-50-on"})
        files.push_back({{}, std::string("/proc/cpld/tx/") + name, "0"});
    for (const char* name : {"ifl-pwr-en", "ifl-10m-en", "ifl-osc-mux"})
        files.push_back({{}, std::string("/proc/cpld/rx/") + name, "0"});
    // The folder follows the Linux i2c naming of bus and address, 0-0008 being address 0x08 on bus
    // 0. Code that looks for the regulator by that path depends on the exact spelling.
    for (const char* name : {"vsel", "odt", "enb", "ilimit", "ent", "png"})
        files.push_back({{104}, std::string("/sys/bus/i2c/drivers/a8287/0-0008/") + name, "0"});
    for (const char* name : {"tx", "rx1", "status", "crypto", "network", "temperature", "fan"})
        files.push_back({{104}, std::string("/proc/cpld/led/front/") + name, "0"});
    // Model 133 has another regulator with its own field names, and fewer front-panel LEDs than
    // model 104 above.
    for (const char* name : {"vsel", "en", "ent", "llc"})
        files.push_back({{133}, std::string("/proc/lnb16sp/") + name, "0"});
    for (const char* name : {"tx", "rx1", "status", "network"})
        files.push_back({{133}, std::string("/proc/cpld/led/front/") + name, "0"});
    for (const char* path : {"rx1", "rx2"}) {
        // Both paths start from the same four values, written as decimal text. The two nonzero
        // ones are the reset states of the tone and control registers, so a 0 there would not be a
        // neutral start.
        const std::string dir = std::string("/proc/lnb9492isl/") + path + "/";
        files.push_back({{160}, dir + "sr1-status", "0"});
        files.push_back({{160}, dir + "sr2-tone", "40"});
        files.push_back({{160}, dir + "sr3-command", "0"});
        files.push_back({{160}, dir + "sr4-control", "96"});
    }
    // These add to the transmit folder that each model has, so model 160 ends up with the five
    // common switches and these three.
    for (const char* name : {"ifl-50m-en", "ifl-24v-pwr-en", "ifl_led"})
        files.push_back({{160}, std::string("/proc/cpld/tx/") + name, "0"});
    for (const char* name :
         {"lnb-led-rx1", "lnb-led-rx2", "buc-tx", "rx1-led-debug-en", "rx2-led-debug-en"})
        files.push_back({{160}, std::string("/proc/cpld/led/lnb-buc/") + name, "0"});
    files.push_back({{160}, "/proc/cpld/power-good-status/tx-ifl-48v-sel", "0"});
    files.push_back({{160}, "/proc/cpld/power-good-status/48v-pg", "0"});
    files.push_back({{160}, "/proc/cpld/power-good-status/24v-pg", "1"});
    for (const char* name : {"lnb1-fault-l", "lnb2-fault-l"})
        files.push_back({{160}, std::string("/proc/cpld/misc/") + name, "0"});
    for (const char* name : {"en", "value"})
        files.push_back({{160}, std::string("/proc/fpga/pci/brd-ctrl/ook-debug/") + name, "0"});
    // The LED fields of model 160 are split over two folders, and the second receive LED is in
    // led2, away from remote-rx1.
    for (const char* name : {"remote-tx", "remote-rx1", "remote-status", "remote-network"})
        files.push_back({{160}, std::string("/proc/cpld/led/led1/") + name, "0"});
    for (const char* name : {"over-temp", "fail", "remote-rx2", "bd-pwr"})
        files.push_back({{160}, std::string("/proc/cpld/led/led2/") + name, "0"});
}

// The fans' tachometer fields: Yltra's free-running counters, Vorna's latches
// (bit 0 clear: no count yet) and Vorna's fan drive.
void AddFanFields(std::vector<SimFile>& files) {
    // The same three names go to a different folder per family. Model 133 gets none from here.
    for (const char* name : {"fan-stat1", "fan-stat2", "fan-stat3"}) {
        files.push_back({{104}, std::string("/proc/fpga/pcibrd/") + name, "0"});
        files.push_back({{160}, std::string("/proc/fpga/pci/brd-ctrl/") + name, "0"});
    }
    files.push_back({{160}, "/proc/cpld/fan-pwm-control", "0"});
}

// The modulator's fields that the transmit register tables name, at reset:
// each family's names under both upstream modes' directories (Kelvra's fpga
// module makes the framing fields only under atdma/ and the modulator's only
// under scpc/) and its board-control block; the PCI control word of every
// model.
const char* const kTxYltraPrimary[] = {
    "general-status/fs-count",
    "general-status/superburst-count",
    "general-control/burst-enable",
    "general-control/scram-enable",
    "KA1-data",
    "KA2-data",
    "invalid-ncr",
    "data-pre-fetch-transec-delay",
    "hdlc/address",
    "dbg-curr-ncr-msb",
    "dbg-curr-ncr-lsb",
    "dbg-start-ncr-msb",
    "dbg-start-ncr-lsb",
    "genctrl/ctrl-mute",
    "genctrl/ins-uncoded-en",
    "genctrl/pn-modulation",
    "genctrl/tx-mute",
    "genctrl/spec-inv",
    "genctrl/symrate_change",
    "genctrl/pn-spread",
    "count/keepalive-count",
    "count/data-count",
    "mode-change",
    "mod-control/octave",
    "mod-control/modulation",
    "mod-control/tpc",
    "mod-control/scrm",
    "mod-control/inv",
    "mod-control/swap",
    "mod-control/data-sel",
    "mod-control/err",
    "mod-control/force-txen",
    "mod-control/tx-ena",
    "mod-control/code-sel",
    "mod-control/block-size",
    "tpc-blocks",
    "hub-sat-delay",
    "watchdog-control/cnt",
    "watchdog-control/disable",
    "enc/enc-enable",
    "enc-config/key-valid",
    "enc-config/segment-size",
    "tx-pkt-cnt",
    "spread-spectrum/enable",
    "spread-spectrum/spread-factor",
    "spread-spectrum/spread-uw-period",
};

// Joined to /proc/fpga/pcibrd/ for model 104. Some names are folders and some are files, so a name
// must not also be the first part of another one: predistortion-coeff/coeff-a and coeff-a-ram can
// stand together, a file called predistortion-coeff could not.
const char* const kTxYltraSecondary[] = {
    "ram-push",
    "predistortion-coeff/coeff-a-ram",
    "predistortion-coeff/coeff-b-ram",
    "predistortion-coeff/coeff-a",
    "predistortion-coeff/coeff-b",
    "common-control/clk-mux-sel-fll",
    "common-control/tx-dac-loopbk-en",
    "common-control/ncr-rst-n",
    "common-control/nios-rst-n",
    "common-control/tx-ifl-pwr-ena-reg",
    "iq-pattern-sel/i",
    "iq-pattern-sel/q",
    "prog-dc-pattern/i",
    "prog-dc-pattern/q",
    "init-phase-inc",
    "tx-atten/force-tx-en",
    "ucp-phase-inc",
    "common-control/alc-cal-sel",
    "ucp-freq-ctrl/adj-timer",
    "ucp-freq-ctrl/reset",
    "ucp-freq-ctrl/status",
    "ucp-freq-config/step-amt",
    "ucp-freq-config/adj-steps",
    "ucp-atten-ctrl/adj-timer",
    "ucp-atten-ctrl/adj-steps",
    "ucp-atten-ctrl/reset",
    "ucp-atten-ctrl/curr-atten-amt",
    "ucp-atten-ctrl/status",
};

// Goes under atdma/ alone. A name put in the wrong one of the two Kelvra lists would be created in
// a folder where this model's driver does not have it.
const char* const kTxKelvraAtdma[] = {
    "general-status/fs-count",
    "general-status/superburst-count",
    "general-control/burst-enable",
    "general-control/scram-enable",
    "KA1-data",
    "KA2-data",
    "invalid-ncr",
    "hdlc/address",
    "dbg-curr-ncr-msb",
    "dbg-curr-ncr-lsb",
    "dbg-start-ncr-msb",
    "dbg-start-ncr-lsb",
    "count/keepalive-count",
    "count/data-count",
    "genctrl/ins-uncoded-en",
    "genctrl/pn-modulation",
    "genctrl/sym-mod",
    "genctrl/tx-mute",
    "genctrl/spec-inv",
};

// The modulator's fields, made under scpc/ alone. Model 104 has these names in its single primary
// list and therefore in both folders.
const char* const kTxKelvraScpc[] = {
    "watchdog-control/cnt",
    "mod-control/tx-ena",
    "watchdog-control/disable",
    "mod-control/octave",
    "mod-control/block-size",
    "mod-control/modulation",
    "mod-control/code-sel",
    "mod-control/scrm",
    "mod-control/inv",
    "mod-control/swap",
    "mod-control/err",
    "mod-control/data-sel",
    "tpc-blocks",
    "mod-control/tpc",
    "spread-spectrum/enable",
    "spread-spectrum/spread-uw-period",
    "spread-spectrum/spread-factor",
    "mod-control/force-txen",
};

// Here ucp-phase-inc is a folder with an msb and an lsb half, while model 104 has one file of that
// name.
const char* const kTxKelvraSecondary[] = {
    "iq-phase-imbalance",          "iq-gain-imbalance",
    "common-control/force-txen",   "common-control/atten-mode",
    "ucp-freq-adj-timer",          "ucp-freq-adj-ctrl/status",
    "ucp-freq-adj-step-amt",       "ucp-freq-adj-steps",
    "ucp-pwr-attn-adj-timer",      "ucp-pwr-attn-adj-ctrl/status",
    "ucp-pwr-attn-adj-ctrl/steps", "ucp-phase-inc/msb",
    "ucp-phase-inc/lsb",
};

// Used for both upstream modes, like the Yltra list. From the mod-control group this family has a
// single field, force-txen.
const char* const kTxVornaPrimary[] = {
    "general-status/fs-count",
    "general-status/superburst-count",
    "general-control/burst-enable",
    "general-control/scram-enable",
    "KA1-data",
    "KA2-data",
    "invalid-ncr",
    "hdlc/address",
    "dbg-curr-ncr-msb",
    "dbg-curr-ncr-lsb",
    "dbg-start-ncr-msb",
    "dbg-start-ncr-lsb",
    "genctrl/ctrl-mute",
    "genctrl/ins-uncoded-en",
    "genctrl/pn-modulation",
    "genctrl/tx-mute",
    "genctrl/spec-inv",
    "count/keepalive-count",
    "count/data-count",
    "mod-control/force-txen",
};

// Spellings are per family: force-tx-en here and force-txen in the Kelvra list, both under
// common-control. They are different files, so do not unify them.
const char* const kTxVornaSecondary[] = {
    "band-sel/dbg-en",
    "band-sel/hi",
    "band-sel/lo",
    "band-sel/tx-en",
    "common-control/force-tx-en",
    "common-control/mod-enb-l",
    "predistortor-a",
    "predistortor-b",
    "spi-clk-divider",
    "ucp-freq-ctrl/adj-timer",
    "ucp-freq-ctrl/status",
    "ucp-freq-config/step-amt",
    "ucp-freq-config/adj-steps",
    "ucp-atten-ctrl/adj-timer",
    "ucp-atten-ctrl/adj-steps",
    "ucp-atten-ctrl/status",
    "tx-mute-en",
    "key-line/en",
    "key-line/value",
    "tx-half-db-atten-enable",
};

// Each family brings three lists of names: one for atdma/tx, one for scpc/tx and one for its
// board-control folder. The Yltra name mod-control/tpc, for example, becomes
// /proc/fpga/atdma/tx/mod-control/tpc and /proc/fpga/scpc/tx/mod-control/tpc.
void AddTxRegisterFields(std::vector<SimFile>& files) {
    // A list and its length. The lists differ in length and have no end mark, and once an array is
    // held as a pointer its size is gone, so the count must be stored next to it.
    struct Names {
        const char* const* m_names;
        size_t m_count;
    };
    struct Family {
        int m_model;
        Names m_atdma;
        Names m_scpc;
        Names m_secondary;
        const char* m_secondary_dir;
    };
    // The same array appears twice for models 104 and 160 because both modes have the same fields
    // there. std::size is taken from the array itself, so adding a name needs no change here.
    const Family families[] = {
        {104,
         {kTxYltraPrimary, std::size(kTxYltraPrimary)},
         {kTxYltraPrimary, std::size(kTxYltraPrimary)},
         {kTxYltraSecondary, std::size(kTxYltraSecondary)},
         "/proc/fpga/pcibrd/"},
        {133,
         {kTxKelvraAtdma, std::size(kTxKelvraAtdma)},
         {kTxKelvraScpc, std::size(kTxKelvraScpc)},
         {kTxKelvraSecondary, std::size(kTxKelvraSecondary)},
         "/proc/fpga/pci/brd-ctrl/"},
        {160,
         {kTxVornaPrimary, std::size(kTxVornaPrimary)},
         {kTxVornaPrimary, std::size(kTxVornaPrimary)},
         {kTxVornaSecondary, std::size(kTxVornaSecondary)},
         "/proc/fpga/pci/brd-ctrl/"},
    };
    // Appends to the caller's list through the reference it captured. The folder is joined as
    // plain text, so it must end in a slash.
    auto add = [&files](int model, const std::string& dir, const Names& names) {
        for (size_t i = 0; i < names.m_count; ++i)
            files.push_back({{model}, dir + names.m_names[i], "0"});
    };
    for (const Family& family : families) {
        add(family.m_model, "/proc/fpga/atdma/tx/", family.m_atdma);
        add(family.m_model, "/proc/fpga/scpc/tx/", family.m_scpc);
        add(family.m_model, family.m_secondary_dir, family.m_secondary);
    }
    // Needed on each model, so these are outside the loop over the families.
    files.push_back({{}, "/proc/fpga/pci/control", "0"});
    files.push_back({{}, "/proc/fpga/pci/btp/expected-seq-num", "0\n"});
    for (const char* name : {"sof-in-en", "sof1-out-en", "bp-sof-en"})
        files.push_back({{}, std::string("/proc/cpld/backplane/") + name, "0"});
}

// The modulator's IQ corrections: the initial phase increment, the DC
// offsets (Yltra's with their RAM copies) and the pattern selections; Yltra's
// pattern and ram-push fields stand with its register table's.
void AddTxIqFields(std::vector<SimFile>& files) {
    // The three families keep the modulation word in different places: sym-mod here, two halves
    // under sym/ for model 160, and genctrl/sym-mod in the Kelvra list.
    files.push_back({{104}, "/proc/fpga/atdma/tx/sym-mod", "0"});
    for (const char* name : {"dc-offset/i", "dc-offset/q", "dc-offset/i-ram", "dc-offset/q-ram"})
        files.push_back({{104}, std::string("/proc/fpga/pcibrd/") + name, "0"});
    for (const char* name : {"sym/mod-msb", "sym/mod-lsb"})
        files.push_back({{160}, std::string("/proc/fpga/atdma/tx/") + name, "0"});
    // On these two models init-phase-inc is a folder with two halves, while model 104 has a single
    // file of that name from its register list. One model could not have both, since writing the
    // halves would fail where a file already stands.
    for (const char* name : {"init-phase-inc/msb", "init-phase-inc/lsb", "dc-offset/i",
                             "dc-offset/q", "iq-pattern-sel/i", "iq-pattern-sel/q"})
        files.push_back({{133, 160}, std::string("/proc/fpga/pci/brd-ctrl/") + name, "0"});
}

// The transmit attenuators: Yltra's with its ALC DAC and SCPC attenuators,
// Kelvra's pair.
void AddTxPowerFields(std::vector<SimFile>& files) {
    // Apart from these, model 104 has tx-atten/force-tx-en in the same folder from its register
    // list.
    for (const char* name : {"tx-atten/atten", "tx-atten/backoff-halfdb", "alc-dac"})
        files.push_back({{104}, std::string("/proc/fpga/pcibrd/") + name, "0"});
    for (const char* name : {"a", "b", "backoff-halfdb"})
        files.push_back({{104}, std::string("/proc/fpga/scpc/tx/var-atten/") + name, "0"});
    for (const char* name : {"a", "b"})
        files.push_back({{133}, std::string("/proc/fpga/pci/brd-ctrl/tx-atten/") + name, "0"});
}

// The factory transmit calibration of each family at its board path, small
// but valid, and the Vorna secondary attenuators' fields.
void AddCalibrationFiles(std::vector<SimFile>& files) {
    // The entries without a band cover 950 to 1450 and those of band 1 cover 1450 to 1750, so the
    // two meet at the crossover of 1450000000, the same frequency in a smaller unit. Each
    // frequency has a low and a high power point, and a reader needs both to work out values
    // between them.
    files.push_back(
        {{104},
         "/opt/morvane/talvor/calibration/calibration.xml",
         "<calibration>\n"
         " <board_info>\n"
         "  <reference_clock_dac>0x8000</reference_clock_dac>\n"
         "  <freq_band_crossover>1450000000</freq_band_crossover>\n"
         " </board_info>\n"
         " <frequency_settings>\n"
         "  <frequency>950</frequency>\n"
         "  <iq_offset>0</iq_offset>\n"
         "  <power_settings><power>-30.0</power><alcdac>4096</alcdac></power_settings>\n"
         "  <power_settings><power>5.0</power><alcdac>61440</alcdac></power_settings>\n"
         " </frequency_settings>\n"
         " <frequency_settings>\n"
         "  <frequency>1450</frequency>\n"
         "  <iq_offset>0</iq_offset>\n"
         "  <power_settings><power>-30.0</power><alcdac>4096</alcdac></power_settings>\n"
         "  <power_settings><power>5.0</power><alcdac>61440</alcdac></power_settings>\n"
         " </frequency_settings>\n"
         " <frequency_settings>\n"
         "  <frequency_band>1</frequency_band>\n"
         "  <frequency>1450</frequency>\n"
         "  <iq_offset>0</iq_offset>\n"
         "  <power_settings><power>-30.0</power><alcdac>4096</alcdac></power_settings>\n"
         "  <power_settings><power>5.0</power><alcdac>61440</alcdac></power_settings>\n"
         " </frequency_settings>\n"
         " <frequency_settings>\n"
         "  <frequency_band>1</frequency_band>\n"
         "  <frequency>1750</frequency>\n"
         "  <iq_offset>0</iq_offset>\n"
         "  <power_settings><power>-30.0</power><alcdac>4096</alcdac></power_settings>\n"
         "  <power_settings><power>5.0</power><alcdac>61440</alcdac></power_settings>\n"
         " </frequency_settings>\n"
         "</calibration>\n"});
    // The same path as the Yltra file with a different layout. They do not clash, because a root
    // is made for one model and FilesOf drops the other entry.
    files.push_back({{133},
                     "/opt/morvane/talvor/calibration/calibration.xml",
                     "<calibration>\n"
                     " <board_info>\n"
                     "  <ncr_pwm_dac>0x8000</ncr_pwm_dac>\n"
                     "  <mod_error>0.0</mod_error>\n"
                     " </board_info>\n"
                     " <frequency_settings><frequency>950</frequency><iq_offset>0</iq_offset>"
                     "</frequency_settings>\n"
                     " <frequency_settings><frequency>1750</frequency><iq_offset>0</iq_offset>"
                     "</frequency_settings>\n"
                     " <power_sweep>\n"
                     "  <midband_attenuation_settings><atten1>20</atten1><atten2>0</atten2>"
                     "</midband_attenuation_settings>\n"
                     "  <frequency_settings><frequency>950.0</frequency>"
                     "<power_delta>0.0</power_delta></frequency_settings>\n"
                     "  <frequency_settings><frequency>1750.0</frequency>"
                     "<power_delta>0.0</power_delta></frequency_settings>\n"
                     " </power_sweep>\n"
                     "</calibration>\n"});
    // Built in pieces because its four frequency entries differ just in band and frequency.
    std::string vorna =
        "<calibration>\n"
        " <calibration_version>1</calibration_version>\n"
        " <attenuation_settings>\n";
    // The first character is the band and the text from the third on is the frequency: "1 1750.0"
    // gives band 1 and 1750.0. The band must therefore stay a single digit. 1200.0 is in both
    // bands, which leaves no gap between them.
    for (const char* band_frequency : {"0 950.0", "0 1200.0", "1 1200.0", "1 1750.0"}) {
        std::string pair = band_frequency;
        vorna += "  <frequency_settings><frequency>" + pair.substr(2) +
                 "</frequency><frequency_band>" + pair.substr(0, 1) +
                 "</frequency_band><initial_atten>0</initial_atten>"
                 "<power_in_dbm_at_tx>10.0</power_in_dbm_at_tx>";
        // Doubles from 1 to 32 and so writes six elements, atten1-1dB with 1.0 up to atten1-32dB
        // with 32.0. Each step's measured value equals its nominal one, so the calibration
        // corrects nothing.
        for (int bit = 1; bit <= 32; bit <<= 1)
            vorna += "<atten1-" + std::to_string(bit) + "dB>" + std::to_string(bit) +
                     ".0</atten1-" + std::to_string(bit) + "dB>";
        vorna += "</frequency_settings>\n";
    }
    vorna +=
        " </attenuation_settings>\n"
        " <csis_setting>\n"
        "  <frequency_settings><frequency>950</frequency><iq_offset>0</iq_offset>"
        "<amp_phase_correction>0x40000000</amp_phase_correction></frequency_settings>\n"
        " </csis_setting>\n"
        "</calibration>\n";
    // This family's file has a path of its own under /sysopt. The string can be built for each
    // call, since FilesOf drops it for the other models.
    files.push_back({{160}, "/sysopt/factory/calibration.xml", vorna});
    files.push_back({{160}, "/proc/fpga/rfsa2524/attenuator", "0"});
    files.push_back({{160}, "/proc/fpga/rfsa2644/attenuator", "0"});
}

// The Yltra FPGA's clock PLLs of the transmit and first receive path, with
// their lock fields (locked) and DDS resets.
void AddPllFields(std::vector<SimFile>& files) {
    // The transmit and receive PLLs have the same six control fields under separate folders, all
    // idle at 0.
    for (const char* path : {"tx/", "rx1/"}) {
        for (const char* name :
             {"busy_flag", "recon_write", "recon_read", "reconfig", "recon_reset", "read_result"})
            files.push_back({{104}, std::string("/proc/fpga/pll/") + path + name, "0"});
    }
    // Lock fields start at 1. Nothing changes these plain files by itself, so code that waits for
    // a lock would wait in vain if they began at 0.
    for (const char* name : {"common-status/tx-mdm-pll-lck", "common-status/tx-dds-pll-lck"})
        files.push_back({{104}, std::string("/proc/fpga/pcibrd/") + name, "1"});
    for (const char* name : {"common-control/tx-dds-rst-en", "common-control/tx_pll_reset"})
        files.push_back({{104}, std::string("/proc/fpga/pcibrd/") + name, "0"});
    files.push_back({{104}, "/proc/fpga/common-status/rx-ad-clk-lck", "1"});
    files.push_back({{104}, "/proc/fpga/common-control/rx-dds-rst-n", "0"});
}

// The symbol-clock DDS of each family (Yltra's enables and words in both
// board blocks, its PLLs locked; the phase words of the transmit modes), the
// MAX2150's port with Yltra's lock (locked), and the Vorna ADRF6755's
// registers (a revision-3 chip, locked).
void AddSynthesizerFields(std::vector<SimFile>& files) {
    // The transmit words are in the pcibrd block and the receive words in brd. The two loops must
    // not be merged, or each block would get fields of the other.
    for (const char* name :
         {"common-control/tx-dds-en", "common-control/tx-dds-int-rst-en", "dds-freq-word-tx"})
        files.push_back({{104}, std::string("/proc/fpga/pcibrd/") + name, "0"});
    for (const char* name :
         {"common-control/rx-dds-en", "common-control/rx-dds-int-rst-en", "dds-freq-word-rx"})
        files.push_back({{104}, std::string("/proc/fpga/brd/") + name, "0"});
    files.push_back({{104}, "/proc/fpga/brd/common-status/rx-dds-pll-lck", "1"});
    // The receive DDS of SCPC mode and the paths without a block of their own.
    for (const char* name :
         {"common-control/rx-dds-en", "common-control/rx-dds-int-rst-en", "dds-freq-word-rx"})
        files.push_back({{104}, std::string("/proc/fpga/") + name, "0"});
    // Locked from the start, like the PLLs that lie in a block of their own.
    for (const char* name : {"common-status/rx-dds-pll-lck", "common-status/tx-dds-pll-lck"})
        files.push_back({{104}, std::string("/proc/fpga/") + name, "1"});
    // Names the three models one by one instead of leaving the list empty. The result is the same
    // today, but a model added to Models would not get this file until its number is added here.
    files.push_back({{104, 133, 160}, "/proc/fpga/scpc/tx/sym-dds-phase", "0"});
    // For atdma the phase word of model 160 is split into two halves, while the scpc word above is
    // one file.
    for (const char* name : {"sym-dds-phase-msb", "sym-dds-phase-lsb"})
        files.push_back({{160}, std::string("/proc/fpga/atdma/tx/") + name, "0"});
    files.push_back({{104}, "/proc/fpga/pcibrd/max2150-config", "0"});
    files.push_back({{104}, "/proc/fpga/pcibrd/common-status/max2150-lck", "1"});
    files.push_back({{133}, "/proc/fpga/pci/brd-ctrl/max2150-config", "0"});
    // One file per register field, with those called reserved in a subfolder of their own. All
    // start at 0; the two fields that do not are added after the loop.
    for (const char* name : {"fractional-word4",
                             "fractional-word3",
                             "fractional-word2",
                             "fractional-word1",
                             "5bitr-rdivider-en",
                             "integer-word2",
                             "muxout-ctrl-intword1",
                             "charge-pump-current",
                             "r2-ref-freq-control",
                             "pll-power-down",
                             "txdis-control",
                             "lock-detector-control",
                             "disable-autocalibration",
                             "lo-mon-op-ext-vco-ctrl",
                             "internal-vco-power-down",
                             "power-up-modulator",
                             "attenuator",
                             "reserved/cr26",
                             "reserved/cr25",
                             "reserved/cr22",
                             "reserved/cr21",
                             "reserved/cr20",
                             "reserved/cr19",
                             "reserved/cr18",
                             "reserved/cr17",
                             "reserved/cr16",
                             "reserved/cr15",
                             "reserved/cr13",
                             "reserved/cr11",
                             "reserved/cr08",
                             "reserved/cr04"})
        files.push_back({{160}, std::string("/proc/fpga/adrf6755/") + name, "0"});
    files.push_back({{160}, "/proc/fpga/adrf6755/revision-code", "3"});
    files.push_back({{160}, "/proc/fpga/pci/brd-ctrl/common-status/adrf-lock", "1"});
}

// The Yltra expansion board's fields in both board blocks; the AGC DAC
// reading holds the DAC's mid value, which nothing writes while the
// demodulator AGC runs.
void AddExpansionFields(std::vector<SimFile>& files) {
    // Both blocks get the complete set, so code finds the same names whichever of the two folders
    // it was set up with.
    for (const char* dir : {"/proc/fpga/pcibrd/", "/proc/fpga/brd/"}) {
        for (const char* name :
             {"demod-agc/min-val", "demod-agc/max-val", "common-control/low-symrate-clocking",
              "agc/en", "ref-clk-data", "ncr-lock", "ext-pwr-volt1", "ext-pwr-volt2",
              "common-control/tx-band-sel", "common-control/force-tx-band-sel",
              "common-control/buc-pa-gating-en"})
            files.push_back({{104}, std::string(dir) + name, "0"});
        // Kept out of the list above because it does not start at 0.
        files.push_back({{104}, std::string(dir) + "demod-agc-dac-data", "16384"});
    }
}

// The software frequency-locked loop's fields at reset: Yltra's enable and
// skip-hold status beside the reference-clock DAC of its expansion block,
// Kelvra's timers, enables, DAC halves and skip-hold words, and the first
// receiver's demodulator lock, which the loop watches.
void AddFllFields(std::vector<SimFile>& files) {
    // Goes into the brd block, where AddExpansionFields has already put ref-clk-data, the DAC that
    // the loop steers.
    for (const char* name : {"common-control/en-fll", "skip-hold-status"})
        files.push_back({{104}, std::string("/proc/fpga/brd/") + name, "0"});
    // Starts as not locked. Model 160 has no entry, so this loop's inputs exist on the other two
    // families alone.
    for (const char* name : {"demod-status/tdm", "demod-status/acq"})
        files.push_back({{104, 133}, std::string("/proc/fpga/scpc/rx1/") + name, "0"});
    // The 133 fields have other names than the Yltra ones, fll-en against en-fll, and split the
    // DAC word into msb and lsb, which a writer has to set as two files.
    for (const char* name :
         {"fll-param/delay-timer-t1", "fll-param/skip-hold-check-timer-t2", "common-control/fll-en",
          "common-control/fast-fll-algo-en", "ref-dac-data/msb", "ref-dac-data/lsb",
          "skip-hold-stat/lsb", "skip-hold-stat/msb", "skip-hold-stat/status"})
        files.push_back({{133}, std::string("/proc/fpga/pci/brd-ctrl/") + name, "0"});
}

// The clock counters of the local frequency control at reset, not valid,
// in each family's fields, and the simulated oscillator's error.
void AddLfcFields(std::vector<SimFile>& files) {
    // Model 104 has its counts in one file each. The other families split them into a high and a
    // low word, as the next loops show.
    for (const char* name : {"fast-fll/fast-fll-measure-en", "fast-fll/fast-fll-ref-count",
                             "fast-fll/fast-fll-fro-count"})
        files.push_back({{104}, std::string("/proc/fpga/pcibrd/") + name, "0"});
    for (const char* name :
         {"fast-fll/fast-fll-measure-en", "fast-fll/fast-fll-ref-msw", "fast-fll/fast-fll-ref-lsw"})
        files.push_back({{133, 160}, std::string("/proc/fpga/pci/brd-ctrl/") + name, "0"});
    // fast-fll-fro-lsw is in this list and in the next one, once per model. They are split because
    // the high word of model 160 comes with a valid flag and a measurement count in separate
    // files.
    for (const char* name : {"fast-fll/fast-fll-fro-msw", "fast-fll/fast-fll-fro-lsw"})
        files.push_back({{133}, std::string("/proc/fpga/pci/brd-ctrl/") + name, "0"});
    for (const char* name :
         {"fast-fll/fast-fll-fro-msw-valid", "fast-fll/fast-fll-fro-msw-meas-cnt",
          "fast-fll/fast-fll-fro-lsw", "fast-fll/fast-fll-ref-msw-valid", "50m-fro/msw-valid",
          "50m-fro/msw-meas-cnt", "50m-fro/lsw"})
        files.push_back({{160}, std::string("/proc/fpga/pci/brd-ctrl/") + name, "0"});
    // Zero means that the simulated oscillator runs without error. It has no model mark, so a test
    // can set the error in the same place on each board.
    files.push_back({{}, "/var/lib/simboard/fll/ppb", "0\n"});
}

// The Yltra tuners' i2c attributes, as their kernel driver shows them.
void AddTunerAttributes(std::vector<SimFile>& files) {
    // Two tuners on i2c bus 0, at addresses 0x60 and 0x61, with the same attributes.
    for (const char* dir : {"/sys/bus/i2c/devices/0-0060/", "/sys/bus/i2c/devices/0-0061/"}) {
        for (const char* name :
             {"baseband_gain", "baseband_lpf_3db", "ndivider", "charge_pump", "ndivider_frac_ratio",
              "nsynthesizer_mode", "cdrd", "pll_config", "shutdown", "status", "test_modes",
              "uevent", "vas", "vco_control"})
            files.push_back({{104}, std::string(dir) + name, "0"});
        // Under sysfs the name attribute tells which chip a device folder belongs to, so it has to
        // hold this text and not the 0 of the others.
        files.push_back({{104}, std::string(dir) + "name", "max2112"});
    }
}

// The Yltra soft demodulator's fields at reset: held in reset, every other
// field 0.
void AddSoftDemodFields(std::vector<SimFile>& files) {
    // Relative to the demod folder of model 104, which also receives that model's hestral fields
    // and part of its cipher fields. A name added here that exists there as well would be
    // replaced, since those functions run later.
    static const char* const kNames[] = {
        "globalStat/plFrameInSync,",
        "globalCrtl/swReset",
        "rif_ifBCoarseFreqOffset",
        "rif_ifBCoarseFreqStatus",
        "tr/sampleRateErr",
        "tr/sampleRate",
        "rifXgc/forceInRange",
        "rifXgc/invertXgc",
        "rifXgc/enable",
        "rifXgc/mode",
        "rif/selRealIFInput",
        "rif/iChOffsetBinary",
        "rif/qChOffsetBinary",
        "cr/inverSpec",
        "cr/wbReacqEna",
        "cr/freqTrackInhibit",
        "cr/afcTrackMode",
        "cr/afcLtTrackMode",
        "cr/afcLockRecover",
        "cr/pilotInterpInhibit",
        "cnirWinSize",
        "rifXgc/target",
        "rifXgc/threshold",
        "cr/sweepStartFreq",
        "dec/FilterMode",
        "dec/cicShift",
        "dec/log2Factor",
        "dec/cicCoef0",
        "dec/cicCoef1",
        "dec/cicCoef2",
        "cr/autoFreqLoopG",
        "reserved1",
        "afc/pilotStepEna",
        "afc/pilotStepDis",
        "afc/maxMod",
        "qe/dcOffsetEna",
        "qe/ampImbEna",
        "qe/phaImbEna",
        "qe/dcEstEna",
        "qe/ampEstEna",
        "qe/phaEstEna",
        "tr/loopK1Coef",
        "tr/loopK2Coef",
        "rifXgc/loopGain",
        "bgc/coarseTarget",
        "bgc/fineTarget",
        "bgc/enable",
        "bgc/fineLoopGain",
        "bgc/fineLockThres",
        "qe/dcEstTC",
        "qe/ampEstTC",
        "qe/phaseEstTC,",
        "tr/lockTime",
        "tr/lockThreshold",
        "cr/pllK1qpksEna",
        "cr/pllK18pksEna",
        "cr/pllK116apksEna",
        "cr/pllK132apksEna",
        "cr/pllK1qpksDis",
        "cr/pllK18pksDis",
        "cr/pllK116apksDis",
        "cr/pllK132apksDis",
        "cr/pllk2Shift",
        "equ/ctrlReset",
        "equ/ctrlAdapEna",
        "softReset",
        "itdyn",
        "itStop",
        "modCodMask07_00",
        "modCodMask15_08",
        "modCodMask23_16",
        "modCodMask31_24",
        "demod-unlock-count",
        "globalStat/xgcInRange",
        "globalStat/bgcInRange",
        "globalStat/strInLock",
        "bgc/status",
        "rx/shortFrame",
        "rx/pilotEna",
        "rifXgc/loopGainStat",
        "cnirEstimate",
        "cnirEstimate2",
        "rx/modCod",
        "plSyncStatus",
    };
    // The reset field is found by its text and gets 1. If its name changes in the list it has to
    // change in this comparison too, or the demodulator would start out of reset.
    for (const char* name : kNames) {
        const char* value = std::strcmp(name, "globalCrtl/swReset") == 0 ? "1" : "0";
        files.push_back({{104}, std::string("/proc/fpga/dvbs2/demod/") + name, value});
    }
}

// Every family's cipher fields in the directories of its cipher devices (the
// transmit one on Yltra only): the known-answer tests ready, their results 16
// zero bytes, everything else 0. The TRANSEC engines' results are those of
// the vector their controllers judge, FIPS 197's AES-256 example, so that a
// default root passes.
void AddCipherFields(std::vector<SimFile>& files) {
    // Holds the fields of the receive and of the transmit device together. The whole list is made
    // in both folders of this family, so each one also has names that belong to the other.
    static const char* const kYltra[] = {
        "mcfp-enc/enable",
        "hestral/mcfp-enc/decryption-ready",
        "mcfp-enc/kat-status",
        "mcfp-enc/dec-kat-results",
        "mcfp-enc/enc-kat-results",
        "hestral/mcfp-enc/decryption-status",
        "mcfp-enc/dec-key0",
        "mcfp-enc/dec-key1",
        "mcfp-enc/dec-key2",
        "mcfp-enc/dec-key3",
        "mcfp-enc/enc-key0",
        "mcfp-enc/enc-key1",
        "mcfp-enc/enc-key2",
        "mcfp-enc/enc-key3",
        "mcfp-enc/fallow-err-count",
        "mcfp-enc/ic-err-count",
        "mcfp-enc/ic-data",
        "mcfp-enc/last-dec-key-id",
        "mcfp-enc/last-enc-key-id",
        "mcfp-enc/dec-key0-valid",
        "mcfp-enc/dec-key1-valid",
        "mcfp-enc/dec-key2-valid",
        "mcfp-enc/dec-key3-valid",
        "mcfp-enc/enc-key0-valid",
        "mcfp-enc/enc-key1-valid",
        "mcfp-enc/enc-key2-valid",
        "mcfp-enc/enc-key3-valid",
        "hestral/transec/decrypt/enable",
        "hestral/transec/decrypt/dcc-key0",
        "hestral/transec/decrypt/dcc-key1",
        "hestral/transec/decrypt/dcc-key2",
        "hestral/transec/decrypt/dcc-key3",
        "hestral/transec/decrypt/acc-key0",
        "hestral/transec/decrypt/acc-key1",
        "hestral/transec/decrypt/acc-key2",
        "hestral/transec/decrypt/acc-key3",
        "hestral/transec/decrypt/dcc-key0-valid",
        "hestral/transec/decrypt/dcc-key1-valid",
        "hestral/transec/decrypt/dcc-key2-valid",
        "hestral/transec/decrypt/dcc-key3-valid",
        "hestral/transec/decrypt/acc-key0-valid",
        "hestral/transec/decrypt/acc-key1-valid",
        "hestral/transec/decrypt/acc-key2-valid",
        "hestral/transec/decrypt/acc-key3-valid",
        "hestral/transec/decrypt/acc-key-fallow-err-cnt",
        "hestral/transec/decrypt/dcc-key-fallow-err-cnt",
        "hestral/transec/decrypt/kat-rdy",
        "hestral/transec/decrypt/kat-plain-txt",
        "hestral/transec/decrypt/transec-capable",
        "transec/encrypt/dcc-key-id",
        "transec/encrypt/dcc-key-valid",
        "transec/encrypt/acc-key-id",
        "transec/encrypt/acc-key-valid",
        "transec/encrypt/iv-seed",
        "transec/encrypt/iv-seed-valid",
        "transec/encrypt/acc-pkt-cnt",
        "transec/encrypt/dcc-pkt-cnt",
        "transec/encrypt/acc-discard-pkt-cnt",
        "transec/encrypt/dcc-discard-pkt-cnt",
        "transec/encrypt/kat-enc-ready",
        "transec/encrypt/kat-cipher-txt",
        "transec/encrypt/acc-key0",
        "transec/encrypt/acc-key1",
        "transec/encrypt/acc-key2",
        "transec/encrypt/acc-key3",
        "transec/encrypt/enc-flag",
        "transec/encrypt/dcc-key0",
        "transec/encrypt/dcc-key1",
        "transec/encrypt/dcc-key2",
        "transec/encrypt/dcc-key3",
        "transec/encrypt/acc-sync-enable",
        "encryption/enable",
        "encryption/key-id",
        "encryption/key-valid",
        "encryption/kat-pass",
        "encryption/kat-ready",
        "encryption/reserved_bits_7-13",
        "encryption/kat-force-zero",
        "encryption/kat-force-off",
        "encryption-IV-seed-0",
        "encryption-IV-seed-1",
        "encryption-IV-seed-2",
        "encryption-IV-seed-3",
        "encryption-btp-slot-num",
        "encryption-device-id",
        "encryption-packet-cnt-key-1",
        "encryption-packet-cnt-key-2",
        "encryption-packet-cnt-key-3",
        "encryption-packet-cnt-key-4",
    };
    // Has no transec group, so the values for the TRANSEC results below have no effect on this
    // model.
    static const char* const kKelvra[] = {
        "mcfp-enc/enable",
        "mcfp-enc/dec-key0",
        "mcfp-enc/dec-key1",
        "mcfp-enc/dec-key2",
        "mcfp-enc/dec-key3",
        "mcfp-enc/dec-key0-valid",
        "mcfp-enc/dec-key1-valid",
        "mcfp-enc/dec-key2-valid",
        "mcfp-enc/dec-key3-valid",
        "mcfp-enc/kat-status",
        "mcfp-enc/dec-kat-results",
        "mcfp-enc/enc-kat-results",
        "hestral/mcfp-enc/decryption-ready",
        "hestral/mcfp-enc/decryption-status",
        "mcfp-enc/enc-key0",
        "mcfp-enc/enc-key1",
        "mcfp-enc/enc-key2",
        "mcfp-enc/enc-key3",
        "mcfp-enc/enc-key0-valid",
        "mcfp-enc/enc-key1-valid",
        "mcfp-enc/enc-key2-valid",
        "mcfp-enc/enc-key3-valid",
        "mcfp-enc/last-dec-key-id",
        "mcfp-enc/last-enc-key-id",
        "mcfp-enc/fallow-err-count",
        "mcfp-enc/ic-err-count",
        "mcfp-enc/ic-data",
        "encryption/enable",
        "encryption/key-id",
        "encryption/key-valid",
        "encryption/kat-pass",
        "encryption/kat-ready",
        "encryption/reserved_bits_7-13",
        "encryption/kat-force-zero",
        "encryption/kat-force-off",
        "encryption-IV-seed-0",
        "encryption-IV-seed-1",
        "encryption-IV-seed-2",
        "encryption-IV-seed-3",
        "encryption-btp-slot-num",
        "encryption-device-id",
        "encryption-packet-cnt-key-1",
        "encryption-packet-cnt-key-2",
        "encryption-packet-cnt-key-3",
        "encryption-packet-cnt-key-4",
    };
    // Besides the mcfp-enc group this family has its own decrypt/ and encrypt/ names, with its own
    // ready field and two result fields. These must also be in kReady and kResults to get their
    // start values.
    static const char* const kVorna[] = {
        "mcfp-enc/enable",
        "hestral/mcfp-enc/decryption-ready",
        "mcfp-enc/kat-status",
        "mcfp-enc/dec-kat-results",
        "mcfp-enc/enc-kat-results",
        "hestral/mcfp-enc/decryption-status",
        "mcfp-enc/dec-key0",
        "mcfp-enc/dec-key1",
        "mcfp-enc/dec-key2",
        "mcfp-enc/dec-key3",
        "mcfp-enc/enc-key0",
        "mcfp-enc/enc-key1",
        "mcfp-enc/enc-key2",
        "mcfp-enc/enc-key3",
        "mcfp-enc/fallow-err-count",
        "mcfp-enc/ic-err-count",
        "mcfp-enc/ic-data",
        "mcfp-enc/last-dec-key-id",
        "mcfp-enc/last-enc-key-id",
        "mcfp-enc/dec-key0-valid",
        "mcfp-enc/dec-key1-valid",
        "mcfp-enc/dec-key2-valid",
        "mcfp-enc/dec-key3-valid",
        "mcfp-enc/enc-key0-valid",
        "mcfp-enc/enc-key1-valid",
        "mcfp-enc/enc-key2-valid",
        "mcfp-enc/enc-key3-valid",
        "decrypt/mcast/act-key0",
        "decrypt/mcast/act-key1",
        "decrypt/mcast/act-key2",
        "decrypt/mcast/act-key3",
        "decrypt/valid_flag",
        "decrypt/key-dec-ready",
        "kat-decrypt-res",
        "kat-encrypt-res",
        "decrypt/enable",
        "encrypt/unicast/key0",
        "encrypt/unicast/key1",
        "encrypt/unicast/key2",
        "encrypt/unicast/key3",
        "encrypt/valid_flags",
        "decrypt/key-ident",
        "encrypt/key-ident",
        "decrypt/fallow-key-err",
        "decrypt/integ-dec-err",
        "decrypt/integ-value",
        "encryption/enable",
        "encryption/key-id",
        "encryption/key-valid",
        "encryption/kat-pass",
        "encryption/kat-ready",
        "encryption/reserved_bits_7-13",
        "encryption/kat-force-zero",
        "encryption/kat-force-off",
        "encryption-IV-seed-0",
        "encryption-IV-seed-1",
        "encryption-IV-seed-2",
        "encryption-IV-seed-3",
        "encryption-btp-slot-num",
        "encryption-device-id",
        "encryption-packet-cnt-key-1",
        "encryption-packet-cnt-key-2",
        "encryption-packet-cnt-key-3",
        "encryption-packet-cnt-key-4",
    };
    // Ties a list of names to the folders in which the complete list is created.
    struct Family {
        int m_model;
        const char* const* m_names;
        size_t m_count;
        std::vector<const char*> m_dirs;
    };
    // Models 104 and 160 have two folders and model 133 has one. For 160 these are the two receive
    // paths, each with its own copy of keys and results.
    const Family families[] = {
        {104, kYltra, std::size(kYltra), {"/proc/fpga/atdma/tx/", "/proc/fpga/dvbs2/demod/"}},
        {133, kKelvra, std::size(kKelvra), {"/proc/fpga/dvbs2/rx1/"}},
        {160, kVorna, std::size(kVorna), {"/proc/fpga/dvbs2/rx1/", "/proc/fpga/dvbs2/rx2/"}},
    };
    // Names that start at 1. The families share this table, and a name that a family does not have
    // is simply not met in the loop.
    static const char* const kReady[] = {"hestral/transec/decrypt/kat-rdy", "mcfp-enc/kat-status",
                                         "transec/encrypt/kat-enc-ready", "decrypt/key-dec-ready"};
    // Exactly 16 characters and no terminator. It begins with a zero byte, so a string made from
    // the pointer alone would be empty; the length must be given.
    static const char kTransecPlainText[16] = {'\x00', '\x11', '\x22', '\x33', '\x44', '\x55',
                                               '\x66', '\x77', '\x88', '\x99', '\xaa', '\xbb',
                                               '\xcc', '\xdd', '\xee', '\xff'};
    static const char kTransecCipherText[16] = {'\x8e', '\xa2', '\xb7', '\xca', '\x51', '\x67',
                                                '\x45', '\xbf', '\xea', '\xfc', '\x49', '\x90',
                                                '\x4b', '\x49', '\x60', '\x89'};
    // Names that hold 16 raw bytes instead of a number as text.
    static const char* const kResults[] = {"hestral/transec/decrypt/kat-plain-txt",
                                           "mcfp-enc/dec-kat-results",
                                           "mcfp-enc/enc-kat-results",
                                           "transec/encrypt/kat-cipher-txt",
                                           "kat-decrypt-res",
                                           "kat-encrypt-res"};
    // Compares the text of the names from front to back. The same literal in two tables need not
    // have the same address, so comparing pointers would not do.
    auto listed = [](const char* const* names, size_t count, const char* name) {
        for (size_t i = 0; i < count; ++i)
            if (std::strcmp(names[i], name) == 0) return true;
        return false;
    };
    for (const Family& family : families) {
        for (const char* dir : family.m_dirs) {
            for (size_t i = 0; i < family.m_count; ++i) {
                // The test looks at the first ten letters, so it drops encryption/enable and
                // encryption-device-id but keeps encrypt/enable, and also
                // transec/encrypt/enc-flag, where the word is not at the start.
                const char* name = family.m_names[i];
                // Nothing touches the trailing block: the root leaves it out.
                if (std::strncmp(name, "encryption", 10) == 0) continue;
                // The later tests override the earlier ones, from general to particular: 0, then 1
                // for a ready field, then 16 zero bytes for a result, then the expected text for
                // the two TRANSEC results. Those two are in kResults as well, so their own tests
                // must come last.
                std::string value = "0";
                if (listed(kReady, std::size(kReady), name)) value = "1";
                if (listed(kResults, std::size(kResults), name)) value = std::string(16, '\0');
                if (std::strcmp(name, "hestral/transec/decrypt/kat-plain-txt") == 0)
                    value = std::string(kTransecPlainText, 16);
                if (std::strcmp(name, "transec/encrypt/kat-cipher-txt") == 0)
                    value = std::string(kTransecCipherText, 16);
                files.push_back({{family.m_model}, std::string(dir) + name, value});
            }
        }
    }
}

// The FPGA's interface to the board monitor chip, on every model; talvor's
// simulated chip answers all but the enable.
void AddDiagnosticFields(std::vector<SimFile>& files) {
    // Same folder on each model, so one board monitor implementation serves all three.
    for (const char* name : {"common-control/diag-adc-en", "diag-adc-ctrl1/write",
                             "diag-adc-ctrl1/ctrl1-lsb", "diag-adc-ctrl1/address",
                             "diag-adc-conv/adc-data-valid", "diag-adc-conv/adt7411-rd-data"})
        files.push_back({{}, std::string("/proc/fpga/pci/brd-ctrl/") + name, "0"});
}

// The device nodes the program opens that work as plain files: the
// millisecond counter's requests are answered by MsTimerDevice.
void AddDeviceNodes(std::vector<SimFile>& files) {
    // The node needs to exist so that it can be opened; its content is not what answers the
    // requests.
    files.push_back({{}, kMsTimerNode, ""});
    // The raw-I/O device, which peek and poke take as a memory image: empty, all zeros.
    files.push_back({{}, "/dev/rawio", ""});
}

// Writes one file with the given mode and creates its folders on the way. An existing file is cut
// to nothing first, so a second write replaces the first, which CreateRoot uses for bzcat.
bool Write(const fs::path& path, const std::string& text, mode_t mode) {
    std::error_code ignored;
    // The error is not looked at here, because the open below fails anyway if the folder could not
    // be made.
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Closing flushes the buffered text, so a full disk may show up just now. That is why the
    // stream is tested again afterwards.
    out.close();
    if (!out) return false;
    // The mode is set explicitly since the one given at creation is cut by the umask, and a script
    // without its execute bits could not be started.
    return ::chmod(path.c_str(), mode) == 0;
}

// A shell word of the text in single quotes.
std::string Quoted(const std::string& text) {
    // Inside single quotes the shell treats nothing as special except the quote itself. Each one
    // therefore closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b',
    // and an empty text becomes ''.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string StubScript(const std::string& root, const std::string& board_path,
                       bool list_descriptors) {
    // Just the file name counts, so /usr/sbin/led_ctl.sh uses led_ctl.sh.rc for its exit code. Two
    // scripts with the same name in different folders would share that file and the descriptor
    // listing.
    std::string name = fs::path(board_path).filename().string();
    // ls inherits what the stub was started with; the listing also names the folder ls reads.
    const std::string listing =
        list_descriptors
            ? "/bin/ls -ln /proc/self/fd > " + Quoted(root + StubDescriptorsPath(name)) + "\n"
            : std::string();
    // Logs one line per call with each argument in quotes, for example /sbin/shutdown '-r' 'now',
    // so arguments with spaces can be told apart. The exit code is read on each run from the .rc
    // file, or is 0 without one. The root is written into the text because the script gets no
    // other hint where its log is. The eight backslashes become four in the script, two after the
    // shell and one after sed.
    return "#!/bin/sh\n"
           "# Stand-in for " +
           board_path +
           ": logs the call, changes nothing.\n"
           "line=" +
           Quoted(board_path) +
           "\n"
           "for arg in \"$@\"; do\n"
           "    quoted=$(printf '%s' \"$arg\" | sed \"s/'/'\\\\\\\\''/g\")\n"
           "    line=\"$line '$quoted'\"\n"
           "done\n"
           "printf '%s\\n' \"$line\" >> " +
           Quoted(root + kStubLog) + "\n" + listing +
           "code=0\n"
           "if [ -f " +
           Quoted(root + StubExitCodePath(name)) + " ]; then code=$(cat " +
           Quoted(root + StubExitCodePath(name)) +
           "); fi\n"
           "exit \"$code\"\n";
}

// The image decompressor's stand-in: logs its words as every stub does and
// writes the name of the file it got to standard output, which the program
// has pointed at the programming device.
std::string BzcatScript(const std::string& root) {
    return "#!/bin/sh\n"
           "# Stand-in for /usr/bin/bzcat: logs the call, prints the image name.\n"
           "line='/usr/bin/bzcat'\n"
           "for arg in \"$@\"; do\n"
           "    quoted=$(printf '%s' \"$arg\" | sed \"s/'/'\\\\\\\\''/g\")\n"
           "    line=\"$line '$quoted'\"\n"
           "done\n"
           "printf '%s\\n' \"$line\" >> " +
           Quoted(root + kStubLog) +
           "\n"
           "code=0\n"
           "if [ -f " +
           Quoted(root + StubExitCodePath("bzcat")) + " ]; then code=$(cat " +
           Quoted(root + StubExitCodePath("bzcat")) +
           "); fi\n"
           "[ \"$code\" = 0 ] && printf '%s\\n' \"${1##*/}\"\n"
           "[ \"$code\" = 0 ] || echo \"bzcat: $1: cannot decompress\" >&2\n"
           "exit \"$code\"\n";
}

}  // namespace

// The models that a root can be made for. The list is built at the first call and lives until the
// program ends, so pointers into it from FindModel stay valid.
const std::vector<BoardModel>& Models() {
    static const std::vector<BoardModel> models = {
        {104, "Yltra", 1},
        {133, "Kelvra", 4},
        {160, "Vorna", 6},
    };
    return models;
}

// Null for an unknown number. CreateRoot relies on this to refuse a model before it deletes
// anything.
const BoardModel* FindModel(int number) {
    for (const BoardModel& model : Models())
        if (model.m_number == number) return &model;
    return nullptr;
}

// Collects the entries of all models and then keeps those of one. An unknown model is not refused
// here: it gets the files that have no model mark. CreateRoot checks the number before it calls
// this.
std::vector<SimFile> FilesOf(int model, uint32_t serial) {
    std::vector<SimFile> all;
    AddBoardInfo(all, model, serial);
    AddModuleFpgaTree(all);
    AddFpgaCounters(all);
    AddPeripheralFields(all);
    AddOutdoorUnitAndLedFields(all);
    AddFanFields(all);
    AddPllFields(all);
    AddSynthesizerFields(all);
    AddExpansionFields(all);
    AddFllFields(all);
    AddLfcFields(all);
    AddTunerAttributes(all);
    AddSoftDemodFields(all);
    AddCipherFields(all);
    AddTxPowerFields(all);
    AddCalibrationFiles(all);
    AddDiagnosticFields(all);
    AddTxRegisterFields(all);
    AddTxIqFields(all);
    AddDeviceNodes(all);
    AddDemodulatorRegisters(all);
    AddHestralFields(all);
    AddReceive2Fields(all);
    all.push_back({{}, "/etc/morvane/talvor/talvor.opt", kOptionFile});
    std::vector<SimFile> own;
    // A later file of a path takes the place of an earlier one (a model's own value).
    std::map<std::string, size_t> index;
    // own keeps the order of first appearance, and index maps a path to its place in it.
    for (SimFile& file : all) {
        if (!file.m_models.empty() &&
            std::find(file.m_models.begin(), file.m_models.end(), model) == file.m_models.end())
            continue;
        // emplace does nothing if the path is already known and returns the old place. For model
        // 160, fpga1_type first comes with "0\n" and later with "EP4CGX75\n", and the second takes
        // over the first one's slot. The path is copied into the map before the entry is moved, so
        // the key stays intact.
        auto [at, added] = index.emplace(file.m_path, own.size());
        if (added)
            own.push_back(std::move(file));
        else
            own[at->second] = std::move(file);
    }
    return own;
}

// The files under /proc/fpga/ that the simulation gives a model beyond those in the module's tree.
// The serial number does not matter because just the paths are used.
std::vector<std::string> BoardOwnFpgaFiles(int model) {
    std::vector<std::string> own;
    // rfind with position 0 looks at the start of the path alone, so this is a test for the
    // prefix.
    for (const SimFile& file : FilesOf(model, 0))
        if (file.m_path.rfind("/proc/fpga/", 0) == 0 && !FindModuleFpgaFile(file.m_path.c_str()))
            own.push_back(file.m_path);
    return own;
}

// Board paths that get a logging script in place of the real program. They would otherwise stop
// services or restart the machine, so a program that the code under test newly runs belongs in
// this list.
const std::vector<std::string>& StubPrograms() {
    static const std::vector<std::string> stubs = {
        "/sbin/init",
        "/sbin/service",
        "/sbin/reboot",
        "/usr/bin/killall",
        "/usr/sbin/EnableShell.sh",
        "/usr/sbin/DisableShell.sh",
        "/usr/sbin/load_fpgas_remote.sh",
        // What the watchdog runs: the reboot, the LED script and the SSH daemon.
        "/sbin/shutdown",
        "/usr/sbin/led_ctl.sh",
        "/usr/sbin/sshd",
        // Replaced by its own stand-in, which also prints the image name.
        "/usr/bin/bzcat",
    };
    return stubs;
}

// Relative to the root. CreateRoot does not make this file; a test writes a number into it to have
// the script fail, and without it the script exits with 0.
std::string StubExitCodePath(const std::string& name) {
    return "/var/lib/simboard/" + name + ".rc";
}

// Relative to the root and written by a script that lists its descriptors. Each run overwrites it,
// so it shows the latest call.
std::string StubDescriptorsPath(const std::string& name) {
    return "/var/lib/simboard/" + name + ".fds";
}

// Files whose content should be live. CreateRoot makes each a symbolic link to the same path on
// the host, so a reader in the root sees the host's present values.
const std::vector<std::string>& HostLinks() {
    static const std::vector<std::string> links = {
        "/proc/stat", "/proc/meminfo", "/proc/version", "/proc/uptime", "/proc/net/dev",
    };
    return links;
}

namespace {

// A root is a folder of its own: an empty, relative or "/" root would put the
// board's files and stubs over the host's own (a test whose temporary folder
// could not be made passes an empty one).
bool OwnRoot(const std::string& root, std::string* error) {
    // Normalizing first catches detours: /tmp/.. becomes / and is refused. This works on the text
    // alone and does not look at the disk.
    const fs::path path = fs::path(root).lexically_normal();
    if (path.is_absolute() && path != path.root_path()) return true;
    // The error pointer may be null if the caller does not want the reason.
    if (error) *error = "not a root of its own: \"" + root + "\"";
    return false;
}

}  // namespace

// Writes an executable logging script into an existing root, replacing what is at that path. The
// root and path are joined as plain text, so board_path must begin with a slash.
bool AddStubProgram(const std::string& root, const std::string& board_path, std::string* error) {
    // Checked here as well as in CreateRoot, since this can be called alone. With an empty root
    // the next line would overwrite the host's own program.
    if (!OwnRoot(root, error)) return false;
    if (Write(root + board_path, StubScript(root, board_path, false), 0755)) return true;
    if (error) *error = "cannot write " + board_path;
    return false;
}

// Like AddStubProgram, but the script also records its open descriptors, which shows whether the
// program let one slip through to a child process. CreateRoot writes the plain form, so this has
// to be called after it.
bool AddDescriptorListingStub(const std::string& root, const std::string& board_path,
                              std::string* error) {
    if (!OwnRoot(root, error)) return false;
    if (Write(root + board_path, StubScript(root, board_path, true), 0755)) return true;
    if (error) *error = "cannot write " + board_path;
    return false;
}

// Makes a memory image full of zeros at /dev/mem below the root. CreateRoot does not do this, so
// whoever needs the image has to ask for it.
bool AddPhysicalMemory(const std::string& root, std::string* error) {
    // With an empty root the path below would be the host's real /dev/mem, so this test must stay
    // ahead of the open.
    if (!OwnRoot(root, error)) return false;
    const std::string path = root + "/dev/mem";
    std::error_code ignored;
    fs::create_directories(root + "/dev", ignored);
    // O_TRUNC drops an older image, and growing the empty file afterwards fills it with zeros. On
    // file systems with sparse files the size then takes up hardly any disk space.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The resize is not tried when the open failed, and the descriptor is closed on the failing
    // path only if there is one.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kSimPhysicalMemorySize)) != 0) {
        if (fd >= 0) ::close(fd);
        if (error) *error = "cannot make /dev/mem";
        return false;
    }
    ::close(fd);
    return true;
}

// Makes a fresh root for one model. The checks come first and then the old folder is removed, so a
// refused call leaves the disk as it was. A failure later on returns false and leaves a partly
// built root behind.
bool CreateRoot(const std::string& directory, int model, uint32_t serial, std::string* error) {
    // Sets the reason if the caller wants it and returns false, so that each failure can be a
    // single return.
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    const BoardModel* found = FindModel(model);
    if (!found) {
        return fail("model " + std::to_string(model) +
                    " is not a remote model here (104 Yltra, 133 Kelvra, 160 Vorna)");
    }
    if (directory.empty()) return fail("no directory given");
    // A relative directory is refused here, not completed, so the command line needs an absolute
    // one. This must stay ahead of remove_all, which would otherwise be let loose on the host's
    // root.
    if (!OwnRoot(directory, error)) return false;
    // The stubs name the root inside their text; a newline could not be quoted.
    if (directory.find('\n') != std::string::npos)
        return fail("the directory name holds a newline");

    std::error_code failure;
    fs::path root = fs::absolute(directory, failure);
    if (failure) return fail("cannot resolve " + directory);
    // Deletes everything in the folder, logs and changed values of earlier runs included. The host
    // links of an old root are removed as links and not followed, and a folder that does not exist
    // is no error.
    fs::remove_all(root, failure);
    if (failure) return fail("cannot replace " + root.string() + ": " + failure.message());
    fs::create_directories(root, failure);
    if (failure) return fail("cannot create " + root.string() + ": " + failure.message());
    // The joins below are plain text: base has no trailing slash of its own to add, and the board
    // paths bring theirs.
    const std::string base = root.string();

    for (const SimFile& file : FilesOf(model, serial)) {
        if (!Write(base + file.m_path, file.m_value, 0644))
            return fail("cannot write " + file.m_path);
    }
    // Needs the emptied folder, since making a link fails where something already stands.
    for (const std::string& link : HostLinks()) {
        fs::path at = base + link;
        // If this fails, so does the link below, and that one's error is what gets reported.
        fs::create_directories(at.parent_path(), failure);
        fs::create_symlink(link, at, failure);
        if (failure) return fail("cannot link " + link + ": " + failure.message());
    }
    // The function fills in error itself, so the reason is passed on as it is.
    for (const std::string& stub : StubPrograms()) {
        if (!AddStubProgram(base, stub, error)) return false;
    }
    // Must come after the loop, which has just put the ordinary script at this path.
    if (!Write(base + "/usr/bin/bzcat", BzcatScript(base), 0755))
        return fail("cannot write /usr/bin/bzcat");
    fs::create_directories(base + "/tmp", failure);
    // The scripts append to the log with >>, which creates the file but not its folder.
    fs::create_directories(base + fs::path(kStubLog).parent_path().string(), failure);
    fs::create_directories(base + "/var/lib/simboard", failure);
    if (failure) return fail("cannot create the stub folders");
    return true;
}

}  // namespace Morvane::Sim

namespace Morvane::Sim {

namespace {

// Accepts decimal digits alone: no sign, no space, no 0x. The output is left untouched on failure,
// and null or empty text is a failure.
bool ParseNumber(const char* text, uint32_t* out) {
    if (!text || !*text) return false;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit keeps the 64-bit sum from overflowing however long the text is.
        // 4294967295 passes and 4294967296 does not.
        if (value > UINT32_MAX) return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

// Runs the create command and returns 0 when the root was made, 1 when making it failed and 2 for
// a wrong command line. Messages are appended to out and not printed, so a test can read them.
// Without a profile maker the profile options are not recognized and lead to the usage text.
int SimboardMain(int argc, const char* const argv[], std::string& out, ProfileMaker profiles) {
    std::string usage = "Usage: simboard create --model N [--serial S] DIR\n";
    if (profiles) {
        usage +=
            "       simboard create --profile boot|normal|scpc|error [--serial S] [--console-port "
            "N] "
            "[--tls-port N] [--udp-port N] [--netns] DIR\n";
    }
    // A call without arguments ends here too.
    if (argc < 2 || std::string(argv[1]) != "create") {
        out += usage;
        return 2;
    }
    uint32_t model = 0;
    uint32_t serial = 1;
    uint32_t console_port = kDefaultConsolePort;
    uint32_t tls_port = kDefaultTlsPort;
    uint32_t udp_port = kDefaultUdpPort;
    // Kept apart from model, because 0 is a number that can be typed: --model 0 should be reported
    // as an unknown model and not as a call without one.
    bool have_model = false;
    bool netns = false;
    std::string port_option;  // the first option given that needs a profile
    std::string profile;
    std::string directory;
    // Starts behind the program name and the word create. Options and the directory may come in
    // any order, and a repeated option replaces the earlier value.
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        const bool is_port =
            profiles && (word == "--console-port" || word == "--tls-port" || word == "--udp-port");
        // An option with a value that stands last has nothing to read. It then matches no branch
        // and, as it begins with a dash, ends in the usage text.
        if ((word == "--model" || word == "--serial" || is_port) && i + 1 < argc) {
            uint32_t* target = word == "--model"          ? &model
                               : word == "--serial"       ? &serial
                               : word == "--console-port" ? &console_port
                               : word == "--tls-port"     ? &tls_port
                                                          : &udp_port;
            // ++i takes the value, so the loop does not see it as a word of its own. Ports stop at
            // 65535 and 0 is allowed, while a serial number may use the full 32 bits.
            if (!ParseNumber(argv[++i], target) || (is_port && *target > 65535)) {
                out += "simboard: " + word +
                       (is_port ? " needs a port number from 0 to 65535\n"
                                : " needs a decimal number\n");
                return 2;
            }
            have_model |= word == "--model";
            // The first such option is remembered so that the message below can name it.
            if (is_port && port_option.empty()) port_option = word;
        } else if (profiles && word == "--netns") {
            netns = true;
        } else if (profiles && word == "--profile" && i + 1 < argc) {
            profile = argv[++i];
            // An empty name has to be refused here, since below an empty profile means that none
            // was given.
            if (profile.empty()) {
                out += "simboard: --profile needs a name (boot, normal, scpc, error)\n";
                return 2;
            }
        } else if (directory.empty() && !word.empty() && word[0] != '-') {
            // The first word without a dash is the directory. A second one, like an unknown
            // option, leads to the usage text.
            directory = word;
        } else {
            out += usage;
            return 2;
        }
    }
    if (have_model && !profile.empty()) {
        out += "simboard: --model and --profile exclude each other: a profile fixes the model\n";
        return 2;
    }
    // --netns needs a profile as well, but if a port option was given too, that one is named.
    if (netns && port_option.empty()) port_option = "--netns";
    if (!port_option.empty() && profile.empty()) {
        out += "simboard: " + port_option + " needs --profile\n";
        return 2;
    }
    // At this point either a model or a profile must be there, and a directory in both cases.
    if ((!have_model && profile.empty()) || directory.empty()) {
        out += usage;
        return 2;
    }
    std::string error;
    if (!profile.empty()) {
        // profiles cannot be null here, because --profile is recognized only when it is set.
        if (!profiles(directory, profile, static_cast<int>(console_port),
                      static_cast<int>(tls_port), static_cast<int>(udp_port), serial, &error,
                      netns)) {
            out += "simboard: " + error + "\n";
            return 1;
        }
        out += "simboard: profile " + profile + " in " + directory + "\n";
        return 0;
    }
    // The cast can turn a huge number into a negative one. No model has such a number, so
    // CreateRoot refuses it before touching the disk.
    if (!CreateRoot(directory, static_cast<int>(model), serial, &error)) {
        out += "simboard: " + error + "\n";
        return 1;
    }
    // Cannot be null: CreateRoot has just succeeded, and it refuses a number that FindModel does
    // not know.
    const BoardModel* found = FindModel(static_cast<int>(model));
    out += "simboard: " + std::string(found->m_name) + " model " + std::to_string(model) + " in " +
           directory + "\n";
    return 0;
}

}  // namespace Morvane::Sim
