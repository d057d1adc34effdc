/*
 * Plays a two-path demodulator driven by events. Handle moves the started, searched and stopped
 * flags of a path, and Locked joins them with the board's reset field and the outbound switch. The
 * flags, symbol rate and coarse carrier offset stay in the chip object, while the other
 * measurements come from input files at each event, so an edited file shows in the next reply. The
 * NCR fields on the field port use the same Locked, so they agree with the lock events of the
 * first path.
 */
#include "rx/sim_stv0900.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/sys_path.h"
#include "platform/sim/sim_board.h"
#include "rx/rx_ctrl.h"

namespace Morvane {

namespace {

constexpr const char* kKelvraNcr = "/proc/fpga/dvbs2/rx1/ncr-lock";
constexpr const char* kVornaNcr = "/proc/fpga/pci/brd-ctrl/ncr-lock";

// A signed decimal number from a board file; the default when it is missing
// or holds no number.
int64_t ReadNumber(const std::string& board_path, int64_t fallback) {
    FILE* file = std::fopen(SysPath(board_path.c_str()).c_str(), "re");
    if (!file) return fallback;
    char text[32] = {};
    size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 0);
    return end == text ? fallback : value;
}

// Path 0 reads from rx1/, a non-zero path from rx2/.
int64_t Input(uint32_t path, const char* name, int64_t fallback) {
    return ReadNumber(std::string(SimStv0900Chip::kInputDir) + (path ? "rx2/" : "rx1/") + name,
                      fallback);
}

// The line is active low: a non-zero field means out of reset. A family and path without a reset
// field, or a field that cannot be read, count as in reset.
bool OutReset(uint32_t family, uint32_t path) {
    const char* field = Stv0900ResetField(family, path);
    if (!field) return false;
    uint32_t value = 0;
    std::string board = std::string(Stv0900Device::kBoardControlDir) + field;
    return FieldFiles().Read(board.c_str(), 10, value) && value != 0;
}

bool OutboundOn(uint32_t path) {
    return ReadNumber(std::string(Sim::kSimOutboundDir) + (path ? "rx2" : "rx1"), 1) == 1;
}

// Only the low eight bits are kept, so an input of 256 would reply 0. A null record is skipped.
void SetByte(void* record, int64_t value) {
    if (record) static_cast<EventArgs::PaddedByte*>(record)->m_value = static_cast<uint8_t>(value);
}

// A negative number wraps to 32 bits: -250 is stored as 4294967046, which a reader that takes the
// word as signed sees as -250 again.
void SetWord(void* record, int64_t value) {
    if (record) static_cast<EventArgs::Word*>(record)->m_value = static_cast<uint32_t>(value);
}

}  // namespace

// The flags come first, so a path that was not started or searched answers without reading a file.
bool SimStv0900Chip::Locked(uint32_t family, uint32_t path) const {
    const Path& p = m_paths[path & 1];
    return p.m_started && p.m_searched && !p.m_stopped && OutReset(family, path) &&
           OutboundOn(path);
}

