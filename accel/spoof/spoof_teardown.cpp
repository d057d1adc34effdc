// Segments made for the local client, resets, teardown and the session
// timers' expiries.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"

namespace Morvane {

namespace {

constexpr uint8_t kTcpAck = 0x10;
constexpr uint8_t kTcpSynAck = 0x12;
constexpr uint8_t kTcpRstAck = 0x14;
constexpr uint32_t kNoCid = 0xFFFFFFFFu;

const char* const kCauseNames[] = {
    "Undefined error code",
    "Emergency Memory Recovery",
    "Killed by console",
    "Got unexpected local SYN ACK",
    "Got unexpected remote SYN ACK",
    "Failed to create faked syn ack",
    "Received packet from remote out of order",
    "Failed to chop packet",
    "Received packet from a new session in existing CID",
    "Session addr/port matched in different rxCID",
    "Reset from local",
    "Syn Ack does not match",
    "Unexpected packet",
    "Got bad SYN ACK",
    "Remote acknowledge out of window",
    "Remote acknowledge out of window by DC Ack",
    "Failed to reassemble compressed",
    "Retry limit reached",
    "Reap timer expire",
    "OosCompress AddTrailer failed",
    "Syn Idle expired",
    "Failed to RetxBuffer",
    "End of error description",
};

}  // namespace

const char* SpoofCauseName(uint32_t code) {
    if (code < kCauseUndefined || code > kCauseEnd) return kCauseNames[0];
    return kCauseNames[code - kCauseUndefined];
}

Morvane::string MakeResetCause(int method, uint32_t code, const char* detail, ...) {
    if (method == 0) return Morvane::string("");
    if (method == 1 || method == 3) return Morvane::string::Format("%u", code);
    Morvane::string text = Morvane::string::Format("%s:", SpoofCauseName(code));
    if (detail != nullptr) {
        va_list args;
        va_start(args, detail);
        text.AppendVFormat(detail, args);
        va_end(args);
    }
    return text;
}

// ---- stall timers and the idle list

void SpoofMgr::SetSynIdleTimer(uint32_t now, SpoofSession* session) {
    if (session->m_idle_node.m_list) m_idle_sessions.Remove(&session->m_idle_node);
    session->m_stall_timer.Start(SpoofTimer::kSynIdle, now,
                                 static_cast<uint32_t>(Option(kSynTimeout)));
    if (session->m_fins == SpoofSession::kAllFins) TraceAt(0, session, "SET SYNIDLE ON DEAD\n");
    m_idle_sessions.PushBack(&session->m_idle_node);
}

void SpoofMgr::SetReapTimer(uint32_t now, SpoofSession* session) {
    if (session->m_idle_node.m_list) m_idle_sessions.Remove(&session->m_idle_node);
    session->m_stall_timer.Start(SpoofTimer::kReap, now,
                                 static_cast<uint32_t>(Option(kReapTimeout)));
    if (session->m_fins == SpoofSession::kAllFins) TraceAt(0, session, "SET REAP ON DEAD\n");
    m_idle_sessions.PushBack(&session->m_idle_node);
}

void SpoofMgr::SetFadeTimer(uint32_t now, SpoofSession* session) {
    if (session->m_idle_node.m_list) m_idle_sessions.Remove(&session->m_idle_node);
    ReturnReservedRate(session);
    session->m_stall_timer.Start(SpoofTimer::kFade, now,
                                 static_cast<uint32_t>(Option(kFadeTimeout)));
}

void SpoofMgr::SetIdleTimer(uint32_t now, SpoofSession* session) {
    if (session->m_retx_queue.IsEmpty() && session->m_rmt_Va == session->Nr())
        SetFadeTimer(now, session);
    else
        SetReapTimer(now, session);
}

void SpoofMgr::SetZombieTimer(uint32_t now, SpoofSession* session) {
    if (session->m_idle_node.m_list) m_idle_sessions.Remove(&session->m_idle_node);
    session->m_stall_timer.Start(SpoofTimer::kZombie, now,
                                 static_cast<uint32_t>(Option(kZombieTimeout)));
}

void SpoofMgr::fwd_ack_timer_cb(SpoofTimer::Context* context) {
    SpoofSession* session = context->m_session;
    TraceAt(5, session, "Spoof: fwd_ack_timer_cb\n");
    session->m_fwd_ack_due = 1;
    KickSession(context->m_now, session);
}

void SpoofMgr::fake_ack_timer_cb(SpoofTimer::Context* context) {
    SpoofSession* session = context->m_session;
    TraceAt(5, session, "Spoof: fake_ack_timer_cb\n");
    SendLocalAck(session, false);
    session->m_fake_ack_count = 0;
}

void SpoofMgr::overshot_timer_cb(SpoofTimer::Context* context) {
    context->m_session->m_rate.m_overshot = 0;
    KickSession(context->m_now, context->m_session);
}

void SpoofMgr::probe_slq_timer_cb(SpoofTimer::Context* context) {
    const uint32_t now = context->m_now;
    for (int level = 0; level < kServiceLevelQueues; ++level) {
        m_slqs[level].m_open = 1;
        DoSendRemote(now, static_cast<uint32_t>(level));
    }
    if (!m_sessions.IsEmpty())
        m_probe_slq_timer.Start(SpoofTimer::kProbeSlq, now,
                                static_cast<uint32_t>(Option(kProbeSlqTimeoutMs)));
}

void SpoofMgr::stall_timer_cb(SpoofTimer::Context* context) { ProcessSessionTimeout(context); }

void SpoofMgr::ProcessSessionTimeout(SpoofTimer::Context* context) {
    SpoofSession* session = context->m_session;
    const uint32_t now = context->m_now;
    switch (session->m_stall_timer.m_kind) {
        case SpoofTimer::kSynIdle: {
            TraceAt(5, session, "Spoof: stall_timer_cb SPOOF_TIMER_SYN_IDLE\n");
            TraceAt(3, session, "SpoofMgr:ProcessSessionTimeout syn idle expires\n");
            TraceLine(3, session);
            const bool remote = session->m_remote_syn_seen != 0;
            const bool local = session->m_local_syn_seen != 0;
            session->m_rst_to_remote = remote;
            session->m_rst_to_local = local;
            session->m_rst_needed = remote || local;
            // The cause is set before either reset is built, so both carry it.
            session->m_reset_reason = "Syn Idle expire";
            session->m_reset_cause =
                MakeResetCause(Option(kErrorReportMethod), kCauseSynIdle, "(%d)", kPlaceSynIdle);
            m_counters.IncInt(SynIdleReaped);
            if (local) SendLocalRst(session);
            DropOos(session);
            RemoveDemand(session);
            DropRetxQueue(session);
            if (remote) {
                // Bounded as a killed session is, should the peer not take it.
                SetZombieTimer(now, session);
                KickSession(now, session);
            }
            // With the client's reset gone and none owed to the peer the
            // session closes; kept, it would refuse its flow for good.
            if (!session->m_rst_to_remote && session->m_fins != SpoofSession::kAllFins)
                SetFins(now, session, SpoofSession::kAllFins);
            return;
        }
        case SpoofTimer::kFade:
            TraceAt(5, session, "Spoof: stall_timer_cb SPOOF_TIMER_FADE\n");
            TraceAt(3, session, "SpoofMgr:ProcessSessionTimeout Fade timer expires Nr=%u Ns=%u\n",
                    session->Nr(), session->Ns());
            m_counters.IncInt(Faded);
            SetFins(now, session, SpoofSession::kAllFins);
            DestroySession(session);
            return;
        case SpoofTimer::kReap:
            TraceAt(5, session, "Spoof: stall_timer_cb SPOOF_TIMER_REAP\n");
            TraceAt(3, session, "SpoofMgr:ProcessSessionTimeout Reap timer expires\n");
            m_counters.IncInt(Reaped);
            KillSession(now, session, "Reap timer expire",
                        MakeResetCause(Option(kErrorReportMethod), kCauseReap, "(%d)", kPlaceReap));
            return;
        case SpoofTimer::kZombie:
            TraceAt(5, session, "Spoof: stall_timer_cb SPOOF_TIMER_ZOMBIE\n");
            DestroySession(session);
            return;
        default:
            TraceAt(0, session, "Spoof: Unknown state for stall timer !!!!!!!!\n");
            return;
    }
}

// ---- the window and the segments made for the local client

uint16_t SpoofMgr::AdvertisedWindow(SpoofSession* session, bool throttle, bool raw) {
    const int64_t held = static_cast<uint32_t>(session->Nr() - session->m_oos_Nr);
    const int64_t cfg = m_options.GetUInt(kCfgOosBufferSize);
    const int64_t oos = m_options.GetUInt(kOosBufferSize);
    int64_t window;
    if (!raw && cfg >= 65536 && session->m_wscale_ok)
        window = cfg - held < 0 ? 0 : (cfg - held) >> session->m_rcv_wscale;
    else
        window = oos - held;
    // More held than the buffer allows (after a reload that lowered it):
    // the window is shut, never negative.
    if (window < 0) window = 0;
    if (throttle && window > 0) {
        const int32_t mss = session->m_detect_mss > 0 ? session->m_detect_mss : 1;
        const int64_t limit = static_cast<int64_t>(Option(kThrottleFactor)) * oos / mss;
        if (static_cast<int64_t>(session->m_retx_queue.Count()) > limit)
            window = 0;
        else if (static_cast<int64_t>(m_retransmitted_packets) > Option(kWindowFactor))
            window /= 8;
    }
    return static_cast<uint16_t>(window > 65535 ? 65535 : window);
}

void SpoofMgr::SetRcvWindowShift(SpoofSession* session) {
    uint32_t size = m_options.GetUInt(kCfgOosBufferSize);
    uint8_t shift = 0;
    while (size > 65535) {
        size >>= 1;
        ++shift;
    }
    session->m_rcv_wscale = shift;
}

void SpoofMgr::StampBuilt(SpoofSession* session, MssgBuf* buffer) {
    buffer->m_flags &= ~kSpoofFlagPassThru;
    buffer->m_flags |= kSpoofFlagAccelerate;
    buffer->m_vlan_id = static_cast<uint16_t>(session->m_vlan);
    buffer->m_service_level = session->m_service_level;
    buffer->m_mux_key = session->m_virtual_remote;
    buffer->m_packet_id = m_packet_tag;
    if (m_mode == 1) {
        buffer->m_flags |= kSpoofFlagFrame;
        buffer->m_vlan_word = session->m_to_local_link.m_vlan;
        buffer->m_l2_mark = 1;
    }
}

void SpoofMgr::SendLocalAck(SpoofSession* session, bool force) {
    const bool probe = force || (session->m_ack_pending && session->m_retx_queue.IsEmpty() &&
                                 session->m_rmt_Va == session->Nr());
    if (session->m_local_fin_taken && !probe) {
        if (session->m_idle) {
            TraceAt(4, session, "Spoof(%d) Suppress Fake Ack window Update\n",
                    static_cast<int>(session->m_tx_cid));
            return;
        }
        session->m_idle = 1;
    }
    session->m_ack_pending = 0;
    MssgBuf* buffer = MssgBuf::Allocate("Spoof", MssgBuf::kNormalHeadroom);
    if (buffer == nullptr) return;
    uint8_t* ip = session->ToLocalIp();
    uint8_t* tcp = session->ToLocalTcp();
    const uint32_t ns = session->Ns();
    if (probe) session->SetNs(ns - 1);
    tcp[13] = kTcpAck;
    StoreBe16(tcp + 14, AdvertisedWindow(session, false, false));
    StoreBe16(ip + 4, ++m_ip_identification);
    Ipv4SetHeaderChecksum(ip);
    TcpSetChecksum(ip);
    const bool built =
        buffer->Append(PrefixLength(), session->m_to_local_link.m_header) && buffer->Append(40, ip);
    session->SetNs(ns);
    if (!built) {
        MssgBuf::Release(buffer, "spoof");
        return;
    }
    StampBuilt(session, buffer);
    if (m_upper == nullptr || !m_upper->PushUp(buffer)) {
        TraceAt(1, session, "Spoof(%d) Failed to push packet in local Direction \n",
                static_cast<int>(session->m_tx_cid));
        MssgBuf::Release(buffer, "spoof");
    }
}

void SpoofMgr::ScheduleFakeAck(uint32_t now, SpoofSession* session) {
    ++session->m_fake_ack_count;
    if (session->m_fake_ack_count > 1) {
        session->m_fake_ack_timer.Stop();
        SendLocalAck(session, false);
        session->m_fake_ack_count = 0;
        return;
    }
    if (!(session->m_fake_ack_timer.IsActive() &&
          session->m_fake_ack_timer.m_kind == SpoofTimer::kFakeAck))
        session->m_fake_ack_timer.Start(SpoofTimer::kFakeAck, now,
                                        static_cast<uint32_t>(Option(kFakeAckMsTimeout)));
}

MssgBuf* SpoofMgr::MakeFakeSynAck(SpoofSession* session) {
    MssgBuf* buffer = MssgBuf::Allocate("Spoof", MssgBuf::kNormalHeadroom);
    if (buffer == nullptr) return nullptr;
    session->ToLocalTcp()[13] = kTcpSynAck;
    if (!buffer->Append(PrefixLength(), session->m_to_local_link.m_header) ||
        !buffer->Append(40, session->ToLocalIp())) {
        MssgBuf::Release(buffer, "Spoof");
        return nullptr;
    }
    StampBuilt(session, buffer);
    return buffer;
}

bool SpoofMgr::InsertTcpOption(int selector, uint32_t value, MssgBuf* buffer, uint8_t* ip,
                               uint8_t* tcp) {
    const uint32_t doff = (tcp[12] >> 4) * 4u;
    uint32_t at = 20;
    while (at < doff) {
        const uint8_t kind = tcp[at];
        if (kind == 0) break;
        if (kind == 1) {
            ++at;
            continue;
        }
        // A length below 2 would never move on: an overrun like any other.
        if (at + 1 >= doff || tcp[at + 1] < 2) return false;
        at += tcp[at + 1];
    }
    if (at > doff || doff + 4 > 60) return false;
    uint8_t* end = buffer->Data() + buffer->m_length;
    uint8_t* place = tcp + at;
    if (place > end || !buffer->Append(4)) return false;
    memmove(place + 4, place, static_cast<size_t>(end - place));
    if (selector == 1) {
        place[0] = 2;
        place[1] = 4;
        StoreBe16(place + 2, static_cast<uint16_t>(value));
    } else {
        place[0] = 1;
        place[1] = 3;
        place[2] = 3;
        place[3] = static_cast<uint8_t>(value);
    }
    StoreBe16(ip + 2, static_cast<uint16_t>(LoadBe16(ip + 2) + 4));
    tcp[12] = static_cast<uint8_t>(tcp[12] + 0x10);
    TcpSetChecksum(ip);
    Ipv4SetHeaderChecksum(ip);
    return true;
}

bool SpoofMgr::BuildResetSegment(const SpoofLinkRecord& prefix, uint8_t* templates,
                                 const char* cause, uint32_t cause_length, MssgBuf* buffer) {
    const uint32_t start = buffer->m_length;
    if (!buffer->Append(PrefixLength(), prefix.m_header) || !buffer->Append(40, templates))
        return false;
    uint8_t* ip = buffer->Data() + start + PrefixLength();
    uint8_t* tcp = ip + 20;
    const int method = Option(kErrorReportMethod);
    uint32_t total = 40;
    if (cause != nullptr && cause_length > 0) {
        if (method == 1) {
            const uint32_t code = static_cast<uint32_t>(strtoul(cause, nullptr, 10));
            if ((code & 0xFFFF) != 0) StoreBe16(tcp + 14, static_cast<uint16_t>(code));
        } else if (method == 2) {
            TraceLevelPrintf(0, "tcp session reset: %s\n", cause);
        } else {
            if (!buffer->Append(cause_length, cause)) return false;
            total += cause_length;
        }
    }
    StoreBe16(ip + 2, static_cast<uint16_t>(total));
    Ipv4SetHeaderChecksum(ip);
    TcpSetChecksum(ip);
    return true;
}

void SpoofMgr::SendLocalRst(SpoofSession* session) {
    session->m_rst_to_local = 0;
    MssgBuf* buffer = MssgBuf::Allocate("SpoofMgr::SendLocalRst", MssgBuf::kNormalHeadroom);
    if (buffer == nullptr) return;
    uint8_t* tcp = session->ToLocalTcp();
    tcp[13] = kTcpRstAck;
    StoreBe16(tcp + 14, 0);
    TcpSetChecksum(session->ToLocalIp());
    const bool built =
        BuildResetSegment(session->m_to_local_link, session->ToLocalIp(),
                          session->m_reset_cause.c_str(), session->m_reset_cause.Length(), buffer);
    tcp[13] = kTcpAck;
    if (!built) {
        MssgBuf::Release(buffer, "SpoofMgr::SendLocalRst");
        return;
    }
    StampBuilt(session, buffer);
    if (m_upper == nullptr || !m_upper->PushUp(buffer)) {
        TraceAt(1, session, "Spoof(%d) Failed to push packet in local Direction \n",
                static_cast<int>(session->m_tx_cid));
        MssgBuf::Release(buffer, "SpoofMgr::SendLocalRst");
    }
}

// ---- ending a session

void SpoofMgr::ClearFwdAckTimer(SpoofSession* session) {
    session->m_fwd_ack_timer.Stop();
    if (session->m_pending_fwd_ack != nullptr)
        MssgBuf::Release(session->m_pending_fwd_ack, "SpoofMgr::ClearFwdAckTimer");
    session->m_pending_fwd_ack = nullptr;
    session->m_fwd_ack_due = 0;
}

uint32_t SpoofMgr::QueuedLength(const MssgBuf* buffer) const {
    if (m_mode == 1) {
        const uint32_t offset = IpOffset(buffer);
        return buffer->m_length >= offset + 4 ? LoadBe16(buffer->Data() + offset + 2) : 0;
    }
    return buffer->m_length >= 4 ? buffer->m_length - 4 : 0;
}

void SpoofMgr::DropOos(SpoofSession* session) {
    while (MssgBuf* buffer = session->m_oos.First()) {
        session->m_oos.Remove(buffer);
        const uint32_t length = QueuedLength(buffer);
        m_buffered_bytes = m_buffered_bytes > length ? m_buffered_bytes - length : 0;
        MssgBuf::Release(buffer, "spoof");
    }
    session->m_in_order_bytes = 0;
    MirrorOos();
}

void SpoofMgr::DropRetxQueue(SpoofSession* session) {
    while (MssgBuf* buffer = session->m_retx_queue.First()) {
        session->m_retx_queue.Remove(buffer);
        MssgBuf::Release(buffer, session->m_retx_queue.GetName().c_str());
    }
    // Nothing queued is left to send, and the manager's total loses them now.
    session->m_next_send = nullptr;
    m_retransmitted_packets -= m_retransmitted_packets >= session->m_retx_packets
                                   ? session->m_retx_packets
                                   : m_retransmitted_packets;
    m_counters.SetInt(TotalReTxPackets, static_cast<int32_t>(m_retransmitted_packets));
    session->m_retx_packets = 0;
    session->m_retx_bytes = 0;
}

void SpoofMgr::RemoveDemand(SpoofSession* session) {
    if (!session->IsRegistered()) return;
    ServiceLevelQueue* queue = session->m_slq;
    queue->m_demand -= queue->m_demand >= session->m_demand ? session->m_demand : queue->m_demand;
    m_total_demand -= m_total_demand >= session->m_demand ? session->m_demand : m_total_demand;
    m_counters.SetInt(TotalDemand, static_cast<int32_t>(m_total_demand));
    session->m_demand = 0;
}

void SpoofMgr::StopSessionTimers(SpoofSession* session) {
    session->m_retx_timer.Stop();
    session->m_fake_ack_timer.Stop();
    session->m_stall_timer.Stop();
}

void SpoofMgr::ReturnReservedRate(SpoofSession* session) {
    m_rate_pool += session->m_rate.m_reserved_rate;
    session->m_rate.m_reserved_rate = 0;
    m_counters.SetInt(ConfiguredRate, static_cast<int32_t>(m_rate_pool));
}

void SpoofMgr::KillSession(uint32_t now, SpoofSession* session, const char* reason,
                           const Morvane::string& cause) {
    if (session->m_rst_needed) return;
    m_counters.IncInt(NumSessionRemoved);
    ClearFwdAckTimer(session);
    StopSessionTimers(session);
    // The bound of a killed session: the send path closes it (and arms this
    // again) once its reset reaches the peer; a peer out of reach must not
    // keep it, nor its flow and rate, for good.
    SetZombieTimer(now, session);
    // It sends no more data: the next sessions have its rate at once.
    ReturnReservedRate(session);
    session->m_rst_to_remote = 1;
    session->m_rst_needed = 1;
    session->m_rst_to_local = 1;
    session->m_reset_reason = reason;
    session->m_reset_cause = cause;
    SendLocalRst(session);
    KickSession(now, session);
    DropOos(session);
    RemoveDemand(session);
    DropRetxQueue(session);
}

void SpoofMgr::AddFins(uint32_t now, SpoofSession* session, uint8_t bits) {
    SetFins(now, session, static_cast<uint8_t>(session->m_fins | bits));
}

void SpoofMgr::SetFins(uint32_t now, SpoofSession* session, uint8_t bits) {
    const bool was_closed = session->m_fins == SpoofSession::kAllFins;
    session->m_fins = bits;
    // Closing happens once: a repeat would put the zombie timer off.
    if (session->m_fins != SpoofSession::kAllFins || was_closed) return;
    ClearFwdAckTimer(session);
    StopSessionTimers(session);
    SetZombieTimer(now, session);
    ReturnReservedRate(session);
    DropOos(session);
    RemoveDemand(session);
    DropRetxQueue(session);
}

void SpoofMgr::DestroySession(SpoofSession* session) {
    TraceAt(1, session, "Spoof Session Dead: \n");
    TraceLine(1, session);
    if (session->m_session_node.m_list) m_sessions.Remove(&session->m_session_node);
    ClearFwdAckTimer(session);
    if (session->m_idle_node.m_list) m_idle_sessions.Remove(&session->m_idle_node);
    if (session->IsRegistered()) UnregisterSession(session->m_slq, session);
    FlowTable::Node* flow = LookupFlow(SessionKey(session));
    if (flow != nullptr && flow->m_value.m_user == session) DeleteFlow(flow);
    if (session->m_rx_cid != kNoCid) {
        TraceAt(3, session, "Unlink rxCID: %d \n", static_cast<int>(session->m_rx_cid));
        CidTable::Node* entry = LookupCid(session->m_rx_cid);
        if (entry != nullptr && entry->m_value.m_session == session) DeleteCid(entry);
        session->m_rx_cid = kNoCid;
    }
    TraceAt(3, session, "Unlink transmit CID: %d \n", static_cast<int>(session->m_tx_cid));
    if (session->m_tx_cid != kNoCid)
        RangeListRemove(m_used_cids, static_cast<int>(session->m_tx_cid));
    session->m_tx_cid = kNoCid;
    DropOos(session);
    ++m_sessions_destroyed;
    m_counters.SetInt(SessionCount, static_cast<int32_t>(m_sessions.Count()));
    m_retransmitted_packets -= m_retransmitted_packets >= session->m_retx_packets
                                   ? session->m_retx_packets
                                   : m_retransmitted_packets;
    m_counters.SetInt(TotalReTxPackets, static_cast<int32_t>(m_retransmitted_packets));
    ReturnReservedRate(session);
    ReturnCompressionRight(session);
    delete session;
}

void SpoofMgr::KillAllSessions() {
    const uint32_t now = GetTickMs();
    auto* node = m_sessions.First();
    while (node != nullptr) {
        auto* next = m_sessions.Next(node);
        SpoofSession* session = node->m_value;
        if (session->m_fins != SpoofSession::kAllFins) {
            Morvane::string cause = MakeResetCause(Option(kErrorReportMethod),
                                                   kCauseKilledByConsole, "(%d)", kPlaceConsole);
            TraceLevelPrintf(0, "Killed by console: %s\n", cause.c_str());
            KillSession(now, session, "Killed by console", cause);
        }
        node = next;
    }
}

}  // namespace Morvane
