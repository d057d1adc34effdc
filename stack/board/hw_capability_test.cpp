/*
 * Builds a temporary board root, loads the board record from it and compares HwCapability's
 * answers with expected tables, many of them over model numbers 0 to 199. A Board writes the
 * files, loads the record, then drops and rebuilds the one HwCapability, and the tests ask it
 * through Cap(). The instance and the record belong to the process, so with two Boards alive both
 * answer for the one built last. Files count only if written before the build, while the model and
 * the options may change afterwards and are seen at the next query. The last test asks the same
 * facts through the BoardQueries interface.
 */
#include "stack/board/hw_capability.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/mdm_ctrl.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "stack/board/board_info.h"
#include "stack/board/board_queries_impl.h"

namespace Morvane {
namespace {

using Testing::Put;
using Testing::TempSysRoot;

using Files = std::map<std::string, std::string>;

// A board root of one model with the given board-information files, its
// record loaded and the capability object built afresh over it.
class Board {
  public:
    // The defaults are written first and the caller's files after them, so an entry of the same
    // name replaces its default: serial_number "31337\n" wins over "1\n". Load must follow the
    // last write, or the record would miss the caller's values.
    explicit Board(uint32_t model, const Files& files = {}, Options* options = nullptr) {
        Put(m_root.Dir() + "/proc/board_info/assembly_part_number", "ASSY\n");
        Put(m_root.Dir() + "/proc/board_info/board_revision", "1\n");
        Put(m_root.Dir() + "/proc/board_info/cpu_type", "cpu\n");
        Put(m_root.Dir() + "/proc/board_info/serial_number", "1\n");
        Put(m_root.Dir() + "/proc/board_info/tx_analog_section_type", "1\n");
        SetModel(model);
        for (const auto& [name, text] : files) Put(m_root.Dir() + "/proc/board_info/" + name, text);
        BoardInfo::Load();
        // Without this reset an instance left by an earlier Board would stay, with the files it
        // had read and the options it had recorded, and the next line would change neither.
        HwCapability::ResetForTest();
        HwCapability::Instance(options);
    }
    // The body runs before m_root is destroyed. Dropping the instance here also drops its pointer
    // to the options, which it does not own; tests declare their Options ahead of the Board, so
    // that the options are destroyed after it.
    ~Board() {
        HwCapability::ResetForTest();
        BoardInfo::ClearForTest();
    }
    // Another model on the same board files: the model answers follow the
    // record, the files stay as they were read.
    void SetModel(uint32_t model) {
        // Only the record is reloaded, and the capability object is not rebuilt. This lets one
        // Board serve a loop over 200 models, and it also means that a board file changed in
        // between would not be noticed.
        Put(m_root.Dir() + "/proc/board_info/model_number", std::to_string(model) + "\n");
        BoardInfo::Load();
    }
    // Passes no options, so asking through Cap() never records any. The result is the process's
    // instance and not one tied to this Board.
    HwCapability& Cap() const { return HwCapability::Instance(); }
    const std::string& Dir() const { return m_root.Dir(); }

