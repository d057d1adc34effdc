#include "link/ll_state.h"

#include <cstdint>

#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"
#include "link/link_frame.h"

namespace Morvane {

namespace {

using Mgr = LLStateMgr;

uint32_t Period(LLContext& ctx, int param) { return static_cast<uint32_t>(ctx.Param(param)); }

void StartTimer(LLContext& ctx, Timer::CallbackTimer* timer, int param, bool restart = false) {
    ctx.m_mgr->StartTimer(timer, Period(ctx, param), restart);
}

// Six header bytes are all there is to read of a frame.
uint8_t* Word(MssgBuf* frame) { return frame->Data() + 2; }

}  // namespace

// ---- base behaviour

void LLState::Enter(LLContext&) {}

void LLState::Exit(LLContext& ctx) { ctx.m_mgr->StopAllTimers(); }

void LLState::Open(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 3, "LLState(%s) - Unexpected Open issued, ignoring\n",
                       GetName());
}

void LLState::Close(LLContext& ctx) {
    ctx.m_mgr->ChangeState(LLStateClosed::Instance(), "Close command issued");
}

void LLState::Bounce(LLContext& ctx) {
    ctx.SetPending(kPendingDISC);
    ctx.m_mgr->ChangeState(LLStateClosing::Instance(), "Bounce command issued");
}

void LLState::Passthru(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 3, "LLState(%s) - Passthru command issued\n", GetName());
    ctx.SetPending(kPendingPASSTHRU);
}

bool LLState::RxFrame(MssgBuf* buffer, LLContext& ctx) {
    // Too short to hold a header: nothing of it can be read.
    if (buffer->m_length < Link::kHeaderSize) {
        ctx.Count(Mgr::kNumRxUnknown);
        return false;
    }
    ctx.m_mgr->TraceFrame(true, buffer);
    uint8_t* frame = buffer->Data();
    switch (Link::KindOf(frame[2])) {
        case Link::FrameKind::kI:
            return HandleIFrame(buffer, frame, ctx);
        case Link::FrameKind::kS:
            return HandleSFrame(buffer, frame, ctx);
        case Link::FrameKind::kU:
            return HandleUFrame(buffer, frame, ctx);
        case Link::FrameKind::kUnknown:
            break;
    }
    ctx.Count(Mgr::kNumRxUnknown);
    ChannelLevelPrintf(ctx.m_trace, 0, "LLState(%s) - Unknown frame type received (0x%02X)\n",
                       GetName(), frame[2]);
    return false;
}

MssgBuf* LLState::TxFrame(LLContext& ctx) {
    ctx.Count(Mgr::kNumTxOp);
    MssgBuf* frame = BuildNextFrame(ctx);
    if (frame) ctx.m_mgr->TraceFrame(false, frame);
    return frame;
}

void LLState::Reload(LLContext&) {}

void LLState::RetransmitTimeout(uint32_t, void*, LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "Unexpected retransmit timer expiration in state %s\n",
                       GetName());
}

void LLState::SrejRetransmitTimeout(uint32_t, void*, LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "Unexpected srej retransmit timer expiration in state %s\n",
                       GetName());
}

void LLState::SrejSendTimeout(uint32_t, void*, LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "Unexpected srej send timer expiration in state %s\n",
                       GetName());
}

void LLState::AckTimeout(uint32_t, void*, LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "Unexpected ack timer expiration in state %s\n", GetName());
}

void LLState::DisconnectTimeout(uint32_t, void*, LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "Unexpected disconnect timer expiration in state %s\n",
                       GetName());
}

bool LLState::ValidateNr(const uint8_t*, LLContext&) { return true; }

void LLState::RxEthu(MssgBuf* buffer, LLContext& ctx) {
    static_cast<void>(buffer->StripFront(Link::kHeaderSize));
    buffer->m_flags |= kMssgEthernet | kMssgUnreliable;
    ctx.m_mgr->Layer()->DeliverUp(buffer);
}

void LLState::RxUiUd(MssgBuf* buffer, LLContext& ctx) {
    static_cast<void>(ValidateNr(buffer->Data(), ctx));
    static_cast<void>(buffer->StripFront(Link::kHeaderSize));
    buffer->m_flags |= kMssgUnreliable;
    ctx.m_mgr->Layer()->DeliverUp(buffer);
}

void LLState::RxUa(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) - Unexpected Ua received\n", GetName());
}

void LLState::RxDisc(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) - Unexpected Disc received\n", GetName());
}

void LLState::RxDm(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) - Unexpected DM received\n", GetName());
}

void LLState::RxFrmr(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) - Unexpected FRMR received\n", GetName());
}

void LLState::RxSabme(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) - Unexpected SABME received\n", GetName());
}

void LLState::RxPassthru(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) - Unexpected PASSTHRU received\n", GetName());
}

