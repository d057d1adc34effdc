// OOB::ScpcRtnRemote: construction, options, the link maintenance, the
// carrier, the corrections, the frame paths and the timers.
#include "oob/scpc/scpc_rtn_remote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/board_queries.h"
#include "board/event_args.h"
#include "board/ext_intf.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/report_event.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "mgmt/console_command.h"
#include "oob/remote/si_parser.h"
#include "rx/phy/phy_tables.h"

namespace Morvane {
namespace OOB {

namespace {

constexpr int kFamilyYltra = 1;
// The bounds are in milliseconds. An interval missing from the options reads as 0 and is raised to
// the minimum.
constexpr uint32_t kMinFreqInterval = 250;
constexpr uint32_t kMinPowerInterval = 32;
constexpr uint32_t kMaxIntervalYltra = 2240;
constexpr uint32_t kMaxInterval = 2486;
constexpr uint32_t kScpcSlotType = 2;
constexpr const char kHelp[] = "SCPC Remote Stats";
constexpr const char kUsage[] = "usage: scpc si|lm\r\n";
constexpr const char kSiUsage[] = "usage: scpc si <all|sct|fct|tct|info>\r\n";
constexpr const char kLmUsage[] = "usage: scpc lm toggle\r\n";

// Process-wide, as on the board: the first detection after start waits for
// the LFO, and the LFO references and log outlive a layer.
bool g_first_time = true;
bool g_prev_set = false;
// The offset at which the last drift correction was sent. It stays put while the drift is too
// small to correct.
long g_prev_lfo = 0;
// The offset seen by the last completed run of LfoCorrection, with or without a correction. It
// serves only to spot a sudden jump.
long g_last_lfo = 0;
bool g_lfo_header_written = false;
std::FILE* g_lfo_log = nullptr;
bool g_ucp_print = false;
uint32_t g_50ms = 0;

// Converts milliseconds to units of 4096 clock cycles. With a 27 MHz clock and 250 ms, 27000 * 250
// = 6750000 cycles, and the shift by 12 gives 1647. The product is taken in 64 bits so that it
// can't overflow before the cap is applied.
uint16_t StepTicks(uint32_t clock_hz, uint32_t interval) {
    // A long interval would wrap the 16-bit field to a short one.
    const uint64_t ticks = (uint64_t{clock_hz / 1000} * interval) >> 12;
    return static_cast<uint16_t>(ticks > 0xFFFF ? 0xFFFF : ticks);
}

uint32_t Clamp(uint32_t value, uint32_t low, uint32_t high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

// Power in dB as the hub's tenths; rounded, so that -9.3 dB stays -93.
int32_t Tenths(float db) { return static_cast<int32_t>(std::lround(double{db} * 10.0)); }

// The carrier record, field by field in a fixed big-endian layout, so that
// two records compare equal exactly when their fields do.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// The bytes are widened to unsigned before the shift; a top byte of 0x80 or more would otherwise
// be shifted into the sign bit of an int.
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Bytes 30 and 31 belong to no field. Clearing the whole record first gives them a fixed value,
// without which two equal carriers could compare as different.
void PackCarrier(const EventArgs::ScpcCarrierInfo& info, uint8_t* out) {
    std::memset(out, 0, ScpcRtnRemote::kCarrierRecordSize);
    Put32(out, static_cast<uint32_t>(info.m_inroute_id));
    uint64_t frequency = 0;
    // The bit pattern is stored, not a rounded number, so UnpackCarrier gets back exactly the same
    // double. The frame length is handled likewise.
    std::memcpy(&frequency, &info.m_frequency_hz, sizeof frequency);
    Put32(out + 4, static_cast<uint32_t>(frequency >> 32));
    Put32(out + 8, static_cast<uint32_t>(frequency));
    uint32_t length = 0;
    std::memcpy(&length, &info.m_frame_length_ms, sizeof length);
    Put32(out + 12, length);
    Put32(out + 16, info.m_symbol_rate);
    Put32(out + 20, info.m_block_count);
    Put16(out + 24, info.m_fec_type);
    Put16(out + 26, info.m_spreading_factor);
    Put16(out + 28, info.m_modulation);
    Put32(out + 32, info.m_blocks_per_frame);
}

// Has to mirror the offsets of PackCarrier. A record of zeros unpacks to inroute 0 and frequency
// 0, which is what remains after a long loss of the demodulator lock.
EventArgs::ScpcCarrierInfo UnpackCarrier(const uint8_t* in) {
    EventArgs::ScpcCarrierInfo info;
    info.m_inroute_id = static_cast<int32_t>(Get32(in));
    const uint64_t frequency = uint64_t{Get32(in + 4)} << 32 | Get32(in + 8);
    std::memcpy(&info.m_frequency_hz, &frequency, sizeof frequency);
    const uint32_t length = Get32(in + 12);
    std::memcpy(&info.m_frame_length_ms, &length, sizeof length);
    info.m_symbol_rate = Get32(in + 16);
    info.m_block_count = Get32(in + 20);
    info.m_fec_type = Get16(in + 24);
    info.m_spreading_factor = Get16(in + 26);
    info.m_modulation = Get16(in + 28);
    info.m_blocks_per_frame = Get32(in + 32);
    return info;
}

}  // namespace

ScpcRtnRemote::ScpcRtnRemote(void* route_a, void* route_b, Demand::Scheduler* scheduler,
                             uint32_t* tx_state, InNetworkTarget* in_network)
    : Remote(route_a, route_b, scheduler, tx_state, in_network) {
    ReturnMode = kReturnScpc;
    m_headroom = kDefaultHeadroom;
    // While this marker stands, the next link maintenance message must bring an initial power
    // within the limits before the carrier can go up.
    m_lastPowerValue = kPowerUnset;
    // Far below the default minimum of -35 dB, so a first initial power within the default limits
    // differs from it and counts as a change.
    m_txPowerDb = -90.0f;
    SetHdlcAddress(&m_hdlc);
}

ScpcRtnRemote::~ScpcRtnRemote() {
    // A bit of 0 means that no requester was ever allocated, so there is nothing to give back.
    if (m_hw && m_ucpBit != 0) m_hw->FreeMuteRequester(m_ucpBit);
}

void ScpcRtnRemote::ResetScpcProcessValuesForTest() {
    g_first_time = true;
    g_prev_set = false;
    g_prev_lfo = 0;
    g_last_lfo = 0;
    g_lfo_header_written = false;
    // Closed before the pointer is cleared, as no other reference to the open file is kept.
    if (g_lfo_log) std::fclose(g_lfo_log);
    g_lfo_log = nullptr;
    g_ucp_print = false;
    g_50ms = 0;
}

void ScpcRtnRemote::SetUcpPrint(bool on) { g_ucp_print = on; }
bool ScpcRtnRemote::GetUcpPrint() { return g_ucp_print; }
uint32_t ScpcRtnRemote::Get50msCounter() { return g_50ms; }

// Null without hardware. Each user tests for that and leaves out its modem calls.
ExtIntf* ScpcRtnRemote::Facade() const { return m_hw ? m_hw->Facade() : nullptr; }

// Without a link layer state manager there is no link to wait for, so the link counts as up.
bool ScpcRtnRemote::LinkUp() const { return m_llStateMgr == nullptr || LinkEstablished(); }

double ScpcRtnRemote::ParamDouble(int i) const { return m_params.GetValue(i).AsDouble(); }
void ScpcRtnRemote::SetParamDouble(int i, double value) { m_params.SetValue(i, Value(value)); }

void ScpcRtnRemote::LogLine(const char* format, ...) {
    if (g_lfo_log == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_lfo_log, format, args);
    va_end(args);
}

void ScpcRtnRemote::OnRxLock() { m_stats.SetInt(kRxLockStatus, 1); }
void ScpcRtnRemote::OnRxUnlock() { m_stats.SetInt(kRxLockStatus, 0); }

bool ScpcRtnRemote::Reload(Options* options) {
    if (!Remote::Reload(options)) return false;
    Group* oob = options ? options->FindGroup("OOB") : nullptr;
    // The number of UpdateStatus calls without a UCP record after which an acquired remote goes
    // back to sweeping.
    uint32_t count = 60;
    GroupGetUInt(oob, "ucp_out_of_network_count", count, 60);
    m_params.SetInt(kUcpOutOfNetworkCount, static_cast<int32_t>(count));

    Group* ucp = options ? options->FindGroup("UCP") : nullptr;
    GroupGetDouble(ucp, "max_power_level_in_db", m_maxPowerLimitDb, 7.0);
    GroupGetDouble(ucp, "min_power_level_in_db", m_minPowerLimitDb, -35.0);
    GroupGetBool(ucp, "enable", m_ucpEnable, true);
    GroupGetUInt(options ? options->FindGroup("LOCAL_FREQ_CTRL") : nullptr,
                 "tx_freq_lfo_correction_timeout", m_lfoCorrectionPeriod, 6);

    BoardQueries* queries = GetBoardQueries();
    const uint32_t limit =
        queries && queries->GetBoardFamily() == kFamilyYltra ? kMaxIntervalYltra : kMaxInterval;
    uint32_t interval = 0;
    GroupGetUInt(ucp, "freq_corr_step_interval", interval, 0);
    // Clamped before it is stored and turned into ticks, so the parameter and the ticks describe
    // the same interval. With no option set, 0 becomes 250 ms.
    interval = Clamp(interval, kMinFreqInterval, limit);
    m_params.SetInt(kFreqCorrStepInterval, static_cast<int32_t>(interval));
    m_freqStepTicks = StepTicks(m_clockHz, interval);
    interval = 0;
    GroupGetUInt(ucp, "power_corr_step_interval", interval, 0);
    interval = Clamp(interval, kMinPowerInterval, limit);
    m_params.SetInt(kPowerCorrStepInterval, static_cast<int32_t>(interval));
    m_powerStepTicks = StepTicks(m_clockHz, interval);
    SetParamDouble(kPowerCorrStepAmt, 0.5);

    GroupGetDouble(ucp, "freq_corr_step_size_df", m_freqStepSizeDf, -1.0);
    GroupGetDouble(ucp, "freq_corr_lfo_limit", m_freqLfoLimit, -1.0);
    GroupGetDouble(ucp, "freq_corr_lfo_upper_thresh", m_freqLfoUpperThresh, -1.0);
    GroupGetBool(options ? options->FindGroup("MODEM_PARAMETERS") : nullptr, "tx_specinv",
                 m_txSpecInv, false);
    // Applied to the step amount in ApplyFrequencyCorrection. The step count stays positive there,
    // so the direction rests on the amount alone.
    m_freqSign = m_txSpecInv ? -1 : 1;

    // From milliseconds to ticks of OnTimer100ms: 2500 gives 25. Anything below 100 would give 0
    // and is raised to one tick.
    const int32_t keepalive = Param(kKeepaliveTimeout) / 100;
    m_keepAlivePeriod = keepalive < 1 ? 1 : static_cast<uint32_t>(keepalive);

    // Muted until it is detected again.
    MuteUcp();
    return true;
}

bool ScpcRtnRemote::Init() {
    ConsoleRegisterCommand(kCommandAccess, &ScpcRtnRemote::ScpcCommand, this, "scpc", kHelp, false);
    if (!Remote::Init()) return false;
    // The requester is allocated once for the life of the layer. MuteUcp makes the same test,
    // because Reload may mute before Init has run.
    if (m_hw && m_ucpBit == 0) m_ucpBit = m_hw->AllocMuteRequester();
    return true;
}

void ScpcRtnRemote::MuteUcp() {
    if (m_hw && m_ucpBit == 0) m_ucpBit = m_hw->AllocMuteRequester();
    // The flag pairs each mute with one unmute, so repeated calls from timers and messages reach
    // the hardware only when the state changes.
    if (m_ucpMuted) return;
    MuteTx(m_ucpBit);
    m_ucpMuted = true;
}

void ScpcRtnRemote::UnmuteUcp() {
    if (!m_ucpMuted) return;
    UnmuteTx(m_ucpBit);
    m_ucpMuted = false;
}

// The transmitter is muted first, so nothing more is sent on the old assignment while the network
// is left and the state changes.
void ScpcRtnRemote::ToSweeping() {
    MuteUcp();
    LeaveNetwork();
    SetTxMode(kTxSweeping);
}

// ---- Link maintenance ----

std::unique_ptr<LinkMaintenanceMsg_14_0> ScpcRtnRemote::Assemble(const uint8_t* data,
                                                                 uint32_t length, bool* failed) {
    *failed = false;
    // Null with failed unset means that the message isn't whole yet or was dropped; failed is set
    // only for a segment that can't be decoded. For segments 0, 1 and 2 the first two calls give
    // null and the third gives the message, if segment 2 is marked as the last.
    auto segment = std::make_unique<LinkMaintenanceMsg_14_0>(data, length);
    if (!segment->IsDecoded()) {
        m_assembly.reset();
        *failed = true;
        return nullptr;
    }
    const uint8_t number = segment->GetSegmentNumber();
    // Segment 0 starts a new message and discards an unfinished one. Any other segment must follow
    // on directly: after 0 and 1, a repeated 1 is refused because 2 is due, and the whole message
    // is dropped.
    if (number == 0) {
        m_assembly = std::move(segment);
    } else if (m_assembly == nullptr ||
               m_assembly->GetSequenceNumber() != segment->GetSequenceNumber() ||
               m_assembly->GetSegmentNumber() + 1 != number ||
               !m_assembly->AppendSegment(*segment)) {
        // A lost, foreign or overflowing segment: the message cannot be whole.
        TraceLevelPrintf(3, "LM segment %u of sequence %u out of order, message dropped\n",
                         unsigned{number}, unsigned{segment->GetSequenceNumber()});
        m_assembly.reset();
        return nullptr;
    } else {
        // The assembled message takes over the number and the last mark of the newest segment,
        // since the next call checks against that number.
        m_assembly->SetSegmentNumber(number);
        m_assembly->SetLastSegment(segment->IsLastSegment());
    }
    if (!m_assembly->IsLastSegment()) return nullptr;
    // The move leaves m_assembly empty, so a stray later segment finds nothing to join and is
    // dropped.
    return std::move(m_assembly);
}

// The gates come before the assembly, so segments that arrive with an invalid key or in CLI mode
// are not collected. If one is lost that way in mid-message, the next is out of order and the
// message is dropped.
bool ScpcRtnRemote::ProcessLinkMaintenanceMsg(const uint8_t* data, uint32_t length) {
    if (!m_isNetKeyValid) {
        TraceLevelPrintf(0, "ERROR LM Message netkey is not valid\n");
        return false;
    }
    ExtIntf* x = Facade();
    if (x && x->GetTxCLIEna() != 0) {
        TraceLevelPrintf(3, "%s: Modem in CLI Mode, Ignoring LMM\n", "ProcessLinkMaintenanceMsg");
        return false;
    }
    bool failed = false;
    std::unique_ptr<LinkMaintenanceMsg_14_0> msg = Assemble(data, length, &failed);
    if (failed) {
        ReportEvent(0, 11, "ERROR Decoding LM Message");
        TraceLevelPrintf(0, "ERROR Decoding LM Message\n");
        return false;
    }
    // An incomplete message returns false too, so false does not always mean an error.
    if (msg == nullptr) return false;
    return ApplyLinkMaintenance(*msg);
}

// Works through a whole message: authorisation, checks, tables, assignment, initial power, state,
// and the UCP record last. The order matters, as the state change uses the assignment and power
// stored before it, and a correction should act on the carrier that results.
bool ScpcRtnRemote::ApplyLinkMaintenance(const LinkMaintenanceMsg_14_0& msg) {
    ExtIntf* x = Facade();
    if (!m_timeSyncDone) {
        m_timeSyncDone = true;
        if (x) x->SetTimeSyncLFO(1);
    }
    m_stats.SetInt(kLmStaleCount, 0);
    const bool authorised = msg.HasAuthorization(m_did);
    m_stats.SetInt(kLmAllocated, authorised ? 1 : 0);
    if (!authorised) {
        MuteUcp();
        LeaveNetwork();
        SetTxMode(kTxSweeping);
        // Inroute 0 is refused further down, so with this reset the next accepted assignment
        // always counts as a change. Until then UpdateCarrierInfo finds no carrier.
        m_assignedInrouteId = 0;
        m_assignedInroute = 0;
        TraceLevelPrintf(1, "Received LM msg but DID is not available %d\n",
                         static_cast<int>(m_stats.GetInt(kLmAllocated)));
        m_hdlc = 0;
        m_assignedHdlc = 0;
        m_hdlcListener.invoke(0);
        return false;
    }
    // Comes after the authorisation is recorded, so a mobile mute does not look like a lost
    // allocation to OnTimer1s.
    if (x && x->GetTxCLIMobileMuteEna() != 0) return false;

    uint32_t inroute = 0;
    uint16_t hdlc = 0;
    int32_t initial = 0;
    int32_t maximum = 0;
    bool in_network = false;
    if (!msg.FindAuthorization(m_did, &inroute, &hdlc, &initial, &maximum, &in_network, nullptr)) {
        TraceLevelPrintf(0, "Error in reading inroute and hdlc for DID: %d\n",
                         static_cast<int>(m_did));
        return false;
    }
    // Both old values are read before the maximum is overwritten, and are compared as whole tenths
    // because a float such as -9.3 isn't exact.
    const int32_t previous_power = Tenths(m_txPowerDb);
    const int32_t previous_max = Tenths(m_maxTxPowerDb);
    const float initial_db = static_cast<float>(initial) / 10.0f;
    m_maxTxPowerDb = static_cast<float>(maximum) / 10.0f;

    if (m_lmDump) msg.Print(GetConsoleOutput());

    if (inroute == 0 || hdlc == 0) {
        TraceLevelPrintf(0, "Error: inroute id %d hdlc %d\n", static_cast<int>(inroute),
                         static_cast<int>(hdlc));
        return false;
    }
    // The three tables are fetched with a single version number below, so a message that names
    // different ones can't be followed.
    if (msg.GetSctVersion() != msg.GetFctVersion() || msg.GetSctVersion() != msg.GetTctVersion()) {
        TraceLevelPrintf(0, "LM Msg Error si_version not matching\n");
        return false;
    }
    const uint32_t version = msg.GetSctVersion();
    if (m_stats.GetInt(kSiAllocated) == 0 || version != m_siVersion) {
        SiParser& parser = GetSiParser();
        parser.SetGroup(msg.GetIg());
        m_siVersion = version;
        const uint8_t v = static_cast<uint8_t>(version);
        if (!parser.GetSct(v) || !parser.GetFct(v) || !parser.GetTct(v)) {
            SetTxMode(kTxSweeping);
            TraceLevelPrintf(1, "Moving to STATE_SWEEPING, SI is not allocated\n");
            return false;
        }
        // Set before the call, because OnSiTableReceived tests it. For a first message no inroute
        // is assigned yet, so that call finds no carrier, and the state change further down
        // applies it instead.
        m_stats.SetInt(kSiAllocated, 1);
        OnSiTableReceived();
    }

    if (hdlc != m_hdlc) {
        m_hdlc = hdlc;
        m_assignedHdlc = hdlc;
        m_hdlcListener.invoke(hdlc);
    }

    bool changed = false;
    // m_txPowerDb holds the initial power the hub assigned, not the level after UCP corrections.
    // Those corrections therefore don't make the next message look like a change.
    if (inroute != m_assignedInrouteId || maximum != previous_max || initial != previous_power) {
        m_assignedInrouteId = inroute;
        m_assignedInroute = static_cast<uint16_t>(inroute);
        m_lastPowerValue = kPowerUnset;
        changed = true;
        // An acquired remote isn't sent to sweeping here: the change is carried out below, by
        // EnterAcquired or by the move to detected. In other states the transmitter is muted
        // first.
        if (GetTxState() == kTxAcquired) {
            TraceLevelPrintf(1, "Change in Carrier info\n");
        } else {
            ToSweeping();
            TraceLevelPrintf(1, "Moving to STATE_SWEEPING, Change in Carrier info\n");
        }
    }

    if (m_lastPowerValue == kPowerUnset) {
        // The marker stays unset on this return, so the next message has its initial power tested
        // again.
        if (initial_db < m_minPowerLimitDb || initial_db > m_maxPowerLimitDb) {
            TraceLevelPrintf(1, "Waiting for Valid Initial tx power\n");
            return false;
        }
        // Truncated to whole dB, so -9.3 becomes -9. The exact value that goes to the modem is
        // kept in m_txPowerDb.
        m_lastPowerValue = static_cast<int32_t>(initial_db);
        m_txPowerDb = initial_db;
    }

    if (!in_network) {
        m_stats.SetInt(kNetworkStatus, 0);
        UpdateRemoteStateToDetected(changed);
    } else {
        m_stats.SetInt(kNetworkStatus, 1);
        EnterAcquired(changed);
    }

    int16_t po = 0;
    int32_t fo = 0;
    if (msg.FindUcpInfo(m_did, &po, &fo)) {
        // Noted even if corrections are turned off, as UpdateStatus takes any UCP record for this
        // DID as a sign of life.
        m_ucpSeen = true;
        if (g_ucp_print) {
            const uint32_t now = GetTickMs();
            ConsolePrintf("UCP!: FO(%+6d), PO(%+5.1f) <%06u.%03u>\n", static_cast<int>(fo),
                          po / 10.0, static_cast<unsigned>(now / 1000),
                          static_cast<unsigned>(now % 1000));
        }
        if (m_ucpEnable) ApplyUcp(po, fo);
    }
    return true;
}

bool ScpcRtnRemote::ProcessSctMsg(const uint8_t* data, uint32_t length) {
    const bool taken = Remote::ProcessSctMsg(data, length);
    // Only a table that the base class took resets the age; a refused one lets the count go on.
    // The FCT and TCT below follow the same rule.
    if (taken) m_stats.SetInt(kSiStaleCount, 0);
    return taken;
}
bool ScpcRtnRemote::ProcessFctMsg(const uint8_t* data, uint32_t length) {
    const bool taken = Remote::ProcessFctMsg(data, length);
    if (taken) m_stats.SetInt(kSiStaleCount, 0);
    return taken;
}
bool ScpcRtnRemote::ProcessTctMsg(const uint8_t* data, uint32_t length) {
    const bool taken = Remote::ProcessTctMsg(data, length);
    if (taken) m_stats.SetInt(kSiStaleCount, 0);
    return taken;
}

// ---- The carrier and the state ----

void ScpcRtnRemote::OnSiTableReceived() {
    m_tablesArrived = true;
    const bool changed = UpdateCarrierInfo();
    ApplyCarrierInfo(changed);
    // Without tables, an authorisation and a valid initial power, only the carrier record is
    // refreshed and the state is left alone.
    if (m_stats.GetInt(kSiAllocated) == 0 || m_stats.GetInt(kLmAllocated) == 0 ||
        m_lastPowerValue == kPowerUnset)
        return;
    switch (GetTxState()) {
        case kTxOff:
            TraceLevelPrintf(1, "Received SI Table, Moving To STATE_SWEEPING\n");
            SetTxMode(kTxSweeping);
            break;
        case kTxAcquired:
            if (!changed) break;
            // The marker is cleared so that the next message applies its initial power again.
            // Reconfigure isn't affected, as it uses m_txPowerDb.
            m_lastPowerValue = kPowerUnset;
            Reconfigure();
            break;
        default:
            UpdateRemoteStateToDetected(true);
            break;
    }
}

// True means that a new carrier record was stored. False covers both an unchanged carrier and one
// that can't be found, and leaves the old record in place.
bool ScpcRtnRemote::UpdateCarrierInfo() {
    ExtIntf* x = Facade();
    if (x == nullptr || x->IsFreqPwrInitDone() == 0 || m_assignedInrouteId == 0) return false;
    SiParser& parser = GetSiParser();
    const uint8_t v = static_cast<uint8_t>(m_siVersion);
    const SCT* sct = parser.GetSct(v);
    const FCT* fct = parser.GetFct(v);
    const TCT* tct = parser.GetTct(v);
    if (!sct || !fct || !tct) return false;
    EventArgs::ScpcCarrierInfo info;
    bool found = false;
    for (uint16_t id : sct->m_inroutes) {
        if (id != m_assignedInrouteId) continue;
        const FCT::Frame* frame = fct->FindInroute(id);
        if (frame == nullptr) continue;
        for (const FCT::TimeslotGroup& group : frame->m_groups) {
            const TCT::TimeslotEntry* slot = tct->FindTimeslot(group.m_timeslotId);
            // One unsuitable timeslot refuses the whole inroute, even if an earlier group fitted.
            // When several groups fit, the values of the last one stand.
            if (slot == nullptr || slot->m_upstreamModeType != kScpcSlotType) return false;
            info.m_inroute_id = frame->m_id;
            info.m_frequency_hz = static_cast<double>(frame->m_cf) * 100.0;
            // The duration is in units of 1/27000 ms, so 3375000 gives 125 ms.
            info.m_frame_length_ms = static_cast<float>(frame->m_dur / 27000.0);
            info.m_symbol_rate = slot->m_symbolRate;
            info.m_block_count = slot->m_blockSize;
            info.m_fec_type = static_cast<uint16_t>(TCT::GetFecType(*slot));
            info.m_spreading_factor = static_cast<uint16_t>(slot->m_spread);
            info.m_modulation = static_cast<uint16_t>(slot->m_modulation);
            info.m_blocks_per_frame = frame->m_tc;
            found = true;
        }
    }
    if (!found) return false;
    uint8_t record[kCarrierRecordSize];
    PackCarrier(info, record);
    if (std::memcmp(record, m_carrierInfo, kCarrierRecordSize) == 0) return false;
    std::memcpy(m_carrierInfo, record, kCarrierRecordSize);
    return true;
}

void ScpcRtnRemote::ApplyCarrierInfo(bool changed) {
    if (!changed) return;
    // Callers may pass true without having refreshed the record, as the link maintenance path does
    // after a new assignment. If the record is already current, this call changes nothing.
    UpdateCarrierInfo();
    const EventArgs::ScpcCarrierInfo info = UnpackCarrier(m_carrierInfo);
    if (ExtIntf* x = Facade()) {
        EventArgs::ScpcUpdtFrmeInfo request{&info, 0};
        x->ScpcUpdtFrmeInfo(&request);
    }
    // The FEC types 23-46 are the KX4R codes; the others carry no rate here.
    uint32_t rate = 0;
    if (info.m_fec_type >= 23 && info.m_fec_type <= 46) {
        // The bits per symbol are m_modulation + 1. With 512000 symbols per second, a code rate of
        // 0.5 and m_modulation 1, the rate is 512000 bits per second.
        const FecParams params = FecTypeParams(info.m_fec_type);
        // Rounded to the nearest bit per second.
        rate = static_cast<uint32_t>(static_cast<double>(info.m_symbol_rate) * params.m_code_rate *
                                         (info.m_modulation + 1) +
                                     0.5);
    }
    m_bitRate = rate;
    m_rateListener.invoke(rate);
    // Needs the new carrier record, because the limits are derived from its frequency.
    ComputeFrequencyCorrectionParams();
    m_tablesArrived = false;
}

// Changes an active carrier between a mute and an unmute, so nothing is sent with half of the
// settings. The correction sum and LFO reference belong to the old carrier and start afresh.
void ScpcRtnRemote::Reconfigure() {
    MuteUcp();
    m_cumulativeCorrection = 0;
    m_resetLfoRef = true;
    ApplyCarrierInfo(true);
    if (ExtIntf* x = Facade()) {
        // The maximum goes first, so that the level set next meets the new limit and not the old
        // one.
        x->ScpcSetMxmPwr(m_maxTxPowerDb);
        x->SetPwrLvl(m_txPowerDb, true);
    }
    UnmuteUcp();
}

void ScpcRtnRemote::UpdateRemoteStateToDetected(bool carrier_changed) {
    // Messages that bring no change come here again and again. They must not reset the corrections
    // or set the power anew, so only the mute is lifted.
    if (!carrier_changed && GetTxState() == kTxDetected) {
        UnmuteUcp();
        return;
    }
    ExtIntf* x = Facade();
    const bool available = x && x->ScpcGtLFOAvbility() != 0;
    TraceLevelPrintf(0,
                     "ScpcRtnRemote::UpdateRemoteStateToDetected::carrier_changed_info:%d "
                     "lfo_available:%d m_wait_on_lfo:%d first_time_flag:%d\n",
                     carrier_changed ? 1 : 0, available ? 1 : 0, m_waitOnLfo ? 1 : 0,
                     g_first_time ? 1 : 0);
    // The first detection waits, and m_waitOnLfo keeps later calls waiting although g_first_time
    // is already cleared. Once a detection has gone through, later ones proceed even without the
    // LFO.
    if (!available && (m_waitOnLfo || g_first_time)) {
        TraceLevelPrintf(1, "Waiting for LFO\n");
        m_waitOnLfo = true;
        if (carrier_changed) m_carrierChangedPending = true;
        g_first_time = false;
        return;
    }
    TraceLevelPrintf(1, "Moving to STATE_DETECTED, Waiting for Network Status\n");
    // A change noted while waiting is joined in here. OnTimer1s resumes with false, and without
    // the pending flag the new carrier would not be applied.
    const bool changed = carrier_changed || m_carrierChangedPending;
    m_waitOnLfo = false;
    m_carrierChangedPending = false;
    g_first_time = false;
    SetTxMode(kTxDetected);
    MuteUcp();
    m_cumulativeCorrection = 0;
    m_resetLfoRef = true;
    ApplyCarrierInfo(changed);
    if (x) {
        if (changed) x->ScpcAplyFrqTx(1);
        x->ScpcSetMxmPwr(m_maxTxPowerDb);
        x->SetPwrLvl(m_txPowerDb, true);
    }
    UnmuteUcp();
}

void ScpcRtnRemote::EnterAcquired(bool carrier_changed) {
    // Comes before the state test, so a remote that is already acquired also takes over a changed
    // carrier.
    if (carrier_changed) Reconfigure();
    if (GetTxState() == kTxAcquired) return;
    TraceLevelPrintf(1, "\nACQ!: In Network\n");
    SetTxMode(kTxAcquired);
    // Needed when the remote comes from sweeping without a change, where the mute still stands.
    // After Reconfigure it has no effect.
    UnmuteUcp();
    EnterNetwork();
}

// ---- Corrections ----

void ScpcRtnRemote::ApplyUcp(int16_t po, int32_t fo) {
    // Power has its own busy test, so a frequency correction in progress doesn't hold it back.
    if (PowerUplinkControl()) ApplyPowerCorrection(po);
    if (!FrequencyUplinkControl()) return;
    ExtIntf* x = Facade();
    if (x && x->ScpcGetFreqOCS() != 0) {
        // The flag outlasts the busy time. Reports during a correction are dropped, the first one
        // after it only clears the flag, and the second one can be applied.
        m_correctionPending = true;
        return;
    }
    if (m_correctionPending) {
        // The report after a correction still measured the old frequency.
        m_correctionPending = false;
        return;
    }
    ApplyFrequencyCorrection(m_txSpecInv ? -static_cast<double>(fo) : static_cast<double>(fo),
                             kUcp);
}

void ScpcRtnRemote::ApplyPowerCorrection(int16_t po) {
    // The offset is in tenths of a dB, so anything up to 0.4 dB either way is left alone.
    if (po >= -4 && po <= 4) return;
    ExtIntf* x = Facade();
    if (x == nullptr) return;
    if (x->ScpcGetPwrOCS() != 0) {
        TraceLevelPrintf(
            0, "Could not apply PO correction as previous PO correction is in progress.\n");
        return;
    }
    const double current = x->GetPwrLvl() / 10.0;
    double target = current + po / 10.0;
    if (target > m_maxPowerLimitDb) target = m_maxPowerLimitDb;
    if (target < m_minPowerLimitDb) target = m_minPowerLimitDb;
    const double amount = ParamDouble(kPowerCorrStepAmt);
    if (!(amount > 0)) return;
    // Truncation toward zero keeps the result from passing the target. At -10.0 dB with PO 12 the
    // target is -8.8 dB, 1.2 / 0.5 gives 2 steps, and the new power is -9.0 dB.
    const int32_t steps = static_cast<int32_t>((target - current) / amount);
    if (steps == 0) return;
    const double power = current + steps * amount;
    m_lastPowerValue = static_cast<int32_t>(power);
    TraceLevelPrintf(7, "PO %d correction %lf num steps %d status %d Cur power %d\n",
                     static_cast<int>(po), steps * amount, static_cast<int>(steps), 0,
                     static_cast<int>(current));
    EventArgs::ScpcPowerCorrection record;
    record.m_power_dbm = power;
    // The sign is turned: raising the power by two steps is sent as -2.
    record.m_adjust_steps = static_cast<int16_t>(-steps);
    record.m_adjust_timer = m_powerStepTicks;
    x->ScpcSetPwrCrr(&record);
}

// Returns true only if a correction went to the modem. LfoCorrection relies on that before it
// moves its reference.
bool ScpcRtnRemote::ApplyFrequencyCorrection(double fo, CorrectionKind kind) {
    const long magnitude = static_cast<long>(std::fabs(fo));
    if (magnitude == 0) return false;
    if (kind == kUcp) {
        const double limit = ParamDouble(kFreqCorrUcpLimit);
        // An offset equal to the limit is corrected: with a limit of 10, 9 is ignored and 10 goes
        // through.
        if (limit > static_cast<double>(magnitude)) {
            TraceLevelPrintf(7, "Ignoring the UCP FO as FO %ld is within +/- %lf range\n",
                             magnitude, limit);
            return false;
        }
    } else {
        const double limit = ParamDouble(kFreqCorrLfoLimit);
        if (limit > static_cast<double>(magnitude)) {
            TraceLevelPrintf(7, "Ignoring the LFO corr as FO %ld is within +/- %lf range\n",
                             magnitude, limit);
            return false;
        }
    }
    // No step size is known before a carrier, or for a modulation without one.
    const double step = ParamDouble(kFreqCorrStepAmtInFreq);
    ExtIntf* x = Facade();
    if (!(step > 0) || x == nullptr) return false;
    double count = std::trunc(fo / step);
    // A 16-bit count would flip the sign of a large one.
    if (count > 32767) count = 32767;
    if (count < -32767) count = -32767;
    int32_t steps = static_cast<int32_t>(count);
    int16_t amount = static_cast<int16_t>(Param(kFreqCorrStepAmt));
    // Keeps the negated sum of the drift corrections, so adding it to the total drift leaves what
    // is still uncorrected. With a step of 10 and a drift of 35, 3 steps make the sum -30 and 5
    // remain. It must come before the sign is taken off the count below.
    if (kind == kLfo) m_cumulativeCorrection += -step * steps;
    LogLine(" %d %lf ", static_cast<int>(steps), m_cumulativeCorrection);
    // The direction moves from the count to the amount, because the record carries the count
    // unsigned. An offset of -35 with a step of 10 becomes 3 steps of the negative amount.
    if (fo < 0) {
        amount = static_cast<int16_t>(-amount);
        steps = -steps;
    }
    x->SetFrqStpAmt(static_cast<int16_t>(m_freqSign * amount));
    EventArgs::ScpcFreqCorrection record;
    record.m_adjust_steps = static_cast<uint16_t>(steps);
    record.m_adjust_timer = m_freqStepTicks;
    x->ScpcSetFrqCrr(&record);
    TraceLevelPrintf(7,
                     "FO %ld freq_corr_step_amt-df %d correction %d num steps %d  cumulative "
                     "correction %10.3f\n",
                     static_cast<long>(fo), static_cast<int>(amount),
                     static_cast<int>(steps * step), static_cast<int>(steps),
                     m_cumulativeCorrection);
    m_correctionPending = true;
    return true;
}

void ScpcRtnRemote::ComputeFrequencyCorrectionParams() {
    // Each newly applied carrier starts the log again from empty, and the old stream is closed
    // first so that it doesn't leak.
    if (g_lfo_log) std::fclose(g_lfo_log);
    g_lfo_log = nullptr;
    // /tmp is anyone's: never follow a link planted there, and keep the
    // file to this user.
    const Morvane::string path = SysPath(kLfoLogPath);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The mode given to open counts only for a file it creates, so one that already exists has
        // its mode set here. If either call fails, the descriptor is closed and the log pointer
        // stays null, which turns LogLine off.
        if (::fchmod(fd, 0600) != 0 || (g_lfo_log = ::fdopen(fd, "w")) == nullptr) ::close(fd);
    }

