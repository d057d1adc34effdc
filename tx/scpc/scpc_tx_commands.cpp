// The SCPC transmit controller's console commands.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "board/device_ids.h"
#include "board/event_codes.h"
#include "dbenums/db_enum.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"
#include "rx/phy/phy_tables.h"
#include "tx/ctrl/tx_config.h"
#include "tx/scpc/scpc_tx_ctrl.h"
#include "tx/scpc/yltra_scpc_tx_ctrl.h"

namespace Morvane {

namespace {

// The two masks commands below register with. The mask is not the only guard: tx/freq, tx/power
// and tx/ssb carry kAccessAll, and their handlers ask for the console test mode before they change
// the carrier.
constexpr uint32_t kAccessAll = 0xEFFFFFFE;
constexpr uint32_t kAccessAdmin = 0x00000004;

constexpr const char* kNeedsTestMode = "Please run tx cli enable prior to using this command\n";
constexpr const char* kChannelConfigUsage =
    "\nUsage: tx channel-config\n\t\t\t\t\t-id <channel id (0|1)>\n\t\t\t\t\t-freq <carrier "
    "frequency (MHz)>\n\t\t\t\t\t-mod <0 - BPSK, 1 - QPSK, 2 - 8PSK>\n\t\t\t\t\t-fec <FEC "
    "enum>\n\t\t\t\t\t-symrate <symbol rate (syms/s)>\n\t\t\t\t\t-block <number of blocks per "
    "frame>\n\t\t\t\t\t-spread <spreading factor 1|2|4|8>\n\t\t\t\t\t| --fec-help\n";

// Bridges the console's plain function pointer to a member function. The context comes back as a
// void pointer, so the cast holds only if the registration passed a pointer of the very class
// named as Ctrl; with a base or derived type in its place the address could be off.
template <typename Ctrl, void (Ctrl::*Handler)(Writable&, int, const char* const[])>
int Trampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    // With argc below 1 turned away here, handlers may read argv[0] freely and take argc == 1 as
    // the bare command without a value.
    if (argc < 1 || !context || !out || !argv) return 0;
    (static_cast<Ctrl*>(context)->*Handler)(*out, argc, argv);
    // The result is 0 even when a handler refuses its input; a refusal shows only in the printed
    // text.
    return 0;
}

// The word with its terminator, as the console compares it.
bool Is(const char* word, const char* name) { return std::strcmp(word, name) == 0; }

// Compares the length of the leading run of allowed characters with the whole length. With digits
// and a point allowed, "12.5" gives 4 of 4 and passes, while "1e3" stops after 1 of 3. It checks
// characters, not the form of a number: "1.2.3" passes, and so does an empty word.
bool OnlyOf(const char* word, const char* allowed) {
    return std::strspn(word, allowed) == std::strlen(word);
}

// A frequency in MHz as the Hz word the carrier takes; false past 32 bits.
bool MegahertzToHz(double mhz, uint32_t& hz) {
    // The fraction of a hertz is dropped: 950.5 MHz becomes 950500000.
    double value = std::trunc(mhz * 1000000.0);
    // The test is written as a negated range so that NaN, which fails both comparisons, is refused
    // too. The range must be checked before the cast, since converting a double that does not fit
    // in 32 bits is undefined. The upper limit is about 4294.967 MHz.
    if (!(value >= 0.0 && value <= 4294967295.0)) return false;
    hz = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

// Prints the refusal itself, so a handler only has to return on false. Handlers differ in where
// they call it: some ask first, others only once the input is known to be a change.
bool ScpcTxCtrl::TestModeOrRefuse(Writable& out) const {
    if (m_cli) return true;
    out.Printf("%s", kNeedsTestMode);
    return false;
}

void ScpcTxCtrl::RegisterCommonCommands() {
    struct Row {
        uint32_t m_mask;
        ConsoleHandler m_handler;
        const char* m_path;
        const char* m_help;
        bool m_debug;
    };
    using C = ScpcTxCtrl;
    // The table is gone after the call, but the rows point to functions and string literals, which
    // live as long as the program. The handlers later run on this object through the context.
    const Row rows[] = {
        {kAccessAll, &Trampoline<C, &C::OnFreqCommand>, "tx/freq", "Tx Frequency", false},
        {kAccessAdmin, &Trampoline<C, &C::OnSymrateCommand>, "tx/symrate", "Tx Symbolrate", false},
        {kAccessAdmin, &Trampoline<C, &C::OnPnCommand>, "tx/pn", "Tx PN", false},
        {kAccessAdmin, &Trampoline<C, &C::OnCwCommand>, "tx/cw", "Tx CW", false},
        {kAccessAdmin, &Trampoline<C, &C::OnEnableCommand>, "tx/enable", "Tx Enable", false},
        {kAccessAdmin, &Trampoline<C, &C::OnIqOffsetCommand>, "tx/iqoffset", "Tx IQ Offset", true},
        {kAccessAll, &Trampoline<C, &C::OnPowerCommand>, "tx/power", "Tx Power", false},
        {kAccessAll, &Trampoline<C, &C::OnStatsCommand>, "tx/stats", "Tx Stats", false},
        {kAccessAll, &Trampoline<C, &C::OnTpcBlocksCommand>, "tx/tpcblocks",
         "Tx Num of Tpc Blocks Per Frame", false},
        {kAccessAll, &Trampoline<C, &C::OnInrouteListCommand>, "inroute_list", "Inroute List",
         false},
        {kAccessAdmin, &Trampoline<C, &C::OnChannelConfigCommand>, "tx/channel-config",
         "Tx Carrier Info", false},
    };
    for (const Row& row : rows)
        ConsoleRegisterCommand(row.m_mask, row.m_handler, this, row.m_path, row.m_help,
                               row.m_debug);
}

// Registers with the derived class as Ctrl, so that the pointer passed here and the cast in
// Trampoline name the same type.
void YltraScpcTxCtrl::RegisterFamilyCommands() {
    using C = YltraScpcTxCtrl;
    ConsoleRegisterCommand(kAccessAdmin, &Trampoline<C, &C::OnBandCommand>, this, "tx/band",
                           "Tx Band Select", false);
    ConsoleRegisterCommand(kAccessAdmin, &Trampoline<C, &C::OnAlcdacCommand>, this, "tx/alcdac",
                           "Tx ALCD\tAC", true);
    ConsoleRegisterCommand(kAccessAdmin, &Trampoline<C, &C::OnAttenCommand>, this, "tx/atten",
                           "Tx Atten\t", true);
    ConsoleRegisterCommand(kAccessAll, &Trampoline<C, &C::OnPowerModeCommand>, this,
                           "tx/powermode\t", "Tx Power Mode", false);
    ConsoleRegisterCommand(kAccessAll, &Trampoline<C, &C::OnSsbCommand>, this, "tx/ssb",
                           "Tx ssb Pattern", false);
}

void ScpcTxCtrl::OnFreqCommand(Writable& out, int argc, const char* const argv[]) {
    // The frequency shown has the local oscillator offset taken off: 1000002500 Hz with an offset
    // of 2500 prints 1000.0000 MHz. Reading it needs no test mode.
    if (argc == 1) {
        out.Printf("Tx Frequency = %9.4f MHz\n",
                   (static_cast<double>(m_tx_frequency) - m_lfo_offset_hz) / 1000000.0);
        return;
    }
    // Five characters cover "help" and its terminator, so this is an exact match and "helper" is
    // not taken for it. The other handlers compare the same way.
    if (std::strncmp(argv[1], "help", 5) == 0) {
        out.Printf("Usage: tx freq <freq(MHz)>\n");
        return;
    }
    // Moving a live carrier is for commissioning only.
    if (!TestModeOrRefuse(out)) return;
    double mhz = 0;
    uint32_t hz = 0;
    // Parsing comes first, and the conversion runs only on a parsed value; when either fails, the
    // carrier stays as it was.
    if (!ParseDoubleValue(argv[1], mhz) || !MegahertzToHz(mhz, hz)) {
        out.Printf("Usage: tx freq <freq(MHz)>\n");
        return;
    }
    SetTxFrequency(hz);
    out.Printf("Tx Frequency = %9.4f MHz\n", m_tx_frequency / 1000000.0);
}

void ScpcTxCtrl::OnSymrateCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc == 1) {
        out.Printf("Tx Symrate = %lu sym/s\n", static_cast<unsigned long>(m_symbol_rate));
        return;
    }
    int32_t value = 0;
    // The value is parsed as a signed 32-bit number, so zero and negative rates are turned away
    // before the cast to unsigned.
    if (std::strncmp(argv[1], "help", 5) == 0 || !ParseLongValue(argv[1], value) || value < 1) {
        out.Printf("Usage: tx symrate <symrate>\n");
        return;
    }
    m_symbol_rate = static_cast<uint32_t>(value);
    // The chip rate is derived from the symbol rate and has to change with it: spreading 4 at
    // 256000 sym/s gives 1024000. Both are stored before Reconfigure(), which thus starts with the
    // two in step.
    m_chip_rate = m_spreading_factor * m_symbol_rate;
    Reconfigure();
    out.Printf("Tx SymbolRate = %lu sym/s\n", static_cast<unsigned long>(m_symbol_rate));
}