  private:
    TempSysRoot m_root;
};

// A failed parse is reported with its text but does not stop the test, which goes on with whatever
// the options then hold.
Options Parse(const char* text) {
    Options options;
    EXPECT_TRUE(options.Parse(text, false)) << text;
    return options;
}

using Query = std::function<bool(const HwCapability&)>;

// The answer is wrapped as a yes or no, so a query that returns a number, a text or an inverted
// flag can share the same loop.
struct ModelList {
    const char* query;
    Query answer;
    std::set<uint32_t> models;  // answer true exactly on these
};

// Each list as written for the board models; every model number from 0 to
// 199 is asked, so a model missing from a list or one too many shows.
TEST(HwCapabilityTest, ModelListsAreExhaustive) {
    // A lambda that negates its query lists the models where the query itself is false:
    // IsTxIflDcSupported is false on 129 and 132 and true on the other 198. The two entries marked
    // "no upstream mode" rely on the board below having no options; an upstream mode would change
    // their lists.
    const ModelList lists[] = {
        {"Is27MhzCapable",
         [](const HwCapability& c) { return c.Is27MhzCapable(); },
         {146, 147, 156, 157, 160}},
        {"IsTxIflDcSupported (false list)",
         [](const HwCapability& c) { return !c.IsTxIflDcSupported(); },
         {129, 132}},
        {"IsRxIflDcSupported",
         [](const HwCapability& c) { return c.IsRxIflDcSupported(); },
         {104, 105, 128, 133, 146, 147, 156, 157, 160}},
        {"IsLanOnSecondEthernetDevice",
         [](const HwCapability& c) { return c.IsLanOnSecondEthernetDevice(); },
         {20, 21, 23, 24, 25, 26, 103, 104, 105, 146, 156, 160}},
        {"IsTxKeyLineCapable",
         [](const HwCapability& c) { return c.IsTxKeyLineCapable(); },
         {132, 146, 147, 156, 157, 160}},
        {"IsKestromModel", [](const HwCapability& c) { return c.IsKestromModel(); }, {129}},
        {"IsTransecCapable (no upstream mode)",
         [](const HwCapability& c) { return c.IsTransecCapable(); },
         {101, 104, 105, 132, 135}},
        {"IsScdUpstream (no upstream mode)",
         [](const HwCapability& c) { return c.IsScdUpstream(); },
         {}},
        {"GetLanSwitchPortCount is 4",
         [](const HwCapability& c) { return c.GetLanSwitchPortCount() == 4; },
         {146, 156, 160}},
        {"GetLanSwitchDeviceName is eth2",
         [](const HwCapability& c) {
             // The filler makes a call that writes nothing fail the check below, since "xxxx" is
             // neither name. The array is exactly the 5 bytes the call may use, four characters
             // and the NUL.
             char name[5] = "xxxx";
             c.GetLanSwitchDeviceName(name);
             EXPECT_TRUE(std::string(name) == "eth2" || std::string(name) == "ixp1") << name;
             return std::string(name) == "eth2";
         },
         {146, 156, 160}},
        {"GetRxPwrDetectType without the file",
         [](const HwCapability& c) { return c.GetRxPwrDetectType() != 0; },
         {}},
    };
    Board board(0);
    for (uint32_t model = 0; model < 200; ++model) {
        board.SetModel(model);
        for (const ModelList& list : lists) {
            EXPECT_EQ(list.answer(board.Cap()), list.models.count(model) == 1)
                << list.query << " on model " << model;
        }
    }
}

// A model outside the map must answer 0, so 0 means "no default cutoff" and not a frequency. Model
// 103, for example, is absent and must give 0, while its neighbour 104 gives 1650000000 Hz.
TEST(HwCapabilityTest, TxBandPassCutoffByModel) {
    const std::map<uint32_t, uint32_t> cutoffs = {
        {100, 1700000000u}, {101, 1700000000u}, {102, 1700000000u}, {135, 1700000000u},
        {104, 1650000000u}, {105, 1650000000u}, {132, 1650000000u}, {129, 1450000000u},
        {146, 1300000000u}, {147, 1300000000u}, {156, 1300000000u}, {157, 1300000000u},
        {160, 1300000000u}};
    Board board(0);
    for (uint32_t model = 0; model < 200; ++model) {
        board.SetModel(model);
        const auto it = cutoffs.find(model);
        EXPECT_EQ(board.Cap().GetTxBandPassCutoffDefaultFreq(),
                  it == cutoffs.end() ? 0 : it->second)
            << model;
    }
}

// On a model in flag_models the file's number decides; on other models the file must have no
// effect and the answer is the fixed value in elsewhere.
struct FlagCase {
    const char* file;
    Query answer;
    std::set<uint32_t> flag_models;  // where the file decides
    bool elsewhere;                  // the answer on every other model
};

// The two senses: ten MHz, fifty MHz and ALC count as present off their
// models; band-pass filter, oscillator mux and fan monitor as absent.
TEST(HwCapabilityTest, BoardFlagsInBothSenses) {
    const FlagCase flags[] = {
        {"ten_mhz_capable",
         [](const HwCapability& c) { return c.IsTenMhzCapable(); },
         {22, 32, 36, 37, 47, 50},
         true},
        {"fifty_mhz_capable",
         [](const HwCapability& c) { return c.IsFiftyMhzCapable(); },
         {146, 147, 156, 157, 160},
         true},
        {"alc",
         [](const HwCapability& c) { return c.IsAlcSupported(); },
         {100, 101, 102, 134, 135},
         true},
        {"tx_bandpass_filter",
         [](const HwCapability& c) { return c.HasTxBandPassFilter(); },
         {49, 101, 104, 105, 132, 135},
         false},
        {"rx_ifl_osc_mux",
         [](const HwCapability& c) { return c.IsRxIflOscMuxPresent(); },
         {103, 104, 105, 132},
         false},
    };
    // A sample of models shared by the five flags. A model that belongs to the flag under test is
    // skipped below: 146 is skipped for fifty_mhz_capable but checked for alc, where it must
    // answer true whatever the file says.
    const uint32_t others[] = {0, 20, 100, 103, 104, 129, 133, 146, 199};
    for (const FlagCase& flag : flags) {
        for (uint32_t model : flag.flag_models) {
            SCOPED_TRACE(std::string(flag.file) + " on model " + std::to_string(model));
            // Each check builds its own Board because the files are read only at the build. The
            // temporary lives to the end of the full expression, so the answer is taken before its
            // destructor drops the instance.
            EXPECT_FALSE(flag.answer(Board(model).Cap())) << "no file";
            EXPECT_FALSE(flag.answer(Board(model, {{flag.file, "0\n"}}).Cap()));
            EXPECT_TRUE(flag.answer(Board(model, {{flag.file, "1\n"}}).Cap()));
            // A leading space is accepted and a number other than 1 still counts as present. The
            // next line shows the other side: "yes" is not a number, reads as 0 and so means
            // absent.
            EXPECT_TRUE(flag.answer(Board(model, {{flag.file, " 7"}}).Cap()));
            EXPECT_FALSE(flag.answer(Board(model, {{flag.file, "yes"}}).Cap()));
        }
        for (uint32_t model : others) {
            if (flag.flag_models.count(model)) continue;
            SCOPED_TRACE(std::string(flag.file) + " off its models, on " + std::to_string(model));
            // Missing, "0" and "1" must all give the same answer here, which proves that the file
            // is ignored off the flag's models.
            EXPECT_EQ(flag.answer(Board(model).Cap()), flag.elsewhere);
            EXPECT_EQ(flag.answer(Board(model, {{flag.file, "0"}}).Cap()), flag.elsewhere);
            EXPECT_EQ(flag.answer(Board(model, {{flag.file, "1"}}).Cap()), flag.elsewhere);
        }
    }
}

// The answer is a 0 or 1 flag and not the file's number: a file holding 2 comes back as 1. The
// three models show that this file has no model list of its own.
TEST(HwCapabilityTest, RxPowerDetectOnEveryModel) {
    for (uint32_t model : {0u, 104u, 160u}) {
        EXPECT_EQ(Board(model, {{"rx_pwr_detect", "2\n"}}).Cap().GetRxPwrDetectType(), 1);
        EXPECT_EQ(Board(model, {{"rx_pwr_detect", "0\n"}}).Cap().GetRxPwrDetectType(), 0);
    }
}

// Sub-functional id 5 turns the monitor off on models that otherwise have it. Model 104 is enabled
// with no file or with 4, and disabled with 5; model 105 is disabled in all three rounds.
TEST(HwCapabilityTest, FanMonitorFollowsTheSubFunctionalId) {
    const std::set<uint32_t> fan_models = {21, 24, 49, 103, 104, 146, 147, 156, 157, 160};
    for (const char* sub_id : {"", "4", "5"}) {
        SCOPED_TRACE(std::string("sub-functional id ") + sub_id);
        Files files;
        // The empty string stands for "write no file", so that round tests the missing file, which
        // reads as 0, and not an empty one.
        if (*sub_id) files["sub_functional_id"] = sub_id;
        Board board(0, files);
        for (uint32_t model = 0; model < 200; ++model) {
            board.SetModel(model);
            EXPECT_EQ(board.Cap().IsFanMonitorEnabled(),
                      fan_models.count(model) == 1 && std::string(sub_id) != "5")
                << model;
        }
    }
}

// The tables as written for the receiver, index 0 (QPSK 1/4) to 27.
TEST(HwCapabilityTest, OperatingSnrTables) {
    // Values are hundredths of a dB, so -220 is -2.20 dB. The order is by MODCOD index and not by
    // value: index 10 is 692 and index 11 is 630, so the rows must not be sorted or searched as if
    // they rose steadily.
    const std::vector<int32_t> a = {-220, -80,  20,   90,   270,  350,  440,  510, 560,  660,
                                    692,  630,  740,  850,  1000, 1130, 1034, 960, 1080, 1150,
                                    1240, 1360, 1313, 1273, 1364, 1428, 1569, 1605};
    const std::vector<int32_t> b = {-170, -70,  10,   100,  250,  330,  430,  490, 550,  660,
                                    642,  630,  740,  850,  960,  1080, 1098, 980, 1120, 1190,
                                    1280, 1380, 1469, 1273, 1364, 1428, 1569, 1605};
    // This table equals b up to index 16 and first differs at index 17, 940 against 980. A check
    // of the low indexes alone could not tell whether a model had been given the wrong one of the
    // two.
    const std::vector<int32_t> c = {-170, -70,  10,   100,  250,  330,  430,  490, 550,  660,
                                    642,  630,  740,  850,  960,  1080, 1098, 940, 1050, 1130,
                                    1190, 1320, 1469, 1480, 1610, 1720, 1860, 1605};
    // The map points at the vectors above, so models that share a table share one copy, and a
    // model without an entry is expected to give 65535 at each index.
    std::map<uint32_t, const std::vector<int32_t>*> tables;
    for (uint32_t m : {103, 104, 105, 129, 132}) tables[m] = &a;
    for (uint32_t m : {128, 133}) tables[m] = &b;
    for (uint32_t m : {146, 147, 156, 157, 160}) tables[m] = &c;
    Board board(0);
    for (uint32_t model = 0; model < 200; ++model) {
        board.SetModel(model);
        const auto it = tables.find(model);
        for (uint32_t i = 0; i < 28; ++i)
            EXPECT_EQ(board.Cap().GetOprSnr(i), it == tables.end() ? 65535 : (*it->second)[i])
                << "model " << model << " index " << i;
        // Index 28 is the first past the table. The largest unsigned value is tried too because a
        // bound tested as signed would see it as -1 and let it through. Models with a table must
        // refuse both as well.
        EXPECT_EQ(board.Cap().GetOprSnr(28), 65535) << model;
        EXPECT_EQ(board.Cap().GetOprSnr(0xFFFFFFFFu), 65535) << model;
    }
}

struct UpstreamCase {
    uint32_t model;
    const char* mode;  // null: no key
    bool scd;
    bool transec;
};

TEST(HwCapabilityTest, UpstreamRules) {
    // On the transec models 101, 104, 105, 132 and 135, a mode text containing lower-case "scpc"
    // takes transec away, wherever it stands: "morvane_scpc_plus" and "morvane_mcd_scpc_x" do so,
    // while "morvane_scp" and "MORVANE_SCPC" do not. The SCD answer depends on the model too:
    // "morvane_scd_scpc" gives true on 134 and 101 but false on 104 and 100.
    const UpstreamCase cases[] = {
        {134, nullptr, false, false},
        {134, "morvane_scd_scpc", true, false},
        {134, "morvane_scd_tdma", false, false},
        {134, "morvane_scd_tdma_extended", false, false},
        {135, "morvane_tdma", true, true},
        {135, "morvane_scpc", true, false},
        {135, "morvane_scpc_plus", true, false},
        {101, nullptr, false, true},
        {101, "morvane_scd_adaptive_tdma", true, true},
        {101, "morvane_scd_scpc", true, false},
        {101, "morvane_scd_scpc2", true, false},
        {101, "morvane_mcd_scpc", false, false},
        {101, "morvane_scd_adaptive", false, true},
        {101, "", false, true},
        {104, "morvane_scd_scpc", false, false},
        {104, "morvane_tdma", false, true},
        {104, "morvane_scp", false, true},
        {105, "MORVANE_SCPC", false, true},
        {132, "morvane_mcd_scpc_x", false, false},
        {100, "morvane_scd_scpc", false, false},
    };
    for (const UpstreamCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + (c.mode ? c.mode : "(absent)"));
        // The unrelated key keeps the section present, so a null mode tests a missing key within
        // it and not missing options. An empty mode text is still set as a key, which makes it a
        // separate case.
        Options options = Parse("[OPTIONS_FILE]\n\tmobile_remote_type = 0\n");
        if (c.mode) options.SetValue("OPTIONS_FILE", "upstream_product_mode", c.mode);
        Board board(c.model, {}, &options);
        EXPECT_EQ(board.Cap().IsScdUpstream(), c.scd);
        EXPECT_EQ(board.Cap().IsTransecCapable(), c.transec);
    }
}

struct PrefixCase {
    uint32_t model;
    const char* fpga1;  // null: no file
    const char* upstream;
    int32_t type;
    const char* prefix;
};

TEST(HwCapabilityTest, FpgaTypeAndPrefixByTheOptionRule) {
    // The type is found by looking for GX75 or GX110 within the text, and GX75 wins when both
    // occur; "EP4CGX150" holds neither and gives -1. Two similar texts must stay apart: "Not
    // Applicable" with a space is GX75 in SCPC mode, while "Not_Applicable" with an underscore
    // goes with type -1. The row with no upstream mode expects the same prefix as TDMA.
    const PrefixCase cases[] = {
        {156, "EP4CGX110\n", "morvane_tdma", 1, "Fpga_Zr7_Main_4C110_05"},
        {156, "EP4CGX110\n", "morvane_scpc", 1, "Fpga_Zr7_Main_4C110_01"},
        {160, "EP4CGX110", nullptr, 1, "Fpga_Zr7_Main_4C110_05"},
        {146, "EP4CGX75 rev B", "morvane_tdma", 0, "Fpga_Zr7_Main_4C75_94"},
        {146, "EP4CGX75", "morvane_scpc", 0, "Not Applicable"},
        {146, "GX75 and GX110", "morvane_scpc", 0, "Not Applicable"},
        {160, "EP4CGX150", "morvane_tdma", -1, "Not_Applicable"},
        {160, nullptr, "morvane_scpc", -1, "Not_Applicable"},
        // Only an exact "morvane_scpc" is the SCPC mode of the board controller.
        {156, "GX110", "morvane_scpc_x", 1, "Fpga_Zr7_Main_4C110_05"},
        {147, "EP4CGX110", "morvane_tdma", -1, "Not_Applicable"},
        {157, "EP4CGX75", "morvane_scpc", -1, "Not_Applicable"},
        {104, "EP4CGX75", "morvane_tdma", -1, "Not_Applicable"},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + (c.fpga1 ? c.fpga1 : "(none)") + " " +
                     (c.upstream ? c.upstream : "(absent)"));
        Options options;
        if (c.upstream) options.SetValue("OPTIONS_FILE", "upstream_product_mode", c.upstream);
        Files files;
        if (c.fpga1) files["fpga1_type"] = c.fpga1;
        Board board(c.model, files, &options);
        EXPECT_EQ(board.Cap().GetFPGA1Type(), c.type);
        EXPECT_STREQ(board.Cap().GetFPGAPrefixString(), c.prefix);
    }
}

