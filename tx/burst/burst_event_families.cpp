// The carrier words of each board family, Yltra's key-line command, and the
// "btp" console of every family.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board_queries.h"
#include "board/ext_intf.h"
#include "board/si_table_parser.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "tx/burst/burst_event_ctrl.h"

namespace Morvane {

namespace {

constexpr uint32_t kCommandAccess = 0xEFFFFFFE;
bool g_first_ook_switch = true;

bool Is(const char* word, const char* text) { return word && std::strcmp(word, text) == 0; }

int KeyLine(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !session) return 0;
    static_cast<YltraBurstEventCtrl*>(context)->KeyLineCommand(session, argc, argv);
    return 0;
}

int Model() {
    BoardQueries* queries = GetBoardQueries();
    return queries ? queries->GetModelNumber() : 0;
}

const char* PartNumber() {
    BoardQueries* queries = GetBoardQueries();
    const char* part = queries ? queries->GetAssemblyPartNumber() : nullptr;
    return part ? part : "";
}

struct Settings {
    uint32_t m_atten1 = 0;
    uint32_t m_atten2 = 0;
    uint32_t m_atten3 = 0;
    uint32_t m_frequency_hz = 0;
};

}  // namespace

// ---------------------------------------------------------------- Yltra

bool YltraBurstEventCtrl::Reload(Options* options) {
    if (!ReloadCommon(options)) return false;
    BoardQueries* queries = GetBoardQueries();
    const uint32_t fallback = queries ? queries->GetTxBandPassCutoffDefaultFreq() : 0;
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS", false) : nullptr;
    GroupGetUInt(modem, "tx_band_select_cutoff", m_tx_band_select_cutoff, fallback);
    TraceLevelPrintf(0, "Transmit Band Select CutOff Frequency = %lu\n",
                     static_cast<unsigned long>(m_tx_band_select_cutoff));
    return true;
}

bool YltraBurstEventCtrl::ConfigureDevice() {
    if (Model() == 132 && !m_keyline_registered)
        m_keyline_registered = ConsoleRegisterCommand(kCommandAccess, &KeyLine, this, "tx/keyline",
                                                      "Tx Keyline", false);
    return ConfigureCommon();
}

YltraBurstEventCtrl::~YltraBurstEventCtrl() {
    if (m_keyline_registered) ConsoleRemoveCommand("tx/keyline");
}

bool YltraBurstEventCtrl::HighBand(uint32_t frequency_hz, bool fake) const {
    const int64_t crossover = Facade() ? Facade()->GetBandSelectFrequency() : 0;
    if (crossover > 0) {
        if (fake) return crossover > 1649999999;
        return frequency_hz >= crossover;
    }
    const char* part = PartNumber();
    if (std::strstr(part, "0039")) return frequency_hz > 1649999999u;
    if (std::strstr(part, "0921") || std::strstr(part, "0731")) return frequency_hz > 1399999999u;
    return Model() != 129;
}

void YltraBurstEventCtrl::FillWords(CarrierRecord& record, bool fake, uint32_t inroute_id) {
    Carriers()->GetSynthDividers(inroute_id, record.m_ndiv, record.m_fdiv);
    Settings s;
    Carriers()->GetAttenuation(inroute_id, s.m_atten1, s.m_atten2, s.m_atten3);
    Carriers()->GetFrequency(inroute_id, s.m_frequency_hz);
    // Bits 23-16 and 30 are not this word's: they keep what they held.
    record.m_cw_1 = (record.m_cw_1 & 0x40FF0000u) | (record.m_ndiv & 0xFFu) |
                    (s.m_atten1 & 0x3Fu) << 24 | (HighBand(s.m_frequency_hz, fake) ? 1u << 31 : 0u);
    record.m_cw_2 = record.m_fdiv & 0x0FFFFFFFu;
    record.m_cw_3 = Carriers()->GetAlcDacWord() & 0x3FFFFu;
    record.m_cw_4 = (RateWord(record) & 0x0FFFFFFFu) | static_cast<uint32_t>(record.m_iq_band & 3)
                                                           << 30;
    if (fake) {
        Carriers()->GetTimingOffset(record.m_to);
        TraceLevelPrintf(4,
                         "PopulateFakeAcqCarrierConfig ir[%d] ndiv[%d] fdiv[%d] atten1[%d] "
                         "atten2[%d] freq[%d] to[%d] \n",
                         record.m_inroute_id, record.m_ndiv, static_cast<int>(record.m_fdiv),
                         static_cast<int>(s.m_atten1), static_cast<int>(s.m_atten2),
                         static_cast<int>(s.m_frequency_hz), static_cast<int>(record.m_to));
    }
}