void LLState::RxSrej(MssgBuf*, LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) - Received unexpected SREJ\n", GetName());
}

bool LLState::HandleUFrame(MssgBuf* buffer, uint8_t* frame, LLContext& ctx) {
    const uint8_t code = Link::UCode(frame[2]);
    switch (code) {
        case Link::kCtrlUI:
        case Link::kCtrlUD:
            ctx.Count(Mgr::kNumRxUI);
            RxUiUd(buffer, ctx);
            return true;
        case Link::kCtrlETHu:
            ctx.Count(Mgr::kNumRxEth);
            ctx.Count(Mgr::kNumRxUI);
            RxEthu(buffer, ctx);
            return true;
        case Link::kCtrlDISC:
            ctx.Count(Mgr::kNumRxDISC);
            RxDisc(ctx);
            break;
        case Link::kCtrlPASSTHRU:
            ctx.Count(Mgr::kNumRxPASSTHRU);
            RxPassthru(ctx);
            break;
        case Link::kCtrlDM:
            ctx.Count(Mgr::kNumRxDM);
            RxDm(ctx);
            break;
        case Link::kCtrlUA:
            ctx.Count(Mgr::kNumRxUA);
            RxUa(ctx);
            break;
        case Link::kCtrlFRMR:
            ctx.Count(Mgr::kNumRxFRMR);
            RxFrmr(ctx);
            break;
        case Link::kCtrlSABME:
            ctx.Count(Mgr::kNumRxSABME);
            RxSabme(ctx);
            break;
        default:
            ctx.Count(Mgr::kNumRxUnknownUFrame);
            ChannelLevelPrintf(ctx.m_trace, 0, "LLState(%s) - Unknown U-frame subtype (0x%02X)\n",
                               GetName(), code);
            return false;
    }
    MssgBuf::Release(buffer, "LLState::HandleUFrame");
    return true;
}

bool LLState::HandleSFrame(MssgBuf* buffer, uint8_t* frame, LLContext& ctx) {
    if (!ValidateNr(frame, ctx)) return false;
    switch (frame[2] & 0xF0) {
        case Link::kCtrlRR:
            ctx.Count(Mgr::kNumRxRR);
            break;
        case Link::kCtrlRNR:
            ctx.Count(Mgr::kNumRxRNR);
            break;
        case Link::kCtrlSREJ:
            ctx.Count(Mgr::kNumRxSREJ);
            RxSrej(buffer, ctx);
            break;
        default:
            ctx.Count(Mgr::kNumRxUnknownSFrame);
            ChannelLevelPrintf(ctx.m_trace, 0, "LLState(%s) - Unknown S-frame subtype (0x%02X)\n",
                               GetName(), frame[2]);
            return false;
    }
    MssgBuf::Release(buffer, "LLState::HandleSFrame");
    return true;
}

bool LLState::HandleIFrame(MssgBuf*, uint8_t*, LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) - Received unexpected I-frame\n", GetName());
    ctx.SetPending(kPendingDM);
    return false;
}

bool LLState::PrependHeader(MssgBuf* buffer, uint8_t control, LLContext& ctx) {
    if (!buffer->Prepend(Link::kHeaderSize)) {
        ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) - No headroom for the link header\n",
                           GetName());
        MssgBuf::Release(buffer, GetName());
        return false;
    }
    uint8_t* frame = buffer->Data();
    StoreBe16(frame, static_cast<uint16_t>(Link::kAddressBit | *ctx.m_hdlc_address));
    // The whole control word: no byte is left as the headroom held it.
    StoreBe32(frame + 2, uint32_t{control} << 24);
    return true;
}

MssgBuf* LLState::PullData(LLContext& ctx) {
    MssgBuf* buffer = ctx.m_mgr->Layer()->PullUnreliable();
    if (buffer == nullptr) return nullptr;
    const bool ethernet = (buffer->m_flags & kMssgEthernet) != 0;
    if (!PrependHeader(buffer, ethernet ? Link::kCtrlETHu : Link::kCtrlUD, ctx)) return nullptr;
    if (ethernet) ctx.Count(Mgr::kNumTxEth);
    ctx.Count(Mgr::kNumTxUI);
    if ((buffer->m_flags & kMssgUnreliable) == 0) {
        ChannelLevelPrintf(ctx.m_trace, 0,
                           " CRITICAL ERROR : requested an unreliable packet only, but received a "
                           "reliable packet\n");
        buffer->m_flags |= kMssgUnreliable;
    }
    return buffer;
}

// ---- Closed

LLStateClosed* LLStateClosed::Instance() {
    static LLStateClosed* const instance = new LLStateClosed;
    return instance;
}

void LLStateClosed::Enter(LLContext& ctx) {
    ctx.m_pending = 0;
    // The layer reports the link down and issues Open: the session is in
    // Opening when this returns.
    ctx.m_mgr->Layer()->SessionDown();
    ctx.m_mgr->Layer()->SessionNotReady();
}