void ScpcTxCtrl::OnPnCommand(Writable& out, int argc, const char* const argv[]) {
    if (!TestModeOrRefuse(out)) return;
    if (argc == 2 && Is(argv[1], "on")) {
        const char* running = "";
        // The gate weighs the requested test against the one in m_test_mode; on refusal, the name
        // in running tells the operator which test is in the way.
        if (TestGateAllows(kTestPn, m_test_mode, running))
            PnOn();
        else
            out.Printf("%s is currently running\r\n", running);
        return;
    }
    // Switching off does not pass the gate, so another running test cannot block it.
    if (argc == 2 && Is(argv[1], "off")) {
        PnOff();
        return;
    }
    out.Printf("Usage: tx pn on/off\n");
}

void ScpcTxCtrl::OnCwCommand(Writable& out, int argc, const char* const argv[]) {
    if (!TestModeOrRefuse(out)) return;
    // Even the bare form, which only shows the state, comes after the test mode check.
    if (argc == 1) {
        out.Printf("%s = %s\n\r", argv[0], m_cw ? "On" : "Off");
        return;
    }
    if (Is(argv[1], "on")) {
        const char* running = "";
        if (TestGateAllows(kTestCw, m_test_mode, running))
            CwOn();
        else
            out.Printf("%s is currently running\r\n", running);
        return;
    }
    if (Is(argv[1], "off")) {
        CwOff();
        return;
    }
    out.Printf("Usage: tx cw [help]\n       tx cw [on|off]\n\r");
}