void YltraBurstEventCtrl::PopulateCarrierWords(CarrierRecord& record) {
    FillWords(record, false, static_cast<uint32_t>(static_cast<uint16_t>(record.m_inroute_id)));
}

void YltraBurstEventCtrl::PopulateFakeAcqCarrierConfig(CarrierRecord& record) {
    FillWords(record, true, 0);
}

void YltraBurstEventCtrl::KeyLineCommand(Console::Session* session, int argc,
                                         const char* const argv[]) {
    Group* odu = m_options ? m_options->GetGroup("ODU", false) : nullptr;
    bool option = false;
    GroupGetBool(odu, "tx_key_line_enable", option, false);
    const char* word = argc == 2 ? argv[1] : nullptr;
    if (Is(word, "default")) {
        m_key_line_enabled = option;
        if (Facade()) Facade()->Odu_SetTxExtDisStatus(m_key_line_enabled ? 0 : 1);
    } else if (Is(word, "disable")) {
        m_key_line_enabled = false;
        if (Facade()) Facade()->Odu_SetTxExtDisStatus(1);
    } else if (Is(word, "status")) {
        session->Printf("Keyline status is %s (options file tx_key_line_enable = %d)\n",
                        option && !m_key_line_enabled ? "disable" : "default", option ? 1 : 0);
    } else {
        session->Printf(
            "Usage: tx keyline [status,default,disable]\n       default -- do whatever is in the "
            "option file.\n       disable -- Disable keyline feature and enable keyline to BUC "
            "all the time.\n");
    }
}

// ---------------------------------------------------------------- Kelvra

void KelvraBurstEventCtrl::PopulateCarrierWords(CarrierRecord& record) {
    const uint32_t inroute = static_cast<uint16_t>(record.m_inroute_id);
    Carriers()->GetSynthDividers(inroute, record.m_ndiv, record.m_fdiv);
    Settings s;
    Carriers()->GetAttenuation(inroute, s.m_atten1, s.m_atten2, s.m_atten3);
    Carriers()->GetFrequency(inroute, s.m_frequency_hz);
    record.m_cw_1 = (record.m_ndiv & 0xFFu) | (s.m_atten1 & 0x3Fu) << 16 |
                    (s.m_atten2 & 0x3Fu) << 24 | (s.m_frequency_hz > 1350000000u ? 1u << 31 : 0u);
    record.m_cw_2 = record.m_fdiv & 0x0FFFFFFFu;
    record.m_cw_3 = 0;
    record.m_cw_4 = (RateWord(record) & 0x0FFFFFFFu) | static_cast<uint32_t>(record.m_iq_band & 3)
                                                           << 30;
}

// ---------------------------------------------------------------- Vorna

VornaBurstEventCtrl::VornaBurstEventCtrl(ExtIntf* facade, BurstCarrierPort* carriers,
                                         FpgaNodeSeam* nodes)
    : BurstEventCtrl(facade, carriers, nodes) {
    m_vorna = true;
}

void VornaBurstEventCtrl::ResetOokSwitchForTest() { g_first_ook_switch = true; }