void LLStateClosed::Open(LLContext& ctx) {
    ctx.m_mgr->ChangeState(LLStateOpening::Instance(), "Open command issued");
}

void LLStateClosed::Close(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 8, "LLState(%s) -- Ignoring Close command\n", GetName());
}

void LLStateClosed::Bounce(LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 8, "LLState(%s) -- Ignoring Bounce command\n", GetName());
}

MssgBuf* LLStateClosed::BuildNextFrame(LLContext& ctx) {
    if (ctx.TakePending(kPendingDM)) {
        MssgBuf* frame = ctx.m_mgr->MakeUFrame(Link::kCtrlDM, GetName());
        if (frame) ctx.Count(Mgr::kNumTxDM);
        return frame;
    }
    return PullData(ctx);
}

// ---- Opening

LLStateOpening* LLStateOpening::Instance() {
    static LLStateOpening* const instance = new LLStateOpening;
    return instance;
}

void LLStateOpening::Enter(LLContext& ctx) {
    ctx.m_pending = 0;
    if (ctx.Param(Mgr::kOpenActive) != 0) ctx.SetPending(kPendingSABME);
    ctx.m_mgr->SetHdlcAddress(*ctx.m_hdlc_address);
    ctx.m_mgr->Layer()->SessionNotReady();
}

void LLStateOpening::Reload(LLContext& ctx) {
    // An end made passive after it entered Opening (a layer is built with the
    // defaults, then loaded) must not open all the same.
    if (ctx.Param(Mgr::kOpenActive) == 0) ctx.TakePending(kPendingSABME);
}

MssgBuf* LLStateOpening::BuildNextFrame(LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    if (ctx.TakePending(kPendingPASSTHRU)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlPASSTHRU, GetName());
        if (frame) ctx.Count(Mgr::kNumTxPASSTHRU);
        mgr->ChangeState(LLStatePassthru::Instance(), "PASSTHRU sent");
        return frame;
    }
    if (ctx.TakePending(kPendingDM)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlDM, GetName());
        if (frame) ctx.Count(Mgr::kNumTxDM);
        return frame;
    }
    if (ctx.TakePending(kPendingUA)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlUA, GetName());
        if (frame) ctx.Count(Mgr::kNumTxUA);
        mgr->ChangeState(LLStateEstablished::Instance(), "UA sent");
        return frame;
    }
    if (ctx.TakePending(kPendingSABME)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlSABME, GetName());
        if (frame) ctx.Count(Mgr::kNumTxSABME);
        StartTimer(ctx, ctx.m_retransmit_timer, Mgr::kRetransmitTimeoutMsec);
        return frame;
    }
    return PullData(ctx);
}

void LLStateOpening::RxUa(LLContext& ctx) {
    if (ctx.Param(Mgr::kOpenActive) != 0)
        ctx.m_mgr->ChangeState(LLStateEstablished::Instance(), "UA received");
}

void LLStateOpening::RxSabme(LLContext& ctx) {
    ctx.SetPending(kPendingUA);
    ctx.m_mgr->StopAllTimers();
}

void LLStateOpening::RetransmitTimeout(uint32_t, void*, LLContext& ctx) {
    ctx.Count(Mgr::kNumRetransmitTimeouts);
    ChannelLevelPrintf(ctx.m_trace, 5, "LLState(%s) -- retransmit timer expired\n", GetName());
    if (ctx.Param(Mgr::kOpenActive) != 0) ctx.SetPending(kPendingSABME);
}

// ---- Established

LLStateEstablished* LLStateEstablished::Instance() {
    static LLStateEstablished* const instance = new LLStateEstablished;
    return instance;
}