void ScpcTxCtrl::OnEnableCommand(Writable& out, int argc, const char* const argv[]) {
    bool show = argc == 1;
    if (!show) {
        if (argc != 2 || std::strncmp(argv[1], "help", 5) == 0) {
            out.Printf("Usage: tx enable on/off\n");
            return;
        }
        // The registration handle goes with the mute and unmute events as their argument.
        EventArgs::MuteWord handle{m_tx_registration};
        if (Is(argv[1], "on")) {
            TxOn(true);
            Send(E_Event_TxUnMute, DEV_COMMON_EXT, &handle);
            SetTxEnCmdStatus(1);
            // The transmitter is forced on only in the console test mode; outside it, "on" stops
            // at the unmute and the recorded command status.
            if (m_cli) SetForceTxEnable(true);
            return;
        }
        if (Is(argv[1], "off")) {
            TxOff(true, true);
            Send(E_Event_TxMute, DEV_COMMON_EXT, &handle);
            SetTxEnCmdStatus(0);
            return;
        }
    }
    // Reached by the bare command and also by a single word other than help, on or off, which
    // therefore shows the state and changes nothing. Without a configuration the state reads as
    // off.
    bool enabled = m_config && m_config->IsTxEnabled();
    out.Printf("tx enable %s\n", enabled ? "on" : "off");
}

