// Morvane::LLStateMgr: the reliable session of one link layer with the hub.
//
// The manager holds everything the session states work on: the "LL"
// parameters and the counters, the trace channel, the five session timers,
// the six-byte frame template, the sequence state of both directions, the
// queue of unacknowledged I frames, the receive window and the SREJ handler,
// and the frames waiting to be sent. The states themselves (ll_state.h) are
// shared singletons without per-session data: the manager hands them its
// LLContext on every call and performs the state changes.
//
// Frames are only ever built when the layer below pulls; events merely set
// pending flags and start or stop timers. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "link/range_queue.h"
#include "link/srej_handler.h"

class Group;

namespace Morvane {

class LLState;
class LLStateMgr;

// How the session reaches the layer that owns it.
class LLInterface {
  public:
    virtual ~LLInterface() = default;
    // The session has become established.
    virtual void SessionUp() = 0;
    // The session has closed.
    virtual void SessionDown() = 0;
    // The session is not, or no longer, able to carry reliable traffic.
    virtual void SessionNotReady() = 0;
    // A received payload for the layer above; the layer takes the buffer.
    virtual void DeliverUp(MssgBuf* buffer) = 0;
    // The next payload from above, reliable traffic allowed; null when none.
    virtual MssgBuf* PullReliable() = 0;
    // The next unreliable payload from above; null when none.
    virtual MssgBuf* PullUnreliable() = 0;
    virtual void TransmitHint() = 0;
};

// The frames a state is asked to send at the next transmit pull.
enum LLPending : uint32_t {
    kPendingDM = 1u << 0,
    kPendingDISC = 1u << 1,
    kPendingUA = 1u << 2,
    kPendingPASSTHRU = 1u << 3,
    kPendingSABME = 1u << 4,
    kPendingFRMR = 1u << 5,
    kPendingSREJ = 1u << 7,
    kPendingRETX = 1u << 8,
    kPendingACK = 1u << 9,
};

// What every state operation is handed.
struct LLContext {
    LLStateMgr* m_mgr = nullptr;
    ParamSet* m_stats = nullptr;
    ParamSet* m_params = nullptr;
    MemberSet* m_trace = nullptr;
    MssgBuf* m_template = nullptr;  // null when it could not be allocated
    uint8_t* m_header = nullptr;    // the template's six bytes
    uint32_t m_pending = 0;         // LLPending bits
    uint16_t* m_hdlc_address = nullptr;
    Timer::CallbackTimer* m_retransmit_timer = nullptr;
    Timer::CallbackTimer* m_ack_timer = nullptr;
    Timer::CallbackTimer* m_disconnect_timer = nullptr;
    Timer::CallbackTimer* m_srej_retransmit_timer = nullptr;
    Timer::CallbackTimer* m_srej_send_timer = nullptr;
    uint32_t m_disc_retry = 0;

    void SetPending(uint32_t bits) { m_pending |= bits; }
    bool IsPending(uint32_t bit) const { return (m_pending & bit) != 0; }
    // Tests and clears in one step: a flag asks for exactly one frame.
    bool TakePending(uint32_t bit) {
        const bool set = (m_pending & bit) != 0;
        m_pending &= ~bit;
        return set;
    }
    int32_t Param(int i) const { return m_params->GetInt(i); }
    void Count(int i, int32_t by = 1) { m_stats->IncInt(i, by); }
};

class LLStateMgr {
  public:
    // The "LL" parameters, in table order.
    enum Param : int {
        kOpenActive = 0,
        kTxWindow,
        kRxWindow,
        kRetransmitTimeoutMsec,
        kAckTimeoutMsec,
        kDisconnectTimeoutMsec,
        kSrejRetransmitTimeoutMsec,
        kSrejSendTimeoutMsec,
        kRetransmitRetryLimit,
        kRxWindowBackoff,
        kMaxRxSrejHoles,
        kMaxConsecSrejCount,
        kMaxOosTrackHoles,
        kCheckNr,
        kMaxConsecNrFailures,
        kNetworkId,
        kParamCount
    };
    // The counters of "ll stats", in table order.
    enum Stat : int {
        kCurrentState = 0,
        kPeerLastAckedI,
        kNextNsTx,
        kNextNsRx,
        kUnackedCount,
        kOOSCount,
        kNumRxDISC,
        kNumRxSABME,
        kNumRxFRMR,
        kNumRxUA,
        kNumRxDM,
        kNumRxPASSTHRU,
        kNumRxUI,
        kNumTxDISC,
        kNumTxSABME,
        kNumTxFRMR,
        kNumTxUA,
        kNumTxDM,
        kNumTxPASSTHRU,
        kNumTxUI,
        kNumRxSREJ,
        kNumTxSREJ,
        kNumRxRNR,
        kNumRxRR,
        kNumTxRNR,
        kNumTxRR,
        kNumRxIPackets,
        kNumTxIPackets,
        kNumRetransmitTimeouts,
        kNumAckTimeouts,
        kNumDisconnectTimeouts,
        kNumSrejRetransmitTimeouts,
        kNumSrejSendTimeouts,
        kNumRxOutsideWin,
        kNumRxOos,
        kNumIPacketPeerBusy,
        kNumNrFailures,
        kNumRetx,
        kNumRetxQEmpty,
        kNumIPacketWinFull,
        kNumRetxForSREJ,
        kNumTxOp,
        kNumHolesMade,
        kNumHoles,
        kAveNumHoles,
        kNumSREJRefused,
        kNumRxEth,
        kNumTxEth,
        kNumRxUnknownSFrame,
        kNumRxUnknownUFrame,
        kNumRxUnknown,
        kStatCount
    };