TEST(HwCapabilityTest, PrefixTakesTheBoardControllersModeWhenOneExists) {
    // The board controller was built from SCPC options; the capability object
    // holds options that say TDMA. The controller's mode wins.
    Options board_options = Parse("[OPTIONS_FILE]\n\tupstream_product_mode = morvane_scpc\n");
    Options working = Parse("[OPTIONS_FILE]\n\tupstream_product_mode = morvane_tdma\n");
    Board board(156, {{"fpga1_type", "EP4CGX110\n"}}, &working);
    EXPECT_STREQ(board.Cap().GetFPGAPrefixString(), "Fpga_Zr7_Main_4C110_05");
    // The instance is not rebuilt after this, yet its prefix changes from _05 to _01 and back once
    // the controller is released. The mode is therefore looked up at each query and must not be
    // kept from the build.
    MdmCtrl* modem = CreateVornaMdmCtrl(&board_options);
    ASSERT_NE(modem, nullptr);
    EXPECT_STREQ(board.Cap().GetFPGAPrefixString(), "Fpga_Zr7_Main_4C110_01");
    // The release is also needed for the tests that follow: while a controller exists, its mode
    // overrides their options.
    modem->Release();
    EXPECT_STREQ(board.Cap().GetFPGAPrefixString(), "Fpga_Zr7_Main_4C110_05");
}

