/*
 * Checks the power device on a simulated board, where peer devices stand in for its neighbours and
 * a recording port for the register fields. Start brings up a board of one family; a test then
 * sends events or types console lines, and compares the field writes in the port with the peer
 * events and waits in g_seen. Both logs are emptied between steps, so each comparison covers one
 * action. The last test does without the board and looks at the files under a temporary root.
 */
#include "tx/power/tx_power_ctrl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/b_calibration.h"
#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/carrier/tx_chain_install.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordedWaits;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;
namespace Args = Morvane::EventArgs;

// Full names of fields in the three directories the configs use: Yltra's, the SCPC one and
// Kelvra's.
std::string Pci(const char* name) { return std::string("/proc/fpga/pcibrd/") + name; }
std::string Scpc(const char* name) { return std::string("/proc/fpga/scpc/tx/") + name; }
std::string Brd(const char* name) { return std::string("/proc/fpga/pci/brd-ctrl/") + name; }

// What the peers saw, in order: each event to another device as one line,
// its record written out field by field; a wait as "wait <ms>".
std::vector<std::string> g_seen;
// Tells Peer::Compute which request type to expect. Start sets it to the board's family, and a
// test may change it afterwards.
uint32_t g_family = 1;
// The peers' answer to the CLI question; 0 makes the commands that ask refuse.
uint32_t g_cli = 1;

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so text beyond 255 characters is cut; the lines built here are far
// shorter.
std::string Line(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Every other device of the board: the facade answers the attenuation
// requests as a calibration would, with marked values; the Vorna devices
// keep and answer their attenuators.
class Peer : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    // Set events are kept and logged, while get events and the CLI question are answered without a
    // log line. That is why reading steps in the transcripts expect an empty seen list.
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event == E_Event_ComputeAtten) return Compute(argument);
        if (event == E_Event_GetTxCLIEna) {
            static_cast<Args::Word*>(argument)->m_value = g_cli;
            return true;
        }
        auto& kept = Kept();
        switch (event) {
            case E_Event_ADRF_ProgramAttenuator:
                // The record carries a signed short; going through uint16_t keeps a value above
                // 32767 from being widened into a huge number.
                kept[1] = static_cast<uint16_t>(static_cast<Args::PaddedShort*>(argument)->m_value);
                // Each line names the receiving peer's id, so a setting sent to the wrong device
                // fails the comparison.
                g_seen.push_back(Line("370 to %u: %u", m_id, kept[1]));
                return true;
            case E_Event_SetSecondaryAttenuator:
                kept[2] = static_cast<Args::Word*>(argument)->m_value;
                g_seen.push_back(Line("372 to %u: %u", m_id, kept[2]));
                return true;
            case E_Event_SetTxHalfdbAtten:
                kept[3] = static_cast<Args::Byte*>(argument)->m_value;
                g_seen.push_back(Line("433 to %u: %u", m_id, kept[3]));
                return true;
            // Answered as a whole word although the value was set through a short, matching what
            // GetAtten passes in.
            case E_Event_ADRF_GetAttenuator:
                static_cast<Args::Word*>(argument)->m_value = kept[1];
                return true;
            case E_Event_GetSecondaryAttenuator:
                static_cast<Args::Word*>(argument)->m_value = kept[2];
                return true;
            case E_Event_GetTxHalfdbAtten:
                static_cast<Args::Byte*>(argument)->m_value = static_cast<uint8_t>(kept[3]);
                return true;
            default:
                return false;
        }
    }
    // One map for all peers, keyed by attenuator index 1 to 3. It outlives any board, so SetUp has
    // to clear it; an index never set reads as 0.
    static std::map<uint32_t, uint32_t>& Kept() {
        static std::map<uint32_t, uint32_t> kept;
        return kept;
    }

  private:
    // Only the facade's peer answers. The argument has no type of its own, so g_family picks the
    // cast and must fit the record really sent. Each branch logs the request before changing it,
    // so the line shows what the device asked and not the answer.
    bool Compute(void* argument) {
        if (m_id != DEV_COMMON_EXT) return false;
        if (g_family == 4) {
            auto* r = static_cast<Args::KelvraAttenRequest*>(argument);
            g_seen.push_back(Line("188 kelvra: %.2f %u %u %u %u", r->m_power_dbm, r->m_frequency_hz,
                                  r->m_power_mode, r->m_atten_a, r->m_atten_b));
            r->m_atten_a = 11;
            r->m_atten_b = 22;
        } else if (g_family == 6) {
            auto* r = static_cast<Args::VornaAttenRequest*>(argument);
            g_seen.push_back(Line("188 vorna: %.1f %.2f %u %u %d %u", r->m_frequency_hz,
                                  r->m_power_dbm, r->m_atten1, r->m_atten2, r->m_half_db,
                                  r->m_power_mode));
            r->m_atten1 = 31;
            r->m_atten2 = 32;
            r->m_half_db = true;
        } else {
            auto* r = static_cast<Args::PowerRecord*>(argument);
            g_seen.push_back(Line("188 power: %.2f %u %u %d %u %u %u", r->m_power_dbm,
                                  r->m_frequency_hz, r->m_power_mode, r->m_wideband, r->m_result1,
                                  r->m_result2, r->m_modulation));
            // Distinct values, so that swapped results show up: 0x2ABCD must end in the ALC DAC or
            // SCPC attenuator a, 17 in the attenuation or attenuator b.
            r->m_result1 = 0x2ABCD;
            r->m_result2 = 17;
            // The SCPC path reads this field back as the half-dB setting, hence the 1 expected in
            // var-atten/backoff-halfdb.
            r->m_power_mode = 1;
        }
        return true;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Peer(owner, id, family);
}