void ScpcTxCtrl::OnIqOffsetCommand(Writable& out, int argc, const char* const argv[]) {
    if (!TestModeOrRefuse(out)) return;
    if (argc > 2 || (argc == 2 && std::strncmp(argv[1], "help", 5) == 0)) {
        out.Printf("Usage: tx iqoffset <value>\n");
        return;
    }
    if (argc == 1) {
        EventArgs::Word i;
        EventArgs::Word q;
        Send(E_Event_GetIDcOffset, DEV_TX_IQOFFSET, &i);
        Send(E_Event_GetQDcOffset, DEV_TX_IQOFFSET, &q);
        out.Printf("Tx IQ Offset 0x%04X\n", ((q.m_value & 0xFFu) << 8) + (i.m_value & 0xFFu));
        return;
    }
    int32_t value = 0;
    ParseIntValue(argv[1], value);
    out.Printf("Tx IQOffset 0x%04X\n", static_cast<unsigned>(value));
}

void ScpcTxCtrl::OnPowerCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc == 2) {
        // Comes before the test mode check, so a bad character is reported in either mode.
        if (!OnlyOf(argv[1], "+-0123456789.")) {
            out.Printf("Invalid character in input: %s\n", argv[1]);
            return;
        }
        // Changing a live carrier's power is for commissioning only.
        if (!TestModeOrRefuse(out)) return;
        float dbm = 0;
        // Only a leading number is needed: "5-3" passes the character check and sets 5, while "+-"
        // sets nothing and falls through to the display.
        if (std::sscanf(argv[1], "%f", &dbm) == 1) SetPower(dbm, true);
    }
    // Cuts to tenths toward zero without rounding: -12.37 prints as -12.300000.
    out.Printf("%s = %f dbm\n", argv[0], std::trunc(m_tx_power_dbm * 10.0) / 10.0);
}

void ScpcTxCtrl::OnStatsCommand(Writable& out, int, const char* const[]) {
    out.Printf("Tx Packets          =   %d\n", static_cast<int>(m_tx_packet_count));
}

void ScpcTxCtrl::OnTpcBlocksCommand(Writable& out, int argc, const char* const argv[]) {
    constexpr const char* kUsage = "Usage: tx tpcblocks <num of tpc blocks per frame>\n";
    if (argc >= 2) {
        if (std::strncmp(argv[1], "help", 5) == 0) {
            out.Printf("%s", kUsage);
            return;
        }
        if (!OnlyOf(argv[1], "0123456789.")) {
            out.Printf("Invalid character in input: %s\n", argv[1]);
            out.Printf("%s", kUsage);
            return;
        }
        int32_t blocks = 0;
        ParseLongValue(argv[1], blocks);
        // The modulator counts 4096 - blocks in 12 bits.
        if (blocks < 0 || static_cast<uint32_t>(blocks) > kMaxBlocksPerFrame) {
            out.Printf("%s", kUsage);
            return;
        }
        // Zero passes the range check but leaves the count alone, so "tx tpcblocks 0" acts as a
        // display.
        if (blocks != 0) m_blocks_per_frame = static_cast<uint32_t>(blocks);
    }
    out.Printf("Tx Tpc Blocks = %lu per frame\n", static_cast<unsigned long>(m_blocks_per_frame));
}

void ScpcTxCtrl::OnInrouteListCommand(Writable& out, int, const char* const[]) {
    out.Printf("\r\n");
    out.Printf(
        "Inroute ID   Modulation   Symbolrate   Fecrate   SpreadFactor   Blocksize   "
        "Frequency\r\n");
    out.Printf(
        "----------   ----------   ----------   -------   ------------   ---------    "
        "---------\r\n");
    // The heading appears even without a valid carrier. The list has one row at most, the carrier
    // this controller now holds.
    if (!m_channel_valid) return;
    out.Printf("%7d   %8d      %8d sym/s   %4d    %7d    %8d       %11.6f\r\n",
               static_cast<int>(m_inroute_id), static_cast<int>(m_modulation),
               static_cast<int>(m_symbol_rate), static_cast<int>(m_fec_code),
               static_cast<int>(m_spreading_factor), static_cast<int>(m_fec_block_length),
               (static_cast<double>(m_tx_frequency) - m_lfo_offset_hz) / 1000000.0);
}

