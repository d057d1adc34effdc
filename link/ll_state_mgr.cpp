/*
 * Owns the shared pieces of one session and routes events to whichever LLState is current. The
 * constructor builds parameters, counters, timers and frame template, points m_context at them and
 * then enters the Closed state; from there, timer expiries, reloads and state changes reach the
 * states with that context. States call back for timers, header-only frames and ChangeState, which
 * is where m_state moves after construction. Settings are bounded before a state's Reload runs.
 */
#include "link/ll_state_mgr.h"

#include <cstdint>

#include "foundation/core/byte_order.h"
#include "link/link_frame.h"
#include "link/ll_state.h"

namespace Morvane {

namespace {

// Rows are found by position: GetInt(kAckTimeoutMsec) reads the fifth row, so the order must
// follow LLStateMgr::Param. An extra row fails to compile, but two swapped rows compile and
// exchange their values without notice. The names are also the keys a configuration group is
// loaded by.
const ParamDef kParamDefs[LLStateMgr::kParamCount] = {
    {"ll_open_active", Value(int32_t{1})},
    {"ll_tx_window", Value(int32_t{1024})},
    {"ll_rx_window", Value(int32_t{1024})},
    {"ll_retransmit_timeout_msec", Value(int32_t{8000})},
    {"ll_ack_timeout_msec", Value(int32_t{1000})},
    {"ll_disconnect_timeout_msec", Value(int32_t{10000})},
    {"ll_srej_retransmit_timeout_msec", Value(int32_t{1000})},
    {"ll_srej_send_timeout_msec", Value(int32_t{30})},
    {"ll_retransmit_retry_limit", Value(int32_t{50})},
    {"ll_rx_window_backoff", Value(int32_t{1000})},
    {"ll_max_rx_srej_holes", Value(int32_t{10})},
    {"ll_max_consec_srej_count", Value(int32_t{4})},
    {"ll_max_oos_track_holes", Value(int32_t{10})},
    {"ll_check_nr", Value(int32_t{0})},
    {"ll_max_consec_nr_failures", Value(int32_t{10})},
    {"network_id", Value(int32_t{0})},
};

#define LL_COUNTER(name) \
    { name, Value(int32_t{0}) }

// Same positional rule as the parameters, here against LLStateMgr::Stat. The first row is text,
// not a number, because RefreshStats stores the state's name there.
const ParamDef kStatDefs[LLStateMgr::kStatCount] = {
    {"CurrentState", Value("")},
    LL_COUNTER("Peer_last_acked_I"),
    LL_COUNTER("Next_Ns_Tx"),
    LL_COUNTER("Next_Ns_Rx"),
    LL_COUNTER("UnackedCount"),
    LL_COUNTER("OOSCount"),
    LL_COUNTER("numRxDISC"),
    LL_COUNTER("numRxSABME"),
    LL_COUNTER("numRxFRMR"),
    LL_COUNTER("numRxUA"),
    LL_COUNTER("numRxDM"),
    LL_COUNTER("numRxPASSTHRU"),
    LL_COUNTER("numRxUI"),
    LL_COUNTER("numTxDISC"),
    LL_COUNTER("numTxSABME"),
    LL_COUNTER("numTxFRMR"),
    LL_COUNTER("numTxUA"),
    LL_COUNTER("numTxDM"),
    LL_COUNTER("numTxPASSTHRU"),
    LL_COUNTER("numTxUI"),
    LL_COUNTER("numRxSREJ"),
    LL_COUNTER("numTxSREJ"),
    LL_COUNTER("numRxRNR"),
    LL_COUNTER("numRxRR"),
    LL_COUNTER("numTxRNR"),
    LL_COUNTER("numTxRR"),
    LL_COUNTER("numRxIPackets"),
    LL_COUNTER("numTxIPackets"),
    LL_COUNTER("numRetransmitTimeouts"),
    LL_COUNTER("numAckTimeouts"),
    LL_COUNTER("numDisconnectTimeouts"),
    LL_COUNTER("numSrejRetransmitTimeouts"),
    LL_COUNTER("numSrejSendTimeouts"),
    LL_COUNTER("numRxOutsideWin"),
    LL_COUNTER("numRxOos"),
    LL_COUNTER("numIPacketPeerBusy"),
    LL_COUNTER("numNrFailures"),
    LL_COUNTER("numRetx"),
    LL_COUNTER("numRetxQEmpty"),
    LL_COUNTER("numIPacketWinFull"),
    LL_COUNTER("numRetxForSREJ"),
    LL_COUNTER("numTxOp"),
    LL_COUNTER("numHolesMade"),
    LL_COUNTER("NumHoles"),
    LL_COUNTER("aveNumHoles"),
    LL_COUNTER("NumSREJRefused"),
    LL_COUNTER("numRxEth"),
    LL_COUNTER("numTxEth"),
    LL_COUNTER("numRxUnknownSFrame"),
    LL_COUNTER("numRxUnknownUFrame"),
    LL_COUNTER("numRxUnknown"),
};

#undef LL_COUNTER

const char kTemplateOwner[] = "llsession";

using TimerCallback = MemberCallback2<LLStateMgr, unsigned int, void*>;

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here. The value
// arrays are declared ahead of the two ParamSets that receive them, and that must stay so.
LLStateMgr::LLStateMgr(Timer::Manager* timers, LLInterface* layer)
    : m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_layer(layer),
      m_state(LLStateClosed::Instance()),
      m_retransmit_timer("LL Retransmit", new TimerCallback(this, &LLStateMgr::OnRetransmitTimer)),
      m_ack_timer("LL Ack", new TimerCallback(this, &LLStateMgr::OnAckTimer)),
      m_disconnect_timer("LL Disconnect", new TimerCallback(this, &LLStateMgr::OnDisconnectTimer)),
      m_srej_retransmit_timer("LL SREJ Retransmit",
                              new TimerCallback(this, &LLStateMgr::OnSrejRetransmitTimer)),
      m_srej_send_timer("LL SREJ Send", new TimerCallback(this, &LLStateMgr::OnSrejSendTimer)),
      m_unacked("LL Unacked Queue") {
    m_params.Reset();
    m_stats.Reset();
    // The timers get their manager before the first state code runs at the end of the constructor,
    // since a state may start them.
    m_retransmit_timer.SetManager(timers);
    m_ack_timer.SetManager(timers);
    m_disconnect_timer.SetManager(timers);
    m_srej_retransmit_timer.SetManager(timers);
    m_srej_send_timer.SetManager(timers);

    // A failed allocation does not stop construction: m_header stays null, MakeUFrame then returns
    // null, and SetHdlcAddress keeps the address without writing it into a header.
    m_template = MssgBuf::Allocate(kTemplateOwner, kTemplateHeadroom);
    if (m_template == nullptr) {
        TracePrintf("LL Session failed to allocate a local MssgBuf\n");
    } else {
        // The payload behind the six header bytes then starts on a 4-byte boundary.
        const uintptr_t at = reinterpret_cast<uintptr_t>(m_template->Data());
        // Adds 0 to 3 bytes: an address with remainder 0 gives (2 - 0 + 4) % 4 = 2, remainder 2
        // gives 0, and remainder 3 gives 3, as 3 + 3 = 6 leaves 2. The + 4 undoes the unsigned
        // wrap of 2 - 3. This has to happen while the buffer is still empty, because it moves
        // where Data() begins.
        m_template->m_headroom += static_cast<uint32_t>((2 - at % 4 + 4) % 4);
        static_cast<void>(m_template->Append(Link::kHeaderSize));
        // MakeUFrame later writes only byte 2 and SetHdlcAddress only bytes 0 and 1, so the zeros
        // set here in bytes 3 to 5 go into each frame built from the template.
        for (uint32_t i = 0; i < Link::kHeaderSize; ++i) m_template->Data()[i] = 0;
    }

    // The context holds pointers into this object, so it is valid only while the manager stays
    // where it is; the deleted copy operations keep it from being duplicated.
    m_context.m_mgr = this;
    m_context.m_stats = &m_stats;
    m_context.m_params = &m_params;
    m_context.m_trace = &m_trace;
    m_context.m_template = m_template;
    m_context.m_header = m_template ? m_template->Data() : nullptr;
    m_context.m_hdlc_address = &m_hdlc_address;
    m_context.m_retransmit_timer = &m_retransmit_timer;
    m_context.m_ack_timer = &m_ack_timer;
    m_context.m_disconnect_timer = &m_disconnect_timer;
    m_context.m_srej_retransmit_timer = &m_srej_retransmit_timer;
    m_context.m_srej_send_timer = &m_srej_send_timer;
    // Needs m_header from just above. With the initial address 0 it puts 0x8000 in the first two
    // bytes.
    SetHdlcAddress(m_hdlc_address);

    // Runs last because the state may use everything in the context. ChangeState would not do
    // here: m_state is already Closed, so it would refuse the change and skip Enter.
    m_state->Enter(m_context);
}

// Tears down without calling the state's Exit, so the timers have to be stopped here, before the
// buffers go.
LLStateMgr::~LLStateMgr() {
    StopAllTimers();
    // First only looks at the head, so each buffer is unlinked before its release and the queue
    // never points at one already given back.
    while (MssgBuf* buffer = m_unacked.First()) {
        m_unacked.Remove(buffer);
        MssgBuf::Release(buffer, "LL Unacked Queue");
    }
    if (m_template) MssgBuf::Release(m_template, kTemplateOwner);
}

// For example, 0x1234 becomes 0x8000 | 0x1234 = 0x9234, stored as bytes 92 34.
void LLStateMgr::SetHdlcAddress(uint16_t address) {
    m_hdlc_address = address;
    if (m_context.m_header) StoreBe16(m_context.m_header, Link::kAddressBit | address);
}

// Both bounds are accepted silently. Outside them the nearer one is used: with 1 to 8192, -5
// becomes 1 and 20000 becomes 8192. The message goes to the session's channel and to the process
// trace.
void LLStateMgr::Clamp(int param, int32_t low, int32_t high) {
    const int32_t given = m_params.GetInt(param);
    if (given >= low && given <= high) return;
    const int32_t used = given < low ? low : high;
    const char* key = m_params.GetName(param);
    ChannelLevelPrintf(&m_trace, 0, "LL: %s %d out of range, using %d\n", key, given, used);
    TraceLevelPrintf(0, "LL: %s %d out of range, using %d\n", key, given, used);
    // Written back into the set, so later reads and the console show the value in use.
    m_params.SetInt(param, used);
}

// Resetting first makes a key that has disappeared from the group fall back to its default instead
// of keeping its previous value. Bounding comes before the state's Reload so the state never reads
// an out-of-range window.
void LLStateMgr::Reload(Group* group) {
    m_params.Reset();
    if (group) m_params.Load(group);
    ClampParams();
    m_state->Reload(m_context);
}

// Sequence numbers have 14 bits, 16384 values, hence the limit of 8192. With a wider window, a
// number ahead of the expected one could no longer be told from one behind it.
void LLStateMgr::ClampParams() {
    // The windows must stay within half the sequence space, and a hole limit
    // sizes tables and bounds what one SREJ frame can carry.
    Clamp(kTxWindow, 1, kMaxWindow);
    Clamp(kRxWindow, 1, kMaxWindow);
    Clamp(kMaxOosTrackHoles, 1, static_cast<int32_t>(Link::kMaxSrejHoles));
    Clamp(kMaxRxSrejHoles, 1, static_cast<int32_t>(Link::kMaxSrejHoles));
}

// Copies live values into the set, so these seven entries are only as fresh as the last call; read
// them through the returned set right after calling.
ParamSet& LLStateMgr::RefreshStats() {
    m_stats.SetValue(kCurrentState, Value(m_state->GetName()));
    m_stats.SetInt(kPeerLastAckedI, static_cast<int32_t>(m_va));
    m_stats.SetInt(kNextNsTx, static_cast<int32_t>(m_vs));
    m_stats.SetInt(kNextNsRx, static_cast<int32_t>(m_vr));
    m_stats.SetInt(kUnackedCount, static_cast<int32_t>(m_unacked.Count()));
    m_stats.SetInt(kOOSCount, static_cast<int32_t>(m_range_queue.Count()));
    m_stats.SetInt(kNumHoles, static_cast<int32_t>(m_range_queue.HoleCount()));
    return m_stats;
}

void LLStateMgr::ChangeState(LLState* state, const char* reason) {
    if (state == nullptr) {
        ChannelLevelPrintf(&m_trace, 0, "Invalid transition to NULL state from state %s (%s)\n",
                           m_state->GetName(), reason);
        return;
    }
    // Refusing the same state matters because Exit and Enter would otherwise run again, stopping
    // timers the state still relies on.
    if (state == m_state) {
        ChannelLevelPrintf(&m_trace, 2, "Invalid transition to same state - %s (%s)\n",
                           m_state->GetName(), reason);
        return;
    }
    ChannelLevelPrintf(&m_trace, 3, "LL state change from %s to %s (%s)\n", m_state->GetName(),
                       state->GetName(), reason);
    // Exit runs while m_state is still the old state, and m_state moves before Enter. Enter may
    // itself lead to another ChangeState, as Closed does when it issues Open; that nested call
    // must start from the new state, and m_state can therefore be a later one when this returns.
    m_state->Exit(m_context);
    m_state = state;
    m_state->Enter(m_context);
}

// The control byte is written into the shared template and stays there until the next call, so it
// must be set before each clone. Callers have to handle null.
MssgBuf* LLStateMgr::MakeUFrame(uint8_t control, const char* owner) {
    if (m_template == nullptr) return nullptr;
    m_context.m_header[2] = control;
    return MssgBuf::Clone(m_template, owner);
}

// With restart false a running timer keeps its expiry: started for 100 at tick 0 and again at 60,
// it still fires at 100. With restart true it fires at 160. An idle timer starts either way.
void LLStateMgr::StartTimer(Timer::CallbackTimer* timer, uint32_t period, bool restart) {
    if (timer->IsActive() && !restart) return;
    ChannelLevelPrintf(&m_trace, 6, "LLState(%s) -- Starting timer %s (%d)\n", m_state->GetName(),
                       timer->GetName(), static_cast<int>(period));
    timer->Start(period);
}

void LLStateMgr::StopTimer(Timer::CallbackTimer* timer) {
    if (!timer->IsActive()) return;
    timer->Deactivate();
    ChannelLevelPrintf(&m_trace, 6, "LLState(%s) -- Stopping timer %s\n", m_state->GetName(),
                       timer->GetName());
}

void LLStateMgr::StopAllTimers() {
    m_retransmit_timer.Deactivate();
    m_ack_timer.Deactivate();
    m_disconnect_timer.Deactivate();
    m_srej_retransmit_timer.Deactivate();
    m_srej_send_timer.Deactivate();
}

// The control bytes follow the two address bytes, and the length shown excludes the six-byte
// header, so a 7-byte frame prints len=1. Ns and Nr are decoded whatever the frame type and mean
// something only for types that carry them.
void LLStateMgr::TraceFrame(bool received, const MssgBuf* frame) {
    if (m_trace.IsEmpty()) return;
    const uint8_t* word = frame->Data() + 2;
    const char* name = Link::FrameName(word[0]);
    const long length = static_cast<long>(frame->m_length) - 6;
    const int ns = static_cast<int>(Link::GetNs(word));
    const int nr = static_cast<int>(Link::GetNr(word));
    if (received) {
        ChannelLevelPrintf(&m_trace, 4, "LL RX %-8s len=%-5ld Ns=%-5d Nr=%-5d\n", name, length, ns,
                           nr);
    } else {
        ChannelLevelPrintf(&m_trace, 4, "LL TX %-8s len=%-5ld Ns=%-5d Nr=%-5d\n", name, length, ns,
                           nr);
    }
}

// The state is looked up at expiry, not when the timer was started, so a timer left running across
// a state change is handled by the new state.
void LLStateMgr::OnRetransmitTimer(unsigned int tick, void* user) {
    m_state->RetransmitTimeout(tick, user, m_context);
}

void LLStateMgr::OnAckTimer(unsigned int tick, void* user) {
    m_state->AckTimeout(tick, user, m_context);
}

void LLStateMgr::OnDisconnectTimer(unsigned int tick, void* user) {
    m_state->DisconnectTimeout(tick, user, m_context);
}

void LLStateMgr::OnSrejRetransmitTimer(unsigned int tick, void* user) {
    m_state->SrejRetransmitTimeout(tick, user, m_context);
}

void LLStateMgr::OnSrejSendTimer(unsigned int tick, void* user) {
    m_state->SrejSendTimeout(tick, user, m_context);
}

}  // namespace Morvane
