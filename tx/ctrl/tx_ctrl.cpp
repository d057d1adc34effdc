#include "tx/ctrl/tx_ctrl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/inhibit/tx_inhibit.h"
#include "board/proc_entry.h"
#include "dbenums/db_enum.h"
#include "dbenums/equipment_enums.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"
#include "rx/phy/phy_tables.h"
#include "tx/ctrl/tx_config.h"

namespace Morvane {

namespace {

constexpr const char* kMissedCount = "/proc/fpga/pci/btp/missed-cnt";
constexpr const char* kExpectedSeqNum = "/proc/fpga/pci/btp/expected-seq-num";
constexpr const char* kSofInEnable = "/proc/cpld/backplane/sof-in-en";
constexpr const char* kSof1OutEnable = "/proc/cpld/backplane/sof1-out-en";
constexpr const char* kBpSofEnable = "/proc/cpld/backplane/bp-sof-en";
constexpr int kModelWithBucGating = 132;

template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

// The KX4R (ATDMA) FEC types state their code rate; the others a block.
bool IsAtdmaFec(uint16_t fec) { return fec >= 23 && fec <= 46; }

// Adds 0.5 and truncates, as the board does, but never past the range:
// a rate that does not fit (or a block with no bits) answers 0 or the top.
uint32_t RoundToU32(double value) {
    if (!(value >= 0)) return 0;
    value += 0.5;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

// Accumulates what a 16-bit hardware counter moved since its last raw value.
void Accumulate(uint32_t raw, uint32_t& last_raw, uint32_t& count) {
    // The counter wraps at 65536; the difference modulo 65536 loses no count.
    count += (raw - last_raw) & 0xFFFFu;
    last_raw = raw;
}

int CliTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !out) return 0;
    static_cast<TxCtrl*>(context)->OnCliCommand(*out, argc, argv);
    return 0;
}

}  // namespace

TxCtrl::TxCtrl(BoardCtrl* owner, uint32_t id)
    : Interface(owner, id), Timer::Periodic("TX_DEVICE") {}

TxCtrl::~TxCtrl() {
    // The console must not call into a controller that has gone.
    if (m_commands_registered) ConsoleRemoveCommands(this);
    m_base_events.clear();
    if (m_btp_seq_fd >= 0) close(m_btp_seq_fd);
    Deactivate();
}

bool TxCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_SetMgr, &TxCtrl::OnSetMgr},
        {E_Event_GetMgr, &TxCtrl::OnGetMgr},
        {E_Event_IsFreqPwrInitDone, &TxCtrl::OnIsFreqPwrInitDone},
        {E_Event_TxGetBitRate, &TxCtrl::OnTxGetBitRate},
        {E_Event_GetTxSR, &TxCtrl::OnGetTxSr},
        {E_Event_GetFwBTPSeqNum, &TxCtrl::OnGetFwBtpSeqNum},
        {E_Event_GetMismatchedBTPCnt, &TxCtrl::OnGetMismatchedBtpCnt},
        {E_Event_GetMsBTPCnt, &TxCtrl::OnGetMsBtpCnt},
        {E_Event_GetTxFreq, &TxCtrl::OnGetTxFreq},
        {E_Event_GetSpreadFac, &TxCtrl::OnGetSpreadFac},
        {E_Event_GetSSEnabled, &TxCtrl::OnGetSsEnabled},
        {E_Event_ProcessTxState, &TxCtrl::OnProcessTxState},
        {E_Event_MsdBTPCount, &TxCtrl::OnMsdBtpCount},
        {E_Event_ResetBTPCount, &TxCtrl::OnResetBtpCount},
        {E_Event_GetTxCLIEna, &TxCtrl::OnGetTxCliEna},
        {E_Event_SetTxCLIEna, &TxCtrl::OnSetTxCliEna},
        {E_Event_GetTxMobileMuteEna, &TxCtrl::OnGetTxMobileMuteEna},
        {E_Event_SetTxMobileMuteEna, &TxCtrl::OnSetTxMobileMuteEna},
        {E_Event_GetTxCLIMobileMuteEna, &TxCtrl::OnGetTxCliMobileMuteEna},
        {E_Event_IsSetCW, &TxCtrl::OnIsSetCw},
        {E_Event_IsSetPN, &TxCtrl::OnIsSetPn},
        {E_Event_GetModScpc, &TxCtrl::OnGetModScpc},
        {E_Event_WatchdogKick, &TxCtrl::OnWatchdogKick},
        {E_Event_GetTxEnCmdStatus, &TxCtrl::OnGetTxEnCmdStatus},
        {E_Event_IsOfflineCommandEnabled, &TxCtrl::OnIsOfflineCommandEnabled},
    };
    for (const auto& [code, handler] : handlers)
        m_base_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool TxCtrl::Reload(Options* options) {
    m_options = options;
    return true;
}

