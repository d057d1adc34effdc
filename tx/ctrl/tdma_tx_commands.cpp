// The TDMA transmit controller's console commands, for commissioning a remote.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "dbenums/db_enum.h"
#include "dbenums/equipment_enums.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "mgmt/console_command.h"
#include "mgmt/nms_report.h"
#include "tx/ctrl/tdma_tx_ctrl.h"
#include "tx/ctrl/tx_config.h"

namespace Morvane {

namespace {

constexpr uint32_t kAccessAll = 0xEFFFFFFE;
constexpr uint32_t kAccessCommission = 4;
constexpr uint32_t kFamilyWithSpread = 1;
constexpr uint32_t kPnSymbolRate = 128000;
constexpr int kOfflineReports = 5;

constexpr const char* kNeedsCli = "Please run tx cli enable prior to using this command\n";

template <void (TdmaTxCtrl::*Handler)(Writable&, int, const char* const[])>
int Trampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 1 || !out || !argv) return 0;
    if (!context) {
        if (Handler == &TdmaTxCtrl::OnPowerCommand) out->Printf("Invalid Tx object\n");
        return 0;
    }
    (static_cast<TdmaTxCtrl*>(context)->*Handler)(*out, argc, argv);
    return 0;
}

bool Is(const char* word, const char* name) { return std::strcmp(word, name) == 0; }

// The PN spread field's code and the factor it stands for.
int SpreadFactorOf(uint16_t code) {
    switch (code) {
        case 1:
            return 2;
        case 2:
            return 4;
        case 3:
            return 8;
        case 4:
            return 16;
        default:
            return 0;
    }
}

// A whole power text: the allowed characters alone pass "+-" and "1.2.3".
bool ReadPower(const char* text, float& out) {
    if (std::strspn(text, "+-0123456789.") != std::strlen(text)) return false;
    char* end = nullptr;
    float value = std::strtof(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value)) return false;
    out = value;
    return true;
}

const char* ModulationName(TxConfig* config) {
    return DbEnum<EModulationType>::NameOf(config ? config->GetPnModulation() : 0);
}

}  // namespace

void TdmaTxCtrl::RegisterConsoleCommands() {
    struct Row {
        uint32_t m_access;
        ConsoleHandler m_handler;
        const char* m_path;
        const char* m_help;
    };
    using C = TdmaTxCtrl;
    const Row rows[] = {
        {kAccessCommission, &Trampoline<&C::OnFreqCommand>, "tx/freq", "Tx Frequency"},
        {kAccessCommission, &Trampoline<&C::OnSymrateCommand>, "tx/symrate", "Tx Symbolrate"},
        {kAccessCommission, &Trampoline<&C::OnPnCommand>, "tx/pn", "Tx PN"},
        {kAccessCommission, &Trampoline<&C::OnCwCommand>, "tx/cw", "Tx CW"},
        {kAccessCommission, &Trampoline<&C::OnEnableCommand>, "tx/enable", "Tx Enable"},
        {kAccessCommission, &Trampoline<&C::OnPowerCommand>, "tx/power", "Tx Power"},
        {kAccessCommission, &Trampoline<&C::OnFsdCommand>, "tx/fsd", "Tx FSD"},
        {kAccessAll, &Trampoline<&C::OnOfflineCommand>, "offline", "Offline"},
        {kAccessAll, &Trampoline<&C::OnOnlineCommand>, "online", "Online"},
        {kAccessCommission, &Trampoline<&C::OnModCommand>, "tx/mod", "Tx Modulation"},
    };
    for (const Row& row : rows)
        ConsoleRegisterCommand(row.m_access, row.m_handler, this, row.m_path, row.m_help, false);
    if (m_owner && m_owner->GetBoardFamily() == kFamilyWithSpread)
        ConsoleRegisterCommand(kAccessCommission, &Trampoline<&C::OnSpreadCommand>, this,
                               "tx/spread", "Tx Spread factor", false);
    ConsoleRegisterCommand(kAccessCommission, &Trampoline<&C::OnSsbCommand>, this, "tx/ssb",
                           "Tx ssb Pattern", false);
}

bool TdmaTxCtrl::CliOrRefuse(Writable& out) const {
    if (m_cli) return true;
    out.Printf("%s", kNeedsCli);
    return false;
}