void VornaBurstEventCtrl::PopulateCarrierWords(CarrierRecord& record) {
    const uint32_t inroute = static_cast<uint16_t>(record.m_inroute_id);
    Carriers()->GetSynthDividers(inroute, record.m_ndiv, record.m_fdiv);
    Settings s;
    Carriers()->GetAttenuation(inroute, s.m_atten1, s.m_atten2, s.m_atten3);
    Carriers()->GetFrequency(inroute, s.m_frequency_hz);
    const uint32_t cutoff = Facade() ? Facade()->GetTxBandSelectCutoff() : 0;
    uint32_t ook_off = 1;
    if (m_enable_ook_in_bet && s.m_frequency_hz < m_ook_cutoff_hz) {
        ook_off = 0;
        if (g_first_ook_switch) {
            g_first_ook_switch = false;
            if (Facade()) Facade()->Odu_SetTx27Mhz(2);
        }
    }
    m_ook_status = static_cast<uint8_t>(ook_off);
    record.m_cw_1 = (record.m_ndiv & 0xFFFu) | (s.m_atten3 & 1u) << 23 | ook_off << 24 |
                    (s.m_atten1 & 0x3Fu) << 25 | (s.m_frequency_hz >= cutoff ? 1u << 31 : 0u);
    record.m_cw_2 =
        (record.m_fdiv & 0x1FFFFFFu) | (s.m_frequency_hz <= 1155000000u ? 1u << 25 : 0u);
    record.m_cw_3 = 0;
    record.m_cw_4 = (RateWord(record) & 0x0FFFFFFFu) | static_cast<uint32_t>(record.m_iq_band & 3)
                                                           << 30;
}

// ---------------------------------------------------------------- btp

void BurstEventCtrl::PrintStats(Console::Session* session) {
    ExtIntf* ext = Facade();
    auto query = [ext](uint32_t (ExtIntf::*get)()) { return ext ? (ext->*get)() : 0u; };
    const uint32_t start_msb = query(&ExtIntf::GetDebugStartNcrMsbReg);
    const unsigned long long current =
        static_cast<unsigned long long>(query(&ExtIntf::GetDebugCurrentNcrMsbReg)) << 32 |
        query(&ExtIntf::GetDebugCurrentNcrLsbReg);
    const unsigned long long start = static_cast<unsigned long long>(start_msb & 0x3FF) << 32 |
                                     query(&ExtIntf::GetDebugStartNcrLsbReg);
    const char* row = " %-25s %10u\r\n";
    session->Printf(row, "ATDMA Burst Count", query(&ExtIntf::GetStatFrameSentCntReg));
    session->Printf(row, "Keep Alive Count", query(&ExtIntf::GetStatKeepAliveCntReg));
    session->Printf(row, "Superburst Count", query(&ExtIntf::GetStatSuperburstCntReg));
    session->Printf(row, "Data Count", query(&ExtIntf::GetStatDataCntReg));
    session->Printf(row, "Invalid NCR", query(&ExtIntf::GetInvalidNcrReg));
    session->Printf(" %-25s %10llu\r\n", "Current NCR", current);
    session->Printf(" %-25s %10llu\r\n", "Start NCR", start);
    session->Printf(" %-25s 0x%x\r\n", "Error NCR Event", start_msb);
    session->Printf(row, "Frequency changes", m_stats.m_frequency_changes);
    session->Printf(row, "Frequency Hops", m_stats.m_frequency_hops);
    session->Printf(row, "Skip Slot Time", m_skip_time);
    if (m_key_line_enabled) session->Printf(row, "Buc Warmup Time", m_buc_pa_warm_up_ticks);
    session->Printf(row, "Burst Controller Resets", m_stats.m_resets);
    session->Printf(" %-25s %10u (0x%x)\r\n", "Missed BTP Count", m_stats.m_missed,
                    m_stats.m_gap_frame);
    session->Printf(" %-25s %10u (0x%x)\r\n", "Dropped BTP Count", m_stats.m_dropped,
                    m_stats.m_last_dropped);
    session->Printf(row, "BTP Req Delay", m_btp_req_delay);
}