void LLStateEstablished::Enter(LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    ctx.m_pending = 0;
    mgr->ClampParams();
    const int32_t rx_window = ctx.Param(Mgr::kRxWindow);
    const int32_t tx_window = ctx.Param(Mgr::kTxWindow);
    if (ctx.Param(Mgr::kRxWindowBackoff) >= rx_window)
        ctx.m_params->SetInt(Mgr::kRxWindowBackoff, rx_window - 1);
    mgr->m_srej_handler.Init(static_cast<uint32_t>(ctx.Param(Mgr::kMaxRxSrejHoles)),
                             static_cast<uint32_t>(tx_window), Link::kSeqMask,
                             static_cast<uint32_t>(ctx.Param(Mgr::kMaxConsecSrejCount)));
    mgr->m_range_queue.Init(static_cast<uint32_t>(ctx.Param(Mgr::kMaxOosTrackHoles)),
                            static_cast<uint32_t>(rx_window), Link::kSeqMask);
    mgr->m_srej_handler.Clear();
    mgr->m_range_queue.Clear();
    while (MssgBuf* buffer = mgr->m_unacked.First()) {
        mgr->m_unacked.Remove(buffer);
        MssgBuf::Release(buffer, GetName());
    }
    mgr->m_rx_window = static_cast<uint32_t>(rx_window);
    mgr->m_tx_window = static_cast<uint32_t>(tx_window);
    mgr->m_vr = mgr->m_vs = mgr->m_va = 0;
    mgr->m_last_nr_sent = 0;
    mgr->m_ack_point =
        Link::SeqSub(mgr->m_rx_window, static_cast<uint32_t>(ctx.Param(Mgr::kRxWindowBackoff)));
    mgr->m_tx_window_end = Link::SeqSub(mgr->m_tx_window, 1);
    mgr->m_nr_failures = 0;
    mgr->m_retransmit_retry = 0;
    mgr->m_srej_retry = 0;
    mgr->m_hole_samples = 0;
    ctx.m_stats->SetInt(Mgr::kNumHolesMade, 0);
    ctx.m_stats->SetInt(Mgr::kAveNumHoles, 0);
    mgr->Layer()->SessionUp();
}

void LLStateEstablished::Reload(LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    ChannelLevelPrintf(ctx.m_trace, 3, "LLState(%s): Reloading params\n", GetName());
    const bool tx =
        mgr->m_tx_window != static_cast<uint32_t>(ctx.Param(Mgr::kTxWindow)) ||
        mgr->m_srej_handler.Capacity() != static_cast<uint32_t>(ctx.Param(Mgr::kMaxRxSrejHoles));
    const bool rx =
        mgr->m_rx_window != static_cast<uint32_t>(ctx.Param(Mgr::kRxWindow)) ||
        mgr->m_range_queue.Capacity() != static_cast<uint32_t>(ctx.Param(Mgr::kMaxOosTrackHoles));
    if (!tx && !rx) return;
    ChannelLevelPrintf(ctx.m_trace, 0,
                       "LLState(%s): Param change requires session restart (%d/%d)\n", GetName(),
                       tx ? 1 : 0, rx ? 1 : 0);
    Bounce(ctx);
}

void LLStateEstablished::RetransmitTimeout(uint32_t, void*, LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    ctx.Count(Mgr::kNumRetransmitTimeouts);
    ++mgr->m_retransmit_retry;
    ChannelLevelPrintf(ctx.m_trace, 5, "LLState(%s) -- retransmit timer expired (%d)\n", GetName(),
                       static_cast<int>(mgr->m_retransmit_retry));
    if (mgr->m_retransmit_retry < static_cast<uint32_t>(ctx.Param(Mgr::kRetransmitRetryLimit))) {
        if (mgr->m_unacked.IsEmpty()) {
            ChannelLevelPrintf(ctx.m_trace, 6,
                               "LLState(%s) -- retransmit timer expired, nothing to do\n",
                               GetName());
        } else {
            ChannelLevelPrintf(ctx.m_trace, 7, "LLState(%s) -- unacked queue size %d\n", GetName(),
                               static_cast<int>(mgr->m_unacked.Count()));
            ctx.SetPending(kPendingRETX);
        }
        return;
    }
    ctx.SetPending(kPendingDISC);
    mgr->ChangeState(LLStateClosing::Instance(), "I frame retransmit limit reached");
}

void LLStateEstablished::SrejRetransmitTimeout(uint32_t, void*, LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    ctx.Count(Mgr::kNumSrejRetransmitTimeouts);
    ++mgr->m_srej_retry;
    ChannelLevelPrintf(ctx.m_trace, 5, "LLState(%s) -- SREJ retransmit timer expired (%d)\n",
                       GetName(), static_cast<int>(mgr->m_srej_retry));
    if (mgr->m_srej_retry < static_cast<uint32_t>(ctx.Param(Mgr::kRetransmitRetryLimit))) {
        if (mgr->m_range_queue.HasHoles()) {
            ctx.SetPending(kPendingSREJ);
        } else {
            ChannelLevelPrintf(ctx.m_trace, 6,
                               "LLState(%s) -- SREJ retransmit timer expired, nothing to do\n",
                               GetName());
        }
        return;
    }
    ctx.SetPending(kPendingDISC);
    mgr->ChangeState(LLStateClosing::Instance(), "SREJ retransmit limit reached");
}

void LLStateEstablished::SrejSendTimeout(uint32_t, void*, LLContext& ctx) {
    ctx.Count(Mgr::kNumSrejSendTimeouts);
    if (ctx.m_mgr->m_range_queue.HasHoles()) {
        ctx.SetPending(kPendingSREJ);
    } else {
        ChannelLevelPrintf(ctx.m_trace, 9,
                           "LLState(%s) -- SREJ send timer expired, no need for SREJ\n", GetName());
    }
}