    ExtIntf* x = Facade();
    if (x == nullptr) return;
    const uint32_t code = x->GetModScpc();
    const double symbol_rate = x->GetTxSR();
    if (code == 11) return;
    double factor = 0;
    if (code == 0 || code == 1) factor = 7.5e-5;
    if (code == 2) factor = 1e-5;
    const double base = symbol_rate * factor;
    const double frequency = UnpackCarrier(m_carrierInfo).m_frequency_hz;
    const double lfo_limit = m_freqLfoLimit > 0 ? m_freqLfoLimit : frequency * 5e-9;
    const double upper = m_freqLfoUpperThresh > 0 ? m_freqLfoUpperThresh : frequency * 2.5e-7;
    // The smaller value wins unless the options fix a step. For 512000 symbols per second at 1.4
    // GHz, codes 0 and 1 give 38.4 against a limit of 7, so the step is 7; code 2 gives 5.12,
    // which is used.
    double step = base < lfo_limit ? base : lfo_limit;
    if (m_freqStepSizeDf > 0) step = m_freqStepSizeDf;
    SetParamDouble(kFreqCorrLfoLimit, lfo_limit);
    SetParamDouble(kFreqCorrLfoUpperThresh, upper);
    SetParamDouble(kFreqCorrStepSizeDf, step);
    SetParamDouble(kFreqCorrUcpLimit, lfo_limit);
    const int16_t amount = static_cast<int16_t>(static_cast<int32_t>(step / m_hzPerStep));
    m_params.SetInt(kFreqCorrStepAmt, amount);
    // The step is worked out again from the whole amount, so step counts match what the modem
    // really does. A step smaller than m_hzPerStep gives 0, and ApplyFrequencyCorrection then
    // sends nothing.
    SetParamDouble(kFreqCorrStepAmtInFreq, amount * m_hzPerStep);
    TraceLevelPrintf(
        7,
        "\nFactor %lf freq_corr_limit %lf freq_corr_step_amt %d freq_corr_step_amt_in_freq %lf\n",
        factor, lfo_limit, static_cast<int>(amount), amount * m_hzPerStep);
}

// Corrects local drift in two stages: the change since the last correction, then the remaining
// error against the reference. Both are skipped while the modem is still working on an earlier
// correction.
void ScpcRtnRemote::LfoCorrection() {
    ExtIntf* x = Facade();
    if (x == nullptr || (m_hw && m_hw->IsTxInhibited()) || x->IsLFOEnabled() == 0 ||
        x->GetLFOAlgo() != 1 || m_assignedInrouteId == 0)
        return;
    const uint32_t tx_frequency = x->GetTxFreq();
    const long ref = x->ScpcRefLO();
    if (tx_frequency == 0 || ref == 0) return;
    // A new carrier asks for this through m_resetLfoRef. Both stored offsets start at the
    // reference, so the first drift is measured from there.
    if (!g_prev_set || m_resetLfoRef) {
        g_prev_lfo = g_last_lfo = ref;
        g_prev_set = true;
        m_resetLfoRef = false;
    }
    if (!g_lfo_header_written && g_lfo_log) {
        g_lfo_header_written = true;
        LogLine("Reference LFO %ld \n", ref);
        LogLine("Step amount %d \n", static_cast<int>(Param(kFreqCorrStepAmt)));
    }
    const long cur = x->ScpcCalculteLocalOff(tx_frequency);
    bool busy = x->ScpcGetFreqOCS() != 0;
    TraceLevelPrintf(
        7, "\nDelta LFO_1 %d Prev LFO %ld cur LFO %ld Delta LFO_2 %ld from Ref lfo %d fw: %s\n",
        static_cast<int>(cur - g_prev_lfo), g_prev_lfo, cur,
        static_cast<long>(cur - ref + m_cumulativeCorrection), static_cast<int>(ref),
        busy ? "busy" : "not busy");
    const double upper = ParamDouble(kFreqCorrLfoUpperThresh);
    // The run ends without storing the new offset, so the next one is compared with the last
    // accepted value again.
    if (std::fabs(static_cast<double>(cur - g_last_lfo)) > upper) {
        TraceLevelPrintf(0,
                         "LFO Delta too large, Cur delta %d (prev LFO: %ld cur LFO: %ld) exceeds "
                         "max delta %lf \n",
                         static_cast<int>(cur - g_last_lfo), g_last_lfo, cur, upper);
        return;
    }
    if (!busy) {
        const long prev = g_prev_lfo;
        bool applied = ApplyFrequencyCorrection(static_cast<double>(cur - prev), kLfo);
        if (std::fabs(static_cast<double>(cur - prev)) > upper)
            LogLine("\n 0 %lf %ld %ld 0 \n", m_cumulativeCorrection, cur, prev);
        if (applied) {
            LogLine("%ld %ld 0 \n", cur, prev);
            m_correctionPending = true;
            g_prev_lfo = cur;
        }
        busy = x->ScpcGetFreqOCS() != 0;
        if (!busy) {
            // Picks up slow drift that the first stage leaves. Take reference 500, step and limit
            // 10: offset 535 gets 3 steps and a sum of -30. At 543 the change of 8 is ignored, but
            // 43 - 30 = 13 is enough for one more step.
            applied = ApplyFrequencyCorrection(
                static_cast<double>(cur - ref) + m_cumulativeCorrection, kLfo);
            if (applied) {
                LogLine("%ld %ld 1 \n", cur, ref);
                m_correctionPending = true;
            }
        }
    }
    g_last_lfo = cur;
    // Flushed after each completed run, so the log can be read while the process goes on.
    if (g_lfo_log) std::fflush(g_lfo_log);
}

// ---- Frame paths ----

bool ScpcRtnRemote::PrependDemandWord(MssgBuf* buffer) {
    // On false nothing was written and the buffer stays with the caller, who must release it or
    // pass the failure on.
    if (!buffer->Prepend(2)) return false;
    buffer->Data()[0] = static_cast<uint8_t>(m_demandWord >> 8);
    buffer->Data()[1] = static_cast<uint8_t>(m_demandWord);
    return true;
}

// BuildControlFrame takes a plain function and a context pointer, so these two static functions
// lead back to the layer's own methods.
uint32_t ScpcRtnRemote::EncodeKeepAlive(void* self, uint8_t* data, uint32_t room) {
    return static_cast<ScpcRtnRemote*>(self)->PrepareKeepAlive(data, room);
}
uint32_t ScpcRtnRemote::EncodePending(void* self, uint8_t* data, uint32_t room) {
    return static_cast<ScpcRtnRemote*>(self)->EncodePendingMessage(data, room);
}

uint32_t ScpcRtnRemote::PrepareKeepAlive(uint8_t* data, uint32_t room) {
    if (room < 5) return 0;
    // The stored number moves on only after the bytes are written, so a call with too little room
    // uses up no sequence number.
    const uint32_t seq = m_keepAliveSeq + 1;
    Put32(data, seq);
    m_keepAliveSeq = seq;
    return 4;
}

uint32_t ScpcRtnRemote::EncodePendingMessage(uint8_t* data, uint32_t room) {
    if (m_pendingMsg == nullptr) return 0;
    // Encode takes the room through this variable and returns the size of the message in it.
    uint32_t length = room;
    if (!const_cast<Message*>(m_pendingMsg)->Encode(data, &length)) return 0;
    return length;
}

// The upper layer is asked only when acquired; a detected remote sends nothing but keep-alives. A
// returned frame belongs to the caller, and a frame that fails on the way is released here.
MssgBuf* ScpcRtnRemote::PullDown(void* context) {
    const uint32_t state = GetTxState();
    if (state != kTxAcquired && state != kTxDetected) return nullptr;
    MssgBuf* frame = nullptr;
    if (state == kTxAcquired) {
        Count(kPulldown);
        ++s_pullDownCount;
        frame = GetUpper() ? GetUpper()->PullDown(context) : nullptr;
        if (frame == nullptr) {
            Count(kPulldownFail);
            ++s_pullDownFailCount;
        }
    }
    bool keep_alive = false;
    if (frame == nullptr && m_keepAliveDue) {
        // Cleared before the frame is built, so a failed build isn't tried again until a timer
        // asks for the next keep-alive.
        m_keepAliveDue = false;
        frame = BuildControlFrame(&ScpcRtnRemote::EncodeKeepAlive, this, kKeepAliveChannel);
        keep_alive = frame != nullptr;
    }
    Count(kTxAttempts);
    if (frame == nullptr) return nullptr;
    if (!PrependDemandWord(frame)) {
        MssgBuf::Release(frame, kName);
        return nullptr;
    }
    if (keep_alive) {
        // Marked before the transec prefix is inserted, so the flag is already on the frame when
        // InsertPrefix gets it.
        frame->m_flags |= kClearText;
        Count(kKeepaliveSent);
    }
    if (m_transec && !m_transec->InsertPrefix(frame)) {
        TraceLevelPrintf(0, "TransecLayer:InsertPrefix failed\n");
        MssgBuf::Release(frame, kName);
        return nullptr;
    }
    // Keep-alives count as traffic too, so each frame sent restarts the idle time measured in
    // OnTimer100ms.
    m_trafficSent = true;
    Count(kTxPackets);
    Count(kTxBytes, static_cast<int32_t>(frame->m_length));
    return frame;
}

bool ScpcRtnRemote::PushDown(MssgBuf* buffer) {
    if (GetTxState() != kTxAcquired) return false;
    // Read beforehand, since SendControlMessage may already have released the buffer when it
    // returns.
    const uint32_t length = buffer->m_length;
    const bool sent = SendControlMessage(buffer);
    if (sent) {
        Count(kTxBytes, static_cast<int32_t>(length));
        Count(kTxPackets);
        if (m_stackMgr) m_pushed = true;
    }
    Count(kTxAttempts);
    return sent;
}

// False means that the buffer is still the caller's; true means that it is gone, whether sent or
// dropped. It fails this way only when the demand word finds no room.
bool ScpcRtnRemote::SendControlMessage(MssgBuf* buffer) {
    if (!PrependDemandWord(buffer)) return false;
    if (m_transec && !m_transec->InsertPrefix(buffer)) {
        TraceLevelPrintf(0, "TransecLayer:InsertPrefix failed\n");
        // Released here, so the caller must not release it too.
        MssgBuf::Release(buffer, kName);
        return true;
    }
    Protocol* lower = GetLower();
    if (lower == nullptr || !lower->PushDown(buffer)) MssgBuf::Release(buffer, "OOB");
    return true;
}

uint32_t ScpcRtnRemote::TxRmtLanStatusMsg(const uint8_t* record) {
    RmtLanStatus status;
    if (record == nullptr) return 0;
    // Copied out, since a byte pointer need not be aligned for the structure. The caller must
    // supply at least sizeof status bytes.
    std::memcpy(&status, record, sizeof status);
    if (status.m_remoteDid != m_did) return 0;
    RmtLanStatusMsg msg(status);
    // Points to a local message and holds only for the call of BuildControlFrame, which reaches it
    // through EncodePending. It is cleared directly afterwards so that no dangling pointer stays
    // behind.
    m_pendingMsg = &msg;
    MssgBuf* frame = BuildControlFrame(&ScpcRtnRemote::EncodePending, this, kKeepAliveChannel);
    m_pendingMsg = nullptr;
    if (frame == nullptr) return 0;
    frame->m_flags |= kClearText;
    if (SendControlMessage(frame)) return 1;
    MssgBuf::Release(frame, kName);
    return 0;
}

// ---- Timers ----

void ScpcRtnRemote::OnTimer50ms() {
    // Runs from 1 to 100 and then back to 1; 0 appears only before the first tick.
    g_50ms = g_50ms >= 100 ? 1 : g_50ms + 1;
    SignalDown(reinterpret_cast<uintptr_t>(&g_50ms), 0);
}

void ScpcRtnRemote::OnTimer100ms() {
    Remote::OnTimer100ms();
    if (GetTxState() != kTxAcquired || !LinkUp()) return;
    if (m_trafficSent) {
        m_trafficSent = false;
        m_keepAliveTicks = 0;
        return;
    }
    // Reached only after a tick without traffic. With a period of 25 the keep-alive falls due
    // after 2.5 s of silence.
    if (++m_keepAliveTicks >= m_keepAlivePeriod) {
        m_keepAliveDue = true;
        m_keepAliveTicks = 0;
    }
}

void ScpcRtnRemote::OnTimer250ms() {
    ExtIntf* x = Facade();
    if (x) x->CheckAcqStatus();
    if (m_hw && !m_hw->GetDmdLckStatus(false)) {
        ++m_demodUnlockTicks;
        // With a tolerance of 1000 the fourth unlocked tick in a row reaches it. A single locked
        // tick starts the count again.
        if (uint64_t{m_demodUnlockTicks} * 250 >= m_params.GetUInt(kDemodUnlockTolerance)) {
            SetTxMode(kTxOff);
            LeaveNetwork();
            m_stats.SetInt(kNetworkStatus, 0);
            m_stats.SetInt(kLmAllocated, 0);
            m_stats.SetInt(kSiAllocated, 0);
            m_lastPowerValue = kPowerUnset;
            // With the record cleared, the same carrier counts as new when it comes back, and so
            // is applied to the modem again.
            std::memset(m_carrierInfo, 0, sizeof m_carrierInfo);
        }
    } else {
        m_demodUnlockTicks = 0;
    }
    if (x) x->CheckTSFifoStatus();
}

void ScpcRtnRemote::OnTimer1s() {
    Remote::OnTimer1s();
    ExtIntf* x = Facade();
    if (m_waitOnLfo && x && x->ScpcGtLFOAvbility() != 0) {
        m_waitOnLfo = false;
        // False is enough here, since a carrier change met during the wait is kept in
        // m_carrierChangedPending.
        UpdateRemoteStateToDetected(false);
    }
    if (m_lfoSeconds >= m_lfoCorrectionPeriod) {
        LfoCorrection();
        m_lfoSeconds = 0;
    }
    const uint32_t state = GetTxState();
    // These are the cases that OnTimer100ms leaves out: a detected remote, or an acquired one
    // whose link isn't up, gets a keep-alive each second.
    if (state == kTxDetected || (state == kTxAcquired && !LinkUp())) m_keepAliveDue = true;
    if (state != kTxOff && (m_stats.GetInt(kLmAllocated) == 0 || m_stats.GetInt(kSiAllocated) == 0))
        ToSweeping();

    if (m_stats.GetInt(kLmAllocated) == 0) {
        // The modem is told only when the setting changes. The first second without an allocation
        // turns it on; later ones look for slots that call for the other mode.
        if (m_stats.GetInt(kBtpEnable) == 0) {
            m_stats.SetInt(kBtpEnable, 1);
            if (x) x->ScpcSetMteBTP(0);
        } else if (m_stats.GetInt(kBtpAllocated) != 0) {
            // The hub gives this remote TDMA slots: it is a TDMA remote now.
            OnModeChangeDetected("morvane_tdma");
        }
    } else if (m_stats.GetInt(kBtpEnable) != 0) {
        m_stats.SetInt(kBtpEnable, 0);
        if (x) x->ScpcSetMteBTP(1);
    }
}

void ScpcRtnRemote::UpdateStatus() {
    if (GetTxState() == kTxAcquired) {
        if (m_ucpEnable && !m_ucpSeen) {
            // Any call that finds a UCP record sets the count back, so by default it takes 60
            // calls in a row without one to start sweeping.
            if (++m_ucpMissSeconds >= m_params.GetUInt(kUcpOutOfNetworkCount)) {
                TraceLevelPrintf(1, "Moving to STATE_SWEEPING, Non-Reception of UCP\n");
                ToSweeping();
                m_ucpMissSeconds = 0;
            }
        } else {
            m_ucpMissSeconds = 0;
        }
    }
    // Cleared in every state, so a record seen before acquisition can't stand in for a missing one
    // later.
    m_ucpSeen = false;
    Remote::UpdateStatus();
}

// ---- Console ----

int ScpcRtnRemote::ScpcCommand(void* context, Writable* session, int argc,
                               const char* const argv[]) {
    // The context is the layer that Init registered, so the command reads and changes that one
    // object.
    auto* layer = static_cast<ScpcRtnRemote*>(context);
    if (layer == nullptr || session == nullptr) return 0;
    const int words = argc - 1;
    if (words < 1) {
        session->Printf("%s", kUsage);
        return 0;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "si") == 0) {
        // A missing or surplus word becomes an empty string, which matches no table name and so
        // prints the usage.
        const char* which = words == 2 ? argv[2] : "";
        SiParser& parser = layer->GetSiParser();
        if (std::strcmp(which, "all") == 0) {
            parser.DumpSct(session);
            parser.DumpFct(session);
            parser.DumpTct(session);
        } else if (std::strcmp(which, "sct") == 0) {
            parser.DumpSct(session);
        } else if (std::strcmp(which, "fct") == 0) {
            parser.DumpFct(session);
        } else if (std::strcmp(which, "tct") == 0) {
            parser.DumpTct(session);
        } else if (std::strcmp(which, "info") == 0) {
            parser.ShowVersions(session);
        } else {
            session->Printf("%s", kSiUsage);
        }
        return 0;
    }
    if (std::strcmp(first, "lm") == 0) {
        if (words != 2) {
            session->Printf("%s", kLmUsage);
        } else if (std::strcmp(argv[2], "toggle") == 0) {
            // ApplyLinkMaintenance prints a message before it checks the inroute and table
            // versions, so messages refused by those checks show up as well. Any word other than
            // toggle changes nothing.
            layer->m_lmDump = !layer->m_lmDump;
        }
        return 0;
    }
    session->Printf("%s", kUsage);
    return 0;
}

}  // namespace OOB
}  // namespace Morvane