void BurstEventCtrl::PrintDebugSignals(Console::Session* session) {
    session->Printf("BTP Signal Debug [%s]\n", m_debug_enabled ? "On" : "Off");
    for (size_t i = 0; i < kDebugSignals; ++i)
        session->Printf("BTP Signal[%zu] is set to slot index[%u]\n", i, m_debug_slots[i]);
}

void BurstEventCtrl::DebugCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 3) {
        session->Printf("usage: btp debug <set>|reset|toggle|show\r\n");
        return;
    }
    const char* word = argv[2];
    if (Is(word, "set")) {
        if (argc != 5) {
            session->Printf("usage: btp debug set <signal index> <slot index> \n");
            return;
        }
        const char* digits = "+-0123456789";
        if (std::strspn(argv[3], digits) != std::strlen(argv[3])) {
            session->Printf("Input Error: Invalid character for signal index: %s\n", argv[3]);
            return;
        }
        if (std::strspn(argv[4], digits) != std::strlen(argv[4])) {
            session->Printf("Input Error: Invalid character for slot index: %s\n", argv[4]);
            return;
        }
        int signal = 0;
        int slot = 0;
        std::sscanf(argv[3], "%d", &signal);
        std::sscanf(argv[4], "%d", &slot);
        // A negative index is as far out of the tables as a large one.
        if (signal < 0 || signal >= static_cast<int>(kDebugSignals)) {
            session->Printf("%s\n", "Input Error: signal index must be between 0-9");
            return;
        }
        if (slot < 0 || slot >= static_cast<int>(kSlots)) {
            session->Printf("%s\n", "Input Error: slot index must be between 0-2047");
            return;
        }
        m_debug_slots[signal] = static_cast<uint16_t>(slot);
        PrintDebugSignals(session);
    } else if (Is(word, "reset")) {
        for (uint16_t& slot : m_debug_slots) slot = 0;
        m_debug_enabled = false;
    } else if (Is(word, "show")) {
        PrintDebugSignals(session);
    } else if (Is(word, "toggle")) {
        m_debug_enabled = !m_debug_enabled;
        if (m_debug_enabled) PrintDebugSignals(session);
    } else {
        session->Printf("usage: btp debug set <signal index> <slot index>|reset|toggle|show\r\n");
    }
}