void LLStateEstablished::AckTimeout(uint32_t, void*, LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 6, "LLState(%s) -- Ack timer expired\n", GetName());
    ctx.Count(Mgr::kNumAckTimeouts);
    ctx.SetPending(kPendingACK);
}

bool LLStateEstablished::ValidateNr(const uint8_t* frame, LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    const uint32_t nr = Link::GetNr(frame + 2);
    if (!Link::SeqInClosed(nr, mgr->m_va, mgr->m_vs)) {
        if (ctx.Param(Mgr::kCheckNr) == 0) return true;
        ChannelLevelPrintf(ctx.m_trace, 2, "ValidateNr() failed (%d|%d|%d)\n",
                           static_cast<int>(mgr->m_va), static_cast<int>(nr),
                           static_cast<int>(mgr->m_vs));
        ctx.Count(Mgr::kNumNrFailures);
        ++mgr->m_nr_failures;
        const int32_t limit = ctx.Param(Mgr::kMaxConsecNrFailures);
        if (static_cast<int64_t>(mgr->m_nr_failures) < limit) return true;
        ChannelLevelPrintf(ctx.m_trace, 3, "Consecutive Nr failure limit (%d) exceeded\n",
                           static_cast<int>(limit));
        ctx.SetPending(kPendingFRMR);
        return false;
    }
    mgr->m_nr_failures = 0;
    mgr->m_srej_handler.Acked(nr);
    if (nr != mgr->m_va) {
        while (MssgBuf* buffer = mgr->m_unacked.First()) {
            if (buffer->m_sequence == nr) break;
            ChannelLevelPrintf(ctx.m_trace, 9, "Nr %d releasing frame Ns %d\n",
                               static_cast<int>(nr), static_cast<int>(buffer->m_sequence));
            mgr->m_unacked.Remove(buffer);
            MssgBuf::Release(buffer, GetName());
        }
        mgr->m_va = nr;
        mgr->m_tx_window_end = Link::SeqSub(Link::SeqAdd(nr, mgr->m_tx_window), 1);
        mgr->m_retransmit_retry = 0;
        if (mgr->m_unacked.IsEmpty()) {
            mgr->StopTimer(ctx.m_retransmit_timer);
        } else {
            StartTimer(ctx, ctx.m_retransmit_timer, Mgr::kRetransmitTimeoutMsec, true);
        }
    }
    return true;
}

void LLStateEstablished::RxDisc(LLContext& ctx) {
    ctx.SetPending(kPendingUA);
    ctx.m_mgr->ChangeState(LLStateClosing::Instance(), "DISC received");
}

void LLStateEstablished::RxFrmr(LLContext& ctx) {
    ctx.SetPending(kPendingUA);
    ctx.m_mgr->ChangeState(LLStateClosing::Instance(), "FRMR received");
}

void LLStateEstablished::RxDm(LLContext& ctx) {
    ctx.m_mgr->ChangeState(LLStateClosed::Instance(), "DM received");
}

void LLStateEstablished::RxSabme(LLContext& ctx) {
    ctx.m_mgr->ChangeState(LLStateClosed::Instance(), "SABME received");
}

void LLStateEstablished::RxSrej(MssgBuf* buffer, LLContext& ctx) {
    SREJHandler& handler = ctx.m_mgr->m_srej_handler;
    if (!handler.ProcessV2Srej(buffer->Data(), buffer->m_length, ctx.m_mgr->m_vs)) {
        ChannelLevelPrintf(ctx.m_trace, 2, "LLState(%s) -- SREJ refused: %s\n", GetName(),
                           handler.GetReason().c_str());
        ctx.Count(Mgr::kNumSREJRefused);
        return;
    }
    ctx.Count(Mgr::kNumRxSREJ);
    if (ctx.m_trace->IsEmpty()) return;
    ChannelLevelPrintf(ctx.m_trace, 8, "LL Recv'd SREJ. %u holes. %u is active hole\n",
                       handler.HoleCount(), handler.ActiveHole());
    for (uint32_t i = 0; i < handler.HoleCount(); ++i) {
        const SREJHandler::Hole& hole = handler.GetHole(i);
        ChannelLevelPrintf(ctx.m_trace, 8, "\t hole %u, seq=%u (%s)\n", i, hole.m_tag,
                           hole.m_done ? "done" : "not done");
        ChannelLevelPrintf(ctx.m_trace, 8, "\t      %u-%u\n", hole.m_first, hole.m_last);
    }
}