TEST(HwCapabilityTest, OptionAnswersFollowTheOptions) {
    Options options = Parse(
        "[MODEM_PARAMETERS]\n\tis_demod2_active = 1\n[OPTIONS_FILE]\n\tmobile_remote_type = 3\n");
    // The option counts only on models that allow a second demodulator. The same options with the
    // value 1 give true on these three and false on 147, 157 and 104.
    for (uint32_t model : {146u, 156u, 160u}) {
        Board board(model, {}, &options);
        EXPECT_TRUE(board.Cap().IsDemod2Active()) << model;
    }
    for (uint32_t model : {147u, 157u, 104u}) {
        Board board(model, {}, &options);
        EXPECT_FALSE(board.Cap().IsDemod2Active()) << model;
    }
    Board board(156, {}, &options);
    EXPECT_EQ(board.Cap().GetMobileRemoteType(), 3);
    // Read at each call: a reload is seen.
    options.SetValue("MODEM_PARAMETERS", "is_demod2_active", "0");
    // A value that is not a number reads as 0, so the earlier 3 is not kept as a fallback.
    options.SetValue("OPTIONS_FILE", "mobile_remote_type", "x");
    EXPECT_FALSE(board.Cap().IsDemod2Active());
    EXPECT_EQ(board.Cap().GetMobileRemoteType(), 0);
    // Clear empties the same object that the instance points to, so this tests missing keys behind
    // a valid pointer; the null pointer is tested separately below.
    options.Clear();
    EXPECT_FALSE(board.Cap().IsDemod2Active());
    EXPECT_EQ(board.Cap().GetMobileRemoteType(), 0);

    // Building this Board replaces the instance while the first Board is still alive, so the
    // options recorded before are gone and the answers must come from the null case.
    Board without_options(156);
    EXPECT_FALSE(without_options.Cap().IsDemod2Active());
    EXPECT_EQ(without_options.Cap().GetMobileRemoteType(), 0);
    EXPECT_FALSE(without_options.Cap().IsScdUpstream());
}