class TxPower : public ::testing::Test {
  protected:
    // Must finish before a test calls Start, since the board builds its devices from the creators
    // installed here.
    void SetUp() override {
        g_seen.clear();
        g_cli = 1;
        Peer::Kept().clear();
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        Morvane::SetBoardQueries(&m_queries);
        // The order matters: first a peer in every slot, then the real transmit chain over some of
        // them, then peers again for the three devices whose traffic is to be observed.
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakePeer);
        Morvane::InstallTxChain();
        // The transmit controller stays a peer: the SCPC one has commands of its own.
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakePeer);
        // The secondary attenuator is a peer here, to see what is sent to it.
        BoardCtrl::SetDeviceCreator(DEV_TX_SECONDARY, &MakePeer);
        // So is the modulator, which has a "tx/atten" of its own.
        BoardCtrl::SetDeviceCreator(DEV_TX_ADRF6755, &MakePeer);
        // Logs the wait among the events and returns at once, so its place in the sequence can be
        // checked without spending the time.
        Morvane::SetBoardWait([](uint32_t ms) { g_seen.push_back(Line("wait %u", ms)); });
    }
    // The sessions go before the board and its commands. A test that released its board has set
    // m_board to null, so it is not released twice; the global hooks are put back for the next
    // test.
    void TearDown() override {
        m_sessions.clear();
        if (m_board) m_board->Release();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        Morvane::SetBoardWait(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    // Sets family and model before Init, as the board's queries answer with them while the devices
    // are created.
    void Start(uint32_t family, int model) {
        g_family = family;
        m_queries.m_family = static_cast<int>(family);
        m_queries.m_model = model;
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        ASSERT_TRUE(m_board->ReloadDevices());
        ASSERT_TRUE(m_board->RegisterCommands());
        // Proves that the slot holds the real power device and not a peer left over from SetUp.
        ASSERT_NE(dynamic_cast<Morvane::TxPowerDevice*>(m_board->GetDevice(DEV_TX_POWER)), nullptr);
        // Drops the writes and events of the start-up, so that a test sees only what it causes
        // itself.
        m_port.Take();
        g_seen.clear();
    }
    // Sends in the name of the transmit controller, through the board, so event routing is tested
    // as well.
    bool Send(uint32_t event, void* argument) {
        return m_board->SendEvent(event, DEV_TX_TXCTRL, DEV_TX_POWER, argument);
    }
    // Types the name and a password; SetUp accepts every login, so the password does not matter.
    // The output up to here is thrown away, which leaves later lines with only their own replies.
    void LogIn(const std::string& who, bool debug) {
        auto transport = std::make_unique<Console::Testing::FakeTransport>();
        auto session = std::make_unique<Console::Session>(nullptr, transport.get(),
                                                          Console::Mode::kPlain, true, who);
        session->Start();
        Console::Testing::Type(*session, who + "\nx\n");
        session->SetDebugMode(debug);
        transport->Take();
        m_sessions[who] = {std::move(transport), std::move(session)};
    }
    // The name must have logged in before: at() throws for an unknown one.
    std::string Run(const std::string& who, const std::string& line) {
        auto& [transport, session] = m_sessions.at(who);
        return Console::Testing::RunLine(*session, *transport, line);
    }
    // One console line with all it may cause: the text printed, the fields written and the events
    // seen. Empty lists are checks too, stating that nothing was written or sent.
    struct Step {
        const char* who;
        const char* line;
        std::string out;
        Writes writes;
        std::vector<std::string> seen;
    };
    // Empties both logs after every line, so an effect cannot be counted for a later step.
    void Play(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.who) + "> " + step.line);
            EXPECT_EQ(Run(step.who, step.line), step.out);
            EXPECT_EQ(m_port.Take(), step.writes);
            EXPECT_EQ(g_seen, step.seen);
            g_seen.clear();
        }
    }

    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Options m_options;
    RecordingFieldPort m_port;
    BoardCtrl* m_board = nullptr;
    // The session holds a raw pointer to its transport. A pair destroys its second member first,
    // so the session is gone before the transport it uses.
    std::map<std::string, std::pair<std::unique_ptr<Console::Testing::FakeTransport>,
                                    std::unique_ptr<Console::Session>>>
        m_sessions;
};