    // The template's headroom before its data start is moved to 2 mod 4.
    static constexpr uint32_t kTemplateHeadroom = 128;
    // Bounds the windows are held to after a load: half the sequence space.
    static constexpr int32_t kMaxWindow = 8192;

    // Builds everything with its defaults and runs the Closed state's Enter,
    // which at once issues Open through the layer.
    LLStateMgr(Timer::Manager* timers, LLInterface* layer);
    // Releases the unacknowledged frames and the template; the receive window
    // releases its own.
    ~LLStateMgr();
    LLStateMgr(const LLStateMgr&) = delete;
    LLStateMgr& operator=(const LLStateMgr&) = delete;

    // Stores the address and writes 0x8000 OR it into the template.
    void SetHdlcAddress(uint16_t address);
    uint16_t GetHdlcAddress() const { return m_hdlc_address; }
    // Defaults, then the group's keys (a null group leaves the defaults), the
    // bounds on the window and hole settings, then the state's Reload.
    void Reload(Group* group);
    // Brings the window and hole settings into their bounds, with a trace for
    // each one out of them: after every load, and at each session start for
    // values set from the console.
    void ClampParams();
    // Fills in the counters shown on demand; returns the counter set.
    ParamSet& RefreshStats();
    void ChangeState(LLState* state, const char* reason);

    // A clone of the template with the control byte set (owner: the state's
    // name), or null.
    MssgBuf* MakeUFrame(uint8_t control, const char* owner);
    void StartTimer(Timer::CallbackTimer* timer, uint32_t period, bool restart);
    void StopTimer(Timer::CallbackTimer* timer);
    void StopAllTimers();
    // The "LL RX" or "LL TX" line of a frame of at least six bytes.
    void TraceFrame(bool received, const MssgBuf* frame);

    LLState* GetState() const { return m_state; }
    LLContext& Context() { return m_context; }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& Trace() { return m_trace; }
    LLInterface* Layer() const { return m_layer; }

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    LLInterface* m_layer;
    LLState* m_state;
    MemberSet m_trace;
    Timer::CallbackTimer m_retransmit_timer;
    Timer::CallbackTimer m_ack_timer;
    Timer::CallbackTimer m_disconnect_timer;
    Timer::CallbackTimer m_srej_retransmit_timer;
    Timer::CallbackTimer m_srej_send_timer;
    LLContext m_context;

    // Sequence state, 14-bit numbers.
    uint32_t m_vr = 0;            // next N(S) expected from the peer
    uint32_t m_last_nr_sent = 0;  // the N(R) of the last I, S or UI frame sent
    uint32_t m_rx_window = 0;
    uint32_t m_ack_point = 0;  // last N(R) sent + receive window - backoff
    uint32_t m_vs = 0;         // N(S) of the next new I frame
    uint32_t m_va = 0;         // oldest unacknowledged N(S)
    uint32_t m_tx_window = 0;
    uint32_t m_tx_window_end = 0;  // V(A) + transmit window - 1
    uint32_t m_nr_failures = 0;    // consecutive invalid N(R)
    uint32_t m_retransmit_retry = 0;
    uint32_t m_srej_retry = 0;
    uint32_t m_hole_samples = 0;

    RangeQueue m_range_queue;
    SREJHandler m_srej_handler;
    MssgQueue m_unacked;  // I frames in N(S) order, each with its N(S) in m_sequence
    MssgBuf* m_template = nullptr;
    uint16_t m_hdlc_address = 0;

  private:
    void OnRetransmitTimer(unsigned int tick, void* user);
    void OnAckTimer(unsigned int tick, void* user);
    void OnDisconnectTimer(unsigned int tick, void* user);
    void OnSrejRetransmitTimer(unsigned int tick, void* user);
    void OnSrejSendTimer(unsigned int tick, void* user);
    void Clamp(int param, int32_t low, int32_t high);
};

}  // namespace Morvane