void TdmaTxCtrl::OnFreqCommand(Writable& out, int argc, const char* const argv[]) {
    if (!CliOrRefuse(out)) return;
    if (argc >= 2) {
        if (argc == 2 && Is(argv[1], "help")) {
            out.Printf("Usage: tx freq <freq(MHz)>\n");
            return;
        }
        double mhz = 0;
        // A frequency past the 32-bit Hz word would wrap: the one in force stays.
        if (ParseDoubleValue(argv[1], mhz)) {
            double hz = std::trunc(mhz * 1000000.0);
            if (hz >= 0.0 && hz <= 4294967295.0) SetTxFrequency(static_cast<uint32_t>(hz));
        }
    }
    out.Printf("Tx Frequency = %9.4f MHz\n", m_tx_frequency / 1000000.0);
}

void TdmaTxCtrl::OnSymrateCommand(Writable& out, int argc, const char* const argv[]) {
    if (!CliOrRefuse(out)) return;
    if (argc == 1) {
        out.Printf("Tx Symrate = %lu sym/s\n", static_cast<unsigned long>(m_symbol_rate));
        return;
    }
    if (Is(argv[1], "help")) {
        out.Printf("Usage: tx symrate <symrate>\n");
        return;
    }
    int32_t rate = 0;
    if (ParseLongValue(argv[1], rate)) SetSymbolRate(static_cast<uint32_t>(rate));
    out.Printf("Tx SymbolRate = %lu sym/s\n", static_cast<unsigned long>(m_symbol_rate));
}

void TdmaTxCtrl::OnPnCommand(Writable& out, int argc, const char* const argv[]) {
    if (!CliOrRefuse(out)) return;
    if (argc == 2 && Is(argv[1], "on")) {
        if (m_cw || m_ssb) {
            out.Printf("Please exit CW or SSB mode prior to running tx pn\n");
            return;
        }
        SetSymbolRate(kPnSymbolRate);
        SetBer();
        return;
    }
    if (argc == 2 && Is(argv[1], "off")) {
        UnsetBer();
        return;
    }
    out.Printf("Usage: tx pn on/off\n");
}

void TdmaTxCtrl::OnCwCommand(Writable& out, int argc, const char* const argv[]) {
    if (!CliOrRefuse(out)) return;
    if (argc == 1) {
        out.Printf("%s = %s\n\r", argv[0], m_cw ? "On" : "Off");
        return;
    }
    if (Is(argv[1], "on")) {
        if (m_pn || m_ssb)
            out.Printf("Please exit PN or SSB mode prior to running tx cw\n");
        else
            SetCw();
        return;
    }
    if (Is(argv[1], "off")) {
        UnsetCw();
        return;
    }
    out.Printf("Usage: tx cw [help]\n       tx cw [on|off]\n\r");
}

void TdmaTxCtrl::OnEnableCommand(Writable& out, int argc, const char* const argv[]) {
    constexpr const char* kUsage = "Usage: tx enable on/off\n";
    if (argc > 2) out.Printf("%s", kUsage);
    if (argc == 2) {
        if (Is(argv[1], "on")) {
            if (m_config) m_config->EnableBurst();
            SetConsoleTxEnable(true);
        } else if (Is(argv[1], "off")) {
            if (m_config) m_config->DisableBurst();
            SetConsoleTxEnable(false);
        } else if (Is(argv[1], "help")) {
            out.Printf("%s", kUsage);
        }
    }
    out.Printf("tx enable %s\n", m_config && m_config->IsBurstEnabled() ? "on" : "off");
}

void TdmaTxCtrl::OnPowerCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc >= 2) {
        if (!m_cli) {
            out.Printf("Please run tx cli enable prior to using this command for setting power\n");
            return;
        }
        float dbm = 0;
        if (!ReadPower(argv[1], dbm)) {
            out.Printf("Invalid character in input: %s\n", argv[1]);
            return;
        }
        SetPower(dbm, true);
    }
    double limit = m_pn ? m_pn_max_power_limit : m_max_power_limit;
    out.Printf("Tx Power  = %0.2f dBm\n", m_power);
    out.Printf("Max Power = %0.2f dBm  Min = %0.2f dBm\n", std::trunc(limit * 10.0) / 10.0,
               m_min_power);
    // Whole record zeroed: the receiver may read its first word.
    EventArgs::ConsoleRequest request;
    std::memset(static_cast<void*>(&request), 0, sizeof request);
    request.m_out = &out;
    Send(E_Event_DisplayPowerTable, DEV_COMMON_EXT, &request);
}