void BurstEventCtrl::BtpCommand(Console::Session* session, int argc, const char* const argv[]) {
    const bool debug = session->IsDebugMode();
    const char* word = argc >= 2 && argc <= 5 ? argv[1] : nullptr;
    if (Is(word, "stats")) {
        if (argc == 3 && Is(argv[2], "reset")) {
            m_stats = Statistics();
            if (Facade()) {
                Facade()->ResetBTPCount();
                Facade()->ResetATDMACount();
            }
        }
        PrintStats(session);
        return;
    }
    if (!debug || !word) {
        if (!debug)
            session->Printf("usage: btp stats <reset>\n");
        else
            session->Printf(
                "usage: btp stats <reset>|si|bconfig|bevents|cconfig|ook|showcal|fsd\n       btp "
                "debug <set>|reset|show|toggle(debug signal on/off)");
        return;
    }
    if (Is(word, "debug")) {
        DebugCommand(session, argc, argv);
    } else if (Is(word, "si")) {
        const char* which = argc == 3 ? argv[2] : "";
        SiTableParser* parser = m_si_parser;
        const bool all = Is(which, "all");
        if (all || Is(which, "sct") || Is(which, "fct") || Is(which, "tct") || Is(which, "info")) {
            if (!parser) return;
            if (all || Is(which, "sct")) parser->PrintSct(session);
            if (all || Is(which, "fct")) parser->PrintFct(session);
            if (all || Is(which, "tct")) parser->PrintTct(session);
            if (Is(which, "info")) parser->PrintInfo(session);
        } else {
            session->Printf("usage: btp si <all|sct|fct|tct|info>\r\n");
        }
    } else if (Is(word, "bconfig")) {
        session->Printf("Number of Burst Configurations:  [%d]\r\n",
                        static_cast<int>(m_burst_count));
        for (uint32_t i = 0; i < m_burst_count; ++i) {
            const BurstRecord& b = m_bursts[i];
            session->Printf("tid:%d: bc_1[0x%x] bc_2[0x%x] bc_3[0x%x] bc_4[0x%x]\r\n", b.m_slot_id,
                            b.m_bc_1, b.m_bc_2, b.m_bc_3, b.m_bc_4);
        }
    } else if (Is(word, "bevents")) {
        m_show_burst_events = !m_show_burst_events;
        session->Printf(m_show_burst_events ? "Show Burst Events on\r\n"
                                            : "Show Burst Events off\r\n");
    } else if (Is(word, "cconfig")) {
        session->Printf("Number of Carrier Configurations:  [%d]\r\n",
                        static_cast<int>(m_carrier_count));
        for (uint32_t i = 0; i < m_carrier_count; ++i) {
            const CarrierRecord& c = m_carriers[i];
            session->Printf("cid:%d(%d): cw_1[0x%x] cw_2[0x%x] cw_3[0x%x] cw_4[0x%x]r\n",
                            static_cast<int>(i), c.m_inroute_id, c.m_cw_1, c.m_cw_2, c.m_cw_3,
                            c.m_cw_4);
        }
    } else if (Is(word, "bcalconfig")) {
        const char* header = "Index   Frequency   i dc offset   q dc offset   iq phase   iq gain";
        session->Printf("%s\r\n", header);
        char dashes[80];
        const size_t n =
            std::strlen(header) < sizeof dashes - 1 ? std::strlen(header) : sizeof dashes - 1;
        std::memset(dashes, '-', n);
        dashes[n] = '\0';
        session->Printf("%s\r\n", dashes);
        for (size_t b = 0; b < Burst::kIqBands; ++b) {
            const IqBandRecord& band = m_iq_bands[b];
            session->Printf("%5d%12d%14x%14x%11x%10x\r\n", static_cast<int>(b),
                            static_cast<int>(band.m_frequency_hz), band.m_i_dc_offset,
                            band.m_q_dc_offset, band.m_iq_phase, band.m_iq_gain);
        }
    } else if (Is(word, "ook")) {
        session->Printf("Current OOK status in BurstEvent table: %d (0-enabled/1-disabled)\n",
                        m_ook_status);
    } else if (Is(word, "showcal")) {
        session->Printf("%s\n", Facade() ? Facade()->GetCalibrationText() : "");
    } else if (Is(word, "fsd")) {
        if (argc != 3) return;
        char* end = nullptr;
        const long n = std::strtol(argv[2], &end, 10);
        // A number that does not parse changes nothing.
        if (end == argv[2] || *end != '\0') {
            session->Printf(
                "usage: btp stats <reset>|si|bconfig|bevents|cconfig|ook|showcal|fsd\n       btp "
                "debug <set>|reset|show|toggle(debug signal on/off)");
            return;
        }
        session->Printf("FSD %d %s\r\n", static_cast<int>(n), argv[2]);
        session->Printf("\r\n");
        SetFsdAdjust(static_cast<int32_t>(n));
        session->Printf("New FSD adjust [%d]\r\n", static_cast<int>(m_fsd_adjust));
    } else {
        session->Printf(
            "usage: btp stats <reset>|si|bconfig|bevents|cconfig|ook|showcal|fsd\n       btp "
            "debug <set>|reset|show|toggle(debug signal on/off)");
    }
}

}  // namespace Morvane
