/*
 * Runs the transmit commands as typed lines on a test board and checks four things: the printed
 * text, the controller's getters, the events seen by other devices and the register writes
 * recorded by the port. Each test continues from the state its earlier steps left, so the order of
 * lines within a list matters. Several commands work only in the console test mode, which the
 * tests switch through the same event the controller receives. Two tests build the board again,
 * one to bring in the real power device and one to start with other options.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dbenums/db_enum.h"
#include "foundation/testing/test_support.h"
#include "rx/phy/phy_tables.h"
#include "tx/power/tx_power_ctrl.h"
#include "tx/scpc/scpc_tx_ctrl.h"
#include "tx/scpc/scpc_tx_test_fixture.h"

namespace Morvane {
namespace {

using Lines = std::vector<std::string>;
namespace Args = EventArgs;

// Expected from commands that need the console test mode while it is off; the tests pair it with
// checks that nothing changed.
constexpr const char* kRefusal = "Please run tx cli enable prior to using this command\n";
constexpr const char* kChannelUsage =
    "\nUsage: tx channel-config\n\t\t\t\t\t-id <channel id (0|1)>\n\t\t\t\t\t-freq <carrier "
    "frequency (MHz)>\n\t\t\t\t\t-mod <0 - BPSK, 1 - QPSK, 2 - 8PSK>\n\t\t\t\t\t-fec <FEC "
    "enum>\n\t\t\t\t\t-symrate <symbol rate (syms/s)>\n\t\t\t\t\t-block <number of blocks per "
    "frame>\n\t\t\t\t\t-spread <spreading factor 1|2|4|8>\n\t\t\t\t\t| --fec-help\n\n";
// With no carrier configured, "inroute_list" prints this header alone; a configured carrier adds
// one row below it.
constexpr const char* kInrouteHeader =
    "\r\n"
    "Inroute ID   Modulation   Symbolrate   Fecrate   SpreadFactor   Blocksize   Frequency\r\n"
    "----------   ----------   ----------   -------   ------------   ---------    ---------\r\n";

// Starts each test with a running board, the hold after start already over and the console test
// mode not yet switched on by the test.
class ScpcCommandsTest : public Testing::ScpcBoardTest {
  protected:
    void SetUp() override {
        ScpcBoardTest::SetUp();
        StartBoard();
        EndHold();
        // Start-up itself sends events and writes registers; both records are emptied here so that
        // later searches find only what the commands caused.
        TakeSeen();
        m_port.Take();
    }
    // Switches the test mode by event and not by the "tx cli" command, so that a fault in that
    // command can't disturb the other tests.
    void Cli(bool on) {
        Args::Byte flag{static_cast<uint8_t>(on ? 1 : 0)};
        Send(E_Event_SetTxCLIEna, &flag);
    }
    struct Step {
        const char* line;
        std::string out;
    };
    // Uses EXPECT, so a wrong answer is reported with its line and the remaining steps still run,
    // each on the state left by the one before.
    void RunSteps(const std::vector<Step>& steps) {
        for (const Step& step : steps) EXPECT_EQ(Run(step.line), step.out) << step.line;
    }
};

// Visitor for ForEach. The argument must point to a map of exactly this type, because the cast
// from void* is unchecked; the tuple order is access mask, help text, debug flag and has to match
// the expected table.
void Collect(const std::string& path, const Console::Command& command, void* arg) {
    auto* found = static_cast<std::map<std::string, std::tuple<uint32_t, std::string, bool>>*>(arg);
    (*found)[path] = {command.m_access, command.m_help, command.m_debug_only};
}

TEST_F(ScpcCommandsTest, RegisteredWithTheirMasksHelpTextsAndDebugFlags) {
    std::map<std::string, std::tuple<uint32_t, std::string, bool>> found;
    Console::GlobalCommandTree().ForEach(&Collect, &found);
    const std::map<std::string, std::tuple<uint32_t, std::string, bool>> expected = {
        {"tx/freq", {0xEFFFFFFE, "Tx Frequency", false}},
        {"tx/symrate", {4, "Tx Symbolrate", false}},
        {"tx/pn", {4, "Tx PN", false}},
        {"tx/cw", {4, "Tx CW", false}},
        {"tx/enable", {4, "Tx Enable", false}},
        {"tx/iqoffset", {4, "Tx IQ Offset", true}},
        {"tx/power", {0xEFFFFFFE, "Tx Power", false}},
        {"tx/stats", {0xEFFFFFFE, "Tx Stats", false}},
        {"tx/tpcblocks", {0xEFFFFFFE, "Tx Num of Tpc Blocks Per Frame", false}},
        {"inroute_list", {0xEFFFFFFE, "Inroute List", false}},
        {"tx/channel-config", {4, "Tx Carrier Info", false}},
        {"tx/band", {4, "Tx Band Select", false}},
        {"tx/alcdac", {4, "Tx ALCD\tAC", true}},
        {"tx/atten", {4, "Tx Atten\t", true}},
        {"tx/powermode", {0xEFFFFFFE, "Tx Power Mode", false}},  // "tx/powermode\t" trimmed
        {"tx/ssb", {0xEFFFFFFE, "Tx ssb Pattern", false}},
        {"tx/cli", {4, "Tx CLI Enable", false}},
    };
    // Looks up the expected paths only, so further commands in the tree don't fail the test. The
    // ASSERT comes first because operator[] on a missing path would insert an empty entry and hide
    // the real cause.
    for (const auto& [path, entry] : expected) {
        ASSERT_TRUE(found.count(path)) << path;
        EXPECT_EQ(found[path], entry) << path;
    }
}

// Maps each command path to the object registered as its context, which tells who would handle the
// command. The lambda captures nothing, as it must to convert to a plain function pointer, and so
// receives the map through the void* argument.
std::map<std::string, const void*> CommandContexts() {
    std::map<std::string, const void*> contexts;
    Console::GlobalCommandTree().ForEach(
        [](const std::string& path, const Console::Command& command, void* arg) {
            (*static_cast<std::map<std::string, const void*>*>(arg))[path] = command.m_context;
        },
        &contexts);
    return contexts;
}

TEST_F(ScpcCommandsTest, YltraAttenAndAlcdacReplaceThePowerDevicesOnes) {
    // Drops the board that the fixture has already started and calls the base SetUp directly,
    // since the fixture's own would start another board before the power device creator is set.
    TearDown();
    ScpcBoardTest::SetUp();
    BoardCtrl::SetDeviceCreator(DEV_TX_POWER, &CreateTxPowerDevice);
    MakeBoard();
    m_board->ReloadDevices();
    // The power device registers alone first, which proves that it does own "tx/atten"; without
    // this step the later check could pass with nothing replaced.
    m_board->GetDevice(DEV_TX_POWER)->RegisterCommands();
    auto before = CommandContexts();
    ASSERT_NE(before["tx/atten"], nullptr);
    EXPECT_NE(before["tx/atten"], Ctrl());
    // The board registers in id order: the transmit device (31) after the power device (24).
    m_board->RegisterCommands();
    auto after = CommandContexts();
    EXPECT_EQ(after["tx/atten"], Ctrl());
    EXPECT_EQ(after["tx/alcdac"], Ctrl());
}

// Runs the same commands with the mode off and then on. 4294.967296 MHz is 4294967296 Hz, one more
// than 32 bits hold, so it gets the usage text. A power of 20 is limited to 5, and input that is
// no single number leaves the level at 5.
TEST_F(ScpcCommandsTest, FrequencySymbolRateAndPower) {
    RunSteps({
        {"tx freq", "Tx Frequency =  950.0000 MHz\n"},
        {"tx freq help", "Usage: tx freq <freq(MHz)>\n"},
        {"tx freq 1450.5", kRefusal},
        {"tx power", "power = -35.000000 dbm\n"},
        {"tx power 1e3", "Invalid character in input: 1e3\n"},
        {"tx power -12.34", kRefusal},
        {"tx symrate", "Tx Symrate = 630348 sym/s\n"},
        {"tx symrate help", "Usage: tx symrate <symrate>\n"},
        {"tx symrate fast", "Usage: tx symrate <symrate>\n"},
        {"tx symrate 0", "Usage: tx symrate <symrate>\n"},
        {"tx symrate 500000", "Tx SymbolRate = 500000 sym/s\n"},
        {"tx stats", "Tx Packets          =   0\n"},
    });
    // The refused "tx freq 1450.5" left the frequency alone, while the symbol rate needs no test
    // mode and did change; with a spreading factor of 1 the chip rate equals it.
    EXPECT_EQ(Ctrl()->GetTxFrequency(), 950000000u);
    EXPECT_EQ(Ctrl()->GetChipRate(), 500000u);
    Cli(true);
    RunSteps({
        {"tx freq 1450.5", "Tx Frequency = 1450.5000 MHz\n"},
        {"tx freq 4294.967296", "Usage: tx freq <freq(MHz)>\n"},
        {"tx freq -1", "Usage: tx freq <freq(MHz)>\n"},
        {"tx freq x", "Usage: tx freq <freq(MHz)>\n"},
        {"tx power -12.34", "power = -12.300000 dbm\n"},
        {"tx power 20", "power = 5.000000 dbm\n"},
        {"tx power .", "power = 5.000000 dbm\n"},
        {"tx power 1 2", "power = 5.000000 dbm\n"},
    });
    EXPECT_EQ(Ctrl()->GetTxFrequency(), 1450500000u);
    EXPECT_DOUBLE_EQ(Ctrl()->GetTxPower(), 5.0);
}

// Only one test pattern may run at a time: starting another names the running one, while starting
// the same one again restarts it.
TEST_F(ScpcCommandsTest, TestPatternsBehindTheModeAndTheGate) {
    RunSteps({
        {"tx pn on", kRefusal},
        {"tx cw on", kRefusal},
        {"tx ssb high", kRefusal},
        {"tx ssb", "Usage: tx ssb high/low/off\n"},
    });
    EXPECT_EQ(Ctrl()->GetTestMode(), ScpcTxCtrl::kTestNone);
    // A refused command must return before it reaches the 500 ms wait of a pattern start.
    EXPECT_TRUE(Testing::ScpcWaitsTaken().empty());
    Cli(true);
    RunSteps({
        {"tx pn", "Usage: tx pn on/off\n"},
        {"tx pn on", ""},
        {"tx cw on", "PN is currently running\r\n"},
        {"tx ssb low", "PN is currently running\r\n"},
        {"tx pn on", ""},  // restarts
        {"tx pn off", ""},
        {"tx cw", "cw = Off\n\r"},
        {"tx cw on", ""},
        {"tx cw", "cw = On\n\r"},
        {"tx pn on", "CW is currently running\r\n"},
        {"tx cw help", "Usage: tx cw [help]\n       tx cw [on|off]\n\r"},
        {"tx cw off", ""},
        {"tx ssb high", ""},
        {"tx ssb low", "SSB Hi is currently running\r\n"},
        {"tx cw on", "SSB Hi is currently running\r\n"},
        {"tx ssb off", ""},
        {"tx ssb low", ""},
        {"tx pn on", "SSB Low is currently running\r\n"},
        {"tx ssb middle", "Usage: tx ssb high/low/off\n"},
    });
    EXPECT_EQ(Ctrl()->GetTestMode(), ScpcTxCtrl::kTestSsbLow);
    // Five starts succeeded: "pn on" twice, "cw on", "ssb high" and "ssb low". Each waited 500 ms
    // once; the refused starts and the "off" commands added no wait.
    EXPECT_EQ(Testing::ScpcWaitsTaken(), (std::vector<uint32_t>(5, 500)));
    // "tx cli disable" ends every test, and the carrier keeps its modulation.
    Run("tx cli disable");
    EXPECT_EQ(Ctrl()->GetTestMode(), ScpcTxCtrl::kTestNone);
    EXPECT_EQ(Ctrl()->GetModulation(), 1u);
}

// "tx enable on" is a request that takes effect later: the command status reads 1 at once, but the
// printed state stays off until five ticks have passed.
TEST_F(ScpcCommandsTest, EnableAndIqOffset) {
    RunSteps({
        {"tx enable", "tx enable off\n"},
        {"tx enable help", "Usage: tx enable on/off\n"},
        {"tx enable on now", "Usage: tx enable on/off\n"},
        {"tx enable on", ""},
        {"tx enable maybe", "tx enable off\n"},  // on 5 steps later
        {"tx iqoffset", kRefusal},
    });
    // Entries read as event code, receiving device and argument, here event 114 to device 1 with
    // 7.
    Lines seen = TakeSeen();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "114 to 1: 7"), seen.end());
    Args::Byte status;
    Send(E_Event_GetTxEnCmdStatus, &status);
    EXPECT_EQ(status.m_value, 1);
    // Five steps of 100 ms make the 500 ms after which the printed state turns to on.
    for (int step = 0; step < 5; ++step) Ctrl()->OnTick(m_now += 100);
    RunSteps(
        {{"tx enable", "tx enable on\n"}, {"tx enable off", ""}, {"tx enable", "tx enable off\n"}});
    seen = TakeSeen();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "110 to 1: 7"), seen.end());
    // The offset accepts both bases: 0X1f is read as hexadecimal and printed as 0x001F, while 52
    // is decimal and printed as 0x0034, since 3 * 16 + 4 = 52.
    Cli(true);
    RunSteps({
        {"tx iqoffset", "Tx IQ Offset 0x7834\n"},
        {"tx iqoffset help", "Usage: tx iqoffset <value>\n"},
        {"tx iqoffset 1 2", "Usage: tx iqoffset <value>\n"},
        {"tx iqoffset 0X1f", "Tx IQOffset 0x001F\n"},
        {"tx iqoffset 52", "Tx IQOffset 0x0034\n"},
    });
}

// The accepted range ends at 4095, so 4096 gets the usage text, and 0 only shows the present
// value.
TEST_F(ScpcCommandsTest, TpcBlocksAndInrouteList) {
    RunSteps({
        {"tx tpcblocks", "Tx Tpc Blocks = 12 per frame\n"},
        {"tx tpcblocks help", "Usage: tx tpcblocks <num of tpc blocks per frame>\n"},
        {"tx tpcblocks 0", "Tx Tpc Blocks = 12 per frame\n"},
        {"tx tpcblocks 2a",
         "Invalid character in input: 2a\nUsage: tx tpcblocks <num of tpc blocks per frame>\n"},
        {"tx tpcblocks 4096", "Usage: tx tpcblocks <num of tpc blocks per frame>\n"},
        {"tx tpcblocks 20", "Tx Tpc Blocks = 20 per frame\n"},
        {"inroute_list", kInrouteHeader},
    });
    EXPECT_TRUE(m_port.Take().empty());  // nothing reprogrammed
}

// A line that is incomplete or leaves a needed value at its default must change nothing; only the
// last, complete line configures the carrier.
TEST_F(ScpcCommandsTest, ChannelConfigUsageHelpAndAValidConfiguration) {
    RunSteps({{"tx channel-config --fec-help", kRefusal}});
    Cli(true);
    std::string fec_help;
    for (int fec = 23; fec <= 46; ++fec)
        fec_help += Testing::ScpcLine("\t%s [%d]\n", DbEnum<EFecType>::NameOf(fec), fec);
    RunSteps({
        {"tx channel-config --fec-help", fec_help},
        {"tx channel-config", kChannelUsage},
        {"tx channel-config -id 1 -freq 1450 -mod 1 -fec 15 -symrate 500000 -block 10 -spread",
         kChannelUsage},
        // Thirteen words, the symbol rate left at its default of 0.
        {"tx channel-config -id 1 -freq 1450 -mod 1 -fec 15 -block 10 -spread 1", kChannelUsage},
        // Fifteen words, the blocks left at -1.
        {"tx channel-config -id 1 -freq 1450 -mod 1 -fec 15 -symrate 500000 -spread 1 -x 0",
         kChannelUsage},
    });
    // After the rejected lines the channel is still not valid and event 303 has not gone out, so
    // no half-read configuration was passed on.
    EXPECT_FALSE(Ctrl()->IsChannelValid());
    Lines seen = TakeSeen();
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "303 to 1: -"), seen.end());

    m_port.Take();
    EXPECT_EQ(Run("tx channel-config -id 1 -freq 1450.25 -mod 1 -fec 15 -symrate 500000 -block 10 "
                  "-spread 1"),
              "");
    EXPECT_TRUE(Ctrl()->IsChannelValid());
    EXPECT_EQ(Ctrl()->GetTxFrequency(), 1450250000u);
    EXPECT_EQ(Ctrl()->GetSymbolRate(), 500000u);
    EXPECT_EQ(Ctrl()->GetBlocksPerFrame(), 10u);
    seen = TakeSeen();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "303 to 1: -"), seen.end());
    // Forcing the transmitter on has to be the very last write, after the carrier is programmed.
    // The block register holds 4086 for ten blocks, which is 4096 - 10.
    Testing::FieldWrite force = P("mod-control/force-txen", 1);
    Testing::FieldWrite blocks = P("tpc-blocks", 4086);
    std::vector<Testing::FieldWrite> writes = m_port.Take();
    EXPECT_EQ(writes.back(), force);
    EXPECT_NE(std::find(writes.begin(), writes.end(), blocks), writes.end());
    // The row repeats the values just configured, with the frequency given back in MHz and the
    // block size looked up from FEC type 15.
    std::string row = Testing::ScpcLine(
        "%7d   %8d      %8d sym/s   %4d    %7d    %8d       %11.6f\r\n", 1, 1, 500000, 15, 1,
        static_cast<int>(FecTypeParams(15).m_block_bytes), 1450.25);
    EXPECT_EQ(Run("inroute_list"), std::string(kInrouteHeader) + row);
}

// Band, ALC DAC and power mode work without the test mode; the attenuator does not.
TEST_F(ScpcCommandsTest, YltraBandAlcdacAttenAndPowerMode) {
    RunSteps({
        {"tx band", "tx band 0\n"},
        {"tx band 2", "Usage: tx band 0|1\n"},
        {"tx band help", "Usage: tx band 0|1\n"},
        {"tx band 0", ""},
        {"tx band 1", ""},
        {"tx band", "tx band 1\n"},
        {"tx alcdac", "Tx alcdac 555\n"},
        {"tx alcdac help", "Usage: tx alcdac <value>\n"},
        {"tx alcdac 1 2", "Usage: tx alcdac <value>\n"},
        {"tx alcdac 100", "Tx alcdac 100\n"},
        {"tx atten", kRefusal},
        {"tx powermode", "Tx Power Mode = slow\n"},
        {"tx powermode 1", "Tx Power Mode = fast\n"},
        {"tx powermode 2", "Usage: tx power mode 0|1\n"},
        {"tx powermode x", "Invalid character in input: x\n"},
        {"tx powermode 0", "Tx Power Mode = slow\n"},
    });
    // The band went to device 23, and the DAC value 100 to the power device, 24.
    Lines seen = TakeSeen();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "117 to 23: 1"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "318 to 24: 100"), seen.end());
    Cli(true);
    // Makes the attenuation register read 17, so the printed 17 shows that the command reads the
    // hardware and not a stored value.
    m_port.Script(std::string(kS) + "ucp-atten-ctrl/curr-atten-amt", {17});
    RunSteps({
        {"tx atten", "Tx Atten 17 \n"},
        {"tx atten help", "Usage: tx atten <value>\n"},
        {"tx atten 1 2", "Usage: tx atten <value>\n"},
        {"tx atten 5", "Tx Atten 5\n"},
    });
    seen = TakeSeen();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "319 to 24: 5"), seen.end());
}

TEST_F(ScpcCommandsTest, ForcedWideBandFallsBackWithoutTheFilterAboveTheLowBand) {
    TearDown();
    ScpcBoardTest::SetUp();
    Testing::ScpcPeerAnswers().m_wideband_filter = 0;
    // Set before StartBoard so that the new start reads them: the carrier at 1450 MHz lies above
    // the 1400 MHz limit, which together with the missing filter rules out the wide band.
    m_options.SetValue("MODEM_PARAMETERS", "tx_freq", "1450000000");
    m_options.SetValue("MODEM_PARAMETERS", "max_low_band_pass_freq", "1400000000");
    StartBoard();
    EndHold();
    // Capturing starts after the board is up, so the single message counted below belongs to the
    // command.
    Testing::TraceCapture capture;
    EXPECT_EQ(Run("tx band 1"), "");
    EXPECT_EQ(Run("tx band"), "tx band 0\n");
    EXPECT_EQ(
        Testing::CountOf(capture.tagged(), "[0]Wideband Transmit not supported on this board!!!\n"),
        1u);
}

}  // namespace
}  // namespace Morvane