bool SimStv0900Chip::Handle(uint32_t family, uint32_t path, uint32_t event, void* record) {
    Path& p = m_paths[path & 1];
    // Taken before the event changes a flag, so a start, search or stop shows in the lock from the
    // next event on.
    const bool locked = Locked(family, path);
    switch (event) {
        case E_Event_FESTV0900Init: {
            p.m_started = true;
            // A new start drops the earlier search, so the path has no lock until StartSearch
            // follows.
            p.m_searched = false;
            p.m_stopped = false;
            auto* init = static_cast<EventArgs::DemodInit*>(record);
            if (init) {
                p.m_symbol_rate = init->m_symbol_rate;
                // A refusal shows only in the record: the reply is 0 and the activity is not
                // marked ready. The flags above change either way, and Handle still returns true.
                const bool refused = Input(path, "init-refused", 0) != 0;
                init->m_reply = refused ? 0 : 1;
                if (!refused) Dvbs2RxActivity::SetDemodReadyOf(init->m_activity, true);
            }
            return true;
        }
        case E_Event_FESTV0900StartSearch:
            p.m_searched = true;
            p.m_stopped = false;
            return true;
        // Started and searched stay set, so StartSearch alone can bring the lock back.
        case E_Event_FESTV0900StopDemod:
            p.m_stopped = true;
            return true;
        // Clearing the start means that a search alone no longer gives lock; the path needs Init
        // first.
        case E_Event_ProgramDemod:
            p.m_started = false;
            p.m_searched = false;
            return true;
        // Only the rate changes; the flags stand, so a held lock survives the reload.
        case E_Event_FESTV0900ReloadSym:
            if (record) p.m_symbol_rate = static_cast<EventArgs::Word*>(record)->m_value;
            return true;
        // Init leaves this offset alone, so a written value outlasts a restart of the path.
        case E_Event_SetCarFreq1Val:
            if (record) p.m_carfreq1 = static_cast<EventArgs::SignedWord*>(record)->m_value;
            return true;
        case E_Event_GetCarFreq1Val:
            if (record) static_cast<EventArgs::SignedWord*>(record)->m_value = p.m_carfreq1;
            return true;
        case E_Event_GetPLFrameLock:
        case E_Event_FESTV0900GetCarrierLock:
        case E_Event_FESTV0900Status:
            SetByte(record, locked);
            return true;
        case E_Event_FESTV0900GetBBFrameCRCLock:
            // The input can only take the CRC lock away; it cannot give one to a path without
            // lock.
            SetByte(record, locked && Input(path, "bbcrc-lock", 1) != 0);
            return true;
        case E_Event_FESTV0900GetBBFrameCRCErrors:
            SetWord(record, Input(path, "bbcrc-errors", 0));
            return true;
        case E_Event_FESTV0900GetCarrierFrequencyOffset:
            SetWord(record, Input(path, "carrier-offset", 0));
            return true;
        case E_Event_GetCarFreq2Val:
            SetWord(record, Input(path, "carfreq2", 0));
            return true;
        case E_Event_FESTV0900GetSymRate: {
            // Added in 64 bits so that a negative offset subtracts: 5000000 with -250 gives
            // 4999750.
            const int64_t rate = p.m_symbol_rate + Input(path, "symrate-offset", 0);
            SetWord(record, rate);
            return true;
        }
        case E_Event_FESTV0900CarrierGetSNR:
            if (record) {
                auto* snr = static_cast<EventArgs::CarrierSnr*>(record);
                snr->m_raw = static_cast<uint32_t>(Input(path, "snr-raw", 0));
                // In tenths: the default 100 stands for 10.0.
                snr->m_snr_tenths = static_cast<int32_t>(Input(path, "snr-tenths", 100));
            }
            return true;
        case E_Event_FESTV0900GetRFLevel:
            SetWord(record, Input(path, "rf-level", 0));
            return true;
        case E_Event_FESTV0900GetAGCRaw:
            SetWord(record, Input(path, "agc-raw", 0));
            return true;
        case E_Event_GetAgcIqValue:
            SetWord(record, Input(path, "bb-gain", 0));
            return true;
        case E_Event_GetSTChipID:
            SetWord(record, Input(path, "chip-id", 32));
            return true;
        case E_Event_FESTV0900GetTSLineStatus:
            SetByte(record, Input(path, "ts-status", 1));
            return true;
        case E_Event_FESTV0900GetFilterCounts:
            if (record) {
                auto* counts = static_cast<EventArgs::FilterCounts*>(record);
                counts->m_snr_outliers = static_cast<uint32_t>(Input(path, "snr-outliers", 0));
                counts->m_bad_unlocks = static_cast<uint32_t>(Input(path, "bad-unlocks", 0));
            }
            return true;
        case E_Event_FESTV0900GetModCod:
            SetWord(record, Input(path, "modcod", 0));
            return true;
        case E_Event_FESTV0900GetPilotStatus:
            SetByte(record, Input(path, "pilot", 1));
            return true;
        case E_Event_FESTV0900GetFrameLength:
            SetByte(record, Input(path, "short-frame", 0));
            return true;
        case E_Event_GetDemodLockTime:
            // Without lock the time is 0, whatever the file holds.
            SetWord(record, locked ? Input(path, "lock-time", 0) : 0);
            return true;
        case E_Event_FESTV0900GetSymTimingLck:
            SetWord(record, locked);
            return true;
        default:
            // The remaining codes only program the chip.
            return true;
    }
}

bool SimStv0900Chip::Owns(const char* path) const {
    return path && (std::strcmp(path, kKelvraNcr) == 0 || std::strcmp(path, kVornaNcr) == 0);
}

bool SimStv0900Chip::Read(const char* path, int, uint32_t& out) {
    // A path other than the Kelvra field is taken as family 6, so call this only with a path that
    // Owns accepted. The reading covers path 0 alone.
    const uint32_t family = std::strcmp(path, kKelvraNcr) == 0 ? 4 : 6;
    out = Locked(family, 0) ? 1 : 0;
    return true;
}

bool SimStv0900Chip::Write(const char* path, uint32_t value) {
    return FieldFiles().Write(path, value);
}

void AddSimulatedStv0900() {
    static SimStv0900Chip chip;
    static bool added = false;
    // Runs on each call, before the early return, so a repeated call makes this chip the
    // demodulator again while the board's list gets it only once.
    SetStv0900Chip(&chip);
    if (added) return;
    added = true;
    SimulatedBoardChips().AddChip(&chip);
}

}  // namespace Morvane