TEST(HwCapabilityTest, FirstOptionsPassedAreKept) {
    Options first = Parse("[OPTIONS_FILE]\n\tmobile_remote_type = 1\n");
    Options second = Parse("[OPTIONS_FILE]\n\tmobile_remote_type = 2\n");
    // Building with null leaves the place for options open. The next call with a pointer fills it,
    // and the one after that, with different options, must change nothing: the answer stays 1 and
    // not 2.
    Board board(104);  // built with null
    EXPECT_EQ(board.Cap().GetOptions(), nullptr);
    EXPECT_EQ(HwCapability::Instance(&first).GetMobileRemoteType(), 1);
    EXPECT_EQ(HwCapability::Instance(&second).GetMobileRemoteType(), 1);
    EXPECT_EQ(HwCapability::Instance(nullptr).GetOptions(), &first);
}

TEST(HwCapabilityTest, BoardFilesAreReadOnceAndEachOnItsOwn) {
    // alc missing does not stop the files after it.
    Board board(156, {{"fifty_mhz_capable", "0"},
                      {"sub_functional_id", "5"},
                      {"single_port_expansion", "1"},
                      {"fpga1_type", std::string(120, 'x') + "GX75"}});
    // Model 156 would answer true to the fan query and has the fifty MHz flag decided by its file,
    // so these false answers prove that both files were read although others are missing.
    EXPECT_FALSE(board.Cap().IsFiftyMhzCapable());
    EXPECT_FALSE(board.Cap().IsFanMonitorEnabled());
    EXPECT_EQ(board.Cap().GetSinglePortExpansion(), 1u);
    // The text is cut at 99 characters, so "GX75" past them is not seen.
    EXPECT_EQ(board.Cap().GetFPGA1Type(), -1);

    // A fresh build would now read 1 and GX75, giving true and type 0 on model 156. The unchanged
    // answers show that the files were not read again.
    Put(board.Dir() + "/proc/board_info/fifty_mhz_capable", "1");
    Put(board.Dir() + "/proc/board_info/fpga1_type", "GX75");
    EXPECT_FALSE(HwCapability::Instance().IsFiftyMhzCapable());
    EXPECT_EQ(HwCapability::Instance().GetFPGA1Type(), -1);
}