bool TxCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_base_events.find(static_cast<int32_t>(event));
    if (found == m_base_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

bool TxCtrl::RegisterCommands() {
    ConsoleRegisterCommand(4, &CliTrampoline, this, "tx/cli", "Tx CLI Enable", false);
    m_commands_registered = true;
    return true;
}

void TxCtrl::ReportSymbolRate(void* reply) {
    if (reply) As<EventArgs::Word>(reply)->m_value = m_symbol_rate;
}

void TxCtrl::DisableSofBackplane() {
    for (const char* path : {kSofInEnable, kSof1OutEnable, kBpSofEnable})
        ProcEntry(path).SetAbsolute(0);
}

void TxCtrl::OnTimeout(uint32_t) {
    TracePrintf("Give this function (TxCtrl::OnTimeout)some body\n");
}

bool TxCtrl::ActivateTimer() {
    Start(kTickMs);
    return true;
}

uint32_t TxCtrl::SymbolRateFromBitRate(uint32_t bit_rate) const {
    double bits_per_symbol = m_modulation + 1.0;
    if (IsAtdmaFec(m_fec_code)) {
        double rate = FecTypeParams(m_fec_code).m_code_rate;
        if (!(rate > 0)) return 0;
        return RoundToU32(bit_rate / rate / bits_per_symbol);
    }
    uint32_t n = 0;
    uint32_t k = 0;
    FecBlockBits(m_fec_code, n, k);
    if (k == 0) return 0;
    return RoundToU32(static_cast<double>(bit_rate) * n / bits_per_symbol / k);
}

uint32_t TxCtrl::BitRateFromSymbolRate(uint32_t symbol_rate) const {
    double bits_per_symbol = m_modulation + 1.0;
    if (IsAtdmaFec(m_fec_code))
        return RoundToU32(symbol_rate * FecTypeParams(m_fec_code).m_code_rate * bits_per_symbol);
    uint32_t n = 0;
    uint32_t k = 0;
    FecBlockBits(m_fec_code, n, k);
    if (n == 0) return 0;
    return RoundToU32(static_cast<double>(symbol_rate) * k * bits_per_symbol / n);
}

void TxCtrl::RefreshBtpCounts() {
    uint32_t raw = 0;
    ProcEntry(kMissedCount).GetAbsolute(raw);
    Accumulate(raw & 0xFFFFu, m_last_missed_raw, m_missed_btp);
    Accumulate(raw >> 16, m_last_mismatched_raw, m_mismatched_btp);
}

uint16_t TxCtrl::GetExpectedBtpSeqNum() {
    if (m_btp_seq_fd < 0) {
        m_btp_seq_fd = open(SysPath(kExpectedSeqNum).c_str(), O_RDONLY | O_CLOEXEC);
        if (m_btp_seq_fd < 0) {
            TracePrintf("Couldnt open btp/expected-seq-num\n");
            return 0;
        }
    }
    char text[17] = {};
    ssize_t length = read(m_btp_seq_fd, text, 16);
    if (length <= 0) return 0;
    // The field is read again from the same place next time.
    lseek(m_btp_seq_fd, -length, SEEK_CUR);
    return static_cast<uint16_t>(strtoul(text, nullptr, 10));
}

void TxCtrl::OnCliCommand(Writable& out, int argc, const char* const argv[]) {
    bool model_132 =
        GetBoardQueries() && GetBoardQueries()->GetModelNumber() == kModelWithBucGating;
    if (argc >= 2) {
        if (strcmp(argv[1], "enable") == 0) {
            out.Printf(
                " Warning: Remote will not listen to timeplans when in tx cli enable mode.\n"
                " This mode is intended for commissioning of remotes.\n");
            EventArgs::Power power;
            Send(E_Event_GetPwr, DEV_TX_TXCTRL, &power);
            out.Printf(" Tx Power    = %6.2f dbm\n", power.m_value);
            out.Printf(" Tx Frequency = %9.4f MHz\n", m_tx_frequency / 1000000.0);
            out.Printf(" Tx Symrate = %" PRIu32 " sym/s\n", m_symbol_rate);
            int32_t modulation = m_config ? m_config->GetPnModulation() : 0;
            out.Printf(" Tx mod : %s\r\n", DbEnum<EModulationType>::NameOf(modulation));
            out.Printf(
                " Before executing tx cw or tx pn please ensure the proper settings are chosen "
                "by using console commands.\n");
            m_cli = true;
            if (model_132) {
                EventArgs::PaddedByte gating{1};
                Send(E_Event_SetBucPaGatingEn, DEV_TX_EXPBRD, &gating);
                if (m_config) m_config->SetTxIflPower(0);
            }
        } else if (strcmp(argv[1], "disable") == 0) {
            if (model_132) {
                EventArgs::PaddedByte gating{0};
                Send(E_Event_SetBucPaGatingEn, DEV_TX_EXPBRD, &gating);
                if (m_config) m_config->SetTxIflPower(0);
            }
            Send(E_Event_UnsetCW, DEV_TX_TXCTRL, nullptr);
            Send(E_Event_UnsetBER, DEV_TX_TXCTRL, nullptr);
            Send(E_Event_UnsetSSBPattern, DEV_TX_TXCTRL, nullptr);
            EventArgs::SetPwrLvl level;
            level.m_power = -35.0;
            level.m_apply = 1;
            Send(E_Event_SetPwrLvl, DEV_TX_TXCTRL, &level);
            m_cli = false;
        } else {
            out.Printf("%s\n", "Usage: tx-cli enable|disable");
        }
    }
    out.Printf(" Tx CLI\t: %s\n", m_cli ? "Enabled" : "Disabled");
}

bool TxCtrl::Send(uint32_t event, uint32_t destination, void* argument) {
    return m_owner && m_owner->SendEvent(event, m_id, destination, argument);
}

void TxCtrl::OnSetMgr(void* argument) {
    if (argument)
        SetManager(static_cast<Timer::Manager*>(As<EventArgs::TimerManager>(argument)->m_manager));
}

void TxCtrl::OnGetMgr(void* argument) {
    if (argument) As<EventArgs::TimerManager>(argument)->m_manager = GetManager();
}

void TxCtrl::OnIsFreqPwrInitDone(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_freq_power_init_done;
}

void TxCtrl::OnTxGetBitRate(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = BitRateFromSymbolRate(m_symbol_rate);
}

void TxCtrl::OnGetTxSr(void* argument) { ReportSymbolRate(argument); }

void TxCtrl::OnGetFwBtpSeqNum(void* argument) {
    uint16_t number = GetExpectedBtpSeqNum();
    // Answered in the whole word, which is what the facade reads.
    if (argument) As<EventArgs::Word>(argument)->m_value = number;
}

void TxCtrl::OnGetMismatchedBtpCnt(void* argument) {
    RefreshBtpCounts();
    if (argument) As<EventArgs::Word>(argument)->m_value = m_mismatched_btp;
}

void TxCtrl::OnGetMsBtpCnt(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_missed_btp;
}

void TxCtrl::OnGetTxFreq(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_tx_frequency;
}

void TxCtrl::OnGetSpreadFac(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_spreading_factor;
}

void TxCtrl::OnGetSsEnabled(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_ss_enabled;
}

void TxCtrl::OnProcessTxState(void* argument) {
    if (!argument) return;
    auto* request = As<EventArgs::ConsoleRequest>(argument);
    request->m_flag = 1;
    Writable* out = request->m_out;
    if (!out) return;
    EventArgs::PaddedByte demod;
    Send(E_Event_GetDmdLckStatus, DEV_RX1_RXCTRL, &demod);
    out->Printf("Demod Status\t\t: %s\n", demod.m_value ? "Locked" : "Unlocked");
    out->Printf("NCR Status\t\t: %s\n", IsNcrLocked() ? "Locked" : "Unlocked");
    if (GetMode() == kModeScpc) return;
    out->Printf("Missed BTP Count\t: %d\n", static_cast<int>(m_missed_btp));
    RefreshBtpCounts();
    out->Printf("Mismatched BTP Count\t: %d\n", static_cast<int>(m_mismatched_btp));
    EventArgs::Word unavailable;
    Send(E_Event_ExpectedBtpSeq, DEV_COMMON_EXT, &unavailable);
    out->Printf("BTP Seq-Num UnAvailable\t: %d\n", static_cast<int>(unavailable.m_value));
}

void TxCtrl::OnMsdBtpCount(void* argument) {
    if (!argument) return;
    As<EventArgs::BtpCounts>(argument)->m_missed = m_missed_btp;
    As<EventArgs::BtpCounts>(argument)->m_mismatched = m_mismatched_btp;
}

void TxCtrl::OnResetBtpCount(void*) {
    ProcEntry(kMissedCount).SetAbsolute(0);
    m_missed_btp = 0;
    m_last_missed_raw = 0;
    m_mismatched_btp = 0;
    m_last_mismatched_raw = 0;
}

void TxCtrl::OnGetTxCliEna(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_cli;
}

void TxCtrl::OnSetTxCliEna(void* argument) {
    if (argument) m_cli = As<EventArgs::Byte>(argument)->m_value != 0;
}

void TxCtrl::OnGetTxMobileMuteEna(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_mobile_mute;
}

void TxCtrl::OnSetTxMobileMuteEna(void* argument) {
    if (!argument) return;
    m_mobile_mute = As<EventArgs::Byte>(argument)->m_value != 0;
    if (m_config) m_config->SetTxMute(m_mobile_mute);
}

void TxCtrl::OnGetTxCliMobileMuteEna(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = m_cli || m_mobile_mute || TxInhibitActive();
}

void TxCtrl::OnIsSetCw(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_cw;
}

void TxCtrl::OnIsSetPn(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_pn;
}

void TxCtrl::OnGetModScpc(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_modulation;
}

void TxCtrl::OnWatchdogKick(void* argument) {
    if (argument && m_config) m_config->SetTxMute(As<EventArgs::UShort>(argument)->m_value);
}

void TxCtrl::OnGetTxEnCmdStatus(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_tx_en_cmd_status;
}

void TxCtrl::OnIsOfflineCommandEnabled(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_offline;
}

}  // namespace Morvane