bool LLStateEstablished::HandleIFrame(MssgBuf* buffer, uint8_t* frame, LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    ctx.Count(Mgr::kNumRxIPackets);
    if (Link::IsEthernetI(frame[2])) {
        ctx.Count(Mgr::kNumRxEth);
        buffer->m_flags |= kMssgEthernet;
    }
    if (!ValidateNr(frame, ctx)) return false;
    const uint32_t ns = Link::GetNs(frame + 2);
    if (!Link::SeqInClosed(ns, mgr->m_last_nr_sent, mgr->m_ack_point) &&
        !ctx.m_srej_retransmit_timer->IsActive() && !ctx.m_srej_send_timer->IsActive() &&
        !ctx.IsPending(kPendingSREJ) && !ctx.IsPending(kPendingACK)) {
        ChannelLevelPrintf(ctx.m_trace, 5,
                           "LLState(%s) -- Need send RR becase Rx Window exceeded (%d/%d/%d)\n",
                           GetName(), static_cast<int>(mgr->m_last_nr_sent), static_cast<int>(ns),
                           static_cast<int>(mgr->m_ack_point));
        ctx.SetPending(kPendingACK);
    }
    // The window owns the buffer from here on, refused ones included.
    const RangeQueue::Result result = mgr->m_range_queue.Insert(ns, buffer);
    ChannelLevelPrintf(ctx.m_trace, 5, "Result of OOS Queue Insert -- %s\n",
                       RangeQueue::ResultName(result));
    switch (result) {
        case RangeQueue::IN_ORDER_ADVANCE:
            DeliverInOrder(ctx);
            break;
        case RangeQueue::SPLIT_HOLE:
        case RangeQueue::MADE_NEWHOLE:
            ctx.Count(Mgr::kNumHolesMade);
            [[fallthrough]];
        case RangeQueue::COMPLETED_HOLE:
        case RangeQueue::FILLING_HOLE:
            mgr->m_srej_retry = 0;
            mgr->StopTimer(ctx.m_srej_retransmit_timer);
            StartTimer(ctx, ctx.m_srej_send_timer, Mgr::kSrejSendTimeoutMsec);
            break;
        case RangeQueue::IN_ORDER:
            if (!ctx.m_srej_retransmit_timer->IsActive())
                StartTimer(ctx, ctx.m_srej_send_timer, Mgr::kSrejSendTimeoutMsec);
            break;
        case RangeQueue::JUMBLE_PILE:
        case RangeQueue::DUPLICATE_REFUSED:
        case RangeQueue::OUT_OF_WINDOW:
            break;
    }
    const int64_t holes = mgr->m_range_queue.HoleCount();
    ctx.m_stats->SetInt(Mgr::kNumHoles, static_cast<int32_t>(holes));
    ++mgr->m_hole_samples;
    const int64_t samples = mgr->m_hole_samples;
    const int64_t average = ctx.m_stats->GetInt(Mgr::kAveNumHoles);
    ctx.m_stats->SetInt(Mgr::kAveNumHoles,
                        static_cast<int32_t>((average * (samples - 1) + holes) / samples));
    return true;
}

void LLStateEstablished::DeliverInOrder(LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    StartTimer(ctx, ctx.m_ack_timer, Mgr::kAckTimeoutMsec);
    while (MssgBuf* buffer = mgr->m_range_queue.PopInOrder()) {
        mgr->m_vr = Link::SeqAdd(buffer->m_sequence, 1);
        static_cast<void>(buffer->StripFront(Link::kHeaderSize));
        mgr->Layer()->DeliverUp(buffer);
    }
    mgr->m_srej_retry = 0;
    mgr->StopTimer(ctx.m_srej_retransmit_timer);
    if (mgr->m_range_queue.HasHoles())
        StartTimer(ctx, ctx.m_srej_send_timer, Mgr::kSrejSendTimeoutMsec);
}

MssgBuf* LLStateEstablished::BuildNextFrame(LLContext& ctx) {
    bool stamp = false;
    MssgBuf* frame = ChooseFrame(ctx, &stamp);
    if (frame && stamp) StampNr(frame, ctx);
    return frame;
}

void LLStateEstablished::StampNr(MssgBuf* frame, LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    mgr->StopTimer(ctx.m_ack_timer);
    Link::SetNr(Word(frame), mgr->m_vr);
    mgr->m_last_nr_sent = mgr->m_vr;
    mgr->m_ack_point = Link::SeqSub(Link::SeqAdd(mgr->m_last_nr_sent, mgr->m_rx_window),
                                    static_cast<uint32_t>(ctx.Param(Mgr::kRxWindowBackoff)));
}