TEST(HwCapabilityTest, BoardQueriesAnswerFromTheRecordAndTheQueries) {
    Options options = Parse(
        "[MODEM_PARAMETERS]\n\tis_demod2_active = 1\n[OPTIONS_FILE]\n\tmobile_remote_type = 4\n");
    Board board(146,
                {{"serial_number", "31337\n"},
                 {"sub_functional_id", "2\n"},
                 {"tx_analog_section_type", "4\n"},
                 {"fpga1_type", "GX75\n"},
                 {"rx_pwr_detect", "1\n"},
                 {"fifty_mhz_capable", "1\n"}},
                &options);
    // The installed queries are global to the process, so the earlier ones are kept here and put
    // back at the end, or later tests would find the stack's queries in place.
    BoardQueries* before = GetBoardQueries();
    InstallBoardQueries();
    BoardQueries* queries = GetBoardQueries();
    ASSERT_EQ(queries, &StackBoardQueries());
    EXPECT_EQ(queries->GetBoardFamily(), 6);
    EXPECT_EQ(queries->GetModelNumber(), 146);
    EXPECT_FALSE(queries->IsKestromModel());
    EXPECT_EQ(queries->GetSerialNumber(), 31337u);
    // The line end from the file is part of the answer; a caller that prints or compares the text
    // has to allow for it.
    EXPECT_STREQ(queries->GetAssemblyPartNumber(), "ASSY\n");
    EXPECT_EQ(queries->GetSubFunctionalId(), 2);
    EXPECT_TRUE(queries->IsDemod2Active());
    EXPECT_EQ(queries->GetTxBandPassCutoffDefaultFreq(), 1300000000u);
    EXPECT_FALSE(queries->HasTxBandPassFilter());
    // Signed answers travel as their 32-bit patterns.
    EXPECT_EQ(static_cast<int32_t>(queries->GetOperatingSnr(0)), -170);
    EXPECT_EQ(queries->GetOperatingSnr(28), 65535u);
    EXPECT_TRUE(queries->GetRxPwrDetectType());
    EXPECT_TRUE(queries->IsFanMonitorEnabled());
    EXPECT_TRUE(queries->IsTxKeyLineCapable());
    EXPECT_STREQ(queries->GetFpgaPrefix(), "Fpga_Zr7_Main_4C75_94");
    EXPECT_EQ(queries->GetFpga1Type(), 0u);
    EXPECT_TRUE(queries->IsTxIflDcSupported());
    // No ten_mhz_capable file was written: 146 is not among the models where that file decides, so
    // the answer is true. The oscillator mux below is the opposite case and is absent by default.
    EXPECT_TRUE(queries->IsTenMhzCapable());
    EXPECT_FALSE(queries->IsRxIflOscMuxPresent());
    EXPECT_TRUE(queries->IsFiftyMhzCapable());
    EXPECT_TRUE(queries->Is27MhzCapable());
    EXPECT_EQ(queries->GetMobileRemoteType(), 4u);

    // The queries object obtained earlier is used again on purpose: it must answer for the new
    // board and keep nothing from the old one. Type -1 arrives as 0xFFFFFFFF.
    Board other(147, {{"fpga1_type", "GX75\n"}});
    EXPECT_EQ(queries->GetFpga1Type(), 0xFFFFFFFFu);
    EXPECT_STREQ(queries->GetFpgaPrefix(), "Not_Applicable");
    SetBoardQueries(before);
}

}  // namespace
}  // namespace Morvane