void TdmaTxCtrl::OnFsdCommand(Writable& out, int argc, const char* const argv[]) {
    out.Printf(" Current FSD is %d   Nominal FSD is %d\n\r", static_cast<int>(GetFsd()),
               static_cast<int>(m_nominal_fsd));
    if (argc != 2) return;
    int value = 0;
    if (std::sscanf(argv[1], "%d", &value) != 1) return;
    SetNominalFsd(value);
    out.Printf("Nominal FSD is now set to: %d\r\n", static_cast<int>(m_nominal_fsd));
}

void TdmaTxCtrl::OnOfflineCommand(Writable& out, int, const char* const[]) {
    SetOffline();
    out.Printf("Going Offline\n");
    uint32_t now = GetTickMs();
    for (int i = 0; i < kOfflineReports; ++i)
        EventReporter::Report(0, 4, GetLocalDid(),
                              "OFFLINE: initiated from console at time_tic=%u\n", now);
}

void TdmaTxCtrl::OnOnlineCommand(Writable& out, int, const char* const[]) {
    GoOnline();
    out.Printf("Going Online\n");
}

void TdmaTxCtrl::OnModCommand(Writable& out, int argc, const char* const argv[]) {
    if (!CliOrRefuse(out)) return;
    if (argc == 1) {
        out.Printf("tx mod : %s\r\n", ModulationName(m_config));
        return;
    }
    if (!m_pn) {
        out.Printf("Setting modulation is only available in tx pn on mode.\n");
        return;
    }
    if (argc != 2) {
        out.Printf("Usage: tx mod <modulation>\n");
        return;
    }
    // Read unsigned: a negative or unreadable number is no modulation.
    uint32_t modulation = 0;
    if (ScanUnsigned32(argv[1], 10, &modulation) && modulation < 3) {
        if (m_config) m_config->SetPnModulation(static_cast<uint16_t>(modulation));
        m_modulation = modulation;
        out.Printf("tx mod : %s\n", ModulationName(m_config));
    } else {
        out.Printf("This modulation is not supported. Supported Modulations are\n");
        out.Printf("0 - BPSK; 1 - QPSK; 2 - 8PSK\n");
    }
    SetPower(m_power, true);
}

void TdmaTxCtrl::OnSpreadCommand(Writable& out, int argc, const char* const argv[]) {
    if (!CliOrRefuse(out)) return;
    if (argc == 1) {
        out.Printf("tx spread factor: %d\n",
                   SpreadFactorOf(m_config ? m_config->GetPnSpread() : 0));
        return;
    }
    if (!m_config || m_config->GetPnModulation() != 0) {
        out.Printf("Setting Spread factor is only available in BPSK mode.\n");
        return;
    }
    if (argc != 2) {
        out.Printf("Usage: tx spread <spread factor>\n");
        return;
    }
    struct Factor {
        uint32_t m_factor;
        uint16_t m_code;
    };
    static constexpr Factor kFactors[] = {{0, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}};
    uint32_t factor = 0;
    const Factor* chosen = nullptr;
    if (ScanUnsigned32(argv[1], 10, &factor))
        for (const Factor& row : kFactors)
            if (row.m_factor == factor) chosen = &row;
    if (!chosen) {
        out.Printf("This spread factor is not supported. Supported spread factors are\n");
        out.Printf("0 - Non-Spread; 2 - SF2; 4 - SF4; 8 - SF8; 16 - SF16\n");
        return;
    }
    m_config->SetInsertUncoded(1);
    m_spreading_factor = chosen->m_factor == 0 ? 1 : chosen->m_factor;
    m_config->SetPnSpread(chosen->m_code);
    out.Printf("tx spread factor : %d\n", SpreadFactorOf(m_config->GetPnSpread()));
}

void TdmaTxCtrl::OnSsbCommand(Writable& out, int argc, const char* const argv[]) {
    if (!CliOrRefuse(out)) return;
    if (argc == 2) {
        bool high = Is(argv[1], "high");
        if (high || Is(argv[1], "low")) {
            if (m_cw || m_pn)
                out.Printf("Please exit CW or PN mode prior to running SSB\n");
            else
                SetSsbPattern(!high);
            return;
        }
        if (Is(argv[1], "off")) {
            UnsetSsbPattern();
            return;
        }
    }
    out.Printf("Usage: tx ssb high/low/off\n");
}

}  // namespace Morvane