MssgBuf* LLStateEstablished::ChooseFrame(LLContext& ctx, bool* stamp) {
    Mgr* mgr = ctx.m_mgr;
    if (ctx.TakePending(kPendingPASSTHRU)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlPASSTHRU, GetName());
        if (frame) ctx.Count(Mgr::kNumTxPASSTHRU);
        mgr->ChangeState(LLStatePassthru::Instance(), "PASSTHRU sent");
        return frame;
    }
    if (ctx.TakePending(kPendingFRMR)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlFRMR, GetName());
        if (frame) ctx.Count(Mgr::kNumTxFRMR);
        mgr->ChangeState(LLStateClosing::Instance(), "FRMR sent");
        StartTimer(ctx, ctx.m_disconnect_timer, Mgr::kDisconnectTimeoutMsec);
        return frame;
    }
    *stamp = true;
    if (ctx.TakePending(kPendingSREJ) && mgr->m_range_queue.HasHoles()) {
        MssgBuf* frame = ctx.m_template
                             ? BuildSrej(ctx.m_template, mgr->m_range_queue, ctx.m_trace, GetName())
                             : nullptr;
        // Started also when no frame could be built, so that SREJ is asked again.
        StartTimer(ctx, ctx.m_srej_retransmit_timer, Mgr::kSrejRetransmitTimeoutMsec);
        if (frame) {
            ctx.Count(Mgr::kNumTxSREJ);
            if (ctx.TakePending(kPendingACK))
                ChannelLevelPrintf(ctx.m_trace, 5, "Cancel ACK flag due to SREJ transmission\n");
        }
        return frame;
    }
    if (MssgBuf* queued = mgr->m_srej_handler.GetNextMssgToRetx(&mgr->m_unacked, mgr->m_vs)) {
        ChannelLevelPrintf(ctx.m_trace, 8, "m_srej_handler.GetNextMssgToRetx returns %p, seq=%p\n",
                           static_cast<void*>(queued),
                           reinterpret_cast<void*>(static_cast<uintptr_t>(queued->m_sequence)));
        MssgBuf* frame = MssgBuf::Clone(queued, GetName());
        if (frame == nullptr) return nullptr;
        ctx.Count(Mgr::kNumRetxForSREJ);
        StartTimer(ctx, ctx.m_retransmit_timer, Mgr::kRetransmitTimeoutMsec);
        return frame;
    }
    if (ctx.TakePending(kPendingRETX)) {
        if (MssgBuf* oldest = mgr->m_unacked.First()) {
            MssgBuf* frame = MssgBuf::Clone(oldest, GetName());
            if (frame) ctx.Count(Mgr::kNumRetx);
            StartTimer(ctx, ctx.m_retransmit_timer, Mgr::kRetransmitTimeoutMsec);
            return frame;
        }
        ctx.Count(Mgr::kNumRetxQEmpty);
        ChannelLevelPrintf(ctx.m_trace, 1, "RETX flag set, but RETX queue empty\n");
    }
    if (MssgBuf* frame = PullData(ctx)) {
        // An ETHu frame carries no N(R).
        if (Link::UCode(Word(frame)[0]) == Link::kCtrlETHu) *stamp = false;
        return frame;
    }
    if (ctx.TakePending(kPendingACK)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlRR, GetName());
        if (frame) ctx.Count(Mgr::kNumTxRR);
        return frame;
    }
    return nullptr;
}

MssgBuf* LLStateEstablished::PullData(LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    MssgBuf* buffer = nullptr;
    if (Link::SeqInClosed(mgr->m_vs, mgr->m_va, mgr->m_tx_window_end)) {
        buffer = mgr->Layer()->PullReliable();
        if (buffer == nullptr) return nullptr;
    } else {
        ctx.Count(Mgr::kNumIPacketWinFull);
        buffer = mgr->Layer()->PullUnreliable();
        ChannelLevelPrintf(ctx.m_trace, 2, "Tx Window full -- requested unreliable, got %p\n",
                           static_cast<void*>(buffer));
        if (buffer == nullptr) return nullptr;
        if ((buffer->m_flags & kMssgUnreliable) == 0) {
            ChannelLevelPrintf(
                ctx.m_trace, 0,
                " Warning: requested unreliable but got reliable.  Sending as unreliable\n");
            buffer->m_flags |= kMssgUnreliable;
        }
    }
    const bool ethernet = (buffer->m_flags & kMssgEthernet) != 0;
    if ((buffer->m_flags & kMssgUnreliable) != 0) {
        if (!PrependHeader(buffer, ethernet ? Link::kCtrlETHu : Link::kCtrlUI, ctx)) return nullptr;
        if (ethernet) ctx.Count(Mgr::kNumTxEth);
        ctx.Count(Mgr::kNumTxUI);
        return buffer;
    }
    if (!PrependHeader(buffer, ethernet ? Link::kCtrlEthI : Link::kCtrlI, ctx)) return nullptr;
    if (ethernet) ctx.Count(Mgr::kNumTxEth);
    buffer->m_sequence = mgr->m_vs;
    Link::SetNs(Word(buffer), mgr->m_vs);
    mgr->m_vs = Link::SeqAdd(mgr->m_vs, 1);
    mgr->m_unacked.PushBack(buffer);
    ctx.Count(Mgr::kNumTxIPackets);
    StartTimer(ctx, ctx.m_retransmit_timer, Mgr::kRetransmitTimeoutMsec);
    // The queued frame stays for retransmission; a copy goes down.
    return MssgBuf::Clone(buffer, GetName());
}