void ScpcTxCtrl::OnChannelConfigCommand(Writable& out, int argc, const char* const argv[]) {
    if (!TestModeOrRefuse(out)) return;
    // Eleven characters take in the terminator, so the word must match exactly.
    if (argc == 2 && std::strncmp(argv[1], "--fec-help", 11) == 0) {
        for (int32_t fec = 23; fec <= 46; ++fec)
            out.Printf("\t%s [%d]\n", DbEnum<EFecType>::NameOf(fec), static_cast<int>(fec));
        return;
    }
    // The command word plus seven option pairs makes 15, and 13 means one pair is left out. The
    // omitted option keeps its starting value from below.
    if (argc != 13 && argc != 15) {
        out.Printf("%s\n", kChannelConfigUsage);
        return;
    }
    int32_t id = 255;
    double mhz = 0;
    int32_t modulation = 11;
    int32_t fec = 15;
    uint32_t symbol_rate = 0;
    int32_t blocks = -1;
    int32_t spread = 0;
    // Steps one word at a time and looks for option names, so the pairs may come in any order.
    // Stopping at i + 1 < argc keeps the read of the value inside argv.
    for (int i = 1; i + 1 < argc; ++i) {
        const char* value = argv[i + 1];
        if (Is(argv[i], "-id"))
            ParseIntValue(value, id);
        else if (Is(argv[i], "-freq"))
            ParseDoubleValue(value, mhz);
        else if (Is(argv[i], "-mod"))
            ParseIntValue(value, modulation);
        else if (Is(argv[i], "-fec"))
            ParseIntValue(value, fec);
        else if (Is(argv[i], "-symrate"))
            ScanUnsigned32(value, 10, &symbol_rate);
        else if (Is(argv[i], "-block"))
            ParseIntValue(value, blocks);
        else if (Is(argv[i], "-spread"))
            ParseIntValue(value, spread);
    }

    EventArgs::ScpcCarrierInfo info;
    info.m_inroute_id = id;
    info.m_frequency_hz = mhz * 1000000.0;
    info.m_symbol_rate = symbol_rate;
    info.m_block_count = static_cast<uint32_t>(blocks);
    info.m_blocks_per_frame = static_cast<uint32_t>(blocks);
    info.m_fec_type = static_cast<uint16_t>(fec);
    info.m_spreading_factor = static_cast<uint16_t>(spread);
    info.m_modulation = static_cast<uint16_t>(modulation);

    FecParams params = FecTypeParams(info.m_fec_type);
    // A FEC type without a positive block size counts as 100 bytes, so that a frame length can
    // still be worked out.
    uint32_t block_bytes =
        params.m_block_bytes > 0 ? static_cast<uint32_t>(params.m_block_bytes) : 100u;
    // Despite its name this ends as a count of symbols: modulation + 1 is the bits per symbol, and
    // 32 or, from spreading 2 up, 64 symbols are added. Four blocks of 100 bytes at QPSK and rate
    // 0.5, unspread, give 3200 / (2 * 0.5) + 32 = 3232. Starting from a double keeps the product
    // from overflowing an integer.
    double bits = static_cast<double>(blocks) * 8 * block_bytes /
                      ((info.m_modulation + 1) * params.m_code_rate) +
                  (info.m_spreading_factor < 2 ? 32 : 64);
    // At 256000 sym/s those 3232 symbols last 12.625 ms. A zero symbol rate gives length 0 instead
    // of a division by zero.
    info.m_frame_length_ms = symbol_rate ? static_cast<float>(bits * 1000 / symbol_rate) : 0.0f;

    // Refused information changes nothing; the operator sees what to give.
    if (!UpdateFrameInfo(&info, true)) {
        out.Printf("%s\n", kChannelConfigUsage);
        return;
    }
    // The forced unmute and enable come only after the carrier information was accepted.
    Send(E_Event_ScpcFrceUnMute, DEV_COMMON_EXT, nullptr);
    SetForceTxEnable(true);
}