// The same power record goes to each family, so the cases differ only in the request asked and the
// settings made.
TEST_F(TxPower, ProgramPowerPerFamily) {
    struct Case {
        uint32_t family;
        int model;
        std::vector<std::string> seen;
        Writes writes;
    } cases[] = {
        // The record itself is the request, its results cleared first.
        {1,
         104,
         {"188 power: -12.50 1450000000 1 1 0 0 6"},
         {{Pci("tx-atten/atten"), 17}, {Pci("alc-dac"), 0x2ABCD}}},
        {4,
         133,
         {"188 kelvra: -12.50 1450000000 1 0 0"},
         {{Brd("tx-atten/a"), 11}, {Brd("tx-atten/b"), 22}}},
        // The attenuators follow in order 1, 2, 3 once 250 ms have passed.
        {6,
         160,
         {"188 vorna: 1450000000.0 -12.50 0 0 0 1", "wait 250", "370 to 30: 31", "372 to 27: 32",
          "433 to 31: 1"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Start(c.family, c.model);
        Args::PowerRecord record;
        record.m_power_dbm = -12.5;
        record.m_frequency_hz = 1450000000;
        record.m_power_mode = 1;
        record.m_wideband = true;
        // Leftover results from an earlier request: Yltra's line must show 0 0 in their place,
        // which proves they were cleared before asking.
        record.m_result1 = 99;
        record.m_result2 = 98;
        record.m_modulation = 6;
        ASSERT_TRUE(Send(E_Event_ProgramPower, &record));
        // For Vorna this comparison also fixes the order: request, wait, then the three
        // attenuators.
        EXPECT_EQ(g_seen, c.seen);
        EXPECT_EQ(m_port.Take(), c.writes);
        // The next case needs a board of another family; the null keeps TearDown from releasing
        // this one again.
        m_board->Release();
        m_board = nullptr;
    }
}

TEST_F(TxPower, ScpcPowerAsksWithAFreshRecordAndOnlyYltraWrites) {
    // Mode 0 and a mode other than 0 are enough, as the caller's mode is reduced to the wideband
    // flag: 7 is sent as mode 0, wideband 1.
    for (uint32_t mode : {0u, 7u}) {
        for (auto [family, model] : {std::pair{1u, 104}, {4u, 133}, {6u, 160}}) {
            SCOPED_TRACE(testing::Message() << model << " mode " << mode);
            Start(family, model);
            // Has to follow Start, which sets it to the board's own family.
            g_family = 1;  // every family asks with a power record
            Args::PowerRecord record;
            record.m_power_dbm = 3.25;
            record.m_frequency_hz = 950000000;
            record.m_power_mode = mode;
            // Result 5 and modulation 2 must not reach the request, whose line expects 0 for both.
            record.m_result1 = 5;
            record.m_modulation = 2;
            ASSERT_TRUE(Send(E_Event_ScpcPrgmPwr, &record));
            EXPECT_EQ(g_seen, (std::vector<std::string>{
                                  Line("188 power: 3.25 950000000 0 %d 0 0 0", mode != 0)}));
            // Stays empty for Kelvra and Vorna: they ask as well, but their configs ignore the
            // SCPC settings.
            Writes writes;
            if (family == 1)
                writes = {{Scpc("var-atten/a"), 0x2ABCD},
                          {Scpc("var-atten/b"), 17},
                          {Scpc("var-atten/backoff-halfdb"), 1}};
            EXPECT_EQ(m_port.Take(), writes);
            // The caller's record is left as it was.
            EXPECT_EQ(record.m_result1, 5u);
            m_board->Release();
            m_board = nullptr;
        }
    }
}

// Each raw value has bits above its field, which must be cut off: 0xC5 & 63 is 5, and 0x40000 has
// no bit within the 18 kept.
TEST_F(TxPower, RawSettingsMaskTheirFieldsAndOnlyYltraReadsTheAlcDac) {
    Start(1, 104);
    struct Case {
        uint32_t event;
        uint32_t value;
        Writes writes;
    } cases[] = {
        {E_Event_SetAttn, 0x7F, {{Pci("tx-atten/atten"), 63}}},
        {E_Event_SetAttn, 0xC5, {{Pci("tx-atten/atten"), 5}}},
        {E_Event_SetAlcdac, 0x40000, {{Pci("alc-dac"), 0}}},
        {E_Event_SetAlcdac, 0x7FFFF, {{Pci("alc-dac"), 0x3FFFF}}},
    };
    for (const Case& c : cases) {
        Args::Word word{c.value};
        ASSERT_TRUE(Send(c.event, &word));
        EXPECT_EQ(m_port.Take(), c.writes) << c.value;
    }
    // The 77 must be overwritten by the last value written above, 0x3FFFF, which the port gives
    // back on reading.
    Args::Word alc{77};
    ASSERT_TRUE(Send(E_Event_GetAlcdac, &alc));
    EXPECT_EQ(alc.m_value, 0x3FFFFu);
    // An event without a handler is refused, whereas a handled one answers true.
    EXPECT_FALSE(Send(E_Event_SetMgr, &alc));
    m_board->Release();
    m_board = nullptr;

    // Kelvra and Vorna accept both raw events without writing a field, and the read gives the base
    // config's fixed 1.
    for (auto [family, model] : {std::pair{4u, 133}, {6u, 160}}) {
        Start(family, model);
        Args::Word word{0x7F};
        ASSERT_TRUE(Send(E_Event_SetAttn, &word));
        ASSERT_TRUE(Send(E_Event_SetAlcdac, &word));
        EXPECT_TRUE(m_port.Take().empty());
        ASSERT_TRUE(Send(E_Event_GetAlcdac, &word));
        EXPECT_EQ(word.m_value, 1u) << model;
        m_board->Release();
        m_board = nullptr;
    }
}

// Until a calibration answers, the facade leaves the results as they were
// sent: Yltra's cleared results program 0 and 0.
TEST_F(TxPower, WithTheRealFacadeTheResultsStayZero) {
    // Replaces the peer SetUp put there; it has to happen before Start creates the devices.
    BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
    // A facade without a calibration object.
    Morvane::SetCalibrationCreator(nullptr);
    Start(1, 104);
    Args::PowerRecord record;
    // Values other than 0, so that the zeros written below can only come from the clearing in
    // ProgramPower.
    record.m_result1 = 40;
    record.m_result2 = 41;
    ASSERT_TRUE(Send(E_Event_ProgramPower, &record));
    EXPECT_EQ(m_port.Take(), (Writes{{Pci("tx-atten/atten"), 0}, {Pci("alc-dac"), 0}}));
}

TEST_F(TxPower, YltraConsoleTranscript) {
    Start(1, 104);
    // Gives the port values to answer with, so the numbers printed must come from a read.
    m_port.Script(Pci("tx-atten/atten"), {9});
    m_port.Script(Pci("alc-dac"), {1234});
    LogIn("admin", true);
    LogIn("user", false);
    const std::string no_cli = "Please Enable the CLI first\n";
    g_cli = 0;
    // With the CLI off, "tx atten2 5" must also write nothing, which its empty lists check.
    Play({{"admin", "tx atten", no_cli, {}, {}},
          {"admin", "tx atten2 5", no_cli, {}, {}},
          // The ALC DAC has no CLI check.
          {"admin", "tx alcdac", "Tx alcdac 1234\n", {}, {}}});
    g_cli = 1;
    Play({
        {"admin", "tx atten", "Tx Atten 9\n", {}, {}},
        {"admin",
         "tx atten 3",
         "Usage: tx atten \n(this command only supports to read Atten value)\n",
         {},
         {}},
        {"admin",
         "tx alcdac 1",
         "Usage: tx alcdac \n (this command only supports to read Alcdac value)\n",
         {},
         {}},
        // Yltra has no attenuator B of its own: 1 is read and nothing is written.
        {"admin", "tx atten2", "Tx Atten2 1\n", {}, {}},
        {"admin", "tx atten2 7", "Tx Atten2 7\n", {}, {}},
        {"admin", "tx atten2 help", "Usage: tx atten2 <value>\n", {}, {}},
        {"admin", "tx atten2 1 2", "Usage: tx atten2 <value>\n", {}, {}},
        {"admin", "tx atten2 seven", "Usage: tx atten2 <value>\n", {}, {}},
    });
    // Outside debug mode the commands are not offered.
    Play({{"user", "tx atten", "% Unknown command: tx atten\n", {}, {}}});
}

// Kelvra has a real attenuator B, so here the same command writes the field, and the next read
// returns the 7 just written. The 0x1f step shows that hexadecimal is accepted and printed as 31.
TEST_F(TxPower, KelvraConsoleTranscript) {
    Start(4, 133);
    LogIn("admin", true);
    Play({
        {"admin", "tx atten2 7", "Tx Atten2 7\n", {{Brd("tx-atten/b"), 7}}, {}},
        {"admin", "tx atten2", "Tx Atten2 7\n", {}, {}},
        {"admin", "tx atten2 0x1f", "Tx Atten2 31\n", {{Brd("tx-atten/b"), 31}}, {}},
        {"admin", "tx atten2 help", "Usage: tx atten2 <value>\n", {}, {}},
        {"admin", "tx atten2 x", "Usage: tx atten2 <value>\n", {}, {}},
    });
    // No "tx atten" or "tx alcdac" here.
    Play({{"admin", "tx alcdac", "% Unknown command: tx alcdac\n", {}, {}}});
}

// Both users are outside debug mode: these commands are registered without the debug restriction,
// so only the access level separates admin from user. The replies show the value the peer kept,
// hence 1 after "tx atten3 2", and a usage line is followed by the unchanged setting.
TEST_F(TxPower, VornaConsoleTranscript) {
    Start(6, 160);
    LogIn("admin", false);
    LogIn("user", false);
    Play({
        // The privileged level only, debug mode or not.
        {"user", "tx atten1 12", "% Unknown command: tx atten1 12\n", {}, {}},
        {"admin", "tx atten1 12", "Tx Atten1 12\n", {}, {"370 to 30: 12"}},
        {"admin", "tx atten2 40", "Tx Atten2 40\n", {}, {"372 to 27: 40"}},
        {"admin", "tx atten3 2", "Tx Atten3 1\n", {}, {"433 to 31: 1"}},
        {"admin", "tx atten1", "Tx Atten1 12\n", {}, {}},
        {"admin", "tx atten2 help", "Usage: tx atten2 <value>\nTx Atten2 40\n", {}, {}},
        {"admin", "tx atten3 1 0", "Usage: tx atten3 <value>\nTx Atten3 1\n", {}, {}},
        {"admin", "tx atten1 loud", "Usage: tx atten1 <value>\nTx Atten1 12\n", {}, {}},
    });
}

// The commands can only pass 1 to 3, so the test calls the controller directly to reach the last
// branch of SetAtten and GetAtten.
TEST_F(TxPower, VornaIndexOutsideTheThreeIsLoggedAndIgnored) {
    Start(6, 160);
    auto* ctrl =
        dynamic_cast<Morvane::VornaTxPowerCtrl*>(m_board->GetDevice(DEV_TX_POWER)->Control());
    ASSERT_NE(ctrl, nullptr);
    Morvane::Testing::TraceCapture traces;
    ctrl->SetAtten(4, 9);
    EXPECT_EQ(ctrl->GetAtten(0), 0u);
    EXPECT_TRUE(traces.Has(0, "VornaSetAtten -- Invalid index 4\n"));
    EXPECT_TRUE(traces.Has(0, "VornaGetAtten -- Invalid index 0\n"));
    // The invalid set must not reach any peer.
    EXPECT_TRUE(g_seen.empty());
}

// Each expected line is path, help text and access value, with "debug" added where the command
// needs debug mode.
TEST_F(TxPower, EachFamilyRegistersItsCommands) {
    struct Case {
        uint32_t family;
        int model;
        std::vector<std::string> commands;
    } cases[] = {
        {1,
         104,
         {"tx/alcdac: Tx Alcdac 4 debug", "tx/atten: Tx Atten 4 debug",
          "tx/atten2: Tx Atten2 4 debug"}},
        {4, 133, {"tx/atten2: Tx Atten2 4 debug"}},
        {6,
         160,
         {"tx/atten1: Tx Attenuation (primary) 4", "tx/atten2: Tx Attenuation (secondary) 4",
          "tx/atten3: Tx Attenuation (half-dB) 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Start(c.family, c.model);
        std::vector<std::string> list;
        // The tree is shared by the whole board, so other devices' commands are filtered out by
        // path; rfind with position 0 tests for a prefix. The lambda captures nothing and gets the
        // list through arg.
        Console::GlobalCommandTree().ForEach(
            [](const std::string& path, const Console::Command& command, void* arg) {
                if (path.rfind("tx/atten", 0) == 0 || path == "tx/alcdac")
                    static_cast<std::vector<std::string>*>(arg)->push_back(
                        path + ": " + command.m_help + " " + std::to_string(command.m_access) +
                        (command.m_debug_only ? " debug" : ""));
            },
            &list);
        EXPECT_EQ(list, c.commands);
        m_board->Release();
        m_board = nullptr;
        list.clear();
    }
}

// On simulated roots the fields land in the root's files: the SCPC
// attenuators under the SCPC transmit folder.
TEST(TxPowerOnRoot, FieldsOfEachModel) {
    // The SCPC case expects zeros because the device has no owner: nobody answers the request, so
    // the fresh record's own values are written. 0x7F is cut to 63 for the attenuation but fits
    // the ALC DAC's 18 bits as 127.
    struct Case {
        int family, model;
        uint32_t event;
        std::vector<std::pair<std::string, std::string>> files;
    } cases[] = {
        {1, 104, E_Event_SetAttn, {{"/proc/fpga/pcibrd/tx-atten/atten", "63"}}},
        {1,
         104,
         E_Event_ScpcPrgmPwr,
         {{"/proc/fpga/scpc/tx/var-atten/a", "0"},
          {"/proc/fpga/scpc/tx/var-atten/b", "0"},
          {"/proc/fpga/scpc/tx/var-atten/backoff-halfdb", "0"}}},
        {1, 104, E_Event_SetAlcdac, {{"/proc/fpga/pcibrd/alc-dac", "127"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        Morvane::Testing::TempSysRoot root;
        ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), c.model, 1, nullptr));
        // A value the write must replace.
        for (const auto& [path, text] : c.files) std::ofstream(root.Dir() + path) << "9";
        // Built without a board, so Create and RegisterEvents are called by hand, in that order:
        // RegisterEvents needs the control that Create makes.
        Morvane::TxPowerDevice device(nullptr, DEV_TX_POWER, static_cast<uint32_t>(c.family));
        Options options;
        ASSERT_TRUE(device.Create(&options));
        ASSERT_TRUE(device.RegisterEvents());
        Args::PowerRecord record;
        Args::Word word{0x7F};
        // The handler casts the pointer according to the event, so the record passed must be of
        // the matching type.
        void* argument = c.event == E_Event_ScpcPrgmPwr ? static_cast<void*>(&record) : &word;
        ASSERT_TRUE(device.HandleEvent(c.event, argument));
        for (const auto& [path, text] : c.files) {
            std::ifstream in(root.Dir() + path);
            std::string got;
            std::getline(in, got);
            EXPECT_EQ(got, text) << path;
        }
    }
}

}  // namespace