// ---- Closing

LLStateClosing* LLStateClosing::Instance() {
    static LLStateClosing* const instance = new LLStateClosing;
    return instance;
}

void LLStateClosing::Enter(LLContext& ctx) {
    ctx.m_disc_retry = 0;
    ctx.m_mgr->Layer()->SessionNotReady();
}

MssgBuf* LLStateClosing::BuildNextFrame(LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    if (ctx.TakePending(kPendingUA)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlUA, GetName());
        if (frame) ctx.Count(Mgr::kNumTxUA);
        StartTimer(ctx, ctx.m_disconnect_timer, Mgr::kDisconnectTimeoutMsec);
        return frame;
    }
    if (ctx.TakePending(kPendingDISC)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlDISC, GetName());
        if (frame) ctx.Count(Mgr::kNumTxDISC);
        StartTimer(ctx, ctx.m_retransmit_timer, Mgr::kRetransmitTimeoutMsec);
        return frame;
    }
    MssgBuf* frame = PullData(ctx);
    StartTimer(ctx, ctx.m_disconnect_timer, Mgr::kDisconnectTimeoutMsec);
    return frame;
}

void LLStateClosing::RetransmitTimeout(uint32_t, void*, LLContext& ctx) {
    ctx.Count(Mgr::kNumRetransmitTimeouts);
    ++ctx.m_disc_retry;
    ChannelLevelPrintf(ctx.m_trace, 5, "LLState(%s) -- retransmit timer expired (%d)\n", GetName(),
                       static_cast<int>(ctx.m_disc_retry));
    if (static_cast<int64_t>(ctx.m_disc_retry) >= ctx.Param(Mgr::kRetransmitRetryLimit)) {
        ctx.m_mgr->ChangeState(LLStateClosed::Instance(), "DISC retransmit limit reached");
        return;
    }
    ctx.SetPending(kPendingDISC);
}

void LLStateClosing::DisconnectTimeout(uint32_t, void*, LLContext& ctx) {
    ChannelLevelPrintf(ctx.m_trace, 5, "LLState(%s) -- disconnect timer expired\n", GetName());
    ctx.Count(Mgr::kNumDisconnectTimeouts);
    ctx.m_mgr->ChangeState(LLStateClosed::Instance(), "disconnect timeout");
}

void LLStateClosing::RxUa(LLContext& ctx) {
    ctx.m_mgr->ChangeState(LLStateClosed::Instance(), "UA received");
}

void LLStateClosing::RxSabme(LLContext& ctx) {
    ctx.m_mgr->ChangeState(LLStateClosed::Instance(), "SABME received");
}

// ---- Passthru

LLStatePassthru* LLStatePassthru::Instance() {
    static LLStatePassthru* const instance = new LLStatePassthru;
    return instance;
}

MssgBuf* LLStatePassthru::BuildNextFrame(LLContext& ctx) {
    Mgr* mgr = ctx.m_mgr;
    if (ctx.TakePending(kPendingUA)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlUA, GetName());
        if (frame) ctx.Count(Mgr::kNumTxUA);
        return frame;
    }
    if (ctx.TakePending(kPendingDISC)) {
        MssgBuf* frame = mgr->MakeUFrame(Link::kCtrlDISC, GetName());
        if (frame) ctx.Count(Mgr::kNumTxDISC);
        StartTimer(ctx, ctx.m_disconnect_timer, Mgr::kDisconnectTimeoutMsec);
        return frame;
    }
    if (MssgBuf* buffer = mgr->Layer()->PullReliable()) {
        // Only the address is meaningful; the control word goes out as zeros.
        if (!PrependHeader(buffer, 0, ctx)) return nullptr;
        return buffer;
    }
    return LLState::PullData(ctx);
}

bool LLStatePassthru::HandleIFrame(MssgBuf* buffer, uint8_t*, LLContext& ctx) {
    static_cast<void>(buffer->StripFront(Link::kHeaderSize));
    ctx.m_mgr->Layer()->DeliverUp(buffer);
    return true;
}

void LLStatePassthru::RxDisc(LLContext& ctx) {
    ctx.SetPending(kPendingUA);
    ctx.m_mgr->ChangeState(LLStateClosing::Instance(), "DISC received");
}

void LLStatePassthru::RxDm(LLContext& ctx) {
    ctx.m_mgr->ChangeState(LLStateClosed::Instance(), "DM received");
}

void LLStatePassthru::RxSabme(LLContext& ctx) {
    ctx.m_mgr->Layer()->SessionUp();
    ctx.SetPending(kPendingUA);
}

}  // namespace Morvane