void YltraScpcTxCtrl::OnBandCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc == 1) {
        out.Printf("tx band %u\n", static_cast<unsigned>(m_wideband));
        return;
    }
    // argc is 2 whenever this comparison runs, so it covers the digit and its terminator; "01" and
    // "10" both end in the usage text.
    bool zero = argc == 2 && std::strncmp(argv[1], "0", static_cast<size_t>(argc)) == 0;
    bool one = argc == 2 && std::strncmp(argv[1], "1", static_cast<size_t>(argc)) == 0;
    if (!zero && !one) {
        out.Printf("Usage: tx band 0|1\n");
        return;
    }
    uint8_t band = one ? 1 : 0;
    // Asking for the band already in use returns early, without setting the override or applying
    // the calibration again.
    if (m_wideband == band) return;
    m_wideband = band;
    // Band and override are both stored before ApplyBand() runs, and the calibration follows the
    // band change.
    m_band_select_override = true;
    ApplyBand();
    ApplyCalibration();
}

void YltraScpcTxCtrl::OnAlcdacCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc > 2 || (argc == 2 && std::strncmp(argv[1], "help", 5) == 0)) {
        out.Printf("Usage: tx alcdac <value>\n");
        return;
    }
    if (argc == 1) {
        out.Printf("Tx alcdac %u\n", static_cast<unsigned>(GetAlcdac()));
        return;
    }
    int32_t value = 0;
    ParseLongValue(argv[1], value);
    SetAlcdac(static_cast<uint32_t>(value));
    // Shows the value asked for; the bare command is the one that reads it through GetAlcdac().
    out.Printf("Tx alcdac %u\n", static_cast<unsigned>(value));
}

void YltraScpcTxCtrl::OnAttenCommand(Writable& out, int argc, const char* const argv[]) {
    // Asked first, so reading the attenuation needs the test mode as well as setting it.
    if (!TestModeOrRefuse(out)) return;
    if (argc > 2 || (argc == 2 && std::strncmp(argv[1], "help", 5) == 0)) {
        out.Printf("Usage: tx atten <value>\n");
        return;
    }
    if (argc == 1) {
        out.Printf("Tx Atten %u \n", static_cast<unsigned>(GetAtten()));
        return;
    }
    int32_t value = 0;
    ParseLongValue(argv[1], value);
    SetAtten(static_cast<uint32_t>(value));
    out.Printf("Tx Atten %u\n", static_cast<unsigned>(value));
}

void YltraScpcTxCtrl::OnPowerModeCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc == 2) {
        if (!OnlyOf(argv[1], "0123456789.")) {
            out.Printf("Invalid character in input: %s\n", argv[1]);
            return;
        }
        // As in OnBandCommand, argc of 2 makes this an exact match. A number such as 5 passes the
        // character check but ends in the usage text, with the mode unchanged.
        if (std::strncmp(argv[1], "0", static_cast<size_t>(argc)) == 0) {
            m_power_mode = false;
        } else if (std::strncmp(argv[1], "1", static_cast<size_t>(argc)) == 0) {
            m_power_mode = true;
        } else {
            out.Printf("Usage: tx power mode 0|1\n");
            return;
        }
    }
    out.Printf("Tx Power Mode = %s\n", m_power_mode ? "fast" : "slow");
}

void YltraScpcTxCtrl::OnSsbCommand(Writable& out, int argc, const char* const argv[]) {
    // At most one of the three flags can be true; with none, the usage is shown whether or not the
    // test mode is on.
    bool high = argc == 2 && Is(argv[1], "high");
    bool low = argc == 2 && Is(argv[1], "low");
    bool off = argc == 2 && Is(argv[1], "off");
    if (!high && !low && !off) {
        out.Printf("Usage: tx ssb high/low/off\n");
        return;
    }
    // A test tone on the live carrier, like PN and CW.
    if (!TestModeOrRefuse(out)) return;
    if (off) {
        SsbOff();
        return;
    }
    const char* running = "";
    // High and low count as separate tests for the gate. SsbOn() takes the low flag, so "high"
    // passes false.
    if (TestGateAllows(high ? kTestSsbHigh : kTestSsbLow, m_test_mode, running))
        SsbOn(low);
    else
        out.Printf("%s is currently running\r\n", running);
}

}  // namespace Morvane
